// The navigation and GPS pages: a recorded NMEA 0183 log with GSV, GSA, GGA
// and RMC fed through the GPS service and compared with what gpsd reports
// for the same log (gpsfake + gpspipe); the rule tables of the pages (signal
// bars, position error texts, zoom steps, simulator steps, timer texts
// against Python's datetime, trip resets, current graph); the Satellites
// page's key sequences; pixel goldens of the stable pictures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "events/event_generator.h"
#include "faces/event_settings.h"
#include "position/navigation/navigation_follower.h"
#include "events/search_front_end.h"
#include "events/trail_recorder.h"
#include "dataitems/data_item_units.h"
#include "dataitems/overlay_item.h"
#include "host/product_model.h"
#include "maps/database/map_sets.h"
#include "maps/query/map_features.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "plotter/pages/current_station_page.h"
#include "plotter/pages/gps_simulator_page.h"
#include "plotter/pages/nav_page_readings.h"
#include "plotter/pages/position_page.h"
#include "plotter/pages/satellite_list_page.h"
#include "plotter/pages/satellites_page.h"
#include "plotter/pages/steering_page.h"
#include "plotter/pages/trip_calculator_page.h"
#include "plotter/pages/up_timer_page.h"
#include "plotter/pages/sun_moon_page.h"
#include "plotter/pages/tide_station_page.h"
#include "plotter/pages/timer_pages.h"
#include "events/sun_moon_relay.h"
#include "tides/sun_moon.h"
#include "tides/sun_moon_task.h"
#include "support/oracle.h"
#include "ui/controls/check_box.h"
#include "ui/controls/list_box.h"
#include "foundation/map_coordinates.h"
#include "position/gps/gps_state.h"
#include "position/navigation/navigation_server.h"
#include "position/serial/serial_client.h"
#include "position/serial/serial_server.h"
#include "support/png_io.h"
#include "faces/tests_client.h"
#include "support/task_harness.h"
#include "support/page_driver.h"
#include "support/page_test_screen.h"
#include "support/unit_text.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/table_list.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/page_table.h"
#include "ui/services/menu_server.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

constexpr double kDegree = 0.017453292519943295;

std::string Text(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out.push_back(static_cast<char>(s.CharAt(i)->code));
    return out;
}

std::string RunCommand(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    (void)::pclose(p);
    return out;
}

class NavGpsPages : public StoreScreenTest {
public:
    void SetUp() override
    {
        StoreScreenTest::SetUp();
        // The pages paint in the display settings the unit applies at
        // start, whatever an earlier test of the process applied.
        tPageDriver::UseStartDisplaySettings();
        savedPorts = tSerialServer::The().portSettings;
        tSerialServer::The().portSettings.port1GpsInput = true;
        SatelliteListSerialFlag = 0;
        ResetGps();
    }

    void TearDown() override
    {
        tPageDriver::DropLeftRequests();
        ResetGps();
        tSerialServer::The().portSettings = savedPorts;
        {
            tNavigationFollower& f = tNavigationFollower::The();
            tMutexGuard lock(tEventGenerator::The().Mutex());
            f.current.valid = 0;
            f.current.simulated = 0;
            f.current.differential = 0;
            f.current.position = tLatLon{};
            f.current.heading = f.current.speed = 0.0;
        }
        WriteUpTimerValue(0);
        SatelliteListSerialFlag = 0;
        StoreScreenTest::TearDown();
    }

    static void ResetGps()
    {
        tGpsState& gps = tGpsState::The();
        tMutexGuard lock(gps.lock);
        gps.satelliteCount = 0;
        for (int32_t i = 0; i < kGpsChannelCount; ++i) {
            gps.satellites[i] = tGpsSatelliteInfo{};
            gps.channels[i] = tGpsChannelStatus{};
        }
        for (auto& s : gps.kept.sentences) s = tString();
        gps.fix = tGpsFixRecord{};
        gps.work.dateTime = tDateTime{};
        gps.simulator.on = 0;
    }

    // Feeds the first `seconds` epochs of the log through the GPS service
    // and hands its last fix to the follower as the navigation report does.
    static void FeedLog(const std::string& file, int32_t seconds)
    {
        std::ifstream in(file);
        std::string line;
        int32_t epochs = 0;
        std::vector<std::string> lines;
        while (std::getline(in, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            if (line.rfind("$GPRMC", 0) == 0 && ++epochs > seconds) break;
            lines.push_back(line);
        }
        // The GPS service completes an epoch on its RMC: the sentences of an
        // epoch go in with the RMC last, as a receiver sends them.
        std::vector<std::string> epoch;
        auto flush = [&] {
            std::string rmc;
            for (const auto& l : epoch) {
                if (l.rfind("$GPRMC", 0) == 0) {
                    rmc = l;
                    continue;
                }
                Sentence(l);
            }
            if (!rmc.empty()) Sentence(rmc);
            epoch.clear();
        };
        for (const auto& l : lines) {
            if (l.rfind("$GPRMC", 0) == 0) flush();
            epoch.push_back(l);
        }
        flush();
        tGpsFixRecord fix;
        {
            tGpsState& gps = tGpsState::The();
            tMutexGuard lock(gps.lock);
            fix = gps.fix;
        }
        tNavigationFollower& f = tNavigationFollower::The();
        tMutexGuard lock(tEventGenerator::The().Mutex());
        f.current.valid = fix.valid;
        f.current.position = fix.position;
        f.current.heading = fix.heading;
        f.current.speed = fix.speed;
        f.current.differential = fix.differential;
        f.current.simulated = fix.simulated;
    }

    static void Sentence(const std::string& text)
    {
        ASSERT_TRUE(InTask([&] {
            tGpsState& gps = tGpsState::The();
            tMutexGuard lock(gps.lock);
            // As the serial framer hands it on: with its CR LF.
            gps.OnNmeaSentence(tString((text + "\r\n").c_str()), 1);
        }));
    }

    tPageArgs Args(tPageId id, tPageSize size)
    {
        tPageArgs args;
        args.pageId = id;
        args.position = {0, 0};
        args.size = size;
        args.windowMutex = &manager.WindowMutex();
        args.view = view;
        args.pageManager = &manager;
        return args;
    }

    template <class T>
    tSharedRef<T> Make(tPageId id, tPageSize size = {640, 480})
    {
        tSharedRef<T> page;
        EXPECT_TRUE(InTask([&] {
            const tPageClassRow* row = FindPageClass(id);
            ASSERT_NE(row, nullptr);
            tSharedRef<tWindow> made = row->make(Args(id, size));
            page = tSharedRef<T>(dynamic_cast<T*>(made.Get()));
            ASSERT_TRUE(page);
            page->SetUp();
            page->Fill();
        }));
        return page;
    }

    // Clears the screen and loads the colour registers as the screen is
    // prepared before windows paint, then paints the page.
    void Paint(tWindow& page)
    {
        ClearScreen();
        ASSERT_TRUE(InTask([&] { page.Paint(); }));
    }

    // Paints the Steering page without a map picture, heading 30 degrees
    // and navigating 0.3 nm to "Harbour Mouth" on the given track and bearing
    // (degrees) with the given cross-track error.
    void PaintNavigating(tSteeringPage& page, double track, double bearing, double crossTrack)
    {
        tNavPageReadings r;
        r.fixValid = 1;
        r.navigating = 1;
        r.position = tLatLon{50.0 * kDegree, -4.0 * kDegree};
        r.course = 30.0 * kDegree;
        r.desiredTrack = track * kDegree;
        r.bearing = bearing * kDegree;
        r.distance = 0.3;
        r.crossTrack = crossTrack;
        r.legName = tString("Harbour Mouth");
        const tSteeringState s =
            ComputeSteeringState(r, DefaultUnitSettings(), page.layout.laneWidth, page.layout.laneLimit, kFifthMile);
        ClearScreen();
        ASSERT_TRUE(InTask([&] {
            page.tooFarNorth = 1;  // no map picture in these pictures
            page.PaintState(s);
        }));
    }

    tPageManager manager{false};
    tSerialPortSettings savedPorts;
};

const std::string kSkyLog = UNITSIM_SOURCE_DIR "/tests/plotter/data/sky.nmea";

// ---- the live feed against gpsd ---------------------------------------------------------------

TEST_F(NavGpsPages, SatellitesOfTheLogMatchWhatGpsdReports)
{
    FeedLog(kSkyLog, 20);
    const std::string oracle =
        RunCommand("python3 " UNITSIM_SOURCE_DIR "/tests/plotter/sky_oracle.py " + kSkyLog + " " +
            std::to_string(30000 + ::getpid() % 20000));
    std::istringstream lines(oracle);
    std::string word;
    int32_t satellites = 0;
    int32_t mode = 0;
    const tNavPageReadings r = ReadNavPageReadings();
    while (lines >> word) {
        if (word == "mode") {
            lines >> mode;
            continue;
        }
        int32_t prn = 0, el = 0, az = 0, ss = 0, used = 0;
        lines >> prn >> el >> az >> ss >> used;
        ++satellites;
        SCOPED_TRACE("PRN " + std::to_string(prn));
        const tGpsChannelStatus* c = ChannelOf(r, prn);
        const tGpsSatelliteInfo* s = SatelliteOf(r, prn);
        ASSERT_NE(c, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(c->signal, ss);
        EXPECT_EQ(c->used, used);
        EXPECT_EQ(std::lround(s->elevation / kDegree), el);
        EXPECT_EQ(std::lround(s->azimuth / kDegree), az);
    }
    ASSERT_EQ(satellites, 12) << "gpsd gave:\n" << oracle;
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(r.threeD, 1);
    EXPECT_EQ(r.fixValid, 1);
    EXPECT_EQ(Text(FixKindText(r)), "3D");

    // The Satellite List shows the same twelve rows.
    auto list = Make<tSatelliteListPage>({kPageGroupMenu, 2031});
    ASSERT_TRUE(list);
    auto* table = dynamic_cast<tTableList*>(list->ControlAt(0));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetRowCount(), satellites);
    EXPECT_EQ(Text(list->fixText), "3D");
}

TEST_F(NavGpsPages, SatellitesPagePaintsTheSkyOfTheLog)
{
    FeedLog(kSkyLog, 20);
    auto page = Make<tSatellitesPage>({kPageGroupMenu, 2071});
    ASSERT_TRUE(page);
    Paint(*page);
    EXPECT_EQ(page->barsDrawn, 12);
    EXPECT_EQ(CompareGoldenPicture("plotter", "satellites_page", 640, 480, Pixels()), "");
}

// A WAAS satellite is drawn as the corrections icon in the sky plot and under
// its bar, other satellites as their numbers.
TEST_F(NavGpsPages, SatellitesPageShowsWaasSatellitesAsTheirIcon)
{
    {
        tGpsState& gps = tGpsState::The();
        tMutexGuard lock(gps.lock);
        gps.satelliteCount = 2;
        gps.satellites[0] = tGpsSatelliteInfo{135, 90.0 * kDegree, 45.0 * kDegree};
        gps.satellites[1] = tGpsSatelliteInfo{12, 270.0 * kDegree, 45.0 * kDegree};
    }
    auto page = Make<tSatellitesPage>({kPageGroupMenu, 2071});
    ASSERT_TRUE(page);
    Paint(*page);
    const tBuiltinImage* icon = FindBuiltinImage(0, kWaasIcon);
    ASSERT_NE(icon, nullptr);
    const uint8_t* px = Pixels();
    // The icon's opaque pixels, placed on its centre, match the screen.
    const auto matches = [&](int32_t cx, int32_t cy) {
        int32_t same = 0;
        int32_t opaque = 0;
        for (int32_t r = 0; r < icon->height; ++r) {
            for (int32_t c = 0; c < icon->width; ++c) {
                const uint8_t v = icon->pixels[r * icon->width + c];
                if (v == 255) continue;
                ++opaque;
                const int32_t sx = cx - icon->width / 2 + c;
                const int32_t sy = cy - icon->height / 2 + r;
                same += px[sy * 640 + sx] == v;
            }
        }
        return opaque > 0 && same == opaque;
    };
    const tScreenPoint waas = SkyPlotPoint(90.0 * kDegree, 45.0 * kDegree);
    const tScreenPoint other = SkyPlotPoint(270.0 * kDegree, 45.0 * kDegree);
    EXPECT_TRUE(matches(waas.x, waas.y));
    EXPECT_FALSE(matches(other.x, other.y));
    EXPECT_TRUE(matches(23, 460));  // under the first bar
}

// With the receiver test mode on, the status line tells whether the receiver
// responds instead of the waiting texts.
TEST_F(NavGpsPages, SatellitesPageStatusInReceiverTestMode)
{
    auto page = Make<tSatellitesPage>({kPageGroupMenu, 2071});
    ASSERT_TRUE(page);
    const auto status = [&](int32_t mode, uint8_t responding) {
        EXPECT_TRUE(InTask([&] {
            if (mode >= 0) {
                tMemoryStream out;
                out.WriteU8(static_cast<uint8_t>(mode));
                EXPECT_EQ(tDataStorageClient().WriteRecord(kReceiverTestModeGroup, 0, out), kStoreOk);
            }
            EXPECT_EQ(tTestsClient().TestsGetGpsBurnIn(), mode > 0);
        }));
        {
            tGpsState& gps = tGpsState::The();
            tMutexGuard lock(gps.lock);
            gps.moduleResponding = responding;
        }
        ClearScreen();
        EXPECT_TRUE(InTask([&] { page->Paint(); }));
        const uint8_t* px = Pixels();
        return std::vector<uint8_t>(px + 355 * 640, px + 395 * 640);
    };
    const std::vector<uint8_t> waiting = status(-1, 1);  // no record: off
    const std::vector<uint8_t> off = status(0, 1);
    const std::vector<uint8_t> notResponding = status(1, 0);
    const std::vector<uint8_t> responding = status(1, 1);
    EXPECT_EQ(off, waiting);  // the port takes NMEA input: "Waiting for NMEA"
    EXPECT_NE(notResponding, waiting);
    EXPECT_NE(responding, notResponding);
    {
        tGpsState& gps = tGpsState::The();
        tMutexGuard lock(gps.lock);
        gps.moduleResponding = 0;
    }
}

// ---- rule tables --------------------------------------------------------------------------------

TEST(NavGpsPageRules, SignalBars)
{
    const struct {
        int32_t signal;
        int32_t height;
    } cases[] = {{0, -1}, {14, -1}, {15, 0}, {16, 3}, {50, 118}, {55, 118}, {99, 118}};
    for (const auto& c : cases) EXPECT_EQ(SignalBarHeight(c.signal), c.height) << c.signal;
    EXPECT_TRUE(IsWaasSatellite(120));
    EXPECT_TRUE(IsWaasSatellite(138));
    EXPECT_FALSE(IsWaasSatellite(119));
    EXPECT_FALSE(IsWaasSatellite(139));
}

TEST(NavGpsPageRules, PositionErrorAndFixKindTexts)
{
    tUnitSettings feet = DefaultUnitSettings();
    feet.units[0] = 1;
    tUnitSettings metric = feet;
    metric.units[0] = 2;
    struct tCase {
        double epe;
        uint8_t valid, simulating, differential, threeD;
        const tUnitSettings* units;
        const char* error;
        const char* fix;
    };
    const tCase cases[] = {
        {99.9, 1, 0, 0, 1, &feet, "99.9 ft", "3D"},
        {100.0, 1, 0, 0, 0, &feet, "100 ft", "2D"},
        {10000.0, 1, 0, 1, 1, &feet, "---", "DGPS"},
        {0.0, 1, 0, 0, 1, &feet, "---", "3D"},
        {50.0, 1, 1, 0, 1, &feet, "---", "None"},
        {50.0, 0, 0, 0, 1, &feet, "---", "None"},
        {100.0, 1, 0, 0, 1, &metric, "30.5 m", "3D"},
        {500.0, 1, 0, 0, 1, &metric, "152 m", "3D"},
    };
    for (const tCase& c : cases) {
        tNavPageReadings r;
        r.epe = c.epe;
        r.fixValid = c.valid;
        r.simulating = c.simulating;
        r.differential = c.differential;
        r.threeD = c.threeD;
        EXPECT_EQ(Text(PositionErrorText(r, *c.units)), c.error) << c.epe;
        EXPECT_EQ(Text(FixKindText(r)), c.fix) << c.epe;
    }
}

TEST(NavGpsPageRules, SteeringZoomStepsStopAtTheTableEnds)
{
    struct tCase {
        double d;
        bool in;
        bool ok;
        double out;
    };
    const tCase cases[] = {
        {0.01, true, false, 0.0}, {9.0, false, false, 0.0}, {0.2, true, true, 0.15},  {0.2, false, true, 0.3},
        {0.204, true, true, 0.15}, {0.196, false, true, 0.3}, {12.0, true, true, 9.0},
        {0.0149, true, false, 0.0}, {0.005, false, true, 0.02},
    };
    for (const tCase& c : cases) {
        double out = 0.0;
        EXPECT_EQ(SteeringZoomStep(c.d, c.in, out), c.ok) << c.d << (c.in ? " in" : " out");
        if (c.ok) {
            EXPECT_DOUBLE_EQ(out, c.out) << c.d;
        }
    }
}

TEST(NavGpsPageRules, SimulatorSteeringSteps)
{
    struct tCase {
        int32_t shown, count, up, down;
    };
    const tCase speeds[] = {
        {57, 0, 58, 56}, {57, 4, 58, 56}, {57, 5, 60, 50}, {57, 9, 60, 50}, {57, 10, 100, 50},
        {50, 5, 60, 40}, {0, 0, 1, 0},    {999, 10, 999, 950}, {998, 0, 999, 997}, {960, 10, 999, 950},
    };
    for (const tCase& c : speeds) {
        EXPECT_EQ(SteerSpeedUp(c.shown, c.count), c.up) << c.shown << "/" << c.count;
        EXPECT_EQ(SteerSpeedDown(c.shown, c.count), c.down) << c.shown << "/" << c.count;
    }
    EXPECT_EQ(SteerCourse(359, 0, true), 0);
    EXPECT_EQ(SteerCourse(0, 0, false), 359);
    EXPECT_EQ(SteerCourse(358, 5, true), 0);
    EXPECT_EQ(SteerCourse(358, 10, true), 3);
    EXPECT_EQ(SteerCourse(2, 10, false), 357);
}

TEST(NavGpsPageRules, TimerTextsMatchPythonDatetime)
{
    const int32_t seconds[] = {0, 59, 60, 3599, 5400, 36000, 86399, 90000, 25 * 3600 + 61};
    std::string script = "import datetime\nfor s in [";
    for (int32_t s : seconds) script += std::to_string(s) + ",";
    script += "]:\n    print(str(datetime.timedelta(seconds=s % 86400)))\n";
    const std::string file = "/tmp/nav-gps-timer-" + std::to_string(::getpid()) + ".py";
    std::ofstream(file) << script;
    std::istringstream oracle(RunCommand("python3 " + file));
    std::remove(file.c_str());
    for (int32_t s : seconds) {
        std::string expected;
        std::getline(oracle, expected);
        EXPECT_EQ(Text(TimerText(static_cast<uint32_t>(s))), expected) << s;
    }
    EXPECT_EQ(TimerTextSeconds(tString("01:30:00")), 5400);
    EXPECT_EQ(TimerTextSeconds(tString("99:59:59")), 99 * 3600 + 59 * 60 + 59);
}

TEST(NavGpsPageRules, TripResetsAndThreshold)
{
    EXPECT_EQ(TripResetMask(2), uint32_t{kResetAll});
    EXPECT_EQ(TripResetMask(3), uint32_t{kResetAverage});
    EXPECT_EQ(TripResetMask(4), uint32_t{kResetMaximum});
    EXPECT_EQ(TripResetMask(5), uint32_t{kResetTime});
    EXPECT_EQ(TripResetMask(6), uint32_t{kResetDistance});
    EXPECT_EQ(TripResetMask(1), 0u);
    tUnitSettings mph = DefaultUnitSettings();
    mph.units[0] = 0;
    EXPECT_EQ(ThresholdShown(kFiveMph, mph), 5);
    EXPECT_NEAR(ThresholdKnots(5, mph), kFiveMph, 1e-9);
}

TEST(NavGpsPageRules, CurrentGraphAndSelectors)
{
    EXPECT_EQ(CurrentYearPosition(2064), 64);
    EXPECT_EQ(CurrentYearPosition(2065), 0);
    EXPECT_EQ(CurrentYearPosition(2000), 0);
    EXPECT_DOUBLE_EQ(CurrentSpeedFactor(2), 1.852);
    EXPECT_DOUBLE_EQ(CurrentSpeedFactor(0), 1.1508);
    tCurrentDay day;
    day.sampleCount = 3;
    day.samples[0].speed = 0.001f;
    day.samples[2].speed = -0.002f;
    // Every speed below 1/256 kn: scale 0, the graph is a flat zero line.
    EXPECT_EQ(CurrentScale(day), 0);
    EXPECT_EQ(CurrentBarY(0.001f, 1, 73, 38, 0, 35, 110), 73);
    day.eventCount = 1;
    day.events[0] = tCurrentEvent{4, 2.0f, 90.0f, 0};
    EXPECT_EQ(CurrentScale(day), 512);
    // A full flood reaches the top; the km/h graph keeps the same shape.
    EXPECT_EQ(CurrentBarY(2.0f, 1, 73, 38, 512, 35, 110), 35);
    EXPECT_EQ(CurrentBarY(2.0f, 2, 73, 38, static_cast<int32_t>(512 * 1.852), 35, 110),
              CurrentBarY(2.0f, 1, 73, 38, 512, 35, 110));
    EXPECT_EQ(CurrentBarY(-1.0f, 1, 73, 38, 512, 35, 110), 92);
}

// ---- pages ---------------------------------------------------------------------------------------

TEST_F(NavGpsPages, SatellitesPageKeySequencesOpenTheServicePages)
{
    struct tCase {
        std::vector<int32_t> keys;  // 0 UP press, 1 DOWN release, 2 RIGHT release
        int32_t opened;
    };
    const tCase cases[] = {
        {{0, 0}, 0}, {{0, 0, 0}, 2032}, {{1, 1, 1}, 2031}, {{2, 2, 1}, 2031}, {{1, 1, 2}, 2014}, {{2, 2}, 0},
    };
    for (const tCase& c : cases) {
        auto page = Make<tSatellitesPage>({kPageGroupMenu, 2071});
        ASSERT_TRUE(page);
        ASSERT_TRUE(InTask([&] {
            for (int32_t k : c.keys) {
                if (k == 0) page->OnUpKey(1);
                if (k == 1) page->OnDownKey(0);
                if (k == 2) page->OnRightKey(0);
            }
        }));
        EXPECT_EQ(page->lastOpened, c.opened);
    }
}

TEST_F(NavGpsPages, SatelliteListWaypointTogglesOnlyItsPortFields)
{
    auto page = Make<tSatelliteListPage>({kPageGroupMenu, 2031});
    ASSERT_TRUE(page);
    tSerialPortSettings before;
    ASSERT_TRUE(InTask([&] {
        tSerialClient serial;
        serial.LoadPortSettings(before);
        before.port1NmeaOutput = true;
        before.port1MagnavoxDgps = true;
        before.port1GpsInput = true;
        before.port2GpsInput = true;
        serial.SavePortSettings(before);
        page->OnWaypointKey(0);
        page->OnWaypointKey(0);
    }));
    tSerialPortSettings after;
    ASSERT_TRUE(InTask([&] { tSerialClient().LoadPortSettings(after); }));
    EXPECT_EQ(SatelliteListSerialFlag, 0);
    EXPECT_FALSE(after.port1GpsInput);
    EXPECT_FALSE(after.port1NmeaInput);
    // The three cleared bytes stay cleared; the other port is untouched.
    EXPECT_FALSE(after.port1NmeaOutput);
    EXPECT_FALSE(after.port1MagnavoxDgps);
    EXPECT_FALSE(after.port1StarlinkDgps);
    EXPECT_TRUE(after.port2GpsInput);
    EXPECT_EQ(after.port1BaudIndex, before.port1BaudIndex);
}

TEST_F(NavGpsPages, SimulatingShowsNoErrorAndNoFix)
{
    FeedLog(kSkyLog, 5);
    {
        tNavigationFollower& f = tNavigationFollower::The();
        tMutexGuard lock(tEventGenerator::The().Mutex());
        f.current.simulated = 1;
    }
    auto list = Make<tSatelliteListPage>({kPageGroupMenu, 2031});
    ASSERT_TRUE(list);
    EXPECT_EQ(Text(list->errorText), "---");
    EXPECT_EQ(Text(list->fixText), "None");
}

TEST_F(NavGpsPages, UpTimerValueEntryDoesNotTouchTheStoredSettings)
{
    auto page = Make<tUpTimerPage>({kPageGroupMenu, 2024}, {225, 337});
    ASSERT_TRUE(page);
    tTimerSettings before;
    ASSERT_TRUE(InTask([&] { LoadSettingsItem38(before); }));
    ASSERT_TRUE(InTask([&] {
        auto* field = dynamic_cast<tEntryField*>(page->ControlAt(3));
        ASSERT_NE(field, nullptr);
        field->SetText(tString("01:30:00"));
        page->OnControlChanged(3);
    }));
    EXPECT_EQ(ReadUpTimerValue(), 5400u);
    tTimerSettings after;
    ASSERT_TRUE(InTask([&] { LoadSettingsItem38(after); }));
    EXPECT_EQ(after.seconds, before.seconds);
    // The alarm time is stored at once.
    ASSERT_TRUE(InTask([&] {
        auto* field = dynamic_cast<tEntryField*>(page->ControlAt(4));
        ASSERT_NE(field, nullptr);
        field->SetText(tString("00:02:05"));
        page->OnControlChanged(4);
        LoadSettingsItem38(after);
    }));
    EXPECT_EQ(after.seconds, 125);
}

TEST_F(NavGpsPages, TripDistanceIsCappedAndResetsAreSingle)
{
    ASSERT_TRUE(InTask([] {
        tTripData trip;
        trip.tripDistance = 2e9;
        trip.maximumSpeed = 12.0;
        trip.movingSeconds = 3700;
        trip.samples = 4;
        trip.averageSpeed = 5.0;
        StoreSettingsItem42(trip);
        ResetTripData(0);  // loads it as the follower's copy
    }));
    auto page = Make<tTripCalculatorPage>({kPageGroupMenu, 2027}, {561, 449});
    ASSERT_TRUE(page);
    ASSERT_TRUE(InTask([&] {
        tTripData trip;
        LoadSettingsItem42(trip);
        ResetTripData(kResetAll);
        trip.tripDistance = 2e9;
        trip.maximumSpeed = 12.0;
        StoreSettingsItem42(trip);
    }));
    // Single reset: only the maximum clears.
    ASSERT_TRUE(InTask([&] { page->OnControlClicked(4); }));
    const tTripData t = ReadTripData();
    EXPECT_EQ(t.maximumSpeed, 0.0);
    EXPECT_EQ(t.movingSeconds, 0);  // cleared by the full reset before
    EXPECT_EQ(kTripDistanceCap, 999999999.9);
}

// The follower counts the Up Timer on GPS time and sums the trip over the
// fixes it is fed; the pages show what it holds. The trip distance is held
// against geod on the sphere of one nautical mile per minute of arc, summed
// over the legs that end in a fix at or above the trip threshold.
TEST_F(NavGpsPages, FollowerCountsTheUpTimerAndSumsTheTripOverFedFixes)
{
    struct tFeed {
        double lat, lon, knots;
    };
    // A curving track of one-second fixes near 50 N; two slow fixes in it
    // (below the 5 mph threshold) leave their legs out of the trip.
    std::vector<tFeed> fixes;
    double lat = 50.0, lon = -4.0;
    for (int32_t k = 0; k < 40; ++k) {
        const double turn = 0.05 * k;
        lat += 0.00005 * std::cos(turn);
        lon += 0.00008 * std::sin(turn);
        fixes.push_back({lat, lon, (k == 12 || k == 13) ? 3.0 : 9.5});
    }
    const double threshold = tTripComputerSettings{}.minimumSpeed;
    std::string legs;
    std::vector<bool> counted;
    for (size_t k = 1; k < fixes.size(); ++k) {
        counted.push_back(fixes[k].knots >= threshold);
        char line[128];
        std::snprintf(line, sizeof line, "%.9f %.9f %.9f %.9f\\n", fixes[k - 1].lat, fixes[k - 1].lon, fixes[k].lat,
                      fixes[k].lon);
        legs += line;
    }
    const std::string out = RunCommand("printf '" + legs + "' | geod -I +R=6366707.0195 -f %.9f");
    std::istringstream rows(out);
    double oracleNm = 0.0;
    size_t n = 0;
    for (double az1, az2, metres; rows >> az1 >> az2 >> metres; ++n) {
        if (n < counted.size() && counted[n]) oracleNm += metres / 1852.0;
    }
    ASSERT_EQ(n, counted.size()) << "geod (proj-bin) gave: " << out;

    auto timer = Make<tUpTimerPage>({kPageGroupMenu, 2024}, {225, 337});
    auto trip = Make<tTripCalculatorPage>({kPageGroupMenu, 2027}, {561, 449});
    ASSERT_TRUE(timer && trip);
    ASSERT_TRUE(InTask([&] {
        tNavigationFollower& follower = tNavigationFollower::The();
        follower.ResetForTest();
        tNavigationFollower::tHooks hooks = tNavigationFollower::DefaultHooks();
        hooks.raiseAlarm = [](int32_t) {};
        hooks.raiseAlarmText = [](int32_t, const tString&) {};
        hooks.clearAlarm = [](int32_t) {};
        hooks.openPopup = [](int32_t, int32_t) {};
        follower.SetHooks(hooks);
        StoreSettingsItem38(tTimerSettings{true, false, 0});
        StoreSettingsItem41(tTripComputerSettings{});
        tDateTime t;
        t.FromSeconds(0);
        t.year = 2026;
        t.month = 12;
        t.day = 15;
        t.hour = 10;
        for (const tFeed& f : fixes) {
            tGpsFixRecord fix;
            fix.fresh = 1;
            fix.valid = 1;
            fix.courseTrust = 1;
            fix.position = {f.lat * kDegree, f.lon * kDegree};
            fix.speed = f.knots;
            tNavigationServerState::The().OnFix(fix);
            follower.OnNavigationUpdate(0, tNavigationServerState::The().Snapshot());
            follower.OnGpsTime(0, t, t);
            t.FromSeconds(t.ToSeconds() + 1);
        }
    }));
    const tTripData data = ReadTripData();
    // The follower measures each leg on the Mercator grid, whose metres are
    // those of a sphere of the polar radius: the trip comes out short of
    // the minute-of-arc sphere by the ratio of the radii (0.16 %), give or
    // take the grid's whole units.
    ASSERT_GT(oracleNm, 0.1);
    EXPECT_NEAR(data.tripDistance / oracleNm, kMercatorRadius / 6366707.0195, 5e-4);
    EXPECT_DOUBLE_EQ(data.odometer, data.tripDistance);
    EXPECT_EQ(data.movingSeconds, 38);  // the two slow seconds left out
    EXPECT_EQ(data.maximumSpeed, 9.5);
    EXPECT_EQ(ReadUpTimerValue(), fixes.size());

    Paint(*trip);
    Paint(*timer);
    const double factor = DistanceFactor(UnitChoice(DefaultUnitSettings(), kSettingDistance));
    EXPECT_NEAR(std::stod(Text(trip->shown[4])), oracleNm * factor, oracleNm * factor * 2e-3 + 0.005);
    EXPECT_EQ(Text(trip->shown[3]), Text(TimerText(38)));
    auto* value = dynamic_cast<tEntryField*>(timer->ControlAt(3));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(Text(value->GetText()), Text(TimerText(static_cast<uint32_t>(fixes.size()))));

    ASSERT_TRUE(InTask([] {
        StoreSettingsItem38(tTimerSettings{});
        tNavigationServerState::The().Stop();
        tNavigationFollower::The().ResetForTest();
        tNavigationFollower::The().SetHooks(tNavigationFollower::DefaultHooks());
    }));
}

TEST_F(NavGpsPages, SteeringPageNamesCutToTwentyAndLaneHeldAtTheLimit)
{
    tNavPageReadings r;
    r.fixValid = 1;
    r.navigating = 1;
    r.position = tLatLon{50.0 * kDegree, -4.0 * kDegree};
    r.course = 0.0;
    r.desiredTrack = 0.0;
    r.bearing = 0.0;
    r.distance = 0.9;
    r.crossTrack = 5.0;  // far beyond the road
    r.legName = tString("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    const tUnitSettings units = DefaultUnitSettings();
    const tSteeringLayout l = SteeringLayout(400, 480, 16);
    const tSteeringState s = ComputeSteeringState(r, units, l.laneWidth, l.laneLimit, 0.2);
    EXPECT_EQ(Text(s.name), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_DOUBLE_EQ(s.laneOffset, -double(l.laneLimit));
    EXPECT_EQ(s.ahead, 999999.0);  // 0.9 nm is beyond four off-course distances
    EXPECT_LE(s.offCourseText.Length(), 4);
}

// The off-course boxes stay inside the ring's inner ellipse, wherever the
// lane edge puts them across the map (where a box fits across it at all),
// on every page size.
TEST(NavGpsPageRules, OffCourseBoxesStayInsideTheCompassRing)
{
    struct tCase {
        int32_t width, height;
    };
    const tCase sizes[] = {{640, 480}, {400, 480}, {320, 240}, {200, 300}};
    for (const tCase& c : sizes) {
        const tSteeringLayout l = SteeringLayout(c.width, c.height, 16);
        const int32_t half = l.mapSide / 2;
        for (int32_t centre = -l.laneWidth / 2; centre <= l.laneWidth / 2; centre += 7) {
            const int32_t left = centre - kOffCourseBoxWidth / 2;
            // A box wider than the ellipse is at its height cannot fit anywhere.
            if (std::max(std::abs(left), std::abs(left + kOffCourseBoxWidth - 1)) + 1 >= l.rx) continue;
            const int32_t top = OffCourseBoxTop(l, left, half);
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " left " + std::to_string(left));
            EXPECT_LE(top, half - 30);
            for (const int32_t x : {left, left + kOffCourseBoxWidth - 1}) {
                for (const int32_t y : {top, top + kOffCourseBoxHeight - 1}) {
                    const double e = double(x) * x / (double(l.rx) * l.rx) + double(y) * y / (double(l.ry) * l.ry);
                    EXPECT_LT(e, 1.0) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(NavGpsPages, SteeringPagePictureFromAFixedState)
{
    auto page = Make<tSteeringPage>({kPageGroupDisplay, 3005});
    ASSERT_TRUE(page);
    PaintNavigating(*page, 10.0, 20.0, 0.05);
    EXPECT_EQ(CompareGoldenPicture("plotter", "steering_page", 640, 480, Pixels()), "");
}

// The arrow to the destination lies on the ring band, turned by the
// bearing relative to the heading: its body is filled in the arrow colour
// at every bearing, and its outline is closed, so nothing of that colour
// leaks beyond the ring.
TEST_F(NavGpsPages, SteeringArrowPointsToTheDestinationOnTheRing)
{
    auto page = Make<tSteeringPage>({kPageGroupDisplay, 3005});
    ASSERT_TRUE(page);
    uint8_t arrow = 0;
    ASSERT_EQ(GetSchemeColour(76, arrow), 0);
    const int32_t cx = page->x + page->layout.centre.x;
    const int32_t cy = page->y + page->layout.centre.y;
    const int32_t body = page->layout.r + 20 + 10;  // between the notch and the tip
    const int32_t outside = page->layout.r + 42;
    for (const double bearing : {0.0, 45.0, 90.0, 200.0, 301.0}) {
        SCOPED_TRACE(bearing);
        PaintNavigating(*page, 30.0, 30.0 + bearing, 0.0);
        const uint8_t* px = Pixels();
        ASSERT_NE(px, nullptr);
        const int32_t bx = cx + static_cast<int32_t>(std::lround(body * std::sin(bearing * kDegree)));
        const int32_t by = cy - static_cast<int32_t>(std::lround(body * std::cos(bearing * kDegree)));
        int32_t inBody = 0;
        for (int32_t y = by - 1; y <= by + 1; ++y) {
            for (int32_t x = bx - 1; x <= bx + 1; ++x) inBody += px[y * 640 + x] == arrow ? 1 : 0;
        }
        EXPECT_EQ(inBody, 9) << "at " << bx << "," << by;
        int32_t leaked = 0;
        for (int32_t y = 20; y < 440; ++y) {
            for (int32_t x = 0; x < 640; ++x) {
                const int32_t dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy > outside * outside && px[y * 640 + x] == arrow) ++leaked;
            }
        }
        EXPECT_EQ(leaked, 0);
    }
}

// The lane edges shade the water beyond them and leave the road between them
// as the map shows it, at every track: the road's pixels inside the compass
// ring are the band of half the lane width through the centre (less the
// marks drawn over it), and the shade covers the rest, also when the track
// lies exactly along a row or a column of the screen or within a hair of it.
TEST_F(NavGpsPages, SteeringLaneIsTheSameBandAtEveryTrack)
{
    auto page = Make<tSteeringPage>({kPageGroupDisplay, 3005});
    ASSERT_TRUE(page);
    uint8_t map = 0;
    uint8_t shade = 0;
    ASSERT_EQ(GetSchemeColour(78, map), 0);
    ASSERT_EQ(GetSchemeColour(0x4A, shade), 0);
    ASSERT_NE(map, shade);
    const tSteeringLayout& l = page->layout;
    const int32_t cx = page->x + l.centre.x;
    const int32_t cy = page->y + l.centre.y;
    // Inside the ring's inner edge, with a few pixels to spare.
    const double radius = l.r - 4.0;
    const double half = l.laneWidth / 4.0;
    const double band =
        2.0 * (half * std::sqrt(radius * radius - half * half) + radius * radius * std::asin(half / radius));
    const double disc = 3.141592653589793 * radius * radius;
    // Relative tracks in degrees: the four along the screen's axes, a
    // fraction of a degree beside them (the edges' ends a pixel or two
    // apart, or on one row once cut to the map square), and some between.
    std::vector<double> tracks = {0.0, 90.0, 180.0, 270.0, 0.01, 179.99, 359.99, 1.0, 45.0, 135.0, 200.0, 315.0};
    for (const double level : {90.0, 270.0}) {
        for (const double off : {0.01, 0.02, 0.03, 0.05, 0.1, 1.0}) {
            tracks.push_back(level - off);
            tracks.push_back(level + off);
        }
    }
    for (const double track : tracks) {
        SCOPED_TRACE(track);
        PaintNavigating(*page, 30.0 + track, 30.0 + track, 0.0);
        const uint8_t* px = Pixels();
        ASSERT_NE(px, nullptr);
        int32_t road = 0;
        int32_t shaded = 0;
        for (int32_t y = cy - l.r; y <= cy + l.r; ++y) {
            for (int32_t x = cx - l.r; x <= cx + l.r; ++x) {
                const double dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy > radius * radius) continue;
                road += px[y * 640 + x] == map ? 1 : 0;
                shaded += px[y * 640 + x] == shade ? 1 : 0;
            }
        }
        EXPECT_GT(road, 0.9 * band);
        EXPECT_LT(road, band);
        EXPECT_GT(shaded, 0.95 * (disc - band));
        EXPECT_LT(shaded, 1.05 * (disc - band));
    }
}

TEST_F(NavGpsPages, SteeringMenuTargetMakesTheBoxesCurrentAndOffersItsEntries)
{
    auto page = Make<tSteeringPage>({kPageGroupDisplay, 3005}, {400, 300});
    ASSERT_TRUE(page);
    ASSERT_TRUE(InTask([&] {
        tMenuServer::The().Reset();
        page->OnEvent50();
        EXPECT_EQ(ActiveOverlayLayout, &page->boxes);
        EXPECT_EQ(page->boxes.right, page->right);
        EXPECT_EQ(page->boxes.bottom, page->bottom);
        tMenuServer& menus = tMenuServer::The();
        std::vector<std::pair<int32_t, int16_t>> offered;
        for (int16_t i = 0; i < menus.PageMenuItemCount(); ++i) {
            tPageMenuItem item;
            ASSERT_TRUE(menus.PageMenuItemAt(i, item));
            offered.emplace_back(item.number, item.order);
        }
        std::vector<std::pair<int32_t, int16_t>> want{{2002, 200}, {2021, 201}, {2001, 202}, {25, 205}};
        // Show Map only on models with the flag.
        if (GetModelFlag5() != 0) want.insert(want.begin(), {2069, 100});
        EXPECT_EQ(offered, want);
        page->OnDeactivate();
        EXPECT_EQ(ActiveOverlayLayout, nullptr);
        tMenuServer::The().Reset();
        page->eventCount = 0;
        page.Reset();
    }));
}

// The page grows the active trail in its picture one segment per paint: a
// line while the previous point continues the trail, else a dot there.
TEST_F(NavGpsPages, SteeringPageGrowsTheActiveTrailBetweenPictures)
{
    auto page = Make<tSteeringPage>({kPageGroupDisplay, 3005});
    ASSERT_TRUE(page);
    constexpr uint8_t kTrailColour = 200;
    ASSERT_TRUE(InTask([&] {
        const uint16_t trail = tTrailRecorder::The().NewTrail();
        ASSERT_NE(trail, kNoActiveTrail);
        tTrailRecorder::The().SetActiveTrail(trail);
        ASSERT_EQ(tTrailRecorder::The().GetActiveTrail(), trail);
        ASSERT_EQ(tDataStorageClient().SetTrackDisplay(static_cast<int16_t>(trail), 0xFFFF, kTrailColour), kStoreOk);
        const int32_t side = page->layout.mapSide;
        ASSERT_GT(side, 40);
        page->surface = tCountedHandle();
        ASSERT_EQ(CreateSurface(PackSize(side, side), false, kSurfaceOwn, page->surface), 0);
        const tMercatorPoint centre = LatLonToMercator(tLatLon{50.0 * kDegree, -4.0 * kDegree});
        const int32_t span = 20000;
        page->pictureViewport.Setup(centre.y - span / 2, centre.x - span / 2, centre.y + span / 2, centre.x + span / 2,
                                    static_cast<int16_t>(side), static_cast<int16_t>(side), 0, centre.y, centre.x, 1.0f,
                                    false, 0, 0);
        tMercatorPoint north = centre;
        north.y += span / 4;
        page->pictureReady = 1;
        page->trailValid = 1;
        page->trailSettings.on = true;
        page->drawn.trailVisible = 1;
        page->drawn.fixValid = 1;
        page->drawn.own = centre;

        tSharedRef<tCountedObject> object;
        ASSERT_EQ(CountedHandleGetObject(page->surface, object), 0);
        auto* gc = static_cast<tGraphicsContext*>(object.Get());
        const uint8_t* px = gc->Pixels();
        tScreenPoint a;
        tScreenPoint b;
        ASSERT_TRUE(page->pictureViewport.WorldToScreenIfNear(north, a));
        ASSERT_TRUE(page->pictureViewport.WorldToScreenIfNear(centre, b));
        const auto at = [&](int32_t x, int32_t y) { return px[y * side + x]; };

        struct {
            uint8_t continues;
            bool line;
        } cases[] = {{1, true}, {0, false}};
        for (const auto& c : cases) {
            gc->FillRect(0, 0, side - 1, side - 1, 0, 0);
            page->previousTrail = north;
            page->trailContinues = c.continues;
            page->DrawNewestTrailSegment();
            // Between the ends only the line is drawn; at the previous point
            // both.
            EXPECT_EQ(at(a.x, a.y), kTrailColour) << int(c.continues);
            EXPECT_EQ(at((a.x + b.x) / 2, (a.y + b.y) / 2) == kTrailColour, c.line) << int(c.continues);
            EXPECT_EQ(page->previousTrail.y, centre.y);
            EXPECT_EQ(page->trailContinues, 1);
        }
        // A hidden trail is not grown.
        page->previousTrail = north;
        page->drawn.trailVisible = 0;
        page->DrawNewestTrailSegment();
        EXPECT_EQ(page->previousTrail.y, north.y);
        page->surface = tCountedHandle();
        tTrailRecorder::The().ResetForTest();
        page->OnDeactivate();
        page->eventCount = 0;
        page.Reset();
    }));
}

TEST_F(NavGpsPages, PositionPageShowsPrimaryAndSecondaryFormats)
{
    FeedLog(kSkyLog, 3);
    auto primary = Make<tPositionPage>({kPageGroupDisplay, 3000}, {240, 120});
    auto secondary = Make<tPositionPage>({kPageGroupDisplay, 3001}, {240, 120});
    ASSERT_TRUE(primary);
    ASSERT_TRUE(secondary);
    ASSERT_TRUE(InTask([&] {
        primary->Update();
        secondary->Update();
    }));
    EXPECT_EQ(primary->format, kFormatDegreesMinutes);
    EXPECT_EQ(secondary->format, kFormatUtm);
    EXPECT_EQ(Text(primary->title), "Position - Degrees/Minutes");
    EXPECT_EQ(Text(secondary->title), "Position - UTM");
    EXPECT_EQ(Text(primary->labels[0]), "Latitude");
    EXPECT_EQ(Text(secondary->labels[2]), "Northing");
    EXPECT_FALSE(primary->values[0].IsEmpty());
    EXPECT_FALSE(secondary->values[2].IsEmpty());
}

// The title and the labels are in the page's language, as the translators
// wrote them (the primary page is Degrees/Minutes, the secondary UTM).
TEST_F(NavGpsPages, PositionPageTitleAndLabelsAreInThePagesLanguage)
{
    struct tCase {
        int32_t language;
        int32_t number;
        const char* title;
        const char* labels[3];
    };
    const tCase cases[] = {
        {2, 3000, "Position - Grad/Minuten", {"Breite", "L\344nge", ""}},
        {2, 3001, "Position - UTM", {"Zone", "Rechtswert", "Hochwert"}},
        {1, 3000, "Position - Degr\351s/minutes", {"Latitude", "Longitude", ""}},
        {1, 3001, "Position - UTM", {"Zone", "Abscisse", "Ordonn\351e"}},
        {10, 3000, "Sijainti - Asteet/minuutit", {"Leveys", "Pituus", ""}},
        {4, 3001, "Posizione - UTM", {"Zona", "Est", "Nord"}},
        {0, 3000, "Position - Degrees/Minutes", {"Latitude", "Longitude", ""}},
    };
    for (const tCase& c : cases) {
        auto page = Make<tPositionPage>({kPageGroupDisplay, c.number}, {240, 120});
        ASSERT_TRUE(page);
        ASSERT_TRUE(InTask([&] {
            page->language = c.language;
            page->Update();
        }));
        EXPECT_EQ(Text(page->title), c.title) << c.language;
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Text(page->labels[i]), c.labels[i]) << c.language << " " << i;
    }
}

// In the three-part formats the first label stands left of the second one
// (at 8 and 104 in the label font): in no language does it reach into it.
TEST_F(NavGpsPages, PositionPageFirstLabelEndsBeforeTheSecondInEveryLanguage)
{
    auto page = Make<tPositionPage>({kPageGroupDisplay, 3000}, {240, 120});
    ASSERT_TRUE(page);
    for (int32_t format : {kFormatUtm, kFormatMgrs, kFormatLoranTd, kFormatBritishGrid}) {
        for (int32_t language = 0; language < 11; ++language) {
            const tString label = LanguageText(PositionPartLabel(format, 0), language);
            tTextSize size;
            ASSERT_EQ(MeasureText(4, label, size), 0);
            EXPECT_LT(8 + size.width, 104 - 4) << "format " << format << " language " << language << " \""
                                                << Text(label) << "\"";
        }
    }
}

TEST_F(NavGpsPages, CurrentStationPageWithoutAStationShowsNoData)
{
    auto page = Make<tCurrentStationPage>({kPageGroupMenu, 2060}, {464, 480});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->day.sampleCount, 0);
    Paint(*page);
    EXPECT_EQ(CompareGoldenPicture("plotter", "current_station_no_data", 640, 480, Pixels()), "");
}

}  // namespace

namespace {

TEST_F(NavGpsPages, CurrentStationRowsSlacksAndUnits)
{
    auto page = Make<tCurrentStationPage>({kPageGroupMenu, 2060}, {464, 480});
    ASSERT_TRUE(page);
    tCurrentDay day;
    day.name = tString("Narrows Entrance");
    // Five maxima (only four rows), two slacks of each kind, one kind 1 (not shown).
    const tCurrentEvent events[] = {
        {6, 0.0f, 0.0f, 3600}, {4, 2.5f, 45.0f, 7200}, {1, 0.0f, 0.0f, 9000}, {7, 0.0f, 0.0f, 14400},
        {5, -3.0f, -135.0f, 18000}, {4, 2.0f, 40.0f, 28800}, {3, 0.0f, 0.0f, 32400}, {5, -1.5f, 220.0f, 39600},
        {4, 1.0f, 50.0f, 50400}, {3, 0.0f, 0.0f, 54000},
    };
    day.eventCount = 10;
    for (int32_t i = 0; i < 10; ++i) day.events[i] = events[i];
    day.sampleCount = 2;
    day.samples[0] = tCurrentEvent{0, 1.0f, 0.0f, 1};
    day.samples[1] = tCurrentEvent{0, -1.0f, 0.0f, 2};
    ASSERT_TRUE(InTask([&] {
        page->units = DefaultUnitSettings();
        page->units.units[0] = 2;  // km/h
        page->units.units[5] = 0;  // true directions
        page->TakeResult(day);
    }));
    EXPECT_EQ(Text(page->title), "Narrows Entrance");
    // The axis: the largest maximum (3.0 kn) in km/h.
    EXPECT_EQ(page->scale, static_cast<int32_t>(768 * 1.852));
    EXPECT_NE(Text(page->axisText).find("5.6"), std::string::npos) << Text(page->axisText);
    const char* kinds[4] = {"Fld", "Ebb", "Fld", "Ebb"};
    for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(Text(page->rows[r][3]), kinds[r]) << r;
    EXPECT_EQ(Text(page->rows[0][0]), "2:00");
    EXPECT_NE(Text(page->rows[1][1]).find("5.6"), std::string::npos);  // |-3.0| x 1.852
    EXPECT_EQ(Text(page->rows[1][2]).substr(0, 3), "225");             // -135 + 360
    EXPECT_EQ(Text(page->slack[0]), "1:00 Fld");
    EXPECT_EQ(Text(page->slack[1]), "4:00 Ebb");
    EXPECT_EQ(Text(page->slack[2]), "9:00");
    EXPECT_EQ(Text(page->slack[3]), "15:00");
}

}  // namespace

namespace {

TEST_F(NavGpsPages, CurrentsMenuTakesTheStationUnderTheMapCursor)
{
    tEventGenerator& eg = tEventGenerator::The();
    tMapPointSlot& slot = tSearchFrontEnd::The().mapPoints[0];
    const tMapPointSlot saved = slot;
    const bool cursor = eg.cursorShown;
    const int32_t window = eg.activeMapWindow;
    auto station = tSharedRef<tCurrentStationFeature>::New(uint8_t{0});
    auto other = tSharedRef<tMapFeature>::New(kFeatureCurrentStation - 1);
    struct tCase {
        bool cursorShown;
        uint8_t result;
        int32_t kind;
        bool isStation;
        bool expected;
    };
    const tCase cases[] = {
        {true, 1, kFeatureCurrentStation, true, true},
        {false, 1, kFeatureCurrentStation, true, false},
        {true, 0, kFeatureCurrentStation, true, false},
        {true, 1, kFeatureCurrentStation - 1, false, false},
    };
    for (const tCase& c : cases) {
        ASSERT_TRUE(InTask([&] {
            tMutexGuard lock(eg.Mutex());
            eg.cursorShown = c.cursorShown;
            eg.activeMapWindow = 0;
            slot.result = c.result;
            slot.featureKind = c.kind;
            slot.feature = tCountedHandle();
            (void)slot.feature.Bind(c.isStation ? tSharedRef<tCountedObject>(station)
                                                : tSharedRef<tCountedObject>(other));
        }));
        tCountedHandle chosen;
        ASSERT_TRUE(InTask([&] { chosen = CurrentStationForMenu(); }));
        EXPECT_EQ(chosen.Object().Get() != nullptr, c.expected) << c.cursorShown << int(c.result) << c.kind;
    }
    ASSERT_TRUE(InTask([&] {
        tMutexGuard lock(eg.Mutex());
        slot = saved;
        eg.cursorShown = cursor;
        eg.activeMapWindow = window;
    }));
}

TEST_F(NavGpsPages, TidesInformationOpensTheStationsPageOrRefusesWithATone)
{
    // The page factory's maker of "Tides Information": the page of the tide
    // station under the map cursor; without one near (no map here holds a
    // station) the refused-key tone and no page.
    tEventGenerator& eg = tEventGenerator::The();
    tMapPointSlot& slot = tSearchFrontEnd::The().mapPoints[1];
    const tMapPointSlot saved = slot;
    const bool cursor = eg.cursorShown;
    const int32_t window = eg.activeMapWindow;
    auto station = tSharedRef<tTideStationFeature>::New();
    auto current = tSharedRef<tCurrentStationFeature>::New(uint8_t{0});
    struct tCase {
        const char* what;
        bool cursorShown;
        uint8_t result;
        int32_t kind;
        bool tideStation;
        bool opens;
    };
    const tCase cases[] = {
        {"the cursor on a tide station", true, 1, kFeatureTideStation, true, true},
        {"the cursor off, the boat far from stations", false, 1, kFeatureTideStation, true, false},
        {"the cursor search found nothing", true, 0, kFeatureTideStation, true, false},
        {"the cursor on a current station", true, 1, kFeatureCurrentStation, false, false},
    };
    tPageDriver driver;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(InTask([&] {
            tMutexGuard lock(eg.Mutex());
            eg.cursorShown = c.cursorShown;
            eg.activeMapWindow = 1;
            slot.result = c.result;
            slot.featureKind = c.kind;
            slot.feature = tCountedHandle();
            (void)slot.feature.Bind(c.tideStation ? tSharedRef<tCountedObject>(station)
                                                  : tSharedRef<tCountedObject>(current));
        }));
        tPageDriver::DropRequests();
        driver.tones = 0;
        tSharedRef<tWindow> page;
        ASSERT_TRUE(InTask([&] { page = MakeTideStationPage(Args({kPageGroupMenu, 2059}, {464, 480})); }));
        driver.TakeRequests();
        EXPECT_EQ(page.Get() != nullptr, c.opens);
        EXPECT_EQ(driver.tones, c.opens ? 0 : 1);
        if (c.opens) {
            auto* tide = dynamic_cast<tTideStationPage*>(page.Get());
            ASSERT_NE(tide, nullptr);
            EXPECT_EQ(tide->station.Object().Get(), station.Get());
        }
        ASSERT_TRUE(InTask([&] { page = tSharedRef<tWindow>(); }));
    }
    ASSERT_TRUE(InTask([&] {
        tMutexGuard lock(eg.Mutex());
        slot = saved;
        eg.cursorShown = cursor;
        eg.activeMapWindow = window;
    }));
}

}  // namespace

// ---- sun and moon, tide station, alarm clock and down timer pages -------------------------------

namespace {

TEST(SunMoonPageRules, PhasePictureByFractionAndSense)
{
    const struct {
        double fraction;
        bool waxing;
        int32_t picture;
    } rows[] = {
        {0.1, true, 167},  {0.1, false, 167}, {0.5, true, 169},  {0.5, false, 173},
        {0.9, true, 171},  {0.9, false, 171}, {0.125, true, 168}, {0.874, false, 172},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(MoonPictureFor(row.fraction, row.waxing), row.picture) << row.fraction << " " << row.waxing;
    }
}

TEST(SunMoonPageRules, TextsOfPolarDaysAndMissingTimes)
{
    EXPECT_EQ(Text(SunSpecialDayText(19, 0)), "Sun is above\nhorizon all day.");
    EXPECT_EQ(Text(SunSpecialDayText(35, 0)), "Sun is below\nhorizon all day.");
    EXPECT_EQ(Text(SunSpecialDayText(0, 0)), "");
    tDateTime t;
    t.hour = 18;
    t.minute = 5;
    EXPECT_EQ(Text(SunMoonTimeText(t, true, 0)), "--:--");
    EXPECT_EQ(Text(SunMoonTimeText(t, false, 0)), "18:05");
    EXPECT_EQ(Text(SunMoonTimeText(t, false, 1)), "6:05 PM");
}

class SunTideTimerPages : public NavGpsPages {
protected:
    void SetClocks(const tDateTime& utc, const tDateTime& local)
    {
        tNavigationFollower& f = tNavigationFollower::The();
        tMutexGuard lock(tEventGenerator::The().Mutex());
        f.utc = utc;
        f.local = local;
        f.localSecondsPublished.store(local.ToSeconds());
    }
    void TearDown() override
    {
        tPageDriver::DropLeftRequests();
        SetClocks(tDateTime{}, tDateTime{});
        WriteDownTimerValue(0);
        NavGpsPages::TearDown();
    }
    static int32_t Selection(tWindow& page, int16_t index)
    {
        auto* list = dynamic_cast<tListBox*>(page.ControlAt(index));
        return list != nullptr ? list->GetSelection() : -1;
    }
    static std::string Label(tWindow& page, int16_t index)
    {
        tControl* c = page.ControlAt(index);
        return c != nullptr ? Text(c->label) : std::string("(none)");
    }
    // Boston's zone (the United States' daylight-saving rule, the zone
    // offset given) on 15 December 2026 at noon local; the zone as it was
    // comes back when the guard goes.
    struct tBostonInDecember {
        tBostonInDecember(SunTideTimerPages& test, int32_t zoneOffset)
        {
            zone.region = 0;
            zone.zoneOffset = zoneOffset;
            tDateTime utc;
            utc.year = 2026;
            utc.month = 12;
            utc.day = 15;
            utc.hour = 17;
            tDateTime local = utc;
            local.hour = 12;
            test.SetClocks(utc, local);
        }
        ~tBostonInDecember()
        {
            zone.zoneOffset = savedOffset;
            zone.region = savedRegion;
        }
        tGpsTimeGroup& zone = tGpsState::The().time;
        const int32_t savedOffset = zone.zoneOffset;
        const int32_t savedRegion = zone.region;
    };
};

TEST_F(SunTideTimerPages, SunMoonPageDateAndPosition)
{
    tDateTime day;
    day.year = 2070;
    day.month = 3;
    day.day = 9;
    day.hour = 17;
    SetClocks(day, day);
    auto page = Make<tSunMoonPage>({kPageGroupMenu, 2029});
    ASSERT_TRUE(page);
    // A year after 2064 selects 2000; the date is the day at noon.
    EXPECT_EQ(Selection(*page, 2), 0);
    EXPECT_EQ(Selection(*page, 0), 2);
    EXPECT_EQ(Selection(*page, 1), 8);
    EXPECT_EQ(page->date.hour, 12);
    EXPECT_EQ(page->mode, tSunMoonPage::kCurrentPosition);
    // A chosen waypoint's name and position stay when fixes arrive.
    const tMercatorPoint harbour = LatLonToMercator(tLatLon{50.1 * kDegree, -4.2 * kDegree});
    ASSERT_TRUE(InTask([&] {
        page->TakeWaypoint(harbour, tString("Harbour"));
        tNavigationFollower& f = tNavigationFollower::The();
        {
            tMutexGuard lock(tEventGenerator::The().Mutex());
            f.current.valid = 1;
            f.current.position = tLatLon{10.0 * kDegree, 10.0 * kDegree};
        }
        page->OnBroadcast(10);
    }));
    EXPECT_EQ(page->mode, tSunMoonPage::kChosenWaypoint);
    EXPECT_EQ(Label(*page, 7), "Harbour");
    EXPECT_TRUE(page->position.Equals(harbour));
}

// The day list follows the month and year chosen: 30 November 2026 is the
// last day of that month, 29 February only in a leap year; a day past the
// chosen month's end moves back to its last day, and the page asks for the
// date the selectors then show.
TEST_F(SunTideTimerPages, SunMoonDayListFollowsTheMonth)
{
    tDateTime day;
    day.year = 2026;
    day.month = 10;
    day.day = 31;
    day.hour = 9;
    SetClocks(day, day);
    auto page = Make<tSunMoonPage>({kPageGroupMenu, 2029});
    ASSERT_TRUE(page);
    auto days = [&] {
        auto* list = dynamic_cast<tListBox*>(page->ControlAt(1));
        return list != nullptr ? list->list.GetCount() : -1;
    };
    EXPECT_EQ(days(), 31);
    EXPECT_EQ(Selection(*page, 1), 30);
    const struct {
        int32_t month, day, year;  // chosen: month and year selections, the day row picked before
        int32_t days;              // then listed
        int32_t shownDay;          // then selected and asked for
    } cases[] = {
        {11, 31, 2026, 30, 30}, {11, 15, 2026, 30, 15}, {2, 29, 2028, 29, 29}, {2, 29, 2027, 28, 28},
        {2, 31, 2000, 29, 29},  {12, 31, 2064, 31, 31}, {4, 1, 2026, 30, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        ASSERT_TRUE(InTask([&] {
            // The day first, in a month that has it, then the month and year.
            auto select = [&](int16_t index, int32_t row) {
                if (auto* list = dynamic_cast<tListBox*>(page->ControlAt(index))) list->SetSelection(row);
                page->OnControlChanged(index);
            };
            select(0, 0);
            select(2, 0);
            select(1, c.day - 1);
            select(0, c.month - 1);
            select(2, c.year - 2000);
        }));
        EXPECT_EQ(days(), c.days);
        EXPECT_EQ(Selection(*page, 1), c.shownDay - 1);
        EXPECT_EQ(page->date.day, c.shownDay);
        EXPECT_EQ(page->date.month, c.month);
        EXPECT_EQ(page->date.year, c.year);
        tMutexGuard lock(tEventGenerator::The().Mutex());
        EXPECT_EQ(tSunMoonRequests::The().argsA.date.day, c.shownDay);
    }
}

// The times of a date asked are local under the offset in force on that
// date by the unit's own daylight-saving rule, not today's; and they follow
// the zone when it becomes known while the page is open. The sunrise of the
// page's request against python3-ephem's, in Boston on 8 June asked in
// December (zone -5 h, United States daylight saving).
TEST_F(SunTideTimerPages, SunMoonTimesUseTheOffsetOfTheDateAsked)
{
    if (access("/usr/bin/python3", X_OK) != 0 || std::system("/usr/bin/python3 -c 'import ephem' 2>/dev/null") != 0) {
        ORACLE_MISSING() << "python3-ephem needed";
    }
    const double lat = 42.36, lon = -71.06;
    tBostonInDecember boston(*this, 0);  // the zone not known yet: the clock's UTC
    tGpsTimeGroup& zone = boston.zone;
    auto page = Make<tSunMoonPage>({kPageGroupMenu, 2029});
    ASSERT_TRUE(page);
    tSunMoonArgs asked;
    int32_t offsetBeforeTheZone = 0;
    ASSERT_TRUE(InTask([&] {
        page->position = LatLonToMercator(tLatLon{lat * kDegree, lon * kDegree});
        page->mode = tSunMoonPage::kChosenWaypoint;
        page->date.year = 2026;
        page->date.month = 6;
        page->date.day = 8;
        page->Update();
        {
            tMutexGuard lock(tEventGenerator::The().Mutex());
            offsetBeforeTheZone = tSunMoonRequests::The().argsA.value;
        }
        zone.zoneOffset = -5 * 3600;  // the first fix brings the zone
        page->OnBroadcast(kEventGpsSecond);
        tMutexGuard lock(tEventGenerator::The().Mutex());
        asked = tSunMoonRequests::The().argsA;
    }));
    EXPECT_EQ(offsetBeforeTheZone, 3600);  // UTC, and daylight saving in June
    EXPECT_EQ(asked.value, -4 * 3600);
    EXPECT_EQ(asked.date.month, 6);
    tSunMoonReply reply(kSunMoonReplyA);
    ComputeSunTimes(asked, reply);

    char input[96];
    std::snprintf(input, sizeof input, "%.6f %.6f %d 2026 6 8\n", lat, lon, -4 * 3600);
    std::istringstream oracle(RunWithInput("/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tests/tides/sun_moon_oracle.py",
                                           input));
    std::string word, status;
    int64_t rise = 0;
    ASSERT_TRUE(oracle >> word >> status >> rise) << "python3-ephem did not answer";
    ASSERT_EQ(word, "sun");
    tDateTime expected;
    expected.FromSeconds(rise - 4 * 3600);  // EDT
    const int32_t got = reply.first.hour * 60 + reply.first.minute;
    const int32_t want = expected.hour * 60 + expected.minute + (expected.second >= 30 ? 1 : 0);
    EXPECT_NEAR(got, want, 1) << "sunrise " << reply.first.hour << ":" << reply.first.minute;
    EXPECT_EQ(reply.first.day, 8);
}

// The tide page's moon times are under the offset its tides are given in,
// the clock's: asked for 8 June in December in Boston, -5 h, so that the
// page's moonrise and high waters read on one clock.
TEST_F(SunTideTimerPages, TidePageMoonTimesUseTheTidesOffset)
{
    const tBostonInDecember boston(*this, -5 * 3600);
    tSunMoonArgs asked;
    ASSERT_TRUE(InTask([&] {
        auto page = tSharedRef<tTideStationPage>::New(Args({kPageGroupMenu, 2059}, {464, 480}), tCountedHandle());
        page->SetUp();
        page->Fill();
        page->chosen.month = 6;
        page->chosen.day = 8;
        page->Update();
        tMutexGuard lock(tEventGenerator::The().Mutex());
        asked = tSunMoonRequests::The().argsB;
    }));
    EXPECT_EQ(asked.date.month, 6);
    EXPECT_EQ(asked.value, -5 * 3600);
}

// Summer evenings in Boston as the unit keeps it (4:45 behind universal
// time, the United States' summer time): the page asks for the day under
// 3:45 and shows the moonset python3-ephem gives, to the minute the page
// shows and the unit's two minutes: 19 July 2026 at 23:16:14 and 17 June
// 2026 at 23:18:05, which fall in the first minutes of a moon search's span
// and were shown as none.
TEST_F(SunTideTimerPages, SunMoonPageShowsASummerEveningsMoonset)
{
    const double lat = 42.3539, lon = -71.0549;  // Boston harbour
    const int32_t summer = -(3 * 3600 + 45 * 60);
    const tBostonInDecember boston(*this, -(4 * 3600 + 45 * 60));
    auto page = Make<tSunMoonPage>({kPageGroupMenu, 2029});
    ASSERT_TRUE(page);
    const struct {
        int32_t month, day;
    } rows[] = {{7, 19}, {6, 17}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.month) + "/" + std::to_string(row.day));
        char input[96];
        std::snprintf(input, sizeof input, "%.6f %.6f %d 2026 %d %d\n", lat, lon, summer, row.month, row.day);
        const std::string answer =
            RunWithInput("/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tests/tides/sun_moon_oracle.py 2>/dev/null", input);
        const size_t at = answer.find("moonset");
        ASSERT_NE(at, std::string::npos) << "python3-ephem needed (scripts/install-deps)";
        // The local day's one moonset, local minutes from its midnight.
        tDateTime midnight;
        midnight.year = 2026;
        midnight.month = static_cast<int16_t>(row.month);
        midnight.day = static_cast<int16_t>(row.day);
        const int64_t start = midnight.ToSeconds() - summer;
        std::istringstream sets(answer.substr(at + 7, answer.find('\n', at) - at - 7));
        double want = -1.0;
        for (int64_t e = 0; sets >> e;) {
            if (e >= start && e < start + 86400) want = static_cast<double>(e - start) / 60.0;
        }
        ASSERT_GE(want, 0.0) << "the oracle's day has no moonset";

        tSunMoonArgs asked;
        ASSERT_TRUE(InTask([&] {
            page->position = LatLonToMercator(tLatLon{lat * kDegree, lon * kDegree});
            page->mode = tSunMoonPage::kChosenWaypoint;
            page->date.year = 2026;
            page->date.month = static_cast<int16_t>(row.month);
            page->date.day = static_cast<int16_t>(row.day);
            page->Update();
            tMutexGuard lock(tEventGenerator::The().Mutex());
            asked = tSunMoonRequests::The().argsB;
        }));
        EXPECT_EQ(asked.value, summer);
        tSunMoonReply reply(kSunMoonReplyB);
        ComputeMoonTimes(asked, reply);
        ASSERT_TRUE(InTask([&] {
            {
                tMutexGuard lock(tEventGenerator::The().Mutex());
                tSunMoonRequests::The().resultB =
                    tSunMoonResultB{1, reply.first, reply.second, reply.number, reply.flag, reply.value};
            }
            page->format.timeFormat = 0;
            page->OnBroadcast(kEventSunMoonReady);
        }));
        const std::string shown = Label(*page, 13);
        int32_t hour = -1, minute = -1;
        ASSERT_EQ(std::sscanf(shown.c_str(), "%d:%d", &hour, &minute), 2) << "moonset shown as " << shown;
        EXPECT_LE(std::fabs(hour * 60 + minute - want), 2.0) << "moonset shown as " << shown;
    }
}

TEST_F(SunTideTimerPages, SunMoonPageShowsTheRelaysAnswers)
{
    auto page = Make<tSunMoonPage>({kPageGroupMenu, 2029});
    ASSERT_TRUE(page);
    const struct {
        int16_t sunFlags;
        int16_t moonFlags;
        double fraction;
        uint8_t waxing;
        const char* sunRise;
        const char* special;
        const char* moonRise;
        const char* phase;
        int32_t picture;
    } rows[] = {
        {0, 0, 0.5, 1, "6:10", "", "6:10", "50% Waxing", 169},
        {19, 2, 0.9, 0, "--:--", "Sun is above\nhorizon all day.", "--:--", "90% Waning", 171},
        {35, 1, 0.1, 0, "--:--", "Sun is below\nhorizon all day.", "6:10", "10% Waning", 167},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.phase);
        ASSERT_TRUE(InTask([&] {
            tSunMoonRequests& relay = tSunMoonRequests::The();
            tDateTime t;
            t.hour = 6;
            t.minute = 10;
            {
                tMutexGuard lock(tEventGenerator::The().Mutex());
                relay.resultA = tSunMoonResultA{1, t, t, row.sunFlags};
                relay.resultB = tSunMoonResultB{1, t, t, row.fraction, row.waxing, row.moonFlags};
            }
            page->format.timeFormat = 0;
            page->OnBroadcast(kEventSunMoonReady);
        }));
        EXPECT_EQ(Label(*page, 16), row.sunRise);
        EXPECT_EQ(Label(*page, 5), row.special);
        EXPECT_EQ(Label(*page, 14), row.moonRise);
        EXPECT_EQ(Label(*page, 6), row.phase);
        EXPECT_EQ(page->moonPicture, row.picture);
    }
}

// A day of two highs and two lows on the tide page's 332 samples.
tTideDay SampleDay(bool startsLow, bool flat)
{
    tTideDay day;
    day.name = tString("Harbour Entrance");
    day.sampleCount = 332;
    for (int32_t k = 0; k < 332; ++k) {
        const double t = k * 86400.0 / 332.0;
        const double phase = 2.0 * M_PI * t / 44700.0;
        day.samples[k].kind = kTideSample;
        day.samples[k].time = static_cast<int32_t>(t);
        day.samples[k].height = flat ? 1.0f : static_cast<float>(1.5 + (startsLow ? 1.0 : -1.0) * std::cos(phase));
    }
    if (flat) return day;
    const int32_t first = startsLow ? kTideLow : kTideHigh;
    const int32_t second = startsLow ? kTideHigh : kTideLow;
    const tTideEvent events[4] = {{first, startsLow ? 0.5f : 2.5f, 22350},
                                  {second, startsLow ? 2.5f : 0.5f, 44700},
                                  {first, startsLow ? 0.5f : 2.5f, 67050},
                                  {second, startsLow ? 2.5f : 0.5f, 89400 - 1}};
    day.eventCount = 3;
    for (int32_t i = 0; i < 3; ++i) day.events[i] = events[i];
    return day;
}

TEST(TidePageRules, GraphRangeBarsAndColours)
{
    // A flat day has a span of 1 and draws bars of nothing above its low.
    const tTideDay flat = SampleDay(false, true);
    const tTideGraphRange f = TideGraphRange(flat, kDepthMetres);
    EXPECT_EQ(f.Span(), 1);
    EXPECT_EQ(TideBarHeight(1.0f, kDepthMetres, f), 0);
    // Fathoms: 139/256 of the metre values in the graph.
    const tTideDay day = SampleDay(true, false);
    const tTideGraphRange r = TideGraphRange(day, kDepthFathoms);
    EXPECT_EQ(r.low, static_cast<int32_t>(int64_t{128} * 139 / 256));    // 0.5 m
    EXPECT_EQ(r.high, static_cast<int32_t>(int64_t{640} * 139 / 256));   // 2.5 m
    EXPECT_EQ(TideBarHeight(2.5f, kDepthFathoms, r), 75);
    EXPECT_EQ(TideBarHeight(0.4f, kDepthFathoms, r), 0);
    // A day that starts with a low water starts falling, and turns at each
    // high and low water the samples pass.
    const struct {
        bool startsLow;
        int32_t sample;
        int32_t colour;
    } rows[] = {{true, 0, 98}, {true, 80, 98}, {true, 90, 97}, {true, 200, 98}, {true, 300, 97},
                {false, 0, 97}, {false, 90, 98}, {false, 200, 97}};
    for (const auto& row : rows) {
        EXPECT_EQ(TideBarColour(SampleDay(row.startsLow, false), row.sample), row.colour)
            << row.startsLow << " " << row.sample;
    }
}

TEST_F(SunTideTimerPages, TidePageTextsInTheDepthUnit)
{
    tDateTime now;
    now.year = 2026;
    now.month = 6;
    now.day = 21;
    now.hour = 6;
    SetClocks(now, now);
    auto page = tSharedRef<tTideStationPage>();
    ASSERT_TRUE(InTask([&] {
        page = tSharedRef<tTideStationPage>::New(Args({kPageGroupMenu, 2059}, {464, 480}), tCountedHandle());
        page->SetUp();
        page->Fill();
        page->Update();
    }));
    // No station: "No Data" at once.
    EXPECT_EQ(page->day.sampleCount, 0);
    const struct {
        int32_t unit;
        const char* high;
        const char* low;
    } rows[] = {{kDepthFeet, "8.2 ft", "1.6 ft"}, {kDepthFathoms, "1.4 fa", "0.3 fa"}, {kDepthMetres, "2.5 m", "0.5 m"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.unit);
        ASSERT_TRUE(InTask([&] {
            page->units = DefaultUnitSettings();
            page->units.units[kSettingDepth] = row.unit;
            page->format.timeFormat = 0;
            page->TakeDay(SampleDay(true, false));
        }));
        EXPECT_EQ(Text(page->title), "Harbour Entrance");
        EXPECT_EQ(Text(page->rows[0][0]), "Low:");
        EXPECT_EQ(Text(page->rows[0][1]), "6:12");
        EXPECT_EQ(Text(page->rows[0][2]), row.low);
        EXPECT_EQ(Text(page->rows[1][0]), "High:");
        EXPECT_EQ(Text(page->rows[1][2]), row.high);
        EXPECT_EQ(Text(page->scaleHigh), row.high);
        EXPECT_EQ(Text(page->scaleLow), row.low);
        // Three highs and lows: the fourth row is blank.
        EXPECT_EQ(Text(page->rows[3][0]), " ");
        EXPECT_EQ(Text(page->rows[3][2]), " ");
    }
    // The picture of a waiting page, and of a day on another date with the
    // time marker at the clock's 06:00.
    ASSERT_TRUE(InTask([&] {
        page->units = DefaultUnitSettings();
        page->day = tTideDay();
        page->day.sampleCount = -1;
    }));
    Paint(*page);
    EXPECT_EQ(CompareGoldenPicture("plotter", "tide_station_working", 640, 480, Pixels()), "");
    ASSERT_TRUE(InTask([&] {
        page->chosen.day = 3;
        page->TakeDay(SampleDay(true, false));
    }));
    Paint(*page);
    EXPECT_EQ(CompareGoldenPicture("plotter", "tide_station_day", 640, 480, Pixels()), "");
}

// The texts of the Steering, Sun/Moon and tide pages and the unit and map
// notice texts around them, in each language the unit offers: the page's
// title and ring letters (those of the sky plot), the moon's phase, the
// tide captions and the hours of its axis, the speed unit and the data
// notice of the world map.
TEST_F(SunTideTimerPages, PagesShowTheirTextsInEachLanguage)
{
    struct tCase {
        int32_t language;
        const char* steering;
        const char* ring[4];
        const char* phase;
        const char* low;
        const char* high;
        const char* axis;
        const char* mph;
        const char* notice;
    };
    constexpr char kEnglishNotice[] = "Coast and borders: GSHHG (LGPL-3.0); cities: libgweather (GPL-2.0+)";
    const char* const kHours = " 0     3     6    9    12   15  18   21   24";
    const tCase cases[] = {
        {0, "Steering", {"N", "E", "S", "W"}, "50% Waxing", "Low:", "High:", "MN   3   6   9   NN   3   6   9   MN",
         "mph",
         "Coast and borders: GSHHG (LGPL-3.0); cities: libgweather (GPL-2.0+)"},
        {1, "Guidage", {"N", "E", "S", "O"}, "50% croissante", "Basse :", "Haute :", kHours, "mph",
         "C\u00f4tes et fronti\u00e8res : GSHHG (LGPL-3.0) ; villes : libgweather (GPL-2.0+)"},
        {2, "Steuern", {"N", "O", "S", "W"}, "50% zunehmend", "Niedrig:", "Hoch:", kHours, "mi/h",
         "K\u00fcsten und Grenzen: GSHHG (LGPL-3.0); St\u00e4dte: libgweather (GPL-2.0+)"},
        {3, "Gobierno", {"N", "E", "S", "O"}, "50% creciente", "Baja:", "Alta:", kHours, "mph",
         "Costas y fronteras: GSHHG (LGPL-3.0); ciudades: libgweather (GPL-2.0+)"},
        {4, "Governo", {"N", "E", "S", "O"}, "50% crescente", "Bassa:", "Alta:", kHours, "mph",
         "Coste e confini: GSHHG (LGPL-3.0); citt\u00e0: libgweather (GPL-2.0+)"},
        {5, "Styring", {"N", "\u00d8", "S", "V"}, "50% tiltagende", "Lav:", "H\u00f8j:", kHours, "mi/t",
         "Kyster og gr\u00e6nser: GSHHG (LGPL-3.0); byer: libgweather (GPL-2.0+)"},
        {6, "Styrning", {"N", "\u00d6", "S", "V"}, "50% tilltagande", "L\u00e5g:", "H\u00f6g:", kHours, "mph",
         "Kuster och gr\u00e4nser: GSHHG (LGPL-3.0); st\u00e4der: libgweather (GPL-2.0+)"},
        {7, "\u0423\u043f\u0440\u0430\u0432\u043b\u0435\u043d\u0438\u0435 \u043a\u0443\u0440\u0441\u043e\u043c",
         {"\u0421", "\u0412", "\u042e", "\u0417"}, "50% \u0440\u0430\u0441\u0442\u0443\u0449\u0430\u044f",
         "\u041c\u0438\u043d:", "\u041c\u0430\u043a\u0441:", kHours, "\u043c\u0438/\u0447",
         "\u0411\u0435\u0440\u0435\u0433\u043e\u0432\u0430\u044f \u043b\u0438\u043d\u0438\u044f \u0438 "
         "\u0433\u0440\u0430\u043d\u0438\u0446\u044b: GSHHG (LGPL-3.0); \u0433\u043e\u0440\u043e\u0434\u0430: "
         "libgweather (GPL-2.0+)"},
        {8, "Kormidlov\u00e1n\u00ed", {"S", "V", "J", "Z"}, "50% dor\u016fstaj\u00edc\u00ed", "N\u00edzk\u00e1:",
         "Vysok\u00e1:", kHours, "mph",
         "Pob\u0159e\u017e\u00ed a hranice: GSHHG (LGPL-3.0); m\u011bsta: libgweather (GPL-2.0+)"},
        {9, "Sturen", {"N", "O", "Z", "W"}, "50% wassend", "Laag:", "Hoog:", kHours, "mi/u",
         "Kusten en grenzen: GSHHG (LGPL-3.0); steden: libgweather (GPL-2.0+)"},
        {10, "Ohjaus", {"P", "I", "E", "L"}, "50% kasvava", "Laskuvesi:", "Nousuvesi:", kHours, "mi/h",
         "Rannikot ja rajat: GSHHG (LGPL-3.0); kaupungit: libgweather (GPL-2.0+)"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.language);
        // Each page made as the unit makes it in that language.
        tSharedRef<tSteeringPage> steering;
        tSharedRef<tSunMoonPage> sunMoon;
        tSharedRef<tTideStationPage> tide;
        ASSERT_TRUE(InTask([&] {
            tPageArgs args = Args({kPageGroupDisplay, 3005}, {640, 480});
            args.language = c.language;
            steering = tSharedRef<tSteeringPage>::New(args);
            steering->SetUp();
            steering->Fill();
            steering->Update();
            args = Args({kPageGroupMenu, 2029}, {640, 480});
            args.language = c.language;
            sunMoon = tSharedRef<tSunMoonPage>::New(args);
            sunMoon->SetUp();
            sunMoon->Fill();
            tDateTime t;
            {
                tMutexGuard lock(tEventGenerator::The().Mutex());
                tSunMoonRequests::The().resultB = tSunMoonResultB{1, t, t, 0.5, 1, 0};
            }
            sunMoon->OnBroadcast(kEventSunMoonReady);
            args = Args({kPageGroupMenu, 2059}, {464, 480});
            args.language = c.language;
            tide = tSharedRef<tTideStationPage>::New(args, tCountedHandle());
            tide->SetUp();
            tide->Fill();
            tide->units = DefaultUnitSettings();
            tide->format.timeFormat = 0;
            tide->TakeDay(SampleDay(true, false));
        }));
        EXPECT_EQ(Utf8OfUnitText(steering->title), c.steering);
        for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(Utf8OfUnitText(SteeringRingLabel(3 * k, c.language)), c.ring[k]) << k;
        EXPECT_EQ(Utf8OfUnitText(SteeringRingLabel(1, c.language)), "3");
        EXPECT_EQ(Utf8OfUnitText(sunMoon->ControlAt(6)->label), c.phase);
        EXPECT_EQ(Utf8OfUnitText(tide->rows[0][0]), c.low);
        EXPECT_EQ(Utf8OfUnitText(tide->rows[1][0]), c.high);
        EXPECT_EQ(Utf8OfUnitText(tide->ControlAt(23)->label), c.axis);
        EXPECT_EQ(Utf8OfUnitText(UnitName(kUnitsSpeed, 0, c.language)), c.mph);
        EXPECT_EQ(Utf8OfUnitText(MapNoticeText(tString(kEnglishNotice), c.language)), c.notice);
        // As drawn: the Steering page (its ring letters) and the tide page's
        // day in German and Russian.
        if (c.language == 2 || c.language == 7) {
            const std::string name = c.language == 2 ? "_de" : "_ru";
            PaintNavigating(*steering, 10.0, 20.0, 0.05);
            EXPECT_EQ(CompareGoldenPicture("plotter", "steering_page" + name, 640, 480, Pixels()), "");
            Paint(*tide);
            EXPECT_EQ(CompareGoldenPicture("plotter", "tide_station_day" + name, 640, 480, Pixels()), "");
        }
        ASSERT_TRUE(InTask([&] {
            steering.Reset();
            sunMoon.Reset();
            tide.Reset();
        }));
    }
}

TEST_F(SunTideTimerPages, AlarmClockStoresAValidTimeAndRingsAtItsSecond)
{
    auto page = Make<tAlarmClockPage>({kPageGroupMenu, 2026}, {297, 164});
    ASSERT_TRUE(page);
    struct tCase {
        const char* entered;
        bool valid;
        const char* shown;
    };
    const tCase cases[] = {{"07:30:00", true, " 7:30:00"}, {"25:00:00", false, "25:00:00"}, {"12:61:00", false, "12:61:00"}};
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.entered);
        tAlarmClockSettings before;
        tAlarmClockSettings after;
        ASSERT_TRUE(InTask([&] {
            LoadSettingsItem40(before);
            auto* field = dynamic_cast<tEntryField*>(page->ControlAt(1));
            ASSERT_NE(field, nullptr);
            field->SetText(tString(c.entered));
            page->OnControlChanged(1);
            EXPECT_EQ(Text(field->GetText()), c.shown);
            LoadSettingsItem40(after);
        }));
        if (c.valid) {
            EXPECT_EQ(after.hour, 7);
            EXPECT_EQ(after.minute, 30);
            EXPECT_EQ(after.second, 0);
        } else {
            EXPECT_EQ(after.hour, before.hour);
            EXPECT_EQ(after.minute, before.minute);
        }
    }
    // "Cancel" of the error message closes the page.
    ASSERT_TRUE(InTask([&] { page->OnChildResult(2); }));
    EXPECT_NE(page->closeRequested, 0);
    // Switched on (the check box stores the time in the field with it), the
    // follower rings at 07:30:00 local time, once.
    std::vector<int32_t> raised;
    ASSERT_TRUE(InTask([&] {
        if (auto* f = dynamic_cast<tEntryField*>(page->ControlAt(1))) f->SetText(tString("07:30:00"));
        if (auto* box = dynamic_cast<tCheckBox*>(page->ControlAt(0))) box->checked = 1;
        page->OnControlChanged(0);
        tNavigationFollower::tHooks hooks = tNavigationFollower::DefaultHooks();
        hooks.raiseAlarm = [&](int32_t row) { raised.push_back(row); };
        tNavigationFollower::The().SetHooks(hooks);
        tDateTime t;
        t.year = 2026;
        t.hour = 7;
        t.minute = 29;
        t.second = 58;
        for (int32_t s = 0; s < 5; ++s) {
            tDateTime now;
            now.FromSeconds(t.ToSeconds() + s);
            if (now.hour == 7 && now.minute == 30 && now.second == 0) raised.push_back(-1);
            tNavigationFollower::The().OnGpsTime(0, now, now);
        }
        tNavigationFollower::The().SetHooks(tNavigationFollower::DefaultHooks());
        tAlarmClockSettings off;
        StoreSettingsItem40(off);
    }));
    // -1 marks the mail of 07:30:00; row 25 "Alarm Clock" follows it at once.
    EXPECT_EQ(raised, (std::vector<int32_t>{-1, 25}));
}

TEST_F(SunTideTimerPages, DownTimerCountsEntriesResetsAndKeepsAnEdit)
{
    auto page = Make<tDownTimerPage>({kPageGroupMenu, 2025}, {361, 345});
    ASSERT_TRUE(page);
    auto field = [&](int16_t i) { return dynamic_cast<tEntryField*>(page->ControlAt(i)); };
    // 90 in the minute places is 5400 s; the initial value is stored.
    ASSERT_TRUE(InTask([&] {
        field(4)->SetText(tString("00:90:00"));
        page->OnControlChanged(4);
    }));
    tTimerSettings stored;
    ASSERT_TRUE(InTask([&] { LoadSettingsItem39(stored); }));
    EXPECT_EQ(stored.seconds, 5400);
    EXPECT_EQ(Text(field(4)->GetText()), "01:30:00");
    // Reset copies the initial value into the countdown.
    ASSERT_TRUE(InTask([&] { page->OnControlClicked(2); }));
    EXPECT_EQ(ReadDownTimerValue(), 5400);
    // An entry in the Down Timer field sets the countdown and stores nothing.
    ASSERT_TRUE(InTask([&] {
        field(3)->SetText(tString("00:00:03"));
        page->OnControlChanged(3);
        LoadSettingsItem39(stored);
    }));
    EXPECT_EQ(ReadDownTimerValue(), 3);
    EXPECT_EQ(stored.seconds, 5400);
    // A paint shows the countdown, but not over a field being edited.
    Paint(*page);
    EXPECT_EQ(Text(field(3)->GetText()), "00:00:03");
    ASSERT_TRUE(InTask([&] {
        field(3)->inEdit = 1;
        field(3)->SetText(tString("00:4"));
    }));
    WriteDownTimerValue(2);
    Paint(*page);
    EXPECT_EQ(Text(field(3)->GetText()), "00:4");
    ASSERT_TRUE(InTask([&] { field(3)->inEdit = 0; }));
    // Enabled with its alarm, the countdown reaches 0 and raises once.
    std::vector<int32_t> raised;
    ASSERT_TRUE(InTask([&] {
        if (auto* box = dynamic_cast<tCheckBox*>(page->ControlAt(0))) box->checked = 1;
        page->OnControlChanged(0);
        WriteDownTimerValue(3);
        tNavigationFollower::tHooks hooks = tNavigationFollower::DefaultHooks();
        hooks.raiseAlarm = [&](int32_t row) { raised.push_back(row); };
        tNavigationFollower::The().SetHooks(hooks);
        for (int32_t s = 0; s < 5; ++s) {
            tDateTime now;
            now.FromSeconds(1000 + s);
            tNavigationFollower::The().OnGpsTime(0, now, now);
        }
        tNavigationFollower::The().SetHooks(tNavigationFollower::DefaultHooks());
    }));
    EXPECT_EQ(raised, (std::vector<int32_t>{23}));
    EXPECT_EQ(ReadDownTimerValue(), 0);
    Paint(*page);
    EXPECT_EQ(Text(field(3)->GetText()), "00:00:00");
    ASSERT_TRUE(InTask([&] { StoreSettingsItem39(tTimerSettings{}); }));
}

}  // namespace
