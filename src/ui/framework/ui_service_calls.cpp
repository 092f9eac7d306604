/*
 * Passes alarm acknowledgement to the shared alarm state and reads the current page layout from
 * the data store.
 */
#include "ui/framework/ui_service_calls.h"

#include "ui/services/alarm_state.h"
#include "userdata/data_storage_client.h"

void AlarmsAcknowledgeFirstAlarm(tMailboxHandle /*owner*/)
{
    tAlarmState::The().AcknowledgeFirst();
}

void GroupManagerCurrentPageLayout(int32_t& layout, int32_t& window)
{
    layout = -1;
    window = -1;
    tDataStorageClient store;
    int32_t current = 0;
    int32_t active = 0;
    if (store.GetCurrentPageLayout(current) != kStoreOk) return;
    if (store.GetLayoutActiveWindow(current, active) != kStoreOk || active < 0) return;
    // Set only after both reads succeeded, so a caller never gets a layout without its window.
    layout = current;
    window = active;
}
