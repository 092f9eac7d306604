// The ModeServer (service 13): the list of modes the page chooser offers.
//
// A mode is one visible page layout of the user-data store, with its
// visible pages (the layout's windows). The GroupManager rebuilds the list
// at every power-up sequence (LoadModesFromStore); the page chooser (page
// 1:1, mode_server_window.h) reads it. Both run in the GroupManager task, so
// the list has no lock of its own; node links are shared references.
//
// Modes are kept in ascending order of their sort value (the value stored
// with the layout's name; among equals the newest comes first), pages of a
// mode likewise by the value stored with the window's name. The list also
// keeps the widths the chooser lays itself out with:
//   - each mode's tab width: its name in the language's text font plus 22;
//   - each page's row width: its name in font 12 plus 24;
//   - the widest page row among the modes holding more than one page;
//   - the total tab width of all modes;
//   - the panel width: the larger of the last two, at most 640.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"

class tDataStorageClient;

inline constexpr int32_t kModeTabPadding = 22;
inline constexpr int32_t kPageRowPadding = 24;
inline constexpr int32_t kPageRowHeight = 25;
inline constexpr int32_t kPanelWidthLimit = 640;
inline constexpr int32_t kPageNameFont = 12;

// One page of a mode.
class PageNode : public tHeapObject {
public:
    int32_t page = 0;          // the window number within the layout
    tString name;
    int16_t rowWidth = 0;
    int16_t sortValue = 0;
    tSharedRef<PageNode> previous;
    tSharedRef<PageNode> next;
};

// One mode: a page layout and its pages.
class ModeNode : public tHeapObject {
public:
    int32_t layout = 0;
    int16_t widestPageRow = 0;
    int16_t pageListHeight = 0;  // 25 per listed page
    tString name;
    int16_t tabWidth = 0;
    int16_t sortValue = 0;
    int16_t pageCount = 0;
    tSharedRef<PageNode> firstPage;
    tSharedRef<PageNode> lastPage;
    tSharedRef<ModeNode> previous;
    tSharedRef<ModeNode> next;

    // The first page numbered page, or null.
    [[nodiscard]] tSharedRef<PageNode> FindPage(int32_t page) const;
};

class tModeServer {
public:
    // The one mode list (made on first use, never destroyed).
    [[nodiscard]] static tModeServer& The();

    // Releases every mode; the count and all widths become 0. A node still
    // held elsewhere (by the page chooser) keeps its own fields and pages
    // but leaves the list.
    void ClearModes();
    // Adds the mode of layout, or renames one listed already (its place and
    // pages stay).
    void AddMode(int32_t layout, const tString& name, int16_t sortValue);
    // Adds or renames page of layout's mode; dropped when layout has no mode.
    void AddPage(int32_t layout, int32_t page, const tString& name, int16_t sortValue);

    // The first mode of layout, or null.
    [[nodiscard]] tSharedRef<ModeNode> FindMode(int32_t layout) const;

    [[nodiscard]] int16_t ModeCount() const { return mCount; }
    [[nodiscard]] const tSharedRef<ModeNode>& FirstMode() const { return mFirst; }
    [[nodiscard]] const tSharedRef<ModeNode>& LastMode() const { return mLast; }
    [[nodiscard]] int16_t WidestPageRow() const { return mWidestPageRow; }
    [[nodiscard]] int16_t TotalTabWidth() const { return mTotalTabWidth; }
    [[nodiscard]] int16_t PanelWidth() const { return mPanelWidth; }

private:
    tModeServer() = default;
    void UpdatePanelWidth();

    int16_t mCount = 0;
    tSharedRef<ModeNode> mFirst;
    tSharedRef<ModeNode> mLast;
    int16_t mWidestPageRow = 0;
    int16_t mTotalTabWidth = 0;
    int16_t mPanelWidth = 0;
};

// The client: an empty object whose operations work on the one list
// directly, in the caller's task.
class tModeServerClient {
public:
    void ClearModes();
    void AddMode(int32_t layout, const tString& name, int16_t sortValue);
    void AddPage(int32_t layout, int32_t page, const tString& name, int16_t sortValue);
};

// Rebuilds the list from the store's page layouts: every layout whose stored
// value is not -1 becomes a mode, and every window of it whose stored value
// is not -1 one of its pages. Layout 0, which holds the menus, is never a
// mode. Run by the GroupManager's power-up sequence.
void LoadModesFromStore(tDataStorageClient& store);

