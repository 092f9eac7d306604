// How a window paints itself when the GroupManager asks for it: background,
// frame and title bar, then the controls (the focused one last), then the
// arrows of window-size adjust mode.
#include "faces/event_core.h"
#include "graphics/display_settings.h"
#include "graphics/text_draw.h"
#include "graphics/view.h"
#include "ui/framework/ui_service_calls.h"
#include "ui/framework/message_window.h"
#include "ui/framework/window.h"

namespace {

constexpr int16_t kScreenWidth = 640;
constexpr int16_t kScreenHeight = 480;

// Scheme entries used by the border.
constexpr int32_t kSchemeFrameInner = 3;

// The adjust arrows: an arrowhead pointing up, as two triangles.
constexpr tScreenPoint kArrowRight[3] = {{0, -8}, {7, 7}, {0, 4}};
constexpr tScreenPoint kArrowLeft[3] = {{0, 4}, {-7, 7}, {0, -8}};

tClipRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return tClipRect{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                     static_cast<int16_t>(bottom)};
}

void DrawArrow(tView& view, tScreenPoint at, int32_t angle)
{
    for (int32_t style : {5, 3}) {
        view.DrawTriangle(kArrowRight, style, angle, at, 1, 0);
        view.DrawTriangle(kArrowLeft, style, angle, at, 1, 0);
    }
}

tScreenPoint Offset(tScreenPoint p, tScreenPoint d, int32_t sign)
{
    return tScreenPoint{static_cast<int16_t>(p.x + sign * d.x), static_cast<int16_t>(p.y + sign * d.y)};
}

}  // namespace

void tWindow::Paint()
{
    if (paintSuppressed != 0) return;
    DrawBorder(1, 1, -1);
    DrawControls();
}

void tWindow::Redraw()
{
    // Every window paints through the one shared view: its colours, font,
    // clip and patterns go back to what they were once the window is done,
    // so no page draws with what the page painted before it left behind
    // (white text on a white box after the steering ring's labels).
    tSharedRef<tView> shared = view;
    if (shared) shared->PushState();
    Paint();
    if (WindowAdjustMode() && pageId.group == kPageGroupDisplay) {
        DrawAdjustArrows(CoreBlinkPhase());
    }
    if (shared) shared->PopState();
    CheckFatalError(*this);
}

void tWindow::DrawBorder(uint8_t plain, uint8_t useSettingsValue, int16_t bottomEdge)
{
    if (!view) return;
    tView& v = *view;
    const int32_t b = bottomEdge < y ? bottom : bottomEdge;
    // The background starts from the window's own rectangle, whatever the
    // last drawing left as the clip.
    v.SetClipRect(Rect(x, y, right, b));

    if (plain != 0) {
        int32_t shade = 0;
        const bool screenSized = width == kScreenWidth && height == kScreenHeight;
        if (useSettingsValue != 0 && !screenSized) {
            tDisplaySettings settings;
            DisplaySettingsLoad(settings);
            shade = settings.transparency;
        }
        v.DrawFrame(x, y, right, b, 4, shade);
    } else {
        v.DrawFrame(x, y, right, b, 5, 0);
        v.SetColorFromScheme(kColorPen, kSchemeFrameInner);
        v.DrawFrame(x + 2, y + 2, right - 2, b - 2, 14, 0);
    }

    if (!title.IsEmpty()) {
        int32_t style = 2;
        int32_t flags = kTextSchemeColour;
        if (titleHighlight != 0 && titleSelected == 0) {
            style = 0;
            flags = 0;
        } else if (titleHighlight == 0 && active == 0 && controlsBuilt != 0) {
            style = 3;
            flags = kTextSchemeColour | kTextHighlighted;
        }
        if (verticalTitle != 0) {
            v.SetFont(titleFont);
            const tClipRect strip = Rect(x + 4, y + 4, x + 22, b - 4);
            v.SetClipRect(strip);
            v.DrawFrame(strip.left, strip.top, strip.right, strip.bottom, style, 0);
            v.DrawText(x + 12, b - 7, title, flags | 0xA, 90);
        } else {
            if (plain == 0) v.DrawFrame(x + 3, y + 3, right - 3, y + 23, 14, 0);
            const tClipRect bar = Rect(x + 4, y + 4, right - 4, y + 22);
            const tFittedLine fitted = FitLine(titleFont, title, bar.right - 1 - (x + 6));
            v.SetFont(fitted.font);
            v.SetClipRect(bar);
            v.DrawFrame(bar.left, bar.top, bar.right, bar.bottom, style, 0);
            v.DrawText(x + 6, y + 13, fitted.text, flags | kTextCentreY, 0);
        }
        v.SetFont(kControlDefaultFont);
    }
    v.SetClipRect(Rect(x, y, right, b));
}

void tWindow::DrawControls()
{
    if (!view) return;
    for (int32_t i = 0; i < controlCount; ++i) {
        if (i == focusIndex) continue;
        tControl* c = ControlAt(i);
        if (c == nullptr) continue;
        view->SetClipRect(c->GetBounds());
        c->Draw(active);
    }
    tControl* focused = FocusedControl();
    if (focused == nullptr) return;
    view->SetClipRect(focused->GetBounds());
    focused->Draw(active);
    if (popupHelp != 0 && focused->IsSelectable()) focused->AsSelectable()->ShowHelp();
}

void tWindow::DrawAdjustArrows(uint8_t phase)
{
    if (active == 0 || !WindowAdjustMode() || phase == 0 || !view) return;
    tView& v = *view;
    v.SetClipRect(Rect(0, 0, kScreenWidth - 1, kScreenHeight - 1));
    v.SetColor(kColorBackground, 0);
    v.SetColor(kColorPen, 0);
    v.SetColor(kColorBevelInnerLight, 15);

    tScreenPoint anchor;
    tScreenPoint step;
    int32_t firstAngle = 0;
    int32_t secondAngle = 0;
    if (width < kScreenWidth) {
        anchor = tScreenPoint{x, static_cast<int16_t>(y + (height >> 1))};
        if (x <= 0) anchor.x = right;
        step = tScreenPoint{14, 0};
        firstAngle = -90;
        secondAngle = 90;
    } else {
        anchor = tScreenPoint{static_cast<int16_t>(x + 320), y};
        if (y <= 0) anchor.y = bottom;
        step = tScreenPoint{0, 14};
        firstAngle = 0;
        secondAngle = 180;
    }

    int32_t layout = -1;
    int32_t layoutWindow = -1;
    GroupManagerCurrentPageLayout(layout, layoutWindow);
    if (layout == 3 && layoutWindow != 4) {
        // A crossing pair for the layout with panes both ways.
        const tScreenPoint turned = step.x != 0 ? tScreenPoint{0, -14} : tScreenPoint{14, 0};
        DrawArrow(v, Offset(anchor, turned, 1), firstAngle + 90);
        DrawArrow(v, Offset(anchor, turned, -1), secondAngle + 90);
    }
    DrawArrow(v, Offset(anchor, step, -1), firstAngle);
    DrawArrow(v, Offset(anchor, step, 1), secondAngle);

    v.SetColorFromScheme(kColorBackground, 6);
    v.SetColorFromScheme(kColorBevelInnerLight, 1);
}
