// The alphabetical name list of a map category over the demo map's "Cities"
// index: a page around a text with the best match at the asked row, the
// page at the start and at the end of the alphabet, the cancel through the
// name-list stamp, the same names of two libraries merged into one entry,
// the scrolling of a page, and the towns of the world background map (a
// library older than format version 8, whose index records hold no names). The expected pages come from the index read
// record by record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "kernel/mail.h"
#include "maps/database/database.h"
#include "maps/database/database_client.h"
#include "maps/mv7/mv7_index_records.h"
#include "maps/mv7/mv7_library.h"
#include "maps/query/map_features.h"
#include "maps/support/database_fixture.h"
#include "search/data_search_client.h"
#include "search/data_search_task.h"
#include "search/name_list.h"
#include "search/place_search.h"
#include "storage/file_stream.h"
#include "storage/host_file_devices.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

struct tName {
    tString name;
    int32_t occurrences = 0;
};

class NameList : public MapDatabaseTest {
protected:
    void Load(const std::vector<std::string>& files)
    {
        UseMapFolder(files);
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
    }
    void TearDown() override
    {
        DataSearchAbortState().nameSearch.set.store(0);
        MapDatabaseTest::TearDown();
    }

    // The distinct "Cities" names of every library in the unit's order, with
    // how many records carry each (names equal but for case are one).
    std::vector<tName> Expected()
    {
        std::vector<tString> all;
        const tDatabase& db = TheDatabase();
        for (int32_t l = 0; l < db.libraries.count; ++l) {
            const tMV7Library& lib = *db.libraries[l];
            tFileStream s;
            EXPECT_TRUE(s.Open(lib.mFileId, true));
            for (uint32_t i = 0; i < lib.mSearchIndexCount; ++i) {
                const tSearchIndexEntry& e = lib.mSearchIndexes[int32_t(i)];
                if (e.name != tString("Cities")) continue;
                for (int32_t k = 0; k < e.itemCount; ++k) {
                    s.Seek(e.dataPosition + k * lib.mSearchRecordSize);
                    tNumberedReference item;
                    ReadNumberedReference(s, lib.Header().version, item);
                    all.push_back(item.text);
                }
            }
            s.Close();
        }
        std::stable_sort(all.begin(), all.end(), [](const tString& a, const tString& b) { return a.Compare(b) < 0; });
        std::vector<tName> names;
        for (const tString& n : all) {
            if (!names.empty() && names.back().name.Compare(n) == 0) {
                ++names.back().occurrences;
            } else {
                names.push_back({n, 1});
            }
        }
        return names;
    }

    static tNameListQuery Query(const std::string& text, int16_t size, int16_t before)
    {
        tNameListQuery q;
        q.groupName = tString("Cities");
        q.text = tString(text.c_str());
        q.pageSize = size;
        q.rowsBefore = before;
        return q;
    }

    // Runs request 64 in a task; the reply, or null. A request made now
    // (the map load raised the cancel stamp) unless a serial is given.
    static tSharedRef<tMail> Page(const tNameListQuery& query)
    {
        return Page(query, static_cast<uint32_t>(NextSequenceNumber()));
    }
    static tSharedRef<tMail> Page(const tNameListQuery& query, uint32_t serial)
    {
        tSharedRef<tMail> out;
        EXPECT_TRUE(InTask([&] {
            tNameListRequest request;
            request.serial = serial;
            request.query = query;
            tMailbox inbox;
            GetNameListPage(request, inbox.Handle());
            std::vector<tSharedRef<tMail>> mails = Drain(inbox);
            EXPECT_EQ(mails.size(), 1u);
            if (!mails.empty()) out = mails[0];
        }));
        return out;
    }

    static std::vector<std::string> Names(const tCountedArray<tNameListEntry>& page)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; page.elements && i < page.count; ++i) out.push_back(Text(page[i].name));
        return out;
    }
    static std::vector<std::string> Names(const std::vector<tName>& all, size_t first, size_t count)
    {
        std::vector<std::string> out;
        for (size_t i = first; i < first + count && i < all.size(); ++i) out.push_back(Text(all[i].name));
        return out;
    }
};

}  // namespace

TEST_F(NameList, PagesAroundATextSelectTheBestMatch)
{
    if (IsSkipped()) return;
    Load({kDemoMapFile});
    const std::vector<tName> all = Expected();
    ASSERT_GE(all.size(), 20u);
    const size_t n = all.size();
    const size_t k = n / 2;
    // A text between two names that shares more with the name after it
    // than with the one before.
    std::string between = Text(all[k].name);
    between.back() = static_cast<char>(between.back() - 1);
    between += "zz";
    const bool betweenFits = all[k - 1].name.Compare(tString(between.c_str())) < 0;
    struct tCase {
        std::string what;
        std::string text;
        int16_t size;
        int16_t before;
        size_t first;   // of the expected page in the full list
        size_t count;
        int16_t row;
    };
    std::vector<tCase> cases = {
        {"a whole name", Text(all[k].name), 10, 4, k - 4, 10, 4},
        // Letter case: the name after the text shares no leading character
        // with it, so the name before is taken (five before, five after).
        {"a name in other letter case", "", 10, 4, k - 5, 10, 4},
        {"before the first name", "", 10, 4, 0, 10, 0},
        {"three names from the text on", Text(all[n - 3].name), 10, 4, n - 10, 10, 7},
        {"past the last name", Text(all[n - 1].name) + "zz", 6, 2, n - 6, 6, 5},
        {"a page larger than the list", "", 32000, 3, 0, n, 0},
    };
    std::string lower = Text(all[k].name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    cases[1].text = lower;
    if (betweenFits) cases.push_back({"between two names", between, 10, 4, k - 4, 10, 4});
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what + " '" + c.text + "'");
        tSharedRef<tMail> mail = Page(Query(c.text, c.size, c.before));
        const auto* reply = dynamic_cast<const tNameListReply*>(mail.Get());
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->id, kReplyNameList);
        EXPECT_EQ(reply->status, 0);
        EXPECT_EQ(reply->count, static_cast<int16_t>(c.count));
        EXPECT_EQ(Names(reply->entries), Names(all, c.first, c.count));
        EXPECT_EQ(reply->selectedRow, c.row);
        for (int32_t i = 0; i < reply->entries.count; ++i) {
            EXPECT_EQ(reply->entries[i].occurrences, all[c.first + static_cast<size_t>(i)].occurrences) << i;
        }
    }
}

TEST_F(NameList, AnotherCategoryOrAHiddenOneGivesAnEmptyPage)
{
    if (IsSkipped()) return;
    Load({kDemoMapFile});
    tNameListQuery query = Query("", 10, 4);
    query.groupName = tString("No Such Group");
    tSharedRef<tMail> mail = Page(query);
    const auto* reply = dynamic_cast<const tNameListReply*>(mail.Get());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->status, 0);
    EXPECT_EQ(reply->count, 0);
    EXPECT_EQ(reply->entries.count, 0);
    EXPECT_EQ(reply->selectedRow, 0);
}

TEST_F(NameList, ACancelAfterTheRequestAnswersStatusOne)
{
    if (IsSkipped()) return;
    Load({kDemoMapFile});
    struct tCase {
        const char* what;
        bool cancelAfter;
        int32_t status;
    };
    const tCase cases[] = {
        {"cancelled after the request was made", true, kNameListAborted},
        {"a request newer than the cancel", false, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t serial = 0;
        if (c.cancelAfter) {
            serial = static_cast<uint32_t>(NextSequenceNumber());
            (void)tDataSearchClient().CancelNameList();
        } else {
            (void)tDataSearchClient().CancelNameList();
            serial = static_cast<uint32_t>(NextSequenceNumber());
        }
        tSharedRef<tMail> mail = Page(Query("", 10, 4), serial);
        const auto* reply = dynamic_cast<const tNameListReply*>(mail.Get());
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->count, c.status == 0 ? 10 : 0);
    }
}

TEST_F(NameList, TheSameNamesOfTwoLibrariesAreOneEntryEach)
{
    if (IsSkipped()) return;
    const std::string second = dir.File("DEMO2.MV7");
    std::filesystem::copy_file(kDemoMapFile, second);
    Load({kDemoMapFile, second});
    if (TheDatabase().libraries.count < 2) GTEST_SKIP() << "the map set keeps one copy of a library";
    const std::vector<tName> all = Expected();
    const size_t k = all.size() / 2;
    tSharedRef<tMail> mail = Page(Query(Text(all[k].name), 10, 4));
    const auto* reply = dynamic_cast<const tNameListReply*>(mail.Get());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(Names(reply->entries), Names(all, k - 4, 10));
    for (int32_t i = 0; i < reply->entries.count; ++i) {
        const int32_t want = all[k - 4 + static_cast<size_t>(i)].occurrences;
        EXPECT_EQ(reply->entries[i].occurrences, want) << i;
        EXPECT_EQ(want % 2, 0);
    }
}

TEST_F(NameList, ScrollingMovesThePageByTheNamesThatRemain)
{
    if (IsSkipped()) return;
    Load({kDemoMapFile});
    const std::vector<tName> all = Expected();
    const size_t n = all.size();
    ASSERT_GE(n, 20u);
    struct tCase {
        const char* what;
        size_t from;
        int16_t steps;
        int16_t taken;
    };
    const tCase cases[] = {
        {"forward by 3", 0, 3, 3},
        {"backward by 2", 5, -2, -2},
        {"backward past the start", 1, -5, -1},
        {"forward at the end", n - 10, 3, 0},
        {"forward near the end", n - 11, 3, 1},
        {"by nothing", 4, 0, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The page as the list has it from c.from on.
        tSharedRef<tMail> mail = Page(Query(Text(all[c.from].name), 10, 0));
        const auto* reply = dynamic_cast<const tNameListReply*>(mail.Get());
        ASSERT_NE(reply, nullptr);
        ASSERT_EQ(Names(reply->entries), Names(all, c.from, 10));
        tCountedArray<tNameListEntry> page;
        page.Assign(reply->entries);
        int16_t taken = 99;
        ASSERT_TRUE(InTask([&] {
            // In place, as the pages scroll their own page.
            EXPECT_EQ(tDataSearchClient().ScrollNameList(Query("", 10, 0), page, c.steps, page, taken), 0);
        }));
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(Names(page), Names(all, c.from + static_cast<size_t>(c.taken), 10));
    }
}

// The world map's index records carry no names (format version 6): the
// names come from the town records. The capitals and their positions are
// those of the place list the map was made from (libgweather's
// Locations.xml; "Warsaw" is the capital just before "Washington" in the
// unit's order), projected by PROJ (+proj=merc +R=6356752.3142).
TEST_F(NameList, TheWorldMapsTownsAreListedByName)
{
    if (IsSkipped()) return;
    std::filesystem::copy_file(UNITSIM_SOURCE_DIR "/tools/maps/demo/BackGroundMap16.sp0",
                               dir.File("BackGroundMap16.sp0"), std::filesystem::copy_options::overwrite_existing);
    SetDriveDevice(3, tSharedRef<tBackgroundMapDevice>::New(0, 3));
    Load({kDemoMapFile});
    bool world = false;
    for (int32_t l = 0; l < TheDatabase().libraries.count; ++l) {
        world = world || TheDatabase().libraries[l]->Header().version < 8;
    }
    ASSERT_TRUE(world) << "the world map is not loaded";
    struct tCase {
        const char* text;
        const char* selected;
        const char* before;
        int32_t y;  // the town's map position (metres)
        int32_t x;
        int32_t count;  // names equal to the text
    };
    const tCase cases[] = {
        {"Washington", "Washington", "Warsaw", 4690878, -8546897, 1},
        {"Washing", "Washington", "Warsaw", 4690878, -8546897, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.text);
        tSharedRef<tMail> mail = Page(Query(c.text, 6, 2));
        const auto* reply = dynamic_cast<const tNameListReply*>(mail.Get());
        ASSERT_NE(reply, nullptr);
        ASSERT_EQ(reply->status, 0);
        ASSERT_EQ(reply->count, 6);
        const tNameListEntry& e = reply->entries[reply->selectedRow];
        EXPECT_EQ(Text(e.name), c.selected);
        EXPECT_EQ(Text(reply->entries[reply->selectedRow - 1].name), c.before);
        EXPECT_EQ(e.occurrences, 1);
        tPlaceRecord place;
        ASSERT_EQ(GetPlaceRecord(e.feature, place), 0);
        EXPECT_EQ(Text(place.name), c.selected);
        EXPECT_EQ(Text(place.category), "Cities");
        EXPECT_NEAR(place.position.y, c.y, 1);
        EXPECT_NEAR(place.position.x, c.x, 1);
        // The count the find pages show agrees.
        int32_t count = -1;
        ASSERT_TRUE(InTask([&] {
            EXPECT_EQ(CountIndexedNames(tString("Cities"), tString(), false, tString(c.text), count), 0);
        }));
        EXPECT_EQ(count, c.count);
    }
}

// The demo card's ports, marinas and highway exits are listed by name
// (names in the unit's Latin-1 text)
// through its search indexes, each entry's place where the generator put
// it (its lists of harbours and the coast highway's exits, projected by
// PROJ: +proj=merc +R=6356752.3142), and a marina found there carries the
// texts of its telephone block: its title (map text, number, second text),
// its telephone line (a map text) and the text that stands for its second
// name.
TEST_F(NameList, TheDemoCardsHarboursAndExitsAreListedWithTheirTexts)
{
    if (IsSkipped()) return;
    Load({kDemoMapFile});
    struct tCase {
        const char* group;
        std::vector<std::string> names;
    };
    const tCase lists[] = {
        {"Ports",
         {"Aarhus", "Copenhagen", "Frederikshavn", "Gedser", "Gren\xe5", "Halmstad", "Helsing\xf8r", "Kalundborg",
          "Kors\xf8r", "K\xf8ge", "Malm\xf6", "Nyborg", "R\xf8" "dby", "R\xf8nne", "Trelleborg", "Varberg", "Ystad"}},
        {"Marinas",
         {"Drag\xf8r Havn", "K\xf8ge Marina", "Nordhavn Helsing\xf8r", "Nyborg Lystb\xe5" "dehavn", "Rungsted Havn",
          "Skovshoved Havn", "Tuborg Havn"}},
        {"Highway exits", {"Exit 31", "Exit 47", "Mile 45"}},
    };
    for (const tCase& c : lists) {
        SCOPED_TRACE(c.group);
        tNameListQuery query = Query("", 30, 0);
        query.groupName = tString(c.group);
        tSharedRef<tMail> mail = Page(query);
        const auto* reply = dynamic_cast<const tNameListReply*>(mail.Get());
        ASSERT_NE(reply, nullptr);
        ASSERT_EQ(reply->status, 0);
        EXPECT_EQ(Names(reply->entries), c.names);
    }

    struct tPlace {
        const char* group;
        const char* name;
        int32_t y, x;
        const char* title;      // the description
        const char* telephone;  // the extra text
        const char* second;     // the second text
    };
    const tPlace places[] = {
        {"Marinas", "K\xf8ge Marina", 7424523, 1353655, "Marina 700 berths", "", "Yacht harbour"},
        {"Marinas", "Rungsted Havn", 7510093, 1393041, "Fuel dock", "VHF 12", "Guest harbour"},
        {"Ports", "R\xf8nne", 7356550, 1629801, "", "", ""},
    };
    for (const tPlace& p : places) {
        SCOPED_TRACE(p.name);
        tNameListQuery query = Query(p.name, 3, 0);
        query.groupName = tString(p.group);
        tSharedRef<tMail> mail = Page(query);
        const auto* reply = dynamic_cast<const tNameListReply*>(mail.Get());
        ASSERT_NE(reply, nullptr);
        ASSERT_GT(reply->count, 0);
        const tNameListEntry& e = reply->entries[reply->selectedRow];
        EXPECT_EQ(Text(e.name), p.name);
        tPlaceRecord place;
        ASSERT_EQ(GetPlaceRecord(e.feature, place), 0);
        EXPECT_EQ(Text(place.name), p.name);
        EXPECT_NEAR(place.position.y, p.y, 1);
        EXPECT_NEAR(place.position.x, p.x, 1);
        EXPECT_EQ(Text(place.furtherTexts[1]), p.title);
        EXPECT_EQ(Text(place.furtherTexts[2]), p.telephone);
        EXPECT_EQ(Text(place.furtherTexts[0]), p.second);
    }
}

// The demo card's street lines are in a search index of the street
// definition: their index records point to line records, which the name
// list and the search by name read (name, feature, position). Each street
// stands at its first point, where the generator put it (its street list
// projected by PROJ: +proj=merc +R=6356752.3142), at the distance PROJ's
// geod gives on the unit's sphere.
TEST_F(NameList, LineRecordsOfAnIndexAreListedAndFoundAtTheirFirstPoints)
{
    if (IsSkipped()) return;
    Load({kDemoMapFile});
    struct tStreet {
        const char* name;
        int32_t y, x;
    };
    const tStreet streets[] = {{"Church Street", 7425697, 1350771},
                               {"Harbour Street", 7539723, 1397923},
                               {"Market Street", 7397574, 1197665},
                               {"Station Road", 7539028, 1398589}};
    tNameListQuery query = Query("", 10, 0);
    query.groupName = tString("Streets");
    tSharedRef<tMail> mail = Page(query);
    const auto* page = dynamic_cast<const tNameListReply*>(mail.Get());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->count, 4);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(streets[i].name);
        EXPECT_EQ(Text(page->entries[i].name), streets[i].name);
        const tMapFeature* feature = HeldMapFeature(page->entries[i].feature);
        ASSERT_NE(feature, nullptr);
        EXPECT_EQ(feature->kind, kFeatureStreet);
        EXPECT_EQ(Text(feature->name), streets[i].name);
        EXPECT_EQ(Text(feature->category), "Streets");
    }

    // All of them by name, nearest first from Koege: each at its first
    // point, with the bearing to it.
    std::vector<tSharedRef<tMail>> mails;
    ASSERT_TRUE(InTask([&] {
        tPlacesByNameRequest request(kSearchPlacesByName);
        request.fields.serial = static_cast<uint32_t>(NextSequenceNumber());
        request.fields.requestNumber = 3;
        request.fields.groupName = tString("Streets");
        request.fields.reference = MercatorToLatLon(tMercatorPoint{7425697, 1350771});
        request.fields.maxResults = 10;
        tMailbox inbox;
        SearchPlacesByName(request, inbox.Handle());
        mails = Drain(inbox);
    }));
    ASSERT_FALSE(mails.empty());
    const auto* found = dynamic_cast<const tPlacesReply*>(mails.back().Get());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->final, 1);
    ASSERT_EQ(found->places.count, 4);
    // The order of GeographicLib's distances on the unit's sphere (PROJ's
    // geod): 0, 69.240 km, 69.453 km and 88.431 km, in the unit's sea miles
    // (minutes of arc of that sphere).
    const char* order[] = {"Church Street", "Station Road", "Harbour Street", "Market Street"};
    for (int32_t i = 0; i < 4; ++i) {
        const tNearbyResult& r = found->places.elements[i];
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(Text(r.name), order[i]);
        const tStreet* want = nullptr;
        for (const tStreet& s : streets) {
            if (std::string(s.name) == order[i]) want = &s;
        }
        ASSERT_NE(want, nullptr);
        const tMercatorPoint at = LatLonToMercator(r.position);
        EXPECT_NEAR(at.y, want->y, 1);
        EXPECT_NEAR(at.x, want->x, 1);
        const double miles[] = {0.0, 37.4452, 37.5606, 47.8238};
        EXPECT_NEAR(r.distance, miles[i], 0.001);
    }
}

// The demo card's station library (format version 7: its index records
// hold no names, its station records do) lists its tide and current
// stations and its ports by name, as its list of stations names them
// (tools/tides/demo/stations.txt): those of xtide-data and the demo chart
// area's.
TEST_F(NameList, TheDemoCardsStationsAreListedByName)
{
    if (IsSkipped()) return;
    Load({UNITSIM_SOURCE_DIR "/tools/tides/demo/STATIONS.MV7"});
    std::map<std::string, std::vector<std::string>> want;
    std::ifstream list(UNITSIM_SOURCE_DIR "/tools/tides/demo/stations.txt");
    for (std::string kind, number, lat, lon, name; list >> kind >> number >> lat >> lon && std::getline(list, name);) {
        want[kind == "tide" ? "Tide stations" : kind == "current" ? "Current stations" : "Ports"].push_back(
            name.substr(1));
    }
    ASSERT_EQ(want.size(), 3u);
    for (auto& [group, names] : want) {
        SCOPED_TRACE(group);
        std::sort(names.begin(), names.end());
        tNameListQuery query = Query("", 10, 0);
        query.groupName = tString(group.c_str());
        tSharedRef<tMail> mail = Page(query);
        const auto* reply = dynamic_cast<const tNameListReply*>(mail.Get());
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(Names(reply->entries), names);
    }
}
