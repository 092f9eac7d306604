// How other pages open the find pages. Each opener builds its page as a
// child window of the opener (or of the requester for a chooser) and hands
// it to the GroupManager; nothing is opened when the page cannot be made.
//
//   opener                    page                       id
//   OpenFindChooser           tCategoriesPage "Find..."  1/2036 (chooser form)
//   OpenFindByPage            tFindByPage "Find By"      1/2037
//   OpenFindByNamePage        tFindByNamePage            1/2039
//   OpenFindByNearestPage     tFindByNearestPage         1/2038
//   OpenSelectSymbol          tSelectSymbolPage          1/2016
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "search/search_records.h"
#include "ui/framework/window.h"
#include "ui/services/page_open_args.h"

// "Find..." opened by a page that needs the user to pick a place: always
// 1/2036, a child of the requester, without quick save. newWaypointFlag is
// handed to the New Waypoint page.
void OpenFindChooser(tWindow& requester, const tPageOpenArgs& args, uint8_t newWaypointFlag);

// "Find By": by name or by nearest, for the user's waypoints (waypointsMode)
// or one map category, narrowed to the subcategory when hasSubcategory.
void OpenFindByPage(tWindow& opener, bool waypointsMode, const tString& category, const tString& subcategory,
                    bool hasSubcategory, const tPageOpenArgs& args);

// The sources of the Find By Name page.
enum tFindSource : int32_t {
    FindUserWaypoints = 0,
    FindMapNames = 1,
    FindStreetNames = 2,
    FindCityNames = 3,
    FindHighwayNames = 4,
};

// The opening record of the Find By Name page (tStreetName = tNameEntry,
// tLocality = tPlaceTexts).
struct tFindByNameArgs {
    int32_t source = FindUserWaypoints;
    tPageOpenArgs open;
    int32_t kind = 0;
    tString category;
    tString subcategory;
    uint8_t useSubcategory = 0;
    void (*onStreet)(tWindow& opener, const tNameEntry& street) = nullptr;
    uint8_t streetStart = 0;
    tNameEntry streetKey;
    void (*onCity)(tWindow& opener, const tPlaceTexts& city) = nullptr;
    uint8_t cityFromFirst = 1;
    tPlaceTexts cityKey;
};
void OpenFindByNamePage(tWindow& opener, const tFindByNameArgs& args);

// Whether "Go To Waypoint" in the information pop-up of a found item closes
// the find pages behind it as well, so that the map shows the navigation at
// once: yes, unless a chooser's own action takes the place of Go To.
inline bool GoToClosesFind(const tPageOpenArgs& open) { return open.customAction == 0; }

// The Find By Nearest page's constructor arguments, in their order.
struct tFindByNearestArgs {
    uint8_t searchOption = 0;
    uint8_t fromPresentPosition = 1;
    uint8_t userData = 0;
    uint8_t recent = 0;
    int32_t kind = 0;
    tString category;
    tString subcategory;
    uint8_t useSubcategory = 0;
    tString name;
    uint8_t byName = 0;
    uint8_t loadLastName = 0;
    tPageOpenArgs open;
    uint8_t closeOpener = 0;
};
void OpenFindByNearestPage(tWindow& opener, const tFindByNearestArgs& args);

// "Select Symbol": the 63 map symbols with initialSymbol selected (row 0
// when it is not among them); however the page closes, chosen gets the
// requester and the symbol of the current row.
void OpenSelectSymbol(tWindow& requester, int32_t initialSymbol,
                      void (*chosen)(tWindow& requester, int32_t symbol));
