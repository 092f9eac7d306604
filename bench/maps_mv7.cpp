// Map libraries: opening the generated test libraries (header checks,
// directories, bitmaps, definitions, block arrays, indexes) from bytes in
// memory, beside reading the same files with plain read(); and the one-entry
// definition cache when two definitions alternate (every call a miss).
// The libraries are read from tests/maps/fixtures (set UNITSIM_SOURCE_DIR
// when the benchmark does not run from the build folder).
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

#include "maps/mv7/mv7_library.h"
#include "storage/file_stream.h"

namespace {

std::filesystem::path FixtureFolder()
{
    const char* root = std::getenv("UNITSIM_SOURCE_DIR");
    std::filesystem::path base = root != nullptr ? std::filesystem::path(root)
                                                 : std::filesystem::path(__FILE__).parent_path().parent_path();
    return base / "tests" / "maps" / "fixtures";
}

const char* const kFiles[] = {"scene_v2.mv7", "scene_v3.mv7", "scene_v4.mv7", "scene_v5.mv7", "scene_v6.mv7",
                              "scene_v7.mv7", "scene_v8.mv7", "scene_v9.mv7", "background_1003.mv7",
                              "display_800.mv7"};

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
        f.path = (FixtureFolder() / name).string();
        std::ifstream in(f.path, std::ios::binary);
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
        MV7ResetBitmapRegistry();
        for (const tLoaded& f : files) {
            tMV7Library lib;
            tFileStream s;
            s.OpenMemory(f.bytes, f.length);
            lib.OpenStream(s, tString("bench.mv7"), 0, 0);
            benchmark::DoNotOptimize(lib.DefinitionCount());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}
BENCHMARK(BM_OpenLibraries)->Unit(benchmark::kMicrosecond);

void BM_ReadFilesPlain(benchmark::State& state)
{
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

void BM_GetFeatureDefinitionAlternating(benchmark::State& state)
{
    const std::vector<tLoaded> files = LoadAll();
    tMV7Library lib;
    tFileStream s;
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
    MV7ClearDefinitionCache();
}
BENCHMARK(BM_GetFeatureDefinitionAlternating);

}  // namespace

BENCHMARK_MAIN();
