// What the map page puts on the screen: the Plotter's picture shifted by the
// pan offset and, over it, range rings, the own vessel with its projected
// course, the cursor with its callout, the range box and the info bar, the
// frame and title; or the speed gauge view instead.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "dataitems/data_item_state.h"
#include "events/event_generator.h"
#include "events/gps_data_recorder.h"
#include "events/map_view_registry.h"
#include "position/navigation/navigation_follower.h"
#include "sonar/sonar_message_handler.h"
#include "events/trail_recorder.h"
#include "graphics/bitmap_slot.h"
#include <vector>

#include "plotter/plotter_drawing.h"
#include "userdata/data_storage_client.h"
#include "foundation/number_text.h"
#include "dataitems/overlay_item.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "plotter/pages/active_trail_step.h"
#include "plotter/pages/map_page.h"
#include "plotter/pages/map_page_texts.h"
#include "plotter/pages/vessel_icon.h"
#include "ui/controls/dial_gauge.h"
#include "ui/framework/message_window.h"
#include "ui/controls/text_callout.h"
#include "plotter/pages/exit_service_icons.h"

namespace {

// Compared with the width of the shown viewport; above it PaintRangeRings draws nothing.
constexpr int32_t kRingSpanLimit = 399406;
// The sonar position mark and the age after which it blinks a "?".
constexpr int32_t kSonarMarkSymbol = 10036;
constexpr uint32_t kSonarMarkStaleMs = 4000;
// The range box's arrow icon: half its width (the hot spot is its centre)
// and the gap kept to the range text.
constexpr int32_t kRangeArrowIcon = 155;
constexpr int32_t kRangeArrowHalfWidth = 8;
constexpr int32_t kRangeArrowGap = 3;
constexpr int32_t kInfoBarHeight = 26;
constexpr int32_t kSpeedGaugeTemplate = 1;
constexpr int32_t kNorthArrowFirstBitmap = 139;

// Wide bounds around the screen: a point somewhat outside is still drawn and left to the clip
// rectangle, a distant one is skipped.
bool InsideFar(tScreenPoint p)
{
    return p.x >= -1000 && p.x <= 1640 && p.y >= -1000 && p.y <= 1480;
}

void FillArea(tView& view, int32_t l, int32_t t, int32_t r, int32_t b, int32_t schemeEntry)
{
    if (view.Context() == nullptr) return;
    // Preset because the result of the scheme lookup is discarded.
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

// Paint stores this function in pendingQuestion when it asks whether the cursor should stay up. A
// result other than 1 changes nothing; 1 runs ExitRelease and then shows a notice without buttons
// of its own.
void AnswerCursorQuestion(tMapPage& page, int16_t result)
{
    if (result != 1) return;
    page.ExitRelease();
    (void)tMessageWindow::Show(tSharedRef<tWindow>(&page), LanguageText(&kNoticeTitleText, page.language),
                               LanguageText(&kTakeDownCursorText, page.language), kIconNotice, 0, 1, 0, tString(),
                               tString(), tString(), tString(), 0);
}

}  // namespace

// The viewport yields a place in the picture, the pan offset turns it into a place in the map
// area, and the area's corner into one on the screen: picture x 100 with panDx 15 and areaLeft 4
// gives 89. On failure out keeps its old value, which CursorTarget relies on. The result is a flat
// map position; ShownPoint must still convert it for the perspective view.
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
    // With the cursor down and no destination view, the vessel stands at the reference point of
    // the map area, so this works without a picture. Otherwise its position is projected and has
    // to lie inside the map area.
    if (!mapView.cursorShown && !settings.viewDestination) {
        out = {static_cast<int16_t>(areaLeft + reference.x), static_cast<int16_t>(areaTop + reference.y)};
        return true;
    }
    if (!ProjectShown(vessel, out)) return false;
    return out.x >= areaLeft && out.x <= areaRight && out.y >= areaTop && out.y <= areaBottom;
}

void tMapPage::Paint()
{
    // Paint works from back to front: border, picture and symbols clipped to the map area, then
    // data boxes, cursor, frame and texts clipped to the window. State that several parts use,
    // such as blink, is refreshed on the way, so moving a step can change what later steps draw.
    if (paintSuppressed != 0 || view.Get() == nullptr) return;
    tView& v = *view;
    // A page alone on the screen has the keys even when the GroupManager
    // paints it as an unfocused window.
    const bool focused = active != 0 || windowsShown == 1;
    // A window without the keys drops a half-made double EXIT and its counted zoom refusals, so
    // they cannot complete after it gets the keys back.
    if (!focused) {
        doubleExit.Clear();
        zoomRefusals = 0;
    }
    // The gauge replaces the whole map view. A pending redraw and the cursor question stay
    // untouched until the map is painted again.
    if (speedGaugeOn) {
        PaintSpeedGauge();
        return;
    }
    // The deadline test below reads the difference as signed, so it still holds when the
    // millisecond counter wraps: now 5 against a deadline of 0xFFFFFFFE gives 7, which means
    // reached.
    const uint32_t now = clock();
    // The cursor-up question.
    if (fix && mapView.cursorShown && !questionAsked && mapView.mode == 0 &&
        static_cast<int32_t>(now - cursorUpDeadline) >= 0) {
        // Set before the window opens, so that a repaint does not ask a second time.
        questionAsked = true;
        pendingQuestion = AnswerCursorQuestion;
        (void)tMessageWindow::Show(tSharedRef<tWindow>(this), LanguageText(&kQuestionTitle, language),
                                   LanguageText(&kCursorStillUpText, language), kIconNotice, 0, 1, 0,
                                   LanguageText(&kYesText, language), LanguageText(&kNoText, language), tString(),
                                   tString(), 0);
    }
    if (redrawPending) {
        // Cleared before the calls, so that a redraw marked pending while they run is kept for the
        // next paint.
        redrawPending = false;
        (void)SetRange(0);
        RequestMapRedraw();
    }
    // Read once per paint, so the sonar mark, the vessel's question mark and the position text
    // blink in step.
    blink = tEventGenerator::The().BlinkPhase();
    if (focused) {
        // The three fields are written together under the generator's mutex, and just by the
        // window that has the keys, so other map windows do not overwrite them. The lock ends with
        // this block, because ExtendActiveTrail and PaintOwnVessel take the same mutex later.
        tMutexGuard guard(tEventGenerator::The().Mutex());
        tEventGenerator& generator = tEventGenerator::The();
        generator.cursorShown = mapView.cursorShown;
        generator.cursor = mapView.cursorPosition;
        generator.activeMapWindow = windowIndex;
    }
    // The window's border and title bar fill the window: they go first, the
    // map and its symbols over them.
    if (framed) DrawBorder(0, 0, -1);
    // This first clip keeps the picture and the map symbols inside the map area; it is dropped
    // before the data boxes are painted.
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
        // The trail step is drawn into the picture surface itself, so it has to come before
        // PaintPicture copies that surface. While kCategoryTrailsSecond is set, the step waits for
        // the lit blink phase.
        if (categories.flag[kCategoryTrails] != 0 && (blink != 0 || categories.flag[kCategoryTrailsSecond] == 0) &&
            trailSettings.on) {
            ExtendActiveTrail();
        }
        PaintPicture();
        PaintOverZoomed();
        PaintRangeRings();
        // The rings leave their own pen and text colours behind; the question marks of the sonar
        // mark and the vessel need these text colours instead.
        v.SetColorFromScheme(kColorBackground, 6);
        v.SetColorFromScheme(kColorText, 65);
        v.SetColorFromScheme(kColorTextOutline, 66);
        PaintSonarMark();
        PaintOwnVessel();
        // The GPS data recording's gates and runs.
        if (pictureShownDesc.viewport) {
            tGpsDataRecorder::The().Draw(*pictureShownDesc.viewport, v, {areaLeft, areaTop}, {panDx, panDy},
                                         recordingTimeMark);
        }
    }
    v.PopState();
    PaintDataBoxes();
    v.PushState();
    // From here on drawing may leave the map area, as the frame, the info bar and the callouts do.
    // The cursor comes after the data boxes and so lies over them.
    v.SetClipRect({x, y, right, bottom});
    if (!tooFar && mapView.cursorShown) PaintCursor();
    if (framed) {
        v.SetColorFromScheme(kColorPen, 11);
        Outline(v, x + 3, y + frameOffset, right - 3, bottom - 3);
        // The one-pixel ring between the outline and the map area: its top
        // row, and its sides and bottom where they lie inside the outline,
        // or they would keep whatever the screen held before.
        v.SetColorFromScheme(kColorPen, 3);
        v.DrawHLine(areaLeft, areaTop - 1, areaRight);
        const int32_t ringBottom = std::min<int32_t>(areaBottom + 1, bottom - 4);
        v.DrawVLine(areaLeft - 1, areaTop - 1, ringBottom);
        v.DrawVLine(areaRight + 1, areaTop - 1, ringBottom);
        if (ringBottom == areaBottom + 1) v.DrawHLine(areaLeft - 1, ringBottom, areaRight + 1);
    }
    PaintInfoBar();
    // Has to run before the differential icon below, which reads north.shown, north.topHalf and
    // the two positions set there.
    PaintNorthArrow();
    PaintRangeText();
    if (differential && fix) {
        if (titleShown) {
            v.DrawIcon(right - 13, y + 13, 165, true, false);
        } else if (north.shown && north.topHalf) {
            // The arrow circles around the N, so the smaller x of the two is taken to keep the
            // icon to the left of both.
            v.DrawIcon(std::min(north.arrow.x, north.text.x) - 16, areaTop + 9, 165, true, false);
        } else {
            v.DrawIcon(areaRight - 9, areaTop + 9, 165, true, false);
        }
    }
    // Painted after the bar, the arrow and the range text, so that the callout covers them where
    // they meet.
    if (!tooFar && mapView.cursorShown) PaintCallout(now);
    if (windowsShown > 1 && !titleShown && active != 0) {
        v.SetFont(10);
        v.SetColorFromScheme(kColorText, 9);
        v.SetColorFromScheme(kColorTextOutline, 15);
        v.DrawText(x + 8, y + 5, LanguageText(&kActiveMapText, language), 0x400, 0);
    }
    v.PopState();
    // Set after PopState, so these colours stay in force for whatever is drawn on the view next.
    v.SetColorFromScheme(kColorBackground, 6);
    v.SetColorFromScheme(kColorPen, 7);
    v.SetColorFromScheme(kColorTextOutline, 8);
    v.SetColorFromScheme(kColorText, 7);
}

void tMapPage::PaintPicture()
{
    tView& v = *view;
    // The held picture is copied from heldPan, the offset stored for it, and not from the current
    // pan offset. The perspective view does not use it.
    if (heldShown && heldSurface.Object().Get() != nullptr && orientation != 4) {
        v.CopySurfaceRect({mapWidth, mapHeight}, heldSurface, heldPan, {areaLeft, areaTop}, false);
        return;
    }
    if (!pictureAvailable || surface.Object().Get() == nullptr) {
        FillArea(v, areaLeft, areaTop, areaRight, areaBottom, kMapBackgroundColour);
        return;
    }
    if (orientation == 4 && pictureShownDesc.viewport) {
        // The flat picture redrawn as seen from behind and above the boat.
        tSharedRef<tCountedObject> object;
        // The counted reference in object keeps the surface alive while the raw context pointer
        // below reads its pixels. A result other than 0 leaves the area unpainted.
        if (CountedHandleGetObject(surface, object) != 0) return;
        const auto* context = static_cast<const tGraphicsContext*>(object.Get());
        tBitmapSlot map;
        tBitmapSlot screen;
        // Two bitmaps of the map area's size: map takes the flat cut-out and screen the
        // perspective made from it. If either cannot be allocated, the background is shown
        // instead.
        if (!map.SetSize(PackSize(mapWidth, mapHeight)) || !screen.SetSize(PackSize(mapWidth, mapHeight))) {
            FillArea(v, areaLeft, areaTop, areaRight, areaBottom, kMapBackgroundColour);
            return;
        }
        // The part of the picture the flat view would show (from the pan
        // offset): the vessel and the other symbols are projected from their
        // places in it.
        uint8_t background = 0;
        (void)GetSchemeColour(kMapBackgroundColour, background);
        for (int32_t row = 0; row < mapHeight; ++row) {
            uint8_t* out = map.Row(row);
            // The row starts as background, so parts of the map area that the picture does not
            // reach have a defined colour when the perspective is computed.
            std::memset(out, background, static_cast<size_t>(mapWidth));
            const int32_t sy = row + panDy;

            if (sy < 0 || sy >= context->Height()) continue;
            // x0 and x1 bound the columns for which the picture has pixels. With panDx -5 copying
            // starts at column 5 from picture column 0; with panDx 50, a 361 wide picture and a
            // 320 wide map it ends before column 311. Without these bounds memcpy would read
            // outside the row.
            const int32_t x0 = std::max(0, -int32_t{panDx});
            const int32_t x1 = std::min<int32_t>(mapWidth, context->Width() - panDx);
            if (x1 <= x0) continue;
            std::memcpy(out + x0, context->Pixels() + static_cast<intptr_t>(sy) * context->Width() + panDx + x0,
                        static_cast<size_t>(x1 - x0));
        }
        FillArea(v, areaLeft, areaTop, areaRight, areaBottom, kMapBackgroundColour);
        pictureShownDesc.viewport->RenderPerspective(true, map, screen);
        v.DrawBitmap(areaLeft, areaTop, screen, false, 0);
        return;
    }
    v.CopySurfaceRect({mapWidth, mapHeight}, surface, {panDx, panDy}, {areaLeft, areaTop}, false);
    // An incomplete picture does not change heldPan, so it keeps the offset at which a complete
    // surface was last copied.
    if (surfaceComplete) heldPan = {panDx, panDy};
}

void tMapPage::PaintOverZoomed()
{
    if (!overZoomed || titleShown || windowsShown <= 1) return;
    tView& v = *view;
    int32_t top = areaTop + 5;
    // In this position the text would meet the active map label that Paint draws in the window's
    // top left corner, so it moves down by that label's height, measured in the same font.
    if (areaLeft - 5 == layoutItemX) {
        tTextSize size;
        if (MeasureText(10, LanguageText(&kActiveMapText, language), size) == 0) top += size.height;
    }
    v.SetFont(10);
    v.SetColorFromScheme(kColorTextOutline, 8);
    v.DrawText(areaLeft + 5, top, LanguageText(&kOverZoomedText, language), 0xc00, 0);
}

void tMapPage::PaintDataBoxes()
{
    boxes.left = static_cast<int16_t>(x + 3);
    boxes.top = static_cast<int16_t>(y + frameOffset);
    boxes.right = static_cast<int16_t>(right - 3);
    // In a large window the lowest 29 pixels belong to the info bar. The bounds are set before the
    // test for an empty list, so they are current even when no box is drawn.
    boxes.bottom = static_cast<int16_t>(bottom - (largeWindow ? 29 : 3));
    if (boxes.items.Count() == 0) return;
    view->PushState();
    // With compass overlay on and the cursor down the boxes may use the whole
    // window; else they stay inside the map area.
    if (settings.compassOverlay && !mapView.cursorShown) {
        view->SetClipRect({x, y, right, bottom});
    } else {
        view->SetClipRect({areaLeft, areaTop, areaRight, areaBottom});
    }
    DrawOverlayLayout(boxes, 4, boxView);
    view->PopState();
}

void tMapPage::ExtendActiveTrail()
{
    // A step can only be added to a finished picture with a known last point; its viewport places
    // both ends of the new piece.
    if (!pictureComplete || !lastTrailValid || !pictureShownDesc.viewport) return;
    tMercatorPoint position;
    bool haveFix = false;
    {
        tNavigationFollower& f = tNavigationFollower::The();
        // Validity and position are read under one lock so that they belong together. The lock is
        // released before anything is drawn.
        tMutexGuard guard(tEventGenerator::The().Mutex());
        haveFix = f.current.valid != 0;
        if (haveFix) position = LatLonToMercator(f.current.position);
    }
    // The last point moves on only after a step was drawn with a valid fix. Otherwise the next
    // step starts from the same point and the trail has no gap.
    if (DrawActiveTrailStep(surface, *pictureShownDesc.viewport, lastTrailPoint, haveFix, position) && haveFix) {
        lastTrailPoint = position;
    }
}

void tMapPage::PaintNorthArrow()
{
    // Reset first, so that the early return below leaves it false and Paint places the
    // differential icon without regard to the arrow.
    north.shown = false;
    if (orientation == 0 || !pictureShownDesc.viewport || tooFar) return;
    tView& v = *view;
    // A picture rotated by 90 degrees has north at 270. The old index goes into NorthArrowIndex,
    // which keeps it for small changes so that the arrow does not flicker between two bitmaps.
    const int32_t northDegrees = WrapDegrees(360 - pictureShownDesc.viewport->rotation);
    north.index = NorthArrowIndex(north.index, northDegrees);
    north.text = {static_cast<int16_t>(right - 50),
                  static_cast<int16_t>(bottom - 50 - (largeWindow ? kInfoBarHeight + 3 : 0))};
    // The arrow sits 27 pixels from the N in the direction it points: index 4 is 90 degrees and
    // puts it straight to the right. The cosine is subtracted because screen y grows downward.
    const double radians = north.index * 22.5 * 3.141592653589793 / 180.0;
    north.arrow = {static_cast<int16_t>(north.text.x + std::lround(27.0 * std::sin(radians))),
                   static_cast<int16_t>(north.text.y - std::lround(27.0 * std::cos(radians)))};
    north.shown = true;
    north.topHalf = north.text.y < y + height / 2;
    v.SetFont(13);
    v.SetColorFromScheme(kColorTextOutline, 66);
    v.SetColorFromScheme(kColorText, 65);
    v.DrawText(north.text.x, north.text.y, tString("N"), 0x601, 0);
    v.DrawIcon(north.arrow.x, north.arrow.y, kNorthArrowFirstBitmap + north.index, true, false);
}

// Second half of placing a symbol: converts a flat screen position into the one the perspective
// view shows. Without perspective the point is already right and stays as it is. On false the
// point is unchanged and has no place in the view.
bool tMapPage::ShownPoint(tScreenPoint& p) const
{
    const tMapViewport* viewport = pictureShownDesc.viewport.Get();
    if (viewport == nullptr || viewport->perspective == 0) return true;
    tScreenPoint flat{static_cast<int16_t>(p.x - areaLeft), static_cast<int16_t>(p.y - areaTop)};
    if (!viewport->ScreenToPerspective(flat)) return false;
    p = {static_cast<int16_t>(areaLeft + flat.x), static_cast<int16_t>(areaTop + flat.y)};
    return true;
}

void tMapPage::DrawShownLine(tScreenPoint a, tScreenPoint b, int32_t style)
{
    tScreenPoint sa = a, sb = b;
    const bool aShown = ShownPoint(sa);
    const bool bShown = ShownPoint(sb);
    if (!aShown && !bShown) return;
    if (!aShown || !bShown) {
        // One end lies beyond what the perspective view can show: the line
        // runs to the last point of it that can be shown.
        const tScreenPoint from = aShown ? a : b;
        const tScreenPoint to = aShown ? b : a;
        tScreenPoint last = aShown ? sa : sb;
        double shown = 0.0, hidden = 1.0;
        // Halves the stretch between a part known to be showable and one known not to be. The
        // trial points are taken on the flat line and projected one by one, because equal steps
        // there are not equal in perspective. After 12 rounds a line of 1000 pixels is settled to
        // about a quarter of a pixel.
        for (int32_t i = 0; i < 12; ++i) {
            const double t = (shown + hidden) / 2.0;
            tScreenPoint p{static_cast<int16_t>(from.x + std::lround((to.x - from.x) * t)),
                           static_cast<int16_t>(from.y + std::lround((to.y - from.y) * t))};
            if (ShownPoint(p)) {
                shown = t;
                last = p;
            } else {
                hidden = t;
            }
        }
        // Replaces just the end that could not be shown, so the line keeps its direction from a to
        // b.
        if (aShown) sb = last;
        else sa = last;
    }
    view->DrawShape(sa.x, sa.y, sb.x, sb.y, style, true, 0);
}

void tMapPage::DrawShownCircle(tScreenPoint c, int32_t r)
{
    const tMapViewport* viewport = pictureShownDesc.viewport.Get();
    if (viewport == nullptr || viewport->perspective == 0) {
        view->DrawCircle(c.x, c.y, r, 0);
        return;
    }
    // In perspective a circle of the flat map is an oval: a polygon of its
    // projected points, leaving out the sides that cannot be projected.
    constexpr int32_t kSides = 72;
    tScreenPoint previous{};
    // Starts at the top and goes round clockwise in steps of 5 degrees. The loop includes kSides
    // itself, whose point equals the first, to close the outline; i = 0 merely sets the starting
    // point.
    for (int32_t i = 0; i <= kSides; ++i) {
        const double a = 2.0 * std::numbers::pi * i / kSides;
        const tScreenPoint p{static_cast<int16_t>(c.x + std::lround(r * std::sin(a))),
                             static_cast<int16_t>(c.y - std::lround(r * std::cos(a)))};
        if (i > 0) DrawShownLine(previous, p, 0);
        previous = p;
    }
}

void tMapPage::DrawShownText(tScreenPoint p, const tString& text, int32_t alignment)
{
    // Only the anchor is projected; the letters keep their size. A text whose anchor has no place
    // in the view is left out.
    if (ShownPoint(p)) view->DrawText(p.x, p.y, text, alignment, 0);
}

void tMapPage::PaintRangeRings()
{
    if (!settings.rangeRings) return;
    if (pictureShownDesc.viewport && pictureShownDesc.viewport->width > kRingSpanLimit) return;
    tScreenPoint c;
    // The rings are centred on the vessel, so there are none when it lies outside the map area.
    if (!VesselScreenPoint(c)) return;
    tView& v = *view;
    v.SetColorFromScheme(kColorPen, 46);
    v.SetColorFromScheme(kColorText, 46);
    v.SetFont(12);
    for (int32_t k = 1; k <= 3; ++k) {
        // The division comes first, so the rings are evenly spaced: a width of 318 gives 79, 158
        // and 237. As the range spans the map area's width, a quarter of the width matches the
        // quarter of the range in RingLabel.
        const int32_t r = k * (mapWidth / 4);
        const int16_t n = static_cast<int16_t>(r);
        DrawShownCircle(c, r);
        const tString label = RingLabel(k, mapView.range, unit);
        DrawShownText({c.x, static_cast<int16_t>(c.y - n)}, label, 1);
        DrawShownText({c.x, static_cast<int16_t>(c.y + n)}, label, 257);
        DrawShownText({static_cast<int16_t>(c.x - n), c.y}, label, 2);
        DrawShownText({static_cast<int16_t>(c.x + n), c.y}, label, 66);
    }
}

void tMapPage::PaintSonarMark()
{
    if (sonarSource.sourceOn == 0 || sonarSource.driveGpsSimulator != 0) return;
    uint32_t age = 0;
    // The call also fills age, in milliseconds, which decides about the question mark below.
    const tSonarPositionRecord record = tSonarDataHandler::The().SonarPosition(age);
    if (!record.valid) return;
    tScreenPoint at;
    if (!ProjectShown(LatLonToMercator(record.position), at)) return;
    // The area test needs the flat position, so it comes before ShownPoint, which replaces it with
    // the perspective one.
    if (at.x < areaLeft || at.x > areaRight || at.y < areaTop || at.y > areaBottom || !ShownPoint(at)) return;
    tView& v = *view;
    v.DrawIcon(at.x, at.y, kSonarMarkSymbol, true, false);
    if (age > kSonarMarkStaleMs && blink != 0) {
        v.SetFont(13);
        v.DrawText(at.x, at.y, tString("?"), 0x601, 0);
    }
}

void tMapPage::PaintOwnVessel()
{
    tView& v = *view;
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        // Refreshes fix for the rest of the paint: the differential icon and the info bar read it
        // afterwards, while the cursor question above still used the earlier value.
        fix = tNavigationFollower::The().current.valid != 0;
    }
    if (!fix) fixCount = 0;
    tScreenPoint at;
    if (!VesselScreenPoint(at)) return;
    // Comes before the icon, so the vessel lies over the start of its line.
    if (pictureShownDesc.viewport && settings.headingLineLength > 0.0f) PaintCourseLine(at);
    const int32_t rotationShown = pictureShownDesc.viewport ? pictureShownDesc.viewport->rotation : 0;
    // The course is relative to north and the picture may be turned, so the rotation is taken off:
    // course 30 on a picture rotated by 90 gives -60, wrapped to 300.
    const int32_t heading = WrapDegrees(pictureShownDesc.courseDegrees - rotationShown);
    const tMapViewport* viewport = pictureShownDesc.viewport.Get();
    if (viewport != nullptr && viewport->perspective != 0) {
        // In perspective the outline is projected from the flat map area onto
        // the perspective view of it.
        const tScreenPoint origin{areaLeft, areaTop};
        const tScreenPoint flat{static_cast<int16_t>(at.x - areaLeft), static_cast<int16_t>(at.y - areaTop)};
        DrawVesselIcon(v, origin, flat, heading, false, viewport, 2, 0);
        // The icon was projected from its flat place; at is converted only now, for the question
        // mark.
        if (!ShownPoint(at)) return;
    } else {
        DrawVesselIcon(v, {0, 0}, at, heading, false, viewport, 2, 0);
    }
    if (!fix && blink != 0) {
        v.SetFont(13);
        v.DrawText(at.x, at.y, tString("?"), 0x601, 0);
    }
}

void tMapPage::PaintCourseLine(tScreenPoint from)
{
    tView& v = *view;
    const double lengthUnits = settings.headingLineLength;
    // The length is set in display units but ProjectLatLon is given nautical miles: 5 statute
    // miles become 4.34. The table is indexed directly here, so unit must already be a valid
    // index.
    const double nm = lengthUnits / kUnitsPerNm[unit];
    tLatLon end = MercatorToLatLon(vessel);
    ProjectLatLon(end, nm, pictureShownDesc.course);
    tScreenPoint to;
    // An end too far from the picture to be projected drops the line together with its marks and
    // the course number.
    if (!ProjectShown(LatLonToMercator(end), to)) return;
    // Placed on the flat map, drawn where the picture shows it.
    v.SetColorFromScheme(kColorPen, 8);
    // The line is drawn twice and the second pass lies on the first, so the order decides which
    // colour ends on top.
    DrawShownLine(from, to, 2);
    v.SetColorFromScheme(kColorPen, 7);
    DrawShownLine(from, to, 0);
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    // Below one pixel there is no usable direction, and the divisions by len that follow could
    // divide by zero.
    if (len < 1.0) return;
    // Unit perpendicular with a non-negative x.
    double px = -dy / len, py = dx / len;
    // Keeps the marks on one side whichever way the line runs: straight up gives (1, 0), straight
    // down gives (-1, 0) and is flipped to (1, 0). For a level line the marks point down.
    if (px < 0 || (px == 0 && py < 0)) {
        px = -px;
        py = -py;
    }
    if (settings.headingLineMarks) {
        v.SetColor(kColorPen, 1);
        v.SetFont(2);
        // Divides the line into sixteenths. Marks 8 and 16 are 10 pixels long and labelled, 4 and
        // 12 are 5 pixels, the others a third of 10. For a length of 8 the labels read 4.0 and
        // 8.0.
        for (int32_t k = 1; k <= 16; ++k) {
            const tScreenPoint p{static_cast<int16_t>(from.x + dx * k / 16), static_cast<int16_t>(from.y + dy * k / 16)};
            if (!InsideFar(p)) continue;
            const double markLength = k % 8 == 0 ? 10.0 : (k % 4 == 0 ? 5.0 : 10.0 / 3.0);
            const int32_t ex = p.x + static_cast<int32_t>(std::lround(px * markLength));
            const int32_t ey = p.y + static_cast<int32_t>(std::lround(py * markLength));
            const tScreenPoint e{static_cast<int16_t>(ex), static_cast<int16_t>(ey)};
            DrawShownLine(p, e, k % 4 == 0 ? 1 : 0);
            if (k % 8 == 0) {
                tString label(lengthUnits * k / 16.0, 1);
                label.Append(LanguageText(&kDistanceLabels[unit], language));
                DrawShownText({static_cast<int16_t>(ex + 2), e.y}, label, 0x402);
            }
        }
    }
    // The four numbers have fixed places at the top, right, bottom and left, which fit only a map
    // that is not rotated. A line that stays within 25 pixels on both axes gets no circle, as it
    // would lie inside it.
    if (rotation == 0 && (std::abs(dx) > 25 || std::abs(dy) > 25) && InsideFar(from)) {
        v.SetFont(12);
        DrawShownCircle(from, 25);
        DrawShownText({from.x, static_cast<int16_t>(from.y - 25)}, tString("0"), 0x403);
        DrawShownText({static_cast<int16_t>(from.x + 25), from.y}, tString("90"), 0x403);
        DrawShownText({from.x, static_cast<int16_t>(from.y + 25)}, tString("180"), 0x403);
        DrawShownText({static_cast<int16_t>(from.x - 25), from.y}, tString("270"), 0x403);
    }
    if (settings.headingLineTimeMarks && speedKnots > 0.0) {
        int32_t step = 0;
        double stepDistance = 0.0;
        // Speed and length must be in the same display unit, so the knots are converted first. The
        // test for a speed above 0 keeps out a step without distance.
        CourseTimeStep(speedKnots * kUnitsPerNm[unit], lengthUnits, step, stepDistance);
        // Measures one step in pixels; marks closer together than this would run into each other.
        if (stepDistance / lengthUnits * len > 25.0) {
            v.SetColor(kColorPen, 4);
            v.SetFont(2);
            // Marks stand at a half, one and one and a half steps, the last only if it falls short
            // of the line's end. A speed of 10 and a length of 2 give a step of 450 seconds or
            // 1.25 units, so the marks lie at 0.3125, 0.625 and 0.9375 of the line and read 3:45,
            // 7:30 and 11:15.
            for (int32_t half = 1; half <= 3; ++half) {
                if (half == 3 && !(1.5 * stepDistance < lengthUnits)) break;
                const double f = stepDistance * half / 2.0 / lengthUnits;
                const tScreenPoint p{static_cast<int16_t>(from.x + dx * f), static_cast<int16_t>(from.y + dy * f)};
                const int16_t tx = static_cast<int16_t>(px * 4), ty = static_cast<int16_t>(py * 4);
                DrawShownLine({static_cast<int16_t>(p.x - tx), static_cast<int16_t>(p.y - ty)},
                              {static_cast<int16_t>(p.x + tx), static_cast<int16_t>(p.y + ty)}, 1);
                DrawShownText({static_cast<int16_t>(p.x - 6), p.y}, FormatDuration(step * half / 2), 0x442);
            }
        }
    }
    v.SetFont(31);
    v.SetColorFromScheme(kColorText, 8);
    v.SetColorFromScheme(kColorTextOutline, 7);
    tString course;
    course.AppendInt(pictureShownDesc.courseDegrees);
    DrawShownText({to.x, static_cast<int16_t>(to.y - 12)}, course, 0x403);
    v.SetColorFromScheme(kColorText, 7);
    v.SetColorFromScheme(kColorTextOutline, 8);
}

tScreenPoint tMapPage::CursorTarget() const
{
    // Starts with the cursor's own place. If the found item cannot be projected, ProjectShown
    // leaves this value alone, so the target stays usable and the results can be ignored. A
    // feature that is not a place is passed over in favour of a trail point.
    tScreenPoint target{static_cast<int16_t>(areaLeft + cursorX), static_cast<int16_t>(areaTop + cursorY)};
    if (items.waypointFound) (void)ProjectShown(items.waypoint.position, target);
    else if (items.featureFound && IsPlaceKind(items.featureKind)) (void)ProjectShown(items.featurePosition, target);
    else if (items.trailFound) (void)ProjectShown(items.trailPoint, target);
    return target;
}

void tMapPage::PaintRubberBand()
{
    if (mapView.mode != kMapModeRoutePlanning || !pictureComplete || !pictureShownDesc.viewport) return;
    tDataStorageClient store;
    const int16_t route = static_cast<int16_t>(mapView.routeIndex);
    int16_t points = 0;
    if (store.GetRoutePointCount(route, points) != kStoreOk || points <= 0) return;
    tView& v = *view;
    const tScreenPoint target = CursorTarget();
    v.SetColorFromScheme(kColorPen, 44);
    tOwnPositionCache own;
    // Turns picture coordinates into screen coordinates for DrawWaypointMark, as ProjectShown does
    // for single points.
    const tScreenPoint offset{static_cast<int16_t>(areaLeft - panDx), static_cast<int16_t>(areaTop - panDy)};
    // Draws the line from one neighbouring route point to the target, then that point's mark over
    // the line's end. If the route point or its waypoint cannot be read, this leg is left out and
    // the other one is still drawn.
    const auto leg = [&](int32_t position, const tCountedHandle& neighbour) {
        int16_t slot = -1;
        tWaypointRecord w;
        if (store.GetRoutePoint(route, static_cast<int16_t>(position), slot) != kStoreOk ||
            store.GetWaypoint(slot, w) != kStoreOk) {
            return;
        }
        tScreenPoint p;
        if (ProjectShown(w.position, p)) v.DrawShape(p.x, p.y, target.x, target.y, 2, true, 0);
        // A waypoint made from a map feature is marked as the map marks that
        // feature; with its feature found again the mark stays the feature's.
        if (w.kind != 2 || neighbour.Object().Get() == nullptr) {
            DrawWaypointMark(*pictureShownDesc.viewport, categories, language, v, offset, w, false, own);
        }
        // Puts back the pen for the next leg, since drawing the mark may have changed it.
        v.SetColorFromScheme(kColorPen, 44);
    };
    // routePointCount serves as the position in the route at which the target would be inserted.
    // With 2 in a route of 5 points the lines go to points 1 and 2; at 0 there is no previous leg,
    // at 5 no next one.
    if (mapView.routePointCount > 0) leg(mapView.routePointCount - 1, previousNeighbour);
    if (mapView.routePointCount < points) leg(mapView.routePointCount, nextNeighbour);
}

void tMapPage::PaintHighlight()
{
    tView& v = *view;
    v.SetColorFromScheme(kColorBackground, 16);
    v.SetColorFromScheme(kColorPen, 70);
    const tScreenPoint offset{static_cast<int16_t>(areaLeft - panDx), static_cast<int16_t>(areaTop - panDy)};
    tScreenPoint p;
    // The first match wins, so one item is marked at a time. The waypoint is redrawn with its own
    // mark, which puts it above the cursor lines.
    if (items.waypointFound && pictureShownDesc.viewport) {
        tOwnPositionCache own;
        DrawWaypointMark(*pictureShownDesc.viewport, categories, language, v, offset, items.waypoint, false, own);
    } else if (items.featureFound && ProjectShown(items.featurePosition, p)) {
        // The feature's own symbol lies in the picture: a ring marks it.
        v.DrawCircle(p.x, p.y, 8, 0);
        v.DrawCircle(p.x, p.y, 9, 0);
    } else if (items.trailFound && ProjectShown(items.trailPoint, p)) {
        v.SetColorFromScheme(kColorBackground, 70);
        v.DrawCircle(p.x, p.y, 3, 3);
    } else if (items.iconFound && ProjectShown(items.icon.position, p) && p.x >= areaLeft && p.x <= areaRight &&
               p.y >= areaTop && p.y <= areaBottom) {
        v.DrawIcon(p.x, p.y, items.icon.symbol, true, true);
    }
    v.SetColorFromScheme(kColorBackground, 6);
    v.SetColorFromScheme(kColorPen, 7);
}

void tMapPage::PaintCursor()
{
    tView& v = *view;
    // Comes before the test of the cursor position, so the route legs are drawn even when the
    // cross is not.
    PaintRubberBand();
    if (cursorX < 0 || cursorY < 0 || cursorX >= mapWidth || cursorY >= mapHeight) return;
    const int32_t cx = areaLeft + cursorX;
    const int32_t cy = areaTop + cursorY;
    v.SetLinePattern(0xff00ff, 32);
    v.SetColorFromScheme(kColorPen, 40);
    v.SetColorFromScheme(kColorGap, 39);
    // Four arms run from the cursor to the edges. The lower and the right one start a pixel
    // further on and leave the centre to the other two.
    v.DrawShape(cx, cy, cx, areaTop, 5, true, 0);
    v.DrawShape(cx, cy + 1, cx, areaBottom, 5, true, 0);
    v.DrawShape(cx, cy, areaLeft, cy, 5, true, 0);
    v.DrawShape(cx + 1, cy, areaRight, cy, 5, true, 0);
    if (mapView.mode == kMapModeDistance) {
        const tScreenPoint target = CursorTarget();
        tScreenPoint from;
        // Measures from the mark if one is set, else from the vessel. If that start cannot be
        // placed, there is no line.
        const bool have = mapView.markSet ? ProjectShown(mapView.markPosition, from) : VesselScreenPoint(from);
        if (have) {
            v.SetColorFromScheme(kColorPen, 47);
            v.DrawShape(from.x, from.y, target.x, target.y, 2, true, 0);
        }
    }
    v.SetColorFromScheme(kColorBackground, 6);
    v.SetColorFromScheme(kColorText, 7);
    // Last, so that the marked item lies over the cross.
    PaintHighlight();
}

void tMapPage::PaintCallout(uint32_t now)
{
    tView& v = *view;
    const tClipRect box{static_cast<int16_t>(areaLeft + cursorX - 20), static_cast<int16_t>(areaTop + cursorY - 20),
                        static_cast<int16_t>(areaLeft + cursorX + 20), static_cast<int16_t>(areaTop + cursorY + 20)};
    tString distance = info.distanceText;
    distance.Append(info.distanceLabel);
    distance.AppendChar(' ');
    distance.Append(info.bearingText);
    // A feature of kind 8 has its own callout with pictures, and this branch is taken before
    // keyFlag, the timer and the cursor info setting are looked at.
    if (items.featureFound && items.featureKind == 8) {
        PaintExitCallout(box, distance);
        return;
    }
    if (keyFlag) return;
    const bool itemUnder = items.waypointFound || items.trailFound || items.featureFound;
    const bool always = mapView.mode == kMapModeDistance;
    // Shown is asked only when an item lies under the cursor, because its first call starts the
    // 8000 ms. In distance mode the callout does not depend on the timer.
    if (!((itemUnder && callout.Shown(now)) || always)) return;
    if (!(mapView.showCursorInfo || always)) return;
    tString text;
    if (items.waypointFound) text = items.waypoint.name;
    else if (items.trailFound) text = items.trailName;
    else if (items.featureFound) text = items.featureName;
    // Line breaks inside a name become spaces before the one that separates name and distance is
    // added, so the name stays on one line.
    text.ReplaceChar(tWideChar{0, '\n'}, tWideChar{0, ' '});
    text.AppendChar('\n');
    text.Append(distance);
    const bool drawn = !text.IsEmpty() && DrawTextCallout(v, text, box, 12);
    // The feature's details beside the window's left edge.
    if (items.featureFound && !items.waypointFound && !items.trailFound && !items.featureDetail.IsEmpty()) {
        // The details go to the top of the map area when the callout was drawn, else near the
        // bottom of the window.
        const int16_t top = static_cast<int16_t>(drawn ? areaTop + 5 : bottom - 83);
        const tClipRect left{static_cast<int16_t>(x), top, static_cast<int16_t>(x + 4),
                             static_cast<int16_t>(top + 4)};
        (void)DrawTextCallout(v, items.featureDetail, left, 12);
    }
}

void tMapPage::PaintExitCallout(const tClipRect& box, const tString& distance)
{
    // The exit's services as a row of pictures below the text.
    std::vector<tPaletteBitmap> pictures;
    const tSearchResult& exit = items.exit;
    for (int32_t i = 0; i < exit.groupCount && exit.groups; ++i) {
        tPaletteBitmap picture;
        // A category without an icon is left out, so the row is sized by the pictures found and
        // not by groupCount.
        if (ServiceIcon(exit.groups[i].category, picture)) pictures.push_back(picture);
    }
    const auto n = static_cast<int32_t>(pictures.size());
    // The gap after the last picture is taken off: three pictures need three sizes and two gaps.
    // Without pictures the row is 0 by 0.
    const tScreenPoint row{static_cast<int16_t>(n > 0 ? n * (kServiceIconSize + kServiceIconGap) - kServiceIconGap : 0),
                           static_cast<int16_t>(n > 0 ? kServiceIconSize : 0)};
    tScreenPoint at{};
    tView& v = *view;
    // Fills at with the place left for the row, so the pictures can only follow a callout that was
    // drawn.
    if (!DrawTextCalloutWithRow(v, ExitCalloutText(exit, distance, language), box, row, at)) return;
    for (const tPaletteBitmap& picture : pictures) {
        v.DrawPaletteBitmap(at.x, at.y, picture, true);
        at.x = static_cast<int16_t>(at.x + kServiceIconSize + kServiceIconGap);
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
    // With the cursor down and no fix the text blinks, which shows that the position is not
    // current.
    if (mapView.cursorShown || fix || blink != 0) {
        v.PushState();
        // Without the range box the text has the whole bar, and the clip keeps a long one inside
        // the frame. With the box, PaintRangeText checks the widths.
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
        // When range and position texts do not fit side by side, the box is given up: the range is
        // drawn over the map by the code below, and PaintInfoBar uses the full width from the next
        // paint on.
        if (size.width + 29 + info.positionWidth > width - 6 - kInfoBarHeight) {
            showRangeBox = false;
        } else {
            v.SetColorFromScheme(kColorText, 1);
            v.SetColorFromScheme(kColorTextOutline, 255);
            // The arrow sits left of the range text: a wide text pushes it
            // left, as far as the box's inner edge.
            const int32_t textLeft = right - 30 - size.width;
            // The usual place is right - 94. A text 60 wide moves the arrow to right - 101; one 70
            // wide would ask for right - 111 and is held at right - 104.
            const int32_t arrowX = std::max(right - 113 + 1 + kRangeArrowHalfWidth,
                                            std::min(right - 94, textLeft - kRangeArrowGap - kRangeArrowHalfWidth));
            v.DrawIcon(arrowX, bottom - 16, kRangeArrowIcon, true, false);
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
    // In a large window the text stands just above the info bar, otherwise at the foot of the map
    // area.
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
    // Leaves 60 pixels of height for the margin above the dial and the odometer box below it, and
    // 40 pixels of width.
    const int16_t side = static_cast<int16_t>(std::min<int32_t>(height - 60, width - 40));
    auto gauge = tSharedRef<tGaugeControl>::New(tPlacement{0, 0, side, side}, view);
    // Without a gauge object the view stays an empty background, with no odometer either.
    if (!gauge) return;
    gauge->SetFont(12);
    gauge->RenderFace(style);
    gauge->GaugeSetValue(static_cast<float>(speedKnots * kUnitsPerNm[unit]), 0);
    const tScreenPoint centre{static_cast<int16_t>(x + width / 2), static_cast<int16_t>(y + 10 + side / 2)};
    // DrawAt is given the top left corner, so half the side is taken off the centre.
    gauge->DrawAt({static_cast<int16_t>(centre.x - side / 2), static_cast<int16_t>(centre.y - side / 2)});
    double odometer = 0.0;
    {
        // The odometer is copied under the data item mutex, and the lock is gone before the text
        // is formatted and drawn.
        tMutexGuard guard(DataItemMutex());
        odometer = DataItemCore().state.odometer;
    }
    const tString text = FormatDoublePadded(odometer * kUnitsPerNm[unit], 7, 1, '0');
    v.SetFont(21);
    tTextSize size;
    (void)MeasureText(21, text, size);
    const int32_t boxTop = centre.y + side / 2 + 6;
    // The frame follows the measured text, with 4 pixels to spare on either side, so it grows with
    // the number.
    v.DrawFrame(centre.x - size.width / 2 - 4, boxTop, centre.x + size.width / 2 + 4, boxTop + size.height + 6, 8, 0);
    v.SetColorFromScheme(kColorText, 1);
    v.DrawText(centre.x, boxTop + 3, text, 1, 0);
}
