#include "search/tide_station_query.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "charts/adapter/chart_stations.h"
#include "foundation/date_time.h"
#include "kernel/sync.h"
#include "maps/mv7/mv7_library.h"
#include "maps/database/library_list_lock.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/query/map_features.h"
#include "maps/query/map_query.h"
#include "position/navigation/nav_geometry.h"
#include "maps/mv7/mv7_records.h"
#include "position/gps/gps_state.h"
#include "search/data_search_task.h"
#include "storage/file_stream.h"
#include "tides/harmonics.h"

namespace {

std::atomic<tTideSectionOpener> gOpener{nullptr};

// A packed count: one byte (low bit set, count in the upper seven) or two
// (bit 1 set, count in the upper fourteen bits).
bool ReadSectionCount(tFileStream& s, int32_t& count, int32_t& bytes)
{
    uint8_t low = 0;
    s.ReadU8(low);
    if (!s.LastReadOk()) return false;
    if ((low & 1) != 0) {
        count = low >> 1;
        bytes = 1;
        return true;
    }
    uint8_t high = 0;
    s.ReadU8(high);
    if ((low & 2) == 0 || !s.LastReadOk()) return false;
    count = (low | (high << 8)) >> 2;
    bytes = 2;
    return true;
}

// What the day workers need of a station feature.
struct tStationRef {
    uint8_t mv7 = 0;
    int32_t library = 0;
    int32_t station = 0;
    tString name;
};

// The station of a request's handle; false when it holds no station.
bool Resolve(const tCountedHandle& handle, tStationRef& out)
{
    const tCountedObject* object = handle.Object().Get();
    if (const auto* tide = dynamic_cast<const tTideStationFeature*>(object)) {
        out = {tide->flag, tide->libraryIndex, tide->stationNumber, tide->name};
        return true;
    }
    if (const auto* current = dynamic_cast<const tCurrentStationFeature*>(object)) {
        out = {current->flag, current->libraryIndex, current->stationNumber, current->name};
        return true;
    }
    return false;
}

// Opens the station's library on s at its tide section; false for a
// library without a tide section. Chart stations (flag 0) never come here:
// the chart adapter answers them.
bool OpenSection(const tStationRef& station, tFileStream& s, int32_t& position)
{
    if (station.mv7 == 0) return false;
    const tTideSectionOpener opener = gOpener.load(std::memory_order_acquire);
    return opener != nullptr && opener(station.library, s, position);
}

// Loads the node factors of the date's year into the context: false when
// the section has no record for that year (the day is then answered empty).
template <class SetFactors>
bool LoadYear(tFileStream& s, const tTideSectionLayout& layout, int32_t year, SetFactors set)
{
    using L = tTideSectionLayout;
    if (layout.count[L::kYears] <= 0) return false;
    s.Seek(layout.RecordAt(L::kYears, 0));
    uint16_t base = 0;
    s.ReadU16(base);
    if (!s.LastReadOk()) return false;
    const int32_t k = year - base;
    if (k < 0 || k >= layout.count[L::kYears]) return false;
    s.Seek(layout.RecordAt(L::kYears, k));
    tReferenceTideStation record;
    ReadReferenceTideStation(s, record);
    return set(record);
}

// The clock's daylight-saving offset: the prediction runs in the library's
// standard time and gives clock times back.
int32_t ClockOffset()
{
    tGpsState& gps = tGpsState::The();
    tMutexGuard guard(gps.lock);
    return gps.time.daylightSeconds;
}

}  // namespace

void SetTideSectionOpener(tTideSectionOpener opener)
{
    gOpener.store(opener, std::memory_order_release);
}

bool tTideSectionLayout::Walk(tFileStream& s, int32_t position)
{
    // One seek per part, made only when that part's count is read (a memory
    // stream seeked past its end stays closed).
    int64_t at = position;
    for (int32_t part = 0; part < kParts; ++part) {
        s.Seek(static_cast<int32_t>(at));
        int32_t bytes = 0;
        if (!ReadSectionCount(s, count[part], bytes)) return false;
        at += bytes;
        start[part] = static_cast<int32_t>(at);
        at += static_cast<int64_t>(count[part]) * kRecordSize[part];
        if (at > INT32_MAX) return false;
    }
    return true;
}

int32_t tTideSectionLayout::RecordAt(int32_t part, int32_t index) const
{
    return start[part] + index * kRecordSize[part];
}

namespace {

// What the tide and the current worker do differently.
struct tTideKind {
    using tStation = tSubordinateTideStation;
    using tConstants = tReferenceCurrentStation;
    using tInfo = tTideStationInfo;
    using tHarmonics = tTideHarmonics;
    static constexpr int32_t kStationPart = tTideSectionLayout::kTideStations;
    static constexpr int32_t kConstantPart = tTideSectionLayout::kTideConstants;
    static bool Stale(int16_t number) { return TideRequestStale(number); }
    static void InitSpeeds(TideSpeedTable& speeds) { speeds.InitTide(); }
    static void Read(tFileStream& s, tStation& r) { ReadSubordinateTideStation(s, r); }
    static void Read(tFileStream& s, tConstants& r) { ReadReferenceCurrentStation(s, r); }
    static int32_t ConstantIndex(const tStation& r) { return r.reference; }
    static bool SetFactors(tNodeFactorTable& nodes, const tReferenceTideStation& r) { return nodes.SetFromRecord(r); }
    static void Predict(const tHarmonicPredictor& c, const tInfo& info, const tHarmonics& h, const tString& name,
                        const tDateTime& day, int32_t z, const tStationDayRequest& r, tMailboxHandle reply)
    {
        (void)c.TidePredictDay(info, h, name, day, z, r.samples, r.requestNumber, reply);
    }
    static void Chart(const tChartDayRequest& r) { (void)ChartTideDay(r); }
};

struct tCurrentKind {
    using tStation = tSubordinateCurrentStation;
    using tConstants = tReferenceCurrentDirections;
    using tInfo = tCurrentStationInfo;
    using tHarmonics = tCurrentHarmonics;
    static constexpr int32_t kStationPart = tTideSectionLayout::kCurrentStations;
    static constexpr int32_t kConstantPart = tTideSectionLayout::kCurrentConstants;
    static bool Stale(int16_t number) { return CurrentRequestStale(number); }
    static void InitSpeeds(TideSpeedTable& speeds) { speeds.InitCurrent(); }
    static void Read(tFileStream& s, tStation& r) { ReadSubordinateCurrentStation(s, r); }
    static void Read(tFileStream& s, tConstants& r) { ReadReferenceCurrentDirections(s, r); }
    static int32_t ConstantIndex(const tStation& r) { return r.words[2]; }
    static bool SetFactors(tNodeFactorTable& nodes, const tReferenceTideStation& r)
    {
        return nodes.SetCurrent(static_cast<int32_t>(r.word) | (static_cast<int32_t>(r.byte) << 16), r.constituents);
    }
    static void Predict(const tHarmonicPredictor& c, const tInfo& info, const tHarmonics& h, const tString& name,
                        const tDateTime& day, int32_t z, const tStationDayRequest& r, tMailboxHandle reply)
    {
        c.PostCurrentDay(info, h, name, day, z, r.samples, r.requestNumber, reply);
    }
    static void Chart(const tChartDayRequest& r) { (void)ChartCurrentDay(r); }
};

// Reads a station's records from the section on s and fills the context's
// speeds and factors, the station information and the harmonics. Any
// failure leaves the factors unloaded: the prediction then answers an empty
// day, never one computed from unset factors. Station and constant numbers
// are kept within their parts, so that a damaged number never reads another
// part's bytes as a station.
template <class K>
bool ReadStation(tFileStream& s, int32_t position, int32_t number, int32_t year, tHarmonicPredictor& context,
                 typename K::tInfo& info, typename K::tHarmonics& harmonics)
{
    K::InitSpeeds(context.speeds);
    tTideSectionLayout layout;
    if (!layout.Walk(s, position) || number < 0 || number >= layout.count[K::kStationPart]) return false;
    s.Seek(layout.RecordAt(K::kStationPart, number));
    typename K::tStation record;
    K::Read(s, record);
    const int32_t index = K::ConstantIndex(record);
    if (index >= layout.count[K::kConstantPart]) return false;
    s.Seek(layout.RecordAt(K::kConstantPart, index));
    typename K::tConstants constants;
    K::Read(s, constants);
    K::tInfo::SetFromRecord(info, record);
    if (!K::tHarmonics::SetFromRecord(harmonics, constants)) return false;
    return LoadYear(s, layout, year, [&](const tReferenceTideStation& r) { return K::SetFactors(context.nodes, r); });
}

template <class K>
void PredictDay(const tStationDayRequest& request, tMailboxHandle reply)
{
    if (K::Stale(request.requestNumber)) return;
    tHarmonicPredictor context;
    K::InitSpeeds(context.speeds);
    typename K::tInfo info;
    typename K::tHarmonics harmonics;
    tDateTime day;
    day.FromSeconds(request.date);
    tStationRef station;
    const bool resolved = Resolve(request.station, station);
    if (resolved && station.mv7 == 0) {
        // A chart station: its chart (the library index holds the chart
        // handle) answers the day, posting the reply itself.
        tChartDayRequest chart;
        chart.chart = static_cast<uint32_t>(station.library);
        chart.port = static_cast<uint32_t>(station.station);
        chart.day = request.date;
        chart.samples = request.samples;
        chart.requestNumber = request.requestNumber;
        chart.reply = reply;
        K::Chart(chart);
        return;
    }
    const tString name = station.name;
    tFileStream s;
    int32_t position = 0;
    if (resolved && OpenSection(station, s, position)) {
        (void)ReadStation<K>(s, position, station.station, day.year, context, info, harmonics);
    }
    K::Predict(context, info, harmonics, name, day, ClockOffset(), request, reply);
}

}  // namespace

void PredictTideDay(const tStationDayRequest& request, tMailboxHandle reply)
{
    PredictDay<tTideKind>(request, reply);
}

void PredictCurrentDay(const tStationDayRequest& request, tMailboxHandle reply)
{
    PredictDay<tCurrentKind>(request, reply);
}

bool ReadTideStation(tFileStream& s, int32_t position, int32_t station, int32_t year, tHarmonicPredictor& context,
                     tTideStationInfo& info, tTideHarmonics& harmonics)
{
    return ReadStation<tTideKind>(s, position, station, year, context, info, harmonics);
}

bool ReadCurrentStation(tFileStream& s, int32_t position, int32_t station, int32_t year, tHarmonicPredictor& context,
                        tCurrentStationInfo& info, tCurrentHarmonics& harmonics)
{
    return ReadStation<tCurrentKind>(s, position, station, year, context, info, harmonics);
}

namespace {

// The GPS clock in standard time (the local clock less its daylight-saving
// offset), seconds since 2000.
int64_t StandardNow()
{
    tGpsState& gps = tGpsState::The();
    tMutexGuard guard(gps.lock);
    return static_cast<int64_t>(gps.time.LocalSeconds()) - gps.time.daylightSeconds;
}

// Opens a library's tide section on s for a station now: the section's
// position, the time and its year; false when the library has none.
bool OpenSectionNow(const tMV7Library& library, uint32_t station, tFileStream& s, int32_t& position, int64_t& time,
                    int32_t& year)
{
    if (station > INT32_MAX || library.mExtraSectionOffset == 0 || library.mExtraSectionOffset > INT32_MAX) {
        return false;
    }
    if (!s.Open(library.mFileId, true)) return false;
    position = static_cast<int32_t>(library.mExtraSectionOffset);
    time = StandardNow();
    tDateTime day;
    day.FromSeconds(time);
    year = day.year;
    return true;
}

}  // namespace

bool TideNowAtStation(const tMV7Library& library, uint32_t station, tTideValue& now, tTideValue& high,
                      tTideValue& low)
{
    tFileStream s;
    int32_t position = 0, year = 0;
    int64_t time = 0;
    if (!OpenSectionNow(library, station, s, position, time, year)) return false;
    tHarmonicPredictor context;
    tTideStationInfo info;
    tTideHarmonics harmonics;
    if (!ReadTideStation(s, position, static_cast<int32_t>(station), year, context, info, harmonics)) return false;
    tTideEvent state, highWater, lowWater;
    if (!context.TideStationStateAt(info, harmonics, time, state, highWater, lowWater)) return false;
    now = {state.kind, state.height};
    high = {highWater.kind, highWater.height};
    low = {lowWater.kind, lowWater.height};
    return true;
}

bool CurrentNowAtStation(const tMV7Library& library, uint32_t station, tCurrentValue& now)
{
    tFileStream s;
    int32_t position = 0, year = 0;
    int64_t time = 0;
    if (!OpenSectionNow(library, station, s, position, time, year)) return false;
    tHarmonicPredictor context;
    tCurrentStationInfo info;
    tCurrentHarmonics harmonics;
    if (!ReadCurrentStation(s, position, static_cast<int32_t>(station), year, context, info, harmonics)) return false;
    tCurrentEvent value;
    if (!context.GetCurrentForFeature(info, harmonics, time, value)) return false;
    now = {value.kind, value.speed, value.direction};
    return true;
}

namespace {

struct tNearestStation {
    int32_t kind = 0;
    tLatLon centre;
    double limitNm = 0.0;
    double bestNm = 0.0;
    tSharedRef<tMapFeature> best;
};

// A station found by the rings: kept when it is of the kind and nearer
// than the best so far. The rings go on as far as the best (or the limit).
double OnStation(void* context, tSharedRef<tMapFeature> feature)
{
    auto& n = *static_cast<tNearestStation*>(context);
    const tMercatorPoint* at = nullptr;
    if (feature != nullptr && feature->kind == n.kind) {
        if (const auto* tide = dynamic_cast<const tTideStationFeature*>(feature.Get())) at = &tide->position;
        if (const auto* current = dynamic_cast<const tCurrentStationFeature*>(feature.Get())) at = &current->position;
    }
    if (at != nullptr) {
        const tLatLon p = MercatorToLatLon(*at);
        const double d = GreatCircleDistance(n.centre.latitude, n.centre.longitude, p.latitude, p.longitude);
        if (d <= n.limitNm && (n.best == nullptr || d < n.bestNm)) {
            n.best = feature;
            n.bestNm = d;
        }
    }
    return n.best != nullptr ? n.bestNm : n.limitNm;
}

}  // namespace

bool FindNearestStation(int32_t kind, const tMercatorPoint& position, double limitNm, tCountedHandle& station)
{
    station = tCountedHandle();
    tNearestStation n;
    n.kind = kind;
    n.centre = MercatorToLatLon(position);
    n.limitNm = limitNm;
    {
        const tLibraryListReadGuard read;
        tMapDrawJob job;
        SearchByName(job, n.centre, position, tString("Search All"), tString(), tString(), false, false, &OnStation,
                     &n, limitNm);
    }
    // The stations of the chart set the unit shows count too.
    const double spanNm = n.best != nullptr ? n.bestNm : limitNm;
    // The box's half sides in radians (a minute of latitude is a mile).
    const double latitudeSpan = spanNm / 60.0 * (std::numbers::pi / 180.0);
    const double longitudeSpan = latitudeSpan / std::max(0.01, std::cos(n.centre.latitude));
    const tMercatorPoint low = LatLonToMercator({n.centre.latitude - latitudeSpan, n.centre.longitude - longitudeSpan});
    const tMercatorPoint high = LatLonToMercator({n.centre.latitude + latitudeSpan, n.centre.longitude + longitudeSpan});
    for (const tChartStationPlace& place : ChartStationsInBox(kind == kFeatureTideStation, low, high)) {
        const tLatLon p = MercatorToLatLon(place.position);
        const double d = GreatCircleDistance(n.centre.latitude, n.centre.longitude, p.latitude, p.longitude);
        if (d > limitNm || (n.best != nullptr && d >= n.bestNm)) continue;
        tSharedRef<tMapFeature> feature;
        if (kind == kFeatureTideStation) {
            tSharedRef<tTideStationFeature> f = tSharedRef<tTideStationFeature>::New();
            if (f == nullptr) continue;
            f->position = place.position;
            f->libraryIndex = static_cast<int32_t>(place.chart);
            f->stationNumber = static_cast<int32_t>(place.port);
            f->flag = 0;
            feature = f;
        } else {
            tSharedRef<tCurrentStationFeature> f = tSharedRef<tCurrentStationFeature>::New(uint8_t{0});
            if (f == nullptr) continue;
            f->position = place.position;
            f->libraryIndex = static_cast<int32_t>(place.chart);
            f->stationNumber = static_cast<int32_t>(place.port);
            feature = f;
        }
        feature->name = place.name;
        n.best = feature;
        n.bestNm = d;
    }
    return n.best != nullptr && BindMapFeature(station, n.best);
}
