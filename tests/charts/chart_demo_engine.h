// The engine picture tests of the demo charts share this: the demo set in
// memory with a view on it and the engine set up over a 1024 x 768 picture
// (working storage, fonts, symbols), the picture as a PNG in the chart
// palette, and its comparison with a reviewed golden
// (UNITSIM_UPDATE_GOLDEN=1 rewrites the golden).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/wk_engine.h"
#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_glyph.h"
#include "charts/support/raster_model.h"
#include "chart_memory.h"
#include "platform/png_writer.h"
#include "support/png_io.h"

// The chart palette of the second chart format (presentation mode 0).
inline constexpr uint8_t kChartPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0xB4, 0xC8, 0x6D}, {0xFE, 0xDC, 0x69}, {0x00, 0x00, 0xFF},
    {0xCC, 0x00, 0xCC}, {0x82, 0xE7, 0xEE}, {0xEA, 0xEA, 0xEA}, {0x96, 0x96, 0x96}, {0xFF, 0x33, 0x00},
    {0x22, 0xB4, 0x22}, {0xFF, 0xFF, 0x00}, {0x00, 0xFF, 0xFF}, {0x96, 0x51, 0xC7}, {0xDE, 0xF7, 0xFC},
    {0xFF, 0xFF, 0xFF}};

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture of chart colour indices as an indexed PNG.
inline std::vector<uint8_t> ChartPng(int32_t w, int32_t h, const std::vector<uint8_t>& px)
{
    uint8_t rgb[768] = {};
    for (int i = 0; i < 16; ++i) std::memcpy(rgb + 3 * i, kChartPalette[i], 3);
    std::vector<uint8_t> png;
    PngEncodeIndexed(w, h, px.data(), static_cast<size_t>(w), rgb, png);
    return png;
}

// Compares the 1024 x 768 picture with tests/charts/golden/<name>.png by
// colour; the picture made is left in the test's temporary folder.
inline void CompareChartGolden(const std::string& name, const std::vector<uint8_t>& px)
{
    const std::vector<uint8_t> png = ChartPng(1024, 768, px);
    const std::string path = std::string(UNITSIM_SOURCE_DIR "/tests/charts/golden/") + name + ".png";
    if (std::getenv("UNITSIM_UPDATE_GOLDEN") != nullptr) PngWriteFile(path, png);
    const std::string fresh = ::testing::TempDir() + name + ".png";
    PngWriteFile(fresh, png);
    int w = 0, h = 0;
    std::vector<uint32_t> want, got;
    ASSERT_TRUE(PngReadFileArgb(path, w, h, want)) << path;
    ASSERT_TRUE(PngReadFileArgb(fresh, w, h, got));
    size_t differ = 0;
    for (size_t i = 0; i < want.size() && i < got.size(); ++i) differ += want[i] != got[i];
    EXPECT_EQ(differ, 0u) << name << ": pixels differ from the reviewed golden (new picture " << fresh << ")";
}

// The demo set in memory, its maps listed in a view, the engine set up over
// a 1024 x 768 picture with the chart fonts and symbols.
class tDemoEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseMemoryCharts({ReadBytes(UNITSIM_SOURCE_DIR "/tools/charts/demo/DEMOSET.NV2")});
        ASSERT_TRUE(OpenChartSetFile(0, &ref));
        view = new wkViewContext;
        ASSERT_EQ(InitMapContext(view, 1024, 768), kWkSuccess);
        int32_t added = 0;
        ASSERT_EQ(LoadChartList(view, &ref, 1, &added), kWkSuccess);
        sines.resize(kWkSineCount);
        fillA.resize(kWkFillWorkAreaA);
        fillB.resize(kWkFillWorkAreaB);
        InstallWorkingStorage({sines, fillA, fillB});
        SetEngineBitmap(&picture.bm);
        // The adapter's start-up installs the chart fonts and symbols.
        static wkFont fonts[9];
        for (int32_t i = 0; i < 9; ++i) {
            InitChartFont(&fonts[i], i);
            RegisterFont(&fonts[i], i);
        }
        InstallChartSymbols(&picture.bm);
        // The dash patterns of set 0, as every redraw of the unit defines
        // them (limits and light sector legs are dashed).
        DefineFillPattern(kWkDashPatterns, 0, 8, 1, 1, 6);
    }
    void TearDown() override
    {
        SetEngineBitmap(nullptr);
        SetDrawAbortHook(nullptr);
        InstallWorkingStorage({});
        delete view;
        CloseChartChannel(0);
        SetChartFileTable({});
    }

    swkChartFileRef ref;
    wkViewContext* view = nullptr;
    std::vector<double> sines;
    std::vector<uint8_t> fillA, fillB;
    RasterPicture picture{1024, 768};
};
