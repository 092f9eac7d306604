// The fixture of the map database tests: drives as the storage tests make
// them, a user-data store of the test's own (the category choices), and a
// host map folder to put map files in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "storage/support/drive_test_support.h"

class tDataStore;

inline const std::string kDemoMapFile = UNITSIM_SOURCE_DIR "/tools/maps/demo/DEMO.MV7";

class MapDatabaseTest : public DriveTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies the files into the host map folder (drive 1) and catalogues
    // the drives.
    void UseMapFolder(const std::vector<std::string>& files);

    std::unique_ptr<tDataStore> store;
    tDataStore* previous = nullptr;
};
