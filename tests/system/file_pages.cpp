// The file and card pages' own rules: type texts and actions by kind, name
// splitting, drive tags, the texts of sizes and results, the pop-up's frame,
// the card label counter's text, the store usage bar and the serial image
// frame (checked with python3-crcmod).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/string.h"
#include "storage/map_file_kinds.h"
#include "support/oracle.h"
#include "system/pages/browse_files_page.h"
#include "system/pages/drive_info_page.h"
#include "system/pages/file_details_page.h"
#include "system/pages/file_page.h"
#include "system/pages/transfer_data_page.h"

namespace {

// A null conversion reads as an empty string, so an expected "" in the tables below accepts both a
// null and an empty text.
std::string Narrow(const tString& text)
{
    const tSharedRef<char> bytes = text.ToText();
    return bytes != nullptr ? std::string(bytes.Get()) : std::string();
}

// Takes the kind from the name alone, so the cases need no files on a card.
int32_t KindOf(const char* name)
{
    return MapFileKindOfName(name);
}

}  // namespace

// Type text and action button of every kind of file a card holds.
TEST(FilePages, TypeTextsAndActionsFollowTheFileKind)
{
    struct tCase {
        const char* name;
        const char* type;
        int32_t action;  // 0 none, 1 play/stop, 2 load, 3 update
    };
    // The action depends on the name as well as on the kind: the three .luf names share one type
    // text, but only "unit.luf" offers the update. "old-trv16w.luf.luf" shows that the exception
    // also holds when its text is not at the start of the name.
    const tCase cases[] = {
        {"Dive.slg", "Sonar chart log", 1},
        {"Reef.lcf", "Sonar color file", 2},
        {"unit.luf", "Vendrask Update file", 3},
        {"trv16w.luf", "Vendrask Update file", 0},
        {"old-trv16w.luf.luf", "Vendrask Update file", 0},
        {"Trip.gpx", "Unknown file type", 0},
        {"Trip.loc", "Unknown file type", 0},
        {"list.m3u", "Unknown file type", 0},
        {"table.csv", "Unknown file type", 0},
        {"Data.usr", "User data backup", 0},
        {"chart.nv2", "Vector Chart map", 0},
        {"noext", "Unknown file type", 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t kind = KindOf(c.name);
        EXPECT_EQ(Narrow(FileKindText(kind, 0)), c.type);
        EXPECT_EQ(FileAction(kind, tString(c.name)), c.action);
    }
    // Kinds without a text of their own, here -1 and 28, must fall back to the unknown text
    // instead of reading outside a table.
    EXPECT_EQ(Narrow(FileKindText(-1, 0)), "Unknown file type");
    EXPECT_EQ(Narrow(FileKindText(28, 0)), "Unknown file type");
}

// The name field shows the base; a rename keeps everything after the first dot.
TEST(FilePages, NamesSplitAtTheirFirstDot)
{
    struct tCase {
        const char* name;
        const char* base;
        const char* extension;
    };
    // The dot itself goes to neither part: "two.dots.txt" gives "two" and "dots.txt". "noext" and
    // "ends." therefore both have an empty extension, and a name starting with a dot has an empty
    // base.
    const tCase cases[] = {
        {"Dive.slg", "Dive", "slg"},
        {"two.dots.txt", "two", "dots.txt"},
        {"noext", "noext", ""},
        {"ends.", "ends", ""},
        {".hidden", "", "hidden"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        tString base;
        tString extension;
        SplitFileName(tString(c.name), base, extension);
        EXPECT_EQ(Narrow(base), c.base);
        EXPECT_EQ(Narrow(extension), c.extension);
    }
}

// Every drive has a tag, the drives above 3 too.
TEST(FilePages, EveryDriveHasATag)
{
    // Drives 0 to 3 have letters, and not in alphabetical order: 0 is d, 1 is c, 2 is a, 3 is b.
    // From 4 on the number itself stands in the tag.
    const char* const expected[] = {"[d:]", "[c:]", "[a:]", "[b:]", "[4:]", "[9:]"};
    const int16_t drives[] = {0, 1, 2, 3, 4, 9};
    // The bound 6 is the length of both arrays, which are matched by position; a new drive needs
    // an entry in each and a higher bound.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Narrow(DriveTag(drives[i])), expected[i]) << drives[i];
}

// Drive Information's figures: 100 and more without decimals, the unit
// right after the number.
TEST(FilePages, DriveSizesAndEntryTexts)
{
    tDriveInfo info;
    info.kind = kDeviceMemoryCard;
    info.mounted = 1;
    info.volumeReady = 1;
    // 1073741824 bytes are 1024 times 1048576, shown as "1,024MB" and not as a larger unit. With
    // 268435456 bytes (256MB) used, 768MB are free.
    info.totalBytes = 1073741824;
    info.usedBytes = 268435456;
    EXPECT_EQ(Narrow(ByteSizeText(info.totalBytes, 0)), "1,024MB");
    EXPECT_EQ(Narrow(ByteSizeText(DriveFreeBytes(info), 0)), "768MB");
    // The separator passed in goes between the label and the bracket, which explains the two
    // spaces in the expected text.
    EXPECT_EQ(Narrow(DriveEntryText(tString("CARD 1"), info, "  ", 0)), "CARD 1  (768MB free)");
    // One byte more used than the total: a plain unsigned subtraction would wrap to a huge number,
    // so the free space must stop at 0.
    info.usedBytes = info.totalBytes + 1;
    EXPECT_EQ(DriveFreeBytes(info), 0u);
}

// The format result's message by result.
TEST(FilePages, FormatResultsAreTold)
{
    struct tCase {
        int32_t result;
        const char* text;
    };
    // Success has no message, 3 and 5 have their own, and the other codes tried, up to 10004,
    // share the general error text.
    const tCase cases[] = {
        {0, ""},
        {3, "Card is write protected. Format cannot continue."},
        {5, "The device name you entered is not legal.\nCertain punctuation marks are not allowed."},
        {1, "Error formatting card"},
        {6, "Error formatting card"},
        {10004, "Error formatting card"},
    };
    for (const tCase& c : cases) EXPECT_EQ(Narrow(FormatResultText(c.result, 0)), c.text) << c.result;
}

// Transfer results: which are told, and which close by themselves.
TEST(FilePages, TransferResultsAreTold)
{
    struct tCase {
        bool load;
        int32_t result;
        const char* text;
        bool notice;
    };
    // The same number means different things in the two directions: 1 is a missing file when
    // loading and a full card when saving. Only result 0 sets notice; 7 for loading and 2 for
    // saving give an empty text.
    const tCase cases[] = {
        {true, 0, "User data loaded successfully.", true},
        {true, 1, "User data file was not found on the selected MMC card.", false},
        {true, 2, "User data file version is not compatible with the current unit software version.", false},
        {true, 3, "There is not enough data storage left for all the user data.  Some data was not loaded.", false},
        {true, 4, "The file is not a GPX or LOC file. No data was loaded.", false},
        {true, 5, "The file is damaged or ends early. No data was loaded.", false},
        {true, 6, "The file holds no waypoints, routes or tracks. No data was loaded.", false},
        {true, 7, "", false},
        {false, 0, "User data saved successfully.", true},
        {false, 1, "There is not enough space on the selected MMC card to store the user data.", false},
        {false, 2, "", false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.result);
        // Starts as false for each case, so a true left by the case before cannot carry over.
        bool notice = false;
        EXPECT_EQ(Narrow(TransferResultText(c.load, c.result, 0, notice)), c.text);
        EXPECT_EQ(notice, c.notice);
    }
}

// The card labels the format prompt gives.
TEST(FilePages, CardLabelsCountUp)
{
    // The number in the label is the counter modulo 1000: 999 stays 999, 1000 becomes 0 and 1001
    // becomes 1, so it never needs more than three digits in these cases.
    const std::pair<int32_t, const char*> cases[] = {{1, "Card 1"}, {2, "Card 2"}, {999, "Card 999"},
                                                     {1000, "Card 0"}, {1001, "Card 1"}};
    for (const auto& [counter, label] : cases) EXPECT_EQ(Narrow(CardLabel(counter, 0)), label) << counter;
}

// The store usage bar: empty, part full, full and beyond.
TEST(FilePages, StorageUsedBarStaysBetweenEmptyAndFull)
{
    // Halves round up and the result is held between 0 and 100: 0.004 is 0.4 percent and gives 0,
    // 0.995 is 99.5 and gives 100. As a float 0.005 lies slightly below its decimal value, so
    // changing the precision of the calculation can tip that case to 0.
    const std::pair<float, int32_t> cases[] = {{0.0f, 0}, {0.004f, 0}, {0.005f, 1}, {0.5f, 50},
                                               {0.995f, 100}, {1.0f, 100}, {1.7f, 100}, {-0.2f, 0}};
    for (const auto& [fraction, percent] : cases) EXPECT_EQ(StorageUsedPercent(fraction), percent) << fraction;
}

// The pop-up's frame: centred on 320, 249.5; at least the icon's height.
TEST(FilePages, CardPopupFrameFitsItsText)
{
    struct tCase {
        int32_t w, h, icon;
        int32_t width, height;  // right - left, bottom - top
    };
    // The width is the text's plus 56, made even so that the frame can lie evenly about 320: 201 +
    // 56 = 257 becomes 256. Where the text decides the height it adds 29, so 60 gives 89 and 20
    // gives 49; the icon of 43 gives 71.
    const tCase cases[] = {
        {200, 20, 43, 256, 71},  // short text: the icon's height
        {201, 20, 43, 256, 71},  // odd width: one pixel less than 56 more
        {300, 60, 43, 356, 89},
        {0, 0, 43, 56, 71},      // no font: the smallest frame
        {100, 20, 0, 156, 49},   // without an icon the text decides
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.w);
        const tCardPopupLayout l = CardPopupLayout(c.w, c.h, c.icon);
        EXPECT_EQ(l.right - l.left, c.width);
        EXPECT_EQ(l.bottom - l.top, c.height);
        EXPECT_EQ(l.left + l.right, 640);
        // With an icon the anchor moves 16 to the right of the centre; without one it stays at
        // 320.
        EXPECT_EQ(l.anchorX, 320 + (c.icon > 0 ? 16 : 0));
        EXPECT_EQ(l.iconY, l.anchorY);
    }
}

// The image type and platform code a file name gives.
TEST(FilePages, SerialImagesAreMatchedByName)
{
    struct tCase {
        const char* lowerName;
        bool matched;
        uint8_t type;
        uint8_t code;
    };
    // The first and last names are read from the platform table, so the test keeps working when
    // entries change. The strings built from them must remain named variables, because cases
    // stores only their c_str() pointers.
    const std::string first = kPlatformTable[0].name;
    const std::string last = kPlatformTable[kPlatformCount - 1].name;
    const std::string firstName = first + "-fw.bin";
    const std::string lastName = last + ".img";
    // A platform name matches with different endings, "-fw.bin" and ".img", and gives type 2 with
    // the table's code. "q74image.bin" gives type 1 with code 0, while the shorter "q7" is not
    // enough for a match.
    const tCase cases[] = {
        {firstName.c_str(), true, 2, kPlatformTable[0].code},
        {lastName.c_str(), true, 2, kPlatformTable[kPlatformCount - 1].code},
        {"q74image.bin", true, 1, 0},
        {"q7", false, 0, 0},
        {"readme.txt", false, 0, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.lowerName);
        uint8_t type = 0;
        uint8_t code = 0;
        EXPECT_EQ(MatchSerialImage(tString(c.lowerName), type, code), c.matched);
        // Type and code are compared only after a match; for a refused name the test makes no
        // demand on them.
        if (!c.matched) continue;
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(code, c.code);
    }
}

// The frame is n + 11 bytes; its CRC-8/MAXIM and CRC-16/ARC are what
// python3-crcmod computes; an image beyond the 24-bit length is refused.
TEST(FilePages, SerialImageFrameMatchesTheCrcOracle)
{
    if (access("/usr/bin/python3", X_OK) != 0) ORACLE_MISSING() << "no python3";
    // 0 gives a frame without image bytes, and 70001 is 0x011171, which puts a nonzero value in
    // each of the three length bytes, so a wrong byte order would show.
    const std::vector<size_t> lengths = {0, 1, 9, 4096, 70001};
    char folder[] = "/tmp/unitsim-frame-XXXXXX";
    // mkdtemp writes the final name over the X characters, so folder has to be a writable array
    // and not a pointer to a literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    for (size_t n : lengths) {
        SCOPED_TRACE(n);
        std::vector<uint8_t> data(n);
        // i * 131 + 7 alone would repeat every 256 bytes; mixing in i >> 5 stretches the pattern
        // to 8192, so a block copied to the wrong place is more likely to be seen.
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 5));
        std::vector<uint8_t> frame;
        ASSERT_TRUE(BuildSerialImageFrame(data.data(), static_cast<int32_t>(n), 2, 0x3C, frame));
        ASSERT_EQ(frame.size(), n + 11);
        const std::string path = std::string(folder) + "/frame.bin";
        // The stream is a temporary, destroyed at the end of the statement; this flushes and
        // closes the file before python reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(frame.data()),
                                                     static_cast<std::streamsize>(frame.size()));
        // The script checks the layout independently: three fixed bytes, the length in three bytes
        // with the highest first, type, code, and a CRC-8 over those eight bytes. The image
        // follows from byte 9, then its CRC-16, highest byte first. That is 9 + n + 2 bytes.
        const std::string script =
            "import sys\n"
            "try:\n"
            "    import crcmod.predefined as p\n"
            "except ImportError:\n"
            "    print('missing'); sys.exit(0)\n"
            "d = open(sys.argv[1], 'rb').read()\n"
            "n = int.from_bytes(d[3:6], 'big')\n"
            "c8 = p.mkPredefinedCrcFun('crc-8-maxim')\n"
            "c16 = p.mkPredefinedCrcFun('crc-16')\n"
            "ok = d[:3] == b'\\xaa\\x55\\x02' and len(d) == n + 11 and c8(d[:8]) == d[8] and "
            "c16(d[9:9 + n]) == int.from_bytes(d[9 + n:11 + n], 'big')\n"
            "print('ok' if ok else 'bad', n, d[6], d[7])\n";
        const std::string scriptPath = std::string(folder) + "/check.py";
        std::ofstream(scriptPath) << script;
        FILE* pipe = popen(("/usr/bin/python3 " + scriptPath + " " + path).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[128] = {};
        // The result is kept and the pipe closed before the assertion, so the child process is
        // waited for even when it printed nothing.
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        pclose(pipe);
        ASSERT_TRUE(read);
        // The script exits with 0 when crcmod is absent, so its printed word is what tells a
        // missing module from a bad frame.
        if (std::string(line).rfind("missing", 0) == 0) ORACLE_MISSING() << "python3-crcmod needed";
        // Type 2 and code 0x3C, which is 60, must come back from bytes 6 and 7. The newline
        // belongs to the expected text because fgets keeps it.
        EXPECT_EQ(std::string(line), "ok " + std::to_string(n) + " 2 60\n");
    }
    std::vector<uint8_t> frame;
    // The buffer really has one byte more than the limit, so the length passed below is true and
    // the refusal can only come from the limit.
    const std::vector<uint8_t> huge(static_cast<size_t>(kSerialImageMaxLength) + 1);
    EXPECT_FALSE(BuildSerialImageFrame(huge.data(), kSerialImageMaxLength + 1, 1, 0, frame));
    // The vector was empty before the call; a refused image must not leave part of a frame in it.
    EXPECT_TRUE(frame.empty());
    // rmdir removes only an empty folder, so both files go first. Each length reused the same two
    // names, so there are no others to delete.
    std::remove((std::string(folder) + "/frame.bin").c_str());
    std::remove((std::string(folder) + "/check.py").c_str());
    rmdir(folder);
}
