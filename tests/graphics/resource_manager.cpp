// The resource manager: palette and colour map, schemes, shading, dynamic
// colours, surfaces against the video-memory budget, and bitmap sets with
// their sharing of equal images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/graphics_context.h"
#include "graphics/lcd_port.h"
#include "graphics/resource_manager.h"
#include "kernel/debug_log.h"

namespace {

std::vector<std::string> LogLinesSince(int start)
{
    std::vector<std::string> lines;
    for (int i = start; i != LogRingWriteIndex(); i = (i + 1) % kLogRingLines) {
        char line[kLogLineBytes];
        LogRingCopyLine(i, line);
        lines.emplace_back(line);
    }
    return lines;
}

// Makes a bitmap whose pixels repeat with a period of five: Bitmap(6, 5, 1) holds 1, 2, 3, 4, 5, 1
// and so on. Equal arguments give equal content in separate blocks, and another first value gives
// different content of the same size, which the sharing tests rely on.
tPaletteBitmap Bitmap(int w, int h, uint8_t first, uint8_t step = 1)
{
    tPaletteBitmap b(PackSize(w, h));
    for (int i = 0; i < w * h; ++i) b.pixels[i] = static_cast<uint8_t>(first + (i * step) % 5);
    return b;
}

TEST(Palette, ConstructionWritesEntries0To63AndTheColourMap)
{
    tResourceManager rm;
    EXPECT_EQ(LcdStandInPaletteEntry(0), 0x000000u);
    EXPECT_EQ(LcdStandInPaletteEntry(16), 0x8CC8FFu);
    EXPECT_EQ(LcdStandInPaletteEntry(28), 0x807346u);
    EXPECT_EQ(LcdStandInPaletteEntry(63), 0x000000u);
    const uint8_t* map = rm.ColourMap();
    // Entries 64 to 252 map to 0 until they are given a colour; the others map to themselves.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(map[i], (i >= 64 && i <= 252) ? 0 : i) << i;
    rm.PaletteSetEntry(100, 1, 2, 3);
    // The pointer was fetched before the entry was set, so the map has to be updated in place for
    // this to read 100.
    EXPECT_EQ(map[100], 100);
    EXPECT_EQ(LcdStandInPaletteEntry(100), 0x010203u);
    uint8_t r, g, b;
    EXPECT_EQ(rm.PaletteGetEntry(100, r, g, b), 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(b, 3);
}

TEST(Palette, ModeFlagAndColourMapBank)
{
    tResourceManager rm;
    EXPECT_EQ(rm.GetPaletteMode(), 0);
    rm.TogglePaletteMode();
    EXPECT_EQ(rm.GetPaletteMode(), 1);
    rm.SetPaletteMode(7);
    // Toggling 7 gives 0, so any non-zero mode counts as on; flipping just the lowest bit would
    // give 6.
    rm.TogglePaletteMode();
    EXPECT_EQ(rm.GetPaletteMode(), 0);
    EXPECT_EQ(rm.GetDisplayFlag(), 0);
    EXPECT_EQ(rm.SetColourMapBank(1), 1);
    EXPECT_EQ(rm.SetColourMapBank(0), 0);
    int32_t bank = 0;
    EXPECT_EQ(rm.GetColourMapBank(bank), 0);
    EXPECT_EQ(bank, 0);
    bank = 1;
    // The value already in the variable matters: 0 gave status 0 and 1 gives status 2, although
    // nothing was set between the two calls.
    EXPECT_EQ(rm.GetColourMapBank(bank), 2);
    // The sum of 180 over 3 is 60, and 60 * 256 / 255 is 60.2, cut to 60.
    EXPECT_EQ(tResourceManager::ColorAverageGray(30, 60, 90), (60 * 256) / 255);
}

TEST(Shading, FullWeightCopiesEqualTheirSources)
{
    tResourceManager rm;
    rm.ApplyDisplaySettings(5, 16, 128, 0);
    const uint8_t* shade = rm.ShadeTable();
    for (int k = 0; k < 128; ++k) {
        // The 128 copies fill entries 40 to 167. Their sources are the entries around that block:
        // k = 0 to 39 stand for themselves, k = 40 for 168 and k = 127 for 255.
        const int source = k < 40 ? k : k + 128;
        EXPECT_EQ(shade[source], 40 + k);
        // A copy shades to itself, so shading the same pixel twice changes nothing more.
        EXPECT_EQ(shade[40 + k], 40 + k);
        EXPECT_EQ(LcdStandInPaletteEntry(40 + k), LcdStandInPaletteEntry(source)) << k;
    }
}

TEST(Shading, WeightBlendsTowardsTheSchemeBaseColour)
{
    tResourceManager rm;
    rm.ApplyDisplaySettings(5, 16, 0, 0);   // weight 0: every copy is the base colour
    // Scheme 0 entry 6 is palette 7 (192, 192, 192).
    for (int k = 0; k < 128; ++k) EXPECT_EQ(LcdStandInPaletteEntry(40 + k), 0xC0C0C0u);
    // Weight 64 is half of the full 128: red becomes (255 + 192) / 2 = 223.5, cut to 223 = 0xDF,
    // and green and blue become 96 = 0x60. Entry 12 has its copy at 40 + 12 = 52.
    rm.ApplyDisplaySettings(5, 16, 64, 0);
    // Entry 12 (255, 0, 0) half way to (192, 192, 192): (223, 96, 96).
    EXPECT_EQ(LcdStandInPaletteEntry(rm.ShadeTable()[12]), 0xDF6060u);
}

TEST(DynamicColours, ReuseAndRoundRobin)
{
    tResourceManager rm;
    const uint8_t first = rm.DynamicColour(10, 20, 30);
    EXPECT_EQ(first, kFirstDynamicColour);
    // Asking for a colour that already has an entry returns that entry and uses up no new one.
    EXPECT_EQ(rm.DynamicColour(10, 20, 30), first);
    // Eight more colours fill entries 32 to 39, which makes nine dynamic entries in all.
    for (int i = 1; i < 9; ++i) EXPECT_EQ(rm.DynamicColour(uint8_t(i), 0, 0), kFirstDynamicColour + i);
    // Whoever still draws with entry 31 for the first colour now gets this one, so an index holds
    // its colour only until the round comes back to it.
    EXPECT_EQ(rm.DynamicColour(99, 99, 99), kFirstDynamicColour);   // the tenth colour reuses 31
    EXPECT_EQ(LcdStandInPaletteEntry(kFirstDynamicColour), 0x636363u);
    // Its shaded copy follows.
    EXPECT_EQ(rm.ShadeTable()[kFirstDynamicColour], kFirstDynamicColour + 40);
}

// Another owner (the raster charts) reserves a range of entries: display
// settings changes and dynamic colours leave it alone, and every colour
// outside it still has a shaded copy of its own colour.
TEST(Shading, ReservedEntriesKeepTheirColoursAndTheRestKeepTheirShades)
{
    tResourceManager rm;
    // The low byte is n itself, so no two reserved entries share a colour: n = 22 gives 0x6A0B16.
    // A swapped or overwritten entry is therefore noticed.
    const auto owned = [](int n) { return 0x100000u * uint32_t(n % 16) + 0x0A0B00u + uint32_t(n); };
    for (int n = 22; n < 62; ++n) rm.PaletteSetEntry(n, uint8_t(owned(n) >> 16), uint8_t(owned(n) >> 8), uint8_t(owned(n)));
    // The end is exclusive: 22 to 61 are reserved, which takes in the dynamic entries 31 to 39 and
    // part of the block that normally holds the shaded copies.
    rm.ReservePaletteEntries(22, 62);
    for (int weight : {128, 64, 0}) {
        SCOPED_TRACE(weight);
        rm.ApplyDisplaySettings(5, 16, int16_t(weight), 0);
        for (int n = 22; n < 62; ++n) EXPECT_EQ(LcdStandInPaletteEntry(n), owned(n)) << n;
        const uint8_t* shade = rm.ShadeTable();
        for (int n = 0; n < 256; ++n) {
            const int copy = shade[n];
            // Shading must not send a pixel into the reserved range, where it would take on the
            // other owner's colour; a reserved entry may still map to itself.
            EXPECT_FALSE(copy >= 22 && copy < 62 && copy != n) << n;
            EXPECT_EQ(shade[copy], copy) << n;   // shading twice darkens no further
        }
        // The UI colours keep copies of their own: at full weight the copy
        // is the colour itself, at weight 0 the base colour (palette 7).
        for (int n : {0, 7, 12, 15, 21, 168, 200, 250}) {
            // These copies have to move up to 62 to 167, above the reserved range and below the
            // high colours that start at 168.
            ASSERT_GE(shade[n], 62) << n;
            ASSERT_LT(shade[n], 168) << n;
            if (weight == 128) {
                EXPECT_EQ(LcdStandInPaletteEntry(shade[n]), LcdStandInPaletteEntry(n)) << n;
            }
            if (weight == 0) {
                EXPECT_EQ(LcdStandInPaletteEntry(shade[n]), 0xC0C0C0u) << n;
            }
        }
        if (weight == 64) {
            EXPECT_EQ(LcdStandInPaletteEntry(shade[12]), 0xDF6060u);
        }
    }
    // Every dynamic entry is reserved: the nearest fixed colour stands in and
    // nothing is written.
    const uint8_t red = rm.DynamicColour(255, 0, 0);
    // The substitute must be a fixed colour, below 22 or from 168 up. An entry from the block of
    // shaded copies would change with the next weight or scheme.
    EXPECT_TRUE(red < 22 || red >= 168) << int{red};
    // Palette entry 12 is already pure red, so the nearest colour is an exact match here.
    EXPECT_EQ(LcdStandInPaletteEntry(red), 0xFF0000u);
    for (int n = 22; n < 62; ++n) EXPECT_EQ(LcdStandInPaletteEntry(n), owned(n)) << n;
    // Giving the range back restores the plain layout.
    rm.ReservePaletteEntries(22, 22);
    rm.ApplyDisplaySettings(5, 16, 128, 0);
    for (int k = 0; k < 128; ++k) EXPECT_EQ(rm.ShadeTable()[k < 40 ? k : k + 128], 40 + k) << k;
}

TEST(DynamicColours, SkipReservedEntries)
{
    tResourceManager rm;
    // The end is exclusive, so five of the nine dynamic entries, 35 to 39, stay free.
    rm.ReservePaletteEntries(22, 35);   // 31..34 belong to another owner
    rm.PaletteSetEntry(31, 1, 1, 1);
    EXPECT_EQ(rm.DynamicColour(10, 20, 30), 35);
    for (int e = 36; e < 40; ++e) EXPECT_EQ(rm.DynamicColour(uint8_t(e), 0, 0), e);
    // After 35 to 39 are used the sixth colour wraps to the first free entry, 35, and not to 31.
    EXPECT_EQ(rm.DynamicColour(99, 99, 99), 35);   // round robin past the reserved ones
    EXPECT_EQ(LcdStandInPaletteEntry(31), 0x010101u);
    // Its shaded copy is its own, outside the reserved range.
    rm.ApplyDisplaySettings(5, 16, 128, 0);
    const uint8_t copy = rm.ShadeTable()[35];
    // Entry 35 would normally have its copy at 75. The exact place is left open here because the
    // reservation may shift the layout.
    EXPECT_GE(copy, 40);
    EXPECT_EQ(LcdStandInPaletteEntry(copy), 0x636363u);
}

TEST(Schemes, EntriesUserSchemeAndSwitching)
{
    tResourceManager rm;
    // A start value that neither call returns shows that the index is really written, also by the
    // refused call.
    uint8_t index = 99;
    EXPECT_EQ(rm.GetSchemeColour(1, index), 0);
    EXPECT_EQ(index, 15);
    // A scheme has entries 0 to 99; beyond them the status is 1 and the index is set to 0.
    EXPECT_EQ(rm.GetSchemeColour(100, index), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(rm.SchemeRow(1)[1], 7);
    EXPECT_EQ(rm.SchemeRow(1)[16], 255);
    EXPECT_EQ(rm.SchemeRow(2)[5], 0);
    std::vector<uint8_t> user(120, 9);
    // The first value sits in the last entry a scheme has, the second one past it, so a buffer
    // longer than a scheme is accepted.
    user[99] = 3;
    user[100] = 4;
    rm.SetUserScheme(user.data(), 120);
    // Row 3 is the user scheme; it is filled before settings select it with their last argument.
    EXPECT_EQ(rm.SchemeRow(3)[99], 3);
    rm.ApplyDisplaySettings(5, 16, 10, 3);
    EXPECT_EQ(rm.ColourScheme(), 3);
    EXPECT_EQ(rm.GetSchemeColour(0, index), 0);
    EXPECT_EQ(index, 9);
    rm.ApplyDisplaySettings(5, 16, 10, 7);   // not a scheme: unchanged
    EXPECT_EQ(rm.ColourScheme(), 3);
}

TEST(DisplaySettings, ABrightnessChangeAfterTheFirstSetsPaletteMode)
{
    tResourceManager rm;
    rm.ApplyDisplaySettings(5, 16, 10, 0);
    EXPECT_EQ(rm.GetPaletteMode(), 0);
    rm.ApplyDisplaySettings(5, 16, 10, 0);
    EXPECT_EQ(rm.GetPaletteMode(), 0);
    // The first call took 16 as the starting value and the repeat brought no change; only the step
    // from 16 to 12 switches the mode on.
    rm.ApplyDisplaySettings(-1, 12, 10, 0);
    EXPECT_EQ(rm.GetPaletteMode(), 1);
    tDisplayDescription d;
    EXPECT_EQ(rm.GetDisplayDescription(d), 0);
    EXPECT_EQ(d.values[2], 640);
    EXPECT_EQ(d.values[3], 480);
    EXPECT_EQ(d.scale, 1.0);
}

TEST(Surfaces, CostsByKind)
{
    struct tCase {
        const char* legend;
        int w, h;
        bool mask;
        int kind;
        int result;
        int cost;
    };
    // An own surface costs one byte per pixel, 640 * 480 = 307200, and the full-screen mask adds
    // 10065. The shared buffer is charged 393216 whatever part is used, so 800 * 600 = 480000 does
    // not fit. A refused request costs nothing.
    const tCase cases[] = {
        {"full screen with mask", 640, 480, true, kSurfaceOwn, 0, 307200 + 10065},
        {"own block without mask", 100, 50, false, kSurfaceOwnAlternate, 0, 5000},
        {"shared full-screen buffer", 640, 480, false, kSurfaceShared, 0, 393216},
        {"shared buffer too small for it", 800, 600, false, kSurfaceShared, 1, 0},
        {"asked of the LCD", 640, 480, false, kSurfaceLcdBank, 1, 0},
        {"the LCD frame without a window", 640, 480, false, kSurfaceLcd, 1, 0},
        {"no size", 0, 480, false, kSurfaceOwn, 1, 0},
        {"unknown kind", 10, 10, false, 9, 1, 0},
    };
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.legend);
        tResourceManager rm;
        tCountedHandle handle;
        EXPECT_EQ(rm.CreateSurface(PackSize(k.w, k.h), k.mask, k.kind, handle), k.result);
        EXPECT_EQ(rm.VideoMemoryInUse(), k.cost);
        tGraphicsContext* c = SurfaceContext(handle);
        EXPECT_EQ(c != nullptr, k.result == 0);
        uint32_t size = 0;
        EXPECT_EQ(rm.GetSurfaceSize(handle, size), k.result);
        // A failed query still writes the size, as the packed pair (-1, -1), so the 0 set above
        // does not survive.
        EXPECT_EQ(size, k.result == 0 ? PackSize(k.w, k.h) : PackSize(-1, -1));
        if (c != nullptr) {
            EXPECT_EQ(c->state.clip.right, k.w - 1);
            EXPECT_EQ(c->state.clip.bottom, k.h - 1);
            EXPECT_EQ(c->Pixels(), c->pixelAddress);
            // A surface in the shared buffer has a mask even when none was asked for.
            EXPECT_EQ(static_cast<bool>(c->mask), k.mask || k.kind == kSurfaceShared);
        }
        // This drops the last handle and releases the surface, so c must not be used from here on.
        handle = tCountedHandle();
        EXPECT_EQ(rm.VideoMemoryInUse(), 0);
    }
}

TEST(Surfaces, TheLcdFrameBufferServesKind4AtNoCost)
{
    // Static storage lets the lambda return the buffer without capturing it.
    static uint8_t frame[kLcdPixelAreaBytes];
    tLcdPort port = LcdPort();
    port.getFrameBuffer = [] { return frame; };
    LcdPortInstall(port);
    tResourceManager rm;
    tCountedHandle handle;
    EXPECT_EQ(rm.CreateSurface(PackSize(640, 480), false, kSurfaceLcd, handle), 0);
    EXPECT_EQ(rm.VideoMemoryInUse(), 0);
    EXPECT_EQ(SurfaceContext(handle)->Pixels(), frame);
    // 500 rows exceed the 480 of the frame, so the request is refused even though a frame buffer
    // is installed.
    EXPECT_EQ(rm.CreateSurface(PackSize(640, 500), false, kSurfaceLcd, handle), 1);   // larger than the frame
    // The port is shared by the whole program; left installed, it would make the case in
    // CostsByKind that expects no frame succeed. The checks above use EXPECT, so a failed one does
    // not skip this line.
    LcdPortReset();
}

TEST(Surfaces, BudgetExhaustionIsLoggedAndRefused)
{
    tResourceManager rm;
    std::vector<tCountedHandle> handles;
    // The index is taken before the first request, so earlier log lines are not counted.
    const int logStart = LogRingWriteIndex();
    int refused = 0;
    for (int i = 0; i < 25; ++i) {
        tCountedHandle h;
        if (rm.CreateSurface(PackSize(640, 480), false, kSurfaceOwn, h) == 0) {
            handles.push_back(h);
        } else {
            ++refused;
            EXPECT_EQ(SurfaceContext(h), nullptr);
        }
        EXPECT_LE(rm.VideoMemoryInUse(), kVideoMemoryBudget);
    }
    // 6160384 / 307200 is 20.05, so 20 surfaces fit and five of the 25 requests are refused.
    EXPECT_EQ(handles.size(), size_t(kVideoMemoryBudget / 307200));
    const std::vector<std::string> lines = LogLinesSince(logStart);
    int logged = 0;
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    for (const std::string& line : lines) logged += line.rfind("Heap Size too small: ", 0) == 0;
    EXPECT_EQ(logged, refused);
    // The first number is the use the request would have led to, 21 * 307200; the second is the
    // limit it is held against.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Heap Size too small: 6451200 // 6160384 "), lines.end());
    // Destroying one lets the next of the same size in.
    handles.pop_back();
    tCountedHandle h;
    EXPECT_EQ(rm.CreateSurface(PackSize(640, 480), false, kSurfaceOwn, h), 0);
}

TEST(Surfaces, CopiedHandlesKeepTheSurfaceUntilTheLastGoes)
{
    tResourceManager rm;
    tCountedHandle a;
    ASSERT_EQ(rm.CreateSurface(PackSize(64, 32), true, kSurfaceOwn, a), 0);
    // A counted reference to the context itself, apart from the handles, which keeps the surface
    // alive after the last handle is gone.
    tSharedRef<tGraphicsContext> held(SurfaceContext(a));
    {
        tCountedHandle b = a;
        EXPECT_EQ(a.UseCount(), 2);
    }
    a = tCountedHandle();
    // A reference still holds the context: it stays usable and charged.
    EXPECT_GT(rm.VideoMemoryInUse(), 0);
    held->SetColor(kColorPen, 1);
    held->DrawHLine(0, 0, 63);
    // The end of the line is inclusive, so pixel 63, the last of the first row, is painted.
    EXPECT_EQ(held->Pixels()[63], 1);
    held = nullptr;
    EXPECT_EQ(rm.VideoMemoryInUse(), 0);
}

TEST(BitmapSets, StatusCodes)
{
    tResourceManager rm;
    // Set numbers run from 0 to 99. The status for a bad set differs by method: 1 here, 2 from
    // BitmapSetStore, GetBitmapSlotSize and GetBitmapSource, 3 from BitmapSetIndex.
    EXPECT_EQ(rm.BitmapSetReserve(100, 5, 1), 1);
    // Five item slots, 0 to 4, and three index entries, which serve the icon ids kIconIdBase to
    // kIconIdBase + 2.
    EXPECT_EQ(rm.BitmapSetReserve(4, 5, 3), 0);
    const tPaletteBitmap b = Bitmap(3, 3, 1);
    EXPECT_EQ(rm.BitmapSetStore(100, 0, b, 0), 2);
    EXPECT_EQ(rm.BitmapSetStore(4, 5, b, 0), 1);
    EXPECT_EQ(rm.BitmapSetStore(4, -1, b, 0), 1);
    // A bitmap without area is accepted with status 0 but not stored, so success alone does not
    // mean that the slot is filled.
    EXPECT_EQ(rm.BitmapSetStore(4, 4, tPaletteBitmap(PackSize(0, 7)), 0), 0);
    uint32_t size = 1;
    EXPECT_EQ(rm.GetBitmapSlotSize(4, 4, size), 1);   // the empty bitmap changed nothing
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(rm.GetBitmapSlotSize(101, 0, size), 2);
    EXPECT_EQ(rm.BitmapSetIndex(100, 0, kIconIdBase), 3);
    EXPECT_EQ(rm.BitmapSetIndex(4, 5, kIconIdBase), 2);
    EXPECT_EQ(rm.BitmapSetIndex(4, 1, kIconIdBase + 3), 1);
    EXPECT_EQ(rm.BitmapSetIndex(4, 1, kIconIdBase + 2), 0);
    tPaletteBitmap source;
    // The slot exists but is empty, which gives 1; a set number out of range gives 2.
    EXPECT_EQ(rm.GetBitmapSource(4, 0, source), 1);
    EXPECT_EQ(rm.GetBitmapSource(-1, 0, source), 2);
    // Growing keeps items; index entries start unmapped.
    EXPECT_EQ(rm.BitmapSetStore(4, 2, b, 0), 0);
    EXPECT_EQ(rm.BitmapSetReserve(4, 8, 6), 0);
    EXPECT_EQ(rm.GetBitmapSlotSize(4, 2, size), 0);
    EXPECT_EQ(size, PackSize(3, 3));
    // The link from id kIconIdBase + 2 to slot 1, made before the growth, has to survive it.
    EXPECT_EQ(rm.BitmapSet(4)->indexTable[2], 1);
    EXPECT_EQ(rm.BitmapSet(4)->indexTable[5], kNoIcon);
    rm.ClearBitmapSet(4);
    EXPECT_EQ(rm.BitmapSet(4)->itemCount, 0);
    EXPECT_EQ(rm.GetBitmapSlotSize(4, 2, size), 1);
}

TEST(BitmapSets, StoreTranslatesThroughTheColourMap)
{
    tResourceManager rm;
    ASSERT_EQ(rm.BitmapSetReserve(0, 1, 0), 0);
    tPaletteBitmap b(PackSize(4, 1));
    const uint8_t px[4] = {5, 100, 254, 255};
    std::memcpy(b.pixels.Get(), px, 4);
    ASSERT_EQ(rm.BitmapSetStore(0, 0, b, 0), 0);
    const tBitmapSetItem& item = rm.BitmapSet(0)->items[0];
    EXPECT_EQ(item.image.Data()[0], 5);
    EXPECT_EQ(item.image.Data()[1], 0);     // 64..252 map to 0 until set
    EXPECT_EQ(item.image.Data()[2], 254);
    EXPECT_EQ(item.image.Data()[3], 255);
    EXPECT_EQ(item.keyColour, 254);
    // The sum runs over the translated pixels and is 514; with the untranslated 100 it would be
    // 614. It does not wrap at one byte.
    EXPECT_EQ(item.checksum, 5 + 0 + 254 + 255);
    EXPECT_NE(item.image.Data(), b.Data());  // a copy, not the caller's block
}

TEST(BitmapSets, EqualBitmapsShareOnePixelBlockButKeepTheirHotSpots)
{
    tResourceManager rm;
    ASSERT_EQ(rm.BitmapSetReserve(0, 3, 0), 0);
    ASSERT_EQ(rm.BitmapSetReserve(7, 2, 0), 0);
    ASSERT_EQ(rm.BitmapSetStore(0, 1, Bitmap(6, 5, 1), PackSize(3, 2)), 0);
    ASSERT_EQ(rm.BitmapSetStore(0, 2, Bitmap(6, 5, 2), PackSize(1, 1)), 0);   // different content
    // This bitmap is built separately and goes to another set, so sharing is decided by content
    // across sets, not by the caller's block.
    ASSERT_EQ(rm.BitmapSetStore(7, 0, Bitmap(6, 5, 1), PackSize(0, 4)), 0);   // equal to (0, 1)
    const tBitmapSetItem& a = rm.BitmapSet(0)->items[1];
    const tBitmapSetItem& b = rm.BitmapSet(7)->items[0];
    const tBitmapSetItem& other = rm.BitmapSet(0)->items[2];
    EXPECT_EQ(a.image.Data(), b.image.Data());
    EXPECT_NE(a.image.Data(), other.image.Data());
    // The hot spot belongs to the item and not to the shared block, so equal images can be
    // anchored differently.
    EXPECT_EQ(a.hotSpotX, 3);
    EXPECT_EQ(a.hotSpotY, 2);
    EXPECT_EQ(b.hotSpotX, 0);
    EXPECT_EQ(b.hotSpotY, 4);
    uint32_t sa = 0, sb = 0;
    EXPECT_EQ(rm.GetBitmapSlotSize(0, 1, sa), 0);
    EXPECT_EQ(rm.GetBitmapSlotSize(7, 0, sb), 0);
    EXPECT_EQ(sa, sb);
}

TEST(BitmapSets, SchemedIconsFollowTheScheme)
{
    tResourceManager rm;
    ASSERT_EQ(rm.BitmapSetReserve(0, 2, 0), 0);
    tPaletteBitmap source(PackSize(2, 1));
    // In a schemed bitmap the pixels are entry numbers of the colour scheme, not palette indexes.
    source.pixels[0] = 5;     // scheme entry 5
    source.pixels[1] = 120;   // beyond the scheme: entry 0
    ASSERT_EQ(rm.BitmapSetStoreSchemed(0, 0, source, PackSize(1, 0)), 0);
    const tBitmapSetItem& item = rm.BitmapSet(0)->items[0];
    EXPECT_EQ(item.image.Data()[0], 15);    // scheme 0 entry 5 is white
    EXPECT_EQ(item.image.Data()[1], 255);   // entry 0 is transparent
    tPaletteBitmap copy;
    EXPECT_EQ(rm.GetBitmapSource(0, 0, copy), 0);
    // The source is kept by reference, unlike the pixels of a plain store, so a later write
    // through the caller's bitmap would reach it too.
    EXPECT_EQ(copy.Data(), source.Data());
    rm.ApplyDisplaySettings(5, 16, 10, 2);
    // The settings change has translated the kept source again: scheme entry first, then the
    // colour map.
    EXPECT_EQ(rm.BitmapSet(0)->items[0].image.Data()[0], rm.ColourMap()[0]);   // scheme 2 entry 5 is 0
}

TEST(BitmapSets, AnEqualSchemedItemStoredLaterKeepsItsImage)
{
    tResourceManager rm;
    ASSERT_EQ(rm.BitmapSetReserve(0, 2, 0), 0);
    tPaletteBitmap source(PackSize(3, 1));
    source.pixels[0] = 1;
    source.pixels[1] = 2;
    source.pixels[2] = 3;
    ASSERT_EQ(rm.BitmapSetStoreSchemed(0, 0, source, 0), 0);
    // The second store finds an equal image already in slot 0 and must share it without taking it
    // away from that slot.
    ASSERT_EQ(rm.BitmapSetStoreSchemed(0, 1, source, 0), 0);
    // Both items have an image, shared, after the second store.
    const tBitmapSetItem& first = rm.BitmapSet(0)->items[0];
    const tBitmapSetItem& second = rm.BitmapSet(0)->items[1];
    ASSERT_FALSE(first.image.Empty());
    ASSERT_FALSE(second.image.Empty());
    EXPECT_EQ(first.image.Data(), second.image.Data());
    // A scheme change translates them again and they still share.
    rm.ApplyDisplaySettings(5, 16, 10, 1);
    // The items are looked up again here, so the check does not depend on the references taken
    // before the scheme change.
    EXPECT_EQ(rm.BitmapSet(0)->items[0].image.Data(), rm.BitmapSet(0)->items[1].image.Data());
    EXPECT_EQ(rm.BitmapSet(0)->items[0].image.Data()[0], 7);   // scheme 1 entry 1 is 7
}

}  // namespace
