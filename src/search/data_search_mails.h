// The request and reply mails of the DataSearch task (service 5).
//
// Every request is a mail class of its own whose payload ends with the reply
// mailbox the worker answers to; replies are mails of service 5 built by the
// workers. Requests that carry a request number get it back in their reply,
// so that the requester can drop answers to requests it has replaced. Texts
// are copied into the mail, handles and arrays are shared with it, and the
// mail releases them when it goes.
//
//   request                          id   reply
//   tMapPointQuery                    0   tMapPointReply 1
//   tWaypointPickQuery                2   tPickReply 3
//   tIconPickQuery                    4   tPickReply 5
//   tTrackPickQuery                  75   tTrackPickReply 76
//   tRouteLengthQuery                 8   tRouteLengthReply 9
//   tRouteLegQuery                   10   tRouteLengthReply 11
//   tSaveDefaultArchiveRequest       14   progress 12, result 13 (userdata/transfer.h)
//   tSaveArchiveRequest              61   progress 12, result 13
//   tArchivePacketRequest (to)       16   progress 12, result 13
//   tLoadDefaultArchiveRequest       19   progress 17, result 18
//   tLoadUserDataRequest             62   progress 17, result 18
//   tArchivePacketRequest (from)     15   progress 17, result 18
//   tTrailPointsRequest              20   tTrailPointsReply 21 (userdata/trail_simplify.h)
//   tNearestWaypointsQuery           22   tNearestWaypointsReply 23
//   tPlacesByNameRequest             24   tPlacesReply 25 (several)
//   tPlacesNearbyRequest             89   tPlacesReply 25 (several)
//   tIntersectionSearchRequest       35   tIntersectionsReply 36
//   tStreetSearchRequest             37   tStreetsReply 38
//   tAddressSearchRequest            45   tAddressesReply 46
//   tExitDetailsRequest              54   tExitDetailsReply 58
//   tStreetLocationRequest           57   tStreetLocationReply 59
//   tNameListRequest                 64   tNameListReply 63
//   tTideRequest                     69   tide day reply 70 (tides subsystem)
//   tCurrentRequest                  72   current day reply 73 (tides subsystem)
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/string.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"
#include "foundation/map_coordinates.h"
#include "position/viewport/map_viewport.h"
#include "search/search_records.h"
#include "storage/map_file_kinds.h"

enum : int16_t {
    kSearchMapPoint = 0,
    kSearchWaypointPick = 2,
    kSearchIconPick = 4,
    kSearchRouteLength = 8,
    kSearchRouteLeg = 10,
    kSearchSaveDefaultArchive = 14,
    kSearchLoadArchiveFromPacket = 15,
    kSearchSaveArchiveToPacket = 16,
    kSearchLoadDefaultArchive = 19,
    kSearchTrailPoints = 20,
    kSearchNearestWaypoints = 22,
    kSearchPlacesByName = 24,
    kSearchIntersections = 35,
    kSearchStreets = 37,
    kSearchAddresses = 45,
    kSearchExitDetails = 54,
    kSearchStreetLocation = 57,
    kSearchSaveArchive = 61,
    kSearchLoadUserData = 62,
    kSearchNameList = 64,
    kSearchTideDay = 69,
    kSearchCurrentDay = 72,
    kSearchTrackPick = 75,
    kSearchPlacesNearby = 89,
};

enum : int16_t {
    kReplyMapPoint = 1,
    kReplyWaypointPick = 3,
    kReplyIconPick = 5,
    kReplyRouteLength = 9,
    kReplyRouteLeg = 11,
    kReplyArchiveSaveProgress = 12,
    kReplyArchiveSaveResult = 13,
    kReplyArchiveLoadProgress = 17,
    kReplyArchiveLoadResult = 18,
    kReplyTrailPoints = 21,
    kReplyNearestWaypoints = 23,
    kReplyPlaces = 25,
    kReplyIntersections = 36,
    kReplyStreets = 38,
    kReplyAddresses = 46,
    kReplyExitDetails = 58,
    kReplyStreetLocation = 59,
    kReplyNameList = 63,
    kReplyTideDay = 70,
    kReplyCurrentDay = 73,
    kReplyTrackPick = 76,
};

// ----- requests --------------------------------------------------------------

// The base of the requests: service 5, the id, the reply mailbox.
class tSearchRequest : public tMail {
public:
    explicit tSearchRequest(int16_t id) : tMail(kServiceDataSearch, id) {}
    tMailboxHandle reply;
};

// Page key of the sending page.
struct tPageKey {
    int16_t group = 0;
    int16_t number = 0;
};

// Request 0: the map feature at a picked point of a map view.
class tMapPointQuery final : public tSearchRequest {
public:
    tMapPointQuery() : tSearchRequest(kSearchMapPoint) {}
    int16_t requestNumber = 0;
    tPageKey page;
    int16_t view = 0;
    tMercatorPoint position;
    tMapViewport viewport;
    int16_t screenX = 0;
    int16_t screenY = 0;
    int16_t tolerance = 10;
    int16_t secondTolerance = 5;
};

// Requests 2, 4 and 75: the waypoint, icon or track nearest a picked point.
class tPickQuery final : public tSearchRequest {
public:
    explicit tPickQuery(int16_t id) : tSearchRequest(id) {}
    int16_t requestNumber = 0;
    tPageKey page;
    int16_t view = 0;
    tMercatorPoint position;
    tMapViewport viewport;
    int16_t radius = 0;  // pixels
};
using tWaypointPickQuery = tPickQuery;
using tIconPickQuery = tPickQuery;
using tTrackPickQuery = tPickQuery;

// Requests 8 and 10.
class tRouteLengthQuery final : public tSearchRequest {
public:
    explicit tRouteLengthQuery(int16_t id) : tSearchRequest(id) {}
    int16_t requestNumber = 0;
    int16_t route = 0;  // 0..99
    int16_t point = 0;  // request 10 only
};
using tRouteLegQuery = tRouteLengthQuery;

// The archive file requests: content selection (section mask) and drive.
class tArchiveFileRequest : public tSearchRequest {
public:
    using tSearchRequest::tSearchRequest;
    uint16_t mask = 0;
    uint16_t drive = 0;
};

// Request 14: and the archive time.
class tSaveDefaultArchiveRequest final : public tArchiveFileRequest {
public:
    tSaveDefaultArchiveRequest() : tArchiveFileRequest(kSearchSaveDefaultArchive) {}
    uint32_t time = 0;  // seconds since 1 January 2000, 0 when unknown
};

// Request 61: and the file name and archive time.
class tSaveArchiveRequest final : public tArchiveFileRequest {
public:
    tSaveArchiveRequest() : tArchiveFileRequest(kSearchSaveArchive) {}
    tString name;
    uint32_t time = 0;
};

// Request 19.
class tLoadDefaultArchiveRequest final : public tArchiveFileRequest {
public:
    tLoadDefaultArchiveRequest() : tArchiveFileRequest(kSearchLoadDefaultArchive) {}
};

// Request 62: and the file name.
class tLoadUserDataRequest final : public tArchiveFileRequest {
public:
    tLoadUserDataRequest() : tArchiveFileRequest(kSearchLoadUserData) {}
    tString name;
};

// Requests 16 and 15: the serial packet (shared bytes and length) and the
// content selection.
class tArchivePacketRequest final : public tSearchRequest {
public:
    explicit tArchivePacketRequest(int16_t id) : tSearchRequest(id) {}
    tSizedByteBuffer packet;
    uint16_t mask = 0;
};

// Request 20: the points derived from a stored trail.
class tTrailPointsRequest final : public tSearchRequest {
public:
    tTrailPointsRequest() : tSearchRequest(kSearchTrailPoints) {}
    int16_t requestNumber = 0;
    int16_t trail = 0;
};

// Request 22.
class tNearestWaypointsQuery final : public tSearchRequest {
public:
    tNearestWaypointsQuery() : tSearchRequest(kSearchNearestWaypoints) {}
    int16_t requestNumber = 0;
    tLatLon position;
    int16_t wanted = 0;
};

// The fields requests 24 and 89 share.
struct tPlaceSearchFields {
    uint32_t serial = 0;  // a NextSequenceNumber value, against the cancel stamp
    int16_t requestNumber = 0;
    int32_t slot = 0;
    tString groupName;
    tString categoryName;
    uint8_t categoryFlag = 0;
    tString text;
    uint8_t exact = 0;  // request 24 only
    tLatLon reference;
    int16_t maxResults = 0;
    int32_t distanceLimit = 0;  // sea miles, request 89 only
};

// Requests 24 (places by name) and 89 (places near a position).
class tPlaceSearchRequest final : public tSearchRequest {
public:
    explicit tPlaceSearchRequest(int16_t id) : tSearchRequest(id) {}
    tPlaceSearchFields fields;
};
using tPlacesByNameRequest = tPlaceSearchRequest;
using tPlacesNearbyRequest = tPlaceSearchRequest;

// Request 35.
class tIntersectionSearchRequest final : public tSearchRequest {
public:
    tIntersectionSearchRequest() : tSearchRequest(kSearchIntersections) {}
    int16_t requestNumber = 0;
    tString firstStreet;
    tString secondStreet;
    tPlaceFilter filter;
};

// Request 37.
class tStreetSearchRequest final : public tSearchRequest {
public:
    tStreetSearchRequest() : tSearchRequest(kSearchStreets) {}
    int16_t requestNumber = 0;
    tNameEntry street;
    tPlaceFilter filter;
};

// Request 45.
class tAddressSearchRequest final : public tSearchRequest {
public:
    tAddressSearchRequest() : tSearchRequest(kSearchAddresses) {}
    int16_t requestNumber = 0;
    int32_t houseNumber = 0;
    tNameEntry street;
    tPlaceTexts place;
};

// The three numbers that name one highway exit (or one street's place).
struct tExitReference {
    int32_t library = 0;  // an i16 kept in a 32-bit word
    int32_t highway = 0;
    int32_t exit = 0;
};

// Request 54.
class tExitDetailsRequest final : public tSearchRequest {
public:
    tExitDetailsRequest() : tSearchRequest(kSearchExitDetails) {}
    int16_t requestNumber = 0;
    tExitReference exit;
};

// Request 57.
class tStreetLocationRequest final : public tSearchRequest {
public:
    tStreetLocationRequest() : tSearchRequest(kSearchStreetLocation) {}
    int16_t requestNumber = 0;
    tCountedHandle feature;
};

// The query of a name list page (request 64, and the front end's waiting
// query).
struct tNameListQuery {
    int32_t slot = 0;
    tString groupName;
    tString categoryName;
    uint8_t categoryFlag = 0;
    tString text;
    int16_t pageSize = 0;
    int16_t rowsBefore = 0;
};

// Request 64.
class tNameListRequest final : public tSearchRequest {
public:
    tNameListRequest() : tSearchRequest(kSearchNameList) {}
    uint32_t serial = 0;
    tNameListQuery query;
};

// Requests 69 (tide day) and 72 (current day).
class tStationDayRequest final : public tSearchRequest {
public:
    explicit tStationDayRequest(int16_t id) : tSearchRequest(id) {}
    tCountedHandle station;
    int32_t date = 0;     // seconds since 1 January 2000
    int16_t samples = 0;  // the tide station page passes 332
    int16_t requestNumber = 0;
};
using tTideRequest = tStationDayRequest;
using tCurrentRequest = tStationDayRequest;

// ----- replies ---------------------------------------------------------------

// The base of the replies that carry a request number.
class tSearchReply : public tMail {
public:
    tSearchReply(int16_t id, int16_t requestNumber) : tMail(kServiceDataSearch, id), requestNumber(requestNumber) {}
    int16_t requestNumber;
};

// Reply 1.
class tMapPointReply final : public tSearchReply {
public:
    explicit tMapPointReply(int16_t requestNumber) : tSearchReply(kReplyMapPoint, requestNumber) {}
    uint8_t found = 0;
    tCountedHandle feature;
    tString texts[3];
    int32_t featureKind = 0;
    int32_t secondWord = 0;
};

// Replies 3 and 5.
class tPickReply final : public tSearchReply {
public:
    tPickReply(int16_t id, int16_t requestNumber) : tSearchReply(id, requestNumber) {}
    uint8_t found = 0;
    uint16_t index = 0;  // waypoint slot or icon index, 0 when none
};

// Reply 76.
class tTrackPickReply final : public tSearchReply {
public:
    explicit tTrackPickReply(int16_t requestNumber) : tSearchReply(kReplyTrackPick, requestNumber) {}
    uint8_t found = 0;
    uint16_t track = 0;
    tMercatorPoint nearest;
};

// Replies 9 and 11.
class tRouteLengthReply final : public tSearchReply {
public:
    tRouteLengthReply(int16_t id, int16_t requestNumber) : tSearchReply(id, requestNumber) {}
    double length = 0;  // sea miles
};

// Reply 23.
class tNearestWaypointsReply final : public tSearchReply {
public:
    explicit tNearestWaypointsReply(int16_t requestNumber) : tSearchReply(kReplyNearestWaypoints, requestNumber) {}
    tCountedArray<tNearbyWaypoint> waypoints;
};

// Reply 25: several per search; final is 1 on the last.
class tPlacesReply final : public tSearchReply {
public:
    explicit tPlacesReply(int16_t requestNumber) : tSearchReply(kReplyPlaces, requestNumber) {}
    uint8_t final = 0;
    tCountedArray<tNearbyResult> places;
};

// Reply 36.
class tIntersectionsReply final : public tSearchReply {
public:
    explicit tIntersectionsReply(int16_t requestNumber) : tSearchReply(kReplyIntersections, requestNumber) {}
    tCountedArray<tIntersectionResult> results;
};

// Reply 38.
class tStreetsReply final : public tSearchReply {
public:
    explicit tStreetsReply(int16_t requestNumber) : tSearchReply(kReplyStreets, requestNumber) {}
    tCountedArray<tStreetResult> results;
};

// Reply 46.
class tAddressesReply final : public tSearchReply {
public:
    explicit tAddressesReply(int16_t requestNumber) : tSearchReply(kReplyAddresses, requestNumber) {}
    tCountedArray<tAddressResult> results;
    uint8_t overflow = 0;
};

// Reply 58.
class tExitDetailsReply final : public tSearchReply {
public:
    explicit tExitDetailsReply(int16_t requestNumber) : tSearchReply(kReplyExitDetails, requestNumber) {}
    tSearchResult result;
};

// Reply 59: the street's place in the name index, sent on as request 54.
class tStreetLocationReply final : public tSearchReply {
public:
    explicit tStreetLocationReply(int16_t requestNumber) : tSearchReply(kReplyStreetLocation, requestNumber) {}
    tExitReference location;
    tNameEntry street;
};

// Reply 63: status 1 when the request was aborted before a page was built.
class tNameListReply final : public tMail {
public:
    tNameListReply() : tMail(kServiceDataSearch, kReplyNameList) {}
    int32_t status = 0;
    tCountedArray<tNameListEntry> entries;
    int16_t count = 0;
    int16_t selectedRow = 0;
};
inline constexpr int32_t kNameListAborted = 1;
