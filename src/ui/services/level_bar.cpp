/*
 * Keeps the state of one labelled bar under mMutex, where a non-null mBar means a bar is shown.
 * The first Show measures the label, fixes the frame and builds the bar; later calls with an equal
 * label only change its value and fill. Draw repaints from that stored layout until Hide empties
 * it.
 */
#include "ui/services/level_bar.h"

#include <algorithm>

#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "ui/controls/bar_control.h"

namespace {

constexpr int32_t kLabelFont = 9;
constexpr int32_t kFrameStyle = 4;
constexpr int16_t kBarHeight = 20;

}  // namespace

tLevelBar::~tLevelBar() = default;

void tLevelBar::Show(const tSharedRef<tView>& view, const tString& label, int32_t value)
{
    tMutexGuard guard(mMutex);
    if (!mBar) {
        tTextSize size;
        (void)MeasureText(kLabelFont, label, size);
        const int32_t w = size.width;
        const int32_t h = size.height + 1;
        mFrame[0] = static_cast<int16_t>(633 - w);
        mFrame[1] = static_cast<int16_t>(476 - 2 * h);
        mFrame[2] = 639;
        mFrame[3] = 479;
        // The bar fills the frame's width below the label, centred.
        tPlacement placement;
        placement.width = static_cast<int16_t>(std::max(1, w));
        placement.height = kBarHeight;
        // For a label 60 wide the frame runs from 573 to 639 and x is (573 + 639 + 1 - 60) / 2 =
        // 576.
        placement.x = static_cast<int16_t>((mFrame[0] + mFrame[2] + 1 - placement.width) / 2);
        placement.y = static_cast<int16_t>(mFrame[1] + 3 + h + (mFrame[3] - mFrame[1] - 3 - h - kBarHeight) / 2);
        mBar = tSharedRef<tBarControl>::New(placement, view);
        if (!mBar) return;
        mLabel = label;
    }
    if (!label.Equals(mLabel)) return;
    const int32_t held = std::clamp(value, -kLevelBarLimit, kLevelBarLimit);
    mBar->value = held;
    // The fill stops at the ends of the percentage while value keeps the number: 250 gives value
    // 250 and fill 100, -5 gives fill 0.
    mBar->fill = static_cast<int16_t>(std::clamp(held, 0, 100));
}

void tLevelBar::Hide(const tString& label)
{
    // Declared outside the guarded block so that a last reference is destroyed after mMutex is
    // released.
    tSharedRef<tBarControl> released;
    {
        tMutexGuard guard(mMutex);
        if (!mBar || !label.Equals(mLabel)) return;
        released = std::move(mBar);
        mLabel.Clear();
    }
}

void tLevelBar::Draw(tView& view)
{
    tMutexGuard guard(mMutex);
    if (!mBar) return;
    view.SetClipRect(tClipRect{0, 0, 640, 480});
    view.DrawFrame(mFrame[0], mFrame[1], mFrame[2], mFrame[3], kFrameStyle, 0);
    view.SetFont(kLabelFont);
    view.DrawText(mFrame[0] + 3, mFrame[1] + 3, mLabel, 0, 0);
    mBar->Draw(1);
}

bool tLevelBar::Shown()
{
    tMutexGuard guard(mMutex);
    return static_cast<bool>(mBar);
}

int32_t tLevelBar::Value()
{
    tMutexGuard guard(mMutex);
    return mBar ? mBar->value : 0;
}

void tLevelBar::Frame(int16_t out[4])
{
    tMutexGuard guard(mMutex);
    std::copy(mFrame, mFrame + 4, out);
}
