// Text drawing: what is drawn matches what is measured, clipping holds, the
// alignment flags, outline and shadow passes, the highlighted box, turned and
// wrapped text.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/string.h"
#include "graphics/font.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/support/test_surface.h"
#include "graphics/text_draw.h"
#include "graphics/text_measure.h"

using gfxtest::kBackdrop;
using gfxtest::tTestSurface;

namespace {

constexpr uint8_t kWhite = 15;
constexpr uint8_t kBlack = 0;
constexpr uint8_t kRed = 12;
[[maybe_unused]] constexpr uint8_t kBlue = 9;

using tPixelSet = std::set<std::pair<int32_t, int32_t>>;

// Pixels of value v.
tPixelSet PixelsOf(const tTestSurface& s, uint8_t v)
{
    tPixelSet out;
    for (int32_t y = 0; y < s.Height(); ++y) {
        for (int32_t x = 0; x < s.Width(); ++x) {
            if (s.At(x, y) == v) out.insert({x, y});
        }
    }
    return out;
}

struct tBox {
    int32_t left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
    [[nodiscard]] bool Empty() const { return left > right; }
};

tBox InkBox(const tTestSurface& s)
{
    tBox b;
    for (int32_t y = 0; y < s.Height(); ++y) {
        for (int32_t x = 0; x < s.Width(); ++x) {
            if (s.At(x, y) == kBackdrop) continue;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
        }
    }
    return b;
}

void SetUpColours(tGraphicsContext& c)
{
    c.SetColor(kColorText, kWhite);
    c.SetColor(kColorTextOutline, kBlack);
    c.SetColor(kColorShadowedText, kWhite);
    c.SetColor(kColorShadow, kBlack);
    for (int32_t r = kColorSchemeText; r <= kColorSchemeTextHighlightedAlternate; ++r) c.SetColor(r, 40 + r);
}

// A character of the font that has an image.
char InkedChar(const tFont& f)
{
    for (const char* p = "H0W8A1"; *p != '\0'; ++p) {
        if (HasGlyph(f, NarrowChar(*p)) && GlyphOf(f, NarrowChar(*p)).image != nullptr) return *p;
    }
    return '?';
}

std::string RandomText(std::mt19937& random, int32_t length, bool lineFeeds)
{
    static const char kChars[] = "AaBbMmWwIil1!.,0123456789 -:/'\xc4\xe9\xdf~";
    std::string s;
    for (int32_t i = 0; i < length; ++i) {
        if (lineFeeds && random() % 9 == 0) s += '\n';
        else s += kChars[random() % (sizeof kChars - 1)];
    }
    return s;
}

std::vector<int32_t> PresentFonts()
{
    std::vector<int32_t> fonts;
    for (int32_t n = 0; n < kFontSlotCount; ++n) {
        if (FontSlotPresent(n)) fonts.push_back(n);
    }
    return fonts;
}

// The pen moves by exactly the measured width plus one spacing: a text
// followed by a marker character draws the same as the text and the marker
// drawn at the measured distance. The body stays inside the measured block,
// the outline inside it widened by the border.
TEST(DrawText, DrawnWidthEqualsTheMeasure)
{
    std::mt19937 random(7);
    for (int32_t font : PresentFonts()) {
        const tFont& f = *FontInSlot(font);
        const char marker = InkedChar(f);
        for (int trial = 0; trial < 6; ++trial) {
            const std::string text = RandomText(random, 1 + static_cast<int32_t>(random() % 12), trial % 2 == 1);
            SCOPED_TRACE("font " + std::to_string(font) + " '" + text + "'");
            const tString plain(text.c_str());
            tTextSize size;
            ASSERT_EQ(MeasureText(font, plain, size), 0);
            const int32_t x = 20, y = 30;
            const int32_t width = size.width + 200, height = size.height + 60;
            tTestSurface together(width, height);
            tTestSurface apart(width, height);
            for (tTestSurface* s : {&together, &apart}) {
                SetUpColours(s->Context());
                SetFont(s->Context(), font);
            }
            DrawText(together.Context(), x, y, tString((text + marker).c_str()), 0, 0);
            DrawText(apart.Context(), x, y, plain, 0, 0);
            const tBox body = InkBox(apart);
            // The marker starts where the last line ends.
            const size_t lastFeed = text.rfind('\n');
            const std::string lastLine = lastFeed == std::string::npos ? text : text.substr(lastFeed + 1);
            tTextSize lastSize;
            MeasureText(font, tString(lastLine.c_str()), lastSize);
            const int32_t markerX = x + (lastLine.empty() ? 0 : lastSize.width + f.spacing);
            const int32_t lines = static_cast<int32_t>(std::count(text.begin(), text.end(), '\n'));
            DrawText(apart.Context(), markerX, y + lines * LineAdvance(f), tString(std::string(1, marker).c_str()), 0, 0);
            EXPECT_TRUE(together.Snapshot() == apart.Snapshot());
            if (!body.Empty()) {
                EXPECT_GE(body.left, x);
                EXPECT_LE(body.right, x + size.width - 1);
                EXPECT_GE(body.top, y);
                EXPECT_LE(body.bottom, y + size.height - 1);
            }
            tTestSurface outlined(width, height);
            SetUpColours(outlined.Context());
            SetFont(outlined.Context(), font);
            DrawText(outlined.Context(), x, y, plain, kTextOutline, 0);
            const tBox ring = InkBox(outlined);
            if (!ring.Empty()) {
                EXPECT_GE(ring.left, x - f.outline);
                EXPECT_LE(ring.right, x + size.width - 1 + f.outline);
                EXPECT_GE(ring.top, y - f.outline);
                EXPECT_LE(ring.bottom, y + size.height - 1 + f.outline);
            }
        }
    }
}

// Random text operations (upright with every flag, angled, in a box,
// changing fonts) onto a surface whose clip rectangle leaves a border: the
// border stays untouched and nothing is written outside the pixel block.
TEST(DrawText, ClippingNeverWritesOutsideTheClip)
{
    std::mt19937 random(99);
    const std::vector<int32_t> fonts = PresentFonts();
    for (int trial = 0; trial < 400; ++trial) {
        tTestSurface s(97, 61);
        tGraphicsContext& c = s.Context();
        SetUpColours(c);
        const tClipRect clip{static_cast<int16_t>(random() % 40), static_cast<int16_t>(random() % 30),
                             static_cast<int16_t>(40 + random() % 70), static_cast<int16_t>(30 + random() % 50)};
        c.SetClipRect(clip);
        const int32_t right = std::min<int32_t>(clip.right, 96), bottom = std::min<int32_t>(clip.bottom, 60);
        for (int op = 0; op < 6; ++op) {
            SetFont(c, fonts[random() % fonts.size()]);
            const tString text(RandomText(random, 1 + static_cast<int32_t>(random() % 10), true).c_str());
            const int32_t x = static_cast<int32_t>(random() % 260) - 80;
            const int32_t y = static_cast<int32_t>(random() % 260) - 100;
            const int32_t flags = static_cast<int32_t>(random() & 0xFFF);
            switch (random() % 3) {
            case 0:
                DrawText(c, x, y, text, flags, 0);
                break;
            case 1:
                DrawText(c, x, y, text, flags, static_cast<int32_t>(random() % 1000) - 500);
                break;
            default:
                DrawTextInBox(c, x, y, static_cast<int32_t>(random() % 12) - 2, static_cast<int32_t>(random() % 12) - 2,
                              text, flags, static_cast<int32_t>(random() % 20) - 5, static_cast<int32_t>(random() % 20) - 5);
                break;
            }
        }
        ASSERT_EQ(s.ChangedOutside(clip.left, clip.top, right, bottom), 0) << "trial " << trial;
        ASSERT_TRUE(s.GuardsIntact()) << "trial " << trial;
    }
    // Far-away positions draw nothing and do not overflow.
    tTestSurface s(64, 64);
    SetUpColours(s.Context());
    SetFont(s.Context(), 27);
    for (int32_t v : {INT32_MIN, INT32_MAX, -1000000000, 1000000000}) {
        DrawText(s.Context(), v, 10, tString("88"), kTextOutline | kTextCentreX, 0);
        DrawText(s.Context(), 10, v, tString("88"), 0, 33);
        DrawTextInBox(s.Context(), v, v, 0, 1, tString("88"), 0, 1000, 1000);
        DrawTextWrapped(s.Context(), v, v, tString("88"));
    }
    EXPECT_TRUE(s.GuardsIntact());
}

TEST(DrawText, NothingWithoutAFont)
{
    tTestSurface s(64, 32);
    SetUpColours(s.Context());
    DrawText(s.Context(), 5, 5, tString("abc"), kTextOutline, 0);
    DrawText(s.Context(), 5, 5, tString("abc"), 0, 45);
    DrawTextInBox(s.Context(), 5, 5, 0, 1, tString("abc"), 0, 2, 2);
    DrawTextWrapped(s.Context(), 5, 5, tString("abc"));
    EXPECT_EQ(s.Changed(), 0);
}

// Each alignment flag moves the block as the flags table says: compared with
// the same text drawn without flags at the moved position.
TEST(DrawText, AlignmentFlagsMoveTheBlock)
{
    const int32_t font = 12;
    const tFont& f = *FontInSlot(font);
    const tString text("Hg\nAlign");
    tTextSize size;
    MeasureText(font, text, size);
    struct tCase {
        int32_t flags;
        int32_t dx, dy;
    };
    const tCase cases[] = {
        {kTextCentreX, -size.width / 2, 0},
        {kTextCentreY, 0, -size.height / 2},
        {kTextCentreX | kTextCentreY, -size.width / 2, -size.height / 2},
        {kTextRightEdge, -size.width, 0},
        {kTextBottomEdge, 0, -size.height},
        {kTextBaseline, 0, f.height - f.size - f.descent - size.height + 1},
        {kTextCentreCapitals, 0, -((f.size + 2 * f.descent + size.height - f.height) >> 1)},
        {kTextAboveDescent, 0, -f.descent},
        {kTextRightEdge | kTextAboveDescent, -size.width, -f.descent},
    };
    for (const tCase& k : cases) {
        tTestSurface flagged(320, 240), moved(320, 240);
        for (tTestSurface* s : {&flagged, &moved}) {
            SetUpColours(s->Context());
            SetFont(s->Context(), font);
        }
        DrawText(flagged.Context(), 160, 120, text, k.flags, 0);
        DrawText(moved.Context(), 160 + k.dx, 120 + k.dy, text, 0, 0);
        EXPECT_TRUE(flagged.Snapshot() == moved.Snapshot()) << std::hex << k.flags;
    }
}

// The capitals of the text fonts sit on rows descent..descent + size - 1 of
// the line box, so the baseline flag puts their last row on y and the
// capital-centring flag centres them on y.
TEST(DrawText, BaselineAndCapitalCentringUseTheCapitalRows)
{
    for (int32_t font : {2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 18, 19, 20, 21, 29, 33}) {
        tTestSurface base(100, 100), centred(100, 100);
        for (tTestSurface* s : {&base, &centred}) {
            SetUpColours(s->Context());
            SetFont(s->Context(), font);
        }
        DrawText(base.Context(), 10, 50, tString("HE"), kTextBaseline, 0);
        const tBox b = InkBox(base);
        EXPECT_EQ(b.bottom, 50) << font;
        EXPECT_EQ(b.bottom - b.top + 1, FontInSlot(font)->size) << font;
        DrawText(centred.Context(), 10, 50, tString("HE"), kTextCentreCapitals, 0);
        const tBox c = InkBox(centred);
        EXPECT_NEAR((c.top + c.bottom) / 2.0, 50.0, 1.0) << font;
    }
    // The numeric fonts fill their line box with the digits.
    for (int32_t font : {22, 23, 25, 26, 27}) {
        tTestSurface s(600, 300);
        SetUpColours(s.Context());
        SetFont(s.Context(), font);
        DrawText(s.Context(), 10, 20, tString("1234567890"), 0, 0);
        const tBox b = InkBox(s);
        EXPECT_EQ(b.top, 20) << font;
        EXPECT_EQ(b.bottom, 20 + FontInSlot(font)->size - 1) << font;
    }
}

TEST(DrawText, ShadowLiesOnePixelRightAndBelow)
{
    for (int32_t font : {2, 10, 12, 24}) {
        tTestSurface plain(400, 100), shadowed(400, 100);
        for (tTestSurface* s : {&plain, &shadowed}) {
            SetUpColours(s->Context());
            SetFont(s->Context(), font);
        }
        DrawText(plain.Context(), 10, 10, tString("Shadow 42"), 0, 0);
        DrawText(shadowed.Context(), 10, 10, tString("Shadow 42"), kTextAlternate, 0);
        const tPixelSet body = PixelsOf(plain, kWhite);
        tPixelSet expectedShadow;
        for (const auto& [x, y] : body) {
            if (body.count({x + 1, y + 1}) == 0) expectedShadow.insert({x + 1, y + 1});
        }
        EXPECT_EQ(PixelsOf(shadowed, kWhite), body) << font;
        EXPECT_EQ(PixelsOf(shadowed, kBlack), expectedShadow) << font;
        EXPECT_FALSE(expectedShadow.empty());
    }
}

TEST(DrawText, OutlineRingAroundTheBodyUnlessRegisterTwoIsClear)
{
    const tString text("Outline Ag");
    tTestSurface plain(200, 60), none(200, 60), outlined(200, 60), shadowed(200, 60);
    for (tTestSurface* s : {&plain, &none, &outlined, &shadowed}) {
        SetUpColours(s->Context());
        SetFont(s->Context(), 11);
        s->Context().SetColor(kColorTextOutline, kRed);
    }
    none.Context().SetColor(kColorTextOutline, kPixelTransparent);
    DrawText(plain.Context(), 10, 10, text, 0, 0);
    DrawText(none.Context(), 10, 10, text, kTextOutline, 0);
    DrawText(outlined.Context(), 10, 10, text, kTextOutline, 0);
    DrawText(shadowed.Context(), 10, 10, text, kTextOutline | kTextAlternate, 0);
    EXPECT_TRUE(none.Snapshot() == plain.Snapshot());

    const tPixelSet body = PixelsOf(plain, kWhite);
    EXPECT_EQ(PixelsOf(outlined, kWhite), body);
    const tPixelSet ring = PixelsOf(outlined, kRed);
    ASSERT_FALSE(ring.empty());
    for (const auto& [x, y] : ring) {
        bool near = false;
        for (int dy = -2; dy <= 2 && !near; ++dy) {
            for (int dx = -2; dx <= 2 && !near; ++dx) near = body.count({x + dx, y + dy}) != 0;
        }
        EXPECT_TRUE(near) << x << "," << y;
    }
    // Every body pixel's neighbours are body or ring.
    for (const auto& [x, y] : body) {
        for (int d = -1; d <= 1; d += 2) {
            EXPECT_NE(outlined.At(x + d, y), kBackdrop);
            EXPECT_NE(outlined.At(x, y + d), kBackdrop);
        }
    }
    // With a shadow the ring is drawn at both places, then the shadow and
    // the body on top.
    EXPECT_EQ(PixelsOf(shadowed, kWhite), body);
    for (const auto& [x, y] : ring) {
        EXPECT_TRUE(shadowed.At(x, y) != kBackdrop);
        EXPECT_TRUE(shadowed.At(x + 1, y + 1) != kBackdrop);
    }
}

TEST(DrawText, SchemeColourFlagsPickTheRegister)
{
    struct tCase {
        int32_t flags;
        int32_t reg;
    };
    const tCase cases[] = {
        {kTextSchemeColour, kColorSchemeText},
        {kTextSchemeColour | kTextHighlighted, kColorSchemeTextHighlighted},
        {kTextSchemeColour | kTextAlternate, kColorSchemeTextAlternate},
        {kTextSchemeColour | kTextHighlighted | kTextAlternate, kColorSchemeTextHighlightedAlternate},
        {0, kColorText},
        {kTextHighlighted, kColorText},
    };
    for (const tCase& k : cases) {
        tTestSurface s(80, 30);
        SetUpColours(s.Context());
        SetFont(s.Context(), 10);
        DrawText(s.Context(), 4, 4, tString("Col"), k.flags, 0);
        const uint8_t expected = s.Context().Color(k.reg);
        EXPECT_GT(s.Count(expected), 0) << k.flags;
        EXPECT_EQ(s.Count(expected), s.Changed()) << k.flags;
    }
}

// The box behind the range and the glyph colours, against the same picture
// composed from plain parts: a filled box, then the three runs of text with
// one extra spacing at each switch.
TEST(DrawTextInBox, HighlightedRangeOnItsBox)
{
    const int32_t font = 12;
    const tFont& f = *FontInSlot(font);
    const int32_t sp = f.spacing;
    const tString text("ABCDE");
    struct tCase {
        int32_t flags;
        int32_t box, highlight;
    };
    const tCase cases[] = {
        {0, kColorSchemeBackground, kColorSchemeText},
        {kTextHighlighted, kColorSchemeBackgroundHighlighted, kColorSchemeTextHighlighted},
        {kTextAlternate, kColorSchemeBackground, kColorSchemeTextAlternate},
        {kTextHighlighted | kTextAlternate, kColorSchemeBackgroundHighlighted, kColorSchemeTextHighlightedAlternate},
    };
    auto adv = [&](char ch) { return Advance(f, NarrowChar(ch)); };
    for (const tCase& k : cases) {
        tTestSurface boxed(160, 60), composed(160, 60);
        for (tTestSurface* s : {&boxed, &composed}) {
            SetUpColours(s->Context());
            SetFont(s->Context(), font);
        }
        const int32_t x = 10, y = 15, above = 3, below = 2;
        DrawTextInBox(boxed.Context(), x, y, 1, 3, text, k.flags, above, below);

        tGraphicsContext& c = composed.Context();
        const int32_t start = x + adv('A');
        const int32_t width = sp + adv('B') + adv('C') + adv('D') + sp;
        c.FillRect(start, y - above, start + width - 1, y + f.height - 1 + below, c.Color(k.box), 0);
        DrawText(c, x, y, tString("A"), 0, 0);
        c.SetColor(kColorText, c.Color(k.highlight));
        DrawText(c, start + sp, y, tString("BCD"), 0, 0);
        c.SetColor(kColorText, kWhite);
        DrawText(c, start + width, y, tString("E"), 0, 0);
        EXPECT_TRUE(boxed.Snapshot() == composed.Snapshot()) << k.flags;
    }
}

TEST(DrawTextInBox, SpaceAboveShrinksByTheDescentAndDrawingStopsAtTheClip)
{
    const int32_t font = 10;
    const tFont& f = *FontInSlot(font);
    tTestSurface s(200, 60);
    SetUpColours(s.Context());
    SetFont(s.Context(), font);
    // Highlight everything: the box is exactly the range rectangle.
    const tString text("Box");
    tTextSize size;
    int32_t start = 0, width = 0;
    MeasureTextRange(font, text, 0, 2, size, start, width);
    DrawTextInBox(s.Context(), 20, 20, 0, 2, text, kTextAboveDescent, 5, 1);
    const uint8_t box = s.Context().Color(kColorSchemeBackground);
    const int32_t top = 20 - f.descent - (5 - f.descent);
    const int32_t bottom = 20 - f.descent + f.height - 1 + 1;
    EXPECT_EQ(s.ChangedOutside(20, top, 20 + width - 1, bottom), 0);
    EXPECT_EQ(s.At(20, top), box);
    EXPECT_EQ(s.At(20 + width - 1, bottom), box);

    // With the clip ending inside the text, nothing past it is drawn.
    tTestSurface clipped(200, 60);
    SetUpColours(clipped.Context());
    SetFont(clipped.Context(), font);
    clipped.Context().SetClipRect({0, 0, 30, 59});
    DrawTextInBox(clipped.Context(), 20, 20, 0, 2, tString("Boxes and more boxes"), 0, 2, 2);
    EXPECT_EQ(clipped.ChangedOutside(0, 0, 30, 59), 0);
    EXPECT_GT(clipped.Changed(), 0);
}

// Turned text: drawing at a quarter turn more gives the same pixels turned
// by a quarter about the start point, for every font and many angles; a
// quarter turn of upright text is the upright picture turned.

// Which pixels of a square surface are white, the text drawn at its centre.
struct tPicture {
    int32_t side = 0;
    std::vector<uint8_t> white;

    friend bool operator==(const tPicture& a, const tPicture& b) { return a.side == b.side && a.white == b.white; }
    [[nodiscard]] size_t Count() const { return static_cast<size_t>(std::count(white.begin(), white.end(), 1)); }
};

// The picture turned clockwise by a quarter about the centre point (the
// corner shared by the four middle pixels).
tPicture TurnedQuarter(const tPicture& p)
{
    tPicture out{p.side, std::vector<uint8_t>(p.white.size(), 0)};
    for (int32_t y = 0; y < p.side; ++y) {
        for (int32_t x = 0; x < p.side; ++x) {
            if (p.white[static_cast<size_t>(y * p.side + x)] != 0) out.white[static_cast<size_t>(x * p.side + p.side - 1 - y)] = 1;
        }
    }
    return out;
}

// The text drawn about the centre of a surface large enough for it at any
// angle.
tPicture DrawnAt(int32_t font, const tString& text, int32_t flags, int32_t angle, bool upright = false)
{
    tTextSize size;
    MeasureText(font, text, size);
    const int32_t centre = size.width + size.height + 16;
    static tResourceManager manager;
    tTestSurface s(2 * centre, 2 * centre, &manager);
    SetUpColours(s.Context());
    SetFont(s.Context(), font);
    if (upright) DrawText(s.Context(), centre, centre, text, flags, 0);
    else DrawText(s.Context(), centre, centre, text, flags, angle);
    tPicture p{2 * centre, std::vector<uint8_t>(static_cast<size_t>(4 * centre * centre), 0)};
    for (size_t i = 0; i < p.white.size(); ++i) p.white[i] = s.Pixels()[i] == kWhite ? 1 : 0;
    return p;
}

TEST(DrawTextAngled, QuarterTurnsTurnThePicture)
{
    for (int32_t font : PresentFonts()) {
        // Short texts in the large fonts keep the surfaces small.
        const tString text(FontInSlot(font)->height > 30 ? "4." : "T4 .\nAg");
        for (int32_t flags : {0, kTextCentreX | kTextCentreY, kTextRightEdge | kTextBaseline}) {
            // 360 degrees is upright text drawn glyph by glyph.
            const tPicture upright = DrawnAt(font, text, flags, 0, true);
            ASSERT_TRUE(DrawnAt(font, text, flags, 360) == upright) << font;
            // Angles turn counter-clockwise on the screen.
            const tPicture down = DrawnAt(font, text, flags, -90);
            EXPECT_TRUE(down == TurnedQuarter(upright)) << font << " flags " << flags;
            EXPECT_TRUE(DrawnAt(font, text, flags, 180) == TurnedQuarter(down)) << font;
            EXPECT_TRUE(DrawnAt(font, text, flags, 90) == TurnedQuarter(TurnedQuarter(down))) << font;
        }
    }
}

TEST(DrawTextAngled, AnyAngleTurnedByAQuarterTurnsThePicture)
{
    std::mt19937 random(3);
    const tString text("Map label 7");
    for (int32_t font : {2, 9, 10, 11, 12, 13, 24}) {
        const bool diagonalSet = HasDiagonalSet(*FontInSlot(font));
        for (int trial = 0; trial < 12; ++trial) {
            int32_t angle = static_cast<int32_t>(random() % 720) - 360;
            // Without a diagonal set the sectors meet at odd multiples of 45
            // degrees, where a quarter turn does not move to the next sector.
            if (!diagonalSet && ((angle % 90) + 90) % 90 == 45) ++angle;
            const int32_t flags = trial % 2 == 0 ? 0 : kTextCentreX | kTextCentreY;
            const tPicture at = DrawnAt(font, text, flags, angle);
            EXPECT_GT(at.Count(), 0u);
            EXPECT_TRUE(DrawnAt(font, text, flags, angle - 90) == TurnedQuarter(at))
                << "font " << font << " angle " << angle;
        }
    }
}

TEST(DrawTextAngled, DiagonalImagesRunAlongTheDiagonal)
{
    // At 45 degrees the text rises to the right: the ink of the last glyph
    // lies up and right of the first's, and the ink spreads about as far
    // across as up.
    for (int32_t font : {2, 10, 13}) {
        tTestSurface s(300, 300);
        SetUpColours(s.Context());
        SetFont(s.Context(), font);
        DrawText(s.Context(), 40, 250, tString("MMMMMMMM"), 0, 45);
        const tBox b = InkBox(s);
        ASSERT_FALSE(b.Empty());
        const int32_t w = b.right - b.left + 1, h = b.bottom - b.top + 1;
        EXPECT_NEAR(static_cast<double>(w) / h, 1.0, 0.2) << font;
        EXPECT_LT(b.top, 250 - w / 2) << font;
        EXPECT_GE(b.left, 40 - 25) << font;
        // Its pixels are those of the glyphs' diagonal images: the same count
        // as at the other three diagonals.
        const size_t count = DrawnAt(font, tString("MMMMMMMM"), 0, 45).Count();
        EXPECT_EQ(count, PixelsOf(s, kWhite).size());
        for (int32_t angle : {135, -45, -135}) {
            EXPECT_EQ(DrawnAt(font, tString("MMMMMMMM"), 0, angle).Count(), count) << font << " " << angle;
        }
    }
}

// Text on a wrapping surface is the text drawn on a plane, folded back onto
// the surface at its edges.
TEST(DrawTextWrapped, WrapsAtTheRightAndBottomEdges)
{
    const int32_t w = 90, h = 40;
    const tString text("Wrap\n2x");
    for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{70, 30}, {-25, -12}, {250, 95}, {5, 5}}) {
        tTestSurface plane(3 * w, 3 * h), torus(w, h);
        for (tTestSurface* s : {&plane, &torus}) {
            SetUpColours(s->Context());
            s->Context().SetColor(kColorTextOutline, kRed);
            SetFont(s->Context(), 11);
        }
        const int32_t px = ((x % w) + w) % w, py = ((y % h) + h) % h;
        DrawText(plane.Context(), px + w, py + h, text, kTextOutline, 0);
        DrawTextWrapped(torus.Context(), x, y, text);
        std::vector<uint8_t> folded(static_cast<size_t>(w * h), kBackdrop);
        for (int32_t yy = 0; yy < 3 * h; ++yy) {
            for (int32_t xx = 0; xx < 3 * w; ++xx) {
                if (plane.At(xx, yy) != kBackdrop) folded[static_cast<size_t>((yy % h) * w + xx % w)] = plane.At(xx, yy);
            }
        }
        EXPECT_TRUE(torus.Snapshot() == folded) << x << "," << y;
        EXPECT_TRUE(torus.GuardsIntact());
    }
    // Register 2 at 255: no outline pass.
    tTestSurface torus(w, h);
    SetUpColours(torus.Context());
    torus.Context().SetColor(kColorTextOutline, kPixelTransparent);
    SetFont(torus.Context(), 11);
    DrawTextWrapped(torus.Context(), 80, 35, text);
    EXPECT_EQ(torus.Count(kWhite), torus.Changed());
    EXPECT_GT(torus.Changed(), 0);
}

}  // namespace
