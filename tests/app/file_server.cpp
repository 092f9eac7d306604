// The program's file server over its card image: files put on the card with
// mtools are listed and downloaded by python's ftplib and by curl, byte for
// byte as mtools copies them out again; everything that would leave the
// cards or change them is refused.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/oracle.h"
#include "support/program_run.h"

namespace {

// The byte offset of the first partition of the card image (its MBR entry).
int64_t FirstPartitionOffset(const std::string& image)
{
    const std::string head = ReadWholeFile(image).substr(0, 512);
    if (head.size() < 512) return -1;
    uint32_t lba = 0;
    for (int i = 3; i >= 0; --i) lba = lba << 8 | static_cast<uint8_t>(head[446 + 8 + i]);
    return static_cast<int64_t>(lba) * 512;
}

class FileServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveCommand("mcopy")) ORACLE_MISSING() << "mtools needed";
        folder = MakeScratchFolder("ftp");
        ASSERT_FALSE(folder.empty());
        // A first run makes the card image.
        ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off", "--keys",
                              "idle"}),
                  0);
        image = folder + "/DriveImage.bin";
        const int64_t offset = FirstPartitionOffset(image);
        ASSERT_GT(offset, 0);
        drive = image + "@@" + std::to_string(offset);
        // Files of a few sizes, one larger than a transfer's chunk.
        std::mt19937 random(7);
        const size_t sizes[] = {0, 1, 4096, 700001};
        for (size_t i = 0; i < std::size(sizes); ++i) {
            std::string bytes(sizes[i], '\0');
            for (char& c : bytes) c = static_cast<char>(random());
            const std::string source = folder + "/put" + std::to_string(i);
            std::ofstream(source, std::ios::binary) << bytes;
            // A known time the card keeps (-m), on an even second as the
            // card's clock counts in two-second steps.
            ASSERT_EQ(std::system(("touch -d @" + std::to_string(FileTime(i)) + " " + source).c_str()), 0);
            ASSERT_EQ(Mtools("mcopy -m -o " + source + " ::FILE" + std::to_string(i) + ".BIN"), 0);
        }
        // What the card holds, as mtools copies it out.
        expected = folder + "/expected";
        ASSERT_EQ(std::system(("mkdir -p " + expected).c_str()), 0);
        ASSERT_EQ(Mtools("mcopy -n '::*' " + expected + "/"), 0);
        // Named in upper case, as the card keeps short names.
        for (const auto& entry : std::filesystem::directory_iterator(expected)) {
            std::string name = entry.path().filename().string();
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            std::filesystem::rename(entry.path(), std::filesystem::path(expected) / name);
        }

        // The unit stays up for the clients (TearDown stops it).
        pid = StartProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "127.0.0.1:0",
                            "--keys", "wait 60000"},
                           folder + "/output.txt");
        ASSERT_GT(pid, 0);
        port = LoggedServerPort(folder, "file server: ftp://127.0.0.1:");
        ASSERT_NE(port, 0) << ReadWholeFile(folder + "/debug.txt");
    }
    void TearDown() override
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            (void)WaitProgram(pid);
        }
        if (!folder.empty()) RemoveScratchFolder(folder);
    }

    // The time given to card file i, seconds since 1970.
    static int64_t FileTime(size_t i) { return 1234567890 + static_cast<int64_t>(i) * 3217 * 86400 + 2 * i; }

    int Mtools(const std::string& command) const
    {
        return std::system(("TZ=UTC MTOOLS_SKIP_CHECK=1 " + command.substr(0, command.find(' ')) + " -i " + drive +
                            command.substr(command.find(' ')) + " > /dev/null 2>&1")
                               .c_str());
    }

    std::string folder, image, drive, expected;
    pid_t pid = -1;
    uint16_t port = 0;
};

TEST_F(FileServer, FtplibAndCurlGetTheCardFilesAndNothingElse)
{
    if (std::system("/usr/bin/python3 -c 'import ftplib' 2>/dev/null") != 0) ORACLE_MISSING() << "python3 needed";
    if (!HaveCommand("curl")) ORACLE_MISSING() << "curl needed";
    const std::string report = folder + "/ftplib.txt";
    const int rc = std::system(("/usr/bin/python3 " UNITSIM_SOURCE_DIR "/tests/app/data/ftp_check.py " +
                                std::to_string(port) + " " + expected + " > " + report + " 2>&1")
                                   .c_str());
    EXPECT_EQ(rc, 0) << ReadWholeFile(report);

    const std::string base = "ftp://127.0.0.1:" + std::to_string(port);
    for (int i = 0; i < 4; ++i) {
        const std::string name = "FILE" + std::to_string(i) + ".BIN";
        const std::string out = folder + "/curl-" + name;
        ASSERT_EQ(std::system(("curl -sS --max-time 20 -o " + out + " " + base + "/A/" + name).c_str()), 0) << name;
        EXPECT_EQ(ReadWholeFile(out), ReadWholeFile(expected + "/" + name)) << name;
    }
    // curl's own listing of the drive names every file.
    ASSERT_EQ(std::system(("curl -sS --max-time 20 -l -o " + folder + "/names.txt " + base + "/A/").c_str()), 0);
    const std::string names = ReadWholeFile(folder + "/names.txt");
    for (int i = 0; i < 4; ++i) EXPECT_NE(names.find("File" + std::to_string(i) + ".bin"), std::string::npos) << names;
    // curl cannot write a file.
    EXPECT_NE(std::system(("curl -sS --max-time 10 -T " + folder + "/put1 " + base + "/A/NEW.BIN 2>/dev/null").c_str()),
              0);
}

// curl -R sets the downloaded file's time from the server's MDTM answer.
TEST_F(FileServer, CurlTakesEachFilesCardTimeFromMdtm)
{
    if (!HaveCommand("curl")) ORACLE_MISSING() << "curl needed";
    const std::string base = "ftp://127.0.0.1:" + std::to_string(port) + "/A/";
    for (size_t i = 0; i < 4; ++i) {
        const std::string name = "FILE" + std::to_string(i) + ".BIN";
        const std::string out = folder + "/timed-" + name;
        ASSERT_EQ(std::system(("curl -sS -R --max-time 20 -o " + out + " " + base + name).c_str()), 0) << name;
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0) << name;
        EXPECT_EQ(static_cast<int64_t>(st.st_mtime), FileTime(i)) << name;
    }
    // A name the card does not hold has no time.
    EXPECT_NE(std::system(("curl -sS -R --max-time 10 -o /dev/null " + base + "NONE.BIN 2>/dev/null").c_str()), 0);
}

}  // namespace
