/*
 * Formats diagnostic lines into a fixed ring and passes each on to a file or stderr at once, while
 * the serial echo follows later at its own pace. LogMessage fills the slot at the write index and
 * moves that index on; LogFlushToSerial chases it with the send index, and equal indexes mean
 * nothing is left to send. Both paths share gLog, which is touched only under the kernel lock, so
 * the serial writer also runs with that lock held.
 */
#include "kernel/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/kernel_lock.h"

namespace {

constexpr int kPathBytes = 4096;

struct tLogState {
    char ring[kLogRingLines][kLogLineBytes] = {};
    int writeIndex = 0;
    int sendIndex = 0;
    char path[kPathBytes] = {};
    int fd = -1;  // the log file, kept open between lines
    tLogSerialWriter serialWriter = nullptr;
    uint8_t switches[2] = {};
    int32_t lastValues[5] = {};
};

// Initialised at compile time, so a line logged from another file's static constructor already
// finds a valid state.
constinit tLogState gLog;

// Writes all of text to fd (a regular file or stderr); false when it failed.
bool WriteAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, text, length);
        if (n <= 0) return false;
        text += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Kernel lock held.
void CloseLogFile()
{
    if (gLog.fd >= 0) close(gLog.fd);
    gLog.fd = -1;
}

void AppendToFile(const char* line)
{
    char buffer[kLogLineBytes + 1];
    const size_t length = std::strlen(line);
    std::memcpy(buffer, line, length);
    buffer[length] = '\n';
    if (gLog.path[0] == '\0') {
        (void)WriteAll(STDERR_FILENO, buffer, length + 1);
        return;
    }
    // The file stays open between lines. Removed (or replaced) meanwhile,
    // it is opened afresh by its name, under the same rules: append only,
    // never through a symbolic link, a regular file only.
    struct stat info {};
    // A link count of 0 means the open file no longer has a name, so further lines would vanish
    // with it when it is closed.
    if (gLog.fd >= 0 && (fstat(gLog.fd, &info) != 0 || info.st_nlink == 0)) CloseLogFile();
    if (gLog.fd < 0) {
        // O_NONBLOCK keeps the open from hanging, with the kernel lock held, on a FIFO that has no
        // reader.
        const int fd = open(gLog.path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) return;
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(fd);
            return;
        }
        gLog.fd = fd;
    }
    // After a failed write the descriptor is dropped, so the next line tries a fresh open.
    if (!WriteAll(gLog.fd, buffer, length + 1)) CloseLogFile();
}

}  // namespace

void LogMessage(const char* format, ...)
{
    KernelLock();
    char* slot = gLog.ring[gLog.writeIndex];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(slot, kLogLineBytes, format, args);
    va_end(args);
    if (n < 0) slot[0] = '\0';
    AppendToFile(slot);
    gLog.writeIndex = (gLog.writeIndex + 1) % kLogRingLines;
    // A full ring gives up its oldest unsent line: with sendIndex 0, writing slot 99 wraps
    // writeIndex to 0 and pushes sendIndex to 1. Without this the equal indexes would read as
    // empty and all the waiting lines would be skipped.
    if (gLog.writeIndex == gLog.sendIndex) gLog.sendIndex = (gLog.sendIndex + 1) % kLogRingLines;
    KernelUnlock();
}

void LogSetFilePath(const char* path)
{
    tKernelLockGuard lock;
    if (path == nullptr) path = "";
    CloseLogFile();
    std::snprintf(gLog.path, sizeof gLog.path, "%s", path);
}

int LogRingWriteIndex()
{
    tKernelLockGuard lock;
    return gLog.writeIndex;
}

int LogRingSendIndex()
{
    tKernelLockGuard lock;
    return gLog.sendIndex;
}

void LogRingCopyLine(int index, char out[kLogLineBytes])
{
    tKernelLockGuard lock;
    if (index < 0 || index >= kLogRingLines) {
        out[0] = '\0';
        return;
    }
    std::memcpy(out, gLog.ring[index], kLogLineBytes);
}

void LogRingClear()
{
    tKernelLockGuard lock;
    // Lines still waiting for the echo go out with length 0, since the indexes are kept.
    for (char* line : gLog.ring) line[0] = '\0';
}

void LogSetSerialWriter(tLogSerialWriter writer)
{
    tKernelLockGuard lock;
    gLog.serialWriter = writer;
}

void LogSetDebugSwitches(uint8_t first, uint8_t second)
{
    tKernelLockGuard lock;
    gLog.switches[0] = first;
    gLog.switches[1] = second;
}

void LogFlushToSerial()
{
    tKernelLockGuard lock;
    if (gLog.switches[0] == 0 && gLog.switches[1] == 0) return;
    while (gLog.sendIndex != gLog.writeIndex) {
        const char* line = gLog.ring[gLog.sendIndex];
        if (gLog.serialWriter != nullptr) gLog.serialWriter(line, static_cast<int32_t>(std::strlen(line)));
        gLog.sendIndex = (gLog.sendIndex + 1) % kLogRingLines;
    }
}

void SerialDebugText(const char* text)
{
    tKernelLockGuard lock;
    if (gLog.serialWriter != nullptr) gLog.serialWriter(text, static_cast<int32_t>(std::strlen(text)));
}

void SerialDebugValue(const char* text, int32_t value)
{
    tKernelLockGuard lock;
    // Shifts the four newer values down one place, which frees index 4 for the new one.
    std::memmove(gLog.lastValues, gLog.lastValues + 1, sizeof gLog.lastValues - sizeof gLog.lastValues[0]);
    gLog.lastValues[4] = value;
    char line[101];
    const int n = std::snprintf(line, sizeof line, "%s%i\r", text, static_cast<int>(value));
    if (n < 0) return;
    if (gLog.serialWriter != nullptr) gLog.serialWriter(line, static_cast<int32_t>(std::strlen(line)));
}
