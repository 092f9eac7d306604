// Dial gauges: up to three values on a round or partial dial with coloured
// zones, ticks, numeric or letter labels, a name and a unit, and one or two
// needles. The face is rendered once into a surface of the gauge's size;
// each paint copies it and draws the needles anew.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/streams.h"
#include "foundation/string.h"
#include "graphics/graphics_context.h"
#include "ui/controls/control.h"

struct tGaugeZone {
    uint8_t enabled = 0;
    int32_t start = 0;
    int32_t end = 0;
};

struct tGaugeStyle {
    static constexpr int32_t kNoGauge = 15;
    static constexpr int32_t kDualGauge = 2;

    // The default style: no gauge.
    tGaugeStyle() = default;
    // The template's texts, angles, range, steps, flags, zones and preset
    // under another type.
    tGaugeStyle(int32_t type, const tGaugeStyle& templ);

    void Write(tBufferedStream& stream) const;
    // False when the stream ran out; the style then holds what was read.
    // Letter modes outside 0..4 read as numeric labels.
    bool Read(tBufferedStream& stream);

    int32_t type = kNoGauge;
    tString name;
    tString unit;
    int32_t startAngle = 0;
    int32_t endAngle = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t minorStep = 0;
    int32_t majorStep = 0;
    uint8_t roundFace = 0;
    uint8_t scaleShown = 1;
    int32_t letterLabels = 0;
    int32_t reverse = 0;
    int32_t needleKind = 0;
    int32_t digitalWindow = 0;
    int32_t darkFace = 0;
    int32_t colourPreset = 0;
    int32_t textSide = 0;
    tGaugeZone zones[2][3];
};

// Scheme entries of a colour preset.
struct tGaugeColours {
    int32_t bezelOutline = 2, bezelFill = 4, face = 2, needle = 43, needleEdge = 2, minorTick = 45, majorTick = 4,
            spare = 32, text1 = 45, text2 = 2, digital = 32;
};

// (digit, power) of n: 3456 gives (3, 1000); n below 10 gives (n, 1).
void SplitLeadingDigit(int32_t n, int32_t& digit, int32_t& power);
// Each coordinate becomes 2 x coordinate - offset coordinate / 2.
tScreenPoint DoublePointOffset(tScreenPoint point, tScreenPoint offset);

class tGaugeControl : public tControl {
public:
    tGaugeControl(tPlacement placement, const tSharedRef<tView>& view);
    [[nodiscard]] int32_t ClassKind() const override { return kControlGauge; }
    // Pages draw gauges with DrawAt.
    void Draw(uint8_t) override {}

    void RenderFace(const tGaugeStyle& style);
    [[nodiscard]] tGaugeStyle GetStyle() const { return style; }
    // Value n (0..2) clamped into the range; marks it changed.
    void GaugeSetValue(float value, int32_t n);
    // Copies the face so that the face offset falls on point, then draws the
    // needles (none with a digital window).
    void DrawAt(tScreenPoint point);
    // An odometer readout of value centred on (x, y) of the page's view.
    void DrawDigits(float value, int32_t x, int32_t y);

    // ---- the arc ---------------------------------------------------------------
    [[nodiscard]] int32_t ArcMode() const;
    [[nodiscard]] int32_t ArcSpan() const;
    [[nodiscard]] bool OnArc(int32_t angle) const;
    // 0..359; the start angle when the range is empty.
    [[nodiscard]] int32_t AngleOfValue(float v) const;
    // The label a major tick at v gets (empty for none).
    [[nodiscard]] tString LabelFor(int32_t v) const;

    tCountedHandle faceSurface;
    tSharedRef<tView> faceView;
    tGaugeStyle style;
    float values[3] = {0, 0, 0};
    uint8_t changed[3] = {0, 0, 0};
    int32_t arcMode = 0;
    tGaugeColours colours;
    int16_t cx = 0, cy = 0, radius = 0, needleRadius = 0, tickRadius = 0, labelRadius = 0, hubRadius = 0;
    int16_t textLimit = 0;
    tRect textBlock{0, 0, 0, 0};
    int16_t lineHeight = 0;
    tScreenPoint faceOffset{0, 0};
    tRect usedBox{0, 0, 0, 0};  // in face coordinates
    tScreenPoint drawPosition{0, 0};
    uint8_t showThousands = 0;

private:
    [[nodiscard]] tScreenPoint PointAt(int32_t angle, int32_t r) const;
    void DrawScale(tView& v);
    void DrawNeedle(tView& v, tScreenPoint centre, int32_t n);
};
