// The key server's entry points for key events from the emulator window and
// the key script. Both must be called inside an emulated interrupt.
//
// For now the key server hands each event to one observer that the program
// (or a test) sets; subscribers' key mails come with the full key server.
#pragma once

// The unit's twelve keys.
enum tKeyCode : int {
    kKeyUp = 0,
    kKeyDown = 1,
    kKeyLeft = 2,
    kKeyRight = 3,
    kKeyMenu = 4,
    kKeyExit = 5,
    kKeyEnter = 6,
    kKeyWaypoint = 7,
    kKeyPages = 8,
    kKeyZoomOut = 9,
    kKeyZoomIn = 10,
    kKeyPower = 11,
};

constexpr int kKeyCount = 12;

void KeyServerKeyDown(tKeyCode key);
void KeyServerKeyUp(tKeyCode key);

// Receives every key event (down = true for a press). Called inside the
// emulated interrupt of the caller; it must not wait.
using tKeyServerObserver = void (*)(tKeyCode key, bool down, void* context);

// Sets the observer (null for none) and returns the previous one.
tKeyServerObserver KeyServerSetObserver(tKeyServerObserver observer, void* context);
