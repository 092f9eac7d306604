#include "charts/engine/chart_geometry.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int32_t kHeaderSource = 3;
constexpr int32_t kPointSource = 4;
// How far a point may lie outside its feature's pixel box (native pixels).
constexpr int64_t kBoxRounding = 1;

int32_t Nibble(uint32_t n) { return n < 8 ? int32_t(n) : int32_t(n) - 16; }

// The longest code: 0x88 and an absolute point.
constexpr int32_t kLongestCode = 5;

// The code bytes of a part: taken straight from the block the card reader
// holds while it has a whole code ahead, else one by one through the
// reader. The record position moves on by the bytes taken when Done is
// called, or when the block's bytes run short.
struct tCodeBytes {
    CwkRecordContext& r;
    const uint8_t* bytes = nullptr;
    int32_t count = 0;
    int32_t used = 0;

    // Before each code: the block's bytes, when a whole code lies in them.
    void Ahead()
    {
        if (count - used >= kLongestCode) return;
        Done();
        bytes = ChartRecordBytesAhead(&r.cursor, &count);
        if (count < kLongestCode) count = 0;
    }
    void Done()
    {
        if (used > 0) ChartRecordSkipAhead(&r.cursor, used);
        used = count = 0;
    }
    uint8_t U8() { return used < count ? bytes[used++] : RecordU8(&r); }
    uint16_t U16()
    {
        const uint8_t low = U8();
        return uint16_t(low | U8() << 8);
    }
};

struct tDecoder {
    CwkMapContext* map;
    swkLayerContext* layer;
    FCwkFeatureContext* feature;
    VCwkVectorContext* v;
    MapData* data;
    CwkRecordContext& r;
    int32_t h;

    // A feature's pixel box holds its points (the writers make it their
    // bounds, and the clip test passes over a feature by its box): a point
    // outside it, a pixel's rounding aside, was damaged.
    bool InBox() const
    {
        const int32_t* b = feature->nativeBox;
        const int64_t margin = kBoxRounding;
        return v->nativeX >= b[0] - margin && v->nativeX <= b[2] + margin && v->nativeY >= b[1] - margin &&
               v->nativeY <= b[3] + margin;
    }

    bool Beyond(int64_t position) const
    {
        return position < 0 || (layer->dataLimit > 0 && position >= layer->dataLimit);
    }
    void Append()
    {
        data->values[data->count] = v->x;
        data->values[data->count + 1] = v->y;
        data->count += 2;
    }
    // An absolute point: native pixels less the origin, at the view's level.
    void Absolute(uint16_t nativeX, uint16_t nativeY)
    {
        v->nativeX = nativeX;
        v->nativeY = nativeY;
        const int64_t x = int64_t(v->nativeX) - map->nativeOriginX;
        const int64_t y = int64_t(v->nativeY) - map->nativeOriginY;
        if (h < 0) {
            v->x = Saturate32(x * (int64_t(1) << -h));
            v->y = Saturate32(y * (int64_t(1) << -h));
            v->xRemainder = v->yRemainder = 0;
        } else {
            const int64_t mask = (int64_t(1) << h) - 1;
            v->xRemainder = int32_t(x & mask);
            v->yRemainder = int32_t(y & mask);
            v->x = Saturate32(x >> h);
            v->y = Saturate32(y >> h);
        }
    }
    // One axis at h >= 0: the whole view pixels the delta and the carried
    // remainder make, the remainder kept in 0 .. 2^h - 1.
    // With the remainder in that range the step is the floor of (remainder
    // + d) / 2^h, which a shift gives without a division.
    int32_t CoarseStep(int32_t d, int32_t& remainder) const
    {
        const int32_t sum = remainder + d;
        const int32_t step = sum >> h;
        remainder = sum - step * (1 << h);
        return step;
    }
    // Decodes code bytes up to the part's end (success) or a full chunk.
    wkResult Deltas()
    {
        SetRecordSource(&r, kPointSource);
        tCodeBytes in{r};
        for (;;) {
            in.Ahead();
            const uint8_t code = in.U8();
            if (code == 0) {
                in.Done();
                v->xRemainder = v->yRemainder = 0;
                return kWkSuccess;
            }
            if (code == 0x88) {
                const uint16_t x = in.U16();
                Absolute(x, in.U16());
                if (!InBox()) return in.Done(), Corrupt();
                Append();
            } else {
                int32_t dx = 0, dy = 0;
                if (code == 0x89) {
                    dx = int8_t(in.U8());
                    dy = int8_t(in.U8());
                } else if ((code >> 4) == 8) {
                    dx = int8_t(in.U8());
                    dy = Nibble(code & 15u);
                } else if ((code & 15u) == 8) {
                    dx = Nibble(code >> 4);
                    dy = int8_t(in.U8());
                } else {
                    dx = Nibble(code >> 4);
                    dy = Nibble(code & 15u);
                }
                v->nativeX += dx;
                v->nativeY += dy;
                if (!InBox()) return in.Done(), Corrupt();
                if (h < 0) {
                    v->x = Saturate32(v->x + int64_t(dx) * (int64_t(1) << -h));
                    v->y = Saturate32(v->y + int64_t(dy) * (int64_t(1) << -h));
                    Append();
                } else {
                    const int32_t sx = CoarseStep(dx, v->xRemainder);
                    const int32_t sy = CoarseStep(dy, v->yRemainder);
                    if (sx == 0 && sy == 0) continue;
                    v->x = Saturate32(int64_t(v->x) + sx);
                    v->y = Saturate32(int64_t(v->y) + sy);
                    Append();
                }
            }
            if (data->count >= kChunkValues) return in.Done(), kWkChunkFull;
        }
    }
    wkResult Continue()
    {
        const wkResult d = Deltas();
        if (d == kWkChunkFull) {
            layer->state = kLayerPartOpen;
            v->resumePosition = r.cursor.offset;
            return d;
        }
        ++v->partsDone;
        if (v->partsDone < v->partCount) {
            layer->state = kLayerBetweenParts;
            SetRecordPosition(&r, v->nextHeaderPosition);
            SetRecordSource(&r, kHeaderSource);
            return (RecordU32(&r) & 0x80000000u) != 0 ? kWkSuccess : kWkPartInGroup;
        }
        layer->state = kLayerGeometryDone;
        return kWkSuccess;
    }
    wkResult Start()
    {
        if (Beyond(r.cursor.offset)) return Corrupt();
        SetRecordSource(&r, kHeaderSource);
        const uint32_t header = RecordU32(&r);
        v->partFlag = (header >> 30) & 1u;
        v->partDataPosition = int32_t(header & 0x3FFFFFFFu);
        v->nextHeaderPosition = r.cursor.offset;
        if (Beyond(v->partDataPosition)) return Corrupt();
        SetRecordPosition(&r, v->partDataPosition);
        SetRecordSource(&r, kPointSource);
        const uint16_t x = RecordU16(&r);
        Absolute(x, RecordU16(&r));
        if (!InBox()) return Corrupt();
        Append();
        return Continue();
    }
    // A part or header outside the chart data, or a point outside the
    // feature's box, ends the feature's geometry.
    wkResult Corrupt()
    {
        NoteChartDamage();
        data->count = 0;
        layer->state = kLayerGeometryDone;
        return kWkChartCorrupt;
    }
};

}  // namespace

wkResult ReadGeometry(CwkMapContext* map, swkLayerContext* layer, FCwkFeatureContext* feature,
                      VCwkVectorContext* vector, MapData* data)
{
    if (map == nullptr || layer == nullptr || feature == nullptr || vector == nullptr || data == nullptr)
        return kWkMapNull;
    data->count = 0;
    CwkRecordContext& r = map->record;
    r.cursor.handle = uint32_t(map->header.chartFile);
    tDecoder d{map, layer, feature, vector, data, r, std::clamp(map->relativeZoom, -24, 24)};
    switch (layer->state) {
        case kLayerIterating: {
            SetRecordPosition(&r, feature->afterBlob);
            SetRecordSource(&r, kHeaderSource);
            if (feature->lengthWidth == 1)
                vector->partCount = RecordU8(&r);
            else if (feature->lengthWidth == 2)
                vector->partCount = RecordU16(&r);
            else
                vector->partCount = uint16_t(RecordU32(&r));
            vector->partsDone = 0;
            if (vector->partCount == 0) {
                layer->state = kLayerGeometryDone;
                return kWkSuccess;
            }
            return d.Start();
        }
        case kLayerBetweenParts:
            SetRecordPosition(&r, vector->nextHeaderPosition);
            return d.Start();
        case kLayerPartOpen:
            SetRecordPosition(&r, vector->resumePosition);
            d.Append();
            return d.Continue();
        default:
            return kWkSuccess;
    }
}

int32_t CopyAbsoluteMarker(const int32_t** read, int32_t** write, const int32_t* end)
{
    const int32_t* p = *read;
    if (p + 3 > end || p[0] != 0 || p[1] != 0) return 0;
    int32_t* w = *write;
    w[0] = 0;
    w[1] = 0;
    w[2] = p[2];
    *read = p + 3;
    *write = w + 3;
    return 1;
}

// ----- first format ----------------------------------------------------------

wkResult GetChartViewV1(const CwkMapContextV1* map, swkChartView* view)
{
    if (map == nullptr || view == nullptr) return kWkMapNullV1;
    const int32_t s = std::clamp(map->header.zoomInLevels, 0, 31);
    view->zoom = map->level - map->header.zoomInLevels;
    view->originX = map->origin.x >> s;
    view->originY = map->origin.y >> s;
    view->width = map->viewWidth >> s;
    view->height = map->viewHeight >> s;
    return kWkSuccess;
}

wkResult FindObjectBlockV1(wkChartCursor* cursor, const CwkMapContextV1* map, int32_t kind)
{
    cursor->handle = uint32_t(map->header.chartFile);
    cursor->offset = map->header.objectDirectory + 4;
    for (int32_t i = 0; i < 255; ++i) {
        const uint32_t b0 = ChartReadByte(cursor);
        const uint32_t b1 = ChartReadByte(cursor);
        const uint32_t b2 = ChartReadByte(cursor);
        const int32_t k = ChartReadByte(cursor);
        if (k == 255) break;
        if (k == kind) {
            cursor->offset = int32_t(b0 | b1 << 8 | b2 << 16);
            return kWkSuccess;
        }
    }
    cursor->offset = 0;
    return kWkNoObjectBlockV1;
}

namespace {

// A cell's header; false at the block's end: a size of 0, or one too small
// to hold the header itself.
bool ReadCellHeader(wkChartCursor* cursor, swkCellState* cell)
{
    const int32_t at = cursor->offset;
    const uint16_t size = ChartReadWord(cursor);
    if (size < 4) return false;
    cell->end = at + size;
    cell->originX = ChartReadByte(cursor) * 256;
    cell->originY = ChartReadByte(cursor) * 256;
    return true;
}

// Moves past a text: bytes up to one with bit 7 set, never past the cell.
int32_t SkipText(wkChartCursor* cursor, int32_t end)
{
    int32_t n = 0;
    while (cursor->offset < end) {
        ++n;
        if ((ChartReadByte(cursor) & 0x80) != 0) break;
    }
    return n;
}

uint32_t ViewShift(int64_t v, int32_t zoom)
{
    const auto u = uint32_t(v);
    if (zoom < 0) return -zoom >= 32 ? 0 : u << -zoom;
    return zoom >= 32 ? 0 : u >> zoom;
}

int32_t Offset(uint32_t bits) { return int32_t(bits & 7u) * 4 * ((bits & 8u) != 0 ? -1 : 1); }

}  // namespace

wkResult ReadCellObjectsV1(const swkChartView* view, wkChartCursor* cursor, swkCellState* cell, int32_t start,
                           int32_t* out, int32_t capacity)
{
    const int32_t mask = view->zoom >= 1 && view->zoom < 8 ? 1 << view->zoom : (view->zoom >= 8 ? 0 : 1);
    int32_t count = 0;
    out[0] = 0;
    if (start != 0 && !ReadCellHeader(cursor, cell)) return kWkSuccess;
    for (;;) {
        const auto ox = uint32_t(cell->originX), oy = uint32_t(cell->originY);
        const auto vx = uint32_t(view->originX), vy = uint32_t(view->originY);
        if (ox < vx || ox >= vx + uint32_t(view->width) || oy < vy || oy >= vy + uint32_t(view->height))
            cursor->offset = cell->end;
        while (cursor->offset < cell->end) {
            const int32_t at = cursor->offset;
            const uint8_t a = ChartReadByte(cursor);
            const uint8_t m = ChartReadByte(cursor);
            if ((m & mask) == 0) {
                cursor->offset += 4;
                SkipText(cursor, cell->end);
                continue;
            }
            const uint8_t dx = ChartReadByte(cursor);
            const uint8_t dy = ChartReadByte(cursor);
            const uint8_t g = ChartReadByte(cursor);
            const uint8_t o = ChartReadByte(cursor);
            const int32_t textAt = cursor->offset;
            const int32_t n = SkipText(cursor, cell->end);
            const int32_t needed = (n + 3) / 4 + 5;
            // Room is tested before the object is written; an object that
            // does not fit an empty output is passed over.
            if (count + needed > capacity) {
                if (count == 0) continue;
                cursor->offset = at;
                out[0] = count;
                return kWkObjectsFullV1;
            }
            int32_t* w = out + 1 + count;
            cursor->offset = textAt;
            std::fill(w, w + (n + 3) / 4, 0);
            for (int32_t k = 0; k < n; ++k) w[k / 4] |= int32_t(uint32_t(ChartReadByte(cursor)) << (8 * (k % 4)));
            w += (n + 3) / 4;
            w[0] = int32_t(ViewShift(int64_t(ox) + dx - vx, view->zoom));
            w[1] = int32_t(ViewShift(int64_t(oy) + dy - vy, view->zoom));
            int32_t flags = (a & 0x80) != 0 ? 0x80 : 0;
            if ((g & 0x80) != 0) flags |= 1;
            flags |= (g & 3) * 2;
            w[2] = flags;
            w[3] = Offset(o);
            w[4] = Offset(o >> 4);
            count += needed;
            out[0] = count;
            if (count > capacity - 10) return kWkObjectsFullV1;
        }
        cursor->offset = cell->end;
        if (!ReadCellHeader(cursor, cell)) break;
    }
    out[0] = count;
    return kWkSuccess;
}
