/*
 * Runs the sonar as a chain of mails to its own mailbox. A timer tick posts a ping tick, which
 * picks the channel and then posts either a source step, when a log or simulator plays, or the
 * column processing directly. Processing detects the bottom, updates the chart, tells the
 * subscribers and sets mReady, which lets the next tick in. mReady and mTickInFlight keep the
 * chain to one ping at a time, while mMutex guards settings, readings and subscriber lists.
 * Refresh reloads stored settings, and SelectSource chooses what is played, falling back to
 * built-in charts and then the simulator.
 */
#include "sonar/sonar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "faces/event_settings.h"
#include "sonar/sonar_message_handler.h"
#include "kernel/debug_log.h"
#include "kernel/kernel_lock.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_mails.h"
#include "sonar/sonar_display.h"
#include "sonar/sonar_picture.h"
#include "sonar/sonar_ping.h"
#include "foundation/map_coordinates.h"
#include "storage/drive_manager.h"
#include "ui/services/alarm_table.h"
#include "ui/services/alarms_service.h"
#include "storage/storage_paths.h"

namespace {

// Fix mails the sonar subscribes to carry this event id.
constexpr uint16_t kSonarFixEvent = 2;
// The fallback charts: beside the program, then on the cards.
constexpr const char* kDefaultChartName = "Default Chart.slg";
constexpr const char* kDemoChartName = "Demo Sonar Chart.blg";
constexpr int16_t kDemoChartDrive = 2;
// A fallback chart read whole into memory is kept within this size.
constexpr int64_t kMaxDefaultChartBytes = 64LL * 1024 * 1024;
// Why a chosen log cannot be played, besides its header's faults.
constexpr const char* kUnplayableNotOpened = "the file cannot be opened";
constexpr const char* kUnplayableNoRecord = "it holds no record that can be shown";

// Notification id of each list, in eSonarList order.
constexpr int16_t kSonarListIds[kSonarSubscriberLists] = {kSonarNotifyPingDone,   kSonarNotifyDepth,
                                                          kSonarNotifyTemperatures, kSonarNotifyPosition,
                                                          kSonarNotifyWaterSpeed, kSonarNotifyColumn,
                                                          kSonarNotifySensitivity};

}  // namespace

// The local static is created on first use, and the language makes that safe when several threads
// get here first.
tSonar& tSonar::The()
{
    static tSonar sonar;
    return sonar;
}

tSonar::tSonar()
{
    // Both channels are given the same mEchoShared, so they work on common state as well as their
    // own.
    mEcho[0] = new tEchoChannel(0, mEchoShared);
    mEcho[1] = new tEchoChannel(1, mEchoShared);
    SetSonarLogDefaults(mLog);
}

// Resets playback, readings, counters and subscribers. The loaded records, such as mRange, mItem5
// and mItem77, are left as they are until Initialize or Refresh reads them again.
void tSonar::ResetForTest()
{
    tMutexGuard guard(mMutex);
    // Without a mailbox TickOnce returns at once, so no ping starts until SetOwnMailbox is called
    // again.
    mOwnMailbox = kMailboxNone;
    mReady = true;
    mTickInFlight = false;
    mSource.Close();
    mSourceActive = 0;
    mBuiltInChart = 0;
    mDriveGps = 0;
    mForward = 1;
    mFileId = -1;
    mDemoCheckDone = false;
    mActive = 1;
    mAlternate = 0;
    mAllowAlternate = 0;
    mTestFlag = 0;
    mMiscDebug = 0;
    mPingEnabled = 1;
    mReceiveGain = 12;
    mSecondGain = 12;
    mFrequency = {};
    mAutoFrequency = {};
    mFrequencyByHand = false;
    mAlarms = {};
    SetSonarLogDefaults(mLog);
    mUnit = {};
    for (int c = 0; c < 2; ++c) {
        mBlock[c] = {};
        mSkip[c] = 0;
        mRequests[c] = mProcessed[c] = mSnapshot[c] = 0;
        mDepth[c] = {};
    }
    for (auto& t : mTemperature) t = {};
    mWaterSpeed = {};
    mHaveFix = false;
    for (auto& list : mLists) {
        for (auto& s : list) s = {};
    }
}

// ---- settings ---------------------------------------------------------------------------------------

void tSonar::LoadRecords()
{
    tSonarClient client;
    // Most records below belong to a preset, so its number has to be read before them.
    mPreset = client.LoadSonarState();
    client.LoadSonarItem5(&mPreset, mItem5);
    client.LoadSonarItem71(&mPreset, mProcessing[0]);
    client.LoadSonarItem6(&mPreset, mProcessing[1]);
    client.LoadSonarRange(&mPreset, mRange);
    client.LoadSonarItem77(&mPreset, mItem77);
    client.LoadSonarItem16(mTest);
    client.LoadSonarItem12(&mPreset, mItem12);
    client.LoadSonarItem95(&mPreset, mHue[0]);
    client.LoadSonarItem94(&mPreset, mHue[1]);
    tSonarFrequency frequency;
    client.LoadSonarItem70(frequency);
    client.LoadSonarItem72(mAutoFrequency);
    mFrequency = frequency;
    // Mode 3 means automatic. If the stored mode is 3 and the automatic record says mode 1,
    // mFrequency becomes mode 1 and mFrequencyByHand is false. A stored mode of 1 gives the same
    // frequency but marks it as chosen by hand.
    mFrequencyByHand = frequency.mode != 3;
    if (!mFrequencyByHand) mFrequency = {mAutoFrequency.mode, mAutoFrequency.flag};
}

void tSonar::ConfigureEcho()
{
    tSonarCalibration calibration;
    LoadSonarCalibration(calibration);
    for (int32_t c = 0; c < 2; ++c) {
        tEchoSettings s;
        s.upper = mRange.upper;
        // The lower limit is capped where it is used, while mRange keeps the stored value. The
        // other users in this class apply the same cap, so echo, chart and subscribers agree on
        // the window.
        s.lower = std::min(mRange.lower, kSonarMaxLower);
        s.keelOffset = calibration.keelOffset;
        s.fishDepths = mItem5.fishDepths != 0;
        // A set b4 overrides both channels' own skim filter with level 3.
        s.skimLevel = mItem5.b4 != 0 ? 3 : mProcessing[c].skimfilter;
        s.noiseRejection = mProcessing[c].noiseRejection;
        s.autoSensitivity = mProcessing[c].autoSensitivity != 0;
        s.automaticChart = mItem5.automaticChart != 0;
        std::memcpy(s.test, mTest.flag, sizeof s.test);
        s.testChartDisc = 0;
        mEcho[c]->Configure(s);
    }
}

void tSonar::Refresh()
{
    tMutexGuard guard(mMutex);
    // The old limits are taken before LoadRecords overwrites mRange. Both lower limits are capped,
    // so a change beyond kSonarMaxLower does not count as a new window.
    const float oldUpper = mRange.upper;
    const float oldLower = std::min(mRange.lower, kSonarMaxLower);
    LoadRecords();
    const float newLower = std::min(mRange.lower, kSonarMaxLower);
    if (mRange.upper != oldUpper || newLower != oldLower) {
        // A new upper limit makes the kept picture meaningless; a new lower
        // limit alone rescales it so that old columns stay at their depths.
        if (oldUpper != 0.0f || mRange.upper != 0.0f) {
            // Rescaling needs a window that starts at the surface both before and after. A change
            // from 0-60 to 0-80 rescales the picture, but 10-60 to 10-80 clears it although only
            // the lower limit moved.
            SonarClearHistoriesLocked();
            for (tEchoChannel* echo : mEcho) echo->Fish().ClearRing();
        } else {
            SonarRescaleHistoriesLocked(oldLower, newLower);
        }
    }
    // The echo channels are configured even if the range is unchanged, since any of the other
    // records may have been edited.
    ConfigureEcho();
    SonarRefreshViewsLocked(-1);
}

// Collects one channel's drawing values into a copy. The caller has to hold mMutex, so that the
// values belong to the same moment.
tSonarDrawSettings tSonar::DrawSettingsLocked(int32_t c) const
{
    // Keeps the index to 0 or 1 for any input, so the arrays below are not overrun.
    c &= 1;
    tSonarDrawSettings d;
    d.autoSensitivity = mProcessing[c].autoSensitivity;
    d.offset0 = mItem77.offset[c][0];
    d.chartLine = mBlock[c].chartLine;
    d.fishSymbols = mItem5.fishSymbols != 0;
    d.keepWater = mTest.flag[1] != 0;
    d.pos = mBlock[c].pos;
    d.upper = mRange.upper;
    d.lower = std::min(mRange.lower, kSonarMaxLower);
    d.forward = mForward;
    d.palette = mItem12.value[0];
    d.contrast = SonarContrastFromHuestripe(mHue[c].level[0]);
    d.processed = mProcessed[c];
    return d;
}

void tSonar::Initialize()
{
    {
        tMutexGuard guard(mMutex);
        LoadRecords();
        mSourceActive = 0;
        mHaveFix = false;
        ConfigureEcho();
    }
    // Fixes are subscribed for only if the mailbox is already known, so SetOwnMailbox has to come
    // before Initialize. The call is made after mMutex is released.
    if (mOwnMailbox.slot >= 0) tGpsClient().SubscribeFix(kSonarFixEvent, mOwnMailbox);
}

// Uses the kernel lock rather than mMutex. TickOnce reads the handle under the same lock, so the
// timer does not have to wait for a ping that holds mMutex.
void tSonar::SetOwnMailbox(tMailboxHandle handle)
{
    tKernelLockGuard lock;
    mOwnMailbox = handle;
}

// ---- tick -------------------------------------------------------------------------------------------

void tSonar::Tick(int32_t /*elapsedMs*/)
{
    The().TickOnce();
}

void tSonar::TickOnce()
{
    tMailboxHandle own;
    {
        tKernelLockGuard lock;
        own = mOwnMailbox;
    }
    // A tick that arrives while a ping is still being worked on is dropped, not queued, so a slow
    // ping cannot build up a backlog.
    if (own.slot < 0 || !mReady.load()) return;
    bool idle = false;
    // The exchange lets one caller through while a tick mail is waiting in the mailbox. OnPingTick
    // clears the flag.
    if (!mTickInFlight.compare_exchange_strong(idle, true)) return;
    auto mail = tSharedRef<tSonarSignalMail>::New(kSonarPingTick);
    // If the mail cannot be made or sent, OnPingTick will not run for it, so the flag is cleared
    // here. Otherwise no further tick would get through.
    if (!mail || MailboxSend(own, mail, kMailCallTimeoutMs) != eMailStatus::kOk) mTickInFlight = false;
}

// Marks the active channel's next column to be dropped, as it may mix old and new settings. With
// mRequests at 7 the snapshot becomes 7, and ProcessLocked drops that column and counts on to 8,
// so the next one passes. mActive has to be set before the call.
void tSonar::ChannelChanged()
{
    mSnapshot[mActive] = mRequests[mActive];
}

void tSonar::OnPingTick()
{
    {
        tMutexGuard guard(mMutex);
        if (mReady.load()) {
            // Alternating channels take turns from ping to ping. This is no
            // change of channel that drops the next column (no snapshot):
            // each channel's columns follow on from its own last one.
            if (mAlternate != 0) mActive ^= 1;
            // With a source, the ping values are worked out first because NoiseStep reads the same
            // block.
            if (mSourceActive != 0) ComputePingParams();
            NoiseStep();
            if (mSourceActive != 0) {
                // Cleared before posting, because PostSelf sets it back to true if the post fails.
                // In the other order a failed post would leave the sonar waiting for ever.
                mReady = false;
                PostSelf(kSonarSourceStep);
            } else if (mPingEnabled != 0) {
                // With no source and pings disabled neither branch runs. mReady then stays true
                // and each tick does the noise step alone.
                mReady = false;
                PostSelf(kSonarProcessPing);
            }
        }
    }
    // By now mReady holds back further ticks if a ping was started, so the in-flight flag can be
    // released.
    mTickInFlight = false;
}

void tSonar::PostSelf(int16_t id)
{
    auto mail = tSharedRef<tSonarSignalMail>::New(id);
    // A failed post leaves the sonar ready for the next tick.
    if (!mail || MailboxSend(mOwnMailbox, mail, kMailCallTimeoutMs) != eMailStatus::kOk) mReady = true;
}

void tSonar::ComputePingParams()
{
    // The channel the tick made active pings, with a source as without: a
    // second change here would cancel the tick's, and the other channel of
    // the frequency split would never get a column.
    const int32_t c = mActive;
    tPingInputs in;
    in.channel = c;
    in.alternating = mAlternate != 0;
    in.sourceActive = mSourceActive != 0;
    in.testFlag = mTestFlag != 0;
    // The tracker's expected depth feeds the timing of this ping, so each ping depends on what
    // earlier columns found.
    in.expectedDepth = mEcho[c]->Tracker().DepthForPingTiming();
    in.lower = std::min(mRange.lower, kSonarMaxLower);
    in.pingSpeed = mRange.pingSpeed;
    in.chartSpeed = mRange.chartSpeed;
    in.automaticRange = mItem5.automaticChart != 0 && mTest.flag[5] == 0;
    in.logging = mLog.loggingOn != 0;
    in.logRecordLength = mLog.recordLength;
    in.logRate = SonarLogEffectiveRate(mLog.rateLimit);
    in.unitMode = mUnit.mode;
    in.unitValue = mUnit.value;
    in.frequencyFlag = mFrequency.flag != 0;
    in.frequencyByHand = mFrequencyByHand;
    in.testPeriodOn = mTest.flag[2] != 0;
    in.testPeriod = mTestPeriod;
    // The results are written into the channel's block, where NoiseStep and the column processing
    // pick them up.
    const tPingResult r = SonarComputePingParams(in, mBlock[c]);
    // In test mode the receive gain set by SetTestPing is kept instead of the calculated one.
    if (mTestFlag == 0) mReceiveGain = r.receiveGain;
}

void tSonar::NoiseStep()
{
    const int32_t c = mActive;
    if (mSourceActive != 0) {
        // Played data gets no added noise, and the buffers of both channels are cleared. Live, the
        // active channel alone is filled with random values from 0 to 19.
        std::memset(mNoise, 0, sizeof mNoise);
    } else {
        // The mask clears the sign bit, so the remainder cannot be negative.
        for (uint8_t& b : mNoise[c]) b = static_cast<uint8_t>((mRandom.Next() & 0x7FFFFFFF) % 20);
    }
    tSonarPingBlock& block = mBlock[c];
    // The depth class and the noise level are both limited to the table's size before they index
    // kPulseTable.
    const int32_t k = std::clamp<int32_t>(block.depthClass, 0, kDepthClasses - 1);
    const int32_t cCor = kPulseTable[c][k][std::clamp<int32_t>(block.noiseDisc, 0, kNoiseLevels - 1)].cCor;
    // The three sensitivities and offsets are handed over in a local copy and copied back
    // afterwards, so changes made by the noise step become the channel's new settings. Subscribers
    // are told on each tick, changed or not.
    tSonarSensitivity sensitivity;
    for (int i = 0; i < 3; ++i) {
        sensitivity.value[i] = mItem77.sensitivity[c][i];
        sensitivity.offset[i] = mItem77.offset[c][i];
    }
    mEcho[c]->NoiseStep(mNoise[c], block, sensitivity, mRange.sonarOn != 0, mSourceActive != 0, cCor);
    for (int i = 0; i < 3; ++i) {
        mItem77.sensitivity[c][i] = sensitivity.value[i];
        mItem77.offset[c][i] = sensitivity.offset[i];
    }
    NotifySensitivity();
}

// ---- source step ------------------------------------------------------------------------------------

void tSonar::OnSourceStep()
{
    bool posted = false;
    {
        tMutexGuard guard(mMutex);
        if (mRange.sonarOn != 0) posted = SourceStepLocked();
    }
    // If nothing was posted, because the sonar is off or the source has stopped, no processing
    // mail will come to set mReady. It is set here so that the next tick can try again.
    if (!posted) mReady = true;
}

bool tSonar::SourceStepLocked()
{
    if (mSourceActive == 0 || !mSource.IsOpen()) return false;
    const int32_t c = mActive;
    tSourceStep step;
    const float lower = std::min(mRange.lower, kSonarMaxLower);
    // Reads the next column for the current depth window into mDisplay, and its depth,
    // temperatures and position into step.
    if (mSource.Step(mRange.upper, lower, mDisplay[c], step) == eSourceStatus::kStop) {
        // A log the user chose that yields no column is said; the built-in
        // chart (file -1) falls back quietly.
        if (mFileId != -1) ReportUnplayable(mFileId, kUnplayableNoRecord);
        // This runs after the report, since StopSource sets mFileId to -1 and the log's id would
        // be lost.
        StopSource(mFileId);
        return false;
    }
    // The values are posted ahead of the processing mail. With the mailbox served in order,
    // OnValues has set this record's mSourceDepth before ProcessLocked uses it.
    PostValues(step);
    auto process = tSharedRef<tSonarSignalMail>::New(kSonarProcessPing);
    const bool posted = process && MailboxSend(mOwnMailbox, process, kMailCallTimeoutMs) == eMailStatus::kOk;
    if (step.hasPosition) {
        FeedGps(step);
        // The first position has nothing before it to derive a course from, so subscribers hear
        // from the second one on.
        if (!step.firstPosition) NotifyPosition(step);
    }
    return posted;
}

// Sends a record's readings to the sonar's own mailbox. OnValues then stores them and tells the
// subscribers. A mail that cannot be made or sent loses those readings without stopping playback.
void tSonar::PostValues(const tSourceStep& step)
{
    auto depth = tSharedRef<tSonarValuesMail>::New(kSonarDepth);
    if (depth) {
        depth->value[0] = step.depth.value;
        depth->valid[0] = step.depth.valid ? 1 : 0;
        depth->channel0 = step.channel0 ? 1 : 0;
        (void)MailboxSend(mOwnMailbox, depth, kMailCallTimeoutMs);
    }
    auto temps = tSharedRef<tSonarValuesMail>::New(kSonarTemperatures);
    if (temps) {
        for (int i = 0; i < 3; ++i) {
            temps->value[i] = step.temperature[i].value;
            temps->valid[i] = step.temperature[i].valid ? 1 : 0;
        }
        (void)MailboxSend(mOwnMailbox, temps, kMailCallTimeoutMs);
    }
    // A record without water speed sends no mail, so the last known speed stays in mWaterSpeed.
    if (step.hasWaterSpeed) {
        auto speed = tSharedRef<tSonarValuesMail>::New(kSonarWaterSpeed);
        if (speed) {
            speed->value[0] = step.waterSpeed.value;
            speed->valid[0] = step.waterSpeed.valid ? 1 : 0;
            (void)MailboxSend(mOwnMailbox, speed, kMailCallTimeoutMs);
        }
    }
}

// The GPS simulator's feed takes {position, course valid, course, speed,
// altitude, course trust}: it has no altitude-known input, so an altitude
// the record does not know is fed as 0, and a valid course is trusted.
// The log's positions stand in for a receiver that gives none: while the
// receiver's own fixes come in (valid, fresh, not simulated), the log does
// not switch the GPS simulator on over them. Doing so would replace the
// boat's live position with the recorded one and raise "Position Lost"
// while the receiver keeps its fix. Once the receiver falls silent or loses
// its fix, the log drives the position.
void tSonar::FeedGps(const tSourceStep& step)
{
    if (mDriveGps == 0) return;
    // A simulated fix does not block the feed, or the log could be held back by positions that did
    // not come from a receiver.
    if (mHaveFix && mFix.valid != 0 && mFix.simulated == 0 && mFix.fresh != 0) return;
    tGpsClient gps;
    if (step.firstPosition) {
        // The first position is fed with its course marked as not valid.
        gps.FeedSimulatorFix(step.position, 0, 0.0f, 0.0f, 0.0f, 0);
    } else if (step.hasOwnCourse) {
        // The two remaining branches differ in altitude alone: a record with its own course may
        // also carry a known altitude.
        gps.FeedSimulatorFix(step.position, 1, step.course, step.speed, step.altitudeKnown ? step.altitude : 0.0f, 1);
    } else {
        gps.FeedSimulatorFix(step.position, 1, step.course, step.speed, 0.0f, 1);
    }
}

void tSonar::NotifyPosition(const tSourceStep& step)
{
    tSonarNotifyData payload;
    payload.position = step.position;
    payload.courseValid = 1;
    // Subscribers get the solution's course and speed, while FeedGps passes on the step's plain
    // course and speed. The altitude is always reported as unknown.
    payload.course = step.solutionCourse;
    payload.speed = step.solutionSpeed;
    payload.altitude = 0.0f;
    payload.altitudeKnown = 0;
    Notify(eSonarList::kPosition, payload);
}

// ---- values -----------------------------------------------------------------------------------------

void tSonar::OnValues(const tSonarValuesMail& mail)
{
    tMutexGuard guard(mMutex);
    tSonarNotifyData payload;
    switch (mail.id) {
        case kSonarWaterSpeed:
            mWaterSpeed = {mail.value[0], mail.valid[0]};
            payload.value[0] = mail.value[0];
            payload.valid[0] = mail.valid[0];
            Notify(eSonarList::kWaterSpeed, payload);
            break;
        case kSonarTemperatures:
            for (int i = 0; i < 3; ++i) {
                mTemperature[i] = {mail.value[i], mail.valid[i]};
                payload.value[i] = mail.value[i];
                payload.valid[i] = mail.valid[i];
            }
            Notify(eSonarList::kTemperatures, payload);
            break;
        case kSonarDepth:
            // Kept separately from mDepth because Detect takes the source's own depth as an input
            // for the column that follows.
            mSourceDepth = mail.value[0];
            mSourceDepthValid = mail.valid[0] != 0;
            DepthUpdate(mail.value[0], mail.valid[0] != 0, mail.channel0 != 0);
            break;
        default: break;
    }
}

// Files a depth under its role, not its channel: mDepth[0] is the primary reading and mDepth[1]
// the other. With primary50kHz set, channel 0 goes to mDepth[0]. With it clear, the comparison is
// true for channel 1, which then goes there.
void tSonar::DepthUpdate(float depth, bool valid, bool channel0)
{
    const tSonarReading reading{depth, static_cast<uint8_t>(valid ? 1 : 0)};
    if (mSourceActive != 0) {
        // A played record has one depth, so it serves both roles.
        mDepth[0] = reading;
        mDepth[1] = reading;
    } else if (channel0 == (mItem5.primary50kHz != 0)) {
        mDepth[0] = reading;
    } else {
        mDepth[1] = reading;
    }
    tSonarNotifyData payload;
    payload.value[0] = mDepth[0].value;
    payload.valid[0] = mDepth[0].valid;
    payload.value[1] = mDepth[1].value;
    payload.valid[1] = mDepth[1].valid;
    payload.primaryIsChannel1 = mItem5.primary50kHz != 0 ? 0 : 1;
    Notify(eSonarList::kDepth, payload);
}

void tSonar::OnGpsMail(const tMail& mail)
{
    // Only a whole fix mail of the GPS service is taken.
    if (mail.service != kServiceGps || mail.id != kGpsFixMailId) return;
    const auto* fix = dynamic_cast<const tGpsFixMail*>(&mail);
    if (fix == nullptr) return;
    tMutexGuard guard(mMutex);
    mFix = fix->fix;
    // Says that some fix mail has arrived, even one without a valid position. Users still have to
    // test mFix.valid.
    mHaveFix = true;
}

// ---- column processing ------------------------------------------------------------------------------

void tSonar::OnProcessPing()
{
    {
        tMutexGuard guard(mMutex);
        ProcessLocked();
    }
    // Ends the ping and lets the next tick in. It is set even if the column was dropped or
    // skipped, or the sonar is off.
    mReady = true;
}

void tSonar::ProcessLocked()
{
    const int32_t c = mActive;
    // Writes back the sensitivities that ReloadSensitivity loaded, once, at the next processing
    // step.
    if (mSavePending) {
        mSavePending = false;
        tSonarClient().StoreSonarItem77(&mPreset, mItem77);
    }
    const bool source = mSourceActive != 0;
    if (mRange.sonarOn != 0) {
        // Drops the column that ChannelChanged marked. The test for 0 matters at the start, when
        // both counters are 0 and the very first column would otherwise be dropped as well.
        if (mSnapshot[c] >= mRequests[c] && mRequests[c] != 0) {
            std::memset(mDisplay[c], 0, sizeof mDisplay[c]);
        } else if (mSkip[c] != 0) {
            --mSkip[c];
        } else {
            tEchoColumnInput in;
            in.sourceActive = source;
            in.simulator = source && mSource.Simulator();
            in.sourceDepthValid = mSourceDepthValid;
            in.sourceDepth = mSourceDepth;
            in.debug = mTest.flag[0] != 0;
            // The order matters. Detect finds the bottom and fills the samples, subscribers get
            // that column before skimming, and the chart is updated from the samples after
            // SkimAndTrack.
            const tEchoColumn column = mEcho[c]->Detect(in, mBlock[c], mDisplay[c], mRaw[c]);
            NotifyColumn(c, column);
            (void)mEcho[c]->SkimAndTrack(column, mBlock[c], mDisplay[c], mProcessed[c], mAlarms.fishOn != 0);
            mBlock[c].digitalDepth = column.digitalDepth;
            ChartUpdate(c, column);
            ++mProcessed[c];
            // Cleared after its last use, so that no echoes of this column show up in the next
            // one.
            std::memset(mDisplay[c], 0, sizeof mDisplay[c]);
            // Slower chart speeds leave out columns between those shown. Speed 8 skips none, speed
            // 6 skips two, and the clamp keeps the count between 0 and 8.
            mSkip[c] = static_cast<int16_t>(std::clamp<int32_t>(8 - mRange.chartSpeed, 0, 8));
            // With a source, the depth has already come in through OnValues. Updating it here
            // would notify the subscribers a second time.
            if (!source) DepthUpdate(column.digitalDepth, column.found, c == 0);
            tSonarNotifyData done;
            Notify(eSonarList::kPingDone, done);
        }
    }
    // Counted for each processing step, also when the column is dropped or skipped. Without this
    // the snapshot test would keep dropping the channel's columns.
    ++mRequests[c];
}

void tSonar::ChartUpdate(int32_t c, const tEchoColumn& column)
{
    tSonarPingPicture ping;
    ping.channel = c;
    ping.samples = mDisplay[c];
    // Without a bottom both rows are set to 0, so leftover row numbers do not reach the chart.
    ping.bottomFound = column.found ? 1 : 0;
    ping.surfaceRow = column.found ? column.surfaceRow : 0;
    ping.bottomRow = column.found ? column.bottomRow : 0;
    ping.digitalDepth = column.digitalDepth;
    ping.bottomSensitivity = mBlock[c].bottomSensitivity;
    ping.autoSensitivity = mBlock[c].rs;
    if (mHaveFix && mFix.valid != 0) {
        ping.positionValid = 1;
        ping.position = LatLonToMercator(mFix.position);
    }
    // The chart's measure is kept in the channel's block for later pings.
    mBlock[c].strongMeasure = SonarChartUpdateLocked(ping);
}

// Sends the column to each subscriber at the resolution it asked for. It builds its own mails
// instead of using Notify, because the samples and scaled rows differ between subscribers.
void tSonar::NotifyColumn(int32_t channel, const tEchoColumn& column)
{
    for (tSubscriber& s : mLists[static_cast<int>(eSonarList::kColumn)]) {
        if (s.mailbox.slot < 0) continue;
        // A negative count, or one of at least kSonarDisplaySamples, gives the full column, and 0
        // gives one sample.
        const int32_t n = s.sampleCount < 0 || s.sampleCount > kSonarDisplaySamples - 1 ? kSonarDisplaySamples
                                                                                         : std::max(1, s.sampleCount);
        tSonarNotifyData payload;
        payload.chartLine = mBlock[channel].chartLine;
        // Rows are scaled with the sample count. At half of kSonarDisplaySamples, bottom row 200
        // is sent as 100.
        payload.bottomRow = static_cast<int16_t>(column.bottomRow * n / kSonarDisplaySamples);
        payload.surfaceRow = static_cast<int16_t>(column.surfaceRow * n / kSonarDisplaySamples);
        payload.upper = mRange.upper;
        payload.lower = std::min(mRange.lower, kSonarMaxLower);
        payload.sampleCount = static_cast<int16_t>(n);
        payload.samples = tSharedRef<uint8_t>::NewArray(n);
        if (!payload.samples) continue;
        (void)ResampleColumn(kSonarDisplaySamples, mDisplay[channel], n, payload.samples.Get());
        payload.channel0 = channel == 0 ? 1 : 0;
        payload.subscriberValue = s.value;
        // A subscriber with too many unread mails misses this column, so a slow one neither fills
        // its mailbox nor holds up the ping.
        if (MailboxPendingCount(s.mailbox) >= kSonarSubscriberMailLimit) continue;
        auto mail = tSharedRef<tSonarNotifyMail>::New(kSonarNotifyColumn, payload);
        if (!mail) continue;
        (void)MailboxSend(s.mailbox, mail, kMailCallTimeoutMs);
    }
}

void tSonar::NotifySensitivity()
{
    tSonarNotifyData payload;
    for (int i = 0; i < 3; ++i) {
        // The payload puts channel 1 in places 0 to 2 and channel 0 in places 3 to 5, the reverse
        // of mItem77.
        payload.sensitivity[i] = mItem77.sensitivity[1][i];
        payload.sensitivity[3 + i] = mItem77.sensitivity[0][i];
    }
    Notify(eSonarList::kSensitivity, payload);
}

// Sends the same payload to each subscriber of a list, leaving out those with too many unread
// mails. It takes no lock itself, so the caller has to hold mMutex while the list is walked.
void tSonar::Notify(eSonarList list, const tSonarNotifyData& payload)
{
    for (tSubscriber& s : mLists[static_cast<int>(list)]) {
        if (s.mailbox.slot < 0) continue;
        if (MailboxPendingCount(s.mailbox) >= kSonarSubscriberMailLimit) continue;
        auto mail = tSharedRef<tSonarNotifyMail>::New(kSonarListIds[static_cast<int>(list)], payload);
        if (!mail) continue;
        mail->subscriberValue = s.value;
        (void)MailboxSend(s.mailbox, mail, kMailCallTimeoutMs);
    }
}

// ---- source selection -------------------------------------------------------------------------------

void tSonar::SelectSource(uint8_t on, int32_t fileId, uint8_t drive)
{
    {
        tMutexGuard guard(mMutex);
        // When a source starts to drive the position, a GPS simulator that moves by itself is told
        // to stop doing so, or two feeds would compete.
        if (mDriveGps == 0 && drive != 0) {
            tGpsClient gps;
            tGpsSimulatorSettings settings;
            gps.LoadSimulatorSettings(settings);
            if (settings.on != 0 && settings.selfDriven != 0) {
                settings.selfDriven = 0;
                gps.SaveSimulatorSettings(settings);
            }
        }
        if (on != 0) mDriveGps = drive;
        // The built-in chart is already what plays when nothing is chosen, so switching off again
        // must not restart it.
        if (on == 0 && mBuiltInChart != 0) return;
    }
    if (!mDemoCheckDone && !LoadDemoMode()) mDemoCheckDone = true;
    tMutexGuard guard(mMutex);
    if (on != 0 || fileId != mFileId || fileId == -1) Reconfigure(on, fileId);
    mBuiltInChart = 0;
    // Reached with no source after switching off, and also when Reconfigure could not open the
    // chosen log.
    if (mSourceActive == 0) {
        // The built-in charts, each tried once for this selection, then the
        // simulator: the unit always shows a picture.
        mDriveGps = 0;
        mSourceActive = 1;
        mFileId = -1;
        if (!OpenBuiltInChart()) mSource.OpenSimulator();
        // Marks the fallback, so that a later switch-off is ignored and OnDrivesChanged may look
        // for a chart again.
        mBuiltInChart = 1;
    }
}

void tSonar::OnDrivesChanged()
{
    tMutexGuard guard(mMutex);
    // Looks for a chart again only while the simulator stands in for one. A chosen log or a
    // built-in chart that is already playing is not interrupted.
    if (mBuiltInChart == 0 || !mSource.Simulator()) return;
    // OpenBuiltInChart closes the source before it searches, so the simulator has to be opened
    // again if nothing is found.
    if (!OpenBuiltInChart()) mSource.OpenSimulator();
}

// Switches the source on or off under the caller's lock. File -1 means the simulator. A log that
// will not open is reported and stopped, which leaves mSourceActive at 0 for SelectSource to
// handle.
void tSonar::Reconfigure(uint8_t on, int32_t fileId)
{
    if (on != 0) {
        mFileId = fileId;
        mSourceActive = 1;
        mForward = 1;
        if (fileId == -1) {
            mSource.OpenSimulator();
        } else if (const char* why = OpenLogFile(fileId)) {
            ReportUnplayable(fileId, why);
            StopSource(fileId);
        }
        return;
    }
    mSourceActive = 0;
    mSource.Close();
    tGpsClient gps;
    tGpsSimulatorSettings settings;
    gps.LoadSimulatorSettings(settings);
    // A simulator that is on but not self-driven depends on the log for its positions, so it is
    // switched off with the log. A self-driven one keeps running.
    if (settings.on != 0 && settings.selfDriven == 0) {
        settings.on = 0;
        gps.SaveSimulatorSettings(settings);
    }
}

// Returns null on success, otherwise the reason as text for ReportUnplayable.
const char* tSonar::OpenLogFile(int32_t fileId)
{
    mSource.Close();
    if (!mSource.Reader().Open(fileId, false)) return kUnplayableNotOpened;
    if (mSource.OpenLog()) return nullptr;
    // Tested before the status, so that an empty file gets its own reason.
    if (mSource.FileWasEmpty()) return "the file is empty";
    switch (mSource.OpenStatus()) {
        case tSonarLogStatus::TooShort: return "the file is too short for a chart";
        case tSonarLogStatus::FutureVersion: return "its version is not supported";
        case tSonarLogStatus::BadLength: return "its record length is not valid";
        case tSonarLogStatus::BadPackedCount: return "its sample count is not valid";
        case tSonarLogStatus::NoRecords: return "it holds no whole record";
        case tSonarLogStatus::Ok: break;
    }
    return kUnplayableNotOpened;
}

// Writes the reason to the log and shows it to the user as a notice. If the catalogue has no name
// for the file, it is called "the chart".
void tSonar::ReportUnplayable(int32_t fileId, const char* reason)
{
    tCatalogFile file;
    tString name("the chart");
    if (TheDriveManager().FindCatalogFile(fileId, file) == 0 && !file.name.IsEmpty()) name = file.name;
    tSharedRef<char> narrow = name.ToText(nullptr);
    LogMessage("Sonar: %s cannot be played: %s", narrow ? narrow.Get() : "", reason);
    RaiseAlarm(kAlarmNotice, name.Concat(tString(" cannot be played: ")).Concat(tString(reason)));
}

bool tSonar::OpenBuiltInChart()
{
    mSource.Close();
    // "Default Chart.slg" beside the program: read-only, read whole, never made.
    char folder[4096];
    ProgramFolder(folder, sizeof folder);
    char path[4096 + 64];
    // The two parts are joined without a separator, so the folder has to end with one.
    std::snprintf(path, sizeof path, "%s%s", folder, kDefaultChartName);
    {
        std::ifstream file(path, std::ios::binary);
        file.seekg(0, std::ios::end);
        // A file that did not open gives -1 and an empty one 0, and both fail the test below. The
        // upper bound also keeps the size well within the 32-bit length that the reader takes.
        const int64_t size = file ? static_cast<int64_t>(file.tellg()) : -1;
        if (size > 0 && size <= kMaxDefaultChartBytes) {
            // The size was found by moving to the end, so the position has to go back to the start
            // before reading.
            file.seekg(0);
            tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(size));
            if (bytes && file.read(reinterpret_cast<char*>(bytes.Get()), size)) {
                mSource.Reader().OpenMemory(bytes, static_cast<int32_t>(size));
                if (mSource.OpenLog()) {
                    LogMessage("Sonar: playing %s", kDefaultChartName);
                    return true;
                }
            }
        }
    }
    mSource.Close();
    // "Demo Sonar Chart.blg": on drive 2 first, else on whichever drive
    // holds it (the background-map file carries it).
    const tString demo(kDemoChartName);
    // The file has to open and also hold a playable log. If either fails, the search goes on
    // through the catalogue.
    bool open = mSource.Reader().OpenByName(kDemoChartDrive, demo, false) && mSource.OpenLog();
    tDriveManager& manager = TheDriveManager();
    int16_t count = 0;
    manager.GetCatalogFileCount(count);
    // Stops at the first file of that name that plays. One that cannot be played is closed before
    // the next is opened.
    for (int16_t n = 0; n < count && !open; ++n) {
        tCatalogFile file;
        if (manager.GetCatalogFile(n, file) != kDriveOk || !(file.name == demo)) continue;
        mSource.Close();
        open = mSource.Reader().Open(file.fileId, false) && mSource.OpenLog();
    }
    if (open) {
        LogMessage("Sonar: playing %s", kDemoChartName);
        return true;
    }
    mSource.Close();
    LogMessage("Sonar: no built-in chart, the simulator plays");
    return false;
}

void tSonar::StopSource(int32_t fileId)
{
    // The stored source says off; the fallback runs once, in SelectSource.
    tSonarSourceRecord stored;
    // The choice is stored as off but keeps the file's id and the GPS setting. Without this record
    // the same unplayable log would still be stored as switched on.
    stored.sourceOn = 0;
    stored.fileId = fileId;
    stored.driveGpsSimulator = mDriveGps;
    tSonarClient().WriteSonarSource(stored);
    mSource.Close();
    mSourceActive = 0;
    mFileId = -1;
}

void tSonar::SetPlaybackDirection(uint8_t forward)
{
    tMutexGuard guard(mMutex);
    const bool f = forward != 0;
    // The chart continues from its other edge: move by the screen's width.
    constexpr int32_t kHistoryWidth = 640;
    mSource.SetDirection(f, kHistoryWidth);
    mForward = f ? 1 : 0;
}

uint8_t tSonar::GetPlaybackDirection()
{
    tMutexGuard guard(mMutex);
    // While a turn is still pending, the direction is reported as forward, even if reverse has
    // been asked for.
    return mSource.Reverse() && !mSource.TurnPending() ? 0 : 1;
}

// ---- facade -----------------------------------------------------------------------------------------

bool tSonar::Subscribe(eSonarList list, int32_t value, tMailboxHandle mailbox, int32_t sampleCount)
{
    tMutexGuard guard(mMutex);
    // Takes the first free place, one whose slot is negative, and returns false when the list is
    // full. Existing entries are not compared, so subscribing twice means getting each mail twice.
    for (tSubscriber& s : mLists[static_cast<int>(list)]) {
        if (s.mailbox.slot < 0) {
            s = {mailbox, value, sampleCount};
            return true;
        }
    }
    return false;
}

void tSonar::Unsubscribe(eSonarList list, int32_t value, tMailboxHandle mailbox)
{
    tMutexGuard guard(mMutex);
    for (tSubscriber& s : mLists[static_cast<int>(list)]) {
        // Mailbox and value both have to match. The loop does not stop at the first match, so
        // duplicates are removed as well.
        if (MailboxHandleEquals(s.mailbox, mailbox) && s.value == value) s = {};
    }
}

void tSonar::SetAlarmSettings(const tSonarAlarmSettings& alarms)
{
    tMutexGuard guard(mMutex);
    mAlarms = alarms;
}

void tSonar::SetLogSettings(const tSonarLogSettings& settings)
{
    tMutexGuard guard(mMutex);
    mLog = settings;
}

void tSonar::GetDepth(float& depth, uint8_t& valid)
{
    tMutexGuard guard(mMutex);
    // Gives the primary channel's depth, whichever channel that is. The value is copied even when
    // it is not valid.
    depth = mDepth[0].value;
    valid = mDepth[0].valid;
}

void tSonar::GetTemperatures(float t[3], uint8_t valid[3])
{
    tMutexGuard guard(mMutex);
    for (int i = 0; i < 3; ++i) {
        t[i] = mTemperature[i].value;
        valid[i] = mTemperature[i].valid;
    }
}

void tSonar::GetWaterSpeed(float& speed, uint8_t& valid)
{
    tMutexGuard guard(mMutex);
    speed = mWaterSpeed.value;
    valid = mWaterSpeed.valid;
}

// Changes one sensitivity of a channel by a step. value is the setting itself and offset its
// distance from the automatic level, and the two move together. clamped reports that a limit was
// hit, and a kind outside 0 to 2 does nothing.
void tSonar::AdjustSensitivity(int32_t kind, uint8_t channel0, int32_t change, uint8_t& clamped)
{
    clamped = 0;
    if (kind < 0 || kind > 2) return;
    tMutexGuard guard(mMutex);
    const int32_t c = channel0 != 0 ? 0 : 1;
    int16_t& value = mItem77.sensitivity[c][kind];
    int16_t& offset = mItem77.offset[c][kind];
    const int32_t automatic = mBlock[c].rs;
    int32_t floor = 0;
    // With automatic sensitivity the setting may not go below the level at the bottom. Otherwise
    // the floor is 0.
    if (mProcessing[c].autoSensitivity != 0) floor = std::max<int32_t>(0, mBlock[c].bottomSensitivity);
    // Brings an offset that has drifted out of range back to the edge first, so the step takes
    // effect at once. With automatic 30, offset -20 and floor 15, the sum 10 is too low and the
    // offset becomes -15.
    if (change > 0 && automatic + offset < floor) offset = static_cast<int16_t>(floor - automatic);
    if (change < 0 && automatic + offset > 100) offset = static_cast<int16_t>(100 - automatic);
    int32_t next = value + change;
    if (next < floor || next > 100) {
        next = std::clamp(next, floor, 100);
        clamped = 1;
    }
    // The offset moves by the change really made, not the one asked for. From 98 with a step of 5,
    // next is cut to 100, so the offset grows by 2.
    offset = static_cast<int16_t>(offset + (next - value));
    value = static_cast<int16_t>(next);
    if (mRange.sonarOn == 0) mBlock[c].chartSensitivity = value;
    if (kind == 0) mBlock[c].chartLine = static_cast<uint8_t>(SensitivityToThreshold(c, value));
    NotifySensitivity();
    tSonarClient().StoreSonarItem77(&mPreset, mItem77);
    SonarRefreshViewsLocked(c);
}

void tSonar::ReloadSensitivity()
{
    tMutexGuard guard(mMutex);
    tSonarClient().LoadSonarItem77(&mPreset, mItem77);
    // The reloaded values are stored again by the next ProcessLocked, so a store does not happen
    // inside this call.
    mSavePending = true;
}

void tSonar::SetDualAlternate(uint8_t allow)
{
    tMutexGuard guard(mMutex);
    mAllowAlternate = allow;
    // Alternating needs both mode 2 and permission. When either is missing, the primary channel
    // becomes the active one, as the last ping may have left the other one active.
    const uint8_t alternate = mFrequency.mode == 2 && allow != 0 ? 1 : 0;
    mAlternate = alternate;
    if (alternate == 0) {
        const int16_t channel = mItem5.primary50kHz != 0 ? 0 : 1;
        if (channel != mActive) {
            mActive = channel;
            ChannelChanged();
        }
    }
}

uint8_t tSonar::GetAlternating()
{
    tMutexGuard guard(mMutex);
    return mAlternate;
}

void tSonar::GetFrequencyMode(int32_t& mode, uint8_t& flag)
{
    tMutexGuard guard(mMutex);
    mode = mFrequency.mode;
    flag = mFrequency.flag;
}

// Applies a chosen frequency mode. Mode 3 stands for automatic and is replaced by mAutoFrequency,
// so a request for mode 3 while that holds mode 1 leads to channel 0 with primary50kHz set.
void tSonar::ApplyFrequencyMode(const tSonarFrequency& requested)
{
    tMutexGuard guard(mMutex);
    tSonarFrequency next = requested;
    bool byHand = true;
    if (requested.mode == 3) {
        next = mAutoFrequency;
        byHand = false;
    }
    // Both the frequency and the way it was chosen have to match for an early return, since
    // automatic and by hand can lead to the same mode.
    if (next == mFrequency && byHand == mFrequencyByHand) return;
    mFrequency = next;
    mFrequencyByHand = byHand;
    if (next.mode != 2) {
        const int16_t channel = next.mode == 1 ? 0 : 1;
        // With a single channel the second depth is no longer measured, so its last value must not
        // pass as current.
        mDepth[1].valid = 0;
        mAlternate = 0;
        if (channel != mActive) {
            mActive = channel;
            ChannelChanged();
        }
        // The single channel also becomes the primary one and is stored, so that DepthUpdate files
        // its depths under mDepth[0].
        mItem5.primary50kHz = channel == 0 ? 1 : 0;
        tSonarClient().StoreSonarItem5(&mPreset, mItem5);
    } else {
        // Both channels are in use here, but they take turns only if SetDualAlternate has allowed
        // it.
        mAlternate = mAllowAlternate;
    }
}

void tSonar::ApplyAutoFrequency(const tSonarFrequency& frequency)
{
    bool apply = false;
    {
        tMutexGuard guard(mMutex);
        mAutoFrequency = frequency;
        // The new automatic setting is remembered in either case. It takes effect now only if the
        // user has not chosen a frequency by hand.
        apply = !mFrequencyByHand;
    }
    if (apply) {
        // ApplyFrequencyMode locks mMutex again while this guard holds it, so the mutex has to
        // allow its owner to lock it twice.
        tMutexGuard guard(mMutex);
        mFrequency = {};  // forces the change through
        // Automatic mode gives byHand as false there, so setting this to true makes the comparison
        // fail and the change go through.
        mFrequencyByHand = true;
        ApplyFrequencyMode(tSonarFrequency{3, 0});
    }
}

void tSonar::SetTestFlag(uint8_t on)
{
    tMutexGuard guard(mMutex);
    mTestFlag = on;
}

uint8_t tSonar::TestFlag()
{
    tMutexGuard guard(mMutex);
    return mTestFlag;
}

void tSonar::SetTestPing(const tSonarTestPing& ping)
{
    tMutexGuard guard(mMutex);
    mPingEnabled = ping.enable;
    const int16_t c = ping.channel0 != 0 ? 0 : 1;
    if (c != mActive) mActive = c;
    tSonarPingBlock& block = mBlock[c];
    block.bLen = ping.bLen;
    block.period = ping.period;
    block.rcvInt = ping.rcvInt;
    block.cCor = ping.cCor;
    block.noiseWindowLength = ping.noiseWindowLength;
    mItem77.sensitivity[c][0] = ping.sensitivity;
    block.chartSensitivity = ping.sensitivity;
    // Limited to 0-255 before the cast, as a larger threshold would wrap round in the 8-bit field.
    block.chartLine = static_cast<uint8_t>(std::clamp<int32_t>(SensitivityToThreshold(c, ping.sensitivity), 0, 255));
    SonarRefreshViewsLocked(c);
    const int16_t gain = std::min<int16_t>(ping.gain, 99);
    mReceiveGain = gain;
    // The second gain is lowered to the new gain but never raised. With it at 12, a test gain of
    // 80 leaves it at 12 and a gain of 5 brings it down to 5.
    if (mSecondGain > gain) mSecondGain = gain;
    // Called even if the channel stays the same, because the next column may still have been taken
    // with the old pulse settings.
    ChannelChanged();
}

tSonarTestPing tSonar::GetPingValues()
{
    tMutexGuard guard(mMutex);
    const tSonarPingBlock& block = mBlock[mActive];
    tSonarTestPing values;
    values.enable = mPingEnabled;
    values.channel0 = mActive == 0 ? 1 : 0;
    values.bLen = block.bLen;
    values.period = block.period;
    // Reports the second gain, which can be lower than the receive gain. The sensitivity field is
    // not filled in here.
    values.gain = mSecondGain;
    values.rcvInt = block.rcvInt;
    values.cCor = block.cCor;
    values.noiseWindowLength = block.noiseWindowLength;
    return values;
}

void tSonar::SetMiscDebug(uint8_t value)
{
    tMutexGuard guard(mMutex);
    mMiscDebug = value;
}

uint8_t tSonar::MiscDebug()
{
    tMutexGuard guard(mMutex);
    return mMiscDebug;
}

int16_t tSonar::ReceiveGain()
{
    tMutexGuard guard(mMutex);
    return mReceiveGain;
}

void tSonar::SetUnitValues(const tSonarUnitValues& values)
{
    tMutexGuard guard(mMutex);
    mUnit = values;
}

// A straight line in which more sensitivity means a lower threshold: 100 percent gives
// kSonarGainMin, 0 percent gives kSonarGainMax and 50 percent lies halfway. The division drops
// fractions.
int32_t tSonar::SensitivityToThreshold(int32_t /*channel*/, int32_t percent) const
{
    return kSonarGainMin + (kSonarGainMax - kSonarGainMin) * (100 - percent) / 100;
}

// The inverse line: kSonarGainMin gives 100 and kSonarGainMax gives 0. As both directions drop
// fractions, a round trip may not return the same percentage. If the two gains were 50 apart, 99
// percent would come back as 100.
int32_t tSonar::ThresholdToSensitivity(int32_t /*channel*/, int32_t threshold) const
{
    return (kSonarGainMin - threshold) * 100 / (kSonarGainMax - kSonarGainMin) + 100;
}

bool tSonar::SourceActive()
{
    tMutexGuard guard(mMutex);
    return mSourceActive != 0;
}

bool tSonar::BuiltInChart()
{
    tMutexGuard guard(mMutex);
    return mBuiltInChart != 0;
}

int32_t tSonar::ActiveChannel()
{
    tMutexGuard guard(mMutex);
    return mActive;
}

tSonarPingBlock tSonar::PingBlock(int32_t channel)
{
    tMutexGuard guard(mMutex);
    // Returns a copy made under the lock, so the caller may read it while pings go on. Any channel
    // number is reduced to 0 or 1.
    return mBlock[channel & 1];
}

tSonarLogPingInfo tSonar::LogPingInfo()
{
    tMutexGuard guard(mMutex);
    tSonarLogPingInfo info;
    // A block whose period is not yet set is reported as 1 ms, so the caller never gets 0 or less.
    info.periodMs = std::max<int32_t>(1, mBlock[mActive].period);
    info.alternating = mAlternate != 0;
    info.chartSpeed = std::clamp<int32_t>(mRange.chartSpeed, 0, 8);
    return info;
}

bool tSonar::LatestFix(tGpsFixRecord& fix)
{
    tMutexGuard guard(mMutex);
    // The record is copied even when no fix has arrived, so the return value has to be tested
    // first.
    fix = mFix;
    return mHaveFix;
}

tSonarItem77 tSonar::Sensitivities()
{
    tMutexGuard guard(mMutex);
    return mItem77;
}

bool tSonar::PlayLogForTest(tSharedRef<uint8_t> bytes, int32_t length)
{
    tMutexGuard guard(mMutex);
    mSource.Close();
    mSource.Reader().OpenMemory(bytes, length);
    if (!mSource.OpenLog()) return false;
    mSourceActive = 1;
    mBuiltInChart = 0;
    // With file -1, a log that runs out or yields nothing is handled quietly, without a notice to
    // the user.
    mFileId = -1;
    return true;
}
