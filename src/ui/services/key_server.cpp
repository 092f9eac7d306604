#include "ui/services/key_server.h"

#include <atomic>

namespace {

struct tObserverSlot {
    tKeyServerObserver observer;
    void* context;
};

// Written by the thread that sets it, read inside emulated interrupts.
std::atomic<tObserverSlot*> gSlot{nullptr};

void Deliver(tKeyCode key, bool down)
{
    if (key < 0 || key >= kKeyCount)
        return;
    tObserverSlot* slot = gSlot.load(std::memory_order_acquire);
    if (slot && slot->observer)
        slot->observer(key, down, slot->context);
}

} // namespace

void KeyServerKeyDown(tKeyCode key)
{
    Deliver(key, true);
}

void KeyServerKeyUp(tKeyCode key)
{
    Deliver(key, false);
}

tKeyServerObserver KeyServerSetObserver(tKeyServerObserver observer, void* context)
{
    // Slots are never freed: a key event may still be reading the old one.
    tObserverSlot* slot = observer ? new tObserverSlot{observer, context} : nullptr;
    tObserverSlot* old = gSlot.exchange(slot, std::memory_order_acq_rel);
    return old ? old->observer : nullptr;
}
