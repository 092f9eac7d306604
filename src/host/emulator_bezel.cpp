/*
 * Supplies the data and the rules behind the emulator's window. EmulatorSkinFor picks a layout
 * from the screen size, and EmulatorButtonsFor turns that layout into button rows. The caller
 * passes those rows on to find buttons by key or by point and to paint them over the bezel. The
 * region and the stretched picture both rest on one colour test, so they agree on which pixels are
 * see-through. The functions keep no state between calls: the tables are constant, and results go
 * back by value or through reference parameters.
 */
#include "host/emulator_bezel.h"

#include "host/bezel_art.h"
#include "platform/png_writer.h"

#include <SDL_keycode.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// The part of a button row that differs on the large skin. Names, keys and control numbers stay
// those of kButtonTable.
struct tButtonGeometry {
    int imageUp, imageDown;
    int x, y, width, height;
};

// The key assignments; the geometry and pictures of the small skin.
const tEmulatorButton kButtonTable[kEmulatorButtonRows] = {
    {"ZOUT", 1200, 1201, kVkSubtract, kVkA, 9, -1, 1032, 677, 247, 46, 37, false, false},
    {"ZIN", 1202, 1203, kVkAdd, kVkZ, 10, -1, 1031, 729, 247, 46, 37, false, false},
    {"PAGES", 1204, 1205, kVkF1, 0, 8, -1, 1033, 677, 301, 46, 37, false, false},
    {"WAYPOINT", 1206, 1207, kVkF3, 0, 7, -1, 1038, 729, 301, 46, 37, false, false},
    {"MENU", 1208, 1209, kVkF2, 0, 4, -1, 1034, 677, 355, 46, 37, false, false},
    {"EXIT", 1210, 1211, kVkEscape, 0, 5, -1, 1036, 729, 355, 46, 37, false, false},
    {"ENTER", 1212, 1213, kVkReturn, 0, 6, -1, 1035, 677, 409, 46, 37, false, false},
    {"POWER", 1214, 1215, kVkEnd, 0, 11, -1, 1037, 729, 409, 46, 37, false, false},
    {"UPARROW", 1216, 1217, kVkUp, 0, 0, -1, 1029, 709, 133, 33, 31, false, false},
    {"DOWNARROW", 1218, 1219, kVkDown, 0, 1, -1, 1030, 709, 165, 33, 31, false, false},
    {"LEFTARROW", 1220, 1221, kVkLeft, 0, 2, -1, 1027, 686, 152, 23, 25, false, false},
    {"RIGHTARROW", 1222, 1223, kVkRight, 0, 3, -1, 1028, 742, 152, 23, 25, false, false},
};

// Paired with kButtonTable by index, so both tables must keep the same row order. The arrow
// rectangles overlap at their corners: (820, 100) lies in both UPARROW and LEFTARROW, and UPARROW
// wins because its row comes first.
const tButtonGeometry kLargeSkin[kEmulatorButtonRows] = {
    {1100, 1101, 819, 306, 81, 73}, {1102, 1103, 910, 306, 81, 73},
    {1104, 1105, 819, 393, 81, 73}, {1106, 1107, 910, 393, 81, 73},
    {1108, 1109, 819, 479, 81, 73}, {1110, 1111, 910, 479, 81, 73},
    {1112, 1113, 819, 564, 81, 73}, {1114, 1115, 910, 564, 81, 73},
    {1116, 1117, 816, 96, 179, 46}, {1118, 1119, 816, 189, 179, 46},
    {1120, 1121, 816, 96, 50, 139}, {1122, 1123, 945, 96, 50, 139},
};

// The range is one-sided: a channel below the key's is already outside. With key 0xFF00FF and
// tolerance 8, green may be 0 to 8, while red and blue must be 255 because the upper bound is
// capped there. The top byte is ignored.
bool InKeyRange(std::uint32_t pixel, std::uint32_t key, int tolerance)
{
    for (int shift = 0; shift <= 16; shift += 8) {
        int c = static_cast<int>((pixel >> shift) & 0xFF);
        int k = static_cast<int>((key >> shift) & 0xFF);
        if (c < k || c > std::min(k + tolerance, 255))
            return false;
    }
    return true;
}

} // namespace

// Written by hand apart from kButtonTable, so a changed key assignment has to be changed here too.
const char* const kKeyHelpText =
    "ENT\t\tEnter\nEXIT\t\tEsc\nPAGES\t\tF1\nMENU\t\tF2\nWPT\t\tF3\nZOUT\t\t- (Number pad "
    "minus)\nZIN\t\t+ (Number pad plus)\nPWR\t\tEnd\n\nThe arrow keys control the arrow rocker "
    "key.";

tEmulatorSkin EmulatorSkinFor(int screenWidth, int screenHeight)
{
    // Only the width decides the skin: 800 is still small, 801 is large. In both skins lcdRect
    // starts at lcdX, lcdY and spans 640 by 480 pixels.
    if (screenWidth <= 800)
        return {false, 1224, 794, 556, 19, 47, {19, 47, 659, 527}, false};
    return {true, 1124, 1020, screenHeight <= 768 ? 720 : 836, 94, 140, {94, 140, 734, 620}, true};
}

std::vector<tEmulatorButton> EmulatorButtonsFor(const tEmulatorSkin& skin, bool skinFlag)
{
    // A fresh copy, so the held and shownPressed flags of the returned rows can change without
    // touching the table.
    std::vector<tEmulatorButton> rows(kButtonTable, kButtonTable + kEmulatorButtonRows);
    if (skin.large) {
        for (int i = 0; i < kEmulatorButtonRows; ++i) {
            const tButtonGeometry& g = kLargeSkin[i];
            rows[static_cast<std::size_t>(i)].imageUp = g.imageUp;
            rows[static_cast<std::size_t>(i)].imageDown = g.imageDown;
            rows[static_cast<std::size_t>(i)].x = g.x;
            rows[static_cast<std::size_t>(i)].y = g.y;
            rows[static_cast<std::size_t>(i)].width = g.width;
            rows[static_cast<std::size_t>(i)].height = g.height;
        }
    }
    // Appended last, so the indices 0 to 11 mean the same buttons on either skin. The logo uses
    // one picture for up and down, and its zero keys keep it out of keyboard lookups.
    if (skin.hasLogo) {
        int logo = skinFlag ? 10808 : 10807;
        rows.push_back({"PRODUCT", logo, logo, 0, 0, -1, -1, 1047, 820, 247, 176, 53, false, false});
    }
    return rows;
}

std::vector<int> EmulatorRowsForHostKey(const std::vector<tEmulatorButton>& rows, int virtualKey)
{
    std::vector<int> found;
    // Only the low byte counts: 0x10D is looked up as 13 and finds ENTER, row 6.
    int low = virtualKey & 0xFF;
    // Zero marks an unused key slot in the table, so without this return a code of 0 would match
    // every row that has no second key.
    if (low == 0)
        return found;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const tEmulatorButton& r = rows[i];
        if (r.controlNumber != 0 && (r.hostKey1 == low || r.hostKey2 == low))
            found.push_back(static_cast<int>(i));
    }
    return found;
}

int EmulatorButtonAt(const std::vector<tEmulatorButton>& rows, int x, int y)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const tEmulatorButton& r = rows[i];
        // Right and bottom edges are exclusive: a button at x 677 with width 46 covers 677 to 722.
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
            return static_cast<int>(i);
    }
    return -1;
}

int HostVirtualKeyFromSdl(std::int32_t key)
{
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kVkReturn;
    case SDLK_ESCAPE: return kVkEscape;
    case SDLK_END: return kVkEnd;
    case SDLK_LEFT: return kVkLeft;
    case SDLK_UP: return kVkUp;
    case SDLK_RIGHT: return kVkRight;
    case SDLK_DOWN: return kVkDown;
    case SDLK_DELETE: return kVkDelete;
    case SDLK_KP_PLUS: return kVkAdd;
    case SDLK_KP_MINUS: return kVkSubtract;
    case SDLK_F1: return kVkF1;
    case SDLK_F2: return kVkF2;
    case SDLK_F3: return kVkF3;
    case SDLK_F5: return kVkF5;
    default: break;
    }
    // Every letter is passed on, not just A and Z: SDLK_z gives 65 + 25 = 90. The plus and minus
    // keys of the main keyboard are not mapped and give 0.
    if (key >= SDLK_a && key <= SDLK_z)
        return kVkA + (key - SDLK_a);  // letter keys are their capital letter
    return 0;
}

std::vector<tHostShapeRect> MakeBezelRegion(const tHostCanvas& picture, std::uint32_t keyColour,
                                            int tolerance, const tHostRect& lcdRect)
{
    std::vector<tHostShapeRect> rects;
    if (!picture.Valid())
        return rects;
    rects.reserve(100);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint32_t* row = picture.Row(y);
        int runStart = -1;
        // Runs one step past the last column, where opaque stays false, so that a run touching the
        // right edge is closed as well. The pixel itself is not read there.
        for (int x = 0; x <= picture.width; ++x) {
            bool opaque = false;
            if (x < picture.width)
                opaque = lcdRect.Contains(x, y) || !InKeyRange(row[x], keyColour, tolerance);
            if (opaque && runStart < 0) {
                runStart = x;
            } else if (!opaque && runStart >= 0) {
                // x is the first column after the run: opaque pixels 3 to 7 are closed at x = 8
                // and give a width of 5.
                rects.push_back({runStart, y, x - runStart, 1});
                runStart = -1;
            }
        }
    }
    return rects;
}

void MakeStretchedBezel(const tHostCanvas& bezel, std::uint32_t keyColour, int tolerance,
                        const tHostRect& lcdRect, const std::vector<tEmulatorButton>& buttons,
                        const std::map<int, tHostCanvas>& pictures, tHostCanvas& out)
{
    // Cleared first, so an invalid bezel leaves an empty canvas instead of an earlier picture. For
    // the same reason out must not be the bezel itself or one of the pictures.
    out = tHostCanvas{};
    if (!bezel.Valid())
        return;
    out.Allocate(bezel.width, bezel.height);
    for (int y = 0; y < bezel.height; ++y) {
        const std::uint32_t* from = bezel.Row(y);
        std::uint32_t* to = out.Row(y);
        for (int x = 0; x < bezel.width; ++x)
            to[x] = lcdRect.Contains(x, y) || !InKeyRange(from[x], keyColour, tolerance)
                        ? from[x]
                        : kEmulatorBackground;
    }
    // Painted from last to first, so that where buttons overlap the visible one is also the one
    // EmulatorButtonAt returns. Rows without a valid picture are skipped, and the row's width and
    // height play no part in the painting.
    for (auto b = buttons.rbegin(); b != buttons.rend(); ++b) {
        auto picture = pictures.find(b->imageUp);
        if (picture != pictures.end() && picture->second.Valid())
            CanvasCopy(out, b->x, b->y, picture->second, picture->second.Bounds());
    }
}

// Touching edges count as outside: with left = 0, a window at x = -300 of width 300 shows no
// column, while at x = -299 it shows one and the result is false.
bool EmulatorWindowOutside(std::int64_t x, std::int64_t y, int width, int height,
                           const tHostRect& work)
{
    // Pixel columns x .. x + width - 1 against left .. right - 1, rows likewise.
    return x + width <= work.left || x >= work.right || y + height <= work.top ||
           y >= work.bottom;
}

bool ParseProfilePosition(const char* text, std::int64_t& value)
{
    if (!text)
        return false;
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '\0')
        return false;
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would otherwise reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    // The whole text must be used up: "12 " is accepted, "12px" and "0x10" are not. value is
    // written only on success.
    if (*end != '\0')
        return false;
    value = v;
    return true;
}

// width and height come in as the size asked for and go out corrected. The longer side leads when
// both changed: at ratio 1.5, going from 600x400 to 660x420 gives 660x440. At ratio 0.5, going
// from 200x400 to 220x500 gives 250x500. Fractions are cut off, and a ratio of zero or less
// changes nothing.
void EmulatorAspectLock(int currentWidth, int currentHeight, double ratio, int& width, int& height)
{
    if (ratio <= 0)
        return;
    bool widthChanged = width != currentWidth;
    bool heightChanged = height != currentHeight;
    if (ratio >= 1) {
        if (widthChanged)
            height = static_cast<int>(width / ratio);
        else if (heightChanged)
            width = static_cast<int>(height * ratio);
    } else {
        if (heightChanged)
            width = static_cast<int>(height * ratio);
        else if (widthChanged)
            height = static_cast<int>(width / ratio);
    }
}

bool LoadEmulatorPicture(int number, tHostCanvas& picture)
{
    for (int i = 0; i < kBezelArtCount; ++i) {
        if (kBezelArt[i].number != number)
            continue;
        int w = 0, h = 0;
        std::vector<std::uint32_t> argb;
        // picture is not touched until decoding has succeeded, so on a false return it keeps its
        // old contents.
        if (!PngDecodeArgb(kBezelArt[i].png, kBezelArt[i].size, w, h, argb))
            return false;
        picture.Allocate(w, h);
        // Drops the alpha byte, which leaves plain RGB values of the same form as
        // kEmulatorBackground.
        for (std::size_t p = 0; p < argb.size(); ++p)
            picture.storage[p] = argb[p] & 0xFFFFFF;
        return true;
    }
    return false;
}
