/*
 * Keeps the emulated screen's picture, palette and status lines in one shared state and paints
 * them into the window. Firmware hands in frames, which are stored as palette indexes; the window
 * is then asked to repaint, and the paint call turns the indexes into colours through a derived
 * colour table. Master colours, contrast and brightness stay separate from that table, so it can
 * be recomputed after a change to one of them. Public calls take the state's lock themselves,
 * while helpers ending in Locked expect it to be held already. Frames count and get stored only
 * between creation and destruction of the bitmap.
 */
#include "host/lcd.h"

#include "platform/png_writer.h"
#include "platform/sdl_clipboard.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The master palette holds colours as the firmware gave them; colourTable is derived from it and
// is what painting, screenshots and the clipboard use. The status lines form a ring: statusNext is
// the slot to overwrite next, and statusLatest stays -1 until a first line arrives.
struct tLcdState {
    std::mutex lock;  // the LCD lock
    bool haveBitmap = false;
    std::uint8_t pixels[kLcdAreaBytes] = {};
    std::uint32_t colourTable[256] = {};  // bytes B, G, R, 0
    std::uint32_t master[256] = {};       // 0x00RRGGBB
    std::int16_t contrast = 5;
    std::int16_t brightness = 5;
    std::uint8_t paletteMode = 0;
    std::int16_t drive = 0;
    char status[kLcdStatusLines][kLcdStatusLineLength + 1] = {};
    int statusNext = 0;
    int statusLatest = -1;
    tLcdWindowLink* window = nullptr;
    tLcdClipboardSink clipboard = HostClipboardSetPng;
};

// Never destroyed: firmware tasks may still present while the process ends.
tLcdState& Lcd()
{
    static tLcdState* state = new tLcdState;
    return *state;
}

int Clamp255(int c)
{
    if (c <= 0)
        return 0;
    if (c >= 255)
        return 255;
    return c;
}

// Does nothing without a bitmap, so palette, contrast and brightness set early are only stored;
// LcdCreate applies them later. It asks for no repaint, so new colours show at the next paint.
void RebuildLocked(tLcdState& s)
{
    if (!s.haveBitmap)
        return;
    for (int i = 0; i < 256; ++i) {
        std::uint32_t m = s.master[i];
        int r = LcdTransformComponent(static_cast<int>((m >> 16) & 0xFF), s.contrast, s.brightness);
        int g = LcdTransformComponent(static_cast<int>((m >> 8) & 0xFF), s.contrast, s.brightness);
        int b = LcdTransformComponent(static_cast<int>(m & 0xFF), s.contrast, s.brightness);
        s.colourTable[i] = static_cast<std::uint32_t>(r << 16 | g << 8 | b);
    }
}

void InvalidateLocked(tLcdState& s)
{
    if (s.window && s.window->invalidateLcd)
        s.window->invalidateLcd(s.window->context);
}

// Uses colourTable, so the copied picture has contrast and brightness applied. The sink runs with
// the LCD lock held and must not call back into functions that take it, because the mutex is not
// recursive.
void CopyToClipboardLocked(tLcdState& s)
{
    std::uint8_t rgb[768];
    for (int i = 0; i < 256; ++i) {
        rgb[i * 3] = static_cast<std::uint8_t>(s.colourTable[i] >> 16);
        rgb[i * 3 + 1] = static_cast<std::uint8_t>(s.colourTable[i] >> 8);
        rgb[i * 3 + 2] = static_cast<std::uint8_t>(s.colourTable[i]);
    }
    std::vector<std::uint8_t> png;
    if (!PngEncodeIndexed(kLcdScreenWidth, kLcdScreenHeight, s.pixels, kLcdScreenWidth, rgb, png))
        return;
    if (s.clipboard)
        s.clipboard(std::move(png));
}

// Status lines, oldest first, at the LCD origin of target.
void DrawStatusLines(const tLcdState& s, tHostCanvas& target, int x, int y)
{
    int drawn = 0;
    for (int k = 0; k < kLcdStatusLines; ++k) {
        // Starting at the slot to be overwritten next gives oldest first once the ring is full:
        // after 12 lines statusNext is 2, so the slots go 2 to 9, then 0 and 1. Empty slots are
        // skipped without leaving a gap, since the row follows drawn, not k.
        const char* line = s.status[(s.statusNext + k) % kLcdStatusLines];
        if (line[0] == '\0')
            continue;
        CanvasDrawText(target, x, y + kCanvasTextLineHeight * drawn, line, 0x000000, 0xFFFFFF);
        ++drawn;
    }
}

void DrawFrame(const tLcdState& s, tHostCanvas& target, int x, int y)
{
    CanvasDrawIndexed(target, x, y, s.pixels, kLcdScreenWidth, kLcdScreenHeight, kLcdScreenWidth, s.colourTable,
                      target.Bounds());
}

} // namespace

// Contrast scales the distance from mid-grey 128 by (contrast + 5) / 10, then brightness shifts
// the result by 8 * brightness - 128. Contrast 5 leaves a component as it is and brightness 16
// shifts by nothing. Example: 200 with contrast 10 and brightness 5 gives 128 + 15 * 72 / 10 =
// 236, then 40 + 236 - 128 = 148.
int LcdTransformComponent(int c, int contrast, int brightness)
{
    // Components near black or white skip the contrast step but still get the brightness shift.
    if (c >= 16 && c <= 240)
        c = 128 + (contrast + 5) * (c - 128) / 10;
    // Clamping before the shift matters: 240 at contrast 10 becomes 296, and brightness must start
    // from 255 instead.
    c = Clamp255(c);
    return Clamp255(8 * brightness + c - 128);
}

void LcdAttachWindow(tLcdWindowLink* link)
{
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    s.window = link;
}

void LcdCreate()
{
    tLcdState& s = Lcd();
    {
        // The lock is released at the end of this block because LcdPresent takes it again, which
        // would deadlock on a non-recursive mutex. haveBitmap has to be set before the rebuild,
        // which otherwise returns at once.
        std::lock_guard<std::mutex> guard(s.lock);
        std::memset(s.pixels, 0, sizeof s.pixels);
        s.haveBitmap = true;
        RebuildLocked(s);
    }
    std::vector<std::uint8_t> zero(kLcdAreaBytes, 0);
    std::uint8_t* frame = zero.data();
    LcdPresent(&frame);
}

// Pixels and palette stay in place; only the flag and the window link go. Clearing the link under
// the lock means no later present or status line can call into the window through it.
void LcdDestroy()
{
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    s.haveBitmap = false;
    s.window = nullptr;
}

namespace {
// Atomic, so the count can be read without waiting for the LCD lock.
std::atomic<std::uint64_t> gPresents{0};
}  // namespace

std::uint64_t LcdPresentCount()
{
    return gPresents.load();
}

void LcdPresent(std::uint8_t** frame)
{
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.haveBitmap)
        return;
    gPresents.fetch_add(1);
    // Runs before the new frame is copied in, so the clipboard gets the picture stored until now.
    // The exchange clears the request as it reads it, so one request makes one copy; without a
    // bitmap the early return leaves it pending.
    if (s.window && s.window->copyPending.exchange(false))
        CopyToClipboardLocked(s);
    // A producer that drew straight into the bitmap passes its own address, and memcpy must not be
    // given overlapping areas. A null frame still counts and still asks for a repaint.
    if (frame && *frame && *frame != s.pixels)
        std::memcpy(s.pixels, *frame, kLcdFrameBytes);
    InvalidateLocked(s);
}

void LcdGetFrameBuffer(std::uint8_t** pixels)
{
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    if (pixels)
        *pixels = s.haveBitmap ? s.pixels : nullptr;
}

void LcdSync(int)
{
    // Taking the lock is the whole job: a copy in progress holds it, so getting it means that copy
    // has ended.
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
}

void LcdGetPaletteEntry(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b)
{
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    // Gives the master colour, before contrast and brightness. The index wraps to a byte, so 256
    // reads entry 0.
    std::uint32_t m = s.master[index & 0xFF];
    if (r) *r = static_cast<std::uint8_t>(m >> 16);
    if (g) *g = static_cast<std::uint8_t>(m >> 8);
    if (b) *b = static_cast<std::uint8_t>(m);
}

// Each channel moves by a constant step per entry: from 0 to 100 over entries 0 to 4 the step is
// 25, giving 0, 25, 50, 75, 100. If first equals last, that entry gets the start colour; if first
// is above last, no entry changes.
void LcdFillPaletteRamp(std::uint32_t start, std::uint32_t end, int first, int last)
{
    const int from = first & 0xFF, to = last & 0xFF;
    float value[3], step[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        int shift = 16 - 8 * c;
        float a = static_cast<float>((start >> shift) & 0xFF);
        float b = static_cast<float>((end >> shift) & 0xFF);
        value[c] = a;
        if (to != from)
            step[c] = (b - a) / static_cast<float>(to - from);
    }
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    for (int i = from; i <= to; ++i) {
        std::uint32_t entry = 0;
        for (int c = 0; c < 3; ++c) {
            // The running value stays a float and only the stored copy is rounded, so rounding
            // does not build up along the ramp.
            int v = Clamp255(static_cast<int>(std::lround(value[c])));
            entry |= static_cast<std::uint32_t>(v) << (16 - 8 * c);
            value[c] += step[c];
        }
        s.master[i] = entry;
    }
    RebuildLocked(s);
}

void LcdSetContrast(std::int16_t step)
{
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    s.contrast = step;
    RebuildLocked(s);
}

void LcdSetBrightness(std::int16_t step)
{
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    s.brightness = step;
    RebuildLocked(s);
}

void LcdSetPaletteMode(std::uint8_t flag)
{
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    s.paletteMode = flag;  // kept only: the emulated display shows no effect
    RebuildLocked(s);
}

std::int16_t LcdGetDriveSetting()
{
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.drive;
}

void LcdSetDriveSetting(std::int16_t value)
{
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    s.drive = value;
}

void LcdPaletteCommit() {}

void LcdNoOp() {}

void LcdRebuildPalette()
{
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    RebuildLocked(s);
}

void LcdCopyToClipboard()
{
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.haveBitmap)
        CopyToClipboardLocked(s);
}

tLcdClipboardSink LcdSetClipboardSink(tLcdClipboardSink sink)
{
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    tLcdClipboardSink old = s.clipboard;
    s.clipboard = sink;
    return old;
}

tHostRect LcdPaint(tLcdWindowLink& w, tHostCanvas& client, const tHostRect& update)
{
    if (update.Empty() || !client.Valid())
        return {};
    // On the first paint there is no earlier mode, so the current one stands in for it.
    if (!w.painted) {
        w.painted = true;
        w.lastPaintStretched = w.stretched;
    }
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    const bool haveBezel = w.bezel && w.bezel->Valid();

    // Stretched mode composes the frame into the bezel picture at its native size, then scales the
    // whole to the client area. Without a valid bezel only a grey fill is painted.
    if (w.stretched) {
        w.lastPaintStretched = true;
        if (haveBezel) {
            DrawFrame(s, *w.bezel, w.lcdOriginX, w.lcdOriginY);
            tHostCanvas view;  // the bezel's own size, even when the picture is taller
            view.Wrap(w.bezel->pixels, std::min(w.bezelWidth, w.bezel->width),
                      std::min(w.bezelHeight, w.bezel->height), w.bezel->stride);
            CanvasStretch(client, client.Bounds(), view);
        } else {
            CanvasFill(client, client.Bounds(), 0x404040);
        }
        // The whole client area depends on the frame here, so a new frame has to repaint all of
        // it.
        w.lcdRect = client.Bounds();
        if (haveBezel)
            DrawStatusLines(s, *w.bezel, w.lcdOriginX, w.lcdOriginY);  // shown from the next paint
        return client.Bounds();
    }
    // Shortcut for a plain new frame: only the LCD area is redrawn and the bezel around it is left
    // alone. After a stretched paint the surroundings are still scaled, so the full repaint below
    // must run first.
    if (!w.lastPaintStretched && update == w.lcdRect) {
        DrawFrame(s, client, w.lcdOriginX, w.lcdOriginY);
        DrawStatusLines(s, client, w.lcdOriginX, w.lcdOriginY);
        return w.lcdRect;
    }
    w.lastPaintStretched = false;
    if (haveBezel) {
        DrawStatusLines(s, *w.bezel, w.lcdOriginX, w.lcdOriginY);
        CanvasCopy(client, 0, 0, *w.bezel, {0, 0, w.bezelWidth, w.bezelHeight});
    } else {
        CanvasFill(client, client.Bounds(), 0x404040);
    }
    DrawFrame(s, client, w.lcdOriginX, w.lcdOriginY);
    return client.Bounds();
}

// The text is cut before it is compared, so two long texts that agree in their first 92 characters
// count as a repeat. Only the latest line is checked: A, B, A stores three lines.
void LcdAddStatusLine(const char* text)
{
    if (!text)
        return;
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    char line[kLcdStatusLineLength + 1];
    std::size_t n = strnlen(text, kLcdStatusLineLength);
    std::memcpy(line, text, n);
    line[n] = '\0';
    if (s.statusLatest >= 0 && std::strcmp(s.status[s.statusLatest], line) == 0)
        return;
    std::memcpy(s.status[s.statusNext], line, n + 1);
    s.statusLatest = s.statusNext;
    s.statusNext = (s.statusNext + 1) % kLcdStatusLines;
    InvalidateLocked(s);
}

// Copies under the lock, so pixels and colours belong together. On false neither output is
// touched.
bool LcdReadPicture(std::vector<std::uint8_t>& pixels, std::uint8_t rgb[768])
{
    tLcdState& s = Lcd();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.haveBitmap)
        return false;
    pixels.assign(s.pixels, s.pixels + kLcdFrameBytes);
    for (int i = 0; i < 256; ++i) {
        rgb[i * 3] = static_cast<std::uint8_t>(s.colourTable[i] >> 16);
        rgb[i * 3 + 1] = static_cast<std::uint8_t>(s.colourTable[i] >> 8);
        rgb[i * 3 + 2] = static_cast<std::uint8_t>(s.colourTable[i]);
    }
    return true;
}
