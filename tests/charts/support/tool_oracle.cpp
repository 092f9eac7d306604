/*
 * Feeds text lines to a shell command by way of a temporary file and collects what it prints, so
 * that a test can compare against an external tool.
 */
#include "tool_oracle.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

bool HaveTool(const std::string& name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> RunTool(const std::string& command, const std::vector<std::string>& input)
{
    static int serial = 0;
    // The process id separates test programs running side by side, the serial separates calls
    // within one.
    const std::string path = std::filesystem::temp_directory_path() /
                             ("charts-oracle-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".txt");
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return {};
    for (const std::string& line : input) std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
    std::vector<std::string> out;
    FILE* pipe = popen((command + " < " + path).c_str(), "r");
    if (pipe != nullptr) {
        // Returned lines keep their newline; one longer than 511 characters arrives in several
        // pieces.
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr) out.emplace_back(line);
        pclose(pipe);
    }
    std::filesystem::remove(path);
    return out;
}
