/*
 * Predicts tide heights and high and low waters from the constants of four constituents, M2, S2,
 * K1 and O1. DecodeFourConstituentStation must run first: it fills the station and ties it to a
 * day structure. FourConstituentHeight works from that day and calls SetUpTideDay again whenever
 * the local date changes, so even a height query modifies the station. NextExtreme searches the
 * height curve for turning points, and the events, values, curves and daily high waters are built
 * on it. A secondary port is predicted at its main port first; the extremes found there are then
 * corrected with the port's own differences.
 */
#include "charts/tides/four_constituent.h"

#include "charts/tides/harmonic_prediction.h"

#include <algorithm>
#include <cmath>

#include "charts/engine/geodesy.h"

namespace chart_tides {

namespace {

constexpr double kDegreesPerRadian = 57.2957795130823;  // degrees per radian
constexpr double kQuarterTurn = 1.5707963267945;
constexpr double kPi = 3.141592653589;
constexpr double kTwoPi = 6.283185307178;
// One second short of six hours: the test is inclusive, so events exactly six hours apart stay
// separate.
constexpr int64_t kSameTypeWindow = 21599;

double Mod360(double v)
{
    // fmod keeps the sign of its argument, so a negative angle needs one more turn: -30 becomes
    // 330.
    double r = std::fmod(v, 360.0);
    if (r < 0) r += 360.0;
    return r;
}

double SinD(double degrees)
{
    return TableSin(degrees / kDegreesPerRadian);
}

double CosD(double degrees)
{
    return TableCos(degrees / kDegreesPerRadian);
}

// One tidal term inside a constituent's group. It shares the station constants of that constituent
// and differs in astronomical argument and relative size.
struct Member {
    // Seven digits, one for each entry of the DoodsonArguments array; EquilibriumArgument turns
    // them into multipliers.
    const char* doodson;
    // Relative to the group's leading member, which has 1.0.
    double amplitude;
    int32_t node;  // 0 none, 1 M2, 2 L2, 3 K2, 4 K1, 5 J1, 6 O1
    // Degrees added to the member's angle.
    double addition;
};

// Amplitude factors f and phase corrections u in degrees, indexed by Member::node. Index 0 keeps
// the defaults 1 and 0, so a member without a correction needs no special case.
struct Node {
    double f[7] = {1, 1, 1, 1, 1, 1, 1};
    double u[7] = {};
};

// The groups stand in the order M2, S2, K1, O1, and the results of TideAstroArguments are indexed
// the same way, so they cannot be reordered alone. A null doodson ends a group shorter than seven;
// the first group fills its row and has no end mark.
constexpr Member kGroups[4][7] = {
    {{"2555555", 1.0, 1, 0}, {"2357555", 0.02534, 1, 30}, {"2375555", 0.03057, 1, 30}, {"2456555", 0.19146, 1, 15},
     {"2474555", 0.03636, 1, 15}, {"2636557", 0.00738, 1, -15}, {"2654557", 0.02827, 2, -15}},
    {{"2735555", 1.0, 0, 0}, {"2725565", 0.05861, 0, 0}, {"2755555", 0.27215, 3, 0}, {nullptr, 0, 0, 0}},
    {{"1655556", 1.0, 4, 0}, {"1625564", 0.01939, 0, 0}, {"1635554", 0.33093, 0, 0}, {"1675556", 0.01424, 0, 0},
     {"1754556", 0.05591, 5, 0}, {nullptr, 0, 0, 0}},
    {{"1455554", 1.0, 6, 0}, {"1257554", 0.02534, 6, 0}, {"1275554", 0.03056, 6, 0}, {"1356554", 0.19146, 6, 0},
     {"1374554", 0.03637, 6, 0}, {nullptr, 0, 0, 0}},
};

// Takes N and p in degrees, as DoodsonArguments returns them in entries 4 and 3.
Node NodeFactors(double N, double p)
{
    Node n;
    n.f[1] = 1.0004 - 0.0373 * CosD(N) + 0.0002 * CosD(2 * N);
    n.u[1] = -2.14 * SinD(N);
    // This correction is computed as a vector: x is f times the sine of u and y is f times the
    // cosine. Its length gives f[2] and its direction u[2], hence atan2(x, y) with the sine part
    // first.
    const double x = -0.2505 * SinD(2 * p) - 0.1102 * SinD(2 * p - N) - 0.0156 * SinD(2 * (p - N)) - 0.037 * SinD(N);
    const double y = 1 - 0.2505 * CosD(2 * p) - 0.1102 * CosD(2 * p - N) - 0.0156 * CosD(2 * (p - N)) - 0.037 * CosD(N);
    n.f[2] = std::sqrt(x * x + y * y);
    n.u[2] = std::atan2(x, y) * kDegreesPerRadian;
    n.f[3] = 1.0246 + 0.2863 * CosD(N) + 0.0083 * CosD(2 * N) - 0.0015 * CosD(3 * N);
    n.u[3] = -17.74 * SinD(N) + 0.68 * SinD(2 * N) - 0.04 * SinD(3 * N);
    n.f[4] = 1.006 + 0.115 * CosD(N) - 0.0088 * CosD(2 * N) + 0.0006 * CosD(3 * N);
    n.u[4] = -8.86 * SinD(N) + 0.68 * SinD(2 * N) - 0.07 * SinD(3 * N);
    n.f[5] = 1.0129 + 0.1676 * CosD(N) - 0.017 * CosD(2 * N) + 0.0016 * CosD(3 * N);
    n.u[5] = -12.94 * SinD(N) + 1.34 * SinD(2 * N) - 0.19 * SinD(3 * N);
    n.f[6] = 1.0089 + 0.1871 * CosD(N) - 0.0147 * CosD(2 * N) + 0.0014 * CosD(3 * N);
    n.u[6] = 10.8 * SinD(N) - 1.34 * SinD(2 * N) + 0.19 * SinD(3 * N);
    return n;
}

int32_t Row(const GlobalTideStruct& s, int32_t field, int32_t month)
{
    // A set bit means the field has one value a month, so March reads row 2; otherwise the single
    // value in row 0 serves the whole year. The month must already be 1 to 12.
    return (s.flags & (1u << field)) != 0 ? month - 1 : 0;
}

int64_t LocalBase(const CwkTideContext& c, const GlobalTideStruct& s)
{
    // When the user offset equals the zone this is the zone itself, the base that
    // FourConstituentTime uses.
    return 2 * s.zone - c.userOffset;
}

wkResult ReadRecordInto(CwkTideContext& c, int32_t serviceId, uint32_t pos, uint32_t length, RecordReader* out)
{
    // Each call overwrites c.record, so take what is needed from one record before reading the
    // next.
    const wkResult r = c.source->ReadPortRecord(serviceId, pos, false, std::span<uint8_t>(c.record));
    if (r != kWkSuccess) return r;
    *out = RecordReader::FromBuffer(c.record, sizeof c.record, length);
    return kWkSuccess;
}

double ZeroIfMissing(double v)
{
    // Used for optional terms, where a missing value should add nothing to the height.
    return IsNoValue(v) ? 0.0 : v;
}

void ReadFixedLayout(GlobalTideStruct* s, const RecordReader& rec)
{
    // This layout has one value for each constant, all stored in row 0: the mean at 32, then a
    // phase and an amplitude for each constituent from 36 to 67, and the shallow-water terms from
    // 68 to 83.
    s->mean[0] = rec.Float(32);
    for (int32_t c = 0; c < 4; ++c) {
        s->g[0][c] = rec.Float(36 + 8 * static_cast<uint32_t>(c));
        s->H[0][c] = rec.Float(40 + 8 * static_cast<uint32_t>(c));
    }
    s->F4[0] = ZeroIfMissing(rec.Float(68));
    s->f4[0] = ZeroIfMissing(rec.Float(72));
    s->F6[0] = ZeroIfMissing(rec.Float(76));
    s->f6[0] = ZeroIfMissing(rec.Float(80));
    // The monthly values start at 84 and the first ends at 88, so a length of 89 means more than
    // one month follows. A shorter record leaves bit 13 clear.
    if (rec.Length() >= 89) {
        s->flags |= 1u << 13;
        // Each month only when its whole value lies inside the record.
        for (uint32_t m = 0; m < 12; ++m) s->seasonal[m] = ZeroIfMissing(rec.Float(84 + 4 * m));
    }
}

void ReadVaryingLayout(GlobalTideStruct* s, const RecordReader& rec)
{
    // Fourteen fields follow, each a count byte and that many four-byte values. With one mean
    // level the count is at 32, the value at 33 to 36 and the next count at 37.
    uint32_t pos = 32;
    for (int32_t field = 0; field < 14; ++field) {
        const uint32_t n = rec.U8(pos);
        pos += 1;
        const uint32_t first = pos;
        // Moves by the full count, even when fewer values are kept below, so that the next field
        // is read from its proper place.
        pos += 4 * n;
        // A field with a single value leaves its bit clear, and Row then reads row 0 in all
        // months.
        if (n >= 2) s->flags |= 1u << field;
        // Counts beyond the storage keep what fits.
        const uint32_t keep = std::min<uint32_t>(n, field == 0 ? 10 : 12);
        // The record ended before the seasonal values, so they keep their initial state.
        if (field == 13 && rec.Length() < first) break;
        for (uint32_t j = 0; j < keep; ++j) {
            double v = rec.Float(first + 4 * j);
            // The mean, phases and amplitudes keep their missing mark, which SetUpTideDay refuses;
            // the later fields count as zero.
            if (field >= 9 || (field == 13)) v = ZeroIfMissing(v);
            if (field == 0) {
                s->mean[j] = v;
            } else if (field <= 8) {
                // Odd fields are phases and even ones amplitudes: fields 3 and 4 give c = 1, the
                // phase and amplitude of S2.
                const int32_t c = (field - 1) / 2;
                if ((field - 1) % 2 == 0) s->g[j][c] = v;
                else s->H[j][c] = v;
            } else if (field == 9) {
                s->F4[j] = v;
            } else if (field == 10) {
                s->f4[j] = v;
            } else if (field == 11) {
                s->F6[j] = v;
            } else if (field == 12) {
                s->f6[j] = v;
            } else {
                s->seasonal[j] = v;
            }
        }
    }
}

// Height difference line through two (standard height, difference) points.
wkResult LineDifference(double s1, double d1, double s2, double d2, double h, double* out)
{
    // Equal standard heights define no slope and would divide by zero. Otherwise heights outside
    // the two points are extrapolated. Points (1, 0.2) and (5, 0.6) give 0.4 at height 3.
    if (s1 == s2) return kTideNotPossible;
    *out = d1 + (h - s1) * (d2 - d1) / (s2 - s1);
    return kWkSuccess;
}

// The interpolated time difference at T seconds of the day (0..86400).
wkResult InterpolatedDifference(double t1, double d1, double t2, double d2, double t, double* out)
{
    // The cases below rely on t1 being the earlier time.
    if (t1 > t2) {
        std::swap(t1, t2);
        std::swap(d1, d2);
    }
    // Two points at the same time have no slope, so the first difference is used.
    auto lerp = [t](double a, double da, double b, double db) { return b == a ? da : da + (t - a) * (db - da) / (b - a); };
    // Both points repeat every 43200 s, twelve hours, and t falls between two neighbours of that
    // repeated series. With t1 = 10800 and t2 = 32400, a t of 43200 lies halfway between t2 and t1
    // + 43200 and gets the mean of d1 and d2.
    if (t >= t1 && t < t2) *out = lerp(t1, d1, t2, d2);
    else if (t >= t2 && t < t1 + 43200) *out = lerp(t2, d2, t1 + 43200, d1);
    else if (t >= t1 + 43200 && t < t2 + 43200) *out = lerp(t1 + 43200, d1, t2 + 43200, d2);
    else if (t >= t2 + 43200 && t <= 86400) *out = lerp(t2 + 43200, d2, t1 + 86400, d1);
    else if (t < t1 && t >= t2 - 43200) *out = lerp(t2 - 43200, d2, t1, d1);
    else return kTideNoEvent;
    return kWkSuccess;
}

struct Corrected {
    // Stays false when the port lacks the data for this event, which is not an error of the call.
    bool ok = false;
    int64_t time = 0;  // internal
    double height = 0;
};

// Corrects one standard-port event of a secondary port; `dayStart` is the
// internal time of 00:00 of the requested date.
wkResult CorrectEvent(const CwkTideContext& c, const GlobalTideStruct& s, int32_t requestedMonth, int64_t dayStart,
                      const Extreme& e, Corrected* out)
{
    *out = Corrected{};
    // Entries 0 and 1 of the standard heights and height differences serve high waters, entries 2
    // and 3 low waters. The times are split the same way, four for high and four for low.
    const bool high = e.type == 0;
    double sh[4], hd[4];
    for (int32_t k = 0; k < 4; ++k) {
        sh[k] = s.standard[k];
        hd[k] = s.heightDiff[k];
    }
    // Filling the two missing points from the opposite tide makes the high and low water lines the
    // same line, so the checks below pass and both tides share one slope.
    if (!IsNoValue(hd[0]) && IsNoValue(hd[1]) && !IsNoValue(hd[3]) && IsNoValue(hd[2])) {
        // Springs only: one line through both spring points.
        sh[1] = sh[3];
        hd[1] = hd[3];
        sh[2] = sh[0];
        hd[2] = hd[0];
    }
    // Success with ok still false: FourConstituentEvents then marks the event as having no value,
    // while FindPair reports missing data.
    if (high ? (IsNoValue(hd[0]) || IsNoValue(hd[1])) : (IsNoValue(hd[2]) || IsNoValue(hd[3]))) return kWkSuccess;
    if (IsNoValue(sh[0]) || IsNoValue(sh[1]) || IsNoValue(sh[2]) || IsNoValue(sh[3])) return kWkSuccess;
    const int64_t rel = e.time - dayStart;
    // Rounds down to whole days for times before dayStart too: rel = -1 gives days = -86400 and a
    // time of day of 86399.
    const int64_t days = (rel >= 0 ? rel / 86400 : -((-rel + 86399) / 86400)) * 86400;
    const double tod = static_cast<double>(rel - days);
    double diff = 0;
    const double* p = high ? s.times : s.times + 4;
    // With this bit set the four numbers are two pairs of clock time and difference, to be
    // interpolated. Without it the second number is one fixed difference for all times of day.
    if ((s.ownFonte & 8) != 0) {
        if (IsNoValue(p[0]) || IsNoValue(p[1]) || IsNoValue(p[2]) || IsNoValue(p[3])) return kWkSuccess;
        const wkResult r = InterpolatedDifference(p[0], p[1], p[2], p[3], tod, &diff);
        if (r != kWkSuccess) return r;
    } else {
        if (IsNoValue(p[1])) return kWkSuccess;
        diff = p[1];
    }
    double hdiff = 0;
    const wkResult r = high ? LineDifference(sh[1], hd[1], sh[0], hd[0], e.height, &hdiff)
                            : LineDifference(sh[3], hd[3], sh[2], hd[2], e.height, &hdiff);
    if (r != kWkSuccess) return r;
    DateTimePair local;
    if (SecondsToDateTime(LocalBase(c, s), e.time, &local) != kCalOk) return kTideBadDateTime;
    const int32_t eventMonth = std::clamp(MonthOf(local.date), 1, 12);
    // The prediction at the main port already includes that port's seasonal change. It is taken
    // out for the requested month, and the secondary port's own value is added for the local month
    // of the event.
    const double mainSeasonal = s.seasonal[Row(s, 13, std::clamp(requestedMonth, 1, 12))];
    out->ok = true;
    out->time = e.time + static_cast<int64_t>(diff);
    out->height = e.height + hdiff - mainSeasonal + s.secSeasonal[eventMonth - 1];
    return kWkSuccess;
}

// Gives the time of t as hhmmss counted from the start of the requested date. 01:30 on the
// following day is 5400 + 86400 = 91800 s before conversion, and a time on the day before becomes
// negative. The callers use this to tell events outside the day.
int32_t RelativeHhmmss(const CwkTideContext& c, const GlobalTideStruct& s, int32_t date, int64_t t, int64_t dayStart)
{
    DateTimePair local;
    // Below zero, so the callers' range test marks the event as having no value.
    if (SecondsToDateTime(LocalBase(c, s), t, &local) != kCalOk) return -999999;
    if (local.date == date) return local.time;
    return SecondsToHhmmss(HhmmssToSeconds(local.time) + (t < dayStart ? -86400 : 86400));
}

}  // namespace

// The string must hold seven characters. The first digit multiplies as it stands, the others after
// taking off 5, so 5 means not used. "2735555" gives 2(h - s) + 2s - 2h = 0, the constant midnight
// argument of S2.
double EquilibriumArgument(const char* doodson, const double arguments[7])
{
    auto digit = [doodson](int32_t k) {
        const char ch = doodson[k];
        return (ch >= '0' && ch <= '9') ? ch - '0' : 0;
    };
    double v = digit(0) * arguments[0];
    for (int32_t k = 1; k < 7; ++k) v += (digit(k) - 5) * arguments[k];
    return Mod360(v);
}

wkResult DoodsonArguments(int32_t date, double arguments[7])
{
    int64_t seconds = 0;
    // Zone 0 is used, so the arguments depend on the calendar date alone and hold for its 00:00.
    if (DateTimeToSeconds(0, date, 0, &seconds) != kCalOk) return kTideBadDateTime;
    BrokenTime b;
    if (BreakTime(seconds, &b) != kCalOk) return kTideBadDateTime;
    const double Y = b.year, D = b.yearDay;
    // Counts one leap day for each four years completed before Y. The yearly rates below are 365
    // daily steps less whole turns (13.1764 * 365 - 4680 is about 129.39), so each leap day needs
    // one daily step more.
    const double L = std::floor((Y - 1) / 4);
    const double s = Mod360(277.02 + 129.3848 * Y + 13.1764 * (D + L));
    const double h = Mod360(280.19 - 0.2387 * Y + 0.9857 * (D + L));
    const double p = Mod360(334.39 + 40.6625 * Y + 0.1114 * (D + L));
    const double N = Mod360(259.16 - 19.3282 * Y - 0.0530 * (D + L));
    const double p1 = Mod360(282.94 + 0.000047 * (365 * (Y - 100) + D + std::trunc((Y - 100) / 4)));
    // The order is that of the Doodson digits. The constant 90 in the last place lets the seventh
    // digit add or subtract quarter turns.
    const double args[7] = {Mod360(h - s), s, h, p, N, p1, 90.0};
    std::copy(args, args + 7, arguments);
    return kWkSuccess;
}

void NodeFactor(int32_t kind, double N, double p, double* f, double* u)
{
    const Node node = NodeFactors(N, p);
    // A kind outside 0 to 6 falls back to 0, which means factor 1 and no phase correction.
    const int32_t k = (kind >= 0 && kind <= 6) ? kind : 0;
    *f = node.f[k];
    *u = node.u[k];
}

// Adds up the members of each group as vectors, giving one factor and one phase for each
// constituent at 00:00 of the date.
wkResult TideAstroArguments(int32_t date, AstroRecord* out)
{
    double args[7];
    const wkResult r = DoodsonArguments(date, args);
    if (r != kWkSuccess) return r;
    const Node node = NodeFactors(args[4], args[3]);
    for (int32_t g = 0; g < 4; ++g) {
        double S = 0, C = 0;
        for (const Member& m : kGroups[g]) {
            if (m.doodson == nullptr) break;
            const double a = m.amplitude * node.f[m.node];
            const double angle = EquilibriumArgument(m.doodson, args) + node.u[m.node] + m.addition;
            S += a * SinD(angle);
            C += a * CosD(angle);
        }
        const double F = std::sqrt(S * S + C * C);
        // A zero vector has no direction, so its angle is set to 0.
        const double angle = (F > 0 ? TableAngle(S, C, F) : 0.0) * kDegreesPerRadian;
        out->factor[g] = F;
        // Stores the angle with its sign reversed, above 0 and up to 360: -90 becomes 90, 30
        // becomes 330. FourConstituentHeight therefore adds the station's phase and subtracts the
        // motion since midnight.
        out->phase[g] = angle < 0 ? -angle : 360.0 - angle;
    }
    return kWkSuccess;
}

// Reads a station's records into the station structure. A secondary port takes two: its own
// differences first, then the constants of the main port it refers to. The kind of station is
// tested here only for that referenced port.
wkResult DecodeFourConstituentStation(CwkTideContext* context, GlobalTideStruct* station, FourConstituentDay* day,
                                      int32_t serviceId, uint32_t headerPos, const StationHeader& header)
{
    if (context == nullptr || context->source == nullptr) return kTideNoContext;
    CwkTideContext& c = *context;
    *station = GlobalTideStruct{};
    *day = FourConstituentDay{};
    // The station keeps only a pointer, so the day structure must live as long as the station is
    // used.
    station->day = day;
    // Missing must be distinguishable from a difference of zero, so these arrays start out with
    // the missing mark.
    for (double& v : station->heightDiff) v = NoValue();
    for (double& v : station->times) v = NoValue();
    for (double& v : station->mean) v = NoValue();
    StationHeader main = header;
    uint32_t mainPos = headerPos;
    RecordReader rec(nullptr, 0);
    wkResult r;
    if (header.mainPort != 0) {
        station->secondary = true;
        station->ownFonte = header.fonte;
        if ((r = ReadRecordInto(c, serviceId, headerPos, header.sourceDataLen, &rec)) != kWkSuccess) return r;
        // Clock times and differences alike are stored in minutes and kept in seconds, four
        // numbers for high water and four for low.
        for (uint32_t k = 0; k < 8; ++k) station->times[k] = MinutesToSeconds(rec.Float(16 + 4 * k));
        for (uint32_t k = 0; k < 4; ++k) station->heightDiff[k] = rec.Float(48 + 4 * k);
        // The eight times and four height differences end at byte 64; anything longer carries
        // monthly values.
        if (rec.Length() > 64) {
            for (uint32_t m = 0; m < 12; ++m) station->secSeasonal[m] = ZeroIfMissing(rec.Float(64 + 4 * m));
        }
        mainPos = header.mainPort;
        if ((r = c.source->ReadStationHeader(serviceId, mainPos, &main)) != kWkSuccess) return r;
        // The main port carries constants of its own: it is no secondary.
        if (!IsFourConstituentMain(main.fonte) || main.mainPort != 0) return StationDamaged(kTideWrongMainPort);
    }
    station->mainFonte = main.fonte;
    // Replaces the secondary port's record in the shared buffer; its values have been taken over
    // by now.
    if ((r = ReadRecordInto(c, serviceId, mainPos, main.sourceDataLen, &rec)) != kWkSuccess) return r;
    station->zone = rec.Zone(2);
    // The unit comes from the main port and is applied to the secondary port's height differences
    // as well as to the standard heights.
    const double unit = UnitOf(main.fonte) == 1 ? kStationFeet : 1.0;
    for (double& d : station->heightDiff) {
        if (!IsNoValue(d)) d *= unit;
    }
    for (uint32_t k = 0; k < 4; ++k) {
        const double v = rec.Float(16 + 4 * k);
        station->standard[k] = IsNoValue(v) ? v : v * unit;
    }
    if (KindOf(main.fonte) == 0x80) ReadFixedLayout(station, rec);
    else ReadVaryingLayout(station, rec);
    return kWkSuccess;
}

// Picks the constants that apply on the date and computes the astronomical arguments for it and
// the following day. FourConstituentHeight interpolates between the two.
wkResult SetUpTideDay(CwkTideContext* /*context*/, GlobalTideStruct* station, int32_t date, int32_t time)
{
    GlobalTideStruct& s = *station;
    FourConstituentDay& d = *s.day;
    const int32_t month = MonthOf(date);
    // Row turns the month into an array index without a check of its own.
    if (month < 1 || month > 12) return kTideBadDateTime;
    // Several mean levels are chosen by spring age and not by month, so Row is not used for this
    // field.
    if ((s.flags & 1u) != 0) {
        const wkResult r = MeanLevelBySpringAge(s.zone, date, IsValidTime(time) ? time : 0, s.mean, &d.z0);
        if (r != kWkSuccess) return r;
    } else {
        d.z0 = s.mean[0];
    }
    // The constants a day cannot be predicted without.
    if (IsNoValue(d.z0)) return StationDamaged(kTideNoData);
    for (int32_t c = 0; c < 4; ++c) {
        // Field numbers follow the varying layout: for S2, c = 1, the amplitude is field 4 and the
        // phase field 3.
        d.H[c] = s.H[Row(s, 2 + 2 * c, month)][c];
        if (IsNoValue(d.H[c])) return StationDamaged(kTideNoData);
        // A constituent of zero amplitude needs no phase, so a missing one is accepted. The
        // shallow-water phases below are treated likewise.
        d.g[c] = d.H[c] != 0.0 ? s.g[Row(s, 1 + 2 * c, month)][c] : 0.0;
        if (IsNoValue(d.g[c])) return StationDamaged(kTideNoData);
    }
    d.f4 = s.f4[Row(s, 10, month)];
    d.F4 = d.f4 != 0.0 ? s.F4[Row(s, 9, month)] : 0.0;
    d.f6 = s.f6[Row(s, 12, month)];
    d.F6 = d.f6 != 0.0 ? s.F6[Row(s, 11, month)] : 0.0;
    d.seasonal = s.seasonal[Row(s, 13, month)];
    if (IsNoValue(d.f4) || IsNoValue(d.F4) || IsNoValue(d.f6) || IsNoValue(d.F6) || IsNoValue(d.seasonal))
        return StationDamaged(kTideNoData);
    wkResult r = TideAstroArguments(date, &d.today);
    if (r != kWkSuccess) return r;
    // The next day's arguments: the day after the date itself.
    DateTimePair next;
    int64_t plain = 0;
    // Going through seconds carries the step over month and year ends. Zone 0 on both conversions
    // keeps local time out of it.
    if (DateTimeToSeconds(0, date, 0, &plain) != kCalOk) return kTideBadDateTime;
    if (SecondsToDateTime(0, plain + 86400, &next) != kCalOk) return kTideBadDateTime;
    if ((r = TideAstroArguments(next.date, &d.next)) != kWkSuccess) return r;
    // FourConstituentHeight takes a matching date as a sign that the day is filled, so it is
    // written last, after all steps have succeeded.
    d.date = date;
    return kWkSuccess;
}

wkResult FourConstituentTime(const GlobalTideStruct& station, int32_t date, int32_t time, int64_t* t)
{
    if (DateTimeToSeconds(station.zone, date, time, t) != kCalOk) return kTideBadDateTime;
    return kWkSuccess;
}

wkResult FourConstituentHeight(CwkTideContext* context, GlobalTideStruct* station, int64_t t, double* out)
{
    GlobalTideStruct& s = *station;
    DateTimePair local;
    if (SecondsToDateTime(LocalBase(*context, s), t, &local) != kCalOk) return kTideBadDateTime;
    // Stepping across local midnight reloads the day, so callers may pass times of any date, in
    // any order.
    if (local.date != s.day->date) {
        const wkResult r = SetUpTideDay(context, station, local.date, local.time);
        if (r != kWkSuccess) return r;
    }
    const FourConstituentDay& d = *s.day;
    const double hours = HoursOf(local.time) + MinutesOf(local.time) / 60.0 + SecondsOf(local.time) / 3600.0;
    double A[4], theta[4];
    for (int32_t c = 0; c < 4; ++c) {
        // Phases are known only to within whole turns. The M2 and S2 groups make nearly two turns
        // or more a day, K1 and O1 about one, and the limits select that count. For M2 the
        // difference starts near -24.4, rises to 335.6 and then 695.6, and gives about 28.98
        // degrees an hour.
        const double limit = c <= kS2 ? 600.0 : 300.0;
        double diff = d.today.phase[c] - d.next.phase[c];
        for (int32_t guard = 0; guard < 8 && diff <= limit; ++guard) diff += 360.0;
        const double sigma = diff / 24.0;
        // The factor runs linearly from this midnight's value to the next one's, which avoids a
        // jump when the day changes.
        const double F = d.today.factor[c] + (d.next.factor[c] - d.today.factor[c]) * hours / 24.0;
        A[c] = d.H[c] * F;
        theta[c] = (d.today.phase[c] + d.g[c] - sigma * hours) / kDegreesPerRadian;
    }
    // M2 and S2 are joined into one vector, since the shallow-water terms depend on the combined
    // semidiurnal tide. X is also its direct share of the height.
    const double X = A[kM2] * TableCos(theta[kM2]) + A[kS2] * TableCos(theta[kS2]);
    const double Y = A[kM2] * TableSin(theta[kM2]) + A[kS2] * TableSin(theta[kS2]);
    // The squared amplitude scales the f4 term, which turns at twice the angle; the cubed
    // amplitude, R * amplitude, scales the f6 term at three times the angle.
    const double R = X * X + Y * Y;
    const double amplitude = std::sqrt(R);
    double S;
    // Avoids dividing by zero when the vector points straight along Y or has no length.
    if (X == 0.0) {
        S = Y > 0 ? kQuarterTurn : Y < 0 ? 4.7123889803834995 : 0.0;
    } else {
        S = std::atan(Y / X);
        // atan covers only the right half-plane. X = -1, Y = 1 gives -0.785, and half a turn more
        // gives the proper 2.356.
        if (X < 0) S += kPi;
        if (S < 0) S += kTwoPi;
    }
    // The sine of the angle must have the sign of Y; if not, the angle is half a turn off.
    if ((TableSin(S) < 0) != (Y < 0)) S += kPi;
    // Twice or three times the angle can exceed a full turn, so whole turns are dropped before the
    // table lookup.
    auto m = [](double x) { return x - std::trunc(x / kTwoPi) * kTwoPi; };
    *out = d.z0 + d.seasonal + A[kK1] * TableCos(theta[kK1]) + A[kO1] * TableCos(theta[kO1]) + X +
           d.f4 * R * TableCos(m(2 * S) + d.F4 / kDegreesPerRadian) + d.f6 * R * amplitude * TableCos(m(3 * S) + d.F6 / kDegreesPerRadian);
    return kWkSuccess;
}

namespace {

// Slope of the height as a difference over the following 420 s. Looking ahead makes it change sign
// some 210 s before the true turn, which the minute scan at the end of NextExtreme makes up for.
wkResult Derivative(CwkTideContext* c, GlobalTideStruct* s, int64_t t, double* out)
{
    double a = 0, b = 0;
    wkResult r = FourConstituentHeight(c, s, t, &a);
    if (r != kWkSuccess) return r;
    if ((r = FourConstituentHeight(c, s, t + 420, &b)) != kWkSuccess) return r;
    *out = (b - a) / 420.0;
    return kWkSuccess;
}

double Sign(double x)
{
    // Zero counts as rising, so two slopes are either alike or opposite and the search has no
    // third case.
    return x < 0 ? -1.0 : 1.0;
}

}  // namespace

// Finds the next turn of the tide by stepping until the slope changes sign, halving that interval
// down to one second, and then taking the highest or lowest height on nearby whole minutes.
wkResult NextExtreme(CwkTideContext* context, GlobalTideStruct* station, int64_t t, Extreme* out)
{
    double d0 = 0, d1 = 0, dt = 0;
    wkResult r = Derivative(context, station, t, &d0);
    if (r != kWkSuccess) return r;
    // The slope at the start decides the type: a tide falling at t runs into a low water. d0
    // itself is replaced during the stepping.
    dt = d0;
    int64_t left = t, right = t + 3600;
    if ((r = Derivative(context, station, right, &d1)) != kWkSuccess) return r;
    // Steps of half an hour follow the first hour. After about a day without a sign change the
    // loop gives up and leaves the rest to the code below.
    while (left < t + 86400 && Sign(d1) == Sign(d0)) {
        left = right;
        d0 = d1;
        right += 1800;
        if ((r = Derivative(context, station, right, &d1)) != kWkSuccess) return r;
    }
    for (int32_t guard = 0; right - left > 1; ++guard) {
        if (guard > 200) return kTideNotPossible;
        double dr = 0;
        if ((r = Derivative(context, station, right, &dr)) != kWkSuccess) return r;
        // No turn between the ends yet, so the interval moves on by three hours in place of being
        // halved.
        if (Sign(d0) == Sign(dr)) {
            left = right;
            right += 10800;
            continue;
        }
        // With at least two seconds between the ends the midpoint lies strictly inside, so the
        // interval shrinks each time: 10 and 13 give 12.
        const int64_t mid = static_cast<int64_t>(std::floor((left + right) / 2.0 + 0.5));
        double dm = 0;
        if ((r = Derivative(context, station, mid, &dm)) != kWkSuccess) return r;
        if (Sign(dm) == Sign(d0)) left = mid;
        else right = mid;
    }
    // Rounds to a whole minute, with 30 s going down and 31 s up. The second modulo keeps the
    // remainder positive for negative times.
    const int64_t rem = ((left % 60) + 60) % 60;
    left = rem > 30 ? left - rem + 60 : left - rem;
    const bool low = dt < 0;
    double best = 0;
    if ((r = FourConstituentHeight(context, station, left, &best)) != kWkSuccess) return r;
    int64_t at = left;
    // Tries each minute from 20 before to 19 after. Only a strictly better height replaces the
    // rounded time, so a flat top keeps it.
    for (int64_t s = left - 1200; s <= left + 1140; s += 60) {
        double h = 0;
        if ((r = FourConstituentHeight(context, station, s, &h)) != kWkSuccess) return r;
        if (low ? h < best : h > best) {
            best = h;
            at = s;
        }
    }
    out->time = at;
    out->type = low ? 1 : 0;
    out->height = best;
    return kWkSuccess;
}

namespace {

// The standard-port extremes of a day, one slot per event (same-type
// events within 21599 s merged, keeping the more extreme).
wkResult DayExtremes(CwkTideContext* c, GlobalTideStruct* s, int64_t t0, int64_t lead, Extreme out[5], int32_t* n)
{
    *n = 0;
    Extreme e;
    // Starts two hours early so that a turn close to midnight is not missed. The lead moves the
    // window to the standard-port times whose corrected times fall in the requested day.
    wkResult r = NextExtreme(c, s, t0 - 7200 - lead, &e);
    if (r != kWkSuccess) return r;
    for (int32_t guard = 0; *n < 5 && e.time < t0 - lead + 86400 && guard < 40; ++guard) {
        Extreme kept = e, last = e, next;
        for (int32_t inner = 0; inner < 20; ++inner) {
            // The search resumes an hour after the last event, so a brief opposite turn can be
            // passed over and the same type come back. Such double highs or lows are merged here.
            if ((r = NextExtreme(c, s, last.time + 3600, &next)) != kWkSuccess) return r;
            const bool merge = next.type == kept.type && next.time - kept.time <= kSameTypeWindow &&
                               next.time <= t0 + 172800;
            if (!merge) break;
            if (kept.type == 1 ? next.height < kept.height : next.height > kept.height) kept = next;
            // The walk goes on from the latest event even when an earlier one is kept as the more
            // extreme.
            last = next;
        }
        out[(*n)++] = kept;
        // This event was already found while looking for more to merge, so it starts the next
        // slot.
        e = next;
    }
    return kWkSuccess;
}

int64_t SecondaryLead(const GlobalTideStruct& s)
{
    if (!s.secondary) return 0;
    double lead = 0;
    // The odd entries hold the time differences. The largest in size is used with its sign: 600
    // and -1200 give -1200.
    for (int32_t k : {1, 3, 5, 7}) {
        if (!IsNoValue(s.times[k]) && std::fabs(s.times[k]) > std::fabs(lead)) lead = s.times[k];
    }
    return static_cast<int64_t>(lead);
}

}  // namespace

// Fills up to five records with the day's high and low waters, as predicted when main is true and
// corrected for the secondary port otherwise. Unused slots stay cleared.
wkResult FourConstituentEvents(CwkTideContext* context, GlobalTideStruct* station, bool main, int32_t date,
                               std::span<TideRecord> out)
{
    const size_t slots = std::min<size_t>(out.size(), 5);
    for (size_t i = 0; i < slots; ++i) out[i] = TideRecord{};
    GlobalTideStruct& s = *station;
    int64_t t0 = 0;
    wkResult r = FourConstituentTime(s, date, 0, &t0);
    if (r != kWkSuccess) return r;
    const int64_t lead = main ? 0 : SecondaryLead(s);
    Extreme events[5];
    int32_t n = 0;
    if ((r = DayExtremes(context, station, t0, lead, events, &n)) != kWkSuccess) return r;
    for (int32_t i = 0; i < n && static_cast<size_t>(i) < slots; ++i) {
        const Extreme& e = events[i];
        TideRecord& rec = out[static_cast<size_t>(i)];
        if (main) {
            rec.state = e.type == 0 ? kTideHighWater : kTideLowWater;
            rec.time = RelativeHhmmss(*context, s, date, e.time, t0);
            rec.height = e.height;
            // Because the search starts early, an event can lie outside the day. It keeps its
            // slot, time and height, so readers must look at the state.
            if (rec.time < 0 || rec.time > 235959) rec.state = kTideNoValue;
            continue;
        }
        Corrected cor;
        if ((r = CorrectEvent(*context, s, MonthOf(date), t0, e, &cor)) != kWkSuccess) return r;
        // Without a correction the standard port's time and height are stored, but the state says
        // there is no value.
        rec.time = RelativeHhmmss(*context, s, date, cor.ok ? cor.time : e.time, t0);
        rec.height = cor.ok ? cor.height : e.height;
        rec.state = cor.ok ? (e.type == 0 ? kTideHighWater : kTideLowWater) : kTideNoValue;
        if (rec.time < 0 || rec.time > 239999) rec.state = kTideNoValue;
    }
    return kWkSuccess;
}

namespace {

// The two standard-port events on either side of a moment, each with its corrected form for the
// secondary port.
struct SecondaryPair {
    bool valid = false;
    Extreme prev, next;
    Corrected prevC, nextC;
};

wkResult FindPair(CwkTideContext* c, GlobalTideStruct* s, int32_t date, int64_t t, SecondaryPair* pair)
{
    *pair = SecondaryPair{};
    int64_t t0 = 0;
    wkResult r = FourConstituentTime(*s, date, 0, &t0);
    if (r != kWkSuccess) return r;
    Extreme e;
    // Starts twelve hours back and walks forward until an event reaches t; the last one before it
    // becomes prev.
    if ((r = NextExtreme(c, s, t - 43200, &e)) != kWkSuccess) return r;
    bool havePrev = false;
    for (int32_t guard = 0; guard < 40; ++guard) {
        if (e.time >= t) break;
        pair->prev = e;
        havePrev = true;
        if ((r = NextExtreme(c, s, e.time + 3600, &e)) != kWkSuccess) return r;
    }
    // Either no event came before t or the walk ran out of rounds, so t is not enclosed.
    if (!havePrev || e.time < t) return kTideNotPossible;
    pair->next = e;
    if ((r = CorrectEvent(*c, *s, MonthOf(date), t0, pair->prev, &pair->prevC)) != kWkSuccess) return r;
    if ((r = CorrectEvent(*c, *s, MonthOf(date), t0, pair->next, &pair->nextC)) != kWkSuccess) return r;
    if (!pair->prevC.ok || !pair->nextC.ok) return kTideNoData;
    // Set last, and cleared at the start, so a pair from a failed search is not used again by
    // FourConstituentCurve.
    pair->valid = true;
    return kWkSuccess;
}

// Height at a secondary port between two corrected events. The moment is moved to the matching one
// at the standard port, the height is computed there, and its place within the standard range is
// carried over to the corrected range.
wkResult SecondaryAt(CwkTideContext* c, GlobalTideStruct* s, const SecondaryPair& p, int64_t t, double* out)
{
    const bool prevHigh = p.prev.type == 0;
    const Extreme& hs = prevHigh ? p.prev : p.next;
    const Extreme& os = prevHigh ? p.next : p.prev;
    const Corrected& hc = prevHigh ? p.prevC : p.nextC;
    const Corrected& oc = prevHigh ? p.nextC : p.prevC;
    if (hc.time == oc.time) return kTideNotPossible;
    // Ratio of the standard interval to the corrected one. If they last 21600 s and 24000 s, D is
    // 0.9, and 12000 s after the corrected high water matches 10800 s after the standard one.
    const double D = std::fabs(static_cast<double>(hs.time - os.time)) / std::fabs(static_cast<double>(hc.time - oc.time));
    const int64_t ts = hs.time + static_cast<int64_t>(D * static_cast<double>(t - hc.time));
    double h = 0;
    const wkResult r = FourConstituentHeight(c, s, ts, &h);
    if (r != kWkSuccess) return r;
    // The fraction is 0 at the next event and 1 at the previous one. With prev 5, next 1 and h 4
    // it is 0.75, so the result lies three quarters of the way from the next corrected height to
    // the previous.
    const double span = p.next.height - p.prev.height;
    if (span == 0.0) return kTideNotPossible;
    *out = p.nextC.height + std::fabs((h - p.next.height) / span) * (p.prevC.height - p.nextC.height);
    return kWkSuccess;
}

}  // namespace

wkResult FourConstituentValue(CwkTideContext* context, GlobalTideStruct* station, bool main, int32_t date,
                              int32_t time, TideRecord* out)
{
    int64_t t = 0;
    wkResult r = FourConstituentTime(*station, date, time, &t);
    if (r != kWkSuccess) return r;
    double h = 0;
    if (main) {
        r = FourConstituentHeight(context, station, t, &h);
    } else {
        SecondaryPair pair;
        if ((r = FindPair(context, station, date, t, &pair)) != kWkSuccess) return r;
        r = SecondaryAt(context, station, pair, t, &h);
    }
    if (r != kWkSuccess) return r;
    // A height of exactly zero counts as positive.
    out->state = h >= 0 ? kTidePositive : kTideNegative;
    out->time = time;
    out->height = h;
    return kWkSuccess;
}

wkResult FourConstituentCurve(CwkTideContext* context, GlobalTideStruct* station, bool main, int32_t date,
                              int32_t time, int32_t hours, int32_t divisor, std::span<TideRecord> out)
{
    // Declared outside the sampling function so that the pair lasts from one sample to the next;
    // finding it takes many height computations.
    SecondaryPair pair;
    return FillCurve(time, hours, divisor, out, [&](TideRecord& rec, int32_t at) {
        int64_t t = 0;
        wkResult r = FourConstituentTime(*station, date, at, &t);
        if (r != kWkSuccess) return r;
        double h = 0;
        if (main) {
            r = FourConstituentHeight(context, station, t, &h);
        } else {
            // The surrounding standard events are kept until a sample
            // passes the next one.
            if (!pair.valid || t >= pair.next.time || t < pair.prev.time) {
                if ((r = FindPair(context, station, date, t, &pair)) != kWkSuccess) return r;
            }
            r = SecondaryAt(context, station, pair, t, &h);
        }
        if (r != kWkSuccess) return r;
        rec.state = h >= 0 ? kTidePositive : kTideNegative;
        rec.time = at;
        rec.height = h;
        return kWkSuccess;
    });
}

// Lists up to three high waters of the date, predicted at the main port even when the station is a
// secondary one.
wkResult DailyTides(CwkTideContext* context, GlobalTideStruct* station, int32_t date, int64_t times[3],
                    int32_t* count)
{
    *count = 0;
    TideRecord records[5];
    wkResult r = FourConstituentEvents(context, station, true, date, records);
    if (r != kWkSuccess) return r;
    int64_t t0 = 0;
    if ((r = FourConstituentTime(*station, date, 0, &t0)) != kWkSuccess) return r;
    for (const TideRecord& rec : records) {
        // The state test also drops events outside the day, so the times converted below lie
        // between 00:00:00 and 23:59:59.
        if (rec.state != kTideHighWater || *count >= 3) continue;
        times[(*count)++] = t0 + HhmmssToSeconds(rec.time);
    }
    // A day without a high water is reported as missing data, not as an empty success.
    return *count == 0 ? kTideNoData : kWkSuccess;
}

}  // namespace chart_tides
