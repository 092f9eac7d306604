// Loading the map sets: background serials and dates, library order and the
// data notices read from the generated libraries.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "maps/database/map_sets.h"
#include "storage/file_stream.h"

namespace {

// Keeps the low byte of each character code, so results compare correctly with plain literals only
// while the texts stay ASCII.
std::string Text(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i)->code);
    return out;
}

// Expected dates go through tDateTime's own conversion; only day, month and year are set, so the
// time fields keep their defaults. The count starts at 1 January 2000, which is therefore 0.
int32_t Seconds(int day, int month, int year)
{
    tDateTime t;
    t.day = static_cast<int16_t>(day);
    t.month = static_cast<int16_t>(month);
    t.year = static_cast<int16_t>(year);
    return static_cast<int32_t>(t.ToSeconds());
}

TEST(MapSets, LeadingNumbersAndBackgroundDates)
{
    struct tCase {
        const char* text;
        int32_t number;
        const char* rest;
    };
    // TakeLeadingNumber shortens the text it is given: the digits and one following separator go,
    // so "7~" leaves nothing. With no leading digit, as in "~5", the number is 0 and the separator
    // is still taken.
    const tCase numbers[] = {{"1003~12~31~2020", 1003, "12~31~2020"}, {"2020", 2020, ""}, {"~5", 0, ""}, {"7~", 7, ""}};
    for (const tCase& c : numbers) {
        tString text(c.text);
        EXPECT_EQ(TakeLeadingNumber(text), c.number) << c.text;
        EXPECT_EQ(Text(text), c.rest) << c.text;
    }
    struct tMark {
        const char* text;
        int32_t serial;
        int32_t date;
    };
    // Fields run serial, month, day, year. Each date field falls back on its own: 2066 becomes
    // 2000 while 15 January is kept. An empty mark gives serial 0 and date 0.
    const tMark marks[] = {
        {"1003~12~31~2020", 1003, Seconds(31, 12, 2020)},
        {"1005~13~40~1999", 1005, 0},  // every field out of range: 1 January 2000
        {"1002~1~15~2066", 1002, Seconds(15, 1, 2000)},
        {"", 0, 0},
    };
    for (const tMark& m : marks) {
        // Starting from -1, which no case expects, shows up an output that ReadBackgroundMark
        // leaves unwritten.
        int32_t serial = -1;
        int32_t date = -1;
        ReadBackgroundMark(tString(m.text), serial, date);
        EXPECT_EQ(serial, m.serial) << m.text;
        EXPECT_EQ(date, m.date) << m.text;
    }
}

TEST(MapSets, LibrariesOrderedByRankKeepingCatalogueOrder)
{
    const uint32_t ranks[] = {100, 1000, 500, 1000, 100};
    tGrowList<tSharedRef<tMV7Library>> list;
    for (uint32_t rank : ranks) {
        tSharedRef<tMV7Library> lib = tSharedRef<tMV7Library>::New();
        lib->mSortRank = rank;
        // Taken before the append, so the id records the position the library had before sorting.
        lib->mFileId = list.count;
        ASSERT_TRUE(list.Append(lib));
    }
    OrderLibraries(list);
    // Rank 1000 stood at positions 1 and 3, rank 500 at 2 and rank 100 at 0 and 4: highest first,
    // equal ranks in their old order.
    const int32_t order[] = {1, 3, 2, 0, 4};
    for (int32_t i = 0; i < list.count; ++i) {
        EXPECT_EQ(list[i]->mFileId, order[i]);
        // Ordering also renumbers the libraries, so each number matches its new position.
        EXPECT_EQ(list[i]->mLibraryNumber, i);
    }
}

TEST(MapSets, NoticesSortedAndJoinedOnce)
{
    tMapNotice notices[kMaxMapNotices];
    // Carried across both files: each read adds to the notices already held.
    int32_t count = 0;
    for (const char* file : {"notices_a.mv7", "notices_b.mv7"}) {
        std::ifstream in(std::string(UNITSIM_SOURCE_DIR "/tests/maps/fixtures/") + file, std::ios::binary);
        const std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(data.size()));
        std::memcpy(bytes.Get(), data.data(), data.size());
        tMV7Library lib;
        {
            tFileStream s;
            s.OpenMemory(bytes, static_cast<int32_t>(data.size()));
            lib.OpenStream(s, tString(file), 0, 0);
        }
        ASSERT_TRUE(lib.Usable());
        ASSERT_GT(lib.mNoticeListOffset, 0u);
        tFileStream s;
        s.OpenMemory(bytes, static_cast<int32_t>(data.size()));
        s.Seek(static_cast<int32_t>(lib.mNoticeListOffset));
        ReadMapNotices(s, notices, count, kMaxMapNotices);
    }
    ASSERT_EQ(count, 3);
    // Keys 5 and 10 carry the same text and sort next to each other.
    EXPECT_EQ(Text(JoinMapNotices(notices, count)), "Not for navigation\nChart data: Harbour Bay survey");

    // The same two texts apart from each other appear twice.
    tMapNotice apart[3] = {{1, tString("A")}, {2, tString("B")}, {3, tString("A")}};
    // Only neighbouring texts are compared, so dropping repeats relies on equal texts standing
    // next to each other.
    EXPECT_EQ(Text(JoinMapNotices(apart, 3)), "A\nB\nA");
    // Room for one notice only.
    tMapNotice one[1];
    int32_t n = 0;
    const std::vector<uint8_t> list = {0x05, 1, 0, 1, 'x', 2, 0, 1, 'y', 0, 0, 0};
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(list.size()));
    std::memcpy(block.Get(), list.data(), list.size());
    tFileStream s;
    s.OpenMemory(block, static_cast<int32_t>(list.size()));
    // The last argument is the array's capacity: x fills the only place, y is left out and n stays
    // at 1.
    ReadMapNotices(s, one, n, 1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(Text(one[0].text), "x");
}

}  // namespace
