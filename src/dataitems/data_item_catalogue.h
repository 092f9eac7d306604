// The catalogue of live data items: one constant row per data id (0..101)
// with its unit kind, number layout and texts, and the small classifiers
// around it (source category, engine/tank kind, fixed ranges, availability).
//
// Data id 103 (kNoDataItem) names no item. Every id outside 0..101 (102,
// 103, larger ids and negative ids, which can come out of stored records)
// reads as the no-item row: unit kind 24, format kind 3, decimals 1, texts
// "---".
#pragma once

#include <cstdint>

#include "foundation/data_item_ref.h"
#include "ui/framework/language_text.h"

inline constexpr int32_t kDataItemCount = 102;

// Unit kinds: the quantity of an item and the unit producers store it in.
enum eDataItemUnitKind : uint32_t {
    kUnitDistance = 0,        // nm
    kUnitShortDistance = 1,   // feet
    kUnitAltitude = 2,        // feet
    kUnitSmallLength = 3,     // no row uses it
    kUnitDirection = 4,       // radians, true
    kUnitPressure = 5,        // psi
    kUnitSpeed = 6,           // knots
    kUnitTemperature = 7,     // degrees Celsius
    kUnitVoltage = 8,         // volts (id 33 in hundredths)
    kUnitDepth = 9,           // feet
    kUnitVolume = 10,         // US gallons
    kUnitFlowRate = 11,       // US gallons per hour
    kUnitEngineSpeed = 12,    // rpm
    kUnitCurrent = 13,        // amperes
    kUnitEconomy = 14,        // nm per US gallon
    kUnitClockTime = 16,      // seconds since 1 January 2000
    kUnitDuration = 17,       // seconds
    kUnitDate = 18,           // from the local clock
    kUnitHours = 19,          // hours
    kUnitPercent = 20,
    kUnitTrim = 21,           // percent
    kUnitPlainNumber = 22,
    kUnitSpecial = 23,        // position, CDI, destination
    kUnitNoItem = 24,
};

// Data ids the code names.
enum eDataItemId : int32_t {
    kItemAltitude = 0,
    kItemGroundSpeed = 1,
    kItemPosition = 2,
    kItemLatitude = 3,   // "Position"; positions are stored as ids 3 and 4
    kItemLongitude = 4,
    kItemPositionError = 5,
    kItemTrack = 6,
    kItemBearing = 7,
    kItemCdi = 8,
    kItemClosingSpeed = 9,
    kItemCourse = 10,
    kItemOffCourse = 11,
    kItemDestination = 12,
    kItemDistance = 13,
    kItemSteerArrow = 14,
    kItemArrivalTime = 15,
    kItemUtcArrival = 17,
    kItemTotalArrival = 18,
    kItemTotalUtcArrival = 20,
    kItemDate = 27,
    kItemHoursUsed = 28,
    kItemLocalTime = 29,
    kItemUtcTime = 30,
    kItemInternalTemp = 31,
    kItemThermistor = 32,
    kItemVoltage = 33,
    kItemDepth = 34,
    kItemDepth2 = 35,
    kItemWaterDistance = 36,
    kItemWaterSpeed = 37,
    kItemWaterTemp = 38,
    kItemTemp2 = 39,
    kItemTemp3 = 40,
    kItemEngineRpm = 41,
    kItemBusWaterTemp = 83,
    kItemBusTemperature = 84,
    kItemTrimTabs = 87,
    kItemPortTrimTab = 88,
    kItemStbdTrimTab = 89,
    // The fuel figures the NMEA 2000 fuel model computes.
    kItemFirstFuel = 90,
    kItemLastFuel = 101,
};

// Source categories (where a value lives).
enum eDataItemCategory : int32_t {
    kCategoryGps = 0,
    kCategoryNavigation = 1,
    kCategoryArrival = 2,
    kCategoryTrip = 3,
    kCategoryClock = 4,
    kCategorySonar = 5,
    kCategoryTemperature = 6,
    kCategorySensors = 7,
    kCategoryBus = 8,
    kCategoryFuel = 9,
    kCategoryNone = 11,
};

// Value kinds (which instance suffix the labels get).
enum eDataItemValueKind : int32_t { kValueEngine = 0, kValueTank = 1, kValueOther = 2 };

// Product code of the unit's own sensor module when it sits on the bus.
inline constexpr uint16_t kOwnSensorProduct = 8591;
// Product code of the bus temperature sensors.
inline constexpr uint16_t kTemperatureSensorProduct = 484;

// One catalogue row.
struct tDataItemInfo {
    uint32_t unitKind;
    uint8_t formatKind;  // width class for FormatNumberByMagnitude
    uint8_t decimals;
    const tLanguageText* name;
    const tLanguageText* shortName;
    const tLanguageText* description;
};

extern const tDataItemInfo DataItemCatalogue[kDataItemCount];

// Whether the unit's sonar gives the item new values with its pings (the
// depths, water distance and speed, the temperature inputs): a box showing
// it keeps changing while the sonar runs.
[[nodiscard]] constexpr bool FollowsThePings(int32_t dataId)
{
    return dataId >= kItemDepth && dataId <= kItemTemp3;
}

// Whether id names a catalogue row (0..101).
[[nodiscard]] constexpr bool IsDataItemId(int32_t dataId)
{
    return dataId >= 0 && dataId < kDataItemCount;
}
// The row of dataId, or the no-item row.
[[nodiscard]] const tDataItemInfo& DataItemInfo(int32_t dataId);

[[nodiscard]] uint32_t DataItemUnitKind(int32_t dataId);
[[nodiscard]] uint8_t DataItemFormatKind(int32_t dataId);
[[nodiscard]] uint8_t DataItemDecimals(int32_t dataId);

// The source category of a reference (table and rule order in the .cpp).
[[nodiscard]] int32_t DataItemCategory(const tDataItemRef& ref);
[[nodiscard]] int32_t DataItemValueKind(int32_t dataId);
// The data ids [first, end) of a category whose values are computed (1, 2,
// 3, 4, 9); other categories leave first and end unchanged.
void DataItemFixedRange(int32_t category, int32_t& first, int32_t& end);
// 3 for ids 90, 91 and 92 (one per engine), else 1.
[[nodiscard]] int32_t DataItemInstanceCount(int32_t dataId);
// 0 for the own sensor module (8591), 8 for every other product.
[[nodiscard]] int32_t DataSourceCategoryOfProduct(uint16_t productCode);

// The page settings record (record group 26, 12 bytes) as handed in by the
// page; byte 1 set hides the GPS, navigation, trip and time items.
struct tPageSettingsRecord {
    uint8_t bytes[12] = {};
    // How many of the bytes the stored record held (0 when there is none).
    int32_t stored = 0;
};

// Whether the item may be offered. windowIndex and layoutIndex are carried
// only. presentation: 1 overlay boxes, 3 the data viewer's window mode.
// dateFlag: the event generator's local-clock flag.
[[nodiscard]] bool IsDataItemAvailable(int32_t dataId, int32_t windowIndex, int32_t layoutIndex,
                                       tPageSettingsRecord pageSettings, int32_t presentation, uint8_t dateFlag);

// The diagnostic flag of the internal system information page, which offers
// items 31 and 32 (off at start).
void SetDataItemDiagnosticFlag(bool on);
[[nodiscard]] bool DataItemDiagnosticFlag();
