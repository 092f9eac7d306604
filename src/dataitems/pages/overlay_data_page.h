// Page 1:23, "Overlay Data Shown": the editor of the overlay boxes of the
// display page on screen. It lists the boxes of that page's layout with
// their sizes (LEFT and RIGHT change the size), moves a box with the arrow
// keys, and opens the data information page for a box (ENTER on its row) or
// the data viewer for a new box (ENTER on the add row); those pages call
// back through tOverlayEditCallbacks. Every change is stored at once as the
// layout's record (group 84, entry = the layout number) and the display is
// refreshed.
//
// The page edits the layout of the display page on screen
// (ActiveOverlayLayout); when no display page shows overlays it edits a
// layout it loads from the store itself, so the edits are still kept.
//
// Other names of the user-data store calls the page makes:
//   GetPageLayoutPage    tDataStorageClient::GetLayoutActiveWindow
//   GetWindowPage        tDataStorageClient::GetWindowSelectedItem
#pragma once

#include <cstdint>

#include "dataitems/overlay_item.h"
#include "dataitems/pages/overlay_edit.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tTableList;

inline constexpr tPageId kOverlayDataPageId{1, 23};
inline constexpr int16_t kOverlayMaxMoveStep = 15;

class tOverlayDataPage : public tWindow {
public:
    explicit tOverlayDataPage(const tPageArgs& args);
    ~tOverlayDataPage() override;

    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnEditChoice(int16_t index) override;
    void Close() override;

    // The edit operations (the caller holds the window mutex).
    void AddItem(const tOverlayItem& box);
    void RemoveItem(const tOverlayItem& box);
    void StartMove();
    void ReplaceItem(const tOverlayItem& box);
    void RebuildList();
    // A box changed: its gauge control is made again, the layout stored and
    // the list rebuilt.
    void DataChanged();

    // The locked forms handed out in tOverlayEditCallbacks.
    static void AddEntry(const tSharedRef<tWindow>& page, const tOverlayItem& box);
    static void RemoveEntry(const tSharedRef<tWindow>& page, const tOverlayItem& box);
    static void StartMoveEntry(const tSharedRef<tWindow>& page, const tOverlayItem& box);
    static void ReplaceEntry(const tSharedRef<tWindow>& page, const tOverlayItem& box);

    [[nodiscard]] tOverlayLayout* Layout() const { return mLayout; }
    [[nodiscard]] int16_t Selection() const { return mSelection; }
    [[nodiscard]] int32_t LayoutNumber() const { return mLayoutNumber; }
    [[nodiscard]] bool Moving() const { return mMoving != 0; }
    [[nodiscard]] int16_t MoveStep() const { return mMoveStep; }
    [[nodiscard]] tTableList* List() const;

    static constexpr int16_t kControlCount = 3;

private:
    [[nodiscard]] bool SelectionIsBox() const;
    // Falls back to the stored layout when the display page is gone.
    void KeepLayout();
    void SaveLayout();
    void EndMove();
    // One arrow key while a box moves (direction as eFocusDirection).
    void MoveKey(int32_t direction, uint8_t pressed);
    // The bundle for the opened pages.
    [[nodiscard]] tOverlayEditCallbacks MakeCallbacks(const tOverlayItem& box);

    tPageControls<kControlCount> mControls;
    int16_t mMoveStep = 0;
    uint8_t mMoving = 0;
    tOverlayLayout* mLayout = nullptr;
    tOverlayLayout mOwnLayout;  // edited when no display page shows overlays
    tOverlayWindowPlace mPlace;
    int16_t mSelection = 0;
    int32_t mLayoutNumber = 0;
};

// The page factory's maker of page 1:23.
[[nodiscard]] tSharedRef<tWindow> MakeOverlayDataPage(const tPageArgs& args);
