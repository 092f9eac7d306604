// DriveManagerMutex: the one recursive mutex that serialises every device and
// FAT file-system operation of the program. Devices call the file system while
// they hold it, so the holder may take it again.
#pragma once

#include "kernel/sync.h"

extern tMutex DriveManagerMutex;

// RAII hold of DriveManagerMutex.
class tDriveManagerLock {
public:
    tDriveManagerLock() { MutexLock(DriveManagerMutex); }
    ~tDriveManagerLock() { MutexUnlock(DriveManagerMutex); }
    tDriveManagerLock(const tDriveManagerLock&) = delete;
    tDriveManagerLock& operator=(const tDriveManagerLock&) = delete;
};
