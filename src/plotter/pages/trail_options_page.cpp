/*
 * Lets the user edit the trail settings through a check box, three radio buttons and two number
 * entries. Fill loads the record into mSettings and spreads it over the controls; a click on a
 * radio button just switches which entry is visible. Nothing is written while the page is open:
 * the first Close gathers the controls through ReadBack, stores and commits the record, then asks
 * the group manager to apply it. mSettings stays as loaded, since ReadBack uses it as its
 * baseline, and mFactor converts the distance in both directions.
 */
#include "plotter/pages/trail_options_page.h"

#include <cmath>

#include "dataitems/data_item_units.h"
#include "foundation/group_manager_requests.h"
#include "plotter/pages/route_pages_shared.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/radio_button.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tPageSize kPageSize{293, 313};

constexpr tLanguageText kTitle = {{"Trail Options"}};
constexpr tLanguageText kUpdateActive = {{"Update Active Trail"}};
constexpr tLanguageText kUpdateActiveHelp = {{"Check to add your current travel to the active trail."}};
constexpr tLanguageText kFlash = {{"Flash Trails"}};
constexpr tLanguageText kCriteria = {{"Update Criteria"}};
constexpr tLanguageText kAuto = {{"Auto"}};
constexpr tLanguageText kAutoHelp = {
    {"Updates the active plot trail when needed to accurately represent the trail with as few points as possible."}};
constexpr tLanguageText kTime = {{"Time"}};
constexpr tLanguageText kTimeHelp = {{"Save trail points at the set time interval."}};
constexpr tLanguageText kDistance = {{"Distance"}};
constexpr tLanguageText kDistanceHelp = {{"Save trail points that are a set distance apart."}};
constexpr tLanguageText kUpdateDistance = {{"Update Distance"}};
constexpr tLanguageText kUpdateDistanceHelp = {{"The distance that must be traveled before a new trail point is "
                                                "saved. Only used if the update criteria is set to distance."}};
constexpr tLanguageText kUpdateRate = {{"Update Rate"}};
constexpr tLanguageText kUpdateRateHelp = {{"The time that must elapse before a new trail point is saved. Only used "
                                            "if the update criteria is set to time."}};
constexpr tLanguageText kSeconds = {{"sec"}};
constexpr tLanguageText kEmpty = {{""}};

using P = tTrailOptionsPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlCheckBox, P::kUpdateActive, -1, P::kAuto, -1, -1, 0, 12, 0, 24, 36, 253, 25, &kUpdateActive, &kUpdateActiveHelp},
    {kControlCheckBox, P::kFlashTrails, -1, -1, -1, -1, 0, 12, 0, 24, 68, 253, 25, &kFlash, nullptr},
    {kControlRadioButton, P::kAuto, P::kUpdateActive, P::kTime, -1, -1, 1, 12, 0, 32, 131, 225, 25, &kAuto, &kAutoHelp},
    {kControlRadioButton, P::kTime, P::kAuto, P::kDistance, -1, -1, 1, 12, 0, 32, 163, 225, 25, &kTime, &kTimeHelp},
    {kControlRadioButton, P::kDistance, P::kTime, P::kUpdateDistance, -1, -1, 1, 12, 0, 32, 195, 225, 25, &kDistance, &kDistanceHelp},
    {kControlNumberField, P::kUpdateDistance, P::kDistance, -1, -1, -1, 0, 12, 0, 16, 244, 201, 57, &kUpdateDistance, &kUpdateDistanceHelp},
    {kControlNumberField, P::kUpdateRate, P::kDistance, -1, -1, -1, 0, 12, 0, 16, 244, 201, 57, &kUpdateRate, &kUpdateRateHelp},
    {kControlGroupFrame, P::kCriteriaFrame, -1, -1, -1, -1, 0, 12, 0, 8, 104, 273, 125, &kCriteria, nullptr},
    {kControlStaticText, P::kSecondsText, -1, -1, -1, -1, 0, 12, 0, 232, 276, 50, 20, &kSeconds, nullptr},
    {kControlStaticText, P::kDistanceUnitText, -1, -1, -1, -1, 0, 12, 0, 232, 276, 50, 20, &kEmpty, nullptr},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

void Show(tControl* c, bool shown)
{
    if (c != nullptr) c->visible = shown ? 1 : 0;
}

}  // namespace

tTrailOptionsPage::tTrailOptionsPage(const tSharedRef<tWindow>& openerPage)
    : tWindow(openerPage, kTrailOptionsPageId, tScreenPoint{0, 0}, kPageSize, 1)
{
}

void tTrailOptionsPage::SetUp()
{
    // The count is one past the highest control index, 11, and not the number of records: index 7
    // has no record, so 11 records fill 12 slots.
    mControls.Build(*this, kControlCount, kDefinition);
}

void tTrailOptionsPage::Fill()
{
    mUnits = LoadUnitSettings();
    LoadSettingsItem43(mSettings);
    const int32_t unit = UnitChoice(mUnits, kSettingDistance);
    // The units must be loaded by now. Fill multiplies the stored distance by this factor and
    // ReadBack divides by it, so both have to use the same value.
    mFactor = DistanceFactor(unit);

    if (tCheckBox* box = CheckBoxAt(ControlAt(kUpdateActive))) box->checked = mSettings.on ? 1 : 0;
    // A stored mode outside 0 to 2 is taken as 0. A mode of 7 therefore checks the Auto button,
    // and ReadBack then returns 0 in its place.
    const int32_t criteria = mSettings.mode >= 0 && mSettings.mode <= 2 ? mSettings.mode : 0;
    // Relies on kAuto, kTime and kDistance being consecutive: i - kAuto gives 0, 1 and 2, the mode
    // numbers. Mode 1 checks index 3 and clears 2 and 4.
    for (int16_t i = kAuto; i <= kDistance; ++i) {
        if (tCheckBox* radio = CheckBoxAt(ControlAt(i))) radio->checked = (i - kAuto) == criteria ? 1 : 0;
    }
    if (auto* rate = FieldAt<tNumberField>(ControlAt(kUpdateRate))) {
        rate->SetNumberFormat(0, 9999, 0, false);
        rate->SetInt(mSettings.interval);
    }
    if (auto* distance = FieldAt<tNumberField>(ControlAt(kUpdateDistance))) {
        distance->SetNumberFormat(0, 99, 2, false);
        distance->SetFloat(static_cast<float>(mSettings.distance * mFactor));
    }
    if (tControl* unitText = ControlAt(kDistanceUnitText)) unitText->SetLabel(UnitName(kUnitsDistance, unit, language));
    Show(ControlAt(kFlashTrails), false);
    // Comes after the radio buttons are set, because it reads the criteria from them and not from
    // mSettings.
    ApplyCriteria();
}

// Derives the mode from the radio buttons, testing Auto first and Time second. Everything else
// gives 2, including the case that no button is checked.
int32_t tTrailOptionsPage::Criteria() const
{
    const tCheckBox* autoButton = CheckBoxAt(ControlAt(kAuto));
    const tCheckBox* timeButton = CheckBoxAt(ControlAt(kTime));
    if (autoButton != nullptr && autoButton->checked != 0) return 0;
    if (timeButton != nullptr && timeButton->checked != 0) return 1;
    return 2;
}

// The two number entries share one position, and so do the two unit texts, so at most one pair may
// be visible. Criteria 0 hides both pairs.
void tTrailOptionsPage::ApplyCriteria()
{
    const int32_t criteria = Criteria();
    Show(ControlAt(kUpdateRate), criteria == 1);
    Show(ControlAt(kSecondsText), criteria == 1);
    Show(ControlAt(kUpdateDistance), criteria == 2);
    Show(ControlAt(kDistanceUnitText), criteria == 2);
}

void tTrailOptionsPage::OnControlClicked(int16_t index)
{
    if (index >= kAuto && index <= kDistance) {
        ApplyCriteria();
        RequestRepaint();
    }
}

// Starts from a copy of the loaded settings, so a value whose control is missing, or which has no
// control here, is passed on as it was.
tTrailSettings tTrailOptionsPage::ReadBack() const
{
    tTrailSettings out = mSettings;
    if (const tCheckBox* box = CheckBoxAt(ControlAt(kUpdateActive))) out.on = box->checked != 0;
    out.mode = Criteria();
    if (const auto* rate = FieldAt<tNumberField>(ControlAt(kUpdateRate))) out.interval = rate->GetInt();
    if (const auto* distance = FieldAt<tNumberField>(ControlAt(kUpdateDistance))) {
        // The entry holds two decimals of the user's unit; a value that did
        // not change keeps the stored distance exactly.
        const double shown = std::round(mSettings.distance * mFactor * 100.0) / 100.0;
        // Both sides are rounded to hundredths, which removes the noise of the float entry. With a
        // factor of 1.852, a stored 0.5 is shown as 0.93; an untouched 0.93 matches and 0.5 is
        // kept, where dividing back would give about 0.5022.
        const double entered = std::round(static_cast<double>(distance->GetFloat()) * 100.0) / 100.0;
        if (entered != shown && mFactor > 0.0) out.distance = entered / mFactor;
    }
    return out;
}

void tTrailOptionsPage::Close()
{
    // Read before the base class call, which may change the flag. A Close that finds it already
    // set stores nothing a second time.
    const bool first = closeRequested == 0;
    tWindow::Close();
    if (!first) return;
    const tTrailSettings settings = ReadBack();
    // Stored ahead of the commit and the group manager request, so that both follow the new
    // values. The commit result is dropped, and the request is made whatever it was.
    StoreSettingsItem43(settings);
    (void)tDataStorageClient().CommitRecord(kTrailSettingsGroup, 0);
    tGroupManagerClient().ApplyDisplaySettings();
}
