// A host map folder for the benchmarks that work on the map database: a
// fresh folder below the temporary directory holding Maps0 with the map
// files, the unit's flash image and a user-data store, and drive 1 reading
// Maps0. Generated libraries are made once and kept between runs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench_fixture.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "maps/database/database.h"
#include "maps/database/library_list_lock.h"
#include "maps/database/map_sets.h"
#include "maps/mv7/mv7_library.h"
#include "storage/file_stream.h"
#include "storage/drive_manager.h"
#include "storage/host_file_devices.h"
#include "storage/storage_paths.h"
#include "userdata/data_store.h"

// A map file and its name in Maps0.
using tBenchMapFile = std::pair<std::filesystem::path, std::string>;

// A file of the search scene generator (tools/maps/make_search_scene.py with
// `option count`), made when it is not there yet or is older than the
// generator; false when it fails.
inline bool BenchSearchScene(const std::filesystem::path& file, const char* option, int count)
{
    const std::filesystem::path generator = BenchFixture("tools/maps/make_search_scene.py");
    std::error_code error;
    const auto made = std::filesystem::last_write_time(file, error);
    if (!error && made >= std::filesystem::last_write_time(generator, error) && !error) return true;
    const std::string make = "python3 '" + generator.string() + "' " + option + " " + std::to_string(count) + " '" +
                             file.string() + "'";
    return std::system(make.c_str()) == 0;
}

// Makes the folder `name` with the files in Maps0, starts the store and the
// flash image there and puts drive 1 on Maps0; the folder, or an empty path
// when the store does not start. The caller checks the media and loads.
inline std::filesystem::path MakeBenchMapFolder(const char* name, const std::vector<tBenchMapFile>& files)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / name;
    fs::remove_all(folder);
    fs::create_directories(folder / "Maps0");
    std::error_code error;
    for (const tBenchMapFile& file : files) fs::copy_file(file.first, folder / "Maps0" / file.second, error);
    static std::string flash;
    flash = (folder / "unit.fl0").string();
    SetFlashImageName(flash.c_str());
    static tDataStore store;
    if (!store.StartStore((folder / "bench.dat").c_str())) return {};
    (void)DataStoreInstall(&store);
    SetMapNoticeSink([](const tString&) {});
    SetDriveDevice(1, tSharedRef<tMapDirectoryDevice>::New(0, 1));
    return folder;
}

// Every loaded library whose file opens, under the library list's read
// access: visit(library index, library, its open stream).
template <class Visit>
void ForEachOpenLibrary(Visit visit)
{
    const tLibraryListReadGuard read;
    const tDatabase& db = TheDatabase();
    for (int32_t l = 0; l < db.libraries.count; ++l) {
        const tMV7Library& lib = *db.libraries[l];
        tFileStream s;
        if (!s.Open(lib.mFileId, true)) continue;
        visit(l, lib, s);
        s.Close();
    }
}
