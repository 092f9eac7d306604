// The emulated LCD: colour transform, palette ramps, frame hand-over, screen
// copy timing, status lines and the three ways of painting the window.
#include "host/lcd.h"

#include "host/support/host_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Hand-computed: contrast applies only to 16..240 and truncates toward zero;
// brightness adds 8 x step - 128 to every component; both clamp to 0..255.
struct tTransformCase {
    int component, contrast, brightness, expected;
};

const tTransformCase kTransformCases[] = {
    {100, 5, 5, 12},    // the initial steps: factor 1, brightness term -88
    {100, 5, 16, 100},  // brightness 16 leaves colours unchanged
    {10, 0, 16, 10},    // below 16: contrast leaves it alone
    {250, 0, 16, 250},  // above 240: likewise
    {16, 0, 16, 72},    // 128 + 5 x (-112) / 10
    {240, 0, 16, 184},  // 128 + 5 x 112 / 10
    {127, 0, 16, 128},  // -5 / 10 truncates to 0, not -1
    {129, 0, 16, 128},
    {20, 15, 16, 0},    // 128 + 20 x (-108) / 10 = -88, clamped
    {200, 15, 16, 255}, // 272, clamped
    {250, 5, 17, 255},  // brightness clamps too
    {100, 5, 0, 0},
    {0, 5, 20, 32},     // brightness applies below 16 as well
    {255, 5, 0, 127},
    {128, -5, 16, 128}, // factor 0 flattens 16..240 to 128
    {16, -5, 16, 128},
};

TEST(LcdTransform, ComponentTable)
{
    for (const tTransformCase& c : kTransformCases)
        EXPECT_EQ(LcdTransformComponent(c.component, c.contrast, c.brightness), c.expected)
            << "c=" << c.component << " contrast=" << c.contrast << " brightness=" << c.brightness;
}

class LcdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LcdCreate();
        LcdSetContrast(5);
        LcdSetBrightness(16);
        LcdSetPaletteMode(0);
    }
    void TearDown() override
    {
        LcdAttachWindow(nullptr);
        LcdSetClipboardSink(nullptr);
        LcdDestroy();
    }

    static std::uint32_t Rgb(const std::uint8_t rgb[768], int i)
    {
        return static_cast<std::uint32_t>(rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2]);
    }
    static std::uint32_t Entry(int i)
    {
        std::uint8_t r, g, b;
        LcdGetPaletteEntry(i, &r, &g, &b);
        return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
    }
    static void Present(std::vector<std::uint8_t>& frame)
    {
        std::uint8_t* p = frame.data();
        LcdPresent(&p);
    }
};

TEST_F(LcdTest, ColourTableFollowsContrastAndBrightness)
{
    LcdFillPaletteRamp(0x10F0C8, 0x10F0C8, 7, 7);  // R 16, G 240, B 200
    LcdSetContrast(0);
    LcdSetBrightness(14);  // term -16
    std::vector<std::uint8_t> pixels;
    std::uint8_t rgb[768];
    ASSERT_TRUE(LcdReadPicture(pixels, rgb));
    // R: 72 - 16; G: 184 - 16; B: 128 + 5 x 72 / 10 = 164, - 16.
    EXPECT_EQ(Rgb(rgb, 7), (56u << 16) | (168u << 8) | 148u);
    EXPECT_EQ(Entry(7), 0x10F0C8u);  // the master palette keeps the colour as given
}

TEST_F(LcdTest, PaletteModeAndDriveValueChangeNothingVisible)
{
    LcdFillPaletteRamp(0x204060, 0x204060, 3, 3);
    std::vector<std::uint8_t> pixels;
    std::uint8_t before[768], after[768];
    ASSERT_TRUE(LcdReadPicture(pixels, before));
    LcdSetPaletteMode(1);
    LcdSetDriveSetting(1234);
    ASSERT_TRUE(LcdReadPicture(pixels, after));
    EXPECT_EQ(0, std::memcmp(before, after, sizeof before));
    EXPECT_EQ(LcdGetDriveSetting(), 1234);
}

TEST_F(LcdTest, PaletteRamps)
{
    // Red from 0 to 255 over four entries: steps of 85.
    LcdFillPaletteRamp(0x000000, 0xFF0000, 10, 13);
    EXPECT_EQ(Entry(10), 0x000000u);
    EXPECT_EQ(Entry(11), 0x550000u);
    EXPECT_EQ(Entry(12), 0xAA0000u);
    EXPECT_EQ(Entry(13), 0xFF0000u);
    // Half steps round away from zero: 0, 2.5 -> 3, 5.
    LcdFillPaletteRamp(0x000000, 0x000005, 20, 22);
    EXPECT_EQ(Entry(21), 0x000003u);
    EXPECT_EQ(Entry(22), 0x000005u);
    // A falling ramp: 9, 4.5 -> 5 (away from zero), 0.
    LcdFillPaletteRamp(0x090000, 0x000000, 30, 32);
    EXPECT_EQ(Entry(31), 0x050000u);
    // One entry takes the start colour; indexes are taken as bytes.
    LcdFillPaletteRamp(0x123456, 0xFFFFFF, 256 + 40, 256 + 40);
    EXPECT_EQ(Entry(40), 0x123456u);
    // Last before first fills nothing.
    LcdFillPaletteRamp(0x000000, 0x000000, 41, 41);
    LcdFillPaletteRamp(0xFFFFFF, 0xFFFFFF, 42, 41);
    EXPECT_EQ(Entry(41), 0x000000u);
}

struct tInvalidations {
    int count = 0;
    static void Count(void* context) { ++static_cast<tInvalidations*>(context)->count; }
};

TEST_F(LcdTest, PresentCopiesTheFrameAndInvalidatesOnlyWhileTheBitmapExists)
{
    tLcdWindowLink link;
    tInvalidations seen;
    link.invalidateLcd = tInvalidations::Count;
    link.context = &seen;
    LcdAttachWindow(&link);

    std::vector<std::uint8_t> frame(kLcdAreaBytes, 9);
    Present(frame);
    EXPECT_EQ(seen.count, 1);
    std::vector<std::uint8_t> pixels;
    std::uint8_t rgb[768];
    ASSERT_TRUE(LcdReadPicture(pixels, rgb));
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(kLcdFrameBytes, 9));

    // A producer drawing into the bitmap itself presents without a copy.
    std::uint8_t* own = nullptr;
    LcdGetFrameBuffer(&own);
    ASSERT_NE(own, nullptr);
    own[5] = 77;
    LcdPresent(&own);
    ASSERT_TRUE(LcdReadPicture(pixels, rgb));
    EXPECT_EQ(pixels[5], 77);
    EXPECT_EQ(seen.count, 2);

    // After the window's end a frame is dropped: nothing copied, no repaint.
    LcdAttachWindow(&link);
    LcdDestroy();
    LcdAttachWindow(&link);
    Present(frame);
    EXPECT_EQ(seen.count, 2);
    EXPECT_FALSE(LcdReadPicture(pixels, rgb));
    std::uint8_t* none = own;
    LcdGetFrameBuffer(&none);
    EXPECT_EQ(none, nullptr);
    own[0] = 1;  // a producer still holding the area writes harmlessly
}

std::vector<std::vector<std::uint8_t>> gCopies;

bool CaptureCopy(std::vector<std::uint8_t> png)
{
    gCopies.push_back(std::move(png));
    return true;
}

TEST_F(LcdTest, ScreenCopyTakesThePictureBeforeTheNextFrame)
{
    gCopies.clear();
    LcdSetClipboardSink(CaptureCopy);
    tLcdWindowLink link;
    LcdAttachWindow(&link);
    LcdFillPaletteRamp(0x112233, 0x112233, 1, 1);
    LcdFillPaletteRamp(0x445566, 0x445566, 2, 2);

    std::vector<std::uint8_t> first(kLcdAreaBytes, 1), second(kLcdAreaBytes, 2);
    Present(first);
    EXPECT_TRUE(gCopies.empty());  // no copy asked for
    link.copyPending = true;
    Present(second);
    ASSERT_EQ(gCopies.size(), 1u);
    EXPECT_FALSE(link.copyPending);
    tPicture copy;
    ASSERT_TRUE(DecodePicture(gCopies[0], copy));
    ASSERT_EQ(copy.width, kLcdScreenWidth);
    ASSERT_EQ(copy.height, kLcdScreenHeight);
    EXPECT_EQ(copy.At(0, 0), 0x112233u);
    EXPECT_EQ(copy.At(639, 479), 0x112233u);
    Present(first);
    EXPECT_EQ(gCopies.size(), 1u);
}

// Painting: a bezel of its own size with the LCD at (30, 20).
class LcdPaintTest : public LcdTest {
protected:
    static constexpr std::uint32_t kBezelColour = 0x505050;
    static constexpr std::uint32_t kSentinel = 0x0A0B0C;

    void SetUp() override
    {
        LcdTest::SetUp();
        bezel.Allocate(700, 520, kBezelColour);
        link.bezel = &bezel;
        link.bezelWidth = 700;
        link.bezelHeight = 520;
        link.lcdOriginX = 30;
        link.lcdOriginY = 20;
        link.lcdRect = kLcdRect;
        client.Allocate(700, 520, kSentinel);
        LcdFillPaletteRamp(0xFF0000, 0xFF0000, 5, 5);
        LcdFillPaletteRamp(0x0000FF, 0x0000FF, 6, 6);
        frame.assign(kLcdAreaBytes, 5);
        Present(frame);
    }

    const tHostRect kLcdRect{30, 20, 670, 500};
    tHostCanvas bezel, client;
    tLcdWindowLink link;
    std::vector<std::uint8_t> frame;
};

TEST_F(LcdPaintTest, FirstPaintIsFullThenNewFramesRepaintOnlyTheLcd)
{
    EXPECT_EQ(LcdPaint(link, client, client.Bounds()), client.Bounds());
    EXPECT_EQ(client.Row(0)[0], kBezelColour);
    EXPECT_EQ(client.Row(20)[30], 0xFF0000u);
    EXPECT_EQ(client.Row(499)[669], 0xFF0000u);
    EXPECT_EQ(client.Row(500)[669], kBezelColour);

    CanvasFill(client, client.Bounds(), kSentinel);
    std::fill(frame.begin(), frame.end(), 6);
    Present(frame);
    EXPECT_EQ(LcdPaint(link, client, kLcdRect), kLcdRect);
    EXPECT_EQ(client.Row(20)[30], 0x0000FFu);
    EXPECT_EQ(client.Row(19)[30], kSentinel);  // the bezel was not touched
    EXPECT_EQ(client.Row(20)[29], kSentinel);

    // Any other area repaints through the full path.
    EXPECT_EQ(LcdPaint(link, client, {0, 0, 10, 10}), client.Bounds());
    EXPECT_EQ(client.Row(19)[30], kBezelColour);
    EXPECT_TRUE(LcdPaint(link, client, {}).Empty());
}

TEST_F(LcdPaintTest, StretchedScalesTheWholeBezelAndBackToSkinRepaintsFullOnce)
{
    link.stretched = true;
    tHostCanvas big;
    big.Allocate(1400, 1040, kSentinel);
    EXPECT_EQ(LcdPaint(link, big, kLcdRect), big.Bounds());
    EXPECT_EQ(link.lcdRect, big.Bounds());  // each new frame now repaints everything
    EXPECT_EQ(big.Row(2)[2], kBezelColour);
    EXPECT_EQ(big.Row(520)[700], 0xFF0000u);  // the middle of the screen, scaled twice
    EXPECT_EQ(bezel.Row(20)[30], 0xFF0000u);  // the frame went into the bezel picture

    // Back in skin mode the window restores the LCD rectangle; the first new
    // frame still repaints the whole window, the next one only the LCD.
    link.stretched = false;
    link.lcdRect = kLcdRect;
    std::fill(frame.begin(), frame.end(), 6);
    Present(frame);
    EXPECT_EQ(LcdPaint(link, client, kLcdRect), client.Bounds());
    EXPECT_EQ(client.Row(0)[0], kBezelColour);
    EXPECT_EQ(client.Row(20)[30], 0x0000FFu);
    EXPECT_EQ(LcdPaint(link, client, kLcdRect), kLcdRect);
}

TEST_F(LcdPaintTest, StatusLinesKeepTheLatestTenOldestFirstWithoutRepeats)
{
    auto lineAt = [&](int n) {
        // The pixels of status line n on the client, as text boxes drawn alone.
        tHostCanvas strip;
        strip.Allocate(200, kCanvasTextLineHeight, kSentinel);
        CanvasCopy(strip, 0, 0, client, {30, 20 + 16 * n, 230, 36 + 16 * n});
        return strip.storage;
    };
    auto rendered = [&](const char* text) {
        tHostCanvas strip;
        strip.Allocate(200, kCanvasTextLineHeight, 0xFF0000);  // the frame behind
        CanvasDrawText(strip, 0, 0, text, 0x000000, 0xFFFFFF);
        return strip.storage;
    };
    for (int i = 0; i <= 10; ++i)
        LcdAddStatusLine(("line " + std::to_string(i)).c_str());
    LcdAddStatusLine("line 10");  // a repeat of the latest is ignored
    LcdPaint(link, client, client.Bounds());
    LcdPaint(link, client, kLcdRect);  // the direct path draws the lines over the frame
    EXPECT_EQ(lineAt(0), rendered("line 1"));  // the eleventh replaced "line 0"
    EXPECT_EQ(lineAt(9), rendered("line 10"));
    // A text longer than 92 characters is cut.
    std::string longText(120, 'x');
    LcdAddStatusLine(longText.c_str());
    LcdAddStatusLine(std::string(92, 'x').c_str());  // equal once cut: ignored
    LcdPaint(link, client, kLcdRect);
    EXPECT_EQ(lineAt(8), rendered("line 10"));
}

} // namespace
