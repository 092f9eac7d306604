#include "event_harness.h"

#include <utility>

#include "kernel/interrupts.h"
#include "kernel/kernel_lock.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

namespace {

// Keeps every task reachable for the leak checker.
std::vector<tBodyTask*>& AllTasks()
{
    static auto* tasks = new std::vector<tBodyTask*>;
    return *tasks;
}

void Trampoline(int32_t /*arg*/)
{
    static_cast<tBodyTask*>(TaskSelf())->body();
}

}  // namespace

tBodyTask* SpawnTask(const char* name, uint8_t priority, std::function<void()> body)
{
    auto* task = new tBodyTask;
    task->body = std::move(body);
    AllTasks().push_back(task);
    if (!TaskCreate(task, priority, Trampoline, nullptr, 4096, name)) return nullptr;
    TaskMakeReady(task);
    return task;
}

bool WaitUntil(const std::function<bool()>& pred, int64_t timeoutMs)
{
    const int64_t deadline = HostMonotonicMs() + timeoutMs;
    while (!pred()) {
        if (HostMonotonicMs() > deadline) return false;
        HostSleepMs(1);
    }
    return true;
}

bool WaitForExit(std::initializer_list<tTask*> tasks, int64_t timeoutMs)
{
    return WaitUntil(
        [&] {
            for (tTask* t : tasks) {
                if (StateOf(t) != eTaskState::kTerminated) return false;
            }
            return true;
        },
        timeoutMs);
}

bool InTask(const std::function<void()>& body, uint8_t priority)
{
    tBodyTask* task = SpawnTask("Body", priority, body);
    return task != nullptr && WaitForExit({task});
}

eTaskState StateOf(const tTask* task)
{
    tKernelLockGuard lock;
    return task->state;
}

void RunInInterrupt(const std::function<void()>& f)
{
    InterruptEnter();
    f();
    InterruptExit();
}

std::vector<tSharedRef<tMail>> Drain(tMailbox& box)
{
    std::vector<tSharedRef<tMail>> mails;
    tSharedRef<tMail> mail;
    while (MailboxGet(box, mail) == eMailStatus::kOk) mails.push_back(std::move(mail));
    return mails;
}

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
