// The unit in another language: a language picked on the Language page by
// keys turns the main menu, two settings pages, the page chooser (with the
// layout names) and the Position page into that language in the same run. Each region differs
// from the English unit's and agrees with its golden picture
// (UNITSIM_UPDATE_GOLDEN=1 writes the goldens).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/png_io.h"
#include "support/program_run.h"

namespace {

struct tRegion {
    const char* name;
    int32_t left, top, right, bottom;  // right and bottom exclusive
};

// The shots of one run, in this order, and the part of each that shows the
// page.
const tRegion kRegions[] = {
    {"main_menu", 0, 0, 320, 357},
    {"screen_page", 151, 103, 488, 376},
    {"sounds_page", 82, 103, 558, 376},
    {"page_chooser", 100, 119, 540, 315},
    {"position_page", 0, 242, 240, 282},
};

std::string Downs(int32_t n)
{
    std::string keys;
    for (int32_t i = 0; i < n; ++i) keys += "press DOWN; ";
    return keys;
}

// Closes the two start-up notices and opens the main menu.
const std::string kMainMenu = "idle; press EXIT; idle; press EXIT; idle; press MENU; idle; press MENU; idle; ";

// From the main menu: System Setup, Set Language, then the language's row
// (the list starts on English) and EXIT to take it.
std::string PickLanguage(int32_t row)
{
    return Downs(9) + "press RIGHT; idle; " + Downs(7) + "press ENTER; idle; " + Downs(row) + "press EXIT; idle; ";
}

// Shots of the main menu, the Screen page, the Sounds page, the page
// chooser and the Position page's title and first label (the Two Position
// Formats layout, chosen two rows down in the chooser; its values blink
// without a fix and are left out), in the order of kRegions.
std::string ShowPages(const std::string& folder)
{
    return kMainMenu + "shot " + folder + "/main_menu.png; press ENTER; idle; shot " + folder +
           "/screen_page.png; press EXIT; idle; press DOWN; press ENTER; idle; shot " + folder +
           "/sounds_page.png; press EXIT; idle; press EXIT; idle; press EXIT; idle; press PAGES; idle; shot " + folder +
           "/page_chooser.png; press DOWN; press DOWN; press EXIT; idle; shot " + folder + "/position_page.png";
}

// The map's pointer at the screen centre shows through the dialogs'
// transparency and may or may not be drawn when a shot is taken.
constexpr tRegion kPointer{"pointer", 312, 230, 334, 260};

bool InPointer(int32_t x, int32_t y)
{
    return x >= kPointer.left && x < kPointer.right && y >= kPointer.top && y < kPointer.bottom;
}

std::vector<uint8_t> Cut(const std::string& png, const tRegion& r)
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels, cut;
    if (!ReadPng(png, width, height, pixels) || width != 640 || height != 480) return cut;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        for (int32_t x = r.left; x < r.right; ++x) {
            cut.push_back(InPointer(x, y) ? 0 : pixels[static_cast<size_t>(y * width + x)]);
        }
    }
    return cut;
}

// Empty when the region agrees with the golden picture (or the golden was
// written), else what differs.
std::string CompareGolden(const std::string& name, const std::string& png, const tRegion& r)
{
    const std::string golden = UNITSIM_SOURCE_DIR "/tests/app/golden/" + name + ".png";
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    if (!ReadPng(png, width, height, pixels) || width != 640 || height != 480) return "no shot " + png;
    const char* update = std::getenv("UNITSIM_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        return WritePng(golden, width, height, pixels.data()) ? "" : "cannot write " + golden;
    }
    const std::vector<uint8_t> want = Cut(golden, r);
    if (want.empty()) return "no golden " + golden;
    const std::vector<uint8_t> got = Cut(png, r);
    int32_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i] ? 1 : 0;
    return differ == 0 ? "" : std::to_string(differ) + " pixels differ from " + golden;
}

class Languages : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeScratchFolder("languages");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        if (!HasFailure()) RemoveScratchFolder(folder);
    }

    // One run on a fresh data folder: the keys, then the shots into dir.
    int Run(const std::string& dir, const std::string& keys)
    {
        return RunProgram({kProgram, "--headless", "--data-dir", dir + "/data", "--keys", keys + ShowPages(dir)},
                          folder + "/said.txt");
    }

    std::string folder;
};

TEST_F(Languages, APickedLanguageShowsOnTheMenusPagesAndLayoutNames)
{
    struct tCase {
        const char* code;
        int32_t row;  // on the Language page
    };
    const tCase cases[] = {{"de", 2}, {"fr", 1}, {"ru", 7}, {"it", 4}, {"nl", 8}};
    const std::string english = folder + "/en";
    ASSERT_EQ(Run(english, ""), 0);
    for (const tCase& c : cases) {
        const std::string dir = folder + "/" + c.code;
        ASSERT_EQ(Run(dir, kMainMenu + PickLanguage(c.row) + "press EXIT; idle; press EXIT; idle; "), 0);
        for (const tRegion& r : kRegions) {
            const std::string shot = dir + "/" + r.name + ".png";
            const std::vector<uint8_t> shown = Cut(shot, r);
            ASSERT_FALSE(shown.empty()) << shot;
            EXPECT_NE(shown, Cut(english + "/" + r.name + ".png", r)) << c.code << " " << r.name << " is English";
            EXPECT_EQ(CompareGolden(std::string("language_") + c.code + "_" + r.name, shot, r), "");
        }
    }
}

// The Satellites page (the Status layout's first page, from the page
// chooser) names itself in the language picked, and so does its status text
// when the receiver does not answer (the unit has none here) and the sky
// plot's letter for east; the chooser names the Status layout's pages in
// that language too (in German the layout's own name reads as in English).
// Each differs from the English one and agrees with its golden picture.
TEST_F(Languages, TheSatellitesPageTitleAndStatusFollowTheLanguage)
{
    const tRegion regions[] = {{"satellites_title", 242, 2, 640, 23},
                               {"satellites_status", 242, 340, 640, 400},
                               {"satellites_east", 500, 150, 540, 180}};
    const tRegion& status = regions[1];
    const tRegion chooser{"status_chooser", 104, 158, 536, 210};
    // The page reports a silent receiver only once the unit has run 10 s, so
    // the run lets that time pass before it waits for the status to settle.
    auto run = [&](const std::string& dir, const std::string& pick) {
        const std::string keys = kMainMenu + pick + "press EXIT; idle; press EXIT; idle; press EXIT; idle; "
                                 "press PAGES; idle; press LEFT; press LEFT; idle; shot " + dir +
                                 "/status_chooser.png; press EXIT; wait 11000; idle " +
                                 std::to_string(status.left) + " " + std::to_string(status.top) + " " +
                                 std::to_string(status.right - status.left) + " " +
                                 std::to_string(status.bottom - status.top) + "; shot " + dir + "/satellites.png";
        return RunProgram({kProgram, "--headless", "--data-dir", dir + "/data", "--keys", keys}, folder + "/said.txt");
    };
    const std::string english = folder + "/en";
    ASSERT_EQ(run(english, ""), 0);
    const struct {
        const char* code;
        int32_t row;  // on the Language page
    } cases[] = {{"de", 2}, {"ru", 7}, {"fi", 9}};
    for (const auto& c : cases) {
        const std::string dir = folder + "/" + c.code;
        ASSERT_EQ(run(dir, PickLanguage(c.row)), 0);
        const std::string shot = dir + "/satellites.png";
        for (const tRegion& r : regions) {
            const std::vector<uint8_t> shown = Cut(shot, r);
            ASSERT_FALSE(shown.empty()) << shot;
            EXPECT_NE(shown, Cut(english + "/satellites.png", r)) << c.code << " " << r.name << " is English";
            EXPECT_EQ(CompareGolden(std::string("language_") + c.code + "_" + r.name, shot, r), "");
        }
        const std::string chosen = dir + "/status_chooser.png";
        const std::vector<uint8_t> rows = Cut(chosen, chooser);
        ASSERT_FALSE(rows.empty()) << chosen;
        EXPECT_NE(rows, Cut(english + "/status_chooser.png", chooser)) << c.code << " the Status pages are English";
        EXPECT_EQ(CompareGolden(std::string("language_") + c.code + "_" + chooser.name, chosen, chooser), "");
    }
}

}  // namespace
