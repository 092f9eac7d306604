/*
 * Maps a page id, made of a group and a number, to the row that describes the page and can build
 * it. A caller looks the id up with FindPageClass and uses the maker in the row it gets back, so
 * it needs to know neither the page class nor its header. Most makers are instances of one
 * template, and the rest are functions supplied by the pages themselves. The tables are constant
 * and nothing is created until a maker is called, so lookups share no changing state and need no
 * set-up call.
 */
#include "ui/framework/page_table.h"

#include <limits>

#include "dataitems/custom_gauges_page.h"
#include "dataitems/gauges_page.h"
#include "dataitems/pages/data_viewer_page.h"
#include "dataitems/pages/overlay_data_page.h"
#include "dataitems/temperature_graph_page.h"
#include "nmea2000/pages/bus_config_page.h"
#include "nmea2000/pages/device_config_page.h"
#include "nmea2000/pages/device_status_page.h"
#include "nmea2000/pages/fluid_calibration_page.h"
#include "nmea2000/pages/fuel_management_page.h"
#include "nmea2000/pages/n2k_alarms_page.h"
#include "nmea2000/pages/software_update_page.h"
#include "plotter/pages/current_station_page.h"
#include "plotter/pages/gps_setup_pages.h"
#include "plotter/pages/gps_simulator_page.h"
#include "plotter/pages/initialize_gps_page.h"
#include "plotter/pages/map_options_page.h"
#include "plotter/pages/map_orientation_page.h"
#include "plotter/pages/map_page.h"
#include "plotter/pages/position_page.h"
#include "plotter/pages/route_list_page.h"
#include "plotter/pages/satellite_list_page.h"
#include "plotter/pages/satellites_page.h"
#include "plotter/pages/steering_page.h"
#include "plotter/pages/sun_moon_page.h"
#include "plotter/pages/time_date_page.h"
#include "plotter/pages/tide_station_page.h"
#include "plotter/pages/timer_pages.h"
#include "plotter/pages/trail_list_page.h"
#include "plotter/pages/trip_calculator_page.h"
#include "plotter/pages/up_timer_page.h"
#include "search/pages/categories_page.h"
#include "search/pages/delete_icons_page.h"
#include "search/pages/find_by_page.h"
#include "search/pages/highway_exit_pages.h"
#include "search/pages/street_find_pages.h"
#include "sonar/pages/sonar_chart_page.h"
#include "sonar/pages/sonar_flasher_page.h"
#include "sonar/pages/sonar_setup_features_page.h"
#include "sonar/pages/sonar_setup_level_pages.h"
#include "sonar/pages/sonar_setup_logging_page.h"
#include "sonar/pages/sonar_setup_option_pages.h"
#include "sonar/pages/sonar_setup_range_pages.h"
#include "system/factory_test.h"
#include "system/pages/browse_files_page.h"
#include "system/pages/drive_info_page.h"
#include "system/pages/lcd_test_page.h"
#include "system/pages/sonar_debug_page.h"
#include "system/pages/sonar_test_page.h"
#include "system/pages/system_info_page.h"
#include "system/pages/transfer_data_page.h"
#include "system/setup/display_setup_pages.h"
#include "system/setup/position_setup_pages.h"
#include "ui/controls/control.h"
#include "ui/framework/blank_page.h"
#include "ui/services/alarm_popup.h"
#include "ui/services/menu_item_window.h"
#include "ui/services/menu_window.h"
#include "ui/services/mode_server_window.h"

namespace {

// Gives every page class a maker with the same signature, so that makers of unrelated classes fit
// in one column of the table. It suits a class that can be built from tPageArgs alone; a page that
// needs other steps brings its own function, as MakeMapPage does for the map. One class may serve
// several rows: Make<tSonarLevelPage> builds the Sensitivity, Shadeband, Chart Speed and Ping
// Speed pages, so a change to that class reaches all four ids.
template <class T>
tSharedRef<tWindow> Make(const tPageArgs& args)
{
    // New creates the page as its own type T, and the outer conversion then turns the reference
    // into one to the base window type. The caller receives that shared reference and nothing here
    // keeps another, so the page lives on only through the references held by others.
    return tSharedRef<tWindow>(tSharedRef<T>::New(args));
}

// Together with kAny1 this spans the whole int32_t range, so a row using the pair accepts every
// number in its group, negative ones included. The alarm popup in group 2 and the menu page in
// group 4 are declared this way: for them the number does not choose the class. A later row for
// either group would never be found, because the search stops at the first match; a special case
// has to stand above the catch-all row.
constexpr int32_t kAny0 = std::numeric_limits<int32_t>::min();
// Row bounds are inclusive at both ends, so the largest value itself still matches and no number
// falls outside the pair.
constexpr int32_t kAny1 = std::numeric_limits<int32_t>::max();

}  // namespace

// clang-format off
const tPageClassRow kPageClassTable[] = {
    // group, numbers, class, subsystem, page name, takes subject, maker
    {0, 0, 0,       "tBlankPage",            2,  "",                              false, Make<tBlankPage>},
    {0, 1, 1,       "tFactoryTestPage",      18, "Factory Test",                  false, Make<tFactoryTestStartPage>},
    {0, 2, 2,       "tSoftwareUpdatePage",   12, "Software Update",               false, MakeSoftwareUpdatePage},
    {0, 500, 500,   "tCustomGaugesPage",     8,  "Custom Gauges",                 false, Make<tCustomGaugesPage>},
    {0, 1000, 1004, "tSonarChartPage",       11, "Sonar Chart",                   false, Make<tSonarChartPage>},
    {0, 1005, 1006, "tSonarFlasherPage",     11, "Sonar",                         false, Make<tSonarFlasherPage>},
    {0, 1007, 1007, "tTemperatureGraphPage", 8,  "Temperature Graph",             false, Make<tTemperatureGraphPage>},
    {0, 2000, 2003, "tGaugesPage",           8,  "Gauges",                        true,  Make<tGaugesPage>},
    {0, 3000, 3001, "tPositionPage",         10, "Position",                      false, Make<tPositionPage>},
    {0, 3002, 3003, "tMapPage",              10, "Map",                           false, MakeMapPage},
    {0, 3004, 3004, "tSatellitesPage",       10, "Satellites",                    false, Make<tSatellitesPage>},
    {0, 3005, 3005, "tSteeringPage",         10, "Steering",                      false, Make<tSteeringPage>},
    {1, 0, 0,       "tMenuWindow",           4,  "Menu",                          false, MakeMenuWindow},
    {1, 1, 1,       "tModeWindow",           4,  "Mode",                          false, MakeModeWindow},
    {1, 5, 5,       "tScreenPage",           18, "Screen",                        false, Make<tScreenPage>},
    {1, 6, 6,       "tSoundsPage",           18, "Sounds",                        false, Make<tSoundsPage>},
    {1, 7, 7,       "tSystemInfoPage",       18, "Internal System Information",   false, Make<tSystemInfoPage>},
    {1, 9, 9,       "tBrowseFilesPage",      18, "Browse Files",                  false, Make<tBrowseFilesPage>},
    {1, 12, 12,     "tLanguagePage",         18, "Language",                      false, Make<tLanguagePage>},
    {1, 15, 15,     "tLcdTestPage",          18, "Display Contrast Test",         false, Make<tLcdTestPage>},
    {1, 19, 19,     "tStorageUsedPage",      18, "Storage Used",                  false, Make<tStorageUsedPage>},
    {1, 22, 22,     "tUnrecognizedCardPopup", 18, "Unrecognized MMC card format", false, Make<tUnrecognizedCardPopup>},
    {1, 23, 23,     "tOverlayDataPage",      8,  "Overlay Data Shown",            false, MakeOverlayDataPage},
    {1, 28, 28,     "tTransparencyPage",     18, "Transparency",                  false, Make<tTransparencyPage>},
    {1, 30, 30,     "tDataViewerPage",       8,  "Data Viewer",                   false, MakeDataViewerPage},
    {1, 43, 43,     "tDeviceConfigPage",     12, "Device Configuration",          true,  MakeDeviceConfigPage},
    {1, 44, 46,     "tBusStatusPage",        12, "Device Status",                 true,  MakeBusStatusPage},
    {1, 47, 47,     "tBusConfigPage",        12, "NMEA 2000 Bus Configuration",   false, MakeBusConfigPage},
    {1, 48, 48,     "tFuelManagementPage",   12, "Fuel Management",               false, MakeFuelManagementPage},
    {1, 49, 49,     "tFluidCalibrationPage", 12, "Device Calibration",            true,  MakeFluidCalibrationPage},
    {1, 50, 50,     "tN2kAlarmsPage",        12, "NMEA 2000 Alarms",              false, MakeN2kAlarmsPage},
    {1, 1000, 1000, "tUnitsPage",            18, "Units of Measure",              false, Make<tUnitsPage>},
    {1, 1001, 1001, "tSonarFeaturesPage",    11, "Sonar Features",                false, Make<tSonarFeaturesPage>},
    {1, 1002, 1002, "tChartDataShownPage",   11, "Chart Data Shown",              false, Make<tChartDataShownPage>},
    {1, 1003, 1003, "tSensitivityPage",      11, "Sensitivity",                   false, Make<tSonarLevelPage>},
    {1, 1004, 1004, "tShadebandPage",        11, "Shadeband",                     false, Make<tSonarLevelPage>},
    {1, 1005, 1005, "tDepthRangePage",       11, "Depth Range",                   false, Make<tDepthRangePage>},
    {1, 1006, 1006, "tChartSpeedPage",       11, "Chart Speed",                   false, Make<tSonarLevelPage>},
    {1, 1007, 1007, "tSonarChartLimitsPage", 11, "Sonar Chart Limits",            false, Make<tSonarChartLimitsPage>},
    {1, 1008, 1008, "tKeelOffsetPage",       11, "Keel Offset",                   false, Make<tSonarCalibrationPage>},
    {1, 1009, 1009, "tSpeedCalibrationPage", 11, "Calibrate Speed",               false, Make<tSonarCalibrationPage>},
    {1, 1010, 1010, "tSonarAlarmsPage",      11, "Sonar Alarms",                  false, Make<tSonarAlarmsPage>},
    {1, 1012, 1012, "tZoneAlarmPage",        11, "Adjust Zone Alarm",             false, Make<tZoneAlarmPage>},
    {1, 1013, 1013, "tSonarLoggingPage",     11, "Sonar Chart Logging",           false, Make<tSonarLoggingPage>},
    {1, 1014, 1014, "tSonarDebugPage",       18, "Sonar Debug",                   false, Make<tSonarDebugPage>},
    {1, 1015, 1015, "tSonarTestPage",        18, "Sonar Test",                    false, Make<tSonarTestPage>},
    {1, 1016, 1016, "tTransducerTypePage",   11, "Transducer Type",               false, Make<tTransducerTypePage>},
    {1, 1017, 1017, "tSonarSimulatorPage",   11, "Sonar Simulator",               false, Make<tSonarSimulatorPage>},
    {1, 1018, 1018, "tPingSpeedPage",        11, "Ping Speed",                    false, Make<tSonarLevelPage>},
    {1, 2000, 2000, "tGpsAlarmsPage",        10, "GPS Alarms",                    false, Make<tGpsAlarmsPage>},
    {1, 2001, 2001, "tCommPortsPage",        18, "Communication Ports",           false, Make<tCommPortsPage>},
    {1, 2002, 2002, "tCoordinateSystemPage", 18, "Coordinate System",             false, Make<tCoordinateSystemPage>},
    {1, 2005, 2005, "tMapDatumPage",         18, "Map Datum",                     false, Make<tMapDatumPage>},
    {1, 2010, 2010, "tRouteListPage",        10, "Routes",                        false, MakeRouteListPage},
    {1, 2013, 2013, "tTimeSettingsPage",     10, "Time Settings",                 false, Make<tTimeSettingsPage>},
    {1, 2014, 2014, "tGpsSimulatorPage",     10, "GPS Simulator",                 false, Make<tGpsSimulatorPage>},
    {1, 2015, 2015, "tGpsUnitsPage",         10, "Units of Measure",              false, Make<tGpsUnitsPage>},
    {1, 2017, 2017, "tMapOrientationPage",   10, "Map Orientation",               false, Make<tMapOrientationPage>},
    {1, 2018, 2018, "tDeleteIconsPage",      14, "Delete Icons",                  false, Make<tDeleteIconsPage>},
    {1, 2019, 2019, "tTrailListPage",        10, "Trails",                        false, MakeTrailListPage},
    {1, 2024, 2024, "tUpTimerPage",          10, "Up Timer",                      false, Make<tUpTimerPage>},
    {1, 2025, 2025, "tDownTimerPage",        18, "Down Timer",                    false, Make<tDownTimerPage>},
    {1, 2026, 2026, "tAlarmClockPage",       18, "Alarm Clock",                   false, Make<tAlarmClockPage>},
    {1, 2027, 2027, "tTripCalculatorPage",   10, "Trip Calculator",               false, Make<tTripCalculatorPage>},
    {1, 2029, 2029, "tSunMoonPage",          15, "Sun/Moon Calculations",         false, Make<tSunMoonPage>},
    {1, 2031, 2031, "tSatelliteListPage",    10, "Satellite List",                false, Make<tSatelliteListPage>},
    {1, 2032, 2032, "tInitializeGpsPage",    10, "Initialize GPS",                false, Make<tInitializeGpsPage>},
    {1, 2035, 2035, "tCategoriesPage",       14, "Map Categories Drawn",          false, MakeCategoriesPage},
    {1, 2036, 2036, "tCategoriesPage",       14, "Find...",                       false, MakeCategoriesPage},
    {1, 2037, 2037, "tFindByPage",           14, "Find By",                       false, MakeFindByPage},
    {1, 2041, 2041, "tFindStreetsPage",      14, "Find Streets",                  false, MakeFindStreetsPage},
    {1, 2044, 2044, "tMapOptionsPage",       10, "Map Data",                      false, MakeMapOptionsPage},
    {1, 2045, 2045, "tTransferDataPage",     18, "Transfer My Data",              false, Make<tTransferDataPage>},
    {1, 2048, 2048, "tFindAddressPage",      14, "Find Address",                  false, MakeFindAddressPage},
    {1, 2052, 2052, "tFindExitPage",         14, "Find Exit",                     false, MakeExitFinderPage},
    {1, 2059, 2059, "tTideStationPage",      15, "Tides Information",             false, MakeTideStationPage},
    {1, 2060, 2060, "tCurrentStationPage",   10, "Currents Information",          false, Make<tCurrentStationPage>},
    {1, 2064, 2064, "tCoordinateSystemPage", 18, "Coordinate System",             false, Make<tCoordinateSystemPage>},
    {1, 2071, 2071, "tSatellitesPage",       10, "Satellites",                    false, Make<tSatellitesPage>},
    {2, kAny0, kAny1, "tAlarmPopup",         4,  "Alarm",                         false, MakeAlarmPopup},
    {3, 0, 0,       "tSimulatorSteeringPage", 10, "Simulator Steering",           false, Make<tSimulatorSteeringPage>},
    {4, kAny0, kAny1, "tMenuPage",           4,  "Menu",                          false, MakeMenuItemWindow},
};
// clang-format on

const int32_t kPageClassCount = static_cast<int32_t>(sizeof(kPageClassTable) / sizeof(kPageClassTable[0]));

// One control kind per position, so the order is part of the meaning: inserting an entry in the
// middle shifts the kind of every control after it. The seven entries have to match
// kSoundsPageKindCount. Too many would not compile, but too few would compile and leave the
// remaining positions at zero, so the count and the list should be changed together.
const int32_t kSoundsPageKinds[kSoundsPageKindCount] = {
    kControlCheckBox, kControlStaticText, kControlStaticText, kControlTickSlider,
    kControlListBox,  kControlCheckBox,   kControlCheckBox,
};

// Finds the row for a page id, or null when no page is registered for it, so the caller has to
// test the result before using the maker. The pointer refers to the constant table and stays valid
// for the whole run; it must not be freed. Class names are no substitute for the id as a key:
// tCategoriesPage, tCoordinateSystemPage and tSatellitesPage each appear in two rows, and the last
// of these even in two different groups.
const tPageClassRow* FindPageClass(tPageId id)
{
    // Casting to unsigned lets one comparison reject both ends: a group of -1 becomes 4294967295
    // and fails just like a group that is too large. The menu page group is the upper limit, so a
    // new group numbered above it would be turned away here even with rows in the table, until
    // this limit is raised too.
    if (static_cast<uint32_t>(id.group) > static_cast<uint32_t>(kPageGroupMenuPage)) return nullptr;
    // The rows are tried from top to bottom without relying on any sorting. The number ranges
    // within a group do not overlap at present, so the order does not affect the result; if two
    // rows ever did overlap, the upper one would win.
    for (const tPageClassRow& row : kPageClassTable) {
        // The group has to be equal and the number has to lie within the row's range. Group 0 with
        // number 1002 falls in 1000 to 1004 and gives the sonar chart, 1006 falls in 1005 to 1006
        // and gives the flasher, and 1008 matches no row of that group. In group 1, however, 1008
        // is the Keel Offset page, so a number means nothing without its group.
        if (row.group == id.group && id.number >= row.first && id.number <= row.last) return &row;
    }
    return nullptr;
}
