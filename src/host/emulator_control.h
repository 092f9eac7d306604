// How the emulator shell and the firmware reach each other for the program's
// end and for screen refreshes.
//
// Shutdown: the window's close request and the "Exit" command call
// PostShutdownRequest, which powers the unit down in order; the power-down's
// last step calls RequestEmulatorExit, and the window's message loop (or the
// headless wait) ends.
#pragma once

// Sets the exit flag that ends the emulator's message loop and wakes it.
void RequestEmulatorExit();
bool EmulatorExitRequested();

// Clears the exit flag at the start of a run of the emulator shell.
void EmulatorBeginRun();

// Waits until the exit flag is set or timeoutMs have passed (negative: no
// limit). Returns the flag.
bool EmulatorWaitForExit(int timeoutMs);

// Called (from any thread) whenever the exit flag is set, so that a message
// loop waiting for host events wakes up. Null for none.
void EmulatorSetExitWakeHook(void (*hook)());

// The shutdown request of the emulator window (GroupManager request 19),
// posted inside an emulated interrupt of its own from any host thread: the
// GroupManager powers the unit down and its last step ends the emulator.
// While the firmware runs but its GroupManager has not registered yet, the
// request is tried again for up to 5 s (the caller waits). When no
// GroupManager can take it, the emulator ends at once.
void PostShutdownRequest();

// Asks the firmware for a full redraw (whose frame carries out a pending
// screen copy). Must be called inside an emulated interrupt. Until the
// GroupManager draws, the installed frame producer redraws; without one the
// current picture is presented again.
void EmulatorRequestScreenRefresh();
void EmulatorSetRefreshHandler(void (*handler)());
