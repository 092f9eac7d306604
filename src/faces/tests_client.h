// The Tests service's client (service 22): every operation works on the
// service's one state object (faces/tests_state.h) directly, in the caller's
// task; none posts a mail.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"

// Settings record group of the GPS receiver burn-in switch (one boolean).
inline constexpr int32_t kReceiverTestModeGroup = 97;
// The record the store checks write and read (one text).
inline constexpr int32_t kTestsStoreCheckGroup = 0;

// The self-test requests the service's task answers (service 22). The
// synchronous ones (from 10000) are answered with a tTestsReply of id
// kTestsReplyId; the three below 10000 are posted and do nothing.
enum eTestsRequest : int16_t {
    kTestsEmptyFirst = 0,
    kTestsEmptySecond = 1,
    kTestsEmptyThird = 2,
    kTestsAsyncRequests = 3,
    kTestsPlayTestTone = 10000,     // {flag, tone, volume}: status 0
    kTestsMemoryTest = 10001,       // {}: status 1 when a fault was found, flags
    kTestsStoreWriteCheck = 10002,  // {text}: status 0 or 3
    kTestsStoreReadCheck = 10003,   // {}: status 0, text
    kTestsWaitTestEvent = 10004,    // {}: status 0 once the test event is signalled
    kTestsSyncPoint = 10005,        // {}: status 0
    kTestsEmptyFourth = 10006,      // {}: status 0
    kTestsEmptyFifth = 10007,       // {}: status 0
    kTestsSyncRequestEnd = 10008,
};
inline constexpr int16_t kTestsReplyId = 15;

class tTestsRequest final : public tMail {
public:
    explicit tTestsRequest(int16_t id) : tMail(kServiceTests, id) {}
    uint8_t flag = 0;
    int32_t value = 0;
    uint16_t volume = 0;
    tString text;
};

class tTestsReply final : public tMail {
public:
    tTestsReply() : tMail(kServiceTests, kTestsReplyId) {}
    int32_t status = 0;
    bool addressFault = false;
    bool dataFault = false;
    tString text;
};

class tTestsClient {
public:
    // The unit's identity: the product name (the program's base name, which
    // also selects the model), 56 and 0, the version 1.2.0 and the build
    // date and time. 0 (the outputs are cleared on any other status).
    int32_t TestsGetVersionInfo(tString& product, int32_t& first, int32_t& second, int16_t version[3],
                                tString& build);
    // The supply voltage in hundredths of a volt and the external-supply
    // flag; 0.
    int32_t TestsGetSupplyVoltage(int32_t& hundredths, bool& external);
    // The same in volts.
    void TestsGetSupplyVolts(float& volts, bool& external);
    // The GPS receiver burn-in switch, kept in its settings record; reading
    // an absent or unreadable record stores false.
    void TestsSetGpsBurnIn(uint8_t value);
    [[nodiscard]] bool TestsGetGpsBurnIn();
    // Shuts the storage devices down, waits for the audio player and ends
    // the program.
    void TestsPowerOff();

    // The self-test requests, answered by the service's task (a status of
    // the mailbox, 10000 and above, when the call failed):
    // a test tone: with flag a tone of that frequency repeated until the
    // next call, without it a stop; volume goes into the audio settings.
    int32_t TestsPlayTestTone(uint8_t flag, int32_t tone, uint16_t volume);
    // The heap's address and data lines over its committed part; 1 when a
    // fault was found, and which.
    int32_t TestsMemoryTest(int32_t ignored, bool& addressFault, bool& dataFault);
    // Writes text as the check record and deletes it again: 0, or 3 when
    // either failed. The read gives the record's text, empty when absent.
    int32_t TestsStoreWriteCheck(const tString& text);
    int32_t TestsStoreReadCheck(tString& text);
    // Returns once the test event is signalled (TestsSignalTestEvent), or
    // the mailbox's status after timeoutMs.
    int32_t TestsWaitTestEvent(int32_t timeoutMs = kMailCallTimeoutMs);
    // Passes the service's mutex: 0.
    int32_t TestsSyncPoint();
    // The operations without an action: the synchronous ones answer 0, the
    // others are posted (their status is the post's).
    int32_t TestsEmptyOperation(eTestsRequest id);
    // Signals the test event: a waiting TestsWaitTestEvent returns. Works
    // on the service's state directly (any task or host thread).
    void TestsSignalTestEvent();

private:
    int32_t Call(tSharedRef<tTestsRequest> request, tSharedRef<tTestsReply>& reply, int32_t timeoutMs);
};

// The power-off as the GroupManager's hook takes it.
void TestsPowerOff();

// The build text of the version information.
inline constexpr const char* kTestsBuildText = "Nov 22 2005  10:02:08";
