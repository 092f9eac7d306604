// The debug log: printf-style diagnostic lines, kept in a ring of recent lines
// and appended to the log file in the unit's data folder.
#pragma once

void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
