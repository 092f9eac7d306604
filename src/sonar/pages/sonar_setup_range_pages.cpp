/*
 * Puts four sonar menu pages on screen and carries the user's choices back to the stored sonar
 * records. SetUp builds a page's controls from a constant table, then Fill loads the records and
 * puts them into those controls, so SetUp has to run first. Depths are stored in one unit and
 * shown in the user's, which Fill reads into mUnit where a page needs it. Edits are written back
 * by the key and control handlers or by Close, and SonarSetupCommit is called for the record group
 * when a page closes. The alarms page opens the zone page, and the two share the same stored alarm
 * record.
 */
#include "sonar/pages/sonar_setup_range_pages.h"

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "faces/event_core.h"
#include "sonar/sonar_message_handler.h"
#include "sonar/sonar_ranges.h"
#include "foundation/group_manager_requests.h"
#include "foundation/math_util.h"
#include "sonar/sonar_chart_records.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/radio_button.h"
#include "ui/controls/scroll_list.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr int8_t kFont = 12;
// Starting text of the unit labels. Fill replaces it with the unit's name once mUnit is known.
constexpr tLanguageText kEmpty = {{""}};
// The event generator's broadcast of a new depth range.
constexpr int32_t kRangeChangedEvent = 8;
// Opened from the alarms page when its hidden key sequence is completed.
constexpr tPageId kSonarDebugPage{1, 1014};

// The current depth (feet) as the live data holds it.
bool CurrentDepth(float& depth)
{
    tDataItemRef ref;
    ref.source = {0, 0};  // the unit's own sounder
    ref.dataId = kItemDepth;
    const tDataItemValue value = DataItemGetValue(ref);
    // depth is written even when the item is not valid, so a caller has to test the return value
    // before using it.
    depth = static_cast<float>(value.value);
    return value.valid != 0;
}

// ---- Depth Range ----------------------------------------------------------------------------------
constexpr tLanguageText kDepthRange = {{"Depth Range"}};
// The list fills the pop-up's height, so the title runs upwards in the strip
// along its left edge.
constexpr int8_t kVerticalTitle = 1;
// The second column is the control's index. The list has to stay 0 because the page looks it up as
// kList.
constexpr tControlRecord kDepthRangeRecords[] = {
    {kControlScrollList, 0, -1, -1, -1, -1, 1, kFont, 0, 24, 3, 90, 354, &kDepthRange, nullptr},
    {kControlTitleRecord, 1, 0, 0, 0, 0, kVerticalTitle, kFont, 0, 0, 0, 0, 0, &kDepthRange, nullptr},
};
// The ladder's rows: in the list's usual row font the deepest range (10000)
// would be cut off by the scroll bar and read as 1000.
constexpr int32_t kLadderFont = 10;

// ---- Sonar Chart Limits -------------------------------------------------------------------------
constexpr tLanguageText kChartLimits = {{"Sonar Chart Limits"}};
constexpr tLanguageText kUpperLimit = {{"Upper Limit"}};
constexpr tLanguageText kUpperHelp = {{"Sets the shallowest depth shown by the sonar chart."}};
constexpr tLanguageText kLowerLimit = {{"Lower Limit"}};
constexpr tLanguageText kLowerHelp = {{"Sets the deepest depth shown by the sonar chart."}};
constexpr tLanguageText kError = {{"Error"}};
constexpr tLanguageText kMustBe = {{"The lower limit must be"}};
constexpr tLanguageText kAtLeast = {{"at least"}};
constexpr tLanguageText kBelowUpper = {{"below the upper limit."}};
constexpr tLanguageText kMustNotBe = {{"The lower limit must not be"}};
constexpr tLanguageText kGreaterThan = {{"greater than"}};
constexpr tLanguageText kChange = {{"Change"}};
constexpr tLanguageText kCancel = {{"Cancel"}};

// The indices 0 to 3 have to match eControl, since Fill and Close find the fields and unit labels
// by those values. The title takes the next free index, 4.
constexpr tControlRecord kLimitsRecords[] = {
    {kControlNumberField, 0, -1, 1, -1, -1, 0, kFont, 60, 12, 40, 180, 40, &kUpperLimit, &kUpperHelp},
    {kControlNumberField, 1, 0, -1, -1, -1, 0, kFont, 60, 12, 100, 180, 40, &kLowerLimit, &kLowerHelp},
    {kControlStaticText, 2, -1, -1, -1, -1, 0, kFont, 0, 198, 50, 36, 20, &kEmpty, nullptr},
    {kControlStaticText, 3, -1, -1, -1, -1, 0, kFont, 0, 198, 110, 36, 20, &kEmpty, nullptr},
    {kControlTitleRecord, 4, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kChartLimits, nullptr},
};

// ---- Sonar Alarms -----------------------------------------------------------------------------------
constexpr tLanguageText kSonarAlarms = {{"Sonar Alarms"}};
constexpr tLanguageText kEnabled = {{"Enabled"}};
constexpr tLanguageText kDepth = {{"Depth"}};
constexpr tLanguageText kShallowAlarm = {{"Shallow Alarm"}};
constexpr tLanguageText kShallowHelp = {
    {"The Shallow Alarm sounds an alarm if your depth becomes less than the Shallow Alarm Depth."}};
constexpr tLanguageText kDeepAlarm = {{"Deep Alarm"}};
constexpr tLanguageText kDeepHelp = {
    {"The Deep Alarm sounds an alarm if your depth becomes greater than the Deep Alarm Depth."}};
constexpr tLanguageText kZoneAlarm = {{"Zone Alarm"}};
constexpr tLanguageText kZoneHelp = {{"The zone alarm sounds an alarm whenever an echo is detected within the zone."}};
constexpr tLanguageText kAdjustZone = {{"Adjust Zone"}};
constexpr tLanguageText kFishAlarm = {{"Fish Alarm"}};
constexpr tLanguageText kFishHelp = {{"The Fish Alarm sounds an alarm if a fish is identified."}};

using A = tSonarAlarmsPage;
// The four columns after the index name the neighbours up, down, left and right, with -1 for none.
// From kShallowOn, down leads to kDeepOn and right to kShallowDepth. The links are written out on
// both sides, so moving or adding a control means changing its neighbours' rows too.
constexpr tControlRecord kAlarmRecords[] = {
    {kControlCheckBox, A::kShallowOn, -1, A::kDeepOn, -1, A::kShallowDepth, 0, kFont, 0, 24, 56, 130, 30,
     &kEnabled, &kShallowHelp},
    {kControlCheckBox, A::kDeepOn, A::kShallowOn, A::kZoneOn, -1, A::kDeepDepth, 0, kFont, 0, 24, 146, 130, 30,
     &kEnabled, &kDeepHelp},
    {kControlCheckBox, A::kZoneOn, A::kDeepOn, A::kFishOn, -1, A::kAdjustZone, 0, kFont, 0, 24, 236, 130, 30,
     &kEnabled, &kZoneHelp},
    {kControlCheckBox, A::kFishOn, A::kZoneOn, -1, -1, -1, 0, kFont, 0, 24, 320, 200, 30, &kFishAlarm, &kFishHelp},
    {kControlNumberField, A::kShallowDepth, -1, A::kDeepDepth, A::kShallowOn, -1, 0, kFont, 45, 160, 52, 140, 36,
     &kDepth, &kShallowHelp},
    {kControlNumberField, A::kDeepDepth, A::kShallowDepth, A::kAdjustZone, A::kDeepOn, -1, 0, kFont, 45, 160, 142,
     140, 36, &kDepth, &kDeepHelp},
    {kControlPushButton, A::kAdjustZone, A::kDeepDepth, A::kFishOn, A::kZoneOn, -1, 0, kFont, 0, 170, 234, 150, 34,
     &kAdjustZone, &kZoneHelp},
    {kControlGroupFrame, A::kShallowFrame, -1, -1, -1, -1, 0, kFont, 0, 12, 34, 329, 78, &kShallowAlarm, nullptr},
    {kControlGroupFrame, A::kDeepFrame, -1, -1, -1, -1, 0, kFont, 0, 12, 124, 329, 78, &kDeepAlarm, nullptr},
    {kControlGroupFrame, A::kZoneFrame, -1, -1, -1, -1, 0, kFont, 0, 12, 214, 329, 78, &kZoneAlarm, nullptr},
    {kControlStaticText, A::kShallowUnit, -1, -1, -1, -1, 0, kFont, 0, 306, 62, 30, 20, &kEmpty, nullptr},
    {kControlStaticText, A::kDeepUnit, -1, -1, -1, -1, 0, kFont, 0, 306, 152, 30, 20, &kEmpty, nullptr},
    {kControlTitleRecord, 12, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kSonarAlarms, nullptr},
};

// ---- Adjust Zone Alarm --------------------------------------------------------------------------
constexpr tLanguageText kAdjustZoneAlarm = {{"Adjust Zone Alarm"}};
constexpr tLanguageText kUpperRadio = {{"Upper Limit"}};
constexpr tLanguageText kUpperRadioHelp = {{"Set to adjust the upper limit of the zone alarm. Use the up and down "
                                            "arrow keys to adjust the limit."}};
constexpr tLanguageText kLowerRadio = {{"Lower Limit"}};
constexpr tLanguageText kLowerRadioHelp = {{"Set to adjust the lower limit of the zone alarm. Use the up and down "
                                            "arrow keys to adjust the limit."}};
// The two buttons are linked left and right but have no neighbour above or below, because the page
// uses UP and DOWN to move the selected limit.
constexpr tControlRecord kZoneRecords[] = {
    {kControlRadioButton, 0, -1, -1, -1, 1, 1, kFont, 0, 20, 34, 180, 30, &kUpperRadio, &kUpperRadioHelp},
    {kControlRadioButton, 1, -1, -1, 0, -1, 1, kFont, 0, 220, 34, 180, 30, &kLowerRadio, &kLowerRadioHelp},
    {kControlTitleRecord, 2, 0, 0, 0, 0, 0, kFont, 0, 0, 0, 0, 0, &kAdjustZoneAlarm, nullptr},
};

// Loads the whole option record, changes one switch and stores it again, so the other chart
// options keep their values. The alarms page turns the switch on before opening the zone page, and
// the zone page's Close turns it off.
void SetZoneAdjusting(bool on)
{
    tSonarChartOptions options;
    LoadChartDisplayOptions(0, options);
    options.switches[kChartZoneAdjusting] = on ? 1 : 0;
    StoreChartDisplayOptions(0, options);
}

}  // namespace

// ---- Depth Range ----------------------------------------------------------------------------------

tDepthRangePage::tDepthRangePage(const tPageArgs& args) : tSonarSetupPage(args, tPageSize{118, 360}, 0) {}

void tDepthRangePage::SetUp()
{
    BuildFrom(MakePageDefinition(kDepthRangeRecords));
    singleControl = 1;
}

void tDepthRangePage::Fill()
{
    tSonarClient client;
    // The preset has to be known first, as the range is loaded for that preset and later stored
    // under it.
    mPreset = client.LoadSonarState();
    client.LoadSonarRange(&mPreset, mRange);
    mUnit = SonarSetupDepthUnit();
    float depth = 0.0f;
    const bool valid = CurrentDepth(depth);
    // The ladder depends on the stored range, the unit and the live depth with its validity, so
    // all of these are gathered before it is built.
    mLadder = BuildSonarLadder(mRange, mUnit, depth, valid);
    auto* list = Control<tScrollList>(kList);
    if (list == nullptr) return;
    list->SetHorizontalBarAllowed(0);
    list->SetRowFont(kLadderFont);
    list->Clear();
    // Rows are added in ladder order without gaps, so a list row number is also an index into
    // mLadder. Choose relies on this.
    for (int32_t i = 0; i < mLadder.count; ++i) {
        (void)list->AddItem(tString(mLadder.value[i]), mLadder.enabled[i] ? 1 : 0, 0);
    }
    list->SetSelection(mLadder.selected, 1);
    list->ScrollTo(mLadder.selected);
    focusIndex = kList;
    list->focused = 1;
    list->SetEditMode(1);
    // The page's edit state is copied back from the list, so the two agree even if the list did
    // not enter edit mode.
    editMode = list->inEdit;
    // When the ladder reports that it had to clamp, its selected row is stored at once. Opening
    // the page can therefore change the range before any key is pressed.
    if (mLadder.clamped) Choose(mLadder.selected);
}

// Applies a ladder row to mRange and stores it straight away, so the chart can follow while the
// user scrolls. A row outside the ladder or a disabled row changes nothing.
void tDepthRangePage::Choose(int32_t row)
{
    if (row < 0 || row >= mLadder.count || !mLadder.enabled[row]) return;
    ApplySonarLadderValue(mRange, mLadder.value[row], mUnit);
    // The range event is broadcast on a successful store. The commit waits for Close, so scrolling
    // through ten rows stores up to ten times but commits once.
    if (tSonarClient().StoreSonarRange(&mPreset, mRange)) CoreBroadcastEvent(kRangeChangedEvent);
}

void tDepthRangePage::OnControlChanged(int16_t index)
{
    const auto* list = Control<tScrollList>(kList);
    // A disabled list may still report a change, and that must not alter the range.
    if (index != kList || list == nullptr || list->enabled == 0) return;
    Choose(list->selected);
}

void tDepthRangePage::OnExitKey(uint8_t pressed)
{
    // Each change is already stored by Choose, so there is nothing to cancel and EXIT is handled
    // as ENTER.
    OnEnterKey(pressed);
}

void tDepthRangePage::Close()
{
    SonarSetupCommit(kSonarRangeGroup, mPreset);
    tWindow::Close();
}

// ---- Sonar Chart Limits -------------------------------------------------------------------------

tSonarChartLimitsPage::tSonarChartLimitsPage(const tPageArgs& args) : tSonarSetupPage(args, tPageSize{241, 193}, 1)
{
}

void tSonarChartLimitsPage::SetUp()
{
    BuildFrom(MakePageDefinition(kLimitsRecords));
}

void tSonarChartLimitsPage::Fill()
{
    tSonarClient client;
    mPreset = client.LoadSonarState();
    client.LoadSonarRange(&mPreset, mRange);
    mUnit = SonarSetupDepthUnit();
    int32_t upper = 0, lower = 0;
    // The stored limits are turned into whole numbers in the display unit, because the fields take
    // integers.
    SonarLimitsFields(mRange, mUnit, upper, lower);
    for (int16_t i : {kUpper, kLower}) {
        auto* field = Control<tNumberField>(i);
        if (field == nullptr) continue;
        // Both fields accept 0 to 9999 in any unit. The tighter rules between the two limits are
        // checked in Close.
        field->SetNumberFormat(0, 9999, 0, false);
        field->SetInt(i == kUpper ? upper : lower);
    }
    for (int16_t i : {kUpperUnit, kLowerUnit}) {
        if (tControl* label = ControlAt(i)) label->SetLabel(tString(kSonarDepthUnitText[mUnit]));
    }
    focusIndex = kUpper;
    if (auto* first = Control<tNumberField>(kUpper)) first->focused = 1;
}

// Acts as the accept step. A normal call checks the typed limits and then either saves and closes
// or asks the user about an error. Once mClosing or mError is set, a further call goes straight to
// the base class without checking or saving again.
void tSonarChartLimitsPage::Close()
{
    if (mClosing || mError) {
        tWindow::Close();
        return;
    }
    const auto* upperField = Control<tNumberField>(kUpper);
    const auto* lowerField = Control<tNumberField>(kLower);
    // Without both fields there is nothing to read, so the page closes and leaves the stored range
    // as it was.
    if (upperField == nullptr || lowerField == nullptr) {
        tWindow::Close();
        return;
    }
    const int32_t u = upperField->GetInt();
    const int32_t l = lowerField->GetInt();
    // 0 accepts the pair, 1 means the lower limit is not far enough below the upper one, and any
    // other result means it is too deep.
    const int32_t check = SonarLimitsCheck(u, l, mUnit);
    if (check != 0) {
        const tString unit(kSonarDepthUnitText[mUnit]);
        // Result 1 gives "The lower limit must be at least", the first range of the unit's table,
        // the unit and "below the upper limit." The other gives "The lower limit must not be
        // greater than", kSonarLimitMax, the unit and a full stop.
        tString text = Text(check == 1 ? kMustBe : kMustNotBe);
        text.Append(tString(" "));
        text.Append(Text(check == 1 ? kAtLeast : kGreaterThan));
        text.Append(tString(" "));
        text.Append(tString(check == 1 ? kSonarRanges[mUnit][0] : kSonarLimitMax));
        text.Append(tString(" "));
        text.Append(unit);
        if (check == 1) {
            text.Append(tString(" "));
            text.Append(Text(kBelowUpper));
        } else {
            text.Append(tString("."));
        }
        // Set before the question is put, so that OnChildResult recognises the answer as belonging
        // to this error. The page stays open meanwhile.
        mError = true;
        Ask(Text(kError), text, Text(kChange), Text(kCancel), 1);
        return;
    }
    float upper = 0.0f, lower = 0.0f;
    SonarLimitsToRange(u, l, mUnit, upper, lower);
    mClosing = true;
    // Unchanged limits skip everything below, so opening and leaving the page does not switch
    // automatic ranging off. The comparison is exact: any difference after conversion from the
    // display unit counts as a change.
    if (upper == mRange.upper && lower == mRange.lower) {
        tWindow::Close();
        return;
    }
    mRange.upper = upper;
    mRange.lower = lower;
    float depth = 0.0f;
    const bool valid = CurrentDepth(depth);
    {
        // A window typed in keeps automatic ranging only from the surface and
        // with the bottom in view.
        if (!(upper == 0.0f && valid && SonarRangeFits(lower, depth))) {
            // An upper limit of 10 brings control here whatever the depth, and so does an upper
            // limit of 0 when there is no valid depth or the bottom does not fit above the lower
            // limit.
            tSonarMessageHandler::The().SetAutoRangeSwitch(mRange, 0);
            tSonarClient client;
            tSonarItem5 display;
            client.LoadSonarItem5(&mPreset, display);
            // Fish symbols and fish depths go off together with automatic ranging. If the symbols
            // are already off, the record is neither stored nor committed.
            if (display.fishSymbols != 0) {
                display.fishSymbols = 0;
                display.fishDepths = 0;
                client.StoreSonarItem5(&mPreset, display);
                SonarSetupCommit(kSonarItem5Group, mPreset);
            }
        }
    }
    (void)tSonarClient().StoreSonarRange(&mPreset, mRange);
    // The new range is stored and committed before the display is told to apply it, so the display
    // finds the new values.
    SonarSetupCommit(kSonarRangeGroup, mPreset);
    SonarSetupApplyDisplay();
    tWindow::Close();
}

// Takes the answer to the error question. Results 0 and 2 drop the typed limits and close the
// page. Any other result leaves it open with the typed values, and as mError is cleared the next
// Close checks them again.
void tSonarChartLimitsPage::OnChildResult(int16_t result)
{
    if (!mError) return;
    mError = false;
    if (result == 0 || result == 2) {
        mClosing = true;
        tWindow::Close();
    }
}

// ---- Sonar Alarms -----------------------------------------------------------------------------------

tSonarAlarmsPage::tSonarAlarmsPage(const tPageArgs& args) : tSonarSetupPage(args, tPageSize{353, 393}, 1) {}

void tSonarAlarmsPage::SetUp()
{
    BuildFrom(MakePageDefinition(kAlarmRecords));
}

void tSonarAlarmsPage::Fill()
{
    tSonarAlarmSettings alarms;
    LoadSonarItem9(alarms);
    mUnit = SonarSetupDepthUnit();
    SetChecked(ControlAt(kShallowOn), alarms.shallowOn != 0);
    SetChecked(ControlAt(kDeepOn), alarms.deepOn != 0);
    SetChecked(ControlAt(kZoneOn), alarms.zoneOn != 0);
    SetChecked(ControlAt(kFishOn), alarms.fishOn != 0);
    // Stored depths are multiplied by the factor for display, and TakeFields divides by it on the
    // way back. With a factor of 0.3048, a stored 10 shows as 3 and is saved again as about 9.84.
    const double f = kSonarDepthFactor[mUnit];
    const int32_t limit = SonarAlarmDepthLimit(mUnit);
    for (int16_t i : {kShallowDepth, kDeepDepth}) {
        auto* field = Control<tNumberField>(i);
        if (field == nullptr) continue;
        field->SetNumberFormat(0, limit, 0, false);
        field->SetInt(RoundFloat(static_cast<float>((i == kShallowDepth ? alarms.shallow : alarms.deep) * f)));
    }
    for (int16_t i : {kShallowUnit, kDeepUnit}) {
        if (tControl* label = ControlAt(i)) label->SetLabel(tString(kSonarDepthUnitText[mUnit]));
    }
    focusIndex = kShallowOn;
    if (auto* first = Control<tCheckBox>(kShallowOn)) first->focused = 1;
}

// Keeps a typed alarm depth in range. The field is converted back to stored units first, so the
// 9000 bound is the same whatever the display unit, while the replacement value is the unit's own
// limit.
void tSonarAlarmsPage::OnControlChanged(int16_t index)
{
    if (index != kShallowDepth && index != kDeepDepth) return;
    auto* field = Control<tNumberField>(index);
    if (field == nullptr) return;
    const int32_t limit = SonarAlarmDepthLimit(mUnit);
    if (field->GetInt() / kSonarDepthFactor[mUnit] > 9000.0) field->SetInt(limit);
}

// Copies the four switches and two depths into alarms and leaves the other members alone, as it
// does a depth whose field is missing. The caller therefore has to load the record first.
void tSonarAlarmsPage::TakeFields(tSonarAlarmSettings& alarms) const
{
    const double f = kSonarDepthFactor[mUnit];
    alarms.shallowOn = Checked(ControlAt(kShallowOn)) ? 1 : 0;
    alarms.deepOn = Checked(ControlAt(kDeepOn)) ? 1 : 0;
    alarms.zoneOn = Checked(ControlAt(kZoneOn)) ? 1 : 0;
    alarms.fishOn = Checked(ControlAt(kFishOn)) ? 1 : 0;
    if (const auto* field = Control<tNumberField>(kShallowDepth)) {
        alarms.shallow = static_cast<float>(field->GetInt() / f);
    }
    if (const auto* field = Control<tNumberField>(kDeepDepth)) alarms.deep = static_cast<float>(field->GetInt() / f);
}

void tSonarAlarmsPage::Close()
{
    tWindow::Close();
    tSonarAlarmSettings alarms;
    // Loaded afresh, because the zone page may have stored new limits while this page was open.
    // Writing back a copy kept since Fill would undo them.
    LoadSonarItem9(alarms);
    TakeFields(alarms);
    StoreSonarItem9(alarms);
    // The alarm record is loaded and stored without a preset, so 0 is passed where the range pages
    // pass mPreset.
    SonarSetupCommit(kSonarAlarmGroup, 0);
}

void tSonarAlarmsPage::OnControlClicked(int16_t index)
{
    if (index != kAdjustZone) return;
    // The switches and depths as they stand go with the zone.
    tSonarAlarmSettings alarms;
    LoadSonarItem9(alarms);
    TakeFields(alarms);
    StoreSonarItem9(alarms);
    // The switch is stored and the display refreshed before the zone page opens, so the chart is
    // already in adjusting mode when it appears.
    SetZoneAdjusting(true);
    SonarSetupApplyDisplay();
    int32_t layout = -1, page = -1;
    SonarSetupPageLayout(layout, page);
    tGroupManagerClient groupManager;
    // The chart pop-up is skipped when the layout is 2 and the page is neither 5 nor 6. Layout 2
    // with page 3 opens the zone page alone, while layout 2 with page 5 opens the chart first. The
    // zone page comes second so that it lies over the chart.
    if (layout != 2 || page == 5 || page == 6) groupManager.OpenPopup(tPopupId{kZoneChartPopup.group, kZoneChartPopup.number});
    groupManager.OpenPopup(tPopupId{1, 1012});
}

// Gathers zoom and waypoint key presses into a hidden sequence. Each press beeps as an invalid
// key, whether or not it continues the sequence, and releases are ignored.
void tSonarAlarmsPage::HiddenKey(eHiddenKey key, uint8_t pressed)
{
    if (pressed == 0) return;
    BeepInvalidKey();
    // mSequence carries the progress from one press to the next. Completing the sequence opens the
    // debug page and then closes this one, which also saves the alarm settings.
    if (FollowHiddenSequence(kSonarHiddenSequences[1], mSequence, key)) {
        tGroupManagerClient().OpenPopup(tPopupId{kSonarDebugPage.group, kSonarDebugPage.number});
        Close();
    }
}

void tSonarAlarmsPage::OnZoomInKey(uint8_t pressed)
{
    HiddenKey(eHiddenKey::kZoomIn, pressed);
}

void tSonarAlarmsPage::OnZoomOutKey(uint8_t pressed)
{
    HiddenKey(eHiddenKey::kZoomOut, pressed);
}

void tSonarAlarmsPage::OnWaypointKey(uint8_t pressed)
{
    HiddenKey(eHiddenKey::kWaypoint, pressed);
}

// ---- Adjust Zone Alarm --------------------------------------------------------------------------

tZoneAlarmPage::tZoneAlarmPage(const tPageArgs& args) : tSonarSetupPage(args, tPageSize{425, 73}, 1) {}

void tZoneAlarmPage::SetUp()
{
    BuildFrom(MakePageDefinition(kZoneRecords));
}

void tZoneAlarmPage::Fill()
{
    LoadSonarItem9(mAlarms);
    tSonarClient client;
    const int32_t preset = client.LoadSonarState();
    tSonarRange range;
    client.LoadSonarRange(&preset, range);
    (void)mZone.Start(range, mAlarms);
    // Stored at once, so any limit that Start sets in mAlarms reaches the other users of the
    // record before the first key press.
    StoreSonarItem9(mAlarms);
    if (auto* upper = Control<tRadioButton>(kUpperLimit)) {
        upper->checked = 1;
        upper->focused = 1;
    }
    if (auto* lower = Control<tRadioButton>(kLowerLimit)) lower->checked = 0;
    focusIndex = kUpperLimit;
}

// A missing lower button counts as the upper limit being selected, which matches the state Fill
// sets up.
bool tZoneAlarmPage::LowerSelected() const
{
    const auto* lower = Control<tRadioButton>(kLowerLimit);
    return lower != nullptr && lower->checked != 0;
}

// Handles one UP or DOWN event for the selected limit. A release ends the hold in mZone and stores
// nothing. Each press stores the alarms so that the chart can follow, and the commit is left to
// Close.
void tZoneAlarmPage::Move(bool up, uint8_t pressed)
{
    if (pressed == 0) {
        mZone.Release();
        return;
    }
    // A move that is refused gives the beep, but the store and the redraw still follow.
    if (!mZone.Move(up, LowerSelected(), mAlarms)) (void)BeepInvalidKeyOnce();
    StoreSonarItem9(mAlarms);
    RequestScreenUpdate();
}

void tZoneAlarmPage::OnUpKey(uint8_t pressed)
{
    Move(true, pressed);
}

void tZoneAlarmPage::OnDownKey(uint8_t pressed)
{
    Move(false, pressed);
}

// Moves the focus and then sends ENTER down and up to the newly focused button, so that focus and
// selection change together. Without this the next UP or DOWN would still move the previous limit.
void tZoneAlarmPage::OnLeftKey(uint8_t pressed)
{
    MoveFocus(pressed, kFocusLeft);
    if (pressed != 0) {
        OnEnterKey(1);
        OnEnterKey(0);
    }
}

void tZoneAlarmPage::OnRightKey(uint8_t pressed)
{
    MoveFocus(pressed, kFocusRight);
    // The pair of calls imitates a full key stroke and runs on the press alone. Sending it on the
    // release as well would select twice.
    if (pressed != 0) {
        OnEnterKey(1);
        OnEnterKey(0);
    }
}

void tZoneAlarmPage::Close()
{
    StoreSonarItem9(mAlarms);
    // The adjusting switch has to be off before SonarSetupApplyDisplay below, or the chart would
    // stay in adjusting mode after the page is gone.
    SetZoneAdjusting(false);
    SonarSetupCommit(kSonarAlarmGroup, 0);
    tWindow::Close();
    SonarSetupApplyDisplay();
    // Sent whether or not the alarms page had to open the chart pop-up for this adjustment.
    tGroupManagerClient().ClosePopup(tPopupId{kZoneChartPopup.group, kZoneChartPopup.number});
}
