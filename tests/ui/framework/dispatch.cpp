// The dispatcher's key protocols: edit mode entered and left by ENTER and
// EXIT, edit keys in edit mode, focus groups, push buttons, disabled
// controls, leaving a window, window-size adjust mode, and the paint flags
// of the redraw events.
#include <gtest/gtest.h>

#include "graphics/view.h"
#include "support/frame_harness.h"
#include "ui/services/menu_server.h"

using namespace frametest;

namespace {

using tRow = std::array<int16_t, 4>;
// A table row holds one control's four neighbours. The last entry is the one RIGHT moves to: {N,
// N, N, 1} leads from control 0 to control 1, and {N, N, 0, N} leads back.
constexpr int16_t N = kNoNeighbour;

// The request queue and the window adjust mode outlive a page, so both are cleared before each
// test, and adjust mode is switched off again afterwards for whatever runs next.
class Dispatch : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallGroupManager(); }
    void SetUp() override
    {
        (void)TakeRequests();
        SetWindowAdjustMode(false);
    }
    void TearDown() override
    {
        SetWindowAdjustMode(false);
        // Menus opened by the keys stay counted by the menu server.
        EXPECT_TRUE(InTask([] { tMenuServer::The().Reset(); }));
    }

    // Runs body on an opened page in a task.
    static void WithPage(tPageId id, std::vector<tControlSpec> specs, std::vector<tRow> table,
                         const std::function<void(tTestPage&)>& body, int16_t focus = 0)
    {
        // The focus is set before kWindowOpen, so the page opens with it in place. Requests caused
        // by opening are thrown away, so the body sees only those of its own events. If the task
        // fails, ASSERT_TRUE returns from this helper only.
        ASSERT_TRUE(InTask([&] {
            tPageManager manager(false);
            auto page = MakeTestPage(manager, tSharedRef<tView>::New(), id, specs, table);
            page->focusIndex = focus;
            page->HandleEvent(kWindowOpen, 0, 0);
            (void)TakeRequests();
            body(*page);
        }));
    }

    // Relies on each release event being numbered one above its press. Tests that care about what
    // happens between the two send the events themselves.
    static void Key(tTestPage& page, int32_t pressEvent)
    {
        page.HandleEvent(pressEvent, 0, 0);
        page.HandleEvent(pressEvent + 1, 0, 0);
    }
};

// Most edit-mode tests put kSelV beside kVal because a page whose only selectable control is a
// value control would open in edit mode already.
const tControlSpec kVal{kValue, true};
const tControlSpec kSelV{kSel, true};

}  // namespace

TEST_F(Dispatch, EnterEntersAndLeavesEditModeOnAValueControl)
{
    WithPage({1, 500}, {kVal, kSelV}, {{N, N, N, 1}, {N, N, 0, N}}, [](tTestPage& page) {
        EXPECT_EQ(page.singleControl, 0);
        EXPECT_EQ(page.editMode, 0);  // two selectable controls: not in edit mode on open

        page.HandleEvent(kWindowEnterPress, 0, 0);
        EXPECT_EQ(Ids(TakeRequests()), std::vector<int16_t>{kGmRepaint});  // a press only repaints
        page.HandleEvent(kWindowEnterRelease, 0, 0);
        EXPECT_EQ(page.editMode, 1);
        EXPECT_EQ(page.Value(0)->inEdit, 1);
        EXPECT_TRUE(page.changed.empty());
        EXPECT_EQ(Ids(TakeRequests()), std::vector<int16_t>{kGmRepaint});

        // Arrows now go to the control: an accepting control reports a change.
        page.Value(0)->acceptEdits = true;
        Key(page, kWindowUpPress);
        // In edit mode the arrow changes the value instead of moving the focus, and the change is
        // reported at once, before edit mode ends.
        EXPECT_EQ(page.Value(0)->value, 1);
        EXPECT_EQ(page.focusIndex, 0);
        EXPECT_EQ(page.changed, std::vector<int16_t>{0});
        EXPECT_EQ(Ids(TakeRequests()), std::vector<int16_t>{kGmRepaint});

        // ENTER again leaves edit mode: change reported, screen update.
        Key(page, kWindowEnterPress);
        EXPECT_EQ(page.editMode, 0);
        EXPECT_EQ(page.Value(0)->inEdit, 0);
        // The list is never cleared: the first 0 came from the arrow, the second from leaving edit
        // mode.
        EXPECT_EQ(page.changed, (std::vector<int16_t>{0, 0}));
        // The press asks for the first repaint; the release asks for the screen refresh and the
        // second one.
        EXPECT_EQ(Ids(TakeRequests()), (std::vector<int16_t>{kGmRepaint, kGmRequestRefresh, kGmRepaint}));

        // EXIT leaves edit mode too, keeping the edited value.
        Key(page, kWindowEnterPress);
        Key(page, kWindowUpPress);
        (void)TakeRequests();
        Key(page, kWindowExitPress);
        EXPECT_EQ(page.editMode, 0);
        EXPECT_EQ(page.Value(0)->inEdit, 0);
        // The value is 1 from the first edit plus 1 from this one, so EXIT does not restore the
        // value from before the edit.
        EXPECT_EQ(page.Value(0)->value, 2);
        EXPECT_EQ(Ids(TakeRequests()), std::vector<int16_t>{kGmRequestRefresh});
        // Leaving edit mode uses up the EXIT key, so the page itself stays open.
        EXPECT_EQ(page.closeRequested, 0);
    });
}

TEST_F(Dispatch, AnEditKeyThatRefusesSoundsOneToneAndItsReleaseIsAccepted)
{
    WithPage({1, 500}, {kVal, kSelV}, {{N, N, N, 1}, {N, N, 0, N}}, [](tTestPage& page) {
        Key(page, kWindowEnterPress);
        (void)TakeRequests();
        // acceptEdits is left unset here, so the control refuses each of the three presses. The
        // first refusal sounds the tone and sets refusedToneGiven, which silences the other two
        // until the key is released.
        for (int i = 0; i < 3; ++i) page.HandleEvent(kWindowDownPress, 0, 0);  // auto-repeat
        auto mails = TakeRequests();
        EXPECT_EQ(CountId(mails, kGmPlayTone), 1);
        EXPECT_EQ(CountId(mails, kGmRepaint), 0);
        page.HandleEvent(kWindowDownRelease, 0, 0);
        EXPECT_TRUE(TakeRequests().empty());
        EXPECT_EQ(page.refusedToneGiven, 0);
        EXPECT_TRUE(page.changed.empty());
    });
}

TEST_F(Dispatch, ASingleControlWindowStartsInEditModeAndEnterOrExitLeavesIt)
{
    for (int32_t leaveKey : {kWindowEnterPress, kWindowExitPress}) {
        // The static control cannot be selected, so the value control counts as the only one and
        // the page opens in edit mode. Each leave key gets a page of its own, since the first one
        // closes its page.
        WithPage({1, 500}, {kVal, {kStatic, true}}, {{N, N, N, N}, {N, N, N, N}}, [&](tTestPage& page) {
            EXPECT_EQ(page.singleControl, 1);
            EXPECT_EQ(page.editMode, 1);
            EXPECT_EQ(page.Value(0)->inEdit, 1);
            Key(page, leaveKey);
            EXPECT_EQ(page.editMode, 0);
            // Leaving reports a change even though no arrow key was pressed.
            EXPECT_EQ(page.changed, std::vector<int16_t>{0});
            // Leaving edit mode completes a single-control menu page: it closes.
            EXPECT_EQ(page.closeRequested, 1);
            EXPECT_EQ(CountId(TakeRequests(), kGmClosePopup), 1);
        });
    }
}

TEST_F(Dispatch, EnterOnAValueControlThatTakesEnterOrReportsChoices)
{
    WithPage({1, 500}, {kVal, kSelV}, {{N, N, N, 1}, {N, N, 0, N}}, [](tTestPage& page) {
        page.Value(0)->handlesEnter = true;
        Key(page, kWindowEnterPress);
        EXPECT_EQ(page.editMode, 0);
        // A control that handles ENTER itself gets the press (1) and the release (0), and edit
        // mode is never entered.
        EXPECT_EQ(page.Value(0)->log.pressed, (std::vector<int>{1, 0}));

        page.Value(0)->handlesEnter = false;
        Key(page, kWindowEnterPress);
        ASSERT_EQ(page.editMode, 1);
        // Still in edit mode from the step before. With choiceOnEnter set, ENTER reports the
        // choice and the control goes on being edited.
        page.Value(0)->choiceOnEnter = 1;
        Key(page, kWindowEnterPress);
        EXPECT_EQ(page.choices, std::vector<int16_t>{0});
        EXPECT_EQ(page.editMode, 1);

        page.Value(0)->choiceOnEnter = 0;
        // With neither a choice to report nor leave to toggle edit mode, ENTER is refused with one
        // tone for the whole key stroke.
        page.Value(0)->enterTogglesEdit = 0;
        (void)TakeRequests();
        Key(page, kWindowEnterPress);
        EXPECT_EQ(CountId(TakeRequests(), kGmPlayTone), 1);
    });
}

TEST_F(Dispatch, EnterPressesEveryButtonOfTheFocusGroupAndReportsEach)
{
    // The third value is the focus group. Controls 0, 1 and 3 share group 2, while control 2 sits
    // between them in group 3 and must stay untouched.
    const tControlSpec g2{kSel, true, 2};
    const tControlSpec g3{kSel, true, 3};
    WithPage(
        {1, 500}, {g2, g2, g3, g2}, {{N, N, N, 1}, {N, N, 0, 2}, {N, N, 1, 3}, {N, N, 2, N}},
        [](tTestPage& page) {
            Key(page, kWindowEnterPress);
            for (int i : {0, 1, 3}) EXPECT_EQ(page.Sel(i)->log.pressed, (std::vector<int>{1, 0})) << i;
            EXPECT_TRUE(page.Sel(2)->log.pressed.empty());
            // Reports come in index order, although the focus is on control 1.
            EXPECT_EQ(page.changed, (std::vector<int16_t>{0, 1, 3}));
        },
        1);
}

TEST_F(Dispatch, APushButtonIsClickedOnReleaseAndShowsUnfocusedMeanwhile)
{
    WithPage({1, 500}, {{kButton, true}, kSelV}, {{N, N, N, 1}, {N, N, 0, N}}, [](tTestPage& page) {
        page.HandleEvent(kWindowEnterPress, 0, 0);
        EXPECT_EQ(page.Sel(0)->PushButtonPressed(), 1);
        EXPECT_TRUE(page.clicked.empty());
        page.HandleEvent(kWindowEnterRelease, 0, 0);
        EXPECT_EQ(page.clicked, std::vector<int16_t>{0});
        // The page notes the button's focus state while it handles the click. The button is
        // unfocused at that moment and has its focus back once the event is done.
        EXPECT_EQ(page.focusedDuringClick, 0);
        EXPECT_EQ(page.Sel(0)->focused, 1);
        EXPECT_EQ(page.Sel(0)->PushButtonPressed(), 0);
        EXPECT_TRUE(page.changed.empty());
        // A release without a press is only passed on.
        page.HandleEvent(kWindowEnterRelease, 0, 0);
        EXPECT_EQ(page.clicked.size(), 1u);
    });
}

TEST_F(Dispatch, EnterOnADisabledControlIsRefusedOnRelease)
{
    WithPage({1, 500}, {{kSel, true, -1, false}, kSelV}, {{N, N, N, 1}, {N, N, 0, N}}, [](tTestPage& page) {
        // The press is silent; the tone comes with the release, and the control sees neither.
        page.HandleEvent(kWindowEnterPress, 0, 0);
        EXPECT_TRUE(TakeRequests().empty());
        page.HandleEvent(kWindowEnterRelease, 0, 0);
        EXPECT_EQ(Ids(TakeRequests()), std::vector<int16_t>{kGmPlayTone});
        EXPECT_TRUE(page.Sel(0)->log.pressed.empty());
    });
}

TEST_F(Dispatch, ExitLeavesTheWindowByItsGroup)
{
    struct tCase {
        tPageId id;
        std::vector<int16_t> requests;
        bool closed;
    };
    // The first number of the page id, its group, decides: group 0 refuses with a tone, groups 1
    // and 4 ask for their popup to be closed.
    const tCase cases[] = {
        {{0, 3000}, {kGmPlayTone}, false},  // a display page cannot be left
        {{1, 12}, {kGmClosePopup}, true},
        {{4, 9}, {kGmClosePopup}, true},
    };
    for (const tCase& c : cases) {
        WithPage(c.id, {kSelV}, {{N, N, N, N}}, [&](tTestPage& page) {
            Key(page, kWindowExitPress);
            EXPECT_EQ(Ids(TakeRequests()), c.requests);
            EXPECT_EQ(page.closeRequested, c.closed ? 1 : 0);
            // Close acts once.
            Key(page, kWindowExitPress);
            // Only close requests are counted, because the display page may answer the second EXIT
            // with another tone. The other pages have already requested their close and must not
            // do so twice.
            EXPECT_EQ(CountId(TakeRequests(), kGmClosePopup), 0);
        });
    }
}

TEST_F(Dispatch, DefaultKeysOfDisplayPagesAndOthers)
{
    struct tCase {
        tPageId id;
        int32_t key;
        std::vector<int16_t> requests;
        tPopupId popup;
    };
    // The popup column matters only where the first request opens or closes a popup. MENU on page
    // {1, 1} closes that popup and then opens one, and the power key is passed over without a
    // request or a tone.
    const tCase cases[] = {
        {{0, 3002}, kWindowPagesPress, {kGmOpenPopup}, {1, 1}},
        {{1, 5}, kWindowPagesPress, {kGmPlayTone}, {}},
        {{0, 3002}, kWindowSecondWaypointPress, {kGmOpenPopup}, {1, 1010}},
        {{1, 5}, kWindowSecondWaypointPress, {kGmPlayTone}, {}},
        {{1, 5}, kWindowWaypointPress, {kGmPlayTone}, {}},
        {{1, 5}, kWindowMenuPress, {kGmPlayTone}, {}},
        {{1, 1}, kWindowMenuPress, {kGmClosePopup, kGmOpenPopup}, {1, 1}},
        {{0, 3002}, kWindowZoomInPress, {kGmPlayTone}, {}},
        {{0, 3002}, kWindowPowerPress, {}, {}},
    };
    for (const tCase& c : cases) {
        WithPage(c.id, {kSelV}, {{N, N, N, N}}, [&](tTestPage& page) {
            Key(page, c.key);
            const auto mails = TakeRequests();
            EXPECT_EQ(Ids(mails), c.requests) << c.id.group << ":" << c.id.number << " event " << c.key;
            // The mail's id must be checked before the casts, since static_cast does not verify
            // the type. Only the first request's popup is compared, so for the close-then-open
            // case that is the one being closed.
            if (!mails.empty() && (mails[0]->id == kGmOpenPopup || mails[0]->id == kGmClosePopup)) {
                const tPopupId popup = mails[0]->id == kGmOpenPopup
                                           ? static_cast<const tGmOpenPopupMail*>(mails[0].Get())->popup
                                           : static_cast<const tGmClosePopupMail*>(mails[0].Get())->popup;
                EXPECT_EQ(popup.type, c.popup.type);
                EXPECT_EQ(popup.id, c.popup.id);
            }
        });
    }
}

TEST_F(Dispatch, AdjustModeTakesTheArrowsEnterAndExit)
{
    WithPage({0, 3002}, {kSelV, kSelV}, {{N, N, N, 1}, {N, N, 0, N}}, [](tTestPage& page) {
        SetWindowAdjustMode(true);
        // No split screen to resize: the arrow is refused once per held key.
        page.HandleEvent(kWindowRightPress, 0, 0);
        page.HandleEvent(kWindowRightPress, 0, 0);
        // Control 0 has control 1 as its neighbour, yet the focus stays: adjust mode takes the
        // arrow before focus movement does.
        EXPECT_EQ(page.focusIndex, 0);
        EXPECT_EQ(Ids(TakeRequests()), std::vector<int16_t>{kGmPlayTone});
        page.HandleEvent(kWindowRightRelease, 0, 0);
        EXPECT_EQ(page.refusedToneGiven, 0);
        page.HandleEvent(kWindowEnterPress, 0, 0);
        // The press must not end the mode; the release does, and neither sends a request.
        EXPECT_TRUE(WindowAdjustMode());
        EXPECT_TRUE(TakeRequests().empty());
        page.HandleEvent(kWindowEnterRelease, 0, 0);
        EXPECT_FALSE(WindowAdjustMode());
        EXPECT_TRUE(TakeRequests().empty());

        SetWindowAdjustMode(true);
        page.HandleEvent(kWindowPagesPress, 0, 0);
        // PAGES ends adjust mode already on its press.
        EXPECT_FALSE(WindowAdjustMode());
        // Out of adjust mode the arrows move the focus again.
        Key(page, kWindowRightPress);
        EXPECT_EQ(page.focusIndex, 1);
    });
}

TEST_F(Dispatch, RedrawEventsSetThePaintFlags)
{
    struct tCase {
        int32_t event;
        uint8_t active, shown, popupHelp, titleHighlight, titleSelected;
    };
    // Title selected keeps its value on 41..46; it starts at 1 here.
    const tCase cases[] = {
        {41, 0, 0, 0, 0, 1}, {42, 1, 1, 0, 0, 1}, {43, 1, 1, 0, 0, 1}, {44, 0, 1, 0, 0, 1},
        {45, 1, 1, 1, 0, 1}, {46, 1, 1, 1, 0, 1}, {47, 1, 1, 0, 1, 1}, {48, 1, 1, 0, 1, 0},
    };
    for (const tCase& c : cases) {
        WithPage({1, 500}, {kSelV}, {{N, N, N, N}}, [&](tTestPage& page) {
            // Both flags start at 1 so that clearing them can be seen: each of the eight events
            // must reset hidden, and only event 48 may reset titleSelected.
            page.titleSelected = 1;
            page.hidden = 1;
            page.HandleEvent(c.event, 0, 0);
            EXPECT_EQ(page.active, c.active) << c.event;
            EXPECT_EQ(page.shown, c.shown) << c.event;
            EXPECT_EQ(page.popupHelp, c.popupHelp) << c.event;
            EXPECT_EQ(page.titleHighlight, c.titleHighlight) << c.event;
            EXPECT_EQ(page.titleSelected, c.titleSelected) << c.event;
            EXPECT_EQ(page.fullRedraw, 0) << c.event;
            EXPECT_EQ(page.hidden, 0) << c.event;
        });
    }
    WithPage({1, 500}, {kSelV}, {{N, N, N, N}}, [&](tTestPage& page) {
        page.HandleEvent(kWindowHide, 0, 0);
        EXPECT_EQ(page.hidden, 1);
        // Events 41 to 48 would clear hidden, so the flag staying at 1 shows that these numbers,
        // including the out-of-range -1 and 1000, do nothing. The empty queue covers kWindowHide
        // as well.
        for (int32_t ignored : {29, 35, 40, 52, -1, 1000}) page.HandleEvent(ignored, 0, 0);
        EXPECT_EQ(page.hidden, 1);
        EXPECT_TRUE(TakeRequests().empty());
    });
}
