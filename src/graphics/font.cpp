// Glyph lookup.
#include "graphics/font.h"

bool HasGlyph(const tFont& font, tWideChar c)
{
    // The page test must run first: charMap has two rows, so a larger page would index past it.
    return c.page < 2 && font.charMap[c.page][c.code] != 0;
}

const tGlyph& GlyphOf(const tFont& font, tWideChar c)
{
    if (c.page >= 2) return font.glyphs[0][0];
    return font.glyphs[c.page][font.charMap[c.page][c.code]];
}
