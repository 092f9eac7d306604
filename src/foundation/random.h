// The program's additive-feedback random generator: the classic BSD type-3
// generator (31 state words, separation 3) starting from its published
// initial state, with two changes the firmware has always had: the result is
// the sum shifted right arithmetically (so it keeps the sign and can be
// negative), and seeding uses the multiplier 1103515145.
#pragma once

#include <cstdint>

class tRandom {
public:
    // The published initial state of the BSD type-3 generator: the state
    // words left by seeding with 1 and drawing 310 values.
    static constexpr uint32_t kInitialState[31] = {
        0x9a319039, 0x32d9c024, 0x9b663182, 0x5da1f342, 0xde3b81e0, 0xdf0a6fb5,
        0xf103bc02, 0x48f340fb, 0x7449e56b, 0xbeb1dbb0, 0xab5c5918, 0x946554fd,
        0x8c2e680f, 0xeb3d799f, 0xb11ee0b7, 0x2d436b86, 0xda672e2a, 0x1588ca88,
        0xe369735d, 0x904f35f7, 0xd7158fd6, 0x6fa6f051, 0x616e6b96, 0xac94efdc,
        0x36413f93, 0xc622c298, 0xf5a42ab8, 0x8a88d77b, 0xf5ad9d0e, 0x8999220b,
        0x27fb47b9,
    };

    // Front at state word 3, rear at state word 0. Constant-initialised, so
    // the program-wide instance is ready before any static constructor runs.
    constexpr tRandom() : mState(), mFront(kSeparation), mRear(0)
    {
        for (int i = 0; i < kDegree; ++i) {
            mState[i] = kInitialState[i];
        }
    }

    // Next value, under the kernel lock.
    int32_t Next();

    // Reseeds: state word 0 = seed XOR Next(), the other words from the
    // linear recurrence, then 310 values are drawn and discarded.
    void Seed(int32_t seed);

private:
    static constexpr int kDegree = 31;
    static constexpr int kSeparation = 3;

    uint32_t mState[kDegree];
    int mFront;                   // index into mState
    int mRear;                    // index into mState
};

// The one program-wide generator, seeded by the GPS task and drawn from by
// every other user.
extern constinit tRandom gRandom;
