// GPS data recording on a FAT card image mounted as drive B: gates against
// GeographicLib's direct problem (GeodSolve on the unit's sphere), runs
// over laps with the 20 m re-arm and the best run, and the files read back
// with mtools and an independent Python struct reader
// (tools/gpsrec/gpsrec.py).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "events/event_generator.h"
#include "events/gps_data_recorder.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "platform/host_thread.h"
#include "position/viewport/map_viewport.h"
#include "storage/fat.h"
#include "storage/support/fat_test_support.h"
#include "support/oracle.h"
#include "support/task_harness.h"

namespace {

// The radius on which one minute of arc is one nautical mile: 10800 / pi miles of 1852 m, about
// 6366707 m. Metres and the GeodSolve command must both use it, or their results cannot be
// compared.
constexpr double kSphereMetres = 3437.746770784939 * 1852.0;

uint32_t gClock = 0;
bool gEastward = false;  // the course runs east instead of north
uint32_t Clock()
{
    return gClock;
}
float Depth()
{
    return 12.5f;
}

// Returns what the command prints to standard output, or an empty string if the pipe does not
// open. The exit status is dropped, so callers notice a failure when their reads from the text
// fail.
std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
    return out;
}

double Degrees(double radians)
{
    return radians * 180.0 / M_PI;
}

// Metres between two positions on the unit's sphere.
double Metres(const tLatLon& a, const tLatLon& b)
{
    const double h = std::pow(std::sin((b.latitude - a.latitude) / 2), 2) +
                     std::cos(a.latitude) * std::cos(b.latitude) * std::pow(std::sin((b.longitude - a.longitude) / 2), 2);
    return 2 * kSphereMetres * std::asin(std::sqrt(h));
}

// Gives each test a fresh card image attached as drive 1, which the paths call B:, and a reset
// recorder. The recorder, gClock and gEastward outlive a single test, so SetUp has to put all
// three back.
class GpsDataRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy")) ORACLE_MISSING() << "dosfstools and mtools needed";
        image = MakeFatImage(dir, 8192, {});
        ASSERT_FALSE(image.empty());
        device = AttachImage(image, 1);
        ASSERT_TRUE(InTask([] {
            auto& r = tGpsDataRecorder::The();
            r.ResetForTest();
            r.SetClockSource(Clock);
            r.SetDepthSource(Depth);
        }));
        // This is 4096 ms before the wrap. With steps of 1000 ms the fifth Go passes zero and
        // leaves 904, so a run begun on the third Go has a start time above its later ones.
        gClock = 0xFFFFF000u;  // runs span the wrap of the millisecond counter
        gEastward = false;
    }
    void TearDown() override
    {
        ASSERT_TRUE(InTask([] { tGpsDataRecorder::The().ResetForTest(); }));
        if (device) DetachDrive(1);
    }

    // A file of the card copied off with mtools ('/' separators, from the root).
    std::vector<uint8_t> CardFile(const std::string& path)
    {
        // The drive is released before the image is taken from the device, because mtools works on
        // a copy of the image and not on the mounted drive. A failed mcopy gives an empty vector.
        EXPECT_EQ(pc_release_drive(1), 1);
        image = device->image;
        const std::string out = dir.File("copied.bin");
        std::remove(out.c_str());
        if (MtoolsOnImage(dir, image, {"mcopy", "-n", "::" + path, out}) != 0) return {};
        return ReadFileBytes(out);
    }
    // What the Python reader makes of a file of the card.
    std::string PythonRead(const char* what, const std::string& path)
    {
        // The script shares no code with the recorder, so a layout mistake made alike in
        // EncodeRunFile and DecodeRunFile still shows.
        const std::vector<uint8_t> bytes = CardFile(path);
        const std::string file = dir.File("py.bin");
        WriteFileBytes(file, bytes);
        return Shell(std::string("/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tools/gpsrec/gpsrec.py ") + what + " " + file);
    }
    // Writes through the card's own file system, so the path has a drive letter and backslashes,
    // unlike CardFile's. A failed ASSERT ends only this function, and the caller goes on.
    static void PutFile(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        const int h = pc_open(path.c_str(), kFatOpenWrite | kFatOpenCreate | kFatOpenTruncate, 0);
        ASSERT_GE(h, 0) << path;
        ASSERT_EQ(pc_write(h, bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
        pc_close(h);
    }
    static bool Exists(const std::string& path)
    {
        tFatStat stat{};
        return pc_stat(path.c_str(), &stat) == 0;
    }

    tTempDir dir;
    std::vector<uint8_t> image;
    tSharedRef<tMemoryFatDevice> device;
};

// Course: a start gate across the meridian at y 0 and a finish gate 400 m
// north, both 40 m wide across a north heading; the boat moves along the
// meridian. Positions are Mercator units north of the start point.
const tLatLon kStart{0.95, 0.2};
// Despite the parameter's name, the offset goes to x when gEastward is set.
tMercatorPoint At(int32_t north)
{
    tMercatorPoint p = LatLonToMercator(kStart);
    (gEastward ? p.x : p.y) += north;
    return p;
}

// One step of the boat. The clock moves first, so the fix counts at the new time, and the stretch
// from the previous position is what crosses a gate. The fixed field values are the ones expected
// back from the run file, where the altitude of 3.4 reads as 3.
void Go(int32_t north, int32_t stepMs = 1000, double altitude = 3.4)
{
    gClock += static_cast<uint32_t>(stepMs);
    tGpsRecorderFix fix;
    fix.valid = true;
    fix.position = MercatorToLatLon(At(north));
    fix.dateTime.FromSeconds(800000000);
    fix.track = 0.25;
    fix.groundSpeed = 5.5;
    fix.altitude = altitude;
    tGpsDataRecorder::The().Update(fix);
}

// Puts the gates at 0 and 400 on the line Go follows. The positions and the heading depend on
// gEastward, so a test must set the flag before it calls this.
void SetCourse(const char* name, int32_t laps)
{
    const tLatLon finish = MercatorToLatLon(At(400));
    const double heading = gEastward ? M_PI / 2 : 0.0;
    ASSERT_TRUE(tGpsDataRecorder::The().SetStartAndFinish(tString(name), MercatorToLatLon(At(0)), heading, finish,
                                                          heading, laps));
}

TEST_F(GpsDataRecorderTest, GateEndsLie20MetresAcrossTheHeadingAsGeodSolveFindsThem)
{
    if (!ToolAvailable("GeodSolve")) ORACLE_MISSING() << "geographiclib-tools needed";
    // The other ends of 0.0 and 1.0 fall below zero: 1.0 - 1.5708 = -0.5708. With 4.9 + 1.5708 =
    // 6.4708, past 6.2832, the bearings leave the range 0 to 2 pi in both directions.
    const double headings[] = {0.0, 1.0, 4.9, 6.2};  // 4.9 and 6.2 pass 2 pi on one side
    for (double heading : headings) {
        ASSERT_TRUE(InTask([&] {
            ASSERT_TRUE(tGpsDataRecorder::The().SetStartAndFinish(tString("Gates"), kStart, heading, kStart,
                                                                  heading, 1));
        }));
        const auto state = tGpsDataRecorder::The().Snapshot();
        ASSERT_EQ(state.gates.size(), 2u);
        const tLatLon centre = MercatorToLatLon(LatLonToMercator(kStart));
        const tMercatorPoint ends[2] = {state.gates[0].from, state.gates[0].to};
        // A gate runs from its right-hand end, a quarter turn clockwise from the heading, to its
        // left-hand end. Swapped ends would miss by 40 m.
        const double sides[2] = {M_PI / 2, -M_PI / 2};
        for (int e = 0; e < 2; ++e) {
            char input[200];
            std::snprintf(input, sizeof input, "%.12f %.12f %.12f 20", Degrees(centre.latitude),
                          Degrees(centre.longitude), Degrees(heading + sides[e]));
            // Latitude, longitude and azimuth in degrees and a distance of 20 m go in, and the end
            // point comes out. The flattening of 0 after the radius makes the ellipsoid a sphere.
            // The azimuth that follows the two coordinates is not read.
            const std::string out =
                Shell(std::string("echo '") + input + "' | GeodSolve -e " + std::to_string(kSphereMetres) + " 0 -p 9");
            std::istringstream in(out);
            double lat = 0;
            double lon = 0;
            ASSERT_TRUE(in >> lat >> lon) << out;
            const tLatLon want{lat * M_PI / 180.0, lon * M_PI / 180.0};
            EXPECT_LT(Metres(MercatorToLatLon(ends[e]), want), 1.0) << heading << " end " << e;
        }
    }
}

// The time counts from the fix that completes the start crossing. The run therefore holds the
// positions 50, 45, -5, 100, 300 and 450 at 0, 1000, 2000, 3000, 5000 and 6500 ms.
TEST_F(GpsDataRecorderTest, OneLapRunIsTimedWrittenAndBecomesBestWhenTheNextStarts)
{
    ASSERT_TRUE(InTask([] {
        SetCourse("Lake", 1);
        auto& r = tGpsDataRecorder::The();
        Go(-100);
        Go(-50);
        Go(50, 1000);  // crosses the start gate: the run begins
        EXPECT_TRUE(r.Snapshot().running);
        Go(45);
        Go(-5);  // the start gate after the laps: ignored
        Go(100);
        Go(300, 2000);
        Go(450, 1500);  // crosses the finish gate
        const auto s = r.Snapshot();
        EXPECT_FALSE(s.running);
        ASSERT_EQ(s.allRuns.size(), 1u);
        EXPECT_EQ(s.allRuns[0].totalTime, 1000 + 1000 + 1000 + 2000 + 1500);
        EXPECT_EQ(s.allRuns[0].name, tString("B:\\GPSData\\Lake\\Run000.bin"));
        EXPECT_EQ(s.bestIndex, -1);  // best only when the next run starts
        // Across the start gate again, more than 20 m after the finish.
        Go(300);
        // The direction of a crossing does not matter: going south from 300 to -50 starts a run
        // too, and that start makes the finished one the best.
        Go(-50);
        const auto t = r.Snapshot();
        EXPECT_TRUE(t.running);
        EXPECT_EQ(t.bestIndex, 0);
        EXPECT_EQ(t.bestTime, 6500);
        ASSERT_EQ(t.bestRuns.size(), 1u);
        EXPECT_EQ(t.bestRuns[0].samples.size(), 6u);
        // The ghost is found near its samples.
        int32_t elapsed = -1;
        // The sample at 300 lies 2 units away, inside the reach of 10, and was taken 5000 ms into
        // the run. From 200 the nearest samples are 100 units off, so the later search fails.
        EXPECT_TRUE(r.FindNearestSample(At(302), 10, elapsed));
        EXPECT_EQ(elapsed, 5000);
        EXPECT_FALSE(r.FindNearestSample(At(200), 10, elapsed));
    }));
    // The run file and config.bin read back with mtools and Python struct.
    const std::string run = PythonRead("read-run", "/GPSData/Lake/Run000.bin");
    std::istringstream in(run);
    int header = 0, record = 0, colour = 0, total = 0, count = 0;
    ASSERT_TRUE(in >> header >> record >> colour >> total >> count) << run;
    EXPECT_EQ(header, 114);
    EXPECT_EQ(record, 30);
    EXPECT_EQ(colour, 9);
    EXPECT_EQ(total, 6500);
    const auto runs = tGpsDataRecorder::The().Snapshot().allRuns;
    ASSERT_EQ(count, static_cast<int>(runs[0].samples.size()));
    for (const tGpsDataSample& s : runs[0].samples) {
        int elapsed = 0, seconds = 0, y = 0, x = 0, altitude = 0;
        double track = 0, speed = 0, depth = 0;
        ASSERT_TRUE(in >> elapsed >> seconds >> y >> x >> track >> speed >> altitude >> depth);
        EXPECT_EQ(elapsed, s.elapsed);
        EXPECT_EQ(seconds, 800000000);
        EXPECT_EQ(y, s.position.y);
        EXPECT_EQ(x, s.position.x);
        EXPECT_NEAR(track, 0.25, 1e-6);
        EXPECT_NEAR(speed, 5.5, 1e-6);
        EXPECT_EQ(altitude, 3);
    }
    const std::string config = PythonRead("read-config", "/GPSData/Lake/config.bin");
    std::istringstream cin(config);
    int laps = 0, gates = 0;
    ASSERT_TRUE(cin >> laps >> gates) << config;
    EXPECT_EQ(laps, 1);
    EXPECT_EQ(gates, 2);
    const auto state = tGpsDataRecorder::The().Snapshot();
    for (const tMercatorSegment& g : state.gates) {
        int fy = 0, fx = 0, ty = 0, tx = 0;
        ASSERT_TRUE(cin >> fy >> fx >> ty >> tx);
        EXPECT_EQ((tMercatorPoint{fy, fx}), g.from);
        EXPECT_EQ((tMercatorPoint{ty, tx}), g.to);
    }
}

// One task holds the event generator's mutex in the follower's place while another does a map
// page's work. The reader must wait, or it could go through the runs while Update changes them.
TEST_F(GpsDataRecorderTest, DrawAndTheNearestSampleWaitWhileTheCoreMutexIsHeld)
{
    tCountedHandle surface;
    ASSERT_EQ(CreateSurface(PackSize(64, 48), false, kSurfaceOwn, surface), 0);
    ASSERT_TRUE(InTask([] {
        SetCourse("Lock", 1);
        // The run ends at 450, and the return across the start gate makes it the best run, so the
        // search from 452 has a sample to find.
        for (int32_t north : {-100, -50, 50, 450, 300, -50}) Go(north);
    }));
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::atomic<bool> read{false};
    // Update runs under the core mutex (the follower's handler holds it).
    tTestTask* holder = SpawnTask("Holder", 50, [&] {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        held = true;
        while (!release.load()) TaskSleep(10);
    });
    // The reader starts only once the mutex is taken; otherwise it could get there first and
    // finish without waiting.
    ASSERT_TRUE(WaitUntil([&] { return held.load(); }));
    tTestTask* reader = SpawnTask("MapPage", 40, [&] {
        int32_t elapsed = 0;
        EXPECT_TRUE(tGpsDataRecorder::The().FindNearestSample(At(452), 10, elapsed));
        tMapViewport viewport;
        viewport.Setup(0, 0, 100, 100, 65, 49, 0, 0, 0, 1.0f, false, 0, 0);
        tView view;
        view.SetSurface(surface);
        tGpsDataRecorder::The().Draw(viewport, view, {0, 0}, {0, 0}, elapsed);
        read = true;
    });
    HostSleepMs(200);
    // EXPECT lets the test go on to set release after a failure. Returning here would leave the
    // holder looping on references to locals that are gone.
    EXPECT_FALSE(read.load());
    release = true;
    EXPECT_TRUE(WaitForExit({holder, reader}));
    EXPECT_TRUE(read.load());
}

// The first of the three laps begins with the run, so lapCounter has to reach 2 before the finish
// gate counts. After the start at 10, the step back to -10 makes a path of 20 and is ignored; the
// next makes it 40 and counts as lap 1.
TEST_F(GpsDataRecorderTest, ThreeLapsNeedTwoFurtherStartCrossingsBeforeTheFinishCounts)
{
    ASSERT_TRUE(InTask([] {
        SetCourse("Laps", 3);
        auto& r = tGpsDataRecorder::The();
        Go(-100);
        Go(-10);
        Go(10);  // start; 20 units travelled since
        EXPECT_TRUE(r.Snapshot().running);
        Go(-10);  // across again within 20: ignored
        EXPECT_EQ(r.Snapshot().lapCounter, 0);
        Go(10);  // lap 1
        EXPECT_EQ(r.Snapshot().lapCounter, 1);
        Go(450);  // the finish gate during the laps: ignored
        EXPECT_TRUE(r.Snapshot().running);
        Go(-50);  // lap 2
        EXPECT_EQ(r.Snapshot().lapCounter, 2);
        // This single step passes both gates and is the fifth since the start, which gives 5 *
        // 1000 ms.
        Go(450);  // across the start gate (ignored after the laps) and the finish
        const auto s = r.Snapshot();
        EXPECT_FALSE(s.running);
        EXPECT_EQ(s.lapCounter, 0);
        ASSERT_EQ(s.allRuns.size(), 1u);
        EXPECT_EQ(s.allRuns[0].totalTime, 5000);
    }));
}

TEST_F(GpsDataRecorderTest, RunFilesTakeTheFirstFreeNumberAndLoadWithTheBestRun)
{
    ASSERT_TRUE(InTask([] {
        SetCourse("Num", 1);
        const int32_t totals[] = {9000, 8000, 7000, 9500, 7500, 0, 0, 6000};
        // Numbers 5 and 6 stay free below the highest one. The file number also picks the entry of
        // totals, so the two zeros there go unused.
        for (int n : {0, 1, 2, 3, 4, 7}) {
            tGpsDataRun run;
            for (int i = 0; i < 3; ++i) {
                tGpsDataSample s;
                s.elapsed = totals[n] * i / 2;
                s.position = At(i * 10);
                run.samples.push_back(s);
            }
            char path[64];
            std::snprintf(path, sizeof path, "B:\\GPSData\\Num\\Run%03d.bin", n);
            PutFile(path, EncodeRunFile(run, 9));
        }
        auto& r = tGpsDataRecorder::The();
        ASSERT_TRUE(r.LoadRecording(tString("Num")));
        auto s = r.Snapshot();
        EXPECT_EQ(s.allRuns.size(), 6u);
        // The shortest total wins, here from the last file. Loaded runs carry the bare file name,
        // while a run just recorded carries its full path.
        EXPECT_EQ(s.bestTime, 6000);
        ASSERT_EQ(s.bestRuns.size(), 1u);
        EXPECT_EQ(s.bestRuns[0].name, tString("Run007.bin"));
        Go(-100);
        Go(-50);
        Go(50);
        Go(450);
        EXPECT_TRUE(Exists("B:\\GPSData\\Num\\Run005.bin"));
        EXPECT_FALSE(Exists("B:\\GPSData\\Num\\Run008.bin"));
    }));
}

// The one-byte files hold no run; it is enough that their names are taken. Number 1000 is then
// used even though a file of that name exists.
TEST_F(GpsDataRecorderTest, AfterRun999ComesRun1000WrittenOverAnOlderLongerFile)
{
    ASSERT_TRUE(InTask([] {
        SetCourse("Full", 1);
        for (int n = 0; n < 1000; ++n) {
            char path[64];
            std::snprintf(path, sizeof path, "B:\\GPSData\\Full\\Run%03d.bin", n);
            PutFile(path, {0});
        }
        PutFile("B:\\GPSData\\Full\\Run1000.bin", std::vector<uint8_t>(5000, 0x77));
        Go(-100);
        Go(-50);
        Go(50);
        Go(450);
        ASSERT_EQ(tGpsDataRecorder::The().Snapshot().allRuns.size(), 1u);
        tFatStat stat{};
        ASSERT_EQ(pc_stat("B:\\GPSData\\Full\\Run1000.bin", &stat), 0);
        // The header and the two samples, at 50 and 450, make 174 bytes against the old file's
        // 5000.
        EXPECT_EQ(stat.size, 114u + 2 * 30u);  // created truncated: no tail of the old file
    }));
}

// The decoder goes by the record size stored in the file. It takes 24 bytes or more, and fields
// beyond the record's end read as 0, so the shortest record gives time and position but no
// altitude or depth.
TEST_F(GpsDataRecorderTest, ShortRecordsReadWithWhatTheyHoldAndTooShortOnesAreRefused)
{
    const std::string tool = "/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tools/gpsrec/gpsrec.py write-run ";
    for (int record : {24, 42}) {
        const std::string file = dir.File("r" + std::to_string(record) + ".bin");
        ASSERT_EQ(std::system((tool + file + " " + std::to_string(record) + " 3").c_str()), 0);
        const std::vector<uint8_t> bytes = ReadFileBytes(file);
        tGpsDataRun run;
        ASSERT_TRUE(DecodeRunFile(bytes.data(), bytes.size(), run)) << record;
        ASSERT_EQ(run.samples.size(), 3u);
        EXPECT_EQ(run.samples[2].elapsed, 2000);
        EXPECT_EQ(run.samples[2].position, (tMercatorPoint{6000020, 999986}));
        EXPECT_EQ(run.samples[2].altitude, record == 24 ? 0 : 12) << record;
        EXPECT_FLOAT_EQ(run.samples[2].depth, record == 42 ? 2.5f : 0.0f);
    }
    // A 24-byte file loaded from the card.
    ASSERT_TRUE(InTask([this] {
        ASSERT_TRUE(tGpsDataRecorder::The().SaveConfig(tString("Old"), 2));
        PutFile("B:\\GPSData\\Old\\Run000.bin", ReadFileBytes(dir.File("r24.bin")));
        ASSERT_TRUE(tGpsDataRecorder::The().LoadRecording(tString("Old")));
        const auto s = tGpsDataRecorder::The().Snapshot();
        ASSERT_EQ(s.allRuns.size(), 1u);
        EXPECT_EQ(s.allRuns[0].samples.size(), 3u);
        EXPECT_EQ(s.allRuns[0].samples[0].altitude, 0);
        EXPECT_EQ(s.laps, 2);
    }));
    // Records under 24 bytes, headers of 13 or less: refused. Samples never
    // outnumber what the file holds (a partial last record is dropped).
    tGpsDataRun run;
    // Three empty samples make 114 + 3 * 30 = 204 bytes. One field is spoiled at a time and put
    // back before the next, so each refusal has a single cause.
    std::vector<uint8_t> bytes = EncodeRunFile(tGpsDataRun{tString(), 0, 0, std::vector<tGpsDataSample>(3)}, 9);
    bytes[2] = 23;
    EXPECT_FALSE(DecodeRunFile(bytes.data(), bytes.size(), run));
    bytes[2] = 30;
    bytes[0] = 13;
    EXPECT_FALSE(DecodeRunFile(bytes.data(), bytes.size(), run));
    bytes[0] = 114;
    // Of 203 bytes, 89 follow the header: two whole records and 29 bytes of a third.
    EXPECT_TRUE(DecodeRunFile(bytes.data(), bytes.size() - 1, run));
    EXPECT_EQ(run.samples.size(), 2u);
    // Records of 25 to 41 bytes: fields cut by the record's end read as 0,
    // never from the next record or past the file.
    for (uint8_t size : {25, 29, 31, 39, 41}) {
        // The header is zero apart from its two sizes, and the only record is filled with 0xEE
        // right up to the end of the file, so a field that is read in part would not come out as
        // 0.
        std::vector<uint8_t> odd(114, 0);
        odd[0] = 114;
        odd[2] = size;
        odd.resize(114 + size, 0xEE);
        ASSERT_TRUE(DecodeRunFile(odd.data(), odd.size(), run)) << int(size);
        // The reserved field ends at byte 28 of the record, the altitude at 30 and the depth at
        // 42. A record of 29 bytes thus holds the first and half of the second, which must read 0;
        // from 31 bytes on, 0xEEEE reads as -4370.
        EXPECT_EQ(run.samples[0].reserved, size >= 28 ? int32_t(0xEEEEEEEE) : 0) << int(size);
        EXPECT_EQ(run.samples[0].altitude, size >= 30 ? int16_t(0xEEEE) : 0) << int(size);
        EXPECT_EQ(run.samples[0].depth, 0.0f) << int(size);
    }
    bytes[2] = 0xFF;
    // The size is stored low byte first, so it now says 65535 where only 90 bytes follow the
    // header. Without one whole record the file is refused.
    bytes[3] = 0xFF;  // a record size beyond the file
    EXPECT_FALSE(DecodeRunFile(bytes.data(), bytes.size(), run));
}

// A recording's name becomes one folder below B:\GPSData. Separators, colons, double dots and the
// empty name are refused by the check, the save and the load alike; ..\..\Sonar, for example,
// would lead out of GPSData.
TEST_F(GpsDataRecorderTest, RecordingNamesArePlainFolderNames)
{
    ASSERT_TRUE(InTask([] {
        auto& r = tGpsDataRecorder::The();
        for (const char* name : {"", "..", "a\\b", "a/b", "B:x", "x..y", "..\\..\\Sonar"}) {
            EXPECT_FALSE(GpsRecordingNamePlain(tString(name))) << name;
            EXPECT_FALSE(r.SaveConfig(tString(name), 1)) << name;
            EXPECT_FALSE(r.LoadRecording(tString(name))) << name;
        }
        EXPECT_TRUE(r.Snapshot().name.IsEmpty());
        EXPECT_TRUE(GpsRecordingNamePlain(tString("Ghost000")));
        // A config whose format or version is unknown is not loaded.
        ASSERT_TRUE(r.SaveConfig(tString("Bad"), 1));
        std::vector<uint8_t> config = EncodeConfig(tGpsConfig{});
        config[2] = 2;
        PutFile("B:\\GPSData\\Bad\\config.bin", config);
        // The name is cleared first, so that finding it empty afterwards shows the failed load set
        // nothing.
        r.Reset();
        EXPECT_FALSE(r.LoadRecording(tString("Bad")));
        EXPECT_TRUE(r.Snapshot().name.IsEmpty());
    }));
}

TEST_F(GpsDataRecorderTest, StartRecordingMakesANumberedGhostFolder)
{
    ASSERT_TRUE(InTask([] {
        auto& r = tGpsDataRecorder::The();
        // StartRecording answers 1 while the gate list is empty, as it is here and again after
        // ClearGates.
        EXPECT_EQ(r.StartRecording(1), 1);
        r.AddGate(At(0), At(10));
        r.ClearGates();
        EXPECT_EQ(r.StartRecording(1), 1);
        EXPECT_TRUE(r.Snapshot().suspended);
        ASSERT_TRUE(r.SetStartAndFinish(tString("Set"), kStart, 0.0, kStart, 0.0, 1));
        // Reset drops the name Set, so the next StartRecording makes a numbered folder of its own,
        // Ghost000 on this fresh card.
        r.Reset();
        EXPECT_EQ(r.StartRecording(2), 0);
        EXPECT_EQ(r.Snapshot().name, tString("Ghost000"));
        EXPECT_TRUE(Exists("B:\\GPSData\\Ghost000\\Config.bin"));
        r.Reset();
        ASSERT_TRUE(r.SetStartAndFinish(tString(""), kStart, 0.0, kStart, 0.0, 1) == false);
    }));
}

// The distance must stop at 2147483647 and not wrap, since a negative value would count as less
// than the 20 that re-arms a gate. Steps reach 10000000 units, whose square no longer fits in 32
// bits.
TEST_F(GpsDataRecorderTest, GateDistanceSaturatesOnHugeSteps)
{
    ASSERT_TRUE(InTask([] {
        SetCourse("Far", 1);
        Go(-100);
        Go(5000000);
        Go(-5000000);
        Go(5000000);
        EXPECT_EQ(tGpsDataRecorder::The().Snapshot().distance, std::numeric_limits<int32_t>::max());
    }));
}

TEST_F(GpsDataRecorderTest, DrawShowsGatesAndRuns)
{
    tCountedHandle surface;
    ASSERT_EQ(CreateSurface(PackSize(640, 480), false, kSurfaceOwn, surface), 0);
    gEastward = true;  // translucent lines across the screen blend into the picture
    ASSERT_TRUE(InTask([&] {
        SetCourse("Draw", 1);
        Go(-100);
        Go(-50);
        Go(50);
        Go(450);
        // The first run ended at 450. Going back to -50 starts a second one that is still running
        // at 200, so Draw has a best run and a running run at once.
        Go(300);
        Go(-50);
        Go(50);
        Go(200);
        const tMercatorPoint c = At(200);
        tMapViewport viewport;
        // 1000 units over 640 pixels give about 0.64 pixel per unit, with 200 in the middle at
        // column 320. The start gate falls near column 192 and the finish gate near 448.
        viewport.Setup(c.y - 500, c.x - 500, c.y + 500, c.x + 500, 641, 481, 0, 0, 0, 1.0f, false, 0, 0);
        tView view;
        view.SetSurface(surface);
        static_cast<tGraphicsContext*>(surface.Object().Get())->FillRect(0, 0, 639, 479, 20, 0);
        tGpsDataRecorder::The().Draw(viewport, view, {0, 0}, {0, 0}, kNoBestTime);
        const uint8_t* pixels = static_cast<tGraphicsContext*>(surface.Object().Get())->Pixels();
        int32_t counts[256] = {};
        for (int32_t i = 0; i < 640 * 480; ++i) ++counts[pixels[i]];
        EXPECT_GT(counts[2], 10);   // start gate
        EXPECT_GT(counts[1], 10);   // finish gate
        // The running run alone lies west of the start gate (columns 162-188
        // around row 240), translucent over the background.
        const uint8_t background = pixels[0];
        int32_t running = 0;
        // The running run begins at -50, near column 160, and the best run at 50, near column 224.
        // Columns 162 to 188 therefore miss both the best run and the start gate.
        for (int32_t y = 234; y <= 246; ++y) {
            for (int32_t x = 162; x <= 188; ++x) running += pixels[y * 640 + x] != background ? 1 : 0;
        }
        EXPECT_GT(running, 20);
        EXPECT_GT(counts[kCurrentRunColour], 10);  // the best run's ghost boat
    }));
}

}  // namespace
