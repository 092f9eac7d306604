// The number pages, the custom gauges page and the temperature graph drawn
// from a fixed feed of values set in the data-item stores, compared with
// golden pictures (UNITSIM_UPDATE_GOLDEN=1 rewrites them), and the parts of
// their rules that pictures do not show plainly: the battery fill, the
// depth page's box heights, the value scale of the graph, the source a page
// chooses, the layout the custom gauges page shows and publishes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataitems/custom_gauges_page.h"
#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "dataitems/gauges_page.h"
#include "dataitems/overlay_item.h"
#include "dataitems/temperature_graph_page.h"
#include "dataitems/data_item_state.h"
#include "events/event_generator.h"
#include "position/navigation/navigation_follower.h"
#include "sonar/sonar_message_handler.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "support/page_screen.h"
#include "support/task_harness.h"
#include "faces/tests_state.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/page_table.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

constexpr uint8_t kBackdrop = 28;
constexpr tDataSourceId kUnit{0, 0};
constexpr tDataSourceId kAnySource{-1, 255};

tDataItemRef Ref(const tDataSourceId& source, int32_t id, uint8_t instance = 0)
{
    tDataItemRef ref;
    ref.source = source;
    ref.dataId = id;
    ref.instance = instance;
    return ref;
}

void Put(tDataItemStore& store, int32_t id, bool valid, double value)
{
    const tDataItemValue v(id, 0, valid, value);
    int32_t i = 0;
    if (store.FindIndex(id, 0, i)) {
        store.SetAt(v, i);
    } else {
        (void)store.Append(v);
    }
}

// A value of the unit's own GPS: in its internal list and in the bus list
// (models that take their own readings from the bus).
void PutOwn(int32_t id, double value)
{
    tMutexGuard lock(DataItemMutex());
    tN2kDeviceList& bus = tN2kBusMonitor::The().DeviceList();
    bus.SetReady(true);
    tDeviceInfo own;
    own.source = kUnit;
    bus.Update(own);
    for (tN2kDeviceList* list : {&DataItemCore().internalDevices, &bus}) {
        tDataItemStore* store = list->StoreOf(kUnit);
        ASSERT_NE(store, nullptr);
        Put(*store, id, true, value);
    }
}

// Broadcasts event 12 until the blink phase is phase.
void SetBlinkPhase(uint8_t phase)
{
    for (int i = 0; i < 2 && tEventGenerator::The().BlinkPhase() != phase; ++i) {
        ASSERT_TRUE(InTask([] { tEventGenerator::The().BroadcastEvent(kEventGpsSecond); }));
    }
    ASSERT_EQ(tEventGenerator::The().BlinkPhase(), phase);
}

// pixels.Get() of the screen.
struct tPageScreenPixels {
    tPageScreen& screen;
    [[nodiscard]] uint8_t* Get() const { return screen.Pixels(); }
};

// The water-temperature samples of the sonar data handler, which outlive a
// test.
void ClearTemperatureLog()
{
    tMutexGuard lock(DataItemMutex());
    tSonarDataHandler::The().TemperatureLog().Clear();
}

class GaugePages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One file per process: the shards of the program run side by side.
        path = UNITSIM_BINARY_DIR;
        path.append("/gauge_pages_store_").append(std::to_string(getpid())).append(".dat");
        std::remove(path.c_str());
        store = std::make_unique<tDataStore>();
        store->StartStore(path.c_str());
        previous = DataStoreInstall(store.get());

        screen.StandardColours();

        ResetDataItemCore();
        busReady = tN2kBusMonitor::The().DeviceList().Ready();
        SetBlinkPhase(1);
    }
    void TearDown() override
    {
        ResetDataItemCore();
        ClearTemperatureLog();
        {
            tMutexGuard lock(DataItemMutex());
            tN2kDeviceList& list = tN2kBusMonitor::The().DeviceList();
            list.Clear();
            list.SetReady(busReady);
        }
        tTestsService::The().supplyVoltage = 1470;
        tTestsService::The().externalSupply = 1;
        tNavigationFollower::The().cdiScale = 0.25;
        OverlayShowInvalid = 1;
        OverlayMoveActive = 0;
        ActiveOverlayLayout = nullptr;
        (void)DataStoreInstall(previous);
        store.reset();
        std::remove(path.c_str());
    }

    void Clear() { screen.Clear(); }

    tPageArgs Args(tPageId id, tScreenPoint at, tPageSize size, const tDataItemRef& subject = tDataItemRef{})
    {
        tPageArgs args;
        args.pageId = id;
        args.position = at;
        args.size = size;
        args.windowMutex = &manager.WindowMutex();
        args.view = view;
        args.pageManager = &manager;
        args.subject = subject;
        return args;
    }

    // Makes the page through its page-table row, fills it and paints it.
    template <class T>
    tSharedRef<T> PaintPage(tPageId id, tScreenPoint at, tPageSize size, const tDataItemRef& subject,
                            const std::function<void(T&)>& before = nullptr)
    {
        tSharedRef<T> page;
        EXPECT_TRUE(InTask([&] {
            const tPageClassRow* row = FindPageClass(id);
            ASSERT_NE(row, nullptr);
            tSharedRef<tWindow> made = row->make(Args(id, at, size, subject));
            page = tSharedRef<T>(dynamic_cast<T*>(made.Get()));
            ASSERT_TRUE(page);
            page->Fill();
            if (before) before(*page);
            page->Paint();
        }));
        return page;
    }

    std::string Golden(const std::string& name) const { return screen.CompareGolden(name); }

    [[nodiscard]] int32_t Count(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t colour) const
    {
        int32_t n = 0;
        for (int32_t y = top; y <= bottom; ++y) {
            for (int32_t x = left; x <= right; ++x) n += pixels.Get()[y * 640 + x] == colour ? 1 : 0;
        }
        return n;
    }

    std::string path;
    std::unique_ptr<tDataStore> store;
    tDataStore* previous = nullptr;
    tPageScreen screen{kBackdrop, "dataitems"};
    tSharedRef<tView>& view = screen.view;
    tPageScreenPixels pixels{screen};
    tPageManager manager{false};
    bool busReady = false;
};

// ---- number pages ----------------------------------------------------------------------------

// The unit on a leg to the right of the boat, 0.1 nm left of the course line.
void Navigate()
{
    tMutexGuard lock(DataItemMutex());
    tDataItemState& s = DataItemCore().state;
    s.fix = 1;
    s.navigating = 1;
    s.track = 0.2;
    s.bearing = 0.2 + 60.0 / 57.29577951308232;
    s.crossTrack = 0.1;
}

struct tNumberCase {
    const char* golden;
    int32_t page;
    int32_t item;
    tPageSize size;
    void (*feed)();
};

const tNumberCase kNumberCases[] = {
    // A short number in a small window and in a large one: the value font
    // follows the window.
    {"number_speed_small", 2000, kItemGroundSpeed, {120, 60}, [] { PutOwn(kItemGroundSpeed, 5.5); }},
    {"number_speed_large", 2000, kItemGroundSpeed, {320, 160}, [] { PutOwn(kItemGroundSpeed, 5.5); }},
    // Off course left of the line: "L" at the right end of the box.
    {"number_off_course_left", 2000, kItemOffCourse, {240, 100},
     [] {
         Navigate();
         tMutexGuard lock(DataItemMutex());
         DataItemCore().state.crossTrack = -0.25;
     }},
    {"number_off_course_right", 2000, kItemOffCourse, {240, 100}, [] { Navigate(); }},
    // The steer arrow, 60 degrees to the right, beside its value.
    {"number_steer_arrow", 2000, kItemSteerArrow, {240, 120}, [] { Navigate(); }},
    // The course-deviation bar, and "---" while no destination is active.
    {"number_cdi", 2002, kItemCdi, {300, 100}, [] { Navigate(); }},
    {"number_cdi_no_destination", 2002, kItemCdi, {300, 100}, [] {}},
    // No item: border and frame only.
    {"number_no_item", 2003, kNoDataItem, {200, 80}, [] {}},
};

TEST_F(GaugePages, NumberPagesDrawTheirValueSizedToTheWindowWithTheItemsDrawings)
{
    for (const tNumberCase& c : kNumberCases) {
        SCOPED_TRACE(c.golden);
        ResetDataItemCore();
        Clear();
        c.feed();
        (void)PaintPage<tGaugesPage>({0, c.page}, {100, 100}, c.size, Ref(kUnit, c.item));
        EXPECT_EQ(Golden(c.golden), "");
        // Nothing outside the window.
        EXPECT_EQ(Count(0, 0, 639, 99, kBackdrop), 640 * 100);
        EXPECT_EQ(Count(0, 100 + c.size.height, 639, 479, kBackdrop), 640 * (380 - c.size.height));
    }
}

TEST_F(GaugePages, TwelveHourTimesStackTheirAmPmLetters)
{
    {
        tMutexGuard lock(DataItemMutex());
        tDataItemState& s = DataItemCore().state;
        s.clock = 1;
        s.localTime.year = 2026;
        s.localTime.month = 12;
        s.localTime.day = 14;
        s.localTime.hour = 15;
        s.localTime.minute = 42;
    }
    (void)PaintPage<tGaugesPage>({0, 2000}, {100, 100}, {240, 100}, Ref(kUnit, kItemLocalTime),
                                 [](tGaugesPage& page) { page.units.dateTime.timeFormat = 1; });
    EXPECT_EQ(Golden("number_local_time_pm"), "");
}

TEST_F(GaugePages, TheVoltagePageShowsTheBatteryOnlyWithoutExternalPower)
{
    tTestsService::The().externalSupply = 0;
    tTestsService::The().supplyVoltage = 250;
    (void)PaintPage<tGaugesPage>({0, 2000}, {100, 100}, {240, 100}, Ref(kUnit, kItemVoltage));
    EXPECT_EQ(Golden("number_voltage_battery"), "");
    const tSharedRef<tGaugesPage> page = PaintPage<tGaugesPage>({0, 2000}, {100, 100}, {240, 100}, Ref(kUnit, kItemVoltage));
    // On battery the unit text is dropped and the title says so.
    EXPECT_TRUE(page->title.Equals(tString("Voltage: BAT")));
}

TEST_F(GaugePages, TheBatteryFillFollowsTheReading)
{
    struct tCase {
        int32_t value;
        int32_t fillColour;   // palette index of the fill
        int32_t fillColumns;  // of the body's inside (124 columns)
        int32_t knobStyle;    // 14, or 21 when overfull
    };
    // Knob from x 100 to 114, body from 114 to 240 (length 126), the fill
    // up to x 239: p x 124 / 100 columns.
    const tCase cases[] = {{250, 14, 62, 14}, {300, 10, 124, 21}, {200, 12, 0, 14}, {230, 12, 31, 14}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.value);
        Clear();
        ASSERT_TRUE(InTask([&] { DrawBatteryIcon(*view, c.value, {100, 100}, {240, 140}); }));
        // Columns of a row above the signs in the fill colour.
        EXPECT_EQ(Count(101, 103, 239, 103, static_cast<uint8_t>(c.fillColour)), c.fillColumns);
        // The fill starts at the far end, opposite the knob.
        if (c.fillColumns > 0) {
            EXPECT_EQ(pixels.Get()[103 * 640 + 239], c.fillColour);
            EXPECT_EQ(pixels.Get()[103 * 640 + 240 - c.fillColumns], c.fillColour);
        }
        if (c.fillColumns < 124) {
            EXPECT_NE(pixels.Get()[103 * 640 + 239 - c.fillColumns], c.fillColour);
        }
    }
    // A standing battery fills from the bottom.
    Clear();
    ASSERT_TRUE(InTask([&] { DrawBatteryIcon(*view, 250, {100, 100}, {140, 240}); }));
    EXPECT_EQ(pixels.Get()[238 * 640 + 120], 14);
    EXPECT_NE(pixels.Get()[116 * 640 + 120], 14);
    EXPECT_EQ(Golden("battery_standing"), "");
}

TEST_F(GaugePages, TheDepthPageShowsShallowAndDeepAndShrinksItsMainBoxInLowWindows)
{
    {
        tMutexGuard lock(DataItemMutex());
        Put(DataItemCore().sonar.values, kItemDepth, true, 42.5);
    }
    {
        tDepthValues& depths = DepthValues();
        tMutexGuard lock(depths.mutex);
        depths.shallow = tDepthValue{12.4f, 0};
        depths.deep = tDepthValue{88.6f, 1};
    }
    const tSharedRef<tGaugesPage> page = PaintPage<tGaugesPage>({0, 2001}, {100, 100}, {130, 124}, Ref(kUnit, kItemDepth));
    EXPECT_TRUE(page->shallowText.Equals(tString("12")));
    EXPECT_TRUE(page->deepText.Equals(tString("89")));
    EXPECT_EQ(Golden("number_depth"), "");

    // Blink phase 0: the flagged deep value and its caption are hidden.
    SetBlinkPhase(0);
    Clear();
    const tSharedRef<tGaugesPage> hidden =
        PaintPage<tGaugesPage>({0, 2001}, {100, 100}, {130, 124}, Ref(kUnit, kItemDepth));
    EXPECT_TRUE(hidden->shallowText.Equals(tString("12")));
    EXPECT_TRUE(hidden->deepText.IsEmpty());
    EXPECT_EQ(Golden("number_depth_blink_off"), "");
    SetBlinkPhase(1);

    // A 110-pixel window: main box 37 pixels high (110 - 73), its frame from
    // y 125 to 162.
    Clear();
    (void)PaintPage<tGaugesPage>({0, 2001}, {100, 100}, {130, 110}, Ref(kUnit, kItemDepth));
    EXPECT_EQ(Golden("number_depth_110"), "");
}

TEST_F(GaugePages, AnInvalidValueShowsItsLastTextOnlyInBlinkPhaseOne)
{
    {
        tMutexGuard lock(DataItemMutex());
        Put(DataItemCore().sonar.values, kItemDepth, false, 42.5);
    }
    (void)PaintPage<tGaugesPage>({0, 2000}, {100, 100}, {200, 80}, Ref(kUnit, kItemDepth));
    EXPECT_EQ(Golden("number_depth_invalid"), "");
    const std::vector<uint8_t> shown(pixels.Get(), pixels.Get() + 640 * 480);
    SetBlinkPhase(0);
    Clear();
    (void)PaintPage<tGaugesPage>({0, 2000}, {100, 100}, {200, 80}, Ref(kUnit, kItemDepth));
    SetBlinkPhase(1);
    // Only the value's pixels differ: inside the value box, left of the unit.
    int32_t differ = 0;
    int32_t outside = 0;
    for (int32_t y = 0; y < 480; ++y) {
        for (int32_t x = 0; x < 640; ++x) {
            if (shown[static_cast<size_t>(y * 640 + x)] == pixels.Get()[y * 640 + x]) continue;
            ++differ;
            const bool inBox = x > 104 && x < 100 + 200 - 37 && y > 125 && y < 100 + 80 - 4;
            outside += inBox ? 0 : 1;
        }
    }
    EXPECT_GT(differ, 200);
    EXPECT_EQ(outside, 0);
}

TEST_F(GaugePages, DefaultLayoutItemsOfTheUnitFindTheirValues)
{
    // The default layouts name the unit itself as the source of their items,
    // which files the GPS items under the unit's own GPS store; "any source"
    // would file them nowhere.
    EXPECT_EQ(DataItemCategory(Ref(kUnit, kItemGroundSpeed)), kCategoryGps);
    EXPECT_EQ(DataItemCategory(Ref(kAnySource, kItemGroundSpeed)), kCategoryNone);
    EXPECT_EQ(DataItemCategory(Ref(kUnit, kItemDepth)), kCategorySonar);
    PutOwn(kItemGroundSpeed, 5.5);
    EXPECT_EQ(DataItemGetValue(Ref(kUnit, kItemGroundSpeed)).valid, 1);
    EXPECT_EQ(DataItemGetValue(Ref(kAnySource, kItemGroundSpeed)).valid, 0);
}

TEST_F(GaugePages, WaterTemperaturePagesShowTheEventGeneratorsWaterItem)
{
    tDataSourceId temperatures;
    {
        tMutexGuard lock(DataItemMutex());
        Put(DataItemCore().temperatures.values, kItemWaterTemp, true, 14.5);
        temperatures = DataItemCore().temperatures.source;
    }
    tSharedRef<tGaugesPage> page;
    ASSERT_TRUE(InTask([&] {
        page = tSharedRef<tGaugesPage>::New(Args({0, 2000}, {0, 0}, {120, 60}, Ref(kAnySource, kItemWaterTemp)));
    }));
    EXPECT_EQ(page->item, Ref(temperatures, kItemWaterTemp));
    // Other items keep their reference.
    ASSERT_TRUE(InTask([&] {
        page = tSharedRef<tGaugesPage>::New(Args({0, 2000}, {0, 0}, {120, 60}, Ref(kUnit, kItemDepth)));
    }));
    EXPECT_EQ(page->item, Ref(kUnit, kItemDepth));
}

TEST_F(GaugePages, NumberPagesTellTheirOpenerTheyShowData)
{
    struct tCase {
        int32_t page;
        int32_t item;
        uint8_t localClock;
        uint8_t showsData;
    };
    const tCase cases[] = {{2000, kItemDepth, 0, 1}, {2000, kItemDate, 0, 0}, {2000, kItemDate, 1, 1},
                           {2001, kItemDepth, 1, 0}, {2002, kItemCdi, 0, 1},  {2003, kItemDate, 0, 1}};
    for (const tCase& c : cases) {
        {
            tMutexGuard lock(DataItemMutex());
            DataItemCore().state.localClockFlag = c.localClock;
        }
        tSharedRef<tGaugesPage> page;
        ASSERT_TRUE(InTask([&] { page = tSharedRef<tGaugesPage>::New(Args({0, c.page}, {0, 0}, {120, 60}, Ref(kUnit, c.item))); }));
        EXPECT_EQ(page->spareFlag, c.showsData) << c.page << " " << c.item;
    }
}

// ---- custom gauges -----------------------------------------------------------------------------

TEST_F(GaugePages, TheCustomGaugesPageShowsAndPublishesItsLayout)
{
    // Page layout 1 ("Status"), window 1: overlay layout 19.
    tOverlayLayout layout;
    tOverlayItem dial(Ref(kUnit, kItemDepth), 2, kOverlayDial, false, true, false, 0);
    dial.moved = 1;
    dial.x = 200;
    dial.y = 200;
    ASSERT_TRUE(layout.items.Push(dial));
    ASSERT_TRUE(layout.items.Push(tOverlayItem(Ref(kUnit, kItemGroundSpeed), 3, kOverlayDigital, false, true, true, 0)));
    ASSERT_TRUE(InTask([&] {
        tDataStorageClient client;
        EXPECT_EQ(client.SetCurrentPageLayout(1), kStoreOk);
        EXPECT_EQ(client.SetLayoutActiveWindow(1, 1), kStoreOk);
        EXPECT_EQ(SaveOverlayLayout(19, layout), kStoreOk);
    }));
    PutOwn(kItemGroundSpeed, 5.5);
    {
        tMutexGuard lock(DataItemMutex());
        Put(DataItemCore().sonar.values, kItemDepth, true, 42.5);
    }
    tSharedRef<tCustomGaugesPage> page = PaintPage<tCustomGaugesPage>({0, 500}, {0, 0}, {640, 480}, tDataItemRef{});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->LayoutNumber(), 19);
    EXPECT_EQ(page->layout.items.Count(), 2);
    EXPECT_TRUE(page->title.Equals(tString("Custom Gauges")));
    // The second draw places the boxes as they stay.
    ASSERT_TRUE(InTask([&] { page->Paint(); }));
    EXPECT_EQ(Golden("custom_gauges"), "");

    ASSERT_TRUE(InTask([&] { page->OnEvent50(); }));
    EXPECT_EQ(ActiveOverlayLayout, &page->layout);
    EXPECT_EQ(page->layout.right, 639);
    ASSERT_TRUE(InTask([&] { page.Reset(); }));
    EXPECT_EQ(ActiveOverlayLayout, nullptr);
}

// ---- temperature graph ---------------------------------------------------------------------------

// Water samples of a ramp between low and high (Celsius), one per sample
// step, the last one current.
void FeedWater(int32_t count, float low, float high, float temp2 = tTemperatureLog::kNoValue)
{
    tMutexGuard lock(DataItemMutex());
    tTemperatureLog& log = tSonarDataHandler::The().TemperatureLog();
    log.Clear();
    const uint32_t step = log.GetInterval();
    for (int32_t i = 0; i < count; ++i) {
        const float v = low + (high - low) * static_cast<float>(i) / static_cast<float>(count - 1);
        const bool second = i == count - 1 && temp2 != tTemperatureLog::kNoValue;
        log.AddSample(v, true, temp2, second, 0.0f, false, static_cast<uint32_t>(i) * step);
    }
}

TEST_F(GaugePages, TheScaleStepIsTheFirstWhoseTwoStepsCoverTheRange)
{
    struct tCase {
        double low, high, step;
    };
    const tCase cases[] = {{9, 19, 10}, {20, 20.5, 0.25}, {20, 21, 0.5}, {-3, 1, 5}, {0, 1999, 1000}, {0, 5000, 1000}};
    for (const tCase& c : cases) EXPECT_EQ(TemperatureScaleStep(c.low, c.high), c.step) << c.low << " " << c.high;
}

TEST_F(GaugePages, TheTemperatureGraphScalesItsAxesToTheSamples)
{
    // Units: Celsius.
    ASSERT_TRUE(InTask([] {
        tUnitSettings units = LoadUnitSettings();
        units.units[kSettingTemperature] = 1;
        EXPECT_EQ(SaveUnitSettings(units), kStoreOk);
    }));
    // A window whose plot is 220 pixels high: 4 more than the plot, the
    // title offset, the legend and the time-axis row.
    tSharedRef<tTemperatureGraphPage> probe =
        PaintPage<tTemperatureGraphPage>({0, 1007}, {0, 0}, {300, 300}, tDataItemRef{});
    const int32_t height = 300 - probe->plotHeight + 220;
    ASSERT_TRUE(InTask([&] { probe.Reset(); }));

    Clear();
    FeedWater(40, 10.0f, 18.0f);
    tSharedRef<tTemperatureGraphPage> page =
        PaintPage<tTemperatureGraphPage>({0, 1007}, {100, 0}, {300, static_cast<int16_t>(height)}, tDataItemRef{});
    EXPECT_EQ(page->plotHeight, 220);
    EXPECT_EQ(page->savedBase, 0.0f);
    EXPECT_EQ(page->savedTop, 20.0f);
    EXPECT_EQ(page->savedSpan, 20.0f);
    EXPECT_EQ(page->titleOffset, 27);
    EXPECT_TRUE(page->title.Equals(tString("Temp Graph")));
    EXPECT_EQ(Golden("temperature_graph"), "");
    const int32_t plotTop = page->plotTop;

    // A Temp2 sample: no title, the frame 22 pixels and the plot 23 higher.
    Clear();
    ResetDataItemCore();
    FeedWater(40, 10.0f, 18.0f, 12.0f);
    ASSERT_TRUE(InTask([&] { page->Paint(); }));
    EXPECT_TRUE(page->title.IsEmpty());
    EXPECT_EQ(page->titleOffset, 4);
    EXPECT_EQ(page->hasSamples[1], 1);
    EXPECT_EQ(plotTop - page->plotTop, 23 - page->rowHeight);  // one more legend row
    EXPECT_EQ(Golden("temperature_graph_temp2"), "");
    ASSERT_TRUE(InTask([&] { page.Reset(); }));
}

// In the narrow pane of a split layout the legend rows fit their reading
// into the pane: nothing is drawn past its right edge.
TEST_F(GaugePages, TheLegendFitsANarrowPane)
{
    struct tCase {
        int16_t width;
        float temp2;
    };
    const tCase cases[] = {{128, tTemperatureLog::kNoValue}, {128, 12.0f}, {110, 12.0f}, {300, 12.0f}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.width);
        Clear();
        FeedWater(40, 10.0f, 14.2f, c.temp2);
        tSharedRef<tTemperatureGraphPage> page =
            PaintPage<tTemperatureGraphPage>({0, 1007}, {100, 0}, {c.width, 200}, tDataItemRef{});
        const int32_t right = 100 + c.width - 1;
        EXPECT_EQ(480 * (639 - right) - Count(right + 1, 0, 639, 479, kBackdrop), 0);
        // Just inside the frame the legend rows look like the empty row
        // under them: the readings end short of the frame, not cut by it.
        const int32_t empty = page->plotTop - 3;
        int32_t cut = 0;
        for (int32_t y = page->titleOffset + 2; y < page->plotTop - 5; ++y) {
            for (int32_t col = right - 7; col <= right - 4; ++col) {
                cut += pixels.Get()[y * 640 + col] != pixels.Get()[empty * 640 + col] ? 1 : 0;
            }
        }
        EXPECT_EQ(cut, 0);
        // In the narrowest pane a layout gives the graph (128 pixels) and
        // wider, each reading is whole, if need be without padding or
        // brackets: it ends in its unit letter (the frame leaves 8 pixels).
        for (int32_t i = 0; i < 2 && c.width >= 128; ++i) {
            if (i == 1 && c.temp2 == tTemperatureLog::kNoValue) continue;
            SCOPED_TRACE(i);
            const tFittedLine reading = FitLegendReading(54.0, true, c.width - (21 + page->nameWidth[i]) - 8);
            const int32_t n = reading.text.Length();
            ASSERT_GT(n, 0);
            const uint8_t last = reading.text.CharAt(n - 1)->code;
            const uint8_t unit = last == ')' && n > 1 ? reading.text.CharAt(n - 2)->code : last;
            EXPECT_EQ(unit, 'F');
        }
        ASSERT_TRUE(InTask([&] { page.Reset(); }));
    }
}

// Where even the smallest font would cut the reading, the number's padding
// goes before any of the reading itself: "(57.4" + degree + "F)" whole
// rather than "( 57.4" + degree + "F" cut.
TEST(LegendReading, ThePaddingAndThenTheBracketsGoBeforeTheReadingIsCut)
{
    const struct {
        double value;
        bool fahrenheit;
        const char* whole;  // the reading without padding, degree sign left out
        const char* bare;   // the same without its brackets
    } cases[] = {{57.4, true, "(57.4F)", "57.4F"}, {9.5, false, "(9.5C)", "9.5C"}, {-3.0, false, "(-3.0C)", "-3.0C"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.whole);
        // As the room grows the reading is first cut, then whole without
        // brackets, then whole without its padding, then whole with it;
        // never back.
        int32_t stage = 0;
        bool seen[4] = {};
        for (int32_t room = 1; room <= 200; ++room) {
            const tFittedLine fitted = FitLegendReading(c.value, c.fahrenheit, room);
            std::string text;
            for (int32_t i = 0; i < fitted.text.Length(); ++i) {
                // The padding is kept as zero characters; shown as spaces here.
                const uint8_t code = fitted.text.CharAt(i)->code;
                if (code == 0) text += ' ';
                else if (code < 0x80) text += char(code);
            }
            const int32_t now = text.find(' ') != std::string::npos ? 3 : text == c.whole ? 2 : text == c.bare ? 1 : 0;
            if (now == 3) {
                EXPECT_EQ(text.back(), ')') << room << " " << text;
            }
            EXPECT_GE(now, stage) << room << " " << text;
            stage = std::max(stage, now);
            seen[now] = true;
        }
        for (int32_t s = 0; s < 4; ++s) EXPECT_TRUE(seen[s]) << "stage " << s;
    }
}

TEST_F(GaugePages, WithoutSamplesTheGraphKeepsItsSavedScale)
{
    ClearTemperatureLog();
    tSharedRef<tTemperatureGraphPage> page =
        PaintPage<tTemperatureGraphPage>({0, 1007}, {0, 0}, {200, 200}, tDataItemRef{});
    // Fahrenheit (the default unit): 22 to 42.
    EXPECT_EQ(page->savedBase, 22.0f);
    EXPECT_EQ(page->savedTop, 42.0f);
    EXPECT_EQ(page->hasSamples[0], 0);
    EXPECT_EQ(Golden("temperature_graph_no_data"), "");
    ASSERT_TRUE(InTask([&] { page.Reset(); }));
}

}  // namespace
