/*
 * Turns each request call into one mail: Make builds it with the reply mailbox already set, the
 * operation or a small helper copies the arguments in, and Post hands it to the service's mailbox.
 * When memory runs out a null reference travels the same path and ends quietly, either at the
 * operation's own test or in Post. The cancel, floor, synchronous and recent-finds operations
 * build no mail and call a search routine directly in the caller's task. The code here adds no
 * fields of its own to the client, so calls depend on each other only through the request numbers
 * and serials the caller supplies.
 */
#include "search/data_search_client.h"

#include "search/data_search_task.h"
#include "search/map_search.h"
#include "search/name_list.h"

// The same service number goes into every mail through tSearchRequest, so the mailbox a request is
// sent to and the service it names agree.
tDataSearchClient::tDataSearchClient() : tServiceClient(kServiceDataSearch) {}

// The one way out for every request here. The mail must be completely filled before this call,
// since the worker may read it as soon as it is queued.
void tDataSearchClient::Post(const tSharedRef<tMail>& request)
{
    // PickWaypoint, SaveArchiveToPacket, RequestTideDay and their like pass a helper's result
    // straight in without looking at it, so this test is what stops a null request from being
    // sent.
    if (request == nullptr) return;
    (void)MailboxSend(GetServerHandle(), request, kMailCallTimeoutMs);
}

namespace {

// A new request of class T (null when memory ran out), its reply mailbox set.
template <class T, class... A>
tSharedRef<T> Make(tMailboxHandle reply, A... args)
{
    // The extra arguments go to T's constructor: an id for classes that serve several requests,
    // such as tPickQuery, and nothing for classes that fix their own id.
    tSharedRef<T> r = tSharedRef<T>::New(args...);
    if (r) r->reply = reply;
    return r;
}

// Builds the mail for requests 2, 4 and 75, which differ only in id. The id alone tells the worker
// what to look for, so it must be one of these three.
tSharedRef<tPickQuery> Pick(int16_t id, int16_t requestNumber, tPageKey page, int16_t view,
                            const tMercatorPoint& position, const tMapViewport& viewport, int16_t radius,
                            tMailboxHandle reply)
{
    tSharedRef<tPickQuery> r = Make<tPickQuery>(reply, id);
    // Hands the null on instead of filling it; Post then drops it.
    if (!r) return r;
    r->requestNumber = requestNumber;
    r->page = page;
    r->view = view;
    r->position = position;
    r->viewport = viewport;
    r->radius = radius;
    return r;
}

// Builds requests 16 and 15, where the id alone decides the direction: save into the packet or
// load from it. The mail shares the packet's bytes with the caller, so they should be left alone
// until the result mail has come.
tSharedRef<tArchivePacketRequest> PacketRequest(int16_t id, const tSizedByteBuffer& packet, uint16_t mask,
                                                tMailboxHandle reply)
{
    tSharedRef<tArchivePacketRequest> r = Make<tArchivePacketRequest>(reply, id);
    if (!r) return r;
    r->packet = packet;
    r->mask = mask;
    return r;
}

// Builds requests 69 and 72, which have the same layout; date counts seconds since 1 January 2000.
tSharedRef<tStationDayRequest> StationDay(int16_t id, const tCountedHandle& station, int32_t date, int16_t samples,
                                          int16_t requestNumber, tMailboxHandle reply)
{
    tSharedRef<tStationDayRequest> r = Make<tStationDayRequest>(reply, id);
    if (!r) return r;
    r->station = station;
    r->date = date;
    r->samples = samples;
    r->requestNumber = requestNumber;
    return r;
}

}  // namespace

// Both tolerances are overwritten, so the defaults of 10 and 5 in tMapPointQuery have no effect on
// requests sent from here.
void tDataSearchClient::QueryMapPoint(int16_t requestNumber, tPageKey page, int16_t view,
                                      const tMercatorPoint& position, const tMapViewport& viewport, int16_t screenX,
                                      int16_t screenY, int16_t tolerance, int16_t secondTolerance,
                                      tMailboxHandle reply)
{
    tSharedRef<tMapPointQuery> r = Make<tMapPointQuery>(reply);
    if (!r) return;
    r->requestNumber = requestNumber;
    r->page = page;
    r->view = view;
    r->position = position;
    r->viewport = viewport;
    r->screenX = screenX;
    r->screenY = screenY;
    r->tolerance = tolerance;
    r->secondTolerance = secondTolerance;
    Post(r);
}

void tDataSearchClient::PickWaypoint(int16_t requestNumber, tPageKey page, int16_t view,
                                     const tMercatorPoint& position, const tMapViewport& viewport, int16_t radius,
                                     tMailboxHandle reply)
{
    Post(Pick(kSearchWaypointPick, requestNumber, page, view, position, viewport, radius, reply));
}

void tDataSearchClient::PickIcon(int16_t requestNumber, tPageKey page, int16_t view, const tMercatorPoint& position,
                                 const tMapViewport& viewport, int16_t radius, tMailboxHandle reply)
{
    Post(Pick(kSearchIconPick, requestNumber, page, view, position, viewport, radius, reply));
}

// Goes out in the same mail class as the other two picks, but the answer is a tTrackPickReply, not
// a tPickReply: it adds the nearest position to the track number.
void tDataSearchClient::PickTrack(int16_t requestNumber, tPageKey page, int16_t view, const tMercatorPoint& position,
                                  const tMapViewport& viewport, int16_t radius, tMailboxHandle reply)
{
    Post(Pick(kSearchTrackPick, requestNumber, page, view, position, viewport, radius, reply));
}

// Leaves point at its default 0, as only request 10 uses it.
void tDataSearchClient::RequestRouteLength(int16_t requestNumber, int16_t route, tMailboxHandle reply)
{
    tSharedRef<tRouteLengthQuery> r = Make<tRouteLengthQuery>(reply, kSearchRouteLength);
    if (!r) return;
    r->requestNumber = requestNumber;
    r->route = route;
    Post(r);
}

// Shares its mail class with RequestRouteLength; the answer comes as id 11 instead of 9, which is
// how a receiver tells a leg from a whole route.
void tDataSearchClient::RequestRouteLegLength(int16_t requestNumber, int16_t route, int16_t point,
                                              tMailboxHandle reply)
{
    tSharedRef<tRouteLengthQuery> r = Make<tRouteLengthQuery>(reply, kSearchRouteLeg);
    if (!r) return;
    r->requestNumber = requestNumber;
    r->route = route;
    r->point = point;
    Post(r);
}

// Fills any of the four archive file requests. T decides which optional fields exist: request 14
// has a time, 62 a name, 61 both and 19 neither. The caller must pass a valid pointer for each
// field T has, and may pass null for the others.
template <class T>
void tDataSearchClient::PostFileRequest(uint16_t mask, uint16_t drive, tMailboxHandle reply, const tString* name,
                                        const uint32_t* time)
{
    tSharedRef<T> r = Make<T>(reply);
    if (r == nullptr) return;
    r->mask = mask;
    r->drive = drive;
    // The test is made at compile time, so for a class without the field the assignment is
    // discarded and the null pointer is never followed. A field renamed in the mail class would be
    // skipped without a compile error.
    if constexpr (requires { r->name; }) r->name = *name;
    if constexpr (requires { r->time; }) r->time = *time;
    Post(r);
}

void tDataSearchClient::SaveDefaultArchive(uint16_t mask, uint16_t drive, uint32_t time, tMailboxHandle reply)
{
    // Pointing at the parameter is sound because the value is copied into the mail before
    // PostFileRequest returns.
    PostFileRequest<tSaveDefaultArchiveRequest>(mask, drive, reply, nullptr, &time);
}

void tDataSearchClient::SaveArchive(uint16_t mask, uint16_t drive, const tString& name, uint32_t time,
                                    tMailboxHandle reply)
{
    PostFileRequest<tSaveArchiveRequest>(mask, drive, reply, &name, &time);
}

void tDataSearchClient::LoadDefaultArchive(uint16_t mask, uint16_t drive, tMailboxHandle reply)
{
    PostFileRequest<tLoadDefaultArchiveRequest>(mask, drive, reply, nullptr, nullptr);
}

void tDataSearchClient::LoadUserData(uint16_t mask, uint16_t drive, const tString& name, tMailboxHandle reply)
{
    PostFileRequest<tLoadUserDataRequest>(mask, drive, reply, &name, nullptr);
}

void tDataSearchClient::SaveArchiveToPacket(const tSizedByteBuffer& packet, uint16_t mask, tMailboxHandle reply)
{
    Post(PacketRequest(kSearchSaveArchiveToPacket, packet, mask, reply));
}

void tDataSearchClient::LoadArchiveFromPacket(const tSizedByteBuffer& packet, uint16_t mask, tMailboxHandle reply)
{
    Post(PacketRequest(kSearchLoadArchiveFromPacket, packet, mask, reply));
}

void tDataSearchClient::RequestTrailPoints(int16_t requestNumber, int16_t trail, tMailboxHandle reply)
{
    tSharedRef<tTrailPointsRequest> r = Make<tTrailPointsRequest>(reply);
    if (!r) return;
    r->requestNumber = requestNumber;
    r->trail = trail;
    Post(r);
}

void tDataSearchClient::ListNearestWaypoints(int16_t requestNumber, const tLatLon& position, int16_t wanted,
                                             tMailboxHandle reply)
{
    tSharedRef<tNearestWaypointsQuery> r = Make<tNearestWaypointsQuery>(reply);
    if (!r) return;
    r->requestNumber = requestNumber;
    r->position = position;
    r->wanted = wanted;
    Post(r);
}

// The answer comes as several reply 25 mails, so the requester has to keep collecting until one
// has final set to 1. The serial in fields is what a later CancelPlaceSearch is compared with.
void tDataSearchClient::SearchPlacesByName(const tPlaceSearchFields& fields, tMailboxHandle reply)
{
    tSharedRef<tPlaceSearchRequest> r = Make<tPlaceSearchRequest>(reply, kSearchPlacesByName);
    if (!r) return;
    r->fields = fields;
    // Only request 89 uses the limit. The caller's fields are const and stay as they are; just the
    // copy in the mail is cleared.
    r->fields.distanceLimit = 0;
    Post(r);
}

void tDataSearchClient::SearchPlacesNearby(const tPlaceSearchFields& fields, tMailboxHandle reply)
{
    tSharedRef<tPlaceSearchRequest> r = Make<tPlaceSearchRequest>(reply, kSearchPlacesNearby);
    if (!r) return;
    r->fields = fields;
    // The counterpart for request 89: exact matching belongs to the search by name, so a value
    // left over in shared fields does not travel with this request.
    r->fields.exact = 0;
    Post(r);
}

// Takes the two streets as plain texts, while SearchStreets and SearchAddresses need a tNameEntry.
void tDataSearchClient::SearchIntersections(int16_t requestNumber, const tString& first, const tString& second,
                                            const tPlaceFilter& filter, tMailboxHandle reply)
{
    tSharedRef<tIntersectionSearchRequest> r = Make<tIntersectionSearchRequest>(reply);
    if (!r) return;
    r->requestNumber = requestNumber;
    r->firstStreet = first;
    r->secondStreet = second;
    r->filter = filter;
    Post(r);
}

void tDataSearchClient::SearchStreets(int16_t requestNumber, const tNameEntry& street, const tPlaceFilter& filter,
                                      tMailboxHandle reply)
{
    tSharedRef<tStreetSearchRequest> r = Make<tStreetSearchRequest>(reply);
    if (!r) return;
    r->requestNumber = requestNumber;
    r->street = street;
    r->filter = filter;
    Post(r);
}

// Narrows by place texts instead of a tPlaceFilter; reply 46 carries an overflow flag beside its
// results.
void tDataSearchClient::SearchAddresses(int16_t requestNumber, int32_t houseNumber, const tNameEntry& street,
                                        const tPlaceTexts& place, tMailboxHandle reply)
{
    tSharedRef<tAddressSearchRequest> r = Make<tAddressSearchRequest>(reply);
    if (!r) return;
    r->requestNumber = requestNumber;
    r->houseNumber = houseNumber;
    r->street = street;
    r->place = place;
    Post(r);
}

void tDataSearchClient::RequestExitDetails(int16_t requestNumber, const tExitReference& exit, tMailboxHandle reply)
{
    tSharedRef<tExitDetailsRequest> r = Make<tExitDetailsRequest>(reply);
    if (!r) return;
    r->requestNumber = requestNumber;
    r->exit = exit;
    // Cuts the library number to its low 16 bits and widens it again with sign, so the worker gets
    // a proper i16 value whatever the upper half held: 65537 becomes 1, and 65535 becomes -1.
    r->exit.library = static_cast<int16_t>(exit.library);
    Post(r);
}

// First of two steps when only a feature handle is known: reply 59 brings a tExitReference, which
// RequestExitDetails takes to fetch the details.
void tDataSearchClient::RequestExitLocation(int16_t requestNumber, const tCountedHandle& feature,
                                            tMailboxHandle reply)
{
    tSharedRef<tStreetLocationRequest> r = Make<tStreetLocationRequest>(reply);
    if (!r) return;
    r->requestNumber = requestNumber;
    r->feature = feature;
    Post(r);
}

// The reply carries no request number, only a status, so it cannot be matched to its query by
// number as other answers can. The serial lets CancelNameList stop the request.
void tDataSearchClient::RequestNameList(uint32_t serial, const tNameListQuery& query, tMailboxHandle reply)
{
    tSharedRef<tNameListRequest> r = Make<tNameListRequest>(reply);
    if (!r) return;
    r->serial = serial;
    r->query = query;
    Post(r);
}

void tDataSearchClient::RequestTideDay(const tCountedHandle& station, int32_t date, int16_t samples,
                                       int16_t requestNumber, tMailboxHandle reply)
{
    Post(StationDay(kSearchTideDay, station, date, samples, requestNumber, reply));
}

void tDataSearchClient::RequestCurrentDay(const tCountedHandle& station, int32_t date, int16_t samples,
                                          int16_t requestNumber, tMailboxHandle reply)
{
    Post(StationDay(kSearchCurrentDay, station, date, samples, requestNumber, reply));
}

// Sends no mail, so the cancel does not wait in the queue behind the search it is meant to stop.
uint32_t tDataSearchClient::CancelNameList()
{
    return RaiseNameSearchAbort();
}

uint32_t tDataSearchClient::CancelPlaceSearch()
{
    return RaisePlaceSearchAbort();
}

void tDataSearchClient::CancelPointQuery()
{
    RaisePointQueryAbort();
}

// Tides and currents have separate floors; setting one leaves the other as it was.
void tDataSearchClient::SetTideFloor(int16_t floor)
{
    SetTideRequestFloor(floor);
}

void tDataSearchClient::SetCurrentFloor(int16_t floor)
{
    SetCurrentRequestFloor(floor);
}

int32_t tDataSearchClient::FindFeatureCached(const tMercatorPoint& position, const tString& name,
                                             tCountedHandle& feature)
{
    // The leading :: is needed here and in the calls below: without it the name would mean this
    // member, and the function would call itself.
    const int32_t status = ::FindFeatureCached(position, name, feature);
    // Any status other than 0 replaces the handle, so a feature the caller held before the call is
    // gone after a failed lookup.
    if (status != 0) feature = tCountedHandle();
    return status;
}

// On failure newPage and stepsTaken are not cleared here, so check the status before using either.
int32_t tDataSearchClient::ScrollNameList(const tNameListQuery& query, const tCountedArray<tNameListEntry>& page,
                                          int16_t steps, tCountedArray<tNameListEntry>& newPage, int16_t& stepsTaken)
{
    return ::ScrollNameList(query, page, steps, newPage, stepsTaken);
}

int32_t tDataSearchClient::CountSearchableEntries(int32_t& count)
{
    ::CountSearchableEntries(count);
    // The status is a constant, which leaves count as the only result that tells the caller
    // anything.
    return 0;
}

void tDataSearchClient::LoadRecentFinds(tRecentFindsList& list)
{
    ::LoadRecentFinds(list);
}

void tDataSearchClient::SaveRecentFinds(const tRecentFindsList& list)
{
    ::SaveRecentFinds(list);
}
