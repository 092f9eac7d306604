#include "foundation/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Expected sequences from a Python model of the generator.
TEST(Random, SequenceFromThePublishedInitialState)
{
    tRandom random;
    const int32_t expected[] = {-68566595, 143302914,  1027100827, -194273346,
                                755253631, -144882863, -742093418, 45248011};
    for (int32_t value : expected) {
        EXPECT_EQ(random.Next(), value);
    }
}

TEST(Random, ProgramWideInstanceStartsFromTheSameState)
{
    // The global is constant-initialised: it is ready before main and holds
    // the published state until someone seeds or draws from it.
    tRandom fresh;
    tRandom copy = gRandom;
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(copy.Next(), fresh.Next());
    }
}

TEST(Random, SeedUsesItsOwnMultiplierAndDiscards310)
{
    tRandom random;
    random.Seed(12345);
    const int32_t expected[] = {-243107751, -757825937, 299027788,
                                209543929,  -612331660, -874200615};
    for (int32_t value : expected) {
        EXPECT_EQ(random.Next(), value);
    }

    tRandom negative;
    negative.Seed(-7);
    const int32_t expectedNegative[] = {884313913, 665443631, -280790804, 17161913};
    for (int32_t value : expectedNegative) {
        EXPECT_EQ(negative.Next(), value);
    }
}

TEST(Random, SameSeedFromSameStateRepeats)
{
    tRandom a;
    tRandom b;
    a.Seed(99);
    b.Seed(99);
    std::vector<int32_t> first;
    for (int i = 0; i < 100; ++i) {
        first.push_back(a.Next());
        EXPECT_EQ(first.back(), b.Next());
    }
    // Seeding mixes in a drawn value, so the same seed after more draws
    // gives another sequence.
    a.Seed(99);
    EXPECT_NE(a.Next(), first[0]);
}

TEST(Random, ValuesTakeBothSigns)
{
    tRandom random;
    int negatives = 0;
    for (int i = 0; i < 1000; ++i) {
        if (random.Next() < 0) {
            ++negatives;
        }
    }
    EXPECT_GT(negatives, 350);
    EXPECT_LT(negatives, 650);
}

}  // namespace
