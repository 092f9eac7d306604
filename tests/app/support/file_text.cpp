/*
 * Reads files and looks up commands for the tests, and learns a server's port by rereading the
 * whole log every 50 ms until the prefix turns up.
 */
#include "program_run.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/host_clock.h"
#include "platform/host_thread.h"

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HaveCommand(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

uint16_t LoggedServerPort(const std::string& folder, const std::string& prefix, int64_t timeoutMs)
{
    const int64_t deadline = HostMonotonicMs() + timeoutMs;
    while (HostMonotonicMs() < deadline) {
        const std::string log = ReadWholeFile(folder + "/debug.txt");
        const size_t at = log.find(prefix);
        // The number stops at the first character that is not a digit, so "2121/" after the prefix
        // gives 2121.
        if (at != std::string::npos) return static_cast<uint16_t>(std::atoi(log.c_str() + at + prefix.size()));
        HostSleepMs(50);
    }
    return 0;
}
