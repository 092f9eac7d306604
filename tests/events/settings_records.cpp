// The event generator's settings records against the bytes an independent
// writer (tools/eventsettings/make_golden.py, Python struct) gives for their
// layouts: what a load stores when the record is missing, what a store
// writes, and how a short record is completed and written back.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "events/event_generator.h"
#include "faces/event_settings.h"
#include "position/navigation/navigation_follower.h"
#include "sonar/sonar_message_handler.h"
#include "events/trail_recorder.h"
#include "settings_golden.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"

namespace {

// Returns the raw bytes of record 0 in the group, or nothing when the read fails, so an unwritten
// record shows up as a mismatch with its golden bytes.
std::vector<uint8_t> Stored(int32_t group)
{
    std::vector<uint8_t> bytes;
    tMemoryStream s;
    if (tDataStorageClient().ReadRecord(group, 0, s) == kStoreOk) {
        uint8_t b = 0;
        for (;;) {
            s.ReadU8(b);
            // Asked between the read and the push: the read that runs past the end must not add
            // its b to the result.
            if (s.EndOfData()) break;
            bytes.push_back(b);
        }
    }
    return bytes;
}

// Bypasses the store functions, so a record can be given a length they would not write. ASSERT_EQ
// needs a void function, and a failure leaves only Put(), not the test that called it.
void Put(int32_t group, const std::vector<uint8_t>& bytes)
{
    tMemoryStream out;
    for (uint8_t b : bytes) out.WriteU8(b);
    ASSERT_EQ(tDataStorageClient().WriteRecord(group, 0, out), kStoreOk);
}

// Each record's load, by group.
const std::map<int32_t, std::function<void()>>& Loads()
{
    // Built once, at the first call. The loaded values are thrown away because the tests look at
    // what a load leaves in storage. Clear() takes its groups from this map too, so a record added
    // here is also deleted between tests.
    static const std::map<int32_t, std::function<void()>> loads = {
        {9, [] { tSonarAlarmSettings v; LoadSonarItem9(v); }},
        {10, [] { tSonarCalibration v; LoadSonarCalibration(v); }},
        {11, [] { tSonarLogSettings v; LoadSonarLogSettings(v); }},
        {24, [] { tNavigationAlarmSettings v; LoadNavigationItem24(v); }},
        {33, [] { (void)LoadActiveTrail(); }},
        {38, [] { tTimerSettings v; LoadSettingsItem38(v); }},
        {39, [] { tTimerSettings v; LoadSettingsItem39(v); }},
        {40, [] { tAlarmClockSettings v; LoadSettingsItem40(v); }},
        {41, [] { tTripComputerSettings v; LoadSettingsItem41(v); }},
        {42, [] { tTripData v; LoadSettingsItem42(v); }},
        {43, [] { tTrailSettings v; LoadSettingsItem43(v); }},
        {65, [] { (void)LoadSettingsItem65(); }},
        {76, [] { tNavigationAlarmLatches v; LoadSettingsItem76(v); }},
        {83, [] { (void)LoadSettingsItem83(); }},
        {85, [] { (void)LoadDemoMode(); }},
        {86, [] { tTripRecord v; LoadTripRecord(v); }},
        {89, [] { (void)LoadSettingsItem89(); }},
        {99, [] { tSettingsItem99 v; LoadSettingsItem99(v); }},
        {100, [] { (void)LoadSettingsItem100(); }},
    };
    return loads;
}

// The stores of the sample values make_golden.py writes.
const std::map<int32_t, std::function<void()>>& SampleStores()
{
    // Most values are given by position, so they depend on the member order of each struct and
    // must agree with the golden writer's; changing one needs new golden bytes.
    static const std::map<int32_t, std::function<void()>> stores = {
        {9, [] { StoreSonarItem9(tSonarAlarmSettings{1, 2.5f, 0, 150.0f, 1, 10.0f, 30.0f, 1}); }},
        {24, [] { StoreNavigationItem24(tNavigationAlarmSettings{true, 0.25, false, 0.05, true, 0.5, false, true}); }},
        {42, [] { StoreSettingsItem42(tTripData{3600, 12.5, 1234.75, 22.0, 17, 9.5}); }},
        {43, [] { StoreSettingsItem43(tTrailSettings{false, 2, 30, 0.02}); }},
        {86, [] { StoreTripRecord(tTripRecord{42.125, 1234}); }},
        {99, [] {
             tSettingsItem99 v;
             v.first = false;
             const int32_t values[5] = {1, -2, 3, -4, 5};
             for (int i = 0; i < 5; ++i) v.values[i] = values[i];
             v.second = true;
             v.sixth = 6;
             v.reals[0] = 0.5;
             v.reals[1] = -1.5;
             v.reals[2] = 2500.0;
             v.memoryOnly = 77;  // not stored
             StoreSettingsItem99(v);
         }},
    };
    return stores;
}

// Clearing runs before each test as well as after it, so the records start out missing whatever
// ran earlier, and these settings do not reach later tests.
class SettingsRecordsTest : public ::testing::Test {
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear()
    {
        ASSERT_TRUE(InTask([] {
            for (const auto& [group, load] : Loads()) (void)tDataStorageClient().DeleteRecordGroup(group);
            tSonarMessageHandler::The().ResetForTest();
            // Deleting the records is not enough: the recorder and the follower also hold settings
            // in memory, which the later tests read, and one test's values would otherwise remain
            // for the next.
            tTrailRecorder::The().ResetForTest();
            (void)tDataStorageClient().DeleteRecordGroup(kNavigationStateGroup);
            tNavigationFollower::The().ResetForTest();
        }));
    }
};

}  // namespace

TEST_F(SettingsRecordsTest, MissingRecordsAreStoredWithTheirDefaults)
{
    ASSERT_TRUE(InTask([] {
        for (const tGoldenRecord& golden : kGoldenDefaults) {
            SCOPED_TRACE(golden.group);
            // Checked first because at() throws on a group that is not in the map.
            ASSERT_TRUE(Loads().count(golden.group));
            // Relies on SetUp() having deleted the record: the load finds nothing, takes the
            // defaults and writes them, and that write is what Stored() then reads.
            Loads().at(golden.group)();
            EXPECT_EQ(Stored(golden.group), golden.bytes);
        }
        EXPECT_EQ(Stored(9).size(), 17u);
    }));
}

TEST_F(SettingsRecordsTest, StoresWriteTheStreamForm)
{
    ASSERT_TRUE(InTask([] {
        for (const tGoldenRecord& golden : kGoldenSamples) {
            SCOPED_TRACE(golden.group);
            // Whole records are compared, so an extra field at the end fails just as a wrong value
            // does.
            SampleStores().at(golden.group)();
            EXPECT_EQ(Stored(golden.group), golden.bytes);
        }
    }));
}

TEST_F(SettingsRecordsTest, ShortRecordsAreCompletedAndWrittenBack)
{
    ASSERT_TRUE(InTask([] {
        for (const tGoldenShortRecord& golden : kGoldenShort) {
            SCOPED_TRACE(golden.group);
            // The stored bytes end early. The load has to take the fields that are there, use
            // defaults for the rest and write the full record back.
            Put(golden.group, golden.stored);
            Loads().at(golden.group)();
            EXPECT_EQ(Stored(golden.group), golden.completed);
        }
        // The values read are kept.
        Put(24, kGoldenShort[0].stored);
        // The short record was put back because the loop had left the completed one in storage.
        // Entry 0 of kGoldenShort has to be the one for group 24, or these members would be read
        // from another layout.
        tNavigationAlarmSettings alarms;
        LoadNavigationItem24(alarms);
        EXPECT_TRUE(alarms.anchorOn);
        EXPECT_DOUBLE_EQ(alarms.anchorDistance, 0.3);
        EXPECT_TRUE(alarms.passedOn);
    }));
}

TEST_F(SettingsRecordsTest, ValuesReadBackAsStored)
{
    ASSERT_TRUE(InTask([] {
        StoreSettingsItem42(tTripData{3600, 12.5, 1234.75, 22.0, 17, 9.5});
        tTripData trip;
        LoadSettingsItem42(trip);
        EXPECT_EQ(trip.movingSeconds, 3600);
        EXPECT_DOUBLE_EQ(trip.odometer, 1234.75);
        EXPECT_EQ(trip.samples, 17);

        tSonarAlarmSettings alarms;
        StoreSonarItem9(tSonarAlarmSettings{0, 1.0f, 1, 50.0f, 0, 20.0f, 40.0f, 1});
        LoadSonarItem9(alarms);
        EXPECT_EQ(alarms.deepOn, 1);
        EXPECT_EQ(alarms.fishOn, 1);
        EXPECT_EQ(alarms.shallowOn, 0);
        EXPECT_FLOAT_EQ(alarms.deep, 50.0f);

        // Record 99's in-memory field keeps its default on a load.
        tSettingsItem99 item;
        // 5 differs from the default, so finding 1000 afterwards shows that the load sets this
        // member itself, although the record does not carry it.
        item.memoryOnly = 5;
        LoadSettingsItem99(item);
        EXPECT_EQ(item.memoryOnly, 1000);
    }));
}

TEST_F(SettingsRecordsTest, StoresHandTheValueToTheirUsers)
{
    // No load comes between a store and its check, so the new value can only have reached these
    // objects through the store itself.
    ASSERT_TRUE(InTask([] {
        // Recording off: the slot is taken as it is (no new trail is made).
        StoreSettingsItem43(tTrailSettings{false, 1, 10, 0.5});
        EXPECT_EQ(tTrailRecorder::The().Settings().interval, 10);
        StoreActiveTrail(7);
        EXPECT_EQ(tTrailRecorder::The().GetActiveTrail(), 7);
        StoreActiveTrail(kNoActiveTrail);
        EXPECT_EQ(tTrailRecorder::The().GetActiveTrail(), kNoActiveTrail);

        StoreSettingsItem89(1234);
        EXPECT_EQ(tEventGenerator::The().NewWaypointValue(), 1234);
        // Clear() does not reset the event generator, so 1234 is replaced by hand here.
        StoreSettingsItem89(10000);

        StoreSettingsItem65(true);
        EXPECT_TRUE(tNavigationFollower::The().differentialOnly);
        StoreSettingsItem65(false);
        StoreSettingsItem38(tTimerSettings{true, false, 90});
        EXPECT_EQ(tNavigationFollower::The().upTimer.seconds, 90);
    }));
}

TEST_F(SettingsRecordsTest, AnchorAlarmSwitchedOffStopsNavigationFirst)
{
    ASSERT_TRUE(InTask([] {
        tNavigationFollower& follower = tNavigationFollower::The();
        // Navigation has to be running first, or the last check would pass with nothing having
        // been stopped.
        follower.AnchorHere();
        tNavigationAlarmSettings alarms;
        alarms.anchorOn = true;
        StoreNavigationItem24(alarms);
        EXPECT_TRUE(follower.IsNavigating());
        // Changes a different alarm, so that merely storing the record is shown not to end
        // navigation.
        alarms.arrivalOn = false;
        StoreNavigationItem24(alarms);
        EXPECT_TRUE(follower.IsNavigating());  // the anchor alarm stayed on
        alarms.anchorOn = false;
        StoreNavigationItem24(alarms);
        EXPECT_FALSE(follower.IsNavigating());
        // The follower must also receive the new settings; stopping navigation does not replace
        // handing them over.
        EXPECT_FALSE(follower.alarmSettings.anchorOn);
    }));
}
