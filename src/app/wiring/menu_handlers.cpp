// The handler families of the menu items (page openers, sub-menu openers,
// questions, check boxes), the greyed predicates and the simple commands.
// Every handler runs in the GroupManager task on the selected item window.
#include "ui/services/menu_handlers.h"


#include "faces/event_core.h"
#include "faces/event_generator_client.h"
#include "faces/event_settings.h"
#include "position/navigation/navigation_follower.h"
#include "foundation/group_manager_requests.h"
#include "maps/database/database_client.h"
#include "maps/database/map_options.h"
#include "userdata/map_settings.h"
#include "position/gps/gps_client.h"
#include "search/map_search.h"
#include "sonar/sonar_chart_records.h"
#include "sonar/sonar_client.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_manager_client.h"
#include "ui/services/group_manager.h"
#include "ui/services/menu_item_window.h"
#include "ui/services/menu_server.h"
#include "userdata/data_storage_client.h"
#include "userdata/settings_records.h"

namespace {

constexpr int32_t kIconQuestion = 72;
// The default button for every question: the second one, No. AnswerQuestion acts on result 1
// alone, so accepting the default of a destructive question changes nothing.
constexpr int16_t kDefaultNo = 2;
constexpr int16_t kAnswerYes = 1;
constexpr int32_t kTrailClearedEvent = 37;

constexpr tLanguageText kWarningTitle = {{"Warning"}};
constexpr tLanguageText kErrorTitle = {{"Error"}};
constexpr tLanguageText kYes = {{"Yes"}};
constexpr tLanguageText kNo = {{"No"}};

// The question texts are linked to items through their addresses in kQuestions, so they need
// static storage: the table keeps pointers to them, not copies.
constexpr tLanguageText kAskReset = {{"Reset all the options?"}};
constexpr tLanguageText kAskAutoSearch = {{"Perform GPS Auto-Search?"}};
constexpr tLanguageText kAskCancelNavigation = {{"Are you sure you want to cancel navigation?"}};
constexpr tLanguageText kAskDeleteWaypoints = {{"Delete all user waypoints and routes?"}};
constexpr tLanguageText kAskEasyMode = {{"Are you sure you want to turn on easy mode?"}};
constexpr tLanguageText kAskAdvancedMode = {{"Are you sure you want to enter advanced mode?"}};
constexpr tLanguageText kAskClearTrail = {{"Clear all trail points?"}};

void CloseAllMenus()
{
    tMenuServerClient().CloseAllMenus();
}

void ApplyDisplaySettings()
{
    tGroupManagerClient().ApplyDisplaySettings();
}

// Folds the shared value into an index that is 0 or 1: a value of 1 stays 1, and anything else,
// such as 2 or -1, becomes 0. Callers can therefore use the result as a map window number without
// a range check. The core mutex is held until the return value has been worked out, so callers
// must not already hold it unless that mutex may be locked twice by one task.
int32_t ActiveMapWindow()
{
    tMutexGuard guard(CoreMutex());
    return CoreActiveMapWindow() == 1 ? 1 : 0;
}

// Linear search shared by all the family tables; Row needs nothing but an item field. The first
// match wins, so a second row with the same item would never be reached. The result points into
// the table itself and is null when no row carries the item, which every caller checks before
// using it.
template <class Row>
const Row* FindRow(const Row* rows, int32_t count, int32_t item)
{
    for (int32_t i = 0; i < count; ++i) {
        if (rows[i].item == item) return &rows[i];
    }
    return nullptr;
}

// ---- "Yes" actions -------------------------------------------------------------------

void YesAutoSearch(tMenuItemWindow& /*item*/)
{
    CloseAllMenus();
    tGpsClient().ColdStartReceiver();
}

void YesCancelNavigation(tMenuItemWindow& /*item*/)
{
    CloseAllMenus();
    tEventGeneratorClient().EventGeneratorNavCancel();
    ApplyDisplaySettings();
}

// Both delete results are dropped, so the two stop events go out even when a deletion fails.
// Routes go first, followed by the end of route following; the waypoints go next, followed by the
// end of navigation. Unlike YesCancelNavigation, this action leaves the menus open.
void YesDeleteAllWaypoints(tMenuItemWindow& /*item*/)
{
    tDataStorageClient store;
    (void)store.DeleteAllRoutes();
    tEventGeneratorClient().EventGeneratorNavStopRoute();
    (void)store.DeleteAllWaypoints();
    tEventGeneratorClient().EventGeneratorNavStopNavigation();
}

void YesClearTrail(tMenuItemWindow& /*item*/)
{
    // The id is fetched before anything changes because it is needed for the deletion, while the
    // stored value is overwritten two steps later. The event is posted last, so whoever reacts to
    // it already finds no active trail recorded.
    const uint16_t trail = LoadActiveTrail();
    (void)tDataStorageClient().DeleteTrack(static_cast<int16_t>(trail));
    StoreActiveTrail(kNoActiveTrail);
    tEventGeneratorClient().EventGeneratorPostEvent(kTrailClearedEvent);
}

// ---- settings behind check boxes ------------------------------------------------------------

bool ReadPopupHelp()
{
    return LoadGroupManagerOption();
}

// The flag goes through the group manager client first and the record is committed afterwards, so
// the commit follows the new value. The item window is unused; the parameter is there to fit the
// write signature of kCheckRows.
void WritePopupHelp(tMenuItemWindow& /*item*/, bool n)
{
    tGroupManagerClient().SetFlag(n ? 1 : 0);
    CommitSettingsRecord(kGroupManagerOptionGroup, 0);
}

// Sonar settings are kept per preset, so the current preset is looked up first and used as the
// key. The answer comes from item 6 alone, although WriteAutoSensitivity sets the flag in item 71
// as well.
bool ReadAutoSensitivity()
{
    tSonarClient sonar;
    const int32_t preset = sonar.LoadSonarState();
    tSonarProcessing processing;
    sonar.LoadSonarItem6(&preset, processing);
    return processing.autoSensitivity != 0;
}

// The flag lives in two records of the same preset and both must change together, since the check
// box reads just one of them.
void WriteAutoSensitivity(tMenuItemWindow& item, bool n)
{
    tSonarClient sonar;
    const int32_t preset = sonar.LoadSonarState();
    tSonarProcessing processing;
    sonar.LoadSonarItem6(&preset, processing);
    processing.autoSensitivity = n ? 1 : 0;
    sonar.StoreSonarItem6(&preset, processing);
    // Reloading into the same variable replaces the item 6 values with those of item 71. Without
    // this load the second store would copy the whole first record over the second instead of
    // changing one flag in it.
    sonar.LoadSonarItem71(&preset, processing);
    processing.autoSensitivity = n ? 1 : 0;
    sonar.StoreSonarItem71(&preset, processing);
    CommitSettingsRecord(kSonarSensitivityGroup, preset);
    CommitSettingsRecord(kSonarSensitivity2Group, preset);
    item.RequestScreenUpdate();
}

bool ReadAutoDepthRange()
{
    tSonarClient sonar;
    const int32_t preset = sonar.LoadSonarState();
    tSonarRange range;
    sonar.LoadSonarRange(&preset, range);
    return range.autoRange != 0;
}

// Automatic range is tied to two chart features kept in another record. Turning it on also turns
// on the automatic chart if that was 0; turning it off also clears the fish symbols and fish
// depths if symbols were shown. The links run one way: switching off leaves automaticChart as it
// is, and switching on again does not bring the fish symbols back.
void WriteAutoDepthRange(tMenuItemWindow& /*item*/, bool n)
{
    tSonarClient sonar;
    const int32_t preset = sonar.LoadSonarState();
    tSonarRange range;
    sonar.LoadSonarRange(&preset, range);
    range.autoRange = n ? 1 : 0;
    (void)sonar.StoreSonarRange(&preset, range);
    tSonarItem5 features;
    sonar.LoadSonarItem5(&preset, features);
    // The features record is stored and committed only when one of the linked values has to
    // change. With n true and automaticChart already 1, or n false and fishSymbols already 0, both
    // branches are skipped and just the range record is written.
    if (n && features.automaticChart == 0) {
        features.automaticChart = 1;
        sonar.StoreSonarItem5(&preset, features);
        CommitSettingsRecord(kSonarItem5Group, preset);
    } else if (!n && features.fishSymbols != 0) {
        features.fishSymbols = 0;
        features.fishDepths = 0;
        sonar.StoreSonarItem5(&preset, features);
        CommitSettingsRecord(kSonarItem5Group, preset);
    }
    CommitSettingsRecord(kSonarRangeGroup, preset);
    ApplyDisplaySettings();
}

// The check box has the opposite sense of the stored field: it is ticked when sonarOn is 0.
// WriteChartStopped inverts in the same way, so ticking the box stores 0 and clearing it stores 1.
// Both inversions must be kept together.
bool ReadChartStopped()
{
    tSonarClient sonar;
    const int32_t preset = sonar.LoadSonarState();
    tSonarRange range;
    sonar.LoadSonarRange(&preset, range);
    return range.sonarOn == 0;
}

// Loads the whole range record first, because it also holds autoRange, which must survive the
// store.
void WriteChartStopped(tMenuItemWindow& /*item*/, bool n)
{
    tSonarClient sonar;
    const int32_t preset = sonar.LoadSonarState();
    tSonarRange range;
    sonar.LoadSonarRange(&preset, range);
    range.sonarOn = n ? 0 : 1;
    (void)sonar.StoreSonarRange(&preset, range);
    CommitSettingsRecord(kSonarRangeGroup, preset);
    ApplyDisplaySettings();
}

bool ReadWaas()
{
    return tGpsClient().GetWaas();
}

// Two records change together, the on/off setting and the parameter set, and each has its own
// commit. On gives mode 0 with second at 400, off gives mode 2 with second at 1000; the other four
// parameters are the same in both cases. All six fields are assigned, so the set need not be
// loaded first.
void WriteWaas(tMenuItemWindow& /*item*/, bool n)
{
    tGpsClient gps;
    gps.SetWaas(n);
    CommitSettingsRecord(kUseWaasGroup, 0);
    tWaasParams params;
    params.mode = n ? 0 : 2;
    params.second = n ? 400 : 1000;
    params.third = 1000;
    params.fourth = 1000;
    params.fifth = 2000000000;
    params.sixth = 10;
    gps.SetWaasParams(params);
    CommitSettingsRecord(kWaasParamsGroup, 0);
}

bool ReadRequireWaas()
{
    return LoadSettingsItem65();
}

// Requiring WAAS implies using it, so turning this on also switches WAAS on through WriteWaas when
// it was off. The reverse does not hold: turning the requirement off returns early and leaves the
// WAAS setting and its parameters alone.
void WriteRequireWaas(tMenuItemWindow& item, bool n)
{
    StoreSettingsItem65(n);
    CommitSettingsRecord(kRequireWaasGroup, 0);
    if (!n) return;
    tGpsClient gps;
    if (!gps.GetWaas()) WriteWaas(item, true);
    tWaasParams params;
    gps.GetWaasParams(params);
    // WriteWaas has already set mode 0 if it ran just above, so this branch is for a receiver that
    // had WAAS on but with another mode.
    if (params.mode != 0) {
        params.mode = 0;
        params.second = 1000;
        gps.SetWaasParams(params);
    }
}

// GPS settings that are one stored bool, committed at once.
template <bool (tGpsClient::*Get)()>
bool ReadGpsSetting()
{
    return (tGpsClient().*Get)();
}

// The setter and the record group are template arguments rather than parameters, so each
// instantiation is a plain function that fits the write column of kCheckRows. Group must name the
// record that Set changes, or the commit would cover a different one. The compiler cannot check
// that pairing, nor that a row's getter and setter belong together.
template <void (tGpsClient::*Set)(bool), int32_t Group>
void WriteGpsSetting(tMenuItemWindow& /*item*/, bool n)
{
    (tGpsClient().*Set)(n);
    CommitSettingsRecord(Group, 0);
}

void WriteShowWaasAlarm(tMenuItemWindow& /*item*/, bool n)
{
    StoreSettingsItem83(n);
    CommitSettingsRecord(kShowWaasAlarmGroup, 0);
}

bool ReadChangeBothMaps()
{
    uint8_t both = 0;
    LoadPlotterItem28(both);
    return both != 0;
}

void WriteChangeBothMaps(tMenuItemWindow& /*item*/, bool n)
{
    StorePlotterItem28(n ? 1 : 0);
}

// The map windows a map menu change applies to: both map windows when
// "Change Both Maps" is set, else the active one.
template <class Change>
void ForChangedMapWindows(Change change)
{
    // The active window is read once, before the loop, so a focus change halfway cannot make it
    // skip both windows or change both. With the option off and window 1 active, w = 0 is skipped
    // and w = 1 is changed; with the option on, change runs for 0 and then 1. The display is
    // refreshed once, after the last store.
    const int32_t active = ActiveMapWindow();
    uint8_t both = 0;
    LoadPlotterItem28(both);
    for (int32_t w = 0; w < 2; ++w) {
        if (both == 0 && w != active) continue;
        change(w);
    }
    ApplyDisplaySettings();
}

// One flag of the active map window's display settings.
template <bool tMapSettings::*Flag>
bool ReadMapFlag()
{
    tMapSettings settings;
    LoadMapSettings(ActiveMapWindow(), settings);
    return settings.*Flag;
}

// The flag becomes n; the compass overlay also turns the map to track up
// when it turns on.
template <bool tMapSettings::*Flag>
void WriteMapFlag(tMenuItemWindow& /*item*/, bool n)
{
    ForChangedMapWindows([n](int32_t w) {
        tMapSettings settings;
        LoadMapSettings(w, settings);
        settings.*Flag = n;
        // Flag is fixed for each instantiation, so this test can hold only in the compass overlay
        // version. Turning the overlay off leaves orientation at 1; the earlier orientation is not
        // remembered.
        if (Flag == &tMapSettings::compassOverlay && n) settings.orientation = 1;
        StoreMapSettings(w, settings);
    });
}

bool ReadGridLines()
{
    tMapCategories categories;
    LoadMapCategories(ActiveMapWindow(), categories);
    return categories.On(kCategoryGrid);
}

void WriteGridLines(tMenuItemWindow& /*item*/, bool n)
{
    ForChangedMapWindows([n](int32_t w) {
        tMapCategories categories;
        // The record holds a flag for every category, so it is loaded first and one entry is
        // changed; storing a fresh record would lose the others.
        LoadMapCategories(w, categories);
        categories.flag[kCategoryGrid] = n ? 1 : 0;
        StoreMapCategories(w, categories);
    });
}

bool ReadInfoBox()
{
    tMapView view;
    LoadMapView(ActiveMapWindow(), view);
    return view.showCursorInfo;
}

// Applies to both map windows whatever "Change Both Maps" says, which is why it loops itself
// instead of using ForChangedMapWindows. The two windows therefore agree after a write, and
// ReadInfoBox may look at just the active one.
void WriteInfoBox(tMenuItemWindow& /*item*/, bool n)
{
    for (int32_t w = 0; w < 2; ++w) {
        tMapView view;
        LoadMapView(w, view);
        view.showCursorInfo = n;
        SaveMapView(w, view, false);
        // Both views change, so both reach the data file.
        CommitSettingsRecord(kMapViewGroup, w);
    }
    ApplyDisplaySettings();
}

bool ReadUseIndoors()
{
    return tGpsClient().GetUseIndoors();
}

void WriteUseIndoors(tMenuItemWindow& /*item*/, bool n)
{
    tGpsClient().SetUseIndoors(n);
    ApplyDisplaySettings();
}

// Counts modes 4 to 8 inclusive as busy. Mode 3, which SelectFindDistance sets, lies outside the
// range, so measuring a distance does not grey the items that use this test.
bool MapTaskBusy()
{
    tMapView view;
    LoadMapView(ActiveMapWindow(), view);
    return view.mode >= 4 && view.mode <= 8;
}

// Shared by hiding and showing the GPS pages; on is the value hideGps takes. The mode record is
// loaded before the change so its other fields are written back as they were. The layouts are
// rebuilt after the save, and the startup sequence runs last, on the rebuilt layouts.
void SetSonarOnly(bool on)
{
    CloseAllMenus();
    tPageManagerClient pages;
    tFeatureModeRecord modes;
    pages.LoadFeatureModes(modes);
    modes.hideGps = on;
    pages.SaveFeatureModes(modes);
    pages.RebuildLayouts(true);
    tGroupManagerClient().RunStartupSequence();
}

}  // namespace

// ---- family tables -------------------------------------------------------------------------

// clang-format off
const tPageOpenerRow kPageOpeners[] = {
    {2, 5, false},       {3, 6, false},       {8, 12, false},      {9, 9, false},       {10, 19, false},
    {11, 23, false},     {15, 28, true},      {22, 47, true},      {23, 48, true},      {24, 50, true},
    {27, 53, false},     {1000, 1017, true},  {1001, 1008, true},  {1002, 1009, true},  {1004, 1001, false},
    {1005, 1002, false}, {1007, 1003, true},  {1009, 1004, true},  {1010, 1005, true},  {1012, 1007, false},
    {1014, 1006, true},  {1015, 1013, true},  {1016, 1000, false}, {1017, 1010, false}, {1018, 1016, false},
    {1020, 1018, true},  {1023, 1020, false}, {2001, 2000, false}, {2005, 2029, false}, {2007, 2002, false},
    {2011, 2005, false}, {2013, 2001, false}, {2014, 2014, false}, {2015, 2027, false}, {2017, 2024, false},
    {2018, 2025, false}, {2019, 2028, false}, {2020, 2026, false}, {2024, 2017, false}, {2025, 2018, false},
    {2026, 2019, false}, {2035, 2035, false}, {2036, 2015, false}, {2038, 2041, false}, {2039, 2044, false},
    {2041, 2045, false}, {2042, 2048, false}, {2043, 2037, true},  {2044, 2036, true},  {2045, 2052, true},
    {2051, 2057, false}, {2056, 2059, false}, {2057, 2060, false}, {2059, 2064, false}, {2065, 2017, false},
    {2066, 2071, false},
};
// Taken from the array size, so adding a row needs no second edit. Rows are found by item number,
// so their order has no effect. Each row gives the item, the page it opens and whether the menus
// close first: item 15 closes them and opens page 28, while item 2 opens page 5 and leaves them as
// they are.
const int32_t kPageOpenerCount = static_cast<int32_t>(sizeof(kPageOpeners) / sizeof(kPageOpeners[0]));

// Pairs an item with the menu it opens, so item 2000 opens menu 4.
const tSubmenuRow kSubmenus[] = {
    {5, 2}, {21, 13}, {25, 14}, {1019, 6}, {2000, 4}, {2004, 3}, {2016, 5}, {2054, 11},
};
const int32_t kSubmenuCount = static_cast<int32_t>(sizeof(kSubmenus) / sizeof(kSubmenus[0]));

// Each row holds the item, its question and the action for Yes. Items 2046 and 2047 ask different
// questions but share SwitchEasyMode, which flips the current mode; the wording is right only
// while each item is offered in the mode it leaves.
const tQuestionRow kQuestions[] = {
    {4, &kAskReset, ResetAllOptions},
    {2008, &kAskAutoSearch, YesAutoSearch},
    {2021, &kAskCancelNavigation, YesCancelNavigation},
    {2037, &kAskDeleteWaypoints, YesDeleteAllWaypoints},
    {2046, &kAskEasyMode, SwitchEasyMode},
    {2047, &kAskAdvancedMode, SwitchEasyMode},
    {2053, &kAskClearTrail, YesClearTrail},
};
const int32_t kQuestionCount = static_cast<int32_t>(sizeof(kQuestions) / sizeof(kQuestions[0]));

// Each row holds the item, its reader and its writer. SelectToggleSetting writes the opposite of
// what the reader returns, so the two must agree on the sense of the value: a reader with the
// wrong sense would make the box stick instead of toggling.
const tCheckRow kCheckRows[] = {
    {6, ReadPopupHelp, WritePopupHelp},
    {1008, ReadAutoSensitivity, WriteAutoSensitivity},
    {1011, ReadAutoDepthRange, WriteAutoDepthRange},
    {1013, ReadChartStopped, WriteChartStopped},
    {2009, ReadWaas, WriteWaas},
    {2010, ReadGpsSetting<&tGpsClient::GetPositionPinning>,
     WriteGpsSetting<&tGpsClient::SetPositionPinning, kPositionPinningGroup>},
    {2023, ReadChangeBothMaps, WriteChangeBothMaps},
    {2027, ReadMapFlag<&tMapSettings::autoZoom>, WriteMapFlag<&tMapSettings::autoZoom>},
    {2028, ReadMapFlag<&tMapSettings::viewDestination>, WriteMapFlag<&tMapSettings::viewDestination>},
    {2029, ReadMapFlag<&tMapSettings::rangeRings>, WriteMapFlag<&tMapSettings::rangeRings>},
    {2030, ReadGridLines, WriteGridLines},
    {2034, ReadRequireWaas, WriteRequireWaas},
    {2040, ReadInfoBox, WriteInfoBox},
    {2049, ReadGpsSetting<&tGpsClient::GetTrackSmoothing>,
     WriteGpsSetting<&tGpsClient::SetTrackSmoothing, kTrackSmoothingGroup>},
    {2052, ReadUseIndoors, WriteUseIndoors},
    {2058, LoadSettingsItem83, WriteShowWaasAlarm},
    {2063, ReadGpsSetting<&tGpsClient::GetExternalAntenna>,
     WriteGpsSetting<&tGpsClient::SetExternalAntenna, kExternalAntennaGroup>},
    {2072, ReadMapFlag<&tMapSettings::compassOverlay>, WriteMapFlag<&tMapSettings::compassOverlay>},
    {2073, ReadGpsSetting<&tGpsClient::GetAutoGpsSelection>,
     WriteGpsSetting<&tGpsClient::SetAutoGpsSelection, kAutoGpsSelectionGroup>},
};
const int32_t kCheckRowCount = static_cast<int32_t>(sizeof(kCheckRows) / sizeof(kCheckRows[0]));
// clang-format on

// ---- family handlers -------------------------------------------------------------------------

void SelectOpenPage(tMenuItemWindow& item, int32_t /*key*/)
{
    const tPageOpenerRow* row = FindRow(kPageOpeners, kPageOpenerCount, item.ItemId());
    if (row == nullptr) return;
    if (row->closesMenus) CloseAllMenus();
    item.OpenMenuPage(row->page);
}

void SelectOpenSubmenu(tMenuItemWindow& item, int32_t /*key*/)
{
    const tSubmenuRow* row = FindRow(kSubmenus, kSubmenuCount, item.ItemId());
    if (row != nullptr) tMenuServerClient().OpenMenu(row->menu);
}

// Shows the question and changes nothing yet. The choice is handled by AnswerQuestion, which finds
// the row again from the item number, so no pending question has to be remembered between the two
// calls.
void SelectAskQuestion(tMenuItemWindow& item, int32_t /*key*/)
{
    const tQuestionRow* row = FindRow(kQuestions, kQuestionCount, item.ItemId());
    if (row != nullptr) AskQuestion(item, *row->question);
}

void AnswerQuestion(tMenuItemWindow& item, int16_t result)
{
    // Any result other than Yes ends here, whatever its value, so No and other ways of leaving the
    // message have no effect.
    if (result != kAnswerYes) return;
    const tQuestionRow* row = FindRow(kQuestions, kQuestionCount, item.ItemId());
    if (row != nullptr) row->onYes(item);
}

// The new value comes from a fresh read at the moment of selection, not from what the window last
// drew, so a setting changed elsewhere meanwhile is still inverted correctly.
void SelectToggleSetting(tMenuItemWindow& item, int32_t /*key*/)
{
    const tCheckRow* row = FindRow(kCheckRows, kCheckRowCount, item.ItemId());
    if (row != nullptr) row->write(item, !row->read());
}

bool IsSettingChecked(tMenuItemWindow& item)
{
    const tCheckRow* row = FindRow(kCheckRows, kCheckRowCount, item.ItemId());
    return row != nullptr && row->read();
}

// ---- greyed predicates ---------------------------------------------------------------------------

bool GreyedNever(tMenuItemWindow& /*item*/)
{
    return false;
}

bool GreyedNoDataWindow(tMenuItemWindow& /*item*/)
{
    return tGroupManager::The().CountDataWindows() == 0;
}

bool GreyedNotNavigating(tMenuItemWindow& /*item*/)
{
    return !tNavigationFollower::The().IsNavigating();
}

// Greyed when no cursor is shown or the map is in mode 4, 5, 7 or 8. This list is not the range of
// MapTaskBusy: mode 6 counts as busy there but leaves this item available.
bool GreyedGoToCursor(tMenuItemWindow& /*item*/)
{
    bool shown = false;
    {
        // The inner block releases the mutex before ActiveMapWindow is called below, because that
        // function takes the same mutex itself.
        tMutexGuard guard(CoreMutex());
        shown = CoreCursorShown();
    }
    if (!shown) return true;
    tMapView view;
    LoadMapView(ActiveMapWindow(), view);
    return view.mode == 4 || view.mode == 5 || view.mode == 7 || view.mode == 8;
}

bool GreyedMapBusy(tMenuItemWindow& /*item*/)
{
    return MapTaskBusy();
}

// The count starts at 0, so the item stays grey if the call leaves it untouched.
bool GreyedFindStreets(tMenuItemWindow& /*item*/)
{
    int32_t entries = 0;
    CountSearchableEntries(entries);
    return entries == 0 || MapTaskBusy();
}

bool GreyedFindAddress(tMenuItemWindow& /*item*/)
{
    return !DatabaseHasFlaggedLibrary() || MapTaskBusy();
}

// Needs both a selected route and active navigation. Route numbers start at 0, so 0 is a valid
// route and a negative number means none; navigating straight to a point without a route gives
// false.
bool FollowingRoute()
{
    return tNavigationFollower::The().sequencer.GetRoute() >= 0 && tNavigationFollower::The().IsNavigating();
}

bool GreyedCurrentRoute(tMenuItemWindow& /*item*/)
{
    return !FollowingRoute();
}

// ---- simple commands ----------------------------------------------------------------------------

void SelectResizeWindow(tMenuItemWindow& /*item*/, int32_t /*key*/)
{
    CloseAllMenus();
    SetWindowAdjustMode(true);
}

void SelectCustomize(tMenuItemWindow& /*item*/, int32_t /*key*/)
{
    CloseAllMenus();
    tGroupManagerClient().FocusWindow(0, 0);
}

void SelectResetWaterDistance(tMenuItemWindow& /*item*/, int32_t /*key*/)
{
    CloseAllMenus();
    tEventGeneratorClient().EventGeneratorResetWaterDistance();
}

// Only the read of the chart window number needs the mutex; the zoom state is loaded and stored
// after it is released. The load keeps the rest of the state intact while cursorMode changes.
void SelectDepthCursor(tMenuItemWindow& /*item*/, int32_t /*key*/)
{
    int32_t chart = 0;
    {
        tMutexGuard guard(CoreMutex());
        chart = CoreSonarChartWindow();
    }
    tSonarChartZoomState zoom;
    LoadChartZoomState(chart, zoom);
    zoom.cursorMode = 1;
    StoreChartZoomState(chart, zoom);
    ApplyDisplaySettings();
    CloseAllMenus();
}

void SelectGoToCursor(tMenuItemWindow& /*item*/, int32_t /*key*/)
{
    CloseAllMenus();
    tEventGeneratorClient().EventGeneratorNavGoToCursor();
    ApplyDisplaySettings();
}

void SelectFindDistance(tMenuItemWindow& /*item*/, int32_t /*key*/)
{
    CloseAllMenus();
    // The window number is kept in w so that the load and the save address the same map even if
    // the active window changes in between. Clearing markSet drops an earlier mark, so the
    // measurement starts without one.
    const int32_t w = ActiveMapWindow();
    tMapView view;
    LoadMapView(w, view);
    view.mode = 3;
    view.markSet = false;
    SaveMapView(w, view, false);
    ApplyDisplaySettings();
}

void SelectHideGps(tMenuItemWindow& /*item*/, int32_t /*key*/)
{
    SetSonarOnly(true);
}

void SelectShowGps(tMenuItemWindow& /*item*/, int32_t /*key*/)
{
    SetSonarOnly(false);
}

// Flips the mode instead of setting a given one, which lets both mode questions use it. The target
// is worked out once, before the rebuild: starting from false, easy is true, the rebuild resets
// the stored flag to false, and the second save puts true back. Computing it again after the
// rebuild would give the wrong answer when leaving easy mode.
void SwitchEasyMode(tMenuItemWindow& /*item*/)
{
    CloseAllMenus();
    tPageManagerClient pages;
    tFeatureModeRecord modes;
    pages.LoadFeatureModes(modes);
    const bool easy = !modes.firstModeFlag;
    modes.firstModeFlag = easy;
    pages.SaveFeatureModes(modes);
    // Rebuilding the layouts clears the flag; store the switched value again
    // afterwards so the chosen mode holds.
    pages.RebuildLayouts(true);
    // Loads the record again rather than reusing the old copy, so that other fields the rebuild
    // may have altered are not overwritten.
    pages.LoadFeatureModes(modes);
    modes.firstModeFlag = easy;
    pages.SaveFeatureModes(modes);
    tGroupManagerClient().RunStartupSequence();
}

// ---- messages ----------------------------------------------------------------------------------

void AskQuestion(tMenuItemWindow& item, const tLanguageText& question)
{
    const int32_t l = item.language;
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&item), LanguageText(&kWarningTitle, l),
                               LanguageText(&question, l), kIconQuestion, 0, 1, kDefaultNo, LanguageText(&kYes, l),
                               LanguageText(&kNo, l), tString(), tString(), 0);
}

// Only the title is looked up in the item's language; the text is shown as passed, so the caller
// must supply it already translated.
void ShowMenuError(tMenuItemWindow& item, const tString& text)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&item), LanguageText(&kErrorTitle, item.language), text,
                               kIconError, 0, 1, 0, tString(), tString(), tString(), tString(), 0);
}

void ShowMenuNotice(tMenuItemWindow& item, const tString& title, const tString& text, int32_t timeoutMs,
                    bool exitCloses)
{
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&item), title, text, kIconNotice, timeoutMs, exitCloses ? 1 : 0,
                               0, tString(), tString(), tString(), tString(), 0);
}
