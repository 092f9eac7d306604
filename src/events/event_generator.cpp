#include "events/event_generator.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

#include "faces/event_generator_messages.h"
#include "dataitems/data_item_state.h"
#include "events/card_status.h"
#include "events/event_startup.h"
#include "events/service_link.h"
#include "events/trail_recorder.h"
#include "faces/event_window.h"
#include "events/refresh_request.h"
#include "sonar/sonar_message_handler.h"
#include "kernel/debug_log.h"
#include "kernel/kernel_lock.h"
#include "kernel/tick.h"
#include "kernel/task.h"
#include "host/can_port.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_stack.h"

namespace {

// The record behind each timer table entry; the entry's key is the period
// as requested (periodic) or the timer id (one-shot).
class tTimerRecord final : public tHeapObject {
public:
    tTimerRecord(int32_t periodMs, uint32_t dueStep) : periodMs(periodMs), dueStep(dueStep) {}
    int32_t periodMs;  // 0 for a one-shot timer
    uint32_t dueStep;
};

tTimerRecord* RecordOf(const tSubscription& entry)
{
    return static_cast<tTimerRecord*>(entry.object.Get());
}

// Due when the step count has reached the due step. Compared as a signed
// difference so that timers keep working when the step count wraps (after
// some 248 days); every delay fits in 31 bits of steps.
bool IsDue(uint32_t dueStep, uint32_t step)
{
    return static_cast<int32_t>(step - dueStep) >= 0;
}

void Post(tMailboxHandle to, tSharedRef<tMail> mail)
{
    if (mail) (void)MailboxSend(to, mail, kMailCallTimeoutMs);
}

int32_t RefreshLevelOf(int32_t event)
{
    if (event == kEventSonarColumn) return kRefreshPartial;
    if (event == kEventDrawingDone) return kRefreshFull;
    return kRefreshDelayed;
}

// Kept for the whole run and never destroyed: tasks use the core until the
// process ends.
union tCoreStorage {
    constexpr tCoreStorage() : core() {}
    ~tCoreStorage() {}
    tEventGenerator core;
};

constinit tCoreStorage gCore;

}  // namespace

tEventGenerator::~tEventGenerator()
{
    if (mTimers != nullptr) mTimers->~tSubscriptionList();
}

tEventGenerator& tEventGenerator::The()
{
    return gCore.core;
}

tSubscriptionList& tEventGenerator::Timers()
{
    if (mTimers == nullptr) {
        mTimers = ::new (mTimerStorage) tSubscriptionList(kTimerTableSize);
    } else if (mTimers->Capacity() == 0) {
        // The heap was exhausted when the table was first made: try again.
        mTimers->~tSubscriptionList();
        mTimers = ::new (mTimerStorage) tSubscriptionList(kTimerTableSize);
    }
    return *mTimers;
}

bool tEventGenerator::HeldByCaller() const
{
    tKernelLockGuard lock;
    return mMutex.LockCount() > 0 && mMutex.Holder() == TaskSelf() && TaskSelf() != nullptr;
}

void tEventGenerator::Tick()
{
    tKernelLockGuard lock;
    const uint64_t advanced = static_cast<uint64_t>(mClockMs.load(std::memory_order_relaxed)) + kStepMs;
    mClockMs.store(advanced >= kClockCeiling - 5u ? kClockCeiling : static_cast<uint32_t>(advanced),
                   std::memory_order_relaxed);

    LogFlushToSerial();
    N2kTickDivider();

    if (mOwnMailbox.slot == -1) return;
    if (TickSlotRunsThisPass(eTickSlot::kSonarPing)) mBeatStep = mStepCount + static_cast<uint32_t>(mStepsPosted) + 1;
    const uint32_t step = mStepCount + 1;
    // While the NMEA 2000 stack has frames or transfers to handle, every step
    // polls it.
    const bool busPoll = IsCanEnabled() && N2kStackActive() && N2kStackHasWork();
    if (mStepsPosted == 0 && !busPoll && !(mTimerDue && IsDue(mEarliestDue, step))) {
        // Nothing falls due in this step: it is counted here, and the task
        // is not woken just to count it. Behind a posted step, steps are
        // posted too, so that they are counted in order.
        mStepCount = step;
        return;
    }
    if (MailboxPendingCount(mOwnMailbox) >= kStepBacklogLimit) return;
    tSharedRef<tMail> mail(tSharedRef<tEgPeriodicStepMail>::New());
    if (mail && MailboxSend(mOwnMailbox, mail, kMailCallTimeoutMs) == eMailStatus::kOk) ++mStepsPosted;
}

void tEventGenerator::LowerEarliestDue(uint32_t dueStep)
{
    if (!mTimerDue || static_cast<int32_t>(dueStep - mEarliestDue) < 0) {
        mEarliestDue = dueStep;
        mTimerDue = true;
    }
}

void tEventGenerator::AddTimer(int32_t key, tMailboxHandle subscriber, int32_t periodMs, uint32_t steps)
{
    tSubscriptionList& timers = Timers();
    if (timers.Count() >= timers.Capacity()) return;
    tSharedRef<tTimerRecord> record = tSharedRef<tTimerRecord>::New(periodMs, 0u);
    if (!record) return;
    {
        // Counted from the tick's step count and made known to the tick in
        // one go, so that no step can pass unnoticed in between.
        tKernelLockGuard lock;
        record->dueStep = mStepCount + steps;
        LowerEarliestDue(record->dueStep);
    }
    (void)timers.Add(key, subscriber, tSharedRef<tHeapObject>(std::move(record)));
}

void tEventGenerator::SetOwnMailbox(tMailboxHandle handle)
{
    tMutexGuard guard(mMutex);
    tKernelLockGuard lock;
    mOwnMailbox = handle;
}

tMailboxHandle tEventGenerator::OwnMailbox() const
{
    tKernelLockGuard lock;
    return mOwnMailbox;
}

void tEventGenerator::StartPeriodicTimer(int32_t ms, tMailboxHandle subscriber)
{
    tMutexGuard guard(mMutex);
    const int32_t period = ms > kStepMs ? ms : kStepMs;
    AddTimer(ms, subscriber, period, static_cast<uint32_t>(period / kStepMs));
}

void tEventGenerator::StopPeriodicTimer(int32_t ms, tMailboxHandle subscriber)
{
    tMutexGuard guard(mMutex);
    tSubscriptionList& timers = Timers();
    for (int32_t i = 0; i < timers.Count(); ++i) {
        const tSubscription& entry = timers.At(i);
        if (entry.eventId == ms && MailboxHandleEquals(entry.subscriber, subscriber) && RecordOf(entry)->periodMs != 0) {
            timers.RemoveAt(i);
            return;
        }
    }
}

void tEventGenerator::StartTimer(uint32_t ms, uint16_t timerId, tMailboxHandle subscriber)
{
    tMutexGuard guard(mMutex);
    AddTimer(timerId, subscriber, 0, ms / static_cast<uint32_t>(kStepMs));
}

void tEventGenerator::StopTimer(uint16_t timerId, tMailboxHandle subscriber)
{
    tMutexGuard guard(mMutex);
    tSubscriptionList& timers = Timers();
    for (int32_t i = 0; i < timers.Count(); ++i) {
        const tSubscription& entry = timers.At(i);
        if (entry.eventId == timerId && MailboxHandleEquals(entry.subscriber, subscriber) &&
            RecordOf(entry)->periodMs == 0) {
            timers.RemoveAt(i);
            return;
        }
    }
}

void tEventGenerator::ClearTimers()
{
    tMutexGuard guard(mMutex);
    if (mTimers != nullptr) mTimers->RemoveAll();
}

void tEventGenerator::ScanTimers(uint32_t tick)
{
    tMutexGuard guard(mMutex);
    tSubscriptionList& timers = Timers();
    for (int32_t i = 0; i < timers.Count(); ++i) {
        const tSubscription& entry = timers.At(i);
        tTimerRecord* record = RecordOf(entry);
        if (!IsDue(record->dueStep, tick)) continue;
        if (record->periodMs != 0) {
            // Measured from now, so a late step does not bunch the ticks up.
            record->dueStep = tick + static_cast<uint32_t>(record->periodMs / kStepMs);
            Post(entry.subscriber, tSharedRef<tMail>(tSharedRef<tEgPeriodicTickMail>::New(record->periodMs)));
        } else {
            Post(entry.subscriber,
                 tSharedRef<tMail>(tSharedRef<tEgTimerExpiredMail>::New(static_cast<int16_t>(entry.eventId))));
            // The entry moved into this place is looked at next.
            timers.RemoveAt(i);
        }
    }
    // The tick learns when the next timer falls due.
    tKernelLockGuard lock;
    mTimerDue = false;
    for (int32_t i = 0; i < timers.Count(); ++i) LowerEarliestDue(RecordOf(timers.At(i))->dueStep);
}

int16_t tEventGenerator::TimerCount()
{
    tMutexGuard guard(mMutex);
    return mTimers != nullptr ? mTimers->Count() : int16_t{0};
}

void tEventGenerator::PeriodicStep()
{
    bool idle = false;
    bool resumeDemo = false;
    {
        tMutexGuard guard(mMutex);
        // Steps the tick counted without running this one are caught up by
        // each part's countdowns.
        uint32_t upcoming = 0;
        {
            tKernelLockGuard lock;
            upcoming = mStepCount + 1;
        }
        const uint32_t elapsed = mLastRunStep == 0 ? 1 : upcoming - mLastRunStep;
        uint32_t next = ~0u;  // steps until a part has work again
        if (mNetDaemonWake != nullptr) next = std::min(next, mNetDaemonWake(elapsed));
        if (IsCanEnabled() && N2kStackActive()) {
            N2kDispatchReceived(N2kReceiveHandler);
            tN2kBusMonitor& monitor = tN2kBusMonitor::The();
            monitor.Step(elapsed);
            next = std::min(next, monitor.StepsToNextWork());
        }
        tServiceLink& link = tServiceLink::The();
        link.Step();
        if (link.Busy()) next = 1;
        uint32_t step = 0;
        {
            tKernelLockGuard lock;
            step = ++mStepCount;
            if (mStepsPosted > 0) --mStepsPosted;
        }
        ScanTimers(step);
        tSonarMessageHandler::The().PeriodicStep(step);
        idle = tCoreStartup::StepWork(*this, step);
        resumeDemo = std::exchange(mDemoResumePending, false);
        // The step runs again by the next load check, or sooner when a part
        // above has work due (frames arriving wake the tick on their own).
        tKernelLockGuard lock;
        const uint32_t untilWork = tCoreStartup::NextWorkStep(*this, step) - step;
        LowerEarliestDue(step + std::min(next, untilWork));
    }
    // Back into the demo state without the mutex: StartDemo calls services.
    if (resumeDemo) StartDemo();
    if (idle) BroadcastEvent(kEventIdle);
    tCardStatus::The().OpenOwedNotice();
}

void tEventGenerator::SetNetDaemonWake(uint32_t (*wake)(uint32_t elapsed))
{
    {
        tMutexGuard guard(mMutex);
        mNetDaemonWake = wake;
    }
    if (wake != nullptr) RequestStep();
}

void tEventGenerator::RequestStep()
{
    RequestStepIn(1);
}

void tEventGenerator::RequestStepIn(uint32_t steps)
{
    tKernelLockGuard lock;
    LowerEarliestDue(mStepCount + std::max(steps, 1u));
}

uint32_t tEventGenerator::StepCount()
{
    tKernelLockGuard lock;
    return mStepCount;
}

void tEventGenerator::AddWindow(tEventWindow* window)
{
    if (window == nullptr) return;
    // Asked before the core mutex: the window takes its own mutex first.
    const bool wantsIdle = window->CountWantedEvent(kEventIdle) > 0;
    tMutexGuard guard(mMutex);
    if (mWindowCount >= kWindowListSize) return;
    // Listed once only: a second entry would outlive the window's one
    // RemoveWindow and leave a dangling pointer in the list.
    for (int16_t i = 0; i < mWindowCount; ++i) {
        if (mWindows[i] == window) return;
    }
    mWindows[mWindowCount++] = window;
    if (wantsIdle) mIdleListings.fetch_add(1, std::memory_order_acq_rel);
}

void tEventGenerator::RemoveWindow(tEventWindow* window)
{
    tMutexGuard guard(mMutex);
    for (int16_t i = 0; i < mWindowCount; ++i) {
        if (mWindows[i] == window) {
            mWindows[i] = mWindows[--mWindowCount];
            mWindows[mWindowCount] = nullptr;
            return;
        }
    }
}

int16_t tEventGenerator::WindowCount()
{
    tMutexGuard guard(mMutex);
    return mWindowCount;
}

void tEventGenerator::BroadcastEvent(int32_t event)
{
    // Holding the core mutex here would take window mutexes inside it, the
    // reverse of the order windows use when they open and close.
    assert(!HeldByCaller() && "BroadcastEvent called with the core mutex held");

    if (event == kEventGpsSecond) {
        mBlinkPhase.fetch_xor(1, std::memory_order_relaxed);
        BroadcastEvent(kEventBlink);
    }

    // The copy: a counted reference to every listed window that still has a
    // holder. A heap window whose count is down to none is being destroyed
    // and leaves the list from its destructor; it is passed over. The count
    // is read and raised under the kernel lock, where the last release also
    // happens, so a window cannot die between the two.
    tEventWindow* targets[kWindowListSize];
    tSharedRef<tEventWindow> holds[kWindowListSize];
    int16_t count = 0;
    uint64_t idleListings = 0;
    {
        tMutexGuard guard(mMutex);
        idleListings = mIdleListings.load(std::memory_order_acquire);
        tKernelLockGuard lock;
        for (int16_t i = 0; i < mWindowCount; ++i) {
            tEventWindow* window = mWindows[i];
            const int32_t word = RefCountWord(window);
            if (word == -1) continue;
            if (word != 0) holds[count] = tSharedRef<tEventWindow>(window);
            targets[count++] = window;
        }
    }

    const int32_t level = RefreshLevelOf(event);
    tMailboxHandle refreshed[kWindowListSize];
    int16_t refreshedCount = 0;
    for (int16_t i = 0; i < count; ++i) {
        tEventWindow* window = targets[i];
        const int16_t wanted = window->CountWantedEvent(event);
        for (int16_t k = 0; k < wanted; ++k) {
            window->BroadcastLocked(event);
            const tMailboxHandle owner = window->OwnerMailbox();
            bool seen = false;
            for (int16_t r = 0; r < refreshedCount && !seen; ++r) seen = MailboxHandleEquals(refreshed[r], owner);
            if (!seen) {
                RequestGroupManagerRefresh(level);
                refreshed[refreshedCount++] = owner;
            }
        }
    }
    // Every window listed for event 42 before the copy has had it.
    if (event == kEventIdle) mIdleReached.store(idleListings, std::memory_order_release);
    // The holds go here, outside the core mutex: a window whose last holder
    // was this broadcast is destroyed now and takes itself off the list.
}

uint16_t tEventGenerator::ArmRedrawTimer(int32_t ms)
{
    tMutexGuard guard(mMutex);
    ++mRedrawTimerId;
    StartTimer(static_cast<uint32_t>(ms), mRedrawTimerId, OwnMailbox());
    mRedrawPending = true;
    return mRedrawTimerId;
}

void tEventGenerator::DisarmRedrawTimer(uint16_t id)
{
    tMutexGuard guard(mMutex);
    if (id == mRedrawTimerId) mRedrawPending = false;
}

void tEventGenerator::OnTimerExpired(uint16_t timerId)
{
    bool fire = false;
    {
        tMutexGuard guard(mMutex);
        if (mRedrawPending && timerId == mRedrawTimerId) {
            mRedrawPending = false;
            fire = true;
        }
    }
    if (fire) BroadcastEvent(kEventRedrawTimer);
}

void tEventGenerator::NoteAudioSettings(const tAudioSettingsCopy& settings)
{
    tMutexGuard guard(mMutex);
    mAudioSettings = settings;
}

tDataItemRef tEventGenerator::WaterTemperatureRef() const
{
    return DataItemWaterTemperatureRef();
}

tAudioSettingsCopy tEventGenerator::AudioSettings()
{
    tMutexGuard guard(mMutex);
    return mAudioSettings;
}

void tEventGenerator::StopAll()
{
    tMutexGuard guard(mMutex);
    CloseN2kFrameLog();
    StoreTripRecord(mTrip);
    tTrailRecorder::The().Stop();
    tSonarMessageHandler::The().Recorder().Stop();
}

void EventTimersTick(int32_t /*elapsedMs*/)
{
    tEventGenerator::The().Tick();
}
