/*
 * Supplies a memory card that tests can pull, swap or make fail in the middle of an operation,
 * with the fixture around it. A test builds a volume with outside tools, inserts it as a card and
 * lets the drive manager find it. It then drains the mailbox to see what was reported, and can
 * read files back from the card's image without going through the FAT code under test. Drive
 * slots, drive manager and flash jobs are shared by all tests in the process, so the fixture
 * resets them both before and after each test.
 */
#include "storage/support/drive_test_support.h"

#include <cstring>

#include "storage/drive_devices.h"
#include "storage/fat.h"
#include "storage/file_stream.h"
#include "storage/flash_client.h"
#include "storage/flash_programmer_task.h"
#include "support/oracle.h"

tSwappableCard::tSwappableCard(std::vector<uint8_t> bytes, int16_t drive)
    : tFatVolumeDevice(0, drive), image(std::move(bytes))
{
    kind = kDeviceMemoryCard;
}

void tSwappableCard::GetSectorCount(uint32_t& count)
{
    transferUnit = 512;
    count = present ? uint32_t(image.size() / 512) : 0;
    // ReadSectors relies on this buffer, which is allocated once and has room for the largest
    // read, 64 sectors.
    if (!blockBuffer) blockBuffer = tSharedRef<uint8_t>::NewArray(64 * 512);
}

const uint8_t* tSwappableCard::ReadSectors(uint32_t first, int32_t count, int32_t)
{
    if (!present || count <= 0 || count > 64 || (uint64_t(first) + count) * 512 > image.size()) return nullptr;
    // Counts calls, not sectors, and a call refused by the range check above uses none up. With
    // readsLeft at 2, two reads succeed and later ones fail until a test sets it again.
    if (readsLeft == 0) return nullptr;
    if (readsLeft > 0) --readsLeft;
    std::memcpy(blockBuffer.Get(), image.data() + size_t(first) * 512, size_t(count) * 512);
    return blockBuffer.Get();
}

int32_t tSwappableCard::WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t)
{
    if (!present || count <= 0 || count > 64 || (uint64_t(first) + count) * 512 > image.size()) return 0;
    std::memmove(image.data() + size_t(first) * 512, data, size_t(count) * 512);
    // The bytes are already in the image when this runs. The write still answers count if the
    // callback pulls the card, so the removal shows only from the next call on.
    if (afterWrite) afterWrite();
    return count;
}

// Empties the mailbox, so a mail is seen by one call only, whether through here or through
// TakeIds. A mail of none of the types below keeps its id and leaves the other fields at their
// defaults.
std::vector<tSeenMail> TakeMails(tMailbox& mailbox)
{
    std::vector<tSeenMail> seen;
    tSharedRef<tMail> mail;
    while (MailboxGet(mailbox, mail) == eMailStatus::kOk) {
        tSeenMail s;
        s.id = mail->id;
        if (auto* n = dynamic_cast<tDriveNotifyMail*>(mail.Get())) {
            s.drive = n->drive;
        } else if (auto* f = dynamic_cast<tFlashFileReply*>(mail.Get())) {
            s.fileId = f->fileId;
            s.status = f->status;
        } else if (auto* r = dynamic_cast<tFlashStatusReply*>(mail.Get())) {
            s.status = r->status;
        } else if (auto* p = dynamic_cast<tCopyProgressMail*>(mail.Get())) {
            s.fileId = p->fileId;
            s.copied = p->copied;
            // For progress mails, status holds the total, and the mail's own status goes to
            // copyStatus.
            s.status = p->total;
            s.copyStatus = p->status;
        }
        seen.push_back(s);
    }
    return seen;
}

std::vector<int16_t> TakeIds(tMailbox& mailbox)
{
    std::vector<int16_t> ids;
    for (const tSeenMail& m : TakeMails(mailbox)) ids.push_back(m.id);
    return ids;
}

void DriveTest::SetUp()
{
    if (!ToolAvailable("mkfs.fat") || !ToolAvailable("mcopy")) ORACLE_MISSING() << "dosfstools and mtools needed";
    for (int16_t d = 0; d < kDriveSlots; ++d) EmptyDrive(d);
    TheDriveManager().Reset();
    ResetFlashJobs();
    SetDriveMapSource(0);
}

void DriveTest::TearDown()
{
    // Jobs and manager are reset while the devices are still in their slots, which are emptied
    // afterwards.
    ResetFlashJobs();
    TheDriveManager().Reset();
    for (int16_t d = 0; d < kDriveSlots; ++d) EmptyDrive(d);
    SetDriveMapSource(0);
}

std::vector<uint8_t> DriveTest::Volume(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                                       uint32_t sectors)
{
    std::vector<uint8_t> image = MakeFatImage(dir, sectors, {"-F", "16", "-n", "CARD"});
    const std::string path = dir.File("vol.img");
    WriteFileBytes(path, image);
    for (const auto& [name, bytes] : files) {
        WriteFileBytes(dir.File("src.bin"), bytes);
        std::string out;
        // EXPECT does not stop the function: a failed copy marks the test as failed and the
        // remaining files are still copied.
        EXPECT_EQ(RunTool({"mcopy", "-i", path, dir.File("src.bin"), "::/" + name}, &out), 0) << out;
    }
    return ReadFileBytes(path);
}

tSharedRef<tSwappableCard> DriveTest::Insert(int16_t drive, std::vector<uint8_t> image, int32_t serial)
{
    tSharedRef<tSwappableCard> card = tSharedRef<tSwappableCard>::New(std::move(image), drive);
    // The serial is set before the card enters the slot, so it is never seen there with the
    // default one.
    card->serial = serial;
    SetDriveDevice(drive, card);
    return card;
}

int32_t DriveTest::IdOf(int16_t drive, const std::string& name)
{
    int32_t id = -1;
    // When the lookup fails, -1 is returned whatever it left in id.
    return LookUpFileByName(drive, tString(name.c_str()), id) ? id : -1;
}

std::vector<uint8_t> DriveTest::ReadBack(const tSwappableCard& card, const std::string& name)
{
    const std::string path = dir.File("back.img");
    // Only sectors that have reached WriteSectors are in the image, so data still held back by the
    // FAT code does not show up here.
    WriteFileBytes(path, card.image);
    return MtoolsRead(dir, path, 0, "::/" + name);
}
