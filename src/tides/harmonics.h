// Harmonic tide and tidal-current prediction for the stations of map
// libraries: the constituent speed table, the yearly node factors, the
// station records filled from the map library's records, the day tables and
// the reply mails of the DataSearch tide (69) and current (72) requests.
//
// Map library records and the prediction records they fill (the MV7 reader
// names the five station records by layout; this is the one mapping):
//
//   map record (src/maps/mv7)      fills                    size on file
//   tSubordinateTideStation        tTideStationInfo         15 bytes
//   tReferenceCurrentStation       tTideHarmonics           1001 bytes
//   tSubordinateCurrentStation     tCurrentStationInfo      19 bytes
//   tReferenceCurrentDirections    tCurrentHarmonics        609 bytes
//   tReferenceTideStation          tNodeFactorTable         1029 bytes
//
// Times are whole seconds since 00:00 on 1 January 2000. The harmonic sums
// run in the station's standard time; callers pass the daylight-saving
// offset of the clock and get clock times back. Minutes are counted from
// 00:00 on 1 January of the node-factor table's own year (negative before
// it), so that a window that starts in the previous year uses arguments
// consistent with the table.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "kernel/mail.h"

struct tConstituentList;
struct tSubordinateTideStation;
struct tReferenceCurrentStation;
struct tSubordinateCurrentStation;
struct tReferenceCurrentDirections;
struct tReferenceTideStation;

inline constexpr int32_t kConstituentCount = 128;
inline constexpr int32_t kTideConstituentLimit = 124;  // pairs that fit a 1001-byte record
inline constexpr int32_t kCurrentConstituents = 37;    // constituents 0 to 36 per component
inline constexpr int32_t kTideDayEvents = 5;
inline constexpr int32_t kCurrentDayEvents = 11;
inline constexpr int32_t kDaySamples = 640;
inline constexpr int32_t kDataSearchService = 5;
inline constexpr int16_t kTideReplyId = 70;
inline constexpr int16_t kCurrentReplyId = 73;
inline constexpr int32_t kDataSearchReplyTimeoutMs = 12000;
inline constexpr double kFeetToMetres = 0.3048;
inline constexpr double kNegligibleAmplitude = 1e-7;
// Searches give up after a year of hour steps: a station without active
// constituents (or one that never meets a condition) answers "no event".
inline constexpr uint32_t kFirstTableYear = 2000;
inline constexpr uint32_t kLastTableYear = 2067;
inline constexpr int32_t kSearchProbeLimit = 366 * 24 + 8;

// 128 constituent speeds in radians per hour.
struct TideSpeedTable {
    double speed[kConstituentCount] = {};
    void InitTide();
    void InitCurrent();
    // The speeds in degrees per hour as stored (7 decimals).
    static const double kDegreesPerHour[kConstituentCount];
};

// Node factors and equilibrium arguments (V0+u at 00:00 1 January of `year`
// in the prediction's time base) of one year. year 0: nothing loaded; every
// prediction then answers an empty day or false.
struct tNodeFactorTable {
    uint32_t year = 0;
    uint8_t flag = 0;
    float factor[kConstituentCount] = {};
    float argument[kConstituentCount] = {};

    // key: year in bits 0-15, the record's flag byte in bits 16-23. False
    // (table left unloaded) unless exactly 128 pairs come for a year from
    // 2000 to 2067.
    bool SetTide(int32_t key, const tConstituentList& pairs);
    bool SetCurrent(int32_t key, const tConstituentList& pairs);
    // Fills from the map library's yearly record.
    bool SetFromRecord(const tReferenceTideStation& record);
};

struct tHarmonicPair {
    float amplitude = 0.0f;
    float phase = 0.0f;  // radians
};

// Harmonic constants of a tide station (feet, radians). count -1 marks a
// record that was rejected: its station answers an empty day.
struct tTideHarmonics {
    float datum = 0.0f;
    int32_t count = 0;
    tSharedRef<tHarmonicPair> pairs;

    static bool SetFromRecord(tTideHarmonics& target, const tReferenceCurrentStation& record);
};

struct tTideStationInfo {
    bool reference = true;
    int32_t highTimeHours = 0;
    int32_t highTimeMinutes = 0;
    int32_t lowTimeHours = 0;
    int32_t lowTimeMinutes = 0;
    float highHeightOffset = 0.0f;
    float highHeightFactor = 1.0f;
    float lowHeightOffset = 0.0f;
    float lowHeightFactor = 1.0f;

    static bool SetFromRecord(tTideStationInfo& target, const tSubordinateTideStation& record);
    int32_t HighShift() const { return highTimeHours * 3600 + highTimeMinutes * 60; }
    int32_t LowShift() const { return lowTimeHours * 3600 + lowTimeMinutes * 60; }
};

// Harmonic constants of a current station (speed unit of the map data).
// count1 -1 marks a rejected record.
struct tCurrentHarmonics {
    int32_t key = 0;
    float mean1 = 0.0f;
    bool flag = false;
    int32_t kind = 0;  // 0 reversing, otherwise rotary (2: components turned by floodDirection)
    int32_t floodDirection = 0;
    int32_t ebbDirection = 0;
    int32_t count1 = 0;
    tSharedRef<tHarmonicPair> pairs1;
    float mean2 = 0.0f;
    int32_t count2 = 0;
    tSharedRef<tHarmonicPair> pairs2;

    static bool SetFromRecord(tCurrentHarmonics& target, const tReferenceCurrentDirections& record);
};

struct tCurrentStationInfo {
    bool reference = true;
    // (hours, minutes): slack before flood, maximum flood, slack before ebb, maximum ebb.
    int32_t slackFloodHours = 0, slackFloodMinutes = 0;
    int32_t maxFloodHours = 0, maxFloodMinutes = 0;
    int32_t slackEbbHours = 0, slackEbbMinutes = 0;
    int32_t maxEbbHours = 0, maxEbbMinutes = 0;
    float floodSpeedFactor = 1.0f;
    float ebbSpeedFactor = 1.0f;
    int32_t floodDirection = 0;
    int32_t ebbDirection = 0;

    static bool SetFromRecord(tCurrentStationInfo& target, const tSubordinateCurrentStation& record);
};

enum : int32_t { kTideHigh = 1, kTideLow = 2, kTideSample = 3, kTideRising = 5, kTideFalling = 6 };

struct tTideEvent {
    int32_t kind = 0;
    float height = 0.0f;  // metres
    int32_t time = 0;
};

enum : int32_t {
    kCurrentRotarySample = 0,
    kCurrentEbbSample = 1,
    kCurrentFloodSample = 2,
    kCurrentMaxFlood = 4,
    kCurrentMaxEbb = 5,
    kCurrentSlackBeforeFlood = 6,
    kCurrentSlackBeforeEbb = 7,
};

struct tCurrentEvent {
    int32_t kind = 0;
    float speed = 0.0f;
    float direction = 0.0f;
    int32_t time = 0;
};

// Day tables travel by value; every field starts cleared and only the
// filled counts are meaningful.
struct tTideDay {
    tString name;
    int32_t eventCount = 0;
    tTideEvent events[kTideDayEvents] = {};
    int32_t sampleCount = 0;
    tTideEvent samples[kDaySamples] = {};
    tTideEvent spare[2] = {};
};

struct tCurrentDay {
    tString name;
    int32_t eventCount = 0;
    tCurrentEvent events[kCurrentDayEvents] = {};
    int32_t sampleCount = 0;
    tCurrentEvent samples[kDaySamples] = {};
    tCurrentEvent spare[2] = {};
};

class tTideReply : public tMail {
public:
    tTideReply() : tMail(kDataSearchService, kTideReplyId) {}
    tTideDay day;
    int16_t requestNumber = 0;
};

class tCurrentReply : public tMail {
public:
    tCurrentReply() : tMail(kDataSearchService, kCurrentReplyId) {}
    tCurrentDay day;
    int16_t requestNumber = 0;
};

void TideReplyRefRelease(tSharedRef<tTideReply>& reply);
void CurrentReplyRefRelease(tSharedRef<tCurrentReply>& reply);

using tTideEventList = std::vector<tTideEvent>;
using tCurrentEventList = std::vector<tCurrentEvent>;
using tCurrentEventArray = std::vector<tCurrentEvent>;

struct tTideDayResult {
    tTideEventList events;
    tTideEventList samples;
};

struct tCurrentDayLists {
    tCurrentEventList events;
    tCurrentEventList samples;
};

// Whole-minute offsets of n samples over a series of `length` minutes: steps
// of length/n truncated and rounded up, the long one first and every k-th
// after it. singlePrecision computes the ratio as a float (reference current
// stations do).
std::vector<int32_t> SampleOffsets(int32_t n, int32_t length, bool singlePrecision);

// Prepared terms of one harmonic component: amplitude f*H, phase V0+u - G
// (one turn added when negative) and speed per minute of each constituent
// whose amplitude exceeds 1e-7 in magnitude.
class tConstituentTerms {
public:
    void Prepare(const class tHarmonicPredictor& context, const tHarmonicPair* pairs, int32_t count);
    // Sum of a*cos(m*w + p) with the argument reduced to one turn.
    double Sum(double minute) const;
    // Sums at minutes first, first+1, ... into out[0..count), advancing each
    // constituent by a rotation per minute instead of a cosine.
    void Curve(int64_t first, int32_t count, double* out) const;
    int32_t Active() const { return static_cast<int32_t>(mAmplitude.size()); }

private:
    std::vector<double> mAmplitude;
    std::vector<double> mPhase;
    std::vector<double> mRate;
};

// The prediction context of one request: speeds and the node factors of the
// requested year. Every prediction is an operation of it.
class tHarmonicPredictor {
public:
    tNodeFactorTable nodes;
    TideSpeedTable speeds;

    // True when a node-factor year is loaded.
    bool Ready() const { return nodes.year != 0; }
    // Minute number of a time, counted from 1 January of the table's year.
    int64_t MinuteOf(int64_t seconds) const;
    int64_t YearStartSeconds() const;

    // ---- Tide heights ----
    double TideHeightFeet(const tTideHarmonics& h, int64_t time) const;
    double TideHeight(const tTideHarmonics& h, int64_t time) const;
    bool TideStateAt(const tTideHarmonics& h, int64_t time, tTideEvent& state) const;
    std::vector<double> TideMinuteCurve(const tTideHarmonics& h, int64_t start, int64_t end) const;
    tTideEventList FindTideExtremes(const tTideHarmonics& h, int64_t start, int64_t end) const;
    std::optional<tTideEvent> FindPreviousTideExtreme(const tTideHarmonics& h, int64_t time) const;
    std::optional<tTideEvent> FindNextTideExtreme(const tTideHarmonics& h, int64_t time) const;
    tTideEventList FindBracketedTideExtremes(const tTideHarmonics& h, int64_t start, int64_t end) const;
    bool TideHighLowAround(const tTideHarmonics& h, int64_t time, tTideEvent& state, tTideEvent& high,
                           tTideEvent& low) const;
    tTideEventList StationTideExtremes(const tTideStationInfo& info, const tTideHarmonics& h, int64_t start,
                                       int64_t end) const;
    static tTideEventList SelectTideEvents(const tTideEventList& list, int64_t start, int64_t end);
    static tTideEvent InterpolateTideEvents(const tTideEventList& list, int64_t time);
    tTideDayResult TideReferenceDay(const tTideHarmonics& h, const tDateTime& day, int32_t z, int32_t n) const;
    tTideDayResult TideStationDay(const tTideStationInfo& info, const tTideHarmonics& h, const tDateTime& day,
                                  int32_t z, int32_t n) const;
    // Fills a reply's day (request 69 without the post).
    void FillTideReply(tTideReply& reply, const tTideStationInfo& info, const tTideHarmonics& h,
                       const tString& name, const tDateTime& day, int32_t z, int32_t n, int16_t requestNumber) const;
    bool TidePredictDay(const tTideStationInfo& info, const tTideHarmonics& h, const tString& name,
                        const tDateTime& day, int32_t z, int32_t n, int16_t requestNumber,
                        tMailboxHandle replyMailbox) const;
    bool TideStationStateAt(const tTideStationInfo& info, const tTideHarmonics& h, int64_t time, tTideEvent& state,
                            tTideEvent& high, tTideEvent& low) const;

    // ---- Currents ----
    tCurrentEvent CurrentAt(const tCurrentHarmonics& h, int64_t time) const;
    tCurrentEvent ReversingCurrentAt(const tCurrentHarmonics& h, int64_t time) const;
    tCurrentEvent RotaryComponentsAt(const tCurrentHarmonics& h, int64_t time) const;
    tCurrentEvent RotaryCurrentAt(const tCurrentHarmonics& h, int64_t time) const;
    tCurrentEventArray CurrentSeries(const tCurrentHarmonics& h, int64_t from, int64_t to) const;
    std::optional<tCurrentEvent> NextCurrentEvent(const tCurrentHarmonics& h, int64_t time) const;
    std::optional<tCurrentEvent> PreviousCurrentEvent(const tCurrentHarmonics& h, int64_t time) const;
    tCurrentEventList CurrentEventsBetween(const tCurrentHarmonics& h, int64_t from, int64_t to) const;
    tCurrentEventList CurrentEventsAround(const tCurrentHarmonics& h, int64_t from, int64_t to) const;
    static tCurrentEventList FindSeriesEvents(const tCurrentHarmonics& h, const tCurrentEventArray& series);
    static void ApplyCurrentSense(const tCurrentHarmonics& h, const tCurrentEventList& events,
                                  tCurrentEventArray& series);
    static void ApplyRotarySense(const tCurrentEventList& events, tCurrentEvent& value);
    tCurrentEventList SecondaryCurrentEvents(const tCurrentStationInfo& info, const tCurrentHarmonics& h,
                                             int64_t from, int64_t to) const;
    static tCurrentEvent InterpolateCurrent(const tCurrentEventList& events, int64_t time);
    tCurrentEvent CurrentForFeature(const tCurrentStationInfo& info, const tCurrentHarmonics& h,
                                    int64_t time) const;
    bool GetCurrentForFeature(const tCurrentStationInfo& info, const tCurrentHarmonics& h, int64_t time,
                              tCurrentEvent& out) const;
    static tCurrentEventArray SliceSeries(const tCurrentEventArray& series, int64_t start, int64_t end);
    static tCurrentEventList EventsInWindow(const tCurrentEventList& events, int64_t start, int64_t end);
    tCurrentDayLists ReferenceCurrentDay(const tCurrentHarmonics& h, const tDateTime& date, int32_t offset,
                                         int32_t n) const;
    tCurrentDayLists BuildCurrentDay(const tCurrentStationInfo& info, const tCurrentHarmonics& h,
                                     const tDateTime& date, int32_t offset, int32_t n) const;
    void FillCurrentReply(tCurrentReply& reply, const tCurrentStationInfo& info, const tCurrentHarmonics& h,
                          const tString& name, const tDateTime& date, int32_t offset, int32_t n,
                          int16_t requestNumber) const;
    void PostCurrentDay(const tCurrentStationInfo& info, const tCurrentHarmonics& h, const tString& name,
                        const tDateTime& date, int32_t offset, int32_t n, int16_t requestNumber,
                        tMailboxHandle replyMailbox) const;

    // Probes spent by the searches of this context (a benchmark counter).
    mutable int64_t probes = 0;
};

// Seconds of 00:00:00 on the day of a date.
int64_t DayStartSeconds(const tDateTime& day);
