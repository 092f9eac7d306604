// The sonar settings records: stream forms byte for byte, defaults for
// missing and short records (written back), the selected preset and preset
// indexes kept in range, depth ranges refused when no depth computation can
// use them, and a preset reset.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/streams.h"
#include "foundation/string.h"
#include "sonar/sonar_client.h"
#include "sonar/support/record_store.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"

namespace {

// Each row empties one record, loads it through the client and then compares the record in the
// store, not the loaded struct. A load that filled the struct with defaults but did not write them
// back would fail here, and so would a change of field order or width.
TEST(SonarSettings, DefaultRecordsInTheirStreamForms)
{
    struct tCase {
        const char* what;
        int32_t group;
        int32_t preset;
        // A plain function pointer takes just lambdas without captures, so the preset has to come
        // in as an argument. Loads that need no preset ignore it.
        void (*load)(const int32_t*);
        std::vector<uint8_t> bytes;
    };
    const tCase cases[] = {
        {"depth range", kSonarRangeGroup, 3,
         [](const int32_t* p) {
             // Sixteen bytes are expected: one for sonarOn, two for chartSpeed (8), four each for
             // upper (0.0) and lower, one for autoRange, then four zeros. The lower limit F8 7C E3
             // 42 is the little-endian float 0x42E37CF8, about 113.74408, the value the tests
             // below expect.
             tSonarRange r;
             tSonarClient().LoadSonarRange(p, r);
         },
         {0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x7C, 0xE3, 0x42, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {"processing channel 0", kSonarSensitivity2Group, 1,
         [](const int32_t* p) {
             tSonarProcessing r;
             tSonarClient().LoadSonarItem71(p, r);
         },
         {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"processing channel 1", kSonarSensitivityGroup, 7,
         [](const int32_t* p) {
             tSonarProcessing r;
             tSonarClient().LoadSonarItem6(p, r);
         },
         {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"Huestripe channel 1", kSonarHuestripe1Group, 0,
         [](const int32_t* p) {
             tSonarHuestripe r;
             tSonarClient().LoadSonarItem94(p, r);
         },
         {35, 0, 35, 0, 35, 0}},
        {"chart mode", kSonarItem12Group, 2,
         [](const int32_t* p) {
             tSonarItem12 r;
             tSonarClient().LoadSonarItem12(p, r);
         },
         {3, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0}},
        {"sensitivities", kSonarItem77Group, 5,
         [](const int32_t* p) {
             tSonarItem77 r;
             tSonarClient().LoadSonarItem77(p, r);
         },
         {0, 0, 70, 0, 0, 0, 70, 0, 0, 0, 70, 0, 0, 0, 95, 0, 0, 0, 95, 0, 0, 0, 95, 0}},
        {"source", kSonarSourceGroup, 0,
         [](const int32_t*) {
             // This load takes no preset; the row's 0 is just the entry that Put and Stored look
             // at.
             tSonarSourceRecord r;
             tSonarClient().LoadSonarSource(r);
         },
         {0, 0xFF, 0xFF, 0xFF, 0xFF, 1}},
        {"frequency mode", kSonarFrequencyGroup, 0,
         [](const int32_t*) {
             tSonarFrequency r;
             tSonarClient().LoadSonarItem70(r);
         },
         {3, 0, 0, 0, 0}},
        {"automatic frequency", kSonarAutoFrequencyGroup, 0,
         [](const int32_t*) {
             tSonarFrequency r;
             tSonarClient().LoadSonarItem72(r);
         },
         {2, 0, 0, 0, 0}},
        {"preset outside 0..7 takes preset 0's defaults under its own entry", kSonarRangeGroup, 12,
         [](const int32_t* p) {
             // Index 12 goes unchanged to Put, the load and Stored, so the defaults must appear
             // under entry 12. SonarResetPreset treats such an index differently: it moves it to
             // preset 7.
             tSonarRange r;
             tSonarClient().LoadSonarRange(p, r);
         },
         {0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x7C, 0xE3, 0x42, 0x01, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        Put(c.group, c.preset, {});
        EXPECT_TRUE(InTask([&] { c.load(&c.preset); }));
        EXPECT_EQ(Stored(c.group, c.preset), c.bytes);
    }
}

// Storing and loading alone could not show the byte order, because a swap made in both directions
// cancels out. The stored bytes are therefore checked between the two: flags 0 and 3 must turn up
// at bytes 1 and 4 of the seven.
TEST(SonarSettings, TestFlagsTravelInTheirOwnByteOrder)
{
    tSonarTestFlags flags;
    flags.flag[0] = 1;
    flags.flag[3] = 1;
    EXPECT_TRUE(InTask([&] { tSonarClient().StoreSonarItem16(flags); }));
    EXPECT_EQ(Stored(kSonarTestGroup, 0), (std::vector<uint8_t>{0, 1, 0, 0, 1, 0, 0}));
    tSonarTestFlags back;
    EXPECT_TRUE(InTask([&] { tSonarClient().LoadSonarItem16(back); }));
    EXPECT_EQ(back, flags);
}

TEST(SonarSettings, ShortRecordsAreCompletedFromTheDefaultsAndWrittenBack)
{
    // Depth range cut after the upper limit: sonar off, chart speed 3, upper 10.
    Put(kSonarRangeGroup, 2, {0, 3, 0, 0x00, 0x00, 0x20, 0x41});
    tSonarRange range;
    const int32_t preset = 2;
    EXPECT_TRUE(InTask([&] { tSonarClient().LoadSonarRange(&preset, range); }));
    EXPECT_EQ(range.sonarOn, 0);
    EXPECT_EQ(range.chartSpeed, 3);
    EXPECT_EQ(range.upper, 10.0f);
    EXPECT_EQ(range.lower, 113.74408f);
    EXPECT_EQ(range.autoRange, 1);
    // The seven bytes given have grown to the full sixteen, which shows that the completed record
    // went back to the store.
    EXPECT_EQ(Stored(kSonarRangeGroup, 2).size(), 16u);

    // Processing record with only its first three fields.
    Put(kSonarSensitivity2Group, 4, {0, 0, 0, 0, 0});
    tSonarProcessing processing;
    const int32_t four = 4;
    EXPECT_TRUE(InTask([&] { tSonarClient().LoadSonarItem71(&four, processing); }));
    // The five bytes given are zeros, while the last four bytes of the full default form are 1, 0,
    // 0, 0. The 1 can thus come just from the defaults. The other 1 of the default form, at byte
    // 2, was given as 0 and stays 0.
    EXPECT_EQ(processing, (tSonarProcessing{0, 1, 0}));
    EXPECT_EQ(Stored(kSonarSensitivity2Group, 4).size(), 11u);
}

// A range is taken when upper is not negative and lower is greater than upper; a lower limit
// beyond the applied cap is no reason to refuse. StoreSonarRange reports a refusal in its result
// and leaves the record alone.
TEST(SonarSettings, DepthRangesNoComputationCanUseAreRefused)
{
    struct tCase {
        const char* what;
        float upper;
        float lower;
        bool stored;
    };
    const tCase cases[] = {
        {"ordinary", 0.0f, 60.0f, true},
        {"window away from the surface", 20.0f, 80.0f, true},
        {"lower above the applied cap is stored as given", 0.0f, 20000.0f, true},
        {"negative upper", -1.0f, 60.0f, false},
        {"lower equal to upper", 30.0f, 30.0f, false},
        {"lower below upper", 50.0f, 40.0f, false},
        {"lower 0", 0.0f, 0.0f, false},
    };
    const int32_t preset = 1;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each row, so that after a refusal the load finds the defaults and not the
        // range of the row before.
        Put(kSonarRangeGroup, preset, {});
        tSonarRange in;
        in.upper = c.upper;
        in.lower = c.lower;
        bool stored = false;
        tSonarRange out;
        EXPECT_TRUE(InTask([&] {
            stored = tSonarClient().StoreSonarRange(&preset, in);
            tSonarClient().LoadSonarRange(&preset, out);
        }));
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(out.lower, c.stored ? c.lower : 113.74408f);
        EXPECT_EQ(out.upper, c.stored ? c.upper : 0.0f);
    }

    // A damaged stored range (lower below upper) loads as the defaults.
    Put(kSonarRangeGroup, preset, {1, 8, 0, 0x00, 0x00, 0x48, 0x42, 0x00, 0x00, 0x20, 0x41, 1, 0, 0, 0, 0});
    // In the bytes above, 00 00 48 42 is an upper limit of 50.0 and 00 00 20 41 a lower limit of
    // 10.0. The record has its full length, so it is the order of the limits that makes the load
    // fall back.
    tSonarRange out;
    EXPECT_TRUE(InTask([&] { tSonarClient().LoadSonarRange(&preset, out); }));
    EXPECT_EQ(out.upper, 0.0f);
    EXPECT_EQ(out.lower, 113.74408f);
}

// The stored index is a little-endian int32 held to 0..7 on both load and store: 8 and 0x40000000
// become 7, 0xFFFFFFFF is -1 and becomes 0, and an empty record gives 0.
TEST(SonarSettings, SelectedPresetIsKeptWithinTheEightPresets)
{
    struct tCase {
        std::vector<uint8_t> stored;
        int32_t preset;
    };
    const tCase cases[] = {
        {{}, 0},
        {{5, 0, 0, 0}, 5},
        {{7, 0, 0, 0}, 7},
        {{8, 0, 0, 0}, 7},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {{0x00, 0x00, 0x00, 0x40}, 7},
    };
    for (const tCase& c : cases) {
        Put(kSonarStateGroup, 0, c.stored);
        // Starts at a value the load may not return, so a load that did not run cannot pass as
        // preset 0.
        int32_t preset = -1;
        EXPECT_TRUE(InTask([&] { preset = tSonarClient().LoadSonarState(); }));
        EXPECT_EQ(preset, c.preset);
    }
    EXPECT_TRUE(InTask([] { tSonarClient().StoreSonarState(42); }));
    EXPECT_EQ(Stored(kSonarStateGroup, 0), (std::vector<uint8_t>{7, 0, 0, 0}));
}

// Preset 3 is first moved away from its defaults in the records checked later, because resetting
// records that already hold defaults would prove nothing. Name 4 is changed as well, as the
// witness that other names survive.
TEST(SonarSettings, ResetPresetRestoresItsRecordsAndOnlyItsName)
{
    const int32_t preset = 3;
    EXPECT_TRUE(InTask([&] {
        tSonarClient sonar;
        tSonarRange range;
        range.lower = 40.0f;
        range.chartSpeed = 2;
        ASSERT_TRUE(sonar.StoreSonarRange(&preset, range));
        tSonarProcessing processing{0, 3, 2};
        sonar.StoreSonarItem6(&preset, processing);
        sonar.StoreSonarItem71(&preset, processing);
        tSonarItem77 sensitivity;
        sensitivity.sensitivity[1][2] = 11;
        sonar.StoreSonarItem77(&preset, sensitivity);
        tSonarPresetNames names;
        sonar.LoadSonarItem109(names);
        names.name[3] = tString("Lake");
        names.name[4] = tString("River");
        sonar.StoreSonarItem109(names);

        SonarResetPreset(preset);

        sonar.LoadSonarRange(&preset, range);
        EXPECT_EQ(range, tSonarRange{});
        sonar.LoadSonarItem6(&preset, processing);
        EXPECT_EQ(processing, tSonarProcessing{});
        sonar.LoadSonarItem71(&preset, processing);
        EXPECT_EQ(processing, tSonarProcessing{});
        sonar.LoadSonarItem77(&preset, sensitivity);
        EXPECT_EQ(sensitivity, tSonarItem77{});
        sonar.LoadSonarItem109(names);
        EXPECT_TRUE(names.name[3] == tString("Deep water"));
        EXPECT_TRUE(names.name[4] == tString("River"));

        // An index outside the presets resets preset 7 and touches no other name.
        names.name[7] = tString("Sea");
        sonar.StoreSonarItem109(names);
        // 99 is brought down to 7, the highest preset, so the name Sea is the one replaced.
        SonarResetPreset(99);
        sonar.LoadSonarItem109(names);
        EXPECT_TRUE(names.name[7] == tString("Brackish water"));
        EXPECT_TRUE(names.name[4] == tString("River"));
    }));
}

}  // namespace
