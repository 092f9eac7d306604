/*
 * Constant initialisation makes the mutex usable before any static constructor runs.
 */
#include "storage/drive_manager_mutex.h"

constinit tMutex DriveManagerMutex;
