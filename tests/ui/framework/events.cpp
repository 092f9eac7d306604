// Windows and the event generator: events reach only the windows that
// subscribed to them, and only until they are deactivated; windows open and
// close from two tasks while a third broadcasts, with the locks always taken
// in the order page manager, window, event generator, and nothing hangs.
#include <gtest/gtest.h>

#include <atomic>

#include "events/event_generator.h"
#include "graphics/view.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "support/frame_harness.h"

using namespace frametest;

namespace {

using tRow = std::array<int16_t, 4>;
constexpr int16_t N = kNoNeighbour;

class Events : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallGroupManager(); }
    void SetUp() override { (void)TakeRequests(); }
};

// Opens a test page with an event list through a page handle.
tPageHandle OpenPage(tPageManager& manager, const tSharedRef<tView>& view, std::vector<int32_t> events,
                     tSharedRef<tTestPage>& page)
{
    page = MakeTestPage(manager, view, {1, 500}, {{kSel, true}}, {{N, N, N, N}});
    page->events = std::move(events);
    tPageHandle handle = Register(manager, tSharedRef<tWindow>(page));
    PageHandleEvent(handle, kWindowOpen, 0, 0);
    return handle;
}

}  // namespace

TEST_F(Events, OnlySubscribedWindowsGetTheirEventsUntilTheyAreDeactivated)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        auto view = tSharedRef<tView>::New();
        tSharedRef<tTestPage> wants;
        tSharedRef<tTestPage> other;
        tSharedRef<tTestPage> none;
        tPageHandle a = OpenPage(manager, view, {7, 9}, wants);
        tPageHandle b = OpenPage(manager, view, {8}, other);
        tPageHandle c = OpenPage(manager, view, {}, none);
        EXPECT_EQ(wants->subscribed, 1);
        EXPECT_EQ(none->subscribed, 0);
        const int16_t listed = tEventGenerator::The().WindowCount();

        for (int32_t e : {7, 8, 9, 10}) tEventGenerator::The().BroadcastEvent(e);
        EXPECT_EQ(wants->broadcasts, (std::vector<int32_t>{7, 9}));
        EXPECT_EQ(other->broadcasts, (std::vector<int32_t>{8}));
        EXPECT_TRUE(none->broadcasts.empty());

        // The GroupManager drops its handle: the window leaves the list for good.
        a = tPageHandle{};
        EXPECT_EQ(wants->subscribed, 0);
        EXPECT_EQ(wants->eventCount, 0);
        EXPECT_EQ(tEventGenerator::The().WindowCount(), listed - 1);
        tEventGenerator::The().BroadcastEvent(7);
        EXPECT_EQ(wants->broadcasts.size(), 2u);

        b = tPageHandle{};
        c = tPageHandle{};
        EXPECT_EQ(tEventGenerator::The().WindowCount(), listed - 2);

        // A window destroyed while still listed takes itself off the list.
        auto loose = MakeTestPage(manager, view, {1, 501}, {{kSel, true}}, {{N, N, N, N}});
        loose->events = {7};
        loose->HandleEvent(kWindowOpen, 0, 0);
        EXPECT_EQ(tEventGenerator::The().WindowCount(), listed - 1);
        loose = nullptr;
        EXPECT_EQ(tEventGenerator::The().WindowCount(), listed - 2);
        tEventGenerator::The().BroadcastEvent(7);
        (void)TakeRequests();
    }));
}

TEST_F(Events, TwoTasksOpenAndCloseWindowsWhileEventsAreBroadcast)
{
    // The broadcaster outranks the two openers and is woken from inside
    // their window opens, while they hold the page manager's and the window
    // mutex: it then broadcasts, which needs the window mutex of every
    // subscribed window. A lock taken out of order anywhere on these paths
    // would leave the tasks waiting for each other for good.
    tPageManager* manager = nullptr;
    ASSERT_TRUE(InTask([&] { manager = new tPageManager(false); }));
    tScreen screen;
    std::atomic<tMailbox*> wake{nullptr};
    std::atomic<int32_t> opened{0};
    std::atomic<int32_t> delivered{0};
    std::atomic<int32_t> bursts{0};

    tTask* broadcaster = Spawn("Broadcast", 60, [&] {
        tMailbox box;
        wake = &box;
        for (;;) {
            if (MailboxWait(box, -1) != eMailStatus::kOk) break;
            tSharedRef<tMail> mail;
            (void)MailboxGet(box, mail);
            if (!mail || mail->id == 6) break;
            for (int32_t e = 0; e < 6; ++e) tEventGenerator::The().BroadcastEvent(e);
            ++bursts;
            (void)TakeRequests();
        }
        wake = nullptr;
    });
    auto poke = [&](int16_t id) {
        tMailbox* box = wake.load();
        if (box != nullptr) (void)MailboxSend(box->Handle(), tSharedRef<tMail>(tSharedRef<tMail>::New(30, id)), -1);
    };

    auto opener = [&](int32_t seed) {
        return [&, seed] {
            auto view = manager->GetSharedView(screen.Handle());
            // One page stays subscribed for the whole run.
            tSharedRef<tTestPage> resident;
            tPageHandle residentHandle = OpenPage(*manager, view, {1, 5}, resident);
            resident->onBroadcastCount = &delivered;
            for (int32_t round = 0; round < 200; ++round) {
                // A page from the factory (manager mutex, then window mutex) ...
                uint8_t a = 0, b = 0, c = 0;
                tPageHandle made;
                const tPageId id{1, (round + seed) % 2 == 0 ? 12 : 2029};
                EXPECT_EQ(manager->PageFactory(screen.Handle(), id, 0, 0, 640, 480, 0, nullptr, nullptr, made, a, b,
                                               c),
                          kPageStatusOk);
                PageHandleEvent(made, kWindowOpen, 0, 0);
                PageHandleEvent(made, 42, 0, 0);
                // ... and a subscribed page (window mutex, then the event
                // generator's) whose open wakes the broadcaster.
                auto page = MakeTestPage(*manager, view, {1, 500}, {{kSel, true}}, {{N, N, N, N}});
                page->events = {2, 3, 4};
                page->onBroadcastCount = &delivered;
                page->onSetUp = [&] { poke(5); };
                tPageHandle handle = Register(*manager, tSharedRef<tWindow>(page));
                PageHandleEvent(handle, kWindowOpen, 0, 0);
                PageHandleEvent(handle, kWindowRightPress, 0, 0);
                PageHandleEvent(handle, kWindowRightRelease, 0, 0);
                ++opened;
                handle = tPageHandle{};  // closes: Deactivate leaves the list
                made = tPageHandle{};
                page = nullptr;
            }
            residentHandle = tPageHandle{};
        };
    };
    const int64_t ready = HostMonotonicMs() + 5000;
    while (wake.load() == nullptr && HostMonotonicMs() < ready) HostSleepMs(1);
    ASSERT_NE(wake.load(), nullptr);
    tTask* first = Spawn("OpenerA", 50, opener(0));
    tTask* second = Spawn("OpenerB", 50, opener(1));
    ASSERT_TRUE(WaitForExit({first, second}, 60000)) << "windows stopped opening: a lock order deadlock";
    ASSERT_TRUE(InTask([&] { poke(6); }));
    ASSERT_TRUE(WaitForExit({broadcaster}, 20000));
    EXPECT_EQ(opened.load(), 400);
    EXPECT_EQ(bursts.load(), 400);
    EXPECT_GT(delivered.load(), 0);
    ASSERT_TRUE(InTask([&] {
        EXPECT_EQ(tEventGenerator::The().WindowCount(), 0);
        delete manager;
    }));
    (void)TakeRequests();
}
