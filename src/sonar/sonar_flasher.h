// The flasher's geometry and ring: the dial radii from the page size, the
// 47-point quarter tables and the full-circle index operation, the quarter
// ring bitmap, the ring samples taken from a display column, and the signal
// of the hidden test view's spectrum.
#pragma once

#include <cstdint>

#include "sonar/sonar_picture.h"

inline constexpr int32_t kFlasherQuarterPoints = 47;
inline constexpr int32_t kFlasherCircleIndexes = 184;
inline constexpr int32_t kFlasherRingSamples = 961;
inline constexpr int32_t kFlasherRingSpan = 960;  // ring colours 0..960
inline constexpr int32_t kFlasherColumnSamples = 1920;
inline constexpr uint8_t kFlasherTransparent = 255;

struct tFlasherPoint {
    int16_t x = 0;
    int16_t y = 0;
    bool operator==(const tFlasherPoint&) const = default;
};

// One quarter circle of radius R: point i = (round(R sin a), -round(R cos a)),
// a = i x pi / 92, clockwise from the top.
struct tFlasherQuarter {
    tFlasherPoint point[kFlasherQuarterPoints];
};
void BuildFlasherQuarter(int32_t radius, tFlasherQuarter& out);

// Index 0..183 clockwise from the top in steps of 360/184 degrees; any
// other index gives (0, 0).
[[nodiscard]] tFlasherPoint FlasherCirclePoint(const tFlasherQuarter& table, int32_t index);

// Radii of a page of width w and height h: r = min(w/2 - 20, (h - 19)/2 - 20),
// r0 = 3r/4 (inner ring), r0 - 16 the inner end of the ticks.
struct tFlasherRadii {
    int32_t outer = 0;
    int32_t inner = 0;
    int32_t tick = 0;
};
[[nodiscard]] tFlasherRadii FlasherRadii(int32_t width, int32_t height);

// The upper right quarter of the ring, r x r bytes, row 0 at the top: 255
// outside the ring, else 240 - angle/3 (angle in eighths of a degree from
// the horizontal), so 0 at the top and 240 at the right.
void BuildFlasherRing(int32_t outer, int32_t inner, uint8_t* out);

// The ring samples of mode 0 from a 1920-sample column: sample i = column
// sample i x 809818 / 460800 (the visible 211/240 of the range).
void FlasherRingSamples(const uint8_t* column, uint8_t* ring);

// Kind 2's surface fade on the column (in place): D = round((20 - upper) x
// 1920 / (lower - upper)) rows (at most 1919; nothing when not above 0),
// E = round(upper x 3.2); row n of 0..D is lowered by (64 - E) x (D - n) / D.
// A range with lower not above upper is left alone.
void FlasherFadeSurface(uint8_t* column, float upper, float lower);

// Index round((depth - top) / span x 184) of a depth on the ring; -1 when
// outside 0..183 or the span is not positive.
[[nodiscard]] int32_t FlasherDepthIndex(float depth, float top, float span);

// The hidden test view's synthetic signal, kept for the whole run: each
// build first advances phase, frequencies and divisor, then writes n samples.
struct tFlasherTestSignal {
    double phase = 0.0;       // degrees
    double f1 = 200000.0;     // Hz
    double f2 = 51000.0;
    int32_t divisor = 1;
    void Advance();
    void Build(int32_t* samples, int32_t n) const;
};
