// The GPS client's subscriptions, requests, receiver commands and the
// source and indoor-use flags.
#include "position/gps/gps_client.h"

#include "position/navigation/follower_shared.h"
#include "position/gps/gps_state.h"

// mState is a reference to the one state that The() returns, so clients made on different stacks
// all work on the same data.
tGpsClient::tGpsClient() : tServiceClient(kServiceGps), mState(tGpsState::The()) {}

// Only the direct operations use the given state; the Post operations still go to the mailbox of
// kServiceGps. The caller keeps ownership, and the state must outlive the client.
tGpsClient::tGpsClient(tGpsState& state) : tServiceClient(kServiceGps), mState(state) {}

void tGpsClient::SubscribeTime(uint16_t eventId, tMailboxHandle subscriber)
{
    // The Subscribe and Unsubscribe methods differ in the list they name, so an entry made here is
    // taken out through UnsubscribeTime and not through another list's method.
    mState.Subscribe(eGpsList::kTime, eventId, subscriber);
}

void tGpsClient::SubscribeFix(uint16_t eventId, tMailboxHandle subscriber)
{
    mState.Subscribe(eGpsList::kFix, eventId, subscriber);
}

void tGpsClient::SubscribeSatellites(uint16_t eventId, tMailboxHandle subscriber)
{
    mState.Subscribe(eGpsList::kSatellites, eventId, subscriber);
}

void tGpsClient::SubscribeStatus(uint16_t eventId, tMailboxHandle subscriber)
{
    mState.Subscribe(eGpsList::kStatus, eventId, subscriber);
}

void tGpsClient::UnsubscribeTime(uint16_t eventId, tMailboxHandle subscriber)
{
    mState.Unsubscribe(eGpsList::kTime, eventId, subscriber);
}

void tGpsClient::UnsubscribeFix(uint16_t eventId, tMailboxHandle subscriber)
{
    mState.Unsubscribe(eGpsList::kFix, eventId, subscriber);
}

void tGpsClient::UnsubscribeSatellites(uint16_t eventId, tMailboxHandle subscriber)
{
    mState.Unsubscribe(eGpsList::kSatellites, eventId, subscriber);
}

void tGpsClient::UnsubscribeStatus(uint16_t eventId, tMailboxHandle subscriber)
{
    mState.Unsubscribe(eGpsList::kStatus, eventId, subscriber);
}

void tGpsClient::InitializeReceiver(const tLatLon& position, double altitudeFeet, uint8_t dateTimeValid,
                                    const tDateTime& dateTime)
{
    // Held across the whole call, so that position, altitude and time reach the state as one set.
    tMutexGuard guard(mState.lock);
    mState.InitializeReceiver(position, altitudeFeet, dateTimeValid, dateTime);
}

void tGpsClient::ColdStartReceiver()
{
    mState.ColdStartReceiver();
}

void tGpsClient::ApplyPortSettings(const tSerialPortSettings& settings)
{
    mState.ConfigureDgps(settings);
}

tDataSourceId tGpsClient::GetSourceDevice()
{
    // The return value is built before the guard is destroyed, so the caller gets a consistent
    // copy even if another task sets the source at that moment.
    tMutexGuard guard(mState.lock);
    return mState.sourceDevice;
}

void tGpsClient::SetSourceDevice(const tDataSourceId& source)
{
    tMutexGuard guard(mState.lock);
    // OnN2kMessage compares this source's sourceId with the device of each message, so the
    // assignment decides whose NMEA 2000 fixes are taken from here on.
    mState.sourceDevice = source;
}

uint8_t tGpsClient::GetUseIndoors()
{
    tMutexGuard guard(mState.lock);
    return mState.useIndoors;
}

void tGpsClient::SetUseIndoors(uint8_t on)
{
    tMutexGuard guard(mState.lock);
    if (mState.useIndoors != on) mState.useIndoors = on;
}

void tGpsClient::Post(const tSharedRef<tMail>& mail)
{
    // An empty reference is dropped here, which lets the callers pass the result of New unchecked.
    // The send's result is discarded, so a caller does not learn of a lost request.
    if (mail) (void)MailboxSend(GetServerHandle(), mail, kMailCallTimeoutMs);
}

void tGpsClient::PostBinaryMessage(const tBinaryGpsMessage& message)
{
    Post(tSharedRef<tMail>(tSharedRef<tGpsBinaryMessageMail>::New(message)));
}

void tGpsClient::PostSentence(const tString& sentence, int32_t framer)
{
    // The framer number stays with the sentence because OnNmeaSentence treats framers 0 and 1
    // differently.
    Post(tSharedRef<tMail>(tSharedRef<tGpsSentenceMail>::New(sentence, framer)));
}

int16_t tGpsClient::PendingRequests() const
{
    return MailboxPendingCount(GetServerHandle());
}

void tGpsClient::PostBeaconStatus(uint16_t a, uint16_t b, uint16_t rateIndex, float frequencyKhz)
{
    Post(tSharedRef<tMail>(tSharedRef<tGpsBeaconStatusMail>::New(a, b, rateIndex, frequencyKhz)));
}

void tGpsClient::PostN2kMessage(const tN2kMessageData& message, int32_t kind, int32_t device)
{
    Post(tSharedRef<tMail>(tSharedRef<tGpsN2kMail>::New(message, kind, device)));
}

void tGpsClient::PostWaasParams(const int32_t values[6])
{
    tSharedRef<tGpsWaasParamsMail> mail = tSharedRef<tGpsWaasParamsMail>::New();
    // Post tests for an empty reference too, but the loop below writes through it first.
    if (!mail) return;
    // The parameter is a plain pointer despite its [6], so the caller must supply at least six
    // values. They are copied into the mail, and the array may go away after the call.
    for (int32_t i = 0; i < 6; ++i) mail->values[i] = values[i];
    Post(tSharedRef<tMail>(mail));
}

// ---- clock and zone -------------------------------------------------------------------------------

int32_t tGpsClient::GetDateTime(tDateTime& local)
{
    tMutexGuard guard(mState.lock);
    local = mState.time.local;
    return 0;
}

void tGpsClient::SetDateTime(const tDateTime& local)
{
    tMutexGuard guard(mState.lock);
    mState.time.SetLocal(local);
}

int32_t tGpsClient::GetTimeSeconds()
{
    tMutexGuard guard(mState.lock);
    return mState.time.LocalSeconds();
}

// Returns the zone offset and not a time of day, whatever the name suggests.
int32_t tGpsClient::GetSavedTime()
{
    tMutexGuard guard(mState.lock);
    return mState.time.zoneOffset;
}

int32_t tGpsClient::LocalOffsetOn(const tDateTime& localDate)
{
    // Fixing the time at 12:00:00 makes the answer depend on the date alone: 01:30 and 23:10 of
    // one day give the same offset, even on a day when daylight saving begins or ends.
    tDateTime noon = localDate;
    noon.hour = 12;
    noon.minute = 0;
    noon.second = 0;
    tMutexGuard guard(mState.lock);
    return mState.time.OffsetOnLocalDate(noon);
}

bool tGpsClient::HasSavedTime()
{
    return mState.time.HasSavedTime();
}

void tGpsClient::RecomputeTime()
{
    mState.RecomputeTime();
}

// ---- settings records -----------------------------------------------------------------------------

bool tGpsClient::GetPositionPinning()
{
    return LoadGpsFlag(kPositionPinningGroup);
}

void tGpsClient::SetPositionPinning(bool on)
{
    // The record is stored first and then applied, so the setting is both kept and in force when
    // the call returns.
    StoreGpsFlag(kPositionPinningGroup, on);
    mState.ApplyPositionPinning(on);
}

// The body's leading :: picks the free function; without it the method would call itself without
// end.
void tGpsClient::LoadSimulatorSettings(tGpsSimulatorSettings& settings)
{
    ::LoadSimulatorSettings(settings);
}

void tGpsClient::SaveSimulatorSettings(const tGpsSimulatorSettings& settings)
{
    StoreSimulatorSettings(settings);
    mState.ApplySimulatorSettings(settings);
}

bool tGpsClient::GetWaas()
{
    return LoadGpsFlag(kUseWaasGroup);
}

void tGpsClient::SetWaas(bool on)
{
    // Stored before the lock is taken, so that other tasks wait only for the write of the byte and
    // not for the store.
    StoreGpsFlag(kUseWaasGroup, on);
    tMutexGuard guard(mState.lock);
    mState.useWaas = on ? 1 : 0;
}

bool tGpsClient::GetExternalAntenna()
{
    return LoadGpsFlag(kExternalAntennaGroup);
}

void tGpsClient::SetExternalAntenna(bool on)
{
    StoreGpsFlag(kExternalAntennaGroup, on);
}

bool tGpsClient::GetTrackSmoothing()
{
    return LoadGpsFlag(kTrackSmoothingGroup);
}

void tGpsClient::SetTrackSmoothing(bool on)
{
    StoreGpsFlag(kTrackSmoothingGroup, on);
    tMutexGuard guard(mState.lock);
    // SmoothSpeedHeading reads this flag; with 0 it returns the given course at every speed.
    mState.trackSmoothing = on ? 1 : 0;
}

void tGpsClient::GetWaasParams(tWaasParams& params)
{
    LoadWaasParams(params);
}

void tGpsClient::SetWaasParams(const tWaasParams& params)
{
    StoreWaasParams(params);
    // The order is fixed: mode goes to index 0 and sixth to index 5, for the follower and the
    // posted request alike.
    const int32_t values[6] = {params.mode, params.second, params.third, params.fourth, params.fifth, params.sixth};
    FollowerSetWaasParams(values);
    PostWaasParams(values);
}

bool tGpsClient::GetAutoGpsSelection()
{
    return LoadGpsFlag(kAutoGpsSelectionGroup);
}

void tGpsClient::SetAutoGpsSelection(bool on)
{
    StoreGpsFlag(kAutoGpsSelectionGroup, on);
    mState.autoGpsSelection = on ? 1 : 0;  // a single byte, without the lock
}

// ---- simulator feed -------------------------------------------------------------------------------

void tGpsClient::FeedSimulatorFix(const tLatLon& position, uint8_t valid, float course, float speed, float altitude,
                                  uint8_t courseTrust)
{
    int32_t countdown;
    uint8_t on;
    {
        // Both values are read under one guard, and the block ends it so that the lock is not held
        // while settings are loaded and saved below.
        tMutexGuard guard(mState.lock);
        countdown = mState.startCountdown;
        on = mState.simulator.on;
    }
    // NoteReceiverData sets the countdown to 2 when a silent receiver speaks and takes one off at
    // once, so feeds are dropped after its first message (1 left) and accepted again after its
    // second (0 left).
    if (countdown > 0) return;
    const tSimulatorFeed feed{position, valid, course, speed, altitude, courseTrust};
    if (!on) {
        // Loading first gives SettingsForFeed the stored record to amend. Saving it also applies
        // it to the state, before the feed itself is handed over.
        tGpsSimulatorSettings settings;
        LoadSimulatorSettings(settings);
        tGpsSimulatorGroup::SettingsForFeed(feed, settings);
        SaveSimulatorSettings(settings);
    }
    tMutexGuard guard(mState.lock);
    // Feed gets SmoothSpeedHeading as a callback, so simulated fixes pass through the same rings
    // and held heading as receiver fixes. The callback runs under the guard taken above.
    tGpsState& state = mState;
    (void)state.simulator.Feed(feed, state.Now(), [&state](double s, double c, const tMercatorPoint& p, uint8_t t) {
        return state.SmoothSpeedHeading(s, c, p, t);
    });
}
