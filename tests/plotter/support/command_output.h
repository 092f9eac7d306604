// The standard output of a shell command (the oracles of PROJ the map page
// tests ask).
#pragma once

#include <string>

// Runs command through the shell; its output, empty when it could not run.
std::string CommandOutput(const std::string& command);
// Whether program is on the PATH.
bool HaveProgram(const std::string& program);
