#include "ui/framework/ui_service_calls.h"

#include "ui/services/alarm_state.h"

void MenuServerOpenMenu(tMailboxHandle /*owner*/, int32_t /*menu*/) {}

void MenuServerCloseAllMenus(tMailboxHandle /*owner*/) {}

void MenuServerQueueMenuEvent(tMailboxHandle /*owner*/, int32_t /*first*/, int32_t /*second*/, int16_t /*value*/) {}

void AlarmsAcknowledgeFirstAlarm(tMailboxHandle /*owner*/)
{
    tAlarmState::The().AcknowledgeFirst();
}

void GroupManagerCurrentPageLayout(int32_t& layout, int32_t& window)
{
    layout = -1;
    window = -1;
}
