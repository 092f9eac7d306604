/*
 * Delivers one display column per step, from the simulator or from a chart log. Both paths fit
 * their samples to the depth window through SonarPlaceColumn. Playback steers by mNext, which is
 * one past the record last tried, together with the direction and turn flags. When a record has a
 * position but no GPS data, course and speed are derived from the position before it. OpenLog
 * works on a reader that is already open, and either open call starts a new pass.
 */
#include "sonar/sonar_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "sonar/sonar_picture.h"
#include "position/navigation/nav_geometry.h"

namespace {

int32_t Round(double v)
{
    return static_cast<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

}  // namespace

void SonarPlaceColumn(const uint8_t* source, int32_t n, float sourceUpper, float sourceLower, float upper, float lower,
                      uint8_t out[kSonarDisplayRows])
{
    // Cleared first, so each early return below leaves a blank column.
    std::memset(out, 0, kSonarDisplayRows);
    if (source == nullptr || n <= 0 || !(lower > upper) || !(sourceLower > sourceUpper)) return;
    if (sourceLower <= upper || sourceUpper > lower) return;
    // Depth per source sample and per display row. For 960 samples over 0 to 64 shown in a window
    // of 0 to 128, both are 1/15, so the samples fill rows 0 to 959 and the rest stay blank.
    const double b = (static_cast<double>(sourceLower) - sourceUpper) / n;
    const double d = (static_cast<double>(lower) - upper) / kSonarDisplayRows;
    int32_t a0 = 0;
    int32_t g = 0;
    // A source starting above the window loses its first samples; one starting below the top
    // leaves rows blank instead. The lower end is handled the same way.
    if (sourceUpper < upper) {
        a0 = Round((upper - sourceUpper) / b);
    } else {
        g = Round((sourceUpper - upper) / d);
    }
    int32_t last;
    int32_t e;
    if (sourceLower > lower) {
        last = kSonarDisplayRows - 1;
        e = n - 1 - Round((sourceLower - lower) / b);
    } else {
        last = kSonarDisplayRows - 1 - Round((lower - sourceLower) / d);
        e = n - 1;
    }
    e = std::min(e, n - 1);
    a0 = std::max(a0, 0);
    g = std::max(g, 0);
    last = std::min(last, kSonarDisplayRows - 1);
    // Rounding can leave a very thin overlap with no sample or no row, and then nothing is drawn.
    if (e < a0 || last < g) return;
    (void)ResampleColumn(e - a0 + 1, source + a0, last - g + 1, out + g);
}

tSonarSource::tSonarSource() : mSpeedAverage(10, 100.0f) {}

void tSonarSource::Restart()
{
    mReverse = false;
    mTurnPending = false;
    // The next position counts as a first one, so no course is derived across two logs.
    mFirstPositionSeen = false;
}

void tSonarSource::OpenSimulator()
{
    Close();
    Restart();
    // Set after Close, which clears the flag.
    mSimulator = true;
    mSim.Restart();
}

bool tSonarSource::OpenLog()
{
    mSimulator = false;
    Restart();
    // Playback repeats the last valid readings, so those of an earlier log must be dropped here.
    for (auto& t : mTemperature) t = {};
    mWaterSpeed = {};
    uint8_t head[kSonarLogHeaderBytes] = {};
    const int32_t length = mReader.FileLength();
    const int32_t available = std::min<int32_t>(length, kSonarLogHeaderBytes);
    mReader.Seek(0);
    mFileWasEmpty = length <= 0;
    // Stands for an empty file and for a failed read, since the header is then not parsed.
    mOpenStatus = tSonarLogStatus::TooShort;
    if (available > 0 && mReader.ReadBytes(head, available)) {
        mOpenStatus = ReadSonarLogHeader(head, available, length, mHeader);
    }
    if (mOpenStatus != tSonarLogStatus::Ok) {
        mReader.Close();
        return false;
    }
    // ReadAt reads a whole record into this buffer, so its size must match the header's record
    // length.
    mBytes.assign(mHeader.recordLength, 0);
    mNext = 0;
    return true;
}

void tSonarSource::Close()
{
    mReader.Close();
    mSimulator = false;
}

int64_t tSonarSource::RecordIndex() const
{
    return mNext;
}

bool tSonarSource::ReadAt(int64_t index)
{
    if (index < 0 || index >= mHeader.recordCount) return false;
    mReader.Seek(static_cast<int32_t>(mHeader.headerBytes + index * mHeader.recordLength));
    if (!mReader.ReadBytes(mBytes.data(), mHeader.recordLength)) return false;
    return ReadSonarLogRecord(mBytes.data(), mHeader.recordLength, mHeader.packedCount, mRecord) ==
           tSonarRecordStatus::Ok;
}

eSourceStatus tSonarSource::Step(float upper, float lower, uint8_t display[kSonarDisplayRows], tSourceStep& out)
{
    out = tSourceStep{};
    if (mSimulator) return SimulatorStep(upper, lower, display, out);
    if (mReader.IsClosed()) return eSourceStatus::kStop;
    return PlaybackStep(upper, lower, display, out);
}

eSourceStatus tSonarSource::SimulatorStep(float upper, float lower, uint8_t display[kSonarDisplayRows],
                                          tSourceStep& out)
{
    mSim.Step();
    SonarPlaceColumn(mSim.Column(), kSimColumnSamples, 0.0f, kSimColumnDepth, upper, lower, display);
    out.depth = {mSim.Depth(), true};
    out.channel0 = false;
    out.temperature[0] = {mSim.Temperature(), true};
    return eSourceStatus::kColumn;
}

eSourceStatus tSonarSource::PlaybackStep(float upper, float lower, uint8_t display[kSonarDisplayRows],
                                         tSourceStep& out)
{
    const bool turning = mReader.GetDeviceKind() == kSonarTurningDeviceKind;
    const int64_t count = mHeader.recordCount;
    // Every record is tried at most once per step (both ways and a restart),
    // so a log without a usable record stops the source instead of spinning.
    bool found = false;
    for (int64_t tries = 0; tries < 2 * count + 2 && !found; ++tries) {
        int64_t index;
        if (mReverse) {
            // Going backward, the record before the last one read is at mNext - 2: after record 7,
            // mNext is 8 and record 6 follows.
            if (mNext - 2 >= 0) {
                index = mNext - 2;
            } else if (mTurnPending) {
                // A pass that turned at the end of the log turns forward again at its start,
                // beginning with record 0. A reverse chosen through SetDirection has no turn
                // pending and wraps to the last record.
                mTurnPending = false;
                mReverse = false;
                index = 0;
            } else {
                index = count - 1;
            }
        } else {
            index = mNext;
        }
        if (index >= count) {
            // The end of the log ends the pass.
            if (turning && !mReverse) {
                // Covers a last record that was skipped; a usable one makes the turn after it has
                // been placed, further down.
                mReverse = true;
                mTurnPending = true;
                mNext = count;
                continue;
            }
            mNext = 0;
            continue;
        }
        // Moved before the read, so a record that fails is passed over on the next try in either
        // direction.
        mNext = index + 1;
        found = ReadAt(index);  // a damaged or unusable record is skipped
    }
    if (!found) return eSourceStatus::kStop;

    tSonarLogRecord& r = mRecord;
    float depth = r.bottom;
    if (turning && depth > 100.0f) depth = 44.5f;
    SonarPlaceColumn(r.samples, r.sampleCount, r.upper, r.lower, upper, lower, display);
    if (turning && !mReverse && mNext >= count) {
        mReverse = true;
        mTurnPending = true;
    }
    out.depth = {depth, r.bottomValid};
    out.channel0 = r.channel0;
    for (int32_t i = 0; i < 3; ++i) {
        // A record without a valid reading repeats the last valid one; until the first arrives,
        // the value is reported as invalid.
        if (r.temperatureValid[i]) mTemperature[i] = {r.temperature[i], true};
        out.temperature[i] = mTemperature[i];
    }
    if (r.waterSpeedValid) mWaterSpeed = {r.waterSpeed, true};
    out.hasWaterSpeed = true;
    out.waterSpeed = mWaterSpeed;
    if (r.hasPosition) Position(out);
    return eSourceStatus::kColumn;
}

void tSonarSource::Position(tSourceStep& out)
{
    const tSonarLogRecord& r = mRecord;
    const tLatLon here = MercatorToLatLon(tMercatorPoint{r.y, r.x});
    out.hasPosition = true;
    out.position = here;
    if (!mFirstPositionSeen) {
        mFirstPositionSeen = true;
        out.firstPosition = true;
    } else if (r.hasGps) {
        double course = r.courseOverGround;
        // Backward play reverses the logged course: 3.5 becomes 6.64 rad, which wraps to 0.36.
        if (mReverse) course += std::numbers::pi;
        if (course > 2 * std::numbers::pi) course -= 2 * std::numbers::pi;
        out.hasOwnCourse = true;
        out.course = static_cast<float>(course);
        out.speed = r.speedOverGround;
        out.altitude = r.altitude;
        out.altitudeKnown = r.altitudeKnown;
    } else {
        // Measured from the position played before this one, so the bearing already follows the
        // direction of play and needs no half turn.
        const double sLat1 = std::sin(mPrevious.latitude);
        const double cLat1 = std::cos(mPrevious.latitude);
        const double dLon = here.longitude - mPrevious.longitude;
        mBearing = static_cast<float>(BearingFromTrig(sLat1, cLat1, std::sin(here.latitude), std::cos(here.latitude),
                                                      std::sin(dLon), std::cos(dLon)));
        const double nm = GreatCircleDistance(mPrevious.latitude, mPrevious.longitude, here.latitude, here.longitude);
        // Records carry their time when logged with it; else one per second.
        double seconds = 1.0;
        // Equal times would divide by zero, so they fall back to one second. The absolute value
        // covers backward play, where time runs down: 0.01 nm over 2000 ms gives 18 knots.
        if (r.hasTime && mPreviousHasTime && r.milliseconds != mPreviousMs) {
            seconds = std::abs(static_cast<double>(r.milliseconds) - mPreviousMs) / 1000.0;
        }
        const float speed = static_cast<float>(std::abs(nm / seconds * 3600.0));
        if (speed >= 10.0f) {
            mSpeedAverage.RestartScaled(speed);
        } else {
            mSpeedAverage.AddScaled(speed);
        }
        out.course = mBearing;
        out.speed = mSpeedAverage.AverageScaled();
    }
    out.solutionCourse = mBearing;
    out.solutionSpeed = mSpeedAverage.AverageScaled();
    // Saved after use and for GPS records too, so the next derived course starts from the latest
    // position.
    mPrevious = here;
    mPreviousMs = r.milliseconds;
    mPreviousHasTime = r.hasTime;
}

void tSonarSource::SetDirection(bool forward, int32_t width)
{
    // Cleared even if the direction stays the same, so a chosen direction cancels a turn begun at
    // the log's end.
    mTurnPending = false;
    if (forward == !mReverse) return;
    const int64_t count = mHeader.recordCount;
    mReverse = !forward;
    if (mSimulator || count <= 0) return;
    const int64_t move = forward ? width : -static_cast<int64_t>(width);
    // The remainder can be negative, hence the added count: with 100 records, going back 50 from
    // 20 gives -30 and then 70. The check above keeps count from being zero.
    mNext = ((mNext + move) % count + count) % count;
}
