/*
 * Stands in for the serial hardware: the server's hooks are free functions that work on one
 * process-wide port record instead of a device. Writes collect there until a test takes them, and
 * received bytes go the other way, through Deliver, to the callback given at opening. Since the
 * record, tick count, run mode and wiring are shared, only one rig can be in use at a time, and
 * each new rig resets them. The mutex guards the record alone and is never held while a callback
 * runs.
 */
#include "serial_test_rig.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "kernel/service_registry.h"
#include "position/support/nmea_text.h"
#include "support/task_harness.h"

namespace {

struct tOpenPort {
    int32_t baud;
    tSerialReceiveCallback callback;
    void* context;
};

// Written bytes are kept apart from the open ports, so they can still be taken after a port is
// closed.
struct tPortRecord {
    std::mutex mutex;
    std::map<int, tOpenPort> open;
    std::map<int, std::vector<uint8_t>> written;
    std::vector<tPortCall> calls;
};

tPortRecord& Ports()
{
    static tPortRecord record;
    return record;
}

void Deliver(int port, const uint8_t* bytes, int32_t count);

bool FakeStart(int port, int32_t baud, tSerialReceiveCallback callback, void* context)
{
    std::lock_guard<std::mutex> guard(Ports().mutex);
    Ports().calls.push_back({'o', port, baud, callback, context});
    // Opening an open port changes its rate only: the first callback and context stay, and the
    // result is false. The call is recorded either way.
    auto found = Ports().open.find(port);
    if (found != Ports().open.end()) {
        found->second.baud = baud;
        return false;
    }
    Ports().open[port] = {baud, callback, context};
    return true;
}

bool FakeWrite(int port, const void* bytes, int32_t count)
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    {
        std::lock_guard<std::mutex> guard(Ports().mutex);
        // A refused write leaves no trace in the record.
        if (Ports().open.count(port) == 0) return false;
        auto& out = Ports().written[port];
        out.insert(out.end(), b, b + count);
    }
    // The guard's scope has ended here because Deliver locks the same mutex, which is not
    // recursive.
    if (tSerialTestRig::wired && port == 2) Deliver(1, b, count);
    return true;
}

void FakeSetBaud(int port, int32_t baud)
{
    std::lock_guard<std::mutex> guard(Ports().mutex);
    Ports().calls.push_back({'b', port, baud, nullptr, nullptr});
    auto found = Ports().open.find(port);
    if (found != Ports().open.end()) found->second.baud = baud;
}

void FakeClose(int port)
{
    std::lock_guard<std::mutex> guard(Ports().mutex);
    Ports().calls.push_back({'c', port, 0, nullptr, nullptr});
    Ports().open.erase(port);
}

uint32_t FakeTick()
{
    return tSerialTestRig::tickNow;
}

int32_t FakeRunMode()
{
    return tSerialTestRig::runMode;
}

// Returns at once, so waits in the server cost no test time; tickNow does not advance either.
void NoSleep(int32_t) {}

void Deliver(int port, const uint8_t* bytes, int32_t count)
{
    tOpenPort open{};
    {
        std::lock_guard<std::mutex> guard(Ports().mutex);
        auto found = Ports().open.find(port);
        if (found == Ports().open.end()) return;
        // Working on a copy lets the mutex go before the callback runs; a callback that writes or
        // closes a port would otherwise deadlock on it.
        open = found->second;
    }
    if (open.callback == nullptr) return;
    // Blocks as the host delivers them: at most kSerialBufferSize bytes each.
    for (int32_t done = 0; done < count; done += kSerialBufferSize) {
        const int32_t n = std::min<int32_t>(kSerialBufferSize, count - done);
        // Every block has the full size, and only its first n bytes are filled. A delivery of two
        // and a half buffers makes three calls, the last with n at half the size. The callback
        // takes over the block, so each round needs a new one.
        tSharedRef<unsigned char> block = tSharedRef<unsigned char>::NewArray(kSerialBufferSize);
        std::copy(bytes + done, bytes + done + n, block.Get());
        RunInInterrupt([&] { open.callback(std::move(block), n, open.context); });
    }
}

// The sentence's characters, one byte each, as they came off the line.
std::string MailText(const tString& text)
{
    return NmeaTestText(text);
}

}  // namespace

uint32_t tSerialTestRig::tickNow = 100000;
int32_t tSerialTestRig::runMode = 0;
bool tSerialTestRig::wired = false;

// The record is cleared before the server is built, so anything a previous rig left is gone and
// port calls made during construction are kept.
tSerialTestRig::tSerialTestRig()
{
    {
        std::lock_guard<std::mutex> guard(Ports().mutex);
        Ports().open.clear();
        Ports().written.clear();
        Ports().calls.clear();
    }
    tickNow = 100000;
    runMode = 0;
    wired = false;
    mServer = std::make_unique<tSerialServer>(
        tSerialServerHooks{FakeStart, FakeWrite, FakeSetBaud, FakeClose, FakeTick, FakeRunMode, NoSleep});
}

tSerialTestRig::~tSerialTestRig()
{
    // The server goes before the mailboxes, so it cannot post to one that no longer exists.
    InTask([&] {
        mServer.reset();
        mGps.reset();
        mEvents.reset();
    });
}

// The mailbox has to be registered before the server is told, so that the service can be found
// when the server reacts.
void tSerialTestRig::ConnectGps()
{
    InTask([&] {
        mGps = std::make_unique<tMailbox>();
        (void)RegisterService(kServiceGps, kServicePriority, mGps->Handle());
        mServer->OnServiceRegistered(kServiceGps);
    });
}

void tSerialTestRig::ConnectEventGenerator()
{
    InTask([&] {
        mEvents = std::make_unique<tMailbox>();
        (void)RegisterService(kServiceEventGenerator, kServicePriority, mEvents->Handle());
        mServer->OnServiceRegistered(kServiceEventGenerator);
    });
}

void tSerialTestRig::Receive(int port, const std::vector<uint8_t>& bytes)
{
    Deliver(port, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void tSerialTestRig::Receive(int port, const std::string& text)
{
    Deliver(port, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

std::vector<uint8_t> tSerialTestRig::TakeWritten(int port)
{
    std::lock_guard<std::mutex> guard(Ports().mutex);
    std::vector<uint8_t> out;
    // Swapping with an empty vector takes the bytes and resets the port in one step under the
    // lock. A port never written to gives an empty result.
    out.swap(Ports().written[port]);
    return out;
}

std::string tSerialTestRig::TakeText(int port)
{
    const std::vector<uint8_t> bytes = TakeWritten(port);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<tPortCall> tSerialTestRig::TakeCalls()
{
    std::lock_guard<std::mutex> guard(Ports().mutex);
    std::vector<tPortCall> out;
    out.swap(Ports().calls);
    return out;
}

std::vector<tSharedRef<tMail>> tSerialTestRig::GpsMails()
{
    // Without ConnectGps there is no mailbox, and the result is empty rather than an error.
    return mGps ? Drain(*mGps) : std::vector<tSharedRef<tMail>>{};
}

std::vector<tSharedRef<tMail>> tSerialTestRig::EventMails()
{
    return mEvents ? Drain(*mEvents) : std::vector<tSharedRef<tMail>>{};
}

// Drains the GPS mailbox, so mails that are not sentences are lost to a later GpsMails.
std::vector<tSerialTestRig::tPosted> tSerialTestRig::TakeSentences()
{
    std::vector<tPosted> out;
    for (auto& mail : GpsMails()) {
        if (auto* m = dynamic_cast<tGpsSentenceMail*>(mail.Get())) out.push_back({MailText(m->sentence), m->framer});
    }
    return out;
}

std::string ToStd(const tString& text)
{
    int32_t n = 0;
    tSharedRef<char> bytes = text.ToText(&n);
    // The length comes from ToText, not from a terminator; a null result becomes an empty string.
    return bytes ? std::string(bytes.Get(), static_cast<size_t>(n)) : std::string();
}

std::string WithChecksum(const std::string& sentence)
{
    unsigned sum = 0;
    // Starts at 1 because the leading '$' is not part of the checksum: "$AB" gives 0x41 ^ 0x42 =
    // 0x03 and becomes "$AB*03\r\n".
    for (size_t i = 1; i < sentence.size(); ++i) sum ^= static_cast<uint8_t>(sentence[i]);
    // The tail needs six bytes with its terminator; an XOR of bytes never exceeds two hex digits.
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return sentence + tail;
}
