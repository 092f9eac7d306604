// The EventGenerator's client (service 25). Made on the caller's stack for
// one or a few requests, in a task. The timer, navigation and event requests
// post a mail to the EventGenerator's mailbox and return at once; a request
// that cannot be delivered (the EventGenerator not registered yet, its queue
// full, no memory) is dropped without notice. NoteAudioSettings acts on the
// core directly in the caller's task.
#pragma once

#include <cstdint>

#include "faces/event_core.h"
#include "kernel/mail.h"
#include "kernel/service_client.h"

struct tSearchResult;
class tString;

class tEventGeneratorClient : public tServiceClient {
public:
    tEventGeneratorClient();

    // From the next periodic step on, subscriber gets tEgPeriodicTickMail
    // every max(periodMs, 5) ms (rounded down to 5 ms steps).
    void EventGeneratorStartPeriodicTimer(int32_t periodMs, tMailboxHandle subscriber);
    // Stops it; periodMs must be the value given to the start.
    void EventGeneratorStopPeriodicTimer(int32_t periodMs, tMailboxHandle subscriber);
    // After delayMs (rounded down to 5 ms steps) subscriber gets
    // tEgTimerExpiredMail {timerId} once.
    void EventGeneratorStartTimer(int32_t delayMs, int16_t timerId, tMailboxHandle subscriber);
    // Cancels one such timer that has not fired yet.
    void EventGeneratorStopTimer(int16_t timerId, tMailboxHandle subscriber);
    // Asks the navigation follower to follow a route.
    void EventGeneratorStartNavigation(uint16_t route, uint16_t leg, uint8_t chooseNearest,
                                       uint8_t firstLegFromPosition, uint8_t suppressPassed);
    // The EventGenerator task broadcasts event to the windows that want it.
    void EventGeneratorPostEvent(int32_t event);

    // Navigation entry points: direct calls into the navigation follower
    // in the caller's task (each takes the event generator's mutex).
    void EventGeneratorNavGoToWaypoint(int32_t waypoint);
    // A go-to to the map cursor's position.
    void EventGeneratorNavGoToCursor();
    void EventGeneratorNavAnchorHere();
    void EventGeneratorNavManOverboard(int32_t waypoint);
    void EventGeneratorNavGoToPlace(const tSearchResult& place);
    // Stops whatever is followed.
    void EventGeneratorNavCancel();
    void EventGeneratorNavRoutePointInserted(int32_t route, int32_t point);
    void EventGeneratorNavRoutePointRemoved(int32_t route, int32_t point);
    void EventGeneratorNavRouteReversed(int32_t route);
    void EventGeneratorNavRouteDeleted(int32_t route);
    void EventGeneratorNavWaypointMoved(int32_t waypoint);
    void EventGeneratorNavWaypointRenamed(int32_t waypoint, const tString& name);
    void EventGeneratorNavWaypointDeleted(int32_t waypoint);
    void EventGeneratorNavStopRoute();
    void EventGeneratorNavStopNavigation();
    void EventGeneratorStartTrackReplay(int16_t track);
    // The receiver parameters (record group 81) reach the follower.
    void NoteWaasParams(const int32_t values[6]);
    // The water-distance log and its stored value become 0.
    void EventGeneratorResetWaterDistance();
    // The sonar message handler lets its two history displays go (0).
    int32_t EventGeneratorReleaseSonarDisplays();
    // The event generator's sub-objects reload their settings from the store.
    void EventGeneratorReloadSettings();

    // Copies the audio settings into the core (under its mutex).
    void NoteAudioSettings(const tAudioSettingsCopy& settings);
    // The speed gauge's full scale (record group 100, an i32; 80 when
    // missing, which is then stored).
    [[nodiscard]] int32_t LoadSpeedGaugeScale();
    void StoreSpeedGaugeScale(int32_t fullScale);

private:
    void Post(const tSharedRef<tMail>& mail);
};
