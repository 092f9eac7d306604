// Fuzz target: the GPS service's handlers on arbitrary receiver input. The
// input is a list of chunks, each led by one byte: its low three bits choose
// the path, the rest (times 8, plus 1) its length.
//   0  a binary receiver message: id chosen from the handler table by the
//      chunk's first byte, the rest as data words (count as given)
//   1  one sentence from the receiver port (the chunk's bytes, CR LF)
//   2  one sentence from user port 1
//   3  time passes (the chunk's first byte x 100 ms) and the once-a-second step
//   4  the port roles and the protocol flag from the chunk's first byte
//   5  a beacon receiver report
// The state must keep its tables, rings and counters in range; every
// command goes to detached ports.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "position/gps/gps_state.h"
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

constexpr int16_t kIds[] = {1000, 1001, 1002, 1003, 1005, 1007, 1011, 1012, 1100, 1102, 1130, 1135, 1136, 1200, 1190, 999};

void CheckState(const tGpsState& s)
{
    Check(s.satelliteCount >= 0 && s.satelliteCount <= kGpsChannelCount);
    Check(s.startCountdown >= 0 && s.startCountdown <= 2);
    for (int32_t i = 0; i < kHeadingRingLength; ++i) {
        Check(s.northRing[i] >= -100 && s.northRing[i] <= 100);
        Check(s.eastRing[i] >= -100 && s.eastRing[i] <= 100);
    }
    Check(s.currentBaud == 4800 || s.currentBaud == 9600);
}

tString Sentence(const uint8_t* bytes, int32_t n)
{
    tString s;
    for (int32_t i = 0; i < n; ++i) s.AppendChar(static_cast<char>(bytes[i]));
    s.AppendChar('\r');
    s.AppendChar('\n');
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tSerialServerHooks serialHooks = DetachedSerialServerHooks();
    serialHooks.tickCount = Tick;
    tSerialServer serial(serialHooks);
    tGpsState state(tGpsStateHooks{Tick, &serial});
    tMutexGuard guard(state.lock);
    size_t at = 0;
    while (at < size) {
        const uint8_t lead = data[at++];
        const int32_t wanted = (lead >> 3) * 8 + 1;
        const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(wanted), size - at));
        if (n == 0) break;  // a lead byte with nothing after it
        const uint8_t* bytes = data + at;
        at += static_cast<size_t>(n);
        switch (lead & 7) {
        case 0: {
            const int16_t id = kIds[bytes[0] % (sizeof kIds / sizeof kIds[0])];
            const auto words = static_cast<int16_t>((n - 1) / 2);
            tBinaryGpsMessage m = MakeBinaryMessage(id, words);
            for (int32_t i = 0; i < words && m.words; ++i) {
                *m.words.At(i) = static_cast<uint16_t>(bytes[1 + 2 * i] | (bytes[2 + 2 * i] << 8));
            }
            state.OnReceiverMessage(m);
            break;
        }
        case 1: state.OnNmeaSentence(Sentence(bytes, n), 0); break;
        case 2: state.OnNmeaSentence(Sentence(bytes, n), 1); break;
        case 3:
            gTick += static_cast<uint32_t>(bytes[0]) * 100u;
            state.OnSecond(0);
            break;
        case 4:
            serial.receiverSpeaksNmea = bytes[0] & 1;
            serial.portSettings.port1GpsInput = (bytes[0] & 2) != 0;
            serial.portSettings.port1NmeaInput = (bytes[0] & 4) != 0;
            serial.portSettings.port2GpsInput = (bytes[0] & 8) != 0;
            state.trackSmoothing = (bytes[0] & 16) != 0 ? 1 : 0;
            break;
        case 5: state.SetBeaconStatus(bytes[0], static_cast<uint16_t>(n), bytes[0] >> 4, static_cast<float>(n)); break;
        default: break;
        }
        CheckState(state);
    }
    return 0;
}
