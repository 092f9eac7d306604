/*
 * Implements the stack's CAN driver interface twice: one class forwards each call to the host CAN
 * port, the other drives an endpoint that it owns. The endpoint version has a single channel,
 * handle 0, and answers with the host port's status codes. Open creates the endpoint and Close
 * drops it; in between, sending and receiving work on it under the kernel lock.
 */
#include "nmea2000/n2k_can_link.h"

#include <cstring>

#include "kernel/kernel_lock.h"
#include "platform/socket_can.h"

namespace {

class tHostCanLink final : public tN2kCanLink {
public:
    void Start() override { CanInit(); }
    int16_t Open(uint8_t hardwareChannel, uint8_t* handle) override
    {
        return CanOpen(hardwareChannel, kCanModeExtended, handle);
    }
    int16_t SetBusOutput(uint8_t handle, uint8_t mode) override { return CanSetBusOutput(handle, mode); }
    int16_t SetAcceptance(uint8_t handle, uint32_t value, uint8_t kind) override
    {
        return CanSetAcceptance(handle, value, kind);
    }
    int16_t SetBitTiming(uint8_t handle, int32_t rate) override
    {
        return CanSetBitTiming(handle, rate, 0, 0, 0, 0, 0);
    }
    int16_t Write(uint8_t handle, const tCanFrame& frame) override { return CanWrite(handle, &frame); }
    int16_t Read(uint8_t handle, tCanFrame* frame) override { return CanRead(handle, frame); }
    int16_t Close(uint8_t handle) override { return CanClose(handle); }
};

}  // namespace

tN2kCanLink& N2kHostCanLink()
{
    static tHostCanLink link;
    return link;
}

tN2kEndpointLink::tN2kEndpointLink(std::string interfaceName) : mInterface(std::move(interfaceName)) {}

// Defined here because the header only declares tCanEndpoint, and the unique_ptr needs the
// complete type to delete it.
tN2kEndpointLink::~tN2kEndpointLink() = default;

int16_t tN2kEndpointLink::Open(uint8_t, uint8_t* handle)
{
    if (handle == nullptr) return kCanBadParameter;
    // After a failed open the pointer is empty, so Open may be tried again without Close.
    if (mEndpoint) return kCanAlreadyOpen;
    tKernelLockGuard lock;
    if (CanEndpointOpen(mInterface.c_str(), &mEndpoint) != 0) mEndpoint.reset();
    // Like the host port: a missing interface leaves the channel open and
    // silent.
    *handle = 0;
    return kCanOk;
}

int16_t tN2kEndpointLink::SetBusOutput(uint8_t handle, uint8_t mode)
{
    if (handle != 0) return kCanBadHandle;
    if (mode == kCanOutputNormal) return kCanOk;
    if (mode == kCanOutputSilent) return mEndpoint ? kCanOk : kCanNoHardware;
    return kCanBadParameter;
}

int16_t tN2kEndpointLink::SetAcceptance(uint8_t handle, uint32_t value, uint8_t kind)
{
    if (handle != 0) return kCanBadHandle;
    // Code and mask arrive in separate calls, so both are kept and the pair is applied each time.
    // Open does not pass them on, so set them after it.
    if (kind == kCanExtendedCode) mCode = value;
    else if (kind == kCanExtendedMask) mMask = value;
    else return kCanBadParameter;
    tKernelLockGuard lock;
    if (mEndpoint) mEndpoint->SetAcceptance(mCode, mMask, true);
    return kCanOk;
}

int16_t tN2kEndpointLink::SetBitTiming(uint8_t handle, int32_t rate)
{
    if (handle != 0) return kCanBadHandle;
    return rate == kCanRate250k ? kCanOk : kCanBadParameter;
}

int16_t tN2kEndpointLink::Write(uint8_t handle, const tCanFrame& frame)
{
    if (handle != 0) return kCanBadHandle;
    // Checked before the copy below, which takes its size from this length.
    if (frame.length > 8) return kCanBadParameter;
    tKernelLockGuard lock;
    if (!mEndpoint) return kCanBadHandle;
    tCanWireFrame wire;
    wire.id = frame.identifier;
    wire.extended = true;
    wire.length = frame.length;
    std::memcpy(wire.data, frame.data, frame.length);
    // A failed send gives the same code as an overlong frame.
    return mEndpoint->Send(wire) == 0 ? kCanOk : kCanBadParameter;
}

int16_t tN2kEndpointLink::Read(uint8_t handle, tCanFrame* frame)
{
    if (handle != 0) return kCanBadHandle;
    if (frame == nullptr) return kCanBadParameter;
    tKernelLockGuard lock;
    tCanWireFrame wire;
    if (!mEndpoint || !mEndpoint->Receive(&wire)) return kCanNoMessage;
    frame->flags = wire.extended ? kCanFrameExtended : kCanFrameStandard;
    frame->identifier = wire.id;
    frame->length = wire.length;
    // The whole array is copied; only the first length bytes count.
    std::memcpy(frame->data, wire.data, sizeof frame->data);
    // Only the low 16 bits of the milliseconds are kept, so 70000 becomes 4464.
    frame->timeStamp = static_cast<uint16_t>(wire.timeMs);
    return kCanOk;
}

int16_t tN2kEndpointLink::Close(uint8_t handle)
{
    if (handle != 0) return kCanBadHandle;
    tKernelLockGuard lock;
    mEndpoint.reset();
    return kCanOk;
}
