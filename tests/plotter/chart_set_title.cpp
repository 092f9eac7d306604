// The titles the Map Data page lists chart sets by, read from the set
// files on a card: the demo sets of both layouts, and files whose title is
// missing, cut short or runs past the file's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "foundation/shared_ref.h"
#include "plotter/pages/map_options_page.h"
#include "support/page_test_screen.h"
#include "plotter/support/raster_card.h"
#include "storage/drive_manager.h"
#include "storage/file_stream.h"
#include "support/oracle.h"
#include "support/task_harness.h"
#include "support/page_driver.h"
#include "ui/controls/list_box.h"
#include "userdata/data_store.h"

namespace {

// Checks how a chart set's title is read from its file and how the Map Data page turns it into a
// list row. One group of tests builds set files in memory from the demo sets or from hand-made
// headers, then reads them through a mounted card or a memory stream. The other opens the page
// over a drive and reads its rows. Both work on the shared drive manager, so a card is mounted
// before the catalogue or the page is read and taken away afterwards. Demo returns no bytes for a
// file it cannot open, hence the checks for empty.
std::vector<uint8_t> Demo(const char* name)
{
    std::ifstream in(std::string(UNITSIM_SOURCE_DIR "/tools/charts/demo/") + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps the low byte of each character code, which is enough for the plain ASCII titles and names
// compared here.
std::string Narrowed(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += char(s.CharAt(i)->code);
    return out;
}

TEST(ChartSetTitle, ReadFromBothLayouts)
{
    // Building the card needs mcopy from mtools, so the test ends here with its reason on a host
    // without it.
    if (std::system("command -v mcopy >/dev/null 2>&1") != 0) ORACLE_MISSING() << "mtools needed";
    const std::vector<uint8_t> nv2 = Demo("DEMOSET.NV2");
    const std::vector<uint8_t> nav = Demo("DEMOSET.NAV");
    ASSERT_FALSE(nv2.empty());
    ASSERT_FALSE(nav.empty());
    // The newer layout with a set header shorter than 58: no title.
    std::vector<uint8_t> shortHeader = nv2;
    // The length is stored low byte first: 40 and 0 make 40, below the 58 needed. Clearing byte 17
    // matters, since a high byte left there would make the header long again.
    shortHeader[16] = 40;
    shortHeader[17] = 0;
    // The older layout whose tag list runs into zeros up to the file's end
    // without its title tag or a closing tag: the walk stops at the end.
    std::vector<uint8_t> cut(nav.begin(), nav.begin() + 600);
    cut[17] = 9;  // a title tag the list does not hold
    const std::string kept = "Solent Demo Classic";
    // The demo's own title marks a place inside the tag list. If the demo set is renamed, the
    // search gives cut.end() and the assert stops the test before the fill works from a wrong
    // place.
    const auto at = std::search(cut.begin(), cut.end(), kept.begin(), kept.end());
    ASSERT_NE(at, cut.end());
    // Everything after the title text becomes zero, so neither another title nor a closing tag can
    // end the walk early.
    std::fill(at + std::ptrdiff_t(kept.size()), cut.end(), uint8_t(0));
    // The older layout, 512 bytes or less: no title.
    const std::vector<uint8_t> small(nav.begin(), nav.begin() + 512);
    // The flag newer picks the layout to read by; nothing in this test derives it from the file
    // extension. An empty title is the expected result for the three damaged or small files.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool newer;
        const char* title;
    } cases[] = {
        {"SET.NV2", nv2, true, "Solent Demo Charts"},
        {"SET.NAV", nav, false, "Solent Demo Classic"},
        {"SHORT.NV2", shortHeader, true, ""},
        {"CUT.NAV", cut, false, ""},
        {"SMALL.NAV", small, false, ""},
    };
    const std::string folder = (std::filesystem::temp_directory_path() / "chart_set_title").string();
    std::filesystem::create_directories(folder);
    tCardFiles files;
    for (const auto& c : cases) files.push_back({c.name, c.bytes});
    std::string error;
    ASSERT_TRUE(MountRasterCard(folder, files, error)) << error;
    // Keyed by the name in capitals, because the catalogue may give a name in another case than
    // the one the card was built with.
    std::map<std::string, tCatalogFile> catalogue;
    int16_t count = 0;
    // The count starts at 0, so if the call leaves it alone the loop is skipped and the presence
    // check below reports the missing file.
    TheDriveManager().GetCatalogFileCount(count);
    for (int16_t n = 0; n < count; ++n) {
        tCatalogFile file;
        if (TheDriveManager().GetCatalogFile(n, file) != 0) continue;
        std::string name = Narrowed(file.name);
        // The cast to uint8_t keeps a code above 127 from reaching toupper as a negative number,
        // which is undefined.
        for (char& ch : name) ch = char(std::toupper(uint8_t(ch)));
        catalogue[name] = file;
    }
    for (const auto& c : cases) {
        // Looks the name up before the subscript below, which would otherwise add an empty
        // catalogue entry for a missing file and read that.
        ASSERT_EQ(catalogue.count(c.name), 1u) << c.name;
        // Starts as "x" so that a reader which leaves the title untouched cannot pass for one that
        // found it empty.
        tString title("x");
        // True is expected for the files without a title too: the result tells that the header
        // could be read, not that it named the set.
        EXPECT_TRUE(ReadChartSetTitle(catalogue[c.name], title, c.newer)) << c.name;
        EXPECT_EQ(Narrowed(title), c.title) << c.name;
    }
    // The card goes before its folder, so no drive is left on files that are being removed.
    UnmountRasterCard();
    std::filesystem::remove_all(folder);
}

// The title read from bytes in memory, as from a card file.
bool TitleOf(const std::vector<uint8_t>& bytes, bool newer, tString& title)
{
    // The block is sized exactly to the bytes, so the stream's end is the end of the data. The
    // empty case gives a block of length 0.
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(int32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), block.Get());
    tFileStream stream;
    stream.OpenMemory(block, int32_t(bytes.size()));
    return ReadChartSetTitle(stream, title, newer);
}

// An older-layout header whose tag list starts at offset 600: the title tag
// 7 at offset 17, then the given tags (tag, length, bytes).
std::vector<uint8_t> OlderHeader(const std::vector<std::pair<std::pair<uint16_t, uint16_t>, std::string>>& tags,
                                 size_t size)
{
    // Zeros fill all that is not written below, so the space after the last tag reads as tags 0 of
    // length 0.
    std::vector<uint8_t> b(size, 0);
    // Writes 16 bits low byte first, byte by byte, as fields such as the one at 17 lie on odd
    // offsets.
    auto put16 = [&b](size_t at, uint32_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    put16(2, 20);    // skip 20 bytes: the next tag at 24
    put16(17, 7);    // the title tag
    put16(24, 1);    // a 16-bit count follows
    put16(26, 10);   // skip 10 + 6: the list offset at 44
    put16(44, 593);  // the list at 593 + 7
    size_t at = 600;
    // The length written is the one the case declares, while the text may be shorter; that is how
    // a case claims 600 bytes and supplies 50. The size given must hold every tag head and text:
    // for that case 600 + 4 + 50 = 654, within 660.
    for (const auto& [head, text] : tags) {
        put16(at, head.first);
        put16(at + 2, head.second);
        std::copy(text.begin(), text.end(), b.begin() + std::ptrdiff_t(at + 4));
        at += 4 + text.size();
    }
    return b;
}

TEST(ChartSetTitle, UntrustedHeadersEndWithinTheFileAndTheTitleLimit)
{
    // Must stay longer than kMaxChartTitle, or the case for the limit would cut nothing.
    const std::string longTitle(600, 'L');
    std::vector<uint8_t> offsetPastEnd = Demo("DEMOSET.NV2");
    ASSERT_FALSE(offsetPastEnd.empty());
    offsetPastEnd[2] = 0x7F;  // offset 0x7F00xxxx
    std::vector<uint8_t> titlePastEnd = Demo("DEMOSET.NV2");
    titlePastEnd.resize(60);  // the count at 16 is read, the title at 50 not
    // The field read tells two empty results apart: false when the data ends before something the
    // header points to, true when the list ends without a title. For instance, a title of 600
    // declared at 604 would end at 1204 in a file of 660, so the read fails; tag 12 merely closes
    // the list, and the "Bay" behind it is not taken.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool newer;
        bool read;
        std::string title;
    } cases[] = {
        {"a title in the list", OlderHeader({{{3, 4}, "abcd"}, {{7, 5}, "Bay 1"}}, 700), false, true, "Bay 1"},
        {"a title longer than the limit", OlderHeader({{{7, 600}, longTitle}}, 1300), false, true,
         longTitle.substr(0, kMaxChartTitle)},
        {"a title running past the end", OlderHeader({{{7, 600}, std::string(50, 'x')}}, 660), false, false, ""},
        {"long tags not skipped, then zeros to the end", OlderHeader({{{2, 40000}, ""}}, 4000), false, true, ""},
        {"a tag above 11 ends the list", OlderHeader({{{12, 2}, "zz"}, {{7, 3}, "Bay"}}, 700), false, true, ""},
        {"an offset past the end", offsetPastEnd, true, false, ""},
        {"a title past the end", titlePastEnd, true, false, ""},
        {"nothing at all", {}, true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(InTask([&] {
            // A failed read must clear the title as well, since those cases expect an empty string
            // and not the "x".
            tString title("x");
            EXPECT_EQ(TitleOf(c.bytes, c.newer, title), c.read);
            EXPECT_EQ(Narrowed(title), c.title);
        }));
    }
}

// A card of chart files whose titles cannot be read: only names.
class tChartNamesCard final : public tStorageDevice {
public:
    // Every file starts with catalogue id 0; mIds has one place for each valid index.
    explicit tChartNamesCard(int16_t files) : tStorageDevice(0, 1), mFiles(files), mIds(size_t(files), 0)
    {
        kind = kDeviceMemoryCard;
    }
    void Mount() override
    {
        mounted = 1;
        volumeReady = 1;
        fileCount = mFiles;
        transferUnit = 512;
        blockCount = 1u << 20;
    }
    bool IsCacheable() override { return false; }
    // The one range check, 0 to mFiles - 1; the id methods rely on it before they index mIds.
    bool IsFileValid(int16_t file) override { return file >= 0 && file < mFiles; }
    int32_t GetFileLength(int16_t) override { return 2048; }
    int16_t GetFileAttributes(int16_t) override { return 0; }
    int32_t GetFileKind(int16_t) override { return 12; }
    void GetFileName(tString& name, int16_t file) override
    {
        char text[32];
        // Five digits with leading zeros, counted from 0: file 39 is SET00039.NV2.
        // RowsStopAtTheCap builds the same pattern to know the last row.
        std::snprintf(text, sizeof text, "SET%05d.NV2", file);
        name = tString(text);
    }
    int32_t GetFileTime(int16_t) override { return 0; }
    void GetDeviceName(tString& name) override { name = tString("Charts"); }
    // From here on, the calls that would change the card return a non-zero code and change
    // nothing.
    int32_t Format(const tString&) override { return 1; }
    int32_t SetVolumeLabel(const tString&) override { return 1; }
    int32_t DeleteFile(int16_t) override { return 1; }
    int32_t RenameFile(int16_t, const tString&) override { return 1; }
    int32_t CreateFile(int32_t, const tString&, int32_t, int32_t, int32_t, int32_t, int16_t& file) override
    {
        // An index that IsFileValid refuses, so a caller that ignores the code does not get hold
        // of a real file.
        file = -1;
        return 7;
    }
    bool AppendBlock(int16_t) override { return false; }
    int32_t GetBlockSize() override { return 512; }
    bool HasCatalogueId(int16_t file, int32_t id) override { return IsFileValid(file) && mIds[size_t(file)] == id; }
    void SetCatalogueId(int16_t file, int32_t id) override
    {
        if (IsFileValid(file)) mIds[size_t(file)] = id;
    }
    int32_t GetCatalogueId(int16_t file) override { return IsFileValid(file) ? mIds[size_t(file)] : -1; }
    // Without a readable block there is no header and no title, which leaves the file name as the
    // text for a row.
    const uint8_t* ReadBlock(int16_t, int32_t) override { return nullptr; }
    void WriteBlock(int16_t, int32_t, const uint8_t*) override {}
    bool IsMediaPresent() override { return true; }
    int32_t GetMediaSerial() override { return 9; }

private:
    int16_t mFiles;
    std::vector<int32_t> mIds;
};

class MapDataChartList : public StoreScreenTest {
protected:
    void TearDown() override
    {
        // The page requests and drives of this fixture are cleared first, and the base class takes
        // down its screen last.
        tPageDriver::DropLeftRequests();
        EmptyRasterDrives();
        StoreScreenTest::TearDown();
    }
    // Opens the page on the fixture's window: SetUp comes before Fill, and the rows are there when
    // it returns.
    tSharedRef<tMapOptionsPage> Open()
    {
        tPageArgs args;
        args.pageId = tPageId{1, 2044};
        args.windowMutex = &mutex;
        args.view = view;
        auto page = tSharedRef<tMapOptionsPage>::New(args);
        page->SetUp();
        page->Fill();
        return page;
    }
    // The list's row texts.
    static std::vector<std::string> Rows(tMapOptionsPage& page)
    {
        auto* list = static_cast<tListBox*>(page.ControlAt(tMapOptionsPage::kChartChoice));
        std::vector<std::string> rows;
        // The text is read through the selection, so each row is selected in turn and the last one
        // stays selected.
        for (int32_t n = 0; n < list->list.GetCount(); ++n) {
            list->SetSelection(n);
            rows.push_back(Narrowed(list->GetSelectedText()));
        }
        return rows;
    }
};

TEST_F(MapDataChartList, RowsStopAtTheCap)
{
    const struct {
        int16_t files;
    } cases[] = {{40}, {5119}, {5200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files);
        ASSERT_TRUE(InTask([&] {
            // Drops the drive of the case before, so its files cannot add to this count.
            EmptyRasterDrives();
            SetDriveDevice(1, tSharedRef<tStorageDevice>(tSharedRef<tChartNamesCard>::New(c.files)));
            // The manager must notice the new card before the page opens, because Open fills the
            // rows at once.
            TheDriveManager().CheckMediaChange();
            auto page = Open();
            // A built-in row comes first on models without the dataset list.
            const int32_t builtIn = page->datasetChoice ? 0 : 1;
            const int32_t rows = std::min<int32_t>(c.files + builtIn, tMapOptionsPage::kMaxChartRows);
            EXPECT_EQ(page->chartRows, rows);
            auto* list = static_cast<tListBox*>(page->ControlAt(tMapOptionsPage::kChartChoice));
            EXPECT_EQ(list->list.GetCount(), page->chartRows);
            // The last row must be the file that the cap leaves there. With 40 files and a
            // built-in row there are 41 rows, and 41 - 1 - 1 = 39 gives SET00039.NV2; without that
            // row, 40 - 1 - 0 gives the same name.
            EXPECT_EQ(Narrowed(page->chartFiles[page->chartRows - 1]),
                      "SET" + std::string(5 - std::to_string(page->chartRows - 1 - builtIn).size(), '0') +
                          std::to_string(page->chartRows - 1 - builtIn) + ".NV2");
        }));
    }
}

TEST_F(MapDataChartList, ATitleThatCannotBeShownGivesTheFileName)
{
    if (std::system("command -v mcopy >/dev/null 2>&1") != 0) ORACLE_MISSING() << "mtools needed";
    const std::vector<uint8_t> nv2 = Demo("DEMOSET.NV2");
    ASSERT_FALSE(nv2.empty());
    // The newer layout's title: 20 characters at 50.
    auto titled = [&nv2](const std::string& title) {
        // Works on a copy of the demo set, so the file stays valid except for its title. The title
        // may have 20 characters at most, or it would run over the bytes from 70 on.
        std::vector<uint8_t> b = nv2;
        std::fill(b.begin() + 50, b.begin() + 70, uint8_t(' '));
        std::copy(title.begin(), title.end(), b.begin() + 50);
        return b;
    };
    // Three titles are unfit to show: one with a control character, one of a single character and
    // one with 0x7F. "B y" shows that a space inside is allowed, and that the padding up to 20 is
    // cut off.
    const tCardFiles files = {
        {"GOOD.NV2", nv2},
        {"CTRL.NV2", titled(std::string("A\x01rea"))},
        {"ONE.NV2", titled("Q")},
        {"DEL.NV2", titled(std::string("B\x7F"))},
        {"SPACE.NV2", titled("B y")},
    };
    const std::string folder = (std::filesystem::temp_directory_path() / "chart_set_rows").string();
    std::filesystem::create_directories(folder);
    std::string error;
    ASSERT_TRUE(MountRasterCard(folder, files, error)) << error;
    ASSERT_TRUE(InTask([&] {
        auto page = Open();
        std::vector<std::string> rows = Rows(*page);
        // Takes off the built-in row, so the rest can be compared with the card's files in the
        // order they were given.
        if (!page->datasetChoice) rows.erase(rows.begin());
        EXPECT_EQ(rows, (std::vector<std::string>{"Solent Demo Charts", "Ctrl.nv2", "One.nv2", "Del.nv2", "B y"}));
    }));
    UnmountRasterCard();
    std::filesystem::remove_all(folder);
}

}  // namespace
