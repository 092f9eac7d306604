// Fuzz target: what a software update reads from outside. The first byte
// picks the reader:
//   0  an image file through the check done before an image is offered;
//   1  reprogram replies (PGN 130820) through the update sender, each record
//      {source, clock step in 100 ms, length 0..8, up to 8 bytes}, after a
//      sound image began an update;
//   2  bytes from the receiver through the receiver download's callback,
//      each record {count 1..8, bytes, clock step}, on a line that drops
//      what is written.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_can_link.h"
#include "nmea2000/n2k_stack.h"
#include "nmea2000/n2k_update_sender.h"
#include "nmea2000/receiver_download.h"

namespace {

uint32_t gClock = 0;
uint32_t Clock()
{
    return gClock;
}

std::vector<uint8_t> SoundImage()
{
    std::vector<uint8_t> image(1000, 0);
    uint32_t sum = 0;
    for (size_t i = 256; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i);
        sum += image[i];
    }
    image[4] = static_cast<uint8_t>(sum);
    image[5] = static_cast<uint8_t>(sum >> 8);
    image[12] = 604 & 0xFF;
    image[13] = 604 >> 8;
    return image;
}

void Replies(const uint8_t* data, size_t size)
{
    static tN2kEndpointLink link("virtual:fuzz_update");
    static tN2kStack stack(link);
    static tN2kBusMonitor monitor(stack);
    static bool started = false;
    if (!started) {
        (void)stack.StackInit(5);
        monitor.Start(tN2kDeviceList{});
        started = true;
    }
    gClock = 0;
    tN2kUpdateSender sender(monitor, &Clock);
    const std::vector<uint8_t> image = SoundImage();
    tUpdateImageInfo info;
    if (CheckUpdateImage(image.data(), static_cast<uint32_t>(image.size()), info) != eUpdateImageCheck::kOk) return;
    sender.Begin(image, info);
    sender.SendRequest();
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t source = data[at];
        gClock += data[at + 1] * 100u;
        const uint8_t length = data[at + 2] % 9;
        at += 3;
        uint8_t reply[8] = {};
        for (uint8_t i = 0; i < length && at < size; ++i) reply[i] = data[at++];
        sender.OnReply(source, length, reply);
        sender.CheckCompletion();
        (void)sender.TakeNotices();
    }
    sender.End();
}

void ReceiverBytes(const uint8_t* data, size_t size)
{
    tReceiverDownload::tIo io;
    io.start = [](int, int32_t, tSerialReceiveCallback, void*) { return true; };
    io.write = [](int, const void*, int32_t) { return true; };
    io.setBaud = [](int, int32_t) {};
    io.close = [](int) {};
    io.sleep = [](int32_t) {};
    io.now = &Clock;
    io.serverHold = [](bool) {};
    gClock = 0;
    tReceiverDownload download(io);
    std::vector<uint8_t> image(70000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
    if (download.Start({1, 2, 3}, image) != tReceiverDownload::eRefusal::kNone) return;
    size_t at = 0;
    while (at < size && download.Running()) {
        const int32_t count = data[at++] % 8 + 1;
        auto buffer = tSharedRef<unsigned char>::NewArray(kSerialBufferSize);
        int32_t n = 0;
        for (; n < count && at < size; ++n) buffer.Get()[n] = data[at++];
        if (n > 0) tReceiverDownload::Receive(buffer, n, &download);
        if (at < size) gClock += data[at++] * 100u;
        (void)download.Step();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    switch (data[0] % 3) {
    case 0: {
        tUpdateImageInfo info;
        (void)CheckUpdateImage(data + 1, static_cast<uint32_t>(size - 1), info);
        break;
    }
    case 1: Replies(data + 1, size - 1); break;
    default: ReceiverBytes(data + 1, size - 1); break;
    }
    return 0;
}
