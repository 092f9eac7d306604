/*
 * Draws a test picture of palette swatches, a grid and key boxes, one palette index per byte, and
 * presents it to the LCD. Key events, refresh requests and a ticker thread all redraw the same
 * shared frame under its mutex. TestFrameStart loads the palette and installs the two handlers
 * before starting the ticker; TestFrameStop ends the ticker, removes the handlers and notes the
 * present count, from which TestFrameGivenWay tells whether something was presented since.
 */
#include "host/test_frame.h"

#include "host/emulator_control.h"
#include "host/host_font.h"
#include "host/lcd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The bands follow one another downwards: 16 swatch rows of 16 pixels from 40 end at 296, the grid
// runs from 304 to 400 and the key boxes start at 416.
constexpr int kSwatchTop = 40;
constexpr int kSwatchWidth = 40, kSwatchHeight = 16;
constexpr int kGridTop = 304, kGridBottom = 400;
// Palette indexes, not RGB: 215 is the cube's white, and 172 = 4*36 + 4*6 + 4 is a grey with 204
// in each channel.
constexpr int kWhite = 215, kBlack = 0, kGridColour = 172;
constexpr int kKeyBoxTop = 416, kKeyBoxWidth = 48, kKeyBoxHeight = 40;

// In key code order, since the same index picks the label, the box and the held flag.
const char* const kKeyLabels[kKeyCount] = {"UP", "DN", "LT",  "RT",  "MNU", "EXT",
                                           "ENT", "WPT", "PGS", "ZO", "ZI",  "PWR"};

// mutex guards held and frame, tickMutex guards stop. Tick takes mutex while holding tickMutex, so
// no code may take them the other way round. Start and Stop use running and ticker without a lock
// and must not overlap.
struct tTestFrame {
    std::mutex mutex;
    bool held[kKeyCount] = {};
    std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(kLcdFrameBytes);
    std::thread ticker;
    std::mutex tickMutex;
    std::condition_variable tickWake;
    bool stop = false;
    bool running = false;
    tKeyServerObserver previousObserver = nullptr;
};

// Before the test frame stops: none; then the LCD's present count at the
// stop.
constexpr std::uint64_t kTestFrameUp = ~std::uint64_t{0};
std::atomic<std::uint64_t> gPresentsAtStop{kTestFrameUp};

tTestFrame& Frame()
{
    static tTestFrame* frame = new tTestFrame;  // lives until the process ends
    return *frame;
}

// Right and bottom are exclusive. Clipping to the screen keeps memset inside the frame, so callers
// may pass rectangles that reach over the edge.
void Fill(std::uint8_t* frame, const tHostRect& r, int colour)
{
    tHostRect c = RectIntersect(r, {0, 0, kLcdScreenWidth, kLcdScreenHeight});
    for (int y = c.top; y < c.bottom; ++y)
        std::memset(frame + y * kLcdScreenWidth + c.left, colour, static_cast<std::size_t>(c.Width()));
}

// Each glyph byte is a column with bit 0 at the top, and each set bit becomes a square of scale by
// scale pixels. Characters are 6 columns apart, so at scale 3 the second starts 18 pixels to the
// right.
void Text(std::uint8_t* frame, int x, int y, const char* text, int scale, int colour)
{
    for (int n = 0; text[n]; ++n) {
        const std::uint8_t* glyph = HostFontGlyph(text[n]);
        for (int col = 0; col < kHostFontGlyphWidth; ++col)
            for (int row = 0; row < kHostFontGlyphHeight; ++row)
                if ((glyph[col] >> row) & 1)
                    Fill(frame,
                         {x + (n * 6 + col) * scale, y + row * scale,
                          x + (n * 6 + col + 1) * scale, y + (row + 1) * scale},
                         colour);
    }
}

// Draws the current frame and presents it. Called with the frame's mutex held.
void PresentLocked(tTestFrame& t)
{
    TestFrameDraw(t.frame.data(), t.held);
    std::uint8_t* pixels = t.frame.data();
    LcdPresent(&pixels);
}

void OnKey(tKeyCode key, bool down, void*)
{
    tTestFrame& t = Frame();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.held[key] = down;
    PresentLocked(t);
}

void OnRefresh()
{
    tTestFrame& t = Frame();
    std::lock_guard<std::mutex> lock(t.mutex);
    PresentLocked(t);
}

void Tick()
{
    tTestFrame& t = Frame();
    std::unique_lock<std::mutex> wait(t.tickMutex);
    while (!t.stop) {
        {
            std::lock_guard<std::mutex> lock(t.mutex);
            PresentLocked(t);
        }
        // The wait releases tickMutex, which lets TestFrameStop set the flag; the predicate then
        // ends the pause early instead of after the full 200 ms.
        t.tickWake.wait_for(wait, std::chrono::milliseconds(200), [&] { return t.stop; });
    }
}

} // namespace

// Indexes 0 to 215 form a 6 by 6 by 6 colour cube in steps of 51: 100 splits into 2, 4, 4 and
// gives 0x66CCCC. The other 40 are greys from 0 to 255, where adding 19 rounds to the nearest: 217
// gives 274 / 39 = 7.
std::uint32_t TestFramePaletteColour(int index)
{
    index &= 0xFF;
    if (index < 216) {
        std::uint32_t r = static_cast<std::uint32_t>(index / 36) * 51;
        std::uint32_t g = static_cast<std::uint32_t>((index / 6) % 6) * 51;
        std::uint32_t b = static_cast<std::uint32_t>(index % 6) * 51;
        return r << 16 | g << 8 | b;
    }
    std::uint32_t v = static_cast<std::uint32_t>(((index - 216) * 255 + 19) / 39);
    return v << 16 | v << 8 | v;
}

// Sixteen swatches to a row: index 37 is column 5, row 2, which gives {200, 72, 240, 88}.
tHostRect TestFrameSwatch(int index)
{
    index &= 0xFF;
    int x = (index % 16) * kSwatchWidth, y = kSwatchTop + (index / 16) * kSwatchHeight;
    return {x, y, x + kSwatchWidth, y + kSwatchHeight};
}

// Boxes are 52 pixels apart, 4 of them a gap: key 3 spans x 164 to 212.
tHostRect TestFrameKeyBox(int key)
{
    int x = 8 + key * (kKeyBoxWidth + 4);
    return {x, kKeyBoxTop, x + kKeyBoxWidth, kKeyBoxTop + kKeyBoxHeight};
}

void TestFrameDraw(std::uint8_t* frame, const bool held[kKeyCount])
{
    // Covers the whole screen first, so nothing of the previous picture remains; later fills paint
    // over earlier ones.
    Fill(frame, {0, 0, kLcdScreenWidth, kLcdScreenHeight}, kTestFrameBackground);
    Fill(frame, {0, 0, kLcdScreenWidth, 36}, kBlack);
    Text(frame, 8, 8, "UNITSIM TEST FRAME", 3, kWhite);
    for (int i = 0; i < 256; ++i)
        Fill(frame, TestFrameSwatch(i), i);
    for (int x = 0; x < kLcdScreenWidth; x += 20)
        Fill(frame, {x, kGridTop, x + 1, kGridBottom}, kGridColour);
    for (int y = kGridTop; y < kGridBottom; y += 20)
        Fill(frame, {0, y, kLcdScreenWidth, y + 1}, kGridColour);
    for (int k = 0; k < kKeyCount; ++k) {
        tHostRect box = TestFrameKeyBox(k);
        Fill(frame, box, kWhite);
        // Inset by 2 pixels, which leaves the white fill showing as a border.
        Fill(frame, {box.left + 2, box.top + 2, box.right - 2, box.bottom - 2},
             held[k] ? kTestFrameKeyLit : kTestFrameKeyUnlit);
        // At scale 2 a character takes 12 pixels, less one blank column of 2 at the end: "MNU" is
        // 34 wide and starts 7 pixels into the 48 pixel box.
        int width = static_cast<int>(std::strlen(kKeyLabels[k])) * 6 * 2 - 2;
        Text(frame, box.left + (kKeyBoxWidth - width) / 2, box.top + 13, kKeyLabels[k], 2,
             held[k] ? kBlack : kWhite);
    }
}

void TestFrameLoadPalette()
{
    for (int i = 0; i < 256; ++i) {
        std::uint32_t c = TestFramePaletteColour(i);
        // A ramp with equal ends and a single index sets just that one entry.
        LcdFillPaletteRamp(c, c, i, i);
    }
    LcdSetBrightness(16);  // the display settings' default: colours as they are
}

void TestFrameStart()
{
    tTestFrame& t = Frame();
    if (t.running)
        return;
    TestFrameLoadPalette();
    gPresentsAtStop.store(kTestFrameUp);
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        // Keys left marked as held by an earlier run would otherwise show lit.
        std::memset(t.held, 0, sizeof t.held);
    }
    t.previousObserver = KeyServerSetObserver(OnKey, nullptr);
    EmulatorSetRefreshHandler(OnRefresh);
    // Must be cleared before the thread starts, as Tick tests it first and would end at once after
    // an earlier stop.
    t.stop = false;
    t.running = true;
    t.ticker = std::thread(Tick);
}

void TestFrameStop()
{
    tTestFrame& t = Frame();
    if (!t.running)
        return;
    {
        // Setting the flag under tickMutex keeps it from falling between Tick's test and its
        // sleep, where the wake-up would be lost. The lock is released before the join because
        // Tick needs it to leave its wait.
        std::lock_guard<std::mutex> lock(t.tickMutex);
        t.stop = true;
    }
    t.tickWake.notify_all();
    t.ticker.join();
    EmulatorSetRefreshHandler(nullptr);
    KeyServerSetObserver(nullptr, nullptr);
    t.running = false;
    // Taken after the join and the removal of both handlers, so the ticker's last picture is
    // already counted. With 50 noted here, a later count of 51 makes TestFrameGivenWay true.
    gPresentsAtStop.store(LcdPresentCount());
}

bool TestFrameGivenWay()
{
    const std::uint64_t atStop = gPresentsAtStop.load();
    return atStop != kTestFrameUp && LcdPresentCount() > atStop;
}
