/*
 * Hands out the features of one chart layer one per call, keeping its place in the layer context
 * and the details of the current record in the feature context. NextFeature picks the filters from
 * its options, SeekFeatureStart finds the next marked record, and tFeatureReader moves the map's
 * shared record position through the fields in stored order. A collection leaves first at 0 while
 * members remain, so the next call resumes inside the record and needs the same feature context
 * back unchanged. Features that fail a filter are passed over within the same call, and groups out
 * of view are jumped as a whole. The blob and box positions left in the feature context are what
 * ReadGeometry starts from.
 */
#include "charts/engine/chart_features.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "charts/raster/wk_fill_mask.h"

namespace {

constexpr int32_t kFeatureSource = 3;

using tPointFilter = int32_t (*)(const CwkMapContext*, FCwkFeatureContext*);
using tScaleFilter = int32_t (*)(const CwkMapContext*, const FCwkFeatureContext*);
using tBoxFilter = int32_t (*)(const CwkMapContext*, const FCwkFeatureContext*);

// Answers 2 so that it passes both kinds of test used by the walk, "not 0" for boxes and "equal to
// 2" for scale bands.
int32_t AcceptAll(const CwkMapContext*, const FCwkFeatureContext*) { return 2; }

// With no options set the point filter is still ProjectPoint, because the pixel position has to be
// filled in even when nothing is clipped.
struct tFilters {
    tScaleFilter scale = AcceptAll;
    tPointFilter point = ProjectPoint;
    tBoxFilter pixelBox = AcceptAll;
    tBoxFilter mercatorBox = AcceptAll;
};

// The record readers, all at the map context's record position.
struct tFeatureReader {
    CwkMapContext* map;
    FCwkFeatureContext* f;
    // This is the map's own record context, so a read here moves the position for all readers. The
    // calls must follow the order of the fields in the record.
    CwkRecordContext& r;

    int32_t Position() const { return r.cursor.offset; }
    bool Inside() const { return r.cursor.offset < f->recordEnd; }
    // Lengths and counts inside a record are as wide as the start record's length field: 1 or 2
    // bytes, and 4 for any other width.
    uint32_t Sized()
    {
        if (f->lengthWidth == 1) return RecordU8(&r);
        if (f->lengthWidth == 2) return RecordU16(&r);
        return RecordU32(&r);
    }
    // The high nibble is the lower limit and the low nibble the upper one: 0x3A gives the band 3
    // to 10.
    void ScaleBand()
    {
        const uint8_t b = RecordU8(&r);
        f->minScale = b >> 4;
        f->maxScale = b & 15;
    }
    void SubType() { f->subType = RecordU8(&r); }
    void Blob()
    {
        f->blobLength = uint16_t(Sized());
        f->blobPosition = Position();
        AdvanceRecord(&r, f->blobLength);
        // For lines and areas the part count follows the blob, and ReadGeometry returns to this
        // position to read it.
        f->afterBlob = Position();
    }
    uint16_t Count() { return uint16_t(Sized()); }
    void Point()
    {
        f->pointX = int32_t(RecordU32(&r));
        f->pointY = int32_t(RecordU32(&r));
    }
    // A member's position; false when it lies west of the member before it
    // (members lie in rising x).
    bool MemberPoint(bool firstMember)
    {
        const uint16_t dx = RecordU16(&r);
        const uint16_t dy = RecordU16(&r);
        // Taken before the point is overwritten. The order check therefore relies on pointX
        // surviving from one NextFeature call to the next.
        const int32_t before = f->pointX;
        f->pointX = Saturate32(int64_t(f->boxOriginX) + dx);
        f->pointY = Saturate32(int64_t(f->boxOriginY) + dy);
        // The first member has nothing before it in its collection; pointX may then still hold a
        // point of an earlier feature.
        return firstMember || f->pointX >= before;
    }
    void PixelBox()
    {
        for (int i = 0; i < 4; ++i) {
            const uint16_t v = RecordU16(&r);
            // The stored value is kept beside the view value because the geometry decoder checks
            // its points against the box in native pixels.
            f->nativeBox[i] = v;
            f->box[i] = NativeToView(map, v, i % 2 == 0 ? map->nativeOriginX : map->nativeOriginY);
        }
    }
    void MercatorBox()
    {
        for (int32_t& v : f->box) v = int32_t(RecordU32(&r));
        // The lower left corner is the origin that point members' unsigned offsets are added to.
        f->boxOriginX = f->box[0];
        f->boxOriginY = f->box[1];
    }
    void SizedMercatorBox()
    {
        const auto x0 = int32_t(RecordU32(&r));
        const auto y0 = int32_t(RecordU32(&r));
        const uint16_t w = RecordU16(&r);
        const uint16_t h = RecordU16(&r);
        f->box[0] = x0;
        f->box[1] = y0;
        // The sum is made in 64 bits and saturated, so a corner near the int32 limit cannot wrap
        // round to the far side.
        f->box[2] = Saturate32(int64_t(x0) + w);
        f->box[3] = Saturate32(int64_t(y0) + h);
        f->boxOriginX = x0;
        f->boxOriginY = y0;
    }
};

// Where the walk goes on after a member: a list that runs past its record
// resumes at the record's end.
void AfterMember(swkLayerContext* layer, FCwkFeatureContext* f, const tFeatureReader& in)
{
    const bool inside = in.Inside();
    // A 0 makes the next NextFeature call resume at nextPosition with the fields already in the
    // feature context; a 1 makes it look for a new start record.
    f->first = inside ? 0 : 1;
    layer->nextPosition = inside ? in.Position() : f->recordEnd;
}

// Whether x lies east of the inner view box's right edge (both wrapped onto
// 0 .. circumference when the box crosses the date line).
bool PastRightEdge(const CwkMapContext* map, int32_t x)
{
    int64_t right = map->innerUpperRightMetres.x;
    int64_t px = x;
    if (map->innerUpperRightMetres.x < map->innerLowerLeftMetres.x) {
        right = WrapEngineMercatorX(right);
        px = WrapEngineMercatorX(px);
    }
    // A point exactly on the edge is not past it, which matches the inclusive edges of
    // WrapAwareOutcode.
    return px > right;
}

enum class tMemberKind { Sounding, TypedPoint, Point };

// A sounding member: u16 depth code, u16 dx, u16 dy.
constexpr int32_t kSoundingMemberBytes = 6;

// Sounding members north or south of the inner box, which the view filter
// would refuse, passed over reading only their offsets from the reader's
// block: up to the first member that is in view, lies east of the box,
// breaks the rising x or is not wholly in the block, which the member walk
// then reads. A box across the date line is not looked at here.
void SkipSoundingsOutsideRows(tFeatureReader& in)
{
    const CwkMapContext* map = in.map;
    const PwkMeter& low = map->innerLowerLeftMetres;
    const PwkMeter& high = map->innerUpperRightMetres;
    if (high.x < low.x) return;
    FCwkFeatureContext* f = in.f;
    int32_t count = 0;
    const uint8_t* bytes = ChartRecordBytesAhead(&in.r.cursor, &count);
    // The block may reach beyond this record, so the count is cut to the record's end to keep the
    // next record's bytes from being taken for members.
    count = std::min(count, f->recordEnd - in.Position());
    const bool firstMember = in.Position() == f->firstMemberPosition;
    int32_t taken = 0;
    int32_t before = f->pointX;
    for (; taken + kSoundingMemberBytes <= count; taken += kSoundingMemberBytes) {
        const uint8_t* m = bytes + taken;
        // Bytes 2 and 3 are dx and bytes 4 and 5 are dy, low byte first: 2C 01 is 300. The depth
        // code in bytes 0 and 1 is not needed to pass a member over.
        const int32_t x = Saturate32(int64_t(f->boxOriginX) + uint16_t(m[2] | m[3] << 8));
        const int32_t y = Saturate32(int64_t(f->boxOriginY) + uint16_t(m[4] | m[5] << 8));
        // A member that breaks the rising x must stop the skipping here, so that MemberPoint meets
        // it and refuses the rest of the collection. One east of the box is also left to the walk,
        // which then ends the record.
        if ((x < before && !(firstMember && taken == 0)) || x > high.x || (y >= low.y && y <= high.y)) break;
        before = x;
    }
    if (taken == 0) return;
    // The last member passed over becomes the one the next member's x is compared with.
    f->pointX = before;
    ChartRecordSkipAhead(&in.r.cursor, taken);
}

int32_t NextPointMember(tFeatureReader& in, swkLayerContext* layer, tPointFilter filter, tMemberKind kind)
{
    FCwkFeatureContext* f = in.f;
    int32_t produced = 0;
    while (in.Inside() && produced == 0) {
        // Skipping is right only under the clipping filter. With ProjectPoint each member has to
        // be handed out, including those outside the inner box.
        if (kind == tMemberKind::Sounding && filter == ClipAndProjectPoint) {
            SkipSoundingsOutsideRows(in);
            if (!in.Inside()) break;
        }
        // Judged by position and not by the loop count, since a call may resume in the middle of
        // the collection or begin after members were skipped.
        const bool firstMember = in.Position() == f->firstMemberPosition;
        if (kind == tMemberKind::Sounding) {
            f->value = DecodeDepthCode(RecordU16(&in.r));
        } else {
            if (kind == tMemberKind::TypedPoint) in.SubType();
            in.Blob();
        }
        if (!in.MemberPoint(firstMember)) {
            // The rest of the collection is refused.
            NoteChartDamage();
            // Moving to the record's end makes AfterMember set first to 1, so the walk goes on
            // with the next record and not with the refused members.
            SetRecordPosition(&in.r, f->recordEnd);
            break;
        }
        // Since x rises, a refused member past the right edge means that no later one can be in
        // view, and the rest of the record is dropped unread.
        if (filter(in.map, f) == 2)
            produced = 1;
        else if (PastRightEdge(in.map, f->pointX))
            SetRecordPosition(&in.r, f->recordEnd);
    }
    AfterMember(layer, f, in);
    return produced;
}

// Sounding members are all of one size and lie in rising x: those west of
// the inner box's left edge, which the view filter refuses one by one, are
// passed over by halving instead of being read. The position is left at the
// first member at or east of the edge, with the point of the one before it
// (which the next member is checked against). A box across the date line is
// scanned member by member.
void SkipSoundingsWestOfView(tFeatureReader& in)
{
    const CwkMapContext* map = in.map;
    if (map->innerUpperRightMetres.x < map->innerLowerLeftMetres.x) return;
    FCwkFeatureContext* f = in.f;
    const int32_t first = f->firstMemberPosition;
    const int32_t left = map->innerLowerLeftMetres.x;
    // The 2 steps over the depth code to dx. Each probe moves the record position, so it must be
    // set again once the search is over.
    auto memberX = [&](int32_t index) {
        SetRecordPosition(&in.r, first + index * kSoundingMemberBytes + 2);
        return Saturate32(int64_t(f->boxOriginX) + RecordU16(&in.r));
    };
    int32_t low = 0;
    // Counts whole members only; the lower bound of 0 covers a first member position beyond the
    // record's end.
    int32_t high = std::max(f->recordEnd - first, 0) / kSoundingMemberBytes;
    // Members before low are west of the edge and those from high on are not. With x values 10,
    // 20, 30, 40 and the edge at 25, the probes are 30 and then 20, low ends at 2, pointX becomes
    // 20 and reading starts at the third member.
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (memberX(middle) < left)
            low = middle + 1;
        else
            high = middle;
    }
    // When low is 0 the position stays at the first member, which MemberPoint does not compare
    // with anything, so pointX can be left alone.
    if (low > 0) f->pointX = memberX(low - 1);
    SetRecordPosition(&in.r, first + low * kSoundingMemberBytes);
}

int32_t NextSoundingMember(tFeatureReader& in, swkLayerContext* l, tPointFilter p)
{
    return NextPointMember(in, l, p, tMemberKind::Sounding);
}
int32_t NextTypedPointMember(tFeatureReader& in, swkLayerContext* l, tPointFilter p)
{
    return NextPointMember(in, l, p, tMemberKind::TypedPoint);
}
int32_t NextPlainPointMember(tFeatureReader& in, swkLayerContext* l, tPointFilter p)
{
    return NextPointMember(in, l, p, tMemberKind::Point);
}

// The line and area collections: banded members carry a scale byte each;
// dual members a second list, passed over.
int32_t NextListMemberOf(tFeatureReader& in, swkLayerContext* layer, tScaleFilter scale, bool banded, bool dual)
{
    FCwkFeatureContext* f = in.f;
    int32_t produced = 0;
    while (in.Inside() && produced == 0) {
        if (banded) in.ScaleBand();
        in.Blob();
        const uint16_t a = in.Count();
        // Steps over the 4-byte entries to reach the next member. afterBlob still points at the
        // count before them, so ReadGeometry can come back to this list.
        AdvanceRecord(&in.r, 4 * int32_t(a));
        if (dual) {
            const uint16_t b = in.Count();
            AdvanceRecord(&in.r, 4 * int32_t(b));
        }
        produced = !banded || scale(in.map, f) != 0 ? 1 : 0;
    }
    AfterMember(layer, f, in);
    return produced;
}

int32_t NextBandedListMember(tFeatureReader& in, swkLayerContext* l, tScaleFilter s)
{
    return NextListMemberOf(in, l, s, true, false);
}
int32_t NextBandedDualListMember(tFeatureReader& in, swkLayerContext* l, tScaleFilter s)
{
    return NextListMemberOf(in, l, s, true, true);
}
int32_t NextListMember(tFeatureReader& in, swkLayerContext* l) { return NextListMemberOf(in, l, AcceptAll, false, false); }
int32_t NextDualListMember(tFeatureReader& in, swkLayerContext* l)
{
    return NextListMemberOf(in, l, AcceptAll, false, true);
}

int32_t ListMember(tFeatureReader& in, swkLayerContext* layer, int32_t type, tScaleFilter scale)
{
    switch (type) {
        case 25: return NextBandedDualListMember(in, layer, scale);
        case 33: return NextBandedListMember(in, layer, scale);
        case 26: return NextDualListMember(in, layer);
        // Type 34 arrives here: no scale byte per member and no second list.
        default: return NextListMember(in, layer);
    }
}

int32_t PointMember(tFeatureReader& in, swkLayerContext* layer, int32_t type, tPointFilter point)
{
    switch (type) {
        case 41: return NextTypedPointMember(in, layer, point);
        case 42: return NextPlainPointMember(in, layer, point);
        // Type 45 arrives here, the soundings.
        default: return NextSoundingMember(in, layer, point);
    }
}

// Finds the next start record from the layer's next position. False when
// the walk cannot go on: a record that does not move forward, an all-zero
// header word (what reads past the data give) or a position past the data.
bool SeekFeatureStart(CwkRecordContext& r, swkLayerContext* layer, FCwkFeatureContext* f)
{
    // Groups whose end has been reached are taken off the stack first; nested groups that share an
    // end go together. What remains on top is the group around the record about to be read.
    int32_t at = layer->nextPosition;
    for (;;) {
        while (layer->groupCount > 0 && at >= layer->groupEnds[layer->groupCount - 1]) --layer->groupCount;
        // A dataLimit of 0 turns the limit tests off.
        if (at < 0 || (layer->dataLimit > 0 && at >= layer->dataLimit)) return false;
        SetRecordPosition(&r, at);
        SetRecordSource(&r, kFeatureSource);
        const int32_t type = ReadRecordHeader(&r);
        // Requiring the end to lie beyond the start makes each pass move forward, so damaged
        // lengths cannot keep the loop running for ever.
        if (r.tag == 0 || r.dataEnd <= at) return false;
        if (layer->dataLimit > 0 && r.dataEnd > layer->dataLimit) return false;
        if ((r.tag & kRecordMark) != 0) {
            // The walk moves past the record by default. Groups and collections set another
            // position afterwards, and a filter that refuses the record can simply leave the
            // switch.
            layer->nextPosition = r.dataEnd;
            f->recordType = uint16_t(type);
            f->startFlag = (r.tag >> 14) & 1;
            f->recordEnd = r.dataEnd;
            f->lengthWidth = r.lengthWidth;
            return true;
        }
        // Records without the mark are not starts and are stepped over.
        at = r.dataEnd;
    }
}

}  // namespace

// The low 12 bits are the number, bit 13 makes it negative by taking 4096 off, and the top two
// bits choose the scale. 0x007B is 12.3, 0x407B is 123, 0x807B is 1230, and 0x2FFF is 4095 - 4096
// = -1, scaled to -0.1.
double DecodeDepthCode(uint16_t code)
{
    double v = code & 0x0FFF;
    if ((code & 0x2000) != 0) v -= 4096;
    switch (code >> 14) {
        case 0: return v / 10;
        case 1: return v;
        case 2: return v * 10;
        default: return v * 100;
    }
}

// A negative relative zoom enlarges by a power of two and a positive one reduces: a distance of 5
// from the origin gives 20 at -2 and 2 at 1.
int32_t NativeToView(const CwkMapContext* map, int32_t v, int32_t origin)
{
    const int64_t d = int64_t(v) - origin;
    const int32_t h = map->relativeZoom;
    if (h < 0) {
        const int32_t s = std::min(-h, 31);
        // Distances within this limit stay within 2^62 after scaling, so the product fits 64 bits;
        // larger ones are saturated before multiplying.
        const int64_t limit = int64_t(1) << (62 - s);
        if (d > limit) return INT32_MAX;
        if (d < -limit) return INT32_MIN;
        return Saturate32(d * (int64_t(1) << s));
    }
    // The shift rounds down for negative distances too, -5 at zoom 1 giving -3, so pixels keep the
    // same width on both sides of the origin. It is capped because shifting by 64 or more is
    // undefined.
    return Saturate32(d >> std::min(h, 62));
}

int32_t AcceptScaleBand(const CwkMapContext* map, const FCwkFeatureContext* f)
{
    // Both ends belong to the band, and a band whose minimum exceeds its maximum accepts nothing.
    return f->minScale <= map->rangeCode && map->rangeCode <= f->maxScale ? 2 : 0;
}

// Metres become whole map units first, and the view's origin and level are applied after that. A
// point 1000 m east of the lower left at 4 m per unit is unit 250; with the origin at 50 and level
// 3 it falls on pixel (250 - 50) / 8 = 25.
int32_t ProjectPoint(const CwkMapContext* map, FCwkFeatureContext* f)
{
    const swkMapHeader& h = map->header;
    double dx = double(f->pointX) - h.lowerLeft.x;
    // On a map across the date line both ends are wrapped before subtracting; otherwise points
    // beyond the line would come out far to the west.
    if (h.upperRight.x < h.lowerLeft.x) dx = double(WrapEngineMercatorX(f->pointX)) - double(WrapEngineMercatorX(h.lowerLeft.x));
    const double ax = map->metresPerUnitX != 0 ? std::round(dx / map->metresPerUnitX) : 0;
    const double ay = map->metresPerUnitY != 0 ? std::round((double(f->pointY) - h.lowerLeft.y) / map->metresPerUnitY) : 0;
    const double scale = std::ldexp(1.0, std::clamp(map->level, 0, 62));
    // Rounding down puts -0.5 on pixel -1 and not on pixel 0 inside the view. The clamp comes
    // before the cast because converting a double outside the int64 range is undefined.
    f->pixelX = Saturate32(int64_t(std::floor(std::clamp((ax - map->origin.x) / scale, -4e18, 4e18))));
    f->pixelY = Saturate32(int64_t(std::floor(std::clamp((ay - map->origin.y) / scale, -4e18, 4e18))));
    return 2;
}

// Bits are 1 above, 2 below, 4 right and 8 left; 0 means inside, edges included. When right is
// less than left, x values are wrapped first: with a circumference of 40,000,000, edges 19,000,000
// and -19,000,000 become 19,000,000 and 21,000,000, so x = -19,500,000, now 20,500,000, lies
// inside.
int32_t WrapAwareOutcode(int32_t x, int32_t y, int32_t left, int32_t bottom, int32_t right, int32_t top)
{
    int64_t wx = x, wl = left, wr = right;
    if (right < left) {
        wx = WrapEngineMercatorX(x);
        wl = WrapEngineMercatorX(left);
        wr = WrapEngineMercatorX(right);
    }
    int32_t code = y > top ? 1 : (y < bottom ? 2 : 0);
    code |= wx > wr ? 4 : (wx < wl ? 8 : 0);
    return code;
}

// A refused point leaves pixelX and pixelY as they were. NextPointMember compares its filter with
// this function to decide whether soundings may be skipped, so a substitute filter would turn that
// off.
int32_t ClipAndProjectPoint(const CwkMapContext* map, FCwkFeatureContext* f)
{
    const PwkMeter& a = map->innerLowerLeftMetres;
    const PwkMeter& b = map->innerUpperRightMetres;
    if (WrapAwareOutcode(f->pointX, f->pointY, a.x, a.y, b.x, b.y) != 0) return 0;
    return ProjectPoint(map, f);
}

int32_t ClassifyPixelBox(const CwkMapContext* map, const FCwkFeatureContext* f)
{
    // The last visible pixel is one less than the size, as the box test includes its edges.
    const int32_t w = map->viewPixelWidth - 1;
    const int32_t h = map->viewPixelHeight - 1;
    const int32_t a = ClipOutcode(f->box[0], f->box[1], 0, 0, w, h);
    const int32_t b = ClipOutcode(f->box[2], f->box[3], 0, 0, w, h);
    if ((a | b) == 0) return 2;
    // A shared bit puts both corners beyond the same edge, so the box cannot touch the view.
    // Without one the box may still miss it, and 1 is the cautious answer.
    return (a & b) == 0 ? 1 : 0;
}

int32_t ClassifyMercatorBox(const CwkMapContext* map, const FCwkFeatureContext* f)
{
    const PwkMeter& l = map->innerLowerLeftMetres;
    const PwkMeter& u = map->innerUpperRightMetres;
    const int32_t a = WrapAwareOutcode(f->box[0], f->box[1], l.x, l.y, u.x, u.y);
    const int32_t b = WrapAwareOutcode(f->box[2], f->box[3], l.x, l.y, u.x, u.y);
    if ((a | b) == 0) return 2;
    if ((a & b) == 0) return 1;
    // A box whose left x exceeds its right x crosses the date line, where a shared bit no longer
    // proves it out of view. It is kept as partly in view.
    return f->box[0] > f->box[2] ? 1 : 0;
}

wkResult NextFeature(CwkMapContext* map, swkLayerContext* layer, FCwkFeatureContext* f, int32_t options)
{
    if (map == nullptr || layer == nullptr || f == nullptr) return kWkMapNull;
    tFilters filters;
    if ((options & kFeatureScale) != 0) filters.scale = AcceptScaleBand;
    if ((options & kFeatureClip) != 0) {
        filters.point = ClipAndProjectPoint;
        filters.pixelBox = ClassifyPixelBox;
        filters.mercatorBox = ClassifyMercatorBox;
    }
    if (layer->state == kLayerClosed) return kWkLayerNotOpened;
    // The first call after opening starts from the layer's first record, and setting first to 1
    // drops any collection left half read in the feature context.
    if (layer->state == kLayerOpened) {
        layer->nextPosition = layer->firstRecord;
        layer->groupCount = 0;
        layer->dataLimit = ChartDataLength(map->header.chartFile);
        f->first = 1;
    }
    // Set even when the last feature's geometry was only partly read: ReadGeometry takes this
    // state as the order to start at the new feature's part count.
    layer->state = kLayerIterating;
    CwkRecordContext& r = map->record;
    r.cursor.handle = uint32_t(map->header.chartFile);
    tFeatureReader in{map, f, r};
    // The position is put back to where the failing step began, so a further call meets the same
    // damage and reports it again and does not walk on.
    auto corrupt = [&](int32_t at) {
        NoteChartDamage();
        layer->nextPosition = at;
        layer->state = kLayerExhausted;
        f->first = 1;
        return kWkChartCorrupt;
    };

    bool done = false;
    while (!done) {
        // Taken before the search, since SeekFeatureStart moves nextPosition on.
        const int32_t start = layer->nextPosition;
        if (f->first == 1) {
            if (!SeekFeatureStart(r, layer, f)) return corrupt(start);
        } else {
            // The record type, end, length width, box origin and clip flag still come from the
            // call that opened this collection; its header is not read again.
            SetRecordPosition(&r, layer->nextPosition);
            SetRecordSource(&r, kFeatureSource);
        }
        // The point filter of a collection wholly in view is the plain one.
        const tPointFilter point = f->first == 0 && f->clip == 0 ? ProjectPoint : filters.point;
        const int32_t type = f->recordType;
        switch (type) {
            case kFeatureEnd:
                // Going back lets a call after the end find the end record again and give the same
                // answer.
                layer->nextPosition = start;
                layer->state = kLayerExhausted;
                return kWkNoMoreFeatures;
            case kFeatureGroup: {
                const int32_t groupAt = start;
                // Bits 8 and 9 of the header word tell the box's form: 0 for native pixels,
                // anything else for engine metres.
                if (((r.tag >> 8) & 3) == 0) {
                    in.PixelBox();
                } else {
                    in.MercatorBox();
                }
                const uint32_t end = RecordU32(&r);
                // A group ends after its own record, inside the chart data
                // and inside the group around it.
                const int64_t outer = layer->groupCount > 0 ? layer->groupEnds[layer->groupCount - 1] : INT32_MAX;
                // An end before the group's own record could send the walk backwards and round
                // again; one beyond the outer group would break the nesting that the stack of ends
                // relies on.
                if (int64_t(end) < f->recordEnd || int64_t(end) > outer ||
                    (layer->dataLimit > 0 && int64_t(end) > layer->dataLimit))
                    return corrupt(groupAt);
                const int32_t verdict =
                    ((r.tag >> 8) & 3) == 0 ? filters.pixelBox(map, f) : filters.mercatorBox(map, f);
                if (verdict == 0) {
                    // The contents are jumped unread. For a visible group nextPosition already
                    // stands at the end of the group's own record, where its contents begin.
                    layer->nextPosition = int32_t(end);
                } else {
                    // The stack has a fixed size, so deeper nesting is reported as damage before
                    // anything is written past it.
                    if (layer->groupCount == kGroupDepth) return corrupt(groupAt);
                    layer->groupEnds[layer->groupCount++] = int32_t(end);
                }
                break;
            }
            case 24:
            case 32:
                in.PixelBox();
                in.SubType();
                in.ScaleBand();
                if (filters.pixelBox(map, f) != 0 && filters.scale(map, f) == 2) {
                    in.Blob();
                    done = true;
                }
                break;
            case 25:
            case 33:
            case 26:
            case 34:
                // The box and class are stored once, ahead of the members, so a resumed call must
                // not read them again.
                if (f->first == 1) {
                    in.PixelBox();
                    in.SubType();
                    const bool banded = type == 25 || type == 33;
                    if (!banded) in.ScaleBand();
                    // Banded types are not tested by range here because their scale bytes come
                    // with the members. Leaving now keeps first at 1, which drops the whole
                    // collection.
                    if (filters.pixelBox(map, f) == 0 || (!banded && filters.scale(map, f) != 2)) break;
                }
                done = ListMember(in, layer, type, filters.scale) != 0;
                break;
            case 40:
            case 44:
                in.SubType();
                in.ScaleBand();
                if (filters.scale(map, f) != 2) break;
                in.Blob();
                if (type == 44) f->value = DecodeDepthCode(RecordU16(&r));
                in.Point();
                done = point(map, f) == 2;
                break;
            case 41:
            case 42:
            case 45: {
                tPointFilter memberFilter = point;
                if (f->first == 1) {
                    in.SizedMercatorBox();
                    if (type != 41) in.SubType();
                    in.ScaleBand();
                    if (type == 45) in.Blob();
                    // Type 45 has one blob for the whole collection, so this must be taken after
                    // it. Both the order check and the halving search count from here.
                    f->firstMemberPosition = in.Position();
                    f->clip = 1;
                    memberFilter = filters.point;
                    if (filters.scale(map, f) != 2) break;
                    const int32_t verdict = filters.mercatorBox(map, f);
                    if (verdict == 0) break;
                    // The flag is stored so that later calls for this collection also go without
                    // the member tests. With clipping off the box filter answers 2, and soundings
                    // then take this path.
                    if (verdict == 2) {
                        f->clip = 0;
                        memberFilter = ProjectPoint;
                    } else if (type == 45) {
                        SkipSoundingsWestOfView(in);
                    }
                }
                done = PointMember(in, layer, type, memberFilter) != 0;
                break;
            }
            case 54:
                in.SubType();
                in.Blob();
                // The bytes left are held to 0 .. 65535, so a blob that runs past the record gives
                // 0.
                f->remaining = uint16_t(std::clamp(f->recordEnd - in.Position(), 0, 0xFFFF));
                done = true;
                break;
            default:
                // Types not listed are passed over, as the position already stands at the end of
                // the record.
                break;
        }
    }
    // Looked up after the member is read, because type 41 stores a class with each member.
    f->presenceA = layer->presence[f->subType].a;
    f->presenceB = layer->presence[f->subType].b;
    f->unitCode = layer->unitCode;
    // Attribute reading starts afresh at the blob, with no attribute taken yet.
    f->attributeCursor = f->blobPosition;
    f->lastAttribute = -1;
    return kWkSuccess;
}
