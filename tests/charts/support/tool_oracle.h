// Runs a command-line oracle over lines of input and returns its output
// lines.
#pragma once

#include <string>
#include <vector>

// True when the command is on the PATH.
[[nodiscard]] bool HaveTool(const std::string& name);

// Feeds the lines to the command's standard input (through a file) and
// returns the lines it prints; empty when it could not be run.
[[nodiscard]] std::vector<std::string> RunTool(const std::string& command, const std::vector<std::string>& input);
