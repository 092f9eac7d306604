// The route-leg sequencer: where the unit navigates to (a stored waypoint,
// a position or a route, leg by leg), kept as the persistent navigation
// state (record group 27), handed leg by leg to the Navigation service, and
// adjusted when the followed route or waypoint is edited or deleted.
//
// Every operation takes the event generator's mutex (recursive) for its
// whole run; temporary store and Navigation clients are made on the stack.
#pragma once

#include <cstdint>

#include "foundation/streams.h"
#include "foundation/string.h"
#include "kernel/mail.h"
#include "foundation/map_coordinates.h"

inline constexpr int32_t kNavigationStateGroup = 27;

// Target kinds.
inline constexpr int32_t kTargetStoredWaypoint = 0;
inline constexpr int32_t kTargetPosition = 1;
inline constexpr int32_t kTargetPlace = 2;

// The stored navigation state (record group 27, entry 0).
struct tNavigationState {
    uint8_t active = 0;
    uint8_t keepPosition = 0;  // a go-to to the position navigation started at (anchor point)
    uint8_t toWaypoint = 0;    // a go-to to a stored waypoint or a found place
    uint8_t onRoute = 0;
    tLatLon legStart;
    tLatLon target;
    tString targetName;
    int32_t targetSymbol = 0;
    int16_t route = -1;
    int16_t leg = -1;
    uint8_t firstLegFromPosition = 0;
    tLatLon routeEnd;
    tString routeEndName;
    int32_t routeEndValue = 0;
    int32_t targetKind = kTargetStoredWaypoint;
    int16_t targetWaypoint = 0;
    uint8_t manOverboard = 0;
    uint8_t reservedByte = 0;
    int16_t reservedWord = 0;
};

// The stream form of record 27 (little-endian). A stream that runs out
// leaves the stream's end-of-data flag set and the fields not read as they
// were.
void ReadNavigationState(tBufferedStream& in, tNavigationState& state);
void WriteNavigationState(tBufferedStream& out, const tNavigationState& state);

// Reads record 27; missing, unreadable or short: the defaults, written back.
void LoadNavigationState(tNavigationState& state);
// Writes record 27 and commits it at once.
void StoreNavigationState(const tNavigationState& state);

class tRouteLegSequencer {
public:
    // Start-up: remembers the reply mailbox, reads record 27 and hands the
    // stored leg to the Navigation service (a route that lost its points
    // is stopped).
    void Restore(tMailboxHandle mailbox);
    void Reset();
    void Stop();
    void SaveState();

    // Each says whether the target could be set.
    bool GoToWaypoint(int16_t slot, const tLatLon& from, bool manOverboard);
    void GoToPosition(const tLatLon& from, const tLatLon& to, const tString& name, int32_t symbol,
                      bool keepPosition);
    void GoToPlace(int32_t kind, const tLatLon& to, const tLatLon& from, const tString& name, int32_t symbol);
    void StartRoute(int16_t route, int16_t leg, bool chooseNearest, const tLatLon& from, bool firstLegFromPosition);
    bool StartLeg(int16_t leg, bool clearFirstLegFlag, bool immediate);
    // Next leg after arrival or passing; false at the end of the route.
    bool AdvanceOnArrival();
    bool AdvanceOnPassing() { return AdvanceOnArrival(); }

    // Edits of the route or waypoint being followed; those returning bool
    // say true when navigation ended.
    void WaypointRenamed(int16_t slot, const tString& name);
    void WaypointMoved(int16_t slot);
    bool WaypointDeleted(int16_t slot);
    void RoutePointInserted(int16_t route, int16_t index);
    bool RoutePointRemoved(int16_t route, int16_t index);
    void RouteReversed(int16_t route);
    bool RouteDeleted(int16_t route);
    bool StopRoute();
    bool StopGoTo();

    [[nodiscard]] int16_t GetLeg();
    [[nodiscard]] int16_t GetLegBeforeTarget();
    [[nodiscard]] int16_t GetRoute();
    [[nodiscard]] tLatLon GetLegStart();
    [[nodiscard]] tLatLon GetTarget();
    [[nodiscard]] tLatLon GetRouteEnd();
    void GetTargetName(tString& out);
    void GetRouteEndName(tString& out);
    [[nodiscard]] bool IsActive();
    [[nodiscard]] bool IsManOverboard();
    [[nodiscard]] double RemainingDistance();
    // A copy of the state (under the mutex).
    [[nodiscard]] tNavigationState State();

    // The leg nearest to position (0: head for the first point).
    [[nodiscard]] static int16_t NearestLeg(int16_t route, const tLatLon& position);

    // Takes state as it stands, without the store or the Navigation
    // service (tests); ResetForTest takes the empty state.
    void SetStateForTest(const tNavigationState& state);
    void ResetForTest() { SetStateForTest(tNavigationState{}); }

private:
    bool SetTargetWaypoint(int16_t slot, const tLatLon& from, bool immediate, const tString& fallbackName,
                           bool addToRecent, const tString& routeEndName);
    // A go-to to a position or a found place.
    void GoToTarget(int32_t kind, bool toWaypoint, bool keepPosition, const tLatLon& from, const tLatLon& to,
                    const tString& name, int32_t symbol);
    void ComputeRemainingDistance();
    void AddToRecentFinds(const tLatLon& position, const tString& name);
    void SetComputation(bool on);

    double mRemainingDistance = 0.0;
    tNavigationState mState;
    tMailboxHandle mMailbox;
};
