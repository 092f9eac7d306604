// Tidal currents of the chart stations: one-component harmonic currents
// (signed speed along the flood-ebb axis, slack water as zero crossings),
// two-component harmonic currents (speed and direction from two
// components), their secondary stations, and tidal-stream tables.
#pragma once

#include <cstdint>
#include <span>

#include "charts/tides/four_constituent.h"
#include "charts/tides/harmonic_prediction.h"

namespace chart_tides {

wkResult CurrentValue(HarmonicStation* station, int32_t date, int32_t time, CurrentRecord* out);
wkResult CurrentCurve(HarmonicStation* station, int32_t date, int32_t time, int32_t hours, int32_t divisor,
                      std::span<CurrentRecord> out);
wkResult CurrentEvents(HarmonicStation* station, int32_t date, std::span<CurrentRecord> out);

// Two-component value at internal time t.
wkResult RotaryCurrentValue(HarmonicStation* station, int64_t t, CurrentRecord* out);
wkResult RotaryCurrentCurve(HarmonicStation* station, int32_t date, int32_t time, int32_t hours, int32_t divisor,
                            std::span<CurrentRecord> out);

// A turning point of a two-component current: a maximum flood or ebb, a
// minimum speed, or no value, at an internal time.
struct RotaryEvent {
    int64_t time = 0;
    uint8_t type = kCurrentNoValue;
    double speed = 0;
    double direction = -1;
};

// Whether a day's last event, a maximum, is one to leave out: it lies more
// than an hour away from where the spacing of the list's earlier maxima puts
// it after the latest earlier maximum of its own type, at a speed within a
// fifth of that one's.
[[nodiscard]] bool LastMaximumBreaksPattern(std::span<const RotaryEvent> events);

// Two-component events of a day from `startOffset` seconds after 00:00;
// whole-day mode (events on other dates skipped) for 11 slots from 0.
wkResult RotaryCurrentEvents(HarmonicStation* station, int32_t date, int32_t startOffset,
                             std::span<CurrentRecord> out);
// Speed threshold between maxima and minima over 12 hours from t.
wkResult RotarySpeedThreshold(HarmonicStation* station, int64_t t, double* threshold);
wkResult SecondaryRotaryValue(HarmonicStation* station, int32_t date, int32_t time, CurrentRecord* out);
wkResult SecondaryRotaryCurve(HarmonicStation* station, int32_t date, int32_t time, int32_t hours, int32_t divisor,
                              std::span<CurrentRecord> out);
wkResult SecondaryRotaryEvents(HarmonicStation* station, int32_t date, std::span<CurrentRecord> out);

// Tidal-stream tables.
wkResult DecodeTidalStreamTable(CwkTideContext* context, TidalStreamStation* stream, int32_t serviceId,
                                uint32_t headerPos, const StationHeader& header);
// The next moon phase's type and the spring/neap ratio at a date and time.
wkResult SpringNeapMix(const TidalStreamStation& stream, int32_t date, int32_t time, int32_t* phase, double* ratio);
// Mixed rate of row k (0..12, hour k - 6).
[[nodiscard]] double MixedRate(const TidalStreamRow& row, int32_t phase, double ratio);
// Event hours (row indices) of slack before flood, maximum flood, slack
// before ebb and maximum ebb; 0x1001001F when neighbours coincide.
wkResult TidalStreamEventHours(const double rates[13], int32_t hours[4]);
wkResult TidalStreamValue(CwkTideContext* context, TidalStreamStation* stream, int32_t date, int32_t time,
                          CurrentRecord* out);
wkResult TidalStreamEvents(CwkTideContext* context, TidalStreamStation* stream, int32_t date,
                           std::span<CurrentRecord> out);
wkResult TidalStreamCurve(CwkTideContext* context, TidalStreamStation* stream, int32_t date, int32_t time,
                          int32_t hours, int32_t divisor, std::span<CurrentRecord> out);

}  // namespace chart_tides
