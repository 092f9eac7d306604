// The layout of set-up pages on the running unit, as a new unit shows them
// (reviewed goldens of the parts that were wrong): the check boxes of
// Communication Ports in one font, and in French their frame captions whole; on Map Data, the chart options that take
// no choice dimmed with their lists, and the safety contours in the depth
// unit chosen (feet), and in Finnish its frame caption whole inside its frame;
// the Alarm Clock's labels clear of their fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/png_io.h"
#include "support/program_run.h"

namespace {

std::string RepeatKey(const std::string& step, int times)
{
    std::string keys;
    for (int i = 0; i < times; ++i) keys += step + "; ";
    return keys;
}

// The start-up notices closed, then the main menu.
const std::string kToMainMenu = "idle; press EXIT; idle; press EXIT; idle; press EXIT; idle; press MENU; idle; press MENU; idle; ";

TEST(SetupPageLayout, PagesShowTheirTextsInPlace)
{
    struct tCase {
        const char* golden;
        std::string keys;  // to the page, before its shot
        int32_t left, top, right, bottom;
    };
    const tCase cases[] = {
        // System Setup, "Communications Port...": the whole page.
        {"comm_ports_page", kToMainMenu + RepeatKey("press DOWN", 9) + "press RIGHT; idle; " + RepeatKey("press DOWN", 2) +
                                "press ENTER; idle; ",
         26, 41, 614, 310},
        // In French (the first row below English on "Set Language..."),
        // Communication Ports: both port frames' captions whole in their
        // frames.
        {"comm_ports_page_fr", kToMainMenu + RepeatKey("press DOWN", 9) + "press RIGHT; idle; " +
                                   RepeatKey("press DOWN", 7) + "press ENTER; idle; press DOWN; press EXIT; idle; " +
                                   "press EXIT; idle; press EXIT; idle; press EXIT; idle; press MENU; idle; "
                                   "press MENU; idle; " + RepeatKey("press DOWN", 9) + "press RIGHT; idle; " +
                                   RepeatKey("press DOWN", 2) + "press ENTER; idle; ",
         26, 41, 614, 310},
        // The map page's menu, "Map Data...": the Vector Chart Options frame.
        {"map_data_chart_options", "idle; press EXIT; idle; press EXIT; idle; press EXIT; idle; press MENU; idle; " +
                                       RepeatKey("press DOWN", 8) + "press ENTER; idle; ",
         332, 202, 570, 432},
        // In Finnish ("Suomi", the ninth row below English on System Setup's
        // "Set Language..."), Map Data's "Trackline Extension" frame: its
        // caption fits the frame whole, with no cut.
        {"map_data_trackline_fi", kToMainMenu + RepeatKey("press DOWN", 9) + "press RIGHT; idle; " +
                                      RepeatKey("press DOWN", 7) + "press ENTER; idle; " + RepeatKey("press DOWN", 9) +
                                      "press EXIT; idle; press EXIT; idle; press EXIT; idle; press EXIT; idle; "
                                      "press MENU; idle; " + RepeatKey("press DOWN", 8) + "press ENTER; idle; ",
         60, 160, 330, 200},
        // Timers, "Alarm Clock...": the labels beside their fields.
        {"alarm_clock_labels", kToMainMenu + RepeatKey("press DOWN", 12) + "press RIGHT; idle; " +
                                   RepeatKey("press DOWN", 2) + "press ENTER; idle; ",
         180, 238, 318, 306},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.golden);
        const std::string folder = MakeScratchFolder("setuplayout");
        ASSERT_FALSE(folder.empty());
        const std::string shot = folder + "/page.png";
        ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off", "--keys",
                              c.keys + "shot " + shot},
                             folder + "/run.txt"),
                  0);
        int32_t width = 0, height = 0;
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(ReadPng(shot, width, height, pixels));
        ASSERT_EQ(width, 640);
        std::vector<uint8_t> region;
        for (int32_t y = c.top; y < c.bottom; ++y)
            region.insert(region.end(), pixels.begin() + y * width + c.left, pixels.begin() + y * width + c.right);
        EXPECT_EQ(CompareGoldenPicture("app", c.golden, c.right - c.left, c.bottom - c.top, region.data()), "");
        RemoveScratchFolder(folder);
    }
}

}  // namespace
