// The sonar's column source: the built-in simulator or a sonar chart log
// played back record by record, forward or backward. One step gives one
// column placed into the display column of the depth window shown, with
// the depth, temperatures, water speed and position that came with it.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/math_util.h"
#include "foundation/map_coordinates.h"
#include "sonar/sonar_log.h"
#include "sonar/sonar_simulator.h"
#include "storage/file_stream.h"

inline constexpr int32_t kSonarDisplayRows = 1920;
// Storage device kind whose logs turn at their ends instead of restarting.
inline constexpr int32_t kSonarTurningDeviceKind = 1;

// Resamples n source samples covering depths [sourceUpper, sourceLower] onto
// the display rows covering [upper, lower]; rows outside the source are 0.
void SonarPlaceColumn(const uint8_t* source, int32_t n, float sourceUpper, float sourceLower, float upper, float lower,
                      uint8_t out[kSonarDisplayRows]);

struct tSourceValue {
    float value = 0.0f;
    bool valid = false;
};

// What one step produced besides the column.
struct tSourceStep {
    tSourceValue depth;
    bool channel0 = false;
    tSourceValue temperature[3];
    bool hasWaterSpeed = false;  // the simulator reports no water speed
    tSourceValue waterSpeed;
    // Playback of a record with a position.
    bool hasPosition = false;
    tLatLon position;
    bool firstPosition = false;  // only remembered: no notification
    bool hasOwnCourse = false;   // the record carried course and speed
    float course = 0.0f;         // radians, for the GPS simulator feed
    float speed = 0.0f;          // knots
    float altitude = 0.0f;
    bool altitudeKnown = false;
    float solutionCourse = 0.0f; // the navigation solution's bearing and speed average
    float solutionSpeed = 0.0f;
};

enum class eSourceStatus {
    kColumn,     // a column was produced
    kStop,       // the log is unusable or holds no usable record: the source stops
};

class tSonarSource {
public:
    tSonarSource();

    // The simulator from the start of its track.
    void OpenSimulator();
    // Takes the log the reader has open; false (reader closed) when its
    // header is refused or it holds no whole record (OpenStatus says why).
    bool OpenLog();
    // Why the last OpenLog refused the log (Ok after a success); an empty
    // file is TooShort with FileWasEmpty set.
    [[nodiscard]] tSonarLogStatus OpenStatus() const { return mOpenStatus; }
    [[nodiscard]] bool FileWasEmpty() const { return mFileWasEmpty; }
    void Close();

    [[nodiscard]] bool Simulator() const { return mSimulator; }
    [[nodiscard]] bool IsOpen() const { return mSimulator || !mReader.IsClosed(); }
    [[nodiscard]] tFileStream& Reader() { return mReader; }
    [[nodiscard]] const tSonarLogHeader& Header() const { return mHeader; }
    [[nodiscard]] int64_t RecordIndex() const;
    [[nodiscard]] bool Reverse() const { return mReverse; }
    [[nodiscard]] bool TurnPending() const { return mTurnPending; }
    [[nodiscard]] const tSonarSimulator& Sim() const { return mSim; }

    // One step into the display column of [upper, lower].
    eSourceStatus Step(float upper, float lower, uint8_t display[kSonarDisplayRows], tSourceStep& out);

    // Changes direction, moving the reader by `width` records (wrapping).
    void SetDirection(bool forward, int32_t width);

private:
    void Restart();
    bool ReadAt(int64_t index);
    eSourceStatus SimulatorStep(float upper, float lower, uint8_t display[kSonarDisplayRows], tSourceStep& out);
    eSourceStatus PlaybackStep(float upper, float lower, uint8_t display[kSonarDisplayRows], tSourceStep& out);
    void Position(tSourceStep& out);

    tSonarSimulator mSim;
    bool mSimulator = false;
    tFileStream mReader;
    tSonarLogHeader mHeader;
    int64_t mNext = 0;  // index of the next record to read
    bool mReverse = false;
    bool mTurnPending = false;
    bool mFirstPositionSeen = false;
    tLatLon mPrevious;
    uint32_t mPreviousMs = 0;
    bool mPreviousHasTime = false;
    float mBearing = 0.0f;
    tMovingAverage mSpeedAverage;
    tSourceValue mTemperature[3];
    tSourceValue mWaterSpeed;
    tSonarLogRecord mRecord;
    std::vector<uint8_t> mBytes;
    tSonarLogStatus mOpenStatus = tSonarLogStatus::Ok;
    bool mFileWasEmpty = false;
};
