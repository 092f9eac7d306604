#include "dataitems/data_item_state.h"

#include <algorithm>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "faces/event_core.h"
#include "host/product_model.h"
#include "position/gps/gps_records.h"
#include "position/navigation/navigation_record.h"

namespace {

constexpr tDataSourceId kUnitSource{0, 0};

tDataItemCore* gCore = nullptr;

void MakeCore()
{
    gCore = new tDataItemCore;  // lives for the whole run
    gCore->internalDevices.SetReady(true);
    tDeviceInfo gps;
    gps.source = kUnitSource;
    gps.name = tString("GPS");
    gCore->internalDevices.Update(gps);
    gCore->sonar.source = kUnitSource;
    gCore->temperatures.source = kUnitSource;
    gCore->sensors.source = kUnitSource;
}

// Appends or updates (dataId, instance 0) in a store.
void Put(tDataItemStore& store, int32_t dataId, bool valid, double value)
{
    const tDataItemValue v(dataId, 0, valid, value);
    int32_t i = 0;
    if (store.FindIndex(dataId, 0, i)) {
        store.SetAt(v, i);
    } else {
        (void)store.Append(v);
    }
}

}  // namespace

tMutex& DataItemMutex()
{
    return CoreMutex();
}

tDataItemCore& DataItemCore()
{
    if (gCore == nullptr) MakeCore();
    return *gCore;
}

void ResetDataItemCore()
{
    tMutexGuard lock(DataItemMutex());
    delete gCore;
    gCore = nullptr;
    MakeCore();
}

tDepthValues& DepthValues()
{
    static tDepthValues values;
    return values;
}

// --- values ------------------------------------------------------------------

tDataItemRef DataItemWaterTemperatureRef()
{
    tDataItemCore& core = DataItemCore();
    tDataItemRef ref;
    if (core.temperatures.values.Find(kItemWaterTemp, 0).valid != 0) {
        ref.source = core.temperatures.source;
        ref.dataId = kItemWaterTemp;
        return ref;
    }
    const tDeviceInfo& sensor = BusDeviceList().NthWithProduct(kTemperatureSensorProduct, 0);
    for (int32_t id : {kItemBusWaterTemp, kItemBusTemperature}) {
        if (sensor.values.Find(id, 0).valid != 0) {
            ref.source = sensor.source;
            ref.dataId = id;
            return ref;
        }
    }
    return tDataItemRef{};
}

void FeedGpsFix(const tGpsFixRecord& fix)
{
    tMutexGuard lock(DataItemMutex());
    tDataItemCore& core = DataItemCore();
    core.state.fix = fix.valid;
    core.state.track = fix.heading;
    // The unit's own readings live where category 0 reads them: in the bus
    // list on models that take them from the bus (an entry of the unit's own
    // source, which the presence check and the stored list leave out), else
    // in the internal list.
    tN2kDeviceList& list = GetModelFeature4() != 0 ? BusDeviceList() : core.internalDevices;
    tDataItemStore* store = list.StoreOf(kUnitSource);
    if (store == nullptr && list.Ready()) {
        tDeviceInfo own;
        own.source = kUnitSource;
        own.name = tString("GPS");
        list.Update(own);
        store = list.StoreOf(kUnitSource);
    }
    if (store == nullptr) return;
    const bool valid = fix.valid != 0;
    Put(*store, kItemAltitude, valid, fix.altitude);
    Put(*store, kItemGroundSpeed, valid, fix.speed);
    Put(*store, kItemLatitude, valid, fix.position.latitude);
    Put(*store, kItemLongitude, valid, fix.position.longitude);
    Put(*store, kItemPositionError, valid, fix.epe);
    // The course over ground of a valid fix is the receiver's own (the
    // heading smoothing turns an untrusted one to the direction of
    // movement): shown also without a three-dimensional fix, which a
    // receiver that sends no GSA never reports.
    Put(*store, kItemTrack, valid, fix.heading);
}

void FeedSonarItem(int32_t dataId, bool valid, double value)
{
    tMutexGuard lock(DataItemMutex());
    tDataItemCore& core = DataItemCore();
    const bool temperature = dataId >= kItemWaterTemp && dataId <= kItemTemp3;
    Put(temperature ? core.temperatures.values : core.sonar.values, dataId, valid, value);
}

void FeedClock(const tDateTime& utc, const tDateTime& local)
{
    tMutexGuard lock(DataItemMutex());
    tDataItemState& s = DataItemCore().state;
    s.utcTime = utc;
    s.localTime = local;
    s.clock = 1;
    s.localClockFlag = 1;
    s.magneticModel.FollowClock(utc.ToSeconds());
}

void FeedNavigation(const tNavigationRecord& navigation, const tDateTime& utc, const tDateTime& local)
{
    tMutexGuard lock(DataItemMutex());
    tDataItemState& s = DataItemCore().state;
    s.fix = navigation.valid;
    s.navigating = navigation.navigationActive;
    s.track = navigation.heading;
    s.bearing = navigation.bearing;
    s.distance = navigation.distance;
    // The route distance already holds the distance to the next waypoint.
    s.totalDistance = navigation.routeDistance;
    s.course = navigation.trackBearing;
    s.crossTrack = navigation.crossTrack;
    s.closingSpeed = navigation.vmg;
    s.travelSeconds = navigation.timeToGo;
    // The route total at the speed towards the next waypoint.
    s.totalTravelSeconds = navigation.vmg > 0.0
                               ? static_cast<int64_t>(s.totalDistance / navigation.vmg * 3600.0 + 0.5)
                               : navigation.timeToGo;
    s.arrival.FromSeconds(local.ToSeconds() + s.travelSeconds);
    s.utcArrival.FromSeconds(utc.ToSeconds() + s.travelSeconds);
    s.totalArrival.FromSeconds(local.ToSeconds() + s.totalTravelSeconds);
    s.totalUtcArrival.FromSeconds(utc.ToSeconds() + s.totalTravelSeconds);
    s.magneticModel.SetPosition(navigation.position);
}
