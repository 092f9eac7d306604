#include "system/tests_task.h"

#include <atomic>

#include "faces/event_generator_messages.h"
#include "faces/tests_state.h"
#include "kernel/service_registry.h"
#include "kernel/tick.h"

namespace {

// The run's milliseconds as the tick counts them.
std::atomic<int64_t> gUptimeMs{0};

}  // namespace

void TestsSampleTick(int32_t elapsedMs)
{
    const int64_t uptime = gUptimeMs.load(std::memory_order_relaxed) + elapsedMs;
    gUptimeMs.store(uptime, std::memory_order_relaxed);
    tTestsService::The().FeedSupplyReading(kTestsTickSupplyReading, 0, uptime);
}

void TestsHandleMail(tSharedRef<tMail>& mail)
{
    tTestsService& service = tTestsService::The();
    if (mail->service == kServiceEventGenerator && mail->id == kEgTimerExpired) {
        service.OnSampleTimer(static_cast<uint16_t>(static_cast<const tEgTimerExpiredMail*>(mail.Get())->timerId));
    } else if (mail->service == kServiceComponentServer && mail->id == kServiceAvailableId &&
               static_cast<const tServiceNoticeMail*>(mail.Get())->number == kServiceEventGenerator) {
        service.OnEventGeneratorReady();
    }
}

void TestsTask(tInitServerSetup* setup)
{
    // Kept for the run: the registry names the mailbox by its handle only.
    static tMailbox* mailbox = new tMailbox;
    tTestsService::The().mailbox = mailbox->Handle();
    InitServerAttach(setup, *mailbox, kServiceTests, TestsHandleMail);
    WatchService(kServiceEventGenerator, mailbox->Handle());
    TickSetHandler(eTickSlot::kTestsSample, TestsSampleTick);
}
