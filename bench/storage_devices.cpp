// Storage devices over host files: the time to format a 64 MB card (one
// volume through the drive image device, label and remount included; and a
// whole new two-partition card image, synced to the disk), and sequential reads of a 16 MB host map file through the map
// directory device, plain and through the block cache (bytes per second).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/block_cache.h"
#include "storage/card_image.h"
#include "storage/drive_devices.h"
#include "storage/host_file_devices.h"
#include "storage/raw_drive_device.h"
#include "storage/storage_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kCardBytes = 64ull << 20;
constexpr int32_t kMapBytes = 16 << 20;

// A fresh folder under the temp folder, removed at the end.
struct tBenchDir {
    tBenchDir()
    {
        std::string pattern = (fs::temp_directory_path() / "unitsim-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~tBenchDir()
    {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

void BM_FormatCardVolume(benchmark::State& state)
{
    tBenchDir dir;
    const std::string card = dir.File("card.img");
    SetCardImagePath(card.c_str());
    SetCardRawDevice("");
    SetDriveMapSource(3);
    std::ofstream(card, std::ios::binary).close();
    fs::resize_file(card, kCardBytes);
    tSharedRef<tDriveImageDevice> device = tSharedRef<tDriveImageDevice>::New(int16_t(0), int16_t(0));
    SetDriveDevice(0, device);
    device->Mount();
    for (auto _ : state) {
        if (device->Format(tString("BENCH")) != 0) {
            state.SkipWithError("format failed");
            break;
        }
    }
    SetDriveDevice(0, nullptr);
    device = nullptr;
    SetCardImagePath("");
    SetDriveMapSource(0);
}
BENCHMARK(BM_FormatCardVolume)->Unit(benchmark::kMillisecond);

void BM_CreateCardImage(benchmark::State& state)
{
    tBenchDir dir;
    const std::string card = dir.File("card.img");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(card);
        state.ResumeTiming();
        if (!CreateCardImage(card.c_str(), uint32_t(kCardBytes / 512))) {
            state.SkipWithError("card image not made");
            break;
        }
    }
}
BENCHMARK(BM_CreateCardImage)->Unit(benchmark::kMillisecond);

// The map directory device over a folder holding one 16 MB file.
struct tMapFolder {
    tMapFolder()
    {
        fs::create_directories(dir.File("Maps0"));
        std::vector<char> bytes(static_cast<size_t>(kMapBytes));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 2654435761u >> 24);
        std::ofstream(dir.File("Maps0/Chart.mv7"), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        SetFlashImageName(dir.File("unit.fl0").c_str());
        device = tSharedRef<tMapDirectoryDevice>::New(int16_t(0), int16_t(2));
        device->GetMediaSerial();
        device->Mount();
    }
    ~tMapFolder()
    {
        device = nullptr;
        SetFlashImageName(nullptr);
    }
    tBenchDir dir;
    tSharedRef<tMapDirectoryDevice> device;
};

void BM_MapDirectoryRead(benchmark::State& state)
{
    tMapFolder folder;
    tMapDirectoryDevice& device = *folder.device;
    if (!device.IsFileValid(0) || device.GetFileLength(0) != kMapBytes) {
        state.SkipWithError("map folder not listed");
        return;
    }
    uint64_t sum = 0;
    for (auto _ : state) {
        for (int32_t at = 0; at < kMapBytes; at += 512) {
            const uint8_t* block = device.ReadBlock(0, at);
            if (block == nullptr) {
                state.SkipWithError("read failed");
                return;
            }
            sum += block[0];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(int64_t(state.iterations()) * kMapBytes);
}
BENCHMARK(BM_MapDirectoryRead)->Unit(benchmark::kMillisecond);

// The same file read as the file streams do: locked reads through the block
// cache, emptied before each pass so every line is a miss.
void BM_MapDirectoryReadCached(benchmark::State& state)
{
    tMapFolder folder;
    tMapDirectoryDevice& device = *folder.device;
    uint64_t sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DriveBlockCache().ClearCache();
        state.ResumeTiming();
        for (int32_t at = 0; at < kMapBytes; at += 512) {
            tSharedRef<uint8_t> line;
            int16_t length = 0;
            if (!LockedReadBlock(&device, 0, at, nullptr, 0, line, length, true)) {
                state.SkipWithError("read failed");
                return;
            }
            sum += line[0];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(int64_t(state.iterations()) * kMapBytes);
}
BENCHMARK(BM_MapDirectoryReadCached)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
