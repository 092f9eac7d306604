// The menu server: the state of the unit's menus, shared by every task that
// opens menus or adds items to the page menu.
//
// It keeps the stack of open menu levels (one menu window, page 1:0, per
// level on the GroupManager's pop-up stack), the extra items the focused
// page adds to its page menu, the hint shown under the page menu and the y
// of the selected item of the menu last painted (where a submenu opens).
//
// Menu nodes: 0 is the page menu, 1 the main menu, every other number a
// submenu. The items of node n are the window items of window n of page
// layout 0 of the user-data store.
//
// There are no requests: every operation is a direct call through
// tMenuServerClient on the one tMenuServer, under its mutex, in the
// caller's task. Opening and closing a level posts OpenPopup / ClosePopup
// (1:0) to the GroupManager while the mutex is held; the GroupManager
// handles them later in its own task.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "kernel/sync.h"

// Node numbers with a meaning of their own.
inline constexpr int32_t kPageMenuNode = 0;
inline constexpr int32_t kMainMenuNode = 1;
// What TopNode answers while no menu is open.
inline constexpr int32_t kNoMenuNode = 1000;
// Deepest menu stack.
inline constexpr int16_t kMaxMenuDepth = 20;
// Most page-menu items kept (a menu shows at most 40 entries in all).
inline constexpr int16_t kMaxPageMenuItems = 40;

// One item a page adds to its page menu: the menu item page group:number,
// and its place among the others (ascending order).
struct tPageMenuItem {
    int32_t group = 0;
    int32_t number = 0;
    int16_t order = 0;
};

class tMenuServer {
public:
    // The one menu server (built before the tasks start).
    static tMenuServer& The();

    tMenuServer() = default;
    tMenuServer(const tMenuServer&) = delete;
    tMenuServer& operator=(const tMenuServer&) = delete;

    // Push node and ask for pop-up 1:0, unless kMaxMenuDepth levels are open.
    void OpenMenu(int32_t node);
    // Pop one level and ask to close pop-up 1:0; nothing with no level open.
    void CloseMenu();
    // Close every open level (one ClosePopup 1:0 per level).
    void CloseAllMenus();

    // Inserts the item in front of the first item whose order is not below
    // order (the newest first among equals); nothing when an item with the
    // same group and number is there already or the list is full.
    void AddPageMenuItem(int32_t group, int32_t number, int16_t order);
    // Removes the first item with that group, number and order.
    void RemovePageMenuItem(int32_t group, int32_t number, int16_t order);
    void ClearPageMenuItems();
    [[nodiscard]] int16_t PageMenuItemCount();
    // Item i of the list (false outside 0..count-1).
    bool PageMenuItemAt(int16_t i, tPageMenuItem& item);

    void SetMenuHint(uint8_t flag, const tString& text);
    void GetMenuHint(uint8_t& flag, tString& text);

    // The top node of the stack (kNoMenuNode when empty).
    [[nodiscard]] int32_t TopNode();
    // Replaces the top node (nothing when the stack is empty).
    void ReplaceTopNode(int32_t node);
    [[nodiscard]] int16_t Depth();
    [[nodiscard]] int16_t SubmenuY();
    void SetSubmenuY(int16_t y);

    // The mutex every operation takes; the menu window holds it while it
    // builds its items. Recursive, so operations may be called under it.
    [[nodiscard]] tMutex& Mutex() { return mMutex; }

    // Back to the state at start (no levels, no items, hint flag set, empty
    // hint). For tests; no pop-up is closed.
    void Reset();

private:
    tMutex mMutex{0, "MenuServer"};
    tPageMenuItem mItems[kMaxPageMenuItems];
    int16_t mItemCount = 0;
    int16_t mSubmenuY = 0;
    int32_t mStack[kMaxMenuDepth] = {};
    int16_t mDepth = 0;
    uint8_t mHintFlag = 1;
    tString mHint;
};

// The client pages and the GroupManager use: an empty object whose methods
// call the one tMenuServer.
class tMenuServerClient {
public:
    void OpenMenu(int32_t node) { tMenuServer::The().OpenMenu(node); }
    void CloseMenu() { tMenuServer::The().CloseMenu(); }
    void CloseAllMenus() { tMenuServer::The().CloseAllMenus(); }
    void AddPageMenuItem(int32_t group, int32_t number, int16_t order)
    {
        tMenuServer::The().AddPageMenuItem(group, number, order);
    }
    void RemovePageMenuItem(int32_t group, int32_t number, int16_t order)
    {
        tMenuServer::The().RemovePageMenuItem(group, number, order);
    }
    void ClearPageMenuItems() { tMenuServer::The().ClearPageMenuItems(); }
    void SetMenuHint(uint8_t flag, const tString& text) { tMenuServer::The().SetMenuHint(flag, text); }
};
