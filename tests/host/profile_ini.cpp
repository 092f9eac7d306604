// The profile file: reading with fallbacks and cut values, writing that keeps
// the rest of the file.
#include "platform/profile_ini.h"

#include "host/support/host_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A test that never calls Write starts with no profile at all, because SetUp only makes the folder
// and builds the path.
class ProfileIni : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeTempFolder();
        ASSERT_FALSE(folder.empty());
        file = folder + "/unit.ini";
    }
    // Deleting a file needs rights on its folder, not on the file, so this also works after a test
    // has set the profile's mode to 0.
    void TearDown() override { RunProgram({"rm", "-rf", folder}); }

    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the next call reads it.
    void Write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::string Read()
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The buffer has one byte more than the size passed on, as a guard. With size 5 it holds six
    // bytes: "long", its terminator, and a '#' that must survive. The fallback is a text that no
    // test stores, so getting it back means the key was not found.
    std::string Get(const char* section, const char* key, std::size_t size = 64)
    {
        std::vector<char> buffer(size + 1, '#');
        std::size_t n = ProfileGetString(file, section, key, "2147483648", buffer.data(), size);
        EXPECT_EQ(n, std::string(buffer.data()).size());
        EXPECT_EQ(buffer[size], '#');  // nothing written past the buffer
        return buffer.data();
    }

    std::string folder, file;
};

TEST_F(ProfileIni, ReadsValuesWithWindowsProfileRules)
{
    // The text mixes both line endings, puts blanks around names and values, repeats Y and ends
    // without a line break.
    Write("; comment\r\n"
          "[other]\r\n"
          "X=1\r\n"
          "[ window position ]\r\n"
          "  x = -12 \r\n"
          "Y=34\r\n"
          "Y=99\r\n"
          "Empty=\r\n"
          "[Last]\n"
          "Z=long value with blanks");
    struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"WINDOW POSITION", "X", "-12"},    // names ignore case and blanks
        {"WINDOW POSITION", "Y", "34"},     // the first of two wins
        {"WINDOW POSITION", "EMPTY", ""},   // present but empty
        {"WINDOW POSITION", "Z", "2147483648"},
        {"other", "x", "1"},
        {"missing", "X", "2147483648"},
        {"last", "z", "long value with blanks"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Get(c.section, c.key), c.expected) << c.section << "/" << c.key;
    // A value longer than the buffer is cut to size - 1 characters.
    EXPECT_EQ(Get("last", "z", 5), "long");
    // A buffer of one byte has room only for the terminator, so the length is 0 and the 'x' is
    // overwritten.
    char one[1] = {'x'};
    EXPECT_EQ(ProfileGetString(file, "last", "z", "", one, 1), 0u);
    EXPECT_EQ(one[0], '\0');
}

TEST_F(ProfileIni, MissingFileGivesTheFallback)
{
    EXPECT_EQ(Get("WINDOW POSITION", "X"), "2147483648");
}

TEST_F(ProfileIni, WritingReplacesAddsAndKeepsOtherLines)
{
    // The first write creates both file and section; the second finds the section and adds its key
    // below X.
    ASSERT_TRUE(ProfileWriteString(file, "WINDOW POSITION", "X", "100"));
    ASSERT_TRUE(ProfileWriteString(file, "WINDOW POSITION", "Y", "-20"));
    EXPECT_EQ(Read(), "[WINDOW POSITION]\nX=100\nY=-20\n");

    // The section is matched despite its lower case and its header stays as written, while x=1
    // becomes X=5 with the caller's spelling. Y goes before the blank line that ends the section,
    // not after it.
    Write("# kept\n[Model]\nName=abc\n\n[window position]\nx=1\nOther=2\n\n[Tail]\nT=3\n");
    ASSERT_TRUE(ProfileWriteString(file, "WINDOW POSITION", "X", "5"));
    ASSERT_TRUE(ProfileWriteString(file, "WINDOW POSITION", "Y", "6"));
    ASSERT_TRUE(ProfileWriteString(file, "New", "K", "v"));
    EXPECT_EQ(Read(),
              "# kept\n[Model]\nName=abc\n\n[window position]\nX=5\nOther=2\nY=6\n\n[Tail]\nT=3\n"
              "\n[New]\nK=v\n");
    EXPECT_EQ(Get("WINDOW POSITION", "Y"), "6");
    EXPECT_EQ(Get("Tail", "T"), "3");
}

TEST_F(ProfileIni, RefusesTextsThatWouldBreakTheFileAndKeepsAnUnreadableFile)
{
    Write("[A]\nK=1\n");
    // Written as it stands, this value would put a header line for a section B into the file.
    EXPECT_FALSE(ProfileWriteString(file, "A", "K", "1\n[B]"));
    EXPECT_FALSE(ProfileWriteString(file, "A]", "K", "1"));
    EXPECT_FALSE(ProfileWriteString(file, "A", "K=", "1"));
    EXPECT_FALSE(ProfileWriteString(file, "A", " ", "1"));
    EXPECT_EQ(Read(), "[A]\nK=1\n");
    // A folder that cannot be written: the old file stays as it is.
    EXPECT_FALSE(ProfileWriteString(folder + "/missing/unit.ini", "A", "K", "2"));
    if (::geteuid() != 0) {  // root reads and writes anything
        ::chmod(file.c_str(), 0);
        // The old lines cannot be read here, so a rewrite would lose them; the call must fail
        // instead.
        EXPECT_FALSE(ProfileWriteString(file, "A", "K", "2"));
        ::chmod(file.c_str(), 0644);
        EXPECT_EQ(Read(), "[A]\nK=1\n");
    }
}

} // namespace
