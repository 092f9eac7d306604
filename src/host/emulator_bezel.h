// The emulator window's skins, bezel buttons and the rules the window follows
// (key map, window shape, aspect lock, where the window may start), kept free
// of the window system so that they can be checked on their own.
#pragma once

#include "host/host_canvas.h"
#include "platform/sdl_window_shape.h"

#include <cstdint>
#include <map>
#include <vector>

// One bezel button: a row of the button table.
struct tEmulatorButton {
    const char* name;    // also the button's title
    int imageUp, imageDown;
    int hostKey1, hostKey2;  // host virtual-key codes (0 = none)
    int keyCode;             // tKeyCode, or -1 for none
    int secondKeyCode;       // -1 = none
    int controlNumber;       // 0 = the keyboard skips the row
    int x, y, width, height; // client coordinates
    bool held;               // the host key is down
    bool shownPressed;       // selects the down picture
};

constexpr int kEmulatorButtonRows = 12;

// Host virtual-key codes of the keys the button table uses.
enum : int {
    kVkReturn = 13,
    kVkEscape = 27,
    kVkEnd = 35,
    kVkLeft = 37,
    kVkUp = 38,
    kVkRight = 39,
    kVkDown = 40,
    kVkDelete = 46,
    kVkA = 65,
    kVkC = 67,
    kVkZ = 90,
    kVkAdd = 107,
    kVkSubtract = 109,
    kVkF1 = 112,
    kVkF2 = 113,
    kVkF3 = 114,
    kVkF5 = 116,
};

struct tEmulatorSkin {
    bool large;
    int bezelPicture;        // resource number
    int bezelWidth, bezelHeight;
    int lcdX, lcdY;          // the LCD origin in the bezel
    tHostRect lcdRect;
    bool hasLogo;
};

// The skin for a screen of the given size: the large one above 800 pixels.
tEmulatorSkin EmulatorSkinFor(int screenWidth, int screenHeight);

// The button table for a skin: twelve rows with the key assignments, and on
// the large skin the large pictures and geometry, then the logo row
// ("PRODUCT", no key) when the skin has one. skinFlag selects the logo picture.
std::vector<tEmulatorButton> EmulatorButtonsFor(const tEmulatorSkin& skin, bool skinFlag);

// The rows the keyboard reaches with a host virtual-key code, in table order.
std::vector<int> EmulatorRowsForHostKey(const std::vector<tEmulatorButton>& rows, int virtualKey);

// The first row (in table order) whose rectangle holds the point, or -1.
int EmulatorButtonAt(const std::vector<tEmulatorButton>& rows, int x, int y);

// Maps an SDL key code to the host virtual-key code the table uses (0 for a
// key the table never names).
int HostVirtualKeyFromSdl(std::int32_t sdlKey);

// The opaque part of a bezel picture: every pixel except those whose colour
// lies within key .. key + tolerance in each channel and outside lcdRect.
// Each run of opaque pixels in a row becomes one rectangle, rows from the top,
// runs from the left.
std::vector<tHostShapeRect> MakeBezelRegion(const tHostCanvas& picture, std::uint32_t keyColour,
                                            int tolerance, const tHostRect& lcdRect);

// The window's background where the bezel is see-through (dark grey).
constexpr std::uint32_t kEmulatorBackground = 0x404040;

// The picture stretched mode scales onto the window: the bezel with every
// pixel that MakeBezelRegion leaves out (the see-through key colour) in the
// background colour, and the buttons' up pictures (the logo's too) painted
// at their places, the first row on top, as skin mode shows them.
void MakeStretchedBezel(const tHostCanvas& bezel, std::uint32_t keyColour, int tolerance,
                        const tHostRect& lcdRect, const std::vector<tEmulatorButton>& buttons,
                        const std::map<int, tHostCanvas>& pictures, tHostCanvas& out);

// True when a window at x, y of size width x height lies wholly outside the
// work area (then it starts centred instead).
bool EmulatorWindowOutside(std::int64_t x, std::int64_t y, int width, int height,
                           const tHostRect& workArea);

// Reads a profile position value ("X" or "Y"): a decimal integer with an
// optional sign. Returns false for anything else.
bool ParseProfilePosition(const char* text, std::int64_t& value);

// The aspect lock of the stretched window: given the current size and the
// size asked for, returns the size to take, keeping width / height = ratio.
void EmulatorAspectLock(int currentWidth, int currentHeight, double ratio, int& width,
                        int& height);

// Loads a built-in picture by resource number. Returns false when there is none.
bool LoadEmulatorPicture(int number, tHostCanvas& picture);

extern const char* const kKeyHelpText;
