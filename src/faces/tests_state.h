// The Tests service's one state object (service 22): the supply monitor and
// battery flags, the history ring of heap use, the key-echo and GPS
// receiver test switches. The service's task (system/tests_task.h) feeds
// and samples it; clients (faces/tests_client.h) and the pages that show it
// read it directly, in their own task.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/math_util.h"
#include "kernel/mail.h"
#include "kernel/sync.h"

inline constexpr int32_t kTestsRingSize = 640;
inline constexpr int32_t kTestsSamplePeriodMs = 1000;
// The value the tick feeds on every pass (hundredths of a volt) and the
// supply reported until the first pass.
inline constexpr int32_t kTestsTickSupplyReading = 1170;
inline constexpr int32_t kTestsInitialSupply = 1470;
// Battery-low thresholds of the settled minimum (hundredths of a volt): set
// at or below the first, cleared only above the second.
inline constexpr int32_t kBatteryLowReading = 220;
inline constexpr int32_t kBatteryGoodReading = 240;
// Readings of kind 1 during this first part of the run count as they are,
// without the bucket minima.
inline constexpr int32_t kBatterySettleMs = 12000;

// Where the history samples come from.
enum eTestsSampleSource : int32_t {
    kTestsSampleHeap = 0,       // heap bytes in use
    kTestsSampleResources = 1,  // resources in use
    kTestsSampleMailboxes = 2,  // mailboxes in use
};

class tTestsService {
public:
    static tTestsService& The();

    // One supply reading (hundredths of a volt) of kind 0 (the external
    // supply's average), 1 (a battery reading, with the low-battery check)
    // or 2 (external supply present). Runs inside the emulated interrupt and
    // takes no lock; uptimeMs is the run's millisecond count.
    void FeedSupplyReading(int32_t value, int32_t kind, int64_t uptimeMs);

    // History sampling, run by the service's mail handler: the event
    // generator has registered; a sample timer with tag has expired (only
    // the newest timer's tag takes a sample and starts the next).
    void OnEventGeneratorReady();
    void OnSampleTimer(uint16_t tag);
    // One sample of the selected source into the ring (under the mutex).
    void TakeSample();

    // The test event: a wait (the reply handle of a TestsWaitTestEvent
    // request) is answered when the event is signalled. A second wait
    // replaces the first, which is answered at once. Under the kernel lock;
    // any task or host thread.
    void WaitTestEvent(tMailboxHandle reply);
    void SignalTestEvent();
    [[nodiscard]] bool TestEventWaiting() const;

    // Puts the object back into its state at start (tests; no task may be
    // using it).
    void Reset();

    // The guard of the ring, the tag and the version call (recursive).
    tMutex& Mutex() { return mMutex; }
    // The ring, read under Mutex(): the newest index and the index just
    // before the oldest sample, and the sample at an index (0..639).
    [[nodiscard]] int16_t RingNewest() const { return mRingNewest; }
    [[nodiscard]] int16_t RingOldest() const { return mRingOldest; }
    [[nodiscard]] int32_t Sample(int32_t index) const { return mSamples[index]; }
    [[nodiscard]] uint16_t TimerTag() const { return mTimerTag; }

    std::atomic<uint8_t> externalSupply{1};
    std::atomic<uint8_t> batteryLow{0};
    std::atomic<uint8_t> batteryAbsent{0};
    // While set, the key server echoes every key on serial port 1; nothing
    // in the unit sets it.
    std::atomic<uint8_t> keyEcho{0};
    int32_t sampleSource = kTestsSampleHeap;
    tMailboxHandle mailbox;
    int32_t samplePeriod = kTestsSamplePeriodMs;
    std::atomic<int32_t> supplyVoltage{kTestsInitialSupply};
    uint8_t gpsBurnIn = 0;

private:
    tTestsService() = default;

    int16_t mRingNewest = 0;
    int16_t mRingOldest = 0;
    int32_t mSamples[kTestsRingSize] = {};
    uint16_t mTimerTag = 0;
    tMutex mMutex{0, "Tests"};
    int32_t mBatteryMinima[5] = {};
    int32_t mBucketIndex = 0;
    int32_t mBucketCount = 0;
    tMovingAverage mSupplyAverage;
    bool mTestEventWaiting = false;
    tMailboxHandle mTestEventReply;
};

// The heap memory test of the Tests service over the committed part of the
// heap region, under the kernel lock: address lines (the 16-bit words at
// word offsets 2^k - 1 written with 0x1234 + 0x303 k and read back in
// order), then, without an address fault, the data lines (1 << k written
// into the first word and read back, k = 0..15); every word is restored.
// True when a fault was found.
bool TestsHeapMemoryTest(bool& addressFault, bool& dataFault);
// The same over any words (length in bytes); the heap test's body.
bool TestsMemoryLines(volatile uint16_t* words, uint32_t length, bool& addressFault, bool& dataFault);

// Appends "*", the NMEA 0183 checksum and a NUL to the NUL-terminated text
// in buffer (capacity bytes): the exclusive-or of every character after a
// leading "$" or "!" (of every character when there is neither), as two
// upper-case hexadecimal digits. Returns false, with the buffer unchanged,
// when the text is not terminated within capacity or the three characters
// do not fit.
bool AppendNmeaChecksum(char* buffer, size_t capacity);
