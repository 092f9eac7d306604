// The category and subcategory names that Map Categories Drawn and Find list
// for the unit's own maps: the world background map, the regional demo map
// and the tide station map that ship with the program (every feature
// definition but the sub-block containers gives its name and second name),
// and the vector chart category with its subcategories. Each is shown in the
// unit's language; in Russian (the Cyrillic page, where no English text can
// stand for a translation) not one keeps its English text. A name no map of
// the unit's own uses is shown as the map gives it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "charts/adapter/chart_host.h"
#include "maps/mv7/mv7_library.h"
#include "search/pages/map_category_names.h"
#include "storage/file_stream.h"

namespace {

constexpr int32_t kCyrillicSlot = 7;

std::string NameText(const tString& s)
{
    int32_t n = 0;
    const tSharedRef<char> text = s.ToText(&n);
    return text.Get() != nullptr ? std::string(text.Get(), static_cast<size_t>(n)) : std::string();
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return at + 4 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                    uint32_t(b[at + 3]) << 24
                              : 0;
}

// The category and subcategory names of a map library's bytes, read as from
// a device of that kind (0 the unit's built-in storage).
void AddDefinitionNames(const uint8_t* bytes, size_t size, int32_t deviceKind, std::set<std::string>& names)
{
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(size));
    std::memcpy(block.Get(), bytes, size);
    tMV7Library lib;
    tFileStream s;
    s.OpenMemory(block, static_cast<int32_t>(size));
    lib.OpenStream(s, tString("shipped"), 0, 0, deviceKind);
    for (int16_t n = 0; n < lib.DefinitionCount(); ++n) {
        const tSharedRef<tFeatureDefinition> def = lib.GetFeatureDefinition(n);
        if (def == nullptr || def->kind == 4 || def->name.IsEmpty()) continue;
        names.insert(NameText(def->name));
        if (!def->secondName.IsEmpty()) names.insert(NameText(def->secondName));
    }
}

// The names of a shipped map file: a map library, or the world background
// map's image, whose directory (A5 5A, the file count at byte 10, then ten
// bytes a file: offset, length, code) lists the libraries in it.
std::set<std::string> ShippedMapNames(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::set<std::string> names;
    if (bytes.size() < 14) return names;
    if (bytes[0] != 0xA5 || bytes[1] != 0x5A) {
        AddDefinitionNames(bytes.data(), bytes.size(), -1, names);
        return names;
    }
    const uint32_t count = Le32(bytes, 10) & 0xFFFF;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = Le32(bytes, 14 + 10 * i), length = Le32(bytes, 18 + 10 * i);
        if (length > 0 && size_t(offset) + length <= bytes.size()) AddDefinitionNames(&bytes[offset], length, 0, names);
    }
    return names;
}

TEST(MapCategoryNames, EveryNameOfTheUnitsOwnMapsIsShownInTheLanguage)
{
    std::set<std::string> names;
    for (const char* file : {"/tools/maps/demo/BackGroundMap16.sp0", "/tools/maps/demo/DEMO.MV7",
                             "/tools/tides/demo/STATIONS.MV7"}) {
        const std::set<std::string> own = ShippedMapNames(UNITSIM_SOURCE_DIR + std::string(file));
        EXPECT_FALSE(own.empty()) << file;
        names.insert(own.begin(), own.end());
    }
    names.insert(kChartCategory);
    for (const char* sub : kChartSubcategories) names.insert(sub);
    for (const std::string& name : names) {
        EXPECT_NE(NameText(ShownCategoryName(tString(name.c_str()), kCyrillicSlot)), name) << name;
        EXPECT_EQ(NameText(ShownCategoryName(tString(name.c_str()), 0)), name);
    }
    EXPECT_EQ(NameText(ShownCategoryName(tString("Survey lines"), kCyrillicSlot)), "Survey lines");
}

}  // namespace
