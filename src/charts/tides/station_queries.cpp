#include "charts/tides/station_queries.h"

#include <cmath>

#include "charts/tides/four_constituent.h"
#include "charts/tides/harmonic_prediction.h"
#include "charts/tides/tidal_currents.h"
#include "kernel/sync.h"

namespace chart_tides {

namespace {

enum Entry { kTideValueEntry, kTideCurveEntry, kTideEventsEntry, kCurrentValueEntry, kCurrentCurveEntry,
             kCurrentEventsEntry, kEntryCount };

// One prediction record per entry point, each behind its own lock.
struct EntryState {
    tMutex lock{0, "chart tide query"};
    HarmonicStation station;
};

EntryState& State(Entry e)
{
    static EntryState states[kEntryCount];
    return states[e];
}

struct Located {
    int32_t serviceId = 0;
    uint32_t position = 0;
    StationHeader header;
};

wkResult Locate(CwkTideContext* context, bool tides, uint32_t object, Located* out)
{
    if (context == nullptr || context->source == nullptr) return kTideNoContext;
    StationSource& source = *context->source;
    wkResult r = source.LookupServiceData(tides ? kServiceTides : kServiceCurrents, &out->serviceId);
    if (r != kWkSuccess) return r;
    context->objectClass = tides ? kClassTideStation : kClassCurrentStation;
    r = source.FindPortDataHeader(context->objectClass, object, out->serviceId, &out->position);
    if (r == 0x10010014 || (r == kWkSuccess && out->position == 0)) return kTideNoData;
    if (r != kWkSuccess) return r;
    return source.ReadStationHeader(out->serviceId, out->position, &out->header);
}

// A four-constituent station and its day record, decoded for one call.
struct FourConstituentQuery {
    GlobalTideStruct station;
    FourConstituentDay day;
};

wkResult DecodeFour(CwkTideContext* context, const Located& at, FourConstituentQuery* q)
{
    return DecodeFourConstituentStation(context, &q->station, &q->day, at.serviceId, at.position, at.header);
}

bool IsFourConstituentTide(const Located& at)
{
    const int32_t kind = KindOf(at.header.fonte);
    return kind == 0x80 || kind == 0x90 || kind == 0x20;
}

bool ValidDateTime(int32_t date, int32_t time)
{
    return IsValidDate(date) && (time == 0 || IsValidTime(time));
}

wkResult PrepareHarmonic(HarmonicStation* station, CwkTideContext* context, bool currents, int32_t date,
                         const Located& at)
{
    InitHarmonicStation(station, context, currents);
    context->requestedYear = YearOfDate(date);
    context->baseYear = BaseYearOfDate(date);
    uint16_t fonte = at.header.fonte;
    return currents ? DecodeHarmonicCurrentStation(station, at.serviceId, at.position, at.header, &fonte)
                    : DecodeHarmonicTideStation(station, at.serviceId, at.position, at.header, &fonte);
}

// Curves and events of currents report speeds without their sign.
template <typename Span>
void UnsignedSpeeds(Span records)
{
    for (CurrentRecord& r : records) {
        if (r.type != kCurrentNoValue) r.speed = std::fabs(r.speed);
    }
}

}  // namespace

wkResult LoadTideStation(CwkTideContext* context, uint32_t object, int32_t date, int32_t time, TideRecord* out)
{
    if (out == nullptr) return kTideBadArgument;
    if (!ValidDateTime(date, time)) return kTideBadDateTime;
    Located at;
    wkResult r = Locate(context, true, object, &at);
    if (r != kWkSuccess) return r;
    if (IsFourConstituentTide(at)) {
        FourConstituentQuery q;
        if ((r = DecodeFour(context, at, &q)) != kWkSuccess) return r;
        GlobalTideStruct& station = q.station;
        if ((r = SetUpTideDay(context, &station, date, time)) != kWkSuccess) return r;
        return FourConstituentValue(context, &station, at.header.mainPort == 0, date, time, out);
    }
    if (!IsHarmonicKind(at.header.fonte)) return kTideUnknownKind;
    EntryState& s = State(kTideValueEntry);
    const tMutexGuard guard(s.lock);
    if ((r = PrepareHarmonic(&s.station, context, false, date, at)) != kWkSuccess) return r;
    return HarmonicTideValue(&s.station, date, time, out);
}

wkResult LoadTideCurve(CwkTideContext* context, uint32_t object, int32_t date, int32_t time, int32_t hours,
                       uint16_t divisor, std::span<TideRecord> out)
{
    if (divisor == 0) return kTideBadArgument;
    if (!ValidDateTime(date, time)) return kTideBadDateTime;
    Located at;
    wkResult r = Locate(context, true, object, &at);
    if (r != kWkSuccess) return r;
    if (IsFourConstituentTide(at)) {
        FourConstituentQuery q;
        if ((r = DecodeFour(context, at, &q)) != kWkSuccess) return r;
        GlobalTideStruct& station = q.station;
        return FourConstituentCurve(context, &station, at.header.mainPort == 0, date, time, hours, divisor, out);
    }
    if (!IsHarmonicKind(at.header.fonte)) return kTideUnknownKind;
    EntryState& s = State(kTideCurveEntry);
    const tMutexGuard guard(s.lock);
    if ((r = PrepareHarmonic(&s.station, context, false, date, at)) != kWkSuccess) return r;
    return HarmonicTideCurve(&s.station, date, time, hours, divisor, out);
}

wkResult LoadTideEvents(CwkTideContext* context, uint32_t object, int32_t date, std::span<TideRecord> out)
{
    if (!ValidDateTime(date, 0)) return kTideBadDateTime;
    Located at;
    wkResult r = Locate(context, true, object, &at);
    if (r != kWkSuccess) return r;
    if (IsFourConstituentTide(at)) {
        FourConstituentQuery q;
        if ((r = DecodeFour(context, at, &q)) != kWkSuccess) return r;
        GlobalTideStruct& station = q.station;
        if ((r = SetUpTideDay(context, &station, date, 0)) != kWkSuccess) return r;
        return FourConstituentEvents(context, &station, at.header.mainPort == 0, date, out);
    }
    if (!IsHarmonicKind(at.header.fonte)) return kTideUnknownKind;
    EntryState& s = State(kTideEventsEntry);
    const tMutexGuard guard(s.lock);
    if ((r = PrepareHarmonic(&s.station, context, false, date, at)) != kWkSuccess) return r;
    return HarmonicTideEvents(&s.station, date, out);
}

wkResult LoadCurrentStation(CwkTideContext* context, uint32_t object, int32_t date, int32_t time,
                            CurrentRecord* out)
{
    if (out == nullptr) return kTideBadArgument;
    if (!ValidDateTime(date, time)) return kTideBadDateTime;
    out->type = kCurrentNoValue;
    Located at;
    wkResult r = Locate(context, false, object, &at);
    if (r != kWkSuccess) return r;
    if (KindOf(at.header.fonte) == 0x20) {
        TidalStreamStation stream;
        if ((r = DecodeTidalStreamTable(context, &stream, at.serviceId, at.position, at.header)) != kWkSuccess) return r;
        return TidalStreamValue(context, &stream, date, time, out);
    }
    if (!IsHarmonicKind(at.header.fonte)) return kTideUnknownKind;
    EntryState& s = State(kCurrentValueEntry);
    const tMutexGuard guard(s.lock);
    if ((r = PrepareHarmonic(&s.station, context, true, date, at)) != kWkSuccess) return r;
    switch (s.station.layout) {
    case 0:
        return CurrentValue(&s.station, date, time, out);
    case 4:
        return kTideUnknownKind;
    default: {
        if (s.station.secondary) return SecondaryRotaryValue(&s.station, date, time, out);
        int64_t t = 0;
        if ((r = InternalTime(s.station, date, time, &t)) != kWkSuccess) return r;
        if ((r = RotaryCurrentValue(&s.station, t, out)) != kWkSuccess) return r;
        out->time = time;
        return kWkSuccess;
    }
    }
}

wkResult LoadCurrentCurve(CwkTideContext* context, uint32_t object, int32_t date, int32_t time, int32_t hours,
                          uint16_t divisor, std::span<CurrentRecord> out)
{
    if (divisor == 0) return kTideBadArgument;
    if (!ValidDateTime(date, time)) return kTideBadDateTime;
    Located at;
    wkResult r = Locate(context, false, object, &at);
    if (r != kWkSuccess) return r;
    if (KindOf(at.header.fonte) == 0x20) {
        TidalStreamStation stream;
        if ((r = DecodeTidalStreamTable(context, &stream, at.serviceId, at.position, at.header)) != kWkSuccess) return r;
        r = TidalStreamCurve(context, &stream, date, time, hours, divisor, out);
        UnsignedSpeeds(out.first(std::min<size_t>(out.size(), static_cast<size_t>(CurveSamples(hours, divisor)))));
        return r;
    }
    if (!IsHarmonicKind(at.header.fonte)) return kTideUnknownKind;
    EntryState& s = State(kCurrentCurveEntry);
    const tMutexGuard guard(s.lock);
    if ((r = PrepareHarmonic(&s.station, context, true, date, at)) != kWkSuccess) return r;
    switch (s.station.layout) {
    case 0:
        r = CurrentCurve(&s.station, date, time, hours, divisor, out);
        break;
    case 4:
        return kTideNotPossible;
    default:
        r = s.station.secondary ? SecondaryRotaryCurve(&s.station, date, time, hours, divisor, out)
                                : RotaryCurrentCurve(&s.station, date, time, hours, divisor, out);
        break;
    }
    UnsignedSpeeds(out.first(std::min<size_t>(out.size(), static_cast<size_t>(CurveSamples(hours, divisor)))));
    return r;
}

wkResult LoadCurrentEvents(CwkTideContext* context, uint32_t object, int32_t date, std::span<CurrentRecord> out)
{
    if (!ValidDateTime(date, 0)) return kTideBadDateTime;
    Located at;
    wkResult r = Locate(context, false, object, &at);
    if (r != kWkSuccess) return r;
    if (KindOf(at.header.fonte) == 0x20) {
        TidalStreamStation stream;
        if ((r = DecodeTidalStreamTable(context, &stream, at.serviceId, at.position, at.header)) != kWkSuccess) return r;
        r = TidalStreamEvents(context, &stream, date, out);
        UnsignedSpeeds(out);
        return r;
    }
    if (!IsHarmonicKind(at.header.fonte)) return kTideUnknownKind;
    EntryState& s = State(kCurrentEventsEntry);
    const tMutexGuard guard(s.lock);
    if ((r = PrepareHarmonic(&s.station, context, true, date, at)) != kWkSuccess) return r;
    switch (s.station.layout) {
    case 0:
        r = CurrentEvents(&s.station, date, out);
        break;
    case 4:
        return kTideLayoutNoEvents;
    default:
        r = s.station.secondary ? SecondaryRotaryEvents(&s.station, date, out)
                                : RotaryCurrentEvents(&s.station, date, 0, out);
        break;
    }
    UnsignedSpeeds(out);
    return r;
}

}  // namespace chart_tides
