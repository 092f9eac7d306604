/*
 * Turns GPS fixes into navigation mails. A fix replaces the stored one, refreshes the solution of
 * the active leg and, while steering is on, may rewrite the simulator's course; the record built
 * from this then goes to each subscriber. Two solutions are kept: main takes a new leg at once,
 * while steer can stay on the old leg until its target is passed. The fix subscription is made
 * when the registry announces the GPS service, so the server's own mailbox handle has to be stored
 * before such a notice is handled.
 */
#include "position/navigation/navigation_server.h"

#include "position/navigation/follower_shared.h"
#include "kernel/server_dispatch.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_mails.h"

namespace {

// The GPS fix subscription's event id.
constexpr uint16_t kFixEventId = 0;

void HandleMail(tSharedRef<tMail>& mail)
{
    if (mail) tNavigationServerState::The().OnMail(*mail);
}

}  // namespace

tNavigationServerHooks DefaultNavigationServerHooks()
{
    tNavigationServerHooks hooks;
    hooks.subscribeFix = [](uint16_t id, tMailboxHandle box) { tGpsClient().SubscribeFix(id, box); };
    hooks.unsubscribeFix = [](uint16_t id, tMailboxHandle box) { tGpsClient().UnsubscribeFix(id, box); };
    hooks.loadSimulator = [](tGpsSimulatorSettings& s) { tGpsClient().LoadSimulatorSettings(s); };
    hooks.saveSimulator = [](const tGpsSimulatorSettings& s) { tGpsClient().SaveSimulatorSettings(s); };
    hooks.routeDistance = [] { return FollowerRouteDistance(); };
    return hooks;
}

tNavigationServerState& tNavigationServerState::The()
{
    // C++ runs this initialisation once, even when several tasks make the first call together.
    static tNavigationServerState state;
    return state;
}

tNavigationServerState::tNavigationServerState(tNavigationServerHooks hooks) : mHooks(std::move(hooks)) {}

void tNavigationServerState::OnMail(const tMail& mail)
{
    // Service and id together tell the concrete type of the mail, so both are compared before the
    // downcast.
    if (mail.service == kServiceGps && mail.id == kGpsFixMailId) {
        OnFix(static_cast<const tGpsFixMail&>(mail).fix);
    } else if (mail.service == kServiceComponentServer &&
               (mail.id == kServiceRegisteredId || mail.id == kServiceAvailableId)) {
        const auto& notice = static_cast<const tServiceNoticeMail&>(mail);
        // A registered notice counts whatever handle it carries; an available notice counts only
        // when it names a mailbox.
        if (mail.id == kServiceRegisteredId || MailboxHandleDiffers(notice.handle, kMailboxNone)) {
            OnServiceRegistered(notice.number);
        }
    }
}

void tNavigationServerState::SetOwnMailbox(tMailboxHandle handle)
{
    tMutexGuard guard(mutex);
    ownMailbox = handle;
}

void tNavigationServerState::StartLeg(const tLatLon& from, const tLatLon& to, uint8_t immediate)
{
    // Called before the mutex is taken, so this hook does not run under it. An empty hook counts
    // as 0.
    const double routeDistance = mHooks.routeDistance ? mHooks.routeDistance() : 0.0;
    tMutexGuard guard(mutex);
    main.SetLeg(from, to);
    main.Update();
    navigationActive = 1;
    HoldLeg(from, to, immediate);
    Steer(main.position);
    // Subscribers learn of the new leg without waiting for a fix. Before the first fix there is no
    // position to report, so OnFix sends the leg later.
    if (haveFix != 0) PostMails(routeDistance);
}

void tNavigationServerState::Stop()
{
    tMutexGuard guard(mutex);
    // Only the flags change: main keeps its last figures, and no mail goes out until the next fix.
    // Taking the held leg leaves none behind to surface when steering is turned on again.
    navigationActive = 0;
    steering = 0;
    TakeHeldLeg();
}

void tNavigationServerState::SetLegHold(uint8_t steer)
{
    tMutexGuard guard(mutex);
    steering = steer;
    // The held leg is taken whichever way the flag goes, so steer holds the newest leg after any
    // change of mode.
    TakeHeldLeg();
}

void tNavigationServerState::Subscribe(uint16_t eventId, tMailboxHandle subscriber)
{
    tMutexGuard guard(mutex);
    (void)subscribers.Add(eventId, subscriber, {});
}

void tNavigationServerState::Unsubscribe(uint16_t eventId, tMailboxHandle subscriber)
{
    tMutexGuard guard(mutex);
    (void)subscribers.Remove(eventId, subscriber);
}

void tNavigationServerState::ClearStatusFlags()
{
    tMutexGuard guard(mutex);
    // This touches the stored copy only; the next fix overwrites all three flags.
    lastFix.valid = 0;
    lastFix.courseTrust = 0;
    lastFix.differential = 0;
}

void tNavigationServerState::OnFix(const tGpsFixRecord& fix)
{
    const double routeDistance = mHooks.routeDistance ? mHooks.routeDistance() : 0.0;
    tMutexGuard guard(mutex);
    lastFix = fix;
    // Stored even with no active leg, so that StartLeg can compute from the latest fix.
    main.position = fix.position;
    main.speed = fix.speed;
    main.course = fix.heading;
    haveFix = 1;
    if (navigationActive != 0) {
        main.Update();
        Steer(fix.position);
    }
    PostMails(routeDistance);
}

void tNavigationServerState::OnServiceRegistered(int32_t service)
{
    if (service != kServiceGps) return;
    tMutexGuard guard(mutex);
    // The earlier subscription is withdrawn first, so that repeated notices for the GPS service do
    // not pile up subscriptions.
    if (gpsSubscribed != 0 && mHooks.unsubscribeFix) mHooks.unsubscribeFix(kFixEventId, ownMailbox);
    if (mHooks.subscribeFix) mHooks.subscribeFix(kFixEventId, ownMailbox);
    gpsSubscribed = 1;
}

tNavigationRecord tNavigationServerState::Snapshot()
{
    const double routeDistance = mHooks.routeDistance ? mHooks.routeDistance() : 0.0;
    tMutexGuard guard(mutex);
    return Record(routeDistance);
}

void tNavigationServerState::HoldLeg(const tLatLon& from, const tLatLon& to, uint8_t immediate)
{
    // There is one slot for a held leg: a later one replaces it, and a leg taken at once discards
    // it.
    if (steering == 0 || immediate != 0) {
        steer.SetLeg(from, to);
        legHeld = 0;
    } else {
        heldStart = from;
        heldTarget = to;
        legHeld = 1;
    }
}

void tNavigationServerState::TakeHeldLeg()
{
    if (legHeld == 0) return;
    steer.SetLeg(heldStart, heldTarget);
    legHeld = 0;
}

void tNavigationServerState::Steer(const tLatLon& position)
{
    if (steering == 0) return;
    steer.position = position;
    // PrepareTrig has to be run again after the position or the leg changes and before the Compute
    // calls, as it is after SetLeg below.
    steer.PrepareTrig();
    steer.ComputeDistance();
    steer.ComputeBearing();
    steer.ComputeReverseBearing();
    steer.ComputeAlongTrack();
    if (steer.alongTrack < 0.0) {
        // The target lies behind: without a next leg the simulator keeps
        // its course; with one, that leg takes over.
        if (legHeld == 0) return;
        steer.SetLeg(heldStart, heldTarget);
        steer.PrepareTrig();
        steer.ComputeBearing();
        legHeld = 0;
    }
    // With a next leg waiting and the current target still ahead, the simulator keeps the course
    // it has. The course is written only when nothing is held.
    if (legHeld != 0) return;
    if (!mHooks.loadSimulator || !mHooks.saveSimulator) return;
    // The settings are loaded, changed in one field and saved, so the simulator's other settings
    // carry over.
    tGpsSimulatorSettings settings;
    mHooks.loadSimulator(settings);
    settings.course = steer.bearing;
    mHooks.saveSimulator(settings);
}

tNavigationRecord tNavigationServerState::Record(double routeDistance) const
{
    // The fix values come from lastFix and the leg values from main, not from steer: subscribers
    // can already see the new leg while the simulator still finishes the old one. The caller holds
    // the mutex.
    tNavigationRecord r;
    r.fresh = lastFix.fresh;
    r.valid = lastFix.valid;
    r.courseTrust = lastFix.courseTrust;
    r.differential = lastFix.differential;
    r.simulated = lastFix.simulated;
    r.spare = lastFix.spare;
    r.fixQuality = lastFix.fixQuality;
    r.position = lastFix.position;
    r.altitude = lastFix.altitude;
    r.speed = lastFix.speed;
    r.climbRate = lastFix.climbRate;
    r.heading = lastFix.heading;
    r.epe = lastFix.epe;
    r.fixUtcSeconds = lastFix.utcSeconds;
    r.fixUndated = lastFix.undated;
    r.navigationActive = navigationActive;
    r.distance = main.distance;
    r.routeDistance = routeDistance;
    r.bearing = main.bearing;
    r.reverseBearing = main.reverseBearing;
    r.trackBearing = main.trackBearing;
    r.crossTrack = main.crossTrack;
    r.alongTrack = main.alongTrack;
    r.vmg = main.vmg;
    r.timeToGo = main.timeToGo;
    r.rateOfTurn = lastFix.rateOfTurn;
    r.legStart = main.legStart;
    r.target = main.target;
    return r;
}

void tNavigationServerState::PostMails(double routeDistance)
{
    // Built once, so that each subscriber gets the same values; every mail carries its own copy.
    const tNavigationRecord record = Record(routeDistance);
    for (int32_t i = 0; i < subscribers.Count(); ++i) {
        const tSubscription& entry = subscribers.At(i);
        tSharedRef<tMail> mail(tSharedRef<tNavigationMail>::New(static_cast<int16_t>(entry.eventId), record));
        // The result is dropped: a subscriber that cannot take the mail misses this one but stays
        // on the list.
        if (mail) (void)MailboxSend(entry.subscriber, mail, kMailCallTimeoutMs);
    }
}

void NavigationTask(tInitServerSetup* setup)
{
    // Kept for the run: the registry names the mailbox by its handle only.
    static tMailbox* mailbox = new tMailbox;
    // Notices of services that are already up arrive at once, so the forward
    // comes first.
    MailboxSetForward(*mailbox, setup->sharedMailbox);
    tNavigationServerState& state = tNavigationServerState::The();
    // Stored before the watch starts, because a notice makes OnServiceRegistered pass this handle
    // to the GPS service.
    state.SetOwnMailbox(mailbox->Handle());
    WatchServiceRegistrations(kServiceGps, mailbox->Handle());
    InitServerAttach(setup, *mailbox, kServiceNavigation, HandleMail);
}
