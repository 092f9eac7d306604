/*
 * Drives a GPS state from the test thread and collects what it produces. Input goes in as
 * sentences, ticks or a locked call; output comes back as mails from the rig's mailbox and as
 * bytes written to port 0. Each take empties its source, so frames and text compete for the same
 * port 0 bytes, and fixes and mails for the same mailbox. PositionMessage only builds a message;
 * the test hands it to the state.
 */
#include "gps_test_rig.h"

#include <cmath>

#include "support/task_harness.h"

namespace {

uint32_t RigTick()
{
    return tSerialTestRig::tickNow;
}

// Word i of a little-endian byte stream: bytes 34 12 give 0x1234. The caller makes sure that 2 * i
// + 1 is inside the vector.
uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t i)
{
    return static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

}  // namespace

tGpsTestRig::tGpsTestRig(bool binary)
{
    // Port 0 has to be open before the state sends anything, because FakeWrite refuses a closed
    // port. Its callback is null, so bytes received on it would be dropped. The call record is
    // emptied afterwards so that tests do not see this opening.
    InTask([&] {
        mState = std::make_unique<tGpsState>(tGpsStateHooks{RigTick, &mSerial.server()});
        mBox = std::make_unique<tMailbox>();
        // The receiver port is open on the recorded ports.
        (void)mSerial.server().hooks.portStart(0, 4800, nullptr, nullptr);
        mSerial.server().receiverSpeaksNmea = binary ? 0 : 1;
    });
    (void)mSerial.TakeCalls();
}

tGpsTestRig::~tGpsTestRig()
{
    // The state goes first, while the mailbox its lists refer to and the server it points to still
    // exist; mSerial is destroyed after this body.
    InTask([&] {
        mState.reset();
        mBox.reset();
    });
}

void tGpsTestRig::Subscribe(eGpsList list, uint16_t eventId)
{
    InTask([&] { mState->Subscribe(list, eventId, mBox->Handle()); });
}

std::vector<tSharedRef<tMail>> tGpsTestRig::TakeMails()
{
    std::vector<tSharedRef<tMail>> mails;
    InTask([&] { mails = Drain(*mBox); });
    return mails;
}

// Mails of other kinds are taken from the mailbox too and dropped.
std::vector<tGpsFixRecord> tGpsTestRig::TakeFixes()
{
    std::vector<tGpsFixRecord> fixes;
    for (const tSharedRef<tMail>& mail : TakeMails()) {
        if (const auto* m = dynamic_cast<const tGpsFixMail*>(mail.Get())) fixes.push_back(m->fix);
    }
    return fixes;
}

std::vector<tSentFrame> tGpsTestRig::TakeFrames()
{
    const std::vector<uint8_t> bytes = mSerial.TakeWritten(0);
    std::vector<tSentFrame> frames;
    size_t at = 0;
    // A frame is ten header bytes, 2 * count data bytes and two closing bytes that are not looked
    // at, so 12 bytes is the shortest and count 3 makes 18.
    while (at + 12 <= bytes.size()) {
        if (bytes[at] != 0xFF || bytes[at + 1] != 0x81) {
            ++at;  // sentences between frames
            continue;
        }
        const std::vector<uint8_t> rest(bytes.begin() + static_cast<long>(at), bytes.end());
        tSentFrame frame;
        frame.id = static_cast<int16_t>(WordAt(rest, 1));
        const uint16_t count = WordAt(rest, 2);
        frame.flags = WordAt(rest, 3);
        // A frame cut short ends the scan; its bytes are lost, since TakeWritten has already
        // emptied the record.
        if (rest.size() < 12 + 2u * count) break;
        for (uint16_t i = 0; i < count; ++i) frame.words.push_back(WordAt(rest, 5 + i));
        frames.push_back(frame);
        at += 12 + 2u * count;
    }
    return frames;
}

void tGpsTestRig::Locked(const std::function<void(tGpsState&)>& f)
{
    InTask([&] {
        tMutexGuard guard(mState->lock);
        f(*mState);
    });
}

void tGpsTestRig::Second(uint32_t ms)
{
    // The clock moves first, so the step sees the new time. OnSecond is called without the state's
    // lock, unlike OnNmeaSentence below.
    Now() += ms;
    InTask([&] { mState->OnSecond(0); });
}

void tGpsTestRig::Sentence(const std::string& body, int32_t framer)
{
    const std::string text = WithChecksum(body);
    Locked([&](tGpsState& s) { s.OnNmeaSentence(tString(text.c_str()), framer); });
}

tBinaryGpsMessage PositionMessage(const tBinaryFix& fix)
{
    tBinaryGpsMessage m = MakeBinaryMessage(1000, 49);
    auto put = [&](int32_t i, uint32_t v) { *m.words.At(i) = static_cast<uint16_t>(v); };
    // Low word first, negative values in two's complement: longitude -1.2 is -120000000, or
    // 0xF8D8F200, so word 23 is 0xF200 and word 24 is 0xF8D8.
    auto put32 = [&](int32_t i, int64_t v) {
        const auto u = static_cast<uint32_t>(static_cast<int32_t>(v));
        put(i, u & 0xFFFF);
        put(i + 1, u >> 16);
    };
    put(4, fix.invalid);
    put(5, fix.solution);
    put(13, static_cast<uint32_t>(fix.day));
    put(14, static_cast<uint32_t>(fix.month));
    put(15, static_cast<uint32_t>(fix.year));
    put(16, static_cast<uint32_t>(fix.hour));
    put(17, static_cast<uint32_t>(fix.minute));
    put(18, static_cast<uint32_t>(fix.second));
    put32(21, std::llround(fix.latitude * 1e8));
    put32(23, std::llround(fix.longitude * 1e8));
    // Feet to centimetres: 100 ft is sent as 3048. Speed below goes from knots to centimetres per
    // second, 5 knots as 257.
    put32(25, std::llround(fix.altitudeFeet / 0.03280839895013123));
    put32(28, std::llround(fix.speedKnots / 0.01943844492446589));
    put(30, static_cast<uint32_t>(std::lround(fix.course * 1000.0)));
    put32(34, std::llround(fix.ehpeMetres * 100.0));
    return m;
}
