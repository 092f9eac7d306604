/*
 * Keeps a disk image in a byte vector and serves it sector by sector, so that the FAT volume code
 * can run on it as on real media. A test mounts such a device in a drive slot, works on its files
 * through the device's own list, read and write calls, and can then look at the image directly.
 * The mtools and sfdisk helpers give a second view from outside programs. They take a path, so an
 * image in memory has to be saved to a file first, and a failed tool run gives an empty result.
 */
#include "storage/support/device_test_support.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "storage/drive_devices.h"
#include "storage/fat.h"

tMemoryVolumeDevice::tMemoryVolumeDevice(std::vector<uint8_t> bytes, int32_t deviceKind, int16_t drive)
    : tFatVolumeDevice(0, drive), image(std::move(bytes))
{
    // kind belongs to the base class, so it cannot be set in the initializer list.
    kind = deviceKind;
}

void tMemoryVolumeDevice::GetSectorCount(uint32_t& count)
{
    transferUnit = 512;
    // Bytes after the last full sector are not counted: 1300 bytes give 2 sectors.
    count = present ? uint32_t(image.size() / 512) : 0;
    // ReadSectors copies into this buffer without allocating it, so the sector count has to be
    // asked for first.
    if (!blockBuffer) blockBuffer = tSharedRef<uint8_t>::NewArray(64 * 512);
}

const uint8_t* tMemoryVolumeDevice::ReadSectors(uint32_t first, int32_t count, int32_t)
{
    // The sum is taken in 64 bits because a first sector near the 32-bit limit would otherwise
    // wrap round and pass. With 100 sectors, first 98 and count 2 just fit, while count 3 is
    // refused.
    if (!present || count <= 0 || count > 64 || (uint64_t(first) + count) * 512 > image.size()) return nullptr;
    std::memcpy(blockBuffer.Get(), image.data() + size_t(first) * 512, size_t(count) * 512);
    // The next read overwrites these bytes, so a caller must use or copy them before that.
    return blockBuffer.Get();
}

int32_t tMemoryVolumeDevice::WriteSectors(uint32_t first, const uint8_t* data, int32_t count, int32_t)
{
    if (!present || count <= 0 || count > 64 || (uint64_t(first) + count) * 512 > image.size()) return 0;
    // Counts accepted calls, not sectors: one write of 8 sectors adds 1.
    ++sectorWrites;
    std::memmove(image.data() + size_t(first) * 512, data, size_t(count) * 512);
    return count;
}

tSharedRef<tMemoryVolumeDevice> MountMemoryVolume(std::vector<uint8_t> image, int32_t kind, int16_t drive)
{
    tSharedRef<tMemoryVolumeDevice> device = tSharedRef<tMemoryVolumeDevice>::New(std::move(image), kind, drive);
    // The slot and the caller share one object, so a test can clear present or read the image
    // while the drive is in use.
    SetDriveDevice(drive, device);
    device->Mount();
    return device;
}

void EmptyDrive(int16_t drive) { SetDriveDevice(drive, nullptr); }

std::string Text(const tString& text)
{
    std::string out;
    // Only the low byte of each code is kept, so 0x141 would come out as 0x41, 'A'.
    for (int32_t i = 0; i < text.Length(); ++i) out.push_back(char(text.CharAt(i)->code));
    return out;
}

std::vector<std::string> ListedNames(tStorageDevice& device)
{
    std::vector<std::string> names;
    for (int16_t i = 0; i < device.fileCount; ++i) {
        if (!device.IsFileValid(i)) continue;
        tString name;
        device.GetFileName(name, i);
        names.push_back(Text(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

int16_t FindListed(tStorageDevice& device, const std::string& name)
{
    for (int16_t i = 0; i < device.fileCount; ++i) {
        if (!device.IsFileValid(i)) continue;
        tString listed;
        device.GetFileName(listed, i);
        // This is the device's own index, not a position in the sorted result of ListedNames,
        // which leaves out invalid entries.
        if (Text(listed) == name) return i;
    }
    return -1;
}

std::vector<uint8_t> ReadWholeFile(tStorageDevice& device, int16_t file)
{
    std::vector<uint8_t> bytes;
    const int32_t length = device.GetFileLength(file);
    if (!device.OpenFile(file)) return bytes;
    const int32_t unit = device.transferUnit;
    // A length of 1300 with a unit of 512 reads at 0, 512 and 1024 and keeps 512, 512 and 276
    // bytes. A null block ends the loop early, and the bytes read so far are returned.
    for (int32_t at = 0; at < length; at += unit) {
        const uint8_t* block = device.ReadBlock(file, at);
        if (block == nullptr) break;
        const int32_t n = std::min(unit, length - at);
        bytes.insert(bytes.end(), block, block + n);
    }
    device.CloseFile(file);
    return bytes;
}

int32_t WriteWholeFile(tStorageDevice& device, const std::string& name, int32_t fileKind,
                       const std::vector<uint8_t>& bytes, int16_t* fileOut)
{
    int16_t file = -1;
    const int32_t status =
        device.CreateFile(100, tString(name.c_str()), 0, 0x20, fileKind, int32_t(bytes.size()), file);
    if (fileOut != nullptr) *fileOut = file;
    if (status != 0) return status;
    const int32_t unit = device.transferUnit;
    const int32_t blockSize = device.GetBlockSize();
    int32_t room = 0;
    std::vector<uint8_t> padded(bytes);
    // WriteBlock is handed whole units, so the last one is filled up with zeros: 1300 bytes become
    // 1536 with a unit of 512. An empty file stays empty and gets no block.
    padded.resize((bytes.size() + size_t(unit) - 1) / size_t(unit) * size_t(unit));
    for (size_t at = 0; at < padded.size(); at += size_t(unit)) {
        // Blocks and units may differ in size. With blocks of 2048 and units of 512, one append
        // serves four writes; with blocks smaller than a unit, several appends come before one
        // write.
        while (int64_t(at) + unit > room) {
            if (!device.AppendBlock(file)) break;
            room += blockSize;
        }
        device.WriteBlock(file, int32_t(at), padded.data() + at);
    }
    // The true length is passed here, without the padding.
    device.CloseWrite(file, int32_t(bytes.size()));
    return status;
}

std::string MtoolsImage(const std::string& path, uint64_t offset)
{
    // mtools reads the number after "@@" as a byte offset, so a volume at sector 63 is
    // "disk.img@@32256".
    return offset == 0 ? path : path + "@@" + std::to_string(offset);
}

std::vector<std::string> MtoolsNames(const std::string& path, uint64_t offset, const std::string& folder)
{
    std::string out;
    std::vector<std::string> names;
    if (RunTool({"mdir", "-b", "-i", MtoolsImage(path, offset), folder}, &out) != 0) return names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t slash = line.find_last_of('/');
        // "::/DIR/A.TXT" gives "A.TXT"; a line that ends in a slash is left out.
        if (slash != std::string::npos && slash + 1 < line.size()) names.push_back(line.substr(slash + 1));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> MtoolsRead(const tTempDir& dir, const std::string& image, uint64_t offset,
                                const std::string& file)
{
    const std::string out = dir.File("mcopy.out");
    // The output name is the same for each call, so an earlier copy is removed first.
    std::remove(out.c_str());
    if (RunTool({"mcopy", "-n", "-i", MtoolsImage(image, offset), file, out}) != 0) return {};
    return ReadFileBytes(out);
}

std::vector<tPartitionLine> SfdiskPartitions(const std::string& image)
{
    std::vector<tPartitionLine> parts;
    std::string out;
    if (RunTool({"sfdisk", "-d", image}, &out) != 0) return parts;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(" : ");
        // Keeps partition lines such as "disk.img1 : start= 2048, size= 32768, type=c, bootable"
        // and passes over the header lines.
        if (colon == std::string::npos || line.find("start=") == std::string::npos) continue;
        tPartitionLine p;
        std::string fields = line.substr(colon + 3);
        std::istringstream items(fields);
        std::string item;
        while (std::getline(items, item, ',')) {
            item.erase(0, item.find_first_not_of(' '));
            const size_t eq = item.find('=');
            const std::string key = item.substr(0, eq);
            // "bootable" has no '=', so the whole item is the key and its value is empty.
            std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
            value.erase(0, value.find_first_not_of(' '));
            if (key == "start") p.start = std::stoull(value);
            if (key == "size") p.size = std::stoull(value);
            // The type is in hex, so "c" gives 12.
            if (key == "type") p.type = std::stoi(value, nullptr, 16);
            if (key == "bootable") p.bootable = true;
        }
        parts.push_back(p);
    }
    return parts;
}
