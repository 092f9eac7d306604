// What the event generator needs of a window to hand it numbered UI events.
//
// The window base class implements this: a window that wants events joins
// the event generator's window list when it opens (tEventGenerator::AddWindow)
// and leaves it when it is deactivated or destroyed (RemoveWindow). The list
// holds plain pointers; while a broadcast runs, the event generator holds a
// counted reference to every window it delivers to, so a window that is
// dropped meanwhile stays readable until the broadcast lets go of it.
//
// Windows are heap blocks held through tSharedRef (single inheritance, so
// the tEventWindow pointer is the block pointer). A window outside the heap
// (static or on a stack) is delivered to without a reference: its owner must
// remove it from the list before it goes away.
//
// Lock order: a window calls AddWindow and RemoveWindow with its own mutex
// held (window mutex, then the event generator's). The event generator never
// takes a window's mutex while it holds its own, so the two orders never
// cross.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "kernel/mail.h"

class tEventWindow : public tCountedObject {
public:
    // The mailbox of the task the window belongs to; fixed for the window's
    // life. The event generator asks the GroupManager for one screen refresh
    // per owner mailbox and broadcast.
    [[nodiscard]] virtual tMailboxHandle OwnerMailbox() const = 0;

    // How many entries of the window's event list equal event (0 when none,
    // and 0 once the window has given up its events). Reads the list under
    // the window's own mutex; called without the event generator's mutex.
    [[nodiscard]] virtual int16_t CountWantedEvent(int32_t event) = 0;

    // Takes the window's own mutex and, while the window is subscribed,
    // calls its event hook with event; then lets the mutex go. Runs in the
    // broadcaster's task, without the event generator's mutex, so the hook
    // may call the event generator.
    virtual void BroadcastLocked(int32_t event) = 0;
};
