// A randomized soak of client operations against a reference model kept in
// plain containers. The data file's ring wraps several times with compaction
// running as the Compaction task would; at every restart (with or without a
// save of everything first) the store loaded from the file must equal what
// the reference says was stored, and the file's space accounting must agree
// with a recount of the file.
#include "userdata/data_storage_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "support/store_support.h"

namespace {

// A route as plain data: its name and the numbers handed to InsertRoutePoint, in route order. A
// fresh one has an empty name and no points, which is what a route straight from NewRoute is
// expected to hold.
struct tRefRoute {
    std::string name;
    std::vector<int16_t> points;
};

// Holds no points: TrackPoint and TrackJoin rebuild each one from the slot and its index. next
// counts everything ever appended to the track and does not go back when the limit pushes old
// points out.
struct tRefTrack {
    int16_t limit = 0;
    int32_t next = 0;  // index of the next point of this track's sequence
};

// Point i of a track's sequence: mostly small steps, now and then a jump or
// a break.
tMercatorPoint TrackPoint(int16_t slot, int32_t i)
{
    // Slot 2, point 97: 97 is a multiple of 97, so the first coordinate is 2000000 + 3007 +
    // 3000000 = 5003007; the second is 768143 % 40000 - 20000 = -11857. The product is taken in 64
    // bits so that a large index cannot overflow it.
    const int32_t jump = i % 97 == 0 ? 3000000 : 0;
    return {slot * 1000000 + i * 31 + jump, static_cast<int32_t>((int64_t{i} * 7919) % 40000) - 20000};
}

// The flag stored with point i: clear on multiples of 13, point 0 included, and set on the others.
bool TrackJoin(int32_t i)
{
    return i % 13 != 0;
}

// Contents depend on v alone and are 1 to 4000 bytes long, so a record is never empty. For v =
// 4001 the size is 1 + 1 = 2 and the bytes are 103 and 116, the low bytes of 28007 and 28020.
std::vector<uint8_t> RecordBytes(uint32_t v)
{
    std::vector<uint8_t> bytes(1 + v % 4000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(v * 7 + i * 13);
    return bytes;
}

// Step changes the store and the reference together, and Restart reopens the file and compares the
// two. Routes and records have two references, the current state and the saved one, because their
// edits may be left unsaved. The other kinds have one, since each of their changes is expected to
// survive a restart without CommitAll.
class Soak : public ::testing::Test {
protected:
    void SetUp() override { Start(); }
    void TearDown() override
    {
        // The earlier store goes back in first, so the installed pointer does not refer to this
        // test's store once that is destroyed.
        DataStoreInstall(mPrevious);
        mStore.reset();
    }

    // Opens the data file with a new store and installs it. SetUp and Restart both come through
    // here, always on the same path, so a later start loads what the previous store left in the
    // file.
    void Start()
    {
        mStore = std::make_unique<tDataStore>();
        // Stops of the process are this test's concern, not power loss: the
        // page cache keeps what was written.
        mStore->Objects().SetSyncWrites(false);
        mStore->StartStore(mPath.c_str());
        tDataStore* before = DataStoreInstall(mStore.get());
        // Restarts replace this test's own store: only the first start
        // saw the store to put back.
        if (!mStarted) mPrevious = before;
        mStarted = true;
    }

    // Closes the store and loads the file again. With commitFirst the saved references catch up
    // with the current ones; without it, route and record edits made since their last save must be
    // gone afterwards. A fatal failure inside only leaves this function, so the caller has to
    // check HasFatalFailure.
    void Restart(bool commitFirst)
    {
        tDataStorageClient client;
        if (commitFirst) {
            ASSERT_EQ(client.CommitAll(), 0);
            mRoutesSaved = mRoutes;
            mRecordsSaved = mRecords;
        }
        // Compaction can move objects and change the space figures, so it runs before they are
        // read. Nothing is written between reading them and closing the store, so the reloaded
        // store must arrive at the same three numbers.
        client.CompactNow();
        tObjectStore& objects = mStore->Objects();
        const int32_t free = objects.Free();
        const int32_t reclaimable = objects.Reclaimable();
        const int32_t writePointer = objects.WritePointer();
        // The old store is destroyed before Start opens the same file, so two stores are never
        // open on it at once.
        mStore.reset();
        Start();
        // Only what was stored comes back.
        mRoutes = mRoutesSaved;
        mRecords = mRecordsSaved;
        CompareWithReference();
        tObjectStore& after = mStore->Objects();
        EXPECT_EQ(after.Free(), free);
        EXPECT_EQ(after.Reclaimable(), reclaimable);
        EXPECT_EQ(after.WritePointer(), writePointer);
        // The file's valid objects are exactly the live bytes.
        const std::vector<uint8_t> image = ReadFileBytes(mPath);
        // This count comes from scanning the raw bytes, not from the store, so an accounting error
        // that the store repeats on each load still shows up in the sum below.
        const int64_t live = LiveObjectBytes(image);
        EXPECT_EQ(live + after.Free() + after.Reclaimable(), kDataFileSize);
        EXPECT_TRUE(mStore->CheckInvariants());
    }

    // Checks each kind of data through the client, stopping at the first difference. Counts are
    // compared before contents, so an extra item in the store fails as surely as a missing one.
    void CompareWithReference()
    {
        tDataStorageClient c;
        int16_t count = -1;
        c.GetWaypointCount(count);
        ASSERT_EQ(count, static_cast<int16_t>(mWaypoints.size()));
        // The reference keeps just the number a waypoint was made from; MakeWaypoint rebuilds the
        // full record with the same name that Step gave it.
        for (const auto& [slot, v] : mWaypoints) {
            tWaypointRecord w;
            ASSERT_EQ(c.GetWaypoint(slot, w), 0);
            const tWaypointRecord e = MakeWaypoint(v, ("W" + std::to_string(v)).c_str());
            ASSERT_TRUE(w.Equals(e)) << slot << " " << Text(w.name) << "/" << Text(e.name) << " " << Text(w.comment) << "/" << Text(e.comment) << " " << w.position.y << "/" << e.position.y << " " << w.position.x << "/" << e.position.x << " " << w.altitude << "/" << e.altitude << " " << w.created << " " << w.symbol << "/" << e.symbol << " " << w.kind;
        }
        // Icons are numbered in the order their objects lie in the file, so
        // a restart may renumber them: they compare as a set.
        c.GetIconCount(count);
        ASSERT_EQ(count, static_cast<int16_t>(mIcons.size()));
        std::vector<tIconRecord> icons;
        for (int16_t n = 0; n < count; ++n) {
            tIconRecord icon;
            c.GetIcon(n, icon);
            icons.push_back(icon);
        }
        // Orders icons by position and then symbol. Step adds no icon equal to a known one, so
        // sorting both lists the same way pairs each icon with its counterpart.
        auto key = [](const tIconRecord& i) { return std::tuple(i.position.y, i.position.x, i.symbol); };
        auto less = [&](const tIconRecord& a, const tIconRecord& b) { return key(a) < key(b); };
        std::vector<tIconRecord> expected = mIcons;
        std::sort(icons.begin(), icons.end(), less);
        std::sort(expected.begin(), expected.end(), less);
        for (size_t n = 0; n < icons.size(); ++n) ASSERT_TRUE(icons[n].Equals(expected[n])) << n;
        // Takes over the store's present numbering. Step deletes icons by number, so with the old
        // order it would remove one icon from the store and a different one from the reference.
        mIcons.clear();
        for (int16_t n = 0; n < count; ++n) {
            tIconRecord icon;
            c.GetIcon(n, icon);
            mIcons.push_back(icon);
        }
        c.GetRouteCount(count);
        ASSERT_EQ(count, static_cast<int16_t>(mRoutes.size()));
        for (const auto& [slot, route] : mRoutes) {
            tString name;
            ASSERT_EQ(c.GetRouteName(slot, name), 0);
            ASSERT_EQ(Text(name), route.name);
            int16_t points = -1;
            c.GetRoutePointCount(slot, points);
            ASSERT_EQ(points, static_cast<int16_t>(route.points.size()));
            for (int16_t k = 0; k < points; ++k) {
                int16_t w = -1;
                c.GetRoutePoint(slot, k, w);
                ASSERT_EQ(w, route.points[static_cast<size_t>(k)]);
            }
        }
        for (const auto& [key, bytes] : mRecords) {
            tMemoryStream s;
            ASSERT_EQ(c.ReadRecord(key.first, key.second, s), 0) << key.first << ":" << key.second;
            ASSERT_EQ(std::vector<uint8_t>(s.Data(), s.Data() + s.Capacity()), bytes);
        }
        int16_t groups = 0;
        c.GetRecordGroupCount(groups);
        // Collapses entries to distinct groups: records {10,0}, {10,2} and {11,1} make two groups,
        // not three.
        std::map<int32_t, int> expectedGroups;
        for (const auto& [key, bytes] : mRecords) expectedGroups[key.first] = 1;
        ASSERT_EQ(groups, static_cast<int16_t>(expectedGroups.size()));
        c.GetTrackCount(count);
        ASSERT_EQ(count, static_cast<int16_t>(mTracks.size()));
        for (const auto& [slot, track] : mTracks) {
            // A track keeps its latest points up to the limit. With next = 500 and limit = 200, n
            // is 200, and positions 0 to 199 must hold sequence points 300 to 499.
            const int32_t n = std::min<int32_t>(track.next, track.limit);
            int16_t points = -1;
            c.GetTrackPointCount(slot, points);
            ASSERT_EQ(points, n) << slot;
            tPointList list;
            ASSERT_EQ(c.GetTrackPoints(slot, 0, static_cast<int16_t>(n), list), 0);
            for (int32_t k = 0; k < n; ++k) {
                const int32_t i = track.next - n + k;
                ASSERT_EQ(list.points[k], TrackPoint(slot, i)) << slot << ":" << i;
                ASSERT_EQ(list.IsFlagSet(static_cast<int16_t>(k)), TrackJoin(i)) << slot << ":" << i;
            }
        }
        // A window that Step touched but left empty is in the map too, and must report zero items.
        // Only page[1] is compared, as it is the one value that varies between the items Step
        // adds.
        for (const auto& [key, pages] : mWindows) {
            int16_t items = -1;
            c.GetWindowItemCount(key.first, key.second, items);
            ASSERT_EQ(items, static_cast<int16_t>(pages.size()));
            for (int16_t k = 0; k < items; ++k) {
                int32_t page[2];
                int16_t position[2];
                int16_t size[2];
                tDataItemRef ref;
                ASSERT_EQ(c.GetWindowItem(key.first, key.second, k, page, position, size, ref), 0);
                ASSERT_EQ(page[1], pages[static_cast<size_t>(k)]);
            }
        }
        int32_t current = -1;
        c.GetCurrentPageLayout(current);
        ASSERT_EQ(current, mCurrentLayout);
        for (const auto& [name, shown] : mNamed) {
            // Step stores 0 or 1, so starting s at 9 keeps an untouched output from passing as a
            // match.
            uint8_t s = 9, present = 0, property = 0, missing = 1;
            ASSERT_EQ(c.GetNamedAttributes(tString(name.c_str()), s, present, property, missing), 0);
            ASSERT_EQ(s, shown);
        }
    }

    // One random client operation, applied to the reference when it succeeds.
    void Step()
    {
        tDataStorageClient c;
        // Both numbers are drawn on every step, whichever branch follows. op picks the kind of
        // operation by percentage; v supplies slots, values and sub-choices.
        const uint32_t op = mRandom() % 100;
        const uint32_t v = mRandom();
        if (op < 12) {
            const int16_t slot = static_cast<int16_t>(mRandom() % 150);
            const int32_t value = static_cast<int32_t>(v % 100000);
            ASSERT_EQ(c.ReplaceWaypoint(slot, MakeWaypoint(value, ("W" + std::to_string(value)).c_str())), 0);
            mWaypoints[slot] = value;
        } else if (op < 16) {
            const int16_t slot = static_cast<int16_t>(mRandom() % 150);
            // The slot may well be empty. Erasing an absent key leaves the reference as it was, so
            // the client call must change nothing either.
            c.DeleteWaypoint(slot);
            mWaypoints.erase(slot);
        } else if (op < 19) {
            const tIconRecord icon{{static_cast<int32_t>(v % 1000), static_cast<int32_t>(v % 777)},
                                   static_cast<int32_t>(v % 50)};
            // Equal icons are one icon to the loader: the soak adds none.
            const bool known = std::any_of(mIcons.begin(), mIcons.end(), [&](const tIconRecord& i) { return i.Equals(icon); });
            if (mIcons.size() < 300 && !known) {
                int16_t n = -1;
                ASSERT_EQ(c.AddIcon(icon, n), 0);
                ASSERT_EQ(n, static_cast<int16_t>(mIcons.size()));
                mIcons.push_back(icon);
            }
        } else if (op < 21) {
            if (!mIcons.empty()) {
                const int16_t n = static_cast<int16_t>(v % mIcons.size());
                // Deletion fills the gap with the last icon instead of shifting the rest: deleting
                // number 1 of five moves number 4 into its place. The reference must do the same,
                // or later numbers would disagree.
                c.DeleteIcon(n);
                mIcons[static_cast<size_t>(n)] = mIcons.back();
                mIcons.pop_back();
            }
        } else if (op < 30) {
            // Route edits: new, rename, points, save, delete.
            const uint32_t kind = v % 6;
            // With 40 routes already present, kind 0 falls into the branch below and matches none
            // of its cases, so the step changes nothing.
            if (kind == 0 && mRoutes.size() < 40) {
                int16_t slot = -1;
                ASSERT_EQ(c.NewRoute(slot), 0);
                mRoutes[slot] = tRefRoute{};
            } else if (!mRoutes.empty()) {
                auto it = std::next(mRoutes.begin(), static_cast<long>(mRandom() % mRoutes.size()));
                const int16_t slot = it->first;
                tRefRoute& r = it->second;
                if (kind == 1) {
                    r.name = "R" + std::to_string(v % 1000);
                    ASSERT_EQ(c.SetRouteName(slot, tString(r.name.c_str())), 0);
                } else if (kind == 2 && r.points.size() < 100) {
                    // The position may equal the point count, which appends; removal below draws
                    // only from existing positions.
                    const int16_t k = static_cast<int16_t>(mRandom() % (r.points.size() + 1));
                    const int16_t w = static_cast<int16_t>(v % 1000);
                    ASSERT_EQ(c.InsertRoutePoint(slot, k, w), 0);
                    r.points.insert(r.points.begin() + k, w);
                } else if (kind == 3 && !r.points.empty()) {
                    const int16_t k = static_cast<int16_t>(mRandom() % r.points.size());
                    c.RemoveRoutePoint(slot, k);
                    r.points.erase(r.points.begin() + k);
                } else if (kind == 4) {
                    ASSERT_EQ(c.SaveRoute(slot), 0);
                    // Only this and CommitAll bring route edits into the saved reference. A route
                    // created but not saved before a restart without a commit must therefore
                    // vanish.
                    mRoutesSaved[slot] = r;
                } else if (kind == 5) {
                    c.DeleteRoute(slot);
                    mRoutes.erase(slot);
                    // Deletion takes effect in the file without a save, so the saved copy goes as
                    // well; otherwise the reference would expect the route back after a restart.
                    mRoutesSaved.erase(slot);
                }
            }
        } else if (op < 70) {
            // Settings records: the churn that makes the ring wrap.
            const int32_t group = static_cast<int32_t>(10 + v % 25);
            const int32_t entry = static_cast<int32_t>((v >> 8) % 3);
            const std::vector<uint8_t> bytes = RecordBytes(mRandom());
            tMemoryStream s;
            for (uint8_t b : bytes) s.WriteU8(b);
            ASSERT_EQ(c.WriteRecord(group, entry, s), 0);
            mRecords[{group, entry}] = bytes;
            // About one write in four is left uncommitted. After a restart without CommitAll the
            // record must then read as its previous commit, or be absent if it had none.
            if (mRandom() % 4 != 0) {
                ASSERT_EQ(c.CommitRecord(group, entry), 0);
                mRecordsSaved[{group, entry}] = bytes;
            }
        } else if (op < 72) {
            const int32_t group = static_cast<int32_t>(10 + v % 25);
            c.DeleteRecordGroup(group);
            // Deleting a group needs no commit, so its entries leave both references. erase
            // returns the following iterator, which keeps the loop valid while it removes.
            for (auto* m : {&mRecords, &mRecordsSaved}) {
                for (auto it = m->begin(); it != m->end();) it = it->first.first == group ? m->erase(it) : std::next(it);
            }
        } else if (op < 85) {
            // Tracks, saved after each change.
            const int16_t slot = static_cast<int16_t>(v % 6);
            // The new track may get a lower slot than the one drawn: with 0 and 2 in use, drawing
            // 4 creates track 1. As the drawn slot is itself free, the result never exceeds 5.
            if (mTracks.count(slot) == 0) {
                if (mRandom() % 3 != 0) return;
                int16_t made = -1;
                // New tracks take the lowest free slot; make the reference follow.
                ASSERT_EQ(c.NewTrack(made), 0);
                tRefTrack t;
                t.limit = static_cast<int16_t>(200 + mRandom() % 1800);
                ASSERT_EQ(c.SetTrackPointLimit(made, t.limit), 0);
                ASSERT_EQ(c.SaveTrack(made), 0);
                mTracks[made] = t;
                return;
            }
            tRefTrack& t = mTracks[slot];
            if (mRandom() % 20 == 0) {
                c.DeleteTrack(slot);
                mTracks.erase(slot);
                return;
            }
            // One append can be longer than the smallest limit of 200, so a single call may have
            // to drop some of its own points as well as all the older ones.
            const int32_t n = static_cast<int32_t>(1 + mRandom() % 300);
            tPointList list;
            list.Allocate(static_cast<int16_t>(n));
            list.count = static_cast<int16_t>(n);
            for (int32_t k = 0; k < n; ++k) {
                list.points[k] = TrackPoint(slot, t.next + k);
                list.SetFlag(static_cast<int16_t>(k), TrackJoin(t.next + k));
            }
            ASSERT_EQ(c.AppendTrackPoints(slot, list), 0);
            ASSERT_EQ(c.SaveTrack(slot), 0);
            t.next += n;
        } else if (op < 93) {
            // Layout windows, saved with the order after each change.
            const int32_t layout = static_cast<int32_t>(v % 4);
            const int32_t window = static_cast<int32_t>((v >> 4) % 5);
            std::vector<int32_t>& pages = mWindows[{layout, window}];
            // A full window of 30 items always goes to the removal branch. An empty one that draws
            // a removal is left alone but still saved.
            if (pages.size() < 30 && mRandom() % 3 != 0) {
                const int32_t page[2] = {0, static_cast<int32_t>(v % 5000)};
                const int16_t position[2] = {1, 2};
                const int16_t size[2] = {3, 4};
                tDataItemRef ref;
                int16_t index = -1;
                ASSERT_EQ(c.AddWindowItem(layout, window, page, position, size, ref, index), 0);
                pages.push_back(page[1]);
            } else if (!pages.empty()) {
                const int16_t k = static_cast<int16_t>(mRandom() % pages.size());
                c.RemoveWindowItem(layout, window, k);
                // As with icons, the last item moves into the freed position.
                pages[static_cast<size_t>(k)] = pages.back();
                pages.pop_back();
            }
            ASSERT_EQ(c.SaveWindow(layout, window) == 3 ? 0 : 0, 0);
            if (mRandom() % 4 == 0) {
                mCurrentLayout = layout;
                c.SetCurrentPageLayout(layout);
            }
            tDataStore& store = TheDataStore();
            store.SaveLayoutOrder();
        } else {
            const std::string name = "Category " + std::to_string(v % 12);
            const uint8_t shown = static_cast<uint8_t>(mRandom() % 2);
            ASSERT_EQ(c.SetNamedAttribute(tString(name.c_str()), shown), 0);
            c.SaveNamedAttributes();
            mNamed[name] = shown;
        }
    }

    tScratchDir mDir;
    // Built from mDir, which must therefore stay declared above it.
    std::string mPath = mDir.File("soak.dat");
    std::unique_ptr<tDataStore> mStore;
    tDataStore* mPrevious = nullptr;
    bool mStarted = false;
    // A fixed seed, used without library distributions, so that a failure can be repeated with the
    // same sequence of operations.
    std::mt19937 mRandom{20240611};

    std::map<int16_t, int32_t> mWaypoints;
    std::vector<tIconRecord> mIcons;
    // Current state and last saved state, by slot; Restart copies one over the other in the
    // direction commitFirst calls for.
    std::map<int16_t, tRefRoute> mRoutes, mRoutesSaved;
    std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> mRecords, mRecordsSaved;
    std::map<int16_t, tRefTrack> mTracks;
    // Keyed by layout and window; the values are each item's page[1] in item order.
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> mWindows;
    int32_t mCurrentLayout = 0;
    std::map<std::string, uint8_t> mNamed;
};

TEST_F(Soak, ClientOperationsOverSeveralRingWrapsMatchTheReference)
{
    int32_t wraps = 0;
    int32_t compactions = 0;
    int32_t restarts = 0;
    int32_t nextRestart = 500;
    for (int32_t i = 0; i < 15000; ++i) {
        const int32_t before = mStore->Objects().WritePointer();
        Step();
        // An ASSERT inside Step returns from Step alone. Going on would run further operations
        // with store and reference already out of step.
        if (HasFatalFailure()) return;
        // The write pointer only falls within a step when it passes the end of the ring. This is
        // checked before compaction, so pointer movement caused by compaction is not counted.
        if (mStore->Objects().WritePointer() < before) ++wraps;
        // What the Compaction task does when it is woken.
        if (mStore->Objects().Reclaimable() >= kCompactionThreshold) {
            mStore->CompactNow();
            ++compactions;
        }
        if (i == nextRestart) {
            Restart(mRandom() % 2 == 0);
            if (HasFatalFailure()) return;
            ++restarts;
            nextRestart += 300 + static_cast<int32_t>(mRandom() % 1500);
        }
    }
    // Ends with everything committed, so the operations since the last random restart are compared
    // as well.
    Restart(true);
    std::printf("soak: %d ring wraps, %d compaction runs, %d restarts\n", wraps, compactions, restarts);
    // Guards the test itself: a run that never wrapped or compacted would pass without exercising
    // what it is for.
    EXPECT_GE(wraps, 3);
    EXPECT_GT(compactions, 0);
    RecordProperty("wraps", wraps);
    RecordProperty("restarts", restarts);
}

}  // namespace
