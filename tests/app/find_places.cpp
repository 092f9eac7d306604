// On a fresh unit with the demo card, WAYPOINT opens "Find...", the towns
// of the "Cities" category open Find By, and Nearest lists the towns nearest
// the present position, found through the maps' sorted search indexes: the
// list fills with rows of names, distances and bearings instead of the
// "No items found" message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/png_io.h"
#include "support/program_run.h"

namespace {

constexpr uint8_t kTextColour = 0;
// The result rows of Find By Nearest: 25 pixels each, below the heading
// row; the name column's text.
constexpr int32_t kFirstRowTop = 125;
constexpr int32_t kRowHeight = 25;
constexpr int32_t kRows = 12;
constexpr int32_t kNameLeft = 50;
constexpr int32_t kNameRight = 380;

// How many of the rows carry text in the name column.
int32_t RowsWithText(const std::vector<uint8_t>& pixels)
{
    int32_t rows = 0;
    for (int32_t r = 0; r < kRows; ++r) {
        int32_t ink = 0;
        for (int32_t y = kFirstRowTop + r * kRowHeight; y < kFirstRowTop + (r + 1) * kRowHeight; ++y) {
            for (int32_t x = kNameLeft; x < kNameRight; ++x) ink += pixels[static_cast<size_t>(y * 640 + x)] == kTextColour;
        }
        rows += ink >= 30;
    }
    return rows;
}

TEST(FindPlaces, NearestTownsOfTheDemoCardFillTheList)
{
    const std::string folder = MakeScratchFolder("find_places");
    ASSERT_FALSE(folder.empty());
    const std::string shot = folder + "/nearest.png";
    // Past the start-up pop-ups; WAYPOINT, the "Cities" row, its "Towns"
    // subcategory, Find By, Nearest; the help pop-up closed.
    const std::string keys = "wait 3000; press EXIT; wait 500; press EXIT; wait 500; press WAYPOINT; wait 800; "
                             "press DOWN; wait 200; press RIGHT; wait 200; press ENTER; wait 600; press DOWN; "
                             "wait 200; press ENTER; wait 4000; press EXIT; wait 500; shot " +
                             shot;
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys", keys}, folder + "/run.txt"), 0);
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPng(shot, width, height, pixels));
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    EXPECT_GE(RowsWithText(pixels), 10);
    RemoveScratchFolder(folder);
}

}  // namespace
