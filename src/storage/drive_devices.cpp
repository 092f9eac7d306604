/*
 * Gives the storage code free functions for the drive list, so that callers need no drive manager
 * object, and keeps the map-folder texts. Device lookups and the two calls made by devices go on
 * to TheDriveManager, the latter only while no handler is set. The folder state is shared between
 * tasks, so each function that uses it takes the drive manager mutex.
 */
#include "storage/drive_devices.h"

#include "storage/drive_manager.h"
#include "storage/drive_manager_mutex.h"

namespace {

// The texts are built on demand so that no string lives in static storage
// before the heap is ready.
bool gMapFoldersSet;
int32_t gMapSource;
const char* gMapFolderTexts[kMapFolderCount];
tString* gMapFolderOverrides[kMapFolderCount];

void (*gRemoveCatalogFile)(int32_t);
void (*gCheckMediaChange)();

const char* MapFolderOfSource(int32_t source)
{
    switch (source) {
        case 1: return "maps\\shoaline\\";
        case 2: return "maps\\lureline\\";
        case 3:
        case 4: return "\\";
        default: return "maps\\topo\\";
    }
}

}  // namespace

tSharedRef<tStorageDevice> DriveDevice(int drive)
{
    return TheDriveManager().Device(drive);
}

bool SetDriveDevice(int drive, tSharedRef<tStorageDevice> device)
{
    return TheDriveManager().SetDevice(drive, std::move(device));
}

tString DriveMapFolder(int index)
{
    if (index < 0 || index >= kMapFolderCount) return tString();
    tDriveManagerLock lock;
    // A text set directly wins. Before the first SetDriveMapSource the table holds null pointers,
    // so folder 0 is worked out from gMapSource, still 0 then, which gives the topo folder.
    if (gMapFolderOverrides[index] != nullptr) return *gMapFolderOverrides[index];
    if (!gMapFoldersSet) return index == 0 ? tString(MapFolderOfSource(gMapSource)) : tString();
    return tString(gMapFolderTexts[index]);
}

void SetDriveMapSource(int32_t mapSource)
{
    tDriveManagerLock lock;
    gMapSource = mapSource;
    gMapFoldersSet = true;
    for (int i = 0; i < kMapFolderCount; ++i) {
        gMapFolderTexts[i] = i == 0 ? MapFolderOfSource(mapSource) : "";
        // A new source discards the texts set directly, so SetDriveMapFolder has to come after
        // this call for its text to last.
        delete gMapFolderOverrides[i];
        gMapFolderOverrides[i] = nullptr;
    }
}

int32_t DriveMapSource()
{
    tDriveManagerLock lock;
    return gMapSource;
}

void SetDriveMapFolder(int index, const tString& folder)
{
    if (index < 0 || index >= kMapFolderCount) return;
    tDriveManagerLock lock;
    if (gMapFolderOverrides[index] == nullptr) gMapFolderOverrides[index] = new tString();
    *gMapFolderOverrides[index] = folder;
}

void RemoveCatalogFile(int32_t fileId)
{
    if (gRemoveCatalogFile != nullptr) gRemoveCatalogFile(fileId);
    else TheDriveManager().RemoveCatalogFile(fileId);
}

void DriveManagerCheckMediaChange()
{
    if (gCheckMediaChange != nullptr) gCheckMediaChange();
    else TheDriveManager().CheckMediaChange();
}

void SetDriveManagerHandlers(void (*removeCatalogFile)(int32_t), void (*checkMediaChange)())
{
    gRemoveCatalogFile = removeCatalogFile;
    gCheckMediaChange = checkMediaChange;
}
