// The factory test chain's backlight/audio and CAN test pages, driven by
// key tables through the window's dispatcher: the volume steps and their
// limits, the palette switching, the inert CAN page, and the chain that
// opens one page after the other from the start page and starts again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "system/pages/test_pages.h"
#include "foundation/group_manager_requests.h"
#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "kernel/service_registry.h"
#include "support/page_screen.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "system/factory_test.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/tick_slider.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/page_table.h"
#include "ui/services/audio_client.h"
#include "ui/services/sounds.h"
#include "userdata/data_store.h"

namespace {

// The GroupManager's mailbox, registered once for the program.
tMailbox* gGroupManager = nullptr;

std::vector<tSharedRef<tMail>> TakeRequests()
{
    std::vector<tSharedRef<tMail>> mails;
    tSharedRef<tMail> mail;
    while (gGroupManager != nullptr && MailboxGet(*gGroupManager, mail) == eMailStatus::kOk) {
        mails.push_back(std::move(mail));
    }
    return mails;
}

int32_t CountId(const std::vector<tSharedRef<tMail>>& mails, int16_t id)
{
    int32_t n = 0;
    for (const auto& m : mails) n += m->id == id ? 1 : 0;
    return n;
}

// The page numbers of the child windows opened (request 4), in order.
std::vector<int32_t> Opened(const std::vector<tSharedRef<tMail>>& mails)
{
    std::vector<int32_t> pages;
    for (const auto& m : mails) {
        if (m->id == kGmOpenPopupWindow) pages.push_back(static_cast<const tGmPopupWindowMail&>(*m).popup.id);
    }
    return pages;
}

class FactoryTestPages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (gGroupManager != nullptr) return;
        gGroupManager = new tMailbox;  // kept for the run, as the registry keeps it
        (void)InTask([] { (void)RegisterService(kServiceGroupManager, kServicePriority, gGroupManager->Handle()); });
    }
    void SetUp() override
    {
        // One file per process: the shards of the program run side by side.
        path = UNITSIM_BINARY_DIR;
        path.append("/factory_test_store_").append(std::to_string(getpid())).append(".dat");
        std::remove(path.c_str());
        store = std::make_unique<tDataStore>();
        store->StartStore(path.c_str());
        previous = DataStoreInstall(store.get());
        screen.StandardColours();
        (void)GetPaletteMode(paletteAtStart);
        (void)TakeRequests();
    }
    void TearDown() override
    {
        ASSERT_TRUE(InTask([&] {
            page.Reset();
            start.Reset();
        }));
        SetPaletteMode(paletteAtStart);
        (void)TakeRequests();
        (void)DataStoreInstall(previous);
        store.reset();
        std::remove(path.c_str());
    }

    // The start page (not filled, so that no page opens yet).
    void MakeStart()
    {
        ASSERT_TRUE(InTask([&] {
            tPageArgs args;
            args.pageId = tPageId{0, 1};
            args.windowMutex = &manager.WindowMutex();
            args.view = view;
            args.pageManager = &manager;
            const tPageClassRow* row = FindPageClass(args.pageId);
            ASSERT_NE(row, nullptr);
            start = row->make(args);
        }));
        ASSERT_TRUE(start);
    }

    static void StoreAudio(const tAudioSettings& settings)
    {
        ASSERT_TRUE(InTask([&] { tAudioClient().SetAudioSettings(settings); }));
    }
    static tAudioSettings StoredAudio()
    {
        tAudioSettings settings;
        EXPECT_TRUE(InTask([&] { tAudioClient().GetAudioSettings(settings); }));
        return settings;
    }

    // A test page of the chain, opened (set up and filled) over the start page.
    template <class T>
    T& Open()
    {
        EXPECT_TRUE(InTask([&] {
            page = tSharedRef<tWindow>(tSharedRef<T>::New(start));
            page->HandleEvent(kWindowOpen, 0, 0);
        }));
        return static_cast<T&>(*page);
    }

    void Keys(std::initializer_list<int32_t> events)
    {
        ASSERT_TRUE(InTask([&] {
            for (int32_t e : events) page->HandleEvent(e, 0, 0);
        }));
    }

    static uint8_t Palette()
    {
        uint8_t mode = 0;
        (void)GetPaletteMode(mode);
        return mode;
    }

    std::string path;
    std::unique_ptr<tDataStore> store;
    tDataStore* previous = nullptr;
    tPageScreen screen{28};
    tSharedRef<tView>& view = screen.view;
    tPageManager manager{false};
    tSharedRef<tWindow> start;
    tSharedRef<tWindow> page;
    uint8_t paletteAtStart = 0;
};

TEST_F(FactoryTestPages, OpeningTheBacklightPageRewritesTheAudioFlagsAndKeepsTheVolume)
{
    MakeStart();
    tAudioSettings settings;
    settings.keyPressSounds = false;
    settings.alarmSounds = false;
    settings.alarmStyle = 2;
    settings.volume = 700;
    StoreAudio(settings);
    auto& backlight = Open<tBacklightAudioTestPage>();
    EXPECT_EQ(backlight.volume, 700);
    const tAudioSettings stored = StoredAudio();
    EXPECT_TRUE(stored.keyPressSounds);
    EXPECT_TRUE(stored.alarmSounds);
    EXPECT_EQ(stored.alarmStyle, 0);
    EXPECT_EQ(stored.volume, 700);
    // Only the volume control shows; it has the focus, the range and the step.
    EXPECT_EQ(backlight.focusIndex, 0);
    auto* slider = dynamic_cast<tTickSlider*>(backlight.ControlAt(0));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->minimum, 0);
    EXPECT_EQ(slider->maximum, 1024);
    EXPECT_EQ(slider->step, 102);
    EXPECT_EQ(slider->value, 700);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(backlight.ControlAt(i)->visible, 0) << i;
    EXPECT_TRUE(backlight.title.Equals(tString("Backlight/Audio Test")));
}

TEST_F(FactoryTestPages, LeftAndRightStepTheVolumeAndRefuseAtTheEnds)
{
    struct tCase {
        uint16_t start;
        int32_t press;
        int32_t release;
        int16_t volume;
        int32_t tones;
    };
    const tCase cases[] = {
        {1024, kWindowRightPress, kWindowRightRelease, 1024, 1},
        {0, kWindowLeftPress, kWindowLeftRelease, 0, 1},
        {1000, kWindowRightPress, kWindowRightRelease, 1024, 0},  // not 1102
        {922, kWindowRightPress, kWindowRightRelease, 1024, 0},
        {921, kWindowRightPress, kWindowRightRelease, 1023, 0},
        {50, kWindowLeftPress, kWindowLeftRelease, 0, 0},
        {500, kWindowLeftPress, kWindowLeftRelease, 398, 0},
        {500, kWindowRightPress, kWindowRightRelease, 602, 0},
    };
    MakeStart();
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.start);
        tAudioSettings settings;
        settings.volume = c.start;
        StoreAudio(settings);
        auto& backlight = Open<tBacklightAudioTestPage>();
        (void)TakeRequests();
        Keys({c.press, c.release});
        EXPECT_EQ(backlight.volume, c.volume);
        EXPECT_EQ(StoredAudio().volume, c.volume);
        EXPECT_EQ(static_cast<tTickSlider*>(backlight.ControlAt(0))->value, c.volume);
        const auto requests = TakeRequests();
        EXPECT_EQ(CountId(requests, kGmPlayTone), c.tones);
        // A change repaints the whole screen.
        EXPECT_EQ(CountId(requests, kGmRequestRefresh), c.tones == 0 ? 1 : 0);
    }
}

TEST_F(FactoryTestPages, EnterSwitchesThePaletteAndExitInvertsItAndHandsOnToTheCanPage)
{
    MakeStart();
    (void)Open<tBacklightAudioTestPage>();
    const uint8_t before = Palette();
    Keys({kWindowEnterPress, kWindowEnterRelease});
    EXPECT_NE(Palette(), before);
    Keys({kWindowEnterPress, kWindowEnterRelease});
    EXPECT_EQ(Palette(), before);
    (void)TakeRequests();
    // The start page's chain stands at the backlight step's successor.
    static_cast<tFactoryTestStartPage&>(*start).step = kFactoryStepBacklightAudio + 1;
    Keys({kWindowExitPress, kWindowExitRelease});
    EXPECT_NE(Palette(), before);
    const auto requests = TakeRequests();
    EXPECT_EQ(Opened(requests), (std::vector<int32_t>{31}));
    EXPECT_EQ(CountId(requests, kGmClosePopup), 1);
    EXPECT_EQ(page->closeRequested, 1);
}

TEST_F(FactoryTestPages, TheCanTestPageIsInert)
{
    MakeStart();
    auto& can = Open<tCanTestPage>();
    auto* status = dynamic_cast<tEntryField*>(can.ControlAt(1));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->GetText().Equals(tString("Press ENT Key")));
    EXPECT_TRUE(can.title.Equals(tString("CAN Test Page")));
    (void)TakeRequests();
    const uint8_t before = Palette();
    Keys({kWindowEnterPress, kWindowEnterRelease, kWindowLeftPress, kWindowLeftRelease, kWindowRightPress,
          kWindowRightRelease});
    EXPECT_TRUE(status->GetText().Equals(tString("Press ENT Key")));
    EXPECT_EQ(Palette(), before);
    EXPECT_TRUE(TakeRequests().empty());
    // ZOOM OUT switches the palette; UP repaints.
    Keys({kWindowZoomOutPress, kWindowZoomOutRelease});
    EXPECT_NE(Palette(), before);
    Keys({kWindowUpPress, kWindowUpRelease});
    EXPECT_EQ(CountId(TakeRequests(), kGmRequestRefresh), 1);
}

TEST_F(FactoryTestPages, TheChainOpensTheBacklightPageThenTheCanPageThenStartsAgain)
{
    MakeStart();
    auto& first = static_cast<tFactoryTestStartPage&>(*start);
    // The start page's fill stores the audio defaults and opens the first
    // page this build has.
    tAudioSettings quiet;
    quiet.volume = 10;
    StoreAudio(quiet);
    ASSERT_TRUE(InTask([&] { first.Fill(); }));
    EXPECT_EQ(StoredAudio().volume, 1024);
    EXPECT_EQ(Opened(TakeRequests()), (std::vector<int32_t>{16}));
    EXPECT_EQ(first.step, kFactoryStepBacklightAudio + 1);
    ASSERT_TRUE(InTask([&] { RunFactoryTestSequence(start); }));
    EXPECT_EQ(Opened(TakeRequests()), (std::vector<int32_t>{31}));
    // After the CAN page nothing further of the chain is built: back on the
    // start page, and the next call starts the chain again.
    ASSERT_TRUE(InTask([&] { RunFactoryTestSequence(start); }));
    EXPECT_TRUE(Opened(TakeRequests()).empty());
    EXPECT_EQ(first.step, 0);
    ASSERT_TRUE(InTask([&] { RunFactoryTestSequence(start); }));
    EXPECT_EQ(Opened(TakeRequests()), (std::vector<int32_t>{16}));
    // Any other window is no start page: nothing opens.
    ASSERT_TRUE(InTask([&] {
        page = tSharedRef<tWindow>(tSharedRef<tCanTestPage>::New(start));
        RunFactoryTestSequence(page);
    }));
    EXPECT_TRUE(Opened(TakeRequests()).empty());
}

TEST_F(FactoryTestPages, ThePagesPictures)
{
    MakeStart();
    tAudioSettings settings;
    settings.volume = 510;
    StoreAudio(settings);
    auto& backlight = Open<tBacklightAudioTestPage>();
    ASSERT_TRUE(InTask([&] { backlight.Paint(); }));
    EXPECT_EQ(screen.CompareGolden("backlight_audio_page"), "");
    // The CAN page's push button takes a shaded colour whose palette slot
    // depends on what the process drew before: its picture is written for
    // review only.
    screen.Clear();
    auto& can = Open<tCanTestPage>();
    ASSERT_TRUE(InTask([&] { can.Paint(); }));
    EXPECT_TRUE(WritePng(tPageScreen::OutputPath("can_test_page.png"), 640, 480, screen.Pixels()));
}

}  // namespace
