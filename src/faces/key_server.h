// The key server (service 12): the door through which key presses enter the
// firmware. The emulator window (and the key script) call KeyServerKeyDown
// and KeyServerKeyUp inside an emulated interrupt for every press and
// release of one of the twelve keys; the key server turns each into a mail
// for every subscriber (at most two; in the unit only the GroupManager) and,
// while the Tests service's key-echo switch is on, echoes a press on serial
// port 1 as "$PJQXKEY,<key>*<checksum>" CR LF.
//
// Pointer (touch) events with a position on the 640 x 480 screen are part of
// the interface too; nothing in the unit produces them.
//
// The subscriber list is changed and read only under the kernel lock. Mails
// are only queued here; subscribers handle them in their own tasks.
#pragma once

#include <cstdint>

#include "kernel/mail.h"
#include "kernel/service_registry.h"

// The unit's keys. 13 is a key without a front-panel button (injected
// events only).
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
    kKeyNoButton = 13,
};

constexpr int kKeyCount = 12;

// Mails to subscribers (service 12).
enum eKeyServerMail : int16_t {
    kKeyDownMailId = 0,
    kKeyUpMailId = 1,
    kPointerMailId = 4,
};

class tKeyDownMail final : public tMail {
public:
    tKeyDownMail(uint16_t eventId, int32_t key)
        : tMail(kServiceKeyServer, kKeyDownMailId), eventId(eventId), key(key)
    {
    }
    uint16_t eventId;
    int32_t key;
};

class tKeyUpMail final : public tMail {
public:
    tKeyUpMail(uint16_t eventId, int32_t key) : tMail(kServiceKeyServer, kKeyUpMailId), eventId(eventId), key(key) {}
    uint16_t eventId;
    int32_t key;
};

class tPointerMail final : public tMail {
public:
    tPointerMail(uint16_t eventId, uint8_t pressed, int32_t x, int32_t y)
        : tMail(kServiceKeyServer, kPointerMailId), eventId(eventId), pressed(pressed), x(x), y(y)
    {
    }
    uint16_t eventId;
    uint8_t pressed;
    int32_t x;
    int32_t y;
};

// The echo of a key press: "$PJQXKEY,<key>*HH\r\n" in buffer (capacity
// bytes). Returns the length, or 0 when it does not fit.
int32_t FormatKeyEcho(int32_t key, char* buffer, int32_t capacity);

namespace KeyServer {

inline constexpr int16_t kSubscriberCapacity = 2;
// A subscriber whose mailbox holds this many mails gets no pointer mail.
inline constexpr int16_t kPointerBacklogLimit = 100;

// Appends a subscription (nothing when two are there already).
void Subscribe(int32_t eventId, tMailboxHandle subscriber);
// Removes the subscription with that event id and handle, if any.
void Unsubscribe(int32_t eventId, tMailboxHandle subscriber);
void UnsubscribeAll();
[[nodiscard]] int16_t SubscriberCount();

// A key (0..11) went down or up. Inside an emulated interrupt.
void KeyDown(int32_t key);
void KeyUp(int32_t key);

// Pointer state and events (see key_server.cpp).
void SetPointerPosition(int32_t x, int32_t y);
void PointerPress(int32_t x, int32_t y);
void PointerRelease(int32_t x, int32_t y);
void PointerTick();
void SendPointerEvent(uint8_t pressed, int32_t x, int32_t y);
// Back to the state at start (no subscribers, pointer at (0, 0) up, a
// release counted as reported). For tests.
void Reset();

}  // namespace KeyServer

// The window's and the key script's entry points: KeyServer::KeyDown /
// KeyUp, then the observer (below) when one is set. Keys outside 0..11 are
// ignored.
void KeyServerKeyDown(tKeyCode key);
void KeyServerKeyUp(tKeyCode key);

// An extra host-side observer of every key event (down = true for a press),
// used by the test frame that shows the keys before the firmware draws.
// Called inside the emulated interrupt of the caller; it must not wait.
using tKeyServerObserver = void (*)(tKeyCode key, bool down, void* context);

// Sets the observer (null for none) and returns the previous one.
tKeyServerObserver KeyServerSetObserver(tKeyServerObserver observer, void* context);
