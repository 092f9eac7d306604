/*
 * Follows the bottom echo through one raw column per ping and says how deep the next ping must
 * reach. Detect copies the current range step's threshold, depth and counters into locals, works
 * on these and stores them near its end. mSearching and mLost select the mode: searching, lost or,
 * with both false, tracking. When a search attempt fails, Detect sets mReacquire, and
 * DepthForPingTiming answers it by moving mStep on, so the search gets past one step only if both
 * are called in turn.
 */
#include "sonar/bottom_detect.h"

#include <algorithm>
#include <cmath>
#include <iterator>

// The values are positional and follow the field order of tBottomStepParams. On channel 0 steps 1
// and 2 hold the same numbers, so a depth of 140 accepted in step 1 needs a second accepted ping
// to get through step 2 to step 3.
const tBottomStepParams kBottomStepParams[2][kBottomSteps] = {
    {
        {150, 30, 254, 3, 15.0f, 4.0f, 30.0f, 4.0f, 10.0f, 1.0f, 0.0f, 25.0f},
        {150, 20, 230, 16, 80.0f, 20.0f, 300.0f, 4.0f, 20.0f, 5.0f, 25.0f, 135.0f},
        {150, 20, 230, 16, 80.0f, 20.0f, 300.0f, 4.0f, 20.0f, 5.0f, 25.0f, 135.0f},
        {40, 3, 200, 16, 560.0f, 275.0f, 3000.0f, 5.0f, 25.0f, 5.0f, 135.0f, 10000.0f},
    },
    {
        {150, 50, 255, 3, 5.0f, 0.78f, 9.0f, 0.65f, 10.0f, 0.75f, 0.0f, 7.0f},
        {150, 30, 255, 3, 15.0f, 5.0f, 30.0f, 1.0f, 10.0f, 0.75f, 7.0f, 25.0f},
        {150, 10, 230, 16, 80.0f, 20.0f, 300.0f, 4.0f, 20.0f, 5.0f, 25.0f, 135.0f},
        {40, 3, 200, 16, 560.0f, 275.0f, 1500.0f, 5.0f, 25.0f, 5.0f, 135.0f, 10000.0f},
    },
};

namespace {

constexpr int32_t kLastRaw = kSonarRawSamples - 1;

// Half away from zero, clamped to a range an index computation can take.
int32_t Round(double v)
{
    return static_cast<int32_t>(std::clamp(std::round(v), -1.0e9, 1.0e9));
}

}  // namespace

tBottomTracker::tBottomTracker(int32_t channel) : mChannel(channel == 0 ? 0 : 1)
{
    Reset(true);
}

void tBottomTracker::Reset(bool forced)
{
    // DepthForPingTiming tries step 3 once this count has run down to 1. Starting at 255, after a
    // mean depth under 100, puts 254 tries of steps 0 to 2 before it, against 6 when starting at
    // 7.
    mSearchCycle = forced ? 7 : (mMeanDepth < 100 ? 255 : 7);
    mStep = 0;
    for (int32_t s = 0; s < kBottomSteps; ++s) {
        const tBottomStepParams& p = kBottomStepParams[mChannel][s];
        tBottomStep& st = mSteps[s];
        st.depth = p.initialDepth;
        st.clutter = p.clutterAtMax;
        st.threshold = p.initialThreshold;
        st.atLimit = 1;
        st.misses = st.confirmations = st.trend = st.searchCounter = 0;
    }
    mSearching = true;
    mLost = false;
}

tBottomResult tBottomTracker::Detect(const tBottomInput& in)
{
    tBottomResult result;
    if (in.raw == nullptr || !(in.rawDepthPerSample > 0.0f)) return result;
    const uint8_t* raw = in.raw;
    const double per = in.rawDepthPerSample;
    const double g = 1.0 / per;

    // 1. The step's state.
    const tBottomStepParams* p = &kBottomStepParams[mChannel][mStep];
    tBottomStep* st = &mSteps[mStep];
    int32_t bottom = std::clamp(Round(g * st->depth), 0, kLastRaw);
    int32_t n = st->threshold;
    int32_t misses = st->misses;
    int32_t confirmations = st->confirmations;
    float depth = st->depth;

    // 2. Noise floor and strong threshold.
    const int32_t noise = in.maxNoise;
    // Noise 40 gives 40 + 5 + 13 = 58, noise 10 gives 10 + 2 + 13 = 25. The step's maximum wins
    // over this floor.
    const int32_t floor = noise + (noise < 24 ? 2 : noise / 8) + 13;
    if (n <= floor) {
        n = std::min<int32_t>(floor, p->maxThreshold);
        st->atLimit = 0;
    }
    // Taken from the threshold before it is adapted below. At the cap of 255 no 8-bit sample can
    // exceed it, so nothing counts as strong.
    const int32_t strongThreshold = std::min(255, p->strongMargin + n);

    // 3. Clutter run length.
    int32_t runLength = mStep == 0 ? 12 : 25;
    if (!mLost && !mSearching) runLength = depth >= 10.0f ? 90 : std::max(3, Round(depth * 9.0));

    // 4. Clutter end: the first run of quiet samples longer than the run length.
    const int32_t clutterLevel = std::max(n - 15, static_cast<int32_t>(in.gainMin));
    int32_t k = 11;
    for (int32_t i = 1; i <= 10; ++i) {
        if (raw[i] >= clutterLevel) {
            k = i;
            break;
        }
    }
    const int32_t limit = std::min(Round(g * p->stepMax), kLastRaw);
    int32_t j = std::max(k, Round(g * p->minDepth));
    int32_t run = 0;
    // A break leaves j just past the quiet run, not at its start: with a run length of 12 and
    // quiet from sample 30 on, it stops at 42.
    while (j < bottom && j < limit) {
        if (raw[j] < clutterLevel) {
            if (run + 1 > runLength) break;
            ++run;
        } else {
            run = 0;
        }
        ++j;
    }
    float clutter = std::max(p->minDepth, static_cast<float>(j * per));
    if (clutter < p->stepMax) {
        clutter = std::max(clutter, st->clutter - 0.3f);
        st->clutter = clutter;
    } else {
        st->clutter = p->clutterAtMax;
        st->atLimit = 1;
    }
    const int32_t clutterRow = std::clamp(Round(g * clutter), 0, kLastRaw);

    // 5. Too many misses while tracking: lost.
    if (misses > 16 && !mLost && !mSearching) {
        mLost = true;
        confirmations = 0;
        st->trend = 0;
        st->searchCounter = 0;
    }

    // 6. The search window.
    int32_t top = 0;
    int32_t end = 0;
    int32_t candidate = bottom;
    if (mSearching && confirmations == 0) {
        top = Round(g * p->windowTop);
        end = Round(g * p->windowBottom);
        candidate = 0;
    } else {
        double w = 0.0;
        int32_t half = 0;
        if (mLost && misses >= 16) {
            // Seventeen misses at depth 20 give 78 * 20 * 0.01 + 3 = 18.6, plus 10 for the one
            // miss beyond 16, so 28.6. The cap of 50 covers the first part alone.
            w = std::min(50.0, (4.0 * misses + 10.0) * depth * 0.01 + 3.0) + (misses - 16) * 10.0;
            half = Round(g * w);
        } else {
            half = Round(g * 3.0) + static_cast<int32_t>((4LL * misses + 10) * bottom / 100);
            const int32_t most = Round(g * 50.0);
            if (half > most) {
                half = most;
                w = 50.0;
            }
        }
        if (mLost && (depth - w < 10.0 || depth + 2.0 * w > 750.0)) {
            Reset(false);
            // Reset has set mStep to 0, so both pointers must be taken again, or the rest of the
            // ping would write to the step just left.
            p = &kBottomStepParams[mChannel][mStep];
            st = &mSteps[mStep];
        }
        top = bottom - half;
        end = bottom + 2 * half;
    }
    top = std::min(std::max(top, clutterRow), kLastRaw);
    end = std::min(end, kLastRaw);
    mWindowTop = static_cast<float>(top * per);
    mWindowBottom = static_cast<float>(end * per);

    // 7. The first echo above the threshold; a strong one ends the scan.
    bool found = false;
    bool strong = false;
    for (int32_t i = std::max(top, 0); i < end; ++i) {
        if (raw[i] > n && !found) {
            found = true;
            candidate = i;
            st->atLimit = 0;
        }
        if (raw[i] > strongThreshold) {
            strong = true;
            break;
        }
    }
    // An echo this close below the clutter end is taken for clutter. Under a maximum of 230 the
    // threshold goes from 150 to 200, but from 190 straight to 230.
    if (found && candidate < runLength + clutterRow) {
        n = n > p->maxThreshold - 50 ? p->maxThreshold : n + 50;
        found = false;
        if (mLost || mSearching) {
            st->atLimit = 1;
            confirmations = 0;
        }
    }

    // 8. Threshold adaptation to echoes above the window.
    const int32_t from = std::max(top / 2, clutterRow);
    const int32_t to = end / 2 > top ? top - 1 : end / 2;
    bool above = strong;
    for (int32_t i = from; i < to && !above; ++i) above = raw[i] > n;
    if (above) {
        // A repeated rise speeds up from 4 to 8, while a repeated fall slows from 12 to 4. With
        // atLimit set the fall stays at 12 and trend is left as it is.
        n = std::min<int32_t>(n + (st->trend > 0 ? 8 : 4), p->maxThreshold);
        st->trend = 1;
        st->atLimit = 0;
    } else if (st->atLimit) {
        n -= 12;
    } else {
        n -= st->trend < 0 ? 4 : 12;
        st->trend = -1;
    }
    n = std::max<int32_t>(n, p->minThreshold);

    // 9. Second echoes below the window raise the threshold to them.
    for (int32_t i = std::max(end, 0); i < kSonarRawSamples; ++i) {
        if (raw[i] > n) {
            n = raw[i];
            st->trend = 1;
            st->atLimit = 0;
        }
    }
    if (in.display != nullptr && in.displayDepthPerSample > 0.0f) {
        const int32_t row = std::max(0, Round((end * per - in.upper) / in.displayDepthPerSample));
        for (int32_t i = row; i < kSonarDisplaySamples; ++i) {
            if (in.display[i] > n) {
                n = in.display[i];
                st->trend = 1;
                st->atLimit = 0;
            }
        }
    }

    // 10. While searching, a strong echo below the candidate drops it.
    if (mSearching && found) {
        // Compares with strongThreshold and not with n, because part 9 has already raised n to the
        // loudest sample down here and nothing could exceed it.
        for (int32_t i = std::max(end, 0); i < kSonarRawSamples; ++i) {
            if (raw[i] > strongThreshold) {
                found = false;
                n = std::min<int32_t>(n + (st->trend > 0 ? 8 : 4), p->maxThreshold);
                st->trend = 1;
                st->atLimit = 0;
                break;
            }
        }
    }

    // 11. A threshold down at the noise floor.
    if (n <= floor) {
        n = std::min<int32_t>(n + 13, p->maxThreshold);
        st->atLimit = 0;
        found = false;
    }

    bool stored = true;
    if (!found) {
        // 12. No candidate.
        bool restarted = false;
        if (mSearching) {
            if (mStep == 0 && n == p->minThreshold) n = p->maxThreshold;
            const int32_t before = st->searchCounter++;
            // An unconfirmed candidate does not clear the counter, so the 51st ping without one
            // restarts the step even if they were not in a row. The fresh values go straight into
            // the step, and stored keeps the locals from overwriting them.
            if (before >= 50) {
                st->searchCounter = 0;
                st->clutter = p->clutterAtMax;
                st->atLimit = 1;
                st->threshold = p->initialThreshold;
                st->depth = p->initialDepth;
                st->misses = 0;
                st->confirmations = 0;
                restarted = true;
                stored = false;
            }
        }
        if (!restarted) {
            ++misses;
            // While searching, misses counts the pings since the first candidate. The attempt ends
            // when the missing confirmations no longer fit into 8 pings: with one confirmation
            // that is at 7, where two are needed and one ping is left.
            if (mSearching && (confirmations == 0 || 3 - confirmations > 8 - misses)) {
                depth = p->initialDepth;
                mReacquire = true;
                misses = 0;
                confirmations = 0;
            }
        }
    } else {
        // 13. A candidate: confirmed three times while lost or searching.
        depth = static_cast<float>(candidate * per);
        bool accepted = true;
        if (mLost || mSearching) {
            misses = confirmations == 0 ? 1 : misses + 1;
            ++confirmations;
            accepted = confirmations >= 3;
        }
        if (accepted) {
            misses = 0;
            if (mLost || mSearching) {
                st->searchCounter = 0;
                mLost = false;
                mSearching = false;
                std::fill(std::begin(mDepthHistory), std::end(mDepthHistory), depth);
                std::fill(std::begin(mTopHistory), std::end(mTopHistory), depth);
            } else {
                mDepthHistory[mDepthIndex] = depth;
                mDepthIndex = (mDepthIndex + 1) % 8;
            }
            int32_t next = mStep;
            if (mStep > 0 && depth < p->stepDown) next = mStep - 1;
            if (mStep < 3 && depth > p->stepUp) next = mStep + 1;
            if (next != mStep) {
                // The locals must reach the old step before it is copied, so that tracking goes on
                // in the new step with the current threshold and counters instead of what that
                // step last held.
                st->depth = depth;
                st->misses = misses;
                st->confirmations = confirmations;
                st->threshold = static_cast<uint8_t>(n);
                mSteps[next] = *st;
                mStep = next;
                p = &kBottomStepParams[mChannel][mStep];
                st = &mSteps[mStep];
            }
        }
    }

    // 14. Store the step's state; the digital depth is the 8-ping mean.
    if (stored) {
        st->depth = depth;
        st->misses = misses;
        st->confirmations = confirmations;
        st->threshold = static_cast<uint8_t>(std::clamp(n, 0, 255));
    }
    float sum = 0.0f;
    for (float d : mDepthHistory) sum += d;
    mDigitalDepth = sum / 8.0f;
    mMeanDepth = Round(mDigitalDepth);

    // 15. Top edge: upward from the bottom to 4 quiet samples in a row.
    const int32_t z = std::clamp(Round(g * mDigitalDepth), 0, kLastRaw);
    const int32_t lowEnd = std::max(0, z - 900);
    // The level starts at least 15 above the average noise and rises by 15 per pass until four
    // quiet samples turn up: 35, 50, 65 for an average of 20. Without success the edge stays at
    // lowEnd.
    int32_t off = std::max(15, in.noiseAverage + 15);
    int32_t quiet = 0;
    int32_t edge = lowEnd;
    bool edgeFound = false;
    for (;;) {
        for (int32_t i = z; i >= lowEnd; --i) {
            quiet = raw[i] < off ? quiet + 1 : 0;
            if (quiet >= 4) {
                edge = i;
                edgeFound = true;
                break;
            }
        }
        if (edgeFound || !(z - 4 > lowEnd) || off > 255) break;
        off += 15;
    }
    mTopHistory[mTopIndex] = static_cast<float>(edge * per);
    mTopIndex = (mTopIndex + 1) % 5;
    float topSum = 0.0f;
    for (float d : mTopHistory) topSum += d;

    // 16. Found exactly when neither lost nor searching.
    result.found = !mLost && !mSearching;
    result.digitalDepth = mDigitalDepth;
    result.clutterDepth = clutter;
    result.topEdgeDepth = topSum / 5.0f;
    result.adaptFrom = from;
    result.adaptTo = to;
    result.windowTop = top;
    result.windowEnd = end;
    result.candidate = candidate;
    result.clutterRow = clutterRow;
    return result;
}

float tBottomTracker::DepthForPingTiming()
{
    if (mReacquire) {
        // From 7 the steps tried are 2, 1, 0, 2, 1, 0 and then 3, after which the cycle starts
        // again.
        if (mSearchCycle >= 2) {
            --mSearchCycle;
            mStep = (mSearchCycle - 1) % 3;
        } else {
            mSearchCycle = 7;
            mStep = 3;
        }
        if (kBottomStepParams[mChannel][mStep].stepDown >= 10000.0f) mStep = 0;
        mReacquire = false;
    }
    const tBottomStepParams& p = kBottomStepParams[mChannel][mStep];
    const tBottomStep& st = mSteps[mStep];
    float d;
    if (mSearching) {
        d = p.windowBottom;
    } else if (!mLost) {
        d = st.depth;
    } else {
        const int32_t k = st.misses;
        // Matches the lost window in Detect, so that the ping reaches its lower end: 20 + 2 * 28.6
        // = 77.2 for 17 misses at depth 20. Change both formulas together.
        float w = std::min(50.0f, (4.0f * static_cast<float>(k) + 10.0f) * st.depth * 0.01f + 3.0f);
        if (k >= 17) w += static_cast<float>(k - 16) * 10.0f;
        d = st.depth + 2.0f * w;
        if (d > 750.0f) d = st.depth + 100.0f;
    }
    return std::min(d, 10000.0f);
}
