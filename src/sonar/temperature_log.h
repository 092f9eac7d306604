// The temperature log: the latest 20 minutes (by default) of the three
// temperature inputs (water, temperature 2, temperature 3) in time slots of
// a fixed interval. The sonar's temperatures and the bus temperature
// sensors of instances 0 to 2 add samples; the temperature graph reads the
// slots oldest first. -10000.0 marks a slot without a value.
//
// Not locked here: callers hold the event generator core's mutex.
#pragma once

#include <cstdint>
#include <vector>

class tTemperatureLog {
public:
    static constexpr float kNoValue = -10000.0f;

    // duration in minutes, interval in ms per slot (480 slots for 20, 2500).
    tTemperatureLog(uint32_t minutes = 20, uint32_t intervalMs = 2500);

    // now: host milliseconds. The first call sets the reference time; later
    // calls move the tail one slot for every whole interval passed (dropping
    // the oldest slot when the ring is full), then write each valid value
    // into the tail slot.
    void AddSample(float t1, bool valid1, float t2, bool valid2, float t3, bool valid3, uint32_t now);
    // Fills the first count entries (count capped at the slot count) with
    // kNoValue and copies the newest slots oldest first, the current (tail)
    // slot last; never writes beyond count. Returns the entries written.
    int32_t CopyOut(int32_t count, float* t1, float* t2, float* t3) const;
    // New duration (minutes) and slot count; the kept slots are resampled.
    void Resize(uint32_t minutes, uint32_t count);
    [[nodiscard]] uint32_t SlotsFor(uint32_t minutes) const;
    [[nodiscard]] uint32_t GetInterval() const { return mInterval; }
    [[nodiscard]] uint32_t GetDuration() const { return mDuration; }
    [[nodiscard]] uint32_t SlotCount() const { return mCount; }
    // Empty again, the reference time forgotten (tests and start-up).
    void Clear();

private:
    uint16_t mHead = 0;
    uint16_t mTail = 0;
    std::vector<float> mValues[3];
    uint32_t mInterval = 2500;
    uint32_t mDuration = 20;
    uint32_t mCount = 0;
    bool mStarted = false;
    uint32_t mReference = 0;
};
