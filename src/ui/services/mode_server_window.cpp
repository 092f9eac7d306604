/*
 * Runs the pop-up that lets the user pick a mode and one of its pages. Fill takes the starting
 * position from the store, the arrow handlers step through the shared mode list and send the
 * result to the GroupManager, and Paint draws tabs and rows from the same nodes. currentMode and
 * currentPage are references to those nodes and are matched by identity when drawing. SelectPage
 * also sets the window's size, so it has to follow every change of mode. Paint leaves behind the
 * flag that the PAGES key later acts on.
 */
#include "ui/services/mode_server_window.h"

#include "foundation/group_manager_requests.h"
#include "graphics/view.h"
#include "ui/framework/language_text.h"
#include "ui/controls/text_callout.h"
#include "ui/services/group_manager.h"
#include "userdata/data_storage_client.h"

// RefusedKey indexes this by accessProgress, so the order of the entries is the order in which the
// presses count.
const int32_t kModeWindowAccessKeys[kModeWindowAccessKeyCount] = {
    kWindowZoomInPress,
    kWindowZoomOutPress,
    kWindowWaypointPress,
};

namespace {

constexpr tPopupId kModeWindowPopup{kModeWindowId.group, kModeWindowId.number};
constexpr tPopupId kDiagnosticPopup{kDiagnosticPageId.group, kDiagnosticPageId.number};
constexpr int32_t kDefaultScreenWidth = 640;
constexpr int32_t kArrowKeyCount = 4;  // key codes 0..3

constexpr int32_t kTabHeight = 40;
constexpr int32_t kPanelTop = 36;
// Three rows from here cover y + 41 to y + 115; with a height of 75 + 46 = 121 the bottom edge is
// y + 120, which leaves a small border below the last row.
constexpr int32_t kFirstRowOffset = 41;

constexpr int32_t kStyleCurrentTab = 24;
constexpr int32_t kStyleOtherTab = 4;
constexpr int32_t kStyleActiveMark = 2;
constexpr int32_t kStyleInactiveMark = 3;
constexpr int32_t kFlagsActive = 0x804;
constexpr int32_t kFlagsInactive = 0x814;
constexpr int32_t kFlagsPlain = 0x800;

constexpr tLanguageText kPagesHint = {{"Press the PAGES key again to change the active window."}};

int16_t GroupManagerCount()
{
    return tGroupManager::The().CountFocusableWindows();
}

tFocusableWindowCounter gFocusableWindowCounter = GroupManagerCount;

}  // namespace

void SetFocusableWindowCounter(tFocusableWindowCounter counter)
{
    // Null brings the GroupManager's count back, so Paint can call the pointer without a check.
    gFocusableWindowCounter = counter != nullptr ? counter : GroupManagerCount;
}

tModeWindow::tModeWindow(const tPageArgs& args)
    : tWindow(args, tScreenPoint{0, 0}, tPageSize{1, 1}, 0)
{
    // Opening the chooser ends a window resize that the menu started.
    SetWindowAdjustMode(false);
}

void tModeWindow::SelectMode(int32_t layout)
{
    tModeServer& modes = tModeServer::The();
    currentMode = modes.FindMode(layout);
    // Still null when the list is empty; the step and paint code checks for that.
    if (!currentMode) currentMode = modes.FirstMode();
}

void tModeWindow::SelectPage(int32_t page)
{
    // Cleared first so that no page of an earlier mode survives when there is no current mode.
    currentPage = nullptr;
    if (currentMode) {
        currentPage = currentMode->FindPage(page);
        if (!currentPage) currentPage = currentMode->firstPage;
    }
    const int32_t screenWidth = viewWidth > 0 ? viewWidth : kDefaultScreenWidth;
    width = tModeServer::The().PanelWidth();
    height = static_cast<int16_t>((currentMode ? currentMode->pageListHeight : 0) + kModeWindowExtraHeight);
    // With a panel width of 320 on a 640 screen x is 160 and right 479: right and bottom are the
    // last pixels inside, hence the - 1.
    x = static_cast<int16_t>((screenWidth - width) / 2);
    y = kModeWindowTop;
    right = static_cast<int16_t>(x + width - 1);
    bottom = static_cast<int16_t>(y + height - 1);
}

void tModeWindow::Fill()
{
    accessProgress = 0;
    tDataStorageClient store;
    int32_t layout = 0;
    int32_t page = 0;
    (void)store.GetCurrentPageLayout(layout);
    (void)store.GetLayoutActiveWindow(layout, page);
    SelectMode(layout);
    SelectPage(page);
}

void tModeWindow::AfterOpen()
{
    tGroupManagerClient groupManager;
    for (int32_t key = 0; key < kArrowKeyCount; ++key) {
        groupManager.SetPopupOptions(kModeWindowPopup, key, 1, kModeWindowRepeatMs);
    }
}

void tModeWindow::ShowCurrent()
{
    if (!currentMode || !currentPage) return;
    tGroupManagerClient().ShowPage(currentMode->layout, currentPage->page);
}

void tModeWindow::StepPage(int32_t direction)
{
    if (!currentMode || !currentPage || currentMode->pageCount <= 1) {
        BeepInvalidKey();
        return;
    }
    tSharedRef<PageNode> next = direction < 0 ? currentPage->previous : currentPage->next;
    if (!next) next = direction < 0 ? currentMode->lastPage : currentMode->firstPage;
    if (!next) {
        BeepInvalidKey();
        return;
    }
    currentPage = next;
    ShowCurrent();
}

void tModeWindow::StepMode(int32_t direction)
{
    tModeServer& modes = tModeServer::The();
    tSharedRef<ModeNode> next;
    if (currentMode) next = direction < 0 ? currentMode->previous : currentMode->next;
    // A step off either end wraps to the other, and a lone mode wraps to itself. A mode that
    // ClearModes has unlinked has no neighbours either, so the next step from it enters the
    // present list at its first or last mode.
    if (!next) next = direction < 0 ? modes.LastMode() : modes.FirstMode();
    if (!next) {
        BeepInvalidKey();
        return;
    }
    currentMode = next;
    int32_t page = 0;
    (void)tDataStorageClient().GetLayoutActiveWindow(currentMode->layout, page);
    SelectPage(page);
    if (!currentPage) {
        // A layout without pages: nothing to show.
        BeepInvalidKey();
        return;
    }
    ShowCurrent();
}

void tModeWindow::RefusedKey(uint8_t pressed, int32_t pressEvent)
{
    if (pressed == 0) {
        refusedToneGiven = 0;
        return;
    }
    (void)BeepInvalidKeyOnce();
    // The press that breaks the sequence is not tried as a new first key: zoom in pressed twice
    // leaves the progress at 0, and it takes a third press to reach 1.
    if (kModeWindowAccessKeys[accessProgress] != pressEvent) {
        accessProgress = 0;
        return;
    }
    // Progress goes 0, 1, 2 and is set back to 0 on reaching 3, which keeps it a valid index for
    // the next press.
    if (++accessProgress < kModeWindowAccessKeyCount) return;
    accessProgress = 0;
    Close();
    tGroupManagerClient().OpenPopup(kDiagnosticPopup);
}

void tModeWindow::OnUpKey(uint8_t pressed)
{
    if (pressed != 0) StepPage(-1);
}

void tModeWindow::OnDownKey(uint8_t pressed)
{
    if (pressed != 0) StepPage(1);
}

void tModeWindow::OnLeftKey(uint8_t pressed)
{
    if (pressed != 0) StepMode(-1);
}

void tModeWindow::OnRightKey(uint8_t pressed)
{
    if (pressed != 0) StepMode(1);
}

void tModeWindow::OnEnterKey(uint8_t pressed)
{
    // Acts on the release, unlike the arrows, which step on the press.
    if (pressed == 0) Close();
}

void tModeWindow::OnExitKey(uint8_t pressed)
{
    if (pressed == 0) Close();
}

void tModeWindow::OnPagesKey(uint8_t pressed)
{
    if (pressed != 0) return;
    // The flag dates from the last completed Paint; until the first one it is 0 and the key is
    // refused.
    if (severalFocusableWindows == 0) {
        BeepInvalidKey();
        return;
    }
    Close();
    tGroupManagerClient().SendRequest22();
}

void tModeWindow::OnZoomInKey(uint8_t pressed)
{
    RefusedKey(pressed, kWindowZoomInPress);
}

void tModeWindow::OnZoomOutKey(uint8_t pressed)
{
    RefusedKey(pressed, kWindowZoomOutPress);
}

void tModeWindow::OnWaypointKey(uint8_t pressed)
{
    RefusedKey(pressed, kWindowWaypointPress);
}

// Empty overrides, so the base class's handling of these events does not run for the chooser.
void tModeWindow::OnPowerKey(uint8_t /*pressed*/) {}
void tModeWindow::OnChildResult(int16_t /*result*/) {}
void tModeWindow::OnBroadcast(int32_t /*event*/) {}
void tModeWindow::OnControlClicked(int16_t /*index*/) {}
void tModeWindow::OnEvent50() {}
void tModeWindow::Update() {}
void tModeWindow::OnDeactivate() {}
void tModeWindow::SetUp() {}

void tModeWindow::Paint()
{
    if (!view || !currentMode || width <= 0) return;
    tView& v = *view;
    const bool isActive = active != 0;
    v.SetClipRect(tClipRect{x, y, right, bottom});
    v.SetFont(kPageNameFont);

    tModeServer& modes = tModeServer::The();
    int32_t currentTabX = x;
    // Stays 0 when currentMode is no longer in the list, and then no gap is opened in the panel
    // edge further down.
    int32_t currentTabWidth = 0;
    if (modes.ModeCount() > 1) {
        int32_t tx = x;
        for (tSharedRef<ModeNode> m = modes.FirstMode(); m; m = m->next) {
            const int32_t w = m->tabWidth;
            if (m == currentMode) {
                currentTabX = tx;
                currentTabWidth = w;
                v.DrawFrame(tx, y, tx + w - 1, y + kTabHeight, kStyleCurrentTab, 0);
                v.DrawFrame(tx + 8, y + 8, tx + w - 9, y + 32, isActive ? kStyleActiveMark : kStyleInactiveMark, 0);
                v.DrawText(tx + 11, y + 11, m->name, isActive ? kFlagsActive : kFlagsInactive, 0);
            } else {
                v.DrawFrame(tx, y, tx + w - 1, y + kTabHeight, kStyleOtherTab, 0);
                v.DrawText(tx + 11, y + 11, m->name, kFlagsPlain, 0);
            }
            tx += w;
        }
    }

    if (currentMode->pageCount > 1) {
        v.SetFont(kPageNameFont);
        // The panel begins 4 pixels above the bottom of the tabs and is drawn after them, so its
        // top edge lies over their lower part.
        v.DrawFrame(x, y + kPanelTop, right, bottom, kStyleCurrentTab, 0);
        v.SetColorFromScheme(0, 1);
        if (modes.ModeCount() > 1 && currentTabWidth > 0) {
            // Opens the panel's top edge under the current tab.
            v.PlotPixel(currentTabX + 1, y + kPanelTop);
            v.PlotPixel(currentTabX + currentTabWidth - 4, y + kPanelTop);
            v.SetColorFromScheme(0, 4);
            v.PlotPixel(currentTabX + 3, y + kPanelTop);
            v.PlotPixel(currentTabX + currentTabWidth - 2, y + kPanelTop);
        }
        int32_t ry = y + kFirstRowOffset;
        for (tSharedRef<PageNode> p = currentMode->firstPage; p; p = p->next) {
            if (p == currentPage) {
                v.DrawFrame(x + 5, ry, right - 5, ry + kPageRowHeight - 1, isActive ? kStyleActiveMark : kStyleInactiveMark,
                            0);
                v.DrawText(x + 12, ry + 3, p->name, isActive ? kFlagsActive : kFlagsInactive, 0);
            } else {
                v.DrawText(x + 12, ry + 3, p->name, kFlagsPlain, 0);
            }
            ry += kPageRowHeight;
        }
    }

    // Counted anew at each paint and kept for OnPagesKey, so the hint and the key agree.
    severalFocusableWindows = gFocusableWindowCounter() > 1 ? 1 : 0;
    if (severalFocusableWindows != 0) {
        (void)DrawCenteredTextCallout(v, LanguageText(&kPagesHint, language),
                                      tScreenPoint{320, static_cast<int16_t>(bottom + 40)});
    }
}

tSharedRef<tWindow> MakeModeWindow(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tModeWindow>::New(args));
}
