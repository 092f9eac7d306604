// Decoding and storing the data PGNs of the fixture capture
// (tests/nmea2000/data/decode.expect, written by canboatjs) into the bus
// device list, with 1, 50 and 252 devices listed: each message is looked up
// by its sender and decoded into that device's store, as the bus monitor
// does. Where node and the canboatjs oracle are installed, the same capture
// is decoded by canboatjs (tools/n2k/decode_rate.js) in the same run:
//   msgs_per_s         messages decoded and stored per second
//   ratio_to_canboatjs msgs_per_s over canboatjs's rate (target: at least 10)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_fixture.h"
#include "nmea2000/n2k_decode.h"
#include "dataitems/n2k_device_list.h"

namespace {

struct tMessage {
    int32_t row;
    std::vector<uint8_t> bytes;
};

std::vector<tMessage> Capture()
{
    std::vector<tMessage> out;
    std::ifstream in(BenchFixture("tests/nmea2000/data/decode.expect"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 2 || line[0] != 'M') continue;
        const size_t space = line.find(' ', 2);
        const auto pgn = static_cast<uint32_t>(std::stoul(line.substr(2, space - 2)));
        const std::string hex = line.substr(space + 1);
        tMessage m{N2kDataPgnIndex(pgn), {}};
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            m.bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        if (N2kDataPgnKind(pgn) > 0) out.push_back(m);
    }
    return out;
}

double CanboatRate()
{
    static double rate = -1.0;
    if (rate >= 0.0) return rate;
    rate = 0.0;
    const std::string dir = std::string(UNITSIM_SOURCE_DIR) + "/tools/n2k";
    const std::string cmd = "cd '" + dir + "' && test -d node_modules && command -v node >/dev/null && node decode_rate.js "
                            "'" + std::string(UNITSIM_SOURCE_DIR) + "/tests/nmea2000/data/decode.log' 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buffer[64] = {};
        if (fgets(buffer, sizeof buffer, p) != nullptr) rate = std::atof(buffer);
        pclose(p);
    }
    return rate;
}

void BM_DecodeAndStore(benchmark::State& state)
{
    const std::vector<tMessage> capture = Capture();
    const auto devices = static_cast<int32_t>(state.range(0));
    tN2kDeviceList list;
    list.SetReady(true);
    for (int32_t i = 0; i < devices; ++i) {
        tDeviceInfo d;
        d.source = tDataSourceId{1000 + i, static_cast<uint8_t>(i)};
        list.Update(d);
    }
    tN2kDecodeHooks hooks;
    int64_t messages = 0;
    int32_t sender = 0;
    for (auto _ : state) {
        for (const tMessage& m : capture) {
            const tDataSourceId source{1000 + sender, static_cast<uint8_t>(sender)};
            sender = (sender + 1) % devices;
            int32_t index = 0;
            (void)list.Find(source, &index);
            N2kDecodeDeviceData(list, index, m.row, m.bytes.data(), static_cast<int32_t>(m.bytes.size()), hooks);
            ++messages;
        }
    }
    state.counters["msgs_per_s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
    const double canboat = CanboatRate();
    if (canboat > 0.0) {
        state.counters["canboatjs_msgs_per_s"] = canboat;
        state.counters["ratio_to_canboatjs"] =
            benchmark::Counter(static_cast<double>(messages) / canboat, benchmark::Counter::kIsRate);
    }
}
BENCHMARK(BM_DecodeAndStore)->Arg(1)->Arg(50)->Arg(252);

}  // namespace

BENCHMARK_MAIN();
