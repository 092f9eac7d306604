// Fuzzes the serial service link with what port 1 receives: byte chunks for
// the receive routine between periodic steps, with the clock moving on so
// that acknowledgements fall due. The input is a list of chunks, each led by
// one byte: bit 0 set runs a step first (and moves the clock by the byte's
// top bits times 100 ms), the other bits (times 4, plus 1) give the chunk's
// length. Headers must take no more memory than their caps, and the block
// ring and counters stay in range; writes and port changes go nowhere.
#include <cstdint>
#include <cstdlib>

#include "events/service_link.h"

namespace {

uint32_t gNow = 0;

uint32_t Now()
{
    return gNow;
}

void Check(bool ok)
{
    if (!ok) std::abort();
}

tServiceLinkIo Io()
{
    tServiceLinkIo io;
    io.now = Now;
    return io;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gNow = 0;
    tServiceLink link(Io());
    link.Open(kServiceLinkBaud, kServiceLinkPort);
    size_t i = 0;
    while (i < size) {
        const uint8_t lead = data[i++];
        if ((lead & 1) != 0) {
            gNow += static_cast<uint32_t>(lead >> 5) * 100;
            link.Step();
        }
        const size_t length = std::min<size_t>(static_cast<size_t>((lead >> 1) & 0x0F) * 4 + 1, size - i);
        link.Receive(data + i, static_cast<int32_t>(length));
        i += length;
        const tServiceLinkStatus s = link.Status();
        Check(s.nextBlock >= 0 && s.nextBlock <= 0xFFFF);
        Check(s.acks >= 0);
    }
    link.Step();
    return 0;
}
