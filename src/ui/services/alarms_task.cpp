#include "ui/services/alarms_task.h"

#include "events/event_generator_messages.h"
#include "kernel/service_registry.h"
#include "ui/services/alarm_state.h"

void AlarmsHandleMail(tSharedRef<tMail>& mail)
{
    if (mail->service == kServiceEventGenerator && mail->id == kEgTimerExpired) {
        tAlarmState::The().ClearBySequence(static_cast<const tEgTimerExpiredMail*>(mail.Get())->timerId);
    }
}

void AlarmsTask(tInitServerSetup* setup)
{
    auto* mailbox = new tMailbox;  // kept for the run
    InitServerAttach(setup, *mailbox, kServiceAlarms, AlarmsHandleMail);
    tAlarmState::The().SetServerMailbox(mailbox->Handle());
}
