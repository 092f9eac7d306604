// Tide (69) and current (72) day requests through the running DataSearch
// task and the search front end, for stations of the map-library tide
// fixtures: the filed reply equals the day predicted directly from the
// fixture's records (read by the tides tests' own section reader); a stale
// request gets no reply; a year without node factors, a station that no
// longer resolves and a chart station get an empty day.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tides/support/tide_fixture.h"
#include "events/search_front_end.h"
#include "kernel/service_registry.h"
#include "kernel/sync.h"
#include "maps/query/map_features.h"
#include "position/gps/gps_state.h"
#include "search/data_search_client.h"
#include "search/data_search_task.h"
#include "search/tide_station_query.h"
#include "storage/file_stream.h"
#include "support/search_tasks.h"

namespace {

// The section sits behind some other bytes of the library file.
constexpr int32_t kSectionPosition = 37;
// One hour in seconds. SetUp puts it in the GPS state and both Fill functions pass it to the
// direct prediction, so the filed and the direct day are compared on the same clock.
constexpr int32_t kDaylight = 3600;
// Bytes of the simulated library file: 37 filler bytes, then the fixture's section. It is global
// because the opener is a plain function that gets no pointer to the test object.
std::vector<uint8_t> gFile;

// Stands in for the map library's lookup of a tide section. Only library 3 has one; for another
// number it returns false and leaves the stream and position as they were. Each call hands out its
// own copy of gFile, so a stream does not read from a vector that Use later refills.
bool OpenFixtureSection(int32_t library, tFileStream& s, int32_t& position)
{
    if (library != 3) return false;
    tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(gFile.size()));
    if (bytes == nullptr) return false;
    std::memcpy(bytes.Get(), gFile.data(), gFile.size());
    s.OpenMemory(bytes, static_cast<int32_t>(gFile.size()));
    // The stream covers the whole file, so the reader has to count its offsets from byte 37, not
    // from 0.
    position = kSectionPosition;
    return true;
}

// Builds the string from the returned length, and gives an empty string when there is no text.
std::string Text(const tString& s)
{
    int32_t n = 0;
    tSharedRef<char> t = s.ToText(&n);
    return t ? std::string(t.Get(), static_cast<size_t>(n)) : std::string();
}

// Makes a tide station feature and a handle bound to it. A flag of 1 marks the stations that are
// to be predicted, 0 the chart station case.
tCountedHandle Station(uint8_t mv7, int16_t library, int32_t number, const char* name)
{
    tSharedRef<tTideStationFeature> feature = tSharedRef<tTideStationFeature>::New();
    feature->flag = mv7;
    feature->libraryIndex = library;
    feature->stationNumber = number;
    feature->name = tString(name);
    tCountedHandle handle;
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(handle.Bind(tSharedRef<tCountedObject>(feature)), 0);
    return handle;
}

// Minutes and seconds keep the defaults of tDateTime, since the cases differ only down to the
// hour.
int32_t Seconds(int16_t year, int16_t month, int16_t day, int16_t hour)
{
    tDateTime d;
    d.year = year;
    d.month = month;
    d.day = day;
    d.hour = hour;
    return static_cast<int32_t>(d.ToSeconds());
}

// Compares with exact equality, height included: both days come from the same predictor with the
// same inputs, so no tolerance is allowed. The index is printed with a failure.
void ExpectSame(const tTideEvent& got, const tTideEvent& want, int32_t i)
{
    EXPECT_EQ(got.kind, want.kind) << i;
    EXPECT_EQ(got.time, want.time) << i;
    EXPECT_EQ(got.height, want.height) << i;
}

// The overload for currents, chosen by the event type of the day; it also compares the direction.
void ExpectSame(const tCurrentEvent& got, const tCurrentEvent& want, int32_t i)
{
    EXPECT_EQ(got.kind, want.kind) << i;
    EXPECT_EQ(got.time, want.time) << i;
    EXPECT_EQ(got.speed, want.speed) << i;
    EXPECT_EQ(got.direction, want.direction) << i;
}

// The filed day against the direct one: same name, events and samples, and
// neither part empty.
template <class Day>
void ExpectSameDay(const Day& got, const Day& want, const char* name)
{
    EXPECT_EQ(Text(got.name), name);
    // Two empty days would compare equal, so the filed day must hold at least one event.
    EXPECT_GT(got.eventCount, 0);
    // ASSERT stops here on unequal counts, before the loop would index past the shorter list.
    ASSERT_EQ(got.eventCount, want.eventCount);
    for (int32_t i = 0; i < want.eventCount; ++i) ExpectSame(got.events[i], want.events[i], i);
    // 332 is the sample count asked for in each request and in the direct fill, so the reply has
    // to honour it in full.
    EXPECT_EQ(got.sampleCount, 332);
    ASSERT_EQ(got.sampleCount, want.sampleCount);
    // Sample indices are printed with 1000 added, to tell them from events: 1005 is sample 5,
    // while 5 is event 5.
    for (int32_t i = 0; i < want.sampleCount; ++i) ExpectSame(got.samples[i], want.samples[i], 1000 + i);
}

// One day to check: a fixture file name, a station number within its section, and a time on the
// wanted day in seconds.
struct tDayCase {
    const char* file;
    int32_t station;
    int32_t date;
};

// Holds what the tests share. The tasks start once for the suite, the opener is installed for each
// test, and Use must run before a request so that the opener has bytes to serve.
class TideDays : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        StartDataSearchTask();
        StartEventGeneratorTask();
        // A slot of 0 or more shows that the search service has registered; without it the
        // requests would have nowhere to go.
        ASSERT_GE(ServiceFirstHandle(kServiceDataSearch).slot, 0);
    }
    void SetUp() override
    {
        SetTideSectionOpener(&OpenFixtureSection);
        tGpsState& gps = tGpsState::The();
        // The GPS state is shared with running tasks, so it is written under its lock, which the
        // guard releases when SetUp returns.
        tMutexGuard guard(gps.lock);
        gps.time.daylightSeconds = kDaylight;
    }
    // Takes the opener out again, so that the fixture library does not stay installed after the
    // test.
    void TearDown() override { SetTideSectionOpener(nullptr); }

    // Loads a fixture as the library file and as the direct reader's input.
    void Use(const char* file)
    {
        std::ifstream in(kTideFixtures + file, std::ios::binary);
        const std::vector<uint8_t> section((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A fixture that can't be opened reads as no bytes, so this catches a missing file before
        // an all-filler library is built.
        ASSERT_FALSE(section.empty());
        // Replaces the previous fixture's bytes. The nonzero filler makes a read from the wrong
        // start meet bytes that are not part of the section.
        gFile.assign(kSectionPosition, 0xA5);
        gFile.insert(gFile.end(), section.begin(), section.end());
        ASSERT_TRUE(mDirect.Load(kTideFixtures + file));
    }
    // Runs the body in a task and then waits for the search tasks to go idle. Only after that may
    // a test read filed replies or event counts, since the requests are answered by other tasks.
    static void Run(const std::function<void()>& body)
    {
        ASSERT_TRUE(InTask(body, 40));
        ASSERT_TRUE(WaitUntil(SearchTasksIdle));
    }
    static tSearchFrontEnd& Fe() { return tSearchFrontEnd::The(); }

    template <class K>
    void ExpectDirectDays(const tDayCase* cases, size_t count);

    tTideSectionFixture mDirect;
    tCountingWindow window;
};

// What the tide and the current cases do differently.
struct tTideSide {
    using tReply = tTideReply;
    using tInfo = tTideStationInfo;
    using tHarmonics = tTideHarmonics;
    static constexpr int32_t kEvent = kEventTideDayReady;
    // The front end numbers the request itself, so the caller learns the number only from the
    // filed state.
    static void Request(const tCountedHandle& s, int32_t date) { tSearchFrontEnd::The().RequestTideDay(s, date, 332); }
    static tStationDayResult& Filed() { return tSearchFrontEnd::The().tideDay; }
    static bool Read(const tTideSectionFixture& f, int32_t n, tInfo& i, tHarmonics& h) { return f.TideStation(n, i, h); }
    static void Fill(const tHarmonicPredictor& c, tReply& r, const tInfo& i, const tHarmonics& h, const tDateTime& d,
                     int16_t number)
    {
        // Name, daylight offset and sample count must match those used in the request, or the two
        // days would differ for reasons unrelated to the search task.
        c.FillTideReply(r, i, h, tString("Harbour"), d, kDaylight, 332, number);
    }
};

// Same shape as tTideSide for currents. Stations are numbered separately in each kind: number 3 of
// the same file is a subordinate tide station but a rotary current station.
struct tCurrentSide {
    using tReply = tCurrentReply;
    using tInfo = tCurrentStationInfo;
    using tHarmonics = tCurrentHarmonics;
    static constexpr int32_t kEvent = kEventCurrentDayReady;
    static void Request(const tCountedHandle& s, int32_t date) { tSearchFrontEnd::The().RequestCurrentDay(s, date, 332); }
    static tStationDayResult& Filed() { return tSearchFrontEnd::The().currentDay; }
    static bool Read(const tTideSectionFixture& f, int32_t n, tInfo& i, tHarmonics& h) { return f.CurrentStation(n, i, h); }
    static void Fill(const tHarmonicPredictor& c, tReply& r, const tInfo& i, const tHarmonics& h, const tDateTime& d,
                     int16_t number)
    {
        c.FillCurrentReply(r, i, h, tString("Harbour"), d, kDaylight, 332, number);
    }
};

// Each case through the front end, then the same day predicted directly.
template <class K>
void TideDays::ExpectDirectDays(const tDayCase* cases, size_t count)
{
    for (size_t n = 0; n < count; ++n) {
        const tDayCase& c = cases[n];
        SCOPED_TRACE(std::string(c.file) + " station " + std::to_string(c.station) + " at " + std::to_string(c.date));
        Use(c.file);
        // Clears the events of the previous case, so that the count of one below belongs to this
        // request alone.
        window.Reset();
        const tCountedHandle station = Station(1, 3, c.station, "Harbour");
        Run([&] { K::Request(station, c.date); });
        ASSERT_EQ(window.Count(K::kEvent), 1);
        // The filed reply is held by its base type; the cast gives null if none was filed or if it
        // is of the other kind.
        const auto* got = dynamic_cast<const typename K::tReply*>(K::Filed().reply.Get());
        ASSERT_NE(got, nullptr);

        tDateTime day;
        day.FromSeconds(c.date);
        tHarmonicPredictor context;
        // The predictor is set up for one year, so it is made anew for each case from the year of
        // its date.
        ASSERT_TRUE(mDirect.Predictor(day.year, context));
        typename K::tInfo info;
        typename K::tHarmonics harmonics;
        ASSERT_TRUE(K::Read(mDirect, c.station, info, harmonics));
        typename K::tReply want;
        // Takes the number from the reply, because it was chosen by the front end; the number is
        // checked on its own against the filed state below.
        K::Fill(context, want, info, harmonics, day, got->requestNumber);

        EXPECT_EQ(got->requestNumber, K::Filed().state.number);
        ExpectSameDay(got->day, want.day, "Harbour");
    }
}

TEST_F(TideDays, TideDayRepliesMatchTheDirectPrediction)
{
    const tDayCase cases[] = {
        {"tide_section_utc.bin", 0, Seconds(2026, 12, 14, 12)},  // semidiurnal reference
        {"tide_section_utc.bin", 2, Seconds(2024, 2, 29, 0)},    // diurnal reference, leap day
        {"tide_section_utc.bin", 3, Seconds(2026, 7, 1, 23)},    // subordinate station
        {"tide_section_utc-8.bin", 1, Seconds(2000, 1, 1, 0)},   // mixed, first table year
        {"tide_section_utc-8.bin", 4, Seconds(2064, 12, 31, 12)},
    };
    ExpectDirectDays<tTideSide>(cases, std::size(cases));
}

TEST_F(TideDays, CurrentDayRepliesMatchTheDirectPrediction)
{
    const tDayCase cases[] = {
        {"tide_section_utc.bin", 0, Seconds(2026, 12, 14, 12)},  // reversing reference
        {"tide_section_utc.bin", 2, Seconds(2024, 2, 29, 0)},    // subordinate station
        {"tide_section_utc.bin", 3, Seconds(2026, 6, 21, 6)},    // rotary station
        {"tide_section_utc-8.bin", 1, Seconds(2001, 1, 1, 0)},
    };
    ExpectDirectDays<tCurrentSide>(cases, std::size(cases));
}

// Requests 7 and 8 queued, the floor raised to 7 in between: 7 is dropped
// without a reply, 8 answered (both kinds).
TEST_F(TideDays, StaleRequestGetsNoReply)
{
    Use("tide_section_utc.bin");
    tMailbox box;
    const tCountedHandle station = Station(1, 3, 0, "Harbour");
    const int32_t date = Seconds(2026, 12, 14, 12);
    window.Reset();
    Run([&] {
        // Uses the client directly instead of the front end, so that the test can pick the request
        // numbers and the mailbox for the replies.
        tDataSearchClient client;
        // The search task outlives each test, so the floors are first put at a known 0, below both
        // request numbers.
        client.SetTideFloor(0);
        client.SetCurrentFloor(0);
        client.RequestTideDay(station, date, 332, 7, box.Handle());
        client.RequestCurrentDay(station, date, 332, 7, box.Handle());
        // A number equal to the floor already counts as stale: with the floor at 7, request 7 is
        // dropped and 8 passes.
        client.SetTideFloor(7);
        client.SetCurrentFloor(7);
        client.RequestTideDay(station, date, 332, 8, box.Handle());
        client.RequestCurrentDay(station, date, 332, 8, box.Handle());
    });
    ASSERT_EQ(box.Count(), 2);
    std::vector<int32_t> ids;
    while (box.Count() > 0) {
        tSharedRef<tMail> mail;
        ASSERT_EQ(MailboxGet(box, mail), eMailStatus::kOk);
        ids.push_back(mail->id);
        if (const auto* t = dynamic_cast<const tTideReply*>(mail.Get())) {
            EXPECT_EQ(t->requestNumber, 8);
        }
        if (const auto* c = dynamic_cast<const tCurrentReply*>(mail.Get())) {
            EXPECT_EQ(c->requestNumber, 8);
        }
    }
    // The order matters too: the tide request was posted before the current request, and the
    // replies keep that order.
    EXPECT_EQ(ids, (std::vector<int32_t>{kTideReplyId, kCurrentReplyId}));
    // Replies sent elsewhere make no event.
    EXPECT_EQ(window.Count(kEventTideDayReady), 0);
    EXPECT_EQ(window.Count(kEventCurrentDayReady), 0);
}

// Each of these still gets its reply, with the request number and no day.
TEST_F(TideDays, UnpredictableStationsAnswerAnEmptyDay)
{
    Use("tide_section_utc.bin");
    struct tCase {
        const char* what;
        tCountedHandle station;
        int32_t date;
    };
    // Each row spoils one thing and keeps the rest valid. Library 2 is refused by the opener, and
    // 40 lies past the stations of the section.
    const tCase cases[] = {
        {"year without node factors", Station(1, 3, 0, "Harbour"), Seconds(2066, 3, 1, 12)},
        {"station beyond the section", Station(1, 3, 40, "Harbour"), Seconds(2026, 3, 1, 12)},
        {"library without a tide section", Station(1, 2, 0, "Harbour"), Seconds(2026, 3, 1, 12)},
        {"chart station", Station(0, 3, 0, "Harbour"), Seconds(2026, 3, 1, 12)},
        {"handle that no longer resolves", tCountedHandle(), Seconds(2026, 3, 1, 12)},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        window.Reset();
        Run([&] {
            Fe().RequestTideDay(c.station, c.date, 332);
            Fe().RequestCurrentDay(c.station, c.date, 332);
        });
        // The event must come even for an empty day, as a front end waiting for its answer would
        // otherwise never learn that the request is done.
        ASSERT_EQ(window.Count(kEventTideDayReady), 1);
        ASSERT_EQ(window.Count(kEventCurrentDayReady), 1);
        const auto* tide = dynamic_cast<const tTideReply*>(Fe().tideDay.reply.Get());
        const auto* current = dynamic_cast<const tCurrentReply*>(Fe().currentDay.reply.Get());
        ASSERT_NE(tide, nullptr);
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(tide->requestNumber, Fe().tideDay.state.number);
        EXPECT_EQ(current->requestNumber, Fe().currentDay.state.number);
        EXPECT_EQ(tide->day.eventCount, 0);
        EXPECT_EQ(tide->day.sampleCount, 0);
        EXPECT_EQ(current->day.eventCount, 0);
        EXPECT_EQ(current->day.sampleCount, 0);
    }
}

}  // namespace
