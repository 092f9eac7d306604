/*
 * Gives a map database test its surroundings and takes them away again: drives from the base
 * fixture, a data store started inside a task and installed in place of the previous one, and a
 * map folder mounted as drive 1 when a test asks for it. A test calls UseMapFolder after SetUp,
 * since the folder lies in the directory and drives made there.
 */
#include "database_fixture.h"

#include <filesystem>

#include "maps/database/database.h"
#include "search/data_search_task.h"
#include "storage/block_cache.h"
#include "storage/host_file_devices.h"
#include "storage/storage_paths.h"
#include "support/task_harness.h"
#include "userdata/data_store.h"

void MapDatabaseTest::SetUp()
{
    DriveTest::SetUp();
    if (IsSkipped()) return;
    // As start-up does: the searches hear of map reloads.
    InstallMapSearchHooks();
    SetFlashImageName(dir.File("unit.fl0").c_str());
    store = std::make_unique<tDataStore>();
    ASSERT_TRUE(InTask([this] { ASSERT_TRUE(store->StartStore(dir.File("maps.dat").c_str())); }));
    previous = DataStoreInstall(store.get());
}

// The previous store is installed again before this one is destroyed, so the installed pointer
// never dangles.
void MapDatabaseTest::TearDown()
{
    TheDatabase() = tDatabase();
    // Later tests put other files at the same drive and file numbers.
    DriveBlockCache().ClearCache();
    (void)DataStoreInstall(previous);
    (void)InTask([this] { store.reset(); });
    DriveTest::TearDown();
    SetFlashImageName(nullptr);
}

void MapDatabaseTest::UseMapFolder(const std::vector<std::string>& files)
{
    const std::filesystem::path folder = std::filesystem::path(dir.File("Maps0"));
    std::filesystem::create_directories(folder);
    for (const std::string& f : files) {
        std::filesystem::copy_file(f, folder / std::filesystem::path(f).filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    SetDriveDevice(1, tSharedRef<tMapDirectoryDevice>::New(0, 1));
    TheDriveManager().CheckMediaChange();
}
