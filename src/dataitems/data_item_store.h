// Reading live values: which store holds an item (by its source category),
// the values computed on request from the event generator's state, the one
// read every page uses (DataItemGetValue), the stream form of a store and
// the device lists kept in user-data record group 107.
//
// The tDataItemStore operations themselves (foundation/data_item.h) are
// defined in data_item_store.cpp; they do not lock: callers hold
// DataItemMutex (dataitems/data_item_state.h). The plain functions below take
// DataItemMutex themselves unless they say otherwise.
//
// Other names of the same operations:
//   tDataItemTable                         tDataItemStore
//   StoreDeviceListRecord (bus monitor)    SaveDeviceList(reply, 8)
//   LoadDeviceListRecord (bus monitor)     LoadDeviceList(reply, 8)
#pragma once

#include <cstdint>

#include "foundation/data_item_ref.h"
#include "foundation/data_item.h"
#include "foundation/device_info.h"
#include "kernel/mail.h"

class tBufferedStream;
class tN2kDeviceList;

// Values older than this (ms) expire.
inline constexpr uint32_t kDataItemExpiryMs = 10000;
// Record group of the stored device lists.
inline constexpr int32_t kDeviceListGroup = 107;

// Where the stores take their time stamps (the host millisecond tick) and
// where an expiry sends event 2 (the EventGenerator); tests put their own.
// A null member restores the default.
struct tDataItemHooks {
    uint32_t (*now)() = nullptr;
    void (*postEvent)(int32_t event) = nullptr;
};
void SetDataItemHooks(const tDataItemHooks& hooks);
[[nodiscard]] uint32_t DataItemTickCount();

// What the data items read of the subsystems above them, the NMEA 2000 bus
// monitor and the sonar's message handler; start-up fills it in. Each member
// is read under DataItemMutex. Until it is filled, or with a null member: the
// bus list is one of the data items' own, the fuel items are not valid, the
// water distance is 0, no bus source serves water speed and the temperature
// log is empty.
inline constexpr float kTemperatureLogNoValue = -10000.0f;
struct tDataItemFeeds {
    // The bus monitor's device list.
    tN2kDeviceList& (*busDevices)() = nullptr;
    // The value of a fuel item (kItemFirstFuel..kItemLastFuel) and whether
    // it is valid.
    bool (*fuelItem)(int32_t dataId, uint8_t instance, double& value) = nullptr;
    // The one water distance log, fed by the sonar and the bus.
    double (*waterDistance)() = nullptr;
    // The bus source chosen for water speed (none: the unit's own sonar).
    tDataSourceId (*waterSpeedSource)() = nullptr;
    // The temperature log of the three temperature inputs: its span and
    // sample count, the newest count samples of each input (oldest first;
    // returns how many were copied) and the minutes between samples.
    void (*resizeTemperatureLog)(uint32_t minutes, uint32_t count) = nullptr;
    // Entries without a sample hold kTemperatureLogNoValue.
    int32_t (*copyTemperatureLog)(int32_t count, float* t1, float* t2, float* t3) = nullptr;
    uint32_t (*temperatureLogInterval)() = nullptr;
};
void SetDataItemFeeds(const tDataItemFeeds& feeds);
[[nodiscard]] const tDataItemFeeds& DataItemFeeds();

// The shared miss result of tDataItemStore::At and ::Find (data id 103).
[[nodiscard]] const tDataItemValue& EmptyDataItemValue();
// The shared default device (source {-1, 255}, empty store).
[[nodiscard]] const tDeviceInfo& EmptyDeviceInfo();

// Stream form of a store: i16 count, then per entry i16 data id, i8
// instance, bool text present, the text when present. Reading appends every
// entry through Append with value 0, invalid; false on a short or malformed
// stream (what was read stays appended).
void WriteDataItemStore(tBufferedStream& stream, const tDataItemStore& store);
bool ReadDataItemStore(tBufferedStream& stream, tDataItemStore& store);

// Stream form of a reference: i32 source id, i32 source address, i16 data
// id, i8 instance. Reading gives false on a short stream or an address
// outside 0..255.
void WriteDataItemRef(tBufferedStream& stream, const tDataItemRef& ref);
bool ReadDataItemRef(tBufferedStream& stream, tDataItemRef& ref);

// The NMEA 2000 device list (the bus monitor's, tDataItemFeeds::busDevices).
// Guarded by DataItemMutex.
[[nodiscard]] tN2kDeviceList& BusDeviceList();

// The device whose store holds items of category for source. Does not lock.
[[nodiscard]] const tDeviceInfo& DataItemSourceStore(int32_t category, const tDataSourceId& source);
// The n-th source of a category. Does not lock.
[[nodiscard]] const tDeviceInfo& DataSourceAt(int32_t category, int32_t n);
[[nodiscard]] int32_t DataSourceCount(int32_t category);
// The items [first, end) of source n: data ids for a computed (default)
// source, entry positions otherwise.
void DataSourceItemRange(int32_t category, int32_t n, int32_t& first, int32_t& end);
[[nodiscard]] tDataItemValue DataSourceItemValue(int32_t category, int32_t n, int32_t item, uint8_t instance);

// The value of ref (a copy); a missing value is an invalid value of the
// asked data id.
[[nodiscard]] tDataItemValue DataItemGetValue(const tDataItemRef& ref);

// The position of ref's source: latitude (id 3) and longitude (id 4) in
// radians; valid is that of id 3.
struct tDataItemPosition {
    double latitude = 0.0;
    double longitude = 0.0;
    bool valid = false;
};
[[nodiscard]] tDataItemPosition DataSourcePosition(const tDataItemRef& ref);

// A value computed from the event generator's navigation, arrival, trip,
// clock and fuel state.
[[nodiscard]] tDataItemValue ComputeDataItemValue(int32_t dataId, uint8_t instance);

// Stores the text of value (its data id and instance) in the store of the
// source: category 8 (and 0 on models that take their own readings from the
// bus) in the bus list, category 0 in the internal list.
void SetDataItemValueText(int32_t category, const tDataSourceId& source, const tDataItemValue& value);

// Record group 107: the bus device list (category 8 on models with feature
// 4; an empty list otherwise) and reading one back (a missing or unreadable
// record gives an empty list).
[[nodiscard]] int32_t DeviceListEntry(int32_t category);
void SaveDeviceList(tMailboxHandle reply, int32_t category);
[[nodiscard]] tN2kDeviceList LoadDeviceList(tMailboxHandle reply, int32_t category);
