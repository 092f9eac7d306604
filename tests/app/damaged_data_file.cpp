// The unit started on a damaged data file, as the user meets it: the file as
// it was is kept beside it, standard error and debug.txt name the copy, and
// the start-up shows one notice more than the same start on the good file
// (which keeps no copy and says nothing of damage).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "graphics/resource_manager.h"
#include "support/png_io.h"
#include "support/program_run.h"
#include "userdata/data_store.h"

namespace damaged_data_file {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int32_t kShots = 6;

std::vector<uint8_t> Bytes(const std::string& path)
{
    const std::string s = ReadWholeFile(path);
    return {s.begin(), s.end()};
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// A data file of 80 waypoints, 2 routes and a trail of 300 points.
std::vector<uint8_t> GoodDataFile(const std::string& folder)
{
    const std::string path = folder + "/made.dat";
    {
        tDataStore store;
        EXPECT_TRUE(store.StartStore(path.c_str()));
        for (int16_t w = 0; w < 80; ++w) {
            tWaypointRecord record;
            record.name = tString(("MARK" + std::to_string(w)).c_str());
            record.position = {4000000 + w * 1000, -9000000 + w * 700};
            EXPECT_EQ(store.SetWaypoint(w, record, true), 0);
        }
        for (int16_t r = 0; r < 2; ++r) {
            int16_t slot = -1;
            EXPECT_EQ(store.NewRoute(slot), 0);
            for (int16_t k = 0; k < 10; ++k) EXPECT_EQ(store.InsertRoutePoint(slot, k, static_cast<int16_t>(r * 10 + k)), 0);
            EXPECT_EQ(store.SaveRoute(slot), 0);
        }
        int16_t trail = -1;
        EXPECT_EQ(store.NewTrack(trail), 0);
        tPointList points;
        EXPECT_TRUE(points.Allocate(300));
        points.count = 300;
        for (int16_t k = 0; k < 300; ++k) points.points[k] = {4000000 + k * 200, -9000000 + (k % 9) * 150};
        EXPECT_EQ(store.AppendTrackPoints(trail, points), 0);
        EXPECT_EQ(store.SaveTrack(trail), 0);
    }
    std::vector<uint8_t> bytes = Bytes(path);
    fs::remove(path);
    return bytes;
}

// The shots of a start: the notices up, one after another closed with EXIT.
std::string NoticeKeys(const std::string& folder)
{
    std::string keys = "idle; shot " + folder + "/0.png";
    for (int i = 1; i < kShots; ++i) keys += "; press EXIT; idle; shot " + folder + "/" + std::to_string(i) + ".png";
    return keys;
}

// Whether a shot shows a pop-up's title bar (the scheme's title colour on
// 100 pixels of a row).
bool ShowsNotice(const std::vector<uint8_t>& pixels)
{
    const uint8_t title = ResourceManager().SchemeRow(0)[10];
    for (int32_t y = 0; y < kHeight; ++y) {
        int32_t run = 0;
        for (int32_t x = 0; x < kWidth; ++x) {
            run = pixels[static_cast<size_t>(y * kWidth + x)] == title ? run + 1 : 0;
            if (run >= 100) return true;
        }
    }
    return false;
}

struct tRun {
    std::string said;
    std::string debug;
    std::vector<std::vector<uint8_t>> notices;  // the shots with a notice up, in turn
};

// A run on data (with profile as the profile file beside it, when given);
// the key script ends with then (the program's exit ends the run after it).
tRun Start(const std::string& folder, const std::vector<uint8_t>& data, const std::vector<uint8_t>* profile = nullptr,
           const std::string& then = {})
{
    tRun run;
    fs::create_directories(folder);
    Write(folder + "/unitsim.dat", data);
    if (profile != nullptr) Write(folder + "/unitsim.ini", *profile);
    EXPECT_EQ(RunProgram({kProgram, "--headless", "--http", "off", "--ftp", "off", "--data-dir", folder, "--keys",
                          NoticeKeys(folder) + then},
                         folder + "/out.txt"),
              0);
    run.said = ReadWholeFile(folder + "/out.txt");
    run.debug = ReadWholeFile(folder + "/debug.txt");
    for (int i = 0; i < kShots; ++i) {
        std::vector<uint8_t> pixels;
        int32_t width = 0;
        int32_t height = 0;
        EXPECT_TRUE(ReadPng(folder + "/" + std::to_string(i) + ".png", width, height, pixels));
        if (width != kWidth || height != kHeight || !ShowsNotice(pixels)) break;
        run.notices.push_back(pixels);
    }
    return run;
}

TEST(DamagedDataFile, TheUnitKeepsTheFileAndSaysSoAtStart)
{
    const std::string folder = MakeScratchFolder("damaged-data");
    ASSERT_FALSE(folder.empty());
    (void)ResourceManager();
    const std::vector<uint8_t> good = GoodDataFile(folder);
    ASSERT_EQ(good.size(), static_cast<size_t>(kDataFileSize));
    size_t end = good.size();
    while (end > 0 && good[end - 1] == 0xFF) --end;
    std::vector<uint8_t> damaged = good;
    std::mt19937 random(29);
    for (int i = 0; i < 40; ++i) damaged[random() % end] ^= 0x24;

    const tRun before = Start(folder + "/good", good);
    EXPECT_FALSE(fs::exists(folder + "/good/unitsim.dat.damaged"));
    EXPECT_EQ(before.said.find("damaged"), std::string::npos) << before.said;
    EXPECT_EQ(before.debug.find("DS: Damaged data file"), std::string::npos);

    const std::string copy = folder + "/damaged/unitsim.dat.damaged";
    const tRun after = Start(folder + "/damaged", damaged);
    EXPECT_TRUE(Bytes(copy) == damaged);
    EXPECT_NE(after.said.find("the data file " + folder + "/damaged/unitsim.dat is damaged"), std::string::npos)
        << after.said;
    EXPECT_NE(after.said.find("kept as " + copy), std::string::npos) << after.said;
    EXPECT_NE(after.debug.find("DS: Damaged data file"), std::string::npos);
    EXPECT_NE(after.debug.find(copy), std::string::npos);

    // One notice more, and it is not one of the good start's.
    ASSERT_FALSE(after.notices.empty());
    EXPECT_EQ(after.notices.size(), before.notices.size() + 1);
    for (const auto& shot : before.notices) EXPECT_NE(shot, after.notices.front());

    if (!HasFailure()) RemoveScratchFolder(folder);
}

// The valid objects of a data file image, in file order: offset and length.
std::vector<std::pair<size_t, size_t>> Objects(const std::vector<uint8_t>& image)
{
    std::vector<std::pair<size_t, size_t>> objects;
    for (size_t at = 0; at + kObjectOverhead <= image.size();) {
        const size_t n = image[at + 2] | image[at + 3] << 8;
        const size_t total = n + kObjectOverhead;
        if (image[at] == kObjectSignal && image[at + 1] < kObjectTypes && n <= kObjectMaxPayload &&
            at + total <= image.size() &&
            (image[at + 4 + n] | image[at + 5 + n] << 8) == ObjectChecksum(image.data() + at, static_cast<int32_t>(n))) {
            objects.emplace_back(at, total);
            at += total;
        } else {
            ++at;
        }
    }
    return objects;
}

// Whether the object at at is the census of an orderly close (a record
// entry of group 0x7FFF, no user data).
bool IsCensus(const std::vector<uint8_t>& image, size_t at)
{
    return image[at + 1] == kObjectRecordEntry && image[at + 2] == 14 && image[at + 4] == 0xFF && image[at + 5] == 0x7F;
}

// The bytes of the objects of closed (the census aside) that damaged no
// longer holds whole.
int64_t LostBytes(const std::vector<uint8_t>& closed, const std::vector<uint8_t>& damaged)
{
    int64_t lost = 0;
    for (const auto& [at, total] : Objects(closed)) {
        const auto from = static_cast<ptrdiff_t>(at);
        const auto to = static_cast<ptrdiff_t>(at + total);
        if (!IsCensus(closed, at) && !std::equal(closed.begin() + from, closed.begin() + to, damaged.begin() + from)) {
            lost += static_cast<int64_t>(total);
        }
    }
    return lost;
}

// Objects lost whole leave just what their erase leaves: after an orderly
// exit, or POWER held, the next start still tells them, with their bytes,
// and a start on the file as that close left it says nothing. The ranges:
// from the file's first byte to the end of its 40th waypoint; the page and
// the 16 KB block written last (from its first whole object), which take
// the census of the close along (the profile file beside the data file
// keeps it too); and 16 KB from inside a waypoint over the census, which
// cuts an object and takes erased ones along.
TEST(DamagedDataFile, ObjectsLostWholeAfterAnOrderlyExitAreTold)
{
    const std::string folder = MakeScratchFolder("lost-whole");
    ASSERT_FALSE(folder.empty());
    (void)ResourceManager();
    const std::vector<uint8_t> good = GoodDataFile(folder);
    const std::pair<const char*, std::string> closes[] = {{"exit", ""}, {"power", "; hold POWER 1500; idle"}};
    for (const auto& [how, then] : closes) {
        SCOPED_TRACE(how);
        const std::string at = folder + "/" + how;
        const tRun first = Start(at + "/first", good, nullptr, then);
        const std::vector<uint8_t> closed = Bytes(at + "/first/unitsim.dat");
        const std::vector<uint8_t> profile = Bytes(at + "/first/unitsim.ini");
        ASSERT_EQ(closed.size(), static_cast<size_t>(kDataFileSize));
        EXPECT_FALSE(profile.empty());
        if (!then.empty()) {
            EXPECT_NE(first.debug.find("GM: shutdown"), std::string::npos);
        }

        const tRun again = Start(at + "/again", closed, &profile);
        EXPECT_FALSE(fs::exists(at + "/again/unitsim.dat.damaged"));
        EXPECT_EQ(again.said.find("damaged"), std::string::npos) << again.said;
        EXPECT_EQ(again.debug.find("DS: Damaged data file"), std::string::npos);
        EXPECT_EQ(again.notices.size(), first.notices.size());

        const std::vector<std::pair<size_t, size_t>> objects = Objects(closed);
        ASSERT_GT(objects.size(), 40u);
        for (size_t w = 0; w < 40; ++w) ASSERT_EQ(closed[objects[w].first + 1], kObjectWaypoint);
        const size_t census = objects.back().first;
        ASSERT_TRUE(IsCensus(closed, census));
        const size_t page = census / kWholeWriteSize * kWholeWriteSize;
        const size_t pageObject = std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return o.first >= page; })->first;
        ASSERT_LT(pageObject, census);
        const size_t block = census / kDataBlockSize * kDataBlockSize;
        const size_t cut = objects[10].first + 9;
        const std::pair<const char*, std::pair<size_t, size_t>> ranges[] = {
            {"the first 40 waypoints", {0, objects[40].first}},
            {"the last page from its first whole object", {pageObject, page + kWholeWriteSize}},
            {"the last 16 KB block", {block, block + kDataBlockSize}},
            {"16 KB from inside the 11th waypoint", {cut, cut + kDataBlockSize}},
        };
        int n = 0;
        for (const auto& [legend, range] : ranges) {
            SCOPED_TRACE(legend);
            std::vector<uint8_t> damaged = closed;
            std::fill(damaged.begin() + static_cast<ptrdiff_t>(range.first),
                      damaged.begin() + static_cast<ptrdiff_t>(range.second), 0);
            const int64_t lost = LostBytes(closed, damaged);
            ASSERT_GT(lost, 0);
            const std::string where = at + "/lost" + std::to_string(++n);
            const std::string copy = where + "/unitsim.dat.damaged";
            const tRun told = Start(where, damaged, &profile);
            EXPECT_TRUE(Bytes(copy) == damaged);
            EXPECT_NE(told.said.find("unitsim.dat is damaged: " + std::to_string(lost) + " bytes could not be read"),
                      std::string::npos)
                << told.said;
            EXPECT_NE(told.said.find("kept as " + copy), std::string::npos) << told.said;
            EXPECT_NE(told.debug.find("DS: Damaged data file: " + std::to_string(lost) + " bytes unreadable"),
                      std::string::npos);
            EXPECT_EQ(told.notices.size(), first.notices.size() + 1);
        }
    }

    if (!HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace damaged_data_file
