// Mails and mailboxes: handles and generations, limits, forwarding, waking,
// synchronous sends and time-outs in virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/interrupts.h"
#include "kernel/mail.h"
#include "kernel/task.h"
#include "kernel/tick.h"
#include "support/kernel_harness.h"

namespace {

// Exercises the kernel's mailboxes by sending and taking mails and checking statuses, counts, log
// lines and the order in which tasks ran. Plain queue and registry rules are checked from the test
// thread, while waits and synchronous sends run in spawned tasks. Time-outs are reached by
// counting hand-run timer passes instead of by real time. Tests that do so first wait until the
// task is in kWaiting, since a pass run before the wait began would not count towards its limit.
// Tasks report back through the fixture's event log or captured variables.
class tNumberMail final : public tMail {
public:
    tNumberMail(int32_t service, int16_t id, int32_t number) : tMail(service, id), number(number) {}
    int32_t number;
};

// The reference is typed as tMail, so a test that wants the number back must cast to tNumberMail.
// That cast is valid only for mails made here.
tSharedRef<tMail> NewMail(int32_t service, int16_t id, int32_t number = 0)
{
    return tSharedRef<tMail>(tSharedRef<tNumberMail>::New(service, id, number));
}

// One pass of the kernel timer service (a 100 ms kernel tick), as the tick
// runs it.
void KernelTimerPass()
{
    RunInInterrupt([] { KernelTimerService(100); });
}

class MailTest : public ::testing::Test {
protected:
    // A test ends only once no task is on the processor, so a task still running cannot disturb
    // the next test.
    void TearDown() override { EXPECT_TRUE(WaitUntil([] { return TaskRunning() == nullptr; })); }
    tEventLog log;
};

TEST_F(MailTest, AHandleFromBeforeResetIsRefusedEvenAfterItsSlotIsReused)
{
    auto box = std::make_unique<tMailbox>();
    // This copy is taken before Reset, because afterwards box->Handle() gives a different handle.
    const tMailboxHandle old = box->Handle();
    ASSERT_GE(old.slot, 0);
    EXPECT_EQ(MailboxSend(old, NewMail(7, 1), -1), eMailStatus::kOk);

    box->Reset();
    EXPECT_TRUE(MailboxHandleDiffers(box->Handle(), old));
    EXPECT_EQ(box->Count(), 0) << "Reset releases the queued mails";
    EXPECT_EQ(MailboxSend(old, NewMail(7, 2), -1), eMailStatus::kBadHandle);

    // Make slots come round until a new mailbox takes the old slot.
    std::vector<std::unique_ptr<tMailbox>> others;
    // The newest mailbox is kept alive while the next one is made, so the next must take another
    // slot. The older one is then erased, which holds the list to one or two entries, and the loop
    // ends at the break when the wanted slot comes up.
    while (others.size() < kMailboxSlots) {
        others.push_back(std::make_unique<tMailbox>());
        if (others.back()->Handle().slot == old.slot) break;
        if (others.size() > 1) others.erase(others.begin());
    }
    ASSERT_EQ(others.back()->Handle().slot, old.slot);
    // The slot number now matches a live mailbox, so only the other half of the handle can tell
    // the two apart. The new owner must not receive the mail.
    EXPECT_EQ(MailboxSend(old, NewMail(7, 3), -1), eMailStatus::kBadHandle);
    EXPECT_EQ(others.back()->Count(), 0);
}

TEST_F(MailTest, QueueHoldsAtMost500Mails)
{
    tMailbox box;
    // The log may already hold such lines, so the test compares the growth and not the total.
    const int before = CountLogLines("Mailbox full - ");
    for (int i = 0; i < kMailboxQueueLimit; ++i) {
        ASSERT_EQ(MailboxSend(box.Handle(), NewMail(7, 1, i), -1), eMailStatus::kOk);
    }
    // With a limit of 500 the loop sent numbers 0 to 499, so this is mail 501. It must be refused
    // with one log line and leave the queue's count unchanged.
    EXPECT_EQ(MailboxSend(box.Handle(), NewMail(7, 1, 500), -1), eMailStatus::kQueueFull);
    EXPECT_EQ(CountLogLines("Mailbox full - "), before + 1);
    EXPECT_EQ(box.Count(), kMailboxQueueLimit);
    EXPECT_EQ(MailboxPendingCount(box.Handle()), kMailboxQueueLimit);

    // Mails come out once each, in the order sent.
    tSharedRef<tMail> mail;
    for (int i = 0; i < kMailboxQueueLimit; ++i) {
        ASSERT_EQ(MailboxGet(box, mail), eMailStatus::kOk);
        EXPECT_EQ(static_cast<tNumberMail*>(mail.Get())->number, i);
    }
    // mail still refers to number 499 here. A get from an empty queue must clear it, so a caller
    // cannot take the old mail for a new one.
    EXPECT_EQ(MailboxGet(box, mail), eMailStatus::kEmpty);
    EXPECT_FALSE(mail);
}

TEST_F(MailTest, AMailSitsInOneQueueAtATime)
{
    tMailbox a;
    tMailbox b;
    tSharedRef<tMail> mail = NewMail(7, 1);
    EXPECT_EQ(MailboxSend(a.Handle(), mail, -1), eMailStatus::kOk);
    // Box b is empty, yet the status is kQueueFull: a mail that is already queued elsewhere is
    // refused with the same status as a full queue.
    EXPECT_EQ(MailboxSend(b.Handle(), mail, -1), eMailStatus::kQueueFull);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(b.Count(), 0);
    // The word is not a plain count: two holders read as -3, and one holder reads as -2 in the
    // service tests.
    EXPECT_EQ(RefCountWord(mail.Get()), -3) << "held by the test and by one queue";
}

TEST_F(MailTest, RegistryHoldsAtMost100Mailboxes)
{
    // Mailboxes registered before this test also take up slots, so only the rest is filled. With 2
    // of 100 in use, the loop makes 98.
    const int16_t registered = MailboxRegisteredCount();
    std::vector<std::unique_ptr<tMailbox>> boxes;
    for (int i = registered; i < kMailboxSlots; ++i) {
        boxes.push_back(std::make_unique<tMailbox>());
        ASSERT_GE(boxes.back()->Handle().slot, 0) << i;
    }
    const int before = CountLogLines("Mailbox registry full!");
    // Construction still succeeds with a full registry. The mailbox just has no slot, and sends to
    // its handle fail with kBadHandle.
    tMailbox refused;
    EXPECT_EQ(refused.Handle().slot, -1);
    EXPECT_EQ(CountLogLines("Mailbox registry full!"), before + 1);
    EXPECT_EQ(MailboxSend(refused.Handle(), NewMail(7, 1), -1), eMailStatus::kBadHandle);

    const int16_t freed = boxes[37]->Handle().slot;
    // Destroying one mailbox leaves exactly one free slot, so the next mailbox must get that one.
    boxes[37].reset();
    tMailbox next;
    EXPECT_EQ(next.Handle().slot, freed);
}

TEST_F(MailTest, ForwardedMailKeepsTheSlotItWasAddressedTo)
{
    tMailbox shared;
    tMailbox server;
    MailboxSetForward(server, shared.Handle());
    ASSERT_EQ(MailboxSend(server.Handle(), NewMail(7, 1), -1), eMailStatus::kOk);
    EXPECT_EQ(server.Count(), 0);
    // The mail is queued in shared, but the pending count asked through server's handle still
    // reports it.
    EXPECT_EQ(MailboxPendingCount(server.Handle()), 1);
    tSharedRef<tMail> mail;
    ASSERT_EQ(MailboxGet(shared, mail), eMailStatus::kOk);
    // Several mailboxes can forward to one, and this field lets the receiver see which of them the
    // sender meant.
    EXPECT_EQ(mail->addressedSlot, server.Handle().slot);

    // One step only: a forward's own forward is not followed.
    tMailbox third;
    // The chain is now server to shared to third. The first mail was already taken, so a count of
    // 1 in shared is the second mail alone.
    MailboxSetForward(shared, third.Handle());
    ASSERT_EQ(MailboxSend(server.Handle(), NewMail(7, 2), -1), eMailStatus::kOk);
    EXPECT_EQ(shared.Count(), 1);
    EXPECT_EQ(third.Count(), 0);
}

TEST_F(MailTest, ASynchronousRequestWithoutAValidReplyMailboxIsNeverQueued)
{
    tMailbox target;
    tTestTask* sender = SpawnTask("Sender", 10, [&] {
        // An id of 10000 or more marks a request that expects an answer. Without a mailbox for
        // that answer the send must fail before queueing, or the server would work on a request it
        // cannot answer.
        tSharedRef<tMail> request = NewMail(7, 10001);
        request->replyHandle = kMailboxNone;
        EXPECT_EQ(MailboxSend(target.Handle(), request, kMailCallTimeoutMs), eMailStatus::kNoReplyMailbox);
    });
    ASSERT_TRUE(WaitForExit({sender}));
    EXPECT_EQ(target.Count(), 0);
}

TEST_F(MailTest, AWaitingServerThatOutranksTheSenderRunsBeforeTheSendReturns)
{
    tMailbox serverBox;
    tTestTask* server = SpawnTask("Server", 60, [&] {
        ASSERT_EQ(MailboxWait(serverBox, -1), eMailStatus::kOk);
        tSharedRef<tMail> mail;
        ASSERT_EQ(MailboxGet(serverBox, mail), eMailStatus::kOk);
        log.Add("server-got");
    });
    // The server must already be blocked when the client sends. Otherwise the send would have
    // nobody to wake and the logged order would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return StateOf(server) == eTaskState::kWaiting; }));
    tTestTask* client = SpawnTask("Client", 20, [&] {
        log.Add("send");
        EXPECT_EQ(MailboxSend(serverBox.Handle(), NewMail(7, 1), -1), eMailStatus::kOk);
        log.Add("sent");
    });
    ASSERT_TRUE(WaitForExit({server, client}));
    // Priority 60 beats 20, so the server takes the processor inside the client's send and logs
    // before the client can log "sent".
    EXPECT_EQ(log.Joined(), "send server-got sent");
}

TEST_F(MailTest, AMailFromAnInterruptWakesItsTask)
{
    tMailbox box;
    tTestTask* server = SpawnTask("Server", 60, [&] {
        EXPECT_EQ(MailboxWait(box, -1), eMailStatus::kOk);
        log.Add("woke");
    });
    ASSERT_TRUE(WaitUntil([&] { return StateOf(server) == eTaskState::kWaiting; }));
    // Here no task is the sender. The send only readies the server, which gets the processor when
    // the interrupt ends.
    RunInInterrupt([&] { EXPECT_EQ(MailboxSend(box.Handle(), NewMail(7, 3), -1), eMailStatus::kOk); });
    ASSERT_TRUE(WaitForExit({server}));
    EXPECT_EQ(log.Joined(), "woke");
}

// A synchronous request to a server that never answers gives up after
// 12000 ms = 120 kernel ticks, counted here in virtual time.
TEST_F(MailTest, ASynchronousRequestToASilentServerTimesOutAfter120Ticks)
{
    tMailbox silent;
    std::atomic<bool> done{false};
    // A plain variable is enough because the test reads it only after the client has exited.
    eMailStatus result = eMailStatus::kOk;
    const int logged = CountLogLines("Timeout waiting for mail ");
    tTestTask* client = SpawnTask("Client", 20, [&] {
        // The reply mailbox lives in the client's own frame, so it stays registered for as long as
        // the send blocks.
        tMailbox reply;
        tSharedRef<tMail> request = NewMail(7, 10000);
        request->replyHandle = reply.Handle();
        result = MailboxSend(silent.Handle(), request, kMailCallTimeoutMs);
        done.store(true);
    });
    ASSERT_TRUE(WaitUntil([&] { return StateOf(client) == eTaskState::kWaiting; }));
    EXPECT_EQ(silent.Count(), 1);
    // These are 119 passes, or 11900 ms, which is one tick short of the limit. The client must
    // still be blocked, and the next pass completes the 12000 ms.
    for (int tick = 1; tick < 120; ++tick) KernelTimerPass();
    EXPECT_EQ(StateOf(client), eTaskState::kWaiting);
    EXPECT_FALSE(done.load());
    KernelTimerPass();
    ASSERT_TRUE(WaitForExit({client}));
    EXPECT_EQ(result, eMailStatus::kTimeout);
    // "Timeout waiting for mail <slot>" once, and the "(<task>)" line.
    EXPECT_EQ(CountLogLines("Timeout waiting for mail "), logged + 2);
    EXPECT_EQ(CountLogLines("Timeout waiting for mail (Client)"), 1);
}

TEST_F(MailTest, TwoTimeOutsExpiringInOneScanAreBothWoken)
{
    tMailbox boxA;
    tMailbox boxB;
    auto waiter = [&](tMailbox& box, const char* name) {
        // name is copied because the parameter is gone once waiter returns. box can stay a
        // reference, since it refers to the test's own mailbox, which outlives the task.
        return [&, name] {
            EXPECT_EQ(MailboxWait(box, 300), eMailStatus::kTimeout);
            log.Add(name);
        };
    };
    tTestTask* a = SpawnTask("WaitA", 20, waiter(boxA, "a"));
    tTestTask* b = SpawnTask("WaitB", 30, waiter(boxB, "b"));
    ASSERT_TRUE(WaitUntil([&] {
        return StateOf(a) == eTaskState::kWaiting && StateOf(b) == eTaskState::kWaiting;
    }));
    // Two passes make 200 ms of the 300 ms limit, so neither task may have woken yet.
    KernelTimerPass();
    KernelTimerPass();
    EXPECT_EQ(log.Size(), 0u);
    // The interrupt is opened by hand so that both states can be read after the scan but before
    // the exit lets a task run. Ending one wait must not make the scan skip the other.
    InterruptEnter();
    KernelTimerService(100);
    EXPECT_EQ(StateOf(a), eTaskState::kReady);
    EXPECT_EQ(StateOf(b), eTaskState::kReady);
    InterruptExit();
    ASSERT_TRUE(WaitForExit({a, b}));
    // WaitB has priority 30 and WaitA 20, so b runs first although a was started first.
    EXPECT_EQ(log.Joined(), "b a");
}

// A wait below one kernel tick never times out; many of them in a row must
// not pile up in the registry's fixed time-out list.
TEST_F(MailTest, WaitsShorterThanATickHaveNoTimeOut)
{
    tMailbox box;
    // Three rounds per registry slot are enough to overflow a list of that size if each short wait
    // left an entry behind.
    constexpr int kRounds = 3 * kMailboxSlots;
    std::atomic<int> round{0};
    tTestTask* waiter = SpawnTask("Waiter", 20, [&] {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_EQ(MailboxWait(box, 50), eMailStatus::kOk);
            tSharedRef<tMail> mail;
            EXPECT_EQ(MailboxGet(box, mail), eMailStatus::kOk);
            round.store(i + 1);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_TRUE(WaitUntil([&] { return StateOf(waiter) == eTaskState::kWaiting; }));
        // Two passes are 200 ms, four times the 50 ms asked for, and the waiter must still be
        // blocked. Only the mail sent below ends the wait.
        KernelTimerPass();
        KernelTimerPass();
        EXPECT_EQ(StateOf(waiter), eTaskState::kWaiting);
        RunInInterrupt([&] { (void)MailboxSend(box.Handle(), NewMail(7, 1), -1); });
        // Waiting for this round's number makes sure the mail was taken before the next one is
        // sent, so each wait is ended by its own mail.
        ASSERT_TRUE(WaitUntil([&] { return round.load() == i + 1; }));
    }
    ASSERT_TRUE(WaitForExit({waiter}));
}

TEST_F(MailTest, AMailArrivingCancelsTheTimeOut)
{
    tMailbox box;
    tTestTask* waiter = SpawnTask("Waiter", 20, [&] {
        EXPECT_EQ(MailboxWait(box, 200), eMailStatus::kOk);
        tSharedRef<tMail> mail;
        EXPECT_EQ(MailboxGet(box, mail), eMailStatus::kOk);
        EXPECT_EQ(mail->service, 7);
    });
    ASSERT_TRUE(WaitUntil([&] { return StateOf(waiter) == eTaskState::kWaiting; }));
    // One pass uses up 100 ms of the 200 ms limit, so the mail arrives while the time-out is still
    // running.
    KernelTimerPass();
    RunInInterrupt([&] { (void)MailboxSend(box.Handle(), NewMail(7, 1), -1); });
    ASSERT_TRUE(WaitForExit({waiter}));
    // Five more passes go well beyond the old limit. A time-out that was not cancelled would have
    // to show by now.
    for (int i = 0; i < 5; ++i) KernelTimerPass();
    EXPECT_EQ(box.Count(), 0) << "no time-out mail after the wait ended";
}

TEST_F(MailTest, TimeOutMailsAndHandlesTravelAsBytes)
{
    tMemoryStream out;
    tTimeoutMail timeout;
    timeout.Write(out);
    tTimeoutMail minusOne;
    minusOne.result = -1;
    minusOne.Write(out);
    MailboxHandleWrite(out, tMailboxHandle{42, -2});
    ASSERT_FALSE(out.Failed());
    // Each value takes two bytes, low byte first: the default result 10002 is 0x2712 and gives
    // 0x12, 0x27, while -1 gives 0xFF, 0xFF. The handle follows as slot 42 and then -2.
    const uint8_t expected[] = {0x12, 0x27, 0xFF, 0xFF, 42, 0, 0xFE, 0xFF};
    ASSERT_EQ(out.WritePosition(), static_cast<int32_t>(sizeof expected));
    EXPECT_EQ(std::memcmp(out.Block().Get(), expected, sizeof expected), 0);

    tMemoryStream in;
    in.SetBuffer(const_cast<uint8_t*>(expected), sizeof expected);
    // Read returns a mail built from the stream, so one object can serve for reading both. The two
    // results differ, which shows that they are separate mails.
    tSharedRef<tMail> first = timeout.Read(in);
    tSharedRef<tMail> second = timeout.Read(in);
    ASSERT_TRUE(first && second);
    // Only the result is in the stream, so service and id come back as 0.
    EXPECT_EQ(first->service, 0);
    EXPECT_EQ(first->id, 0);
    EXPECT_EQ(static_cast<tTimeoutMail*>(first.Get())->result, 10002);
    EXPECT_EQ(static_cast<tTimeoutMail*>(second.Get())->result, -1);
    tMailboxHandle handle;
    MailboxHandleRead(in, handle);
    EXPECT_TRUE(MailboxHandleEquals(handle, tMailboxHandle{42, -2}));
    // Two mails and one handle used up all 8 bytes. Reading on must give an empty reference, not a
    // mail with a made-up result.
    EXPECT_FALSE(timeout.Read(in)) << "nothing left to read";
}

}  // namespace
