// FAT file system throughput on a 64 MB FAT32 volume held in memory:
// sequential write and read (MB/s as bytes per second) and opening a file by
// its long name in a folder of 1000 long names. The volume is made with
// mkfs.fat; without it the benchmarks report an error and skip.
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
#include "storage/fat.h"
#include "storage/fat_volume_device.h"

namespace {

// Times sequential transfers and long-name lookups in the FAT code against a volume that lives in
// one byte vector, so no host disk access falls inside the measured loops. MakeVolume produces the
// image once, and Attach copies it into a new tRamDevice on drive 0 whenever a benchmark function
// starts. The pc_ calls then work on that drive through the sector methods, while the device's own
// file-level methods are stubs that report nothing or refuse. Attach has to succeed before a
// benchmark makes its first pc_ call.
class tRamDevice : public tFatVolumeDevice {
public:
    explicit tRamDevice(std::vector<uint8_t> bytes) : tFatVolumeDevice(0, 0), image(std::move(bytes))
    {
        kind = kDeviceRawDrive;
        transferUnit = 512;
        blockCount = uint32_t(image.size() / 512);
        mounted = 1;
    }
    std::vector<uint8_t> image;

    void Mount() override {}
    bool IsCacheable() override { return true; }
    bool IsFileValid(int16_t) override { return false; }
    int32_t GetFileLength(int16_t) override { return 0; }
    int16_t GetFileAttributes(int16_t) override { return 0; }
    int32_t GetFileKind(int16_t) override { return 0; }
    void GetFileName(tString&, int16_t) override {}
    int32_t GetFileTime(int16_t) override { return 0; }
    void GetDeviceName(tString&) override {}
    int32_t Format(const tString&) override { return 3; }
    int32_t SetVolumeLabel(const tString&) override { return 2; }
    int32_t DeleteFile(int16_t) override { return 3; }
    int32_t RenameFile(int16_t, const tString&) override { return 3; }
    int32_t CreateFile(int32_t, const tString&, int32_t, int32_t, int32_t, int32_t, int16_t& file) override
    {
        file = -1;
        return 7;
    }
    bool AppendBlock(int16_t) override { return false; }
    int32_t GetBlockSize() override { return 512; }
    bool HasCatalogueId(int16_t, int32_t) override { return false; }
    void SetCatalogueId(int16_t, int32_t) override {}
    int32_t GetCatalogueId(int16_t) override { return -1; }
    const uint8_t* ReadBlock(int16_t, int32_t) override { return nullptr; }
    void WriteBlock(int16_t, int32_t, const uint8_t*) override {}
    bool IsMediaPresent() override { return true; }
    int32_t GetMediaSerial() override { return 1; }
    void GetSectorCount(uint32_t& count) override { count = blockCount; }
    int32_t GetMaxReadSectors() override { return 256; }
    int32_t GetMaxWriteSectors() override { return 256; }
    const uint8_t* ReadSectors(uint32_t first, int32_t count, int32_t) override
    {
        // The sum is done in 64 bits because sector 0xFFFFFFFF plus one would wrap to 0 in 32 bits
        // and pass the check. The result points straight into the image, so it is usable only
        // while this device exists.
        if ((uint64_t(first) + count) * 512 > image.size()) return nullptr;
        return image.data() + size_t(first) * 512;
    }
    int32_t WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t) override
    {
        if ((uint64_t(first) + count) * 512 > image.size()) return 0;
        // This is memmove because ReadSectors hands out pointers into the image, so data may
        // overlap the target.
        std::memmove(image.data() + size_t(first) * 512, data, size_t(count) * 512);
        return count;
    }
};

// A fresh 64 MB FAT32 image from mkfs.fat (512-byte clusters: FAT32 needs at
// least 65525 of them), empty on failure.
std::vector<uint8_t> MakeVolume()
{
    const std::string path = (std::filesystem::temp_directory_path() / "unitsim-bench-fat.img").string();
    std::filesystem::remove(path);
    // The last argument counts 1024-byte blocks, so 65536 of them make 64 MB or 131072 sectors. At
    // two sectors per cluster the volume would start from 65536 clusters, and the reserved sectors
    // and FATs would push that under the FAT32 minimum.
    std::vector<std::string> args = {"mkfs.fat", "-C", "-F", "32", "-s", "1", "-i", "1", path, "65536"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, "mkfs.fat", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: pid is set only when the spawn worked, and the exit code has a meaning
    // only after a normal exit.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    std::filesystem::remove(path);
    return bytes;
}

// Puts an unused volume on drive 0, so files written by one benchmark don't reach the next. The
// static image is built on first use and an empty result is kept too, so after a failure later
// benchmarks skip without starting mkfs.fat again. The device gets its own copy, which leaves the
// master image unwritten.
bool Attach(benchmark::State& state)
{
    static const std::vector<uint8_t> clean = MakeVolume();
    if (clean.empty()) {
        state.SkipWithError("mkfs.fat is not available");
        return false;
    }
    pc_abort_drive(0);
    SetDriveDevice(0, tSharedRef<tRamDevice>::New(clean));
    return true;
}

// Must stay a multiple of the chunk sizes below, since the loops step by chunk and the rate counts
// exactly this many bytes: 33554432 bytes take 65536 calls at 512 and 512 calls at 65536.
constexpr int32_t kFileBytes = 32 << 20;

void BM_SequentialWrite(benchmark::State& state)
{
    if (!Attach(state)) return;
    const int32_t chunk = int32_t(state.range(0));
    std::vector<uint8_t> data(size_t(chunk), 0x5A);
    for (auto _ : state) {
        const int h = pc_open("A:\\Sequential data file.bin", kFatOpenWrite | kFatOpenCreate | kFatOpenTruncate, 0);
        for (int32_t done = 0; done < kFileBytes; done += chunk) {
            if (pc_write(h, data.data(), chunk) != chunk) {
                state.SkipWithError("write failed");
                return;
            }
        }
        pc_close(h);
    }
    // Widened before multiplying, because 64 passes of 2^25 bytes already exceed a signed 32-bit
    // integer.
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_SequentialWrite)->Arg(512)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_SequentialRead(benchmark::State& state)
{
    if (!Attach(state)) return;
    const int32_t chunk = int32_t(state.range(0));
    std::vector<uint8_t> data(size_t(chunk), 0x5A);
    int h = pc_open("A:\\Sequential data file.bin", kFatOpenWrite | kFatOpenCreate | kFatOpenTruncate, 0);
    // The file is prepared outside the timed loop and in 64 KB pieces whatever the chunk size, so
    // only the reading varies between the arguments.
    for (int32_t done = 0; done < kFileBytes; done += 65536) pc_write(h, std::vector<uint8_t>(65536).data(), 65536);
    pc_close(h);
    for (auto _ : state) {
        h = pc_open("A:\\Sequential data file.bin", kFatOpenRead, 0);
        int32_t total = 0;
        int32_t n;
        while ((n = pc_read(h, data.data(), chunk)) > 0) total += n;
        pc_close(h);
        // The loop above ends on 0 and on a negative result alike, so the total is what tells a
        // complete pass from a failed one.
        if (total != kFileBytes) {
            state.SkipWithError("read failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_SequentialRead)->Arg(512)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

// A plain memory copy of the same bytes: the floor for the two above.
void BM_MemoryCopyFloor(benchmark::State& state)
{
    std::vector<uint8_t> from(kFileBytes, 1);
    std::vector<uint8_t> to(kFileBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_MemoryCopyFloor)->Unit(benchmark::kMillisecond);

void BM_LookupInFolderOf1000LongNames(benchmark::State& state)
{
    if (!Attach(state)) return;
    pc_mkdir("A:\\Waypoint Archive");
    for (int i = 0; i < 1000; ++i) {
        const std::string path = "A:\\Waypoint Archive\\Waypoint export number " + std::to_string(i) + ".gpx";
        pc_close(pc_open(path.c_str(), kFatOpenWrite | kFatOpenCreate, 0));
    }
    int i = 0;
    for (auto _ : state) {
        // 389 shares no factor with 1000, so the numbers run 0, 389, 778, 167 and so on through
        // all 1000 names before one repeats, instead of following the order of creation. Building
        // the path is part of the measured time.
        const std::string path =
            "A:\\Waypoint Archive\\Waypoint export number " + std::to_string((i++ * 389) % 1000) + ".gpx";
        const int h = pc_open(path.c_str(), kFatOpenRead, 0);
        if (h < 0) {
            state.SkipWithError("lookup failed");
            return;
        }
        pc_close(h);
    }
}
BENCHMARK(BM_LookupInFolderOf1000LongNames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
