// "Find By Name" (page 1/2039): finds one name in a long sorted list by
// spelling it one character at a time in the name field, then choosing it
// from the list below. One page serves five sources: the user's waypoints
// (read whole and sorted), the names of one map category (a window of names
// around the spelled text, asked of the DataSearch task through the search
// front end and shown through 200 virtual rows), and the street, city and
// highway name indexes (exactly the entries in view, fetched by synchronous
// look-ups). A chosen waypoint or place opens the information pop-up, a name
// several places share opens Find By Nearest, and a chosen index entry goes
// to the opener's callback.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/string.h"
#include "search/data_search_mails.h"
#include "search/pages/find_pages.h"
#include "search/pages/last_searched_name.h"
#include "search/search_records.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_id.h"
#include "ui/framework/window.h"

class tTableList;
class tEntryField;

inline constexpr tPageId kFindByNamePageId{1, 2039};
// The map-name source's virtual rows and the row its window is placed at.
inline constexpr int32_t kFindByNameVirtualRows = 200;
inline constexpr int32_t kFindByNameMiddleRow = 100;
// Names asked for before the spelled one.
inline constexpr int16_t kFindByNameRowsBefore = 2;

// Where an index window goes in the list. p: the entry's position in the
// index; before: the rows asked for before it; placedBefore: the rows the
// window holds before it; rows: the visible rows plus one; total: the index's
// entry count. first is the list row of window row 0, selection the entry's
// list row, endShift how far the window was moved back at the end.
struct tIndexWindowPlacement {
    int32_t first = 0;
    int32_t endShift = 0;
    int32_t selection = 0;
};
[[nodiscard]] tIndexWindowPlacement PlaceIndexWindow(int32_t p, int32_t before, int32_t placedBefore, int32_t rows,
                                                     int32_t total);

// Where a map-name result goes: count names with the spelled one at k, the
// list showing rows (visible rows plus one). virtualRows is the list's new
// row count.
struct tNameWindowPlacement {
    int32_t windowBase = 0;
    int32_t firstOffset = 0;
    int32_t virtualRows = kFindByNameVirtualRows;
    int32_t selection = 0;
};
[[nodiscard]] tNameWindowPlacement PlaceNameResult(int32_t count, int32_t k, int32_t rows, int32_t virtualRows);

// A row of the street and highway lists: the street text, then
// " (St, Ave, Pl...)" after a name without directions and without "(".
[[nodiscard]] tString StreetRowText(const tNameEntry& street, int32_t language);

class tFindByNamePage : public tWindow {
public:
    enum : int16_t { kName = 0, kList = 1, kTitle = 2, kControlCount = 3 };

    struct tWaypointEntry {
        tString name;
        uint16_t slot = 0;
        int32_t icon = 0;
    };

    tFindByNamePage(const tSharedRef<tWindow>& opener, const tFindByNameArgs& args, int16_t unused = 0);
    ~tFindByNamePage() override;

    void SetUp() override;
    void Fill() override;
    void AfterFill() override;
    void OnDeactivate() override;
    void OnBroadcast(int32_t event) override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;

    // Rebuilds the list from the source (after fill, on event 37, and after
    // LEFT at the first character).
    void Reload();
    // Takes the front end's name-search result (event 39).
    void TakeNameResult();

    // The cells of list row r (the column callbacks, under the mutex).
    [[nodiscard]] tString RowText(int32_t row, bool displayColumn) const;
    void RowIcon(int32_t row, int32_t& bitmapSet, int32_t& icon) const;
    [[nodiscard]] tString IndexRowText(int32_t row) const;
    [[nodiscard]] tString CityRowText(int32_t row) const;
    // The plain name of row r, for the name field and the character steps.
    [[nodiscard]] tString RowName(int32_t row) const;

    [[nodiscard]] tTableList* List() const;
    [[nodiscard]] tEntryField* NameField() const;

    // ---- state ------------------------------------------------------------
    tFindByNameArgs args;
    std::vector<tWaypointEntry> waypoints;
    int32_t virtualRows = kFindByNameVirtualRows;
    tCountedArray<tNameListEntry> matches;
    std::vector<tString> details;
    std::vector<int32_t> matchIcons;  // bitmap set and symbol, two per match
    int32_t indexTotal = 0;
    tCountedArray<tNameListRow> window;
    int32_t cityTotal = 0;
    tCountedArray<tCityListRow> cityWindow;
    int16_t cursor = 0;
    int32_t windowBase = 0;
    int16_t visibleRows = 0;
    int32_t endShift = 0;
    int32_t firstOffset = 0;
    uint8_t aviation = 0;

    // Rows of the fetched index window.
    [[nodiscard]] int32_t WindowCount() const;

private:
    [[nodiscard]] bool IndexSource() const;
    [[nodiscard]] tIndexPosition WindowKey(int32_t w) const;
    [[nodiscard]] int32_t WindowRowCount(int32_t w) const;
    [[nodiscard]] bool HasData() const;
    void SetUpColumns();
    void ReloadWaypoints();
    void ReloadNames();
    void ReloadIndex();
    void StartSearch(const tString& text);
    // Fetches the index window around key at position p with before rows
    // before it and places it in the list.
    void FetchIndexWindow(const tIndexPosition& key, int32_t p, int32_t before);
    void BuildDetailTexts();
    void ShowSelectedName();
    void SelectWaypointRow(int32_t row);
    // The character steps of the waypoint and index sources: the row (index
    // entry) the step reaches; false when it is the same.
    bool StepWaypoint(bool up, int32_t at);
    bool StepIndex(bool up, int32_t at);
    void NameFieldUpDown(bool up, uint8_t pressed);
    void ListUpDown(bool up, uint8_t pressed);
    void RestartAtA();
    void Choose();
    void ShowErrorAndClose(const tLanguageText& text);
    [[nodiscard]] tNameListQuery Query(const tString& text) const;

    tPageControls<kControlCount> mControls;
    int32_t mEvents[2] = {37, 39};
    int32_t mCallbackId = 0;
};

// Opens the page over opener (see find_pages.h).
void OpenFindByNamePage(tWindow& opener, const tFindByNameArgs& args);
