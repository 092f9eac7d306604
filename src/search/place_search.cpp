#include "search/place_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/number_text.h"
#include "maps/database/database.h"
#include "maps/database/database_client.h"
#include "maps/database/map_drawing_task.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/mv7/mv7_index_records.h"
#include "maps/mv7/mv7_library.h"
#include "maps/query/map_features.h"
#include "maps/query/map_query.h"
#include "platform/host_clock.h"
#include "search/data_search_task.h"
#include "search/route_legs.h"
#include "maps/database/library_list_lock.h"
#include "storage/file_stream.h"

namespace {

// Radians of arc per sea mile on the unit's sphere.
constexpr double kRadiansPerSeaMile = 0.0002908882086657216;
// Above these range sizes the area search runs first (exact flag clear,
// and in any case), out to this distance.
constexpr int32_t kAreaFirstInexact = 200;
constexpr int32_t kAreaFirstAlways = 1000;
constexpr double kAreaFirstLimitNm = 868.0;

uint32_t HostTick() { return static_cast<uint32_t>(HostMonotonicMs()); }

uint32_t Now() { return PlaceSearchClock()(); }

// Carriage returns and line feeds of a map name become spaces.
void FlattenName(tString& name)
{
    name.ReplaceChar(tWideChar{0, 13}, tWideChar{0, ' '});
    name.ReplaceChar(tWideChar{0, 10}, tWideChar{0, ' '});
}

tCancelStamp& Stamp() { return DataSearchAbortState().placeSearch; }

bool Cancelled() { return Stamp().set.load(std::memory_order_relaxed) != 0; }

bool Near(const tMercatorPoint& a, const tMercatorPoint& b)
{
    return std::abs(int64_t{a.y} - b.y) <= kPlaceDuplicateMetres &&
           std::abs(int64_t{a.x} - b.x) <= kPlaceDuplicateMetres;
}

}  // namespace

tPlaceSearchClock& PlaceSearchClock()
{
    static tPlaceSearchClock clock = &HostTick;
    return clock;
}

tNearbyList& NearbySearchState()
{
    static tNearbyList list;
    return list;
}

bool tNearbyList::Begin(const tPlaceSearchFields& fields, tMailboxHandle reply)
{
    End();
    mRequestNumber = fields.requestNumber;
    mReply = reply;
    mMax = fields.maxResults > 0 ? fields.maxResults : 1;
    mCount = 0;
    mLastReply = Now() - kPlaceFirstReplyMs;
    mReference = tNavSolution();
    mReference.position = fields.reference;
    mEntries = tSharedRef<tNearbyResult>::NewArray(mMax);
    mPositions = tSharedRef<tMercatorPoint>::NewArray(mMax);
    mLocations = nullptr;
    return mEntries != nullptr && mPositions != nullptr;
}

void tNearbyList::End()
{
    mEntries = nullptr;
    mPositions = nullptr;
    mLocations = nullptr;
    mCount = 0;
    mFilterOn = false;
}

void tNearbyList::SetNameFilter(const tString& text)
{
    mFilter = text;
    mFilter.ToUpper();
    mFilterOn = true;
}

double tNearbyList::Add(tSharedRef<tMapFeature> feature)
{
    const auto* point = dynamic_cast<const tPointFeature*>(feature.Get());
    if (point != nullptr && mEntries != nullptr) {
        tString name = point->name;
        FlattenName(name);
        const tMercatorPoint at{point->y, point->x};
        const tLatLon position = MercatorToLatLon(at);
        mReference.SetTarget(position);
        mReference.PrepareTrig();
        mReference.ComputeDistance();
        mReference.ComputeBearing();
        const auto distance = static_cast<float>(mReference.distance);

        bool keep = true;
        if (mFilterOn) {
            tString upper = name;
            upper.ToUpper();
            keep = mFilter.Length() <= name.Length() && upper.FindSubstring(mFilter, 0) >= 0;
        }
        // In front of every entry at the same distance or farther.
        int16_t i = 0;
        while (keep && i < mCount && mEntries[i].distance < distance) ++i;
        keep = keep && i < mMax;
        // A place with the same name within a few metres is already listed.
        for (int16_t j = i; keep && j < mCount && Near(mPositions[j], at); ++j) keep = !mEntries[j].name.Equals(name);
        for (int16_t j = static_cast<int16_t>(i - 1); keep && j >= 0 && Near(mPositions[j], at); --j)
            keep = !mEntries[j].name.Equals(name);

        if (keep) {
            if (mCount < mMax) ++mCount;
            for (int16_t j = static_cast<int16_t>(mCount - 1); j > i; --j) {
                mEntries[j] = mEntries[j - 1];
                mPositions[j] = mPositions[j - 1];
            }
            tNearbyResult& e = mEntries[i];
            e = tNearbyResult();
            e.name = name;
            (void)BindMapFeature(e.feature, feature);
            e.indexKind = 0;
            e.featureKind = kNearbyPointFeatureKind;
            e.category = 0;
            e.distance = distance;
            e.position = position;
            e.bearing = static_cast<float>(mReference.bearing);
            mPositions[i] = at;
            // A cancelled search sends nothing more.
            if (Now() - mLastReply >= kPlaceReplyIntervalMs && !Cancelled()) Post(0);
        }
    }
    return Full() ? mEntries[mMax - 1].distance : kWorldWidthNm;
}

bool tNearbyList::BeginLocations()
{
    mLocations = tSharedRef<tIndexLocation>::NewArray(mMax);
    return mLocations != nullptr;
}

namespace {

// The place name of a feature (empty when there is none).
tString PlaceName(const tCountedHandle& feature)
{
    tPlaceRecord record;
    if (GetPlaceRecord(feature, record) != 0) return tString();
    return record.name;
}

}  // namespace

void tNearbyList::AddCandidate(const tIndexLocation& location, const tMercatorPoint& at)
{
    if (mEntries == nullptr || mLocations == nullptr) return;
    if (Full()) {
        const int32_t x = WrapMercatorX(static_cast<int32_t>(int64_t{at.x} - LatLonToMercator(mReference.position).x));
        if (at.y < mBox[0] || at.y > mBox[2] || x < mBox[1] || x > mBox[3]) return;
    }
    mReference.SetTarget(MercatorToLatLon(at));
    mReference.PrepareTrig();
    mReference.ComputeDistance();
    const auto distance = static_cast<float>(mReference.distance);
    int16_t i = 0;
    while (i < mCount && mEntries[i].distance < distance) ++i;
    if (i >= mMax) return;
    // A neighbour within a few metres with the same place name is this place.
    int16_t near = -1;
    if (i < mCount && Near(mPositions[i], at)) near = i;
    else if (i > 0 && Near(mPositions[i - 1], at)) near = static_cast<int16_t>(i - 1);
    if (near >= 0) {
        tNearbyResult& other = mEntries[near];
        if (other.feature.Object() == nullptr) other.feature = FeatureFromLocation(mLocations[near]);
        if (PlaceName(FeatureFromLocation(location)).Equals(PlaceName(other.feature))) return;
    }
    if (mCount < mMax) ++mCount;
    for (int16_t j = static_cast<int16_t>(mCount - 1); j > i; --j) {
        mEntries[j] = mEntries[j - 1];
        mPositions[j] = mPositions[j - 1];
        mLocations[j] = mLocations[j - 1];
    }
    tNearbyResult& e = mEntries[i];
    e = tNearbyResult();
    e.distance = distance;
    e.position = mReference.target;
    mPositions[i] = at;
    mLocations[i] = location;
    if (Full()) SetBox();
    if (Now() - mLastReply >= kPlaceReplyIntervalMs && !Cancelled()) Post(0);
}

void tNearbyList::SetBox()
{
    const double w = mEntries[mMax - 1].distance * kRadiansPerSeaMile;
    const double phi = mReference.position.latitude;
    const double s = std::sin(phi);
    const double c2 = std::cos(phi) * std::cos(phi);
    const double ratio = c2 > 0 ? std::clamp((std::cos(w) - s * s) / c2, -1.0, 1.0) : -1.0;
    const double c = 1.25 * std::acos(ratio);
    // Near a pole the box reaches it.
    constexpr double kLatLimit = 1.5;
    const tMercatorPoint low = LatLonToMercator(tLatLon{std::max(phi - w, -kLatLimit), -std::min(c, M_PI)});
    const tMercatorPoint high = LatLonToMercator(tLatLon{std::min(phi + w, kLatLimit), std::min(c, M_PI)});
    mBox[0] = low.y;
    mBox[1] = low.x;
    mBox[2] = high.y;
    mBox[3] = high.x;
    if (phi - w <= -kLatLimit) mBox[0] = INT32_MIN;
    if (phi + w >= kLatLimit) mBox[2] = INT32_MAX;
    // A box wider than the world lets every x pass.
    if (c >= M_PI) {
        mBox[1] = INT32_MIN;
        mBox[3] = INT32_MAX;
    }
}

// An entry the index scan added gets its feature, name and bearing.
void tNearbyList::Name(int16_t i)
{
    tNearbyResult& e = mEntries[i];
    if (!e.name.IsEmpty()) return;
    if (e.feature.Object() == nullptr) e.feature = FeatureFromLocation(mLocations[i]);
    tPlaceRecord record;
    if (GetPlaceRecord(e.feature, record) != 0) return;
    e.name = record.name;
    FlattenName(e.name);
    e.indexKind = static_cast<int32_t>(mLocations[i].kindWord & 0x3F);
    e.featureKind = kNearbyPointFeatureKind;
    // The bearing to where the candidate stands (a line's place record
    // holds no position).
    mReference.SetTarget(MercatorToLatLon(mPositions[i]));
    mReference.PrepareTrig();
    mReference.ComputeBearing();
    e.bearing = static_cast<float>(mReference.bearing);
}

void tNearbyList::Post(uint8_t final)
{
    if (mLocations != nullptr) {
        for (int16_t i = 0; i < mCount; ++i) Name(i);
    }
    tSharedRef<tPlacesReply> answer = tSharedRef<tPlacesReply>::New(mRequestNumber);
    if (!answer) return;
    answer->final = final;
    if (mCount > 0 && answer->places.Allocate(mCount)) {
        for (int16_t i = 0; i < mCount; ++i) answer->places.elements[i] = mEntries[i];
    }
    mLastReply = Now();
    (void)MailboxSend(mReply, tSharedRef<tMail>(std::move(answer)), kMailCallTimeoutMs);
}

double OnNearbyFeature(void* context, tSharedRef<tMapFeature> feature)
{
    return static_cast<tNearbyList*>(context)->Add(std::move(feature));
}

namespace {

// The start both workers share: a request newer than the last cancel clears
// the cancel flag (an older one finds it set and ends at its first check);
// the list is set up for the request.
bool BeginPlaceSearch(const tPlaceSearchFields& fields, tMailboxHandle reply)
{
    const uint32_t last = Stamp().sequence.load(std::memory_order_relaxed);
    if (static_cast<int32_t>(fields.serial - last) > 0) Stamp().set.store(0, std::memory_order_relaxed);
    return NearbySearchState().Begin(fields, reply);
}

// The area search around the reference: every place of the category whose
// name passes (text, name compare, exact length), nearest rings first, out
// to limitNm or until the list is full and the rings have passed its
// farthest place. The cancel flag ends the rings.
void AreaSearch(const tPlaceSearchFields& fields, const tString& text, bool nameCompare, bool exactLength,
                double limitNm)
{
    tMapDrawJob job;
    job.query.abortFlag = &Stamp().set;
    SearchByName(job, fields.reference, LatLonToMercator(fields.reference), fields.groupName,
                 fields.categoryFlag != 0 ? fields.categoryName : tString(), text, nameCompare, exactLength,
                 &OnNearbyFeature, &NearbySearchState(), limitNm);
}

}  // namespace

namespace {

// The library at a place of the list, or null.
tSharedRef<tMV7Library> LibraryAt(int32_t index)
{
    const tGrowList<tSharedRef<tMV7Library>>& list = TheDatabase().libraries;
    return index >= 0 && index < list.count ? list[index] : tSharedRef<tMV7Library>();
}

// Record n of a slot: its feature's definition number and record offset,
// and its own name. False for other slot kinds and records past the file.
bool ReadIndexRecord(int32_t n, tFileStream& file, uint32_t kindWord, uint32_t base, const tMV7Library& library,
                     tNumberedReference& out)
{
    const int32_t size = IndexRecordSize(kindWord, &library);
    if (size <= 0 || n < 0) return false;
    const int64_t at = int64_t{base} + int64_t{n} * size;
    if (at + size > file.FileLength()) return false;
    file.Seek(static_cast<int32_t>(at));
    ReadNumberedReference(file, library.Header().version, out);
    return !file.Failed() && out.number <= INT16_MAX;
}

int64_t RecordPosition(const tMV7Library& library, const tNumberedReference& item)
{
    return int64_t{library.RecordBase()} + item.value;
}

}  // namespace

tString ReadIndexRecordName(int32_t n, tFileStream& file, uint32_t kindWord, uint32_t base,
                            const tMV7Library& library)
{
    tNumberedReference item;
    tString name;
    if (!ReadIndexRecord(n, file, kindWord, base, library, item)) return name;
    name = IndexItemName(library, file, item);
    FlattenName(name);
    return name;
}

tString ReadLocationName(const tIndexLocation& location)
{
    const tSharedRef<tMV7Library> library = LibraryAt(location.library);
    tFileStream file;
    if (library == nullptr || !OpenLibraryStream(*library, file)) return tString();
    return ReadIndexRecordName(location.record, file, location.kindWord, location.sectionOffset, *library);
}

tSharedRef<tMapFeature> ReadLocationFeature(const tIndexLocation& location)
{
    const tSharedRef<tMV7Library> library = LibraryAt(location.library);
    tFileStream file;
    tNumberedReference item;
    if (library == nullptr || !OpenLibraryStream(*library, file) ||
        !ReadIndexRecord(location.record, file, location.kindWord, location.sectionOffset, *library, item)) {
        return nullptr;
    }
    // A point record, else a line record.
    const auto definition = static_cast<int16_t>(item.number);
    tSharedRef<tMapFeature> feature =
        ReadPointFeatureAt(*library, location.library, file, definition, RecordPosition(*library, item));
    if (feature == nullptr) {
        feature = ReadLineFeatureAt(*library, location.library, file, definition, RecordPosition(*library, item));
    }
    return feature;
}

tCountedHandle FeatureFromLocation(const tIndexLocation& location)
{
    tCountedHandle handle;
    const tSharedRef<tMapFeature> feature = ReadLocationFeature(location);
    if (feature != nullptr) (void)BindMapFeature(handle, feature);
    return handle;
}

bool CheckIndexCandidate(const tIndexLocation& location, tFileStream& file, bool checkName, const tString& text,
                         tMercatorPoint& at)
{
    const tSharedRef<tMV7Library> library = LibraryAt(location.library);
    tNumberedReference item;
    if (library == nullptr ||
        !ReadIndexRecord(location.record, file, location.kindWord, location.sectionOffset, *library, item)) {
        return false;
    }
    tString name;
    const auto definition = static_cast<int16_t>(item.number);
    if (ReadPointPositionAt(*library, file, definition, RecordPosition(*library, item), at, &name)) {
        return !checkName || name.CompareN(text, kMaxStringLength) == 0;
    }
    // A line stands at its first point; its name is not checked.
    return ReadLinePositionAt(*library, file, definition, RecordPosition(*library, item), at);
}

namespace {

// One search index of request 24: where its records lie and the records
// from lo up to hi that match.
struct tIndexRange {
    int16_t library = 0;
    uint32_t base = 0;
    int32_t lo = 0;
    int32_t hi = 0;
};

struct tNameAtContext {
    tFileStream* file;
    const tMV7Library* library;
    uint32_t base;
};

void IndexNameAt(void* context, int32_t n, tString& out)
{
    const auto* c = static_cast<tNameAtContext*>(context);
    out = ReadIndexRecordName(n, *c->file, 0, c->base, *c->library);
}

// The range of one index for the keys; empty (lo == hi) when no name
// matches. prefix: every name from the lower key up to the upper one.
tIndexRange IndexRange(tFileStream& file, const tMV7Library& library, int16_t l, const tSearchIndexEntry& entry,
                       const tString& lower, const tString& upper, bool prefix)
{
    tIndexRange range{l, static_cast<uint32_t>(entry.dataPosition), 0, 0};
    tNameAtContext context{&file, &library, range.base};
    const int32_t n = entry.itemCount;
    const tSortedListBracket b = FindInSortedList(lower, n, false, &context, &IndexNameAt);
    int32_t lo = b.lowerIndex;
    if (prefix && lo != b.upperIndex && b.upperIndex < n && b.upperText.Compare(lower) > 0 &&
        b.upperText.Compare(upper) < 0) {
        ++lo;
    }
    if (lo != b.upperIndex) return range;
    range.lo = lo;
    range.hi = FindInSortedList(upper, n, false, &context, &IndexNameAt).upperIndex;
    if (range.hi < range.lo) range.hi = range.lo;
    return range;
}

}  // namespace

void SearchPlacesByName(const tPlaceSearchRequest& request, tMailboxHandle reply)
{
    const tPlaceSearchFields& f = request.fields;
    const tLibraryListReadGuard read;
    tNearbyList& list = NearbySearchState();
    if (BeginPlaceSearch(f, reply) && !Cancelled()) {
        // "ABC*" looks for names beginning with ABC (a "*" at the front is an
        // ordinary character); a text without one for names equal to it (in
        // any case).
        // An empty text (no filter) asks for every name of the category.
        const int32_t star = f.text.Find(tWideChar{0, '*'}, 1);
        const bool noWildcard = star <= 0;
        const bool prefix = !noWildcard || f.text.IsEmpty();
        const tString lower = noWildcard ? f.text : f.text.Mid(0, star - 1);
        tString upper = lower;
        upper.AppendWideChar(prefix ? tWideChar{1, 0} : tWideChar{0, ' '});

        // Per library its file and, per index entry in order, the range.
        const tDatabase& db = TheDatabase();
        std::vector<std::unique_ptr<tFileStream>> files;
        std::vector<std::vector<tIndexRange>> ranges;  // [entry index][library]
        int32_t most = 0;
        for (int32_t l = 0; l < db.libraries.count && !Cancelled(); ++l) {
            files.push_back(std::make_unique<tFileStream>());
            const tSharedRef<tMV7Library>& library = db.libraries[l];
            if (library == nullptr || library->Header().version < 3 || library->mSearchRecordSize <= 0) continue;
            const tFeatureEnableTable* table = l < db.enableTables.count ? &db.enableTables[l] : nullptr;
            if (!OpenLibraryStream(*library, *files.back())) continue;
            for (uint32_t i = 0; i < library->mSearchIndexCount; ++i) {
                const tSearchIndexEntry& entry = library->mSearchIndexes[static_cast<int32_t>(i)];
                if (!SearchIndexEntryListed(entry, table, f.groupName, f.categoryName, f.categoryFlag != 0)) continue;
                const tIndexRange r =
                    IndexRange(*files.back(), *library, static_cast<int16_t>(l), entry, lower, upper, prefix);
                if (r.hi <= r.lo) continue;
                if (ranges.size() <= i) ranges.resize(i + 1);
                ranges[i].push_back(r);
                most = std::max(most, r.hi - r.lo);
            }
        }
        bool done = Cancelled();
        // Very many names: the nearest by area first.
        if (!done && ((f.exact == 0 && most > kAreaFirstInexact) || most > kAreaFirstAlways)) {
            AreaSearch(f, lower, true, f.exact != 0 && noWildcard, kAreaFirstLimitNm);
            done = Cancelled();
            if (!done && list.Full()) {
                list.Post(1);
                done = true;
            }
        }
        if (!done && !list.BeginLocations()) done = true;
        if (!done && most < 1) {
            list.Post(1);
            done = true;
        }
        // One record of every range per step, nearest places of each range
        // early.
        const bool checkName = f.exact != 0 && noWildcard;
        for (int32_t k = 0; !done; ++k) {
            if (Cancelled()) break;
            bool any = false;
            for (std::vector<tIndexRange>& entry : ranges) {
                for (tIndexRange& r : entry) {
                    if (r.lo + k >= r.hi) continue;
                    any = true;
                    const tIndexLocation location{r.library, 0, r.base, r.lo + k};
                    tMercatorPoint at;
                    if (CheckIndexCandidate(location, *files[static_cast<size_t>(r.library)], checkName, lower, at)) {
                        list.AddCandidate(location, at);
                    } else {
                        r.hi = 0;
                    }
                }
            }
            if (!any || k + 1 >= most) {
                list.Post(1);
                done = true;
            }
        }
    }
    list.End();
}

void SearchPlacesNearby(const tPlaceSearchRequest& request, tMailboxHandle reply)
{
    const tPlaceSearchFields& f = request.fields;
    const tLibraryListReadGuard read;
    tNearbyList& list = NearbySearchState();
    if (BeginPlaceSearch(f, reply) && !Cancelled()) {
        list.SetNameFilter(f.text);
        AreaSearch(f, tString(), false, false, f.distanceLimit);
        list.ClearNameFilter();
        if (!Cancelled()) list.Post(1);
    }
    list.End();
}
