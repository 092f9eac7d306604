// The built-in images and the resource facade: the catalogue has the sizes,
// columns and icon ids the pages rely on; registration fills bitmap set 0
// with them (schemed images following the colour scheme, centre hot spots,
// icon ids); the images live in constant data and never allocate; the
// facade clears its outputs on failures; the stream forms.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "foundation/streams.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"

namespace {

// A run of columns from first to last, both included, whose images share one size and one schemed
// flag.
struct tPlace {
    int first;
    int last;
    int w;
    int h;
    bool schemed;
};

// Bitmap set 0 as the pages use it.
const tPlace kSet0[] = {
    {0, 0, 2, 2, true},       {1, 1, 4, 4, true},       {20, 21, 11, 6, true},    {22, 25, 6, 11, true},
    {38, 41, 15, 15, true},   {48, 49, 16, 16, false},  {50, 52, 21, 21, false},  {57, 58, 17, 9, false},
    {66, 67, 11, 19, true},   {68, 68, 5, 3, true},     {69, 72, 43, 43, false},  {73, 75, 24, 32, false},
    {76, 119, 25, 25, false}, {120, 121, 23, 23, false}, {122, 122, 22, 22, false}, {123, 123, 31, 31, false},
    {139, 154, 31, 31, false}, {155, 155, 24, 13, true}, {156, 156, 39, 39, false}, {157, 157, 17, 10, true},
    {158, 161, 14, 14, true}, {162, 163, 10, 17, true},  {164, 164, 29, 16, true},  {165, 165, 15, 15, false},
    {166, 166, 99, 99, false}, {167, 174, 62, 62, false}, {175, 175, 9, 3, true},    {224, 244, 21, 21, false},
    {392, 393, 16, 16, false}, {398, 399, 16, 16, false}, {404, 405, 16, 16, false},
};

// Bitmap set 2, columns 0..26 in order.
const std::pair<int, int> kSet2[kMapSymbolCount] = {
    {25, 25}, {34, 35}, {34, 35}, {18, 27}, {18, 27}, {18, 27}, {18, 27}, {18, 27}, {18, 27},
    {18, 27}, {13, 19}, {13, 19}, {13, 19}, {13, 19}, {13, 19}, {16, 26}, {22, 19}, {7, 7},
    {28, 28}, {13, 24}, {18, 18}, {18, 18}, {18, 18}, {18, 18}, {18, 18}, {17, 20}, {17, 20},
};

// Expands the runs to one entry per column, so {76, 119} gives 44 entries. A column that no run
// covers has no key, and the tests take a missing key to mean an empty column.
std::map<int, tPlace> Set0ByColumn()
{
    std::map<int, tPlace> m;
    for (const tPlace& p : kSet0) {
        for (int c = p.first; c <= p.last; ++c) m[c] = p;
    }
    return m;
}

// The pixels an icon of the system's bitmap set 0 draws on a fresh surface.
std::vector<uint8_t> DrawnIcon(int icon)
{
    // The value 200 marks an untouched pixel, so a pixel drawn with that very value would not be
    // counted. The side of 120 leaves room for the largest image, 99 by 99, drawn at (10, 10).
    std::vector<uint8_t> pixels(120 * 120, 200);
    tGraphicsContext c(pixels.data(), 120, 120, &ResourceManager());
    c.SetBitmapSet(0);
    // Hot spot and halo are both switched off, so the picture starts exactly at (10, 10) and holds
    // nothing but the image.
    c.DrawIcon(10, 10, icon, false, false);
    return pixels;
}

int Drawn(const std::vector<uint8_t>& pixels)
{
    int n = 0;
    for (uint8_t p : pixels) n += p != 200;
    return n;
}

// ---- the catalogue -------------------------------------------------------------

TEST(BuiltinCatalogue, SizesColumnsAndKindsAreThoseThePagesUse)
{
    const std::map<int, tPlace> set0 = Set0ByColumn();
    const tBuiltinCatalogue all = BuiltinCatalogue();
    EXPECT_EQ(all.count, 169);   // 151 of the catalogue, 14 control images, 4 message icons
    std::set<int> seen0;
    std::set<int> seen2;
    int unplaced = 0;
    for (int i = 0; i < all.count; ++i) {
        const tBuiltinImage& im = *all.images[i];
        SCOPED_TRACE(testing::Message() << "set " << im.set << " column " << im.column);
        for (int p = 0; p < im.width * im.height; ++p) {
            // Images use only the values 0 to 15, with 255 for pixels left out. Other codes with a
            // special meaning, such as 254, may not occur.
            ASSERT_TRUE(im.pixels[p] <= 15 || im.pixels[p] == 255) << "pixel " << p;
        }
        if (im.set == 0) {
            ASSERT_TRUE(set0.count(im.column));
            const tPlace& place = set0.at(im.column);
            EXPECT_EQ(im.width, place.w);
            EXPECT_EQ(im.height, place.h);
            EXPECT_EQ(im.schemed, place.schemed);
            // The insertion reports false for a column already seen. With the comparison of the
            // set sizes after the loop, this shows that each expected column has exactly one
            // image.
            EXPECT_TRUE(seen0.insert(im.column).second);
        } else if (im.set == kMapSymbolSet) {
            ASSERT_GE(im.column, 0);
            ASSERT_LT(im.column, kMapSymbolCount);
            EXPECT_EQ(im.width, kSet2[im.column].first);
            EXPECT_EQ(im.height, kSet2[im.column].second);
            EXPECT_FALSE(im.schemed);
            EXPECT_TRUE(seen2.insert(im.column).second);
        } else {
            // Set -1 marks an image that belongs to no set. It may occur once, and its size is
            // fixed here because neither table describes it.
            EXPECT_EQ(im.set, -1);
            EXPECT_EQ(im.width, 7);
            EXPECT_EQ(im.height, 8);
            ++unplaced;
        }
        // Icon ids name exactly the two waypoint families.
        int expectedId = 0;
        // Ids run parallel to the columns within each family: column 76 has 10000 and 119 has
        // 10043, column 224 has 10062 and 244 has 10082. All other images carry 0.
        if (im.set == 0 && im.column >= 76 && im.column <= 119) expectedId = 10000 + im.column - 76;
        if (im.set == 0 && im.column >= 224 && im.column <= 244) expectedId = 10062 + im.column - 224;
        EXPECT_EQ(im.iconId, expectedId);
    }
    // The parts add up to the total: 141 columns in set 0, 27 in set 2 and one unplaced image make
    // 169.
    EXPECT_EQ(seen0.size(), set0.size());
    EXPECT_EQ(seen2.size(), static_cast<size_t>(kMapSymbolCount));
    EXPECT_EQ(unplaced, 1);

    int schemed = 0;
    // The flag adds 0 or 1, so this counts columns, not runs: 25 schemed and 116 others make the
    // 141 of set 0.
    for (const auto& [column, place] : set0) schemed += place.schemed;
    EXPECT_EQ(schemed, 25);
    EXPECT_EQ(set0.size() - schemed, 116u);
}

TEST(BuiltinCatalogue, ImagesShareTheirConstantPixelsWithoutCounting)
{
    const tBuiltinImage* image = FindBuiltinImage(0, 166);
    ASSERT_NE(image, nullptr);
    // The copy is taken before any bitmap refers to the pixels and compared after both are
    // destroyed, to catch a write to the constant data at any point between.
    std::vector<uint8_t> before(image->pixels, image->pixels + image->width * image->height);
    {
        tPaletteBitmap a = BuiltinBitmap(*image);
        tPaletteBitmap b = a;
        EXPECT_EQ(a.Data(), image->pixels);
        EXPECT_EQ(b.Data(), image->pixels);
        EXPECT_FALSE(MemInRegion(a.Data()));
        // The word reads 0 for constant data and stays 0 with two bitmaps on it, unlike a heap
        // block, whose negative word follows its holders.
        EXPECT_EQ(RefCountWord(a.Data()), 0);
        EXPECT_EQ(a.width, 99);
        EXPECT_EQ(a.height, 99);
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), image->pixels));
    // Column 2 lies in a gap of set 0, and set 1 has no images. Both lookups return null, so a
    // caller must test the pointer.
    EXPECT_EQ(FindBuiltinImage(0, 2), nullptr);
    EXPECT_EQ(FindBuiltinImage(1, 0), nullptr);
}

TEST(BuiltinCatalogue, HotSpotIsTheCentre)
{
    struct tCase {
        int w, h, x, y;
    };
    for (const tCase k : {tCase{15, 15, 7, 7}, tCase{62, 62, 31, 31}, tCase{2, 2, 1, 1}, tCase{11, 6, 5, 3},
                          tCase{9, 3, 4, 1}, tCase{1, 1, 0, 0}}) {
        // The bitmap has a size but no pixels, because the hot spot follows from the size alone.
        // Halves are rounded down: 11 by 6 gives (5, 3) and 1 by 1 gives (0, 0).
        tPaletteBitmap b(PackSize(k.w, k.h), nullptr);
        EXPECT_EQ(BuiltinHotSpot(b), PackSize(k.x, k.y)) << k.w << "x" << k.h;
    }
}

// The small arrow marks point outwards from where the controls put them: 20 up
// (upper scroll button), 21 down, 23 left (left scroll and choice buttons), 22
// right (right buttons), 24 and 25 right (the sub-menu mark at a row's right
// end). An arrow's base is its widest line of pixels, its tip the narrowest.
TEST(BuiltinCatalogue, SmallArrowsPointOutwards)
{
    enum tDir { kUp, kDown, kLeft, kRight };
    struct tCase {
        int column;
        tDir dir;
    };
    for (const tCase k : {tCase{20, kUp}, tCase{21, kDown}, tCase{22, kRight}, tCase{23, kLeft},
                          tCase{24, kRight}, tCase{25, kRight}}) {
        SCOPED_TRACE(testing::Message() << "column " << k.column);
        const tBuiltinImage* im = FindBuiltinImage(0, k.column);
        ASSERT_NE(im, nullptr);
        const bool vertical = k.dir == kUp || k.dir == kDown;
        // The image is cut into lines across the arrow's axis: rows for up and down, columns for
        // left and right. One loop can then measure all four directions.
        const int lines = vertical ? im->height : im->width;
        const int along = vertical ? im->width : im->height;
        // The start value along + 1 lets even a completely filled line become the narrowest, and
        // the 0 for the widest lets any line with a pixel replace it.
        int widest = -1, widestCount = 0, narrowest = -1, narrowestCount = along + 1;
        for (int i = 0; i < lines; ++i) {
            int n = 0;
            for (int j = 0; j < along; ++j) {
                const int x = vertical ? j : i;
                const int y = vertical ? i : j;
                n += im->pixels[y * im->width + x] != 255;
            }
            // An empty line around the arrow would otherwise win as the narrowest and be taken for
            // the tip.
            if (n == 0) continue;
            // Strict comparisons keep the first of several equal lines. Line counts 1, 3, 5 give
            // narrowest 0 and widest 2, which is an arrow pointing up or left.
            if (n > widestCount) widest = i, widestCount = n;
            if (n < narrowestCount) narrowest = i, narrowestCount = n;
        }
        ASSERT_GE(widest, 0);
        // Up and left: the tip comes first; down and right: the base comes first.
        if (k.dir == kUp || k.dir == kLeft) {
            EXPECT_LT(narrowest, widest);
        } else {
            EXPECT_GT(narrowest, widest);
        }
    }
}

// ---- registration ------------------------------------------------------------------

class Registration : public ::testing::Test {
protected:
    // Runs once before the first test of this fixture. The resource manager is shared by the whole
    // program, so the registered images also remain for the tests after it.
    static void SetUpTestSuite() { RegisterBuiltinBitmaps(); }
};

TEST_F(Registration, EveryColumnHoldsItsImageAndTheOthersStayEmpty)
{
    const std::map<int, tPlace> set0 = Set0ByColumn();
    const tBitmapSetRow* row = ResourceManager().BitmapSet(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->itemCount, kBuiltinSetSlots);
    EXPECT_EQ(row->indexCount, kBuiltinSetIconIds);
    for (int column = 0; column < kBuiltinSetSlots; ++column) {
        SCOPED_TRACE(column);
        // Starting from -1 makes sure that the zeros expected for an empty column were written by
        // the call.
        int16_t w = -1;
        int16_t h = -1;
        tPaletteBitmap source;
        const auto place = set0.find(column);
        if (place == set0.end()) {
            EXPECT_EQ(GetBitmapSlotSize(0, column, w, h), 1);
            EXPECT_EQ(w, 0);
            EXPECT_EQ(h, 0);
            continue;
        }
        ASSERT_EQ(GetBitmapSlotSize(0, column, w, h), 0);
        EXPECT_EQ(w, place->second.w);
        EXPECT_EQ(h, place->second.h);
        // Schemed items keep their source (shared with the constant data);
        // the others keep none.
        EXPECT_EQ(GetBitmapSource(0, column, source), place->second.schemed ? 0 : 1);
        if (place->second.schemed) {
            EXPECT_EQ(source.Data(), FindBuiltinImage(0, column)->pixels);
        }
        // The images are drawn as registered: palette images as they are,
        // schemed ones through the current scheme.
        const tBuiltinImage& image = *FindBuiltinImage(0, column);
        const tBitmapSlot& stored = row->items[column].image;
        const uint8_t* scheme = ResourceManager().SchemeRow(ResourceManager().ColourScheme());
        for (int p = 0; p < image.width * image.height; ++p) {
            const uint8_t v = image.pixels[p];
            // A schemed pixel is looked up in the current scheme's row first, and values above 99
            // read entry 0, so 255 becomes scheme[0] before the colour map is applied. Other
            // images skip the scheme and go straight through the colour map.
            const uint8_t expected = image.schemed ? scheme[v > 99 ? 0 : v] : v;
            ASSERT_EQ(stored.Data()[p], ResourceManager().ColourMap()[expected]) << "pixel " << p;
        }
        // The stored hot spot is half the size, rounded down: an image of 17 by 9 has it at (8,
        // 4).
        EXPECT_EQ(row->items[column].hotSpotX, place->second.w / 2);
        EXPECT_EQ(row->items[column].hotSpotY, place->second.h / 2);
    }
}

TEST_F(Registration, IconIdsDrawTheirColumns)
{
    struct tCase {
        int id;
        int column;   // -1: draws nothing
    };
    // The cases sit on the edges of both families: 10043 is the last id of the first, 10044 to
    // 10061 is the gap, and 10062 and 10082 are the ends of the second.
    const tCase cases[] = {{10000, 76}, {10001, 77}, {10043, 119}, {10044, -1}, {10050, -1}, {10061, -1},
                           {10062, 224}, {10070, 232}, {10082, 244}, {10083, -1}, {kNoIcon, -1}};
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.id);
        const std::vector<uint8_t> byId = DrawnIcon(k.id);
        if (k.column < 0) {
            EXPECT_EQ(Drawn(byId), 0);
            continue;
        }
        EXPECT_GT(Drawn(byId), 0);
        // Whole surfaces are compared, so drawing by id must agree with drawing by column in
        // position and colour, not just in the number of pixels.
        EXPECT_EQ(byId, DrawnIcon(k.column));
    }
}

TEST_F(Registration, RegisteringAgainChangesNothing)
{
    const std::vector<uint8_t> before = DrawnIcon(166);
    // The fixture has registered the images already, so this is at least the second call. It must
    // neither add slots nor change what is drawn.
    RegisterBuiltinBitmaps();
    EXPECT_EQ(ResourceManager().BitmapSet(0)->itemCount, kBuiltinSetSlots);
    EXPECT_EQ(DrawnIcon(166), before);
}

// ---- facade -------------------------------------------------------------------------

TEST(ResourceFacade, FailuresClearTheOutputs)
{
    // The outputs are set to nonzero values before each failing call, so a zero afterwards can
    // only come from the call.
    int16_t w = 5;
    int16_t h = 5;
    EXPECT_EQ(GetSurfaceSize(tCountedHandle(), w, h), 1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    w = h = 5;
    // The status tells the two failures apart: 2 for a set that is out of range, 1 for a slot that
    // does not exist or is empty.
    EXPECT_EQ(GetBitmapSlotSize(100, 0, w, h), 2);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    w = h = 5;
    EXPECT_EQ(GetBitmapSlotSize(0, 5000, w, h), 1);
    EXPECT_EQ(w, 0);

    uint8_t index = 9;
    EXPECT_EQ(GetSchemeColour(100, index), 1);
    EXPECT_EQ(index, 0);
    index = 9;
    EXPECT_EQ(GetSchemeColour(-1, index), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(GetSchemeColour(1, index), 0);
    // The colour comes from whichever scheme is current, so the expected value is read from the
    // manager instead of being written down here.
    EXPECT_EQ(index, ResourceManager().SchemeRow(ResourceManager().ColourScheme())[1]);

    int32_t height = 3, descent = 3, size = 3, outline = 3;
    EXPECT_NE(FontGetMetrics(0, height, descent, size, outline), 0);   // slot 0 holds no font
    // The four outputs start at 3, so the sum is meant to show in one check that all were cleared.
    EXPECT_EQ(height + descent + size + outline, 0);

    tCountedHandle surface;
    EXPECT_EQ(CreateSurface(PackSize(20, 10), false, kSurfaceOwn, surface), 0);
    EXPECT_EQ(GetSurfaceSize(surface, w, h), 0);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    // The handle still holds the good surface from above. The refused request must empty it, so
    // that no caller goes on using the earlier surface by mistake.
    EXPECT_EQ(CreateSurface(PackSize(20, 10), false, kSurfaceLcdBank, surface), 1);
    EXPECT_EQ(SurfaceContext(surface), nullptr);
}

TEST(ResourceFacade, BitmapSetStatuses)
{
    uint8_t pixels[6] = {1, 2, 3, 4, 5, 255};
    tPaletteBitmap bitmap(PackSize(3, 2), pixels);
    // A set of its own keeps this test away from set 0, which holds the registered images.
    constexpr int kRow = 57;
    EXPECT_EQ(BitmapSetReserve(100, 1, 1), 1);
    // Items 0 to 3 and ids 10000 and 10001 are valid from here on, which makes item 4 and id 10002
    // the first ones refused below.
    EXPECT_EQ(BitmapSetReserve(kRow, 4, 2), 0);
    EXPECT_EQ(BitmapSetStore(100, 0, bitmap, 0), 2);
    EXPECT_EQ(BitmapSetStore(kRow, 4, bitmap, 0), 1);
    // Storing an empty bitmap reports success although nothing is stored, so status 0 alone does
    // not prove that the item has an image.
    EXPECT_EQ(BitmapSetStore(kRow, 1, tPaletteBitmap(), 0), 0);   // ignored
    EXPECT_EQ(BitmapSetStore(kRow, 2, bitmap, PackSize(1, 1)), 0);
    EXPECT_EQ(BitmapSetStoreSchemed(-1, 0, bitmap, 0), 2);
    EXPECT_EQ(BitmapSetStoreSchemed(kRow, -1, bitmap, 0), 1);
    EXPECT_EQ(BitmapSetStoreSchemed(kRow, 3, bitmap, 0), 0);
    // Three arguments can be wrong and each has its own status: 3 for the set, 2 for the item, 1
    // for an id below the base or past the reserved ones.
    EXPECT_EQ(BitmapSetIndex(100, 0, 10000), 3);
    EXPECT_EQ(BitmapSetIndex(kRow, 4, 10000), 2);
    EXPECT_EQ(BitmapSetIndex(kRow, 2, 10002), 1);
    EXPECT_EQ(BitmapSetIndex(kRow, 2, 9999), 1);
    EXPECT_EQ(BitmapSetIndex(kRow, 2, 10001), 0);
    tPaletteBitmap source;
    // Item 2 was stored plain and keeps no source, while item 3 was stored as schemed and does. An
    // item out of range gives the same 1 as one without a source.
    EXPECT_EQ(GetBitmapSource(kRow, 2, source), 1);
    EXPECT_EQ(GetBitmapSource(kRow, 3, source), 0);
    EXPECT_EQ(GetBitmapSource(kRow, 9, source), 1);
    EXPECT_EQ(GetBitmapSource(100, 3, source), 2);
    int16_t w = 0, h = 0;
    EXPECT_EQ(GetBitmapSlotSize(kRow, 2, w, h), 0);
    EXPECT_EQ(w, 3);
    // Clearing also gives up the reservation: the item count drops to 0, so item 2 no longer
    // exists and must be reserved again before use.
    ClearBitmapSet(kRow);
    EXPECT_EQ(GetBitmapSlotSize(kRow, 2, w, h), 1);
    EXPECT_EQ(ResourceManager().BitmapSet(kRow)->itemCount, 0);
}

TEST(ResourceFacade, PaletteFlagsAndBanks)
{
    PaletteSetEntry(200, 1, 2, 3);
    uint8_t r = 0, g = 0, b = 0;
    EXPECT_EQ(PaletteGetEntry(200, r, g, b), 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g, 2);
    EXPECT_EQ(b, 3);
    uint8_t flag = 9;
    // The mode is shared state, so it is set to a known value first. The two toggles then lead to
    // 1 and back to 0.
    SetPaletteMode(0);
    EXPECT_EQ(GetPaletteMode(flag), 0);
    EXPECT_EQ(flag, 0);
    TogglePaletteMode();
    EXPECT_EQ(GetPaletteMode(flag), 0);
    EXPECT_EQ(flag, 1);
    TogglePaletteMode();
    EXPECT_EQ(GetDisplayFlag(flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(SetColourMapBank(1), 1);
    EXPECT_EQ(SetColourMapBank(0), 0);
    int32_t bank = 0;
    EXPECT_EQ(GetColourMapBank(bank), 0);
    // The value passed in matters: 0 is answered with status 0 and 1 with status 2, so bank must
    // be set before the call.
    bank = 1;
    EXPECT_EQ(GetColourMapBank(bank), 2);
    CommitPalette();
    PaletteNoOp();
}

// ---- stream forms -----------------------------------------------------------------------

TEST(StreamForms, PaletteBitmapRoundTripAndDamagedRecords)
{
    uint8_t pixels[6] = {0, 1, 2, 253, 254, 255};
    const tPaletteBitmap bitmap(PackSize(3, 2), pixels);
    tMemoryStream stream;
    WritePaletteBitmap(stream, bitmap);
    // Four bytes of size and 3 * 2 pixels make 10. Width and height are 16-bit with the low byte
    // first, and the pixels follow unchanged, the codes 253 to 255 included.
    ASSERT_EQ(stream.WritePosition(), 10);
    const uint8_t expected[10] = {3, 0, 2, 0, 0, 1, 2, 253, 254, 255};
    EXPECT_EQ(std::memcmp(stream.Data(), expected, 10), 0);

    tPaletteBitmap back;
    ReadPaletteBitmap(stream, back);
    EXPECT_FALSE(stream.Failed());
    ASSERT_EQ(back.width, 3);
    ASSERT_EQ(back.height, 2);
    // The reader allocates its own block from the heap, so the result does not depend on the
    // stream's buffer.
    EXPECT_TRUE(MemInRegion(back.Data()));
    EXPECT_EQ(std::memcmp(back.Data(), pixels, 6), 0);

    struct tCase {
        const char* name;
        std::vector<uint8_t> bytes;
        bool failed;
        int w, h;
    };
    // A zero width is not damage: the height of 7 is kept and no pixels are read. A negative side,
    // or three pixels where 2 * 2 are due, fails the stream and leaves a size of 0 by 0.
    const tCase cases[] = {
        {"empty image", {0, 0, 7, 0}, false, 0, 7},
        {"negative width", {0xFF, 0xFF, 2, 0, 1, 2}, true, 0, 0},
        {"pixels cut short", {2, 0, 2, 0, 1, 2, 3}, true, 0, 0},
    };
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.name);
        // The buffer is declared before the stream that reads from it, so it is destroyed after
        // it.
        std::vector<uint8_t> record = k.bytes;   // the stream holds exactly the record
        tMemoryStream in;
        in.SetBuffer(record.data(), static_cast<int32_t>(record.size()));
        // The target starts with a block of 2 by 2, so the null pointer expected below proves that
        // the old pixels are dropped even when reading fails.
        tPaletteBitmap out(PackSize(2, 2));
        ReadPaletteBitmap(in, out);
        EXPECT_EQ(in.Failed(), k.failed);
        EXPECT_EQ(out.width, k.w);
        EXPECT_EQ(out.height, k.h);
        EXPECT_EQ(out.Data(), nullptr);
    }
}

TEST(StreamForms, DisplayDescription)
{
    tDisplayDescription d;
    // One value is spoiled beforehand, so that finding 1 there shows the call has filled it in.
    d.values[0] = 0;
    EXPECT_EQ(GetDisplayDescription(d), 0);
    const int16_t expected[6] = {1, 64, 640, 480, 10, 16};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d.values[i], expected[i]);
    EXPECT_EQ(d.scale, 1.0);

    tMemoryStream stream;
    WriteDisplayDescription(stream, d);
    // Six 16-bit values and an 8-byte double make 20 bytes, low byte first: 640 is 2 * 256 + 128,
    // 480 is 256 + 224, and 1.0 ends in F0 3F.
    const uint8_t bytes[20] = {1, 0, 64, 0, 128, 2, 224, 1, 10, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    ASSERT_EQ(stream.WritePosition(), 20);
    EXPECT_EQ(std::memcmp(stream.Data(), bytes, 20), 0);
    tDisplayDescription back;
    // Both fields are changed from the expected values first, so a read that did nothing would be
    // noticed.
    back.values[2] = 0;
    back.scale = 0;
    ReadDisplayDescription(stream, back);
    EXPECT_EQ(back.values[2], 640);
    EXPECT_EQ(back.scale, 1.0);
}

}  // namespace
