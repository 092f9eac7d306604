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
    void Register(int16_t layer, tMailboxHandle mailbox);
    void Unregister(int16_t layer, tMailboxHandle mailbox);
    void Clear() { mList = {}; }
    [[nodiscard]] int32_t Count() const { return mList.count; }
    [[nodiscard]] const tLayerDrawer& operator[](int32_t i) const { return mList[i]; }

private:
    tGrowList<tLayerDrawer> mList;
};

class tPlotter {
public:
    void RegisterLayerDrawer(int16_t layer, tMailboxHandle mailbox);
    void UnregisterLayerDrawer(int16_t layer, tMailboxHandle mailbox);

    tMutex& Mutex() { return mMutex; }
    // A copy of the registry (for tests and diagnostics), under the mutex.
    [[nodiscard]] tLayerDrawerList Drawers();

private:
    tLayerDrawerList mDrawers;
    tMutex mMutex{17, "Plotter"};
};

// The one Plotter.
tPlotter& Plotter();
