// What the map page puts on the screen: the Plotter's picture shifted by the
// pan offset and, over it, range rings, the own vessel with its projected
// course, the cursor with its callout, the range box and the info bar, the
// frame and title; or the speed gauge view instead.
#include <algorithm>
#include <cmath>

#include "events/data_item_state.h"
#include "events/event_generator.h"
#include "events/navigation_follower.h"
#include "foundation/number_text.h"
#include "dataitems/overlay_item.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "plotter/pages/map_page.h"
#include "plotter/pages/map_page_texts.h"
#include "plotter/pages/vessel_icon.h"
#include "ui/controls/dial_gauge.h"
#include "ui/framework/message_window.h"
#include "ui/framework/text_callout.h"

namespace {

constexpr int32_t kRingSpanLimit = 399406;
constexpr int32_t kInfoBarHeight = 26;
constexpr int32_t kSpeedGaugeTemplate = 1;

bool InsideFar(tScreenPoint p)
{
    return p.x >= -1000 && p.x <= 1640 && p.y >= -1000 && p.y <= 1480;
}

void FillArea(tView& view, int32_t l, int32_t t, int32_t r, int32_t b, int32_t schemeEntry)
{
    if (view.Context() == nullptr) return;
    uint8_t colour = 0;
    (void)GetSchemeColour(schemeEntry, colour);
    view.Context()->FillRect(l, t, r, b, colour, 0);
}

// A one-pixel rectangle in the pen colour.
void Outline(tView& v, int32_t l, int32_t t, int32_t r, int32_t b)
{
    v.DrawHLine(l, t, r);
    v.DrawHLine(l, b, r);
    v.DrawVLine(l, t, b);
    v.DrawVLine(r, t, b);
}

tString Joined(const tString& a, const tString& b)
{
    tString t = a;
    t.Append(b);
    return t;
}

void AnswerCursorQuestion(tMapPage& page, int16_t result)
{
    if (result != 1) return;
    page.ExitRelease();
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&page), LanguageText(&kNoticeTitleText, page.language),
                               LanguageText(&kTakeDownCursorText, page.language), kIconNotice, 0, 1, 0, tString(),
                               tString(), tString(), tString(), 0);
}

}  // namespace

bool tMapPage::ProjectShown(const tMercatorPoint& p, tScreenPoint& out) const
{
    if (!pictureShownDesc.viewport) return false;
    tScreenPoint s;
    if (!pictureShownDesc.viewport->WorldToScreenIfNear(p, s)) return false;
    out = {static_cast<int16_t>(s.x - panDx + areaLeft), static_cast<int16_t>(s.y - panDy + areaTop)};
    return true;
}

bool tMapPage::VesselScreenPoint(tScreenPoint& out) const
{
    if (!mapView.cursorShown && !settings.viewDestination) {
        out = {static_cast<int16_t>(areaLeft + reference.x), static_cast<int16_t>(areaTop + reference.y)};
        return true;
    }
    if (!ProjectShown(vessel, out)) return false;
    return out.x >= areaLeft && out.x <= areaRight && out.y >= areaTop && out.y <= areaBottom;
}

void tMapPage::Paint()
{
    if (paintSuppressed != 0 || view.Get() == nullptr) return;
    tView& v = *view;
    // A page alone on the screen has the keys even when the GroupManager
    // paints it as an unfocused window.
    const bool focused = active != 0 || windowsShown == 1;
    if (!focused) {
        doubleExit.Clear();
        zoomRefusals = 0;
    }
    if (speedGaugeOn) {
        PaintSpeedGauge();
        return;
    }
    const uint32_t now = clock();
    // The cursor-up question.
    if (fix && mapView.cursorShown && !questionAsked && mapView.mode == 0 &&
        static_cast<int32_t>(now - cursorUpDeadline) >= 0) {
        questionAsked = true;
        pendingQuestion = AnswerCursorQuestion;
        (void)tMessageWindow::Show(tSharedRef<tWindow>(this), LanguageText(&kQuestionTitle, language),
                                   LanguageText(&kCursorStillUpText, language), kIconNotice, 0, 1, 0,
                                   LanguageText(&kYesText, language), LanguageText(&kNoText, language), tString(),
                                   tString(), 0);
    }
    if (redrawPending) {
        redrawPending = false;
        (void)SetRange(0);
        RequestMapRedraw();
    }
    blink = tEventGenerator::The().BlinkPhase();
    if (focused) {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        tEventGenerator& generator = tEventGenerator::The();
        generator.cursorShown = mapView.cursorShown;
        generator.cursor = mapView.cursorPosition;
        generator.activeMapWindow = windowIndex;
    }
    // The window's border and title bar fill the window: they go first, the
    // map and its symbols over them.
    if (framed) DrawBorder(0, 0, -1);
    v.PushState();
    v.SetClipRect({areaLeft, areaTop, areaRight, areaBottom});
    if (tooFar) {
        FillArea(v, areaLeft, areaTop, areaRight, areaBottom, kMapBackgroundColour);
        tString text = LanguageText(mapView.centre.y > 0 ? &kTooFarNorthText : &kTooFarSouthText, language);
        text.Append(LanguageText(&kMapNotAvailableText, language));
        v.SetFont(12);
        v.SetColorFromScheme(kColorText, 1);
        v.DrawText((areaLeft + areaRight) / 2, (areaTop + areaBottom) / 2, text, 3, 0);
    } else {
        if (!pictureAvailable || surface.Object().Get() == nullptr) {
            FillArea(v, areaLeft, areaTop, areaRight, areaBottom, kMapBackgroundColour);
        } else {
            v.CopySurfaceRect({mapWidth, mapHeight}, surface, {panDx, panDy}, {areaLeft, areaTop}, false);
        }
        PaintRangeRings();
        v.SetColorFromScheme(kColorBackground, 6);
        v.SetColorFromScheme(kColorText, 65);
        v.SetColorFromScheme(kColorTextOutline, 66);
        PaintOwnVessel();
    }
    v.PopState();
    v.PushState();
    v.SetClipRect({x, y, right, bottom});
    if (!tooFar && mapView.cursorShown) PaintCursor();
    if (framed) {
        v.SetColorFromScheme(kColorPen, 11);
        Outline(v, x + 3, y + frameOffset, right - 3, bottom - 3);
        v.SetColorFromScheme(kColorPen, 3);
        v.DrawHLine(areaLeft, areaTop - 1, areaRight);
    }
    PaintInfoBar();
    PaintRangeText();
    if (differential && fix) {
        if (titleShown) v.DrawIcon(right - 13, y + 13, 165, true, false);
        else v.DrawIcon(areaRight - 9, areaTop + 9, 165, true, false);
    }
    if (!tooFar && mapView.cursorShown && !keyFlag) {
        const bool itemUnder = items.waypointFound || items.trailFound || items.featureFound;
        const bool always = mapView.mode == kMapModeDistance;
        if ((itemUnder && callout.Shown(now)) || always) {
            if (mapView.showCursorInfo || always) {
                tString text;
                if (items.waypointFound) text = items.waypoint.name;
                else if (items.trailFound) text = items.trailName;
                else if (items.featureFound) text = items.featureName;
                text.ReplaceChar(tWideChar{0, '\n'}, tWideChar{0, ' '});
                text.AppendChar('\n');
                text.Append(info.distanceText);
                text.Append(info.distanceLabel);
                text.AppendChar(' ');
                text.Append(info.bearingText);
                const tClipRect box{static_cast<int16_t>(areaLeft + cursorX - 20),
                                    static_cast<int16_t>(areaTop + cursorY - 20),
                                    static_cast<int16_t>(areaLeft + cursorX + 20),
                                    static_cast<int16_t>(areaTop + cursorY + 20)};
                (void)DrawTextCallout(v, text, box, 12);
            }
        }
    }
    if (windowsShown > 1 && !titleShown && active != 0) {
        v.SetFont(10);
        v.SetColorFromScheme(kColorText, 9);
        v.SetColorFromScheme(kColorTextOutline, 15);
        v.DrawText(x + 8, y + 5, LanguageText(&kActiveMapText, language), 0x400, 0);
    }
    v.PopState();
    v.SetColorFromScheme(kColorBackground, 6);
    v.SetColorFromScheme(kColorPen, 7);
    v.SetColorFromScheme(kColorTextOutline, 8);
    v.SetColorFromScheme(kColorText, 7);
}

void tMapPage::PaintRangeRings()
{
    if (!settings.rangeRings) return;
    if (pictureShownDesc.viewport && pictureShownDesc.viewport->width > kRingSpanLimit) return;
    tScreenPoint c;
    if (!VesselScreenPoint(c)) return;
    tView& v = *view;
    v.SetColorFromScheme(kColorPen, 46);
    v.SetColorFromScheme(kColorText, 46);
    v.SetFont(12);
    for (int32_t k = 1; k <= 3; ++k) {
        const int32_t r = k * (mapWidth / 4);
        v.DrawCircle(c.x, c.y, r, 0);
        const tString label = RingLabel(k, mapView.range, unit);
        v.DrawText(c.x, c.y - r, label, 1, 0);
        v.DrawText(c.x, c.y + r, label, 257, 0);
        v.DrawText(c.x - r, c.y, label, 2, 0);
        v.DrawText(c.x + r, c.y, label, 66, 0);
    }
}

void tMapPage::PaintOwnVessel()
{
    tView& v = *view;
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        fix = tNavigationFollower::The().current.valid != 0;
    }
    if (!fix) fixCount = 0;
    tScreenPoint at;
    if (!VesselScreenPoint(at)) return;
    if (pictureShownDesc.viewport && settings.headingLineLength > 0.0f) PaintCourseLine(at);
    const int32_t rotationShown = pictureShownDesc.viewport ? pictureShownDesc.viewport->rotation : 0;
    const int32_t heading = WrapDegrees(pictureShownDesc.courseDegrees - rotationShown);
    DrawVesselIcon(v, {0, 0}, at, heading, false, pictureShownDesc.viewport.Get(), 2, 0);
    if (!fix && blink != 0) {
        v.SetFont(13);
        v.DrawText(at.x, at.y, tString("?"), 0x601, 0);
    }
}

void tMapPage::PaintCourseLine(tScreenPoint from)
{
    tView& v = *view;
    const double lengthUnits = settings.headingLineLength;
    const double nm = lengthUnits / kUnitsPerNm[unit];
    tLatLon end = MercatorToLatLon(vessel);
    ProjectLatLon(end, nm, pictureShownDesc.course);
    tScreenPoint to;
    if (!ProjectShown(LatLonToMercator(end), to)) return;
    v.SetColorFromScheme(kColorPen, 8);
    v.DrawShape(from.x, from.y, to.x, to.y, 2, true, 0);
    v.SetColorFromScheme(kColorPen, 7);
    v.DrawShape(from.x, from.y, to.x, to.y, 0, true, 0);
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len < 1.0) return;
    // Unit perpendicular with a non-negative x.
    double px = -dy / len, py = dx / len;
    if (px < 0 || (px == 0 && py < 0)) {
        px = -px;
        py = -py;
    }
    if (settings.headingLineMarks) {
        v.SetColor(kColorPen, 1);
        v.SetFont(2);
        for (int32_t k = 1; k <= 16; ++k) {
            const tScreenPoint p{static_cast<int16_t>(from.x + dx * k / 16), static_cast<int16_t>(from.y + dy * k / 16)};
            if (!InsideFar(p)) continue;
            const double markLength = k % 8 == 0 ? 10.0 : (k % 4 == 0 ? 5.0 : 10.0 / 3.0);
            const int32_t ex = p.x + static_cast<int32_t>(std::lround(px * markLength));
            const int32_t ey = p.y + static_cast<int32_t>(std::lround(py * markLength));
            v.DrawShape(p.x, p.y, ex, ey, k % 4 == 0 ? 1 : 0, true, 0);
            if (k % 8 == 0) {
                tString label(lengthUnits * k / 16.0, 1);
                label.Append(LanguageText(&kDistanceLabels[unit], language));
                v.DrawText(ex + 2, ey, label, 0x402, 0);
            }
        }
    }
    if (rotation == 0 && (std::abs(dx) > 25 || std::abs(dy) > 25) && InsideFar(from)) {
        v.SetFont(12);
        v.DrawCircle(from.x, from.y, 25, 0);
        v.DrawText(from.x, from.y - 25, tString("0"), 0x403, 0);
        v.DrawText(from.x + 25, from.y, tString("90"), 0x403, 0);
        v.DrawText(from.x, from.y + 25, tString("180"), 0x403, 0);
        v.DrawText(from.x - 25, from.y, tString("270"), 0x403, 0);
    }
    if (settings.headingLineTimeMarks && speedKnots > 0.0) {
        int32_t step = 0;
        double stepDistance = 0.0;
        CourseTimeStep(speedKnots * kUnitsPerNm[unit], lengthUnits, step, stepDistance);
        if (stepDistance / lengthUnits * len > 25.0) {
            v.SetColor(kColorPen, 4);
            v.SetFont(2);
            for (int32_t half = 1; half <= 3; ++half) {
                if (half == 3 && !(1.5 * stepDistance < lengthUnits)) break;
                const double f = stepDistance * half / 2.0 / lengthUnits;
                const tScreenPoint p{static_cast<int16_t>(from.x + dx * f), static_cast<int16_t>(from.y + dy * f)};
                v.DrawShape(p.x - static_cast<int32_t>(px * 4), p.y - static_cast<int32_t>(py * 4),
                            p.x + static_cast<int32_t>(px * 4), p.y + static_cast<int32_t>(py * 4), 1, true, 0);
                v.DrawText(p.x - 6, p.y, FormatDuration(step * half / 2), 0x442, 0);
            }
        }
    }
    v.SetFont(31);
    v.SetColorFromScheme(kColorText, 8);
    v.SetColorFromScheme(kColorTextOutline, 7);
    tString course;
    course.AppendInt(pictureShownDesc.courseDegrees);
    v.DrawText(to.x, to.y - 12, course, 0x403, 0);
    v.SetColorFromScheme(kColorText, 7);
    v.SetColorFromScheme(kColorTextOutline, 8);
}

void tMapPage::PaintCursor()
{
    tView& v = *view;
    if (cursorX < 0 || cursorY < 0 || cursorX >= mapWidth || cursorY >= mapHeight) return;
    const int32_t cx = areaLeft + cursorX;
    const int32_t cy = areaTop + cursorY;
    tScreenPoint target{static_cast<int16_t>(cx), static_cast<int16_t>(cy)};
    if (items.waypointFound) (void)ProjectShown(items.waypoint.position, target);
    else if (items.trailFound) (void)ProjectShown(items.trailPoint, target);
    if (mapView.mode == kMapModeDistance) {
        tScreenPoint from;
        const bool have = mapView.markSet ? ProjectShown(mapView.markPosition, from) : VesselScreenPoint(from);
        if (have) {
            v.SetColorFromScheme(kColorPen, 47);
            v.DrawShape(from.x, from.y, target.x, target.y, 2, true, 0);
        }
    }
    v.SetLinePattern(0xff00ff, 32);
    v.SetColorFromScheme(kColorPen, 40);
    v.SetColorFromScheme(kColorGap, 39);
    v.DrawShape(cx, cy, cx, areaTop, 5, true, 0);
    v.DrawShape(cx, cy + 1, cx, areaBottom, 5, true, 0);
    v.DrawShape(cx, cy, areaLeft, cy, 5, true, 0);
    v.DrawShape(cx + 1, cy, areaRight, cy, 5, true, 0);
    v.SetColorFromScheme(kColorBackground, 6);
    v.SetColorFromScheme(kColorText, 7);
    if (items.trailFound && !items.waypointFound) {
        v.SetColorFromScheme(kColorBackground, 70);
        v.DrawCircle(target.x, target.y, 3, 3);
        v.SetColorFromScheme(kColorBackground, 6);
    }
}

void tMapPage::PaintInfoBar()
{
    if (!largeWindow) return;
    tView& v = *view;
    const int32_t top = bottom - 29;
    v.SetColorFromScheme(kColorPen, 3);
    v.DrawHLine(x + 2, top, right - 2);
    v.DrawFrame(x + 3, bottom - 28, showRangeBox ? right - 115 : right - 3, bottom - 3, 8, 0);
    if (showRangeBox) {
        v.DrawVLine(right - 114, bottom - 29, bottom - 3);
        v.DrawFrame(right - 113, bottom - 28, right - 3, bottom - 3, 8, 0);
    }
    if (mapView.cursorShown || fix || blink != 0) {
        v.PushState();
        if (!showRangeBox) {
            v.SetClipRect({static_cast<int16_t>(x + 3), static_cast<int16_t>(bottom - 28),
                           static_cast<int16_t>(right - 5), static_cast<int16_t>(bottom - 5)});
        }
        v.SetFont(29);
        v.SetColorFromScheme(kColorText, 1);
        v.DrawText(x + 8, bottom - 8, info.positionText, 256, 0);
        v.PopState();
    }
}

void tMapPage::PaintRangeText()
{
    tView& v = *view;
    const tString label = LanguageText(&kDistanceLabels[unit], language);
    if (largeWindow && showRangeBox) {
        tTextSize size;
        (void)MeasureText(12, rangeText, size);
        if (size.width + 29 + info.positionWidth > width - 6 - kInfoBarHeight) {
            showRangeBox = false;
        } else {
            v.SetColorFromScheme(kColorText, 1);
            v.SetColorFromScheme(kColorTextOutline, 255);
            v.DrawIcon(right - 94, bottom - 16, 155, true, false);
            v.SetFont(12);
            v.DrawText(right - 30, bottom - 8, rangeText, 0x40 | 0x100, 0);
            v.SetFont(4);
            v.DrawText(right - 23, bottom - 8, label, 0x100, 0);
            return;
        }
    }
    v.SetFont(12);
    v.SetColorFromScheme(kColorText, 7);
    v.SetColorFromScheme(kColorTextOutline, 8);
    const int32_t base = largeWindow ? bottom - 29 - 2 : areaBottom - 2;
    v.DrawText(areaLeft + 2, base, Joined(rangeText, label), 0x500, 0);
}

void tMapPage::PaintSpeedGauge()
{
    tView& v = *view;
    const int32_t tick = SpeedGaugeTick(speedGaugeScale);
    FillArea(v, x, y, right, bottom, 5);
    // The speed dial of the overlay gauges, scaled to the full scale.
    tGaugeStyle style = GaugeStyleFromTemplate(kSpeedGaugeTemplate);
    style.minimum = 0;
    style.maximum = speedGaugeScale;
    style.majorStep = tick;
    style.minorStep = tick / 5 > 0 ? tick / 5 : 1;
    style.unit = LanguageText(&kSpeedLabels[unit], language);
    const int16_t side = static_cast<int16_t>(std::min<int32_t>(height - 60, width - 40));
    auto gauge = tSharedRef<tGaugeControl>::New(tPlacement{0, 0, side, side}, view);
    if (!gauge) return;
    gauge->SetFont(12);
    gauge->RenderFace(style);
    gauge->GaugeSetValue(static_cast<float>(speedKnots * kUnitsPerNm[unit]), 0);
    const tScreenPoint centre{static_cast<int16_t>(x + width / 2), static_cast<int16_t>(y + 10 + side / 2)};
    gauge->DrawAt({static_cast<int16_t>(centre.x - side / 2), static_cast<int16_t>(centre.y - side / 2)});
    double odometer = 0.0;
    {
        tMutexGuard guard(DataItemMutex());
        odometer = DataItemCore().state.odometer;
    }
    const tString text = FormatDoublePadded(odometer * kUnitsPerNm[unit], 7, 1, '0');
    v.SetFont(21);
    tTextSize size;
    (void)MeasureText(21, text, size);
    const int32_t boxTop = centre.y + side / 2 + 6;
    v.DrawFrame(centre.x - size.width / 2 - 4, boxTop, centre.x + size.width / 2 + 4, boxTop + size.height + 6, 8, 0);
    v.SetColorFromScheme(kColorText, 1);
    v.DrawText(centre.x, boxTop + 3, text, 1, 0);
}
