// The unitsim program itself, run by a benchmark: found where the build made
// it (or UNITSIM_PROGRAM), started headless on a data folder of its own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "bench_fixture.h"

inline std::string ProgramPath()
{
    if (const char* given = getenv("UNITSIM_PROGRAM"); given != nullptr && given[0] != '\0') return given;
    return BenchBuiltFile("src/app/unitsim").string();
}

// Starts the program headless on its own data folder, with its web and file
// servers at the address given ("127.0.0.1:0": free loopback ports; "off");
// its pid (-1 when fork fails).
inline pid_t StartProgram(const std::string& program, const char* folder, const char* servers)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // The program's output is not part of the measurement.
        if (freopen("/dev/null", "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
        execl(program.c_str(), program.c_str(), "--headless", "--data-dir", folder, "--http", servers, "--ftp", servers,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}
