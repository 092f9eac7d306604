// The prediction's rules on synthetic stations: sample spacing, reply limits,
// secondary corrections, rotary vectors, degenerate and damaged stations.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "maps/mv7/mv7_records.h"
#include "support/tide_fixture.h"

namespace {

// Builds small tide and current stations from a few chosen constituents, with plain node factors,
// so that expected heights, speeds and times can be worked out by hand. Pairs turns tTerm entries
// into a constituent array, Tide and Reversing wrap such an array as a station, and Context
// supplies the predictor that the queries run on. The tests start with sample spacing and cleared
// tables, go on to extremes, corrections, interpolation and record checks, and end with replies
// posted to a mailbox. Many compare two queries over one time window, which begins at
// DayStartSeconds of a date. Each test creates its own objects, so no test depends on another
// having run.
struct tTerm {
    int32_t slot;
    float amplitude;
    float phase;
};

// Node factors of 1.0 leave the amplitudes as given, so a term adds amplitude * cos(speed * time -
// phase) to the mean. The year matters as well as the factors, because time is counted from its 1
// January.
tHarmonicPredictor Context(uint32_t year = 2024)
{
    tHarmonicPredictor c;
    c.speeds.InitTide();
    c.nodes.year = year;
    for (int32_t n = 0; n < kConstituentCount; ++n) c.nodes.factor[n] = 1.0f;
    return c;
}

// A slot indexes the array with no range check here, so it must be below count. If two terms name
// one slot, the later one stays.
tSharedRef<tHarmonicPair> Pairs(int32_t count, std::initializer_list<tTerm> terms)
{
    tSharedRef<tHarmonicPair> pairs = tSharedRef<tHarmonicPair>::NewArray(count);
    // Slots that no term names need amplitude 0, so that they add nothing to the sums.
    for (int32_t i = 0; i < count; ++i) pairs[i] = {};
    for (const tTerm& t : terms) pairs[t.slot] = {t.amplitude, t.phase};
    return pairs;
}

// Datum and amplitudes are in feet, while the predicted events carry metres.
tTideHarmonics Tide(float datum, std::initializer_list<tTerm> terms)
{
    tTideHarmonics h;
    h.datum = datum;
    h.count = kCurrentConstituents;
    h.pairs = Pairs(h.count, terms);
    return h;
}

// Kind 0 is a reversing current with one component. Tests that need a rotary one change kind and
// fill the second component themselves. With no terms the current is constant at mean.
tCurrentHarmonics Reversing(std::initializer_list<tTerm> terms, float mean = 0.0f)
{
    tCurrentHarmonics h;
    h.kind = 0;
    h.mean1 = mean;
    h.floodDirection = 40;
    h.ebbDirection = 220;
    h.count1 = kCurrentConstituents;
    h.pairs1 = Pairs(h.count1, terms);
    return h;
}

tDateTime Day(int16_t year, int16_t month, int16_t day)
{
    tDateTime d;
    d.year = year;
    d.month = month;
    d.day = day;
    return d;
}

// The ratio is 1440 / n minutes. For n = 640 it is 2.25, and the offsets are its multiples rounded
// up: 2.25 gives 3, 4.5 gives 5, 9 stays 9, and the last is 639 * 2.25 = 1437.75, so 1438. Plain
// rounding up does not explain n = 332, where the third multiple is 13.01 but the offset is 13.
TEST(SampleOffsets, StepsFollowTheRatio)
{
    struct tCase {
        int32_t n;
        // Must make no difference to the offsets checked: 332 and 640 run with both values against
        // the same numbers.
        bool single;
        std::vector<int32_t> first;
        int32_t last;
    };
    const tCase cases[] = {
        {332, false, {0, 5, 9, 13, 18, 22}, 1435},
        {332, true, {0, 5, 9, 13, 18, 22}, 1435},
        {640, false, {0, 3, 5, 7, 9, 12}, 1438},
        {640, true, {0, 3, 5, 7, 9, 12}, 1438},
        {360, false, {0, 4, 8, 12, 16, 20}, 1436},
        {1440, false, {0, 1, 2, 3, 4, 5}, 1439},
    };
    for (const tCase& c : cases) {
        const std::vector<int32_t> o = SampleOffsets(c.n, 1440, c.single);
        // Stops the test on a wrong size, since the indexing and back() below would otherwise read
        // outside the list.
        ASSERT_EQ(static_cast<int32_t>(o.size()), c.n);
        for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(o[i], c.first[i]) << "n " << c.n << " i " << i;
        EXPECT_EQ(o.back(), c.last) << "n " << c.n;
    }
    // Zero samples must give an empty list, as the ratio has no value there.
    EXPECT_TRUE(SampleOffsets(0, 1440, false).empty());
}

TEST(DayTables, StartCleared)
{
    // A const object without an initializer compiles only if its type sets up its own members, so
    // the declaration is part of the check.
    const tTideDay tide;
    EXPECT_EQ(tide.eventCount, 0);
    EXPECT_EQ(tide.sampleCount, 0);
    for (const tTideEvent& e : tide.samples) EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(tide.spare[1].time, 0);
    const tCurrentReply reply;
    EXPECT_EQ(reply.service, kDataSearchService);
    EXPECT_EQ(reply.id, kCurrentReplyId);
    EXPECT_EQ(reply.day.eventCount, 0);
    EXPECT_EQ(reply.day.sampleCount, 0);
    EXPECT_EQ(reply.day.samples[639].speed, 0.0f);
    const tTideReply tideReply;
    EXPECT_EQ(tideReply.id, kTideReplyId);
}

TEST(TideRules, ConstantTideFallsEverywhereAndHasNoExtremes)
{
    const tHarmonicPredictor c = Context();
    // Amplitudes within 1e-7 count as inactive.
    const tTideHarmonics h = Tide(3.0f, {{0, 9e-8f, 0.0f}, {3, -9e-8f, 0.0f}});
    tTideEvent state;
    const int64_t t = DayStartSeconds(Day(2024, 5, 1));
    // With no active term there is no slope to judge by, and the state is still answered, as
    // falling at the datum's height.
    EXPECT_TRUE(c.TideStateAt(h, t, state));
    EXPECT_EQ(state.kind, kTideFalling);
    // The two tiny terms could move the height by at most 1.8e-7 feet, which this tolerance hides.
    // It is the empty searches below that show they are left out.
    EXPECT_NEAR(state.height, 3.0 * kFeetToMetres, 1e-6);
    EXPECT_TRUE(c.FindTideExtremes(h, t, t + 86400).empty());
    EXPECT_FALSE(c.FindNextTideExtreme(h, t).has_value());
    EXPECT_FALSE(c.FindPreviousTideExtreme(h, t).has_value());
    tTideEvent high, low;
    EXPECT_FALSE(c.TideHighLowAround(h, t, state, high, low));
    // A secondary station's samples are drawn between its extremes, so a tide without extremes
    // gives no samples either.
    tTideStationInfo secondary;
    secondary.reference = false;
    const tTideDayResult day = c.TideStationDay(secondary, h, Day(2024, 5, 1), 0, 332);
    EXPECT_TRUE(day.events.empty());
    EXPECT_TRUE(day.samples.empty());
}

TEST(TideRules, SemidiurnalExtremesAndStates)
{
    tHarmonicPredictor c = Context();
    const tTideHarmonics h = Tide(4.0f, {{0, 5.0f, 1.0f}, {3, 0.5f, 2.0f}});
    const int64_t d0 = DayStartSeconds(Day(2024, 5, 1));
    const tTideEventList events = c.FindTideExtremes(h, d0, d0 + 86399);
    // Also keeps the loop below from passing on an empty list.
    ASSERT_GE(events.size(), 3u);
    for (size_t i = 1; i < events.size(); ++i) {
        EXPECT_NE(events[i].kind, events[i - 1].kind);
        EXPECT_GT(events[i].time, events[i - 1].time);
    }
    // The previous extreme never lies after the moment; the next never before.
    for (int64_t t = d0; t < d0 + 86400; t += 3917) {
        const std::optional<tTideEvent> prev = c.FindPreviousTideExtreme(h, t);
        const std::optional<tTideEvent> next = c.FindNextTideExtreme(h, t);
        ASSERT_TRUE(prev && next);
        // An extreme exactly at t counts as the previous one and not as the next, so the two
        // answers cannot be the same event.
        EXPECT_LE(prev->time, t);
        EXPECT_GT(next->time, t);
        tTideEvent state, high, low;
        ASSERT_TRUE(c.TideHighLowAround(h, t, state, high, low));
        EXPECT_EQ(high.kind, kTideHigh);
        EXPECT_EQ(low.kind, kTideLow);
        // The state follows from the extreme just passed: after high water the tide falls until
        // the next low.
        EXPECT_EQ(state.kind, prev->kind == kTideHigh ? kTideFalling : kTideRising);
    }
}

TEST(TideRules, SecondaryStationCorrections)
{
    const tHarmonicPredictor c = Context();
    const tTideHarmonics h = Tide(4.0f, {{0, 5.0f, 1.0f}});
    const tDateTime day = Day(2024, 5, 1);
    const int64_t d0 = DayStartSeconds(day);
    tTideStationInfo reference;
    tTideStationInfo same;
    same.reference = false;
    // Zero corrections and factors 1.0: the reference station's extremes,
    // with the half-cosine curve between them.
    const tTideDayResult ref = c.TideStationDay(reference, h, day, 0, 332);
    const tTideDayResult sec = c.TideStationDay(same, h, day, 0, 332);
    ASSERT_FALSE(sec.events.empty());
    // Heights are compared exactly because a shift of 0 s, a factor of 1.0 and an offset of 0
    // change no bits. The check runs one way: each secondary extreme must be among the reference
    // station's.
    for (const tTideEvent& e : sec.events) {
        bool found = false;
        for (const tTideEvent& r : ref.events) found |= r.time == e.time && r.kind == e.kind && r.height == e.height;
        EXPECT_TRUE(found) << e.time - d0;
    }
    ASSERT_EQ(sec.samples.size(), 332u);
    // The state at the cursor of a secondary station lies between the
    // corrected high and low water around the moment.
    for (int64_t t = d0 + 1000; t < d0 + 86400; t += 7919) {
        tTideEvent state, high, low;
        ASSERT_TRUE(c.TideStationStateAt(same, h, t, state, high, low));
        EXPECT_EQ(high.kind, kTideHigh);
        EXPECT_EQ(low.kind, kTideLow);
        // High and low may come in either order, so the earlier and the later of the two must
        // enclose t.
        EXPECT_LE(std::min(high.time, low.time), t);
        EXPECT_GE(std::max(high.time, low.time), t);
        // The small margin allows for float rounding when the moment is close to an extreme.
        EXPECT_LE(state.height, high.height + 1e-6f);
        EXPECT_GE(state.height, low.height - 1e-6f);
        EXPECT_EQ(state.kind, high.time < low.time ? kTideFalling : kTideRising);
    }
    // A correction of (-1, 30) is -1800 s; heights scale and shift.
    tTideStationInfo moved = same;
    // Hours and minutes each carry their own sign and are added: -1 * 3600 + 30 * 60 = -1800.
    // Reading the pair as minus one and a half hours would give -5400.
    moved.highTimeHours = -1;
    moved.highTimeMinutes = 30;
    moved.highHeightFactor = 2.0f;
    moved.highHeightOffset = 0.25f;
    const tTideEventList a = c.StationTideExtremes(same, h, d0, d0 + 86399);
    const tTideEventList b = c.StationTideExtremes(moved, h, d0, d0 + 86399);
    // Equal sizes let index i stand for the same extreme in both lists.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != kTideHigh) continue;
        EXPECT_EQ(b[i].time, a[i].time - 1800);
        // The factor applies before the offset: a high water of 2.0 becomes 2.0 * 2.0 + 0.25 =
        // 4.25, not 4.5.
        EXPECT_FLOAT_EQ(b[i].height, a[i].height * 2.0f + 0.25f);
    }
}

TEST(TideRules, InterpolationHalfCosineAndEqualTimes)
{
    // Kind, height and time of each event. The last two share time 2000 to give an interval of
    // zero length.
    const tTideEventList list = {{kTideHigh, 2.0f, 1000}, {kTideLow, 0.0f, 2000}, {kTideHigh, 1.0f, 2000}};
    const tTideEvent half = tHarmonicPredictor::InterpolateTideEvents(list, 1500);
    EXPECT_EQ(half.kind, kTideFalling);
    EXPECT_NEAR(half.height, 1.0, 1e-6);
    const tTideEvent quarter = tHarmonicPredictor::InterpolateTideEvents(list, 1250);
    // The sine's argument runs from -pi/2 to pi/2 across the interval, and a quarter of the way it
    // is -pi/4. The fall so far is (1 - 0.7071) / 2 * 2.0 = 0.2929, so the height is 1.7071, where
    // a straight line would give 1.5.
    EXPECT_NEAR(quarter.height, 2.0 - (std::sin(-M_PI / 4) + 1) / 2 * 2.0, 1e-6);
    // Two events at one moment: the later one's value, no division by zero.
    const tTideEvent same = tHarmonicPredictor::InterpolateTideEvents(list, 2500);
    EXPECT_EQ(same.kind, kTideRising);
    EXPECT_FLOAT_EQ(same.height, 1.0f);
}

TEST(TideRules, ReplyLimitsAndRequestNumber)
{
    const tHarmonicPredictor c = Context();
    const tTideHarmonics h = Tide(4.0f, {{0, 2.0f, 1.0f}, {4, 2.0f, 0.3f}});
    tTideStationInfo info;
    tTideReply reply;
    // 332 fits the table and is kept, while 700 is cut to kDaySamples. The same reply is refilled
    // each time, so the check after the loop sees the fill for 700.
    for (int32_t n : {332, 700}) {
        c.FillTideReply(reply, info, h, tString("BOSTON HARBOR"), Day(2024, 5, 1), 3600, n, 4321);
        EXPECT_EQ(reply.requestNumber, 4321);
        EXPECT_LE(reply.day.eventCount, kTideDayEvents);
        EXPECT_EQ(reply.day.sampleCount, std::min(n, kDaySamples));
        for (int32_t i = 0; i < reply.day.sampleCount; ++i) EXPECT_EQ(reply.day.samples[i].kind, kTideSample);
    }
    // A shallow-water station turns more than five times a day: the reply keeps the first five.
    EXPECT_GT(c.TideStationDay(info, h, Day(2024, 5, 1), 3600, 332).events.size(), 5u);
    EXPECT_EQ(reply.day.eventCount, kTideDayEvents);
}

TEST(TideRules, MissingYearOrDamagedRecordsGiveAnEmptyDay)
{
    // Has constituent speeds but no node factors for any year, so nothing can be predicted.
    tHarmonicPredictor none;
    none.speeds.InitTide();
    const tTideHarmonics h = Tide(4.0f, {{0, 5.0f, 1.0f}});
    tTideStationInfo info;
    tTideReply reply;
    none.FillTideReply(reply, info, h, tString("X"), Day(2024, 5, 1), 0, 332, 1);
    EXPECT_EQ(reply.day.eventCount, 0);
    EXPECT_EQ(reply.day.sampleCount, 0);
    tTideEvent state, high, low;
    EXPECT_FALSE(none.TideStationStateAt(info, h, 0, state, high, low));

    tTideHarmonics bad = h;
    // -1 is the count that SetFromRecord leaves when it refuses a record.
    bad.count = -1;
    const tHarmonicPredictor c = Context();
    c.FillTideReply(reply, info, bad, tString("X"), Day(2024, 5, 1), 0, 332, 1);
    EXPECT_EQ(reply.day.sampleCount, 0);

    tTideSectionFixture fixture;
    ASSERT_TRUE(fixture.Load(kTideFixtures + "tide_section_utc.bin"));
    tHarmonicPredictor year;
    EXPECT_FALSE(fixture.Predictor(1999, year));
    EXPECT_FALSE(fixture.Predictor(2065, year));
    // 2064 is accepted and 2065 refused, which fixes the upper end of the fixture's years.
    EXPECT_TRUE(fixture.Predictor(2064, year));
    EXPECT_EQ(year.nodes.year, 2064u);
}

TEST(RecordFills, CountsAreChecked)
{
    tConstituentList list;
    // Holds more pairs than the largest count tried below (148), so even a count that must be
    // refused stays inside the array.
    list.pairs = tSharedRef<tConstituentPair>::NewArray(200);
    for (int32_t i = 0; i < 200; ++i) list.pairs[i] = {1.0, 0.5};
    tNodeFactorTable nodes;
    struct tNodeCase {
        int32_t count;
        bool ok;
    };
    for (const tNodeCase& k : {tNodeCase{127, false}, tNodeCase{128, true}, tNodeCase{129, false}}) {
        list.count = k.count;
        // The year is in the low 16 bits. The set bit above them makes the argument 67560, and
        // 2024 must still come out.
        EXPECT_EQ(nodes.SetTide(2024 | (1 << 16), list), k.ok) << k.count;
        // The order of the cases matters: 129 comes after the accepted 128, so the year must go
        // back to 0 and not stay at 2024 from the earlier fill.
        EXPECT_EQ(nodes.year, k.ok ? 2024u : 0u);
    }

    struct tTideCase {
        uint16_t declared;
        int32_t present;
        bool ok;
    };
    // The declared count must equal the pairs present and may not exceed 124. Zero is valid, and
    // 40 declared with 37 present is refused.
    for (const tTideCase& k : {tTideCase{37, 37, true}, tTideCase{124, 124, true}, tTideCase{125, 125, false},
                               tTideCase{40, 37, false}, tTideCase{0, 0, true}}) {
        tReferenceCurrentStation record;
        record.value = 2.5;
        record.word2 = k.declared;
        record.constituents.count = k.present;
        record.constituents.pairs = list.pairs;
        tTideHarmonics h;
        EXPECT_EQ(tTideHarmonics::SetFromRecord(h, record), k.ok) << k.declared << " " << k.present;
        EXPECT_EQ(h.count, k.ok ? k.declared : -1);
        // The datum is copied even when the count is refused, so a caller must go by the result or
        // the count, not by the datum.
        EXPECT_FLOAT_EQ(h.datum, 2.5f);
    }

    struct tCurrentCase {
        uint8_t kind;
        int32_t present;
        bool ok;
        int32_t count2;
    };
    // A reversing current (kind 0) needs at least 37 pairs and takes 37 even when 74 are present.
    // A rotary one (kinds 1 and 2) needs 74, which is 37 for each component.
    for (const tCurrentCase& k : {tCurrentCase{0, 37, true, 0}, tCurrentCase{0, 74, true, 0},
                                  tCurrentCase{0, 36, false, 0}, tCurrentCase{1, 37, false, 0},
                                  tCurrentCase{2, 74, true, 37},
                                  // More than 74 pairs never fit a current-constants record.
                                  tCurrentCase{0, 75, false, 0}, tCurrentCase{2, 75, false, 0},
                                  tCurrentCase{2, 148, false, 0}}) {
        tReferenceCurrentDirections record;
        record.byte2 = k.kind;
        record.word2 = 350;
        record.word3 = 170;
        record.constituents.count = k.present;
        record.constituents.pairs = list.pairs;
        tCurrentHarmonics h;
        // The cast makes the kind print as a number, since a uint8_t would go to the stream as a
        // character.
        EXPECT_EQ(tCurrentHarmonics::SetFromRecord(h, record), k.ok) << int(k.kind) << " " << k.present;
        EXPECT_EQ(h.count1, k.ok ? 37 : -1);
        EXPECT_EQ(h.count2, k.count2);
        EXPECT_EQ(h.floodDirection, 350);
    }
}

TEST(RecordFills, StationFieldsInRecordOrder)
{
    tSubordinateTideStation t;
    t.kind = 0;
    // High water's hours and minutes, then low water's: -3600 + 1800 = -1800 s and 7200 - 300 =
    // 6900 s.
    const int8_t times[4] = {-1, 30, 2, -5};
    for (int i = 0; i < 4; ++i) t.offsets[i] = times[i];
    // Factor and offset alternate, high water first, then low water.
    const float factors[4] = {1.5f, 0.25f, 0.75f, -0.5f};
    for (int i = 0; i < 4; ++i) t.factors[i] = factors[i];
    tTideStationInfo info;
    tTideStationInfo::SetFromRecord(info, t);
    EXPECT_FALSE(info.reference);
    EXPECT_EQ(info.HighShift(), -1800);
    EXPECT_EQ(info.LowShift(), 7200 - 300);
    EXPECT_FLOAT_EQ(info.highHeightFactor, 1.5f);
    EXPECT_FLOAT_EQ(info.highHeightOffset, 0.25f);
    EXPECT_FLOAT_EQ(info.lowHeightFactor, 0.75f);
    EXPECT_FLOAT_EQ(info.lowHeightOffset, -0.5f);

    tSubordinateCurrentStation s;
    s.kind = 1;
    // Gives the eight bytes the distinct values -4 to 3, so a field read from the wrong position
    // shows up.
    for (int i = 0; i < 8; ++i) s.offsets[i] = static_cast<int8_t>(i - 4);
    s.factors[0] = 0.9f;
    s.factors[1] = 0.8f;
    s.words[0] = 80;
    s.words[1] = 225;
    s.words[2] = 3;
    tCurrentStationInfo c;
    tCurrentStationInfo::SetFromRecord(c, s);
    EXPECT_TRUE(c.reference);
    EXPECT_EQ(c.slackFloodHours, -4);
    EXPECT_EQ(c.maxEbbMinutes, 3);
    EXPECT_FLOAT_EQ(c.ebbSpeedFactor, 0.8f);
    EXPECT_EQ(c.ebbDirection, 225);
}

TEST(CurrentRules, VectorsAndSigns)
{
    tHarmonicPredictor c = Context();
    // A component of constant value: mean only (no active constituent).
    struct tCase {
        int32_t kind;
        int32_t flood;
        float x;
        float y;
        float speed;
        float direction;
    };
    // x points north and y east, so (-1, 1) has speed 1.4142 and direction 135. Due north is
    // written 360, and 0 is left for no current at all. Kind 2 measures from the flood direction,
    // turning (1, 0) to 90, while kind 1 ignores it and gives 360.
    const tCase cases[] = {
        {1, 0, 0.0f, 0.0f, 0.0f, 0.0f},   {1, 0, 1.0f, 0.0f, 1.0f, 360.0f}, {1, 0, 0.0f, -2.0f, 2.0f, 270.0f},
        {1, 0, -1.0f, 1.0f, 1.4142135f, 135.0f}, {2, 90, 1.0f, 0.0f, 1.0f, 90.0f}, {1, 90, 1.0f, 0.0f, 1.0f, 360.0f},
    };
    for (const tCase& k : cases) {
        tCurrentHarmonics h = Reversing({});
        h.kind = k.kind;
        h.floodDirection = k.flood;
        h.mean1 = k.x;
        h.mean2 = k.y;
        h.count2 = kCurrentConstituents;
        h.pairs2 = Pairs(h.count2, {});
        const tCurrentEvent v = c.RotaryComponentsAt(h, 1000);
        EXPECT_NEAR(v.speed, k.speed, 1e-5) << k.x << "," << k.y;
        EXPECT_NEAR(v.direction, k.direction, 1e-3) << k.x << "," << k.y;
    }
    // A reversing value of exactly 0 is flood.
    const tCurrentEvent zero = c.ReversingCurrentAt(Reversing({}), 0);
    EXPECT_EQ(zero.kind, kCurrentFloodSample);
    EXPECT_EQ(zero.direction, 40.0f);
    // The sign of a reversing value chooses the sense and stays in the speed, so an ebb is
    // reported as negative.
    const tCurrentEvent ebb = c.ReversingCurrentAt(Reversing({}, -0.5f), 0);
    EXPECT_EQ(ebb.kind, kCurrentEbbSample);
    EXPECT_FLOAT_EQ(ebb.speed, -0.5f);
    EXPECT_EQ(ebb.direction, 220.0f);
}

TEST(CurrentRules, ReversingEventsAndReply)
{
    const tHarmonicPredictor c = Context();
    const tCurrentHarmonics h = Reversing({{0, 2.0f, 0.7f}, {3, 0.3f, 1.1f}});
    const tDateTime day = Day(2024, 3, 10);
    const int64_t d0 = DayStartSeconds(day);
    const tCurrentEventList between = c.CurrentEventsBetween(h, d0, d0 + 86400);
    ASSERT_GE(between.size(), 6u);
    const int32_t order[4] = {kCurrentMaxFlood, kCurrentSlackBeforeEbb, kCurrentMaxEbb, kCurrentSlackBeforeFlood};
    // The window may open at any point of the cycle, so the search first finds the kind of the
    // first event. It has no bound and relies on that kind being one of the four.
    int32_t at = 0;
    while (order[at] != between[0].kind) ++at;
    for (const tCurrentEvent& e : between) {
        EXPECT_EQ(e.kind, order[at % 4]);
        ++at;
        if (e.kind == kCurrentMaxEbb || e.kind == kCurrentMaxFlood) {
            // The terms are 2.0 and 0.3, so each peak reaches at least 2.0 - 0.3 = 1.7. A maximum
            // ebb carries a positive speed too, unlike an ebb sample.
            EXPECT_GT(e.speed, 1.5f);
        } else {
            // A slack has no flow of its own and carries the direction of the current that follows
            // it.
            EXPECT_EQ(e.direction, e.kind == kCurrentSlackBeforeEbb ? 220.0f : 40.0f);
        }
    }
    // The event before and after any moment brackets it.
    for (int64_t t = d0; t < d0 + 86400; t += 5003) {
        const std::optional<tCurrentEvent> prev = c.PreviousCurrentEvent(h, t);
        const std::optional<tCurrentEvent> next = c.NextCurrentEvent(h, t);
        ASSERT_TRUE(prev && next);
        // Both sides are strict here, unlike the tide search, which accepts an extreme at the
        // moment itself as the previous one.
        EXPECT_LT(prev->time, t);
        EXPECT_GT(next->time, t);
    }
    tCurrentStationInfo info;
    tCurrentReply reply;
    c.FillCurrentReply(reply, info, h, tString("THE RACE"), day, 3600, 700, 77);
    EXPECT_EQ(reply.requestNumber, 77);
    EXPECT_EQ(reply.day.sampleCount, kDaySamples);
    EXPECT_LE(reply.day.eventCount, kCurrentDayEvents);
    // The reply marks its reversing samples as flood with direction 0, so a negative speed is the
    // one sign of ebb. At least one must appear in the day.
    bool negative = false;
    for (int32_t i = 0; i < reply.day.sampleCount; ++i) {
        EXPECT_EQ(reply.day.samples[i].kind, kCurrentFloodSample);
        EXPECT_EQ(reply.day.samples[i].direction, 0.0f);
        negative |= reply.day.samples[i].speed < 0.0f;
    }
    EXPECT_TRUE(negative);
    EXPECT_EQ(reply.day.samples[0].time, d0);
}

TEST(CurrentRules, SecondaryStationCorrectionsAndInterpolation)
{
    const tHarmonicPredictor c = Context();
    const tCurrentHarmonics h = Reversing({{0, 2.0f, 0.7f}});
    const int64_t d0 = DayStartSeconds(Day(2024, 3, 10));
    tCurrentStationInfo same;
    same.reference = false;
    // Differs from the harmonics' 40 and 220, so the check below shows whose directions the maxima
    // take.
    same.floodDirection = 10;
    same.ebbDirection = 190;
    const tCurrentEventList ref = c.CurrentEventsAround(h, d0, d0 + 86400);
    const tCurrentEventList sec = c.SecondaryCurrentEvents(same, h, d0, d0 + 86400);
    ASSERT_EQ(ref.size(), sec.size());
    for (size_t i = 0; i < ref.size(); ++i) {
        EXPECT_EQ(sec[i].time, ref[i].time);
        EXPECT_EQ(sec[i].kind, ref[i].kind);
        if (ref[i].kind == kCurrentMaxFlood || ref[i].kind == kCurrentMaxEbb) {
            EXPECT_EQ(sec[i].speed, ref[i].speed);
            EXPECT_EQ(sec[i].direction, ref[i].kind == kCurrentMaxFlood ? 10.0f : 190.0f);
        } else {
            // Slacks of a secondary station have direction 0, where those of the reference station
            // point to the coming current.
            EXPECT_EQ(sec[i].direction, 0.0f);
        }
    }
    const tCurrentEventList slackToMax = {{kCurrentSlackBeforeFlood, 0.0f, 0.0f, 0},
                                          {kCurrentMaxFlood, 2.0f, 30.0f, 4000},
                                          {kCurrentMaxEbb, 1.5f, 200.0f, 8000},
                                          {kCurrentSlackBeforeFlood, 0.0f, 0.0f, 8000}};
    const tCurrentEvent half = tHarmonicPredictor::InterpolateCurrent(slackToMax, 2000);
    EXPECT_EQ(half.kind, kCurrentFloodSample);
    EXPECT_NEAR(half.speed, 1.0, 1e-6);
    EXPECT_EQ(half.direction, 30.0f);
    // The speed follows the half-cosine: a quarter of the way from 0 to 2.0 it is (1 - 0.7071) / 2
    // * 2.0 = 0.2929, not 0.5.
    EXPECT_NEAR(tHarmonicPredictor::InterpolateCurrent(slackToMax, 1000).speed, 0.2928932, 1e-6);
    // Two events at one moment: the later one's value.
    const tCurrentEvent same8000 = tHarmonicPredictor::InterpolateCurrent(slackToMax, 9000);
    // The closing pair begins at a maximum ebb, so the sense is ebb although the speed is the
    // slack's 0.
    EXPECT_EQ(same8000.kind, kCurrentEbbSample);
    EXPECT_FLOAT_EQ(same8000.speed, 0.0f);
    // The current at a moment of a secondary station lies between its events;
    // a damaged station gives false.
    tCurrentEvent out{9, 9.0f, 9.0f, 9};
    EXPECT_TRUE(c.GetCurrentForFeature(same, h, d0 + 1234, out));
    EXPECT_TRUE(out.kind == kCurrentFloodSample || out.kind == kCurrentEbbSample);
    EXPECT_EQ(out.time, d0 + 1234);
    // The one term has amplitude 2.0, and an ebb is negative, hence the absolute value.
    EXPECT_LE(std::fabs(out.speed), 2.0f);
    tCurrentHarmonics bad = h;
    bad.count1 = -1;
    EXPECT_FALSE(c.GetCurrentForFeature(same, bad, d0, out));
}

TEST(CurrentRules, SeriesEventsAndRotarySense)
{
    tCurrentHarmonics rotary = Reversing({});
    rotary.kind = 1;
    rotary.floodDirection = 0;
    rotary.ebbDirection = 180;
    // Two flood maxima in a row merge into the stronger one.
    const tCurrentEventArray series = {{0, 0.2f, 5.0f, 0},  {0, 1.0f, 5.0f, 60},  {0, 0.8f, 5.0f, 120},
                                       {0, 0.9f, 6.0f, 180}, {0, 1.2f, 6.0f, 240}, {0, 0.4f, 6.0f, 300}};
    const tCurrentEventList events = tHarmonicPredictor::FindSeriesEvents(rotary, series);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, kCurrentMaxFlood);
    EXPECT_EQ(events[0].time, 240);
    EXPECT_FLOAT_EQ(events[0].speed, 1.2f);
    // Sense: ahead of a flood maximum is flood; after a last maximum ebb, ebb.
    tCurrentEvent v{0, 0.7f, 10.0f, 100};
    tHarmonicPredictor::ApplyRotarySense(events, v);
    EXPECT_EQ(v.kind, kCurrentFloodSample);
    EXPECT_FLOAT_EQ(v.speed, 0.7f);
    // Same speed and direction as the flood case above, yet it becomes ebb: the neighbouring
    // events decide the sense, not the sample's own direction.
    tCurrentEvent after{0, 0.7f, 10.0f, 1000};
    tHarmonicPredictor::ApplyRotarySense({{kCurrentMaxEbb, 1.0f, 180.0f, 500}}, after);
    EXPECT_EQ(after.kind, kCurrentEbbSample);
    EXPECT_FLOAT_EQ(after.speed, -0.7f);
    // With no events there is nothing to judge by, so kind and speed stay as they were.
    tCurrentEvent alone{0, 0.7f, 10.0f, 1000};
    tHarmonicPredictor::ApplyRotarySense({}, alone);
    EXPECT_EQ(alone.kind, 0);
    EXPECT_FLOAT_EQ(alone.speed, 0.7f);
}

TEST(CurrentRules, ConstantCurrentGivesNoEventsAndNoHang)
{
    const tHarmonicPredictor c = Context();
    const tCurrentHarmonics h = Reversing({}, 0.3f);
    const int64_t d0 = DayStartSeconds(Day(2024, 3, 10));
    EXPECT_FALSE(c.NextCurrentEvent(h, d0).has_value());
    EXPECT_FALSE(c.PreviousCurrentEvent(h, d0).has_value());
    EXPECT_TRUE(c.CurrentEventsAround(h, d0, d0 + 86400).empty());
    tCurrentStationInfo secondary;
    secondary.reference = false;
    const tCurrentDayLists day = c.BuildCurrentDay(secondary, h, Day(2024, 3, 10), 0, 332);
    EXPECT_TRUE(day.events.empty());
    EXPECT_TRUE(day.samples.empty());
    tCurrentHarmonics rotary = h;
    rotary.kind = 1;
    rotary.count2 = kCurrentConstituents;
    rotary.pairs2 = Pairs(rotary.count2, {});
    EXPECT_TRUE(c.CurrentEventsAround(rotary, d0, d0 + 86400).empty());
    const tCurrentEvent now = c.CurrentAt(rotary, d0);
    // Without events the sense stays open, so the kind is 0 and the speed is the plain length of
    // the vector.
    EXPECT_EQ(now.kind, 0);
    EXPECT_NEAR(now.speed, 0.3, 1e-6);
    // A reference day of a constant current: samples without events.
    tCurrentStationInfo reference;
    const tCurrentDayLists flat = c.BuildCurrentDay(reference, h, Day(2024, 3, 10), 0, 332);
    EXPECT_TRUE(flat.events.empty());
    EXPECT_EQ(flat.samples.size(), 332u);
}

}  // namespace

namespace {

TEST(Replies, PostedToTheRequestersMailbox)
{
    const tHarmonicPredictor c = Context();
    tMailbox box;
    const tTideHarmonics tide = Tide(4.0f, {{0, 5.0f, 1.0f}});
    EXPECT_TRUE(c.TidePredictDay(tTideStationInfo{}, tide, tString("salem harbor"), Day(2024, 5, 1), 0, 332, 12,
                                 box.Handle()));
    c.PostCurrentDay(tCurrentStationInfo{}, Reversing({{0, 2.0f, 0.7f}}), tString("the race"), Day(2024, 5, 1), 0,
                     332, 13, box.Handle());
    tSharedRef<tMail> mail;
    ASSERT_EQ(MailboxGet(box, mail), eMailStatus::kOk);
    // The id has to be checked before the static_cast, which does not verify the type itself.
    ASSERT_EQ(mail->id, kTideReplyId);
    // Points into the mail that mail holds, so its fields are read before the next MailboxGet
    // replaces that mail.
    const auto* tideReply = static_cast<const tTideReply*>(mail.Get());
    EXPECT_EQ(tideReply->requestNumber, 12);
    EXPECT_EQ(tideReply->day.sampleCount, 332);
    // The station name is posted in lower case and arrives with each word capitalised.
    EXPECT_TRUE(tideReply->day.name.Equals(tString("Salem Harbor")));
    ASSERT_EQ(MailboxGet(box, mail), eMailStatus::kOk);
    ASSERT_EQ(mail->id, kCurrentReplyId);
    EXPECT_EQ(mail->service, kDataSearchService);
    EXPECT_EQ(static_cast<const tCurrentReply*>(mail.Get())->requestNumber, 13);
    EXPECT_EQ(MailboxGet(box, mail), eMailStatus::kEmpty);
}

}  // namespace

namespace {

// Minutes count from 1 January of the node-factor table's year, negative
// before it, so a window that starts on 31 December stays in phase with the
// table's equilibrium arguments.
TEST(TideRules, MinutesBeforeTheTablesYearAreNegative)
{
    const tHarmonicPredictor c = Context(2025);
    const int64_t newYear = DayStartSeconds(Day(2025, 1, 1));
    EXPECT_EQ(c.MinuteOf(newYear), 0);
    EXPECT_EQ(c.MinuteOf(newYear - 60), -1);
    // Rounds down, not towards zero: one second before the new year already belongs to minute -1,
    // where plain integer division would give 0.
    EXPECT_EQ(c.MinuteOf(newYear - 1), -1);
    EXPECT_EQ(c.MinuteOf(newYear + 59), 0);
    const tTideHarmonics h = Tide(1.0f, {{0, 2.0f, 0.5f}});
    // The speeds are per hour, so dividing by 60 gives the angle in radians for each minute.
    const double w = c.speeds.speed[0] / 60.0;
    for (int32_t m : {-90, -1, 0, 1, 600}) {
        // At m = 0 this is 1.0 + 2.0 * cos(0.5) = 2.755 feet. The added 2 pi is a full turn and
        // leaves the value as it is. Datum, amplitude and phase are exact as floats, which allows
        // so tight a tolerance.
        EXPECT_NEAR(c.TideHeightFeet(h, newYear + 60 * m), 1.0 + 2.0 * std::cos(w * m - 0.5f + 2 * M_PI), 1e-9) << m;
    }
}

}  // namespace
