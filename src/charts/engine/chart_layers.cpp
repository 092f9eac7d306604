/*
 * Reads a chart's information record and walks its layer section, record by record.
 * ReadNextLayerHeader hands out one layer per call, keeps its place in the map context and uses
 * BoxInView to jump over groups of layers outside the view. CollectDepthLevels makes its own full
 * walk of the same section, whatever the view, to gather depth levels and count the layers. The
 * class functions keep one bit per layer class in the map context, which callers consult before
 * drawing a layer.
 */
#include "charts/engine/chart_layers.h"

#include <algorithm>
#include <cstring>

#include "charts/raster/wk_fill_mask.h"

namespace {

constexpr int32_t kChartInfoMinimum = 130;
constexpr int32_t kDepthAreaClass = 38;
constexpr double kFeetPerMetre = 3.280839895;
constexpr double kFathomsPerMetre = 0.54701999;

// The unit sits in bits 8 to 10 of the record tag: 1 stands for feet and 2 for fathoms, as the
// conversion in CollectDepthLevels shows.
uint32_t UnitBits(const CwkRecordContext& r) { return (r.tag >> 8) & 7u; }

bool IsDepthClass(uint8_t c)
{
    return (c >= 36 && c <= 39) || (c >= 112 && c <= 115) || (c >= 140 && c <= 143) || (c >= 180 && c <= 183);
}

int32_t I32(CwkRecordContext* r) { return int32_t(RecordU32(r)); }

}  // namespace

// Clamped so that a stored length above 31 bits does not turn negative. A length of 0 makes
// ReadNextLayerHeader go without its upper limit.
int32_t ChartDataLength(int32_t chartFile)
{
    CwkRecordContext r;
    OpenRecordContext(&r, chartFile, 12);
    const uint32_t n = RecordU32(&r);
    return n > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(n);
}

wkResult ReadChartInfo(int32_t chartFile, swkChartInfo* info)
{
    if (info == nullptr) return kWkMapNull;
    if (CheckChartMagic(chartFile) != kWkSuccess) return kWkChartBadSignature;
    CwkRecordContext r;
    OpenRecordContext(&r, chartFile, 0);
    const int32_t at = r.cursor.offset;
    int32_t type = ReadRecordHeader(&r);
    if (IsSubRecord(&r)) {
        // Reading the header moved the cursor, so the search is set back to the record's start.
        // The caller's *info is written only once the whole record has been read.
        SetRecordPosition(&r, at);
        type = FindRecord(&r, kRecordChartInfo);
        if (type == kRecordChainBroken) return kWkChartCorrupt;
    }
    if (type != kRecordChartInfo) return kWkChartNoInfo;
    if (r.length < kChartInfoMinimum) return kWkChartInfoShort;
    AdvanceRecord(&r, 4);
    swkChartInfo v;
    v.value1 = RecordU8(&r);
    v.value2 = RecordU16(&r);
    v.value3 = I32(&r);
    v.value4 = RecordU16(&r);
    v.value5 = RecordU16(&r);
    v.value6 = RecordU16(&r);
    v.value7 = RecordU16(&r);
    v.value8 = RecordU16(&r);
    v.value9 = RecordU16(&r);
    v.value10 = RecordU16(&r);
    for (char* name : {v.name1, v.name2}) {
        for (int i = 0; i < 8; ++i) name[i] = char(RecordU8(&r));
        // The stored names are eight bytes with no room for a terminator, so one is added here.
        name[8] = 0;
    }
    v.lowerLeft.x = I32(&r);
    v.lowerLeft.y = I32(&r);
    v.upperRight.x = I32(&r);
    v.upperRight.y = I32(&r);
    v.value17 = RecordU16(&r);
    for (int32_t& x : v.values18) x = RecordU16(&r);
    v.value28 = RecordU8(&r);
    v.value29 = RecordU16(&r);
    v.value30 = RecordU16(&r);
    v.value31 = RecordU8(&r);
    v.value32 = RecordU8(&r);
    v.value33 = RecordU16(&r);
    for (int32_t& x : v.values34) x = I32(&r);
    v.value41 = RecordU16(&r);
    v.value42 = I32(&r);
    v.value43 = RecordU16(&r);
    *info = v;
    return kWkSuccess;
}

// Gives 2 when both corners are in view, 0 when both lie beyond the same edge, else 1. The edges
// are inclusive: origin 100 and width 50 make the right edge 149, so a box from x 150 on is out
// and one from 90 to 200 is at most partly in. The sums run in 64 bits and are capped, as an
// origin near the top of the range would overflow.
int32_t BoxInView(const CwkMapContext* map, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const int32_t left = map->nativeOriginX;
    const int32_t bottom = map->nativeOriginY;
    const int32_t right = int32_t(std::min<int64_t>(int64_t(left) + map->nativeViewWidth - 1, INT32_MAX));
    const int32_t top = int32_t(std::min<int64_t>(int64_t(bottom) + map->nativeViewHeight - 1, INT32_MAX));
    const int32_t a = ClipOutcode(x0, y0, left, bottom, right, top);
    const int32_t b = ClipOutcode(x1, y1, left, bottom, right, top);
    if ((a | b) == 0) return 2;
    return (a & b) != 0 ? 0 : 1;
}

wkResult ReadNextLayerHeader(CwkMapContext* map, swkLayerContext* layer, int32_t first)
{
    if (map == nullptr || layer == nullptr) return kWkMapNull;
    if (first == 1) {
        map->layerCounter = 1;
        map->nextLayerPosition = map->header.sections[3];
        layer->depthAreaRun = 0;
        layer->dataLimit = ChartDataLength(map->header.chartFile);
    } else {
        ++map->layerCounter;
    }
    CwkRecordContext& r = map->record;
    r.cursor.handle = uint32_t(map->header.chartFile);
    for (;;) {
        // The place is taken from the map and not from the record cursor, so the shared record
        // context may be moved between calls.
        const int32_t at = map->nextLayerPosition;
        SetRecordPosition(&r, at);
        SetRecordSource(&r, 2);
        const int32_t type = ReadRecordHeader(&r);
        // The section ends with a link of 0xFFFFFFFF; any other link (an
        // all-zero record among them) is damage.
        if (type == kRecordLink) {
            if (r.length >= 4 && RecordU32(&r) == kRecordChainEnd) return kWkNoMoreLayers;
            NoteChartDamage();
            return kWkChartCorrupt;
        }
        // Every step of the walk moves strictly forward: a record that does
        // not, or a box that continues backwards or into itself, is corrupt.
        if (r.dataEnd <= at || (layer->dataLimit > 0 && r.dataEnd > layer->dataLimit)) {
            NoteChartDamage();
            return kWkChartCorrupt;
        }
        if (type == kRecordBox) {
            const int32_t x0 = I32(&r), y0 = I32(&r), x1 = I32(&r), y1 = I32(&r);
            const uint32_t next = RecordU32(&r);
            // The walk continues at a record after the box and inside the
            // chart data, whether the box is in view or not.
            if (next > 0x7FFFFFFFu || int32_t(next) < r.dataEnd ||
                (layer->dataLimit > 0 && int64_t(next) >= layer->dataLimit)) {
                NoteChartDamage();
                return kWkChartCorrupt;
            }
            // The layers a box groups follow it directly. Out of view, the walk jumps past them to
            // next; otherwise it steps in at the box's end. With a box ending at 1030 and next at
            // 5000, it goes on at 5000 or at 1030.
            if (BoxInView(map, x0, y0, x1, y1) == 0) {
                map->nextLayerPosition = int32_t(next);
            } else {
                map->nextLayerPosition = r.dataEnd;
            }
            continue;
        }
        const uint32_t unit = UnitBits(r);
        const uint8_t classByte = RecordU8(&r);
        layer->unitCode = 0;
        if (IsDepthClass(classByte)) layer->unitCode = unit == 1 ? 3 : (unit == 2 ? 4 : 2);
        // Counts depth-area layers in direct succession: classes 38, 38, 39, 38 give 1, 2, 0, 1.
        layer->depthAreaRun = classByte == kDepthAreaClass ? uint16_t(layer->depthAreaRun + 1) : 0;
        layer->classByte = classByte;
        layer->layerValue = RecordU16(&r);
        layer->firstRecord = I32(&r);
        layer->parentCode = I32(&r);
        layer->depth1 = I32(&r);
        layer->depth2 = I32(&r);
        layer->depth1Units = layer->depth1 / 10.0;
        layer->depth2Units = layer->depth2 / 10.0;
        // The context is reused for each layer, so keys of the previous one must not linger.
        std::fill(std::begin(layer->presence), std::end(layer->presence), swkPresence{});
        // One pair per key: entries past 256 can only repeat keys, and a
        // record that claims more than the chart holds reads zeros.
        for (int32_t n = 0; n < 256 && int64_t(r.cursor.offset) + 9 <= r.dataEnd; ++n) {
            // A pair takes nine bytes, a key and two 32-bit values. With 20 bytes left, two pairs
            // are read and the last two bytes ignored; a repeated key keeps its later pair.
            const uint8_t key = RecordU8(&r);
            layer->presence[key].a = RecordU32(&r);
            layer->presence[key].b = RecordU32(&r);
        }
        map->nextLayerPosition = r.dataEnd;
        layer->state = kLayerOpened;
        layer->groupCount = 0;
        return kWkSuccess;
    }
}

wkResult CollectDepthLevels(CwkMapContext* map)
{
    if (map == nullptr) return kWkMapNull;
    map->layerCounter = 0;
    map->layerCount = 0;
    std::fill(std::begin(map->depthLevels), std::end(map->depthLevels), kDepthLevelEmpty);
    // A separate record context leaves the one used by the layer walk where it is.
    CwkRecordContext r;
    OpenRecordContext(&r, map->header.chartFile, map->header.sections[3]);
    bool recorded = false;
    int32_t last = 0;
    for (;;) {
        const int32_t at = r.cursor.offset;
        const int32_t type = ReadRecordHeader(&r);
        // A record that does not move forward would repeat for ever. The walk stops there and
        // still returns success with the levels found so far.
        if (r.dataEnd <= at) break;
        // Boxes group the layers; the levels come from every layer.
        if (type == kRecordBox) {
            SkipRecord(&r);
            continue;
        }
        if (type != kRecordLayer) break;
        const uint32_t unit = UnitBits(r);
        const uint8_t classByte = RecordU8(&r);
        AdvanceRecord(&r, 2 + 4 + 4);
        const int32_t shallow = I32(&r);
        const int32_t deep = I32(&r);
        ++map->layerCount;
        // Done before the class test, so that the skipped layers also leave the cursor at the next
        // record.
        SkipRecord(&r);
        if (classByte != kDepthAreaClass || (shallow == 0 && deep == 0)) continue;
        // The markers are tested on the stored value: converted, a marker
        // would pass for a depth.
        int32_t v = 0;
        if (shallow < kDepthLevelEmpty) {
            v = shallow;
            // Levels stay in tenths and the cast cuts off the fraction: 328 tenths of a foot
            // become 99 tenths of a metre.
            if (unit == 1) v = int32_t(shallow / kFeetPerMetre);
            if (unit == 2) v = int32_t(shallow / kFathomsPerMetre);
        }
        // Only a repeat of the level just before is dropped. Without recorded, a first level of 0
        // would match the initial last and be lost.
        if (recorded && v == last) continue;
        // The newest level goes in front and the fourth falls out: 50, 100, 200 in walk order end
        // as 200, 100, 50, empty.
        std::copy_backward(map->depthLevels, map->depthLevels + 3, map->depthLevels + 4);
        map->depthLevels[0] = v;
        last = v;
        recorded = true;
    }
    return kWkSuccess;
}

wkResult EnableAllClasses(CwkMapContext* map)
{
    if (map == nullptr) return kWkMapNull;
    std::fill(std::begin(map->enabledClasses), std::end(map->enabledClasses), 0xFFFFFFFFu);
    return kWkSuccess;
}

// Null and out-of-range input come back as error codes in the same integer, so compare the result
// with 1 and do not use it as a truth value. Class 38 is bit 6 of word 1.
int32_t IsClassEnabled(const CwkMapContext* map, int32_t classByte)
{
    if (map == nullptr) return int32_t(kWkMapNull);
    if (classByte < 1 || classByte > 255) return int32_t(kWkClassRange);
    return (map->enabledClasses[classByte / 32] >> (classByte % 32)) & 1u ? 1 : 0;
}
