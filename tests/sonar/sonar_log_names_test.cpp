// Sonar log paths: splitting, setting the name and the drive, the names the
// recorder accepts, default names and roll-over names on a card image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sonar/sonar_log_names.h"
#include "sonar/support/sonar_card.h"
#include "storage/fat.h"

namespace {

std::string Path(const tSonarLogSettings& s)
{
    return SonarLogText(s.fileName);
}

// The settings other than the file name keep what a fresh tSonarLogSettings holds, so a rate seen
// later in a test comes from the edit under test, not from this helper.
tSonarLogSettings WithPath(const char* path)
{
    tSonarLogSettings s;
    s.fileName = tString(path);
    return s;
}

TEST(SonarLogNames, SplitsPathsIntoDriveFolderNameAndExtension)
{
    struct tCase {
        const char* path;
        const char* drive;
        const char* folder;
        const char* name;
        const char* extension;
    };
    // A drive counts only when a backslash follows the colon: "C:Reef.slg" keeps "C:" as part of
    // the name and gets the default "A:\". The extension is looked for after the last backslash,
    // so the dot in "D:\a.b\name" stays in the folder.
    const tCase cases[] = {
        {"A:\\Sonar\\Chart 12_13_05 [0].slg", "A:\\", "Sonar\\", "Chart 12_13_05 [0]", ".slg"},
        {"B:\\Logs\\Old.dat", "B:\\", "Logs\\", "Old", ".dat"},
        {"A:\\", "A:\\", "", "", ""},
        {"Reef", "A:\\", "", "Reef", ""},
        {"C:Reef.slg", "A:\\", "", "C:Reef", ".slg"},
        {"D:\\a.b\\name", "D:\\", "a.b\\", "name", ""},
        {"", "A:\\", "", "", ""},
    };
    for (const tCase& c : cases) {
        const tSonarLogPathParts p = SplitSonarLogPath(c.path);
        EXPECT_EQ(p.drive, c.drive) << c.path;
        EXPECT_EQ(p.folder, c.folder) << c.path;
        EXPECT_EQ(p.name, c.name) << c.path;
        EXPECT_EQ(p.extension, c.extension) << c.path;
    }
}

TEST(SonarLogNames, NameAndDriveEditsKeepTheFolderAndTheRate)
{
    tSonarLogSettings s = WithPath("B:\\Logs\\Old.dat");
    // Setting a name keeps the drive alone: the folder becomes Sonar and the extension .slg,
    // whatever they were. The rate goes with the drive, 60000 for B here.
    SetSonarLogName(s, tString("Reef"));
    EXPECT_EQ(Path(s), "B:\\Sonar\\Reef.slg");
    EXPECT_EQ(s.rateLimit, 60000u);
    EXPECT_EQ(SonarLogText(GetSonarLogName(s)), "Reef");
    EXPECT_EQ(GetSonarLogDrive(s), 1);

    s = WithPath("Reef");
    // Drives count from 0, so 2 is C. Changing the drive puts a root in front and adds neither a
    // folder nor an extension, and the rate limit changes along with it.
    SetSonarLogDrive(s, 2);
    EXPECT_EQ(Path(s), "C:\\Reef");
    EXPECT_EQ(s.rateLimit, 15000u);
    SetSonarLogDrive(s, 1);
    EXPECT_EQ(Path(s), "B:\\Reef");
    EXPECT_EQ(s.rateLimit, 60000u);

    // The drive letter is read in either case, and a path without a drive counts as drive 0.
    EXPECT_EQ(GetSonarLogDrive(WithPath("c:\\Sonar\\X.slg")), 2);
    EXPECT_EQ(GetSonarLogDrive(WithPath("Sonar\\X.slg")), 0);

    SetSonarLogDefaults(s);
    EXPECT_EQ(Path(s), "A:\\");
    EXPECT_EQ(s.loggingOn, 0);
    EXPECT_EQ(s.recordLength, 1970);
    EXPECT_EQ(s.rateLimit, 15000u);
    // An empty name still gets folder and extension. The result is a path that SonarLogPathValid
    // rejects, so it can be stored but not recorded to.
    SetSonarLogName(s, tString(""));
    EXPECT_EQ(Path(s), "A:\\Sonar\\.slg");
}

// Typed names cannot leave the Sonar folder or name another kind of file,
// and only paths of the recorder's own form are opened.
TEST(SonarLogNames, NamesLoseWhatCouldLeaveTheFolder)
{
    struct tCase {
        const char* typed;
        const char* path;
    };
    // Separators, colons, wildcards and control characters are dropped, not replaced. Leading dots
    // go too, while a double dot inside a name shrinks to one: "a..b" gives "a.b".
    const tCase cases[] = {
        {"Reef", "A:\\Sonar\\Reef.slg"},
        {"..\\Maps\\World", "A:\\Sonar\\MapsWorld.slg"},
        {"C:/x", "A:\\Sonar\\Cx.slg"},
        {"a..b", "A:\\Sonar\\a.b.slg"},
        {"Tab\there", "A:\\Sonar\\Tabhere.slg"},
        {"*?<>|\"", "A:\\Sonar\\.slg"},
        {"Chart [3]", "A:\\Sonar\\Chart [3].slg"},
    };
    for (const tCase& c : cases) {
        tSonarLogSettings s;
        SetSonarLogName(s, tString(c.typed));
        EXPECT_EQ(Path(s), c.path) << c.typed;
    }

    struct tValid {
        const char* path;
        bool valid;
    };
    // A valid path is a drive letter in either case, the Sonar folder directly below the root, a
    // name that is not empty, and .slg. Any further backslash makes it invalid, which also rules
    // out "..".
    const tValid valid[] = {
        {"A:\\Sonar\\Chart [0].slg", true},
        {"b:\\Sonar\\Reef.slg", true},
        {"A:\\Sonar\\.slg", false},
        {"A:\\Sonar\\..\\Maps.slg", false},
        {"A:\\Sonar\\x\\y.slg", false},
        {"A:\\Maps\\World.slg", false},
        {"A:\\Sonar\\World.img", false},
        {"Sonar\\x.slg", false},
        {"1:\\Sonar\\x.slg", false},
    };
    for (const tValid& v : valid) EXPECT_EQ(SonarLogPathValid(v.path), v.valid) << v.path;

    EXPECT_EQ(SonarLogEffectiveRate(0), 15000);
    // 0x80000000 does not fit a signed 32-bit rate, so it falls back to 15000 just as 0 does.
    EXPECT_EQ(SonarLogEffectiveRate(0x80000000u), 15000);
    EXPECT_EQ(SonarLogEffectiveRate(60000), 60000);
}

class SonarLogNamesCard : public SonarCardTest {};

TEST_F(SonarLogNamesCard, DefaultNamesTakeTheFirstFreeNumberAndMakeTheFolder)
{
    tSonarLogSettings s;
    MakeDefaultSonarLogName(s, nullptr);
    EXPECT_EQ(Path(s), "A:\\Sonar\\Chart [0].slg");
    EXPECT_NE(CardListing("A:\\").find("Sonar"), std::string::npos);
    // The slashes of the date become underscores because a file name cannot hold them. The number
    // is searched for under the dated name, so it starts at 0 again.
    MakeDefaultSonarLogName(s, "12/13/05");
    EXPECT_EQ(Path(s), "A:\\Sonar\\Chart 12_13_05 [0].slg");

    struct tCase {
        std::vector<int> taken;
        const char* expected;
    };
    // The lowest free number wins, not the one after the highest: with 0 and 2 taken the gap at 1
    // is filled.
    const tCase cases[] = {
        {{0, 1}, "A:\\Sonar\\Chart [2].slg"},
        {{0, 2}, "A:\\Sonar\\Chart [1].slg"},
    };
    for (const tCase& c : cases) {
        // Clears what the case before left behind. Otherwise 0, 1 and 2 would all be taken in the
        // second case and the answer would be 3.
        for (int i = 0; i < 3; ++i) pc_delete(("A:\\Sonar\\Chart [" + std::to_string(i) + "].slg").c_str());
        for (int i : c.taken) PutCardFile("A:\\Sonar\\Chart [" + std::to_string(i) + "].slg", {1});
        MakeDefaultSonarLogName(s, nullptr);
        EXPECT_EQ(Path(s), c.expected);
    }
}

TEST_F(SonarLogNamesCard, AMissingOrFullCardGetsNoNumberedName)
{
    tSonarLogSettings s;
    SetSonarLogDrive(s, 3);  // no card in D
    MakeDefaultSonarLogName(s, nullptr);
    EXPECT_EQ(Path(s), "D:\\Sonar\\.slg");

    tSonarLogSettings a;
    // With no free bytes the Sonar folder cannot be made, so no number is chosen and the listing
    // must stay without the folder.
    device->freeBytes = 0;  // full
    MakeDefaultSonarLogName(a, nullptr);
    EXPECT_EQ(Path(a), "A:\\Sonar\\.slg");
    EXPECT_EQ(CardListing("A:\\").find("Sonar"), std::string::npos);
}

// Roll-over names come from the name alone: the folder stays Sonar.
TEST_F(SonarLogNamesCard, RollOverNamesFollowTheBaseName)
{
    ASSERT_EQ(pc_mkdir("A:\\Sonar"), 1);
    struct tCase {
        const char* path;
        std::vector<std::string> existing;
        const char* next;
    };
    // The name is cut at its '[' and the first free number from 0 is put on, so Log[7] goes on as
    // Log[0] and not as Log[8]. A name without a bracket gets one added. A path that is no log
    // path gives an empty string.
    const tCase cases[] = {
        {"A:\\Sonar\\Log[7].slg", {}, "A:\\Sonar\\Log[0].slg"},
        {"A:\\Sonar\\Chart 3.slg", {}, "A:\\Sonar\\Chart 3[0].slg"},
        {"A:\\Sonar\\Chart 3[0].slg", {"A:\\Sonar\\Chart 3[0].slg"}, "A:\\Sonar\\Chart 3[1].slg"},
        {"A:\\Sonar\\Chart [0].slg", {"A:\\Sonar\\Chart [0].slg", "A:\\Sonar\\Chart [1].slg"},
         "A:\\Sonar\\Chart [2].slg"},
        {"A:\\Sonar\\Reef", {}, ""},                 // not a log path
        {"A:\\Son[ar\\x.slg", {}, ""},               // a '[' in a folder never moves the log
    };
    for (const tCase& c : cases) {
        for (const std::string& e : c.existing) PutCardFile(e, {1});
        EXPECT_EQ(NextSonarLogPath(c.path), c.next) << c.path;
        for (const std::string& e : c.existing) pc_delete(e.c_str());
    }
}

}  // namespace
