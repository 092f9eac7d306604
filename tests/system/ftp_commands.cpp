// The file server's command lines, path resolution, users file and the drives
// it serves.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/storage_device.h"
#include "system/ftp_server.h"

namespace {

// Runs the server's parsing and checking functions directly over tables of inputs, with no server
// started and no connection opened. Command lines and paths are judged by the return value first,
// and the filled-in struct is compared just for accepted rows. The users file test works on a real
// file in a temporary folder and changes its mode between calls, so its steps must stay in order.
// No state passes from one test to the next.
TEST(FtpCommands, LinesSplitIntoVerbAndArgument)
{
    struct tCase {
        // Kept with its length because the last row holds a zero byte: read as a C string it would
        // end at "RETR a", and the embedded byte would go untested.
        std::string line;
        bool ok;
        const char* verb;
        const char* argument;
    };
    // The verb is folded to upper case while the argument keeps its case and inner spaces, so
    // "retr File0.bin" gives RETR and File0.bin. A leading space, a fifth letter, a digit in the
    // verb or a control byte in the argument refuses the whole line.
    const tCase cases[] = {
        {"USER anonymous", true, "USER", "anonymous"},
        {"retr File0.bin", true, "RETR", "File0.bin"},
        {"PWD", true, "PWD", ""},
        {"CWD /A/x y", true, "CWD", "/A/x y"},
        {"LIST -la", true, "LIST", "-la"},
        {"", false, "", ""},
        {" USER x", false, "", ""},
        {"USERS x", false, "", ""},
        {"US3R x", false, "", ""},
        {std::string("RETR a\x01"), false, "", ""},
        {std::string("RETR a\0b", 8), false, "", ""},
    };
    for (const tCase& c : cases) {
        tFtpCommand command;
        EXPECT_EQ(FtpParseCommand(c.line.data(), c.line.size(), command), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(command.verb, c.verb) << c.line;
        EXPECT_EQ(command.argument, c.argument) << c.line;
    }
}

TEST(FtpCommands, PathsResolveToADriveAndACatalogueName)
{
    struct tCase {
        const char* cwd;
        const char* path;
        bool ok;
        int32_t drive;
        const char* name;
    };
    // One letter of either case picks the drive (A is 0, b is 1), and drive -1 with an empty name
    // is the root above them. A leading "./" is dropped, but ".." is refused even where it would
    // reach a real drive, as in "../B", or sits inside a name, as in "a..b". Names have one level,
    // so A/sub/file fails.
    const tCase cases[] = {
        {"/", "", true, -1, ""},
        {"/", "/", true, -1, ""},
        {"/", "A", true, 0, ""},
        {"/", "b/", true, 1, ""},
        {"/A", "FILE.BIN", true, 0, "FILE.BIN"},
        {"/A", "/C/x.mv7", true, 2, "x.mv7"},
        {"/A", "./FILE.BIN", true, 0, "FILE.BIN"},
        {"/A", "..", false, -1, ""},
        {"/A", "../B", false, -1, ""},
        {"/", "A/../../etc/passwd", false, -1, ""},
        {"/", "/etc/passwd", false, -1, ""},
        {"/", "AB", false, -1, ""},
        {"/", "1", false, -1, ""},
        {"/", "A/sub/file", false, -1, ""},
        {"/A", "a..b", false, -1, ""},
    };
    for (const tCase& c : cases) {
        tFtpPath path;
        EXPECT_EQ(FtpResolvePath(c.cwd, c.path, path), c.ok) << c.cwd << " " << c.path;
        // The -1 and empty name of a refused row are placeholders; what path holds after a refusal
        // is not part of the contract tested here.
        if (!c.ok) continue;
        EXPECT_EQ(path.drive, c.drive) << c.path;
        EXPECT_EQ(path.name, c.name) << c.path;
    }
}

// MDTM's time against the C library's own calendar (gmtime): leap days,
// the ends of months and years, the last second of a day.
TEST(FtpCommands, ModifiedTimeAgreesWithTheHostCalendar)
{
    // Seconds from 1970 to 2000: 30 years with 7 leap days are 10957 days, times 86400.
    constexpr int64_t kFrom1970 = 946684800;
    const int64_t cases[] = {
        0,                       // 2000-01-01 00:00:00
        59,                      // 2000-01-01 00:00:59
        86399,                   // the day's last second
        59 * 86400,              // 2000-02-29, a leap day
        60 * 86400,              // 2000-03-01
        366 * 86400 - 1,         // 2000-12-31 23:59:59
        366 * 86400,             // 2001-01-01
        1234567890 - kFrom1970,  // a time of 2009
        1700000000 - kFrom1970,  // a time of 2023
        2147483647,              // the largest catalogue time (2068)
    };
    for (const int64_t seconds : cases) {
        // The sum is formed in 64 bits: the largest case gives 3094168447, which a signed 32-bit
        // time could not hold.
        const time_t unixTime = static_cast<time_t>(seconds + kFrom1970);
        struct tm fields {};
        // UTC is used, so the host's time zone cannot shift the expected digits.
        ASSERT_NE(gmtime_r(&unixTime, &fields), nullptr);
        char expected[32];
        ASSERT_GT(std::strftime(expected, sizeof expected, "%Y%m%d%H%M%S", &fields), 0u);
        EXPECT_EQ(FtpModifiedTime(seconds), expected) << seconds;
    }
    // Times before 2000 are held at the first second of 2000.
    EXPECT_EQ(FtpModifiedTime(-5), "20000101000000");
}

TEST(FtpCommands, UsersFileMustBeTheOwnersAlone)
{
    // mkdtemp writes the folder's real name over the X characters, so this must be a writable
    // array and not a pointer to a literal.
    char folder[] = "/tmp/unitsim-ftpusers-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/users";
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the checks read it. One line ends in CR LF and the other in LF; the CR must not count as
    // part of the password.
    std::ofstream(file) << "pilot:s3cret\r\nmate:other\n";
    std::string reason;
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    EXPECT_FALSE(FtpCheckUsersFile(file, reason));
    EXPECT_FALSE(reason.empty());
    // The right name and password still fail while others may read the file.
    EXPECT_FALSE(FtpUserMatches(file, "pilot", "s3cret"));
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    EXPECT_TRUE(FtpCheckUsersFile(file, reason)) << reason;
    struct tCase {
        const char* name;
        const char* password;
        bool ok;
    };
    // Besides the good pairs: another user's password, a password cut short, empty fields, and a
    // name that swallows the separator and the password.
    const tCase cases[] = {{"pilot", "s3cret", true}, {"mate", "other", true},  {"pilot", "other", false},
                           {"pilot", "s3cre", false}, {"", "", false},          {"pilot:s3cret", "", false}};
    for (const tCase& c : cases) EXPECT_EQ(FtpUserMatches(file, c.name, c.password), c.ok) << c.name;
    // A link to a good file is refused too.
    const std::string link = std::string(folder) + "/link";
    // The target has just passed with mode 0600, so a refusal here can come only from the link
    // itself.
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    EXPECT_FALSE(FtpCheckUsersFile(link, reason));
    EXPECT_FALSE(FtpCheckUsersFile(std::string(folder) + "/none", reason));
    // Both names must go before rmdir, which removes only an empty folder.
    std::remove(link.c_str());
    std::remove(file.c_str());
    rmdir(folder);
}

// The cards are served; the unit's own drives (the built-in background map,
// internal flash) and host files named one by one are not.
TEST(FtpCommands, OnlyCardDrivesAreServed)
{
    struct tCase {
        int32_t kind;
        bool served;
    };
    // The values -1 and kDeviceKindCount must also give false, so an unexpected kind is not served
    // by default.
    const tCase cases[] = {
        {kDeviceBackgroundMap, false}, {kDeviceInternalFlash, false}, {kDeviceDiskImage, true},
        {kDeviceMemoryCard, true},     {kDeviceMapDirectory, true},   {kDeviceRegistry, false},
        {kDeviceSingleFile, false},    {kDeviceRawDrive, true},       {-1, false},
        {kDeviceKindCount, false},
    };
    for (const tCase& c : cases) EXPECT_EQ(FtpServesDriveKind(c.kind), c.served) << c.kind;
}

}  // namespace
