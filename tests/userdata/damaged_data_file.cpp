// A data file damaged outside the program (cut short, bytes flipped, ranges
// zeroed, foreign bytes): the start keeps the file as it was beside it, loads
// what can still be read, and tells the user what could not be read and where
// the copy is. A good file, and one whose newest object was being written at
// a stop, start as before: no copy, no notice.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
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
// order (else it stops as at a kill), and profile takes the profile file
// beside it, which keeps the census too.
std::vector<uint8_t> MakeGoodFile(bool closed, std::vector<uint8_t>* profile = nullptr)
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
    if (profile != nullptr) *profile = ReadFileBytes(dir.File("good.ini"));
    return ReadFileBytes(path);
}

const std::vector<uint8_t>& GoodFile()
{
    static const std::vector<uint8_t> bytes = MakeGoodFile(false);
    return bytes;
}

// The good file as an orderly close leaves it, and the profile file beside
// it.
struct tClosedFiles {
    std::vector<uint8_t> data;
    std::vector<uint8_t> profile;
};

const tClosedFiles& Closed()
{
    static const tClosedFiles files = [] {
        tClosedFiles made;
        made.data = MakeGoodFile(true, &made.profile);
        return made;
    }();
    return files;
}

const std::vector<uint8_t>& ClosedFile()
{
    return Closed().data;
}

// Lays a profile file beside the data file at path ("x.dat": "x.ini").
void WriteProfile(const std::string& path, const std::vector<uint8_t>& profile)
{
    WriteFileBytes(path.substr(0, path.size() - 4) + ".ini", profile);
}

void WriteClosedProfile(const std::string& path)
{
    WriteProfile(path, Closed().profile);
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

// The data file and its copies in folder (the profile file beside them,
// which keeps the census of an orderly close, is neither).
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".ini") names.push_back(entry.path().filename());
    }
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

// One valid object of a file image.
struct tObjectAt {
    size_t offset;
    size_t end;
};

// Whether the valid object at at is the census of an orderly close: a
// record entry of group 0x7FFF holding 8 bytes (it holds no user data).
bool IsCensusAt(const std::vector<uint8_t>& image, size_t at)
{
    return image[at + 1] == kObjectRecordEntry && image[at + 2] == 14 && image[at + 3] == 0 && image[at + 4] == 0xFF &&
           image[at + 5] == 0x7F;
}

// The valid objects of a file image other than the census, in file order.
std::vector<tObjectAt> ObjectsOf(const std::vector<uint8_t>& image)
{
    std::vector<tObjectAt> objects;
    for (int32_t type = 0; type < kObjectTypes; ++type) {
        for (const int32_t at : FindObjects(image, type)) {
            const auto from = static_cast<size_t>(at);
            if (IsCensusAt(image, from)) continue;
            objects.push_back({from, from + (image[from + 2] | image[from + 3] << 8) + kObjectOverhead});
        }
    }
    std::sort(objects.begin(), objects.end(), [](const tObjectAt& a, const tObjectAt& b) { return a.offset < b.offset; });
    return objects;
}

// The bytes of the objects of file that are not whole in image: what a
// start on image cannot read.
int64_t LostBytes(const std::vector<uint8_t>& file, const std::vector<uint8_t>& image)
{
    int64_t lost = 0;
    for (const tObjectAt& o : ObjectsOf(file)) {
        if (!std::equal(file.begin() + o.offset, file.begin() + o.end, image.begin() + o.offset)) lost += o.end - o.offset;
    }
    return lost;
}

// A start on damaged (with profile beside it, if any) keeps the file as it
// was, loads what is whole, and tells lost bytes once: in the notice, on
// stderr and in the debug log. lost 0: the start is quiet and keeps no copy.
void ExpectToldOnce(const std::vector<uint8_t>& damaged, const std::vector<uint8_t>* profile, int64_t lost)
{
    tScratchDir dir;
    const std::string path = dir.File("unit.dat");
    WriteFileBytes(path, damaged);
    if (profile != nullptr) WriteProfile(path, *profile);

    const tStart start = StartOn(path);
    EXPECT_TRUE(start.usable);
    EXPECT_EQ(start.held, Readable(damaged));
    if (lost == 0) {
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"unit.dat"});
        EXPECT_EQ(start.notice, "");
        EXPECT_EQ(start.said, "");
        EXPECT_EQ(start.logged, 0);
        return;
    }
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"unit.dat", "unit.dat.damaged"}));
    EXPECT_TRUE(ReadFileBytes(path + ".damaged") == damaged);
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

void ZeroRange(std::vector<uint8_t>& image, size_t from, size_t to)
{
    std::fill(image.begin() + static_cast<ptrdiff_t>(from), image.begin() + static_cast<ptrdiff_t>(to), 0);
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
        ZeroRange(damaged, c.from, c.to);
        const int64_t lost = LostBytes(*c.file, damaged);
        ASSERT_GT(lost, 0);
        ExpectToldOnce(damaged, c.file == &closed ? &Closed().profile : nullptr, lost);
    }
}

// The newest objects and the census written after them, taken by one
// zeroed range (the page or block written last, which a failing write most
// likely hits): after an orderly close the census kept in the profile file
// tells them, with the bytes of the objects lost, also where the range cuts
// objects. After a kill there is no census to go by, and none is left
// behind: the start is quiet as ever where the range leaves no piece of an
// object.
// The closed file after a run that deleted waypoints 60 to 74 (their
// zeros now lie among the objects) and ended with POWER held: the unit's
// save, then the orderly close.
const tClosedFiles& ClosedAfterDeletions()
{
    static const tClosedFiles files = [] {
        tScratchDir dir;
        const std::string path = dir.File("unit.dat");
        WriteFileBytes(path, ClosedFile());
        WriteClosedProfile(path);
        {
            auto store = OpenStore(path);
            for (int16_t w = 60; w < 75; ++w) store->DeleteWaypoint(w);
            EXPECT_EQ(store->CommitAll(), 0);
            EXPECT_EQ(store->SaveAtShutdown(), 0);
        }
        return tClosedFiles{ReadFileBytes(path), ReadFileBytes(dir.File("unit.ini"))};
    }();
    return files;
}

// The newest objects and the census written after them, taken by one
// zeroed range (the page or block written last, which a failing write most
// likely hits): after an orderly close the census kept in the profile file
// tells them, with the bytes of the objects lost, also where the range cuts
// objects and holds erased ones. After a kill there is no census to go by,
// and none is left behind: the start is quiet as ever where the range
// leaves no piece of an object.
TEST(DamagedDataFile, TheNewestObjectsLostWithTheCensusAreTold)
{
    struct tRange {
        const char* legend;
        size_t from;
        size_t to;
        bool cuts;  // the range cuts an object: damage that shows without a census
    };
    // The ranges of a closed file.
    const auto rangesOf = [](const std::vector<uint8_t>& closed) {
        const std::vector<tObjectAt> objects = ObjectsOf(closed);
        const std::vector<int32_t> records = FindObjects(closed, kObjectRecordEntry);
        EXPECT_FALSE(records.empty());
        const auto census = static_cast<size_t>(records.back());
        EXPECT_TRUE(IsCensusAt(closed, census));
        EXPECT_GE(census, objects.back().end);
        const size_t censusEnd = census + 20;
        const size_t page = census / kWholeWriteSize * kWholeWriteSize;
        const size_t block = census / kDataBlockSize * kDataBlockSize;
        const auto firstFrom = [&](size_t at) {
            return std::find_if(objects.begin(), objects.end(), [&](const tObjectAt& o) { return o.offset >= at; })->offset;
        };
        const auto last = [&](size_t n) { return objects[objects.size() - n].offset; };
        EXPECT_LT(firstFrom(page), census);
        EXPECT_LT(firstFrom(block), census);
        // A block's worth from inside the 50th waypoint over the census.
        const size_t cut = static_cast<size_t>(FindObjects(closed, kObjectWaypoint)[50]) + 9;
        return std::vector<tRange>{
            {"the census alone", census, censusEnd, false},
            {"the newest object and the census", last(1), censusEnd, false},
            {"the 3 newest objects, the census and free space", last(3), censusEnd + 300, false},
            {"the census's page from its first whole object", firstFrom(page), page + kWholeWriteSize, false},
            {"from the census's block's first whole object to the file's end", firstFrom(block), closed.size(), false},
            {"the census's page", page, page + kWholeWriteSize, true},
            {"from inside the newest object over the census", last(1) + 9, censusEnd + 64, true},
            {"a 16 KB block from inside a waypoint over the census", cut, cut + kDataBlockSize, true},
        };
    };
    const std::pair<const char*, const tClosedFiles*> files[] = {{"closed by exit", &Closed()},
                                                                 {"closed by POWER held", &ClosedAfterDeletions()}};
    for (const auto& [how, file] : files) {
        for (const tRange& r : rangesOf(file->data)) {
            SCOPED_TRACE(std::string(how) + ": " + r.legend);
            std::vector<uint8_t> damaged = file->data;
            ZeroRange(damaged, r.from, r.to);
            ExpectToldOnce(damaged, &file->profile, LostBytes(file->data, damaged));
        }
    }

    // A kill after a start on the closed file that only deleted (so nothing
    // was written after the census that start erased).
    const std::vector<uint8_t>& closed = ClosedFile();
    tScratchDir dir;
    const std::string path = dir.File("unit.dat");
    WriteFileBytes(path, closed);
    WriteClosedProfile(path);
    OpenStore(path)->DeleteWaypoint(60);
    const std::vector<uint8_t> killed = ReadFileBytes(path);
    const std::vector<uint8_t> profile = ReadFileBytes(dir.File("unit.ini"));
    for (const tRange& r : rangesOf(closed)) {
        if (r.cuts) continue;
        SCOPED_TRACE(std::string("after a kill: ") + r.legend);
        std::vector<uint8_t> damaged = killed;
        ZeroRange(damaged, r.from, r.to);
        ExpectToldOnce(damaged, &profile, 0);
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
        WriteClosedProfile(path);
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
