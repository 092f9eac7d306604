/*
 * Runs helper programs as child processes for tests and, on top of that, links two
 * pseudo-terminals with socat and starts the python3 GPS player on a device. A process id from
 * SpawnProgram or StartGpsPlayer belongs to the caller, who must pass it to WaitProgram or
 * StopProgram so that the child is reaped; tPtyPair does this for its own socat.
 * GpsPlayerCaptureEpochs reads a capture directly, giving a test the positions it contains without
 * running the player.
 */
#include "support/gps_player.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

pid_t SpawnProgram(const std::vector<std::string>& argv)
{
    // The pointers borrow the strings of argv, and the array must end in a null pointer. argv
    // needs at least the program name, since args[0] is also what PATH is searched for.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno, so anything but 0 is a
    // failure.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

// Blocks without a time limit. A child ended by a signal has no exit status and gives -1, just as
// a failed wait does.
int WaitProgram(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool StopProgram(pid_t pid, int graceMs)
{
    // kill() takes 0 as the caller's process group and -1 as every process it may signal, so the
    // -1 of a failed start must not get past here.
    if (pid <= 0) return false;
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    int status = 0;
    for (;;) {
        // With WNOHANG the answer is 0 while the child still runs, its pid once reaped, and -1 on
        // an error, which returns false. The status is not examined, so a child that SIGTERM
        // killed still counts as ended in time.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done != 0) return done == pid;
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // SIGKILL cannot be caught or ignored, so the wait after it may block; it keeps the child from
    // staying a zombie.
    kill(pid, SIGKILL);
    (void)waitpid(pid, &status, 0);
    return false;
}

bool PathExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

tPtyPair::~tPtyPair()
{
    // socat has been seen to take SIGTERM and sleep on (its exit waits for a
    // main loop that does not wake), so the stop has a grace period.
    (void)StopProgram(mPid);
}

bool tPtyPair::Start(const std::string& a, const std::string& b)
{
    if (!PathExists("/usr/bin/socat")) return false;
    mPid = SpawnProgram({"socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b});
    if (mPid <= 0) return false;
    // 500 tries 10 ms apart make the 5 s limit. access() follows links, so a link counts only once
    // its terminal exists. After a timeout mPid stays set, and the destructor still stops socat.
    for (int i = 0; i < 500; ++i) {
        if (PathExists(a) && PathExists(b)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string GpsPlayerScript()
{
    return std::string(UNITSIM_SOURCE_DIR) + "/tests/support/gps_player/gps_player.py";
}

std::string GpsPlayerCapture()
{
    return std::string(UNITSIM_SOURCE_DIR) + "/tests/support/gps_player/capture.nmea";
}

std::string GpsPlayerTrack()
{
    return std::string(UNITSIM_SOURCE_DIR) + "/tests/support/gps_player/track.gpx";
}

pid_t StartGpsPlayer(const std::string& device, const tGpsPlayerOptions& options, const std::string& capture)
{
    // Numbers travel as text: std::to_string writes a rate of 1.0 as "1.000000".
    std::vector<std::string> argv = {"/usr/bin/python3", GpsPlayerScript(), device, capture,
                                     "--rate", std::to_string(options.rate), "--count", std::to_string(options.count),
                                     "--loop", std::to_string(options.loop)};
    if (options.binary) argv.push_back("--binary");
    if (!options.record.empty()) {
        argv.push_back("--record");
        argv.push_back(options.record);
    }
    if (options.waitSwitch > 0) {
        argv.push_back("--wait-switch");
        argv.push_back(std::to_string(options.waitSwitch));
    }
    if (!options.start.empty()) {
        argv.push_back("--start");
        argv.push_back(options.start);
    }
    if (options.zda) argv.push_back("--zda");
    if (options.asCaptured) argv.push_back("--as-captured");
    if (options.afterHello) argv.push_back("--after-hello");
    return SpawnProgram(argv);
}

namespace {

// Splits a field of degrees and minutes after its `width` degree digits: "4807.038" with width 2
// is 48 + 7.038 / 60 = 48.1173 degrees. South and west turn negative.
double MinutesField(const std::string& field, const std::string& hemisphere, size_t width)
{
    const double value = std::stod(field.substr(0, width)) + std::stod(field.substr(width)) / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -value : value;
}

}  // namespace

std::vector<tCaptureEpoch> GpsPlayerCaptureEpochs(const std::string& capture)
{
    std::vector<tCaptureEpoch> out;
    std::ifstream in(capture);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("$GPRMC,", 0) != 0) continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string item;
        while (std::getline(ss, item, ',')) f.push_back(item);
        // Field 0 is the sentence name and field 8 the last one read, so at least nine are needed;
        // a shorter sentence is skipped.
        if (f.size() < 9) continue;
        out.push_back({MinutesField(f[3], f[4], 2), MinutesField(f[5], f[6], 3), std::stod(f[7]), std::stod(f[8])});
    }
    return out;
}
