// The data viewer, "Data Viewer": a tree of every live data item the unit
// can offer now, by category and data source, with check marks on the
// chosen ones.
//
//   window mode, page 1:30 (page factory): the user picks the one item the
//     focused data window shows; on close the window's item is replaced by a
//     data page of the chosen item (page 0:2000, or 0:2002 for "CDI
//     Graphic");
//   overlay mode, page 4:33 (opened by the overlay data page from its add
//     row): checking a row adds an overlay box, unchecking removes it, up to
//     the layout's item limit.
//
// The tree is rebuilt on event 2 (stored data items changed), keeping the
// expanded headings and the selection.
//
// Other names of the user-data store calls the page makes:
//   GetPageLayoutPage    tDataStorageClient::GetLayoutActiveWindow
//   SetWindowItem        tDataStorageClient::AddWindowItem (appends)
//   CommitWindow         tDataStorageClient::SaveWindow
#pragma once

#include <cstdint>
#include <vector>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/pages/overlay_edit.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tTreeView;

inline constexpr tPageId kDataViewerPageId{1, 30};
inline constexpr tPageId kDataViewerOverlayPageId{4, 33};
inline constexpr int32_t kDataViewerCategoryCount = 10;
// The event that says the set of stored data items changed.
inline constexpr int32_t kDataItemsChangedEvent = 2;

class tDataViewerPage : public tWindow {
public:
    // Window mode (the page factory).
    explicit tDataViewerPage(const tPageArgs& args);
    // Overlay mode, a child of the overlay data page.
    tDataViewerPage(const tSharedRef<tWindow>& opener, const tOverlayEditCallbacks& callbacks);
    ~tDataViewerPage() override;

    void SetUp() override;
    void Fill() override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnEditChoice(int16_t index) override;
    void OnControlChanged(int16_t index) override;
    void OnBroadcast(int32_t event) override;
    void Close() override;

    [[nodiscard]] bool IsChosen(const tDataItemRef& ref) const;
    void BuildTree();

    [[nodiscard]] tTreeView* Tree() const;
    [[nodiscard]] bool OverlayMode() const { return mMode != 30; }
    [[nodiscard]] int32_t ItemLimit() const { return mItemLimit; }
    [[nodiscard]] const tDataItemRef& ChosenItem() const { return mChosen; }
    [[nodiscard]] const tOverlayLayout& LayoutCopy() const { return mCallbacks.layout; }
    // The reference of tree row `row` in display order of every node
    // (headings hold data id 103); null past the end.
    [[nodiscard]] const tDataItemRef* RowRef(int32_t nodeId) const;

    static constexpr int16_t kControlCount = 2;

private:
    void AddDataRows();
    // Adds a node; its id (also the index of its reference), or -1.
    int16_t AddRow(const tString& text, int16_t parent, bool topLevel, const tDataItemRef& ref, bool checked);
    // Records the current row's expanded state for later rebuilds.
    void NoteExpanded();
    void RemoveEmptyHeadings();
    [[nodiscard]] uint8_t ExpandedState(int32_t nodeId) const;

    tPageControls<kControlCount> mControls;
    int32_t mMode = 30;
    tDataItemRef mCurrent;
    tDataItemRef mChosen;
    int32_t mHeadingRows[kDataViewerCategoryCount] = {};
    int32_t mCurrentRow = 0;
    int32_t mCheckedRows = 0;
    std::vector<tDataItemRef> mRowRefs;   // by node id
    std::vector<uint8_t> mExpanded;       // by node id, kept across rebuilds by reference
    std::vector<std::pair<tDataItemRef, uint8_t>> mKeptExpanded;
    int32_t mItemLimit = 0;
    int32_t mItemLimitCopy = 0;
    int32_t mLayoutNumber = 0;
    tOverlayEditCallbacks mCallbacks;
    int32_t mAvailabilityMode = 3;
    tOverlayWindowPlace mPlace;
    uint8_t mAvailabilityFlag = 0;
    uint8_t mFirstBuild = 1;
    uint8_t mRestoreSelection = 0;
    int16_t mRememberedSelection = 0;
    int32_t mEvents[1] = {kDataItemsChangedEvent};
};

// The page factory's maker of page 1:30.
[[nodiscard]] tSharedRef<tWindow> MakeDataViewerPage(const tPageArgs& args);
