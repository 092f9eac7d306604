// The live-data side of the event generator's core: the mutex that guards
// every data-item store, the internal device list, the three fixed devices
// (sonar, temperature inputs, unit sensors) and the navigation, arrival,
// trip and clock values that computed data items read. The GPS fix mail and
// the navigation mail fill the values (FeedGpsFix, FeedNavigation).
#pragma once

#include <cstdint>

#include "foundation/data_item_ref.h"
#include "foundation/date_time.h"
#include "foundation/device_info.h"
#include "kernel/sync.h"
#include "dataitems/n2k_device_list.h"
#include "position/geodesy/magnetic_model.h"

// The event generator core's mutex (recursive), which guards every store,
// the device lists and the state below.
[[nodiscard]] tMutex& DataItemMutex();

// What ComputeDataItemValue reads.
struct tDataItemState {
    // Validity flags.
    uint8_t fix = 0;
    uint8_t navigating = 0;
    uint8_t clock = 0;
    uint8_t trip = 0;
    // Navigation (radians, nm, knots).
    double bearing = 0.0;
    double distance = 0.0;
    double totalDistance = 0.0;
    double course = 0.0;
    double crossTrack = 0.0;
    double closingSpeed = 0.0;
    double track = 0.0;
    // The navigation follower's leg direction: negative for "Going To".
    double legDirection = -1.0;
    // Arrival and travel.
    tDateTime arrival;            // local, next waypoint
    tDateTime utcArrival;
    tDateTime totalArrival;       // local, end of route
    tDateTime totalUtcArrival;
    int64_t travelSeconds = 0;
    int64_t totalTravelSeconds = 0;
    // Clocks.
    tDateTime localTime;
    tDateTime utcTime;
    // Trip computer.
    double tripAverageSpeed = 0.0;
    double tripMaximumSpeed = 0.0;
    double tripDistance = 0.0;
    int32_t tripSeconds = 0;
    double odometer = 0.0;
    uint32_t operatingSeconds = 0;
    tMagneticModel magneticModel;
    uint8_t powerSource = 0;
    // The local clock is known (read under the navigation follower's mutex).
    uint8_t localClockFlag = 0;
};

// A depth value of the gauge page 0:2001 (feet); while flag is set the page
// shows it only in blink phase 1.
struct tDepthValue {
    float feet = 0.0f;
    uint8_t flag = 0;
};

// The live-data part of the core.
struct tDataItemCore {
    tDataItemState state;
    tN2kDeviceList internalDevices;  // the unit's own sources (category 0)
    tDeviceInfo sonar;               // category 5
    tDeviceInfo temperatures;        // category 6
    tDeviceInfo sensors;             // category 7
};

// The "Shallow" and "Deep" depth values and their mutex.
struct tDepthValues {
    tMutex mutex{0, "DepthValues"};
    tDepthValue shallow;
    tDepthValue deep;
};
[[nodiscard]] tDepthValues& DepthValues();

// The water temperature item: the temperature input's id 38 when valid, else
// the first bus temperature sensor's (product 484) id 83 or 84 when valid,
// else no item. Callers hold DataItemMutex. (tEventGenerator::
// WaterTemperatureRef calls this.)
[[nodiscard]] tDataItemRef DataItemWaterTemperatureRef();

struct tGpsFixRecord;
struct tNavigationRecord;
// Fill the state and the unit's own GPS device (source {0, 0}; in the bus
// list on models whose category-0 items come from the bus) from a GPS fix
// mail (altitude, ground speed, position, position error, track) and from a
// navigation mail (bearing, distance, course, cross-track, closing speed,
// travel and arrival times against the UTC and local clocks given).
// Both take DataItemMutex.
void FeedGpsFix(const tGpsFixRecord& fix);
void FeedNavigation(const tNavigationRecord& navigation, const tDateTime& utc, const tDateTime& local);
// One reading of the sonar (depth 34, water speed 37: the sonar device) or
// of its temperature inputs (38..40: the temperature device), instance 0,
// where the value store reads it. Takes DataItemMutex.
void FeedSonarItem(int32_t dataId, bool valid, double value);
// Sets the clocks (and the clock flag) from a GPS time mail.
void FeedClock(const tDateTime& utc, const tDateTime& local);

// The one instance (built on first use). Guarded by DataItemMutex.
[[nodiscard]] tDataItemCore& DataItemCore();
// Back to the start state (tests).
void ResetDataItemCore();
