// Test support for the storage tests: a FAT volume device over an image in
// memory (with counters and fault injection), and helpers that make and
// inspect images with the real tools (mkfs.fat, fsck.fat, mtools), run with
// fixed argument lists and no shell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/shared_ref.h"
#include "storage/fat_volume_device.h"

class tMemoryFatDevice : public tFatVolumeDevice {
public:
    tMemoryFatDevice(std::vector<uint8_t> bytes, int16_t drive);

    std::vector<uint8_t> image;
    int32_t maxRead = 64;
    int32_t maxWrite = 64;
    int64_t failReadsFrom = -1;   // reads that touch this sector or later fail
    int64_t failWritesAfter = -1; // write calls allowed before every further one fails
    bool readOnly = false;        // writes are refused (answer 0 sectors)
    int64_t readCalls = 0;
    int64_t writeCalls = 0;
    int64_t blockReads = 0;
    int64_t outsideCalls = 0;     // transfers asked for sectors past the image's end
    std::vector<int32_t> blockWriteOffsets;

    void Mount() override { mounted = 1; }
    bool IsCacheable() override { return true; }
    bool IsFileValid(int16_t file) override { return file == 0; }
    int32_t GetFileLength(int16_t) override { return int32_t(image.size()); }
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
    // The whole image is file 0; a block is `transferUnit` bytes.
    const uint8_t* ReadBlock(int16_t file, int32_t offset) override;
    void WriteBlock(int16_t file, int32_t offset, const uint8_t* data) override;
    bool IsMediaPresent() override { return true; }
    int32_t GetMediaSerial() override { return 1; }

    void GetSectorCount(uint32_t& count) override { count = uint32_t(image.size() / 512); }
    int32_t GetMaxReadSectors() override { return maxRead; }
    int32_t GetMaxWriteSectors() override { return maxWrite; }
    const uint8_t* ReadSectors(uint32_t first, int32_t count, int32_t flag) override;
    int32_t WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t flag) override;
};

// Puts a memory device holding `image` into drive slot `drive`, mounted.
tSharedRef<tMemoryFatDevice> AttachImage(std::vector<uint8_t> image, int drive = 0);
// Releases the FAT drive and empties its slot.
void DetachDrive(int drive = 0);

// A fresh directory under the temp folder, removed with its files.
class tTempDir {
public:
    tTempDir();
    ~tTempDir();
    tTempDir(const tTempDir&) = delete;
    tTempDir& operator=(const tTempDir&) = delete;
    std::string File(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// Runs a program (looked up on PATH) with these arguments and
// MTOOLS_SKIP_CHECK=1; answers its exit status (-1 when it could not run)
// and its standard output and error in `output`.
int RunTool(const std::vector<std::string>& argv, std::string* output = nullptr);
bool ToolAvailable(const std::string& name);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Makes an image of `sectors` 512-byte sectors with mkfs.fat and the given
// extra arguments (for example {"-F", "32"}). Empty on failure.
std::vector<uint8_t> MakeFatImage(const tTempDir& dir, uint32_t sectors, const std::vector<std::string>& mkfsArgs);

// Runs an mtools command (its first argument the program) on `image`, which
// is written to the temp folder for it and read back afterwards, in a UTF-8
// locale so that names beyond ASCII pass as they are.
int MtoolsOnImage(const tTempDir& dir, std::vector<uint8_t>& image, std::vector<std::string> argv,
                  std::string* out = nullptr);

struct tFatFindRecord;
// NAME.EXT of the short name a search found (no dot for a blank extension).
std::string FoundShortName(const tFatFindRecord& r);
// Calls `visit` for each entry that pc_findfirst and pc_findnext find.
void ForEachFound(const char* pattern, const std::function<void(const tFatFindRecord&)>& visit);

// Runs fsck.fat -n on an image; true when it finds nothing to repair.
bool FsckClean(const tTempDir& dir, const std::vector<uint8_t>& image, std::string* report = nullptr);

// A FAT image that a test mounts as drive 0 and hands to the tools between
// mounts; fixtures derive from it.
class tFatImageHolder {
public:
    // mtools on the image (MtoolsOnImage).
    int Mtools(std::vector<std::string> argv, std::string* out = nullptr);
    // Mounts the image as drive 0.
    void Mount();
    // Releases drive 0 and takes its image back.
    void Unmount();
    // Releases drive 0, if mounted, without taking its image back.
    void Drop();

    tTempDir dir;
    std::vector<uint8_t> image;
    tSharedRef<tMemoryFatDevice> device;
};

// Deterministic test bytes.
std::vector<uint8_t> Pattern(size_t length, uint32_t seed);
