/*
 * Keeps the state of the self-test service: a ring of timed samples, the supply and battery
 * readings, and one client waiting for a test event. The event generator's notice starts a timer
 * whose tag comes back with its expiry; a matching expiry starts the next timer and stores a
 * sample. The ring and the timer tag are kept under mMutex, the waiting client under the kernel
 * lock, and the published supply values are atomics. The memory tests and the NMEA checksum do not
 * use this state.
 */
#include "faces/tests_state.h"

#include <algorithm>
#include <cstring>

#include "faces/tests_client.h"
#include "foundation/heap.h"
#include "kernel/kernel_lock.h"
#include "faces/event_generator_client.h"
#include "host/lcd.h"
#include "host/product_model.h"

namespace {

int16_t NextRingIndex(int16_t index)
{
    return static_cast<int16_t>(index + 1 >= kTestsRingSize ? 0 : index + 1);
}

}  // namespace

tTestsService& tTestsService::The()
{
    static tTestsService service;
    return service;
}

void tTestsService::Reset()
{
    tMutexGuard guard(mMutex);
    externalSupply = 1;
    batteryLow = 0;
    batteryAbsent = 0;
    keyEcho = 0;
    sampleSource = kTestsSampleHeap;
    samplePeriod = kTestsSamplePeriodMs;
    supplyVoltage = kTestsInitialSupply;
    gpsBurnIn = 0;
    mRingNewest = 0;
    mRingOldest = 0;
    std::memset(mSamples, 0, sizeof mSamples);
    mTimerTag = 0;
    std::memset(mBatteryMinima, 0, sizeof mBatteryMinima);
    mBucketIndex = 0;
    mBucketCount = 0;
    mSupplyAverage.CopyFrom(tMovingAverage());
    // The waiting client is guarded by the kernel lock, as in WaitTestEvent and SignalTestEvent,
    // not by mMutex.
    tKernelLockGuard lock;
    mTestEventWaiting = false;
    mTestEventReply = kMailboxNone;
}

namespace {

void AnswerTestEvent(tMailboxHandle reply)
{
    const tSharedRef<tTestsReply> answer = tSharedRef<tTestsReply>::New();
    if (answer) (void)MailboxSend(reply, tSharedRef<tMail>(answer), kMailCallTimeoutMs);
}

}  // namespace

// One client can wait at a time: a second call takes its place, and the earlier client is answered
// at once instead of being left waiting. The answer is sent outside the inner scope, so the kernel
// lock is not held across an allocation and a send with a timeout.
void tTestsService::WaitTestEvent(tMailboxHandle reply)
{
    tMailboxHandle earlier = kMailboxNone;
    {
        tKernelLockGuard lock;
        if (mTestEventWaiting) earlier = mTestEventReply;
        mTestEventWaiting = true;
        mTestEventReply = reply;
    }
    if (earlier.slot >= 0) AnswerTestEvent(earlier);
}

void tTestsService::SignalTestEvent()
{
    tMailboxHandle reply = kMailboxNone;
    {
        tKernelLockGuard lock;
        // An event that nobody waits for is dropped, not remembered for a later WaitTestEvent.
        if (!mTestEventWaiting) return;
        mTestEventWaiting = false;
        reply = mTestEventReply;
        mTestEventReply = kMailboxNone;
    }
    AnswerTestEvent(reply);
}

bool tTestsService::TestEventWaiting() const
{
    tKernelLockGuard lock;
    return mTestEventWaiting;
}

// Returns true when a fault was found; a null pointer or fewer than two words returns false with
// both flags clear. Words 0, 1, 3, 7 and so on get different patterns, so two addresses that meet
// in one cell show up as a spoilt pattern. The data check then walks a single 1 bit through word
// 0.
bool TestsMemoryLines(volatile uint16_t* words, uint32_t length, bool& addressFault, bool& dataFault)
{
    addressFault = false;
    dataFault = false;
    if (words == nullptr || length < 2) return false;
    // n: how often the length halves before it reaches 1; the words at
    // 2^k - 1 (k < n) then lie inside the length.
    int32_t n = 0;
    for (uint32_t l = length; l > 1; l /= 2) ++n;
    uint16_t saved[32] = {};
    for (int32_t k = 0; k < n; ++k) saved[k] = words[(1u << k) - 1];
    // All patterns are written before the first is read back; checking each one right after its
    // write would not show a later write landing on it. For k = 1 the pattern is 0x1234 + 0x303 =
    // 0x1537.
    for (int32_t k = 0; k < n; ++k) words[(1u << k) - 1] = static_cast<uint16_t>(0x1234 + 0x303 * k);
    for (int32_t k = 0; k < n && !addressFault; ++k) {
        if (words[(1u << k) - 1] != static_cast<uint16_t>(0x1234 + 0x303 * k)) addressFault = true;
    }
    for (int32_t k = n - 1; k >= 0; --k) words[(1u << k) - 1] = saved[k];
    if (!addressFault) {
        const uint16_t first = words[0];
        for (int32_t k = 0; k < 16; ++k) {
            words[0] = static_cast<uint16_t>(1u << k);
            if (words[0] != static_cast<uint16_t>(1u << k)) dataFault = true;
        }
        words[0] = first;
    }
    return addressFault || dataFault;
}

bool TestsHeapMemoryTest(bool& addressFault, bool& dataFault)
{
    // The heap's own words hold test patterns during the run, so the lock is kept until they are
    // restored.
    tKernelLockGuard lock;
    uint32_t committed = 0;
    char* base = MemCommittedRegion(committed);
    return TestsMemoryLines(reinterpret_cast<volatile uint16_t*>(base), committed, addressFault, dataFault);
}

void tTestsService::FeedSupplyReading(int32_t value, int32_t kind, int64_t uptimeMs)
{
    const bool external = ModelAlwaysTrue;
    externalSupply.store(external ? 1 : 0, std::memory_order_relaxed);
    if (kind == 2 && external) {
        batteryLow.store(0, std::memory_order_relaxed);
        return;
    }
    if (kind != 1 && kind != 2) {
        mSupplyAverage.Add(value);
        if (external) {
            supplyVoltage.store(mSupplyAverage.Average(), std::memory_order_relaxed);
            batteryLow.store(0, std::memory_order_relaxed);
        }
        return;
    }
    // A battery reading: the minimum of each bucket of 25 readings.
    if (value >= 100) {
        if (value < mBatteryMinima[mBucketIndex]) mBatteryMinima[mBucketIndex] = value;
        // The reading that fills a bucket also starts the next one, and after the fifth bucket the
        // first is used again.
        if (++mBucketCount >= 25) {
            mBucketCount = 0;
            mBucketIndex = mBucketIndex >= 4 ? 0 : mBucketIndex + 1;
            mBatteryMinima[mBucketIndex] = value;
        }
    }
    int32_t settled = value;
    if (uptimeMs >= kBatterySettleMs) {
        for (int32_t minimum : mBatteryMinima) settled = std::min(settled, minimum);
    }
    // A value between the two thresholds leaves batteryLow as it is, so a wavering reading does
    // not switch it to and fro.
    if (settled <= kBatteryLowReading) {
        batteryLow.store(1, std::memory_order_relaxed);
        if (external) return;
        LcdSetPaletteMode(0);
    } else if (batteryLow.load(std::memory_order_relaxed) != 0 && settled > kBatteryGoodReading) {
        batteryLow.store(0, std::memory_order_relaxed);
        batteryAbsent.store(0, std::memory_order_relaxed);
    }
    if (!external) supplyVoltage.store(settled, std::memory_order_relaxed);
}

void tTestsService::OnEventGeneratorReady()
{
    uint16_t tag = 0;
    {
        tMutexGuard guard(mMutex);
        // The new tag makes the expiry of an earlier timer stale, so a repeated notice does not
        // leave two chains of timers running.
        tag = ++mTimerTag;
    }
    tEventGeneratorClient().EventGeneratorStartTimer(samplePeriod, static_cast<int16_t>(tag), mailbox);
}

void tTestsService::OnSampleTimer(uint16_t tag)
{
    MutexLock(mMutex);
    if (tag != mTimerTag) {
        MutexUnlock(mMutex);
        return;
    }
    // Moving the tag on makes it good for one expiry only; it wraps from 65535 to 0.
    mTimerTag = static_cast<uint16_t>(tag + 1);
    const uint16_t next = mTimerTag;
    MutexUnlock(mMutex);
    tEventGeneratorClient().EventGeneratorStartTimer(samplePeriod, static_cast<int16_t>(next), mailbox);
    tMutexGuard guard(mMutex);
    TakeSample();
}

void tTestsService::TakeSample()
{
    tMutexGuard guard(mMutex);
    mRingNewest = NextRingIndex(mRingNewest);
    // Equal indexes mean an empty ring, so a full one gives up its oldest sample and holds at most
    // kTestsRingSize - 1.
    if (mRingNewest == mRingOldest) mRingOldest = NextRingIndex(mRingOldest);
    // The unit counts neither resources nor mailboxes in use: those sources
    // read 0.
    mSamples[mRingNewest] = sampleSource == kTestsSampleHeap ? MemBytesInUse() : 0;
}

// The checksum is the XOR of the characters after a leading '$' or '!'. For "$AB" it is 0x41 ^
// 0x42 = 0x03, and the buffer becomes "$AB*03".
bool AppendNmeaChecksum(char* buffer, size_t capacity)
{
    if (buffer == nullptr || capacity == 0) return false;
    const void* end = std::memchr(buffer, '\0', capacity);
    if (end == nullptr) return false;
    const size_t length = static_cast<size_t>(static_cast<const char*>(end) - buffer);
    // Room for '*', two digits and the new terminator; tested before the first write, so a refused
    // buffer stays unchanged.
    if (length + 4 > capacity) return false;
    const size_t first = (length > 0 && (buffer[0] == '$' || buffer[0] == '!')) ? 1 : 0;
    uint8_t sum = 0;
    for (size_t i = first; i < length; ++i) sum = static_cast<uint8_t>(sum ^ static_cast<uint8_t>(buffer[i]));
    static constexpr char kHex[] = "0123456789ABCDEF";
    buffer[length] = '*';
    buffer[length + 1] = kHex[sum >> 4];
    buffer[length + 2] = kHex[sum & 0x0F];
    buffer[length + 3] = '\0';
    return true;
}
