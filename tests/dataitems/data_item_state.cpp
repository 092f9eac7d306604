// The event generator's live-data state: filled from GPS time, fix and
// navigation mails, read back through the computed data items; the water
// temperature item; the temperature history.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "events/data_item_mail.h"
#include "dataitems/data_item_state.h"
#include "events/event_generator.h"
#include "dataitems/n2k_device_list.h"
#include "position/gps/gps_mails.h"
#include "position/navigation/navigation_server.h"

namespace {

class DataItemState : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDataItemCore();
        mSavedBus = BusDeviceList();
        BusDeviceList().SetReady(true);
    }
    void TearDown() override
    {
        BusDeviceList() = mSavedBus;
        ResetDataItemCore();
    }
    tN2kDeviceList mSavedBus;
};

tDateTime At(int64_t seconds)
{
    tDateTime t;
    t.FromSeconds(seconds);
    return t;
}

}  // namespace

// The track (course over ground) shows with every valid fix, also one that
// is not three-dimensional (a receiver sending RMC and GGA but no GSA), and
// not without a fix.
TEST_F(DataItemState, TrackShowsWithEveryValidFix)
{
    const struct {
        uint8_t valid, courseTrust, shown;
    } cases[] = {{1, 1, 1}, {1, 0, 1}, {0, 1, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "valid " << int{c.valid} << " course trust " << int{c.courseTrust});
        tGpsFixRecord fix;
        fix.valid = c.valid;
        fix.courseTrust = c.courseTrust;
        fix.speed = 12.0;
        fix.heading = 1.25;
        fix.position = tLatLon{0.75, -1.25};
        DataItemSeeMail(tSharedRef<tMail>(tSharedRef<tGpsFixMail>::New(0, fix)), {});
        tMutexGuard lock(DataItemMutex());
        const tDataItemValue track = DataItemSourceStore(kCategoryGps, tDataSourceId{0, 0}).values.Find(kItemTrack, 0);
        EXPECT_EQ(track.valid, c.shown);
        if (c.shown != 0) {
            EXPECT_EQ(track.value, 1.25);
        }
    }
}

TEST_F(DataItemState, MailsFillTheStateAndTheUnitsGpsDevice)
{
    const int64_t noon = 86400LL * 9000 + 12 * 3600;
    DataItemSeeMail(tSharedRef<tMail>(tSharedRef<tGpsTimeMail>::New(0, At(noon), At(noon - 5 * 3600))), {});

    tGpsFixRecord fix;
    fix.valid = 1;
    fix.courseTrust = 1;
    fix.altitude = 321.0;
    fix.speed = 6.5;
    fix.heading = 1.5;
    fix.epe = 12.0;
    fix.position = tLatLon{0.75, -1.25};
    DataItemSeeMail(tSharedRef<tMail>(tSharedRef<tGpsFixMail>::New(0, fix)), {});

    tNavigationRecord nav;
    nav.valid = 1;
    nav.navigationActive = 1;
    // 4 nm to the next waypoint and 6 nm of legs after it: the route
    // distance holds both.
    nav.distance = 4.0;
    nav.routeDistance = 10.0;
    nav.bearing = 0.25;
    nav.trackBearing = 0.3;
    nav.crossTrack = -0.05;
    nav.vmg = 5.0;
    nav.timeToGo = 2880;  // 4 nm at 5 kn
    DataItemSeeMail(tSharedRef<tMail>(tSharedRef<tNavigationMail>::New(0, nav)), {});

    {
        tMutexGuard lock(DataItemMutex());
        const tDataItemStore& own = DataItemSourceStore(kCategoryGps, tDataSourceId{0, 0}).values;
        EXPECT_EQ(own.Find(kItemAltitude, 0).value, 321.0);
        EXPECT_EQ(own.Find(kItemGroundSpeed, 0).value, 6.5);
        EXPECT_EQ(own.Find(kItemLatitude, 0).value, 0.75);
        EXPECT_EQ(own.Find(kItemLongitude, 0).value, -1.25);
        EXPECT_EQ(own.Find(kItemTrack, 0).valid, 1);
        EXPECT_EQ(own.Find(kItemPositionError, 0).value, 12.0);
    }
    tDataItemRef speed;
    speed.source = tDataSourceId{0, 0};
    speed.dataId = kItemGroundSpeed;
    EXPECT_EQ(DataItemGetValue(speed).value, 6.5);
    EXPECT_EQ(DataSourcePosition(speed).latitude, 0.75);
    struct tCase {
        int32_t id;
        double value;
    };
    const tCase cases[] = {
        {7, 0.25},
        {9, 5.0},
        {10, 0.3},
        {11, -0.05},
        {13, 4.0},
        {16, 2880.0},
        {21, 10.0},
        {19, 7200.0},
        {15, static_cast<double>(noon - 5 * 3600 + 2880)},
        {17, static_cast<double>(noon + 2880)},
        {18, static_cast<double>(noon - 5 * 3600 + 7200)},
        {20, static_cast<double>(noon + 7200)},
        {29, static_cast<double>(noon - 5 * 3600)},
        {30, static_cast<double>(noon)},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.id);
        const tDataItemValue v = ComputeDataItemValue(c.id, 0);
        EXPECT_EQ(v.valid, 1);
        EXPECT_DOUBLE_EQ(v.value, c.value);
    }
    // A fix that is lost makes the route values invalid again.
    nav.valid = 0;
    DataItemSeeMail(tSharedRef<tMail>(tSharedRef<tNavigationMail>::New(0, nav)), {});
    EXPECT_EQ(ComputeDataItemValue(13, 0).valid, 0);
    EXPECT_EQ(ComputeDataItemValue(10, 0).valid, 1);  // the course needs no fix
}

TEST_F(DataItemState, WaterTemperatureItem)
{
    tMutexGuard lock(DataItemMutex());
    EXPECT_EQ(DataItemWaterTemperatureRef(), tDataItemRef{});
    // The first bus temperature sensor, its item 83 or else 84 when valid.
    tN2kDeviceList& bus = BusDeviceList();
    bus.Clear();
    bus.SetReady(true);
    tDeviceInfo other;
    other.source = tDataSourceId{10, 1};
    other.productCode = 100;
    ASSERT_TRUE(other.values.Append(tDataItemValue(83, 0, true, 15.0)));
    bus.Update(other);
    tDeviceInfo sensor;
    sensor.source = tDataSourceId{20, 2};
    sensor.productCode = kTemperatureSensorProduct;
    ASSERT_TRUE(sensor.values.Append(tDataItemValue(84, 0, true, 16.0)));
    ASSERT_TRUE(sensor.values.Append(tDataItemValue(83, 0, false, 0.0)));
    bus.Update(sensor);
    tDataItemRef ref = tEventGenerator::The().WaterTemperatureRef();
    EXPECT_EQ(ref.source, sensor.source);
    EXPECT_EQ(ref.dataId, 84);
    // The unit's own input wins when valid.
    ASSERT_TRUE(DataItemCore().temperatures.values.Append(tDataItemValue(kItemWaterTemp, 0, true, 17.0)));
    ref = DataItemWaterTemperatureRef();
    EXPECT_EQ(ref.source, (tDataSourceId{0, 0}));
    EXPECT_EQ(ref.dataId, kItemWaterTemp);
}

