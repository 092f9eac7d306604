// The event generator's registry of map drawing jobs. A page that shows a
// map registers its view and gets a job id; the registry queues the job at
// the Plotter with the EventGenerator's mailbox for the answers. The
// Plotter's reports come back to the EventGenerator task, which hands them
// here: a first (partial) picture broadcasts event 14, a finished job event
// 15, and a report that leaves no job pending event 16. When the last job
// finishes, the trail recorder draws its new points onto the picture (when
// the window shows trails).
//
// The registry has no lock of its own: it takes the event generator core's
// mutex for its list work and lets it go before it broadcasts, posts to the
// Plotter or calls the trail recorder, so that windows may call back into
// it from their event handlers.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/counted_handle.h"
#include "kernel/server_dispatch.h"
#include "position/viewport/map_viewport.h"

inline constexpr int32_t kEventMapPartlyDrawn = 14;
inline constexpr int32_t kEventMapDrawn = 15;
inline constexpr int32_t kEventMapIdle = 16;

class tMapViewRegistry {
public:
    static tMapViewRegistry& The();

    // A page that shows a map joins when built and leaves when it goes. When
    // the last one leaves while jobs are pending, finished ids and partial
    // pictures are no longer recorded until a report leaves none pending.
    void AddUser();
    void RemoveUser();

    // Drops the pending job and the partial pictures of the same target
    // surface, gives the view the next id (wrapping at 65535) and queues it
    // at the Plotter. Sets the trail recorder's batch mode. Returns the id.
    uint16_t RegisterView(const uint16_t context[2], uint16_t mapWindow, const tCountedHandle& target1,
                          const tCountedHandle& target2, const tMapViewport& source, int32_t background,
                          uint8_t partialUpdates, uint8_t perspective, int16_t visibleWidth, int16_t visibleHeight);
    // True when the id is among the five latest finished jobs.
    [[nodiscard]] bool Contains(uint16_t viewId);
    // Removes the partial pictures of the id; true when there was one.
    bool UnregisterViews(uint16_t viewId);
    // True when no job is pending.
    [[nodiscard]] bool Idle();
    // A map window owes a picture from the moment one becomes due (a zoom,
    // a pan, the page opening, a reload) until the picture drawn for it is
    // finished, also while it waits for its drawing surface or for a job it
    // cancelled to end. OwePicture numbers the debt (the first one counts:
    // a window that already owes keeps its number); RegisterView hands it on
    // to the job registered for the window, which pays it when it is
    // finished; ForgivePicture drops it (the page is hidden or gone).
    void OwePicture(uint16_t mapWindow);
    void ForgivePicture(uint16_t mapWindow);
    // Without the core mutex, for host threads (the key script's idle wait):
    // the number of pictures owed and jobs registered so far, and whether a
    // picture owed, or a job registered, among the first `mark` of them is
    // still to be drawn. A wait that takes the mark when it starts waits for
    // the pictures that were due until then, not for those a moving boat
    // keeps asking for.
    [[nodiscard]] uint64_t DrawingMark() const { return mRegistered.load(std::memory_order_relaxed); }
    // The debts are read before the jobs: RegisterView adds the job before
    // it clears the debt, so a debt handed on is seen in one or the other.
    [[nodiscard]] bool DrawingPendingUpTo(uint64_t mark) const
    {
        for (const std::atomic<uint64_t>& owed : mOwed) {
            const uint64_t serial = owed.load();
            if (serial != 0 && serial <= mark) return true;
        }
        return mOldestPending.load() <= mark;
    }
    // The flag byte and count the Plotter last reported for a map window
    // (0 for an index outside the table).
    [[nodiscard]] uint8_t WindowFlag(int32_t mapWindow);
    [[nodiscard]] int16_t WindowCount(int32_t mapWindow);

    // The Plotter's reports (messages 6, 7, 8 of service 17).
    void OnDrawingDone(uint16_t viewId, uint16_t mapWindow, uint8_t flag, uint16_t count);
    void OnDrawingProgress(uint16_t viewId, uint16_t mapWindow, uint8_t flag, uint16_t count);
    void OnDrawingCancelled(uint16_t viewId);

    // Next id to give (tests of the wrap).
    void SetNextIdForTest(uint16_t id);
    // Forgets everything (tests).
    void Reset();

    static constexpr int32_t kFinishedKept = 5;
    static constexpr int32_t kMapWindows = 8;

private:
    struct tJob {
        uint16_t id = 0;
        tCountedHandle view;
        tCountedHandle second;
        tMapViewport viewport;  // the picture's map-view data
        uint64_t serial = 0;    // the serial of the debt it pays, or its own
    };
    // Under the core mutex: the index of the pending job of the id, or -1.
    [[nodiscard]] int32_t FindPending(uint16_t viewId) const;
    void StoreWindow(uint16_t mapWindow, uint8_t flag, uint16_t count);
    // Under the core mutex, after mPending changed.
    void CountPending();

    int32_t mUsers = 0;
    bool mIdle = true;
    uint16_t mNextId = 0;
    std::vector<tJob> mPending;
    std::atomic<uint64_t> mRegistered{0};  // serials given to debts and jobs
    std::atomic<uint64_t> mOwed[kMapWindows] = {};  // serial of a window's debt (0: none)
    std::atomic<uint64_t> mOldestPending{UINT64_MAX};  // serial of the oldest pending job
    std::vector<uint16_t> mFinished;
    std::vector<tJob> mPartial;
    uint8_t mWindowFlags[kMapWindows] = {};
    int16_t mWindowCounts[kMapWindows] = {};
};

// Asks the Plotter to cancel the drawing jobs of that id and target; the
// registry's lists are not touched (the Plotter's report does that).
void PlotterCancelDrawing(uint16_t viewId, const tCountedHandle& target1);

// The EventGenerator task's table of the Plotter's reports.
[[nodiscard]] const tServerTables& MapViewReplyTables();
