// Fuzz target: CAN frame sequences through the NMEA 2000 stack and the bus
// monitor on a manual tick. The input is candump -L text, one frame a line
// ("(time) iface ID#DATA"); each line that does not read as a frame stands
// for 10 ms passing (a tick and a poll). Every few frames the stack is
// polled and its received messages dispatched to the monitor, whose step
// also runs, so claims, transfers, reassemblies, ISO requests and product
// information are all reached. Seeds: the candump logs in tools/n2k.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_can_link.h"
#include "nmea2000/n2k_stack.h"

namespace {

class tFuzzLink final : public tN2kCanLink {
public:
    std::deque<tCanFrame> incoming;
    void Start() override {}
    int16_t Open(uint8_t, uint8_t* handle) override
    {
        *handle = 0;
        return 0;
    }
    int16_t SetBusOutput(uint8_t, uint8_t) override { return 0; }
    int16_t SetAcceptance(uint8_t, uint32_t, uint8_t) override { return 0; }
    int16_t SetBitTiming(uint8_t, int32_t) override { return 0; }
    int16_t Write(uint8_t, const tCanFrame&) override { return 0; }
    int16_t Read(uint8_t, tCanFrame* frame) override
    {
        if (incoming.empty()) return -2;
        *frame = incoming.front();
        incoming.pop_front();
        return 0;
    }
    int16_t Close(uint8_t) override { return 0; }
};

int HexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads "ID#DATA" somewhere in the line.
bool ReadFrame(const uint8_t* line, size_t n, tCanFrame* frame)
{
    size_t hash = 0;
    while (hash < n && line[hash] != '#') ++hash;
    if (hash == n) return false;
    size_t start = hash;
    while (start > 0 && HexDigit(line[start - 1]) >= 0) --start;
    if (start == hash || hash - start > 8) return false;
    uint32_t id = 0;
    for (size_t i = start; i < hash; ++i) id = id << 4 | static_cast<uint32_t>(HexDigit(line[i]));
    frame->identifier = id & 0x1FFFFFFF;
    frame->flags = kCanFrameExtended;
    frame->length = 0;
    for (size_t i = hash + 1; i + 1 < n && frame->length < 8; i += 2) {
        const int hi = HexDigit(line[i]);
        const int lo = HexDigit(line[i + 1]);
        if (hi < 0 || lo < 0) break;
        frame->data[frame->length++] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

tN2kBusMonitor* gMonitor = nullptr;
void Handler(uint32_t pgn, uint8_t source, uint8_t own, uint16_t length, const uint8_t* data)
{
    gMonitor->OnMessage(pgn, source, own, length, data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tFuzzLink link;
    tN2kStack stack(link);
    stack.StackInit(0x1234);
    tN2kBusMonitor monitor(stack);
    gMonitor = &monitor;
    monitor.Start(tN2kDeviceList{});
    // Claim an address first, so that addressed traffic is taken.
    for (int i = 0; i < 40; ++i) {
        stack.Poll(0);
        stack.Tick();
    }
    size_t lineStart = 0;
    int frames = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\n') continue;
        tCanFrame frame;
        if (ReadFrame(data + lineStart, i - lineStart, &frame)) {
            link.incoming.push_back(frame);
            if (++frames % 4 != 0) {
                lineStart = i + 1;
                continue;
            }
        } else {
            stack.Tick();
        }
        stack.DispatchReceived(&Handler);
        monitor.Step();
        lineStart = i + 1;
    }
    for (int i = 0; i < 200; ++i) {
        stack.Tick();
        stack.DispatchReceived(&Handler);
        monitor.Step();
    }
    return 0;
}
