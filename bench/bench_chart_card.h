// A chart file on a card image for the chart benchmarks: the file is put on
// a card (tests/plotter/support/raster_card), mounted, found in the storage
// catalogue by its length, and then named as the one chart file of the
// engine's file table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "storage/drive_manager.h"
#include "../tests/plotter/support/raster_card.h"

struct tBenchChartCard {
    int32_t fileId = -1;
    int32_t length = 0;
    std::string error;  // empty once the file is catalogued
};

// Mounts a card in <temp>/<folder> holding the bytes as `name`.
inline tBenchChartCard MountBenchChartFile(const char* folder, const char* name, const std::vector<uint8_t>& bytes)
{
    tBenchChartCard c;
    const std::string path = (std::filesystem::temp_directory_path() / folder).string();
    std::filesystem::create_directories(path);
    if (!MountRasterCard(path, {{name, bytes}}, c.error)) return c;
    int16_t count = 0;
    TheDriveManager().GetCatalogFileCount(count);
    for (int16_t n = 0; n < count; ++n) {
        tCatalogFile file;
        if (TheDriveManager().GetCatalogFile(n, file) == 0 && file.length == int32_t(bytes.size())) {
            c.fileId = file.fileId;
            c.length = file.length;
        }
    }
    if (c.fileId < 0) c.error = std::string(name) + " is not in the catalogue";
    return c;
}

// The card's chart as the engine's only chart file (second format).
inline void UseBenchChartFile(const tBenchChartCard& card)
{
    tChartFileEntry entry;
    entry.fileNumber = card.fileId;
    entry.formatFlag = 1;
    SetChartFileTable({entry});
}
