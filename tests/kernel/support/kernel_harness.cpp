/*
 * Collects event strings from several threads in one mutex-guarded list, which a test takes or
 * joins to compare the order of events, and counts debug log lines by their prefix.
 */
#include "kernel_harness.h"

#include <cstring>
#include <utility>

#include "kernel/debug_log.h"
#include "kernel/interrupts.h"
#include "kernel/kernel_lock.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"

void tEventLog::Add(std::string event)
{
    std::lock_guard lock(mMutex);
    mEvents.push_back(std::move(event));
}

std::vector<std::string> tEventLog::Take()
{
    std::lock_guard lock(mMutex);
    // Leaves the list empty under the same lock, so no event is lost or returned twice between
    // calls.
    return std::exchange(mEvents, {});
}

std::string tEventLog::Joined()
{
    std::lock_guard lock(mMutex);
    std::string all;
    for (const std::string& e : mEvents) {
        if (!all.empty()) all += ' ';
        all += e;
    }
    return all;
}

size_t tEventLog::Size()
{
    std::lock_guard lock(mMutex);
    return mEvents.size();
}

int CountLogLines(const std::string& prefix)
{
    int count = 0;
    char line[kLogLineBytes];
    for (int i = 0; i < kLogRingLines; ++i) {
        LogRingCopyLine(i, line);
        if (std::strncmp(line, prefix.c_str(), prefix.size()) == 0) ++count;
    }
    return count;
}
