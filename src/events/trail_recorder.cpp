/*
 * Records the vessel's track as a trail in the data store and draws newly recorded points on the
 * map. Step takes each fix and decides by the recording mode whether AddPoint puts a position into
 * the buffer; FlushLocked appends the buffer to the active trail and, during FlushToView, also
 * draws it. Each buffered point carries a flag telling whether it joins the one before it or
 * starts a new segment. Changing the trail or switching recording on or off flushes first and then
 * starts a new segment. State is guarded by the core mutex, which nested calls lock again.
 */
#include "events/trail_recorder.h"

#include <cmath>

#include "events/event_generator.h"
#include "foundation/group_manager_requests.h"
#include "foundation/streams.h"
#include "graphics/view.h"
#include "platform/host_clock.h"
#include "position/navigation/nav_geometry.h"
#include "position/viewport/map_viewport.h"
#include "ui/controls/control.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr uint16_t kReapplyTrail = 0xFFFE;
constexpr int32_t kTrailBackgroundSchemeEntry = 42;
constexpr int32_t kPlainTrailStyle = 2;
constexpr int32_t kPatternTrailStyle = 6;
constexpr int32_t kSegmentMarkRadius = 3;
constexpr int32_t kSegmentMarkFill = 3;

// Keeps the low 32 bits of the millisecond clock, which wrap after about 49.7 days; users must
// compare ticks by difference, not by size.
uint32_t HostTicks()
{
    return static_cast<uint32_t>(HostMonotonicMs());
}

double DistanceNm(const tMercatorPoint& a, const tMercatorPoint& b)
{
    return MercatorDeltaNm(MercatorToLatLon(a), MercatorToLatLon(b));
}

// A small round mark where a segment starts or ends.
void Mark(tView& view, const tMapViewport& viewport, const tMercatorPoint& p)
{
    tScreenPoint s;
    if (viewport.WorldToScreenIfNear(p, s)) view.DrawCircle(s.x, s.y, kSegmentMarkRadius, kSegmentMarkFill);
}

void Segment(tView& view, const tMapViewport& viewport, const tMercatorPoint& a, const tMercatorPoint& b,
             int32_t style)
{
    tScreenPoint sa;
    tScreenPoint sb;
    if (viewport.ClipSegment(a, b, sa, sb)) DrawShapeFromPoints(view, sa, sb, style, true, 0);
}

}  // namespace

tTrailRecorder& tTrailRecorder::The()
{
    static tTrailRecorder recorder;
    return recorder;
}

uint32_t tTrailRecorder::Ticks() const
{
    return mTicks != nullptr ? mTicks() : HostTicks();
}

// A null source brings back the host clock.
void tTrailRecorder::SetTickSource(uint32_t (*ticks)())
{
    tMutexGuard guard(CoreMutex());
    mTicks = ticks;
}

// Adds the last seen position if the latest continuing step stored nothing, so a segment ends
// where the vessel was last seen and not at an earlier stored point.
void tTrailRecorder::StorePendingPosition(double course)
{
    if (!mPointStored) AddPoint(mLastSeen, course, true);
}

void tTrailRecorder::SetSettings(const tTrailSettings& settings)
{
    tMutexGuard guard(CoreMutex());
    if (settings.on != mSettings.on) {
        // Must run before the new settings are taken over: the pending position belongs to the
        // recording that is ending, and the flush empties the buffer before a new segment begins.
        if (mSettings.on) StorePendingPosition(0.0);
        FlushLocked();
        mSegmentStart = true;
        mContinuing = false;
    }
    mSettings = settings;
}

void tTrailRecorder::SetActiveTrail(uint16_t id)
{
    tMutexGuard guard(CoreMutex());
    SetActiveTrailLocked(id);
}

void tTrailRecorder::SetActiveTrailLocked(uint16_t id)
{
    if (id == mActiveTrail) return;
    // The re-apply id is replaced only after the equality test above. Passing the active id itself
    // would return there, while this value runs the whole switch again for the same trail.
    if (id == kReapplyTrail) id = mActiveTrail;
    bool made = false;
    tDataStorageClient store;
    if (id == kNoActiveTrail) {
        if (mSettings.on) {
            id = NewTrailLocked();
            made = true;
        }
    } else if (mSettings.on) {
        tString name;
        // A trail whose name can't be read is taken as gone, and a new one replaces it.
        if (store.GetTrackName(static_cast<int16_t>(id), name) != kStoreOk) {
            id = NewTrailLocked();
            made = true;
        }
    }
    if (!made) StorePendingPosition(0.0);
    // The order matters: FlushLocked appends to mActiveTrail, so buffered points must go out
    // before the id changes. It also sets mLastDrawn, which is why that is invalidated afterwards
    // and then read from the new trail's last point.
    FlushLocked();
    mActiveTrail = id;
    mSegmentStart = true;
    mContinuing = false;
    mLastDrawnValid = false;
    int16_t count = 0;
    if (id != kNoActiveTrail && store.GetTrackPointCount(static_cast<int16_t>(id), count) == kStoreOk && count > 0) {
        tPointList last;
        if (store.GetTrackPoints(static_cast<int16_t>(id), static_cast<int16_t>(count - 1), 1, last) == kStoreOk &&
            last.count > 0 && last.Room() > 0) {
            mLastDrawn = last.points[0];
            mLastDrawnValid = true;
        }
    }
}

void tTrailRecorder::Stop()
{
    tMutexGuard guard(CoreMutex());
    StorePendingPosition(0.0);
    FlushLocked();
}

void tTrailRecorder::Step(bool moved, const tTrailFix& fix)
{
    tMutexGuard guard(CoreMutex());
    if (!mSettings.on || mActiveTrail == kNoActiveTrail) return;
    mContinuing = !mSegmentStart && moved;
    // Without movement the running segment is closed here, before the fix is checked, so that a
    // step without a fix still stores its last position.
    if (!mContinuing && !mSegmentStart) StorePendingPosition(fix.course);
    mSegmentStart = false;
    if (!fix.hasFix) return;
    const tMercatorPoint here = LatLonToMercator(fix.position);
    if (!mContinuing) {
        AddPoint(here, fix.course, false);
    } else {
        mPointStored = false;
        switch (mSettings.mode) {
        case 0: {
            // This mode looks back: it measures from the last stored point to the previous step's
            // position and stores that position, not the current one. A point is due after a
            // change of course once a minimum distance is covered, or after the longer straight
            // distance alone. It depends on mLastSeen being updated only at the end of the step.
            const double d = DistanceNm(mLastSeen, mLastStored);
            if ((std::fabs(mLastCourse - fix.course) > kTrailTurnAngle && d > kTrailTurnMinimumNm) ||
                d > kTrailStraightNm) {
                AddPoint(mLastSeen, fix.course, true);
            }
            break;
        }
        case 1: {
            // Differences modulo 2^32: still right after the tick count wraps.
            const auto since = static_cast<int32_t>(Ticks() + 500u - mLastTick);
            // The 500 added above lets a point through up to half a second early: with an interval
            // of 10, 9500 ms since the last point gives 10000 and is enough. The 64-bit product
            // can't overflow for a long interval.
            if (int64_t{mSettings.interval} * 1000 <= since) AddPoint(here, fix.course, true);
            break;
        }
        case 2:
            if (DistanceNm(mLastStored, here) > mSettings.distance) AddPoint(here, fix.course, true);
            break;
        default:
            break;
        }
    }
    mLastSeen = here;
}

// Locks the core mutex although callers such as Step already hold it, so the mutex has to let its
// owner lock it again.
void tTrailRecorder::AddPoint(const tMercatorPoint& point, double course, bool joined)
{
    tMutexGuard guard(CoreMutex());
    // The spacing state is updated before the buffer is touched. If allocation fails the point is
    // dropped, yet the next one is still measured from here.
    mPointStored = true;
    mLastCourse = course;
    mLastTick = Ticks();
    mLastStored = point;
    if (mBuffer.Room() < kTrailBufferPoints && !mBuffer.Allocate(kTrailBufferPoints)) return;
    // Empties a full buffer first, so the index written below stays under kTrailBufferPoints.
    if (mBuffer.count >= kTrailBufferPoints) FlushLocked();
    mBuffer.points[mBuffer.count] = point;
    mBuffer.SetFlag(mBuffer.count, joined);
    ++mBuffer.count;
    // Outside batch mode each point is written at once; in batch mode points wait for a full
    // buffer or an explicit flush.
    if (!mBatch || mBuffer.count >= kTrailBufferPoints) FlushLocked();
}

void tTrailRecorder::Flush()
{
    tMutexGuard guard(CoreMutex());
    FlushLocked();
}

void tTrailRecorder::FlushLocked()
{
    if (mBuffer.count <= 0) return;
    tDataStorageClient store;
    if (mActiveTrail != kNoActiveTrail) {
        (void)store.AppendTrackPoints(static_cast<int16_t>(mActiveTrail), mBuffer);
    }
    // The viewport is set only while FlushToView runs, so other flushes store without drawing.
    if (mViewport != nullptr && mSurface.Object().Get() != nullptr) {
        tView view;
        view.SetSurface(mSurface);
        view.SetColorFromScheme(0, kTrailBackgroundSchemeEntry);
        view.SetColorFromScheme(5, kTrailBackgroundSchemeEntry);
        bool visible = false;
        if (mActiveTrail != kNoActiveTrail &&
            store.GetTrackVisibility(static_cast<int16_t>(mActiveTrail), visible) == kStoreOk && visible) {
            uint16_t attribute = TrackDefaultAttribute();
            uint8_t colour = TrackDefaultDisplayIndex();
            (void)store.GetTrackDisplay(static_cast<int16_t>(mActiveTrail), attribute, colour);
            int32_t style = kPlainTrailStyle;
            // 0xFFFF stands for no line pattern, so the plain style is kept.
            if (attribute != 0xFFFF) {
                view.SetLinePattern(attribute, 16);
                style = kPatternTrailStyle;
            }
            view.SetColor(0, colour);
            view.SetColor(5, colour);
            view.SetColor(17, 255);
            DrawBuffered(view, *mViewport, style);
        }
    }
    // Taken before the count is cleared, and also when nothing was drawn, so that the first point
    // of the next flush can be joined to the last one of this flush.
    mLastDrawn = mBuffer.points[mBuffer.count - 1];
    mLastDrawnValid = true;
    mBuffer.count = 0;
}

// The first point is joined to mLastDrawn, the end of the previous flush. An unjoined point gets
// no line; marks show where the old segment ended and the new one starts.
void tTrailRecorder::DrawBuffered(tView& view, const tMapViewport& viewport, int32_t style)
{
    const tMercatorPoint& first = mBuffer.points[0];
    if (mLastDrawnValid) {
        if (mBuffer.IsFlagSet(0)) {
            Segment(view, viewport, mLastDrawn, first, style);
        } else {
            Mark(view, viewport, mLastDrawn);
            Mark(view, viewport, first);
        }
    }
    for (int16_t i = 1; i < mBuffer.count; ++i) {
        const tMercatorPoint& previous = mBuffer.points[i - 1];
        const tMercatorPoint& p = mBuffer.points[i];
        if (mBuffer.IsFlagSet(i)) {
            Segment(view, viewport, previous, p, style);
        } else {
            Mark(view, viewport, previous);
            Mark(view, viewport, p);
        }
    }
}

// Leaves batch mode, draws what has gathered and then drops the viewport and surface, so the
// pointer is not kept after the call.
void tTrailRecorder::FlushToView(const tMapViewport* viewport, const tCountedHandle& surface)
{
    tMutexGuard guard(CoreMutex());
    mBatch = false;
    mViewport = viewport;
    mSurface = surface;
    FlushLocked();
    mViewport = nullptr;
    mSurface = tCountedHandle();
}

void tTrailRecorder::SetBatchMode()
{
    tMutexGuard guard(CoreMutex());
    mBatch = true;
}

uint16_t tTrailRecorder::GetActiveTrail()
{
    tMutexGuard guard(CoreMutex());
    return mActiveTrail;
}

void tTrailRecorder::GetDrawState(tMercatorPoint& lastDrawn, bool& continuing, bool& lastDrawnValid)
{
    tMutexGuard guard(CoreMutex());
    lastDrawn = mLastDrawn;
    continuing = mContinuing;
    lastDrawnValid = mLastDrawnValid;
}

uint16_t tTrailRecorder::NewTrail()
{
    tMutexGuard guard(CoreMutex());
    return NewTrailLocked();
}

// Makes and saves a trail and records its slot in the store, but leaves mActiveTrail to the
// caller. Returns kNoActiveTrail if no slot is given.
uint16_t tTrailRecorder::NewTrailLocked()
{
    tDataStorageClient store;
    int16_t slot = -1;
    if (store.NewTrack(slot) != kStoreOk || slot < 0) return kNoActiveTrail;
    tString name;
    (void)store.NextTrailName(LoadLanguage(), name);
    (void)store.SetTrackName(slot, name);
    (void)store.SetTrackPointLimit(slot, kNewTrailPointLimit);
    (void)store.SetTrackDisplay(slot, TrackDefaultAttribute(), TrackDefaultDisplayIndex());
    (void)store.SaveTrack(slot);
    const auto id = static_cast<uint16_t>(slot);
    tMemoryStream record;
    record.WriteU16(id);
    (void)store.WriteRecord(kActiveTrailGroup, 0, record);
    (void)store.CommitRecord(kActiveTrailGroup, 0);
    return id;
}

void tTrailRecorder::RestoreActiveTrail()
{
    const uint16_t stored = LoadActiveTrail();
    tTrailSettings settings;
    LoadSettingsItem43(settings);
    tDataStorageClient store;
    tMutexGuard guard(CoreMutex());
    mSettings = settings;
    mActiveTrail = stored;
    // The default trail word: the next default name less its number.
    tString word;
    (void)store.NextTrailName(LoadLanguage(), word);
    const int32_t space = word.FindLast(' ');
    if (space > 0) word = word.Mid(0, space - 1);
    bool deleted = true;
    // Removes empty trails whose names start with the default word and go on after it, sparing the
    // active one. A deletion can shift the positions in the list, so the scan starts again from 0;
    // a failed deletion leaves the flag false, so the loop can't repeat on it forever.
    while (deleted) {
        deleted = false;
        int16_t count = 0;
        (void)store.GetTrackCount(count);
        for (int16_t n = 0; n < count && !deleted; ++n) {
            int16_t slot = -1;
            if (store.GetTrackIndexAt(n, slot) != kStoreOk || slot < 0 || static_cast<uint16_t>(slot) == mActiveTrail) {
                continue;
            }
            tString name;
            int16_t points = 0;
            (void)store.GetTrackName(slot, name);
            (void)store.GetTrackPointCount(slot, points);
            if (name.Length() > word.Length() && name.CommonPrefixLength(word) >= word.Length() && points == 0) {
                deleted = store.DeleteTrack(slot) == kStoreOk;
            }
        }
    }
    if (mActiveTrail == kNoActiveTrail) mActiveTrail = NewTrailLocked();
    // Re-apply: the trail is checked against the store and its last point read.
    SetActiveTrailLocked(kReapplyTrail);
    (void)store.CommitRecord(kActiveTrailGroup, 0);
}

tTrailSettings tTrailRecorder::Settings()
{
    tMutexGuard guard(CoreMutex());
    return mSettings;
}

int16_t tTrailRecorder::Buffered()
{
    tMutexGuard guard(CoreMutex());
    return mBuffer.count;
}

void tTrailRecorder::ResetForTest()
{
    tMutexGuard guard(CoreMutex());
    mActiveTrail = kNoActiveTrail;
    mSettings = {};
    mLastSeen = {};
    // Keeps StorePendingPosition from adding the zeroed last seen position.
    mPointStored = true;
    mLastCourse = 0.0;
    mLastStored = {};
    mLastTick = Ticks();
    mSegmentStart = false;
    mContinuing = false;
    mBatch = false;
    mBuffer.count = 0;
    mLastDrawnValid = false;
    mLastDrawn = {};
    mTicks = nullptr;
}
