/*
 * Predicts currents by three methods: a harmonic station with one signed speed along a flood and
 * ebb line, a station of two components whose vector turns, and a table of hourly rates around
 * high water at a reference port. Values turn the local date and time into internal seconds and
 * evaluate the station there; curves repeat this per sample. Events of the first method come from
 * the tide event search, those of the second from stepping along the speed curve with a threshold
 * computed beforehand, and those of the third from classifying table rows. Secondary stations
 * reuse the main station's prediction and apply their own time differences, ratios and directions.
 * A tidal-stream station must be decoded before its queries, since they need both its rows and its
 * reference port.
 */
#include "charts/tides/tidal_currents.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "charts/engine/geodesy.h"

namespace chart_tides {

namespace {

constexpr double kRadiansToDegrees = 57.29577951308232;

// The slack differences are left out of the test because values and curves of this kind do not use
// them. CurrentEvents copes with a missing one by marking that event's slot.
bool CurrentSecondaryComplete(const HarmonicStation& s)
{
    return !IsNoValue(s.floodDiff) && !IsNoValue(s.ebbDiff) && !IsNoValue(s.floodRatio) && !IsNoValue(s.ebbRatio);
}

// A secondary station's flood figures take the place of the first difference and ratio, its ebb
// figures the second, and the two trailing corrections stay zero.
wkResult SpeedAt(HarmonicStation* s, int64_t t, double* v)
{
    return s->secondary ? SecondaryHeight(s, t, s->floodDiff, s->ebbDiff, s->floodRatio, s->ebbRatio, 0.0, 0.0, v)
                        : TideHeight(s, t, 0, v);
}

wkResult ValueAt(HarmonicStation* s, int32_t date, int32_t time, CurrentRecord* out)
{
    int64_t t = 0;
    wkResult r = InternalTime(*s, date, time, &t);
    if (r != kWkSuccess) return r;
    double v = 0;
    if ((r = SpeedAt(s, t, &v)) != kWkSuccess) return r;
    // The sign carries the sense: zero or above is flood. The speed is stored with its sign, so an
    // ebb of 1.5 comes out as -1.5 with the ebb direction.
    const bool flood = v >= 0;
    out->type = flood ? kFlooding : kEbbing;
    out->direction = s->secondary ? (flood ? s->secFloodDir : s->secEbbDir) : (flood ? s->floodDir : s->ebbDir);
    out->time = time;
    out->speed = v;
    return kWkSuccess;
}

}  // namespace

wkResult CurrentValue(HarmonicStation* station, int32_t date, int32_t time, CurrentRecord* out)
{
    if (station->secondary && !CurrentSecondaryComplete(*station)) return StationDamaged(kTideNoData);
    return ValueAt(station, date, time, out);
}

wkResult CurrentCurve(HarmonicStation* station, int32_t date, int32_t time, int32_t hours, int32_t divisor,
                      std::span<CurrentRecord> out)
{
    if (divisor <= 0) return kTideBadArgument;
    if (station->secondary && !CurrentSecondaryComplete(*station)) return StationDamaged(kTideNoData);
    return FillCurve(time, hours, divisor, out,
                     [&](CurrentRecord& rec, int32_t at) { return ValueAt(station, date, at, &rec); });
}

// Walks from one event of the main station to the next, starting a little before local midnight,
// and fills up to 11 slots. Events off the date carry the no-value type. For a secondary station
// such a slot can come before valid ones, so a reader of the result must not stop at the first
// no-value record.
wkResult CurrentEvents(HarmonicStation* station, int32_t date, std::span<CurrentRecord> out)
{
    HarmonicStation& s = *station;
    const size_t slots = std::min<size_t>(out.size(), 11);
    for (size_t i = 0; i < slots; ++i) out[i] = CurrentRecord{};
    int64_t t0 = 0;
    if (DateTimeToSeconds(s.ownZone, date, 0, &t0) != kCalOk) return kTideBadDateTime;
    // Fifteen minutes of lead let an event close to midnight be found; whether it belongs to the
    // date is decided later from its rounded time.
    int64_t t = t0 - 900;
    if (s.secondary) {
        // The largest in magnitude of the four differences; a later one
        // replaces the kept one when it is not smaller.
        double lead = 0;
        for (double d : {s.floodDiff, s.ebbDiff, s.sbfDiff, s.sbeDiff}) {
            if (!IsNoValue(d) && std::fabs(d) >= std::fabs(lead)) lead = d;
        }
        // A secondary event happens at the main event's time plus a difference. With a largest
        // difference of +3600 the search starts 4500 seconds before midnight, so a main event at
        // 23:15 is found and lands at 00:15.
        t -= static_cast<int64_t>(lead);
    }
    size_t slot = 0;
    // The guard bounds the walk, because an event before midnight at a main station does not use
    // up a slot.
    for (int32_t guard = 0; slot < slots && guard < 64; ++guard) {
        TideEvent e;
        wkResult r = NextTideEvent(station, t, true, &e);
        // A search that fails with the flag set is repeated with it cleared; the query fails only
        // when both do.
        if (r != kWkSuccess) r = NextTideEvent(station, t, false, &e);
        if (r != kWkSuccess) return r;
        // The next search starts from the unrounded event time. Rounding is used for the reported
        // time and the date test.
        t = e.time;
        double speed = 0;
        if ((r = TideHeight(station, e.time, 0, &speed)) != kWkSuccess) return r;
        const int64_t when = RoundToMinute(e.time);
        CurrentRecord rec;
        rec.type = static_cast<uint8_t>(e.type);
        rec.speed = speed;
        // Types 0 and 1 are the flood and ebb maxima. A slack has no direction of its own and gets
        // 0.0 here, while a secondary station's slack gets -1.
        rec.direction = e.type == 0 ? s.floodDir : e.type == 1 ? s.ebbDir : 0.0;
        int64_t rel = when - t0;
        if (!s.secondary) {
            if (rel < 0 || rel >= 86400) rec.type = kCurrentNoValue;
            rec.time = SecondsToHhmmss(rel);
            out[slot] = rec;
            // An event before midnight is written but the slot is not advanced, so the next event
            // overwrites it. Events after the end of the date do advance, which fills the
            // remaining slots with no-value records and ends the loop.
            if (when >= t0) ++slot;
            continue;
        }
        // The ratio stays 1 for slacks, which have a time difference but no speed ratio.
        double diff = 0, ratio = 1;
        switch (e.type) {
        case kMaxFlood:
            diff = s.floodDiff;
            ratio = s.floodRatio;
            rec.direction = s.secFloodDir;
            break;
        case kMaxEbb:
            diff = s.ebbDiff;
            ratio = s.ebbRatio;
            rec.direction = s.secEbbDir;
            break;
        case kSlackBeforeFlood:
            diff = s.sbfDiff;
            rec.direction = -1;
            break;
        case kSlackBeforeEbb:
            diff = s.sbeDiff;
            rec.direction = -1;
            break;
        default:
            return kTideNotPossible;
        }
        // A missing difference or ratio spoils just this event: it keeps the main station's time
        // and speed under the no-value type, and the walk goes on.
        if (IsNoValue(diff) || IsNoValue(ratio)) {
            rec.type = kCurrentNoValue;
        } else {
            rel += static_cast<int64_t>(diff);
            rec.speed = speed * ratio;
            if (rel < 0 || rel >= 86400) rec.type = kCurrentNoValue;
        }
        rec.time = SecondsToHhmmss(rel);
        out[slot++] = rec;
    }
    return kWkSuccess;
}

// Evaluates both components at internal time t and joins them into a speed and a compass
// direction. The record's time is not set here; the callers that need it write it themselves.
wkResult RotaryCurrentValue(HarmonicStation* station, int64_t t, CurrentRecord* out)
{
    HarmonicStation& s = *station;
    double u1 = 0, u2 = 0;
    wkResult r = ComponentHeight(station, 0, t, 0, &u1);
    if (r != kWkSuccess) return r;
    if ((r = ComponentHeight(station, 1, t, 0, &u2)) != kWkSuccess) return r;
    double north = u1, east = u2;
    // In layout 12 the components lie along the flood direction and 90 degrees clockwise from it,
    // so they are turned to north and east. With flood at 90 degrees, a first component of 2 and a
    // second of 0 give north 0 and east 2.
    if (s.layout == 12) {
        const double a = s.floodDir / kRadiansToDegrees;
        north = std::cos(a) * u1 - std::sin(a) * u2;
        east = std::sin(a) * u1 + std::cos(a) * u2;
    }
    out->speed = std::sqrt(north * north + east * east);
    // Passing east before north yields degrees clockwise from north; negative angles are moved up
    // by a full turn, so -90 becomes 270.
    double dir = std::atan2(east, north) * kRadiansToDegrees;
    if (dir < 0) dir += 360.0;
    out->direction = dir;
    out->type = kCurrentNoValue;
    if (s.directionsKnown) {
        // Angle between two directions, the short way round: 350 and 10 differ by 340, which
        // becomes 20. The sense is that of the nearer direction, flood on a tie.
        auto away = [](double a, double b) {
            const double d = std::fmod(std::fabs(a - b), 360.0);
            return d > 180.0 ? 360.0 - d : d;
        };
        out->type = away(dir, s.floodDir) <= away(dir, s.ebbDir) ? kFlooding : kEbbing;
    }
    return kWkSuccess;
}

wkResult RotaryCurrentCurve(HarmonicStation* station, int32_t date, int32_t time, int32_t hours, int32_t divisor,
                            std::span<CurrentRecord> out)
{
    // The time is written after the value because the value call leaves it alone. It is the
    // sample's own time, as handed over by FillCurve.
    return FillCurve(time, hours, divisor, out, [&](CurrentRecord& rec, int32_t at) {
        int64_t t = 0;
        wkResult r = InternalTime(*station, date, at, &t);
        if (r == kWkSuccess) r = RotaryCurrentValue(station, t, &rec);
        rec.time = at;
        return r;
    });
}

}  // namespace chart_tides

// ----- two-component events --------------------------------------------------

namespace chart_tides {

namespace {

// Seconds between two samples of the event search, and the longest stretch one search covers.
// Event times found by the search therefore lie a whole number of steps after its start.
constexpr int64_t kRotaryStep = 180;
constexpr int64_t kRotaryWindow = 86400;

wkResult RotaryAt(HarmonicStation* s, int64_t t, CurrentRecord* rec)
{
    return RotaryCurrentValue(s, t, rec);
}

// Finds the next maximum or minimum of the speed from t on. The first loop moves on until it is
// clear which of the two comes next, the second follows the speed to its turn. Throughout, b is
// the sample at x and c the one a step later; a lies behind b and serves the first loop and the
// choice between minimum and maximum.
wkResult RotaryNextEvent(HarmonicStation* s, int64_t t, double threshold, RotaryEvent* out)
{
    CurrentRecord a, b, c;
    wkResult r = RotaryAt(s, t - 60, &a);
    if (r != kWkSuccess) return r;
    if ((r = RotaryAt(s, t, &b)) != kWkSuccess) return r;
    if ((r = RotaryAt(s, t + kRotaryStep, &c)) != kWkSuccess) return r;
    int64_t x = t;
    // Step on while the speed heads away from the threshold's side.
    while (x - t < kRotaryWindow) {
        const bool rising = c.speed > b.speed;
        // Rising below the threshold or falling above it leaves the kind of the next event open,
        // so the walk goes on. Rising at or above the threshold already means a maximum, falling
        // at or below it a minimum.
        if (!((rising && b.speed < threshold) || (!rising && b.speed > threshold))) break;
        x += kRotaryStep;
        a = b;
        b = c;
        if ((r = RotaryAt(s, x + kRotaryStep, &c)) != kWkSuccess) return r;
        const bool nowRising = c.speed > b.speed;
        if (nowRising != rising) {
            // The speed turned without reaching the threshold. Moving the threshold to the turning
            // point makes this shallow turn count as the event; the parameter is a copy, so later
            // searches keep the caller's value.
            if ((rising && b.speed < threshold) || (!rising && b.speed > threshold)) threshold = b.speed;
            break;
        }
        // The threshold was crossed in this step, so the side b now lies on decides the kind.
        if ((b.speed < threshold) != (a.speed < threshold)) break;
    }
    // On the threshold itself the neighbours decide: b is a minimum when neither of them is lower.
    // This is how a shallow low, whose speed has just become the threshold, is told from a shallow
    // high.
    const bool minimum = b.speed < threshold || (b.speed == threshold && c.speed >= b.speed && a.speed >= b.speed);
    while (x - t < kRotaryWindow && (minimum ? c.speed < b.speed : c.speed > b.speed)) {
        x += kRotaryStep;
        b = c;
        if ((r = RotaryAt(s, x + kRotaryStep, &c)) != kWkSuccess) return r;
    }
    out->time = x;
    out->speed = b.speed;
    out->direction = b.direction;
    // A minimum reached only by running out of the window is not a real turn and gets the no-value
    // type, which ends the caller's day. For a maximum, a sample without a known sense counts as
    // ebb.
    if (minimum) out->type = x - t >= kRotaryWindow ? kCurrentNoValue : kMinimumSpeed;
    else out->type = b.type == kFlooding ? kMaxFlood : kMaxEbb;
    return kWkSuccess;
}

bool MoreExtreme(const RotaryEvent& a, const RotaryEvent& kept)
{
    return a.type == kMinimumSpeed ? a.speed < kept.speed : a.speed > kept.speed;
}

}  // namespace

// Takes 120 samples six minutes apart, twelve hours in all, and averages flood and the rest
// separately. The lower mean divided by 1.25 is the threshold: means of 2.0 and 1.5 give 1.2.
// Using the lower one lets the weaker stream's maxima still rise above it.
wkResult RotarySpeedThreshold(HarmonicStation* station, int64_t t, double* threshold)
{
    double floodSum = 0, otherSum = 0;
    int32_t floods = 0, others = 0;
    for (int32_t k = 0; k < 120; ++k) {
        CurrentRecord rec;
        const wkResult r = RotaryAt(station, t + 360 * int64_t{k}, &rec);
        if (r != kWkSuccess) return r;
        if (rec.type == kFlooding) {
            floodSum += rec.speed;
            ++floods;
        } else {
            otherSum += rec.speed;
            ++others;
        }
    }
    // Samples all of one sense: that sense's mean stands for both.
    const double floodMean = floods > 0 ? floodSum / floods : otherSum / others;
    // The counts add up to 120, so at least one sum has samples, and neither mean divides by zero.
    const double otherMean = others > 0 ? otherSum / others : floodMean;
    *threshold = std::min(floodMean, otherMean) / 1.25;
    return kWkSuccess;
}

// Tells whether the final maximum of a day is a stray: more than an hour from where the spacing of
// the earlier maxima puts it, yet within 20 percent of the speed of the last earlier one of its
// type.
bool LastMaximumBreaksPattern(std::span<const RotaryEvent> events)
{
    if (events.size() < 2) return false;
    const RotaryEvent& last = events.back();
    if (last.type != kMaxFlood && last.type != kMaxEbb) return false;
    // The maxima before the last one, and the latest of its own type.
    size_t maxima[11];
    size_t count = 0, same = 0;
    bool found = false;
    for (size_t i = 0; i + 1 < events.size() && count < std::size(maxima); ++i) {
        if (events[i].type != kMaxFlood && events[i].type != kMaxEbb) continue;
        if (events[i].type == last.type) {
            same = count;
            found = true;
        }
        maxima[count++] = i;
    }
    // At least two earlier maxima are needed for a spacing, and one of the last one's type to
    // count from.
    if (!found || count < 2) return false;
    // Maxima alternate at a steady spacing; the last one is expected that
    // many spacings after its own type's earlier maximum.
    const double spacing =
        static_cast<double>(events[maxima[count - 1]].time - events[maxima[0]].time) / static_cast<double>(count - 1);
    const RotaryEvent& earlier = events[maxima[same]];
    // Example: flood at 3 h, ebb at 9 h and flood at 15 h, then a last ebb at 17 h. The spacing is
    // 6 h, the earlier ebb has index 1 of 3, so the last is expected at 9 + 2 * 6 = 21 h and is 4
    // h off.
    const double expected = static_cast<double>(earlier.time) + spacing * static_cast<double>(count - same);
    const bool offPattern = std::fabs(static_cast<double>(last.time) - expected) > 3600.0;
    const bool alike = std::fabs(last.speed - earlier.speed) < 0.2 * std::fabs(last.speed);
    return offPattern && alike;
}

// Collects maxima and minima from the start offset on, merges repeats, then renames the minima as
// slacks and writes the records. The date limits apply when 11 slots are asked for from midnight;
// other requests take events as they come.
wkResult RotaryCurrentEvents(HarmonicStation* station, int32_t date, int32_t startOffset,
                             std::span<CurrentRecord> out)
{
    const size_t slots = out.size();
    for (CurrentRecord& rec : out) rec = CurrentRecord{};
    if (slots == 0) return kWkSuccess;
    const bool wholeDay = slots == 11 && startOffset == 0;
    int64_t t0 = 0;
    if (InternalTime(*station, date, 0, &t0) != kWkSuccess) return kTideBadDateTime;
    const int64_t start = t0 + startOffset;
    double threshold = 0;
    wkResult r = RotarySpeedThreshold(station, start, &threshold);
    if (r != kWkSuccess) return r;
    auto onDate = [t0](int64_t t) { return t >= t0 && t < t0 + 86400; };
    RotaryEvent events[11];
    size_t n = 0;
    RotaryEvent e;
    if ((r = RotaryNextEvent(station, start, threshold, &e)) != kWkSuccess) return r;
    // The first event keeps its slot even off the date, with its type cleared, so that the loop
    // below has a previous slot to compare with.
    if (wholeDay && !onDate(e.time)) e.type = kCurrentNoValue;
    events[n++] = e;
    int64_t from = e.time;
    for (int32_t guard = 0; n < std::min<size_t>(slots, 11) && guard < 80; ++guard) {
        // Starting 450 seconds, two and a half steps, after the last event takes the search past
        // that turn, so that it is not reported again.
        if ((r = RotaryNextEvent(station, from + 450, threshold, &e)) != kWkSuccess) return r;
        from = e.time;
        if (e.type == kCurrentNoValue) break;
        // An event before the date is passed over, while one after its end finishes the day, since
        // later searches only move forward.
        if (wholeDay && !onDate(e.time)) {
            if (e.time >= t0 + 86400) break;
            continue;
        }
        // A repeat of the previous slot's type (or of the one before a
        // minimum) within six hours keeps the more extreme of the two.
        RotaryEvent* same = nullptr;
        if (events[n - 1].type == e.type) same = &events[n - 1];
        else if (n >= 2 && events[n - 1].type == kMinimumSpeed && events[n - 2].type == e.type &&
                 e.type != kMinimumSpeed)
            same = &events[n - 2];
        if (same != nullptr && e.time - same->time < 21600) {
            // The kept event is replaced in place, so its time, speed and direction change
            // together. The search position has already moved on either way.
            if (MoreExtreme(e, *same)) *same = e;
            continue;
        }
        events[n++] = e;
    }
    // This must run before the minima are renamed and the records written, so that a dropped
    // maximum neither names a slack nor reaches the output.
    if (wholeDay && LastMaximumBreaksPattern(std::span<const RotaryEvent>(events, n))) --n;
    // Minima take the slack type their neighbouring maximum implies.
    for (size_t i = 0; i < n; ++i) {
        if (events[i].type != kMinimumSpeed) continue;
        // The following maximum is asked first: a minimum before a flood maximum is the slack
        // before flood. A final minimum goes by the maximum before it, so after a flood it is the
        // slack before ebb. Without a maximum on either side the type stays no-value.
        uint8_t type = kCurrentNoValue;
        if (i + 1 < n && events[i + 1].type == kMaxFlood) type = kSlackBeforeFlood;
        else if (i + 1 < n && events[i + 1].type == kMaxEbb) type = kSlackBeforeEbb;
        else if (i > 0 && events[i - 1].type == kMaxFlood) type = kSlackBeforeEbb;
        else if (i > 0 && events[i - 1].type == kMaxEbb) type = kSlackBeforeFlood;
        events[i].type = type;
    }
    for (size_t i = 0; i < n && i < slots; ++i) {
        CurrentRecord& rec = out[i];
        rec.type = events[i].type;
        // Times are counted from midnight of the date, not from the start offset.
        rec.time = SecondsToHhmmss(RoundToMinute(events[i].time) - t0);
        rec.speed = events[i].speed;
        rec.direction = events[i].direction;
    }
    return kWkSuccess;
}

namespace {

// Unlike the one-component test, this one asks for the slack differences too, because the value
// calculation blends them in between the maxima.
bool RotarySecondaryComplete(const HarmonicStation& s)
{
    return !IsNoValue(s.floodDiff) && !IsNoValue(s.ebbDiff) && !IsNoValue(s.sbfDiff) && !IsNoValue(s.sbeDiff) &&
           !IsNoValue(s.floodRatio) && !IsNoValue(s.ebbRatio);
}

// Gives the turning current a sign like that of a one-component station: flood positive,
// everything else negative.
double SignedSpeed(const CurrentRecord& rec)
{
    return rec.type == kFlooding ? rec.speed : -rec.speed;
}

// The secondary's direction for a main-station direction.
double SecondaryDirection(const HarmonicStation& s, double mainDir)
{
    if (!s.directionsKnown || s.secFloodDir < 0 || s.secEbbDir < 0) return -1.0;
    if (mainDir == s.floodDir) return s.secFloodDir;
    if (mainDir == s.ebbDir) return s.secEbbDir;
    // Degrees from one direction to another, counted in the sense of increasing degrees; the added
    // 720 keeps the remainder from being negative.
    auto ccw = [](double from, double to) { return std::fmod(to - from + 720.0, 360.0); };
    const double sector = ccw(s.floodDir, s.ebbDir);
    const double at = ccw(s.floodDir, mainDir);
    const double secSector = ccw(s.secFloodDir, s.secEbbDir);
    double dir;
    if (at <= sector) {
        dir = s.secFloodDir + (sector > 0 ? at / sector : 0.0) * secSector;
    } else {
        const double other = 360.0 - sector, secOther = 360.0 - secSector;
        dir = s.secFloodDir - (other > 0 ? (360.0 - at) / other : 0.0) * secOther;
    }
    return std::fmod(dir + 720.0, 360.0);
}

// Figures of the main station's cycle around a query. The ebb speed is kept negative, matching
// SignedSpeed, and a curve may reuse the whole set until a sample reaches the time in after.
struct RotaryReference {
    bool valid = false;
    double floodSpeed = 0, ebbSpeed = 0, slackDiff = 0;
    int64_t after = 0;  // time of the first main event after the query
};

// Looks at the four main-station events from the given start and takes the first flood maximum,
// the first ebb maximum and the first event later than t. The start must lie far enough back for
// both maxima to come up, yet near enough for the fourth event to pass t.
wkResult BuildReference(HarmonicStation* s, int64_t t, int64_t from, RotaryReference* ref)
{
    *ref = RotaryReference{};
    double threshold = 0;
    wkResult r = RotarySpeedThreshold(s, from, &threshold);
    if (r != kWkSuccess) return r;
    RotaryEvent events[4];
    int64_t at = from;
    for (int32_t i = 0; i < 4; ++i) {
        if ((r = RotaryNextEvent(s, at, threshold, &events[i])) != kWkSuccess) return r;
        at = events[i].time + 450;
    }
    bool haveFlood = false, haveEbb = false, haveAfter = false;
    for (int32_t i = 0; i < 4; ++i) {
        const RotaryEvent& e = events[i];
        if (e.type == kMaxFlood && !haveFlood) {
            ref->floodSpeed = std::fabs(e.speed);
            haveFlood = true;
        }
        if (e.type == kMaxEbb && !haveEbb) {
            ref->ebbSpeed = -std::fabs(e.speed);
            haveEbb = true;
        }
        if (!haveAfter && e.time > t) {
            haveAfter = true;
            ref->after = e.time;
            const uint8_t before = i > 0 ? events[i - 1].type : static_cast<uint8_t>(kCurrentNoValue);
            ref->slackDiff = (before == kMaxFlood || before == kSlackBeforeEbb) ? s->sbeDiff : s->sbfDiff;
        }
    }
    // With one of the three not found there is no scale for the weighting. The reference then
    // stays invalid, since it was reset at the start.
    if (!haveFlood || !haveEbb || !haveAfter) return kTideNotPossible;
    ref->valid = true;
    return kWkSuccess;
}

// Works in two passes, because the time difference depends on the phase of the current and the
// phase on the time. The first uses the mean difference to see how close the main station is to a
// maximum; the second evaluates it again at the blended difference.
wkResult SecondaryRotaryAt(HarmonicStation* s, int64_t t, const RotaryReference& ref, CurrentRecord* out)
{
    const int64_t t1 = t - static_cast<int64_t>((s->floodDiff + s->ebbDiff) / 2);
    CurrentRecord main;
    wkResult r = RotaryAt(s, t1, &main);
    if (r != kWkSuccess) return r;
    const double v = SignedSpeed(main);
    // The share of the maximum reached, with the sign of the sense: about 1 at the flood maximum,
    // -1 at the ebb maximum and 0 at slack. A zero maximum gives 0 instead of a division by zero.
    const double w = v > 0 ? (ref.floodSpeed != 0 ? v / std::fabs(ref.floodSpeed) : 0.0)
                           : (ref.ebbSpeed != 0 ? v / std::fabs(ref.ebbSpeed) : 0.0);
    const double aw = std::fabs(w);
    // The blend meets the stored differences at its ends. With 1200 for flood and 600 for ebb, a
    // share of 1 gives 900 + 300 = 1200, a share of -1 gives 900 - 300 = 600, and a share of 0
    // leaves the slack difference alone.
    const int64_t t2 = t - static_cast<int64_t>(aw * ((s->floodDiff + s->ebbDiff) / 2 +
                                                      w * 0.5 * (s->floodDiff - s->ebbDiff)) +
                                                (1 - aw) * ref.slackDiff);
    if ((r = RotaryAt(s, t2, &main)) != kWkSuccess) return r;
    const double v2 = SignedSpeed(main);
    // When the two passes fall on different sides of slack, or one of them is zero, the speed is
    // taken as zero.
    out->speed = ((v2 > 0) == (w > 0) && v2 != 0 && w != 0) ? std::fabs(v2 * w * (w > 0 ? s->floodRatio : s->ebbRatio))
                                                             : 0.0;
    out->type = main.type;
    out->direction = main.type == kNoSense ? main.direction : SecondaryDirection(*s, main.direction);
    return kWkSuccess;
}

}  // namespace

wkResult SecondaryRotaryValue(HarmonicStation* station, int32_t date, int32_t time, CurrentRecord* out)
{
    if (!RotarySecondaryComplete(*station)) return StationDamaged(kTideNoData);
    int64_t t = 0;
    wkResult r = InternalTime(*station, date, time, &t);
    if (r != kWkSuccess) return r;
    RotaryReference ref;
    // The search for reference events starts eight hours before the time asked for.
    if ((r = BuildReference(station, t, t - 28800, &ref)) != kWkSuccess) return r;
    if ((r = SecondaryRotaryAt(station, t, ref, out)) != kWkSuccess) return r;
    out->time = time;
    return kWkSuccess;
}

wkResult SecondaryRotaryCurve(HarmonicStation* station, int32_t date, int32_t time, int32_t hours, int32_t divisor,
                              std::span<CurrentRecord> out)
{
    if (divisor <= 0) return kTideBadArgument;
    if (!RotarySecondaryComplete(*station)) return StationDamaged(kTideNoData);
    // Lives outside the sample function, so neighbouring samples share one reference and the
    // costly event search runs again only when needed.
    RotaryReference ref;
    return FillCurve(time, hours, divisor, out, [&](CurrentRecord& rec, int32_t at) {
        int64_t t = 0;
        wkResult r = InternalTime(*station, date, at, &t);
        if (r != kWkSuccess) return r;
        // The main station's events are kept until a sample passes the next one.
        if (!ref.valid || t >= ref.after) {
            // The first sample searches from eight hours back. A later rebuild starts three hours
            // before the event just passed, so that this event can be among the four again.
            const int64_t from = ref.valid ? ref.after - 10800 : t - 28800;
            if ((r = BuildReference(station, t, from, &ref)) != kWkSuccess) return r;
        }
        r = SecondaryRotaryAt(station, t, ref, &rec);
        rec.time = at;
        return r;
    });
}

// Takes the main station's events of the date and shifts each by the difference of its own type,
// so the order of types in the slots stays the main station's.
wkResult SecondaryRotaryEvents(HarmonicStation* station, int32_t date, std::span<CurrentRecord> out)
{
    if (!RotarySecondaryComplete(*station)) return StationDamaged(kTideNoData);
    wkResult r = RotaryCurrentEvents(station, date, 0, out);
    if (r != kWkSuccess) return r;
    const HarmonicStation& s = *station;
    for (CurrentRecord& rec : out) {
        double diff = 0, ratio = 1, dir = -1;
        switch (rec.type) {
        case kMaxFlood:
            diff = s.floodDiff, ratio = s.floodRatio, dir = s.secFloodDir;
            break;
        case kMaxEbb:
            diff = s.ebbDiff, ratio = s.ebbRatio, dir = s.secEbbDir;
            break;
        case kSlackBeforeFlood:
            diff = s.sbfDiff;
            break;
        case kSlackBeforeEbb:
            diff = s.sbeDiff;
            break;
        default:
            // Slots without an event type stay as they are; shifting them would give an empty
            // record a time.
            continue;
        }
        const int64_t rel = HhmmssToSeconds(rec.time) + static_cast<int64_t>(diff);
        rec.time = SecondsToHhmmss(rel);
        rec.speed *= ratio;
        rec.direction = dir;
        // A shift can carry an event over midnight. The slot is kept with its shifted time but
        // loses its type: 23:30 with a difference of +3600 is no longer on the date.
        if (rel < 0 || rel >= 86400) rec.type = kCurrentNoValue;
    }
    return kWkSuccess;
}

// ----- tidal-stream tables ---------------------------------------------------

wkResult DecodeTidalStreamTable(CwkTideContext* context, TidalStreamStation* stream, int32_t serviceId,
                                uint32_t headerPos, const StationHeader& header)
{
    if (context == nullptr || context->source == nullptr) return kTideNoContext;
    // Without a reference port there is nothing to predict from.
    if (header.mainPort == 0) return StationDamaged(kTideWrongMainPort);
    CwkTideContext& c = *context;
    wkResult r = c.source->ReadPortRecord(serviceId, headerPos, false, std::span<uint8_t>(c.record));
    if (r != kWkSuccess) return r;
    // The rows are copied into the station before the reference port is decoded through the same
    // context, so nothing below depends on the record buffer keeping its contents.
    const RecordReader rec = RecordReader::FromBuffer(c.record, sizeof c.record, header.sourceDataLen);
    stream->zone = rec.Zone(2);
    for (uint32_t k = 0; k < 13; ++k) {
        // Thirteen rows of 13 bytes follow the first 8 bytes, so the last row starts at 164 and
        // ends at 177.
        const uint32_t at = 8 + 13 * k;
        TidalStreamRow& row = stream->rows[k];
        row.hour = rec.I8(at);
        // A direction above 0x7FFF is a negative (invalid) one.
        row.direction = static_cast<int16_t>(rec.U16(at + 1));
        row.spring = rec.Float(at + 3);
        row.neap = rec.Float(at + 9);
        // A record that ends early also comes through here, because a float beyond its length
        // reads as the no-value marker.
        if (IsNoValue(row.spring) || IsNoValue(row.neap)) return StationDamaged(kTideNoData);
    }
    int32_t refService = 0;
    // The table code of the stream's header names the service kind in which the reference port is
    // looked up.
    if ((r = c.source->LookupServiceData(header.tablecode, &refService)) != kWkSuccess) return r;
    StationHeader ref;
    if ((r = c.source->ReadStationHeader(refService, header.mainPort, &ref)) != kWkSuccess) return r;
    // The port must be a main station itself, with no main port of its own, so the reference
    // cannot lead on to another station.
    if (!IsFourConstituentMain(ref.fonte) || ref.mainPort != 0) return StationDamaged(kTideWrongMainPort);
    return DecodeFourConstituentStation(context, &stream->port, &stream->day, refService, header.mainPort, ref);
}

// Reports the next moon phase and how far away it is, as a share of the days between the phases on
// either side. Two days to go and five gone give 2 / 7; the share falls from 1 at the previous
// phase to 0 at the next.
wkResult SpringNeapMix(const TidalStreamStation& stream, int32_t date, int32_t time, int32_t* phase, double* ratio)
{
    DateTimePair next, previous;
    if (SetDateTimePair(&next, date, time) != kCalOk) return kTideBadDateTime;
    // Both searches start from the same moment and overwrite their pair, so each needs its own
    // copy.
    previous = next;
    int32_t type = 0, ignored = 0;
    wkResult r = NextMoonPhase(stream.zone, &next, &type);
    if (r != kWkSuccess) return r;
    if ((r = PreviousMoonPhase(stream.zone, &previous, &ignored)) != kWkSuccess) return r;
    int32_t toNext = 0, sincePrevious = 0;
    if (DaysBetween(stream.zone, next.date, next.time, date, time, &toNext) != kCalOk ||
        DaysBetween(stream.zone, date, time, previous.date, previous.time, &sincePrevious) != kCalOk) {
        return kTideBadDateTime;
    }
    const int32_t total = toNext + sincePrevious;
    *phase = type;
    *ratio = total > 0 ? static_cast<double>(toNext) / total : 0.0;
    return kWkSuccess;
}

// Moves from the previous phase's rate to that of the next. With spring 3.5, neap 1.4 and a ratio
// of 2 / 7 before a quarter, the result is 1.0 + 1.0 = 2.0. Before a new or full moon the weights
// swap, giving 2.5 + 0.4 = 2.9.
double MixedRate(const TidalStreamRow& row, int32_t phase, double ratio)
{
    if (phase == kPhaseFirstQuarter || phase == kPhaseLastQuarter) return ratio * row.spring + (1 - ratio) * row.neap;
    return (1 - ratio) * row.spring + ratio * row.neap;
}

namespace {

// A negative direction makes the table unusable. Spring rates that are the same in all rows are a
// milder finding: values can be given, but no maximum or slack stands out. The callers treat the
// two differently.
wkResult TableCheck(const TidalStreamStation& stream)
{
    bool equal = true;
    for (const TidalStreamRow& row : stream.rows) {
        if (row.direction < 0) return kTideNoData;
        if (row.spring != stream.rows[0].spring) equal = false;
    }
    return equal ? kTideStreamEqualRates : kWkSuccess;
}

}  // namespace

wkResult TidalStreamEventHours(const double rates[13], int32_t hours[4])
{
    // Rows 0..12 are the hours -6..+6 around high water at the reference
    // port. The slack at the end of the table (the first local minimum from
    // +4 on) opens the cycle; the slack before flood is the lowest rate of
    // the hours before high water that chain from it (no gap of more than
    // four hours).
    const int32_t candidate = rates[10] <= rates[11] ? 10 : rates[11] <= rates[12] ? 11 : 12;
    int32_t sbf = candidate;
    double minimum = rates[candidate];
    // Places the closing slack one 12-hour cycle earlier, in front of the table. From candidate 11
    // that is row -1, so the first link of the chain may reach as far as row 3.
    int32_t last = candidate - 12;
    for (int32_t i = 0; i <= 5; ++i) {
        if (rates[i] <= minimum && i - last <= 4) {
            minimum = rates[i];
            last = i;
            sbf = i;
        }
    }
    // Both helpers keep the first of equal rates, so a flat stretch resolves to its earliest row.
    auto highest = [rates](int32_t from, int32_t to) {
        int32_t best = from;
        for (int32_t i = from; i <= to; ++i) {
            if (rates[i] > rates[best]) best = i;
        }
        return best;
    };
    auto lowest = [rates](int32_t from, int32_t to) {
        int32_t best = from;
        for (int32_t i = from; i <= to; ++i) {
            if (rates[i] < rates[best]) best = i;
        }
        return best;
    };
    // Maximum flood within six hours after the slack, on while rising.
    const int32_t floodFrom = sbf == candidate ? 0 : sbf + 1;
    // With no early slack found, rows 0 to 8 are searched. Otherwise the range ends six rows after
    // the slack but before the closing one: slack 1 and candidate 11 give rows 2 to 7.
    int32_t floodTo = sbf == candidate ? std::min(sbf - 6, 3) + 5 : std::min(sbf + 6, candidate - 1);
    floodTo = std::clamp(floodTo, floodFrom, 12);
    int32_t flood = highest(floodFrom, floodTo);
    while (flood == floodTo && flood < 12 && rates[flood + 1] > rates[flood]) floodTo = ++flood;
    const int32_t sbeTo = std::min(flood + 6, 12);
    // A flood in the last row leaves nothing to search. Row 12 is then used again, and the test
    // for shared rows below reports it.
    const int32_t sbe = flood < 12 ? lowest(flood + 1, sbeTo) : 12;
    const int32_t ebbTo = std::min(sbe + 6, 12);
    int32_t ebb = sbe < 12 ? highest(sbe + 1, ebbTo) : 12;
    if (sbf < 6 && sbf > 0) {
        // The early hours before the slack belong to the previous ebb.
        const int32_t early = highest(0, sbf - 1);
        if (rates[early] > rates[ebb]) ebb = early;
    }
    hours[0] = sbf;
    hours[1] = flood;
    hours[2] = sbe;
    hours[3] = ebb;
    // Two neighbouring events on one row mean the rates show no full cycle. The hours are filled
    // in even so, and the callers choose what to keep.
    if (sbf == flood || flood == sbe || sbe == ebb || ebb == sbf) return kTideStreamIndistinct;
    return kWkSuccess;
}

namespace {

// High waters at the reference port on one date, with the nearest ones on the dates either side.
// The neighbours are valid only when their flags are set.
struct StreamDay {
    int64_t hw[3] = {};
    int32_t count = 0;
    int64_t previousLast = 0;
    bool hasPrevious = false;
    int64_t nextFirst = 0;
    bool hasNext = false;
};

// Goes through seconds so that month and year ends carry over: 310124 plus one day is 010224.
// Returns 0 when a conversion fails, which the caller takes as no such day.
int32_t ShiftDate(int32_t date, int32_t days)
{
    int64_t s = 0;
    if (DateTimeToSeconds(0, date, 0, &s) != kCalOk) return 0;
    DateTimePair p;
    if (SecondsToDateTime(0, s + int64_t{days} * 86400, &p) != kCalOk) return 0;
    return p.date;
}

wkResult LoadStreamDay(CwkTideContext* c, TidalStreamStation* stream, int32_t date, StreamDay* day)
{
    wkResult r = DailyTides(c, &stream->port, date, day->hw, &day->count);
    if (r != kWkSuccess) return r;
    int64_t times[3];
    int32_t n = 0;
    const int32_t before = ShiftDate(date, -1), after = ShiftDate(date, 1);
    // The neighbouring days are optional. A failure or an empty day there leaves the flag unset,
    // whereas a failure on the date itself ends the query.
    if (before != 0 && DailyTides(c, &stream->port, before, times, &n) == kWkSuccess && n > 0) {
        day->previousLast = times[n - 1];
        day->hasPrevious = true;
    }
    if (after != 0 && DailyTides(c, &stream->port, after, times, &n) == kWkSuccess && n > 0) {
        day->nextFirst = times[0];
        day->hasNext = true;
    }
    return kWkSuccess;
}

// Mixes spring and neap once and applies the result to all 13 rows, so the rates of one call
// belong to the same moment.
wkResult StreamRates(const TidalStreamStation& stream, int32_t date, int32_t time, double rates[13])
{
    int32_t phase = 0;
    double ratio = 0;
    const wkResult r = SpringNeapMix(stream, date, time, &phase, &ratio);
    if (r != kWkSuccess) return r;
    for (int32_t k = 0; k < 13; ++k) rates[k] = MixedRate(stream.rows[k], phase, ratio);
    return kWkSuccess;
}

}  // namespace

// Places the time in hours relative to a high water at the reference port and interpolates between
// the two table rows around it. The returned record has no sense; TidalStreamCurve adds one
// afterwards.
wkResult TidalStreamValue(CwkTideContext* context, TidalStreamStation* stream, int32_t date, int32_t time,
                          CurrentRecord* out)
{
    // A curve's times may run past midnight: the day they fall on.
    const int32_t given = time;
    DateTimePair at;
    int64_t plain = 0;
    if (DateTimeToSeconds(0, date, time, &plain) != kCalOk || SecondsToDateTime(0, plain, &at) != kCalOk) {
        return kTideBadDateTime;
    }
    date = at.date;
    time = at.time;
    int64_t t = 0;
    wkResult r = FourConstituentTime(stream->port, date, time, &t);
    if (r != kWkSuccess) return r;
    StreamDay day;
    if ((r = LoadStreamDay(context, stream, date, &day)) != kWkSuccess) return r;
    // The latest high water before the time (the day's first when none is),
    // and the high water after it as the alternative: the previous day's
    // last before the first, the next one of the day between them, the next
    // day's first after the last.
    int64_t reference = day.hw[0];
    bool hasAlternative = false;
    int64_t alternative = 0;
    // Up to five hours ahead of the first high water its own early rows are used. For anything
    // earlier, the previous day's last high water is tried first, and without one there is no
    // value.
    if (t < day.hw[0] - 18000) {
        if (!day.hasPrevious) return kTideNoData;
        reference = day.previousLast;
        hasAlternative = true;
        alternative = day.hw[0];
    } else {
        int32_t latest = 0;
        for (int32_t i = 0; i < day.count; ++i) {
            if (day.hw[i] <= t) latest = i;
        }
        reference = day.hw[latest];
        if (latest + 1 < day.count) {
            hasAlternative = true;
            alternative = day.hw[latest + 1];
        } else if (day.hasNext) {
            hasAlternative = true;
            alternative = day.nextFirst;
        }
    }
    // The table ends six hours after its high water: past that the time
    // belongs to the next high water's rows, or, in a gap longer than the
    // table, to whichever end of the table lies nearer.
    double v = static_cast<double>(t - reference) / 3600.0;
    if (v > 6 && hasAlternative) {
        // With high water at 20:40 and the next at 09:00, 03:00 is 6.33 h after the one and 6 h
        // before the other, so it moves to -6. At 6.5 h after and 7 h before, the earlier table
        // end is nearer and the value stays, to be clamped to 6.
        const double next = static_cast<double>(t - alternative) / 3600.0;
        if (next >= -6 || -6 - next < v - 6) v = next;
    }
    v = std::clamp(v, -6.0, 6.0);
    int32_t row = static_cast<int32_t>(std::floor(v));
    // Exactly 6 would need a row past the table; row 5 with a fraction of 1 gives the last row its
    // full weight.
    if (row >= 6) row = 5;
    // For -2.25 the lower hour is -3 and the fraction 0.75, so table rows 3 and 4 count a quarter
    // and three quarters.
    const double fraction = v - row;
    double rates[13];
    if ((r = StreamRates(*stream, date, time, rates)) != kWkSuccess) return r;
    const TidalStreamRow& a = stream->rows[row + 6];
    const TidalStreamRow& b = stream->rows[row + 7];
    out->type = kNoSense;
    // The record keeps the time as the caller gave it, even when the date moved on to the next day
    // for the calculation.
    out->time = given;
    out->speed = rates[row + 6] * (1 - fraction) + rates[row + 7] * fraction;
    out->direction = a.direction * (1 - fraction) + b.direction * fraction;
    // Equal rates do not spoil a single value, so they count as success here. A negative direction
    // fails the query, although the record has been filled by then.
    return TableCheck(*stream) == kTideNoData ? kTideNoData : kWkSuccess;
}

namespace {

// One table row placed on the day: the time in internal seconds and the row index 0 to 12, not the
// hour.
struct StreamValue {
    int64_t time = 0;
    int32_t row = 0;
    uint8_t type = kNoSense;
    double rate = 0;
    double direction = 0;
};

// The hourly values of the day, classified by the event hours.
wkResult StreamDayValues(CwkTideContext* c, TidalStreamStation* stream, int32_t date, StreamValue values[27],
                         int32_t* count, bool* distinct, int64_t* dayStart, wkResult* check)
{
    *count = 0;
    *check = TableCheck(*stream);
    if (*check == kTideNoData) return kTideNoData;
    int64_t t0 = 0;
    wkResult r = FourConstituentTime(stream->port, date, 0, &t0);
    if (r != kWkSuccess) return r;
    *dayStart = t0;
    double rates[13];
    // The mix at midnight serves the whole day, so the event hours and the rates of the day's
    // values agree with each other.
    if ((r = StreamRates(*stream, date, 0, rates)) != kWkSuccess) return r;
    int32_t hours[4];
    const wkResult h = TidalStreamEventHours(rates, hours);
    *distinct = h == kWkSuccess;
    StreamDay day;
    if ((r = LoadStreamDay(c, stream, date, &day)) != kWkSuccess) return r;
    int64_t list[5];
    int32_t n = 0;
    // A neighbouring day's high water less than an hour away is taken as the same one and left
    // out. The list holds five at most: three of the date and one on either side, in time order.
    if (day.hasPrevious && day.hw[0] - day.previousLast > 3599) list[n++] = day.previousLast;
    for (int32_t i = 0; i < day.count; ++i) list[n++] = day.hw[i];
    if (day.hasNext && day.nextFirst - day.hw[day.count - 1] > 3599) list[n++] = day.nextFirst;
    const uint8_t eventType[4] = {kSlackBeforeFlood, kMaxFlood, kSlackBeforeEbb, kMaxEbb};
    // Every row of every high water that falls on the date, in time order:
    // the rows of one high water whole hours from it, each taken from the
    // high water nearest to it where the windows of two meet.
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t k = -6; k <= 6 && *count < 27; ++k) {
            const int64_t at = list[i] + int64_t{k} * 3600;
            if (at < t0 || at >= t0 + 86400) continue;
            const int64_t away = std::llabs(at - list[i]);
            // An hour between two high waters goes to the nearer one, and to the earlier on a tie.
            // With high waters at 02:00 and 14:00, 08:00 is kept as row 12 of the first and
            // dropped as row 0 of the second.
            if ((i > 0 && std::llabs(at - list[i - 1]) <= away) || (i + 1 < n && std::llabs(at - list[i + 1]) < away)) {
                continue;
            }
            // Keeps the times strictly rising, which the curve's search for the last slack depends
            // on.
            if (*count > 0 && values[*count - 1].time >= at) continue;
            StreamValue& v = values[(*count)++];
            v.time = at;
            v.row = k + 6;
            v.rate = rates[v.row];
            v.direction = stream->rows[v.row].direction;
            v.type = kNoSense;
            for (int32_t e = 0; e < 4; ++e) {
                // When two events share a row, the later entry of the list wins, so a maximum ebb
                // replaces the others.
                if (hours[e] == v.row) v.type = eventType[e];
            }
            if (*count >= 2) {
                StreamValue& p = values[*count - 2];
                if (p.type == v.type && v.type != kNoSense) {
                    const bool slack = v.type == kSlackBeforeFlood || v.type == kSlackBeforeEbb;
                    // Of two neighbours of one type the better example stays: the slower slack or
                    // the faster maximum. On equal rates the earlier one is dropped.
                    StreamValue& drop = slack ? (v.rate > p.rate ? v : p) : (v.rate < p.rate ? v : p);
                    drop.type = kNoSense;
                }
            }
        }
    }
    return kWkSuccess;
}

}  // namespace

// Turns the classified hourly values into event records, at most 11 and without the same type
// twice in a row. Event times are therefore whole hours from a high water.
wkResult TidalStreamEvents(CwkTideContext* context, TidalStreamStation* stream, int32_t date,
                           std::span<CurrentRecord> out)
{
    for (CurrentRecord& rec : out) rec = CurrentRecord{};
    StreamValue values[27];
    int32_t count = 0;
    bool distinct = true;
    int64_t t0 = 0;
    wkResult check = kWkSuccess;
    const wkResult r = StreamDayValues(context, stream, date, values, &count, &distinct, &t0, &check);
    if (r != kWkSuccess) return r;
    size_t slot = 0;
    uint8_t lastType = kCurrentNoValue;
    for (int32_t i = 0; i < count && slot < out.size() && slot < 11; ++i) {
        const StreamValue& v = values[i];
        if (v.type == kNoSense || v.type == lastType) continue;
        // When the event rows were not distinct, the odd types, which are the two ebb ones, are
        // skipped and the flood maximum and the slack before flood remain.
        if (!distinct && (v.type % 2) != 0) continue;
        out[slot++] = CurrentRecord{v.type, SecondsToHhmmss(v.time - t0), v.direction, v.rate};
        lastType = v.type;
    }
    // The records are valid in this case too; the result only tells the caller that the table's
    // spring rates do not vary.
    return check == kTideStreamEqualRates ? check : kWkSuccess;
}

wkResult TidalStreamCurve(CwkTideContext* context, TidalStreamStation* stream, int32_t date, int32_t time,
                          int32_t hours, int32_t divisor, std::span<CurrentRecord> out)
{
    if (divisor <= 0) return kTideBadArgument;
    // Limited by the output's size as well as by the requested length, so a short buffer gets the
    // first part of the curve.
    const int32_t n = std::min<int32_t>(CurveSamples(hours, divisor), static_cast<int32_t>(out.size()));
    for (int32_t k = 0; k < n; ++k) out[static_cast<size_t>(k)] = CurrentRecord{};
    StreamValue values[27];
    int32_t count = 0;
    bool distinct = true;
    int64_t t0 = 0;
    wkResult check = kWkSuccess;
    // Done once for the start date, before the samples: the slacks of that date decide the sense
    // of the whole curve, including samples that run past midnight.
    wkResult r = StreamDayValues(context, stream, date, values, &count, &distinct, &t0, &check);
    if (r != kWkSuccess) return r;
    int64_t start = 0;
    if ((r = FourConstituentTime(stream->port, date, time, &start)) != kWkSuccess) return r;
    // Equal spring rates give no meaningful slack, so the samples then keep no sense while their
    // speeds are still filled in.
    const bool typed = check == kWkSuccess;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t at = SampleTime(time, k, divisor);
        CurrentRecord& rec = out[static_cast<size_t>(k)];
        if ((r = TidalStreamValue(context, stream, date, at, &rec)) != kWkSuccess) return r;
        // A step is three minutes times the divisor: divisor 2 gives a sample every 360 seconds,
        // ten to the hour.
        const int64_t t = start + int64_t{k} * divisor * 180;
        // The sense follows the last slack before the sample.
        uint8_t type = kNoSense;
        if (typed) {
            const StreamValue* lastSlack = nullptr;
            const StreamValue* firstSlack = nullptr;
            for (int32_t i = 0; i < count; ++i) {
                const bool slack = values[i].type == kSlackBeforeFlood || values[i].type == kSlackBeforeEbb;
                if (!slack) continue;
                if (firstSlack == nullptr) firstSlack = &values[i];
                if (values[i].time <= t) lastSlack = &values[i];
            }
            // Before the day's first slack the sense is the opposite of what that slack opens:
            // ahead of a slack before flood the stream is still ebbing. A day without slacks
            // leaves no sense.
            if (lastSlack != nullptr) type = lastSlack->type == kSlackBeforeFlood ? kFlooding : kEbbing;
            else if (firstSlack != nullptr) type = firstSlack->type == kSlackBeforeFlood ? kEbbing : kFlooding;
        }
        // Must follow the value call above, which writes its own type into the record.
        rec.type = type;
    }
    return kWkSuccess;
}

}  // namespace chart_tides
