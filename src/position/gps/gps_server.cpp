// The GPS service's shape: the state object, its request table, the
// subscriber lists and mails, the once-a-second step and the task entry.
#include <array>
#include <ctime>

#include "foundation/random.h"
#include "kernel/kernel_lock.h"
#include "kernel/service_registry.h"
#include "kernel/tick.h"
#include "platform/host_clock.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_state.h"
#include "position/gps/last_position.h"
#include "foundation/time_settings.h"
#include "position/serial/serial_server.h"

namespace {

// Keeps the low 32 bits of the millisecond count, which therefore wraps after about 49.7 days;
// code comparing ticks must allow for that.
uint32_t HostTickCount()
{
    return static_cast<uint32_t>(HostMonotonicMs());
}

// ---- request table ----------------------------------------------------------------------------------

using tGpsRequestHandler = void (*)(tGpsState& state, const tMail& mail);

// The cast guards against a mail that has the right id but another type; such a mail is ignored,
// here and in the handlers below. OnReceiverMessage takes the lock itself.
void OnBinaryRequest(tGpsState& state, const tMail& mail)
{
    if (const auto* m = dynamic_cast<const tGpsBinaryMessageMail*>(&mail)) state.OnReceiverMessage(m->message);
}

void OnSecondRequest(tGpsState& state, const tMail& mail)
{
    if (const auto* m = dynamic_cast<const tGpsSecondMail*>(&mail)) state.OnSecond(m->seconds);
}

void OnBeaconRequest(tGpsState& state, const tMail& mail)
{
    if (const auto* m = dynamic_cast<const tGpsBeaconStatusMail*>(&mail)) {
        // The lock is taken here, as in the sentence and NMEA 2000 handlers, while the binary and
        // second handlers leave it to the method they call.
        tMutexGuard guard(state.lock);
        state.SetBeaconStatus(m->a, m->b, m->rateIndex, m->frequencyKhz);
    }
}

void OnSentenceRequest(tGpsState& state, const tMail& mail)
{
    if (const auto* m = dynamic_cast<const tGpsSentenceMail*>(&mail)) {
        tMutexGuard guard(state.lock);
        state.OnNmeaSentence(m->sentence, m->framer);
    }
}

void OnN2kRequest(tGpsState& state, const tMail& mail)
{
    if (const auto* m = dynamic_cast<const tGpsN2kMail*>(&mail)) {
        tMutexGuard guard(state.lock);
        state.OnN2kMessage(m->message, m->kind, m->device);
    }
}

void OnIgnoredRequest(tGpsState& /*state*/, const tMail& /*mail*/) {}

// Only the arrival of the mail counts; its values are not read.
void OnWaasRequest(tGpsState& state, const tMail& /*mail*/)
{
    state.ClearUseIndoors();
}

// Indexed by request id, 0 to 36. Value initialisation leaves ids without a handler null, which
// HandleMail skips. A new request id must stay below kGpsRequestCount.
constexpr std::array<tGpsRequestHandler, kGpsRequestCount> kGpsRequestTable = [] {
    std::array<tGpsRequestHandler, kGpsRequestCount> table{};
    table[kGpsBinaryMessage] = OnBinaryRequest;
    table[kGpsSecondElapsed] = OnSecondRequest;
    table[kGpsBeaconStatus] = OnBeaconRequest;
    table[kGpsSentence] = OnSentenceRequest;
    table[kGpsN2kMessage] = OnN2kRequest;
    table[kGpsIgnoredPair] = OnIgnoredRequest;
    table[kGpsWaasParams] = OnWaasRequest;
    return table;
}();

// Makes one mail per entry of list (make(eventId) builds it) and posts it.
template <typename tMake>
void PostToList(const tSubscriptionList& list, tMake make)
{
    // Count and entries are read without locking, so the caller must hold the state's lock, under
    // which Subscribe and Unsubscribe change the lists.
    const int16_t count = list.Count();
    for (int32_t i = 0; i < count; ++i) {
        const tSubscription& entry = list.At(i);
        tSharedRef<tMail> mail = make(static_cast<int16_t>(entry.eventId));
        // A mail that could not be made is skipped and the send result is dropped, so trouble with
        // one subscriber does not keep the rest from getting theirs.
        if (mail) (void)MailboxSend(entry.subscriber, mail, kMailCallTimeoutMs);
    }
}

}  // namespace

tGpsStateHooks DefaultGpsStateHooks()
{
    return {HostTickCount, nullptr};
}

// Created on the first call and shared by the task, the tick hook and the mail entry.
tGpsState& tGpsState::The()
{
    static tGpsState state;
    return state;
}

tGpsState::tGpsState(const tGpsStateHooks& hooks) : hooks(hooks)
{
    moduleDeadline = Now();
    beaconDeadline = Now();
    time.StartFromHost(::time(nullptr));
    // Runs inside the tick's interrupt, or in a task while steering.
    time.SetSecondPoster([this](int32_t seconds) {
        // The handle is copied under the kernel lock, which is released before the mail is made
        // and sent. The state's own lock is not used, as this can run in the tick's interrupt.
        tMailboxHandle target;
        {
            tKernelLockGuard kernel;
            target = ownMailbox;
        }
        tSharedRef<tMail> mail(tSharedRef<tGpsSecondMail>::New(seconds));
        if (mail) (void)MailboxSend(target, mail, kMailCallTimeoutMs);
    });
}

tGpsState::~tGpsState() = default;

// A serial server given in the hooks takes the place of the shared one; it is looked up on each
// use.
tSerialServer& tGpsState::Serial() const
{
    return hooks.serial != nullptr ? *hooks.serial : tSerialServer::The();
}

// ---- server ---------------------------------------------------------------------------------------

void tGpsState::SetOwnMailbox(tMailboxHandle handle)
{
    // Tasks read the handle under the state's lock and the second poster under the kernel lock, so
    // a change needs both, the state's lock first.
    tMutexGuard guard(lock);
    tKernelLockGuard kernel;
    ownMailbox = handle;
}

// Takes two kinds of mail: the registry's notice that a service became available, and requests to
// this service, which go through the table. Other mail is ignored.
void tGpsState::HandleMail(const tMail& mail)
{
    if (mail.service == kServiceComponentServer && mail.id == kServiceAvailableId) {
        if (const auto* notice = dynamic_cast<const tServiceNoticeMail*>(&mail)) OnServiceRegistered(notice->number);
        return;
    }
    // The range check must come before the table access, since the id is used directly as the
    // index.
    if (mail.service != kServiceGps || mail.id < 0 || mail.id >= kGpsRequestCount) return;
    if (const tGpsRequestHandler handler = kGpsRequestTable[static_cast<size_t>(mail.id)]) handler(*this, mail);
}

void tGpsState::OnSecond(int32_t seconds)
{
    // Held for the whole step, so the clock, timeout and simulator work on one consistent state
    // and the subscriber lists cannot change while mails are posted.
    tMutexGuard guard(lock);
    (void)seconds;  // the clock is read again under the kernel lock
    tDateTime utc;
    tDateTime local;
    time.OnSecond(utc, local);
    PostTimeMails(utc, local);
    CheckReceiverTimeout();
    // Runs last, after the timeout check has dealt with the receiver for this second.
    if (simulator.on) SimulatorStep();
}

void GpsServerHandleMail(tSharedRef<tMail>& mail)
{
    if (mail) tGpsState::The().HandleMail(*mail);
}

// ---- subscriptions --------------------------------------------------------------------------------

void tGpsState::Subscribe(eGpsList list, uint16_t eventId, tMailboxHandle subscriber)
{
    tMutexGuard guard(lock);
    (void)List(list).Add(eventId, subscriber, {});
}

void tGpsState::Unsubscribe(eGpsList list, uint16_t eventId, tMailboxHandle subscriber)
{
    tMutexGuard guard(lock);
    (void)List(list).Remove(eventId, subscriber);
}

void tGpsState::PostTimeMails(const tDateTime& utc, const tDateTime& local)
{
    PostToList(List(eGpsList::kTime), [&](int16_t id) {
        return tSharedRef<tMail>(tSharedRef<tGpsTimeMail>::New(id, utc, local));
    });
}

void tGpsState::PostFixMails(const tGpsFixRecord& record)
{
    PostToList(List(eGpsList::kFix), [&](int16_t id) {
        return tSharedRef<tMail>(tSharedRef<tGpsFixMail>::New(id, record));
    });
}

void tGpsState::PostSatelliteMails()
{
    PostToList(List(eGpsList::kSatellites), [&](int16_t id) {
        tSharedRef<tGpsSatelliteMail> mail = tSharedRef<tGpsSatelliteMail>::New(id);
        // An empty reference tells PostToList to skip this subscriber.
        if (!mail) return tSharedRef<tMail>();
        // Every mail gets its own copy of the tables, so later receiver messages do not alter what
        // a subscriber reads.
        for (int32_t i = 0; i < kGpsChannelCount; ++i) {
            mail->channels[i] = channels[i];
            mail->satellites[i] = satellites[i];
        }
        for (int32_t i = 0; i < kGpsDopCount; ++i) mail->dops[i] = dops[i];
        mail->satelliteCount = satelliteCount;
        return tSharedRef<tMail>(mail);
    });
}

// The order of the tests decides when several conditions hold. A reached beacon deadline gives 1
// whatever the other flags say, and differentialOff gives 2 even if dgpsInUse is still set.
int32_t tGpsState::DgpsState() const
{
    if (Reached(beaconDeadline)) return 1;
    if (differentialOff) return 2;
    if (dgpsInUse) return 0;
    return 3;
}

void tGpsState::PostStatusMails()
{
    PostToList(List(eGpsList::kStatus), [&](int16_t id) {
        tSharedRef<tGpsStatusMail> mail = tSharedRef<tGpsStatusMail>::New(id);
        if (!mail) return tSharedRef<tMail>();
        mail->dgpsState = DgpsState();
        mail->beaconStatusSeen = beaconStatusSeen;
        mail->dgpsAge = dgpsAge;
        mail->dgpsStation = dgpsStation;
        mail->beaconValueA = beaconValueA;
        mail->beaconValueB = beaconValueB;
        mail->beaconRateIndex = beaconRateIndex;
        mail->beaconFrequencyKhz = beaconFrequencyKhz;
        return tSharedRef<tMail>(mail);
    });
}

// ---- task entry -----------------------------------------------------------------------------------

namespace {

void GpsTickHook(int32_t elapsedMs)
{
    tGpsState::The().PostElapsed(elapsedMs);
}

}  // namespace

// The order matters: the mailbox handle must be set before Start, which registers its service
// watch with it, and the tick handler follows so that seconds are posted to a known mailbox.
void GpsTask(tInitServerSetup* setup)
{
    // Kept for the run: the registry names the mailbox by its handle only.
    static tMailbox* mailbox = new tMailbox;
    tGpsState& state = tGpsState::The();
    state.SetOwnMailbox(mailbox->Handle());
    MailboxSetForward(*mailbox, setup->sharedMailbox);
    state.Start();
    TickSetHandler(eTickSlot::kGpsTime, GpsTickHook);
    InitServerAttach(setup, *mailbox, kServiceGps, GpsServerHandleMail);
}

void tGpsState::Start()
{
    // The two flags come from the store, through requests of their own.
    tGpsClient client(*this);
    // Both flags are fetched before the lock is taken and stored together under it.
    const bool pinning = client.GetPositionPinning();
    const bool waas = client.GetWaas();
    {
        tMutexGuard guard(lock);
        // Leads to the notice that HandleMail passes to OnServiceRegistered, where the stored time
        // settings and last position are loaded.
        WatchService(kServiceDataStorage, ownMailbox);
        ClearHeadingHistory();
        positionPinning = pinning ? 1 : 0;
        useWaas = waas ? 1 : 0;
    }
    // Seeding from the clock makes the random sequence differ between starts at different times.
    gRandom.Seed(time.ClockSeconds());
}

// ---- clock, simulator and indoor flag ---------------------------------------------------------------

void tGpsState::RecomputeTime()
{
    tTimeSettings settings;
    (void)LoadTimeSettings(settings);
    // Taken after the settings are loaded, so the lock is not held during the load.
    tMutexGuard guard(lock);
    time.ApplyTimeSettings(settings);
}

// Finishes the start-up work that needs the data store. The clock is told first, then the time
// settings are applied, then the stored course seeds the heading. The lock is released between
// these steps, so other tasks may run in between.
void tGpsState::OnServiceRegistered(int32_t service)
{
    if (service != kServiceDataStorage) return;
    {
        tMutexGuard guard(lock);
        time.OnStoreReady();
    }
    RecomputeTime();
    tLastPosition last;
    LoadLastPosition(last);
    tMutexGuard guard(lock);
    // The held heading takes the stored course and holds it for 20 s.
    (void)SmoothSpeedHeading(kHeadingSeedSpeed, last.course, tMercatorPoint{}, 1);
}

void tGpsState::ApplySimulatorSettings(const tGpsSimulatorSettings& settings)
{
    tMutexGuard guard(lock);
    const uint8_t wasOn = simulator.on;
    simulator.Apply(settings);
    // Counts only the change from off to on; applying new settings to a running simulator adds no
    // start.
    if (wasOn == 0 && simulator.on != 0) simulatorStarts.fetch_add(1, std::memory_order_relaxed);
}

void tGpsState::SimulatorStep()
{
    // Read before the step and stored after publishing, so the stored number names only starts
    // whose first step is done. With 3 starts counted, simulatorStartsStepped becomes 3 once this
    // step's fix has been published.
    const uint64_t starts = simulatorStarts.load(std::memory_order_relaxed);
    tGpsFixRecord record;
    if (simulator.Step(Now(), fix.fresh, record)) {
        // Done before publishing because the same record is handed on to PublishFix.
        UpdateRateOfTurn(record);
        PublishFix(record, 0.0, false);
    }
    // The fix is on its way to the pages (or there is none to give).
    simulatorStartsStepped.store(starts, std::memory_order_release);
}

void tGpsState::ClearUseIndoors()
{
    tMutexGuard guard(lock);
    if (useIndoors) useIndoors = 0;
}
