// Crash test: a child process runs a workload of store operations (now and
// then with the census of an orderly close among them, kept in the profile
// file too) and tells the parent, through a pipe, each change before it
// starts and once it has returned 0. The child is killed (kill -9) at
// random moments, or kills itself at a chosen erase (the moment between
// writing a new copy and erasing the old one, or in the middle of the
// erase) or in the middle of an object write (a torn write).
// After each kill the parent reopens the store and checks that every change
// that had returned 0 is there with its latest value (the one change in
// flight may show either value), that nothing came back older, that no
// entity is stored twice, that the file holds nothing unreadable, and that a
// further restart changes nothing.
//
// The run is bounded by time: USERDATA_CRASH_SECONDS (default 3) seconds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "platform/host_clock.h"
#include "support/store_support.h"
#include "userdata/data_store.h"

namespace {

constexpr int16_t kWaypointSlots = 40;
constexpr int16_t kTrackCount = 3;
constexpr int16_t kTrackLimit = 1000;
constexpr int16_t kRouteCount = 4;
constexpr int32_t kAbsent = -1;

enum : uint8_t { kBegin = 1, kDone = 2 };
enum : uint8_t { kWaypoint = 'W', kRecord = 'R', kTrack = 'T', kRoute = 'O' };

// One line of the child's report; small enough to reach the pipe whole.
struct tReport {
    uint8_t phase;
    uint8_t kind;
    int16_t key;
    int32_t value;
};

// The value itself, then a pattern of a length that follows from it.
std::vector<uint8_t> RecordBytes(uint32_t v)
{
    std::vector<uint8_t> bytes(4 + v % 4000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i < 4 ? v >> (8 * i) : v * 7 + i * 13);
    return bytes;
}

tMercatorPoint TrackPoint(int16_t slot, int32_t i)
{
    return {slot * 1000000 + i * 17, (i * 7919) % 30000 - 15000};
}

int16_t RoutePointCount(int32_t v)
{
    return static_cast<int16_t>(v % 7);
}

int16_t RoutePoint(int32_t v, int16_t k)
{
    return static_cast<int16_t>((v * 3 + k) % 1000);
}

// The record keys the workload uses: group 10..14, entry 0..2.
int16_t RecordKey(int32_t group, int32_t entry)
{
    return static_cast<int16_t>(group * 8 + entry);
}

// The child's file: it can kill the process at the n-th erase (a write of
// zeros) or tear the n-th object write in half and kill. A kill in the
// middle of an erase leaves what the host's kernel leaves of a write killed
// in flight: the part before the write's first page boundary (nothing of a
// write within one page).
struct tKillingFile : tHostFile {
    bool WriteAt(int64_t offset, const void* buffer, int32_t n) override
    {
        const auto* b = static_cast<const uint8_t*>(buffer);
        const bool zeros = std::all_of(b, b + n, [](uint8_t v) { return v == 0; });
        if (zeros && eraseToKill > 0 && --eraseToKill == 0) {
            const int64_t boundary = (offset / 4096 + 1) * 4096;
            if (boundary < offset + n) (void)tHostFile::WriteAt(offset, buffer, static_cast<int32_t>(boundary - offset));
            ::raise(SIGKILL);
        }
        if (!zeros && b[0] == kObjectSignal && objectToTear > 0 && --objectToTear == 0) {
            (void)tHostFile::WriteAt(offset, buffer, n / 2);
            ::raise(SIGKILL);
        }
        return tHostFile::WriteAt(offset, buffer, n);
    }
    int32_t eraseToKill = 0;
    int32_t objectToTear = 0;
};

void Report(int fd, uint8_t phase, uint8_t kind, int16_t key, int32_t value)
{
    const tReport r{phase, kind, key, value};
    if (::write(fd, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) ::_exit(3);
}

// The workload; runs until the process is killed.
[[noreturn]] void ChildMain(const std::string& path, uint32_t seed, int fd, int32_t eraseToKill, int32_t objectToTear)
{
    tKillingFile file;
    if (!file.Open(path.c_str(), true)) ::_exit(2);
    tDataStore store;
    // A killed process loses nothing the kernel already holds: forcing data
    // to the device adds nothing to this test.
    store.Objects().SetSyncWrites(false);
    // The census is kept in the profile file beside the data file too, as
    // in the unit (the parent's starts find it there).
    store.StartStoreOn(file, {}, path.substr(0, path.size() - 4) + ".ini");
    file.eraseToKill = eraseToKill;
    file.objectToTear = objectToTear;
    std::mt19937 random(seed);
    // Tracks and routes exist from the first round on.
    for (int16_t t = 0; t < kTrackCount; ++t) {
        int16_t count = 0;
        store.GetTrackCount(count);
        if (count > t) continue;
        int16_t slot = -1;
        Report(fd, kBegin, kTrack, t, 0);
        if (store.NewTrack(slot) == 0 && slot == t && store.SetTrackPointLimit(slot, kTrackLimit) == 0 &&
            store.SaveTrack(slot) == 0) {
            Report(fd, kDone, kTrack, t, 0);
        }
    }
    for (int16_t r = 0; r < kRouteCount; ++r) {
        int16_t count = 0;
        store.GetRouteCount(count);
        if (count > r) continue;
        int16_t slot = -1;
        Report(fd, kBegin, kRoute, r, 0);
        if (store.NewRoute(slot) == 0 && slot == r && store.SetRouteName(slot, tString("R0")) == 0 &&
            store.SaveRoute(slot) == 0) {
            Report(fd, kDone, kRoute, r, 0);
        }
    }
    for (;;) {
        const uint32_t op = random() % 100;
        const int32_t v = static_cast<int32_t>(random() % 1000000);
        if (op < 3) {
            // The census of an orderly close, the workload going on after
            // it: whatever comes next, a kill leaves no alarm.
            (void)store.Objects().WriteCensus();
        } else if (op < 35) {
            const int16_t slot = static_cast<int16_t>(random() % kWaypointSlots);
            Report(fd, kBegin, kWaypoint, slot, v);
            if (store.SetWaypoint(slot, MakeWaypoint(v, ("W" + std::to_string(v)).c_str()), true) == 0) {
                Report(fd, kDone, kWaypoint, slot, v);
            }
        } else if (op < 45) {
            const int16_t slot = static_cast<int16_t>(random() % kWaypointSlots);
            Report(fd, kBegin, kWaypoint, slot, kAbsent);
            store.DeleteWaypoint(slot);
            Report(fd, kDone, kWaypoint, slot, kAbsent);
        } else if (op < 75) {
            const int32_t group = 10 + static_cast<int32_t>(random() % 5);
            const int16_t entry = static_cast<int16_t>(random() % 3);
            const std::vector<uint8_t> bytes = RecordBytes(static_cast<uint32_t>(v));
            Report(fd, kBegin, kRecord, RecordKey(group, entry), v);
            if (store.WriteRecord(group, entry, bytes.data(), static_cast<int32_t>(bytes.size())) == 0 &&
                store.CommitRecord(group, entry) == 0) {
                Report(fd, kDone, kRecord, RecordKey(group, entry), v);
            }
        } else if (op < 90) {
            const int16_t slot = static_cast<int16_t>(random() % kTrackCount);
            int16_t have = 0;
            int16_t limit = 0;
            if (store.GetTrackPointLimit(slot, limit) != 0) continue;
            // The count alone does not tell the sequence's position once the
            // limit trims: the newest point does.
            store.GetTrackPointCount(slot, have);
            int32_t next = 0;
            if (have > 0) {
                tPointList last;
                store.GetTrackPoints(slot, static_cast<int16_t>(have - 1), 1, last);
                next = (last.points[0].y - slot * 1000000) / 17 + 1;
            }
            const int32_t n = 1 + static_cast<int32_t>(random() % 250);
            tPointList list;
            list.Allocate(static_cast<int16_t>(n));
            list.count = static_cast<int16_t>(n);
            for (int32_t k = 0; k < n; ++k) {
                list.points[k] = TrackPoint(slot, next + k);
                list.SetFlag(static_cast<int16_t>(k), true);
            }
            Report(fd, kBegin, kTrack, slot, next + n);
            if (store.AppendTrackPoints(slot, list) == 0 && store.SaveTrack(slot) == 0) {
                Report(fd, kDone, kTrack, slot, next + n);
            }
        } else {
            const int16_t slot = static_cast<int16_t>(random() % kRouteCount);
            Report(fd, kBegin, kRoute, slot, v);
            bool ok = store.SetRouteName(slot, tString(("R" + std::to_string(v)).c_str())) == 0;
            int16_t count = 0;
            store.GetRoutePointCount(slot, count);
            while (count-- > 0) store.RemoveRoutePoint(slot, 0);
            for (int16_t k = 0; ok && k < RoutePointCount(v); ++k) ok = store.InsertRoutePoint(slot, k, RoutePoint(v, k)) == 0;
            if (ok && store.SaveRoute(slot) == 0) Report(fd, kDone, kRoute, slot, v);
        }
        if (store.Objects().Reclaimable() >= kCompactionThreshold) store.CompactNow();
    }
}

// The state of every entity the workload touches, as values of the
// workload's sequences (kAbsent when missing); empty when something does not
// match any value the workload can make.
using tState = std::map<std::pair<uint8_t, int16_t>, int32_t>;

std::string gWhy;

std::optional<tState> ReadState(tDataStore& store)
{
    gWhy.clear();
    tState state;
    for (int16_t slot = 0; slot < kWaypointSlots; ++slot) {
        tWaypointRecord w;
        int32_t value = kAbsent;
        if (store.GetWaypoint(slot, w) == 0) {
            value = w.created - 700000000;
            if (!w.Equals(MakeWaypoint(value, ("W" + std::to_string(value)).c_str()))) {
                gWhy = "waypoint " + std::to_string(slot);
                return std::nullopt;
            }
        }
        state[{kWaypoint, slot}] = value;
    }
    for (int32_t group = 10; group < 15; ++group) {
        for (int16_t entry = 0; entry < 3; ++entry) {
            tMemoryStream s;
            int32_t value = kAbsent;
            if (store.ReadRecord(group, entry, s) == 0) {
                const std::vector<uint8_t> bytes(s.Data(), s.Data() + s.Capacity());
                gWhy = "record " + std::to_string(group) + ":" + std::to_string(entry);
                if (bytes.size() < 4) return std::nullopt;
                value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
                if (RecordBytes(static_cast<uint32_t>(value)) != bytes) return std::nullopt;
            }
            state[{kRecord, RecordKey(group, entry)}] = value;
        }
    }
    for (int16_t slot = 0; slot < kTrackCount; ++slot) {
        int16_t limit = 0;
        int32_t value = kAbsent;
        if (store.GetTrackPointLimit(slot, limit) == 0) {
            int16_t n = 0;
            store.GetTrackPointCount(slot, n);
            tPointList points;
            store.GetTrackPoints(slot, 0, n, points);
            value = n == 0 ? 0 : (points.points[n - 1].y - slot * 1000000) / 17 + 1;
            gWhy = "track " + std::to_string(slot) + " n " + std::to_string(n) + " last " + std::to_string(value);
            if (n != std::min<int32_t>(value, kTrackLimit)) return std::nullopt;
            for (int16_t k = 0; k < n; ++k) {
                if (!(points.points[k] == TrackPoint(slot, value - n + k))) {
                    gWhy += " point " + std::to_string(k);
                    return std::nullopt;
                }
            }
        }
        state[{kTrack, slot}] = value;
    }
    for (int16_t slot = 0; slot < kRouteCount; ++slot) {
        tString name;
        int32_t value = kAbsent;
        if (store.GetRouteName(slot, name) == 0) {
            value = std::atoi(Text(name).c_str() + 1);
            int16_t count = 0;
            store.GetRoutePointCount(slot, count);
            gWhy = "route " + std::to_string(slot);
            if (count != RoutePointCount(value)) return std::nullopt;
            for (int16_t k = 0; k < count; ++k) {
                int16_t w = -1;
                store.GetRoutePoint(slot, k, w);
                if (w != RoutePoint(value, k)) return std::nullopt;
            }
        }
        state[{kRoute, slot}] = value;
    }
    gWhy.clear();
    return state;
}

struct tRoundResult {
    std::vector<tReport> reports;
    bool killed = false;
};

// Runs one child on the file until it is killed; returns its reports.
tRoundResult RunChild(const std::string& path, std::mt19937& random)
{
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const uint32_t mode = random() % 3;
    const int32_t eraseToKill = mode == 1 ? 1 + static_cast<int32_t>(random() % 400) : 0;
    const int32_t objectToTear = mode == 2 ? 1 + static_cast<int32_t>(random() % 400) : 0;
    const uint32_t seed = random();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ChildMain(path, seed, fds[1], eraseToKill, objectToTear);
    }
    ::close(fds[1]);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    tRoundResult result;
    const int64_t patience = 2 + static_cast<int64_t>(random() % 60);
    int64_t killAt = -1;
    const int64_t giveUp = HostMonotonicMs() + 5000;
    bool open = true;
    while (open) {
        pollfd p{fds[0], POLLIN, 0};
        ::poll(&p, 1, 1);
        tReport r[64];
        ssize_t got;
        while ((got = ::read(fds[0], r, sizeof r)) > 0) {
            result.reports.insert(result.reports.end(), r, r + got / static_cast<ssize_t>(sizeof(tReport)));
        }
        if (got == 0) open = false;
        const int64_t now = HostMonotonicMs();
        if (killAt < 0 && !result.reports.empty()) killAt = now + patience;
        if ((killAt >= 0 && now >= killAt) || now >= giveUp) {
            ::kill(pid, SIGKILL);
            killAt = INT64_MAX;
        }
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return result;
}

TEST(Crash, KilledAtRandomMomentsTheStoreKeepsEveryChangeThatReturnedZero)
{
    tScratchDir dir;
    const std::string path = dir.File("crash.dat");
    const char* seconds = std::getenv("USERDATA_CRASH_SECONDS");
    const int64_t budgetMs = (seconds != nullptr ? std::atoi(seconds) : 3) * 1000;
    const int64_t end = HostMonotonicMs() + budgetMs;
    std::mt19937 random(7);
    tState expected;
    int32_t rounds = 0;
    int32_t changes = 0;
    while (rounds < 8 || HostMonotonicMs() < end) {
        const tRoundResult round = RunChild(path, random);
        ASSERT_TRUE(round.killed) << "round " << rounds;
        // What the reports say: the last value of each entity that returned
        // 0, and the one change that began but had not returned.
        bool inFlight = false;
        std::pair<uint8_t, int16_t> inFlightKey{0, 0};
        int32_t inFlightValueWritten = 0;
        for (const tReport& r : round.reports) {
            const std::pair<uint8_t, int16_t> key{r.kind, r.key};
            if (r.phase == kBegin) {
                inFlight = true;
                inFlightKey = key;
                inFlightValueWritten = r.value;
            } else {
                expected[key] = r.value;
                ++changes;
                inFlight = false;
            }
        }

        auto store = OpenStore(path);
        // A stop is no damage (a half-written newest object included): no
        // copy is kept and nothing is reported.
        EXPECT_FALSE(store->Objects().Damage().Any()) << "round " << rounds << ": "
                                                      << store->Objects().Damage().unreadable << " bytes unreadable";
        EXPECT_EQ(store->KeptCopy(), "");
        std::optional<tState> state = ReadState(*store);
        ASSERT_TRUE(state.has_value()) << "round " << rounds << ": a value no change ever wrote: " << gWhy;
        for (const auto& [key, value] : *state) {
            const auto it = expected.find(key);
            const int32_t want = it != expected.end() ? it->second : kAbsent;
            bool inFlightValue = inFlight && inFlightKey == key && inFlightValueWritten == value;
            // An append stores its full chunks as it goes: a stop part-way
            // leaves the track continued by a part of the new points.
            if (inFlight && inFlightKey == key && key.first == kTrack && want != kAbsent) {
                inFlightValue = value >= want && value <= inFlightValueWritten;
            }
            ASSERT_TRUE(value == want || inFlightValue)
                << "round " << rounds << ": " << key.first << key.second << " is " << value << ", expected " << want;
        }
        expected = *state;
        // Nothing is stored twice.
        const std::vector<uint8_t> image = ReadFileBytes(path);
        int16_t count = 0;
        store->GetWaypointCount(count);
        EXPECT_EQ(FindObjects(image, kObjectWaypoint).size(), static_cast<size_t>(count));
        store->GetRouteCount(count);
        EXPECT_EQ(FindObjects(image, kObjectRoute).size(), static_cast<size_t>(count));
        store->GetTrackCount(count);
        EXPECT_EQ(FindObjects(image, kObjectTrackHeader).size(), static_cast<size_t>(count));
        EXPECT_TRUE(store->CheckInvariants());
        EXPECT_EQ(LiveObjectBytes(image) + store->Objects().Free() + store->Objects().Reclaimable(), kDataFileSize);
        // A further restart, and one after a compaction, change nothing.
        store = OpenStore(path);
        ASSERT_EQ(ReadState(*store), state);
        store->CompactNow();
        store = OpenStore(path);
        ASSERT_EQ(ReadState(*store), state);
        ++rounds;
    }
    std::printf("crash: %d rounds, %d changes confirmed\n", rounds, changes);
    EXPECT_GT(changes, 0);
}

}  // namespace
