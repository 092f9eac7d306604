#include "search/place_search.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "maps/database/map_drawing_task.h"
#include "maps/query/map_query.h"
#include "platform/host_clock.h"
#include "position/navigation/nav_geometry.h"
#include "search/data_search_task.h"
#include "search/library_list_lock.h"

namespace {

constexpr int64_t kReplyIntervalMs = 500;
constexpr int64_t kFirstReplyMs = 250;
constexpr int32_t kDuplicateUnits = 2;

// The nearest places found so far, nearest first, with their map
// positions for the duplicate test.
struct tNearbyList {
    int16_t requestNumber = 0;
    tMailboxHandle reply;
    int32_t maximum = 1;
    std::vector<tNearbyResult> entries;
    std::vector<tMercatorPoint> positions;
    int64_t lastReplyMs = 0;
    tNavSolution reference;
    tString filter;  // upper case; empty lets every name pass

    void Post(uint8_t final)
    {
        tSharedRef<tPlacesReply> answer = tSharedRef<tPlacesReply>::New(requestNumber);
        if (!answer) return;
        answer->final = final;
        const auto n = static_cast<int16_t>(entries.size());
        if (answer->places.Allocate(n)) {
            for (int16_t i = 0; i < n; ++i) answer->places[i] = entries[static_cast<size_t>(i)];
        }
        lastReplyMs = HostMonotonicClock().NowMs();
        (void)MailboxSend(reply, tSharedRef<tMail>(std::move(answer)), kMailCallTimeoutMs);
    }

    [[nodiscard]] double Bound() const
    {
        return static_cast<int32_t>(entries.size()) < maximum ? kWorldWidthNm : entries.back().distance;
    }

    [[nodiscard]] bool Near(size_t i, const tMercatorPoint& p) const
    {
        return std::abs(positions[i].y - p.y) <= kDuplicateUnits &&
               std::abs(WrapMercatorX(positions[i].x - p.x)) <= kDuplicateUnits;
    }

    // The same name stored near the same place, looking both ways from
    // the insertion point.
    [[nodiscard]] bool Duplicate(size_t at, const tMercatorPoint& p, const tString& name) const
    {
        for (size_t i = at; i < entries.size() && Near(i, p); ++i) {
            if (entries[i].name.Equals(name)) return true;
        }
        for (size_t i = at; i-- > 0 && Near(i, p);) {
            if (entries[i].name.Equals(name)) return true;
        }
        return false;
    }

    double Add(const tSharedRef<tMapFeature>& feature)
    {
        // Places are the features with a map position.
        const auto* point = dynamic_cast<const tPointFeature*>(feature.Get());
        if (point == nullptr) return Bound();
        tString name = feature->name;
        name.ReplaceChar(tWideChar{0, '\r'}, tWideChar{0, ' '});
        name.ReplaceChar(tWideChar{0, '\n'}, tWideChar{0, ' '});
        if (!filter.IsEmpty()) {
            tString upper = name;
            upper.ToUpper();
            if (filter.Length() > name.Length() || upper.FindSubstring(filter, 0) < 0) return Bound();
        }
        const tMercatorPoint at{point->y, point->x};
        const tLatLon position = MercatorToLatLon(at);
        reference.SetTarget(position);
        reference.PrepareTrig();
        reference.ComputeDistance();
        reference.ComputeBearing();
        const auto distance = static_cast<float>(reference.distance);
        // In front of places at the same distance.
        size_t i = 0;
        while (i < entries.size() && entries[i].distance < distance) ++i;
        if (static_cast<int32_t>(i) >= maximum || Duplicate(i, at, name)) return Bound();
        tNearbyResult r;
        r.name = name;
        (void)BindMapFeature(r.feature, feature);
        r.featureKind = feature->kind;
        r.distance = distance;
        r.position = position;
        r.bearing = static_cast<float>(reference.bearing);
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i), r);
        positions.insert(positions.begin() + static_cast<std::ptrdiff_t>(i), at);
        if (static_cast<int32_t>(entries.size()) > maximum) {
            entries.pop_back();
            positions.pop_back();
        }
        if (HostMonotonicClock().NowMs() >= lastReplyMs + kReplyIntervalMs) Post(0);
        return Bound();
    }
};

double OnNearbyFeature(void* context, tSharedRef<tMapFeature> feature)
{
    auto* list = static_cast<tNearbyList*>(context);
    return feature ? list->Add(feature) : list->Bound();
}

}  // namespace

void SearchPlacesNearby(const tPlacesNearbyRequest& request, tMailboxHandle reply)
{
    const tPlaceSearchFields& f = request.fields;
    tCancelStamp& stamp = DataSearchAbortState().placeSearch;
    if (static_cast<int32_t>(f.serial - stamp.sequence.load(std::memory_order_relaxed)) > 0) {
        stamp.set.store(0, std::memory_order_relaxed);
    }
    if (stamp.set.load(std::memory_order_relaxed) != 0) return;
    tNearbyList list;
    list.requestNumber = f.requestNumber;
    list.reply = reply;
    list.maximum = std::max<int32_t>(f.maxResults, 1);
    list.lastReplyMs = HostMonotonicClock().NowMs() - kFirstReplyMs;
    list.reference.position = f.reference;
    list.filter = f.text;
    list.filter.ToUpper();
    {
        const tLibraryListReadGuard read;
        tMapDrawJob job;
        // The cancel stamp's flag ends the area search between its passes.
        job.query.abortFlag = &stamp.set;
        SearchByName(job, f.reference, LatLonToMercator(f.reference), f.groupName, f.categoryName, tString(), false,
                     false, &OnNearbyFeature, &list, static_cast<double>(f.distanceLimit));
    }
    if (stamp.set.load(std::memory_order_relaxed) == 0) list.Post(1);
}
