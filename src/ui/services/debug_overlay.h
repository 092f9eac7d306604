// The debug overlay, laid over the screen by every redraw while one of the
// two debug switches is on:
//   - the debug-build switch, on when the program's build text begins with
//     "Build: ~!~" (this program's build text does not);
//   - the log-overlay switch, turned on and off from a diagnostic page.
// It shows the newest 20 lines of the debug log (newest at the top) and,
// with the log-overlay switch on, one load bar per task: the task's share of
// the last second, its name and percentage, and the sum of all run times in
// milliseconds at the top left. While a switch is on the debug log is also
// echoed over serial port 1 (kernel/debug_log.h).
#pragma once

#include <cstdint>

#include "host/build_text.h"

class tView;

inline constexpr int32_t kOverlayLogLines = 20;

// Whether a build text names a debug build (its first 10 characters are
// "Build: ~!~").
[[nodiscard]] bool IsDebugBuildText(const char* buildText);

// The switches. Setting one hands both to the debug log and switches the
// kernel's CPU statistics on while the log overlay is on.
[[nodiscard]] uint8_t DebugBuildFlag();
[[nodiscard]] uint8_t LogOverlayFlag();
void SetLogOverlayFlag(uint8_t on);
// Sets the debug-build switch from the build text; run once when the
// GroupManager is made.
void InitDebugSwitches(const char* buildText);

// Empties the log lines the overlay shows (PAGES pressed).
void ClearOverlayLog();

// Draws the overlay when a switch is on (nothing otherwise). Run by every
// redraw after the battery text.
void DrawDebugOverlay(tView& view);

// The task-load bar of one task: its height on the 480-pixel screen for a
// run time of runMicros in the last second (a task that ran the whole
// second fills half the screen) and its percentage.
[[nodiscard]] int32_t TaskLoadBarHeight(uint32_t runMicros);
[[nodiscard]] int32_t TaskLoadPercent(uint32_t runMicros);
