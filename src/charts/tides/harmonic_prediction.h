// Harmonic tide and current prediction for the chart stations: the decoded
// station, the chart's yearly constituent table, the normalised harmonic sum
// and its derivatives (table cosines, two years blended around New Year),
// the extreme and zero-crossing searches, secondary tide stations and the
// value, curve and day events of a harmonic tide station.
//
// The map-library stations (src/tides) keep their own sum: their records
// count minutes from a fixed-size 128-slot table in feet, these count
// seconds from a chart table of up to 150 constituents and evaluate through
// the engine's sine table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "charts/tides/station_records.h"

namespace chart_tides {

struct HarmonicStation {
    CwkTideContext* context = nullptr;
    int64_t userMinusZone = 0;  // user time offset minus the station's own zone
    int64_t ownZone = 0;
    int64_t mainZone = 0;
    bool secondary = false;
    bool hydraulic = false;
    bool crossing = false;  // slack water searched as zero crossings
    int32_t components = 1;
    int32_t layout = 0;  // 0, 8 (north/east) or 12 (turned by the flood direction)
    double mean[2] = {};
    // Secondary tide station (times in seconds, offsets in metres).
    double hwDiff = 0, hwRatio = 0, hwOffset = 0, lwDiff = 0, lwRatio = 0, lwOffset = 0;
    // Secondary current station.
    double sbfDiff = 0, floodDiff = 0, sbeDiff = 0, ebbDiff = 0, floodRatio = 0, ebbRatio = 0;
    double secFloodDir = -1, secEbbDir = -1;
    double floodDir = 0, ebbDir = 0;
    bool directionsKnown = false;  // both main directions stored
    double refHeights[4] = {};
    // Prediction state.
    double normaliser[2] = {};
    double amplitude[2][kMaxConstituents] = {};
    double weights[2][2][kMaxConstituents] = {};  // [component][year: base, next]
    int32_t cachedYear = 0;
    int64_t yearStart = 0;
    int64_t nextStart = 0;
    bool hasNext = false;
    bool boundsReady = false;
    double bounds[4] = {};
    bool eventCacheValid = false;
    int64_t eventCacheStart = 0;
    int64_t eventCacheTime = 0;
    bool eventCacheHigh = false;
    bool longPeriodReady = false;
    double longPeriod = 0;
    bool lowValid = false, highValid = false;
    int64_t lowTime = 0, highTime = 0;
    double lowValue = 0, highValue = 0;
    double crossingLevel = 0;
};

struct TideEvent {
    int64_t time = 0;
    int32_t type = 0;  // 0 high / maximum flood, 1 low / maximum ebb, 2 slack before flood, 3 slack before ebb
};

// Clears the station for a new query (cache flags, year cache).
void InitHarmonicStation(HarmonicStation* station, CwkTideContext* context, bool crossing);

// Base year of a query date: its year, or the year before on 1 January.
[[nodiscard]] int32_t BaseYearOfDate(int32_t date);

wkResult LoadConstituentYear(HarmonicStation* station);
// The first and last year of the constituent table (its header read as
// LoadConstituentYear reads it).
wkResult ConstituentTableYears(CwkTideContext* context, int32_t* first, int32_t* last);
// Checks the constituent table's first `count` constituents over all the
// years it holds (a query reads only its own year's): each needs its speed
// and every year's V0+u and node factor. Rows the context checked before
// are not read again (CwkTideContext::tableRowsChecked).
wkResult CheckConstituentRows(CwkTideContext* context, int32_t count);
wkResult ComputeConstituentWeights(HarmonicStation* station, int32_t component);

wkResult DecodeHarmonicTideStation(HarmonicStation* station, int32_t serviceId, uint32_t headerPos,
                                   const StationHeader& header, uint16_t* fonte);
wkResult DecodeHarmonicCurrentStation(HarmonicStation* station, int32_t serviceId, uint32_t headerPos,
                                      const StationHeader& header, uint16_t* fonte);

// Start of a year in the prediction's time scale.
wkResult YearStart(const HarmonicStation& station, int32_t year, int64_t* start);
// The order-th blend weight at x in -1..1.
[[nodiscard]] double BlendWeight(double x, int32_t order);

wkResult HarmonicDerivative(HarmonicStation* station, int32_t component, int32_t year, int64_t t, int32_t order,
                            double* out);
wkResult TideValueAt(HarmonicStation* station, int32_t component, int64_t t, int32_t order, double* out);
wkResult TideHeight(HarmonicStation* station, int64_t t, int32_t order, double* out);
// Component value scaled back (normaliser, hydraulic root, mean).
wkResult ComponentHeight(HarmonicStation* station, int32_t component, int64_t t, int32_t order, double* out);
wkResult NextHighOrLow(HarmonicStation* station, int64_t t, TideEvent* out);
wkResult FindCrossing(HarmonicStation* station, int64_t t1, int64_t t2, TideEvent* out);
wkResult NextTideEvent(HarmonicStation* station, int64_t t, bool withCrossings, TideEvent* out);
wkResult LongPeriodLevel(HarmonicStation* station, int64_t t, double* out);
// The secondary formula with the given high/low (flood/ebb) corrections.
wkResult SecondaryHeight(HarmonicStation* station, int64_t t, double highDiff, double lowDiff, double highRatio,
                         double lowRatio, double highOffset, double lowOffset, double* out);
wkResult SecondaryTideHeight(HarmonicStation* station, int64_t t, double* out);

// Internal time of a date and time (main port's zone), and the rounding of
// event times to the minute (0..30 s down, 31..59 s up).
wkResult InternalTime(const HarmonicStation& station, int32_t date, int32_t time, int64_t* t);
[[nodiscard]] int64_t RoundToMinute(int64_t t);
// The time of curve sample k: start time plus k * divisor * 180 s, packed.
[[nodiscard]] int32_t SampleTime(int32_t time, int32_t k, int32_t divisor);
[[nodiscard]] int32_t CurveSamples(int32_t hours, int32_t divisor);

// Fills the samples of a curve that `out` holds: fill(record, sample time)
// for each, ending at the first failure.
template <typename Record, typename Fill>
wkResult FillCurve(int32_t time, int32_t hours, int32_t divisor, std::span<Record> out, Fill fill)
{
    if (divisor <= 0) return kTideBadArgument;
    const size_t n = std::min(static_cast<size_t>(CurveSamples(hours, divisor)), out.size());
    for (size_t k = 0; k < n; ++k) {
        const wkResult r = fill(out[k], SampleTime(time, static_cast<int32_t>(k), divisor));
        if (r != kWkSuccess) return r;
    }
    return kWkSuccess;
}

wkResult HarmonicTideValue(HarmonicStation* station, int32_t date, int32_t time, TideRecord* out);
wkResult HarmonicTideCurve(HarmonicStation* station, int32_t date, int32_t time, int32_t hours, int32_t divisor,
                           std::span<TideRecord> out);
wkResult HarmonicTideEvents(HarmonicStation* station, int32_t date, std::span<TideRecord> out);

}  // namespace chart_tides
