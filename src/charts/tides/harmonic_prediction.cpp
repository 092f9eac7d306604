/*
 * Predicts tide heights and current speeds as a sum of cosines, one per constituent. Decoding
 * reads a station's amplitudes and phases, loads the yearly arguments and node factors, and turns
 * both into normalised weights; evaluation sums these, blends two years around New Year and then
 * applies the normaliser and mean. Highs, lows and crossings are zeros found by a bounded search
 * over that sum or its derivative. A secondary station is its main port's prediction with
 * corrections applied. Call InitHarmonicStation first, then a decoder, then the queries; phases,
 * speeds and the constituent count live in the shared context, so decoding another station there
 * invalidates the earlier one.
 */
#include "charts/tides/harmonic_prediction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "charts/engine/geodesy.h"

namespace chart_tides {

namespace {

// Differentiating a cosine advances its angle by a quarter turn, so the n-th derivative adds n of
// these, in radians.
constexpr double kDerivativeQuarterTurn = 1.5707963267945;
// Seconds. Both the bracket width at which a zero counts as found and the smallest advance of a
// search.
constexpr int64_t kSearchStep = 15;
// Seconds on either side of New Year during which the constants of the two years are mixed.
constexpr int64_t kBlendSpan = 3600;
// Fifteen hours, the reach on either side of a time within which SecondaryHeight looks for its
// high and low.
constexpr int64_t kSecondaryWindow = 54000;
// An extreme or crossing search gives up after this long: stations whose
// constants never turn (damaged records) end with "not possible".
constexpr int64_t kSearchHorizon = 3 * 86400;
// Radians per second. Constituents below it have periods longer than about twelve days and make up
// the level in LongPeriodLevel.
constexpr double kSlowSpeed = 6e-6;

// Index of a year into the context's two loaded years, or -1 if it is not loaded or lies outside
// the table. With a base year of 2020, 2020 gives 0, 2021 gives 1 and 2019 gives -1.
int32_t YearIndex(const HarmonicStation& s, int32_t year)
{
    const CwkTideContext& c = *s.context;
    const int32_t idx = year - c.baseYear;
    if (idx < 0 || idx > 1) return -1;
    if (year < c.firstYear || year > c.firstYear + c.yearCount - 1) return -1;
    return idx;
}

// Subtracts the same shift that YearStart adds, so that the year chosen here and the start
// computed there belong together.
wkResult YearOfTime(const HarmonicStation& s, int64_t t, int32_t* year)
{
    DateTimePair p;
    if (SecondsToDateTime(0, t - s.userMinusZone, &p) != kCalOk) return kTideBadDateTime;
    *year = YearOfDate(p.date);
    return kWkSuccess;
}

// A function of time and its first derivative, evaluated through the
// station; the searches below find its zeros.
struct SearchFunction {
    // Borrowed, and not const because an evaluation may move the station's cached year.
    HarmonicStation* station;
    int32_t order;     // order of the function itself
    bool scaled;       // heights (mean and normaliser) instead of normalised values
    double level;      // subtracted from order-0 values
    wkResult operator()(int64_t t, int32_t derivative, double* out) const
    {
        // An extreme search has order 1, so its function is the first derivative and its slope the
        // second.
        const int32_t n = order + derivative;
        wkResult r = scaled ? ComponentHeight(station, 0, t, n, out) : TideValueAt(station, 0, t, n, out);
        // The level is a constant and vanishes on differentiation, so it must not be taken from
        // derivatives.
        if (r == kWkSuccess && n == 0) *out -= level;
        return r;
    }
};

// Narrows a bracket by Newton steps, falling back to halving where these are unreliable. The
// values at lo and hi must be non-zero and of opposite sign. Unless a sample is exactly zero, the
// result is the upper end of a bracket at most 15 s wide, so it lies after lo.
wkResult FindZeroBetween(const SearchFunction& f, int64_t lo, int64_t hi, int64_t* out)
{
    double flo = 0, fhi = 0;
    wkResult r = f(lo, 0, &flo);
    if (r != kWkSuccess) return r;
    if ((r = f(hi, 0, &fhi)) != kWkSuccess) return r;
    if (flo == 0.0 || fhi == 0.0 || lo >= hi || (flo < 0) == (fhi < 0)) return kTideNotPossible;
    // A falling function is mirrored, so from here on the value at lo is negative and the one at
    // hi positive, and the loop handles just the rising case.
    const double sign = flo > 0 ? -1.0 : 1.0;
    flo *= sign;
    fhi *= sign;
    int64_t s = lo;
    double fs = flo, fps = 0.0;
    double compare = std::numeric_limits<double>::infinity();
    bool first = true;
    while (hi - lo > kSearchStep) {
        bool newton = false;
        // Newton goes on only while the value has at least halved against the reference; otherwise
        // the bracket is halved. With a reference of 0.4, a value of 0.3 leads to a bisection and
        // 0.15 allows a Newton step. The first pass bisects, as no slope is known yet.
        if (!first && std::fabs(fs) <= compare / 2) {
            // The slope must exceed that of the line from this point to zero at the far end of the
            // bracket; a flatter one would throw the step outside it.
            const bool steep = fs > 0 ? fps > fs / static_cast<double>(std::max<int64_t>(s - lo, 1))
                                      : fps > -fs / static_cast<double>(std::max<int64_t>(hi - s, 1));
            if (steep && fps != 0.0) {
                double step = std::floor(-fs / fps + 0.5);
                // A very short step is widened to 15 s towards the zero. It then tends to land on
                // the other side, which closes the bracket instead of creeping up from one side.
                if (std::fabs(step) < kSearchStep) step = fs > 0 ? -kSearchStep : kSearchStep;
                // Checked before the conversion, since turning a huge or infinite double into an
                // integer is undefined.
                if (std::isfinite(step) && std::fabs(step) < 4.0 * kSearchHorizon) {
                    const int64_t candidate = s + static_cast<int64_t>(step);
                    // Strictly inside, so that the bracket shrinks with each accepted step.
                    if (candidate > lo && candidate < hi) {
                        compare = std::fabs(fs);
                        s = candidate;
                        newton = true;
                    }
                }
            }
        }
        if (!newton) {
            s = lo + (hi - lo) / 2;
            // After a halving the larger value at the bracket's ends becomes the reference for the
            // next Newton test.
            compare = std::max(fhi, -flo);
        }
        first = false;
        if ((r = f(s, 0, &fs)) != kWkSuccess) return r;
        fs *= sign;
        if (fs == 0.0) {
            *out = s;
            return kWkSuccess;
        }
        if (fs > 0) {
            hi = s;
            fhi = fs;
        } else {
            lo = s;
            flo = fs;
        }
        // The slope at the new point is what the next pass needs for its Newton step.
        if ((r = f(s, 1, &fps)) != kWkSuccess) return r;
        fps *= sign;
    }
    *out = hi;
    return kWkSuccess;
}

// The next zero of f after t; b1 and b2 bound its first and second
// derivatives. rising reports the sense of the crossing.
wkResult NextZero(const SearchFunction& f, int64_t t, double b1, double b2, int64_t* out, bool* risingOut)
{
    const int64_t limit = t + kSearchHorizon;
    double ft = 0;
    wkResult r = f(t, 0, &ft);
    if (r != kWkSuccess) return r;
    // Starting exactly on a zero, the search moves off it, so that a caller continuing from an
    // event gets the following one.
    while (ft == 0.0) {
        t += kSearchStep;
        if (t > limit) return kTideNotPossible;
        if ((r = f(t, 0, &ft)) != kWkSuccess) return r;
    }
    const bool rising = ft < 0;
    const double sign = ft > 0 ? -1.0 : 1.0;
    while (t <= limit) {
        ft *= sign;
        // The function changes by at most b1 per second, so it cannot reach zero earlier than
        // this. A value of 0.5 with a bound of 0.002 allows a step of 250 s.
        double step = b1 != 0.0 ? std::floor(std::fabs(ft) / b1) : 0.0;
        if (b2 != 0.0) {
            double fp = 0;
            if ((r = f(t, 1, &fp)) != kWkSuccess) return r;
            fp *= sign;
            // The slope needs at least s2 seconds to change sign. If the function is moving away
            // from zero, that time comes on top of the first step. If it is approaching, it keeps
            // rising for s2 seconds, so at most one zero lies in that span and the sign at its end
            // reveals it.
            const double s2 = std::floor(std::fabs(fp) / b2);
            step = fp < 0 ? step + s2 : std::max(step, s2);
        }
        // Written as a negation so that a NaN step also becomes the minimum; without a minimum the
        // search could stand still near a zero.
        if (!(step >= kSearchStep)) step = kSearchStep;
        // The cap of a day also keeps an infinite step, from a tiny bound, convertible to an
        // integer.
        step = std::min<double>(step, 86400.0);
        int64_t u = t + static_cast<int64_t>(step);
        double fu = 0;
        if ((r = f(u, 0, &fu)) != kWkSuccess) return r;
        // A sample exactly on zero shows no side and would be refused by FindZeroBetween, so the
        // end is moved on until it has a sign. A zero that is touched without a change of sign is
        // passed over.
        while (fu == 0.0) {
            u += kSearchStep;
            if (u > limit) return kTideNotPossible;
            if ((r = f(u, 0, &fu)) != kWkSuccess) return r;
        }
        if (fu * sign > 0) {
            if ((r = FindZeroBetween(f, t, u, out)) != kWkSuccess) return r;
            *risingOut = rising;
            return kWkSuccess;
        }
        t = u;
        ft = fu;
    }
    return kTideNotPossible;
}

// Fills bounds[n] with an upper limit for the n-th derivative of the normalised value: no cosine
// exceeds 1, so the sum of weight times speed to the power n limits it. The base year's weights of
// component 0 are used, with a tenth added. The decoders do not clear boundsReady, so a station
// object needs InitHarmonicStation before it takes new constants.
wkResult EnsureBounds(HarmonicStation* s)
{
    if (s->boundsReady) return kWkSuccess;
    const CwkTideContext& c = *s->context;
    for (int32_t n = 0; n < 4; ++n) {
        double sum = 0;
        for (int32_t i = 0; i < c.count; ++i) sum += s->weights[0][0][i] * std::pow(c.speed[i], n);
        s->bounds[n] = 1.1 * sum;
    }
    s->boundsReady = true;
    return kWkSuccess;
}

// Value or derivative of left + W * (right - left), where W is BlendWeight. The order must not
// exceed 2, the size of the arrays and the highest derivative BlendWeight has.
wkResult Blend(HarmonicStation* s, int32_t component, int32_t left, int32_t right, int64_t t, double x,
               int32_t order, double* out)
{
    double l[3] = {}, rr[3] = {};
    // The product rule needs the lower derivatives of both years too, not just the one asked for.
    for (int32_t k = 0; k <= order; ++k) {
        wkResult r = HarmonicDerivative(s, component, left, t, k, &l[k]);
        if (r != kWkSuccess) return r;
        if ((r = HarmonicDerivative(s, component, right, t, k, &rr[k])) != kWkSuccess) return r;
    }
    // The weight runs from the earlier year (x = -1) to the later one
    // (x = +1); its derivatives carry the product rule's terms.
    double result = l[order];
    // Runs through the binomial coefficients, divided by the blend span once per derivative of the
    // weight, because BlendWeight differentiates by x and not by seconds. For order 2 the values
    // are 1, 2/3600 and 1/3600 squared.
    double c = 1.0;
    for (int32_t k = 0; k <= order; ++k) {
        result += c * BlendWeight(x, k) * (rr[order - k] - l[order - k]);
        c = c * (order - k) / (k + 1) / static_cast<double>(kBlendSpan);
    }
    *out = result;
    return kWkSuccess;
}

// Reads into the context's one record buffer, which the next read overwrites; take the needed
// fields out before calling it again.
wkResult ReadRecord(CwkTideContext& c, int32_t serviceId, uint32_t pos, bool continuation, uint32_t length,
                    RecordReader* out)
{
    const wkResult r = c.source->ReadPortRecord(serviceId, pos, continuation, std::span<uint8_t>(c.record));
    if (r != kWkSuccess) return r;
    *out = RecordReader::FromBuffer(c.record, sizeof c.record, length);
    return kWkSuccess;
}

// Leaves the no-value marker as it is; multiplied, it would pass for an ordinary number.
double Scaled(double v, double factor)
{
    return IsNoValue(v) ? v : v * factor;
}

}  // namespace

// Resets the caches and flags along with the constants. The context is borrowed and must outlive
// the station's use.
void InitHarmonicStation(HarmonicStation* station, CwkTideContext* context, bool crossing)
{
    *station = HarmonicStation{};
    station->context = context;
    station->crossing = crossing;
}

// The first of the two years to load for a date. 1 January 2024 gives 2023, so that the blend
// around that New Year has both its years; 2 January 2024 gives 2024, with 2025 as the second.
int32_t BaseYearOfDate(int32_t date)
{
    const int32_t year = YearOfDate(date);
    return (DayOf(date) == 1 && MonthOf(date) == 1) ? year - 1 : year;
}

namespace {

// The constituent table's header into the context: its first year, years
// and constituents. A table of no years, or of more constituents or years
// than any chart carries, is damaged.
wkResult ReadConstituentHeader(CwkTideContext& c)
{
    if (c.source == nullptr) return kTideNoContext;
    uint8_t buffer[4 + 12];
    const wkResult r = c.source->ReadTableEntry(0, 0, 12, std::span<uint8_t>(buffer, sizeof buffer));
    if (r != kWkSuccess) return r;
    const RecordReader header = RecordReader::FromBuffer(buffer, sizeof buffer, 12);
    if (!header.Has(0, 12)) return StationDamaged(kTideSectionMissing);
    const uint32_t first = header.U32(0), years = header.U32(4), count = header.U32(8);
    if (count > kMaxConstituents) return StationDamaged(kTideTooManyConstituents);
    // Tested while still unsigned, so the casts below cannot overflow and the context keeps its
    // former values if the table is refused.
    if (years == 0 || years > 1000 || first > 3000) return StationDamaged(kTideBaseYearOutside);
    c.firstYear = static_cast<int32_t>(first);
    c.yearCount = static_cast<int32_t>(years);
    c.tableCount = static_cast<int32_t>(count);
    return kWkSuccess;
}

// A constituent's speed, and its V0+u and node factor of a year: a
// prediction cannot do without them.
bool ConstituentValues(double speed, double argument, double factor)
{
    return !IsNoValue(speed) && !IsNoValue(argument) && !IsNoValue(factor);
}

}  // namespace

// Loads speeds, arguments and node factors of the base year and the one after. The context's
// baseYear and count must be set beforehand; the decoders get the count from the main port's
// record.
wkResult LoadConstituentYear(HarmonicStation* station)
{
    CwkTideContext& c = *station->context;
    wkResult r = ReadConstituentHeader(c);
    if (r != kWkSuccess) return r;
    // A date beyond a sound table's years is not damage.
    const int32_t last = c.firstYear + c.yearCount - 1;
    if (c.baseYear < c.firstYear || c.baseYear > last) return kTideBaseYearOutside;
    // Constituents are matched by position: the station's pair i belongs to the table's
    // constituent i, so a station cannot have more than the table.
    if (c.count > c.tableCount) return StationDamaged(kTideNotPossible);
    // The pairs of the base year and, inside the table, of the year after.
    const uint32_t pairs = c.baseYear < last ? 2 : 1;
    // A row is the speed in 4 bytes, then 8 bytes per year: argument and factor. With a table from
    // 1970 and a base year of 1973 the pairs start at 4 + 8 * 3 = 28.
    const uint32_t at = 4 + 8 * static_cast<uint32_t>(c.baseYear - c.firstYear);
    uint8_t buffer[4 + 16];
    for (int32_t i = 0; i < c.count; ++i) {
        // Entry 0 is the table's header, so the constituents start at 1.
        const uint32_t entry = static_cast<uint32_t>(i + 1);
        if ((r = c.source->ReadTableEntry(entry, 0, 4, std::span<uint8_t>(buffer, 8))) != kWkSuccess) return r;
        const double speed = RecordReader::FromBuffer(buffer, 8, 4).Float(0);
        if ((r = c.source->ReadTableEntry(entry, at, 8 * pairs, std::span<uint8_t>(buffer, 4 + 8 * pairs))) !=
            kWkSuccess) {
            return r;
        }
        const RecordReader row = RecordReader::FromBuffer(buffer, 4 + 8 * pairs, 8 * pairs);
        c.speed[i] = speed * kArcSecondsToRadians;
        // If the base year is the table's last, the second year is filled with zeros. YearIndex
        // refuses that year, so the zeros never reach a prediction.
        for (uint32_t y = 0; y < 2; ++y) {
            const double v = y < pairs ? row.Float(8 * y) : 0.0;
            const double f = y < pairs ? row.Float(8 * y + 4) : 0.0;
            if (!ConstituentValues(speed, v, f)) return StationDamaged(kTideNoData);
            c.argument[y][i] = v * kDegreesToRadians;
            c.factor[y][i] = f;
        }
    }
    return kWkSuccess;
}

// Also refreshes the context's firstYear, yearCount and tableCount. On failure the outputs are
// left untouched.
wkResult ConstituentTableYears(CwkTideContext* context, int32_t* first, int32_t* last)
{
    const wkResult r = ReadConstituentHeader(*context);
    if (r != kWkSuccess) return r;
    *first = context->firstYear;
    *last = context->firstYear + context->yearCount - 1;
    return kWkSuccess;
}

// Checks the first count rows over all the table's years, whereas LoadConstituentYear looks at
// two. Rows checked before are skipped, so asking again for the same or a smaller count reads
// nothing.
wkResult CheckConstituentRows(CwkTideContext* context, int32_t count)
{
    CwkTideContext& c = *context;
    if (count <= c.tableRowsChecked) return kWkSuccess;
    wkResult r = ReadConstituentHeader(c);
    if (r != kWkSuccess) return r;
    if (count > c.tableCount) return StationDamaged(kTideNotPossible);
    // Ten years make a row of 84 bytes. The header check allows at most 1000 years, which limits
    // the buffer below.
    const uint32_t length = 4 + 8 * static_cast<uint32_t>(c.yearCount);
    std::vector<uint8_t> buffer(4 + length);
    for (int32_t i = c.tableRowsChecked; i < count; ++i) {
        r = c.source->ReadTableEntry(static_cast<uint32_t>(i + 1), 0, length, buffer);
        if (r != kWkSuccess) return r;
        const RecordReader row = RecordReader::FromBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()), length);
        for (uint32_t y = 0; y < static_cast<uint32_t>(c.yearCount); ++y) {
            if (!ConstituentValues(row.Float(0), row.Float(4 + 8 * y), row.Float(8 + 8 * y)))
                return StationDamaged(kTideNoData);
        }
    }
    // Moved on only after the new rows have passed, so a failed check is repeated on the next
    // call.
    c.tableRowsChecked = count;
    return kWkSuccess;
}

// Makes each weight factor * amplitude / normaliser, where the normaliser is the larger of the
// loaded years' sums of factor * amplitude. Amplitudes 1.0 and 0.5 with factors 1.0 and 1.2 sum to
// 1.6 and give weights 0.625 and 0.375. Both years share one normaliser, so Blend can mix their
// values directly. The context's requestedYear must lie inside the table.
wkResult ComputeConstituentWeights(HarmonicStation* station, int32_t component)
{
    const CwkTideContext& c = *station->context;
    const int32_t last = c.firstYear + c.yearCount - 1;
    if (c.requestedYear < c.firstYear || c.requestedYear > last) return kTideYearOutside;
    const int32_t years = c.baseYear < last ? 2 : 1;
    double& d = station->normaliser[component];
    // A normaliser that is already set is kept; the decoders zero it first to have it computed
    // from the new amplitudes.
    if (d == 0.0) {
        for (int32_t y = 0; y < years; ++y) {
            double sum = 0;
            for (int32_t i = 0; i < c.count; ++i) {
                if (station->amplitude[component][i] != 0.0) sum += c.factor[y][i] * station->amplitude[component][i];
            }
            d = std::max(d, sum);
        }
        // A station without amplitudes (or a table without node factors)
        // has nothing to predict.
        if (!(d > 0.0)) {
            d = 0.0;
            return StationDamaged(kTideNotPossible);
        }
    }
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t i = 0; i < c.count; ++i) {
            const double a = station->amplitude[component][i];
            station->weights[component][y][i] = a == 0.0 ? 0.0 : c.factor[y][i] * a / d;
        }
    }
    return kWkSuccess;
}

namespace {

// Reads n amplitude and phase pairs from `at` into a component.
void ReadPairs(HarmonicStation* s, const RecordReader& rec, uint32_t at, int32_t component, double unit)
{
    // The phases go into the context and not into the station. The context's count must already be
    // that of this record.
    CwkTideContext& c = *s->context;
    for (int32_t i = 0; i < c.count; ++i) {
        const double a = rec.Float(at + 8 * static_cast<uint32_t>(i));
        const double g = rec.Float(at + 8 * static_cast<uint32_t>(i) + 4);
        // A constituent without both values takes no part in the sums.
        const bool usable = !IsNoValue(a) && !IsNoValue(g);
        // A zero amplitude gives a zero weight, which the summing loops skip.
        s->amplitude[component][i] = usable ? a * unit : 0.0;
        c.phase[component][i] = usable ? g * kDegreesToRadians : 0.0;
        if (component == 0) c.amplitude[i] = s->amplitude[component][i];
    }
}

// The station's mainPort is the position of the main port's header in the same service.
wkResult ReadMainHeader(HarmonicStation* s, int32_t serviceId, const StationHeader& header, StationHeader* main,
                        uint32_t* mainPos)
{
    *mainPos = header.mainPort;
    const wkResult r = s->context->source->ReadStationHeader(serviceId, header.mainPort, main);
    if (r != kWkSuccess) return r;
    // A main port carries constants of its own: it is no secondary station.
    return IsHarmonicKind(main->fonte) && main->mainPort == 0 ? kWkSuccess : StationDamaged(kTideWrongMainPort);
}

// The head both station kinds share. A secondary station's own record (its
// fields read by `fields`) and its main port's header, which then gives the
// kind; a main station is its own main port.
template <class Fields>
wkResult ReadSecondaryHead(HarmonicStation* s, int32_t serviceId, uint32_t headerPos, const StationHeader& header,
                           uint16_t* fonte, StationHeader* main, uint32_t* mainPos, Fields fields)
{
    *main = header;
    *mainPos = headerPos;
    // No main port means the station is its own: fonte and the secondary flag stay as they are,
    // and the caller goes on with the given header.
    if (header.mainPort == 0) return kWkSuccess;
    s->secondary = true;
    RecordReader rec(nullptr, 0);
    wkResult r = ReadRecord(*s->context, serviceId, headerPos, false, header.sourceDataLen, &rec);
    if (r != kWkSuccess) return r;
    s->ownZone = rec.Zone(2);
    // The corrections are taken out now, because reading the main port's record reuses the buffer.
    fields(rec);
    if ((r = ReadMainHeader(s, serviceId, header, main, mainPos)) != kWkSuccess) return r;
    *fonte = main->fonte;
    return kWkSuccess;
}

// The main port's record of n constituents, and the zones it gives.
wkResult ReadMainRecord(HarmonicStation* s, int32_t serviceId, uint32_t mainPos, const StationHeader& main, int32_t n,
                        RecordReader* rec)
{
    // Checked before it is stored, as the count then bounds the loops over the constituent arrays.
    if (n > kMaxConstituents) return StationDamaged(kTideTooManyConstituents);
    s->context->count = n;
    const wkResult r = ReadRecord(*s->context, serviceId, mainPos, false, main.sourceDataLen, rec);
    if (r != kWkSuccess) return r;
    s->mainZone = rec->Zone(2);
    // A secondary station already has its own zone from its own record; for a main port the two
    // are the same. The difference in the next line needs ownZone settled.
    if (!s->secondary) s->ownZone = s->mainZone;
    s->userMinusZone = s->context->userOffset - s->ownZone;
    return kWkSuccess;
}

}  // namespace

// Decodes a tide station. The context must hold the user offset, base year and requested year
// beforehand. The steps depend on each other: the main port's record gives the count, the count
// governs the year table, and the weights need both. After a failure the station is partly filled
// and not usable.
wkResult DecodeHarmonicTideStation(HarmonicStation* station, int32_t serviceId, uint32_t headerPos,
                                   const StationHeader& header, uint16_t* fonte)
{
    if (station->context->source == nullptr) return kTideNoContext;
    StationHeader main;
    uint32_t mainPos = 0;
    wkResult r = ReadSecondaryHead(station, serviceId, headerPos, header, fonte, &main, &mainPos,
                                   [station](const RecordReader& rec) {
                                       station->hwDiff = MinutesToSeconds(rec.Float(4));
                                       station->hwRatio = rec.Float(8);
                                       station->hwOffset = rec.Float(12);
                                       station->lwDiff = MinutesToSeconds(rec.Float(16));
                                       station->lwRatio = rec.Float(20);
                                       station->lwOffset = rec.Float(24);
                                   });
    if (r != kWkSuccess) return r;
    // The unit follows from the main port's kind, known only now, and applies to the secondary's
    // height offsets as well as to the main port's amplitudes.
    const double unit = UnitOf(main.fonte) == 1 ? kStationFeet : 1.0;
    station->hwOffset = Scaled(station->hwOffset, unit);
    station->lwOffset = Scaled(station->lwOffset, unit);
    station->hydraulic = false;
    // 36 bytes of fixed fields, then 8 per constituent: a length of 332 gives 37. A shorter record
    // gives none, which ComputeConstituentWeights then reports as damage.
    const int32_t n = main.sourceDataLen >= 36 ? (main.sourceDataLen - 36) / 8 : 0;
    RecordReader rec(nullptr, 0);
    if ((r = ReadMainRecord(station, serviceId, mainPos, main, n, &rec)) != kWkSuccess) return r;
    for (int32_t k = 0; k < 4; ++k) station->refHeights[k] = Scaled(rec.Float(16 + 4 * static_cast<uint32_t>(k)), unit);
    station->mean[0] = Scaled(rec.Float(32), unit);
    ReadPairs(station, rec, 36, 0, unit);
    if ((r = LoadConstituentYear(station)) != kWkSuccess) return r;
    station->normaliser[0] = 0.0;
    return ComputeConstituentWeights(station, 0);
}

// Decodes a current station the way DecodeHarmonicTideStation does a tide station, with the same
// preconditions, but with flood and ebb corrections and, for some layouts, a second component with
// its own mean and normaliser.
wkResult DecodeHarmonicCurrentStation(HarmonicStation* station, int32_t serviceId, uint32_t headerPos,
                                      const StationHeader& header, uint16_t* fonte)
{
    CwkTideContext& c = *station->context;
    if (c.source == nullptr) return kTideNoContext;
    StationHeader main;
    uint32_t mainPos = 0;
    wkResult r = ReadSecondaryHead(station, serviceId, headerPos, header, fonte, &main, &mainPos,
                                   [station](const RecordReader& rec) {
                                       station->sbfDiff = MinutesToSeconds(rec.Float(4));
                                       station->floodDiff = MinutesToSeconds(rec.Float(8));
                                       station->sbeDiff = MinutesToSeconds(rec.Float(12));
                                       station->ebbDiff = MinutesToSeconds(rec.Float(16));
                                       station->floodRatio = rec.Float(20);
                                       station->ebbRatio = rec.Float(24);
                                       // The directions are optional: read only when
                                       // their whole field lies inside the record.
                                       const double fd = rec.Float(44), ed = rec.Float(60);
                                       // Minus one marks a missing direction, since 0 is a real
                                       // one.
                                       station->secFloodDir = IsNoValue(fd) ? -1.0 : fd;
                                       station->secEbbDir = IsNoValue(ed) ? -1.0 : ed;
                                   });
    if (r != kWkSuccess) return r;
    station->hydraulic = UnitOf(main.fonte) == 2;
    station->layout = LayoutOf(main.fonte);
    station->components = (station->layout == 8 || station->layout == 12) ? 2 : 1;
    const int32_t len = main.sourceDataLen;
    // Two components take 16 bytes per constituent, and the second mean adds 4 to the fixed 44. A
    // length of 640 gives (640 - 48) / 16 = 37.
    const int32_t n = station->components == 1 ? (len >= 44 ? (len - 44) / 8 : 0) : (len >= 48 ? (len - 48) / 16 : 0);
    RecordReader rec(nullptr, 0);
    if ((r = ReadMainRecord(station, serviceId, mainPos, main, n, &rec)) != kWkSuccess) return r;
    const double fd = rec.Float(20), ed = rec.Float(36);
    // Recorded before missing directions become 0, which could not be told from a true direction
    // afterwards.
    station->directionsKnown = !IsNoValue(fd) && !IsNoValue(ed);
    station->floodDir = IsNoValue(fd) ? 0.0 : fd;
    station->ebbDir = IsNoValue(ed) ? 0.0 : ed;
    station->mean[0] = rec.Float(40);
    ReadPairs(station, rec, 44, 0, 1.0);
    if ((r = LoadConstituentYear(station)) != kWkSuccess) return r;
    station->normaliser[0] = 0.0;
    if ((r = ComputeConstituentWeights(station, 0)) != kWkSuccess) return r;
    if (station->components == 2) {
        // The second component is in the continuation: its mean, then n pairs from byte 4. This
        // read replaces the main record in the buffer, so component 0 is finished first. The year
        // table serves both components and is not loaded again.
        if ((r = ReadRecord(c, serviceId, mainPos, true, 4 + 8 * static_cast<uint32_t>(n), &rec)) != kWkSuccess) {
            return r;
        }
        station->mean[1] = rec.Float(0);
        ReadPairs(station, rec, 4, 1, 1.0);
        station->normaliser[1] = 0.0;
        if ((r = ComputeConstituentWeights(station, 1)) != kWkSuccess) return r;
    }
    return kWkSuccess;
}

// Start of a year in internal time, refused outside the table. TideValueAt relies on that refusal
// to learn that no following year exists.
wkResult YearStart(const HarmonicStation& station, int32_t year, int64_t* start)
{
    const CwkTideContext& c = *station.context;
    if (year < c.firstYear || year > c.firstYear + c.yearCount - 1) return kTideYearOutside;
    BrokenTime b;
    // Counted as in the C library's broken-down time: years from 1900 and months from 0, so 2024
    // becomes 124.
    b.year = year - 1900;
    b.month = 0;
    b.day = 1;
    int64_t s = 0;
    if (MakeTime(b, &s) != kCalOk) return kTideBadDateTime;
    *start = s + station.userMinusZone;
    return kWkSuccess;
}

// Weight of the later year, rising from 0 at x = -1 through 0.5 at x = 0 to 1 at x = 1, or its
// derivative by x. First and second derivatives are zero at both ends, so the blended curve joins
// the unblended ones without a kink.
double BlendWeight(double x, int32_t order)
{
    const double x2 = x * x;
    if (x2 >= 1.0) return (order == 0 && x > 0) ? 1.0 : 0.0;
    switch (order) {
    case 0:
        return x * (x2 * (3 * x2 - 10) + 15) / 16 + 0.5;
    case 1:
        return (x2 * (x2 - 2) + 1) * 0.9375;
    case 2:
        return 3.75 * x * (x2 - 1);
    default:
        return 0.0;
    }
}

// Sums the constituents for one year's constants, without blending. The result is normalised:
// multiply by the component's normaliser to get a height or speed.
wkResult HarmonicDerivative(HarmonicStation* station, int32_t component, int32_t year, int64_t t, int32_t order,
                            double* out)
{
    const CwkTideContext& c = *station->context;
    const int32_t idx = YearIndex(*station, year);
    if (idx < 0) return kTideYearOutside;
    int64_t start = 0;
    // The neighbouring year of a blend is not the cached one, so its start is computed afresh.
    if (year == station->cachedYear) {
        start = station->yearStart;
    } else {
        const wkResult r = YearStart(*station, year, &start);
        if (r != kWkSuccess) return r;
    }
    // Seconds since the start of the year, shifted by the main port's zone even for a secondary
    // station, because the constants are the main port's.
    const double tau = static_cast<double>(t + station->mainZone - start);
    const double shift = order * kDerivativeQuarterTurn;
    const double* q = station->weights[component][idx];
    const double* v = c.argument[idx];
    const double* g = c.phase[component];
    double sum = 0;
    for (int32_t i = 0; i < c.count; ++i) {
        if (q[i] == 0.0) continue;
        double w = 1.0;
        // Each differentiation brings out the speed as a factor. For order 1 the term becomes
        // speed * cos(angle + 90 degrees), that is -speed * sin(angle).
        for (int32_t k = 0; k < order; ++k) w *= c.speed[i];
        sum += q[i] * w * TableCos(shift + c.speed[i] * tau + v[i] - g[i]);
    }
    *out = sum;
    return kWkSuccess;
}

// Normalised value or derivative at any time within the loaded years. It chooses the year, keeps
// its limits cached in the station and blends within an hour of New Year.
wkResult TideValueAt(HarmonicStation* station, int32_t component, int64_t t, int32_t order, double* out)
{
    CwkTideContext& c = *station->context;
    int32_t year = 0;
    wkResult r = YearOfTime(*station, t, &year);
    if (r != kWkSuccess) return r;
    if (year != station->cachedYear) {
        int64_t start = 0, next = 0;
        if ((r = YearStart(*station, year, &start)) != kWkSuccess) return r;
        // Failure is normal here: in the table's last year there is no next start, and the blend
        // towards it is left out.
        const bool hasNext = YearStart(*station, year + 1, &next) == kWkSuccess;
        station->cachedYear = year;
        station->yearStart = start;
        station->nextStart = next;
        station->hasNext = hasNext;
        c.requestedYear = year;
    }
    if (t < station->yearStart || (station->hasNext && t >= station->nextStart)) return kTideNotPossible;
    // Higher orders come from the single year, since the blend has no derivatives beyond the
    // second.
    if (order <= 2) {
        // In the hour after New Year x runs from 0 to 1: 900 s gives 0.25 and a weight of about
        // 0.72 for the new year. In the hour before, x runs from -1 to 0, and 900 s give about
        // 0.28. If the neighbouring year is not loaded, the current one is used alone.
        if (t - station->yearStart < kBlendSpan && year > c.firstYear && YearIndex(*station, year - 1) >= 0) {
            return Blend(station, component, year - 1, year, t,
                         static_cast<double>(t - station->yearStart) / kBlendSpan, order, out);
        }
        if (station->hasNext && station->nextStart - t < kBlendSpan && YearIndex(*station, year + 1) >= 0) {
            return Blend(station, component, year, year + 1, t,
                         -static_cast<double>(station->nextStart - t) / kBlendSpan, order, out);
        }
    }
    return HarmonicDerivative(station, component, year, t, order, out);
}

// Turns the normalised value into a height or speed.
wkResult ComponentHeight(HarmonicStation* station, int32_t component, int64_t t, int32_t order, double* out)
{
    double v = 0;
    const wkResult r = TideValueAt(station, component, t, order, &v);
    if (r != kWkSuccess) return r;
    const double d = station->normaliser[component];
    // Derivatives carry no mean and are those of the plain sum, for hydraulic stations too.
    // FindZeroBetween uses them just to choose a step inside its bracket, so its result does not
    // depend on them.
    if (order != 0) {
        *out = v * d;
        return kWkSuccess;
    }
    // Found here and not on decoding, so the times of highs and lows can still be had from a
    // station without a mean.
    if (IsNoValue(station->mean[component])) return StationDamaged(kTideNoData);
    // A hydraulic station takes the root of the sum's size and keeps its sign: -4 becomes -2. The
    // mean is added after the root.
    const double scaled = station->hydraulic ? SignOf(v) * std::sqrt(std::fabs(v * d)) : v * d;
    *out = scaled + station->mean[component];
    return kWkSuccess;
}

wkResult TideHeight(HarmonicStation* station, int64_t t, int32_t order, double* out)
{
    return ComponentHeight(station, 0, t, order, out);
}

// The next extreme after t is a zero of the first derivative. Normalised values suffice, as
// neither the normaliser nor the mean moves an extreme.
wkResult NextHighOrLow(HarmonicStation* station, int64_t t, TideEvent* out)
{
    EnsureBounds(station);
    const SearchFunction f{station, 1, false, 0.0};
    bool rising = false;
    int64_t at = 0;
    // The function searched is already the first derivative, so its own two derivatives are
    // limited by bounds 2 and 3.
    const wkResult r = NextZero(f, t, station->bounds[2], station->bounds[3], &at, &rising);
    if (r != kWkSuccess) return r;
    out->time = at;
    // The derivative rose through zero: a low; it fell: a high.
    out->type = rising ? 1 : 0;
    return kWkSuccess;
}

// Finds where the value passes crossingLevel between t1 and t2. The caller passes an interval that
// ends at the next extreme, so at most one crossing is expected in it.
wkResult FindCrossing(HarmonicStation* station, int64_t t1, int64_t t2, TideEvent* out)
{
    const SearchFunction f{station, 0, true, station->crossingLevel};
    double f1 = 0, f2 = 0;
    wkResult r = f(t1, 0, &f1);
    if (r != kWkSuccess) return r;
    if ((r = f(t2, 0, &f2)) != kWkSuccess) return r;
    if (f1 == f2) return kTideNotPossible;
    // One end may be exactly on the level; the other then decides the sense. From 0 to -0.8 is
    // falling and gives slack before ebb. The type is set even where no crossing follows, so it
    // counts only on success.
    const bool rising = f1 < 0 || f2 > 0;
    out->type = rising ? kSlackBeforeFlood : kSlackBeforeEbb;
    if (f1 == 0.0) {
        out->time = t1;
        return kWkSuccess;
    }
    if (f2 == 0.0) {
        out->time = t2;
        return kWkSuccess;
    }
    // Both ends on the same side is an ordinary outcome, which NextTideEvent takes as a sign to
    // return the extreme.
    if ((f1 < 0) == (f2 < 0)) return kTideNoEvent;
    return FindZeroBetween(f, t1, t2, &out->time);
}

// Returns the earlier of the next extreme and, if wanted, the crossing before it. When a crossing
// comes first, the extreme is kept for the next call: with a crossing at 3000 and a high at 5000,
// the call from 3000 takes the high from the cache instead of searching again.
wkResult NextTideEvent(HarmonicStation* station, int64_t t, bool withCrossings, TideEvent* out)
{
    TideEvent extreme;
    if (station->eventCacheValid && t == station->eventCacheStart) {
        extreme.time = station->eventCacheTime;
        extreme.type = station->eventCacheHigh ? 0 : 1;
    } else {
        const wkResult r = NextHighOrLow(station, t, &extreme);
        if (r != kWkSuccess) return r;
        // An event that does not advance would keep a caller's loop at the same place.
        if (extreme.time <= t) return kTideNotPossible;
    }
    if (withCrossings && station->crossing) {
        TideEvent crossing;
        const wkResult r = FindCrossing(station, t, extreme.time, &crossing);
        // A zero exactly at the start is the event the caller came from.
        if (r == kWkSuccess && crossing.time > t) {
            if (crossing.time > extreme.time) return kTideNotPossible;
            station->eventCacheValid = true;
            station->eventCacheStart = crossing.time;
            station->eventCacheTime = extreme.time;
            station->eventCacheHigh = extreme.type == 0;
            *out = crossing;
            return kWkSuccess;
        }
        if (r != kWkSuccess && r != kTideNoEvent) return r;
    }
    // The extreme is handed out, so nothing is left to remember.
    station->eventCacheValid = false;
    *out = extreme;
    return kWkSuccess;
}

// Sum of just the slow constituents, about which the daily tide swings. It is normalised like
// TideValueAt, so the two can be subtracted, but it is not blended at New Year.
wkResult LongPeriodLevel(HarmonicStation* station, int64_t t, double* out)
{
    const CwkTideContext& c = *station->context;
    int32_t year = 0;
    wkResult r = YearOfTime(*station, t, &year);
    if (r != kWkSuccess) return r;
    const int32_t idx = YearIndex(*station, year);
    if (idx < 0) return kTideYearOutside;
    int64_t start = 0;
    if ((r = YearStart(*station, year, &start)) != kWkSuccess) return r;
    const double tau = static_cast<double>(t + station->mainZone - start);
    double sum = 0;
    for (int32_t i = 0; i < c.count; ++i) {
        const double q = station->weights[0][idx][i];
        if (q == 0.0 || c.speed[i] >= kSlowSpeed) continue;
        sum += q * TableCos(c.speed[i] * tau + c.argument[idx][i] - c.phase[0][i]);
    }
    *out = sum;
    return kWkSuccess;
}

// Applies the corrections for high and low water in proportion to where the main port's tide
// stands between them. The weight w is 0.5 at high water, which yields exactly the high
// corrections, and -0.5 at low water, which yields the low ones.
wkResult SecondaryHeight(HarmonicStation* station, int64_t t, double highDiff, double lowDiff, double highRatio,
                         double lowRatio, double highOffset, double lowOffset, double* out)
{
    if (t <= 3 * kSecondaryWindow) return kTideTooEarly;
    wkResult r;
    // Computed for the first time asked and then kept for the station's later heights.
    if (!station->longPeriodReady) {
        if ((r = LongPeriodLevel(station, t, &station->longPeriod)) != kWkSuccess) return r;
        station->longPeriodReady = true;
    }
    const double level = station->longPeriod;
    // The state of the tide is judged at a time moved by the mean difference: with 600 and 1200 s,
    // 900 s earlier.
    const int64_t t1 = t - static_cast<int64_t>((highDiff + lowDiff) / 2);
    double b = 0;
    if ((r = TideValueAt(station, 0, t1, 0, &b)) != kWkSuccess) return r;
    b -= level;
    // The largest value stands for no stored extreme and forces a search.
    const int64_t lowAway = station->lowValid ? std::llabs(station->lowTime - t1) : INT64_MAX;
    const int64_t highAway = station->highValid ? std::llabs(station->highTime - t1) : INT64_MAX;
    // A stored low more than 15 h away is renewed while the tide is above the level, when w uses
    // the high and the change does not show. Below the level it is kept up to 45 h. The high is
    // treated in the mirrored way.
    const bool findLow = lowAway > 3 * kSecondaryWindow || (lowAway > kSecondaryWindow && b > 0);
    const bool findHigh = highAway > 3 * kSecondaryWindow || (highAway > kSecondaryWindow && b < 0);
    if (findLow || findHigh) {
        if (findLow) station->lowValid = false;
        if (findHigh) station->highValid = false;
        // Walks from extreme to extreme through 15 h on either side and keeps the lowest low and
        // highest high, touching only the one to be renewed.
        int64_t s = t1 - kSecondaryWindow;
        for (int32_t guard = 0; guard < 64 && s <= t1 + kSecondaryWindow; ++guard) {
            TideEvent e;
            if ((r = NextHighOrLow(station, s, &e)) != kWkSuccess) return r;
            if (e.time <= s || e.time > t1 + kSecondaryWindow) break;
            double v = 0;
            if ((r = TideValueAt(station, 0, e.time, 0, &v)) != kWkSuccess) return r;
            if (e.type == 1 && findLow && (!station->lowValid || v < station->lowValue)) {
                station->lowValid = true;
                station->lowValue = v;
                station->lowTime = e.time;
            }
            if (e.type == 0 && findHigh && (!station->highValid || v > station->highValue)) {
                station->highValid = true;
                station->highValue = v;
                station->highTime = e.time;
            }
            s = e.time;
        }
    }
    // The level must lie strictly between low and high; otherwise the division below could be by
    // zero or give w the wrong scale.
    if (!station->lowValid || !station->highValid || !(station->lowValue < level) || !(station->highValue > level)) {
        return kTideNotPossible;
    }
    // With a level of 0.1, a high of 0.7 and a value of 0.4, w is 0.15 / 0.6 = 0.25. Ratios of 1.2
    // for high and 0.8 for low then give 1.0 + 0.4 * 0.25 = 1.1.
    const double w = (b / 2) / std::fabs((b > 0 ? station->highValue : station->lowValue) - level);
    // The mean difference is already in t1; this adds the share of high or low, so that at high
    // water t2 is t - highDiff.
    const int64_t t2 = t1 - static_cast<int64_t>((highDiff - lowDiff) * w);
    double v = 0;
    if ((r = TideHeight(station, t2, 0, &v)) != kWkSuccess) return r;
    *out = ((highRatio + lowRatio) / 2 + (highRatio - lowRatio) * w) * v + (highOffset + lowOffset) / 2 +
           w * (highOffset - lowOffset);
    return kWkSuccess;
}

wkResult SecondaryTideHeight(HarmonicStation* station, int64_t t, double* out)
{
    const HarmonicStation& s = *station;
    return SecondaryHeight(station, t, s.hwDiff, s.lwDiff, s.hwRatio, s.lwRatio, s.hwOffset, s.lwOffset, out);
}

// Takes date and time as read on the main port's clock, for a secondary station as well.
wkResult InternalTime(const HarmonicStation& station, int32_t date, int32_t time, int64_t* t)
{
    int64_t s = 0;
    if (DateTimeToSeconds(0, date, time, &s) != kCalOk) return kTideBadDateTime;
    *t = s - station.mainZone;
    return kWkSuccess;
}

// Nearest minute, with 30 s going down: 90 becomes 60 and 91 becomes 120. The double remainder
// keeps it right for negative times.
int64_t RoundToMinute(int64_t t)
{
    const int64_t r = ((t % 60) + 60) % 60;
    return r <= 30 ? t - r : t - r + 60;
}

// Samples are 3 * divisor minutes apart: with a divisor of 2, sample 5 from 120000 is 123000.
int32_t SampleTime(int32_t time, int32_t k, int32_t divisor)
{
    // Advanced in HHMMSS arithmetic: hours may pass 23.
    return AddHhmmss(time, SecondsToHhmmss(int64_t{k} * divisor * 180));
}

// Twenty samples an hour, thinned by the divisor: 24 hours with a divisor of 2 give 240. The end
// of the span itself is not a sample.
int32_t CurveSamples(int32_t hours, int32_t divisor)
{
    if (divisor <= 0 || hours <= 0) return 0;
    return hours * 20 / divisor;
}

namespace {

// A height between the tides mixes the high and low corrections, so one missing value rules it
// out. HarmonicTideEvents needs just the set of the event at hand and does its own check.
bool TideSecondaryComplete(const HarmonicStation& s)
{
    return !IsNoValue(s.hwDiff) && !IsNoValue(s.hwRatio) && !IsNoValue(s.hwOffset) && !IsNoValue(s.lwDiff) &&
           !IsNoValue(s.lwRatio) && !IsNoValue(s.lwOffset);
}

wkResult HeightAt(HarmonicStation* station, int32_t date, int32_t time, TideRecord* out)
{
    int64_t t = 0;
    wkResult r = InternalTime(*station, date, time, &t);
    if (r != kWkSuccess) return r;
    double h = 0;
    r = station->secondary ? SecondaryTideHeight(station, t, &h) : TideHeight(station, t, 0, &h);
    if (r != kWkSuccess) return r;
    // A height of exactly zero counts as positive.
    out->state = h >= 0 ? kTidePositive : kTideNegative;
    out->time = time;
    out->height = h;
    return kWkSuccess;
}

}  // namespace

wkResult HarmonicTideValue(HarmonicStation* station, int32_t date, int32_t time, TideRecord* out)
{
    if (station->secondary && !TideSecondaryComplete(*station)) return StationDamaged(kTideNoData);
    return HeightAt(station, date, time, out);
}

wkResult HarmonicTideCurve(HarmonicStation* station, int32_t date, int32_t time, int32_t hours, int32_t divisor,
                           std::span<TideRecord> out)
{
    if (divisor <= 0) return kTideBadArgument;
    // Tested once, before any record of the curve is written.
    if (station->secondary && !TideSecondaryComplete(*station)) return StationDamaged(kTideNoData);
    return FillCurve(time, hours, divisor, out,
                     [&](TideRecord& rec, int32_t at) { return HeightAt(station, date, at, &rec); });
}

// Lists successive highs and lows from the start of the station's day, at most five. It goes on
// until the slots are full, so the later ones may hold events of the next day, marked as having no
// value.
wkResult HarmonicTideEvents(HarmonicStation* station, int32_t date, std::span<TideRecord> out)
{
    const size_t slots = std::min<size_t>(out.size(), 5);
    for (size_t i = 0; i < slots; ++i) out[i] = TideRecord{};
    int64_t t0 = 0;
    if (DateTimeToSeconds(station->ownZone, date, 0, &t0) != kCalOk) return kTideBadDateTime;
    HarmonicStation& s = *station;
    // Starts a quarter of an hour early, because an extreme just before midnight can round to
    // midnight and then belongs to this day.
    int64_t t = t0 - 900;
    if (s.secondary) {
        // The difference larger in size moves the start. With +1200 s for high water, a high at
        // the main port 1200 s before midnight reaches the secondary station at midnight and must
        // still be found.
        const double lead = (IsNoValue(s.lwDiff) || (!IsNoValue(s.hwDiff) && std::fabs(s.hwDiff) >= std::fabs(s.lwDiff)))
                                ? s.hwDiff
                                : s.lwDiff;
        if (!IsNoValue(lead)) t -= static_cast<int64_t>(lead);
    }
    size_t slot = 0;
    for (int32_t guard = 0; slot < slots && guard < 64; ++guard) {
        TideEvent e;
        wkResult r = NextTideEvent(station, t, false, &e);
        if (r != kWkSuccess) return r;
        t = e.time;
        double h = 0;
        if ((r = TideHeight(station, e.time, 0, &h)) != kWkSuccess) return r;
        const bool high = e.type == 0;
        int64_t when = e.time;
        uint8_t state = high ? kTideHighWater : kTideLowWater;
        if (s.secondary) {
            const double diff = high ? s.hwDiff : s.lwDiff;
            const double ratio = high ? s.hwRatio : s.lwRatio;
            const double offset = high ? s.hwOffset : s.lwOffset;
            // The slot is still used, with the main port's time and height, but its state says
            // that there is no value. Other events of the day are unaffected.
            if (IsNoValue(diff) || IsNoValue(ratio) || IsNoValue(offset)) {
                state = kTideNoValue;
            } else {
                when += static_cast<int64_t>(diff);
                h = h * ratio + offset;
            }
        }
        // Rounded before the date is compared, so a high at 23:59:40 counts for the next day.
        when = RoundToMinute(when);
        DateTimePair local;
        if (SecondsToDateTime(s.mainZone, when, &local) != kCalOk) return kTideBadDateTime;
        if (local.date != date) state = kTideNoValue;
        out[slot] = TideRecord{state, local.time, h};
        // An event before the day's start leaves its slot to the next one.
        if (when >= t0) ++slot;
    }
    return kWkSuccess;
}

}  // namespace chart_tides
