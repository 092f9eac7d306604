// The emulator window: the unit's bezel with the screen set into it and the
// twelve keys as bezel buttons, worked with the mouse or the PC keyboard.
//
// The window runs on the program's main thread and owns the message loop
// until the exit flag is set (RequestEmulatorExit). Key events enter the
// firmware inside emulated interrupts; auto-repeat is ignored; dragging the
// pointer off a held bezel button releases its key. A double click outside
// the buttons switches between the shaped bezel window and a resizable
// ("stretched") window that keeps the bezel's aspect ratio. The window
// position is kept in the profile, section "WINDOW POSITION", keys "X" and
// "Y". The PC keys for the window's commands:
//   Ctrl+C  copy the screen to the clipboard (as a PNG picture)
//   Ctrl+K  show the key help
//   Ctrl+Q  exit (the unit powers down first); closing the window does the same
#pragma once

#include "host/emulator_options.h"

struct SDL_Window;

// What the shell's caller does at the start and the end of a run: ready is
// called once the LCD exists, before the message loop starts; ending after the
// loop, while the LCD's picture still exists.
struct tEmulatorHooks {
    void (*ready)(void* context) = nullptr;
    void (*ending)(void* context) = nullptr;
    void* context = nullptr;
};

// Opens the window and runs the message loop until the exit flag is set;
// then writes the window position and closes the window. Returns the exit
// code, or -1 with noDisplay set when no window can be opened (no display).
int EmulatorRunWindow(const tEmulatorOptions& options, const tEmulatorHooks& hooks,
                      bool& noDisplay);

// The open window (null when there is none), for tests that look at it.
SDL_Window* EmulatorWindowHandle();

// The key help dialog's window while it is open (Ctrl+K), else null.
SDL_Window* EmulatorKeyHelpHandle();
