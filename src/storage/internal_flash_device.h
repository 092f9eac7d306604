// The "Internal Flash" device: the unit's own flash memory, a fixed set of
// six files with fixed capacities and kinds. Reads come from the flash image
// file (the flash-image name followed by "am" and the instance digit).
// Writes are refused until the device is unlocked with the flash unlock
// code; a file written after that is collected in memory and copied into the
// image only when it is closed at exactly the length declared when it was
// created.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "platform/host_file.h"
#include "storage/fixed_file_device.h"

// The code the software update hands to UnlockWrites of every internal flash
// drive. It is a protocol constant shared by the two sides, not a secret: it
// only guards against writing the flash by accident.
constexpr int32_t kFlashUnlockCode = 0x464C5348;

class tInternalFlashDevice final : public tFixedFileDevice {
public:
    static constexpr int16_t kFileCount = 6;
    static constexpr int32_t kWriteBlockSize = 4096;

    // One row of the fixed file table.
    struct tFlashFile {
        const char* name;
        int32_t capacity;     // bytes
        int32_t kind;         // file kind code
        int64_t imageOffset;  // where the file lies in the flash image
    };
    static const tFlashFile kFiles[kFileCount];

    tInternalFlashDevice(int16_t instance, int16_t driveNumber);

    void Mount() override;
    bool IsCacheable() override { return false; }
    bool IsFileValid(int16_t file) override { return file >= 0 && file < kFileCount; }
    int32_t GetFileLength(int16_t file) override;
    int32_t GetFileKind(int16_t file) override;
    void GetFileName(tString& name, int16_t file) override;
    void GetDeviceName(tString& name) override;
    int32_t CreateFile(int32_t catalogueId, const tString& name, int32_t creationTime, int32_t attributes,
                       int32_t fileKind, int32_t declaredLength, int16_t& file) override;
    bool AppendBlock(int16_t file) override;
    int32_t GetBlockSize() override { return kWriteBlockSize; }
    void CloseWrite(int16_t file, int32_t finalLength) override;
    bool HasCatalogueId(int16_t file, int32_t catalogueId) override;
    void SetCatalogueId(int16_t file, int32_t catalogueId) override;
    int32_t GetCatalogueId(int16_t file) override;
    int32_t UnlockWrites(int32_t code) override;
    const uint8_t* ReadBlock(int16_t file, int32_t offset) override;
    void WriteBlock(int16_t file, int32_t offset, const uint8_t* data) override;
    bool IsMediaPresent() override { return true; }
    int32_t GetMediaSerial() override { return 0; }

    [[nodiscard]] bool IsWriteProtected() const { return mWriteProtected != 0; }

private:
    int32_t mCatalogueIds[kFileCount];
    int32_t mDeclaredLengths[kFileCount] = {};
    int32_t mWritePositions[kFileCount] = {};
    tSharedRef<uint8_t> mWriteBuffers[kFileCount];
    uint8_t mWriteProtected = 1;
    tHostFile mImage;
};
