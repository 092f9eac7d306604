// Glyph image copies against a pixel-by-pixel reference: the grouped copy
// over a table of images, positions, clip areas and passes, copying only the
// part a pass changes, and every glyph of every font drawn as text.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/string.h"
#include "graphics/font.h"
#include "graphics/glyph_blit.h"
#include "graphics/graphics_context.h"
#include "graphics/support/test_surface.h"
#include "graphics/text_draw.h"

using gfxtest::tTestSurface;

namespace {

constexpr int32_t kSurfaceWidth = 64;
constexpr int32_t kSurfaceHeight = 40;

// The rule, one pixel at a time: palette values are copied, a body (254) or
// outline (253) pixel takes the pass's colour where the pass draws it, the
// rest keeps the picture; only pixels inside the inclusive area.
void ReferenceBlit(std::vector<uint8_t>& picture, int32_t pictureWidth, const tPixelArea& area,
                   const tGlyphImage& image, int32_t x, int32_t y, const tGlyphPass& pass)
{
    for (int32_t j = 0; j < image.height; ++j) {
        for (int32_t i = 0; i < image.width; ++i) {
            const int32_t px = x + i;
            const int32_t py = y + j;
            if (px < area.left || px > area.right || py < area.top || py > area.bottom) continue;
            const uint8_t p = image.pixels[j * image.stride + i];
            uint8_t& d = picture[static_cast<size_t>(py * pictureWidth + px)];
            if (p == 254) {
                if (pass.body >= 0) d = static_cast<uint8_t>(pass.body);
            } else if (p == 253) {
                if (pass.outline >= 0) d = static_cast<uint8_t>(pass.outline);
            } else if (p != 255) {
                d = p;
            }
        }
    }
}

// An image of width x height pixels in rows of stride bytes: placeholders
// with or without palette values, and bytes past the width that must never
// be drawn.
std::vector<uint8_t> RandomImage(std::mt19937& random, int32_t stride, int32_t width, int32_t height, bool palette)
{
    std::vector<uint8_t> image(static_cast<size_t>(stride * height));
    for (int32_t j = 0; j < height; ++j) {
        for (int32_t i = 0; i < stride; ++i) {
            uint8_t v = 0;
            if (i >= width) {
                v = static_cast<uint8_t>(random() % 200);  // padding: would show if drawn
            } else if (palette && random() % 4 == 0) {
                v = static_cast<uint8_t>(random() % 253);
            } else {
                v = static_cast<uint8_t>(253 + random() % 3);
            }
            image[static_cast<size_t>(j * stride + i)] = v;
        }
    }
    return image;
}

// A picture that differs from pixel to pixel, so that a pixel copied to the
// wrong place shows.
void FillPattern(tTestSurface& s)
{
    for (int32_t y = 0; y < s.Height(); ++y) {
        for (int32_t x = 0; x < s.Width(); ++x) s.Set(x, y, static_cast<uint8_t>((x * 7 + y * 13) % 250));
    }
}

struct tPlace {
    const char* name;
    int32_t x;
    int32_t y;
    tPixelArea area;
};

// Positions of an image of w x h pixels: inside, cut by each edge of the
// surface and of a clip area inside it, by all of them, outside, and
// beyond the surface on every side.
std::vector<tPlace> Places(int32_t w, int32_t h)
{
    const tPixelArea whole{0, 0, kSurfaceWidth - 1, kSurfaceHeight - 1};
    const tPixelArea inner{9, 5, 50, 30};
    return {
        {"inside", 3, 2, whole},
        {"odd offset", 11, 7, whole},
        {"left edge", -w / 2 - 1, 4, whole},
        {"right edge", kSurfaceWidth - w / 2, 4, whole},
        {"top edge", 5, -h / 2 - 1, whole},
        {"bottom edge", 5, kSurfaceHeight - h / 2, whole},
        {"clip left", inner.left - w / 2, 10, inner},
        {"clip right", inner.right - w / 2 + 1, 10, inner},
        {"clip top", 20, inner.top - h / 2, inner},
        {"clip bottom", 20, inner.bottom - h / 2 + 1, inner},
        {"clip all edges", inner.left - 3, inner.top - 3, tPixelArea{inner.left, inner.top, inner.left + w - 7,
                                                                     inner.top + h - 7}},
        {"one column", 20, 10, tPixelArea{22, 0, 22, kSurfaceHeight - 1}},
        {"outside the clip", 0, 0, tPixelArea{w + 2, h + 2, kSurfaceWidth - 1, kSurfaceHeight - 1}},
        {"left of the surface", -w, 3, whole},
        {"below the surface", 3, kSurfaceHeight, whole},
    };
}

// The copy in groups of pixels changes exactly the pixels of the reference,
// for every width from a single pixel to several groups, every position and
// clip, images with and without palette values, passes drawing bodies,
// outlines, both or neither, and colours that are themselves the
// placeholder values.
TEST(BlitGlyphImage, MatchesThePixelRuleEverywhere)
{
    const int32_t widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 20, 23, 31, 32, 33, 47};
    const int32_t heights[] = {1, 6, 19};
    const tGlyphPass passes[] = {{12, -1}, {-1, 7}, {12, 7}, {-1, -1}, {255, -1}, {-1, 254}, {253, 0}};
    std::mt19937 random(5);
    tTestSurface surface(kSurfaceWidth, kSurfaceHeight);
    for (const int32_t w : widths) {
        for (const int32_t h : heights) {
            for (const bool palette : {false, true}) {
                const int32_t stride = w + static_cast<int32_t>(random() % 5);
                const std::vector<uint8_t> pixels = RandomImage(random, stride, w, h, palette);
                const tGlyphImage image{pixels.data(), stride, w, h, !palette};
                for (const tPlace& place : Places(w, h)) {
                    for (const tGlyphPass& pass : passes) {
                        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + (palette ? " palette " : " ") +
                                     place.name + " pass " + std::to_string(pass.body) + "/" +
                                     std::to_string(pass.outline));
                        FillPattern(surface);
                        std::vector<uint8_t> expected = surface.Snapshot();
                        ReferenceBlit(expected, kSurfaceWidth, place.area, image, place.x, place.y, pass);
                        BlitGlyphImage(surface.Context(), place.area, image, place.x, place.y, pass);
                        ASSERT_TRUE(surface.Snapshot() == expected);
                        ASSERT_TRUE(surface.GuardsIntact());
                    }
                }
            }
        }
    }
}

// Copying only the part FindGlyphInk gives for a pass changes the same
// pixels as copying the whole image; an image the pass does not change at
// all has an empty part.
TEST(BlitGlyphImage, ThePartAPassChangesDrawsTheSame)
{
    std::mt19937 random(11);
    const tGlyphPass passes[] = {{12, -1}, {-1, 7}, {12, 7}, {-1, -1}};
    tTestSurface whole(kSurfaceWidth, kSurfaceHeight);
    tTestSurface part(kSurfaceWidth, kSurfaceHeight);
    const tPixelArea area{0, 0, kSurfaceWidth - 1, kSurfaceHeight - 1};
    for (int trial = 0; trial < 200; ++trial) {
        const int32_t w = 1 + static_cast<int32_t>(random() % 30);
        const int32_t h = 1 + static_cast<int32_t>(random() % 20);
        const bool palette = trial % 3 == 0;
        // Sparse images: mostly transparent, with a few pixels of ink, the
        // last of them a palette value in the palette images.
        std::vector<uint8_t> pixels(static_cast<size_t>(w * h), kPixelTransparent);
        const int32_t inked = static_cast<int32_t>(random() % 4);
        for (int32_t k = 1; k <= inked; ++k) {
            pixels[random() % pixels.size()] =
                palette && k == inked ? static_cast<uint8_t>(random() % 253) : static_cast<uint8_t>(253 + random() % 2);
        }
        const tGlyphImage image{pixels.data(), w, w, h, HoldsPlaceholdersOnly({pixels.data(), w, w, h, false})};
        EXPECT_EQ(image.placeholdersOnly, !palette || inked == 0);
        for (const tGlyphPass& pass : passes) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " pass " + std::to_string(pass.body) + "/" +
                         std::to_string(pass.outline));
            FillPattern(whole);
            FillPattern(part);
            const int32_t x = static_cast<int32_t>(random() % 40) - 5;
            const int32_t y = static_cast<int32_t>(random() % 30) - 5;
            BlitGlyphImage(whole.Context(), area, image, x, y, pass);
            const tGlyphInk ink = FindGlyphInk(image, pass);
            if (ink.width == 0 || ink.height == 0) {
                EXPECT_TRUE(ink.width == 0 && ink.height == 0);
            } else {
                const tGlyphImage inside{pixels.data() + ink.top * w + ink.left, w, ink.width, ink.height,
                                         image.placeholdersOnly};
                BlitGlyphImage(part.Context(), area, inside, x + ink.left, y + ink.top, pass);
            }
            ASSERT_TRUE(whole.Snapshot() == part.Snapshot());
        }
    }
}

// Every glyph of every font drawn as outlined text, whole and cut by the
// clip rectangle, gives the picture of its whole image copied pixel by
// pixel: the outline pass, then the body pass.
TEST(BlitGlyphImage, EveryGlyphDrawsItsWholeImage)
{
    constexpr int32_t kWidth = 120;
    constexpr int32_t kHeight = 90;
    constexpr uint8_t kText = 15;
    constexpr uint8_t kOutline = 1;
    tTestSurface surface(kWidth, kHeight);
    for (int32_t n = 0; n < kFontSlotCount; ++n) {
        const tFont* font = FontInSlot(n);
        if (font == nullptr) continue;
        const tFont& f = *font;
        for (int32_t page = 0; page < 2; ++page) {
            for (int32_t code = 1; code < 256; ++code) {
                const tWideChar c{static_cast<uint8_t>(page), static_cast<uint8_t>(code)};
                if (!HasGlyph(f, c) || code == kLineFeedCode) continue;
                const tGlyph& g = GlyphOf(f, c);
                if (g.image == nullptr || g.width < 0) continue;
                const tGlyphImage image{g.image, g.stride, g.stride, g.height + 2 * f.outline, false};
                tString text;
                text.AppendWideChar(c);
                for (const tPixelArea clip : {tPixelArea{0, 0, kWidth - 1, kHeight - 1}, tPixelArea{23, 27, 29, 36}}) {
                    SCOPED_TRACE("font " + std::to_string(n) + " page " + std::to_string(page) + " code " +
                                 std::to_string(code) + " clip " + std::to_string(clip.left));
                    tGraphicsContext& context = surface.Context();
                    FillPattern(surface);
                    context.SetColor(kColorText, kText);
                    context.SetColor(kColorTextOutline, kOutline);
                    context.SetClipRect(tClipRect{static_cast<int16_t>(clip.left), static_cast<int16_t>(clip.top),
                                                  static_cast<int16_t>(clip.right), static_cast<int16_t>(clip.bottom)});
                    SetFont(context, n);
                    const int32_t x = 20;
                    const int32_t y = 25;
                    std::vector<uint8_t> expected = surface.Snapshot();
                    const int32_t left = x - f.outline;
                    const int32_t top = y - f.outline + g.yOffset;
                    ReferenceBlit(expected, kWidth, clip, image, left, top, {-1, kOutline});
                    ReferenceBlit(expected, kWidth, clip, image, left, top, {kText, -1});
                    DrawText(context, x, y, text, kTextOutline, 0);
                    ASSERT_TRUE(surface.Snapshot() == expected);
                }
            }
        }
    }
}

}  // namespace
