// The level bar: a labelled percentage bar that can be laid over the lower
// right corner of the screen, drawn by every redraw after the pop-ups.
//
// One bar is shown at a time: the label of the first ShowLevelBar names it
// until HideLevelBar with the same label takes it away; ShowLevelBar with
// another label while a bar is shown changes nothing. Values are held to
// -1000..1000.
//
// The GroupManager owns the one tLevelBar (its ShowLevelBar and HideLevelBar
// are direct calls from any task); Show and Hide take the bar's own mutex,
// and Draw runs in the GroupManager task.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "kernel/sync.h"
#include "ui/controls/bar_control.h"

class tView;

inline constexpr int32_t kLevelBarLimit = 1000;

class tLevelBar {
public:
    tLevelBar() = default;
    ~tLevelBar();
    tLevelBar(const tLevelBar&) = delete;
    tLevelBar& operator=(const tLevelBar&) = delete;

    // When no bar is shown: takes label and makes the bar for view (the
    // frame is the label's size in font 9 plus the bar, at the lower right).
    // Then, when label names the shown bar, sets its value (held to
    // -1000..1000).
    void Show(const tSharedRef<tView>& view, const tString& label, int32_t value);
    // Takes the bar away when label names it.
    void Hide(const tString& label);
    // Draws the frame, the label and the bar when one is shown.
    void Draw(tView& view);

    [[nodiscard]] bool Shown();
    // The shown value (0 when none); the frame as left, top, right, bottom.
    [[nodiscard]] int32_t Value();
    void Frame(int16_t out[4]);

private:
    tMutex mMutex;
    tString mLabel;
    int16_t mFrame[4] = {};
    tSharedRef<tBarControl> mBar;
};
