// Short names, long-name sets and the error codes of the file and directory
// operations, on one small FAT16 volume per test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/fat.h"
#include "storage/fat_internal.h"
#include "support/fat_test_support.h"
#include "support/oracle.h"

namespace {

// Works on the driver through its pc_ calls, with a newly made volume in drive 0 for each test, so
// short-name tails and free space do not depend on the tests that ran before.
class FatNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("mkfs.fat")) ORACLE_MISSING() << "dosfstools needed (scripts/install-deps)";
        device = AttachImage(MakeFatImage(dir, 12000, {"-F", "16", "-s", "1"}));
    }
    void TearDown() override
    {
        // Handles run from 0 to 99, so this closes whatever a test left open, including after a
        // failed assertion. Closing an unused number just returns an error, which is ignored. The
        // handles go before the drive they belong to.
        for (int h = 0; h < 100; ++h) pc_close(h);
        // The reference is still empty when SetUp ended before attaching an image.
        if (device) DetachDrive(0);
    }
    int Create(const char* path)
    {
        // A failure is reported with its error code but does not stop the test; the caller then
        // gets the negative handle.
        const int h = pc_open(path, kFatOpenWrite | kFatOpenCreate, 0);
        EXPECT_GE(h, 0) << path << " error " << pc_get_error();
        return h;
    }
    void Touch(const char* path) { EXPECT_EQ(pc_close(Create(path)), 0); }
    // The short name and long name that pc_findfirst reports for a path.
    std::pair<std::string, std::string> Names(const char* path)
    {
        // Two empty strings mean that nothing was found. The names are copied into strings before
        // pc_finddone ends the search.
        tFatFindRecord r;
        if (pc_findfirst(&r, path) != 1) return {};
        std::pair<std::string, std::string> names{FoundShortName(r), r.longName};
        pc_finddone(&r);
        return names;
    }

    tTempDir dir;
    tSharedRef<tMemoryFatDevice> device;
};

TEST_F(FatNames, ShortNamesAndTails)
{
    struct tCase {
        const char* create;
        const char* shortName;
        const char* longName;
    };
    // The rows build on each other in one directory, so their order matters. "ab cd" and "ab  cd"
    // both shrink to ABCD once the spaces are dropped, so the second takes ~2. A plus sign becomes
    // an underscore, and a longer extension is cut to three characters.
    const tCase cases[] = {
        {"readme.txt", "README.TXT", "readme.txt"},  // created names always keep their spelling
        {"Long file name.txt", "LONGFI~1.TXT", "Long file name.txt"},
        {"Long file name2.txt", "LONGFI~2.TXT", "Long file name2.txt"},
        {"ab cd.txt", "ABCD~1.TXT", "ab cd.txt"},
        {"ab  cd.txt", "ABCD~2.TXT", "ab  cd.txt"},
        {"a.b.c", "A~1.C", "a.b.c"},  // the name part ends at the first dot
        {"plus+sign.dat", "PLUS_S~1.DAT", "plus+sign.dat"},
        {"extension.html", "EXTENS~1.HTM", "extension.html"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.create);
        Touch((std::string("A:\\") + c.create).c_str());
        const auto names = Names((std::string("A:\\") + c.create).c_str());
        EXPECT_EQ(names.first, c.shortName);
        EXPECT_EQ(names.second, c.longName);
    }
    // A rename to a valid 8.3 name in one case per part writes no long-name
    // set: the lower-case flags keep its spelling.
    EXPECT_EQ(pc_rename("A:\\readme.txt", "A:\\notes.txt"), 1);
    EXPECT_EQ(Names("A:\\notes.txt"), (std::pair<std::string, std::string>{"NOTES.TXT", "notes.txt"}));
    // Tails keep counting past 9: the base gets shorter.
    for (int i = 3; i <= 11; ++i) Touch(("A:\\Long file name" + std::to_string(i) + ".txt").c_str());
    // The base and tail share eight characters: "~11" takes three, which leaves LONGF instead of
    // LONGFI. The tails 1 to 10 are held by the files made before it.
    EXPECT_EQ(Names("A:\\Long file name11.txt").first, "LONGF~11.TXT");
}

TEST_F(FatNames, LookupsIgnoreCaseAndFindByLongName)
{
    Touch("A:\\Mixed Case Name.Data");
    // Tests a lower-case drive letter, a forward slash and a different case in one path.
    const int h = pc_open("a:/MIXED CASE NAME.DATA", kFatOpenRead, 0);
    EXPECT_GE(h, 0);
    pc_close(h);
    // This handle is left open; TearDown closes it.
    EXPECT_GE(pc_open("A:\\MIXEDC~1.DAT", kFatOpenRead, 0), 0);
    tFatStat st;
    // The root has no directory entry of its own, yet both spellings of it must answer, with the
    // directory bit 0x4000 set in the mode.
    EXPECT_EQ(pc_stat("A:", &st), 0);
    EXPECT_EQ(pc_stat("A:\\", &st), 0);
    EXPECT_EQ(st.mode & 0x4000u, 0x4000u);
    ASSERT_EQ(pc_mkdir("A:\\Sonar"), 1);
    EXPECT_EQ(pc_is_dir("A:\\Sonar\\"), 1);
    const int log = Create("A:/Sonar/x.slg");
    pc_close(log);
    EXPECT_EQ(Names("A:\\Sonar\\x.slg").second, "x.slg");
    // From here on, paths without a drive start in Sonar: "x.slg" is found inside it, and ".."
    // leads back to the root.
    EXPECT_EQ(pc_set_dir("A:\\Sonar"), 1);
    EXPECT_EQ(pc_stat("x.slg", &st), 0);
    EXPECT_EQ(pc_stat("..\\Mixed Case Name.Data", &st), 0);
    EXPECT_EQ(pc_remove_dir("A:\\Sonar"), 0);  // the current directory is in use
}

TEST_F(FatNames, ErrorCodes)
{
    Touch("A:\\exists.txt");
    ASSERT_EQ(pc_mkdir("A:\\Folder"), 1);
    Touch("A:\\Folder\\inside.txt");
    // The read-only attribute is given at creation, so the later attempts to write, truncate and
    // delete have something to be refused by.
    const int ro = pc_open("A:\\ro.txt", kFatOpenWrite | kFatOpenCreate, kFatModeReadOnly);
    pc_close(ro);
    const std::string longPath = "A:\\" + std::string(600, 'x');
    // A long name holds at most 255 characters, so 256 is the shortest that must fail. The path of
    // 600 characters tests the limit on the whole path instead.
    const std::string longName = "A:\\" + std::string(256, 'y');

    struct tCase {
        const char* legend;
        int result;
        int expected;
    };
    // The calls run once, from top to bottom, while the array is being filled; the loop below just
    // compares stored results. Opening, reading and closing fail with -1, the directory and file
    // operations with 0. The refused calls must leave the volume as it was, since the error-code
    // checks further down use the same files again.
    const tCase cases[] = {
        {"create exclusive on existing", pc_open("A:\\exists.txt", 0x0501, 0), -1},
        {"write to read-only", pc_open("A:\\ro.txt", kFatOpenWrite, 0), -1},
        {"truncate read-only", pc_open("A:\\ro.txt", kFatOpenTruncate, 0), -1},
        {"open a directory", pc_open("A:\\Folder", kFatOpenRead, 0), -1},
        {"wildcard last name", pc_open("A:\\*.txt", kFatOpenRead, 0), -1},
        {"missing without create", pc_open("A:\\missing.txt", kFatOpenRead, 0), -1},
        {"create without write access", pc_open("A:\\new.txt", kFatOpenCreate, 0), -1},
        {"missing folder", pc_open("A:\\NoSuch\\a.txt", kFatOpenRead, 0), -1},
        {"file used as folder", pc_open("A:\\exists.txt\\a.txt", kFatOpenRead, 0), -1},
        {"bad drive letter", pc_open("Q:\\a.txt", kFatOpenRead, 0), -1},
        {"drive without device", pc_open("B:\\a.txt", kFatOpenRead, 0), -1},
        {"path too long", pc_open(longPath.c_str(), kFatOpenWrite | kFatOpenCreate, 0), -1},
        {"long name too long", pc_open(longName.c_str(), kFatOpenWrite | kFatOpenCreate, 0), -1},
        {"mkdir existing", pc_mkdir("A:\\Folder"), 0},
        {"delete a directory", pc_delete("A:\\Folder"), 0},
        {"delete read-only", pc_delete("A:\\ro.txt"), 0},
        {"delete missing", pc_delete("A:\\missing.txt"), 0},
        {"remove non-empty folder", pc_remove_dir("A:\\Folder"), 0},
        {"remove missing folder", pc_remove_dir("A:\\Nothing"), 0},
        {"remove a file as folder", pc_remove_dir("A:\\exists.txt"), 0},
        {"rename onto existing", pc_rename("A:\\exists.txt", "A:\\ro.txt"), 0},
        {"rename missing", pc_rename("A:\\missing.txt", "A:\\other.txt"), 0},
        {"rename across drives", pc_rename("A:\\exists.txt", "B:\\exists.txt"), 0},
        {"close bad handle", pc_close(100), -1},
        {"read bad handle", pc_read(-1, nullptr, 1), -1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        EXPECT_EQ(c.result, c.expected);
    }
    // The error code of each kind of failure, one call at a time.
    auto code = [](auto&& call) {
        call();
        return pc_get_error();
    };
    EXPECT_EQ(code([] { pc_open("A:\\exists.txt", 0x0501, 0); }), kFatExists);
    EXPECT_EQ(code([] { pc_open("A:\\ro.txt", kFatOpenWrite, 0); }), kFatAccess);
    EXPECT_EQ(code([] { pc_open("A:\\Folder", kFatOpenRead, 0); }), kFatAccess);
    EXPECT_EQ(code([] { pc_open("A:\\*.txt", kFatOpenRead, 0); }), kFatNotFound);
    EXPECT_EQ(code([] { pc_open("A:\\new.txt", kFatOpenCreate, 0); }), kFatAccess);
    EXPECT_EQ(code([] { pc_open("Q:\\a.txt", kFatOpenRead, 0); }), kFatBadDrive);
    EXPECT_EQ(code([&] { pc_open(longPath.c_str(), kFatOpenWrite | kFatOpenCreate, 0); }), kFatNotFound);
    EXPECT_EQ(code([] { pc_mkdir("A:\\Folder"); }), kFatExists);
    EXPECT_EQ(code([] { pc_delete("A:\\Folder"); }), kFatAccess);
    EXPECT_EQ(code([] { pc_delete("A:\\missing.txt"); }), kFatNotFound);
    EXPECT_EQ(code([] { pc_remove_dir("A:\\Folder"); }), kFatAccess);
    EXPECT_EQ(code([] { pc_remove_dir("A:\\Nothing"); }), kFatNotFound);
    EXPECT_EQ(code([] { pc_rename("A:\\exists.txt", "A:\\ro.txt"); }), kFatExists);
    EXPECT_EQ(code([] { pc_close(100); }), kFatBadHandle);
}

TEST_F(FatNames, HandlesAndSharing)
{
    // Handle a stays open until the middle of the test, since the refusals below depend on the
    // file being in use.
    const int a = Create("A:\\shared.bin");
    const std::vector<uint8_t> data = Pattern(3000, 1);
    ASSERT_EQ(pc_write(a, data.data(), 3000), 3000);
    const int b = pc_open("A:\\shared.bin", kFatOpenRead, 0);
    ASSERT_GE(b, 0);
    // Both handles share the entry: the second sees the first one's size.
    uint8_t buffer[4000];
    // The first handle has been neither closed nor flushed, yet the second reads the full 3000
    // bytes, and asking for 4000 gives a short count rather than an error.
    EXPECT_EQ(pc_read(b, buffer, 4000), 3000);
    // Cutting a file that has a second handle would pull clusters from under that handle, so it is
    // refused with a code of its own, while delete and rename report kFatAccess.
    EXPECT_EQ(pc_truncate(a, 10), 0);
    EXPECT_EQ(pc_get_error(), kFatShared);
    EXPECT_EQ(pc_delete("A:\\shared.bin"), 0);
    EXPECT_EQ(pc_get_error(), kFatAccess);
    EXPECT_EQ(pc_rename("A:\\shared.bin", "A:\\moved.bin"), 0);
    EXPECT_EQ(pc_get_error(), kFatAccess);
    EXPECT_EQ(pc_open("A:\\shared.bin", kFatOpenWrite | kFatOpenTruncate, 0), -1);
    EXPECT_EQ(pc_close(b), 0);
    // With b closed the file is no longer shared, so this refusal has another reason: 3000 is the
    // current size, and truncating has to make the file shorter.
    EXPECT_EQ(pc_truncate(a, 3000), 0);
    EXPECT_EQ(pc_get_error(), kFatInvalid);
    int16_t failure = 0;
    // 3 is not a valid origin. The flag tells the failures apart: 1 for a bad request on an open
    // handle, -1 for a bad handle.
    EXPECT_EQ(pc_seek(a, 0, 3, &failure), -1);
    EXPECT_EQ(failure, 1);
    EXPECT_EQ(pc_get_error(), kFatInvalid);
    EXPECT_EQ(pc_seek(a, -1, 0, &failure), -1);
    EXPECT_EQ(pc_seek(100, 0, 0, &failure), -1);
    EXPECT_EQ(failure, -1);
    // From 2996 there are 3000 - 2996 = 4 bytes left, so a read of 10 returns 4 and the next one
    // returns 0, which is the end of the file and not an error.
    EXPECT_EQ(pc_seek(a, 2996, 0, &failure), 2996);
    EXPECT_EQ(pc_read(a, buffer, 10), 4);
    EXPECT_EQ(pc_read(a, buffer, 10), 0);
    EXPECT_EQ(pc_close(a), 0);

    // The 101st open file fails; handles run from 0 to 99.
    std::vector<int> handles;
    // Counts on a and b being closed by now: with one of them still open, the hundredth open would
    // fail. The same file may be opened for reading as often as there are handles.
    for (int i = 0; i < 100; ++i) handles.push_back(pc_open("A:\\shared.bin", kFatOpenRead, 0));
    EXPECT_EQ(handles.back(), 99);
    EXPECT_EQ(pc_open("A:\\shared.bin", kFatOpenRead, 0), -1);
    EXPECT_EQ(pc_get_error(), kFatNoHandles);
    for (int h : handles) pc_close(h);

    // A write that fills the last cluster exactly links a new one on the next.
    const int c = Create("A:\\exact.bin");
    const uint32_t cluster = pc_cluster_size(0);
    const std::vector<uint8_t> full = Pattern(cluster, 2);
    // Measured after the file was created, so the differences below are due to its data clusters
    // alone. An empty file owns none.
    const uint64_t freeBefore = pc_free_bytes(0);
    EXPECT_EQ(pc_write(c, full.data(), int32_t(cluster)), int32_t(cluster));
    EXPECT_EQ(pc_free_bytes(0), freeBefore - cluster);
    EXPECT_EQ(pc_write(c, full.data(), 1), 1);
    EXPECT_EQ(pc_free_bytes(0), freeBefore - 2 * cluster);
    // Truncating to zero gives back both clusters at once, before the file is closed.
    EXPECT_EQ(pc_truncate(c, 0), 1);
    EXPECT_EQ(pc_free_bytes(0), freeBefore);
    EXPECT_EQ(pc_close(c), 0);
}

TEST_F(FatNames, FindFirstListsEverythingOnce)
{
    // The label is set first and so takes the first entry, which is why the expected list starts
    // with it. The deleted file must leave no trace in the list.
    ASSERT_EQ(pc_set_volume_label(0, "VOL"), 1);
    ASSERT_EQ(pc_mkdir("A:\\Dir"), 1);
    Touch("A:\\one.txt");
    Touch("A:\\Two Long Name.txt");
    Touch("A:\\three.dat");
    EXPECT_EQ(pc_delete("A:\\three.dat"), 1);
    std::vector<std::string> names;
    tFatFindRecord r;
    ASSERT_EQ(pc_findfirst(&r, "A:\\*.*"), 1);
    // pc_findfirst has already filled the record, so the body runs before the first pc_findnext.
    do {
        // The name field is eight characters padded with spaces, so its length is given
        // explicitly. For a field of spaces alone, find_last_not_of returns npos, and npos + 1 is
        // 0, which erases the whole string.
        std::string shortName(r.name, 8);
        shortName.erase(shortName.find_last_not_of(' ') + 1);
        names.push_back(r.longName[0] ? r.longName : shortName);
    } while (pc_findnext(&r) == 1);
    pc_finddone(&r);
    EXPECT_EQ(names, (std::vector<std::string>{"VOL", "Dir", "one.txt", "Two Long Name.txt"}));
    ASSERT_EQ(pc_findfirst(&r, "A:\\*.TXT"), 1);
    // Starts at 1 for the entry pc_findfirst delivered. The upper-case pattern matches both .txt
    // names.
    int count = 1;
    while (pc_findnext(&r) == 1) ++count;
    pc_finddone(&r);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(pc_findfirst(&r, "A:\\*.zip"), 0);
}

// Names beyond ASCII, the lower-case flags and renames, checked against what
// mtools writes and reads and against fsck.fat. Names are written in the
// unit's narrow text: "|1|" puts the following characters on the Cyrillic
// font page (Д is "|1|E", о "p", м "n"), "|0|" back on ISO 8859-1.
class FatNameForms : public ::testing::Test, protected tFatImageHolder {
protected:
    void SetUp() override
    {
        if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy") || !ToolAvailable("fsck.fat"))
            ORACLE_MISSING() << "dosfstools and mtools needed (scripts/install-deps)";
        // The volume is made here but not mounted. Tests first let mtools fill the image, then
        // mount it for the driver, and unmount it before mtools and fsck.fat look again, so the
        // two sides do not work on it at the same time.
        image = MakeFatImage(dir, 12000, {"-F", "16", "-s", "1"});
        ASSERT_FALSE(image.empty());
    }
    void TearDown() override
    {
        // Open handles refer to the mounted volume, so they are closed before it is dropped.
        for (int h = 0; h < 100; ++h) pc_close(h);
        Drop();
    }
    void Put(const std::string& name, const std::string& text)
    {
        // The text becomes the file's content, which lets a test tell by reading which file a name
        // really opened.
        WriteFileBytes(dir.File("put.bin"), std::vector<uint8_t>(text.begin(), text.end()));
        ASSERT_EQ(Mtools({"mcopy", dir.File("put.bin"), "::/" + name}), 0) << name;
    }
    std::string Listing()
    {
        std::string out;
        // The listing is bare and covers subfolders, with one full path such as "::/EMPTY.TXT" on
        // each line. The names come out as UTF-8.
        EXPECT_EQ(Mtools({"mdir", "-b", "-/", "::/"}, &out), 0) << out;
        return out;
    }
    void UnmountClean()
    {
        // Unmounting comes first, so that fsck.fat checks an image with the driver's changes in
        // it.
        Unmount();
        std::string report;
        EXPECT_TRUE(FsckClean(dir, image, &report)) << report;
    }
    // The text of a file, or "error N" when it does not open.
    std::string Read(const std::string& path)
    {
        const int h = pc_open(path.c_str(), kFatOpenRead, 0);
        if (h < 0) return "error " + std::to_string(pc_get_error());
        char buffer[64] = {};
        // Reads at most 63 bytes, enough for the short texts used here; a longer file would come
        // back cut off.
        const int32_t n = pc_read(h, buffer, sizeof buffer - 1);
        pc_close(h);
        return std::string(buffer, size_t(n > 0 ? n : 0));
    }
    // A copy of what one find record says, since the record is filled again for the next entry. An
    // inexact name has '?' in place of characters the narrow text cannot show, so it cannot be
    // used to open the file.
    struct tListed {
        std::string shown;      // longName of the find record
        bool exact;
        std::string shortName;  // NAME.EXT
    };
    std::vector<tListed> List(const char* pattern)
    {
        std::vector<tListed> listed;
        ForEachFound(pattern, [&](const tFatFindRecord& r) {
            listed.push_back({r.longName, r.longNameExact != 0, FoundShortName(r)});
        });
        return listed;
    }
};

TEST_F(FatNameForms, ForeignLongNamesAreShownAndOpenedApart)
{
    struct tCase {
        const char* written;  // by mtools, UTF-8
        const char* shown;    // the unit's narrow text
        bool exact;
    };
    const tCase cases[] = {
        {"日本.txt", "??.txt", false},
        {"中国.txt", "??.txt", false},
        {"Ελλάδα.txt", "??????.txt", false},
        {"Дом.txt", "|1|Epn|0|.txt", true},
        {"Čas.txt", "|1|\xC8|0|as.txt", true},
        // An 8.3 name in the OEM code page (no long name): the code page is
        // not known, so those bytes show as '?'.
        {"résumé.txt", "r?sum?.txt", false},
        {"😀 smile.txt", "? smile.txt", false},  // one character in two UTF-16 units
    };
    for (const tCase& c : cases) Put(c.written, c.written);
    Mount();
    const std::vector<tListed> listed = List("A:\\*.*");
    // Stops here on a wrong count, because the loop uses the same index for the listing and the
    // cases. This relies on the entries being listed in the order they were written.
    ASSERT_EQ(listed.size(), std::size(cases));
    for (size_t i = 0; i < listed.size(); ++i) {
        const tCase& c = cases[i];
        SCOPED_TRACE(c.written);
        EXPECT_EQ(listed[i].shown, c.shown);
        EXPECT_EQ(listed[i].exact, c.exact);
        // The name a listing opens by: the long name when it is exact, else
        // the short name. Each opens its own file.
        const std::string name = listed[i].exact ? listed[i].shown : listed[i].shortName;
        EXPECT_EQ(Read("A:\\" + name), c.written);
    }
    // Long names match ignoring case beyond ASCII too.
    EXPECT_EQ(Read("A:\\|1|EPN|0|.TXT"), "Дом.txt");
    // On the Cyrillic page 0xE8 and 0xC8 are the small and capital form of the same letter, so
    // case folding has to take the page into account.
    EXPECT_EQ(Read("A:\\|1|\xE8|0|AS.txt"), "Čas.txt");
    // A '?' is a wildcard and opens nothing.
    EXPECT_EQ(Read("A:\\??.txt"), "error 2");
    UnmountClean();
}

TEST_F(FatNameForms, ForeignNamesAreWrittenInUtf16)
{
    Mount();
    tFatStat st;
    // The name ends while still on the Cyrillic page. The next call writes "|0|" before the
    // separator and must reach the same folder, so the switches are not part of the name.
    ASSERT_EQ(pc_mkdir("A:\\|1|Qaqla"), 1) << pc_get_error();  // Папка
    const int h = pc_open("A:\\|1|Qaqla|0|\\|1|Mfs|0| 2.txt", kFatOpenWrite | kFatOpenCreate, 0);  // Лес 2.txt
    ASSERT_GE(h, 0) << pc_get_error();
    EXPECT_EQ(pc_write(h, "forest", 6), 6);
    EXPECT_EQ(pc_close(h), 0);
    // A hex escape in a string literal takes in as many hex digits as follow, so the character
    // after it must not be one. Here 't' and '.' end the two escapes.
    const int k = pc_open("A:\\\xC9t\xE9.dat", kFatOpenWrite | kFatOpenCreate, 0);  // Été.dat
    ASSERT_GE(k, 0) << pc_get_error();
    EXPECT_EQ(pc_close(k), 0);
    // Long names match ignoring case in ISO 8859-1 and Cyrillic as well.
    EXPECT_EQ(pc_stat("A:\\\xE9T\xC9.DAT", &st), 0);
    EXPECT_EQ(pc_stat("A:\\|1|qAQLA|0|\\|1|mFS|0| 2.TXT", &st), 0);
    // Six bytes is the length of "forest", which shows that the differently cased path found the
    // file written above and not another entry.
    EXPECT_EQ(st.size, 6u);
    UnmountClean();
    const std::string listing = Listing();
    EXPECT_NE(listing.find("::/Папка/Лес 2.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("::/Été.dat"), std::string::npos) << listing;
    // Clears the target first, so the bytes compared below can come from this copy alone.
    std::remove(dir.File("get.bin").c_str());
    EXPECT_EQ(Mtools({"mcopy", "::/Папка/Лес 2.txt", dir.File("get.bin")}), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("get.bin")), (std::vector<uint8_t>{'f', 'o', 'r', 'e', 's', 't'}));
}

TEST_F(FatNameForms, LowerCaseFlagsAndRenames)
{
    // mtools keeps these spellings with the lower-case flags alone.
    Put("empty.txt", "1");
    Put("lower.TXT", "2");
    Put("UPPER.txt", "3");
    Put("PLAIN.DAT", "4");
    Put("keep.txt", "5");
    Mount();
    std::vector<std::string> shown;
    // An entry without a long name shows its short name, so the list reads the way a user would
    // see it.
    for (const tListed& entry : List("A:\\*.*")) shown.push_back(entry.shown.empty() ? entry.shortName : entry.shown);
    EXPECT_EQ(shown, (std::vector<std::string>{"empty.txt", "lower.TXT", "UPPER.txt", "PLAIN.DAT", "keep.txt"}));

    struct tCase {
        const char* from;
        const char* to;
        const char* listed;  // by mtools afterwards
    };
    // There is one lower-case flag for the name and one for the extension. "plain.dat" can be
    // stored with the flags alone, while "Mixed.Txt" and "Keep.txt" mix cases within a part and
    // need a long-name set.
    const tCase cases[] = {
        {"empty.txt", "EMPTY.TXT", "::/EMPTY.TXT"},  // a change of case only
        {"lower.TXT", "NEWNAME.TXT", "::/NEWNAME.TXT"},  // stale flags cleared
        {"UPPER.txt", "Mixed.Txt", "::/Mixed.Txt"},     // mixed case: a long-name set
        {"PLAIN.DAT", "plain.dat", "::/plain.dat"},     // flags set
        {"keep.txt", "Keep.txt", "::/Keep.txt"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.to);
        // In the first and the last two rows the new name matches the old one apart from case, so
        // the check for an existing name must not count the file being renamed.
        EXPECT_EQ(pc_rename((std::string("A:\\") + c.from).c_str(), (std::string("A:\\") + c.to).c_str()), 1)
            << pc_get_error();
    }
    // A name that another entry holds is still refused, in any case.
    EXPECT_EQ(pc_rename("A:\\plain.dat", "A:\\mixed.TXT"), 0);
    EXPECT_EQ(pc_get_error(), kFatExists);
    UnmountClean();
    const std::string listing = Listing();
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.to);
        // The newline ties the match to the end of a line, so a longer name that merely begins the
        // same way does not count.
        EXPECT_NE(listing.find(std::string(c.listed) + "\n"), std::string::npos) << listing;
    }
    // The search is case-sensitive: EMPTY.TXT may be there, but the old lower-case spelling must
    // be gone.
    EXPECT_EQ(listing.find("empty"), std::string::npos) << listing;
}

TEST_F(FatNameForms, DotNamesAndOverlongPaths)
{
    Mount();
    ASSERT_EQ(pc_mkdir("A:\\Sub"), 1);
    const std::string tooLong = "A:\\" + std::string(600, 'x');
    // The pointer stays valid because the string it comes from is constant and lives to the end of
    // the test.
    const char* const path = tooLong.c_str();
    tFatFindRecord find;
    tFatStat st;
    uint16_t attribute = 0;
    struct tCase {
        const char* legend;
        int result;
        int16_t error;
        int expected;
        int16_t expectedError;
    };
    // The argument is evaluated before the body runs, so the error code read here belongs to the
    // call whose result is passed in. Each pair is complete before the next row starts, because a
    // braced list is evaluated from left to right.
    auto call = [](int result) { return std::pair<int, int16_t>{result, pc_get_error()}; };
    auto row = [](const char* legend, std::pair<int, int16_t> got, int expected, int16_t error) {
        return tCase{legend, got.first, got.second, expected, error};
    };
    // The dot names count as existing for mkdir but as a refused access when a file is to be
    // created. For rename, the overlong path is tried on both sides with a short path on the
    // other; Sub exists, so the failure of "rename to" comes from the target.
    const tCase cases[] = {
        row("mkdir . in the root", call(pc_mkdir("A:\\.")), 0, kFatExists),
        row("mkdir .. in the root", call(pc_mkdir("A:\\..")), 0, kFatExists),
        row("mkdir . in a folder", call(pc_mkdir("A:\\Sub\\.")), 0, kFatExists),
        row("mkdir .. in a folder", call(pc_mkdir("A:\\Sub\\..")), 0, kFatExists),
        row("create file .", call(pc_open("A:\\.", kFatOpenWrite | kFatOpenCreate, 0)), -1, kFatAccess),
        row("create file ..", call(pc_open("A:\\..", kFatOpenWrite | kFatOpenCreate, 0)), -1, kFatAccess),
        row("findfirst", call(pc_findfirst(&find, path)), 0, kFatNotFound),
        row("stat", call(pc_stat(path, &st)), -1, kFatNotFound),
        row("get attributes", call(pc_get_attributes(path, &attribute)), 0, kFatNotFound),
        row("set attributes", call(pc_set_attributes(path, 0)), 0, kFatNotFound),
        row("open", call(pc_open(path, kFatOpenRead, 0)), -1, kFatNotFound),
        row("mkdir", call(pc_mkdir(path)), 0, kFatNotFound),
        row("delete", call(pc_delete(path)), 0, kFatNotFound),
        row("remove folder", call(pc_remove_dir(path)), 0, kFatNotFound),
        row("rename from", call(pc_rename(path, "A:\\a.txt")), 0, kFatNotFound),
        row("rename to", call(pc_rename("A:\\Sub", path)), 0, kFatNotFound),
        row("set folder", call(pc_set_dir(path)), 0, kFatNotFound),
        row("is folder", call(pc_is_dir(path)), 0, kFatNotFound),
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.legend);
        EXPECT_EQ(c.result, c.expected);
        EXPECT_EQ(c.error, c.expectedError);
    }
    // Shows that the refused calls created nothing: no folder or file with a dot name, and nothing
    // under a shortened form of the long path.
    EXPECT_EQ(List("A:\\*.*").size(), 1u);  // Sub alone
    UnmountClean();
}

}  // namespace
