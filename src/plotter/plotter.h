// The Plotter service (service 17): the list of layer drawers, the queue of
// pictures to compose and the queue of layer jobs of its own drawer.
//
// A picture (a view) is composed layer by layer, in ascending layer number,
// on two work surfaces: each layer goes to its registered drawer as a
// DrawLayer mail, and the next layer is sent when the drawer answers. The
// finished picture is copied to the requester's surfaces (and partly, after
// the layers below 280 and below 400, when the requester wants that), and
// the requester gets exactly one ViewDrawn or ViewCancelled.
//
// There is one tPlotter (Plotter()). Everything in it is guarded by its
// mutex; client calls run in the caller's task, mail handlers in the
// Plotter task, the drawing of its own layers in the PlotterDrawing task.
#pragma once

#include <cstdint>

#include "foundation/containers.h"
#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "plotter/plotter_layers.h"

// The layers the Plotter's own drawer (PlotterDrawing) paints.
inline constexpr int16_t kLayerRaster = 276;
inline constexpr int16_t kLayerGrid = 1000;
inline constexpr int16_t kLayerIcons = 1100;
inline constexpr int16_t kLayerWaypoints = 1200;
inline constexpr int16_t kLayerRoutes = 1300;
inline constexpr int16_t kLayerHighlighted = 1500;
inline constexpr int16_t kLayerTrails = 2100;
inline constexpr int16_t kOwnLayers[] = {kLayerRaster, kLayerGrid,        kLayerIcons, kLayerWaypoints,
                                         kLayerRoutes, kLayerHighlighted, kLayerTrails};

struct tLayerDrawer {
    int16_t layer = 0;
    tMailboxHandle mailbox;
};

// The registry of layer drawers, sorted by ascending (signed) layer number,
// one entry per number.
class tLayerDrawerList {
public:
    tLayerDrawerList() = default;
    // Copies own their entries: a picture's copy must not follow later
    // changes of the registry.
    tLayerDrawerList(const tLayerDrawerList& other) { *this = other; }
    tLayerDrawerList& operator=(const tLayerDrawerList& other);
    void Register(int16_t layer, tMailboxHandle mailbox);
    void Unregister(int16_t layer, tMailboxHandle mailbox);
    void Clear() { mList = {}; }
    [[nodiscard]] int32_t Count() const { return mList.count; }
    [[nodiscard]] const tLayerDrawer& operator[](int32_t i) const { return mList[i]; }

private:
    tGrowList<tLayerDrawer> mList;
};

// What a requester asks to be drawn (QueueViewDrawing's arguments).
struct tViewRequest {
    uint16_t viewId = 0;
    uint16_t context[2] = {0, 0};  // handed to the drawers unchanged
    uint16_t mapWindow = 0;
    tCountedHandle target1;  // empty: answered ViewDrawn at once
    tCountedHandle target2;  // may be empty
    // The source viewport: its map data reference (perspective buffer),
    // origin and far corner.
    const tMapViewport* source = nullptr;
    int16_t rotation = 0;  // degrees
    tMercatorPoint rotationCentre;
    int32_t background = 0;  // colour-scheme entry the picture starts from
    uint8_t partialUpdates = 0;
    uint8_t perspective = 0;
    int16_t visibleWidth = 0;
    int16_t visibleHeight = 0;
    tMailboxHandle replyMailbox;
};

// One queued picture.
struct tViewDrawing {
    enum eState : int32_t { kQueued = 0, kDrawing = 1, kRestart = 2, kCancel = 3 };
    eState state = kQueued;
    uint16_t context[2] = {0, 0};
    tCountedHandle target1;
    tCountedHandle target2;
    tCountedHandle surfaceA;
    tCountedHandle surfaceB;
    int32_t background = 0;
    uint16_t mapWindow = 0;
    tMapViewport viewport;
    uint16_t viewId = 0;
    tLayerDrawerList pending;  // the registry as it was when the picture (re)started
    int32_t current = -1;      // index into pending; -1: all layers done
    uint16_t jobNumber = 0;
    uint8_t partialUpdates = 0;
    uint8_t targetWritten = 0;
    tMailboxHandle replyMailbox;
    uint8_t resultFlags = 0;
    uint16_t stepCount = 0;
};

// One layer request for the Plotter's own drawer (PlotterDrawing).
struct tLayerJob {
    uint16_t context[2] = {0, 0};
    tCountedHandle surfaceA;
    tCountedHandle surfaceB;
    uint16_t mapWindow = 0;
    tMapViewport viewport;
    uint16_t jobNumber = 0;
    uint16_t layer = 0;
    tMailboxHandle replyMailbox;
    uint8_t cancelled = 0;
};

class tPlotter {
public:
    // ---- client calls (caller's task) ----------------------------------
    void RegisterLayerDrawer(int16_t layer, tMailboxHandle mailbox);
    void UnregisterLayerDrawer(int16_t layer, tMailboxHandle mailbox);
    // Queues a picture, or updates the one queued for the same target
    // surface 1 (restarting it when it is being drawn).
    void QueueViewDrawing(const tViewRequest& request);
    // Cancels a picture being drawn for that target and id; a queued one is
    // left to be drawn.
    void CancelViewDrawing(uint16_t viewId, const tCountedHandle& target1);
    // The highlighted waypoints (layer 1500): the array is shared, not copied.
    // The event generator's search front end fills them with the route points
    // made from found places whose map feature is not in the maps; that list
    // goes by other names elsewhere:
    //   RequestMissingPoints   SetHighlightedWaypoints
    //   GetMissingPoints       GetHighlightedWaypoints
    void SetHighlightedWaypoints(uint16_t count, const tSharedRef<uint16_t>& slots);
    int32_t GetHighlightedWaypoints(uint16_t& count, tSharedRef<uint16_t>& slots);

    // ---- mail handlers (Plotter task) ----------------------------------
    void OnLayerDrawn(uint16_t jobNumber, uint16_t layer, uint8_t resultFlags);
    // Layer requests for the Plotter's own layers.
    void QueueLayerJob(const tDrawLayerMail& mail);
    void CancelLayerJob(uint16_t jobNumber, uint16_t layer);

    // ---- PlotterDrawing ---------------------------------------------------
    // Takes the head job (null when none), under the mutex.
    [[nodiscard]] tSharedRef<tLayerJob> TakeLayerJob();
    // PlotterDrawing's wake-up mailbox. A queued job posts a wake-up mail
    // when none is waiting there: unlike a flag set while nobody waits, a
    // mail is not lost when the task is between its last empty take and its
    // wait.
    void SetDrawingMailbox(tMailboxHandle mailbox);

    // ---- set-up -------------------------------------------------------------
    void SetMailbox(tMailboxHandle mailbox);
    [[nodiscard]] tMailboxHandle Mailbox();
    // Drops every drawer, view and job and resets the job counter to start
    // (tests).
    void Reset(uint16_t jobCounter = 0);

    tMutex& Mutex() { return mMutex; }
    // A copy of the registry (for tests and diagnostics), under the mutex.
    [[nodiscard]] tLayerDrawerList Drawers();
    [[nodiscard]] int32_t QueuedViews();

private:
    void StartNextView();
    void DispatchLayer(tViewDrawing& view, bool partial, bool snapshot);
    void RestartLayers(tViewDrawing& view);
    void RemoveView(int32_t index);
    [[nodiscard]] int32_t FindView(const tCountedHandle& target1) const;

    tLayerDrawerList mDrawers;
    tGrowList<tSharedRef<tViewDrawing>> mViews;
    tGrowList<tSharedRef<tLayerJob>> mJobs;
    tMailboxHandle mMailbox;
    tMutex mMutex{17, "Plotter"};
    uint16_t mJobCounter = 0;
    tMailboxHandle mDrawingMailbox;
    uint16_t mHighlightedCount = 0;
    tSharedRef<uint16_t> mHighlighted;
};

// The one Plotter.
tPlotter& Plotter();

// The Plotter's client (service 17). Its operations run directly on the one
// tPlotter in the caller's task, under the Plotter mutex; it sends no mail.
class tPlotterClient {
public:
    void QueueViewDrawing(const tViewRequest& request) { Plotter().QueueViewDrawing(request); }
    void CancelViewDrawing(uint16_t viewId, const tCountedHandle& target1)
    {
        Plotter().CancelViewDrawing(viewId, target1);
    }
    void RegisterLayerDrawer(int16_t layer, tMailboxHandle mailbox) { Plotter().RegisterLayerDrawer(layer, mailbox); }
    void UnregisterLayerDrawer(int16_t layer, tMailboxHandle mailbox)
    {
        Plotter().UnregisterLayerDrawer(layer, mailbox);
    }
    void SetHighlightedWaypoints(uint16_t count, const tSharedRef<uint16_t>& slots)
    {
        Plotter().SetHighlightedWaypoints(count, slots);
    }
    int32_t GetHighlightedWaypoints(uint16_t& count, tSharedRef<uint16_t>& slots)
    {
        return Plotter().GetHighlightedWaypoints(count, slots);
    }
};
