// Navigation actions of windows: man overboard (refused with GPS hidden,
// closing menus and pop-ups first, a no-fix error, or the "Man Overboard"
// waypoint steered to with a timed notice), saving the cursor or boat
// position as a waypoint with its messages, and go-to requests reaching the
// navigation follower. The store runs on a data file of the test's own.
#include <gtest/gtest.h>

#include <cstdio>

#include "events/event_generator.h"
#include "position/navigation/navigation_follower.h"
#include "foundation/streams.h"
#include "graphics/view.h"
#include "plotter/waypoint_creation.h"
#include "support/frame_harness.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_manager_client.h"
#include "ui/services/menu_server.h"
#include "userdata/data_storage_client.h"

using namespace frametest;

namespace {

// The follower, the event generator and the installed data store are shared by the whole program,
// so each test puts them into a known state first and TearDown undoes it.
class Navigation : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallGroupManager(); }
    void SetUp() override
    {
        (void)TakeRequests();
        mPath = OutputPath("navigation_store.dat");
        // A file left by an earlier run would bring its waypoints along, and the tests count from
        // an empty store.
        std::remove(mPath.c_str());
        mOwnStore.StartStore(mPath.c_str());
        // Installed only after it has been started. The store it replaces is kept for TearDown,
        // which must put it back because mOwnStore is destroyed with the fixture.
        mPrevious = DataStoreInstall(&mOwnStore);
        tNavigationFollower::The().ResetForTest();
        tEventGenerator::The().cursorShown = false;
        tEventGenerator::The().cursor = tMercatorPoint{};
        tEventGenerator::The().ApplyDemoMode(false);
        // No menu open: man overboard closes what is open first.
        EXPECT_TRUE(InTask([] { tMenuServer::The().Reset(); }));
    }
    void TearDown() override
    {
        // The follower is reset while the test's own store is still installed, so it no longer
        // steers to a waypoint of that store when the former one returns.
        tNavigationFollower::The().ResetForTest();
        (void)DataStoreInstall(mPrevious);
        tEventGenerator::The().cursorShown = false;
        tEventGenerator::The().ApplyDemoMode(false);
    }

    std::string mPath;
    tDataStore mOwnStore;
    tDataStore* mPrevious = nullptr;
};

// Copies of what a message shows, so a test can check them after the request mails and their
// windows are gone.
struct tShown {
    std::string title;
    std::string text;
    int32_t icon = 0;
    int32_t timeout = 0;
};

// Keeps only the low byte of each character code, which is enough for the ASCII texts compared
// here; a code such as 0x20AC would come out as 0xAC.
std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i)->code);
    return out;
}

// The messages among the requests.
std::vector<tShown> Messages(const std::vector<tSharedRef<tMail>>& requests)
{
    std::vector<tShown> shown;
    for (const auto& mail : requests) {
        if (mail->id != kGmOpenPopupWindow) continue;
        auto* open = static_cast<tGmPopupWindowMail*>(mail.Get());
        tSharedRef<tCountedObject> object;
        // A request whose window no longer exists is passed over. What is found is taken to be a
        // tMessageWindow without a check, so this helper suits only tests that open no other kind
        // of pop-up window.
        if (CountedHandleGetObject(open->window.window, object) != 0) continue;
        auto* m = static_cast<tMessageWindow*>(object.Get());
        shown.push_back({Narrow(m->title), Narrow(m->text), m->icon, m->timeoutMs});
    }
    return shown;
}

tSharedRef<tTestPage> Page(tPageManager& manager, const tSharedRef<tView>& view)
{
    auto page = MakeTestPage(manager, view, {0, 3002}, {{kSel, true}}, {{-1, -1, -1, -1}});
    page->HandleEvent(kWindowOpen, 0, 0);
    return page;
}

// Gives the follower a valid fix as if a receiver had delivered it. The event generator's mutex is
// held until the function returns, so no other task sees a half-written record.
void SetFix(double latitude, double longitude)
{
    tMutexGuard guard(tEventGenerator::The().Mutex());
    tNavigationRecord& current = tNavigationFollower::The().current;
    current.valid = 1;
    current.position = tLatLon{latitude, longitude};
    // The fraction is deliberate: the man overboard test expects 12 in the waypoint, which tells
    // cutting off from rounding to 13.
    current.altitude = 12.7;
}

}  // namespace

TEST_F(Navigation, ManOverboardIsRefusedWithGpsHiddenAndReportsAMissingFixAfterClosingPopups)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        auto view = tSharedRef<tView>::New();
        auto page = Page(manager, view);

        tFeatureModeRecord modes;
        modes.hideGps = true;
        tPageManagerClient(&manager).SaveFeatureModes(modes);
        (void)TakeRequests();
        page->HandleEvent(kWindowManOverboardPress, 0, 0);
        auto requests = TakeRequests();
        // The tone is the only request: with GPS hidden no pop-up is closed and no message
        // explains the refusal.
        EXPECT_EQ(Ids(requests), (std::vector<int16_t>{kGmPlayTone}));

        modes.hideGps = false;
        tPageManagerClient(&manager).SaveFeatureModes(modes);
        (void)TakeRequests();
        // No fix has been set since SetUp reset the follower, so the same key now gets past the
        // GPS check and ends in the error.
        page->HandleEvent(kWindowManOverboardPress, 0, 0);
        requests = TakeRequests();
        ASSERT_GE(requests.size(), 2u);
        // The closing must be asked for before the message is opened, or the message would be
        // among the pop-ups that it closes.
        EXPECT_EQ(requests[0]->id, kGmCloseAllPopups);
        const auto shown = Messages(requests);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Error");
        EXPECT_EQ(shown[0].text, "The current position has not yet been acquired.");
        EXPECT_EQ(shown[0].icon, kIconError);
        EXPECT_FALSE(tNavigationFollower::The().IsNavigating());
    }));
}

TEST_F(Navigation, ManOverboardMakesItsWaypointAndSteersToIt)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        auto view = tSharedRef<tView>::New();
        auto page = Page(manager, view);
        SetFix(0.9, -0.05);
        (void)TakeRequests();
        page->HandleEvent(kWindowManOverboardPress, 0, 0);
        // The release must add nothing: one page request and one notice are expected for the whole
        // key stroke.
        page->HandleEvent(kWindowManOverboardRelease, 0, 0);
        const auto requests = TakeRequests();
        EXPECT_EQ(CountId(requests, kGmShowPage), 1);
        const auto shown = Messages(requests);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Notice");
        EXPECT_EQ(shown[0].text, "Man Overboard Activated");
        EXPECT_EQ(shown[0].timeout, 3000);

        tNavigationFollower& follower = tNavigationFollower::The();
        const tNavigationState state = follower.sequencer.State();
        EXPECT_EQ(state.active, 1);
        EXPECT_EQ(state.toWaypoint, 1);
        EXPECT_EQ(state.targetKind, kTargetStoredWaypoint);
        EXPECT_EQ(follower.manOverboard, 1);
        EXPECT_TRUE(follower.sequencer.IsManOverboard());
        tWaypointRecord stored;
        // Reads the target back from the store by the number the follower steers to, which shows
        // that the waypoint was really saved and that both mean the same one.
        ASSERT_EQ(tDataStorageClient().GetWaypoint(state.targetWaypoint, stored), kStoreOk);
        EXPECT_EQ(Narrow(stored.name), "Man Overboard");
        EXPECT_EQ(stored.symbol, 10019);
        EXPECT_EQ(stored.position, LatLonToMercator(tLatLon{0.9, -0.05}));
        EXPECT_EQ(stored.altitude, 12);
    }));
}

TEST_F(Navigation, SavingAPositionTellsWhatWasSavedOrWhyNot)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        auto view = tSharedRef<tView>::New();
        auto page = Page(manager, view);

        page->SaveCurrentPosition();  // no fix, no cursor
        auto shown = Messages(TakeRequests());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "The current position has not yet been acquired.");

        // There is still no fix, so this save can succeed only by taking the cursor position.
        tEventGenerator::The().cursorShown = true;
        tEventGenerator::The().cursor = tMercatorPoint{5000, -7000};
        page->SaveCurrentPosition();
        shown = Messages(TakeRequests());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "Notice");
        // rfind with position 0 tests for a prefix. The name that follows is chosen when the
        // waypoint is made, so only the start and the final full stop are fixed.
        EXPECT_EQ(shown[0].text.rfind("The cursor position has been saved as ", 0), 0u);
        EXPECT_EQ(shown[0].text.back(), '.');
        int16_t count = 0;
        (void)tDataStorageClient().GetWaypointCount(count);
        // One waypoint, from the cursor; the failed attempt before it stored nothing.
        EXPECT_EQ(count, 1);

        // The cursor has to be hidden again, so that the boat's position is the one saved.
        tEventGenerator::The().cursorShown = false;
        SetFix(0.5, 0.5);
        page->SaveCurrentPosition();
        shown = Messages(TakeRequests());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text.rfind("The current position has been saved as ", 0), 0u);

        // The fix is still valid, so Demo Mode alone is the reason for the refusal. The count
        // below stays at 2, one from the cursor and one from the fix.
        tEventGenerator::The().ApplyDemoMode(true);
        page->SaveCurrentPosition();
        shown = Messages(TakeRequests());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text,
                  "Cannot create waypoints in Demo Mode.\n\nTo exit Demo Mode, connect a transducer or GPS module to "
                  "the unit.");
        (void)tDataStorageClient().GetWaypointCount(count);
        EXPECT_EQ(count, 2);
    }));
}

TEST_F(Navigation, GoToRequestsReachTheFollowerWithTheirItem)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        auto view = tSharedRef<tView>::New();
        auto page = Page(manager, view);
        tNavigationFollower& follower = tNavigationFollower::The();

        tWaypointRecord waypoint;
        waypoint.name = tString("BUOY");
        waypoint.position = tMercatorPoint{300000, 400000};
        int16_t slot = -1;
        ASSERT_EQ(tDataStorageClient().AddWaypoint(waypoint, slot), kStoreOk);
        page->GoToWaypoint(static_cast<uint16_t>(slot));
        tNavigationState state = follower.sequencer.State();
        EXPECT_EQ(state.toWaypoint, 1);
        EXPECT_EQ(state.targetKind, kTargetStoredWaypoint);
        EXPECT_EQ(state.targetWaypoint, slot);
        // Only the slot was passed, so the name must have been read from the store.
        EXPECT_EQ(Narrow(state.targetName), "BUOY");

        const tMercatorPoint where{1000000, 2000000};
        page->GoToPosition(where, tString("Harbour"));
        state = follower.sequencer.State();
        // The new request replaces the go-to to the waypoint as a whole: the kind, the target and
        // the name all change with it.
        EXPECT_EQ(state.toWaypoint, 0);
        EXPECT_EQ(state.targetKind, kTargetPosition);
        // The follower holds the target as latitude and longitude, so this also checks that the
        // conversion there and back returns exactly the same point.
        EXPECT_EQ(LatLonToMercator(state.target), where);
        EXPECT_EQ(Narrow(state.targetName), "Harbour");
        EXPECT_EQ(page->itemNumber, 0xFFFF);

        // A found place steers to its feature's place record; a handle that
        // holds no map feature has none and leaves the go-to as it was
        // (the found places of the demo maps: GoToFoundPlaces).
        tCountedHandle object;
        // The page itself serves as the object: it can be bound to a handle like any counted
        // object but is no map feature.
        ASSERT_EQ(object.Bind(tSharedRef<tCountedObject>(page)), 0);
        page->GoToMapObject(object);
        state = follower.sequencer.State();
        EXPECT_EQ(state.toWaypoint, 0);
        EXPECT_EQ(state.targetKind, kTargetPosition);
        EXPECT_EQ(LatLonToMercator(state.target), where);
        EXPECT_EQ(Narrow(state.targetName), "Harbour");
        // The attached handle would refer to the page that holds it. Clearing it keeps the page
        // from holding on to itself after the test.
        page->attachedObject = tCountedHandle();
    }));
}
