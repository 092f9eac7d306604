// The program's own name and the files kept beside it: the data file
// (".dat"), the profile (".ini"), the flash image (".fl0") and the debug log
// live in one data folder, named after the program.
#pragma once

#include <string>

// Sets the program path from the name it was started under (argv[0]) and the
// data folder: dataFolder when given, else the folder of the resolved
// executable. The files are named after the started name's base name, so a
// link named after a model keeps files of its own. A data folder that does
// not exist is made with the parents it lacks (as `mkdir -p` makes them; the
// data folder itself for its owner only). Returns false (with a message in
// error) when it cannot be made, is not a folder or cannot be written in.
bool HostSetProgramPath(const char* argv0, const char* dataFolder, std::string& error);

// The base name the program was started under (no folder, no extension);
// "unitsim" until HostSetProgramPath names it.
const std::string& HostProgramBaseName();

// True once HostSetProgramPath has named the program. Code linked into a
// test program without a start-up has no name to go by.
bool HostProgramNamed();

// The data folder (no trailing slash).
const std::string& HostDataFolder();

// The data folder's file named after the program with extension (".ini" ...).
std::string HostDataFile(const char* extension);

// The debug log's file in the data folder.
std::string HostDebugLogFile();
