/*
 * Checks drive A: through the file-system calls alone, by a write and read-back and by comparing
 * files with a stored CRC list. Each test keeps the drive manager mutex across all its file calls,
 * so other tasks' file work cannot fall between them. The list test calls FileCrcCheck with the
 * mutex already held, which works because the mutex is recursive. HdvFileCrc gives the same value
 * for bytes in memory, so the two CRC routines must change together.
 */
#include "storage/drive_self_tests.h"

#include <cstring>

#include "foundation/checksums.h"
#include "kernel/debug_log.h"
#include "platform/host_clock.h"
#include "storage/drive_manager_mutex.h"
#include "storage/fat.h"

namespace {

constexpr int32_t kTestBytes = 5120;
constexpr int32_t kWindow = 512;
const char kTestFile[] = "A:\\Test.tmp";
const char kHdvFile[] = "A:\\HDVInfo0.hdv";

void AppendLine(tGrowList<tString>& list, const char* a, const char* b = "", const char* c = "")
{
    tString line(a);
    line.Append(tString(b));
    line.Append(tString(c));
    list.Append(line);
}

// Adds only positive results, so a failed read (-1) leaves total at the number of bytes consumed,
// which the record loop compares with the file size.
int32_t ReadCounted(int handle, void* buffer, int32_t n, int32_t& total)
{
    const int32_t got = pc_read(handle, buffer, n);
    if (got > 0) total += got;
    return got;
}

}  // namespace

int32_t DriveReadWriteSelfTest(int32_t /*unused*/)
{
    int32_t result = 1;
    const int64_t start = HostMonotonicMs();
    auto* written = new uint8_t[kTestBytes];
    auto* read = new uint8_t[kTestBytes];
    {
        tDriveManagerLock lock;
        // The cast keeps the low byte: i = 14 gives 266, stored as 10. As 19 is odd, each run of
        // 256 bytes holds every value once.
        for (int32_t i = 0; i < kTestBytes; ++i) written[i] = static_cast<uint8_t>(i * 19);
        int handle = pc_open(kTestFile, kFatOpenWrite | kFatOpenCreate | kFatOpenTruncate, 0x100);
        if (handle >= 0) {
            const int32_t put = pc_write(handle, written, kTestBytes);
            const bool closed = pc_close(handle) == 0;
            // Reading back needs a full write and a successful close, since the close flushes the
            // file's size to its entry; otherwise -1 skips the read.
            handle = put == kTestBytes && closed ? pc_open(kTestFile, kFatOpenRead, kFatModeReadOnly) : -1;
            if (handle >= 0) {
                const int32_t got = pc_read(handle, read, kTestBytes);
                pc_close(handle);
                // Deleting is part of the test; pc_delete answers 1 on success, where pc_close
                // answers 0.
                if (got == kTestBytes && std::memcmp(written, read, kTestBytes) == 0 && pc_delete(kTestFile) == 1)
                    result = 0;
            }
        }
    }
    LogMessage("Read Write Test: %i", static_cast<int>(HostMonotonicMs() - start));
    delete[] read;
    delete[] written;
    return result;
}

bool FileCrcCheck(const char* path, uint32_t expected)
{
    tDriveManagerLock lock;
    const int handle = pc_open(path, kFatOpenRead, kFatModeReadOnly);
    if (handle < 0) return false;
    const int32_t size = pc_seek(handle, 0, 2, nullptr);
    bool ok = size >= 0 && pc_seek(handle, 0, 0, nullptr) == 0;
    uint8_t window[kWindow];
    uint32_t crc = 0;
    // Between 513 and 1023 bytes the two windows overlap: for 600 bytes they cover 0 to 511 and 88
    // to 599, so the middle counts twice. The first CRC seeds the second.
    if (ok && size > kWindow) {
        ok = pc_read(handle, window, kWindow) == kWindow;
        if (ok) crc = Crc32(window, kWindow, 0, nullptr);
        ok = ok && pc_seek(handle, size - kWindow, 0, nullptr) == size - kWindow;
        ok = ok && pc_read(handle, window, kWindow) == kWindow;
        if (ok) crc = Crc32(window, kWindow, crc, nullptr);
    } else if (ok) {
        ok = pc_read(handle, window, size) == size;
        if (ok) crc = Crc32(window, size, 0, nullptr);
    }
    pc_close(handle);
    return ok && crc == expected;
}

uint32_t HdvFileCrc(const uint8_t* bytes, int64_t size)
{
    // The size is narrowed only once it is known to be at most 512.
    if (size <= kWindow) return Crc32(bytes, static_cast<int32_t>(size), 0, nullptr);
    const uint32_t head = Crc32(bytes, kWindow, 0, nullptr);
    return Crc32(bytes + size - kWindow, kWindow, head, nullptr);
}

int32_t HdvFileSelfTest(tGrowList<tString>& failures)
{
    const int64_t start = HostMonotonicMs();
    int32_t result = 0;
    {
        tDriveManagerLock lock;
        const int handle = pc_open(kHdvFile, kFatOpenRead, kFatModeReadOnly);
        if (handle < 0) {
            AppendLine(failures, "Error opening ", kHdvFile, ": Test Failed\n");
            result = 1;
        } else {
            const int32_t size = pc_seek(handle, 0, 2, nullptr);
            pc_seek(handle, 0, 0, nullptr);
            int32_t total = 0;
            uint32_t productClass = 0;
            if (ReadCounted(handle, &productClass, 4, total) != 4 || productClass != kHdvProductClass) {
                AppendLine(failures, "Product Class Incorrect - Test Failed");
                result = 2;
            } else {
                // The name buffer has room for the longest name and its end.
                char name[kHdvNameLimit + 1];
                // The product class already counts 4 in total, so a list of exactly 4 bytes has no
                // records.
                while (size > 4 && total < size) {
                    uint32_t length = 0;
                    if (ReadCounted(handle, &length, 4, total) != 4) {
                        AppendLine(failures, "Error reading from ", kHdvFile, ": Test Failed");
                        result = 1;
                        break;  // nothing more can be read
                    }
                    // Checked before the read so that the name and its terminator fit the buffer;
                    // the unsigned comparison also refuses lengths that would turn negative when
                    // cast.
                    if (length > static_cast<uint32_t>(kHdvNameLimit)) {
                        AppendLine(failures, "Error reading from ", kHdvFile, ": Test Failed");
                        result = 1;
                        break;
                    }
                    const int32_t got = ReadCounted(handle, name, static_cast<int32_t>(length), total);
                    name[got > 0 ? got : 0] = '\0';
                    uint32_t crc = 0;
                    const bool nameOk = got == static_cast<int32_t>(length);
                    const bool crcOk = ReadCounted(handle, &crc, 4, total) == 4;
                    if (!nameOk || !crcOk) {
                        AppendLine(failures, "Error reading from ", kHdvFile, ": Test Failed");
                        result = 1;
                        // Going on needs the CRC to have been read: its 4 bytes advance total, so
                        // the loop still ends.
                        if (!crcOk) break;
                        continue;
                    }
                    // Whatever drive letter the list holds, the file is looked up on A:, so "C:\x"
                    // becomes "A:\x".
                    if (name[0] != '\0') name[0] = 'A';
                    // A mismatch is recorded and the remaining records are still checked.
                    if (!FileCrcCheck(name, crc)) {
                        AppendLine(failures, name, ": CRC Test Failed");
                        result = 1;
                    }
                }
            }
            pc_close(handle);
        }
    }
    // The time includes any wait for the mutex, as the clock is read before locking.
    LogMessage("HDV Test: %i", static_cast<int>(HostMonotonicMs() - start));
    return result;
}
