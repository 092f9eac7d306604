// Fuzzes the serial server's byte level with what the ports receive: the
// sentence framer of both indexes, the receiver port with its switch to
// binary frames and their state machine, the beacon receiver's bytes and
// the loop-back collector. The input is a list of chunks, each led by one
// byte: its low three bits choose the path, the rest (times 8, plus 1) its
// length. Every path must keep its buffers within their sizes and its state
// in range; writes go nowhere.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "position/serial/serial_server.h"

namespace {

uint32_t gTick = 0;

uint32_t Tick()
{
    return gTick;
}

void Check(bool ok)
{
    if (!ok) std::abort();
}

void CheckState(const tSerialServer& s)
{
    for (const auto& b : s.nmeaBuffer) Check(b.length >= 0 && b.length <= kNmeaFramerBytes);
    Check(s.receiverCount >= 0 && s.receiverCount <= kReceiverBufferBytes);
    Check(s.correctionCount >= 0 && s.correctionCount <= kCorrectionBufferBytes);
    Check(s.frameState >= 0 && s.frameState <= 2);
    Check(s.frameDataBytes >= 0 && s.frameDataBytes <= 2 * kBinaryMaxWords);
    Check(s.beaconStatus.bytesLeft >= 0 && s.beaconStatus.bytesLeft <= 6 && s.beaconStatus.next <= 9);
    Check(s.loopbackCount >= 0 && s.loopbackCount <= kLoopbackBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tSerialServerHooks hooks = DetachedSerialServerHooks();
    hooks.tickCount = Tick;
    tSerialServer server(hooks);
    size_t at = 0;
    while (at < size) {
        const uint8_t lead = data[at++];
        const int32_t wanted = (lead >> 3) * 8 + 1;
        const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(wanted), size - at));
        const uint8_t* bytes = data + at;
        at += static_cast<size_t>(n);
        switch (lead & 7) {
        case 0: server.SerialBufferGpsStream(bytes, n); break;
        case 1: server.SerialFrameNmeaInput(bytes, n, 0); break;
        case 2: server.SerialFrameNmeaInput(bytes, n, 1); break;
        case 3: server.OnBeaconBytes(bytes, n); break;
        case 4:
            // Time passes: the holdoff runs down and waiting corrections go out.
            gTick += static_cast<uint32_t>(n) * 50;
            server.ForwardCorrections(nullptr, 0);
            break;
        case 5: server.receiverSpeaksNmea = static_cast<uint8_t>(n & 1); break;
        case 6:
            if (!server.loopbackBuffer) server.loopbackBuffer = tSharedRef<uint8_t>::NewArray(kLoopbackBytes);
            server.OnLoopbackBytes(bytes, n);
            break;
        default: server.passThrough = static_cast<uint8_t>(n & 1); break;
        }
        CheckState(server);
    }
    return 0;
}
