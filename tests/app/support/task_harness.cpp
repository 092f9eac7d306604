/*
 * Runs test code inside kernel tasks and lets the test's own thread wait for it in real time.
 * Spawn stores the body in a task object, Trampoline finds that object again through TaskSelf and
 * runs the body, and InTask polls until the task has finished.
 */
#include "task_harness.h"

#include <atomic>
#include <utility>

#include "kernel/kernel_lock.h"
#include "kernel/task.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

namespace {

struct tBodyTask : tTask {
    std::function<void()> body;
    std::atomic<bool> done{false};
};

void Trampoline(int32_t /*arg*/)
{
    // The cast holds because Spawn starts this function only on a tBodyTask.
    auto* self = static_cast<tBodyTask*>(TaskSelf());
    self->body();
    self->done.store(true);
}

// Keeps every test task reachable for the leak checker; never destroyed.
std::vector<tBodyTask*>& AllTasks()
{
    static auto* tasks = new std::vector<tBodyTask*>;
    return *tasks;
}

tBodyTask* Spawn(const char* name, uint8_t priority, std::function<void()> body)
{
    auto* task = new tBodyTask;  // tasks are never deleted
    AllTasks().push_back(task);
    task->body = std::move(body);
    // The body is in place before the task is created and made ready, as Trampoline calls it
    // without a check.
    if (!TaskCreate(task, priority, Trampoline, nullptr, 4096, name)) return nullptr;
    TaskMakeReady(task);
    return task;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& pred, int64_t timeoutMs)
{
    // The condition is tested before the time, so it is tried at least once even with a time-out
    // of 0.
    const int64_t deadline = HostMonotonicMs() + timeoutMs;
    while (!pred()) {
        if (HostMonotonicMs() > deadline) return false;
        HostSleepMs(1);
    }
    return true;
}

bool InTask(const std::function<void()>& body, uint8_t priority)
{
    tBodyTask* task = Spawn("Body", priority, body);
    if (task == nullptr) return false;
    // Done, and the thread has handed the processor on.
    return WaitUntil([task] {
        // The flag is set while the task still runs, so the kernel's state is checked as well,
        // under its lock.
        if (!task->done.load()) return false;
        tKernelLockGuard lock;
        return task->state == eTaskState::kTerminated;
    });
}

void StartTask(const char* name, uint8_t priority, std::function<void()> body)
{
    (void)Spawn(name, priority, std::move(body));
}

std::vector<tSharedRef<tMail>> Drain(tMailbox& box)
{
    std::vector<tSharedRef<tMail>> mails;
    tSharedRef<tMail> mail;
    while (MailboxGet(box, mail) == eMailStatus::kOk) mails.push_back(std::move(mail));
    return mails;
}
