/*
 * Keeps a working copy of the tank layout and three tank sizes, taken from the shared fuel model,
 * and a list of device sources matching the rows on screen. Edits change just the working copy;
 * the set button checks it and asks, and the answer reaches OnChildResult, which sends and stores
 * on yes and then reloads the copy. Broadcasts rebuild the same controls through RefreshLayout and
 * RefreshDevices. The shared device list, fuel model and bus stack are touched under
 * DataItemMutex, while controls are updated after it is released. Sizes are held in US gallons and
 * converted by mFactor at the number field.
 */
#include "nmea2000/pages/bus_config_page.h"

#include <algorithm>
#include <cmath>

#include "dataitems/data_item_state.h"
#include "dataitems/data_item_units.h"
#include "dataitems/n2k_device_list.h"
#include "dataitems/pages/overlay_edit.h"
#include "foundation/unit_settings.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_fuel_model.h"
#include "nmea2000/n2k_stack.h"
#include "nmea2000/pages/device_config_page.h"
#include "nmea2000/pages/n2k_page_dialogs.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/controls/scroll_list.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageSize kBusConfigSize{480, 480};
constexpr int32_t kBusEventDevices = 2;
constexpr int32_t kBusEventSecond = 12;
// The layout section is shown as soon as the device list counts one device with any of these
// product codes.
constexpr uint16_t kFuelProducts[] = {4088, 5868, 1781, 631};
// Both tables are indexed by layout number: layout 3 is 2 engines with 2 tanks, layout 5 is 3
// engines with 3 tanks. They hold six entries, so kUnconfiguredLayout (6) must be ruled out before
// indexing.
constexpr int32_t kLayoutEngines[] = {1, 1, 2, 2, 3, 3};
constexpr int32_t kLayoutTanks[] = {1, 2, 1, 2, 1, 3};
// With its top at 32, the list ends at row 461 in full height and at row 271 in short height, just
// above the layout box at 282.
constexpr int16_t kFullListHeight = 430;
constexpr int16_t kShortListHeight = 240;

constexpr tLanguageText kBusTitle = {{"NMEA 2000 Bus Configuration"}};
constexpr tLanguageText kDevicesText = {{"NMEA 2000 Devices"}};
constexpr tLanguageText kLoadText = {{"Load User Data"}};
constexpr tLanguageText kSaveText = {{"Save User Data"}};
constexpr tLanguageText kLayoutText = {{"Engine & Tank Config."}};
constexpr tLanguageText kSetConfigText = {{"Set Configuration"}};
constexpr tLanguageText kTankSelectText = {{"Tank Select"}};
constexpr tLanguageText kTankSizeText = {{"Tank Size"}};
constexpr tLanguageText kBusGalText = {{"gal."}};
constexpr tCountedNoun kEngines = {{{"Engine(s)"}, "count 1"}, {{"Engine(s)"}, "count 2 to 4"}, {{"Engine(s)"}}};
constexpr tCountedNoun kTanks = {{{"Tank(s)"}, "count 1"}, {{"Tank(s)"}, "count 2 to 4"}, {{"Tank(s)"}}};
constexpr tLanguageText kUnconfiguredBusText = {{"Unconfigured Bus"}};
// Indexed by tank slot, not by row of the tank list.
constexpr tLanguageText kTankNames[3] = {{{"Port"}}, {{"Center"}}, {{"StarBoard"}}};
constexpr tLanguageText kNoDevicesLine = {{"No network devices..."}};
constexpr tLanguageText kSizeZeroText = {{"Tank Size must be greater than zero."}};
constexpr tLanguageText kAskBusText = {{"Are you sure you wish to change the bus configuration?"}};

using C = tBusConfigPage;

// clang-format off
constexpr tControlRecord kBusRecords[] = {
    {kControlScrollList, C::kDevices, C::kDevices, C::kLayoutSelect, C::kDevices, C::kDevices, 0, 12, 0, 12, 32, 456, 240, &kDevicesText, nullptr},
    {kControlPushButton, C::kLoadUserData, -1, -1, -1, -1, 0, 12, 0, 12, 430, 150, 36, &kLoadText, nullptr},
    {kControlPushButton, C::kSaveUserData, -1, -1, -1, -1, 0, 12, 0, 170, 430, 150, 36, &kSaveText, nullptr},
    {kControlListBox, C::kLayoutSelect, C::kDevices, C::kTankSelect, C::kLayoutSelect, C::kSetConfiguration, 0, 12, 0, 12, 282, 290, 49, &kLayoutText, nullptr},
    {kControlPushButton, C::kSetConfiguration, C::kDevices, C::kTankSize, C::kLayoutSelect, C::kSetConfiguration, 0, 12, 0, 310, 290, 158, 39, &kSetConfigText, nullptr},
    {kControlListBox, C::kTankSelect, C::kLayoutSelect, C::kTankSelect, C::kTankSelect, C::kTankSize, 0, 12, 0, 12, 342, 200, 49, &kTankSelectText, nullptr},
    {kControlNumberField, C::kTankSize, C::kSetConfiguration, C::kTankSize, C::kTankSelect, C::kTankSize, 0, 12, 50, 220, 352, 190, 29, &kTankSizeText, nullptr},
    {kControlTitleRecord, C::kTitle, -1, -1, -1, -1, 0, 12, 0, 0, 0, 0, 0, &kBusTitle, nullptr},
    {kControlStaticText, C::kUnit, -1, -1, -1, -1, 0, 12, 0, 414, 358, 56, 17, &kBusGalText, nullptr},
};
// clang-format on
constexpr tPageDefinition kBusDefinition = MakePageDefinition(kBusRecords);

bool IsListedSource(const tDataSourceId& s)
{
    return !N2kIsNoSource(s) && !(s.sourceId == 0 && s.address == 0);
}

}  // namespace

// One US gallon is 37.85412 tenths of a litre, so 100 gallons gives 3785. The result stays within
// 1 to 65534, because 65535 is the value for no size: 1731 gallons gives 65525, while 1732 would
// give 65563 and returns 0xFFFF.
uint16_t BusTankTenths(double gallons)
{
    // Written as a negated comparison so that NaN also ends here, along with zero and negative
    // sizes.
    if (!(gallons > 0.0)) return 0xFFFF;
    const double tenths = std::round(gallons * 37.85412);
    // A tiny size can round to 0, as 0.01 gallons does, and counts as none.
    if (!(tenths >= 1.0) || tenths >= 65535.0) return 0xFFFF;
    return static_cast<uint16_t>(tenths);
}

tBusConfigPage::tBusConfigPage(const tPageArgs& args)
    : tWindow(args, args.position, kBusConfigSize, 1),
      mEvents{kBusEventDevices, kBusEventSecond}
{
    // eventList points into this object's own array, and the count must match that array's size.
    eventList = mEvents;
    eventCount = 2;
}

tBusConfigPage::~tBusConfigPage() = default;

void tBusConfigPage::SetUp()
{
    mControls.Build(*this, kControlCount, kBusDefinition);
}

// Replaces the working layout and sizes, so edits not yet sent are dropped. A capacity the model
// does not hold as valid becomes 0, which OnControlClicked refuses for a tank in use. It takes the
// mutex itself; the callers here hold no lock when they call it.
void tBusConfigPage::LoadFromFuelModel()
{
    tMutexGuard lock(DataItemMutex());
    tFuelModel& fuel = tFuelModel::The();
    for (int32_t t = 0; t < 3; ++t) mSizes[t] = fuel.TankCapacityValid(t) ? fuel.TankCapacity(t) : 0.0;
    mLayout = std::clamp(tFuelModel::Layout(), 0, kUnconfiguredLayout);
}

// Gives the slots in the order of the tank list's rows. A single tank uses the centre slot, two
// use port and starboard, and the unconfigured layout gives an empty vector.
std::vector<int32_t> tBusConfigPage::LayoutSlots() const
{
    if (mLayout < 0 || mLayout >= kUnconfiguredLayout) return {};
    switch (kLayoutTanks[mLayout]) {
    case 1: return {1};
    case 2: return {0, 2};
    default: return {0, 1, 2};
    }
}

// Turns the selected row into a slot: in layout 1, with two tanks, row 1 is slot 2 (starboard).
// Returns -1 when the layout has no tanks, which callers must test before indexing mSizes.
int32_t tBusConfigPage::ChosenSlot() const
{
    const std::vector<int32_t> slots = LayoutSlots();
    if (slots.empty()) return -1;
    return slots[static_cast<size_t>(std::clamp(mTankRow, 0, static_cast<int32_t>(slots.size()) - 1))];
}

// The order matters: mFactor must be set before a size is shown, and the layout list must have its
// items before RefreshLayout selects one of them.
void tBusConfigPage::Fill()
{
    const tUnitSettings units = LoadUnitSettings();
    mVolumeUnit = UnitChoice(units, kSettingVolume);
    mFactor = VolumeFactor(mVolumeUnit);
    for (int16_t i : {kLoadUserData, kSaveUserData}) {
        if (tControl* c = ControlAt(i)) c->visible = 0;
    }
    LoadFromFuelModel();
    if (auto* field = ControlAs<tNumberField>(ControlAt(kTankSize), kControlNumberField)) {
        field->SetNumberFormat(0, 9999, 1, false);
    }
    if (auto* layouts = ControlAs<tListBox>(ControlAt(kLayoutSelect), kControlListBox)) {
        layouts->Clear();
        // Items are added in layout order, with the unconfigured one last, so that an item's
        // position is its layout number.
        for (int32_t l = 0; l < kUnconfiguredLayout; ++l) {
            tString line;
            line.AppendInt(kLayoutEngines[l]);
            line.AppendChar(' ');
            line.Append(tString(CountedNounText(kEngines, kLayoutEngines[l], language)));
            line.Append(tString(" / "));
            line.AppendInt(kLayoutTanks[l]);
            line.AppendChar(' ');
            line.Append(tString(CountedNounText(kTanks, kLayoutTanks[l], language)));
            layouts->AddItem(line);
        }
        layouts->AddItem(LanguageText(&kUnconfiguredBusText, language));
    }
    if (tControl* c = ControlAt(kUnit)) c->SetLabel(UnitName(kUnitsVolume, mVolumeUnit, language));
    if (auto* list = ControlAs<tScrollList>(ControlAt(kDevices), kControlScrollList)) list->choiceOnEnter = 1;
    mTankRow = 0;
    RefreshLayout();
    RefreshDevices();
}

void tBusConfigPage::ShowTankSize()
{
    const int32_t slot = ChosenSlot();
    if (auto* field = ControlAs<tNumberField>(ControlAt(kTankSize), kControlNumberField)) {
        field->SetFloat(static_cast<float>(slot < 0 ? 0.0 : mSizes[slot] * mFactor));
    }
}

// Rebuilds the tank list from mLayout, so it must run after each change of the layout. It ends by
// showing the size of the selected tank.
void tBusConfigPage::RefreshLayout()
{
    int32_t fuelDevices = 0;
    {
        tMutexGuard lock(DataItemMutex());
        tN2kDeviceList& devices = tN2kBusMonitor::The().DeviceList();
        for (uint16_t code : kFuelProducts) fuelDevices += devices.CountProduct(code);
    }
    const bool shown = fuelDevices > 0;
    for (int16_t i : {kLayoutSelect, kSetConfiguration, kTankSelect, kTankSize, kUnit}) {
        if (tControl* c = ControlAt(i)) c->visible = shown ? 1 : 0;
    }
    if (tControl* list = ControlAt(kDevices)) {
        const int16_t height = shown ? kShortListHeight : kFullListHeight;
        // The bounds include their last row, hence the 1 taken off the height.
        list->SetBounds(tScreenPoint{list->left, list->top},
                        tScreenPoint{list->right, static_cast<int16_t>(list->top + height - 1)});
    }
    if (auto* layouts = ControlAs<tListBox>(ControlAt(kLayoutSelect), kControlListBox)) {
        layouts->SetSelection(std::min(mLayout, kUnconfiguredLayout));
    }
    if (auto* tanks = ControlAs<tListBox>(ControlAt(kTankSelect), kControlListBox)) {
        tanks->Clear();
        const std::vector<int32_t> slots = LayoutSlots();
        for (int32_t slot : slots) tanks->AddItem(LanguageText(&kTankNames[slot], language));
        if (slots.empty()) tanks->AddItem(LanguageText(&kNoDevicesLine, language));
        // With no slots the upper limit would be -1, below the lower one, which std::clamp does
        // not allow; the max keeps it at 0.
        mTankRow = std::clamp(mTankRow, 0, std::max(0, static_cast<int32_t>(slots.size()) - 1));
        tanks->SetSelection(mTankRow);
    }
    ShowTankSize();
    RequestRepaint();
}

// Row i of the list stands for mSources[i], so both are rebuilt together from one pass over the
// devices. Labels are collected under the lock and put into the list after it is released.
void tBusConfigPage::RefreshDevices()
{
    auto* list = ControlAs<tScrollList>(ControlAt(kDevices), kControlScrollList);
    const int32_t selected = list != nullptr ? list->selected : 0;
    mSources.clear();
    std::vector<tString> lines;
    {
        tMutexGuard lock(DataItemMutex());
        tN2kDeviceList& devices = tN2kBusMonitor::The().DeviceList();
        for (int32_t i = 0; i < devices.Count(); ++i) {
            const tDeviceInfo& d = devices.At(i);
            if (!IsListedSource(d.source)) continue;
            mSources.push_back(d.source);
            lines.push_back(DeviceLabel(d, false, language));
        }
    }
    if (list == nullptr) return;
    list->Clear();
    for (size_t i = 0; i < lines.size(); ++i) {
        tString line;
        line.AppendInt(static_cast<int32_t>(i + 1));
        line.Append(tString(".) "));
        line.Append(lines[i]);
        list->AddItem(line, 1, 0);
    }
    if (lines.empty()) list->AddItem(LanguageText(&kNoDevicesLine, language), 1, 0);
    // The selection is kept by row number, not by device, and limited to the new last row. The
    // placeholder row ensures there is at least one.
    list->SetSelection(std::min(selected, list->GetCount() - 1), 0);
    RequestRepaint();
}

void tBusConfigPage::OnControlChanged(int16_t index)
{
    if (index == kLayoutSelect) {
        if (auto* layouts = ControlAs<tListBox>(ControlAt(kLayoutSelect), kControlListBox)) {
            mLayout = std::clamp(layouts->GetSelection(), 0, kUnconfiguredLayout);
        }
        mTankRow = 0;
        RefreshLayout();
    } else if (index == kTankSelect) {
        if (auto* tanks = ControlAs<tListBox>(ControlAt(kTankSelect), kControlListBox)) mTankRow = tanks->GetSelection();
        ShowTankSize();
    } else if (index == kTankSize) {
        const int32_t slot = ChosenSlot();
        auto* field = ControlAs<tNumberField>(ControlAt(kTankSize), kControlNumberField);
        // Back from the shown unit to gallons: with a factor of 3.785, an entry of 378.5 is stored
        // as 100. Sizes of slots the layout does not use stay as they were.
        if (slot >= 0 && field != nullptr) mSizes[slot] = field->GetFloat() / mFactor;
    }
    RequestRepaint();
}

void tBusConfigPage::OnEditChoice(int16_t index)
{
    if (index != kDevices) return;
    auto* list = ControlAs<tScrollList>(ControlAt(kDevices), kControlScrollList);
    // The placeholder row has no entry in mSources, so choosing it on an empty bus opens nothing.
    if (list == nullptr || list->selected < 0 || list->selected >= static_cast<int32_t>(mSources.size())) return;
    // Device Configuration as this page's child: a new name and its closing
    // refresh this page's device list.
    const tSharedRef<tWindow> child(tSharedRef<tDeviceConfigPage>::New(
        tSharedRef<tWindow>(this), mSources[static_cast<size_t>(list->selected)],
        [](tWindow& opener) { static_cast<tBusConfigPage&>(opener).RefreshDevices(); }));
    if (child) (void)tWindow::OpenChildWindow(child);
}

// Each tank the layout uses needs a size above zero. The unconfigured layout has no slots and so
// gets the notice too, and is not sent. mPending is set before the dialog opens, since
// OnChildResult uses it to tell which one was answered.
void tBusConfigPage::OnControlClicked(int16_t index)
{
    if (index != kSetConfiguration) return;
    const std::vector<int32_t> slots = LayoutSlots();
    bool sound = !slots.empty();
    for (int32_t slot : slots) sound = sound && mSizes[slot] > 0.0;
    if (!sound) {
        mPending = ePending::kWarning;
        ShowPageNotice(*this, LanguageText(&kSizeZeroText, language));
        return;
    }
    mPending = ePending::kSend;
    AskWarningYesNo(*this, LanguageText(&kAskBusText, language));
}

// Sizes go out packed in slot order, with unused places left at 0xFFFF: port 50 and starboard 60
// gallons give 1893, 2271, 0xFFFF. The fuel model is instead written by slot, all three in
// gallons. Address 255 is the bus's broadcast address.
void tBusConfigPage::Send()
{
    const std::vector<int32_t> slots = LayoutSlots();
    uint16_t sizes[3] = {0xFFFF, 0xFFFF, 0xFFFF};
    for (size_t i = 0; i < slots.size() && i < 3; ++i) sizes[i] = BusTankTenths(mSizes[slots[i]]);
    tMutexGuard lock(DataItemMutex());
    tN2kBusMonitor& monitor = tN2kBusMonitor::The();
    (void)monitor.Stack().SendSetEngineAndTank(255, sizes[0], sizes[1], sizes[2], static_cast<uint8_t>(mLayout));
    for (int32_t t = 0; t < 3; ++t) monitor.FuelModel().SetTankCapacity(t, mSizes[t], false);
    SetVesselConfiguration(mLayout);
}

// A result of 1 sends just when the question was pending, so closing the notice sends nothing.
// Reloading comes after Send, so that it reads back the values Send has stored.
void tBusConfigPage::OnChildResult(int16_t result)
{
    const ePending pending = mPending;
    mPending = ePending::kNone;
    if (pending == ePending::kSend && result == 1) Send();
    LoadFromFuelModel();
    RefreshLayout();
    RefreshDevices();
}

void tBusConfigPage::OnBroadcast(int32_t /*event*/)
{
    bool changed = false;
    {
        tMutexGuard lock(DataItemMutex());
        changed = tN2kBusMonitor::The().TakeTankLayoutChanged();
    }
    // Runs after the block above has released the mutex, as LoadFromFuelModel locks it again.
    if (changed) LoadFromFuelModel();
    // Rebuilding the lists or the size field would disturb a control being edited, so the screen
    // waits for a later refresh.
    if (editMode != 0) return;
    RefreshLayout();
    RefreshDevices();
}

tSharedRef<tWindow> MakeBusConfigPage(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tBusConfigPage>::New(args));
}
