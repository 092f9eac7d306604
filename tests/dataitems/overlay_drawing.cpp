// Drawing overlay layouts over a blank 640 x 480 view: the default layout 6
// and one box of each kind, written as PNG files to look at; the static parts
// (what is drawn where, nothing outside the boxes, blinking, the arrow's
// direction) are checked by pixels. The same layouts drawn live, while the
// GPS player feeds the GPS and Navigation servers, show the values of the
// capture's epochs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "dataitems/data_item_store.h"
#include "dataitems/overlay_draw.h"
#include "dataitems/data_item_state.h"
#include "events/event_generator.h"
#include "graphics/resource_manager.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "events/data_item_mail.h"
#include "host/serial_port.h"
#include "kernel/service_registry.h"
#include "platform/host_clock.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_state.h"
#include "position/navigation/navigation_server.h"
#include "position/serial/serial_server.h"
#include "support/gps_player.h"
#include "support/oracle.h"
#include "support/png_io.h"
#include "support/task_harness.h"

namespace {

constexpr uint8_t kBackdrop = 28;  // a khaki no scheme colour uses
constexpr tDataSourceId kUnit{0, 0};
constexpr tDataSourceId kEngine{7, 12};

tDataItemRef Ref(const tDataSourceId& source, int32_t id, uint8_t instance = 0)
{
    tDataItemRef ref;
    ref.source = source;
    ref.dataId = id;
    ref.instance = instance;
    return ref;
}

void Put(tDataItemStore& store, int32_t id, uint8_t instance, bool valid, double value)
{
    const tDataItemValue v(id, instance, valid, value);
    int32_t i = 0;
    if (store.FindIndex(id, instance, i)) {
        store.SetAt(v, i);
    } else {
        (void)store.Append(v);
    }
}

struct tRectI {
    int32_t left, top, right, bottom;  // inclusive
};

// The rectangle a text box covers on the screen, with its anchors.
tRectI BoxRect(const tOverlayItem& box, int32_t margin)
{
    const int32_t left = box.rightAnchored != 0 ? box.x - box.width : box.x;
    const int32_t top = box.bottomAnchored != 0 ? box.y - box.height : box.y;
    return {left - margin, top - margin, left + box.width + margin, top + box.height + margin};
}

// One box of each kind: a big framed number (data id first), the two-line
// position, the steer arrow, a framed text, and the engine's dial, bar and
// trim tabs. The gauges are placed by the user; the text boxes stack from
// the top-left corner.
bool OneBoxOfEachKind(int32_t first, tOverlayLayout& layout)
{
    const struct {
        tDataItemRef ref;
        int32_t size;
        int32_t kind;
        bool frame;
    } boxes[] = {
        {Ref(kUnit, first), 3, kOverlayDigital, true}, {Ref(kUnit, 3), 1, kOverlayDigital, false},
        {Ref(kUnit, 14), 2, kOverlayDigital, false},   {Ref(kUnit, 12), 1, kOverlayDigital, true},
        {Ref(kEngine, 41), 1, kOverlayDial, false},    {Ref(kEngine, 55), 1, kOverlayBar, false},
        {Ref(kEngine, 87), 1, kOverlayBar, false},
    };
    for (const auto& b : boxes) {
        if (!layout.items.Push(tOverlayItem(b.ref, b.size, b.kind, false, true, b.frame, 0))) return false;
    }
    const int16_t gaugeX[] = {220, 360, 460};
    for (int32_t i = 4; i < 7; ++i) {
        layout.items.At(i).moved = 1;
        layout.items.At(i).x = gaugeX[i - 4];
        layout.items.At(i).y = 250;
    }
    return true;
}

class OverlayDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        pixels = tSharedRef<uint8_t>::NewArray(640 * 480);
        Clear();
        context = tSharedRef<tGraphicsContext>::New(pixels.Get(), 640, 480, &ResourceManager());
        ASSERT_EQ(surface.Bind(tSharedRef<tCountedObject>(context)), 0);
        view.view = tSharedRef<tView>::New();
        view.view->SetSurface(surface);
        ResetDataItemCore();
        OverlayShowInvalid = 1;
        OverlayMoveActive = 0;
        busReady = tN2kBusMonitor::The().DeviceList().Ready();
    }
    void TearDown() override
    {
        ResetDataItemCore();
        {
            tMutexGuard lock(DataItemMutex());
            tN2kDeviceList& list = tN2kBusMonitor::The().DeviceList();
            list.Clear();
            list.SetReady(busReady);
        }
        OverlayShowInvalid = 1;
        OverlayMoveActive = 0;
    }

    void Clear() { std::memset(pixels.Get(), kBackdrop, 640 * 480); }

    [[nodiscard]] int32_t Changed(const tRectI& r) const
    {
        int32_t n = 0;
        for (int32_t y = std::max(r.top, 0); y <= std::min(r.bottom, 479); ++y) {
            for (int32_t x = std::max(r.left, 0); x <= std::min(r.right, 639); ++x) {
                n += pixels[y * 640 + x] != kBackdrop ? 1 : 0;
            }
        }
        return n;
    }
    // Changed pixels outside every one of the rectangles.
    [[nodiscard]] int32_t ChangedOutside(const std::vector<tRectI>& rects) const
    {
        int32_t n = 0;
        for (int32_t y = 0; y < 480; ++y) {
            for (int32_t x = 0; x < 640; ++x) {
                if (pixels[y * 640 + x] == kBackdrop) continue;
                const bool inside = std::any_of(rects.begin(), rects.end(), [&](const tRectI& r) {
                    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
                });
                n += inside ? 0 : 1;
            }
        }
        return n;
    }
    void Write(const char* name) const
    {
        std::string path = UNITSIM_BINARY_DIR;
        path.append("/").append(name);
        EXPECT_TRUE(WritePng(path, 640, 480, pixels.Get()));
    }

    // The unit on a leg: fix and destination, bearing 30 degrees right of
    // the track.
    static void Navigate()
    {
        tMutexGuard lock(DataItemMutex());
        tDataItemCore& core = DataItemCore();
        core.state.fix = 1;
        core.state.navigating = 1;
        core.state.track = 0.2;
        core.state.bearing = 0.2 + 30.0 / 57.29577951308232;
        core.state.distance = 3.25;
        core.state.crossTrack = -0.2;
        core.state.course = 0.5;
        // The unit's own GPS readings: in its internal list, and on the bus
        // for models that take them from there.
        tN2kDeviceList& bus = tN2kBusMonitor::The().DeviceList();
        bus.SetReady(true);
        tDeviceInfo own;
        own.source = kUnit;
        bus.Update(own);
        for (tN2kDeviceList* list : {&core.internalDevices, &bus}) {
            tDataItemStore* gps = list->StoreOf(kUnit);
            ASSERT_NE(gps, nullptr);
            Put(*gps, 6, 0, true, 0.2);
            Put(*gps, 3, 0, true, 0.6458);   // latitude, radians
            Put(*gps, 4, 0, true, -2.1412);  // longitude, radians
        }
        Put(core.sonar.values, 34, 0, true, 42.5);
    }

    static void EngineOnBus()
    {
        tMutexGuard lock(DataItemMutex());
        tN2kDeviceList& list = tN2kBusMonitor::The().DeviceList();
        tDeviceInfo engine;
        engine.source = kEngine;
        engine.name = tString("Engine");
        list.SetReady(true);
        list.Update(engine);
        tDataItemStore* store = list.StoreOf(kEngine);
        ASSERT_NE(store, nullptr);
        Put(*store, 41, 0, true, 2400);
        Put(*store, 55, 0, true, 65);
        Put(*store, 87, 0, true, 0);
        Put(*store, 88, 0, true, 20);
        Put(*store, 89, 0, true, 75);
    }

    tSharedRef<uint8_t> pixels;
    tSharedRef<tGraphicsContext> context;
    tCountedHandle surface;
    tDataItemView view;
    bool busReady = false;
};

}  // namespace

TEST_F(OverlayDrawing, DefaultLayoutSixDrawsFourLabelledBoxesDownTheLeftEdge)
{
    Navigate();
    tOverlayLayout layout;
    FillDefaultOverlayLayout(6, tDataItemRef{}, layout);
    for (int32_t draw = 0; draw < 3; ++draw) {
        Clear();
        DrawOverlayLayout(layout, 1, view);
    }
    EXPECT_EQ(layout.drawCount, 3);
    Write("overlay_layout6.png");

    std::vector<tRectI> rects;
    int32_t y = 5;
    for (int32_t i = 0; i < layout.items.Count(); ++i) {
        const tOverlayItem& box = layout.items.At(i);
        SCOPED_TRACE(box.ref.dataId);
        EXPECT_FALSE(box.texts.value.text.IsEmpty());
        EXPECT_GT(box.width, box.texts.value.width + box.texts.label.width);
        EXPECT_GT(box.height, 0);
        EXPECT_EQ(box.x, 5);
        EXPECT_EQ(box.y, y);
        y += box.height + 5;
        EXPECT_GT(Changed(BoxRect(box, 0)), 20);
        rects.push_back(BoxRect(box, 2));
    }
    EXPECT_EQ(ChangedOutside(rects), 0);
}

// A readout in an area narrower than its box (the depth in the narrow sonar
// pane, left of the depth scale's labels) steps down to a smaller font
// instead of printing past the area's edge onto what stands beside it; an
// area with room keeps the size's font.
TEST_F(OverlayDrawing, AReadoutStaysInsideANarrowArea)
{
    struct tCase {
        int32_t layoutNumber;  // a default depth layout
        int16_t right;         // the area's right edge
        bool smaller;          // the value drawn in a smaller font than its size's
    };
    const tCase cases[] = {
        {14, 135, true},   // the 200-pixel pane beside the depth scale
        {14, 90, true},
        {14, 560, false},  // the full chart
        {9, 135, true},
        {9, 200, true},
        {9, 560, false},
    };
    Navigate();
    {
        tMutexGuard lock(DataItemMutex());
        Put(DataItemCore().sonar.values, 34, 0, true, 61.6);
    }
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << c.layoutNumber << " right " << c.right);
        tOverlayLayout layout;
        FillDefaultOverlayLayout(c.layoutNumber, tDataItemRef{}, layout);
        ASSERT_EQ(layout.items.Count(), 1);
        layout.left = 0;
        layout.top = 20;
        layout.right = c.right;
        layout.bottom = 479;
        Clear();
        DrawOverlayLayout(layout, 4, view);
        const tOverlayItem& box = layout.items.At(0);
        EXPECT_EQ(box.texts.value.text, tString("61.6"));
        EXPECT_GT(Changed({0, 20, c.right, 479}), 100);
        EXPECT_EQ(ChangedOutside({{0, 20, c.right, 479}}), 0) << "ink past the area's right edge";
        const int32_t sizeFont = OverlayFontTable[box.size].valueFont[0];
        EXPECT_EQ(box.texts.value.font < sizeFont, c.smaller) << box.texts.value.font;
    }
}

// A readout fitted into a narrow area changes its font with its value (a
// short depth fits a larger font than a long one): the boxes stacked under
// it move with it instead of being printed across its digits.
TEST_F(OverlayDrawing, BoxesUnderAReadoutThatGrowsMoveDown)
{
    tOverlayLayout layout;
    ASSERT_TRUE(layout.items.Push(tOverlayItem(Ref(kUnit, 34), 3, kOverlayDigital, false, false, false, 0)));
    ASSERT_TRUE(layout.items.Push(tOverlayItem(Ref(kUnit, 38), 1, kOverlayDigital, false, false, false, 0)));
    layout.left = 0;
    layout.top = 20;
    layout.right = 135;
    layout.bottom = 479;
    const double depths[] = {61.6, 5.2, 188.8, 61.6, 117.0};
    for (const double depth : depths) {
        SCOPED_TRACE(depth);
        {
            tMutexGuard lock(DataItemMutex());
            Put(DataItemCore().sonar.values, 34, 0, true, depth);
            Put(DataItemCore().sonar.values, 38, 0, true, 13.5);
        }
        for (int32_t draw = 0; draw < 3; ++draw) DrawOverlayLayout(layout, 1, view);
        const tRectI a = BoxRect(layout.items.At(0), 0);
        const tRectI b = BoxRect(layout.items.At(1), 0);
        ASSERT_GT(layout.items.At(0).height, 0);
        EXPECT_TRUE(a.bottom < b.top || b.bottom < a.top || a.right < b.left || b.right < a.left)
            << "depth " << a.left << "," << a.top << "-" << a.right << "," << a.bottom << " temperature " << b.left
            << "," << b.top << "-" << b.right << "," << b.bottom;
    }
}

TEST_F(OverlayDrawing, OneBoxOfEachKindDrawsWithinItsPlace)
{
    Navigate();
    EngineOnBus();
    tOverlayLayout layout;
    ASSERT_TRUE(OneBoxOfEachKind(34, layout));
    DrawOverlayLayout(layout, 1, view);
    Clear();
    DrawOverlayLayout(layout, 1, view);
    Write("overlay_kinds.png");

    std::vector<tRectI> rects;
    for (int32_t i = 0; i < layout.items.Count(); ++i) {
        const tOverlayItem& box = layout.items.At(i);
        SCOPED_TRACE(box.ref.dataId);
        EXPECT_GT(box.width, 0);
        EXPECT_GT(box.height, 0);
        EXPECT_GT(Changed(BoxRect(box, 0)), 20);
        // Framed boxes reach 5 pixels to the sides.
        rects.push_back(BoxRect(box, box.frame != 0 ? 5 : 2));
    }
    EXPECT_EQ(ChangedOutside(rects), 0);
    // The gauges got their controls; the trim-tab box is two bars wide.
    for (int32_t i = 4; i < 7; ++i) EXPECT_TRUE(layout.items.At(i).control);
    const tOverlayItem& trim = layout.items.At(6);
    EXPECT_EQ(trim.width, 2 * trim.control->width + 5);
    EXPECT_GT(view.trimTabTextHeight, 0);
    EXPECT_EQ(trim.height, trim.control->height + view.trimTabTextHeight + 5);
}

// A slider is a third of its size's gauge diameter wide. Its caption goes on
// one line above the bar, in a smaller font or cut with "." where even the
// smallest font is too wide; a caption wrapped into syllables would push the
// bar down out of its box.
TEST_F(OverlayDrawing, ASliderCaptionStaysOnOneLineWithinTheBar)
{
    EngineOnBus();
    const int32_t ids[] = {17, 38, 48, 72, 88, 99};  // U-ETA, W Temp, Fuel Rate, K-Value, TTB (P), WECO (V)
    for (int32_t size = 0; size < kOverlaySizeCount; ++size) {
        for (const int32_t id : ids) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", data id " << id);
            tOverlayLayout layout;
            ASSERT_TRUE(layout.items.Push(tOverlayItem(Ref(kEngine, id), size, kOverlayBar, false, true, false, 0)));
            tOverlayItem& box = layout.items.At(0);
            box.moved = 1;
            box.x = 320;
            box.y = 240;
            Clear();
            DrawOverlayLayout(layout, 1, view);
            ASSERT_TRUE(box.control);
            const tControl& bar = *box.control;
            ASSERT_FALSE(bar.label.IsEmpty());
            for (int32_t k = 0; k < bar.label.Length(); ++k) EXPECT_NE(bar.label.CharAt(k)->code, '\n') << k;
            EXPECT_LE(bar.labelWidth, bar.width - 1);
            tTextSize line;
            (void)MeasureText(bar.font, tString("W"), line);
            EXPECT_LE(bar.labelHeight, line.height);
            EXPECT_EQ(box.width, bar.width);
            EXPECT_EQ(ChangedOutside({BoxRect(box, 2)}), 0);
        }
    }
    // The small sliders side by side, to look at.
    tOverlayLayout row;
    for (const int32_t id : ids) {
        ASSERT_TRUE(row.items.Push(tOverlayItem(Ref(kEngine, id), 1, kOverlayBar, false, true, false, 0)));
        tOverlayItem& box = row.items.At(row.items.Count() - 1);
        box.moved = 1;
        box.x = static_cast<int16_t>(70 + 100 * (row.items.Count() - 1));
        box.y = 240;
    }
    Clear();
    DrawOverlayLayout(row, 1, view);
    Write("overlay_sliders.png");
}

TEST_F(OverlayDrawing, InvalidValuesBlinkAfterTheSecondDraw)
{
    tOverlayLayout layout;
    ASSERT_TRUE(layout.items.Push(tOverlayItem(Ref(kUnit, 34), 2, kOverlayDigital, false, false, false, 0)));
    const tOverlayItem& box = layout.items.At(0);
    const bool phase = tEventGenerator::The().BlinkPhase() != 0;
    auto flip = [] { ASSERT_TRUE(InTask([] { tEventGenerator::The().BroadcastEvent(kEventGpsSecond); })); };

    // Draws 1 and 2 show the stale text whatever the phase.
    for (int32_t draw = 0; draw < 2; ++draw) {
        Clear();
        DrawOverlayLayout(layout, 1, view);
        EXPECT_GT(Changed(BoxRect(box, 0)), 0);
    }
    const int16_t width = box.width;
    const int16_t height = box.height;
    ASSERT_GT(width, 0);
    // From the third draw on: shown in phase 1, blank in phase 0, same size.
    for (int32_t round = 0; round < 2; ++round) {
        const bool shown = tEventGenerator::The().BlinkPhase() != 0;
        Clear();
        DrawOverlayLayout(layout, 1, view);
        EXPECT_EQ(Changed(BoxRect(box, 0)) > 0, shown);
        EXPECT_EQ(box.width, width);
        EXPECT_EQ(box.height, height);
        flip();
    }
    // During a move it is shown in every draw.
    OverlayMoveActive = 1;
    for (int32_t round = 0; round < 2; ++round) {
        Clear();
        DrawOverlayLayout(layout, 1, view);
        EXPECT_GT(Changed(BoxRect(box, 0)), 0);
        flip();
    }
    if ((tEventGenerator::The().BlinkPhase() != 0) != phase) flip();
}

TEST_F(OverlayDrawing, HiddenInvalidBoxesTakeNoRoomAndKeepTheirPlace)
{
    tOverlayLayout layout;
    tOverlayItem box(Ref(kUnit, 34), 1, kOverlayDigital, true, false, false, 0);
    box.x = 200;
    box.y = 100;
    box.width = 50;
    box.height = 20;
    ASSERT_TRUE(layout.items.Push(box));
    DrawOverlayLayout(layout, 1, view);
    const tOverlayItem& drawn = layout.items.At(0);
    EXPECT_EQ(drawn.width, 0);
    EXPECT_EQ(drawn.height, 0);
    EXPECT_EQ(drawn.x, 200);
    EXPECT_EQ(drawn.y, 100);
    EXPECT_EQ(Changed({0, 0, 639, 479}), 0);
}

TEST_F(OverlayDrawing, TheLabelGoesFirstOrLastByTheViewsFlag)
{
    Navigate();
    struct tSpan {
        int32_t first = 640, last = -1;
    };
    auto columns = [&](const tRectI& r) {
        tSpan s;
        for (int32_t x = r.left; x <= r.right; ++x) {
            if (Changed({x, r.top, x, r.bottom}) == 0) continue;
            s.first = std::min(s.first, x);
            s.last = std::max(s.last, x);
        }
        return s;
    };
    for (uint8_t labelFirst : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(labelFirst);
        view.labelFirst = labelFirst;
        tOverlayLayout layout;
        ASSERT_TRUE(layout.items.Push(tOverlayItem(Ref(kUnit, 34), 2, kOverlayDigital, false, true, false, 0)));
        Clear();
        DrawOverlayLayout(layout, 1, view);
        const tOverlayItem& box = layout.items.At(0);
        const tOverlayItemText& t = box.texts;
        const tRectI r = BoxRect(box, 0);
        // The value text's columns: first in the box, or after the label
        // and ": ".
        const int32_t valueLeft = labelFirst != 0 ? r.left + t.label.width + 5 : r.left;
        const tSpan value = columns({valueLeft, r.top, valueLeft + t.value.width - 1, r.bottom});
        EXPECT_LE(value.first, valueLeft + 3);
        // The label sits at the far end without the flag, at the left with it.
        const int32_t labelLeft = labelFirst != 0 ? r.left : r.left + t.value.width + t.unit.width + 10;
        EXPECT_GT(Changed({labelLeft, r.top, labelLeft + t.label.width - 1, r.bottom}), 0);
        if (labelFirst == 0) {
            EXPECT_EQ(Changed({r.left + t.value.width + t.unit.width + 10 + t.label.width + 1, r.top, 639, r.bottom}),
                      0);
        }
    }
}

TEST_F(OverlayDrawing, TheSteerArrowPointsAlongItsAngle)
{
    // Size 60: c = 26, the pivot 3 pixels below the centre; the tip reaches
    // 30 pixels from the pivot, the base 22 and the sides 26.
    enum eSide { kUp, kRight, kDown, kLeft };
    struct tCase {
        int32_t angle;
        eSide tip;
    };
    const tCase cases[] = {{0, kUp}, {90, kRight}, {180, kDown}, {-90, kLeft}, {450, kRight}, {359, kUp}};
    const int32_t px = 320;
    const int32_t py = 243;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.angle);
        Clear();
        view.view->SetClipRect(tClipRect{0, 0, 639, 479});
        DrawSteerArrow(*view.view, c.angle, tScreenPoint{320, 240}, 60);
        int32_t left = 640, right = -1, top = 480, bottom = -1;
        for (int32_t y = 0; y < 480; ++y) {
            for (int32_t x = 0; x < 640; ++x) {
                if (pixels[y * 640 + x] == kBackdrop) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        ASSERT_GE(right, left);
        const int32_t reach[4] = {py - top, right - px, bottom - py, px - left};
        for (int32_t side = 0; side < 4; ++side) {
            if (side != c.tip) {
                EXPECT_LT(reach[side], reach[c.tip]) << side;
            }
        }
        EXPECT_NEAR(reach[c.tip], 30, 2);
        // Arrows along an axis are mirror images across it.
        const bool upright = c.tip == kUp || c.tip == kDown;
        EXPECT_LE(upright ? std::abs(reach[kLeft] - reach[kRight]) : std::abs(reach[kUp] - reach[kDown]), 1);
    }
}

TEST_F(OverlayDrawing, FramedCharactersSitInCellsOfTheirOwn)
{
    // Cells of 10 x 14 from (-5, 100): the first is cut at the screen's left
    // edge (0..6), the second lies at 8..19; rows 99..114.
    view.view->SetClipRect(tClipRect{0, 0, 639, 479});
    DrawOverlayFrame(*view.view, 11, tString("AB"), tScreenPoint{10, 14}, tScreenPoint{-5, 100});
    EXPECT_EQ(Changed({0, 99, 6, 114}), 7 * 16);
    EXPECT_EQ(Changed({8, 99, 19, 114}), 12 * 16);
    // Between the cells only the glyph of the first may reach over.
    EXPECT_LT(Changed({7, 99, 7, 114}), 16);
    EXPECT_EQ(Changed({24, 0, 639, 479}), 0);
    EXPECT_EQ(Changed({0, 0, 639, 98}), 0);
    EXPECT_EQ(Changed({0, 115, 639, 479}), 0);
}

namespace {

uint32_t gScrollNow = 0;
uint32_t ScrollNow()
{
    return gScrollNow;
}

}  // namespace

TEST_F(OverlayDrawing, AValueWiderThanItsBoxSlidesSideways)
{
    // A text 50 pixels wider than its box: at 0 ms it starts at the box's
    // left edge, at 3000 ms 25 pixels further left, from 5500 ms on its end
    // rests at the right edge (50 pixels left).
    tOverlayItem box;
    box.ref.dataId = 12;
    box.size = 1;
    box.texts.scroll = 1;
    box.texts.value.text = tString("WAYPOINT 001 HARBOUR ENTRANCE");
    box.texts.value.font = 22;
    tTextSize size;
    ASSERT_EQ(MeasureText(22, box.texts.value.text, size), 0);
    box.texts.value.width = static_cast<int16_t>(size.width);
    box.texts.value.height = static_cast<int16_t>(size.height);
    box.x = 100;
    box.y = 200;
    box.width = static_cast<int16_t>(size.width - 50);
    box.height = static_cast<int16_t>(size.height);

    auto drawAt = [&](uint32_t ms) {
        gScrollNow = ms;
        Clear();
        DrawOverlayText(box, view);
        return std::vector<uint8_t>(pixels.Get(), pixels.Get() + 640 * 480);
    };
    tDataItemHooks hooks;
    hooks.now = ScrollNow;
    SetDataItemHooks(hooks);
    const std::vector<uint8_t> start = drawAt(0);
    const std::vector<uint8_t> early = drawAt(500);
    const std::vector<uint8_t> middle = drawAt(3000);
    const std::vector<uint8_t> end = drawAt(6000);
    SetDataItemHooks(tDataItemHooks{});
    EXPECT_EQ(early, start);
    // Inside the box, the picture at a shift s is the start's picture read
    // s pixels further right.
    auto shiftedBy = [&](const std::vector<uint8_t>& image, int32_t s) {
        int32_t differences = 0;
        for (int32_t y = box.y; y < box.y + box.height; ++y) {
            for (int32_t x = box.x; x + s < box.x + box.width; ++x) {
                differences += image[y * 640 + x] != start[y * 640 + x + s] ? 1 : 0;
            }
        }
        return differences;
    };
    EXPECT_EQ(shiftedBy(middle, 25), 0);
    EXPECT_NE(shiftedBy(middle, 0), 0);
    // At the end the text's last column lies at the box's right edge.
    int32_t last = -1;
    for (int32_t y = box.y; y < box.y + box.height; ++y) {
        for (int32_t x = box.x; x < 640; ++x) {
            if (end[y * 640 + x] != kBackdrop) last = std::max(last, x);
        }
    }
    EXPECT_NEAR(last, box.x + box.width - 1, 2);
}

TEST_F(OverlayDrawing, AClockDialSplitsTheTimeIntoThreeNeedles)
{
    struct tCase {
        int16_t hour, minute, second;
        float needles[3];
    };
    const tCase cases[] = {
        {13, 45, 30, {1 * 1000 + 45 * 16, 45 * 200, 30 * 200}},
        {0, 0, 0, {0, 0, 0}},
        // The twelfth hour counts from the dial's start, not past its end.
        {12, 59, 59, {59 * 16, 59 * 200, 59 * 200}},
        {11, 59, 0, {11 * 1000 + 59 * 16, 59 * 200, 0}},
        {23, 1, 2, {11 * 1000 + 16, 200, 400}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute << ":" << c.second);
        {
            tMutexGuard lock(DataItemMutex());
            tDataItemState& s = DataItemCore().state;
            s.clock = 1;
            s.localTime = tDateTime();
            s.localTime.year = 2026;
            s.localTime.month = 12;
            s.localTime.day = 14;
            s.localTime.hour = c.hour;
            s.localTime.minute = c.minute;
            s.localTime.second = c.second;
        }
        tOverlayItem box(Ref(kUnit, 29), 1, kOverlayDial, false, false, false, 0);
        ASSERT_EQ(box.gaugeStyle.type, tGaugeStyle::kDualGauge);
        RefreshOverlayItem(box, view);
        ASSERT_TRUE(box.control);
        const auto& gauge = static_cast<const tGaugeControl&>(*box.control);
        for (int32_t n = 0; n < 3; ++n) EXPECT_FLOAT_EQ(gauge.values[n], c.needles[n]) << n;
        EXPECT_EQ(box.width, 100);
        EXPECT_EQ(box.height, 100);
    }
}

namespace {

// The GPS server on a pseudo-terminal, fed by the GPS player, and the
// Navigation server on its fixes, following a leg; every fix and navigation
// mail they publish goes to the data-item state as the EventGenerator's
// mailbox would pass it on.
class tLiveGps {
public:
    bool Start()
    {
        char pattern[] = "/tmp/unitsim-overlay-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return false;
        mDir = pattern;
        if (!mPair.Start(mDir + "/unit", mDir + "/player")) return false;
        for (int i = 0; i < kSerialPortCount; ++i) SerialPortSetDevice(i, "");
        if (!SerialPortSetDevice(0, (mDir + "/unit").c_str())) return false;
        tSerialServerHooks hooks = DefaultSerialServerHooks();
        hooks.sleep = [](int32_t ms) { HostSleepMs(ms); };
        hooks.runMode = [] { return int32_t{0}; };
        mServer = std::make_unique<tSerialServer>(hooks);
        return InTask([&] {
            mState = std::make_unique<tGpsState>(tGpsStateHooks{DefaultGpsStateHooks().tickCount, mServer.get()});
            mGps = std::make_unique<tMailbox>();
            mFixes = std::make_unique<tMailbox>();
            (void)RegisterService(kServiceGps, kServicePriority, mGps->Handle());
            mServer->OnServiceRegistered(kServiceGps);
            mServer->Start(kMailboxNone, 0);
            mState->Subscribe(eGpsList::kFix, 0, mFixes->Handle());
            tNavigationServerHooks nav;
            nav.subscribeFix = [this](uint16_t id, tMailboxHandle box) { mState->Subscribe(eGpsList::kFix, id, box); };
            nav.unsubscribeFix = [](uint16_t, tMailboxHandle) {};
            nav.loadSimulator = [](tGpsSimulatorSettings&) {};
            nav.saveSimulator = [](const tGpsSimulatorSettings&) {};
            nav.routeDistance = [] { return 0.0; };
            mNav = std::make_unique<tNavigationServerState>(nav);
            mNavIn = std::make_unique<tMailbox>();
            mNavOut = std::make_unique<tMailbox>();
            mNav->SetOwnMailbox(mNavIn->Handle());
            mNav->OnServiceRegistered(kServiceGps);
            mNav->Subscribe(0, mNavOut->Handle());
            // From the capture's first epoch towards a point to the
            // south-west, about 7 nm away.
            constexpr double kRad = 1.0 / 57.29577951308232;
            mNav->StartLeg({50.25 * kRad, -4.75 * kRad}, {50.15 * kRad, -4.9 * kRad}, 0);
        });
    }
    ~tLiveGps()
    {
        SerialPortsCloseAll();
        InTask([&] {
            mServer.reset();
            mNav.reset();
            mState.reset();
            mGps.reset();
            mFixes.reset();
            mNavIn.reset();
            mNavOut.reset();
        });
        if (!mDir.empty()) {
            for (const char* name : {"/unit", "/player"}) unlink((mDir + name).c_str());
            rmdir(mDir.c_str());
        }
    }
    [[nodiscard]] std::string PlayerDevice() const { return mDir + "/player"; }

    // Runs the server's mail; the fixes published go to the data items.
    void Pump()
    {
        InTask([&] {
            for (tSharedRef<tMail>& mail : Drain(*mGps)) mState->HandleMail(*mail);
            for (tSharedRef<tMail>& mail : Drain(*mFixes)) {
                if (const auto* m = dynamic_cast<const tGpsFixMail*>(mail.Get())) {
                    last = m->fix;
                    ++fixes;
                }
                DataItemSeeMail(mail, mFixes->Handle());
            }
            for (tSharedRef<tMail>& mail : Drain(*mNavIn)) mNav->OnMail(*mail);
            for (tSharedRef<tMail>& mail : Drain(*mNavOut)) DataItemSeeMail(mail, mFixes->Handle());
        });
    }

    int fixes = 0;
    tGpsFixRecord last;

private:
    std::string mDir;
    tPtyPair mPair;
    std::unique_ptr<tSerialServer> mServer;
    std::unique_ptr<tGpsState> mState;
    std::unique_ptr<tMailbox> mGps;
    std::unique_ptr<tMailbox> mFixes;
    std::unique_ptr<tNavigationServerState> mNav;
    std::unique_ptr<tMailbox> mNavIn;
    std::unique_ptr<tMailbox> mNavOut;
};

using tEpoch = tCaptureEpoch;

std::string BoxText(const tOverlayItem& box)
{
    tSharedRef<char> text = box.texts.value.text.ToText();
    return text ? std::string(text.Get()) : std::string();
}

}  // namespace

// Default layout 6 and one box of each kind over the blank view while the
// GPS player plays its capture into the GPS server: the pictures of an early
// and a late epoch are written, and the GPS values shown follow the feed.
TEST_F(OverlayDrawing, LiveFromTheGpsPlayer)
{
    if (!PathExists("/usr/bin/socat")) ORACLE_MISSING() << "socat is not installed";
    tLiveGps gps;
    ASSERT_TRUE(gps.Start());
    {
        tMutexGuard lock(DataItemMutex());
        tN2kBusMonitor::The().DeviceList().SetReady(true);
    }
    EngineOnBus();

    tOverlayLayout six;
    FillDefaultOverlayLayout(6, tDataItemRef{}, six);
    tOverlayLayout kinds;
    ASSERT_TRUE(OneBoxOfEachKind(1, kinds));

    struct tShot {
        std::string track, speed, distance, bearing;
        tGpsFixRecord fix;
        std::vector<uint8_t> kinds;
    };
    auto shoot = [&](const char* name) {
        tShot shot;
        shot.fix = gps.last;
        Clear();
        DrawOverlayLayout(six, 1, view);
        Write((std::string("overlay_live_layout6_") + name + ".png").c_str());
        for (int32_t i = 0; i < six.items.Count(); ++i) {
            const int32_t id = six.items.At(i).ref.dataId;
            if (id == 6) shot.track = BoxText(six.items.At(i));
            if (id == 13) shot.distance = BoxText(six.items.At(i));
            if (id == 7) shot.bearing = BoxText(six.items.At(i));
        }
        Clear();
        DrawOverlayLayout(kinds, 1, view);
        Write((std::string("overlay_live_kinds_") + name + ".png").c_str());
        shot.speed = BoxText(kinds.items.At(0));
        shot.kinds.assign(pixels.Get(), pixels.Get() + 640 * 480);
        return shot;
    };

    tGpsPlayerOptions options;
    options.rate = 10;
    options.count = 40;
    const pid_t player = StartGpsPlayer(gps.PlayerDevice(), options);
    ASSERT_GT(player, 0);
    std::atomic<bool> ended{false};
    int status = -1;
    std::thread waiter([&] {
        status = WaitProgram(player);
        ended = true;
    });
    std::vector<tShot> shots;
    while (!ended) {
        gps.Pump();
        if (shots.empty() && gps.fixes >= 5) shots.push_back(shoot("early"));
        HostSleepMs(5);
    }
    waiter.join();
    HostSleepMs(50);
    gps.Pump();
    EXPECT_EQ(status, 0);
    ASSERT_EQ(shots.size(), 1u) << "fewer than 5 fixes came through";
    shots.push_back(shoot("late"));
    // A loaded host may lose a sentence now and then; most epochs arrive.
    EXPECT_GE(gps.fixes, 30);

    // Each picture shows the epoch of the fix drawn: the track in whole
    // degrees, the speed in miles per hour (the default unit) with two
    // decimals, both against the capture's own fields.
    const std::vector<tEpoch> epochs = GpsPlayerCaptureEpochs();
    for (const tShot& shot : shots) {
        const double lat = shot.fix.position.latitude * 57.29577951308232;
        const double lon = shot.fix.position.longitude * 57.29577951308232;
        auto epoch = std::find_if(epochs.begin(), epochs.end(), [&](const tEpoch& e) {
            return std::fabs(e.lat - lat) < 1e-6 && std::fabs(e.lon - lon) < 1e-6;
        });
        ASSERT_NE(epoch, epochs.end()) << "a fix not in the capture";
        SCOPED_TRACE("epoch " + std::to_string(epoch - epochs.begin()));
        ASSERT_FALSE(shot.track.empty());
        EXPECT_LE(std::fabs(std::stod(shot.track) - epoch->course), 0.5001) << shot.track;
        ASSERT_FALSE(shot.speed.empty());
        EXPECT_LE(std::fabs(std::stod(shot.speed) - epoch->knots * 1852.0 / 1609.344), 0.0051) << shot.speed;
    }
    // The boat moved between the pictures: the track, speed and position
    // boxes changed, the engine gauges (not fed) did not.
    EXPECT_NE(shots[0].track, shots[1].track);
    EXPECT_NE(shots[0].speed, shots[1].speed);
    // Distance and bearing to the leg's target against GeodSolve on the
    // Navigation server's sphere (one nautical mile per arc-minute), the
    // distance in statute miles (the default unit) with one decimal.
    for (const tShot& shot : shots) {
        SCOPED_TRACE(shot.distance + " " + shot.bearing);
        char command[256];
        std::snprintf(command, sizeof command, "echo %.9f %.9f 50.15 -4.9 | GeodSolve -i -e 6366707.0195 0 -p 6",
                      shot.fix.position.latitude * 57.29577951308232,
                      shot.fix.position.longitude * 57.29577951308232);
        FILE* pipe = popen(command, "r");
        ASSERT_NE(pipe, nullptr);
        double azi1 = 0, azi2 = 0, metres = -1;
        const int read = std::fscanf(pipe, "%lf %lf %lf", &azi1, &azi2, &metres);
        pclose(pipe);
        ASSERT_EQ(read, 3) << "GeodSolve gave no answer";
        ASSERT_FALSE(shot.distance.empty());
        ASSERT_FALSE(shot.bearing.empty());
        EXPECT_LE(std::fabs(std::stod(shot.distance) - metres / 1609.344), 0.0501);
        EXPECT_LE(std::fabs(std::stod(shot.bearing) - std::fmod(azi1 + 360.0, 360.0)), 0.5001);
    }
    EXPECT_NE(shots[0].distance, shots[1].distance);
    auto differing = [&](const tRectI& r) {
        int32_t n = 0;
        for (int32_t y = std::max(r.top, 0); y <= std::min(r.bottom, 479); ++y) {
            for (int32_t x = std::max(r.left, 0); x <= std::min(r.right, 639); ++x) {
                n += shots[0].kinds[y * 640 + x] != shots[1].kinds[y * 640 + x] ? 1 : 0;
            }
        }
        return n;
    };
    EXPECT_GT(differing(BoxRect(kinds.items.At(1), 0)), 0);
    for (int32_t i = 4; i < 7; ++i) EXPECT_EQ(differing(BoxRect(kinds.items.At(i), 0)), 0);
}
