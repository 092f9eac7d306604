// What the GroupManager lays over the pages: the POWER key's backlight
// steps (through the display settings to the emulated LCD), the blinking
// battery text, the debug overlay with the log lines and task loads, and the
// level bar. Drawing is checked on a 640 x 480 surface by region.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "events/event_generator.h"
#include "foundation/counted_handle.h"
#include "graphics/display_settings.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "host/lcd.h"
#include "kernel/debug_log.h"
#include "support/task_harness.h"
#include "faces/tests_state.h"
#include "ui/services/backlight.h"
#include "ui/services/battery_state.h"
#include "ui/services/debug_overlay.h"
#include "ui/services/level_bar.h"

namespace {

// Marks a pixel as untouched. Something drawn in this same value would go uncounted, so the checks
// on drawn text ask for more than some number of pixels and never for an exact count.
constexpr uint8_t kBackdrop = 0xEE;

// A view over a plain 640 x 480 pixel block filled with the backdrop.
class Screen {
public:
    Screen()
    {
        pixels = tSharedRef<uint8_t>::NewArray(640 * 480);
        Clear();
        context = tSharedRef<tGraphicsContext>::New(pixels.Get(), 640, 480, &ResourceManager());
        // ASSERT_EQ could not stand here: gtest's ASSERT macros contain a return statement, which
        // a constructor does not accept. A failed Bind is therefore reported and construction goes
        // on.
        EXPECT_EQ(surface.Bind(tSharedRef<tCountedObject>(context)), 0);
        view = tSharedRef<tView>::New();
        view->SetSurface(surface);
    }

    void Clear() { std::memset(pixels.Get(), kBackdrop, 640 * 480); }

    // Pixels that differ from the backdrop in the rectangle (inclusive).
    [[nodiscard]] int32_t Changed(int32_t left, int32_t top, int32_t right, int32_t bottom) const
    {
        // The rectangle is not clipped, so callers must stay within 0..639 and 0..479. If right is
        // less than left, or bottom less than top, nothing is visited and the result is 0, which
        // would let a "nothing drawn here" check pass without looking.
        int32_t n = 0;
        for (int32_t y = top; y <= bottom; ++y) {
            for (int32_t x = left; x <= right; ++x) n += pixels[y * 640 + x] != kBackdrop ? 1 : 0;
        }
        return n;
    }
    [[nodiscard]] int32_t ChangedAnywhere() const { return Changed(0, 0, 639, 479); }

    // The context is built on the raw pointer to this block. Members are destroyed in reverse
    // order, so with the pixels declared first the view, the surface and the context let go before
    // this reference does.
    tSharedRef<uint8_t> pixels;
    tSharedRef<tGraphicsContext> context;
    tCountedHandle surface;
    tSharedRef<tView> view;
};

// ---- backlight -------------------------------------------------------------

struct tCurrentStepCase {
    uint8_t paletteMode;
    int16_t level;
    int32_t step;
};

// With palette mode 1 the level picks the step: the cases put 11 and 16 in step 0, 6 to 10 in step
// 1, 1 to 5 in step 2, and 0 or less in step 3. With mode 0 the level does not matter and the step
// is 4.
TEST(Backlight, CurrentStepFollowsTheLevelAndThePaletteMode)
{
    const tCurrentStepCase cases[] = {
        {1, 16, 0}, {1, 11, 0}, {1, 10, 1}, {1, 7, 1}, {1, 6, 1}, {1, 5, 2},
        {1, 1, 2},  {1, 0, 3},  {1, -3, 3}, {0, 16, 4}, {0, 0, 4},
    };
    for (const tCurrentStepCase& c : cases) {
        EXPECT_EQ(BacklightCurrentStep(c.paletteMode, c.level), c.step)
            << "palette " << int(c.paletteMode) << " level " << c.level;
    }
}

struct tNextStepCase {
    int32_t current;
    int32_t layout;
    int32_t next;
};

// In layout 3 the steps run 0, 1, 2, 3 and back to 0, and step 4 also leads to 0. In layout 6 the
// brightness steps are left out: 0, 1 and 3 go straight to 4, and 4 goes to 0.
TEST(Backlight, NextStepWrapsAndPassesOverPaletteOffOutsideTheNightLayout)
{
    const tNextStepCase cases[] = {
        {0, 3, 1}, {1, 3, 2}, {2, 3, 3}, {3, 3, 0}, {4, 3, 0},
        {0, 6, 4}, {4, 6, 0}, {1, 6, 4}, {3, 6, 4},
    };
    for (const tNextStepCase& c : cases) {
        EXPECT_EQ(BacklightNextStep(c.current, c.layout), c.next) << "step " << c.current << " layout " << c.layout;
    }
}

class BacklightPresses : public ::testing::Test {
protected:
    // Each test starts at level 16 with palette mode 1, which is step 0. Both values live outside
    // the fixture, so without this reset the result of one test would depend on the presses of the
    // test before.
    void SetUp() override
    {
        LcdInstallGraphicsPort();
        LcdCreate();
        ASSERT_TRUE(InTask([] {
            tDisplaySettings settings;
            DisplaySettingsLoad(settings);
            settings.brightness = 16;
            (void)DisplaySettingsSave(settings);
            ResourceManager().SetPaletteMode(1);
        }));
    }

    // Presses POWER count times in layout; records the palette mode and the
    // stored level after each.
    std::vector<std::pair<int, int>> Press(int32_t layout, int count, uint8_t* saved)
    {
        std::vector<std::pair<int, int>> seen;
        EXPECT_TRUE(InTask([&] {
            for (int i = 0; i < count; ++i) {
                (void)StepBacklight(layout, saved);
                tDisplaySettings settings;
                // The settings are loaded afresh after each press, so the recorded level is the
                // stored one and not a value left in a local object.
                DisplaySettingsLoad(settings);
                seen.emplace_back(ResourceManager().GetPaletteMode(), settings.brightness);
            }
        }));
        return seen;
    }
};

TEST_F(BacklightPresses, RepeatedPressesWalkTheLevelsInEveryLayoutButTheNightLayout)
{
    // The start level 16 is not in the list, because Press records only after a press. Four
    // presses come back to 16, and the fifth shows that the cycle starts again at 10. The palette
    // mode stays 1 throughout.
    const std::vector<std::pair<int, int>> expected = {{1, 10}, {1, 5}, {1, 0}, {1, 16}, {1, 10}};
    EXPECT_EQ(Press(3, 5, nullptr), expected);
}

TEST_F(BacklightPresses, TheNightLayoutSwitchesThePaletteOffAndBackToFull)
{
    // Starts at 1 so that the final 0 can only come from StepBacklight writing through the
    // pointer. Three presses end with the palette off, matching the last pair {0, 16}; the stored
    // level stays at 16 all the while.
    uint8_t saved = 1;
    const std::vector<std::pair<int, int>> expected = {{0, 16}, {1, 16}, {0, 16}};
    EXPECT_EQ(Press(kNightLayout, 3, &saved), expected);
    EXPECT_EQ(saved, 0);
}

TEST_F(BacklightPresses, ALevelSetElsewhereStepsToTheNextLowerLevel)
{
    ASSERT_TRUE(InTask([] {
        tDisplaySettings settings;
        DisplaySettingsLoad(settings);
        // Level 7 lies in step 1, whose own level is 10. The next step is 2, so one press stores 5
        // and does not first go to 10.
        settings.brightness = 7;
        (void)DisplaySettingsSave(settings);
    }));
    const std::vector<std::pair<int, int>> expected = {{1, 5}};
    EXPECT_EQ(Press(3, 1, nullptr), expected);
}

TEST_F(BacklightPresses, TheLevelReachesTheLcdPicture)
{
    // Colour 15 (white) as the LCD shows it at each level: 16 leaves the
    // colours as they are, each step below darkens every component by 8.
    std::vector<int> whiteRed;
    // The picture is read before the press, so the four rounds see levels 16, 10, 5 and 0. The
    // fourth press only takes the level back to 16.
    for (int press = 0; press < 4; ++press) {
        std::vector<uint8_t> pixels;
        uint8_t rgb[768];
        ASSERT_TRUE(LcdReadPicture(pixels, rgb));
        // The palette holds three bytes per colour, 768 for 256 colours, so colour 15 starts at
        // byte 45 with its red component.
        whiteRed.push_back(rgb[15 * 3]);
        (void)Press(3, 1, nullptr);
    }
    // Level 10 is 6 below 16 and darkens by 6 * 8 = 48, level 5 by 11 * 8 = 88, and level 0 by 16
    // * 8 = 128.
    const std::vector<int> expected = {255, 255 - 48, 255 - 88, 255 - 128};
    EXPECT_EQ(whiteRed, expected);
}

TEST(ScreenColours, RegistersComeFromTheSchemeAndBitmapSetZeroIsSelected)
{
    Screen screen;
    ASSERT_TRUE(InTask([&] { SetUpScreenColours(*screen.view); }));
    const tGraphicsContext& gc = *screen.context;
    const uint8_t* row = ResourceManager().SchemeRow(ResourceManager().ColourScheme());
    // Each pair is a colour register and the column of the scheme row it must hold: {7, 1} expects
    // Color(7) to equal row[1]. Registers 1 to 15 are covered; register 0 is not checked.
    const int pairs[][2] = {{7, 1},  {6, 2},  {9, 3},   {8, 4},   {5, 6},   {11, 10}, {10, 9}, {1, 7},
                            {2, 5},  {3, 15}, {4, 16},  {12, 13}, {13, 14}, {14, 17}, {15, 18}};
    for (const auto& p : pairs) EXPECT_EQ(gc.Color(p[0]), row[p[1]]) << "register " << p[0];
}

// ---- battery -----------------------------------------------------------------

TEST(Battery, TextBlinksWithThePhaseAndNamesAMissingBattery)
{
    struct tCase {
        uint8_t low, none, phase;
        const char* text;
    };
    const tCase cases[] = {
        {0, 0, 1, nullptr}, {1, 0, 0, nullptr}, {1, 0, 1, "LOW BATT"}, {1, 1, 1, "NO BATT"}, {0, 1, 1, nullptr},
    };
    for (const tCase& c : cases) {
        const char* text = BatteryText(c.low, c.none, c.phase);
        EXPECT_STREQ(text, c.text) << int(c.low) << int(c.none) << int(c.phase);
    }
}

TEST(Battery, TextIsDrawnAtTheTopRightOnly)
{
    Screen screen;
    // The service is shared by the whole program, so the flag is put back to 0 after the drawing;
    // otherwise later tests would find a low battery.
    tTestsService::The().batteryLow.store(1);
    ASSERT_TRUE(InTask([&] {
        // Whichever the blink phase is, two draws a phase apart show it once.
        DrawBatteryText(*screen.view);
        const int32_t first = screen.ChangedAnywhere();
        tEventGenerator::The().BroadcastEvent(12);
        // Without clearing, text from the first draw would still be counted in the second, and the
        // two draws could not be told apart.
        screen.Clear();
        DrawBatteryText(*screen.view);
        const int32_t second = screen.ChangedAnywhere();
        EXPECT_TRUE((first == 0) != (second == 0)) << first << " " << second;
        // When the second draw was the blank one, the surface is empty by now. Moving the phase on
        // and drawing once more makes sure that text is there for the region checks below.
        if (second == 0) {
            tEventGenerator::The().BroadcastEvent(12);
            DrawBatteryText(*screen.view);
        }
    }));
    tTestsService::The().batteryLow.store(0);
    tTextSize size;
    ASSERT_EQ(MeasureText(8, tString("LOW BATT"), size), 0);
    // The three rectangles together cover the screen. For a text 100 wide and 10 high, the text
    // must lie in columns 535..639 and rows 0..16, while columns 0..534 and rows 17..479 stay
    // untouched.
    EXPECT_GT(screen.Changed(639 - size.width - 4, 0, 639, 2 + size.height + 4), 50);
    EXPECT_EQ(screen.Changed(0, 0, 639 - size.width - 5, 479), 0);
    EXPECT_EQ(screen.Changed(0, 2 + size.height + 5, 639, 479), 0);
}

// ---- debug overlay ---------------------------------------------------------------

TEST(DebugOverlay, OnlyTheDebugBuildPrefixMakesADebugBuild)
{
    struct tCase {
        const char* text;
        bool debug;
    };
    const tCase cases[] = {
        {"Build: ~!~", true}, {"Build: ~!~ 2026", true}, {kBuildText, false}, {"Build: ~!", false},
        {"build: ~!~", false}, {"", false}, {nullptr, false},
    };
    for (const tCase& c : cases) EXPECT_EQ(IsDebugBuildText(c.text), c.debug) << (c.text ? c.text : "(null)");
}

TEST(DebugOverlay, TaskLoadBarsAreHalfTheScreenForAWholeSecond)
{
    struct tCase {
        uint32_t micros;
        int32_t height;
        int32_t percent;
    };
    // The heights fit whole milliseconds times 480 / 1000, cut and held to 479: 4999 us is 4 ms
    // and gives 1, 5000 us gives 2. The percentage is rounded to the nearest and not held: 4999
    // gives 0, 5000 gives 1, and the largest 32-bit value must not wrap.
    const tCase cases[] = {
        {1, 0, 0},        {999, 0, 0},         {4999, 1, 0},         {5000, 2, 1},
        {250000, 120, 25}, {1000000, 479, 100}, {2000000, 479, 200}, {4294967295u, 479, 429497},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(TaskLoadBarHeight(c.micros), c.height) << c.micros;
        EXPECT_EQ(TaskLoadPercent(c.micros), c.percent) << c.micros;
    }
}

class DebugOverlayDrawing : public ::testing::Test {
protected:
    // The flag is kept outside the fixture, so a test that switches the log overlay on would
    // otherwise leave it on for the tests that follow.
    void TearDown() override { SetLogOverlayFlag(0); }

    // Rows of the log area (x 50 on, 12 pixels each) that show something in
    // their middle (the outline of a line reaches a pixel beyond its row).
    std::vector<int> DrawnRows()
    {
        std::vector<int> rows;
        for (int i = 0; i < kOverlayLogLines; ++i) {
            // Row i starts at y 12 * i, and only 12 * i + 3 to 12 * i + 8 are looked at. For row 1
            // that is 15..20, clear of outlines from rows 0 and 2.
            if (screen.Changed(49, 12 * i + 3, 639, 12 * i + 8) > 0) rows.push_back(i);
        }
        return rows;
    }

    Screen screen;
};

TEST_F(DebugOverlayDrawing, NothingIsDrawnWhileBothSwitchesAreOff)
{
    InitDebugSwitches(kBuildText);
    SetLogOverlayFlag(0);
    // Puts a line in the log, so that an empty screen is due to the switches and not to having
    // nothing to show.
    LogMessage("a line that stays hidden");
    ASSERT_TRUE(InTask([&] { DrawDebugOverlay(*screen.view); }));
    EXPECT_EQ(screen.ChangedAnywhere(), 0);
}

TEST_F(DebugOverlayDrawing, TheNewestLinesAreAtTheTopAndClearedLinesStayEmpty)
{
    InitDebugSwitches(kBuildText);
    // Lines logged by earlier tests would otherwise fill further rows, and the expected list of
    // exactly three rows would fail.
    ClearOverlayLog();
    LogMessage("first line");
    LogMessage("second line");
    LogMessage("third line %d", 3);
    SetLogOverlayFlag(1);
    ASSERT_TRUE(InTask([&] { DrawDebugOverlay(*screen.view); }));
    const std::vector<int> expected = {0, 1, 2};
    EXPECT_EQ(DrawnRows(), expected);
    // Nothing well left of x 50 but the task-load part at the bottom and
    // the total at the top left.
    EXPECT_EQ(screen.Changed(0, 20, 45, 239), 0);

    // The newest line is at the top: one more line pushes the others down.
    screen.Clear();
    LogMessage("fourth");
    ASSERT_TRUE(InTask([&] { DrawDebugOverlay(*screen.view); }));
    const std::vector<int> four = {0, 1, 2, 3};
    EXPECT_EQ(DrawnRows(), four);
    EXPECT_LT(screen.Changed(49, 3, 639, 8), screen.Changed(49, 15, 639, 20));  // "fourth" < "third line 3"
}

TEST_F(DebugOverlayDrawing, AFullRingFillsTwentyRowsAndLongLinesStayInTheirRow)
{
    InitDebugSwitches(kBuildText);
    // From x 50 there are 590 pixels to the right edge, less than 1.5 for each of the 400 letters,
    // so the line cannot fit and has to be cut instead of running on into other rows.
    const std::string longLine(400, 'W');
    for (int i = 0; i < 130; ++i) LogMessage("%s", longLine.c_str());
    SetLogOverlayFlag(1);
    ASSERT_TRUE(InTask([&] { DrawDebugOverlay(*screen.view); }));
    EXPECT_EQ(DrawnRows().size(), 20u);
    // Twenty rows of 12 pixels end at y 239. Row 240 is left out of the check because an outline
    // may reach one pixel beyond its row.
    EXPECT_EQ(screen.Changed(50, 241, 639, 440), 0);
}

// ---- level bar ------------------------------------------------------------------

TEST(LevelBar, OneLabelOwnsTheBarAndValuesAreHeld)
{
    Screen screen;
    tLevelBar bar;
    ASSERT_TRUE(InTask([&] {
        EXPECT_FALSE(bar.Shown());
        bar.Show(screen.view, tString("Gain"), 5000);
        EXPECT_TRUE(bar.Shown());
        // Values are held to -1000..1000: 5000 becomes 1000 and -7000 becomes -1000, while 42
        // passes unchanged.
        EXPECT_EQ(bar.Value(), 1000);
        bar.Show(screen.view, tString("Range"), 40);  // another label: nothing changes
        EXPECT_EQ(bar.Value(), 1000);
        bar.Show(screen.view, tString("Gain"), -7000);
        EXPECT_EQ(bar.Value(), -1000);
        bar.Show(screen.view, tString("Gain"), 42);
        EXPECT_EQ(bar.Value(), 42);
        // Only the label that owns the bar can hide it, so this call has no effect. Once "Gain"
        // has hidden the bar it is free, and "Range", refused before, can take it with 40.
        bar.Hide(tString("Range"));
        EXPECT_TRUE(bar.Shown());
        bar.Hide(tString("Gain"));
        EXPECT_FALSE(bar.Shown());
        bar.Show(screen.view, tString("Range"), 40);
        EXPECT_EQ(bar.Value(), 40);
        bar.Hide(tString("Range"));
    }));
}

TEST(LevelBar, IsDrawnInItsFrameAtTheLowerRight)
{
    Screen screen;
    tLevelBar bar;
    int16_t frame[4] = {};
    ASSERT_TRUE(InTask([&] {
        // Drawing before any Show must leave the surface untouched; this also means that what is
        // counted later comes from the second Draw.
        bar.Draw(*screen.view);
        EXPECT_EQ(screen.ChangedAnywhere(), 0);
        bar.Show(screen.view, tString("Gain"), 60);
        bar.Frame(frame);
        bar.Draw(*screen.view);
    }));
    tTextSize size;
    ASSERT_EQ(MeasureText(9, tString("Gain"), size), 0);
    // The frame is left, top, right, bottom, with both ends included. A label 40 wide and 12 high
    // gives left 633 - 40 = 593 and top 476 - 2 * 13 = 450, so the frame grows up and to the left
    // from the fixed corner (639, 479).
    EXPECT_EQ(frame[0], 633 - size.width);
    EXPECT_EQ(frame[1], 476 - 2 * (size.height + 1));
    EXPECT_EQ(frame[2], 639);
    EXPECT_EQ(frame[3], 479);
    EXPECT_GT(screen.Changed(frame[0], frame[1], frame[2], frame[3]), 100);
    EXPECT_EQ(screen.Changed(0, 0, 639, frame[1] - 1), 0);
    EXPECT_EQ(screen.Changed(0, 0, frame[0] - 1, 479), 0);
    ASSERT_TRUE(InTask([&] { bar.Hide(tString("Gain")); }));
}

}  // namespace
