// Drawing a chart view: the set-up of the engine's fonts, patterns and fill
// mask for a view, and the two passes over a map's layers that hand each
// layer to the renderer of its geometry (points, lines, areas), followed,
// when a dredged area was met, by a pass that strokes the dredged areas'
// outlines over everything else.
//
// The engine draws into one picture, the engine bitmap, which the adapter
// owns and names here before any drawing. The adapter also installs the
// abort hook through which the layer loops learn that the drawing job they
// serve was cancelled; the engine knows nothing of the jobs themselves.
#pragma once

#include <cstdint>

#include "charts/engine/chart_features.h"
#include "charts/engine/chart_geometry.h"
#include "charts/engine/draw_options.h"
#include "charts/engine/wk_result.h"

struct wkBitmap;
struct wkViewContext;
struct AreaLayerData;

inline constexpr wkResult kWkDrawNoBitmap = 0x00008130u;   // no engine bitmap was named
inline constexpr wkResult kWkDrawNoMask = 0x00008131u;     // the fill mask has no work area large enough
inline constexpr wkResult kWkDrawAborted = 0x10008130u;    // the drawing job was cancelled; drawing stopped

// The picture every renderer draws into (null withdraws it).
void SetEngineBitmap(wkBitmap* bitmap);
[[nodiscard]] wkBitmap* EngineBitmap();

// Asked by the layer loops once per feature: true when the job the drawing
// serves has been cancelled. No hook: never cancelled.
using wkDrawAbortHook = bool (*)();
void SetDrawAbortHook(wkDrawAbortHook hook);
// The hook's answer; also gives the running task a switch point.
[[nodiscard]] bool DrawAborted();

// Prepares the engine for drawing the view: engine fonts and fill patterns,
// the chart information of chart file 0, the range check and the fill mask
// over the adapter's work area.
wkResult InitChartEngine(wkViewContext* view);
// Resets the bitmap's drawing state, optionally repeats the range check,
// then draws the layers.
wkResult RedrawChartView(wkViewContext* view, int32_t reloadRange, swkDrawOptions* options);
// The layer passes of the view's map.
wkResult DrawChartLayers(wkViewContext* view, swkDrawOptions* options);
wkResult EndChartDraw();

// The switch that asks for the outline pass over dredged areas: set by the
// area renderer whenever it draws one, cleared by the pass that meets one.
[[nodiscard]] bool OutlinePassPending();
void RequestOutlinePass();
void ClearOutlinePass();

// The view-test flags of the feature walk: the view box always, the range
// band too when the map is shown at or above its base level.
[[nodiscard]] int32_t FeatureWalkFlags(const CwkMapContext* map);

// True when a layer of the class byte is never drawn by the layer passes.
[[nodiscard]] bool LayerClassSkipped(uint8_t classByte);

// The engine's fill mask, set up by InitChartEngine (null before).
[[nodiscard]] swkFillMask* EngineFillMask();

// ----- view data of a first-format chart ----------------------------------------
// Pulled out in chunks by the adapter's drawing; each call continues where
// the last one stopped while kWkViewDataFull comes back (call again with
// first = 0). The chart's data directory names where each kind's data lies.

inline constexpr wkResult kWkViewDataNull = 0x00008003u;      // a required pointer is null
inline constexpr wkResult kWkViewDataKind = 0x00008002u;      // a kind the fetch does not serve
inline constexpr wkResult kWkViewTooSmall = 0x00008013u;      // the view is under 256 x 256 data units
inline constexpr wkResult kWkViewZoomRange = 0x00008014u;     // the zoom shift lies outside -12 to 6
inline constexpr wkResult kWkViewNoData = 0x10008003u;        // the chart holds no data of the kind
inline constexpr wkResult kWkViewDataFull = 0x10008004u;      // the output is full and more follows
inline constexpr wkResult kWkViewRecordEnd = 0x10008006u;     // a coded record ended
// Coded lines or seeds that break the format: a record whose end opcode is
// not its last byte, a point off the chart or away from its record's cell,
// a seed off the chart. The data of the kind is refused from there on.
inline constexpr wkResult kWkViewCorrupt = 0x00008018u;

inline constexpr int32_t kSeedDataKind = 4;

// Where a coded-line fetch stands between calls.
struct swkCodedRecordCursor {
    int32_t length = 0;
    int32_t start = -1;  // -1 between records
    int32_t xRemainder = 0, yRemainder = 0;
    int32_t x = 0, y = 0;          // the point in chart pixels
    int32_t cellX = 0, cellY = 0;  // the record's cell: its move point rounded down to 256
};

// ----- view objects -------------------------------------------------------------
// Texts at positions: the chart's free texts and depth labels (kind 2), the
// descriptions of its lights, buoys and beacons (kind 3). The object list
// the fetches fill, RotateViewObjects turns and the adapter draws is
// {total length in words, entries}, every entry of every kind alike:
//   text             7-bit bytes, the last with bit 7 set, zero padded to a word
//   position pair    x, y in view pixels (rotated about the view's pivot)
//   direction pair   dx, dy in pixels (rotated about the origin only)
// What the fields stand for by kind, and the names the drawing gives them:
//   | field          | kind 2 text object            | kind 3 description |
//   | text byte 0    | flag byte (kViewText* bits)   | first character    |
//   | position pair  | position (the mark's place)   | position           |
//   | direction pair | text offset from the position | 0, 0               |
// A text object's text is drawn at position + offset, so a rotated view
// keeps each text on its side of its mark.

inline constexpr int32_t kViewTextKind = 2;
inline constexpr int32_t kViewLabelKind = 3;
// Flag byte of a text object. A text byte cannot carry bit 7 (it ends the
// text), so bit 6 says "no mark".
inline constexpr uint8_t kViewTextNoMark = 0x40;
inline constexpr uint8_t kViewTextBold = 0x06;
inline constexpr wkResult kWkViewCapacity = 0x0000800Fu;  // an object list capacity of 0 or less
inline constexpr wkResult kWkViewNoMap = 0x0000800Eu;     // the view's first-format map is not set up
// The longest object text read; a longer one ends the kind's data.
inline constexpr int32_t kViewObjectTextMax = 124;

// Positions the cursor at the data of the kind.
wkResult SeekDataKind(wkChartCursor* cursor, const CwkMapContextV1* map, int32_t kind);
// Fill seed points {count, then y, x pairs} of the view; capacity in values.
wkResult FetchViewShapes(const CwkMapContextV1* map, wkChartCursor* cursor, int32_t* end, int32_t first,
                         int32_t* chunk, int32_t capacity);
// Coded lines of the kind (1, 17 to 19, 52 to 63) {count, then values}:
// moves 0, 0, 0, x, y and steps dx, dy in view pixels.
wkResult FetchViewLines(const CwkMapContextV1* map, wkChartCursor* cursor, swkCodedRecordCursor* record,
                        int32_t first, int32_t kind, int32_t* list, int32_t capacity);

// Reads the objects from the cursor up to end into the list {total length
// in words, entries}; capacity in words after the length. Objects outside
// the view are passed over.
wkResult ReadViewObjects(const swkChartView& view, wkChartCursor* cursor, int32_t end, int32_t* list,
                         int32_t capacity);
// Objects of the kind (2, 3, 5 to 13, 30, 31, 100 to 110) of the map's view.
wkResult FetchViewData(const CwkMapContextV1* map, wkChartCursor* cursor, int32_t* end, int32_t first, int32_t kind,
                       int32_t* list, int32_t capacity);
// The same on the view's first-format map with the engine's own cursor.
wkResult FetchViewObjects(wkViewContext* view, int32_t first, int32_t kind, int32_t* list, int32_t capacity);
