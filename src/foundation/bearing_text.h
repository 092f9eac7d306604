// Texts of bearings and fixed-width numbers shared by the navigation pages
// and the data items.
#pragma once

#include <cstdint>

#include "foundation/string.h"

// The degree sign of the first font page.
inline constexpr tWideChar kDegreeSign{0, 0xB0};

// value taken as a signed 16-bit number, in decimal, filled on the left with
// `fill` to `width` characters or cut to its first `width` characters.
// Returns out.
tString& NumberText(tString& out, int32_t value, int32_t width, char fill);

// A bearing in radians as whole degrees 0..359 followed by the degree sign
// and the suffix. Style 2 writes three digits with leading zeros and shows
// 0 as 360 ("005", "360"); any other style writes the plain number. Returns
// out.
tString& BearingText(tString& out, double radians, int32_t style, const tString& suffix);

// A bearing in radians (already in the reference's terms) in plain whole
// degrees, the degree sign and the mark of the heading reference: "M"
// magnetic, "T" true ("172°M"), as the map cursor and the find lists show
// it. Returns out.
tString& MarkedBearingText(tString& out, double radians, bool magnetic);
