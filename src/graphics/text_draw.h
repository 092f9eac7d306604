// Text drawing on a graphics context with its current font (tDrawState's
// font, chosen with SetFont). Nothing is drawn while no font is chosen.
//
// Glyph pixels: 254 (body) takes the text colour, 253 (outline ring) the
// outline colour, 255 is transparent; a pass that does not draw one of them
// leaves it out. Other values are drawn as they are.
//
// Colour registers used: 1 text, 2 outline (255 = none), 3 and 4 text and
// shadow of shadowed text, 5 the box behind a highlighted range, 10..15 the
// scheme colours (see the flags).
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "graphics/graphics_context.h"

// Text flags.
enum : int32_t {
    kTextCentreX = 0x1,           // centre the block horizontally on x
    kTextCentreY = 0x2,           // centre the block vertically on y
    kTextSchemeColour = 0x4,      // text colour from register 10, 12, 14 or 15 (by 0x10 and 0x20)
    kTextHighlighted = 0x10,      // scheme registers 12 and 13 instead of 10 and 11
    kTextAlternate = 0x20,        // with 0x4: registers 14 and 15; without: drop shadow
    kTextRightEdge = 0x40,        // the block ends just left of x
    kTextBottomEdge = 0x80,       // the block ends just above y
    kTextBaseline = 0x100,        // y is the last row of the capitals
    kTextCentreCapitals = 0x200,  // centre the capitals on y
    kTextOutline = 0x400,         // outline ring in register 2 (unless it is 255)
    kTextAboveDescent = 0x800,    // move up by the descent
};

// n 0..33 naming a font makes it the current font; an empty slot logs the
// number and changes nothing; other n change nothing.
void SetFont(tGraphicsContext& context, int32_t n);

// Upright text (angle 0) with alignment, outline and drop shadow, cut to the
// clip rectangle; the interior of the first glyph's cell starts at (x, y)
// before the alignment flags move it. A line feed starts a new line at the
// block's left edge. Any other angle (whole degrees, counter-clockwise) draws
// the glyphs along that direction, each upright, turned by quarter turns or,
// in fonts with a diagonal set, from their 45-degree images.
void DrawText(tGraphicsContext& context, int32_t x, int32_t y, const tString& text, int32_t flags, int32_t angle);

// The rectangle (inclusive edges) that DrawText with the context's font
// covers for that text, outline ring included. Text at an angle gets the
// upright block turned about (x, y) and boxed. Empty (right < left) when no
// font is chosen or the text is empty.
struct tTextBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = -1;
    int32_t bottom = -1;

    [[nodiscard]] bool Empty() const { return right < left || bottom < top; }
    [[nodiscard]] bool Meets(const tTextBox& other) const
    {
        return !Empty() && !other.Empty() && left <= other.right && other.left <= right && top <= other.bottom &&
               other.top <= bottom;
    }
};
[[nodiscard]] tTextBox TextBoxOf(const tGraphicsContext& context, int32_t x, int32_t y, const tString& text,
                                 int32_t flags, int32_t angle);

// One line of text with the characters first..last highlighted on a box of
// register 13 (flag 0x10) or 11, the box reaching spaceAbove rows above and
// spaceBelow rows below the line box. Cut to the clip rectangle.
void DrawTextInBox(tGraphicsContext& context, int32_t x, int32_t y, int32_t first, int32_t last, const tString& text,
                   int32_t flags, int32_t spaceAbove, int32_t spaceBelow);

// Text on a surface that wraps at its edges in both directions (outline in
// register 2 unless it is 255, then the body in register 1). The clip
// rectangle is not used: the whole surface is the torus.
void DrawTextWrapped(tGraphicsContext& context, int32_t x, int32_t y, const tString& text);
