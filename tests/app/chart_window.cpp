// The vector charts on the map page of the running unit: with a GPS at sea
// off the demo charts' coast, Map Data is opened from the map page's menu,
// "Vector Chart" chosen as the map data and the demo set under "Vector
// Chart Map Choice"; the map page then shows the chart in the chart
// palette's colours, and after a restart the choice still holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "graphics/resource_manager.h"
#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

const std::string kSolent = UNITSIM_SOURCE_DIR "/tests/app/data/solent.nmea";

// A key pressed times in a row (each goes in once the unit has taken the one
// before).
std::string Repeat(const std::string& key, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += "press " + key + "; ";
    return out;
}

// The share of the map area (above the status bar) drawn in the chart
// palette's entries 172..187.
double ChartShare(const std::string& shot)
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    if (!ReadPng(shot, width, height, pixels) || width != 640) return -1;
    int32_t chart = 0, all = 0;
    for (int32_t y = 8; y < 448; ++y)
        for (int32_t x = 8; x < 632; ++x, ++all) chart += pixels[size_t(y * width + x)] >= 172 && pixels[size_t(y * width + x)] <= 187;
    return double(chart) / all;
}

const std::string kHarbour = UNITSIM_SOURCE_DIR "/tests/app/data/chart_harbour.nmea";

// Runs the unit on the folder with the GPS playing the track (at the demo
// charts' coast, or in the demo harbour).
int RunWithGps(const std::string& folder, const std::string& keys, const std::string& output,
               const std::string& model = kProgram, const std::string& track = kSolent)
{
    tPtyPair pair;
    if (!pair.Start(folder + "/gps", folder + "/peer")) return -2;
    tGpsPlayerOptions options;
    options.rate = 2.0;
    const pid_t player = StartGpsPlayer(folder + "/peer", options, track);
    if (player <= 0) return -3;
    const int code =
        RunProgram({model, "--headless", "--data-dir", folder, "--serial", "1=" + folder + "/gps", "--keys", keys},
                   output);
    (void)::kill(player, SIGTERM);
    (void)WaitProgram(player, 5000);
    return code;
}

// From start-up to the map page: once the first fix has come, the two
// start-up notices and "Position Acquired" closed, then the first-use time
// page that the fix opened beneath them.
const std::string kCloseStartPages = "fix; idle; " + Repeat("EXIT", 4) + "idle; ";

// From start-up to the map page showing a demo set, with the dataset list:
// the start pages closed, Map Data from the map page's menu, "Vector Chart"
// as the map data and under "Vector Chart Map Choice" the list's first set
// ("Solent Demo Classic") or its second ("Solent Demo Charts"); then back to
// the map page.
std::string ChooseDemoSetKeys(bool classic)
{
    return kCloseStartPages + "press MENU; idle; " + Repeat("DOWN", 8) +
           "press ENTER; idle; press RIGHT; idle; press ENTER; idle; press DOWN; press ENTER; idle; " +
           Repeat("DOWN", 3) + "press ENTER; idle; " + (classic ? "" : "press DOWN; ") +
           "press ENTER; idle; press EXIT; idle; press EXIT; idle; ";
}

// How often each palette entry shows in the map area of a shot (above the
// status bar); false when the shot cannot be read.
bool CountColours(const std::string& shot, int32_t (&count)[256])
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    if (!ReadPng(shot, width, height, pixels) || width != 640) return false;
    std::fill(std::begin(count), std::end(count), 0);
    for (int32_t y = 8; y < 448; ++y)
        for (int32_t x = 8; x < 632; ++x) ++count[pixels[size_t(y * width + x)]];
    return true;
}

// How many pixels of a rectangle of a shot hold a palette entry that keep
// accepts; -1 when the shot cannot be read.
template <class F>
int32_t CountInRect(const std::string& shot, const tPictureRect& r, F keep)
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    if (!ReadPng(shot, width, height, pixels) || width != 640 || height < r.bottom) return -1;
    int32_t kept = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) kept += keep(pixels[size_t(y * width + x)]) ? 1 : 0;
    return kept;
}

TEST(ChartWindow, TheChosenDemoSetShowsOnTheMapPageAndHoldsOverARestart)
{
    // The start pages closed; the map page's menu, "Map Data...".
    const std::string toMapData = kCloseStartPages + "press MENU; idle; " + Repeat("DOWN", 8) + "press ENTER; idle; ";
    const struct {
        const char* name;
        const char* model;  // empty: the program's own model
        std::string choose;
    } cases[] = {
        // With the dataset list: "Vector Chart" as the map data, then the
        // chart choice's list and its second set ("Solent Demo Charts").
        {"dataset list", "",
         "press RIGHT; idle; press ENTER; idle; press DOWN; press ENTER; idle; " + Repeat("DOWN", 3) +
             "press ENTER; idle; press DOWN; press ENTER; idle; "},
        // A model without the dataset list: the chart choice (reached from
        // "Popup Map Information" across and down) lists the built-in maps
        // first; choosing a chart set there switches the map to the charts.
        {"no dataset list", "Chart380",
         "press DOWN; press RIGHT; idle; press DOWN; press DOWN; press ENTER; idle; press DOWN; press DOWN; "
         "press ENTER; idle; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = MakeScratchFolder("chartwindow");
        ASSERT_FALSE(folder.empty());
        std::string program = kProgram;
        if (c.model[0] != '\0') {
            program = folder + "/" + c.model;
            ASSERT_EQ(::symlink(kProgram.c_str(), program.c_str()), 0);
        }
        // Back to the map page and in to 20 miles.
        const std::string keys = toMapData + c.choose + "shot " + folder +
                                 "/chosen.png; press EXIT; idle; press EXIT; idle; " + Repeat("ZOOMIN", 15) +
                                 "idle; shot " + folder + "/map.png";
        ASSERT_EQ(RunWithGps(folder, keys, folder + "/run.txt", program), 0) << folder;
        EXPECT_GT(ChartShare(folder + "/map.png"), 0.9) << "the chart fills the map page: " << folder;
        // Restarted: the map page at the same range shows the chart again
        // (the time page, once closed, does not open again).
        const std::string again = "fix; idle; " + Repeat("EXIT", 3) + "idle; shot " + folder + "/again.png";
        ASSERT_EQ(RunWithGps(folder, again, folder + "/run2.txt", program), 0) << folder;
        EXPECT_GT(ChartShare(folder + "/again.png"), 0.9) << "the choice held over the restart: " << folder;
        if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
    }
}

// The same keys choose the demo set when the maps load late: with every map
// reload of the unit waiting eight seconds first, its task blocked (a card
// slow to answer), the key script's `idle` waits for the reloads asked for,
// so the map page's menu holds its entries for the maps when MENU is
// pressed, the walk reaches Map Data and the chart choice, and the map
// shows the chart.
TEST(ChartWindow, TheSameKeysChooseTheDemoSetWhenTheMapsLoadLate)
{
    const std::string folder = MakeScratchFolder("chartlate");
    ASSERT_FALSE(folder.empty());
    const std::string keys = ChooseDemoSetKeys(false) + Repeat("ZOOMIN", 15) + "idle; shot " + folder + "/map.png";
    ASSERT_EQ(::setenv("UNITSIM_MAP_RELOAD_DELAY_MS", "8000", 1), 0);
    const int code = RunWithGps(folder, keys, folder + "/run.txt");
    (void)::unsetenv("UNITSIM_MAP_RELOAD_DELAY_MS");
    ASSERT_EQ(code, 0) << folder;
    EXPECT_GT(ChartShare(folder + "/map.png"), 0.9) << "the chart fills the map page: " << folder;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace

namespace {

// The point layers on the map page: with the GPS in the demo harbour, the
// demo set chosen and the map zoomed in to the harbour, the lights stand
// with their coloured sectors (red and green arcs, the yellow all-round
// circle) and the marks, landmarks and annotations with them.
TEST(ChartWindow, HarbourShowsMarksLightsAndTheirSectors)
{
    const std::string folder = MakeScratchFolder("chartpoints");
    ASSERT_FALSE(folder.empty());
    const std::string keys =
        ChooseDemoSetKeys(false) + Repeat("ZOOMIN", 19) + "idle; shot " + folder + "/harbour.png";
    ASSERT_EQ(RunWithGps(folder, keys, folder + "/run.txt", kProgram, kHarbour), 0) << folder;
    int32_t count[256];
    ASSERT_TRUE(CountColours(folder + "/harbour.png", count)) << folder;
    // Engine colours v show as palette entries 172 + v.
    EXPECT_GT(count[172 + 9], 100) << "red sector arc: " << folder;
    EXPECT_GT(count[172 + 10], 40) << "green sector arc and marks: " << folder;
    EXPECT_GT(count[172 + 11], 100) << "yellow all-round circle: " << folder;
    EXPECT_GT(count[172 + 8], 100) << "dashed sector legs: " << folder;
    EXPECT_GT(count[172 + 13], 20) << "magenta symbols: " << folder;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace

namespace {

// The safety contour shades the demo chart's water: with the GPS in the
// demo harbour and "Solent Demo Charts" chosen, the map page at 20, 4 and
// 1 miles shows its depth areas under each "Safety Contour" of Map Data.
// "5 Meters" fills the 0-2 m band in the shallow colour (engine colour 6)
// and the 2-5 and 5-10 m bands in the middle one (14); "10 Meters" takes
// the 2-5 m band into the shallow colour; "Zero Depth" fills no band in
// either.
TEST(ChartWindow, TheSafetyContourChangesTheShadingAtEachRange)
{
    const std::string folder = MakeScratchFolder("chartsafety");
    ASSERT_FALSE(folder.empty());
    // Map Data from the map page's menu, "Safety Contour" (right of the
    // first control, five down), its list opened, moved one down, chosen.
    const std::string nextSafety = "press MENU; idle; " + Repeat("DOWN", 8) + "press ENTER; idle; press RIGHT; idle; " +
                                   Repeat("DOWN", 5) + "press ENTER; idle; press DOWN; press ENTER; idle; " +
                                   "press EXIT; idle; press EXIT; idle; ";
    const char* const ranges[] = {"20", "4", "1"};
    const int zoomIns[] = {0, 6, 4};  // from 20 miles to 4, from 4 to 1
    std::string keys = ChooseDemoSetKeys(false) + Repeat("ZOOMIN", 15);  // 20 miles
    for (int setting = 0; setting < 3; ++setting) {
        if (setting > 0) keys += nextSafety;
        for (int r = 0; r < 3; ++r)
            keys += Repeat("ZOOMIN", zoomIns[r]) + "idle; shot " + folder + "/safety" + std::to_string(setting) + "_" +
                    ranges[r] + ".png; ";
        keys += Repeat("ZOOMOUT", 10);  // back to 20 miles
    }
    ASSERT_EQ(RunWithGps(folder, keys, folder + "/run.txt", kProgram, kHarbour), 0) << folder;
    // Engine colours v show as palette entries 172 + v.
    constexpr int32_t kShallow = 172 + 6, kMiddle = 172 + 14;
    for (const char* range : ranges) {
        SCOPED_TRACE(std::string(range) + " miles");
        int32_t shallow[3] = {}, middle[3] = {};
        for (int setting = 0; setting < 3; ++setting) {
            int32_t count[256];
            ASSERT_TRUE(CountColours(folder + "/safety" + std::to_string(setting) + "_" + range + ".png", count))
                << folder;
            shallow[setting] = count[kShallow];
            middle[setting] = count[kMiddle];
        }
        EXPECT_GT(shallow[0], 500) << "the 0-2 m band in the shallow colour: " << folder;
        EXPECT_GT(middle[0], 500) << "the 2-10 m bands in the middle colour: " << folder;
        // The 2-5 m band moves from the middle colour to the shallow one.
        EXPECT_GT(shallow[1] - shallow[0], 500) << folder;
        EXPECT_GT(middle[0] - middle[1], 500) << folder;
        EXPECT_NEAR(shallow[1] - shallow[0], middle[0] - middle[1], (middle[0] - middle[1]) / 10) << folder;
        EXPECT_LT(shallow[2] + middle[2], (shallow[0] + middle[0]) / 50) << "no band shaded: " << folder;
    }
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace

namespace {

// The first-format demo set on the map page: chosen under "Vector Chart Map
// Choice" as the first entry of the list ("Solent Demo Classic"), it is
// drawn by the first-format passes in their own colours (land fill is
// display colour 21, coast lines 0, no entry of the second format's chart
// palette). With the GPS on the demo island and the map at 20 miles, the
// island's land covers most of the window and its coast runs through it.
TEST(ChartWindow, TheFirstFormatDemoSetDrawsItsLandOnTheMapPage)
{
    const std::string folder = MakeScratchFolder("chartclassic");
    ASSERT_FALSE(folder.empty());
    const std::string keys = ChooseDemoSetKeys(true) + Repeat("ZOOMIN", 15) + "idle; shot " + folder + "/map.png";
    ASSERT_EQ(RunWithGps(folder, keys, folder + "/run.txt"), 0) << folder;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPng(folder + "/map.png", width, height, pixels)) << folder;
    ASSERT_EQ(width, 640);
    int32_t land = 0, coast = 0, chartPalette = 0, all = 0;
    for (int32_t y = 8; y < 448; ++y)
        for (int32_t x = 8; x < 632; ++x, ++all) {
            const uint8_t p = pixels[size_t(y * width + x)];
            land += p == 21;
            coast += p == 0;
            chartPalette += p >= 172 && p <= 187;
        }
    EXPECT_GT(double(land) / all, 0.5) << "the island's land fill: " << folder;
    EXPECT_GT(coast, 100) << "the coast lines: " << folder;
    EXPECT_EQ(chartPalette, 0) << "no second-format colours: " << folder;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace

namespace {

// The first-format demo set in the harbour: with the GPS in the demo
// harbour, "Solent Demo Classic" chosen and the map zoomed in to it, the
// descriptions of the buoys and lights stand as their symbols (the red and
// green buoys), the dredged area's limit as a dashed depth contour, and the
// free texts and depth labels beside their marks, all in the first
// format's own colours.
TEST(ChartWindow, TheFirstFormatDemoSetShowsItsSymbolsTextsAndContoursInTheHarbour)
{
    const std::string folder = MakeScratchFolder("chartclassictexts");
    ASSERT_FALSE(folder.empty());
    const std::string keys =
        ChooseDemoSetKeys(true) + Repeat("ZOOMIN", 17) + "idle; shot " + folder + "/harbour.png";
    ASSERT_EQ(RunWithGps(folder, keys, folder + "/run.txt", kProgram, kHarbour), 0) << folder;
    int32_t count[256];
    ASSERT_TRUE(CountColours(folder + "/harbour.png", count)) << folder;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPng(folder + "/harbour.png", width, height, pixels)) << folder;
    EXPECT_GT(count[12], 150) << "red buoy symbols: " << folder;
    EXPECT_GT(count[10], 40) << "green buoy symbol: " << folder;
    // Depth contours are engine colour 6, display colour 9.
    EXPECT_GT(count[9], 100) << "the dredged area's dashed limit: " << folder;
    // Texts and depth labels: letters and digits stand as small dark
    // pieces (8-connected, at most 9 x 13 pixels) touching only the water;
    // the coast and the symbols' outlines are larger or touch other colours.
    int32_t glyphs = 0;
    std::vector<uint8_t> seen(pixels.size(), 0);
    for (int32_t y = 8; y < 448; ++y)
        for (int32_t x = 8; x < 632; ++x) {
            if (pixels[size_t(y * width + x)] != 0 || seen[size_t(y * width + x)] != 0) continue;
            std::vector<std::pair<int32_t, int32_t>> stack{{x, y}};
            seen[size_t(y * width + x)] = 1;
            int32_t size = 0, x0 = x, x1 = x, y0 = y, y1 = y;
            bool onWater = true;
            while (!stack.empty()) {
                const auto [a, b] = stack.back();
                stack.pop_back();
                ++size, x0 = std::min(x0, a), x1 = std::max(x1, a), y0 = std::min(y0, b), y1 = std::max(y1, b);
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t qx = a + dx, qy = b + dy;
                        if (qx < 8 || qx >= 632 || qy < 8 || qy >= 448) continue;
                        const size_t q = size_t(qy * width + qx);
                        if (pixels[q] == 0 && seen[q] == 0) {
                            seen[q] = 1;
                            stack.emplace_back(qx, qy);
                        } else if (pixels[q] != 0 && pixels[q] != 16) {
                            onWater = false;
                        }
                    }
            }
            glyphs += onWater && size >= 3 && size <= 40 && x1 - x0 <= 8 && y1 - y0 <= 12;
        }
    EXPECT_GE(glyphs, 10) << "letters and digits over the water: " << folder;
    int32_t chartPalette = 0;
    for (int32_t v = 172; v <= 187; ++v) chartPalette += count[v];
    EXPECT_EQ(chartPalette, 0) << "no second-format colours: " << folder;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace

namespace {

// The cursor on a light or mark of the first-format demo set: with the GPS
// in the demo harbour, "Solent Demo Classic" chosen and the map zoomed in
// to the harbour, the cursor moved right onto the red lateral buoy; the
// map's pop-up names it by its description ("R").
TEST(ChartWindow, TheCursorOnAFirstFormatBuoyNamesItsDescription)
{
    const std::string folder = MakeScratchFolder("chartclassiccursor");
    ASSERT_FALSE(folder.empty());
    const std::string keys = ChooseDemoSetKeys(true) + Repeat("ZOOMIN", 17) + "idle; " + Repeat("RIGHT", 20) +
                             "idle; shot " + folder + "/cursor.png";
    ASSERT_EQ(RunWithGps(folder, keys, folder + "/run.txt", kProgram, kHarbour), 0) << folder;
    (void)ResourceManager();  // the firmware's colours for the picture written
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPng(folder + "/cursor.png", width, height, pixels)) << folder;
    ASSERT_EQ(width, 640);
    // The pop-up's first line: the name.
    constexpr int32_t kX = 363, kY = 172, kW = 148, kH = 25;
    std::vector<uint8_t> name;
    for (int32_t y = kY; y < kY + kH; ++y)
        for (int32_t x = kX; x < kX + kW; ++x) name.push_back(pixels[size_t(y * width + x)]);
    EXPECT_EQ(CompareGoldenPicture("app", "chart_cursor_classic_buoy", kW, kH, name.data()), "") << folder;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace

namespace {

// Keys that choose the second-format demo set, zoom in to the harbour range,
// shoot the map to `before` and open the map page's menu, "Map Categories
// Drawn...", the Category list's "Vector Charts" (row 16) and its
// Subcategory list (sorted by name), on its first row, "Coastline".
std::string VectorChartSubcategoryKeys(const std::string& before)
{
    return ChooseDemoSetKeys(false) + Repeat("ZOOMIN", 19) + "idle; shot " + before + "; press MENU; idle; " +
           Repeat("DOWN", 9) + "press ENTER; idle; " + Repeat("DOWN", 15) + "press RIGHT; idle; ";
}

// Chart categories come from Map Categories Drawn: with the GPS in the demo
// harbour and the second-format set at the harbour range, "Nav Aids",
// "Spot Soundings" and "Text" under "Vector Charts" are switched off by keys; back on the map
// the lights' sector arcs and all-round circle and the marks are gone, and
// so are the annotation "Shingle bank" and the soundings, while the land and
// water stay.
TEST(ChartWindow, ChartCategoriesSwitchedOffLeaveTheChart)
{
    const std::string folder = MakeScratchFolder("chartcategories");
    ASSERT_FALSE(folder.empty());
    // In the Subcategory list "Nav Aids" is the third row, "Spot Soundings"
    // the fifth and "Text" the sixth (the soundings switched off as well, so
    // that no digits stand where the annotation was).
    const std::string keys = VectorChartSubcategoryKeys(folder + "/before.png") +
                             "press DOWN; press DOWN; press ENTER; idle; " + Repeat("DOWN", 3) +
                             "press ENTER; idle; press UP; press ENTER; idle; shot " + folder +
                             "/categories.png; press EXIT; idle; press EXIT; idle; shot " + folder + "/after.png";
    ASSERT_EQ(RunWithGps(folder, keys, folder + "/run.txt", kProgram, kHarbour), 0) << folder;
    int32_t before[256], after[256];
    ASSERT_TRUE(CountColours(folder + "/before.png", before)) << folder;
    ASSERT_TRUE(CountColours(folder + "/after.png", after)) << folder;
    // Engine colours v show as palette entries 172 + v.
    const struct {
        const char* what;
        int32_t colour;
        int32_t least;
    } navAids[] = {{"red sector arc", 9, 100}, {"yellow all-round circle", 11, 100}, {"magenta symbols", 13, 20}};
    for (const auto& c : navAids) {
        EXPECT_GT(before[172 + c.colour], c.least) << c.what << " before: " << folder;
        EXPECT_LT(after[172 + c.colour], 10) << c.what << " after Nav Aids off: " << folder;
    }
    // The annotation's text (engine colour 0) in its box right of its mark.
    const auto textPixels = [&](const std::string& shot) {
        int32_t width = 0, height = 0;
        std::vector<uint8_t> pixels;
        if (!ReadPng(shot, width, height, pixels) || width != 640) return -1;
        int32_t n = 0;
        for (int32_t y = 236; y < 252; ++y)
            for (int32_t x = 348; x < 422; ++x) n += pixels[size_t(y * width + x)] == 172;
        return n;
    };
    EXPECT_GT(textPixels(folder + "/before.png"), 40) << "\"Shingle bank\" before: " << folder;
    EXPECT_EQ(textPixels(folder + "/after.png"), 0) << "\"Shingle bank\" after Text off: " << folder;
    // The chart itself is still drawn.
    EXPECT_GT(ChartShare(folder + "/after.png"), 0.9) << folder;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

// "Coastline" (the first row of the Subcategory list) switched off the same
// way: the map window, the boat standing still, loses the black line along
// the shore and nothing else.
TEST(ChartWindow, CoastlineSwitchedOffLeavesTheShoreUnlined)
{
    const std::string folder = MakeScratchFolder("chartcoastline");
    ASSERT_FALSE(folder.empty());
    const std::string keys = VectorChartSubcategoryKeys(folder + "/before.png") +
                             "press ENTER; idle; press EXIT; idle; press EXIT; idle; shot " + folder + "/after.png";
    ASSERT_EQ(RunWithGps(folder, keys, folder + "/run.txt", kProgram, kHarbour), 0) << folder;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> before, after;
    ASSERT_TRUE(ReadPng(folder + "/before.png", width, height, before)) << folder;
    ASSERT_TRUE(ReadPng(folder + "/after.png", width, height, after)) << folder;
    ASSERT_EQ(width, 640);
    // Engine colour 0 (the coastline's) is palette entry 172; the map
    // window ends above the status bar.
    int32_t unlined = 0, other = 0;
    for (size_t i = 0; i < size_t(640 * 444); ++i) {
        if (before[i] == after[i]) continue;
        ++(before[i] == 172 && after[i] > 172 && after[i] <= 187 ? unlined : other);
    }
    EXPECT_GT(unlined, 300) << folder;
    EXPECT_EQ(other, 0) << folder;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace

namespace {

// Pixels of engine colour 0 (palette entry 172, the chart's texts) in a
// rectangle of a shot (right and bottom ends exclusive); -1 when the shot
// cannot be read.
int32_t TextPixels(const std::string& shot, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    if (!ReadPng(shot, width, height, pixels) || width != 640) return -1;
    int32_t n = 0;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) n += pixels[size_t(y * width + x)] == 172;
    return n;
}

// Chart texts follow the UI language: with the demo harbour on the map in
// English, French is picked on the Language page (main menu, System Setup,
// Set Language, one row down); back on the map the annotations read from
// the chart's French texts: "Banc de galets" for "Shingle bank" and
// "Attention : trafic des traversiers" for "Caution: ferry traffic", both
// longer, so that their centred texts reach further left.
TEST(ChartWindow, ChartTextsFollowTheLanguage)
{
    const std::string folder = MakeScratchFolder("chartlanguage");
    ASSERT_FALSE(folder.empty());
    const std::string english = folder + "/english.png", french = folder + "/french.png";
    const std::string keys = ChooseDemoSetKeys(false) + Repeat("ZOOMIN", 19) + "idle; shot " + english +
                             "; press MENU; idle; press MENU; idle; " + Repeat("DOWN", 9) + "press RIGHT; idle; " +
                             Repeat("DOWN", 7) +
                             "press ENTER; idle; press DOWN; press EXIT; idle; press EXIT; idle; press EXIT; idle; "
                             "press EXIT; idle; shot " + french;
    ASSERT_EQ(RunWithGps(folder, keys, folder + "/run.txt", kProgram, kHarbour), 0) << folder;
    const struct {
        const char* what;
        int32_t left, top, right, bottom;  // where only the French text reaches
        int32_t textRight;                 // the English text lies in left..textRight
    } labels[] = {
        {"Shingle bank / Banc de galets", 333, 236, 347, 252, 422},
        {"Caution: ferry traffic / Attention : trafic des traversiers", 160, 212, 182, 226, 280},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.what);
        EXPECT_GT(TextPixels(english, l.right, l.top, l.textRight, l.bottom), 20) << folder;
        // Soundings' digits may stand there in both languages: the French
        // label adds text where the English one has none.
        EXPECT_GT(TextPixels(french, l.left, l.top, l.right, l.bottom),
                  TextPixels(english, l.left, l.top, l.right, l.bottom) + 5)
            << folder;
    }
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace

namespace {

// The first-format demo set over the harbour's west bank: with the GPS on
// the water by it, "Solent Demo Classic" chosen and the map at 6 and at 4
// miles, the west bank (the window's lower left) stands as land (display
// colour 21), as it does at 20 miles and at 1 mile, although its land's
// fill seeds lie beyond the part of the view the engine draws.
TEST(ChartWindow, TheFirstFormatWestBankStaysLandAtSixAndFourMiles)
{
    const std::string folder = MakeScratchFolder("chartwestbank");
    ASSERT_FALSE(folder.empty());
    const std::string track = UNITSIM_SOURCE_DIR "/tests/app/data/west_bank.nmea";
    const std::string keys = ChooseDemoSetKeys(true) + Repeat("ZOOMIN", 19) + "idle; shot " + folder +
                             "/six.png; " + Repeat("ZOOMIN", 2) + "idle; shot " + folder + "/four.png";
    ASSERT_EQ(RunWithGps(folder, keys, folder + "/run.txt", kProgram, track), 0) << folder;
    const struct {
        const char* shot;
        tPictureRect bank;  // a stretch of the west bank, clear of its shore
    } banks[] = {{"six", {20, 330, 150, 430}}, {"four", {20, 300, 100, 420}}};
    for (const auto& b : banks) {
        SCOPED_TRACE(b.shot);
        const int32_t land = CountInRect(folder + "/" + b.shot + ".png", b.bank, [](uint8_t p) { return p == 21; });
        const int32_t all = (b.bank.right - b.bank.left) * (b.bank.bottom - b.bank.top);
        EXPECT_GT(double(land) / all, 0.95) << "the west bank's land: " << folder;
    }
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace

namespace {

// The second-format demo set around the harbour's west bank: with the GPS
// on the water by it, "Solent Demo Charts" chosen and the map at 20 and at
// 4 miles, the window's edges show chart, never the white beyond a chart's
// area: north of the demo area at 20 miles (the land there), west of the
// harbour at 4 miles (the west bank and its shallows). A view shows one
// chart, so the chart drawn must reach past the window. (Deep water is
// left white too, so only bands without deep water are counted.)
TEST(ChartWindow, TheDemoChartsFillTheWindowAtTwentyAndFourMiles)
{
    const std::string folder = MakeScratchFolder("chartfill");
    ASSERT_FALSE(folder.empty());
    const std::string track = UNITSIM_SOURCE_DIR "/tests/app/data/west_bank.nmea";
    const std::string keys = ChooseDemoSetKeys(false) + Repeat("ZOOMIN", 15) + "idle; shot " + folder +
                             "/twenty.png; " + Repeat("ZOOMIN", 6) + "idle; shot " + folder + "/four.png";
    ASSERT_EQ(RunWithGps(folder, keys, folder + "/run.txt", kProgram, track), 0) << folder;
    const struct {
        const char* shot;
        tPictureRect band;  // a band along the window's edge
    } bands[] = {{"twenty", {8, 8, 632, 60}}, {"four", {8, 8, 140, 448}}};
    for (const auto& b : bands) {
        SCOPED_TRACE(b.shot);
        const std::string shot = folder + "/" + b.shot + ".png";
        const int32_t all = (b.band.right - b.band.left) * (b.band.bottom - b.band.top);
        EXPECT_EQ(CountInRect(shot, b.band, [](uint8_t p) { return p == 187; }), 0) << "white in the band: " << folder;
        EXPECT_GT(CountInRect(shot, b.band, [](uint8_t p) { return p >= 172 && p <= 187; }), all * 9 / 10)
            << "the band shows the chart: " << folder;
    }
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace

namespace {

// The map page's shots at the ranges given, each after its number of
// ZOOMIN presses from the one before (the first from the start-up range),
// with a demo set chosen first ("Solent Demo Classic" or "Solent Demo
// Charts") or none; false when the unit does not end well.
enum class tDemoSet { kNone, kClassic, kCharts };

struct tShotRange {
    const char* name;
    int32_t presses;
};

bool ShootRanges(const std::string& folder, const std::string& track, tDemoSet set,
                 std::initializer_list<tShotRange> ranges)
{
    std::string keys = set == tDemoSet::kNone ? kCloseStartPages : ChooseDemoSetKeys(set == tDemoSet::kClassic);
    for (const tShotRange& r : ranges) keys += Repeat("ZOOMIN", r.presses) + "idle; shot " + folder + "/" + r.name + ".png; ";
    return RunWithGps(folder, keys, folder + "/run.txt", kProgram, track) == 0;
}

// Far from the demo charts (the GPS in Copenhagen harbour), neither demo set
// holds a chart of the view, so with either chosen the map page shows what
// it shows without charts, its own regional map, at 60, 20, 6 and 1 miles:
// the same picture, pixel for pixel.
TEST(ChartWindow, AwayFromTheDemoAreaEitherDemoSetLeavesTheMapPagesOwnMap)
{
    const std::string copenhagen = UNITSIM_SOURCE_DIR "/tests/app/data/copenhagen.nmea";
    const std::initializer_list<tShotRange> ranges = {{"sixty", 12}, {"twenty", 3}, {"six", 4}, {"one", 6}};
    const std::string folder = MakeScratchFolder("chartaway");
    ASSERT_FALSE(folder.empty());
    const struct {
        const char* name;
        tDemoSet set;
    } runs[] = {{"none", tDemoSet::kNone}, {"classic", tDemoSet::kClassic}, {"charts", tDemoSet::kCharts}};
    for (const auto& run : runs) {
        const std::string sub = folder + "/" + run.name;
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0) << sub;
        ASSERT_TRUE(ShootRanges(sub, copenhagen, run.set, ranges)) << sub;
    }
    for (const tShotRange& r : ranges) {
        std::vector<uint8_t> without, with;
        int32_t width = 0, height = 0;
        ASSERT_TRUE(ReadPng(folder + "/none/" + r.name + ".png", width, height, without)) << folder;
        for (const char* set : {"classic", "charts"}) {
            SCOPED_TRACE(std::string(set) + " at " + r.name);
            ASSERT_TRUE(ReadPng(folder + "/" + set + "/" + r.name + ".png", width, height, with)) << folder;
            ASSERT_EQ(with.size(), without.size());
            EXPECT_TRUE(with == without) << "the picture differs from the one without charts: " << folder;
        }
    }
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

// By the demo area (the GPS on the demo island) at 300 to 800 miles no
// chart of "Solent Demo Charts" serves the view: the map page shows its own
// world map as without charts, but for the charts' outlines (display colour
// 4) drawn over it.
TEST(ChartWindow, TheWidestRangesByTheDemoAreaShowTheMapPagesOwnMap)
{
    const std::initializer_list<tShotRange> ranges = {{"eight_hundred", 4}, {"six_hundred", 1},
                                                      {"four_hundred", 1}, {"three_hundred", 1}};
    const std::string folder = MakeScratchFolder("chartwide");
    ASSERT_FALSE(folder.empty());
    for (const char* sub : {"none", "charts"}) ASSERT_EQ(::mkdir((folder + "/" + sub).c_str(), 0755), 0);
    ASSERT_TRUE(ShootRanges(folder + "/none", kSolent, tDemoSet::kNone, ranges)) << folder;
    ASSERT_TRUE(ShootRanges(folder + "/charts", kSolent, tDemoSet::kCharts, ranges)) << folder;
    for (const tShotRange& r : ranges) {
        SCOPED_TRACE(r.name);
        std::vector<uint8_t> without, with;
        int32_t width = 0, height = 0;
        ASSERT_TRUE(ReadPng(folder + "/none/" + r.name + ".png", width, height, without)) << folder;
        ASSERT_TRUE(ReadPng(folder + "/charts/" + r.name + ".png", width, height, with)) << folder;
        ASSERT_EQ(with.size(), without.size());
        int32_t others = 0, outline = 0;
        for (size_t i = 0; i < with.size(); ++i)
            if (with[i] != without[i]) (with[i] == 4 ? outline : others) += 1;
        EXPECT_EQ(others, 0) << "pixels other than the outlines differ: " << folder;
        EXPECT_GT(outline, 0) << "the charts' outlines: " << folder;
    }
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

// "Solent Demo Classic" off Lepe (outside the old harbour chart) and at
// Hurst Narrows (the boat on the water by the spit), at 3 and 1 mile and
// at 0.4 and 0.2 miles and the finest range, 0.04 miles, finer than its
// harbour chart's scale (where the chart is drawn at its own scale,
// enlarged): the window shows the chart's water (display colour 16) about
// the boat and over most of the window, never the blank white (15) of a
// window that no source draws, nor the map page's own map, whose coarse
// coast puts the boat at Hurst Narrows on land.
TEST(ChartWindow, TheFirstFormatDemoSetKeepsItsWaterFromThreeMilesIn)
{
    const std::initializer_list<tShotRange> ranges = {
        {"three", 22}, {"one", 3}, {"point_four", 3}, {"point_two", 2}, {"finest", 6}};
    for (const char* track : {"lepe", "hurst_narrows"}) {
        SCOPED_TRACE(track);
        const std::string folder = MakeScratchFolder("chartwater");
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(ShootRanges(folder, UNITSIM_SOURCE_DIR "/tests/app/data/" + std::string(track) + ".nmea",
                                tDemoSet::kClassic, ranges))
            << folder;
        const tPictureRect map{8, 8, 632, 448};
        // The boat's area: 41 pixels square about the window centre, the
        // boat's symbol in it.
        const tPictureRect boat{300, 208, 341, 249};
        const int32_t all = (map.right - map.left) * (map.bottom - map.top);
        const int32_t boatAll = (boat.right - boat.left) * (boat.bottom - boat.top);
        for (const tShotRange& r : ranges) {
            SCOPED_TRACE(r.name);
            const std::string file = folder + "/" + r.name + ".png";
            const auto water = [](uint8_t p) { return p == 16; };
            EXPECT_LT(CountInRect(file, map, [](uint8_t p) { return p == 15; }), all / 100) << "blank: " << folder;
            EXPECT_GT(CountInRect(file, map, water), all / 2) << "water: " << folder;
            EXPECT_GT(CountInRect(file, boat, water), boatAll * 4 / 5) << "water about the boat: " << folder;
        }
        if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
    }
}

}  // namespace

namespace {

// "Solent Demo Charts" at the ranges a boater uses most: with the GPS at
// Spithead, in the open water, the map page at 10 miles and from 8 in to 3
// miles shows soundings that stand apart, the boat among them: the map
// area's black (engine colour 0: the soundings' figures, the coastline, the
// chart's texts) stays under 3 percent of it at each range.
TEST(ChartWindow, TheDemoChartsSoundingsStandApartFromTenMilesInToThree)
{
    const std::string folder = MakeScratchFolder("chartsoundings");
    ASSERT_FALSE(folder.empty());
    const std::initializer_list<tShotRange> ranges = {{"ten", 17}, {"eight", 1}, {"six", 1},
                                                      {"five", 1}, {"four", 1},  {"three", 1}};
    ASSERT_TRUE(ShootRanges(folder, UNITSIM_SOURCE_DIR "/tests/app/data/spithead.nmea", tDemoSet::kCharts, ranges))
        << folder;
    const tPictureRect map{8, 8, 632, 448};
    const int32_t all = (map.right - map.left) * (map.bottom - map.top);
    for (const tShotRange& r : ranges) {
        SCOPED_TRACE(r.name);
        const std::string shot = folder + "/" + r.name + ".png";
        EXPECT_GT(CountInRect(shot, map, [](uint8_t p) { return p >= 172 && p <= 187; }), all * 9 / 10)
            << "the chart fills the map area: " << folder;
        EXPECT_LT(CountInRect(shot, map, [](uint8_t p) { return p == 172; }), all * 3 / 100)
            << "black: " << folder;
    }
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
