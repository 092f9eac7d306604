// GPX and LOC import: files written by gpsbabel (tests/userdata/fixtures,
// remade by make_fixtures.sh) are put on a FAT volume and imported; the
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

#include "position/lat_lon.h"
#include "storage/drive_devices.h"
#include "storage/fat.h"
#include "storage/fat_volume_device.h"
#include "support/store_support.h"
#include "userdata/data_store.h"
#include "userdata/gpx_import.h"
#include "userdata/transfer.h"
#include "userdata/xml_reader.h"

namespace {

constexpr int kDrive = 1;  // "B:"

// A FAT volume in memory; reads of sectors from `failFrom` on fail.
class tRamCard final : public tFatVolumeDevice {
public:
    explicit tRamCard(uint32_t sectors) : tFatVolumeDevice(0, kDrive), image(size_t(sectors) * 512, 0)
    {
        kind = kDeviceRawDrive;
        transferUnit = 512;
        blockCount = sectors;
        mounted = 1;
    }
    std::vector<uint8_t> image;
    int64_t failFrom = -1;
    int64_t sectorsRead = 0;

    void Mount() override { mounted = 1; }
    bool IsCacheable() override { return true; }
    bool IsFileValid(int16_t) override { return false; }
    int32_t GetFileLength(int16_t) override { return 0; }
    int16_t GetFileAttributes(int16_t) override { return 0; }
    int32_t GetFileKind(int16_t) override { return 0; }
    void GetFileName(tString&, int16_t) override {}
    int32_t GetFileTime(int16_t) override { return 0; }
    void GetDeviceName(tString&) override {}
    int32_t Format(const tString&) override { return 3; }
    int32_t SetVolumeLabel(const tString&) override { return 2; }
    int32_t DeleteFile(int16_t) override { return 3; }
    int32_t RenameFile(int16_t, const tString&) override { return 3; }
    int32_t CreateFile(int32_t, const tString&, int32_t, int32_t, int32_t, int32_t, int16_t& file) override
    {
        file = -1;
        return 7;
    }
    bool AppendBlock(int16_t) override { return false; }
    int32_t GetBlockSize() override { return 512; }
    bool HasCatalogueId(int16_t, int32_t) override { return false; }
    void SetCatalogueId(int16_t, int32_t) override {}
    int32_t GetCatalogueId(int16_t) override { return -1; }
    const uint8_t* ReadBlock(int16_t, int32_t) override { return nullptr; }
    void WriteBlock(int16_t, int32_t, const uint8_t*) override {}
    bool IsMediaPresent() override { return true; }
    int32_t GetMediaSerial() override { return 1; }
    void GetSectorCount(uint32_t& count) override { count = blockCount; }
    int32_t GetMaxReadSectors() override { return 64; }
    int32_t GetMaxWriteSectors() override { return 64; }
    const uint8_t* ReadSectors(uint32_t first, int32_t count, int32_t) override
    {
        if ((uint64_t(first) + count) * 512 > image.size()) return nullptr;
        if (failFrom >= 0 && int64_t(first) + count > failFrom) return nullptr;
        sectorsRead += count;
        return image.data() + size_t(first) * 512;
    }
    int32_t WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t) override
    {
        if ((uint64_t(first) + count) * 512 > image.size()) return 0;
        std::memmove(image.data() + size_t(first) * 512, data, size_t(count) * 512);
        return count;
    }
};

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
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    if (std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d", &y, &m, &d, &hh, &mm, &ss) != 6 || y == 1970) return -1;
    y -= m <= 2;
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = int64_t(era) * 146097 + doe - 719468 - 10957;
    return days * 86400 + hh * 3600 + mm * 60 + ss;
}

tMercatorPoint Mercator(const std::string& lat, const std::string& lon)
{
    const double r = 0.017453292519943295;
    return LatLonToMercator(tLatLon{std::stod(lat) * r, std::stod(lon) * r});
}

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
    std::set<size_t> segmentStarts;
};
struct tExpected {
    std::vector<tExpectedWaypoint> waypoints;  // W rows and route points, each once
    std::vector<tExpectedRoute> routes;
    std::vector<tExpectedTrack> tracks;
};

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, '\t')) fields.push_back(f);
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    return fields;
}

// Reads an expected table made by gpsbabel (see make_fixtures.sh).
tExpected ReadExpected(const std::string& name)
{
    tExpected e;
    std::stringstream in(Fixture(name));
    std::string line;
    std::set<std::tuple<std::string, std::string, int32_t, int32_t>> seen;
    std::string lastSegment;
    auto addWaypoint = [&](const tExpectedWaypoint& w) {
        if (seen.insert({w.name, w.comment, w.position.y, w.position.x}).second) e.waypoints.push_back(w);
    };
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() >= 8 && f[0] == "W") {
            tExpectedWaypoint w{f[1], f[5], f[6], f[7], Mercator(f[2], f[3])};
            if (!f[4].empty()) w.altitude = int32_t(std::lround(std::stod(f[4])));
            addWaypoint(w);
        } else if (f.size() >= 6 && f[0] == "R") {
            if (e.routes.empty() || e.routes.back().name != f[1]) e.routes.push_back({f[1], {}});
            tExpectedWaypoint w{f[2], f[5], "", "", Mercator(f[3], f[4])};
            e.routes.back().points.push_back(w);
            addWaypoint(w);
        } else if (f.size() >= 4 && f[0] == "T") {
            // Segment n > 1 of a track reads as "<name> #n".
            std::string track = f[1];
            const size_t mark = track.rfind(" #");
            if (mark != std::string::npos) track.resize(mark);
            if (e.tracks.empty() || e.tracks.back().name != track) e.tracks.push_back({track, {}, {}});
            tExpectedTrack& t = e.tracks.back();
            if (t.points.empty() || f[1] != lastSegment) t.segmentStarts.insert(t.points.size());
            lastSegment = f[1];
            t.points.push_back(Mercator(f[2], f[3]));
        }
    }
    return e;
}

bool Near(const tMercatorPoint& a, const tMercatorPoint& b)
{
    return std::abs(a.y - b.y) <= 1 && std::abs(a.x - b.x) <= 1;
}

class GpxImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        card = tSharedRef<tRamCard>::New(16384);
        pc_abort_drive(kDrive);
        ASSERT_TRUE(SetDriveDevice(kDrive, card));
        ASSERT_EQ(pc_format(kDrive, 0), 1);
        store = OpenStore(dir.File("unit.dat"));
        previous = DataStoreInstall(store.get());
    }
    void TearDown() override
    {
        DataStoreInstall(previous);
        pc_abort_drive(kDrive);
        SetDriveDevice(kDrive, nullptr);
    }

    void PutFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = "B:\\" + name;
        const int h = pc_open(path.c_str(), kFatOpenWrite | kFatOpenCreate | kFatOpenTruncate, 0);
        ASSERT_GE(h, 0) << name;
        ASSERT_EQ(pc_write(h, bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
        ASSERT_EQ(pc_close(h), 0);
    }
    int32_t Import(const std::string& name) { return GpxImport(kDrive, tString(name.c_str()), kMailboxNone); }
    int32_t ImportText(const std::string& text)
    {
        PutFile("T.GPX", text);
        return Import("T.GPX");
    }

    int16_t WaypointCount()
    {
        int16_t n = 0;
        (void)store->GetWaypointCount(n);
        return n;
    }
    std::vector<tWaypointRecord> Waypoints()
    {
        std::vector<tWaypointRecord> all;
        for (int16_t i = 0; i < WaypointCount(); ++i) {
            int16_t slot = -1;
            tWaypointRecord r;
            if (store->GetWaypointIndexAt(i, slot) == 0 && store->GetWaypoint(slot, r) == 0) all.push_back(r);
        }
        return all;
    }
    int16_t RouteCount()
    {
        int16_t n = 0;
        (void)store->GetRouteCount(n);
        return n;
    }
    int16_t RouteSlot(int16_t position)
    {
        int16_t slot = -1;
        (void)store->GetRouteIndexAt(position, slot);
        return slot;
    }
    int16_t RoutePoints(int16_t slot)
    {
        int16_t n = 0;
        (void)store->GetRoutePointCount(slot, n);
        return n;
    }
    int16_t TrackCount()
    {
        int16_t n = 0;
        (void)store->GetTrackCount(n);
        return n;
    }
    int16_t TrackSlot(int16_t position)
    {
        int16_t slot = -1;
        (void)store->GetTrackIndexAt(position, slot);
        return slot;
    }
    int16_t TrackPointCount(int16_t slot)
    {
        int16_t n = 0;
        (void)store->GetTrackPointCount(slot, n);
        return n;
    }
    // All points of a track in one list.
    tPointList TrackPoints(int16_t slot)
    {
        const int16_t n = TrackPointCount(slot);
        tPointList all;
        all.Allocate(n > 0 ? n : 1);
        for (int16_t h = 0; h < n; h = int16_t(h + 200)) {
            tPointList part;
            const int16_t k = int16_t(std::min(200, n - h));
            EXPECT_EQ(store->GetTrackPoints(slot, h, k, part), 0);
            all.CopyRange(h, part, 0, k);
        }
        all.count = n;
        return all;
    }

    void ExpectStoreHolds(const tExpected& e, bool loc)
    {
        const std::vector<tWaypointRecord> stored = Waypoints();
        ASSERT_EQ(stored.size(), e.waypoints.size());
        for (const tExpectedWaypoint& w : e.waypoints) {
            SCOPED_TRACE(w.name);
            const tWaypointRecord* found = nullptr;
            for (const tWaypointRecord& r : stored) {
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
            ASSERT_TRUE(kSymbolOf.count(w.symbol)) << w.symbol;
            EXPECT_EQ(found->symbol, kSymbolOf.at(w.symbol));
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
            ASSERT_EQ(points.count, int16_t(track.points.size()));
            int32_t far = 0, joinsWrong = 0;
            for (int16_t i = 0; i < points.count; ++i) {
                if (!Near(points.points.Get()[i], track.points[size_t(i)])) ++far;
                if (points.IsFlagSet(i) == (track.segmentStarts.count(size_t(i)) != 0)) ++joinsWrong;
            }
            EXPECT_EQ(far, 0);
            EXPECT_EQ(joinsWrong, 0);
        }
    }

    tScratchDir dir;
    tSharedRef<tRamCard> card;
    std::unique_ptr<tDataStore> store;
    tDataStore* previous = nullptr;
};

// ----- files made by gpsbabel --------------------------------------------------------

struct tFixtureCase {
    const char* file;
    const char* expected;
    const char* legend;
};

const tFixtureCase kFixtures[] = {
    {"mixed.gpx", "mixed.expected", "GPX 1.1 as gpsbabel writes it"},
    {"mixed_gpx10.gpx", "mixed.expected", "GPX 1.0"},
    {"mixed_oneline.gpx", "mixed.expected", "one line of 48 KB, declaration included"},
    {"mixed_bom.gpx", "mixed.expected", "UTF-8 byte-order mark"},
    {"mixed_squote.gpx", "mixed.expected", "attribute values in single quotes"},
    {"mixed_charrefs.gpx", "mixed.expected", "character references, CR LF line ends"},
    {"mixed_selfclosing.gpx", "mixed.expected", "self-closing track points"},
    {"waypoints.loc", "waypoints.loc.expected", "LOC, root on the declaration's line"},
};

TEST_F(GpxImportTest, ImportsWhatGpsbabelReads)
{
    for (const tFixtureCase& c : kFixtures) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.legend);
        store->DeleteAllRoutes();
        store->DeleteAllTracks();
        store->DeleteAllWaypoints();
        const bool loc = std::strstr(c.file, ".loc") != nullptr;
        const std::string name = loc ? "DATA.LOC" : "DATA.GPX";
        PutFile(name, Fixture(c.file));
        const tExpected expected = ReadExpected(c.expected);
        ASSERT_FALSE(expected.waypoints.empty());
        EXPECT_EQ(Import(name), kTransferDone);
        ExpectStoreHolds(expected, loc);

        // A second import finds everything stored already.
        EXPECT_EQ(Import(name), kTransferDone);
        ExpectStoreHolds(expected, loc);
    }
}

}  // namespace
