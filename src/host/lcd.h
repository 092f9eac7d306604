// The emulated LCD: the unit's 640 x 480 screen with 8 bits per pixel and a
// 256-entry palette, the palette's contrast and brightness, and the painting
// of the emulator window's picture from it.
//
// Threads: LcdPresent, LcdGetFrameBuffer and LcdSync run in firmware tasks,
// LcdPaint on the window thread. One host lock (the LCD lock) makes the frame
// copy, the screen copy, the bitmap's creation and end, the palette and the
// painting's reads of the bitmap mutually exclusive.
#pragma once

#include "host/host_canvas.h"

#include <atomic>
#include <cstdint>
#include <vector>

constexpr int kLcdScreenWidth = 640;
constexpr int kLcdScreenHeight = 480;
constexpr int kLcdFrameBytes = kLcdScreenWidth * kLcdScreenHeight;  // one frame, row after row
constexpr int kLcdAreaBytes = 640 * 483;             // the bitmap's pixel area
constexpr int kLcdStatusLines = 10;
constexpr int kLcdStatusLineLength = 92;

// What the LCD shares with the emulator window. The window owns it; the
// fields other than copyPending are used on the window thread only.
struct tLcdWindowLink {
    bool stretched = false;
    int lcdOriginX = 0, lcdOriginY = 0;  // the skin's LCD origin in the bezel
    int bezelWidth = 0, bezelHeight = 0;
    tHostCanvas* bezel = nullptr;        // the bezel picture (bezelWidth x bezelHeight)
    tHostRect lcdRect;                   // the area a new frame repaints
    std::atomic<bool> copyPending{false};
    bool lastPaintStretched = false;
    bool painted = false;
    // Asks the window thread to repaint lcdRect; called by LcdPresent from any
    // thread, with the LCD lock held, so it must only post and never wait.
    void (*invalidateLcd)(void* context) = nullptr;
    void* context = nullptr;
};

// Connects the LCD to the window (null disconnects), under the LCD lock.
void LcdAttachWindow(tLcdWindowLink* link);

// Makes the bitmap (all zero), builds its colour table and presents one
// all-zero frame. Until then, and after LcdDestroy, LcdPresent does nothing.
void LcdCreate();
// Ends the bitmap at the end of the window.
void LcdDestroy();

// Copies the frame *frame points to (640 x 480 bytes) into the bitmap unless
// it is the bitmap's own pixel area, carries out a pending screen copy first,
// and asks the window to repaint the LCD rectangle.
void LcdPresent(std::uint8_t** frame);
// The number of frames presented so far (while there was a bitmap).
std::uint64_t LcdPresentCount();
// The bitmap's pixel area (null while there is no bitmap): a producer drawing
// straight into it presents it without a copy. The area itself is never
// freed, so a producer still holding it after the window ends draws harmlessly.
void LcdGetFrameBuffer(std::uint8_t** pixels);
// Returns once no frame copy is in progress.
void LcdSync(int ignored);

void LcdGetPaletteEntry(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b);
// A linear ramp of master palette entries first..last (taken as bytes) from
// start to end (0x00RRGGBB), then LcdRebuildPalette.
void LcdFillPaletteRamp(std::uint32_t start, std::uint32_t end, int first, int last);
void LcdSetContrast(std::int16_t step);
void LcdSetBrightness(std::int16_t step);
void LcdSetPaletteMode(std::uint8_t flag);
std::int16_t LcdGetDriveSetting();
void LcdSetDriveSetting(std::int16_t value);
void LcdPaletteCommit();
void LcdNoOp();
// Recomputes the colour table from the master palette, contrast and
// brightness (nothing before the bitmap exists).
void LcdRebuildPalette();

// One colour component through the contrast and brightness steps.
int LcdTransformComponent(int component, int contrast, int brightness);

// Puts the current picture on the clipboard (gives up silently on failure).
void LcdCopyToClipboard();
// Where LcdCopyToClipboard sends the picture, as a PNG file's bytes; the
// default puts it on the host clipboard. Returns the previous sink.
using tLcdClipboardSink = bool (*)(std::vector<std::uint8_t> png);
tLcdClipboardSink LcdSetClipboardSink(tLcdClipboardSink sink);

// Paints the window's picture for the update rectangle onto client (the
// window's client area). Returns the part of client that changed.
tHostRect LcdPaint(tLcdWindowLink& window, tHostCanvas& client, const tHostRect& update);

// Adds a status line (cut to 92 characters; a repeat of the latest is ignored).
void LcdAddStatusLine(const char* text);

// The current picture: 640 x 480 indexes and the colour table as R, G, B
// triples. Returns false when there is no bitmap.
bool LcdReadPicture(std::vector<std::uint8_t>& pixels, std::uint8_t rgb[768]);

// Connects the graphics code's LCD port to this LCD, replaying the palette
// and steps it was given before.
void LcdInstallGraphicsPort();
