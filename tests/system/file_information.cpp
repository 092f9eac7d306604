// File Information follows its file by file id: when the catalogue is
// rebuilt under it (another file erased, the entries moved), it still shows
// its own file, and it closes when that file is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/flash_client.h"
#include "storage/flash_programmer_task.h"
#include "storage/flash_task.h"
#include "kernel/service_registry.h"
#include "storage/support/device_test_support.h"
#include "support/oracle.h"
#include "support/task_harness.h"
#include "system/pages/browse_files_page.h"
#include "system/pages/drive_info_page.h"
#include "ui/controls/entry_field.h"
#include "system/pages/file_details_page.h"
#include "ui/controls/table_list.h"

namespace {

// All the tests here mount the card on this drive. CatalogueIndex skips entries of other drives,
// so a file of the same name elsewhere is not taken for the card's.
constexpr int16_t kDrive = 3;

// The reference held in bytes keeps the converted text alive while it is copied. A null conversion
// gives an empty string, so a comparison fails instead of reading through null.
std::string Narrow(const tString& text)
{
    const tSharedRef<char> bytes = text.ToText();
    return bytes != nullptr ? std::string(bytes.Get()) : std::string();
}

// The catalogue index of the named file of the drive, -1 when none.
int16_t CatalogueIndex(const std::string& name)
{
    tDriveManagerClient drives;
    int16_t count = 0;
    (void)drives.GetCatalogFileCount(count);
    tCatalogFile file;
    for (int16_t i = 0; i < count; ++i) {
        // The result is a position in the whole catalogue, not within the drive, and it holds only
        // until the catalogue is rebuilt. Look it up again after an erase.
        if (drives.GetCatalogFile(i, file) == kDriveOk && file.drive == kDrive && Narrow(file.name) == name) return i;
    }
    return -1;
}

std::string Lower(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can give for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A view on a screen of its own.
struct tTestScreen {
    // One byte per pixel. It must stay declared before context, which is built from its raw
    // address: members are initialised in the order they are declared and destroyed in reverse.
    tSharedRef<uint8_t> pixels = tSharedRef<uint8_t>::NewArray(640 * 480);
    tSharedRef<tGraphicsContext> context =
        tSharedRef<tGraphicsContext>::New(pixels.Get(), 640, 480, &ResourceManager());
    tCountedHandle surface;
    tSharedRef<tView> view = tSharedRef<tView>::New();
    tTestScreen()
    {
        (void)surface.Bind(tSharedRef<tCountedObject>(context));
        view->SetSurface(surface);
    }
};

}  // namespace

// Browse Files' table of a card lists what mdir lists, in its order, with
// each file's size.
TEST(FileInformation, BrowseTableListsTheCardAsMdirDoes)
{
    if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy")) ORACLE_MISSING() << "dosfstools and mtools needed";
    tTempDir dir;
    std::vector<uint8_t> image = MakeFatImage(dir, 8192, {});
    ASSERT_FALSE(image.empty());
    // The sizes all differ, so a size shown in the wrong row is noticed; "b" covers the empty
    // file. The names mix case, several dots and spaces.
    const std::pair<const char*, size_t> files[] = {
        {"zeta.txt", 300}, {"Alpha.bin", 5000}, {"mid.dots.dat", 70000}, {"b", 0}, {"Long name here.slg", 1024},
    };
    for (const auto& [name, size] : files) {
        const std::string host = dir.File(name);
        WriteFileBytes(host, std::vector<uint8_t>(size, 'q'));
        ASSERT_EQ(MtoolsOnImage(dir, image, {"mcopy", host, "::/"}), 0) << name;
    }
    const std::string path = dir.File("card.img");
    WriteFileBytes(path, image);
    std::string listing;
    ASSERT_EQ(RunTool({"mdir", "-b", "-i", path, "::/"}, &listing), 0);
    // The expected order is taken from mdir's listing rather than from the array above, so the
    // test assumes no sorting of its own.
    std::vector<std::string> order;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const size_t slash = line.find_last_of('/');
        // Keeps what follows the last slash, so "::/zeta.txt" becomes "zeta.txt". Lines without a
        // slash or ending in one are dropped. Lower case on both sides keeps differences of case
        // out of the comparison.
        if (slash != std::string::npos && slash + 1 < line.size()) order.push_back(Lower(line.substr(slash + 1)));
    }
    // Without this check an empty or unparsed listing would leave the comparison loop below with
    // nothing to compare, and it would pass.
    ASSERT_EQ(order.size(), 5u);
    ASSERT_TRUE(InTask([&] {
        tSharedRef<tMemoryVolumeDevice> card = MountMemoryVolume(image, kDeviceMemoryCard, kDrive);
        ASSERT_NE(card, nullptr);
        // The device is mounted first and the drives remounted after it, so that the catalogue
        // read by FillFileTable includes the card's files.
        TheDriveManager().RemountDrives();
        tTestScreen screen;
        tTableList table(tPlacement{16, 104, 609, 361}, screen.view, 1);
        for (auto [left, right] : {std::pair<int16_t, int16_t>{0, 379}, {380, 479}, {480, 585}}) {
            ASSERT_TRUE(table.AddColumn(0, left, right, 12, nullptr, nullptr, 0));
        }
        std::vector<int16_t> rows;
        // Returns the number of rows and fills rows with the catalogue index behind each one. The
        // loop below relies on this when it uses rows[i] for table row i.
        ASSERT_EQ(FillFileTable(table, kDrive, rows, 0), 5);
        for (size_t i = 0; i < order.size(); ++i) {
            SCOPED_TRACE(order[i]);
            EXPECT_EQ(Lower(Narrow(table.Column(0)->textCells.Get(static_cast<int32_t>(i))->text)), order[i]);
            size_t size = 0;
            for (const auto& [name, length] : files) {
                // Finds the size by name, because the table's order need not be that of files. The
                // names stay distinct in lower case, so at most one matches.
                if (Lower(name) == order[i]) size = length;
            }
            // The expected text comes from ByteSizeText itself, so this checks that the right size
            // reached the row, not how sizes are worded.
            EXPECT_EQ(Narrow(table.Column(1)->textCells.Get(static_cast<int32_t>(i))->text),
                      Narrow(ByteSizeText(size, 0)));
            tCatalogFile file;
            // Goes back from the row to the catalogue: a row may show the right name and still
            // carry the index of another file.
            ASSERT_EQ(tDriveManagerClient().GetCatalogFile(rows[i], file), kDriveOk);
            EXPECT_EQ(Lower(Narrow(file.name)), order[i]);
        }
        // The drive manager outlives this test, so the drive is emptied while the card is still in
        // scope, before another test mounts its own on the same number.
        EmptyDrive(kDrive);
    }));
}

// Opens the details page on the last of three files, erases the first so that the indices shift,
// then erases the page's own file. The page is given an index only when it is created; afterwards
// it has to find its file by fileId.
TEST(FileInformation, FollowsItsFileWhenTheCatalogueMoves)
{
    if (!ToolAvailable("mkfs.fat")) ORACLE_MISSING() << "dosfstools needed";
    tTempDir dir;
    std::vector<uint8_t> image = MakeFatImage(dir, 8192, {});
    ASSERT_FALSE(image.empty());
    ASSERT_TRUE(InTask([&] {
        tSharedRef<tMemoryVolumeDevice> card = MountMemoryVolume(image, kDeviceMemoryCard, kDrive);
        ASSERT_NE(card, nullptr);
        for (const char* name : {"First.txt", "Second.txt", "Third.txt"}) {
            // The files must be on the card before RemountDrives, since the catalogue lookups
            // below expect to find them.
            ASSERT_EQ(WriteWholeFile(*card, name, 4, std::vector<uint8_t>(100, 'x')), 0) << name;
        }
        TheDriveManager().RemountDrives();

        tTestScreen screen;
        // Static because args carries only its address, so it outlives the pages that are given
        // that address.
        static tMutex mutex;
        tPageArgs args;
        args.pageId = tPageId{1, 9};
        args.windowMutex = &mutex;
        args.view = screen.view;
        auto browse = tSharedRef<tBrowseFilesPage>::New(args);

        const int16_t third = CatalogueIndex("Third.txt");
        ASSERT_GE(third, 0);
        auto page = tSharedRef<tFileDetailsPage>::New(tSharedRef<tWindow>(browse), third);
        page->SetUp();
        page->Update();
        EXPECT_EQ(Narrow(page->fullName), "Third.txt");

        // Erasing the first file moves the catalogue's entries.
        tCatalogFile first;
        ASSERT_EQ(tDriveManagerClient().GetCatalogFile(CatalogueIndex("First.txt"), first), kDriveOk);
        ASSERT_EQ(TheDriveManager().EraseFile(first.fileId), kDriveOk);
        // Makes sure the erase really moved the entry. If the index had stayed the same, a page
        // that followed the index would pass the checks below as well.
        EXPECT_NE(CatalogueIndex("Third.txt"), third);
        page->Update();
        EXPECT_EQ(Narrow(page->fullName), "Third.txt");
        EXPECT_EQ(Narrow(page->baseName), "Third");
        // Still 0 after the catalogue changed, so the 1 expected further down comes from losing
        // the file and not from just any change.
        EXPECT_EQ(page->closeRequested, 0);

        // Its own file gone: the page closes.
        ASSERT_EQ(TheDriveManager().EraseFile(page->fileId), kDriveOk);
        // The erase alone is not expected to close the page; the request is read after the next
        // Update. It is only a flag, and the test releases the page itself.
        page->Update();
        EXPECT_EQ(page->closeRequested, 1);

        // Released in the reverse order of creation: the page was built on browse, and both go
        // before the drive is emptied.
        page = nullptr;
        browse = nullptr;
        EmptyDrive(kDrive);
    }));
}

// Drive Information shows the card's figures and label, and "Not Ready"
// without sizes once the card is gone.
TEST(FileInformation, DriveInformationFollowsTheCard)
{
    if (!ToolAvailable("mkfs.fat")) ORACLE_MISSING() << "dosfstools needed";
    tTempDir dir;
    std::vector<uint8_t> image = MakeFatImage(dir, 8192, {"-n", "OLD"});
    ASSERT_FALSE(image.empty());
    ASSERT_TRUE(InTask([&] {
        tSharedRef<tMemoryVolumeDevice> card = MountMemoryVolume(image, kDeviceMemoryCard, kDrive);
        ASSERT_NE(card, nullptr);
        TheDriveManager().RemountDrives();
        tTestScreen screen;
        static tMutex mutex;
        tPageArgs args;
        args.pageId = tPageId{1, 9};
        args.windowMutex = &mutex;
        args.view = screen.view;
        auto browse = tSharedRef<tBrowseFilesPage>::New(args);
        auto page = tSharedRef<tDriveInfoPage>::New(tSharedRef<tWindow>(browse), kDrive);
        page->SetUp();
        page->Update();
        auto* field = page->Control<tNameField>(tDriveInfoPage::kLabel);
        ASSERT_NE(field, nullptr);
        // The volume was made with the label "OLD"; the field shows it in mixed case, so the text
        // differs from the bytes on the card.
        EXPECT_EQ(Narrow(field->GetText()), "Old");
        tDriveInfo info;
        ASSERT_EQ(tDriveManagerClient().GetDriveInfo(kDrive, info), kDriveOk);
        // The state line and the figures exclude each other: with a ready card the sizes are
        // visible and the state is hidden, and after the removal below it is the other way round.
        for (int16_t i : {tDriveInfoPage::kFree, tDriveInfoPage::kTotal}) EXPECT_EQ(page->ControlAt(i)->visible, 1);
        EXPECT_EQ(page->ControlAt(tDriveInfoPage::kState)->visible, 0);
        EXPECT_EQ(Narrow(page->ControlAt(tDriveInfoPage::kTotal)->label), Narrow(ByteSizeText(info.totalBytes, 0)));

        // Clearing the flag plays the part of pulling the card out. CheckMediaChange must then run
        // before Update, so that the drive manager has noticed the loss when the page asks for its
        // figures.
        card->present = false;
        TheDriveManager().CheckMediaChange();
        page->Update();
        for (int16_t i : {tDriveInfoPage::kFreeCaption, tDriveInfoPage::kFree, tDriveInfoPage::kTotalCaption,
                          tDriveInfoPage::kTotal}) {
            EXPECT_EQ(page->ControlAt(i)->visible, 0) << i;
        }
        EXPECT_EQ(page->ControlAt(tDriveInfoPage::kState)->visible, 1);
        EXPECT_EQ(Narrow(page->ControlAt(tDriveInfoPage::kState)->label), "Not Ready");
        page = nullptr;
        browse = nullptr;
        EmptyDrive(kDrive);
    }));
}

// Drive Information renames the card: the label typed in its field is the
// volume's label as mtools reads it; the field keeps at most 11 characters;
// a name FAT does not allow is refused and the volume keeps its label.
TEST(FileInformation, DriveInformationRenamesTheCard)
{
    if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mlabel")) ORACLE_MISSING() << "dosfstools and mtools needed";
    tTempDir dir;
    std::vector<uint8_t> image = MakeFatImage(dir, 8192, {"-n", "OLD"});
    ASSERT_FALSE(image.empty());
    // Declared outside the task's lambda because labelOnCard captures it by reference. It is null
    // until the mount below, so labelOnCard must not be called earlier.
    tSharedRef<tMemoryVolumeDevice> card;
    // The label goes through the Flash tasks, as on the unit.
    static bool flashStarted = false;
    // The tasks are not stopped at the end of the test, so the flag keeps a repeated run in the
    // same process from starting a second pair.
    if (!flashStarted) {
        flashStarted = true;
        StartTask("Flash", 145, [] { FlashTask(0); });
        StartTask("FlashProgrammer", 90, [] { FlashProgrammerTask(0); });
    }
    // Waits until the Flash service has a registered handle; a rename sent before that would have
    // no service to go to.
    ASSERT_TRUE(WaitUntil([] { return ServiceFirstHandle(kServiceFlash).slot >= 0; }));
    // The label mlabel reads from the card's bytes as they are now.
    auto labelOnCard = [&] {
        const std::string path = dir.File("card.img");
        // Flush comes before the copy so that writes still held back by the device are in the
        // bytes mlabel sees. The file is overwritten on each call.
        card->Flush();
        WriteFileBytes(path, card->image);
        std::string text;
        (void)RunTool({"mlabel", "-s", "-i", path, "::"}, &text);
        return text;
    };
    // The cases share one card and their order matters: the refused "Bad*Name" must leave the
    // label of the case before it. "Twelve chars" has 12 characters and is cut to the 11 of
    // "Twelve char".
    struct {
        const char* typed;
        const char* kept;      // what the field holds
        const char* onCard;    // in mlabel's answer afterwards
    } const cases[] = {
        {"Harbour 1", "Harbour 1", "Volume label is Harbour 1"},
        {"Elevenchars", "Elevenchars", "Volume label is Elevenchars"},
        {"Twelve chars", "Twelve char", "Volume label is Twelve char"},
        {"Bad*Name", "Bad*Name", "Volume label is Twelve char"},
    };
    ASSERT_TRUE(InTask([&] {
        card = MountMemoryVolume(image, kDeviceMemoryCard, kDrive);
        ASSERT_NE(card, nullptr);
        TheDriveManager().RemountDrives();
        tTestScreen screen;
        static tMutex mutex;
        tPageArgs args;
        args.pageId = tPageId{1, 9};
        args.windowMutex = &mutex;
        args.view = screen.view;
        auto browse = tSharedRef<tBrowseFilesPage>::New(args);
        auto page = tSharedRef<tDriveInfoPage>::New(tSharedRef<tWindow>(browse), kDrive);
        page->SetUp();
        page->Update();
        auto* field = page->Control<tNameField>(tDriveInfoPage::kLabel);
        ASSERT_NE(field, nullptr);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            field->SetText(tString(c.typed));
            std::string kept = Narrow(field->GetText());
            // Drops trailing spaces before comparing. For a text of spaces only, find_last_not_of
            // gives npos, npos + 1 wraps to 0 and the whole text is erased.
            kept.erase(kept.find_last_not_of(' ') + 1);
            EXPECT_EQ(kept, c.kept);
            // The test reports the change itself, since SetText only fills the field. The label is
            // read right afterwards, so the rename must be finished when this call returns.
            page->OnControlChanged(tDriveInfoPage::kLabel);
            EXPECT_NE(labelOnCard().find(c.onCard), std::string::npos) << labelOnCard();
        }
        page = nullptr;
        browse = nullptr;
        EmptyDrive(kDrive);
    }));
}
