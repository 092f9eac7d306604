// Map drawing: the layer table the Database registers with the Plotter's
// drawing notifier, the drawing jobs the Plotter's layer requests become,
// their queue, and the DatabaseDrawing task that answers them one at a time.
//
// Other names of these records, and where they live here:
//   | name                          | here                                   |
//   | drawing request (17, 9)       | tDrawLayerMail (plotter_layers.h)      |
//   | cancel request (17, 10)       | tCancelLayerMail                       |
//   | drawing result (17, 11)       | tLayerDrawnMail                        |
//   | tMapDrawJob deleter           | tSharedRef<tMapDrawJob>'s deleter      |
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "graphics/view.h"
#include "kernel/mail.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/drawing/map_points.h"
#include "maps/query/map_query.h"
#include "position/viewport/map_viewport.h"

class tDrawLayerMail;

// The fixed layer keys the Database always draws, in registration order.
inline constexpr int16_t kFixedMapLayers[] = {-1, 279, 399, 1400, 400, 278, 398, 900, 901, 902};
// The chart engine context every queued job uses (the main map's).
inline constexpr int16_t kMainChartContext = 2;

class tMapDrawJob {
public:
    tMailboxHandle requester;
    tCountedHandle surface;
    int16_t requestNumber = 0;
    int16_t layerKey = 0;
    int16_t viewSlot = 0;
    int16_t chartContext = kMainChartContext;
    uint8_t symbolDeferral = 0;
    uint8_t drawingByte = 0;
    uint8_t option8 = 0;
    uint32_t option32 = 0;
    int32_t language = 0;  // record group 64, read when the job starts
    int32_t drawingWord = 0;
    tMapViewport view;
    tMailboxHandle resultMailbox;
    uint8_t cancelled = 0;
    tSharedRef<tView> drawView;
    tSharedRef<tMapDrawJob> next;
    tSharedRef<tMapDrawJob> previous;
    uint8_t colourMap[22] = {};
    // The walk, transform, fill and clip state (maps/drawing).
    tMapWalkState walk;
    // Point drawing (labels, shields, highlights in view) and the query and
    // search fields.
    tPointDrawState points;
    tMapQueryState query;

    tMapDrawJob();
};

// Builds the layer table from the block arrays of the loaded libraries and
// registers it: first every number of the old table is unregistered, then
// the fixed keys and every number of the new table are registered with the
// Database task's mailbox. The table keeps at most 60 rows; further numbers
// are left out (logged once per scan) and the rest is still registered.
// Called with the library list held for writing.
void ScanLayers();

// Queues a job for a layer request (mail 17/9) and wakes the drawing task.
void QueueDrawJob(const tDrawLayerMail& request);
// Marks the first queued job of that request number and layer key
// cancelled (mail 17/10); it is still answered.
void CancelDrawJob(uint16_t requestNumber, uint16_t layerKey);
// Marks every queued job cancelled (each reload and category scan).
void CancelDrawJobs();

// Takes the head job off the queue, or null when it is empty.
[[nodiscard]] tSharedRef<tMapDrawJob> TakeDrawJob();
// Draws one job under its view slot's mutex (an unprepared slot is only
// cleared) and answers it.
void RunDrawJob(tMapDrawJob& job);
// Answers a job: the drawing result to its result mailbox.
void SendDrawingResult(const tMapDrawJob& job);

// Tests of the waits for map pictures stand in a slow drawing: every
// picture's first drawing job first waits that many milliseconds, its task
// blocked (0: none).
void SetMapDrawDelay(int32_t ms);

// The body of the DatabaseDrawing task; never returns.
[[noreturn]] void MapDrawLoop();
void DatabaseDrawingTask(int32_t arg);

// ----- the chart engine's workspace ------------------------------------------

inline constexpr int32_t kChartContexts = 3;
inline constexpr int32_t kChartContextBytes = 4096;
inline constexpr int32_t kChartSineCount = 15709;
inline constexpr int32_t kChartWorkBlockA = 163840;
inline constexpr int32_t kChartWorkBlockB = 160068;

// The chart engine context of a number (0..2), made zero-filled with the
// sine table and the two work blocks on first use (under a lock of its own,
// so two tasks may ask at once). Null for another number or when the heap
// refused.
[[nodiscard]] uint8_t* GetChartContext(int32_t number);
// Releases the workspace (the maps' reload does when charts are not shown).
void ReleaseChartWorkspace();
// True while the workspace holds its blocks.
[[nodiscard]] bool ChartWorkspaceAllocated();
// The workspace's sine table (kChartSineCount doubles) and its two work
// blocks, for the chart engine to take over; null while not allocated.
struct tChartWorkBlocks {
    double* sines = nullptr;
    uint8_t* blockA = nullptr;  // kChartWorkBlockA bytes
    uint8_t* blockB = nullptr;  // kChartWorkBlockB bytes
};
[[nodiscard]] tChartWorkBlocks ChartWorkspaceBlocks();
