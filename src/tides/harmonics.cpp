// Constituent speeds, node factors, station records and day tables.
#include "tides/harmonics.h"

#include <cmath>

#include "maps/mv7/mv7_records.h"

namespace {

// Converts station and node-factor records into float tables, then evaluates tides and currents as
// sums of cosines. The speed table, the node factors and arguments, and the harmonic pairs all
// share one constituent index, so their order must agree. A speed table must be initialised and a
// node table loaded before Prepare folds them with a station's pairs into compact terms. Sum and
// Curve then read only those terms. Minutes passed to them count from the start of the node
// table's year, which is what MinuteOf returns.
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInverseTwoPi = 0.15915494309189535;

// Clears the target first, so a non-positive count or a failed allocation leaves it null rather
// than holding old pairs. The source must hold at least count entries.
void CopyPairs(tSharedRef<tHarmonicPair>& target, const tConstituentPair* source, int32_t count)
{
    target = nullptr;
    if (count <= 0) return;
    target = tSharedRef<tHarmonicPair>::NewArray(count);
    if (target == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        target[i].amplitude = static_cast<float>(source[i].first);
        target[i].phase = static_cast<float>(source[i].second);
    }
}

}  // namespace

// Degrees per hour, in constituent index order; moving an entry would pair it with another
// constituent's factor, argument and amplitude. An entry of zero speed adds a constant, since its
// angle never advances.
const double TideSpeedTable::kDegreesPerHour[kConstituentCount] = {
    28.9841042, 30.0000000, 28.4397295, 15.0410686, 57.9682084, 13.9430356,
    86.9523127, 44.0251729, 60.0000000, 57.4238337, 28.5125831, 90.0000000,
    27.9682084, 27.8953548, 16.1391017, 29.4556253, 15.0000000, 14.4966939,
    15.5854433, 0.5443747, 0.0821373, 0.0410686, 1.0158958, 1.0980331,
    13.4715145, 13.3986609, 29.9589333, 30.0410667, 12.8542862, 14.9589314,
    31.0158958, 43.4761563, 29.5284789, 42.9271398, 30.0821373, 115.9364169,
    58.9841042, 12.9271398, 14.0251729, 14.5695476, 15.9748272, 16.0569644,
    30.5443747, 27.4238337, 28.9019669, 29.0662415, 26.8794590, 26.9523126,
    27.4966873, 31.0980331, 27.8039338, 28.5947204, 29.1483788, 29.3734880,
    30.7086493, 43.9430356, 45.0410686, 42.3827651, 59.0662415, 58.4397295,
    57.4966873, 56.9523127, 58.5125831, 56.8794590, 59.5284789, 71.3668693,
    71.9112440, 73.0092770, 74.0251728, 74.1073100, 72.9271398, 71.9933813,
    72.4649023, 88.9841042, 86.4079380, 87.4238337, 87.9682084, 85.3920421,
    85.8635632, 88.5125831, 87.4966873, 89.0662415, 85.9364168, 86.4807916,
    88.0503457, 100.3509735, 100.9046318, 101.9112440, 103.0092771, 116.4079380,
    116.9523127, 117.9682084, 114.8476674, 115.3920422, 117.4966873, 115.4648958,
    116.4807916, 117.0344500, 118.0503457, 129.8887360, 130.4331108, 130.9774855,
    131.9933813, 144.3761464, 144.9205211, 145.3920422, 145.9364169, 146.4807916,
    146.9523127, 160.9774855, 174.3761464, 174.9205211, 175.4648958, 175.9364169,
    14.9178647, 15.0821353, 15.1232059, 15.5125897, 30.6265119, 27.3416965,
    42.9271398, 60.0821373, 16.1391016, 12.8450026, 0.0000000, 0.0000000,
    0.0000000, 0.0000000,
};

void TideSpeedTable::InitTide()
{
    // Stored as radians per hour: 30 degrees per hour becomes about 0.5236.
    for (int32_t n = 0; n < kConstituentCount; ++n) speed[n] = kDegreesPerHour[n] * (kPi / 180.0);
}

void TideSpeedTable::InitCurrent()
{
    InitTide();
}

// The low 16 bits of the key hold the year and the next 8 bits set the flag when they equal 1, so
// 0x107E8 gives year 2024 with the flag set. Year is zeroed first and assigned last, so it stays 0
// on every failure, even though an out-of-range year has by then replaced the factors and
// arguments.
bool tNodeFactorTable::SetTide(int32_t key, const tConstituentList& pairs)
{
    year = 0;
    if (pairs.count != kConstituentCount || pairs.pairs == nullptr) return false;
    flag = static_cast<uint8_t>(((key >> 16) & 0xFF) == 1);
    for (int32_t n = 0; n < kConstituentCount; ++n) {
        factor[n] = static_cast<float>(pairs.pairs[n].first);
        argument[n] = static_cast<float>(pairs.pairs[n].second);
    }
    // Seconds since 2000 stay within 32 bits up to 2067; a year outside
    // that range is treated as a missing table.
    const auto y = static_cast<uint32_t>(key & 0xFFFF);
    if (y < kFirstTableYear || y > kLastTableYear) return false;
    year = y;
    return true;
}

bool tNodeFactorTable::SetCurrent(int32_t key, const tConstituentList& pairs)
{
    return SetTide(key, pairs);
}

bool tNodeFactorTable::SetFromRecord(const tReferenceTideStation& record)
{
    // Packs the record into the key layout SetTide unpacks: byte 1 and word 2024 become 0x107E8.
    return SetTide(static_cast<int32_t>(record.word) | (static_cast<int32_t>(record.byte) << 16), record.constituents);
}

bool tTideHarmonics::SetFromRecord(tTideHarmonics& target, const tReferenceCurrentStation& record)
{
    const int32_t count = record.word2;
    target.datum = static_cast<float>(record.value);
    // The record's own count may not exceed the pairs it actually carries, or CopyPairs would read
    // past them.
    if (count > record.constituents.count || count > kTideConstituentLimit) {
        target.count = -1;
        target.pairs = nullptr;
        return false;
    }
    CopyPairs(target.pairs, record.constituents.pairs.Get(), count);
    // Null pairs with a count of zero is a valid empty station; null with a positive count means
    // the allocation failed, marked by -1.
    target.count = (count > 0 && target.pairs == nullptr) ? -1 : count;
    return target.count >= 0;
}

bool tTideStationInfo::SetFromRecord(tTideStationInfo& target, const tSubordinateTideStation& record)
{
    target.reference = record.kind == 1;
    target.highTimeHours = record.offsets[0];
    target.highTimeMinutes = record.offsets[1];
    target.lowTimeHours = record.offsets[2];
    target.lowTimeMinutes = record.offsets[3];
    target.highHeightFactor = record.factors[0];
    target.highHeightOffset = record.factors[1];
    target.lowHeightFactor = record.factors[2];
    target.lowHeightOffset = record.factors[3];
    return true;
}

bool tCurrentHarmonics::SetFromRecord(tCurrentHarmonics& target, const tReferenceCurrentDirections& record)
{
    target.key = record.word1;
    target.flag = record.byte1 == 1;
    target.kind = record.byte2;
    target.floodDirection = record.word2;
    target.ebbDirection = record.word3;
    target.mean1 = static_cast<float>(record.flood);
    target.mean2 = static_cast<float>(record.ebb);
    const int32_t have = record.constituents.count;
    // Kind 0 uses only the first set of pairs, so one or two sets are accepted; other kinds need
    // both.
    const bool fits = target.kind == 0 ? (have == kCurrentConstituents || have == 2 * kCurrentConstituents)
                                       : have == 2 * kCurrentConstituents;
    // Starts in the failed state. count1 leaves -1 only after every copy has succeeded, so it is
    // the field that tells whether the pairs are usable.
    target.count1 = -1;
    target.count2 = 0;
    target.pairs1 = nullptr;
    target.pairs2 = nullptr;
    if (!fits) return false;
    CopyPairs(target.pairs1, record.constituents.pairs.Get(), kCurrentConstituents);
    if (target.pairs1 == nullptr) return false;
    if (target.kind != 0) {
        // The second set follows directly after the first in the record.
        CopyPairs(target.pairs2, record.constituents.pairs.Get() + kCurrentConstituents, kCurrentConstituents);
        if (target.pairs2 == nullptr) return false;
        target.count2 = kCurrentConstituents;
    }
    target.count1 = kCurrentConstituents;
    return true;
}

bool tCurrentStationInfo::SetFromRecord(tCurrentStationInfo& target, const tSubordinateCurrentStation& record)
{
    target.reference = record.kind == 1;
    // The order here is the record's offset order, hours before minutes; offsets[2], for example,
    // goes to maxFloodHours.
    int32_t* fields[8] = {&target.slackFloodHours, &target.slackFloodMinutes, &target.maxFloodHours,
                          &target.maxFloodMinutes, &target.slackEbbHours,   &target.slackEbbMinutes,
                          &target.maxEbbHours,     &target.maxEbbMinutes};
    for (int32_t i = 0; i < 8; ++i) *fields[i] = record.offsets[i];
    target.floodSpeedFactor = record.factors[0];
    target.ebbSpeedFactor = record.factors[1];
    target.floodDirection = record.words[0];
    target.ebbDirection = record.words[1];
    return true;
}

void TideReplyRefRelease(tSharedRef<tTideReply>& reply)
{
    reply = nullptr;
}

void CurrentReplyRefRelease(tSharedRef<tCurrentReply>& reply)
{
    reply = nullptr;
}

// Builds n start offsets by mixing a short and a long whole step. For n 4 and length 10 the ratio
// is 2.5, the steps are 2 and 3 and the period is 2, giving 0, 3, 5, 8. A non-positive argument
// gives an empty list.
std::vector<int32_t> SampleOffsets(int32_t n, int32_t length, bool singlePrecision)
{
    std::vector<int32_t> offsets;
    if (n <= 0 || length <= 0) return offsets;
    // Float division can round the ratio differently, which may change the steps or the period.
    const double ratio = singlePrecision ? static_cast<double>(static_cast<float>(length) / static_cast<float>(n))
                                         : static_cast<double>(length) / n;
    const int32_t shortStep = static_cast<int32_t>(ratio);
    const int32_t longStep = static_cast<int32_t>(std::ceil(ratio));
    const double fraction = ratio - shortStep;
    // A long step is taken once per period. A whole ratio has no fraction to invert, and both
    // steps are then equal, so 1 serves.
    const int64_t period = fraction > 0.0 ? static_cast<int64_t>(1.0 / fraction + 0.5) : 1;
    offsets.resize(static_cast<size_t>(n));
    int64_t o = 0;
    for (int32_t i = 0; i < n; ++i) {
        // The running offset is 64-bit and clamped here, so the narrowing cannot wrap.
        offsets[static_cast<size_t>(i)] = static_cast<int32_t>(std::min<int64_t>(o, INT32_MAX));
        o += (period > 0 && i % period == 0) ? longStep : shortStep;
    }
    return offsets;
}

// Skipped constituents leave no gap, so the three vectors stay parallel but their index is no
// longer the constituent number. Null pairs leave them empty, and Sum then returns 0.
void tConstituentTerms::Prepare(const tHarmonicPredictor& context, const tHarmonicPair* pairs, int32_t count)
{
    mAmplitude.clear();
    mPhase.clear();
    mRate.clear();
    if (pairs == nullptr) return;
    for (int32_t n = 0; n < count && n < kConstituentCount; ++n) {
        const double amplitude = pairs[n].amplitude;
        // The negated test also drops a NaN amplitude, which would otherwise spoil the whole sum.
        if (!(amplitude > kNegligibleAmplitude || amplitude < -kNegligibleAmplitude)) continue;
        double phase = static_cast<double>(context.nodes.argument[n]) - static_cast<double>(pairs[n].phase);
        // Adds a single turn: argument 1.0 less phase 2.0 gives -1.0, stored as about 5.283.
        if (phase < 0.0) phase += kTwoPi;
        mAmplitude.push_back(static_cast<double>(context.nodes.factor[n]) * amplitude);
        mPhase.push_back(phase);
        // Radians per hour divided by 60, because Sum and Curve step in minutes.
        mRate.push_back(context.speeds.speed[n] * 0.016666666666666666);
    }
}

double tConstituentTerms::Sum(double minute) const
{
    double sum = 0.0;
    const size_t count = mAmplitude.size();
    for (size_t i = 0; i < count; ++i) {
        double x = (minute * mRate[i] + mPhase[i]) * kInverseTwoPi;
        // Keeps only the fraction of a turn, so 2.25 turns becomes 0.25 and the cosine argument
        // stays small. A negative fraction is fine because cosine is periodic.
        x -= std::trunc(x);
        sum += std::cos(x * kTwoPi) * mAmplitude[i];
    }
    return sum;
}

// Gives what Sum would for count consecutive minutes from first, up to rounding, with far fewer
// trigonometric calls: a 1440-minute run restarts 23 times per term. The out array must have room
// for count values.
void tConstituentTerms::Curve(int64_t first, int32_t count, double* out) const
{
    for (int32_t i = 0; i < count; ++i) out[i] = 0.0;
    const size_t terms = mAmplitude.size();
    for (size_t k = 0; k < terms; ++k) {
        double x = (static_cast<double>(first) * mRate[k] + mPhase[k]) * kInverseTwoPi;
        x -= std::trunc(x);
        const double start = x * kTwoPi;
        // Rotate (cos, sin) by one minute's angle per step; restart from an
        // exact cosine every 64 minutes so rounding cannot build up.
        const double stepCos = std::cos(mRate[k]);
        const double stepSin = std::sin(mRate[k]);
        double c = 0.0;
        double s = 0.0;
        for (int32_t i = 0; i < count; ++i) {
            if ((i & 63) == 0) {
                // Computed from start, not from the rotated pair, so earlier rounding is
                // discarded. The first pass always comes here, which replaces the zero c and s.
                const double angle = start + mRate[k] * i;
                c = std::cos(angle);
                s = std::sin(angle);
            }
            out[i] += c * mAmplitude[k];
            // Held apart because the next line still needs the old cosine.
            const double nc = c * stepCos - s * stepSin;
            s = s * stepCos + c * stepSin;
            c = nc;
        }
    }
}

// Depends on a successfully loaded node table, since a failed load leaves year 0.
int64_t tHarmonicPredictor::YearStartSeconds() const
{
    tDateTime start;
    start.year = static_cast<int16_t>(nodes.year);
    start.month = 1;
    start.day = 1;
    return start.ToSeconds();
}

int64_t tHarmonicPredictor::MinuteOf(int64_t seconds) const
{
    const int64_t delta = seconds - YearStartSeconds();
    // Rounds down on both sides of the year start: -1 and -60 seconds give minute -1, and -61
    // gives -2. Plain division would put -1 in minute 0.
    return delta >= 0 ? delta / 60 : -((-delta + 59) / 60);
}

// Copies only the date, so the time of day in the argument has no effect on the result.
int64_t DayStartSeconds(const tDateTime& day)
{
    tDateTime start;
    start.year = day.year;
    start.month = day.month;
    start.day = day.day;
    return start.ToSeconds();
}
