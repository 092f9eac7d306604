// The chart's tide and current stations answered in the program's own tide
// records: the state of a station now (for the map's boxes and the cursor)
// and a station's whole day (DataSearch requests 69 and 72), so that the
// pages cannot tell a chart station from a map library's.
//
// A chart station is named by its chart handle (the index of its set in the
// chart file table) and its port number (its object number in the chart's
// service area). The day answers read through chart context 1's reader
// channel and close it when done.
#pragma once

#include <cstdint>
#include <span>

#include <vector>

#include "charts/engine/chart_ports.h"
#include "charts/tides/station_records.h"
#include "foundation/map_coordinates.h"
#include "foundation/string.h"
#include "kernel/mail.h"

struct tTideEvent;
struct tCurrentEvent;
struct tTideDay;
struct tCurrentDay;

inline constexpr int32_t kChartQueryChannel = 1;
inline constexpr int32_t kChartDayMaxSamples = 639;

// A day request for one chart station.
struct tChartDayRequest {
    uint32_t chart = 0;   // the chart handle
    uint32_t port = 0;    // the station's port number
    int64_t day = 0;      // the day, seconds since 2000 (local clock): any time of it
    int32_t samples = 0;  // samples wanted
    int16_t requestNumber = 0;
    tMailboxHandle reply{};
};

// A chart record in the program's records for a day (seconds since 2000
// at the day's start).
[[nodiscard]] tTideEvent TideEventFromChart(const chart_tides::TideRecord& record, int64_t day);
[[nodiscard]] tCurrentEvent CurrentEventFromChart(const chart_tides::CurrentRecord& record, int64_t day);

// The series step for a sample count: 1 from 500 samples on, else the
// smallest divisor of 500 above 1 whose 500 / step is not more than the
// count; 0 for a count below 1 (no series).
[[nodiscard]] int32_t ChartDayStep(int32_t samples);

// The day's steps after the tables answered: the tide's points (the
// records up to the first left unfilled, state 0), its five event slots
// (turning points, at most four, a later one only when it clears the last
// taken by 0.015 m; a day without a low or a high gets one at an end) and
// n samples at exactly i x m / n of the m intervals, interpolated; the
// current's n samples, sample i the record at i x S / n of the S intervals
// (rounded down). n is at most 639.
void FillTideDayFromSeries(std::span<const chart_tides::TideRecord> series, int32_t samples, int64_t day,
                           tTideDay& out);
void FillCurrentSamplesFromSeries(std::span<const chart_tides::CurrentRecord> series, int32_t samples, int64_t day,
                                  tCurrentDay& out);

// The state of a station at a time (seconds since 2000, local clock): the
// tide with kind 5 rising or 6 falling; the day's highest and lowest water;
// the current. The chart handle names the reader channel too (its high 16
// bits). False when the chart's tables do not answer.
// Opens the port context of a chart (its handle: channel and file) as the
// tables' set-up does: the chart data version of the file's format first
// (a second-format file's with the base its data record names), then the
// context. The version holds for this open; the context keeps it after.
wkResult OpenChartPortContext(wkPortContext* context, uint32_t chart);
// Whether an open of the port context succeeded. A chart without a service
// area has no ports; any other failure means its area cannot be read, which
// is noted as chart damage.
bool OpenedChartPorts(wkResult opened);
// Opens the port context on the chart and starts its query of a quality
// (7 all kinds): false when the chart has no port data, or when its port
// tables cannot be read or name an object of no kind (noted as damage).
bool OpenChartPortQuery(wkPortContext* ports, uint32_t chart, int32_t quality);
// One step of a walk over the ports in a box (FindPortsInArea); an answer
// other than ports found, more to come or none notes the tables' damage.
wkResult FindChartPortsInArea(wkPortContext* ports, const wkPortBox* box, int32_t restart, int32_t* found,
                              int32_t* count, int32_t capacity);

bool ChartTideNow(uint32_t chart, uint32_t port, int64_t time, tTideEvent& now);
bool ChartTideExtremes(uint32_t chart, uint32_t port, int64_t time, tTideEvent& high, tTideEvent& low);
bool ChartCurrentNow(uint32_t chart, uint32_t port, int64_t time, tCurrentEvent& now);

// The state of a station at the unit clock's time now, for the cursor: a
// tide station's now, high and low (kinds and heights), a current
// station's kind, speed and direction. False when its tables do not answer.
bool ChartStationNow(uint32_t chart, uint32_t port, bool tide, int32_t kinds[3], float values[3]);

// Reads every tide and current station of the chart (its handle) as the
// queries of any date read it (CheckStation): false, with the damage noted,
// when one is refused. A chart whose service area does not open is passed
// (no stations to read; the port drawing names an area it cannot read). The chart set's entry checks its stations so, so
// that damage met only on some dates or in some windows is named the same
// at every start.
bool ChartStationsWhole(uint32_t chart);

// A station of the held chart set: its chart handle, port number, place
// and name (title case).
struct tChartStationPlace {
    uint32_t chart = 0;
    uint32_t port = 0;
    tMercatorPoint position;
    tString name;
};
// The tide (tide true) or current stations of the chart set the unit holds
// that lie in the box of two corners; none while no set is held.
[[nodiscard]] std::vector<tChartStationPlace> ChartStationsInBox(bool tide, const tMercatorPoint& low,
                                                                 const tMercatorPoint& high);

// Builds the day's reply (tTideReply / tCurrentReply) and posts it to the
// request's mailbox whatever the outcome: with what was filled when a
// table step fails. True when every step answered.
bool ChartTideDay(const tChartDayRequest& request);
bool ChartCurrentDay(const tChartDayRequest& request);
