/*
 * Holds the live readings that computed data items are worked out from, in one core object made on
 * first use. The Feed functions push GPS, sonar, clock and navigation values in, each taking the
 * event generator's mutex itself. The accessors hand out bare references without locking, so their
 * callers hold DataItemMutex while they read. Temperatures also run into a ring of timed samples,
 * which can be respaced and copied out for drawing.
 */
#include "events/data_item_state.h"

#include <algorithm>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "events/event_generator.h"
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

// This is the event generator's own recursive mutex, so a Feed function may also be called by a
// task that already holds it.
tMutex& DataItemMutex()
{
    return tEventGenerator::The().Mutex();
}

// Creates the core on the first call and takes no lock, so that call too belongs under
// DataItemMutex.
tDataItemCore& DataItemCore()
{
    if (gCore == nullptr) MakeCore();
    return *gCore;
}

// Replaces the whole object, so references obtained from DataItemCore before this call dangle
// afterwards. DepthValues is a separate static and keeps its contents.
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

// --- tTemperatureHistory -----------------------------------------------------

tTemperatureHistory::tTemperatureHistory()
{
    for (auto& sample : mRing) std::fill(std::begin(sample), std::end(sample), kMissing);
}

// mHead is the slot written next; once the ring is full, that slot holds the oldest sample, which
// is overwritten.
void tTemperatureHistory::Push(const float sample[3])
{
    std::copy(sample, sample + 3, mRing[mHead]);
    mHead = (mHead + 1) % kCapacity;
    mCount = std::min(mCount + 1, kCapacity);
}

// Changes the sample spacing to minutes / count and keeps the recorded past by resampling it; 10
// minutes over 100 samples gives 6000 ms.
void tTemperatureHistory::SetSpan(int32_t minutes, int32_t count)
{
    count = std::clamp(count, 1, kCapacity);
    minutes = std::max(minutes, 1);
    const uint32_t step = static_cast<uint32_t>(static_cast<int64_t>(minutes) * 60000 / count);
    // At least 1, because newStep divides the span below.
    const uint32_t newStep = std::max<uint32_t>(step, 1);
    // Resample: the new sample k (from the newest backwards) takes the old
    // sample nearest to the same age.
    float old[kCapacity][3];
    const int32_t oldCount = mCount;
    for (int32_t k = 0; k < oldCount; ++k) {
        // Oldest first. Adding kCapacity keeps the left side of % from going negative: in a ring
        // of 10 with head 2 and 5 samples, k = 0 gives slot 7.
        const int32_t at = (mHead - oldCount + k + kCapacity) % kCapacity;
        std::copy(mRing[at], mRing[at] + 3, old[k]);
    }
    const uint64_t span = static_cast<uint64_t>(oldCount) * mStepMs;
    // Ten samples at 6000 ms respaced to 4000 ms become 15. With no old samples this is 0, so the
    // loop, whose clamp needs oldCount of at least 1, does not run.
    const int32_t newCount = std::min<int32_t>(kCapacity, static_cast<int32_t>(span / newStep));
    mHead = 0;
    mCount = 0;
    for (int32_t k = newCount - 1; k >= 0; --k) {
        const uint64_t age = static_cast<uint64_t>(k + 1) * newStep;  // ms before now
        // Rounds to the nearest old sample. In the same example age 4000 gives 1 (index 9), and
        // age 60000 gives 10 (index 0).
        const int64_t back = static_cast<int64_t>((age + mStepMs / 2) / mStepMs);  // old samples back
        const int32_t index = oldCount - static_cast<int32_t>(std::clamp<int64_t>(back, 1, oldCount));
        Push(old[index]);
    }
    // Changed only now, since the loop above still measures ages in the old step.
    mStepMs = newStep;
}

// Fills the columns oldest first, with the current reading directly after the stored samples and
// kMissing in the rest. With count 5 and 3 samples, slots 0 to 2 are history, slot 3 is current,
// slot 4 is missing and the result is 4.
int32_t tTemperatureHistory::CopySamples(int32_t count, float* water, float* temp2, float* temp3) const
{
    if (count <= 0) return 0;
    float* out[3] = {water, temp2, temp3};
    for (float* column : out) std::fill(column, column + count, kMissing);
    const int32_t stored = std::min(mCount, count - 1);
    for (int32_t k = 0; k < stored; ++k) {
        const int32_t at = (mHead - stored + k + kCapacity) % kCapacity;
        for (int32_t c = 0; c < 3; ++c) out[c][k] = mRing[at][c];
    }
    for (int32_t c = 0; c < 3; ++c) out[c][stored] = mCurrent[c];
    return stored + 1;
}

// Refreshes the current reading on every call, but records it at most once per step. The first
// call only starts the interval.
void tTemperatureHistory::SetCurrent(float water, float temp2, float temp3, uint32_t now)
{
    mCurrent[0] = water;
    mCurrent[1] = temp2;
    mCurrent[2] = temp3;
    if (mStarted == 0) {
        mStarted = 1;
        mLastSample = now;
        return;
    }
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFFB to 5 is 10
    // ms. After a long gap one sample is pushed, not one per missed step.
    if (now - mLastSample >= mStepMs) {
        mLastSample = now;
        Push(mCurrent);
    }
}

// --- values ------------------------------------------------------------------

tDataItemRef DataItemWaterTemperatureRef()
{
    // The unit's own reading wins; otherwise the first bus temperature sensor is asked, its water
    // temperature before its general one. An empty reference means that none is valid.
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

tDataItemRef tEventGenerator::WaterTemperatureRef() const
{
    return DataItemWaterTemperatureRef();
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
    // Still null while the list is not ready: fix and track above are updated, but the item
    // readings are dropped.
    if (store == nullptr) return;
    const bool valid = fix.valid != 0;
    Put(*store, kItemAltitude, valid, fix.altitude);
    Put(*store, kItemGroundSpeed, valid, fix.speed);
    Put(*store, kItemLatitude, valid, fix.position.latitude);
    Put(*store, kItemLongitude, valid, fix.position.longitude);
    Put(*store, kItemPositionError, valid, fix.epe);
    // Track needs a trusted course as well as a valid fix, while state.track above takes the
    // heading regardless.
    Put(*store, kItemTrack, valid && fix.courseTrust != 0, fix.heading);
}

void FeedSonarItem(int32_t dataId, bool valid, double value)
{
    tMutexGuard lock(DataItemMutex());
    tDataItemCore& core = DataItemCore();
    // The range test and the loop below rely on the three temperature ids being consecutive.
    const bool temperature = dataId >= kItemWaterTemp && dataId <= kItemTemp3;
    Put(temperature ? core.temperatures.values : core.sonar.values, dataId, valid, value);
    if (!temperature) return;
    // The history takes the three inputs' current readings (missing while
    // invalid).
    float current[3];
    for (int32_t i = 0; i < 3; ++i) {
        const tDataItemValue& reading = core.temperatures.values.Find(kItemWaterTemp + i, 0);
        current[i] = reading.valid != 0 ? static_cast<float>(reading.value) : tTemperatureHistory::kMissing;
    }
    core.temperatureHistory.SetCurrent(current[0], current[1], current[2], DataItemTickCount());
}

void FeedClock(const tDateTime& utc, const tDateTime& local)
{
    tMutexGuard lock(DataItemMutex());
    tDataItemState& s = DataItemCore().state;
    s.utcTime = utc;
    s.localTime = local;
    s.clock = 1;
    s.localClockFlag = 1;
    // The magnetic model follows the date (its coefficients change slowly).
    const int64_t day = utc.ToSeconds() / 86400;
    // Days change at UTC midnight: second 86399 is day 0, 86400 is day 1. Later mails of the same
    // day skip SetTime.
    if (day != s.magneticModelDay) {
        s.magneticModelDay = day;
        s.magneticModel.SetTime(static_cast<int32_t>(utc.ToSeconds()));
    }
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
    // With distance 2, routeDistance 3 and vmg 10 the total is 5 and the total time below 1800 s,
    // the added 0.5 rounding to whole seconds. A vmg of zero or less falls back to timeToGo,
    // avoiding the division.
    s.totalDistance = navigation.distance + navigation.routeDistance;
    s.course = navigation.trackBearing;
    s.crossTrack = navigation.crossTrack;
    s.closingSpeed = navigation.vmg;
    s.travelSeconds = navigation.timeToGo;
    // The route total at the speed towards the next waypoint.
    s.totalTravelSeconds = navigation.vmg > 0.0
                               ? static_cast<int64_t>(s.totalDistance / navigation.vmg * 3600.0 + 0.5)
                               : navigation.timeToGo;
    // All four arrivals add a duration to the clock values passed in, so they are only as fresh as
    // those.
    s.arrival.FromSeconds(local.ToSeconds() + s.travelSeconds);
    s.utcArrival.FromSeconds(utc.ToSeconds() + s.travelSeconds);
    s.totalArrival.FromSeconds(local.ToSeconds() + s.totalTravelSeconds);
    s.totalUtcArrival.FromSeconds(utc.ToSeconds() + s.totalTravelSeconds);
    s.magneticModel.SetPosition(navigation.position);
}
