// CAN endpoints for the host CAN port: a raw SocketCAN socket bound to a
// network interface ("can0", "vcan0", ...), or a member of an in-process
// virtual bus for hosts without CAN support.
//
// Interface names: "virtual:<bus>" joins the in-process bus of that name
// (created on first use; every member sees the frames the others send, not
// its own, as on a real bus). Any other name is a SocketCAN interface. Linux
// interface names cannot hold ':', so the two never collide.
//
// Bit rate and listen-only are properties of a SocketCAN interface, set by
// whoever administers it, for example:
//     ip link set can0 type can bitrate 250000 sample-point 0.625
//     ip link set can0 type can bitrate 250000 listen-only on
//     ip link set can0 up
// A virtual bus has neither.
//
// Locking: an endpoint may be used by one thread at a time. Virtual-bus
// members share the bus's host mutex, held only for the copy of a frame;
// firmware code calls endpoints only while it holds the kernel lock, so no
// task is ever frozen while it holds that mutex. No call allocates memory
// after the endpoint is open.
#pragma once

#include <cstdint>
#include <memory>

// One frame on the wire.
struct tCanWireFrame {
    uint32_t id = 0;        // 11-bit or 29-bit identifier
    bool extended = false;  // 29-bit identifier
    uint8_t length = 0;     // data bytes, 0 to 8
    uint8_t data[8] = {};
    uint32_t timeMs = 0;    // receive time, ms since the endpoint was opened
};

class tCanEndpoint {
public:
    virtual ~tCanEndpoint() = default;

    // Sends one data frame without waiting. 0 when the frame was handed to
    // the bus; otherwise an errno value (EINVAL for a length above 8 or an
    // identifier too wide for its kind, ENOBUFS/EAGAIN when the transmit
    // queue is full, ENETDOWN when the interface is down).
    virtual int Send(const tCanWireFrame& frame) = 0;

    // Takes the next received data frame without waiting; false when none is
    // waiting. Remote and error frames are never returned.
    virtual bool Receive(tCanWireFrame* frame) = 0;

    // Accepts only data frames of the given kind (29-bit when extended, else
    // 11-bit) whose identifier matches code in every bit set in mask. Code 0
    // with mask 0 accepts every frame of that kind. 0 or an errno value.
    virtual int SetAcceptance(uint32_t code, uint32_t mask, bool extended) = 0;
};

// Opens an endpoint on interfaceName (see above). Returns 0 and the endpoint,
// or an errno value: ENODEV when no such interface exists, EAFNOSUPPORT when
// the host kernel has no CAN support, EINVAL for an empty or too long name.
int CanEndpointOpen(const char* interfaceName, std::unique_ptr<tCanEndpoint>* out);

// Frames each virtual-bus member can hold before further frames to it are
// dropped.
inline constexpr int kVirtualCanQueueLength = 1024;
