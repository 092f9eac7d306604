// The six station queries of the chart tide tables: the value at a time, a
// curve of samples and the events of a day, for tide stations and for
// current stations. Each finds the station through the context's station
// source, decodes it and runs the method of its kind. Dates are DDMMYY and
// times HHMMSS in the user's local time (the context's user time offset).
//
// Each entry point keeps one prediction record of its own; a lock per entry
// point lets one task at a time use it.
#pragma once

#include <cstdint>
#include <span>

#include "charts/tides/station_records.h"

namespace chart_tides {

inline constexpr int32_t kTideEventSlots = 5;
inline constexpr int32_t kCurrentEventSlots = 11;

wkResult LoadTideStation(CwkTideContext* context, uint32_t object, int32_t date, int32_t time, TideRecord* out);
// Fills hours * 20 / divisor records (as many as `out` holds).
wkResult LoadTideCurve(CwkTideContext* context, uint32_t object, int32_t date, int32_t time, int32_t hours,
                       uint16_t divisor, std::span<TideRecord> out);
wkResult LoadTideEvents(CwkTideContext* context, uint32_t object, int32_t date, std::span<TideRecord> out);
wkResult LoadCurrentStation(CwkTideContext* context, uint32_t object, int32_t date, int32_t time,
                            CurrentRecord* out);
wkResult LoadCurrentCurve(CwkTideContext* context, uint32_t object, int32_t date, int32_t time, int32_t hours,
                          uint16_t divisor, std::span<CurrentRecord> out);
wkResult LoadCurrentEvents(CwkTideContext* context, uint32_t object, int32_t date, std::span<CurrentRecord> out);

// Reads the station as the queries of any date read it, so that damage
// the queries would meet only on some dates is met now: a harmonic
// station's value in a year its constituent table holds and that table's
// rows of its constituents over all its years, a four-constituent
// station's value in each month, a tidal-stream table's value. Success
// for a station without data; damage is noted as the queries note it.
wkResult CheckStation(CwkTideContext* context, bool tides, uint32_t object);

}  // namespace chart_tides
