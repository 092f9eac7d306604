#include "system/net_daemon_task.h"

#include <algorithm>
#include <atomic>

#include "events/event_generator.h"
#include "host/ethernet_port.h"
#include "host/tcp_kit.h"
#include "kernel/interrupts.h"
#include "kernel/sync.h"
#include "kernel/task.h"
#include "system/ftp_server.h"
#include "system/web_server.h"

namespace {

constexpr uint8_t kBusyPriority = 100;
constexpr int32_t kBusyPriorityMs = 200;

// With no client connected the task looks at the network every tenth step
// (50 ms), which keeps an idle unit's cost low; with one it looks at every
// step.
constexpr int32_t kIdleWakeSteps = 10;

// The web descriptors the host watches while clients are connected: the
// listener and the connections waiting for their request.
constexpr int32_t kWebWatched = 8;

// The countdown while the listeners are handed to the host's readable
// watch: the periodic step then never wakes the task.
constexpr int32_t kWatching = -1;

tEventFlags gWakeFlags(1);
int32_t gWakeCountdown = 0;  // under the event generator's mutex
// The task was woken (by the watch or by its countdown) and its pass has not
// begun since. A wake that finds the task not yet waiting is lost (as when
// the step runs between the pass's end and its wait, or while the pass still
// runs), so the periodic step wakes it again on every step until the pass
// begins: the wake is late by a step at most, never by the idle look.
std::atomic<bool> gWakeDue{false};

// A peer at a listener, or a request's bytes (on the watcher's host thread).
void WakeFromWatch()
{
    gWakeDue.store(true);
    InterruptEnter();
    EventFlagsSet(gWakeFlags, 1);
    tEventGenerator::The().RequestStep();
    InterruptExit();
}

}  // namespace

uint32_t NetDaemonWake(uint32_t elapsed)
{
    if (gWakeDue.load()) {
        EventFlagsSet(gWakeFlags, 1);
        return 1;
    }
    if (gWakeCountdown == kWatching) return ~0u;
    gWakeCountdown -= static_cast<int32_t>(std::min<uint32_t>(elapsed, kIdleWakeSteps));
    if (gWakeCountdown > 0) return static_cast<uint32_t>(gWakeCountdown);
    // Until the task's pass sets the countdown again (a pass that finds a
    // client asks for the next step itself); the step after this one looks
    // whether the pass began.
    gWakeCountdown = kIdleWakeSteps;
    gWakeDue.store(true);
    EventFlagsSet(gWakeFlags, 1);
    return 1;
}

bool NetDaemonEnabled()
{
    return KitServerAddress(eKitServer::kHttp).enabled || KitServerAddress(eKitServer::kFtp).enabled;
}

bool NetDaemonListenersOnly(bool clients, bool deviceOpen)
{
    return !clients && !deviceOpen && !WebServerListenRefused() && !FtpServerListenRefused();
}

int32_t NetDaemonWatched(int* fds, int32_t most)
{
    int32_t count = 0;
    if (most > 0 && !WebServerListenRefused() && WebServerConnectionCount() < kWebMaxConnections &&
        WebServerListenFd() >= 0) {
        fds[count++] = WebServerListenFd();
    }
    return count + WebServerWaitingFds(fds + count, most - count);
}

void NetDaemonTask(int32_t /*arg*/)
{
    // The kit's start: the Ethernet port with its station address, and the
    // capture device when one is named.
    (void)EthInit();
    for (;;) {
        gWakeDue.store(false);
        // While an answer is being sent the task runs raised, but it still
        // waits for the next wake: the socket takes no more until the peer
        // reads, and a loop without waiting would only starve the tasks
        // below it.
        const bool web = WebServerStep();
        const bool ftp = FtpServerStep();
        if (web || ftp) TaskSetPriority(kBusyPriority, kBusyPriorityMs);
        const bool clients = WebServerConnectionCount() > 0 || FtpServerSessionCount() > 0;
        // With no client and no capture device only a peer at a listener
        // can bring work: the host watches them and the task sleeps.
        const bool watch = NetDaemonListenersOnly(clients, EthDeviceOpen());
        {
            tMutexGuard guard(tEventGenerator::The().Mutex());
            gWakeCountdown = clients ? 1 : watch ? kWatching : kIdleWakeSteps;
        }
        if (watch) {
            const int listeners[2] = {WebServerListenFd(), FtpServerListenFd()};
            KitArmReadableWatch(listeners, 2, WakeFromWatch);
        } else {
            // A web request still on its way, and a new web peer while
            // there is room for one, are taken as soon as they come, not at
            // the next step.
            int watched[kWebWatched];
            const int32_t count = NetDaemonWatched(watched, kWebWatched);
            if (count > 0) KitArmReadableWatch(watched, count, WakeFromWatch);
            else KitDisarmReadableWatch();
            tEventGenerator::The().RequestStepIn(clients ? 1 : kIdleWakeSteps);
        }
        EventFlagsWait(gWakeFlags);
    }
}
