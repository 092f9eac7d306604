// The service registry and its notices, service clients' synchronous calls,
// and the ComponentServer task.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "kernel/component_server.h"
#include "kernel/interrupts.h"
#include "kernel/mail.h"
#include "kernel/service_client.h"
#include "kernel/service_registry.h"
#include "kernel/sync.h"
#include "kernel/task.h"
#include "kernel/tick.h"
#include "support/kernel_harness.h"

namespace {

// Checks how servers are registered and found by service number, how watchers are told, and how a
// client's call ends in a reply, a mismatch, a refusal or a time-out. Most bodies run inside a
// task through InTask, because calls may block. Where a live server is needed, StartServer
// publishes its mailbox handle, the body registers that handle and calls through a tServiceClient,
// and StopServer ends the task with the id below. The tests each use their own service number, so
// a registration made by one is not met by another.
constexpr int16_t kStopId = 99;

// The value lets a reply carry the id of the request it answers, so a caller can check that the
// two belong together.
class tValueMail final : public tMail {
public:
    tValueMail(int32_t service, int16_t id, int32_t value = 0) : tMail(service, id), value(value) {}
    int32_t value;
};

tSharedRef<tMail> NewMail(int32_t service, int16_t id, int32_t value = 0)
{
    return tSharedRef<tMail>(tSharedRef<tValueMail>::New(service, id, value));
}

// Runs body in a task and waits for it to end.
void InTask(const std::function<void()>& body, uint8_t priority = 40)
{
    // The body is started at priority 40 by default, below the default server's 60, so a server
    // that gets a mail runs ahead of it. A failed ASSERT inside body leaves only body, and the
    // test goes on after InTask.
    tTestTask* task = SpawnTask("Body", priority, body);
    ASSERT_TRUE(WaitForExit({task}));
}

// Takes every notice queued in box.
std::vector<tServiceNoticeMail*> Notices(tMailbox& box, std::vector<tSharedRef<tMail>>& keep)
{
    // The returned pointers own nothing. keep holds the references, so it must outlive their use,
    // and it is only ever added to, so notices from earlier calls stay valid.
    std::vector<tServiceNoticeMail*> notices;
    tSharedRef<tMail> mail;
    // The loop empties the box, so a later call returns only what has arrived since.
    while (MailboxGet(box, mail) == eMailStatus::kOk) {
        EXPECT_EQ(mail->service, kServiceComponentServer);
        notices.push_back(static_cast<tServiceNoticeMail*>(mail.Get()));
        keep.push_back(mail);
    }
    return notices;
}

class ServicesTest : public ::testing::Test {
protected:
    // Tasks that are blocked may remain, but none may hold the processor when the next test
    // starts.
    void TearDown() override { EXPECT_TRUE(WaitUntil([] { return TaskRunning() == nullptr; })); }

    // A server task on its own mailbox: answers request id i with a reply of
    // id replyFor(i) (none when it returns -1), until a mail of kStopId.
    // Reply ids stay below 10000: sending a higher id is itself a request.
    tTestTask* StartServer(int32_t service, std::function<int16_t(int16_t)> replyFor, uint8_t priority = 60)
    {
        // replyFor is copied into the task because the parameter ends when StartServer returns.
        // The handle goes through the fixture, so a test can have only one such server at a time.
        tTestTask* task = SpawnTask("Server", priority, [this, service, replyFor] {
            tMailbox box;
            // The mailbox belongs to the server task and disappears with it, so its handle is good
            // only until the stop mail is taken.
            serverHandle.store(box.Handle());
            for (;;) {
                if (MailboxWait(box, -1) != eMailStatus::kOk) continue;
                tSharedRef<tMail> mail;
                if (MailboxGet(box, mail) != eMailStatus::kOk) continue;
                // This is checked before replyFor is asked, so a request with this id would end
                // the server and get no answer.
                if (mail->id == kStopId) return;
                const int16_t replyId = replyFor(mail->id);
                if (replyId < 0) continue;
                // The reply goes to the handle the request brought along and carries the request's
                // id as its value. ACallGetsItsReply relies on that value.
                replyResults.push_back(
                    MailboxSend(mail->replyHandle, NewMail(service, replyId, mail->id), kMailCallTimeoutMs));
            }
        });
        // The task may not have run yet when SpawnTask returns. The handle starts without a valid
        // slot, so a slot of 0 or more shows that the mailbox exists.
        EXPECT_TRUE(WaitUntil([&] { return serverHandle.load().slot >= 0; }));
        return task;
    }

    void StopServer(tTestTask* server)
    {
        // The mail is sent from an interrupt because the test thread is not a task. The server
        // looks only at the id, so the service number does not matter.
        RunInInterrupt([&] { (void)MailboxSend(serverHandle.load(), NewMail(0, kStopId), -1); });
        ASSERT_TRUE(WaitForExit({server}));
    }

    // The server task writes this while the test thread polls it. Storing the handle as one atomic
    // keeps a reader from seeing a slot with the wrong second half.
    std::atomic<tMailboxHandle> serverHandle{kMailboxNone};
    std::vector<eMailStatus> replyResults;
};

TEST_F(ServicesTest, WatchingAServiceToldAtOnceOrAtItsRegistration)
{
    InTask([] {
        tMailbox server;
        tMailbox early;
        tMailbox late;
        std::vector<tSharedRef<tMail>> keep;
        // Nothing is registered under 30 yet, so the watch is only remembered and the box stays
        // empty until RegisterService runs.
        WatchService(30, early.Handle());
        EXPECT_EQ(early.Count(), 0);

        tServiceData data;
        // A marker byte shows that the data given at registration reaches the watcher inside the
        // notice.
        data.bytes[0] = 7;
        ASSERT_EQ(RegisterService(30, kServicePriority, server.Handle(), data), 0);
        auto notices = Notices(early, keep);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0]->id, kServiceAvailableId);
        EXPECT_EQ(notices[0]->number, 30);
        EXPECT_TRUE(MailboxHandleEquals(notices[0]->handle, server.Handle()));
        EXPECT_EQ(notices[0]->data.bytes[0], 7);

        // The service exists by now, so the watcher is told within the call and need not wait for
        // another registration.
        WatchService(30, late.Handle());
        notices = Notices(late, keep);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_TRUE(MailboxHandleEquals(notices[0]->handle, server.Handle()));
    });
}

TEST_F(ServicesTest, RegisteringTheSameMailboxTwiceAddsOneEntry)
{
    InTask([] {
        tMailbox server;
        tMailbox available;
        tMailbox registrations;
        std::vector<tSharedRef<tMail>> keep;
        // These are two kinds of watch. The first hears when a server becomes available, the
        // second hears of each registration, even a repeated one.
        WatchService(31, available.Handle());
        WatchServiceRegistrations(31, registrations.Handle());
        ASSERT_EQ(RegisterService(31, kServicePriority, server.Handle()), 0);
        ASSERT_EQ(RegisterService(31, kServicePriority, server.Handle()), 0);
        EXPECT_EQ(ServiceEntryCount(31), 1);
        // The repeated call changed nothing about who serves 31, so there is one availability
        // notice against two registration notices.
        EXPECT_EQ(Notices(available, keep).size(), 1u);
        const auto told = Notices(registrations, keep);
        ASSERT_EQ(told.size(), 2u);
        for (const tServiceNoticeMail* n : told) {
            EXPECT_EQ(n->id, kServiceRegisteredId);
            EXPECT_TRUE(MailboxHandleEquals(n->handle, server.Handle()));
        }
    });
}

TEST_F(ServicesTest, ANewerMailboxOfEqualPriorityBecomesTheServer)
{
    InTask([] {
        tMailbox first;
        tMailbox second;
        tMailbox lower;
        tMailbox available;
        std::vector<tSharedRef<tMail>> keep;
        ASSERT_EQ(RegisterService(32, kServicePriority, first.Handle()), 0);
        // Watching a registered service queues a notice at once. It is drained here, so the counts
        // below show only what later registrations cause.
        WatchService(32, available.Handle());
        (void)Notices(available, keep);

        ASSERT_EQ(RegisterService(32, kServicePriority, second.Handle()), 0);
        // At equal priority the newer entry goes in front, and the front entry is the one a client
        // gets.
        EXPECT_TRUE(MailboxHandleEquals(tServiceClient(32).GetServerHandle(), second.Handle()));
        auto notices = Notices(available, keep);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_TRUE(MailboxHandleEquals(notices[0]->handle, second.Handle()));

        // A lower priority goes behind: the first entry stays, nobody is told.
        ASSERT_EQ(RegisterService(32, kServicePriority - 1, lower.Handle()), 0);
        // The lower entry is stored as well, which makes three, but second stays in front and
        // lookups still return it.
        EXPECT_EQ(ServiceEntryCount(32), 3);
        EXPECT_TRUE(Notices(available, keep).empty());
        tMailboxHandle handle;
        tServiceData data;
        EXPECT_EQ(LookupService(32, &handle, &data), 0);
        EXPECT_TRUE(MailboxHandleEquals(handle, second.Handle()));
    });
}

TEST_F(ServicesTest, NumbersOf40AndAboveAreRefused)
{
    InTask([] {
        tMailbox box;
        EXPECT_EQ(RegisterService(kServiceNumbers, kServicePriority, box.Handle()), 1);
        // The handle and the data start with recognisable contents, so that the lookup can be seen
        // to overwrite them.
        tMailboxHandle handle = box.Handle();
        tServiceData data;
        data.bytes[5] = 9;
        // A number out of range clears both outputs: the slot becomes -1 and the 9 becomes 0.
        EXPECT_EQ(LookupService(kServiceNumbers, &handle, &data), 1);
        EXPECT_EQ(handle.slot, -1);
        EXPECT_EQ(data.bytes[5], 0);

        // An unregistered number leaves the data as it was.
        data.bytes[5] = 9;
        // 33 is in range, but no test registers it. The call fails with the same code and clears
        // the handle, yet leaves the data alone, so callers must go by the return value.
        EXPECT_EQ(LookupService(33, &handle, &data), 1);
        EXPECT_EQ(handle.slot, -1);
        EXPECT_EQ(data.bytes[5], 9);
        EXPECT_EQ(tServiceClient(kServiceNumbers).GetServerHandle().slot, -1);
    });
}

TEST_F(ServicesTest, ACallGetsItsReply)
{
    // Request 10000 is answered with id 1, 10001 with 2 and 10002 with 3. The call below expects
    // the same formula, so each round checks a different pair.
    tTestTask* server = StartServer(34, [](int16_t id) { return static_cast<int16_t>(id - 10000 + 1); });
    InTask([&] {
        ASSERT_EQ(RegisterService(34, kServicePriority, serverHandle.load()), 0);
        tServiceClient client(34);
        for (int16_t id = 10000; id < 10003; ++id) {
            tSharedRef<tMail> reply;
            ASSERT_EQ(client.Call(NewMail(34, id), static_cast<int16_t>(id - 10000 + 1), reply, kMailCallTimeoutMs),
                      eMailStatus::kOk);
            EXPECT_EQ(static_cast<tValueMail*>(reply.Get())->value, id);
        }
    });
    StopServer(server);
}

TEST_F(ServicesTest, AMismatchedReplyIsRefusedAndTheNextCallWorks)
{
    // Request 10000 gets reply id 1 and any other request gets 2. The first call therefore
    // receives 1 where it expects 2, and the second receives what it expects.
    tTestTask* server = StartServer(35, [](int16_t id) { return static_cast<int16_t>(id == 10000 ? 1 : 2); });
    InTask([&] {
        ASSERT_EQ(RegisterService(35, kServicePriority, serverHandle.load()), 0);
        tServiceClient client(35);
        const tMailboxHandle before = client.GetReplyHandle();
        tSharedRef<tMail> reply;
        EXPECT_EQ(client.Call(NewMail(35, 10000), 2, reply, kMailCallTimeoutMs), eMailStatus::kMismatch);
        EXPECT_FALSE(reply);
        // The client's reply handle has changed after the failure, so anything still sent to the
        // old one can no longer be mistaken for the next call's answer.
        EXPECT_TRUE(MailboxHandleDiffers(client.GetReplyHandle(), before));
        EXPECT_EQ(client.Call(NewMail(35, 10001), 2, reply, kMailCallTimeoutMs), eMailStatus::kOk);
    });
    StopServer(server);
}

TEST_F(ServicesTest, ACallToAnUnregisteredServiceFailsAtOnce)
{
    InTask([] {
        tServiceClient client(36);
        EXPECT_EQ(client.GetServerHandle().slot, -1);
        tSharedRef<tMail> request = NewMail(36, 10000);
        // The raw pointer is needed because the request is moved into the call. The extra
        // reference keeps the mail alive, so its count can still be read afterwards.
        tMail* sent = request.Get();
        RefAddRef(sent);  // watch the request's count across the call
        tSharedRef<tMail> reply;
        EXPECT_EQ(client.Call(std::move(request), 10001, reply, kMailCallTimeoutMs), eMailStatus::kBadHandle);
        // One holder reads as -2, and that holder is the test. A reference kept by the failed call
        // would give -3.
        EXPECT_EQ(RefCountWord(sent), -2) << "the call released its reference";
        KernelLock();
        RefRelease(sent, &tRefDeleterFor<tMail>::Delete);
    });
}

// A server that answers too late: the call times out after 120 kernel ticks
// (virtual time) and the late reply is refused to the server.
TEST_F(ServicesTest, AReplyAfterTheTimeOutIsRefused)
{
    tEventFlags answer(1);
    tEventFlags finish(1);
    std::atomic<tMailboxHandle> serverBox{kMailboxNone};
    // -1 means that the server has not tried to reply yet. The status is stored as an int so that
    // this marker fits beside the real values.
    std::atomic<int> late{-1};
    tTestTask* server = SpawnTask("Server", 60, [&] {
        tMailbox box;
        serverBox.store(box.Handle());
        ASSERT_EQ(MailboxWait(box, -1), eMailStatus::kOk);
        tSharedRef<tMail> request;
        ASSERT_EQ(MailboxGet(box, request), eMailStatus::kOk);
        EventFlagsWait(answer);  // silent until the test says so
        late.store(static_cast<int>(MailboxSend(request->replyHandle, NewMail(37, 1), -1)));
    });
    ASSERT_TRUE(WaitUntil([&] { return serverBox.load().slot >= 0; }));
    std::atomic<bool> done{false};
    eMailStatus result = eMailStatus::kOk;
    tTestTask* caller = SpawnTask("Caller", 40, [&] {
        ASSERT_EQ(RegisterService(37, kServicePriority, serverBox.load()), 0);
        tServiceClient client(37);
        tSharedRef<tMail> reply;
        result = client.Call(NewMail(37, 10000), 1, reply, kMailCallTimeoutMs);
        done.store(true);
        // If the client were destroyed here, the late reply would be refused merely because its
        // mailbox was gone. Keeping it alive shows that resetting the mailbox is enough.
        EventFlagsWait(finish);  // the client (and its reset reply mailbox) lives on
    });
    // Both must be blocked first, the server on answer and the caller on its reply, or some of the
    // passes below would not count towards the time-out.
    ASSERT_TRUE(WaitUntil([&] {
        return StateOf(caller) == eTaskState::kWaiting && StateOf(server) == eTaskState::kWaiting;
    }));
    // After 119 passes, or 11900 ms, the call must still be pending. The pass after the check
    // brings it to 12000 ms.
    for (int tick = 1; tick < 120; ++tick) RunInInterrupt([] { KernelTimerService(100); });
    EXPECT_FALSE(done.load());
    RunInInterrupt([] { KernelTimerService(100); });
    // done is stored after result, so result can be read once done is true. The second condition
    // makes sure the caller has reached its wait on finish.
    ASSERT_TRUE(WaitUntil([&] { return done.load() && StateOf(caller) == eTaskState::kWaiting; }));
    EXPECT_EQ(result, eMailStatus::kTimeout);

    RunInInterrupt([&] { EventFlagsSet(answer, 1); });
    ASSERT_TRUE(WaitForExit({server}));
    EXPECT_EQ(late.load(), static_cast<int>(eMailStatus::kBadHandle));
    RunInInterrupt([&] { EventFlagsSet(finish, 1); });
    ASSERT_TRUE(WaitForExit({caller}));
}

TEST_F(ServicesTest, TheComponentServerRegistersServiceOneAndDropsItsMail)
{
    // The task is created without being made ready, so the body below decides when it first runs.
    tTestTask* component = SpawnTask("ComponentServer", 255, [] { ComponentServerTask(0); }, false);
    InTask([&] {
        // The body runs at 10 and the component server at 255, so it takes over inside this call
        // and has registered by the time the lookup runs.
        TaskMakeReady(component);  // runs at once, registers, waits
        tMailboxHandle handle;
        tServiceData data;
        ASSERT_EQ(LookupService(kServiceComponentServer, &handle, &data), 0);
        EXPECT_EQ(MailboxSend(handle, NewMail(kServiceComponentServer, 0), -1), eMailStatus::kOk);
        EXPECT_EQ(MailboxSend(handle, NewMail(kServiceComponentServer, 13), -1), eMailStatus::kOk);
        EXPECT_EQ(MailboxSend(handle, NewMail(kServiceComponentServer, 500), -1), eMailStatus::kOk);
        // This mail names another service, yet it is taken from the box like the others.
        EXPECT_EQ(MailboxSend(handle, NewMail(5, 1), -1), eMailStatus::kOk);
        // Each send wakes the higher task, which empties its box before the send returns, so no
        // waiting is needed before this check.
        EXPECT_EQ(MailboxPendingCount(handle), 0) << "each mail was taken and dropped at once";
    }, 10);
    // The task does not end but goes back to waiting for mail. That is why the test checks its
    // state and does not wait for its exit.
    EXPECT_EQ(StateOf(component), eTaskState::kWaiting);
}

}  // namespace
