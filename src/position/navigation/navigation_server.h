// The Navigation service (service 16): an init-only server that follows the
// GPS fixes and, while a leg is active, keeps the distance, bearings,
// cross-track, along-track, velocity made good and time to go to the leg's
// target. After every fix it posts one navigation mail to each subscriber.
// On request it also steers the GPS simulator along the route: the
// simulated course points at the current target, and a held next leg is
// taken over once the target lies behind.
//
// The server has no requests of its own; its clients call the state
// directly under its mutex. Lock order: the Navigation state before the GPS
// state (steering saves the simulator settings with this mutex held). The
// follower's remaining route distance is read lock-free through a hook, so
// this state never waits for the follower's mutex while it holds its own.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/containers.h"
#include "kernel/init_server.h"
#include "kernel/mail.h"
#include "kernel/service_client.h"
#include "kernel/service_registry.h"
#include "kernel/sync.h"
#include "position/gps/gps_records.h"
#include "position/gps/gps_settings.h"
#include "position/navigation/nav_geometry.h"
#include "position/navigation/navigation_record.h"

inline constexpr int16_t kNavigationMailId = 0;
inline constexpr int16_t kNavigationSubscriberCapacity = 20;

// The navigation mail: the subscriber's event id, then the record.
class tNavigationMail final : public tMail {
public:
    tNavigationMail(int16_t eventId, const tNavigationRecord& record)
        : tMail(kServiceNavigation, kNavigationMailId), eventId(eventId), record(record)
    {
    }
    int16_t eventId;
    tNavigationRecord record;
};

// What the server needs of its neighbours; replaced in tests.
struct tNavigationServerHooks {
    // The GPS service's fix list: subscribe / unsubscribe (event id, mailbox).
    std::function<void(uint16_t, tMailboxHandle)> subscribeFix;
    std::function<void(uint16_t, tMailboxHandle)> unsubscribeFix;
    // The simulator settings through the GPS client (the save applies them).
    std::function<void(tGpsSimulatorSettings&)> loadSimulator;
    std::function<void(const tGpsSimulatorSettings&)> saveSimulator;
    // The follower's remaining route distance, nm, read without its mutex.
    std::function<double()> routeDistance;
};
[[nodiscard]] tNavigationServerHooks DefaultNavigationServerHooks();

class tNavigationServerState {
public:
    static tNavigationServerState& The();
    explicit tNavigationServerState(tNavigationServerHooks hooks = DefaultNavigationServerHooks());

    // Client operations (each takes the mutex).
    void StartLeg(const tLatLon& from, const tLatLon& to, uint8_t immediate);
    void Stop();
    void SetLegHold(uint8_t steer);
    void Subscribe(uint16_t eventId, tMailboxHandle subscriber);
    void Unsubscribe(uint16_t eventId, tMailboxHandle subscriber);
    void ClearStatusFlags();

    // Mail of the server: GPS fix mails and the registry's notices; other
    // mail has no effect (NavigationHandleMail).
    void OnMail(const tMail& mail);
    // Each takes the mutex.
    void OnFix(const tGpsFixRecord& fix);
    void OnServiceRegistered(int32_t service);
    void SetOwnMailbox(tMailboxHandle handle);

    // The record a navigation mail carries now (takes the mutex).
    [[nodiscard]] tNavigationRecord Snapshot();

    // Members in the unit's order; read them under the mutex.
    tLatLon heldStart;
    tLatLon heldTarget;
    uint8_t legHeld = 0;
    uint8_t steering = 0;
    tNavSolution steer;
    uint8_t navigationActive = 0;
    tNavSolution main;
    tMailboxHandle ownMailbox;
    tMutex mutex{0, "Navigation"};
    tSubscriptionList subscribers{kNavigationSubscriberCapacity};
    uint8_t gpsSubscribed = 0;
    uint8_t haveFix = 0;
    tGpsFixRecord lastFix;

private:
    void HoldLeg(const tLatLon& from, const tLatLon& to, uint8_t immediate);
    void TakeHeldLeg();
    void Steer(const tLatLon& position);
    tNavigationRecord Record(double routeDistance) const;
    void PostMails(double routeDistance);

    tNavigationServerHooks mHooks;
};

// The client of service 16: calls the state directly in the caller's task.
class tNavigationClient : public tServiceClient {
public:
    tNavigationClient() : tServiceClient(kServiceNavigation) {}

    void StartLeg(const tLatLon& from, const tLatLon& to, uint8_t immediate)
    {
        tNavigationServerState::The().StartLeg(from, to, immediate);
    }
    void Stop() { tNavigationServerState::The().Stop(); }
    void SetLegHold(uint8_t steer) { tNavigationServerState::The().SetLegHold(steer); }
    void Subscribe(uint16_t eventId, tMailboxHandle subscriber)
    {
        tNavigationServerState::The().Subscribe(eventId, subscriber);
    }
    void Unsubscribe(uint16_t eventId, tMailboxHandle subscriber)
    {
        tNavigationServerState::The().Unsubscribe(eventId, subscriber);
    }
    void ClearStatusFlags() { tNavigationServerState::The().ClearStatusFlags(); }
};

// Set-up function (from the task table).
void NavigationTask(tInitServerSetup* setup);
