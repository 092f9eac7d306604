/*
 * Builds fixed-length records from sonar columns and appends them to one open log file, moving to
 * the next numbered file when the current one is full. Readings that arrive between columns
 * collect in a pending record; the next column completes it and Append writes it out. Configure
 * opens the log and StopInternal closes it, so a roll-over or a failed write passes through
 * StoreOrApply and can re-enter Configure while the outer call is still running. This relies on
 * the recursive mutex and on the handle and logging flag being updated before settings are passed
 * on.
 */
#include "sonar/sonar_log_recorder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "kernel/debug_log.h"
#include "platform/host_clock.h"
#include "sonar/sonar_log_time.h"
#include "storage/drive_manager.h"
#include "storage/drive_manager_mutex.h"
#include "storage/file_stream.h"
#include "storage/map_file_kinds.h"
#include "storage/fat.h"

namespace {

// Room of the one assembly buffer: no record is longer.
constexpr int32_t kBlockBytes = 4096;

uint32_t HostTicks()
{
    return static_cast<uint32_t>(HostMonotonicMs());
}

}  // namespace

tSonarLogRecorder::tSonarLogRecorder(tMutex* mutex) : mMutex(mutex != nullptr ? mutex : &mOwnMutex)
{
    mSettings.fileName = tString();
    mPending = new tSonarLogRecord();
}

tSonarLogRecorder::~tSonarLogRecorder()
{
    if (mHandle >= 0) pc_close(mHandle);
    delete mPending;
}

// The hook runs with the mutex held, and a roll-over needs it to call Configure before it returns:
// Append looks at mHandle right afterwards and drops the block if no file is open.
void tSonarLogRecorder::SetStoreHook(tStoreHook hook, void* context)
{
    tMutexGuard lock(*mMutex);
    mStoreHook = hook;
    mStoreContext = context;
}

// Change the clock while no log is open: mStartTick was read from the clock in force when the file
// was opened, and record times are differences from it.
void tSonarLogRecorder::SetClock(tClock clock)
{
    tMutexGuard lock(*mMutex);
    mClock = clock;
}

void tSonarLogRecorder::SetPingInfoHook(tPingInfoHook hook)
{
    tMutexGuard lock(*mMutex);
    mPingInfo = hook;
}

void tSonarLogRecorder::SetDateClock(tDateClock clock)
{
    tMutexGuard lock(*mMutex);
    mDateClock = clock;
}

// A new log is created through the drive manager so that the card's file
// list shows it; a listed one gets its device handle released, so that it
// can be emptied (a file some reader still holds stays as it is and the
// open fails).
void tSonarLogRecorder::PrepareFile(const std::string& path)
{
    // The drive comes from mSettings, so Configure has to assign the new settings before it calls
    // this.
    const int16_t drive = GetSonarLogDrive(mSettings);
    if (!SonarLogPathExists(path)) {
        tFileWriter writer;
        int16_t item = -1;
        if (writer.Create(drive, tString(path.c_str()), mDateClock != nullptr ? mDateClock() : 0, 0,
                          kFileKindSonarLog, 0, item) == kDriveOk) {
            writer.Close();
        }
        return;
    }
    tDriveManagerLock lock;
    tSharedRef<tStorageDevice> device = TheDriveManager().Device(drive);
    int16_t item = -1;
    if (device.Get() != nullptr && device->FindFile(tString(path.c_str()), item) && device->OpenForWrite(item)) {
        device->CloseWrite(item, -1);
    }
}

// The card's file list learns the log's length.
void tSonarLogRecorder::RefreshListedLength(const std::string& path)
{
    tDriveManagerLock lock;
    tSharedRef<tStorageDevice> device = TheDriveManager().Device(GetSonarLogDrive(mSettings));
    int16_t item = -1;
    if (device.Get() != nullptr && device->FindFile(tString(path.c_str()), item)) device->RefreshFileLength(item);
}

// Forgets temperatures, water speed and navigation, so a reading goes into one record at most and
// is absent from later ones until it arrives again. Depth is held in mDepth and mDepthValid and
// survives.
void tSonarLogRecorder::ClearPending()
{
    *mPending = tSonarLogRecord();
}

void tSonarLogRecorder::StoreOrApply(const tSonarLogSettings& settings)
{
    if (mStoreHook != nullptr) {
        mStoreHook(mStoreContext, settings);
    } else {
        Configure(settings);
    }
}

void tSonarLogRecorder::Configure(const tSonarLogSettings& settings)
{
    tMutexGuard lock(*mMutex);
    // A change while logging closes the open log without storing: the
    // settings being applied are the ones the owner has stored.
    if (mSettings.loggingOn != 0) StopInternal(false);
    mSettings = settings;
    if (mSettings.loggingOn == 0) return;

    // The count restarts before the header is appended, so the header's bytes count towards the
    // file limit.
    mBytesWritten = 0;
    ClearPending();
    const std::string path = SonarLogText(mSettings.fileName);
    const bool lengthOk = mSettings.recordLength >= kSonarLogFixedBytes + 4 && mSettings.recordLength <= kBlockBytes;
    if (!SonarLogPathValid(path) || !lengthOk) {
        LogMessage("Sonar log refused: %s", path.c_str());
        StopInternal(true);
        return;
    }
    PrepareFile(path);
    mHandle = pc_open(path.c_str(), kFatOpenWrite | kFatOpenCreate | kFatOpenTruncate, 0);
    if (mHandle < 0) {
        mHandle = -1;
        StopInternal(true);
        return;
    }
    mPackedCount = SonarLogPackedCount(mSettings.recordLength);
    mStartTick = mClock != nullptr ? mClock() : HostTicks();
    uint8_t header[kSonarLogHeaderBytes];
    WriteSonarLogHeader(static_cast<uint16_t>(mSettings.recordLength), header);
    Append(header, kSonarLogHeaderBytes);
}

void tSonarLogRecorder::Stop()
{
    tMutexGuard lock(*mMutex);
    StopInternal(true);
}

// Expects the mutex to be held. Passing store as false leaves the owner's copy alone, for callers
// that apply or store newer settings themselves.
void tSonarLogRecorder::StopInternal(bool store)
{
    if (mHandle >= 0) {
        pc_close(mHandle);
        mHandle = -1;
        RefreshListedLength(SonarLogText(mSettings.fileName));
    }
    if (mSettings.loggingOn != 0) {
        // Cleared before the store, because StoreOrApply can lead back into Configure, which would
        // call StopInternal again if it still saw logging on.
        mSettings.loggingOn = 0;
        if (store) {
            // A copy, since Configure assigns to mSettings while it still holds the reference it
            // was given.
            const tSonarLogSettings off = mSettings;
            StoreOrApply(off);
        }
    }
}

void tSonarLogRecorder::Flush()
{
    tMutexGuard lock(*mMutex);
    if (mSettings.loggingOn != 0 && mHandle >= 0 && mBytesWritten > 0) pc_flush(mHandle);
}

void tSonarLogRecorder::SetDepth(float depth, bool valid)
{
    tMutexGuard lock(*mMutex);
    mDepth = depth;
    mDepthValid = valid;
}

void tSonarLogRecorder::SetTemperatures(float t1, bool valid1, float t2, bool valid2, float t3, bool valid3)
{
    tMutexGuard lock(*mMutex);
    mPending->temperature[0] = t1;
    mPending->temperature[1] = t2;
    mPending->temperature[2] = t3;
    mPending->temperatureValid[0] = valid1;
    mPending->temperatureValid[1] = valid2;
    mPending->temperatureValid[2] = valid3;
}

void tSonarLogRecorder::SetWaterSpeed(float speed)
{
    tMutexGuard lock(*mMutex);
    mPending->waterSpeed = speed;
    mPending->waterSpeedValid = true;
}

void tSonarLogRecorder::PendingForTest(tSonarLogRecord& out)
{
    tMutexGuard lock(*mMutex);
    out = *mPending;
}

void tSonarLogRecorder::SetNavigation(int32_t y, int32_t x, float speed, float course, bool altitudeKnown,
                                      float altitude)
{
    tMutexGuard lock(*mMutex);
    mPending->hasPosition = true;
    mPending->y = y;
    mPending->x = x;
    mPending->hasGps = true;
    mPending->speedOverGround = speed;
    mPending->courseOverGround = course;
    mPending->altitudeKnown = altitudeKnown;
    mPending->altitude = altitudeKnown ? altitude : kSonarLogNoAltitude;
}

void tSonarLogRecorder::RecordColumn(const tSonarColumn& column)
{
    tMutexGuard lock(*mMutex);
    // Written as !(lower > 0) so that a NaN lower limit is refused too. A refused column also
    // discards the pending readings, so stale ones do not turn up in a later record.
    if (mSettings.loggingOn == 0 || mHandle < 0 || !(column.lower > 0.0f) || column.sampleCount <= 0 ||
        column.samples == nullptr) {
        ClearPending();
        return;
    }
    tSonarLogRecord& r = *mPending;
    r.channel0 = column.channel0 != 0;
    r.bottom = mDepth;
    r.bottomValid = mDepthValid;
    r.upper = column.upper;
    r.lower = column.lower;
    if (mDepthValid) {
        // Rows are converted to depths linearly over the column. With upper 10, lower 30 and 200
        // samples a row is 0.1, so bottomRow 150 gives 10 + 15 = 25.
        const float scale = (column.lower - column.upper) / static_cast<float>(column.sampleCount);
        r.hasRows = true;
        r.bottomRowDepth = column.upper + scale * static_cast<float>(column.bottomRow);
        r.surfaceRowDepth = column.upper + scale * static_cast<float>(column.surfaceRow);
    }
    r.hasTime = true;
    // Unsigned subtraction stays right when the tick counter wraps: start 4294967290 and now 10
    // give 16 ms.
    r.milliseconds = (mClock != nullptr ? mClock() : HostTicks()) - mStartTick;
    // rawCount keeps the column's full count, while the copied samples are cut to
    // kSonarLogMaxSamples to fit the record's buffer.
    r.rawCount = static_cast<uint16_t>(column.sampleCount);
    r.sampleCount = std::min<int32_t>(column.sampleCount, kSonarLogMaxSamples);
    std::memcpy(r.samples, column.samples, static_cast<size_t>(r.sampleCount));

    uint8_t block[kBlockBytes];
    if (WriteSonarLogRecord(r, mSettings.recordLength, mPackedCount, block)) {
        // The block is a separate copy, so it survives a roll-over in which Configure clears the
        // pending record and replaces the open file.
        Append(block, mSettings.recordLength);
    }
    ClearPending();
}

bool tSonarLogRecorder::WriteBlock(const uint8_t* bytes, int32_t count)
{
    return pc_write(mHandle, bytes, count) == count;
}

// A block is not split between files: it goes to the current file if the new total stays below the
// limit, else whole to the next one. With 1970-byte records a file holding 2147481676 bytes takes
// one more, reaching 2147483646; had it held one byte more, the record would start the next file.
bool tSonarLogRecorder::Append(const uint8_t* bytes, int32_t count)
{
    tMutexGuard lock(*mMutex);
    if (mHandle < 0 || bytes == nullptr || count < 0) return false;
    const uint64_t total = static_cast<uint64_t>(mBytesWritten) + static_cast<uint64_t>(count);
    if (total < kMaxFileBytes) {
        mBytesWritten = static_cast<uint32_t>(total);
        if (WriteBlock(bytes, count)) return true;
        StopInternal(true);  // a short write: logging off, nothing retried
        return false;
    }

    // The file is full: continue in the next numbered file, the block that
    // crossed the limit first after its header.
    StopInternal(false);
    tSonarLogSettings next = mSettings;
    next.loggingOn = 1;
    tDriveInfo info;
    const std::string path = NextSonarLogPath(SonarLogText(mSettings.fileName));
    const bool roomLeft = TheDriveManager().GetDriveInfo(GetSonarLogDrive(mSettings), info) == kDriveOk &&
                          info.usedBytes < info.totalBytes;
    if (!roomLeft || path.empty()) {
        next.loggingOn = 0;
        StoreOrApply(next);
        return false;
    }
    LogMessage("Opening new log file: %s", path.c_str());
    next.fileName = tString(path.c_str());
    StoreOrApply(next);
    if (mHandle < 0) return false;
    // The new count covers the file header alone, so a record of at most 4096 bytes fits and the
    // recursion ends after one step.
    return Append(bytes, count);
}

tSonarLogSettings tSonarLogRecorder::GetSettings()
{
    tMutexGuard lock(*mMutex);
    return mSettings;
}

int32_t tSonarLogRecorder::GetTimeRemaining()
{
    tMutexGuard lock(*mMutex);
    return GetTimeRemaining(mPingInfo != nullptr ? mPingInfo() : tSonarLogPingInfo{});
}

int32_t tSonarLogRecorder::GetTimeRemaining(const tSonarLogPingInfo& ping)
{
    tMutexGuard lock(*mMutex);
    constexpr int32_t kNotLogging = std::numeric_limits<int32_t>::max();
    // Not logging gives the largest int32_t, so a caller comparing against a low limit sees ample
    // time; an unreadable or full drive gives 0.
    if (mSettings.loggingOn == 0 || mSettings.recordLength <= 0) return kNotLogging;
    tDriveInfo info;
    if (TheDriveManager().GetDriveInfo(GetSonarLogDrive(mSettings), info) != kDriveOk) return 0;
    // The drive's free-byte count is the one the logging page read before
    // the log was opened (the drive does not recount it while the log
    // grows), so the bytes written since come off it: the time starts at
    // the page's figure and counts down as the log fills the card.
    const uint64_t used = info.usedBytes + mBytesWritten;
    if (used >= info.totalBytes) return 0;
    const int64_t rate = SonarLogRate(mSettings.recordLength, ping.chartSpeed, ping.periodMs, ping.alternating,
                                      SonarLogEffectiveRate(mSettings.rateLimit));
    const int64_t seconds = SonarLogSecondsLeft(info.totalBytes - used, rate);
    return static_cast<int32_t>(std::min<int64_t>(seconds, kNotLogging));
}

bool tSonarLogRecorder::IsOpen()
{
    tMutexGuard lock(*mMutex);
    return mHandle >= 0;
}

uint32_t tSonarLogRecorder::BytesWritten()
{
    tMutexGuard lock(*mMutex);
    return mBytesWritten;
}

void tSonarLogRecorder::SetBytesWrittenForTest(uint32_t bytes)
{
    tMutexGuard lock(*mMutex);
    mBytesWritten = bytes;
}
