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

// A data folder that does not exist yet is made (the folder itself, not its
// parents), readable by its owner only; one that exists must be a folder the
// program can write in.
bool MakeDataFolder(const std::string& folder, std::string& error)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT || ::mkdir(folder.c_str(), 0700) != 0) {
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
    return true;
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
