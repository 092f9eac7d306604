/*
 * Serves the mail of the self-test service and feeds it the tick's supply readings. TestsTask
 * makes the mailbox, attaches the mail handler, watches for the event generator and hooks into the
 * tick. The service's own requests go through two tables indexed by request id to small handlers,
 * which answer on the mail's reply handle; the event generator's mail drives the sampling in
 * tTestsService. Apart from the uptime counter, the state lives in that shared service object.
 */
#include "system/tests_task.h"

#include <array>
#include <atomic>

#include "faces/event_generator_messages.h"
#include "faces/tests_client.h"
#include "faces/tests_state.h"
#include "foundation/streams.h"
#include "kernel/server_dispatch.h"
#include "kernel/service_registry.h"
#include "kernel/tick.h"
#include "ui/services/audio_client.h"
#include "userdata/data_storage_client.h"

namespace {

// The run's milliseconds as the tick counts them.
std::atomic<int64_t> gUptimeMs{0};

// ---- the self-test requests -----------------------------------------------------

const tTestsRequest& Request(const tSharedRef<tMail>& mail)
{
    // The cast is unchecked, so this is only for mail that kTables has routed to a handler as a
    // request of this service.
    return static_cast<const tTestsRequest&>(*mail);
}

void Answer(const tSharedRef<tMail>& mail, const tSharedRef<tTestsReply>& reply)
{
    // A null reply, left by a failed allocation, sends nothing.
    if (reply) (void)MailboxSend(mail->replyHandle, tSharedRef<tMail>(reply), kMailCallTimeoutMs);
}

void AnswerStatus(const tSharedRef<tMail>& mail, int32_t status)
{
    const tSharedRef<tTestsReply> reply = tSharedRef<tTestsReply>::New();
    if (!reply) return;
    reply->status = status;
    Answer(mail, reply);
}

// A repeating tone of the asked frequency, or a one-millisecond silence
// that takes its place; the volume goes into the audio settings first.
void OnPlayTestTone(tSharedRef<tMail>& mail)
{
    const tTestsRequest& request = Request(mail);
    {
        // Held from reading the settings until the sound is handed over, so the volume and the
        // sound that needs it stay together.
        tMutexGuard guard(tTestsService::The().Mutex());
        const tSharedRef<tSound> sound = tSharedRef<tSound>::New();
        tAudioClient audio;
        tAudioSettings settings;
        // The settings are read first and written back whole, so that only the volume changes.
        audio.GetAudioSettings(settings);
        settings.volume = request.volume;
        audio.SetAudioSettings(settings);
        if (sound) {
            if (request.flag != 0) {
                (void)sound->AppendLoopStart();
                (void)sound->AppendTone(static_cast<uint16_t>(request.value), 20);
                (void)sound->AppendLoopBack(kLoopForever);
            } else {
                (void)sound->AppendTone(0, 1);
            }
            audio.PlaySound(sound, kSoundInterrupt, nullptr);
        }
    }
    AnswerStatus(mail, 0);
}

void OnMemoryTest(tSharedRef<tMail>& mail)
{
    // Made before the test, because the test writes its two fault flags straight into the reply.
    const tSharedRef<tTestsReply> reply = tSharedRef<tTestsReply>::New();
    if (!reply) return;
    reply->status = TestsHeapMemoryTest(reply->addressFault, reply->dataFault) ? 1 : 0;
    Answer(mail, reply);
}

void OnStoreWriteCheck(tSharedRef<tMail>& mail)
{
    tMemoryStream out;
    out.WriteString(Request(mail).text);
    tDataStorageClient store;
    const bool written = store.WriteRecord(kTestsStoreCheckGroup, 0, out) == kStoreOk;
    // Runs even when the write failed; the status is 0 only if both steps succeeded, otherwise 3.
    const bool deleted = store.DeleteRecordGroup(kTestsStoreCheckGroup) == kStoreOk;
    AnswerStatus(mail, written && deleted ? 0 : 3);
}

void OnStoreReadCheck(tSharedRef<tMail>& mail)
{
    const tSharedRef<tTestsReply> reply = tSharedRef<tTestsReply>::New();
    if (!reply) return;
    tMemoryStream in;
    if (tDataStorageClient().ReadRecord(kTestsStoreCheckGroup, 0, in) == kStoreOk) {
        in.ReadString(reply->text);
        // A string that could not be read whole is not passed on; the client gets an empty text
        // instead.
        if (in.Failed()) reply->text.Clear();
    }
    Answer(mail, reply);
}

// The answer waits for the event (the service's task does not: it serves
// the other init-only servers' mail meanwhile).
void OnWaitTestEvent(tSharedRef<tMail>& mail)
{
    tTestsService::The().WaitTestEvent(mail->replyHandle);
}

void OnSyncPoint(tSharedRef<tMail>& mail)
{
    {
        // Taken and released at once: the answer leaves only after whoever held the mutex has let
        // it go.
        tMutexGuard guard(tTestsService::The().Mutex());
    }
    AnswerStatus(mail, 0);
}

void OnEmptyAnswered(tSharedRef<tMail>& mail)
{
    AnswerStatus(mail, 0);
}

void OnEmpty(tSharedRef<tMail>& /*mail*/) {}

// Request ids 0..15 and synchronous ids 10000..10009.
constexpr std::array<tMailHandler, 16> kRequests = [] {
    // Value-initialised, so an id without an entry below has a null handler.
    std::array<tMailHandler, 16> table{};
    table[kTestsEmptyFirst] = &OnEmpty;
    table[kTestsEmptySecond] = &OnEmpty;
    table[kTestsEmptyThird] = &OnEmpty;
    return table;
}();
// Synchronous ids are stored less their base: 10003 is at index 3. Since the table is built at
// compile time, an index past its end does not compile.
constexpr std::array<tMailHandler, 10> kSyncRequests = [] {
    std::array<tMailHandler, 10> table{};
    table[kTestsPlayTestTone - kMailSyncIdBase] = &OnPlayTestTone;
    table[kTestsMemoryTest - kMailSyncIdBase] = &OnMemoryTest;
    table[kTestsStoreWriteCheck - kMailSyncIdBase] = &OnStoreWriteCheck;
    table[kTestsStoreReadCheck - kMailSyncIdBase] = &OnStoreReadCheck;
    table[kTestsWaitTestEvent - kMailSyncIdBase] = &OnWaitTestEvent;
    table[kTestsSyncPoint - kMailSyncIdBase] = &OnSyncPoint;
    table[kTestsEmptyFourth - kMailSyncIdBase] = &OnEmptyAnswered;
    table[kTestsEmptyFifth - kMailSyncIdBase] = &OnEmptyAnswered;
    return table;
}();
constexpr tServerTables kTables{kServiceTests, kRequests, kSyncRequests};

}  // namespace

void TestsSampleTick(int32_t elapsedMs)
{
    const int64_t uptime = gUptimeMs.load(std::memory_order_relaxed) + elapsedMs;
    // The separate load and store lose no time as long as the tick is the counter's only writer.
    gUptimeMs.store(uptime, std::memory_order_relaxed);
    // Kind 0 takes the reading into the moving average, not into the battery buckets.
    tTestsService::The().FeedSupplyReading(kTestsTickSupplyReading, 0, uptime);
}

void TestsHandleMail(tSharedRef<tMail>& mail)
{
    tTestsService& service = tTestsService::The();
    // The service is compared before the id, and both before a cast, since the mail's type follows
    // from the two together.
    if (mail->service == kServiceTests) {
        (void)ServerDispatch(kTables, mail);
    } else if (mail->service == kServiceEventGenerator && mail->id == kEgTimerExpired) {
        // The tag was sent as a signed 16-bit number and is turned back here: 40000 travels as
        // -25536 and is 40000 again.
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
    // Set before the event generator is watched, because OnEventGeneratorReady hands this handle
    // to the timer it starts.
    tTestsService::The().mailbox = mailbox->Handle();
    InitServerAttach(setup, *mailbox, kServiceTests, TestsHandleMail);
    // Comes after the attach, so that the notice finds TestsHandleMail in place.
    WatchService(kServiceEventGenerator, mailbox->Handle());
    TickSetHandler(eTickSlot::kTestsSample, TestsSampleTick);
}
