/*
 * Keeps three value columns in one ring of time slots that share a head (oldest) and a tail
 * (current). AddSample moves the tail by elapsed time and writes into it, CopyOut unrolls the ring
 * into plain arrays, and Resize uses CopyOut to carry old slots over to a new spacing. Head equal
 * to tail means one slot in use, so the ring never counts as having none.
 */
#include "sonar/temperature_log.h"

#include <algorithm>

namespace {

constexpr uint32_t kMaxSlots = 0xFFFF;  // head and tail are 16-bit

}  // namespace

tTemperatureLog::tTemperatureLog(uint32_t minutes, uint32_t intervalMs)
{
    // At least 1, because the interval is a divisor here and in AddSample.
    mInterval = std::max<uint32_t>(intervalMs, 1);
    mDuration = minutes;
    // 20 minutes at 2500 ms give 1200000 / 2500 = 480 slots. The product is taken in 64 bits since
    // it passes 32 bits above 71582 minutes.
    mCount = std::clamp<uint32_t>(static_cast<uint32_t>(static_cast<uint64_t>(minutes) * 60000 / mInterval), 1,
                                  kMaxSlots);
    Clear();
}

void tTemperatureLog::Clear()
{
    for (auto& v : mValues) v.assign(mCount, kNoValue);
    mHead = 0;
    mTail = 0;
    mStarted = false;
    mReference = 0;
}

void tTemperatureLog::AddSample(float t1, bool valid1, float t2, bool valid2, float t3, bool valid3, uint32_t now)
{
    if (!mStarted) {
        mStarted = true;
        mReference = now;
    }
    // Whole intervals passed; a gap longer than the log needs no more than
    // one pass round the ring.
    uint32_t passed = now - mReference >= mInterval ? (now - mReference) / mInterval : 0;
    // With 2500 ms slots, 2500 ms elapsed still belong to the current slot and 2501 ms open the
    // next one.
    if (passed > 0 && (now - mReference) % mInterval == 0) --passed;  // the slot ends strictly after reference + interval
    // Moved by the full number of intervals, before the cap below, so the reference keeps up with
    // the clock after a long gap.
    mReference += passed * mInterval;
    passed = std::min(passed, mCount + 1);
    for (uint32_t i = 0; i < passed; ++i) {
        mTail = static_cast<uint16_t>((mTail + 1u) % mCount);
        if (mTail == mHead) mHead = static_cast<uint16_t>((mHead + 1u) % mCount);
    }
    const float value[3] = {t1, t2, t3};
    const bool valid[3] = {valid1, valid2, valid3};
    for (int c = 0; c < 3; ++c) {
        // Within one interval the last valid reading wins, and an invalid one does not erase it.
        if (valid[c]) mValues[c][mTail] = value[c];
    }
}

int32_t tTemperatureLog::CopyOut(int32_t count, float* t1, float* t2, float* t3) const
{
    if (count <= 0) return 0;
    count = std::min<int32_t>(count, static_cast<int32_t>(mCount));
    float* out[3] = {t1, t2, t3};
    for (float* column : out) std::fill(column, column + count, kNoValue);
    const int32_t stored = static_cast<int32_t>((mTail + mCount - mHead) % mCount) + 1;
    // With more slots than asked for, the newest ones are returned.
    const int32_t n = std::min(stored, count);
    // Adding mCount first keeps the unsigned subtraction from wrapping: tail 2, n 5 and 480 slots
    // give 478, so slots 478, 479, 0, 1, 2 are read.
    const int32_t first = static_cast<int32_t>((mTail + mCount - static_cast<uint32_t>(n - 1)) % mCount);
    for (int32_t k = 0; k < n; ++k) {
        const uint32_t at = static_cast<uint32_t>(first + k) % mCount;
        for (int c = 0; c < 3; ++c) out[c][k] = mValues[c][at];
    }
    return n;
}

uint32_t tTemperatureLog::SlotsFor(uint32_t minutes) const
{
    // Not clamped: the result can be 0 or exceed the ring, so Resize clamps it.
    return static_cast<uint32_t>(static_cast<uint64_t>(minutes) * 60000 / mInterval);
}

void tTemperatureLog::Resize(uint32_t minutes, uint32_t count)
{
    count = std::clamp<uint32_t>(count, 1, kMaxSlots);
    const uint32_t interval = std::max<uint32_t>(static_cast<uint32_t>(static_cast<uint64_t>(minutes) * 60000 / count), 1);
    if (minutes == mDuration && interval == mInterval) return;
    // The kept slots: as many as the new duration holds at the old interval.
    const int32_t keep = static_cast<int32_t>(std::clamp<uint32_t>(SlotsFor(minutes), 1, mCount));
    std::vector<float> kept[3];
    for (auto& k : kept) k.assign(static_cast<size_t>(keep), kNoValue);
    const int32_t got = CopyOut(keep, kept[0].data(), kept[1].data(), kept[2].data());
    // Old slots per new slot, which needs the old mInterval. From 480 slots of 2500 ms, 10 minutes
    // in 480 slots gives 0.5 (each old slot is used twice), and 40 minutes gives 2 (every second
    // one is skipped).
    const double step = (static_cast<double>(minutes) * 60000.0 / mInterval) / count;
    std::vector<float> fresh[3];
    for (auto& f : fresh) f.assign(count, kNoValue);
    int32_t made = 0;
    for (uint32_t j = 0; j < count; ++j) {
        const auto from = static_cast<int32_t>(static_cast<double>(j) * step);
        // Past the stored slots the new ones stay at kNoValue, for later samples to fill.
        if (from >= got) break;
        for (int c = 0; c < 3; ++c) fresh[c][j] = kept[c][static_cast<size_t>(from)];
        ++made;
    }
    for (int c = 0; c < 3; ++c) mValues[c] = std::move(fresh[c]);
    mHead = 0;
    mTail = static_cast<uint16_t>(made > 0 ? made - 1 : 0);
    mDuration = minutes;
    mInterval = interval;
    mCount = count;
}
