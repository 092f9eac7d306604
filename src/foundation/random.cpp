/*
 * Draws signed pseudo-random values from one ring of state words, advancing or refilling that ring
 * under the kernel lock.
 */
#include "foundation/random.h"

#include "kernel/kernel_lock.h"

namespace {

constexpr uint32_t kSeedMultiplier = 1103515145u;
constexpr uint32_t kSeedIncrement = 12345u;
constexpr int kSeedDiscards = 310;

}  // namespace

constinit tRandom gRandom;

int32_t tRandom::Next()
{
    tKernelLockGuard lock;
    mState[mFront] += mState[mRear];
    // Arithmetic shift of the signed word: the result keeps its sign.
    int32_t result = static_cast<int32_t>(mState[mFront]) >> 1;
    // The indexes stay 3 apart, so both never wrap in one step: front goes 30 to 0 while rear goes
    // 27 to 28.
    if (++mFront >= kDegree) {
        mFront = 0;
        ++mRear;
    } else if (++mRear >= kDegree) {
        mRear = 0;
    }
    return result;
}

void tRandom::Seed(int32_t seed)
{
    {
        tKernelLockGuard lock;
        // Next() enters the kernel lock again here, so the lock must nest.
        mState[0] = static_cast<uint32_t>(seed) ^ static_cast<uint32_t>(Next());
        for (int i = 1; i < kDegree; ++i) {
            mState[i] = mState[i - 1] * kSeedMultiplier + kSeedIncrement;
        }
        mFront = kSeparation;
        mRear = 0;
    }
    for (int i = 0; i < kSeedDiscards; ++i) {
        Next();
    }
}
