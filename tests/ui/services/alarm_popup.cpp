// The alarm pop-up on a 640 x 480 surface: the first alarm's message laid out
// in a box centred on the screen, nothing without an alarm, and EXIT clearing
// the shown alarm.
#include "ui/services/alarm_popup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "events/event_generator.h"
#include "foundation/counted_handle.h"
#include "foundation/group_manager_requests.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "kernel/service_registry.h"
#include "support/task_harness.h"
#include "ui/services/alarm_state.h"
#include "ui/services/alarm_table.h"
#include "ui/services/alarms_service.h"
#include "ui/services/group_manager.h"

namespace {

// Changed counts a pixel as painted when it differs from this value, so anything drawn in this
// same colour goes unnoticed.
constexpr uint8_t kBackdrop = 0xEE;

// Makes and registers both mailboxes on the first call and returns the same box afterwards. They
// are never freed, because the registry holds their handles for the rest of the run.
tMailbox* FakeGroupManager()
{
    static tMailbox* box = [] {
        // SDL picks its audio driver by this variable; a name it does not know keeps it from
        // opening a sound device.
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        tMailbox* b = nullptr;
        EXPECT_TRUE(InTask([&b] {
            b = new tMailbox;
            (void)RegisterService(kServiceGroupManager, kServicePriority, b->Handle());
            auto* timers = new tMailbox;  // the event generator's timer requests end here
            (void)RegisterService(kServiceEventGenerator, kServicePriority, timers->Handle());
        }));
        return b;
    }();
    return box;
}

class AlarmPopupTest : public ::testing::Test {
protected:
    // The mailbox, group manager, event generator and alarm state are shared by all the tests, so
    // requests left by an earlier test are drained and the settings given anew. The surface is
    // made afresh for each test.
    void SetUp() override
    {
        (void)Drain(*FakeGroupManager());
        tGroupManager::The().SetPoweredUp(true);
        tAudioSettings on;
        tAudioSettingsCopy copy;
        AudioSettingsToWords(on, copy.words);
        ASSERT_TRUE(InTask([copy] { tEventGenerator::The().NoteAudioSettings(copy); }));

        pixels = tSharedRef<uint8_t>::NewArray(640 * 480);
        std::memset(pixels.Get(), kBackdrop, 640 * 480);
        context = tSharedRef<tGraphicsContext>::New(pixels.Get(), 640, 480, &ResourceManager());
        ASSERT_EQ(surface.Bind(tSharedRef<tCountedObject>(context)), 0);
        view = tSharedRef<tView>::New();
        view->SetSurface(surface);
    }

    void TearDown() override
    {
        ASSERT_TRUE(InTask([] {
            // Empties the shared alarm list so that the next test starts without alarms. The limit
            // of 50 keeps an alarm that will not clear from hanging the run.
            for (int i = 0; i < 50 && tAlarmState::The().Count() > 0; ++i) tAlarmsClient().Acknowledge();
        }));
        tGroupManager::The().SetPoweredUp(false);
    }

    // Makes the pop-up as the factory would and opens it (fill included).
    tSharedRef<tAlarmPopup> Open(int32_t language = 0)
    {
        // The alarm has to be raised before this call: the open event below is what fills in the
        // title, message and box. The pop-up is given a pointer to the fixture's mutex, so it must
        // not outlive the fixture.
        tPageArgs args;
        args.pageId = tPageId{2, 0};
        args.position = tScreenPoint{0, 0};
        args.size = tPageSize{640, 480};
        args.windowMutex = &mutex;
        args.view = view;
        args.language = language;
        tSharedRef<tAlarmPopup> popup;
        EXPECT_TRUE(InTask([&] {
            tSharedRef<tWindow> made = MakeAlarmPopup(args);
            // The cast is unchecked and relies on MakeAlarmPopup making a tAlarmPopup.
            popup.Assign(static_cast<tAlarmPopup*>(made.Get()));
            popup->HandleEvent(kWindowOpen, 0, 0);
        }));
        return popup;
    }

    static void Raise(int32_t row, const std::string& extra = "")
    {
        // A failed assertion here leaves only Raise, not the test that called it.
        ASSERT_TRUE(InTask([row, extra] { RaiseAlarm(row, tString(extra.c_str())); }));
    }

    // Pixels that differ from the backdrop, inside and outside a box.
    void Changed(const tAlarmPopup& p, int32_t& inside, int32_t& outside) const
    {
        inside = outside = 0;
        for (int32_t yy = 0; yy < 480; ++yy) {
            for (int32_t xx = 0; xx < 640; ++xx) {
                if (pixels[yy * 640 + xx] == kBackdrop) continue;
                // The right and bottom edges belong to the box, so pixels on them count as inside.
                const bool in = xx >= p.x && xx <= p.right && yy >= p.y && yy <= p.bottom;
                ++(in ? inside : outside);
            }
        }
    }

    tMutex mutex;
    tSharedRef<uint8_t> pixels;
    tSharedRef<tGraphicsContext> context;
    tCountedHandle surface;
    tSharedRef<tView> view;
};

std::string Text(const tString& s)
{
    // A string without text comes back empty instead of being read through a null pointer.
    const tSharedRef<char> text = s.ToText();
    return text ? std::string(text.Get()) : std::string();
}

TEST_F(AlarmPopupTest, ShowsTheFirstAlarmCentredOnTheScreen)
{
    Raise(kAlarmPositionLost);
    tSharedRef<tAlarmPopup> popup = Open();
    ASSERT_TRUE(popup);
    EXPECT_EQ(Text(popup->title), "Alarm");
    EXPECT_EQ(Text(popup->message), "Position Lost");
    EXPECT_EQ(popup->rowShown, static_cast<uint32_t>(kAlarmPositionLost));
    tTextSize text;
    ASSERT_EQ(MeasureText(13, tString("Position Lost"), text), 0);
    // The box is the text plus fixed margins, with a least text height of 43. A text 200 wide and
    // 16 high gives 279 x 86, placed at x = (640 - 279) / 2 = 180, rounded down.
    EXPECT_EQ(popup->width, text.width + 79);
    EXPECT_EQ(popup->height, std::max(text.height, 43) + 43);
    EXPECT_EQ(popup->x, (640 - popup->width) / 2);
    EXPECT_EQ(popup->y, (480 - popup->height) / 2);
    // Made over the whole screen but not opaque: the windows beneath stay
    // drawn (the factory reports this flag as the pop-up's opacity).
    EXPECT_EQ(popup->fullScreen, 0);

    ASSERT_TRUE(InTask([&] { popup->Paint(); }));
    int32_t inside = 0;
    int32_t outside = 0;
    Changed(*popup, inside, outside);
    EXPECT_GT(inside, 500);
    EXPECT_EQ(outside, 0);
}

TEST_F(AlarmPopupTest, LongMessagesWrapAndOversizedOnesAreFittedToTheScreen)
{
    Raise(kAlarmStorageLow);
    tSharedRef<tAlarmPopup> popup = Open(10);  // Finnish
    ASSERT_TRUE(popup);
    // The octal escape is the single Latin-1 byte for a with two dots.
    EXPECT_EQ(Text(popup->title), "H\344lytys");
    EXPECT_NE(Text(popup->message).find('\n'), std::string::npos);  // wrapped to several lines
    EXPECT_LE(popup->width, 277 + 79);
    // A text block up to 43 high gives exactly 43 + 43 = 86, so a greater height shows that the
    // lines really stack up.
    EXPECT_GT(popup->height, 86);

    // A report far taller than the screen.
    std::string report;
    // The 300 sentences come to 5290 characters.
    for (int i = 0; i < 300; ++i) report += "Chart " + std::to_string(i) + " loaded. ";
    // The pop-up shows the first alarm, so the storage alarm has to go before the report can
    // appear.
    ASSERT_TRUE(InTask([] { tAlarmsClient().Acknowledge(); }));
    Raise(kAlarmMapReport, report);
    popup = Open();
    ASSERT_TRUE(popup);
    EXPECT_GE(popup->x, 0);
    EXPECT_GE(popup->y, 0);
    EXPECT_LE(popup->right, 639);
    EXPECT_LE(popup->bottom, 479);
    ASSERT_TRUE(InTask([&] { popup->Paint(); }));
}

TEST_F(AlarmPopupTest, WithoutAnAlarmItHasNoSizeAndDrawsNothing)
{
    // Nothing is raised here; the test depends on TearDown having cleared the alarms of the one
    // before.
    tSharedRef<tAlarmPopup> popup = Open();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->width, 0);
    EXPECT_EQ(popup->height, 0);
    ASSERT_TRUE(InTask([&] { popup->Paint(); }));
    int32_t inside = 0;
    int32_t outside = 0;
    Changed(*popup, inside, outside);
    EXPECT_EQ(inside + outside, 0);
}

TEST_F(AlarmPopupTest, ExitReleasedClearsTheShownAlarmAndShowsTheNext)
{
    // The order matters: the shallow alarm is shown first and the deep one waits behind it.
    Raise(kAlarmShallow);
    Raise(kAlarmDeep);
    tSharedRef<tAlarmPopup> popup = Open();
    ASSERT_TRUE(popup);
    (void)Drain(*FakeGroupManager());

    // Pressing EXIT, or pressing and releasing ENTER, must leave both alarms in place; only the
    // release of EXIT clears one.
    ASSERT_TRUE(InTask([&] {
        popup->HandleEvent(kWindowExitPress, 0, 0);
        popup->HandleEvent(kWindowEnterPress, 0, 0);
        popup->HandleEvent(kWindowEnterRelease, 0, 0);
    }));
    EXPECT_EQ(tAlarmState::The().Count(), 2);

    ASSERT_TRUE(InTask([&] { popup->HandleEvent(kWindowExitRelease, 0, 0); }));
    EXPECT_EQ(tAlarmState::The().Count(), 1);
    auto mails = Drain(*FakeGroupManager());
    // The mailbox was drained after opening, so this single mail comes from the key events above.
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]->id, kGmOpenPopup);  // the deep alarm takes its place

    // The mailbox only collects requests and nothing acts on them, so the test opens the next
    // pop-up itself.
    popup = Open();
    EXPECT_EQ(Text(popup->message), "Deep Alarm");
    ASSERT_TRUE(InTask([&] { popup->HandleEvent(kWindowExitRelease, 0, 0); }));
    mails = Drain(*FakeGroupManager());
    ASSERT_EQ(mails.size(), 1u);
    // With the last alarm cleared there is nothing to show next, so the request is to close
    // instead of open.
    EXPECT_EQ(mails[0]->id, kGmClosePopup);
}

}  // namespace
