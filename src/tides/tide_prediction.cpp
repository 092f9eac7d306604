// Tide heights, high and low waters, station days and the tide reply.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tides/harmonics.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The harmonic sum of one station at whole minutes, with the probe count of
// the searches.
class tTideSum {
public:
    // Keeps a reference to the predictor, so the predictor must outlive this sum. Terms are
    // prepared only for a positive count.
    tTideSum(const tHarmonicPredictor& context, const tTideHarmonics& h) : mContext(context)
    {
        if (h.count > 0) mTerms.Prepare(context, h.pairs.Get(), h.count);
    }
    // Each evaluation adds to the predictor's own probe counter, even through a const reference.
    double operator()(int64_t minute) const
    {
        ++mContext.probes;
        return mTerms.Sum(static_cast<double>(minute));
    }
    // Without active terms the curve is flat and has no turn, so the extreme searches stop on this
    // before they begin stepping.
    bool Constant() const { return mTerms.Active() == 0; }
    const tConstituentTerms& Terms() const { return mTerms; }

private:
    const tHarmonicPredictor& mContext;
    tConstituentTerms mTerms;
};

// Turns away a predictor that is not ready and a negative count; a count of zero passes.
bool Usable(const tHarmonicPredictor& context, const tTideHarmonics& h)
{
    return context.Ready() && h.count >= 0;
}

// Datum and sum are both in feet and are added before scaling: a datum of 2 and a sum of 3 give 5
// ft, about 1.52 m.
float Metres(const tTideHarmonics& h, double sum)
{
    return static_cast<float>((static_cast<double>(h.datum) + sum) * kFeetToMetres);
}

// The extreme a forward scan reaches from a point known to lie before the
// turn: quarter-hour tests, then minutes. Returns the extreme's minute and
// its sum, or false when no turn comes within the hour.
bool ForwardTurn(const tTideSum& sum, int64_t p, bool rising, int64_t& minute, double& value)
{
    // True when the curve already runs the other way between x and x + 1. Equal heights do not
    // count here, while the minute scan below accepts them as the turn.
    auto turned = [&](int64_t x) {
        const double a = sum(x);
        const double b = sum(x + 1);
        return rising ? a > b : a < b;
    };
    // q must stay before the turn. With p = 0 and a high water at minute 37, the tests at 15 and
    // 30 fail and the one at 45 succeeds, so q stops at 30. The minute scan goes on from there,
    // sees the first drop at u = 38 and returns minute 37.
    int64_t q = p;
    while (q < p + 45 && !turned(q + 15)) q += 15;
    double prev = sum(q);
    for (int64_t u = q + 1; u <= q + 61; ++u) {
        const double v = sum(u);
        if (rising ? prev >= v : prev <= v) {
            minute = u - 1;
            value = prev;
            return true;
        }
        prev = v;
    }
    return false;
}

}  // namespace

// An unusable station yields its bare datum, not an error; TideHeight and TideStateAt inherit
// this.
double tHarmonicPredictor::TideHeightFeet(const tTideHarmonics& h, int64_t time) const
{
    if (!Usable(*this, h)) return h.datum;
    tTideSum sum(*this, h);
    return static_cast<double>(h.datum) + sum(MinuteOf(time));
}

double tHarmonicPredictor::TideHeight(const tTideHarmonics& h, int64_t time) const
{
    return TideHeightFeet(h, time) * kFeetToMetres;
}

// Compares the height with the one a minute later; equal heights count as falling. The result is
// true even for an unusable station, whose state is its datum, falling.
bool tHarmonicPredictor::TideStateAt(const tTideHarmonics& h, int64_t time, tTideEvent& state) const
{
    const double now = TideHeight(h, time);
    const double later = TideHeight(h, time + 60);
    state.kind = now < later ? kTideRising : kTideFalling;
    state.height = static_cast<float>(now);
    state.time = static_cast<int32_t>(time);
    return true;
}

// Gives one value a minute from start on, in feet with the datum included; a part minute at the
// end is dropped. A span of 86399 s gives 1439 values, so the last index is 1438.
std::vector<double> tHarmonicPredictor::TideMinuteCurve(const tTideHarmonics& h, int64_t start, int64_t end) const
{
    std::vector<double> curve;
    if (end <= start || !Usable(*this, h)) return curve;
    const int64_t count = (end - start) / 60;
    curve.resize(static_cast<size_t>(count));
    tTideSum sum(*this, h);
    sum.Terms().Curve(MinuteOf(start), static_cast<int32_t>(count), curve.data());
    for (double& v : curve) v += h.datum;
    return curve;
}

// The slope at the first minute decides whether a high or a low is sought first. Hourly probes
// find the stretch with the turn, ForwardTurn finds its minute, and the direction flips for the
// next round, so kinds alternate.
tTideEventList tHarmonicPredictor::FindTideExtremes(const tTideHarmonics& h, int64_t start, int64_t end) const
{
    tTideEventList list;
    if (!Usable(*this, h)) return list;
    tTideSum sum(*this, h);
    if (sum.Constant()) return list;
    // A scan sees a turn only if it begins before it, so it starts a minute early to catch one
    // exactly at start. The minute added at the other side lets the minute of end count, as mEnd
    // itself is excluded.
    const int64_t t0 = start - 60;
    const int64_t m0 = MinuteOf(t0);
    const int64_t mEnd = MinuteOf(end + 60);
    bool rising = sum(m0) < sum(m0 + 1);
    if (m0 >= mEnd) return list;
    int64_t p = m0;
    for (;;) {
        bool turned = false;
        while (p <= mEnd) {
            const double a = sum(p + 60);
            const double b = sum(p + 61);
            if (rising ? a > b : a < b) {
                turned = true;
                break;
            }
            p += 60;
        }
        if (!turned) return list;
        int64_t minute = 0;
        double value = 0.0;
        if (!ForwardTurn(sum, p, rising, minute, value)) return list;
        if (minute >= mEnd) return list;
        // The time is t0 plus whole minutes, so an event keeps the seconds of start.
        list.push_back({rising ? kTideHigh : kTideLow, Metres(h, value), static_cast<int32_t>(t0 + 60 * (minute - m0))});
        rising = !rising;
        const int64_t u = minute + 1;
        if (u + 1 >= mEnd) return list;
        // The next probe looks at p + 60, which is 17 minutes past this turn: after a turn at
        // minute 100, p is 57 and minutes 117 and 118 are compared.
        p = u - 44;
    }
}

// Probes hour by hour, then refines with ForwardTurn. The step limit ends the search with no
// result when the hourly probes meet no turn.
std::optional<tTideEvent> tHarmonicPredictor::FindNextTideExtreme(const tTideHarmonics& h, int64_t time) const
{
    if (!Usable(*this, h)) return std::nullopt;
    tTideSum sum(*this, h);
    if (sum.Constant()) return std::nullopt;
    const int64_t m = MinuteOf(time);
    // A high water exactly at time already counts as falling here, so the search goes on to the
    // low after it.
    const bool rising = sum(m) < sum(m + 1);
    int64_t p = m;
    for (int32_t step = 0;; ++step) {
        if (step >= kSearchProbeLimit) return std::nullopt;
        const double a = sum(p + 60);
        const double b = sum(p + 61);
        if (rising ? a > b : a < b) break;
        p += 60;
    }
    int64_t minute = 0;
    double value = 0.0;
    if (!ForwardTurn(sum, p, rising, minute, value)) return std::nullopt;
    return tTideEvent{rising ? kTideHigh : kTideLow, Metres(h, value), static_cast<int32_t>(time + 60 * (minute - m))};
}

// Mirrors FindNextTideExtreme backwards in time: hours first, then quarters, then minutes, under
// the same step limit.
std::optional<tTideEvent> tHarmonicPredictor::FindPreviousTideExtreme(const tTideHarmonics& h, int64_t time) const
{
    if (!Usable(*this, h)) return std::nullopt;
    tTideSum sum(*this, h);
    if (sum.Constant()) return std::nullopt;
    const int64_t m = MinuteOf(time);
    // Looking back from the moment: a tide that fell into it had a high water before.
    const bool seekHigh = sum(m) < sum(m - 1);
    auto turned = [&](int64_t x) {
        const double a = sum(x);
        const double b = sum(x - 1);
        return seekHigh ? a > b : a < b;
    };
    int64_t p = m;
    for (int32_t step = 0;; ++step) {
        if (step >= kSearchProbeLimit) return std::nullopt;
        if (turned(p - 60)) break;
        p -= 60;
    }
    // With m = 600 and a high water at minute 500, the hourly tests leave p at 540 and the
    // quarter-hour tests leave q at 510. The scan then finds a lower height at u = 499, so the
    // extreme is u + 1 = 500.
    int64_t q = p;
    while (q > p - 45 && !turned(q - 15)) q -= 15;
    double prev = sum(q);
    for (int64_t u = q - 1; u >= q - 61; --u) {
        const double v = sum(u);
        if (seekHigh ? prev >= v : prev <= v) {
            return tTideEvent{seekHigh ? kTideHigh : kTideLow, Metres(h, prev),
                              static_cast<int32_t>(time + 60 * (u + 1 - m))};
        }
        prev = v;
    }
    return std::nullopt;
}

// Adds the last extreme before start and the first after end to those within, so that every moment
// of the span has a neighbour on both sides. The list is empty if either outer one is missing. A
// distinct peak or trough exactly on start or end comes from the middle search, as the outer ones
// look beyond it.
tTideEventList tHarmonicPredictor::FindBracketedTideExtremes(const tTideHarmonics& h, int64_t start,
                                                             int64_t end) const
{
    tTideEventList list;
    const std::optional<tTideEvent> before = FindPreviousTideExtreme(h, start);
    if (!before) return list;
    const std::optional<tTideEvent> after = FindNextTideExtreme(h, end);
    if (!after) return list;
    list.push_back(*before);
    const tTideEventList within = FindTideExtremes(h, start, end);
    list.insert(list.end(), within.begin(), within.end());
    list.push_back(*after);
    return list;
}

// One of high and low lies behind time and the other ahead; the kind of the previous extreme tells
// which. On false, high and low are untouched, but state has been written.
bool tHarmonicPredictor::TideHighLowAround(const tTideHarmonics& h, int64_t time, tTideEvent& state,
                                           tTideEvent& high, tTideEvent& low) const
{
    TideStateAt(h, time, state);
    const std::optional<tTideEvent> previous = FindPreviousTideExtreme(h, time);
    if (!previous) return false;
    const std::optional<tTideEvent> next = FindNextTideExtreme(h, time);
    if (!next) return false;
    if (previous->kind == kTideHigh) {
        high = *previous;
        low = *next;
        return true;
    }
    if (previous->kind == kTideLow) {
        high = *next;
        low = *previous;
        return true;
    }
    return false;
}

namespace {

// The larger shift in either direction, in seconds: +2400 for high and -3300 for low water give
// 3300.
int64_t LargestShift(const tTideStationInfo& info)
{
    return std::max(std::llabs(info.HighShift()), std::llabs(info.LowShift()));
}

}  // namespace

// Derives a secondary station from its reference curve. The span is widened by the largest shift
// before the search, so an extreme bracketing it still does so after moving by up to that much. A
// reference station gets the list uncorrected.
tTideEventList tHarmonicPredictor::StationTideExtremes(const tTideStationInfo& info, const tTideHarmonics& h,
                                                       int64_t start, int64_t end) const
{
    const int64_t e = LargestShift(info);
    tTideEventList list = FindBracketedTideExtremes(h, start - e, end + e);
    if (info.reference) return list;
    for (tTideEvent& event : list) {
        if (event.kind == kTideHigh) {
            // The height is already in metres here, and the factor applies before the offset: 2.0
            // m with factor 0.9 and offset 0.1 gives 1.9 m.
            event = {kTideHigh, event.height * info.highHeightFactor + info.highHeightOffset,
                     event.time + info.HighShift()};
        } else {
            event = {kTideLow, event.height * info.lowHeightFactor + info.lowHeightOffset,
                     event.time + info.LowShift()};
        }
    }
    return list;
}

// An event at start is kept and one at end is not.
tTideEventList tHarmonicPredictor::SelectTideEvents(const tTideEventList& list, int64_t start, int64_t end)
{
    tTideEventList selected;
    size_t i = 0;
    while (i < list.size() && list[i].time < start) ++i;
    for (; i < list.size(); ++i) {
        if (list[i].time < end) selected.push_back(list[i]);
    }
    return selected;
}

// Joins the two extremes around time by half a cosine wave, level at both ends. The list must be
// in time order. With fewer than two events there is nothing to join, and the result is a falling
// tide of height 0.
tTideEvent tHarmonicPredictor::InterpolateTideEvents(const tTideEventList& list, int64_t time)
{
    tTideEvent out{kTideFalling, 0.0f, static_cast<int32_t>(time)};
    if (list.size() < 2) return out;
    size_t i = 1;
    while (i < list.size() - 1 && list[i].time < time) ++i;
    const tTideEvent& q = list[i - 1];
    const tTideEvent& r = list[i];
    out.kind = q.kind == kTideHigh ? kTideFalling : kTideRising;
    if (r.time == q.time) {
        // Two corrected extremes at one moment: the later one holds.
        out.height = r.height;
        return out;
    }
    // x is the elapsed share of the interval and the sine term turns it into a share of the height
    // change. From 1.0 m to 3.0 m, x = 0.25 gives a share of about 0.146 and a height of about
    // 1.29 m.
    const double x = static_cast<double>(time - q.time) / static_cast<double>(r.time - q.time);
    out.height = static_cast<float>(q.height + (std::sin(kPi * x - kPi / 2) + 1.0) / 2.0 * (r.height - q.height));
    return out;
}

// Works from the harmonics directly, so samples are true curve values and not interpolations
// between extremes.
tTideDayResult tHarmonicPredictor::TideReferenceDay(const tTideHarmonics& h, const tDateTime& day, int32_t z,
                                                    int32_t n) const
{
    tTideDayResult result;
    if (!Usable(*this, h)) return result;
    const int64_t d0 = DayStartSeconds(day);
    // The day is given in local time, while the predictions run on a clock z seconds behind it.
    // With z = 3600 the search starts at 23:00 of the day before on that clock; z is added back to
    // each event.
    const int64_t u0 = d0 - z;
    const int64_t u1 = d0 + 86399 - z;
    result.events = FindTideExtremes(h, u0, u1);
    for (tTideEvent& event : result.events) event.time += z;
    const std::vector<double> curve = TideMinuteCurve(h, u0, u1);
    for (int32_t o : SampleOffsets(n, 1440, false)) {
        const int64_t clock = d0 + 60 * static_cast<int64_t>(o);
        // The day's span is a second short of 24 hours, so the curve ends at index 1438. An offset
        // of 1439 or more is computed singly by TideStateAt, and its kind is then rising or
        // falling.
        if (static_cast<size_t>(o) < curve.size()) {
            result.samples.push_back(
                {kTideSample, static_cast<float>(curve[static_cast<size_t>(o)] * kFeetToMetres), static_cast<int32_t>(clock)});
        } else {
            tTideEvent state;
            TideStateAt(h, u0 + 60 * static_cast<int64_t>(o), state);
            state.time = static_cast<int32_t>(clock);
            result.samples.push_back(state);
        }
    }
    return result;
}

// A secondary station has no curve of its own, so its samples are interpolated between the
// corrected extremes.
tTideDayResult tHarmonicPredictor::TideStationDay(const tTideStationInfo& info, const tTideHarmonics& h,
                                                  const tDateTime& day, int32_t z, int32_t n) const
{
    if (info.reference) return TideReferenceDay(h, day, z, n);
    tTideDayResult result;
    if (!Usable(*this, h)) return result;
    const int64_t e = LargestShift(info);
    const int64_t d0 = DayStartSeconds(day);
    const int64_t u0 = d0 - z;
    const int64_t u1 = d0 + 86399 - z;
    tTideEventList list = StationTideExtremes(info, h, u0 - e, u1 + e);
    if (list.size() < 2) return result;
    for (tTideEvent& event : list) event.time += z;
    // Only the day's own events are reported, but the samples below use the whole list: the
    // stretches before the first and after the last event of the day need the neighbours outside
    // it.
    result.events = SelectTideEvents(list, d0, d0 + 86399);
    for (int32_t o : SampleOffsets(n, 1440, false)) {
        result.samples.push_back(InterpolateTideEvents(list, d0 + 60 * static_cast<int64_t>(o)));
    }
    return result;
}

// Clears the previous day's contents first, so a reply with no prediction carries the name and
// zero counts.
void tHarmonicPredictor::FillTideReply(tTideReply& reply, const tTideStationInfo& info, const tTideHarmonics& h,
                                       const tString& name, const tDateTime& day, int32_t z, int32_t n,
                                       int16_t requestNumber) const
{
    reply.requestNumber = requestNumber;
    reply.day = tTideDay{};
    reply.day.name = name;
    reply.day.name.ToTitleCase();
    const tTideDayResult result = TideStationDay(info, h, day, z, n);
    // The reply's arrays have a fixed size; events beyond it are dropped, the latest first.
    const int32_t events = std::min<int32_t>(static_cast<int32_t>(result.events.size()), kTideDayEvents);
    for (int32_t i = 0; i < events; ++i) reply.day.events[i] = result.events[static_cast<size_t>(i)];
    reply.day.eventCount = events;
    const int32_t samples = std::min<int32_t>(static_cast<int32_t>(result.samples.size()), kDaySamples);
    for (int32_t i = 0; i < samples; ++i) {
        const tTideEvent& s = result.samples[static_cast<size_t>(i)];
        // Gives all samples one kind, whichever path of the day's prediction produced them.
        reply.day.samples[i] = {kTideSample, s.height, s.time};
    }
    reply.day.sampleCount = samples;
}

// True means that a reply was built and a post attempted; the outcome of the post is discarded.
// False means that no reply could be created.
bool tHarmonicPredictor::TidePredictDay(const tTideStationInfo& info, const tTideHarmonics& h, const tString& name,
                                        const tDateTime& day, int32_t z, int32_t n, int16_t requestNumber,
                                        tMailboxHandle replyMailbox) const
{
    tSharedRef<tTideReply> reply = tSharedRef<tTideReply>::New();
    if (reply == nullptr) return false;
    FillTideReply(*reply, info, h, name, day, z, n, requestNumber);
    static_cast<void>(MailboxSend(replyMailbox, tSharedRef<tMail>(reply), kDataSearchReplyTimeoutMs));
    TideReplyRefRelease(reply);
    return true;
}

// Answers for a single moment by searching with start and end both at time; the bracketing still
// supplies an extreme on each side.
bool tHarmonicPredictor::TideStationStateAt(const tTideStationInfo& info, const tTideHarmonics& h, int64_t time,
                                            tTideEvent& state, tTideEvent& high, tTideEvent& low) const
{
    if (!Usable(*this, h)) return false;
    if (info.reference) return TideHighLowAround(h, time, state, high, low);
    const tTideEventList list = StationTideExtremes(info, h, time, time);
    if (list.size() < 2) return false;
    // This is the same choice of pair as in InterpolateTideEvents, so state, high and low describe
    // the same interval. Change both together.
    size_t i = 1;
    while (i < list.size() - 1 && list[i].time < time) ++i;
    const tTideEvent& q = list[i - 1];
    const tTideEvent& r = list[i];
    state = InterpolateTideEvents(list, time);
    if (q.kind == kTideHigh) {
        high = q;
        low = r;
        return true;
    }
    if (q.kind == kTideLow) {
        high = r;
        low = q;
        return true;
    }
    return false;
}
