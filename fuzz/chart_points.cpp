// Fuzz target: a chart set file of arbitrary content, opened as a
// second-format set; around each map's centre a view is chosen and every
// point layer of it drawn into a 1024 x 768 picture: soundings, annotations
// placed by their dspcnt entries, symbols chosen by attributes, navigation
// aids grouped by position with their light sectors; in both symbol styles,
// at rotation 0 and 30 degrees, in metres and fathoms, with the categories
// on and off. Every call must end with a result and write only inside the
// picture: no crash, no hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/chart_layers.h"
#include "charts/engine/chart_lights.h"
#include "charts/engine/chart_points.h"
#include "charts/engine/geodesy.h"
#include "charts/engine/wk_engine.h"
#include "charts/raster/wk_chart_art.h"
#include "charts/raster/wk_glyph.h"
#include "charts/raster/wk_raster.h"

namespace {

struct Engine {
    std::vector<uint32_t> words = std::vector<uint32_t>(1024 / 8 * 768);
    wkBitmap bm;
    std::vector<double> sines = std::vector<double>(kWkSineCount);
    std::vector<uint8_t> fillA = std::vector<uint8_t>(kWkFillWorkAreaA), fillB = std::vector<uint8_t>(kWkFillWorkAreaB);
    wkFont fonts[9];
    Engine()
    {
        InitBitmap(&bm, 1024, 768, words.data());
        InstallWorkingStorage({sines, fillA, fillB});
        for (int32_t i = 0; i < 9; ++i) {
            InitChartFont(&fonts[i], i);
            RegisterFont(&fonts[i], i);
        }
        InstallChartSymbols(&bm);
        DefineFillPattern(kWkDashPatterns, 0, 8, 1, 1, 6);
        SetEngineBitmap(&bm);
    }
};

void DrawPointLayers(wkViewContext* view, swkDrawOptions* options)
{
    static swkLayerContext layer;
    int32_t layers = 0;
    for (int32_t first = 1; layers < 64 && ReadNextLayerHeader(&view->map, &layer, first) == kWkSuccess; first = 0) {
        ++layers;
        if ((layer.classByte & 3) == 0) (void)RenderPointLayer(view, options, &view->map, &layer);
    }
}

void DrawViews(const swkChartFileRef& ref)
{
    static wkViewContext view;
    if (InitMapContext(&view, 1024, 768) != kWkSuccess) return;
    int32_t added = 0;
    (void)LoadChartList(&view, &ref, 1, &added);
    static swkMapList charts;
    charts = view.charts;
    for (int32_t i = 0; i < charts.count && i < 3; ++i) {
        const swkMapHeader& h = charts.entries[i];
        const PwkMeter centre{int32_t((int64_t(h.lowerLeft.x) + h.upperRight.x) / 2),
                              int32_t((int64_t(h.lowerLeft.y) + h.upperRight.y) / 2)};
        int32_t changed = 0;
        if (WkIsError(ChooseChartsForView(&view, &centre, 1, 0.5 + 2 * i, 0, 1, &changed))) continue;
        if (InitChartEngine(&view) != kWkSuccess) continue;
        wkRotation rotation;
        InitRotation(&rotation);
        SetRotationAngle(&rotation, i == 1 ? 30.0 : 0.0);
        SetRotationPivot(&rotation, 512, 384);
        swkDrawOptions options;
        options.projection = &rotation;
        options.symbolStyle = 2 - i % 2;
        options.depthUnit = 1 + 2 * (i % 2);
        DrawPointLayers(&view, &options);
        options.navAidsShown = options.textShown = options.soundingsShown = kWkSwitchOff;
        DrawPointLayers(&view, &options);
    }
    ClearLightList();
    ClearMarkList();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Engine engine;
    if (size > (1u << 20)) return 0;
    tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(size) + 1);
    if (bytes == nullptr) return 0;
    if (size > 0) std::memcpy(bytes.Get(), data, size);
    tChartFileEntry entry;
    entry.formatFlag = 1;
    entry.memory = bytes;
    entry.memoryLength = static_cast<int32_t>(size);
    SetChartFileTable({entry});
    swkChartFileRef ref;
    if (OpenChartSetFile(0, &ref)) DrawViews(ref);
    CloseChartChannel(0);
    SetChartFileTable({});
    return 0;
}
