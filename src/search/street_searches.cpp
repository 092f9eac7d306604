/*
 * Answers three street searches over the name indexes of the loaded map libraries: features by
 * name, addresses by house number, and crossings of two streets. Each search allocates its reply
 * first, goes through the eligible libraries under the library list's read guard, looks the name
 * up in the index, and mails the reply once the guard is released. ReadStreetPart is the shared
 * step: it turns a line record into absolute points, gap marks, address blocks and house number
 * ranges. The address search then decodes the ranges and interpolates along the points, while the
 * crossing search compares boxes first and segments after. When the reply or its result array
 * cannot be allocated, the search returns without sending anything.
 */
#include "search/street_searches.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "foundation/map_coordinates.h"
#include "maps/database/database.h"
#include "maps/database/library_list_lock.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/drawing/map_lines_areas.h"
#include "maps/mv7/mv7_library.h"
#include "maps/mv7/mv7_records.h"
#include "search/map_indexes.h"
#include "storage/file_stream.h"

namespace {

// One slot more than may be shown: filling it is how FindAddresses learns that there were too many
// results, after which the extra one is dropped again.
constexpr int32_t kAddressCapacity = kAddressResultsMax + 1;
// Compared with raw coordinate differences on each axis separately, both ends included: crossings
// 2 apart in y and 2 in x are one crossing, 3 apart on either axis are two.
constexpr int32_t kDuplicateMetres = 2;
// The near point becomes a result's reference, which also serves to detect duplicates; the far
// point becomes its position.
constexpr double kNearMetres = 2.0;
constexpr double kFarMetres = 20.0;
// What the address and crossing searches take from a library's index before
// they refuse it as damaged: a map holds a few entries of one exact name
// (1000 for the crossing search), each its own record, and their street
// parts (a reference counts as one point more than its part holds); a
// damaged index can make any number of entries, all of one record, compare
// equal.
constexpr int32_t kEntriesOfOneName = 1000;
constexpr int64_t kStreetPointsOfOneName = 500000;
// The box and segment comparisons between the parts of the two names in
// one pair of libraries.
constexpr int64_t kCrossingComparisons = 4000000;

void SeekTo(tFileStream& s, int64_t at)
{
    // A position outside the file becomes the end of the file, so a bad offset cannot land on
    // unrelated data. The test is made on the 64-bit value, before it is narrowed.
    s.Seek(at < 0 || at > s.FileLength() ? s.FileLength() : static_cast<int32_t>(at));
}

// Calls visit(index, library, open file) for every library whose name index
// takes part and holds entries, under the library list's read access; a
// false return ends the walk.
template <class Visit>
void ForEachNameLibrary(Visit visit)
{
    const tLibraryListReadGuard read;
    const tGrowList<tSharedRef<tMV7Library>>& list = TheDatabase().libraries;
    for (int32_t i = 0; i < list.count; ++i) {
        // This copy of the reference keeps the library alive for the whole visit.
        const tSharedRef<tMV7Library> library = list[i];
        if (library == nullptr || !NameIndexEligible(*library) || library->NameIndexEntries() == 0) continue;
        tFileStream s;
        // A library whose file does not open is passed over; the others still give results.
        if (!OpenLibraryStream(*library, s)) continue;
        const bool more = visit(static_cast<int16_t>(i), *library, s);
        // Closed before the visitor's answer is looked at, so the early return leaves no open
        // stream behind.
        s.Close();
        if (!more) return;
    }
}

bool SameParity(int32_t a, int32_t b)
{
    // The subtraction is done in 64 bits because two 32-bit numbers of opposite sign could
    // overflow. A negative difference works too: 3 - 6 = -3, whose lowest bit is 1, so the
    // parities differ.
    return ((int64_t{a} - b) & 1) == 0;
}

bool Between(int32_t n, int32_t a, int32_t b)
{
    // Ranges may run downwards along a street, so the ends are sorted first: 14 lies between 20
    // and 10. Both ends belong to the range.
    return n >= std::min(a, b) && n <= std::max(a, b);
}

// Moves p at right angles to the segment direction (dy, dx). For a segment heading north (dy > 0,
// dx = 0) left lowers x, which is west. The caller must pass a length above zero, since it
// divides.
tMercatorPoint Offset(const tMercatorPoint& p, double dy, double dx, double length, double metres, bool left)
{
    // Mercator stretches distances by 1 / cos(latitude), so the metres are scaled up to match: at
    // 60 degrees, 20 metres become 40 map units.
    const double c = std::cos(MercatorToLatLon(p).latitude);
    const double f = metres / (c * length) * (left ? 1.0 : -1.0);
    tMercatorPoint out;
    out.y = static_cast<int32_t>(p.y + static_cast<int64_t>(f * dx));
    // The sideways step can pass the edge of the x range near the date line, so x is wrapped; y
    // has no such seam.
    out.x = WrapMercatorX(static_cast<int32_t>(p.x - static_cast<int64_t>(f * dy)));
    return out;
}

}  // namespace

// Turns a stored range into first and last numbers for each side, and decides which sides can hold
// houseNumber. It does not test whether the number lies within the ends; the caller does that with
// Between.
tDecodedRange DecodeAddressRanges(const tAddressRange& r, int32_t houseNumber, int32_t leftBase, int32_t rightBase)
{
    tDecodedRange d;
    // The other side starts one number further in the direction of the range, so a falling range
    // needs a step of -1.
    const int32_t step = r.span >= 0 ? 1 : -1;
    switch (r.type) {
    case 1:
    case 2:
    case 3:
    case 8:
        d.leftFrom = leftBase + r.leftFirst;
        d.leftTo = d.leftFrom + r.leftSpan;
        d.rightFrom = rightBase + r.rightFirst;
        d.rightTo = d.rightFrom + r.rightSpan;
        break;
    case 4:
        // One range covers both sides, with the left side holding the outer ends. First 1 and span
        // 10 give left 1 to 11 and right 2 to 10; first 20 and span -10 give left 20 to 10 and
        // right 19 to 11.
        d.leftFrom = leftBase + r.first;
        d.leftTo = d.leftFrom + r.span;
        d.rightFrom = d.leftFrom + step;
        d.rightTo = d.leftTo - step;
        break;
    case 5:
        // Here the left side has the first number and the right side the last: first 1 and span 9
        // give left 1 to 9 and right 2 to 10.
        d.leftFrom = leftBase + r.first;
        d.rightFrom = d.leftFrom + step;
        d.rightTo = d.leftFrom + r.span;
        d.leftTo = d.rightTo - step;
        break;
    case 6:
        // The mirror of type 4, built on the right base: first 1 and span 10 give right 1 to 11
        // and left 2 to 10.
        d.rightFrom = rightBase + r.first;
        d.rightTo = d.rightFrom + r.span;
        d.leftFrom = d.rightFrom + step;
        d.leftTo = d.rightTo - step;
        break;
    case 7:
        // The mirror of type 5: first 1 and span 9 give right 1 to 9 and left 2 to 10.
        d.rightFrom = rightBase + r.first;
        d.leftFrom = d.rightFrom + step;
        d.leftTo = d.rightFrom + r.span;
        d.rightTo = d.leftTo - step;
        break;
    default: return d;
    }
    const bool leftParity = SameParity(d.leftFrom, houseNumber);
    const bool rightParity = SameParity(d.rightFrom, houseNumber);
    // Normally a side holds only numbers with the parity of its first one. Type 2 lifts that rule
    // for the left side, type 3 for the right side and type 8 for both.
    d.leftHolds = r.type == 2 || r.type == 8 || leftParity;
    d.rightHolds = r.type == 3 || r.type == 8 || rightParity;
    if (r.type == 2) d.rightHolds = rightParity;
    if (r.type == 3) d.leftHolds = leftParity;
    // A side whose first number is 0 after adding the base has no numbers. This must come after
    // the parity rules, which would otherwise accept even numbers there.
    if (d.leftFrom == 0) d.leftHolds = false;
    if (d.rightFrom == 0) d.rightHolds = false;
    return d;
}

// Finds the point where number falls along the line, by its share of the range, and offsets it to
// the given side. The first pass measures the line without its gaps, the second walks to the
// segment that contains the share. The number must already lie between from and to, or the share
// leaves 0 to 1.
bool PlaceHouseNumber(const std::vector<tMercatorPoint>& points, const std::vector<bool>& gapBefore, int32_t number,
                      int32_t from, int32_t to, bool left, tMercatorPoint& near, tMercatorPoint& far)
{
    // Number 15 in 11 to 19 gives 0.5. A range of a single number would divide by zero, so its
    // house is put at the middle.
    const double g = from == to ? 0.5 : (static_cast<double>(number) - from) / (static_cast<double>(to) - from);
    double total = 0.0;
    for (size_t i = 1; i < points.size(); ++i) {
        if (gapBefore[i]) continue;
        total += std::hypot(double(points[i].y) - points[i - 1].y, double(points[i].x) - points[i - 1].x);
    }
    // With no length at all there is no direction to offset from, and the shares below would
    // divide by zero.
    if (total <= 0.0) return false;
    double walked = 0.0;
    for (size_t i = 1; i < points.size(); ++i) {
        if (gapBefore[i]) continue;
        const double dy = double(points[i].y) - points[i - 1].y;
        const double dx = double(points[i].x) - points[i - 1].x;
        const double length = std::hypot(dy, dx);
        // A segment without length has no direction, and Offset divides by the length.
        if (length <= 0.0) continue;
        // The segment ending at the last point is taken even if rounding leaves the running sum
        // just under the share, so a number at the very end of the range is still placed.
        if ((walked + length) / total < g && i + 1 < points.size()) {
            walked += length;
            continue;
        }
        // The share of this segment that remains to be walked. With segments of 30 and 70 and g =
        // 0.5, the first is passed, and the second gives (0.5 - 0.3) * 100 / 70, about 0.286,
        // which is 20 units into it.
        const double s = (g - walked / total) * total / length;
        tMercatorPoint on;
        on.y = static_cast<int32_t>(points[i - 1].y + static_cast<int64_t>(s * dy));
        on.x = static_cast<int32_t>(points[i - 1].x + static_cast<int64_t>(s * dx));
        near = Offset(on, dy, dx, length, kNearMetres, left);
        far = Offset(on, dy, dx, length, kFarMetres, left);
        return true;
    }
    return false;
}

// Fills box as lowest y, lowest x, highest y, highest x, the order Overlap relies on. A part
// without points returns false and leaves box untouched.
bool tStreetPart::Bounds(int32_t box[4]) const
{
    if (points.empty()) return false;
    box[0] = box[2] = points[0].y;
    box[1] = box[3] = points[0].x;
    for (const tMercatorPoint& p : points) {
        box[0] = std::min(box[0], p.y);
        box[1] = std::min(box[1], p.x);
        box[2] = std::max(box[2], p.y);
        box[3] = std::max(box[3], p.x);
    }
    return true;
}

bool ReadStreetPart(const tMV7Library& library, int16_t libraryIndex, tFileStream& s, int32_t definition,
                    uint32_t offset, tStreetPart& part)
{
    // Cleared before any check, because callers add up part.points.size() even after a failed
    // read; points left from an earlier part would be counted again.
    part = tStreetPart{};
    // The definition number is narrowed to 16 bits below; without this test a larger value could
    // wrap round to some other definition.
    if (definition < 0 || definition > INT16_MAX) return false;
    const tSharedRef<tFeatureDefinition> d = library.GetFeatureDefinition(static_cast<int16_t>(definition));
    // Only line features can be street parts; a definition with another kind of style is refused
    // here.
    const auto* style = d == nullptr ? nullptr : dynamic_cast<const tLineStyle*>(d->style.Get());
    if (style == nullptr) return false;
    SeekTo(s, int64_t{library.RecordBase()} + offset);
    // The record is read into a copy, because the style belongs to the shared definition and
    // reading overwrites fields such as the flags and the geometry.
    tLineStyle record = *style;
    record.libraryPosition = libraryIndex;
    ReadLineRecord(s, record, tRelatedPointDefinitions{}, nullptr);
    part.read = true;
    part.flags = record.flags;
    // Bit 0x0080 means separate address blocks for left and right, bit 0x0040 one block for both
    // sides. The first wins if both are set. ReadPartAddress tests the same bits before it uses
    // the blocks.
    if ((record.flags & 0x0080u) != 0) {
        part.leftBlock = record.pairValues[0];
        part.rightBlock = record.pairValues[1];
    } else if ((record.flags & 0x0040u) != 0) {
        part.leftBlock = part.rightBlock = record.oneValue;
    }
    BuildLineName(record, part.fullName, 1);
    const tGeometry& g = record.geometry;
    // A record without geometry is still a successful read: its name and address blocks are
    // usable, only points and ranges stay empty.
    if (g.points == nullptr || g.count <= 0) return true;
    // The factor for every step after the first point. Zero counts as 1, or all steps would
    // collapse onto the first point.
    const int32_t unit = g.headerValue != 0 ? g.headerValue : 1;
    // Only the first point is absolute; the following entries are steps from the point before.
    tMercatorPoint pen = g.points[0];
    part.points.push_back(pen);
    part.gapBefore.push_back(true);
    bool gap = false;
    for (int32_t i = 1; i < g.count; ++i) {
        const tMercatorPoint step = g.points[i];
        // A zero step is a pen lift, not a point of its own. With unit 10, a start at y 100, x 100
        // and steps (1,0), (0,0), (0,2), (0,1) as (y,x), the points are (110,100), (110,100),
        // (110,120), (110,130) and their gap marks no, yes, yes, no.
        if (step.x == 0 && step.y == 0) {
            gap = true;
        } else {
            pen.y = static_cast<int32_t>(pen.y + int64_t{step.y} * unit);
            pen.x = static_cast<int32_t>(pen.x + int64_t{step.x} * unit);
        }
        // The pen is stored for a zero step too, so indexes in part.points stay equal to those in
        // the record and a range's startPoint needs no conversion.
        part.points.push_back(pen);
        part.gapBefore.push_back(gap || (step.x == 0 && step.y == 0));
        if (step.x != 0 || step.y != 0) gap = false;
    }
    if (g.shapes != nullptr) {
        // Stops before the last point, since a range starting there would have no segment to
        // cover.
        for (int32_t i = 0; i + 1 < g.count; ++i) {
            const tShape& shape = g.shapes[i];
            if (shape.kind == 0) continue;
            tAddressRange r;
            r.type = shape.kind;
            r.covered = shape.repeat;
            // Types 4 to 7 store one first number and span for both sides; the others store a pair
            // for each side. DecodeAddressRanges reads the fields by the same split.
            if (r.type >= 4 && r.type <= 7) {
                r.first = shape.values[0];
                r.span = shape.values[1];
            } else {
                r.leftFirst = shape.values[0];
                r.leftSpan = shape.values[1];
                r.rightFirst = shape.values[2];
                r.rightSpan = shape.values[3];
            }
            r.startPoint = i;
            part.ranges.push_back(r);
        }
    }
    return true;
}

tString PadPostalCode(const tString& code)
{
    tString padded = code;
    // "460" becomes "00460" and an empty code "00000"; codes of five or more characters stay as
    // they are.
    if (padded.Length() < 5) padded.InsertChars(0, 5 - padded.Length(), tWideChar{0, '0'});
    return padded;
}

void ReadPartAddress(const tMV7Library& library, tFileStream& s, const tStreetPart& part, bool first,
                     tPlaceTexts& place, tString& postalCode)
{
    place = tPlaceTexts{};
    postalCode = tString();
    // Without either address bit the blocks carry no address, so the cleared place and postal code
    // are the result.
    if ((part.flags & 0x00C0u) == 0) return;
    tPlaceTableRecord record;
    // When the part has a single block both fields hold the same value, so it does not matter
    // which side is asked for.
    library.ReadAddressBlock(s, first ? part.leftBlock : part.rightBlock, record, postalCode);
    place = tPlaceTexts{record.texts[0], record.texts[1], record.texts[2], record.texts[3]};
}

// ----- request 37 ---------------------------------------------------------------------

void FindFeaturesByName(const tStreetSearchRequest& request, tMailboxHandle reply)
{
    auto answer = tSharedRef<tStreetsReply>::New(request.requestNumber);
    if (answer == nullptr) return;
    tCountedArray<tStreetResult>& results = answer->results;
    if (!results.Allocate(kStreetHitsMax)) return;
    int32_t hits = 0;
    ForEachNameLibrary([&](int16_t index, const tMV7Library& library, tFileStream& s) {
        int32_t lower = 0;
        int32_t upper = 0;
        // A library that does not hold the name is skipped and the walk goes on with the next one.
        if (!LocateNameEntry(library, s, request.street, lower, upper)) return true;
        tNameEntryRecord entry;
        ReadNameEntryRecord(library, s, lower, entry);
        for (int32_t r = 0; r < entry.count; ++r) {
            const tFeatureReference& ref = entry.references[r];
            tStreetPart part;
            if (!ReadStreetPart(library, index, s, ref.definition, ref.offset, part)) continue;
            tStreetResult hit;
            if ((part.flags & 0x0080u) != 0 || (part.flags & 0x0040u) != 0) {
                ReadPartAddress(library, s, part, (part.flags & 0x0080u) != 0, hit.place, hit.postalCode);
            }
            // The code is compared padded to five digits (the postal code
            // field holds five) and shown as the map has it: Denmark's
            // "4600" is not "04600".
            const tPlaceFilter& filter = request.filter;
            // Filters run before the duplicate test and before a slot is used, so rejected
            // features do not count towards the maximum.
            if (filter.anyPlace == 0 && ComparePlaceTexts(hit.place, filter.place) != 0) continue;
            if (filter.anyPostalCode == 0 && !PadPostalCode(hit.postalCode).Equals(filter.postalCode)) continue;
            hit.street = request.street;
            // The record's own full name is shown in preference to the name that was searched for.
            if (!part.fullName.IsEmpty()) hit.street = tNameEntry{part.fullName, tString(), 0, 0};
            if (!part.points.empty()) hit.position = part.points[0];
            // Position is left out of the comparison on purpose of the result: a street made of
            // many records with the same name, place and postal code appears once, at the first
            // point of the first record found.
            const bool duplicate = std::any_of(&results[0], &results[0] + hits, [&](const tStreetResult& h) {
                return h.street.Equals(hit.street) && h.place.Equals(hit.place) && h.postalCode.Equals(hit.postalCode);
            });
            if (duplicate) continue;
            results[hits++] = hit;
            // The reply is full, so false ends the walk over all libraries, not just this one.
            if (hits == kStreetHitsMax) return false;
        }
        return true;
    });
    // The array was allocated for the maximum; its count is set to the slots actually filled
    // before the reply is sent.
    results.count = static_cast<int16_t>(hits);
    (void)MailboxSend(reply, tSharedRef<tMail>(std::move(answer)), kMailCallTimeoutMs);
}

// ----- request 45 ---------------------------------------------------------------------

namespace {

// True when a street part at these place offsets belongs to the place.
bool StreetSegmentInCity(const tMV7Library& library, tFileStream& s, int32_t leftPlace, int32_t rightPlace,
                         const tPlaceTexts& wanted)
{
    // Without both place offsets, or without a wanted city or region, nothing can be ruled out and
    // the part is kept.
    if (leftPlace < 0 || rightPlace < 0 || (wanted.city.IsEmpty() && wanted.region.IsEmpty())) return true;
    const auto matches = [&](int32_t offset) {
        tPlaceTexts record;
        ReadCityRecordAt(library, s, static_cast<uint32_t>(offset), record);
        // The city decides alone when one is wanted; the region is compared only if the city is
        // empty.
        if (!wanted.city.IsEmpty()) return wanted.city.Equals(record.city);
        return wanted.region.Equals(record.region);
    };
    // Parts with the same place on both sides read the record only once.
    return matches(leftPlace) || (rightPlace != leftPlace && matches(rightPlace));
}

// Collects the address results over all libraries. The name, place, code and full-match fields
// describe the street part at hand and must be set anew before each Interpolate, because Add reads
// them; count and results carry on.
struct tAddressWork {
    tAddressWork(const tAddressSearchRequest& r, tCountedArray<tAddressResult>& out) : request(r), results(out) {}

    const tAddressSearchRequest& request;
    tCountedArray<tAddressResult>& results;
    int32_t count = 0;
    tNameEntry matched;
    tString fullName;
    tPlaceTexts leftPlace;
    tString leftCode;
    tPlaceTexts rightPlace;
    tString rightCode;
    bool leftFull = false;
    bool rightFull = false;

    void Add(bool left, const tMercatorPoint& near, const tMercatorPoint& far)
    {
        const bool full = left ? leftFull : rightFull;
        // A left-side hit falls back to the right side's address when the left has no city, which
        // is how parts with one shared block work: FindAddresses stores that block on the right.
        const bool useLeft = left && !leftPlace.city.IsEmpty();
        const tPlaceTexts& place = useLeft ? leftPlace : rightPlace;
        const tString& code = useLeft ? leftCode : rightCode;
        const tString& city = request.place.city;
        // A side whose whole address equals the wanted place passes at once. Otherwise its city
        // must match, unless the request names no city.
        if (!full && !city.IsEmpty() && place.city.Compare(city) != 0) return;
        const int32_t number = request.houseNumber;
        for (int32_t i = 0; i < count; ++i) {
            const tAddressResult& r = results[i];
            // Neighbouring or repeated ranges can give the same house twice; the same number at
            // the same near point is kept once.
            if (r.houseNumber == number && r.reference.y == near.y && r.reference.x == near.x) return;
        }
        // There is no bounds test here: Interpolate checks for a free slot before each call.
        tAddressResult& r = results[count++];
        r.houseNumber = number;
        r.street = fullName.IsEmpty() ? matched : tNameEntry{fullName, tString(), 0, 0};
        r.place = place;
        r.postalCode = code;
        r.position = far;
        r.reference = near;
    }

    void Interpolate(const tStreetPart& part)
    {
        // The first range speaks for the whole part: if it has no type or covers no segments, the
        // part is skipped.
        if (part.ranges.empty() || part.ranges[0].type == 0 || part.ranges[0].covered == 0) return;
        const int32_t number = request.houseNumber;
        for (const tAddressRange& range : part.ranges) {
            if (count >= kAddressCapacity) return;
            // Both bases are 0, so the numbers stored in the record are used as they stand.
            const tDecodedRange d = DecodeAddressRanges(range, number, 0, 0);
            const auto first = static_cast<size_t>(range.startPoint);
            // The range covers this many segments from its start, clipped to the part. With 5
            // points, start 1 and 6 covered, last is 4, so points 1 to 4 are used. Ranges exist
            // only when there are points, so size() - 1 does not wrap.
            const size_t last = std::min(part.points.size() - 1, first + static_cast<size_t>(range.covered));
            if (first >= last) continue;
            const std::vector<tMercatorPoint> points(part.points.begin() + static_cast<ptrdiff_t>(first),
                                                     part.points.begin() + static_cast<ptrdiff_t>(last) + 1);
            std::vector<bool> gaps(part.gapBefore.begin() + static_cast<ptrdiff_t>(first),
                                   part.gapBefore.begin() + static_cast<ptrdiff_t>(last) + 1);
            // The first point of the slice starts a line of its own, so a segment leading to it
            // from outside the slice is not counted.
            gaps[0] = true;
            tMercatorPoint near;
            tMercatorPoint far;
            if (d.leftHolds && Between(number, d.leftFrom, d.leftTo) &&
                PlaceHouseNumber(points, gaps, number, d.leftFrom, d.leftTo, true, near, far)) {
                Add(true, near, far);
            }
            // The left side may just have taken the last slot, so this is tested again before the
            // right side adds.
            if (count >= kAddressCapacity) return;
            if (d.rightHolds && Between(number, d.rightFrom, d.rightTo) &&
                PlaceHouseNumber(points, gaps, number, d.rightFrom, d.rightTo, false, near, far)) {
                Add(false, near, far);
            }
        }
    }
};

// The entry's name is the key, or the key followed by a space and more.
bool NameAccepts(const tString& name, const tString& key)
{
    if (name.Compare(key) == 0) return true;
    const int32_t n = key.Length();
    // The rest of the name must begin with a space, so "Elm" accepts "Elm Street" but not
    // "Elmwood".
    if (name.Length() <= n || name.CompareN(key, n) != 0) return false;
    const tWideChar* c = name.CharAt(n);
    return c != nullptr && c->page == 0 && c->code == ' ';
}

}  // namespace

// Finds the requested house number on every street whose name is the key or starts with it as a
// whole word. Each library's results are kept or dropped as one unit, so a refused index does not
// affect results from others.
void FindAddresses(const tAddressSearchRequest& request, tMailboxHandle reply)
{
    auto answer = tSharedRef<tAddressesReply>::New(request.requestNumber);
    if (answer == nullptr) return;
    if (!answer->results.Allocate(kAddressCapacity)) return;
    tAddressWork work(request, answer->results);
    const tString key = MarkOrdinalSuffix(request.street.name);
    ForEachNameLibrary([&](int16_t index, const tMV7Library& library, tFileStream& s) {
        const auto n = static_cast<int32_t>(library.NameIndexEntries());
        const tSortedListBracket b = LocateName(library, s, key);
        // A damaged index (two entries of one record, more points than the
        // bound) is refused: the results it gave are taken back.
        const int32_t before = work.count;
        std::set<int64_t> records;
        int64_t points = 0;
        tNameIndexWalker entries(library, s);
        // The lower end of the bracket can lie before the first entry, hence the clamp to 0.
        for (int32_t e = std::max(b.lowerIndex, 0); e < n; ++e) {
            tNameEntryRecord entry;
            entries.ReadRecord(e, entry);
            if (!NameAccepts(entry.entry.name, key)) {
                // Entries below the upper end may sort before the key, so a mismatch there is only
                // skipped. From the upper end on, the first mismatch ends the run of names.
                if (e < b.upperIndex) continue;
                break;
            }
            if (!records.insert(entries.RecordPosition(e)).second) {
                work.count = before;
                return true;
            }
            work.matched = entry.entry;
            for (int32_t r = 0; r < entry.count; ++r) {
                // Every reference costs one point before it is looked at, so even references to
                // records without points use up the bound.
                if (++points > kStreetPointsOfOneName) {
                    work.count = before;
                    return true;
                }
                const tFeatureReference& ref = entry.references[r];
                if (ref.definition < 0 || ref.definition > INT16_MAX ||
                    library.GetFeatureDefinition(static_cast<int16_t>(ref.definition)) == nullptr) {
                    continue;
                }
                // Uses the place offsets kept in the index reference, so parts in other places are
                // dropped before their records are read.
                if (!StreetSegmentInCity(library, s, ref.leftPlace, ref.rightPlace, request.place)) continue;
                tStreetPart part;
                const bool read = ReadStreetPart(library, index, s, ref.definition, ref.offset, part);
                // Counted before the result is tested; a failed read leaves the part empty and
                // adds nothing.
                points += static_cast<int64_t>(part.points.size());
                if (!read) continue;
                work.fullName = part.fullName;
                work.leftPlace = work.rightPlace = tPlaceTexts{};
                work.leftCode = work.rightCode = tString();
                work.leftFull = work.rightFull = false;
                if ((part.flags & 0x0080u) != 0) {
                    ReadPartAddress(library, s, part, false, work.rightPlace, work.rightCode);
                    work.rightFull = work.rightPlace.Equals(request.place);
                    ReadPartAddress(library, s, part, true, work.leftPlace, work.leftCode);
                    work.leftFull = work.leftPlace.Equals(request.place);
                } else if ((part.flags & 0x0040u) != 0) {
                    tString unused;
                    ReadPartAddress(library, s, part, true, work.rightPlace, unused);
                    // The one block is stored as the right side and applies to both sides, so both
                    // get the same full-match mark.
                    work.leftFull = work.rightFull = work.rightPlace.Equals(request.place);
                }
                work.Interpolate(part);
                // The extra slot is filled, so the overflow is already certain and the walk over
                // the libraries can end.
                if (work.count > kAddressResultsMax) return false;
            }
        }
        return true;
    });
    // For a maximum of N, finding N + 1 results shows the first N and sets the overflow mark;
    // exactly N results leave it unset.
    if (work.count == kAddressCapacity) {
        work.count = kAddressResultsMax;
        answer->overflow = 1;
    }
    answer->results.count = static_cast<int16_t>(work.count);
    (void)MailboxSend(reply, tSharedRef<tMail>(std::move(answer)), kMailCallTimeoutMs);
}

// ----- request 35 ---------------------------------------------------------------------

namespace {

bool Overlap(const int32_t a[4], const int32_t b[4])
{
    // Touching boxes count as overlapping. This matters because streets often meet at an end
    // point, and a street running due east has a box without height.
    return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

// The crossing of segments p0-p1 and q0-q1 in exact arithmetic, truncated
// to whole metres; false for parallel (and collinear) segments or when the
// crossing lies outside either.
bool CrossSegments(tMercatorPoint p0, tMercatorPoint p1, tMercatorPoint q0, tMercatorPoint q1, tMercatorPoint& at)
{
    const auto inRange = [](int64_t v, int64_t a, int64_t b) { return v >= std::min(a, b) && v <= std::max(a, b); };
    const auto spansMeet = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
        return std::min(a0, a1) <= std::max(b0, b1) && std::min(b0, b1) <= std::max(a0, a1);
    };
    // Rejects segments whose y or x extents do not meet before doing the wide arithmetic.
    if (!spansMeet(p0.y, p1.y, q0.y, q1.y) || !spansMeet(p0.x, p1.x, q0.x, q1.x)) return false;
    // Coordinate differences can need 33 bits, so their products can exceed 64 bits; 128 bits hold
    // these and the further product with a coordinate without loss.
    const __int128 dx1 = int64_t{p1.x} - p0.x;
    const __int128 dy1 = int64_t{p1.y} - p0.y;
    const __int128 dx2 = int64_t{q1.x} - q0.x;
    const __int128 dy2 = int64_t{q1.y} - q0.y;
    // Slopes dy / dx compared without dividing; a vertical pair is parallel.
    const __int128 den = dy1 * dx2 - dy2 * dx1;
    if (den == 0) return false;
    // x = x1 + dx1 t, y = y1 + dy1 t with t = cross(q0 - p0, d2) / cross(d1, d2).
    const __int128 ex = int64_t{q0.x} - p0.x;
    const __int128 ey = int64_t{q0.y} - p0.y;
    // Example: (y 0, x 0)-(10, 10) and (0, 10)-(10, 0) give den = -200 and tNum = -100, so t is
    // one half and both coordinates come out as -1000 / -200 = 5.
    const __int128 tNum = ey * dx2 - ex * dy2;
    // x and y exactly as fractions over den, truncated toward zero.
    const __int128 xNum = __int128{p0.x} * den + dx1 * tNum;
    const __int128 yNum = __int128{p0.y} * den + dy1 * tNum;
    const auto x = static_cast<int64_t>(xNum / den);
    const auto y = static_cast<int64_t>(yNum / den);
    // The crossing was computed for endless lines; it counts only if it lies on both segments.
    // Ends are included, so streets that merely meet at a point are found.
    if (!inRange(x, p0.x, p1.x) || !inRange(x, q0.x, q1.x) || !inRange(y, p0.y, p1.y) || !inRange(y, q0.y, q1.y)) {
        return false;
    }
    at = tMercatorPoint{static_cast<int32_t>(y), static_cast<int32_t>(x)};
    return true;
}

// The first crossing of two parts; every segment pair compared counts in
// `comparisons`, and the search stops (false) once that passes the bound.
bool IntersectStreetParts(const tStreetPart& a, const tStreetPart& b, tMercatorPoint& at, int64_t& comparisons)
{
    for (size_t i = 1; i < a.points.size(); ++i) {
        // Segment i runs from point i - 1 to point i, so a gap mark on point i means nothing is
        // drawn there to cross.
        if (a.gapBefore[i]) continue;
        for (size_t k = 1; k < b.points.size(); ++k) {
            if (b.gapBefore[k]) continue;
            // This false looks the same as no crossing; the caller tells them apart by testing
            // comparisons against the bound.
            if (++comparisons > kCrossingComparisons) return false;
            if (CrossSegments(a.points[i - 1], a.points[i], b.points[k - 1], b.points[k], at)) return true;
        }
    }
    return false;
}

// One index entry with its street parts. The three vectors run in parallel: boxes[i] and boxed[i]
// belong to parts[i]. boxed is false for a part without points, whose box must not be used.
struct tNamedParts {
    tNameEntry entry;
    std::vector<tStreetPart> parts;
    std::vector<std::array<int32_t, 4>> boxes;
    std::vector<bool> boxed;
};

// Entry e with its street parts; the points read (and one for each
// reference) add to `points`, and reading stops once that passes the bound.
tNamedParts ReadNamedParts(const tMV7Library& library, int16_t index, tFileStream& s, tNameIndexWalker& entries,
                           int32_t e, int64_t& points)
{
    tNamedParts out;
    tNameEntryRecord record;
    entries.ReadRecord(e, record);
    out.entry = record.entry;
    // Stopping here leaves the entry incomplete, but points is then above the bound and
    // ReadNameRun drops the whole run.
    for (int32_t r = 0; r < record.count && points <= kStreetPointsOfOneName; ++r) {
        tStreetPart part;
        const bool read =
            ReadStreetPart(library, index, s, record.references[r].definition, record.references[r].offset, part);
        points += 1 + static_cast<int64_t>(part.points.size());
        if (!read) continue;
        std::array<int32_t, 4> box{};
        // The box is taken before the part is moved into the vector, since the moved-from part can
        // no longer be relied on for its points.
        out.boxed.push_back(part.Bounds(box.data()));
        out.boxes.push_back(box);
        out.parts.push_back(std::move(part));
    }
    return out;
}

// The entries of one exact name in a library, from the one the index search
// lands on, with their parts; none when the index does not hold the name,
// and none when it is refused as damaged: more entries or points than the
// bounds above, or two entries that share a record.
std::vector<tNamedParts> ReadNameRun(const tMV7Library& library, int16_t index, tFileStream& s,
                                     const tSortedListBracket& bracket, const tString& name)
{
    std::vector<tNamedParts> run;
    // Only a bracket whose ends coincide is treated as a hit; otherwise the run stays empty.
    if (bracket.lowerIndex != bracket.upperIndex || bracket.lowerIndex < 0) return run;
    const auto n = static_cast<int32_t>(library.NameIndexEntries());
    std::set<int64_t> records;
    int64_t points = 0;
    tNameIndexWalker entries(library, s);
    for (int32_t e = bracket.lowerIndex; e < n && entries.ReadName(e).Compare(name) == 0; ++e) {
        // The 1001st entry of the name discards the whole run, including the entries already read.
        if (e - bracket.lowerIndex >= kEntriesOfOneName) return {};
        if (!records.insert(entries.RecordPosition(e)).second) return {};
        run.push_back(ReadNamedParts(library, index, s, entries, e, points));
        if (points > kStreetPointsOfOneName) return {};
    }
    return run;
}

struct tLibraryRef {
    int16_t index;
    tSharedRef<tMV7Library> library;
};

// Adds the crossings of the first name's parts (of library a) with the
// second name's (of library b) to the results, in the order of the first
// name's entries, then the second's, then the second's parts and the
// first's. When the comparisons pass their bound the pair of libraries is
// refused: what it added is taken back.
void CrossNameRuns(const tIntersectionSearchRequest& request, const tMV7Library& a, tFileStream& s1,
                   const std::vector<tNamedParts>& firstRun, const std::vector<tNamedParts>& secondRun,
                   tCountedArray<tIntersectionResult>& results, int32_t& count)
{
    const int32_t before = count;
    int64_t comparisons = 0;
    for (const tNamedParts& first : firstRun) {
        for (const tNamedParts& second : secondRun) {
            // The limits on count in both loops keep the results array from being written past its
            // end.
            for (size_t k = 0; k < second.parts.size() && count < kIntersectionsMax; ++k) {
                if (!second.boxed[k]) continue;
                for (size_t f = 0; f < first.parts.size() && count < kIntersectionsMax; ++f) {
                    // Box tests and segment tests draw on the same counter, so many parts with few
                    // points are bounded as well.
                    if (++comparisons > kCrossingComparisons) {
                        count = before;
                        return;
                    }
                    if (!first.boxed[f] || !Overlap(first.boxes[f].data(), second.boxes[k].data())) continue;
                    tMercatorPoint at;
                    if (!IntersectStreetParts(first.parts[f], second.parts[k], at, comparisons)) {
                        // Within the bound, false meant that these two parts do not cross; past
                        // it, the search was cut short and the pair of libraries is undone.
                        if (comparisons <= kCrossingComparisons) continue;
                        count = before;
                        return;
                    }
                    const tStreetPart& part = first.parts[f];
                    tIntersectionResult hit;
                    // The crossing takes its address from the first street's right side, which is
                    // why library a and its stream are needed here.
                    ReadPartAddress(a, s1, part, false, hit.place, hit.postalCode);
                    const tPlaceFilter& filter = request.filter;
                    if (filter.anyPlace == 0 && ComparePlaceTexts(hit.place, filter.place) != 0) continue;
                    if (filter.anyPostalCode == 0 && !PadPostalCode(hit.postalCode).Equals(filter.postalCode)) continue;
                    // Looks at results from all library pairs so far, so a crossing found again
                    // through another library or another part is dropped.
                    const bool near = std::any_of(&results[0], &results[0] + count, [&](const tIntersectionResult& r) {
                        return std::abs(int64_t{r.position.y} - at.y) <= kDuplicateMetres &&
                               std::abs(int64_t{r.position.x} - at.x) <= kDuplicateMetres;
                    });
                    if (near) continue;
                    hit.first = part.fullName.IsEmpty() ? first.entry : tNameEntry{part.fullName, tString(), 0, 0};
                    const tString& secondName = second.parts[k].fullName;
                    hit.second = secondName.IsEmpty() ? second.entry : tNameEntry{secondName, tString(), 0, 0};
                    hit.position = at;
                    results[count++] = hit;
                }
            }
            // The loops over parts end by themselves when the results are full; this ends the
            // loops over entries.
            if (count == kIntersectionsMax) return;
        }
    }
}

}  // namespace

// Tries every ordered pair of libraries, including a library with itself, so two streets are found
// even when each is held in a different map.
void FindIntersections(const tIntersectionSearchRequest& request, tMailboxHandle reply)
{
    auto answer = tSharedRef<tIntersectionsReply>::New(request.requestNumber);
    if (answer == nullptr) return;
    tCountedArray<tIntersectionResult>& results = answer->results;
    if (!results.Allocate(kIntersectionsMax)) return;
    int32_t count = 0;
    {
        // The enclosing block ends before the reply is sent, so the list is not held while the
        // mail call waits.
        const tLibraryListReadGuard read;
        std::vector<tLibraryRef> libraries;
        const tGrowList<tSharedRef<tMV7Library>>& list = TheDatabase().libraries;
        for (int32_t i = 0; i < list.count; ++i) {
            if (list[i] != nullptr && NameIndexEligible(*list[i]) && list[i]->NameIndexEntries() > 0) {
                libraries.push_back({static_cast<int16_t>(i), list[i]});
            }
        }
        tFileStream s1;
        tFileStream s2;
        for (const tLibraryRef& a : libraries) {
            if (count == kIntersectionsMax) break;
            if (!OpenLibraryStream(*a.library, s1)) continue;
            // Each name's entries and parts are read once per library, not
            // once for every entry of the other name.
            const tSortedListBracket b1 = LocateName(*a.library, s1, request.firstStreet);
            const auto firstRun = ReadNameRun(*a.library, a.index, s1, b1, request.firstStreet);
            for (const tLibraryRef& b : libraries) {
                // Nothing can cross an empty first run, so the second library is not even opened;
                // s2 is closed at this point.
                if (firstRun.empty() || count == kIntersectionsMax) break;
                if (!OpenLibraryStream(*b.library, s2)) continue;
                const tSortedListBracket b2 = LocateName(*b.library, s2, request.secondStreet);
                const auto secondRun = ReadNameRun(*b.library, b.index, s2, b2, request.secondStreet);
                CrossNameRuns(request, *a.library, s1, firstRun, secondRun, results, count);
                s2.Close();
            }
            s1.Close();
        }
    }
    // Cuts the array allocated for the maximum down to the crossings found.
    results.count = static_cast<int16_t>(count);
    (void)MailboxSend(reply, tSharedRef<tMail>(std::move(answer)), kMailCallTimeoutMs);
}
