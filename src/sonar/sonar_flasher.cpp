/*
 * Supplies the numbers a round sonar dial is drawn from. The radii size a quarter table and a
 * quarter ring bitmap, and symmetry gives the rest of the circle. The column functions work on
 * 1920 samples owned by the caller; the fade changes them in place, so it has to run before the
 * ring samples are taken if they are to show it. Only the test signal keeps state between calls.
 */
#include "sonar/sonar_flasher.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/math_util.h"

void BuildFlasherQuarter(int32_t radius, tFlasherQuarter& out)
{
    for (int32_t i = 0; i < kFlasherQuarterPoints; ++i) {
        const double a = i * std::numbers::pi / 92.0;
        out.point[i] = {static_cast<int16_t>(RoundDoubleToLong(radius * CachedSin(a))),
                        static_cast<int16_t>(-RoundDoubleToLong(radius * CachedCos(a)))};
    }
}

tFlasherPoint FlasherCirclePoint(const tFlasherQuarter& t, int32_t i)
{
    // Entry 46 is a right angle, (R, 0), so index 46 mirrors onto itself and 138 reads it as (-R,
    // 0). Index 100 reads entry 8 with both signs turned.
    if (i >= 0 && i <= 45) return t.point[i];
    if (i >= 46 && i <= 91) return {t.point[92 - i].x, static_cast<int16_t>(-t.point[92 - i].y)};
    if (i >= 92 && i <= 137) {
        return {static_cast<int16_t>(-t.point[i - 92].x), static_cast<int16_t>(-t.point[i - 92].y)};
    }
    if (i >= 138 && i <= 183) return {static_cast<int16_t>(-t.point[184 - i].x), t.point[184 - i].y};
    return {};
}

tFlasherRadii FlasherRadii(int32_t width, int32_t height)
{
    tFlasherRadii r;
    // A 640 x 480 page gives min(300, 210) = 210, then 157 and 141; the floor of 1 keeps the outer
    // radius positive on tiny pages.
    r.outer = std::max(1, std::min(width / 2 - 20, (height - 19) / 2 - 20));
    r.inner = 3 * r.outer / 4;
    r.tick = r.inner - 16;
    return r;
}

void BuildFlasherRing(int32_t outer, int32_t inner, uint8_t* out)
{
    const int64_t in2 = static_cast<int64_t>(inner - 1) * (inner - 1);
    const int64_t out2 = static_cast<int64_t>(outer) * outer;
    for (int32_t row = 0; row < outer; ++row) {
        const int32_t y = outer - 1 - row;
        for (int32_t x = 0; x < outer; ++x) {
            const int64_t d = static_cast<int64_t>(x) * x + static_cast<int64_t>(y) * y;
            uint8_t v = kFlasherTransparent;
            if (d >= in2 && d <= out2) v = static_cast<uint8_t>(240 - IntAtan2(y, x) / 3);
            out[row * outer + x] = v;
        }
    }
}

void FlasherRingSamples(const uint8_t* column, uint8_t* ring)
{
    for (int32_t i = 0; i < kFlasherRingSamples; ++i) {
        const int64_t k = static_cast<int64_t>(i) * 809818 / 460800;
        ring[i] = column[std::min<int64_t>(k, kFlasherColumnSamples - 1)];
    }
}

void FlasherFadeSurface(uint8_t* column, float upper, float lower)
{
    if (!(lower > upper)) return;
    // The cap keeps n inside the column. For a range of 0 to 60, d is 640 and e is 0, so row 0
    // loses 64, row 320 loses 32 and row 640 nothing.
    const int32_t d = std::min(1919, RoundDouble((20.0 - upper) * 1920.0 / (lower - upper)));
    // With D = 0 there is no row to fade (the division is never reached).
    if (d <= 0) return;
    const int32_t e = RoundDouble(upper * 3.2);
    for (int32_t n = 0; n <= d; ++n) {
        const int32_t amount = (64 - e) * (d - n) / d;
        column[n] = column[n] <= amount ? 0 : static_cast<uint8_t>(column[n] - amount);
    }
}

int32_t FlasherDepthIndex(float depth, float top, float span)
{
    if (!(span > 0.0f)) return -1;
    // Depth 30 in a span of 60 from 0 gives 92, the bottom of the dial; depth 60 gives 184 and so
    // -1.
    const int32_t b = RoundDouble((depth - top) / span * 184.0);
    return b >= 0 && b < kFlasherCircleIndexes ? b : -1;
}

void tFlasherTestSignal::Advance()
{
    phase += 1.0;
    if (phase > 360.0) phase = 0.0;
    f1 += 5.0;
    if (f1 > 300000.0) f1 = 1.0;
    f2 -= 5.0;
    if (f2 < 10.0) f2 = 200000.0;
    divisor *= 2;
    if (divisor > 32768) divisor = 1;
}

void tFlasherTestSignal::Build(int32_t* samples, int32_t n) const
{
    const double p = phase * std::numbers::pi / 180.0;
    const double w = 2.0 * std::numbers::pi / 500000.0;
    for (int32_t j = 0; j < n; ++j) {
        // The third term is divided with its offset included, so from divisor 4096 on it adds
        // nothing.
        samples[j] = RoundDouble(2047.5 * std::sin(w * f1 * j + p) + 2047) +
                     RoundDouble(640.0 * std::sin(w * f2 * j + p) + 2047) +
                     RoundDouble(2047.5 * std::sin(w * 3.0 * f2 * j + p) + 2047) / divisor;
    }
}
