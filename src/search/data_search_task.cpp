#include "search/data_search_task.h"

#include "kernel/service_registry.h"
#include "kernel/stand_in_server.h"

void DataSearchTask(int32_t /*arg*/)
{
    RunStandInServer(kServiceDataSearch);
}
