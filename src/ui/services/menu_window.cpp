/*
 * Shows one menu level as a column of item pages and passes keys on to the selected one. The
 * constructor places the window, Fill chooses the node and hint, and BuildItems creates the items
 * and then settles the final size. Key handlers move the selection, change the menu server's stack
 * or forward an event to an item, and Paint redraws either everything or just the rows a move
 * touched. The node on show is kept in the server, not in the window, so painting and the MENU key
 * ask for it again each time.
 */
#include "ui/services/menu_window.h"

#include <algorithm>

#include "faces/event_core.h"
#include "foundation/group_manager_requests.h"
#include "graphics/view.h"
#include "ui/framework/default_layouts.h"
#include "ui/framework/language_text.h"
#include "ui/controls/text_callout.h"
#include "ui/services/group_manager.h"
#include "ui/services/menu_server.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr int32_t kMenuFont = 12;
constexpr int16_t kScreenWidth = 640;
// The last visible row, one less than the height, because right and bottom are inclusive edges.
constexpr int16_t kScreenBottom = 479;
constexpr int16_t kScreenHeight = 480;
constexpr int16_t kSubmenuX = 316;
constexpr int32_t kRepeatIntervalMs = 200;

constexpr tLanguageText kMenuHint = {{"Press the MENU key again to access the main menu."}};

// Nodes that open at the top left; every other node opens beside its
// parent's selected item.
bool OpensAtOrigin(int32_t node)
{
    return node == 0 || node == 1 || node == 7 || node == 8;
}


}  // namespace

// The node must already be on the server's stack, since the window's place depends on it. With an
// empty stack TopNode gives kNoMenuNode, which is placed like a submenu. The height of 29 is
// provisional until BuildItems runs.
tMenuWindow::tMenuWindow(const tPageArgs& args)
    : tWindow(args, tScreenPoint{0, 0}, tPageSize{kMenuWidth, 29}, 0)
{
    tMenuServer& server = tMenuServer::The();
    const int32_t node = server.TopNode();
    if (!OpensAtOrigin(node)) {
        x = kSubmenuX;
        y = server.SubmenuY();
        // From column 316 there is room for 324 pixels; a wider menu is moved left until it ends
        // at column 639.
        if (x + kMenuWidth > kScreenWidth) x = kScreenWidth - kMenuWidth;
    }
    right = static_cast<int16_t>(x + width - 1);
    bottom = static_cast<int16_t>(y + height - 1);
}

tMenuWindow::~tMenuWindow()
{
    ReleaseHolders(0);
}

// The pointer is borrowed from the holder, so don't keep it across a rebuild or OnDeactivate,
// which replace or empty the holders.
tWindow* tMenuWindow::ItemAt(int16_t i) const
{
    if (i < 0 || i >= itemCount) return nullptr;
    return static_cast<tWindow*>(holders[i].window.Object().Get());
}

// Runs to kMenuMaxItems and not to itemCount, so that pages from a longer earlier build are
// dropped too.
void tMenuWindow::ReleaseHolders(int16_t from)
{
    for (int16_t i = from; i < kMenuMaxItems; ++i) holders[i] = tPageHandle{};
}

// The range check lets callers pass selected unchecked: in an empty menu, index 0 reaches nothing.
void tMenuWindow::ToItem(int16_t i, int32_t event)
{
    if (i < 0 || i >= itemCount) return;
    PageHandleEvent(holders[i], event, 0, 0);
}

void tMenuWindow::ToSelected(int32_t event)
{
    ToItem(selected, event);
}

void tMenuWindow::Fill()
{
    tMenuServer& server = tMenuServer::The();
    int32_t node = server.TopNode();
    // A page that added no items gets the main menu at once, even if the stored layout has items
    // for node 0.
    if (node == kPageMenuNode && server.PageMenuItemCount() == 0) node = kMainMenuNode;
    server.GetMenuHint(hintFlag, hint);
    // A set flag replaces the server's text with the built-in hint in the window's language; a
    // zero flag keeps the page's own text.
    if (hintFlag != 0) hint = LanguageText(&kMenuHint, language);
    BuildItems(node);
}

void tMenuWindow::BuildItems(int32_t node)
{
    tMenuServer& server = tMenuServer::The();
    // Held to the end, so the number of added items counted below still fits the list when they
    // are fetched one by one.
    tMutexGuard guard(server.Mutex());
    // Fill may have switched from node 0 to 1, and OnMenuKey and Paint go by the server's top
    // node, so it has to be written back.
    server.ReplaceTopNode(node);
    topMargin = 3;

    tDataStorageClient store;
    int16_t stored = 0;
    (void)store.GetWindowItemCount(kMenuLayout, node, stored);
    if (stored < 0) stored = 0;
    int32_t count = stored;
    if (node == kPageMenuNode) count += server.PageMenuItemCount();
    // Added items come after the stored ones, so they are the first to be cut when the total is
    // too large.
    count = std::min<int32_t>(count, kMenuMaxItems);

    // An estimate from the expected count, needed because y must be known before the items get
    // their positions. At y 300 a height of 200 would end at row 499, so y becomes 272.
    height = static_cast<int16_t>(kMenuItemHeight * count + 4);
    if (y + height - 1 > kScreenBottom) y = static_cast<int16_t>(std::max(0, 472 - height));

    selected = 0;
    itemCount = 0;
    tCountedHandle surface;
    if (view) view->GetSurface(surface);
    for (int32_t i = 0; i < count; ++i) {
        int32_t key[2] = {};
        tDataItemRef data;  // none: source -1, address 255, data id 103
        if (i < stored) {
            int16_t position[2] = {};
            int16_t size[2] = {};
            if (store.GetWindowItem(kMenuLayout, node, static_cast<int16_t>(i), key, position, size, data) !=
                kStoreOk) {
                continue;
            }
        } else {
            // Added items are numbered from the end of the stored ones: with 5 stored, i = 6
            // fetches added item 1.
            tPageMenuItem item;
            if (!server.PageMenuItemAt(static_cast<int16_t>(i - stored), item)) continue;
            key[0] = item.group;
            key[1] = item.number;
        }
        tPageManager& manager = pageManager != nullptr ? *pageManager : ThePageManager();
        tPageHandle handle;
        uint8_t a = 0;
        uint8_t b = 0;
        uint8_t c = 0;
        // The row comes from itemCount and not from i, so an item that was skipped leaves no gap.
        const int16_t itemY = static_cast<int16_t>(y + 3 + kMenuItemHeight * itemCount);
        const int32_t status =
            manager.PageFactory(surface, tPageId{key[0], key[1]}, static_cast<int16_t>(x + 3), itemY,
                                static_cast<int16_t>(width - 4), kMenuItemHeight, language, &ownerMailbox, &data,
                                handle, a, b, c);
        if (status != kPageStatusOk) continue;
        holders[itemCount] = handle;
        ++itemCount;
        PageHandleEvent(handle, kWindowOpen, 0, 0);
    }
    // Holders left over from an earlier build go.
    ReleaseHolders(itemCount);
    listPageCount = 1;
    listPageEnds[0] = static_cast<int16_t>(itemCount - 1);

    // A level without items takes itself off the stack. The close is only posted, so the rest of
    // this method still runs on a live window.
    if (itemCount == 0) tMenuServerClient().CloseMenu();

    // The final height counts only the items really made: 3 rows on top, 29 for the last item and
    // kMenuItemHeight for each one before it. A single item gives 32.
    height = static_cast<int16_t>(kMenuItemHeight * (itemCount - 1) + 3 + 29);
    if (height > kScreenHeight || fullHeight != 0) height = kScreenHeight;
    bottom = static_cast<int16_t>(y + height - 1);
    if (bottom > kScreenBottom) {
        y = static_cast<int16_t>(std::max(0, kScreenHeight - height));
        bottom = kScreenBottom;
    }
    right = static_cast<int16_t>(x + width - 1);
    fullRepaint = 1;
}

void tMenuWindow::MoveSelection(int16_t step)
{
    if (itemCount <= 0) return;
    // Remembers the row being left, so that a partial paint can redraw it as no longer selected.
    itemToRepaint = selected;
    selected = static_cast<int16_t>(selected + step);
    // Wraps at both ends: with 4 items, down from 3 goes to 0 and up from 0 goes to 3.
    if (selected >= itemCount) selected = 0;
    if (selected < 0) selected = static_cast<int16_t>(itemCount - 1);
    RequestRepaint();
}

// ---- keys ------------------------------------------------------------------------------

void tMenuWindow::OnUpKey(uint8_t pressed)
{
    if (pressed == 0) return;
    // All four arrow keys set moved on a press, and Paint leaves the hint out while it is set.
    moved = 1;
    MoveSelection(-1);
}

void tMenuWindow::OnDownKey(uint8_t pressed)
{
    if (pressed == 0) return;
    moved = 1;
    MoveSelection(+1);
}

// In a submenu the press goes back one level. The first level has no parent menu, so there both
// press and release go to the selected item.
void tMenuWindow::OnLeftKey(uint8_t pressed)
{
    const int16_t depth = tMenuServer::The().Depth();
    if (pressed != 0) {
        moved = 1;
        if (depth >= 2) {
            tMenuServerClient().CloseMenu();
        } else {
            ToSelected(kWindowLeftPress);
        }
    } else if (depth == 1) {
        ToSelected(kWindowLeftRelease);
    }
}

void tMenuWindow::OnRightKey(uint8_t pressed)
{
    if (pressed != 0) {
        moved = 1;
        ToSelected(kWindowRightPress);
    } else {
        ToSelected(kWindowRightRelease);
    }
}

void tMenuWindow::OnEnterKey(uint8_t pressed)
{
    // The item selects on its ENTER press event, which the menu hands over
    // when the key is let go.
    ToSelected(pressed != 0 ? kWindowEnterRelease : kWindowEnterPress);
}

void tMenuWindow::OnExitKey(uint8_t pressed)
{
    if (pressed == 0) tMenuServerClient().CloseMenu();
}

void tMenuWindow::OnPagesKey(uint8_t pressed)
{
    if (pressed != 0) return;
    tMenuServerClient().CloseAllMenus();
    // The menu did nothing with the press, so once the closes are posted the GroupManager is sent
    // a whole press and release pair.
    tGroupManagerClient gm;
    gm.SendRequest18(kWindowPagesPress);
    gm.SendRequest18(kWindowPagesRelease);
}

void tMenuWindow::OnMenuKey(uint8_t pressed)
{
    if (pressed != 0) return;
    const int32_t node = tMenuServer::The().TopNode();
    // A page with its own hint text, flag 0, cannot switch to the main menu this way and gets the
    // beep.
    if (node == kPageMenuNode && hintFlag != 0) {
        BuildItems(kMainMenuNode);
        RequestScreenUpdate();
    } else if (node == kMainMenuNode) {
        // This bypasses the fallback in Fill: if node 0 yields no items, BuildItems closes the
        // level.
        BuildItems(kPageMenuNode);
        RequestScreenUpdate();
    } else {
        BeepInvalidKey();
    }
}

void tMenuWindow::OnPowerKey(uint8_t /*pressed*/) {}

// ---- life ---------------------------------------------------------------------------------

void tMenuWindow::AfterOpen()
{
    tGroupManagerClient client;
    for (int32_t key = 0; key < 4; ++key) {
        client.SetPopupOptions(tPopupId{pageId.group, pageId.number}, key, 1, kRepeatIntervalMs);
    }
}

void tMenuWindow::Update()
{
    fullRepaint = 1;
    int32_t active = 0;
    {
        // The core mutex covers just this read, so loading settings and updating items below don't
        // run under it.
        tMutexGuard guard(CoreMutex());
        active = CoreActiveMapWindow();
    }
    LoadMapSettings(active, mapSettings);
    for (int16_t i = 0; i < itemCount; ++i) ToItem(i, kWindowUpdate);
}

void tMenuWindow::OnDeactivate()
{
    ReleaseHolders(0);
    // With the count at zero, ItemAt and ToItem reject every index until the next build fills the
    // emptied holders.
    itemCount = 0;
}

void tMenuWindow::Paint()
{
    tMenuServer& server = tMenuServer::The();
    // Published before the check for a view, because the constructor of a submenu reads it to line
    // up with the selected row.
    server.SetSubmenuY(static_cast<int16_t>(y + kMenuItemHeight * selected));
    if (!view) return;
    tView& v = *view;
    // The screen beneath was repainted since the last paint: nothing of the
    // menu is left on it, so it is drawn in full.
    const uint32_t pass = GroupManagerScreenPasses();
    if (fullRepaint != 0 || painted == 0 || pass != paintedPass) {
        paintedPass = pass;
        fullRepaint = 0;
        itemToRepaint = -1;
        painted = 1;
        DrawBorder(1, 1, -1);
        v.SetFont(kMenuFont);
        for (int16_t i = 0; i < itemCount; ++i) {
            // The selected item is left out here because it gets its own event below, after either
            // branch.
            if (i != selected) ToItem(i, kWindowRedrawFirst);
        }
    } else {
        v.SetClipRect(tClipRect{x, y, right, bottom});
        v.SetFont(kMenuFont);
        if (itemToRepaint >= 0) ToItem(itemToRepaint, kWindowRedrawFirst);
        itemToRepaint = -1;
    }
    if (itemCount > 0) {
        // popupHelp takes precedence: when it is set the event is 45, whatever active says.
        const int32_t event = popupHelp != 0 ? 45 : active == 0 ? 44 : 42;
        ToSelected(event);
    }
    // The server's top node is asked, so the hint disappears as soon as a submenu is pushed or the
    // main menu is shown.
    if (server.TopNode() == kPageMenuNode && moved == 0 && popupHelp == 0) {
        (void)DrawCenteredTextCallout(v, hint, tScreenPoint{static_cast<int16_t>(x + 160),
                                                            static_cast<int16_t>(bottom + 40)});
    }
}

tSharedRef<tWindow> MakeMenuWindow(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tMenuWindow>::New(args));
}
