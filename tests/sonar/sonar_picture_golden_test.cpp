// Pixel goldens of sonar pictures drawn from fixed columns: a scrolling
// chart strip in the bottom colour tracking palette (bands, leading edges,
// blank mode above the bottom) and a zoomed strip, and the flasher's ring of
// one column. tests/sonar/golden/<name>.png holds the reviewed pictures;
// UNITSIM_UPDATE_GOLDEN=1 rewrites them after a deliberate change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "sonar/sonar_flasher.h"
#include "sonar/sonar_picture.h"
#include "support/png_io.h"

namespace {

constexpr int32_t kRows = 1920;

// A column of a sloping bottom at row b with a fish at row f (none when f
// is negative) and some surface clutter.
std::vector<uint8_t> Column(int32_t b, int32_t f, int32_t seed)
{
    std::vector<uint8_t> c(kRows);
    uint32_t noise = static_cast<uint32_t>(seed) * 2654435761u;
    for (int32_t i = 0; i < kRows; ++i) {
        noise = noise * 1103515245u + 12345u;
        int32_t v = static_cast<int32_t>((noise >> 16) % 25);
        if (i < 90) v += 160 - i;
        if (f >= 0 && i >= f && i < f + 24) v += 140;
        if (i >= b) v += std::max(0, 230 - (i - b) / 2);
        c[static_cast<size_t>(i)] = static_cast<uint8_t>(std::min(v, 255));
    }
    return c;
}

std::string Compare(const std::string& name, int32_t w, int32_t h, const uint8_t* pixels)
{
    std::filesystem::path golden = std::filesystem::path(UNITSIM_SOURCE_DIR) / "tests" / "sonar" / "golden" / name;
    golden.replace_extension(".png");
    const char* update = std::getenv("UNITSIM_UPDATE_GOLDEN");
    if (update != nullptr && std::strcmp(update, "1") == 0) return WritePng(golden.string(), w, h, pixels) ? "" : "cannot write";
    int32_t gw = 0, gh = 0;
    std::vector<uint8_t> expected;
    if (!ReadPng(golden.string(), gw, gh, expected)) return "no golden " + golden.string();
    if (gw != w || gh != h || std::memcmp(expected.data(), pixels, static_cast<size_t>(w) * h) != 0) {
        std::filesystem::path actual = std::filesystem::temp_directory_path() / name;
        actual.replace_extension(".actual.png");
        (void)WritePng(actual.string(), w, h, pixels);
        return "differs from the golden; see " + actual.string();
    }
    return "";
}

TEST(SonarPictureGolden, ChartStripsAndFlasherRing)
{
    constexpr int32_t kW = 480, kH = 240;
    std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH, 0);
    tSonarColourMap map;
    map.Build(7, 30, 77, tSonarPaletteBand{}, tSonarRegionsPalette{}, false);
    // Left: 200 columns of 1920 rows shown at every eighth row (zoom shift
    // 3 below the history), the bottom sloping and a fish passing.
    for (int32_t x = 0; x < 200; ++x) {
        const int32_t bottom = 1100 + x * 2 + (x / 40) * 30;
        const int32_t fish = x >= 60 && x < 90 ? 600 + (x - 75) * (x - 75) : -1;
        const std::vector<uint8_t> column = Column(bottom, fish, x);
        std::vector<uint8_t> reduced(kRows / 8);
        (void)ResampleColumn(kRows, column.data(), kRows / 8, reduced.data());
        tSonarColumnArgs a;
        a.samples = reduced.data();
        a.height = kRows / 8;
        a.count = kH;
        a.threshold = 30;
        a.surfaceRow = 10;
        a.bottomRow = bottom / 8;
        a.blank = x >= 150;  // fish symbol mode: the water column blank
        a.strongThreshold = 200;
        a.lineMode = true;
        a.firstPixel = true;
        (void)SonarDrawColumn(map, a, {pixels.data() + x, kW, kH, 0});
    }
    // Middle: the same history at zoom shift 1 relative to the view, from row 1000.
    for (int32_t x = 0; x < 60; ++x) {
        const std::vector<uint8_t> column = Column(1300 + x, -1, x);
        std::vector<uint8_t> half(kRows / 2);
        (void)ResampleColumn(kRows, column.data(), kRows / 2, half.data());
        tSonarColumnArgs a;
        a.samples = half.data();
        a.height = kRows / 2;
        a.startRow = 500;
        a.count = kH;
        a.threshold = 30;
        a.surfaceRow = 5;
        a.bottomRow = (1300 + x) / 2;
        a.strongThreshold = 200;
        a.lineMode = true;
        a.zoomShift = 1;
        (void)SonarDrawColumn(map, a, {pixels.data() + 205 + x, kW, kH, 0});
    }
    // Right: the flasher ring of one column.
    tResourceManager manager;
    tGraphicsContext context{pixels.data(), kW, kH, &manager};
    const std::vector<uint8_t> column = Column(1200, 500, 1);
    uint8_t ring[kFlasherRingSamples];
    FlasherRingSamples(column.data(), ring);
    uint8_t colours[kFlasherRingSamples];
    tSonarColumnArgs a;
    a.samples = ring;
    a.height = kFlasherRingSamples;
    a.count = kFlasherRingSamples;
    a.threshold = 30;
    a.surfaceRow = 0;
    a.bottomRow = static_cast<int32_t>(1200LL * 460800 / 809818);
    a.strongThreshold = 255;
    a.lineMode = true;
    a.firstPixel = true;
    (void)SonarDrawColumn(map, a, {colours, 1, kFlasherRingSamples, 0});
    const tFlasherRadii radii = FlasherRadii(220, 238);
    std::vector<uint8_t> quarter(static_cast<size_t>(radii.outer) * radii.outer);
    BuildFlasherRing(radii.outer, radii.inner, quarter.data());
    context.DrawMirrored(370, 120, quarter.data(), radii.outer, radii.outer, colours, kFlasherRingSpan);

    EXPECT_EQ(Compare("sonar_strips_and_ring", kW, kH, pixels.data()), "");
    // The bottom of the first column lies at its expected row: 1100 / 8.
    EXPECT_GE(pixels[static_cast<size_t>(1100 / 8 + 3) * kW], 204);  // past the leading edge, band 2's entries 204..219
    EXPECT_LE(pixels[static_cast<size_t>(1100 / 8 + 3) * kW], 219);
    EXPECT_EQ(pixels[static_cast<size_t>(1100 / 8) * kW], map.Band(2).lineColour);  // the bottom at its row
    EXPECT_EQ(pixels[static_cast<size_t>(1100 / 8 - 2) * kW], map.Band(1).background);
}

}  // namespace
