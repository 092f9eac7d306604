// Sequential read of a 100 MB file on a FAT32 memory card volume held in
// memory: through tFileStream with and without the block cache, side by side
// with pc_read in 64 KB blocks (bytes per second). The volume is made with
// mkfs.fat and the file written with tFileWriter; without mkfs.fat the
// benchmarks report an error and skip.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/fat.h"
#include "storage/fat_volume_device.h"
#include "storage/file_stream.h"

// Compares ways of reading one large file from an emulated memory card. TheFile prepares it once
// for all benchmarks: MakeImage formats a blank image on the host, the image moves into a tRamCard
// on drive 0, and a tFileWriter fills the file. The stream benchmarks open it by the id TheFile
// returns, the pc_read one by path. Each calls TheFile before its timed loop, which keeps the
// preparation out of the measurement.
extern char** environ;

namespace {

constexpr int32_t kFileBytes = 100 * 1024 * 1024;
constexpr uint32_t kSectors = 240 * 2048;  // 240 MB

// Copies sectors through a 64-sector buffer instead of exposing the image, and leaves file
// handling to the base class. GetSectorCount has to run before the first read, because it
// allocates that buffer.
class tRamCard final : public tFatVolumeDevice {
public:
    explicit tRamCard(std::vector<uint8_t> bytes) : tFatVolumeDevice(0, 0), image(std::move(bytes))
    {
        kind = kDeviceMemoryCard;
    }
    std::vector<uint8_t> image;

    bool IsMediaPresent() override { return true; }
    int32_t GetMediaSerial() override { return 1; }
    void GetSectorCount(uint32_t& count) override
    {
        transferUnit = 512;
        count = uint32_t(image.size() / 512);
        if (!blockBuffer) blockBuffer = tSharedRef<uint8_t>::NewArray(64 * 512);
    }
    int32_t GetMaxReadSectors() override { return 64; }
    int32_t GetMaxWriteSectors() override { return 64; }
    const uint8_t* ReadSectors(uint32_t first, int32_t count, int32_t) override
    {
        // The buffer holds 64 * 512 = 32768 bytes, so larger requests are refused rather than
        // overrun it. Each read reuses it, which makes a returned pointer good only until the next
        // ReadSectors call.
        if (count <= 0 || count > 64 || (uint64_t(first) + count) * 512 > image.size()) return nullptr;
        std::memcpy(blockBuffer.Get(), image.data() + size_t(first) * 512, size_t(count) * 512);
        return blockBuffer.Get();
    }
    int32_t WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t) override
    {
        if (count <= 0 || count > 64 || (uint64_t(first) + count) * 512 > image.size()) return 0;
        std::memmove(image.data() + size_t(first) * 512, data, size_t(count) * 512);
        return count;
    }
};

bool MakeImage(std::vector<uint8_t>& image)
{
    const std::string path = std::filesystem::temp_directory_path() / ("unitsim_streams_" + std::to_string(getpid()));
    {
        std::ofstream out(path, std::ios::binary);
    }
    // mkfs.fat is run without -C here, so the file must already have its full size: 491520 * 512 =
    // 251658240 bytes.
    std::filesystem::resize_file(path, uint64_t(kSectors) * 512);
    std::vector<std::string> args = {"mkfs.fat", "-F", "32", path};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    const bool spawned = posix_spawnp(&pid, "mkfs.fat", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (spawned) waitpid(pid, &status, 0);
    // A raw wait status of 0 means a normal exit with code 0. The initial -1 makes a failed
    // waitpid count as a failure too.
    if (spawned && status == 0) {
        std::ifstream in(path, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::remove(path);
    return spawned && status == 0;
}

// The card mounted as drive 0 with the 100 MB file; its id, or -1.
int32_t TheFile()
{
    // The lambda runs on the first call only, and its result, including -1, is kept for the rest
    // of the run.
    static int32_t id = [] {
        std::vector<uint8_t> image;
        if (!MakeImage(image)) return -1;
        SetDriveDevice(0, tSharedRef<tRamCard>::New(std::move(image)));
        TheDriveManager().CheckMediaChange();
        tFileWriter writer;
        int16_t item = -1;
        if (writer.Create(0, tString("Big.bin"), 0, 0x20, 0, 0, item) != 0) return -1;
        // The multiplier is odd, so modulo 2^32 the 26214400 words all differ: 0, 2654435761,
        // 1013904226 and so on.
        for (int32_t i = 0; i < kFileBytes / 4; ++i) writer.WriteU32(uint32_t(i) * 2654435761u);
        const int32_t fileId = writer.FileId();
        writer.Close();
        return fileId;
    }();
    return id;
}

void StreamRead(benchmark::State& state, bool cached)
{
    const int32_t id = TheFile();
    if (id < 0) {
        state.SkipWithError("mkfs.fat needed");
        return;
    }
    std::vector<uint8_t> buffer(4096);
    for (auto _ : state) {
        // A new stream for each pass starts again at the beginning of the file. 104857600 / 4096
        // gives 25600 reads with no remainder, matching the byte count reported below.
        tFileStream stream;
        if (!stream.Open(id, cached)) {
            state.SkipWithError("open failed");
            return;
        }
        for (int32_t done = 0; done < kFileBytes; done += 4096) stream.ReadBytes(buffer.data(), 4096);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}

void BM_FileStreamReadCached(benchmark::State& state) { StreamRead(state, true); }
void BM_FileStreamReadUncached(benchmark::State& state) { StreamRead(state, false); }

void BM_PcRead64K(benchmark::State& state)
{
    // Whichever benchmark runs first creates the card through this call. The path opened below
    // must match the drive and file name used there.
    if (TheFile() < 0) {
        state.SkipWithError("mkfs.fat needed");
        return;
    }
    std::vector<uint8_t> buffer(65536);
    for (auto _ : state) {
        const int handle = pc_open("A:\\Big.bin", kFatOpenRead, kFatModeReadOnly);
        if (handle < 0) {
            state.SkipWithError("open failed");
            return;
        }
        while (pc_read(handle, buffer.data(), 65536) > 0) benchmark::DoNotOptimize(buffer.data());
        pc_close(handle);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}

// The stream's common use: values read one by one.
void BM_FileStreamReadU32Cached(benchmark::State& state)
{
    const int32_t id = TheFile();
    if (id < 0) {
        state.SkipWithError("mkfs.fat needed");
        return;
    }
    for (auto _ : state) {
        tFileStream stream;
        stream.Open(id, true);
        uint32_t sum = 0;
        for (int32_t i = 0; i < kFileBytes / 4; ++i) {
            uint32_t v = 0;
            stream.ReadU32(v);
            // The unsigned sum may wrap; it exists to give the 26214400 values of a pass a use, so
            // the reads aren't optimized away.
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}

}  // namespace

// A fixed three passes, 300 MB per benchmark, replace the library's own search for an iteration
// count.
BENCHMARK(BM_FileStreamReadCached)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileStreamReadUncached)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PcRead64K)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileStreamReadU32Cached)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
