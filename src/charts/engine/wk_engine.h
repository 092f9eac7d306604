// The chart engine's frame: what every engine part shares. The engine is
// plain functions over records its callers own; it allocates nothing, never
// touches a file or the screen itself, and returns a wkResult from every
// operation (charts/engine/wk_result.h).
//
// It reads chart data only through the card readers below, which the
// program's chart adapter defines, and hands finished pictures to the screen
// through the adapter's display blit.
#pragma once

#include <cstdint>
#include <span>

#include "charts/engine/angle_units.h"
#include "charts/engine/card_reader.h"
#include "charts/engine/catalogue.h"
#include "charts/engine/geodesy.h"
#include "charts/engine/wk_result.h"
#include "charts/engine/wk_types.h"
#include "kernel/sync.h"

// ----- what the engine needs of the adapter ------------------------------------
// The card readers and the chart-set entry copy are in card_reader.h; the
// display blit and attach calls are hooks the adapter installs with
// SetDisplayHooks (charts/raster/wk_raster.h).

// ----- working storage -------------------------------------------------------
// The adapter allocates the sine table (kWkSineCount doubles) and the two work
// areas of the polygon fill when it creates the chart contexts, and hands them
// over before the first drawing; the engine keeps no second set.

inline constexpr int32_t kWkFillWorkAreaA = 0x27144;
inline constexpr int32_t kWkFillWorkAreaB = 0x28000;

struct wkWorkingStorage {
    std::span<double> sines;
    std::span<uint8_t> fillAreaA;
    std::span<uint8_t> fillAreaB;
};

// Takes over the working storage (an empty one withdraws it) and fills the
// sine table. Under the engine lock.
void InstallWorkingStorage(const wkWorkingStorage& storage);
// The fill work areas last handed over (empty spans when none).
[[nodiscard]] wkWorkingStorage WorkingStorage();

// ----- the engine lock -------------------------------------------------------
// The engine's static state (its sine table, fonts, patterns, bitmap drawing
// state, label list, chart data version, outline-pass switch) is shared by all
// chart contexts. Whoever calls into the engine holds this lock for the whole
// unit of work, as a task holding one chart context holds that context's
// lock: two tasks never meet in the engine's static state.
[[nodiscard]] tMutex& EngineStateMutex();

// ----- one engine, two descriptions ------------------------------------------
// The engine's parts are described twice, under two sets of names. Each
// operation has one body; the second names refer to it. Where the second name
// takes another record (the map context's AbsToMercator, MercatorToAbs,
// AbsToRel, RelToAbs and their first-format twins take the whole map
// context), it hands the context's transform (MapTransformOf, map_context.h)
// to PixelToMercator, MercatorToPixel, PixelToScreen and ScreenToPixel, or
// to PixelToMercatorV1 and MercatorToPixelV1;
// BuiltInTextName (ids 0 to 8) is EngineText.

using PwkMeter = wkMetrePoint;
using PwkAbsPix = wkPixel;
using PwkRelPix = wkPixel;
using swkLatLng = wkDegreePoint;
using swkRotation = wkRotation;
inline constexpr auto& MercatorCourse = MercatorBearing;
inline constexpr auto& RhumbLineDistance = RhumbDistance;
inline constexpr auto& MinuteOfLongitudeNm = LongitudeMinuteLength;
inline constexpr auto& WrapLongitude360 = NormaliseAngle360;
inline constexpr auto& WrapEngineMercatorX = WrapEasting;
inline constexpr auto& GeographicMidpoint = MidpointMercator;
inline constexpr auto& RotatePointAboutPivot = RotatePoint;
inline constexpr auto& RotateOffset = RotateByFactors;
inline constexpr auto& TableSine = TableSin;
inline constexpr auto& TableCosine = TableCos;
inline constexpr auto& AngleFromSine = TableAngle;
inline constexpr auto& AttributeIndexInClass = ObjectAttributePosition;
inline constexpr auto& AttributeCodeAt = ObjectAttributeAt;
inline constexpr auto& AttributeTypeLetter = AttributeType;
inline constexpr auto& ReadCardU8 = ChartRecordReadByte;
inline constexpr auto& ReadCardU16 = ChartRecordReadWord;
inline constexpr auto& ReadCardU32 = ChartRecordReadLong;
inline constexpr auto& ReadFileU8 = ChartReadByte;
inline constexpr auto& ReadFileU16 = ChartReadWord;
