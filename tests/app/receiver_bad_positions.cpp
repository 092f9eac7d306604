// A receiver whose position cannot be taken: a longitude of 180 degrees and
// 30 minutes in its RMC, GGA and GLL; a malformed RMC in a second without a
// GGA; a malformed RMC sent before the good GGA of its second. Each is fed,
// with valid checksums, between stretches of good fixes of a moving boat,
// beside a receiver that sends void sentences over the same stretch. On
// "Communications Port 1" (NMEA 0183 Output on) every RMC the unit sends is
// read back by pynmea2: one with status A carries the time and the position
// of a good fix the receiver sent, never a later time (a held fix goes out
// under its own time), so nothing of the bad stretch goes out as a live fix;
// and the fix is lost ("V") before the good fixes come back, as with the void
// sentences. The screen, read through the unit's web server, shows the
// "Position Lost" pop-up (its box narrower than "Position Acquired"'s) while
// the bad positions come in.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/gps_player.h"
#include "support/nmea_output_on.h"
#include "support/oracle.h"
#include "support/program_run.h"
#include "support/test_time.h"

namespace {

// The sentence with its checksum and CR LF.
std::string Sentence(const std::string& body)
{
    unsigned check = 0;
    for (size_t i = 1; i < body.size(); ++i) check ^= static_cast<unsigned char>(body[i]);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", check);
    return body + tail;
}

// Epoch i of the feed: 12:30:00 + i s UTC on 15 Dec 2026, the boat at
// 50 15.000 N 4 45.000 W moving 0.001 minutes south and west a second.
constexpr int kFirstSecond = 12 * 3600 + 30 * 60;

std::string Clock(int i)
{
    const int s = kFirstSecond + i;
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%02d", s / 3600, s / 60 % 60, s % 60);
    return text;
}

double LatitudeMinutes(int i)
{
    return 15.0 - 0.001 * i;
}

double LongitudeMinutes(int i)
{
    return 45.0 + 0.001 * i;
}

std::string Latitude(int i)
{
    char text[16];
    std::snprintf(text, sizeof text, "50%06.3f", LatitudeMinutes(i));
    return text;
}

std::string Longitude(int i)
{
    char text[16];
    std::snprintf(text, sizeof text, "004%06.3f", LongitudeMinutes(i));
    return text;
}

std::string GoodGga(int i)
{
    return "$GPGGA," + Clock(i) + ".000," + Latitude(i) + ",N," + Longitude(i) + ",W,1,08,0.9,3.0,M,0.0,M,,";
}

std::string GoodRmc(int i)
{
    return "$GPRMC," + Clock(i) + ".000,A," + Latitude(i) + ",N," + Longitude(i) + ",W,4.00,200.00,151226,,";
}

// The epoch's RMC with a letter among its latitude's digits.
std::string MalformedRmc(int i)
{
    std::string latitude = Latitude(i);
    latitude[2] = 'A';
    return "$GPRMC," + Clock(i) + ".000,A," + latitude + ",N," + Longitude(i) + ",W,4.00,200.00,151226,,";
}

// The sentences of a bad epoch, in the order sent.
using tBadEpoch = std::vector<std::string> (*)(int i);

struct tCase {
    const char* what;
    tBadEpoch bad;
};

const tCase kCases[] = {
    {"a longitude of 180 30 W in RMC, GGA and GLL",
     [](int i) {
         const std::string lat = Latitude(i);
         return std::vector<std::string>{
             "$GPGGA," + Clock(i) + ".000," + lat + ",N,18030.0000,W,1,08,0.9,3.0,M,0.0,M,,",
             "$GPGLL," + lat + ",N,18030.0000,W," + Clock(i) + ".000,A",
             "$GPRMC," + Clock(i) + ".000,A," + lat + ",N,18030.0000,W,4.00,200.00,151226,,"};
     }},
    {"a malformed RMC in a second without a GGA", [](int i) { return std::vector<std::string>{MalformedRmc(i)}; }},
    {"a malformed RMC before the good GGA of its second",
     [](int i) { return std::vector<std::string>{MalformedRmc(i), GoodGga(i)}; }},
    {"void sentences",
     [](int i) {
         return std::vector<std::string>{"$GPGGA," + Clock(i) + ".000,,,,,0,00,,,M,,M,,",
                                         "$GPRMC," + Clock(i) + ".000,V,,,,,,,151226,,"};
     }},
};

// The RMCs a port carried from byte `from` on: time (hhmmss) and status.
struct tRmcSeen {
    std::string time, status;
};

std::vector<tRmcSeen> RmcsFrom(const std::string& carried, size_t from)
{
    std::vector<tRmcSeen> out;
    for (size_t at = carried.find("$GPRMC,", from); at != std::string::npos; at = carried.find("$GPRMC,", at + 1)) {
        const size_t end = carried.find('\n', at);
        if (end == std::string::npos) break;
        std::vector<std::string> f;
        std::stringstream split(carried.substr(at, end - at));
        for (std::string field; std::getline(split, field, ',');) f.push_back(field);
        if (f.size() > 2) out.push_back({f[1], f[2]});
    }
    return out;
}

// The title band of an alarm pop-up, read from the web server's picture by
// Pillow: the pixels of its dark blue in rows 204..216 at three spans. The
// "Position Lost" box fills the middle span only; the wider "Position
// Acquired" box reaches into both side spans.
const char* const kPopupScript =
    "import sys\n"
    "from PIL import Image\n"
    "im = Image.open(sys.argv[1]).convert('RGB')\n"
    "def blue(x0, x1):\n"
    "    n = 0\n"
    "    for y in range(204, 217):\n"
    "        for x in range(x0, x1):\n"
    "            r, g, b = im.getpixel((x, y))\n"
    "            n += r < 60 and g < 60 and b > 80\n"
    "    return n\n"
    "print(blue(172, 197), blue(205, 434), blue(442, 465))\n";

// The RMCs of what a port carried (its whole lines), decoded by pynmea2 with
// their checksums: "hhmmss status latitude longitude" (degrees) a line, or
// "bad" and the line.
const char* const kDecodeScript =
    "import sys, pynmea2\n"
    "for line in open(sys.argv[1], errors='replace'):\n"
    "    if not line.endswith('\\n') or not line.startswith('$GPRMC'):\n"
    "        continue\n"
    "    line = line.strip()\n"
    "    try:\n"
    "        m = pynmea2.parse(line, check=True)\n"
    "        print(m.timestamp.strftime('%H%M%S'), m.status, '%.7f' % m.latitude, '%.7f' % m.longitude)\n"
    "    except Exception:\n"
    "        print('bad', line)\n";

// One run of the unit with the receiver the test plays itself, an epoch a
// second, and NMEA 0183 output on port 1.
class tRun {
public:
    tRun(const std::string& dir, const tCase& c) : mDir(dir), mCase(c) {}
    ~tRun()
    {
        if (mFeed >= 0) ::close(mFeed);
        for (const pid_t pid : {mUnit, mReader}) {
            if (pid > 0) {
                (void)::kill(pid, SIGTERM);
                (void)WaitProgram(pid, 60000);
            }
        }
    }

    // Starts the unit: once the first fixes are in, the start-up notices and
    // "Position Acquired" closed, the map page is shot (the test's sign that
    // the keys are done), and the unit runs on until the test ends it.
    bool Start(uint16_t& webPort)
    {
        if (!mGps.Start(mDir + "/gps", mDir + "/gpspeer") || !mPort.Start(mDir + "/port", mDir + "/portpeer")) {
            return false;
        }
        mFeed = ::open((mDir + "/gpspeer").c_str(), O_WRONLY | O_NOCTTY);
        mReader = StartProgram({"/bin/cat", mDir + "/portpeer"}, mDir + "/out.txt");
        const std::string keys = "fix; idle; " + Presses("EXIT", 4) + "idle; shot " + mDir + "/ready.png; wait 600000";
        mUnit = StartProgram({kProgram, "--headless", "--data-dir", mDir + "/data", "--http", "127.0.0.1:0", "--serial",
                              "1=" + mDir + "/gps", "--serial", "2=" + mDir + "/port", "--keys", keys},
                             mDir + "/said.txt");
        if (mFeed < 0 || mReader <= 0 || mUnit <= 0) return false;
        webPort = LoggedServerPort(mDir + "/data", "web server: http://127.0.0.1:");
        return webPort != 0;
    }

    // Sends an epoch a second, good or bad, until done() holds (checked
    // between the epochs as often as it runs) or the deadline passes.
    bool FeedUntil(bool good, int64_t deadlineMs, const std::function<bool()>& done)
    {
        using namespace std::chrono;
        const auto end = steady_clock::now() + milliseconds(ScaledDeadlineMs(deadlineMs));
        auto due = steady_clock::now();
        while (steady_clock::now() < end) {
            if (steady_clock::now() >= due) {
                const std::vector<std::string> sentences =
                    good ? std::vector<std::string>{GoodGga(mNext), GoodRmc(mNext)} : mCase.bad(mNext);
                for (const std::string& s : sentences) {
                    const std::string line = Sentence(s);
                    if (::write(mFeed, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
                }
                mGood.push_back(good);
                ++mNext;
                due = std::max(due + seconds(1), steady_clock::now());
            }
            if (done()) return true;
            std::this_thread::sleep_for(milliseconds(100));
        }
        return false;
    }

    [[nodiscard]] std::string Carried() const { return ReadWholeFile(mDir + "/out.txt"); }
    [[nodiscard]] bool GoodEpoch(int i) const { return i >= 0 && i < static_cast<int>(mGood.size()) && mGood[i]; }

    // Ends the unit; its exit code.
    int End()
    {
        (void)::kill(mUnit, SIGTERM);
        const int code = WaitProgram(mUnit, 60000);
        mUnit = -1;
        (void)::kill(mReader, SIGTERM);
        (void)WaitProgram(mReader, 5000);
        mReader = -1;
        return code;
    }

private:
    std::string mDir;
    const tCase& mCase;
    tPtyPair mGps, mPort;
    int mFeed = -1;
    pid_t mUnit = -1, mReader = -1;
    int mNext = 0;
    std::vector<bool> mGood;
};

TEST(ReceiverBadPositions, ABadPositionGoesOutAsAVoidStepAndLosesTheFix)
{
    if (std::system("/usr/bin/python3 -c 'import pynmea2, PIL' 2>/dev/null") != 0) {
        ORACLE_MISSING() << "python3-nmea2 and python3-pil are needed (scripts/install-deps)";
    }
    if (!ToolPresent("curl")) ORACLE_MISSING() << "curl is needed (scripts/install-deps)";
    const std::string folder = MakeScratchFolder("badpositions");
    ASSERT_FALSE(folder.empty());
    {
        std::ofstream(folder + "/popup.py") << kPopupScript;
        std::ofstream(folder + "/decode.py") << kDecodeScript;
    }

    ASSERT_TRUE(SwitchNmeaOutputOn(folder, folder + "/settings")) << "socat is needed: " << folder;

    for (size_t n = 0; n < std::size(kCases); ++n) {
        const tCase& c = kCases[n];
        SCOPED_TRACE(c.what);
        const std::string dir = folder + "/case" + std::to_string(n);
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "' && cp -r '" + folder + "/settings' '" + dir + "/data'").c_str()), 0);
        tRun run(dir, c);
        uint16_t webPort = 0;
        ASSERT_TRUE(run.Start(webPort)) << dir;

        // Good fixes until the keys are done and the port carries them.
        const bool following = run.FeedUntil(true, 150000, [&] {
            size_t live = 0;
            for (const tRmcSeen& r : RmcsFrom(run.Carried(), 0)) live += r.status == "A" ? 1 : 0;
            return live >= 2 && PathExists(dir + "/ready.png");
        });
        ASSERT_TRUE(following) << "no fix went out, or the keys did not end: " << dir;

        // The bad positions until the port says the fix is lost and the
        // screen shows "Position Lost".
        const size_t badFrom = run.Carried().size();
        bool lostOnPort = false;
        bool lostOnScreen = false;
        const std::string jpeg = dir + "/screen.jpg";
        const std::string fetch = "curl -s --max-time 10 -o '" + jpeg + "' http://127.0.0.1:" +
                                  std::to_string(webPort) + "/screen.jpg";
        (void)run.FeedUntil(false, 40000, [&] {
            for (const tRmcSeen& r : RmcsFrom(run.Carried(), badFrom)) lostOnPort = lostOnPort || r.status == "V";
            if (!lostOnScreen && std::system(fetch.c_str()) == 0) {
                int left = -1, middle = -1, right = -1;
                std::istringstream counts(RunWithInput("/usr/bin/python3 '" + folder + "/popup.py' '" + jpeg + "'", ""));
                counts >> left >> middle >> right;
                lostOnScreen = middle > 2000 && left >= 0 && left < 60 && right >= 0 && right < 60;
                if (lostOnScreen) (void)std::rename(jpeg.c_str(), (dir + "/lost.jpg").c_str());
            }
            return lostOnPort && lostOnScreen;
        });
        EXPECT_TRUE(lostOnPort) << "no RMC with status V while the bad positions came: " << dir;
        EXPECT_TRUE(lostOnScreen) << "no \"Position Lost\" on the screen while the bad positions came: " << dir;

        // Good fixes again until the port carries a live one.
        const size_t goodFrom = run.Carried().size();
        const bool back = run.FeedUntil(true, 60000, [&] {
            for (const tRmcSeen& r : RmcsFrom(run.Carried(), goodFrom)) {
                if (r.status == "A") return true;
            }
            return false;
        });
        EXPECT_TRUE(back) << "no live fix went out after the bad positions: " << dir;
        EXPECT_EQ(run.End(), 0) << dir;

        // Every RMC, decoded: a live one is a good fix of the receiver, under
        // its own time and at its own position.
        const std::string decoded = RunWithInput("/usr/bin/python3 '" + folder + "/decode.py' '" + dir + "/out.txt'", "");
        std::istringstream lines(decoded);
        size_t live = 0;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string time, status;
            double latitude = 0.0, longitude = 0.0;
            fields >> time >> status >> latitude >> longitude;
            ASSERT_NE(time, "bad") << line;
            if (status != "A") continue;
            ++live;
            const int i = (std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(2, 2)) * 60 +
                           std::stoi(time.substr(4, 2))) - kFirstSecond;
            EXPECT_TRUE(run.GoodEpoch(i)) << "a live fix under the time of no good fix: " << line << " in " << dir;
            if (!run.GoodEpoch(i)) continue;
            EXPECT_NEAR(latitude, 50.0 + LatitudeMinutes(i) / 60.0, 1e-6) << line;
            EXPECT_NEAR(longitude, -(4.0 + LongitudeMinutes(i) / 60.0), 1e-6) << line;
        }
        EXPECT_GE(live, 3u) << dir;
    }
    if (!HasFailure()) RemoveScratchFolder(folder);
}

}  // namespace
