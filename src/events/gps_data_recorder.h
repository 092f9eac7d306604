// GPS data recording: timed runs of the boat over a course of gates, kept on
// the memory card under B:\GPSData\<recording>\ (config.bin and one
// RunNNN.bin per finished run). Crossing the start gate begins a run; one
// sample is taken per navigation update; after the laps, crossing the finish
// gate ends it and writes the run file. The fastest run is the best run,
// which the map page replays as a ghost in step with the running run.
//
// One instance. Update runs in the EventGenerator task under the core mutex
// (the follower's handler holds it). Draw and FindNearestSample run in the
// map page's task and take the core mutex themselves, so they never read a
// run while Update appends to it. The set-up operations take it too.
//
// Files, little-endian:
//   run file   u16 header size (114), u16 record size (30), u16 colour,
//              i32 total ms, i32 0, 100 zero bytes; then the samples:
//              i32 elapsed ms, i32 seconds since 2000, i32 y, i32 x,
//              f32 track, f32 speed, 4 reserved bytes, i16 altitude
//              [, i32 0, i32 0, f32 depth when the record is longer]
//   config.bin u16 format 0, u16 version 1, start gate from/to, finish gate
//              from/to (i32 y, i32 x each), i32 laps, i32 further gates N,
//              N x 16 bytes of further gates
// Run files whose records are shorter than 24 bytes are refused; the number
// of samples read never exceeds what the file's size holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/string.h"
#include "graphics/graphics_context.h"
#include "foundation/map_coordinates.h"

class tView;
struct tMapViewport;

struct tGpsDataSample {
    int32_t elapsed = 0;   // ms since the run's start
    int32_t dateTime = 0;  // UTC seconds since 1 January 2000
    tMercatorPoint position;
    float track = 0.0f;  // radians
    float groundSpeed = 0.0f;
    int32_t reserved = 0;
    int16_t altitude = 0;
    int32_t zero[2] = {0, 0};
    float depth = 0.0f;
};

struct tGpsDataRun {
    tString name;
    int32_t totalTime = 0;  // ms
    int16_t colour = 0;     // palette index of the trace
    std::vector<tGpsDataSample> samples;
};

// What Update needs of the navigation state (filled by the follower).
struct tGpsRecorderFix {
    bool valid = false;
    tLatLon position;  // radians
    tDateTime dateTime;
    double track = 0.0;  // radians over ground
    double groundSpeed = 0.0;
    double altitude = 0.0;
};

// ---- file formats (pure: shared by the recorder, its tests and the fuzz
// target) ----------------------------------------------------------------------
inline constexpr int32_t kGpsRunHeaderSize = 114;
inline constexpr int32_t kGpsRunRecordSize = 30;
inline constexpr int32_t kGpsRunMinimumRecord = 24;
inline constexpr int32_t kGpsRunHeaderMinimum = 14;  // header sizes of 13 or less are refused
// Run files are read up to this size (samples beyond it are not loaded).
inline constexpr int32_t kGpsRunFileLimit = 16 * 1024 * 1024;
inline constexpr int32_t kGpsConfigHeaderSize = 44;
inline constexpr int32_t kGpsConfigMaxGates = 1000;
inline constexpr int32_t kNoBestTime = 2147483647;
inline constexpr int16_t kCurrentRunColour = 9;
inline constexpr int16_t kRunningRunColour = 12;
// A gate counts only after this much travel since the previous gate event.
inline constexpr int32_t kGateRearmMetres = 20;
// Half a gate's width: 20 m.
inline constexpr double kGateHalfWidthNm = 0.010799136069147714;

// The bytes of a run file for these samples.
[[nodiscard]] std::vector<uint8_t> EncodeRunFile(const tGpsDataRun& run, int16_t colour);
// Reads a run file's bytes into run (its samples replaced, its colour taken
// from the header). True when it holds at least one sample.
bool DecodeRunFile(const uint8_t* bytes, size_t length, tGpsDataRun& run);

struct tGpsConfig {
    int32_t laps = 1;
    std::vector<tMercatorSegment> gates;  // start, finish, then the others
};
[[nodiscard]] std::vector<uint8_t> EncodeConfig(const tGpsConfig& config);
// False when the bytes are short, the format word is not 0, the version is
// over 1 or the gate count does not fit the bytes.
bool DecodeConfig(const uint8_t* bytes, size_t length, tGpsConfig& config);

// A recording name is a plain folder name: not empty, no '\', '/', ':' and
// no "..".
[[nodiscard]] bool GpsRecordingNamePlain(const tString& name);

// The first free number n below 1000 of `prefix`NNN in drive:\folder (1000
// when all are used), creating the folder when it is empty or missing. The
// full path "X:\folder\prefixNNN" is returned; name gets its last part. With
// create the path is made a folder.
tString MakeNumberedName(int32_t drive, const char* folder, const char* prefix, bool create, tString& name);

class tGpsDataRecorder {
public:
    static tGpsDataRecorder& The();

    // One navigation update (EventGenerator task, core mutex held).
    void Update(const tGpsRecorderFix& fix);
    // Draws the gates and, with a recording loaded, the best run and the
    // running run. offset (a minus b) is added to every drawn point;
    // timeMark is the elapsed time FindNearestSample gave for the cursor
    // (kNoBestTime when none).
    void Draw(const tMapViewport& viewport, tView& view, tScreenPoint a, tScreenPoint b, int32_t timeMark);
    // The best run's sample nearest to point: its elapsed time; true when it
    // lies nearer than limit (map units, metres).
    bool FindNearestSample(const tMercatorPoint& point, int32_t limit, int32_t& elapsed);

    // ---- set-up --------------------------------------------------------------
    // Start and finish gates 40 m wide across their headings (radians), then
    // SaveConfig.
    bool SetStartAndFinish(const tString& name, const tLatLon& start, double startHeading, const tLatLon& finish,
                           double finishHeading, int32_t laps);
    // 0; 1 no start gate; 2 no finish gate. Without a name a numbered folder
    // GhostNNN is made.
    int32_t StartRecording(int32_t laps);
    // Writes config.bin of the recording and loads its runs. False for a name
    // that is not plain or a file that cannot be written.
    bool SaveConfig(const tString& name, int32_t laps);
    // Loads a recording's gates and runs; false (nothing changed) when it
    // cannot be read.
    bool LoadRecording(const tString& name);
    void AddGate(const tMercatorPoint& from, const tMercatorPoint& to);
    bool SelectGateEnd(const tMercatorPoint& point, int32_t limit);
    void MoveSelectedGateEnd(const tMercatorPoint& point);
    void DeleteSelectedGate(int32_t limit);
    void ClearGates();
    void Reset();

    // ---- reading (tests, pages) -------------------------------------------------
    struct tState {
        tString name;
        bool running = false;
        bool suspended = false;
        int32_t lapCounter = 0;
        int32_t laps = 0;
        int32_t bestTime = kNoBestTime;
        int32_t bestIndex = -1;
        int32_t distance = 0;
        int32_t startGate = -1;
        int32_t finishGate = -1;
        std::vector<tMercatorSegment> gates;
        std::vector<tGpsDataRun> allRuns;
        std::vector<tGpsDataRun> bestRuns;
        tGpsDataRun current;
    };
    [[nodiscard]] tState Snapshot();
    // The millisecond counter runs are timed with (null: the event
    // generator's clock) and the depth source (null: the sonar handler).
    void SetClockSource(uint32_t (*clock)());
    void SetDepthSource(float (*depth)());
    // Back to the built state.
    void ResetForTest();

private:
    void LoadRuns(int32_t laps, const tString& folder);
    bool ReadRunFile(tGpsDataRun& run, const tString& path);
    void AppendSample(int32_t elapsed, const tGpsRecorderFix& fix, const tMercatorPoint& position);
    tString SaveRun();
    void MakeBest(const tGpsDataRun& run);
    void DrawGates(const tMapViewport& viewport, tView& view, tScreenPoint offset);
    void DrawRun(const tMapViewport& viewport, tView& view, tScreenPoint offset, const tGpsDataRun& run,
                 int32_t colour, bool stored, int32_t timeMark, int32_t runningElapsed);
    [[nodiscard]] uint32_t Clock() const;

    int32_t mBestTime = kNoBestTime;
    int32_t mBestIndex = -1;
    std::vector<tGpsDataRun> mBestRuns;
    std::vector<tGpsDataRun> mAllRuns;
    tString mName;
    int32_t mLapCounter = 0;
    int32_t mLaps = 0;
    int32_t mStartGate = -1;
    int32_t mFinishGate = -1;
    std::vector<tMercatorSegment> mGates;
    bool mRunning = false;
    uint32_t mRunStart = 0;
    int32_t mDistance = 0;
    tGpsDataRun mCurrent;
    tMercatorPoint mLastPosition;
    bool mSuspended = false;
    bool mEndSelected = false;
    int32_t mSelectedGate = 0;
    bool mSelectedFromEnd = false;
    uint32_t (*mClock)() = nullptr;
    float (*mDepth)() = nullptr;
};
