// File Information follows its file by file id: when the catalogue is
// rebuilt under it (another file erased, the entries moved), it still shows
// its own file, and it closes when that file is gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/flash_client.h"
#include "storage/support/device_test_support.h"
#include "support/oracle.h"
#include "support/task_harness.h"
#include "system/pages/browse_files_page.h"
#include "system/pages/file_details_page.h"

namespace {

constexpr int16_t kDrive = 3;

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
        if (drives.GetCatalogFile(i, file) == kDriveOk && file.drive == kDrive && Narrow(file.name) == name) return i;
    }
    return -1;
}

}  // namespace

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
            ASSERT_EQ(WriteWholeFile(*card, name, 4, std::vector<uint8_t>(100, 'x')), 0) << name;
        }
        TheDriveManager().RemountDrives();

        tSharedRef<uint8_t> pixels = tSharedRef<uint8_t>::NewArray(640 * 480);
        tSharedRef<tGraphicsContext> context =
            tSharedRef<tGraphicsContext>::New(pixels.Get(), 640, 480, &ResourceManager());
        tCountedHandle surface;
        (void)surface.Bind(tSharedRef<tCountedObject>(context));
        tSharedRef<tView> view = tSharedRef<tView>::New();
        view->SetSurface(surface);
        static tMutex mutex;
        tPageArgs args;
        args.pageId = tPageId{1, 9};
        args.windowMutex = &mutex;
        args.view = view;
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
        EXPECT_NE(CatalogueIndex("Third.txt"), third);
        page->Update();
        EXPECT_EQ(Narrow(page->fullName), "Third.txt");
        EXPECT_EQ(Narrow(page->baseName), "Third");
        EXPECT_EQ(page->closeRequested, 0);

        // Its own file gone: the page closes.
        ASSERT_EQ(TheDriveManager().EraseFile(page->fileId), kDriveOk);
        page->Update();
        EXPECT_EQ(page->closeRequested, 1);

        page = nullptr;
        browse = nullptr;
        EmptyDrive(kDrive);
    }));
}
