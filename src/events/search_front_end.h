// The event generator's search front end: pages never wait for the
// DataSearch task. An operation numbers its request (a counter per kind,
// incremented before each request), posts it naming the EventGenerator's
// mailbox as the reply mailbox and marks it pending. The EventGenerator task
// hands the replies (service 5) to the front end, which keeps only the reply
// to the newest request of its kind, files the result, marks it ready and
// broadcasts that kind's event; the page copies the result out under the
// core mutex. A newer request of a kind makes older replies void.
//
//   operation                  request  reply      event
//   QueryMapPoint (slot)       0        1          17 (after 57/59 and 54/58 for streets)
//   RequestFeatureDetails      54       58         17
//   PickWaypoint (slot)        2        3          18
//   PickTrack (slot)           75       76         19
//   PickIcon (slot)            4        5          20
//   ListNearestWaypoints       22       23         23
//   SearchPlaces               24 / 89  25 (many)  24
//   RequestTrailPoints         20       21         25
//   SearchIntersections        35       36         26
//   SearchStreets              37       38         27
//   SearchAddresses            45       46         35
//   StartNameSearch            64       63         39 (not for an aborted search)
//   RequestTideDay             69       70         40
//   RequestCurrentDay          72       73         41
//   SaveUserData, ..ToPacket   61, 16   12, 13     32, 33
//   LoadUserData, ..FromPacket 62, 15   17, 18     30, 31
//
// Every operation takes the core mutex; events are broadcast after it is
// released. Other names the find pages use for these operations:
//   AbortNameSearch          CancelNameSearch
//   AskTideDay               RequestTideDay
//   StartNearestSearch       SearchPlaces
//   CancelNearestSearch      CancelPlaceSearch
//   StartNearestWaypoints    ListNearestWaypoints
//   StartAddressSearch       SearchAddresses   (tStreetName = tNameEntry,
//   StartStreetSearch        SearchStreets      tLocality = tPlaceTexts,
//   StartIntersectionSearch  SearchIntersections tSearchArea = tPlaceFilter)
//   CancelAddressSearch ...  ClearAddresses, ClearStreets, ClearIntersections
//   RequestExitServices      RequestFeatureDetails
#pragma once

#include <cstdint>

#include "events/selected_map_item.h"
#include "kernel/server_dispatch.h"
#include "search/data_search_mails.h"
#include "search/search_records.h"

inline constexpr int32_t kSearchSlots = 5;
// Request 89's fixed limits.
inline constexpr int32_t kNearbyDistanceLimit = 26;  // sea miles, round(26.069...)
inline constexpr int16_t kNearbyMaxResults = 1000;
// The feature kind of a street in reply 1: its details follow.
inline constexpr int32_t kStreetFeatureKind = 8;

// The events the front end broadcasts.
enum : int32_t {
    kEventMapPointReady = 17,
    kEventWaypointPickReady = 18,
    kEventTrackPickReady = 19,
    kEventIconPickReady = 20,
    kEventNearestWaypointsReady = 23,
    kEventPlacesReady = 24,
    kEventTrailPointsReady = 25,
    kEventIntersectionsReady = 26,
    kEventStreetsReady = 27,
    kEventLoadProgress = 30,
    kEventLoadDone = 31,
    kEventSaveProgress = 32,
    kEventSaveDone = 33,
    kEventAddressesReady = 35,
    kEventNavigationChanged = 38,
    kEventNameListReady = 39,
    kEventTideDayReady = 40,
    kEventCurrentDayReady = 41,
};
// The name the Navigate Trail menu item listens for.
inline constexpr int32_t kTrailRouteReadyEvent = kEventTrailPointsReady;

// The common state of one request kind (or slot).
struct tRequestState {
    bool pending = false;
    bool ready = false;
    int16_t number = 0;  // the request number of the newest request
};

struct tMapPointSlot {
    tRequestState state;
    uint8_t result = 0;  // found flag of reply 1
    tCountedHandle feature;
    tString texts[3];
    int32_t featureKind = 0;
    int32_t secondWord = 0;
    // Street follow-up: request 57, then 54.
    int16_t followUp = 0;
    bool followUpReady = false;
    tExitReference streetLocation;
    tNameEntry street;
    tSearchResult details;
};

struct tPickSlot {
    tRequestState state;
    uint8_t found = 0;
    uint16_t index = 0;
    tMercatorPoint nearest;  // track picks
};

// Arguments of a place search.
struct tPlaceSearchQuery {
    int32_t slot = 0;
    tString groupName;
    tString categoryName;
    uint8_t categoryFlag = 0;
    tString text;
    uint8_t exact = 0;
    tLatLon position;
    int16_t maxResults = 0;
};

// A kept station day: the reply mail of the tides subsystem, shared.
struct tStationDayResult {
    tRequestState state;
    tSharedRef<tMail> reply;
};

class tSearchFrontEnd {
public:
    static tSearchFrontEnd& The();

    // At EventGenerator start-up: the reply mailbox of every request. Clears
    // running and sends a waiting name query.
    void SetReplyMailbox(tMailboxHandle handle);
    [[nodiscard]] tMailboxHandle ReplyMailbox() const { return mReply; }

    // ----- requests (any task) -------------------------------------------
    void QueryMapPoint(int32_t slot, tPageKey page, int16_t view, const tMercatorPoint& position,
                       const tMapViewport& viewport, int16_t screenX, int16_t screenY, int16_t tolerance,
                       int16_t secondTolerance);
    void ClearMapPoint(int32_t slot);
    void RequestFeatureDetails(int32_t slot, const tExitReference& exit);
    void PickWaypoint(int32_t slot, tPageKey page, int16_t view, const tMercatorPoint& position,
                      const tMapViewport& viewport, int16_t radius);
    void PickTrack(int32_t slot, tPageKey page, int16_t view, const tMercatorPoint& position,
                   const tMapViewport& viewport, int16_t radius);
    void PickIcon(int32_t slot, tPageKey page, int16_t view, const tMercatorPoint& position,
                  const tMapViewport& viewport, int16_t radius);
    void ClearWaypointPick(int32_t slot);
    void ClearTrackPick(int32_t slot);
    void ClearIconPick(int32_t slot);
    void ListNearestWaypoints(const tLatLon& position, int16_t wanted);
    void ClearNearestWaypoints();
    // Request 89 (26 nm, 1000 results) for a text without exact, else 24.
    void SearchPlaces(const tPlaceSearchQuery& query);
    void CancelPlaceSearch();
    void RequestTrailPoints(int16_t trail);
    void SearchIntersections(const tString& first, const tString& second, const tPlaceFilter& filter);
    void ClearIntersections();
    void SearchStreets(const tNameEntry& street, const tPlaceFilter& filter);
    void ClearStreets();
    void SearchAddresses(int32_t houseNumber, const tNameEntry& street, const tPlaceTexts& place);
    void ClearAddresses();
    // Sends at once when no name search runs; otherwise cuts the running one
    // short and keeps this query as the one waiting (a later call replaces
    // it). Always true.
    bool StartNameSearch(const tNameListQuery& query);
    void CancelNameSearch();
    // Set the request floor to the last number of the kind, then send the
    // next number.
    void RequestTideDay(const tCountedHandle& station, int32_t date, int16_t samples);
    void RequestCurrentDay(const tCountedHandle& station, int32_t date, int16_t samples);
    void SaveUserData(uint16_t mask, uint16_t drive, const tString& name, uint32_t time);
    void LoadUserData(uint16_t mask, uint16_t drive, const tString& name);
    void SaveUserDataToPacket(const tSizedByteBuffer& packet, uint16_t mask);
    void LoadUserDataFromPacket(const tSizedByteBuffer& packet, uint16_t mask);

    // ----- navigation highlights ---------------------------------------------
    // Hands the map features of the navigation target to the map database
    // and the route points made from found places whose feature is not in the
    // maps to the Plotter (its highlighted waypoints), so that both are drawn
    // highlighted. Nothing when map view 0 hides the navigation display
    // (mode 6). The route is the one map view 0 shows in modes 4 and 5, else
    // the followed route.
    void RefreshNavigation();
    // RefreshNavigation, then event 38. Called after every change of
    // navigation and when the maps or the stored data change.
    void NavigationChanged();
    // Start-up and settings reload: map views 0 to 4 leave their navigation
    // display mode (back to 0), and lose their cursor when the first byte of
    // the page settings (record group 26) is set.
    void ResetMapViews();

    // ----- replies (EventGenerator task) ------------------------------------
    // Files a reply of service 5 and broadcasts its event; a stale reply is
    // dropped without one.
    void OnReply(const tSharedRef<tMail>& reply);
    // The tide (current) day replies, given their request number.
    void OnTideDayReply(int16_t requestNumber, const tSharedRef<tMail>& reply);
    void OnCurrentDayReply(int16_t requestNumber, const tSharedRef<tMail>& reply);

    // ----- results (read under the core mutex) ------------------------------
    tMapPointSlot mapPoints[kSearchSlots];
    int16_t mapPointCounter = 0;
    int16_t followUpCounter = 0;
    tPickSlot waypointPicks[kSearchSlots];
    tPickSlot trackPicks[kSearchSlots];
    tPickSlot iconPicks[kSearchSlots];
    int16_t waypointPickCounter = 0;
    int16_t trackPickCounter = 0;
    int16_t iconPickCounter = 0;

    tRequestState nearestWaypoints;
    tCountedArray<tNearbyWaypoint> nearestWaypointList;
    tRequestState places;
    uint8_t placesFinal = 0;
    tCountedArray<tNearbyResult> placeList;
    tRequestState trailPoints;
    tCountedArray<tMercatorPoint> trailPointList;
    tRequestState intersections;
    tCountedArray<tIntersectionResult> intersectionList;
    tRequestState streets;
    tCountedArray<tStreetResult> streetList;
    tRequestState addresses;
    tCountedArray<tAddressResult> addressList;
    uint8_t addressOverflow = 0;

    uint8_t running = 0;       // a name search runs
    uint8_t newerWaiting = 0;  // a newer name query waits for it
    tNameListQuery waitingQuery;
    int32_t nameStatus = 0;
    tCountedArray<tNameListEntry> nameList;
    int16_t nameCount = 0;
    int16_t nameSelectedRow = 0;

    tStationDayResult tideDay;
    tStationDayResult currentDay;

    // What each map window's cursor selects (selected_map_item.h).
    tSelectedMapItem selectedItems[kSelectableMapWindows];

    int16_t saveProgress = 0;
    int32_t saveStatus = 0;
    int16_t loadProgress = 0;
    int32_t loadStatus = 0;

private:
    void SendNameQuery(const tNameListQuery& query);
    // Files a reply under the mutex; the event to broadcast after it, or -1.
    int32_t File(const tSharedRef<tMail>& reply);
    int32_t FileMapPoint(const tMapPointReply& r);
    int32_t FileStreetLocation(const tStreetLocationReply& r);
    int32_t FileExitDetails(const tExitDetailsReply& r);
    int32_t FileNameList(const tNameListReply& r);

    tMailboxHandle mReply;
};

// The EventGenerator's dispatch of service 5 mail (the DataSearch replies).
[[nodiscard]] const tServerTables& SearchReplyTables();
