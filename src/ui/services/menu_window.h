// The menu window (page 1:0): one open menu level, a column of menu item
// windows (page group 4) made by the page factory from the items of the
// level's menu node. The menu server keeps the stack of levels; the
// GroupManager stacks one menu window per level on its pop-up stack.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "userdata/map_settings.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

inline constexpr int16_t kMenuMaxItems = 40;
inline constexpr int16_t kMenuWidth = 320;
inline constexpr int16_t kMenuItemHeight = 25;

class tMenuWindow : public tWindow {
public:
    explicit tMenuWindow(const tPageArgs& args);
    ~tMenuWindow() override;

    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnPagesKey(uint8_t pressed) override;
    void OnMenuKey(uint8_t pressed) override;
    void OnPowerKey(uint8_t pressed) override;
    void Update() override;
    void AfterOpen() override;
    void Fill() override;
    void OnDeactivate() override;
    void Paint() override;

    // Makes the items of node (under the menu server's mutex) and sizes the
    // window; a node without items closes this level.
    void BuildItems(int32_t node);
    // Moves the selection by step (-1 or +1), wrapping, and asks for a
    // repaint.
    void MoveSelection(int16_t step);

    [[nodiscard]] int16_t ItemCount() const { return itemCount; }
    [[nodiscard]] int16_t Selected() const { return selected; }
    // The item window of entry i (null outside the items).
    [[nodiscard]] tWindow* ItemAt(int16_t i) const;

    tPageHandle holders[kMenuMaxItems];
    int16_t itemCount = 0;
    int16_t selected = 0;
    int16_t topMargin = 3;
    int16_t listPageCount = 0;
    int16_t listPageEnds[kMenuMaxItems] = {};
    uint8_t moved = 0;
    uint8_t hintFlag = 0;
    tString hint;
    uint8_t fullRepaint = 0;
    int16_t itemToRepaint = -1;
    uint8_t fullHeight = 0;
    uint8_t painted = 0;
    uint32_t paintedPass = 0;  // GroupManagerScreenPasses() at the last paint
    tMapSettings mapSettings;

private:
    // Hands window event e to the selected item.
    void ToSelected(int32_t event);
    void ToItem(int16_t i, int32_t event);
    void ReleaseHolders(int16_t from);
};

// The page factory's maker for 1:0.
tSharedRef<tWindow> MakeMenuWindow(const tPageArgs& args);
