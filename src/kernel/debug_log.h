// The debug log: printf-style diagnostic lines, kept in a ring of the most
// recent lines (drawn by the debug overlay, echoed over serial port 1 while a
// debug switch is on) and appended to the log file in the unit's data folder.
//
// Every format is a literal of the firmware's own: text from outside (file
// and device names, received sentences) goes in through "%s".
#pragma once

#include <cstdint>

inline constexpr int kLogRingLines = 100;
inline constexpr int kLogLineBytes = 150;  // 149 characters and the NUL

// Formats one line (cut to 149 characters) into the ring and appends it with
// a line feed to the log file. Any task, interrupt or host thread may call
// it; lines never interleave. Until a log file is set, lines go to stderr.
void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sets the log file (the unit's "c:\debug.txt", normally debug.txt in its
// data folder); null or "" goes back to stderr. The file is opened at the
// first line and kept open, append-only, never through a symbolic link,
// created with mode 0600, a regular file only; when it was removed it is
// opened afresh by its name. A line whose file cannot be opened stays in the
// ring only.
void LogSetFilePath(const char* path);

// The ring: the index the next line goes to, the index the serial echo sends
// next, and a copy of line i (0..99) into out (kLogLineBytes).
[[nodiscard]] int LogRingWriteIndex();
[[nodiscard]] int LogRingSendIndex();
void LogRingCopyLine(int index, char out[kLogLineBytes]);
// Empties every line of the ring; the indexes stay.
void LogRingClear();

// Serial port 1 as the echo's output, set by the serial layer (null: none).
using tLogSerialWriter = void (*)(const char* bytes, int32_t length);
void LogSetSerialWriter(tLogSerialWriter writer);

// The two debug switches of the debug overlay; the echo runs while either is
// on.
void LogSetDebugSwitches(uint8_t first, uint8_t second);

// While a debug switch is on: sends every ring line from the send index up to
// the write index over serial port 1 (without the NUL) and advances the send
// index. Called on every pass of the event generator's 5 ms timer.
void LogFlushToSerial();

// Sends text over serial port 1 as it is.
void SerialDebugText(const char* text);

// Keeps value as the newest of the last five values and sends text followed
// by the value in decimal and a carriage return (at most 100 characters).
void SerialDebugValue(const char* text, int32_t value);
