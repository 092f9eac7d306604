// Callouts: a small framed box of word-wrapped text beside a screen element,
// such as the pop-up help of the focused control.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "graphics/graphics_context.h"

class tView;

// Width the callout text is wrapped to.
inline constexpr int32_t kCalloutWrapWidth = 314;

// Draws text in font in a box beside rect (inclusive edges): the box starts
// right of the rectangle, or is moved left to end at the view's right edge,
// and ends just above it, or starts just below it when there is no room
// above. An empty text draws nothing and returns true. False, with nothing
// drawn, when the rectangle is not within 640 x 480, the view has no
// surface, the text cannot be wrapped, or the box does not fit the view.
// The box goes above the rectangle only when it stays below screen row
// clearAbove (what lies above that, such as column headings, stays clear).
bool DrawTextCallout(tView& view, const tString& text, const tClipRect& rect, int32_t font, int32_t clearAbove = 0);

// As DrawTextCallout in font 12; on success corner receives the box's
// top-left corner.
bool DrawTextCalloutAt(tView& view, const tString& text, const tClipRect& rect, tScreenPoint& corner);

// As DrawTextCallout in font 12, with room below the text for a row of
// row.x by row.y pixels (the box widens when the row is wider than the
// text); on success rowCorner receives the row's top-left corner, where the
// caller draws the row.
bool DrawTextCalloutWithRow(tView& view, const tString& text, const tClipRect& rect, tScreenPoint row,
                            tScreenPoint& rowCorner);

// Draws text in font 12 in a box whose top edge is at point, centred on it
// horizontally: moved right to start at 0, left to end at the view's right
// edge, and up to end at its bottom edge. An empty text draws nothing and
// returns true; false, with nothing drawn, when the view has no surface, the
// text cannot be wrapped, or the box is wider or taller than the view.
bool DrawCenteredTextCallout(tView& view, const tString& text, tScreenPoint point);
