/*
 * Turns angles into display text: the radians are rounded to whole degrees, wrapped into 0..359
 * and then written with the degree sign and the suffix.
 */
#include "foundation/bearing_text.h"

#include "foundation/math_util.h"
#include "foundation/number_text.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace

tString& NumberText(tString& out, int32_t value, int32_t width, char fill)
{
    out = FormatIntPadded(static_cast<int16_t>(value), width, fill);
    return out;
}

tString& BearingText(tString& out, double radians, int32_t style, const tString& suffix)
{
    // Rounding comes before wrapping, so 359.6 degrees becomes 360 and then 0.
    int32_t degrees = static_cast<int16_t>(RoundDoubleToLong(radians * kDegreesPerRadian));
    if (degrees >= 720) {
        degrees %= 360;
    } else if (degrees >= 360) {
        degrees -= 360;
    } else if (degrees < -720) {
        degrees %= 360;
    }
    if (degrees < 0) {
        // Adds enough whole turns in one step: -1 gives 359, -360 gives 0 and -361 gives 720 - 361
        // = 359.
        degrees += 360 * (1 + (-degrees - 1) / 360);
    }

    if (style == 2) {
        NumberText(out, degrees == 0 ? 360 : degrees, 3, '0');
    } else {
        out = tString(static_cast<int16_t>(degrees));
    }
    out.AppendWideChar(kDegreeSign);
    out.Append(suffix);
    return out;
}

tString& MarkedBearingText(tString& out, double radians, bool magnetic)
{
    return BearingText(out, radians, 0, tString(magnetic ? "M" : "T"));
}
