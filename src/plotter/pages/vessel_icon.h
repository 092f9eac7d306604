// Two drawing helpers of the map page that other pages draw with too: the
// own-vessel arrow and a short text in a framed box beside a point.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "graphics/graphics_context.h"

class tView;
struct tMapViewport;

// The arrow's outline around its centre, y down; the tip points along the
// heading. Used as two five-point polygons (from points 0 and 3) and two
// three-point halves.
inline constexpr tScreenPoint kVesselOutline[6] = {{0, -13}, {10, 8}, {0, 4}, {0, 4}, {-10, 8}, {0, -13}};

// Draws the arrow at origin + centre turned by heading (degrees clockwise
// from screen up; within 5 degrees of north it is drawn unrotated), in
// colour (slots 5 and 0; slot 7 = 15). size scales the outline in thirds in
// the perspective view only, where an outline point that cannot be
// projected draws nothing. ring adds a circle of radius 13 (flat view).
// The scheme pairs (5, 6) and (7, 1) are set back afterwards.
void DrawVesselIcon(tView& view, tScreenPoint origin, tScreenPoint centre, int32_t heading, bool ring,
                    const tMapViewport* viewport, int32_t size, int32_t colour);

// The vessel outline turned by heading (integer sine and cosine, >> 16)
// about (0, 0), as DrawVesselIcon places it before adding the centre.
void RotateVesselOutline(int32_t heading, tScreenPoint out[6]);

// The colours of a label box: the fill (or, with shade above 0, the view's
// shading of the pixels under it).
struct tLabelBoxColours {
    int32_t fill = 0;
    int32_t shade = 0;
};

// Where DrawLabelBox puts its box (text corner and the box edges,
// unclipped); false for an empty text.
struct tLabelBoxPlace {
    tScreenPoint text;
    tClipRect box;
    bool right = true;
};
[[nodiscard]] bool PlaceLabelBox(tScreenPoint anchor, int32_t textWidth, int32_t textHeight, int32_t side,
                                 tLabelBoxPlace& out);

// Draws text in font inside a plain box beside anchor with a leader line:
// right of it for side > 0 (or side 0 at x >= 322), left for side < 0 (or
// side 0 left of 322); clipped to the screen, nothing when at most 2 pixels
// of the box remain.
void DrawLabelBox(tView& view, tScreenPoint anchor, const tString& text, int32_t font,
                  const tLabelBoxColours& colours, int32_t textColour, int32_t side);
