/*
 * Cleans display columns and picks fish echoes out of them, one column per call. The noise filter
 * takes the minimum over recent columns, the skim filter subtracts a running level per row near
 * the surface, and the fish tracker joins blobs from column to column into targets, which become
 * ring records when they end. The three keep separate state between calls, so columns must arrive
 * in order. The alarm callback is one global shared by the trackers, and none is raised until it
 * is set.
 */
#include "sonar/echo_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// run is the number of quiet rows that ends the clutter. start and end are the shares of the
// running level subtracted at the top and at the clutter extent, and offset is subtracted on top
// of that.
struct tSkimLevel {
    int32_t run;
    double start;
    double end;
    int32_t offset;
};

constexpr tSkimLevel kSkimLevels[3] = {
    {20, 0.0, 0.8, 1},
    {40, 0.4, 0.9, 7},
    {60, 0.7, 1.0, 14},
};

int32_t RoundHalfAway(double v)
{
    return static_cast<int32_t>(std::round(v));
}

tFishAlarmRaiser gFishAlarmRaiser = nullptr;

}  // namespace

void SetFishAlarmRaiser(tFishAlarmRaiser raiser)
{
    gFishAlarmRaiser = raiser;
}

// ----- noise minimum ---------------------------------------------------------

void tNoiseMinimumFilter::Apply(uint8_t* column, int32_t count, int32_t depth)
{
    if (column == nullptr || count <= 0) return;
    count = std::min(count, kSonarDisplaySamples);
    if (mFirstUse) {
        // 255 is neutral for a minimum, so slots not yet written do not darken the first columns.
        std::memset(mRing, 255, sizeof mRing);
        mFirstUse = false;
    }
    mIndex = (mIndex + 1) % kSlots;
    // The column is stored before it is filtered. Storing the result instead would carry one low
    // sample on far beyond depth columns.
    std::memcpy(mRing[mIndex], column, static_cast<size_t>(count));
    depth = std::clamp(depth, 0, kSlots - 1);
    for (int32_t k = 1; k <= depth; ++k) {
        const uint8_t* earlier = mRing[(mIndex - k + kSlots) % kSlots];
        for (int32_t i = 0; i < count; ++i) column[i] = std::min(column[i], earlier[i]);
    }
}

// ----- Skimfilter --------------------------------------------------------------

tSkimFilter::tSkimFilter() : mClutter(10, 100.0f)
{
    std::fill(std::begin(mRunning), std::end(mRunning), 8);
}

void tSkimFilter::Configure(float upper, float lower, int32_t level)
{
    mUpper = upper;
    mLower = lower;
    mLevel = level >= 1 && level <= 3 ? level : 0;
    mRestart = true;
}

void tSkimFilter::Apply(uint8_t* column, int32_t threshold, int32_t bottomRow)
{
    if (column == nullptr) return;
    if (mLevel == 0) {
        mRestart = true;
        return;
    }
    const tSkimLevel& p = kSkimLevels[mLevel - 1];
    constexpr int32_t kRows = kSonarDisplaySamples;

    // 1. A restart takes the levels from this column.
    const bool restart = mRestart;
    if (restart) {
        // Levels are kept in sixteenths, with 8 added as a half: a sample of 100 becomes 1608, and
        // 1608 >> 4 is 100 again.
        for (int32_t i = 0; i < kRows; ++i) mRunning[i] = 16 * column[i] + 8;
    }
    mRestart = false;

    // 2. The clutter extent: the start of the first quiet run, averaged.
    const int32_t limit = bottomRow < 2 || bottomRow > kRows ? kRows : bottomRow;
    int32_t extent = bottomRow < 0 || bottomRow > kRows ? kRows : bottomRow;
    int32_t run = 0;
    for (int32_t r = 0; r < limit; ++r) {
        run = column[r] < threshold ? run + 1 : 0;
        if (run >= p.run) {
            // A column quiet from row 0 gives -1 here, one reason why the average is clamped
            // below.
            extent = r - p.run;  // the run starts at r - run + 1; x is one above it
            break;
        }
    }
    if (restart) {
        mClutter.Restart(extent);
    } else {
        mClutter.Add(extent);
    }
    const int32_t x = std::clamp(mClutter.Average(), 0, kRows);
    mExtent = x;

    // Moves the level about a sixteenth of the way to the sample: 1608 with a new sample of 180
    // becomes 1608 + 180 - 100 = 1688, level 105. It must run before column[r] is overwritten, or
    // the filter would learn from its own output.
    auto update = [this, column](int32_t r) { mRunning[r] += column[r] - (mRunning[r] >> 4); };

    // 3. Above the extent: subtract the level with a rising strength.
    int32_t r = mUpper == 0.0f ? 4 : 0;
    double strength = p.start;
    const double rise = x > 0 ? (p.end - p.start) / x : 0.0;
    for (; r < x; ++r) {
        if (strength > 1.0) break;
        update(r);
        const int32_t v = column[r] - p.offset - RoundHalfAway((mRunning[r] >> 4) * strength);
        column[r] = static_cast<uint8_t>(std::max(0, v));
        strength += rise;
    }

    // 4. Below it the subtraction fades out: first the strength, then the
    // offset (kept in eighths).
    int32_t offset8 = p.offset * 8;
    for (; r < kRows; ++r) {
        if (offset8 <= 0) break;
        update(r);
        const int32_t v = column[r] - RoundHalfAway((mRunning[r] >> 4) * strength) - offset8 / 8;
        column[r] = static_cast<uint8_t>(std::max(0, v));
        if (strength > 0.0) {
            strength -= 0.02;
        } else {
            --offset8;
        }
    }

    // 5. Levels only down to the scan limit, then back to their start.
    for (; r < limit; ++r) update(r);
    for (; r < kRows; ++r) mRunning[r] = 8;
}

// ----- fish tracker ------------------------------------------------------------

void tFishTracker::Configure(float displayDepthPerSample, float upper, float keelOffset, bool depthLabels)
{
    // Recorded depths count from the top of the display, so a new upper shifts them: going from 10
    // to 15 turns 12 into 7. Open targets are dropped because their rows belong to the old scale.
    const float change = upper - mUpper;
    for (int32_t i = 0; i < mCount; ++i) Fish(i).depth -= change;
    mPerSample = displayDepthPerSample;
    mUpper = upper;
    mKeelOffset = keelOffset;
    mDepthLabels = depthLabels;
    mOpen = 0;
    mThreshold = 250;
}

void tFishTracker::ClearRing()
{
    mTail = 0;
    mCount = 0;
}

bool tFishTracker::Close(const tTarget& t, int32_t column, bool alarmOn)
{
    if (t.strength < kMinStrength || t.columns < kMinColumns) return false;
    const int32_t size = t.strength >= 12801 ? 3 : t.strength >= 6401 ? 2 : t.strength > 1600 ? 1 : 0;
    if (alarmOn && gFishAlarmRaiser != nullptr) gFishAlarmRaiser(kFishAlarmRows[size]);
    // A full ring gives up its oldest record. Without moving mTail first, the new record would
    // overwrite that one and be read as the oldest.
    if (mCount == kRingSize) {
        mTail = (mTail + 1) % kRingSize;
        --mCount;
    }
    tFishRecord& f = mRing[(mTail + mCount) % kRingSize];
    ++mCount;
    f.column = column;
    f.depth = static_cast<float>(t.highest) * mPerSample;
    f.sizeClass = size;
    f.drawn = 0;
    return true;
}

int32_t tFishTracker::Track(const uint8_t* display, int32_t firstRow, int32_t lastRow, int32_t column,
                            uint8_t chartLine, bool alarmOn)
{
    firstRow = std::clamp(firstRow, 0, kSonarDisplaySamples);
    lastRow = std::clamp(lastRow, 0, kSonarDisplaySamples);
    if (display == nullptr) return 0;
    for (int32_t t = 0; t < mOpen; ++t) mTargets[t].updated = 0;

    // 1. Blobs above the threshold join the first target they touch.
    const int32_t q = mThreshold;
    int32_t r = firstRow;
    while (r < lastRow) {
        if (display[r] <= q) {
            ++r;
            continue;
        }
        const int32_t i = r;
        int32_t strength = 0;
        while (r < lastRow && display[r] > q) strength += display[r++] - q;
        const int32_t j = r;
        int32_t hit = -1;
        for (int32_t t = 0; t < mOpen && hit < 0; ++t) {
            const tTarget& g = mTargets[t];
            // A target touches if its last top or bottom row lies within 5 rows of the blob: for a
            // blob from 100 up to 110, a bottom of 96 joins and 94 does not.
            if ((g.top >= i - 5 && g.top < j + 5) || (g.bottom >= i - 5 && g.bottom < j + 5)) hit = t;
        }
        if (hit >= 0) {
            // A blob that reaches the edge of the scanned rows removes its target without Close,
            // so it leaves neither record nor alarm.
            if (i == firstRow || j == lastRow) {
                mTargets[hit] = mTargets[mOpen - 1];
                --mOpen;
            } else {
                tTarget& g = mTargets[hit];
                g.strength += strength;
                ++g.columns;
                g.updated = 1;
                g.top = static_cast<int16_t>(i);
                g.bottom = static_cast<int16_t>(j);
                g.highest = std::min<int16_t>(g.highest, static_cast<int16_t>(i));
            }
        } else if (mOpen < kMaxTargets) {
            tTarget& g = mTargets[mOpen++];
            g.updated = 1;
            g.strength = strength;
            g.columns = 1;
            g.top = static_cast<int16_t>(i);
            g.bottom = static_cast<int16_t>(j);
            g.highest = static_cast<int16_t>(i);
        }
    }

    // 2. The next column's threshold.
    mThreshold = std::clamp(chartLine + mOpen, 15, 254);

    // 3. Targets without a blob close.
    int32_t closed = 0;
    for (int32_t t = 0; t < mOpen;) {
        if (mTargets[t].updated) {
            ++t;
            continue;
        }
        if (Close(mTargets[t], column, alarmOn)) ++closed;
        // The last target fills the gap, so t stays put and the moved target is checked next.
        mTargets[t] = mTargets[mOpen - 1];
        --mOpen;
    }
    return closed;
}
