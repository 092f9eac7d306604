// The window's rules without a window: key map, button table, hit testing,
// the bezel shape, where the window starts and the stretched aspect lock.
#include "host/emulator_bezel.h"

#include "faces/key_server.h"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

namespace {

struct tKeyCase {
    std::int32_t sdlKey;
    int keyCode;  // -1: no key of the unit
};

// Several host keys may share one unit key, as both Enter keys do, but each host key listed must
// lead to one row at most. The keypad minus zooms out while the main minus key is among the
// negatives, so the two must stay distinct through the SDL conversion.
const tKeyCase kKeyCases[] = {
    {SDLK_RETURN, kKeyEnter},     {SDLK_KP_ENTER, kKeyEnter},  {SDLK_ESCAPE, kKeyExit},
    {SDLK_F1, kKeyPages},         {SDLK_F2, kKeyMenu},         {SDLK_F3, kKeyWaypoint},
    {SDLK_KP_MINUS, kKeyZoomOut}, {SDLK_a, kKeyZoomOut},       {SDLK_KP_PLUS, kKeyZoomIn},
    {SDLK_z, kKeyZoomIn},         {SDLK_END, kKeyPower},       {SDLK_UP, kKeyUp},
    {SDLK_DOWN, kKeyDown},        {SDLK_LEFT, kKeyLeft},       {SDLK_RIGHT, kKeyRight},
    // The window's commands and other keys reach no key of the unit.
    {SDLK_c, -1},                 {SDLK_DELETE, -1},           {SDLK_F5, -1},
    {SDLK_F4, -1},                {SDLK_MINUS, -1},            {SDLK_SPACE, -1},
};

TEST(EmulatorKeys, HostKeysReachExactlyTheirUnitKey)
{
    // A width of 1280 selects the large skin and 800 the small one, so both button tables must
    // give the same answers.
    for (bool large : {false, true}) {
        tEmulatorSkin skin = EmulatorSkinFor(large ? 1280 : 800, 1024);
        std::vector<tEmulatorButton> rows = EmulatorButtonsFor(skin, false);
        for (const tKeyCase& c : kKeyCases) {
            std::vector<int> found = EmulatorRowsForHostKey(rows, HostVirtualKeyFromSdl(c.sdlKey));
            if (c.keyCode < 0) {
                EXPECT_TRUE(found.empty()) << c.sdlKey;
            } else {
                // Fatal on purpose: found[0] is read next and would be out of bounds if no row
                // matched.
                ASSERT_EQ(found.size(), 1u) << c.sdlKey;
                EXPECT_EQ(rows[static_cast<std::size_t>(found[0])].keyCode, c.keyCode);
                // The matching row must carry a single key code, so a host key cannot press two
                // unit keys at once.
                EXPECT_EQ(rows[static_cast<std::size_t>(found[0])].secondKeyCode, -1);
            }
        }
    }
}

TEST(EmulatorKeys, SkinsAndButtonTables)
{
    // 800 is the last width that still gets the small skin. The rectangle holds left, top, right
    // and bottom: 659 - 19 = 640 and 527 - 47 = 480, the same LCD size as on the large skin.
    tEmulatorSkin small = EmulatorSkinFor(800, 600);
    EXPECT_FALSE(small.large);
    EXPECT_EQ(small.lcdRect, (tHostRect{19, 47, 659, 527}));
    EXPECT_EQ(EmulatorButtonsFor(small, true).size(), 12u);  // no logo on the small skin

    EXPECT_EQ(EmulatorSkinFor(801, 768).bezelHeight, 720);
    tEmulatorSkin large = EmulatorSkinFor(1280, 1024);
    EXPECT_EQ(large.bezelWidth, 1020);
    EXPECT_EQ(large.bezelHeight, 836);
    EXPECT_EQ(large.lcdRect, (tHostRect{94, 140, 734, 620}));
    std::vector<tEmulatorButton> rows = EmulatorButtonsFor(large, false);
    // Guards the reads of rows[12] below, the extra row that the small table lacks.
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_STREQ(rows[12].name, "PRODUCT");
    EXPECT_EQ(rows[12].keyCode, -1);
    EXPECT_EQ(rows[12].imageUp, 10807);
    // The second argument swaps the picture of this last row, 10807 for 10808.
    EXPECT_EQ(EmulatorButtonsFor(large, true)[12].imageUp, 10808);
    EXPECT_EQ(rows[0].imageUp, 1100);  // large pictures and geometry copied in
    EXPECT_EQ(rows[0].x, 819);
    EXPECT_EQ(rows[0].keyCode, kKeyZoomOut);
    // Every picture the tables name is built in.
    for (const tEmulatorSkin& skin : {small, large}) {
        tHostCanvas picture;
        EXPECT_TRUE(LoadEmulatorPicture(skin.bezelPicture, picture));
        EXPECT_EQ(picture.width, skin.bezelWidth);
        for (const tEmulatorButton& b : EmulatorButtonsFor(skin, false)) {
            // Sizes are compared before the down picture is loaded, because both loads use the
            // same canvas. The down picture is only checked for loading.
            ASSERT_TRUE(LoadEmulatorPicture(b.imageUp, picture)) << b.name;
            EXPECT_EQ(picture.width, b.width) << b.name;
            EXPECT_EQ(picture.height, b.height) << b.name;
            EXPECT_TRUE(LoadEmulatorPicture(b.imageDown, picture)) << b.name;
        }
    }
    tHostCanvas none;
    EXPECT_FALSE(LoadEmulatorPicture(4242, none));
}

TEST(EmulatorKeys, OverlappingRockerPiecesAnswerInTableOrder)
{
    std::vector<tEmulatorButton> rows = EmulatorButtonsFor(EmulatorSkinFor(1280, 1024), false);
    // Returns -2 where no button is hit, since -1 is already the key code of the logo row, which
    // does answer a hit.
    auto keyAt = [&](int x, int y) {
        int row = EmulatorButtonAt(rows, x, y);
        return row < 0 ? -2 : rows[static_cast<std::size_t>(row)].keyCode;
    };
    EXPECT_EQ(keyAt(900, 100), kKeyUp);
    EXPECT_EQ(keyAt(820, 100), kKeyUp);  // up and left overlap: up comes first
    EXPECT_EQ(keyAt(820, 160), kKeyLeft);
    EXPECT_EQ(keyAt(990, 160), kKeyRight);
    EXPECT_EQ(keyAt(900, 230), kKeyDown);
    EXPECT_EQ(keyAt(900, 160), -2);  // the middle of the rocker
    // The left edge, x = 819 as in rows[0].x, belongs to the button.
    EXPECT_EQ(keyAt(819, 306), kKeyZoomOut);
    EXPECT_EQ(keyAt(900, 306), -2);  // right edge is outside
    EXPECT_EQ(keyAt(830, 260), -1);  // the logo
}

TEST(EmulatorRegion, KeyColourWithToleranceIsCutOutExceptInTheLcd)
{
    tHostCanvas picture;
    picture.Allocate(6, 3, 0x303030);
    picture.Row(0)[0] = 0xFF00FF;  // the key colour
    picture.Row(0)[1] = 0xFF10FF;  // within +16 in green
    picture.Row(0)[2] = 0xFF11FF;  // beyond
    picture.Row(0)[3] = 0xEF00FF;  // below the key: the range only goes up
    picture.Row(1)[5] = 0xFF00FF;
    picture.Row(2)[2] = 0xFF00FF;  // inside the LCD rectangle: stays opaque
    picture.Row(2)[5] = 0xFF0FFF;
    // Rectangles are half open, so the LCD {1, 2, 3, 3} covers x 1 and 2 of row 2 only. The pixel
    // at (5, 2) lies outside it and is cut, its green 0x0F being within the tolerance.
    std::vector<tHostShapeRect> region = MakeBezelRegion(picture, 0xFF00FF, 16, {1, 2, 3, 3});
    // One rectangle per run of opaque pixels in a row. Row 0 loses pixels 0 and 1 and keeps 2 to
    // 5, hence {2, 0, 4, 1}. Rows 1 and 2 have equal runs but are not merged.
    std::vector<tHostShapeRect> expected = {{2, 0, 4, 1}, {0, 1, 5, 1}, {0, 2, 5, 1}};
    ASSERT_EQ(region.size(), expected.size());
    for (std::size_t i = 0; i < region.size(); ++i) {
        EXPECT_EQ(region[i].x, expected[i].x) << i;
        EXPECT_EQ(region[i].y, expected[i].y) << i;
        EXPECT_EQ(region[i].width, expected[i].width) << i;
        EXPECT_EQ(region[i].height, 1) << i;
    }
    // A canvas without pixels gives no rectangles at all.
    EXPECT_TRUE(MakeBezelRegion(tHostCanvas{}, 0xFF00FF, 16, {}).empty());
}

// Coordinates are 64-bit because the unset default, 2147483648, does not fit a 32-bit int.
struct tPlacementCase {
    std::int64_t x, y;
    bool outside;
};

TEST(EmulatorPlacement, OnePixelInsideTheWorkAreaKeepsThePosition)
{
    const tHostRect work{0, 30, 1280, 1000};
    // The window is 100 by 80. At x = -99 its right edge is 1, so one column shows; at -100 it is
    // 0 and nothing does. Vertically the work area starts at 30: -49 + 80 = 31 is still inside,
    // -50 + 80 = 30 is not.
    const tPlacementCase cases[] = {
        {100, 100, false},     {-99, 100, false},    {-100, 100, true},  // width 100
        {1279, 100, false},    {1280, 100, true},    {100, -49, false},
        {100, -50, true},      {100, 999, false},    {100, 1000, true},
        {2147483648LL, 2147483648LL, true},  // the unset default
        {-2147483648LL, 0, true},
    };
    for (const tPlacementCase& c : cases)
        EXPECT_EQ(EmulatorWindowOutside(c.x, c.y, 100, 80, work), c.outside)
            << c.x << "," << c.y;
}

TEST(EmulatorPlacement, ProfilePositionText)
{
    std::int64_t v = 0;
    EXPECT_TRUE(ParseProfilePosition("123", v));
    EXPECT_EQ(v, 123);
    EXPECT_TRUE(ParseProfilePosition(" -45 ", v));
    EXPECT_EQ(v, -45);
    EXPECT_TRUE(ParseProfilePosition("2147483648", v));
    EXPECT_EQ(v, 2147483648LL);
    // The whole text must be one number: blanks around it are accepted, blanks inside it are not.
    // The last entry exceeds the 64-bit range and must be refused, not clamped or wrapped.
    for (const char* bad : {"", "  ", "12a", "x", "1 2", "99999999999999999999999"})
        EXPECT_FALSE(ParseProfilePosition(bad, v)) << bad;
}

struct tAspectCase {
    int currentW, currentH;
    double ratio;
    int askedW, askedH, expectW, expectH;
};

TEST(EmulatorStretch, AspectLockTable)
{
    // Only one asked dimension survives; the other is recomputed from the ratio, width over
    // height. For 1530 wide, 1530 * 836 / 1020 = 1254. In the tall case, 500x900 keeps the height
    // and gives 900 * 0.5 = 450, but with the height unchanged the width decides: 500 / 0.5 =
    // 1000.
    const tAspectCase cases[] = {
        // Wide picture: a new width decides the height, truncated.
        {1020, 836, 1020.0 / 836, 1530, 836, 1530, 1254},
        {1020, 836, 1020.0 / 836, 1021, 900, 1021, 836},  // 836.8 truncates
        {1020, 836, 1020.0 / 836, 1020, 1000, 1220, 1000}, // only the height changed
        {1020, 836, 1020.0 / 836, 1020, 836, 1020, 836},   // nothing changed
        // Tall picture: a new height wins.
        {400, 800, 0.5, 500, 900, 450, 900},
        {400, 800, 0.5, 500, 800, 500, 1000},
    };
    for (const tAspectCase& c : cases) {
        // The lock takes the asked size and returns the corrected one in the same two variables,
        // so it works on copies.
        int w = c.askedW, h = c.askedH;
        EmulatorAspectLock(c.currentW, c.currentH, c.ratio, w, h);
        EXPECT_EQ(w, c.expectW) << c.askedW << "x" << c.askedH;
        EXPECT_EQ(h, c.expectH) << c.askedW << "x" << c.askedH;
    }
}

} // namespace
