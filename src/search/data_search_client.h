// The client of the DataSearch task (service 5).
//
// Request operations fill a request mail (data_search_mails.h) and post it
// without waiting; the answer comes later to the reply mailbox named last. A
// post that fails (no DataSearch mailbox yet, a full queue) is not reported,
// and no answer will come. The cancel controls cut running searches short
// from any task; the synchronous queries run their routine in the caller's
// task and empty their outputs when it fails.
//
// Other names of these operations used by the find pages:
//   AbortNameSearch      tSearchFrontEnd::CancelNameSearch (CancelNameList here)
//   AskTideDay           tSearchFrontEnd::RequestTideDay (RequestTideDay here)
//   StartNearestSearch   tSearchFrontEnd::SearchPlaces (request 24 or 89)
#pragma once

#include <cstdint>

#include "kernel/service_client.h"
#include "search/data_search_mails.h"
#include "search/recent_finds.h"

class tDataSearchClient : public tServiceClient {
public:
    tDataSearchClient();

    void QueryMapPoint(int16_t requestNumber, tPageKey page, int16_t view, const tMercatorPoint& position,
                       const tMapViewport& viewport, int16_t screenX, int16_t screenY, int16_t tolerance,
                       int16_t secondTolerance, tMailboxHandle reply);                                     // 0
    void PickWaypoint(int16_t requestNumber, tPageKey page, int16_t view, const tMercatorPoint& position,
                      const tMapViewport& viewport, int16_t radius, tMailboxHandle reply);                 // 2
    void PickIcon(int16_t requestNumber, tPageKey page, int16_t view, const tMercatorPoint& position,
                  const tMapViewport& viewport, int16_t radius, tMailboxHandle reply);                     // 4
    void PickTrack(int16_t requestNumber, tPageKey page, int16_t view, const tMercatorPoint& position,
                   const tMapViewport& viewport, int16_t radius, tMailboxHandle reply);                    // 75
    void RequestRouteLength(int16_t requestNumber, int16_t route, tMailboxHandle reply);                // 8
    void RequestRouteLegLength(int16_t requestNumber, int16_t route, int16_t point, tMailboxHandle reply);  // 10
    void SaveDefaultArchive(uint16_t mask, uint16_t drive, uint32_t time, tMailboxHandle reply);        // 14
    void SaveArchive(uint16_t mask, uint16_t drive, const tString& name, uint32_t time,
                     tMailboxHandle reply);                                                                // 61
    void LoadDefaultArchive(uint16_t mask, uint16_t drive, tMailboxHandle reply);                         // 19
    void LoadUserData(uint16_t mask, uint16_t drive, const tString& name, tMailboxHandle reply);          // 62
    void SaveArchiveToPacket(const tSizedByteBuffer& packet, uint16_t mask, tMailboxHandle reply);        // 16
    void LoadArchiveFromPacket(const tSizedByteBuffer& packet, uint16_t mask, tMailboxHandle reply);      // 15
    void RequestTrailPoints(int16_t requestNumber, int16_t trail, tMailboxHandle reply);                  // 20
    void ListNearestWaypoints(int16_t requestNumber, const tLatLon& position, int16_t wanted,
                              tMailboxHandle reply);                                                       // 22
    void SearchPlacesByName(const tPlaceSearchFields& fields, tMailboxHandle reply);                     // 24
    void SearchPlacesNearby(const tPlaceSearchFields& fields, tMailboxHandle reply);                     // 89
    void SearchIntersections(int16_t requestNumber, const tString& first, const tString& second,
                             const tPlaceFilter& filter, tMailboxHandle reply);                            // 35
    void SearchStreets(int16_t requestNumber, const tNameEntry& street, const tPlaceFilter& filter,
                       tMailboxHandle reply);                                                              // 37
    void SearchAddresses(int16_t requestNumber, int32_t houseNumber, const tNameEntry& street,
                         const tPlaceTexts& place, tMailboxHandle reply);                                  // 45
    void RequestExitDetails(int16_t requestNumber, const tExitReference& exit, tMailboxHandle reply);     // 54
    void RequestExitLocation(int16_t requestNumber, const tCountedHandle& feature, tMailboxHandle reply); // 57
    void RequestNameList(uint32_t serial, const tNameListQuery& query, tMailboxHandle reply);            // 64
    void RequestTideDay(const tCountedHandle& station, int32_t date, int16_t samples, int16_t requestNumber,
                        tMailboxHandle reply);                                                             // 69
    void RequestCurrentDay(const tCountedHandle& station, int32_t date, int16_t samples,
                           int16_t requestNumber, tMailboxHandle reply);                                   // 72

    // Cancel controls (any task): the name-list and place-search stamps
    // return their new sequence number.
    uint32_t CancelNameList();
    uint32_t CancelPlaceSearch();
    void CancelPointQuery();
    void SetTideFloor(int16_t floor);
    void SetCurrentFloor(int16_t floor);

    // Synchronous queries: the routine's status, outputs emptied when it is
    // not 0.
    int32_t FindFeatureCached(const tMercatorPoint& position, const tString& name, tCountedHandle& feature);
    int32_t CountSearchableEntries(int32_t& count);
    // Moves a page of the name list of query's category by steps names
    // (negative: backward); empties nothing.
    int32_t ScrollNameList(const tNameListQuery& query, const tCountedArray<tNameListEntry>& page, int16_t steps,
                           tCountedArray<tNameListEntry>& newPage, int16_t& stepsTaken);

    // Record (102, 0).
    void LoadRecentFinds(tRecentFindsList& list);
    void SaveRecentFinds(const tRecentFindsList& list);

private:
    void Post(const tSharedRef<tMail>& request);
    template <class T>
    void PostFileRequest(uint16_t mask, uint16_t drive, tMailboxHandle reply, const tString* name,
                         const uint32_t* time);
};
