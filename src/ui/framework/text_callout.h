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
bool DrawTextCallout(tView& view, const tString& text, const tClipRect& rect, int32_t font);
