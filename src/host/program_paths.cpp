#include "host/program_paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string gBaseName = "unitsim";
std::string gFolder = ".";
bool gNamed = false;

std::string FolderOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);  // only the last extension of the name itself
    return name;
}

// Makes folder and the parents it lacks: parents as `mkdir -p` makes them
// (the umask decides their access), the folder itself for its owner only.
// False with errno set when one cannot be made.
bool MakeFolderWithParents(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string parent = folder.substr(0, slash);
        if (::mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return ::mkdir(folder.c_str(), 0700) == 0;
}

// A data folder that does not exist yet is made with its parents; one that
// exists must be a folder the program can write in.
bool MakeDataFolder(const std::string& folder, std::string& error)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT || !MakeFolderWithParents(folder)) {
            error = "cannot make the data folder '" + folder + "': " + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = "data folder '" + folder + "' is not a folder";
        return false;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = "cannot write in the data folder '" + folder + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool HostSetProgramPath(const char* argv0, const char* dataFolder, std::string& error)
{
    std::string started = argv0 && *argv0 ? argv0 : "unitsim";
    std::string base = BaseNameOf(started);
    if (base.empty())
        base = "unitsim";

    std::string folder;
    if (dataFolder && *dataFolder) {
        folder = dataFolder;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (!MakeDataFolder(folder, error))
            return false;
    } else {
        char resolved[PATH_MAX];
        ssize_t n = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
        if (n > 0) {
            resolved[n] = '\0';
            folder = FolderOf(resolved);
        } else {
            folder = FolderOf(started);
        }
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    gBaseName = base;
    gFolder = folder;
    gNamed = true;
    return true;
}

bool HostProgramNamed()
{
    return gNamed;
}

const std::string& HostProgramBaseName()
{
    return gBaseName;
}

const std::string& HostDataFolder()
{
    return gFolder;
}

std::string HostDataFile(const char* extension)
{
    std::string path = gFolder == "/" ? "" : gFolder;
    return path + "/" + gBaseName + (extension ? extension : "");
}

std::string HostDebugLogFile()
{
    std::string path = gFolder == "/" ? "" : gFolder;
    return path + "/debug.txt";
}
