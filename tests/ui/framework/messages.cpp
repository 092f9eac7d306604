// Message windows: layout (font lowered until the buttons fit, wrap at 557,
// title widening, caps), the results 1-4 and 0 delivered to the opener,
// EXIT on cancelable and other messages, the time-out through the event
// generator's redraw timer on a virtual clock, the hidden key sequences and
// the fatal error window. Writes message_window_en.png and
// message_window_de.png to <build>/test-output/ui for review.
#include <gtest/gtest.h>

#include "events/event_generator.h"
#include "faces/event_generator_messages.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "support/frame_harness.h"
#include "ui/framework/message_window.h"
#include "faces/key_server.h"

using namespace frametest;

namespace {

// Request mails outlive a single test, so the queue is emptied before each one; otherwise a count
// of close or pop-up requests could include those of the test before.
class Messages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallGroupManager(); }
    void SetUp() override { (void)TakeRequests(); }
};

// An opener that records the results delivered to it.
class tOpener : public tWindow {
public:
    // The number becomes the second half of the page identity {1, number}. The key sequence test
    // passes a table row's page number here, because a message takes its hidden sequence from its
    // opener.
    tOpener(tPageManager& manager, const tSharedRef<tView>& view, int32_t number)
        : tWindow({1, number}, {0, 0}, {640, 480}, 0, kMailboxNone, &manager.WindowMutex(), view, &manager, 0)
    {
    }
    // Results are appended, not overwritten, and the tests compare the whole vector, so a result
    // delivered twice fails as surely as a wrong one.
    void OnChildResult(int16_t result) override { results.push_back(result); }
    std::vector<int16_t> results;
};

// The members depend on each other in declaration order: the opener uses the manager's mutex and
// the view, and the view draws on the screen's surface. Destruction runs the other way round.
// Tests declare their page handles after the fixture, so the handles go before the manager does.
struct tFixture {
    tPageManager manager{false};
    tScreen screen{0};
    tSharedRef<tView> view;
    tSharedRef<tOpener> opener;

    explicit tFixture(int32_t openerNumber = 500)
    {
        view = tSharedRef<tView>::New();
        view->SetSurface(screen.Handle());
        StandardColours(*view);
        opener = tSharedRef<tOpener>::New(manager, view, openerNumber);
        opener->HandleEvent(kWindowOpen, 0, 0);
    }

    // Makes, registers and opens a message; the handle keeps it alive.
    tSharedRef<tMessageWindow> Open(tPageHandle& handle, const char* title, const char* text, int32_t icon,
                                    int32_t timeout, uint8_t cancelable, int16_t defaultButton,
                                    std::array<const char*, 4> labels, uint8_t report = 0)
    {
        // The message gets a counted reference to the opener, which is the window its result goes
        // to. A test may look at message->opener afterwards to see whether it was kept.
        auto message = tSharedRef<tMessageWindow>::New(
            tSharedRef<tWindow>(opener), tString(title), tString(text), icon, timeout, cancelable, defaultButton,
            tString(labels[0]), tString(labels[1]), tString(labels[2]), tString(labels[3]), report);
        // Registration has to come first, since the open event is sent through the handle. An
        // earlier window in the same handle is let go by this assignment.
        handle = Register(manager, tSharedRef<tWindow>(message));
        PageHandleEvent(handle, kWindowOpen, 0, 0);
        return message;
    }
};

// Sends a key press and its release. The release is taken to be the event number right after the
// press, so this works only for key events numbered in such pairs.
void Press(const tPageHandle& handle, int32_t pressEvent)
{
    PageHandleEvent(handle, pressEvent, 0, 0);
    PageHandleEvent(handle, pressEvent + 1, 0, 0);
}

}  // namespace

TEST_F(Messages, EachButtonReportsTheNumberOfItsLabelAndExitReportsZero)
{
    ASSERT_TRUE(InTask([] {
        // {labels, default, button pressed (by RIGHT presses), expected result}
        struct tCase {
            std::array<const char*, 4> labels;
            // Counted from 1 like the results, so 2 means the second label; 0 names no label and
            // starts on the first button.
            int16_t defaultButton;
            int rights;
            int16_t result;
        };
        // Row three starts on label 2, one RIGHT moves to label 3, and ENTER reports 3. In row
        // four the only buttons are labels 2 and 4: the start is "Yes", one RIGHT reaches "No",
        // and the result is 4, not the button's position 2.
        const tCase cases[] = {
            {{"One", "Two", "Three", "Four"}, 0, 0, 1},
            {{"One", "Two", "Three", "Four"}, 0, 3, 4},
            {{"One", "Two", "Three", "Four"}, 2, 1, 3},
            {{"", "Yes", "", "No"}, 0, 1, 4},  // the gaps keep the label numbers
            {{"", "Yes", "", "No"}, 1, 0, 2},  // default on an empty label: first button
            {{"A", "B", "C", "D"}, 4, 5, 4},   // RIGHT stops at the last button
        };
        for (const tCase& c : cases) {
            // A new opener for each case, so its results start empty and the comparison below sees
            // this case alone.
            tFixture f;
            tPageHandle handle;
            auto message = f.Open(handle, "Question", "Which one?", kNoMessageIcon, 0, 1, c.defaultButton, c.labels);
            for (int i = 0; i < c.rights; ++i) Press(handle, kWindowRightPress);
            Press(handle, kWindowEnterPress);
            EXPECT_EQ(f.opener->results, (std::vector<int16_t>{c.result})) << c.labels[0] << c.defaultButton;
            auto requests = TakeRequests();
            // A message does not close itself directly but asks for it by mail. One answer must
            // ask exactly once, and taking the requests here also empties the queue for the next
            // case.
            EXPECT_EQ(CountId(requests, kGmClosePopup), 1);
        }

        // EXIT on a cancelable message with buttons: 0.
        tFixture f;
        tPageHandle handle;
        (void)f.Open(handle, "Question", "Which one?", kNoMessageIcon, 0, 1, 0, {"Yes", "No", "", ""});
        // 0 cannot be mistaken for an answer, because the button results start at 1.
        Press(handle, kWindowExitPress);
        EXPECT_EQ(f.opener->results, (std::vector<int16_t>{0}));
    }));
}

TEST_F(Messages, ExitClosesOnlyCancelableMessagesAndAMessageWithoutButtonsReportsNothing)
{
    ASSERT_TRUE(InTask([] {
        tFixture f;
        tPageHandle handle;
        auto message = f.Open(handle, "Notice", "No buttons here.", kIconNotice, 0, 1, 0, {"", "", "", ""});
        EXPECT_FALSE(message->opener);  // dropped at once: nothing to report to
        // Without buttons ENTER has nothing to choose, so the message must stay open; the EXIT
        // below is what closes it.
        Press(handle, kWindowEnterPress);
        EXPECT_EQ(CountId(TakeRequests(), kGmClosePopup), 0);
        Press(handle, kWindowExitPress);
        EXPECT_EQ(CountId(TakeRequests(), kGmClosePopup), 1);
        // Not even the 0 of an EXIT is delivered, unlike the cancelable message with buttons in
        // the test above.
        EXPECT_TRUE(f.opener->results.empty());

        tPageHandle stuck;
        (void)f.Open(stuck, "Error", "Must answer.", kIconError, 0, 0, 0, {"OK", "", "", ""});
        (void)TakeRequests();
        // With cancelable 0, EXIT is refused with a single tone: the message stays open and the
        // opener hears nothing, so the user has to choose a button.
        Press(stuck, kWindowExitPress);
        auto requests = TakeRequests();
        EXPECT_EQ(CountId(requests, kGmClosePopup), 0);
        EXPECT_EQ(CountId(requests, kGmPlayTone), 1);
        EXPECT_TRUE(f.opener->results.empty());
    }));
}

TEST_F(Messages, LayoutWrapsTheTextLowersTheFontForWideButtonsAndFollowsTheTitle)
{
    ASSERT_TRUE(InTask([] {
        tFixture f;
        tPageHandle h1;
        // 40 times "word " gives 200 characters, far too many for one line of the wrap width.
        std::string longText;
        for (int i = 0; i < 40; ++i) longText += "word ";
        auto wrapped = f.Open(h1, "Note", longText.c_str(), kNoMessageIcon, 0, 1, 0, {"OK", "", "", ""});
        EXPECT_EQ(wrapped->messageFont, kMessageFont);
        tTextSize size;
        // The stored text is measured without giving a width, so the line breaks must already be
        // in it for the result to stay within the wrap width. An ASSERT here leaves only the
        // lambda, not the test body.
        ASSERT_EQ(MeasureText(kMessageFont, wrapped->text, size), 0);
        EXPECT_LE(size.width, kMessageWrapWidth);
        EXPECT_GT(size.height, 20);  // several lines
        EXPECT_EQ(wrapped->width, size.width + 24);
        // The two halves are shifted separately, which matters for odd widths: a width of 563
        // gives 320 - 281 = 39, while halving the difference of 77 would give 38.
        EXPECT_EQ(wrapped->x, (640 >> 1) - (wrapped->width >> 1));
        // With text 60 high and buttons 30 high this is 60 + 43 + 30 + 8 = 141. The last two terms
        // are there only when the message has buttons, as the third window below shows.
        EXPECT_EQ(wrapped->height, size.height + 43 + wrapped->buttonHeight + 8);
        // One button of at least 43 + 14 wide, centred at the bottom.
        const tControl* ok = wrapped->ControlAt(0);
        // Stops here if no button was made, since the next checks read through the pointer.
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->ClassKind(), kControlPushButton);
        EXPECT_EQ(ok->top, wrapped->bottom - wrapped->buttonHeight - 7);
        EXPECT_GE(wrapped->buttonWidth, 57);

        tPageHandle h2;
        const char* wide = "A rather long button label";
        auto lowered = f.Open(h2, "Note", "Short.", kNoMessageIcon, 0, 1, 0, {wide, wide, wide, wide});
        EXPECT_LT(lowered->messageFont, kMessageFont);
        // Each button takes its width plus 8, with another 8 for the row. The widest button that
        // passes is 149: 4 * 157 + 8 = 636, while 150 would give exactly 640 and fail.
        EXPECT_LT(4 * (lowered->buttonWidth + 8) + 8, 640);
        EXPECT_LE(lowered->width, 640);

        tPageHandle h3;
        auto titled = f.Open(h3, "A title much wider than the text of the message", "Hi.", kIconNotice, 0, 1, 0,
                             {"", "", "", ""});
        tTextSize titleSize;
        // The title is measured in font 10 and not in the message font, so its width does not
        // depend on any lowering of the font for the buttons.
        ASSERT_EQ(MeasureText(10, titled->title, titleSize), 0);
        EXPECT_EQ(titled->width, titleSize.width + 24);
        // "Hi." is lower than the icon, so the icon's 43 sets the height of the body, and 43 is
        // added as in the first window: 86 in all.
        EXPECT_EQ(titled->height, 43 + 43);  // icon height, no buttons
    }));
}

TEST_F(Messages, ATimedMessageClosesItselfThroughTheEventGeneratorsRedrawTimer)
{
    ASSERT_TRUE(InTask([] {
        tMailbox timers;
        tEventGenerator& eg = tEventGenerator::The();
        // The expiry mails now come to this test, which plays the part of the event generator's
        // task. The generator is shared by all tests, so the mailbox is taken away again at the
        // end, before the local one is destroyed.
        eg.SetOwnMailbox(timers.Handle());
        // Timers left by earlier tests would send expiries of their own and end the wait too soon.
        eg.ClearTimers();
        for (uint8_t report : {uint8_t{0}, uint8_t{1}}) {
            tFixture f;
            tPageHandle handle;
            auto message = f.Open(handle, "Notice", "Saved.", kIconNotice, 3000, 1, 0, {"OK", "", "", ""}, report);
            (void)TakeRequests();
            // 5 ms steps on the event generator's own clock.
            tSharedRef<tMail> mail;
            int steps = 0;
            // A time-out of 3000 ms needs about 600 steps of 5 ms. The limit of 1000 ends the loop
            // if the timer never fires, and the check on mail then reports it.
            while (MailboxGet(timers, mail) != eMailStatus::kOk && steps < 1000) {
                eg.PeriodicStep();
                ++steps;
            }
            ASSERT_TRUE(mail);
            // At least 599 steps: one step of slack, as the timer may be armed part way through a
            // period.
            EXPECT_GE(steps, 3000 / 5 - 1);
            // The mail alone closes nothing; the message asks to be closed only when the expiry is
            // handed back to the event generator.
            eg.OnTimerExpired(static_cast<uint16_t>(static_cast<tEgTimerExpiredMail*>(mail.Get())->timerId));
            EXPECT_EQ(CountId(TakeRequests(), kGmClosePopup), 1);
            // A time-out reaches the opener only if the message was made with report set, and then
            // as 0, the same as EXIT. Without it the opener gets nothing, although the message has
            // a button.
            EXPECT_EQ(f.opener->results, report ? std::vector<int16_t>{0} : std::vector<int16_t>{});
            handle = tPageHandle{};
        }
        eg.SetOwnMailbox(kMailboxNone);
    }));
}

TEST_F(Messages, ATimedMessageClosesOnTimeWhenAnEarlierOneGoesAfterItOpened)
{
    // A window goes when its last holder lets go of it, which may be a task
    // that held it for a broadcast: the first notice may go only after the
    // next one has opened and armed the redraw timer.
    ASSERT_TRUE(InTask([] {
        tMailbox timers;
        tEventGenerator& eg = tEventGenerator::The();
        eg.SetOwnMailbox(timers.Handle());
        eg.ClearTimers();
        tFixture f;
        tPageHandle firstHandle;
        tPageHandle secondHandle;
        auto first = f.Open(firstHandle, "Notice", "Waypoint Added", kIconNotice, 3000, 1, 0, {"", "", "", ""});
        auto second = f.Open(secondHandle, "Notice", "Waypoint Added", kIconNotice, 3000, 1, 0, {"", "", "", ""});
        // Both holders must let go, the reference and the handle, for the first window to be
        // destroyed while the second is open.
        first = nullptr;
        firstHandle = tPageHandle{};
        (void)TakeRequests();
        // Both expiries, in the order they come, as the EventGenerator task
        // hands them over.
        for (int steps = 0; steps < 1000; ++steps) {
            eg.PeriodicStep();
            tSharedRef<tMail> mail;
            while (MailboxGet(timers, mail) == eMailStatus::kOk) {
                eg.OnTimerExpired(static_cast<uint16_t>(static_cast<tEgTimerExpiredMail*>(mail.Get())->timerId));
            }
        }
        // The first notice is gone and asks for nothing, so the one request must come from the
        // second. Its closeRequested flag confirms that its own time-out survived the other
        // window's end.
        EXPECT_EQ(CountId(TakeRequests(), kGmClosePopup), 1);
        EXPECT_NE(second->closeRequested, 0);
        secondHandle = tPageHandle{};
        eg.SetOwnMailbox(kMailboxNone);
    }));
}

TEST_F(Messages, HiddenKeySequencesOpenTheirPopupOnlyWhenTypedWhole)
{
    ASSERT_TRUE(InTask([] {
        // Indexed by the key codes in the sequence table, so the order must match them. Index 7
        // has no press event here and holds -1.
        const int32_t pressOf[] = {kWindowUpPress,   kWindowDownPress,  kWindowLeftPress, kWindowRightPress,
                                   kWindowMenuPress, kWindowExitPress,  kWindowEnterPress, -1,
                                   kWindowPagesPress, kWindowZoomOutPress, kWindowZoomInPress};
        for (int32_t row = 0; row < kKeySequenceRows; ++row) {
            const tKeySequenceRow& seq = kKeySequenceTable[row];
            // The opener takes the page number of the row, which is how the message finds the row
            // it listens for.
            tFixture f(seq.pageNumber);
            tPageHandle handle;
            auto message = f.Open(handle, "Info", "Text.", kNoMessageIcon, 0, 1, 0, {"", "", "", ""});
            EXPECT_EQ(message->sequenceRow, row);
            (void)TakeRequests();
            // A wrong key part way resets the sequence.
            Press(handle, pressOf[seq.keys[0]]);
            // The wrong key always differs from the first key of the sequence, so it cannot count
            // as a new start. The remaining keys typed after it must then open nothing.
            Press(handle, pressOf[seq.keys[0] == kKeyDown ? kKeyUp : kKeyDown]);
            for (int k = 1; seq.keys[k] != kKeySequenceEnd; ++k) Press(handle, pressOf[seq.keys[k]]);
            EXPECT_EQ(CountId(TakeRequests(), kGmOpenPopup), 0) << row;
            Press(handle, kWindowEnterPress);  // a key of no sequence: start again
            for (int k = 0; seq.keys[k] != kKeySequenceEnd; ++k) Press(handle, pressOf[seq.keys[k]]);
            // A row with a negative popup opens none even when typed whole, so 0 is expected there
            // and 1 for the others.
            EXPECT_EQ(CountId(TakeRequests(), kGmOpenPopup), seq.popup >= 0 ? 1 : 0) << row << " at "
                                                                                 << message->sequencePosition;
        }
    }));
}

TEST_F(Messages, TheFatalErrorWindowIsBuiltOnceAndClearsTheFirstFourCodes)
{
    ASSERT_TRUE(InTask([] {
        tFixture f;
        uint32_t* codes = FatalErrorCodes();
        // Five values, one more than the window clears. The last is above the signed 32-bit limit
        // of 2147483647, so it also shows that the codes are kept unsigned.
        const uint32_t values[5] = {7, 8, 9, 10, 4000000000u};
        for (int i = 0; i < 5; ++i) codes[i] = values[i];
        // The call returns a reference to the shared flag. Once set, it stops another window from
        // being built, so it has to be down before the events are sent.
        FatalErrorShown() = false;
        (void)TakeRequests();
        // The codes are noticed while the opener handles this event. Three rounds must still give
        // one window, because the first raises the flag and clears the codes.
        for (int i = 0; i < 3; ++i) f.opener->HandleEvent(42, 0, 0);
        auto requests = TakeRequests();
        EXPECT_EQ(CountId(requests, kGmOpenPopupWindow), 1);
        EXPECT_TRUE(FatalErrorShown());
        EXPECT_EQ(codes[0], 0u);
        EXPECT_EQ(codes[3], 0u);
        EXPECT_EQ(codes[4], 4000000000u);
        for (auto& mail : requests) {
            if (mail->id != kGmOpenPopupWindow) continue;
            auto* open = static_cast<tGmPopupWindowMail*>(mail.Get());
            tSharedRef<tCountedObject> object;
            ASSERT_EQ(CountedHandleGetObject(open->window.window, object), 0);
            auto* message = static_cast<tMessageWindow*>(object.Get());
            // Nothing carries out the request in this test, so the window is opened by hand before
            // its contents are checked.
            message->HandleEvent(kWindowOpen, 0, 0);
            EXPECT_TRUE(message->title.Equals(tString("Yikes")));
            EXPECT_EQ(message->icon, kIconFatalError);
            EXPECT_EQ(message->controlCount, 0);
        }
        // The window cleared only the first four codes; the fifth would stay in the shared table
        // for later tests.
        codes[4] = 0;
    }));
}

TEST_F(Messages, AMessageInTwoLanguagesForReview)
{
    ASSERT_TRUE(InTask([] {
        struct tSample {
            const char* file;
            const char* title;
            const char* text;
            std::array<const char*, 4> labels;
        };
        const tSample samples[] = {
            {"message_window_en.png", "Confirm", "Delete all waypoints, routes and trails from the unit?",
             {"Yes", "No", "", ""}},
            {"message_window_de.png", "Bestaetigen",
             "Alle Wegpunkte, Routen und Spuren aus dem Geraet loeschen?", {"Ja", "Nein", "", ""}},
        };
        for (const tSample& s : samples) {
            tFixture f;
            tPageHandle handle;
            auto message = f.Open(handle, s.title, s.text, kIconNotice, 0, 1, 2, s.labels);
            PageHandleEvent(handle, 42, 0, 0);
            tScreen blank(0);
            int32_t differ = 0;
            // Counts the pixels that differ from an untouched screen. More than 1000 of the 307200
            // shows that something was drawn; whether it looks right is left to the eye.
            for (int32_t i = 0; i < 640 * 480; ++i) differ += f.screen.Pixels()[i] != blank.Pixels()[i] ? 1 : 0;
            EXPECT_GT(differ, 1000);
            (void)WritePng(OutputPath(s.file), 640, 480, f.screen.Pixels());
        }
    }));
}
