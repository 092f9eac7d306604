// A GPS state on the recorded serial server of tSerialTestRig, with the
// rig's manual tick count, a subscriber mailbox on every list and helpers
// that build receiver messages and read back what went to the receiver.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/mail.h"
#include "position/gps/gps_state.h"
#include "serial_test_rig.h"

// One binary frame written to the receiver port.
struct tSentFrame {
    int16_t id;
    uint16_t flags;
    std::vector<uint16_t> words;
};

class tGpsTestRig {
public:
    // binary: the receiver speaks the binary protocol.
    explicit tGpsTestRig(bool binary = false);
    ~tGpsTestRig();

    tGpsState& state() { return *mState; }
    tSerialTestRig& serial() { return mSerial; }
    static uint32_t& Now() { return tSerialTestRig::tickNow; }

    // Subscribes the rig's mailbox to a list with event id.
    void Subscribe(eGpsList list, uint16_t eventId);
    // The mails that reached the rig's mailbox since the last take.
    std::vector<tSharedRef<tMail>> TakeMails();
    std::vector<tGpsFixRecord> TakeFixes();

    // What went to the receiver since the last take.
    std::vector<tSentFrame> TakeFrames();
    std::string TakeText() { return mSerial.TakeText(0); }

    // Runs f in a task with the state's lock held (handlers expect it).
    void Locked(const std::function<void(tGpsState&)>& f);
    // The once-a-second step after advancing the tick count by ms.
    void Second(uint32_t ms = 1000);
    // A sentence with its checksum, handed to the server from framer 0.
    void Sentence(const std::string& body, int32_t framer = 0);

    tMailbox& mailbox() { return *mBox; }

private:
    tSerialTestRig mSerial;
    std::unique_ptr<tGpsState> mState;
    std::unique_ptr<tMailbox> mBox;
};

// A message-1000 position solution (49 words): latitude and longitude in
// radians, altitude in feet, speed in knots, course in radians, EHPE in m.
struct tBinaryFix {
    double latitude = 0.5;
    double longitude = -1.2;
    double altitudeFeet = 100.0;
    double speedKnots = 5.0;
    double course = 1.0;
    double ehpeMetres = 4.0;
    uint16_t invalid = 0;   // word 4
    uint16_t solution = 0;  // word 5
    int32_t year = 2024, month = 6, day = 15, hour = 12, minute = 30, second = 45;
};
[[nodiscard]] tBinaryGpsMessage PositionMessage(const tBinaryFix& fix);
