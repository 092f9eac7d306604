// Damaged files as the user meets them on the running unit: a copy of the
// program whose demo card carries a damaged chart set names the set in a
// notice when Map Data chooses it (damaged station tables too: the set-up
// reads every station), and a damaged world map in the data folder is
// named in the map data notice while the world draws from the copy beside
// the program. Each beside a run of the same keys with the files as they
// ship. A regional map on the demo card that cannot be used leaves the
// world map's land in its box.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "graphics/lcd_port.h"
#include "graphics/resource_manager.h"
#include "support/gps_player.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
// Palette index of the day scheme's land fill.
constexpr uint8_t kLand = 20;

std::vector<uint8_t> Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

struct tShot {
    std::vector<uint8_t> pixels;
    [[nodiscard]] bool Empty() const { return pixels.empty(); }
    [[nodiscard]] uint8_t At(int32_t x, int32_t y) const { return pixels[size_t(y * kWidth + x)]; }
};

tShot ReadShot(const std::string& path)
{
    tShot shot;
    int32_t width = 0;
    int32_t height = 0;
    if (!ReadPng(path, width, height, shot.pixels) || width != kWidth || height != kHeight) shot.pixels.clear();
    return shot;
}

// The title bars of a shot's pop-ups (the scheme's title colour running
// 100 pixels or more on consecutive rows), top to bottom.
struct tTitleBar {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const tTitleBar&) const = default;
};

std::vector<tTitleBar> FindTitleBars(const tShot& shot)
{
    (void)ResourceManager();
    const uint8_t title = ResourceManager().SchemeRow(0)[10];
    std::vector<tTitleBar> bars;
    for (int32_t y = 0; y < kHeight; ++y) {
        int32_t run = 0;
        for (int32_t x = 0; x < kWidth; ++x) {
            run = shot.At(x, y) == title ? run + 1 : 0;
            if (run != 100) continue;
            int32_t right = x;
            while (right + 1 < kWidth && shot.At(right + 1, y) == title) ++right;
            if (!bars.empty() && bars.back().bottom == y - 1) {
                bars.back().bottom = y;
                bars.back().left = std::min(bars.back().left, x - 99);
                bars.back().right = std::max(bars.back().right, right);
            } else {
                bars.push_back({x - 99, right, y, y});
            }
            break;
        }
    }
    return bars;
}

// Dark (text) pixels in the rows below a bar, within its columns.
int32_t TextBelow(const tShot& shot, const tTitleBar& bar, int32_t rows)
{
    int32_t dark = 0;
    for (int32_t y = bar.bottom + 1; y < std::min(kHeight, bar.bottom + 1 + rows); ++y)
        for (int32_t x = bar.left; x <= bar.right; ++x) dark += (LcdStandInPaletteEntry(shot.At(x, y)) & 0xFFFFFFu) == 0;
    return dark;
}

// A copy of the program in a folder of its own, with what the build puts
// beside it: the world map, the sonar chart log and the demo card's files
// (which a new card image takes).
std::string CopyProgram(const std::string& folder)
{
    const fs::path built = fs::path(kProgram).parent_path();
    const fs::path to = fs::path(folder) / "program";
    fs::create_directories(to / "DemoCard");
    fs::copy_file(kProgram, to / "unitsim");
    for (const char* file : {"BackGroundMap16.sp0", "Default Chart.slg"}) fs::copy_file(built / file, to / file);
    for (const auto& entry : fs::directory_iterator(built / "DemoCard"))
        fs::copy_file(entry.path(), to / "DemoCard" / entry.path().filename());
    ::chmod((to / "unitsim").c_str(), 0755);
    return (to / "unitsim").string();
}

uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
uint32_t U24(const std::vector<uint8_t>& b, size_t at) { return uint32_t(U16(b, at)) | uint32_t(b.at(at + 2)) << 16; }

std::string Steps(const std::string& step, int32_t n)
{
    std::string out;
    for (int32_t i = 0; i < n; ++i) out += step;
    return out;
}

// The start-up notices closed, Map Data from the map page's menu, "Vector
// Chart" as the map data and the list's entry `entry` under "Vector Chart
// Map Choice" (0 "Solent Demo Classic", the first-format set, 1 "Solent
// Demo Charts"); the shot after it is chosen.
std::string ChooseSetKeys(int32_t entry, const std::string& shot)
{
    return "idle; press EXIT; idle; press EXIT; idle; press MENU; idle; " + Steps("press DOWN; ", 8) +
           "press ENTER; idle; press RIGHT; press ENTER; idle; press DOWN; press ENTER; idle; " +
           Steps("press DOWN; ", 3) + "press ENTER; idle; " + Steps("press DOWN; ", entry) +
           "press ENTER; idle; shot " + shot;
}

// A copy of the program whose demo card's set `file` is damaged by `damage`.
std::string DamagedProgram(const std::string& folder, const char* file,
                           void (*damage)(std::vector<uint8_t>&))
{
    const std::string program = CopyProgram(folder);
    const fs::path set = fs::path(program).parent_path() / "DemoCard" / file;
    std::vector<uint8_t> bytes = Bytes(set);
    if (bytes.size() <= 4096) return {};
    damage(bytes);
    Write(set, bytes);
    return program;
}

// The second-format set's map directory zeroed: its set header (and
// title) are whole, its charts cannot be found.
void ZeroMapDirectory(std::vector<uint8_t>& b)
{
    const size_t base = U32(b, U32(b, 0) + 6);
    std::fill(b.begin() + ptrdiff_t(base + 16), b.begin() + ptrdiff_t(base + 32), uint8_t{0});
}

// The first-format set's general chart one pixel row taller than wide: a
// first-format chart is square.
void FlipChartHeight(std::vector<uint8_t>& b)
{
    const size_t chart = U24(b, 62);
    b.at(chart + 29 + 20 + 1) ^= 0x01;
}

// A record of a second-format set at file offset at: its header word, the
// offsets of its data and of its end.
struct tRecordAt {
    uint16_t word;
    size_t data, end;
};
tRecordAt RecordAt(const std::vector<uint8_t>& b, size_t at)
{
    const uint16_t word = U16(b, at);
    const uint32_t width = (word >> 6) & 3u;
    const size_t data = at + 2 + (width == 0 ? 1 : (width == 1 ? 2 : 4));
    const size_t n = width == 0 ? b.at(at + 2) : (width == 1 ? U16(b, at + 2) : U32(b, at + 2));
    return {word, data, data + n};
}

// The second-format set's chart data: behind its set header.
size_t ChartBase(const std::vector<uint8_t>& b) { return U32(b, U32(b, 0) + 6); }

// The second-format set's constituent table zeroed: no harmonic station
// can be predicted. The service area lies at the data record's first
// value; its sections behind their offsets at 12.
void ZeroConstituentTable(std::vector<uint8_t>& b)
{
    const size_t base = ChartBase(b);
    size_t at = base + 16;
    uint32_t area = 0;
    while ((U16(b, at) & 0x3F) != 0) {
        const tRecordAt record = RecordAt(b, at);
        if ((record.word & 0x3F) == 6) area = U32(b, record.data);
        at = record.end;
    }
    const size_t service = base + area;
    for (uint32_t i = 0; i < U16(b, service + 10); ++i) {
        const size_t section = service + U32(b, service + 12 + 4 * i);
        if (U16(b, section + 4) == 12)
            std::fill(b.begin() + ptrdiff_t(section + 12), b.begin() + ptrdiff_t(section + U32(b, section)), 0);
    }
}

// The second-format set's general map with its first layer box continuing
// backwards, to itself: the set opens and draws until the general map is
// drawn, which meets the damage. The map directory's first entry names the
// general map's header; the header's first section position its layers.
void LoopHarbourMapLayerBox(std::vector<uint8_t>& b)
{
    const size_t base = ChartBase(b);
    // The map directory holds the maps' header offsets: the general map's,
    // then the harbour map's.
    const size_t harbour = base + U32(b, RecordAt(b, base + 16).data + 4);
    const size_t box = base + U32(b, RecordAt(b, harbour).data + 36 + 12);
    const size_t link = RecordAt(b, box).end - 4;
    b.at(link) = uint8_t(box - base);
    b.at(link + 1) = uint8_t((box - base) >> 8);
    b.at(link + 2) = uint8_t((box - base) >> 16);
    b.at(link + 3) = uint8_t((box - base) >> 24);
}

// The title bars a damaged run's shot has that the shipped run's has not:
// the notice's.
std::vector<tTitleBar> ExtraBars(const tShot& shipped, const tShot& damaged)
{
    const std::vector<tTitleBar> before = FindTitleBars(shipped);
    std::vector<tTitleBar> extra;
    for (const tTitleBar& bar : FindTitleBars(damaged))
        if (std::find(before.begin(), before.end(), bar) == before.end()) extra.push_back(bar);
    return extra;
}

// A damaged set of either format, chosen under Map Data: over Map Data, in
// the damaged run only, the notice naming it (Map Data's own bars, active
// without the notice, grey beneath it).
TEST(DamagedCards, AChosenDamagedChartSetIsNamedOnScreen)
{
    const struct {
        const char* what;
        const char* file;
        int32_t entry;
        void (*damage)(std::vector<uint8_t>&);
    } cases[] = {
        {"second format, its map directory zeroed", "DEMOSET.NV2", 1, ZeroMapDirectory},
        {"first format, its chart not square", "DEMOSET.NAV", 0, FlipChartHeight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = MakeScratchFolder("damagedset");
        ASSERT_FALSE(folder.empty());
        const std::string program = DamagedProgram(folder, c.file, c.damage);
        ASSERT_FALSE(program.empty());
        tShot shots[2];
        for (const bool damaged : {false, true}) {
            SCOPED_TRACE(damaged ? "damaged" : "as shipped");
            const std::string data = folder + "/" + (damaged ? "damaged" : "shipped");
            ASSERT_TRUE(fs::create_directory(data));
            const std::string shot = data + "/chosen.png";
            ASSERT_EQ(RunProgram({damaged ? program : std::string(kProgram), "--headless", "--data-dir", data, "--http",
                                  "off", "--ftp", "off", "--keys", ChooseSetKeys(c.entry, shot)},
                                 data + "/run.txt"),
                      0);
            shots[damaged] = ReadShot(shot);
            ASSERT_FALSE(shots[damaged].Empty());
            const std::string log = Lower(ReadWholeFile(data + "/debug.txt"));
            EXPECT_EQ(log.find("maps: chart set " + Lower(c.file) + " is damaged") != std::string::npos, damaged);
        }
        ASSERT_FALSE(FindTitleBars(shots[0]).empty());
        const std::vector<tTitleBar> extra = ExtraBars(shots[0], shots[1]);
        ASSERT_EQ(extra.size(), 1u);
        EXPECT_GT(TextBelow(shots[1], extra[0], 60), 300);
        if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
    }
}

// The fix come and the start-up notices closed, with a GPS at the demo quay.
const std::string kAtTheQuay = "fix; idle; press EXIT; idle; press EXIT; idle; press EXIT; idle";
// "Solent Demo Charts" chosen under Map Data and back on the map.
const std::string kChooseDemoCharts = "; press MENU; idle; " + Steps("press DOWN; ", 8) +
                                      "press ENTER; idle; press RIGHT; press ENTER; idle; press DOWN; press ENTER; "
                                      "idle; " +
                                      Steps("press DOWN; ", 3) +
                                      "press ENTER; idle; press DOWN; press ENTER; idle; press EXIT; press EXIT; "
                                      "press EXIT; idle";

// Runs program on keys in data (its unit folder, the GPS port and the run's
// output there) with a GPS putting the boat at the demo quay; the run's
// result, -1 when the GPS could not be set up.
int RunAtTheQuay(const std::string& program, const std::string& data, const std::string& keys)
{
    tPtyPair pair;
    if (!pair.Start(data + "/gps", data + "/peer")) return -1;
    tGpsPlayerOptions options;
    options.start = "2026-06-21T12:00:00";
    options.zda = true;
    const pid_t player =
        StartGpsPlayer(data + "/peer", options, UNITSIM_SOURCE_DIR "/tests/app/data/northwood_quay.nmea");
    if (player <= 0) return -1;
    const int ran = RunProgram({program, "--headless", "--data-dir", data + "/unit", "--http", "off", "--ftp", "off",
                                "--serial", "1=" + data + "/gps", "--keys", keys},
                               data + "/run.txt");
    (void)::kill(player, SIGTERM);
    (void)WaitProgram(player, 5000);
    return ran;
}

// The demo second-format set with its constituent table zeroed, with a GPS
// putting the boat by the demo tide station and the map zoomed in onto it:
// the set is named on the map (its set-up reads the stations, as the
// station's mark would ask for its tide now), where the shipped run shows
// no notice.
TEST(DamagedCards, DamagedStationTablesNameTheSetWhenTheStationIsShown)
{
    if (!PathExists("/usr/bin/socat") && !PathExists("/bin/socat")) GTEST_SKIP() << "socat needed";
    const std::string folder = MakeScratchFolder("damagedstation");
    ASSERT_FALSE(folder.empty());
    const std::string program = DamagedProgram(folder, "DEMOSET.NV2", ZeroConstituentTable);
    ASSERT_FALSE(program.empty());
    // The fix come, the notices closed, "Solent Demo Charts" chosen, back on
    // the map and zoomed in to the station.
    const std::string keys = kAtTheQuay + kChooseDemoCharts + "; " + Steps("press ZIN; ", 21) + "idle; shot ";
    tShot shots[2];
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "as shipped");
        const std::string data = folder + "/" + (damaged ? "damaged" : "shipped");
        ASSERT_TRUE(fs::create_directory(data));
        const std::string shot = data + "/map.png";
        const int ran = RunAtTheQuay(damaged ? program : std::string(kProgram), data, keys + shot);
        ASSERT_EQ(ran, 0);
        shots[damaged] = ReadShot(shot);
        ASSERT_FALSE(shots[damaged].Empty());
        const std::string log = Lower(ReadWholeFile(data + "/unit/debug.txt"));
        EXPECT_EQ(log.find("maps: chart set demoset.nv2 is damaged") != std::string::npos, damaged);
    }
    EXPECT_TRUE(FindTitleBars(shots[0]).empty());
    const std::vector<tTitleBar> extra = ExtraBars(shots[0], shots[1]);
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_GT(TextBelow(shots[1], extra[0], 60), 300);
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

// The chart palette's entries in a shot's map area (above the status bar).
int32_t ChartColourPixels(const tShot& shot)
{
    constexpr uint8_t kFirst = 172, kLast = 187;
    return int32_t(std::count_if(shot.pixels.begin(), shot.pixels.begin() + kWidth * (kHeight - 32),
                                 [](uint8_t p) { return p >= kFirst && p <= kLast; }));
}

// The demo second-format set with a layer box of its harbour map looped
// back, with a GPS putting the boat by the demo quay: chosen under Map Data,
// the set's general map draws as the map zooms in from the world, until the
// harbour map is drawn and its damage met. From that notice on the set is
// not shown: the map at 8 miles, back out at 40 and in again at 6 miles is
// the picture of a run that never chose the charts (no chart colour in it),
// and the cursor moved off the boat answers nothing from the set: WAYPOINT
// opens what it opens without charts.
TEST(DamagedCards, AChartSetFoundDamagedWhileDrawnIsNoLongerShownOrAsked)
{
    if (!PathExists("/usr/bin/socat") && !PathExists("/bin/socat")) GTEST_SKIP() << "socat needed";
    const std::string folder = MakeScratchFolder("damageddrawn");
    ASSERT_FALSE(folder.empty());
    const std::string program = DamagedProgram(folder, "DEMOSET.NV2", LoopHarbourMapLayerBox);
    ASSERT_FALSE(program.empty());
    // 13 steps in from the world: 40 miles, the general map drawn; 5 more
    // reach 8 miles, where the harbour map is drawn (EXIT closes the
    // notice); then 5 steps back out to 40 miles and 7 in to 6.
    const auto keys = [&](bool charted, const std::string& shots) {
        return kAtTheQuay + (charted ? kChooseDemoCharts : "") + "; " +
               Steps("press ZIN; idle; ", 13) + "shot " + shots + "/drawing.png; " + Steps("press ZIN; idle; ", 5) +
               "press EXIT; idle; shot " + shots + "/8.png; " + Steps("press ZOUT; idle; ", 5) + "shot " + shots +
               "/40.png; " + Steps("press ZIN; idle; ", 7) + "shot " + shots + "/6.png; " +
               Steps("press DOWN; ", 60) + Steps("press RIGHT; ", 30) + "idle; press WAYPOINT; idle; shot " + shots +
               "/waypoint.png";
    };
    std::map<std::string, tShot> shots[2];
    for (const bool charted : {false, true}) {
        SCOPED_TRACE(charted ? "charts chosen" : "no charts");
        const std::string data = folder + "/" + (charted ? "charted" : "plain");
        ASSERT_TRUE(fs::create_directory(data));
        const int ran = RunAtTheQuay(program, data, keys(charted, data));
        ASSERT_EQ(ran, 0);
        for (const char* name : {"drawing", "8", "40", "6", "waypoint"}) {
            shots[charted][name] = ReadShot(data + "/" + name + ".png");
            ASSERT_FALSE(shots[charted][name].Empty()) << name;
        }
        const std::string log = Lower(ReadWholeFile(data + "/unit/debug.txt"));
        EXPECT_EQ(log.find("maps: chart set demoset.nv2 is damaged") != std::string::npos, charted);
    }
    // The set was drawn before its damage was met.
    EXPECT_GT(ChartColourPixels(shots[1]["drawing"]), kWidth * kHeight / 4);
    for (const char* name : {"8", "40", "6", "waypoint"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ChartColourPixels(shots[1][name]), 0);
        EXPECT_TRUE(shots[1][name].pixels == shots[0][name].pixels) << folder;
    }
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

// The world map beside the flash image (where the unit looks first) with
// its library's header sum flipped: the map data notice names it below the
// maps' own notices, and the start page shows the world's land, drawn from
// the copy beside the program.
TEST(DamagedCards, ADamagedWorldMapIsNamedOnScreenAndTheProgramsCopyDraws)
{
    const std::string folder = MakeScratchFolder("damagedworld");
    ASSERT_FALSE(folder.empty());
    std::vector<uint8_t> world = Bytes(fs::path(kProgram).replace_filename("BackGroundMap16.sp0"));
    ASSERT_GT(world.size(), 4096u);
    world[512 + 24] ^= 0x10;  // the library's header sum, after the file's directory
    const std::string keys = "idle; press EXIT; idle; shot %/notice.png; press EXIT; idle; shot %/map.png";
    tTitleBar boxes[2];
    tShot notices[2];
    for (int damaged = 0; damaged < 2; ++damaged) {
        const std::string data = folder + (damaged != 0 ? "/damaged" : "/shipped");
        ASSERT_TRUE(fs::create_directory(data));
        if (damaged != 0) Write(data + "/BackGroundMap16.sp0", world);
        std::string script = keys;
        for (size_t at = script.find('%'); at != std::string::npos; at = script.find('%')) script.replace(at, 1, data);
        ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", data, "--http", "off", "--ftp", "off", "--keys",
                              script},
                             data + "/run.txt"),
                  0);
        notices[damaged] = ReadShot(data + "/notice.png");
        const tShot map = ReadShot(data + "/map.png");
        ASSERT_FALSE(notices[damaged].Empty());
        ASSERT_FALSE(map.Empty());
        const std::vector<tTitleBar> bars = FindTitleBars(notices[damaged]);
        ASSERT_EQ(bars.size(), 1u) << data;
        boxes[damaged] = bars[0];
        // The notices read, the world's land shows.
        EXPECT_TRUE(FindTitleBars(map).empty()) << data;
        EXPECT_GT(std::count(map.pixels.begin(), map.pixels.end(), kLand), kWidth * kHeight / 10) << data;
        const std::string log = ReadWholeFile(data + "/debug.txt");
        const std::string named = "Maps: map file " + data + "/BackGroundMap16.sp0 could not be read";
        EXPECT_EQ(log.find(named) != std::string::npos, damaged != 0) << data;
    }
    // The damaged run's notice holds further lines: its box, centred on the
    // screen, reaches higher, and more text stands in it.
    EXPECT_LT(boxes[1].top, boxes[0].top - 10);
    EXPECT_GT(TextBelow(notices[1], boxes[1], 400), TextBelow(notices[0], boxes[0], 400) + 300);
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

// The demo card's regional map damaged (its header sum flipped: refused as
// the maps load; random bytes in its middle: found while it is drawn, which
// loads the maps again without it), with a GPS holding the boat in
// Copenhagen: after 30 miles across (where the drawing meets the damage),
// the map at 200 and 400 miles shows the world map's land of Zealand and
// Scania, not open sea.
TEST(DamagedCards, ARefusedRegionalMapLeavesTheWorldsLandInItsBox)
{
    struct tProbe {
        const char* what;
        int32_t x, y;  // the boat at (320, 240)
    };
    struct tRange {
        const char* miles;
        int zoomOuts;  // from 30 miles
        tProbe land[2];
    };
    const tRange ranges[] = {
        {"200", 6, {{"Zealand (55.45 N 11.75 E)", 218, 291}, {"Scania (55.85 N 13.6 E)", 449, 202}}},
        {"400", 8, {{"Zealand (55.45 N 11.75 E)", 269, 266}, {"Scania (55.85 N 13.6 E)", 384, 221}}},
    };
    struct tDamage {
        const char* what;
        void (*apply)(std::vector<uint8_t>&);
    };
    const tDamage damages[] = {
        {"header sum flipped", [](std::vector<uint8_t>& b) { b.at(24) ^= 0x10; }},
        {"random bytes in the middle",
         [](std::vector<uint8_t>& b) {
             uint32_t r = 0x2545F491u;
             for (size_t i = b.size() / 2; i < b.size() / 2 + 64; ++i) {
                 r = r * 1664525u + 1013904223u;
                 b[i] = uint8_t(r >> 24);
             }
         }},
    };
    const std::string folder = MakeScratchFolder("refusedregion");
    ASSERT_FALSE(folder.empty());
    for (const tDamage& d : damages) {
        SCOPED_TRACE(d.what);
        const std::string run = folder + "/" + std::to_string(&d - damages);
        ASSERT_TRUE(fs::create_directories(run + "/data"));
        const std::string program = CopyProgram(run);
        const fs::path map = fs::path(program).parent_path() / "DemoCard" / "DEMO.MV7";
        std::vector<uint8_t> bytes = Bytes(map);
        ASSERT_GT(bytes.size(), 4096u);
        d.apply(bytes);
        Write(map, bytes);
        // The start-up notices and "Position Acquired" closed; 14 steps in
        // to 30 miles, the notice naming the map closed; then out.
        std::string keys = "fix; idle; press EXIT; press EXIT; press EXIT; idle";
        for (int k = 0; k < 14; ++k) keys += "; press ZOOMIN; idle";
        keys += "; press EXIT; idle";
        int zoomedOut = 0;
        for (const tRange& r : ranges) {
            for (; zoomedOut < r.zoomOuts; ++zoomedOut) keys += "; press ZOOMOUT; idle";
            keys += "; shot " + run + "/" + r.miles + ".png";
        }
        tPtyPair pair;
        ASSERT_TRUE(pair.Start(run + "/gps", run + "/peer"));
        tGpsPlayerOptions options;
        options.rate = 2.0;
        const pid_t player =
            StartGpsPlayer(run + "/peer", options, UNITSIM_SOURCE_DIR "/tests/app/data/copenhagen.nmea");
        ASSERT_GT(player, 0);
        const int rc = RunProgram({program, "--headless", "--data-dir", run + "/data", "--http", "off", "--ftp", "off",
                                   "--serial", "1=" + run + "/gps", "--keys", keys},
                                  run + "/run.txt");
        (void)::kill(player, SIGTERM);
        (void)WaitProgram(player, 5000);
        ASSERT_EQ(rc, 0) << run;
        EXPECT_NE(ReadWholeFile(run + "/data/debug.txt").find("Maps: map file Demo.mv7 could not be read"),
                  std::string::npos)
            << run;
        for (const tRange& r : ranges) {
            SCOPED_TRACE(std::string(r.miles) + " miles");
            const tShot shot = ReadShot(run + "/" + r.miles + ".png");
            ASSERT_FALSE(shot.Empty()) << run;
            for (const tProbe& p : r.land) EXPECT_EQ(shot.At(p.x, p.y), kLand) << p.what << " in " << run;
            EXPECT_GT(std::count(shot.pixels.begin(), shot.pixels.end(), kLand), kWidth * kHeight / 4) << run;
        }
    }
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
