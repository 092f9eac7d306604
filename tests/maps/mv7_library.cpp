// The MV7 library reader over the generated test libraries: every file of
// tests/maps/fixtures is opened and compared with the values its generator
// (tools/maps/make_fixtures.py) wrote to manifest.txt; then the field
// encodings, definitions, bitmaps and damaged files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/shared_ref.h"
#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "maps/database/database.h"
#include "maps/mv7/mv7_fields.h"
#include "maps/mv7/mv7_library.h"
#include "storage/file_stream.h"

namespace {

const std::string kFixtures = UNITSIM_SOURCE_DIR "/tests/maps/fixtures/";

std::vector<uint8_t> FixtureBytes(const std::string& name)
{
    std::ifstream in(kFixtures + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

tSharedRef<uint8_t> Block(const std::vector<uint8_t>& bytes)
{
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(bytes.size()));
    if (!bytes.empty()) std::memcpy(block.Get(), bytes.data(), bytes.size());
    return block;
}

// A file stream over a copy of the bytes.
void OpenOver(tFileStream& s, const std::vector<uint8_t>& bytes)
{
    s.OpenMemory(Block(bytes), static_cast<int32_t>(bytes.size()));
}

void OpenBytes(tMV7Library& lib, const std::vector<uint8_t>& bytes, uint8_t reuse = 0, uint32_t keepOffsets = 0,
               int32_t deviceKind = -1)
{
    tFileStream s;
    OpenOver(s, bytes);
    lib.OpenStream(s, tString("map.mv7"), reuse, keepOffsets, deviceKind);
}

using tExpected = std::map<std::string, std::string>;

std::vector<std::pair<std::string, tExpected>> Manifest()
{
    std::vector<std::pair<std::string, tExpected>> files;
    std::ifstream in(kFixtures + "manifest.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file;
        std::getline(fields, file, '\t');
        tExpected e;
        std::string field;
        while (std::getline(fields, field, '\t')) {
            const size_t eq = field.find('=');
            e[field.substr(0, eq)] = field.substr(eq + 1);
        }
        files.emplace_back(file, e);
    }
    return files;
}

int64_t Num(const tExpected& e, const char* key)
{
    return std::stoll(e.at(key));
}

std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i)->code);
    return out;
}

TEST(MV7Library, EveryFixtureOpensAsItsGeneratorExpects)
{
    const auto files = Manifest();
    ASSERT_GE(files.size(), 20u);
    for (const auto& [file, e] : files) {
        SCOPED_TRACE(file);
        MV7ClearDefinitionCache();
        const std::vector<uint8_t> bytes = FixtureBytes(file);
        ASSERT_EQ(static_cast<int64_t>(bytes.size()), Num(e, "length"));
        tMV7Library lib;
        OpenBytes(lib, bytes, 0, e.count("keep_offsets") ? 1 : 0);
        ASSERT_EQ(lib.Usable(), Num(e, "usable") != 0);
        EXPECT_EQ(lib.mDisplayDefinition, Num(e, "display"));
        if (!lib.Usable()) continue;
        EXPECT_EQ(lib.mHeader.version, Num(e, "version"));
        EXPECT_EQ(Narrow(lib.mName), e.at("name"));
        EXPECT_EQ(lib.mBase, Num(e, "base"));
        EXPECT_EQ(lib.mBodyEnd, Num(e, "body_end"));
        EXPECT_EQ(lib.mDefinitionCount, Num(e, "definitions"));
        EXPECT_EQ(lib.mFlaggedLine, Num(e, "flagged_line"));
        EXPECT_EQ(lib.mSortRank, Num(e, "sort_rank"));
        EXPECT_EQ(lib.mExtensionOffset, Num(e, "ext_offset"));
        EXPECT_EQ(lib.mExtensionLevel, Num(e, "ext_level"));
        EXPECT_EQ(lib.mExtraSectionOffset, Num(e, "extra_offset"));
        if (Num(e, "ext_offset") != 0) {
            EXPECT_EQ(lib.mNoticeListOffset, Num(e, "notice_offset"));
        }
        EXPECT_EQ(lib.mSearchRecordSize, Num(e, "record_size"));
        // Positions are stored x first; the point keeps y first.
        EXPECT_EQ(lib.mSouthWest.x, Num(e, "sw_x"));
        EXPECT_EQ(lib.mSouthWest.y, Num(e, "sw_y"));
        EXPECT_EQ(lib.mNorthEast.x, Num(e, "ne_x"));
        EXPECT_EQ(lib.mNorthEast.y, Num(e, "ne_y"));
        ASSERT_EQ(lib.mBlockArrayCount, Num(e, "block_arrays"));
        EXPECT_EQ(lib.mBackgroundMap, Num(e, "background"));
        if (lib.mBlockArrayCount > 0) {
            const tBlockArray& a = lib.mBlockArrays[0];
            EXPECT_EQ(a.blockGrid, Num(e, "block_grid0"));
            ASSERT_EQ(a.outlineCount, 5u);
            EXPECT_EQ(a.outline[0].x, Num(e, "outline0_x"));
            EXPECT_EQ(a.outline[0].y, Num(e, "outline0_y"));
            EXPECT_EQ(a.layerCount, Num(e, "layers0"));
            EXPECT_FLOAT_EQ(a.upperScale, std::stof(e.at("upper0")));
        }
        ASSERT_EQ(lib.mSearchIndexCount, Num(e, "search_indexes"));
        EXPECT_EQ(lib.mSearchIndexes[0].itemCount, Num(e, "items0"));
        EXPECT_EQ(lib.mSearchIndexes[0].dataPosition, Num(e, "index_data0"));
        EXPECT_EQ(Narrow(lib.mSearchIndexes[1].name), e.at("index_name1"));
        EXPECT_EQ(lib.mStreetNameCount, Num(e, "street_names"));
        EXPECT_EQ(lib.mPlaceTableCount, Num(e, "place_count"));
        EXPECT_EQ(lib.mPlaceTableFirst, Num(e, "place_first"));
        EXPECT_EQ(lib.mTableBStart, Num(e, "table_b_start"));
        EXPECT_EQ(lib.mTableBEnd, Num(e, "table_b_end"));
        EXPECT_EQ(lib.mTableCData, Num(e, "table_c_data"));
    }
}

struct tPackedCase {
    std::vector<uint8_t> bytes;
    int32_t value;
    int32_t consumed;
};

TEST(MV7Fields, PackedAndCountedEncodings)
{
    const tPackedCase packed32[] = {
        {{0x03, 0, 0, 0}, 1, 1},
        {{0x02, 0x01, 0, 0}, 64, 2},
        {{0xF8, 0xFF, 0xFF, 0xFF}, -1, 4},
        {{0x04, 0x00, 0x01, 0}, 0x2000 >> 0, 3},
    };
    for (const tPackedCase& c : packed32) {
        tFileStream s;
        OpenOver(s, c.bytes);
        int32_t v = 0;
        s.ReadPackedU32(v);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(s.Position(), c.consumed);
    }
    const tPackedCase packed16[] = {{{0xFE, 0, 0}, 254, 1}, {{0xFF, 0x10, 0x27}, 10000, 3}};
    for (const tPackedCase& c : packed16) {
        tFileStream s;
        OpenOver(s, c.bytes);
        uint16_t v = 0;
        s.ReadPackedU16(v);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(s.Position(), c.consumed);
    }
    // A text of length 20000 consumes only its length; the next field follows.
    {
        const std::vector<uint8_t> bytes = {0xFF, 0x20, 0x4E, 'A', 'B', 0, 0, 0};
        tFileStream s;
        OpenOver(s, bytes);
        tString text("old");
        ReadCountedText(s, text);
        EXPECT_TRUE(text.IsEmpty());
        EXPECT_EQ(s.Position(), 3);
    }
    // x = 100, y = 200 in the file is the point {y 200, x 100}.
    {
        const std::vector<uint8_t> bytes = {100, 0, 0, 0, 200, 0, 0, 0};
        tFileStream s;
        OpenOver(s, bytes);
        tMercatorPoint p;
        ReadMV7Position(s, p);
        EXPECT_EQ(p.x, 100);
        EXPECT_EQ(p.y, 200);
    }
    // Fixed 16.8: fraction first, then the integer part.
    {
        const std::vector<uint8_t> bytes = {0x80, 0x05, 0x00, 0x00, 0xF0, 0xD8};
        tFileStream s;
        OpenOver(s, bytes);
        tFixed16_8 a;
        tFixed16_8 b;
        ReadFixed16_8(s, a);
        ReadFixed16_8(s, b);
        EXPECT_DOUBLE_EQ(a.Value(), 5.5);
        EXPECT_TRUE(b.IsNoValue());
    }
}

TEST(MV7Library, DefinitionsAndBitmapsOfTheScene)
{
    // As a load of the map sets starts: the map bitmap row is emptied with
    // the registry (another test's load may have filled it).
    MV7ResetBitmapRegistry();
    ClearBitmapSet(7);
    MV7ClearDefinitionCache();
    tMV7Library lib;
    OpenBytes(lib, FixtureBytes("scene_v6.mv7"));
    ASSERT_TRUE(lib.Usable());
    // Numbers outside the table give no definition rather than definition 0.
    EXPECT_EQ(lib.GetFeatureDefinition(-5), nullptr);
    EXPECT_EQ(lib.GetFeatureDefinition(lib.DefinitionCount()), nullptr);
    const tSharedRef<tFeatureDefinition> town = lib.GetFeatureDefinition(4);
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(town->kind, 1);
    EXPECT_EQ(Narrow(town->name), "Cities");
    EXPECT_EQ(Narrow(town->secondName), "Towns");
    EXPECT_FLOAT_EQ(town->upperScale, 2000.0f);
    EXPECT_EQ(town->extra2, 2);
    EXPECT_EQ(lib.GetFeatureDefinition(4), town);  // the cache hands out the same object
    ASSERT_NE(town->style, nullptr);
    const auto& point = static_cast<const tPointStyle&>(*town->style);
    ASSERT_EQ(point.entryCount, 1);
    EXPECT_EQ(point.entries[0].appearance.symbol, 0);  // read with its own frame: a plain number
    const tSharedRef<tFeatureDefinition> land = lib.GetFeatureDefinition(0);
    ASSERT_NE(land, nullptr);
    const auto& area = static_cast<const tAreaStyle&>(*land->style);
    ASSERT_EQ(area.layerCount, 1);
    EXPECT_EQ(area.layers[0].fill.colour, 12);
    EXPECT_EQ(lib.MapBitmapIndex(static_cast<int16_t>(area.layers[0].fill.pattern), 0), 2);
    EXPECT_EQ(area.rings.shape.headerFlags, 0x8001);
    EXPECT_EQ(lib.GetDefinitionLibraryId(4), lib.mLibraryNumber);

    // Five bitmaps: three with pixels, the oversize one empty, the unmarked
    // one without a column.
    ASSERT_EQ(lib.mBitmapCount, 5);
    EXPECT_EQ(lib.MapBitmapIndex(-1, 0), 20000);
    EXPECT_EQ(lib.MapBitmapIndex(static_cast<int16_t>(0x8000), 0), 0);
    EXPECT_EQ(lib.MapBitmapIndex(static_cast<int16_t>(0x8004), 0), 20000);
    EXPECT_EQ(lib.MapBitmapIndex(static_cast<int16_t>(0x8040), 0), 20000);  // past the table
    EXPECT_EQ(lib.MapBitmapIndex(2, 0), 2);
    EXPECT_EQ(lib.MapBitmapIndex(77, 0), 20000);
    const tBitmapSetRow* row = ResourceManager().BitmapSet(7);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->items[0].image.width, 6);
    EXPECT_EQ(row->items[3].image.width, 0);

    // A second library shares bitmaps by name, except "FILL_TESTS".
    tMV7Library second;
    second.mLibraryNumber = 1;
    OpenBytes(second, FixtureBytes("scene_v5.mv7"));
    ASSERT_TRUE(second.Usable());
    EXPECT_EQ(second.mBitmapTable[0], lib.mBitmapTable[0]);
    EXPECT_EQ(second.mBitmapTable[2], lib.mBitmapTable[2]);
    EXPECT_NE(second.mBitmapTable[1], lib.mBitmapTable[1]);
}

TEST(MV7Library, DefinitionsAreSharedByNameWithinAVersionGroup)
{
    struct tCase {
        const char* file;
        int16_t ownerOfStreets;  // library whose bytes definition 3 uses
    };
    // v5 first; v4 takes from it; v2 does not; a second v5 also finds the
    // first library (the v4 library's key for it is 0).
    const tCase cases[] = {{"scene_v5.mv7", 0}, {"scene_v4.mv7", 0}, {"scene_v2.mv7", 2}, {"background_1003.mv7", 0}};
    tDatabase& db = TheDatabase();
    db.libraries = {};
    MV7ClearDefinitionCache();
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.file);
        tSharedRef<tMV7Library> lib = tSharedRef<tMV7Library>::New();
        lib->mLibraryNumber = static_cast<int16_t>(db.libraries.count);
        OpenBytes(*lib, FixtureBytes(c.file));
        ASSERT_TRUE(lib->Usable());
        EXPECT_EQ(lib->GetDefinitionLibraryId(3), c.ownerOfStreets);
        const bool shared = c.ownerOfStreets != lib->mLibraryNumber;
        EXPECT_EQ(lib->mDefinitionKeys[3] == 0, shared);
        if (shared) {
            EXPECT_EQ(lib->mDefinitionBytes[3], db.libraries[0]->mDefinitionBytes[3]);
            EXPECT_EQ(lib->mDefinitionBitmapTables[3], db.libraries[0]->mBitmapTable);
        }
        // The sixth kind is always this library's own.
        EXPECT_EQ(lib->GetDefinitionLibraryId(11), lib->mLibraryNumber);
        const tSharedRef<tFeatureDefinition> streets = lib->GetFeatureDefinition(3);
        ASSERT_NE(streets, nullptr);
        EXPECT_EQ(Narrow(streets->name), "Streets");
        ASSERT_TRUE(db.libraries.Append(lib));
    }
    db.libraries = {};
    MV7ClearDefinitionCache();
}

TEST(MV7Library, CompanionThenMainKeepsTheCompanionsTables)
{
    tMV7Library lib;
    OpenBytes(lib, FixtureBytes("companion.hdr"), 0, 1);
    ASSERT_TRUE(lib.Usable());
    const uint32_t storedGrid = lib.mBlockArrays[0].blockGrid;
    const tBlockArray* arrays = lib.mBlockArrays.Get();
    OpenBytes(lib, FixtureBytes("companion.mv7"), 1, 0);
    ASSERT_TRUE(lib.Usable());
    EXPECT_EQ(lib.mBlockArrays.Get(), arrays);
    EXPECT_EQ(lib.mBlockArrays[0].blockGrid, storedGrid);
    // With other identification texts the main file is read in full.
    OpenBytes(lib, FixtureBytes("background_1003.mv7"), 1, 0);
    ASSERT_TRUE(lib.Usable());
    EXPECT_NE(lib.mBlockArrays[0].blockGrid, storedGrid);
}

TEST(MV7Library, CutOrFlippedFilesNeverReadOutside)
{
    // A library cut anywhere before the end of its search indexes is
    // unusable; the tail is read only by the search code. The sanitizer
    // build watches every read, also of the byte-flipped copies.
    const std::vector<uint8_t> whole = FixtureBytes("scene_v8.mv7");
    tMV7Library full;
    OpenBytes(full, whole);
    ASSERT_TRUE(full.Usable());
    const auto indexEnd = static_cast<size_t>(full.mSearchIndexes[1].dataPosition);
    for (size_t n = 0; n < indexEnd; n += 37) {
        SCOPED_TRACE(n);
        tMV7Library lib;
        OpenBytes(lib, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_FALSE(lib.Usable());
    }
    // Offsets far past the file in every word of the header block (a
    // version-5 file has no CRC over it, and its sum covers only the fixed
    // header).
    const std::vector<uint8_t> v5 = FixtureBytes("scene_v5.mv7");
    tMV7Library base;
    OpenBytes(base, v5);
    for (size_t i = 26; i + 4 <= base.mBase; ++i) {
        std::vector<uint8_t> far = v5;
        far[i] = 0xF0;
        far[i + 1] = far[i + 2] = far[i + 3] = 0xFF;
        tMV7Library lib;
        OpenBytes(lib, far);
        EXPECT_LE(lib.mBlockArrayCount, 3u);
    }
    for (size_t i = 0; i < whole.size(); i += 13) {
        std::vector<uint8_t> flipped = whole;
        flipped[i] ^= 0xFF;
        tMV7Library lib;
        OpenBytes(lib, flipped);
        if (lib.Usable()) {
            EXPECT_GT(lib.mDefinitionCount, 0);
            EXPECT_LE(lib.mBlockArrayCount, 3u);
        }
    }
}

TEST(MV7Library, BuiltInStorageDecidesRankAndTheBuiltInMap)
{
    // Device kinds: 0 the built-in background-map storage, 3 a card.
    struct tCase {
        const char* file;
        int32_t deviceKind;
        uint8_t builtInStorage;
        uint8_t builtInMap;
        uint32_t rank;
    };
    const tCase cases[] = {
        {"background_1003.mv7", 0, 1, 1, 100},  // "BakRom1", version 5
        {"background_1003.mv7", 3, 0, 0, 1000},
        {"background_1003.mv7", -1, 0, 0, 1000},  // memory: no device
        {"scene_v5.mv7", 0, 1, 0, 100},          // another name
        {"scene_v6.mv7", 0, 1, 0, 500},          // from version 6 the file's rank
        {"scene_v6.mv7", 3, 0, 0, 500},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " on kind " + std::to_string(c.deviceKind));
        tMV7Library lib;
        OpenBytes(lib, FixtureBytes(c.file), 0, 0, c.deviceKind);
        ASSERT_TRUE(lib.Usable());
        EXPECT_EQ(lib.mBuiltInStorage, c.builtInStorage);
        EXPECT_EQ(lib.mBuiltInMap, c.builtInMap);
        EXPECT_EQ(lib.mSortRank, c.rank);
    }
}

TEST(MV7Library, BuiltInLibrariesNeverShareDefinitions)
{
    // A built-in library neither takes definitions from the card library
    // before it nor gives its own to the card library after it.
    tDatabase& db = TheDatabase();
    db.libraries = {};
    MV7ClearDefinitionCache();
    const int32_t kinds[] = {3, 0, 3};
    const int16_t owners[] = {0, 1, 0};
    for (int32_t i = 0; i < 3; ++i) {
        tSharedRef<tMV7Library> lib = tSharedRef<tMV7Library>::New();
        lib->mLibraryNumber = static_cast<int16_t>(i);
        OpenBytes(*lib, FixtureBytes("scene_v5.mv7"), 0, 0, kinds[i]);
        ASSERT_TRUE(lib->Usable());
        EXPECT_EQ(lib->GetDefinitionLibraryId(3), owners[i]) << i;
        ASSERT_TRUE(db.libraries.Append(lib));
    }
    db.libraries = {};
    MV7ClearDefinitionCache();
}

TEST(MV7Library, IndexItemCountBoundedByTheFile)
{
    // Index 0 of scene_v5 holds 4 items of 6 bytes; its packed count is the
    // byte before the items. The file has room after the items' start for
    // 60 items and no more.
    const std::vector<uint8_t> v5 = FixtureBytes("scene_v5.mv7");
    tMV7Library whole;
    OpenBytes(whole, v5);
    ASSERT_TRUE(whole.Usable());
    const auto at = static_cast<size_t>(whole.mSearchIndexes[0].dataPosition) - 1;
    ASSERT_EQ(v5[at], (4 << 1) | 1);
    const int32_t room = static_cast<int32_t>((v5.size() - at - 1) / 6);
    struct tCase {
        int32_t count;
        bool usable;
    };
    for (const tCase c : {tCase{0, true}, tCase{room, true}, tCase{room + 1, false}, tCase{127, false}}) {
        std::vector<uint8_t> bytes = v5;
        bytes[at] = static_cast<uint8_t>((c.count << 1) | 1);
        tMV7Library lib;
        OpenBytes(lib, bytes);
        EXPECT_EQ(lib.Usable(), c.usable) << c.count;
        if (c.usable) {
            EXPECT_EQ(lib.mSearchIndexes[0].itemCount, c.count);
        }
    }
}

}  // namespace
