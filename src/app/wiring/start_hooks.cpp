#include "app/wiring/start_hooks.h"

#include "search/data_search_task.h"

void InstallStartupHooks()
{
    // The map database tells the searches when it replaces its libraries.
    InstallMapSearchHooks();
}
