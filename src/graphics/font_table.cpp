// The table of 34 font slots, unpacked once from the compiled-in font data.
#include "graphics/font_table.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "graphics/font.h"
#include "graphics/glyph_blit.h"
#include "graphics/graphics_context.h"

namespace {

// An entry's position is its slot number, so the null entries hold their places: kPackedFont8
// stands ninth and answers to slot 8. Dropping a null would shift every font after it.
const std::array<const tPackedFont*, kFontSlotCount> kPackedSlots = {
    nullptr,        nullptr,        &kPackedFont2,  &kPackedFont3,  &kPackedFont4,  &kPackedFont5,  nullptr,
    nullptr,        &kPackedFont8,  &kPackedFont9,  &kPackedFont10, &kPackedFont11, &kPackedFont12, &kPackedFont13,
    nullptr,        nullptr,        nullptr,        nullptr,        &kPackedFont18, &kPackedFont19, &kPackedFont20,
    &kPackedFont21, &kPackedFont22, &kPackedFont23, &kPackedFont24, &kPackedFont25, &kPackedFont26, &kPackedFont27,
    nullptr,        &kPackedFont29, nullptr,        &kPackedFont31, &kPackedFont32, &kPackedFont33,
};

// Value of each base-64 character; -1 for characters outside the alphabet.
struct tDecodeTable {
    std::array<int8_t, 256> value{};
    tDecodeTable()
    {
        // Filling with -1 first leaves every character that the loop below does not set marked as
        // invalid, which is what Unpack tests for.
        value.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) value[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    }
};

// Code 3 also unpacks to transparent, so each two-bit value has an entry and the lookup in Unpack
// cannot leave the table.
constexpr uint8_t kPixelOfCode[4] = {kPixelTransparent, kPixelOutline, kPixelBody, kPixelTransparent};

// Unpacks `count` pixels starting at character `start` of the pixel string
// (of `length` characters) onto the end of out. False when the data runs
// out or holds a character outside the alphabet.
bool Unpack(const char* pixels, int32_t length, int32_t start, int32_t count, std::vector<uint8_t>& out)
{
    static const tDecodeTable decode;
    if (start < 0 || count < 0) return false;
    // Rounds up, since a last group of one or two pixels still takes a whole character: 7 pixels
    // need 3. The 64-bit sum keeps start + characters from overflowing before it is compared with
    // length.
    const int64_t characters = (static_cast<int64_t>(count) + 2) / 3;
    if (start + characters > length) return false;
    for (int32_t i = 0; i < count; ++i) {
        const int v = decode.value[static_cast<uint8_t>(pixels[start + i / 3])];
        // Pixels appended before the bad character stay in out, so the caller has to cut the
        // vector back, as Build does.
        if (v < 0) return false;
        // The lowest bits are the leftmost pixel. "J" has value 9, binary 001001, and gives 1, 2,
        // 0: outline, body, transparent.
        out.push_back(kPixelOfCode[(v >> (2 * (i % 3))) & 3]);
    }
    return true;
}

// Owns everything the fonts point to: a tFont points into the slot's mGlyphs vectors, and their
// glyphs point into its mPixels vector. None of these vectors may grow once Build has set the
// pointers, or the pointers would dangle.
class tFontStore {
public:
    tFontStore()
    {
        for (int32_t n = 0; n < kFontSlotCount; ++n) {
            if (kPackedSlots[static_cast<size_t>(n)] != nullptr) Build(n, *kPackedSlots[static_cast<size_t>(n)]);
        }
    }

    const tFont* Font(int32_t n) const
    {
        // The range is tested before mPresent is read, so any n may be passed.
        if (n < 0 || n >= kFontSlotCount || !mPresent[static_cast<size_t>(n)]) return nullptr;
        return &mFonts[static_cast<size_t>(n)];
    }

private:
    void Build(int32_t n, const tPackedFont& packed)
    {
        const auto slot = static_cast<size_t>(n);
        tFont& font = mFonts[slot];
        // Codes that get no glyph below keep 0 in charMap, which leads GlyphOf to glyph 0 of the
        // page.
        std::memset(&font, 0, sizeof font);
        font.height = packed.height;
        font.leading = packed.leading;
        font.spacing = packed.spacing;
        font.descent = packed.descent;
        font.size = packed.size;
        font.outline = packed.outline;
        font.diagonal[1] = static_cast<uint8_t>(packed.diagonalSpacing);

        const int32_t length = static_cast<int32_t>(std::strlen(packed.pixels));
        const int32_t border = 2 * packed.outline;
        std::vector<uint8_t>& pixels = mPixels[slot];
        // Image offsets are recorded first and turned into pointers once the
        // pixel block has stopped growing.
        struct tPending {
            size_t glyph;
            int64_t image;
            int64_t diagImage;
        };
        std::vector<tPending> pending[2];

        // Characters without a glyph advance like a space (or, in a font
        // without one, half the capital height).
        int16_t missingWidth = static_cast<int16_t>((packed.size + 1) / 2);
        for (int32_t i = 0; i < packed.pages[0].count; ++i) {
            // The space of page 0 sets the width for both pages. Without one the half is rounded
            // up: size 7 gives 4.
            if (packed.pages[0].codes[i] == kSpaceCode) missingWidth = packed.pages[0].glyphs[i].width;
        }

        for (int page = 0; page < 2; ++page) {
            const tPackedPage& source = packed.pages[page];
            std::vector<tGlyph>& glyphs = mGlyphs[slot][page];
            glyphs.reserve(static_cast<size_t>(source.count) + 1);
            // Its image pointers stay null and its height 0, so a character without a glyph moves
            // the pen but draws nothing. It has to be pushed first to become entry 0.
            tGlyph missing{};
            missing.width = missingWidth;
            missing.stride = static_cast<int16_t>(missingWidth + border);
            if (packed.diagonalSpacing != 0) {
                // The factor is 1 / sqrt(2), the share of a 45 degree step that falls on each
                // axis, and 0.5 rounds to nearest. Width 8 with spacing 1 gives 9 x 0.7071 = 6.36,
                // stored as 6.
                missing.diagAdvance = static_cast<uint8_t>((missingWidth + packed.spacing) * 0.70710678 + 0.5);
            }
            glyphs.push_back(missing);
            // charMap holds indices in a byte and 0 is taken by the missing glyph, so at most 255
            // glyphs of a page can be reached.
            for (int32_t i = 0; i < source.count && i < 255; ++i) {
                const tPackedGlyph& p = source.glyphs[i];
                tGlyph g{};
                g.width = p.width;
                g.height = p.height;
                g.yOffset = p.yOffset;
                g.stride = static_cast<int16_t>(p.width + border);
                g.diagWidth = p.diagWidth;
                g.diagHeight = p.diagHeight;
                g.diagStride = static_cast<uint8_t>(p.diagWidth + border);
                g.diagX = p.diagX;
                g.diagY = p.diagY;
                g.diagAdvance = p.diagAdvance;
                // glyphs.size() is the index g gets when it is pushed below; -1 marks an image
                // that is absent or failed to unpack.
                tPending where{glyphs.size(), -1, -1};
                if (p.image >= 0 && p.width >= 0 && p.height > 0) {
                    const size_t at = pixels.size();
                    // The count includes the border on all sides: width 5, height 7 and outline 1
                    // give 7 x 9 = 63 pixels, read from 21 characters.
                    if (Unpack(packed.pixels, length, p.image, g.stride * (p.height + border), pixels)) {
                        where.image = static_cast<int64_t>(at);
                    } else {
                        // Removes the partly unpacked image. The glyph itself stays in the font
                        // with its width and a null image, so text keeps its spacing.
                        pixels.resize(at);
                        g.height = 0;
                    }
                }
                if (p.diagImage >= 0 && p.diagHeight > 0) {
                    const size_t at = pixels.size();
                    if (Unpack(packed.pixels, length, p.diagImage, g.diagStride * (p.diagHeight + border), pixels)) {
                        where.diagImage = static_cast<int64_t>(at);
                    } else {
                        pixels.resize(at);
                        g.diagWidth = g.diagHeight = 0;
                    }
                }
                pending[page].push_back(where);
                glyphs.push_back(g);
                // Runs after the push, so size() - 1 is the index of g, 1 or more.
                font.charMap[page][source.codes[i]] = static_cast<uint8_t>(glyphs.size() - 1);
            }
        }
        // Both pages append to the same pixel block, so this loop can start only after the last
        // glyph of page 1 is unpacked.
        for (int page = 0; page < 2; ++page) {
            std::vector<tGlyph>& glyphs = mGlyphs[slot][page];
            for (const tPending& p : pending[page]) {
                tGlyph& g = glyphs[p.glyph];
                if (p.image >= 0) {
                    g.image = pixels.data() + p.image;
                    // Rows are packed without padding, so the stride serves as the width too,
                    // border included. The flag is passed as false because the scan is what
                    // determines it.
                    const tGlyphImage image{g.image, g.stride, g.stride, g.height + border, false};
                    const tGlyphScan scan = ScanGlyphImage(image);
                    g.placeholdersOnly = scan.placeholdersOnly ? 1 : 0;
                    g.bodyInk = scan.bodyInk;
                    g.outlineInk = scan.outlineInk;
                }
                if (p.diagImage >= 0) glyphs[p.glyph].diagImage = pixels.data() + p.diagImage;
            }
            font.glyphs[page] = glyphs.data();
        }
        mPresent[slot] = true;
    }

    std::array<tFont, kFontSlotCount> mFonts{};
    std::array<bool, kFontSlotCount> mPresent{};
    std::array<std::array<std::vector<tGlyph>, 2>, kFontSlotCount> mGlyphs;
    std::array<std::vector<uint8_t>, kFontSlotCount> mPixels;
};

const tFontStore& Store()
{
    // The first call unpacks every font, not just the requested one. Initialisation of a local
    // static happens once even when threads race to it, and the pointers handed out stay valid
    // until the program's static objects are destroyed.
    static const tFontStore store;
    return store;
}

}  // namespace

const tFont* FontInSlot(int32_t n)
{
    return Store().Font(n);
}

int32_t FontGlyphCount(int32_t n, int32_t page)
{
    const tFont* font = FontInSlot(n);
    if (font == nullptr || page < 0 || page > 1) return 0;
    int32_t count = 0;
    // Counts mapped codes rather than glyph records, which leaves out the missing glyph at index
    // 0.
    for (uint8_t index : font->charMap[page]) count += index != 0 ? 1 : 0;
    return count;
}
