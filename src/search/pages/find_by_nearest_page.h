// "Find By Nearest" (page 1/2038): the items nearest to a point, in the order
// the search delivers them, with their distance and bearing from it; ENTER
// opens the information pop-up of the chosen item. The point is the boat, or
// the map cursor when the page opens while the cursor is shown. Three lists:
//   - map features of one category (optionally one subcategory), filtered by
//     the Name Filter text or fixed to one name (opened by Find By Name for a
//     name several features share);
//   - the user's waypoints;
//   - "Find Recent": the places navigated to lately, in stored order, without
//     distance or bearing.
// The searches run in the DataSearch task through the search front end
// (events 23 and 24); a map search may answer in parts and the page shows
// "(Busy)" until the last one. Event 37 reloads the user-data lists.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/counted_handle.h"
#include "foundation/string.h"
#include "foundation/unit_settings.h"
#include "maps/database/database_client.h"
#include "position/geodesy/magnetic_model.h"
#include "foundation/map_coordinates.h"
#include "search/pages/find_pages.h"
#include "search/recent_finds.h"
#include "search/search_records.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_id.h"
#include "ui/framework/window.h"

class tTableList;

inline constexpr tPageId kFindByNearestPageId{1, 2038};

// The distance cell: sea miles in the distance unit (0 statute miles, 1 sea
// miles, 2 kilometres), two decimals by magnitude.
[[nodiscard]] tString NearestDistanceText(double seaMiles, int32_t distanceUnit);

// The error of a map search that found nothing, even for an empty filter:
// the name pattern when searching by name, else the subcategory (when used)
// and the category.
[[nodiscard]] tString NoItemsFoundText(bool byName, const tString& nameKey, bool useSubcategory,
                                       const tString& subcategory, const tString& category, int32_t language);

// What choosing a recent find opens.
struct tRecentFindTarget {
    enum eKind : int32_t { kStoredWaypoint, kMapFeature, kNewWaypoint } kind = kNewWaypoint;
    uint16_t slot = 0xFFFF;  // kStoredWaypoint
    tCountedHandle feature;  // kMapFeature
    tString name;            // the find's name on one line
};
// A user waypoint with the find's position and name (in the sorted waypoint
// order: the first one of kind 0, else the last one found) unless that one
// was made from a map feature (kind 2); else the map feature at the position
// with that name; else a new waypoint is to be made.
[[nodiscard]] tRecentFindTarget ResolveRecentFind(const tNameSlot& find);

class tFindByNearestPage : public tWindow {
public:
    // Slot 3 is the title record's: it holds no control.
    enum : int16_t { kNameFilter = 0, kSubcategory = 1, kList = 2, kTitleRecord = 3, kControlCount = 4 };

    tFindByNearestPage(const tSharedRef<tWindow>& opener, const tFindByNearestArgs& args);

    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void Close() override;
    void OnBroadcast(int32_t event) override;
    void OnControlChanged(int16_t index) override;
    void OnEditChoice(int16_t index) override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;

    // Starts the search of the present mode (or reads the recent finds) and
    // rebuilds the list.
    void StartSearch();
    // Rebuilds the list from the present result.
    void FillList();
    // Copies the front end's result of event 23 or 24 and rebuilds.
    void TakeWaypointResult();
    void TakeMapResult();

    [[nodiscard]] tTableList* List() const;
    // The Name Filter and Sub-Category controls are hidden (user data or a
    // fixed name): the list covers their place.
    [[nodiscard]] bool FilterHidden() const { return userData != 0 || fixedName != 0; }

    tString filter;
    uint8_t busy = 0;
    uint8_t userData = 0;
    uint8_t recent = 0;
    int32_t kind = 0;
    tString category;
    tString subcategory;
    uint8_t useSubcategory = 0;
    tString nameKey;
    uint8_t byName = 0;
    uint8_t fixedName = 0;
    tPageOpenArgs open;
    uint8_t closeOpener = 0;
    tLatLon origin;
    uint8_t waypointResultReady = 0;
    tCountedArray<tNearbyWaypoint> waypointResult;
    uint8_t mapResultReady = 0;
    uint8_t mapResultComplete = 0;
    tCountedArray<tNearbyResult> mapResult;
    tRecentFindsList recentFinds;
    std::vector<tString> details;
    tUnitSettings units{};
    tMagneticModel magnetic;
    uint8_t showDistance = 1;
    uint8_t showIcons = 1;
    uint8_t fromPresentPosition = 1;
    uint8_t searchOption = 0;
    uint8_t loadLastName = 0;

private:
    void FillSubcategories();
    void SubcategoryChosen();
    void EmptyMapResult();
    void CloseWithMessage(const tString& title, const tString& text, int32_t icon, int32_t timeoutMs);
    void OpenChoice();
    void OpenRecentFind(const tNameSlot& find);
    void SetFilterFocusable(bool focusable);
    [[nodiscard]] int32_t ResultRows() const;

    tPageControls<kControlCount> mControls;
    // Whether the Sub-Category box may take the focus (it has a choice).
    bool mSubcategoryFocusable = false;
    // The map's names of the subcategory box's rows after "Entire Category"
    // (the box shows them in the page's language).
    std::vector<tString> mSubcategoryKeys;
};
