// The CAN driver layer as the NMEA 2000 stack sees it: the operations it
// needs to open one channel, send and read frames. The unit's own stack uses
// the host CAN port (host/can_port.h); a second stack in the same process
// (another unit on the same bus, as tests run it) uses an endpoint of its own
// on a named interface, typically the same "virtual:<bus>".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/can_port.h"

class tCanEndpoint;

class tN2kCanLink {
public:
    virtual ~tN2kCanLink() = default;
    // Starts the layer (once, before the first open).
    virtual void Start() = 0;
    // Opens the hardware channel for 29-bit identifiers.
    virtual int16_t Open(uint8_t hardwareChannel, uint8_t* handle) = 0;
    virtual int16_t SetBusOutput(uint8_t handle, uint8_t mode) = 0;
    virtual int16_t SetAcceptance(uint8_t handle, uint32_t value, uint8_t kind) = 0;
    virtual int16_t SetBitTiming(uint8_t handle, int32_t rate) = 0;
    // 0 when the frame was handed to the bus.
    virtual int16_t Write(uint8_t handle, const tCanFrame& frame) = 0;
    // 0 and the frame, or a negative code when none is waiting.
    virtual int16_t Read(uint8_t handle, tCanFrame* frame) = 0;
    virtual int16_t Close(uint8_t handle) = 0;
};

// The host CAN port's channel (the unit's own).
tN2kCanLink& N2kHostCanLink();

// A link on an endpoint of its own, opened on interfaceName at Open.
class tN2kEndpointLink final : public tN2kCanLink {
public:
    explicit tN2kEndpointLink(std::string interfaceName);
    ~tN2kEndpointLink() override;
    void Start() override {}
    int16_t Open(uint8_t hardwareChannel, uint8_t* handle) override;
    int16_t SetBusOutput(uint8_t handle, uint8_t mode) override;
    int16_t SetAcceptance(uint8_t handle, uint32_t value, uint8_t kind) override;
    int16_t SetBitTiming(uint8_t handle, int32_t rate) override;
    int16_t Write(uint8_t handle, const tCanFrame& frame) override;
    int16_t Read(uint8_t handle, tCanFrame* frame) override;
    int16_t Close(uint8_t handle) override;

private:
    std::string mInterface;
    std::unique_ptr<tCanEndpoint> mEndpoint;
    uint32_t mCode = 0;
    uint32_t mMask = 0;
};
