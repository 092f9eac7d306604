/*
 * Draws the line and area features handed over by the map walk. DrawLineFeature and
 * DrawAreaFeature choose the style entry for the current range and pass, then read records from
 * the visit's stream up to recordEnd, and DecodeScreenPoints turns each geometry into whole-pixel
 * segments. Lines go to the view as clipped pen segments, with shield positions collected on the
 * way. Filled rings pass through BeginClippedPolygon, AddClippedVertex and EndClippedPolygon in
 * that order, sharing job.walk.clip. Fills of equal library, colour and pattern gather in one
 * pending polygon, so FlushAreaFill has to run after the last area. The walk's block transform
 * must be set before anything is decoded.
 */
#include "maps/drawing/map_lines_areas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "foundation/math_util.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "maps/database/database.h"
#include "maps/database/map_drawing_task.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/drawing/map_points.h"
#include "storage/file_stream.h"

namespace {

constexpr int32_t kLinePenRegister = 0;
constexpr int32_t kPatternColourRegister = 17;
constexpr int32_t kFillRegister = 5;
constexpr int32_t kFillSchemeEntry = 49;
// SelectFill compares this with the colour after MapColour. Once LoadColourMap has run with
// variant set, 16 has become 15 and the scheme entry is no longer used.
constexpr int32_t kSchemeFillColour = 16;
constexpr int32_t kMaxLineWidth = 400;

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. The clamp comes before
// the cast because converting a double outside the int32 range is undefined.
int32_t RoundHalfAway(double v)
{
    const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
    return static_cast<int32_t>(std::clamp(r, -2.0e9, 2.0e9));
}

// Turns a difference of two screen zones (0..7 round the screen) into the shorter way round,
// -4..4. From zone 7 to zone 0 the difference is -7, which folds to 1, one step clockwise. A
// difference of 4 or -4 stays as it is, so its direction is ambiguous and AddClippedVertex settles
// it.
int32_t Fold(int32_t v)
{
    if (v > 4) v -= 8;
    if (v < -4) v += 8;
    return v;
}

// The last pixel column, held at 1 or more. The clipping code adds 1 again to get a width of at
// least 2, so the left and right edges never fall on the same column.
int32_t ScreenW(const tMapDrawJob& job)
{
    return std::max(job.view.screenWidth - 1, 1);
}

int32_t ScreenH(const tMapDrawJob& job)
{
    return std::max(job.view.screenHeight - 1, 1);
}

// The running-upper-limit style choice shared by lines and fill layers.
template <class Entry>
int32_t ChooseEntry(const tMapDrawJob& job, const Entry* entries, int32_t count)
{
    // Returns -1 when no entry fits, on which the drawing methods leave the feature out for this
    // pass.
    if (entries == nullptr || count <= 0) return -1;
    const float r = DetailRange(job.view.metresPerPixel, job.viewSlot, false);
    const int32_t pass = job.walk.pass;
    // Only the first entry's upperScale is read; later limits follow from the lowerScale of the
    // entries before.
    float upper = entries[0].upperScale;
    for (int32_t i = 0; i < count; ++i) {
        const Entry& e = entries[i];
        if (r <= upper && r > e.lowerScale && (pass == kEveryPass || e.pass == pass || e.pass == kEveryPass)) return i;
        // Entries in ascending pass order form one group sharing an upper limit; a pass that does
        // not rise starts the next group just below this entry. With passes 0, 1, 0 the first two
        // share the first upper limit, and the third begins at the second's lowerScale. Reordering
        // the entries of a style therefore changes their ranges.
        if (i + 1 < count && e.pass >= entries[i + 1].pass) upper = e.lowerScale;
    }
    return -1;
}

// Fixed-point screen values are held within +-2^61, so a sum of two never
// wraps: a delta or record unit that throws a point that far off the screen
// stops there instead of wrapping round onto it.
constexpr int64_t kFixedHold = int64_t{1} << 61;

// Takes a 128-bit value because the products and sums passed in can exceed 64 bits before they are
// clamped.
int64_t HoldFixed(__int128 v)
{
    return static_cast<int64_t>(std::clamp<__int128>(v, -kFixedHold, kFixedHold));
}

// The record unit against the block array's: deltas are in record units.
int32_t RecordUnit(const tGeometry& g, int32_t blockUnit)
{
    return g.headerValue != 0 ? g.headerValue : blockUnit;
}

// Rotation-scale coefficients for a delta.
struct tCoefficients {
    // Screen x moves by xx * dx + xy * dy and screen y by yx * dx + yy * dy, in the fixed-point
    // scale of the block transform.
    int64_t xx = 0;
    int64_t xy = 0;
    int64_t yx = 0;
    int64_t yy = 0;
};

tCoefficients JobCoefficients(const tMapDrawJob& job, int32_t recordUnit)
{
    const tBlockTransform& t = job.walk.transform;
    tCoefficients c{t.xx, t.xy, t.yx, t.yy};
    // A record unit other than the block unit scales the coefficients.
    if (recordUnit != t.unit && t.unit > 0) {
        // Multiplying in 128 bits before dividing keeps the precision. With a block unit of 4 and
        // a record unit of 8 each coefficient doubles.
        c.xx = HoldFixed(__int128{c.xx} * recordUnit / t.unit);
        c.xy = HoldFixed(__int128{c.xy} * recordUnit / t.unit);
        c.yx = HoldFixed(__int128{c.yx} * recordUnit / t.unit);
        c.yy = HoldFixed(__int128{c.yy} * recordUnit / t.unit);
    }
    return c;
}

// Coefficients that keep a geometry's screen size fixed (scale modes).
tCoefficients FixedSizeCoefficients(const tMapDrawJob& job, int32_t value, int32_t scaleMode)
{
    // value has 16 fraction bits; the screen values have n + 16.
    const int32_t n = job.walk.transform.shift;
    // A value of 65536 makes one record unit one pixel, whatever the map scale. Mode 1 keeps the
    // geometry upright; the other modes turn it with the view. The y terms are negative because
    // screen y grows downwards, and at rotation 0 both branches give the same result.
    tCoefficients c;
    if (scaleMode == 1) {
        const int64_t v = int64_t{value} << n;
        c.xx = v;
        c.yy = -v;
        return c;
    }
    const double cs = job.view.cosRotation;
    const double sn = job.view.sinRotation;
    const int64_t vc = int64_t{RoundHalfAway(value * cs)} << n;
    const int64_t vs = int64_t{RoundHalfAway(value * sn)} << n;
    c.xx = vc;
    c.xy = -vs;
    c.yx = -vs;
    c.yy = -vc;
    return c;
}

// Decodes one point list into screen space with runs of sub-pixel steps
// merged; calls segment(x0, y0, x1, y1, penMove, end) per segment in whole
// pixels (end: the index of the run's last point), and start(x, y) once for
// the first point.
template <class Start, class Segment>
void DecodeScreenPoints(const tMapDrawJob& job, const tGeometry& g, const tCoefficients& c, bool lineRule,
                        Start start, Segment segment)
{
    // Point 0 is an absolute position in the block; all later points are deltas from the one
    // before.
    if (g.points == nullptr || g.count <= 0) return;
    const tBlockTransform& t = job.walk.transform;
    const tMercatorPoint first = g.points[0];
    const tFixedScreenPoint p0 = BlockPointToScreen(t, job.view, first.y, first.x);
    int64_t x = HoldFixed(p0.x);
    int64_t y = HoldFixed(p0.y);
    start(FixedToPixel(t, x), FixedToPixel(t, y));
    int64_t ax = 0;  // accumulated, not yet drawn
    int64_t ay = 0;
    bool accumulated = false;
    bool previousPenUp = false;
    bool drawn = false;
    // One pixel in fixed point: a run shorter than this on both axes is held back and added to the
    // next delta.
    const int64_t pixel = t.Pixel();
    // Draws the accumulated run as one segment and moves on to its end.
    auto flush = [&](bool penMove, int32_t end) {
        // Both ends are rounded from the full fixed-point position, so the merged steps lose
        // nothing: three steps of 0.4 pixel become one segment of 1.2, and the fraction carries
        // into the next one.
        segment(FixedToPixel(t, x), FixedToPixel(t, y), FixedToPixel(t, x + ax), FixedToPixel(t, y + ay), penMove,
                end);
        x = HoldFixed(__int128{x} + ax);
        y = HoldFixed(__int128{y} + ay);
        ax = ay = 0;
        accumulated = false;
        drawn = true;
    };
    for (int32_t i = 1; i < g.count; ++i) {
        const tMercatorPoint d = g.points[i];
        // A zero delta is not a point but a pen-up mark: the next delta moves without drawing.
        const bool penUp = d.x == 0 && d.y == 0;
        const bool last = i + 1 == g.count;
        if (penUp) {
            // A line's held-back run belongs to the stroke before the gap and has to be drawn now,
            // or it would be merged into the pen move. Its end is the point before the mark.
            if (lineRule && accumulated) flush(false, i - 1);
            previousPenUp = true;
            continue;
        }
        ax = HoldFixed(__int128{ax} + __int128{c.xx} * d.x + __int128{c.xy} * d.y);
        ay = HoldFixed(__int128{ay} + __int128{c.yx} * d.x + __int128{c.yy} * d.y);
        accumulated = true;
        const bool big = std::llabs(ax) >= pixel || std::llabs(ay) >= pixel;
        // Four cases end a run: the first delta after a pen-up, a full pixel on either axis, the
        // last point of a list that has drawn nothing yet (so a tiny line still leaves a mark),
        // and the last point of any ring, which needs its true final vertex. A line's leftover
        // below one pixel is dropped once something has been drawn.
        if (previousPenUp || big || (last && !drawn) || (!lineRule && last)) {
            // Rings get penMove false even after a pen-up mark, since an outline has to stay
            // connected.
            flush(previousPenUp && lineRule, i);
            previousPenUp = false;
        }
    }
}

// Clamps instead of just casting: a cast would wrap x = 40000 round to -25536, on the other side
// of the screen.
tScreenPoint ScreenPointHeld(int32_t x, int32_t y)
{
    return {static_cast<int16_t>(std::clamp(x, -32768, 32767)), static_cast<int16_t>(std::clamp(y, -32768, 32767))};
}

}  // namespace

void DecodeScreenSegments(const tMapDrawJob& job, const tGeometry& g, bool lineRule,
                          const std::function<void(const tScreenSegment&)>& segment)
{
    // The deltas follow the map scale here even when the geometry carries a fixed-size mode; only
    // the drawing methods apply that mode.
    const tCoefficients c = JobCoefficients(job, RecordUnit(g, job.walk.transform.unit));
    DecodeScreenPoints(
        job, g, c, lineRule, [](int32_t, int32_t) {},
        [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool penMove, int32_t end) {
            segment(tScreenSegment{x0, y0, x1, y1, end, penMove});
        });
}

namespace {

// One pen segment in whole pixels, clipped to the screen (centred: to the
// screen grown by half a screen on each side, as lines are).
void DrawClippedSegment(tMapDrawJob& job, const tLinePen& pen, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        bool centred)
{
    tScreenPoint a = ScreenPointHeld(x0, y0);
    tScreenPoint b = ScreenPointHeld(x1, y1);
    const bool visible = centred ? job.view.ClipScreenSegmentCentred(a, b) : job.view.ClipScreenSegment(a, b);
    if (visible && job.drawView != nullptr) job.drawView->DrawShape(a.x, a.y, b.x, b.y, pen.shape, true, 1);
}

}  // namespace

// ----- colours and pens -----------------------------------------------------------------

void LoadColourMap(tMapDrawJob& job, bool variant)
{
    // Starts from the identity, so a job that changes nothing draws style colours as they stand.
    // The variant redirects only colour 16, to 15.
    for (int32_t i = 0; i < 22; ++i) job.colourMap[i] = static_cast<uint8_t>(i);
    if (variant) job.colourMap[16] = 15;
}

int32_t MapColour(const tMapDrawJob& job, int32_t colour)
{
    // Values outside 0..21 pass through unmapped, which also keeps them from indexing past the
    // map.
    return colour >= 0 && colour < 22 ? job.colourMap[colour] : colour;
}

// Modes 1 to 3 read words[0] as a ground width and scale it to pixels; other modes take it as
// pixels. With words[0] = 20 and 2.5 metres per pixel the width is 8, made odd as 9. Mode 2 with
// words[2] = 1 then gives 7, and mode 3 gives 6, made odd as 5. A result of 0 means the line is
// not drawn.
int32_t LineWidthPixels(const tLineAppearance& a, float metresPerPixel)
{
    const int32_t mode = a.byte1;
    int32_t w = a.words[0];
    if (mode >= 1 && mode <= 3) {
        const double mpp = metresPerPixel > 0.0f ? metresPerPixel : 1.0;
        w = RoundHalfAway(a.words[0] / mpp);
        if (w != 0 && (w % 2) == 0) w += 1;
        // The lower limit is applied before modes 2 and 3 narrow the line, so their result can be
        // thinner than words[1].
        w = std::max<int32_t>(w, a.words[1]);
        // Skipped when the line is narrower than both margins together, so a thin line keeps its
        // width rather than going negative.
        if (mode == 2 && w >= 2 * a.words[2]) w -= 2 * a.words[2];
        if (mode == 3) {
            w = (2 * w) / 3;
            if (w == 0) return 0;
            if ((w % 2) == 0) w -= 1;
        }
    }
    if (w <= 0) return 0;
    return std::min(w, kMaxLineWidth);
}

bool SetLineStyle(tMapDrawJob& job, const tLineAppearance& a, tLinePen& pen)
{
    const int32_t w = LineWidthPixels(a, job.view.metresPerPixel);
    // Returns before touching the view, so on false its pen settings are unchanged and the caller
    // must not draw with pen.
    if (w == 0) return false;
    tView* view = job.drawView.Get();
    const bool patterned = (a.mask & 0x020) != 0;
    int32_t penWidth = 0;
    switch (a.byte4) {
    case 2:
        penWidth = w;
        // Widths 1, 2 and 3 or more give shapes 9, 10 and 11.
        pen.shape = std::min(w + 8, 11);
        break;
    case 3:
        penWidth = w;
        pen.shape = 12;
        break;
    case 4:
        penWidth = w;
        pen.shape = 13;
        break;
    case 5:
        penWidth = w;
        pen.shape = 14;
        break;
    // Thin lines have a shape for each width and leave the pen width at 0: plain widths 1..4 use
    // shapes 0..3, patterned ones 4..7. From 5 on, one shape serves all widths and the pen width
    // carries the size, halved for patterned lines.
    default:
        if (patterned) {
            if (w <= 4) {
                pen.shape = w + 3;
            } else {
                penWidth = w / 2;
                pen.shape = 12;
            }
        } else if (w <= 4) {
            pen.shape = w - 1;
        } else {
            penWidth = w;
            pen.shape = 8;
        }
        break;
    }
    pen.width = penWidth;
    if (view != nullptr) {
        if (a.byte4 == 2) view->SetTickPhase(4 * w);
        view->SetPenWidth(penWidth);
        if (patterned) {
            view->SetLinePattern(a.longWord, a.byte3);
            view->SetColor(kPatternColourRegister, MapColour(job, a.byte5));
        }
        view->SetColor(kLinePenRegister, MapColour(job, a.byte2));
    }
    return true;
}

int32_t SelectLineStyleEntry(const tMapDrawJob& job, const tLineStyle& style)
{
    return ChooseEntry(job, style.entries.Get(), style.entryCount);
}

int32_t SelectFillLayer(const tMapDrawJob& job, const tAreaStyle& style)
{
    return ChooseEntry(job, style.layers.Get(), style.layerCount);
}

// One byte holds both deltas as signed nibbles, dy in the high half and dx in the low one: 0x2F is
// dy 2, dx -1. The byte 0x88 is an escape for two packed 16-bit values, so a delta of -8, -8 can
// be stored only in the long form.
tBufferedStream& ReadSegmentDelta(tBufferedStream& s, int32_t& dy, int32_t& dx)
{
    uint8_t b = 0;
    s.ReadU8(b);
    if (b == 0x88) {
        int16_t y = 0;
        int16_t x = 0;
        s.ReadPackedI16(y).ReadPackedI16(x);
        dy = y;
        dx = x;
        return s;
    }
    dy = static_cast<int8_t>(b) >> 4;
    // The shift left moves the low nibble's sign bit to the top, so the arithmetic shift back
    // extends it.
    dx = static_cast<int8_t>(static_cast<uint8_t>(b << 4)) >> 4;
    return s;
}

// ----- lines -------------------------------------------------------------------------------

namespace {

constexpr int32_t kShieldsPerRecord = 30;
constexpr int32_t kShieldScreenMargin = 100;

// Whether one of the related point definitions puts shields along the lines
// at this range: an enabled kind-1 definition with a style entry for it.
bool ShieldsOn(tMapDrawJob& job, const tFeatureVisit& visit, const tRelatedPointDefinitions& related)
{
    const tDatabase& db = TheDatabase();
    for (int32_t i = 0; i < related.count; ++i) {
        // A library without an enable table counts as switched off.
        const bool enabled = visit.libraryIndex < db.enableTables.count &&
                             (db.enableTables[visit.libraryIndex].At(related.numbers[i]) & kFeatureShown) != 0;
        if (!enabled || related.held[i]->kind != 1) continue;
        const int16_t pass = job.walk.pass;
        // The style search matches on walk.pass, but shields are wanted if any pass has a style
        // for this range. The pass is put back right after the call, because the rest of the line
        // still depends on it.
        job.walk.pass = kEveryPass;
        const bool on = SelectPointStyle(job, *related.styles[i], true) != nullptr;
        job.walk.pass = pass;
        if (on) return true;
    }
    return false;
}

// Shield positions of one line record.
struct tShieldPositions {
    // at and angle run in parallel, with the first count entries in use.
    int32_t count = 0;
    tScreenPoint at[kShieldsPerRecord];
    int16_t angle[kShieldsPerRecord] = {};
};

}  // namespace

// Keeps the order of the style's word list, because the records store the fields in that order.
// The styles pointers point into the definitions, and held keeps a reference to each of them, so
// the pointers must not outlive the returned value.
tRelatedPointDefinitions RelatedPointDefinitions(const tMV7Library& library, const tLineStyle& style)
{
    tRelatedPointDefinitions r;
    for (int32_t i = 0; i < style.wordList.count && r.count < kMaxRelatedDefinitions; ++i) {
        const auto number = static_cast<uint16_t>(style.wordList.items[i]);
        tSharedRef<tFeatureDefinition> definition = library.GetFeatureDefinition(static_cast<int16_t>(number));
        const tPointStyle* point =
            definition != nullptr ? dynamic_cast<const tPointStyle*>(definition->style.Get()) : nullptr;
        if (point == nullptr) continue;  // no fields of its own in the records
        r.held[r.count] = std::move(definition);
        r.styles[r.count] = point;
        r.numbers[r.count] = number;
        ++r.count;
    }
    return r;
}

// Must run even when the caller has no use for the fields and passes null: reading them is what
// moves the stream on to the next record.
void ReadRelatedPointFields(const tRelatedPointDefinitions& related, tBufferedStream& s, tPointStyle* out)
{
    for (int32_t d = 0; d < related.count; ++d) {
        tPointStyle fields = *related.styles[d];
        fields.symbol = -1;  // the style's unless the record names one
        fields.label = tString();
        ReadFramedRecord(s, fields);
        if (out != nullptr) out[d] = fields;
    }
}

// Existing points are dropped first, so a count of zero leaves an empty list. The count comes from
// the file and is checked against the bytes left before allocating: 100 points need at least 8 +
// 99 = 107 bytes.
tBufferedStream& ReadCompactPointList(tBufferedStream& s, tGeometry& g)
{
    int32_t raw = 0;
    s.ReadPackedU32(raw);
    g.ClearPoints();
    g.compact = true;
    if (raw <= 0) return s;
    // The first point takes 8 bytes, every later one at least 1.
    if (8 + (int64_t{raw} - 1) > StreamRemaining(s)) {
        s.MarkFailed();
        return s;
    }
    const int32_t n = raw;
    g.points = tSharedRef<tMercatorPoint>::NewArray(n);
    if (g.points == nullptr) {
        s.MarkFailed();
        return s;
    }
    g.count = n;
    ReadMV7Position(s, g.points[0]);
    for (int32_t i = 1; i < n && !s.EndOfData(); ++i) {
        int32_t dy = 0;
        int32_t dx = 0;
        ReadSegmentDelta(s, dy, dx);
        g.points[i] = tMercatorPoint{dy, dx};
    }
    return s;
}

// The three parts lie one after another in the stream, so their order is fixed. With flag 0x0020
// set no compact list follows the framed fields. Stopping early would leave the stream in the
// middle of a record.
void ReadLineRecord(tBufferedStream& s, tLineStyle& record, const tRelatedPointDefinitions& related,
                    tPointStyle* relatedOut)
{
    ReadFramedRecord(s, record);
    if ((record.flags & 0x0020u) == 0) ReadCompactPointList(s, record.geometry);
    ReadRelatedPointFields(related, s, relatedOut);
}

// Folds the direction into -90..90 so that text along the line is not upside down: 170 becomes
// -10. Angles within 4 degrees of horizontal or vertical snap to 0, 90 or -90. dy is negated
// because screen y grows downwards.
int32_t ShieldSegmentAngle(int32_t dx, int32_t dy)
{
    int32_t a = IntAtan2Deg(-dy, dx);
    while (a > 90) a -= 180;
    while (a < -90) a += 180;
    if (a >= -4 && a <= 4) return 0;
    if (a >= 86) return 90;
    if (a <= -86) return -90;
    return a;
}

int32_t PlaceShieldsOnSegment(tMapDrawJob& job, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              tScreenPoint* out, int16_t* angles, int32_t room, bool framed)
{
    const int32_t dx = x1 - x0;
    const int32_t dy = y1 - y0;
    const int32_t spacing = ShieldSpacing(job);
    int32_t& length = job.walk.shieldLength;
    // Length is counted as |dx| + |dy| and carries over from segment to segment, so many short
    // segments together can earn a shield.
    length += std::abs(dx) + std::abs(dy);
    int32_t k = 0;
    // The first shield needs more than one spacing, each further one about two more. With a
    // spacing of 400, a length of 1000 gives one shield and leaves 200; a length of 1300 gives two
    // and leaves -300, which delays the next one.
    if (length > spacing) {
        length -= spacing;
        k = 1;
        if (length > spacing) length -= spacing;
        while (length > spacing) {
            length -= 2 * spacing;
            ++k;
        }
    }
    if (k == 0) return 0;
    const int32_t angle = ShieldSegmentAngle(dx, dy);
    // Applies to segments under 5 pixels long (25 is the squared length) and not to horizontal
    // ones or compact lists.
    if (framed && angle != 0 && dx * dx + dy * dy < 25) {
        // A short turn is no place for a shield: the length is given back.
        length += spacing;
        return 0;
    }
    const int32_t w = job.view.screenWidth - 1;
    const int32_t h = job.view.screenHeight - 1;
    int32_t placed = 0;
    // The k shields divide the segment evenly: one sits at the middle, two at the thirds. A
    // position too far off the screen is passed over, but its share of the length stays spent.
    for (int32_t j = 1; j <= k && placed < room; ++j) {
        const int32_t x = x0 + dx * j / (k + 1);
        const int32_t y = y0 + dy * j / (k + 1);
        if (x < -kShieldScreenMargin || x >= w + kShieldScreenMargin || y < -kShieldScreenMargin ||
            y >= h + kShieldScreenMargin) {
            continue;
        }
        out[placed] = tScreenPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)};
        angles[placed] = static_cast<int16_t>(angle);
        ++placed;
    }
    return placed;
}

int32_t ShieldSpacing(const tMapDrawJob& job) { return (job.view.screenWidth - 1) / 2; }

void DrawLineFeature(tMapDrawJob& job, const tFeatureVisit& visit)
{
    const auto* style = dynamic_cast<const tLineStyle*>(visit.definition->style.Get());
    tView* view = job.drawView.Get();
    if (style == nullptr || view == nullptr) return;
    const int32_t entry = SelectLineStyleEntry(job, *style);
    if (entry < 0) return;
    const tLineAppearance& appearance = style->entries[entry].appearance;
    tLinePen pen;
    if (!SetLineStyle(job, appearance, pen)) return;
    const tRelatedPointDefinitions related = RelatedPointDefinitions(*visit.library, *style);
    const bool shieldsOn = ShieldsOn(job, visit, related);
    const int32_t spacing = ShieldSpacing(job);
    tFileStream& s = *visit.stream;
    const int32_t blockUnit = job.walk.transform.unit;
    while (s.Position() < visit.recordEnd && !s.EndOfData() && job.cancelled == 0) {
        const int32_t before = s.Position();
        // Each record starts from a fresh copy of the style, so values read for one record cannot
        // leak into the next.
        tLineStyle record = *style;
        tPointStyle fields[kMaxRelatedDefinitions];
        ReadLineRecord(s, record, related, fields);
        // A read that does not advance the stream would repeat for ever, so it ends the loop.
        if (s.Position() <= before) break;
        const tGeometry& g = record.geometry;
        const int32_t unit = RecordUnit(g, blockUnit);
        // The fixed-size form needs both the appearance's 0x200 bit and a scale mode in the
        // geometry; otherwise the line follows the map scale.
        const tCoefficients c = (appearance.mask & 0x200) != 0 && g.lastByte != 0
                                    ? FixedSizeCoefficients(job, appearance.value, g.lastByte)
                                    : JobCoefficients(job, unit);
        if (shieldsOn) {
            // Gives each record a head start of a third of the spacing, so a fairly short line
            // still gets a shield. With a spacing of 400 it starts at 133 or more and needs at
            // most 268 further pixels. Length left by earlier records that got no shield is kept.
            job.walk.shieldLength = std::max(job.walk.shieldLength, spacing / 3);
        } else {
            job.walk.shieldLength = 0;
        }
        tShieldPositions positions;
        DecodeScreenPoints(
            job, g, c, true, [](int32_t, int32_t) {},
            [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool penMove, int32_t) {
                if (penMove) return;
                DrawClippedSegment(job, pen, x0, y0, x1, y1, true);
                if (shieldsOn) {
                    // Passing the room still left keeps the total at kShieldsPerRecord, the size
                    // of both arrays.
                    positions.count += PlaceShieldsOnSegment(job, x0, y0, x1, y1, positions.at + positions.count,
                                                             positions.angle + positions.count,
                                                             kShieldsPerRecord - positions.count, !g.compact);
                }
            });
        // The fields of the related point definitions followed the line's own.
        for (int32_t d = 0; d < related.count && positions.count > 0; ++d) {
            tString text;
            BuildPointName(fields[d], text);
            for (int32_t i = 0; i < positions.count; ++i) {
                tSharedRef<tString> texts = tSharedRef<tString>::NewArray(1);
                if (texts == nullptr) break;
                texts[0] = text;
                (void)AddRoadShield(job, texts, 1, fields[d].symbol, visit.libraryIndex, positions.at[i],
                                    related.numbers[d], positions.angle[i]);
            }
        }
        if (positions.count > 0) job.walk.shieldLength = 0;
    }
}

// ----- areas --------------------------------------------------------------------------------

void FlushAreaFill(tMapDrawJob& job)
{
    // The pending mark is cleared even without a view, so a later SelectFill starts a new batch.
    if (job.walk.fillPending == 0) return;
    if (job.drawView != nullptr) job.drawView->FillPolygon();
    job.walk.fillPending = 0;
}

namespace {

void SelectFill(tMapDrawJob& job, int32_t colour, int32_t pattern, int16_t library, const tMV7Library& lib,
                int16_t definition)
{
    tView* view = job.drawView.Get();
    const bool same = job.walk.fillPending != 0 && job.walk.fillLibrary == library && job.walk.fillColour == colour &&
                      job.walk.fillPattern == pattern;
    // The ring joins the open polygon, and one fill call then serves many areas.
    if (same) return;
    // The old batch has to be filled before the colour and pattern change below, or it would take
    // on the new ones.
    if (job.walk.fillPending != 0) view->FillPolygon();
    view->BeginPolygon();
    job.walk.fillLibrary = library;
    job.walk.fillColour = colour;
    job.walk.fillPattern = pattern;
    job.walk.fillPending = 1;
    job.walk.areasFilled = 1;
    if (colour == kSchemeFillColour) {
        view->SetColorFromScheme(kFillRegister, kFillSchemeEntry);
    } else {
        view->SetColor(kFillRegister, colour);
    }
    if (pattern != -1) view->SetFillPattern(lib.MapBitmapIndex(static_cast<int16_t>(pattern), definition));
}

// Reads each record of the visit on top of a copy of the style and passes every non-empty ring on
// with its coefficients. Cancellation is checked between rings as well as between records.
template <class Visit>
void ForEachRing(tMapDrawJob& job, const tFeatureVisit& visit, const tAreaStyle& style, const tFillLayer& layer,
                 Visit visitRing)
{
    tFileStream& s = *visit.stream;
    const int32_t blockUnit = job.walk.transform.unit;
    while (s.Position() < visit.recordEnd && !s.EndOfData() && job.cancelled == 0) {
        const int32_t before = s.Position();
        tAreaStyle record = style;
        ReadFramedRecord(s, record);
        if (s.Position() <= before) break;
        for (int32_t r = 0; r < record.rings.count && job.cancelled == 0; ++r) {
            const tGeometry& g = record.rings.rings[r];
            if (g.count <= 0 || g.points == nullptr) continue;
            const int32_t unit = RecordUnit(g, blockUnit);
            const tCoefficients c = g.lastByte != 0 ? FixedSizeCoefficients(job, layer.fill.value, g.lastByte)
                                                    : JobCoefficients(job, unit);
            visitRing(g, c);
        }
    }
}

}  // namespace

void DrawAreaFeature(tMapDrawJob& job, const tFeatureVisit& visit)
{
    const auto* style = dynamic_cast<const tAreaStyle*>(visit.definition->style.Get());
    tView* view = job.drawView.Get();
    if (style == nullptr || view == nullptr) return;
    const int32_t index = SelectFillLayer(job, *style);
    if (index < 0) return;
    const tFillLayer& layer = style->layers[index];
    if (job.walk.bordersOnly == 0) {
        // 255 marks an area without a fill colour and is tested before mapping; such an area is
        // still filled if it has a pattern.
        const int32_t colour = layer.fill.colour == 255 ? -1 : MapColour(job, layer.fill.colour);
        if (colour >= 0 || layer.fill.pattern != -1) {
            SelectFill(job, colour, layer.fill.pattern, visit.libraryIndex, *visit.library, visit.definitionNumber);
            ForEachRing(job, visit, *style, layer, [&](const tGeometry& g, const tCoefficients& c) {
                DecodeScreenPoints(
                    job, g, c, false, [&](int32_t x, int32_t y) { BeginClippedPolygon(job, x, y, true); },
                    [&](int32_t, int32_t, int32_t x1, int32_t y1, bool, int32_t) { AddClippedVertex(job, x1, y1); });
                EndClippedPolygon(job);
            });
            // A filled area draws no border in this call; its border comes out when the walk runs
            // with bordersOnly set.
            return;
        }
        // An area without a fill draws its border at once only while the job has filled no area
        // yet.
        if (job.walk.areasFilled != 0) return;
    }
    if ((style->flags & 0x02) == 0) return;
    tLinePen pen;
    if (!SetLineStyle(job, layer.fill.border, pen)) return;
    ForEachRing(job, visit, *style, layer, [&](const tGeometry& g, const tCoefficients& c) {
        DecodeScreenPoints(job, g, c, true, [](int32_t, int32_t) {},
                           [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool penMove, int32_t) {
                               if (!penMove) DrawClippedSegment(job, pen, x0, y0, x1, y1, false);
                           });
    });
}

// ----- clipped polygons ------------------------------------------------------------------------

int32_t ScreenZone(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (y <= 0) return x <= 0 ? 0 : x < w - 1 ? 1 : 2;
    if (x >= w - 1) return y < h - 1 ? 3 : 4;
    if (y < h - 1) return x > 0 ? 8 : 7;
    return x <= 0 ? 6 : 5;
}

// Edge e lies next to side zone 2 * e + 1, which the winding sums rely on. A corner pixel belongs
// to the first edge tested, so (0, 0) is on the top edge; 4 means on no edge.
int32_t ScreenEdgeOf(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (y == 0) return 0;
    if (x == w - 1) return 1;
    if (y == h - 1) return 2;
    if (x == 0) return 3;
    return 4;
}

namespace {

void Emit(tMapDrawJob& job, int32_t x, int32_t y)
{
    tMapWalkState::tClip& c = job.walk.clip;
    if (job.drawView != nullptr) job.drawView->PolygonVertex(x, y);
    c.lastVertexX = x;
    c.lastVertexY = y;
}

// Joins the point where the ring left the screen to the point where it came back, following the
// screen edge. The sign of winding gives the direction, positive being clockwise: leaving at the
// top and returning at the bottom with winding 4 adds the top right and bottom right corners.
// Without them the fill would cut across the screen.
void AddCornerVertices(tMapDrawJob& job, int32_t toX, int32_t toY)
{
    tMapWalkState::tClip& c = job.walk.clip;
    const int32_t w = ScreenW(job) + 1;
    const int32_t h = ScreenH(job) + 1;
    // On the same edge no corner is needed unless the ring went right round the screen, which a
    // winding of 5 or more shows; then all four corners are added.
    if (!(c.exitEdge == c.entryEdge && std::abs(c.winding) < 5) && c.exitEdge < 4 && c.entryEdge < 4) {
        int32_t edge = c.exitEdge;
        for (int32_t guard = 0; guard < 8; ++guard) {
            int32_t cx = 0;
            int32_t cy = 0;
            if (c.winding < 0) {
                const int32_t corners[4][2] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
                cx = corners[edge][0];
                cy = corners[edge][1];
                edge = edge == 0 ? 3 : edge - 1;
            } else {
                const int32_t corners[4][2] = {{w - 1, 0}, {w - 1, h - 1}, {0, h - 1}, {0, 0}};
                cx = corners[edge][0];
                cy = corners[edge][1];
                edge = edge == 3 ? 0 : edge + 1;
            }
            if (cx != c.lastVertexX || cy != c.lastVertexY) Emit(job, cx, cy);
            if (edge == c.entryEdge) break;
        }
    }
    Emit(job, toX, toY);
}

}  // namespace

void BeginClippedPolygon(tMapDrawJob& job, int32_t x, int32_t y, bool solid)
{
    tMapWalkState::tClip& c = job.walk.clip;
    // Clears everything the previous ring left. No vertex is emitted yet, since the first point
    // may lie off the screen.
    c = tMapWalkState::tClip{};
    c.firstX = x;
    c.firstY = y;
    c.lastX = x;
    c.lastY = y;
    c.zone = ScreenZone(x, y, ScreenW(job) + 1, ScreenH(job) + 1);
    c.previousZone = c.zone;
    c.solid = solid ? 1 : 0;
    if (job.drawView != nullptr) job.drawView->SetPolygonFill(!solid);
}

void AddClippedVertex(tMapDrawJob& job, int32_t x, int32_t y)
{
    tMapWalkState::tClip& c = job.walk.clip;
    const int32_t w = ScreenW(job) + 1;
    const int32_t h = ScreenH(job) + 1;
    c.previousZone = c.zone;
    c.zone = ScreenZone(x, y, w, h);
    const bool wasInside = c.previousZone == 8;
    const bool inside = c.zone == 8;
    if (wasInside && inside) {
        if (c.firstEmitted == 0) {
            Emit(job, c.lastX, c.lastY);
            c.firstEmitted = 1;
        }
        if (x != c.lastX || y != c.lastY) Emit(job, x, y);
        c.lastX = x;
        c.lastY = y;
        return;
    }
    if (!wasInside && !inside) {
        const int32_t d = Fold(c.zone - c.previousZone);
        // Both points lie beyond the same side of the screen, so the segment cannot cross it and
        // only the winding changes. Two steps from corner to corner share a side; two steps from
        // side to side, such as 1 to 3, may cut across the screen and go on to the clip test.
        if (std::abs(d) < 2 || (std::abs(d) == 2 && (c.previousZone % 2) == 0)) {
            c.winding += d;
            c.lastX = x;
            c.lastY = y;
            return;
        }
    }
    tScreenPoint a = ScreenPointHeld(c.lastX, c.lastY);
    tScreenPoint b = ScreenPointHeld(x, y);
    if (!job.view.ClipScreenSegment(a, b)) {
        int32_t d = Fold(c.zone - c.previousZone);
        if (std::abs(d) == 4) {
            const int64_t dy = int64_t{y} - c.lastY;
            // Opposite zones do not tell which way round the segment passed, so the point where it
            // crosses y = 0 decides. On a 100 by 80 screen, (-10, -50) to (400, 100) crosses at x
            // = 127, past the top right corner, which makes zone 0 to zone 4 a clockwise +4.
            const int64_t crossX = dy == 0 ? x : int64_t{x} - (int64_t{x} - c.lastX) * y / dy;
            if (crossX > 0) {
                d = c.previousZone < 4 ? 4 : -4;
            } else {
                d = c.previousZone < 4 ? -4 : 4;
            }
        }
        c.winding += d;
        c.lastX = x;
        c.lastY = y;
        return;
    }
    if (!wasInside) {
        const int32_t e = ScreenEdgeOf(a.x, a.y, w, h);
        // Completes the outside path up to the side zone of the entry edge, so the winding is
        // final before corners are chosen from it.
        c.winding += Fold(2 * e - c.previousZone + 1);
        // On the first entry there is no exit to join to yet. The entry and the winding up to it
        // are kept for EndClippedPolygon, which closes the ring there.
        if (c.exited == 0) {
            c.firstEntryEdge = e;
            c.firstEntryX = a.x;
            c.firstEntryY = a.y;
            c.firstEntryWinding = c.winding;
        } else {
            c.entryEdge = e;
            if (c.firstEmitted == 0) c.firstEmitted = 1;
            AddCornerVertices(job, a.x, a.y);
        }
    }
    if (!inside) {
        c.exitX = b.x;
        c.exitY = b.y;
        c.exitEdge = ScreenEdgeOf(b.x, b.y, w, h);
        c.exited = 1;
        // Assigned rather than added: the count starts afresh from the edge where the ring leaves.
        c.winding = Fold(c.zone - 2 * c.exitEdge - 1);
    }
    if (c.firstEmitted == 0) {
        Emit(job, a.x, a.y);
        c.firstEmitted = 1;
    } else if (a.x != c.lastVertexX || a.y != c.lastVertexY) {
        // After a re-entry AddCornerVertices has already emitted this point.
        if (wasInside) Emit(job, a.x, a.y);
    }
    if (b.x != a.x || b.y != a.y) Emit(job, b.x, b.y);
    c.lastX = x;
    c.lastY = y;
}

void EndClippedPolygon(tMapDrawJob& job)
{
    tMapWalkState::tClip& c = job.walk.clip;
    // Rings are stored without repeating their first point.
    if (c.lastX != c.firstX || c.lastY != c.firstY) AddClippedVertex(job, c.firstX, c.firstY);
    tView* view = job.drawView.Get();
    const int32_t w = ScreenW(job) + 1;
    const int32_t h = ScreenH(job) + 1;
    // A ring that ends inside also began inside and is already complete; only one that began
    // outside still has an open path along the edge.
    if (c.zone != 8) {
        if (c.exited != 0) {
            // The path from the last exit to the ring's start and the one from there to the first
            // entry are a single stretch, so their windings add up.
            c.winding += c.firstEntryWinding;
            c.entryEdge = c.firstEntryEdge;
            AddCornerVertices(job, c.firstEntryX, c.firstEntryY);
        } else if (c.winding != 0 && view != nullptr) {
            if (c.firstEmitted != 0) view->ClosePolygon();
            view->SetPolygonFill(c.solid == 0);
            view->PolygonVertex(0, 0);
            view->PolygonVertex(w - 1, 0);
            view->PolygonVertex(w - 1, h - 1);
            view->PolygonVertex(0, h - 1);
            view->PolygonVertex(0, 0);
            c.firstEmitted = 1;
        }
    }
    if (view != nullptr && c.firstEmitted != 0) view->ClosePolygon();
}

// ----- shading ---------------------------------------------------------------------------------------

int32_t ShadeColour(int32_t value, int32_t base, int32_t step, int32_t scheme, int32_t limit)
{
    static constexpr uint8_t kGrey[3] = {216, 153, 255};
    static constexpr int32_t kStops[3][3][4] = {
        {{36, 86, 28, 11}, {113, 181, 90, 52}, {83, 207, 132, 100}},
        {{25, 61, 19, 7}, {79, 128, 64, 37}, {58, 146, 93, 70}},
        {{43, 102, 33, 13}, {133, 214, 107, 62}, {98, 244, 156, 118}},
    };
    scheme = std::clamp(scheme, 0, 2);
    // The limit applies to the raw value, before base is subtracted.
    if (value > limit) return kGrey[scheme];
    value -= base;
    int32_t rgb[3];
    if (value < 0 || step <= 0) {
        for (int32_t k = 0; k < 3; ++k) rgb[k] = kStops[scheme][k][0];
    } else {
        // Three bands, each step wide, blend between four stops, and from 3 * step on the last
        // stop holds. With scheme 0, base 0, step 100 and value 150 the band is 1 and the rest 50,
        // which gives 57, 136 and 170.
        int32_t band = std::min(value / step, 3);
        const int32_t rest = band >= 3 ? 0 : value - band * step;
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t from = kStops[scheme][k][band];
            const int32_t to = kStops[scheme][k][std::min(band + 1, 3)];
            rgb[k] = from + (to - from) * rest / step;
        }
    }
    return tResourceManager::ColorAverageGray(rgb[0], rgb[1], rgb[2]);
}
