/*
 * Starts programs with posix_spawn, waits for them by polling and reports what a failed one
 * printed. RunProgram joins the two halves: the process id from StartProgram goes straight into
 * WaitProgram, which turns a failed start (-1) into the result -1. Scratch folders and key script
 * text for the tests are made here too.
 */
#include "program_run.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <sys/wait.h>

#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "support/test_time.h"

extern char** environ;

const std::string kProgram = UNITSIM_BINARY_DIR "/src/app/unitsim";

pid_t StartProgram(const std::vector<std::string>& given, const std::string& output)
{
    // The unit's web and file servers stay off unless the test names them, so
    // that tests running side by side do not contend for the default ports.
    std::vector<std::string> argv = given;
    const bool unit = !argv.empty() && (argv[0] == kProgram ||
                                        std::find(argv.begin(), argv.end(), "--headless") != argv.end());
    if (unit) {
        // Each option is looked for by itself: a test that names only "--http" still gets "--ftp
        // off".
        for (const char* option : {"--http", "--ftp"}) {
            if (std::find(argv.begin(), argv.end(), option) == argv.end()) {
                argv.push_back(option);
                argv.push_back("off");
            }
        }
    }
    std::vector<char*> args;
    // These pointers lead into argv's strings, so argv must not change from here until the spawn.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open of descriptor 1: standard error then shares its file and write
    // position, and neither stream overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // The program path is used as given, without a search of PATH.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitProgram(pid_t pid, int64_t timeoutMs)
{
    if (pid < 0) return -1;
    const int64_t deadline = HostMonotonicMs() + ScaledDeadlineMs(timeoutMs);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (HostMonotonicMs() > deadline) {
            kill(pid, SIGKILL);
            // The killed process is still waited for, so that no zombie stays behind.
            waitpid(pid, &status, 0);
            return -1;
        }
        HostSleepMs(10);
    }
    // An end by a signal has no exit code and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunProgram(const std::vector<std::string>& argv, const std::string& output)
{
    // What the program says goes to the test's log when it fails (a key
    // script's missed deadline names what it waited for).
    std::string file = output;
    // A writable array, since mkstemp puts the real name over the X's.
    char name[] = "/tmp/unitsim-output-XXXXXX";
    if (output == "/dev/null") {
        const int fd = mkstemp(name);
        if (fd >= 0) {
            close(fd);
            file = name;
        }
    }
    const int code = WaitProgram(StartProgram(argv, file));
    if (code != 0 && file != "/dev/null") {
        const std::string said = ReadWholeFile(file);
        std::fprintf(stderr, "%s exited with %d%s%s", argv.empty() ? "" : argv[0].c_str(), code,
                     said.empty() ? "\n" : ", saying:\n", said.c_str());
    }
    // Only the temporary file made here goes; a file the caller named stays for the test to read.
    if (file != output) unlink(file.c_str());
    return code;
}

std::string MakeScratchFolder(const std::string& stem)
{
    std::string pattern = "/tmp/unitsim-" + stem + "-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern is then the folder's name.
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void RemoveScratchFolder(const std::string& folder)
{
    if (!folder.empty()) RunProgram({"/bin/rm", "-rf", folder});
}

std::string Presses(const std::string& key, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += "press " + key + "; ";
    return out;
}
