/*
 * Lets a test see which events the event generator hands to a window. Make builds the window in a
 * counted block and Open puts it on the core's list; from then on CountWantedEvent answers for the
 * events it was made with, and BroadcastLocked records what arrives. Once Deactivate or the
 * destructor has taken it off the list, both do nothing. The window mutex guards the subscription,
 * and a separate host lock guards the record.
 */
#include "event_harness.h"

#include <utility>

#include "kernel/interrupts.h"
#include "kernel/kernel_lock.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

tRecordingWindow::tRecordingWindow(tEventGenerator& core, tMutex& mutex, tMailboxHandle owner,
                                   std::vector<int32_t> events)
    : mCore(core), mMutex(mutex), mOwner(owner), mEvents(std::move(events))
{
}

tRecordingWindow::~tRecordingWindow()
{
    Deactivate();
}

tSharedRef<tRecordingWindow> tRecordingWindow::Make(tEventGenerator& core, tMutex& mutex, tMailboxHandle owner,
                                                    std::vector<int32_t> events)
{
    return tSharedRef<tRecordingWindow>::New(core, mutex, owner, std::move(events));
}

void tRecordingWindow::Open()
{
    tMutexGuard guard(mMutex);
    mSubscribed = true;
    mCore.AddWindow(this);
}

void tRecordingWindow::Deactivate()
{
    tMutexGuard guard(mMutex);
    if (!mSubscribed) return;
    mSubscribed = false;
    mCore.RemoveWindow(this);
}

int16_t tRecordingWindow::CountWantedEvent(int32_t event)
{
    tMutexGuard guard(mMutex);
    int16_t n = 0;
    if (!mSubscribed) return 0;
    // An event listed twice in mEvents counts twice.
    for (int32_t e : mEvents) n = static_cast<int16_t>(n + (e == event ? 1 : 0));
    return n;
}

void tRecordingWindow::BroadcastLocked(int32_t event)
{
    tMutexGuard guard(mMutex);
    if (!mSubscribed) return;
    {
        std::lock_guard lock(mReceivedLock);
        mReceived.push_back(event);
    }
    // Called after the record lock is released, so the hook may itself call Received or
    // ClearReceived.
    if (onEvent) onEvent(event);
}

std::vector<int32_t> tRecordingWindow::Received()
{
    std::lock_guard lock(mReceivedLock);
    return mReceived;
}

void tRecordingWindow::ClearReceived()
{
    std::lock_guard lock(mReceivedLock);
    mReceived.clear();
}
