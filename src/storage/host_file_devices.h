// Storage devices that present host files directly, without a FAT volume in
// between:
//   - tBackgroundMapDevice (kind 0, "ROM"): the built-in background map file
//     "BackGroundMap16.sp0" beside the program, or a small directory of files
//     in it (background map, demo chart, demo sonar chart);
//   - tMapDirectoryDevice (kind 4, "Map directory"): the files of the host
//     folder "Maps0" beside the program (instance 0, read-only) or of a
//     removable drive (later instances), plus their "VecChart/Charts" folder;
//   - tRegistryDevice (kind 5, "Registry Device"): the host files listed one
//     absolute path a line in a text file;
//   - tSingleFileDevice (kind 6, "Single File Device"): one host file chosen
//     at run time.
//
// Host folders are opened as roots that no name can leave: files are reached
// one plain name at a time (no "..", no separators), links are neither
// listed nor followed, and folder names match without regard to case. Host
// file calls run under the kernel lock; the drive manager mutex serialises
// the device operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "platform/host_dir.h"
#include "storage/fixed_file_device.h"

// Bytes of the built-in background map.
constexpr int32_t kBackgroundMapBytes = 16777216;

class tFileStream;
// The background-map device of a drive, if it is one, passes over its map
// file (see tBackgroundMapDevice::PassOverMapFile); false when the drive
// holds no such device or no other file was found.
bool PassOverBackgroundMapFile(int16_t drive);
// The host paths of the map files the background-map device of a drive
// passed over since the last call (empty for another device).
std::vector<std::string> TakePassedOverMapFiles(int16_t drive);

// Says whether the background map of a file found at one of the places the
// device looks can be used: s reads the first bytes of the map (at most
// kBackgroundMapCheckBytes of it, as a file of its own), length is the
// map's whole length in the file. The device takes the first place whose
// file starts with its directory or a library and, with a check installed,
// holds a background map that passes it.
constexpr int32_t kBackgroundMapCheckBytes = 65536;
using tBackgroundMapCheck = bool (*)(tFileStream& s, int64_t length);
void SetBackgroundMapCheck(tBackgroundMapCheck check);

class tBackgroundMapDevice final : public tFixedFileDevice {
public:
    static constexpr int16_t kMaxFiles = 10;
    // File codes of the map file's directory.
    enum : int16_t { kCodeBackgroundMap = 5, kCodeDemoChart = 1000, kCodeDemoSonarChart = 2000 };

    tBackgroundMapDevice(int16_t instance, int16_t driveNumber);

    void Mount() override;
    bool IsCacheable() override { return false; }
    bool IsFileValid(int16_t file) override { return file >= 0 && file < fileCount; }
    int32_t GetFileLength(int16_t file) override;
    int32_t GetFileKind(int16_t file) override;
    void GetFileName(tString& name, int16_t file) override;
    void GetDeviceName(tString& name) override;
    int32_t CreateFile(int32_t, const tString&, int32_t, int32_t, int32_t, int32_t, int16_t& file) override;
    bool AppendBlock(int16_t) override { return false; }
    int32_t GetBlockSize() override { return 0; }
    bool HasCatalogueId(int16_t file, int32_t catalogueId) override;
    void SetCatalogueId(int16_t file, int32_t catalogueId) override;
    int32_t GetCatalogueId(int16_t file) override;
    const uint8_t* ReadBlock(int16_t file, int32_t offset) override;
    void WriteBlock(int16_t, int32_t, const uint8_t*) override {}
    bool IsMediaPresent() override { return true; }
    int32_t GetMediaSerial() override { return 0; }

    int16_t FileCode(int16_t file) const { return file >= 0 && file < kMaxFiles ? mCodes[file] : 0; }

    // The map file in use is passed over (its map was found damaged) and
    // the device mounts the next place; true when it found another file.
    bool PassOverMapFile();
    // The host paths of the map files passed over since the last call: those
    // found unusable when the device mounted and those passed over.
    std::vector<std::string> TakePassedOver();

private:
    tHostMedium mMapFile;
    std::string mMapPath;                 // the file in use, empty for none
    std::vector<std::string> mRefused;    // never taken again in this run
    std::vector<std::string> mPassedOver; // to be named to the user
    int32_t mCatalogueIds[kMaxFiles];
    int32_t mOffsets[kMaxFiles] = {};
    int32_t mLengths[kMaxFiles] = {};
    int16_t mCodes[kMaxFiles] = {};
    uint8_t mMounting = 0;
};

class tMapDirectoryDevice final : public tFixedFileDevice {
public:
    static constexpr int32_t kMaxEntries = 1024;

    tMapDirectoryDevice(int16_t instance, int16_t driveNumber);
    ~tMapDirectoryDevice() override;

    void Mount() override;
    bool IsCacheable() override { return true; }
    bool IsFileValid(int16_t file) override { return file >= 0 && file < mEntryCount; }
    // Names are single plain host names, optionally after the drive's
    // letter and "\": 2 for anything else.
    int32_t ValidateFileName(const tString& name) override;
    int32_t GetFileLength(int16_t file) override;
    int32_t GetFileKind(int16_t file) override;
    void GetFileName(tString& name, int16_t file) override;
    void GetDeviceName(tString& name) override;
    int32_t CreateFile(int32_t catalogueId, const tString& name, int32_t creationTime, int32_t attributes,
                       int32_t fileKind, int32_t declaredLength, int16_t& file) override;
    bool AppendBlock(int16_t) override { return true; }
    int32_t GetBlockSize() override { return 8192; }
    void CloseWrite(int16_t file, int32_t finalLength) override;
    bool HasCatalogueId(int16_t file, int32_t catalogueId) override;
    void SetCatalogueId(int16_t file, int32_t catalogueId) override;
    int32_t GetCatalogueId(int16_t file) override;
    const uint8_t* ReadBlock(int16_t file, int32_t offset) override;
    void WriteBlock(int16_t file, int32_t offset, const uint8_t* data) override;
    bool IsMediaPresent() override { return GetMediaSerial() != -1; }
    // Instance 0: 1 while its folder beside the program exists, else -1
    // (no folder, no medium to show); other instances: the removable drive's.
    int32_t GetMediaSerial() override;
    // Files can be made only on a removable drive (CreateFile answers 4 for
    // the folder beside the program), so only that is offered for writing.
    [[nodiscard]] bool IsWritable() const override { return mRemovable != 0 && mRoot.IsOpen(); }

    // Stores the removable drive's free space in freeBytes.
    void UpdateFreeSpace();

private:
    struct tEntry;
    bool FindRemovableDrive(char* folder, int32_t size);
    // Opens the folder "Maps<instance>" beside the program as root.
    bool OpenFolderBeside(tHostDir& root) const;
    void AddDirectoryFile(uint8_t folder, const char* name, int64_t size);
    static bool AddListed(void* context, const char* name, int64_t size);
    const tHostDir& FolderOf(uint8_t folder) const { return folder == 0 ? mRoot : mCharts; }
    void ForgetReadFile();

    tSharedRef<tEntry> mEntries;
    int32_t mEntryCount = 0;
    int32_t mRememberedSerial = 0;
    uint8_t mRemovable = 0;
    char mRemovableFolder[4096] = {};
    tHostDir mRoot;
    tHostDir mCharts;
    uint8_t mListingFolder = 0;
    // The entry whose file was read last stays open for the next block.
    int mReadFd = -1;
    int32_t mReadEntry = -1;
};

class tRegistryDevice final : public tFixedFileDevice {
public:
    static constexpr int32_t kMaxEntries = 10000;
    static constexpr int32_t kMaxRoots = 256;

    tRegistryDevice(int16_t instance, int16_t driveNumber);
    ~tRegistryDevice() override;

    void Mount() override;
    bool IsCacheable() override { return false; }
    bool IsFileValid(int16_t file) override { return file >= 0 && file < fileCount; }
    int32_t GetFileLength(int16_t file) override;
    int32_t GetFileKind(int16_t file) override;
    void GetFileName(tString& name, int16_t file) override;
    void GetDeviceName(tString& name) override;
    int32_t CreateFile(int32_t, const tString&, int32_t, int32_t, int32_t, int32_t, int16_t& file) override;
    bool AppendBlock(int16_t) override { return false; }
    int32_t GetBlockSize() override { return 0; }
    bool OpenFile(int16_t file) override;
    void CloseFile(int16_t file) override;
    bool HasCatalogueId(int16_t file, int32_t catalogueId) override;
    void SetCatalogueId(int16_t file, int32_t catalogueId) override;
    int32_t GetCatalogueId(int16_t file) override;
    const uint8_t* ReadBlock(int16_t file, int32_t offset) override;
    void WriteBlock(int16_t, int32_t, const uint8_t*) override {}
    bool IsMediaPresent() override { return true; }
    int32_t GetMediaSerial() override;

    // Names the registry file of every Registry Device and has the drives
    // checked, which mounts the devices again.
    static void SetRegistryFile(const char* path);

private:
    struct tEntry;
    tSharedRef<tEntry> mEntries;
};

class tSingleFileDevice final : public tFixedFileDevice {
public:
    tSingleFileDevice(int16_t instance, int16_t driveNumber);

    void Mount() override;
    bool IsCacheable() override { return false; }
    bool IsFileValid(int16_t) override { return true; }
    int32_t GetFileLength(int16_t file) override;
    int32_t GetFileKind(int16_t file) override;
    void GetFileName(tString& name, int16_t file) override;
    void GetDeviceName(tString& name) override;
    int32_t CreateFile(int32_t catalogueId, const tString& name, int32_t creationTime, int32_t attributes,
                       int32_t fileKind, int32_t declaredLength, int16_t& file) override;
    bool AppendBlock(int16_t) override { return true; }
    int32_t GetBlockSize() override { return 8192; }
    bool OpenFile(int16_t file) override { return file == 0 && mFile.IsOpen(); }
    bool HasCatalogueId(int16_t file, int32_t catalogueId) override;
    void SetCatalogueId(int16_t file, int32_t catalogueId) override;
    int32_t GetCatalogueId(int16_t file) override;
    const uint8_t* ReadBlock(int16_t file, int32_t offset) override;
    void WriteBlock(int16_t file, int32_t offset, const uint8_t* data) override;
    bool IsMediaPresent() override { return true; }
    int32_t GetMediaSerial() override { return 1; }

    // Chooses the file: an existing file is opened for reading and writing,
    // a missing one is created (an existing file is never emptied). Then the
    // drives are checked for media changes.
    void SetFile(const char* path);

private:
    tHostMedium mFile;
    char mPath[4096] = {};
    int32_t mKind = 0;
    int32_t mCatalogueId = -1;
};
