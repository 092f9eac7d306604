#include "charts/adapter/chart_stations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_object_info.h"
#include "charts/engine/card_records.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_ports.h"
#include "charts/engine/geodesy.h"
#include "charts/engine/wk_engine.h"
#include "charts/tides/chart_station_source.h"
#include "charts/tides/station_queries.h"
#include "foundation/date_time.h"
#include "kernel/debug_log.h"
#include "kernel/sync.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_state.h"
#include "tides/harmonics.h"

using namespace chart_tides;

namespace {

constexpr int32_t kChartQualityTides = 5;
constexpr int32_t kChartQualityCurrents = 6;
constexpr int32_t kChartSeriesUnits = 500;  // the day's series: 500 / step intervals
constexpr int32_t kChartNameCharacters = 31;
constexpr float kChartTurnHysteresis = 0.015f;
constexpr int64_t kChartLaterProbe = 900;

// The day's date (DDMMYY) and a time of it (HHMMSS) of seconds since 2000.
DateTimePair ChartDayPair(int64_t seconds)
{
    tDateTime t;
    t.FromSeconds(seconds);
    return {t.day * 10000 + t.month * 100 + t.year % 100, t.hour * 10000 + t.minute * 100 + t.second};
}

// Seconds from a day's start of a record time (hours may pass 24).
int64_t ChartRecordSeconds(int32_t time)
{
    return int64_t{HoursOf(time)} * 3600 + int64_t{MinutesOf(time)} * 60;
}

// The start (0:00) of the day a time of seconds since 2000 falls on: the
// tables' record times count from it.
int64_t ChartDayStart(int64_t seconds)
{
    return seconds - (seconds % 86400 + 86400) % 86400;
}

// The time offset the port tables take: the saved GPS time value (the
// unit's zone offset from universal time), with the clock's daylight
// saving on top, so that the tables answer in the clock's own time, as the
// request's day is; hours x 10000 + minutes x 100 + seconds.
int32_t ChartSavedTimeOffset()
{
    tGpsClient gps;
    const int64_t zone = gps.GetSavedTime();
    tGpsState& state = tGpsState::The();
    tMutexGuard guard(state.lock);
    return SecondsToHhmmss(zone + state.time.daylightSeconds);
}

}  // namespace

wkResult OpenChartPortContext(wkPortContext* context, uint32_t chart)
{
    // The selection and the open it serves are one step for other tasks.
    const tMutexGuard engine(EngineStateMutex());
    const int32_t file = int32_t(chart & 0xFFFFu);
    if (file < ChartFileCount() && ChartFileAt(file).formatFlag != 0) {
        wkRecordSpan span;
        int32_t base = 0;
        if (OpenRecordSpan(int32_t(chart), &span) != kWkSuccess) return kWkSpanNotOpened;
        if (ReadRecordLong(&span, &base, 1) != kWkSuccess) return kWkSpanNotOpened;
        (void)SetChartDataVersion(2, base);
    } else {
        (void)SetChartDataVersion(1, 0);
    }
    const wkResult r = OpenPortContext(context, chart);
    (void)SetChartDataVersion(0, 0);
    return r;
}

bool OpenedChartPorts(wkResult opened)
{
    if (opened == kWkSuccess) return true;
    if (opened != kWkPortNoTables) NoteChartDamage();
    return false;
}

bool OpenChartPortQuery(wkPortContext* ports, uint32_t chart, int32_t quality)
{
    if (!OpenedChartPorts(OpenChartPortContext(ports, chart))) return false;
    // The query reads every object's code word: one of no kind, or object
    // records the tables do not hold, are damage.
    if (WkIsError(RestartPortQuery(ports, quality))) {
        NoteChartDamage();
        return false;
    }
    return true;
}

wkResult FindChartPortsInArea(wkPortContext* ports, const wkPortBox* box, int32_t restart, int32_t* found,
                              int32_t* count, int32_t capacity)
{
    const wkResult r = FindPortsInArea(ports, box, restart, found, count, capacity);
    // Port tables that opened hold the position index the search reads:
    // any answer but the ports found (or none) means they are damaged.
    if (r != kWkSuccess && r != kWkPortMoreObjects && r != kWkPortNoObjects) NoteChartDamage();
    return r;
}

namespace {

// A station source open on a chart: its port context, the source over it
// and the tide tables' context.
struct tOpenChartStations {
    wkPortContext ports;
    ChartStationSource source{&ports};
    CwkTideContext tides;
};

std::unique_ptr<tOpenChartStations> OpenChartStations(uint32_t handle, int32_t quality)
{
    auto s = std::make_unique<tOpenChartStations>();
    if (!OpenChartPortQuery(&s->ports, handle, quality)) return nullptr;
    const int32_t offset = ChartSavedTimeOffset();
    SetPortTimeOffset(&s->ports, offset);
    if (InitTideContext(&s->tides) != kWkSuccess || OpenTideStations(&s->tides, &s->source) != kWkSuccess ||
        SetTideTimeOffset(&s->tides, offset) != kWkSuccess) {
        return nullptr;
    }
    return s;
}

// The handle of a chart on the query channel.
uint32_t ChartQueryHandle(uint32_t chart)
{
    return (chart & 0xFFFFu) | (static_cast<uint32_t>(kChartQueryChannel) << 16);
}

tString ChartPortTitle(const wkPortContext& ports, uint32_t port)
{
    char name[kChartNameCharacters + 1] = {};
    if (WkIsError(ReadPortName(&ports, static_cast<int32_t>(port), name, sizeof name))) return tString();
    tString title(name);
    title.ToTitleCase();
    return title;
}

// The series records of a day: S + 1 points from hour 0 to hour 25.
size_t ChartSeriesLength(int32_t step)
{
    return static_cast<size_t>(kChartSeriesUnits / step + 1);
}

// Hours of series to ask for so that the tables give S + 1 points.
int32_t ChartSeriesHours(int32_t step)
{
    return 25 + (step + 19) / 20;
}

}  // namespace

tTideEvent TideEventFromChart(const TideRecord& record, int64_t day)
{
    tTideEvent e;
    if (record.state == kTideNoValue) return e;
    e.kind = record.state <= 5 ? record.state + 1 : 0;
    e.height = static_cast<float>(record.height);
    e.time = static_cast<int32_t>(day + ChartRecordSeconds(record.time));
    return e;
}

tCurrentEvent CurrentEventFromChart(const CurrentRecord& record, int64_t day)
{
    tCurrentEvent e;
    if (record.type == kCurrentNoValue) return e;
    static constexpr int32_t kKinds[8] = {kCurrentMaxFlood,         kCurrentMaxEbb,       kCurrentSlackBeforeFlood,
                                          kCurrentSlackBeforeEbb,   kCurrentFloodSample,  kCurrentEbbSample,
                                          0,                        3};
    e.kind = record.type < 8 ? kKinds[record.type] : 0;
    const bool negative = record.type == kMaxEbb || record.type == kSlackBeforeEbb || record.type == kEbbing;
    e.speed = static_cast<float>(negative ? -record.speed : record.speed);
    e.direction = static_cast<float>(record.direction);
    e.time = static_cast<int32_t>(day + ChartRecordSeconds(record.time));
    return e;
}

int32_t ChartDayStep(int32_t samples)
{
    if (samples < 1) return 0;
    if (samples >= kChartSeriesUnits) return 1;
    for (int32_t b = 2; b <= kChartSeriesUnits; ++b) {
        if (kChartSeriesUnits % b == 0 && kChartSeriesUnits / b <= samples) return b;
    }
    return kChartSeriesUnits;
}

void FillTideDayFromSeries(std::span<const TideRecord> series, int32_t samples, int64_t day, tTideDay& out)
{
    // The points: the first record and those after it up to the first that
    // the tables left unfilled (state 0) or marked beyond the curve states.
    size_t count = series.empty() ? 0 : 1;
    while (count < series.size() && series[count].state != 0 && series[count].state <= 7) ++count;
    if (count == 0) return;
    const std::span<const TideRecord> p = series.first(count);
    const size_t m = count - 1;

    // Turning points: a high where a rise ends, a low where a fall ends; a
    // later turn only when it clears the last one taken by the hysteresis.
    std::array<TideRecord, kTideDayEvents> slot{};
    int32_t taken = 0;
    if (count >= 2) {
        bool rising = p[1].height >= p[0].height;
        float previous = static_cast<float>(p[1].height);
        float last = 0.0f;
        for (size_t k = 2; k < count && taken < 4; ++k) {
            const float current = static_cast<float>(p[k].height);
            const bool high = rising && current < previous;
            const bool low = !rising && current > previous;
            if (high || low) {
                const bool clear = taken == 0 || (high ? current > last + kChartTurnHysteresis
                                                       : current < last - kChartTurnHysteresis);
                if (clear) {
                    slot[taken] = p[k - 1];
                    slot[taken].state = high ? kTideHighWater : kTideLowWater;
                    last = static_cast<float>(p[k - 1].height);
                    ++taken;
                }
            }
            rising = current >= previous;
            previous = current;
        }
    }
    auto has = [&](uint8_t state) {
        return std::any_of(slot.begin(), slot.end(), [&](const TideRecord& r) { return r.state == state; });
    };
    // A day without a low or a high gets one at the end it reaches: the
    // first point goes before the events taken, the last point after them
    // (in the first free slot), so that the slots stay in time order and a
    // day that only falls keeps both ends.
    for (const uint8_t state : {kTideLowWater, kTideHighWater}) {
        if (has(state)) continue;
        const bool lowEnd = state == kTideLowWater;
        const bool atStart = lowEnd ? p.front().height < p.back().height : p.front().height > p.back().height;
        TideRecord end = atStart ? p.front() : p.back();
        end.state = state;
        if (atStart) {
            std::move_backward(slot.begin(), slot.end() - 1, slot.end());
            slot[0] = end;
        } else {
            auto free = std::find_if(slot.begin(), slot.end(),
                                     [](const TideRecord& r) { return r.state == kTideNoValue; });
            *(free != slot.end() ? free : slot.end() - 1) = end;
        }
    }
    for (int32_t i = 0; i < kTideDayEvents; ++i) out.events[i] = TideEventFromChart(slot[i], day);
    out.eventCount = kTideDayEvents;

    // Samples at i x m / n of the series, interpolated between their points.
    const int32_t n = std::clamp(samples, 0, kChartDayMaxSamples);
    for (int32_t i = 0; i < n; ++i) {
        const size_t k = m == 0 ? 0 : static_cast<size_t>(int64_t{i} * int64_t(m) / n);
        const double f = m == 0 ? 0.0 : static_cast<double>(int64_t{i} * int64_t(m) - int64_t(k) * n) / n;
        tTideEvent s = TideEventFromChart(p[k], day);
        if (k < m && f > 0.0) {
            const tTideEvent next = TideEventFromChart(p[k + 1], day);
            s.height = static_cast<float>(s.height + f * (next.height - s.height));
            s.time = static_cast<int32_t>(s.time + std::lround(f * (next.time - s.time)));
        }
        out.samples[i] = s;
    }
    out.sampleCount = n;
}

void FillCurrentSamplesFromSeries(std::span<const CurrentRecord> series, int32_t samples, int64_t day,
                                  tCurrentDay& out)
{
    const int32_t n = std::clamp(samples, 0, kChartDayMaxSamples);
    if (series.empty() || n == 0) return;
    const int64_t intervals = static_cast<int64_t>(series.size()) - 1;
    for (int32_t i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(int64_t{i} * intervals / n);
        out.samples[i] = CurrentEventFromChart(series[k], day);
    }
    out.sampleCount = n;
}

bool ChartTideNow(uint32_t chart, uint32_t port, int64_t time, tTideEvent& now)
{
    now = tTideEvent{};
    const auto s = OpenChartStations(chart, kChartQualityTides);
    if (s == nullptr) return false;
    const DateTimePair at = ChartDayPair(time), later = ChartDayPair(time + kChartLaterProbe);
    TideRecord a, b;
    if (LoadTideStation(&s->tides, port, at.date, at.time, &a) != kWkSuccess) return false;
    if (LoadTideStation(&s->tides, port, later.date, later.time, &b) != kWkSuccess) return false;
    now = TideEventFromChart(a, ChartDayStart(time));
    now.kind = b.height >= a.height ? 5 : 6;
    return true;
}

bool ChartTideExtremes(uint32_t chart, uint32_t port, int64_t time, tTideEvent& high, tTideEvent& low)
{
    high = low = tTideEvent{};
    const auto s = OpenChartStations(chart, kChartQualityTides);
    if (s == nullptr) return false;
    const DateTimePair at = ChartDayPair(time);
    std::array<TideRecord, kTideEventSlots> day{};
    if (LoadTideEvents(&s->tides, port, at.date, day) != kWkSuccess) return false;
    size_t hi = 0, lo = 0;
    for (size_t k = 1; k < day.size(); ++k) {
        if (day[k].state == kTideNoValue) continue;
        if (day[k].height > day[hi].height) hi = k;
        if (day[k].height < day[lo].height) lo = k;
    }
    const int64_t start = ChartDayStart(time);
    high = TideEventFromChart(day[hi], start);
    low = TideEventFromChart(day[lo], start);
    return true;
}

bool ChartCurrentNow(uint32_t chart, uint32_t port, int64_t time, tCurrentEvent& now)
{
    now = tCurrentEvent{};
    const auto s = OpenChartStations(chart, kChartQualityCurrents);
    if (s == nullptr) return false;
    const DateTimePair at = ChartDayPair(time);
    CurrentRecord r;
    if (LoadCurrentStation(&s->tides, port, at.date, at.time, &r) != kWkSuccess) return false;
    now = CurrentEventFromChart(r, ChartDayStart(time));
    return true;
}

namespace {

// What the tables answered for a station, kept so that the redraws and
// cursor moves that ask again do not predict it again: its state at one
// second of the clock (the clock's own step, so the answer is the one a
// new prediction gives), and for a tide station the day's highest and
// lowest water, which hold for the whole day.
struct tKeptStation {
    int32_t timeOffset = 0;  // the tables' offset they were predicted with
    int64_t second = -1;     // seconds since 2000 (local clock) of the state
    bool answered = false;
    int32_t kinds[3] = {};
    float values[3] = {};
    int64_t day = -1;  // the start of the day of the extremes
    bool extremesAnswered = false;
    tTideEvent high, low;
};

struct tKeptStations {
    tMutex lock;
    uint32_t generation = 0;  // the chart file table's the states belong to
    std::unordered_map<uint64_t, tKeptStation> stations;
};

tKeptStations& KeptStations()
{
    static tKeptStations kept;
    return kept;
}

// A station's key: its chart handle, port number and kind.
uint64_t StationKey(uint32_t chart, uint32_t port, bool tide)
{
    return (uint64_t{chart} << 32) ^ (uint64_t{port} << 1) ^ (tide ? 1u : 0u);
}

// The state of a station at a time, predicted; a tide station's extremes
// of that day are taken from `kept` when it holds them, else predicted
// and left in it.
bool PredictStation(uint32_t chart, uint32_t port, bool tide, int64_t time, tKeptStation& kept, int32_t kinds[3],
                    float values[3])
{
    if (tide) {
        tTideEvent state;
        if (!ChartTideNow(chart, port, time, state)) return false;
        const int64_t day = ChartDayStart(time);
        if (kept.day != day) {
            kept.day = day;
            kept.extremesAnswered = ChartTideExtremes(chart, port, time, kept.high, kept.low);
        }
        if (!kept.extremesAnswered) return false;
        const tTideEvent* e[3] = {&state, &kept.high, &kept.low};
        for (int32_t i = 0; i < 3; ++i) {
            kinds[i] = e[i]->kind;
            values[i] = e[i]->height;
        }
        return true;
    }
    tCurrentEvent current;
    if (!ChartCurrentNow(chart, port, time, current)) return false;
    kinds[0] = current.kind;
    values[0] = current.speed;
    values[1] = current.direction;
    return true;
}

}  // namespace

bool ChartStationNow(uint32_t chart, uint32_t port, bool tide, int32_t kinds[3], float values[3])
{
    int64_t now = 0;
    {
        tGpsState& gps = tGpsState::The();
        tMutexGuard guard(gps.lock);
        now = gps.time.LocalSeconds();
    }
    const int32_t offset = ChartSavedTimeOffset();
    const uint32_t generation = ChartFileTableGeneration();
    const uint64_t key = StationKey(chart, port, tide);
    tKeptStations& all = KeptStations();
    tKeptStation kept;
    {
        const tMutexGuard guard(all.lock);
        if (all.generation != generation) {
            all.stations.clear();
            all.generation = generation;
        }
        const auto it = all.stations.find(key);
        if (it != all.stations.end() && it->second.timeOffset == offset) {
            if (it->second.second == now) {
                if (it->second.answered) {
                    std::copy_n(it->second.kinds, 3, kinds);
                    std::copy_n(it->second.values, 3, values);
                }
                return it->second.answered;
            }
            kept = it->second;
        }
    }
    kept.timeOffset = offset;
    kept.second = now;
    std::copy_n(kinds, 3, kept.kinds);
    std::copy_n(values, 3, kept.values);
    kept.answered = PredictStation(chart, port, tide, now, kept, kept.kinds, kept.values);
    if (kept.answered) {
        std::copy_n(kept.kinds, 3, kinds);
        std::copy_n(kept.values, 3, values);
    }
    const tMutexGuard guard(all.lock);
    if (all.generation == generation) all.stations[key] = kept;
    return kept.answered;
}

std::vector<tChartStationPlace> ChartStationsInBox(bool tide, const tMercatorPoint& low, const tMercatorPoint& high)
{
    std::vector<tChartStationPlace> out;
    if (ChartFileCount() < 1) return out;
    const uint32_t handle = ChartQueryHandle(0);
    HoldChartChannel(kChartQueryChannel);
    wkPortContext ports;
    const int32_t quality = tide ? kChartQualityTides : kChartQualityCurrents;
    if (OpenChartPortQuery(&ports, handle, quality)) {
        const wkMetrePoint a = ProgramToEngineMercator(low), b = ProgramToEngineMercator(high);
        const wkPortBox box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        int32_t found[64];
        wkResult r = kWkPortMoreObjects;
        for (int32_t restart = 1; r == kWkPortMoreObjects; restart = 0) {
            int32_t count = 0;
            r = FindChartPortsInArea(&ports, &box, restart, found, &count, 64);
            if (WkIsError(r)) break;
            for (int32_t i = 0; i < std::clamp(count, 0, 64); ++i) {
                wkMetrePoint at;
                if (WkIsError(ReadPortPosition(&ports, found[i], &at))) continue;
                out.push_back({0, static_cast<uint32_t>(found[i]), EngineToProgramMercator(at),
                               ChartPortTitle(ports, static_cast<uint32_t>(found[i]))});
            }
        }
    }
    CloseChartChannel(kChartQueryChannel);
    return out;
}

bool ChartStationsWhole(uint32_t chart)
{
    // A chart without a service area has no stations; one whose area the
    // port readers refuse is named when its ports are drawn, as before.
    wkPortContext area;
    if (OpenChartPortContext(&area, chart) != kWkSuccess) return true;
    // Every station of each kind, wherever a window can show it.
    const wkPortBox earth{-kWkMaxEasting, -kWkMaxNorthing, kWkMaxEasting, kWkMaxNorthing};
    for (const bool tide : {true, false}) {
        const auto s = OpenChartStations(chart, tide ? kChartQualityTides : kChartQualityCurrents);
        if (s == nullptr) continue;  // no stations, or damage noted
        int32_t found[64];
        wkResult r = kWkPortMoreObjects;
        for (int32_t restart = 1; r == kWkPortMoreObjects; restart = 0) {
            int32_t count = 0;
            r = FindChartPortsInArea(&s->ports, &earth, restart, found, &count, 64);
            if (WkIsError(r)) return false;
            for (int32_t i = 0; i < std::clamp(count, 0, 64); ++i) {
                const wkResult checked = CheckStation(&s->tides, tide, static_cast<uint32_t>(found[i]));
                if (checked != kWkSuccess) {
                    LogMessage("chart set: %s station %d refused (0x%08X)", tide ? "tide" : "current", int(found[i]),
                               unsigned(checked));
                    return false;
                }
            }
        }
    }
    return true;
}

namespace {

bool FillTideDay(const tChartDayRequest& request, tTideDay& day)
{
    const int32_t n = std::min(request.samples, kChartDayMaxSamples);
    const int32_t step = ChartDayStep(n);
    if (step == 0) return false;
    const auto s = OpenChartStations(ChartQueryHandle(request.chart), kChartQualityTides);
    if (s == nullptr) return false;
    day.name = ChartPortTitle(s->ports, request.port);
    std::vector<TideRecord> series(ChartSeriesLength(step));
    for (TideRecord& r : series) r.state = 0;
    const DateTimePair date = ChartDayPair(request.day);
    if (LoadTideCurve(&s->tides, request.port, date.date, 0, ChartSeriesHours(step), static_cast<uint16_t>(step),
                      series) != kWkSuccess) {
        return false;
    }
    // The records' times count from the day's 0:00, whatever time of the
    // day the request names it by.
    FillTideDayFromSeries(series, n, ChartDayStart(request.day), day);
    return true;
}

bool FillCurrentDay(const tChartDayRequest& request, tCurrentDay& day)
{
    const int32_t n = std::min(request.samples, kChartDayMaxSamples);
    const int32_t step = ChartDayStep(n);
    if (step == 0) return false;
    const auto s = OpenChartStations(ChartQueryHandle(request.chart), kChartQualityCurrents);
    if (s == nullptr) return false;
    day.name = ChartPortTitle(s->ports, request.port);
    const DateTimePair date = ChartDayPair(request.day);
    std::array<CurrentRecord, kCurrentEventSlots> events{};
    if (LoadCurrentEvents(&s->tides, request.port, date.date, events) != kWkSuccess) return false;
    std::vector<CurrentRecord> series(ChartSeriesLength(step));
    if (LoadCurrentCurve(&s->tides, request.port, date.date, 0, ChartSeriesHours(step), static_cast<uint16_t>(step),
                         series) != kWkSuccess) {
        return false;
    }
    // Counts are set only once their records are all filled: a failed day
    // goes out with zero counts. The records' times count from the day's
    // 0:00, whatever time of the day the request names it by, and the
    // events stand in time order from it (a secondary station's time
    // differences can move one past another).
    const int64_t start = ChartDayStart(request.day);
    int32_t count = 0;
    for (const CurrentRecord& r : events) {
        if (r.type != kCurrentNoValue && count < kCurrentDayEvents) {
            day.events[count++] = CurrentEventFromChart(r, start);
        }
    }
    std::stable_sort(day.events, day.events + count,
                     [](const tCurrentEvent& a, const tCurrentEvent& b) { return a.time < b.time; });
    day.eventCount = count;
    FillCurrentSamplesFromSeries(series, n, start, day);
    return true;
}

}  // namespace

bool ChartTideDay(const tChartDayRequest& request)
{
    tSharedRef<tTideReply> reply = tSharedRef<tTideReply>::New();
    if (reply == nullptr) return false;
    reply->requestNumber = request.requestNumber;
    const bool answered = FillTideDay(request, reply->day);
    CloseChartChannel(kChartQueryChannel);
    static_cast<void>(MailboxSend(request.reply, tSharedRef<tMail>(reply), kDataSearchReplyTimeoutMs));
    TideReplyRefRelease(reply);
    return answered;
}

bool ChartCurrentDay(const tChartDayRequest& request)
{
    tSharedRef<tCurrentReply> reply = tSharedRef<tCurrentReply>::New();
    if (reply == nullptr) return false;
    reply->requestNumber = request.requestNumber;
    const bool answered = FillCurrentDay(request, reply->day);
    CloseChartChannel(kChartQueryChannel);
    static_cast<void>(MailboxSend(request.reply, tSharedRef<tMail>(reply), kDataSearchReplyTimeoutMs));
    CurrentReplyRefRelease(reply);
    return answered;
}
