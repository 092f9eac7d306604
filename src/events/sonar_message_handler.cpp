/*
 * Turns the sonar's notification mails into the unit's data items, alarms, log entries and user
 * interface events. Each mail passes a table lookup by id and then reaches one handler method,
 * which updates the latest values under the event generator's mutex and, in most cases, broadcasts
 * an event after letting the mutex go. The stored records for alarms, calibration, logging and
 * water distance are loaded separately and feed the same state. A periodic step flushes the
 * recorder and watches the remaining log time. Other tasks read the state through small getters
 * that copy under the same lock.
 */
#include "sonar/sonar_message_handler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_state.h"
#include "events/event_generator.h"
#include "faces/event_generator_client.h"
#include "sonar/sonar_ranges.h"
#include "dataitems/data_item_store.h"
#include "dataitems/data_item_units.h"
#include "host/product_model.h"
#include "kernel/mail.h"
#include "position/nmea/nmea_output.h"
#include "position/serial/serial_client.h"
#include "foundation/streams.h"
#include "position/gps/gps_mails.h"
#include "sonar/sonar_chart_records.h"
#include "sonar/sonar_display.h"
#include "sonar/sonar_picture.h"
#include "ui/services/alarms_service.h"
#include "userdata/data_storage_client.h"

namespace {

// The recorder's settings changes go through the record's store.
void StoreLogRecord(void* /*context*/, const tSonarLogSettings& settings)
{
    StoreSonarLogSettings(settings);
}

void OnSonarNotification(tSharedRef<tMail>& mail)
{
    // Mail of another type is dropped here, so a wrong mail with a matching id cannot be read as
    // sonar data.
    if (const auto* n = dynamic_cast<const tSonarNotifyMail*>(mail.Get())) tSonarDataHandler::The().OnNotification(*n);
}

// The Sonar's notification ids (0..62) and the handler of each; ids not
// listed, and ids above 62, are ignored.
using tNotifyHandler = void (tSonarDataHandler::*)(const tSonarNotifyData&);
// One more than the highest id. It sizes both tables and is the bound in OnNotification, so the
// three have to change together.
constexpr int32_t kNotifyIds = 63;

// The column is stored, logged and checked against the zone first. Only then does OnColumn
// broadcast, so whoever reacts to the event and asks for the latest column gets this one.
void ColumnStep(tSonarDataHandler& h, const tSonarNotifyData& n)
{
    h.OnZoneColumn(n);
    h.OnColumn();
}

using tNotifyFunction = void (*)(tSonarDataHandler&, const tSonarNotifyData&);
// Entries not assigned here stay null, which both MakeTable and OnNotification take as "ignore
// this id". A new notification needs only its line here, since the mail table is derived from this
// one.
constexpr std::array<tNotifyFunction, kNotifyIds> MakeHandlers()
{
    std::array<tNotifyFunction, kNotifyIds> t{};
    t[kSonarNotifyPingDone] = [](tSonarDataHandler& h, const tSonarNotifyData&) { h.OnColumn(); };
    t[kSonarNotifyDepth] = [](tSonarDataHandler& h, const tSonarNotifyData& n) { h.OnDepth(n); };
    t[kSonarNotifyTemperatures] = [](tSonarDataHandler& h, const tSonarNotifyData& n) { h.OnTemperatures(n); };
    t[kSonarNotifyWaterSpeed] = [](tSonarDataHandler& h, const tSonarNotifyData& n) { h.OnWaterSpeed(n); };
    t[kSonarNotifyColumn] = ColumnStep;
    t[kSonarNotifySensitivity] = [](tSonarDataHandler& h, const tSonarNotifyData& n) { h.OnSonarMessage53(n); };
    t[kSonarNotifyPosition] = [](tSonarDataHandler& h, const tSonarNotifyData& n) { h.OnPlaybackFix(n); };
    return t;
}
constexpr std::array<tNotifyFunction, kNotifyIds> kNotifyHandlers = MakeHandlers();

// Registers the same mail function for each id that has a handler and leaves the others null; the
// second dispatch by id happens in OnNotification.
constexpr std::array<tMailHandler, kNotifyIds> MakeTable()
{
    std::array<tMailHandler, kNotifyIds> table{};
    for (int32_t id = 0; id < kNotifyIds; ++id) {
        if (kNotifyHandlers[static_cast<size_t>(id)] != nullptr) table[static_cast<size_t>(id)] = OnSonarNotification;
    }
    return table;
}

constexpr std::array<tMailHandler, kNotifyIds> kSonarTable = MakeTable();
constexpr std::array<tMailHandler, 1> kNone{};
constexpr tServerTables kTables{kServiceSonar, kSonarTable, kNone};

void DefaultBroadcast(int32_t event)
{
    tEventGenerator::The().BroadcastEvent(event);
}

void DefaultPostEvent(int32_t event)
{
    tEventGeneratorClient().EventGeneratorPostEvent(event);
}

void DefaultClearAlarm(int32_t row)
{
    tAlarmsClient().ClearAlarm(static_cast<uint32_t>(row));
}

// The number of mails waiting in the event generator's own mailbox, used by OnColumn to thin out
// redraws. Without a mailbox (negative slot) the load counts as 0, so nothing is thinned out.
int32_t DefaultLoad()
{
    const tMailboxHandle own = tEventGenerator::The().OwnMailbox();
    return own.slot < 0 ? 0 : MailboxPendingCount(own);
}

}  // namespace

const tServerTables& SonarNotificationTables()
{
    return kTables;
}

// Picks a new bottom for a range that starts at 0, or returns -1 when the present range still
// fits. Works in the user's depth unit and converts back at the end. With top 0, bottom 100 and a
// factor of 1 the span is about 87.9, so a depth from about 35.2 to 83.5 leaves the range alone.
double SonarAutoRangeBottom(float top, float bottom, float rawDepth, int32_t depthUnit)
{
    // An unknown unit falls back to index 0, which also keeps the table access in bounds.
    const int32_t unit = depthUnit >= 0 && depthUnit <= 2 ? depthUnit : 0;
    const double factor = kSonarDepthFactor[unit];
    // A range that does not start at 0 must be replaced even if the depth fits it, so both early
    // returns below are skipped for it.
    const bool changed = top != 0.0f;
    const double span = (static_cast<double>(bottom) - (changed ? static_cast<double>(top) : 0.0)) *
                        static_cast<double>(0.87916666f) * factor;
    const double depth = static_cast<double>(rawDepth) * factor;
    if (!changed && depth >= 0.4 * span && depth <= 0.95 * span) return -1.0;
    const double next = ChooseSonarRange(static_cast<float>(span), static_cast<float>(depth), unit);
    // The chosen range can equal the current one although the depth lies outside the 40 to 95
    // percent band; returning -1 then spares a pointless store and event.
    if (!changed && std::fabs(next - span) <= 0.001) return -1.0;
    // 1.1374408 is the reciprocal of the 0.87916666 above: the span was scaled down for the
    // comparison and is scaled up again here, so a result fed back in gives the same span.
    return next / factor * static_cast<double>(1.1374408f);
}

tSonarDataHandler& tSonarDataHandler::The()
{
    static tSonarDataHandler handler;
    return handler;
}

tSonarDataHandler::tSonarDataHandler()
{
    mRecorder.SetStoreHook(StoreLogRecord, nullptr);
    mRecorder.SetPingInfoHook([] { return tSonar::The().LogPingInfo(); });
}

// The handler has no mutex of its own but shares the event generator's. Methods such as
// StoreDistance and AutoRange do not take it and rely on their caller holding it.
tMutex& tSonarDataHandler::Lock()
{
    return tEventGenerator::The().Mutex();
}

void tSonarDataHandler::SetHooks(const tHooks& hooks)
{
    tMutexGuard guard(Lock());
    mHooks = hooks;
}

uint32_t tSonarDataHandler::Now() const
{
    // Milliseconds, from the test hook if one is set. Differences are taken in unsigned
    // arithmetic, so they stay right when the counter wraps.
    return mHooks.now != nullptr ? mHooks.now() : DataItemTickCount();
}

void tSonarDataHandler::Broadcast(int32_t event) const
{
    (mHooks.broadcast != nullptr ? mHooks.broadcast : DefaultBroadcast)(event);
}

void tSonarDataHandler::Raise(int32_t row) const
{
    (mHooks.raiseAlarm != nullptr ? mHooks.raiseAlarm : RaiseAlarmNoText)(row);
}

void tSonarDataHandler::Clear(int32_t row) const
{
    (mHooks.clearAlarm != nullptr ? mHooks.clearAlarm : DefaultClearAlarm)(row);
}

void tSonarDataHandler::ResetForTest()
{
    tMutexGuard guard(Lock());
    mHooks = {};
    mChannel = 0;
    mRawDepth = 0.0f;
    mDepthValid = 0;
    mTemperatureLog = tTemperatureLog(20, 2500);
    mCalibration = {};
    mAlarms = {};
    mShallowActive = mDeepActive = mZoneActive = false;
    for (int c = 0; c < 2; ++c) {
        mColumn[c] = {};
        mHaveColumn[c] = false;
    }
    std::memset(mSensitivity, 0, sizeof mSensitivity);
    mPlayback = {};
    mPlaybackArrival = 0;
    mHavePlayback = false;
    mSpeed = 0.0f;
    mSpeedValid = 0;
    mWaterDistance = 0.0;
    mLastSpeedTime = 0;
    mLastBusSpeedTime = 0;
    mTemperaturesSeen = false;
    mLoadToggle = false;
    mLastStep = 0;
    mStepSeen = false;
    mFlushCountdown = 0;
    // The flush countdown starts at 0 and runs out on the first step, while this one runs out only
    // after a full period of kTimeCheckSteps steps.
    mCheckCountdown = kTimeCheckSteps - 1;
    mFlushes = 0;
    mChecks = 0;
    mTimeAlarms = {};
    mRaiseAlarm = nullptr;
}

void tSonarDataHandler::Start(tMailboxHandle eventGenerator)
{
    SetFishAlarmRaiser(RaiseAlarmNoText);
    tSonar& sonar = tSonar::The();
    for (int32_t list = 0; list < kSonarSubscriberLists; ++list) {
        (void)sonar.Subscribe(static_cast<eSonarList>(list), 0, eventGenerator);
    }
    // The periodic step runs only when something falls due: this timer
    // makes it run at least once per time check (its tick mails are
    // dropped).
    tEventGenerator::The().StartPeriodicTimer(static_cast<int32_t>(kTimeCheckSteps) * kStepMs,
                                              eventGenerator);
    // The unit's own sensor source is set up with the sonar's sources.
    tInternalSensors::The().Start(eventGenerator);
}

tInternalSensors& tInternalSensors::The()
{
    static tInternalSensors sensors;
    return sensors;
}

tDeviceInfo& tInternalSensors::Device()
{
    return DataItemCore().sensors;
}

// Makes sure the internal device has its three items, each invalid with value 0 until a reading
// comes. Items already present are kept, so a second start adds no duplicates.
void tInternalSensors::Start(tMailboxHandle replyHandle)
{
    tMutexGuard guard(DataItemMutex());
    mReply = replyHandle;
    tDeviceInfo& device = Device();
    device.name = tString(kInternalSensorsName);
    for (int32_t id : {kItemInternalTemp, kItemThermistor, kItemVoltage}) {
        int32_t i = 0;
        if (!device.values.FindIndex(id, 0, i)) (void)device.values.Append(tDataItemValue(id, 0, false, 0.0));
    }
}

void tSonarDataHandler::ReapplySonarSettings()
{
    // Storing a record applies it to the running sonar: each record of the
    // current preset is read and stored again, in the order the sonar takes
    // them.
    tSonarClient sonar;
    // All preset-bound records below are read and written through this one pointer, so they go
    // back to the preset they came from.
    const int32_t preset = sonar.LoadSonarState();
    const int32_t* p = &preset;
    tSonarItem5 item5;
    sonar.LoadSonarItem5(p, item5);
    sonar.StoreSonarItem5(p, item5);
    // Carries item 6 and then item 71. Each load must be followed by its own store before the next
    // load reuses the variable.
    tSonarProcessing processing;
    sonar.LoadSonarItem6(p, processing);
    sonar.StoreSonarItem6(p, processing);
    sonar.LoadSonarItem71(p, processing);
    sonar.StoreSonarItem71(p, processing);
    tSonarHuestripe huestripe;
    sonar.LoadSonarItem94(p, huestripe);
    sonar.StoreSonarItem94(p, huestripe);
    sonar.LoadSonarItem95(p, huestripe);
    sonar.StoreSonarItem95(p, huestripe);
    tSonarRange range;
    sonar.LoadSonarRange(p, range);
    (void)sonar.StoreSonarRange(p, range);
    tSonarItem12 item12;
    sonar.LoadSonarItem12(p, item12);
    sonar.StoreSonarItem12(p, item12);
    // The test switches do not survive a restart of the sonar.
    tSonarTestFlags test;
    sonar.LoadSonarItem16(test);
    std::fill(test.flag, test.flag + 6, uint8_t{0});
    sonar.StoreSonarItem16(test);
    // The sonar starts on its live data; only the GPS-simulator choice of
    // the source record is kept.
    tSonarSourceRecord source;
    sonar.LoadSonarSource(source);
    source.sourceOn = 0;
    source.fileId = -1;
    sonar.StoreSonarSource(source);
    tSonarFrequency frequency;
    sonar.LoadSonarItem72(frequency);
    sonar.StoreSonarItem72(frequency);
    tSonarPaletteBand palette;
    LoadSonarCustomPalette(palette);
    StoreSonarCustomPalette(palette);
    tSonarRegionsPalette regions;
    LoadSonarRegionsPalette(regions);
    StoreSonarRegionsPalette(regions);
    // A zone adjustment left open ends.
    tSonarChartOptions options;
    LoadChartDisplayOptions(0, options);
    options.switches[kChartZoneAdjusting] = 0;
    StoreChartDisplayOptions(0, options);
    // Logging does not resume by itself: it is off and its start time
    // unknown; the sensitivities the sonar runs with are kept for its log.
    tSonarLogSettings log;
    LoadSonarLogSettings(log);
    log.loggingOn = 0;
    log.startTime = 0;
    sonar.StoreSonarItem77(p, tSonar::The().Sensitivities());
    StoreSonarLogSettings(log);
}

void tSonarDataHandler::LoadRecords()
{
    LoadSettings();
    LoadWaterDistance();
}

// Alarm and log settings go to the sonar as well, while the calibration is kept only by the
// handler. The records are read before any lock is taken; the two setters at the end lock for
// themselves.
void tSonarDataHandler::LoadSettings()
{
    tSonar& sonar = tSonar::The();
    tSonarAlarmSettings alarms;
    LoadSonarItem9(alarms);
    sonar.SetAlarmSettings(alarms);
    tSonarCalibration calibration;
    LoadSonarCalibration(calibration);
    tSonarLogSettings log;
    LoadSonarLogSettings(log);
    sonar.SetLogSettings(log);
    SetAlarmSettings(alarms);
    SetCalibration(calibration);
}

// Reads storage without the lock, then sets the running total that later speed samples add to. The
// item is fed as valid at once, so the distance shows before the first speed arrives.
void tSonarDataHandler::LoadWaterDistance()
{
    const double distance = LoadStoredWaterDistance();
    {
        tMutexGuard guard(Lock());
        mWaterDistance = distance;
    }
    FeedSonarItem(kItemWaterDistance, true, distance);
}

void tSonarDataHandler::OnNotification(const tSonarNotifyMail& mail)
{
    // Ids come from the mail and index the table directly, so both ends have to be checked first.
    if (mail.id < 0 || mail.id >= kNotifyIds) return;
    const tNotifyFunction f = kNotifyHandlers[static_cast<size_t>(mail.id)];
    if (f != nullptr) f(*this, mail);
}

// Broadcasts event 3 for each column while fewer than 40 mails wait. From 40 on it alternates: the
// first column gives event 4, the next event 3, and so on. A column seen at low load resets the
// alternation.
void tSonarDataHandler::OnColumn()
{
    int32_t event = 3;
    {
        tMutexGuard guard(Lock());
        const int32_t load = mHooks.load != nullptr ? mHooks.load() : DefaultLoad();
        if (load < 40 || mLoadToggle) {
            mLoadToggle = false;
        } else {
            mLoadToggle = true;
            event = 4;
        }
    }
    Broadcast(event);
}

void tSonarDataHandler::OnDepth(const tSonarNotifyData& n)
{
    {
        tMutexGuard guard(Lock());
        const bool valid = n.valid[0] != 0;
        // Remembers which channel is the primary one; OnZoneColumn compares it with a column's
        // channel byte to decide what is logged.
        mChannel = n.primaryIsChannel1;
        // Kept even when the reading is invalid, so a reader has to look at mDepthValid as well.
        mRawDepth = n.value[0];
        mDepthValid = n.valid[0];
        // The keel offset goes only into the data items. Alarms, the automatic range and the
        // recorder work on the raw depth: with a raw depth of 10 and an offset of 2 the item shows
        // 12, but the shallow alarm compares 10.
        const float keel = mCalibration.keelOffset;
        FeedSonarItem(kItemDepth, valid, static_cast<double>(n.value[0] + keel));
        FeedSonarItem(kItemDepth + 1, n.valid[1] != 0, static_cast<double>(n.value[1] + keel));
        // An invalid depth neither raises nor clears an alarm and leaves the range alone, so a
        // lost bottom does not make the alarms flicker.
        if (valid) {
            const float depth = n.value[0];
            if (mAlarms.shallowOn != 0) {
                // Raised once on crossing the limit, and cleared only 2 beyond it. With a limit of
                // 10 the alarm comes at 9.9, stays through 11.5 and goes at 12.1, so a depth
                // hovering around 10 does not repeat it.
                if (depth < mAlarms.shallow && !mShallowActive) {
                    mShallowActive = true;
                    Raise(kAlarmShallow);
                } else if (depth > mAlarms.shallow + 2.0f && mShallowActive) {
                    mShallowActive = false;
                    Clear(kAlarmShallow);
                }
            }
            if (mAlarms.deepOn != 0) {
                // The mirror image of the shallow alarm: with a limit of 100 it is raised above
                // 100 and cleared below 98.
                if (depth > mAlarms.deep && !mDeepActive) {
                    mDeepActive = true;
                    Raise(kAlarmDeep);
                } else if (depth < mAlarms.deep - 2.0f && mDeepActive) {
                    mDeepActive = false;
                    Clear(kAlarmDeep);
                }
            }
            tSonarClient client;
            const int32_t preset = client.LoadSonarState();
            tSonarRange range;
            client.LoadSonarRange(&preset, range);
            if (range.autoRange != 0) AutoRange(range, preset);
        }
        mRecorder.SetDepth(n.value[0], valid);
    }
    // Sent after the block has released the lock, as the other broadcasts here are.
    Broadcast(4);
}

// Called from OnDepth with the lock held and mRawDepth already updated. Stores a new range
// starting at 0 when the depth has left the present one.
void tSonarDataHandler::AutoRange(const tSonarRange& range, int32_t preset)
{
    // The depth unit choice (an unknown one counts as feet below).
    const int32_t unit = LoadUnitSettings().units[kSettingDepth];
    const double bottom = SonarAutoRangeBottom(range.upper, range.lower, mRawDepth, unit);
    if (bottom < 0.0) return;
    tSonarRange next = range;
    next.upper = 0.0f;
    next.lower = static_cast<float>(bottom);
    // The event is posted only if the range was really stored; a refused store ends here quietly.
    if (!tSonarClient().StoreSonarRange(&preset, next)) return;
    (mHooks.postEvent != nullptr ? mHooks.postEvent : DefaultPostEvent)(8);
}

// Feeds the three temperature items, the temperature log and the recorder. Event 2 goes out only
// for the first notification since start, before the regular event 5.
void tSonarDataHandler::OnTemperatures(const tSonarNotifyData& n)
{
    bool first = false;
    {
        tMutexGuard guard(Lock());
        for (int32_t i = 0; i < 3; ++i) FeedSonarItem(kItemWaterTemp + i, n.valid[i] != 0, n.value[i]);
        mTemperatureLog.AddSample(n.value[0], n.valid[0] != 0, n.value[1], n.valid[1] != 0, n.value[2],
                                  n.valid[2] != 0, Now());
        // Test and set happen under one lock, so event 2 cannot be sent twice.
        first = !mTemperaturesSeen;
        mTemperaturesSeen = true;
    }
    if (first) Broadcast(2);
    {
        tMutexGuard guard(Lock());
        mRecorder.SetTemperatures(n.value[0], n.valid[0] != 0, n.value[1], n.valid[1] != 0, n.value[2],
                                  n.valid[2] != 0);
    }
    Broadcast(5);
}

// Adds to the temperature log only: no item is fed, nothing is recorded and no event is sent.
void tSonarDataHandler::AddTemperatureSample(float t1, bool v1, float t2, bool v2, float t3, bool v3)
{
    tMutexGuard guard(Lock());
    mTemperatureLog.AddSample(t1, v1, t2, v2, t3, v3, Now());
}

// Reads mWaterDistance without locking; the caller must hold the lock.
void tSonarDataHandler::StoreDistance()
{
    StoreWaterDistance(mWaterDistance);
}

// Applies the calibration and integrates the speed into the water distance. A value of 5 with a
// calibration of 10 percent gives 110 * 5 * 0.01 = 5.5.
void tSonarDataHandler::OnWaterSpeed(const tSonarNotifyData& n)
{
    {
        tMutexGuard guard(Lock());
        const float speed = static_cast<float>((mCalibration.speedPercent + 100) * static_cast<double>(n.value[0]) * 0.01);
        const bool valid = n.valid[0] != 0;
        if (valid) {
            const uint32_t now = Now();
            // The first valid sample after a gap only sets the start time, so the time without a
            // speed adds no distance.
            if (mLastSpeedTime != 0) {
                // The factor is 1 / 3600000, milliseconds to hours. A speed of 5.5 over 1000 ms
                // adds about 0.00153. The new speed is counted for the whole interval since the
                // last sample.
                mWaterDistance += speed * static_cast<double>(now - mLastSpeedTime) * 2.7777777777777776e-7;
                StoreDistance();
            }
            // 0 means "no previous sample", so a tick count of exactly 0 is stored as 1.
            mLastSpeedTime = now == 0 ? 1 : now;
            mRecorder.SetWaterSpeed(speed);
        } else {
            // Ends the integration; the next valid sample starts a new interval.
            mLastSpeedTime = 0;
        }
        mSpeed = speed;
        mSpeedValid = n.valid[0];
        FeedSonarItem(kItemWaterSpeed, valid, speed);
        FeedSonarItem(kItemWaterDistance, true, mWaterDistance);
    }
    Broadcast(6);
}

// Adds a speed from the bus to the same total as OnWaterSpeed, but with its own last time, so a
// gap in one source does not break the other's interval. At 6 knots over 600000 ms with a
// calibration of 10 percent it adds 1.1. The speed item itself is not touched.
void tSonarDataHandler::AddBusWaterSpeed(double knots, bool valid)
{
    tMutexGuard guard(Lock());
    // A not-available speed adds nothing and ends the integration until a
    // valid one comes again.
    if (!valid) {
        mLastBusSpeedTime = 0;
        return;
    }
    const uint32_t now = Now();
    if (mLastBusSpeedTime != 0) {
        mWaterDistance += knots * static_cast<double>(now - mLastBusSpeedTime) / 3600000.0 *
                          (100.0 + mCalibration.speedPercent) / 100.0;
        StoreDistance();
        FeedSonarItem(kItemWaterDistance, true, mWaterDistance);
    }
    mLastBusSpeedTime = now == 0 ? 1 : now;
}

void tSonarDataHandler::SetAutoRangeSwitch(tSonarRange& range, uint8_t on)
{
    tMutexGuard guard(Lock());
    range.autoRange = on;
}

double tSonarDataHandler::WaterDistance()
{
    tMutexGuard guard(Lock());
    return mWaterDistance;
}

void tSonarDataHandler::AttachDisplays()
{
    // Attaching takes the sonar's own lock: done outside the handler's.
    tCountedHandle displays[2];
    SonarAttachHistoryDisplays(displays);
    tMutexGuard guard(Lock());
    mDisplays[0] = displays[0];
    mDisplays[1] = displays[1];
}

void tSonarDataHandler::ReleaseDisplays()
{
    tCountedHandle displays[2];
    {
        tMutexGuard guard(Lock());
        displays[0] = mDisplays[0];
        displays[1] = mDisplays[1];
        mDisplays[0] = tCountedHandle();
        mDisplays[1] = tCountedHandle();
    }
    // The last holders let go here, outside the handler's lock.
}

// The zero is written to storage as well; otherwise the old distance would come back at the next
// load.
void tSonarDataHandler::ResetWaterDistance()
{
    tMutexGuard guard(Lock());
    mWaterDistance = 0.0;
    FeedSonarItem(kItemWaterDistance, true, 0.0);
    StoreDistance();
}

void tSonarDataHandler::OnZoneColumn(const tSonarNotifyData& n)
{
    tMutexGuard guard(Lock());
    // Slot 0 holds channel 0 and slot 1 channel 1, the numbering LatestColumn uses.
    const int32_t slot = n.channel0 != 0 ? 0 : 1;
    mColumn[slot] = n;
    mHaveColumn[slot] = true;
    // The column's channel byte (1: channel 0) differs from the depth's
    // (1: the primary is channel 1) for the primary channel's columns: those
    // full columns go to the chart log.
    if (n.channel0 != mChannel && n.sampleCount == kSonarDisplaySamples && n.samples) {
        tSonarColumn column;
        column.bottomRow = n.bottomRow;
        column.surfaceRow = n.surfaceRow;
        column.upper = n.upper;
        column.lower = n.lower;
        column.sampleCount = n.sampleCount;
        // Borrowed from the notification, which keeps the samples alive for the length of this
        // call.
        column.samples = n.samples.Get();
        column.channel0 = n.channel0;
        mRecorder.RecordColumn(column);
    }
    // Beyond the switch, this keeps the division below from a zero or negative depth span and the
    // loop from missing samples.
    if (mAlarms.zoneOn == 0 || !n.samples || n.sampleCount <= 0 || n.lower <= n.upper) return;
    // Maps the zone to rows, clipped to the column. For 400 samples covering 20 to 60 there are 10
    // rows per foot, so a zone from 30 to 40 gives rows 100 to 199; the end row is excluded. A
    // zone wholly outside the column gives an empty loop and counts as no hit.
    const double rowsPerFoot = n.sampleCount / (static_cast<double>(n.lower) - n.upper);
    const long first = std::max(0L, std::lround((mAlarms.zoneUpper - n.upper) * rowsPerFoot));
    const long end = std::min<long>(n.sampleCount, std::lround((mAlarms.zoneLower - n.upper) * rowsPerFoot));
    const uint8_t threshold = static_cast<uint8_t>(n.chartLine & 0xFF);  // the threshold line
    bool hit = false;
    for (long r = first; r < end && !hit; ++r) hit = n.samples.Get()[r] >= threshold;
    if (hit) {
        // Unlike the depth alarms there is no edge test: each checked column raises or clears the
        // alarm again, and mZoneActive just records the outcome.
        Raise(kAlarmZone);
        mZoneActive = true;
    } else {
        Clear(kAlarmZone);
        mZoneActive = false;
    }
}

void tSonarDataHandler::OnSonarMessage53(const tSonarNotifyData& n)
{
    {
        tMutexGuard guard(Lock());
        std::memcpy(mSensitivity, n.sensitivity, sizeof mSensitivity);
    }
    Broadcast(7);
}

void tSonarDataHandler::OnPlaybackFix(const tSonarNotifyData& n)
{
    tMutexGuard guard(Lock());
    mPlayback = n;
    // The arrival time is the unit's own tick count, from which SonarPosition works out the fix's
    // age.
    mPlaybackArrival = Now();
    mHavePlayback = true;
}

// Builds one sentence per set bit, in a fixed order: bits 0x480 give VLW and then DPT. Values are
// copied under the lock and formatted after it is released. A model option of 0 gives an empty
// list whatever the bits.
std::vector<tString> tSonarDataHandler::BuildNmeaSentences(uint32_t bits)
{
    std::vector<tString> out;
    tDataItemValue depth;
    tDataItemValue speed;
    tDataItemValue temperature;
    double distance = 0.0;
    float raw = 0.0f;
    float keel = 0.0f;
    {
        tMutexGuard guard(Lock());
        const tDataItemCore& core = DataItemCore();
        depth = core.sonar.values.Find(kItemDepth, 0);
        speed = core.sonar.values.Find(kItemWaterSpeed, 0);
        temperature = core.temperatures.values.Find(kItemWaterTemp, 0);
        distance = mWaterDistance;
        raw = mRawDepth;
        keel = mCalibration.keelOffset;
    }
    if (GetModelOption() == 0) return out;
    tString s;
    if ((bits & 0x80) != 0) NmeaBuildVlw(distance, s), out.push_back(s);
    if ((bits & 0x100) != 0) NmeaBuildVhw(speed.valid != 0, speed.value, s), out.push_back(s);
    if ((bits & 0x200) != 0) NmeaBuildMtw(temperature.valid != 0, temperature.value, s), out.push_back(s);
    // DPT takes the raw depth and the keel offset as separate fields, whereas the depth item used
    // for DBT already has the offset added.
    if ((bits & 0x400) != 0) NmeaBuildDpt(depth.valid != 0, raw, keel, s), out.push_back(s);
    if ((bits & 0x800) != 0) NmeaBuildDbt(depth.valid != 0, depth.value, s), out.push_back(s);
    return out;
}

void tSonarDataHandler::SendNmeaSentences(uint32_t bits, int32_t /*port*/)
{
    // The serial server routes the output sentences to the ports that take
    // them.
    for (const tString& s : BuildNmeaSentences(bits)) tSerialClient().SendText(s);
}

void tSonarDataHandler::OnGpsFix(const tGpsFixRecord& fix)
{
    if (fix.valid == 0) return;  // no position
    tMutexGuard guard(Lock());
    mRecorder.SetNavigation(LatLonToMercator(fix.position), static_cast<float>(fix.speed),
                            static_cast<float>(fix.heading), true, static_cast<float>(fix.altitude));
}

// Replaces the raiser for the two log time alarms only; the other alarms go through the hooks.
// Null brings back RaiseAlarmNoText.
void tSonarDataHandler::SetAlarmRaiser(tAlarmRaiser raiser)
{
    tMutexGuard guard(Lock());
    mRaiseAlarm = raiser;
}

namespace {

// One countdown over `elapsed` steps (the last of them being this one): true
// when it ran out in them (it is then reloaded with period - 1).
bool CountDown(uint32_t& countdown, uint32_t elapsed, uint32_t period)
{
    // Steps beyond the end are not carried over: with a period of 10, a countdown of 2 and 5
    // elapsed steps it fires once and restarts at 9.
    if (countdown < elapsed) {
        countdown = period - 1;
        return true;
    }
    countdown -= elapsed;
    return false;
}

}  // namespace

// Steps may be skipped, so both countdowns advance by the difference to the last step number seen,
// not by one per call.
void tSonarDataHandler::PeriodicStep(uint32_t step)
{
    bool flush = false;
    bool check = false;
    tAlarmRaiser raise = nullptr;
    {
        tMutexGuard guard(Lock());
        // The unsigned difference survives a wrap of the step counter. The cap is still enough to
        // make a flush due after any longer gap, as its countdown never exceeds kFlushSteps - 1.
        // The very first call counts as one step.
        const uint32_t elapsed = mStepSeen ? std::min(step - mLastStep, kFlushSteps) : 1u;
        mStepSeen = true;
        mLastStep = step;
        if (elapsed == 0) return;  // the same step again
        flush = CountDown(mFlushCountdown, elapsed, kFlushSteps);
        check = CountDown(mCheckCountdown, elapsed, kTimeCheckSteps);
        mFlushes += flush ? 1u : 0u;
        mChecks += check ? 1u : 0u;
        // Copied here because the alarms are raised further down, after the lock is released.
        raise = mRaiseAlarm != nullptr ? mRaiseAlarm : RaiseAlarmNoText;
    }
    if (flush) mRecorder.Flush();
    if (!check) return;
    const int32_t left = mRecorder.GetTimeRemaining();
    bool ten = false;
    bool five = false;
    {
        tMutexGuard guard(Lock());
        mTimeAlarms.Check(left, ten, five);
    }
    if (ten) raise(kAlarmLogTenMinutes);
    if (five) raise(kAlarmLogFiveMinutes);
}

void tSonarDataHandler::PeriodicCountsForTest(uint32_t& flushes, uint32_t& checks)
{
    tMutexGuard guard(Lock());
    flushes = mFlushes;
    checks = mChecks;
}

// Each alarm is raised once and armed again only when the time left has clearly grown. 590 raises
// the ten-minute alarm and 290 the five-minute one; a rise to 700 arms only the latter, a rise
// above 1200 both. A fall from 1300 straight to 250 raises both at once.
void tSonarLogTimeAlarms::Check(int32_t secondsLeft, bool& raiseTen, bool& raiseFive)
{
    raiseTen = false;
    raiseFive = false;
    if (secondsLeft < 600) {
        if (!tenMinutes) raiseTen = tenMinutes = true;
    } else if (secondsLeft > 1200) {
        tenMinutes = false;
        fiveMinutes = false;
    }
    if (secondsLeft < 300) {
        if (!fiveMinutes) raiseFive = fiveMinutes = tenMinutes = true;
    } else if (secondsLeft > 600) {
        fiveMinutes = false;
    }
}

// Lets the handler pick GPS fixes out of passing mail; other types are ignored and the mail is
// left as it is.
void SonarHandlerSeeMail(const tSharedRef<tMail>& mail)
{
    if (const auto* fix = dynamic_cast<const tGpsFixMail*>(mail.Get())) tSonarDataHandler::The().OnGpsFix(fix->fix);
}

float tSonarDataHandler::GetKeelOffset()
{
    tMutexGuard guard(Lock());
    return mCalibration.keelOffset;
}

void tSonarDataHandler::SetCalibration(const tSonarCalibration& calibration)
{
    tMutexGuard guard(Lock());
    mCalibration = calibration;
}

// Must compare the old switches with the new ones before overwriting them. Dropping the flag lets
// the alarm be raised afresh once it is switched on again. If only a limit changes, the flag stays
// and the next valid depth is judged by the new limit.
void tSonarDataHandler::SetAlarmSettings(const tSonarAlarmSettings& alarms)
{
    tMutexGuard guard(Lock());
    // An alarm switched off is no longer active.
    if (mAlarms.shallowOn != 0 && alarms.shallowOn == 0) mShallowActive = false;
    if (mAlarms.deepOn != 0 && alarms.deepOn == 0) mDeepActive = false;
    mAlarms = alarms;
}

// Only the lowest bit of the channel counts, so any number stays within the two slots. The result
// is false until a column of that channel has arrived.
bool tSonarDataHandler::LatestColumn(int32_t channel, tSonarNotifyData& out)
{
    tMutexGuard guard(Lock());
    out = mColumn[channel & 1];
    return mHaveColumn[channel & 1];
}

void tSonarDataHandler::Sensitivities(int16_t out[6])
{
    tMutexGuard guard(Lock());
    std::memcpy(out, mSensitivity, sizeof mSensitivity);
}

// The raw depth, without the keel offset that the depth item includes.
void tSonarDataHandler::LatestDepth(float& depth, uint8_t& valid)
{
    tMutexGuard guard(Lock());
    depth = mRawDepth;
    valid = mDepthValid;
}

// The speed after calibration; it is updated by invalid readings too, so valid has to be checked.
void tSonarDataHandler::LatestWaterSpeed(float& speed, uint8_t& valid)
{
    tMutexGuard guard(Lock());
    speed = mSpeed;
    valid = mSpeedValid;
}

int16_t tSonarDataHandler::GetSpeedCalibration()
{
    tMutexGuard guard(Lock());
    return mCalibration.speedPercent;
}

bool tSonarDataHandler::LatestPlaybackFix(tSonarNotifyData& fix, uint32_t& arrival)
{
    tMutexGuard guard(Lock());
    fix = mPlayback;
    arrival = mPlaybackArrival;
    return mHavePlayback;
}

// Combines the last playback fix with its age. While valid is false the age carries no meaning.
tSonarPositionRecord tSonarDataHandler::SonarPosition(uint32_t& ageMs)
{
    tSonarNotifyData fix;
    tSonarPositionRecord record;
    record.valid = LatestPlaybackFix(fix, record.updated);
    record.position = fix.position;
    ageMs = Now() - record.updated;
    return record;
}

// Both flags are read under one lock, so they belong to the same moment.
void tSonarDataHandler::ShallowDeepActive(bool& shallow, bool& deep)
{
    tMutexGuard guard(Lock());
    shallow = mShallowActive;
    deep = mDeepActive;
}

// ---- records ----------------------------------------------------------------------------------------

void StoreWaterDistance(double distance)
{
    tMemoryStream out;
    out.WriteDouble(distance);
    (void)tDataStorageClient().WriteRecord(kWaterDistanceGroup, 0, out);
}

double LoadStoredWaterDistance()
{
    tMemoryStream in;
    double distance = 0.0;
    // A record that is there but too short fails ReadChecked and is treated like a missing one.
    if (tDataStorageClient().ReadRecord(kWaterDistanceGroup, 0, in) == kStoreOk && ReadChecked(in, distance)) {
        return distance;
    }
    // A missing (or short) record starts the log at 0 and stores that 0, so
    // the record exists from now on.
    StoreWaterDistance(0.0);
    return 0.0;
}

float GetKeelOffset()
{
    return tSonarDataHandler::The().GetKeelOffset();
}
