// The search front end on the running DataSearch and EventGenerator tasks:
// only the reply to the newest request of a kind is filed and announced,
// place replies replace the list until the search is cancelled, quick name
// queries search only the first and the last, tide requests set the floor
// before each request, a street hit at the map cursor is announced only
// after its details; and the sun and moon relay keeps one request per kind
// in flight. Workers that later parts of the search bring are scripted here.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "events/event_generator.h"
#include "events/search_front_end.h"
#include "events/sun_moon_relay.h"
#include "kernel/service_registry.h"
#include "search/data_search_client.h"
#include "search/data_search_task.h"
#include "support/search_tasks.h"
#include "userdata/trail_simplify.h"

namespace {

std::string Text(const tString& s)
{
    int32_t n = 0;
    tSharedRef<char> t = s.ToText(&n);
    return t ? std::string(t.Get(), static_cast<size_t>(n)) : std::string();
}

void Send(tMailboxHandle to, const tSharedRef<tMail>& mail)
{
    (void)MailboxSend(to, mail, kMailCallTimeoutMs);
}

// What the scripted workers saw, in order (host lock: the workers run in the
// DataSearch task, the checks in the test thread).
std::mutex gSeenLock;
std::vector<std::string> gSeen;

void See(const std::string& what)
{
    std::lock_guard<std::mutex> lock(gSeenLock);
    gSeen.push_back(what);
}

std::vector<std::string> Seen()
{
    std::lock_guard<std::mutex> lock(gSeenLock);
    return gSeen;
}

tCountedArray<tNearbyResult> Places(int16_t n)
{
    tCountedArray<tNearbyResult> a;
    (void)a.Allocate(n);
    for (int16_t i = 0; i < n; ++i) a[i].name = tString(std::to_string(i).c_str());
    return a;
}

// Request 24 and 89: two partial replies and a final one.
void PlaceWorker(const tPlaceSearchRequest& r, tMailboxHandle reply)
{
    See(std::to_string(r.id) + ":" + Text(r.fields.text) + ":" + std::to_string(r.fields.maxResults) + ":" +
        std::to_string(r.fields.distanceLimit));
    for (int16_t n = 1; n <= 3; ++n) {
        tSharedRef<tPlacesReply> m = tSharedRef<tPlacesReply>::New(r.fields.requestNumber);
        m->places = Places(n);
        m->final = n == 3 ? 1 : 0;
        Send(reply, m);
    }
}

// Request 64: aborted (status 1) when a cancel came after the request.
void NameWorker(const tNameListRequest& r, tMailboxHandle reply)
{
    const tCancelStamp& stamp = DataSearchAbortState().nameSearch;
    tSharedRef<tNameListReply> m = tSharedRef<tNameListReply>::New();
    if (stamp.set.load() != 0 && static_cast<int32_t>(stamp.sequence.load() - r.serial) > 0) {
        See(Text(r.query.text) + " aborted");
        m->status = kNameListAborted;
    } else {
        See(Text(r.query.text));
        (void)m->entries.Allocate(1);
        m->entries[0].name = r.query.text;
        m->count = 1;
    }
    Send(reply, m);
}

void StreetWorker(const tStreetSearchRequest& r, tMailboxHandle reply)
{
    tSharedRef<tStreetsReply> m = tSharedRef<tStreetsReply>::New(r.requestNumber);
    (void)m->results.Allocate(1);
    m->results[0].street = r.street;
    Send(reply, m);
}

void TideWorker(const tStationDayRequest& r, tMailboxHandle /*reply*/)
{
    if (!TideRequestStale(r.requestNumber)) See("tide " + std::to_string(r.requestNumber));
}

// The street chain at the map cursor: 0 -> 1 (a street), 57 -> 59, 54 -> 58.
void PointWorker(const tMapPointQuery& r, tMailboxHandle reply)
{
    tSharedRef<tMapPointReply> m = tSharedRef<tMapPointReply>::New(r.requestNumber);
    m->found = 1;
    m->featureKind = kStreetFeatureKind;
    m->texts[0] = tString("Main St");
    Send(reply, m);
}

void LocateWorker(const tStreetLocationRequest& r, tMailboxHandle reply)
{
    tSharedRef<tStreetLocationReply> m = tSharedRef<tStreetLocationReply>::New(r.requestNumber);
    m->location = {1, 22, 333};
    m->street.name = tString("Main");
    Send(reply, m);
}

void DetailsWorker(const tExitDetailsRequest& r, tMailboxHandle reply)
{
    See("details " + std::to_string(r.exit.library) + "/" + std::to_string(r.exit.highway) + "/" +
        std::to_string(r.exit.exit));
    tSharedRef<tExitDetailsReply> m = tSharedRef<tExitDetailsReply>::New(r.requestNumber);
    m->result.texts[0] = tString("Exit 4");
    Send(reply, m);
}

class FrontEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        StartDataSearchTask();
        StartEventGeneratorTask();
        ASSERT_GE(ServiceFirstHandle(kServiceDataSearch).slot, 0);
        ASSERT_GE(ServiceFirstHandle(kServiceEventGenerator).slot, 0);
    }
    void SetUp() override
    {
        tDataSearchWorkers& w = DataSearchWorkers();
        mSavedWorkers = w;
        w.searchPlacesByName = PlaceWorker;
        w.searchPlacesNearby = PlaceWorker;
        w.getNameListPage = NameWorker;
        w.findFeaturesByName = StreetWorker;
        w.predictTideDay = TideWorker;
        w.findFeatureAtPoint = PointWorker;
        w.locateExitFeature = LocateWorker;
        w.getExitDetails = DetailsWorker;
        std::lock_guard<std::mutex> lock(gSeenLock);
        gSeen.clear();
    }
    // The start-up workers come back, for the tests that share this process.
    void TearDown() override { DataSearchWorkers() = mSavedWorkers; }
    tDataSearchWorkers mSavedWorkers;
    // Runs body in a task above the DataSearch task (so that what it posts
    // queues up before any of it runs), then waits until both tasks are done.
    static void Run(const std::function<void()>& body)
    {
        ASSERT_TRUE(InTask(body, 40));
        ASSERT_TRUE(WaitUntil(SearchTasksIdle));
    }
    static tSearchFrontEnd& Fe() { return tSearchFrontEnd::The(); }

    tCountingWindow window;
};

TEST_F(FrontEnd, TwoTrailRequestsFileOnlyTheSecondWithOneEvent)
{
    Run([] {
        Fe().RequestTrailPoints(0);
        Fe().RequestTrailPoints(1);
    });
    EXPECT_EQ(window.Count(kEventTrailPointsReady), 1);
    EXPECT_TRUE(Fe().trailPoints.ready);
    EXPECT_FALSE(Fe().trailPoints.pending);
    const int16_t newest = Fe().trailPoints.number;

    // A late reply to the first request, and a second copy of the answered
    // one: neither is filed nor announced.
    Run([newest] {
        for (int16_t tag : {int16_t(newest - 1), newest}) {
            Send(tEventGenerator::The().OwnMailbox(),
                 tSharedRef<tTrailPointsReply>::New(static_cast<uint16_t>(tag), int16_t(0), tSharedRef<tMercatorPoint>()));
        }
    });
    EXPECT_EQ(window.Count(kEventTrailPointsReady), 1);
}

TEST_F(FrontEnd, StaleOrClearedRepliesMakeNoEvent)
{
    tPlaceFilter any{1, {}, 1, {}};
    Run([&] {
        Fe().SearchStreets(tNameEntry{tString("Oak"), {}, 0, 0}, any);
        Fe().ClearStreets();
    });
    EXPECT_EQ(window.Count(kEventStreetsReady), 0);
    EXPECT_FALSE(Fe().streets.ready);

    Run([&] { Fe().SearchStreets(tNameEntry{tString("Elm"), {}, 0, 0}, any); });
    EXPECT_EQ(window.Count(kEventStreetsReady), 1);
    ASSERT_EQ(Fe().streetList.count, 1);
    EXPECT_EQ(Text(Fe().streetList[0].street.name), "Elm");
}

TEST_F(FrontEnd, PlaceRepliesReplaceTheListUntilCancelled)
{
    tPlaceSearchQuery q;
    q.text = tString("Marina");
    q.maxResults = 50;
    Run([&] { Fe().SearchPlaces(q); });
    EXPECT_EQ(window.Count(kEventPlacesReady), 3);
    EXPECT_EQ(Fe().placeList.count, 3);
    EXPECT_EQ(Fe().placesFinal, 1);
    EXPECT_TRUE(Fe().places.pending);

    // Empty text, or exact: places by name, with the page's maximum.
    q.exact = 1;
    Run([&] { Fe().SearchPlaces(q); });
    q.exact = 0;
    q.text = tString();
    Run([&] { Fe().SearchPlaces(q); });
    EXPECT_EQ(Seen(), (std::vector<std::string>{"89:Marina:1000:26", "24:Marina:50:0", "24::50:0"}));

    const int16_t number = Fe().places.number;
    Run([] { Fe().CancelPlaceSearch(); });
    window.Reset();
    Run([number] {
        tSharedRef<tPlacesReply> late = tSharedRef<tPlacesReply>::New(number);
        Send(tEventGenerator::The().OwnMailbox(), late);
    });
    EXPECT_EQ(window.Count(kEventPlacesReady), 0);
    EXPECT_FALSE(Fe().places.ready);
    EXPECT_NE(DataSearchAbortState().placeSearch.set.load(), 0);
}

TEST_F(FrontEnd, QuickNameQueriesSearchOnlyTheFirstAndTheLast)
{
    Run([] {
        for (const char* text : {"A", "AB", "ABC", "ABCD", "ABCDE"}) {
            tNameListQuery q;
            q.text = tString(text);
            q.pageSize = 8;
            EXPECT_TRUE(Fe().StartNameSearch(q));
        }
    });
    // The first is cut short (no event), the last runs to the end.
    ASSERT_TRUE(WaitUntil([] { return Seen().size() >= 2 && SearchTasksIdle(); }));
    EXPECT_EQ(Seen(), (std::vector<std::string>{"A aborted", "ABCDE"}));
    EXPECT_EQ(window.Count(kEventNameListReady), 1);
    EXPECT_EQ(Fe().running, 0);
    EXPECT_EQ(Fe().newerWaiting, 0);
    ASSERT_EQ(Fe().nameList.count, 1);
    EXPECT_EQ(Text(Fe().nameList[0].name), "ABCDE");
}

TEST_F(FrontEnd, TideRequestsRaiseTheFloorSoOnlyTheNewestRuns)
{
    tCountedHandle station;
    Run([&] {
        for (int k = 0; k < 3; ++k) Fe().RequestTideDay(station, 86400 * k, 332);
    });
    const int16_t newest = Fe().tideDay.state.number;
    EXPECT_EQ(Seen(), (std::vector<std::string>{"tide " + std::to_string(newest)}));
    EXPECT_EQ(DataSearchAbortState().tideFloor.load(), newest - 1);
    EXPECT_TRUE(TideRequestStale(static_cast<int16_t>(newest - 1)));
    EXPECT_FALSE(TideRequestStale(newest));
    SetTideRequestFloor(0);
    EXPECT_FALSE(TideRequestStale(1));

    // The day replies: only the newest number is filed.
    Run([newest] {
        Fe().OnTideDayReply(static_cast<int16_t>(newest - 1), tSharedRef<tMail>::New(kServiceDataSearch, kReplyTideDay));
    });
    EXPECT_EQ(window.Count(kEventTideDayReady), 0);
    Run([newest] { Fe().OnTideDayReply(newest, tSharedRef<tMail>::New(kServiceDataSearch, kReplyTideDay)); });
    EXPECT_EQ(window.Count(kEventTideDayReady), 1);
    EXPECT_TRUE(Fe().tideDay.state.ready);
}

TEST_F(FrontEnd, AStreetAtTheCursorIsAnnouncedAfterItsDetails)
{
    Run([] { Fe().QueryMapPoint(2, {}, 0, {10, 20}, tMapViewport{}, 5, 5, 10, 5); });
    EXPECT_EQ(Seen(), (std::vector<std::string>{"details 1/22/333"}));
    EXPECT_EQ(window.Count(kEventMapPointReady), 1);
    const tMapPointSlot& slot = Fe().mapPoints[2];
    EXPECT_TRUE(slot.state.ready);
    EXPECT_TRUE(slot.followUpReady);
    EXPECT_EQ(Text(slot.texts[0]), "Main St");
    EXPECT_EQ(Text(slot.street.name), "Main");
    EXPECT_EQ(Text(slot.details.texts[0]), "Exit 4");
}

// The relay, with a test mailbox registered as the SunMoon service.
TEST_F(FrontEnd, SunMoonRelayKeepsOneRequestPerKindInFlight)
{
    tMailbox* sunMoon = nullptr;
    ASSERT_TRUE(InTask([&] {
        sunMoon = new tMailbox;  // kept for the run, as the registry keeps it
        (void)RegisterService(kServiceSunMoon, kServicePriority, sunMoon->Handle());
    }));
    tDateTime day;
    Run([&] {
        for (int32_t k = 1; k <= 3; ++k) {
            day.FromSeconds(86400 * k);
            tSunMoonRequests::The().RequestA({k, -k}, day, k);
        }
    });
    std::vector<tSharedRef<tMail>> sent = Drain(*sunMoon);
    ASSERT_EQ(sent.size(), 1u);
    const auto& first = static_cast<const tSunMoonRequest&>(*sent[0]);
    EXPECT_EQ(first.id, kSunMoonRequestA);
    EXPECT_EQ(first.tag, 1);
    EXPECT_EQ(first.args.value, 1);

    auto answer = [](int16_t id, int16_t tag) {
        tSharedRef<tSunMoonReply> r = tSharedRef<tSunMoonReply>::New(id);
        r->tag = tag;
        r->value = 42;
        r->number = 0.5;
        Send(tEventGenerator::The().OwnMailbox(), r);
    };
    Run([&] { answer(kSunMoonReplyA, 1); });
    sent = Drain(*sunMoon);
    ASSERT_EQ(sent.size(), 1u);
    const auto& resend = static_cast<const tSunMoonRequest&>(*sent[0]);
    EXPECT_EQ(resend.tag, 3);
    EXPECT_EQ(resend.args.value, 3);
    EXPECT_EQ(resend.args.position, (tMercatorPoint{3, -3}));
    EXPECT_EQ(window.Count(kEventSunMoonReady), 0);
    EXPECT_EQ(tSunMoonRequests::The().resultA.valid, 0);

    Run([&] { answer(kSunMoonReplyA, 3); });
    EXPECT_EQ(window.Count(kEventSunMoonReady), 1);
    EXPECT_EQ(tSunMoonRequests::The().resultA.valid, 1);
    EXPECT_EQ(tSunMoonRequests::The().resultA.value, 42);
    EXPECT_EQ(tSunMoonRequests::The().tagA, 0);
    // Kind B was never asked: its result stays untouched.
    EXPECT_EQ(tSunMoonRequests::The().resultB.valid, 0);
    EXPECT_TRUE(Drain(*sunMoon).empty());
}

}  // namespace
