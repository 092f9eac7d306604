// Bar indicators: one value as a solid bar, a row of segments or a marker
// moving along a scale, with a label, an optional value text and up to three
// zone colours.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "ui/controls/control.h"

class tBarControl : public tControl {
public:
    tBarControl(tPlacement placement, const tSharedRef<tView>& view);
    [[nodiscard]] int32_t ClassKind() const override { return kControlBar; }
    void Draw(uint8_t active) override;

    enum eStyle : int32_t { kSolid = 0, kSegments = 1, kMarker = 2 };
    enum eDirection : int32_t { kRight = 0, kUp = 1, kDown = 2 };
    // Scheme entries of the middle and high zones.
    static constexpr int32_t kMiddleZoneColour = 11;
    static constexpr int32_t kHighZoneColour = 43;

    // Keep minimum < maximum.
    void SetMinimum(int32_t v);
    void SetMaximum(int32_t v);
    // Clamps v into the range and works out the fill percentage.
    void SetValue(int32_t v);
    // which 0: the low threshold (kept below the high one); 1: the high
    // threshold (kept above the low one).
    void SetThreshold(int32_t which, int16_t percent);
    void SetStyle(int32_t n) { style = n; }
    // Scheme entry of the colour for percentage p.
    [[nodiscard]] int32_t ZoneColour(int32_t p) const;
    // Clips the view to the control's size at point, moves the control
    // there and draws it.
    void DrawAt(uint8_t active, tScreenPoint point);

    tRect bar{0, 0, 0, 0};
    int16_t labelSpace = 0;
    uint8_t middleZone = 0;
    uint8_t highZone = 0;
    int16_t lowThreshold = 100;
    int16_t highThreshold = 100;
    int16_t fill = 0;
    int32_t value = 0;
    int32_t minimum = 0;
    int32_t maximum = 100;
    int32_t style = kSolid;
    int32_t verticalLabel = 0;
    tString unit;
    uint8_t showValue = 1;
    uint8_t spare = 0;
    int32_t direction = kRight;
    int32_t barColour = 10;
    int32_t backgroundColour = 1;
    int16_t segmentCount = 20;

private:
    // Fills the part from..to (pixels from the start edge, to exclusive)
    // across the bar less inset on both sides, in the scheme colour.
    void FillPart(int32_t from, int32_t to, int32_t inset, int32_t colour);
    [[nodiscard]] int32_t Length() const;
    void DrawValueText(int32_t x, int32_t y);
};

// A second bar look (wedge or segment stack) with three zones; kept for
// completeness, no page builds one.
class tLevelMeter : public tControl {
public:
    tLevelMeter(tPlacement placement, const tSharedRef<tView>& view);
    [[nodiscard]] int32_t ClassKind() const override { return kControlLevelMeter; }
    void Draw(uint8_t active) override;
    void SetRange(int32_t minimum, int32_t maximum);
    void SetValue(int32_t v);

    int32_t minimum = 0;
    int32_t maximum = 10;
    int32_t value = 5;
    int32_t zone1 = 0;  // upper ends of the first two zones
    int32_t zone2 = 0;
    int32_t zoneColours[3] = {10, 11, 43};
    uint8_t wedge = 1;  // 1: wedge, 0: stack of segments
};
