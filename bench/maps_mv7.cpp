// Map libraries: opening the generated test libraries (header checks,
// directories, bitmaps, definitions, block arrays, indexes) from bytes in
// memory, beside reading the same files with plain read(); reloading the map
// sets from a card image (the drive image device over a host file) holding
// the libraries 2 times over, in ms and firmware heap per library, beside
// reading the same files with pc_read (the shipped demo maps, the world map
// taken out of its background-map file, are on the card too); and the
// one-entry definition cache
// when two definitions alternate (every call a miss).
// The libraries are read from tests/maps/fixtures.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_fixture.h"
#include "foundation/heap.h"
#include "maps/database/database.h"
#include "maps/database/map_sets.h"
#include "maps/mv7/mv7_library.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/fat.h"
#include "storage/file_stream.h"
#include "storage/raw_drive_device.h"
#include "storage/storage_paths.h"

namespace {

// Measures map library work in three settings: opened from memory, loaded from a drive, and asked
// for single definitions. LoadAll gives the benchmarks their fixture bytes and paths, in the order
// of this table; callers pick entries by index, so reordering it changes what they measure.
// CardFiles builds the card image on first use and hands the same file names to both card
// benchmarks, and it must run before LoadMapSets has anything to find. The benchmarks also share
// process-wide state, such as the database and the definition cache, which they clear themselves.
const char* const kFiles[] = {"scene_v2.mv7", "scene_v3.mv7", "scene_v4.mv7", "scene_v5.mv7", "scene_v6.mv7",
                              "scene_v7.mv7", "scene_v8.mv7", "scene_v9.mv7", "background_1003.mv7",
                              "display_800.mv7"};

// For a map cut out of a larger file, path names the whole file while bytes and length cover only
// the cut-out part.
struct tLoaded {
    std::string path;
    tSharedRef<uint8_t> bytes;
    int32_t length = 0;
};

std::vector<tLoaded> LoadAll()
{
    std::vector<tLoaded> all;
    for (const char* name : kFiles) {
        tLoaded f;
        f.path = BenchFixture(std::string("tests/maps/fixtures/") + name).string();
        std::ifstream in(f.path, std::ios::binary);
        // Stream buffer iterators take the bytes raw, without skipping whitespace. A file that
        // cannot be opened yields no bytes, and its entry is still added with length 0, so indexes
        // keep matching kFiles.
        const std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        f.length = static_cast<int32_t>(data.size());
        f.bytes = tSharedRef<uint8_t>::NewArray(f.length);
        if (f.length > 0) std::memcpy(f.bytes.Get(), data.data(), data.size());
        all.push_back(f);
    }
    return all;
}

void BM_OpenLibraries(benchmark::State& state)
{
    const std::vector<tLoaded> files = LoadAll();
    if (files.empty() || files[0].length == 0) {
        state.SkipWithError("fixtures not found");
        return;
    }
    for (auto _ : state) {
        // Inside the timed loop, so the reset is part of the measured time.
        MV7ResetBitmapRegistry();
        for (const tLoaded& f : files) {
            tMV7Library lib;
            tFileStream s;
            s.OpenMemory(f.bytes, f.length);
            lib.OpenStream(s, tString("bench.mv7"), 0, 0);
            benchmark::DoNotOptimize(lib.DefinitionCount());
        }
    }
    // Ten files per iteration, so the item rate reads as libraries per second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}
BENCHMARK(BM_OpenLibraries)->Unit(benchmark::kMicrosecond);

void BM_ReadFilesPlain(benchmark::State& state)
{
    // Only the paths are used here. Loading also reads each file once before timing starts, so the
    // timed reads normally come from the system's page cache.
    const std::vector<tLoaded> files = LoadAll();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        for (const tLoaded& f : files) {
            const int fd = ::open(f.path.c_str(), O_RDONLY);
            if (fd < 0) continue;
            ssize_t n = 0;
            while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) benchmark::DoNotOptimize(buffer.data());
            ::close(fd);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}
BENCHMARK(BM_ReadFilesPlain)->Unit(benchmark::kMicrosecond);

// The shipped demo maps: the regional map, and the world map from the
// background-map file (behind its directory, entry 0 gives offset and
// length).
std::vector<tLoaded> DemoMaps()
{
    std::vector<tLoaded> maps;
    const std::filesystem::path folder = BenchFixture("tools/maps/demo");
    for (const char* name : {"DEMO.MV7", "BackGroundMap16.sp0"}) {
        std::ifstream in(BenchRequiredFile(folder / name), std::ios::binary);
        std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        size_t offset = 0;
        size_t length = data.size();
        // The size test covers the last header word read below, bytes 18 to 21. The casts matter
        // where char is signed: 0xA5 would otherwise compare as -91 and never match.
        if (data.size() >= 22 && uint8_t(data[0]) == 0xA5 && uint8_t(data[1]) == 0x5A) {
            // Copies the word out because offsets 14 and 18 are not 4-byte aligned; the value is
            // taken in host byte order.
            auto word = [&](size_t at) {
                uint32_t v = 0;
                std::memcpy(&v, data.data() + at, 4);
                return size_t(v);
            };
            offset = word(14);
            length = word(18);
        }
        // Drops a file whose directory points past its end: with 1000 bytes, offset 100 and length
        // 950 give 1050, so it is skipped. Without this the copy below would read beyond data.
        if (data.empty() || offset + length > data.size()) continue;
        tLoaded f;
        f.path = (folder / name).string();
        f.length = static_cast<int32_t>(length);
        f.bytes = tSharedRef<uint8_t>::NewArray(f.length);
        std::memcpy(f.bytes.Get(), data.data() + offset, length);
        maps.push_back(f);
    }
    return maps;
}

// The card: every fixture written twice onto drive 0 of a new card image
// (files at the root, which map source 3 lists), and the demo maps; the
// names of the files.
const std::vector<std::string>& CardFiles()
{
    // The static initialiser runs once per process. A failure leaves the list empty for good, so
    // both card benchmarks then skip.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> written;
        const std::filesystem::path image = std::filesystem::temp_directory_path() / "unitsim-bench-maps.img";
        // An image left by an earlier run is removed, so the card starts without its files.
        std::filesystem::remove(image);
        SetCardImagePath(image.string().c_str());
        SetCardImageSectors(65536);
        SetDriveMapSource(3);
        SetDriveDevice(0, tSharedRef<tDriveImageDevice>::New(int16_t(0), int16_t(0)));
        TheDriveManager().CheckMediaChange();
        std::vector<tLoaded> files = LoadAll();
        const std::vector<tLoaded> demo = DemoMaps();
        for (int copy = 0; copy < 2; ++copy) {
            // The demo maps join only the second pass. With both present that makes 10 + 12 = 22
            // files, from MAP00.MV7 to MAP111.MV7; the leading copy digit keeps the names
            // distinct.
            if (copy == 1) files.insert(files.end(), demo.begin(), demo.end());
            for (size_t i = 0; i < files.size(); ++i) {
                const std::string name = "MAP" + std::to_string(copy) + std::to_string(i) + ".MV7";
                const int h = pc_open(("A:\\" + name).c_str(), kFatOpenWrite | kFatOpenCreate | kFatOpenTruncate, 0);
                if (h < 0) return std::vector<std::string>();
                // A short write counts as failure, but the handle is closed before returning
                // either way.
                const bool whole = pc_write(h, files[i].bytes.Get(), files[i].length) == files[i].length;
                pc_close(h);
                if (!whole) return std::vector<std::string>();
                written.push_back(name);
            }
        }
        TheDriveManager().RemountDrives();
        return written;
    }();
    return names;
}

void IgnoreNotices(const tString&) {}

void BM_ReloadMapSets(benchmark::State& state)
{
    if (CardFiles().empty()) {
        state.SkipWithError("card image not made");
        return;
    }
    SetMapNoticeSink(IgnoreNotices);
    // Emptied before the baseline is taken; otherwise libraries from an earlier run of this
    // function would be counted in it and held would come out too small.
    TheDatabase().libraries = {};
    const int32_t empty = MemBytesInUse();
    int32_t libraries = 0;
    int32_t held = 0;
    for (auto _ : state) {
        // Nothing clears the list between iterations, so from the second one on this call starts
        // with the previous libraries still listed.
        LoadMapSets();
        libraries = TheDatabase().libraries.count;
        held = MemBytesInUse() - empty;
    }
    // Done ahead of the check below, so both ways out leave the database empty. That check also
    // guards the division by libraries.
    TheDatabase().libraries = {};
    if (libraries == 0) {
        state.SkipWithError("no library loaded");
        return;
    }
    state.counters["libraries"] = libraries;
    // Printed as seconds per library.
    state.counters["time_per_library"] =
        benchmark::Counter(libraries, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["heap_bytes_per_library"] = static_cast<double>(held) / libraries;
    state.SetItemsProcessed(state.iterations() * libraries);
}
BENCHMARK(BM_ReloadMapSets)->Unit(benchmark::kMillisecond);

void BM_ReadMapFilesPcRead(benchmark::State& state)
{
    const std::vector<std::string>& names = CardFiles();
    if (names.empty()) {
        state.SkipWithError("card image not made");
        return;
    }
    std::vector<uint8_t> buffer(4096);
    for (auto _ : state) {
        for (const std::string& name : names) {
            const int h = pc_open(("A:\\" + name).c_str(), kFatOpenRead, 0);
            // Reads in 4096-byte pieces until the result is zero or negative: a 10,000-byte file
            // gives 4096, 4096, 1808 and then 0.
            while (pc_read(h, buffer.data(), static_cast<int32_t>(buffer.size())) > 0) {
                benchmark::DoNotOptimize(buffer.data());
            }
            pc_close(h);
        }
    }
    // The count is multiplied by the iterations, divided by the time and inverted: 22 files over
    // 10 iterations in 2.2 s give 100 per second, shown as 0.01 s each.
    state.counters["time_per_library"] = benchmark::Counter(
        static_cast<double>(names.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_ReadMapFilesPcRead)->Unit(benchmark::kMillisecond);

void BM_GetFeatureDefinitionAlternating(benchmark::State& state)
{
    const std::vector<tLoaded> files = LoadAll();
    tMV7Library lib;
    tFileStream s;
    // Index 4 is scene_v6.mv7 in kFiles.
    s.OpenMemory(files[4].bytes, files[4].length);
    lib.OpenStream(s, tString("bench.mv7"), 0, 0);
    if (!lib.Usable()) {
        state.SkipWithError("library not usable");
        return;
    }
    int16_t number = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lib.GetFeatureDefinition(number).Get());
        number = static_cast<int16_t>(number == 3 ? 4 : 3);
    }
    // Cleared while lib and its stream still exist, so the cache keeps no definition from them
    // once they are destroyed.
    MV7ClearDefinitionCache();
}
BENCHMARK(BM_GetFeatureDefinitionAlternating);

}  // namespace

BENCHMARK_MAIN();
