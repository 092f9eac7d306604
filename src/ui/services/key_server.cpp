/*
 * Fans key and pointer events out as mails to subscribed mailboxes, and passes key events to one
 * observer as well. The key entry points check the code, post the mails and then call the
 * observer. Pointer calls store a position and button state, which PointerTick samples and hands
 * to SendPointerEvent. Subscriptions and pointer state share one structure guarded by the kernel
 * lock, while the observer sits in a separate atomic pointer. Both senders copy the subscriptions
 * under the lock and send after releasing it.
 */
#include "faces/key_server.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "foundation/containers.h"
#include "host/serial_port.h"
#include "kernel/kernel_lock.h"
#include "faces/tests_state.h"

namespace {

// The serial port (slot 0 = port 1) the key echo goes to.
constexpr int kEchoPort = 0;
constexpr int32_t kEchoBufferSize = 20;

struct tKeyServerState {
    tSubscriptionList subscribers{KeyServer::kSubscriberCapacity};
    int32_t pointerX = 0;
    int32_t pointerY = 0;
    uint8_t pointerPressed = 0;
    // Starts at 1 so that releases before the first press post nothing.
    uint8_t releaseReported = 1;
};

tKeyServerState& State()
{
    static auto* state = new tKeyServerState;  // lives for the run; read inside interrupts
    return *state;
}

struct tObserverSlot {
    tKeyServerObserver observer;
    void* context;
};

// Written by the thread that sets it, read inside emulated interrupts.
std::atomic<tObserverSlot*> gObserver{nullptr};

// Posts one mail per subscription, made by make(event id). The list is
// copied under the kernel lock and the mails are sent after it; the
// subscribers' results are not looked at.
template <class Make>
void PostToSubscribers(Make make)
{
    // Once the lock is released the list may change without disturbing the send loop; a subscriber
    // removed after the copy still gets this mail.
    tSubscription copies[KeyServer::kSubscriberCapacity];
    int32_t count = 0;
    KernelLock();
    tSubscriptionList& list = State().subscribers;
    for (int32_t i = 0; i < list.Count() && count < KeyServer::kSubscriberCapacity; ++i) {
        copies[count].eventId = list.At(i).eventId;
        copies[count].subscriber = list.At(i).subscriber;
        ++count;
    }
    KernelUnlock();
    for (int32_t i = 0; i < count; ++i) {
        // The mail carries a 16-bit event id, so the upper half of the subscribed id is cut off.
        const tSharedRef<tMail> mail = make(static_cast<uint16_t>(copies[i].eventId & 0xFFFF));
        if (mail) (void)MailboxSend(copies[i].subscriber, mail, kMailCallTimeoutMs);
    }
}

void EchoKey(int32_t key)
{
    char line[kEchoBufferSize + 8];
    const int32_t length = FormatKeyEcho(key, line, static_cast<int32_t>(sizeof line));
    if (length > 0) (void)SerialPortWrite(kEchoPort, line, length);
}

int32_t Clamp(int32_t v, int32_t high)
{
    if (v < 0) return 0;
    return v > high ? high : v;
}

void NotifyObserver(tKeyCode key, bool down)
{
    tObserverSlot* slot = gObserver.load(std::memory_order_acquire);
    if (slot != nullptr && slot->observer != nullptr) slot->observer(key, down, slot->context);
}

}  // namespace

// Builds the echo sentence and returns its length without the terminator, or 0 when it does not
// fit. Key 4 gives 10 characters, the checksum adds 3 and CR LF 2, so 15 is returned.
int32_t FormatKeyEcho(int32_t key, char* buffer, int32_t capacity)
{
    if (buffer == nullptr || capacity <= 0) return 0;
    // The sentence itself must fit the unit's 20-byte buffer; checksum, CR
    // and LF follow it.
    const int n = std::snprintf(buffer, static_cast<size_t>(capacity < kEchoBufferSize ? capacity : kEchoBufferSize),
                                "$PJQXKEY,%i", key);
    // snprintf returns the length it wanted to write, so a cut sentence is caught here; at most 19
    // characters pass.
    if (n < 0 || n >= kEchoBufferSize || n >= capacity) {
        buffer[0] = '\0';
        return 0;
    }
    if (!AppendNmeaChecksum(buffer, static_cast<size_t>(capacity))) return 0;
    const int32_t length = n + 3;
    // Room is still needed for CR, LF and the terminator.
    if (length + 3 > capacity) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[length] = '\r';
    buffer[length + 1] = '\n';
    buffer[length + 2] = '\0';
    return length + 2;
}

namespace KeyServer {

void Subscribe(int32_t eventId, tMailboxHandle subscriber)
{
    KernelLock();
    (void)State().subscribers.Add(eventId, subscriber, tSharedRef<tHeapObject>());
    KernelUnlock();
}

void Unsubscribe(int32_t eventId, tMailboxHandle subscriber)
{
    KernelLock();
    (void)State().subscribers.Remove(eventId, subscriber);
    KernelUnlock();
}

void UnsubscribeAll()
{
    KernelLock();
    State().subscribers.RemoveAll();
    KernelUnlock();
}

int16_t SubscriberCount()
{
    KernelLock();
    const int16_t n = State().subscribers.Count();
    KernelUnlock();
    return n;
}

void KeyDown(int32_t key)
{
    // The flag is read at each press, so echoing can be switched while running; releases are not
    // echoed.
    if (tTestsService::The().keyEcho.load(std::memory_order_relaxed) != 0) EchoKey(key);
    PostToSubscribers([key](uint16_t eventId) {
        return tSharedRef<tMail>(tSharedRef<tKeyDownMail>::New(eventId, key));
    });
}

void KeyUp(int32_t key)
{
    PostToSubscribers([key](uint16_t eventId) {
        return tSharedRef<tMail>(tSharedRef<tKeyUpMail>::New(eventId, key));
    });
}

void SetPointerPosition(int32_t x, int32_t y)
{
    KernelLock();
    State().pointerX = x;
    State().pointerY = y;
    KernelUnlock();
}

void PointerPress(int32_t x, int32_t y)
{
    KernelLock();
    State().pointerX = x;
    State().pointerY = y;
    State().pointerPressed = 1;
    KernelUnlock();
}

void PointerRelease(int32_t x, int32_t y)
{
    KernelLock();
    State().pointerX = x;
    State().pointerY = y;
    State().pointerPressed = 0;
    KernelUnlock();
}

void PointerTick()
{
    KernelLock();
    // The jitter of -2 to 2 is not stored, so it does not build up over ticks. From 639 a step of
    // 2 gives 641, which is clamped back to 639.
    const int32_t x = Clamp(State().pointerX + (std::rand() % 5) - 2, 639);
    const int32_t y = Clamp(State().pointerY + (std::rand() % 5) - 2, 479);
    const uint8_t pressed = State().pointerPressed;
    KernelUnlock();
    SendPointerEvent(pressed, x, y);
}

// Posts on every call while pressed, but a release just once after a press, unless a backlog holds
// it back.
void SendPointerEvent(uint8_t pressed, int32_t x, int32_t y)
{
    tSubscription copies[kSubscriberCapacity];
    int32_t count = 0;
    KernelLock();
    tKeyServerState& s = State();
    if (pressed == 0 && s.releaseReported != 0) {
        KernelUnlock();
        return;
    }
    s.releaseReported = pressed == 0 ? 1 : 0;
    for (int32_t i = 0; i < s.subscribers.Count() && count < kSubscriberCapacity; ++i) {
        const tSubscription& sub = s.subscribers.At(i);
        // A subscriber this far behind misses the event. Clearing the flag lets the next release
        // through to all subscribers, including those that already got this one.
        if (MailboxPendingCount(sub.subscriber) >= kPointerBacklogLimit) {
            // Not posted: the next release must be reported again.
            s.releaseReported = 0;
            continue;
        }
        copies[count].eventId = sub.eventId;
        copies[count].subscriber = sub.subscriber;
        ++count;
    }
    KernelUnlock();
    for (int32_t i = 0; i < count; ++i) {
        const tSharedRef<tMail> mail(
            tSharedRef<tPointerMail>::New(static_cast<uint16_t>(copies[i].eventId & 0xFFFF), pressed, x, y));
        if (mail) (void)MailboxSend(copies[i].subscriber, mail, kMailCallTimeoutMs);
    }
}

void Reset()
{
    KernelLock();
    tKeyServerState& s = State();
    s.subscribers.RemoveAll();
    s.pointerX = s.pointerY = 0;
    s.pointerPressed = 0;
    s.releaseReported = 1;
    KernelUnlock();
}

}  // namespace KeyServer

void KeyServerKeyDown(tKeyCode key)
{
    // Codes outside 0 to 11 reach neither the subscribers nor the observer.
    if (key < 0 || key >= kKeyCount) return;
    KeyServer::KeyDown(key);
    NotifyObserver(key, true);
}

void KeyServerKeyUp(tKeyCode key)
{
    if (key < 0 || key >= kKeyCount) return;
    KeyServer::KeyUp(key);
    NotifyObserver(key, false);
}

tKeyServerObserver KeyServerSetObserver(tKeyServerObserver observer, void* context)
{
    // Slots are never freed: a key event may still be reading the old one.
    tObserverSlot* slot = observer ? new tObserverSlot{observer, context} : nullptr;
    // The exchange publishes the filled slot to the acquire load in NotifyObserver, so function
    // and context are seen as a pair.
    tObserverSlot* old = gObserver.exchange(slot, std::memory_order_acq_rel);
    return old ? old->observer : nullptr;
}
