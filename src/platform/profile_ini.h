// A small reader and writer of profile files: "[SECTION]" headers and
// "KEY=value" lines, the layout other tools expect of .ini files.
//
// Section and key names compare without regard to case; blanks around names
// and values are ignored; lines starting with ';' or '#' are comments. A file
// that is missing or unreadable reads as empty. Writing keeps every other line
// of the file as it was and replaces the file in one step (temporary file and
// rename), so a crash never leaves a half-written profile.
#pragma once

#include <cstddef>
#include <string>

// Copies the value of key in section into buffer (at most size - 1 characters
// and a terminator; a longer value is cut). When the file, the section or the
// key is missing, copies fallback instead. Returns the number of characters
// copied. A size of 0 copies nothing and returns 0.
std::size_t ProfileGetString(const std::string& file, const char* section, const char* key,
                             const char* fallback, char* buffer, std::size_t size);

// Sets key in section to value, adding the section and the key when missing.
// Returns false when the file cannot be written (the old file is then kept),
// or when a name or the value holds a line break or a name holds '=' or ']'.
bool ProfileWriteString(const std::string& file, const char* section, const char* key,
                        const char* value);
