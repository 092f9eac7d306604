// A FAT card image (made with mkfs.fat) mounted as drive A for the log
// recorder and name tests, with its size known to the drive manager, and
// the host tools that read files back off it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/support/fat_test_support.h"

class SonarCardTest : public ::testing::Test, public tFatImageHolder {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the FAT state to the image and copies a file off it with mtools
    // (path as on the card, '\' separators). Empty when it is missing.
    std::vector<uint8_t> CardFile(const std::string& path);
    // A file read through the file system (names mtools would take for
    // patterns, such as "Log[0].slg").
    std::vector<uint8_t> FatFile(const std::string& path);
    // Puts a file onto the mounted card through the file system.
    void PutCardFile(const std::string& path, const std::vector<uint8_t>& bytes);
    // Remounts the image (after an mtools change) and refreshes the sizes.
    void Remount();
    // Names in a card folder as mdir lists them (short and long).
    std::string CardListing(const std::string& folder);
};
