// Record stream forms against byte images computed independently (Python's
// struct module at the time the tests were written), and the record helpers.
#include "userdata/user_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/streams.h"
#include "support/store_support.h"
#include "userdata/object_store.h"

namespace {

// Copies only the bytes up to WritePosition(), so the comparison covers what was written and not
// any spare room behind it.
std::vector<uint8_t> Written(const tMemoryStream& s)
{
    return std::vector<uint8_t>(s.Data(), s.Data() + s.WritePosition());
}

// A stream that reads the given bytes.
struct tReadStream {
    // Fills the stream through WriteU8 and does not rewind it, because reading starts at the first
    // byte independently of the write position. The stream owns its copy, so the source vector may
    // be a temporary.
    explicit tReadStream(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes) s.WriteU8(b);
    }
    tMemoryStream s;
};

// The values are picked to expose layout mistakes: 0x01020304 and 0x11223344 have four different
// bytes, so a swapped byte order shows, and -5 checks the sign. Name and comment differ in length
// (2 and 3), so their length fields cannot be confused. The expected images below depend on these
// exact values.
tWaypointRecord Sample()
{
    tWaypointRecord w;
    w.position = {0x01020304, -5};
    w.altitude = kAltitudeUnknown;
    w.name = tString("AB");
    w.comment = tString("c~d");
    w.created = 0x11223344;
    w.symbol = 10000;
    w.kind = 2;
    return w;
}

// Sample() in transfer form, 35 bytes, low byte first. Both texts carry a four-byte length, the
// symbol takes four bytes and the kind the last two, at index 33 and 34. The object form below is
// narrower: one length byte for the name, two bytes for the symbol and one for the kind.
const std::vector<uint8_t> kWaypointTransfer = {
    0x04, 0x03, 0x02, 0x01, 0xFB, 0xFF, 0xFF, 0xFF, 0xF0, 0xD8, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x41, 0x42,
    0x03, 0x00, 0x00, 0x00, 0x63, 0x7E, 0x64, 0x44, 0x33, 0x22, 0x11, 0x10, 0x27, 0x00, 0x00, 0x02, 0x00};

// Type 0 with the comment after the fields of earlier files.
const std::vector<uint8_t> kWaypointObject = {
    0x5A, 0x00, 0x1F, 0x00, 0x07, 0x00, 0x02, 0x41, 0x42, 0x04, 0x03, 0x02, 0x01, 0xFB, 0xFF, 0xFF, 0xFF, 0xF0, 0xD8,
    0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11, 0x10, 0x27, 0x02, 0x03, 0x00, 0x00, 0x00, 0x63, 0x7E, 0x64, 0x07, 0xF5};
// The same waypoint as files without comments hold it.
const std::vector<uint8_t> kOldWaypointObject = {
    0x5A, 0x00, 0x18, 0x00, 0x07, 0x00, 0x02, 0x41, 0x42, 0x04, 0x03, 0x02, 0x01, 0xFB, 0xFF,
    0xFF, 0xFF, 0xF0, 0xD8, 0xFF, 0xFF, 0x44, 0x33, 0x22, 0x11, 0x10, 0x27, 0x02, 0x56, 0xF6};
// The payload length 0x15 is 21: slot 2, name 4 + 2, direction 1, count 2, three points of 2 bytes
// each, flags 4. With four bytes in front and two behind, the object takes 27 bytes, which is
// where the next object in the file starts.
const std::vector<uint8_t> kRouteObject = {0x5A, 0x02, 0x15, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00,
                                           0x52, 0x31, 0x01, 0x03, 0x00, 0x05, 0x00, 0x02, 0x00, 0x09,
                                           0x00, 0x01, 0x00, 0x00, 0x00, 0xF1, 0xFE};
// Holds 12, 1 and the byte count 3 as 16-bit values, then the three bytes themselves: a payload of
// 9 in an object of 15.
const std::vector<uint8_t> kRecordObject = {0x5A, 0x07, 0x09, 0x00, 0x0C, 0x00, 0x01, 0x00,
                                            0x03, 0x00, 0x01, 0x02, 0x03, 0x7F, 0xFF};
// Bytes 4 to 15 are also the icon's transfer form, so the transfer test reuses this image without
// its first four and last two bytes.
const std::vector<uint8_t> kIconObject = {0x5A, 0x01, 0x0C, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x14,
                                          0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x73, 0xFF};
// A 16-bit count, then nine bytes per point: two 32-bit coordinates and one flag byte. The first
// point's flag is therefore at index 2 + 8 = 10.
const std::vector<uint8_t> kPointListTransfer = {0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                                 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00};

TEST(UserRecords, TransferFormsMatchTheirByteImages)
{
    tMemoryStream w;
    WriteWaypoint(w, Sample());
    EXPECT_EQ(Written(w), kWaypointTransfer);

    tReadStream in(kWaypointTransfer);
    tWaypointRecord back;
    ReadWaypoint(in.s, back);
    EXPECT_TRUE(back.Equals(Sample()));

    tMemoryStream icon;
    WriteIcon(icon, tIconRecord{{10, 20}, 7});
    EXPECT_EQ(Written(icon), std::vector<uint8_t>(kIconObject.begin() + 4, kIconObject.end() - 2));

    tPointList list;
    // The count has to be set before points and flags are filled, since a new list has a count of
    // 0.
    list.SetCount(2);
    list.points[0] = {1, 2};
    list.SetFlag(0, true);
    list.points[1] = {-1, -2};
    list.SetFlag(1, false);
    tMemoryStream pl;
    WritePointList(pl, list);
    EXPECT_EQ(Written(pl), kPointListTransfer);
    tReadStream plIn(kPointListTransfer);
    tPointList read;
    ReadPointList(plIn.s, read);
    EXPECT_TRUE(read.Equals(list));
}

// The stored forms are wider or looser than the values: a 16-bit kind must keep its sign when
// read, and a flag byte other than 0 or 1 must still read as set.
TEST(UserRecords, KindIsSignExtendedAndJoinBytesAreBooleans)
{
    std::vector<uint8_t> bytes = kWaypointTransfer;
    bytes[33] = 0xFE;  // kind -2 as i16
    bytes[34] = 0xFF;
    tReadStream in(bytes);
    tWaypointRecord w;
    ReadWaypoint(in.s, w);
    EXPECT_EQ(w.kind, -2);

    std::vector<uint8_t> pl = kPointListTransfer;
    pl[10] = 7;  // any non-zero byte joins
    tReadStream plIn(pl);
    tPointList list;
    ReadPointList(plIn.s, list);
    EXPECT_TRUE(list.IsFlagSet(0));
}

// A list that already holds points must survive a count that cannot be used. Zero and negative
// counts leave the stream in good order, while 10000 (0x2710) also marks it as failed, so callers
// can tell the two outcomes apart only through Failed().
TEST(UserRecords, ReadPointListKeepsTheListOnCountsOutsideItsRange)
{
    struct tCase {
        const char* legend;
        std::vector<uint8_t> bytes;
        bool failed;
    };
    const tCase cases[] = {
        {"count 0", {0x00, 0x00}, false},
        {"negative count", {0xFF, 0xFF}, false},
        {"count 10000", {0x10, 0x27}, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        tPointList list;
        list.SetCount(3);
        // A recognisable value in the last point shows that the contents are kept as well as the
        // count.
        list.points[2] = {5, 6};
        tReadStream in(c.bytes);
        ReadPointList(in.s, list);
        EXPECT_EQ(list.count, 3);
        EXPECT_EQ(list.points[2], (tMercatorPoint{5, 6}));
        EXPECT_EQ(in.s.Failed(), c.failed);
    }
}

TEST(UserRecords, PointListCountsAndCopies)
{
    tPointList list;
    // A count that is refused leaves the list as it was, here empty.
    list.SetCount(10000);
    EXPECT_EQ(list.count, 0);
    list.SetCount(0);
    EXPECT_EQ(list.count, 0);
    list.SetCount(40);
    ASSERT_EQ(list.count, 40);
    for (int16_t i = 0; i < 40; ++i) {
        list.points[i] = {i, -i};
        list.SetFlag(i, i % 3 != 0);
    }
    tPointList part;
    part.SetCount(5);
    // The arguments are target start, source, source start and number of points. Source points 33
    // to 36 land in 1 to 4, which just fits the count of 5, and their flags travel with them.
    part.CopyRange(1, list, 33, 4);
    EXPECT_EQ(part.points[1], (tMercatorPoint{33, -33}));
    EXPECT_EQ(part.points[4], (tMercatorPoint{36, -36}));
    EXPECT_FALSE(part.IsFlagSet(1));  // 33 % 3 == 0
    EXPECT_TRUE(part.IsFlagSet(2));
    // Copies share the arrays.
    tPointList copy = list;
    EXPECT_EQ(copy.points.Get(), list.points.Get());
    EXPECT_TRUE(copy.Equals(list));
    // The flag is changed through the copy only, yet both lists stay equal because they use the
    // same flag array. Code that needs an independent list must size a new one and use CopyRange,
    // as done next.
    copy.SetFlag(7, !copy.IsFlagSet(7));
    EXPECT_TRUE(copy.Equals(list));
    tPointList other;
    other.SetCount(40);
    other.CopyRange(0, list, 0, 40);
    EXPECT_TRUE(other.Equals(list));
    // This list has arrays of its own, so changing its last flag makes the two differ. It also
    // shows that Equals compares flags up to the final point.
    other.SetFlag(39, !other.IsFlagSet(39));
    EXPECT_FALSE(other.Equals(list));
}

// Fields are separated by '~', but the second and third exist only when the comment has at least
// two separators: "only~one" gives "only" and two empty fields, while "a~~c" gives "a", "" and
// "c". A third separator ends the third field, so "d" in "a~b~c~d" is dropped.
TEST(UserRecords, CommentFields)
{
    struct tCase {
        const char* comment;
        const char* fields[3];
    };
    const tCase cases[] = {
        {"plain", {"plain", "", ""}},
        {"~one~two", {"", "one", "two"}},
        {"first~", {"first", "", ""}},
        {"only~one", {"only", "", ""}},
        {"a~b~c", {"a", "b", "c"}},
        {"a~b~c~d", {"a", "b", "c"}},
        {"a~~c", {"a", "", "c"}},
        {"", {"", "", ""}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.comment);
        tWaypointRecord w;
        w.comment = tString(c.comment);
        for (int32_t n = 0; n < 3; ++n) {
            // Starts with old text so that a missing field must be actively emptied, not just left
            // alone.
            tString field("stale");
            w.GetCommentField(n, field);
            EXPECT_EQ(Text(field), c.fields[n]) << "field " << n;
        }
    }
    tWaypointRecord w;
    w.SetCommentNumber(-12345);
    EXPECT_EQ(Text(w.comment), "-12345");
}

// Short text is one length byte followed by at most 128 bytes of text. The cut moves back when it
// would split a character: "|1|b" occupies bytes 126 to 129, so the whole sequence is dropped and
// 126 bytes remain.
TEST(UserRecords, ShortTextCutsBeforeTheLimitOnCharacterBoundaries)
{
    struct tCase {
        const char* legend;
        std::string text;
        size_t stored;
    };
    std::string cyrillicTail(126, 'a');
    cyrillicTail += "|1|b";  // the marker would straddle byte 128
    const tCase cases[] = {
        {"short", "abc", 3},
        {"exactly 128", std::string(128, 'x'), 128},
        {"200 bytes", std::string(200, 'y'), 128},
        {"marker across the limit", cyrillicTail, 126},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        tMemoryStream s;
        WriteShortText(s, tString(c.text.c_str()));
        ASSERT_GE(s.WritePosition(), 1);
        EXPECT_EQ(s.Data()[0], c.stored);
        EXPECT_EQ(static_cast<size_t>(s.WritePosition()), c.stored + 1);
        tString back;
        // Reads from the stream just written, without rewinding, and so checks that the length
        // byte matches the text behind it.
        ReadShortText(s, back);
        EXPECT_EQ(Text(back), c.text.substr(0, c.stored));
    }
}

// The data-file forms are written through an object store on a fresh file,
// whose first object lands at offset 0.
class RecordObjects : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mStore.Open(mPath.c_str())); }

    // Reads the file while the store is still open, so a write must have reached the file by the
    // time it returns. The file must hold at least n bytes, as the range is not checked here.
    std::vector<uint8_t> FirstBytes(size_t n) const
    {
        const std::vector<uint8_t> all = ReadFileBytes(mPath);
        return std::vector<uint8_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    }

    // The order of these members matters: mPath is built from mDir, and the store is destroyed
    // first, before the directory it has a file in.
    tScratchDir mDir;
    std::string mPath = mDir.File("records.dat");
    tObjectStore mStore;
};

TEST_F(RecordObjects, WaypointObjectKeepsTheCommentAndReadsOlderFiles)
{
    int32_t address = -1;
    ASSERT_EQ(WriteWaypointObject(mStore, 7, Sample(), address), 0);
    EXPECT_EQ(address, 0);
    EXPECT_EQ(FirstBytes(kWaypointObject.size()), kWaypointObject);

    int32_t type = -1;
    int32_t length = -1;
    // ReadObject comes first because it sets up the payload that Stream() then delivers to the
    // record reader.
    ASSERT_EQ(mStore.ReadObject(0, type, length), 0);
    int16_t slot = 0;
    tWaypointRecord back;
    ASSERT_TRUE(ReadWaypointObject(mStore.Stream(), slot, back));
    EXPECT_EQ(slot, 7);
    EXPECT_TRUE(back.Equals(Sample()));

    // The record reader expects the payload alone, so the four leading and two trailing bytes are
    // taken off. The payload then ends after the kind, and the missing comment must count as
    // empty, replacing the stale one, rather than as an error.
    tReadStream old(std::vector<uint8_t>(kOldWaypointObject.begin() + 4, kOldWaypointObject.end() - 2));
    tWaypointRecord fromOld;
    fromOld.comment = tString("stale");
    ASSERT_TRUE(ReadWaypointObject(old.s, slot, fromOld));
    tWaypointRecord expected = Sample();
    expected.comment = tString();
    EXPECT_TRUE(fromOld.Equals(expected));
}

// The object form keeps the low 16 bits of the symbol and the low 8 bits of the kind: 65548 comes
// back as 12 and 256 as 0. The write still succeeds, so larger values are lost without an error.
TEST_F(RecordObjects, WaypointObjectNarrowsSymbolAndKind)
{
    tWaypointRecord w = Sample();
    w.symbol = 65536 + 12;
    w.kind = 256;
    int32_t address = -1;
    ASSERT_EQ(WriteWaypointObject(mStore, 1, w, address), 0);
    int32_t type = 0;
    int32_t length = 0;
    ASSERT_EQ(mStore.ReadObject(address, type, length), 0);
    int16_t slot = 0;
    tWaypointRecord back;
    ASSERT_TRUE(ReadWaypointObject(mStore.Stream(), slot, back));
    EXPECT_EQ(back.symbol, 12);
    EXPECT_EQ(back.kind, 0);
}

TEST_F(RecordObjects, RouteRecordAndIconObjects)
{
    tRouteRecord r;
    r.name = tString("R1");
    r.direction = 1;
    r.count = 3;
    r.points[0] = 5;
    r.points[1] = 2;
    r.points[2] = 9;
    r.flags = 1;
    int32_t address = -1;
    ASSERT_EQ(WriteRouteObject(mStore, 3, r, address), 0);
    EXPECT_EQ(FirstBytes(kRouteObject.size()), kRouteObject);

    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_EQ(WriteRecordEntryObject(mStore, 12, 1, bytes, 3, address), 0);
    // Objects are placed directly one after another: the route fills 0 to 26, the record starts at
    // 27 and the icon at 27 + 15 = 42.
    EXPECT_EQ(address, static_cast<int32_t>(kRouteObject.size()));
    ASSERT_EQ(WriteIconObject(mStore, tIconRecord{{10, 20}, 7}, address), 0);
    const std::vector<uint8_t> all = ReadFileBytes(mPath);
    const size_t record = kRouteObject.size();
    const size_t icon = record + kRecordObject.size();
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + record, all.begin() + icon), kRecordObject);
    EXPECT_EQ(std::vector<uint8_t>(all.begin() + icon, all.begin() + icon + kIconObject.size()), kIconObject);

    int32_t type = 0;
    int32_t length = 0;
    ASSERT_EQ(mStore.ReadObject(0, type, length), 0);
    int16_t slot = 0;
    tRouteRecord back;
    ASSERT_TRUE(ReadRouteObject(mStore.Stream(), slot, back));
    EXPECT_EQ(back.count, 3);
    EXPECT_EQ(back.points[2], 9);
    EXPECT_EQ(back.flags, 1);
    EXPECT_EQ(Text(back.name), "R1");
}

TEST_F(RecordObjects, MalformedPayloadsAreRefused)
{
    // Objects with a valid checksum whose payload does not hold together.
    struct tCase {
        const char* legend;
        int32_t type;
        std::vector<uint8_t> payload;
    };
    // In the last three cases a length or count promises more than the payload holds: two points
    // with one present, 8 bytes with 2 present, a name of 2 with 1 present. A waypoint may lack
    // its comment, but not end inside an earlier field.
    const tCase cases[] = {
        {"route of 101 points", kObjectRoute, {0x03, 0x00, 0, 0, 0, 0, 0x01, 0x65, 0x00}},
        {"route cut short", kObjectRoute, {0x03, 0x00, 0, 0, 0, 0, 0x01, 0x02, 0x00, 0x05, 0x00}},
        {"record longer than its object", kObjectRecordEntry, {0x0C, 0x00, 0x01, 0x00, 0x08, 0x00, 1, 2}},
        {"waypoint cut short", kObjectWaypoint, {0x01, 0x00, 0x02, 0x41}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        std::vector<uint8_t> image = MakeObject(c.type, c.payload);
        image.resize(kDataFileSize, 0xFF);
        const std::string path = mDir.File("malformed.dat");
        WriteFileBytes(path, image);
        // Lives for one pass only, so it is gone before the next case overwrites the same path.
        tObjectStore store;
        ASSERT_TRUE(store.Open(path.c_str()));
        int32_t type = 0;
        int32_t length = 0;
        // The object itself must be accepted here, so that the refusal below comes from the record
        // reader and not from the store.
        ASSERT_EQ(store.ReadObject(0, type, length), 0);
        int16_t slot = 0;
        // Starts as true so that the final check passes only if a reader really returned false.
        bool ok = true;
        if (c.type == kObjectRoute) {
            tRouteRecord r;
            ok = ReadRouteObject(store.Stream(), slot, r);
        } else if (c.type == kObjectWaypoint) {
            tWaypointRecord w;
            ok = ReadWaypointObject(store.Stream(), slot, w);
        } else {
            int32_t group = 0;
            tSharedRef<uint8_t> bytes;
            int16_t n = 0;
            ok = ReadRecordEntryObject(store.Stream(), group, slot, bytes, n);
        }
        EXPECT_FALSE(ok);
    }
}

}  // namespace
