#include "ui/framework/ui_service_calls.h"

#include "ui/services/alarm_state.h"
#include "ui/services/group_manager.h"
#include "userdata/data_storage_client.h"

void AlarmsAcknowledgeFirstAlarm(tMailboxHandle /*owner*/)
{
    tAlarmState::The().AcknowledgeFirst();
}

void GroupManagerCurrentPageLayout(int32_t& layout, int32_t& window)
{
    // Once the GroupManager shows a page it knows the layout best (the test
    // run mode shows a layout that is not the stored one); before that the
    // store's choice is the one it will show.
    const tGroupManager& gm = tGroupManager::The();
    if (gm.PoweredUp() && gm.windowCount > 0) {
        layout = gm.currentLayout;
        window = gm.currentPage;
        return;
    }
    layout = -1;
    window = -1;
    tDataStorageClient store;
    int32_t current = 0;
    int32_t active = 0;
    if (store.GetCurrentPageLayout(current) != kStoreOk) return;
    if (store.GetLayoutActiveWindow(current, active) != kStoreOk || active < 0) return;
    layout = current;
    window = active;
}
