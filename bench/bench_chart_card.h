// A chart file on a card image for the chart benchmarks: the file is put on
// a card (tests/plotter/support/raster_card), mounted, found in the storage
// catalogue by its length, and then named as the one chart file of the
// engine's file table.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_fixture.h"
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

// Mounts a card in <temp>/<folder> holding the source tree's fixture
// `relative` as `name`, its bytes repeated until there are at least
// minBytes of them.
inline tBenchChartCard MountBenchChartFixture(const char* folder, const char* relative, const char* name,
                                              size_t minBytes = 0)
{
    std::ifstream in(BenchFixture(relative), std::ios::binary);
    const std::vector<uint8_t> set{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (set.empty()) return tBenchChartCard{-1, 0, std::string(relative) + " is empty"};
    std::vector<uint8_t> bytes = set;
    while (bytes.size() < minBytes) bytes.insert(bytes.end(), set.begin(), set.end());
    return MountBenchChartFile(folder, name, bytes);
}

// Makes the card's chart the engine's only chart file; false, with the
// benchmark skipped for the card's error, when the card did not mount.
inline bool UseBenchChartCard(benchmark::State& state, const tBenchChartCard& card)
{
    if (!card.error.empty()) {
        state.SkipWithError(card.error.c_str());
        return false;
    }
    UseBenchChartFile(card);
    return true;
}
