// The factory test chain's backlight/audio, CAN and Ethernet test pages, driven by
// key tables through the window's dispatcher: the volume steps and their
// limits, the palette switching, the inert CAN page, and the chain that
// opens one page after the other from the start page and starts again.
#include <gtest/gtest.h>

#include <unistd.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <algorithm>
#include <atomic>
#include <thread>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "system/pages/test_pages.h"
#include "host/lcd.h"
#include "host/product_model.h"
#include "graphics/display_settings.h"
#include "graphics/text_draw.h"
#include "sonar/sonar.h"
#include "sonar/sonar_client.h"
#include "system/pages/card_test_pages.h"
#include "system/pages/key_serial_test_pages.h"
#include "system/pages/lcd_test_page.h"
#include "system/pages/sonar_debug_page.h"
#include "system/pages/sonar_test_page.h"
#include "faces/event_settings.h"
#include "faces/tests_state.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/storage_device.h"
#include "userdata/data_storage_client.h"
#include "host/ethernet_port.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "support/oracle.h"
#include "system/net_ping.h"
#include "system/pages/ethernet_test_page.h"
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

// Empties the GroupManager's mailbox and returns its mails in order. Tests call it once and drop
// the result, then act, then call it again, so that the second batch holds what the action sent.
// Before the mailbox is registered the result is empty.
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
        // The id tells the mail's type, so the cast is made only after it has matched.
        if (m->id == kGmOpenPopupWindow) pages.push_back(static_cast<const tGmPopupWindowMail&>(*m).popup.id);
    }
    return pages;
}

// Gives each test a data store file, a screen with its view and a place for two windows: start,
// which holds the chain's step, and page, the one under test. Windows are made, driven and
// released in kernel tasks through InTask, while the test thread looks at their fields between
// those tasks. MakeStart has to run before Open, because the opened page is built on start.
class FactoryTestPages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The mailbox belongs to the whole process, so a set-up that runs again, as with repeated
        // test runs, must not register a second one.
        if (gGroupManager != nullptr) return;
        gGroupManager = new tMailbox;  // kept for the run, as the registry keeps it
        (void)InTask([] { (void)RegisterService(kServiceGroupManager, kServicePriority, gGroupManager->Handle()); });
    }
    void SetUp() override
    {
        // One file per process: the shards of the program run side by side.
        path = UNITSIM_BINARY_DIR;
        path.append("/factory_test_store_").append(std::to_string(getpid())).append(".dat");
        // Process ids come round again, and a file left by an earlier process would bring its old
        // records into this test.
        std::remove(path.c_str());
        store = std::make_unique<tDataStore>();
        store->StartStore(path.c_str());
        // DataStoreInstall hands back the store it replaces, which TearDown installs again.
        previous = DataStoreInstall(store.get());
        screen.StandardColours();
        (void)GetPaletteMode(paletteAtStart);
        (void)TakeRequests();
    }
    void TearDown() override
    {
        // The windows are released in a task like the one that made them, and while the test's
        // store is still installed. page goes before start, on which it was built.
        ASSERT_TRUE(InTask([&] {
            page.Reset();
            start.Reset();
        }));
        // The tests switch the palette mode, which outlives the fixture, so the mode read in SetUp
        // is put back for the next test.
        SetPaletteMode(paletteAtStart);
        (void)TakeRequests();
        (void)DataStoreInstall(previous);
        // Destroyed only after the previous store is installed again, and before its file is
        // removed.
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
        // A failed ASSERT inside the lambda leaves just the lambda, and the task still ends
        // normally. This check catches that case: start is then still empty.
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
            // The new page is built before the assignment releases the one opened earlier, so two
            // pages exist for a moment. A test may therefore call Open in a loop, but a reference
            // from the call before is no longer valid.
            page = tSharedRef<tWindow>(tSharedRef<T>::New(start));
            page->HandleEvent(kWindowOpen, 0, 0);
        }));
        return static_cast<T&>(*page);
    }

    // Sends the events to the page in order and within one task. A press and its release are
    // separate events, and a test that wants a whole keystroke has to list both, since several
    // pages act on the release and ignore one whose press they did not see.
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
    tPageScreen screen{28, "system"};
    // Refers to a member of screen, so screen must stay declared before it: members are
    // initialized in the order of their declaration.
    tSharedRef<tView>& view = screen.view;
    tPageManager manager{false};
    tSharedRef<tWindow> start;
    tSharedRef<tWindow> page;
    uint8_t paletteAtStart = 0;
};

TEST_F(FactoryTestPages, OpeningTheBacklightPageRewritesTheAudioFlagsAndKeepsTheVolume)
{
    MakeStart();
    // Each field gets a value that shows what opening the page does to it: the two sounds are off
    // and must come on, style 2 must become 0, and volume 700 must survive.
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
    // Ten steps of 102 reach 1020, so going from 0 to the maximum takes an eleventh step, which is
    // cut short at 1024.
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
        // 1 where the key is refused because the volume already stands at that end. Such a case
        // also expects no repaint.
        int32_t tones;
    };
    // A step is 102, cut at the ends: 1000 + 102 would be 1102 and becomes 1024, and 50 - 102
    // becomes 0. 922 and 921 stand on either side of the point where a full step reaches the
    // maximum: 922 + 102 is exactly 1024, 921 + 102 is 1023. A shortened step still counts as a
    // change and sounds no tone.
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
        // Stored before Open, because the page takes its volume from the store when it opens.
        StoreAudio(settings);
        auto& backlight = Open<tBacklightAudioTestPage>();
        (void)TakeRequests();
        Keys({c.press, c.release});
        // The page, the store and the slider each hold the volume, and all three must have
        // followed the key.
        EXPECT_EQ(backlight.volume, c.volume);
        EXPECT_EQ(StoredAudio().volume, c.volume);
        EXPECT_EQ(static_cast<tTickSlider*>(backlight.ControlAt(0))->value, c.volume);
        const auto requests = TakeRequests();
        EXPECT_EQ(CountId(requests, kGmPlayTone), c.tones);
        // A change repaints the whole screen.
        EXPECT_EQ(CountId(requests, kGmRequestRefresh), c.tones == 0 ? 1 : 0);
    }
}

TEST_F(FactoryTestPages, EnterSwitchesThePaletteAndExitInvertsItAndHandsOnToTheNextPage)
{
    MakeStart();
    (void)Open<tBacklightAudioTestPage>();
    const uint8_t before = Palette();
    Keys({kWindowEnterPress, kWindowEnterRelease});
    EXPECT_NE(Palette(), before);
    // A second ENTER brings the first mode back, so the difference checked after EXIT comes from
    // EXIT itself.
    Keys({kWindowEnterPress, kWindowEnterRelease});
    EXPECT_EQ(Palette(), before);
    (void)TakeRequests();
    // The start page's chain stands at the serial step.
    static_cast<tFactoryTestStartPage&>(*start).step = kFactoryStepSerial;
    Keys({kWindowExitPress, kWindowExitRelease});
    EXPECT_NE(Palette(), before);
    const auto requests = TakeRequests();
    // One EXIT keystroke has to invert the palette, open page 17, which belongs to the serial
    // step, and close its own window. The closing shows twice: as a mail to the GroupManager and
    // in closeRequested.
    EXPECT_EQ(Opened(requests), (std::vector<int32_t>{17}));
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
    // ENTER, LEFT and RIGHT go out together, and afterwards the text, the palette and the mailbox
    // are looked at. The mailbox was emptied before, so a single request from one of these keys
    // fails the test.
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

TEST_F(FactoryTestPages, TheChainOpensEveryStepsPageInOrderThenStartsAgain)
{
    MakeStart();
    // Walks the chain without its pages: Fill on the start page opens the first one, and each call
    // of RunFactoryTestSequence stands for a page that hands on to the next. step names the step
    // to come, so it is one past the LCD step as soon as the LCD page has been requested.
    auto& first = static_cast<tFactoryTestStartPage&>(*start);
    // The start page's fill stores the audio defaults and opens the LCD test.
    tAudioSettings quiet;
    // Differs from the default, so that the 1024 read back shows that Fill wrote the record.
    quiet.volume = 10;
    StoreAudio(quiet);
    ASSERT_TRUE(InTask([&] { first.Fill(); }));
    EXPECT_EQ(StoredAudio().volume, 1024);
    EXPECT_EQ(Opened(TakeRequests()), (std::vector<int32_t>{15}));
    EXPECT_EQ(first.step, kFactoryStepLcd + 1);
    // Keys, backlight, sonar, serial, CAN (models with a CAN port),
    // Ethernet, hard drive (models with the skin flag), card slots.
    std::vector<int32_t> expected = {14, 16, 1015, 17};
    // Page 31 is expected when feature 4 is 1 or 2, page 41 when the skin flag is set. The list
    // therefore has six to eight pages, depending on the model the tests run as.
    if (GetModelFeature4() == 1 || GetModelFeature4() == 2) expected.push_back(31);
    expected.push_back(42);
    if (GetModelSkinFlag()) expected.push_back(41);
    expected.push_back(18);
    std::vector<int32_t> opened;
    for (size_t i = 0; i < expected.size(); ++i) {
        // There is one call for each expected page. A step that the model lacks has to be passed
        // over within the call that meets it; if it used up a call of its own, the list of opened
        // pages would come out short.
        ASSERT_TRUE(InTask([&] { RunFactoryTestSequence(start); }));
        for (int32_t id : Opened(TakeRequests())) opened.push_back(id);
    }
    EXPECT_EQ(opened, expected);
    // The counter goes back to 0 while the last page is being opened, not at the call after it.
    EXPECT_EQ(first.step, 0);
    // After the card test the chain starts again with the LCD test.
    ASSERT_TRUE(InTask([&] { RunFactoryTestSequence(start); }));
    EXPECT_EQ(Opened(TakeRequests()), (std::vector<int32_t>{15}));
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
    // Five steps of 102, close to the middle of the slider. Storing it keeps the picture
    // independent of the default volume.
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
    EXPECT_TRUE(WritePng(screen.OutputPath("can_test_page.png"), 640, 480, screen.Pixels()));
}

std::string AsText(const tString& text)
{
    // ToText may give an empty reference, which reads as an empty string here. The result is a
    // copy, so it stays valid after the shared characters are released.
    tSharedRef<char> chars = text.ToText();
    return chars ? std::string(chars.Get()) : std::string();
}

TEST_F(FactoryTestPages, LcdTestKeysChangeThePattern)
{
    struct tCase {
        const char* name;
        int32_t start;
        std::vector<int32_t> keys;
        int32_t pattern;
    };
    // The patterns 1 to 4 form a ring for UP and DOWN, while MENU goes straight to 1. The cases
    // with a lone release show that DOWN and MENU act on a release only when their press came
    // first.
    const std::vector<tCase> cases = {
        {"UP on 1 wraps to 4", 1, {kWindowUpPress, kWindowUpRelease}, 4},
        {"UP on 3", 3, {kWindowUpPress, kWindowUpRelease}, 2},
        {"DOWN on 4 wraps to 1", 4, {kWindowDownPress, kWindowDownRelease}, 1},
        {"DOWN on 2", 2, {kWindowDownPress, kWindowDownRelease}, 3},
        {"a DOWN release without its press", 2, {kWindowDownRelease}, 2},
        {"MENU goes to 1", 3, {kWindowMenuPress, kWindowMenuRelease}, 1},
        {"a MENU release without its press", 3, {kWindowMenuRelease}, 3},
        {"PAGES and the zoom keys do nothing", 2,
         {kWindowPagesPress, kWindowPagesRelease, kWindowZoomInPress, kWindowZoomInRelease, kWindowZoomOutPress,
          kWindowZoomOutRelease},
         2},
    };
    MakeStart();
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The two flags are static and outlast the page, so a press left over from the case before
        // would let a lone release through.
        tLcdTestPage::downPressed = tLcdTestPage::menuPressed = false;
        ASSERT_TRUE(InTask([&] {
            // Built here and not through Open, because each case needs its own start pattern.
            page = tSharedRef<tWindow>(tSharedRef<tLcdTestPage>::New(start, c.start, true));
            page->HandleEvent(kWindowOpen, 0, 0);
            for (int32_t e : c.keys) page->HandleEvent(e, 0, 0);
        }));
        EXPECT_EQ(static_cast<tLcdTestPage&>(*page).pattern, c.pattern);
    }
}

TEST_F(FactoryTestPages, LcdTestStepsTheDriveValueAndStoresContrastFive)
{
    MakeStart();
    // The stepper is static and carries its step size from page to page, so steps made by an
    // earlier test would change the first values expected here.
    tLcdTestPage::stepper = tLcdDriveStepper{};
    ASSERT_TRUE(InTask([&] {
        LcdSetDriveSetting(0);
        tDisplaySettings settings;
        DisplaySettingsLoad(settings);
        // Any value but 5 would do: the 5 read back below must come from the page and not from
        // what was stored before.
        settings.contrast = 8;
        (void)DisplaySettingsSave(settings);
    }));
    auto& lcd = Open<tLcdTestPage>();
    // The steps: 10 before the first release, then 3, 6, 9, 12, 12 while
    // held, and 3 again after a change of direction.
    struct tStep {
        int32_t event;
        int16_t drive;
    };
    // The row of LEFT presses goes -10, -13, -19, -28, -40, -52. RIGHT then turns round with the
    // small step, -52 + 3 = -49, and grows again, -49 + 6 = -43. The release ends that run, so the
    // last press adds 3 once more and gives -40.
    const tStep steps[] = {
        {kWindowLeftPress, -10},  {kWindowLeftRelease, -10}, {kWindowLeftPress, -13},  {kWindowLeftPress, -19},
        {kWindowLeftPress, -28},  {kWindowLeftPress, -40},   {kWindowLeftPress, -52},  {kWindowRightPress, -49},
        {kWindowRightPress, -43}, {kWindowRightRelease, -43}, {kWindowRightPress, -40},
    };
    for (const tStep& s : steps) {
        SCOPED_TRACE(s.event);
        Keys({s.event});
        int16_t drive = 0;
        tDisplaySettings settings;
        ASSERT_TRUE(InTask([&] {
            drive = LcdGetDriveSetting();
            DisplaySettingsLoad(settings);
        }));
        EXPECT_EQ(drive, s.drive);
        EXPECT_EQ(settings.contrast, 5);
        // The slider shows the drive value times 20, so -52 stands at -1040.
        EXPECT_EQ(static_cast<tTickSlider*>(lcd.ControlAt(0))->value, 20 * s.drive);
    }
    // A step that would reach -300 or 300 is refused.
    ASSERT_TRUE(InTask([&] { LcdSetDriveSetting(-295); }));
    // A new stepper makes the next step 10 again: -295 - 10 = -305 lies past the limit. The value
    // must then stay at -295 and not be cut to -300.
    tLcdTestPage::stepper = tLcdDriveStepper{};
    Keys({kWindowLeftPress});
    int16_t drive = 0;
    ASSERT_TRUE(InTask([&] { drive = LcdGetDriveSetting(); }));
    EXPECT_EQ(drive, -295);
    // The drive setting is not among the things TearDown restores, so the test puts it back
    // itself.
    ASSERT_TRUE(InTask([&] { LcdSetDriveSetting(0); }));
}

TEST_F(FactoryTestPages, LcdTestStripeTileAndColourBarsMatchTheReference)
{
    // The command gives 0 only if python3 starts and can import numpy; its error text is thrown
    // away.
    if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) {
        ORACLE_MISSING() << "python3-numpy needed";
    }
    // numpy: pixel (r, c) of the tile shifted by s is 0 where bit c of the
    // 32-bit 0xFF rotated right by (r + s) mod 32 is set, else 15.
    const std::string script =
        "import numpy as np\n"
        "for s in (0, 5, 31):\n"
        "    r = (np.arange(32)[:, None] + s) % 32\n"
        "    c = np.arange(32)[None, :]\n"
        "    m = ((np.uint64(0xFF) >> r.astype(np.uint64)) | (np.uint64(0xFF) << (np.uint64(32) - r.astype(np.uint64)))) & np.uint64(0xFFFFFFFF)\n"
        "    t = np.where((m >> c.astype(np.uint64)) & np.uint64(1), 0, 15)\n"
        "    print(''.join('%x' % v for v in t.flatten()))\n"
        "print(' '.join(str(17 + (640 * i) // 9) for i in range(9)))\n";
    // The script prints four lines: three tiles of 32 x 32 pixels, each pixel one hex digit, and
    // then the left edges of the nine colour bars.
    const std::string out = RunWithInput("/usr/bin/python3 -", script);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        // The text after the last newline counts as a line as well when there is any, so the split
        // does not depend on a final newline.
        const size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 4u) << out;
    // The same shifts, in the same order, as in the script's loop. With shift 5, row 0 is 0xFF
    // rotated right by 5, which sets bits 0 to 2 and 27 to 31: these columns are 0 and the others
    // 15. With shift 31 the sum of row and shift wraps from row 1 on.
    const uint32_t shifts[3] = {0, 5, 31};
    for (int i = 0; i < 3; ++i) {
        std::string mine;
        for (int32_t r = 0; r < 32; ++r) {
            for (int32_t c = 0; c < 32; ++c) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%x", LcdStripePixel(r, c, shifts[i]));
                mine += hex;
            }
        }
        EXPECT_EQ(mine, lines[static_cast<size_t>(i)]) << shifts[i];
    }
    std::string bars;
    for (int32_t i = 0; i < 9; ++i) bars += (i == 0 ? "" : " ") + std::to_string(LcdColourBarLeft(i));
    // The division drops the fraction, so the edges begin 17, 88, 159: for bar 1, 640 / 9 gives
    // 71, and 17 + 71 is 88.
    EXPECT_EQ(bars, lines[3]);

    // Pattern 2 fills the screen with the tile; pattern 4 moves it one row
    // per redraw event.
    MakeStart();
    auto& lcd = Open<tLcdTestPage>();
    // The value is both the case and the expected shift: 0 paints pattern 2 without any redraw
    // event, 7 paints pattern 4 after seven of them. In both the screen must then show the tile
    // moved by that many rows.
    for (uint16_t animation : {uint16_t{0}, uint16_t{7}}) {
        SCOPED_TRACE(animation);
        lcd.pattern = animation == 0 ? 2 : 4;
        lcd.animation = 0;
        ASSERT_TRUE(InTask([&] {
            for (uint16_t k = 0; k < animation; ++k) lcd.OnBroadcast(0);
            lcd.Paint();
        }));
        EXPECT_EQ(lcd.animation, animation);
        const uint8_t* pixels = screen.Pixels();
        // A block below the text and marks: rows 300..363, columns 32..95.
        int32_t wrong = 0;
        for (int32_t yy = 300; yy < 364; ++yy) {
            for (int32_t xx = 32; xx < 96; ++xx) {
                // The tile is laid from the top left corner of the screen, so screen row 300 shows
                // tile row 12. LcdStripePixel was compared with the reference above, which makes
                // it fit to judge the painted pixels.
                const uint8_t want = LcdStripePixel(yy % 32, xx % 32, animation);
                wrong += pixels[yy * 640 + xx] != want ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(FactoryTestPages, KeyTestLightsEveryHeldKeyAndEndsOnTheExitRelease)
{
    MakeStart();
    auto& keys = Open<tKeyTestPage>();
    EXPECT_TRUE(keys.title.Equals(tString("Key Test")));
    // Four keys are held at once, without a release between them, since each button has to keep
    // its own state. The single MENU release afterwards must put out MENU and leave UP lit.
    Keys({kWindowUpPress, kWindowMenuPress, kWindowZoomInPress, kWindowPagesPress});
    for (int16_t b : {kKeyButtonUp, kKeyButtonMenu, kKeyButtonZoomIn, kKeyButtonPages}) EXPECT_TRUE(keys.Lit(b)) << b;
    EXPECT_FALSE(keys.Lit(kKeyButtonDown));
    Keys({kWindowMenuRelease});
    EXPECT_FALSE(keys.Lit(kKeyButtonMenu));
    EXPECT_TRUE(keys.Lit(kKeyButtonUp));
    Keys({kWindowUpRelease, kWindowZoomInRelease, kWindowPagesRelease});
    // Counts through the button indexes from UP to POWER, which relies on their being consecutive.
    for (int16_t b = kKeyButtonUp; b <= kKeyButtonPower; ++b) EXPECT_FALSE(keys.Lit(b)) << b;
    (void)TakeRequests();
    // No page before this one was opened, so the chain's step is set by hand. The key test's EXIT
    // then has to open page 16, the backlight page.
    static_cast<tFactoryTestStartPage&>(*start).step = kFactoryStepBacklightAudio;
    // The EXIT press lights its button like any other key and does nothing else yet. Opening the
    // next page and closing this one wait for the release, so that the EXIT button can be seen lit
    // too.
    Keys({kWindowExitPress});
    EXPECT_TRUE(keys.Lit(kKeyButtonExit));
    EXPECT_EQ(keys.closeRequested, 0);
    EXPECT_TRUE(Opened(TakeRequests()).empty());
    Keys({kWindowExitRelease});
    EXPECT_EQ(Opened(TakeRequests()), (std::vector<int32_t>{16}));
    EXPECT_EQ(keys.closeRequested, 1);
}

TEST_F(FactoryTestPages, SonarTestScreensAreSkippedPerModel)
{
    struct tCase {
        const char* name;
        tSonarTestModel model;
        int32_t from;
        int32_t step;
        int32_t to;
    };
    // Screens 0 to 13 form a ring, and the model decides which are passed over in both directions.
    // With a first model value below 2, the rows skip 1, 6 to 9 and 13, so 5 leads to 10 and
    // stepping back from 0 gives 12. With a second value of 1, screen 11 is left out.
    const tCase cases[] = {
        {"both frequencies: next", {2, 0, 2}, 0, 1, 1},
        {"both frequencies: ring back", {2, 0, 2}, 0, -1, 13},
        {"both frequencies: ring on", {2, 0, 2}, 13, 1, 0},
        {"200 kHz only: 0 to 2", {1, 0, 2}, 0, 1, 2},
        {"200 kHz only: 12 to 0", {1, 0, 2}, 12, 1, 0},
        {"200 kHz only: 5 to 10", {0, 0, 2}, 5, 1, 10},
        {"200 kHz only: back from 0", {1, 0, 2}, 0, -1, 12},
        {"one digital screen: 10 to 12", {2, 1, 2}, 10, 1, 12},
        {"one digital screen: back from 12", {2, 1, 2}, 12, -1, 10},
    };
    for (const tCase& c : cases) EXPECT_EQ(SonarTestStep(c.from, c.step, c.model), c.to) << c.name;
    // The eight levels feed the percentages in the sensitivity titles: screen 2 shows 100% and
    // screen 9 shows 0%.
    const int16_t levels[8] = {100, 80, 40, 0, 100, 80, 40, 0};
    EXPECT_TRUE(SonarTestTitle(2, levels, {}).Equals(tString("200KHz Max Sens (100%)")));
    EXPECT_TRUE(SonarTestTitle(9, levels, {}).Equals(tString("50KHz MinRange Sens(0%)")));
    EXPECT_TRUE(SonarTestTitle(11, levels, {2, 0, 2}).Equals(tString("Sonar Test Mode : Digital 2")));
    EXPECT_TRUE(SonarTestTitle(11, levels, {2, 2, 2}).Equals(tString("Sonar Test Mode : Digital")));
    // The amplitude bars: 2s capped at 255, scaled to 455 rows.
    EXPECT_EQ(SonarAmplitudeBarHeight(0), 0);
    // 64 doubles to 128, and 128 * 455 / 256 is 227 with the fraction dropped. 200 doubles to 400,
    // is capped at 255 and gives 453, so a bar stays a little short of the full 455 rows.
    EXPECT_EQ(SonarAmplitudeBarHeight(64), 227);
    EXPECT_EQ(SonarAmplitudeBarHeight(200), 453);
}

// The tuning plot's bars, cut into rectangles, give the picture of one
// column per bar from the bottom row up, for bars of every shape: none, one
// column, equal neighbours, steps up and down, towers and valleys, alternate
// heights, noise, bars reaching past the top of the surface, and heights of
// 0 or less; with the plot's own place and another.
TEST_F(FactoryTestPages, SonarAmplitudeBarsEqualOneColumnPerBar)
{
    struct tCase {
        const char* name;
        int32_t left;
        int32_t bottom;
        int32_t count;
        // Gives the height of column c. It is a plain function pointer, so the lambdas in the
        // table cannot capture anything and have to work out each shape from c alone.
        int16_t (*rows)(int32_t c);
    };
    const tCase cases[] = {
        {"none", 2, 477, kSonarTestPlotWidth, [](int32_t) -> int16_t { return 0; }},
        {"flat", 2, 477, kSonarTestPlotWidth, [](int32_t) -> int16_t { return 1; }},
        {"one column", 2, 477, kSonarTestPlotWidth, [](int32_t c) -> int16_t { return c == 300 ? 200 : 0; }},
        {"first and last column", 2, 477, kSonarTestPlotWidth,
         [](int32_t c) -> int16_t { return c == 0 || c == kSonarTestPlotWidth - 1 ? 50 : 3; }},
        {"stairs up", 2, 477, kSonarTestPlotWidth, [](int32_t c) -> int16_t { return static_cast<int16_t>(c / 7); }},
        {"stairs down", 2, 477, kSonarTestPlotWidth,
         [](int32_t c) -> int16_t { return static_cast<int16_t>((kSonarTestPlotWidth - c) / 3); }},
        {"towers and valleys", 2, 477, kSonarTestPlotWidth,
         [](int32_t c) -> int16_t { return static_cast<int16_t>(c % 40 < 20 ? 10 + c % 40 * 9 : 400 - c % 40 * 9); }},
        {"alternate", 2, 477, kSonarTestPlotWidth, [](int32_t c) -> int16_t { return c % 2 == 0 ? 2 : 77; }},
        {"noise", 2, 477, kSonarTestPlotWidth,
         [](int32_t c) -> int16_t { return static_cast<int16_t>((c * 7919 + c * c * 31) % 97); }},
        {"a ping", 2, 477, kSonarTestPlotWidth,
         [](int32_t c) -> int16_t {
             // Maps the column back to the sample it shows. Samples below 60 and those from 1501
             // to 1559 are strong echoes, the rest low noise; the + 1 keeps every column at least
             // one pixel high, even for an amplitude of 0.
             const int32_t i = c * kSonarTestSamples / kSonarTestPlotWidth;
             const bool echo = i < 60 || (i > 1500 && i < 1560);
             return static_cast<int16_t>(SonarAmplitudeBarHeight(echo ? 200 : (i * 37) % 23) + 1);
         }},
        {"past the top", 2, 477, kSonarTestPlotWidth,
         [](int32_t c) -> int16_t { return static_cast<int16_t>(c % 5 == 0 ? 600 : 470 + c % 13); }},
        {"zero and below", 2, 477, kSonarTestPlotWidth,
         [](int32_t c) -> int16_t { return static_cast<int16_t>(c % 3 == 0 ? -5 : c % 3 == 1 ? 0 : 9); }},
        {"elsewhere", 0, 300, 100, [](int32_t c) -> int16_t { return static_cast<int16_t>((c * 13) % 29); }},
        {"last column of the surface", 539, 479, 101,
         [](int32_t c) -> int16_t { return static_cast<int16_t>(c == 100 ? 480 : c % 4); }},
    };
    constexpr uint8_t kBar = 5;
    // The colour the fixture's screen is made with. The expected picture starts from it, so the
    // two must agree.
    constexpr uint8_t kBackdrop = 28;
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<int16_t> rows(static_cast<size_t>(k.count));
        for (int32_t c = 0; c < k.count; ++c) rows[static_cast<size_t>(c)] = k.rows(c);
        std::vector<uint8_t> expected(640 * 480, kBackdrop);
        for (int32_t c = 0; c < k.count; ++c) {
            // A height of h covers the rows from bottom - h + 1 to bottom: with bottom 477, a
            // height of 1 paints row 477 alone. A height of 600 would begin at row -122 and is cut
            // to row 0. For 0 or less the start lies beyond bottom, so the loop paints nothing.
            for (int32_t y = std::max(k.bottom - rows[static_cast<size_t>(c)] + 1, 0); y <= k.bottom; ++y) {
                expected[static_cast<size_t>(y * 640 + k.left + c)] = kBar;
            }
        }
        screen.Clear();
        view->SetColor(kColorPen, kBar);
        DrawSonarAmplitudeBars(*view, rows.data(), k.count, k.left, k.bottom);
        // Compares the whole surface, so a pixel painted outside the plot fails as well as a wrong
        // one inside it.
        EXPECT_EQ(std::memcmp(screen.Pixels(), expected.data(), expected.size()), 0);
    }
}

TEST_F(FactoryTestPages, SonarDigitalCheckLimitsAndMessage)
{
    // Feet and knots; the first digital screen expects temp 2 near 10 and
    // the water near 99; tolerances 4.
    const tSonarTestReadings good{50.0f, 59.5f, 99.0f, 10.0f, 13.5f};
    struct tCase {
        const char* name;
        int32_t screen;
        tSonarTestModel model;
        tSonarTestReadings r;
        const char* firstLine;  // empty: passes
    };
    // Copies the good readings and changes just the fields a row is about, so a failure in that
    // row can be traced to those fields.
    auto with = [&](auto change) {
        tSonarTestReadings r = good;
        change(r);
        return r;
    };
    // Depth may reach 49.0 and 51.0, while speed at exactly 58.0 or 61.0 is already refused. When
    // several readings are out, voltage is named before depth and depth before speed. With
    // tolerance 4 around 99 and 10, a water temperature of 94 and a second temperature of 14.5
    // fail. The second screen swaps the two expected temperatures, so the good readings fail
    // there.
    const tCase cases[] = {
        {"all in", 10, {2, 0, 2}, good, ""},
        {"depth 49.0 passes", 10, {2, 0, 2}, with([](auto& r) { r.depth = 49.0f; }), ""},
        {"depth 51.0 passes", 10, {2, 0, 2}, with([](auto& r) { r.depth = 51.0f; }), ""},
        {"depth 48.9 fails", 10, {2, 0, 2}, with([](auto& r) { r.depth = 48.9f; }), "Depth out of spec"},
        {"50 ft in metres (15.2) fails", 10, {2, 0, 2}, with([](auto& r) { r.depth = 15.24f; }), "Depth out of spec"},
        {"speed 58.0 fails", 10, {2, 0, 2}, with([](auto& r) { r.speed = 58.0f; }), "Speed out of spec"},
        {"speed 61.0 fails", 10, {2, 0, 2}, with([](auto& r) { r.speed = 61.0f; }), "Speed out of spec"},
        {"speed on the second screen always passes", 11, {2, 0, 2},
         with([](auto& r) { r.speed = 0.0f; r.waterTemp = 10.0f; r.temp2 = 99.0f; }), ""},
        {"speed and depth: depth named", 10, {2, 0, 2}, with([](auto& r) { r.speed = 0.0f; r.depth = 0.0f; }),
         "Depth out of spec"},
        {"and voltage: voltage named", 10, {2, 0, 2},
         with([](auto& r) { r.speed = 0.0f; r.depth = 0.0f; r.voltage = 11.7f; }), "Voltage out of spec"},
        {"the supply of 11.70 V", 10, {2, 0, 2}, with([](auto& r) { r.voltage = 11.7f; }), "Voltage out of spec"},
        {"voltage 14.15 fails", 10, {2, 0, 2}, with([](auto& r) { r.voltage = 14.15f; }), "Voltage out of spec"},
        {"both temperatures", 10, {2, 0, 2}, with([](auto& r) { r.waterTemp = 50.0f; r.temp2 = 50.0f; }),
         "Temp 1 & 2 out of spec"},
        {"water only", 10, {2, 0, 2}, with([](auto& r) { r.waterTemp = 94.0f; }), "Temp 1 out of spec"},
        {"temp 2 only", 10, {2, 0, 2}, with([](auto& r) { r.temp2 = 14.5f; }), "Temp 2 out of spec"},
        {"swapped on the second screen", 11, {2, 0, 2}, good, "Temp 1 & 2 out of spec"},
        {"one input: temp 2 passes", 10, {2, 0, 1}, with([](auto& r) { r.temp2 = 500.0f; }), ""},
        {"feature 3: water 50..100", 10, {2, 2, 2}, with([](auto& r) { r.waterTemp = 75.0f; r.temp2 = -40.0f; }), ""},
        {"feature 3: water 100 fails", 10, {2, 2, 2}, with([](auto& r) { r.waterTemp = 100.0f; }), "Temp 1 out of spec"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        const tString message = SonarDigitalCheck(c.screen, c.r, c.model, kSonarTestTolerance, kSonarTestTolerance);
        const std::string text = AsText(message);
        if (c.firstLine[0] == '\0') {
            EXPECT_EQ(text, "");
        } else {
            // Just the first line is compared here; the readings that follow it are checked after
            // the loop.
            EXPECT_EQ(text.substr(0, text.find('\n')), c.firstLine);
        }
    }
    // The readings follow the first line, times 10 and rounded.
    const tString two = SonarDigitalCheck(10, with([](auto& r) { r.voltage = 11.7f; r.depth = 50.04f; }),
                                          {2, 0, 2}, 4, 4);
    // 50.04 times 10 is 500.4 and rounds to 500, and 59.5 becomes 595. Depth is within its limits,
    // so voltage is what the first line names, but all the readings are listed. A model with one
    // temperature input has a single Temp line in place of Temp1 and Temp2.
    EXPECT_EQ(AsText(two), "Voltage out of spec\n500 Depth\n595 Speed\n117 Voltage\n990 Temp1\n100 Temp2");
    const tString one = SonarDigitalCheck(10, with([](auto& r) { r.voltage = 11.7f; }), {2, 0, 1}, 4, 4);
    EXPECT_EQ(AsText(one), "Voltage out of spec\n500 Depth\n595 Speed\n117 Voltage\n990 Temp");
}

TEST_F(FactoryTestPages, SonarTestPageStartsWithToleranceAndWithoutCalibration)
{
    MakeStart();
    auto& sonar = Open<tSonarTestPage>();
    EXPECT_TRUE(sonar.inChain);
    EXPECT_FALSE(sonar.calibrated);
    EXPECT_EQ(sonar.toleranceLow, 4);
    EXPECT_EQ(sonar.toleranceHigh, 4);
    // Until a calibration has been made, every entry holds -1.
    for (int16_t c : sonar.calibration) EXPECT_EQ(c, -1);
    EXPECT_EQ(sonar.CurrentScreen(), 0);
    EXPECT_TRUE(sonar.title.Equals(tString("Sonar Test Mode : 200KHz tuning")));
    // Opening the page switches on the test override of the sonar object, which the whole process
    // shares. That is why the test leaves through EXIT, which must switch it off again.
    EXPECT_EQ(tSonar::The().TestFlag(), 1);
    // The tuning screen's test ping: 200 kHz, BLen 200, period 100.
    const tSonarTestPing ping = tSonar::The().GetPingValues();
    EXPECT_EQ(ping.channel0, 0);
    EXPECT_EQ(ping.bLen, 200);
    EXPECT_EQ(ping.period, 100);
    EXPECT_EQ(ping.rcvInt, 50);
    // MENU returns to screen 0; EXIT switches the override off.
    sonar.current = 5;
    Keys({kWindowMenuPress, kWindowMenuRelease});
    EXPECT_EQ(sonar.current, 0);
    Keys({kWindowExitPress, kWindowExitRelease});
    EXPECT_EQ(tSonar::The().TestFlag(), 0);
    (void)TakeRequests();
}

TEST_F(FactoryTestPages, SonarDigitalScreenPassesOnlyWithTheSupplyInRange)
{
    MakeStart();
    auto& sonar = Open<tSonarTestPage>();
    sonar.model = tSonarTestModel{2, 0, 2};
    // The page looks up its screen through this list. With the model set above, which has both
    // frequencies and two digital screens, nothing is skipped, and an identity list makes current
    // the screen number itself.
    for (int32_t i = 0; i < kSonarTestScreens; ++i) sonar.screens[i] = i;
    sonar.current = kSonarDigitalScreen1;
    // The supply is kept in hundredths of a volt, so 1350 stands for 13.50 V. It lives in a
    // service that outlasts the test, so the old value is noted here and written back at the end.
    const int32_t supplyBefore = tTestsService::The().supplyVoltage.load();
    struct tCase {
        int32_t supply;
        const char* voltageText;
        bool passes;
    };
    const tCase cases[] = {{1350, "13.50", true}, {1170, "11.70", false}, {1415, "14.15", false}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.supply);
        tTestsService::The().supplyVoltage = c.supply;
        ASSERT_TRUE(InTask([&] { sonar.TakeReadings(); }));
        EXPECT_FLOAT_EQ(sonar.readings.voltage, static_cast<float>(c.supply) * 0.01f);
        EXPECT_EQ(AsText(sonar.FieldText(kSonarTestVoltage)), c.voltageText);
        // These four are overwritten after TakeReadings, which would otherwise replace them with
        // live values. They lie within the limits of the first digital screen, which leaves the
        // voltage as the one reading that can decide the result.
        sonar.readings.depth = 50.0f;
        sonar.readings.speed = 59.5f;
        sonar.readings.waterTemp = 99.0f;
        sonar.readings.temp2 = 10.0f;
        (void)TakeRequests();
        const uint8_t before = Palette();
        ASSERT_TRUE(InTask([&] { sonar.Evaluate(); }));
        // A pass flips the palette; a failure opens the error message.
        EXPECT_EQ(Palette() != before, c.passes);
        EXPECT_EQ(Opened(TakeRequests()).empty(), c.passes);
        const std::string check = AsText(sonar.lastCheck);
        EXPECT_EQ(check.substr(0, check.find('\n')), c.passes ? "" : "Voltage out of spec");
        // The digital screen shows its reading fields.
        for (int16_t f : {kSonarTestDepth, kSonarTestVoltage, kSonarTestSpeed, kSonarTestWaterTemp, kSonarTestTemp2}) {
            EXPECT_EQ(sonar.ControlAt(f)->visible, 1) << f;
        }
    }
    tTestsService::The().supplyVoltage = supplyBefore;
    // EXIT is not pressed in this test, so the override that opening the page switched on is
    // cleared directly.
    ASSERT_TRUE(InTask([&] { tSonar::The().SetTestFlag(0); }));
}

TEST_F(FactoryTestPages, SonarDebugPageStoresCommitsAndRemembersOnClose)
{
    // Set beforehand, so that the 0 read after the first close shows that the page cleared it.
    tSonar::The().SetTestFlag(1);
    // Open is not used, because this page is made from its row in the page class table and needs
    // no start page. The cast at the end gives null when the row makes some other window, and the
    // callers check for that.
    auto open = [&] {
        EXPECT_TRUE(InTask([&] {
            tPageArgs args;
            args.pageId = tPageId{1, 1014};
            args.windowMutex = &manager.WindowMutex();
            args.view = view;
            args.pageManager = &manager;
            const tPageClassRow* row = FindPageClass(args.pageId);
            ASSERT_NE(row, nullptr);
            page = row->make(args);
            page->HandleEvent(kWindowOpen, 0, 0);
        }));
        return dynamic_cast<tSonarDebugPage*>(page.Get());
    };
    tSonarDebugPage* debug = open();
    ASSERT_NE(debug, nullptr);
    // Centred on the screen.
    EXPECT_EQ(debug->x, (640 - 429) / 2);
    EXPECT_EQ(debug->y, (480 - 377) / 2);
    EXPECT_FALSE(debug->Checked(kDebugOverride));
    // Closing without a change: record 16 as read (seven zero bytes), stored,
    // committed; the override off.
    ASSERT_TRUE(InTask([&] { debug->Close(); }));
    EXPECT_EQ(tSonar::The().TestFlag(), 0);
    tSonarTestFlags flags;
    ASSERT_TRUE(InTask([&] { tSonarClient().LoadSonarItem16(flags); }));
    EXPECT_EQ(flags, tSonarTestFlags{});
    int32_t commit = -1;
    ASSERT_TRUE(InTask([&] { commit = tDataStorageClient().CommitRecord(16, 0); }));
    EXPECT_EQ(commit, 0);
    // Switches, the two remembered values and the override: kept.
    debug = open();
    ASSERT_NE(debug, nullptr);
    debug->SetChecked(kDebugFinmark, true);
    debug->SetChecked(kDebugDisableDigital, true);
    debug->SetChecked(kDebugOverride, true);
    debug->SetChecked(kDebugMiscBool, true);
    // The values set here are kept in three places, which the checks below visit in turn: the
    // switches in stored record 16, BL and voltage in the running sonar object, ping period and
    // discrimination in static members of the page, which outlast the window.
    debug->SetNumber(kDebugPingPeriod, 250);
    debug->SetNumber(kDebugDiscrimination, 3);
    debug->SetNumber(kDebugBl, 400);
    debug->SetNumber(kDebugVoltage, 55);
    ASSERT_TRUE(InTask([&] { debug->Close(); }));
    EXPECT_EQ(tSonar::The().TestFlag(), 1);
    EXPECT_EQ(tSonar::The().MiscDebug(), 1);
    EXPECT_EQ(tSonar::The().GetPingValues().bLen, 400);
    EXPECT_EQ(tSonar::The().ReceiveGain(), 55);
    ASSERT_TRUE(InTask([&] { tSonarClient().LoadSonarItem16(flags); }));
    EXPECT_EQ(flags.flag[1], 1);
    EXPECT_EQ(flags.flag[5], 1);
    EXPECT_EQ(flags.flag[0], 0);
    debug = open();
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(debug->Number(kDebugPingPeriod), 250);
    EXPECT_EQ(debug->Number(kDebugDiscrimination), 3);
    EXPECT_TRUE(debug->Checked(kDebugFinmark));
    EXPECT_TRUE(debug->Checked(kDebugDisableDigital));
    // The override is the one switch that is not remembered. It shows as off although the last
    // close left TestFlag at 1, and closing the page in that state sets the flag back to 0.
    EXPECT_FALSE(debug->Checked(kDebugOverride));
    EXPECT_EQ(debug->Number(kDebugBl), 400);
    ASSERT_TRUE(InTask([&] { debug->Close(); }));
    EXPECT_EQ(tSonar::The().TestFlag(), 0);
    // The sonar object and the page's static values outlast this test, so both are reset for the
    // tests that follow.
    ASSERT_TRUE(InTask([&] { tSonar::The().ResetForTest(); }));
    tSonarDebugPage::pingPeriod = tSonarDebugPage::discrimination = 0;
    (void)TakeRequests();
}

// Puts devices of the given kinds (mounted or not) into the drive slots for
// the test's time; the slots are given back afterwards.
class tDriveSlots {
public:
    struct tSlot {
        int32_t kind;
        bool mounted;
    };
    explicit tDriveSlots(std::initializer_list<tSlot> slots)
    {
        tDriveManager& drives = TheDriveManager();
        // Holds a reference to each device now in a slot, which keeps it alive until the
        // destructor puts it back.
        for (int i = 0; i < kDriveSlots; ++i) mSaved[i] = drives.Device(i);
        int i = 0;
        // i numbers the slots in the order of the list and also goes into the device's first
        // number, 100 + i. A kind for which no device is made leaves its slot empty.
        for (const tSlot& s : slots) {
            tSharedRef<tStorageDevice> device = StorageDeviceMaker(s.kind)(static_cast<int16_t>(100 + i),
                                                                           static_cast<int16_t>(i));
            if (device) {
                device->kind = s.kind;
                device->mounted = s.mounted ? 1 : 0;
            }
            (void)drives.SetDevice(i++, device);
        }
        // Empties the slots behind the list, so that a device that was there before cannot enter
        // the page's result.
        for (; i < kDriveSlots; ++i) (void)drives.SetDevice(i, {});
    }
    ~tDriveSlots()
    {
        for (int i = 0; i < kDriveSlots; ++i) (void)TheDriveManager().SetDevice(i, mSaved[i]);
    }

private:
    tSharedRef<tStorageDevice> mSaved[kDriveSlots];
};

TEST_F(FactoryTestPages, MmcTestChecksEveryCardSlot)
{
    struct tCase {
        const char* name;
        std::vector<tDriveSlots::tSlot> slots;
        const char* cardA;
        const char* cardB;
        bool toggles;
    };
    // Memory cards and disk images count as card slots, a raw drive does not. The first counted
    // slot writes Card A, the second Card B and the third Card A again: in the last row the Failed
    // of slot one is replaced by the Passed of slot three. The palette still does not switch
    // there, because one of the three slots failed.
    const std::vector<tCase> cases = {
        // Nothing to check is no pass: both fields say so.
        {"no card slot", {{kDeviceRawDrive, true}}, "No card slot", "No card slot", false},
        {"one slot with a card", {{kDeviceRawDrive, true}, {kDeviceMemoryCard, true}}, "Passed", "", true},
        {"one empty slot", {{kDeviceMemoryCard, false}}, "Failed", "", false},
        {"two slots, the second empty", {{kDeviceMemoryCard, true}, {kDeviceDiskImage, false}}, "Passed", "Failed",
         false},
        {"three slots: the third writes Card A", {{kDeviceMemoryCard, false}, {kDeviceMemoryCard, true},
                                                  {kDeviceDiskImage, true}},
         "Passed", "Passed", false},
    };
    MakeStart();
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<tDriveSlots> slots;
        ASSERT_TRUE(InTask([&] {
            // An initializer list cannot be built from a vector, so it is written out for each
            // size the table uses, one to three slots. A row with four slots would need a case of
            // its own, since the default takes the first three.
            switch (c.slots.size()) {
            case 1: slots = std::make_unique<tDriveSlots>(std::initializer_list<tDriveSlots::tSlot>{c.slots[0]}); break;
            case 2:
                slots = std::make_unique<tDriveSlots>(std::initializer_list<tDriveSlots::tSlot>{c.slots[0], c.slots[1]});
                break;
            default:
                slots = std::make_unique<tDriveSlots>(
                    std::initializer_list<tDriveSlots::tSlot>{c.slots[0], c.slots[1], c.slots[2]});
            }
        }));
        auto& mmc = Open<tMmcCardTestPage>();
        EXPECT_EQ(AsText(mmc.FieldText(kMmcCardA)), c.cardA);
        EXPECT_EQ(AsText(mmc.FieldText(kMmcCardB)), c.cardB);
        // Every data-changed event and the keys run it again; each run that
        // passes toggles the palette.
        for (int32_t event : {kWindowUpdate, kWindowDownRelease, kWindowMenuRelease}) {
            // Read again before each event, because a run that passes leaves the palette switched.
            const uint8_t before = Palette();
            Keys({event});
            EXPECT_EQ(Palette() != before, c.toggles) << event;
        }
        // Gives the old devices back in a task. Left to the end of the loop body, the destructor
        // would do it on the test thread.
        ASSERT_TRUE(InTask([&] { slots.reset(); }));
    }
}

// Where the glyphs of text (font 19, centred on x = 320, as the version lines
// are drawn) stand on the screen in one colour other than the backdrop
// around them: true when some row places them there.
bool ShowsCentredLine(const uint8_t* screen, const std::string& text)
{
    // Draws the text alone on a screen of colour 0, in colour 1 and with a transparent outline.
    // What is not 0 afterwards is exactly the shape of the glyphs.
    tPageScreen alone(0, "system");
    alone.view->SetFont(19);
    alone.view->SetColor(kColorText, 1);
    alone.view->SetColor(kColorTextOutline, kPixelTransparent);
    alone.view->DrawText(320, 0, tString(text.c_str()), kTextCentreX, 0);
    std::vector<int32_t> mask;
    std::vector<int32_t> gaps;  // pixels between the glyphs
    // Sorts the first 40 rows into glyph pixels and the rest. Both lists hold plain pixel indexes
    // in rising order, which the row limits below rely on.
    for (int32_t i = 0; i < 640 * 40; ++i) (alone.Pixels()[i] != 0 ? mask : gaps).push_back(i);
    // Without any glyph pixel there is no shape to look for and no first pixel to take the ink
    // from, so the text counts as not shown.
    if (mask.empty()) return false;
    int32_t left = 639;
    int32_t right = 0;
    for (const int32_t m : mask) {
        left = std::min(left, m % 640);
        right = std::max(right, m % 640 + 1);
    }
    // Keeps the background pixels inside the text's own box. The columns are limited by left and
    // right, the rows by the first and last glyph pixel.
    std::erase_if(gaps, [&](int32_t g) { return g % 640 < left || g % 640 >= right || g < mask.front() || g > mask.back(); });
    // Moves the shape down one row at a time, to row 440 at most, so that its 40 rows stay on the
    // screen. The columns need no search: both texts are centred on 320.
    for (int32_t top = 0; top + 40 <= 480; ++top) {
        const uint8_t* at = screen + top * 640;
        // The ink is whatever the screen has under the first glyph pixel, so the caller need not
        // know the colour of the line.
        const uint8_t ink = at[mask[0]];
        if (!std::all_of(mask.begin(), mask.end(), [&](int32_t m) { return at[m] == ink; })) continue;
        // The text's own background around the glyphs, not a block of ink.
        const auto background = std::count_if(gaps.begin(), gaps.end(), [&](int32_t g) { return at[g] != ink; });
        // Nine tenths of the gaps must differ from the ink. That leaves room for a few pixels of
        // the same colour close by, while a solid block of ink, which also covers every glyph
        // pixel, has no gap that differs and is refused.
        if (background * 10 >= static_cast<std::ptrdiff_t>(gaps.size()) * 9) return true;
    }
    return false;
}

TEST_F(FactoryTestPages, TheCardTestPageSaysWhatTheProgramRunsOn)
{
    // The build line names the system the program runs on (uname), not
    // another one.
    utsname host{};
    ASSERT_EQ(::uname(&host), 0);
    const std::string own = std::string("Build: PC-") + host.sysname;
    MakeStart();
    std::unique_ptr<tDriveSlots> slots;
    ASSERT_TRUE(InTask([&] {
        slots = std::make_unique<tDriveSlots>(std::initializer_list<tDriveSlots::tSlot>{{kDeviceMemoryCard, true}});
    }));
    auto& mmc = Open<tMmcCardTestPage>();
    ASSERT_TRUE(InTask([&] { mmc.Paint(); }));
    // Looking for names that must not be there shows that the search can fail too; one that
    // matched any text would report these as well. The name of the system the test runs on is left
    // out of the loop.
    static const char* const kOthers[] = {"Build: PC-Win32", "Build: PC-Darwin"};
    EXPECT_TRUE(ShowsCentredLine(screen.Pixels(), own)) << own;
    for (const char* other : kOthers) {
        if (own != other) {
            EXPECT_FALSE(ShowsCentredLine(screen.Pixels(), other)) << other;
        }
    }
    EXPECT_TRUE(WritePng(screen.OutputPath("card_test_page.png"), 640, 480, screen.Pixels()));
    ASSERT_TRUE(InTask([&] { slots.reset(); }));
}

TEST_F(FactoryTestPages, HdTestRefusesADriveThatIsNoHardDrive)
{
    MakeStart();
    std::unique_ptr<tDriveSlots> slots;
    ASSERT_TRUE(InTask([&] {
        slots = std::make_unique<tDriveSlots>(std::initializer_list<tDriveSlots::tSlot>{{kDeviceMemoryCard, true}});
    }));
    auto& hd = Open<tHdCardTestPage>();
    EXPECT_TRUE(hd.DriveText().Equals(tString("Testing...")));
    // The first blink event runs the test only after a paint.
    ASSERT_TRUE(InTask([&] { hd.OnBroadcast(1); }));
    EXPECT_FALSE(hd.tested);
    ASSERT_TRUE(InTask([&] {
        hd.Paint();
        hd.OnBroadcast(1);
    }));
    EXPECT_TRUE(hd.tested);
    // A memory card is no hard drive, so the page names the wrong kind. A raw drive that is not
    // mounted, tried next, is the right kind and gives Failed. Neither fills any status row.
    EXPECT_EQ(AsText(hd.DriveText()), "Not ATA FAT");
    EXPECT_EQ(hd.StatusRowCount(), 0);
    ASSERT_TRUE(InTask([&] {
        // The first set must be gone before the second is made. Otherwise the second would save
        // the test's card as the old device, and the first, destroyed by the assignment, would
        // then put the real old devices over the new drive.
        slots.reset();
        slots = std::make_unique<tDriveSlots>(std::initializer_list<tDriveSlots::tSlot>{{kDeviceRawDrive, false}});
    }));
    Keys({kWindowUpPress, kWindowUpRelease});
    EXPECT_EQ(AsText(hd.DriveText()), "Failed");
    EXPECT_EQ(hd.StatusRowCount(), 0);
    ASSERT_TRUE(InTask([&] { slots.reset(); }));
}

TEST_F(FactoryTestPages, TheFinalStepErasesTheStoreAndKeepsDemoModeOn)
{
    ASSERT_TRUE(InTask([&] {
        // Stored as off, so that the true read back can only come from the final step.
        StoreDemoMode(false);
    }));
    // Static, because the callback has no captures and can reach nothing local. A static keeps its
    // value when the test is repeated, hence the reset to 0 after it.
    static int offs = 0;
    offs = 0;
    ASSERT_TRUE(InTask([&] { FactoryFinalStep([] { ++offs; }); }));
    EXPECT_EQ(offs, 1);
    bool demo = false;
    ASSERT_TRUE(InTask([&] { demo = LoadDemoMode(); }));
    EXPECT_TRUE(demo);
    // Every 16 KB block of the data file is erased but the one that holds the
    // committed demo-mode record.
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    // The loop below reads whole blocks of 16384 bytes, so a file that ended within a block would
    // take it past the end.
    ASSERT_EQ(bytes.size() % 16384, 0u);
    int32_t written = 0;
    for (size_t block = 0; block < bytes.size(); block += 16384) {
        bool erased = true;
        // A block counts as erased when every byte is 0xFF; the loop leaves it at the first other
        // byte.
        for (size_t i = block; i < block + 16384 && erased; ++i) erased = bytes[i] == 0xFF;
        written += erased ? 0 : 1;
    }
    EXPECT_EQ(written, 1);
}

}  // namespace

// ---- "Ethernet Card Test" against a peer on a TAP device ----------------------------------


namespace {

// The 0x02 in the first byte marks a locally administered address, which no network card has from
// its maker.
constexpr uint8_t kPeerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr uint32_t kPeerAddress = 0x0A000001;  // 10.0.0.1
constexpr uint32_t kUnitAddress = 0x0A000002;  // 10.0.0.2

// Puts the number together byte by byte, so neither the byte order of the host nor the alignment
// of p matters: the bytes 0x08 and 0x06 give 0x0806.
uint16_t Be16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t Be32(const uint8_t* p)
{
    return static_cast<uint32_t>(Be16(p)) << 16 | Be16(p + 2);
}

// Writes the low 16 bits of v and drops the rest, so SetBe32 can hand it either half of its value.
void SetBe16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void SetBe32(uint8_t* p, uint32_t v)
{
    SetBe16(p, v >> 16);
    SetBe16(p + 2, v & 0xFFFF);
}

// RFC 1071 over big-endian words, as a peer's own stack computes it.
uint16_t PeerChecksum(const uint8_t* p, size_t n)
{
    uint64_t sum = 0;
    // Bytes at even positions are the high halves of the words, and an odd last byte counts as if
    // a zero followed. Over data that already holds its right checksum the result is 0, which is
    // how Run checks the unit's frames.
    for (size_t i = 0; i < n; ++i) sum += (i % 2 == 0) ? static_cast<uint32_t>(p[i]) << 8 : p[i];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

// The factory test peer on the host side of a TAP device: it answers ARP
// and echo requests as its mode says and notes what the unit sent.
class tTapPeer {
public:
    // kSilent leaves ARP unanswered as well, so the unit does not learn where to send a ping. The
    // other two answer ARP; kAnswer then returns the number it was sent and kWrongNumber that
    // number plus one.
    enum eMode { kSilent, kAnswer, kWrongNumber };

    // Makes the device and brings it up, which normally takes root rights. On failure reason says
    // which step did not work, and the destructor closes whatever was opened.
    bool Open(std::string& reason)
    {
        fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            reason = "no /dev/net/tun";
            return false;
        }
        ifreq request{};
        // IFF_NO_PI leaves out the four bytes the driver would otherwise put before each frame.
        // All offsets in Run count from the first byte of the Ethernet header and depend on it.
        request.ifr_flags = IFF_TAP | IFF_NO_PI;
        // The remainder keeps the name at ten characters or fewer, within IFNAMSIZ, and the
        // process id keeps programs that run together apart.
        std::snprintf(request.ifr_name, IFNAMSIZ, "ustap%d", static_cast<int>(getpid() % 100000));
        if (ioctl(fd, TUNSETIFF, &request) != 0) {
            reason = "TAP devices cannot be made here";
            return false;
        }
        // The driver writes the name it really used back into the request.
        name = request.ifr_name;
        // Interface flags are set through an ordinary socket, not through the TAP descriptor. The
        // socket can be closed at once, as the interface stays up without it.
        const int control = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq flags{};
        std::snprintf(flags.ifr_name, IFNAMSIZ, "%s", name.c_str());
        flags.ifr_flags = IFF_UP;
        const bool up = control >= 0 && ioctl(control, SIOCSIFFLAGS, &flags) == 0;
        if (control >= 0) ::close(control);
        if (!up) reason = "the TAP device cannot be brought up";
        return up;
    }

    void Start()
    {
        thread = std::thread([this] { Run(); });
    }

    ~tTapPeer()
    {
        // Run looks at stop after each wait of at most 20 ms, so the join returns soon. The
        // descriptor is closed after it, for the thread may still be reading; closing it also
        // removes the TAP device.
        stop = true;
        if (thread.joinable()) thread.join();
        if (fd >= 0) ::close(fd);
    }

    // An echo reply from the peer to the unit, carrying number.
    void SendEchoReply(uint32_t number, uint32_t sentMs)
    {
        // 14 bytes of Ethernet header, 20 of IP and 16 of ICMP; the IP length written below is the
        // last two together, 36. Fields not set stay 0, among them the ICMP type, which makes this
        // an echo reply.
        uint8_t frame[14 + 20 + 16] = {};
        std::memcpy(frame, unitMac, 6);
        std::memcpy(frame + 6, kPeerMac, 6);
        SetBe16(frame + 12, 0x0800);
        uint8_t* ip = frame + 14;
        ip[0] = 0x45;
        SetBe16(ip + 2, 36);
        ip[8] = 64;
        ip[9] = 1;
        SetBe32(ip + 12, kPeerAddress);
        SetBe32(ip + 16, kUnitAddress);
        // Computed last and while its own two bytes are still 0, as the checksum requires. The
        // ICMP one below follows the same order.
        SetBe16(ip + 10, PeerChecksum(ip, 20));
        uint8_t* icmp = ip + 20;
        // The number stands twice: in the identifier and sequence fields of the header and again
        // as the first word of the data, with the sending time behind it.
        SetBe32(icmp + 4, number);
        SetBe32(icmp + 8, number);
        SetBe32(icmp + 12, sentMs);
        SetBe16(icmp + 2, PeerChecksum(icmp, 16));
        (void)::write(fd, frame, sizeof frame);
    }

    int fd = -1;
    std::string name;
    // These are atomic because the test thread changes the mode and reads the counters while Run
    // works in its own thread.
    std::atomic<int> mode{kSilent};
    std::atomic<bool> stop{false};
    std::atomic<int> requests{0};
    std::atomic<int> badRequests{0};
    std::atomic<uint32_t> lastNumber{0};
    // Copied from an ARP request before the mode is looked at, so a silent peer learns it too.
    // SendEchoReply needs it as the destination and is of use only after such a request.
    uint8_t unitMac[6] = {};

private:
    void Run()
    {
        uint8_t frame[2048];
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(fd, frame, sizeof frame);
            if (n < 14) continue;
            const uint16_t type = Be16(frame + 12);
            // An ARP request (operation 1) that asks for the peer's address. 42 bytes are the
            // Ethernet header and the 28 bytes of ARP behind it; a shorter frame would leave the
            // fields read here unfilled.
            if (type == 0x0806 && n >= 42 && Be16(frame + 20) == 1 && Be32(frame + 38) == kPeerAddress) {
                std::memcpy(unitMac, frame + 22, 6);
                if (mode == kSilent) continue;
                uint8_t reply[42] = {};
                std::memcpy(reply, frame + 6, 6);
                std::memcpy(reply + 6, kPeerMac, 6);
                SetBe16(reply + 12, 0x0806);
                std::memcpy(reply + 14, frame + 14, 6);  // hardware and protocol kinds and sizes
                SetBe16(reply + 20, 2);
                std::memcpy(reply + 22, kPeerMac, 6);
                SetBe32(reply + 28, kPeerAddress);
                std::memcpy(reply + 32, frame + 22, 10);  // the asker's MAC and address
                (void)::write(fd, reply, sizeof reply);
            } else if (type == 0x0800 && n >= 14 + 20 + 16 && frame[14 + 9] == 1 && frame[14 + 20] == 8) {
                const uint8_t* ip = frame + 14;
                const uint8_t* icmp = ip + 20;
                // Both checksums must come out as 0, the time to live must be 250 and the type of
                // service 0, and the addresses must be those of unit and peer. The ICMP length
                // comes from the IP header, because a short frame may carry padding at its end.
                const bool good = PeerChecksum(ip, 20) == 0 && PeerChecksum(icmp, Be16(ip + 2) - 20u) == 0 &&
                                  ip[8] == 250 && ip[1] == 0 && Be32(ip + 12) == kUnitAddress &&
                                  Be32(ip + 16) == kPeerAddress && std::memcmp(frame, kPeerMac, 6) == 0;
                // A bad request is still counted and answered, so the fault appears in badRequests
                // and not as a reply that fails to come.
                if (!good) ++badRequests;
                lastNumber = Be32(icmp + 4);
                ++requests;
                if (mode == kAnswer) SendEchoReply(Be32(icmp + 4), Be32(icmp + 12));
                if (mode == kWrongNumber) SendEchoReply(Be32(icmp + 4) + 1, Be32(icmp + 12));
            }
        }
    }

    std::thread thread;
};

std::string Trimmed(const tString& text)
{
    tSharedRef<char> chars = text.ToText();
    // Drops trailing spaces in the loop below, so a field that holds nothing but spaces compares
    // equal to an empty string.
    std::string s = chars ? chars.Get() : "";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

TEST_F(FactoryTestPages, EthernetTestPingsThePeerOnTheUnitsPort)
{
    tTapPeer peer;
    std::string reason;
    if (!peer.Open(reason)) ORACLE_MISSING() << reason << " (root and /dev/net/tun needed)";
    // The port is told its device before it is initialized and opened, so it opens on the TAP
    // device. The ping state is then cleared, so that nothing from an earlier test is taken for a
    // reply.
    ASSERT_TRUE(EthSetCaptureDevice(peer.name.c_str()));
    (void)EthInit();
    ASSERT_TRUE(EthDeviceOpen());
    NetResetPing();
    peer.Start();
    MakeStart();
    auto& ethernet = Open<tEthernetTestPage>();
    EXPECT_TRUE(ethernet.title.Equals(tString("Ethernet Card Test")));
    EXPECT_EQ(Trimmed(ethernet.FieldText(kEthStatus)), "Test not started");
    const auto status = [&] { return Trimmed(ethernet.FieldText(kEthStatus)); };
    // Looks for the reply as the idle event does, until the status changes.
    const auto awaitReply = [&](const std::string& from) {
        // The wait ends when the status changes or after three seconds. Running out of time is no
        // failure here; the status check after the call reports it.
        const int64_t deadline = HostMonotonicMs() + 3000;
        while (status() == from && HostMonotonicMs() < deadline) {
            ASSERT_TRUE(InTask([&] { ethernet.OnBroadcast(42); }));
            HostSleepMs(10);
        }
    };

    // A peer that does not answer: its hardware address is never found.
    Keys({kWindowUpPress, kWindowUpRelease});
    // No wait is needed, as the status is already there when the key's task has ended. The search
    // for the hardware address failed, so no echo request was sent and the peer's count stays at
    // 0.
    EXPECT_EQ(status(), "Can't find 10.0.0.1");
    EXPECT_EQ(Trimmed(ethernet.FieldText(kEthDelay)), "");
    EXPECT_FALSE(ethernet.testing);
    EXPECT_EQ(peer.requests.load(), 0);

    // The right answer: passed, a delay of at least 1 ms, the palette
    // switched; the own addresses are shown.
    peer.mode = tTapPeer::kAnswer;
    const uint8_t before = Palette();
    Keys({kWindowDownPress, kWindowDownRelease});
    awaitReply("Testing...");
    EXPECT_EQ(status(), "Passed");
    EXPECT_GE(std::stoi(Trimmed(ethernet.FieldText(kEthDelay))), 1);
    EXPECT_NE(Palette(), before);
    // The peer must have received the very number the page believes it sent.
    EXPECT_EQ(peer.lastNumber.load(), ethernet.sentNumber);
    EXPECT_EQ(Trimmed(ethernet.FieldText(kEthIp)), "10.0.0.2");
    char mac[24];
    const uint8_t* own = EthStationAddress();
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", own[0], own[1], own[2], own[3], own[4], own[5]);
    EXPECT_EQ(Trimmed(ethernet.FieldText(kEthMac)), mac);
    EXPECT_EQ(std::memcmp(peer.unitMac, own, 6), 0);

    // A reply with another number: both numbers, no palette switch.
    peer.mode = tTapPeer::kWrongNumber;
    const uint8_t passed = Palette();
    Keys({kWindowLeftPress, kWindowLeftRelease});
    awaitReply("Testing...");
    // The number received comes first and the one sent second: after sending 5 the field reads
    // 6!=5.
    EXPECT_EQ(status(), std::to_string(ethernet.sentNumber + 1) + "!=" + std::to_string(ethernet.sentNumber));
    EXPECT_EQ(Palette(), passed);

    // A reply when no test runs.
    const std::string mismatch = status();
    // Sent by the test thread itself, with no request before it. The mismatch has ended the test,
    // so the page has to report the number and not compare it with the last one sent.
    peer.SendEchoReply(77, static_cast<uint32_t>(HostMonotonicMs()));
    awaitReply(mismatch);
    EXPECT_EQ(status(), "77 while not testing!");
    EXPECT_EQ(peer.badRequests.load(), 0);
    // The runs with the right and the wrong answer sent one request each; the silent run sent
    // none.
    EXPECT_EQ(peer.requests.load(), 2);

    // The port is closed while its TAP device still exists; the peer's destructor removes the
    // device when the test returns.
    EthClose();
    NetResetPing();
}

TEST_F(FactoryTestPages, EthernetTestNumberIsNeverZeroOrAllOnes)
{
    struct tCase {
        uint32_t drawn, sent;
    };
    // 0 and 0xFFFFFFFF are both replaced by 2989, and other numbers pass unchanged. 2989 itself
    // may also be drawn and is sent as it is.
    const tCase cases[] = {{0, 2989}, {0xFFFFFFFF, 2989}, {1, 1}, {0x7FFFFFFF, 0x7FFFFFFF}, {2989, 2989}};
    for (const tCase& c : cases) EXPECT_EQ(EthernetTestNumber(c.drawn), c.sent) << c.drawn;
}
