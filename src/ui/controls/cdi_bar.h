// The course-deviation bar of the course-deviation number page: a scale of
// ticks about a centre mark and the bar that shows how far the boat is off
// the course line.
#pragma once

#include <cstdint>

#include "graphics/graphics_context.h"

class tView;

// Icons of the off-scale arrows.
inline constexpr int32_t kCdiArrowRightIcon = 22;
inline constexpr int32_t kCdiArrowLeftIcon = 23;

// Draws the bar in the box of size {width, height} whose top edge is centred
// on point: ticks at one, two and three thirds of the half width on both
// sides of a centre mark (ticks 1: the tick marks are drawn), and the
// deviation bar `deviation` pixels from the centre while it lies within the
// half width, else the arrow icon of that side at the edge.
void DrawCdiBar(tView& view, tScreenPoint point, tScreenPoint size, int32_t deviation, int32_t ticks, int32_t spare);
