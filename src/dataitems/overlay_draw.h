// Drawing the overlay boxes of a layout: each box's value is read and
// formatted, the box is sized from its texts or its gauge, boxes the user did
// not place are stacked in columns from the corners of the layout's area,
// and each visible box is drawn as framed text (a value too wide for its box
// scrolls sideways), a position in two lines, a steer arrow, a dial or bar
// gauge, or a pair of trim-tab bars.
#pragma once

#include <cstdint>

#include "dataitems/data_item_units.h"
#include "dataitems/overlay_item.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "graphics/graphics_context.h"
#include "graphics/view.h"
#include "position/geodesy/coordinate_settings.h"


// The draw context a page keeps for its overlays.
struct tDataItemView {
    tSharedRef<tView> view;
    int32_t language = 0;
    tDataItemUnits units;
    tPositionFormatContext position;
    tString line1;
    int16_t line1Width = 0, line1Height = 0;
    tString line2;
    int16_t line2Width = 0, line2Height = 0;
    int16_t trimTabTextHeight = 0;  // of the last trim-tab box refreshed
    uint8_t labelFirst = 0;  // label and ": " first, then value and unit
    uint8_t outline = 0;     // every text drawn with the outline flag

    // Takes the view, stores the language and reloads the unit, date and
    // time and coordinate settings.
    void Refresh(const tSharedRef<tView>& target, int32_t lang);
};

// Fonts and gauge diameter of one size index.
struct tOverlayFontRow {
    int32_t labelFont;
    int32_t valueFont[4];  // by text layout kind 0..3
    int32_t unitFont;
    int32_t positionFont;  // also the trim-tab value font
    int32_t gaugeDiameter;
};
extern const tOverlayFontRow OverlayFontTable[kOverlaySizeCount];

// The whole pass: refresh every box, place them on the first two draws,
// during a move and when a placed box changed its height, draw the visible
// ones, count the draw. corners (1..4) is the
// number of corners boxes start from in turn.
void DrawOverlayLayout(tOverlayLayout& layout, int32_t corners, tDataItemView& view);
// Reads and formats the box's value and sets its size.
void RefreshOverlayItem(tOverlayItem& box, tDataItemView& view);
// Automatic placement (at most 100 boxes, at most 100 collision steps).
void LayoutOverlayItems(int32_t corners, tDataItemView& view, tOverlayLayout& layout);
void DrawOverlayItem(tOverlayItem& box, tDataItemView& view);
void DrawOverlayText(tOverlayItem& box, tDataItemView& view);
// The dial or bar control of a kind 1 or 2 box.
void CreateOverlayControl(const tSharedRef<tView>& view, tOverlayItem& box, int32_t font, int32_t width,
                          int32_t height);
// The steer arrow, turned by angle (whole degrees) about centre.
void DrawSteerArrow(tView& view, int32_t angle, tScreenPoint centre, int32_t size);
// The two trim-tab bars with their percentages above them.
void DrawTrimTabs(tView& view, const tOverlayItem& box, int32_t valueFont, int32_t language, double port,
                  double starboard, tScreenPoint position);
// Each character of text in a filled cell of its own (cell size w x h).
void DrawOverlayFrame(tView& view, int32_t font, const tString& text, tScreenPoint cell, tScreenPoint start);

// How far a value text overflowing its box by `overflow` pixels is moved
// left at millisecond tick `now`: it rests at the left edge, slides left one
// pixel per 100 ms until its end meets the right edge, and slides back.
[[nodiscard]] int32_t OverlayScrollOffset(int32_t overflow, uint32_t now);
