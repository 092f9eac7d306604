// The DataSearch task: requests posted through the client run one after the
// other and answer on the reply mailbox they name; mails without a handler
// are released unanswered; trail points, packet export and import, and the
// file transfers reach their workers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "kernel/debug_log.h"
#include "kernel/service_registry.h"
#include "search/data_search_client.h"
#include "search/data_search_task.h"
#include "search/map_search.h"
#include "search/search_records.h"
#include "support/search_tasks.h"
#include "userdata/data_store.h"
#include "userdata/trail_simplify.h"
#include "userdata/transfer.h"

namespace {

// Holds the bytes of the latest packet given to RecordPacket. The export test reads it only after
// the save result has arrived, when the sender has already run.
std::vector<uint8_t> gSentPacket;

// Takes the place of the serial link. It copies the length bytes out of the packet, so the test
// does not depend on what happens to that buffer later, and its true return counts as sent, which
// lets the export answer kTransferDone.
bool RecordPacket(const tTransferBuffer& packet)
{
    gSentPacket.assign(packet.bytes.Get(), packet.bytes.Get() + packet.length);
    return true;
}

// The task is started once and shared by the suite's tests, while the folder, the store and the
// mailbox are new for each test. State that outlives a test, such as the installed store and the
// packet sender, therefore has to be put back in TearDown.
class DataSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The store's diagnostics go to a log file, not the test output.
        sLog = std::filesystem::temp_directory_path() / ("search-" + std::to_string(::getpid()) + ".log");
        LogSetFilePath(sLog.c_str());
        StartDataSearchTask();
        // A negative slot means no mailbox is registered for the service, and then the tests would
        // have nowhere to post their requests.
        ASSERT_GE(ServiceFirstHandle(kServiceDataSearch).slot, 0);
    }
    static void TearDownTestSuite()
    {
        // The log is pointed away from the file before the file is removed.
        LogSetFilePath(nullptr);
        std::filesystem::remove(sLog);
    }
    void SetUp() override
    {
        // The process id keeps test programs running side by side apart. The folder has the log
        // file's name without ".log", so both can exist in the temporary directory.
        folder = std::filesystem::temp_directory_path() / ("search-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        Open("a.dat");
    }
    void TearDown() override
    {
        (void)DataStoreInstall(nullptr);
        // The store was installed as a raw pointer, so it is destroyed only after
        // DataStoreInstall(nullptr) has taken it out of use, and its folder is removed after that.
        store.reset();
        // The sender is global; left in place, it would make a later export succeed where a test
        // expects no serial link.
        SetTransferPacketSender(nullptr);
        std::filesystem::remove_all(folder);
    }
    // Replaces the installed store with a new one on the named file in the test's folder. A new
    // name gives an empty store, while a name used before reads back what was committed to it.
    void Open(const char* name)
    {
        (void)DataStoreInstall(nullptr);
        // The assignment destroys the previous store before StartStore opens the file, so
        // reopening "a.dat" never has two stores on it at once.
        store = std::make_unique<tDataStore>();
        store->StartStore((folder / name).c_str());
        (void)DataStoreInstall(store.get());
    }
    // Waits for n mails and takes them.
    std::vector<tSharedRef<tMail>> Replies(size_t n)
    {
        // A timeout only records a failure and the mails present are still returned, possibly
        // fewer or more than n. Callers assert the size before they index the result.
        EXPECT_TRUE(WaitUntil([&] { return size_t(box.Count()) >= n; }));
        return Drain(box);
    }
    // Waits for the result mail of that id; its result.
    int32_t Result(int16_t id)
    {
        // The value -1 stands for no answer yet, so a mail that carried -1 would not end the wait.
        int32_t result = -1;
        EXPECT_TRUE(WaitUntil([&] {
            // Draining also drops mails with other ids, and of several mails with this id the last
            // one wins. Use this with one request outstanding at a time.
            for (const tSharedRef<tMail>& m : Drain(box))
                if (m->id == id) result = static_cast<const tTransferResultMail&>(*m).result;
            return result != -1;
        }));
        return result;
    }
    // Makes a track with room for 1000 points, appends the points as one list and returns the
    // track's slot. The number of points must fit an int16_t.
    int16_t AddTrack(const std::vector<tMercatorPoint>& points)
    {
        int16_t slot = -1;
        EXPECT_EQ(store->NewTrack(slot), 0);
        EXPECT_EQ(store->SetTrackPointLimit(slot, 1000), 0);
        tPointList list;
        list.SetCount(static_cast<int16_t>(points.size()));
        for (size_t i = 0; i < points.size(); ++i) list.points[i] = points[i];
        EXPECT_EQ(store->AppendTrackPoints(slot, list), 0);
        return slot;
    }

    static inline std::filesystem::path sLog;
    std::filesystem::path folder;
    std::unique_ptr<tDataStore> store;
    tMailbox box;
};

TEST_F(DataSearchTest, TrailPointsAnswerWithTheTagInRequestOrder)
{
    // The four points lie on one straight line, so simplifying the trail drops the middle two and
    // leaves {0, 0} and {300, 300}.
    const int16_t line = AddTrack({{0, 0}, {100, 100}, {200, 200}, {300, 300}});
    tDataSearchClient client;
    client.RequestTrailPoints(7, static_cast<uint16_t>(line), box.Handle());
    client.RequestTrailPoints(8, 55, box.Handle());  // no such track
    const std::vector<tSharedRef<tMail>> replies = Replies(2);
    ASSERT_EQ(replies.size(), 2u);
    const auto& first = static_cast<const tTrailPointsReply&>(*replies[0]);
    const auto& second = static_cast<const tTrailPointsReply&>(*replies[1]);
    EXPECT_EQ(first.service, kServiceDataSearch);
    EXPECT_EQ(first.id, kTrailPointsReplyId);
    EXPECT_EQ(first.tag, 7);
    ASSERT_EQ(first.count, 2);
    EXPECT_EQ(first.points.Get()[0], (tMercatorPoint{0, 0}));
    EXPECT_EQ(first.points.Get()[1], (tMercatorPoint{300, 300}));
    EXPECT_EQ(second.tag, 8);
    EXPECT_EQ(second.count, 0);
    // A request for an unknown track is still answered, so the requester is not left waiting: the
    // tag comes back with a count of 0 and no point array.
    EXPECT_EQ(second.points, nullptr);
}

TEST_F(DataSearchTest, MailsWithoutAHandlerAreReleasedUnanswered)
{
    const tMailboxHandle server = ServiceFirstHandle(kServiceDataSearch);
    for (int16_t id : {int16_t(91), int16_t(0), int16_t(50), int16_t(9999)}) {
        tSharedRef<tMail> mail = tSharedRef<tMail>::New(kServiceDataSearch, id);
        ASSERT_EQ(MailboxSend(server, mail, kMailCallTimeoutMs), eMailStatus::kOk);
    }
    // A request 20 of another service is not run either.
    tSharedRef<tTrailPointsRequest> foreign = tSharedRef<tTrailPointsRequest>::New();
    foreign->service = kServiceAudio;
    // With a reply mailbox named, an answer to this mail would show up in box and fail the test.
    foreign->reply = box.Handle();
    ASSERT_EQ(MailboxSend(server, foreign, kMailCallTimeoutMs), eMailStatus::kOk);
    // This valid request is the end marker. The task takes its mails in order, so once tag 3 is
    // answered the five mails before it have been dealt with, and a single reply proves that none
    // of them was answered.
    tDataSearchClient().RequestTrailPoints(3, 0, box.Handle());
    const std::vector<tSharedRef<tMail>> replies = Replies(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(static_cast<const tTrailPointsReply&>(*replies[0]).tag, 3);
}

TEST_F(DataSearchTest, ExportedPacketImportsIntoAnotherStore)
{
    int16_t slot = -1;
    tWaypointRecord w;
    w.position = {1000, 2000};
    w.name = tString("Dock");
    ASSERT_EQ(store->AddWaypoint(w, slot), 0);
    tDataSearchClient client;

    // Without the serial link the export is not reported done.
    client.SaveArchiveToPacket({}, kTransferWaypoints, box.Handle());
    EXPECT_EQ(Result(kTransferSaveResultId), kTransferNoFile);

    SetTransferPacketSender(&RecordPacket);
    client.SaveArchiveToPacket({}, kTransferWaypoints, box.Handle());
    ASSERT_EQ(Result(kTransferSaveResultId), kTransferDone);
    ASSERT_GE(gSentPacket.size(), 12u);
    EXPECT_EQ(gSentPacket[0], 2);

    // The second store starts empty, so whatever it holds later came from the packet.
    Open("b.dat");
    tSizedByteBuffer packet;
    packet.bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(gSentPacket.size()));
    std::copy(gSentPacket.begin(), gSentPacket.end(), packet.bytes.Get());
    // A cut packet stores nothing and leaves the unit as it was.
    packet.length = static_cast<int32_t>(gSentPacket.size()) - 1;
    client.LoadArchiveFromPacket(packet, kTransferAll, box.Handle());
    EXPECT_EQ(Result(kTransferLoadResultId), kTransferMalformed);
    // Starting at -1 keeps a call that leaves count untouched from passing as zero waypoints.
    int16_t count = -1;
    store->GetWaypointCount(count);
    EXPECT_EQ(count, 0);
    tMemoryStream burnIn;
    // The record must not exist yet; otherwise reading it after the good import would prove
    // nothing.
    EXPECT_NE(store->ReadRecord(97, 0, burnIn), 0);

    packet.length = static_cast<int32_t>(gSentPacket.size());
    client.LoadArchiveFromPacket(packet, kTransferAll, box.Handle());
    EXPECT_EQ(Result(kTransferLoadResultId), kTransferDone);
    store->GetWaypointCount(count);
    EXPECT_EQ(count, 1);
    // The import cleared the burn-in flag in its record.
    ASSERT_EQ(store->ReadRecord(97, 0, burnIn), 0);
    // A non-zero start value shows that the 0 checked below was really read from the record.
    uint8_t flag = 0xAA;
    burnIn.ReadU8(flag);
    EXPECT_EQ(flag, 0);
}

TEST_F(DataSearchTest, CancelControlsSetTheAbortState)
{
    tDataSearchAbortState& abort = DataSearchAbortState();
    tDataSearchClient client;
    client.CancelPointQuery();
    EXPECT_EQ(abort.pointQueryAbort.load(), 1);
    const uint32_t names = client.CancelNameList();
    EXPECT_EQ(abort.nameSearch.sequence.load(), names);
    EXPECT_EQ(abort.nameSearch.set.load(), 1);
    const uint32_t places = client.CancelPlaceSearch();
    // The signed difference orders the stamps even across a wrap: from 0xFFFFFFFF to 0 it is 1,
    // where a plain comparison would call the newer stamp older.
    EXPECT_GT(static_cast<int32_t>(places - names), 0);
    EXPECT_EQ(abort.placeSearch.sequence.load(), places);

    // A map reload raises everything at once, with newer stamps.
    abort.pointQueryAbort.store(0);
    CancelSearches();
    EXPECT_EQ(abort.pointQueryAbort.load(), 1);
    EXPECT_GT(static_cast<int32_t>(abort.nameSearch.sequence.load() - places), 0);
    EXPECT_GT(static_cast<int32_t>(abort.placeSearch.sequence.load() - places), 0);

    // Floors: a number not above a non-zero floor is stale.
    struct tCase {
        int16_t floor, number;
        bool stale;
    };
    // A floor of 0 lets even number 0 through. With a floor of 5, the numbers 5 and 4 are stale
    // and 6 is not.
    for (const tCase& c : {tCase{0, 1, false}, tCase{0, 0, false}, tCase{5, 5, true}, tCase{5, 4, true},
                           tCase{5, 6, false}}) {
        // One floor is set while the other is 0, then the reverse, which shows that tide and
        // current requests are judged independently.
        client.SetTideFloor(c.floor);
        client.SetCurrentFloor(0);
        EXPECT_EQ(TideRequestStale(c.number), c.stale) << c.floor << " " << c.number;
        EXPECT_FALSE(CurrentRequestStale(c.number));
        client.SetTideFloor(0);
        client.SetCurrentFloor(c.floor);
        EXPECT_EQ(CurrentRequestStale(c.number), c.stale);
        EXPECT_FALSE(TideRequestStale(c.number));
    }
    // The floors outlive the test, and one left at 5 would make later requests with low numbers
    // stale.
    client.SetTideFloor(0);
    client.SetCurrentFloor(0);
}

// The find pages' queries and the recent finds through the store: a missing
// or damaged query record gives the defaults, which are stored at once; the
// recent finds survive a reopened data file.
TEST_F(DataSearchTest, StoredQueriesAndRecentFindsGoThroughTheStore)
{
    tFindStreetsQuery streets;
    // The field starts away from its default, so the 0 below can only come from the load. The same
    // goes for the house number 5 further down.
    streets.firstSet = 1;
    LoadFindStreetsQuery(streets);
    EXPECT_EQ(streets.firstSet, 0);
    EXPECT_EQ(streets.area.anyPostalCode, 1);
    tMemoryStream stored;
    ASSERT_EQ(store->ReadRecord(kFindStreetsQueryGroup, 0, stored), 0);

    const uint8_t damaged[] = {1, 0xFF, 0xFF, 0xFF, 0x7F};
    ASSERT_EQ(store->WriteRecord(kFindAddressQueryGroup, 0, damaged, sizeof damaged), 0);
    tFindAddressQuery address;
    address.houseNumber = 5;
    LoadFindAddressQuery(address);
    EXPECT_EQ(address.houseNumber, 0);
    EXPECT_EQ(address.anyCity, 1);
    address.houseNumber = 42;
    StoreFindAddressQuery(address);
    tFindAddressQuery again;
    LoadFindAddressQuery(again);
    EXPECT_EQ(again.houseNumber, 42);

    tDataSearchClient client;
    tRecentFindsList recent;
    recent.AddToFront({10, 20}, tString("Marina"));
    client.SaveRecentFinds(recent);
    // Open destroys this store, so the recent finds are committed to the file first.
    ASSERT_EQ(store->CommitAll(), 0);
    Open("a.dat");
    tRecentFindsList loaded;
    client.LoadRecentFinds(loaded);
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded[0].position, (tMercatorPoint{10, 20}));
}

// A failed synchronous query leaves its output empty.
TEST_F(DataSearchTest, FailedFeatureLookupEmptiesTheHandle)
{
    tCountedHandle feature;
    EXPECT_NE(tDataSearchClient().FindFeatureCached({1, 2}, tString("Dock"), feature), 0);
    EXPECT_EQ(feature.Object(), nullptr);
}

// Without a card every file request still answers, with result 1.
TEST_F(DataSearchTest, FileRequestsWithoutACardAnswerOne)
{
    tDataSearchClient client;
    client.SaveDefaultArchive(kTransferAll, 1, 0, box.Handle());
    client.SaveArchive(kTransferAll, 1, tString("Trip.usr"), 0, box.Handle());
    client.LoadDefaultArchive(kTransferAll, 1, box.Handle());
    client.LoadUserData(kTransferAll, 1, tString("Trip.usr"), box.Handle());
    std::vector<std::pair<int16_t, int32_t>> results;
    // The four mails are taken together because Result would merge the two answers that share an
    // id into one.
    for (const tSharedRef<tMail>& m : Replies(4))
        results.push_back({m->id, static_cast<const tTransferResultMail&>(*m).result});
    EXPECT_EQ(results, (std::vector<std::pair<int16_t, int32_t>>{
                           {kTransferSaveResultId, 1}, {kTransferSaveResultId, 1},
                           {kTransferLoadResultId, 1}, {kTransferLoadResultId, 1}}));
}

}  // namespace
