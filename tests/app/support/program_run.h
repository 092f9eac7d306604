// Starting the unitsim program (or any program, without a shell) from a test
// and waiting for it with a bound.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// The program the build made.
extern const std::string kProgram;

// Starts argv with standard output and error sent to output; -1 on failure.
// The unitsim program (argv[0] is kProgram, or argv holds "--headless")
// starts with its web and file servers off unless argv names "--http" or
// "--ftp".
pid_t StartProgram(const std::vector<std::string>& argv, const std::string& output = "/dev/null");

// Waits for the process at most timeoutMs, grown with the build and the
// machine (test_time.h), then kills it; its exit code, or -1 when it did not
// end by itself or could not be started.
int WaitProgram(pid_t pid, int64_t timeoutMs = 150000);

// StartProgram, then WaitProgram. When the program fails, what it said is
// printed to standard error.
int RunProgram(const std::vector<std::string>& argv, const std::string& output = "/dev/null");

// A new empty folder /tmp/unitsim-<stem>-XXXXXX for one test; empty when
// none could be made.
std::string MakeScratchFolder(const std::string& stem);
// Removes the folder with everything in it.
void RemoveScratchFolder(const std::string& folder);

// The whole of a file (empty when it cannot be read).
std::string ReadWholeFile(const std::string& path);
// True when the shell finds the command on the path.
bool HaveCommand(const std::string& name);
// The port a server of the program logged in its debug.txt in folder as
// "<prefix><port>/" (e.g. "file server: ftp://127.0.0.1:"), waiting at most
// timeoutMs for the line; 0 when none came. The wait ends with the line, so
// its default is the key script's own deadline: a unit under the sanitizers
// on a busy core may take well over 15 s to start its servers.
uint16_t LoggedServerPort(const std::string& folder, const std::string& prefix, int64_t timeoutMs = 120000);

// Key script text: KEY pressed `times` times ("press KEY; " each).
std::string Presses(const std::string& key, int times);

