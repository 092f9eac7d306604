// The NetDaemon task: the unit's network services, the web server and the
// file server, stepped on every wake. The event generator wakes it on every
// periodic step (NetDaemonWake); while an answer or a transfer is under way
// it runs at a raised priority without waiting.
#pragma once

#include <cstdint>

// Task entry (from the task table).
void NetDaemonTask(int32_t arg);

// Counts the wake countdown down by the steps elapsed and wakes the task when
// it reaches 0; run by the event generator's periodic step with its mutex
// held. Answers the steps until the next wake. The task sets the countdown
// after each pass: every step while a client is connected, every tenth step
// while a capture device is open; otherwise the host watches the listeners
// and wakes the task when a peer arrives (no periodic wake at all). A wake
// whose pass has not begun (one that found the task not yet waiting is
// lost) is given again on every step until the pass begins.
uint32_t NetDaemonWake(uint32_t elapsed);

// True when either server is to run (installed as the event generator's
// wake only then).
[[nodiscard]] bool NetDaemonEnabled();

// What the task hands to the host's readable watch between passes. The
// listeners are watched whenever a peer there would be taken; only an
// accept that the host refused (the listener then stays readable, and a
// watch on it would fire again at once) leaves them to the periodic steps
// until the next pass.
// After a pass: true when nothing but a peer at a listener can bring work
// (no client, no capture device), and the listeners are watched alone, with
// no periodic wake.
[[nodiscard]] bool NetDaemonListenersOnly(bool clients, bool deviceOpen);
// Otherwise: the descriptors to watch until the next wake, at most `most`:
// the web listener while it has room, and the web connections whose request
// is still on its way; their count.
int32_t NetDaemonWatched(int* fds, int32_t most);
