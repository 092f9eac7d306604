// The trail recorder: turns the stream of fixes into the active trail (a
// track of the user-data store). It chooses which positions become trail
// points (at course changes, by time or by distance), buffers them, appends
// them to the active trail, and draws newly added points straight onto the
// map picture the Plotter has just finished, so that the trail on screen
// grows without a full redraw.
//
// One instance. Every operation takes the event generator core's mutex
// (tEventGenerator::Mutex), so the recorder runs in any task through the
// event generator client; Step runs in the EventGenerator task.
//
// Millisecond tick differences are taken modulo 2^32, so a point by time is
// still due after the tick count wraps.
#pragma once

#include <cstdint>

#include "faces/event_settings.h"
#include "foundation/counted_handle.h"
#include "foundation/map_coordinates.h"
#include "userdata/user_records.h"

struct tMapViewport;
class tView;

// What Step needs of one navigation update (or GPS time mail while the
// position is lost).
struct tTrailFix {
    bool hasFix = false;
    tLatLon position;     // radians
    double course = 0.0;  // course over ground, radians
};

// Automatic mode: a course change above 5 degrees stores the corner once the
// boat is this far from the last point; a straight run stores one this far.
inline constexpr double kTrailTurnAngle = 0.08726646259971647;
inline constexpr double kTrailTurnMinimumNm = 0.0032915766738762235;
inline constexpr double kTrailStraightNm = 17.37952483806646;
// Points buffered while a map picture is being drawn.
inline constexpr int16_t kTrailBufferPoints = 50;
// Point limit and look of a new trail.
inline constexpr int16_t kNewTrailPointLimit = 2000;

class tTrailRecorder {
public:
    static tTrailRecorder& The();

    // Record 43 stored: when recording is switched on or off, the pending
    // position ends the segment, the buffer is flushed and the next fix
    // starts a new segment; then the settings are taken.
    void SetSettings(const tTrailSettings& settings);
    // Record 33 stored (and start-up): records into track slot id.
    // 0xFFFE re-applies the current slot; 0xFFFF (or a slot the store does
    // not know) makes a new trail while recording is on.
    void SetActiveTrail(uint16_t id);
    // Power-off: the pending position is stored and the buffer flushed.
    void Stop();
    // One navigation update (moved: the position continues from a previous
    // real fix) or, once the position is lost, one GPS time mail.
    void Step(bool moved, const tTrailFix& fix);
    void AddPoint(const tMercatorPoint& point, double course, bool joined);
    // Appends the buffered points to the active trail (and draws them when a
    // picture is attached).
    void Flush();
    // A drawing job ended: flushes, drawing the new points onto the surface
    // with the viewport the picture was drawn with. A null viewport or empty
    // surface (dropped job) only flushes.
    void FlushToView(const tMapViewport* viewport, const tCountedHandle& surface);
    // A map picture is being drawn: buffer up to 50 points.
    void SetBatchMode();
    [[nodiscard]] uint16_t GetActiveTrail();
    // For map pages that draw the trail themselves.
    void GetDrawState(tMercatorPoint& lastDrawn, bool& continuing, bool& lastDrawnValid);
    // A new named trail of 2000 points, written as record 33 and committed.
    // The slot, or kNoActiveTrail when the store has no free slot.
    uint16_t NewTrail();
    // Start-up: record 33 and 43 loaded, empty numbered trails other than the
    // active one deleted, a trail made when none is active.
    void RestoreActiveTrail();

    // ---- tests -------------------------------------------------------------
    [[nodiscard]] tTrailSettings Settings();
    [[nodiscard]] int16_t Buffered();
    // The millisecond tick source (null: the host's monotonic clock).
    void SetTickSource(uint32_t (*ticks)());
    // Back to the built state (no trail, default settings).
    void ResetForTest();

private:
    // Under the core mutex.
    void StorePendingPosition(double course);
    void FlushLocked();
    void DrawBuffered(tView& view, const tMapViewport& viewport, int32_t style);
    [[nodiscard]] uint32_t Ticks() const;
    uint16_t NewTrailLocked();
    void SetActiveTrailLocked(uint16_t id);

    uint16_t mActiveTrail = kNoActiveTrail;
    tTrailSettings mSettings;
    tMercatorPoint mLastSeen;
    bool mPointStored = true;
    double mLastCourse = 0.0;
    tMercatorPoint mLastStored;
    uint32_t mLastTick = 0;
    bool mSegmentStart = false;
    bool mContinuing = false;
    bool mBatch = false;
    tPointList mBuffer;
    bool mLastDrawnValid = false;
    tMercatorPoint mLastDrawn;
    // Present only inside FlushToView.
    const tMapViewport* mViewport = nullptr;
    tCountedHandle mSurface;
    uint32_t (*mTicks)() = nullptr;
};
