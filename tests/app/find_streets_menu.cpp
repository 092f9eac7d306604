// On a fresh unit with the demo card, the map page's menu offers Find
// Streets, Find Address and Highway Exits, none greyed, because the demo
// card's regional map carries street names, a street line type flagged as
// bearing addresses, and a highway with exits; and Find Streets opens its
// page. Without name-index entries the menu would hold no Find Streets,
// without the flagged line type no Find Address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/png_io.h"
#include "support/program_run.h"

namespace {

// Palette indexes of the menu: its background, enabled text, greyed text.
constexpr uint8_t kMenuBackground = 60;
constexpr uint8_t kTextColour = 0;
constexpr uint8_t kGreyedText = 8;
constexpr int32_t kRowHeight = 25;
constexpr int32_t kFirstRowTop = 5;

struct tRowColours {
    int32_t background = 0;
    int32_t text = 0;
    int32_t greyed = 0;
};

// Counts the menu colours in the text band of row r (left part of the menu).
tRowColours RowColours(const std::vector<uint8_t>& pixels, int32_t r)
{
    tRowColours c;
    const int32_t top = kFirstRowTop + r * kRowHeight;
    for (int32_t y = top; y < top + 17; ++y) {
        for (int32_t x = 20; x < 300; ++x) {
            const uint8_t p = pixels[static_cast<size_t>(y * 640 + x)];
            c.background += p == kMenuBackground;
            c.text += p == kTextColour;
            c.greyed += p == kGreyedText;
        }
    }
    return c;
}

TEST(FindStreetsMenu, DemoCardOffersFindStreetsAndHighwayExits)
{
    const std::string folder = MakeScratchFolder("find_streets");
    ASSERT_FALSE(folder.empty());
    const std::string menu = folder + "/menu.png";
    const std::string opened = folder + "/find_streets.png";
    // Past the start-up pop-ups to the map page, its menu, then Find Streets
    // (the third entry).
    const std::string keys = "idle; press EXIT; press EXIT; idle; press MENU; idle; shot " + menu +
                             "; press DOWN; press DOWN; press ENTER; idle; shot " + opened;
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys", keys}, folder + "/run.txt"), 0);
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPng(menu, width, height, pixels));
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    // Rows 2 (Find Streets), 3 (Find Address) and 4 (Highway Exits) are
    // enabled: black text on the menu's background, no greyed text.
    for (const int32_t row : {2, 3, 4}) {
        const tRowColours c = RowColours(pixels, row);
        EXPECT_GT(c.background, 1000) << row;
        EXPECT_GT(c.text, 200) << row;
        EXPECT_EQ(c.greyed, 0) << row;
    }
    // Eleven entries: the eleventh row still lies on the menu.
    EXPECT_GT(RowColours(pixels, 10).background, 1000);
    EXPECT_GT(RowColours(pixels, 10).text, 200);

    // Find Streets opened its page in place of the menu: its title bar
    // across the top of the screen, right of where the menu ended too.
    ASSERT_TRUE(ReadPng(opened, width, height, pixels));
    const uint8_t bar = pixels[static_cast<size_t>(10 * 640 + 335)];
    EXPECT_NE(bar, kMenuBackground);
    int32_t title = 0;
    for (int32_t x = 330; x < 630; ++x) title += pixels[static_cast<size_t>(10 * 640 + x)] == bar;
    EXPECT_GT(title, 290);
}

}  // namespace
