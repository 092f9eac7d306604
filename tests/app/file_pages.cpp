// The file and card pages on the running unit: the demo card image (two FAT
// partitions) holds files put there with mtools; the keys open Browse Files
// from the main menu and copy, delete and format, send an image to
// "Communications Port 1", save and load user data, and an unformatted image
// replaces the card while the unit runs. mtools and fsck.fat read the card
// afterwards; python3-crcmod checks the image frame captured on a
// pseudo-terminal.
#include <algorithm>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/gps_player.h"
#include "support/oracle.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

// Sectors where the demo card's partitions start.
constexpr int64_t kFirstPartition = 2048;
constexpr int64_t kSecondPartition = 65536;

constexpr uint8_t kTitleBlue = 1;

const std::string kStillBoat = UNITSIM_SOURCE_DIR "/tests/app/data/copenhagen.nmea";
const std::string kGpxFixture = UNITSIM_SOURCE_DIR "/tests/userdata/fixtures/mixed.gpx";

// The start-up notices closed, then the main menu's last item (its list of
// files filled).
const std::string kStart = "idle; press EXIT; press EXIT";
const std::string kOpenBrowse = "press MENU; idle; press MENU; idle; press UP; press ENTER; idle";
// System Setup, then "Transfer My Data" (third from its end) or "Check Free
// Storage" (second from its end).
std::string OpenSystemSetupItem(int fromEnd)
{
    std::string keys = "press MENU; idle; press MENU; idle; ";
    for (int i = 0; i < 9; ++i) keys += "press DOWN; ";
    keys += "press RIGHT; idle; ";
    for (int i = 0; i < fromEnd; ++i) keys += "press UP; ";
    return keys + "press ENTER; idle";
}

std::string Repeat(const std::string& step, int times)
{
    std::string keys;
    for (int i = 0; i < times; ++i) keys += step + "; ";
    return keys;
}

bool HaveTool(const char* path)
{
    return access(path, X_OK) == 0;
}

// Runs a shell command; its standard output, and the exit status in status.
std::string Shell(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = popen(("MTOOLS_SKIP_CHECK=1 " + command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    const int rc = pclose(pipe);
    if (status != nullptr) *status = rc;
    return out;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class FilePagesRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool("/usr/bin/mdir") || !HaveTool("/usr/bin/mcopy")) {
            GTEST_SKIP() << (OraclesRequired() ? "" : "mtools needed");
        }
        folder = MakeScratchFolder("files");
        ASSERT_FALSE(folder.empty());
        card = folder + "/DriveImage.bin";
    }
    void TearDown() override
    {
        if (player > 0) {
            (void)::kill(player, SIGTERM);
            (void)WaitProgram(player, 5000);
        }
        if (!HasFailure()) RemoveScratchFolder(folder);
    }

    // The demo card as the unit makes it on its first run.
    // The unit's own new card; the demo stations library on the second
    // partition is taken off, so that the files the tests put there are the
    // only ones listed.
    void MakeDemoCard()
    {
        ASSERT_EQ(Run("idle"), 0);
        (void)Tool("mdel", kSecondPartition, "::/STATIONS.MV7");
    }

    // mtools on one partition of the card image.
    [[nodiscard]] std::string Partition(int64_t sector) const
    {
        return "'" + card + "@@" + std::to_string(sector * 512) + "'";
    }
    std::string Tool(const std::string& tool, int64_t sector, const std::string& args, int* status = nullptr)
    {
        return Shell(tool + " -i " + Partition(sector) + " " + args, status);
    }
    void PutFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        int status = 0;
        const std::string out = Tool("mcopy", kSecondPartition, "'" + path + "' ::/", &status);
        ASSERT_EQ(status, 0) << out;
    }
    // A file of the card, or "" when mcopy cannot read it.
    std::string GetFile(int64_t sector, const std::string& name)
    {
        const std::string out = folder + "/got.bin";
        std::remove(out.c_str());
        int status = 0;
        (void)Tool("mcopy", sector, "-n '::/" + name + "' '" + out + "'", &status);
        return status == 0 ? ReadFile(out) : std::string();
    }

    // Ends the cluster chain of a file in the root folder of a partition
    // halfway, in every copy of the allocation table: the catalogue still
    // gives its whole length, and reading stops short where the chain ends,
    // as on a damaged card.
    void CutChainHalfway(int64_t sector, const std::string& shortName)
    {
        std::fstream image(card, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(image.good());
        const int64_t base = sector * 512;
        auto read = [&](int64_t at, int bytes) {
            uint32_t v = 0;
            image.seekg(at);
            for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(image.get() & 0xFF) << (8 * i);
            return v;
        };
        const uint32_t bytesPerSector = read(base + 11, 2);
        const uint32_t perCluster = read(base + 13, 1);
        const uint32_t reserved = read(base + 14, 2);
        const uint32_t fats = read(base + 16, 1);
        const uint32_t rootEntries = read(base + 17, 2);
        const bool fat32 = read(base + 22, 2) == 0;
        const uint32_t fatSectors = fat32 ? read(base + 36, 4) : read(base + 22, 2);
        const uint32_t rootSectors = (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
        const int64_t fatAt = base + int64_t{reserved} * bytesPerSector;
        const int64_t dataAt = fatAt + (int64_t{fats} * fatSectors + rootSectors) * bytesPerSector;
        const int entry = fat32 ? 4 : 2;
        auto clusterAt = [&](uint32_t cluster) { return dataAt + int64_t{cluster - 2} * perCluster * bytesPerSector; };
        const int64_t rootAt = fat32 ? clusterAt(read(base + 44, 4))
                                     : fatAt + int64_t{fats} * fatSectors * bytesPerSector;
        uint32_t first = 0;
        for (uint32_t i = 0; i < 512 && first == 0; ++i) {
            image.seekg(rootAt + 32 * i);
            char name[11];
            image.read(name, 11);
            if (std::string(name, 11) == shortName) first = read(rootAt + 32 * i + 26, 2) | read(rootAt + 32 * i + 20, 2) << 16;
        }
        ASSERT_GE(first, 2u) << shortName;
        const uint32_t end = fat32 ? 0x0FFFFFF8 : 0xFFF8;
        std::vector<uint32_t> chain{first};
        while (chain.size() < 1000000) {
            const uint32_t next = read(fatAt + int64_t{chain.back()} * entry, entry) & (fat32 ? 0x0FFFFFFF : 0xFFFF);
            if (next < 2 || next >= end) break;
            chain.push_back(next);
        }
        ASSERT_GE(chain.size(), 4u);
        const uint32_t cut = chain[chain.size() / 2];
        for (uint32_t f = 0; f < fats; ++f) {
            image.seekp(fatAt + int64_t{f} * fatSectors * bytesPerSector + int64_t{cut} * entry);
            const char eoc[4] = {'\xFF', '\xFF', fat32 ? '\xFF' : '\x00', fat32 ? '\x0F' : '\x00'};
            image.write(eoc, entry);
        }
        ASSERT_TRUE(image.good());
    }

    int Run(const std::string& keys, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> argv = {kProgram, "--headless", "--data-dir", folder, "--keys", keys};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunProgram(argv, folder + "/run.txt");
    }

    [[nodiscard]] std::string ShotPath(const std::string& name) const { return folder + "/" + name + ".png"; }
    std::vector<uint8_t> Shot(const std::string& name)
    {
        std::vector<uint8_t> pixels;
        int32_t width = 0;
        int32_t height = 0;
        EXPECT_TRUE(ReadPng(ShotPath(name), width, height, pixels)) << name;
        if (width != 640 || height != 480) pixels.assign(640u * 480u, 0);
        return pixels;
    }
    // Pixels of colour c in a row of the shot between x0 and x1.
    int32_t CountInRow(const std::vector<uint8_t>& pixels, int32_t y, int32_t x0, int32_t x1, uint8_t c)
    {
        int32_t n = 0;
        for (int32_t x = x0; x < x1; ++x) n += pixels[static_cast<size_t>(y * 640 + x)] == c ? 1 : 0;
        return n;
    }

    std::string folder;
    std::string card;
    pid_t player = -1;
};

// Copy with its progress bar (a live GPS and the sonar's chart running): the
// copy on the other partition is byte-equal to its source; a second copy of
// the same name is refused and leaves it as it was; a read-only file is not
// deleted, another file is.
TEST_F(FilePagesRun, CopiesAndDeletesFilesOfTheCard)
{
    MakeDemoCard();
    std::string big(12 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
    PutFile("big.bin", big);
    PutFile("locked.txt", "keep me\n");
    PutFile("spare.txt", "delete me\n");
    (void)Tool("mattrib", kSecondPartition, "+r ::/locked.txt");

    tPtyPair pair;
    ASSERT_TRUE(pair.Start(folder + "/gps", folder + "/peer"));
    tGpsPlayerOptions options;
    player = StartGpsPlayer(folder + "/peer", options, kStillBoat);
    ASSERT_GT(player, 0);
    const std::string copy = "press DOWN; press DOWN; press ENTER; idle; press DOWN; press ENTER 30";
    const std::string remove = "press DOWN; press DOWN; press RIGHT; press ENTER; idle; press LEFT; press ENTER; idle";
    // The progress page stands only while the copy runs, a fraction of a
    // second; the copy keeps the unit busy all that time, so an idle wait
    // would only end after it: the progress shot is taken a short time
    // into the copy.
    const std::string keys = "fix; idle; press EXIT; press EXIT; press EXIT; idle; " + kOpenBrowse + "; shot " +
                             ShotPath("browse") + "; press ENTER; idle; shot " + ShotPath("file") + "; " + copy +
                             "; wait 150; shot " + ShotPath("progress") + "; idle; shot " + ShotPath("copied") + "; " +
                             copy + "; idle; shot " + ShotPath("exists") +
                             "; press EXIT; press EXIT; press EXIT; idle; press DOWN; press ENTER; idle; " + remove +
                             "; shot " + ShotPath("readonly") + "; press EXIT; press EXIT; idle; press DOWN; "
                             "press ENTER; idle; " + remove;
    ASSERT_EQ(Run(keys, {"--serial", "1=" + folder + "/gps"}), 0);

    EXPECT_EQ(GetFile(kFirstPartition, "big.bin"), big);
    EXPECT_EQ(GetFile(kSecondPartition, "big.bin"), big);
    EXPECT_EQ(GetFile(kSecondPartition, "locked.txt"), "keep me\n");
    EXPECT_EQ(GetFile(kSecondPartition, "spare.txt"), "");
    // The progress page stood over the copy page (its title bar in the
    // middle of the screen) while the copy ran, and both were gone after.
    EXPECT_GT(CountInRow(Shot("progress"), 190, 180, 460, kTitleBlue), 200);
    EXPECT_LT(CountInRow(Shot("copied"), 190, 180, 460, kTitleBlue), 50);
    if (HaveTool("/usr/sbin/fsck.fat")) {
        const std::string image = folder + "/first.img";
        (void)Shell("dd if='" + card + "' of='" + image + "' bs=512 skip=" + std::to_string(kFirstPartition) +
                    " count=63488 status=none");
        int status = 0;
        const std::string out = Shell("/usr/sbin/fsck.fat -n '" + image + "'", &status);
        EXPECT_EQ(status, 0) << out;
    }
}

// A copy whose source stops short midway (the card's allocation chain of
// the file ends halfway): the progress page turns into "Copy Error" and
// stays until EXIT closes it; nothing of the copy is left on the other
// partition, which stays clean.
TEST_F(FilePagesRun, ACopyThatFailsMidwayShowsCopyError)
{
    MakeDemoCard();
    std::string big(6 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 2);
    PutFile("broken.bin", big);
    CutChainHalfway(kSecondPartition, "BROKEN  BIN");
    const std::string copy = "press ENTER; idle; press DOWN; press DOWN; press ENTER; idle; press DOWN; press ENTER 30";
    // The error page is left alone for a time before it is shot again: it
    // must not close by itself.
    const std::string keys = kStart + "; " + kOpenBrowse + "; " + copy + "; idle; shot " + ShotPath("error") +
                             "; wait 1500; idle; shot " + ShotPath("held") + "; press EXIT; idle; shot " +
                             ShotPath("closed");
    ASSERT_EQ(Run(keys), 0);

    EXPECT_EQ(GetFile(kFirstPartition, "broken.bin"), "");
    const std::vector<uint8_t> error = Shot("error");
    // The progress page stays after the copy failed, retitled "Copy Error"
    // with its bar where the read broke off (a reviewed golden of the
    // pop-up); it does not close by itself; EXIT closes it.
    EXPECT_GT(CountInRow(error, 190, 180, 460, kTitleBlue), 200);
    constexpr int32_t kLeft = 168, kTop = 180, kRight = 472, kBottom = 276;
    ASSERT_GE(error.size(), size_t{640} * kBottom);
    std::vector<uint8_t> popup;
    for (int32_t y = kTop; y < kBottom; ++y)
        popup.insert(popup.end(), error.begin() + 640 * y + kLeft, error.begin() + 640 * y + kRight);
    EXPECT_EQ(CompareGoldenPicture("app", "copy_error_popup", kRight - kLeft, kBottom - kTop, popup.data()), "")
        << folder;
    auto band = [](const std::vector<uint8_t>& pixels, int32_t y0, int32_t y1) {
        return std::vector<uint8_t>(pixels.begin() + 640 * y0, pixels.begin() + 640 * y1);
    };
    EXPECT_EQ(band(error, 170, 310), band(Shot("held"), 170, 310));
    EXPECT_NE(band(error, 170, 310), band(Shot("closed"), 170, 310));
    if (HaveTool("/usr/sbin/fsck.fat")) {
        const std::string image = folder + "/first.img";
        (void)Shell("dd if='" + card + "' of='" + image + "' bs=512 skip=" + std::to_string(kFirstPartition) +
                    " count=63488 status=none");
        int status = 0;
        const std::string out = Shell("/usr/sbin/fsck.fat -n '" + image + "'", &status);
        EXPECT_EQ(status, 0) << out;
    }
}

// A card whose partitions hold no volume: the prompt formats it as "Card 1";
// the hidden zoom sequence lists the internal drive 0, which is formatted as
// "Card 2". Both volumes are clean for fsck.fat.
TEST_F(FilePagesRun, FormatPromptLabelsTheCardsInTurn)
{
    if (!HaveTool("/usr/bin/mlabel") || !HaveTool("/usr/sbin/fsck.fat")) {
        if (OraclesRequired()) FAIL() << "mtools and dosfstools needed";
        GTEST_SKIP() << "mtools and dosfstools needed";
    }
    MakeDemoCard();
    // Keep the partition table, empty the partitions.
    (void)Shell("dd if='" + card + "' of='" + folder + "/mbr.bin' bs=512 count=1 status=none");
    (void)Shell("rm -f '" + card + "'; cp '" + folder + "/mbr.bin' '" + card + "'; truncate -s 64M '" + card + "'");
    const std::string yes = "press ENTER; idle; press LEFT; press ENTER; idle";
    // A wrong key in the middle of the sequence cancels it.
    const std::string wrong = "press ZIN; press ZIN; press ZOUT; press ZIN; press ZOUT; press ZOUT; idle";
    const std::string hidden = Repeat("press ZIN", 2) + Repeat("press ZOUT", 2) + Repeat("press ZIN", 2) + "idle";
    const std::string keys = kStart + "; press EXIT; press EXIT; " + kOpenBrowse + "; shot " +
                             ShotPath("unformatted") + "; " + yes + "; shot " + ShotPath("card1") + "; " + wrong +
                             "; shot " + ShotPath("wrong") + "; " + hidden + "; shot " + ShotPath("hidden") + "; " +
                             yes + "; shot " + ShotPath("card2");
    ASSERT_EQ(Run(keys), 0);
    EXPECT_NE(Tool("mlabel", kSecondPartition, "-s ::").find("Card 1"), std::string::npos);
    EXPECT_NE(Tool("mlabel", kFirstPartition, "-s ::").find("Card 2"), std::string::npos);
    // The same page after the wrong sequence; the help callout beneath the
    // drive list comes and goes with the time keys were last pressed, so its
    // rows are left out.
    std::vector<uint8_t> wrongShot = Shot("wrong");
    std::vector<uint8_t> card1Shot = Shot("card1");
    ASSERT_EQ(wrongShot.size(), card1Shot.size());
    ASSERT_GE(wrongShot.size(), 640u * 145u);
    std::fill(wrongShot.begin() + 640 * 86, wrongShot.begin() + 640 * 145, 0);
    std::fill(card1Shot.begin() + 640 * 86, card1Shot.begin() + 640 * 145, 0);
    EXPECT_EQ(wrongShot, card1Shot);
    for (const auto& [sector, count] : {std::pair<int64_t, int64_t>{kFirstPartition, 63488},
                                        std::pair<int64_t, int64_t>{kSecondPartition, 65536}}) {
        const std::string image = folder + "/part.img";
        (void)Shell("dd if='" + card + "' of='" + image + "' bs=512 skip=" + std::to_string(sector) +
                    " count=" + std::to_string(count) + " status=none");
        int status = 0;
        const std::string out = Shell("/usr/sbin/fsck.fat -n '" + image + "'", &status);
        EXPECT_EQ(status, 0) << sector << ": " << out;
    }
}

// WAYPOINT released five times in a row on an image file asks first, and
// "Yes" sends the frame on "Communications Port 1" (four releases, then
// DOWN, count for nothing).
TEST_F(FilePagesRun, SendsAFramedImageOnCommunicationsPort1)
{
    if (access("/usr/bin/python3", X_OK) != 0) ORACLE_MISSING() << "python3 needed";
    MakeDemoCard();
    std::string image(70000, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 31 + (i >> 8));
    PutFile("q74image.bin", image);
    tPtyPair pair;
    ASSERT_TRUE(pair.Start(folder + "/com1", folder + "/peer"));
    const std::string frame = folder + "/frame.bin";
    const pid_t reader = SpawnProgram({"sh", "-c", "exec cat '" + folder + "/peer' > '" + frame + "'"});
    ASSERT_GT(reader, 0);
    // The frame goes out on the host line from a thread of the emulator,
    // which the unit's idle state does not cover: the run goes on for a time
    // after "Yes" so that the whole frame is written before the port closes.
    const std::string keys = kStart + "; " + kOpenBrowse + "; shot " + ShotPath("before") + "; " +
                             Repeat("press WAYPOINT", 4) + "press DOWN; press WAYPOINT; idle; shot " + ShotPath("one") +
                             "; " + Repeat("press WAYPOINT", 4) + "idle; shot " + ShotPath("question") +
                             "; press LEFT; press ENTER; idle; wait 2000";
    ASSERT_EQ(Run(keys, {"--serial", "2=" + folder + "/com1"}), 0);
    (void)::kill(reader, SIGTERM);
    (void)WaitProgram(reader, 5000);
    const std::string script = folder + "/check.py";
    std::ofstream(script) << "import sys\n"
                             "try:\n"
                             "    import crcmod.predefined as p\n"
                             "except ImportError:\n"
                             "    print('missing'); sys.exit(0)\n"
                             "d = open(sys.argv[1], 'rb').read()\n"
                             "src = open(sys.argv[2], 'rb').read()\n"
                             "n = len(src)\n"
                             "c8 = p.mkPredefinedCrcFun('crc-8-maxim')\n"
                             "c16 = p.mkPredefinedCrcFun('crc-16')\n"
                             "ok = len(d) == n + 11 and d[:3] == b'\\xaa\\x55\\x02' and "
                             "int.from_bytes(d[3:6], 'big') == n and d[6] == 1 and d[7] == 0 and "
                             "c8(d[:8]) == d[8] and d[9:9 + n] == src and "
                             "c16(src) == int.from_bytes(d[9 + n:11 + n], 'big')\n"
                             "print('ok' if ok else 'bad %d' % len(d))\n";
    // DOWN started the count again: one release after it asked nothing.
    EXPECT_EQ(Shot("one"), Shot("before"));
    EXPECT_NE(Shot("question"), Shot("before"));
    const std::string answer = Shell("/usr/bin/python3 '" + script + "' '" + frame + "' '" + folder + "/q74image.bin'");
    if (answer.rfind("missing", 0) == 0) ORACLE_MISSING() << "python3-crcmod needed";
    EXPECT_EQ(answer, "ok\n");
}

// "Play" on a sonar chart log closes File Information and Browse Files and
// plays the log, whose positions drive the GPS simulator: the map page
// shows its "Simulating" title bar where it had none.
// The unit raises "Simulator Mode" over the page when its first demo period
// ends (4 s of its time after start) while the position is simulated, and
// next only minutes later; the walk lets that moment pass before "Play", so
// the notice does not come up in the middle of it.
TEST_F(FilePagesRun, PlaysASonarChartLog)
{
    MakeDemoCard();
    PutFile("dive.slg", ReadFile(std::string(UNITSIM_BINARY_DIR) + "/src/app/Default Chart.slg"));
    const std::string keys = kStart + "; idle; shot " + ShotPath("map") + "; " + kOpenBrowse + "; press ENTER; idle; "
                             "press DOWN; idle; shot " + ShotPath("play") + "; wait 5000; press ENTER; idle; press EXIT; "
                             "idle; shot " + ShotPath("playing") + "; " + kOpenBrowse + "; press ENTER; idle; "
                             "press DOWN; idle; shot " + ShotPath("stop") + "; press ENTER; idle; "
                             "press EXIT; idle; " + kOpenBrowse + "; press ENTER; idle; press DOWN; idle; "
                             "shot " + ShotPath("again");
    ASSERT_EQ(Run(keys), 0);
    // The top row right of the menu: the map's own picture before, the
    // title bar after.
    EXPECT_LT(CountInRow(Shot("map"), 8, 330, 630, kTitleBlue), 50);
    EXPECT_GT(CountInRow(Shot("playing"), 8, 330, 630, kTitleBlue), 250);
    // File Information's action: "Stop" while the log plays, and "Play"
    // again once it was pressed (the window's rows of the three shots).
    auto window = [&](const std::string& name) {
        const std::vector<uint8_t> pixels = Shot(name);
        std::vector<uint8_t> rows;
        for (int32_t y = 80; y < 400; ++y) {
            rows.insert(rows.end(), pixels.begin() + y * 640 + 130, pixels.begin() + y * 640 + 510);
        }
        return rows;
    };
    EXPECT_NE(window("stop"), window("play"));
    EXPECT_EQ(window("again"), window("play"));
}

// A sonar colour file: "Load" takes a good one and closes File Information
// and Browse Files; a cut one is refused with a message over the page.
TEST_F(FilePagesRun, LoadsASonarColourFile)
{
    MakeDemoCard();
    // One band of two keys (black to orange), as the file layout has it.
    auto put16 = [](std::string& b, int v) { b += char(v & 0xFF), b += char((v >> 8) & 0xFF); };
    auto put32 = [](std::string& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF);
    };
    std::string colours;
    for (int v : {2, 0, 0, 0, 2, 0, 0, 2, 0}) put16(colours, v);
    for (uint32_t v : {0u, 0xFFu, 0u, 0u, 0xFFFFFFu, 0u}) put32(colours, v);
    put16(colours, 0);
    put32(colours, 0);
    put16(colours, 255);
    put32(colours, 0xFF8000);
    PutFile("sunset.lcf", colours);
    PutFile("broken.lcf", colours.substr(0, 10));
    const std::string load = "press DOWN; press ENTER; idle";
    const std::string keys = kStart + "; " + kOpenBrowse + "; shot " + ShotPath("browse") + "; press ENTER; idle; " +
                             load + "; shot " + ShotPath("loaded") + "; press EXIT; idle; " + kOpenBrowse +
                             "; press DOWN; press ENTER; idle; " + load + "; shot " + ShotPath("refused");
    ASSERT_EQ(Run(keys), 0);
    // Browse Files' title bar across the top row: there before, gone after
    // the good file; back with the message beneath it after the cut one.
    EXPECT_GT(CountInRow(Shot("browse"), 8, 330, 630, kTitleBlue), 250);
    EXPECT_LT(CountInRow(Shot("loaded"), 8, 330, 630, kTitleBlue), 50);
    // The error's title bar over File Information.
    EXPECT_GT(CountInRow(Shot("refused"), 206, 160, 480, kTitleBlue), 250);
    EXPECT_EQ(CountInRow(Shot("browse"), 206, 160, 480, kTitleBlue), 0);
}

// A new card: its two volumes are named apart (the unit's own "Zuderi",
// the map volume "Vendrask", as the map pages call maps on a card), its
// files carry the day the card was made, and the map folder beside the
// program, when there is none, is no drive: RIGHT on the drive list comes
// back to the one card volume listed.
TEST_F(FilePagesRun, DrivesAreNamedApartAndFilesCarryADate)
{
    auto today = [] {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        (void)gmtime_r(&now, &utc);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
        return std::string(text);
    };
    const std::string before = today();
    const std::string keys = kStart + "; " + kOpenBrowse + "; press UP; idle; shot " + ShotPath("drives") +
                             "; press RIGHT; idle; shot " + ShotPath("right") + "; press DOWN; press ENTER; idle; shot " +
                             ShotPath("info") + "; press DOWN; press DOWN; press ENTER; idle; shot " + ShotPath("copy");
    ASSERT_EQ(Run(keys), 0);
    const std::string after = today();
    EXPECT_EQ(Shot("drives"), Shot("right"));

    // The demo stations file's date, as mtools reads it, is the day the
    // card was made; File Information writes a date (text in the date
    // label's place, 144, 176 in the 377 x 321 page, centred).
    const std::string listing = Tool("mdir", kSecondPartition, "::/STATIONS.MV7");
    EXPECT_TRUE(listing.find(before) != std::string::npos || listing.find(after) != std::string::npos) << listing;
    const std::vector<uint8_t> info = Shot("info");
    constexpr int32_t kDateLeft = 131 + 144, kDateTop = 79 + 176;
    const uint8_t ground = info[640 * (kDateTop + 12) + kDateLeft - 4];
    int32_t ink = 0;
    for (int32_t y = kDateTop; y < kDateTop + 25; ++y)
        for (int32_t x = kDateLeft; x < kDateLeft + 225; ++x) ink += info[640 * y + x] != ground ? 1 : 0;
    EXPECT_GT(ink, 50);

    // Copy To names the source "Zuderi [c:]" and the other volume
    // "Vendrask" (reviewed goldens of the two texts).
    const std::vector<uint8_t> copy = Shot("copy");
    auto region = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
        std::vector<uint8_t> out;
        for (int32_t y = top; y < bottom; ++y)
            out.insert(out.end(), copy.begin() + 640 * y + left, copy.begin() + 640 * y + right);
        return out;
    };
    const std::vector<uint8_t> from = region(134, 220, 330, 248);
    EXPECT_EQ(CompareGoldenPicture("app", "copy_from_drive_name", 330 - 134, 248 - 220, from.data()), "");
    const std::vector<uint8_t> to = region(146, 286, 240, 310);
    EXPECT_EQ(CompareGoldenPicture("app", "copy_to_drive_name", 240 - 146, 310 - 286, to.data()), "");

    // The map volume lists its demo files with their CRCs for the factory's
    // hard drive test: product class 18, then each file's "A:\" path and
    // the CRC-32 of its first and last 512 bytes (zlib's reckoning).
    const std::string list = GetFile(kFirstPartition, "HDVINFO0.HDV");
    ASSERT_GE(list.size(), 4u);
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(list[at + size_t(k)]);
        return v;
    };
    EXPECT_EQ(u32(0), 18u);
    std::vector<std::string> listed;
    for (size_t at = 4; at + 4 <= list.size();) {
        const uint32_t length = u32(at);
        ASSERT_LE(at + 8 + length, list.size());
        const std::string path = list.substr(at + 4, length);
        const uint32_t crc = u32(at + 4 + length);
        at += 8 + length;
        ASSERT_EQ(path.rfind("A:\\", 0), 0u) << path;
        listed.push_back(path.substr(3));
        const std::string copy = folder + "/listed.bin";
        const std::string bytes = GetFile(kFirstPartition, path.substr(3));
        EXPECT_FALSE(bytes.empty()) << path;
        std::ofstream(copy, std::ios::binary) << bytes;
        const std::string reckoned =
            Shell("python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); "
                  "w=d if len(d)<=512 else d[:512]+d[-512:]; print(zlib.crc32(w))\" '" + copy + "'");
        EXPECT_EQ(reckoned, std::to_string(crc) + "\n") << path;
    }
    EXPECT_FALSE(listed.empty());
}

// Transfer My Data: "Data.usr" saved; asked before it is saved again, "No"
// keeps it; a GPX file made by gpsbabel is loaded, and the next save holds
// its waypoints.
TEST_F(FilePagesRun, SavesAndLoadsUserData)
{
    MakeDemoCard();
    PutFile("mixed.gpx", ReadFile(kGpxFixture));
    const std::string transfer = OpenSystemSetupItem(3);
    const std::string save = "press ENTER; idle; press DOWN; press DOWN; press ENTER; idle";
    const std::string toItem = transfer.substr(0, transfer.rfind("press ENTER"));
    std::string keys = kStart + "; " + toItem + "idle; shot " + ShotPath("menus") + "; press ENTER; idle; shot " +
                       ShotPath("question") + "; " + save + "; shot " + ShotPath("saved") +
                       "; press EXIT; press EXIT; idle";
    ASSERT_EQ(Run(keys), 0);
    const std::string first = GetFile(kSecondPartition, "Data.usr");
    ASSERT_FALSE(first.empty());
    // While the direction question is up the page paints nothing, and
    // nothing is shaded for it: where its rectangle (425 x 292, centred)
    // lies above and left of the question, the menus show as before.
    {
        const std::vector<uint8_t> menus = Shot("menus");
        const std::vector<uint8_t> question = Shot("question");
        constexpr int32_t kLeft = 107, kTop = 94, kRight = 532, kBottom = 386;
        constexpr int32_t kQuestionLeft = 121, kQuestionTop = 175;
        int32_t changed = 0;
        for (int32_t y = kTop; y < kBottom; ++y) {
            for (int32_t x = kLeft; x < (y < kQuestionTop ? kRight : kQuestionLeft); ++x)
                changed += menus[y * 640 + x] != question[y * 640 + x] ? 1 : 0;
        }
        EXPECT_EQ(changed, 0);
    }

    // Again, answering "No" to the overwrite question.
    keys = kStart + "; " + transfer + "; " + save + "; shot " + ShotPath("overwrite") +
           "; press ENTER; idle; press EXIT; press EXIT; idle";
    ASSERT_EQ(Run(keys), 0);
    EXPECT_EQ(GetFile(kSecondPartition, "Data.usr"), first);

    // Load the GPX file (listed first, before "Data.usr"), then save over
    // "Data.usr" with "Yes".
    keys = kStart + "; " + transfer + "; press RIGHT; press ENTER; idle; shot " + ShotPath("load") +
           "; press DOWN; press ENTER; idle; shot " + ShotPath("loaded");
    ASSERT_EQ(Run(keys), 0);
    keys = kStart + "; " + transfer + "; " + save + "; press LEFT; press ENTER; idle";
    ASSERT_EQ(Run(keys), 0);
    const std::string second = GetFile(kSecondPartition, "Data.usr");
    EXPECT_GT(second.size(), first.size());
    EXPECT_EQ(GetFile(kSecondPartition, "Data.tmp"), "");
}

// A "Data.usr" of another version is refused with its message, and the
// store is left as it was: saving again writes the unit's own archive.
TEST_F(FilePagesRun, LoadOfAnotherVersionIsRefused)
{
    MakeDemoCard();
    const std::string transfer = OpenSystemSetupItem(3);
    const std::string save = "press ENTER; idle; press DOWN; press DOWN; press ENTER; idle";
    ASSERT_EQ(Run(kStart + "; " + transfer + "; " + save + "; press EXIT; press EXIT; idle"), 0);
    const std::string own = GetFile(kSecondPartition, "Data.usr");
    ASSERT_GT(own.size(), 4u);
    // The same archive stamped with version 3.
    std::string other = own;
    other[0] = 3;
    other[1] = 0;
    (void)Tool("mdel", kSecondPartition, "::/Data.usr");
    PutFile("Data.usr", other);
    const std::string load = "press RIGHT; press ENTER; idle; press DOWN; press ENTER; idle";
    ASSERT_EQ(Run(kStart + "; " + transfer + "; " + load + "; shot " + ShotPath("refused")), 0);
    (void)Tool("mdel", kSecondPartition, "::/Data.usr");
    PutFile("Data.usr", own);
    ASSERT_EQ(Run(kStart + "; " + transfer + "; " + load + "; shot " + ShotPath("loaded")), 0);
    // The version message is two lines across the whole screen; the
    // notice of the good archive one short line in the middle: their title
    // bars at the same height.
    EXPECT_GT(CountInRow(Shot("refused"), 210, 0, 640, kTitleBlue), 580);
    const std::vector<uint8_t> loaded = Shot("loaded");
    EXPECT_GT(CountInRow(loaded, 210, 100, 540, kTitleBlue), 380);
    EXPECT_EQ(CountInRow(loaded, 210, 0, 90, kTitleBlue), 0);
}

// Without a usable card Transfer My Data says so and closes: after EXIT on
// the message the menu is back.
TEST_F(FilePagesRun, TransferWithoutACardIsRefused)
{
    (void)Shell("head -c 16777216 /dev/zero > '" + card + "'");
    const std::string keys = kStart + "; press EXIT; press EXIT; " + OpenSystemSetupItem(3) + "; shot " +
                             ShotPath("refused") + "; press EXIT; idle; shot " + ShotPath("after");
    ASSERT_EQ(Run(keys), 0);
    EXPECT_GT(CountInRow(Shot("refused"), 212, 240, 400, kTitleBlue), 100);
    EXPECT_LT(CountInRow(Shot("after"), 212, 240, 400, kTitleBlue), 20);
}

// A card image that holds no FAT volume when the unit starts, an empty
// file too, is told as one put in while it runs: once the two start-up
// notices are closed the pop-up stands beneath them (its title bar in the
// middle of the screen), and EXIT closes it. The file is left as it was.
TEST_F(FilePagesRun, AnUnformattedCardAtStartOpensThePopup)
{
    const struct {
        const char* legend;
        int64_t bytes;
    } cases[] = {
        {"16 MB of zeros", 16777216},
        {"an empty file", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        (void)Shell("head -c " + std::to_string(c.bytes) + " /dev/zero > '" + card + "'");
        const std::string keys = kStart + "; idle; shot " + ShotPath("popup") + "; press EXIT; idle; shot " +
                                 ShotPath("closed");
        ASSERT_EQ(Run(keys), 0);
        EXPECT_GT(CountInRow(Shot("popup"), 226, 200, 440, kTitleBlue), 200);
        EXPECT_LT(CountInRow(Shot("closed"), 226, 200, 440, kTitleBlue), 50);
        struct stat status {};
        ASSERT_EQ(stat(card.c_str(), &status), 0);
        EXPECT_EQ(status.st_size, c.bytes);
    }
}

// An unformatted image put in place of the card while the unit runs opens
// the pop-up (title bar in the middle of the screen); Check Free Storage
// opens over the map.
TEST_F(FilePagesRun, UnformattedCardOpensThePopup)
{
    MakeDemoCard();
    const std::string fresh = folder + "/fresh.bin";
    (void)Shell("head -c 16777216 /dev/zero > '" + fresh + "'");
    // Once the notices are closed and the map stands, the script shoots
    // "ready" and the test puts the unformatted image in the card's place.
    // The unit looks at the card once a second: the script gives the swap
    // and that look a time before it waits for the pop-up.
    const std::string ready = ShotPath("ready");
    const std::string keys = kStart + "; idle; shot " + ready + "; wait 3000; idle; shot " + ShotPath("popup") +
                             "; press EXIT; press EXIT; idle; shot " + ShotPath("closed") + "; " +
                             OpenSystemSetupItem(2) + "; shot " + ShotPath("storage");
    std::atomic<bool> ended{false};
    std::thread swap([&] {
        for (; !ended.load(); usleep(10 * 1000)) {
            if (access(ready.c_str(), F_OK) == 0) {
                (void)std::rename(fresh.c_str(), card.c_str());
                return;
            }
        }
    });
    const int code = RunProgram({kProgram, "--headless", "--data-dir", folder, "--keys", keys}, folder + "/run.txt");
    ended = true;
    swap.join();
    ASSERT_EQ(code, 0);
    // The pop-up's title bar: 56 + w wide around x = 320, above y = 235.
    const std::vector<uint8_t> popup = Shot("popup");
    EXPECT_GT(CountInRow(popup, 226, 200, 440, kTitleBlue), 200);
    EXPECT_LT(CountInRow(Shot("closed"), 226, 200, 440, kTitleBlue), 50);
}

}  // namespace
