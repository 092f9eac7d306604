#include "ui/services/alarms_task.h"

#include "faces/event_generator_messages.h"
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
    // Kept for the run: the registry names the mailbox by its handle only.
    static tMailbox* mailbox = new tMailbox;
    InitServerAttach(setup, *mailbox, kServiceAlarms, AlarmsHandleMail);
    tAlarmState::The().SetServerMailbox(mailbox->Handle());
}
