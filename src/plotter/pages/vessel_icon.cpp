/*
 * Draws the vessel arrow and framed labels with integer screen coordinates. In the flat view the
 * arrow's outline is turned about (0, 0) and shifted to its place while drawing; in perspective
 * each point is scaled, turned, placed and projected beforehand, so no shift remains. For labels,
 * the text is measured, PlaceLabelBox works out an unclipped position, and DrawLabelBox clips the
 * box to the screen and draws it with a line to the anchor.
 */
#include "plotter/pages/vessel_icon.h"

#include <algorithm>

#include "foundation/math_util.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "plotter/pages/map_page_logic.h"
#include "position/viewport/map_viewport.h"

namespace {

// The filled polygon of count outline points from first (wrapping).
void Polygon(tView& view, const tScreenPoint points[6], int32_t first, int32_t count, tScreenPoint at)
{
    view.BeginPolygon();
    view.SetPolygonFill(false);
    // Runs one step past count so that the first vertex is repeated at the end. With first 3 and
    // count 5 it visits the points 3, 4, 5, 0, 1 and 3.
    for (int32_t i = 0; i <= count; ++i) {
        const tScreenPoint& p = points[(first + i % count) % 6];
        view.PolygonVertex(at.x + p.x, at.y + p.y);
    }
    view.ClosePolygon();
    view.FillPolygon();
}

// The outline of a three-point half.
void Half(tView& view, const tScreenPoint points[6], int32_t first, tScreenPoint at)
{
    // Draws the edges first to first + 1, on to first + 2 and back. The index does not wrap at 6,
    // so first may be at most 3.
    for (int32_t i = 0; i < 3; ++i) {
        const tScreenPoint& a = points[first + i];
        const tScreenPoint& b = points[first + (i + 1) % 3];
        view.DrawShape(at.x + a.x, at.y + a.y, at.x + b.x, at.y + b.y, 0, true, 0);
    }
}

}  // namespace

void RotateVesselOutline(int32_t heading, tScreenPoint out[6])
{
    // Sine and cosine are scaled by 65536, which the shift by 16 removes. At heading 90 the tip
    // (0, -13) becomes (13, 0), pointing right.
    const int32_t c = IntCos(heading);
    const int32_t s = IntSin(heading);
    for (int32_t i = 0; i < 6; ++i) {
        const int32_t x = kVesselOutline[i].x;
        const int32_t y = kVesselOutline[i].y;
        // Clockwise on a y-down screen.
        out[i].x = static_cast<int16_t>((x * c - y * s) >> 16);
        out[i].y = static_cast<int16_t>((x * s + y * c) >> 16);
    }
}

void DrawVesselIcon(tView& view, tScreenPoint origin, tScreenPoint centre, int32_t heading, bool ring,
                    const tMapViewport* viewport, int32_t size, int32_t colour)
{
    heading = VesselIconHeading(heading);
    tScreenPoint points[6];
    tScreenPoint at{static_cast<int16_t>(origin.x + centre.x), static_cast<int16_t>(origin.y + centre.y)};
    const bool perspective = viewport != nullptr && viewport->perspective != 0;
    if (perspective) {
        const int32_t c = IntCos(heading);
        const int32_t s = IntSin(heading);
        for (int32_t i = 0; i < 6; ++i) {
            // A size of 3 keeps the outline as it is. The division drops the fraction, so size 2
            // turns -13 into -8.
            const int32_t x = kVesselOutline[i].x * size / 3;
            const int32_t y = kVesselOutline[i].y * size / 3;
            // The centre is added before the projection, which needs the point's real place in the
            // viewport; the origin is added to the projected result.
            tScreenPoint p{static_cast<int16_t>(((x * c - y * s) >> 16) + centre.x),
                           static_cast<int16_t>(((x * s + y * c) >> 16) + centre.y)};
            // Returns before a colour is set or a shape drawn, so no partial arrow appears.
            if (!viewport->PointToScreenPerspective(p, nullptr)) return;
            points[i] = {static_cast<int16_t>(p.x + origin.x), static_cast<int16_t>(p.y + origin.y)};
        }
        // The points already include centre and origin; adding them again would displace the
        // arrow.
        at = {0, 0};
    } else {
        RotateVesselOutline(heading, points);
    }
    view.SetColor(kColorBackground, colour);
    view.SetColor(kColorPen, colour);
    view.SetColor(kColorBevelInnerLight, 15);
    Polygon(view, points, 0, 5, at);
    Polygon(view, points, 3, 5, at);
    // The outlines follow the fills, which would otherwise cover them.
    view.SetColor(kColorPen, 15);
    Half(view, points, 0, at);
    Half(view, points, 3, at);
    // In perspective the offset is (0, 0), so a circle drawn there would miss the arrow.
    if (ring && !perspective) view.DrawCircle(at.x, at.y, 13, 0);
    view.SetColorFromScheme(kColorBackground, 6);
    view.SetColorFromScheme(kColorBevelInnerLight, 1);
}

// Puts the box above the anchor, to its left or right. For anchor (100, 200), a 40 by 16 text and
// side 0, the text starts at (50, 169) and the box runs from (48, 167) to (91, 187). With no
// width, out is left untouched.
bool PlaceLabelBox(tScreenPoint anchor, int32_t w, int32_t h, int32_t side, tLabelBoxPlace& out)
{
    if (w <= 0) return false;
    out.right = side > 0 || (side == 0 && anchor.x >= 322);
    const int32_t top = anchor.y - (h + 15);
    const int32_t left = out.right ? anchor.x + 11 : anchor.x - (w + 10);
    out.text = {static_cast<int16_t>(left), static_cast<int16_t>(top)};
    out.box = {static_cast<int16_t>(left - 2), static_cast<int16_t>(top - 2), static_cast<int16_t>(left + w + 1),
               static_cast<int16_t>(top + h + 2)};
    return true;
}

void DrawLabelBox(tView& view, tScreenPoint anchor, const tString& text, int32_t font,
                  const tLabelBoxColours& colours, int32_t textColour, int32_t side)
{
    if (text.IsEmpty()) return;
    view.SetFont(font);
    tTextSize size;
    if (MeasureText(font, text, size) != 0) return;
    tLabelBoxPlace place;
    if (!PlaceLabelBox(anchor, size.width, size.height, side, place)) return;
    const int32_t left = std::max<int32_t>(place.box.left, 0);
    const int32_t top = std::max<int32_t>(place.box.top, 0);
    const int32_t right = std::min<int32_t>(place.box.right, 639);
    const int32_t bottom = std::min<int32_t>(place.box.bottom, 479);
    // Also catches a box wholly off the screen, where clipping makes right smaller than left.
    if (right - left + 1 <= 2 || bottom - top + 1 <= 2) return;
    view.SetColor(kColorBackground, colours.fill);
    view.DrawFrame(left, top, right, bottom, 0, colours.shade);
    // Ends the line one pixel short of the box, whose near edge is 9 pixels from the anchor.
    const int32_t leaderX = place.right ? anchor.x + 8 : anchor.x - 8;
    view.DrawShape(anchor.x, anchor.y, leaderX, place.box.top, 0, true, 0);
    view.SetColor(kColorText, textColour);
    // Uses the unclipped corner, so text does not slide along when its box is cut at the screen
    // edge.
    view.DrawText(place.text.x, place.text.y, text, 0, 0);
}
