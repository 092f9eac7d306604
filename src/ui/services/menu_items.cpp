// The three item tables: names and help texts (English; the other language
// slots read as English until translated), kinds and handlers.
#include "ui/services/menu_items.h"

#include "ui/services/menu_handlers.h"

namespace {

// clang-format off
constexpr tLanguageText kName0 = {{"Help"}};
// The number in a constant's name is the id of the item that uses it, and the record with that id
// must point to the matching name and help. Ids with no pair here, such as 7, 13 and 16, have an
// empty record in the table.
constexpr tLanguageText kHelp0 = {{"Show operation instructions."}};
// Page items get their dots from tMenuItemWindow::Fill, so this one appears as "Software
// Information...". Write page names without trailing dots: a name that already ends in one is
// given only two more.
constexpr tLanguageText kName1 = {{"Software Information"}};
constexpr tLanguageText kHelp1 = {{"Show the product name and software version."}};
// The record says only that SelectOpenPage runs, not which page opens. That handler serves many
// items and finds the page by item id in kPageOpeners, so a new item of this sort needs a row
// there as well as a record here.
constexpr tLanguageText kName2 = {{"Screen"}};
constexpr tLanguageText kHelp2 = {{"Change the contrast, brightness, or color scheme."}};
constexpr tLanguageText kName3 = {{"Sounds"}};
constexpr tLanguageText kHelp3 = {{"Enable or disable the sound, set the volume, or set the alarm style."}};
// A question item needs both handlers in its record. SelectAskQuestion puts the question, and the
// result comes back through OnChildResult, which calls onAnswer; with a null onAnswer the user's
// reply would be dropped without effect.
constexpr tLanguageText kName4 = {{"Reset Options"}};
constexpr tLanguageText kHelp4 = {{"Resets all options to factory default settings."}};
// Submenu items get an icon at the right edge instead of dots. Their name must end 12 pixels
// before that edge rather than 2, and Paint picks a smaller font for a name that does not fit.
constexpr tLanguageText kName5 = {{"System Setup"}};
constexpr tLanguageText kHelp5 = {{"Set general configuration options."}};
// A non-null isChecked is what makes Fill create the check box, with this name as its label. The
// mark is read again through the same predicate on every Update, so it follows the setting even
// when something else changes it.
constexpr tLanguageText kName6 = {{"Popup Help"}};
constexpr tLanguageText kHelp6 = {{"Turns popup help on or off."}};
constexpr tLanguageText kName8 = {{"Set Language"}};
constexpr tLanguageText kHelp8 = {{"Choose which language text appears in."}};
constexpr tLanguageText kName9 = {{"Browse Files"}};
// Help texts are drawn as a callout next to the item, and only while the window's popupHelp is
// nonzero. An empty help text draws no callout at all, so an item may go without one.
constexpr tLanguageText kHelp9 = {{"View the installed MMC cards and the files they contain."}};
constexpr tLanguageText kName10 = {{"Check Free Storage"}};
constexpr tLanguageText kHelp10 = {{"View the remaining storage available for waypoints, trails, etc."}};
// This record has a greyed predicate, which Fill asks once and Update asks again. An item whose
// predicate is null is never greyed, because both places set greyed to false in that case.
constexpr tLanguageText kName11 = {{"Overlay Data"}};
constexpr tLanguageText kHelp11 = {{"Choose what items show overlaid on the window."}};
// Shown with dots like other page items, but it runs its own handler instead of SelectOpenPage.
// Every menu item window turns the window adjust mode off in its constructor, so the mode has to
// be started after the menu's items have been made.
constexpr tLanguageText kName12 = {{"Resize Window"}};
constexpr tLanguageText kHelp12 = {{"Allows you to adjust the widths of the two windows."}};
constexpr tLanguageText kName15 = {{"Transparency"}};
constexpr tLanguageText kHelp15 = {{"Adjust the level of transparency for dialogs."}};
// GreyedNoDataWindow decides whether this can be used. While it is greyed, Select never reaches
// SelectCustomize: the key only gives the refused tone and a repaint.
constexpr tLanguageText kName17 = {{"Customize"}};
constexpr tLanguageText kHelp17 = {{"Customize the data shown on this screen."}};
// IsAvailable lists the network, bus, fuel and NMEA 2000 items only when ModelFeature4() is
// nonzero. On other models MakeMenuItemWindow returns null for them and the menu has no entry,
// which is different from a greyed one.
constexpr tLanguageText kName21 = {{"Network Setup"}};
constexpr tLanguageText kHelp21 = {{"Setup and Configuration for all network devices"}};
constexpr tLanguageText kName22 = {{"Bus Setup"}};
constexpr tLanguageText kHelp22 = {{"Configure all connected NMEA 2000 devices"}};
constexpr tLanguageText kName23 = {{"Fuel Management"}};
constexpr tLanguageText kHelp23 = {{"Maintain and Configure Fuel Flow and Fuel Consumption"}};
constexpr tLanguageText kName24 = {{"NMEA 2000 Alarms"}};
constexpr tLanguageText kHelp24 = {{"Turn NMEA 2000 alarms on or off and change alarm thresholds."}};
// Unlike the alarms item above, this opens a numbered menu. SelectOpenSubmenu finds the menu by
// item id in kSubmenus, so the record and that table have to be changed together.
constexpr tLanguageText kName25 = {{"NMEA 2000"}};
constexpr tLanguageText kHelp25 = {{"NMEA 2000 Setup and Configuration."}};
// IsAvailable returns false for kItemChooseViewablePages on every model. The record still has to
// keep its place, because FindMenuItem uses the id as an index and removing it would shift
// whatever follows.
constexpr tLanguageText kName27 = {{"Choose Viewable Pages"}};
constexpr tLanguageText kHelp27 = {{"Choose which pages are viewable while cycling through the pages"}};
// Ids from 1000 on belong to the second table, kSonarMenuItems, where this is index 0. The
// thousands gap between the blocks lets FindMenuItem pick the table from the id alone.
constexpr tLanguageText kName1000 = {{"Sonar Simulator"}};
constexpr tLanguageText kHelp1000 = {{"Scroll simulated data on the sonar chart."}};
constexpr tLanguageText kName1001 = {{"Set Keel Offset"}};
constexpr tLanguageText kHelp1001 = {{"Change the depth offset of the keel from the transducer."}};
constexpr tLanguageText kName1002 = {{"Calibrate Water Speed"}};
constexpr tLanguageText kHelp1002 = {{"Calibrate the speed measurement."}};
// Runs SelectResetWaterDistance directly rather than going through SelectAskQuestion. The record
// has no onAnswer, so the result of any child window opened for this item would be ignored by
// OnChildResult.
constexpr tLanguageText kName1003 = {{"Reset Water Distance"}};
constexpr tLanguageText kHelp1003 = {{"Reset the log of distance traveled back to zero."}};
constexpr tLanguageText kName1004 = {{"Sonar Features"}};
constexpr tLanguageText kHelp1004 = {{"Enable or disable sonar auto mode, depth sounding, or Finmark."}};
constexpr tLanguageText kName1005 = {{"Chart Data Shown"}};
constexpr tLanguageText kHelp1005 = {{"Change the sonar chart scrolling speed,  depth range, or information displayed."}};
// A command item: the name is drawn exactly as written, with neither dots nor a submenu mark.
constexpr tLanguageText kName1006 = {{"Depth Cursor"}};
constexpr tLanguageText kHelp1006 = {{"Displays a cursor on the sonar chart which allows accurate depth measurements of sonar chart data."}};
constexpr tLanguageText kName1007 = {{"Sensitivity"}};
constexpr tLanguageText kHelp1007 = {{"Set the threshold of sonar echos that are shown on the chart."}};
// Check items share SelectToggleSetting and IsSettingChecked. Both are given the item window and
// tell the settings apart by its id, through the read and write functions of the item's row in
// kCheckRows.
constexpr tLanguageText kName1008 = {{"Auto Sensitivity"}};
constexpr tLanguageText kHelp1008 = {{"Automatically adjust the sensitivity based on depth."}};
constexpr tLanguageText kName1009 = {{"Huestripe"}};
constexpr tLanguageText kHelp1009 = {{"Adjust the threshold of sonar echos that are shown in color."}};
constexpr tLanguageText kName1010 = {{"Depth Range"}};
constexpr tLanguageText kHelp1010 = {{"Sets the depth range shown on the sonar chart."}};
// Only the automatic choice is a check item; Depth Range, just above, opens a page. Each has its
// own id and record, so toggling this one leaves the other's greyed state alone.
constexpr tLanguageText kName1011 = {{"Auto Depth Range"}};
constexpr tLanguageText kHelp1011 = {{"Automatically sets the depth range shown on the sonar chart to always keep the bottom in view."}};
constexpr tLanguageText kName1012 = {{"Upper And Lower Limits"}};
constexpr tLanguageText kHelp1012 = {{"Set the upper and lower depth limits of the sonar chart."}};
// The box shows what the read function of its row returns, so for this item true has to mean that
// the chart is stopped, not that it is running.
constexpr tLanguageText kName1013 = {{"Stop Chart"}};
constexpr tLanguageText kHelp1013 = {{"Stops the sonar chart from scrolling when checked."}};
constexpr tLanguageText kName1014 = {{"Chart Speed"}};
constexpr tLanguageText kHelp1014 = {{"Sets the speed of the sonar chart scrolling."}};
// Although the help speaks of turning logging on and off, the record is a page item without
// isChecked. No check box is made, and the choice is left to the page that SelectOpenPage opens.
constexpr tLanguageText kName1015 = {{"Log Sonar Chart Data"}};
constexpr tLanguageText kHelp1015 = {{"Turns logging of sonar data on and off."}};
// The same name and help appear again under 2036. The two items are looked up by id, not by text,
// so each needs its own record and its own row for the page to open, and a change of wording has
// to be made in both places.
constexpr tLanguageText kName1016 = {{"Units of Measure"}};
constexpr tLanguageText kHelp1016 = {{"Change the depth, speed, distance, or temperature units."}};
constexpr tLanguageText kName1017 = {{"Sonar Alarms"}};
constexpr tLanguageText kHelp1017 = {{"Turn sonar alarms on or off and change alarm thresholds."}};
// Listed only when ModelFeature2() is at least 2. A forced feature2 of 1 in MenuModelFeatures
// hides the item and 2 shows it, while the default of -1 asks GetModelFeature2() instead.
constexpr tLanguageText kName1018 = {{"Transducer Type"}};
constexpr tLanguageText kHelp1018 = {{"Sets the type of transducer plugged into the unit."}};
// Opens a menu above the current one, so choosing it leads to further item windows built the same
// way, each with its own availability check.
constexpr tLanguageText kName1019 = {{"Sonar Setup"}};
constexpr tLanguageText kHelp1019 = {{"Set up and calibrate the sonar receiver and paddle wheel."}};
constexpr tLanguageText kName1020 = {{"Ping Speed"}};
constexpr tLanguageText kHelp1020 = {{"Sets the rate at which the sonar pings are made."}};
// The last entry of the sonar table: 1023 - 1000 gives index 23 of 24. The ids 1021 and 1022
// before it are empty records that keep this one at the right index.
constexpr tLanguageText kName1023 = {{"Flasher Options"}};
constexpr tLanguageText kHelp1023 = {{"Configure the flasher display options."}};
// First entry of the third table, kGpsMapMenuItems. The handler receives the key that chose the
// item: 2 for LEFT, 3 for RIGHT or ENTER. RIGHT acts when it is released, the other two when they
// are pressed.
constexpr tLanguageText kName2000 = {{"Alarms"}};
constexpr tLanguageText kHelp2000 = {{"Turn alarms on or off and change alarm thresholds."}};
constexpr tLanguageText kName2001 = {{"GPS Alarms"}};
constexpr tLanguageText kHelp2001 = {{"Turn GPS alarms on or off and change alarm thresholds."}};
// A page item with its own handler, so it takes nothing from kPageOpeners. The kind controls how
// the name is shown; onSelect alone decides what happens.
constexpr tLanguageText kName2002 = {{"Route Planning"}};
constexpr tLanguageText kHelp2002 = {{"Plan, view, or navigate a route."}};
// Also runs its own handler, SelectRecentFinds, in place of the shared page opener. A row for this
// id in kPageOpeners would have no effect while the record names that handler.
constexpr tLanguageText kName2003 = {{"Recent Finds"}};
constexpr tLanguageText kHelp2003 = {{"Find destination that was recently searched for"}};
constexpr tLanguageText kName2004 = {{"GPS Setup"}};
constexpr tLanguageText kHelp2004 = {{"Set the GPS receiver options."}};
constexpr tLanguageText kName2005 = {{"Sun/Moon Calculations"}};
constexpr tLanguageText kHelp2005 = {{"Find the rising and setting time of the sun and moon."}};
// Marked as a command, so no dots follow the name. Changing the kind to page would add them but
// leave the behaviour as it is.
constexpr tLanguageText kName2006 = {{"Initialize GPS"}};
constexpr tLanguageText kHelp2006 = {{"Enter your position from the map for faster GPS satellite acquisition."}};
constexpr tLanguageText kName2007 = {{"Coordinate System"}};
constexpr tLanguageText kHelp2007 = {{"Select the coordinate system to use when displaying and entering position coordinates."}};
// The feature test runs the other way round from the network items: kItemGpsAutoSearch is listed
// when ModelFeature4() is zero. It is also a question item, so the search starts from the answer
// and not from the first key press.
constexpr tLanguageText kName2008 = {{"GPS Auto Search"}};
constexpr tLanguageText kHelp2008 = {{"Automatically find the satellites in view without using the last known position."}};
// Requiring WAAS is a separate check item, 2034. The two have their own rows in kCheckRows, and
// nothing in the records links them or greys one when the other is off.
constexpr tLanguageText kName2009 = {{"Use WAAS/EGNOS"}};
constexpr tLanguageText kHelp2009 = {{"Enables usage of the WAAS and EGNOSS satellites for more accurate position fixes."}};
// IsAvailable refuses kItemPositionPinning, so MakeMenuItemWindow makes no window for it even if a
// menu lists the id. The record is complete all the same, and allowing the item there would be
// enough to bring it back to such a menu.
constexpr tLanguageText kName2010 = {{"Position Pinning"}};
constexpr tLanguageText kHelp2010 = {{"Inhibit position wandering."}};
constexpr tLanguageText kName2011 = {{"Datum Selection"}};
constexpr tLanguageText kHelp2011 = {{"Select the datum to use when displaying and entering position coordinates."}};
// SelectSetLocalTime runs here, while the timers and the alarm clock further down go through the
// shared page opener.
constexpr tLanguageText kName2012 = {{"Set Local Time"}};
constexpr tLanguageText kHelp2012 = {{"Set the time for your local time zone."}};
constexpr tLanguageText kName2013 = {{"Communications Port"}};
constexpr tLanguageText kHelp2013 = {{"Configure a communications port to send or receive data."}};
constexpr tLanguageText kName2014 = {{"GPS Simulator"}};
constexpr tLanguageText kHelp2014 = {{"Produce a simulated GPS position."}};
constexpr tLanguageText kName2015 = {{"Trip Calculator"}};
constexpr tLanguageText kHelp2015 = {{"Shows trip status and statistics."}};
// Opens a menu and so has no page of its own. The up timer, down timer and alarm clock are
// separate page items with their own ids.
constexpr tLanguageText kName2016 = {{"Timers"}};
constexpr tLanguageText kHelp2016 = {{"Up timer, down timer, and clock alarm dialogs."}};
constexpr tLanguageText kName2017 = {{"Up Timer"}};
constexpr tLanguageText kHelp2017 = {{"Setup the up timer and view its status."}};
constexpr tLanguageText kName2018 = {{"Down Timer"}};
constexpr tLanguageText kHelp2018 = {{"Setup the down timer and view its status."}};
// Like GPS Auto Search, kItemDgpsStatus is left out when ModelFeature4() is nonzero. The test is
// made when the item window is created, so an open menu does not gain or lose the entry.
constexpr tLanguageText kName2019 = {{"DGPS Status"}};
constexpr tLanguageText kHelp2019 = {{"View the differential GPS status information."}};
constexpr tLanguageText kName2020 = {{"Alarm Clock"}};
constexpr tLanguageText kHelp2020 = {{"Setup the alarm clock."}};
// The only question item that can also be greyed. Without a navigation to cancel,
// GreyedNotNavigating stops Select before SelectAskQuestion, so the question is not put at all.
constexpr tLanguageText kName2021 = {{"Cancel Navigation"}};
constexpr tLanguageText kHelp2021 = {{"Cancels go to cursor, go to waypoint, or route navigation."}};
// Item 2048 has the same name and help, but this is the record that carries SelectGoToCursor and
// GreyedGoToCursor. Code that looks for the command must use the id, since the text does not tell
// the two apart.
constexpr tLanguageText kName2022 = {{"Go To Cursor"}};
constexpr tLanguageText kHelp2022 = {{"Navigate to the current cursor position."}};
// The state shown is a setting like any other check item's. Whatever applies a change to both maps
// has to read that setting, because the record holds no such link.
constexpr tLanguageText kName2023 = {{"Change Both Maps"}};
constexpr tLanguageText kHelp2023 = {{"Check to apply changes to all maps."}};
constexpr tLanguageText kName2024 = {{"Map Orientation"}};
constexpr tLanguageText kHelp2024 = {{"Select the direction the map should face."}};
// Opens a page, where the kind of deletion can be chosen. Delete All My Waypoints, by contrast, is
// a question item that acts on one answer.
constexpr tLanguageText kName2025 = {{"Delete My Icons"}};
constexpr tLanguageText kHelp2025 = {{"Delete all icons, delete icons from the map, or delete icons by type."}};
constexpr tLanguageText kName2026 = {{"My Trails"}};
constexpr tLanguageText kHelp2026 = {{"Show, create, and delete trails."}};
constexpr tLanguageText kName2027 = {{"Auto Zoom"}};
constexpr tLanguageText kHelp2027 = {{"Automatically set the zoom range to keep your destination in view."}};
// The only check item with a greyed predicate. When no navigation runs, Paint disables the check
// box and Select refuses the key, but Update still refreshes the mark, so the stored setting stays
// visible.
constexpr tLanguageText kName2028 = {{"View Destination"}};
constexpr tLanguageText kHelp2028 = {{"Keeps the next destination centered on the map."}};
constexpr tLanguageText kName2029 = {{"Range Rings"}};
constexpr tLanguageText kHelp2029 = {{"Show rings of equal distance from your position."}};
constexpr tLanguageText kName2030 = {{"Lat/Lon Grid Lines"}};
constexpr tLanguageText kHelp2030 = {{"Show latitude and longitude grid lines on the map."}};
// GreyedMapBusy is shared with Highway Exits (2045). A change to that predicate therefore affects
// both items.
constexpr tLanguageText kName2031 = {{"Find Distance"}};
constexpr tLanguageText kHelp2031 = {{"Find distances with the cursor."}};
// Hiding and showing are two items with a handler each, not one check item. IsAvailable has no
// case for either, so the menu's own list decides which of them the user sees.
constexpr tLanguageText kName2032 = {{"Hide GPS Features"}};
constexpr tLanguageText kHelp2032 = {{"Don't show any GPS and mapping related pages and menu items. Operate as a sonar unit only."}};
constexpr tLanguageText kName2033 = {{"Show GPS Features"}};
constexpr tLanguageText kHelp2033 = {{"Show GPS and mapping related pages and menu items in addition to all sonar features."}};
constexpr tLanguageText kName2034 = {{"Require WAAS"}};
constexpr tLanguageText kHelp2034 = {{"Require WAAS for a valid position."}};
constexpr tLanguageText kName2035 = {{"Map Categories Drawn"}};
constexpr tLanguageText kHelp2035 = {{"Specify which categories of map data should be drawn."}};
// Repeats the texts of item 1016, so that the same choice can be offered from a menu that uses the
// GPS and map ids.
constexpr tLanguageText kName2036 = {{"Units of Measure"}};
constexpr tLanguageText kHelp2036 = {{"Change the depth, speed, distance, or temperature units."}};
// Deletion waits for the answer: SelectAskQuestion finds the question by id in kQuestions, and
// that row's onYes does the work on "Yes". A row without the right onYes would ask and then do the
// wrong thing, so check both when copying one.
constexpr tLanguageText kName2037 = {{"Delete All My Waypoints"}};
constexpr tLanguageText kHelp2037 = {{"Delete all the saved user waypoints and routes."}};
// Has a predicate of its own, GreyedFindStreets, separate from the one for addresses, so either
// search may be usable while the other is greyed.
constexpr tLanguageText kName2038 = {{"Find Streets"}};
constexpr tLanguageText kHelp2038 = {{"Find streets and intersections on the map."}};
constexpr tLanguageText kName2039 = {{"Map Data"}};
constexpr tLanguageText kHelp2039 = {{"Turn the map data, vector charts, and map boundaries on or off."}};
constexpr tLanguageText kName2040 = {{"Popup Map Information"}};
constexpr tLanguageText kHelp2040 = {{"Show information about the selected map feature in a box overlaid on the map."}};
constexpr tLanguageText kName2041 = {{"Transfer My Data"}};
constexpr tLanguageText kHelp2041 = {{"Load from or save to an MMC card waypoints, routes, trails, and icons."}};
// GreyedFindAddress is asked again on each refresh event, so the item can become usable while the
// menu stays open. The page is opened by the shared handler only if the item is not greyed at that
// moment.
constexpr tLanguageText kName2042 = {{"Find Address"}};
constexpr tLanguageText kHelp2042 = {{"Enter an address to find it on the map."}};
constexpr tLanguageText kName2043 = {{"My Waypoints"}};
constexpr tLanguageText kHelp2043 = {{"Find information about waypoints stored by the user."}};
// Has no greyed predicate, unlike Highway Exits below, so it can be selected even while
// GreyedMapBusy holds back that item.
constexpr tLanguageText kName2044 = {{"Map Places"}};
constexpr tLanguageText kHelp2044 = {{"Find information about places shown on the map."}};
constexpr tLanguageText kName2045 = {{"Highway Exits"}};
constexpr tLanguageText kHelp2045 = {{"Find information about highway exits."}};
// Changing the mode goes through a question, and so does going back with item 2047. Each id needs
// its own row in kQuestions, even where both rows end in the same function.
constexpr tLanguageText kName2046 = {{"Easy Mode"}};
constexpr tLanguageText kHelp2046 = {{"Easy mode shows only most commonly used features to simplify the interface."}};
constexpr tLanguageText kName2047 = {{"Advanced Mode"}};
constexpr tLanguageText kHelp2047 = {{"Easy mode shows only most commonly used features to simplify the interface."}};
constexpr tLanguageText kName2048 = {{"Go To Cursor"}};
constexpr tLanguageText kHelp2048 = {{"Navigate to the current cursor position."}};
constexpr tLanguageText kName2049 = {{"Track Smoothing"}};
constexpr tLanguageText kHelp2049 = {{"Prevents track from changing rapidly at slow speeds."}};
// The name is fixed text and does not change with what is selected. SelectSelectedItem has to find
// the selected object itself, since the record passes only the item window and the key.
constexpr tLanguageText kName2050 = {{"Selected Item"}};
constexpr tLanguageText kHelp2050 = {{"Displays information about the selected item."}};
constexpr tLanguageText kName2051 = {{"Power Saving"}};
constexpr tLanguageText kHelp2051 = {{"Configures power saving mode to extend battery life."}};
// Its kind is page, but it also has isChecked, so Fill makes a check box for it. Paint then draws
// that control in place of the name, and the label is set before the page dots are appended to the
// name.
constexpr tLanguageText kName2052 = {{"Use Indoors"}};
constexpr tLanguageText kHelp2052 = {{"Turns off GPS engine to extend battery life while using indoors."}};
// Asks first, as the stored points are removed by the "Yes" function of its row and not by the key
// press itself.
constexpr tLanguageText kName2053 = {{"Clear Trail"}};
constexpr tLanguageText kHelp2053 = {{"Clears all the points stored in the plot trail."}};
// Groups tools that are also items in their own right, such as 2005 and 2015. They are reached
// through a numbered menu, so adding a tool to it changes that menu's list and not this record.
constexpr tLanguageText kName2054 = {{"Utilities"}};
constexpr tLanguageText kHelp2054 = {{"Sun/Moon calculator, trip calculator, and timers"}};
// The item with kItemNavigateTrail waits for kTrailRouteReadyEvent instead of the refresh event.
// Selecting it only starts the work; when the event arrives, OnBroadcast calls FinishTrailRoute.
// It gets no refresh, so a greyed predicate added here would be asked at creation but not again by
// a broadcast.
constexpr tLanguageText kName2055 = {{"Navigate Trail"}};
constexpr tLanguageText kHelp2055 = {{"Sets up navigation back to the start of the current trail."}};
constexpr tLanguageText kName2056 = {{"Tides Information"}};
constexpr tLanguageText kHelp2056 = {{"Shows tide information"}};
constexpr tLanguageText kName2057 = {{"Currents Information"}};
constexpr tLanguageText kHelp2057 = {{"Shows currents information"}};
// Sets whether the two alarms are shown. Use of WAAS itself is item 2009, which keeps a separate
// setting.
constexpr tLanguageText kName2058 = {{"Show WAAS Alarm"}};
constexpr tLanguageText kHelp2058 = {{"When enabled, the WAAS Acquired and WAAS Lost alarms are shown"}};
// Shares SelectOpenPage with Coordinate System (2007). The differing ids are what lead to
// different rows, so the two must not be given the same number.
constexpr tLanguageText kName2059 = {{"Coordinate System 2"}};
constexpr tLanguageText kHelp2059 = {{"Select the alternate coordinate system to use when displaying position coordinates."}};
// A command with no check box, so the item itself does not show which map is active; the handler
// has to work that out when it runs.
constexpr tLanguageText kName2060 = {{"Toggle Active Map"}};
constexpr tLanguageText kHelp2060 = {{"Switches which map the cursor and zoom keys act upon."}};
constexpr tLanguageText kName2061 = {{"Enable Skyplat"}};
constexpr tLanguageText kHelp2061 = {{"Changes the unit mode of operation from Land Navigation to Aviation Mode."}};
constexpr tLanguageText kName2062 = {{"Disable Skyplat"}};
constexpr tLanguageText kHelp2062 = {{"Changes the unit mode of operation from Aviation Mode to Land Navigation."}};
// Also refused by IsAvailable on every model, through kItemExtPassiveAnt. The long help text is
// still kept with the record, and it would be the callout text if the item were listed.
constexpr tLanguageText kName2063 = {{"Ext Passive Ant"}};
constexpr tLanguageText kHelp2063 = {{"Enable to use an external passive antenna only. The internal antenna and all active antennas are automatically selected by the hardware."}};
// Has no greyed predicate, so SelectDestination can be called when there is no destination and has
// to cope with that case itself.
constexpr tLanguageText kName2064 = {{"Destination"}};
constexpr tLanguageText kHelp2064 = {{"Displays information about the current destination."}};
// Turns the compass and not the map, whose orientation is item 2024. Both records use the same
// handler and the same predicate, so only the row found by id separates them.
constexpr tLanguageText kName2065 = {{"Compass Orientation"}};
constexpr tLanguageText kHelp2065 = {{"Select the direction the compass should face."}};
// Refused by IsAvailable as kItemSatellites. Its handler and texts are in place, but no window is
// made from them.
constexpr tLanguageText kName2066 = {{"Satellites"}};
constexpr tLanguageText kHelp2066 = {{"Show Satellites Status"}};
constexpr tLanguageText kName2067 = {{"Show Compass"}};
constexpr tLanguageText kHelp2067 = {{"Show the compass window"}};
constexpr tLanguageText kName2068 = {{"Show Nav Steer"}};
constexpr tLanguageText kHelp2068 = {{"Show the navigational steer window"}};
constexpr tLanguageText kName2069 = {{"Show Map"}};
constexpr tLanguageText kHelp2069 = {{"Show the map window"}};
constexpr tLanguageText kName2070 = {{"Show Digital Data"}};
constexpr tLanguageText kHelp2070 = {{"Show the digital data window"}};
// Tested twice. kItemCurrentRoute is listed only if FollowingRoute() is true when the menu is
// made; after that GreyedCurrentRoute is asked on each refresh, so the entry can turn grey when
// the route ends under an open menu but does not vanish.
constexpr tLanguageText kName2071 = {{"Current Route"}};
constexpr tLanguageText kHelp2071 = {{"Brings up the current route screen."}};
// An ordinary check item, toggled through its row in kCheckRows. That row's write function has to
// make the change visible as well as store it, because the item only repaints itself.
constexpr tLanguageText kName2072 = {{"Compass Overlay"}};
constexpr tLanguageText kHelp2072 = {{"Turns on and off the compass overlay on the map."}};
// Listed when at least two GPS modules are counted on the bus, as there is nothing to choose
// between with one. The count is taken under CoreMutex(), and until a counter is installed the
// item is left out.
constexpr tLanguageText kName2073 = {{"Auto GPS Selection"}};
constexpr tLanguageText kHelp2073 = {{"Automatically selects the GPS with the lowest Position Error."}};
// clang-format on

}  // namespace

// clang-format off
const tMenuItem kSystemMenuItems[28] = {
    /* 0 */ {&kName0, &kHelp0, kMenuItemPage, 0, nullptr, nullptr, nullptr, nullptr},
    /* 1 */ {&kName1, &kHelp1, kMenuItemPage, 0, SelectSoftwareInformation, nullptr, nullptr, nullptr},
    /* 2 */ {&kName2, &kHelp2, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 3 */ {&kName3, &kHelp3, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 4 */ {&kName4, &kHelp4, kMenuItemCommand, 0, SelectAskQuestion, AnswerQuestion, nullptr, nullptr},
    /* 5 */ {&kName5, &kHelp5, kMenuItemSubmenu, 0, SelectOpenSubmenu, nullptr, nullptr, nullptr},
    /* 6 */ {&kName6, &kHelp6, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 7 */ {},
    /* 8 */ {&kName8, &kHelp8, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 9 */ {&kName9, &kHelp9, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 10 */ {&kName10, &kHelp10, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 11 */ {&kName11, &kHelp11, kMenuItemPage, 0, SelectOpenPage, nullptr, GreyedNever, nullptr},
    /* 12 */ {&kName12, &kHelp12, kMenuItemPage, 0, SelectResizeWindow, nullptr, nullptr, nullptr},
    /* 13 */ {},
    /* 14 */ {},
    /* 15 */ {&kName15, &kHelp15, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 16 */ {},
    /* 17 */ {&kName17, &kHelp17, kMenuItemPage, 0, SelectCustomize, nullptr, GreyedNoDataWindow, nullptr},
    /* 18 */ {},
    /* 19 */ {},
    /* 20 */ {},
    /* 21 */ {&kName21, &kHelp21, kMenuItemSubmenu, 0, SelectOpenSubmenu, nullptr, nullptr, nullptr},
    /* 22 */ {&kName22, &kHelp22, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 23 */ {&kName23, &kHelp23, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 24 */ {&kName24, &kHelp24, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 25 */ {&kName25, &kHelp25, kMenuItemSubmenu, 0, SelectOpenSubmenu, nullptr, nullptr, nullptr},
    /* 26 */ {},
    /* 27 */ {&kName27, &kHelp27, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
};
// clang-format on

// clang-format off
const tMenuItem kSonarMenuItems[24] = {
    /* 1000 */ {&kName1000, &kHelp1000, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 1001 */ {&kName1001, &kHelp1001, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 1002 */ {&kName1002, &kHelp1002, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 1003 */ {&kName1003, &kHelp1003, kMenuItemCommand, 0, SelectResetWaterDistance, nullptr, nullptr, nullptr},
    /* 1004 */ {&kName1004, &kHelp1004, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 1005 */ {&kName1005, &kHelp1005, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 1006 */ {&kName1006, &kHelp1006, kMenuItemCommand, 0, SelectDepthCursor, nullptr, nullptr, nullptr},
    /* 1007 */ {&kName1007, &kHelp1007, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 1008 */ {&kName1008, &kHelp1008, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 1009 */ {&kName1009, &kHelp1009, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 1010 */ {&kName1010, &kHelp1010, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 1011 */ {&kName1011, &kHelp1011, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 1012 */ {&kName1012, &kHelp1012, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 1013 */ {&kName1013, &kHelp1013, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 1014 */ {&kName1014, &kHelp1014, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 1015 */ {&kName1015, &kHelp1015, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 1016 */ {&kName1016, &kHelp1016, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 1017 */ {&kName1017, &kHelp1017, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 1018 */ {&kName1018, &kHelp1018, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 1019 */ {&kName1019, &kHelp1019, kMenuItemSubmenu, 0, SelectOpenSubmenu, nullptr, nullptr, nullptr},
    /* 1020 */ {&kName1020, &kHelp1020, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 1021 */ {},
    /* 1022 */ {},
    /* 1023 */ {&kName1023, &kHelp1023, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
};
// clang-format on

// clang-format off
const tMenuItem kGpsMapMenuItems[76] = {
    /* 2000 */ {&kName2000, &kHelp2000, kMenuItemSubmenu, 0, SelectOpenSubmenu, nullptr, nullptr, nullptr},
    /* 2001 */ {&kName2001, &kHelp2001, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2002 */ {&kName2002, &kHelp2002, kMenuItemPage, 0, SelectRoutePlanning, nullptr, nullptr, nullptr},
    /* 2003 */ {&kName2003, &kHelp2003, kMenuItemPage, 0, SelectRecentFinds, nullptr, nullptr, nullptr},
    /* 2004 */ {&kName2004, &kHelp2004, kMenuItemSubmenu, 0, SelectOpenSubmenu, nullptr, nullptr, nullptr},
    /* 2005 */ {&kName2005, &kHelp2005, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2006 */ {&kName2006, &kHelp2006, kMenuItemCommand, 0, SelectInitializeGps, nullptr, nullptr, nullptr},
    /* 2007 */ {&kName2007, &kHelp2007, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2008 */ {&kName2008, &kHelp2008, kMenuItemCommand, 0, SelectAskQuestion, AnswerQuestion, nullptr, nullptr},
    /* 2009 */ {&kName2009, &kHelp2009, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 2010 */ {&kName2010, &kHelp2010, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 2011 */ {&kName2011, &kHelp2011, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2012 */ {&kName2012, &kHelp2012, kMenuItemPage, 0, SelectSetLocalTime, nullptr, nullptr, nullptr},
    /* 2013 */ {&kName2013, &kHelp2013, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2014 */ {&kName2014, &kHelp2014, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2015 */ {&kName2015, &kHelp2015, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2016 */ {&kName2016, &kHelp2016, kMenuItemSubmenu, 0, SelectOpenSubmenu, nullptr, nullptr, nullptr},
    /* 2017 */ {&kName2017, &kHelp2017, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2018 */ {&kName2018, &kHelp2018, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2019 */ {&kName2019, &kHelp2019, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2020 */ {&kName2020, &kHelp2020, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2021 */ {&kName2021, &kHelp2021, kMenuItemCommand, 0, SelectAskQuestion, AnswerQuestion, GreyedNotNavigating, nullptr},
    /* 2022 */ {&kName2022, &kHelp2022, kMenuItemCommand, 0, SelectGoToCursor, nullptr, GreyedGoToCursor, nullptr},
    /* 2023 */ {&kName2023, &kHelp2023, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 2024 */ {&kName2024, &kHelp2024, kMenuItemPage, 0, SelectOpenPage, nullptr, GreyedNever, nullptr},
    /* 2025 */ {&kName2025, &kHelp2025, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2026 */ {&kName2026, &kHelp2026, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2027 */ {&kName2027, &kHelp2027, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 2028 */ {&kName2028, &kHelp2028, kMenuItemCheck, 0, SelectToggleSetting, nullptr, GreyedNotNavigating, IsSettingChecked},
    /* 2029 */ {&kName2029, &kHelp2029, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 2030 */ {&kName2030, &kHelp2030, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 2031 */ {&kName2031, &kHelp2031, kMenuItemCommand, 0, SelectFindDistance, nullptr, GreyedMapBusy, nullptr},
    /* 2032 */ {&kName2032, &kHelp2032, kMenuItemCommand, 0, SelectHideGps, nullptr, nullptr, nullptr},
    /* 2033 */ {&kName2033, &kHelp2033, kMenuItemCommand, 0, SelectShowGps, nullptr, nullptr, nullptr},
    /* 2034 */ {&kName2034, &kHelp2034, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 2035 */ {&kName2035, &kHelp2035, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2036 */ {&kName2036, &kHelp2036, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2037 */ {&kName2037, &kHelp2037, kMenuItemCommand, 0, SelectAskQuestion, AnswerQuestion, nullptr, nullptr},
    /* 2038 */ {&kName2038, &kHelp2038, kMenuItemPage, 0, SelectOpenPage, nullptr, GreyedFindStreets, nullptr},
    /* 2039 */ {&kName2039, &kHelp2039, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2040 */ {&kName2040, &kHelp2040, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 2041 */ {&kName2041, &kHelp2041, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2042 */ {&kName2042, &kHelp2042, kMenuItemPage, 0, SelectOpenPage, nullptr, GreyedFindAddress, nullptr},
    /* 2043 */ {&kName2043, &kHelp2043, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2044 */ {&kName2044, &kHelp2044, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2045 */ {&kName2045, &kHelp2045, kMenuItemPage, 0, SelectOpenPage, nullptr, GreyedMapBusy, nullptr},
    /* 2046 */ {&kName2046, &kHelp2046, kMenuItemCommand, 0, SelectAskQuestion, AnswerQuestion, nullptr, nullptr},
    /* 2047 */ {&kName2047, &kHelp2047, kMenuItemCommand, 0, SelectAskQuestion, AnswerQuestion, nullptr, nullptr},
    /* 2048 */ {&kName2048, &kHelp2048, kMenuItemCommand, 0, nullptr, nullptr, nullptr, nullptr},
    /* 2049 */ {&kName2049, &kHelp2049, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 2050 */ {&kName2050, &kHelp2050, kMenuItemCommand, 0, SelectSelectedItem, nullptr, nullptr, nullptr},
    /* 2051 */ {&kName2051, &kHelp2051, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2052 */ {&kName2052, &kHelp2052, kMenuItemPage, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 2053 */ {&kName2053, &kHelp2053, kMenuItemCommand, 0, SelectAskQuestion, AnswerQuestion, nullptr, nullptr},
    /* 2054 */ {&kName2054, &kHelp2054, kMenuItemSubmenu, 0, SelectOpenSubmenu, nullptr, nullptr, nullptr},
    /* 2055 */ {&kName2055, &kHelp2055, kMenuItemCommand, 0, SelectNavigateTrail, nullptr, nullptr, nullptr},
    /* 2056 */ {&kName2056, &kHelp2056, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2057 */ {&kName2057, &kHelp2057, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2058 */ {&kName2058, &kHelp2058, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 2059 */ {&kName2059, &kHelp2059, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2060 */ {&kName2060, &kHelp2060, kMenuItemCommand, 0, SelectToggleActiveMap, nullptr, nullptr, nullptr},
    /* 2061 */ {&kName2061, &kHelp2061, kMenuItemCommand, 0, nullptr, nullptr, nullptr, nullptr},
    /* 2062 */ {&kName2062, &kHelp2062, kMenuItemCommand, 0, nullptr, nullptr, nullptr, nullptr},
    /* 2063 */ {&kName2063, &kHelp2063, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 2064 */ {&kName2064, &kHelp2064, kMenuItemCommand, 0, SelectDestination, nullptr, nullptr, nullptr},
    /* 2065 */ {&kName2065, &kHelp2065, kMenuItemPage, 0, SelectOpenPage, nullptr, GreyedNever, nullptr},
    /* 2066 */ {&kName2066, &kHelp2066, kMenuItemPage, 0, SelectOpenPage, nullptr, nullptr, nullptr},
    /* 2067 */ {&kName2067, &kHelp2067, kMenuItemPage, 0, nullptr, nullptr, nullptr, nullptr},
    /* 2068 */ {&kName2068, &kHelp2068, kMenuItemPage, 0, nullptr, nullptr, nullptr, nullptr},
    /* 2069 */ {&kName2069, &kHelp2069, kMenuItemPage, 0, nullptr, nullptr, nullptr, nullptr},
    /* 2070 */ {&kName2070, &kHelp2070, kMenuItemPage, 0, nullptr, nullptr, nullptr, nullptr},
    /* 2071 */ {&kName2071, &kHelp2071, kMenuItemCommand, 0, SelectCurrentRoute, nullptr, GreyedCurrentRoute, nullptr},
    /* 2072 */ {&kName2072, &kHelp2072, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 2073 */ {&kName2073, &kHelp2073, kMenuItemCheck, 0, SelectToggleSetting, nullptr, nullptr, IsSettingChecked},
    /* 2074 */ {},
    /* 2075 */ {},
};
// clang-format on

const tMenuItem* FindMenuItem(int32_t id)
{
    // The upper bound is exclusive, so the three Count constants must match the array sizes 28, 24
    // and 76. A count that is too large would let an id read past the end of its table.
    if (id >= kSystemItemsFirst && id < kSystemItemsFirst + kSystemItemsCount) {
        return &kSystemMenuItems[id - kSystemItemsFirst];
    }
    // The first id of the block is subtracted to get the index: 1019 - 1000 gives 19, the Sonar
    // Setup record. An id such as 1021 is in range and returns an empty record, not null, so
    // callers must test text as well.
    if (id >= kSonarItemsFirst && id < kSonarItemsFirst + kSonarItemsCount) return &kSonarMenuItems[id - kSonarItemsFirst];
    // With 76 entries the block ends at 2075, whose record is empty like that of 2074. A new item
    // can take one of those two without changing the count.
    if (id >= kGpsMapItemsFirst && id < kGpsMapItemsFirst + kGpsMapItemsCount) {
        return &kGpsMapMenuItems[id - kGpsMapItemsFirst];
    }
    // Reached for ids between or beyond the blocks, such as 28 or 1024, and for negative ones.
    // Fill accepts the null and leaves the item without text or handlers.
    return nullptr;
}

// Groups 0, 25, 33 to 36, 85, 86, 96, 102 and 118 are kept.
// clang-format off
const int16_t kResetGroups[kResetGroupCount] = {
    -1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    16, 17, 18, 19, 20, 21, 22, 23, 24, -1, 26, 27, 28, 29, 30, 31,
    32, -1, -1, -1, -1, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
    64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
    80, 81, 82, 83, 84, -1, -1, 87, 88, 89, 90, 91, 92, 93, 94, 95,
    -1, 97, 98, 99, 100, 101, -1, 103, 104, 105, 106, 107, 108, 109, 110, 111,
    112, 113, 114, 115, 116, 117, -1,
};
// clang-format on
