// The serial server's receive paths: a capture of sentences through the
// sentence framer and a stream of binary receiver frames through the frame
// state machine, in blocks of 16 to 246 bytes. The time per byte should not
// grow with the block size. Rates are in bytes and
// messages per second; nothing is posted (no GPS service).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "position/serial/serial_server.h"

namespace {

// One second of a receiver, repeated.
const std::vector<uint8_t>& Sentences()
{
    static const std::vector<uint8_t> bytes = [] {
        std::string text;
        char line[100];
        for (int s = 0; s < 2000; ++s) {
            std::snprintf(line, sizeof line, "$GPRMC,%06d,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n",
                          s % 240000);
            text += line;
            text += "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
            text += "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n";
        }
        return std::vector<uint8_t>(text.begin(), text.end());
    }();
    return bytes;
}

const std::vector<uint8_t>& Frames()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out;
        auto put = [&](uint16_t w) {
            out.push_back(static_cast<uint8_t>(w));
            out.push_back(static_cast<uint8_t>(w >> 8));
        };
        for (int f = 0; f < 2000; ++f) {
            const uint16_t header[4] = {0x81FF, 1000, 49, 0};
            uint16_t sum = 0;
            for (uint16_t w : header) {
                put(w);
                sum = static_cast<uint16_t>(sum + w);
            }
            put(static_cast<uint16_t>(-sum));
            sum = 0;
            for (int i = 0; i < 49; ++i) {
                const auto w = static_cast<uint16_t>(f * 49 + i);
                put(w);
                sum = static_cast<uint16_t>(sum + w);
            }
            put(static_cast<uint16_t>(-sum));
        }
        return out;
    }();
    return bytes;
}

void Feed(benchmark::State& state, const std::vector<uint8_t>& bytes, bool binary, int32_t messages)
{
    const auto block = static_cast<int32_t>(state.range(0));
    tSerialServer server(DetachedSerialServerHooks());
    for (auto _ : state) {
        server.receiverSpeaksNmea = binary ? 0 : 1;
        for (size_t at = 0; at < bytes.size(); at += static_cast<size_t>(block)) {
            const auto n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), bytes.size() - at));
            server.SerialBufferGpsStream(bytes.data() + at, n);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    state.counters["messages/s"] =
        benchmark::Counter(static_cast<double>(messages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

void BM_SerialSentenceFraming(benchmark::State& state)
{
    Feed(state, Sentences(), false, 6000);
}
BENCHMARK(BM_SerialSentenceFraming)->Arg(16)->Arg(64)->Arg(128)->Arg(246);

void BM_SerialBinaryFraming(benchmark::State& state)
{
    Feed(state, Frames(), true, 2000);
}
BENCHMARK(BM_SerialBinaryFraming)->Arg(16)->Arg(64)->Arg(128)->Arg(246);

}  // namespace

BENCHMARK_MAIN();
