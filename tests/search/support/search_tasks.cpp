/*
 * Starts each task on the first call and keeps its pointer, from which SearchTasksIdle tells
 * whether posted mail has been dealt with. A tCountingWindow stays listed with the event generator
 * for its lifetime and tallies the events passed to it.
 */
#include "search_tasks.h"

#include "events/event_generator.h"
#include "events/event_generator_task.h"
#include "kernel/kernel_lock.h"
#include "kernel/service_registry.h"
#include "search/data_search_task.h"

namespace {

tTestTask* gDataSearch = nullptr;
tTestTask* gEventGenerator = nullptr;

bool WaitsIdle(const tTestTask* task, tMailboxHandle box)
{
    // A task not started counts as idle. Otherwise both tests matter: a waiting task may have mail
    // left to wake for, and an empty mailbox may mean the last mail is still being handled.
    return task == nullptr || (StateOf(task) == eTaskState::kWaiting && MailboxPendingCount(box) == 0);
}

}  // namespace

void StartDataSearchTask()
{
    if (gDataSearch != nullptr) return;
    gDataSearch = SpawnTask("DataSearch", 30, [] { DataSearchTask(0); });
    (void)WaitUntil([] { return ServiceFirstHandle(kServiceDataSearch).slot >= 0; });
}

void StartEventGeneratorTask()
{
    if (gEventGenerator != nullptr) return;
    gEventGenerator = SpawnTask("EventGenerator", 140, [] { EventGeneratorTask(0); });
    (void)WaitUntil([] { return ServiceFirstHandle(kServiceEventGenerator).slot >= 0; });
}

bool SearchTasksIdle()
{
    return WaitsIdle(gDataSearch, ServiceFirstHandle(kServiceDataSearch)) &&
           WaitsIdle(gEventGenerator, tEventGenerator::The().OwnMailbox());
}

tCountingWindow::tCountingWindow()
{
    (void)InTask([this] { tEventGenerator::The().AddWindow(this); });
}

tCountingWindow::~tCountingWindow()
{
    (void)InTask([this] { tEventGenerator::The().RemoveWindow(this); });
}

void tCountingWindow::BroadcastLocked(int32_t event)
{
    // Event 44 has the last counter; anything outside 0 to 44 is ignored to stay within mCounts.
    if (event >= 0 && event < 45) ++mCounts[event];
}

void tCountingWindow::Reset()
{
    for (auto& c : mCounts) c = 0;
}
