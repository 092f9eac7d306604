// What the UI services use of the Tests service's state until the service
// itself is built: its key-echo switch and battery flags and supply reading, the sentence
// checksum of its serial reports, and its power-off.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/string.h"

// While set, the key server echoes every key press on serial port 1. Clear
// when the program starts; nothing in the unit sets it.
extern std::atomic<uint8_t> TestsKeyEchoEnabled;

// The battery check's flags: low while the reading is at or below 220
// (cleared above 240); "no battery" picks the "NO BATT" text and is only
// ever cleared.
extern std::atomic<uint8_t> TestsBatteryLow;
extern std::atomic<uint8_t> TestsNoBattery;

// Appends "*", the NMEA 0183 checksum (exclusive-or of the characters after
// the leading "$") as two upper-case hexadecimal digits, and a NUL to the
// sentence in buffer (capacity bytes, NUL-terminated). Returns false, with
// the buffer unchanged, when the sentence does not start with "$", is not
// terminated within capacity, or the three characters do not fit.
bool AppendSentenceChecksum(char* buffer, size_t capacity);

// The Tests service's supply query: the supply reading in hundredths of a
// volt and a second byte. The emulated unit runs on a steady supply of
// TestsSupplyReading (13.80 V unless changed).
extern std::atomic<int32_t> TestsSupplyReading;
void TestsGetSupplyReading(int32_t& hundredthsOfVolt, uint8_t& second);

// The Tests service's power-off: ends the program (the emulator's loop
// ends and the process saves and exits).
void TestsPowerOff();

// The unit's version information from the Tests service: the product name
// (the program's base name, which also selects the model), the numbers 56
// and 0, the version 1.2.0 and the build date and time.
void TestsGetVersionInfo(tString& product, int32_t& first, int32_t& second, int16_t version[3], tString& text);
