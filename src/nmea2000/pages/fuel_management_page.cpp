/*
 * Lets the user pick an engine position, then add fuel, fill the tank or reset the calibration and
 * fuel-used figures through tFuelModel. Fill lists the positions that have a source and resets the
 * page's own state, while Paint reads the constant and capacity afresh each time. Most buttons go
 * through Ask, which stores the action in mPending and opens a question; OnChildResult passes the
 * stored action and the answer to Run, which calls the model. Calls on the shared model object are
 * made under the data item lock.
 */
#include "nmea2000/pages/fuel_management_page.h"

#include <algorithm>

#include "dataitems/data_item_units.h"
#include "dataitems/pages/overlay_edit.h"
#include "dataitems/data_item_state.h"
#include "foundation/group_manager_requests.h"
#include "foundation/number_text.h"
#include "foundation/unit_settings.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_fuel_model.h"
#include "nmea2000/pages/n2k_page_dialogs.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/framework/language_text.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageSize kPageSize{384, 402};
constexpr int32_t kKValueItem = 72;
constexpr int32_t kMaxFuelAdded = 999;

constexpr tLanguageText kTitleText = {{"Fuel Management"}};
constexpr tLanguageText kLocationText = {{"Fuel Used Location"}};
constexpr tLanguageText kFuelAddedText = {{"Fuel Added"}};
constexpr tLanguageText kAddFuelText = {{"Add Fuel"}};
constexpr tLanguageText kFillTankText = {{"Fill Tank"}};
constexpr tLanguageText kResetCalibrationText = {{"Reset Calibration"}};
constexpr tLanguageText kResetTripText = {{"Reset Trip"}};
constexpr tLanguageText kResetSeasonalText = {{"Reset Seasonal"}};
constexpr tLanguageText kGalText = {{"gal"}};
constexpr tLanguageText kCapacityText = {{"Tank Capacity:"}};
constexpr tLanguageText kCapacityValueText = {{"100.0"}};
constexpr tLanguageText kFrameText = {{"Fuel and Tank Management"}};
constexpr tLanguageText kConstantText = {{"Calibration Constant:"}};
constexpr tLanguageText kConstantValueText = {{"0.0"}};
constexpr tLanguageText kNoDevicesText = {{"No devices..."}};
constexpr tLanguageText kAskText = {{"Are you sure you wish to "}};
constexpr tLanguageText kRecalibrateText = {{"Do you wish to re-calibrate the device?"}};
constexpr tLanguageText kAddZeroText = {{"Fuel Added must be greater than 0.0."}};
constexpr tLanguageText kCalibrateZeroText = {{"Fuel Added must be greater than 0.0 to calibrate the device."}};
constexpr tLanguageText kPositionNames[3] = {{{"Port"}}, {{"Center"}}, {{"StarBoard"}}};

using P = tFuelManagementPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlListBox, P::kLocation, P::kResetCalibration, P::kFuelAddedField, P::kLocation, P::kLocation, 0, 12, 0, 16, 34, 352, 49, &kLocationText, nullptr},
    {kControlNumberField, P::kFuelAddedField, P::kLocation, P::kAddFuel, P::kFuelAddedField, P::kFuelAddedField, 0, 12, 55, 16, 94, 260, 29, &kFuelAddedText, nullptr},
    {kControlPushButton, P::kAddFuel, P::kFuelAddedField, P::kResetTrip, P::kAddFuel, P::kFillTank, 0, 12, 0, 16, 136, 170, 39, &kAddFuelText, nullptr},
    {kControlPushButton, P::kFillTank, P::kFuelAddedField, P::kResetSeasonal, P::kAddFuel, P::kFillTank, 0, 12, 0, 198, 136, 170, 39, &kFillTankText, nullptr},
    {kControlPushButton, P::kResetCalibration, P::kResetTrip, P::kLocation, P::kResetCalibration, P::kResetCalibration, 0, 12, 0, 72, 232, 240, 39, &kResetCalibrationText, nullptr},
    {kControlPushButton, P::kResetTrip, P::kAddFuel, P::kResetCalibration, P::kResetTrip, P::kResetSeasonal, 0, 12, 0, 16, 184, 170, 39, &kResetTripText, nullptr},
    {kControlPushButton, P::kResetSeasonal, P::kFillTank, P::kResetCalibration, P::kResetTrip, P::kResetSeasonal, 0, 12, 0, 198, 184, 170, 39, &kResetSeasonalText, nullptr},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 12, 0, 0, 0, 0, 0, &kTitleText, nullptr},
    {kControlStaticText, P::kAddedUnit, -1, -1, -1, -1, 0, 12, 0, 284, 100, 60, 17, &kGalText, nullptr},
    {kControlStaticText, P::kCapacityUnit, -1, -1, -1, -1, 0, 12, 0, 300, 314, 60, 17, &kGalText, nullptr},
    {kControlStaticText, P::kCapacityLabel, -1, -1, -1, -1, 0, 12, 0, 26, 314, 180, 17, &kCapacityText, nullptr},
    {kControlStaticText, P::kCapacityValue, -1, -1, -1, -1, 0, 12, 0, 206, 314, 88, 17, &kCapacityValueText, nullptr},
    {kControlGroupFrame, P::kFrame, -1, -1, -1, -1, 0, 12, 0, 10, 288, 364, 100, &kFrameText, nullptr},
    {kControlStaticText, P::kConstantLabel, -1, -1, -1, -1, 0, 12, 0, 26, 350, 180, 17, &kConstantText, nullptr},
    {kControlStaticText, P::kConstantValue, -1, -1, -1, -1, 0, 12, 0, 206, 350, 88, 17, &kConstantValueText, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

bool IsSource(const tDataSourceId& source)
{
    // A default-constructed source id stands for "no engine here".
    return !(source == tDataSourceId{});
}

}  // namespace

tFuelManagementPage::tFuelManagementPage(const tPageArgs& args)
    : tWindow(args, args.position, kPageSize, 1)
{
}

tFuelManagementPage::~tFuelManagementPage() = default;

void tFuelManagementPage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

// Turns the selected list row into an engine position. With only port and starboard engines, row 1
// is starboard, not centre. Returns -1 when no engine was found, which is how the other methods
// recognise the "No devices..." row.
int32_t tFuelManagementPage::SelectedPosition() const
{
    return mCount > 0 && mSelected >= 0 && mSelected < mCount ? mPositions[mSelected] : -1;
}

tDataSourceId tFuelManagementPage::EngineSource(int32_t position) const
{
    // The model is asked only for positions 0 to 2; the -1 from SelectedPosition gives an empty
    // source instead.
    if (position < 0 || position > 2) return tDataSourceId{};
    tMutexGuard lock(DataItemMutex());
    return tFuelModel::The().GetEngineSource(position);
}

void tFuelManagementPage::Fill()
{
    mCount = 0;
    mFuelAdded = 0.0f;
    mResetKind = 0;
    mSelected = 0;
    // Drops any unanswered question, so a late answer finds kNoAction and changes nothing.
    mPending = kNoAction;
    const tUnitSettings units = LoadUnitSettings();
    mVolumeUnit = UnitChoice(units, kSettingVolume);
    // Unit and factor are read here and not in Paint, so a changed volume setting shows after the
    // next Fill.
    mVolumeFactor = VolumeFactor(mVolumeUnit);
    {
        tMutexGuard lock(DataItemMutex());
        for (int32_t p = kFuelPort; p <= kFuelStarboard; ++p) {
            // Rows are packed without gaps, in the order of the positions; mPositions keeps the
            // way back from row to position.
            if (IsSource(tFuelModel::The().GetEngineSource(p))) mPositions[mCount++] = p;
        }
    }
    auto* list = ControlAs<tListBox>(ControlAt(kLocation), kControlListBox);
    if (list != nullptr) {
        list->Clear();
        for (int32_t i = 0; i < mCount; ++i) list->AddItem(LanguageText(&kPositionNames[mPositions[i]], language));
        // The placeholder is not counted in mCount, so selecting it still yields position -1.
        if (mCount == 0) list->AddItem(LanguageText(&kNoDevicesText, language));
        list->SetSelection(0);
    }
    const bool any = mCount > 0;
    // Without an engine these controls are disabled. Paint later sets kResetCalibration and
    // kConstantValue again, because they also depend on the selected device.
    for (int16_t i : {kFuelAddedField, kAddFuel, kFillTank, kResetCalibration, kResetTrip, kResetSeasonal, kAddedUnit,
                      kCapacityUnit, kCapacityValue, kConstantValue}) {
        if (tControl* c = ControlAt(i)) c->enabled = any ? 1 : 0;
    }
    const tString unit = UnitName(kUnitsVolume, mVolumeUnit, language);
    for (int16_t i : {kAddedUnit, kCapacityUnit}) {
        if (tControl* c = ControlAt(i)) c->SetLabel(unit);
    }
    if (auto* field = ControlAs<tNumberField>(ControlAt(kFuelAddedField), kControlNumberField)) {
        field->SetNumberFormat(0, kMaxFuelAdded, 1, false);
        field->SetFloat(0.0f);
    }
}

// Collects the figures under the lock, then fills the labels, and calls the base class last so
// that the new texts appear in the same paint.
void tFuelManagementPage::Paint()
{
    const int32_t position = SelectedPosition();
    double constant = 0.0;
    double capacity = 0.0;
    bool calibratable = false;
    {
        tMutexGuard lock(DataItemMutex());
        tFuelModel& fuel = tFuelModel::The();
        const tDataSourceId engine = position >= 0 ? fuel.GetEngineSource(position) : tDataSourceId{};
        const tDeviceInfo& device = tN2kBusMonitor::The().DeviceList().FindOrDefault(engine);
        if (position >= 0) {
            // The constant is stored per data instance, which depends on both the position and the
            // number of engines, so the position alone cannot be used for the lookup.
            const uint8_t instance = FuelInstanceForPosition(position, tFuelModel::Engines());
            constant = device.values.Find(kKValueItem, instance).value;
            // A device with the fuel gauge product code gets no calibration reset; for it, the
            // button and the constant are disabled.
            calibratable = device.productCode != kFuelGaugeProduct;
        }
        // With fewer than two tanks every engine shows the centre tank. Otherwise the tank follows
        // the engine position, and std::max turns the -1 of "nothing selected" into 0.
        const int32_t tank = tFuelModel::Tanks() < 2 ? kFuelCentre : std::max(position, 0);
        capacity = fuel.TankCapacity(tank) * mVolumeFactor;
    }
    if (tControl* c = ControlAt(kConstantValue)) {
        c->SetLabel(FormatNumberByMagnitude(constant, 4, 2));
        c->enabled = calibratable ? 1 : 0;
    }
    if (tControl* c = ControlAt(kResetCalibration)) c->enabled = calibratable ? 1 : 0;
    if (tControl* c = ControlAt(kCapacityValue)) c->SetLabel(FormatNumberByMagnitude(capacity, 4, 1));
    tWindow::Paint();
}

void tFuelManagementPage::OnControlChanged(int16_t index)
{
    if (index == kLocation) {
        if (auto* list = ControlAs<tListBox>(ControlAt(kLocation), kControlListBox)) {
            // The inner std::max keeps the upper limit at 0 when mCount is 0; std::clamp must not
            // be given an upper limit below the lower one.
            mSelected = std::clamp(list->GetSelection(), 0, std::max(mCount - 1, 0));
        }
        RequestRepaint();
    } else if (index == kFuelAddedField) {
        if (auto* field = ControlAs<tNumberField>(ControlAt(kFuelAddedField), kControlNumberField)) {
            // Keeps the entered amount between 0 and 999 in the page's own copy: 1200 becomes 999
            // and a negative entry becomes 0.
            mFuelAdded = std::clamp(field->GetFloat(), 0.0f, static_cast<float>(kMaxFuelAdded));
        }
    }
}

void tFuelManagementPage::Ask(eAction action, const tString& text)
{
    // The action is stored before the question opens, because OnChildResult receives only the
    // answer and not what was asked. There is room for one pending action.
    mPending = action;
    AskWarningYesNo(*this, text);
}

void tFuelManagementPage::OnControlClicked(int16_t index)
{
    // All buttons need a selected engine, so nothing happens on the placeholder row.
    if (SelectedPosition() < 0) return;
    // Builds the question from the button's own label, for example "Are you sure you wish to Reset
    // Trip?".
    auto question = [this](const tLanguageText& label) {
        tString text = LanguageText(&kAskText, language);
        text.Append(LanguageText(&label, language));
        text.Append(tString("?"));
        return text;
    };
    switch (index) {
    case kAddFuel: Ask(kAddFuelAction, question(kAddFuelText)); break;
    case kFillTank: {
        const tDataSourceId engine = EngineSource(SelectedPosition());
        uint16_t product = 0;
        {
            // The product is copied out in a block of its own, so the lock is released before the
            // branches below take it again or open a question.
            tMutexGuard lock(DataItemMutex());
            product = tN2kBusMonitor::The().DeviceList().FindOrDefault(engine).productCode;
        }
        // A fuel gauge has no calibration to ask about, so the tank is filled at once. For other
        // devices the question decides whether the fill also recalibrates.
        if (product == kFuelGaugeProduct) {
            tMutexGuard lock(DataItemMutex());
            tFuelModel::The().FillTank(SelectedPosition(), Gallons(), false);
            RequestRepaint();
        } else {
            Ask(kRecalibrateAction, LanguageText(&kRecalibrateText, language));
        }
        break;
    }
    case kResetCalibration: Ask(kResetCalibrationAction, question(kResetCalibrationText)); break;
    case kResetTrip:
        // 0 stands for trip and 1 for seasonal; Run reads this when the answer arrives.
        mResetKind = 0;
        Ask(kResetTripAction, question(kResetTripText));
        break;
    case kResetSeasonal:
        mResetKind = 1;
        Ask(kResetSeasonalAction, question(kResetSeasonalText));
        break;
    default: break;
    }
}

void tFuelManagementPage::OnChildResult(int16_t result)
{
    const eAction action = mPending;
    // Cleared before Run, which may itself open a notice; if closing that notice leads back here,
    // no action is repeated.
    mPending = kNoAction;
    Run(action, result);
    RequestRepaint();
}

void tFuelManagementPage::Run(eAction action, int16_t result)
{
    // The position is worked out again when the answer arrives, so the action applies to the row
    // selected at that moment.
    const int32_t position = SelectedPosition();
    if (position < 0) return;
    // The fill question is the only one whose "No" does something.
    if (action == kRecalibrateAction && result == 2) {
        tMutexGuard lock(DataItemMutex());
        tFuelModel::The().FillTank(position, Gallons(), false);
        return;
    }
    // 1 is the "Yes" answer. From here on, any other result drops the action.
    if (result != 1) return;
    switch (action) {
    case kAddFuelAction: {
        // The amount is checked after the confirmation and before the lock is taken, so the notice
        // opens without holding the lock.
        if (mFuelAdded <= 0.0f) {
            ShowPageNotice(*this, LanguageText(&kAddZeroText, language));
            return;
        }
        // With layout 1, port gives command 6 while centre and starboard give 7; with any other
        // layout all positions give 6.
        const uint8_t command = tFuelModel::Layout() == 1 && position != kFuelPort ? 7 : 6;
        tMutexGuard lock(DataItemMutex());
        tFuelModel::The().SetFuelUsed(position, Gallons(), command);
        break;
    }
    case kRecalibrateAction: {
        if (mFuelAdded <= 0.0f) {
            ShowPageNotice(*this, LanguageText(&kCalibrateZeroText, language));
            return;
        }
        tMutexGuard lock(DataItemMutex());
        // The last argument is what separates the two answers: true here for a fill that
        // recalibrates, false for "No" and for fuel gauges.
        tFuelModel::The().FillTank(position, Gallons(), true);
        break;
    }
    case kResetCalibrationAction: {
        tMutexGuard lock(DataItemMutex());
        tFuelModel::The().ResetCalibration(position);
        break;
    }
    case kResetTripAction:
    case kResetSeasonalAction: {
        tMutexGuard lock(DataItemMutex());
        // Trip and seasonal share this call and differ only in the flag. Unlike the other actions,
        // it passes no engine position.
        tFuelModel::The().ResetFuelUsed(mResetKind == 1);
        break;
    }
    default: break;
    }
}

void tFuelManagementPage::OnExitKey(uint8_t pressed)
{
    // Closes the message window pop-up along with the page, so no question stays behind. This is
    // skipped while editMode is set, when the key is left to the base class alone.
    if (pressed == 0 && editMode == 0) tGroupManagerClient().ClosePopup(tPopupId{kMessageWindowId.group, kMessageWindowId.number});
    tWindow::OnExitKey(pressed);
}

tSharedRef<tWindow> MakeFuelManagementPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tFuelManagementPage>::New(args));
}
