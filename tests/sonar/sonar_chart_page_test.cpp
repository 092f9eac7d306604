// The sonar chart page (0/1000-1004) and the flasher page (0/1005-1006)
// made through their page-table rows and worked by their keys: effective
// zoom levels, zone adjustment, key acceleration, the auto range question,
// window scrolling, the title, the hidden EXIT count; the depth scale's
// steps and labels and the pane parts by width; the empty full chart (frame,
// scale, bars, captions) against its golden picture; the data-box layout
// both pages publish from their page menu.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/overlay_item.h"
#include "dataitems/data_item_state.h"
#include "sonar/sonar_message_handler.h"
#include "foundation/math_util.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "sonar/pages/hidden_key_sequences.h"
#include "sonar/pages/sonar_chart_page.h"
#include "sonar/pages/sonar_flasher_page.h"
#include "sonar/pages/sonar_setup_range_pages.h"
#include "sonar/sonar.h"
#include "sonar/sonar_chart_records.h"
#include "sonar/sonar_display.h"
#include "support/page_driver.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/page_table.h"
#include "userdata/data_storage_client.h"

namespace {

// The history displays the chart views link to, as the event generator
// keeps them in the running unit.
tCountedHandle (&History())[2]
{
    static tCountedHandle handles[2];
    return handles;
}

class SonarChartPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pixels.assign(640 * 480, 28);
        context = tSharedRef<tGraphicsContext>::New(pixels.data(), 640, 480, &ResourceManager());
        (void)surface.Bind(tSharedRef<tCountedObject>(context));
        view = tSharedRef<tView>::New();
        view->SetSurface(surface);
        tPageDriver::UseStartDisplaySettings();
        Reset();
        ASSERT_TRUE(InTask([] { SonarAttachHistoryDisplays(History()); }));
    }
    void TearDown() override
    {
        ASSERT_TRUE(InTask([] { StoreSonarItem9(tSonarAlarmSettings{}); }));
        ASSERT_TRUE(InTask([] { History()[0] = tCountedHandle(); History()[1] = tCountedHandle(); }));
        Reset();
        view = nullptr;
    }
    static void Reset()
    {
        ASSERT_TRUE(InTask([] {
            SonarDetachAllDisplays();
            for (int32_t g : {kSonarItem5Group, kSonarRangeGroup, kSonarSourceGroup, kSonarTestGroup, kSonarStateGroup,
                              kChartZoomStateGroup, kChartOptionsGroup}) {
                (void)tDataStorageClient().DeleteRecordGroup(g);
            }
            tSonar::The().ResetForTest();
            tSonar::The().Refresh();
        }));
    }

    // Makes the page through its row, fills, refreshes and paints it.
    template <class T>
    tSharedRef<T> Open(int32_t number, tPageSize size = {640, 455})
    {
        tSharedRef<T> page;
        EXPECT_TRUE(InTask([&] {
            const tPageId id{0, number};
            const tPageClassRow* row = FindPageClass(id);
            ASSERT_NE(row, nullptr);
            tPageArgs args;
            args.pageId = id;
            args.position = {0, 25};
            args.size = size;
            args.windowMutex = &manager.WindowMutex();
            args.view = view;
            args.pageManager = &manager;
            tSharedRef<tWindow> made = row->make(args);
            page = tSharedRef<T>(dynamic_cast<T*>(made.Get()));
            ASSERT_TRUE(page);
            page->Fill();
            page->Update();
            page->Paint();
        }));
        return page;
    }

    static void Options(const std::function<void(tSonarChartOptions&)>& change)
    {
        ASSERT_TRUE(InTask([&] {
            tSonarChartOptions o;
            LoadChartDisplayOptions(0, o);
            change(o);
            StoreChartDisplayOptions(0, o);
        }));
    }

    // The sonar alarm record with the zone alarm switch and limits (feet).
    static void Zone(uint8_t on, float upper, float lower)
    {
        ASSERT_TRUE(InTask([=] {
            tSonarAlarmSettings alarms;
            alarms.zoneOn = on;
            alarms.zoneUpper = upper;
            alarms.zoneLower = lower;
            StoreSonarItem9(alarms);
        }));
    }

    static void Range(const std::function<void(tSonarRange&)>& change)
    {
        ASSERT_TRUE(InTask([&] {
            tSonarClient sonar;
            int32_t preset = 0;
            tSonarRange r;
            sonar.LoadSonarRange(&preset, r);
            change(r);
            (void)sonar.StoreSonarRange(&preset, r);
        }));
    }

    template <class T>
    static void Close(tSharedRef<T>& page)
    {
        ASSERT_TRUE(InTask([&] { page = tSharedRef<T>(); }));
    }

    template <class T>
    static void Keys(T& page, const std::function<void(T&)>& keys)
    {
        ASSERT_TRUE(InTask([&] { keys(page); }));
    }

    // The page's boxes become a depth and a water temperature box of the
    // unit's own of the given size, placed by two paints.
    static void DepthAndTemperatureBoxes(tSonarChartPage& page, int32_t size)
    {
        ASSERT_TRUE(InTask([&] {
            tOverlayLayout& layout = page.LayoutForTest();
            layout.items.Clear();
            for (int32_t id : {kItemDepth, kItemWaterTemp}) {
                tOverlayItem box;
                box.ref.source = tDataSourceId{0, 0};
                box.ref.dataId = id;
                box.size = size;
                (void)layout.items.Push(box);
            }
            layout.drawCount = 0;
            page.Paint();
            page.Paint();
        }));
    }

    std::vector<uint8_t> pixels;
    tSharedRef<tGraphicsContext> context;
    tCountedHandle surface;
    tSharedRef<tView> view;
    tPageManager manager{false};
};

}  // namespace

TEST(SonarChartScale, StepsLabelsAndPaneParts)
{
    // 100 ft on 240 rows: q = 22.9, steps 50 and 10.
    const tSonarScaleSteps s = SonarScaleSteps(100.0, 240);
    EXPECT_EQ(s.major, 50.0);
    EXPECT_EQ(s.minor, 10.0);
    EXPECT_EQ(SonarScaleSteps(1.0, 240).major, 0.5);
    EXPECT_EQ(SonarScaleSteps(1.0e6, 240).major, 10000.0);  // beyond the table: the last pair
    struct {
        double depth;
        bool bottom;
        const char* text;
    } const labels[] = {{2.5, false, "2.5"}, {3.05, false, "3"}, {0.0, false, "0"}, {99.5, true, "99.5"},
                        {113.7, true, "114"}, {20.08, true, "20"}};
    for (const auto& l : labels) EXPECT_EQ(SonarScaleLabel(l.depth, l.bottom), tString(l.text)) << l.depth;
    struct {
        int32_t width;
        bool zone, zoom, scope;
    } const parts[] = {{300, false, true, true}, {220, false, false, true}, {200, false, false, false},
                       {320, true, true, true}};
    for (const auto& p : parts) {
        const tSonarPaneParts got = SonarPaneParts(p.width, true, true, true);
        EXPECT_EQ(got.zoneBar, p.zone) << p.width;
        EXPECT_EQ(got.zoomBar, p.zoom) << p.width;
        EXPECT_EQ(got.scope, p.scope) << p.width;
    }
    // Without the zoom bar a 300-pixel pane keeps the zone bar.
    EXPECT_TRUE(SonarPaneParts(300, true, false, true).zoneBar);
}

TEST_F(SonarChartPageTest, ZoomLevelsPerPageAndZoneAdjustment)
{
    auto split = Open<tSonarChartPage>(1003);
    EXPECT_EQ(split->DisplaysAttached(), 1);
    EXPECT_EQ(split->ZoomState().zoomLevel, 0);
    EXPECT_EQ(split->EffectiveLevel(), 1);  // the zoomed pane shows at least level 1
    Keys<tSonarChartPage>(*split, [](tSonarChartPage& p) {
        p.OnZoomOutKey(1);
        p.OnZoomOutKey(0);
    });
    EXPECT_EQ(split->ZoomState().zoomLevel, 0);  // refused
    Keys<tSonarChartPage>(*split, [](tSonarChartPage& p) { p.OnZoomInKey(1); });
    EXPECT_EQ(split->ZoomState().zoomLevel, 2);  // 0 counts as 1, then one more
    Close(split);
    Reset();
    ASSERT_TRUE(InTask([] { SonarAttachHistoryDisplays(History()); }));

    Options([](tSonarChartOptions& o) { o.switches[kChartZoneAdjusting] = 1; });
    ASSERT_TRUE(InTask([] {
        tSonarChartZoomState z;
        z.zoomLevel = 2;
        StoreChartZoomState(0, z);
    }));
    auto full = Open<tSonarChartPage>(1000);
    EXPECT_EQ(full->EffectiveLevel(), 0);  // the zone is adjusted at level 0
    Keys<tSonarChartPage>(*full, [](tSonarChartPage& p) { p.OnZoomOutKey(1); });
    EXPECT_EQ(full->ZoomState().zoomLevel, 2);  // refused while adjusting
    Close(full);
    auto zoomed = Open<tSonarChartPage>(1003);
    EXPECT_EQ(zoomed->EffectiveLevel(), 1);  // the zoomed pane shows level 1 at least
}

TEST_F(SonarChartPageTest, KeyStepsScrollingAndTheAutoRangeQuestion)
{
    Range([](tSonarRange& r) { r.autoRange = 0; });
    auto page = Open<tSonarChartPage>(1000);
    const int32_t R = page->ChartRows();
    EXPECT_EQ(R, 455 - 58);
    // Outside cursor mode at level 0 DOWN is refused but still accelerates.
    Keys<tSonarChartPage>(*page, [](tSonarChartPage& p) {
        for (int i = 0; i < 100; ++i) p.OnDownKey(1);
    });
    EXPECT_EQ(page->KeyStep(), 80);  // 20 rows per step at most
    Keys<tSonarChartPage>(*page, [](tSonarChartPage& p) { p.OnDownKey(0); });
    EXPECT_EQ(page->KeyStep(), 4);  // 1 row per step again
    // Level 2, scrolled down: level 1 follows so that it still holds level 2.
    Keys<tSonarChartPage>(*page, [R](tSonarChartPage& p) {
        p.OnZoomInKey(1);
        p.OnZoomInKey(1);
        p.ScrollWindow(3 * R);
    });
    EXPECT_EQ(page->ZoomState().zoomLevel, 2);
    EXPECT_EQ(page->ZoomState().windowTop[2], 3 * R);  // the bottom of level 2 (4R - R)
    EXPECT_EQ(page->ZoomState().windowTop[1], ((3 * R + R) >> 1) - R);
    EXPECT_EQ(page->ZoomState().windowTop[0], 0);
    Keys<tSonarChartPage>(*page, [R](tSonarChartPage& p) { p.ScrollWindow(-2 * R); });
    EXPECT_EQ(page->ZoomState().windowTop[2], R);
    EXPECT_EQ(page->ZoomState().windowTop[1], R / 2);  // min(W1, W2 >> 1)
    // Cursor mode: LEFT enters it, moves out from the newest ping, stops at
    // the pane width.
    Keys<tSonarChartPage>(*page, [](tSonarChartPage& p) {
        p.OnLeftKey(1);
        for (int i = 0; i < 400; ++i) p.OnLeftKey(1);
        p.OnLeftKey(0);
    });
    EXPECT_EQ(page->ZoomState().cursorMode, 1);
    EXPECT_GT(page->ZoomState().cursorColumn, 0);
    EXPECT_LE(page->ZoomState().cursorColumn, 640 - 3);
    Keys<tSonarChartPage>(*page, [](tSonarChartPage& p) { p.OnExitKey(0); });
    EXPECT_EQ(page->ZoomState().cursorMode, 0);
    Close(page);

    // With auto range on, scrolling a zoomed view asks first; "Yes" turns
    // auto range off in the preset's depth range record.
    Range([](tSonarRange& r) { r.autoRange = 1; });
    page = Open<tSonarChartPage>(1000);
    Keys<tSonarChartPage>(*page, [](tSonarChartPage& p) {
        p.OnZoomInKey(1);
        p.OnUpKey(1);
    });
    EXPECT_TRUE(page->QuestionOpen());
    Keys<tSonarChartPage>(*page, [](tSonarChartPage& p) { p.OnChildResult(1); });
    tSonarRange stored;
    ASSERT_TRUE(InTask([&] {
        int32_t preset = 0;
        tSonarClient().LoadSonarRange(&preset, stored);
    }));
    EXPECT_EQ(stored.autoRange, 0);
}

// With auto range on, a zoomed view follows the depth that the unit's own
// sounder reports, keeping the bottom near four fifths of the window.
TEST_F(SonarChartPageTest, ZoomedWindowFollowsTheSoundedBottom)
{
    Range([](tSonarRange& r) {
        r.autoRange = 1;
        r.upper = 0.0f;
        r.lower = 120.0f;
    });
    auto page = Open<tSonarChartPage>(1000);
    const int32_t R = page->ChartRows();
    const float visible = SonarRangeToVisible(0.0f, 120.0f);
    const double f = 0.9;
    ASSERT_TRUE(InTask([&] { FeedSonarItem(kItemDepth, true, f * visible); }));
    Keys<tSonarChartPage>(*page, [](tSonarChartPage& p) {
        p.OnZoomInKey(1);
        p.Paint();
    });
    ASSERT_TRUE(InTask([] { FeedSonarItem(kItemDepth, false, 0.0); }));
    const double D = static_cast<double>(static_cast<float>(f * visible));
    const int32_t target = R / 5 + static_cast<int32_t>(std::lround(2 * R * (D / visible))) - R;
    EXPECT_EQ(page->ZoomState().windowTop[1], target - 10);  // dead band of 10 rows
    EXPECT_GT(page->ZoomState().windowTop[2], 0);
}

TEST_F(SonarChartPageTest, TitleIsShortenedAndExitCountRestarts)
{
    auto narrow = Open<tSonarChartPage>(1000, {90, 300});
    const tString title = narrow->Title();
    ASSERT_GE(title.Length(), 3);
    EXPECT_EQ(title.Mid(title.Length() - 3, title.Length() - 1), tString("..."));
    Close(narrow);
    Range([](tSonarRange& r) { r.sonarOn = 0; });
    auto stopped = Open<tSonarChartPage>(1000);
    EXPECT_EQ(stopped->Title(), tString("Sonar Chart - Stopped"));
    // EXIT releases outside cursor mode count; a partial repaint restarts.
    Keys<tSonarChartPage>(*stopped, [](tSonarChartPage& p) {
        for (int32_t i = 0; i < kChartHiddenPage.exitReleases - 1; ++i) p.OnExitKey(0);
    });
    EXPECT_EQ(stopped->ExitCount(), kChartHiddenPage.exitReleases - 1);
    Keys<tSonarChartPage>(*stopped, [](tSonarChartPage& p) { p.Paint(); });
    EXPECT_EQ(stopped->ExitCount(), 0);
}

TEST_F(SonarChartPageTest, EmptyFullChartMatchesItsGolden)
{
    Options([](tSonarChartOptions& o) {
        o.switches[kChartZoneBar] = 1;
        o.switches[kChartZoomBar] = 1;
        o.switches[kChartAmplitudeScope] = 1;
    });
    Zone(1, 30.0f, 60.0f);
    auto page = Open<tSonarChartPage>(1000);
    EXPECT_EQ(page->DisplaysAttached(), 1);
    EXPECT_EQ(CompareGoldenPicture("sonar", "chart_empty_full", 640, 480, pixels.data()), "");
}

// "Adjust Zone Alarm" over the chart: the zone's bar shows while the zone is
// adjusted (the zone alarm bar itself is off) and follows the limits as UP
// and DOWN move them.
TEST_F(SonarChartPageTest, AdjustingTheZoneMovesItsBar)
{
    Options([](tSonarChartOptions& o) {
        o.switches[kChartZoneAdjusting] = 1;
        o.switches[kChartZoomBar] = 1;
    });
    Zone(0, 30.0f, 60.0f);
    auto chart = Open<tSonarChartPage>(1000);
    EXPECT_EQ(CompareGoldenPicture("sonar", "chart_zone_adjust_start", 640, 480, pixels.data()), "");

    tPageDriver driver;
    tPageDriver::DropRequests();
    auto* zone = driver.Open<tZoneAlarmPage>(tPageId{1, 1012}, view);
    ASSERT_NE(zone, nullptr);
    // DOWN held: the upper limit moves by 1 + 2 + ... + 10 steps of 422, then
    // the lower limit by 1 + 2 + ... + 5.
    for (int i = 0; i < 10; ++i) driver.Send(zone, kWindowDownPress);
    driver.Send(zone, kWindowDownRelease);
    driver.Press(zone, kWindowRightPress);
    for (int i = 0; i < 5; ++i) driver.Send(zone, kWindowDownPress);
    driver.Send(zone, kWindowDownRelease);
    EXPECT_EQ(zone->Zone().upper, RoundDouble(30.0 / 100.0 * 422) + 55);
    EXPECT_EQ(zone->Zone().lower, RoundDouble(60.0 / 100.0 * 422) + 15);
    std::fill(pixels.begin(), pixels.end(), 28);
    Keys<tSonarChartPage>(*chart, [](tSonarChartPage& p) {
        p.fullRedraw = 1;
        p.Paint();
    });
    EXPECT_EQ(CompareGoldenPicture("sonar", "chart_zone_adjust_moved", 640, 480, pixels.data()), "");

    ASSERT_TRUE(InTask([zone] { zone->Close(); }));
    driver.TakeRequests();
    driver.Release();
}

TEST_F(SonarChartPageTest, PagesPublishTheirBoxesFromThePageMenu)
{
    auto chart = Open<tSonarChartPage>(1000);
    Keys<tSonarChartPage>(*chart, [](tSonarChartPage& p) { p.OnEvent50(); });
    ASSERT_NE(ActiveOverlayLayout, nullptr);
    EXPECT_EQ(ActiveOverlayLayout->right, chart->right);
    Keys<tSonarChartPage>(*chart, [](tSonarChartPage& p) { p.OnDeactivate(); });
    EXPECT_EQ(ActiveOverlayLayout, nullptr);
    auto flasher = Open<tSonarFlasherPage>(1006);
    Keys<tSonarFlasherPage>(*flasher, [](tSonarFlasherPage& p) { p.OnEvent50(); });
    EXPECT_EQ(ActiveOverlayLayout, &flasher->Layout());
    Close(flasher);  // the page's end clears it
    EXPECT_EQ(ActiveOverlayLayout, nullptr);
}

// The two-flasher page 0/1006 with a latest column on each channel (bottom
// at 60 % of the range, a fish): drawn for review to
// test-output/sonar/flasher_1006.png; its keys adjust the sensitivity of
// its display kind, and five releases open the signal test view.
TEST_F(SonarChartPageTest, FlasherPageShowsBothChannels)
{
    ASSERT_TRUE(InTask([] {
        tSonarRange range;
        int32_t preset = 0;
        tSonarClient().LoadSonarRange(&preset, range);
        for (uint8_t channel0 : {0, 1}) {
            tSonarNotifyData n;
            n.chartLine = 40;
            n.upper = range.upper;
            n.lower = range.lower;
            n.sampleCount = 1920;
            n.samples = tSharedRef<uint8_t>::NewArray(1920);
            for (int32_t i = 0; i < 1920; ++i) {
                int32_t v = i < 60 ? 200 - i : 10;
                if (i > 500 && i < 540 && channel0 != 0) v = 180;
                if (i >= 1150) v = std::max(60, 240 - (i - 1150) / 4);
                n.samples.Get()[i] = static_cast<uint8_t>(v);
            }
            n.surfaceRow = 60;
            n.bottomRow = 1150;
            n.channel0 = channel0;
            tSonarMessageHandler::The().OnZoneColumn(n);
        }
    }));
    auto page = Open<tSonarFlasherPage>(1006);
    (void)WritePng(PictureOutputPath("sonar", "flasher_1006.png"), 640, 480, pixels.data());
    EXPECT_EQ(page->FlasherKind(), 1);
    const tSonarItem77 before = tSonar::The().Sensitivities();
    Keys<tSonarFlasherPage>(*page, [](tSonarFlasherPage& p) {
        p.OnDownKey(1);
        p.OnDownKey(0);
    });
    const tSonarItem77 after = tSonar::The().Sensitivities();
    EXPECT_EQ(after.sensitivity[1][1], before.sensitivity[1][1] - 1);
    Keys<tSonarFlasherPage>(*page, [](tSonarFlasherPage& p) {
        for (eHiddenKey k : kFlasherTestViewKeys) {
            if (k == eHiddenKey::kZoomIn) p.OnZoomInKey(0);
            if (k == eHiddenKey::kZoomOut) p.OnZoomOutKey(0);
            if (k == eHiddenKey::kEnter) p.OnEnterKey(0);
        }
    });
    EXPECT_TRUE(page->TestView());
    Close(page);
}

// Record 16 byte 4 turns the debug overlay on; palette 4 (record 12). Drawn
// for review to test-output/sonar/chart_debug_palette4.png.
TEST_F(SonarChartPageTest, DebugOverlayAndPalette4)
{
    ASSERT_TRUE(InTask([] {
        tSonarClient sonar;
        tSonarTestFlags test;
        test.flag[4] = 1;
        sonar.StoreSonarItem16(test);
        int32_t preset = 0;
        tSonarItem12 item12;
        item12.value[0] = 4;
        sonar.StoreSonarItem12(&preset, item12);
    }));
    auto page = Open<tSonarChartPage>(1004);
    EXPECT_EQ(page->DisplaysAttached(), 1);
    (void)WritePng(PictureOutputPath("sonar", "chart_debug_palette4.png"), 640, 480, pixels.data());
    EXPECT_EQ(tSonar::The().DrawSettingsLocked(0).palette, 4);
    // The overlay's first line starts at (10, 70) of the page.
    bool ink = false;
    for (int32_t x = 10; x < 60; ++x) ink |= pixels[static_cast<size_t>((25 + 70 + 4) * 640 + x)] != pixels[static_cast<size_t>((25 + 70 + 4) * 640 + 5)];
    EXPECT_TRUE(ink);
    Close(page);
    ASSERT_TRUE(InTask([] {
        tSonarClient().StoreSonarItem16(tSonarTestFlags{});
        (void)tDataStorageClient().DeleteRecordGroup(kSonarItem12Group);
    }));
}

// On the frequency split the depth box is placed on the 200 kHz pane (left)
// and every other box on the 50 kHz pane (right); the positions go back to
// the page's own layout.
TEST_F(SonarChartPageTest, FrequencySplitPlacesTheDepthBoxLeft)
{
    auto page = Open<tSonarChartPage>(1004);
    DepthAndTemperatureBoxes(*page, 1);
    const tOverlayLayout& layout = page->LayoutForTest();
    ASSERT_EQ(layout.items.Count(), 2);
    const int32_t split = 3 + 640 / 2 - 4;
    for (int32_t i = 0; i < 2; ++i) {
        const tOverlayItem& box = layout.items.At(i);
        const int32_t left = box.rightAnchored != 0 ? box.x - box.width : box.x;
        EXPECT_GT(box.width, 0) << i;
        if (box.ref.dataId == kItemDepth) EXPECT_LT(left + box.width, split + 2) << "depth box";
        else EXPECT_GE(left, split) << "temperature box";
    }
    Close(page);
}

// The data boxes stay left of the depth scale: the temperature box, placed
// at the top-right corner, ends before the scale's "0" (on the full chart
// the scale's labels begin near column 565 left of the zoom and alarm bars;
// on the frequency split's right pane, without bars, near 585).
TEST_F(SonarChartPageTest, DataBoxesKeepClearOfTheDepthScale)
{
    struct tCase {
        int32_t page;
        int32_t scaleLeft;
    };
    for (const tCase c : {tCase{1000, 560}, tCase{1004, 580}}) {
        SCOPED_TRACE(c.page);
        auto page = Open<tSonarChartPage>(c.page);
        DepthAndTemperatureBoxes(*page, 2);
        const tOverlayItem& temperature = page->LayoutForTest().items.At(1);
        ASSERT_GT(temperature.width, 0);
        const int32_t left = temperature.rightAnchored != 0 ? temperature.x - temperature.width : temperature.x;
        EXPECT_LT(left + temperature.width, c.scaleLeft);
        Close(page);
    }
}
