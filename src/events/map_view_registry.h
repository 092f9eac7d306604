// The event generator's registry of the map pictures pages have asked the
// Plotter for. A page registers a view (its surface, viewport and options);
// the registry gives it the next id and queues it at the Plotter with the
// event generator's mailbox as reply mailbox. The Plotter's answers come
// back to the EventGenerator task, which passes them here: a partly drawn
// picture broadcasts event 14, a drawn one event 15, and whenever no
// picture is being drawn any more, event 16.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "kernel/server_dispatch.h"
#include "kernel/sync.h"
#include "position/viewport/map_viewport.h"

inline constexpr int32_t kEventMapPartlyDrawn = 14;
inline constexpr int32_t kEventMapDrawn = 15;
inline constexpr int32_t kEventMapIdle = 16;

class tMapViewRegistry {
public:
    static tMapViewRegistry& The();

    void AddUser();
    void RemoveUser();

    // Drops older pictures of the same target surface, gives the view the
    // next id and queues it at the Plotter. Returns the id.
    uint16_t RegisterView(const uint16_t context[2], uint16_t mapWindow, const tCountedHandle& target1,
                          const tCountedHandle& target2, const tMapViewport& source, int32_t background,
                          uint8_t partialUpdates, uint8_t perspective, int16_t visibleWidth, int16_t visibleHeight);
    // True when the id is among the five latest drawn views.
    [[nodiscard]] bool Contains(uint16_t viewId);
    // Removes the partly-drawn notices of the id; true when there was one.
    bool UnregisterViews(uint16_t viewId);
    [[nodiscard]] bool Idle();

    // The Plotter's answers (ids 6, 7, 8 of service 17).
    void OnViewDrawn(uint16_t viewId, uint16_t mapWindow, uint8_t resultFlags, uint16_t stepCount);
    void OnViewPartlyDrawn(uint16_t viewId);
    void OnViewCancelled(uint16_t viewId);

    // Forgets everything (tests).
    void Reset();

    static constexpr int32_t kDrawnKept = 5;
    static constexpr int32_t kMaxViews = 16;
    static constexpr int32_t kMapWindows = 3;

private:
    // Removes the id from the list of pictures being drawn; true when the
    // list became empty.
    bool Finished(uint16_t viewId);

    tMutex mMutex{0, "MapViewRegistry"};
    int32_t mUsers = 0;
    uint16_t mNextId = 0;
    // Pictures being drawn: id and target surface (a newer picture of the
    // same target replaces the older one at the Plotter).
    struct tDrawing {
        uint16_t id = 0;
        tCountedHandle target;
    };
    tDrawing mDrawing[kMaxViews];
    int32_t mDrawingCount = 0;
    uint16_t mDrawn[kDrawnKept] = {};
    int32_t mDrawnCount = 0;
    uint16_t mPartly[kMaxViews] = {};
    int32_t mPartlyCount = 0;
    bool mIdle = true;
    uint8_t mResultFlags[kMapWindows] = {};
    uint16_t mStepCount[kMapWindows] = {};
};

// Cancels the picture of that id and target at the Plotter.
void PlotterCancelDrawing(uint16_t viewId, const tCountedHandle& target1);

// The EventGenerator task's table of the Plotter's answers.
[[nodiscard]] const tServerTables& MapViewReplyTables();
