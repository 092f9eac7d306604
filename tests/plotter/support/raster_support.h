// Test support for the raster layer: the fixtures tools/raster/make_lrm.py
// writes, the palette saved and restored around a test, a FAT card image
// (the unit's own card-image format) filled with mtools and mounted as
// drive 1, and one pixel of the layer drawn around a point.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/shared_ref.h"
#include "plotter/raster_files.h"
#include "plotter/support/raster_card.h"
#include "storage/storage_device.h"

std::vector<uint8_t> ReadFixture(const std::string& name);  // tests/plotter/data
std::vector<uint8_t> ReadSeed(const std::string& name);     // fuzz/corpus/raster_file
tRasterStatus ReadFromMemory(const std::vector<uint8_t>& bytes, tRasterFile& file);
// A valid file over the scene's box with `colours` colours and one 2 x 2 raw tile.
std::vector<uint8_t> MakeSmallRasterFile(int32_t colours);
// The three bytes (first, second, third) of the scene files' colour i.
struct tSceneColour {
    uint8_t first, second, third;
};
tSceneColour SceneColour(int32_t i);

// The palette as three bytes per entry, and back.
std::vector<uint8_t> SavePaletteEntries();
void RestorePaletteEntries(const std::vector<uint8_t>& saved);

struct tScenePoint {
    tMercatorPoint mercator;  // from proj
    int32_t row = 0;
    int32_t column = 0;
    int32_t colour[3] = {};  // colour number at levels 0, 1, 2
    bool inkPoint = false;   // on a letter stroke
};
struct tSceneSamples {
    tMercatorPoint northEast;
    tMercatorPoint southWest;
    std::vector<tScenePoint> points;
};
tSceneSamples LoadSceneSamples();

// Palette index the drawing surface starts filled with.
inline constexpr uint8_t kUntouched = 7;
// Draws the table onto a 640 x 480 surface whose view puts point at the
// centre of pixel (320, 239), at factor times the scene's finest resolution
// (box width / 640 map units per pixel); returns that pixel. Optionally
// the whole picture.
uint8_t DrawCentredOn(const tRasterTable& table, const tSceneSamples& scene, const tMercatorPoint& point, double factor,
                      std::vector<uint8_t>* picture = nullptr);
// A viewport of 640 x 480 pixels with its bottom-left corner at origin and
// unitsPerPixel map units per pixel.
struct tMapViewport;
void SetUpRasterViewport(tMapViewport& viewport, const tMercatorPoint& origin, double unitsPerPixel);

// Debug-log lines written since the ring index was `from`.
std::vector<std::string> LogLinesSince(int from);

class RasterCardTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Copies the files onto the card's second volume with mcopy, in order,
    // and mounts it.
    void PutFiles(const tCardFiles& files);
    [[nodiscard]] uint32_t SavedEntry(int i) const;
    [[nodiscard]] static uint32_t CurrentEntry(int i);

    std::string folder;
    std::vector<uint8_t> palette;
    tSharedRef<tStorageDevice> drive;
};
