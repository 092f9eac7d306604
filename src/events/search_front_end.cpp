/*
 * Sends the pages' searches to the data search service, files the replies in one shared object and
 * announces them by event. A search marks its kind pending under a new number, and the number
 * travels with the reply mailbox set by SetReplyMailbox. Replies come back through the handler
 * table, are filed under the event generator's mutex and are broadcast once it is released. Name
 * lists run one at a time, with the newest query held until the running one has replied. The last
 * part picks the map highlights for the current navigation and resets the map views.
 */
#include "events/search_front_end.h"

#include <array>

#include "dataitems/overlay_sources.h"
#include "events/event_generator.h"
#include "position/navigation/navigation_follower.h"
#include "foundation/date_time.h"
#include "kernel/sync.h"
#include "maps/database/database_client.h"
#include "userdata/map_settings.h"
#include "plotter/plotter.h"
#include "search/data_search_client.h"
#include "tides/harmonics.h"
#include "userdata/data_storage_client.h"
#include "userdata/trail_simplify.h"
#include "userdata/transfer.h"

tSearchFrontEnd& tSearchFrontEnd::The()
{
    static tSearchFrontEnd frontEnd;
    return frontEnd;
}

namespace {

// The front end has no mutex of its own: its fields are guarded by the event generator's, so a
// long stay under this lock also holds up the event generator.
tMutex& Lock()
{
    return tEventGenerator::The().Mutex();
}

// Slots run from 0 to kSearchSlots - 1. The slot methods test this before locking and ignore a
// call with any other number.
bool ValidSlot(int32_t slot)
{
    return slot >= 0 && slot < kSearchSlots;
}

// A new request of a kind: the counter moves on and the kind waits for it.
int16_t Begin(tRequestState& state, int16_t& counter)
{
    // The counter is separate from the state because the slots of one kind share it. If slot 0
    // asks with number 5 and slot 1 with 6, reply 6 can only match slot 1.
    ++counter;
    state.pending = true;
    state.ready = false;
    state.number = counter;
    return counter;
}

// For a kind with a single slot the state's own number is the counter: after request 7 the next
// call makes it 8, and a late reply 7 no longer passes Takes.
int16_t Begin(tRequestState& state)
{
    return Begin(state, state.number);
}

// True when a reply of that number answers the pending request.
bool Takes(const tRequestState& state, int16_t number)
{
    // Both tests matter. Clearing a kind leaves its number alone, so only pending turns away the
    // reply to a cleared request, while the number turns away replies to an earlier one.
    return state.pending && state.number == number;
}

void Accept(tRequestState& state)
{
    state.pending = false;
    state.ready = true;
}

void Broadcast(int32_t event)
{
    if (event >= 0) tEventGenerator::The().BroadcastEvent(event);
}

template <class T>
const T* As(const tSharedRef<tMail>& mail)
{
    return dynamic_cast<const T*>(mail.Get());
}

}  // namespace

// Replies to earlier requests may not reach the new mailbox, so the name search is marked idle;
// otherwise running could stay set and StartNameSearch would only queue. A waiting query goes out
// at once, which is why mReply is stored first.
void tSearchFrontEnd::SetReplyMailbox(tMailboxHandle handle)
{
    tMutexGuard guard(Lock());
    mReply = handle;
    running = 0;
    if (newerWaiting != 0) {
        newerWaiting = 0;
        SendNameQuery(waitingQuery);
    }
}

// ----- map points and picks ------------------------------------------------------

void tSearchFrontEnd::QueryMapPoint(int32_t slot, tPageKey page, int16_t view, const tMercatorPoint& position,
                                    const tMapViewport& viewport, int16_t screenX, int16_t screenY,
                                    int16_t tolerance, int16_t secondTolerance)
{
    if (!ValidSlot(slot)) return;
    tMutexGuard guard(Lock());
    tMapPointSlot& s = mapPoints[slot];
    const int16_t number = Begin(s.state, mapPointCounter);
    s.result = 0;
    // 0 means no follow-up, so replies to the street requests of the previous point find no slot
    // to fill.
    s.followUp = 0;
    s.followUpReady = false;
    tDataSearchClient().QueryMapPoint(number, page, view, position, viewport, screenX, screenY, tolerance,
                                      secondTolerance, mReply);
}

void tSearchFrontEnd::ClearMapPoint(int32_t slot)
{
    if (!ValidSlot(slot)) return;
    tMutexGuard guard(Lock());
    mapPoints[slot].state.pending = false;
    mapPoints[slot].state.ready = false;
    mapPoints[slot].result = 0;
    mapPoints[slot].followUp = 0;
    tDataSearchClient().CancelPointQuery();
}

// Enters the street chain at its last step: FileExitDetails stores the answer in the slot whose
// followUp has this number. A newer follow-up replaces the number, so the older reply no longer
// finds the slot.
void tSearchFrontEnd::RequestFeatureDetails(int32_t slot, const tExitReference& exit)
{
    if (!ValidSlot(slot)) return;
    tMutexGuard guard(Lock());
    tMapPointSlot& s = mapPoints[slot];
    s.followUp = ++followUpCounter;
    s.followUpReady = false;
    tDataSearchClient().RequestExitDetails(s.followUp, exit, mReply);
}

namespace {

using tPickSender = void (tDataSearchClient::*)(int16_t, tPageKey, int16_t, const tMercatorPoint&,
                                               const tMapViewport&, int16_t, tMailboxHandle);

}  // namespace

// One body for the three picks, which differ in slot array, counter and client call. FilePick
// later finds the slot from the number alone. found is zeroed so that an earlier pick's answer
// does not show while the new one is pending.
#define UNITSIM_PICK(Name, slots, counter, Send)                                                            \
    void tSearchFrontEnd::Name(int32_t slot, tPageKey page, int16_t view, const tMercatorPoint& position,   \
                               const tMapViewport& viewport, int16_t radius)                                \
    {                                                                                                       \
        if (!ValidSlot(slot)) return;                                                                       \
        tMutexGuard guard(Lock());                                                                          \
        const int16_t number = Begin(slots[slot].state, counter);                                           \
        slots[slot].found = 0;                                                                              \
        tDataSearchClient().Send(number, page, view, position, viewport, radius, mReply);                   \
    }
UNITSIM_PICK(PickWaypoint, waypointPicks, waypointPickCounter, PickWaypoint)
UNITSIM_PICK(PickTrack, trackPicks, trackPickCounter, PickTrack)
UNITSIM_PICK(PickIcon, iconPicks, iconPickCounter, PickIcon)
#undef UNITSIM_PICK

namespace {

void ClearState(tRequestState& state)
{
    state.pending = false;
    state.ready = false;
}

}  // namespace

void tSearchFrontEnd::ClearWaypointPick(int32_t slot)
{
    if (!ValidSlot(slot)) return;
    tMutexGuard guard(Lock());
    ClearState(waypointPicks[slot].state);
}

void tSearchFrontEnd::ClearTrackPick(int32_t slot)
{
    if (!ValidSlot(slot)) return;
    tMutexGuard guard(Lock());
    ClearState(trackPicks[slot].state);
}

void tSearchFrontEnd::ClearIconPick(int32_t slot)
{
    if (!ValidSlot(slot)) return;
    tMutexGuard guard(Lock());
    ClearState(iconPicks[slot].state);
}

// ----- single-slot kinds -----------------------------------------------------------

void tSearchFrontEnd::ListNearestWaypoints(const tLatLon& position, int16_t wanted)
{
    tMutexGuard guard(Lock());
    tDataSearchClient().ListNearestWaypoints(Begin(nearestWaypoints), position, wanted, mReply);
}

void tSearchFrontEnd::ClearNearestWaypoints()
{
    tMutexGuard guard(Lock());
    ClearState(nearestWaypoints);
}

// Two kinds of search share one reply path. Text without exact goes to the nearby search under the
// fixed kNearby limits. An exact search, or one with empty text, goes by name with the caller's
// own maxResults.
void tSearchFrontEnd::SearchPlaces(const tPlaceSearchQuery& query)
{
    tMutexGuard guard(Lock());
    tPlaceSearchFields f;
    f.serial = static_cast<uint32_t>(NextSequenceNumber());
    f.requestNumber = Begin(places);
    // A search may be answered by several replies, so the flag left by the last search's final one
    // has to go before the new search starts.
    placesFinal = 0;
    f.slot = query.slot;
    f.groupName = query.groupName;
    f.categoryName = query.categoryName;
    f.categoryFlag = query.categoryFlag;
    f.text = query.text;
    f.reference = query.position;
    tDataSearchClient client;
    if (query.exact == 0 && !query.text.IsEmpty()) {
        f.maxResults = kNearbyMaxResults;
        f.distanceLimit = kNearbyDistanceLimit;
        client.SearchPlacesNearby(f, mReply);
    } else {
        f.exact = query.exact;
        f.maxResults = query.maxResults;
        client.SearchPlacesByName(f, mReply);
    }
}

// Needed to end a place search, since File leaves places pending after each reply. Once pending is
// clear, replies already queued are ignored and placeList keeps its last contents.
void tSearchFrontEnd::CancelPlaceSearch()
{
    tMutexGuard guard(Lock());
    ClearState(places);
    (void)tDataSearchClient().CancelPlaceSearch();
}

void tSearchFrontEnd::RequestTrailPoints(int16_t trail)
{
    tMutexGuard guard(Lock());
    tDataSearchClient().RequestTrailPoints(Begin(trailPoints), trail, mReply);
}

void tSearchFrontEnd::SearchIntersections(const tString& first, const tString& second, const tPlaceFilter& filter)
{
    tMutexGuard guard(Lock());
    tDataSearchClient().SearchIntersections(Begin(intersections), first, second, filter, mReply);
}

void tSearchFrontEnd::ClearIntersections()
{
    tMutexGuard guard(Lock());
    ClearState(intersections);
}

void tSearchFrontEnd::SearchStreets(const tNameEntry& street, const tPlaceFilter& filter)
{
    tMutexGuard guard(Lock());
    tDataSearchClient().SearchStreets(Begin(streets), street, filter, mReply);
}

void tSearchFrontEnd::ClearStreets()
{
    tMutexGuard guard(Lock());
    ClearState(streets);
}

void tSearchFrontEnd::SearchAddresses(int32_t houseNumber, const tNameEntry& street, const tPlaceTexts& place)
{
    tMutexGuard guard(Lock());
    tDataSearchClient().SearchAddresses(Begin(addresses), houseNumber, street, place, mReply);
}

void tSearchFrontEnd::ClearAddresses()
{
    tMutexGuard guard(Lock());
    ClearState(addresses);
}

// ----- name search ----------------------------------------------------------------

void tSearchFrontEnd::SendNameQuery(const tNameListQuery& query)
{
    // Name lists have no tRequestState. running is their only marker and stays set until
    // FileNameList or SetReplyMailbox clears it. The caller holds the mutex.
    running = 1;
    tDataSearchClient().RequestNameList(static_cast<uint32_t>(NextSequenceNumber()), query, mReply);
}

// A running search is cancelled, and its reply, aborted or complete, is what sends the waiting
// query. Only the newest waits: with A running, asking for B and then C leaves C in waitingQuery,
// and B is not sent.
bool tSearchFrontEnd::StartNameSearch(const tNameListQuery& query)
{
    tMutexGuard guard(Lock());
    if (running == 0) {
        SendNameQuery(query);
        return true;
    }
    newerWaiting = 1;
    (void)tDataSearchClient().CancelNameList();
    waitingQuery = query;
    return true;
}

void tSearchFrontEnd::CancelNameSearch()
{
    tMutexGuard guard(Lock());
    if (running != 0) (void)tDataSearchClient().CancelNameList();
}

// ----- tide and current days ---------------------------------------------------------

void tSearchFrontEnd::RequestTideDay(const tCountedHandle& station, int32_t date, int16_t samples)
{
    tMutexGuard guard(Lock());
    tDataSearchClient client;
    // The floor is the number of the last request, read before Begin moves it on: after request 7
    // the client gets floor 7 and the new request goes out as 8. Calling Begin first would make
    // the floor 8.
    client.SetTideFloor(tideDay.state.number);
    client.RequestTideDay(station, date, samples, Begin(tideDay.state), mReply);
}

void tSearchFrontEnd::RequestCurrentDay(const tCountedHandle& station, int32_t date, int16_t samples)
{
    tMutexGuard guard(Lock());
    tDataSearchClient client;
    client.SetCurrentFloor(currentDay.state.number);
    client.RequestCurrentDay(station, date, samples, Begin(currentDay.state), mReply);
}

namespace {

// Compares the number but not pending, so a further reply to the latest request replaces the
// first. The day keeps a reference to the mail itself instead of copying its records out.
int32_t FileStationDay(tStationDayResult& day, int16_t number, const tSharedRef<tMail>& reply, int32_t event)
{
    if (day.state.number != number) return -1;
    day.reply = reply;
    Accept(day.state);
    return event;
}

}  // namespace

void tSearchFrontEnd::OnTideDayReply(int16_t requestNumber, const tSharedRef<tMail>& reply)
{
    int32_t event = -1;
    {
        tMutexGuard guard(Lock());
        event = FileStationDay(tideDay, requestNumber, reply, kEventTideDayReady);
    }
    Broadcast(event);
}

void tSearchFrontEnd::OnCurrentDayReply(int16_t requestNumber, const tSharedRef<tMail>& reply)
{
    int32_t event = -1;
    {
        tMutexGuard guard(Lock());
        event = FileStationDay(currentDay, requestNumber, reply, kEventCurrentDayReady);
    }
    Broadcast(event);
}

// ----- user-data transfer --------------------------------------------------------------

void tSearchFrontEnd::SaveUserData(uint16_t mask, uint16_t drive, const tString& name, uint32_t time)
{
    // Transfers have no request number or pending state. Their progress and result replies are
    // filed as they come, so the status fields describe whichever transfer reported last.
    tMutexGuard guard(Lock());
    tDataSearchClient().SaveArchive(mask, drive, name, time, mReply);
}

void tSearchFrontEnd::LoadUserData(uint16_t mask, uint16_t drive, const tString& name)
{
    tMutexGuard guard(Lock());
    tDataSearchClient().LoadUserData(mask, drive, name, mReply);
}

void tSearchFrontEnd::SaveUserDataToPacket(const tSizedByteBuffer& packet, uint16_t mask)
{
    tMutexGuard guard(Lock());
    tDataSearchClient().SaveArchiveToPacket(packet, mask, mReply);
}

void tSearchFrontEnd::LoadUserDataFromPacket(const tSizedByteBuffer& packet, uint16_t mask)
{
    tMutexGuard guard(Lock());
    tDataSearchClient().LoadArchiveFromPacket(packet, mask, mReply);
}

// ----- filing replies ------------------------------------------------------------------

int32_t tSearchFrontEnd::FileMapPoint(const tMapPointReply& r)
{
    // The result is stored at once, but a street needs two more replies, its location and then its
    // details. If the point reply starts follow-up 3, FileStreetLocation matches 3 and asks for
    // details under 4, and FileExitDetails matches 4 and returns the event.
    for (tMapPointSlot& s : mapPoints) {
        if (!Takes(s.state, r.requestNumber)) continue;
        Accept(s.state);
        s.result = r.found;
        s.feature = r.feature;
        for (int k = 0; k < 3; ++k) s.texts[k] = r.texts[k];
        s.featureKind = r.featureKind;
        s.secondWord = r.secondWord;
        if (r.featureKind != kStreetFeatureKind) return kEventMapPointReady;
        // A street: its details follow before the page hears of it.
        s.followUp = ++followUpCounter;
        s.followUpReady = false;
        tDataSearchClient().RequestExitLocation(s.followUp, r.feature, mReply);
        return -1;
    }
    return -1;
}

// The second step of the street chain. Testing followUp for 0 keeps slots without a follow-up out,
// and the new number taken here stops the same location reply from being filed twice.
int32_t tSearchFrontEnd::FileStreetLocation(const tStreetLocationReply& r)
{
    bool taken = false;
    for (tMapPointSlot& s : mapPoints) {
        if (s.followUp == 0 || s.followUp != r.requestNumber) continue;
        taken = true;
        s.streetLocation = r.location;
        s.street = r.street;
        s.followUp = ++followUpCounter;
        tDataSearchClient().RequestExitDetails(s.followUp, r.location, mReply);
    }
    return taken ? -1 : kEventMapPointReady;
}

int32_t tSearchFrontEnd::FileExitDetails(const tExitDetailsReply& r)
{
    for (tMapPointSlot& s : mapPoints) {
        if (s.followUp == 0 || s.followUp != r.requestNumber) continue;
        s.followUpReady = true;
        s.details.Assign(r.result);
    }
    return kEventMapPointReady;
}

int32_t tSearchFrontEnd::FileNameList(const tNameListReply& r)
{
    // Has to come before the waiting query is sent, because SendNameQuery sets running again.
    // Clearing it afterwards would let StartNameSearch send a second query beside the one under
    // way.
    running = 0;
    // An aborted reply leaves the last list, count and selection in place and raises no event.
    if (r.status != kNameListAborted) {
        nameStatus = r.status;
        nameList.Assign(r.entries);
        nameCount = r.count;
        nameSelectedRow = r.selectedRow;
    }
    if (newerWaiting != 0) {
        newerWaiting = 0;
        SendNameQuery(waitingQuery);
    }
    return r.status != kNameListAborted ? kEventNameListReady : -1;
}

namespace {

int32_t FilePick(tPickSlot* slots, int16_t number, uint8_t found, uint16_t index, const tMercatorPoint* nearest,
                 int32_t event)
{
    for (int32_t i = 0; i < kSearchSlots; ++i) {
        tPickSlot& s = slots[i];
        if (!Takes(s.state, number)) continue;
        Accept(s.state);
        s.found = found;
        s.index = index;
        if (nearest != nullptr) s.nearest = *nearest;
        return event;
    }
    return -1;
}

template <class T>
int32_t FileList(tRequestState& state, int16_t number, tCountedArray<T>& out, const tCountedArray<T>& in,
                 int32_t event)
{
    if (!Takes(state, number)) return -1;
    Accept(state);
    out.Assign(in);
    return event;
}

}  // namespace

// The caller holds the mutex and passes a reply that is not null. The id picks the case and the
// cast confirms the class; an unknown id or a mismatch returns -1.
int32_t tSearchFrontEnd::File(const tSharedRef<tMail>& reply)
{
    switch (reply->id) {
    case kReplyMapPoint:
        if (const auto* r = As<tMapPointReply>(reply)) return FileMapPoint(*r);
        break;
    case kReplyStreetLocation:
        if (const auto* r = As<tStreetLocationReply>(reply)) return FileStreetLocation(*r);
        break;
    case kReplyExitDetails:
        if (const auto* r = As<tExitDetailsReply>(reply)) return FileExitDetails(*r);
        break;
    case kReplyWaypointPick:
        if (const auto* r = As<tPickReply>(reply))
            return FilePick(waypointPicks, r->requestNumber, r->found, r->index, nullptr, kEventWaypointPickReady);
        break;
    case kReplyIconPick:
        if (const auto* r = As<tPickReply>(reply))
            return FilePick(iconPicks, r->requestNumber, r->found, r->index, nullptr, kEventIconPickReady);
        break;
    case kReplyTrackPick:
        if (const auto* r = As<tTrackPickReply>(reply))
            return FilePick(trackPicks, r->requestNumber, r->found, r->track, &r->nearest, kEventTrackPickReady);
        break;
    case kReplyNearestWaypoints:
        if (const auto* r = As<tNearestWaypointsReply>(reply))
            return FileList(nearestWaypoints, r->requestNumber, nearestWaypointList, r->waypoints,
                            kEventNearestWaypointsReady);
        break;
    case kReplyPlaces:
        // Several replies per search: the kind stays pending until the page
        // cancels it, and each reply replaces the list.
        if (const auto* r = As<tPlacesReply>(reply)) {
            if (!Takes(places, r->requestNumber)) return -1;
            // Set by hand, since Accept would clear pending and the search's next reply would be
            // dropped.
            places.ready = true;
            placesFinal = r->final;
            placeList.Assign(r->places);
            return kEventPlacesReady;
        }
        break;
    case kReplyTrailPoints:
        if (const auto* r = As<tTrailPointsReply>(reply)) {
            if (!Takes(trailPoints, static_cast<int16_t>(r->tag))) return -1;
            Accept(trailPoints);
            trailPointList.elements = r->points;
            // With no array the count is forced to 0, so a reader looping up to count does not
            // touch a null one.
            trailPointList.count = r->points ? r->count : 0;
            return kEventTrailPointsReady;
        }
        break;
    case kReplyIntersections:
        if (const auto* r = As<tIntersectionsReply>(reply))
            return FileList(intersections, r->requestNumber, intersectionList, r->results, kEventIntersectionsReady);
        break;
    case kReplyStreets:
        if (const auto* r = As<tStreetsReply>(reply))
            return FileList(streets, r->requestNumber, streetList, r->results, kEventStreetsReady);
        break;
    case kReplyAddresses:
        if (const auto* r = As<tAddressesReply>(reply)) {
            const int32_t event = FileList(addresses, r->requestNumber, addressList, r->results, kEventAddressesReady);
            // The overflow flag belongs to the list just stored. Taking it from a stale reply
            // would pair it with another search's addresses.
            if (event >= 0) addressOverflow = r->overflow;
            return event;
        }
        break;
    case kReplyNameList:
        if (const auto* r = As<tNameListReply>(reply)) return FileNameList(*r);
        break;
    case kReplyArchiveSaveProgress:
        if (const auto* r = As<tTransferProgressMail>(reply)) {
            saveProgress = static_cast<int16_t>(r->percent);
            return kEventSaveProgress;
        }
        break;
    case kReplyArchiveSaveResult:
        if (const auto* r = As<tTransferResultMail>(reply)) {
            saveStatus = r->result;
            return kEventSaveDone;
        }
        break;
    case kReplyArchiveLoadProgress:
        if (const auto* r = As<tTransferProgressMail>(reply)) {
            loadProgress = static_cast<int16_t>(r->percent);
            return kEventLoadProgress;
        }
        break;
    case kReplyArchiveLoadResult:
        if (const auto* r = As<tTransferResultMail>(reply)) {
            loadStatus = r->result;
            return kEventLoadDone;
        }
        break;
    default:
        break;
    }
    return -1;
}

void tSearchFrontEnd::OnReply(const tSharedRef<tMail>& reply)
{
    if (reply == nullptr) return;
    int32_t event = -1;
    {
        // The inner block ends the guard before Broadcast, so the event goes out without the mutex
        // held here.
        tMutexGuard guard(Lock());
        event = File(reply);
    }
    Broadcast(event);
}

namespace {

void OnSearchReply(tSharedRef<tMail>& mail)
{
    tSearchFrontEnd::The().OnReply(mail);
}

// Replies 70 and 73 carry the tides subsystem's day records, filed with
// their request numbers.
void OnTideDayMail(tSharedRef<tMail>& mail)
{
    const auto* reply = dynamic_cast<const tTideReply*>(mail.Get());
    if (reply != nullptr) tSearchFrontEnd::The().OnTideDayReply(reply->requestNumber, mail);
}

void OnCurrentDayMail(tSharedRef<tMail>& mail)
{
    const auto* reply = dynamic_cast<const tCurrentReply*>(mail.Get());
    if (reply != nullptr) tSearchFrontEnd::The().OnCurrentDayReply(reply->requestNumber, mail);
}

// Reply 9 and 11 have no user.
constexpr auto MakeReplyTable()
{
    // The reply id is the index, so 77 entries cover ids 0 to 76, and ids without a handler keep
    // an empty entry. The table is built as a constant expression, so an id outside the range
    // stops compilation instead of writing past the end.
    std::array<tMailHandler, 77> t{};
    for (int16_t id : {kReplyMapPoint, kReplyWaypointPick, kReplyIconPick, kReplyArchiveSaveProgress,
                       kReplyArchiveSaveResult, kReplyArchiveLoadProgress, kReplyArchiveLoadResult, kReplyTrailPoints,
                       kReplyNearestWaypoints, kReplyPlaces, kReplyIntersections, kReplyStreets, kReplyAddresses,
                       kReplyExitDetails, kReplyStreetLocation, kReplyNameList, kReplyTrackPick}) {
        t[static_cast<size_t>(id)] = &OnSearchReply;
    }
    t[static_cast<size_t>(kTideReplyId)] = &OnTideDayMail;
    t[static_cast<size_t>(kCurrentReplyId)] = &OnCurrentDayMail;
    return t;
}

constexpr auto kReplyTable = MakeReplyTable();
constexpr std::array<tMailHandler, 1> kNoNotifications{};

}  // namespace

const tServerTables& SearchReplyTables()
{
    static const tServerTables tables{kServiceDataSearch, kReplyTable, kNoNotifications};
    return tables;
}

// ----- navigation highlights -------------------------------------------------------

namespace {

// The map views reset at start-up.
constexpr int32_t kResetMapViews = 5;
// A waypoint made from a found place: its map feature is highlighted.
constexpr int32_t kPlaceWaypointKind = 2;
// The go-to's target kind of a found place.
constexpr int32_t kPlaceTargetKind = 2;

template <class T>
tSharedRef<T> ShareList(const tGrowList<T>& list)
{
    // The copy is needed because the grow list is local to RefreshNavigation and ends with it. An
    // empty list gives an empty reference without allocating.
    if (list.count == 0) return {};
    tSharedRef<T> shared = tSharedRef<T>::NewArray(list.count);
    if (!shared) return {};
    for (int32_t i = 0; i < list.count; ++i) shared[i] = list[i];
    return shared;
}

}  // namespace

// Takes the highlights from the first source that applies: the route of a planning or route view,
// the route being followed, or a go-to to a found place.
void tSearchFrontEnd::RefreshNavigation()
{
    // No front-end field is touched: the reads below are synchronous calls
    // into the store and the map search, made without the core mutex.
    tMapView view;
    LoadMapView(0, view);
    // Returns before either list is sent, so in this mode the call leaves the present highlights
    // as they are.
    if (view.mode == kMapModeWaypointFind) return;
    tNavigationState navigation;
    LoadNavigationState(navigation);

    int32_t route = -1;
    // The view's route wins over the followed one: looking at route 4 while following route 2
    // highlights route 4.
    if (view.mode == kMapModeRoutePlanning || view.mode == kMapModeRouteView) {
        route = view.routeIndex;
    } else if (navigation.active != 0 && navigation.onRoute != 0) {
        route = navigation.route;
    }

    tGrowList<tCountedHandle> features;
    tGrowList<uint16_t> missing;
    tDataSearchClient search;
    if (route >= 0) {
        tDataStorageClient store;
        int16_t count = 0;
        if (store.GetRoutePointCount(static_cast<int16_t>(route), count) != kStoreOk) count = 0;
        for (int16_t k = 0; k < count; ++k) {
            int16_t slot = -1;
            tWaypointRecord waypoint;
            if (store.GetRoutePoint(static_cast<int16_t>(route), k, slot) != kStoreOk) continue;
            if (store.GetWaypoint(slot, waypoint) != kStoreOk || waypoint.kind != kPlaceWaypointKind) continue;
            tCountedHandle feature;
            // 0 means the feature was found. A place without one is highlighted through its
            // waypoint slot instead: with place waypoints in slots 3, 8 and 9 and only 8 not
            // found, features gets two entries and missing gets 8.
            if (search.FindFeatureCached(waypoint.position, waypoint.name, feature) == 0) {
                (void)features.Append(feature);
            } else {
                (void)missing.Append(static_cast<uint16_t>(slot));
            }
        }
    } else if (navigation.active != 0 && navigation.toWaypoint != 0 && navigation.targetKind == kPlaceTargetKind) {
        const tMercatorPoint target = LatLonToMercator(navigation.target);
        tCountedHandle feature;
        if (search.FindFeatureCached(target, navigation.targetName, feature) == 0) (void)features.Append(feature);
    }

    // Both lists are sent even when empty, so the highlights of a route or go-to that has ended do
    // not linger.
    DatabaseSetCurrentFeatureList(static_cast<int16_t>(features.count), ShareList(features));
    tPlotterClient().SetHighlightedWaypoints(static_cast<uint16_t>(missing.count), ShareList(missing));
}

void tSearchFrontEnd::NavigationChanged()
{
    // Comes before the broadcast, so the new highlights have been handed over by the time
    // listeners get the event.
    RefreshNavigation();
    Broadcast(kEventNavigationChanged);
}

void tSearchFrontEnd::ResetMapViews()
{
    // The page settings' first byte makes the views lose their cursor.
    const bool dropCursor = OverlayPageSettings().bytes[0] != 0;
    // Covers entries 0 to 4. Each view is loaded, changed and saved back, so its other fields keep
    // their stored values, and the cursor is left as stored unless dropCursor is set.
    for (int32_t entry = 0; entry < kResetMapViews; ++entry) {
        tMapView view;
        LoadMapView(entry, view);
        view.mode = 0;
        if (dropCursor) view.cursorShown = false;
        SaveMapView(entry, view, false);
    }
}
