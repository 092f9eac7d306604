/*
 * Keeps the host paths and choices of the storage devices in static variables and derives the ones
 * left unset. The flash-image name is the root: it comes from the executable's path unless one is
 * set, and the default card image lies in its folder. The getters that return a pointer hand out
 * the static buffer itself, so a later setter call changes the text behind it.
 */
#include "storage/storage_paths.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

char gFlashImageName[PATH_MAX];
bool gFlashImageNameSet;
char gCardImagePath[PATH_MAX];
char gCardRawDevice[PATH_MAX];
char gRemovableMapFolder[PATH_MAX];
uint32_t gCardImageSectors = 131072;
bool gSkinFlag;

void CopyText(char* out, int32_t size, const char* text)
{
    if (out == nullptr || size <= 0) return;
    std::snprintf(out, size_t(size), "%s", text != nullptr ? text : "");
}

void DefaultFlashImageName()
{
    char exe[PATH_MAX];
    // readlink adds no terminator, so one byte is kept back for it.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        CopyText(gFlashImageName, sizeof gFlashImageName, "unitsim.fl0");
        return;
    }
    exe[n] = '\0';
    char* slash = std::strrchr(exe, '/');
    // Searches from the last slash so that a dot in a folder name is not taken for the extension:
    // /opt/v1.2/sim becomes /opt/v1.2/sim.fl0. A name that starts with its only dot keeps it.
    char* dot = std::strrchr(slash != nullptr ? slash : exe, '.');
    if (dot != nullptr && dot != slash + 1) *dot = '\0';
    // The 5 bytes kept back hold .fl0 and the terminator.
    std::snprintf(gFlashImageName, sizeof gFlashImageName, "%.*s.fl0", int(sizeof gFlashImageName - 5), exe);
}

}  // namespace

const char* FlashImageName()
{
    if (!gFlashImageNameSet) {
        DefaultFlashImageName();
        gFlashImageNameSet = true;
    }
    return gFlashImageName;
}

void SetFlashImageName(const char* name)
{
    // Clears only the flag; the next FlashImageName call derives the default again.
    if (name == nullptr || name[0] == '\0') {
        gFlashImageNameSet = false;
        return;
    }
    CopyText(gFlashImageName, sizeof gFlashImageName, name);
    gFlashImageNameSet = true;
}

void FlashImageFolder(char* out, int32_t size)
{
    const char* name = FlashImageName();
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) {
        CopyText(out, size, "./");
        return;
    }
    std::snprintf(out, size_t(size), "%.*s", int(slash - name + 1), name);
}

void ProgramFolder(char* out, int32_t size)
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // memchr is bounded by n because path has no terminator yet.
    const char* slash = n > 0 ? static_cast<const char*>(std::memchr(path, '/', size_t(n))) : nullptr;
    if (slash == nullptr) {
        CopyText(out, size, "./");
        return;
    }
    path[n] = '\0';
    slash = std::strrchr(path, '/');
    std::snprintf(out, size_t(size), "%.*s", int(slash - path + 1), path);
}

void SetCardImagePath(const char* path) { CopyText(gCardImagePath, sizeof gCardImagePath, path); }

void CardImagePath(char* out, int32_t size)
{
    // An empty path, which SetCardImagePath also stores for null, selects the default.
    if (gCardImagePath[0] != '\0') {
        CopyText(out, size, gCardImagePath);
        return;
    }
    char folder[PATH_MAX];
    FlashImageFolder(folder, sizeof folder);
    std::snprintf(out, size_t(size), "%sDriveImage.bin", folder);
}

void SetCardImageSectors(uint32_t sectors) { gCardImageSectors = sectors; }
uint32_t CardImageSectors() { return gCardImageSectors; }

void SetCardRawDevice(const char* path) { CopyText(gCardRawDevice, sizeof gCardRawDevice, path); }
const char* CardRawDevice() { return gCardRawDevice; }

void SetRemovableMapFolder(const char* path) { CopyText(gRemovableMapFolder, sizeof gRemovableMapFolder, path); }
const char* RemovableMapFolder() { return gRemovableMapFolder; }

void SetStorageSkinFlag(bool on) { gSkinFlag = on; }
bool StorageSkinFlag() { return gSkinFlag; }
