#include "storage/drive_devices.h"

#include "storage/drive_manager_mutex.h"

namespace {

tSharedRef<tStorageDevice> gSlots[kDriveSlots];

}  // namespace

tSharedRef<tStorageDevice> DriveDevice(int drive)
{
    if (drive < 0 || drive >= kDriveSlots) return {};
    tDriveManagerLock lock;
    return gSlots[drive];
}

bool SetDriveDevice(int drive, tSharedRef<tStorageDevice> device)
{
    if (drive < 0 || drive >= kDriveSlots) return false;
    tDriveManagerLock lock;
    gSlots[drive] = std::move(device);
    return true;
}
