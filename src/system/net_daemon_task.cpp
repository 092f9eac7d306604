#include "system/net_daemon_task.h"

#include <algorithm>

#include "events/event_generator.h"
#include "host/ethernet_port.h"
#include "host/tcp_kit.h"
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

tEventFlags gWakeFlags(1);
int32_t gWakeCountdown = 0;  // under the event generator's mutex

}  // namespace

uint32_t NetDaemonWake(uint32_t elapsed)
{
    gWakeCountdown -= static_cast<int32_t>(std::min<uint32_t>(elapsed, kIdleWakeSteps));
    if (gWakeCountdown > 0) return static_cast<uint32_t>(gWakeCountdown);
    // Until the task's pass sets the countdown again: a pass that finds a
    // client asks for the next step itself.
    gWakeCountdown = kIdleWakeSteps;
    EventFlagsSet(gWakeFlags, 1);
    return kIdleWakeSteps;
}

bool NetDaemonEnabled()
{
    return KitServerAddress(eKitServer::kHttp).enabled || KitServerAddress(eKitServer::kFtp).enabled;
}

void NetDaemonTask(int32_t /*arg*/)
{
    // The kit's start: the Ethernet port with its station address, and the
    // capture device when one is named.
    (void)EthInit();
    for (;;) {
        // While an answer is being sent the task runs raised, but it still
        // waits for the next wake: the socket takes no more until the peer
        // reads, and a loop without waiting would only starve the tasks
        // below it.
        const bool web = WebServerStep();
        const bool ftp = FtpServerStep();
        if (web || ftp) TaskSetPriority(kBusyPriority, kBusyPriorityMs);
        const bool clients = WebServerConnectionCount() > 0 || FtpServerSessionCount() > 0;
        {
            tMutexGuard guard(tEventGenerator::The().Mutex());
            gWakeCountdown = clients ? 1 : kIdleWakeSteps;
        }
        if (clients) tEventGenerator::The().RequestStep();
        EventFlagsWait(gWakeFlags);
    }
}
