/*
 * Holds the map page's fixed wording and picks or assembles the strings shown for a mode or a
 * highway exit. The two mode lookups take the same mode number but are independent: one indexes a
 * table, the other switches over separate constants, so a new mode has to be added to both. The
 * exit callout reuses two of the shared constants as line prefixes. Nothing here keeps mutable
 * state, so calls may come in any order.
 */
#include "plotter/pages/map_page_texts.h"

#include "search/search_records.h"

namespace {

// Indexed directly by mode, so the order of rows is fixed; the two blank rows keep modes 9 and 10
// inside the table.
const tLanguageText kModeTitles[11] = {
    {{"Map"}},
    {{"Map - Initializing GPS"}},
    {{"Map - Deleting Icons"}},
    {{"Map - Finding Distance"}},
    {{"Map - Planning Route"}},
    {{"Map - Viewing Route"}},
    {{"Map - Finding Waypoint"}},
    {{"Map - Viewing Scout"}},
    {{"Map - Planning Scout"}},
    {{""}},
    {{""}},
};

const tLanguageText kInitGpsPrompt = {{"Exit GPS initialization to access the main menu."}};
const tLanguageText kRoutePlanPrompt = {{"Exit route planning to access the main menu."}};
const tLanguageText kRouteViewPrompt = {{"Exit route viewing to access the main menu."}};
const tLanguageText kWaypointFindPrompt = {{"Exit waypoint finding to access the main menu."}};
const tLanguageText kSelectPositionPrompt = {{"Exit Select Position to access the main menu."}};

}  // namespace

// These constants have external linkage only because the header declares them extern first; a
// namespace-scope const is otherwise local to its file.
const tLanguageText kSimulatingText = {{"Simulating"}};
const tLanguageText kTooFarNorthText = {{"Too far north.\n"}};
const tLanguageText kTooFarSouthText = {{"Too far south.\n"}};
const tLanguageText kMapNotAvailableText = {{"Map not available."}};
const tLanguageText kOverZoomedText = {{"Over Zoomed"}};
const tLanguageText kActiveMapText = {{"Active Map"}};
const tLanguageText kRangeLabelText = {{"Rng:"}};
const tLanguageText kQuestionTitle = {{"Question"}};
const tLanguageText kCursorStillUpText = {
    {"The cursor is still up so you are not seeing your present position. Would you like to see your present "
     "position?"}};
const tLanguageText kYesText = {{"Yes"}};
const tLanguageText kNoText = {{"No"}};
const tLanguageText kNoticeTitleText = {{"Notice"}};
const tLanguageText kErrorTitleText = {{"Error"}};
const tLanguageText kTakeDownCursorText = {{"You can press the exit key to take down the cursor."}};
const tLanguageText kNoIconText = {{"No icon found to delete."}};
const tLanguageText kWaypointAddedText = {{"Waypoint Added"}};
const tLanguageText kRouteFullText = {
    {"This route is full. You must remove a waypoint from the route before another can be added."}};
const tLanguageText kStoreFullText = {
    {"Out of data storage space. Delete waypoints, routes, icons, or trails to free storage."}};
const tLanguageText kNoMoreWaypointsText = {
    {"No more waypoints are allowed. You must delete an existing waypoint before another can be added."}};
// The trailing space here and in the mile text separates the word from the value appended straight
// after it.
const tLanguageText kExitText = {{"Exit "}};
const tLanguageText kMileText = {{"Mile "}};
// This table and the next two share one unit index: 1 gives "nm", "ft" and "kn".
const tLanguageText kDistanceLabels[3] = {{{"mi"}}, {{"nm"}}, {{"km"}}};
const tLanguageText kSmallDistanceLabels[3] = {{{"ft"}}, {{"ft"}}, {{"m"}}};
const tLanguageText kSpeedLabels[3] = {{{"mph"}}, {{"kn"}}, {{"kph"}}};
const tLanguageText kCompassPointTexts[4] = {
    {{"N"}, "compass point"}, {{"E"}, "compass point"}, {{"S"}, "compass point"}, {{"W"}, "compass point"}};

tString MapModeTitle(int32_t mode, int32_t language)
{
    // The upper bound must follow the table's size. Mode 11 stops here, although it does have a
    // prompt.
    if (mode < 0 || mode > 10) return tString();
    return LanguageText(&kModeTitles[mode], language);
}

tString MapModePrompt(int32_t mode, int32_t language)
{
    switch (mode) {
    case 1: return LanguageText(&kInitGpsPrompt, language);
    case 4: return LanguageText(&kRoutePlanPrompt, language);
    case 5: return LanguageText(&kRouteViewPrompt, language);
    case 6: return LanguageText(&kWaypointFindPrompt, language);
    case 11: return LanguageText(&kSelectPositionPrompt, language);
    default: return tString();
    }
}

tString ExitCalloutText(const tSearchResult& exit, const tString& distance, int32_t language)
{
    // The exit details' texts: [0] the exit number, [1] its description
    // (the exit's name), [2] its mile marker.
    tString text;
    // A non-empty description replaces both the number and the mile marker. Without one, number
    // "12", marker "34" and distance "5 mi" give "Exit 12", "Mile 34" and "5 mi" on three lines.
    if (!exit.texts[1].IsEmpty()) {
        text = exit.texts[1];
    } else {
        text = LanguageText(&kExitText, language);
        text.Append(exit.texts[0]);
        text.AppendChar('\n');
        text.Append(LanguageText(&kMileText, language));
        text.Append(exit.texts[2]);
    }
    // Runs before the distance is appended, so it affects only the exit's own text and leaves the
    // distance as passed in.
    text.ReplaceChar(tWideChar{0, '\r'}, tWideChar{0, ' '});
    text.AppendChar('\n');
    text.Append(distance);
    return text;
}
