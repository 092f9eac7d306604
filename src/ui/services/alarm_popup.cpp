/*
 * Sizes and draws the box for the alarm at the head of tAlarmState's list. Fill has to run before
 * Paint: it keeps the alarm's id, wraps the text and sets the rectangle, and Paint only reads
 * these. Clearing goes through tAlarmsClient instead of touching the list here.
 */
#include "ui/services/alarm_popup.h"

#include <algorithm>

#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "ui/services/alarm_state.h"
#include "ui/services/alarm_table.h"
#include "ui/services/alarms_service.h"

namespace {

constexpr int32_t kMessageFont = 13;
constexpr int32_t kWrapWidth = 277;
constexpr int32_t kMaxTextHeight = 461;
constexpr int32_t kScreenWidth = 640;
constexpr int32_t kScreenHeight = 480;
constexpr int32_t kAlarmIcon = 69;

}  // namespace

tAlarmPopup::tAlarmPopup(const tPageArgs& args)
    : tWindow(args, args.position, args.size, 0)
{
    // Made over the whole screen, it sizes itself to its message when it
    // fills: the windows beneath stay drawn, never hidden as under an
    // opaque pop-up.
    fullScreen = 0;
}

void tAlarmPopup::Fill()
{
    title = AlarmTitle(language);
    tSharedRef<tActiveAlarm> head;
    tAlarmState::The().First(head);
    if (!head) {
        // An empty rectangle, with right and bottom one less than x and y; Paint returns early on
        // the zero width.
        width = 0;
        height = 0;
        right = static_cast<int16_t>(x - 1);
        bottom = static_cast<int16_t>(y - 1);
        return;
    }
    rowShown = head->alarmId;
    if (head->text.IsEmpty()) return;

    // Set again on each fill, because an earlier long message may have left a smaller font here.
    font = kMessageFont;
    tTextSize size;
    if (WrapText(font, head->text, kWrapWidth, message, size) != 0) {
        tAlarmsClient().ClearAlarm(rowShown);
        return;
    }
    if (size.height > kMaxTextHeight) {
        int32_t fitted = font;
        (void)FitTextToBox(font, head->text, kWrapWidth, kMaxTextHeight, fitted, message, size);
        font = fitted;
    }

    // The 79 is 67 pixels left of the text plus 12 right of it. A 200 x 20 text gives a 279 x 86
    // box, at 180, 197 on a 640 x 480 area.
    int32_t w = size.width + 79;
    int32_t h = std::max<int32_t>(size.height, 43) + 43;
    const int32_t areaWidth = viewWidth > 0 ? viewWidth : kScreenWidth;
    const int32_t areaHeight = viewHeight > 0 ? viewHeight : kScreenHeight;
    int32_t left = (areaWidth - w) / 2;
    int32_t top = (areaHeight - h) / 2;
    if (w > kScreenWidth) {
        left = 0;
        w = kScreenWidth;
    }
    // Reached by tall text: 461 + 43 is 504, so the box starts at 0 and is cut to 480.
    if (h > kScreenHeight) {
        top = 0;
        h = kScreenHeight;
    }
    x = static_cast<int16_t>(left);
    y = static_cast<int16_t>(top);
    width = static_cast<int16_t>(w);
    height = static_cast<int16_t>(h);
    right = static_cast<int16_t>(x + width - 1);
    bottom = static_cast<int16_t>(y + height - 1);
}

void tAlarmPopup::Paint()
{
    if (width <= 0 || !view) return;
    DrawBorder(1, 1, -1);
    view->SetFont(font);
    view->DrawIcon(x + 12, y + 31, kAlarmIcon, false, false);
    view->DrawText(x + 67, y + 19 + (height - 19) / 2, message, 2, 0);
}

void tAlarmPopup::OnExitKey(uint8_t pressed)
{
    // Uses the id kept by Fill, not the present head, so an alarm raised since then is not cleared
    // unseen.
    if (pressed == 0) tAlarmsClient().ClearAlarm(rowShown);
}

void tAlarmPopup::OnEnterKey(uint8_t /*pressed*/) {}

tSharedRef<tWindow> MakeAlarmPopup(const tPageArgs& args)
{
    return tSharedRef<tWindow>(tSharedRef<tAlarmPopup>::New(args));
}
