// The program's start and end.
//
// Start: the factory test words of the command line set the run mode; then
// the kernel comes up with its first task, "Initialization" (priority 250),
// and the tick thread. The Initialization task chooses the product model and
// walks the task table in order: a row with a task entry becomes a task of
// its own, and a row with a set-up function is an init-only server, whose
// mail the Initialization task then serves on one shared mailbox for the
// rest of the run, running each server's handler at its own priority.
//
// End: when the emulator's loop ends (the unit's power-down asked for it),
// the user data is saved and the process ends with the loop's exit code.
// Tasks and kernel threads are not stopped, and no static destructors run
// under them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kernel/init_server.h"

struct tEmulatorOptions;

// Looks for "TEST", "LCDTEST" and "TUNINGTEST", in this order, in the
// firmware's command-line words (joined by blanks); each one found sets the
// run mode 1, 2 or 3 and switches alarms off, so the last match wins
// ("LCDTEST" contains "TEST"). Returns the run mode set, or 0 when no word
// was found (the run mode and the alarms are then left as they are).
int32_t ApplyTestWords(const std::vector<std::string>& words);

// The firmware's command-line words that hold none of the factory test words,
// in their order: the firmware does nothing with them, so a mistyped word
// (e.g. "TSET" or "test") would start the normal unit without a sign. One note
// each for the user, without the program's name in front.
[[nodiscard]] std::vector<std::string> UnknownWordNotes(const std::vector<std::string>& words);

// Names the host devices behind the unit's ports from the options (serial
// lines, CAN interface, Ethernet capture device); ports without one keep
// their defaults. False, with the reason in error, for a serial line that
// the host could not open or a name the port refuses (too long).
[[nodiscard]] bool ApplyHostPorts(const tEmulatorOptions& options, std::string& error);

// The lines given with --serial that the running model never opens (the
// receiver line on a model that takes its GPS from the NMEA 2000 bus, i.e.
// modelFeature4 above 0; port 4, which nothing uses), one note each for the
// user, without the program's name in front.
[[nodiscard]] std::vector<std::string> SerialLinesLeftClosed(const tEmulatorOptions& options, int32_t modelFeature4);

// Hands the file names derived from the program's path (host/program_paths.h)
// to their users, starts the NMEA 2000 stack, creates and starts the
// Initialization task and starts the tick thread. Called once, on the main
// host thread. False (logged) when the host refuses a thread.
[[nodiscard]] bool StartOperatingSystem();

// The Initialization task's entry: SelectModel, then RunTaskTable on the
// program's task table.
void InitializationTask(int32_t arg);

// Walks rows in order as described above; runs in the calling task. Returns
// only when no row is an init-only server. A mail whose addressed slot has
// no handler (its server left the slot at -1) is released unhandled.
void RunTaskTable(std::span<const tTaskTableRow> rows);

// Saves the user data (waiting at most timeoutMs for the store), flushes the
// standard streams and ends the process with code.
[[noreturn]] void EndProcess(int code, int32_t timeoutMs = 5000);
