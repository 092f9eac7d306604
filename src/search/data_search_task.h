// The DataSearch task (service 5): runs the long searches and jobs other
// tasks post to it, one request at a time, through its request table of 92
// slots; each worker posts its own answers to the reply mailbox its request
// names. Mails of another service, ids without a handler and notification
// ids are released unanswered.
//
// Workers that later parts of the search bring are reached through
// DataSearchWorkers(): a slot left empty answers nothing, so a requester that
// waits for it waits in vain (the front end keeps such a kind pending).
//
// The abort state lets other tasks cut a running search short. Each item is
// a single atomic value written without a lock (relaxed order): a worker
// reads it between steps and sees a raised flag at its next check.
//
// Other names of the abort state, as the map code knows them:
//   | name              | here                                          |
//   | QueryAbortFlag    | pointQueryAbort                               |
//   | SearchAbortFlag   | the placeSearch and nameSearch cancel stamps  |
//   | AbortAllSearches  | CancelSearches                                |
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/server_dispatch.h"
#include "search/data_search_mails.h"

inline constexpr int32_t kDataSearchRequestIds = 92;       // ids 0..91
inline constexpr int32_t kDataSearchNotificationIds = 28;  // ids 10000..10027

// Workers of the search requests, each given its request (the payload) and
// the reply mailbox last.
template <class R>
using tSearchWorker = void (*)(const R& request, tMailboxHandle reply);

struct tDataSearchWorkers {
    tSearchWorker<tMapPointQuery> findFeatureAtPoint = nullptr;              // 0
    tSearchWorker<tPickQuery> findNearestWaypointAtPoint = nullptr;          // 2
    tSearchWorker<tPickQuery> findNearestIconAtPoint = nullptr;              // 4
    tSearchWorker<tRouteLengthQuery> computeRouteLength = nullptr;           // 8
    tSearchWorker<tRouteLengthQuery> computeRouteLegLength = nullptr;        // 10
    tSearchWorker<tNearestWaypointsQuery> listNearestWaypoints = nullptr;    // 22
    tSearchWorker<tPlaceSearchRequest> searchPlacesByName = nullptr;         // 24
    tSearchWorker<tIntersectionSearchRequest> findIntersections = nullptr;   // 35
    tSearchWorker<tStreetSearchRequest> findFeaturesByName = nullptr;        // 37
    tSearchWorker<tAddressSearchRequest> findAddresses = nullptr;            // 45
    tSearchWorker<tExitDetailsRequest> getExitDetails = nullptr;             // 54
    tSearchWorker<tStreetLocationRequest> locateExitFeature = nullptr;       // 57
    tSearchWorker<tNameListRequest> getNameListPage = nullptr;               // 64
    tSearchWorker<tStationDayRequest> predictTideDay = nullptr;              // 69
    tSearchWorker<tStationDayRequest> predictCurrentDay = nullptr;           // 72
    tSearchWorker<tPickQuery> findNearestTrackAtPoint = nullptr;             // 75
    tSearchWorker<tPlaceSearchRequest> searchPlacesNearby = nullptr;         // 89
};

// The workers the task calls (set before the task runs, or by tests).
[[nodiscard]] tDataSearchWorkers& DataSearchWorkers();

// A cancel stamp: the sequence number of the last cancel and whether one
// was made.
struct tCancelStamp {
    std::atomic<uint32_t> sequence{0};
    std::atomic<uint8_t> set{0};
};

struct tDataSearchAbortState {
    std::atomic<uint8_t> pointQueryAbort{0};
    tCancelStamp placeSearch;
    tCancelStamp nameSearch;
    std::atomic<int16_t> tideFloor{0};
    std::atomic<int16_t> currentFloor{0};
};

[[nodiscard]] tDataSearchAbortState& DataSearchAbortState();

void RaisePointQueryAbort();
uint32_t RaisePlaceSearchAbort();
uint32_t RaiseNameSearchAbort();
void SetTideRequestFloor(int16_t floor);
void SetCurrentRequestFloor(int16_t floor);
// Raises the point-query flag and both cancel stamps and empties the
// feature cache (before the map database replaces its libraries).
void CancelSearches();
// Raises the search-abort flag: both name-search cancel stamps (the map
// categories were scanned again).
void RaiseSearchAbortFlag();
// True when a tide (current) request of that number is older than the floor
// and is to be skipped: the floor is not 0 and the number is not above it.
[[nodiscard]] bool TideRequestStale(int16_t requestNumber);
[[nodiscard]] bool CurrentRequestStale(int16_t requestNumber);

// The request and notification tables as data.
[[nodiscard]] const tServerTables& DataSearchTables();

// Installs what the map database tells the searches (the cancels above when
// it replaces or rescans its libraries) and the opener of the libraries'
// tide sections; start-up calls it before the tasks run.
void InstallMapSearchHooks();

// Task entry (from the task table): registers service 5 and serves its
// mailbox for ever.
void DataSearchTask(int32_t arg);
