// What the menu commands need of subsystems that are not part of this build
// yet (GPS, sonar, plotter and map pages, the map database, search, the
// event generator's navigation and cursor state, the Tests service), in one
// place: the menu code calls only these, so each subsystem replaces its
// entries here when it arrives, without touching the handlers.
//
// Settings live in their own record groups of the user-data store already,
// in the forms below, so a check box flips a stored record that survives a
// restart. State a missing service would own (navigating, map cursor, GPS
// simulator, bus devices and the like) is kept in tMenuWorld, which tests
// set directly.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "position/mercator_point.h"

class tWindow;

namespace menus {

// ---- record groups --------------------------------------------------------------
inline constexpr int32_t kSonarItem5Group = 5;
inline constexpr int32_t kSonarSensitivityGroup = 6;
inline constexpr int32_t kSonarRangeGroup = 7;
inline constexpr int32_t kSonarChartGroup = 14;
inline constexpr int32_t kPositionPinningGroup = 21;
inline constexpr int32_t kNavigationStateGroup = 27;
inline constexpr int32_t kChangeBothMapsGroup = 28;
inline constexpr int32_t kMapViewGroup = 29;
inline constexpr int32_t kMapSettingsGroup = 30;
inline constexpr int32_t kMapCategoriesGroup = 31;
inline constexpr int32_t kActiveTrailGroup = 33;
inline constexpr int32_t kPopupHelpGroup = 44;
inline constexpr int32_t kRequireWaasGroup = 65;
inline constexpr int32_t kUseWaasGroup = 68;
inline constexpr int32_t kSonarSensitivity2Group = 71;
inline constexpr int32_t kExternalAntennaGroup = 79;
inline constexpr int32_t kTrackSmoothingGroup = 80;
inline constexpr int32_t kWaasParamsGroup = 81;
inline constexpr int32_t kShowWaasAlarmGroup = 83;
inline constexpr int32_t kSonarStateGroup = 108;
inline constexpr int32_t kAutoGpsSelectionGroup = 117;

// ---- state of services not built yet ---------------------------------------------
inline constexpr int32_t kTrailRouteMaxPoints = 64;
// Points of a trail route, and the event that says the result is ready.
inline constexpr int32_t kTrailRoutePoints = 29;
inline constexpr int32_t kTrailRouteReadyEvent = 25;

struct tMenuWorld {
    bool navigating = false;       // the navigation follower follows something
    bool cursorShown = false;      // the map cursor is shown
    int32_t activeMapWindow = 0;   // 0 or 1
    int32_t sonarChartWindow = 0;  // the current sonar chart window
    bool simulatorOn = false;      // the GPS simulator runs
    bool useIndoors = false;       // the GPS state's indoor flag (not stored)
    int32_t n2kProduct8591 = 0;    // devices of product code 8591 on the bus
    int32_t searchableEntries = 0; // street-searchable map entries
    bool flaggedLibrary = false;   // a loaded map library is flagged
    int32_t modelFeature2 = -1;    // -1: the chosen model's value
    int32_t modelFeature4 = -1;
    tMercatorPoint cursor;         // the map cursor position
    // The search front end's trail route result.
    bool trailRouteReady = false;
    int32_t trailRouteCount = 0;
    tMercatorPoint trailRoute[kTrailRouteMaxPoints];
    // What was asked of services that only record the request.
    int32_t coldStarts = 0;
    int32_t waterDistanceResets = 0;
    int32_t settingsReloads = 0;
    int32_t databaseReloads = 0;
    int32_t trailSearches = 0;
    int32_t lastTrailSearched = -1;
    int32_t goToCursorCount = 0;
};

// The one world (plain fields; the GroupManager task is its only user
// outside tests).
[[nodiscard]] tMenuWorld& MenuWorld();

[[nodiscard]] int32_t ModelFeature2();
[[nodiscard]] int32_t ModelFeature4();

// ---- stored settings ------------------------------------------------------------------
// A one-byte bool record (entry 0); a missing or short record is stored with
// the default first.
[[nodiscard]] bool LoadBoolSetting(int32_t group, bool fallback);
void StoreBoolSetting(int32_t group, bool value);
// Commits (group, entry) to the data file; its status is not looked at.
void CommitSetting(int32_t group, int32_t entry);

// A record of n bytes; a missing or short record is stored as fallback first.
void LoadBytes(int32_t group, int32_t entry, uint8_t* bytes, int32_t n, const uint8_t* fallback);
void StoreBytes(int32_t group, int32_t entry, const uint8_t* bytes, int32_t n);

// GPS (the GPS setters store their record and apply it at once).
bool GetWaas();
void SetWaas(bool on);
struct tWaasParams {
    int32_t mode = 0;  // stored as i16
    uint16_t second = 1000;
    int32_t third = 400;
    int32_t fourth = 30000;
    int32_t fifth = 120000;
    int32_t sixth = 10;
};
void GetWaasParams(tWaasParams& params);
void SetWaasParams(const tWaasParams& params);
void ColdStartReceiver();

// Sonar records of the current channel (record 108).
[[nodiscard]] int32_t CurrentSonarChannel();
inline constexpr int32_t kSensitivityBytes = 5;  // u8 automatic, u16, u16
inline constexpr int32_t kRangeBytes = 16;       // u8 scrolling, u16, float, float, u8 automatic, s32
inline constexpr int32_t kRangeAutoByte = 11;
inline constexpr int32_t kItem5Bytes = 5;
inline constexpr int32_t kChartBytes = 8;
void LoadSonarRecord(int32_t group, int32_t channel, uint8_t* bytes, int32_t n);

// Map records per map window.
inline constexpr int32_t kMapSettingsBytes = 16;  // i32 first field, then bytes 4..15
inline constexpr int32_t kMapCategoryBytes = 9;
void LoadMapSettings(int32_t window, uint8_t bytes[kMapSettingsBytes]);
void StoreMapSettings(int32_t window, const uint8_t bytes[kMapSettingsBytes]);
void LoadMapCategories(int32_t window, uint8_t flags[kMapCategoryBytes]);
// Stores and commits.
void StoreMapCategories(int32_t window, const uint8_t flags[kMapCategoryBytes]);
[[nodiscard]] bool LoadChangeBothMaps();
// Stores and commits.
void StoreChangeBothMaps(bool on);

struct tMapView {
    double range = 0.0;
    uint8_t rangeFlag = 0;
    tMercatorPoint positions[3];
    int32_t mode = 0;  // 1 position entry, 3 find distance, 4..8 other cursor tasks
    uint8_t modeFlag = 0;
    int32_t returnLayout = 0;
    int32_t returnPage = 0;
    double savedRange = 0.0;
    uint8_t savedFlag = 0;
    tMercatorPoint savedPositions[2];
    uint8_t infoBox = 1;
};
void LoadMapView(int32_t window, tMapView& view);
void SaveMapView(int32_t window, const tMapView& view);

// ---- navigation ------------------------------------------------------------------------
struct tNavigationState {
    uint8_t anchor = 0;
    uint8_t goToWaypoint = 0;
    uint8_t route = 0;
    int16_t routeIndex = 0;
    int16_t legIndex = 0;
    int32_t goToType = 0;
    int16_t goToWaypointIndex = 0;
    double latitude = 0.0;  // radians
    double longitude = 0.0;
    tString name;
};
void LoadNavigationState(tNavigationState& state);
void StoreNavigationState(const tNavigationState& state);
void CancelNavigation();
void GoToCursor();
// The follower learns that routes or waypoints went away; a navigation that
// used them ends.
void NavigationAllRoutesDeleted();
void NavigationAllWaypointsDeleted();
void NavigationRouteDeleted(int16_t route);
void NavigationWaypointDeleted(int16_t waypoint);
void StartRouteNavigation(int16_t route);
// Gives every waypoint of route of kind 1 whose name is empty or of the form
// "(n)" the name "(" position ")", counting from 1, and stores it.
void NumberRouteWaypoints(int16_t route);

[[nodiscard]] uint16_t LoadActiveTrail();
void StoreActiveTrail(uint16_t slot);
// Asks for the trail route of track slot (the answer arrives as event 25;
// until the trail simplification is built, the trail's points thinned to 29
// are the answer and the event is posted at once).
void StartTrailSearch(uint16_t slot);

void ResetWaterDistance();
void ReloadEventSettings();
void PostEvent(int32_t event);
void DatabaseReload();
// Looks a map feature up by position and name; false: not found.
bool FindFeature(const tMercatorPoint& position, const tString& name);

// The Tests service's version information (empty texts and -1 while it
// does not answer).
void GetVersionInfo(tString& product, int16_t version[3]);

// Opens the stand-in of a page that is built directly with window as its
// owner (information pages of the map, search and tides subsystems).
void OpenStandInPage(tWindow& window, const char* pageName);

}  // namespace menus
