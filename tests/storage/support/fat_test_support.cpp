/*
 * Runs the FAT code on images in memory and checks or prepares those images with the host's own
 * tools. An attached device answers sector and block calls from its vector, counts them, and can
 * be told to fail at a chosen point. For a tool run, the image is written to a file in a temporary
 * directory, RunTool starts the program, and the file is read back if the tool may have changed
 * it. The image holder works in turns: tools edit its own image, mounting gives a copy to the
 * device, and only Unmount brings the device's changes back.
 */
#include "fat_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "storage/drive_devices.h"
#include "storage/fat.h"
#include <gtest/gtest.h>

extern char** environ;

tMemoryFatDevice::tMemoryFatDevice(std::vector<uint8_t> bytes, int16_t drive)
    : tFatVolumeDevice(0, drive), image(std::move(bytes))
{
    kind = kDeviceRawDrive;
    transferUnit = 512;
    blockCount = uint32_t(image.size() / 512);
    // The single file, index 0, stands for the whole image; ReadBlock and WriteBlock accept no
    // other.
    fileCount = 1;
}

const uint8_t* tMemoryFatDevice::ReadSectors(uint32_t first, int32_t count, int32_t)
{
    ++readCalls;
    if (count <= 0 || count > maxRead) return nullptr;
    if ((uint64_t(first) + count) * 512 > image.size()) {
        ++outsideCalls;
        return nullptr;
    }
    // failReadsFrom is the first bad sector. At 10, a read of sectors 8 and 9 succeeds, but one of
    // 8 to 10 fails as a whole.
    if (failReadsFrom >= 0 && int64_t(first) + count > failReadsFrom) return nullptr;
    // Points straight into the image with no copy, so later writes show through it and resizing
    // the vector would leave it dangling.
    return image.data() + size_t(first) * 512;
}

int32_t tMemoryFatDevice::WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t)
{
    ++writeCalls;
    if (readOnly || count <= 0 || count > maxWrite) return 0;
    // writeCalls already includes this call, and refused calls count too. At 2, the first two
    // calls may succeed and the third fails.
    if (failWritesAfter >= 0 && writeCalls > failWritesAfter) return 0;
    if ((uint64_t(first) + count) * 512 > image.size()) {
        ++outsideCalls;
        return 0;
    }
    // The source may lie inside the image, since ReadSectors hands out pointers into it, so the
    // ranges can overlap.
    std::memmove(image.data() + size_t(first) * 512, data, size_t(count) * 512);
    return count;
}

const uint8_t* tMemoryFatDevice::ReadBlock(int16_t file, int32_t offset)
{
    ++blockReads;
    if (file != 0 || offset < 0 || uint64_t(offset) + uint64_t(transferUnit) > image.size()) return nullptr;
    if (failReadsFrom >= 0 && offset / 512 >= failReadsFrom) return nullptr;
    return image.data() + offset;
}

void tMemoryFatDevice::WriteBlock(int16_t file, int32_t offset, const uint8_t* data)
{
    // Recorded before the range check, so refused writes are listed as well.
    blockWriteOffsets.push_back(offset);
    if (file != 0 || offset < 0 || uint64_t(offset) + uint64_t(transferUnit) > image.size()) return;
    std::memcpy(image.data() + offset, data, size_t(transferUnit));
}

tSharedRef<tMemoryFatDevice> AttachImage(std::vector<uint8_t> image, int drive)
{
    tSharedRef<tMemoryFatDevice> device = tSharedRef<tMemoryFatDevice>::New(std::move(image), int16_t(drive));
    // The device is marked as mounted directly, without a call to Mount.
    device->mounted = 1;
    SetDriveDevice(drive, device);
    return device;
}

void DetachDrive(int drive)
{
    pc_abort_drive(drive);
    SetDriveDevice(drive, nullptr);
}

tTempDir::tTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "unitsim-fat-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp replaces the X characters in place, so it needs a writable buffer that ends in a
    // zero byte.
    buffer.push_back(0);
    if (mkdtemp(buffer.data()) != nullptr) mPath = buffer.data();
}

tTempDir::~tTempDir()
{
    std::error_code ignored;
    // The error_code form reports a failed removal without throwing, which matters in a
    // destructor. An empty path means no directory was made.
    if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
}

// Runs a program found through PATH and waits for it, collecting stdout and stderr together.
// Answers the exit code, or -1 when the pipe or the start fails or a signal ends the program.
int RunTool(const std::vector<std::string>& argv, std::string* output)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // With no input to read, a tool that asks a question gets end of file and does not wait for a
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.emplace_back("MTOOLS_SKIP_CHECK=1");
    env.emplace_back("MTOOLS_LOWER_CASE=0");
    std::vector<char*> envp;
    // The pointers are taken only once env is complete, because growing the vector could move the
    // strings.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end, or the read loop below would never see end of file.
    close(pipeFds[1]);
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0) text.append(chunk, size_t(n));
    close(pipeFds[0]);
    if (output != nullptr) *output = text;
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ToolAvailable(const std::string& name)
{
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
        if (access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    // Opened at the end so that tellg gives the size. A file that cannot be opened gives an empty
    // result, just like an empty file.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> MakeFatImage(const tTempDir& dir, uint32_t sectors, const std::vector<std::string>& mkfsArgs)
{
    const std::string path = dir.File("mkfs.img");
    // mkfs.fat -C refuses to create a file that already exists, so the one from an earlier call
    // has to go.
    std::filesystem::remove(path);
    std::vector<std::string> argv = {"mkfs.fat", "-C", "-i", "12345678"};
    argv.insert(argv.end(), mkfsArgs.begin(), mkfsArgs.end());
    argv.push_back(path);
    // 32768 sectors become 16384 blocks, which is 16 MB.
    argv.push_back(std::to_string(sectors / 2));  // mkfs.fat counts 1 KB blocks
    std::string out;
    if (RunTool(argv, &out) != 0) {
        std::fprintf(stderr, "mkfs.fat failed: %s\n", out.c_str());
        return {};
    }
    return ReadFileBytes(path);
}

int MtoolsOnImage(const tTempDir& dir, std::vector<uint8_t>& image, std::vector<std::string> argv, std::string* out)
{
    const std::string path = dir.File("mtools.img");
    WriteFileBytes(path, image);
    // The tool's name must still be first here, so this insert comes before the one for env.
    // {"mdir", "::/"} ends up as env LC_ALL=C.UTF-8 mdir -i path ::/.
    argv.insert(argv.begin() + 1, {"-i", path});
    argv.insert(argv.begin(), {"env", "LC_ALL=C.UTF-8"});
    const int status = RunTool(argv, out);
    image = ReadFileBytes(path);
    return status;
}

std::string FoundShortName(const tFatFindRecord& r)
{
    std::string name(r.name, 8);
    // Cuts the space padding: "README  " and "TXT" give "README.TXT". For an all-blank field the
    // search gives npos, and adding 1 wraps to 0, so everything is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    std::string ext(r.extension, 3);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? name : name + "." + ext;
}

int tFatImageHolder::Mtools(std::vector<std::string> argv, std::string* out)
{
    return MtoolsOnImage(dir, image, std::move(argv), out);
}

void tFatImageHolder::Mount() { device = AttachImage(image); }

void tFatImageHolder::Unmount()
{
    // A failed ASSERT returns at once, leaving the old image and the attached device in place. The
    // copy comes after the release so that it includes anything written by it.
    ASSERT_EQ(pc_release_drive(0), 1);
    image = device->image;
    Drop();
}

// Detaches without copying the image back, so changes made on the device are lost unless Unmount
// has saved them. Does nothing to the drive when no device is attached.
void tFatImageHolder::Drop()
{
    if (device) DetachDrive(0);
    device = nullptr;
}

void ForEachFound(const char* pattern, const std::function<void(const tFatFindRecord&)>& visit)
{
    tFatFindRecord r;
    if (pc_findfirst(&r, pattern) != 1) return;
    do {
        visit(r);
    } while (pc_findnext(&r) == 1);
    // Reached only after a successful pc_findfirst, once the search has run out.
    pc_finddone(&r);
}

bool FsckClean(const tTempDir& dir, const std::vector<uint8_t>& image, std::string* report)
{
    const std::string path = dir.File("fsck.img");
    WriteFileBytes(path, image);
    std::string out;
    // With -n the tool only reports and changes nothing, and any status but 0 counts as a failed
    // check, including a tool that did not start.
    const int status = RunTool({"fsck.fat", "-n", "-v", path}, &out);
    if (report != nullptr) *report = out;
    return status == 0;
}

std::vector<uint8_t> Pattern(size_t length, uint32_t seed)
{
    std::vector<uint8_t> bytes(length);
    // Seed 0 starts at 1, because a state of zero would stay zero through the shifts below. Its
    // first step gives 270369, so the first byte is 0x21. The same seed repeats the same bytes,
    // and a longer pattern begins with the shorter one.
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return bytes;
}
