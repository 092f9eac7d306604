// The map category tree in two lists side by side, Category and
// Subcategory, serving two pages:
//
//   1/2035 "Map Categories Drawn": ENTER toggles whether the selected
//          category or subcategory is drawn; besides the categories of the
//          loaded maps it offers the user's own data ("My Waypoints" with
//          "Names", "Symbols" and "Distances", "My Icons", "My Trails").
//   1/2036 "Find...": "My Waypoints" ("Saved", "New") and the searchable
//          map categories; ENTER opens "Find By" for the choice, or the New
//          Waypoint page. Built by the page factory (the WAYPOINT key of a
//          display page) it saves a waypoint at once on a second WAYPOINT;
//          opened by a page that needs a place picked (OpenFindChooser) it
//          hands that page's open arguments on.
//
// The category names and their drawn / listed / searchable bytes come from
// the user-data store's named attributes (filled by the map database from
// the loaded maps); the user-data flags from settings group 31 (entry 0,
// with entry 1 kept as a copy).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/string.h"
#include "maps/database/map_options.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"
#include "ui/services/page_open_args.h"

class tTableList;

inline constexpr tPageId kMapCategoriesPageId{1, 2035};
inline constexpr tPageId kFindPageId{1, 2036};

// The Category list's selected and top rows a later page of the same mode
// opens with (for the life of the program; index 0 "Find...", 1 "Map
// Categories Drawn").
struct tRememberedCategoryRows {
    int32_t selected = 0;
    int32_t top = 0;
};
[[nodiscard]] tRememberedCategoryRows& RememberedCategoryRows(int32_t mode);

class tCategoriesPage : public tWindow {
public:
    enum : int16_t { kCategoryList = 0, kSubcategoryList = 1, kControlCount = 2, kRecordCount = 3 };

    // Made by the page factory: 1/2035, or 1/2036 with quick save.
    explicit tCategoriesPage(const tPageArgs& args);
    // "Find..." as a chooser of requester: a child window without quick save.
    tCategoriesPage(const tSharedRef<tWindow>& requester, const tPageOpenArgs& args, uint8_t newWaypointFlag);

    void SetUp() override;
    void Fill() override;
    void Update() override;
    void OnControlChanged(int16_t index) override;
    void OnEditChoice(int16_t index) override;
    void Paint() override;
    void Close() override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnWaypointKey(uint8_t pressed) override;

    // Rebuilds both lists from the store (the page's data-changed step).
    void RefreshLists();

    [[nodiscard]] bool IsFindPage() const { return mMode == 0; }
    [[nodiscard]] tTableList* CategoryList() const;
    [[nodiscard]] tTableList* SubcategoryList() const;
    // Rows above the map categories in the Category list.
    [[nodiscard]] int32_t FixedRows() const { return IsFindPage() ? 1 : 3; }
    [[nodiscard]] const std::vector<tString>& CategoryNames() const { return mCategoryNames; }
    [[nodiscard]] const std::vector<tString>& SubcategoryNames() const { return mSubcategoryNames; }
    [[nodiscard]] bool QuickSave() const { return mQuickSave != 0; }
    [[nodiscard]] bool CalloutShown() const { return mCallout != 0; }
    [[nodiscard]] bool UserWaypointExists() const { return mUserWaypoint != 0; }
    [[nodiscard]] const tPageOpenArgs& OpenArgs() const { return mOpenArgs; }

private:
    // The focus goes to list (leaving the current list's selection mode and
    // entering that list's), which is then drawn active.
    void SwitchToList(int16_t list);
    void ListActivated();
    // ENTER on a row: row and sub are the two lists' selected rows.
    void ToggleDrawn(bool fromSubcategories, int32_t row, int32_t sub);
    void ChooseFind(bool fromSubcategories, int32_t row, int32_t sub);
    void AddFixedRows(tTableList& categories, tTableList& subcategories, int32_t row, const tMapCategories& flags);
    void AddSubcategories(tTableList& subcategories, const tString& category);

    // One slot per record of the page definition, the title's included.
    tPageControls<kRecordCount> mControls;
    int32_t mMode = 1;  // 0 "Find...", 1 "Map Categories Drawn"
    uint8_t mQuickSave = 0;
    uint8_t mCallout = 0;
    tPageOpenArgs mOpenArgs;
    uint8_t mNewWaypointFlag = 1;
    std::vector<tString> mCategoryNames;
    std::vector<tString> mSubcategoryNames;
    tString mSelectedName;
    int32_t mLastCategory = -1;
    uint8_t mUserWaypoint = 0;
    uint8_t mChanged = 0;
    uint8_t mFirstRefresh = 1;
};

// The page factory's maker of 1/2035 and 1/2036.
[[nodiscard]] tSharedRef<tWindow> MakeCategoriesPage(const tPageArgs& args);
