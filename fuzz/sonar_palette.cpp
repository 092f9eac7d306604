// Fuzz target: sonar palette files as a card could hold them, and the
// stored forms of the sonar chart records (zoom state, display options,
// custom palettes) as a damaged data file could hold them. A parsed palette
// then builds a colour map and draws a column through it.
//
// Input: the file's bytes (the records read the same bytes).
#include <cstddef>
#include <cstdint>

#include "foundation/streams.h"
#include "sonar/sonar_chart_records.h"
#include "sonar/sonar_picture.h"

namespace {

void Load(tMemoryStream& s, const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) s.WriteU8(data[i]);
    (void)s.SetSize(static_cast<int16_t>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4000) return 0;
    {
        tMemoryStream s;
        Load(s, data, size);
        tSonarPaletteFile file;
        const int32_t result =
            SonarParsePaletteFile(s, file, [](uint8_t r, uint8_t g, uint8_t b) { return static_cast<uint8_t>((r ^ g ^ b) % 188); });
        if (result == kPaletteOk) {
            tSonarColourMap map;
            map.Build(file.threeBands ? 8 : 6, data[size > 0 ? size - 1 : 0], 77, file.bands.band[1], file.bands, false);
            uint8_t column[64];
            uint8_t out[64];
            for (int i = 0; i < 64; ++i) column[i] = static_cast<uint8_t>(i * 4);
            tSonarColumnArgs args;
            args.samples = column;
            args.count = 64;
            args.height = 64;
            args.surfaceRow = 10;
            args.bottomRow = 40;
            args.lineMode = true;
            args.firstPixel = true;
            (void)SonarDrawColumn(map, args, {out, 1, 64, 5});
        } else if (result != kPaletteBadFile) {
            __builtin_trap();
        }
    }
    {
        tMemoryStream s;
        Load(s, data, size);
        tSonarChartZoomState zoom;
        ReadChartZoomState(s, zoom);
    }
    {
        tMemoryStream s;
        Load(s, data, size);
        tSonarChartOptions options;
        ReadChartOptions(s, options);
        for (uint8_t v : options.switches) {
            if (v > 1) __builtin_trap();
        }
    }
    {
        tMemoryStream s;
        Load(s, data, size);
        tSonarRegionsPalette regions;
        for (tSonarPaletteBand& band : regions.band) ReadSonarPaletteBand(s, band);
    }
    return 0;
}
