/*
 * Runs the sonar's mail loop and turns each mail into a call on the one tSonar object. SonarTask
 * prepares that object, subscribes to drive events and then passes each received mail to
 * SonarDispatch. SonarDispatch picks out GPS and flash mails by their service and leaves the rest
 * to ServerDispatch, which works from the request table built at compile time.
 */
#include "sonar/sonar_task.h"

#include <array>

#include "kernel/server_dispatch.h"
#include "kernel/service_registry.h"
#include "kernel/tick.h"
#include "sonar/sonar.h"
#include "storage/drive_manager.h"

namespace {

void OnProcessPing(tSharedRef<tMail>& /*mail*/)
{
    tSonar::The().OnProcessPing();
}

void OnPingTick(tSharedRef<tMail>& /*mail*/)
{
    tSonar::The().OnPingTick();
}

void OnSourceStep(tSharedRef<tMail>& /*mail*/)
{
    tSonar::The().OnSourceStep();
}

void OnValues(tSharedRef<tMail>& mail)
{
    // The cast gives null for a mail of another type, which is then ignored.
    if (const auto* m = dynamic_cast<const tSonarValuesMail*>(mail.Get())) tSonar::The().OnValues(*m);
}

constexpr std::array<tMailHandler, kSonarRequestSlots> MakeRequests()
{
    std::array<tMailHandler, kSonarRequestSlots> table{};
    table[kSonarProcessPing] = OnProcessPing;
    table[kSonarPingTick] = OnPingTick;
    table[kSonarSourceStep] = OnSourceStep;
    table[kSonarWaterSpeed] = OnValues;
    table[kSonarTemperatures] = OnValues;
    table[kSonarDepth] = OnValues;
    return table;
}

constexpr std::array<tMailHandler, kSonarRequestSlots> kRequests = MakeRequests();
constexpr std::array<tMailHandler, kSonarNotificationSlots> kNotifications{};
constexpr tServerTables kTables{kServiceSonar, kRequests, kNotifications};

}  // namespace

void SonarDispatch(tSharedRef<tMail>& mail)
{
    if (!mail) return;
    if (mail->service == kServiceGps) {
        tSonar::The().OnGpsMail(*mail);
        return;
    }
    // Flash mails end here whatever their id, so they never reach the request table.
    if (mail->service == kServiceFlash) {
        if (mail->id == kDriveNotifyChanged) tSonar::The().OnDrivesChanged();
        return;
    }
    (void)ServerDispatch(kTables, mail);
}

void SonarTask(int32_t /*arg*/)
{
    // Kept for the run: tasks never end.
    auto* mailbox = new tMailbox;
    tSonar& sonar = tSonar::The();
    // The object gets its mailbox handle before Initialize, and the service is registered only
    // afterwards, so requests routed by service meet an initialised object.
    sonar.SetOwnMailbox(mailbox->Handle());
    sonar.Initialize();
    (void)RegisterService(kServiceSonar, kServicePriority, mailbox->Handle());
    // The stored source plays from the start (off: the built-in charts).
    tSonarSourceRecord source;
    tSonarClient().LoadSonarSource(source);
    sonar.SelectSource(source.sourceOn, source.fileId, source.driveGpsSimulator);
    TheDriveManager().SubscribeDriveEvents(0, mailbox->Handle());
    TickSetHandler(eTickSlot::kSonarPing, tSonar::Tick);
    for (;;) {
        if (MailboxWait(*mailbox, -1) != eMailStatus::kOk) continue;
        // Declared inside the loop, so this reference to a handled mail is dropped before the next
        // wait.
        tSharedRef<tMail> mail;
        if (MailboxGet(*mailbox, mail) != eMailStatus::kOk) continue;
        SonarDispatch(mail);
    }
}
