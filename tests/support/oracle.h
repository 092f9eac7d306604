// Tests that check results against an independent oracle: a tool, a Python
// module or a fixture one of them makes (scripts/install-deps installs them
// all). A test whose oracle is missing has checked nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// True where every oracle must be present: in CI (CI set, and not to
// "false" or "0"), whose machine ran scripts/install-deps.
inline bool OraclesRequired()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && ci[0] != '\0' && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

// Ends the test, or the helper it is in, because its oracle is missing: on a
// developer's machine a skip with the reason, in CI a failure, since a skip
// would pass a test that did not run. The reason is streamed into it, as into
// GTEST_SKIP():
//   if (!HaveTool("mcopy")) ORACLE_MISSING() << "mtools needed";
#define ORACLE_MISSING()                                                                           \
    return GTEST_MESSAGE_(OraclesRequired() ? "oracle missing in CI (scripts/install-deps)" : "", \
                          OraclesRequired() ? ::testing::TestPartResult::kFatalFailure            \
                                            : ::testing::TestPartResult::kSkip)

#include <cstdio>
#include <string>
#include <unistd.h>

// Whether a command-line tool is on the PATH.
inline bool ToolPresent(const char* tool)
{
    std::string command = "command -v ";
    command += tool;
    command += " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Runs command with input on its standard input; its standard output.
inline std::string RunWithInput(const std::string& command, const std::string& input)
{
    const std::string in = ::testing::TempDir() + "oracle_in_" + std::to_string(::getpid()) + ".txt";
    FILE* f = std::fopen(in.c_str(), "w");
    if (f == nullptr) return std::string();
    std::fputs(input.c_str(), f);
    std::fclose(f);
    FILE* p = ::popen((command + " < '" + in + "'").c_str(), "r");
    std::string out;
    char buf[256];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    if (p != nullptr) ::pclose(p);
    std::remove(in.c_str());
    return out;
}

#include <cstdlib>
#include <vector>

// The World Magnetic Model 2025's declination in degrees (east positive) for
// each "latitude longitude date" line (degrees north and east, an ISO date in
// UTC), as the npm package magvar computes it (tools/magnetic/magvar_oracle.js,
// installed by scripts/install-deps); fewer values than lines when node or the
// package is missing.
inline std::vector<double> MagvarDeclinations(const std::string& lines)
{
    const std::string out =
        RunWithInput("node '" UNITSIM_SOURCE_DIR "/tools/magnetic/magvar_oracle.js' 2>/dev/null", lines);
    std::vector<double> values;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        values.push_back(std::strtod(out.substr(at, end - at).c_str(), nullptr));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return values;
}
