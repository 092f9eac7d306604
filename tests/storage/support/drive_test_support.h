// Test support for the drive manager, stream and job tests: a memory card
// whose media can be swapped (image and serial), a fixture that makes FAT
// volumes with mkfs.fat and mtools and lets the drive manager mount them,
// and a mailbox reader for the notifications and replies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/mail.h"
#include "storage/drive_manager.h"
#include "storage/fat_volume_device.h"
#include "storage/support/device_test_support.h"

class tSwappableCard final : public tFatVolumeDevice {
public:
    tSwappableCard(std::vector<uint8_t> bytes, int16_t drive);

    std::vector<uint8_t> image;
    bool present = true;
    int32_t serial = 1;
    // Sector reads left before every further read fails; -1 never fails.
    int32_t readsLeft = -1;
    // Runs after each sector write (a test swaps or pulls the card here).
    std::function<void()> afterWrite;

    bool IsMediaPresent() override { return present; }
    int32_t GetMediaSerial() override { return present ? serial : -1; }
    void GetSectorCount(uint32_t& count) override;
    int32_t GetMaxReadSectors() override { return 64; }
    int32_t GetMaxWriteSectors() override { return 64; }
    const uint8_t* ReadSectors(uint32_t first, int32_t count, int32_t flag) override;
    int32_t WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t flag) override;
};

// One mail taken from a mailbox, reduced to what the tests compare.
struct tSeenMail {
    int16_t id = -1;
    int16_t drive = -1;       // notifications 20 and 23
    int32_t fileId = -1;      // replies carrying a file id, progress
    int32_t status = -1;      // replies
    int32_t copied = -1;      // progress
    int32_t copyStatus = 0;   // progress: why a copy failed
    bool operator==(const tSeenMail&) const = default;
};

// Every mail queued in the mailbox now, in order.
std::vector<tSeenMail> TakeMails(tMailbox& mailbox);
std::vector<int16_t> TakeIds(tMailbox& mailbox);

class DriveTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A FAT16 volume of 16 MB with the files given as {name, bytes}.
    std::vector<uint8_t> Volume(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                                uint32_t sectors = 32768);
    // Puts a card with the image into the drive's slot, not yet mounted.
    tSharedRef<tSwappableCard> Insert(int16_t drive, std::vector<uint8_t> image, int32_t serial = 1);
    // The file id of a catalogued file by drive and name, -1 when none.
    int32_t IdOf(int16_t drive, const std::string& name);
    // A file's bytes read back from the card's image with mtools.
    std::vector<uint8_t> ReadBack(const tSwappableCard& card, const std::string& name);

    tTempDir dir;
    tMailbox inbox;
};
