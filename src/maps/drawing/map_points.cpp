/*
 * Draws a map's point features: symbols, names, tide gauges, current arrows, road shields and
 * highlights. DrawPointFeature picks a style entry for the scale, SetLabelStyle loads it into
 * job.points, and the points of each record are then read, projected and drawn from that shared
 * state, so the style must be set first. While job.symbolDeferral is set, symbols and labels are
 * queued in the database for DrawDeferredSymbols instead. Label boxes kept per view slot make
 * later names give way to earlier ones. Shields are collected first and drawn in runs, and
 * highlighted features are held back from the ordinary points.
 */
#include "maps/drawing/map_points.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "dataitems/data_item_units.h"
#include "foundation/math_util.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "kernel/sync.h"
#include "maps/database/database.h"
#include "maps/query/map_features.h"
#include "maps/query/map_query.h"
#include "storage/file_stream.h"
#include "maps/query/station_now.h"

namespace {

constexpr int32_t kNightScheme = 2;
constexpr int32_t kHighlightSchemeEntry = 70;
constexpr float kStationGlyphRange = 10.0f;  // metres per pixel below which gauges and arrows show
constexpr int32_t kTideSymbol = 25;
constexpr int32_t kCurrentSymbol = 26;
// Shared by DrawHighlightLayer and IsHighlighted. Both must use the same limit: above it
// highlights are not drawn, so the ordinary points must not be held back for them either.
constexpr int32_t kHighlightUnitsPerPixel = 1000;

tView* JobView(tMapDrawJob& job) { return job.drawView.Get(); }

const tPointStyle* PointStyleOf(const tFeatureDefinition& definition)
{
    // The cast yields null when the definition holds another kind of style or none, and callers
    // test for that.
    return dynamic_cast<const tPointStyle*>(definition.style.Get());
}

// A block without a positive unit falls back to 3, so offsets never collapse to zero or change
// sign.
int32_t BlockUnit(const tMapDrawJob& job) { return job.walk.transform.unit > 0 ? job.walk.transform.unit : 3; }

// Point i of a feature's point list: the first absolute, the others offsets
// in the block array's unit from the point before.
void ResolvePoints(const tGeometry& g, int32_t unit, tMercatorPoint* out)
{
    for (int32_t i = 0; i < g.count; ++i) {
        if (i == 0) {
            out[0] = g.points[0];
        } else {
            // With unit 3, a first y of 1000 and a stored offset of 5 give 1015, and a further
            // offset of -2 gives 1009. Each point needs the one before it, so the list can't be
            // resolved from the middle.
            out[i].y = out[i - 1].y + g.points[i].y * unit;
            // Only x is wrapped, because longitude runs round the world and a chain of offsets may
            // cross the seam. Wrapping at each step keeps the running sum in range.
            out[i].x = WrapMercatorX(out[i - 1].x + g.points[i].x * unit);
        }
    }
}

void ReplaceLineBreaks(tString& text) { text.ReplaceChar(tWideChar{0, '\r'}, tWideChar{0, '\n'}); }

// The symbol's screen position: the point moved by the style's symbol
// offset (pixels, or metres scaled to pixels), turned with the view.
}  // namespace

// Returns the symbol's screen position after the style's offset. Offsets have y pointing up while
// screen y points down, hence the subtraction for y. With dx 10, dy 0 and a view turned by 90
// degrees (cosine 0, sine 1) the point moves 10 pixels up.
tScreenPoint OffsetPointSymbol(const tMapDrawJob& job, const tPointAppearance& a, tScreenPoint p)
{
    const uint16_t flags = a.flags & 0x7FFF;
    float dx = 0.0f;
    float dy = 0.0f;
    if ((flags & 0x40u) != 0) {
        dx = a.pixelOffset1[0];
        dy = a.pixelOffset1[1];
    }
    // Tested after the pixel offset, so an entry with both flags uses the map offset. The scale
    // check avoids dividing by zero and leaves the pixel offset, if there is one, in force.
    if ((flags & 0x400u) != 0 && job.view.metresPerPixel > 0.0f) {
        dx = static_cast<float>(a.mapOffset1.x) / job.view.metresPerPixel;
        dy = static_cast<float>(a.mapOffset1.y) / job.view.metresPerPixel;
    }
    const float c = job.view.cosRotation;
    const float s = job.view.sinRotation;
    p.x = static_cast<int16_t>(p.x + static_cast<int32_t>(dx * c) - static_cast<int32_t>(dy * s));
    p.y = static_cast<int16_t>(p.y - (static_cast<int32_t>(dy * c) + static_cast<int32_t>(dx * s)));
    return p;
}

namespace {

int32_t RoundHalfAway(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }

void DrawOrDeferSymbol(tMapDrawJob& job, tScreenPoint p, int32_t symbol, bool highlight)
{
    // A queued symbol is remembered in symbolDeferred so that EmitLabel can add the name to the
    // same entry. If the append fails the mark stays false and the label gets an entry of its own.
    if (job.symbolDeferral != 0) {
        tDeferredMapSymbol entry;
        entry.x = static_cast<int16_t>(p.x);
        entry.y = static_cast<int16_t>(p.y);
        entry.symbol = symbol;
        entry.bitmapSet = kLibrarySymbolSet;
        job.points.symbolDeferred = AppendDeferredSymbol(entry);
        return;
    }
    if (tView* view = JobView(job)) view->DrawIcon(p.x, p.y, symbol, true, highlight);
}

// The tide or current glyph of a station point; false ends the record (the
// station cannot be predicted).
bool DrawStation(tMapDrawJob& job, const tMV7Library& library, const tPointStyle& record, tScreenPoint p,
                 bool tide)
{
    tView* view = JobView(job);
    // At 10 metres per pixel or coarser a plain icon stands for the station and no prediction is
    // made, so this branch can't end the record.
    if (job.view.metresPerPixel >= kStationGlyphRange) {
        if (view != nullptr) {
            view->PushState();
            view->SetBitmapSet(kMapSymbolSet);
            view->DrawIcon(p.x, p.y, tide ? kTideSymbol : kCurrentSymbol, true, false);
            view->PopState();
        }
        return true;
    }
    if (tide) {
        tTideValue now;
        tTideValue high;
        tTideValue low;
        // Leaves before the state is pushed, so that a failed prediction doesn't unbalance the
        // view's state stack.
        if (!PredictTideNow(library, record.tideStation, now, high, low)) return false;
        if (view != nullptr) view->PushState();
        DrawTideGauge(job, p, now, low, high, false);
        if (view != nullptr) view->PopState();
    } else {
        tCurrentValue now;
        if (!PredictCurrentNow(library, record.currentStation, now)) return false;
        // DrawCurrentArrow sets font and text colours outside its own push and pop, so this outer
        // pair is what restores them.
        if (view != nullptr) view->PushState();
        DrawCurrentArrow(job, p, now, false);
        if (view != nullptr) view->PopState();
    }
    return true;
}

}  // namespace

// ----- style and label ------------------------------------------------------------

const tPointStyleEntry* SelectPointStyle(const tMapDrawJob& job, const tPointStyle& style, bool forPointStyle)
{
    if (style.entryCount <= 0 || style.entries == nullptr) return nullptr;
    const float r = DetailRange(job.view.metresPerPixel, job.viewSlot, forPointStyle);
    const int16_t pass = job.walk.pass;
    float upper = style.entries[0].upperScale;
    for (int32_t i = 0; i < style.entryCount; ++i) {
        const tPointStyleEntry& e = style.entries[i];
        if (r <= upper && r > e.lowerScale && (pass == kEveryPass || e.pass == pass || e.pass == kEveryPass)) {
            return &e;
        }
        // Within one pass each entry starts where the one before it ended, so only the lower scale
        // of the later entries counts. When the next entry has a higher pass number the upper
        // limit stays, and that entry covers the same band again for its own pass.
        if (i + 1 < style.entryCount && e.pass >= style.entries[i + 1].pass) upper = e.lowerScale;
    }
    return nullptr;
}

// Goes through the library, so the entry's symbol number is mapped to a bitmap index for this
// definition.
int32_t SetLabelStyle(tMapDrawJob& job, const tMV7Library& library, const tPointStyleEntry& entry, int16_t number)
{
    return SetLabelStyle(job, &library, entry.appearance, number);
}

// Loads label flags, font, colours and symbol into job.points, and sets the view's font and
// colours when there is a view. With a null library the label's symbol number is taken as it is.
// The state stays until the next call, so a caller that changes st.symbol for one record must put
// it back for the next.
int32_t SetLabelStyle(tMapDrawJob& job, const tMV7Library* library, const tPointAppearance& label, int16_t number)
{
    static constexpr struct {
        uint8_t bit;
        int32_t flag;
    } kTextFlags[] = {{0x01, 0x800}, {0x02, 0x80}, {0x04, 0x2}, {0x08, 0x100}, {0x20, 0x40}, {0x40, 0x1}};
    tPointDrawState& st = job.points;
    const uint8_t labelFlags = label.byte1;
    // A nonzero flag byte turns labels on, even when its bits match no row of the table.
    st.labelsOn = labelFlags != 0;
    // The base value is present in each result. A flag byte of 0x03 adds 0x800 and 0x80, which
    // gives 0xC88.
    st.textFlags = 0x408;
    for (const auto& f : kTextFlags) {
        if ((labelFlags & f.bit) != 0) st.textFlags |= f.flag;
    }
    const uint16_t size = label.word1;
    // Maps a size to one of four fonts: 12 gives font 9, 14 gives 10, 18 gives 11, and 19 or more
    // gives 13.
    st.font = size < 13 ? 9 : size < 15 ? 10 : size < 19 ? 11 : 13;
    st.textColour = label.bytes2to5[0];
    st.secondTextColour = label.bytes2to5[1];
    // Only text colour 0 is swapped under this scheme, and the outline is set to 0 along with it
    // so that the two still contrast. Other colours stay as the style has them.
    if (ResourceManager().ColourScheme() == kNightScheme && st.textColour == 0) {
        st.textColour = 15;
        st.secondTextColour = 0;
    }
    tDatabase& db = TheDatabase();
    // The database copy is written even when the job has no view to receive the settings.
    db.lastFont = st.font;
    db.lastTextColour = st.textColour;
    db.lastSecondColour = st.secondTextColour;
    if (tView* view = JobView(job)) {
        view->SetFont(st.font);
        view->SetColor(kColorText, st.textColour);
        view->SetColor(kColorTextOutline, st.secondTextColour);
    }
    st.symbol = library != nullptr ? library->MapBitmapIndex(label.symbol, number) : label.symbol;
    st.symbolPresent = st.symbol != kNoSymbol && st.symbol != -1;
    return st.symbol;
}

// Turns text by half circles until it lies between -90 and 90 degrees, so that it doesn't read
// upside down: 135 becomes -45 and -100 becomes 80. Both limits stay as they are.
int32_t FoldLabelAngle(int32_t degrees)
{
    while (degrees > 90) degrees -= 180;
    while (degrees < -90) degrees += 180;
    return degrees;
}

namespace {

// The label's offset from its point: pixels, or metres scaled to pixels.
void LabelOffset(const tMapDrawJob& job, const tPointAppearance& entry, int32_t& dx, int32_t& dy)
{
    const uint16_t flags = entry.flags & 0x7FFF;
    dx = 0;
    dy = 0;
    if ((flags & 0x80u) != 0) {
        dx = entry.pixelOffset2[0];
        dy = entry.pixelOffset2[1];
    }
    // Map offsets are tested after pixel offsets. The scale check keeps the division from meeting
    // zero. At 4 metres per pixel an offset of 10 metres is 2.5 pixels and rounds to 3.
    if ((flags & 0x800u) != 0 && job.view.metresPerPixel > 0.0f) {
        if (entry.mapOffset2.x != 0) dx = RoundHalfAway(entry.mapOffset2.x / job.view.metresPerPixel);
        dy = RoundHalfAway(entry.mapOffset2.y / job.view.metresPerPixel);
    }
}

// Draws the label, or completes the point's deferred entry, or defers it.
void EmitLabel(tMapDrawJob& job, tString text, tScreenPoint point, int32_t dx, int32_t dy, int32_t textAngle)
{
    ReplaceLineBreaks(text);
    tPointDrawState& st = job.points;
    // The box is claimed here even when the label is only queued, so queued and directly drawn
    // names compete for the same space. A refused name is dropped, while its symbol, already drawn
    // or queued, stays.
    if (!text.IsEmpty() && !PlaceLabel(job, text, point.x + dx, point.y + dy, st.textFlags, textAngle)) return;
    if (job.symbolDeferral == 0) {
        if (tView* view = JobView(job)) view->DrawText(point.x + dx, point.y + dy, text, st.textFlags, textAngle);
        return;
    }
    if (text.IsEmpty()) return;
    tDatabase& db = TheDatabase();
    // The last entry belongs to this point only while symbolDeferred is set. That is why the
    // drawing loops clear the mark after each point; otherwise a name could overwrite the text of
    // an earlier symbol.
    if (st.symbolDeferred && db.deferredSymbols.count > 0) {
        tDeferredMapSymbol& last = db.deferredSymbols[db.deferredSymbols.count - 1];
        last.font = st.font;
        last.textDx = static_cast<int16_t>(dx);
        last.textDy = static_cast<int16_t>(dy);
        last.text = text;
        last.textColour = st.textColour;
        last.secondTextColour = st.secondTextColour;
        last.textFlags = st.textFlags;
        return;
    }
    // No symbol was queued for this point, so the text gets its own entry with the point as its
    // position and the offset kept apart.
    tDeferredMapSymbol e;
    e.x = static_cast<int16_t>(point.x);
    e.y = static_cast<int16_t>(point.y);
    e.textDx = static_cast<int16_t>(dx);
    e.textDy = static_cast<int16_t>(dy);
    e.text = text;
    e.textFlags = st.textFlags;
    e.textAngle = static_cast<int16_t>(textAngle);
    e.font = st.font;
    e.textColour = st.textColour;
    e.secondTextColour = st.secondTextColour;
    (void)AppendDeferredSymbol(e);
}

}  // namespace

// Places a name beside its point. The style's offset is in the label's own frame, so when the
// label turns, the offset turns with it. Without rotate, or when angle and view rotation cancel
// out, the text is level and the offset is used as it stands.
void DrawFeatureLabel(tMapDrawJob& job, tString text, const tPointAppearance& entry, tScreenPoint point, bool rotate,
                      int32_t angle)
{
    int32_t dx = 0;
    int32_t dy = 0;
    LabelOffset(job, entry, dx, dy);
    int32_t textAngle = 0;
    if (rotate) {
        const int32_t a = angle + job.view.rotation;
        if (a != 0) {
            textAngle = FoldLabelAngle(a);
            if (dx != 0 || dy != 0) {
                // Bit 0 of byte7 turns the offset by the full angle, otherwise by the folded text
                // angle. At 135 degrees the text lies at -45 either way, but the offset swings to
                // opposite sides of the point in the two cases.
                const int32_t by = (entry.byte7 & 1) != 0 ? a : textAngle;
                const int64_t s = IntSin(by);
                const int64_t c = IntCos(by);
                // Sine and cosine are fixed-point with 16 fraction bits, hence the shift. The
                // products are 64 bits wide so they can't overflow before it. Both results are
                // computed before dx and dy are replaced, as each needs both old values.
                const auto ndx = static_cast<int32_t>((dy * s + dx * c) >> 16);
                const auto ndy = static_cast<int32_t>((dy * c - dx * s) >> 16);
                dx = ndx;
                dy = ndy;
            }
        }
    }
    EmitLabel(job, std::move(text), point, dx, dy, textAngle);
}

// ----- the point handler ---------------------------------------------------------------

namespace {

// Draws every point of one feature record; a station that cannot be
// predicted ends the record.
void DrawPointRecord(tMapDrawJob& job, const tMV7Library& library, const tPointStyle& style,
                     const tPointStyleEntry& entry, const tPointStyle& record)
{
    tPointDrawState& st = job.points;
    const tGeometry& g = record.geometry;
    if (g.count <= 0 || g.points == nullptr) return;
    // The stored points are offsets, so absolute positions go into a separate array and the
    // record's geometry stays as read. If the allocation fails the record is left undrawn.
    tSharedRef<tMercatorPoint> points = tSharedRef<tMercatorPoint>::NewArray(g.count);
    if (points == nullptr) return;
    ResolvePoints(g, BlockUnit(job), points.Get());
    tString name;
    // Built once for the whole record, as all its points share the name. It serves both as the
    // label and as the key for IsHighlighted.
    BuildPointName(record, name);
    const uint8_t visibility = entry.appearance.bytes2to5[2];
    const bool tide = (style.flags & 0x2000u) != 0;
    const bool current = (style.flags & 0x4000u) != 0;
    for (int32_t i = 0; i < g.count && job.cancelled == 0; ++i) {
        // Points whose own value lies below the entry's threshold are left out: with a threshold
        // of 3, values 0 to 2 are skipped. A record without such values shows all its points.
        if (g.byteValues != nullptr && g.byteValues[i] < visibility) continue;
        tScreenPoint p;
        if (!job.view.WorldToScreenIfNear(points[i], p)) continue;
        p = OffsetPointSymbol(job, entry.appearance, p);
        // The highlight layer draws this feature itself, so drawing it here too would double the
        // symbol and the name. The unshifted map position is compared, not the screen position
        // with the style's offset.
        if (IsHighlighted(job, points[i], name)) continue;
        if (tide || current) {
            // All points of a record share one station, so when the prediction fails for one it
            // would fail for the rest as well. With both flags set, tide wins.
            if (!DrawStation(job, library, record, p, tide)) return;
            continue;
        }
        if (st.symbolPresent) DrawOrDeferSymbol(job, p, st.symbol, false);
        if (st.labelsOn) {
            const bool angles = g.signedValues != nullptr;
            // Names turn only when the geometry carries an angle per point. Otherwise they stay
            // level, even in a rotated view.
            DrawFeatureLabel(job, name, entry.appearance, p, angles, angles ? g.SignedAt(i) : 0);
        }
        st.symbolDeferred = false;
    }
}

}  // namespace

// Draws the features of one definition, or hands them to the query code when the walk is a query.
// The style entry is chosen once, before the loop, since scale and pass don't change between
// records. When no entry fits, the function returns without reading the stream.
void DrawPointFeature(tMapDrawJob& job, const tMV7Library& library, const tFeatureDefinition& definition,
                      int16_t definitionNumber, tFileStream& stream, int64_t recordEnd)
{
    if (job.walk.queryMode != 0) {
        QueryPointFeature(job, library, definition, definitionNumber, stream, recordEnd);
        return;
    }
    const tPointStyle* style = PointStyleOf(definition);
    if (style == nullptr || style->entryCount <= 0) return;
    const tPointStyleEntry* entry = SelectPointStyle(job, *style, true);
    if (entry == nullptr) return;
    SetLabelStyle(job, library, *entry, definitionNumber);

    // The features of the definition follow one another up to recordEnd.
    tPointDrawState& st = job.points;
    // Kept because a record may bring its own symbol. Each turn of the loop starts again from this
    // one, so an override doesn't leak into the next record.
    const int32_t styleSymbol = st.symbol;
    while (stream.Position() < recordEnd && !stream.EndOfData() && job.cancelled == 0) {
        const int32_t start = stream.Position();
        // Each record starts as a fresh copy of the style, so values read for one feature don't
        // carry over to the next.
        tPointStyle record = *style;
        record.libraryPosition = library.mLibraryNumber;
        ReadFramedRecord(stream, record);
        // A record that doesn't advance the stream would make this loop run forever, so it ends
        // the definition just as a read failure does.
        if (stream.Failed() || stream.Position() <= start) return;
        st.symbol = styleSymbol;
        // The record's own symbol counts only when the style's flag allows it and the number isn't
        // -1. It still has to be mapped through the library like the style's symbol.
        if ((style->flags & 0x0002u) != 0 && record.symbol != -1) {
            st.symbol = library.MapBitmapIndex(static_cast<int16_t>(record.symbol), definitionNumber);
        }
        st.symbolPresent = st.symbol != kNoSymbol && st.symbol != -1;
        DrawPointRecord(job, library, *style, *entry, record);
    }
}

// ----- deferred symbols ------------------------------------------------------------------

void ClearDeferredSymbols() { TheDatabase().deferredSymbols = tGrowList<tDeferredMapSymbol>(); }

// Only the count is reset, so the array remains for the next drawing of the slot. A slot out of
// range is ignored.
void ClearPlacedLabels(int32_t slot)
{
    if (slot >= 0 && slot < kViewSlots) TheDatabase().placedLabels[slot].count = 0;
}

namespace {

// Atomic, so that the reader can be replaced on one thread while another draws. Null means that no
// vessel position is available.
std::atomic<tMapVesselPosition> gVesselPosition{nullptr};

}  // namespace

void SetMapVesselPosition(tMapVesselPosition reader) { gVesselPosition.store(reader); }

// Enters the boat mark's area as if it were a placed label, so that PlaceLabel refuses names that
// would lie under it. It has to run after ClearPlacedLabels and before the names of the same slot.
// With the boat at 200, 100 the box runs from 190, 89 to 210, 111.
void ReserveVesselMark(tMapDrawJob& job)
{
    // The boat mark: an arrow of about 18 by 23 pixels about the point,
    // turned with the course.
    constexpr int32_t kHalfWidth = 10;
    constexpr int32_t kHalfHeight = 11;
    // Loaded once, so the pointer tested for null is the same one that is called.
    const tMapVesselPosition reader = gVesselPosition.load();
    if (reader == nullptr || job.viewSlot < 0 || job.viewSlot >= kViewSlots) return;
    tMercatorPoint vessel;
    if (!reader(vessel)) return;
    tScreenPoint at;
    if (!job.view.WorldToScreenIfNear(vessel, at) || !job.view.PointToScreenPerspective(at, nullptr)) return;
    (void)TheDatabase().placedLabels[job.viewSlot].Append(
        tTextBox{at.x - kHalfWidth, at.y - kHalfHeight, at.x + kHalfWidth, at.y + kHalfHeight});
}

// Decides whether a name may be drawn and, if so, reserves its box. The first name to ask wins, so
// drawing order is the priority. Without a context or a valid slot, or with an empty box, the
// answer is true and nothing is reserved.
bool PlaceLabel(tMapDrawJob& job, const tString& text, int32_t x, int32_t y, int32_t flags, int32_t angle)
{
    const tView* view = JobView(job);
    const tGraphicsContext* context = view != nullptr ? view->Context() : nullptr;
    if (context == nullptr || job.viewSlot < 0 || job.viewSlot >= kViewSlots) return true;
    const tTextBox box = TextBoxOf(*context, x, y, text, flags, angle);
    if (box.Empty()) return true;
    // Names keep a few pixels apart, so that two never read as one.
    constexpr int32_t kGap = 3;
    // Only the new box is widened and the plain one is stored, so the gap counts once between two
    // names. With a stored box ending at 100, a name starting at 102 is tested from 99 and
    // refused, while one starting at 104 is tested from 101 and fits.
    const tTextBox apart{box.left - kGap, box.top, box.right + kGap, box.bottom};
    tGrowList<tTextBox>& placed = TheDatabase().placedLabels[job.viewSlot];
    for (int32_t i = 0; i < placed.count; ++i) {
        if (placed[i].Meets(apart)) return false;
    }
    (void)placed.Append(box);
    return true;
}

bool AppendDeferredSymbol(const tDeferredMapSymbol& entry) { return TheDatabase().deferredSymbols.Append(entry); }

// Gives access to an entry by index and extends the list when needed. Null means a negative index
// or a failed allocation. Growing moves the entries to a new array, so a pointer from an earlier
// call must not be kept.
tDeferredMapSymbol* DeferredSymbolAt(int32_t index)
{
    tGrowList<tDeferredMapSymbol>& list = TheDatabase().deferredSymbols;
    if (index < 0) return nullptr;
    // Asks for half as much again plus two, so filling the list index by index doesn't reallocate
    // each time: index 10 requests 17 places.
    if (index >= list.capacity && !GrowDeferredSymbols(index + index / 2 + 2)) return nullptr;
    if (index >= list.count) list.count = index + 1;
    return &list[index];
}

// Never shrinks the list. The new array replaces the old one only after all entries are copied, so
// a failed allocation leaves the list as it was.
bool GrowDeferredSymbols(int32_t capacity)
{
    tGrowList<tDeferredMapSymbol>& list = TheDatabase().deferredSymbols;
    if (capacity <= list.capacity) return true;
    tSharedRef<tDeferredMapSymbol> bigger = tSharedRef<tDeferredMapSymbol>::NewArray(capacity);
    if (!bigger) return false;
    for (int32_t i = 0; i < list.count; ++i) bigger[i] = list[i];
    list.elements = bigger;
    list.capacity = capacity;
    return true;
}

void CopyDeferredSymbols(tGrowList<tDeferredMapSymbol>& out)
{
    const tGrowList<tDeferredMapSymbol>& list = TheDatabase().deferredSymbols;
    // Starting from a new list and appending one by one gives the caller entries that don't depend
    // on the database's list. If memory runs out, the copy holds only the first entries.
    out = tGrowList<tDeferredMapSymbol>();
    for (int32_t i = 0; i < list.count; ++i) {
        if (!out.Append(list[i])) return;
    }
}

// Draws in list order, so later entries cover earlier ones. Overlaps were settled when the names
// were queued, so there is no placement test here. The view's bitmap set, font and colours are
// left changed.
void DrawDeferredSymbols(tView& view, const tGrowList<tDeferredMapSymbol>& list)
{
    for (int32_t i = 0; i < list.count; ++i) {
        const tDeferredMapSymbol& e = list[i];
        if (e.symbol != kNoSymbol) {
            view.SetBitmapSet(e.bitmapSet);
            view.DrawIcon(e.x, e.y, e.symbol, true, false);
        }
        if (!e.text.IsEmpty()) {
            view.SetFont(e.font);
            view.SetColor(kColorText, e.textColour);
            view.SetColor(kColorTextOutline, e.secondTextColour);
            view.DrawText(e.x + e.textDx, e.y + e.textDy, e.text, e.textFlags, 0);
        }
    }
}

// ----- road shields -----------------------------------------------------------------------

bool AddRoadShield(tMapDrawJob& job, tSharedRef<tString> texts, int32_t textCount, int32_t symbol, int32_t library,
                   tScreenPoint point, uint16_t definition, int16_t textAngle)
{
    tGrowList<tRoadShield>& list = job.points.shields;
    // The list has a fixed upper limit. Once it is reached, further shields are refused and the
    // caller gets false.
    if (list.count >= kMaxRoadShields) return false;
    tRoadShield shield;
    shield.texts = std::move(texts);
    shield.textCount = textCount;
    shield.symbol = symbol;
    shield.library = library;
    shield.x = static_cast<int16_t>(point.x);
    shield.y = static_cast<int16_t>(point.y);
    shield.definition = definition;
    shield.textAngle = textAngle;
    return AppendTextListRecord(list, std::move(shield));
}

// Draws the collected shields in runs of neighbours with the same library and definition, looking
// up the style once per run. A definition that comes back later in the list simply forms another
// run. The list isn't emptied here; ReleaseRoadShields does that.
void DrawRoadShields(tMapDrawJob& job)
{
    const tDatabase& db = TheDatabase();
    tGrowList<tRoadShield>& list = job.points.shields;
    int32_t i = 0;
    while (i < list.count) {
        const tRoadShield& first = list[i];
        int32_t next = i + 1;
        while (next < list.count && list[next].definition == first.definition && list[next].library == first.library) {
            ++next;
        }
        const tSharedRef<tMV7Library> library =
            first.library >= 0 && first.library < db.libraries.count ? db.libraries[first.library] : nullptr;
        const bool enabled = first.library < db.enableTables.count &&
                             (db.enableTables[first.library].At(first.definition) & kFeatureShown) != 0;
        const tSharedRef<tFeatureDefinition> definition =
            library != nullptr ? library->GetFeatureDefinition(static_cast<int16_t>(first.definition)) : nullptr;
        const tPointStyle* style = definition != nullptr && definition->kind == 1 ? PointStyleOf(*definition) : nullptr;
        const int16_t savedPass = job.walk.pass;
        // The walk's pass could rule out entries meant for another one. With kEveryPass the scale
        // alone decides, and the saved value is put back right after the selection.
        job.walk.pass = kEveryPass;
        const tPointStyleEntry* entry = enabled && style != nullptr ? SelectPointStyle(job, *style, true) : nullptr;
        job.walk.pass = savedPass;
        if (entry != nullptr) {
            SetLabelStyle(job, *library, *entry, static_cast<int16_t>(first.definition));
            const int32_t styleSymbol = job.points.symbol;
            for (int32_t k = i; k < next; ++k) {
                const tRoadShield& s = list[k];
                const tString text = s.textCount > 0 && s.texts != nullptr ? s.texts[0] : tString();
                // When the style calls for labels, a shield without text is left out entirely,
                // symbol included.
                if (job.points.labelsOn && text.IsEmpty()) continue;
                // A symbol of -1 means that the shield has none of its own and takes the style's,
                // which SetLabelStyle has already mapped. Other numbers still need mapping through
                // the library.
                const int32_t symbol =
                    s.symbol == -1 ? styleSymbol
                                   : library->MapBitmapIndex(static_cast<int16_t>(s.symbol),
                                                             static_cast<int16_t>(s.definition));
                const tScreenPoint p{s.x, s.y};
                if (symbol != kNoSymbol) DrawOrDeferSymbol(job, p, symbol, false);
                if (job.points.labelsOn) {
                    // At the shield's own angle: no view rotation, no folding.
                    int32_t dx = 0;
                    int32_t dy = 0;
                    LabelOffset(job, entry->appearance, dx, dy);
                    EmitLabel(job, text, p, dx, dy, s.textAngle);
                }
                // Cleared after each shield so that the next one's text can't attach itself to
                // this one's queued symbol.
                job.points.symbolDeferred = false;
            }
        }
        i = next;
    }
}

void ReleaseRoadShields(tMapDrawJob& job) { job.points.shields = tGrowList<tRoadShield>(); }

// ----- tide gauge and current arrow -------------------------------------------------------

void DrawTideGauge(tMapDrawJob& job, tScreenPoint point, const tTideValue& now, const tTideValue& low,
                   const tTideValue& high, bool highlight)
{
    tView* view = JobView(job);
    if (view == nullptr) return;
    if (now.state == 0 || (low.state == 0 && high.state == 0)) return;
    // Has to come before UnitChoice, which reads the settings from the job.
    LoadJobUnitSettings(job);
    // The depth unit table: 0 feet, 1 fathoms, 2 metres.
    const int32_t depthUnit = UnitChoice(job.query.units, kSettingDepth);
    const double factor = DepthFactor(depthUnit);
    const double value = now.height * factor;
    const int32_t x = point.x;
    const int32_t y = point.y;
    view->SetBitmapSet(kMapSymbolSet);
    view->SetColorFromScheme(kColorHalo, kHighlightSchemeEntry);
    view->DrawIcon(x, y, now.state == 6 ? 2 : 1, true, highlight);
    const tString text = TideHeightText(value);
    if (!text.IsEmpty()) {
        view->SetFont(2);
        view->SetColor(kColorText, 0);
        view->DrawText(x + (value >= 200.0 ? 5 : 4), y + 2, text, 513, 0);
        view->SetFont(32);
        view->DrawText(x + 5, y + 8, UnitName(kUnitsDepth, depthUnit, job.language), 1, 0);
    }
    const float lo = low.height;
    const float hi = high.height;
    float h = now.height;
    // The height is clamped to the range, so a value beyond the extremes gives a full or an empty
    // bar, not one outside the icon.
    if (h < lo) h = lo;
    if (h > hi) h = hi;
    int32_t v = y + 11;
    // The range is spread over 23 pixels upward from y + 11. With low 1, high 3 and now 2 the
    // share is 11.5, rounded to 12, so the level lies at y - 1. A full bar would reach y - 12,
    // which the next line limits to y - 11. Equal low and high skip the division and leave the
    // level at the bottom.
    if (hi > lo) v = y + 11 - static_cast<int32_t>(std::lround((h - lo) * 23.0f / (hi - lo)));
    if (v < y - 11) v = y - 11;
    tScreenPoint size;
    view->GetSize(size);
    // The bar is cut to the view's area by hand. If nothing remains, because the gauge lies
    // outside, the check below skips it.
    const int32_t left = std::max(0, x - 8);
    const int32_t right = std::min<int32_t>(size.x - 1, x - 6);
    const int32_t top = std::max(0, v);
    const int32_t bottom = std::min<int32_t>(size.y - 1, y + 11);
    if (left <= right && top <= bottom) {
        view->SetColor(kColorBackground, now.state == 6 ? 12 : 9);
        view->DrawFrame(left, top, right, bottom, 0, 0);
        view->SetColor(kColorPen, 0);
        view->DrawHLineClipped(x - 8, v, x - 6);
    }
}

namespace {

// The outline at angle 0, pointing up. The first point is repeated at the end so that seven edges
// close it. Points 0 to 2 form the head and 3 to 6 the shaft, which the index lists in
// DrawCurrentArrow rely on.
constexpr tScreenPoint kArrow[8] = {{0, 22}, {12, 0}, {24, 22}, {20, 22}, {20, 58}, {4, 58}, {4, 22}, {0, 22}};

tScreenPoint ArrowPoint(int32_t i, int32_t angle, tScreenPoint at)
{
    const int64_t c = IntCos(angle);
    const int64_t s = IntSin(angle);
    // Moves the origin to 12, 34, the pivot that lands on the station's position. The tip is then
    // 34 pixels above it. At 90 degrees the tip comes out 34 pixels to the right, so angles turn
    // clockwise on the screen.
    const int64_t dx = kArrow[i].x - 12;
    const int64_t dy = kArrow[i].y - 34;
    const auto rx = static_cast<int32_t>((dx * c - dy * s) >> 16);
    const auto ry = static_cast<int32_t>((dx * s + dy * c) >> 16);
    return {static_cast<int16_t>(at.x + rx), static_cast<int16_t>(at.y + ry)};
}

// The arrow's seven edges in the pen colour.
void ArrowEdges(tView& view, int32_t angle, tScreenPoint at, int32_t width)
{
    view.SetPenWidth(width);
    for (int32_t i = 0; i + 1 < 8; ++i) {
        const tScreenPoint a = ArrowPoint(i, angle, at);
        const tScreenPoint b = ArrowPoint(i + 1, angle, at);
        view.DrawShape(a.x, a.y, b.x, b.y, 0, true, 0);
    }
}

void FillArrowPart(tView& view, int32_t angle, tScreenPoint at, const int32_t* indexes, int32_t n)
{
    view.BeginPolygon();
    view.SetPolygonFill(false);
    // Runs one step past the end, and the modulo brings back the first vertex to close the shape.
    for (int32_t k = 0; k <= n; ++k) {
        const tScreenPoint p = ArrowPoint(indexes[k % n], angle, at);
        view.PolygonVertex(p.x, p.y);
    }
    view.ClosePolygon();
    view.FillPolygon();
}

}  // namespace

// Builds the arrow from wide to narrow strokes, so each layer leaves a rim of the one beneath: 9
// pixels for a highlight, 5 in colour 15, then the fill. The speed text comes next, and the 3
// pixel outline is drawn last, over everything else.
void DrawCurrentArrow(tMapDrawJob& job, tScreenPoint point, const tCurrentValue& current, bool highlight)
{
    tView* view = JobView(job);
    if (view == nullptr) return;
    // Directions are relative to the map, so the view's rotation is taken off to get the angle on
    // the screen.
    int32_t angle = static_cast<int32_t>(std::lround(current.direction)) - job.view.rotation;
    angle %= 360;  // -359..359
    view->PushState();
    if (highlight) {
        view->SetColorFromScheme(kColorPen, kHighlightSchemeEntry);
        ArrowEdges(*view, angle, point, 9);
    }
    view->SetColor(kColorPen, 15);
    ArrowEdges(*view, angle, point, 5);
    view->SetColor(kColorBackground, 15);
    static constexpr int32_t kHead[3] = {0, 1, 2};
    static constexpr int32_t kShaft[4] = {3, 4, 5, 6};
    FillArrowPart(*view, angle, point, kHead, 3);
    FillArrowPart(*view, angle, point, kShaft, 4);
    view->PopState();
    const tString text = CurrentSpeedText(job, current.speed);
    if (!text.IsEmpty()) {
        // The text runs along the shaft, folded so that it stays readable. An arrow at 90 degrees
        // gives level text and one at 0 gives 90. At 180 degrees the start value is -90, which
        // this folding, unlike FoldLabelAngle, turns into 90.
        int32_t textAngle = 90 - angle;
        while (textAngle > 90) textAngle -= 180;
        while (textAngle <= -90) textAngle += 180;
        view->SetFont(2);
        view->SetColor(kColorText, 0);
        view->SetColor(kColorTextOutline, 15);
        view->DrawText(point.x, point.y + 1, text, 1537, textAngle);
    }
    view->PushState();
    view->SetColor(kColorPen, 9);
    ArrowEdges(*view, angle, point, 3);
    view->PopState();
}

tString TideHeightText(double value)
{
    // Written as a negated range so that NaN, which fails both comparisons, also gives an empty
    // text. Callers take empty to mean that no height is shown.
    if (!(value > -100.0 && value < 1000.0)) return tString();
    char text[32];
    // One decimal below ten, none from there on, which keeps the text short enough for the gauge:
    // 3.27 shows as 3.3 and 12.4 as 12.
    std::snprintf(text, sizeof text, (value > -10.0 && value < 10.0) ? "%.1f" : "%.0f", value);
    return tString(text);
}

// Converts knots to the user's unit and appends the unit's name. The sign is dropped, since the
// arrow already shows the direction. In metric units 5 knots become 9.266 and show as 9.3.
tString CurrentSpeedText(tMapDrawJob& job, float knots)
{
    LoadJobUnitSettings(job);
    // Speed unit 0 statute, 1 nautical, 2 metric; any other shows knots.
    static constexpr double kSpeedFactors[3] = {1.151, 1.0, 1.8532};
    const int32_t unit = job.query.units.units[kSettingDistance];
    const int32_t shown = unit >= 0 && unit <= 2 ? unit : kDistanceNautical;
    const double speed = std::fabs(knots) * kSpeedFactors[shown];
    // The negated test catches NaN as well as speeds of 100 or more. The limit applies after
    // conversion, so it comes at a lower current in metric units than in knots.
    if (!(speed < 100.0)) return tString();
    char number[32];
    std::snprintf(number, sizeof number, speed < 10.0 ? "%.1f " : "%.0f ", speed);
    tString text(number);
    text.Append(UnitName(kUnitsSpeed, shown, job.language));
    return text;
}

// The margin of 52 pixels keeps a gauge whose centre lies just outside the screen but whose
// drawing may reach into it. In a view 800 wide, x from -52 to 851 passes.
bool TideGaugeVisible(const tMapDrawJob& job, tScreenPoint point)
{
    const int32_t w = job.view.screenWidth;
    const int32_t h = job.view.screenHeight;
    return point.x >= -52 && point.x < w + 52 && point.y >= -52 && point.y < h + 52;
}

// The margins follow the arrow's reach of 34 pixels from pivot to tip, with one more pixel
// vertically. In a view 800 wide, x from -34 to 833 passes.
bool CurrentArrowVisible(const tMapDrawJob& job, tScreenPoint point)
{
    const int32_t w = job.view.screenWidth;
    const int32_t h = job.view.screenHeight;
    return point.x >= -34 && point.x < w + 34 && point.y >= -35 && point.y < h + 35;
}

// ----- highlights ---------------------------------------------------------------------------

namespace {

// Only points and places have a map position. For other kinds the result is false and the output
// is left untouched, so the caller must test the result first.
bool FeaturePosition(const tMapFeature& f, tMercatorPoint& at)
{
    if (f.kind == kFeaturePoint || f.kind == kFeaturePlace) {
        const auto& p = static_cast<const tPointFeature&>(f);
        at = tMercatorPoint{p.y, p.x};
        return true;
    }
    return false;
}

}  // namespace

// Rebuilds the job's own list of highlights from the database. Points and places outside the
// view's guard box are left out, and so are handles that no longer lead to a feature.
// DrawHighlights and IsHighlighted both work from this list, so it should be current before either
// runs.
void SelectVisibleHighlights(tMapDrawJob& job)
{
    tDatabase& db = TheDatabase();
    tGrowList<tCountedHandle> kept;
    {
        // Held for the whole scan, since both the array and its count are read. The result is
        // gathered locally and handed to the job after the lock is released.
        const tMutexGuard guard(db.mutex);
        for (int32_t i = 0; i < db.featureCount && db.features != nullptr; ++i) {
            const tMapFeature* f = HeldMapFeature(db.features[i]);
            if (f == nullptr) continue;
            tMercatorPoint at;
            bool inView = true;  // screen-placed kinds are kept as they are
            if (FeaturePosition(*f, at)) {
                job.view.WorldToView(at);
                const tMercatorBox& g = job.view.guardBox;
                inView = at.y >= g.y0 && at.y <= g.y1 && at.x >= g.x0 && at.x <= g.x1;
            }
            // If the list can't grow, the scan stops and the highlights gathered so far are still
            // used.
            if (inView && !kept.Append(db.features[i])) break;
        }
    }
    job.points.highlights = kept;
}

void DrawHighlightLayer(tMapDrawJob& job)
{
    if (job.view.unitsPerPixel >= kHighlightUnitsPerPixel) return;
    SelectVisibleHighlights(job);
    DrawHighlights(job);
}

void DrawHighlights(tMapDrawJob& job)
{
    if (job.viewSlot >= 0 && job.viewSlot < kViewSlots && TheDatabase().drawingFlags[job.viewSlot][kSlotChartsDrawn] != 0) {
        return;
    }
    const tGrowList<tCountedHandle> list = job.points.highlights;
    for (int32_t i = 0; i < list.count; ++i) {
        if (const tMapFeature* f = HeldMapFeature(list[i])) DrawHighlight(job, tScreenPoint{0, 0}, *f, false);
    }
}

// Draws one feature moved by a screen offset, choosing the drawing by its kind. Points and places
// are projected from their map position, while symbols and stations already carry screen
// coordinates. Unknown kinds draw nothing.
void DrawHighlight(tMapDrawJob& job, tScreenPoint offset, const tMapFeature& feature, bool highlight)
{
    tView* view = JobView(job);
    switch (feature.kind) {
    case kFeaturePoint:
    case kFeaturePlace: {
        const auto& p = static_cast<const tPointFeature&>(feature);
        tScreenPoint s;
        if (!job.view.WorldToScreenIfNear(tMercatorPoint{p.y, p.x}, s)) return;
        s.x = static_cast<int16_t>(s.x + offset.x);
        s.y = static_cast<int16_t>(s.y + offset.y);
        // Both early exits come before the state is pushed and the deferral is changed, so nothing
        // has to be undone.
        if (job.view.perspective != 0 && !job.view.ScreenToPerspective(s)) return;
        if (view != nullptr) view->PushState();
        if (view != nullptr) view->SetBitmapSet(p.bitmapSet);
        const uint8_t deferral = job.symbolDeferral;
        // Switched off for the duration, so the name is drawn at once with its icon instead of
        // joining the queue. It is restored below, because the job may go on to queue other
        // symbols.
        job.symbolDeferral = 0;
        // Sets font, colours and labelsOn for the name. The symbol it stores isn't used here, as
        // the icon comes from the feature itself, so no library is needed.
        SetLabelStyle(job, nullptr, p.label, 0);
        if (view != nullptr) {
            view->SetColorFromScheme(kColorHalo, kHighlightSchemeEntry);
            view->DrawIcon(s.x, s.y, p.symbol, true, highlight);
        }
        // Places show only their symbol. A point's name still goes through PlaceLabel and can be
        // refused when earlier names fill the space.
        if (feature.kind == kFeaturePoint && job.points.labelsOn) {
            DrawFeatureLabel(job, p.name, p.label, s, p.angleFlag != 0, p.angle);
        }
        job.symbolDeferral = deferral;
        if (view != nullptr) view->PopState();
        return;
    }
    case kFeatureScreenSymbol:
    case kFeatureScreenSymbol2: {
        const auto& m = static_cast<const tScreenSymbolFeature&>(feature);
        if (view == nullptr) return;
        view->PushState();
        view->SetBitmapSet(m.bitmapSet);
        view->SetColorFromScheme(kColorHalo, kHighlightSchemeEntry);
        view->DrawIcon(m.x + offset.x, m.y + offset.y, m.symbol, true, highlight);
        view->PopState();
        return;
    }
    case kFeatureTideStation: {
        const auto& t = static_cast<const tTideStationFeature&>(feature);
        DrawTideGauge(job, tScreenPoint{static_cast<int16_t>(t.x + offset.x), static_cast<int16_t>(t.y + offset.y)},
                      t.now, t.low, t.high, true);
        return;
    }
    case kFeatureCurrentStation: {
        const auto& c = static_cast<const tCurrentStationFeature&>(feature);
        DrawCurrentArrow(job, tScreenPoint{static_cast<int16_t>(c.x + offset.x), static_cast<int16_t>(c.y + offset.y)},
                         c.value, true);
        return;
    }
    default:
        return;
    }
}

// Tells DrawPointRecord which points to leave to the highlight layer. Position and name must both
// match exactly, so a different feature at the same spot is still drawn. The scale test comes
// first because the list may still hold entries at scales where highlights aren't drawn.
bool IsHighlighted(const tMapDrawJob& job, const tMercatorPoint& position, const tString& name)
{
    if (job.view.unitsPerPixel >= kHighlightUnitsPerPixel) return false;
    const tGrowList<tCountedHandle>& list = job.points.highlights;
    for (int32_t i = 0; i < list.count; ++i) {
        const tMapFeature* f = HeldMapFeature(list[i]);
        tMercatorPoint at;
        if (f != nullptr && FeaturePosition(*f, at) && at.Equals(position) && f->name.Equals(name)) return true;
    }
    return false;
}
