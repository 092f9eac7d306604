// The page chooser (page 1:1): a pop-up over the display pages showing the
// modes of the mode list as a row of tabs and the pages of the current mode
// as a panel of rows.
//
// PAGES released on a display page opens it. LEFT and RIGHT step through the
// modes and UP and DOWN through the pages of the current mode, wrapping at
// the ends; every step shows the chosen page at once (GroupManager
// ShowPage) while the chooser stays open. A new mode starts at the page last
// shown in its layout. ENTER and EXIT close the chooser; PAGES released
// closes it and moves the focus to the next window of the page when the page
// has more than one focusable window (the refused-key tone otherwise); MENU
// behaves as on any page.
//
// WAYPOINT and the zoom keys are refused here, but three presses of them in
// the order of kModeWindowAccessKeys close the chooser and open the sonar
// diagnostic page (1:1014) as a pop-up. A refused key out of order starts
// the sequence again; other keys leave it as it is.
//
// The chooser is as wide as the mode list's panel width, 46 pixels plus 25
// per page of the current mode high, centred horizontally at y 119.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"
#include "ui/services/mode_server.h"

inline constexpr tPageId kModeWindowId{1, 1};
inline constexpr tPageId kDiagnosticPageId{1, 1014};
inline constexpr int32_t kModeWindowTop = 119;
inline constexpr int32_t kModeWindowExtraHeight = 46;
inline constexpr int32_t kModeWindowRepeatMs = 200;

// The hidden sequence: window events of the presses, in order.
inline constexpr int32_t kModeWindowAccessKeyCount = 3;
extern const int32_t kModeWindowAccessKeys[kModeWindowAccessKeyCount];

class tModeWindow : public tWindow {
public:
    explicit tModeWindow(const tPageArgs& args);

    // The current mode becomes the first mode of layout (the first mode of
    // the list when none is).
    void SelectMode(int32_t layout);
    // The current page becomes the first page numbered page of the current
    // mode (its first page when none is); then the window is laid out.
    void SelectPage(int32_t page);

    void Fill() override;
    void AfterOpen() override;
    void Paint() override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnPagesKey(uint8_t pressed) override;
    void OnZoomInKey(uint8_t pressed) override;
    void OnZoomOutKey(uint8_t pressed) override;
    void OnWaypointKey(uint8_t pressed) override;
    void OnPowerKey(uint8_t pressed) override;
    void OnChildResult(int16_t result) override;
    void OnBroadcast(int32_t event) override;
    void OnControlClicked(int16_t index) override;
    void OnEvent50() override;
    void Update() override;
    void OnDeactivate() override;
    void SetUp() override;

    tSharedRef<ModeNode> currentMode;
    tSharedRef<PageNode> currentPage;
    uint8_t severalFocusableWindows = 0;
    int32_t accessProgress = 0;

private:
    // Steps the page (-1 up, +1 down) or the mode (-1 left, +1 right).
    void StepPage(int32_t direction);
    void StepMode(int32_t direction);
    // A refused key (its press event): a press gives the tone, then the
    // sequence; a release lets the next refusal sound again.
    void RefusedKey(uint8_t pressed, int32_t pressEvent);
    void ShowCurrent();
};

// The page factory's maker for page 1:1.
[[nodiscard]] tSharedRef<tWindow> MakeModeWindow(const tPageArgs& args);

// How many windows of the shown page can take the focus; the chooser asks it
// at every paint. Defaults to the GroupManager's count; tests put their own.
using tFocusableWindowCounter = int16_t (*)();
void SetFocusableWindowCounter(tFocusableWindowCounter counter);
