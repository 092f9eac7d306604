// The set-up pages driven by their keys as the GroupManager hands them over:
// the refused-key tones of the sliders at their ends, the check boxes of
// the Communication Ports page that exclude each other, its height without
// the DGPS boxes, the Map Datum list, and the buttons that open the GPS
// set-up pages. The records are those of the process's data store, removed
// before and after each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/builtin_bitmaps.h"
#include "graphics/display_settings.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "plotter/pages/gps_setup_pages.h"
#include "plotter/pages/loran_setup_page.h"
#include "plotter/pages/map_fix_page.h"
#include "position/geodesy/coordinate_settings.h"
#include "position/geodesy/datums.h"
#include "position/serial/serial_settings.h"
#include "support/page_driver.h"
#include "support/task_harness.h"
#include "system/setup/display_setup_pages.h"
#include "system/setup/position_setup_pages.h"
#include "ui/controls/check_box.h"
#include "ui/controls/push_button.h"
#include "ui/controls/scroll_list.h"
#include "ui/controls/tick_slider.h"
#include "ui/services/audio_client.h"
#include "ui/services/sounds.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr int32_t kTouchedGroups[] = {kDisplaySettingsGroup, kAudioSettingsGroup, kSerialPortSettingsGroup,
                                      kCoordinateSettingsGroup};

class SetupPageKeys : public ::testing::Test, public tPageDriver {
protected:
    void SetUp() override
    {
        DropRequests();
        ForgetRecords();
        ASSERT_TRUE(InTask([] {
            static bool registered = false;
            if (!registered) RegisterBuiltinBitmaps();
            registered = true;
        }));
        mPixels.assign(640 * 480, 0);
        mContext = tSharedRef<tGraphicsContext>::New(mPixels.data(), 640, 480, &ResourceManager());
        ASSERT_EQ(mSurface.Bind(tSharedRef<tCountedObject>(mContext)), 0);
        mView = tSharedRef<tView>::New();
        mView->SetSurface(mSurface);
        UseStartDisplaySettings();
    }
    void TearDown() override
    {
        Release();
        DropRequests();
        ForgetRecords();
        UseStartDisplaySettings();
    }
    static void ForgetRecords()
    {
        ASSERT_TRUE(InTask([] {
            tDataStorageClient store;
            for (int32_t g : kTouchedGroups) (void)store.DeleteRecordGroup(g);
        }));
    }
    template <class T>
    T* Open(int32_t number)
    {
        return tPageDriver::Open<T>(tPageId{1, number}, mView);
    }
    void Presses(tWindow* page, int32_t event, int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) Press(page, event);
    }

    std::vector<uint8_t> mPixels;
    tSharedRef<tGraphicsContext> mContext;
    tCountedHandle mSurface;
    tSharedRef<tView> mView;
};

TEST_F(SetupPageKeys, SlidersGiveOneRefusedToneForEachPressPastTheirEnds)
{
    struct tCase {
        const char* what;
        int32_t page;      // 5 Screen, 6 Sounds
        int32_t downs;     // focus moves to the slider
        int16_t start;     // the stored value
        int32_t key;       // the key pressed
        int32_t presses;
        int16_t value;     // the slider after the presses
        int32_t tones;
    };
    const tCase cases[] = {
        {"contrast down to 0", 5, 0, 1, kWindowLeftPress, 3, 0, 2},
        {"contrast up to 10", 5, 0, 9, kWindowRightPress, 3, 10, 2},
        {"contrast inside its range", 5, 0, 5, kWindowRightPress, 2, 7, 0},
        {"brightness up to 16", 5, 1, 15, kWindowRightPress, 2, 16, 1},
        {"brightness down to 0", 5, 1, 0, kWindowLeftPress, 2, 0, 2},
        {"volume down to 0 in steps of 128", 6, 2, 256, kWindowLeftPress, 4, 0, 2},
        {"volume up to 1024", 6, 2, 896, kWindowRightPress, 3, 1024, 2},
        {"ENTER on contrast", 5, 0, 5, kWindowEnterPress, 2, 5, 2},
        {"ENTER on volume", 6, 2, 512, kWindowEnterPress, 3, 512, 3},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(InTask([&] {
            if (c.page == 5) {
                tDisplaySettings display;
                if (c.downs == 0) display.contrast = c.start;
                else display.brightness = c.start;
                (void)DisplaySettingsSave(display);
            } else {
                tAudioSettings audio;
                audio.volume = static_cast<uint16_t>(c.start);
                tAudioClient().SetAudioSettings(audio);
            }
        }));
        tWindow* page = c.page == 5 ? static_cast<tWindow*>(Open<tScreenPage>(5)) : Open<tSoundsPage>(6);
        ASSERT_NE(page, nullptr);
        Presses(page, kWindowDownPress, c.downs);
        const int16_t slider = static_cast<int16_t>(c.page == 5 ? c.downs : tSoundsPage::kVolume);
        tones = 0;
        Presses(page, c.key, c.presses);
        EXPECT_EQ(tones, c.tones);
        auto* tick = dynamic_cast<tTickSlider*>(page->ControlAt(slider));
        ASSERT_NE(tick, nullptr);
        EXPECT_EQ(tick->GetValue(), c.value);
        Release();
        ClearRequests();
    }
}

TEST_F(SetupPageKeys, CommunicationPortsBoxesExcludeEachOtherAndThePageEndsAboveTheDgpsBoxes)
{
    using P = tCommPortsPage;
    auto* page = Open<P>(2001);
    ASSERT_NE(page, nullptr);
    // The DGPS boxes and their button are hidden; the window ends where they
    // began, 269 pixels high.
    EXPECT_EQ(page->height, 269);
    for (int16_t hidden : {P::kMagnavox, P::kStarlink, P::kConfigureDgps}) {
        EXPECT_EQ(page->ControlAt(hidden)->visible, 0) << hidden;
    }
    // The boxes shown read in one font, the one the widest label needed.
    for (int16_t shown : {P::kInput1, P::kGpsInput1, P::kOutput2}) {
        EXPECT_EQ(page->ControlAt(shown)->font, page->ControlAt(P::kOutput1)->font) << shown;
    }
    struct tCase {
        int16_t checked;
        std::vector<int16_t> before;  // checked before
        std::vector<int16_t> after;   // checked after, of the boxes below
    };
    const int16_t boxes[] = {P::kOutput1, P::kInput1, P::kGpsInput1, P::kMagnavox, P::kStarlink, P::kOutput2};
    const tCase cases[] = {
        // NMEA output on one port only; port 1's output also clears a
        // stored (hidden) Magnavox flag, NMEA input both DGPS flags.
        {P::kOutput1, {P::kOutput2, P::kMagnavox}, {P::kOutput1}},
        {P::kOutput2, {P::kOutput1}, {P::kOutput2}},
        {P::kInput1, {P::kMagnavox, P::kStarlink, P::kGpsInput1}, {P::kInput1, P::kGpsInput1}},
        // A stored DGPS flag is kept by the boxes that do not clear it.
        {P::kOutput2, {P::kStarlink}, {P::kOutput2, P::kStarlink}},
        // Boxes outside the table leave the others alone.
        {P::kGpsInput1, {P::kOutput1, P::kInput1}, {P::kOutput1, P::kInput1, P::kGpsInput1}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.checked);
        ASSERT_TRUE(InTask([&] {
            for (int16_t b : boxes) {
                auto* box = dynamic_cast<tCheckBox*>(page->ControlAt(b));
                ASSERT_NE(box, nullptr);
                box->checked = static_cast<uint8_t>(std::find(c.before.begin(), c.before.end(), b) != c.before.end() ? 1 : 0);
            }
            dynamic_cast<tCheckBox*>(page->ControlAt(c.checked))->checked = static_cast<uint8_t>(1);
            page->OnControlChanged(c.checked);
        }));
        for (int16_t b : boxes) {
            const bool expected = std::find(c.after.begin(), c.after.end(), b) != c.after.end();
            EXPECT_EQ(dynamic_cast<tCheckBox*>(page->ControlAt(b))->checked != 0, expected) << b;
        }
        EXPECT_EQ(page->Settings().port1NmeaOutput != 0, std::find(c.after.begin(), c.after.end(), P::kOutput1) != c.after.end());
        EXPECT_EQ(page->Settings().port2NmeaOutput != 0, std::find(c.after.begin(), c.after.end(), P::kOutput2) != c.after.end());
    }
}

TEST_F(SetupPageKeys, MapDatumListHoldsEveryDatumAndOpensOnTheStoredOne)
{
    for (const int32_t stored : {0, 132, 191}) {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(InTask([&] {
            tCoordinateSettings settings;
            settings.datum = stored;
            (void)SaveCoordinateSettings(settings);
        }));
        auto* page = Open<tMapDatumPage>(2005);
        ASSERT_NE(page, nullptr);
        auto* list = dynamic_cast<tScrollList*>(page->ControlAt(0));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetCount(), 192);
        EXPECT_EQ(list->selected, stored);
        Release();
    }
}

// ENTER on each GPS button opens its set-up page over the page, with no
// refused-key tone.
TEST_F(SetupPageKeys, GpsButtonsOpenTheirSetUpPagesOverThePage)
{
    struct tCase {
        const char* name;
        int32_t page;
        int16_t button;
        bool (*opened)(const tPageDriver& driver);
    };
    const tCase cases[] = {
        {"Configure NMEA", 2001, tCommPortsPage::kConfigureNmea,
         [](const tPageDriver& d) { return d.LastChild<tNmeaOutputPage>() != nullptr; }},
        {"Setup Map Fix", 2002, tCoordinateSystemPage::kMapFix,
         [](const tPageDriver& d) { return d.LastChild<tMapFixPage>() != nullptr; }},
        {"Setup Loran TD", 2002, tCoordinateSystemPage::kLoranTd,
         [](const tPageDriver& d) { return d.LastChild<tLoranSetupPage>() != nullptr; }},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        tWindow* page = OpenPage(tPageId{1, c.page}, mView);
        ASSERT_NE(page, nullptr);
        ASSERT_NE(dynamic_cast<tPushButton*>(page->ControlAt(c.button)), nullptr);
        ClearRequests();
        ASSERT_TRUE(InTask([&] { page->focusIndex = c.button; }));
        Press(page, kWindowEnterPress);
        EXPECT_EQ(tones, 0);
        EXPECT_TRUE(c.opened(*this));
        Release();
    }
}

}  // namespace
