#include "search/place_search.h"

#include <cstdlib>

#include "maps/database/map_drawing_task.h"
#include "maps/query/map_features.h"
#include "maps/query/map_query.h"
#include "platform/host_clock.h"
#include "search/data_search_task.h"
#include "maps/database/library_list_lock.h"

namespace {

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
    return mEntries != nullptr && mPositions != nullptr;
}

void tNearbyList::End()
{
    mEntries = nullptr;
    mPositions = nullptr;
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

void tNearbyList::Post(uint8_t final)
{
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

void SearchPlacesByName(const tPlaceSearchRequest& request, tMailboxHandle reply)
{
    const tPlaceSearchFields& f = request.fields;
    const tLibraryListReadGuard read;
    tNearbyList& list = NearbySearchState();
    if (BeginPlaceSearch(f, reply) && !Cancelled()) {
        // "ABC*" looks for names beginning with ABC (a "*" at the front is an
        // ordinary character); a text without one for that name, or with
        // the exact flag clear, for names beginning with it.
        const int32_t star = f.text.Find(tWideChar{0, '*'}, 1);
        const bool noWildcard = star <= 0;
        const tString key = noWildcard ? f.text : f.text.Mid(0, star - 1);
        AreaSearch(f, key, true, f.exact != 0 && noWildcard, kWorldWidthNm);
        if (!Cancelled()) list.Post(1);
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
