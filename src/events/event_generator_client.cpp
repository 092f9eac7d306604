#include "events/event_generator_client.h"

#include "events/sonar_message_handler.h"
#include "userdata/settings_records.h"

#include "events/event_generator_messages.h"
#include "events/navigation_follower.h"
#include "events/search_front_end.h"
#include "kernel/service_registry.h"

tEventGeneratorClient::tEventGeneratorClient() : tServiceClient(kServiceEventGenerator) {}

void tEventGeneratorClient::Post(const tSharedRef<tMail>& mail)
{
    if (mail) (void)MailboxSend(GetServerHandle(), mail, kMailCallTimeoutMs);
}

void tEventGeneratorClient::EventGeneratorStartPeriodicTimer(int32_t periodMs, tMailboxHandle subscriber)
{
    Post(tSharedRef<tMail>(tSharedRef<tEgPeriodicTimerMail>::New(kEgStartPeriodicTimer, periodMs, subscriber)));
}

void tEventGeneratorClient::EventGeneratorStopPeriodicTimer(int32_t periodMs, tMailboxHandle subscriber)
{
    Post(tSharedRef<tMail>(tSharedRef<tEgPeriodicTimerMail>::New(kEgStopPeriodicTimer, periodMs, subscriber)));
}

void tEventGeneratorClient::EventGeneratorStartTimer(int32_t delayMs, int16_t timerId, tMailboxHandle subscriber)
{
    Post(tSharedRef<tMail>(tSharedRef<tEgStartTimerMail>::New(delayMs, timerId, subscriber)));
}

void tEventGeneratorClient::EventGeneratorStopTimer(int16_t timerId, tMailboxHandle subscriber)
{
    Post(tSharedRef<tMail>(tSharedRef<tEgStopTimerMail>::New(timerId, subscriber)));
}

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

void tEventGeneratorClient::EventGeneratorCancelNavigation()
{
    tNavigationFollower::The().CancelNavigation();
}

void tEventGeneratorClient::EventGeneratorGoToCursor()
{
    tNavigationFollower::The().GoToCursor();
}

void tEventGeneratorClient::EventGeneratorResetWaterDistance()
{
    tSonarDataHandler::The().ResetWaterDistance();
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
    LoadStreamedRecord(
        kSpeedGaugeGroup, 0, [&](tMemoryStream& in) { in.ReadI32(scale); },
        [&](tMemoryStream& out) {
            scale = kSpeedGaugeDefault;
            out.WriteI32(scale);
        });
    return scale;
}

void tEventGeneratorClient::StoreSpeedGaugeScale(int32_t fullScale)
{
    StoreStreamedRecord(kSpeedGaugeGroup, 0, [&](tMemoryStream& out) { out.WriteI32(fullScale); });
}
