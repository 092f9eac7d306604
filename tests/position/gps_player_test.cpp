// The GPS service behind the serial server on a pseudo-terminal, fed by the
// GPS player: fixes from a gpsbabel capture of a generated track, checked
// against the capture (positions) and against GeographicLib's GeodSolve on
// consecutive track points (speed and course); and a binary receiver that
// is asked to switch, is configured, and then sends binary fixes; and the
// player replaying a short capture with its times moving on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/serial_port.h"
#include "kernel/service_registry.h"
#include "platform/host_clock.h"
#include "platform/host_thread.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_state.h"
#include "position/serial/serial_server.h"
#include "support/gps_player.h"
#include "support/oracle.h"
#include "support/task_harness.h"

namespace {

// Fix records carry latitude, longitude and heading in radians, while the capture, the track and
// GeodSolve use degrees. Values from a fix are multiplied by this before they are compared.
constexpr double kDegreesPerRadian = 57.29577951308232;

// Degrees, unlike the position in a fix record, which is in radians.
struct tPoint {
    double lat;
    double lon;
};

// The RMC positions of the capture, in degrees.
std::vector<tPoint> CapturePositions()
{
    // Capture order is kept, so index i is epoch i. The first test uses the same index for the
    // track segment that starts at that epoch.
    std::vector<tPoint> out;
    for (const tCaptureEpoch& e : GpsPlayerCaptureEpochs()) out.push_back({e.lat, e.lon});
    return out;
}

// Picks the points out of the track's XML with a regular expression, so it relies on lat standing
// before lon with one space between them. A track that can't be opened gives an empty list, which
// later shows up as too few GeodSolve answers.
std::vector<tPoint> TrackPoints()
{
    std::ifstream in(GpsPlayerTrack());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::regex point(R"re(<trkpt lat="([-0-9.]+)" lon="([-0-9.]+)")re");
    std::vector<tPoint> out;
    // The iterator refers to text and point without copying them, so both are named locals that
    // outlive the loop.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), point); it != std::sregex_iterator(); ++it) {
        out.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
    }
    return out;
}

// GeodSolve -i on consecutive points: {azimuth at the start (deg), distance (m)}.
std::vector<std::pair<double, double>> Inverse(const std::vector<tPoint>& points)
{
    // mkstemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/unitsim-geod-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    // Just the name is needed from here on; the stream below opens the file again by path.
    close(fd);
    {
        // The inner block closes the stream, and so flushes it, before GeodSolve reads the file.
        std::ofstream out(name);
        // Ten significant digits leave eight decimals on a latitude such as 50.12345678, which is
        // about a millimetre on the ground.
        out.precision(10);
        // Written as i + 1 < size() because size() - 1 would wrap around for an empty list. N
        // points give N - 1 segments.
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            out << points[i].lat << ' ' << points[i].lon << ' ' << points[i + 1].lat << ' ' << points[i + 1].lon
                << '\n';
        }
    }
    std::vector<std::pair<double, double>> result;
    // The shell starts even when GeodSolve is missing. Reading then ends at once and the result is
    // empty, which the caller catches by checking its size.
    FILE* pipe = popen((std::string("GeodSolve -i -p 6 < ") + name).c_str(), "r");
    if (pipe != nullptr) {
        double azi1 = 0, azi2 = 0, s12 = 0;
        while (std::fscanf(pipe, "%lf %lf %lf", &azi1, &azi2, &s12) == 3) result.emplace_back(azi1, s12);
        pclose(pipe);
    }
    unlink(name);
    return result;
}

// Joins the whole chain: the player writes to one end of the pseudo-terminal, the serial server
// has the other end as port 0, mail for the GPS service lands in mGps, mState handles it, and the
// fixes it publishes arrive in mFixes. The server and player run in real time, while the service
// advances when Run pumps its mail.
class GpsPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before the directory is made, so mDir is still empty if the test stops here and
        // TearDown removes nothing.
        if (!PathExists("/usr/bin/socat")) ORACLE_MISSING() << "socat is not installed";
        char pattern[] = "/tmp/unitsim-gps-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Set after mkdtemp has succeeded; TearDown takes a non-empty mDir to mean that there is a
        // directory to remove.
        mDir = pattern;
        ASSERT_TRUE(mPair.Start(mDir + "/unit", mDir + "/player"));
        for (int i = 0; i < kSerialPortCount; ++i) SerialPortSetDevice(i, "");
        ASSERT_TRUE(SerialPortSetDevice(0, (mDir + "/unit").c_str()));
        tSerialServerHooks hooks = DefaultSerialServerHooks();
        // Real sleeping, because the player is a separate process that keeps to the host's clock.
        hooks.sleep = [](int32_t ms) { HostSleepMs(ms); };
        hooks.runMode = [] { return int32_t{0}; };
        mServer = std::make_unique<tSerialServer>(hooks);
        InTask([&] {
            // The state gets a raw pointer to the server, so the server has to be built first.
            mState = std::make_unique<tGpsState>(tGpsStateHooks{DefaultGpsStateHooks().tickCount, mServer.get()});
            mGps = std::make_unique<tMailbox>();
            mFixes = std::make_unique<tMailbox>();
            (void)RegisterService(kServiceGps, kServicePriority, mGps->Handle());
            // The mailbox is registered as the GPS service before the server is told of it, and
            // both come before Start.
            mServer->OnServiceRegistered(kServiceGps);
            mServer->Start(kMailboxNone, 0);
            mState->Subscribe(eGpsList::kFix, 5, mFixes->Handle());
        });
    }

    void TearDown() override
    {
        // The ports are closed while the server still exists. The mailboxes are then destroyed
        // inside a task, as they were created, and not later by the fixture's own destructor.
        SerialPortsCloseAll();
        InTask([&] {
            mServer.reset();
            mState.reset();
            mGps.reset();
            mFixes.reset();
        });
        if (!mDir.empty()) {
            // Results are ignored, since a name may not exist; the record file, for example,
            // belongs to the binary test. The names must be gone before rmdir, which refuses a
            // directory with anything in it.
            for (const char* name : {"/unit", "/player", "/record"}) unlink((mDir + name).c_str());
            rmdir(mDir.c_str());
        }
    }

    // Runs the GPS service's mail until the player ends; the fixes published.
    std::vector<tGpsFixRecord> Run(pid_t player)
    {
        std::vector<tGpsFixRecord> fixes;
        int status = -1;
        // The waiter stores status before it sets this flag, and status is read after the join, so
        // the plain int needs no lock.
        std::atomic<bool> ended{false};
        // Requests are handled before the fix mailbox is drained, so fixes published by this pass
        // can be collected in the same pass.
        auto pump = [&] {
            InTask([&] {
                for (tSharedRef<tMail>& mail : Drain(*mGps)) {
                    ++mRequests;
                    mState->HandleMail(*mail);
                }
                for (tSharedRef<tMail>& mail : Drain(*mFixes)) {
                    if (const auto* m = dynamic_cast<const tGpsFixMail*>(mail.Get())) fixes.push_back(m->fix);
                }
            });
        };
        // Waiting for the player blocks, so it gets its own thread. The mail has to keep flowing
        // meanwhile, because a binary receiver expects to be switched and configured while it
        // plays.
        std::thread waiter([&] {
            status = WaitProgram(player);
            ended = true;
        });
        while (!ended) {
            pump();
            HostSleepMs(5);
        }
        waiter.join();
        // The player's last bytes may still be on their way through the server when it exits,
        // hence a short wait and one more pass.
        HostSleepMs(50);
        pump();
        EXPECT_EQ(status, 0);
        // Tells a chain that delivered no mail at all from one whose mail held no usable fix.
        // These checks are EXPECT because the ASSERT macros need a function that returns void.
        EXPECT_GT(mRequests, 0);
        return fixes;
    }

    int mRequests = 0;
    std::string mDir;
    tPtyPair mPair;
    std::unique_ptr<tSerialServer> mServer;
    std::unique_ptr<tGpsState> mState;
    std::unique_ptr<tMailbox> mGps;
    std::unique_ptr<tMailbox> mFixes;
};

TEST_F(GpsPlayerTest, NmeaFixesMatchTheCaptureAndGeodesicSpeedAndCourse)
{
    tGpsPlayerOptions options;
    options.rate = 10;
    options.count = 25;
    const std::vector<tGpsFixRecord> fixes = Run(StartGpsPlayer(mDir + "/player", options));
    const std::vector<tPoint> capture = CapturePositions();
    const std::vector<tPoint> track = TrackPoints();
    const std::vector<std::pair<double, double>> inverse = Inverse(track);
    // A loaded host may hand several sentences to one read and lose one to
    // the framer's bound; each fix is matched to its epoch by position.
    ASSERT_GE(fixes.size(), 20u);
    // Indexes 0 to 24 are used below, so the track needs at least 26 points.
    ASSERT_GE(inverse.size(), 25u) << "GeodSolve gave no answer";
    for (const tGpsFixRecord& f : fixes) {
        const double lat = f.position.latitude * kDegreesPerRadian;
        const double lon = f.position.longitude * kDegreesPerRadian;
        // Finds the epoch by position, to within 1e-6 degrees, about 11 cm of latitude. If nothing
        // matches, i ends at 25 and the assertion stops the test before inverse[i] is read.
        size_t i = 0;
        while (i < 25 && !(std::fabs(lat - capture[i].lat) < 1e-6 && std::fabs(lon - capture[i].lon) < 1e-6)) ++i;
        ASSERT_LT(i, 25u) << lat << " " << lon << " is no position of the capture";
        EXPECT_EQ(f.valid, 1) << i;
        // Track points count as one second apart, so the distance in metres is also metres per
        // second. A segment of 2 m gives 2 / 1852 * 3600 = 3.89 knots.
        const double knots = inverse[i].second / 1852.0 * 3600.0;
        // One percent plus a hundredth of a knot: at 4 knots the allowance is 0.05.
        EXPECT_NEAR(f.speed, knots, 0.01 * knots + 0.01) << i;
        double azimuth = inverse[i].first;
        // GeodSolve gives azimuths from -180 to 180 and the fix a heading from 0 to 360, so -160
        // becomes 200.
        if (azimuth < 0) azimuth += 360.0;
        EXPECT_NEAR(f.heading * kDegreesPerRadian, azimuth, 0.3) << i;
    }
}

TEST_F(GpsPlayerTest, ABinaryReceiverSwitchesWhenAskedIsConfiguredAndSendsFixes)
{
    tGpsPlayerOptions options;
    options.rate = 10;
    options.count = 30;
    options.binary = true;
    options.record = mDir + "/record";
    options.waitSwitch = 2;
    const std::vector<tGpsFixRecord> fixes = Run(StartGpsPlayer(mDir + "/player", options));
    EXPECT_EQ(mServer->receiverSpeaksNmea, 0);

    std::ifstream in(options.record, std::ios::binary);
    // Built from iterators over a binary stream, so zero bytes inside the frames are kept.
    const std::string sent((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The search for frames starts at the switch request, so the ids below come from what was sent
    // after it.
    const size_t rbin = sent.find("$PRWIIPRO,,RBIN*");
    ASSERT_NE(rbin, std::string::npos);
    std::vector<int> ids;
    // A frame starts with FF 81, followed by its id with the low byte first: C5 04 is 0x04C5, or
    // 1221. The at + 4 bound leaves out a frame cut off before its id is complete.
    for (size_t at = sent.find("\xFF\x81", rbin); at != std::string::npos && at + 4 <= sent.size();
         at = sent.find("\xFF\x81", at + 2)) {
        // Without the casts a signed char such as C5 would widen to a negative number and spoil
        // the combined value.
        ids.push_back(static_cast<uint8_t>(sent[at + 2]) | (static_cast<uint8_t>(sent[at + 3]) << 8));
    }
    ASSERT_GE(ids.size(), 4u);
    // Compares the first four ids in order; further frames may follow.
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.begin() + 4), (std::vector<int>{1221, 1217, 1005, 1214}));

    const std::vector<tPoint> capture = CapturePositions();
    int binaryFixes = 0;
    for (const tGpsFixRecord& f : fixes) {
        if (!f.spare) continue;  // set by the binary path only
        ++binaryFixes;
        bool found = false;
        for (const tPoint& p : capture) {
            found = found || (std::fabs(f.position.latitude * kDegreesPerRadian - p.lat) < 1e-6 &&
                              std::fabs(f.position.longitude * kDegreesPerRadian - p.lon) < 1e-6);
        }
        EXPECT_TRUE(found) << f.position.latitude * kDegreesPerRadian << " " << f.position.longitude * kDegreesPerRadian;
    }
    // Without this floor the loop would also pass when no binary fix had arrived.
    EXPECT_GE(binaryFixes, 10);
}

// The RMC sentences the player writes to the other end of a pseudo-terminal
// until it ends.
std::vector<std::string> PlayedRmc(const std::string& dir, const tGpsPlayerOptions& options, const std::string& capture)
{
    tPtyPair pair;
    if (!pair.Start(dir + "/unit", dir + "/player")) return {};
    // Opened before the player starts, so its first sentences have a reader. O_NONBLOCK makes read
    // return when nothing is waiting, so that the loop can also look at the process.
    const int fd = open((dir + "/unit").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {};
    const pid_t player = StartGpsPlayer(dir + "/player", options, capture);
    std::string bytes;
    char chunk[512];
    int status = -1;
    for (bool running = player > 0; running;) {
        // The exit is checked before the read. When the player is found to have ended, the read
        // below still runs once more and picks up its last bytes. If it failed to start, the loop
        // is skipped and status -1 fails the check after it.
        running = waitpid(player, &status, WNOHANG) == 0;
        for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(n));
        if (running) HostSleepMs(5);
    }
    close(fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> out;
    std::stringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        // A match at position 0 is a prefix test. Cutting at the asterisk drops the checksum and
        // the line ending, so neither is compared.
        if (line.rfind("$GPRMC,", 0) == 0) out.push_back(line.substr(0, line.find('*')));
    }
    return out;
}

// Empty fields in the middle are kept, so a field's index stays fixed: 0 is the sentence name, 1
// the time, 3 the latitude and 9 the date. An empty field after the last comma is not returned.
std::vector<std::string> Fields(const std::string& sentence)
{
    std::vector<std::string> f;
    std::stringstream ss(sentence);
    for (std::string item; std::getline(ss, item, ',');) f.push_back(item);
    return f;
}

TEST(GpsPlayerReplay, ReplaysTheCaptureWithTimesMovingOnAcrossMidnight)
{
    if (!PathExists("/usr/bin/socat")) ORACLE_MISSING() << "socat is not installed";
    char pattern[] = "/tmp/unitsim-gpsloop-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // Three fixes a second apart, the last one a second before midnight.
    const std::string capture = dir + "/capture.nmea";
    {
        std::ofstream out(capture);
        out << "$GPRMC,235957.000,A,5015.000,N,00445.000,W,4.00,200.00,311224,,*00\n"
               "$GPGGA,235957.000,5015.000,N,00445.000,W,1,08,0.9,3.000,M,0.0,M,,*00\n"
               "$GPRMC,235958.000,A,5014.999,N,00445.001,W,4.00,200.00,311224,,*00\n"
               "$GPRMC,235959.000,A,5014.998,N,00445.002,W,4.00,200.00,311224,,*00\n";
    }
    // Positions repeat on each pass while the clock runs on, so fix 3 has the first latitude again
    // with a new time.
    const char* const latitudes[] = {"5015.000", "5014.999", "5014.998"};
    struct tCase {
        // With count 0 the loops decide: 3 passes of 3 fixes give 9. A positive count decides
        // instead: 5 with one loop runs into a second pass, and 2 stops inside the first.
        int loop, count;
        std::vector<std::string> clock;  // HHMMSS.sss,DDMMYY of each RMC in order
    } const cases[] = {
        {1, 0, {"235957.000,311224", "235958.000,311224", "235959.000,311224"}},
        {3, 0, {"235957.000,311224", "235958.000,311224", "235959.000,311224", "000000.000,010125",
                "000001.000,010125", "000002.000,010125", "000003.000,010125", "000004.000,010125",
                "000005.000,010125"}},
        {1, 5, {"235957.000,311224", "235958.000,311224", "235959.000,311224", "000000.000,010125",
                "000001.000,010125"}},
        {1, 2, {"235957.000,311224", "235958.000,311224"}},
    };
    for (const tCase& c : cases) {
        tGpsPlayerOptions options;
        // The expected times still step by one second per fix at this rate.
        options.rate = 50;
        options.loop = c.loop;
        options.count = c.count;
        const std::vector<std::string> rmc = PlayedRmc(dir, options, capture);
        // Must stop the case on a mismatch, because the loop below indexes the expected clocks by
        // the played sentences.
        ASSERT_EQ(rmc.size(), c.clock.size()) << "loop " << c.loop << " count " << c.count;
        for (size_t i = 0; i < rmc.size(); ++i) {
            const std::vector<std::string> f = Fields(rmc[i]);
            ASSERT_GE(f.size(), 10u) << rmc[i];
            // Time and date are compared together, so 235959.000 on 311224 has to be followed by
            // 000000.000 on 010125, with day, month and year all carried.
            EXPECT_EQ(f[1] + "," + f[9], c.clock[i]) << "loop " << c.loop << " count " << c.count << " fix " << i;
            EXPECT_EQ(f[3], latitudes[i % 3]) << rmc[i];
        }
    }
    // The capture file has to go first, since rmdir needs an empty directory.
    unlink(capture.c_str());
    rmdir(dir.c_str());
}

}  // namespace
