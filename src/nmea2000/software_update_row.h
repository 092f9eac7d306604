// One device line of the Software Update page while it sends an image over
// the bus: who the device is, how far its transfer has come, when it last
// answered, its state, the bar that shows its progress and the status text
// beside the bar. Rows are counted heap blocks held by the sender's list
// (and by whoever has just looked one up); a row owns its two texts and one
// reference to its bar.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "ui/controls/control.h"

struct tSoftwareUpdateRow {
    // States.
    enum : int32_t {
        kReady = 0,          // has not yet asked for the program or data, nor reported a result
        kWaiting = 1,        // transfer under way
        kAcknowledged = 2,   // ready for the next window, waiting for it to begin
        kDone = 3,           // programmed, or its code is already up to date
        kChecksumError = 4,  // failed
    };

    // The device's current source address (refreshed on every look-up).
    uint8_t sourceAddress = 0;
    // The highest 128-byte block the device asked for; image length / 128 + 1
    // once it reports success.
    int32_t progress = 0;
    // The first block of the next window to queue.
    int32_t nextBlock = 0;
    // The device's source id: the key rows are found by.
    int32_t deviceId = 0;
    // Millisecond tick of the device's last reply.
    uint32_t lastHeard = 0;
    int32_t state = kReady;
    // A bar control with a value 0 to 100; none until the page gives one.
    tSharedRef<tControl> bar;
    // The device's name as the device list holds it.
    tString label;
    // The text shown beside the bar.
    tString status;

    // The bar's percentage for an image of imageLength bytes:
    // progress x 12800 / length, at most 100 (0 for an empty image).
    [[nodiscard]] int32_t Percent(uint32_t imageLength) const;
};
