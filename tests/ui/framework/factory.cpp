// The page factory: every identifier of the table makes a page of its class
// under its own id with the next serial; unknown identifiers make nothing
// and use no serial; the shared view, the owner byte, the page subject and
// the three copied bytes; events reach the window through its handle.
#include <gtest/gtest.h>

#include <set>

#include "dataitems/gauges_page.h"
#include "graphics/view.h"
#include "support/frame_harness.h"
#include "ui/framework/page_table.h"

using namespace frametest;

namespace {

// The GroupManager is installed once for the suite. SetUp throws away requests that an earlier
// test left behind, so the tests that compare the whole list of mails see just their own.
class Factory : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallGroupManager(); }
    void SetUp() override { (void)TakeRequests(); }
};

// Result of one factory call. The three bytes start at 9 while the tests expect 0 or 1, so a byte
// that the factory leaves unwritten makes a check fail. The handle holds the window: unless a test
// takes a further reference, the window goes away together with its tMade.
struct tMade {
    int32_t status = -1;
    tPageHandle handle;
    uint8_t a = 9, b = 9, c = 9;
};

// Places the page at 0, 0 and passes 3 as the language, which the first test reads back from the
// window. A null owner or subject means that the page gets none. Returning by value hands the
// window's reference to the caller.
tMade Make(tPageManager& manager, const tCountedHandle& surface, tPageId id, const tMailboxHandle* owner = nullptr,
           const tDataItemRef* subject = nullptr, int16_t width = 640, int16_t height = 480)
{
    tMade m;
    m.status = manager.PageFactory(surface, id, 0, 0, width, height, 3, owner, subject, m.handle, m.a, m.b, m.c);
    return m;
}

// Returns a borrowed pointer that is good only as long as the handle, or another reference, holds
// the window. The cast is not checked at run time, so it relies on the handle naming a tWindow.
tWindow* WindowOf(const tPageHandle& handle)
{
    return static_cast<tWindow*>(handle.window.Object().Get());
}

// Every identifier the table names, with a few numbers of the open groups.
std::vector<tPageId> ListedIds()
{
    std::vector<tPageId> ids;
    for (int32_t i = 0; i < kPageClassCount; ++i) {
        const tPageClassRow& row = kPageClassTable[i];
        // These two groups are sampled instead of walked from first to last. A negative number,
        // zero and a large number stand in for the rest, and each must still make a page.
        if (row.group == kPageGroupAlarm || row.group == kPageGroupMenuPage) {
            for (int32_t n : {-5, 0, 100000}) ids.push_back({row.group, n});
            continue;
        }
        // Both ends of a row belong to it, so a row whose first equals its last adds one
        // identifier.
        for (int32_t n = row.first; n <= row.last; ++n) ids.push_back({row.group, n});
    }
    return ids;
}

}  // namespace

TEST_F(Factory, MakesEveryListedIdWithConsecutiveSerials)
{
    // The ASSERT macros inside the lambda return from the lambda, not from the test, so a fatal
    // failure there skips just the rest of the task's work.
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        tScreen screen;
        const std::vector<tPageId> ids = ListedIds();
        // Guards the loop below: a table that came out nearly empty would otherwise let the test
        // pass with almost nothing checked.
        ASSERT_GT(ids.size(), 80u);
        // NextSerial tells the serial that the next page will get without using it up. The local
        // copy is then counted along by hand, so a skipped or repeated serial shows at the page
        // where it happens.
        uint32_t serial = manager.NextSerial();
        for (const tPageId& id : ids) {
            SCOPED_TRACE(testing::Message() << id.group << ":" << id.number);
            tMade m = Make(manager, screen.Handle(), id);
            // The tide station page opens only for a station near the cursor
            // or the boat; with no maps loaded it refuses.
            if (id == tPageId{1, 2059}) {
                EXPECT_NE(m.status, kPageStatusOk);
                // The serial is read again because this test leaves open whether such a refusal
                // uses one. The pages that follow are then counted from the right value.
                serial = manager.NextSerial();
                continue;
            }
            ASSERT_EQ(m.status, kPageStatusOk);
            tWindow* w = WindowOf(m.handle);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->pageId, id);
            EXPECT_EQ(m.handle.serial, serial);
            // The key under which the window is registered and the serial in its handle are the
            // same number.
            EXPECT_EQ(w->registrationKey.value, static_cast<int32_t>(serial));
            EXPECT_EQ(w->language, 3);
            EXPECT_EQ(w->mutex, &manager.WindowMutex());
            // The factory keeps no reference of its own: the handle is the single holder, so the
            // window is released at the end of this iteration.
            EXPECT_EQ(m.handle.window.UseCount(), 1);
            ++serial;
            ASSERT_NE(FindPageClass(id), nullptr);
        }
        EXPECT_EQ(manager.NextSerial(), serial);
    }));
}

TEST_F(Factory, IdsThatShareAClassAndIdsThatNameNone)
{
    struct tSame {
        tPageId a, b;
    };
    // Pairs of identifiers that must lead to the same class, one of them across two groups. The
    // class names are compared rather than the row pointers, because two different rows may name
    // one class.
    const tSame same[] = {
        {{0, 1000}, {0, 1004}}, {{1, 44}, {1, 46}}, {{1, 2002}, {1, 2064}}, {{0, 3004}, {1, 2071}},
        {{0, 2000}, {0, 2003}}, {{1, 2035}, {1, 2036}},
    };
    for (const tSame& s : same) {
        ASSERT_NE(FindPageClass(s.a), nullptr);
        ASSERT_NE(FindPageClass(s.b), nullptr);
        EXPECT_STREQ(FindPageClass(s.a)->className, FindPageClass(s.b)->className);
    }
    EXPECT_STREQ(FindPageClass({0, 1005})->className, "tSonarFlasherPage");
    EXPECT_STREQ(FindPageClass({0, 1000})->className, "tSonarChartPage");
    EXPECT_STREQ(FindPageClass({0, 0})->className, "tBlankPage");
    EXPECT_STREQ(FindPageClass({2, -5})->className, "tAlarmPopup");
    EXPECT_STREQ(FindPageClass({4, 100000})->className, "tMenuPage");
    EXPECT_STREQ(FindPageClass({3, 0})->className, "tSimulatorSteeringPage");

    // A row that overlaps an earlier one is never reached: the first wins.
    for (int32_t i = 0; i < kPageClassCount; ++i) {
        // With j below i each pair of rows is compared once, and a is the earlier row, the one a
        // search from the top meets first.
        for (int32_t j = 0; j < i; ++j) {
            const tPageClassRow& a = kPageClassTable[j];
            const tPageClassRow& b = kPageClassTable[i];
            // Two inclusive ranges overlap when each starts no later than the other ends. For 1..5
            // and 5..9, 1 <= 9 and 5 <= 5 both hold, so they share 5. For 1..4 and 5..9, 5 <= 4
            // fails and they are apart.
            EXPECT_FALSE(a.group == b.group && a.first <= b.last && b.first <= a.last)
                << b.className << " " << b.group << ":" << b.first << " is hidden by " << a.className;
        }
    }

    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        tScreen screen;
        // Unnamed numbers in groups that the table uses, together with the group values 5, -1 and
        // the largest int32_t. The extreme values matter if the lookup ever uses the group as an
        // index.
        const tPageId unknown[] = {{0, 999}, {1, 2}, {1, 1011}, {1, 2003}, {0, 3006}, {3, 1}, {5, 0}, {-1, 0},
                                   {0, -1}, {1, 51}, {0x7FFFFFFF, 0}};
        for (const tPageId& id : unknown) {
            SCOPED_TRACE(testing::Message() << id.group << ":" << id.number);
            const uint32_t before = manager.NextSerial();
            tMade m = Make(manager, screen.Handle(), id);
            EXPECT_EQ(m.status, kPageStatusUnknown);
            // On failure the caller's handle must stay empty: no window, mailbox slot -1 and
            // serial 0.
            EXPECT_EQ(m.handle.window.Object(), nullptr);
            EXPECT_EQ(m.handle.managerMailbox.slot, -1);
            EXPECT_EQ(m.handle.serial, 0u);
            EXPECT_EQ(manager.NextSerial(), before);  // a failed page uses no serial
        }
    }));
}

TEST_F(Factory, OneSharedViewReattachedWhenTheSurfaceChanges)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        tScreen first;
        // This screen is 320 wide, so the width a window sees tells which surface the view is
        // attached to.
        tScreen second(200, 320, 240);
        EXPECT_EQ(manager.ViewCount(), 0);
        tMade a = Make(manager, first.Handle(), {0, 0});
        EXPECT_EQ(manager.ViewCount(), 1);
        tMade b = Make(manager, first.Handle(), {1, 5});
        EXPECT_EQ(WindowOf(a.handle)->view, WindowOf(b.handle)->view);
        tMade c = Make(manager, second.Handle(), {1, 6});
        EXPECT_EQ(manager.ViewCount(), 1);
        // The page made on the first screen shares the view as well, so after this call its view
        // is attached to the second surface too.
        EXPECT_EQ(WindowOf(c.handle)->view, WindowOf(a.handle)->view);
        tCountedHandle attached;
        WindowOf(c.handle)->view->GetSurface(attached);
        EXPECT_TRUE(attached.SameObject(second.Handle()));
        // Make asked for a page 640 wide, yet viewWidth follows the surface, which has 320.
        EXPECT_EQ(WindowOf(c.handle)->viewWidth, 320);
    }));
}

TEST_F(Factory, OwnerSubjectAndTheCopiedBytes)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        tScreen screen;
        tMailbox ownerBox;
        const tMailboxHandle owner = ownerBox.Handle();
        const tMailboxHandle none = kMailboxNone;
        tDataItemRef subject;
        subject.dataId = 42;
        subject.instance = 3;

        tMade owned = Make(manager, screen.Handle(), {1, 12}, &owner);
        EXPECT_EQ(WindowOf(owned.handle)->owned, 1);
        EXPECT_TRUE(MailboxHandleEquals(WindowOf(owned.handle)->ownerMailbox, owner));
        // A null pointer and a pointer to the empty mailbox handle must give the same result: a
        // page without an owner.
        for (const tMailboxHandle* o : {static_cast<const tMailboxHandle*>(nullptr), &none}) {
            tMade notOwned = Make(manager, screen.Handle(), {1, 12}, o);
            EXPECT_EQ(WindowOf(notOwned.handle)->owned, 0);
        }

        // The subject reaches only the constructors that take one.
        for (tPageId id : {tPageId{1, 43}, tPageId{1, 45}, tPageId{1, 49}}) {
            tMade m = Make(manager, screen.Handle(), id, nullptr, &subject);
            EXPECT_NE(WindowOf(m.handle), nullptr) << id.number;
        }
        tMade gauges = Make(manager, screen.Handle(), {0, 2001}, nullptr, &subject);
        // The cast is checked here because item exists only in tGaugesPage. A null result would
        // mean that the identifier made another class.
        const auto* gaugesPage = dynamic_cast<tGaugesPage*>(WindowOf(gauges.handle));
        ASSERT_NE(gaugesPage, nullptr);
        EXPECT_EQ(gaugesPage->item, subject);
        // A page whose constructor takes none is made all the same.
        const tPageClassRow* contrast = FindPageClass({1, 15});
        ASSERT_NE(contrast, nullptr);
        // The row itself says that this page takes no subject. The factory must then pass over the
        // subject given to it instead of refusing the page.
        EXPECT_FALSE(contrast->takesSubject);
        tMade other = Make(manager, screen.Handle(), {1, 15}, nullptr, &subject);
        EXPECT_NE(WindowOf(other.handle), nullptr);

        // Bytes A, B, C: takes the focus, spare flag, full screen. A display
        // page that reacts to keys takes the focus, a value box does not.
        tMade full = Make(manager, screen.Handle(), {0, 3002});
        EXPECT_EQ(full.a, 1);
        EXPECT_EQ(full.b, 0);
        EXPECT_EQ(full.c, 1);
        EXPECT_EQ(gauges.a, 0);
        EXPECT_EQ(Make(manager, screen.Handle(), {0, 3000}).a, 0);
        tMade popup = Make(manager, screen.Handle(), {1, 1014});
        EXPECT_EQ(popup.c, 0);
        // A pop-up centres its own size on the view.
        const tWindow* w = WindowOf(popup.handle);
        // A page as wide as the view would have x = 0 with or without centring, so the checks
        // below need a narrower one.
        EXPECT_LT(w->width, 640);
        EXPECT_EQ(w->x, (640 - w->width) >> 1);
        EXPECT_EQ(w->y, (480 - w->height) >> 1);
    }));
}

TEST_F(Factory, EventsReachTheWindowThroughItsHandleAndTheCloseRequestNamesIt)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        tScreen screen;
        tMade m = Make(manager, screen.Handle(), {1, 1015});
        ASSERT_EQ(m.status, kPageStatusOk);
        // The page is opened first, and the mails of opening are taken away before the exit key,
        // so that the list compared below comes from the press and release alone.
        PageHandleEvent(m.handle, kWindowOpen, 0, 0);
        PageHandleEvent(m.handle, 42, 0, 0);
        EXPECT_EQ(WindowOf(m.handle)->active, 1);
        (void)TakeRequests();
        PageHandleEvent(m.handle, kWindowExitPress, 0, 0);
        PageHandleEvent(m.handle, kWindowExitRelease, 0, 0);
        const auto mails = TakeRequests();
        ASSERT_EQ(Ids(mails), std::vector<int16_t>{kGmClosePopup});
        // The static cast depends on the ASSERT above, which leaves the lambda unless the single
        // mail is a close request.
        const auto* close = static_cast<const tGmClosePopupMail*>(mails[0].Get());
        // The request names the page by its identifier: the group becomes the type and the number
        // the id, here {1, 1015}.
        EXPECT_EQ(close->popup.type, 1);
        EXPECT_EQ(close->popup.id, 1015);
        // An empty handle is passed over.
        PageHandleEvent(tPageHandle{}, kWindowOpen, 0, 0);
        PageHandleNotify(m.handle, 5);
    }));
}

TEST_F(Factory, ARegisteredChildIsStackedThroughTheGroupManager)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        tScreen screen;
        tMade opener = Make(manager, screen.Handle(), {1, 12});
        tSharedRef<tWindow> openerRef(WindowOf(opener.handle));
        tSharedRef<tWindow> made = tSharedRef<tWindow>::New(openerRef, tPageId{1, 3}, tScreenPoint{0, 0},
                                                           tPageSize{201, 100}, 1);
        EXPECT_EQ(made->opener, openerRef);
        EXPECT_EQ(made->mutex, openerRef->mutex);
        // The given point 0, 0 is not kept, because the window is centred in the view: 640 - 201 =
        // 439, and 439 >> 1 = 219.
        EXPECT_EQ(made->x, (640 - 201) >> 1);  // the floor of half the odd surplus
        (void)TakeRequests();
        // Must be read before OpenChildWindow, which registers the child and uses up this serial.
        // The mail below has to carry the same number.
        const uint32_t serial = manager.NextSerial();
        EXPECT_EQ(tWindow::OpenChildWindow(made), kPageStatusOk);
        const auto mails = TakeRequests();
        ASSERT_EQ(Ids(mails), std::vector<int16_t>{kGmOpenPopupWindow});
        const auto* open = static_cast<const tGmPopupWindowMail*>(mails[0].Get());
        EXPECT_EQ(open->popup.type, 1);
        EXPECT_EQ(open->popup.id, 3);
        EXPECT_EQ(open->window.value, static_cast<int32_t>(serial));
        // The mail refers to the very window passed in, not to a copy.
        EXPECT_EQ(open->window.window.Object().Get(), made.Get());
        EXPECT_EQ(open->flag, 0);

        // With registrable cleared the same call must fail and send no mail at all.
        made->registrable = 0;
        EXPECT_EQ(tWindow::OpenChildWindow(made), kPageStatusUnknown);
        EXPECT_TRUE(TakeRequests().empty());
    }));
}
