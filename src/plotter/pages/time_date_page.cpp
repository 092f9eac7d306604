/*
 * Shows and edits the unit's clock, its display formats and its daylight-saving state. Filling the
 * page loads the formats and, when the clock was never set, first sets it from the fix; the first
 * update with a plausible year picks and stores a daylight-saving region if none is stored. After
 * that the clock event refreshes the time until the user starts an edit or changes a value. Edits
 * gather in the controls and in the shown time, and closing checks the date, writes the clock only
 * if something changed, and then saves the formats. A bad time or date opens an error window,
 * whose answer comes back through the pending state.
 */
#include "plotter/pages/time_date_page.h"

#include "events/event_generator.h"
#include "foundation/group_manager_requests.h"
#include "foundation/math_util.h"
#include "kernel/debug_log.h"
#include "kernel/sync.h"
#include "plotter/pages/date_selectors.h"
#include "plotter/pages/initialize_gps_page.h"
#include "plotter/pages/route_pages_shared.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_time.h"
#include "position/navigation/navigation_follower.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tPageSize kTimePageSize{441, 456};
constexpr tLanguageText kTimeTitle = {{"Time Settings"}};
constexpr tLanguageText kTdLocalTimeText = {{"Local Time"}};
constexpr tLanguageText kTdLocalTimeHelp = {{"Enter the time in your time zone."}};
constexpr tLanguageText kTdMonthText = {{"Month"}};
constexpr tLanguageText kTdDayText = {{"Day"}};
constexpr tLanguageText kTdYearText = {{"Year"}};
constexpr tLanguageText kTdDateHelp = {{"Enter the date in your time zone."}};
constexpr tLanguageText kTdTwelveText = {{"12 Hour"}};
constexpr tLanguageText kTdTwentyFourText = {{"24 Hour"}};
constexpr tLanguageText kTdTimeFormatHelp = {{"Sets how the time is displayed."}};
constexpr tLanguageText kTdMonthFirstText = {{"Month/Day/Year"}};
constexpr tLanguageText kTdDayFirstText = {{"Day/Month/Year"}};
constexpr tLanguageText kTdYearFirstText = {{"Year/Month/Day"}};
constexpr tLanguageText kTdDateFormatHelp = {{"Sets how the date is displayed."}};
constexpr tLanguageText kTdDateFrameText = {{"Date"}};
constexpr tLanguageText kTdTimeFormatFrameText = {{"Time Format"}};
constexpr tLanguageText kTdDateFormatFrameText = {{"Date Format"}};
constexpr tLanguageText kTdConfigureDstText = {{"Configure DST"}};
constexpr tLanguageText kTdDstSetForText = {{"DST is set for"}};
constexpr tLanguageText kTdDstRegionPlaceholder = {{"United States"}};
constexpr tLanguageText kTdBadDate = {{"You entered an invalid date."}};
constexpr tLanguageText kTdBadTime = {{"You entered an invalid time."}};
// The daylight-saving status texts are plain English in every language.
constexpr const char* kTdDstSetFor = "DST is set for";
// This text stands alone: the region line beneath it is emptied when it is shown.
constexpr const char* kTdDstOff = "DST is off";
constexpr const char* kTdManualConfiguration = "manual configuration";

using T = tTimeDatePage;
// clang-format off
constexpr tControlRecord kTimeRecords[] = {
    {kControlTimeField, T::kLocalTime, 0, 1, 0, 0, 0, 12, 0, 32, 32, 161, 57, &kTdLocalTimeText, &kTdLocalTimeHelp},
    {kControlListBox, T::kMonth, 0, 4, 1, 2, 0, 12, 0, 32, 144, 169, 57, &kTdMonthText, &kTdDateHelp},
    {kControlListBox, T::kDay, 0, 6, 1, 3, 0, 12, 0, 224, 144, 65, 57, &kTdDayText, &kTdDateHelp},
    {kControlListBox, T::kYear, 0, 6, 2, 3, 0, 12, 0, 312, 144, 97, 57, &kTdYearText, &kTdDateHelp},
    {kControlRadioButton, T::kTwelveHour, 1, 5, 4, 6, 0, 12, 0, 32, 272, 137, 25, &kTdTwelveText, &kTdTimeFormatHelp},
    {kControlRadioButton, T::kTwentyFourHour, 4, 13, 5, 7, 0, 12, 0, 32, 304, 137, 25, &kTdTwentyFourText, &kTdTimeFormatHelp},
    {kControlRadioButton, T::kMonthFirst, 2, 7, 4, 6, 1, 12, 0, 208, 272, 217, 25, &kTdMonthFirstText, &kTdDateFormatHelp},
    {kControlRadioButton, T::kDayFirst, 6, 8, 5, 7, 1, 12, 0, 208, 304, 217, 25, &kTdDayFirstText, &kTdDateFormatHelp},
    {kControlRadioButton, T::kYearFirst, 7, 13, 5, 8, 1, 12, 0, 208, 336, 217, 25, &kTdYearFirstText, &kTdDateFormatHelp},
    {kControlTitleRecord, T::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTimeTitle, nullptr},
    {kControlGroupFrame, T::kDateFrame, -1, -1, -1, -1, 0, 12, 0, 8, 112, 425, 113, &kTdDateFrameText, nullptr},
    {kControlGroupFrame, T::kTimeFormatFrame, -1, -1, -1, -1, 0, 12, 0, 8, 240, 169, 137, &kTdTimeFormatFrameText, nullptr},
    {kControlGroupFrame, T::kDateFormatFrame, -1, -1, -1, -1, 0, 12, 0, 192, 240, 241, 137, &kTdDateFormatFrameText, nullptr},
    {kControlPushButton, T::kConfigureDst, 5, 13, 13, 13, 0, 12, 0, 12, 396, 169, 41, &kTdConfigureDstText, nullptr},
    {kControlStaticText, T::kDstState, -1, -1, -1, -1, 0, 12, 0, 200, 396, 221, 21, &kTdDstSetForText, nullptr},
    {kControlStaticText, T::kDstRegion, -1, -1, -1, -1, 0, 12, 0, 200, 420, 217, 21, &kTdDstRegionPlaceholder, nullptr},
};
// clang-format on
constexpr tPageDefinition kTimeDefinition = MakePageDefinition(kTimeRecords);
constexpr tDateSelectors kTimeDateSelectors{T::kMonth, T::kDay, T::kYear, false};

// First-use regions: a row covers whole-degree positions within its limits,
// inclusive; the first row that covers the position wins.
struct tAutomaticDstRow {
    // Both ends of each range belong to the row, and longitudes run from -180 to 180, so an area
    // across the 180 degree line needs two rows, as Fiji has.
    int16_t latitudeFrom, latitudeTo, longitudeFrom, longitudeTo;
    int16_t region;
};
// The order matters where boxes overlap, with the smaller area ahead of the larger. Latitude -42,
// longitude 146 lies in both the Tasmania and the Australia row and must get 6, not 5; latitude
// 52, longitude 0 lies in both the United Kingdom and the European Union row and must get 2, not
// 1. The wide United States row comes last for the same reason.
constexpr tAutomaticDstRow kAutomaticDstRows[] = {
    {59, 90, -59, -16, 14},     // Greenland
    {49, 90, -141, -51, 3},     // Canada
    {50, 59, -12, 2, 2},        // United Kingdom
    {40, 71, -9, 29, 1},        // European Union
    {19, 23, -85, -73, 9},      // Cuba
    {14, 26, -118, -86, 4},     // Mexico
    {-20, -15, 176, 180, 12},   // Fiji
    {-20, -15, -180, -179, 12}, // Fiji
    {-52, -33, 163, 180, 20},   // New Zealand
    {-44, -40, 144, 149, 6},    // Australia - Tasmania
    {-45, -11, 110, 159, 5},    // Australia
    {16, 26, -164, -151, kDstRegionNone},
    {24, 72, -180, 64, 0},      // United States
};

// The error window's buttons: 1 "Change", 2 "Cancel"; 0 when it went away
// without an answer.
constexpr int16_t kTdChangeResult = 1;

// The time field's time kind of a time format.
int32_t TdTimeKind(const tDateTimeFormat& format)
{
    // Any stored value other than 1 counts as kind 0, so the result is one of the two kinds this
    // page offers.
    return format.timeFormat == 1 ? 1 : 0;
}

// A missing control, or one that is not a check box, reads as off, so Close then leaves the
// matching format as it was.
bool TdChecked(const tWindow& page, int16_t index)
{
    const auto* box = dynamic_cast<const tCheckBox*>(page.ControlAt(index));
    return box != nullptr && box->checked != 0;
}

// Writes the flag directly and touches no other button, so Fill has to set each button of a group
// itself.
void TdSetChecked(tWindow& page, int16_t index, bool on)
{
    if (auto* box = dynamic_cast<tCheckBox*>(page.ControlAt(index))) box->checked = on ? 1 : 0;
}

// Stays null until SetConfigureDstOpener runs, and OnControlClicked tests for that before calling
// it.
tConfigureDstOpener gTdConfigureDst = nullptr;

}  // namespace

void SetConfigureDstOpener(tConfigureDstOpener open)
{
    gTdConfigureDst = open;
}

tTimeDatePage::tTimeDatePage(const tPageArgs& args)
    : tWindow(args, tScreenPoint{0, 0}, kTimePageSize, 0)
{
    eventList = mEvents;
    eventCount = 1;
}

void tTimeDatePage::SetUp()
{
    mControls.Build(*this, kControlCount, kTimeDefinition);
}

// Scans the rows from the top and stops at the first hit. For latitude 52, longitude 0 the
// Greenland and Canada rows fail on longitude, and the third row matches and gives 2.
int32_t tTimeDatePage::AutomaticDstRegion(int32_t latitude, int32_t longitude)
{
    for (const tAutomaticDstRow& row : kAutomaticDstRows) {
        if (latitude >= row.latitudeFrom && latitude <= row.latitudeTo && longitude >= row.longitudeFrom &&
            longitude <= row.longitudeTo) {
            return row.region;
        }
    }
    return kDstRegionNone;
}

// The field's format and the text must use the same kind, and TakeTypedTime later parses with that
// kind too. The format member therefore has to be loaded before the first call.
void tTimeDatePage::ShowTime()
{
    if (auto* field = FieldAt<tTimeField>(ControlAt(kLocalTime))) {
        field->SelectFormat(TdTimeKind(format));
        field->SetText(shown.FormatTime(TdTimeKind(format), '0', true));
    }
}

// Overwrites the date lists as well as the time, so callers after the first fill must make sure
// that no edit is open and nothing has been changed.
void tTimeDatePage::ShowKeptTime()
{
    (void)tGpsClient().GetDateTime(shown);
    FillDateSelectors(*this, kTimeDateSelectors, shown);
    ShowTime();
}

void tTimeDatePage::Fill()
{
    format = LoadDateTimeFormat();
    tGpsClient gps;
    if (!gps.HasSavedTime()) {
        // The clock was never set: take the fix's UTC time and move it to
        // the local mean time of the boat's longitude, which sets the zone
        // (rounded to a quarter hour). The fix's own time: the follower's
        // once-a-second UTC may not have reached it yet when the first fix
        // opens this page (it still runs from the computer's clock then).
        tDateTime utc;
        double longitude = 0.0;
        {
            // The lock covers only the copying of the follower's values; the clock is set after it
            // is released.
            tMutexGuard lock(tEventGenerator::The().Mutex());
            const tNavigationFollower& follower = tNavigationFollower::The();
            // A negative count means there is no fix time to use, and the follower's running UTC
            // stands in for it.
            if (follower.current.fixUtcSeconds >= 0) utc.FromSeconds(follower.current.fixUtcSeconds);
            else utc = follower.utc;
            longitude = follower.lastPosition.longitude;
        }
        // A year before 2005 is taken as no real time. The base class's Close is called, not this
        // page's own, so neither the clock nor the formats are written.
        if (utc.year < 2005) {
            LogMessage("YearBad=%i", static_cast<int>(utc.year));
            tWindow::Close();
            return;
        }
        tDateTime meanTime;
        meanTime.FromSeconds(utc.ToSeconds() + LocalMeanTimeOffset(longitude));
        gps.SetDateTime(meanTime);
    }
    // The page shows the time the unit keeps from now on, as every refresh
    // after this one does.
    ShowKeptTime();
    // A stored date format outside 0 to 2 leaves all three buttons off; Close then finds none
    // checked and writes the stored value back unchanged.
    TdSetChecked(*this, kMonthFirst, format.dateFormat == 0);
    TdSetChecked(*this, kDayFirst, format.dateFormat == 1);
    TdSetChecked(*this, kYearFirst, format.dateFormat == 2);
    TdSetChecked(*this, kTwentyFourHour, format.timeFormat == 0);
    TdSetChecked(*this, kTwelveHour, format.timeFormat == 1);
}

void tTimeDatePage::OnBroadcast(int32_t event)
{
    // Once the user has begun an edit or changed a value, a refresh would overwrite the shown time
    // that Close is going to store, so the event is ignored from then on.
    if (event != 12 || editMode != 0 || changed) return;
    // The clock's own time, not the follower's copy: a time mail made just
    // before this page set the clock from the first fix still carries the
    // old time, and its event may come after the page's first paint.
    (void)tGpsClient().GetDateTime(shown);
    ShowTime();
    RequestRepaint();
}

void tTimeDatePage::Update()
{
    tWindow::Update();
    // Without a plausible year the region is not chosen and the daylight-saving texts are not
    // refreshed; a later update tries again.
    if (shown.year <= 2002) return;
    tTimeSettings settings;
    if (!LoadTimeSettings(settings)) {
        // First use: the region of the boat's position, whole degrees.
        tLatLon position;
        {
            tMutexGuard lock(tEventGenerator::The().Mutex());
            position = tNavigationFollower::The().lastPosition;
        }
        constexpr double kDegreesPerRadian = 57.29577951308232;
        // The position is kept in radians. Latitude 0.7 and longitude -1.3 give 40.1 and -74.5,
        // rounded to 40 and -74; only the last row covers that, so the region is 0.
        settings.dstRegion = AutomaticDstRegion(RoundDouble(position.latitude * kDegreesPerRadian),
                                                RoundDouble(position.longitude * kDegreesPerRadian));
        // Only a value that is an index into the region table has a rule to copy. Any other result
        // leaves the custom rule at its default.
        if (settings.dstRegion >= 0 && settings.dstRegion < kDaylightSavingRegionCount) {
            settings.customRule = kDaylightSavingRegions[settings.dstRegion].rule;
        }
        (void)SaveTimeSettings(settings);
        // The settings are saved before this call so that the kept time is worked out again with
        // the new region in place.
        tGpsClient().RecomputeTime();
        (void)tDataStorageClient().CommitRecord(kTimeSettingsGroup, 0);
        tGroupManagerClient().ApplyDisplaySettings();
        // The region's daylight saving is now part of the time kept.
        if (editMode == 0 && !changed) ShowKeptTime();
    }
    ShowDstState(settings);
}

void tTimeDatePage::ShowDstState(const tTimeSettings& settings)
{
    tControl* state = ControlAt(kDstState);
    tControl* region = ControlAt(kDstRegion);
    if (state == nullptr || region == nullptr) return;
    const int32_t r = settings.dstRegion;
    if ((r >= 0 && r < kDaylightSavingRegionCount) || r == kDstRegionCustom) {
        state->SetLabel(tString(kTdDstSetFor));
        // The custom value is tested first because it need not be an index into the region table.
        region->SetLabel(tString(r == kDstRegionCustom ? kTdManualConfiguration : kDaylightSavingRegions[r].name));
    } else {
        state->SetLabel(tString(kTdDstOff));
        // The empty label is needed to clear the record's placeholder name, or a region would
        // still be shown with daylight saving off.
        region->SetLabel(tString());
    }
    RequestRepaint();
}

void tTimeDatePage::OnControlChanged(int16_t index)
{
    // Everything outside the five format buttons counts as a change to the clock. The format
    // buttons do not, so choosing a format alone never makes Close set the time.
    if (index < kTwelveHour || index > kYearFirst) {
        changed = true;
        return;
    }
    // Only the button now checked takes effect, so a report from the one being switched off does
    // nothing. The date format buttons are not handled here, as Close reads them.
    if ((index == kTwelveHour || index == kTwentyFourHour) && TdChecked(*this, index)) {
        format.timeFormat = index == kTwelveHour ? 1 : 0;
        ShowTime();
    }
}

void tTimeDatePage::OnControlClicked(int16_t index)
{
    if (index != kConfigureDst) return;
    if (gTdConfigureDst == nullptr) {
        BeepInvalidKey();
        return;
    }
    gTdConfigureDst(tSharedRef<tWindow>(this));
}

// Parses into a copy, so a bad text leaves the shown time untouched, and takes over only hour,
// minute and second, which keeps the date. The changed flag then stops clock events from replacing
// the typed time.
bool tTimeDatePage::TakeTypedTime()
{
    const auto* field = FieldAt<tTimeField>(ControlAt(kLocalTime));
    tDateTime typed = shown;
    if (field != nullptr && typed.ParseTime(field->GetText(), TdTimeKind(format) == 1)) {
        changed = true;
        shown.hour = typed.hour;
        shown.minute = typed.minute;
        shown.second = typed.second;
        return true;
    }
    // Set before the error window opens, since OnChildResult needs it to tell which question was
    // answered.
    pending = ePending::kBadTime;
    ShowEntryError(*this, LanguageText(&kTdBadTime, language));
    return false;
}

// Returns true only for a bad time typed in Local Time. It also has an effect: a good time is
// stored by TakeTypedTime before the key goes on to the window's default handling.
bool tTimeDatePage::TypedTimeBlocks(uint8_t pressed)
{
    // The check runs on the release, which is what ends the edit.
    if (pressed != 0 || focusIndex != kLocalTime || editMode == 0) return false;
    tControl* field = ControlAt(kLocalTime);
    // The order of the tests matters: the value part is asked for only once the control is known
    // to exist and to be editable.
    if (field == nullptr || !field->IsEditable() || field->AsValue()->inEdit == 0) return false;
    return !TakeTypedTime();
}

void tTimeDatePage::OnEnterKey(uint8_t pressed)
{
    if (!TypedTimeBlocks(pressed)) tWindow::OnEnterKey(pressed);
}

void tTimeDatePage::OnExitKey(uint8_t pressed)
{
    if (!TypedTimeBlocks(pressed)) tWindow::OnExitKey(pressed);
}

// "Change" leaves the page as it is for a correction. Any other result, including 0, gives up: a
// bad date closes the page unsaved, while a bad time only ends the edit and keeps the page open.
void tTimeDatePage::OnChildResult(int16_t result)
{
    const ePending was = pending;
    pending = ePending::kNone;
    if (result == kTdChangeResult) return;
    if (was == ePending::kBadDate) {
        // The page's own Close would find the same bad date and open the error window again, so
        // the base class's is called.
        tWindow::Close();
    } else if (was == ePending::kBadTime) {
        if (auto* field = FieldAt<tTimeField>(ControlAt(kLocalTime))) field->LeaveEditMode();
        editMode = 0;
        RequestRepaint();
    }
}

void tTimeDatePage::Close()
{
    // A repeated call must not set the clock or save the formats a second time.
    if (closeRequested != 0) return;
    if (changed) {
        // The time of day comes from the shown time and the date from the three lists, as list
        // changes are not copied into the shown time when they happen.
        tDateTime local = shown;
        ReadDateSelectors(*this, kTimeDateSelectors, local);
        // The day list can hold a day the chosen month lacks: 31 with April is over 30 and is
        // refused. The return comes before any saving, so the page stays open with nothing
        // written.
        if (local.day > DaysInMonth(local.month, local.year)) {
            pending = ePending::kBadDate;
            ShowEntryError(*this, LanguageText(&kTdBadDate, language));
            return;
        }
        tGpsClient().SetDateTime(local);
    }
    // The formats are saved whether or not the clock was changed.
    if (TdChecked(*this, kMonthFirst)) format.dateFormat = 0;
    if (TdChecked(*this, kDayFirst)) format.dateFormat = 1;
    if (TdChecked(*this, kYearFirst)) format.dateFormat = 2;
    (void)SaveDateTimeFormat(format);
    (void)tDataStorageClient().CommitRecord(kDateTimeFormatGroup, 0);
    tGroupManagerClient().ApplyDisplaySettings();
    tWindow::Close();
}
