// GPX and LOC import: files written by gpsbabel (tests/userdata/fixtures,
// remade by make_fixtures.sh) are put on a card image and imported; the
// store must then hold what gpsbabel itself reads from them (the expected
// tables beside the fixtures). Hand-written files cover the reader's edge
// cases and the import's failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/map_coordinates.h"
#include "storage/drive_devices.h"
#include "storage/fat.h"
#include "storage/card_image.h"
#include "storage/raw_drive_device.h"
#include "storage/storage_paths.h"
#include "support/store_support.h"
#include "userdata/data_store.h"
#include "userdata/gpx_import.h"
#include "userdata/transfer.h"
#include "userdata/xml_reader.h"
#include "kernel/debug_log.h"
#include "kernel/mail.h"

namespace {

// Import passes this number while PutFile writes by path, so the number and the "B:" prefix there
// must name the same drive.
constexpr int kDrive = 1;  // "B:"

// Drive B: is the second partition of a card image made in the test's
// folder; its medium reads from sector `failFrom` on fail.
class tTestCard final : public tDriveImageDevice {
public:
    tTestCard() : tDriveImageDevice(1, kDrive) {}
    // The failure is placed under the file system, at sector level, so the import meets it as an
    // ordinary read error of the medium. A run that touches a failing sector fails as a whole, and
    // none of its sectors are copied to the destination.
    bool RawReadSectors(uint32_t first, int32_t count, uint8_t* destination) override
    {
        // The sum is one past the last sector of the run and is widened to 64 bits so it cannot
        // wrap. With failFrom 100, a read of 4 sectors from 96 ends at 100 and passes, while 5
        // sectors from 96 fail.
        if (failFrom >= 0 && int64_t(first) + count > failFrom) return false;
        return tDriveImageDevice::RawReadSectors(first, count, destination);
    }
    // Counted in sectors from the start of the image. A negative value, as here, lets all reads
    // through.
    int64_t failFrom = -1;
};

// Returns the raw bytes; binary mode keeps CR LF line ends and byte-order marks as the fixture has
// them. A fixture that cannot be opened gives an empty string and no error, so callers must notice
// emptiness themselves.
std::string Fixture(const std::string& name)
{
    std::ifstream in(std::string(UNITSIM_SOURCE_DIR) + "/tests/userdata/fixtures/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The unit's narrow text (page markers included) of the non-ASCII texts in
// the fixtures; an ASCII text stands for itself.
const std::map<std::string, std::string> kUnitText = {
    {"Gästhamn & bränsle <24h>", "G\xE4sthamn & br\xE4nsle <24h>"},
    {"Přístav Říčany", "P|1|\xF8|0|\xEDstav |1|\xD8|0|\xED|1|\xE8|0|any"},
    {"Česká loď", "|1|\xC8|0|esk\xE1 lo|1|\xEF"},
    {"Москва Причал", "|1|Npslca|0| |1|Qrjyam"},
    {"Речной вокзал", "|1|Rfyopk|0| |1|cpliam"},
    {"Fin del mundo ñ", "Fin del mundo \xF1"},
    {"Skärgård tur", "Sk\xE4rg\xE5rd tur"},
    {"Mål", "M\xE5l"},
    {"Fjärden Ålö", "Fj\xE4rden \xC5l\xF6"},
};

// A non-ASCII text that is not in the table comes back unchanged as UTF-8 and then fails the
// comparison with the stored narrow text, so a new non-ASCII name in a fixture needs its row in
// kUnitText.
std::string UnitText(const std::string& utf8)
{
    auto it = kUnitText.find(utf8);
    return it != kUnitText.end() ? it->second : utf8;
}

// Symbol ids of the fixtures' symbol names, by the unit's symbol table.
const std::map<std::string, int32_t> kSymbolOf = {
    {"Anchor", 10035}, {"Boat Ramp", 10036}, {"Geocache|Multi-cache", 10067},
    {"Fishing Area", 10031}, {"Marina", 10000}, {"Buoy", 10038}, {"", 10000},
};

// Seconds since 1 January 2000 of "YYYY-MM-DDThh:mm:ssZ" (days from the
// civil calendar); -1 for gpsbabel's "no time" (the 1970 epoch).
int64_t ExpectedSeconds(const std::string& iso)
{
    // Worked for 2000-01-01: y becomes 1999, era 4, yoe 399, doy 306 and doe 146037; 4 * 146097 +
    // 146037 - 719468 - 10957 is 0.
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    // The six numbers must all be there, so an empty time gives -1 too. What follows the seconds,
    // such as a fraction or a zone, is not looked at, so the text has to be in UTC.
    if (std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d", &y, &m, &d, &hh, &mm, &ss) != 6 || y == 1970) return -1;
    // The year is taken to begin in March: January and February belong to the year before, which
    // puts the leap day at the very end and keeps the month lengths regular.
    y -= m <= 2;
    const int era = y / 400;
    const int yoe = y - era * 400;
    // Day of the March-based year, from 0. 1 March gives (0 + 2) / 5 + 0 = 0, and 29 February
    // gives (153 * 11 + 2) / 5 + 28 = 365.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, 719468 the days from 1 March of year 0 to 1
    // January 1970, and 10957 the days from there to 1 January 2000.
    const int64_t days = int64_t(era) * 146097 + doe - 719468 - 10957;
    return days * 86400 + hh * 3600 + mm * 60 + ss;
}

// Turns decimal degrees in text into the store's map units by way of radians. std::stod throws
// when the text does not start with a number, so this is for known good values and not for the
// malformed ones under test.
tMercatorPoint Mercator(const std::string& lat, const std::string& lon)
{
    // Pi / 180, from degrees to radians.
    const double r = 0.017453292519943295;
    return LatLonToMercator(tLatLon{std::stod(lat) * r, std::stod(lon) * r});
}

// ReadExpected fills this by position, so the order of the members is part of its use: name,
// comment, symbol, time, position. The altitude stays unknown unless the table's row has one.
struct tExpectedWaypoint {
    std::string name, comment, symbol, time;
    tMercatorPoint position;
    int32_t altitude = kAltitudeUnknown;
};
struct tExpectedRoute {
    std::string name;
    std::vector<tExpectedWaypoint> points;
};
struct tExpectedTrack {
    std::string name;
    std::vector<tMercatorPoint> points;
    // Indexes into points at which a segment begins. A track with any points has at least index 0
    // here; a second segment after three points adds index 3.
    std::set<size_t> segmentStarts;
};
struct tExpected {
    std::vector<tExpectedWaypoint> waypoints;  // W rows and route points, each once
    std::vector<tExpectedRoute> routes;
    std::vector<tExpectedTrack> tracks;
};

// Splits at tabs and keeps empty fields, because the columns are told apart by position alone. An
// empty line gives no fields.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, '\t')) fields.push_back(f);
    // std::getline reports nothing after a final tab, so "a\tb\t" would give two fields. The
    // third, empty one is added here; without it a row with an empty last column would fall short
    // of the size its kind needs and be skipped.
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    return fields;
}

// Reads an expected table made by gpsbabel (see make_fixtures.sh).
tExpected ReadExpected(const std::string& name)
{
    tExpected e;
    std::stringstream in(Fixture(name));
    std::string line;
    // Keys of the waypoints taken so far. Symbol, time and altitude are not part of the key, so of
    // several rows with the same name, comment and position the first one supplies them.
    std::set<std::tuple<std::string, std::string, int32_t, int32_t>> seen;
    std::string lastSegment;
    auto addWaypoint = [&](const tExpectedWaypoint& w) {
        // insert answers whether the key is new, so a route point that repeats a W row, or a point
        // used by two routes, is expected once in the store.
        if (seen.insert({w.name, w.comment, w.position.y, w.position.x}).second) e.waypoints.push_back(w);
    };
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Fields(line);
        // A row shorter than its kind needs is skipped without a message; if that empties the list
        // of waypoints, the fixture test sees it by comparing the list with the case's result.
        if (f.size() >= 8 && f[0] == "W") {
            tExpectedWaypoint w{f[1], f[5], f[6], f[7], Mercator(f[2], f[3])};
            // std::lround rounds halves away from zero, which is also what the import must do:
            // 12.5 is 13 and -3.5 is -4.
            if (!f[4].empty()) w.altitude = int32_t(std::lround(std::stod(f[4])));
            addWaypoint(w);
        } else if (f.size() >= 6 && f[0] == "R") {
            // A route has no row of its own: it begins where the name differs from that of the row
            // before it. Two routes that follow each other in a table must therefore have
            // different names, or their points would run together.
            if (e.routes.empty() || e.routes.back().name != f[1]) e.routes.push_back({f[1], {}});
            // Route rows carry no symbol or time. The empty symbol is looked up as the default
            // one, and the empty time reads as -1, so the creation time is then not compared.
            tExpectedWaypoint w{f[2], f[5], "", "", Mercator(f[3], f[4])};
            e.routes.back().points.push_back(w);
            addWaypoint(w);
        } else if (f.size() >= 4 && f[0] == "T") {
            // Segment n > 1 of a track reads as "<name> #n".
            std::string track = f[1];
            // "Tour #2" becomes "Tour", so all segments collect in one track. The search is from
            // the end, and a track's own name must not contain " #", as it would be cut there.
            const size_t mark = track.rfind(" #");
            if (mark != std::string::npos) track.resize(mark);
            if (e.tracks.empty() || e.tracks.back().name != track) e.tracks.push_back({track, {}, {}});
            tExpectedTrack& t = e.tracks.back();
            // The full name, suffix included, tells the segments apart: rows "T", "T", "T #2"
            // start segments at 0 and 2. The test for an empty list is needed for a track without
            // a name, whose first row equals the initial lastSegment.
            if (t.points.empty() || f[1] != lastSegment) t.segmentStarts.insert(t.points.size());
            lastSegment = f[1];
            t.points.push_back(Mercator(f[2], f[3]));
        }
    }
    return e;
}

// One map unit of difference is allowed on each axis, since the expected position is worked out
// here from decimal text and may round the other way than the stored one.
bool Near(const tMercatorPoint& a, const tMercatorPoint& b)
{
    return std::abs(a.y - b.y) <= 1 && std::abs(a.x - b.x) <= 1;
}

// Gives each test its own folder with a flash image, a card image mounted as drive B: and an empty
// store. A test puts a file on the card, imports it by name and then reads the store back through
// the helpers below, which compare by value and keep no state between calls.
class GpxImportTest : public ::testing::Test {
protected:
    // The image's path and size are set before the device is made, attached and mounted. A failed
    // assertion here makes googletest leave out the test's body but still run TearDown.
    void SetUp() override
    {
        SetFlashImageName(dir.File("unit.fl0").c_str());
        SetCardImagePath(dir.File("DriveImage.bin").c_str());
        SetCardImageSectors(kCardImageMinimumSectors);
        SetCardRawDevice("");
        SetLookAheadEnabled(false);
        card = tSharedRef<tTestCard>::New();
        ASSERT_TRUE(SetDriveDevice(kDrive, card));
        ASSERT_TRUE(card->IsMediaPresent());
        card->Mount();
        store = OpenStore(dir.File("unit.dat"));
        store->Objects().SetSyncWrites(false);  // durability is not under test here
        // GpxImport is given no store, so the one under test is installed for it to find. The one
        // it replaces is kept for TearDown.
        previous = DataStoreInstall(store.get());
    }
    // The members are destroyed only after this has run, so the store is uninstalled here while it
    // still exists; otherwise the installed pointer would outlive it. The device is likewise taken
    // off the drive before the test lets go of its own reference.
    void TearDown() override
    {
        DataStoreInstall(previous);
        SetDriveDevice(kDrive, nullptr);
        card = nullptr;
        pc_abort_drive(kDrive);
        SetCardImagePath("");
        SetFlashImageName(nullptr);
    }

    // A failed assertion in here leaves only this helper, not the calling test, which goes on to
    // import whatever is on the card.
    void PutFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = "B:\\" + name;
        // The same name is written again and again with texts of different length. Truncating
        // matters: without it a shorter text would be followed by the end of the longer one before
        // it.
        const int h = pc_open(path.c_str(), kFatOpenWrite | kFatOpenCreate | kFatOpenTruncate, 0);
        ASSERT_GE(h, 0) << name;
        // A short write counts as a failure too. An empty text writes 0 bytes and expects 0, which
        // leaves an empty file to import.
        ASSERT_EQ(pc_write(h, bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
        ASSERT_EQ(pc_close(h), 0);
    }
    // Without a mailbox there is nobody to receive progress mails; only the progress test passes a
    // real one.
    int32_t Import(const std::string& name) { return GpxImport(kDrive, tString(name.c_str()), kMailboxNone); }
    // T.GPX stays on the card afterwards, so a test can import the same text again by calling
    // Import with that name.
    int32_t ImportText(const std::string& text)
    {
        PutFile("T.GPX", text);
        return Import("T.GPX");
    }

    // A count the store answers, and a value it answers for a number.
    int16_t Get(int32_t (tDataStore::*get)(int16_t&))
    {
        // The status is dropped on purpose: a call that fails and leaves n alone shows as -1,
        // which no expected count or slot equals.
        int16_t n = -1;
        (void)(store.get()->*get)(n);
        return n;
    }
    int16_t Get(int32_t (tDataStore::*get)(int16_t, int16_t&), int16_t number)
    {
        int16_t n = -1;
        (void)(store.get()->*get)(number, n);
        return n;
    }
    int16_t WaypointCount() { return Get(&tDataStore::GetWaypointCount); }
    int16_t RouteCount() { return Get(&tDataStore::GetRouteCount); }
    int16_t TrackCount() { return Get(&tDataStore::GetTrackCount); }
    // A position runs from 0 to the count less one, in list order; the slot it gives is what the
    // other calls use to address the route. The two need not be equal, so a position must not be
    // passed where a slot is expected.
    int16_t RouteSlot(int16_t position) { return Get(&tDataStore::GetRouteIndexAt, position); }
    int16_t TrackSlot(int16_t position) { return Get(&tDataStore::GetTrackIndexAt, position); }
    int16_t RoutePoints(int16_t slot) { return Get(&tDataStore::GetRoutePointCount, slot); }
    int16_t TrackPointCount(int16_t slot) { return Get(&tDataStore::GetTrackPointCount, slot); }
    // A waypoint that cannot be read is left out, so the caller's comparison of sizes has to catch
    // it.
    std::vector<tWaypointRecord> Waypoints()
    {
        std::vector<tWaypointRecord> all;
        for (int16_t i = 0; i < WaypointCount(); ++i) {
            tWaypointRecord r;
            if (store->GetWaypoint(Get(&tDataStore::GetWaypointIndexAt, i), r) == 0) all.push_back(r);
        }
        return all;
    }
    // All points of a track in one list.
    tPointList TrackPoints(int16_t slot)
    {
        const int16_t n = TrackPointCount(slot);
        tPointList all;
        // At least one point is allocated, because the count may be 0, or -1 when the store did
        // not answer.
        all.Allocate(n > 0 ? n : 1);
        // Reads in blocks of at most 200 points. For 450 points h takes 0, 200 and 400, and k is
        // 200, 200 and 50.
        for (int16_t h = 0; h < n; h = int16_t(h + 200)) {
            tPointList part;
            const int16_t k = int16_t(std::min(200, n - h));
            EXPECT_EQ(store->GetTrackPoints(slot, h, k, part), 0);
            all.CopyRange(h, part, 0, k);
        }
        // The count is set by hand at the end, as the blocks were copied into allocated room. An
        // unanswered count stays -1 here and so fails the caller's comparison.
        all.count = n;
        return all;
    }

    // Compares the sizes first and then each expected item, so that together they also rule out
    // extra ones. Waypoints are found by their texts in whatever order they are stored, while
    // routes and tracks must be in the table's order. With loc set, comments take no part in the
    // search and must be empty in the store.
    void ExpectStoreHolds(const tExpected& e, bool loc)
    {
        const std::vector<tWaypointRecord> stored = Waypoints();
        ASSERT_EQ(stored.size(), e.waypoints.size());
        for (const tExpectedWaypoint& w : e.waypoints) {
            SCOPED_TRACE(w.name);
            const tWaypointRecord* found = nullptr;
            for (const tWaypointRecord& r : stored) {
                // The search does not stop at the first match, so among stored waypoints with the
                // same texts the last one is compared.
                if (Text(r.name) == UnitText(w.name) && (loc || Text(r.comment) == UnitText(w.comment))) found = &r;
            }
            ASSERT_NE(found, nullptr);
            EXPECT_TRUE(Near(found->position, w.position))
                << found->position.y << "," << found->position.x << " vs " << w.position.y << "," << w.position.x;
            EXPECT_EQ(found->kind, 0);
            if (loc) {
                // A LOC name element's own text is not used.
                EXPECT_EQ(Text(found->comment), "");
                EXPECT_EQ(found->altitude, kAltitudeUnknown);
            } else {
                EXPECT_EQ(found->altitude, w.altitude);
            }
            // An unknown symbol name is reported by its text here; without this check the lookup
            // below would throw.
            ASSERT_TRUE(kSymbolOf.count(w.symbol)) << w.symbol;
            EXPECT_EQ(found->symbol, kSymbolOf.at(w.symbol));
            // A row without a time gives -1, and the stored creation time is then left unchecked.
            const int64_t seconds = ExpectedSeconds(w.time);
            if (seconds >= 0) {
                EXPECT_EQ(found->created, seconds);
            }
        }

        ASSERT_EQ(RouteCount(), int16_t(e.routes.size()));
        for (size_t j = 0; j < e.routes.size(); ++j) {
            const tExpectedRoute& route = e.routes[j];
            SCOPED_TRACE(route.name);
            const int16_t slot = RouteSlot(int16_t(j));
            tString name;
            ASSERT_EQ(store->GetRouteName(slot, name), 0);
            EXPECT_EQ(Text(name), UnitText(route.name));
            ASSERT_EQ(RoutePoints(slot), int16_t(route.points.size()));
            for (size_t k = 0; k < route.points.size(); ++k) {
                // A route point is stored as the number of a waypoint, so its name and position
                // are read in two steps, through the waypoint's record.
                int16_t waypoint = -1;
                tWaypointRecord r;
                ASSERT_EQ(store->GetRoutePoint(slot, int16_t(k), waypoint), 0);
                ASSERT_EQ(store->GetWaypoint(waypoint, r), 0);
                EXPECT_EQ(Text(r.name), UnitText(route.points[k].name));
                EXPECT_TRUE(Near(r.position, route.points[k].position));
            }
        }

        ASSERT_EQ(TrackCount(), int16_t(e.tracks.size()));
        for (size_t j = 0; j < e.tracks.size(); ++j) {
            const tExpectedTrack& track = e.tracks[j];
            SCOPED_TRACE(track.name);
            const int16_t slot = TrackSlot(int16_t(j));
            tString name;
            ASSERT_EQ(store->GetTrackName(slot, name), 0);
            EXPECT_EQ(Text(name), UnitText(track.name));
            // The table says nothing of these settings; each imported track is expected to carry
            // the same limit, visibility, colour and display value.
            int16_t limit = 0;
            uint8_t visible = 0, display = 0;
            uint16_t colour = 0;
            EXPECT_EQ(store->GetTrackPointLimit(slot, limit), 0);
            EXPECT_EQ(limit, 10000);
            EXPECT_EQ(store->GetTrackVisibility(slot, visible), 0);
            EXPECT_EQ(visible, 1);
            EXPECT_EQ(store->GetTrackDisplay(slot, colour, display), 0);
            EXPECT_EQ(colour, 0xFFFF);
            EXPECT_EQ(display, 13);
            const tPointList points = TrackPoints(slot);
            // The sizes must agree before the loop, which indexes the expected points by the
            // stored count.
            ASSERT_EQ(points.count, int16_t(track.points.size()));
            // Differences are counted and checked once after the loop, so a wrong track gives two
            // failures at most instead of one for each point.
            int32_t far = 0, joinsWrong = 0;
            for (int16_t i = 0; i < points.count; ++i) {
                if (!Near(points.points.Get()[i], track.points[size_t(i)])) ++far;
                // The flag means "joined to the point before" and must be the opposite of "starts
                // a segment", so equality is the error. With starts at 0 and 3 the flags must read
                // 0, 1, 1, 0, 1 and so on.
                if (points.IsFlagSet(i) == (track.segmentStarts.count(size_t(i)) != 0)) ++joinsWrong;
            }
            EXPECT_EQ(far, 0);
            EXPECT_EQ(joinsWrong, 0);
        }
    }

    tScratchDir dir;
    tSharedRef<tTestCard> card;
    std::unique_ptr<tDataStore> store;
    tDataStore* previous = nullptr;
};

// ----- files made by gpsbabel --------------------------------------------------------

struct tFixtureCase {
    const char* file;
    const char* expected;
    const char* legend;
    int32_t result = kTransferDone;
};

// The rows that share mixed.expected are the same data in different spellings, so each must leave
// the same store behind. The last two rows have tables of their own.
const tFixtureCase kFixtures[] = {
    {"mixed.gpx", "mixed.expected", "GPX 1.1 as gpsbabel writes it"},
    {"mixed_gpx10.gpx", "mixed.expected", "GPX 1.0"},
    {"mixed_oneline.gpx", "mixed.expected", "one line of 48 KB, declaration included"},
    {"mixed_bom.gpx", "mixed.expected", "UTF-8 byte-order mark"},
    {"mixed_squote.gpx", "mixed.expected", "attribute values in single quotes"},
    {"mixed_charrefs.gpx", "mixed.expected", "character references, CR LF line ends"},
    {"mixed_selfclosing.gpx", "mixed.expected", "self-closing track points"},
    {"mixed_stylesheet.gpx", "mixed.expected", "a style sheet's instruction in place of the declaration"},
    {"mixed_prolog.gpx", "mixed.expected", "the declaration, a style sheet's instruction and a comment"},
    {"mixed_empty_items.gpx", "mixed.expected", "a route and a track without points beside the rest"},
    {"empty_items.gpx", "empty_items.expected", "routes and tracks without points, nothing else",
     kTransferNothing},
    {"waypoints.loc", "waypoints.loc.expected", "LOC, root on the declaration's line"},
};

// All cases run in one store, which is emptied before each. The import is made twice, and the
// second must give the same result and leave the same counts, which shows that stored items are
// recognised and not added again.
TEST_F(GpxImportTest, ImportsWhatGpsbabelReads)
{
    for (const tFixtureCase& c : kFixtures) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.legend);
        store->DeleteAllRoutes();
        store->DeleteAllTracks();
        store->DeleteAllWaypoints();
        // The ending of the fixture's name decides both the name on the card and how the store is
        // compared.
        const bool loc = std::strstr(c.file, ".loc") != nullptr;
        const std::string name = loc ? "DATA.LOC" : "DATA.GPX";
        PutFile(name, Fixture(c.file));
        const tExpected expected = ReadExpected(c.expected);
        // Checks the case against its table. It also catches a table that is not found: that reads
        // as empty, and an import that did nothing would otherwise agree with it.
        ASSERT_EQ(expected.waypoints.empty(), c.result == kTransferNothing);
        EXPECT_EQ(Import(name), c.result);
        ExpectStoreHolds(expected, loc);

        // A second import finds everything stored already.
        EXPECT_EQ(Import(name), c.result);
        ExpectStoreHolds(expected, loc);
    }
}

// ----- hand-written files ------------------------------------------------------------

std::string Gpx(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\">\n" + body + "\n</gpx>\n";
}

// What one stored waypoint must be; matched by its narrow name.
struct tWant {
    std::string name;
    double lat, lon;
    // An elevation that is missing or too large to hold, such as 1e300, is expected as unknown,
    // while the waypoint itself is still stored.
    int32_t altitude = kAltitudeUnknown;
    // When a waypoint has both a sym and a type, the type decides: Anchor with
    // "Geocache|Traditional Cache" gives 10069, not 10035. A type of "Waypoint" gives the default.
    int32_t symbol = kGpxDefaultSymbol;
    // Each line-break character in a description becomes one space, and spaces already there are
    // kept: a line feed followed by two spaces gives three, and CR LF gives two.
    std::string comment = "";
};

// Routes and tracks are compared by number only; their names and points are checked in tests of
// their own.
struct tEdgeCase {
    const char* legend;
    std::string file;
    int32_t result;
    std::vector<tWant> waypoints;
    int16_t routes = 0;
    int16_t tracks = 0;
};

// It must stand before kEdgeCases, whose rows build their files from it: objects of one source
// file are initialised in the order they are written.
const std::string kWpt = "<wpt lat=\"1.5\" lon=\"2.5\"><name>A</name></wpt>";

// An import is all or nothing: a file with one malformed element or unusable position answers
// kTransferDamaged and lists no waypoints, even where it also holds good ones. kTransferNotGpx is
// for a file in which no gpx or loc root was reached, and kTransferNothing for a proper root with
// nothing to store, empty routes and tracks included.
const tEdgeCase kEdgeCases[] = {
    // The XML declaration is optional.
    {"no XML declaration", "<gpx>" + kWpt + "</gpx>", kTransferDone, {{"A", 1.5, 2.5}}},
    {"no XML declaration, a byte-order mark and a comment first",
     "\xEF\xBB\xBF\n  <!-- by hand -->\n<gpx>\n" + kWpt + "\n</gpx>\n", kTransferDone, {{"A", 1.5, 2.5}}},
    {"text before any markup", "gpx " + kWpt, kTransferNotGpx, {}},
    {"a document that is not GPX", "<?xml version=\"1.0\"?><kml><Placemark/></kml>", kTransferNotGpx, {}},
    {"a document without a declaration that is not GPX", "<kml><Placemark/></kml>", kTransferNotGpx, {}},
    {"a gpx root with nothing in it", Gpx("<metadata><name>x</name></metadata>"), kTransferNothing, {}},
    {"a loc root with nothing in it", "<?xml version=\"1.0\"?>\n<loc version=\"1.0\"></loc>\n", kTransferNothing,
     {}},
    // A route or track without points holds nothing to load.
    {"an empty route only", Gpx("<rte><name>R</name></rte>"), kTransferNothing, {}},
    {"an empty track only", Gpx("<trk><name>T</name><trkseg></trkseg></trk>"), kTransferNothing, {}},
    {"an empty route and an empty track", Gpx("<rte><name>R</name></rte><trk><name>T</name></trk><rte/><trk/>"),
     kTransferNothing, {}},
    {"empty routes and tracks beside a waypoint, a route and a track with points",
     Gpx("<rte><name>Empty</name></rte>" + kWpt + "<rte><name>R</name><rtept lat=\"1\" lon=\"1\"><name>P</name>"
         "</rtept></rte><trk><name>Empty</name><trkseg/></trk><trk><name>T</name><trkseg><trkpt lat=\"1\" "
         "lon=\"2\"/></trkseg></trk><rte/>"),
     kTransferDone,
     {{"A", 1.5, 2.5}, {"P", 1, 1}},
     1,
     1},
    // Instructions and comments may stand before the root, without the
    // declaration too.
    {"a style sheet's instruction without a declaration",
     "<?xml-stylesheet type=\"text/xsl\" href=\"gpx.xsl\"?>\n<gpx>" + kWpt + "</gpx>", kTransferDone,
     {{"A", 1.5, 2.5}}},
    {"a byte-order mark, then a style sheet's instruction",
     "\xEF\xBB\xBF<?xml-stylesheet href=\"gpx.xsl\"?><!-- c --><gpx>" + kWpt + "</gpx>", kTransferDone,
     {{"A", 1.5, 2.5}}},
    {"the declaration, a style sheet's instruction and a comment",
     "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"gpx.xsl\"?>\n<!-- c -->\n<gpx>" + kWpt +
         "</gpx>",
     kTransferDone,
     {{"A", 1.5, 2.5}}},
    {"an instruction without a target", "<? x?><gpx>" + kWpt + "</gpx>", kTransferNotGpx, {}},
    {"a declaration not in lower case", "<?XML version=\"1.0\"?><gpx>" + kWpt + "</gpx>", kTransferNotGpx, {}},
    {"root on the declaration's line", "<?xml version=\"1.0\"?><gpx>" + kWpt + "</gpx>", kTransferDone,
     {{"A", 1.5, 2.5}}},
    {"latitude 0, longitude 0", Gpx("<wpt lat=\"0\" lon=\"0\"><name>Z</name></wpt>"), kTransferDone, {{"Z", 0, 0}}},
    {"altitudes round half away from zero",
     Gpx("<wpt lat=\"1\" lon=\"1\"><name>U</name><ele>12.5</ele></wpt>"
         "<wpt lat=\"1\" lon=\"2\"><name>D</name><ele>-3.5</ele></wpt>"
         "<wpt lat=\"1\" lon=\"3\"><name>N</name></wpt>"
         "<wpt lat=\"1\" lon=\"4\"><name>B</name><ele>1e300</ele></wpt>"),
     kTransferDone,
     {{"U", 1, 1, 13}, {"D", 1, 2, -4}, {"N", 1, 3}, {"B", 1, 4}}},
    {"symbols from type and sym",
     Gpx("<wpt lat=\"1\" lon=\"1\"><name>M</name><type>Geocache|Multi-cache</type></wpt>"
         "<wpt lat=\"1\" lon=\"2\"><name>W</name><type>Waypoint</type></wpt>"
         "<wpt lat=\"1\" lon=\"3\"><name>T</name><type>Deertrack</type></wpt>"
         "<wpt lat=\"1\" lon=\"4\"><name>L</name><type>Geocache|Locationless (Reverse) Cache</type></wpt>"
         "<wpt lat=\"1\" lon=\"5\"><name>S</name><sym>Anchor</sym></wpt>"
         "<wpt lat=\"1\" lon=\"6\"><name>O</name><sym>Anchor</sym><type>Geocache|Traditional Cache</type></wpt>"),
     kTransferDone,
     {{"M", 1, 1, kAltitudeUnknown, 10067},
      {"W", 1, 2},
      {"T", 1, 3, kAltitudeUnknown, 10026},
      {"L", 1, 4, kAltitudeUnknown, 10063},
      {"S", 1, 5, kAltitudeUnknown, 10035},
      {"O", 1, 6, kAltitudeUnknown, 10069}}},
    {"a waypoint without name or desc takes none from the one before",
     Gpx("<wpt lat=\"1\" lon=\"1\"><name>First</name><desc>Note</desc></wpt><wpt lat=\"3\" lon=\"4\"/>"),
     kTransferDone,
     {{"First", 1, 1, kAltitudeUnknown, kGpxDefaultSymbol, "Note"}, {"", 3, 4}}},
    {"CDATA, entities, character references, a description over lines",
     Gpx("<wpt lat=\"1\" lon=\"1\"><name><![CDATA[Harbour]]></name></wpt>"
         "<wpt lat=\"1\" lon=\"2\"><name><![CDATA[Pier ]1[ ]]]></name></wpt>"
         "<wpt lat=\"1\" lon=\"3\"><name>A&amp;B &#233;&#xE9; &lt;x&gt; &apos;q&quot; &bogus</name></wpt>"
         "<wpt lat=\"1\" lon=\"4\"><name>Lines</name><desc>Line one\n  Line two\r\nthree</desc></wpt>"),
     kTransferDone,
     {{"Harbour", 1, 1},
      {"Pier ]1[ ]", 1, 2},
      {"A&B \xE9\xE9 <x> 'q\" &bogus", 1, 3},
      {"Lines", 1, 4, kAltitudeUnknown, kGpxDefaultSymbol, "Line one   Line two  three"}}},
    {"characters outside the unit's pages, and Latin-1 bytes",
     Gpx("<wpt lat=\"1\" lon=\"1\"><name>\xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x98\x83 \xE2\x80\x9Cq\xE2\x80\x9D\xE2\x80\x93\xD1\x91</name></wpt>"
         "<wpt lat=\"1\" lon=\"2\"><name>Caf\xE9</name></wpt>"),
     kTransferDone,
     {{"?\xF3" "d? ? \"q\"-|1|g", 1, 1}, {"Caf\xE9", 1, 2}}},
    {"a DTD's entities are never expanded",
     "<?xml version=\"1.0\"?>\n<!DOCTYPE gpx [\n<!ENTITY xxe SYSTEM \"file:///etc/passwd\">\n"
     "<!ENTITY big \"boom]>\">\n]>\n<gpx>" "<wpt lat=\"1\" lon=\"1\"><name>&xxe;&big;</name></wpt></gpx>",
     kTransferDone,
     {{"&xxe;&big;", 1, 1}}},
    {"comments, instructions and unknown elements are skipped with what they hold",
     Gpx("<!-- <wpt lat=\"9\" lon=\"9\"/> --><?pi <wpt?><extensions><wpt lat=\"8\" lon=\"8\"><name>No</name>"
         "<extensions><wpt/></extensions></wpt></extensions><wpt lat=\"1\" lon=\"1\"><name>Yes</name>"
         "<link href=\"x\"><text>t</text></link></wpt>"),
     kTransferDone,
     {{"Yes", 1, 1}}},
    {"a position out of range or missing is malformed: nothing is imported",
     Gpx("<wpt lat=\"91\" lon=\"1\"><name>Far</name></wpt><wpt lat=\"1\"><name>Half</name></wpt>"
         "<wpt lat=\"x\" lon=\"1\"/><wpt lat=\"1\" lon=\"-180\"><name>Edge</name></wpt>"),
     kTransferDamaged,
     {}},
    {"a position in range at its edge", Gpx("<wpt lat=\"1\" lon=\"-180\"><name>Edge</name></wpt>"), kTransferDone,
     {{"Edge", 1, -180}}},
    {"an unquoted value is not read", Gpx("<wpt lat=1.5 lon=2.5><name>Q</name></wpt>" + kWpt), kTransferDamaged,
     {}},
    {"a mismatched closing tag is malformed", Gpx("<wpt lat=\"1.5\" lon=\"2.5\"><name>A</nam></wpt>"),
     kTransferDamaged, {}},
    {"a file cut off inside a track imports nothing",
     "<?xml version=\"1.0\"?><gpx>" + kWpt + "<trk><name>T</name><trkseg><trkpt lat=\"1\" lon=\"1\"/>",
     kTransferDamaged,
     {}},
    {"a file cut off inside a route imports nothing",
     "<?xml version=\"1.0\"?><gpx><rte><name>R</name><rtept lat=\"1\" lon=\"1\"><name>P</name></rtept>",
     kTransferDamaged,
     {}},
    {"a route named by its label after its name",
     Gpx("<rte><name>First</name><rtept lat=\"1\" lon=\"1\"><name>P1</name></rtept><rtept lat=\"1\" lon=\"2\">"
         "<name>P2</name></rtept><rtept lat=\"1\" lon=\"3\"><name>P3</name></rtept><extensions><label>"
         "<label_text>Second</label_text></label></extensions></rte>"),
     kTransferDone,
     {{"P1", 1, 1}, {"P2", 1, 2}, {"P3", 1, 3}},
     1},
    {"a track in two segments",
     Gpx("<trk><name>T</name><trkseg><trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"1\" lon=\"2\"></trkpt></trkseg>"
         "<trkseg><trkpt lat=\"1\" lon=\"3\"><ele>1</ele></trkpt></trkseg></trk>"),
     kTransferDone,
     {},
     0,
     1},
};

TEST_F(GpxImportTest, HandWrittenFiles)
{
    for (const tEdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.legend);
        store->DeleteAllRoutes();
        store->DeleteAllTracks();
        store->DeleteAllWaypoints();
        EXPECT_EQ(ImportText(c.file), c.result);
        const std::vector<tWaypointRecord> stored = Waypoints();
        // The number is checked apart from the search below: for a case that must store nothing
        // the loop has no rounds, and this line does the work.
        EXPECT_EQ(stored.size(), c.waypoints.size());
        for (const tWant& want : c.waypoints) {
            SCOPED_TRACE(want.name);
            const tWaypointRecord* found = nullptr;
            for (const tWaypointRecord& r : stored) {
                if (Text(r.name) == want.name) found = &r;
            }
            ASSERT_NE(found, nullptr);
            // std::to_string writes six decimals, which hold the degrees used in the table
            // exactly, for example 1.5 as "1.500000".
            EXPECT_TRUE(Near(found->position, Mercator(std::to_string(want.lat), std::to_string(want.lon))));
            EXPECT_EQ(found->altitude, want.altitude);
            EXPECT_EQ(found->symbol, want.symbol);
            EXPECT_EQ(Text(found->comment), want.comment);
        }
        EXPECT_EQ(RouteCount(), c.routes);
        EXPECT_EQ(TrackCount(), c.tracks);
        // Run after refused files as well as good ones, since a refused import must not leave a
        // half-made item behind.
        EXPECT_TRUE(store->CheckInvariants());
    }
}

// A file that is not a whole GPX file changes nothing in the store and
// says why; a good one (written by gpsbabel) adds what gpsbabel reads from
// it to what was stored before.
TEST_F(GpxImportTest, OnlyAWholeGpxFileIsImported)
{
    const std::string good = Fixture("mixed.gpx");
    const size_t firstTrack = good.find("<trk>");
    // Without this check a fixture lacking the tag would go unnoticed: npos + 2000 wraps to 1999,
    // and the case meant to cut inside a track would cut somewhere else.
    ASSERT_NE(firstTrack, std::string::npos);
    std::string random(4096, '\0');
    // A fixed seed makes the same bytes in each run, so a failure can be repeated. The sum wraps
    // modulo 2^32 by design, and the top byte is used because the low bits of such a generator
    // repeat after short periods.
    uint32_t seed = 12345;
    for (char& c : random) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    const tExpected expected = ReadExpected("mixed.expected");
    const struct {
        const char* legend;
        std::string file;
        // A file cut after its gpx root is damaged; one that never reaches such a root, like the
        // declaration alone, is not GPX.
        int32_t result;
    } cases[] = {
        {"the good file", good, kTransferDone},
        {"the good file cut at 1,500 bytes", good.substr(0, 1500), kTransferDamaged},
        {"the good file cut inside its first track", good.substr(0, firstTrack + 2000), kTransferDamaged},
        {"an empty file", "", kTransferNotGpx},
        {"random bytes", random, kTransferNotGpx},
        {"zero bytes", std::string(4096, '\0'), kTransferNotGpx},
        {"the XML declaration alone", "<?xml version=\"1.0\"?>\n", kTransferNotGpx},
        {"XML that is not GPX", "<?xml version=\"1.0\"?>\n<html><body><p>x</p></body></html>\n", kTransferNotGpx},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        store->DeleteAllRoutes();
        store->DeleteAllTracks();
        store->DeleteAllWaypoints();
        // Fills the store so that a change to earlier items would show. The sums below hold only
        // while none of these items equals one of the fixture's, since an item already stored is
        // not added again.
        ASSERT_EQ(ImportText(Gpx("<wpt lat=\"-33\" lon=\"151\"><name>Before</name></wpt><rte><name>Old</name>"
                                 "<rtept lat=\"-33\" lon=\"152\"><name>Old1</name></rtept></rte>"
                                 "<trk><name>Old</name><trkseg><trkpt lat=\"-34\" lon=\"151\"/></trkseg></trk>")),
                  kTransferDone);
        const int16_t waypoints = WaypointCount(), routes = RouteCount(), tracks = TrackCount();
        // Two waypoints, not one: the route's point is stored as a waypoint beside "Before".
        ASSERT_EQ(waypoints, 2);
        EXPECT_EQ(ImportText(c.file), c.result);
        const bool taken = c.result == kTransferDone;
        // Either the whole table is added or nothing, so any number in between is an error.
        EXPECT_EQ(WaypointCount(), waypoints + (taken ? int16_t(expected.waypoints.size()) : 0));
        EXPECT_EQ(RouteCount(), routes + (taken ? int16_t(expected.routes.size()) : 0));
        EXPECT_EQ(TrackCount(), tracks + (taken ? int16_t(expected.tracks.size()) : 0));
        EXPECT_TRUE(store->CheckInvariants());
    }
}

// The newest line of the debug log.
std::string LastLogLine()
{
    char line[kLogLineBytes];
    // The write index is that of the next line, so the newest is one before it. The ring's length
    // is added first: with index 0 this gives the last line of the ring instead of a negative
    // number.
    LogRingCopyLine((LogRingWriteIndex() + kLogRingLines - 1) % kLogRingLines, line);
    return line;
}

// An element given an attribute twice (or holding an element of the unit's
// tables that is malformed) is not well-formed XML, and a point without a
// usable position is no point: a file holding either imports nothing, and
// the log says how many such elements it holds.
TEST_F(GpxImportTest, AMalformedElementImportsNothingAndIsCounted)
{
    const std::string good = "<wpt lat=\"1.5\" lon=\"2.5\"><name>A</name></wpt>";
    const struct {
        const char* legend;
        std::string file;
        // The number the log must name. An element with a malformed one inside counts once, so the
        // wpt around a bad name is not added to it. The case with a route and a track has three: a
        // longitude twice, a latitude twice, and latitude 91.
        int leftOut;
    } cases[] = {
        {"a latitude twice", Gpx("<wpt lat=\"1\" lat=\"2\" lon=\"3\"><name>T</name></wpt>" + good), 1},
        {"names compared without regard to case", Gpx("<wpt lat=\"1\" LAT=\"2\" lon=\"3\"/>" + good), 1},
        {"an attribute the unit does not read", Gpx("<wpt lat=\"1\" lon=\"3\" x=\"a\" x=\"a\"/>" + good), 1},
        {"a malformed name inside", Gpx("<wpt lat=\"1\" lon=\"3\"><name a=\"1\" a=\"2\">N</name></wpt>" + good), 1},
        {"a route point and a track point, with a bad position beside them",
         Gpx("<rte><name>R</name><rtept lat=\"1\" lon=\"1\" lon=\"2\"><name>P1</name></rtept>"
             "<rtept lat=\"1\" lon=\"3\"><name>P2</name></rtept></rte>"
             "<trk><name>T</name><trkseg><trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"2\" lat=\"3\" lon=\"1\"/>"
             "<trkpt lat=\"91\" lon=\"1\"/></trkseg></trk>"),
         3},
        {"a route point without a usable position",
         Gpx("<rte><name>R</name><rtept lat=\"1\" lon=\"1\"><name>P1</name></rtept>"
             "<rtept lat=\"91\" lon=\"2\"><name>Bad</name></rtept>"
             "<rtept lat=\"1\" lon=\"3\"><name>P3</name></rtept></rte>"),
         1},
        {"a route's own tag", Gpx("<rte id=\"1\" id=\"2\"><name>R</name><rtept lat=\"1\" lon=\"3\"><name>P</name>"
                                  "</rtept></rte>"),
         1},
        {"a track's own tag", Gpx("<trk id=\"1\" id=\"2\"><trkseg><trkpt lat=\"1\" lon=\"3\"/></trkseg></trk>"), 1},
        {"LOC coordinates", "<?xml version=\"1.0\"?><loc><waypoint><name id=\"L\"/><coord lat=\"1\" lat=\"2\" "
                            "lon=\"3\"/></waypoint><waypoint><name id=\"M\"/><coord lat=\"1\" lon=\"3\"/></waypoint></loc>",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        store->DeleteAllRoutes();
        store->DeleteAllTracks();
        store->DeleteAllWaypoints();
        // Several cases end with the very same message. This line comes between them, so
        // LastLogLine cannot pass on the message of the case before.
        LogMessage("GPX test: %s", c.legend);
        EXPECT_EQ(ImportText(c.file), kTransferDamaged);
        EXPECT_EQ(WaypointCount(), 0);
        EXPECT_EQ(RouteCount(), 0);
        EXPECT_EQ(TrackCount(), 0);
        EXPECT_EQ(LastLogLine(), "GPX: nothing imported: " + std::to_string(c.leftOut) +
                                     " elements malformed or without a usable position");
    }
}

// Checks what the counts in the hand-written cases leave open: which of two names a route gets,
// and which points of a track are joined. The second import adds its track to the store that
// already holds the route.
TEST_F(GpxImportTest, RoutesAndTracksAsTheFileHoldsThem)
{
    // The label's name comes later and wins; the points are in file order.
    ASSERT_EQ(ImportText(Gpx("<rte><name>First</name><rtept lat=\"1\" lon=\"1\"><name>P1</name></rtept>"
                             "<rtept lat=\"1\" lon=\"2\"><name>P2</name></rtept><extensions><label>"
                             "<label_text>Second</label_text></label></extensions></rte>")),
              kTransferDone);
    ASSERT_EQ(RouteCount(), 1);
    tString name;
    ASSERT_EQ(store->GetRouteName(RouteSlot(0), name), 0);
    EXPECT_EQ(Text(name), "Second");
    ASSERT_EQ(RoutePoints(RouteSlot(0)), 2);

    // Join bits: clear at the first point of each segment.
    ASSERT_EQ(ImportText(Gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"1\"/><trkpt lat=\"1\" lon=\"2\"/></trkseg>"
                             "<trkseg><trkpt lat=\"1\" lon=\"3\"/><trkpt lat=\"1\" lon=\"4\"/></trkseg></trk>")),
              kTransferDone);
    ASSERT_EQ(TrackCount(), 1);
    const tPointList points = TrackPoints(TrackSlot(0));
    // The points are indexed up to 3 below, so the test must stop here if there are fewer.
    ASSERT_EQ(points.count, 4);
    EXPECT_FALSE(points.IsFlagSet(0));
    EXPECT_TRUE(points.IsFlagSet(1));
    EXPECT_FALSE(points.IsFlagSet(2));
    EXPECT_TRUE(points.IsFlagSet(3));
    EXPECT_TRUE(Near(points.points.Get()[3], Mercator("1", "4")));
}

// kTransferRefused does not mean that nothing was stored: the item is kept as far as the store has
// room, and the result tells that part of the file was left out.
TEST_F(GpxImportTest, LongRoutesAndTracksMeetTheStoreLimits)
{
    // A route holds 100 points: the 101st is refused (3), the route keeps
    // the first 100 and every point's waypoint is still stored.
    std::string route = "<rte><name>Long</name>";
    for (int i = 0; i < 105; ++i) {
        // Each point has its own name and longitude, so none is taken for another's waypoint and
        // all 105 are stored, five of them outside the route.
        route += "<rtept lat=\"1\" lon=\"" + std::to_string(i * 0.01) + "\"><name>R" + std::to_string(i) +
                 "</name></rtept>";
    }
    EXPECT_EQ(ImportText(Gpx(route + "</rte>")), kTransferRefused);
    ASSERT_EQ(RouteCount(), 1);
    EXPECT_EQ(RoutePoints(RouteSlot(0)), 100);
    EXPECT_EQ(WaypointCount(), 105);

    // A track holds 10000 points: one of 12000 keeps the file's first 10000
    // (the first one starting its segment), answers 3 and logs the rest.
    store->DeleteAllRoutes();
    std::string track = "<trk><name>Long</name><trkseg>";
    for (int i = 0; i < 12000; ++i) {
        // The step of 0.0001 degrees survives the six decimals of std::to_string, so each point is
        // distinct and point 9999 is at latitude 10.9999. This shows that the points dropped are
        // the last 2000 and not others.
        track += "<trkpt lat=\"" + std::to_string(10 + i * 1e-4) + "\" lon=\"5\"/>";
    }
    MarkLog();
    EXPECT_EQ(ImportText(Gpx(track + "</trkseg></trk>")), kTransferRefused);
    EXPECT_EQ(CountLogLines("GPX: Track \"Long\" keeps its first 10000 points, 2000 dropped"), 1);
    ASSERT_EQ(TrackCount(), 1);
    // Checked before the points are read, as index 9999 is used below.
    ASSERT_EQ(TrackPointCount(TrackSlot(0)), 10000);
    const tPointList points = TrackPoints(TrackSlot(0));
    EXPECT_TRUE(Near(points.points.Get()[0], Mercator(std::to_string(10.0), "5")));
    EXPECT_FALSE(points.IsFlagSet(0));
    EXPECT_TRUE(points.IsFlagSet(1));
    EXPECT_TRUE(Near(points.points.Get()[9999], Mercator(std::to_string(10 + 9999 * 1e-4), "5")));
    // Importing it again finds the track stored and drops the copy.
    EXPECT_EQ(Import("T.GPX"), kTransferRefused);
    EXPECT_EQ(TrackCount(), 1);
}

// A number may have spaces around it, one sign, a missing digit group on one side of the point,
// and an exponent with digits. Anything left over, a decimal comma, hexadecimal, infinity, or a
// value too large for a double makes the position unusable, and with it the whole import damaged.
TEST_F(GpxImportTest, CoordinatesMustBeWholeDecimalNumbers)
{
    const struct {
        const char* text;
        bool ok;
        double degrees;
    } cases[] = {
        {"45.5", true, 45.5},     {"-45.5", true, -45.5}, {"+45.5", true, 45.5}, {" 45.5 ", true, 45.5},
        {"4.55e1", true, 45.5},   {".5", true, 0.5},      {"5.", true, 5.0},      {"45", true, 45.0},
        {"45,5", false, 0},       {"0x2A", false, 0},     {"45.5abc", false, 0},  {"4 5", false, 0},
        {"", false, 0},           {"+-5", false, 0},      {"--5", false, 0},      {"1e", false, 0},
        {"inf", false, 0},        {"nan", false, 0},      {"-", false, 0},        {"1e999", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        store->DeleteAllWaypoints();
        EXPECT_EQ(ImportText(Gpx(std::string("<wpt lat=\"") + c.text + "\" lon=\"7\"><name>N</name></wpt>")),
                  c.ok ? kTransferDone : kTransferDamaged);
        const std::vector<tWaypointRecord> stored = Waypoints();
        // Also guards the access to the first element below.
        ASSERT_EQ(stored.size(), c.ok ? 1u : 0u);
        if (c.ok) {
            EXPECT_TRUE(Near(stored[0].position, Mercator(std::to_string(c.degrees), "7")));
        }
    }
}

TEST_F(GpxImportTest, RefusalsAndFailures)
{
    // With 100 routes stored a new one is refused and no stored one changes.
    for (int i = 0; i < 100; ++i) {
        int16_t slot = -1;
        // 100 named routes without points fill the store to its limit. Each must succeed, or the
        // refusal tested afterwards would not be for want of room.
        ASSERT_EQ(store->NewRoute(slot), 0);
        ASSERT_EQ(store->SetRouteName(slot, tString(("R" + std::to_string(i)).c_str())), 0);
        ASSERT_EQ(store->SaveRoute(slot), 0);
    }
    EXPECT_EQ(ImportText(Gpx("<rte><name>New</name><rtept lat=\"1\" lon=\"1\"><name>P</name></rtept></rte>" +
                             kWpt)),
              kTransferRefused);
    EXPECT_EQ(RouteCount(), 100);
    // The new route has one point and the stored ones have none, so a 1 here would show that a
    // stored route had been overwritten.
    for (int16_t j = 0; j < 100; ++j) EXPECT_EQ(RoutePoints(RouteSlot(j)), 0);
    EXPECT_EQ(WaypointCount(), 2);  // the route point and A: later items are still tried

    // A file that is not there, or a name too long for a path.
    EXPECT_EQ(Import("NONE.GPX"), kTransferNoFile);
    EXPECT_EQ(Import(std::string(600, 'a') + ".gpx"), kTransferNoFile);

    // A read failure part-way answers 1 and stores nothing.
    store->DeleteAllRoutes();
    store->DeleteAllWaypoints();
    PutFile("BIG.GPX", Fixture("mixed.gpx"));
    const std::string marker = "57.882019000";  // the last point of the first segment
    // The image is read as a plain file below, so the sectors just written must have reached it
    // first.
    ASSERT_EQ(pc_flush_drive(kDrive), 1);
    const std::vector<uint8_t> image = ReadFileBytes(dir.File("DriveImage.bin"));
    // Looks for the marker's bytes anywhere in the raw image, without going through the file
    // system, which tells where the file's middle lies on the medium.
    auto at = std::search(image.begin(), image.end(), marker.begin(), marker.end());
    ASSERT_NE(at, image.end());
    // The byte offset divided by the sector size gives the sector with the marker's first byte:
    // offset 1050000 is in sector 2050. What lies before it still reads well, so the import is
    // under way when it fails.
    card->failFrom = (at - image.begin()) / 512;
    ClearLookAheadCache();  // it holds the sectors just written
    EXPECT_EQ(Import("BIG.GPX"), kTransferNoFile);
    EXPECT_EQ(TrackCount(), 0);
    EXPECT_EQ(WaypointCount(), 0);
    // Lets the card be read again by whatever still uses it until the end of the test.
    card->failFrom = -1;
}

// The mails are collected after the import has returned, and the loop ends at the first answer
// other than kOk.
TEST_F(GpxImportTest, ProgressMailsRiseToOneHundred)
{
    PutFile("DATA.GPX", Fixture("mixed.gpx"));
    tMailbox box;
    EXPECT_EQ(GpxImport(kDrive, tString("DATA.GPX"), box.Handle()), kTransferDone);
    std::vector<uint16_t> values;
    tSharedRef<tMail> mail;
    while (MailboxGet(box, mail) == eMailStatus::kOk) {
        EXPECT_EQ(mail->service, 5);
        EXPECT_EQ(mail->id, kTransferLoadProgressId);
        // The cast relies on the id checked above: only a mail with that id is taken to hold a
        // percentage.
        values.push_back(static_cast<const tTransferProgressMail&>(*mail).percent);
    }
    ASSERT_GE(values.size(), 3u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    // A set drops repeated values, so equal sizes mean that none was sent twice. Together with the
    // sorted order this makes the values strictly rising.
    EXPECT_EQ(std::set<uint16_t>(values.begin(), values.end()).size(), values.size());
    EXPECT_EQ(values.back(), 100);
}

// ----- pieces ----------------------------------------------------------------------------

TEST(GpxPieces, XmlTimes)
{
    const struct {
        const char* text;
        bool ok;
        // Counted from the start of 2000, so earlier times are negative and -1 is a proper answer
        // for the last second of 1999. Only the returned bool tells a failure.
        int64_t seconds;
    } cases[] = {
        {"2000-01-01T00:00:00Z", true, 0},
        {"2024-05-01T12:34:56Z", true, ExpectedSeconds("2024-05-01T12:34:56Z")},
        {"2024-05-01T14:34:56.250+02:00", true, ExpectedSeconds("2024-05-01T12:34:56Z")},
        {"2024-02-29T23:00:00-01:30", true, ExpectedSeconds("2024-03-01T00:30:00Z")},
        {" 1999-12-31T23:59:59 ", true, -1},
        {"2023-02-29T00:00:00Z", false, 0},
        {"2024-13-01T00:00:00Z", false, 0},
        {"2024-05-01", false, 0},
        {"2024-05-01T12:34:56Zjunk", false, 0},
        {"1969-12-31T23:59:59Z", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t seconds = 12345;
        EXPECT_EQ(ParseXmlTime(c.text, seconds), c.ok);
        // After a refusal the value is not compared, so callers should not count on it.
        if (c.ok) {
            EXPECT_EQ(seconds, c.seconds);
        }
    }
}

// Collects the text of the one "name" element in a "gpx" root.
void* KeepText(const char* text, int32_t length, void* user)
{
    // The length is used and no end mark is expected. assign replaces what an earlier call left,
    // so the test needs the whole text to arrive in one call.
    static_cast<std::string*>(user)->assign(text, static_cast<size_t>(length));
    return user;
}

// The limit is 4096 bytes. 4093 letters and a three-byte character fill it exactly and only the
// "b" is dropped, while 4095 letters and a two-byte character would make 4097, so that character
// goes as a whole. A reference counts by the bytes it stands for: "&#233;" is two.
TEST(GpxPieces, ATextCutAtItsLimitEndsOnACharacter)
{
    const std::string e = "\xC3\xA9";          // two bytes
    const std::string euro = "\xE2\x82\xAC";   // three
    const std::string clef = "\xF0\x9D\x84\x9E";  // four
    const struct {
        const char* legend;
        std::string text;
        std::string kept;
    } cases[] = {
        {"two-byte character across the limit", std::string(4095, 'a') + e, std::string(4095, 'a')},
        {"three-byte character, two bytes in", std::string(4094, 'a') + euro, std::string(4094, 'a')},
        {"three-byte character, one byte in", std::string(4095, 'a') + euro, std::string(4095, 'a')},
        {"four-byte character across the limit", std::string(4093, 'a') + clef, std::string(4093, 'a')},
        {"a character that fits whole", std::string(4093, 'a') + euro + "b", std::string(4093, 'a') + euro},
        {"Latin-1 byte at the limit", std::string(4095, 'a') + "\xE9" + "b", std::string(4095, 'a') + "\xE9"},
        {"character reference across the limit", std::string(4095, 'a') + "&#233;", std::string(4095, 'a')},
    };
    // A table ends with a row of null pointers. The root's row points to the table of the elements
    // it may hold, which is how the reader gets from gpx to name and on to KeepText.
    static const tXmlElement kNames[] = {{"name", nullptr, KeepText, nullptr}, {nullptr, nullptr, nullptr, nullptr}};
    static const tXmlElement kRoot[] = {{"gpx", kNames, nullptr, nullptr}, {nullptr, nullptr, nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        const std::string file = "<?xml version=\"1.0\"?>\n<gpx><name>" + c.text + "</name></gpx>\n";
        tSharedRef<tXmlReader> reader = tSharedRef<tXmlReader>::New();
        // The text is declared before the reader and so destroyed after it, which keeps the bytes
        // in place for as long as the reader exists.
        ASSERT_TRUE(reader->OpenMemory(reinterpret_cast<const uint8_t*>(file.data()), int32_t(file.size())));
        std::string kept;
        (void)reader->Parse(kRoot, &kept, nullptr, nullptr);
        EXPECT_EQ(kept.size(), c.kept.size());
        // A plain comparison is used so that a failure does not print two texts of 4 KB; the sizes
        // above already show most differences.
        EXPECT_TRUE(kept == c.kept);
    }
}

// A longer name must win over a shorter one it begins with: "Deertrack" is 10026 and not the 10025
// of "Deer". Case does not matter but spaces do, as "BOAT RAMP" and "boatramp" are different
// symbols. Text that names no symbol, the empty one included, gives kGpxNoSymbol.
TEST(GpxPieces, SymbolNamesAreFoundInOrder)
{
    const struct {
        const char* text;
        int32_t id;
    } cases[] = {
        {"Geocache|Traditional Cache", 10069}, {"Geocache|Multi-cache", 10067}, {"Deertrack", 10026},
        {"Deer", 10025}, {"BOAT RAMP", 10036}, {"boatramp", 10037}, {"Fish2", 10032}, {"Waypoint", kGpxNoSymbol},
        {"Camera", 10048}, {"", kGpxNoSymbol},
    };
    for (const auto& c : cases) {
        // The function is handed a writable copy, not the literal itself.
        std::string text = c.text;
        EXPECT_EQ(SymbolIdOfName(text.data()), c.id) << c.text;
    }
}

}  // namespace
