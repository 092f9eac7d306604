// The demo chart sets on a fresh unit: the card image the unit makes on
// first use carries both sets beside the regional map (read back with
// mtools), and the Map Data page, opened from the map page's menu, offers
// both by their titles once the vector charts are chosen as the map data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/resource_manager.h"
#include "support/oracle.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

// The Vector Chart Map Choice list, opened, on the Map Data page.
constexpr int32_t kLeft = 340, kTop = 220, kRight = 562, kBottom = 352;

std::string Output(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
    return out;
}

TEST(ChartSets, FreshUnitOffersBothDemoSetsOnTheMapDataPage)
{
    const std::string folder = MakeScratchFolder("chartsets");
    ASSERT_FALSE(folder.empty());
    const std::string shot = folder + "/list.png";
    // Close the start-up notices, open the map page's menu, go down to
    // "Map Data...", open it; choose "Vector Chart" as the map data set;
    // go down to the chart choice and open its list.
    std::string keys = "idle; press EXIT; idle; press EXIT; idle; press EXIT; idle; press MENU; idle";
    for (int i = 0; i < 8; ++i) keys += "; press DOWN";
    keys += "; press ENTER; idle; press RIGHT; press ENTER; idle; press DOWN; press ENTER; idle";
    for (int i = 0; i < 3; ++i) keys += "; press DOWN";
    keys += "; press ENTER; idle; shot " + shot;
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys", keys}, folder + "/run.txt"), 0);

    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPng(shot, width, height, pixels)) << folder;
    ASSERT_EQ(width, 640);
    std::vector<uint8_t> list;
    for (int32_t y = kTop; y < kBottom; ++y)
        for (int32_t x = kLeft; x < kRight; ++x) list.push_back(pixels[size_t(y * width + x)]);
    (void)ResourceManager();  // the firmware's colours for the pictures written
    // Both demo sets listed by their titles, the first in the catalogue chosen.
    EXPECT_EQ(CompareGoldenPicture("app", "chart_set_list", kRight - kLeft, kBottom - kTop, list.data()), "")
        << folder;

    if (std::system("command -v mdir >/dev/null 2>&1") != 0) {
        ORACLE_MISSING() << "mtools needed to read the card image";
    }
    const std::string listing = Output("MTOOLS_SKIP_CHECK=1 mdir -b -i '" + folder + "/DriveImage.bin@@1048576' :: 2>&1");
    for (const char* name : {"DEMOSET.NV2", "DEMOSET.NAV", "DEMO.MV7"})
        EXPECT_NE(listing.find(name), std::string::npos) << name << " in\n" << listing;
    if (!::testing::Test::HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
