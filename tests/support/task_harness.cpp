#include "task_harness.h"
#include "test_time.h"

#include <utility>

#include "kernel/interrupts.h"
#include "kernel/kernel_lock.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

namespace {

void Trampoline(int32_t /*arg*/)
{
    auto* self = static_cast<tTestTask*>(TaskSelf());
    self->body();
    self->done.store(true);
}

// Keeps every test task reachable for the leak checker; never destroyed.
std::vector<tTestTask*>& AllTasks()
{
    static auto* tasks = new std::vector<tTestTask*>;
    return *tasks;
}

}  // namespace

tTestTask* SpawnTask(const char* name, uint8_t priority, std::function<void()> body, bool start)
{
    auto* task = new tTestTask;
    task->body = std::move(body);
    AllTasks().push_back(task);
    if (!TaskCreate(task, priority, Trampoline, nullptr, 4096, name)) return nullptr;
    if (start) TaskMakeReady(task);
    return task;
}

void StartTask(const char* name, uint8_t priority, std::function<void()> body)
{
    (void)SpawnTask(name, priority, std::move(body));
}

bool InTask(const std::function<void()>& body, uint8_t priority)
{
    tTestTask* task = SpawnTask("Body", priority, body);
    if (task == nullptr) return false;
    // Done, and the thread has handed the processor on. The body uses the
    // caller's locals, so the wait is for the body's end, however slow the
    // machine (a sanitizer build under load); only a body that never ends (a
    // deadlock) gives up, after two minutes.
    return WaitUntil([task] { return task->done.load() && StateOf(task) == eTaskState::kTerminated; }, 120000);
}

bool WaitUntil(const std::function<bool()>& pred, int64_t timeoutMs)
{
    const int64_t deadline = HostMonotonicMs() + ScaledDeadlineMs(timeoutMs);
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

eTaskState StateOf(const tTask* task)
{
    tKernelLockGuard lock;
    return task->state;
}

uint8_t PriorityOf(const tTask* task)
{
    tKernelLockGuard lock;
    return task->priority;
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
