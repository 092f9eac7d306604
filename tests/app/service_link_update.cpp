// The PC sends the running unit an image on the serial service link
// (--service-port, serial port 1 behind a pseudo-terminal): the Software
// Update page comes up and shows the bytes received against the bytes
// announced with its bar; an image whose CRC does not match is told as
// "CRC Failed" once its last byte is in, an image for another product as
// "Wrong product (...)". (A sound image goes on to the flash-programming
// screen.) The bytes on the line are made by python3-crcmod (CRC-8/MAXIM
// of the header, CRC-16/ARC of the image), not by the unit's own code.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/gps_player.h"
#include "support/oracle.h"
#include "support/png_io.h"
#include "support/program_run.h"
#include "support/task_harness.h"

namespace {

constexpr uint8_t kBarBlue = 1;

bool WriteTo(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY);
    if (fd < 0) return false;
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::close(fd);
    return at == bytes.size();
}

std::vector<uint8_t> Shot(const std::string& path)
{
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    EXPECT_TRUE(ReadPng(path, width, height, pixels)) << path;
    if (width != 640 || height != 480) pixels.assign(640u * 480u, 0);
    return pixels;
}

int32_t CountInRow(const std::vector<uint8_t>& pixels, int32_t y, uint8_t c)
{
    int32_t n = 0;
    for (int32_t x = 0; x < 640; ++x) n += pixels[static_cast<size_t>(y * 640 + x)] == c ? 1 : 0;
    return n;
}

std::vector<uint8_t> Band(const std::vector<uint8_t>& pixels, int32_t y0, int32_t y1)
{
    return std::vector<uint8_t>(pixels.begin() + 640 * y0, pixels.begin() + 640 * y1);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs python3 with crcmod's header(n, guard) and image bytes at hand on
// body, which writes the files of the line into folder d. "ok" when done,
// "missing" without crcmod.
std::string MakeLineFiles(const std::string& folder, const std::string& body)
{
    const std::string script = folder + "/make.py";
    std::ofstream(script) << "import sys\n"
                             "try:\n"
                             "    import crcmod.predefined as p\n"
                             "except ImportError:\n"
                             "    print('missing'); sys.exit(0)\n"
                             "c8 = p.mkPredefinedCrcFun('crc-8-maxim')\n"
                             "c16 = p.mkPredefinedCrcFun('crc-16')\n"
                             "def header(n, guard):\n"
                             "    h = bytes([0xAA, 0x55, 2]) + n.to_bytes(3, 'big') + guard.to_bytes(2, 'big')\n"
                             "    return h + bytes([c8(h)])\n"
                             "image = bytes((i * 7 + (i >> 9)) & 0xFF for i in range(60000))\n"
                             "d = sys.argv[1]\n"
                          << body << "print('ok')\n";
    std::string answer;
    FILE* pipe = popen(("/usr/bin/python3 '" + script + "' '" + folder + "'").c_str(), "r");
    if (pipe == nullptr) return "no python3";
    char buffer[64] = {};
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) answer += buffer;
    pclose(pipe);
    if (answer.rfind("missing", 0) == 0) return "missing";
    return answer == "ok\n" ? "ok" : answer;
}

// The unit's screen once the PC's first part is in, and once its second is.
struct tLineShots {
    std::vector<uint8_t> early;
    std::vector<uint8_t> late;
};

// Runs the unit with its service link on serial port 2 behind a
// pseudo-terminal in folder. The PC writes the first line file (none when
// empty) once the unit is up and idle, and the second once the unit has shot
// its screen after the first. openAfterFirst: the first part leaves a
// transfer open, which keeps the unit busy until the rest has come.
void RunServiceLine(const std::string& folder, const std::string& first, const std::string& second, bool openAfterFirst,
                    tLineShots& shots)
{
    tPtyPair pair;
    ASSERT_TRUE(pair.Start(folder + "/com1", folder + "/pc"));
    auto shot = [&](const std::string& name) { return folder + "/" + name + ".png"; };
    // The PC's bytes come from outside the unit, which cannot wait for them:
    // each part is given time to come in (30008 bytes take about 1.3 s at
    // the rate the line is read) before the unit is waited for. While a
    // transfer is open the unit, looking for the rest on every step, is
    // never idle: its page is shot after that time alone.
    const std::string keys = "idle; shot " + shot("up") + "; wait 4000; " + (openAfterFirst ? "" : "idle; ") +
                             "shot " + shot("early") + "; wait 4000; idle; shot " + shot("late");
    const pid_t unit = StartProgram({kProgram, "--headless", "--data-dir", folder, "--service-port", "--serial",
                                     "2=" + folder + "/com1", "--keys", keys},
                                    folder + "/run.txt");
    ASSERT_GT(unit, 0);
    // Until the shot is written or the unit has ended (left to be reaped).
    auto shotTaken = [&](const std::string& name) {
        return WaitUntil(
            [&] {
                siginfo_t ended{};
                const bool gone = ::waitid(P_PID, static_cast<id_t>(unit), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                                  ended.si_pid == unit;
                return gone || ::access(shot(name).c_str(), F_OK) == 0;
            },
            120000);
    };
    EXPECT_TRUE(shotTaken("up"));
    if (!first.empty()) {
        EXPECT_TRUE(WriteTo(folder + "/pc", ReadFile(folder + "/" + first)));
    }
    EXPECT_TRUE(shotTaken("early"));
    EXPECT_TRUE(WriteTo(folder + "/pc", ReadFile(folder + "/" + second)));
    // program_run.h's default bound, given since gps_player.h has a
    // WaitProgram(pid) of its own.
    ASSERT_EQ(WaitProgram(unit, 150000), 0) << ReadFile(folder + "/run.txt");
    shots.early = Shot(shot("early"));
    shots.late = Shot(shot("late"));
}

}  // namespace

TEST(ServiceLinkUpdate, ThePageFollowsAnImageFromThePc)
{
    if (access("/usr/bin/python3", X_OK) != 0) ORACLE_MISSING() << "python3 needed";
    const std::string folder = MakeScratchFolder("servicelink");
    ASSERT_FALSE(folder.empty());
    // 60000 bytes announced: the first 30000 after the header, then the rest
    // with a CRC one bit off.
    const std::string made =
        MakeLineFiles(folder, "open(d + '/part1', 'wb').write(header(60000, 0x5538) + image[:30000])\n"
                              "open(d + '/part2', 'wb').write(image[30000:] + (c16(image) ^ 1).to_bytes(2, 'big'))\n");
    if (made == "missing") ORACLE_MISSING() << "python3-crcmod needed";
    ASSERT_EQ(made, "ok");
    tLineShots shots;
    RunServiceLine(folder, "part1", "part2", true, shots);
    ASSERT_FALSE(HasFatalFailure());

    const std::vector<uint8_t>& half = shots.early;
    const std::vector<uint8_t>& failed = shots.late;
    // The bar (rows 296-353) half filled, then full when every byte is in;
    // the page's title bar on both, and its lines (rows 24-64) differ.
    const int32_t barRow = 336;
    EXPECT_GT(CountInRow(half, barRow, kBarBlue), 200);
    EXPECT_LT(CountInRow(half, barRow, kBarBlue), 400);
    EXPECT_GT(CountInRow(failed, barRow, kBarBlue), 480);
    EXPECT_GT(CountInRow(half, 8, kBarBlue), 500);
    EXPECT_EQ(Band(half, 0, 20), Band(failed, 0, 20));
    EXPECT_NE(Band(half, 24, 64), Band(failed, 24, 64));
    if (!HasFailure()) RemoveScratchFolder(folder);
}

// An image for another product (guard 0x1234 where the unit takes 0x5538)
// is told on the page, whether it is the first transfer the page sees or
// comes after one that failed; the lines are the reviewed picture's.
TEST(ServiceLinkUpdate, AnImageForAnotherProductIsToldWrongProduct)
{
    if (access("/usr/bin/python3", X_OK) != 0) ORACLE_MISSING() << "python3 needed";
    struct tCase {
        const char* name;
        bool failedFirst;
    } cases[] = {
        {"first", false},
        {"after_failed", true},
    };
    for (const tCase& c : cases) {
        const std::string folder = MakeScratchFolder(std::string("wrongproduct_") + c.name);
        ASSERT_FALSE(folder.empty());
        // A 4000-byte image with a CRC one bit off for this unit, then 2000
        // bytes announced for another product.
        const std::string made =
            MakeLineFiles(folder, "open(d + '/failed', 'wb').write(header(4000, 0x5538) + image[:4000]"
                                  " + (c16(image[:4000]) ^ 1).to_bytes(2, 'big'))\n"
                                  "open(d + '/other', 'wb').write(header(2000, 0x1234) + image[:2000])\n");
        if (made == "missing") ORACLE_MISSING() << "python3-crcmod needed";
        ASSERT_EQ(made, "ok");
        tLineShots shots;
        RunServiceLine(folder, c.failedFirst ? "failed" : "", "other", false, shots);
        ASSERT_FALSE(HasFatalFailure()) << c.name;

        const std::vector<uint8_t>& before = shots.early;
        const std::vector<uint8_t>& after = shots.late;
        // The page is up (its title bar), and its lines (rows 24-64) tell.
        EXPECT_GT(CountInRow(after, 8, kBarBlue), 500) << c.name;
        const std::vector<uint8_t> lines = Band(after, 24, 64);
        EXPECT_EQ(CompareGoldenPicture("app", "service_link_wrong_product", 640, 40, lines.data()), "") << c.name;
        if (c.failedFirst) {
            EXPECT_GT(CountInRow(before, 8, kBarBlue), 500);
            EXPECT_NE(Band(before, 24, 64), lines) << "the failed image is told otherwise";
        }
        if (!HasFailure()) RemoveScratchFolder(folder);
    }
}
