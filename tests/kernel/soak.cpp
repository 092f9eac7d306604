// A soak of random mail, mutex, event-flag, sleep and priority traffic between
// a dozen tasks of mixed priority, with the real 5 ms tick running and the
// test thread posting mail from emulated interrupts. Throughout, at most one
// task thread may execute firmware code, and it must be the task the kernel
// believes is running. Mail must arrive exactly once and in order, and the
// mutex must keep its critical section exclusive.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <atomic>
#include <memory>
#include <random>
#include <vector>

#include "kernel/interrupts.h"
#include "kernel/mail.h"
#include "kernel/service_client.h"
#include "kernel/service_registry.h"
#include "kernel/sync.h"
#include "kernel/task.h"
#include "kernel/tick.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "support/kernel_harness.h"

namespace {

constexpr int kWorkers = 12;
// One row more than there are workers: rows 0 to 11 of `sent` belong to the workers, row 12 to the
// test thread.
constexpr int kSenders = kWorkers + 1;  // the last one is the test thread's interrupts
constexpr int kInterruptSender = kWorkers;
constexpr int32_t kSoakService = 38;
constexpr int64_t kSoakMs = 2000;
// The pairs at 10, 30 and 50 make tasks of equal priority compete as well as tasks of different
// priority.
constexpr std::array<uint8_t, kWorkers> kPriorities = {10, 10, 20, 30, 30, 40, 50, 50, 60, 70, 80, 90};

// Numbered from 0 for each sender and receiver pair. Drain casts whatever it takes to this type,
// so nothing else may be sent to a worker's box.
class tSeqMail final : public tMail {
public:
    tSeqMail(int32_t service, int16_t id, int sender, int64_t seq) : tMail(service, id), sender(sender), seq(seq) {}
    int sender;
    int64_t seq;
};

// Everything the soak shares; made once and never freed (tasks cannot be
// deleted, so neither can what their threads might still look at).
struct tSoak {
    std::atomic<int> inside{0};
    std::atomic<int> violations{0};
    std::atomic<int> wrongTask{0};
    std::atomic<bool> stop{false};

    std::array<std::unique_ptr<tMailbox>, kWorkers> boxes;
    // sent[s][r]: mails from s accepted by r's mailbox; received likewise.
    std::array<std::array<std::atomic<int64_t>, kWorkers>, kSenders> sent{};
    // Next sequence number expected from each sender, which is also the count received so far.
    // Indexed receiver first, the reverse of `sent`.
    std::array<std::array<int64_t, kSenders>, kWorkers> received{};  // owner task only
    std::atomic<int> orderErrors{0};

    tMutex outer{1, "outer"};
    tMutex inner{2, "inner"};
    int64_t guarded = 0;  // changed only under `outer`
    std::atomic<int64_t> guardedIncrements{0};

    // Mask 3 completes only when a worker has set bit 1 and the tick handler bit 2.
    tEventFlags flags{3};
    std::atomic<int64_t> flagWakes{0};

    std::atomic<tMailboxHandle> server{kMailboxNone};
    std::atomic<int64_t> calls{0};
    std::atomic<int> callErrors{0};
    std::array<std::atomic<int64_t>, kWorkers> operations{};
};

tSoak* gSoak = nullptr;

// Brackets the stretches in which a task executes plain code. Every kernel
// call (a possible switch) happens outside them.
void Enter()
{
    // fetch_add returns the count before this thread came in, so anything but 0 means another
    // thread is still between Enter and Leave.
    if (gSoak->inside.fetch_add(1) != 0) gSoak->violations.fetch_add(1);
    if (TaskRunning() != TaskSelf()) gSoak->wrongTask.fetch_add(1);
}

void Leave()
{
    gSoak->inside.fetch_sub(1);
}

// Plain computation with preemption points in it.
void Compute(std::mt19937& rng, int rounds)
{
    // volatile keeps the compiler from dropping a loop whose result nobody uses.
    volatile uint32_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 200; ++i) sink = sink + static_cast<uint32_t>(rng());
        // The caller must already be inside. Another task may rightly run during the preemption
        // point, and its Enter would count a violation if this one had not stepped out.
        Leave();
        KernelPreemptionPoint();
        Enter();
    }
}

void Drain(int me)
{
    tSharedRef<tMail> mail;
    while (MailboxGet(*gSoak->boxes[me], mail) == eMailStatus::kOk) {
        const auto* m = static_cast<const tSeqMail*>(mail.Get());
        int64_t& expected = gSoak->received[me][m->sender];
        if (m->seq != expected) gSoak->orderErrors.fetch_add(1);
        // Resuming from the mail just seen counts a gap once: with 4 expected, a 6 adds one error
        // and the next 7 is in order again.
        expected = m->seq + 1;
    }
}

void SendTo(int from, int to)
{
    // The sequence number is claimed only when the mail is accepted.
    const int64_t seq = gSoak->sent[from][to].load();
    tSharedRef<tMail> mail(tSharedRef<tSeqMail>::New(kSoakService, 1, from, seq));
    // A refused mail leaves the count alone, so the next one reuses its number and the receiver
    // sees no gap. Load and store suffice because each row has a single writer.
    if (MailboxSend(gSoak->boxes[to]->Handle(), mail, -1) == eMailStatus::kOk) gSoak->sent[from][to].store(seq + 1);
}

void Worker(int me)
{
    // A fixed seed per worker repeats its sequence of random numbers from run to run, though not
    // how the tasks interleave.
    std::mt19937 rng(static_cast<uint32_t>(1234 + me));
    tServiceClient client(kSoakService);
    Enter();
    while (!gSoak->stop.load()) {
        gSoak->operations[me].fetch_add(1);
        const uint32_t r = rng();
        // The remainder picks the operation; higher bits of the same r settle the details within
        // it.
        const int op = static_cast<int>(r % 9);
        Leave();
        switch (op) {
        case 0:
            SendTo(me, static_cast<int>(rng() % kWorkers));
            break;
        case 1:
            Drain(me);
            break;
        case 2:
            (void)MailboxWait(*gSoak->boxes[me], 200);
            Drain(me);
            break;
        case 3: {
            MutexLock(gSoak->outer);
            // Nested holds of `outer` and the extra hold of `inner` are chosen independently, and
            // released in reverse order below. `inner` is only ever taken under `outer`, so the
            // two cannot deadlock.
            const bool nested = (r & 0x100) != 0;
            const bool both = (r & 0x200) != 0;
            if (nested) MutexLock(gSoak->outer);
            if (both) MutexLock(gSoak->inner);
            Enter();
            // The read and the write are split around preemption points on purpose. Two holders at
            // once could both read 7 and both write 8, leaving `guarded` one behind the atomic
            // count.
            const int64_t before = gSoak->guarded;
            Compute(rng, 3);
            gSoak->guarded = before + 1;
            Leave();
            gSoak->guardedIncrements.fetch_add(1);
            // About one section in 64 sleeps with the mutex still held, so that other workers run
            // into it.
            if ((r & 0x3F000) == 0) TaskSleep(100);
            if (both) MutexUnlock(gSoak->inner);
            if (nested) MutexUnlock(gSoak->outer);
            MutexUnlock(gSoak->outer);
            break;
        }
        case 4:
            EventFlagsSet(gSoak->flags, 1);
            break;
        case 5:
            TaskSleep((r & 0xF00) == 0 ? 100 : 0);
            break;
        case 6: {
            tSharedRef<tMail> reply;
            // Goes to the server and not to a worker's box, so its sequence number 0 is never
            // checked.
            tSharedRef<tMail> request(tSharedRef<tSeqMail>::New(kSoakService, 10000, me, 0));
            if (client.Call(std::move(request), 1, reply, kMailCallTimeoutMs) == eMailStatus::kOk) {
                gSoak->calls.fetch_add(1);
            } else {
                gSoak->callErrors.fetch_add(1);
            }
            break;
        }
        case 7:
            // About one time in 32, with a new priority from 5 to 94, which can fall on either
            // side of the server's 45 and the flag waiter's 65.
            if ((r & 0x1F00) == 0) TaskSetPriority(static_cast<uint8_t>(5 + rng() % 90), 200);
            break;
        default:
            Enter();
            Compute(rng, 5);
            Leave();
            break;
        }
        // Pairs with the Leave before the switch, or with the one after the loop once stop is
        // seen.
        Enter();
    }
    Leave();
    Drain(me);
}

void Server()
{
    tMailbox box;
    // Publishing the handle is what lets the test go on to register the service.
    gSoak->server.store(box.Handle());
    for (;;) {
        if (MailboxWait(box, -1) != eMailStatus::kOk) continue;
        tSharedRef<tMail> request;
        if (MailboxGet(box, request) != eMailStatus::kOk) continue;
        if (request->id == 0) return;  // the test's stop mail
        Enter();
        const tMailboxHandle replyTo = request->replyHandle;
        Leave();
        tSharedRef<tMail> reply(tSharedRef<tSeqMail>::New(kSoakService, 1, 0, 0));
        (void)MailboxSend(replyTo, reply, -1);
    }
}

void FlagWaiter()
{
    // stop is looked at only between waits, so a waiter already blocked needs one more completed
    // mask to leave.
    while (!gSoak->stop.load()) {
        EventFlagsWait(gSoak->flags);
        Enter();
        gSoak->flagWakes.fetch_add(1);
        Leave();
    }
}

void TickSetsBitTwo(int32_t /*elapsedMs*/)
{
    EventFlagsSet(gSoak->flags, 2);
}

TEST(SoakTest, AtMostOneTaskThreadRunsUnderMixedTraffic)
{
    gSoak = new tSoak;
    for (auto& box : gSoak->boxes) box = std::make_unique<tMailbox>();

    tTestTask* server = SpawnTask("SoakServer", 45, [] { Server(); });
    ASSERT_TRUE(WaitUntil([] { return gSoak->server.load().slot >= 0; }));
    tTestTask* registrar = SpawnTask("Registrar", 200, [&] {
        ASSERT_EQ(RegisterService(kSoakService, kServicePriority, gSoak->server.load()), 0);
    });
    ASSERT_TRUE(WaitForExit({registrar}));

    std::vector<tTask*> tasks;
    tTestTask* waiter = SpawnTask("FlagWaiter", 65, [] { FlagWaiter(); });
    RunInInterrupt([&] {
        // i is captured by value because the task may run after the loop variable is gone.
        for (int i = 0; i < kWorkers; ++i) tasks.push_back(SpawnTask("Worker", kPriorities[i], [i] { Worker(i); }));
    });
    TickSetHandler(eTickSlot::kEventTimers, TickSetsBitTwo);
    ASSERT_TRUE(TickThreadStart());

    std::mt19937 rng(99);
    const int64_t end = HostMonotonicMs() + kSoakMs;
    while (HostMonotonicMs() < end) {
        // The test thread is no kernel task, so it sends as an interrupt, under its own sender
        // number.
        RunInInterrupt([&] { SendTo(kInterruptSender, static_cast<int>(rng() % kWorkers)); });
        HostSleepMs(1);
    }
    gSoak->stop.store(true);
    for (tTask* t : tasks) ASSERT_TRUE(WaitForExit({t}, 10000));
    TickSetHandler(eTickSlot::kEventTimers, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
        // Repeated until the waiter ends, because a completing set is lost when nobody is waiting
        // at that moment.
        RunInInterrupt([] { EventFlagsSet(gSoak->flags, 3); });
        return StateOf(waiter) == eTaskState::kTerminated;
    }));
    RunInInterrupt([&] {
        // Id 0 ends the server. It is sent only after the workers have exited, so no call is left
        // without its reply.
        tSharedRef<tMail> stop(tSharedRef<tSeqMail>::New(kSoakService, 0, 0, 0));
        (void)MailboxSend(gSoak->server.load(), stop, -1);
    });
    ASSERT_TRUE(WaitForExit({server}));

    EXPECT_EQ(gSoak->violations.load(), 0) << "two task threads ran at once";
    EXPECT_EQ(gSoak->wrongTask.load(), 0) << "a thread ran that the kernel did not pick";
    // Read without the mutex, which is fine now that every worker has exited.
    EXPECT_EQ(gSoak->guarded, gSoak->guardedIncrements.load()) << "the mutex let two holders in";
    EXPECT_EQ(gSoak->orderErrors.load(), 0);
    EXPECT_EQ(gSoak->callErrors.load(), 0);
    for (int r = 0; r < kWorkers; ++r) {
        for (int s = 0; s < kSenders; ++s) {
            // After mails 0 to 4, both sides stand at 5; a lost last mail, which leaves no gap for
            // Drain to see, shows up here.
            EXPECT_EQ(gSoak->received[r][s], gSoak->sent[s][r].load()) << "mail from " << s << " to " << r;
        }
        EXPECT_GT(gSoak->operations[r].load(), 0) << "worker " << r << " never ran";
    }
    int64_t operations = 0;
    for (const auto& n : gSoak->operations) operations += n.load();
    std::printf("soak: %lld operations, %lld calls, %lld flag wakes, %lld guarded sections\n",
                static_cast<long long>(operations), static_cast<long long>(gSoak->calls.load()),
                static_cast<long long>(gSoak->flagWakes.load()), static_cast<long long>(gSoak->guardedIncrements.load()));
    // These totals keep the soak from passing merely because some kind of traffic never happened.
    EXPECT_GT(gSoak->calls.load(), 0);
    EXPECT_GT(gSoak->flagWakes.load(), 0);
    EXPECT_GT(gSoak->guardedIncrements.load(), 0);
}

}  // namespace
