// The world map as the running unit finds it: an empty or damaged copy in
// the data folder (where the unit looks first) gives way to the copy beside
// the program, so the start page shows land instead of a blank page; and a
// program copied without its world map says so in a notice.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/png_io.h"
#include "support/program_run.h"

namespace {

// Palette indexes of the day scheme's land fill and of white.
constexpr uint8_t kLand = 20;
constexpr uint8_t kWhite = 15;

std::vector<uint8_t> Bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs program on the data folder with the keys; the screenshot's palette
// indexes (empty on failure).
std::vector<uint8_t> Shot(const std::string& program, const std::string& data, const std::string& keys)
{
    const std::string shot = data + "/shot.png";
    const int rc = RunProgram({program, "--headless", "--data-dir", data, "--keys", keys + "; shot " + shot},
                              data + "/run.txt");
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    if (rc != 0 || !ReadPng(shot, width, height, pixels) || width != 640 || height != 480) return {};
    return pixels;
}

int32_t Count(const std::vector<uint8_t>& pixels, uint8_t colour)
{
    int32_t n = 0;
    for (const uint8_t p : pixels) n += p == colour;
    return n;
}

TEST(WorldMap, DamagedCopyInTheDataFolderGivesWayToTheProgramsCopy)
{
    const std::vector<uint8_t> shipped = Bytes(std::filesystem::path(kProgram).replace_filename("BackGroundMap16.sp0"));
    ASSERT_GT(shipped.size(), 4096u);
    std::vector<uint8_t> flipped = shipped;
    flipped[512 + 24] ^= 0x10;  // the library's header sum, after the device directory
    struct tCase {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const tCase cases[] = {
        {"empty", {}},
        {"truncated", std::vector<uint8_t>(shipped.begin(), shipped.begin() + 100000)},
        {"header bit flipped", flipped},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = MakeScratchFolder("worldmap");
        ASSERT_FALSE(data.empty());
        Write(data + "/BackGroundMap16.sp0", c.bytes);
        // The start page at the start range: the Gulf of Guinea with Africa's land.
        const std::vector<uint8_t> pixels = Shot(kProgram, data, "idle; press EXIT; press EXIT; idle");
        ASSERT_FALSE(pixels.empty()) << data;
        EXPECT_GT(Count(pixels, kLand), 640 * 480 / 10) << data;
        if (!::testing::Test::HasFailure()) RemoveScratchFolder(data);
    }
}

TEST(WorldMap, ProgramWithoutItsWorldMapSaysSo)
{
    const std::string folder = MakeScratchFolder("noworld");
    ASSERT_FALSE(folder.empty());
    // The program alone in a folder of its own; its data folder below it.
    const std::string program = folder + "/unitsim";
    std::filesystem::copy_file(kProgram, program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const std::string data = folder + "/data";
    ASSERT_TRUE(std::filesystem::create_directory(data));
    // The safety notice is closed: the map data notice stands below it.
    const std::vector<uint8_t> pixels = Shot(program, data, "idle; press EXIT; idle");
    ASSERT_FALSE(pixels.empty()) << folder;
    const std::vector<uint8_t> log = Bytes(data + "/debug.txt");
    EXPECT_NE(std::string(log.begin(), log.end()).find("Maps: no world map could be read"), std::string::npos);
    // Over the blank map a notice box with its text stands in the middle.
    int32_t inked = 0;
    for (int32_t y = 180; y < 300; ++y) {
        for (int32_t x = 160; x < 480; ++x) inked += pixels[static_cast<size_t>(y * 640 + x)] != kWhite;
    }
    EXPECT_GT(inked, 120 * 320 / 4) << folder;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
