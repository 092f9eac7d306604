#include "host/serial_port.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "kernel/debug_log.h"
#include "kernel/interrupts.h"
#include "kernel/kernel_lock.h"
#include "kernel/tick.h"
#include "platform/serial_tty.h"

namespace {

constexpr int32_t kCountdownIdle = INT32_MAX;
constexpr int32_t kPollPeriodMs = 10;
constexpr int32_t kDrainSlackMs = 20;
constexpr int kMaxPath = 256;

int64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A manual-reset event on a futex: setting it takes no lock, so a thread
// inside an emulated interrupt can set it while a task waits on it.
class tHostEvent {
public:
    void Set()
    {
        mState.store(1, std::memory_order_release);
        syscall(SYS_futex, Word(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }

    void Reset() { mState.store(0, std::memory_order_release); }

    // True once set; false when timeoutMs (-1: no limit) passed first.
    bool Wait(int timeoutMs)
    {
        const int64_t deadline = NowMs() + timeoutMs;
        while (mState.load(std::memory_order_acquire) == 0) {
            if (timeoutMs < 0) {
                syscall(SYS_futex, Word(), FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
                continue;
            }
            const int64_t left = deadline - NowMs();
            if (left <= 0) return false;
            timespec wait{static_cast<time_t>(left / 1000), static_cast<long>((left % 1000) * 1000000)};
            syscall(SYS_futex, Word(), FUTEX_WAIT_PRIVATE, 0, &wait, nullptr, 0);
        }
        return true;
    }

private:
    uint32_t* Word() { return reinterpret_cast<uint32_t*>(&mState); }
    std::atomic<uint32_t> mState{0};
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
};

struct tSerialTxItem {
    int32_t delay = 0;   // ms to wait once the write is first in the queue
    int32_t baud = 0;    // the port's rate when the write was queued
    int32_t length = 0;
    tSharedRef<unsigned char> data;  // a copy of the caller's bytes
};

class tSerialPort {
public:
    tSerialPort(int16_t index, int32_t initialBaud, const char* devicePath) : baud(initialBaud), index(index)
    {
        std::snprintf(path, sizeof path, "%s", devicePath);
    }

    // Guarded by the kernel lock.
    int32_t baud;                      // rate for new writes
    tSerialTxItem queue[kSerialMaxPendingWrites];
    int16_t first = 0;
    int16_t count = 0;
    int32_t countdown = kCountdownIdle;  // delay of the first write, in ms
    bool delayStarted = false;           // the first write's countdown has begun
    tSerialReceiveCallback callback = nullptr;
    void* context = nullptr;

    // Writes are refused while stopped: from creation until the line is open,
    // and again once closing has started. closing ends the thread's loop.
    std::atomic<bool> stopped{true};
    std::atomic<bool> closing{false};

    // The port's thread only.
    int32_t lineBaud = 0;   // the rate the host line is set to
    bool inFlight = false;  // the first write has been started
    int32_t offset = 0;     // bytes of the first write the host has taken
    bool lineGone = false;  // the host line hung up or failed

    int16_t index;
    char path[kMaxPath];
    tSerialTty tty;
    tHostEvent started, go, openResult, ended;
};

struct tSerialPortSet {
    tSharedRef<tSerialPort> slots[kSerialPortCount];
    int16_t running = 0;  // port threads that have not ended
    bool stopping = false;
    tHostEvent idle;      // set while running is 0
};

// Made once and never destroyed: port threads may still touch it while the
// process ends.
tSerialPortSet& PortSet()
{
    static tSerialPortSet* set = [] {
        auto* s = new tSerialPortSet;
        s->idle.Set();
        return s;
    }();
    return *set;
}

char gDevicePaths[kSerialPortCount][kMaxPath];

bool ValidIndex(int index)
{
    return index >= 0 && index < kSerialPortCount;
}

// --- Port thread -------------------------------------------------------------

// Waits (bounded, and not past a close) until the host has sent what it holds.
void DrainOutput(tSerialPort& port)
{
    const int32_t pending = port.tty.OutputPending();
    if (pending <= 0) return;
    const int32_t rate = port.lineBaud > 0 ? port.lineBaud : 9600;
    const int64_t bound = NowMs() + static_cast<int64_t>(pending) * 10000 / rate + kDrainSlackMs;
    while (!port.closing.load() && port.tty.OutputPending() > 0) {
        const int64_t left = bound - NowMs();
        if (left <= 0) break;
        port.tty.Wait(false, false, static_cast<int>(left < 5 ? left : 5));
    }
}

// Sets the host line to rate unless it is there already, once what was
// written at the old rate has gone out. Nothing is sent for the change: the
// line carries the unit's sentences and nothing else.
void LineSetBaud(tSerialPort& port, int32_t rate)
{
    if (rate == port.lineBaud) return;
    DrainOutput(port);
    if (!port.tty.SetLine(rate)) LogMessage("Serial port %d: the line refused %d baud", port.index, rate);
    port.lineBaud = rate;
}

// Reading is paced at twice what the line could carry at the fastest rate a
// unit's port is used at (115200 bit/s, or the port's own rate when it is
// faster): a real line never comes near it, while a pseudo-terminal fed at
// full speed is read no faster and its writer waits; nothing is lost, and
// the firmware, which runs each block in an emulated interrupt, keeps its
// time for everything else.
constexpr int32_t kPacedBaudFloor = 115200;
constexpr int32_t kReceivePaceStep = 256;  // bytes of budget before a read
constexpr int kReceivePaceWaitMs = 5;

class tReceivePace {
public:
    // The bytes that may be read now.
    int32_t Allowed(int64_t nowMs, int32_t lineBaud)
    {
        const double bytesPerMs = 2.0 * (lineBaud > kPacedBaudFloor ? lineBaud : kPacedBaudFloor) / 10.0 / 1000.0;
        if (mLastMs < 0) mLastMs = nowMs;
        mBudget += static_cast<double>(nowMs - mLastMs) * bytesPerMs;
        if (mBudget > kBurst) mBudget = kBurst;
        mLastMs = nowMs;
        return static_cast<int32_t>(mBudget);
    }
    void Took(int32_t bytes) { mBudget -= bytes > 0 ? bytes : 0; }

private:
    static constexpr double kBurst = 2.0 * kSerialBufferSize;
    double mBudget = kBurst;
    int64_t mLastMs = -1;
};

void NoteLineGone(tSerialPort& port)
{
    if (port.lineGone) return;
    port.lineGone = true;
    LogMessage("Serial port %d: the host line %s went away", port.index, port.path);
}

// Sends queued writes in order until the queue is empty, the first write
// waits for its delay, or the host cannot take more bytes now (then true:
// wait until the line is writable).
bool PumpWrites(tSerialPort& port)
{
    for (;;) {
        tSharedRef<unsigned char> data;
        int32_t length;
        int32_t baud;
        {
            tKernelLockGuard lock;
            if (port.count == 0) {
                port.countdown = kCountdownIdle;
                port.delayStarted = false;
                return false;
            }
            tSerialTxItem& item = port.queue[port.first];
            if (!port.inFlight) {
                if (item.delay > 0 && !port.delayStarted) {
                    port.delayStarted = true;
                    port.countdown = item.delay;
                }
                if (port.delayStarted && port.countdown > 0) return false;
                port.delayStarted = false;
                port.countdown = kCountdownIdle;
            }
            data = item.data;
            length = item.length;
            baud = item.baud;
        }
        if (!port.inFlight) {
            port.inFlight = true;
            port.offset = 0;
            LineSetBaud(port, baud);
        }
        if (port.offset < length) {
            const int32_t n = port.lineGone ? -1 : port.tty.Write(data.Get() + port.offset, length - port.offset);
            if (n < 0) {
                // Nothing will take these bytes any more: discard them as a
                // line with nothing attached would.
                NoteLineGone(port);
                port.offset = length;
            } else {
                port.offset += n;
            }
        }
        if (port.offset < length) return true;

        tKernelLockGuard lock;
        port.queue[port.first].data = nullptr;
        port.first = static_cast<int16_t>((port.first + 1) % kSerialMaxPendingWrites);
        --port.count;
        port.inFlight = false;
    }
}

// Reads up to most bytes and hands them over; the count read.
int32_t ReceiveBytes(tSerialPort& port, tSharedRef<unsigned char>& buffer, int32_t most)
{
    unsigned char scratch[kSerialBufferSize];
    if (!buffer) buffer = tSharedRef<unsigned char>::NewArray(kSerialBufferSize);
    unsigned char* into = buffer ? buffer.Get() : scratch;  // heap exhausted: read and drop
    const int32_t n = port.tty.Read(into, most);
    if (n <= 0) {
        // Readable yet nothing to read: the line is at its end.
        NoteLineGone(port);
        return 0;
    }
    if (!buffer) return n;
    InterruptEnter();
    if (port.callback != nullptr) port.callback(std::move(buffer), n, port.context);
    InterruptExit();
    return n;
}

void SerialPortLoop(tSerialPort& port)
{
    const int error = port.tty.Open(port.path);
    if (error != 0) {
        if (port.path[0] == '\0') {
            LogMessage("Serial port %d: no host line configured", port.index);
        } else {
            LogMessage("Serial port %d: %s cannot be opened (errno %d)", port.index, port.path, error);
            std::fprintf(stderr, "unitsim: serial port %d: cannot open '%s': %s\n", static_cast<int>(port.index) + 1,
                         port.path, std::strerror(error));
        }
        port.openResult.Set();
        return;
    }
    LineSetBaud(port, port.baud);
    port.stopped.store(port.closing.load());
    port.openResult.Set();

    tSharedRef<unsigned char> buffer = tSharedRef<unsigned char>::NewArray(kSerialBufferSize);
    bool wantWrite = false;
    tReceivePace pace;
    while (!port.closing.load()) {
        const int32_t allowed = pace.Allowed(NowMs(), port.lineBaud);
        const bool paced = !port.lineGone && allowed < kReceivePaceStep;
        // While paced the line is not watched (it would report readable at
        // once); queued writes wait at most the pause.
        const int events = paced ? port.tty.Wait(false, false, kReceivePaceWaitMs)
                                 : port.tty.Wait(!port.lineGone, wantWrite, -1);
        if (!paced && (events & tSerialTty::kReadable)) {
            pace.Took(ReceiveBytes(port, buffer, allowed < kSerialBufferSize ? allowed : kSerialBufferSize));
        } else if (events & tSerialTty::kHangUp) {
            NoteLineGone(port);
        }
        wantWrite = PumpWrites(port);
    }
    port.tty.Close();
}

void* SerialPortThread(void* argument)
{
    tSharedRef<tSerialPort> port(static_cast<tSerialPort*>(argument));
    char name[16];
    std::snprintf(name, sizeof name, "ComPort %li", static_cast<long>(port->index));
    pthread_setname_np(pthread_self(), name);
    port->started.Set();
    port->go.Wait(-1);

    SerialPortLoop(*port);

    tSerialPortSet& set = PortSet();
    InterruptEnter();
    if (set.slots[port->index] == port) set.slots[port->index] = nullptr;
    if (--set.running == 0) set.idle.Set();
    port->ended.Set();
    InterruptExit();
    return nullptr;
}

void SerialTickHandler(int32_t)
{
    SerialPortsPoll();
}

// --- Queue -------------------------------------------------------------------

// Kernel lock held.
bool QueueWrite(tSerialPort& port, const void* bytes, int32_t length, int32_t delay)
{
    if (port.stopped.load() || port.count >= kSerialMaxPendingWrites) return false;
    tSharedRef<unsigned char> data;
    if (length > 0) {
        data = tSharedRef<unsigned char>::NewArray(length);
        if (!data) return false;
        std::memcpy(data.Get(), bytes, static_cast<size_t>(length));
    }
    tSerialTxItem& item = port.queue[(port.first + port.count) % kSerialMaxPendingWrites];
    item.delay = delay;
    item.baud = port.baud;
    item.length = length;
    item.data = std::move(data);
    if (++port.count == 1) port.tty.Wake();
    return true;
}

// Kernel lock held. Writes queued before keep the old rate.
void ChangeBaud(tSerialPort& port, int32_t rate)
{
    port.baud = rate;
}

void StopPort(tSerialPort& port)
{
    {
        tKernelLockGuard lock;
        port.closing.store(true);
        port.stopped.store(true);
        port.tty.Wake();
    }
    while (!port.ended.Wait(50)) port.tty.Wake();
}

}  // namespace

bool SerialPortSetDevice(int index, const char* path)
{
    if (!ValidIndex(index)) return false;
    if (path == nullptr) path = "";
    if (std::strlen(path) >= kMaxPath) return false;
    tKernelLockGuard lock;
    std::strcpy(gDevicePaths[index], path);
    return true;
}

bool SerialPortCheckDevice(const char* path, std::string& error)
{
    struct stat st;
    if (path == nullptr || ::stat(path, &st) != 0) {
        error = std::strerror(path == nullptr ? ENOENT : errno);
        return false;
    }
    if (!S_ISCHR(st.st_mode)) {
        error = "not a serial device";
        return false;
    }
    if (::access(path, R_OK | W_OK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool SerialPortStart(int index, int32_t baud, tSerialReceiveCallback callback, void* context)
{
    if (!ValidIndex(index)) return false;
    tSerialPortSet& set = PortSet();
    tSharedRef<tSerialPort> port;
    {
        tKernelLockGuard lock;
        if (set.slots[index]) {
            ChangeBaud(*set.slots[index], baud);
            return false;
        }
        if (set.stopping) return false;
        // The delay countdown needs the 10 ms poll from the tick.
        static const bool polled = (TickSetHandler(eTickSlot::kSerialPoll, &SerialTickHandler), true);
        (void)polled;
        port = tSharedRef<tSerialPort>::New(static_cast<int16_t>(index), baud, gDevicePaths[index]);
        if (!port) return false;
        set.slots[index] = port;
        if (set.running++ == 0) set.idle.Reset();

        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        const int error = pthread_create(&thread, &attributes, &SerialPortThread, port.Get());
        pthread_attr_destroy(&attributes);
        if (error != 0) {
            LogMessage("Serial port %d: no thread (error %d)", index, error);
            set.slots[index] = nullptr;
            if (--set.running == 0) set.idle.Set();
            return false;
        }
    }
    port->started.Wait(-1);
    {
        tKernelLockGuard lock;
        port->callback = callback;
        port->context = context;
    }
    port->go.Set();
    port->openResult.Wait(-1);
    return true;
}

bool SerialPortWrite(int index, const void* bytes, int32_t length)
{
    if (!ValidIndex(index) || length < 0 || (bytes == nullptr && length > 0)) return false;
    tKernelLockGuard lock;
    tSerialPort* port = PortSet().slots[index].Get();
    return port != nullptr && QueueWrite(*port, bytes, length, 0);
}

void SerialSetBaud(int index, int32_t baud)
{
    if (!ValidIndex(index)) return;
    tKernelLockGuard lock;
    tSerialPort* port = PortSet().slots[index].Get();
    if (port != nullptr) ChangeBaud(*port, baud);
}

void SerialPortClose(int index)
{
    if (!ValidIndex(index)) return;
    tSharedRef<tSerialPort> port;
    {
        tKernelLockGuard lock;
        port = PortSet().slots[index];
    }
    if (port) StopPort(*port);
}

void SerialPortsPoll()
{
    tKernelLockGuard lock;
    for (auto& slot : PortSet().slots) {
        tSerialPort* port = slot.Get();
        if (port == nullptr || port->countdown == kCountdownIdle) continue;
        if (port->countdown > 0) port->countdown -= kPollPeriodMs;
        if (port->countdown <= 0) port->tty.Wake();
    }
}

void SerialPortsCloseAll()
{
    tSerialPortSet& set = PortSet();
    tSharedRef<tSerialPort> ports[kSerialPortCount];
    {
        tKernelLockGuard lock;
        set.stopping = true;
        for (int i = 0; i < kSerialPortCount; ++i) ports[i] = set.slots[i];
    }
    for (auto& port : ports) {
        if (port) StopPort(*port);
    }
    for (;;) {
        {
            tKernelLockGuard lock;
            if (set.running == 0) {
                set.stopping = false;
                break;
            }
        }
        set.idle.Wait(50);
    }
}
