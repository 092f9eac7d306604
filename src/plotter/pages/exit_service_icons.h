// The small pictures of a highway exit's services, as the map's exit callout
// shows them in a row below its text: one picture per service group, chosen
// by the group's category number.
#pragma once

#include <cstdint>

#include "graphics/palette_bitmap.h"

// Service categories of the map data, with a picture each.
inline constexpr uint32_t kServiceFood = 14;
inline constexpr uint32_t kServiceLodging = 15;
inline constexpr uint32_t kServiceFuel = 16;
inline constexpr uint32_t kServiceRepairs = 17;

// Width and height of every service picture, and the gap between two in a row.
inline constexpr int32_t kServiceIconSize = 13;
inline constexpr int32_t kServiceIconGap = 2;

// The picture of a service category; false (picture left as it is) for a
// category without one.
bool ServiceIcon(uint32_t category, tPaletteBitmap& picture);
