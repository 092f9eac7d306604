/*
 * Offers callers one entry point to the tests service, reached in two ways. Version, supply,
 * burn-in and event-signal calls work directly on the shared service object or the data store,
 * while the self-tests travel as mail requests. Those that need an answer pass through Call, which
 * blocks until a reply or the timeout and returns a mail status or the service's own status as one
 * integer. Reply data is copied out only when a reply arrived.
 */
#include "faces/tests_client.h"

#include "faces/tests_state.h"
#include "kernel/service_client.h"
#include "foundation/streams.h"
#include "host/emulator_control.h"
#include "host/product_model.h"
#include "nmea2000/n2k_version.h"
#include "ui/services/audio_client.h"
#include "userdata/data_storage_client.h"

int32_t tTestsClient::TestsGetVersionInfo(tString& product, int32_t& first, int32_t& second, int16_t version[3],
                                          tString& build)
{
    // Held until return, so the whole set of values is copied under the service's mutex.
    tMutexGuard guard(tTestsService::The().Mutex());
    product = tString(GetProgramBaseName());
    build = tString(kTestsBuildText);
    first = kUnitImageId;
    second = 0;
    for (int32_t i = 0; i < 3; ++i) version[i] = kUnitSoftwareVersion[i];
    return 0;
}

int32_t tTestsClient::TestsGetSupplyVoltage(int32_t& hundredths, bool& external)
{
    const tTestsService& service = tTestsService::The();
    hundredths = service.supplyVoltage.load(std::memory_order_relaxed);
    external = service.externalSupply.load(std::memory_order_relaxed) != 0;
    return 0;
}

void tTestsClient::TestsGetSupplyVolts(float& volts, bool& external)
{
    int32_t hundredths = 0;
    (void)TestsGetSupplyVoltage(hundredths, external);
    // The stored integer counts hundredths of a volt, so 1234 becomes about 12.34.
    volts = static_cast<float>(hundredths) * 0.01f;
}

void tTestsClient::TestsSetGpsBurnIn(uint8_t value)
{
    tMemoryStream out;
    out.WriteBool(value != 0);
    // A store that refuses the record leaves the switch in memory only.
    (void)tDataStorageClient().WriteRecord(kReceiverTestModeGroup, 0, out);
    // Any nonzero value is normalised to 1, matching the boolean written to the record.
    tTestsService::The().gpsBurnIn = value != 0 ? 1 : 0;
}

bool tTestsClient::TestsGetGpsBurnIn()
{
    tMemoryStream in;
    bool on = false;
    if (tDataStorageClient().ReadRecord(kReceiverTestModeGroup, 0, in) == kStoreOk) {
        in.ReadBool(on);
        // A record too short to hold the boolean counts as unreadable and falls through to the
        // default.
        if (!in.Failed()) return on;
    }
    // With no usable record the switch becomes off, in memory and, if the store accepts it, on
    // record, so a later read can succeed.
    TestsSetGpsBurnIn(0);
    return false;
}

void tTestsClient::TestsPowerOff()
{
    ::TestsPowerOff();
}

// ---- the self-test requests ------------------------------------------------------

int32_t tTestsClient::Call(tSharedRef<tTestsRequest> request, tSharedRef<tTestsReply>& reply, int32_t timeoutMs)
{
    // A request that could not be allocated is reported as a full queue, so callers may pass the
    // result of New unchecked.
    if (!request) return static_cast<int32_t>(eMailStatus::kQueueFull);
    tServiceClient client(kServiceTests);
    tSharedRef<tMail> answer;
    const eMailStatus status = client.Call(tSharedRef<tMail>(request), kTestsReplyId, answer, timeoutMs);
    if (status != eMailStatus::kOk) return static_cast<int32_t>(status);
    // The unchecked cast relies on kTestsReplyId having selected the answer. On the earlier
    // returns reply stays null, which callers test before reading its fields.
    reply = tSharedRef<tTestsReply>(static_cast<tTestsReply*>(answer.Get()));
    return reply->status;
}

int32_t tTestsClient::TestsPlayTestTone(uint8_t flag, int32_t tone, uint16_t volume)
{
    tSharedRef<tTestsRequest> request = tSharedRef<tTestsRequest>::New(kTestsPlayTestTone);
    if (request) {
        request->flag = flag;
        request->value = tone;
        request->volume = volume;
    }
    tSharedRef<tTestsReply> reply;
    return Call(request, reply, kMailCallTimeoutMs);
}

int32_t tTestsClient::TestsMemoryTest(int32_t /*ignored*/, bool& addressFault, bool& dataFault)
{
    // Cleared first, so a failed call leaves both faults false; only the returned status tells
    // that from a passed test.
    addressFault = false;
    dataFault = false;
    tSharedRef<tTestsReply> reply;
    const int32_t status = Call(tSharedRef<tTestsRequest>::New(kTestsMemoryTest), reply, kMailCallTimeoutMs);
    if (reply) {
        addressFault = reply->addressFault;
        dataFault = reply->dataFault;
    }
    return status;
}

int32_t tTestsClient::TestsStoreWriteCheck(const tString& text)
{
    tSharedRef<tTestsRequest> request = tSharedRef<tTestsRequest>::New(kTestsStoreWriteCheck);
    if (request) request->text = text;
    tSharedRef<tTestsReply> reply;
    return Call(request, reply, kMailCallTimeoutMs);
}

int32_t tTestsClient::TestsStoreReadCheck(tString& text)
{
    text.Clear();
    tSharedRef<tTestsReply> reply;
    const int32_t status = Call(tSharedRef<tTestsRequest>::New(kTestsStoreReadCheck), reply, kMailCallTimeoutMs);
    if (reply) text = reply->text;
    return status;
}

int32_t tTestsClient::TestsWaitTestEvent(int32_t timeoutMs)
{
    tSharedRef<tTestsReply> reply;
    // The caller's timeout replaces the usual mail limit, since the wait lasts until an event is
    // signalled.
    return Call(tSharedRef<tTestsRequest>::New(kTestsWaitTestEvent), reply, timeoutMs);
}

int32_t tTestsClient::TestsSyncPoint()
{
    tSharedRef<tTestsReply> reply;
    return Call(tSharedRef<tTestsRequest>::New(kTestsSyncPoint), reply, kMailCallTimeoutMs);
}

int32_t tTestsClient::TestsEmptyOperation(eTestsRequest id)
{
    // Ids from kMailSyncIdBase upwards wait for a reply. Lower ids are only posted, so their
    // result tells whether the send worked, not whether the operation ran.
    if (id >= kMailSyncIdBase) {
        tSharedRef<tTestsReply> reply;
        return Call(tSharedRef<tTestsRequest>::New(id), reply, kMailCallTimeoutMs);
    }
    const tSharedRef<tTestsRequest> request = tSharedRef<tTestsRequest>::New(id);
    if (!request) return static_cast<int32_t>(eMailStatus::kQueueFull);
    const tMailboxHandle server = tServiceClient(kServiceTests).GetServerHandle();
    return static_cast<int32_t>(MailboxSend(server, tSharedRef<tMail>(request), kMailCallTimeoutMs));
}

void tTestsClient::TestsSignalTestEvent()
{
    tTestsService::The().SignalTestEvent();
}
