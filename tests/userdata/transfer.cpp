// User-data transfer: archives and packed buffers written from one store and
// read into another, second loads that add nothing, inputs cut at every byte
// and with counts out of range, store refusals, progress mails, and saving and
// loading "Data.usr" on the card image through the drive manager and the FAT
// layer (read back with mtools).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/service_registry.h"
#include "storage/card_image.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/file_stream.h"
#include "storage/flash_client.h"
#include "storage/flash_programmer_task.h"
#include "storage/flash_task.h"
#include "storage/raw_drive_device.h"
#include "storage/storage_paths.h"
#include "support/oracle.h"
#include "support/store_support.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"
#include "userdata/trail_simplify.h"
#include "userdata/transfer.h"

namespace {

// A stream that grows a byte vector while it is written.
class tVectorStream final : public tBufferedStream {
public:
    tVectorStream() : tBufferedStream(false)
    {
        // The vector must not start empty: Overflow grows it by doubling, and twice nothing would
        // give the writer no room.
        mBytes.resize(256);
        SetBuffer(mBytes.data(), static_cast<int32_t>(mBytes.size()));
    }
    bool Underflow() override { return false; }
    bool Overflow() override
    {
        // Growing may move the vector's storage, so the base class is handed the new address and
        // size before writing goes on. The first overflow takes the buffer from 256 to 512 bytes.
        mBytes.resize(mBytes.size() * 2);
        Rebuffer(mBytes.data(), static_cast<int32_t>(mBytes.size()));
        return true;
    }
    [[nodiscard]] std::vector<uint8_t> Bytes() const
    {
        // Only the part up to the write position is data; the rest of the vector is spare room.
        return {mBytes.begin(), mBytes.begin() + WritePosition()};
    }

private:
    std::vector<uint8_t> mBytes;
};

// Copies just the first n bytes into a block of their own, so a reader that runs past a cut leaves
// the block instead of finding the rest of the input. For n = 0 the block still has one byte,
// which keeps the pointer usable while the length passed beside it says 0.
tSharedRef<uint8_t> Block(const std::vector<uint8_t>& bytes, size_t n)
{
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(n > 0 ? n : 1));
    if (n > 0) std::memcpy(block.Get(), bytes.data(), n);
    return block;
}

// Reads the first n bytes as a file would be read (zeros past its end).
int32_t ReadArchive(const std::vector<uint8_t>& bytes, size_t n, uint16_t mask = kTransferAll,
                    tMailboxHandle reply = kMailboxNone)
{
    tFileStream stream;
    stream.OpenMemory(Block(bytes, n), static_cast<int32_t>(n));
    // The transfer functions take no store argument. They work on the one installed with
    // DataStoreInstall, so a test picks the target by calling Use first.
    return ReadUserDataArchive(mask, stream, reply);
}

int32_t Unpack(const std::vector<uint8_t>& bytes, size_t n, uint16_t mask = kTransferAll,
               tMailboxHandle reply = kMailboxNone)
{
    // The length is told apart from the block, and here the two agree, except that an empty input
    // has a block of one byte.
    tTransferBuffer buffer;
    buffer.bytes = Block(bytes, n);
    buffer.length = static_cast<int32_t>(n);
    return UnpackUserData(buffer, mask, reply);
}

std::vector<uint8_t> WriteArchive(uint16_t mask, tMailboxHandle reply = kMailboxNone)
{
    tVectorStream stream;
    // The result code and the stream's own failure flag are checked separately, so a write error
    // that the archive writer did not report would still fail the test.
    EXPECT_EQ(WriteUserDataArchive(mask, stream, reply), kTransferDone);
    EXPECT_FALSE(stream.Failed());
    return stream.Bytes();
}

std::vector<uint8_t> Pack(tMailboxHandle reply = kMailboxNone)
{
    tTransferBuffer buffer;
    EXPECT_EQ(PackUserData(buffer, reply), kTransferDone);
    // A pack that produced no block gives an empty vector, so callers never form a range from a
    // null pointer.
    if (buffer.bytes == nullptr) return {};
    return {buffer.bytes.Get(), buffer.bytes.Get() + buffer.length};
}

// Spells out the waypoint's fields but not its slot, because the same waypoint may sit in another
// slot after a load. The creation time is included, as it alone can tell two waypoints apart.
std::string Line(const tWaypointRecord& w)
{
    return std::to_string(w.position.y) + "," + std::to_string(w.position.x) + " " + std::to_string(w.altitude) +
           " " + Text(w.name) + "|" + Text(w.comment) + " " + std::to_string(w.created) + " " +
           std::to_string(w.symbol) + " " + std::to_string(w.kind);
}

// The store's user data as text, one section per mask bit.
struct tDump {
    std::vector<std::string> waypoints, routes, icons, tracks;
    // Compares the four lists in order, so a load that brought the right records in another order
    // counts as different.
    bool operator==(const tDump&) const = default;
};

// Walks each kind of record by its list position and turns it into text. Status codes are not
// checked: a getter that fails leaves the starting values in the line, and the comparison with the
// expected text then shows it.
tDump Dump(tDataStore& s)
{
    tDump d;
    int16_t n = 0;
    s.GetWaypointCount(n);
    for (int16_t i = 0; i < n; ++i) {
        int16_t slot = 0;
        tWaypointRecord w;
        // Lists are numbered by position while records are read by slot, so each position is first
        // turned into a slot.
        s.GetWaypointIndexAt(i, slot);
        s.GetWaypoint(slot, w);
        d.waypoints.push_back(Line(w));
    }
    s.GetRouteCount(n);
    for (int16_t j = 0; j < n; ++j) {
        int16_t slot = 0, points = 0;
        uint8_t direction = 0;
        tString name;
        s.GetRouteIndexAt(j, slot);
        s.GetRouteName(slot, name);
        s.GetRouteDirection(slot, direction);
        s.GetRoutePointCount(slot, points);
        std::string line = Text(name) + " dir " + std::to_string(direction) + ":";
        // Route points are slots of waypoints. They are resolved and written as whole waypoints,
        // so routes from two stores compare equal even when their waypoints were given different
        // slots.
        for (int16_t k = 0; k < points; ++k) {
            int16_t p = 0;
            tWaypointRecord w;
            s.GetRoutePoint(slot, k, p);
            s.GetWaypoint(p, w);
            line += " [" + Line(w) + "]";
        }
        d.routes.push_back(line);
    }
    s.GetIconCount(n);
    for (int16_t j = 0; j < n; ++j) {
        // Icons are read directly by position; there is no slot to look up as for the other three
        // kinds.
        tIconRecord icon;
        s.GetIcon(j, icon);
        d.icons.push_back(std::to_string(icon.position.y) + "," + std::to_string(icon.position.x) + " " +
                          std::to_string(icon.symbol));
    }
    s.GetTrackCount(n);
    for (int16_t j = 0; j < n; ++j) {
        int16_t slot = 0, points = 0, limit = 0;
        uint8_t visible = 0;
        uint16_t colour = 0;
        uint8_t display = 0;
        tString name;
        s.GetTrackIndexAt(j, slot);
        s.GetTrackName(slot, name);
        s.GetTrackVisibility(slot, visible);
        s.GetTrackPointLimit(slot, limit);
        s.GetTrackPointCount(slot, points);
        s.GetTrackDisplay(slot, colour, display);
        std::string line = Text(name) + " vis " + std::to_string(visible) + " limit " + std::to_string(limit) +
                           " colour " + std::to_string(colour) + "/" + std::to_string(display) + ":";
        // All points are fetched in one call and written as y,x, with a "j" after each that is
        // joined to the one before it.
        tPointList list;
        s.GetTrackPoints(slot, 0, points, list);
        for (int16_t i = 0; i < points; ++i)
            line += " " + std::to_string(list.points[i].y) + "," + std::to_string(list.points[i].x) +
                    (list.IsFlagSet(i) ? "j" : "");
        d.tracks.push_back(line);
    }
    return d;
}

tPointList Points(int32_t first, int32_t n)
{
    tPointList list;
    list.SetCount(static_cast<int16_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        // Each index moves y up by 40 and x down by 25, so index 2 is 3000080,99950. Every ninth
        // index, 0 included, starts a new line. Since both follow the absolute index, a track
        // appended in parts equals one made in a single call.
        list.points[i] = {3000000 + (first + i) * 40, 100000 - (first + i) * 25};
        list.SetFlag(static_cast<int16_t>(i), (first + i) % 9 != 0);
    }
    return list;
}

// The store a test works on, installed as the program's store.
class TransferTest : public ::testing::Test {
protected:
    void SetUp() override { Use(dir.File("a.dat")); }
    // The installed pointer is cleared before the store is destroyed, so the program is not left
    // with a pointer to a dead store.
    void TearDown() override
    {
        (void)DataStoreInstall(nullptr);
        store.reset();
    }
    // Switches the test to the store on another file, or loads the same file afresh. The old store
    // is uninstalled first and the new one installed only once it is open. Waypoint slots obtained
    // before the call belong to the old store.
    void Use(const std::string& path)
    {
        (void)DataStoreInstall(nullptr);
        store = OpenStore(path);
        (void)DataStoreInstall(store.get());
    }

    int16_t AddWaypoint(int32_t n, const char* name)
    {
        int16_t slot = -1;
        EXPECT_EQ(store->AddWaypoint(MakeWaypoint(n, name), slot), 0);
        return slot;
    }
    // The helpers that use ASSERT return nothing, as gtest requires. A failed ASSERT leaves only
    // the helper; the calling test goes on.
    void AddRoute(const char* name, uint8_t direction, const std::vector<int16_t>& points)
    {
        int16_t slot = -1;
        ASSERT_EQ(store->NewRoute(slot), 0);
        ASSERT_EQ(store->SetRouteName(slot, tString(name)), 0);
        ASSERT_EQ(store->SetRouteDirection(slot, direction), 0);
        // Position k equals the number of points already there, so each insert is an append and
        // the given order is kept.
        for (size_t k = 0; k < points.size(); ++k)
            ASSERT_EQ(store->InsertRoutePoint(slot, static_cast<int16_t>(k), points[k]), 0);
        ASSERT_EQ(store->SaveRoute(slot), 0);
    }
    void AddTrack(const char* name, uint8_t visible, int16_t limit, int32_t points)
    {
        int16_t slot = -1;
        ASSERT_EQ(store->NewTrack(slot), 0);
        ASSERT_EQ(store->SetTrackName(slot, tString(name)), 0);
        ASSERT_EQ(store->SetTrackVisibility(slot, visible), 0);
        ASSERT_EQ(store->SetTrackPointLimit(slot, limit), 0);
        // Points go in by at most 300 at a time: 450 become 300 and 150, and a track of 0 points
        // skips the loop. Passing h as the first index keeps the sequence unbroken across the
        // parts.
        for (int32_t h = 0; h < points; h += 300)
            ASSERT_EQ(store->AppendTrackPoints(slot, Points(h, std::min(300, points - h))), 0);
        ASSERT_EQ(store->SaveTrack(slot), 0);
    }
    // Waypoints (one differing from another only in its creation time),
    // routes (one without points), icons and tracks of 0, 1 and 450 points.
    void Fill()
    {
        std::vector<int16_t> w;
        for (int32_t n = 0; n < 5; ++n) w.push_back(AddWaypoint(n, ("Mark " + std::to_string(n)).c_str()));
        // The twin equals "Mark 2" except for 60 added to its creation time, and the route "Back"
        // uses it. A load that merged the two would change both the waypoint list and that route.
        tWaypointRecord twin = MakeWaypoint(2, "Mark 2");
        twin.created += 60;
        int16_t slot = -1;
        ASSERT_EQ(store->AddWaypoint(twin, slot), 0);
        // The routes use marks 0, 1, 2, 3 and the twin, five different waypoints, with mark 0 used
        // twice. "Mark 4" is in no route, so it travels only with the waypoint section.
        AddRoute("Harbour run", 0, {w[0], w[1], w[2]});
        AddRoute("Back", 1, {w[3], w[0], slot});
        AddRoute("Empty", 0, {});
        for (int32_t n = 0; n < 3; ++n) {
            int16_t index = 0;
            ASSERT_EQ(store->AddIcon({{500000 + n, 600000 - n}, 10 + n}, index, true), 0);
        }
        // The point counts cover a track without any list, one with a single point, and one that
        // needs more than two lists of 200.
        AddTrack("Nothing", 1, 100, 0);
        AddTrack("Single", 0, 100, 1);
        AddTrack("Long", 1, 1000, 450);
    }

    // The folder is declared before the store so that it outlives it; its files are removed last.
    tScratchDir dir;
    std::unique_ptr<tDataStore> store;
};

// Hand-made inputs (the fuzzer's seeds): the same content as an archive and
// as a packet loads the same records.
TEST_F(TransferTest, HandMadeArchiveAndPacketLoadTheSameRecords)
{
    const std::string seeds = std::string(UNITSIM_SOURCE_DIR) + "/fuzz/corpus/usr_archive/";
    const std::vector<uint8_t> archive = ReadFileBytes(seeds + "all_sections.usr");
    const std::vector<uint8_t> packed = ReadFileBytes(seeds + "all_sections.packed");
    // An empty read stops the test here, before an unreadable seed could be taken for a malformed
    // archive.
    ASSERT_FALSE(archive.empty());
    ASSERT_EQ(ReadArchive(archive, archive.size()), kTransferDone);
    const tDump loaded = Dump(*store);
    // The first bar that does not belong to a name or comment is put in by Line. In the second
    // entry the name is "|1|Buoy" with its page marker written out, the last bar is the separator,
    // and the comment is empty.
    EXPECT_EQ(loaded.waypoints, (std::vector<std::string>{"1000,-2000 12 Pier|note~1~2 700000000 5 1",
                                                          "1017,-2031 12 |1|Buoy| 700000000 5 1",
                                                          "5000,7000 12 Reef| 700000000 5 1"}));
    ASSERT_EQ(loaded.routes.size(), 1u);
    // Only the first 18 characters are compared, which is exactly the name and direction: 11 for
    // "Harbour run" and 7 for " dir 1:".
    EXPECT_EQ(loaded.routes[0].substr(0, 18), "Harbour run dir 1:");
    EXPECT_EQ(loaded.icons, std::vector<std::string>{"500000,600000 12"});
    EXPECT_EQ(loaded.tracks, std::vector<std::string>{
                                 "Trail 1 vis 1 limit 100 colour 65535/13: 3000000,100000 3000040,99975j 3000080,99950j"});
    // The packet goes into a new, empty store. In the first one its records would already be
    // present and the load would prove nothing.
    Use(dir.File("b.dat"));
    ASSERT_EQ(Unpack(packed, packed.size()), kTransferDone);
    EXPECT_EQ(Dump(*store), loaded);
    EXPECT_EQ(ReadArchive(ReadFileBytes(seeds + "version3.usr"), 12), kTransferMalformed);
}

TEST_F(TransferTest, MaskZeroWritesTwelveBytes)
{
    Fill();
    // The store is full, so the zeros come from the mask alone. Version 2, a zero field and four
    // section counts are six fields of 16 bits, 12 bytes together.
    EXPECT_EQ(WriteArchive(0), (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(TransferTest, TracksAreWrittenInListsOfTwoHundred)
{
    AddTrack("Long", 1, 1000, 450);
    AddTrack("Nothing", 1, 100, 0);
    const std::vector<uint8_t> bytes = WriteArchive(kTransferTracks);
    // Header and empty sections, then name "Long", visible, N 450, limit 1000.
    size_t at = 2 + 2 + 2 + 2 + 2 + 2;
    // The two bytes just before this position are the track count, the last of the fixed fields
    // when the other sections are empty.
    ASSERT_EQ(bytes[at - 2], 2);
    // A name is a 32-bit length and its characters: 4 + 4 for "Long", then one byte of visibility.
    // That puts N at 12 + 9 = 21, and N and the limit take four bytes more.
    at += 4 + 4 + 1;
    EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, 450);
    at += 4;
    // Each list starts with its own 16-bit count, followed by 9 bytes a point: y, x and the join
    // byte. A full list is therefore 2 + 1800 bytes, and the short one 2 + 450.
    for (int32_t expected : {200, 200, 50}) {
        EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, expected);
        at += 2 + size_t(expected) * 9;
    }
    // "Nothing": name, visible, N 0, limit 100 and no list.
    at += 4 + 7 + 1;
    EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, 0);
    // Only N and the limit of "Nothing" are left, so nothing may follow them. With these two
    // tracks the archive is 4097 bytes long.
    EXPECT_EQ(at + 4, bytes.size());
}

// Every mask written from a full store and read into an empty one; a second
// load adds nothing.
TEST_F(TransferTest, ArchiveRoundTripsEachSectionAndASecondLoadAddsNothing)
{
    Fill();
    const tDump original = Dump(*store);
    // The cast on the combined mask is needed because | yields an int, and all entries of a braced
    // list must have one type for the loop to compile.
    for (uint16_t mask : {kTransferAll, kTransferWaypoints, kTransferRoutes, kTransferIcons, kTransferTracks,
                          uint16_t(kTransferWaypoints | kTransferTracks)}) {
        SCOPED_TRACE(mask);
        // The turn before left a "b" store installed, so the full one is opened again before
        // writing.
        Use(dir.File("a.dat"));
        const std::vector<uint8_t> bytes = WriteArchive(mask);
        // The file name contains the mask, so every turn reads into a store that starts empty.
        Use(dir.File(("b" + std::to_string(mask) + ".dat").c_str()));
        ASSERT_EQ(ReadArchive(bytes, bytes.size()), kTransferDone);
        const tDump loaded = Dump(*store);
        // A section that was not asked for must be empty, not merely different from the original.
        EXPECT_EQ(loaded.routes, (mask & kTransferRoutes) ? original.routes : std::vector<std::string>{});
        EXPECT_EQ(loaded.icons, (mask & kTransferIcons) ? original.icons : std::vector<std::string>{});
        EXPECT_EQ(loaded.tracks, (mask & kTransferTracks) ? original.tracks : std::vector<std::string>{});
        if (mask & kTransferWaypoints) {
            EXPECT_EQ(loaded.waypoints, original.waypoints);
        } else if (mask & kTransferRoutes) {
            // The routes bring the waypoints they use (each once).
            EXPECT_EQ(loaded.waypoints.size(), 5u);
        } else {
            EXPECT_TRUE(loaded.waypoints.empty());
        }
        // The same bytes are read again into the store that already has them; each record has to
        // be recognised as present, down to the routes and tracks.
        ASSERT_EQ(ReadArchive(bytes, bytes.size()), kTransferDone);
        EXPECT_EQ(Dump(*store), loaded);
        // The store survives a restart with the same content.
        Use(dir.File(("b" + std::to_string(mask) + ".dat").c_str()));
        EXPECT_EQ(Dump(*store), loaded);
    }
}

TEST_F(TransferTest, ReadingWithAMaskStoresOnlyThoseSectionsAndKeepsInStep)
{
    Fill();
    const tDump original = Dump(*store);
    const std::vector<uint8_t> bytes = WriteArchive(kTransferAll);
    Use(dir.File("b.dat"));
    // The archive holds all four sections, and the unwanted waypoints and routes come first. They
    // must still be read through: skipping them without counting their bytes would make the icons
    // start at the wrong place.
    ASSERT_EQ(ReadArchive(bytes, bytes.size(), kTransferIcons | kTransferTracks), kTransferDone);
    const tDump loaded = Dump(*store);
    EXPECT_TRUE(loaded.waypoints.empty());
    EXPECT_TRUE(loaded.routes.empty());
    EXPECT_EQ(loaded.icons, original.icons);
    EXPECT_EQ(loaded.tracks, original.tracks);
}

TEST_F(TransferTest, WaypointDifferingOnlyInCreationTimeIsAdded)
{
    AddWaypoint(1, "Buoy");
    const std::vector<uint8_t> bytes = WriteArchive(kTransferWaypoints);
    // The waypoint is taken out and put back one unit older, so the archive and the store differ
    // in that field alone. A count of 1 would mean that the creation time was ignored in the
    // comparison.
    store->DeleteAllWaypoints();
    tWaypointRecord older = MakeWaypoint(1, "Buoy");
    older.created -= 1;
    int16_t slot = -1;
    ASSERT_EQ(store->AddWaypoint(older, slot), 0);
    ASSERT_EQ(ReadArchive(bytes, bytes.size()), kTransferDone);
    int16_t count = 0;
    store->GetWaypointCount(count);
    EXPECT_EQ(count, 2);
}

// Cut at every byte: the answer is 2 and the store holds what it held.
TEST_F(TransferTest, CutOffArchiveOrPacketAnswersTwoAndStoresNothing)
{
    Fill();
    const std::vector<uint8_t> archive = WriteArchive(kTransferAll);
    const std::vector<uint8_t> packed = Pack();
    Use(dir.File("b.dat"));
    // The store is given a record first, so the dump also shows whether a failed load removed or
    // changed something, not just whether it added something.
    AddWaypoint(77, "Already here");
    const tDump before = Dump(*store);
    // Every length from 0 to one byte short of the whole is tried. Cuts near the end leave most
    // records complete, so an unchanged store means that nothing is stored until the input has
    // been read to its end.
    for (size_t n = 0; n < archive.size(); ++n) {
        ASSERT_EQ(ReadArchive(archive, n), kTransferMalformed) << "archive cut at " << n;
        ASSERT_EQ(Dump(*store), before) << "archive cut at " << n;
    }
    for (size_t n = 0; n < packed.size(); ++n) {
        ASSERT_EQ(Unpack(packed, n), kTransferMalformed) << "packet cut at " << n;
        ASSERT_EQ(Dump(*store), before) << "packet cut at " << n;
    }
    // The loop stops before the full length; this shows that the same bytes uncut are accepted and
    // that the failed attempts left the store able to load.
    EXPECT_EQ(ReadArchive(archive, archive.size()), kTransferDone);
}

// Little-endian pieces of hand-made inputs.
void Put16(std::vector<uint8_t>& b, int32_t v)
{
    // The low byte goes first. A negative value keeps its bit pattern, so -1 becomes FF FF and
    // reads back as -1 from a signed 16-bit field.
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, int32_t v)
{
    for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
}

TEST_F(TransferTest, ForeignVersionsAndCountsOutOfRangeAnswerTwo)
{
    // Sections after the header, each as counts of W, R, I, T.
    auto archive = [](int32_t version, const std::vector<uint8_t>& sections) {
        // Version, a zero field, then the sections as given. Nothing is checked here, so a case
        // can put any counts behind a valid header.
        std::vector<uint8_t> b;
        Put16(b, version);
        Put16(b, 0);
        b.insert(b.end(), sections.begin(), sections.end());
        return b;
    };
    auto counts = [](int32_t w, int32_t r, int32_t i, int32_t t) {
        std::vector<uint8_t> b;
        for (int32_t c : {w, r, i, t}) Put16(b, c);
        return b;
    };
    // One track "T" with N points announced and the lists given.
    auto track = [](int32_t n, int32_t limit, const std::vector<int32_t>& lists) {
        // N and the lists are given separately so that they can contradict each other: track(5,
        // 10, {6}) announces five points and then sends a list of six. The name is "T" with length
        // 1, the visibility is 1, and point i lies at i,i and is joined.
        std::vector<uint8_t> b;
        for (int32_t c : {0, 0, 0, 1}) Put16(b, c);  // no waypoints, routes or icons; one track
        Put32(b, 1);
        b.push_back('T');
        b.push_back(1);
        Put16(b, n);
        Put16(b, limit);
        for (int32_t count : lists) {
            Put16(b, count);
            for (int32_t i = 0; i < count; ++i) {
                Put32(b, i);
                Put32(b, i);
                b.push_back(1);
            }
        }
        return b;
    };
    // No waypoints, one route with an empty name, 101 points announced, direction 0. The input
    // ends there.
    std::vector<uint8_t> route;  // one route announcing 101 points
    Put16(route, 0);
    Put16(route, 1);
    Put32(route, 0);
    Put16(route, 101);
    route.push_back(0);
    struct tCase {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Most cases step just outside a bound: the highest counts are 1000 waypoints, 100 routes, 100
    // points in a route, 1000 icons, 100 tracks and 10000 points in a track. Negative counts are
    // tried as well, since the fields are signed. A list of 0 points is refused because it would
    // not bring the track any closer to its N.
    const tCase cases[] = {
        {"version 3", archive(3, counts(0, 0, 0, 0))},
        {"version 1", archive(1, counts(0, 0, 0, 0))},
        {"1001 waypoints", archive(2, counts(1001, 0, 0, 0))},
        {"negative waypoint count", archive(2, counts(-1, 0, 0, 0))},
        {"101 routes", archive(2, counts(0, 101, 0, 0))},
        {"route of 101 points", archive(2, route)},
        {"1001 icons", archive(2, counts(0, 0, 1001, 0))},
        {"101 tracks", archive(2, counts(0, 0, 0, 101))},
        {"empty point list", archive(2, track(5, 10, {0}))},
        {"list past the track's count", archive(2, track(5, 10, {6}))},
        {"track of 10001 points", archive(2, track(10001, 10000, {}))},
        {"negative point limit", archive(2, track(1, -1, {1}))},
        {"string longer than 1024", archive(2, [] {
             // All 5000 characters are there, and the route and the remaining sections are
             // completed after them. The input is not cut short, so the length of the name is the
             // only thing to object to.
             std::vector<uint8_t> b;
             Put16(b, 0);
             Put16(b, 1);
             Put32(b, 5000);
             b.resize(b.size() + 5000, 'a');
             Put16(b, 0);
             b.push_back(0);
             Put16(b, 0);
             Put16(b, 0);
             return b;
         }())},
    };
    AddWaypoint(5, "Kept");
    const tDump before = Dump(*store);
    for (const tCase& c : cases) {
        EXPECT_EQ(ReadArchive(c.bytes, c.bytes.size()), kTransferMalformed) << c.what;
        EXPECT_EQ(Dump(*store), before) << c.what;
    }
    // The well-formed neighbours of the track cases load.
    const std::vector<uint8_t> good = archive(2, track(5, 10, {3, 2}));
    EXPECT_EQ(ReadArchive(good, good.size()), kTransferDone);
    EXPECT_EQ(Dump(*store).tracks.size(), 1u);
}

TEST_F(TransferTest, PackedTextsAndLengthsAreBounded)
{
    struct tCase {
        const char* what;
        int32_t textCount;
        bool ok;
    };
    const tCase cases[] = {{"empty name", 0, true}, {"1024 characters", 1024, true},
                           {"1025 characters", 1025, false}, {"negative count", -5, false},
                           {"count past the end", 1 << 30, false}};
    for (const tCase& c : cases) {
        // A packet with one route: no waypoints, the name, no points, a true direction, then no
        // icons and no tracks. Only the name's character count changes from case to case.
        std::vector<uint8_t> b;
        Put16(b, 2);
        Put16(b, 0);
        Put16(b, 0);  // waypoints
        Put16(b, 1);  // one route
        Put32(b, c.textCount);
        // The text is really there for 1024 and 1025 characters, so the second is refused for its
        // length. For a count of 2 to the power 30 no text is added; the reader has to compare the
        // count with what is left before it uses it.
        if (c.textCount > 0 && c.textCount <= 2000) b.resize(b.size() + size_t(c.textCount), 'R');
        Put16(b, 0);
        b.push_back(0xFF);
        Put16(b, 0);
        Put16(b, 0);
        EXPECT_EQ(Unpack(b, b.size()), c.ok ? kTransferDone : kTransferMalformed) << c.what;
    }
    // A length beyond the block.
    std::vector<uint8_t> header;
    for (int32_t v : {2, 0, 0, 0, 0, 0}) Put16(header, v);
    tTransferBuffer buffer;
    buffer.bytes = Block(header, header.size());
    // The block has 12 bytes but the length says 13. The length is not to be believed beyond the
    // block; with 12 the same bytes load as an empty packet.
    buffer.length = static_cast<int32_t>(header.size()) + 1;
    EXPECT_EQ(UnpackUserData(buffer, kTransferAll, kMailboxNone), kTransferMalformed);
    buffer.length = static_cast<int32_t>(header.size());
    EXPECT_EQ(UnpackUserData(buffer, kTransferAll, kMailboxNone), kTransferDone);
}

TEST_F(TransferTest, PackedBufferRoundTripsAndASecondImportAddsNothing)
{
    Fill();
    const tDump original = Dump(*store);
    const std::vector<uint8_t> packed = Pack();
    // Booleans and join bits travel as 0x00 or 0xFF: the direction of the
    // first route follows its name.
    ASSERT_GT(packed.size(), 12u);
    Use(dir.File("b.dat"));
    ASSERT_EQ(Unpack(packed, packed.size()), kTransferDone);
    EXPECT_EQ(Dump(*store), original);
    ASSERT_EQ(Unpack(packed, packed.size()), kTransferDone);
    EXPECT_EQ(Dump(*store), original);
    // A packed waypoint alone.
    uint8_t bytes[4096];
    const tWaypointRecord w = MakeWaypoint(9, "Solo");
    const int16_t n = PackWaypoint(bytes, sizeof bytes, w);
    // The parts add up to 40 bytes. Both functions answer the number of bytes used, and 0 when the
    // room or the input is too small.
    EXPECT_EQ(n, 4 * 3 + 4 + 4 + 4 + 6 + 4 + 4 + 2);
    tWaypointRecord back;
    EXPECT_EQ(UnpackWaypoint(bytes, n, back), n);
    EXPECT_TRUE(back.Equals(w));
    // One byte less is enough to fail, in reading and in writing alike, so a caller can take 0 as
    // the sign that nothing usable was produced.
    EXPECT_EQ(UnpackWaypoint(bytes, n - 1, back), 0);
    EXPECT_EQ(PackWaypoint(bytes, n - 1, w), 0);
}

TEST_F(TransferTest, ExportThatDoesNotFitAnswersOne)
{
    // Five tracks at the highest limit make 50000 points. The store can hold them, but a packed
    // buffer cannot.
    for (int32_t t = 0; t < 5; ++t) AddTrack(("Big " + std::to_string(t)).c_str(), 1, 10000, 10000);
    tTransferBuffer buffer;
    EXPECT_EQ(PackUserData(buffer, kMailboxNone), kTransferNoFile);
    // The length is 0 on failure, so a caller that looks only at the buffer sees no half-written
    // packet.
    EXPECT_EQ(buffer.length, 0);
}

TEST_F(TransferTest, StoreRefusalAnswersThreeAndDropsTheHalfMadeRoute)
{
    AddWaypoint(1, "A");
    AddWaypoint(2, "B");
    // Slots 0 and 1 are A and B, the first two waypoints of an empty store. The route's archive
    // carries copies of both, so it can be loaded where they do not exist.
    AddRoute("Two", 0, {0, 1});
    const std::vector<uint8_t> route = WriteArchive(kTransferRoutes);
    store->DeleteAllRoutes();
    store->DeleteAllWaypoints();
    // The store was emptied first, so the second archive holds this one waypoint and no other.
    AddWaypoint(5000, "New");
    const std::vector<uint8_t> waypoint = WriteArchive(kTransferWaypoints);
    Use(dir.File("full.dat"));
    // 999 other waypoints: the route's first point fits, its second does not.
    for (int32_t n = 100; n < 1099; ++n) AddWaypoint(n, "Filler");
    // 999 waypoints are present. A takes the last free place, and B is refused while the route is
    // being built.
    EXPECT_EQ(ReadArchive(route, route.size()), kTransferRefused);
    int16_t waypoints = 0, routes = 0;
    store->GetWaypointCount(waypoints);
    store->GetRouteCount(routes);
    // The waypoint A stays although its route was given up: the refusal removes the half-made
    // route, not the records stored before it.
    EXPECT_EQ(waypoints, kMaxWaypoints);
    EXPECT_EQ(routes, 0);
    EXPECT_TRUE(store->CheckInvariants());
    // The running budget is compared with a fresh count, which would differ if the dropped route
    // had left a charge behind.
    EXPECT_EQ(store->RecountBudget(), store->Budget());
    // The store is full now: a new waypoint is refused.
    EXPECT_EQ(ReadArchive(waypoint, waypoint.size()), kTransferRefused);
}

// Empties the mailbox and returns the percentages of one kind of progress mail in order of
// arrival. Draining means each call sees only the mails since the last one. A mail is cast only
// after its id has matched, because other ids may be other types.
std::vector<uint16_t> ProgressValues(tMailbox& box, int16_t id)
{
    std::vector<uint16_t> values;
    for (const tSharedRef<tMail>& mail : Drain(box)) {
        EXPECT_EQ(mail->service, 5);
        if (mail->id == id) values.push_back(static_cast<const tTransferProgressMail&>(*mail).percent);
    }
    return values;
}

TEST_F(TransferTest, ProgressCountsTheSelectedSectionsAsStages)
{
    for (int32_t n = 0; n < 10; ++n) AddWaypoint(n, "P");
    tMailbox box;
    struct tCase {
        uint16_t mask;
        std::vector<uint16_t> expected;
    };
    // Each waypoint reports the share done before it: i * 10 for i from 0 to 9. With four stages
    // that is divided by 4 and rounded down, so 10, 20 and 30 become 2, 5 and 7, and 90 becomes
    // 22. The other stages are empty and send nothing, which is why the list stops there and why
    // routes alone give no values.
    const tCase cases[] = {
        {kTransferWaypoints, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
        {kTransferAll, {0, 2, 5, 7, 10, 12, 15, 17, 20, 22}},
        {kTransferRoutes, {}},
    };
    for (const tCase& c : cases) {
        const std::vector<uint8_t> bytes = WriteArchive(c.mask, box.Handle());
        EXPECT_EQ(ProgressValues(box, kTransferSaveProgressId), c.expected) << c.mask;
        // Loading needs a store without these waypoints, and the next turn writes from "a.dat"
        // again.
        Use(dir.File(("p" + std::to_string(c.mask) + ".dat").c_str()));
        ASSERT_EQ(ReadArchive(bytes, bytes.size(), c.mask, box.Handle()), kTransferDone);
        EXPECT_EQ(ProgressValues(box, kTransferLoadProgressId), c.expected) << c.mask;
        Use(dir.File("a.dat"));
    }
    // Packing always walks four sections.
    (void)Pack(box.Handle());
    EXPECT_EQ(ProgressValues(box, kTransferSaveProgressId), cases[1].expected);
    // Stage arithmetic.
    EXPECT_EQ(TransferStageCount(0xFFFF), 4);
    EXPECT_EQ(TransferStageOf(kTransferWaypoints | kTransferTracks, kTransferTracks), 1);
    // Two of three stages are done and the third is half way: (2 * 100 + 50) / 3 is 83 after
    // rounding down.
    PostLoadProgress(3, 2, 50, box.Handle());
    EXPECT_EQ(ProgressValues(box, kTransferLoadProgressId), std::vector<uint16_t>{83});
}

// ----- files on the card image ---------------------------------------------------------

bool ToolFound(const char* tool)
{
    // The shell's exit status answers the question; its output is thrown away.
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class CardTransferTest : public TransferTest {
protected:
    void SetUp() override
    {
        if (!ToolFound("mcopy")) ORACLE_MISSING() << "mtools needed";
        TransferTest::SetUp();
        // The flash image, the card image and the drive slots are program-wide settings. All are
        // pointed at this test's folder and old device instances dropped before the drive is
        // created, so it cannot come up on an image from an earlier test.
        SetFlashImageName(dir.File("unit.fl0").c_str());
        SetCardImagePath(Card().c_str());
        SetCardRawDevice("");
        SetCardImageSectors(kCardImageMinimumSectors);
        ResetStorageDeviceInstances();
        for (int16_t d = 0; d < kDriveSlots; ++d) SetDriveDevice(d, nullptr);
        TheDriveManager().Reset();
        drive = CreateStorageDevice(1, 1);
        ASSERT_NE(drive, nullptr);
        SetDriveDevice(1, drive);
        // The media check is what mounts the card. Without it the drive would sit in its slot
        // unmounted and the file calls would have nothing to work on.
        TheDriveManager().CheckMediaChange();
        ASSERT_EQ(drive->mounted, 1);
        // Tasks cannot be deleted, so the two flash tasks are started once for the whole program
        // and serve every later test.
        static bool flashStarted = false;
        if (!flashStarted) {
            flashStarted = true;
            StartTask("Flash", 145, [] { FlashTask(0); });
            StartTask("FlashProgrammer", 90, [] { FlashProgrammerTask(0); });
        }
        // The task registers its service some time after it starts; a test must not begin before
        // the service can be found.
        ASSERT_TRUE(WaitUntil([] { return ServiceFirstHandle(kServiceFlash).slot >= 0; }));
    }
    void TearDown() override
    {
        // SetUp can end before there is a drive, and TearDown still runs. The manager is reset and
        // the slots are emptied before the fixture gives up its own reference.
        if (drive != nullptr) {
            TheDriveManager().Reset();
            for (int16_t d = 0; d < kDriveSlots; ++d) SetDriveDevice(d, nullptr);
            drive = {};
        }
        SetCardImagePath("");
        SetFlashImageName(nullptr);
        ResetStorageDeviceInstances();
        TransferTest::TearDown();
    }
    std::string Card() const { return dir.File("DriveImage.bin"); }

    // A file of the card's second partition, read with mtools.
    std::vector<uint8_t> CardFile(const std::string& name)
    {
        // The card is read by a separate program through the host's file, so anything the drive
        // still holds back has to be written first.
        drive->Flush();
        const auto* image = dynamic_cast<const tDriveImageDevice*>(drive.Get());
        const std::string out = dir.File("extracted.bin");
        // An old copy is removed, or a failed extraction could hand back the file of an earlier
        // call.
        std::filesystem::remove(out);
        // mtools takes the start of the partition in bytes after "@@". The sector number is
        // widened to 64 bits before it is multiplied by 512, so a large offset cannot overflow.
        const std::string command = "MTOOLS_SKIP_CHECK=1 mcopy -n -i '" + Card() + "@@" +
                                    std::to_string(uint64_t(image->sectorOffset) * 512) + "' '::/" + name + "' '" +
                                    out + "' >/dev/null 2>&1";
        // A file that is not on the card gives an empty vector, the same as a file of length 0;
        // callers check for that where it matters.
        if (std::system(command.c_str()) != 0) return {};
        return ReadFileBytes(out);
    }
    // The names on the card, the new card's own card-test list among them.
    std::vector<std::string> CardNames()
    {
        std::vector<std::string> names;
        int16_t count = 0;
        TheDriveManager().GetCatalogFileCount(count);
        for (int16_t n = 0; n < count; ++n) {
            tCatalogFile file;
            TheDriveManager().GetCatalogFile(n, file);
            if (file.drive == 1) names.push_back(Text(file.name));
        }
        // Sorted, so that the tests do not depend on the order of the catalogue.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Runs an entry point in a task; the result mail's value.
    int32_t Run(const std::function<void(tMailboxHandle)>& body, int16_t resultId)
    {
        tMailbox box;
        // The mailbox is a local variable, and it is read only after the body has ended in its
        // task.
        EXPECT_TRUE(InTask([&] { body(box.Handle()); }));
        int32_t result = -1;
        int32_t results = 0;
        for (const tSharedRef<tMail>& mail : Drain(box)) {
            // Progress mails arrive in the same box and are passed over. Exactly one result must
            // be there; without one the answer is -1.
            if (mail->id != resultId) continue;
            result = static_cast<const tTransferResultMail&>(*mail).result;
            ++results;
        }
        EXPECT_EQ(results, 1);
        return result;
    }
    int32_t Save(const char* name, uint16_t mask = kTransferAll)
    {
        return Run([&](tMailboxHandle reply) { UserDataSave(mask, 1, tString(name), 123456, reply); },
                   kTransferSaveResultId);
    }
    int32_t Load(const char* name, uint16_t mask = kTransferAll)
    {
        return Run([&](tMailboxHandle reply) { UserDataLoad(mask, 1, tString(name), reply); },
                   kTransferLoadResultId);
    }

    tSharedRef<tStorageDevice> drive;
};

TEST_F(CardTransferTest, SavedArchiveIsTheWrittenBytesAndLoadsBackOnce)
{
    Fill();
    const tDump original = Dump(*store);
    // Taken before anything is saved, so the file is compared with bytes that never went through
    // the card.
    const std::vector<uint8_t> expected = WriteArchive(kTransferAll);
    ASSERT_EQ(Run([](tMailboxHandle reply) { UserDataSaveDefault(kTransferAll, 1, 42, reply); },
                  kTransferSaveResultId),
              kTransferDone);
    EXPECT_EQ(CardFile("Data.usr"), expected);
    // Saving again replaces the file; no temporary file stays.
    store->DeleteAllIcons();
    // The icons are gone, so the new archive differs from the first. Finding the new bytes shows
    // that the old file was replaced and not just left alone.
    ASSERT_EQ(Save("Data.usr"), kTransferDone);
    EXPECT_EQ(CardFile("Data.usr"), WriteArchive(kTransferAll));
    EXPECT_EQ(CardNames(), (std::vector<std::string>{"Data.usr", "Hdvinfo0.hdv"}));

    ASSERT_EQ(Save("Data.usr"), kTransferDone);
    Use(dir.File("b.dat"));
    ASSERT_EQ(Run([](tMailboxHandle reply) { UserDataLoadDefault(kTransferAll, 1, reply); }, kTransferLoadResultId),
              kTransferDone);
    // What is expected after loading is the original content less the icons, which were deleted
    // before the last two saves.
    tDump withoutIcons = original;
    withoutIcons.icons.clear();
    EXPECT_EQ(Dump(*store), withoutIcons);
    ASSERT_EQ(Load("Data.usr"), kTransferDone);
    EXPECT_EQ(Dump(*store), withoutIcons);
}

TEST_F(CardTransferTest, LoadChoosesArchiveOrGpxByTheExtension)
{
    AddWaypoint(1, "Only");
    // Saving writes an archive whatever the name is, so both files hold the same kind of data and
    // only the choice made on loading differs.
    ASSERT_EQ(Save("gpx"), kTransferDone);
    ASSERT_EQ(Save("Data.GPX"), kTransferDone);
    Use(dir.File("b.dat"));
    EXPECT_EQ(Load("Missing.usr"), kTransferNoFile);
    // A name of three characters is an archive whatever it says.
    EXPECT_EQ(Load("gpx"), kTransferDone);
    store->DeleteAllWaypoints();
    // An archive named .GPX goes to the GPX import, which finds no GPX in it.
    EXPECT_NE(Load("Data.GPX"), kTransferDone);
    // The count starts at -1, so 0 is an answer from the store: the failed import added no
    // waypoint.
    int16_t count = -1;
    store->GetWaypointCount(count);
    EXPECT_EQ(count, 0);
}

// FAT names are blind to case, and a name that fits 8.3 is listed in its own
// capitalisation: the same name saved twice still replaces the file.
TEST_F(CardTransferTest, NamesMatchWithoutRegardToCase)
{
    AddWaypoint(1, "Only");
    ASSERT_EQ(Save("MyData.usr"), kTransferDone);
    ASSERT_EQ(Save("MyData.usr"), kTransferDone);
    // The listing shows one entry, as "Mydata.usr" with only its first letter a capital, and the
    // second save had to match it to "MyData.usr".
    EXPECT_EQ(CardNames(), (std::vector<std::string>{"Hdvinfo0.hdv", "Mydata.usr"}));
    EXPECT_EQ(Load("MYDATA.USR"), kTransferDone);
    // A temporary file left by a save that was cut short is replaced.
    ASSERT_TRUE(InTask([] {
        // A save to "trip" goes through a temporary file of this name. The leftover must neither
        // block it nor remain beside the finished file.
        tFileWriter leftover;
        ASSERT_TRUE(leftover.Open(1, tString("trip.tmp"), 0, 0, 3, false));
        leftover.WriteU32(1);
        leftover.Close();
    }));
    ASSERT_EQ(Save("trip"), kTransferDone);
    EXPECT_EQ(CardNames(), (std::vector<std::string>{"Hdvinfo0.hdv", "Mydata.usr", "Trip"}));
}

TEST_F(CardTransferTest, FailedSaveKeepsThePreviousArchive)
{
    Fill();
    ASSERT_EQ(Save("Data.usr"), kTransferDone);
    const std::vector<uint8_t> previous = CardFile("Data.usr");
    ASSERT_FALSE(previous.empty());
    // Fill the card until an archive of the big track no longer fits.
    AddTrack("Big", 1, 10000, 10000);
    tDriveInfo info;
    ASSERT_EQ(TheDriveManager().GetDriveInfo(1, info), 0);
    // The space is measured after the first save, so the archive to be protected is already
    // counted as used.
    const int64_t room = int64_t(info.totalBytes - info.usedBytes);
    ASSERT_TRUE(InTask([&] {
        tFileWriter filler;
        ASSERT_TRUE(filler.Open(1, tString("Filler.bin"), 0, 0, 0, false));
        // About 20000 bytes stay free. The big track alone needs 50 lists of 1802 bytes, 90100 in
        // all, so the new archive runs out of room while it is being written.
        const int64_t fill = room - 20000;
        for (int64_t i = 0; i < fill; i += 4) filler.WriteU32(0xA5A5A5A5u);
        filler.Close();
    }));
    EXPECT_EQ(Save("Data.usr"), kTransferNoFile);
    // The old file is unchanged because the new archive is written beside it first, and the names
    // below show that the unfinished copy was removed.
    EXPECT_EQ(CardFile("Data.usr"), previous);
    EXPECT_EQ(CardNames(), (std::vector<std::string>{"Data.usr", "Filler.bin", "Hdvinfo0.hdv"}));
}

}  // namespace

// ----- trail simplification ----------------------------------------------------------------

namespace {

// The polyline through the corners, sampled every `step` metres of x or y
// (whichever changes more) with every corner among the samples.
std::vector<tMercatorPoint> Polyline(const std::vector<tMercatorPoint>& corners, int32_t step)
{
    std::vector<tMercatorPoint> points{corners.front()};
    for (size_t c = 1; c < corners.size(); ++c) {
        const tMercatorPoint a = corners[c - 1], b = corners[c];
        // The axis that changes more sets the number of samples: from {0, 0} to {40000, 90000} at
        // a step of 300 the span is 90000, which gives 300 samples. Corners closer together than a
        // step still give one, the second corner itself.
        const int32_t span = std::max(std::abs(b.y - a.y), std::abs(b.x - a.x));
        const int32_t n = std::max(1, span / step);
        // Starting at 1 avoids repeating the corner already added, and i = n lands exactly on the
        // next one. The products are formed in 64 bits, since a distance times a sample number can
        // exceed 32.
        for (int32_t i = 1; i <= n; ++i)
            points.push_back({a.y + int32_t(int64_t(b.y - a.y) * i / n), a.x + int32_t(int64_t(b.x - a.x) * i / n)});
    }
    return points;
}

std::vector<tMercatorPoint> Simplify(const std::vector<tMercatorPoint>& points)
{
    tMercatorPoint out[kTrailCandidateRoom];
    // The answer is the number of points written to out, which has room for the largest result; no
    // input gives 0 and an empty list.
    const int16_t n = SimplifyPoints(points.data(), static_cast<int32_t>(points.size()), out);
    return {out, out + n};
}

std::vector<tMercatorPoint> Zigzag(int32_t corners, int32_t amplitude, int32_t leg)
{
    std::vector<tMercatorPoint> c;
    // There is one point more than the number given: Zigzag(6, 3000, 2000) runs from {0, 0} to {0,
    // 12000} in seven points, with y 3000 at the odd ones.
    for (int32_t i = 0; i <= corners; ++i) c.push_back({i % 2 == 0 ? 0 : amplitude, i * leg});
    return c;
}

TEST(TrailSimplify, KeepsTheCornersThatShapeTheTrail)
{
    const std::vector<tMercatorPoint> zigzag = Zigzag(6, 3000, 2000);
    // A line with a large detour and a small bump: the first pass keeps the
    // detour, the refined pass the bump.
    const std::vector<tMercatorPoint> bump = {{0, 0},         {10000, 20000}, {0, 40000}, {0, 55000},
                                              {1000, 60000}, {0, 65000},     {0, 80000}};
    struct tCase {
        const char* what;
        std::vector<tMercatorPoint> track;
        std::vector<tMercatorPoint> expected;
    };
    // The corners are what goes in and what should come out: sampling adds points between them,
    // and simplifying has to remove just those. When the first pass is given up, only the two ends
    // remain.
    const tCase cases[] = {
        {"one point", {{123, 456}}, {{123, 456}}},
        {"two points", {{0, 0}, {5000, 7000}}, {{0, 0}, {5000, 7000}}},
        {"straight line", Polyline({{0, 0}, {40000, 90000}}, 300), {{0, 0}, {40000, 90000}}},
        {"steep straight line", Polyline({{0, 0}, {90000, -4000}}, 300), {{0, 0}, {90000, -4000}}},
        {"zigzag", Polyline(zigzag, 100), zigzag},
        {"detour and bump", Polyline(bump, 500), bump},
        // Everything within 50 m of the first point: however it zigzags.
        {"zigzag within 50 m", Polyline(Zigzag(12, 40, 3), 1), {{0, 0}, {0, 36}}},
        // 40 corners need more than 29 points: the first pass is given up.
        {"zigzag of 40 corners", Polyline(Zigzag(40, 3000, 2000), 500), {{0, 0}, {0, 80000}}},
    };
    for (const tCase& c : cases) EXPECT_EQ(Simplify(c.track), c.expected) << c.what;
    EXPECT_TRUE(Simplify({}).empty());
}

TEST(TrailSimplify, LongWanderingTrailKeepsItsEndsWithinTwentyNinePoints)
{
    std::vector<tMercatorPoint> walk{{5200000, 1000000}};
    // The fixed seed makes the same walk on every run. The multiplication wraps round in unsigned
    // arithmetic, which is well defined.
    uint32_t seed = 12345;
    for (int32_t i = 1; i < kMaxTrackPoints; ++i) {
        seed = seed * 1103515245u + 12345u;
        // y changes by -30 to 30 and x by -20 to 40, so the trail wanders but drifts along x and
        // its ends lie far apart.
        const int32_t dy = int32_t((seed >> 8) % 61) - 30;
        const int32_t dx = int32_t((seed >> 16) % 61) - 20;
        walk.push_back({walk.back().y + dy, walk.back().x + dx});
    }
    const std::vector<tMercatorPoint> simplified = Simplify(walk);
    // At least two points are required before the first and last are looked at.
    ASSERT_GE(simplified.size(), 2u);
    EXPECT_LE(simplified.size(), 29u);
    EXPECT_EQ(simplified.front(), walk.front());
    EXPECT_EQ(simplified.back(), walk.back());
    // Each point is a point of the trail, in trail order.
    size_t at = 0;
    // The search position only moves forward. A point that is not in the trail, or that comes out
    // of order, sends it to the end, and the check fails.
    for (const tMercatorPoint& p : simplified) {
        while (at < walk.size() && !(walk[at] == p)) ++at;
        EXPECT_LT(at, walk.size());
    }
}

}  // namespace
