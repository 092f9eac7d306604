// View data of a first-format chart: fill seed points and coded lines of
// the view, fetched in chunks, scaled to the view's zoom shift with the
// remainders of a reducing shift carried along a line. A fetch reads the
// entries that lie about its view, found through an index of where the
// kind's entries lie, not every entry of the chart.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "charts/engine/card_reader.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/chart_geometry.h"
#include "charts/engine/chart_headers.h"

namespace {

constexpr uint8_t kOpMove = 136;
constexpr uint8_t kOpEnd = 137;
constexpr uint8_t kOpLongStep = 152;
constexpr int32_t kFreeBeforeOpcode = 9;
constexpr int32_t kLineCell = 256;  // coded lines are cut into cells this many pixels square
// A record's points lie in its cell, but for the last, which is one step
// (at most a long step) beyond it.
constexpr int32_t kLongestStep = 127;

// The checks every fetch makes first: the chart file's signature, the view
// derived from the map and its size and zoom shift.
wkResult CheckView(const CwkMapContextV1* map, swkChartView* view)
{
    if (const wkResult r = IsChartFile(uint32_t(map->header.chartFile)); r != kWkSuccess) return r;
    if (const wkResult r = GetChartViewV1(map, view); r != kWkSuccess) return r;
    if (view->width < 256 || view->height < 256) return kWkViewTooSmall;
    if (view->zoom < -12 || view->zoom > 6) return kWkViewZoomRange;
    return kWkSuccess;
}

// A coordinate relative to the view at its zoom shift: magnified for a
// negative shift, reduced (arithmetic shift) for a positive one.
int32_t ScaleToView(int32_t v, int32_t zoom)
{
    if (zoom < 0) return int32_t(uint32_t(v) << -zoom);
    return v >> zoom;
}

bool ServesObjectKind(int32_t kind)
{
    return kind == 2 || kind == 3 || (kind >= 5 && kind <= 13) || kind == 30 || kind == 31 ||
           (kind >= 100 && kind <= 110);
}

bool ServesLineKind(int32_t kind) { return kind == 1 || (kind >= 17 && kind <= 19) || (kind >= 52 && kind <= 63); }

// The coded point list being filled: {count, values}.
struct tCodedList {
    int32_t* list;
    int32_t capacity;

    int32_t Free() const { return capacity - list[0]; }
    void Append(int32_t v)
    {
        if (list[0] < capacity) list[1 + list[0]++] = v;
    }
    void Pair(int32_t dx, int32_t dy)
    {
        if (dx != 0 || dy != 0) Append(dx), Append(dy);
    }
};

void AppendMove(wkChartCursor* cursor, const swkChartView& view, swkCodedRecordCursor* record, tCodedList* out)
{
    record->x = ChartReadWord(cursor);
    record->y = ChartReadWord(cursor);
    const int32_t x = record->x - view.originX;
    const int32_t y = record->y - view.originY;
    out->Append(0), out->Append(0), out->Append(0);
    out->Append(ScaleToView(x, view.zoom)), out->Append(ScaleToView(y, view.zoom));
    record->xRemainder = record->yRemainder = 0;
}

// Whether the record's point lies by its record's cell, and so on the
// chart (or a step off its edge).
bool PointInPlace(const swkCodedRecordCursor& record, int32_t size)
{
    return record.x >= record.cellX - kLongestStep && record.x < record.cellX + kLineCell + kLongestStep &&
           record.y >= record.cellY - kLongestStep && record.y < record.cellY + kLineCell + kLongestStep &&
           record.cellX <= size && record.cellY <= size;
}

// The chart's size in chart pixels (a first-format chart is square).
int32_t ChartSizeV1(const CwkMapContextV1* map)
{
    return map->header.size >> std::clamp(map->header.zoomInLevels, 0, 31);
}

// Whole view pixels gathered in a remainder: +1 or -1 per axis.
int32_t UnitStep(int32_t* remainder, int32_t zoom)
{
    const int32_t unit = 1 << zoom;
    if (*remainder >= unit) {
        *remainder -= unit;
        return 1;
    }
    if (*remainder <= -unit) {
        *remainder += unit;
        return -1;
    }
    return 0;
}

// The remainder at a line's end rounded to a view pixel.
int32_t RoundedRemainder(int32_t remainder, int32_t zoom)
{
    const int32_t half = 1 << (zoom - 1);
    return remainder >= half ? 1 : (remainder <= -half ? -1 : 0);
}

// A short or long step's value on one axis at the zoom shift; a reducing
// shift keeps the lost part in the remainder.
int32_t StepValue(int32_t value, int32_t zoom, int32_t* remainder)
{
    if (zoom < 0) return int32_t(uint32_t(value) << -zoom);
    if (zoom == 0) return value;
    const int32_t divisor = 1 << zoom;
    *remainder += value % divisor;
    return value / divisor;
}

// Decodes the record at the cursor up to its end or until the list is full.
wkResult DecodeRecord(wkChartCursor* cursor, const swkChartView& view, int32_t size, swkCodedRecordCursor* record,
                      tCodedList* out)
{
    const int32_t z = view.zoom;
    for (;;) {
        if (out->Free() < kFreeBeforeOpcode) return kWkViewDataFull;
        if (z > 0) out->Pair(UnitStep(&record->xRemainder, z), UnitStep(&record->yRemainder, z));
        const uint8_t op = ChartReadByte(cursor);
        if (op == kOpMove || op == kOpEnd) {
            if (z > 0)
                out->Pair(RoundedRemainder(record->xRemainder, z), RoundedRemainder(record->yRemainder, z));
            record->xRemainder = record->yRemainder = 0;
            if (op == kOpEnd) {
                // The end opcode is the record's last byte.
                if (cursor->offset != record->start + record->length) {
                    NoteChartDamage();
                    return kWkViewCorrupt;
                }
                return kWkViewRecordEnd;
            }
            AppendMove(cursor, view, record, out);
            record->cellX = record->x & ~(kLineCell - 1);
            record->cellY = record->y & ~(kLineCell - 1);
        } else if (op == kOpLongStep) {
            const uint8_t bx = ChartReadByte(cursor), by = ChartReadByte(cursor);
            const int32_t mx = bx & 0x7F, my = by & 0x7F;
            record->x += (bx & 0x80) ? -mx : mx;
            record->y += (by & 0x80) ? -my : my;
            const int32_t dx = StepValue(mx, z, &record->xRemainder);
            const int32_t dy = StepValue(my, z, &record->yRemainder);
            // A negative step gives its lost part back.
            if (z > 0 && (bx & 0x80) != 0) record->xRemainder -= 2 * (mx % (1 << z));
            if (z > 0 && (by & 0x80) != 0) record->yRemainder -= 2 * (my % (1 << z));
            out->Pair((bx & 0x80) ? -dx : dx, (by & 0x80) ? -dy : dy);
        } else {
            const int32_t nx = op >> 4, ny = op & 15;
            const int32_t sx = (nx & 8) ? -(nx & 7) : (nx & 7);
            const int32_t sy = (ny & 8) ? -(ny & 7) : (ny & 7);
            record->x += sx;
            record->y += sy;
            out->Pair(StepValue(sx, z, &record->xRemainder), StepValue(sy, z, &record->yRemainder));
        }
        // A record ends with its end opcode within its length, and its
        // points stay on the chart by the record's cell.
        if (cursor->offset - record->start > record->length || !PointInPlace(*record, size)) {
            NoteChartDamage();
            return kWkViewCorrupt;
        }
    }
}

// ----- single entries, as every walk over a kind reads them ------------------------

// A fill seed (y, x) at the cursor. A seed lies in the chart's land, never
// off the chart nor on its first row or column, where no view takes it (a
// view drops a seed on its origin's row or column, and its origin is never
// below 0): false for such a seed, which was damaged (zeroed bytes read as
// seeds at 0, 0).
bool ReadSeed(wkChartCursor* cursor, int32_t size, int32_t* x, int32_t* y)
{
    *y = ChartReadWord(cursor);
    *x = ChartReadWord(cursor);
    return *x > 0 && *y > 0 && *x <= size && *y <= size;
}

enum class tRecordHead { Move, End, NoMove, OffChart };

// The head of the coded record at the cursor: its start and length into the
// record cursor and its move point; the cursor is left behind that point.
// End: a record of length 0 (the kind's data ends). NoMove: the record does
// not begin with a move (damaged, or the kind's position was). OffChart: its
// cell lies off the chart (damaged: a view never reaches it).
tRecordHead ReadRecordHead(wkChartCursor* cursor, int32_t size, swkCodedRecordCursor* record, int32_t* x, int32_t* y)
{
    record->start = cursor->offset;
    record->length = ChartReadWord(cursor);
    if (record->length == 0) return tRecordHead::End;
    if (ChartReadByte(cursor) != kOpMove) return tRecordHead::NoMove;
    *x = ChartReadWord(cursor);
    *y = ChartReadWord(cursor);
    const int32_t cellX = *x & ~(kLineCell - 1);
    const int32_t cellY = *y & ~(kLineCell - 1);
    return cellX > size || cellY > size ? tRecordHead::OffChart : tRecordHead::Move;
}

// A view object at the cursor, ending no further than end: its text (not
// ended: length 0), position and direction pair; the cursor is left behind
// it. False for a text without its end within the block or within the
// longest text, or an entry the block's length cuts: the length or the
// entries were damaged, and the block ends there.
struct tViewObject {
    uint8_t text[kViewObjectTextMax + 4];
    int32_t length = 0;
    int32_t x = 0, y = 0, dx = 0, dy = 0;
    int32_t Words() const { return (length + 3) / 4; }
};

bool ReadViewObject(wkChartCursor* cursor, int32_t end, tViewObject* o)
{
    const int32_t start = cursor->offset;
    o->length = 0;
    bool ended = false;
    while (!ended && o->length < kViewObjectTextMax && cursor->offset < end) {
        o->text[o->length] = ChartReadByte(cursor);
        ended = (o->text[o->length++] & 0x80) != 0;
    }
    if (!ended) return false;
    cursor->offset = start + 4 * o->Words();
    o->x = int16_t(ChartReadWord(cursor));
    o->y = int16_t(ChartReadWord(cursor));
    o->dx = int16_t(ChartReadWord(cursor));
    o->dy = int16_t(ChartReadWord(cursor));
    return cursor->offset <= end;
}

enum class tEntryKind { Seed, Record, Object };

tEntryKind EntryKindOf(int32_t dataKind)
{
    if (dataKind == kSeedDataKind) return tEntryKind::Seed;
    return ServesObjectKind(dataKind) ? tEntryKind::Object : tEntryKind::Record;
}

// The kind's data at the cursor (its position in the data directory): the
// cursor is left at its first entry, end at the end of its entries (coded
// lines end with a record of length 0 instead: INT32_MAX). False when what
// leads the entries was damaged: a seed count or an object block's length
// running past the file, an object block, or coded lines of another kind
// than the coastline, not behind a word 0 (another word means the kind's
// position was damaged).
bool EnterKindData(wkChartCursor* cursor, int32_t dataKind, int32_t* end)
{
    const tEntryKind kind = EntryKindOf(dataKind);
    if (kind == tEntryKind::Record) {
        *end = INT32_MAX;
        return dataKind == 1 || ChartReadWord(cursor) == 0;
    }
    const uint16_t lead = kind == tEntryKind::Object ? ChartReadWord(cursor) : 0;
    const int32_t values = ChartReadWord(cursor);
    *end = cursor->offset + 2 * values;
    return lead == 0 && uint32_t(*end) <= ChartFileLengthV1(cursor->handle);
}

// Walks the kind's entries from the cursor (its first entry) up to end,
// each read as the fetches read it: visit(offset, x, y) gets each entry with
// its position (a coded record's move point). The cursor is left where the
// entries end: at or past end, or behind the record of length 0 that ends
// coded lines. False at the first entry that was damaged.
template <typename Visit>
bool WalkEntries(wkChartCursor* cursor, tEntryKind kind, int32_t end, int32_t size, Visit&& visit)
{
    for (;;) {
        const int32_t at = cursor->offset;
        int32_t x = 0, y = 0;
        if (kind == tEntryKind::Record) {
            swkCodedRecordCursor record;
            const tRecordHead head = ReadRecordHead(cursor, size, &record, &x, &y);
            if (head == tRecordHead::End) return true;
            if (head != tRecordHead::Move) return false;
            cursor->offset = record.start + record.length;
        } else if (at >= end) {
            return true;
        } else if (kind == tEntryKind::Seed) {
            if (!ReadSeed(cursor, size, &x, &y)) return false;
        } else {
            tViewObject o;
            if (!ReadViewObject(cursor, end, &o)) return false;
            x = o.x, y = o.y;
        }
        visit(at, x, y);
    }
}

// ----- where a kind's entries lie --------------------------------------------------
// The first fetch of a chart's kind through a reader channel walks all the
// kind's entries once, each read as the fetches read it, and keeps each
// entry's offset in the bucket of chart pixels its position lies in (a coded
// record's by its move point). Fetches then read, in file order, only the
// entries of the buckets their view reaches: what a redraw reads follows
// its view, not the chart's size. A kind whose walk meets damage is not
// indexed: its fetches walk every entry, meeting the damage where they
// always did. The indexes hold while the chart file table stands; each
// channel keeps its own, as a channel serves one user at a time.

constexpr int32_t kIndexChannels = 3;  // one per chart context
constexpr int32_t kMostBucketsPerSide = 64;

struct tKindIndex {
    uint32_t handle = 0;
    int32_t start = 0;  // the kind's first entry
    int32_t size = 0;   // the chart's size the entries were checked against
    bool indexed = false;
    int32_t shift = 0;  // a bucket is 1 << shift chart pixels square
    int32_t side = 0;   // buckets per side
    std::vector<int32_t> starts;   // where each bucket's offsets begin, and their end
    std::vector<int32_t> offsets;  // bucket by bucket, ascending in each

    int32_t Bucket(int32_t v) const { return std::clamp(v >> shift, 0, side - 1); }
};

// The entries a fetch's calls read, kept from its first call: the offsets
// of its view's entries, ascending.
struct tViewEntries {
    uint32_t handle = 0;
    int32_t kind = -1;
    bool indexed = false;
    std::vector<int32_t> offsets;
};

struct tChannelIndexes {
    uint32_t generation = 0;
    std::vector<tKindIndex> kinds;
    std::vector<tViewEntries> fetches;
};

tChannelIndexes& IndexesOf(uint32_t handle)
{
    static tChannelIndexes channels[kIndexChannels];
    tChannelIndexes& c = channels[std::min<uint32_t>(handle >> 16, kIndexChannels - 1)];
    if (c.generation != ChartFileTableGeneration()) {
        c = tChannelIndexes{};
        c.generation = ChartFileTableGeneration();
    }
    return c;
}

// Walks every entry of the kind from start (up to end) into the index;
// false when an entry was damaged.
bool BuildIndex(tKindIndex* index, tEntryKind kind, int32_t end)
{
    const int32_t extent = std::clamp(index->size, 0, 65535) + 1;
    index->shift = 8;
    while (((extent - 1) >> index->shift) + 1 > kMostBucketsPerSide) ++index->shift;
    index->side = ((extent - 1) >> index->shift) + 1;
    std::vector<std::pair<int32_t, int32_t>> entries;  // bucket, offset
    wkChartCursor cursor{index->handle, index->start};
    const bool whole = WalkEntries(&cursor, kind, end, index->size, [&](int32_t at, int32_t x, int32_t y) {
        entries.emplace_back(index->Bucket(y) * index->side + index->Bucket(x), at);
    });
    if (!whole) return false;
    index->starts.assign(size_t(index->side * index->side + 1), 0);
    for (const auto& e : entries) ++index->starts[size_t(e.first + 1)];
    for (size_t b = 1; b < index->starts.size(); ++b) index->starts[b] += index->starts[b - 1];
    index->offsets.resize(entries.size());
    std::vector<int32_t> next(index->starts.begin(), index->starts.end() - 1);
    for (const auto& e : entries) index->offsets[size_t(next[size_t(e.first)]++)] = e.second;
    return true;
}

// The entries a fetch reads from the cursor on: those of its view when the
// kind is indexed, else all of them.
struct tEntryWalk {
    const std::vector<int32_t>* offsets = nullptr;

    // Moves the cursor on to the next entry to read; false when none is
    // left before end.
    bool Next(wkChartCursor* cursor, int32_t end) const
    {
        if (offsets == nullptr) return cursor->offset < end;
        const auto it = std::lower_bound(offsets->begin(), offsets->end(), cursor->offset);
        if (it == offsets->end() || *it >= end) return false;
        cursor->offset = *it;
        return true;
    }
};

// The walk of a fetch of the kind's entries. On its first call (cursor at
// the kind's first entry) the view's entries are looked up, and kept for the
// calls that follow: those whose position lies in the buckets reaching
// within margin chart pixels of the view.
tEntryWalk ViewEntries(const swkChartView& view, const wkChartCursor* cursor, int32_t first, int32_t dataKind,
                       tEntryKind kind, int32_t size, int32_t end, int32_t margin)
{
    tChannelIndexes& channel = IndexesOf(cursor->handle);
    auto fetch = std::find_if(channel.fetches.begin(), channel.fetches.end(),
                              [&](const tViewEntries& f) { return f.kind == dataKind; });
    if (fetch == channel.fetches.end()) fetch = channel.fetches.insert(channel.fetches.end(), tViewEntries{});
    if (first != 0) {
        auto index = std::find_if(channel.kinds.begin(), channel.kinds.end(), [&](const tKindIndex& k) {
            return k.handle == cursor->handle && k.start == cursor->offset && k.size == size;
        });
        if (index == channel.kinds.end()) {
            tKindIndex built;
            built.handle = cursor->handle;
            built.start = cursor->offset;
            built.size = size;
            built.indexed = BuildIndex(&built, kind, end);
            index = channel.kinds.insert(channel.kinds.end(), std::move(built));
        }
        *fetch = tViewEntries{cursor->handle, dataKind, index->indexed, {}};
        if (index->indexed) {
            const int64_t x0 = int64_t(view.originX) - margin, x1 = int64_t(view.originX) + view.width + margin;
            const int64_t y0 = int64_t(view.originY) - margin, y1 = int64_t(view.originY) + view.height + margin;
            const auto bucket = [&](int64_t v) {
                return index->Bucket(int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
            };
            for (int32_t by = bucket(y0); by <= bucket(y1); ++by) {
                const auto row = size_t(by * index->side);
                const auto from = index->offsets.begin() + index->starts[row + size_t(bucket(x0))];
                const auto to = index->offsets.begin() + index->starts[row + size_t(bucket(x1)) + 1];
                fetch->offsets.insert(fetch->offsets.end(), from, to);
            }
            std::sort(fetch->offsets.begin(), fetch->offsets.end());
        }
    }
    const bool ours = fetch->kind == dataKind && fetch->handle == cursor->handle && fetch->indexed;
    return ours ? tEntryWalk{&fetch->offsets} : tEntryWalk{};
}

}  // namespace

wkResult SeekDataKind(wkChartCursor* cursor, const CwkMapContextV1* map, int32_t kind)
{
    if (cursor == nullptr || map == nullptr) return kWkViewDataNull;
    cursor->handle = uint32_t(map->header.chartFile);
    cursor->offset = map->header.dataDirectory;
    for (int32_t i = 0; i < 255; ++i) {
        const uint32_t b0 = ChartReadByte(cursor), b1 = ChartReadByte(cursor), b2 = ChartReadByte(cursor);
        const int32_t k = ChartReadByte(cursor);
        if (k == 255) break;
        if (k == kind) {
            cursor->offset = int32_t(b0 | b1 << 8 | b2 << 16);
            return kWkSuccess;
        }
    }
    return kWkViewNoData;
}

wkResult FetchViewShapes(const CwkMapContextV1* map, wkChartCursor* cursor, int32_t* end, int32_t first,
                         int32_t* chunk, int32_t capacity)
{
    if (map == nullptr || cursor == nullptr || end == nullptr || chunk == nullptr) return kWkViewDataNull;
    swkChartView view;
    if (const wkResult r = CheckView(map, &view); r != kWkSuccess) return r;
    if (first != 0) {
        if (const wkResult r = SeekDataKind(cursor, map, kSeedDataKind); r != kWkSuccess) return r;
        if (!EnterKindData(cursor, kSeedDataKind, end)) {
            NoteChartDamage();
            *end = cursor->offset;
            return kWkViewCorrupt;
        }
    }
    chunk[0] = 0;
    const int32_t size = ChartSizeV1(map);
    const tEntryWalk walk = ViewEntries(view, cursor, first, kSeedDataKind, tEntryKind::Seed, size, *end, 0);
    while (walk.Next(cursor, *end)) {
        int32_t seedX = 0, seedY = 0;
        // A seed lies in the chart's land: one off the chart was damaged,
        // and the seeds from it on are refused.
        if (!ReadSeed(cursor, size, &seedX, &seedY)) {
            NoteChartDamage();
            return kWkViewCorrupt;
        }
        const int32_t y = seedY - view.originY;
        const int32_t x = seedX - view.originX;
        if (x <= 0 || y <= 0 || x >= view.width || y >= view.height) continue;
        if (chunk[0] + 2 <= capacity) {
            chunk[1 + chunk[0]++] = ScaleToView(y, view.zoom);
            chunk[1 + chunk[0]++] = ScaleToView(x, view.zoom);
        }
        if (chunk[0] > capacity - 2) return kWkViewDataFull;
    }
    if (IsChartFile(uint32_t(map->header.chartFile)) != kWkSuccess) return kWkHeaderNotAChart;
    return kWkSuccess;
}

wkResult FetchViewLines(const CwkMapContextV1* map, wkChartCursor* cursor, swkCodedRecordCursor* record,
                        int32_t first, int32_t kind, int32_t* list, int32_t capacity)
{
    if (map == nullptr || cursor == nullptr || record == nullptr || list == nullptr) return kWkViewDataNull;
    if (!ServesLineKind(kind)) return kWkViewDataKind;
    swkChartView view;
    if (const wkResult r = CheckView(map, &view); r != kWkSuccess) return r;
    if (first != 0) {
        int32_t end = 0;
        if (const wkResult r = SeekDataKind(cursor, map, kind); r != kWkSuccess) return r;
        if (!EnterKindData(cursor, kind, &end)) {
            NoteChartDamage();
            return kWkViewCorrupt;
        }
        *record = swkCodedRecordCursor{};
    }
    list[0] = 0;
    tCodedList out{list, capacity};
    const int32_t size = ChartSizeV1(map);
    const tEntryWalk walk = ViewEntries(view, cursor, first, kind, tEntryKind::Record, size, INT32_MAX, kLineCell);
    for (;;) {
        if (record->start < 0) {
            if (!walk.Next(cursor, INT32_MAX)) break;
            int32_t moveX = 0, moveY = 0;
            const tRecordHead head = ReadRecordHead(cursor, size, record, &moveX, &moveY);
            if (head == tRecordHead::End) {
                record->start = -1;
                break;
            }
            // Every record begins with a move: one that does not was damaged
            // (or the kind's position was), and is passed over whole.
            if (head == tRecordHead::NoMove) {
                NoteChartDamage();
                cursor->offset = record->start + record->length;
                record->start = -1;
                continue;
            }
            // A move whose cell lies off the chart was damaged (a view
            // never reaches it, so the line would just be lost).
            if (head == tRecordHead::OffChart) {
                NoteChartDamage();
                record->start = -1;
                return kWkViewCorrupt;
            }
            // The record's cell of 256 pixels, by its move point: it is
            // decoded when the cell reaches into the view. A view origin
            // on the cells makes that "the cell starts in the view"; one
            // held back by the map's far edge lies inside a cell whose
            // records reach into the view from before the origin.
            const int32_t x = (moveX & ~(kLineCell - 1)) - view.originX;
            const int32_t y = (moveY & ~(kLineCell - 1)) - view.originY;
            const bool decode = x > -kLineCell && x < view.width && y > -kLineCell && y < view.height;
            if (!decode) {
                // A record outside the view is passed over whole.
                cursor->offset = record->start + record->length;
                record->start = -1;
                continue;
            }
            cursor->offset = record->start + 3;
            AppendMove(cursor, view, record, &out);
            record->cellX = record->x & ~(kLineCell - 1);
            record->cellY = record->y & ~(kLineCell - 1);
            if (!PointInPlace(*record, size)) {
                NoteChartDamage();
                record->start = -1;
                return kWkViewCorrupt;
            }
        }
        const wkResult r = DecodeRecord(cursor, view, size, record, &out);
        if (r == kWkViewDataFull) return r;
        if (r == kWkViewCorrupt) {
            record->start = -1;
            return r;
        }
        cursor->offset = record->start + record->length;
        record->start = -1;
    }
    if (IsChartFile(uint32_t(map->header.chartFile)) != kWkSuccess) return kWkHeaderNotAChart;
    return kWkSuccess;
}

namespace {

// The view's objects of the walk from the cursor up to end into the list.
wkResult ReadObjectsOfWalk(const swkChartView& view, const tEntryWalk& walk, wkChartCursor* cursor, int32_t end,
                           int32_t* list, int32_t capacity)
{
    list[0] = 0;
    tViewObject o;
    while (walk.Next(cursor, end)) {
        const int32_t start = cursor->offset;
        // The text, scanned no further than the kind's data: a broken entry
        // ends the block.
        if (!ReadViewObject(cursor, end, &o)) {
            NoteChartDamage();
            break;
        }
        const int32_t x = o.x - view.originX;
        const int32_t y = o.y - view.originY;
        if (x < 0 || y < 0 || x >= view.width || y >= view.height) continue;
        const int32_t textWords = o.Words();
        const int32_t words = textWords + 4;
        if (list[0] + words > capacity) {
            // An object larger than a whole list is passed over; any other
            // waits for the next call.
            if (words > capacity) continue;
            cursor->offset = start;
            return kWkViewDataFull;
        }
        int32_t* out = list + 1 + list[0];
        std::fill(o.text + o.length, o.text + 4 * textWords, uint8_t{0});
        std::memcpy(out, o.text, size_t(4 * textWords));
        out += textWords;
        out[0] = ScaleToView(x, view.zoom);
        out[1] = ScaleToView(y, view.zoom);
        out[2] = o.dx;
        out[3] = o.dy;
        list[0] += words;
    }
    return kWkSuccess;
}

}  // namespace

wkResult ReadViewObjects(const swkChartView& view, wkChartCursor* cursor, int32_t end, int32_t* list,
                         int32_t capacity)
{
    return ReadObjectsOfWalk(view, tEntryWalk{}, cursor, end, list, capacity);
}

wkResult FetchViewData(const CwkMapContextV1* map, wkChartCursor* cursor, int32_t* end, int32_t first, int32_t kind,
                       int32_t* list, int32_t capacity)
{
    if (map == nullptr || cursor == nullptr || end == nullptr || list == nullptr) return kWkViewDataNull;
    if (!ServesObjectKind(kind)) return kWkViewDataKind;
    if (capacity <= 0) return kWkViewCapacity;
    list[0] = 0;
    swkChartView view;
    if (const wkResult r = CheckView(map, &view); r != kWkSuccess) return r;
    if (first != 0) {
        if (const wkResult r = SeekDataKind(cursor, map, kind); r != kWkSuccess) return r;
        if (!EnterKindData(cursor, kind, end)) {
            NoteChartDamage();
            *end = cursor->offset;
            return kWkViewCorrupt;
        }
    }
    const tEntryWalk walk =
        ViewEntries(view, cursor, first, kind, tEntryKind::Object, ChartSizeV1(map), *end, 0);
    const wkResult r = ReadObjectsOfWalk(view, walk, cursor, *end, list, capacity);
    if (IsChartFile(uint32_t(map->header.chartFile)) != kWkSuccess) return kWkHeaderNotAChart;
    return r;
}

wkResult FetchViewObjects(wkViewContext* view, int32_t first, int32_t kind, int32_t* list, int32_t capacity)
{
    if (list == nullptr) return kWkViewDataNull;
    if (capacity <= 0) return kWkViewCapacity;
    CwkMapContextV1* map = nullptr;
    if (view == nullptr || GetMapContextV1(view, &map) != kWkSuccess) return kWkViewNoMap;
    // The engine's own object cursor, kept from one call to the next.
    static wkChartCursor cursor;
    static int32_t end = 0;
    return FetchViewData(map, &cursor, &end, first, kind, list, capacity);
}

wkResult CheckViewDataV1(uint32_t file, uint32_t directory, int32_t size, uint32_t objectDirectory)
{
    std::vector<std::pair<int32_t, int32_t>> kinds;  // position, kind
    wkChartCursor c{file, int32_t(directory)};
    for (int32_t i = 0; i < 255; ++i) {
        const uint32_t low = ChartReadWord(&c);
        const uint32_t position = low | uint32_t(ChartReadByte(&c)) << 16;
        const int32_t kind = ChartReadByte(&c);
        if (kind == 255) break;
        kinds.emplace_back(int32_t(position), kind);
    }
    std::sort(kinds.begin(), kinds.end());
    // The kinds' data lie back to back from right behind the directory to
    // the object directory.
    int32_t next = c.offset;
    for (const auto& [position, kind] : kinds) {
        if (position != next) return kWkHeaderDamaged;
        wkChartCursor cursor{file, position};
        int32_t end = 0;
        const tEntryKind entries = EntryKindOf(kind);
        if (!EnterKindData(&cursor, kind, &end) || !WalkEntries(&cursor, entries, end, size, [](int32_t, int32_t, int32_t) {}))
            return kWkHeaderDamaged;
        next = entries == tEntryKind::Record ? cursor.offset : end;
    }
    return uint32_t(next) == objectDirectory ? kWkSuccess : kWkHeaderDamaged;
}
