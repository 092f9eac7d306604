#include "app/wiring/start_hooks.h"

#include "events/event_generator.h"
#include "search/data_search_task.h"
#include "system/net_daemon_task.h"

void InstallStartupHooks()
{
    // The map database tells the searches when it replaces its libraries.
    InstallMapSearchHooks();
    // The network daemon looks at its servers on every event generator step.
    tEventGenerator::The().SetNetDaemonWake(NetDaemonEnabled() ? NetDaemonWake : nullptr);
}
