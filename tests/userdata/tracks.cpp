// Tracks: chunks of 200 points, the point limit as a ring of the newest
// points, the chunk encoding, and the rules of the start-up load.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/store_support.h"
#include "userdata/data_store.h"

namespace {

// n points starting at index first: (first + i) * 10 north, joined except
// every 7th.
tPointList Points(int32_t first, int32_t n)
{
    tPointList list;
    list.Allocate(static_cast<int16_t>(n));
    list.count = static_cast<int16_t>(n);
    for (int32_t i = 0; i < n; ++i) {
        // y carries the index times ten, so FirstAndLast reads it back by dividing: index 249 is
        // stored as y 2490 and x 4751. The join flag follows the absolute index too, which makes
        // Points(0, 200) followed by Points(200, 50) the same points as Points(0, 250).
        list.points[i] = {(first + i) * 10, 5000 - (first + i)};
        list.SetFlag(static_cast<int16_t>(i), (first + i) % 7 != 0);
    }
    return list;
}

// Each test works on one data file in its own scratch folder and compares what the open store
// answers, what the file holds, and what a reopened store makes of that file.
class Tracks : public ::testing::Test {
protected:
    void SetUp() override { mStore = OpenStore(mPath); }

    // The old store must be gone before the file is opened again. Points that neither filled a
    // chunk nor were saved are lost here, which the tests rely on.
    void Restart()
    {
        mStore.reset();
        mStore = OpenStore(mPath);
    }

    int16_t NewTrack(int16_t limit)
    {
        int16_t slot = -1;
        EXPECT_EQ(mStore->NewTrack(slot), 0);
        EXPECT_EQ(mStore->SetTrackPointLimit(slot, limit), 0);
        return slot;
    }

    int16_t Count(int16_t slot)
    {
        int16_t n = -1;
        mStore->GetTrackPointCount(slot, n);
        return n;
    }

    // The track's points as the index of their first point (see Points).
    std::vector<int32_t> FirstAndLast(int16_t slot)
    {
        const int16_t n = Count(slot);
        tPointList all;
        EXPECT_EQ(mStore->GetTrackPoints(slot, 0, n, all), 0);
        if (n == 0) return {};
        return {all.points[0].y / 10, all.points[n - 1].y / 10};
    }

    // Counts chunks in the file, over all tracks; points still waiting in memory do not show here.
    size_t StoredChunks() { return FindObjects(ReadFileBytes(mPath), kObjectTrackPoints).size(); }

    // Declaration order matters: the path is built from the folder, and the store is destroyed
    // before the folder and its files are removed.
    tScratchDir mDir;
    std::string mPath = mDir.File("tracks.dat");
    std::unique_ptr<tDataStore> mStore;
};

TEST_F(Tracks, ANewTrackTakesNoPointsUntilItHasALimit)
{
    int16_t slot = -1;
    ASSERT_EQ(mStore->NewTrack(slot), 0);
    // The append answers 0 although nothing is kept: without a limit the ring has room for no
    // points.
    EXPECT_EQ(mStore->AppendTrackPoints(slot, Points(0, 50)), 0);
    EXPECT_EQ(Count(slot), 0);
    // 10000 is the highest limit accepted and 10001 answers 3. For a slot without a track, setting
    // the limit answers 2 while appending answers 3.
    EXPECT_EQ(mStore->SetTrackPointLimit(slot, 10000), 0);
    EXPECT_EQ(mStore->SetTrackPointLimit(slot, 10001), 3);
    EXPECT_EQ(mStore->SetTrackPointLimit(77, 10), 2);
    EXPECT_EQ(mStore->AppendTrackPoints(77, Points(0, 5)), 3);
    uint16_t colour = 0;
    uint8_t display = 0;
    EXPECT_NE(mStore->GetTrackDisplay(77, colour, display), 0);
}

TEST_F(Tracks, FullChunksAreWrittenAtOnceAndTheRestOnSave)
{
    const int16_t slot = NewTrack(10000);
    ASSERT_EQ(mStore->AppendTrackPoints(slot, Points(0, 250)), 0);
    EXPECT_EQ(Count(slot), 250);
    EXPECT_EQ(StoredChunks(), 1u);
    Restart();
    // No header was saved: the chunk alone makes a track again, without a
    // name, with the limit of its chunks.
    EXPECT_EQ(Count(slot), 200);
    int16_t limit = 0;
    mStore->GetTrackPointLimit(slot, limit);
    EXPECT_EQ(limit, 200);

    // The limit came back as 200, so it is raised before the append; otherwise the 50 new points
    // would push out the oldest 50.
    ASSERT_EQ(mStore->SetTrackPointLimit(slot, 10000), 0);
    ASSERT_EQ(mStore->SetTrackName(slot, tString("Morning")), 0);
    ASSERT_EQ(mStore->AppendTrackPoints(slot, Points(200, 50)), 0);
    ASSERT_EQ(mStore->SaveTrack(slot), 0);
    Restart();
    EXPECT_EQ(Count(slot), 250);
    EXPECT_EQ(FirstAndLast(slot), (std::vector<int32_t>{0, 249}));
    tString name;
    mStore->GetTrackName(slot, name);
    EXPECT_EQ(Text(name), "Morning");
    tPointList all;
    ASSERT_EQ(mStore->GetTrackPoints(slot, 0, 250, all), 0);
    EXPECT_TRUE(all.Equals(Points(0, 250)));
    EXPECT_TRUE(mStore->CheckInvariants());
}

TEST_F(Tracks, TheLimitKeepsTheNewestPoints)
{
    const int16_t slot = NewTrack(300);
    ASSERT_EQ(mStore->AppendTrackPoints(slot, Points(0, 300)), 0);
    ASSERT_EQ(mStore->SaveTrack(slot), 0);
    // 300 points fill one chunk and half of the next; the save writes the half one as well.
    EXPECT_EQ(StoredChunks(), 2u);
    ASSERT_EQ(mStore->AppendTrackPoints(slot, Points(300, 50)), 0);
    EXPECT_EQ(Count(slot), 300);
    // 350 points were appended and 300 may stay, so index 50 is the oldest. The first chunk still
    // holds 50 to 199 and cannot go yet.
    EXPECT_EQ(FirstAndLast(slot), (std::vector<int32_t>{50, 349}));
    EXPECT_EQ(StoredChunks(), 2u);  // nothing dropped from the store yet
    ASSERT_EQ(mStore->AppendTrackPoints(slot, Points(350, 200)), 0);
    EXPECT_EQ(FirstAndLast(slot), (std::vector<int32_t>{250, 549}));
    // The first chunk is dropped with its object; the second, now full, is
    // stored again; the newest 150 points wait for the save.
    EXPECT_EQ(StoredChunks(), 1u);

    // More points than the limit at once: only the newest limit of them.
    ASSERT_EQ(mStore->AppendTrackPoints(slot, Points(1000, 400)), 0);
    EXPECT_EQ(FirstAndLast(slot), (std::vector<int32_t>{1100, 1399}));
    ASSERT_EQ(mStore->SaveTrack(slot), 0);
    Restart();
    EXPECT_EQ(FirstAndLast(slot), (std::vector<int32_t>{1100, 1399}));
    EXPECT_TRUE(mStore->CheckInvariants());

    tPointList none;
    // 250 + 51 is one past the 300 points held; the whole request is refused, not shortened to 50.
    EXPECT_EQ(mStore->GetTrackPoints(slot, 250, 51, none), 2);
    EXPECT_EQ(none.count, 0);
}

TEST_F(Tracks, ChunkBytesMatchTheirImage)
{
    // Absolute first point, a difference pair, a jump beyond 32767 m, a
    // break, and a difference across the date line.
    const int16_t slot = 4;
    tPointList list;
    list.SetCount(5);
    const tMercatorPoint p[] = {{100, 200}, {110, 190}, {200000, 190}, {200001, 19970000}, {200001, -19970000}};
    const bool joined[] = {true, true, true, false, true};
    for (int16_t i = 0; i < 5; ++i) {
        list.points[i] = p[i];
        list.SetFlag(i, joined[i]);
    }
    // The chunk key is 9: eight full chunks go first (and are dropped).
    int16_t made = -1;
    for (int16_t s = 0; s <= slot; ++s) ASSERT_EQ(mStore->NewTrack(made), 0);
    // The nine appends fill keys 0 to 8, so the special list opens key 9. A limit of 205 keeps the
    // last full chunk and these five points.
    ASSERT_EQ(mStore->SetTrackPointLimit(slot, 205), 0);
    for (int32_t i = 0; i < 9; ++i) ASSERT_EQ(mStore->AppendTrackPoints(slot, Points(i * 200, 200)), 0);
    ASSERT_EQ(mStore->AppendTrackPoints(slot, list), 0);
    ASSERT_EQ(mStore->SaveTrack(slot), 0);
    const std::vector<uint8_t> expected = {
        0x5A, 0x04, 0x34, 0x00, 0x04, 0x00, 0x09, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x80, 0x01, 0x00, 0x64, 0x00,
        0x00, 0x00, 0xC8, 0x00, 0x00, 0x00, 0xF6, 0xFF, 0x0A, 0x00, 0x00, 0x80, 0x01, 0x00, 0x40, 0x0D, 0x03, 0x00,
        0xBE, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x41, 0x0D, 0x03, 0x00, 0xD0, 0xB7, 0x30, 0x01, 0x8A, 0x02,
        0x00, 0x00, 0x0B, 0xF7};
    const std::vector<uint8_t> image = ReadFileBytes(mPath);
    bool found = false;
    for (int32_t at : FindObjects(image, kObjectTrackPoints)) {
        if (std::equal(expected.begin(), expected.end(), image.begin() + at)) found = true;
    }
    EXPECT_TRUE(found);
    Restart();
    tPointList back;
    ASSERT_EQ(mStore->GetTrackPoints(slot, Count(slot) - 5, 5, back), 0);
    EXPECT_TRUE(back.Equals(list));
}

TEST_F(Tracks, LoadRules)
{
    // Builds one chunk object by hand: slot, key and point count, low byte first, then 12 bytes a
    // point. Each point is written in full, not as a difference, with x 0 and y = key * 1000 + i,
    // so y tells which chunk a loaded point came from.
    auto chunk = [](int16_t slot, int32_t key, int32_t points) {
        std::vector<uint8_t> p = {static_cast<uint8_t>(slot), 0};
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(key >> (8 * i)));
        p.push_back(static_cast<uint8_t>(points));
        p.push_back(static_cast<uint8_t>(points >> 8));
        for (int32_t i = 0; i < points; ++i) {
            const uint8_t abs[] = {0x00, 0x80, 0x01, 0x00};
            p.insert(p.end(), abs, abs + 4);
            const int32_t y = key * 1000 + i;
            for (int b = 0; b < 4; ++b) p.push_back(static_cast<uint8_t>(y >> (8 * b)));
            for (int b = 0; b < 4; ++b) p.push_back(0);
        }
        return MakeObject(kObjectTrackPoints, p);
    };
    // The store must let go of the file before the test replaces it; the new content is loaded
    // when it is opened again.
    mStore.reset();
    std::vector<uint8_t> image(kDataFileSize, 0xFF);
    size_t at = 0;
    // The keys of slot 2 stand in the file as 4, 7, 5, so the loader has to order them itself.
    for (const auto& o : {chunk(2, 4, 200), chunk(2, 7, 30), chunk(2, 5, 200), chunk(3, 0, 201), chunk(100, 0, 1)}) {
        std::memcpy(image.data() + at, o.data(), o.size());
        at += o.size();
    }
    WriteFileBytes(mPath, image);
    mStore = OpenStore(mPath);
    int16_t count = 0;
    mStore->GetTrackCount(count);
    EXPECT_EQ(count, 1);  // 201 points and slot 100 are refused
    int16_t limit = 0;
    mStore->GetTrackPointLimit(2, limit);
    // Three chunks of 200 give the limit, though the last holds only 30 points and 430 are loaded.
    EXPECT_EQ(limit, 600);
    ASSERT_EQ(Count(2), 430);
    tPointList all;
    ASSERT_EQ(mStore->GetTrackPoints(2, 0, 430, all), 0);
    EXPECT_EQ(all.points[0].y, 4000);
    EXPECT_EQ(all.points[200].y, 5000);
    EXPECT_TRUE(all.IsFlagSet(200));   // key 5 follows key 4
    EXPECT_EQ(all.points[400].y, 7000);
    EXPECT_FALSE(all.IsFlagSet(400));  // key 6 is missing: the line breaks
    EXPECT_TRUE(all.IsFlagSet(401));
    EXPECT_TRUE(mStore->CheckInvariants());
}

TEST_F(Tracks, DeletingReturnsTheBudgetAndErasesEveryObject)
{
    const int16_t a = NewTrack(1000);
    const int16_t b = NewTrack(1000);
    ASSERT_EQ(mStore->AppendTrackPoints(a, Points(0, 450)), 0);
    ASSERT_EQ(mStore->SetTrackName(a, tString("A")), 0);
    ASSERT_EQ(mStore->SaveTrack(a), 0);
    // Two tracks, one character of name, and three chunks of 200, 200 and 50 points.
    EXPECT_EQ(mStore->Budget(), 2 * kChargeTrack + 1 + 3 * kChargeChunk);
    mStore->DeleteTrack(a);
    // Track b has no points and was not saved, so only its own charge remains and the file holds
    // no header or chunk.
    EXPECT_EQ(mStore->Budget(), kChargeTrack);
    const std::vector<uint8_t> image = ReadFileBytes(mPath);
    EXPECT_TRUE(FindObjects(image, kObjectTrackPoints).empty());
    EXPECT_TRUE(FindObjects(image, kObjectTrackHeader).empty());
    int16_t position = -1;
    ASSERT_EQ(mStore->GetTrackListPosition(b, position), 0);
    EXPECT_EQ(position, 0);
    mStore->DeleteAllTracks();
    EXPECT_EQ(mStore->Budget(), 0);
}

}  // namespace
