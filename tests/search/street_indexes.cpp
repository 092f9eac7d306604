// The street-name, city and highway indexes of two map libraries that share
// names, and the street (37), address (45), intersection (35) and exit (54)
// searches over them, against the answers tools/maps/search_oracle.py works
// out by brute force from the scene's JSON; plus the text rule, the range
// decoding and the exit lists as tables of cases. The same scene's places
// of interest ("Marinas") serve the place search by name (request 24), the
// alphabetical name list (request 64 and its scroll) and the exit location
// (request 57).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "kernel/task.h"
#include "platform/host_clock.h"
#include "maps/database/library_list_lock.h"
#include "maps/drawing/map_draw_walk.h"
#include "storage/file_stream.h"
#include "storage/host_file_devices.h"
#include "maps/database/database.h"
#include "maps/mv7/mv7_library.h"
#include "maps/query/map_features.h"
#include "maps/support/database_fixture.h"
#include "search/exit_searches.h"
#include "search/map_indexes.h"
#include "search/map_search.h"
#include "search/name_index_queries.h"
#include "search/name_list.h"
#include "search/place_search.h"
#include "search/street_searches.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

namespace {

const std::string kFixtures = UNITSIM_SOURCE_DIR "/tests/search/fixtures/";

std::vector<std::string> Split(const std::string& line, char sep)
{
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, sep)) out.push_back(field);
    if (!line.empty() && line.back() == sep) out.emplace_back();
    return out;
}

// The oracle's answers, by kind (a file of the fixtures, or a whole path).
std::multimap<std::string, std::vector<std::string>> Answers(const std::string& file)
{
    std::multimap<std::string, std::vector<std::string>> out;
    std::ifstream in(!file.empty() && file[0] == '/' ? file : kFixtures + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = Split(line, '\t');
        out.emplace(f[0], std::vector<std::string>(f.begin() + 1, f.end()));
    }
    return out;
}

std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += static_cast<char>(s.CharAt(i)->code);
    return out;
}

// Latin-1 bytes of the oracle's UTF-8 text (the scene's names are Latin-1).
std::string Latin1(const std::string& utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0xC0 && i + 1 < utf8.size()) {
            out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

tString Text(const std::string& s)
{
    return tString(s.c_str());
}

// A scene's libraries loaded into the map database, with the oracle's
// answers over it; the searches' answers are checked field by field.
class SceneSearch : public MapDatabaseTest {
protected:
    // Loads the map files from the host map folder and finds each scene
    // library (by a part of its file name) in the database's list.
    void Load(const std::vector<std::string>& files, const std::vector<std::string>& names)
    {
        UseMapFolder(files);
        ASSERT_TRUE(InTask([] { ReloadMaps(); }));
        scene.assign(names.size(), -1);
        const tGrowList<tSharedRef<tMV7Library>>& list = TheDatabase().libraries;
        for (int32_t i = 0; i < list.count; ++i) {
            const std::string file = Narrow(list[i]->mFileName);
            for (size_t k = 0; k < names.size(); ++k) {
                if (file.find(names[k]) != std::string::npos) scene[k] = static_cast<int16_t>(i);
            }
        }
    }
    void ReadAnswers(const std::string& file)
    {
        answers = Answers(file);
        ASSERT_FALSE(answers.empty()) << "the oracle's answers are missing: " << file;
    }

    // The database's index of the scene's library n.
    int16_t Library(const std::string& n) const { return scene[static_cast<size_t>(std::stoi(n))]; }
    int32_t SceneLibrary(int32_t databaseIndex) const
    {
        const auto at = std::find(scene.begin(), scene.end(), databaseIndex);
        return static_cast<int32_t>(at - scene.begin());
    }

    template <class Reply, class Request>
    tSharedRef<tMail> Ask(void (*worker)(const Request&, tMailboxHandle), const Request& request)
    {
        std::vector<tSharedRef<tMail>> mails;
        EXPECT_TRUE(InTask([&] {
            tMailbox inbox;
            worker(request, inbox.Handle());
            mails = Drain(inbox);
        }));
        EXPECT_EQ(mails.size(), 1u);
        return mails.empty() ? tSharedRef<tMail>() : mails[0];
    }

    // The whole name-index key of a street name as the user picks it (with
    // its detail and kind where the library keeps them); the bare name when
    // no index holds it.
    tNameEntry Key(const std::string& name)
    {
        tNameEntry key{Text(name), {}, 0, 0};
        EXPECT_TRUE(InTask([&] {
            tIndexPosition at;
            if (NameIndexFindText(key.name, at) != 0) return;
            tNameEntry found;
            ReadNameEntryAt(at, found);
            if (Narrow(found.name) == name) key = found;
        }));
        return key;
    }

    void CheckStreetAnswers();
    void CheckAddressAnswers();
    void CheckIntersectionAnswers();
    void CheckExitAnswers();

    std::vector<int16_t> scene;
    std::multimap<std::string, std::vector<std::string>> answers;
};

class StreetIndexes : public SceneSearch {
protected:
    void SetUp() override
    {
        SceneSearch::SetUp();
        if (IsSkipped()) return;
        Load({kFixtures + "search_a.mv7", kFixtures + "search_b.mv7"}, {"search_a", "search_b"});
        ASSERT_GE(scene[0], 0);
        ASSERT_GE(scene[1], 0);
        ReadAnswers("search_answers.txt");
    }
};

TEST_F(StreetIndexes, CountsRanksAndFirstEntriesFollowTheMergedOrder)
{
    ASSERT_TRUE(InTask([&] {
        for (auto [it, end] = answers.equal_range("count"); it != end; ++it) {
            const std::string& family = it->second[0];
            int32_t n = -1;
            if (family == "name") CountSearchableEntries(n);
            if (family == "city") (void)CityIndexCount(n);
            if (family == "highway") (void)HighwayIndexCount(n);
            EXPECT_EQ(n, std::stoi(it->second[1])) << family;
        }
        for (auto [it, end] = answers.equal_range("rank"); it != end; ++it) {
            const std::vector<std::string>& f = it->second;
            const tIndexPosition at{Library(f[1]), std::stoi(f[2])};
            int32_t rank = -1;
            std::string name;
            tIndexPosition first;
            if (f[0] == "name") {
                (void)NameIndexRank(at, rank);
                tNameEntry e;
                ReadNameEntryAt(at, e);
                name = Narrow(e.name);
                (void)NameIndexFirst(first);
            } else if (f[0] == "city") {
                (void)CityIndexRank(at, rank);
                tPlaceTexts p;
                ReadCityEntryAt(at, p);
                name = Narrow(p.city);
                (void)CityIndexFirst(first);
            } else {
                (void)HighwayIndexRank(at, rank);
                tNameEntry e;
                ReadHighwayEntryAt(at, e);
                name = Narrow(e.name);
                (void)HighwayIndexFirst(first);
            }
            EXPECT_EQ(rank, std::stoi(f[3])) << f[0] << " " << f[4];
            EXPECT_EQ(name, Latin1(f[4])) << f[0];
            if (f[3] == "0") {
                EXPECT_TRUE(first.library == at.library && first.entry == at.entry) << f[0];
            }
        }
    }));
}

TEST_F(StreetIndexes, ListWindowsMergeEqualKeysAndFitBothEnds)
{
    ASSERT_TRUE(InTask([&] {
        for (auto [it, end] = answers.equal_range("window"); it != end; ++it) {
            const std::vector<std::string>& f = it->second;
            const tIndexPosition at{Library(f[1]), std::stoi(f[2])};
            const auto rows = static_cast<int16_t>(std::stoi(f[3]));
            const auto before = static_cast<int16_t>(std::stoi(f[4]));
            int16_t count = 0;
            int16_t reference = 0;
            std::vector<std::string> got;
            const auto row = [&](const tIndexPosition& p, int32_t occurrences) {
                got.push_back(std::to_string(SceneLibrary(p.library)) + ":" + std::to_string(p.entry) + ":" +
                              std::to_string(occurrences));
            };
            if (f[0] == "city") {
                tCountedArray<tCityListRow> page;
                (void)CityListWindow(at, rows, before, page, count, reference);
                for (int32_t i = 0; i < count; ++i) row(page[i].position, page[i].value);
            } else {
                tCountedArray<tNameListRow> page;
                if (f[0] == "name") (void)NameListWindow(at, rows, before, page, count, reference);
                else (void)HighwayListWindow(at, rows, before, page, count, reference);
                for (int32_t i = 0; i < count; ++i) row(page[i].position, page[i].value);
            }
            const std::string where = f[0] + " " + f[1] + ":" + f[2] + " rows " + f[3] + " before " + f[4];
            EXPECT_EQ(count, std::stoi(f[5])) << where;
            EXPECT_EQ(reference, std::stoi(f[6])) << where;
            EXPECT_EQ(got, Split(f[7], ',')) << where;
        }
    }));
}

TEST_F(StreetIndexes, TypedOrdinalsAndNamesFindTheirEntries)
{
    struct tCase {
        const char* typed;
        const char* found;  // the stored name found, "" for none
    };
    const tCase cases[] = {
        {"21st", "21\x02st"}, {"2nd", "2\x02nd"}, {"42ND", "42\x02nd"}, {"Main St", "Main St"},
        {"Mai", "Main St"},   {"Zz", ""},          {"\xc9" "den Rd", "\xc9" "den Rd"},
    };
    ASSERT_TRUE(InTask([&] {
        for (const tCase& c : cases) {
            tIndexPosition out{-1, -1};
            const int32_t status = NameIndexFindText(Text(c.typed), out);
            if (*c.found == '\0') {
                EXPECT_EQ(status, 1) << c.typed;
                continue;
            }
            ASSERT_EQ(status, 0) << c.typed;
            tNameEntry e;
            ReadNameEntryAt(out, e);
            EXPECT_EQ(Narrow(e.name), c.found) << c.typed;
        }
        // An exact key is found in the first library that holds it.
        tIndexPosition at;
        ASSERT_EQ(NameIndexFind(tNameEntry{Text("Harbour Rd"), {}, 0, 0}, at), 0);
        EXPECT_EQ(at.library, scene[0]);
        ASSERT_EQ(NameIndexFind(tNameEntry{Text("Zeal Ct"), {}, 0, 0}, at), 0);
        EXPECT_EQ(at.library, scene[1]);
        EXPECT_EQ(NameIndexFind(tNameEntry{Text("Harbour"), {}, 0, 0}, at), 1);
        tPlaceTexts city;
        city.city = Text("Dunmore");
        ASSERT_EQ(CityIndexFind(city, at), 0);
        EXPECT_EQ(at.library, scene[1]);
    }));
}

TEST_F(StreetIndexes, SpellStepsMoveAcrossLibrariesBothWays)
{
    struct tCase {
        const char* from;
        int lib;
        bool up;
        int32_t cursor;
        const char* to;
    };
    const tCase cases[] = {
        // The accented letter comes just after its base letter.
        {"Eden Rd", 0, true, 0, "\xc9" "den Rd"}, {"\xc9" "den Rd", 0, true, 0, "Grid Ave"},
        {"Eden Rd", 0, false, 0, "Coast Hwy"},
        {"Ridge Hwy", 0, true, 0, "Zeal Ct"},  {"Zeal Ct", 1, false, 0, "Ridge Hwy"},
        {"Main St", 0, true, 1, "Mill Ln"},    {"Mill Ln", 0, false, 1, "Main St"},
    };
    ASSERT_TRUE(InTask([&] {
        for (const tCase& c : cases) {
            tIndexPosition at;
            ASSERT_EQ(NameIndexFind(tNameEntry{Text(c.from), {}, 0, 0}, at), 0) << c.from;
            if (c.lib == 1) at.library = scene[1];
            tIndexPosition out = at;
            (void)NameIndexStep(c.up, at, c.cursor, out);
            tNameEntry e;
            ReadNameEntryAt(out, e);
            EXPECT_EQ(Narrow(e.name), c.to) << c.from << (c.up ? " up" : " down") << " at " << c.cursor;
        }
    }));
}

void SceneSearch::CheckStreetAnswers()
{
    for (auto [it, end] = answers.equal_range("street"); it != end; ++it) {
        const std::vector<std::string>& f = it->second;
        tStreetSearchRequest request;
        request.requestNumber = 7;
        request.street = Key(f[0]);
        request.filter.anyPlace = static_cast<uint8_t>(std::stoi(f[1]));
        request.filter.place.city = Text(f[2]);
        request.filter.anyPostalCode = static_cast<uint8_t>(std::stoi(f[3]));
        request.filter.postalCode = Text(f[4]);
        // The filter's place is a whole city record of the index.
        if (f[2] == "Ashby") {
            request.filter.place = tPlaceTexts{Text("Ashby"), Text("Ash County"), Text("NL"), Text("Northland")};
        }
        const tSharedRef<tMail> mail = Ask<tStreetsReply>(&FindFeaturesByName, request);
        const auto* reply = dynamic_cast<const tStreetsReply*>(mail.Get());
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->requestNumber, 7);
        std::vector<std::string> got;
        for (int32_t i = 0; i < reply->results.count; ++i) {
            const tStreetResult& r = reply->results[i];
            got.push_back(Narrow(r.street.name) + "|" + Narrow(r.place.city) + "|" + Narrow(r.postalCode) + "|" +
                          std::to_string(r.position.y) + "|" + std::to_string(r.position.x));
        }
        EXPECT_EQ(static_cast<int32_t>(got.size()), std::stoi(f[5])) << f[0] << " " << f[2] << " " << f[4];
        EXPECT_EQ(got, f[6].empty() ? std::vector<std::string>{} : Split(f[6], ',')) << f[0];
    }
}

TEST_F(StreetIndexes, StreetSearchListsPlacesAndPaddedCodes)
{
    CheckStreetAnswers();
}

void SceneSearch::CheckAddressAnswers()
{
    for (auto [it, end] = answers.equal_range("address"); it != end; ++it) {
        const std::vector<std::string>& f = it->second;
        tAddressSearchRequest request;
        request.requestNumber = 9;
        request.houseNumber = std::stoi(f[1]);
        request.street = Key(f[0]);
        request.place.city = Text(f[2]);
        const tSharedRef<tMail> mail = Ask<tAddressesReply>(&FindAddresses, request);
        const auto* reply = dynamic_cast<const tAddressesReply*>(mail.Get());
        ASSERT_NE(reply, nullptr);
        const std::string where = f[0] + " " + f[1] + " " + f[2];
        EXPECT_EQ(reply->results.count, std::stoi(f[3])) << where;
        EXPECT_EQ(reply->overflow, std::stoi(f[4])) << where;
        const std::vector<std::string> want = f[5].empty() ? std::vector<std::string>{} : Split(f[5], ',');
        for (size_t i = 0; i < want.size() && static_cast<int32_t>(i) < reply->results.count; ++i) {
            const std::vector<std::string> w = Split(want[i], '|');
            const tAddressResult& r = reply->results[static_cast<int32_t>(i)];
            EXPECT_EQ(r.houseNumber, std::stoi(w[0])) << where;
            EXPECT_EQ(Narrow(r.place.city), w[1]) << where;
            EXPECT_EQ(Narrow(r.postalCode), w[2]) << where;
            // Side points within a metre of the oracle's (its float walk).
            EXPECT_NEAR(r.reference.y, std::stoi(w[3]), 1) << where;
            EXPECT_NEAR(r.reference.x, std::stoi(w[4]), 1) << where;
            EXPECT_NEAR(r.position.y, std::stoi(w[5]), 1) << where;
            EXPECT_NEAR(r.position.x, std::stoi(w[6]), 1) << where;
        }
    }
}

TEST_F(StreetIndexes, AddressSearchPlacesHouseNumbersBesideTheStreet)
{
    CheckAddressAnswers();
}

void SceneSearch::CheckIntersectionAnswers()
{
    for (auto [it, end] = answers.equal_range("cross"); it != end; ++it) {
        const std::vector<std::string>& f = it->second;
        tIntersectionSearchRequest request;
        request.requestNumber = 11;
        request.firstStreet = Text(f[0]);
        request.secondStreet = Text(f[1]);
        request.filter.anyPlace = 1;
        request.filter.anyPostalCode = 1;
        const tSharedRef<tMail> mail = Ask<tIntersectionsReply>(&FindIntersections, request);
        const auto* reply = dynamic_cast<const tIntersectionsReply*>(mail.Get());
        ASSERT_NE(reply, nullptr);
        std::vector<std::string> got;
        for (int32_t i = 0; i < reply->results.count; ++i) {
            const tIntersectionResult& r = reply->results[i];
            got.push_back(std::to_string(r.position.y) + "|" + std::to_string(r.position.x) + "|" +
                          Narrow(r.place.city) + "|" + Narrow(r.postalCode));
        }
        EXPECT_EQ(static_cast<int32_t>(got.size()), std::stoi(f[2])) << f[0] << " x " << f[1];
        EXPECT_EQ(got, f[3].empty() ? std::vector<std::string>{} : Split(f[3], ',')) << f[0] << " x " << f[1];
    }
}

TEST_F(StreetIndexes, IntersectionsAreFoundOnceAndNeverAlongCollinearStreets)
{
    CheckIntersectionAnswers();
}

void SceneSearch::CheckExitAnswers()
{
    for (auto [it, end] = answers.equal_range("exit"); it != end; ++it) {
        const std::vector<std::string>& f = it->second;
        tExitDetailsRequest request;
        request.requestNumber = 13;
        request.exit = {Library(f[0]), std::stoi(f[1]), std::stoi(f[2])};
        const tSharedRef<tMail> mail = Ask<tExitDetailsReply>(&GetExitDetails, request);
        const auto* reply = dynamic_cast<const tExitDetailsReply*>(mail.Get());
        ASSERT_NE(reply, nullptr);
        const tSearchResult& r = reply->result;
        const std::string where = f[0] + ":" + f[1] + ":" + f[2];
        EXPECT_EQ(Narrow(r.texts[0]), f[3]) << where;
        EXPECT_EQ(Narrow(r.texts[1]), f[4]) << where;
        EXPECT_EQ(Narrow(r.texts[2]), f[5]) << where;
        EXPECT_EQ(r.featureKind, std::stoi(f[6])) << where;
        std::vector<std::string> groups;
        for (int32_t g = 0; g < r.groupCount; ++g) {
            const tServiceGroup& s = r.groups[g];
            std::string items;
            for (uint32_t k = 0; k < s.itemCount; ++k) items += (k > 0 ? ";" : "") + Narrow(s.items[static_cast<int32_t>(k)]);
            groups.push_back(Narrow(s.names) + "|" + Narrow(s.description) + "|" + items + "|" +
                             std::to_string(s.category));
        }
        EXPECT_EQ(groups, f[7].empty() ? std::vector<std::string>{} : Split(f[7], ',')) << where;
        const auto* feature = dynamic_cast<const tMapFeature*>(r.feature.Object().Get());
        if (std::stoi(f[6]) != 0) {
            ASSERT_NE(feature, nullptr) << where;
            EXPECT_EQ(Narrow(feature->name), f[3].empty() ? "Mile " + f[5] : "Exit " + f[3]) << where;
        }
    }
}

TEST_F(StreetIndexes, ExitDetailsNameTheExitAndJoinItsServices)
{
    CheckExitAnswers();
}

TEST_F(StreetIndexes, ExitListsMergeLibrariesAndTheNextExitFollowsTheCourse)
{
    constexpr double kPi = 3.14159265358979323846;
    ASSERT_TRUE(InTask([&] {
        const tNameEntry coast{Text("Coast Hwy"), {}, 0, 0};
        tCountedArray<tExitListRow> rows;
        (void)GetHighwayExits(coast, rows);
        std::vector<std::string> names;
        for (int32_t i = 0; i < rows.count; ++i) names.push_back(Narrow(rows[i].texts[0]) + "/" + Narrow(rows[i].texts[2]));
        // Order 20 lies in both libraries and is listed once.
        EXPECT_EQ(names, (std::vector<std::string>{"1/5", "/12", "3B/20", "4/28"}));

        int32_t referenceRow = -1;
        int32_t total = 0;
        ASSERT_EQ(GetExitsAround(tExitReference{scene[0], 0, 2}, 4, 4, rows, referenceRow, total), 0);
        EXPECT_EQ(referenceRow, 2);
        EXPECT_EQ(total, 5);
        ASSERT_EQ(rows.count, 4);
        EXPECT_EQ(Narrow(rows[2].texts[0]), "3B");
        EXPECT_EQ(Narrow(rows[3].texts[0]), "4");

        // Just past the exit of order 20 towards that of 30, the highway
        // running north-east.
        const tMercatorPoint between = LatLonToMercator(tLatLon{10.428 * kPi / 180, 20.456 * kPi / 180});
        struct tCase {
            const char* highway;
            double course;
            bool useCourse;
            const char* exit;
            int32_t direction;
        };
        const tCase cases[] = {
            {"Coast Hwy", kPi / 4, true, "3B", 0},
            {"Coast Hwy", kPi + kPi / 4, true, "", 1},
            {"Coast Hwy", kPi / 4, false, "", 0},
            {"Ridge Hwy", kPi, true, "9", 0},
        };
        for (const tCase& c : cases) {
            tExitReference exit;
            tString texts[3];
            int32_t direction = -1;
            ASSERT_EQ(FindNextExit(tNameEntry{Text(c.highway), {}, 0, 0}, between, c.course, c.useCourse, exit, texts,
                                   direction),
                      0)
                << c.highway;
            EXPECT_EQ(Narrow(texts[0]), c.exit) << c.highway << " course " << c.course;
            EXPECT_EQ(direction, c.direction) << c.highway << " course " << c.course;
        }
    }));
}

TEST_F(StreetIndexes, TheHighwayNearAPositionIsTheOneTheNearestRoadLineCarries)
{
    // The oracle's cases: on a highway's road between its exits, beside a
    // road far from its only exit (another highway's exit lies nearer),
    // on the second library's road (its name numbers differ from the
    // first's), beside a road line that is no highway's, far from all.
    constexpr double kPi = 3.14159265358979323846;
    int32_t cases = 0;
    for (auto [it, end] = answers.equal_range("nearby"); it != end; ++it, ++cases) {
        const std::vector<std::string>& f = it->second;
        const double latitude = std::stod(f[0]);
        const double longitude = std::stod(f[1]);
        const std::string want = f.size() > 2 ? f[2] : "";
        ASSERT_TRUE(InTask([&] {
            tNameEntry highway;
            const int32_t status =
                FindNearbyHighwayName(LatLonToMercator(tLatLon{latitude * kPi / 180, longitude * kPi / 180}), highway);
            EXPECT_EQ(status, want.empty() ? 1 : 0) << f[0] << " " << f[1];
            EXPECT_EQ(Narrow(highway.name), want) << f[0] << " " << f[1];
        }));
    }
    EXPECT_GT(cases, 0) << "the oracle gave no nearby-highway cases";
}

TEST(StreetTexts, OrdinalSuffixesGetTheStoredMark)
{
    struct tCase {
        const char* typed;
        const char* marked;
    };
    const tCase cases[] = {{"Main St", "Main St"}, {"5th", "5\x02th"}, {"123", "123"},
                           {"21st", "21\x02st"},   {"42ND", "42\x02ND"}, {"st", "st"}};
    for (const tCase& c : cases) EXPECT_EQ(Narrow(MarkOrdinalSuffix(Text(c.typed))), c.marked) << c.typed;
}

TEST(StreetTexts, AddressRangesSplitNumbersBetweenTheSides)
{
    struct tCase {
        tAddressRange range;
        int32_t number;
        int32_t leftBase;
        tDecodedRange want;
    };
    const tCase cases[] = {
        // A shared run 100 to 198: left the even numbers, right 101 to 197.
        {{4, 1, 0, 98}, 150, 100, {100, 198, 101, 197, true, false}},
        {{4, 1, 0, 98}, 151, 100, {100, 198, 101, 197, false, true}},
        {{5, 1, 0, 98}, 151, 100, {100, 197, 101, 198, false, true}},
        {{6, 1, 10, 20}, 11, 0, {11, 29, 10, 30, true, false}},
        {{7, 1, 10, 20}, 12, 0, {11, 30, 10, 29, false, true}},
        // Two-sided types: 2 holds every number on the left, 3 on the right,
        // 8 on both; a side starting at 0 holds none.
        {{1, 1, 0, 0, 1, 10, 2, 10}, 4, 0, {1, 11, 2, 12, false, true}},
        {{2, 1, 0, 0, 1, 10, 2, 10}, 4, 0, {1, 11, 2, 12, true, true}},
        {{3, 1, 0, 0, 1, 10, 2, 10}, 3, 0, {1, 11, 2, 12, true, true}},
        {{8, 1, 0, 0, 0, 10, 2, 10}, 3, 0, {0, 10, 2, 12, false, true}},
        {{9, 1, 0, 0, 1, 10, 2, 10}, 3, 0, {0, 0, 0, 0, false, false}},
    };
    for (const tCase& c : cases) {
        const tDecodedRange d = DecodeAddressRanges(c.range, c.number, c.leftBase, 0);
        const std::string where = "type " + std::to_string(c.range.type) + " number " + std::to_string(c.number);
        EXPECT_EQ(d.leftFrom, c.want.leftFrom) << where;
        EXPECT_EQ(d.leftTo, c.want.leftTo) << where;
        EXPECT_EQ(d.rightFrom, c.want.rightFrom) << where;
        EXPECT_EQ(d.rightTo, c.want.rightTo) << where;
        EXPECT_EQ(d.leftHolds, c.want.leftHolds) << where;
        EXPECT_EQ(d.rightHolds, c.want.rightHolds) << where;
    }
}

TEST(StreetTexts, PostalCodesArePaddedToFiveCharacters)
{
    struct tCase {
        const char* stored;
        const char* padded;
    };
    const tCase cases[] = {{"2134", "02134"}, {"30110", "30110"}, {"7", "00007"}, {"123456", "123456"}};
    for (const tCase& c : cases) EXPECT_EQ(Narrow(PadPostalCode(Text(c.stored))), c.padded) << c.stored;
}

// The edge scene: the built-in background map with a highway index, a
// version-8 library (twelve crossings, a gap step, the "I- 5" highway) and
// a version-7 library, against the oracle's answers over its JSON.
class SearchEdges : public SceneSearch {
protected:
    void SetUp() override
    {
        SceneSearch::SetUp();
        if (IsSkipped()) return;
        // The background map is the unit's own, read from its file.
        std::filesystem::copy_file(kFixtures + "search_world.mv7", dir.File("BackGroundMap16.sp0"),
                                   std::filesystem::copy_options::overwrite_existing);
        SetDriveDevice(3, tSharedRef<tBackgroundMapDevice>::New(0, 3));
        LoadSet("world,old,edge");
        ReadAnswers("search_edges_answers.txt");
    }

    // Loads the background map and the scene libraries the oracle's label
    // names ("world,old,edge"), no others.
    void LoadSet(const std::string& label)
    {
        std::filesystem::remove_all(dir.File("Maps0"));
        std::vector<std::string> files;
        if (label.find("edge") != std::string::npos) files.push_back(kFixtures + "search_edge.mv7");
        if (label.find("old") != std::string::npos) files.push_back(kFixtures + "search_old.mv7");
        Load(files, {"Background Map", "search_edge", "search_old"});
        ASSERT_GE(scene[0], 0) << label;
        ASSERT_EQ(TheDatabase().libraries[scene[0]]->mBackgroundMap, 1) << label;
    }
};

TEST_F(SearchEdges, TheBackgroundMapsHighwaysCountOnlyWhileNoOtherMapHasAHighwayIndex)
{
    for (auto [it, end] = answers.equal_range("set"); it != end; ++it) {
        const std::vector<std::string>& f = it->second;
        LoadSet(f[0]);
        const std::string where = f[0] + " " + f[1];
        ASSERT_TRUE(InTask([&] {
            int32_t n = -1;
            if (f[1] == "name") CountSearchableEntries(n);
            else (void)HighwayIndexCount(n);
            EXPECT_EQ(n, std::stoi(f[2])) << where;
            const std::vector<std::string> rows = f.size() > 3 ? Split(f[3], ',') : std::vector<std::string>{};
            for (size_t k = 0; k < rows.size(); ++k) {
                const std::vector<std::string> r = Split(rows[k], ':');
                const tIndexPosition at{Library(r[0]), std::stoi(r[1])};
                int32_t rank = -1;
                tNameEntry e;
                if (f[1] == "name") {
                    (void)NameIndexRank(at, rank);
                    ReadNameEntryAt(at, e);
                } else {
                    (void)HighwayIndexRank(at, rank);
                    ReadHighwayEntryAt(at, e);
                }
                EXPECT_EQ(rank, static_cast<int32_t>(k)) << where << " " << rows[k];
                EXPECT_EQ(Narrow(e.name), r[2]) << where;
            }
        }));
    }
}

TEST_F(SearchEdges, OlderLibrariesKeepTheDetailAndKindOfTheirNames)
{
    ASSERT_TRUE(InTask([&] {
        for (auto [it, end] = answers.equal_range("entry"); it != end; ++it) {
            const std::vector<std::string>& f = it->second;
            // The background map's names are not in the name index.
            if (f[0] == "0") continue;
            tNameEntry e;
            ReadNameEntryAt(tIndexPosition{Library(f[0]), std::stoi(f[1])}, e);
            const std::string where = f[0] + ":" + f[1];
            EXPECT_EQ(Narrow(e.name), f[2]) << where;
            EXPECT_EQ(Narrow(e.detail), f[3]) << where;
            EXPECT_EQ(e.highNibble, std::stoi(f[4])) << where;
            EXPECT_EQ(e.lowNibble, std::stoi(f[5])) << where;
        }
    }));
}

// Twelve crossings give the first ten; a crossing inside a gap step is no
// crossing; the old library's streets are found and crossed as the new.
TEST_F(SearchEdges, StreetsAddressesAndCrossingsOverGapsAndOlderLibraries)
{
    CheckStreetAnswers();
    CheckAddressAnswers();
    CheckIntersectionAnswers();
}

// "I- 5" stays as stored in the highway's name and loses its space in the
// texts of the string table.
TEST_F(SearchEdges, ExitDetailsOfTheBackgroundMapAndTheInterstateHighway)
{
    CheckExitAnswers();
}

// Runs body in a task on the bytes opened as a map library, with a stream
// over them; false when the task did not run.
bool InMemoryLibrary(const std::vector<uint8_t>& bytes, const char* name,
                     const std::function<void(const tMV7Library&, tFileStream&)>& body)
{
    return InTask([&] {
        auto block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), block.Get());
        tFileStream s;
        s.OpenMemory(block, static_cast<int32_t>(bytes.size()));
        tMV7Library library;
        library.OpenStream(s, tString(name), 0, 0);
        s.OpenMemory(block, static_cast<int32_t>(bytes.size()));
        body(library, s);
        s.Close();
    });
}

// A scene library with a damaged name index: the entry after a street's
// takes that street's record, so two entries of its name share one record,
// which no map's index does (a damaged index can make any number of entries
// compare equal). The address and crossing searches refuse the library:
// they find nothing there, where the intact copy gives the oracle's answers.
class DamagedNameIndex : public SceneSearch {
protected:
    // The library's bytes with name entry `from`'s record given to the
    // entry after it.
    static std::vector<uint8_t> ShareRecord(const std::vector<uint8_t>& bytes, const std::string& from)
    {
        std::vector<uint8_t> out = bytes;
        EXPECT_TRUE(InMemoryLibrary(bytes, "damaged.mv7", [&](const tMV7Library& library, tFileStream& s) {
            const tSortedListBracket b = LocateName(library, s, Text(from));
            ASSERT_TRUE(b.lowerIndex == b.upperIndex && b.lowerIndex >= 0) << from;
            ASSERT_LT(static_cast<uint32_t>(b.lowerIndex) + 1, library.NameIndexEntries()) << from;
            // Entry e's record offset is slot e + 1 of the name table.
            const size_t slot = library.mStreetNameStart + 4 * (static_cast<size_t>(b.lowerIndex) + 1);
            std::copy(&bytes[slot], &bytes[slot] + 4, &out[slot + 4]);
        }));
        return out;
    }

    // Loads the bytes as the only map library, from a file named anew for
    // each load.
    void LoadLibrary(const std::vector<uint8_t>& bytes)
    {
        std::filesystem::remove_all(dir.File("Maps0"));
        std::filesystem::create_directories(dir.File("copy"));
        const std::string path = dir.File("copy/search_a_" + std::to_string(++loads) + ".mv7");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        Load({path}, {"search_a"});
        ASSERT_GE(scene[0], 0);
        ASSERT_TRUE(TheDatabase().libraries[scene[0]]->Usable());
    }

    int32_t Crossings(const std::string& first, const std::string& second)
    {
        tIntersectionSearchRequest request;
        request.firstStreet = Text(first);
        request.secondStreet = Text(second);
        request.filter.anyPlace = 1;
        request.filter.anyPostalCode = 1;
        const tSharedRef<tMail> mail = Ask<tIntersectionsReply>(&FindIntersections, request);
        const auto* reply = dynamic_cast<const tIntersectionsReply*>(mail.Get());
        return reply == nullptr ? -1 : reply->results.count;
    }

    int32_t Addresses(const std::string& street, int32_t houseNumber)
    {
        tAddressSearchRequest request;
        request.street = Key(street);
        request.houseNumber = houseNumber;
        const tSharedRef<tMail> mail = Ask<tAddressesReply>(&FindAddresses, request);
        const auto* reply = dynamic_cast<const tAddressesReply*>(mail.Get());
        return reply == nullptr ? -1 : reply->results.count;
    }

    int32_t loads = 0;
};

TEST_F(DamagedNameIndex, AddressAndCrossingSearchesRefuseALibraryWhoseEntriesShareARecord)
{
    std::ifstream in(kFixtures + "search_a.mv7", std::ios::binary);
    const std::vector<uint8_t> intact{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(intact.empty());
    struct tCase {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t crossings;  // of Mill Ln and Harbour Rd
        int32_t addresses;  // of 6 Mill Ln
    };
    const tCase cases[] = {
        {"intact", intact, 1, 1},
        {"Mill Ln's record shared", ShareRecord(intact, "Mill Ln"), 0, 0},
        {"Harbour Rd's record shared", ShareRecord(intact, "Harbour Rd"), 0, 1},
    };
    for (const tCase& c : cases) {
        LoadLibrary(c.bytes);
        EXPECT_EQ(Crossings("Mill Ln", "Harbour Rd"), c.crossings) << c.what;
        EXPECT_EQ(Addresses("Mill Ln", 6), c.addresses) << c.what;
    }
}

}  // namespace

namespace {

// A name-index record as the file's bytes give it, decoded here on its own:
// the reference for the walk over the index below.
struct tRawNameRecord {
    int64_t position = -1;
    std::string name;
    std::string detail;
    int32_t kind = 0;
    std::vector<tFeatureReference> references;
};

class tRawLibrary {
public:
    tRawLibrary(const std::vector<uint8_t>& bytes, const tMV7Library& library) : b(bytes), lib(library) {}

    tRawNameRecord Record(int32_t e) const
    {
        tRawNameRecord r;
        if (e < 0 || static_cast<uint32_t>(e) >= lib.NameIndexEntries() || lib.mStreetNameStart == 0) return r;
        const int64_t at = int64_t{lib.RecordBase()} + U32(int64_t{lib.mStreetNameStart} + 4 * (int64_t{e} + 1));
        r.position = std::min<int64_t>(at, static_cast<int64_t>(b.size()));
        int64_t p = r.position;
        r.name = Text(p);
        for (char& c : r.name) c = c == '\r' || c == '\n' ? ' ' : c;
        const bool v8 = lib.Header().version >= 8;
        if (!v8) {
            r.detail = Text(p);
            r.kind = Byte(p++);
        }
        const int64_t n = std::min<int64_t>(Packed(p), (static_cast<int64_t>(b.size()) - p) / (v8 ? 6 : 3));
        for (int64_t i = 0; i < n; ++i) {
            tFeatureReference ref;
            ref.definition = Packed(p);
            ref.offset = static_cast<uint32_t>(Packed(p));
            if (v8) {
                ref.leftPlace = ref.rightPlace = static_cast<int32_t>(U32(p));
                p += 4;
                if (ref.leftPlace == -1) {
                    ref.leftPlace = static_cast<int32_t>(U32(p));
                    ref.rightPlace = static_cast<int32_t>(U32(p + 4));
                    p += 8;
                }
            } else {
                (void)Packed(p);
            }
            r.references.push_back(ref);
        }
        return r;
    }

private:
    uint8_t Byte(int64_t p) const { return p >= 0 && p < static_cast<int64_t>(b.size()) ? b[p] : 0; }
    uint32_t U32(int64_t p) const
    {
        return Byte(p) | (Byte(p + 1) << 8) | (Byte(p + 2) << 16) | (static_cast<uint32_t>(Byte(p + 3)) << 24);
    }
    int32_t Packed(int64_t& p) const
    {
        const uint8_t first = Byte(p);
        uint32_t bits = 0;
        if (first & 1) {
            bits = first >> 1;
            p += 1;
        } else if (first & 2) {
            bits = (Byte(p) | (Byte(p + 1) << 8)) >> 2;
            p += 2;
        } else if (first & 4) {
            bits = (Byte(p) | (Byte(p + 1) << 8) | (Byte(p + 2) << 16)) >> 3;
            p += 3;
        } else {
            bits = U32(p) >> 3;
            p += 4;
        }
        return bits == 0x1FFFFFFFu ? -1 : static_cast<int32_t>(bits);
    }
    std::string Text(int64_t& p) const
    {
        uint32_t n = Byte(p++);
        if (n == 0xFF) {
            n = Byte(p) | (Byte(p + 1) << 8);
            p += 2;
        }
        std::string out;
        for (uint32_t i = 0; i < n; ++i) out += static_cast<char>(Byte(p++));
        return out;
    }

    const std::vector<uint8_t>& b;
    const tMV7Library& lib;
};

// The walker over a library's name index gives every entry's record, name
// and position as the file's bytes do, in any order of entries, with its
// window of any size, while the stream reads elsewhere between the entries,
// and into records that held another entry before.
class NameIndexWalk : public SceneSearch {};

TEST_F(NameIndexWalk, EveryOrderOfEntriesReadsWhatTheFileHolds)
{
    const char* libraries[] = {"search_a.mv7", "search_b.mv7", "search_edge.mv7", "search_old.mv7"};
    struct tOrder {
        const char* what;
        std::vector<int32_t> (*entries)(int32_t n);
    };
    const tOrder orders[] = {
        {"forward", [](int32_t n) {
             std::vector<int32_t> v;
             for (int32_t e = 0; e < n; ++e) v.push_back(e);
             return v;
         }},
        {"backward", [](int32_t n) {
             std::vector<int32_t> v;
             for (int32_t e = n - 1; e >= 0; --e) v.push_back(e);
             return v;
         }},
        {"strides of 3 up, then 2 down, past both ends", [](int32_t n) {
             std::vector<int32_t> v{-1, n, n + 7};
             for (int32_t e = 0; e < n; e += 3) v.push_back(e);
             for (int32_t e = n - 2; e >= -2; e -= 2) v.push_back(e);
             return v;
         }},
        {"jumps", [](int32_t n) {
             std::vector<int32_t> v;
             uint32_t x = 12345;
             for (int32_t i = 0; i < 3 * n; ++i) {
                 x = x * 1103515245u + 12345u;
                 v.push_back(static_cast<int32_t>((x >> 8) % static_cast<uint32_t>(n + 2)) - 1);
             }
             return v;
         }},
    };
    const int32_t windows[] = {1, 2, 5, tNameIndexWalker::kWalkWindow};
    for (const char* file : libraries) {
        std::ifstream in(kFixtures + file, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty()) << file;
        ASSERT_TRUE(InMemoryLibrary(bytes, file, [&](const tMV7Library& library, tFileStream& s) {
            const auto n = static_cast<int32_t>(library.NameIndexEntries());
            ASSERT_GT(n, 2) << file;
            const tRawLibrary raw(bytes, library);
            for (const tOrder& order : orders) {
                for (const int32_t window : windows) {
                    tNameIndexWalker walker(library, s, window);
                    tNameEntryRecord record;
                    tNameEntry entry;
                    for (const int32_t e : order.entries(n)) {
                        const std::string where = std::string(file) + " " + order.what + " window " +
                                                  std::to_string(window) + " entry " + std::to_string(e);
                        const tRawNameRecord want = raw.Record(e);
                        EXPECT_EQ(walker.RecordPosition(e), want.position) << where;
                        s.Seek(0);
                        walker.ReadRecord(e, record);
                        EXPECT_EQ(Narrow(record.entry.name), want.name) << where;
                        EXPECT_EQ(Narrow(record.entry.detail), want.detail) << where;
                        EXPECT_EQ(record.entry.highNibble, want.kind >> 4) << where;
                        EXPECT_EQ(record.entry.lowNibble, want.kind & 15) << where;
                        ASSERT_EQ(record.count, static_cast<int32_t>(want.references.size())) << where;
                        for (int32_t r = 0; r < record.count; ++r) {
                            const tFeatureReference& got = record.references[r];
                            const tFeatureReference& ref = want.references[static_cast<size_t>(r)];
                            EXPECT_EQ(got.definition, ref.definition) << where << " reference " << r;
                            EXPECT_EQ(got.offset, ref.offset) << where << " reference " << r;
                            EXPECT_EQ(got.leftPlace, ref.leftPlace) << where << " reference " << r;
                            EXPECT_EQ(got.rightPlace, ref.rightPlace) << where << " reference " << r;
                        }
                        EXPECT_EQ(Narrow(walker.ReadName(e)), want.name) << where;
                        walker.ReadEntry(e, entry);
                        EXPECT_TRUE(entry.Equals(record.entry)) << where;
                        // The one-entry readers are the walker with a window of one.
                        tNameEntryRecord single;
                        ReadNameEntryRecord(library, s, e, single);
                        EXPECT_TRUE(single.entry.Equals(record.entry)) << where;
                        EXPECT_EQ(single.count, record.count) << where;
                        EXPECT_EQ(NameEntryRecordPosition(library, s, e), want.position) << where;
                    }
                }
            }
        }));
    }
}

}  // namespace

namespace {

constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// Upper-case ASCII: the list merges names equal but for case and shows
// whichever of them it met first in its walk.
std::string Folded(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

class ScenePlaces : public StreetIndexes {
protected:
    static tNameListQuery Query(const std::string& text, int16_t size, int16_t before)
    {
        tNameListQuery q;
        q.groupName = tString("Marinas");
        q.categoryName = tString("Harbour services");
        q.categoryFlag = 1;
        q.text = tString(text.c_str());
        q.pageSize = size;
        q.rowsBefore = before;
        return q;
    }
    // The oracle's alphabetical list: folded name, occurrences, same place.
    std::vector<std::vector<std::string>> Names() const
    {
        std::vector<std::vector<std::string>> out;
        for (auto [it, end] = answers.equal_range("poi"); it != end; ++it) out.push_back(it->second);
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return std::stoi(a[0]) < std::stoi(b[0]); });
        return out;
    }
    static std::vector<std::string> Rows(const tCountedArray<tNameListEntry>& page)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; page.elements && i < page.count; ++i) {
            const tNameListEntry& e = page[i];
            out.push_back(Folded(Narrow(e.name)) + "|" + std::to_string(e.occurrences) + "|" +
                          std::to_string(e.samePlace));
        }
        return out;
    }
    std::vector<std::string> Rows(size_t first, size_t count) const
    {
        const auto all = Names();
        std::vector<std::string> out;
        for (size_t i = first; i < first + count && i < all.size(); ++i) {
            out.push_back(Folded(all[i][1]) + "|" + all[i][2] + "|" + all[i][3]);
        }
        return out;
    }
    void CheckPlaceAnswers();
    void CheckPage(const std::string& text, int16_t size, int16_t before, size_t first, int16_t selected);
    tSharedRef<tNameListReply> Page(const tNameListQuery& query)
    {
        tNameListRequest request;
        request.serial = static_cast<uint32_t>(NextSequenceNumber());
        request.query = query;
        const tSharedRef<tMail> mail = Ask<tNameListReply>(&GetNameListPage, request);
        return tSharedRef<tNameListReply>(dynamic_cast<tNameListReply*>(mail.Get()));
    }
};

}  // namespace

void ScenePlaces::CheckPlaceAnswers()
{
    for (auto [it, end] = answers.equal_range("place"); it != end; ++it) {
        const std::vector<std::string>& f = it->second;
        const std::string what = "'" + f[0] + "' exact " + f[1] + " from " + f[2] + " " + f[3] + " max " + f[4];
        tPlaceSearchRequest request(kSearchPlacesByName);
        request.fields.serial = static_cast<uint32_t>(NextSequenceNumber());
        request.fields.requestNumber = 24;
        request.fields.groupName = tString("Marinas");
        request.fields.categoryName = tString("Harbour services");
        request.fields.categoryFlag = 1;
        request.fields.text = tString(f[0].c_str());
        request.fields.exact = static_cast<uint8_t>(std::stoi(f[1]));
        request.fields.reference = tLatLon{std::stod(f[2]) * kDegrees, std::stod(f[3]) * kDegrees};
        request.fields.maxResults = static_cast<int16_t>(std::stoi(f[4]));
        std::vector<tSharedRef<tMail>> mails;
        ASSERT_TRUE(InTask([&] {
            tMailbox inbox;
            SearchPlacesByName(request, inbox.Handle());
            mails = Drain(inbox);
        }));
        ASSERT_FALSE(mails.empty()) << what;
        const auto* reply = dynamic_cast<const tPlacesReply*>(mails.back().Get());
        ASSERT_NE(reply, nullptr) << what;
        EXPECT_EQ(reply->final, 1) << what;
        const std::vector<std::string> want = f.size() > 6 && !f[6].empty() ? Split(f[6], ',') : std::vector<std::string>{};
        ASSERT_EQ(reply->places.count, std::stoi(f[5])) << what;
        ASSERT_EQ(static_cast<size_t>(reply->places.count), want.size()) << what;
        // Places the oracle finds equally far (within the distances' error)
        // may come in either order: rows are compared as runs of ties.
        const auto tolerance = [](double nm) { return 1e-5 * nm + 2e-5; };
        size_t i = 0;
        while (i < want.size()) {
            size_t j = i + 1;
            while (j < want.size() && std::stod(Split(want[j], '|')[1]) - std::stod(Split(want[j - 1], '|')[1]) <=
                                          tolerance(std::stod(Split(want[j], '|')[1]))) {
                ++j;
            }
            std::vector<std::string> wanted;
            std::vector<std::string> got;
            for (size_t k = i; k < j; ++k) {
                const std::vector<std::string> w = Split(want[k], '|');
                const tNearbyResult& p = reply->places.elements[k];
                wanted.push_back(w[0]);
                got.push_back(Narrow(p.name));
                const double nm = std::stod(w[1]);
                EXPECT_NEAR(p.distance, nm, tolerance(nm) * static_cast<double>(j - i)) << what << " row " << k;
                // Every listed place carries its map feature under that name.
                const tMapFeature* feature = HeldMapFeature(p.feature);
                ASSERT_NE(feature, nullptr) << what << " row " << k;
                EXPECT_EQ(Narrow(feature->name), Narrow(p.name)) << what << " row " << k;
            }
            std::sort(wanted.begin(), wanted.end());
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, wanted) << what << " rows " << i << " to " << j - 1;
            i = j;
        }
    }
}

// A page of `size` rows around the text: the oracle's rows from its rank
// `first` on, `selected` the chosen row; each row knows the feature of its
// first occurrence, named so.
void ScenePlaces::CheckPage(const std::string& text, int16_t size, int16_t before, size_t first, int16_t selected)
{
    const tSharedRef<tNameListReply> reply = Page(Query(text, size, before));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->status, 0);
    EXPECT_EQ(Rows(reply->entries), Rows(first, static_cast<size_t>(size)));
    EXPECT_EQ(reply->selectedRow, selected);
    for (int32_t i = 0; i < reply->entries.count; ++i) {
        const tNameListEntry& e = reply->entries[i];
        const tMapFeature* feature = HeldMapFeature(e.feature);
        ASSERT_NE(feature, nullptr) << i;
        EXPECT_EQ(Folded(Narrow(feature->name)), Folded(Narrow(e.name))) << i;
        EXPECT_EQ(e.featureKind, kNearbyPointFeatureKind) << i;
    }
}

TEST_F(ScenePlaces, PlacesByNameComeNearestFirstAsTheOracleSays)
{
    CheckPlaceAnswers();
}

TEST_F(ScenePlaces, NameListPagesMergeEqualNamesAndTellWhetherTheyAreOnePlace)
{
    const auto all = Names();
    ASSERT_GE(all.size(), 12u);
    struct tCase {
        const char* text;
        int16_t size;
        int16_t before;
        size_t first;  // oracle rank of the page's first row
        int16_t selected;
    };
    const tCase cases[] = {
        {"Harbour Light", 6, 2, 5, 2},  // the run of 41 equal names is one row
        {"Dock Store", 5, 1, 2, 1},     // names differing in case are one row
        {"Pier Cafe", 4, 0, 13, 0},     // equal names 1 m apart: one place
        {"A", 5, 2, 0, 0},              // the start of the list
        {"Zz", 5, 2, all.size() - 5, 4},  // past the end: the page fills backward
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.text);
        CheckPage(c.text, c.size, c.before, c.first, c.selected);
    }
}

TEST_F(ScenePlaces, TheInstalledShiftScrollsTheNameListBothWays)
{
    const auto all = Names();
    const tSharedRef<tNameListReply> reply = Page(Query("Anchor Bay", 5, 0));
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(Rows(reply->entries), Rows(0, 5));
    tCountedArray<tNameListEntry> page;
    page.Assign(reply->entries);
    struct tStep {
        int32_t by;
        int32_t moved;
        size_t first;
    };
    // Past the fetched window forward, back again, then against both ends.
    const tStep steps[] = {{7, 7, 7}, {-3, -3, 4}, {100, static_cast<int32_t>(all.size()) - 5 - 4, all.size() - 5},
                           {-100, -static_cast<int32_t>(all.size() - 5), 0}};
    for (const tStep& s : steps) {
        SCOPED_TRACE(s.by);
        int32_t moved = 0;
        ASSERT_TRUE(InTask([&] { EXPECT_EQ(NameListShift(Query("", 5, 0), page, s.by, moved), 0); }));
        EXPECT_EQ(moved, s.moved);
        EXPECT_EQ(Rows(page), Rows(s.first, 5));
    }
}

namespace {

// Library streams that stall once, after the name list's cursors are
// placed (the third open: the two libraries' files, then a feature read),
// until a map reload waits for the list (or for a bounded number of turns,
// in which a reload that does not wait runs through).
std::atomic<int32_t> gOpens{0};
std::atomic<bool> gReloadWaited{false};

bool StallingOpen(const tMV7Library& library, tFileStream& s)
{
    if (gOpens.fetch_add(1) == 2) {
        // Held for as long as the reload takes to come (by the clock: a
        // count of yields passes in no time on an idle machine).
        const int64_t until = HostMonotonicMs() + 10000;
        while (LibraryListLock().writersWaiting == 0 && HostMonotonicMs() < until) TaskSleep(1);
        gReloadWaited = LibraryListLock().writersWaiting > 0;
    }
    return s.Open(library.mFileId, true);
}

}  // namespace

TEST_F(ScenePlaces, AMapReloadWaitsUntilARunningScrollIsDone)
{
    const tSharedRef<tNameListReply> reply = Page(Query("Anchor Bay", 5, 0));
    ASSERT_NE(reply, nullptr);
    tCountedArray<tNameListEntry> page;
    page.Assign(reply->entries);
    int32_t moved = 0;
    gOpens = 0;
    gReloadWaited = false;
    SetLibraryStreamOpener(&StallingOpen);
    tTestTask* scroll = SpawnTask("scroll", 40, [&] { (void)NameListShift(Query("", 5, 0), page, 7, moved); });
    // The reload comes while the scroll stalls in its merge steps, and
    // waits for it.
    ASSERT_TRUE(WaitUntil([] { return gOpens.load() > 2; }));
    tTestTask* reload = SpawnTask("reload", 50, [] { ReloadMaps(); });
    ASSERT_TRUE(WaitForExit({scroll, reload}, 30000));
    SetLibraryStreamOpener(nullptr);
    EXPECT_TRUE(gReloadWaited.load());
    EXPECT_EQ(moved, 7);
    EXPECT_EQ(Rows(page), Rows(7, 5));
}

TEST_F(ScenePlaces, AnExitFeatureIsLocatedInItsHighwayAndOtherFeaturesAreNot)
{
    tExitDetailsRequest details;
    for (auto [it, end] = answers.equal_range("exit"); it != end; ++it) {
        const std::vector<std::string>& f = it->second;
        if (std::stoi(f[6]) == 0) continue;  // past the last exit
        const std::string where = f[0] + ":" + f[1] + ":" + f[2];
        details.exit = {Library(f[0]), std::stoi(f[1]), std::stoi(f[2])};
        const tSharedRef<tMail> found = Ask<tExitDetailsReply>(&GetExitDetails, details);
        const auto* exit = dynamic_cast<const tExitDetailsReply*>(found.Get());
        ASSERT_NE(exit, nullptr) << where;
        tStreetLocationRequest request;
        request.requestNumber = 57;
        request.feature = exit->result.feature;
        const tSharedRef<tMail> mail = Ask<tStreetLocationReply>(&LocateExitFeature, request);
        const auto* reply = dynamic_cast<const tStreetLocationReply*>(mail.Get());
        ASSERT_NE(reply, nullptr) << where;
        EXPECT_EQ(reply->requestNumber, 57);
        EXPECT_EQ(reply->location.library, details.exit.library) << where;
        EXPECT_EQ(reply->location.highway, details.exit.highway) << where;
        EXPECT_EQ(reply->location.exit, details.exit.exit) << where;
        tNameEntry highway;
        ASSERT_TRUE(InTask([&] { ReadHighwayEntryAt({static_cast<int16_t>(details.exit.library), details.exit.highway}, highway); }));
        EXPECT_EQ(Narrow(reply->street.name), Narrow(highway.name)) << where;
        EXPECT_FALSE(reply->street.name.IsEmpty()) << where;
    }
    // A place of interest, and no feature at all: the reply with empty texts.
    tPlaceSearchRequest places(kSearchPlacesByName);
    places.fields.serial = static_cast<uint32_t>(NextSequenceNumber());
    places.fields.groupName = tString("Marinas");
    places.fields.categoryName = tString("Harbour services");
    places.fields.categoryFlag = 1;
    places.fields.text = tString("Pier Cafe");
    places.fields.exact = 1;
    places.fields.maxResults = 1;
    std::vector<tSharedRef<tMail>> mails;
    ASSERT_TRUE(InTask([&] {
        tMailbox inbox;
        SearchPlacesByName(places, inbox.Handle());
        mails = Drain(inbox);
    }));
    ASSERT_FALSE(mails.empty());
    const auto* found = dynamic_cast<const tPlacesReply*>(mails.back().Get());
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->places.count, 1);
    for (const tCountedHandle& feature : {found->places.elements[0].feature, tCountedHandle()}) {
        tStreetLocationRequest request;
        request.requestNumber = 58;
        request.feature = feature;
        const tSharedRef<tMail> mail = Ask<tStreetLocationReply>(&LocateExitFeature, request);
        const auto* reply = dynamic_cast<const tStreetLocationReply*>(mail.Get());
        ASSERT_NE(reply, nullptr);
        EXPECT_TRUE(reply->street.name.IsEmpty());
        EXPECT_EQ(reply->location.highway, 0);
        EXPECT_EQ(reply->location.exit, 0);
    }
}

namespace {

// The library of places along the world's shores (make_search_scene.py
// --places: 10^5 places, a run of 10^4 equal names, equal names 1 m apart
// and names differing only in case) and the oracle's answers over it,
// made in the build tree and made again when a tool under tools/maps
// changes; an empty path when the tools fail (the oracle needs
// python3-geographiclib, the shore lines gmt and gmt-gshhg-low).
std::string ShoreLibraryFolder()
{
    const std::string folder = UNITSIM_BINARY_DIR "/test-output/search/shore";
    const std::string tools = UNITSIM_SOURCE_DIR "/tools/maps";
    const std::string command =
        "mkdir -p '" + folder + "' && cd '" + folder + "' && flock .lock sh -c '"
        "s=$(cat \"" + tools + "\"/*.py | sha1sum); [ \"$(cat stamp 2>/dev/null)\" = \"$s\" ] || "
        "{ rm -f stamp && /usr/bin/python3 \"" + tools + "/make_search_scene.py\" --places 100000 places.mv7 "
        "places.json && /usr/bin/python3 \"" + tools + "/search_oracle.py\" --places places.json answers.txt && "
        "echo \"$s\" > stamp; }'";
    return std::system(command.c_str()) == 0 ? folder : std::string();
}

class ShorePlaces : public ScenePlaces {
protected:
    void SetUp() override
    {
        SceneSearch::SetUp();
        if (IsSkipped()) return;
        static const std::string folder = ShoreLibraryFolder();
        ASSERT_FALSE(folder.empty()) << "the shore library or its oracle's answers were not made";
        Load({folder + "/places.mv7"}, {"places"});
        ASSERT_GE(scene[0], 0);
        ReadAnswers(folder + "/answers.txt");
    }
    // The oracle's rank of a name (compared without case).
    size_t Rank(const std::string& name) const
    {
        const auto all = Names();
        for (size_t i = 0; i < all.size(); ++i) {
            if (Folded(all[i][1]) == Folded(name)) return i;
        }
        ADD_FAILURE() << name << " is not in the oracle's list";
        return 0;
    }
};

}  // namespace

TEST_F(ShorePlaces, PlacesByNameAmongTenThousandEqualNamesComeNearestFirst)
{
    CheckPlaceAnswers();
}

TEST_F(ShorePlaces, NameListPagesCountTheRunOfEqualNamesTwinsAndCase)
{
    const auto all = Names();
    ASSERT_GT(all.size(), 80000u);
    struct tCase {
        const char* text;
        int16_t size;
        int16_t before;
        int32_t back;      // rows of the page before the text's name
        int16_t selected;
    };
    // The row the text matches best shares the most leading characters
    // with it, compared character for character: a text in other letter
    // case than the row's shares none, and the name before it is taken.
    const tCase cases[] = {
        {"Harbour Light", 6, 2, 2, 2},   // the run of 10^4 equal names: one row
        {"harbour light", 5, 0, 1, 0},   // the same in lower case: the name before is selected
        {"Birch Alder 1", 5, 2, 2, 2},   // equal names 1 m apart: one place
        {"DOCK ALDER 3", 5, 4, 4, 4},    // names differing only in case: one row, one place
        {"Alder Birch 24", 7, 3, 3, 3},  // plain names
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.text);
        CheckPage(c.text, c.size, c.before, Rank(c.text) - static_cast<size_t>(c.back), c.selected);
    }
}

TEST_F(ShorePlaces, TheNameListScrollsIntoAndPastTheRunOfEqualNames)
{
    const size_t run = Rank("Harbour Light");
    ASSERT_GE(run, 8u);
    // A page of 5 ending just before the run.
    const std::string start = Names()[run - 5][1];
    const tSharedRef<tNameListReply> reply = Page(Query(start, 5, 0));
    ASSERT_NE(reply, nullptr);
    ASSERT_EQ(Rows(reply->entries), Rows(run - 5, 5));
    tCountedArray<tNameListEntry> page;
    page.Assign(reply->entries);
    struct tStep {
        int32_t by;
        size_t first;  // oracle rank of the page's first row after the step
    };
    const tStep steps[] = {
        {1, run - 4},  // the run enters as one row
        {3, run - 1},  // one row before it
        {2, run + 1},  // past it
        {-1, run},     // back onto it
        {-4, run - 4}, // backward across it
        {9, run + 5},  // forward across it, farther than a page
        {-9, run - 4},
    };
    for (const tStep& s : steps) {
        SCOPED_TRACE(s.by);
        int32_t moved = 0;
        ASSERT_TRUE(InTask([&] { EXPECT_EQ(NameListShift(Query("", 5, 0), page, s.by, moved), 0); }));
        EXPECT_EQ(moved, s.by);
        EXPECT_EQ(Rows(page), Rows(s.first, 5));
    }
}
