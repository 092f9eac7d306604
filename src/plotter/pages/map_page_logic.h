// The arithmetic of the map page that does not need a window: the zoom
// table and the range computation, the arrow-key cursor steps, the test
// whether an old picture still covers the map area, the adaptive redraw
// interval, the double-EXIT counter, the callout timer, the speed gauge's
// full-scale steps and the labels of the range rings. The page (map_page.h)
// calls these; tests check them by table.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "foundation/map_coordinates.h"

// ---- units and the zoom table ------------------------------------------------
inline constexpr int32_t kZoomEntries = 41;
extern const double kZoomTable[kZoomEntries];
// Display units per nautical mile by distance unit (0 statute miles, 1 nm,
// 2 kilometres), then the small units per nm (feet, feet, metres).
extern const double kUnitsPerNm[6];
inline constexpr double kMetresPerNm = 1851.9999999942988;
inline constexpr double kNmPerMetre = 0.0005399568034573858;
// The centre's northing is kept within +- this; beyond it the map is "too far".
inline constexpr int32_t kLatitudeCap = 70803444;
// A Mercator width of a quarter of the world, and the narrowest picture.
inline constexpr double kQuarterWorld = 9985162.0;
inline constexpr int32_t kNarrowestScale = 80;

// The distance unit index of a unit choice, kept to 0..2.
[[nodiscard]] int32_t DistanceUnit(int32_t choice);
// Highest table index of the unit: 39, or 40 for kilometres.
[[nodiscard]] int32_t HighestZoomIndex(int32_t unit);
// Table entry i of the unit in metres.
[[nodiscard]] double ZoomRangeMetres(int32_t index, int32_t unit);
// The nearest table entry to range (metres); a range half way between two
// entries goes to the smaller.
[[nodiscard]] int32_t FindZoomIndex(double range, int32_t unit);

// What SetRange works out.
struct tRangeResult {
    double range = 0.0;        // metres across the map area
    int32_t scaleWidth = 0;    // Mercator metres across width - 1 pixels (even)
    int32_t scaleHeight = 0;   // and across height - 1 pixels (even)
    bool tooFar = false;       // centre beyond the latitude cap
    bool changed = false;      // range differs from the one given
    tString text;              // the range text (without unit label)
};

// step 0 keeps the nearest table entry, 1 zooms in one entry, 2 out one.
// With the centre too far the range becomes the smallest entry and the scale
// pair is left as given (scaleWidth/scaleHeight in).
[[nodiscard]] tRangeResult ComputeRange(int32_t step, const tMercatorPoint& centre, double range, int32_t unit,
                                        int32_t mapWidth, int32_t mapHeight, int32_t scaleWidthIn,
                                        int32_t scaleHeightIn);
// The range text of a range: two decimals at most, trailing zeros dropped
// ("1.5", "2", "0.2").
[[nodiscard]] tString RangeText(double rangeMetres, int32_t unit);
// Drops the trailing zeros of a number text that has a point.
void TrimTrailingZeros(tString& text);

// ---- cursor -------------------------------------------------------------------
inline constexpr int16_t kCursorStepFirst = 4;
inline constexpr int16_t kCursorStepLast = 40;
// One press or repeat of an arrow: the pixels to move (step / 4), and the
// step counter raised by one below 40.
[[nodiscard]] int16_t CursorMove(int16_t& stepCounter);
// Arrow directions.
enum eArrow : int32_t { kArrowUp = 0, kArrowDown = 1, kArrowLeft = 2, kArrowRight = 3 };
// The edge test after a move: the map re-centres on the cursor when it holds.
[[nodiscard]] bool CursorNearEdge(int32_t arrow, int32_t x, int32_t y, int32_t mapWidth, int32_t mapHeight,
                                  int32_t titleBand);

// ---- picture reuse ---------------------------------------------------------------
// The look-ahead placement of the vessel in the perspective view, as a
// fraction first / 2^second of the map area's height: the flat picture row
// that the perspective shows at 5/8 of the area. The look-ahead fraction
// itself would put the vessel below the rows the perspective shows. An area
// too low to show that row gets the top row (shown lower down).
void PerspectivePlacement(int32_t mapWidth, int32_t mapHeight, int32_t& first, int32_t& second);

// The margin thresholds of a surface: 3/4 of half of each margin.
struct tPanLimits {
    int32_t mx = 0;
    int32_t my = 0;
};
[[nodiscard]] tPanLimits PanLimits(int32_t surfaceWidth, int32_t surfaceHeight, int32_t mapWidth, int32_t mapHeight);
// The surface margins of a map area: 40 by 31 pixels (20 by 15 below a width
// of 320).
void SurfaceMargins(int32_t mapWidth, int32_t& marginX, int32_t& marginY);
// The surface size of a map area with margins; the lowest bit set.
[[nodiscard]] int32_t SurfaceSide(int32_t mapSide, int32_t margin);
// Whether the shown picture, copied from pan offset (dx, dy), still covers
// the map area. bottomHalf: the bottom test uses my / 2 (the test for the
// picture shown) instead of my (the picture being drawn).
[[nodiscard]] bool PictureCovers(int32_t dx, int32_t dy, int32_t mapWidth, int32_t mapHeight, int32_t surfaceWidth,
                                 int32_t surfaceHeight, const tPanLimits& limits, bool bottomHalf);
// The pixels a shifted picture no longer covers, weighed as the page does
// (|dx outside| x 480 + |dy outside| x 640).
[[nodiscard]] int32_t UncoveredWeight(int32_t dx, int32_t dy, int32_t mapWidth, int32_t mapHeight,
                                      int32_t surfaceWidth, int32_t surfaceHeight, const tPanLimits& limits);

// ---- redraw interval ---------------------------------------------------------------
inline constexpr int32_t kRedrawIntervalStart = 1000;
inline constexpr int32_t kRedrawIntervalMax = 9000;
inline constexpr int32_t kRedrawIntervalMin = 100;
// One adaptation after a picture took tookMs: 100 ms up or down.
[[nodiscard]] int32_t AdaptRedrawInterval(int32_t interval, int32_t tookMs);

// ---- EXIT, callout ---------------------------------------------------------------------
// Counts EXIT presses for the speed gauge: true on the second press within
// 1000 ms of the first counted one (the count is then cleared).
struct tDoubleExit {
    int32_t count = 0;
    uint32_t firstMs = 0;
    bool Press(uint32_t nowMs);
    void Clear() { count = 0; }
};
// The cursor callout shows for 8000 ms from its first showing; a key press
// starts it again.
struct tCalloutTimer {
    static constexpr uint32_t kShowMs = 8000;
    bool started = false;
    uint32_t firstMs = 0;
    void Restart() { started = false; }
    // Whether the callout is shown at nowMs (the first call starts the time).
    bool Shown(uint32_t nowMs);
};

// ---- speed gauge -------------------------------------------------------------------------
inline constexpr int32_t kSpeedGaugeDefaultScale = 80;
// Tick spacing of a full scale: its whole hundreds / 10, at least 10.
[[nodiscard]] int32_t SpeedGaugeTick(int32_t fullScale);
// The full scale after ZOOM IN and ZOOM OUT (unchanged when refused).
// extendedRange: the model's flag that allows scales up to 1500.
[[nodiscard]] int32_t SpeedGaugeZoomIn(int32_t fullScale);
[[nodiscard]] int32_t SpeedGaugeZoomOut(int32_t fullScale, bool extendedRange);

// ---- symbols -------------------------------------------------------------------------------
// A heading within 5 degrees of north draws the vessel unrotated.
[[nodiscard]] int32_t VesselIconHeading(int32_t heading);
// Brings degrees into 0..359.
[[nodiscard]] int32_t WrapDegrees(int32_t degrees);
// The label of range ring k (1..3): k x range / 4 in display units, one decimal.
[[nodiscard]] tString RingLabel(int32_t k, double rangeMetres, int32_t unit);
// The time mark step of the projected course line: seconds and distance in
// display units, for a speed in display units per hour and a line length.
void CourseTimeStep(double speed, double length, int32_t& stepSeconds, double& stepDistance);
// "h:mm:ss", or "m:ss" below one hour.
[[nodiscard]] tString FormatDuration(int32_t seconds);

// ---- north arrow and map features ---------------------------------------------------
// The bitmap index (0..15, one per 22.5 degrees) of the north arrow for a
// north direction in degrees: the shown index stays while it is at most 12
// degrees off (shown < 0: none shown yet).
[[nodiscard]] int32_t NorthArrowIndex(int32_t shown, int32_t northDegrees);
// Places, highway exits and points of interest: the map features a cursor
// target, a distance mark and a route point are taken from.
[[nodiscard]] constexpr bool IsPlaceKind(int32_t kind) { return kind == 9 || kind == 1 || kind == 8; }

// ---- auto zoom ----------------------------------------------------------------------
enum eAutoZoomPlace : int32_t { kAutoZoomInside = 0, kAutoZoomCorner = 1, kAutoZoomNearEdge = 2 };
// Where the destination lies in the map area (map-area pixels): outside the
// area shrunk by a sixteenth on every side -> near the edge; within an eighth
// of a side edge and of the top or bottom -> in a corner band; else inside.
[[nodiscard]] eAutoZoomPlace ClassifyAutoZoomPoint(int32_t x, int32_t y, int32_t width, int32_t height);
