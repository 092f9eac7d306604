// Sonar displays: attaching history displays and views (limits, links),
// the per-ping chart update of the simulator's columns into a history and
// its views, the bottom at its row, zoom shifts, backward playback, column
// info and waypoint marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "sonar/sonar.h"
#include "sonar/sonar_display.h"
#include "sonar/sonar_picture.h"
#include "sonar/sonar_task.h"
#include "support/oracle.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr tMailboxHandle kOwner{7, 1};

class SonarDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InTask([] {
            SonarDetachAllDisplays();
            for (int32_t g : {kSonarItem5Group, kSonarSensitivityGroup, kSonarSensitivity2Group, kSonarRangeGroup,
                              kSonarSourceGroup, kSonarFrequencyGroup, kSonarAutoFrequencyGroup, kSonarItem77Group,
                              kSonarTestGroup, kSonarStateGroup, kSonarItem12Group}) {
                (void)tDataStorageClient().DeleteRecordGroup(g);
            }
            tSonar::The().ResetForTest();
        }));
    }
    void TearDown() override { SetUp(); }

    // n simulator pings through the Sonar task's dispatch.
    static void Ping(tMailbox& box, int32_t n)
    {
        tSonar& sonar = tSonar::The();
        for (int32_t i = 0; i < n; ++i) {
            sonar.OnPingTick();
            for (int guard = 0; guard < 20; ++guard) {
                tSharedRef<tMail> mail;
                if (MailboxGet(box, mail) != eMailStatus::kOk) break;
                SonarDispatch(mail);
            }
        }
    }

    // A channel-1 column with a bottom from row 1000 (strength 230, 400 rows).
    static std::vector<uint8_t> BottomSamples()
    {
        std::vector<uint8_t> samples(1920, 0);
        std::fill(samples.begin() + 1000, samples.begin() + 1400, uint8_t{230});
        return samples;
    }
    static tSonarPingPicture BottomPing(const std::vector<uint8_t>& samples)
    {
        tSonarPingPicture ping;
        ping.channel = 1;
        ping.samples = samples.data();
        ping.surfaceRow = 20;
        ping.bottomRow = 1000;
        ping.bottomFound = 1;
        return ping;
    }

    void RunSimulatorPicture(uint8_t fish);
    static void StartSimulator(tMailbox& box, uint8_t fishSymbols)
    {
        tSonar& sonar = tSonar::The();
        sonar.SetOwnMailbox(box.Handle());
        tSonarClient client;
        int32_t preset = 0;
        tSonarItem5 item5;
        client.LoadSonarItem5(&preset, item5);
        item5.fishSymbols = fishSymbols;
        client.StoreSonarItem5(&preset, item5);
        sonar.Refresh();
        sonar.SelectSource(1, -1, 0);
    }
};

}  // namespace

TEST_F(SonarDisplayTest, AttachLimitsAndLinks)
{
    ASSERT_TRUE(InTask([] {
        tCountedHandle view, h0, h1, extra[3];
        // A view before its history display: 2, the handle emptied.
        EXPECT_EQ(SonarAttachDisplay(300, 200, 0, 0, 0, 1, kOwner, view), kSonarAttachNoHistory);
        EXPECT_EQ(view.Object().Get(), nullptr);
        EXPECT_EQ(SonarAttachDisplay(0, 1920, 2, 0, 1, 1, kOwner, h0), kSonarAttachRefused);
        EXPECT_EQ(SonarAttachDisplay(640, 1920, 2, 0, 1, 1, kMailboxNone, h0), kSonarAttachOk);
        EXPECT_EQ(SonarAttachDisplay(320, 1920, 2, 0, 1, 0, kMailboxNone, h1), kSonarAttachOk);
        // The event generator's histories (no owner) serve any owner.
        EXPECT_EQ(SonarAttachDisplay(300, 200, 0, 0, 0, 1, kOwner, view), kSonarAttachOk);
        EXPECT_EQ(SonarAttachDisplay(300, 200, 0, 0, 0, 0, kOwner, extra[0]), kSonarAttachOk);
        EXPECT_EQ(SonarDisplayCount(), 4);
        EXPECT_EQ(SonarAttachDisplay(300, 200, 0, 0, 0, 0, kOwner, extra[1]), kSonarAttachRefused);
        // Releasing the last handle detaches; then there is room again.
        extra[0] = tCountedHandle();
        EXPECT_EQ(SonarDisplayCount(), 3);
        EXPECT_EQ(SonarAttachDisplay(300, 200, 0, 0, 0, 0, kOwner, extra[1]), kSonarAttachOk);
        SonarDetachDisplay(extra[1]);
        EXPECT_EQ(SonarDisplayCount(), 3);
        tSonarColumnInfo info;
        EXPECT_EQ(SonarGetColumnInfo(extra[1], 0, info), -1);  // detached
    }));
}

TEST_F(SonarDisplayTest, SimulatorColumnsScrollIntoTheView)
{
    for (uint8_t fish : {0, 1}) {  // fish symbols blank the water column
        SCOPED_TRACE(fish);
        SetUp();
        RunSimulatorPicture(fish);
    }
}

void SonarDisplayTest::RunSimulatorPicture(uint8_t fish)
{
    ASSERT_TRUE(InTask([fish] {
        tMailbox box;
        StartSimulator(box, fish);
        tCountedHandle history, view, zoomed;
        ASSERT_EQ(SonarAttachDisplay(640, 1920, 2, 0, 1, 0, kMailboxNone, history), kSonarAttachOk);
        // Level 0 (every fourth history row) and level 1 (every second).
        ASSERT_EQ(SonarAttachDisplay(400, 430, 0, 0, 0, 0, kOwner, view), kSonarAttachOk);
        ASSERT_EQ(SonarAttachDisplay(400, 430, 1, 0, 0, 0, kOwner, zoomed), kSonarAttachOk);
        Ping(box, 300);
        ASSERT_EQ(tSonar::The().Processed(1), 300u);
        // The picture: the newest column at the right edge.
        tCountedHandle screen;
        ASSERT_EQ(CreateSurface(PackSize(820, 440), false, kSurfaceOwn, screen), 0);
        tView target;
        target.SetSurface(screen);
        target.SetColor(kColorBackground, 0);
        SonarDrawWaypointMarks(target, view, {0, 0, 399, 429});
        SonarDrawWaypointMarks(target, zoomed, {410, 0, 809, 429});
        tGraphicsContext* context = target.Context();
        ASSERT_NE(context, nullptr);
        (void)WritePng(PictureOutputPath("sonar", fish != 0 ? "simulator_view_fish.png" : "simulator_view.png"), 820,
                       440, context->Pixels());
        // The newest 250 columns of the level-0 view hold echoes.
        int32_t echoes = 0;
        for (int32_t r = 0; r < 430; ++r) {
            for (int32_t c = 150; c < 400; ++c) echoes += context->Pixels()[r * 820 + c] >= kSonarPaletteFirst ? 1 : 0;
        }
        EXPECT_GT(echoes, 250 * 430 / 25);
    }));
}

TEST_F(SonarDisplayTest, RedrawShowsWhatThePingsDrew)
{
    ASSERT_TRUE(InTask([] {
        tMailbox box;
        // Channel 1 without auto sensitivity: pings and redraws use one
        // threshold.
        int32_t preset = 0;
        tSonarProcessing processing;
        tSonarClient().LoadSonarItem6(&preset, processing);
        processing.autoSensitivity = 0;
        tSonarClient().StoreSonarItem6(&preset, processing);
        StartSimulator(box, 1);
        tCountedHandle history, view;
        ASSERT_EQ(SonarAttachDisplay(640, 1920, 2, 0, 1, 0, kMailboxNone, history), kSonarAttachOk);
        ASSERT_EQ(SonarAttachDisplay(300, 400, 0, 0, 0, 0, kOwner, view), kSonarAttachOk);
        Ping(box, 250);
        tCountedHandle screen;
        ASSERT_EQ(CreateSurface(PackSize(300, 400), false, kSurfaceOwn, screen), 0);
        tView target;
        target.SetSurface(screen);
        SonarDrawWaypointMarks(target, view, {0, 0, 299, 399});
        const std::vector<uint8_t> pinged(target.Context()->Pixels(), target.Context()->Pixels() + 300 * 400);
        SonarDrawView(view, 0);
        SonarDrawWaypointMarks(target, view, {0, 0, 299, 399});
        const uint8_t* redrawn = target.Context()->Pixels();
        int32_t differ = 0;
        // The 250 pinged columns (the older ones were drawn at attach, before
        // the first noise step set ChartLine).
        for (int32_t i = 0; i < 300 * 400; ++i) {
            if (i % 300 >= 50) differ += pinged[static_cast<size_t>(i)] != redrawn[i] ? 1 : 0;
        }
        if (differ != 0) {
            (void)WritePng(PictureOutputPath("sonar", "pinged.png"), 300, 400, pinged.data());
            (void)WritePng(PictureOutputPath("sonar", "redrawn.png"), 300, 400, redrawn);
        }
        // A redraw takes the ChartLine of now for every column and puts the
        // fish symbols over all of them; the pings took the ChartLine of
        // their time and drew symbols that later columns partly covered. A
        // column drawn at the wrong place or row would differ by thousands.
        EXPECT_LT(differ, 1000);
    }));
}

// A known column: the bottom at history row 1000 shows at row 250 of a
// level-0 view (every fourth row) and at row 1000 - offset of a level-2
// view; the leading edge is in the line colour, the water above in the
// background, and with fish symbols on the water column is blanked.
TEST_F(SonarDisplayTest, KnownColumnLandsOnItsRows)
{
    ASSERT_TRUE(InTask([] {
        tMailbox box;
        StartSimulator(box, 0);
        uint8_t clamped = 0;
        tSonar::The().AdjustSensitivity(0, 0, -20, clamped);  // ChartLine 3 + 25 x 197 / 100
        tCountedHandle history, level0, level2;
        ASSERT_EQ(SonarAttachDisplay(64, 1920, 2, 0, 1, 0, kMailboxNone, history), kSonarAttachOk);
        ASSERT_EQ(SonarAttachDisplay(32, 480, 0, 0, 0, 0, kOwner, level0), kSonarAttachOk);
        ASSERT_EQ(SonarAttachDisplay(32, 300, 2, 800, 0, 0, kOwner, level2), kSonarAttachOk);
        std::vector<uint8_t> samples = BottomSamples();
        for (int32_t i = 400; i < 440; ++i) samples[static_cast<size_t>(i)] = 230;  // a fish
        tSonarPingPicture ping = BottomPing(samples);
        ping.digitalDepth = 59.0f;
        {
            tMutexGuard guard(tSonar::The().Mutex());
            for (int32_t n = 0; n < 3; ++n) (void)SonarChartUpdateLocked(ping);
        }
        const tSonarDrawSettings s = tSonar::The().DrawSettingsLocked(1);
        ASSERT_EQ(s.chartLine, 52);
        tCountedHandle screen;
        ASSERT_EQ(CreateSurface(PackSize(80, 480), false, kSurfaceOwn, screen), 0);
        tView target;
        target.SetSurface(screen);
        SonarDrawWaypointMarks(target, level0, {0, 0, 31, 479});
        SonarDrawWaypointMarks(target, level2, {40, 0, 71, 299});
        const uint8_t* px = target.Context()->Pixels();
        auto at = [&](int32_t x, int32_t y) { return px[y * 80 + x]; };
        tSonarColourMap map;
        map.Build(s.palette, s.chartLine, s.contrast, {}, {}, false);
        const uint8_t background = map.Band(1).background, line = map.Band(2).lineColour;
        EXPECT_EQ(at(31, 240), background);
        EXPECT_EQ(at(31, 250), line);  // bottom at 1000 / 4
        EXPECT_GE(at(31, 260), kSonarPaletteFirst);
        EXPECT_EQ(at(31, 100), line);  // the fish at 400 / 4
        EXPECT_EQ(at(71, 199), background);  // level 2 from row 800: the bottom at 200
        EXPECT_EQ(at(71, 200), line);
        EXPECT_GE(at(71, 220), kSonarPaletteFirst);
        EXPECT_EQ(at(28, 250), background);  // older columns hold nothing
        // Column info and waypoint marks: a column without a position.
        tSonarColumnInfo info;
        const int32_t column = SonarGetColumnInfo(level0, 0, info);
        EXPECT_EQ(column, 2);
        EXPECT_EQ(info.bottomFound, 1);
        EXPECT_FLOAT_EQ(info.digitalDepth, 59.0f);
        int32_t status = -1;
        int16_t slot = 0;
        SonarMarkWaypoint(level0, column, 0, 0, 0, status, slot);
        EXPECT_EQ(status, 1);
        // Playing backward the chart runs on from the left edge.
        tSonar::The().SetPlaybackDirection(0);
        {
            tMutexGuard guard(tSonar::The().Mutex());
            (void)SonarChartUpdateLocked(ping);
        }
        SonarDrawWaypointMarks(target, level0, {0, 0, 31, 479});
        EXPECT_EQ(at(0, 250), line);
        tSonar::The().SetPlaybackDirection(1);
    }));
}

// A new lower limit (auto range) stretches the kept picture so that old
// columns keep their depths; a new upper limit clears it.
TEST_F(SonarDisplayTest, RangeChangeRescalesOrClearsTheHistory)
{
    ASSERT_TRUE(InTask([] {
        tMailbox box;
        StartSimulator(box, 0);
        auto storeRange = [](float upper, float lower) {
            tSonarClient client;
            int32_t preset = 0;
            tSonarRange range;
            client.LoadSonarRange(&preset, range);
            range.upper = upper;
            range.lower = lower;
            ASSERT_TRUE(client.StoreSonarRange(&preset, range));
        };
        storeRange(0.0f, 100.0f);
        tCountedHandle history, level0;
        ASSERT_EQ(SonarAttachDisplay(64, 1920, 2, 0, 1, 0, kMailboxNone, history), kSonarAttachOk);
        ASSERT_EQ(SonarAttachDisplay(32, 480, 0, 0, 0, 0, kOwner, level0), kSonarAttachOk);
        const std::vector<uint8_t> samples = BottomSamples();
        const tSonarPingPicture ping = BottomPing(samples);
        {
            tMutexGuard guard(tSonar::The().Mutex());
            (void)SonarChartUpdateLocked(ping);
        }
        tCountedHandle screen;
        ASSERT_EQ(CreateSurface(PackSize(32, 480), false, kSurfaceOwn, screen), 0);
        tView target;
        target.SetSurface(screen);
        auto bottomRow = [&]() {
            SonarDrawWaypointMarks(target, level0, {0, 0, 31, 479});
            const uint8_t* px = target.Context()->Pixels();
            for (int32_t y = 10; y < 480; ++y) {
                if (px[y * 32 + 31] != px[10 * 32 + 31]) return y;
            }
            return -1;
        };
        EXPECT_EQ(bottomRow(), 250);  // 60 ft: row 1000 of 1920, a quarter in the view
        storeRange(0.0f, 200.0f);     // the same 60 ft now lies half as deep in the picture
        EXPECT_EQ(bottomRow(), 125);
        storeRange(0.0f, 100.0f);
        EXPECT_EQ(bottomRow(), 250);
        storeRange(0.0f, 50.0f);  // twice as deep: below the picture
        EXPECT_EQ(bottomRow(), -1);
        storeRange(10.0f, 100.0f);  // a new upper limit clears the picture
        EXPECT_EQ(bottomRow(), -1);
    }));
}

// The built-in chart played into a history and a level-0 view, for review:
// test-output/sonar/builtin_chart_view.png.
TEST_F(SonarDisplayTest, BuiltInChartPlaysIntoTheView)
{
    std::ifstream in(UNITSIM_SOURCE_DIR "/tools/sonarlog/charts/Default Chart.slg", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) ORACLE_MISSING() << "no built-in chart";
    ASSERT_TRUE(InTask([&bytes] {
        tMailbox box;
        tSonar& sonar = tSonar::The();
        sonar.SetOwnMailbox(box.Handle());
        sonar.Refresh();
        tCountedHandle history, view;
        ASSERT_EQ(SonarAttachDisplay(640, 1920, 2, 0, 1, 0, kMailboxNone, history), kSonarAttachOk);
        ASSERT_EQ(SonarAttachDisplay(600, 430, 0, 0, 0, 0, kOwner, view), kSonarAttachOk);
        tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(bytes.size()));
        std::memcpy(block.Get(), bytes.data(), bytes.size());
        ASSERT_TRUE(sonar.PlayLogForTest(block, static_cast<int32_t>(bytes.size())));
        Ping(box, 500);
        tCountedHandle screen;
        ASSERT_EQ(CreateSurface(PackSize(600, 430), false, kSurfaceOwn, screen), 0);
        tView target;
        target.SetSurface(screen);
        SonarDrawWaypointMarks(target, view, {0, 0, 599, 429});
        (void)WritePng(PictureOutputPath("sonar", "builtin_chart_view.png"), 600, 430, target.Context()->Pixels());
    }));
}
