/*
 * Runs the DataSearch service: a single loop takes one mail at a time from its mailbox and
 * dispatches it by id through a fixed table to a handler. The handler checks the class of the mail
 * and passes the request and its reply mailbox on, either to a slot of the shared worker set or
 * straight to a user data function. A worker runs inside the loop, so a cancel sent as a mail
 * would wait behind the search it is meant to stop. Cancels therefore go through shared atomics
 * that other tasks write directly.
 */
#include "search/data_search_task.h"

#include "foundation/date_time.h"
#include "kernel/service_registry.h"
#include "maps/database/database.h"
#include "maps/query/station_now.h"
#include "search/exit_searches.h"
#include "search/map_point_query.h"
#include "search/map_search.h"
#include "search/name_list.h"
#include "search/place_search.h"
#include "search/route_legs.h"
#include "search/street_searches.h"
#include "search/tide_station_query.h"
#include "search/user_data_picks.h"
#include "userdata/trail_simplify.h"
#include "userdata/transfer.h"

// The set is built on the first call and handed out by reference, so a caller can replace a slot.
// ToWorker() reads the slot anew for each mail without a lock, so slots have to be changed before
// the task serves requests.
tDataSearchWorkers& DataSearchWorkers()
{
    // The workers built so far; the others are installed as they land.
    static tDataSearchWorkers workers = [] {
        tDataSearchWorkers w;
        w.predictTideDay = &PredictTideDay;
        w.predictCurrentDay = &PredictCurrentDay;
        w.computeRouteLegLength = &ComputeRouteLegLength;
        w.findFeatureAtPoint = &FindFeatureAtPoint;
        w.findNearestWaypointAtPoint = &FindNearestWaypointAtPoint;
        w.findNearestIconAtPoint = &FindNearestIconAtPoint;
        w.findNearestTrackAtPoint = &FindNearestTrackAtPoint;
        w.listNearestWaypoints = &ListNearestWaypoints;
        w.computeRouteLength = &ComputeRouteLength;
        w.getNameListPage = &GetNameListPage;
        w.searchPlacesByName = &SearchPlacesByName;
        w.searchPlacesNearby = &SearchPlacesNearby;
        w.findFeaturesByName = &FindFeaturesByName;
        w.findAddresses = &FindAddresses;
        w.findIntersections = &FindIntersections;
        w.getExitDetails = &GetExitDetails;
        w.locateExitFeature = &LocateExitFeature;
        return w;
    }();
    return workers;
}

tDataSearchAbortState& DataSearchAbortState()
{
    static tDataSearchAbortState state;
    return state;
}

namespace {

// Relaxed order makes each value atomic by itself but orders nothing around it: a worker that sees
// a raised flag must not conclude that other data written before it is visible too.
constexpr auto kRelaxed = std::memory_order_relaxed;

// Marks a cancel with a fresh sequence number and returns that number to the caller. Here set goes
// to 1 and is not put back, so a later cancel shows by its new sequence and not by set.
uint32_t Stamp(tCancelStamp& stamp)
{
    const auto sequence = static_cast<uint32_t>(NextSequenceNumber());
    stamp.sequence.store(sequence, kRelaxed);
    stamp.set.store(1, kRelaxed);
    return sequence;
}

bool Stale(const std::atomic<int16_t>& floor, int16_t requestNumber)
{
    // Loaded once, so both tests use the same floor even if another task moves it meanwhile. With
    // floor 12, requests 11 and 12 are stale and 13 runs; with floor 0 none is.
    const int16_t f = floor.load(kRelaxed);
    return f != 0 && requestNumber <= f;
}

}  // namespace

void RaisePointQueryAbort()
{
    DataSearchAbortState().pointQueryAbort.store(1, kRelaxed);
}

uint32_t RaisePlaceSearchAbort()
{
    return Stamp(DataSearchAbortState().placeSearch);
}

uint32_t RaiseNameSearchAbort()
{
    return Stamp(DataSearchAbortState().nameSearch);
}

void SetTideRequestFloor(int16_t floor)
{
    DataSearchAbortState().tideFloor.store(floor, kRelaxed);
}

void SetCurrentRequestFloor(int16_t floor)
{
    DataSearchAbortState().currentFloor.store(floor, kRelaxed);
}

void CancelSearches()
{
    RaisePointQueryAbort();
    RaiseSearchAbortFlag();
    ClearFeatureCache();
}

void RaiseSearchAbortFlag()
{
    (void)RaisePlaceSearchAbort();
    (void)RaiseNameSearchAbort();
}

void InstallMapSearchHooks()
{
    // The order in the braces decides which event gets which cancel: the first hook also stops
    // point queries and empties the feature cache, the second raises just the place and name
    // search stamps.
    SetMapSearchHooks(tMapSearchHooks{&CancelSearches, &RaiseSearchAbortFlag});
    SetTideSectionOpener(&OpenTideSection);
    SetStationNowHooks(&TideNowAtStation, &CurrentNowAtStation);
}

bool TideRequestStale(int16_t requestNumber)
{
    return Stale(DataSearchAbortState().tideFloor, requestNumber);
}

bool CurrentRequestStale(int16_t requestNumber)
{
    return Stale(DataSearchAbortState().currentFloor, requestNumber);
}

namespace {

// The request of a handler's id, or null for a mail of another class (no
// sender in the firmware makes one).
template <class T>
const T* As(tSharedRef<tMail>& mail)
{
    // The cast checks the real class at run time, so an id paired with the wrong payload gives
    // null instead of a misread object. The pointer is borrowed and holds as long as the mail
    // does.
    return dynamic_cast<const T*>(mail.Get());
}

// A handler that hands the request to a worker slot; an empty slot answers
// nothing.
template <class R, tSearchWorker<R> tDataSearchWorkers::*Slot>
void ToWorker(tSharedRef<tMail>& mail)
{
    const tSearchWorker<R> worker = DataSearchWorkers().*Slot;
    const R* request = As<R>(mail);
    if (worker != nullptr && request != nullptr) worker(*request, request->reply);
}

void HandleSaveDefaultArchive(tSharedRef<tMail>& mail)
{
    const auto* p = As<tSaveDefaultArchiveRequest>(mail);
    if (p == nullptr) return;
    const auto& r = *p;
    UserDataSaveDefault(r.mask, r.drive, r.time, r.reply);
}

void HandleSaveArchive(tSharedRef<tMail>& mail)
{
    const auto* p = As<tSaveArchiveRequest>(mail);
    if (p == nullptr) return;
    const auto& r = *p;
    UserDataSave(r.mask, r.drive, r.name, r.time, r.reply);
}

void HandleLoadDefaultArchive(tSharedRef<tMail>& mail)
{
    const auto* p = As<tLoadDefaultArchiveRequest>(mail);
    if (p == nullptr) return;
    const auto& r = *p;
    UserDataLoadDefault(r.mask, r.drive, r.reply);
}

void HandleLoadUserData(tSharedRef<tMail>& mail)
{
    const auto* p = As<tLoadUserDataRequest>(mail);
    if (p == nullptr) return;
    const auto& r = *p;
    UserDataLoad(r.mask, r.drive, r.name, r.reply);
}

// The worker gets its own reference to the packet and releases it.
void HandleSaveArchiveToPacket(tSharedRef<tMail>& mail)
{
    const auto* p = As<tArchivePacketRequest>(mail);
    if (p == nullptr) return;
    const auto& r = *p;
    tSizedByteBuffer packet = r.packet;
    UserDataExport(packet, r.mask, r.reply);
}

// Loading uses the same request class as saving to a packet; the id in the table alone decides the
// direction.
void HandleLoadArchiveFromPacket(tSharedRef<tMail>& mail)
{
    const auto* p = As<tArchivePacketRequest>(mail);
    if (p == nullptr) return;
    const auto& r = *p;
    tSizedByteBuffer packet = r.packet;
    UserDataImport(packet, r.mask, r.reply);
}

void HandleTrailPoints(tSharedRef<tMail>& mail)
{
    const auto* p = As<tTrailPointsRequest>(mail);
    if (p == nullptr) return;
    const auto& r = *p;
    SimplifyTrail(static_cast<uint16_t>(r.requestNumber), static_cast<uint16_t>(r.trail), r.reply);
}

using W = tDataSearchWorkers;

const tMailHandler* RequestTable()
{
    static const tMailHandler* table = [] {
        // The array is static so that the pointer returned below outlives the lambda; the outer
        // static makes the fill run once. Slots not assigned here stay null, which means no
        // handler for that id.
        static tMailHandler t[kDataSearchRequestIds] = {};
        t[kSearchMapPoint] = &ToWorker<tMapPointQuery, &W::findFeatureAtPoint>;
        t[kSearchWaypointPick] = &ToWorker<tPickQuery, &W::findNearestWaypointAtPoint>;
        t[kSearchIconPick] = &ToWorker<tPickQuery, &W::findNearestIconAtPoint>;
        t[kSearchRouteLength] = &ToWorker<tRouteLengthQuery, &W::computeRouteLength>;
        // Shares its request class with the route length above: the id picks the worker, so a
        // swapped entry would still compile and pass the class check in As().
        t[kSearchRouteLeg] = &ToWorker<tRouteLengthQuery, &W::computeRouteLegLength>;
        t[kSearchSaveDefaultArchive] = &HandleSaveDefaultArchive;
        t[kSearchLoadArchiveFromPacket] = &HandleLoadArchiveFromPacket;
        t[kSearchSaveArchiveToPacket] = &HandleSaveArchiveToPacket;
        t[kSearchLoadDefaultArchive] = &HandleLoadDefaultArchive;
        t[kSearchTrailPoints] = &HandleTrailPoints;
        t[kSearchNearestWaypoints] = &ToWorker<tNearestWaypointsQuery, &W::listNearestWaypoints>;
        t[kSearchPlacesByName] = &ToWorker<tPlaceSearchRequest, &W::searchPlacesByName>;
        t[kSearchIntersections] = &ToWorker<tIntersectionSearchRequest, &W::findIntersections>;
        t[kSearchStreets] = &ToWorker<tStreetSearchRequest, &W::findFeaturesByName>;
        t[kSearchAddresses] = &ToWorker<tAddressSearchRequest, &W::findAddresses>;
        t[kSearchExitDetails] = &ToWorker<tExitDetailsRequest, &W::getExitDetails>;
        t[kSearchStreetLocation] = &ToWorker<tStreetLocationRequest, &W::locateExitFeature>;
        t[kSearchSaveArchive] = &HandleSaveArchive;
        t[kSearchLoadUserData] = &HandleLoadUserData;
        t[kSearchNameList] = &ToWorker<tNameListRequest, &W::getNameListPage>;
        t[kSearchTideDay] = &ToWorker<tStationDayRequest, &W::predictTideDay>;
        t[kSearchCurrentDay] = &ToWorker<tStationDayRequest, &W::predictCurrentDay>;
        t[kSearchTrackPick] = &ToWorker<tPickQuery, &W::findNearestTrackAtPoint>;
        t[kSearchPlacesNearby] = &ToWorker<tPlaceSearchRequest, &W::searchPlacesNearby>;
        return t;
    }();
    return table;
}

}  // namespace

const tServerTables& DataSearchTables()
{
    static const tMailHandler notifications[kDataSearchNotificationIds] = {};
    static const tServerTables tables{kServiceDataSearch,
                                      {RequestTable(), kDataSearchRequestIds},
                                      {notifications, kDataSearchNotificationIds}};
    return tables;
}

void DataSearchTask(int32_t /*arg*/)
{
    // Kept for the run: tasks never end.
    auto* mailbox = new tMailbox;
    (void)RegisterService(kServiceDataSearch, kServicePriority, mailbox->Handle());
    for (;;) {
        if (MailboxWait(*mailbox, -1) != eMailStatus::kOk) continue;
        // Declared inside the loop, so the reference is dropped at the end of the pass and no
        // finished request is kept alive during the next wait.
        tSharedRef<tMail> mail;
        if (MailboxGet(*mailbox, mail) != eMailStatus::kOk || mail == nullptr) continue;
        (void)ServerDispatch(DataSearchTables(), mail);
    }
}
