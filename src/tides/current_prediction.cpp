// Tidal currents: harmonic evaluation, slack and maximum searches, secondary
// stations, the day table and the current reply.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tides/harmonics.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kDegreesToRadians = 0.017453292519943393;
constexpr double kRadiansToDegrees = 57.295779513082;

// A negative count1 marks a station that cannot be evaluated. Zero is accepted and leaves the mean
// alone.
bool Usable(const tHarmonicPredictor& context, const tCurrentHarmonics& h)
{
    return context.Ready() && h.count1 >= 0;
}

// The smaller angle between two directions, 0 to 180, for inputs within 0 to 360. For 350 and 10
// the difference is 340, so the distance is 360 - 340 = 20.
double AxisDistance(double d, double axis)
{
    const double delta = std::fabs(d - axis);
    return std::min(delta, 360.0 - delta);
}

// The station's value at whole minutes: signed speed of a reversing station,
// speed and direction of a rotary one.
class tCurrentSum {
public:
    // Keeps references to the predictor and the harmonics, so both must outlive the sum. The
    // second set of terms is prepared only for a rotary station, which is why Vector must not be
    // used for a reversing one.
    tCurrentSum(const tHarmonicPredictor& context, const tCurrentHarmonics& h) : mContext(context), mH(h)
    {
        mTerms1.Prepare(context, h.pairs1.Get(), h.count1);
        if (h.kind != 0) mTerms2.Prepare(context, h.pairs2.Get(), h.count2);
    }
    bool Rotary() const { return mH.kind != 0; }
    double Signed(int64_t m) const
    {
        // Counts evaluations of the sum, even through a const reference.
        ++mContext.probes;
        return mH.mean1 + mTerms1.Sum(static_cast<double>(m));
    }
    tCurrentEvent Vector(int64_t m) const
    {
        ++mContext.probes;
        double x = mH.mean1 + mTerms1.Sum(static_cast<double>(m));
        double y = mH.mean2 + mTerms2.Sum(static_cast<double>(m));
        // For kind 2 the components lie along and across the flood axis; turning them by the flood
        // direction brings them to the common axes. With a flood direction of 90, the pair (1, 0)
        // becomes (0, 1), which is direction 90.
        if (mH.kind == 2) {
            const double a = mH.floodDirection * kDegreesToRadians;
            const double xr = x * std::cos(a) - y * std::sin(a);
            const double yr = x * std::sin(a) + y * std::cos(a);
            x = xr;
            y = yr;
        }
        double d = 0.0;
        // The direction is the angle from the x axis towards the y axis. The arctangent covers
        // half a circle only, so the signs choose the rest: (-1, -1) gives 45 + 180 = 225 and (1,
        // -1) gives -45 + 360 = 315. A zero x is handled apart to avoid the division. Results stay
        // within 0 to 360, as AxisDistance needs; (1, 0) gives 360, and no current at all gives 0.
        if (x == 0.0) {
            d = y < 0.0 ? 270.0 : (y == 0.0 ? 0.0 : 90.0);
        } else {
            d = std::atan(y / x) * kRadiansToDegrees;
            if (x < 0.0) {
                d += 180.0;
            } else if (y <= 0.0) {
                d += 360.0;
            }
        }
        // The speed is a length and so never negative, and the time is left 0 for the caller to
        // fill in.
        return {kCurrentRotarySample, static_cast<float>(std::sqrt(x * x + y * y)), static_cast<float>(d), 0};
    }
    double EbbDistance(double d) const { return AxisDistance(d, mH.ebbDirection); }
    double FloodDistance(double d) const { return AxisDistance(d, mH.floodDirection); }
    // A direction equally far from both axes counts as flood.
    bool NearerEbb(double d) const { return EbbDistance(d) < FloodDistance(d); }
    const tCurrentHarmonics& H() const { return mH; }

private:
    const tHarmonicPredictor& mContext;
    const tCurrentHarmonics& mH;
    tConstituentTerms mTerms1;
    tConstituentTerms mTerms2;
};

// One probe: a at p, b at the neighbour, d the direction at p.
struct tProbe {
    double a = 0.0;
    double b = 0.0;
    double d = 0.0;
};

// Finds events by probing the curve at a minute and its neighbour, in steps of an hour, then a
// quarter of an hour, then a minute. The state names the event being sought. A search may change
// it on the way, so callers pass it by reference and must build the event from its final value.
class tCurrentSearch {
public:
    explicit tCurrentSearch(const tCurrentSum& sum) : mSum(sum) {}

    tProbe Probe(int64_t p, int64_t neighbour) const
    {
        tProbe probe;
        if (mSum.Rotary()) {
            const tCurrentEvent at = mSum.Vector(p);
            probe.a = at.speed;
            probe.d = at.direction;
            probe.b = mSum.Vector(neighbour).speed;
        } else {
            probe.a = mSum.Signed(p);
            probe.b = mSum.Signed(neighbour);
        }
        return probe;
    }

    // Whether the probe at p (neighbour p+1 forward, p-1 backward) holds for
    // the state; the direction rule may turn a slack search into a maximum search.
    bool Holds(int32_t& state, int64_t p, bool backward, bool directionRule)
    {
        // Each call counts against the limit in Exhausted, whichever stage it comes from.
        ++mSpent;
        const tProbe probe = Probe(p, backward ? p - 1 : p + 1);
        const double a = probe.a;
        const double b = probe.b;
        if (!mSum.Rotary()) {
            // A maximum holds once the neighbour has turned back from it, a slack once the
            // neighbour has the sign that belongs beyond it. Searching forward for the slack
            // before flood, -0.1 at p and 0.05 at p + 1 holds; searching backward, the minute
            // before p must still be negative.
            switch (state) {
            case kCurrentMaxFlood: return b < a;
            case kCurrentMaxEbb: return b > a;
            case kCurrentSlackBeforeFlood: return backward ? b < 0.0 : b > 0.0;
            default: return backward ? b > 0.0 : b < 0.0;
            }
        }
        // A rotary speed has no sign, so a maximum is where it stops rising and a slack is where
        // it starts to rise again.
        if (state == kCurrentMaxFlood || state == kCurrentMaxEbb) return b - a <= 0.0;
        if (!(b - a > 0.0)) return false;
        if (directionRule) {
            // A low point that still runs faster than 0.5 within 10 degrees of the axis it should
            // be leaving is only a dip: the current has not turned. The search then goes on for
            // the next maximum of the same sense, and false makes the caller step further with the
            // changed state.
            if (state == kCurrentSlackBeforeEbb && mSum.FloodDistance(probe.d) < 10.0 && a > 0.5) {
                state = kCurrentMaxFlood;
                return false;
            }
            if (state == kCurrentSlackBeforeFlood && mSum.EbbDistance(probe.d) < 10.0 && a > 0.5) {
                state = kCurrentMaxEbb;
                return false;
            }
        }
        return true;
    }

    // Ends the searches on a curve that never meets the condition, such as a constant one.
    bool Exhausted() const { return mSpent > kSearchProbeLimit + 200; }

    // Quarter-hour then minute stages forward from the hour point c that held.
    std::optional<int64_t> ForwardFinish(int32_t& state, int64_t c, bool directionRule)
    {
        // The hour point before c did not hold, so the quarter hours start 15 minutes after it.
        // With c = 120 and the event at 97, the probes at 75 and 90 fail and 105 holds; the minute
        // stage then goes from 90 up to 97.
        int64_t p = c - 45;
        while (!Holds(state, p, false, directionRule)) {
            if (Exhausted()) return std::nullopt;
            p += 15;
        }
        // Back to the last quarter that did not hold, or to the hour point itself if the first
        // quarter already held.
        p -= 15;
        while (!Holds(state, p, false, directionRule)) {
            if (Exhausted()) return std::nullopt;
            p += 1;
        }
        return p;
    }

    std::optional<int64_t> Forward(int32_t& state, int64_t t0, bool directionRule)
    {
        // The hour steps only find a condition that holds at one of their points; one that comes
        // and goes between two points is passed over.
        int64_t p = t0 + 60;
        while (!Holds(state, p, false, directionRule)) {
            if (Exhausted()) return std::nullopt;
            p += 60;
        }
        return ForwardFinish(state, p, directionRule);
    }

    std::optional<int64_t> Backward(int32_t& state, int64_t t0)
    {
        // The mirror of Forward. From t0 = 600 with the event at 503, 540 fails and 480 holds; the
        // quarters 525 and 510 fail and 495 holds.
        int64_t p = t0 - 60;
        while (!Holds(state, p, true, false)) {
            if (Exhausted()) return std::nullopt;
            p -= 60;
        }
        p += 45;
        while (!Holds(state, p, true, false)) {
            if (Exhausted()) return std::nullopt;
            p -= 15;
        }
        // A rotary station goes forward from the quarter that held, minute by minute, with the
        // same test and direction rule as a forward search. The state can therefore still change
        // here.
        if (mSum.Rotary()) {
            while (!Holds(state, p, false, true)) {
                if (Exhausted()) return std::nullopt;
                p += 1;
            }
            return p;
        }
        // A reversing station returns to the last quarter that failed and walks back by minutes,
        // in the example from 510 down to 503.
        p += 15;
        while (!Holds(state, p, true, false)) {
            if (Exhausted()) return std::nullopt;
            p -= 1;
        }
        return p;
    }

    void Reset() { mSpent = 0; }

    tCurrentEvent MakeEvent(int32_t state, int64_t p, int64_t t0, int64_t startSeconds) const
    {
        const tCurrentHarmonics& h = mSum.H();
        // Counted from the start in seconds, so the event keeps the start's seconds within the
        // minute: a start at 12:00:30 and 90 minutes give 13:30:30.
        const int32_t time = static_cast<int32_t>(startSeconds + (p - t0) * 60);
        const auto flood = static_cast<float>(h.floodDirection);
        const auto ebb = static_cast<float>(h.ebbDirection);
        if (!mSum.Rotary()) {
            const auto a = static_cast<float>(mSum.Signed(p));
            switch (state) {
            case kCurrentMaxFlood: return {kCurrentMaxFlood, a, flood, time};
            // The signed value is negative on the ebb; the event carries the speed as a positive
            // number and tells the sense by its kind.
            case kCurrentMaxEbb: return {kCurrentMaxEbb, -a, ebb, time};
            case kCurrentSlackBeforeFlood: return {kCurrentSlackBeforeFlood, 0.0f, flood, time};
            default: return {kCurrentSlackBeforeEbb, 0.0f, ebb, time};
            }
        }
        const tCurrentEvent v = mSum.Vector(p);
        // A rotary maximum is named after the axis its direction is nearer to, whatever the search
        // set out to find, so the kind may differ from the state. Slacks keep their state, and
        // their speed need not be zero.
        int32_t kind = state;
        if (state == kCurrentMaxFlood) {
            kind = mSum.EbbDistance(v.direction) > mSum.FloodDistance(v.direction) ? kCurrentMaxFlood : kCurrentMaxEbb;
        } else if (state == kCurrentMaxEbb) {
            kind = mSum.NearerEbb(v.direction) ? kCurrentMaxEbb : kCurrentMaxFlood;
        }
        return {kind, v.speed, v.direction, time};
    }

    // Chooses the first event to look for from the trend at t0. A reversing current going from 1.2
    // to 1.1 is a weakening flood, so the slack before ebb comes next; from -0.4 to -0.5 the ebb
    // is still growing towards its maximum.
    int32_t InitialForward(int64_t t0) const
    {
        if (!mSum.Rotary()) {
            const double a = mSum.Signed(t0);
            const double b = mSum.Signed(t0 + 1);
            if (a > b) return b > 0.0 ? kCurrentSlackBeforeEbb : kCurrentMaxEbb;
            return b > 0.0 ? kCurrentMaxFlood : kCurrentSlackBeforeFlood;
        }
        const tCurrentEvent at = mSum.Vector(t0);
        const double b = mSum.Vector(t0 + 1).speed;
        const bool ebb = mSum.NearerEbb(at.direction);
        if (b - at.speed > 0.0) return ebb ? kCurrentMaxEbb : kCurrentMaxFlood;
        return ebb ? kCurrentSlackBeforeFlood : kCurrentSlackBeforeEbb;
    }

    // Chooses the event that lies behind t0. A reversing current that rose from 0.3 to 0.4 in the
    // last minute has the slack before flood behind it; one that rose from -0.4 to -0.3 has the
    // maximum ebb.
    int32_t InitialBackward(int64_t t0) const
    {
        if (!mSum.Rotary()) {
            const double a = mSum.Signed(t0);
            const double b = mSum.Signed(t0 - 1);
            if (a > b) return b > 0.0 ? kCurrentSlackBeforeFlood : kCurrentMaxEbb;
            return b > 0.0 ? kCurrentMaxFlood : kCurrentSlackBeforeEbb;
        }
        const tCurrentEvent later = mSum.Vector(t0 + 1);
        const tCurrentEvent now = mSum.Vector(t0);
        // Positive when the current weakens after t0, which means that the event behind is a
        // maximum, not a slack.
        const double s = now.speed - later.speed;
        const double e1 = mSum.EbbDistance(later.direction);
        const double f1 = mSum.FloodDistance(later.direction);
        if (std::fabs(e1 - f1) > 20.0) {
            if (e1 < f1) return s > 0.0 ? kCurrentMaxEbb : kCurrentSlackBeforeEbb;
            return s > 0.0 ? kCurrentMaxFlood : kCurrentSlackBeforeFlood;
        }
        // Near the middle between the axes the nearer one says little, so the turn decides: being
        // closer to the ebb now than a minute later means that the current is leaving the ebb.
        if (mSum.EbbDistance(now.direction) < e1) return s > 0.0 ? kCurrentMaxEbb : kCurrentSlackBeforeFlood;
        return s > 0.0 ? kCurrentMaxFlood : kCurrentSlackBeforeEbb;
    }

    // The rotary range scan's start: wait out a calm, then read the state
    // from the speed's change and the direction.
    int32_t InitialRotaryScan(int64_t t0) const
    {
        tCurrentEvent at{};
        tCurrentEvent next{};
        double s = 0.0;
        // Moves on a minute at a time while the water is nearly still and its speed hardly
        // changes, because the direction means little then. The limit ends the wait on a station
        // without current.
        for (int64_t k = 0; k < kSearchProbeLimit; ++k) {
            at = mSum.Vector(t0 + k);
            next = mSum.Vector(t0 + k + 1);
            s = next.speed - at.speed;
            if (std::fabs(s) >= 0.005 || std::fabs(at.speed) >= 0.01) break;
        }
        const double e = mSum.EbbDistance(at.direction);
        const double f = mSum.FloodDistance(at.direction);
        // Between the axes, or still calm, the sense is taken from the axis the direction is
        // turning to; otherwise from the nearer axis.
        if (std::fabs(e - f) < 20.0 || (std::fabs(s) < 0.01 && std::fabs(at.speed) < 0.01)) {
            if (mSum.EbbDistance(next.direction) < e) return s > 0.0 ? kCurrentMaxEbb : kCurrentSlackBeforeEbb;
            return s > 0.0 ? kCurrentMaxFlood : kCurrentSlackBeforeFlood;
        }
        if (e < f) return s > 0.0 ? kCurrentMaxEbb : kCurrentSlackBeforeFlood;
        return s > 0.0 ? kCurrentMaxFlood : kCurrentSlackBeforeEbb;
    }

private:
    const tCurrentSum& mSum;
    int64_t mSpent = 0;
};

// The fixed cycle of a reversing station: flood, slack before ebb, ebb, slack before flood, and
// flood again.
int32_t NextReversingState(int32_t state)
{
    switch (state) {
    case kCurrentMaxFlood: return kCurrentSlackBeforeEbb;
    case kCurrentSlackBeforeEbb: return kCurrentMaxEbb;
    case kCurrentMaxEbb: return kCurrentSlackBeforeFlood;
    default: return kCurrentMaxFlood;
    }
}

// Takes the kind MakeEvent wrote, not the state searched for, since a maximum may have been
// renamed by its direction and the cycle must go on from there.
int32_t NextRotaryState(int32_t kindWritten)
{
    switch (kindWritten) {
    case kCurrentMaxFlood: return kCurrentSlackBeforeEbb;
    case kCurrentMaxEbb: return kCurrentSlackBeforeFlood;
    case kCurrentSlackBeforeEbb: return kCurrentMaxEbb;
    default: return kCurrentMaxFlood;
    }
}

// The largest of the four time corrections in seconds, whatever its sign. Hours and minutes are
// added with their signs: -1 hour and -20 minutes make 4800.
int64_t WindowMargin(const tCurrentStationInfo& info)
{
    const int64_t shifts[4] = {
        std::llabs(info.slackFloodHours * 3600LL + info.slackFloodMinutes * 60LL),
        std::llabs(info.maxFloodHours * 3600LL + info.maxFloodMinutes * 60LL),
        std::llabs(info.slackEbbHours * 3600LL + info.slackEbbMinutes * 60LL),
        std::llabs(info.maxEbbHours * 3600LL + info.maxEbbMinutes * 60LL),
    };
    return *std::max_element(shifts, shifts + 4);
}

}  // namespace

tCurrentEvent tHarmonicPredictor::ReversingCurrentAt(const tCurrentHarmonics& h, int64_t time) const
{
    // A station that cannot be evaluated gives its mean. The ebb's value stays negative here,
    // unlike in CurrentSeries.
    const double v = Usable(*this, h) ? tCurrentSum(*this, h).Signed(MinuteOf(time)) : h.mean1;
    if (v >= 0.0) return {kCurrentFloodSample, static_cast<float>(v), static_cast<float>(h.floodDirection), static_cast<int32_t>(time)};
    return {kCurrentEbbSample, static_cast<float>(v), static_cast<float>(h.ebbDirection), static_cast<int32_t>(time)};
}

tCurrentEvent tHarmonicPredictor::RotaryComponentsAt(const tCurrentHarmonics& h, int64_t time) const
{
    if (!Usable(*this, h)) return {kCurrentRotarySample, 0.0f, 0.0f, static_cast<int32_t>(time)};
    tCurrentEvent v = tCurrentSum(*this, h).Vector(MinuteOf(time));
    v.time = static_cast<int32_t>(time);
    return v;
}

tCurrentEvent tHarmonicPredictor::RotaryCurrentAt(const tCurrentHarmonics& h, int64_t time) const
{
    tCurrentEvent v = RotaryComponentsAt(h, time);
    // The components give a speed without a sense; whether it is flood or ebb is read from the
    // events on both sides of the time.
    ApplyRotarySense(CurrentEventsAround(h, time, time), v);
    return v;
}

tCurrentEvent tHarmonicPredictor::CurrentAt(const tCurrentHarmonics& h, int64_t time) const
{
    return h.kind == 0 ? ReversingCurrentAt(h, time) : RotaryCurrentAt(h, time);
}

tCurrentEventArray tHarmonicPredictor::CurrentSeries(const tCurrentHarmonics& h, int64_t from, int64_t to) const
{
    tCurrentEventArray series;
    if (to <= from || !Usable(*this, h)) return series;
    // One value a minute with the end left out: a day of 86400 seconds gives 1440 values.
    const int64_t count = (to - from) / 60;
    series.resize(static_cast<size_t>(count));
    // Prepared once for the whole series, as only the minute changes from value to value.
    const tCurrentSum sum(*this, h);
    const int64_t m0 = MinuteOf(from);
    for (int64_t i = 0; i < count; ++i) {
        tCurrentEvent& out = series[static_cast<size_t>(i)];
        const auto time = static_cast<int32_t>(from + 60 * i);
        if (sum.Rotary()) {
            out = sum.Vector(m0 + i);
        } else {
            const double v = sum.Signed(m0 + i);
            // Ebb speeds are written positive with the kind telling the sense, because
            // FindSeriesEvents looks for a growing speed on flood and ebb alike. ApplyCurrentSense
            // puts the sign in later.
            out = v >= 0.0 ? tCurrentEvent{kCurrentFloodSample, static_cast<float>(v), static_cast<float>(h.floodDirection), 0}
                           : tCurrentEvent{kCurrentEbbSample, static_cast<float>(-v), static_cast<float>(h.ebbDirection), 0};
        }
        out.time = time;
    }
    return series;
}

std::optional<tCurrentEvent> tHarmonicPredictor::NextCurrentEvent(const tCurrentHarmonics& h, int64_t time) const
{
    if (!Usable(*this, h)) return std::nullopt;
    const tCurrentSum sum(*this, h);
    tCurrentSearch search(sum);
    const int64_t t0 = MinuteOf(time);
    int32_t state = search.InitialForward(t0);
    // The search may change the state, so the event below is made from the state after it.
    const std::optional<int64_t> p = search.Forward(state, t0, true);
    if (!p) return std::nullopt;
    return search.MakeEvent(state, *p, t0, time);
}

std::optional<tCurrentEvent> tHarmonicPredictor::PreviousCurrentEvent(const tCurrentHarmonics& h, int64_t time) const
{
    if (!Usable(*this, h)) return std::nullopt;
    const tCurrentSum sum(*this, h);
    tCurrentSearch search(sum);
    const int64_t t0 = MinuteOf(time);
    int32_t state = search.InitialBackward(t0);
    const std::optional<int64_t> p = search.Backward(state, t0);
    if (!p) return std::nullopt;
    return search.MakeEvent(state, *p, t0, time);
}

tCurrentEventList tHarmonicPredictor::CurrentEventsBetween(const tCurrentHarmonics& h, int64_t from, int64_t to) const
{
    tCurrentEventList list;
    if (!Usable(*this, h)) return list;
    const tCurrentSum sum(*this, h);
    tCurrentSearch search(sum);
    const bool rotary = sum.Rotary();
    // A reversing station's window is a minute wider at each end, so that an event right on a
    // border is still found.
    const int64_t start = rotary ? from : from - 60;
    const int64_t t0 = MinuteOf(start);
    const int64_t z = MinuteOf(rotary ? to : to + 60);
    int32_t state = rotary ? search.InitialRotaryScan(t0) : search.InitialForward(t0);
    if (t0 >= z) return list;
    int64_t s = t0;
    for (;;) {
        // Each event gets a probe allowance of its own; a long window would otherwise use up a
        // single one.
        search.Reset();
        int64_t p = s + 60;
        bool held = false;
        // The hour probes may reach up to an hour past the window, since an event in its last part
        // hour is only noticed at the next point. Events that turn out to lie past the end are
        // dropped below.
        while (p - 60 <= z) {
            if (search.Holds(state, p, false, rotary)) {
                held = true;
                break;
            }
            p += 60;
        }
        if (!held) return list;
        const std::optional<int64_t> event = search.ForwardFinish(state, p, rotary);
        if (!event) return list;
        p = *event;
        if (p > z) return list;
        const tCurrentEvent written = search.MakeEvent(state, p, t0, start);
        list.push_back(written);
        state = rotary ? NextRotaryState(written.kind) : NextReversingState(state);
        // With 46 minutes or less to the end, no further event is looked for.
        if (!(p + 46 < z)) return list;
        // Starting a minute later keeps the finished event from being found again.
        s = p + 1;
    }
}

// The events of the window with the one before it and the one after it, so that a time near a
// border has a neighbour on both sides. A search that finds nothing just leaves its end out.
tCurrentEventList tHarmonicPredictor::CurrentEventsAround(const tCurrentHarmonics& h, int64_t from, int64_t to) const
{
    tCurrentEventList list;
    const tCurrentEventList within = CurrentEventsBetween(h, from, to);
    list.reserve(within.size() + 3);
    if (const std::optional<tCurrentEvent> before = PreviousCurrentEvent(h, from)) list.push_back(*before);
    list.insert(list.end(), within.begin(), within.end());
    if (const std::optional<tCurrentEvent> after = NextCurrentEvent(h, to)) list.push_back(*after);
    return list;
}

// Finds the events in a ready minute series instead of searching the harmonics. It expects speeds
// without a sign, as CurrentSeries writes them, and needs at least two values. An event takes the
// earlier sample of the pair that shows the turn.
tCurrentEventList tHarmonicPredictor::FindSeriesEvents(const tCurrentHarmonics& h, const tCurrentEventArray& series)
{
    tCurrentEventList events;
    events.reserve(kCurrentDayEvents);
    if (series.size() < 2) return events;
    const bool rotary = h.kind != 0;
    auto ebbDistance = [&](double d) { return AxisDistance(d, h.ebbDirection); };
    auto nearerEbb = [&](double d) { return ebbDistance(d) < AxisDistance(d, h.floodDirection); };
    int32_t state = 0;
    // The first pair sets what is sought: a growing speed leads to the maximum of the nearer axis,
    // a falling or steady one to the slack after it.
    if (series[1].speed - series[0].speed > 0.0f) {
        state = nearerEbb(series[0].direction) ? kCurrentMaxEbb : kCurrentMaxFlood;
    } else {
        state = nearerEbb(series[0].direction) ? kCurrentSlackBeforeFlood : kCurrentSlackBeforeEbb;
    }
    for (size_t n = 0; n + 1 < series.size(); ++n) {
        const tCurrentEvent& a = series[n];
        const tCurrentEvent& b = series[n + 1];
        const float rise = b.speed - a.speed;
        if ((state == kCurrentMaxFlood || state == kCurrentMaxEbb) && rise <= 0.0f) {
            const int32_t kind = state;
            // After a mere dip the same maximum is met a second time. The two are kept as one
            // event, the faster of them, so that the list does not show two floods without a slack
            // between.
            if (rotary && !events.empty() && events.back().kind == kind) {
                if (events.back().speed < a.speed) events.back() = {kind, a.speed, a.direction, a.time};
            } else {
                events.push_back({kind, a.speed, a.direction, a.time});
            }
            state = kind == kCurrentMaxFlood ? kCurrentSlackBeforeEbb : kCurrentSlackBeforeFlood;
        } else if (rotary && (state == kCurrentSlackBeforeEbb || state == kCurrentSlackBeforeFlood) && rise > 0.0f) {
            const bool beforeEbb = state == kCurrentSlackBeforeEbb;
            // The dip test measures against the last event's direction, or, before the first
            // event, against the axis the current should be leaving.
            const double axis = events.empty() ? (beforeEbb ? h.floodDirection : h.ebbDirection)
                                               : static_cast<double>(events.back().direction);
            if (AxisDistance(a.direction, axis) < 10.0 && a.speed > 0.5f) {
                state = beforeEbb ? kCurrentMaxFlood : kCurrentMaxEbb;
            } else {
                events.push_back({state, a.speed, a.direction, a.time});
                state = beforeEbb ? kCurrentMaxEbb : kCurrentMaxFlood;
            }
        } else if (!rotary && state == kCurrentSlackBeforeEbb && a.kind == kCurrentFloodSample &&
                   b.kind == kCurrentEbbSample) {
            // A reversing slack is the change of kind between two neighbouring samples, so it
            // keeps the small speed of the last sample before the turn, not zero.
            events.push_back({kCurrentSlackBeforeEbb, a.speed, a.direction, a.time});
            state = kCurrentMaxEbb;
        } else if (!rotary && state == kCurrentSlackBeforeFlood && a.kind == kCurrentEbbSample &&
                   b.kind == kCurrentFloodSample) {
            events.push_back({kCurrentSlackBeforeFlood, a.speed, a.direction, a.time});
            state = kCurrentMaxFlood;
        }
    }
    return events;
}

// Gives a rotary speed its sense from the events and makes it negative on the ebb. The events must
// be in time order, as the first later one is used; without events the value stays as it is.
void tHarmonicPredictor::ApplyRotarySense(const tCurrentEventList& events, tCurrentEvent& value)
{
    if (events.empty()) return;
    const auto after = std::find_if(events.begin(), events.end(), [&](const tCurrentEvent& e) { return e.time > value.time; });
    int32_t kind = 0;
    if (after != events.end()) {
        // The coming event tells what runs now: before a maximum flood or the slack that ends a
        // flood it is flood, and likewise for ebb.
        if (after->kind == kCurrentMaxFlood || after->kind == kCurrentSlackBeforeEbb) kind = kCurrentFloodSample;
        if (after->kind == kCurrentMaxEbb || after->kind == kCurrentSlackBeforeFlood) kind = kCurrentEbbSample;
    } else {
        // Past the last event the sense follows from what that event began: a slack before flood
        // is followed by flood.
        const int32_t last = events.back().kind;
        if (last == kCurrentMaxFlood || last == kCurrentSlackBeforeFlood) kind = kCurrentFloodSample;
        if (last == kCurrentMaxEbb || last == kCurrentSlackBeforeEbb) kind = kCurrentEbbSample;
    }
    value.kind = kind;
    if (kind == kCurrentEbbSample) value.speed = -value.speed;
}

void tHarmonicPredictor::ApplyCurrentSense(const tCurrentHarmonics& h, const tCurrentEventList& events,
                                           tCurrentEventArray& series)
{
    // Run this only once on a series: a second pass would turn the ebb speeds positive again.
    for (tCurrentEvent& value : series) {
        if (h.kind != 0) {
            ApplyRotarySense(events, value);
        } else if (value.kind == kCurrentEbbSample || value.kind == kCurrentMaxEbb) {
            value.speed = -value.speed;
        }
    }
}

tCurrentEventList tHarmonicPredictor::SecondaryCurrentEvents(const tCurrentStationInfo& info,
                                                             const tCurrentHarmonics& h, int64_t from, int64_t to) const
{
    // The corrections move events, so the search is widened by the largest of them. With a shift
    // of 2 hours, an event 100 minutes before the window lands 20 minutes inside it.
    const int64_t margin = WindowMargin(info);
    tCurrentEventList events = CurrentEventsAround(h, from - margin, to + margin);
    if (info.reference) return events;
    tCurrentEventList corrected;
    corrected.reserve(events.size() + 1);
    for (const tCurrentEvent& e : events) {
        switch (e.kind) {
        case kCurrentMaxEbb:
            corrected.push_back({kCurrentMaxEbb, e.speed * info.ebbSpeedFactor, static_cast<float>(info.ebbDirection),
                                 e.time + info.maxEbbHours * 3600 + info.maxEbbMinutes * 60});
            break;
        case kCurrentMaxFlood:
            corrected.push_back({kCurrentMaxFlood, e.speed * info.floodSpeedFactor,
                                 static_cast<float>(info.floodDirection),
                                 e.time + info.maxFloodHours * 3600 + info.maxFloodMinutes * 60});
            break;
        case kCurrentSlackBeforeFlood:
            // The slacks carry no direction; InterpolateCurrent takes it from the maximum beside
            // them.
            corrected.push_back({kCurrentSlackBeforeFlood, 0.0f, 0.0f,
                                 e.time + info.slackFloodHours * 3600 + info.slackFloodMinutes * 60});
            break;
        default:
            corrected.push_back({kCurrentSlackBeforeEbb, 0.0f, 0.0f,
                                 e.time + info.slackEbbHours * 3600 + info.slackEbbMinutes * 60});
            break;
        }
    }
    return corrected;
}

tCurrentEvent tHarmonicPredictor::InterpolateCurrent(const tCurrentEventList& events, int64_t time)
{
    tCurrentEvent out{kCurrentRotarySample, 0.0f, 0.0f, static_cast<int32_t>(time)};
    // One event cannot bracket a time, so the result is a rotary sample of speed 0.
    if (events.size() < 2) return out;
    size_t i = 1;
    while (i < events.size() - 1 && events[i].time < time) ++i;
    const tCurrentEvent& p = events[i - 1];
    const tCurrentEvent& n = events[i];
    double s = n.speed;
    if (n.time != p.time) {
        // Equal times (corrections that bring two events together) take the later event's value.
        const double f = static_cast<double>(time - p.time) / static_cast<double>(n.time - p.time);
        // A half cosine wave between the two events, flat at both ends. From a slack of 0 to a
        // maximum of 2.0, a quarter of the way gives (sin(-45 degrees) + 1) * 0.5 * 2.0 = 0.29,
        // and halfway gives 1.0.
        s = p.speed + (std::sin(f * kPi - kHalfPi) + 1.0) * 0.5 * (n.speed - p.speed);
    }
    // The event before the time decides the sense: after a maximum its own stream still runs,
    // after a slack the next one has begun and the direction comes from the later event.
    switch (p.kind) {
    case kCurrentMaxEbb: out.kind = kCurrentEbbSample; out.direction = p.direction; break;
    case kCurrentMaxFlood: out.kind = kCurrentFloodSample; out.direction = p.direction; break;
    case kCurrentSlackBeforeFlood: out.kind = kCurrentFloodSample; out.direction = n.direction; break;
    default: out.kind = kCurrentEbbSample; out.direction = n.direction; break;
    }
    // The sense alone sets the sign: positive for flood, negative for ebb, whatever signs the
    // events' speeds had.
    out.speed = static_cast<float>(out.kind == kCurrentFloodSample ? std::fabs(s) : -std::fabs(s));
    return out;
}

tCurrentEvent tHarmonicPredictor::CurrentForFeature(const tCurrentStationInfo& info, const tCurrentHarmonics& h,
                                                    int64_t time) const
{
    if (info.reference) return CurrentAt(h, time);
    const tCurrentEventList events = SecondaryCurrentEvents(info, h, time, time);
    // Without an event at or after the time there is nothing to interpolate to, and a default
    // event is returned.
    if (events.size() < 2 || events.back().time < time) return {};
    return InterpolateCurrent(events, time);
}

bool tHarmonicPredictor::GetCurrentForFeature(const tCurrentStationInfo& info, const tCurrentHarmonics& h,
                                              int64_t time, tCurrentEvent& out) const
{
    // When this returns false, the caller's event is left untouched.
    if (!Usable(*this, h)) return false;
    out = CurrentForFeature(info, h, time);
    return true;
}

tCurrentEventArray tHarmonicPredictor::SliceSeries(const tCurrentEventArray& series, int64_t start, int64_t end)
{
    tCurrentEventArray slice;
    // The series has one value a minute, so the window's length in minutes is also the most values
    // it can hold.
    const int64_t limit = end > start ? (end - start) / 60 : 0;
    size_t i = 0;
    while (i < series.size() && series[i].time < start) ++i;
    for (; i < series.size() && static_cast<int64_t>(slice.size()) < limit; ++i) slice.push_back(series[i]);
    return slice;
}

tCurrentEventList tHarmonicPredictor::EventsInWindow(const tCurrentEventList& events, int64_t start, int64_t end)
{
    tCurrentEventList window;
    const int64_t limit = end > start ? (end - start) / 60 : 0;
    size_t i = 0;
    while (i < events.size() && events[i].time < start) ++i;
    for (int64_t taken = 0; i < events.size() && taken < limit; ++i, ++taken) {
        // An event past the end is skipped without ending the loop, because corrected events may
        // be out of time order.
        if (events[i].time < end) window.push_back(events[i]);
    }
    return window;
}

tCurrentDayLists tHarmonicPredictor::ReferenceCurrentDay(const tCurrentHarmonics& h, const tDateTime& date,
                                                         int32_t offset, int32_t n) const
{
    tCurrentDayLists day;
    if (!Usable(*this, h)) return day;
    const int64_t d0 = DayStartSeconds(date);
    // The harmonics are evaluated in time without the offset, so the local day is moved back by it
    // and the results are moved forward again. With an offset of 3600 the window opens at 23:00
    // the evening before, and an event found at 05:00 is listed at 06:00.
    const int64_t w0 = d0 - offset;
    const int64_t w1 = d0 + 86400 - offset;
    const tCurrentEventArray series = CurrentSeries(h, w0, w1);
    // Has to come before ApplyCurrentSense: with negative ebb speeds a growing ebb would look like
    // a falling one.
    tCurrentEventList events = FindSeriesEvents(h, series);
    tCurrentEventArray values = SliceSeries(series, w0, w1);
    ApplyCurrentSense(h, events, values);
    day.events = EventsInWindow(events, w0, w1);
    for (tCurrentEvent& e : day.events) e.time += offset;
    const auto length = static_cast<int32_t>(values.size());
    for (int32_t o : SampleOffsets(n, length, true)) {
        // Samples inside the series are taken from it. One at or past its end, such as minute 1440
        // of a day, is calculated directly, and CurrentAt has already given it its sign.
        if (o < length) {
            const tCurrentEvent& v = values[static_cast<size_t>(o)];
            day.samples.push_back({kCurrentFloodSample, v.speed, 0.0f, v.time + offset});
        } else {
            tCurrentEvent v = CurrentAt(h, w0 + 60 * static_cast<int64_t>(o));
            v.time += offset;
            day.samples.push_back(v);
        }
    }
    return day;
}

tCurrentDayLists tHarmonicPredictor::BuildCurrentDay(const tCurrentStationInfo& info, const tCurrentHarmonics& h,
                                                     const tDateTime& date, int32_t offset, int32_t n) const
{
    if (info.reference) return ReferenceCurrentDay(h, date, offset, n);
    tCurrentDayLists day;
    if (!Usable(*this, h)) return day;
    const int64_t d0 = DayStartSeconds(date);
    // The events of a secondary station are listed over two days from the start of the date.
    const int64_t d1 = d0 + 2 * 86400;
    // The events are searched around the day in standard time, so that the
    // first clock hour of a summer-time day has its bracketing event too.
    tCurrentEventList events = SecondaryCurrentEvents(info, h, d0 - offset, d1 - offset);
    if (events.size() < 2) return day;
    day.events = EventsInWindow(events, d0 - offset, d1 - offset);
    // The day's list is a copy, so it gets the offset here and the full list gets it separately
    // below.
    for (tCurrentEvent& e : day.events) e.time += offset;
    // The curve is interpolated between the events around each sample, the
    // ones before the day's first event included: extrapolating the day's
    // first pair backwards would give the early samples a wrong speed and sense.
    for (tCurrentEvent& e : events) e.time += offset;
    // Runs after the shift, because the sample times are local and must be compared with local
    // event times.
    for (int32_t o : SampleOffsets(n, 1440, false)) {
        day.samples.push_back(InterpolateCurrent(events, d0 + 60 * static_cast<int64_t>(o)));
    }
    return day;
}

void tHarmonicPredictor::FillCurrentReply(tCurrentReply& reply, const tCurrentStationInfo& info,
                                          const tCurrentHarmonics& h, const tString& name, const tDateTime& date,
                                          int32_t offset, int32_t n, int16_t requestNumber) const
{
    reply.requestNumber = requestNumber;
    // Clears what an earlier use of the reply left, so that entries past the new counts hold
    // nothing old.
    reply.day = tCurrentDay{};
    reply.day.name = name;
    reply.day.name.ToTitleCase();
    const tCurrentDayLists day = BuildCurrentDay(info, h, date, offset, n);
    // The reply has fixed arrays; events beyond their size are cut off at the end of the list.
    const int32_t events = std::min<int32_t>(static_cast<int32_t>(day.events.size()), kCurrentDayEvents);
    for (int32_t i = 0; i < events; ++i) reply.day.events[i] = day.events[static_cast<size_t>(i)];
    reply.day.eventCount = events;
    const int32_t samples = std::min<int32_t>(static_cast<int32_t>(day.samples.size()), kDaySamples);
    for (int32_t i = 0; i < samples; ++i) {
        const tCurrentEvent& s = day.samples[static_cast<size_t>(i)];
        // Samples from both kinds of station are brought to one form: the kind is the same
        // throughout, the direction is 0 and the sign of the speed tells flood from ebb.
        reply.day.samples[i] = {kCurrentFloodSample, s.speed, 0.0f, s.time};
    }
    reply.day.sampleCount = samples;
}

void tHarmonicPredictor::PostCurrentDay(const tCurrentStationInfo& info, const tCurrentHarmonics& h,
                                        const tString& name, const tDateTime& date, int32_t offset, int32_t n,
                                        int16_t requestNumber, tMailboxHandle replyMailbox) const
{
    tSharedRef<tCurrentReply> reply = tSharedRef<tCurrentReply>::New();
    // Without memory for the reply nothing is calculated and nothing is sent.
    if (reply == nullptr) return;
    FillCurrentReply(*reply, info, h, name, date, offset, n, requestNumber);
    static_cast<void>(MailboxSend(replyMailbox, tSharedRef<tMail>(reply), kDataSearchReplyTimeoutMs));
    CurrentReplyRefRelease(reply);
}
