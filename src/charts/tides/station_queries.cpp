/*
 * Answers value, curve and day-event queries for tide and current stations, and checks that a
 * station can be predicted. A validated query locates its station, and the kind in the station's
 * header then picks the path. Table kinds are decoded into locals that last for the one call.
 * Harmonic stations are decoded into a long-lived record belonging to the entry point, so that
 * path runs under the entry's lock. Steps also pass state through the context (object class,
 * requested and base year), so a station must be located before it is prepared and prepared before
 * it is predicted.
 */
#include "charts/tides/station_queries.h"

#include <algorithm>
#include <cmath>

#include "charts/tides/four_constituent.h"
#include "charts/tides/harmonic_prediction.h"
#include "charts/tides/tidal_currents.h"
#include "kernel/sync.h"

namespace chart_tides {

namespace {

// The values index the static array in State, and kEntryCount must stay last because it sizes that
// array. CheckStation has no value of its own: it borrows the two value entries and so shares
// their locks and records.
enum Entry { kTideValueEntry, kTideCurveEntry, kTideEventsEntry, kCurrentValueEntry, kCurrentCurveEntry,
             kCurrentEventsEntry, kEntryCount };

// One prediction record per entry point, each behind its own lock.
struct EntryState {
    tMutex lock{0, "chart tide query"};
    HarmonicStation station;
};

// The array is built on the first call and lives until the program ends, so the returned reference
// stays valid. The caller must hold the entry's lock before touching its station.
EntryState& State(Entry e)
{
    static EntryState states[kEntryCount];
    return states[e];
}

// Filled step by step by Locate, so its contents count only when Locate succeeds; the position is
// then never zero.
struct Located {
    int32_t serviceId = 0;
    uint32_t position = 0;
    StationHeader header;
};

wkResult Locate(CwkTideContext* context, bool tides, uint32_t object, Located* out)
{
    // Both pointers are tested here because this is the first step of CheckStation and Dispatch,
    // ahead of any other use of the context.
    if (context == nullptr || context->source == nullptr) return kTideNoContext;
    StationSource& source = *context->source;
    wkResult r = source.LookupServiceData(tides ? kServiceTides : kServiceCurrents, &out->serviceId);
    if (r != kWkSuccess) return r;
    // Stored before the header search, which takes the class from the context.
    context->objectClass = tides ? kClassTideStation : kClassCurrentStation;
    r = source.FindPortDataHeader(context->objectClass, object, out->serviceId, &out->position);
    // Two outcomes mean that the object has no station data: this particular result code, and a
    // successful search that leaves the position at zero. Folding both into kTideNoData lets
    // CheckStation tell an absent station from a failed read.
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

// Kind 0x20 is a four-constituent station only among tides; among currents the same number marks a
// tidal-stream table, so callers must know which service the header came from before using this.
bool IsFourConstituentTide(const Located& at)
{
    const int32_t kind = KindOf(at.header.fonte);
    return kind == 0x80 || kind == 0x90 || kind == 0x20;
}

bool ValidDateTime(int32_t date, int32_t time)
{
    // Time 0 is accepted without asking IsValidTime, which also lets the day-event queries pass 0
    // and have just their date checked.
    return IsValidDate(date) && (time == 0 || IsValidTime(time));
}

// Resets the entry's station and decodes it for one date. The reset comes first because the record
// still holds the previous query's caches. The years go into the context before decoding: 1
// January 2024 gives requested year 2024 and base year 2023, while 2 January gives 2024 for both.
// Currents have their slack water searched as zero crossings, hence the flag passed on to
// InitHarmonicStation.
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
    // A speed of -1.5 becomes 1.5. Records marked kCurrentNoValue are skipped, so their speed
    // field stays as it was.
    for (CurrentRecord& r : records) {
        if (r.type != kCurrentNoValue) r.speed = std::fabs(r.speed);
    }
}

// What every entry point does with a station: it is located, then a station
// of the table kinds (four-constituent tides, tidal-stream tables) goes to
// `table`, and a harmonic one is prepared for the date under the entry's
// lock and goes to `harmonic`.
template <class Table, class Harmonic>
wkResult Dispatch(CwkTideContext* context, Entry entry, bool tides, uint32_t object, int32_t date, Table table,
                  Harmonic harmonic)
{
    Located at;
    wkResult r = Locate(context, tides, object, &at);
    if (r != kWkSuccess) return r;
    // The table test must precede the harmonic one, and a kind that passes neither is reported as
    // a damaged station.
    if (tides ? IsFourConstituentTide(at) : KindOf(at.header.fonte) == 0x20) return table(at);
    if (!IsHarmonicKind(at.header.fonte)) return StationDamaged(kTideUnknownKind);
    EntryState& s = State(entry);
    // Taken before PrepareHarmonic because that call overwrites the shared station, and held until
    // the harmonic callback has returned, so another query of the same entry cannot replace the
    // station halfway. Queries of different entries do not wait for each other here.
    const tMutexGuard guard(s.lock);
    if ((r = PrepareHarmonic(&s.station, context, !tides, date, at)) != kWkSuccess) return r;
    return harmonic(s.station);
}

// A four-constituent tide station decoded for one call, handed to `use`.
template <class Use>
wkResult WithFour(CwkTideContext* context, const Located& at, Use use)
{
    // The callback receives just the station, but the day record decoded with it stays alive in q
    // until the callback returns. The flag passed along is true when the header names no main
    // port.
    FourConstituentQuery q;
    const wkResult r = DecodeFour(context, at, &q);
    return r != kWkSuccess ? r : use(q.station, at.header.mainPort == 0);
}

// A tidal-stream table decoded for one call, handed to `use`.
template <class Use>
wkResult WithStream(CwkTideContext* context, const Located& at, Use use)
{
    TidalStreamStation stream;
    const wkResult r = DecodeTidalStreamTable(context, &stream, at.serviceId, at.position, at.header);
    return r != kWkSuccess ? r : use(stream);
}

// A harmonic current station's value at a time, by its layout.
wkResult HarmonicCurrentValue(HarmonicStation& station, int32_t date, int32_t time, CurrentRecord* out)
{
    // Layout 0 goes to the plain current prediction and layout 4 is refused; the remaining layouts
    // are rotary, where secondary stations take the date and time themselves and main stations
    // need the internal time first.
    switch (station.layout) {
    case 0:
        return CurrentValue(&station, date, time, out);
    case 4:
        return StationDamaged(kTideUnknownKind);
    default: {
        if (station.secondary) return SecondaryRotaryValue(&station, date, time, out);
        int64_t t = 0;
        wkResult r = InternalTime(station, date, time, &t);
        if (r != kWkSuccess) return r;
        if ((r = RotaryCurrentValue(&station, t, out)) != kWkSuccess) return r;
        // RotaryCurrentValue is given only the internal time, so the caller's own time is put into
        // the record here.
        out->time = time;
        return kWkSuccess;
    }
    }
}

// The dates (DDMMYY) the queries take reach from 1970 to 2069.
constexpr int32_t kFirstDateYear = 1970;
// The range spans exactly 100 years, so a two-digit year stands for one year only: 70 is 1970 and
// 69 is 2069.
constexpr int32_t kLastDateYear = 2069;
constexpr int32_t kCheckNoon = 120000;

// Packs the 15th of a month as DDMMYY: June 2000 gives 150000 + 600 + 0 = 150600. A mid-month day
// also keeps clear of 1 January, where the base year would be the year before.
int32_t MidMonth(int32_t month, int32_t year)
{
    return 15 * 10000 + month * 100 + year % 100;
}

}  // namespace

wkResult CheckStation(CwkTideContext* context, bool tides, uint32_t object)
{
    Located at;
    wkResult r = Locate(context, tides, object, &at);
    // An object without station data passes the check, since there is nothing to predict.
    if (r == kTideNoData) return kWkSuccess;
    if (r != kWkSuccess) return r;
    // Repeats the test in Dispatch because the check date must be chosen before Dispatch prepares
    // the station.
    const bool table = tides ? IsFourConstituentTide(at) : KindOf(at.header.fonte) == 0x20;
    // A harmonic station is checked in a year its constituent table holds
    // (a table no date reaches is never read); the others in any year.
    int32_t year = 2000;
    if (!table && IsHarmonicKind(at.header.fonte)) {
        int32_t first = 0, last = 0;
        if ((r = ConstituentTableYears(context, &first, &last)) != kWkSuccess) return r;
        if (last < kFirstDateYear || first > kLastDateYear) return kWkSuccess;
        // A table for 1950 to 2030 is checked in 1970, one for 2010 to 2030 in 2010. The test
        // above guarantees that the result does not lie past the table's last year.
        year = std::max(first, kFirstDateYear);
    }
    const int32_t june = MidMonth(6, year);
    return Dispatch(
        context, tides ? kTideValueEntry : kCurrentValueEntry, tides, object, june,
        [&](const Located& located) {
            if (!tides) {
                return WithStream(context, located, [&](TidalStreamStation& stream) {
                    CurrentRecord out;
                    return TidalStreamValue(context, &stream, june, kCheckNoon, &out);
                });
            }
            // A four-constituent station's constants may change by month.
            return WithFour(context, located, [&](GlobalTideStruct& station, bool main) {
                // The day is set up again for each month, and the first month that fails ends the
                // check with its result.
                for (int32_t month = 1; month <= 12; ++month) {
                    const int32_t date = MidMonth(month, year);
                    TideRecord out;
                    wkResult m = SetUpTideDay(context, &station, date, kCheckNoon);
                    if (m == kWkSuccess) m = FourConstituentValue(context, &station, main, date, kCheckNoon, &out);
                    if (m != kWkSuccess) return m;
                }
                // Spelled as a wkResult because the lambda's return type is deduced and must match
                // that of the return inside the loop.
                return wkResult{kWkSuccess};
            });
        },
        [&](HarmonicStation& station) {
            TideRecord tide;
            CurrentRecord current;
            const wkResult v = tides ? HarmonicTideValue(&station, june, kCheckNoon, &tide)
                                     : HarmonicCurrentValue(station, june, kCheckNoon, &current);
            // The prediction reads the constituents of its own year only, so the rows are then
            // checked over all years of the table. This runs after a successful prediction, still
            // under the entry's lock.
            return v != kWkSuccess ? v : CheckConstituentRows(context, context->count);
        });
}

wkResult LoadTideStation(CwkTideContext* context, uint32_t object, int32_t date, int32_t time, TideRecord* out)
{
    if (out == nullptr) return kTideBadArgument;
    if (!ValidDateTime(date, time)) return kTideBadDateTime;
    return Dispatch(
        context, kTideValueEntry, true, object, date,
        [&](const Located& at) {
            return WithFour(context, at, [&](GlobalTideStruct& station, bool main) {
                const wkResult r = SetUpTideDay(context, &station, date, time);
                return r != kWkSuccess ? r : FourConstituentValue(context, &station, main, date, time, out);
            });
        },
        [&](HarmonicStation& station) { return HarmonicTideValue(&station, date, time, out); });
}

wkResult LoadTideCurve(CwkTideContext* context, uint32_t object, int32_t date, int32_t time, int32_t hours,
                       uint16_t divisor, std::span<TideRecord> out)
{
    // The divisor sets the sample spacing in steps of 180 s, so 10 gives a sample every 30
    // minutes, and zero would give no spacing at all.
    if (divisor == 0) return kTideBadArgument;
    if (!ValidDateTime(date, time)) return kTideBadDateTime;
    return Dispatch(
        context, kTideCurveEntry, true, object, date,
        [&](const Located& at) {
            return WithFour(context, at, [&](GlobalTideStruct& station, bool main) {
                // Unlike the value and event queries, the curve is handed the date and time
                // without a SetUpTideDay call here.
                return FourConstituentCurve(context, &station, main, date, time, hours, divisor, out);
            });
        },
        [&](HarmonicStation& station) { return HarmonicTideCurve(&station, date, time, hours, divisor, out); });
}

wkResult LoadTideEvents(CwkTideContext* context, uint32_t object, int32_t date, std::span<TideRecord> out)
{
    if (!ValidDateTime(date, 0)) return kTideBadDateTime;
    return Dispatch(
        context, kTideEventsEntry, true, object, date,
        [&](const Located& at) {
            return WithFour(context, at, [&](GlobalTideStruct& station, bool main) {
                const wkResult r = SetUpTideDay(context, &station, date, 0);
                return r != kWkSuccess ? r : FourConstituentEvents(context, &station, main, date, out);
            });
        },
        [&](HarmonicStation& station) { return HarmonicTideEvents(&station, date, out); });
}

wkResult LoadCurrentStation(CwkTideContext* context, uint32_t object, int32_t date, int32_t time,
                            CurrentRecord* out)
{
    if (out == nullptr) return kTideBadArgument;
    if (!ValidDateTime(date, time)) return kTideBadDateTime;
    // Marked before the station is located, so a query that fails from here on leaves a record
    // that reads as having no value. A rejected date or time returns earlier and leaves the record
    // untouched.
    out->type = kCurrentNoValue;
    return Dispatch(
        context, kCurrentValueEntry, false, object, date,
        [&](const Located& at) {
            return WithStream(context, at, [&](TidalStreamStation& stream) {
                return TidalStreamValue(context, &stream, date, time, out);
            });
        },
        [&](HarmonicStation& station) { return HarmonicCurrentValue(station, date, time, out); });
}

wkResult LoadCurrentCurve(CwkTideContext* context, uint32_t object, int32_t date, int32_t time, int32_t hours,
                          uint16_t divisor, std::span<CurrentRecord> out)
{
    if (divisor == 0) return kTideBadArgument;
    if (!ValidDateTime(date, time)) return kTideBadDateTime;
    // The curve call is this lambda's argument, so it has finished before the signs are dropped,
    // and its result is passed through unchanged, failures included. Only as many records are
    // visited as the curve has samples or the span has room for, whichever is less.
    const auto unsignedCurve = [&](wkResult r) {
        UnsignedSpeeds(out.first(std::min<size_t>(out.size(), static_cast<size_t>(CurveSamples(hours, divisor)))));
        return r;
    };
    return Dispatch(
        context, kCurrentCurveEntry, false, object, date,
        [&](const Located& at) {
            return WithStream(context, at, [&](TidalStreamStation& stream) {
                return unsignedCurve(TidalStreamCurve(context, &stream, date, time, hours, divisor, out));
            });
        },
        [&](HarmonicStation& station) -> wkResult {
            switch (station.layout) {
            case 0:
                return unsignedCurve(CurrentCurve(&station, date, time, hours, divisor, out));
            case 4:
                // Returned directly, without going through unsignedCurve, so the caller's records
                // are not modified here.
                return StationDamaged(kTideNotPossible);
            default:
                return unsignedCurve(station.secondary
                                         ? SecondaryRotaryCurve(&station, date, time, hours, divisor, out)
                                         : RotaryCurrentCurve(&station, date, time, hours, divisor, out));
            }
        });
}

wkResult LoadCurrentEvents(CwkTideContext* context, uint32_t object, int32_t date, std::span<CurrentRecord> out)
{
    if (!ValidDateTime(date, 0)) return kTideBadDateTime;
    // The number of events is not known here, so the whole span is walked, and the record type
    // decides which speeds are changed.
    const auto unsignedEvents = [&](wkResult r) {
        UnsignedSpeeds(out);
        return r;
    };
    return Dispatch(
        context, kCurrentEventsEntry, false, object, date,
        [&](const Located& at) {
            return WithStream(context, at, [&](TidalStreamStation& stream) {
                return unsignedEvents(TidalStreamEvents(context, &stream, date, out));
            });
        },
        [&](HarmonicStation& station) -> wkResult {
            switch (station.layout) {
            case 0:
                return unsignedEvents(CurrentEvents(&station, date, out));
            case 4:
                return StationDamaged(kTideLayoutNoEvents);
            default:
                return unsignedEvents(station.secondary ? SecondaryRotaryEvents(&station, date, out)
                                                        : RotaryCurrentEvents(&station, date, 0, out));
            }
        });
}

}  // namespace chart_tides
