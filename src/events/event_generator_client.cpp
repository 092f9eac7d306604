/*
 * Carries requests from other tasks to the event generator by two routes. Timer requests, the
 * start of a route and broadcast events become mails that Post sends to the service's mailbox, so
 * they run later on the EventGenerator task. The remaining navigation, sonar and settings calls go
 * straight to the shared objects and have run on the caller's own task by the time they return.
 * The speed gauge scale is a stored record, read and written here without involving the event
 * generator.
 */
#include "faces/event_generator_client.h"

#include "sonar/sonar_message_handler.h"
#include "userdata/settings_records.h"

#include "events/event_generator.h"
#include "faces/event_generator_messages.h"
#include "position/navigation/navigation_follower.h"
#include "events/search_front_end.h"
#include "kernel/service_registry.h"

tEventGeneratorClient::tEventGeneratorClient() : tServiceClient(kServiceEventGenerator) {}

// An empty reference is dropped silently, and the result of the send is discarded, so no caller
// learns that its request was lost.
void tEventGeneratorClient::Post(const tSharedRef<tMail>& mail)
{
    if (mail) (void)MailboxSend(GetServerHandle(), mail, kMailCallTimeoutMs);
}

void tEventGeneratorClient::EventGeneratorStartPeriodicTimer(int32_t periodMs, tMailboxHandle subscriber)
{
    Post(tSharedRef<tMail>(tSharedRef<tEgPeriodicTimerMail>::New(kEgStartPeriodicTimer, periodMs, subscriber)));
}

// Stopping uses the same mail class as starting and differs only in the request id; period and
// subscriber are both passed on to the core.
void tEventGeneratorClient::EventGeneratorStopPeriodicTimer(int32_t periodMs, tMailboxHandle subscriber)
{
    Post(tSharedRef<tMail>(tSharedRef<tEgPeriodicTimerMail>::New(kEgStopPeriodicTimer, periodMs, subscriber)));
}

// The handler turns both numbers unsigned: a delay of -1 would arrive as 4294967295, and timer id
// -1 as 65535. EventGeneratorStopTimer's id is converted the same way, so the two still match.
void tEventGeneratorClient::EventGeneratorStartTimer(int32_t delayMs, int16_t timerId, tMailboxHandle subscriber)
{
    Post(tSharedRef<tMail>(tSharedRef<tEgStartTimerMail>::New(delayMs, timerId, subscriber)));
}

void tEventGeneratorClient::EventGeneratorStopTimer(int16_t timerId, tMailboxHandle subscriber)
{
    Post(tSharedRef<tMail>(tSharedRef<tEgStopTimerMail>::New(timerId, subscriber)));
}

// Unlike the other navigation calls this one is queued, so a direct call made right after it, such
// as EventGeneratorNavCancel, can reach the follower first.
void tEventGeneratorClient::EventGeneratorStartNavigation(uint16_t route, uint16_t leg, uint8_t chooseNearest,
                                                          uint8_t firstLegFromPosition, uint8_t suppressPassed)
{
    Post(tSharedRef<tMail>(
        tSharedRef<tEgStartNavigationMail>::New(route, leg, chooseNearest, firstLegFromPosition, suppressPassed)));
}

void tEventGeneratorClient::EventGeneratorPostEvent(int32_t event)
{
    Post(tSharedRef<tMail>(tSharedRef<tEgBroadcastEventMail>::New(event)));
}

void tEventGeneratorClient::NoteAudioSettings(const tAudioSettingsCopy& settings)
{
    tEventGenerator::The().NoteAudioSettings(settings);
}

// The follower takes 16-bit numbers, so waypoint must fit int16_t: 40000 would arrive as -25536.
// The same holds for the other route, point and waypoint arguments that are cast below.
void tEventGeneratorClient::EventGeneratorNavGoToWaypoint(int32_t waypoint)
{
    tNavigationFollower::The().GoToWaypoint(static_cast<int16_t>(waypoint));
}

void tEventGeneratorClient::EventGeneratorNavGoToCursor()
{
    tMercatorPoint cursor;
    {
        // The cursor is copied under the core's mutex, so that its coordinates belong together;
        // the lock is released before the follower is called.
        tMutexGuard guard(tEventGenerator::The().Mutex());
        cursor = tEventGenerator::The().cursor;
    }
    tNavigationFollower::The().GoToCursor(MercatorToLatLon(cursor));
}

void tEventGeneratorClient::EventGeneratorNavAnchorHere()
{
    tNavigationFollower::The().AnchorHere();
}

void tEventGeneratorClient::EventGeneratorNavManOverboard(int32_t waypoint)
{
    tNavigationFollower::The().ManOverboard(static_cast<int16_t>(waypoint));
}

void tEventGeneratorClient::EventGeneratorNavGoToPlace(const tSearchResult& place)
{
    tNavigationFollower::The().GoToPlace(place);
}

void tEventGeneratorClient::EventGeneratorNavCancel()
{
    tNavigationFollower::The().CancelNavigation();
}

void tEventGeneratorClient::EventGeneratorNavRoutePointInserted(int32_t route, int32_t point)
{
    tNavigationFollower::The().RoutePointInserted(static_cast<int16_t>(route), static_cast<int16_t>(point));
}

void tEventGeneratorClient::EventGeneratorNavRoutePointRemoved(int32_t route, int32_t point)
{
    tNavigationFollower::The().RoutePointRemoved(static_cast<int16_t>(route), static_cast<int16_t>(point));
}

void tEventGeneratorClient::EventGeneratorNavRouteReversed(int32_t route)
{
    tNavigationFollower::The().RouteReversed(static_cast<int16_t>(route));
}

void tEventGeneratorClient::EventGeneratorNavRouteDeleted(int32_t route)
{
    tNavigationFollower::The().RouteDeleted(static_cast<int16_t>(route));
}

void tEventGeneratorClient::EventGeneratorNavWaypointMoved(int32_t waypoint)
{
    tNavigationFollower::The().WaypointMoved(static_cast<int16_t>(waypoint));
}

void tEventGeneratorClient::EventGeneratorNavWaypointRenamed(int32_t waypoint, const tString& name)
{
    tNavigationFollower::The().WaypointRenamed(static_cast<int16_t>(waypoint), name);
}

void tEventGeneratorClient::EventGeneratorNavWaypointDeleted(int32_t waypoint)
{
    tNavigationFollower::The().WaypointDeleted(static_cast<int16_t>(waypoint));
}

void tEventGeneratorClient::EventGeneratorNavStopRoute()
{
    tNavigationFollower::The().StopRoute();
}

void tEventGeneratorClient::EventGeneratorNavStopNavigation()
{
    tNavigationFollower::The().StopNavigation();
}

void tEventGeneratorClient::EventGeneratorStartTrackReplay(int16_t track)
{
    tNavigationFollower::The().StartTrackReplay(track);
}

// The [6] in the parameter is only a pointer to the compiler, so the caller must itself see that
// six values are readable.
void tEventGeneratorClient::NoteWaasParams(const int32_t values[6])
{
    tNavigationFollower::The().SetReceiverParams(values);
}

void tEventGeneratorClient::EventGeneratorResetWaterDistance()
{
    tSonarDataHandler::The().ResetWaterDistance();
}

// The 0 is a constant and says nothing about how the release went.
int32_t tEventGeneratorClient::EventGeneratorReleaseSonarDisplays()
{
    tSonarDataHandler::The().ReleaseDisplays();
    return 0;
}

void tEventGeneratorClient::EventGeneratorReloadSettings()
{
    tEventGenerator::The().ReloadSettings();
}

namespace {
constexpr int32_t kSpeedGaugeGroup = 100;
constexpr int32_t kSpeedGaugeDefault = 80;
}  // namespace

int32_t tEventGeneratorClient::LoadSpeedGaugeScale()
{
    int32_t scale = kSpeedGaugeDefault;
    // Both callbacks work on the local scale by reference. The second one sets it back to 80
    // before writing, so the stored and the returned value agree whatever a read left there.
    LoadStreamedRecord(
        kSpeedGaugeGroup, 0, [&](tMemoryStream& in) { in.ReadI32(scale); },
        [&](tMemoryStream& out) {
            scale = kSpeedGaugeDefault;
            out.WriteI32(scale);
        });
    return scale;
}

// Writes the single 32-bit value that LoadSpeedGaugeScale reads; the two layouts must stay the
// same.
void tEventGeneratorClient::StoreSpeedGaugeScale(int32_t fullScale)
{
    StoreStreamedRecord(kSpeedGaugeGroup, 0, [&](tMemoryStream& out) { out.WriteI32(fullScale); });
}
