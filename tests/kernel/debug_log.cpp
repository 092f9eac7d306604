// The debug log ring, its file and its serial echo; the BMP writer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/debug_log.h"
#include "kernel/host_helpers.h"

namespace {

// Sink for the serial echo. The fixture points it at its own vector, installs Echo as the log's
// serial writer, and the tests then compare three views of the same messages: the ring's indexes
// and lines, the text in a temporary file, and the pieces that arrive here. It is null outside a
// test, so Echo may only be installed while it is set.
std::vector<std::string>* gEchoed = nullptr;

// Each call adds one element, so the tests can count the writes as well as compare their text.
void Echo(const char* bytes, int32_t length)
{
    gEchoed->emplace_back(bytes, static_cast<size_t>(length));
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/unitsim-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/debug.txt";
        // Set before the writer is installed: the flush below may call Echo at once, and Echo
        // dereferences this pointer.
        gEchoed = &echoed;
        LogSetSerialWriter(Echo);
        // Send whatever earlier tests left pending, then start quiet.
        LogSetDebugSwitches(1, 0);
        LogFlushToSerial();
        LogSetDebugSwitches(0, 0);
        // The flush above may have echoed lines of earlier tests into the vector.
        echoed.clear();
        LogSetFilePath(path.c_str());
    }

    void TearDown() override
    {
        // Lets go of the file before its folder is removed. The writer is taken out before gEchoed
        // becomes null, for the same reason as in SetUp.
        LogSetFilePath(nullptr);
        LogSetSerialWriter(nullptr);
        gEchoed = nullptr;
        std::system(("rm -rf " + dir).c_str());
    }

    std::string dir;
    std::string path;
    std::vector<std::string> echoed;
};

TEST_F(DebugLogTest, HundredLinesWithoutEchoWrapTheRingAndDropTheOldestPendingLine)
{
    const int start = LogRingWriteIndex();
    ASSERT_EQ(LogRingSendIndex(), start);
    for (int i = 0; i < 100; ++i) LogMessage("line %d", i);
    EXPECT_EQ(LogRingWriteIndex(), start);
    EXPECT_EQ(LogRingSendIndex(), (start + 1) % kLogRingLines);

    // The second switch alone is enough to let the echo through; SetUp uses the first one.
    LogSetDebugSwitches(0, 1);
    LogFlushToSerial();
    ASSERT_EQ(echoed.size(), 99u);
    EXPECT_EQ(echoed.front(), "line 1");
    EXPECT_EQ(echoed.back(), "line 99");
    EXPECT_EQ(LogRingSendIndex(), LogRingWriteIndex());

    std::string expected;
    for (int i = 0; i < 100; ++i) expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(DebugLogTest, NoEchoWhileBothSwitchesAreOff)
{
    LogMessage("quiet");
    LogFlushToSerial();
    EXPECT_TRUE(echoed.empty());
}

TEST_F(DebugLogTest, LongLinesAreCutTo149Characters)
{
    const std::string longText(300, 'x');
    LogMessage("%s", longText.c_str());
    char line[kLogLineBytes];
    // The newest line is one before the write index. Adding kLogRingLines - 1 instead of
    // subtracting 1 keeps the index from going negative when the write index is 0.
    LogRingCopyLine((LogRingWriteIndex() + kLogRingLines - 1) % kLogRingLines, line);
    EXPECT_EQ(std::string(line), std::string(149, 'x'));
    std::string written(149, 'x');
    written += '\n';
    EXPECT_EQ(ReadFile(path), written);
}

TEST_F(DebugLogTest, TheFileIsPrivateAndNeverReachedThroughASymlink)
{
    LogMessage("first");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string target = dir + "/elsewhere.txt";
    { std::ofstream(target) << "keep\n"; }
    // The name must be free before the symlink can take it. The next message then finds a link
    // where its file was: the target stays as it is, but the ring still gets the line.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    LogMessage("second");
    EXPECT_EQ(ReadFile(target), "keep\n");
    char line[kLogLineBytes];
    LogRingCopyLine((LogRingWriteIndex() + kLogRingLines - 1) % kLogRingLines, line);
    EXPECT_STREQ(line, "second");
}

// The file is not opened for every line: it stays open, and a file removed
// meanwhile is made again by its name.
TEST_F(DebugLogTest, TheFileStaysOpenAndIsMadeAgainWhenRemoved)
{
    // Counts this process's descriptors below 1024 whose /proc link names the log file exactly.
    auto heldOpen = [&] {
        int n = 0;
        char link[4096];
        for (int fd = 0; fd < 1024; ++fd) {
            const std::string name = "/proc/self/fd/" + std::to_string(fd);
            // readlink writes no terminator, so one byte is kept back for it.
            const ssize_t len = readlink(name.c_str(), link, sizeof link - 1);
            if (len <= 0) continue;
            link[len] = '\0';
            if (path == link) ++n;
        }
        return n;
    };
    LogMessage("one");
    LogMessage("two");
    EXPECT_EQ(heldOpen(), 1);
    EXPECT_EQ(ReadFile(path), "one\ntwo\n");
    ASSERT_EQ(unlink(path.c_str()), 0);
    LogMessage("three");
    EXPECT_EQ(ReadFile(path), "three\n");
    LogSetFilePath(nullptr);
    EXPECT_EQ(heldOpen(), 0);
}

TEST_F(DebugLogTest, SerialDebugValueSendsTextValueAndReturn)
{
    // Nothing is flushed and both switches are off, yet the text arrives: these two calls go
    // straight to the serial writer. The value is sent with its text in one write.
    SerialDebugValue("depth=", -42);
    SerialDebugText("raw");
    ASSERT_EQ(echoed.size(), 2u);
    EXPECT_EQ(echoed[0], "depth=-42\r");
    EXPECT_EQ(echoed[1], "raw");
}

// Expected bytes checked once with ImageMagick's BMP reader (3 x 2 pixels,
// palette of 2): 54 header bytes, 8 palette bytes, rows of 4 bytes, the
// bottom row first.
TEST_F(DebugLogTest, BmpOfThreeByTwoPixelsHasPaddedRowsBottomUp)
{
    const uint8_t pixels[] = {0, 1, 1,   // top row
                              1, 0, 0};  // bottom row
    // Four bytes per colour; the 99 in each fourth byte must come out as 0 in the file.
    const uint8_t palette[] = {10, 20, 30, 99, 40, 50, 60, 99};
    const std::string bmp = dir + "/image.bmp";
    ASSERT_EQ(WriteBmpFile(bmp.c_str(), pixels, 3, 2, 8, 2, palette), 1);
    const std::string bytes = ReadFile(bmp);
    // The size is 70 = 54 + 8 + 2 rows x 4 bytes, and the pixels start at 62 = 54 + 8.
    const uint8_t expected[] = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,                    // file header
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0,       // info header...
        8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,        // ...image size, colours
        10, 20, 30, 0, 40, 50, 60, 0,                                      // palette
        1, 0, 0, 0,                                                        // bottom row
        0, 1, 1, 0,                                                        // top row
    };
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(expected), sizeof expected));

    // At 1 bit per pixel a row of 3 needs one byte, still padded to 4, so the top row starts at
    // 66. The leftmost pixel is the highest bit.
    ASSERT_EQ(WriteBmpFile(bmp.c_str(), pixels, 3, 2, 1, 2, palette), 1);
    const std::string packed = ReadFile(bmp);
    ASSERT_EQ(packed.size(), 62u + 8u);
    EXPECT_EQ(static_cast<uint8_t>(packed[62]), 0x80);  // 1,0,0 -> 100xxxxx
    EXPECT_EQ(static_cast<uint8_t>(packed[66]), 0x60);  // 0,1,1 -> 011xxxxx

    const std::string none = dir + "/none.bmp";
    // An unsupported depth returns 0 and must not leave a file behind.
    EXPECT_EQ(WriteBmpFile(none.c_str(), pixels, 3, 2, 24, 0, nullptr), 0);
    EXPECT_NE(access(none.c_str(), F_OK), 0);
}

TEST_F(DebugLogTest, HostVersionReportsNoWindowsFamily)
{
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int32_t platform = -1;
    tHostVersion version;
    EXPECT_EQ(GetHostVersion(&platform, &version), 1);
    EXPECT_EQ(platform, 0);
}

}  // namespace
