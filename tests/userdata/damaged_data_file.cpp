// A data file damaged outside the program (cut short, bytes flipped, ranges
// zeroed, foreign bytes): the start keeps the file as it was beside it, loads
// what can still be read, and tells the user what could not be read and where
// the copy is. A good file, and one whose newest object was being written at
// a stop, start as before: no copy, no notice.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/host_file.h"
#include "support/store_support.h"
#include "ui/services/alarm_state.h"
#include "ui/services/alarm_table.h"
#include "userdata/data_store.h"

namespace {

constexpr int16_t kWaypoints = 166;
constexpr int16_t kRoutes = 3;
constexpr int16_t kRoutePoints = 20;
constexpr int16_t kTrailPoints = 3000;

// The good file: 166 waypoints, 3 routes of 20 of them, a trail of 3000
// points, written in that order from the start of a new file; the trail
// runs on past the first 16 KB block. closed: the store is then closed in
// order (else it stops as at a kill).
std::vector<uint8_t> MakeGoodFile(bool closed)
{
    tScratchDir dir;
    const std::string path = dir.File("good.dat");
    {
        auto store = OpenStore(path);
        for (int16_t w = 0; w < kWaypoints; ++w) {
            EXPECT_EQ(store->SetWaypoint(w, MakeWaypoint(w, ("WP" + std::to_string(w)).c_str()), true), 0);
        }
        for (int16_t r = 0; r < kRoutes; ++r) {
            int16_t slot = -1;
            EXPECT_EQ(store->NewRoute(slot), 0);
            EXPECT_EQ(store->SetRouteName(slot, tString(("Route " + std::to_string(r)).c_str())), 0);
            for (int16_t k = 0; k < kRoutePoints; ++k) {
                EXPECT_EQ(store->InsertRoutePoint(slot, k, static_cast<int16_t>((r * 37 + k * 7) % kWaypoints)), 0);
            }
            EXPECT_EQ(store->SaveRoute(slot), 0);
        }
        int16_t trail = -1;
        EXPECT_EQ(store->NewTrack(trail), 0);
        EXPECT_EQ(store->SetTrackPointLimit(trail, kTrailPoints), 0);
        tPointList points;
        EXPECT_TRUE(points.Allocate(kTrailPoints));
        points.count = kTrailPoints;
        for (int16_t k = 0; k < kTrailPoints; ++k) {
            points.points[k] = {5000000 + k * 150 + (k % 7) * 40, -8000000 + k * 90};
            points.SetFlag(k, true);
        }
        EXPECT_EQ(store->AppendTrackPoints(trail, points), 0);
        EXPECT_EQ(store->SaveTrack(trail), 0);
        if (closed) {
            EXPECT_EQ(store->SaveAtShutdown(), 0);
        }
    }
    return ReadFileBytes(path);
}

const std::vector<uint8_t>& GoodFile()
{
    static const std::vector<uint8_t> bytes = MakeGoodFile(false);
    return bytes;
}

// The good file as an orderly close leaves it.
const std::vector<uint8_t>& ClosedFile()
{
    static const std::vector<uint8_t> bytes = MakeGoodFile(true);
    return bytes;
}

// The offset after the good file's last byte that is not erased.
size_t DataEnd()
{
    const std::vector<uint8_t>& good = GoodFile();
    size_t end = good.size();
    while (end > 0 && good[end - 1] == 0xFF) --end;
    return end;
}

// What a store holds of the user's data.
struct tHoldings {
    size_t waypoints = 0;
    size_t routes = 0;
    size_t trailPoints = 0;
    bool operator==(const tHoldings&) const = default;
};

void PrintTo(const tHoldings& h, std::ostream* os)
{
    *os << h.waypoints << " waypoints, " << h.routes << " routes, " << h.trailPoints << " trail points";
}

tHoldings Held(tDataStore& store)
{
    tHoldings h;
    int16_t n = 0;
    store.GetWaypointCount(n);
    h.waypoints = static_cast<size_t>(n);
    store.GetRouteCount(n);
    h.routes = static_cast<size_t>(n);
    int16_t tracks = 0;
    store.GetTrackCount(tracks);
    for (int16_t t = 0; t < tracks; ++t) {
        int16_t slot = -1;
        int16_t points = 0;
        if (store.GetTrackIndexAt(t, slot) == 0 && store.GetTrackPointCount(slot, points) == 0) {
            h.trailPoints += static_cast<size_t>(points);
        }
    }
    return h;
}

// What can be read of a file image: its whole valid objects of each kind
// (a trail chunk's point count is the u16 at payload offset 6).
tHoldings Readable(const std::vector<uint8_t>& image)
{
    tHoldings h;
    h.waypoints = FindObjects(image, kObjectWaypoint).size();
    h.routes = FindObjects(image, kObjectRoute).size();
    for (int32_t at : FindObjects(image, kObjectTrackPoints)) {
        h.trailPoints += image[static_cast<size_t>(at) + 10] | image[static_cast<size_t>(at) + 11] << 8;
    }
    return h;
}

std::string NoticeText()
{
    if (tAlarmState::The().Count() != 1) return {};
    tSharedRef<tActiveAlarm> notice;
    tAlarmState::The().First(notice);
    if (!notice || notice->alarmId != static_cast<uint32_t>(kAlarmDataFileNotice)) return {};
    return Text(notice->text);
}

struct tStart {
    bool usable = false;
    std::string said;  // on stderr
    std::string notice;
    int32_t logged = 0;  // debug log lines about damage
    tHoldings held;
};

tStart StartOn(const std::string& path)
{
    tAlarmState::The().ClearAll();
    MarkLog();
    tStart start;
    tDataStore store;
    ::testing::internal::CaptureStderr();
    start.usable = StartDataStorage(store, path.c_str());
    start.said = ::testing::internal::GetCapturedStderr();
    start.notice = NoticeText();
    start.logged = CountLogLines("DS: Damaged data file");
    start.held = Held(store);
    tAlarmState::The().ClearAll();
    return start;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

void FlipBytes(std::vector<uint8_t>& image, size_t from, size_t to, int count, uint32_t seed)
{
    std::mt19937 random(seed);
    for (int i = 0; i < count; ++i) image[from + random() % (to - from)] ^= static_cast<uint8_t>(1 + random() % 255);
}

void FillRandom(std::vector<uint8_t>& image, size_t from, size_t to, uint32_t seed)
{
    std::mt19937 random(seed);
    for (size_t i = from; i < to; ++i) image[i] = static_cast<uint8_t>(random());
}

TEST(DamagedDataFile, IsKeptAsItWasWhatCanBeReadLoadsAndTheUserIsTold)
{
    const std::vector<uint8_t>& good = GoodFile();
    ASSERT_EQ(good.size(), static_cast<size_t>(kDataFileSize));
    ASSERT_EQ(Readable(good), (tHoldings{kWaypoints, kRoutes, kTrailPoints}));
    const size_t end = DataEnd();
    const std::vector<int32_t> waypoints = FindObjects(good, kObjectWaypoint);
    const std::vector<int32_t> chunks = FindObjects(good, kObjectTrackPoints);
    ASSERT_EQ(waypoints.size(), static_cast<size_t>(kWaypoints));
    ASSERT_FALSE(chunks.empty());

    struct tCase {
        const char* legend;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool unreadable;  // the notice names bytes that could not be read
        bool cutShort;    // the notice says where the file ends
    };
    const tCase cases[] = {
        {"cut to 1000 bytes", [](auto& b) { b.resize(1000); }, false, true},
        {"cut to 5000 bytes", [](auto& b) { b.resize(5000); }, false, true},
        {"cut after the 40th waypoint", [&](auto& b) { b.resize(static_cast<size_t>(waypoints[40])); }, false, true},
        {"60 flipped bytes", [&](auto& b) { FlipBytes(b, 0, end, 60, 7); }, true, false},
        {"one flipped byte in the last object", [&](auto& b) { b[end - 3] ^= 0x10; }, true, false},
        {"a zeroed range", [](auto& b) { std::fill(b.begin() + 3001, b.begin() + 7003, 0); }, true, false},
        {"a zeroed range in the trail", [&](auto& b) { std::fill_n(b.begin() + chunks[1] + 100, 50, 0); }, true, false},
        {"random bytes over the first 16 KB", [](auto& b) { FillRandom(b, 0, 16384, 11); }, true, false},
        {"random bytes", [](auto& b) { FillRandom(b, 0, b.size(), 13); }, true, false},
        {"foreign bytes past 2 MB", [](auto& b) { b.insert(b.end(), 300, 0x33); }, true, false},
        {"cut short inside a damaged object", [&](auto& b) { FlipBytes(b, 0, 4000, 5, 17); b.resize(4500); }, true, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        std::vector<uint8_t> damaged = good;
        c.damage(damaged);
        tScratchDir dir;
        const std::string path = dir.File("unit.dat");
        const std::string copy = path + ".damaged";
        WriteFileBytes(path, damaged);

        const tStart start = StartOn(path);
        EXPECT_TRUE(start.usable);
        // The file as it was, beside it.
        EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"unit.dat", "unit.dat.damaged"}));
        EXPECT_TRUE(ReadFileBytes(copy) == damaged);
        // Every whole object still loads.
        std::vector<uint8_t> readable = damaged;
        readable.resize(kDataFileSize, 0xFF);
        EXPECT_EQ(start.held, Readable(readable));
        // The user is told what could not be read and where the copy is.
        EXPECT_NE(start.notice.find("unit.dat.damaged"), std::string::npos) << start.notice;
        EXPECT_EQ(start.notice.find("could not be read") != std::string::npos, c.unreadable) << start.notice;
        EXPECT_EQ(start.notice.find("ends after " + std::to_string(std::min(damaged.size(), good.size()))) !=
                      std::string::npos,
                  c.cutShort)
            << start.notice;
        EXPECT_NE(start.said.find(path + " is damaged"), std::string::npos) << start.said;
        EXPECT_NE(start.said.find(copy), std::string::npos) << start.said;
        EXPECT_EQ(start.logged, 1);

        // The next start finds the file whole: no second copy, no notice,
        // and nothing more is lost.
        const tStart again = StartOn(path);
        EXPECT_TRUE(again.usable);
        EXPECT_EQ(FilesIn(dir.Path()).size(), 2u);
        EXPECT_EQ(again.notice, "");
        EXPECT_EQ(again.said, "");
        EXPECT_EQ(again.held, start.held);
    }
}

// The bytes of the objects of file that are not whole in image: what a
// start on image cannot read.
int64_t LostBytes(const std::vector<uint8_t>& file, const std::vector<uint8_t>& image)
{
    int64_t lost = 0;
    for (int32_t type = 0; type < kObjectTypes; ++type) {
        for (const int32_t at : FindObjects(file, type)) {
            const int32_t total = (file[at + 2] | file[at + 3] << 8) + kObjectOverhead;
            if (!std::equal(file.begin() + at, file.begin() + at + total, image.begin() + at)) lost += total;
        }
    }
    return lost;
}

// The end of the object of file that holds the byte at.
size_t ObjectEndAround(const std::vector<uint8_t>& file, size_t at)
{
    for (int32_t type = 0; type < kObjectTypes; ++type) {
        for (const int32_t start : FindObjects(file, type)) {
            const size_t end = static_cast<size_t>(start) + (file[start + 2] | file[start + 3] << 8) + kObjectOverhead;
            if (static_cast<size_t>(start) <= at && at < end) return end;
        }
    }
    return 0;
}

// A range zeroed by damage (a page or block the host lost) is told like any
// other damage, with the bytes of every object it took, also when it ends
// where an object ends and so leaves no foreign byte behind. A range of
// whole objects leaves just what their erase leaves: after an orderly close
// the census it wrote tells them missing.
TEST(DamagedDataFile, AZeroedRangeIsToldWithAllItTook)
{
    const std::vector<uint8_t>& good = GoodFile();
    const std::vector<uint8_t>& closed = ClosedFile();
    ASSERT_GT(DataEnd(), static_cast<size_t>(kDataBlockSize));
    const size_t objectEnd = ObjectEndAround(good, 4350);
    ASSERT_GT(objectEnd, 4350u);
    ASSERT_EQ(ObjectEndAround(closed, 4350), objectEnd);
    const std::vector<int32_t> waypoints = FindObjects(closed, kObjectWaypoint);
    ASSERT_EQ(waypoints.size(), static_cast<size_t>(kWaypoints));
    ASSERT_EQ(waypoints[0], 0);
    const auto waypoint = [&](size_t n) { return static_cast<size_t>(waypoints[n]); };
    struct tCase {
        const char* legend;
        const std::vector<uint8_t>* file;
        size_t from;
        size_t to;
    };
    const tCase cases[] = {
        {"from a page boundary to an object's end", &good, 4096, objectEnd},
        {"from a page boundary into an object", &good, 4096, 4356},
        {"from the first byte into an object", &good, 0, 4356},
        {"a whole 16 KB block", &good, 0, 16384},
        {"a 4 KB page", &good, 4096, 8192},
        {"closed: from the first byte to an object's end", &closed, 0, objectEnd},
        {"closed: the first 40 waypoints", &closed, 0, waypoint(40)},
        {"closed: whole waypoints in the middle", &closed, waypoint(60), waypoint(75)},
        {"closed: the last waypoint", &closed, waypoint(kWaypoints - 1), ObjectEndAround(closed, waypoint(kWaypoints - 1))},
        {"closed: from a page boundary to an object's end", &closed, 4096, objectEnd},
        {"closed: from a page boundary into an object", &closed, 4096, 4356},
        {"closed: a whole 16 KB block", &closed, 0, 16384},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        std::vector<uint8_t> damaged = *c.file;
        std::fill(damaged.begin() + static_cast<ptrdiff_t>(c.from), damaged.begin() + static_cast<ptrdiff_t>(c.to), 0);
        const int64_t lost = LostBytes(*c.file, damaged);
        ASSERT_GT(lost, 0);
        tScratchDir dir;
        const std::string path = dir.File("unit.dat");
        WriteFileBytes(path, damaged);

        const tStart start = StartOn(path);
        EXPECT_TRUE(start.usable);
        EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"unit.dat", "unit.dat.damaged"}));
        EXPECT_TRUE(ReadFileBytes(path + ".damaged") == damaged);
        EXPECT_EQ(start.held, Readable(damaged));
        const std::string told = "Part of the data file could not be read: " + std::to_string(lost) + " bytes.";
        EXPECT_NE(start.notice.find(told), std::string::npos) << start.notice;
        EXPECT_NE(start.said.find(std::to_string(lost) + " bytes could not be read"), std::string::npos) << start.said;
        EXPECT_EQ(start.logged, 1);

        // Told once: the next start finds nothing more missing.
        const tStart again = StartOn(path);
        EXPECT_EQ(again.notice, "");
        EXPECT_EQ(again.said, "");
        EXPECT_EQ(again.held, start.held);
    }
}

// The census tells only a loss: a file closed in order starts quietly, and
// so does one that was changed after its census (whole objects erased by a
// deletion, copies moved by compaction) and then stopped without an
// orderly close, as at a kill.
TEST(DamagedDataFile, ACensusIsNoAlarmAfterChangesAndAStop)
{
    const std::vector<uint8_t>& closed = ClosedFile();
    struct tCase {
        const char* legend;
        std::function<void(tDataStore&)> change;  // on a store started on the closed file, then stopped
        size_t waypoints;                          // held at the next start
    };
    const auto remove = [](tDataStore& store) {
        for (int16_t w = 60; w < 75; ++w) store.DeleteWaypoint(w);
    };
    const tCase cases[] = {
        {"closed in order", nullptr, kWaypoints},
        {"waypoints deleted at the next run", remove, kWaypoints - 15},
        {"waypoints deleted after a second census", [&](tDataStore& store) {
             EXPECT_EQ(store.SaveAtShutdown(), 0);
             remove(store);
         }, kWaypoints - 15},
        {"a waypoint rewritten after a second census", [](tDataStore& store) {
             EXPECT_EQ(store.SaveAtShutdown(), 0);
             EXPECT_EQ(store.SetWaypoint(3, MakeWaypoint(1003, "WP3"), true), 0);
         }, kWaypoints},
        {"compacted after a second census", [&](tDataStore& store) {
             for (int32_t round = 0; store.Objects().Reclaimable() < kCompactionThreshold + kDataBlockSize; ++round) {
                 ASSERT_EQ(store.SetWaypoint(100, MakeWaypoint(round, "MOVED"), true), 0);
             }
             EXPECT_EQ(store.SaveAtShutdown(), 0);
             const int32_t tail = store.Objects().Tail();
             store.CompactNow();
             EXPECT_NE(store.Objects().Tail(), tail);
         }, kWaypoints},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        tScratchDir dir;
        const std::string path = dir.File("unit.dat");
        WriteFileBytes(path, closed);
        if (c.change) {
            auto store = OpenStore(path);
            c.change(*store);
        }
        const tStart start = StartOn(path);
        EXPECT_TRUE(start.usable);
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"unit.dat"});
        EXPECT_EQ(start.held, (tHoldings{c.waypoints, kRoutes, kTrailPoints}));
        EXPECT_EQ(start.notice, "");
        EXPECT_EQ(start.said, "");
        EXPECT_EQ(start.logged, 0);
    }
}

TEST(DamagedDataFile, AGoodFileStartsAsBefore)
{
    const std::vector<uint8_t>& good = GoodFile();
    // A stop while the newest object was being written leaves its first
    // half at the write pointer: the object before it is still whole.
    std::vector<uint8_t> halfWritten = good;
    const std::vector<uint8_t> object = MakeObject(kObjectWaypoint, std::vector<uint8_t>(60, 0x41));
    std::copy_n(object.begin(), object.size() / 2, halfWritten.begin() + static_cast<ptrdiff_t>(DataEnd()));
    const std::pair<const char*, const std::vector<uint8_t>*> cases[] = {{"good", &good}, {"half-written", &halfWritten}};
    for (const auto& [legend, bytes] : cases) {
        SCOPED_TRACE(legend);
        tScratchDir dir;
        const std::string path = dir.File("unit.dat");
        WriteFileBytes(path, *bytes);
        const tStart start = StartOn(path);
        EXPECT_TRUE(start.usable);
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"unit.dat"});
        EXPECT_EQ(start.held, (tHoldings{kWaypoints, kRoutes, kTrailPoints}));
        EXPECT_EQ(start.notice, "");
        EXPECT_EQ(start.said, "");
        EXPECT_EQ(start.logged, 0);
    }
}

TEST(DamagedDataFile, AnEarlierCopyIsNeverOverwritten)
{
    tScratchDir dir;
    const std::string path = dir.File("unit.dat");
    const std::vector<uint8_t> earlier(100, 0x42);
    WriteFileBytes(path + ".damaged", earlier);
    std::vector<uint8_t> damaged = GoodFile();
    FlipBytes(damaged, 0, DataEnd(), 10, 3);
    WriteFileBytes(path, damaged);
    const tStart start = StartOn(path);
    EXPECT_TRUE(ReadFileBytes(path + ".damaged") == earlier);
    EXPECT_TRUE(ReadFileBytes(path + ".damaged2") == damaged);
    EXPECT_NE(start.notice.find("unit.dat.damaged2"), std::string::npos) << start.notice;
}

TEST(DamagedDataFile, WithoutRoomForTheCopyTheFileIsLeftAsItWas)
{
    // Files may not grow past 1 MB (a full disk): the copy cannot be made.
    std::vector<uint8_t> damaged = GoodFile();
    FlipBytes(damaged, 0, DataEnd(), 20, 5);
    tScratchDir dir;
    const std::string path = dir.File("unit.dat");
    WriteFileBytes(path, damaged);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 1 << 20;
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    tAlarmState::The().ClearAll();
    MarkLog();
    tDataStore store;
    ::testing::internal::CaptureStderr();
    const bool usable = StartDataStorage(store, path.c_str());
    const std::string said = ::testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previous);

    // What could be read is there, nothing of the file changed, and no
    // write reaches it.
    EXPECT_FALSE(usable);
    EXPECT_EQ(Held(store), Readable(damaged));
    EXPECT_NE(store.SetWaypoint(500, MakeWaypoint(500, "New"), true), 0);
    EXPECT_TRUE(ReadFileBytes(path) == damaged);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"unit.dat"});
    const std::string notice = NoticeText();
    EXPECT_NE(notice.find("could not be copied"), std::string::npos) << notice;
    EXPECT_NE(notice.find("Changes will not be saved"), std::string::npos) << notice;
    EXPECT_NE(said.find("could not be copied"), std::string::npos) << said;
    tAlarmState::The().ClearAll();
}

// A file that can be read but refuses every write (a card locked after it
// was opened): the damaged bytes cannot be erased, so the store must not
// offer itself as writable.
class tWriteRefusingFile : public tHostFile {
public:
    bool WriteAt(int64_t, const void*, int32_t) override { return false; }
    bool Truncate(int64_t) override { return false; }
};

TEST(DamagedDataFile, AFileThatRefusesTheRepairIsReadOnly)
{
    std::vector<uint8_t> damaged = GoodFile();
    FlipBytes(damaged, DataEnd() + 1000, damaged.size(), 20, 11);
    tScratchDir dir;
    const std::string path = dir.File("unit.dat");
    WriteFileBytes(path, damaged);
    tWriteRefusingFile file;
    ASSERT_TRUE(file.Open(path.c_str(), false));
    tDataStore store;
    MarkLog();
    const bool usable = store.StartStoreOn(file, [](tHostFile&, const tDataFileDamage&) { return true; });
    EXPECT_FALSE(usable);
    EXPECT_FALSE(store.Objects().IsWritable());
    EXPECT_EQ(Held(store), Readable(damaged));
    EXPECT_EQ(CountLogLines("DS: Cannot erase the free region"), 1);
    EXPECT_NE(store.SetWaypoint(500, MakeWaypoint(500, "New"), true), 0);
    EXPECT_TRUE(ReadFileBytes(path) == damaged);
}

}  // namespace
