// The SerialServer's client (service 19). Callers make one on their stack;
// no operation posts mail: each works on the server object directly, in the
// caller's task, under the server's mutex unless it says otherwise.
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "kernel/service_client.h"
#include "position/gps/gps_records.h"
#include "position/serial/serial_settings.h"

class tSerialServer;

class tSerialClient : public tServiceClient {
public:
    tSerialClient();
    // A client of another server object than the program's (tests).
    explicit tSerialClient(tSerialServer& server);

    // An NMEA 0183 output sentence (without checksum): with its checksum
    // and CR LF to port 1 when it takes the output and neither the output
    // hold nor the bridge is on, and to port 2 when it takes the output.
    void SendText(const tString& sentence);
    // A sentence (without checksum) to the receiver, with checksum and CR LF.
    void SendToReceiver(const tString& sentence);
    void SendBinaryMessage(const tBinaryGpsMessage& message);
    // The receiver port's rate, unless the send hold or the bridge is on.
    void SetReceiverBaud(int32_t baud);
    // Holds rate changes of the receiver port (no lock).
    void SetSendHold(bool on);
    // Holds the server's own output on port 1 (no lock).
    void SetOutputHold(bool on);
    // Opens a user port again as the server had it (callback and rate),
    // after someone else used and closed the line; nothing when the server
    // had it closed.
    void ReopenUserPort(int16_t port);
    // Bridges the receiver port to a user port (on) or ends the bridge.
    void SetNmeaOutput(bool on, int16_t port);
    // One 0xAA 0x55 packet to port 1 (no lock); nothing for a count of 0.
    void SendPacket(const uint8_t* bytes, int32_t count, int16_t unused);
    // The loop-back test of port 0, 1 or 2 (port 2: ports 1 and 2 wired
    // together): 0 passed, 1 failed.
    [[nodiscard]] int16_t LoopbackTest(int16_t port);

    // Record groups 20 and 19 over their defaults; a missing or short record
    // is written back with the values read.
    void LoadPortSettings(tSerialPortSettings& settings);
    // Stores the record, hands it to the GPS service and applies it.
    void SavePortSettings(const tSerialPortSettings& settings);
    void LoadBeaconSettings(tBeaconSettings& settings);
    // Stores the record and makes it the beacon settings in force.
    void SaveBeaconSettings(const tBeaconSettings& settings);

    // Accepted and ignored.
    void WriteBlock(const uint8_t block[512], int16_t count);

private:
    tSerialServer& mServer;
};
