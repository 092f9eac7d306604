// The base of the devices whose files the medium fixes (the internal flash,
// the host map folder, registry and single-file devices, the background
// map): there is no volume to format or label, files are neither deleted nor
// renamed, and they carry no attributes or times.
#pragma once

#include <cstdint>

#include "storage/storage_device.h"

class tFixedFileDevice : public tStorageDevice {
public:
    using tStorageDevice::tStorageDevice;

    int16_t GetFileAttributes(int16_t) override { return 0; }
    int32_t GetFileTime(int16_t) override { return 0; }
    int32_t Format(const tString&) override { return 3; }
    int32_t SetVolumeLabel(const tString&) override { return 2; }
    int32_t DeleteFile(int16_t) override { return 3; }
    int32_t RenameFile(int16_t, const tString&) override { return 3; }
};
