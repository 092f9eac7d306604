/*
 * Runs shell commands for the tests, one call collecting what a command prints, the other reducing
 * it to success or failure.
 */
#include "plotter/support/command_output.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

std::string CommandOutput(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string out;
    // Longer lines arrive in pieces and are joined.
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe.get()) != nullptr) out += buffer;
    return out;
}

bool HaveProgram(const std::string& program)
{
    const std::string command = "command -v " + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
