// Point features of the MV7 maps: the point style chosen for the scale, the
// symbol and the upright label of each point, the deferred list of symbols
// and labels that the map page draws on top of the finished map, the road
// shields collected along lines, the tide gauge and current arrow glyphs of
// tide and current stations, and the highlight layer (key 1400) that shows
// the features the user picked.
//
// The block walk hands every point record to DrawPointFeature. In a query
// (job.query.mode) the same handler measures instead of drawing (see
// maps/query/map_query.h).
//
// Fields of a point style entry's appearance (tPointAppearance, read by mask
// bit) and what they select here:
//   | appearance field | bit    | meaning                               |
//   | byte1            | 0x001  | label flags (0: no label)             |
//   | word1            | 0x002  | text size                             |
//   | bytes2to5[0]     | 0x004  | text colour                           |
//   | bytes2to5[1]     | 0x008  | second text colour                    |
//   | bytes2to5[2]     | 0x010  | visibility (points whose byte is below |
//   |                  |        | it are not drawn)                     |
//   | pixelOffset1     | 0x040  | symbol pixel offset (x, y)            |
//   | pixelOffset2     | 0x080  | label pixel offset (x, y)             |
//   | symbol           | 0x100  | symbol number (20000 none)            |
//   | mapOffset1       | 0x400  | symbol map offset (metres)            |
//   | mapOffset2       | 0x800  | label map offset (metres)             |
//   | byte7            | 0x1000 | rotation byte (bit 0: rotate the label |
//   |                  |        | offset by the angle before folding)   |
// The style flags word is the appearance's flags word (its field mask).
#pragma once

#include <cstdint>

#include "foundation/containers.h"
#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/graphics_context.h"
#include "maps/mv7/mv7_records.h"
#include "foundation/map_coordinates.h"

class tMapDrawJob;
class tFileStream;
class tMV7Library;
class tMapFeature;
class tView;
struct tFeatureDefinition;

inline constexpr int32_t kNoSymbol = 20000;
inline constexpr int32_t kLibrarySymbolSet = 7;  // bitmap set of the map libraries' symbols
inline constexpr int32_t kMaxRoadShields = 300;
// Pass number meaning "every pass" (the walk's pass and style entries).
inline constexpr int16_t kEveryPass = 255;

// One symbol and/or label the map page draws after the map is complete.
struct tDeferredMapSymbol {
    int16_t x = 0;
    int16_t y = 0;
    int16_t textDx = 0;
    int16_t textDy = 0;
    int32_t symbol = kNoSymbol;
    int32_t bitmapSet = kLibrarySymbolSet;
    uint8_t textColour = 0;
    uint8_t secondTextColour = 0;
    int32_t font = 0;
    tString text;
    int32_t textFlags = 0;
    int16_t textAngle = 0;
};

// One road shield collected along a line (texts[0] is the shield's text).
struct tRoadShield {
    tSharedRef<tString> texts;
    int32_t textCount = 0;
    int32_t symbol = -1;  // -1: the style's
    int32_t library = 0;
    int16_t x = 0;
    int16_t y = 0;
    uint16_t definition = 0;
    int16_t textAngle = 0;
};

// The point drawing state of one draw job.
struct tPointDrawState {
    // Label style (SetLabelStyle).
    bool labelsOn = false;
    int32_t textFlags = 0;
    int32_t symbol = kNoSymbol;
    bool symbolPresent = false;
    bool symbolDeferred = false;  // the current point's symbol went to the deferred list
    int32_t font = 9;
    uint8_t textColour = 0;
    uint8_t secondTextColour = 0;
    // Shields of the current layer (at most kMaxRoadShields).
    tGrowList<tRoadShield> shields;
    // Highlighted features in view (SelectVisibleHighlights).
    tGrowList<tCountedHandle> highlights;
};

// ----- the block walk's point handler ---------------------------------------

// Kind-1 handler of the block walk: the stream stands at the record, which
// ends at recordEnd. Draws (or, in query mode, hit-tests) every point.
void DrawPointFeature(tMapDrawJob& job, const tMV7Library& library, const tFeatureDefinition& definition,
                      int16_t definitionNumber, tFileStream& stream, int64_t recordEnd);

// The entry for the job's range and pass, or null (the feature is not drawn).
[[nodiscard]] const tPointStyleEntry* SelectPointStyle(const tMapDrawJob& job, const tPointStyle& style,
                                                       bool forPointStyle);
// Sets the job's label style from the entry; returns the mapped symbol.
int32_t SetLabelStyle(tMapDrawJob& job, const tMV7Library& library, const tPointStyleEntry& entry,
                      int16_t definitionNumber);
// The label part of a style entry alone (highlights keep only that).
int32_t SetLabelStyle(tMapDrawJob& job, const tMV7Library* library, const tPointAppearance& label,
                      int16_t definitionNumber);
void DrawFeatureLabel(tMapDrawJob& job, tString text, const tPointAppearance& entry, tScreenPoint point,
                      bool rotate, int32_t angle);

// The symbol's screen position: the point moved by the entry's symbol
// offset (pixels, or metres scaled), turned with the view.
[[nodiscard]] tScreenPoint OffsetPointSymbol(const tMapDrawJob& job, const tPointAppearance& entry, tScreenPoint p);

// The label angle folded into -90..90 so that labels are never upside down.
[[nodiscard]] int32_t FoldLabelAngle(int32_t degrees);

// ----- deferred symbols (kept by the map database) ---------------------------

// Empties the list (every redraw's layer -1).
void ClearDeferredSymbols();
// Forgets the label boxes the slot's last redraw placed (every redraw's
// start, PrepareMapDraw).
void ClearPlacedLabels(int32_t slot);
// The own vessel's position (world), where the map pages draw the boat mark:
// names keep clear of it. The unit's wiring installs it at start-up; until
// then (and when it answers false) no place is kept free.
using tMapVesselPosition = bool (*)(tMercatorPoint& out);
void SetMapVesselPosition(tMapVesselPosition reader);
// Keeps the boat mark's place free of names in the job's redraw (after
// ClearPlacedLabels): a box around the vessel's screen point, when the
// vessel lies in or near the view.
void ReserveVesselMark(tMapDrawJob& job);
// Places a label's box for the job's slot: false, and nothing is kept, when
// it meets a label placed before in this redraw. Without a view to measure
// with, every label is placed.
bool PlaceLabel(tMapDrawJob& job, const tString& text, int32_t x, int32_t y, int32_t flags, int32_t angle);
bool AppendDeferredSymbol(const tDeferredMapSymbol& entry);
// Entry index, growing the list to index x 1.5 + 2 when it lies beyond the
// end; null when that fails.
[[nodiscard]] tDeferredMapSymbol* DeferredSymbolAt(int32_t index);
bool GrowDeferredSymbols(int32_t capacity);
// A copy of the list, for the map page.
void CopyDeferredSymbols(tGrowList<tDeferredMapSymbol>& out);
// Draws a copied list into a view as the map page does (symbol, then the
// text without rotation).
void DrawDeferredSymbols(tView& view, const tGrowList<tDeferredMapSymbol>& list);

// ----- road shields -----------------------------------------------------------

// Appends a shield while the job holds fewer than kMaxRoadShields.
bool AddRoadShield(tMapDrawJob& job, tSharedRef<tString> texts, int32_t textCount, int32_t symbol, int32_t library,
                   tScreenPoint point, uint16_t definition, int16_t textAngle);
// Pass 255 of a layer: draws the collected shields.
void DrawRoadShields(tMapDrawJob& job);
// Releases the shields (start of each layer).
void ReleaseRoadShields(tMapDrawJob& job);

// ----- tide and current stations ----------------------------------------------

struct tTideValue;
struct tCurrentValue;
void DrawTideGauge(tMapDrawJob& job, tScreenPoint point, const tTideValue& now, const tTideValue& low,
                   const tTideValue& high, bool highlight);
void DrawCurrentArrow(tMapDrawJob& job, tScreenPoint point, const tCurrentValue& current, bool highlight);
// The gauge's height text ("%.1f" within +-10, else "%.0f"; empty outside
// -100..1000) and the arrow's speed text in the job's speed unit (a unit
// other than statute, nautical and metric shows knots; empty at 100 or more).
[[nodiscard]] tString TideHeightText(double value);
[[nodiscard]] tString CurrentSpeedText(tMapDrawJob& job, float knots);
[[nodiscard]] bool TideGaugeVisible(const tMapDrawJob& job, tScreenPoint point);
[[nodiscard]] bool CurrentArrowVisible(const tMapDrawJob& job, tScreenPoint point);

// ----- highlights (layer 1400) ----------------------------------------------------

// Copies the highlighted features that lie in the job's guard box into
// job.points.highlights (takes the Database mutex for the copy).
void SelectVisibleHighlights(tMapDrawJob& job);
// Layer key 1400: below 1000 map units per pixel selects and draws the
// highlights; else nothing.
void DrawHighlightLayer(tMapDrawJob& job);
void DrawHighlights(tMapDrawJob& job);
void DrawHighlight(tMapDrawJob& job, tScreenPoint offset, const tMapFeature& feature, bool highlight);
// Whether a kept highlighted feature stands exactly at position with name.
[[nodiscard]] bool IsHighlighted(const tMapDrawJob& job, const tMercatorPoint& position, const tString& name);
