// The message window: the one dialog of the system. A centred pop-up with a
// title, a word-wrapped text, an optional icon and up to four push buttons.
// The asking window (its opener) makes it on the heap and hands it to the
// GroupManager with tWindow::OpenChildWindow; the button the user presses
// is delivered to the opener's OnChildResult as 1..4 (the number of the
// label argument it came from), EXIT on a cancelable message with buttons
// as 0. A message can close itself after a time-out (result 0 to the opener
// when asked for).
//
// Also here: the fatal error window that any window's redraw shows once
// when a fatal error code is pending, and the hidden key sequences that open
// diagnostic pages from a message window over certain pages.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "ui/controls/control.h"
#include "ui/framework/language_text.h"
#include "ui/framework/window.h"

// Icons of the system's messages.
inline constexpr int32_t kIconFatalError = 69;
inline constexpr int32_t kIconNotice = 70;
inline constexpr int32_t kIconError = 71;
inline constexpr int32_t kNoMessageIcon = 20000;

// Page id of every message window.
inline constexpr tPageId kMessageWindowId{1, 3};

// Layout limits.
inline constexpr int32_t kMessageFont = 12;
inline constexpr int32_t kMessageWrapWidth = 557;

// Hidden key sequences: when a message window's opener is one of these
// pages, typing the row's keys on the message opens pop-up (1, popup)
// (-1: nothing opens). A sequence ends with kKeySequenceEnd.
inline constexpr int32_t kKeySequenceEnd = 19;
inline constexpr int32_t kKeySequenceRows = 3;
inline constexpr int32_t kKeySequenceMax = 15;
struct tKeySequenceRow {
    int32_t pageNumber;
    int32_t keys[kKeySequenceMax];
    int32_t popup;
};
extern const tKeySequenceRow kKeySequenceTable[kKeySequenceRows];

class tMessageWindow : public tWindow {
public:
    // title, text and the four button labels are taken as given; an empty
    // label leaves its button out. defaultButton 1..4 (0 none) names a label
    // argument. timeoutMs 0 = never. A message without buttons reports
    // nothing.
    tMessageWindow(const tSharedRef<tWindow>& opener, const tString& title, const tString& text, int32_t icon,
                   int32_t timeoutMs, uint8_t cancelable, int16_t defaultButton, const tString& label1,
                   const tString& label2, const tString& label3, const tString& label4, uint8_t reportTimeout);
    ~tMessageWindow() override;

    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnPagesKey(uint8_t pressed) override;
    void OnMenuKey(uint8_t pressed) override;
    void OnZoomInKey(uint8_t pressed) override;
    void OnZoomOutKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void AfterFill() override;
    void OnDeactivate() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

    // Makes a message on the heap and hands it to the GroupManager; the
    // registration status (0 shown).
    static int32_t Show(const tSharedRef<tWindow>& opener, const tString& title, const tString& text, int32_t icon,
                        int32_t timeoutMs, uint8_t cancelable, int16_t defaultButton, const tString& label1,
                        const tString& label2, const tString& label3, const tString& label4, uint8_t reportTimeout);

    tSharedRef<tControl> buttons[4];
    int16_t neighbourRows[4][4] = {};
    int16_t buttonResults[4] = {};
    uint8_t cancelable = 0;
    tString text;
    int32_t icon = kNoMessageIcon;
    int16_t buttonWidth = 0;
    int16_t buttonHeight = 0;
    tString buttonLabels[4];
    int16_t sequenceRow = -1;
    int16_t sequencePosition = 0;
    int32_t timeoutMs = 0;
    int32_t messageFont = kMessageFont;
    uint8_t reportTimeout = 0;
    uint8_t noIcon = 1;

private:
    void FeedSequence(int32_t key);
    void Deliver(int16_t result);
    int16_t mButtonCount = 0;
    bool mInKey = false;
    uint16_t mTimeoutId = 0;  // the redraw timer's id of this message's time-out
};

// ---- the fatal error window -------------------------------------------------------
inline constexpr int32_t kFatalErrorCodeCount = 5;
// The pending fatal error codes (all 0 at start; a first code that is not 0
// is pending) and whether the window has been shown.
[[nodiscard]] uint32_t* FatalErrorCodes();
[[nodiscard]] bool& FatalErrorShown();
// Shows the fatal error window over window when a code is pending and it has
// not been shown yet; the first four codes are cleared.
void CheckFatalError(tWindow& window);
