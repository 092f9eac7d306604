// The chart set scan at map load: which set file of the cards the unit
// opens (the chosen one, else the first usable one), the format its name
// gives, the contexts made from it, the workspace given back when the map
// source is not the charts, and the chart palette written once per set. A
// chosen set that cannot be read is named to the user and never replaced by
// another.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_scale.h"
#include "charts/adapter/chart_sets.h"
#include "graphics/resource_facade.h"
#include "maps/database/chart_host_hooks.h"
#include "maps/database/map_drawing_task.h"
#include "maps/database/map_options.h"
#include "maps/database/map_sets.h"
#include "storage/drive_manager.h"
#include "maps/support/database_fixture.h"
#include "userdata/data_store.h"
#include "support/task_harness.h"

namespace {

const std::string kDemo = UNITSIM_SOURCE_DIR "/tools/charts/demo/";

std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += char(s.CharAt(i)->code);
    return out;
}

// The catalogue's file names (a map folder lists whole host paths), and the
// part after the last separator.
std::vector<tCatalogFile> CatalogueFiles()
{
    std::vector<tCatalogFile> out;
    int16_t count = 0;
    TheDriveManager().GetCatalogFileCount(count);
    for (int16_t i = 0; i < count; ++i) {
        tCatalogFile file;
        if (TheDriveManager().GetCatalogFile(i, file) == 0) out.push_back(file);
    }
    return out;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The map notices raised, as the user would read them.
std::vector<std::string> gNotices;
void CollectNotice(const tString& text)
{
    gNotices.push_back(Narrow(text));
}

class ChartSetScan : public MapDatabaseTest {
protected:
    void TearDown() override
    {
        if (!IsSkipped()) {
            EXPECT_TRUE(InTask([] { ReleaseChartContexts(); }));
        }
        SetChartFileTable({});
        SetMapNoticeSink(nullptr);
        ResetMapNoticesShown();
        MapDatabaseTest::TearDown();
    }
    // Puts files of these names (copies of the source file, or n bytes of
    // zeros when the source is empty) into the map folder, in order.
    void PutFiles(const std::vector<std::pair<std::string, std::string>>& files, size_t zeros = 512)
    {
        std::vector<std::string> paths;
        for (const auto& [name, source] : files) {
            const std::string path = folder + "/" + name;
            if (source.empty()) {
                std::ofstream(path, std::ios::binary) << std::string(zeros, '\0');
            } else {
                std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
            }
            paths.push_back(path);
        }
        UseMapFolder(paths);
    }
    // Scans with this chart name chosen and the map source given; the file
    // name of the set entered ("" for none) and its format flag.
    std::pair<std::string, int32_t> Scan(const std::string& chosen, int32_t source = kMapSourceCharts)
    {
        std::string name;
        int32_t format = -1;
        EXPECT_TRUE(InTask([&] {
            tMapDataOptions options;
            (void)LoadMapOptions(0, options);
            options.datasetChoice = source;
            // The page stores the catalogue's name of the file.
            options.chartName = tString(chosen.c_str());
            for (const tCatalogFile& file : CatalogueFiles())
                if (!chosen.empty() && BaseName(Narrow(file.name)) == chosen) options.chartName = file.name;
            StoreMapOptions(0, options);
            (void)InitChartSupport();
            const int32_t id = ScannedChartSetFile();
            for (const tCatalogFile& file : CatalogueFiles())
                if (file.fileId == id) name = BaseName(Narrow(file.name));
            const tChartContext* c = id >= 0 ? ChartContextAt(1) : nullptr;
            format = c != nullptr ? c->formatFlag : -1;
        }));
        return {name, format};
    }
    void SetUp() override
    {
        MapDatabaseTest::SetUp();
        InstallMapsChartHost();
        gNotices.clear();
        ResetMapNoticesShown();
        SetMapNoticeSink(CollectNotice);
        folder = std::filesystem::temp_directory_path() / ("chart_sets_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    std::string folder;
};

// The catalogue lists the map folder by name; the scan takes the first
// usable set unless a chosen one is on the card. A chosen file of 512 bytes
// or less is no chart set: it is named, and no other set stands in for it.
TEST_F(ChartSetScan, ChoosesTheNamedSetElseTheFirstUsable)
{
    PutFiles({{"SMALL.NV2", ""}, {"ALPHA.NV2", kDemo + "DEMOSET.NV2"}, {"BRAVO.NAV", kDemo + "DEMOSET.NAV"}});
    struct tCase {
        const char* what;
        std::string chosen;
        std::string entered;
        int32_t format;
        bool named;  // SMALL.NV2 named in a notice
    };
    const tCase cases[] = {
        {"no name: the first longer than 512 bytes", "", "ALPHA.NV2", 1, false},
        {"the named set", "BRAVO.NAV", "BRAVO.NAV", 0, false},
        {"a name on no card: the first usable", "MISSING.NV2", "ALPHA.NV2", 1, false},
        {"a named file of 512 bytes: none, and named", "SMALL.NV2", "", -1, true},
    };
    for (const tCase& c : cases) {
        gNotices.clear();
        ResetMapNoticesShown();
        const auto [name, format] = Scan(c.chosen);
        EXPECT_EQ(name, c.entered) << c.what;
        EXPECT_EQ(format, c.format) << c.what;
        if (c.named) {
            ASSERT_EQ(gNotices.size(), 1u) << c.what;
            EXPECT_NE(gNotices[0].find("SMALL.NV2 is damaged"), std::string::npos) << gNotices[0];
        } else {
            EXPECT_TRUE(gNotices.empty()) << c.what;
        }
    }
}

TEST_F(ChartSetScan, TheFormatComesFromNv2AfterTheFirstCharacter)
{
    // "nv2" at the start of the name is not the second format; a set whose
    // header says otherwise is not opened, so a first-format set is used.
    PutFiles({{"NV2DEMO.NAV", kDemo + "DEMOSET.NAV"}, {"UPPER.NV2", kDemo + "DEMOSET.NV2"}});
    EXPECT_EQ(Scan("NV2DEMO.NAV"), std::make_pair(std::string("NV2DEMO.NAV"), 0));
    EXPECT_EQ(Scan("UPPER.NV2"), std::make_pair(std::string("UPPER.NV2"), 1));
}

TEST_F(ChartSetScan, NoSetLeavesEveryContextWithoutCharts)
{
    PutFiles({{"SMALL.NV2", ""}});
    EXPECT_EQ(Scan("").first, "");
    EXPECT_EQ(ChartFileCount(), 0);
}

// Away from the charts the workspace is given back; back to them it is made
// again on first use.
TEST_F(ChartSetScan, SourceSwitchedAwayAndBack)
{
    PutFiles({{"ALPHA.NV2", kDemo + "DEMOSET.NV2"}});
    EXPECT_EQ(Scan("").first, "ALPHA.NV2");
    EXPECT_TRUE(ChartWorkspaceAllocated());
    EXPECT_EQ(Scan("", kMapSourceCardMaps).first, "");
    EXPECT_FALSE(ChartWorkspaceAllocated());
    EXPECT_EQ(Scan("").first, "ALPHA.NV2");
    EXPECT_TRUE(ChartWorkspaceAllocated());
}

// The palette is written when the set changes, and only then; the colours
// land in entries 172..187.
TEST_F(ChartSetScan, OnePaletteWritePerSet)
{
    PutFiles({{"ALPHA.NV2", kDemo + "DEMOSET.NV2"}, {"BRAVO.NAV", kDemo + "DEMOSET.NAV"}});
    (void)Scan("ALPHA.NV2");
    const int32_t writes = ChartPaletteWrites();
    const int32_t set = LoadedChartPaletteSet();
    EXPECT_TRUE(set == 0 || set == 1 || set == 2);
    (void)Scan("ALPHA.NV2");
    EXPECT_EQ(ChartPaletteWrites(), writes) << "same set again";
    (void)Scan("BRAVO.NAV");
    EXPECT_EQ(LoadedChartPaletteSet(), kChartPaletteFirstFormat);
    EXPECT_EQ(ChartPaletteWrites(), writes + 1);
    for (int32_t c = 0; c < kChartPaletteColours; ++c) {
        uint8_t r = 0, g = 0, b = 0;
        PaletteGetEntry(uint8_t(kChartPaletteFirst + c), r, g, b);
        EXPECT_EQ(uint32_t(r) << 16 | uint32_t(g) << 8 | b, ChartPaletteColour(kChartPaletteFirstFormat, c)) << c;
    }
}

}  // namespace

namespace {

// The chart scale at a position (request 10008) on the demo set: the chart
// context 0 chooses for the map's scale, a finer one (not finer than the
// limit) or a coarser one, and the fall-backs finer -> this -> coarser.
TEST_F(ChartSetScan, ChartScaleAtAPointAndItsFallBacks)
{
    PutFiles({{"ALPHA.NV2", kDemo + "DEMOSET.NV2"}});
    EXPECT_EQ(Scan("").first, "ALPHA.NV2");
    const double toRadians = 3.14159265358979 / 180;
    const tMercatorPoint harbour = LatLonToMercator({50.85 * toRadians, -1.36 * toRadians});
    const auto ask = [&](double scale, double limit, int32_t direction) {
        uint8_t found = 9;
        double value = -1;
        EXPECT_TRUE(InTask([&] { ChartScaleAtPoint(harbour, scale, limit, direction, found, value); }));
        if (found == 0) {
            EXPECT_EQ(value, 0.0);
        }
        return found != 0 ? value : 0.0;
    };
    // Each direction a chart level apart: finer half, coarser twice this
    // (within the latitude factor of the chosen view).
    const double here = ask(20.0, 0.0, kChartScaleThis);
    ASSERT_GT(here, 0.0);
    EXPECT_NEAR(ask(20.0, 0.0, kChartScaleFiner) * 2, here, here * 0.02);
    EXPECT_GT(ask(20.0, 0.0, kChartScaleCoarser), here);
    // The general chart's coarsest level, a level above that for 80.
    const double coarsest = ask(150.0, 0.0, kChartScaleThis);
    EXPECT_NEAR(coarsest, 2 * ask(80.0, 0.0, kChartScaleThis), coarsest * 0.02);
    struct tCase {
        const char* what;
        double scale, limit;
        int32_t direction;
        double want;  // the answer of another direction, 0 for none
    };
    const tCase cases[] = {
        {"finer than the limit falls back to this scale", 20.0, 20.0, kChartScaleFiner, here},
        {"a finer chart within the limit", 20.0, 1.0, kChartScaleFiner, ask(20.0, 0.0, kChartScaleFiner)},
        {"past the coarsest: this scale falls back to coarser, which has none", 1600.0, 0.0, kChartScaleThis, 0.0},
        {"finer -> this -> coarser, none of them", 1600.0, 1200.0, kChartScaleFiner, 0.0},
        {"coarser: the general chart's coarsest level, which holds the whole chart", 80.0, 0.0, kChartScaleCoarser,
         coarsest},
        {"coarser than the coarsest gives up", 800.0, 0.0, kChartScaleCoarser, 0.0},
    };
    for (const tCase& c : cases) EXPECT_DOUBLE_EQ(ask(c.scale, c.limit, c.direction), c.want) << c.what;
}

TEST_F(ChartSetScan, ChartScaleWithoutAChartSetIsNone)
{
    PutFiles({{"SMALL.NV2", ""}});
    EXPECT_EQ(Scan("").first, "");
    uint8_t found = 9;
    double value = -1;
    ChartScaleAtPoint(tMercatorPoint{}, 20.0, 0.0, kChartScaleThis, found, value);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(value, 0.0);
}

}  // namespace
