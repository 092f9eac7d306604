// The titles the Map Data page lists chart sets by, read from the set
// files on a card: the demo sets of both layouts, and files whose title is
// missing, cut short or runs past the file's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "plotter/pages/map_options_page.h"
#include "plotter/support/raster_card.h"
#include "storage/drive_manager.h"
#include "support/oracle.h"

namespace {

std::vector<uint8_t> Demo(const char* name)
{
    std::ifstream in(std::string(UNITSIM_SOURCE_DIR "/tools/charts/demo/") + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Narrowed(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += char(s.CharAt(i)->code);
    return out;
}

TEST(ChartSetTitle, ReadFromBothLayouts)
{
    if (std::system("command -v mcopy >/dev/null 2>&1") != 0) ORACLE_MISSING() << "mtools needed";
    const std::vector<uint8_t> nv2 = Demo("DEMOSET.NV2");
    const std::vector<uint8_t> nav = Demo("DEMOSET.NAV");
    ASSERT_FALSE(nv2.empty());
    ASSERT_FALSE(nav.empty());
    // The newer layout with a set header shorter than 58: no title.
    std::vector<uint8_t> shortHeader = nv2;
    shortHeader[16] = 40;
    shortHeader[17] = 0;
    // The older layout whose tag list runs into zeros up to the file's end
    // without its title tag or a closing tag: the walk stops at the end.
    std::vector<uint8_t> cut(nav.begin(), nav.begin() + 600);
    cut[17] = 9;  // a title tag the list does not hold
    const std::string kept = "Solent Demo Classic";
    const auto at = std::search(cut.begin(), cut.end(), kept.begin(), kept.end());
    ASSERT_NE(at, cut.end());
    std::fill(at + std::ptrdiff_t(kept.size()), cut.end(), uint8_t(0));
    // The older layout, 512 bytes or less: no title.
    const std::vector<uint8_t> small(nav.begin(), nav.begin() + 512);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool newer;
        const char* title;
    } cases[] = {
        {"SET.NV2", nv2, true, "Solent Demo Charts"},
        {"SET.NAV", nav, false, "Solent Demo Classic"},
        {"SHORT.NV2", shortHeader, true, ""},
        {"CUT.NAV", cut, false, ""},
        {"SMALL.NAV", small, false, ""},
    };
    const std::string folder = (std::filesystem::temp_directory_path() / "chart_set_title").string();
    std::filesystem::create_directories(folder);
    tCardFiles files;
    for (const auto& c : cases) files.push_back({c.name, c.bytes});
    std::string error;
    ASSERT_TRUE(MountRasterCard(folder, files, error)) << error;
    std::map<std::string, tCatalogFile> catalogue;
    int16_t count = 0;
    TheDriveManager().GetCatalogFileCount(count);
    for (int16_t n = 0; n < count; ++n) {
        tCatalogFile file;
        if (TheDriveManager().GetCatalogFile(n, file) != 0) continue;
        std::string name = Narrowed(file.name);
        for (char& ch : name) ch = char(std::toupper(uint8_t(ch)));
        catalogue[name] = file;
    }
    for (const auto& c : cases) {
        ASSERT_EQ(catalogue.count(c.name), 1u) << c.name;
        tString title("x");
        EXPECT_TRUE(ReadChartSetTitle(catalogue[c.name], title, c.newer)) << c.name;
        EXPECT_EQ(Narrowed(title), c.title) << c.name;
    }
    UnmountRasterCard();
    std::filesystem::remove_all(folder);
}

}  // namespace
