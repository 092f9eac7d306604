// The unit choices of record group 4 as the data items, the gauges and the
// map read them: one table per quantity, indexed by the stored choice, in
// the order the units page writes them. An index outside a table reads as
// its first row, so a damaged record never reads past a table.
//
// | setting (group 4 index) | choices                                  |
// |-------------------------|------------------------------------------|
// | 0 distance and speed    | 0 statute (mi, mph), 1 nautical, 2 metric |
// | 1 temperature           | 0 Fahrenheit, 1 Celsius                  |
// | 2 depth                 | 0 feet, 1 fathoms, 2 metres              |
// | 3 altitude              | 0 feet, 1 metres, 2 inches; others feet  |
// | 5 heading reference     | 0 true, 1 magnetic                       |
// | 6 pressure              | 0 inHg, 1 mb, 2 psi, 3 kPa               |
// | 7 volume                | 0 litres, 1 US gallons                   |
#pragma once

#include <cstdint>

#include "foundation/string.h"
#include "foundation/time_settings.h"
#include "foundation/unit_settings.h"
#include "ui/framework/language_text.h"

// Indexes into tUnitSettings::units.
enum eUnitSetting : int32_t {
    kSettingDistance = 0,
    kSettingTemperature = 1,
    kSettingDepth = 2,
    kSettingAltitude = 3,
    kSettingHeading = 5,
    kSettingPressure = 6,
    kSettingVolume = 7,
};

enum eDistanceUnit : int32_t { kDistanceStatute = 0, kDistanceNautical = 1, kDistanceMetric = 2 };
enum eDepthUnit : int32_t { kDepthFeet = 0, kDepthFathoms = 1, kDepthMetres = 2 };
enum eAltitudeUnit : int32_t { kAltitudeFeet = 0, kAltitudeMetres = 1, kAltitudeInches = 2 };
enum ePressureUnit : int32_t { kPressureInHg = 0, kPressureMillibar = 1, kPressurePsi = 2, kPressureKpa = 3 };
enum eVolumeUnit : int32_t { kVolumeLitres = 0, kVolumeGallons = 1 };

// Unit name groups.
enum eUnitGroup : int32_t {
    kUnitsReference = 0,
    kUnitsDistance,
    kUnitsShortDistance,
    kUnitsAltitude,
    kUnitsSmallLength,
    kUnitsSpeed,
    kUnitsTemperature,
    kUnitsVoltage,
    kUnitsDepth,
    kUnitsPressure,
    kUnitsVolume,
    kUnitsFlowRate,
    kUnitsEngineSpeed,
    kUnitsTurnRate,
    kUnitsCurrent,
    kUnitsEconomy,
    kUnitGroupCount,
};

// The stored choice of setting, clamped into its table (0 outside).
[[nodiscard]] int32_t UnitChoice(const tUnitSettings& settings, int32_t setting);

// The unit name of a group and choice in a language (English where a slot
// has no text; the first name for a choice outside the group).
[[nodiscard]] tString UnitName(int32_t group, int32_t choice, int32_t language);

// Conversion factors from the stored unit to the chosen one.
[[nodiscard]] double DistanceFactor(int32_t distanceUnit);        // nm to mi / nm / km
[[nodiscard]] double ShortDistanceFactor(int32_t distanceUnit);   // nm to ft / ft / m, whole
[[nodiscard]] double AltitudeFactor(int32_t altitudeUnit);        // ft to ft / m / in
[[nodiscard]] double DepthFactor(int32_t depthUnit);              // ft to ft / fa / m
[[nodiscard]] double PressureFactor(int32_t pressureUnit);        // psi to inHg / mb / psi / kPa
[[nodiscard]] double VolumeFactor(int32_t volumeUnit);            // gal to L / gal

// Everything value texts depend on: the unit settings (group 4) and the
// date and time formats (group 18).
struct tDataItemUnits {
    tUnitSettings units = DefaultUnitSettings();
    tDateTimeFormat dateTime;
};

// Reads both records (through the user-data store).
[[nodiscard]] tDataItemUnits LoadDataItemUnits();
