#include "events/event_generator_task.h"
#include "position/gps/gps_client.h"

#include <cstring>

#include <array>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "events/data_item_mail.h"
#include "events/event_generator.h"
#include "faces/event_generator_client.h"
#include "faces/event_settings.h"
#include "foundation/group_manager_requests.h"
#include "events/card_status.h"
#include "faces/event_generator_messages.h"
#include "events/map_view_registry.h"
#include "position/navigation/navigation_follower.h"
#include "events/search_front_end.h"
#include "sonar/sonar_message_handler.h"
#include "sonar/sonar_display.h"
#include "events/sun_moon_relay.h"
#include "host/can_port.h"
#include "kernel/mail.h"
#include "kernel/server_dispatch.h"
#include "kernel/service_registry.h"
#include "kernel/sync.h"
#include "kernel/tick.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_programming_screen.h"
#include "position/gps/gps_mails.h"
#include "position/navigation/navigation_server.h"
#include "position/serial/serial_client.h"
#include "userdata/settings_records.h"
#include "ui/services/alarms_service.h"
#include "ui/services/audio_client.h"

namespace {

// The handlers get the mail by its class; a mail of the right id but another
// class (no sender in the firmware makes one) is dropped.
template <class M>
M* As(tSharedRef<tMail>& mail)
{
    return dynamic_cast<M*>(mail.Get());
}

void OnTimerExpired(tSharedRef<tMail>& mail)
{
    if (auto* m = As<tEgTimerExpiredMail>(mail)) tEventGenerator::The().OnTimerExpired(static_cast<uint16_t>(m->timerId));
}

void OnPeriodicStep(tSharedRef<tMail>& /*mail*/)
{
    tEventGenerator::The().PeriodicStep();
}

void OnStartPeriodicTimer(tSharedRef<tMail>& mail)
{
    if (auto* m = As<tEgPeriodicTimerMail>(mail)) tEventGenerator::The().StartPeriodicTimer(m->periodMs, m->subscriber);
}

void OnStopPeriodicTimer(tSharedRef<tMail>& mail)
{
    if (auto* m = As<tEgPeriodicTimerMail>(mail)) tEventGenerator::The().StopPeriodicTimer(m->periodMs, m->subscriber);
}

void OnStartTimer(tSharedRef<tMail>& mail)
{
    if (auto* m = As<tEgStartTimerMail>(mail)) {
        tEventGenerator::The().StartTimer(static_cast<uint32_t>(m->delayMs), static_cast<uint16_t>(m->timerId),
                                          m->subscriber);
    }
}

void OnStopTimer(tSharedRef<tMail>& mail)
{
    if (auto* m = As<tEgStopTimerMail>(mail)) tEventGenerator::The().StopTimer(static_cast<uint16_t>(m->timerId), m->subscriber);
}

void OnBroadcastEvent(tSharedRef<tMail>& mail)
{
    if (auto* m = As<tEgBroadcastEventMail>(mail)) tEventGenerator::The().BroadcastEvent(m->event);
}

void OnStartNavigation(tSharedRef<tMail>& mail)
{
    if (auto* m = As<tEgStartNavigationMail>(mail)) {
        tNavigationFollower::The().StartNavigation(m->route, m->leg, m->chooseNearest, m->firstLegFromPosition,
                                                   m->suppressPassed);
    }
}

// GPS (service 9) and Navigation (service 16) mails go to the follower.
void OnGpsTime(tSharedRef<tMail>& mail)
{
    if (auto* m = As<tGpsTimeMail>(mail)) tNavigationFollower::The().OnGpsTime(m->eventId, m->utc, m->local);
}

void OnGpsSatellites(tSharedRef<tMail>& mail)
{
    if (auto* m = As<tGpsSatelliteMail>(mail)) tNavigationFollower::The().OnGpsSatellites(*m);
}

void OnGpsStatus(tSharedRef<tMail>& mail)
{
    if (auto* m = As<tGpsStatusMail>(mail)) tNavigationFollower::The().OnGpsStatus(*m);
}

void OnNavigationUpdate(tSharedRef<tMail>& mail)
{
    if (auto* m = As<tNavigationMail>(mail)) tNavigationFollower::The().OnNavigationUpdate(m->eventId, m->record);
}

constexpr std::array<tMailHandler, 5> kGpsMails{nullptr, OnGpsTime, nullptr, OnGpsSatellites, OnGpsStatus};
constexpr std::array<tMailHandler, 1> kNavigationMails{OnNavigationUpdate};

void OnApplyDemoMode(tSharedRef<tMail>& mail)
{
    if (auto* m = As<tEgDemoModeMail>(mail)) tEventGenerator::The().ApplyDemoMode(m->flag != 0);
}

// Requests 0..57. Id 1 (periodic tick) has no handler: the EventGenerator
// runs no periodic timer of its own.
constexpr std::array<tMailHandler, kEgRequestSlots> MakeRequests()
{
    std::array<tMailHandler, kEgRequestSlots> table{};
    table[kEgTimerExpired] = OnTimerExpired;
    table[kEgPeriodicStep] = OnPeriodicStep;
    table[kEgStartPeriodicTimer] = OnStartPeriodicTimer;
    table[kEgStopPeriodicTimer] = OnStopPeriodicTimer;
    table[kEgStartTimer] = OnStartTimer;
    table[kEgStopTimer] = OnStopTimer;
    table[kEgStartNavigation] = OnStartNavigation;
    table[kEgBroadcastEvent] = OnBroadcastEvent;
    table[kEgApplyDemoMode] = OnApplyDemoMode;
    return table;
}

constexpr std::array<tMailHandler, kEgRequestSlots> kRequests = MakeRequests();
constexpr std::array<tMailHandler, 1> kNotifications{};

// The start-up sequencing of the core (event_startup.cpp).
void OnServiceAvailable(tSharedRef<tMail>& mail)
{
    auto* notice = As<tServiceNoticeMail>(mail);
    if (notice == nullptr || notice->handle.slot < 0) return;
    tEventGenerator::The().OnServiceAvailable(notice->number, notice->handle);
}

constexpr std::array<tMailHandler, 2> kComponentNotices{nullptr, OnServiceAvailable};
constexpr std::array<tMailHandler, 1> kNoNotifications{};

// The notifications of the other servers (service available, Sonar, GPS,
// Navigation, Plotter, drive manager) go to the core's sub-objects; until
// those are built, such mails are released without effect, as mails of
// services the task does not serve are. DataSearch replies go to the search
// front end and SunMoon replies to the sun and moon relay.
constexpr std::array<tServerTables, 4> kTables{{
    {kServiceEventGenerator, kRequests, kNotifications},
    {kServiceComponentServer, kComponentNotices, kNoNotifications},
    {kServiceGps, kGpsMails, kNoNotifications},
    {kServiceNavigation, kNavigationMails, kNoNotifications},
}};

// The services the core starts up with, in the order it watches them.
constexpr std::array<int32_t, 11> kWatchedServices{
    kServiceDataStorage, kServiceAudio,   kServiceEventGenerator, kServiceGraphics,
    kServiceSonar,       kServiceDatabase, kServiceDataSearch,    kServiceSerialServer,
    kServiceNavigation,  kServiceFlash,    kServiceGps,
};

void Dispatch(tSharedRef<tMail>& mail)
{
    DataItemSeeMail(mail, tEventGenerator::The().OwnMailbox());
    SonarHandlerSeeMail(mail);
    for (const tServerTables& tables : kTables) {
        if (ServerDispatch(tables, mail) != eDispatch::kForeign) return;
    }
    if (ServerDispatch(SearchReplyTables(), mail) != eDispatch::kForeign) return;
    if (ServerDispatch(SonarNotificationTables(), mail) != eDispatch::kForeign) return;
    if (ServerDispatch(MapViewReplyTables(), mail) != eDispatch::kForeign) return;
    if (ServerDispatch(CardStatusTables(), mail) != eDispatch::kForeign) return;
    (void)ServerDispatch(SunMoonReplyTables(), mail);
}

}  // namespace

void EventGeneratorTask(int32_t /*arg*/)
{
    tEventGenerator& core = tEventGenerator::The();
    tMailbox mailbox;
    const tMailboxHandle handle = mailbox.Handle();
    core.SetOwnMailbox(handle);
    tSearchFrontEnd::The().SetReplyMailbox(handle);
    tSunMoonRequests::The().SetReplyHandle(handle);
    tSonarMessageHandler::The().Start(handle);
    tSonarMessageHandler::The().AttachDisplays();
    TickSetHandler(eTickSlot::kEventTimers, EventTimersTick);
    {
        tMutexGuard guard(core.Mutex());
        for (int32_t service : kWatchedServices) WatchService(service, handle);
        tN2kBusMonitor::tHooks hooks;
        hooks.postEvent = [](int32_t event) {
            tEventGeneratorClient client;
            client.EventGeneratorPostEvent(event);
        };
        hooks.raiseAlarm = [](int32_t row) { RaiseAlarmNoText(row); };
        hooks.clearAlarm = [](int32_t row) {
            tAlarmsClient alarms;
            alarms.ClearAlarm(static_cast<uint32_t>(row));
        };
        hooks.raiseAlarmText = [](int32_t row, const char* text) { RaiseAlarm(row, tString(text)); };
        // A reception brings up the Software Update page (page layout 7) in
        // its receiving mode, unless an update page that sends is open.
        hooks.updateStarted = [] {
            N2kEndFlashProgrammingScreen();
            if (!tN2kBusMonitor::The().UpdatePageOpen()) tGroupManagerClient().ShowPage(7, 0);
        };
        hooks.programmingRequested = [](uint32_t) { (void)N2kShowFlashProgrammingScreen(); };
        hooks.applyDemoMode = [](bool on) { tEventGenerator::The().ApplyDemoMode(on); };
        hooks.demoMode = [] { return LoadDemoMode(); };
        hooks.saveDevices = [] { SaveDeviceList(tMailboxHandle{}, kCategoryBus); };
        // GNSS data of the bus goes to the GPS service, which decodes that of
        // its selected source.
        hooks.autoGpsSelection = [] { return tGpsClient().GetAutoGpsSelection(); };
        hooks.gpsSource = [] { return tGpsClient().GetSourceDevice(); };
        hooks.setGpsSource = [](const tDataSourceId& source) { tGpsClient().SetSourceDevice(source); };
        hooks.postGpsData = [](uint32_t pgn, int32_t row, int32_t sourceId, uint16_t length, const uint8_t* data) {
            tN2kMessageData message;
            message.pgn = static_cast<int32_t>(pgn);
            message.length = length;
            message.bytes = tSharedRef<uint8_t>::NewArray(length > 0 ? length : 1);
            if (!message.bytes) return;
            std::memcpy(message.bytes.Get(), data, length);
            tGpsClient().PostN2kMessage(message, row, sourceId);
        };
        tN2kBusMonitor::The().FuelModel().Start();
        tN2kBusMonitor::The().SetHooks(hooks);
        // The frame-log switch lives in the user-data store (record group
        // 118, entry 0, one bool).
        SetN2kFrameLogSettingStore(
            [](bool* on) {
                *on = LoadBoolRecord(kN2kFrameLogGroup, false);
                return true;
            },
            [](bool on) { StoreBoolRecord(kN2kFrameLogGroup, on); });
        // The devices heard before, with the names and captions the user
        // gave them (record group 107, entry 0).
        tN2kBusMonitor::The().Start(LoadDeviceList(handle, kCategoryBus));
    }
    (void)RegisterService(kServiceEventGenerator, kServicePriority, handle);

    for (;;) {
        if (MailboxWait(mailbox, -1) != eMailStatus::kOk) continue;
        tSharedRef<tMail> mail;
        if (MailboxGet(mailbox, mail) != eMailStatus::kOk) continue;
        Dispatch(mail);
    }
}
