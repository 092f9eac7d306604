/*
 * Keeps the map layer table and answers layer requests through a queue worked off by one drawing
 * task. QueueDrawJob copies a request into a job, links it at the tail and posts a wake-up;
 * MapDrawLoop takes jobs from the head, and RunDrawJob draws them and sends the result. The
 * database mutex guards the queue and its counts, while a mutex per view slot guards the drawing
 * state. A view's preparing job (layer key -1) has to run before its other layers can be drawn.
 * The chart engine's memory blocks are also kept here, under a separate mutex.
 */
#include "maps/database/map_drawing_task.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "foundation/group_manager_requests.h"
#include "kernel/debug_log.h"
#include "kernel/service_registry.h"
#include "kernel/task.h"
#include "maps/database/database.h"
#include "plotter/plotter_layers.h"

namespace {

// Colour-scheme entry and register of an unprepared view's background.
constexpr int32_t kBlankColourRegister = 5;
constexpr int32_t kBlankSchemeEntry = 38;
// The drawing task sleeps one tick after every second emptying of the queue.
constexpr int32_t kIdleThrottleMs = 100;

// Touched only by MapDrawLoop, so it needs no lock.
int32_t gIdleCounter = 0;
std::atomic<int32_t> gDrawDelayMs{0};
// The wake-up mail of the drawing task.
constexpr int16_t kDrawWakeId = 0;

}  // namespace

tMapDrawJob::tMapDrawJob()
{
    // Starts as the identity map: colour 5 maps to 5 until something changes it.
    for (int32_t i = 0; i < 22; ++i) colourMap[i] = static_cast<uint8_t>(i);
}

// ----- the layer table ---------------------------------------------------------

void ScanLayers()
{
    tDatabase& db = TheDatabase();
    const tMailboxHandle box = db.mailbox;
    // Must run before the table is replaced, since the old rows are the only record here of which
    // numbers were registered.
    for (int32_t i = 0; i < db.layers.count; ++i) UnregisterMapLayer(static_cast<int16_t>(db.layers[i].layer), box);
    db.layers = tGrowList<tMapLayer>();
    tSharedRef<tMapLayer> rows = tSharedRef<tMapLayer>::NewArray(kMaxMapLayers);
    int32_t count = 0;
    bool full = false;
    for (int32_t l = 0; rows != nullptr && l < db.libraries.count; ++l) {
        const tMV7Library& lib = *db.libraries[l];
        for (uint32_t a = 0; a < lib.mBlockArrayCount; ++a) {
            const tBlockArray& array = lib.mBlockArrays[static_cast<int32_t>(a)];
            for (uint32_t k = 0; k < array.layerCount; ++k) {
                const tBlockArray::tLayer& entry = array.layers[static_cast<int32_t>(k)];
                tMapLayer* first = rows.Get();
                // The rows stay sorted by layer number without duplicates. With rows 10, 20, 30,
                // an entry 20 finds its row and only raises the passes, while an entry 25 lands at
                // index 2 and pushes 30 to index 3.
                tMapLayer* at = std::lower_bound(first, first + count, entry.layer,
                                                 [](const tMapLayer& row, uint16_t n) { return row.layer < n; });
                if (at != first + count && at->layer == entry.layer) {
                    at->passes = std::max(at->passes, entry.passCount);
                    continue;
                }
                // A full table keeps its rows: the numbers it has are still
                // drawn and registered.
                if (count == kMaxMapLayers) {
                    // Reached only for a new number. The merge above comes first, so a full table
                    // still takes higher pass counts for the numbers it holds.
                    full = true;
                    continue;
                }
                // Shifts from the last row down, so no row is overwritten before it has moved. The
                // count is below the maximum here, so the extra row fits in the array.
                std::move_backward(at, first + count, first + count + 1);
                *at = {entry.layer, entry.passCount};
                ++count;
            }
        }
    }
    if (full) LogMessage("Map layer table full: %d layers kept", kMaxMapLayers);
    if (count > 0) {
        // Copied into an array of the exact size. If that is refused the table stays empty and
        // only the fixed keys are registered below.
        tSharedRef<tMapLayer> exact = tSharedRef<tMapLayer>::NewArray(count);
        if (exact != nullptr) {
            std::copy(rows.Get(), rows.Get() + count, exact.Get());
            db.layers.elements = exact;
            db.layers.count = db.layers.capacity = count;
        }
    }
    for (int16_t key : kFixedMapLayers) RegisterMapLayer(key, box);
    for (int32_t i = 0; i < db.layers.count; ++i) RegisterMapLayer(static_cast<int16_t>(db.layers[i].layer), box);
}

// ----- the queue ------------------------------------------------------------------

void QueueDrawJob(const tDrawLayerMail& request)
{
    tSharedRef<tMapDrawJob> job = tSharedRef<tMapDrawJob>::New();
    if (job == nullptr) {
        // No memory for the job: the Plotter still gets its answer.
        tMapDrawJob answer;
        answer.requestNumber = static_cast<int16_t>(request.jobNumber);
        answer.layerKey = static_cast<int16_t>(request.layer);
        answer.resultMailbox = request.replyMailbox;
        SendDrawingResult(answer);
        return;
    }
    job->requester = {static_cast<int16_t>(request.context[0]), static_cast<int16_t>(request.context[1])};
    job->requestNumber = static_cast<int16_t>(request.jobNumber);
    job->layerKey = static_cast<int16_t>(request.layer);
    job->viewSlot = static_cast<int16_t>(request.mapWindow);
    job->surface = request.surfaceA;
    job->view = request.viewport;
    job->resultMailbox = request.replyMailbox;
    job->option8 = request.partialUpdates;
    job->option32 = static_cast<uint32_t>(request.background);
    job->chartContext = kMainChartContext;
    tDatabase& db = TheDatabase();
    tMailboxHandle drawing;
    {
        // The mailbox is read and the job linked under one lock. MapDrawLoop publishes its mailbox
        // under the same lock before its first look at the queue, so either the handle is seen
        // here or the job is found there; a job cannot slip between the two.
        const tMutexGuard guard(db.mutex);
        drawing = db.drawMailbox;
        if (db.queueTail != nullptr) {
            db.queueTail->next = job;
            job->previous = db.queueTail;
        } else {
            db.queueHead = job;
        }
        db.queueTail = job;
        ++db.queueCount;
        // The queue count falls when a job is taken, this one only when it is answered, so it also
        // covers the job being drawn.
        ++db.jobsPending;
    }
    // Before the drawing task has its mailbox there is no one to wake: it
    // takes this job when it first looks at the queue.
    if (drawing.slot < 0) return;
    const tSharedRef<tMail> wake = tSharedRef<tMail>::New(kServiceDatabase, kDrawWakeId);
    if (wake != nullptr) (void)MailboxSend(drawing, wake, -1);
}

void CancelDrawJob(uint16_t requestNumber, uint16_t layerKey)
{
    tDatabase& db = TheDatabase();
    const tMutexGuard guard(db.mutex);
    // Only jobs still in the queue are reached; one that TakeDrawJob has handed out is not marked.
    // Raw pointers are enough because unlinking needs the mutex held here.
    for (tMapDrawJob* job = db.queueHead.Get(); job != nullptr; job = job->next.Get()) {
        // The job stores both numbers signed, so they are cast back before comparing: the
        // preparing key -1 matches 65535.
        if (static_cast<uint16_t>(job->requestNumber) == requestNumber && static_cast<uint16_t>(job->layerKey) == layerKey) {
            job->cancelled = 1;
            return;
        }
    }
}

void CancelDrawJobs()
{
    tDatabase& db = TheDatabase();
    const tMutexGuard guard(db.mutex);
    for (tMapDrawJob* job = db.queueHead.Get(); job != nullptr; job = job->next.Get()) job->cancelled = 1;
}

tSharedRef<tMapDrawJob> TakeDrawJob()
{
    tDatabase& db = TheDatabase();
    const tMutexGuard guard(db.mutex);
    tSharedRef<tMapDrawJob> job = db.queueHead;
    if (job == nullptr) return job;
    db.queueHead = job->next;
    // Drops the new head's link back to the taken job, which would otherwise stay referenced from
    // the queue. When the queue runs empty the tail must be cleared too, or the next job would be
    // linked behind the taken one.
    if (db.queueHead != nullptr) db.queueHead->previous = nullptr;
    else db.queueTail = nullptr;
    job->next = nullptr;
    --db.queueCount;
    return job;
}

void SendDrawingResult(const tMapDrawJob& job)
{
    tDatabase& db = TheDatabase();
    uint8_t flag = 0;
    // The slot comes from the request, so it is checked before it indexes the flags; for a slot
    // out of range the flag stays 0.
    if (job.viewSlot >= 0 && job.viewSlot < kViewSlots) {
        const uint8_t* flags = db.drawingFlags[job.viewSlot];
        flag = flags[0] != 0 && flags[1] == 0 ? 1 : 0;
    }
    const tSharedRef<tMail> result = tSharedRef<tLayerDrawnMail>::New(static_cast<uint16_t>(job.requestNumber),
                                                                      static_cast<uint16_t>(job.layerKey), flag);
    if (result != nullptr) (void)MailboxSend(job.resultMailbox, result, kMailCallTimeoutMs);
    // Taken only after the send, which may wait up to its timeout, so queueing and cancelling are
    // not held up meanwhile.
    const tMutexGuard guard(db.mutex);
    if (db.jobsPending > 0) --db.jobsPending;
}

void RunDrawJob(tMapDrawJob& job)
{
    tDatabase& db = TheDatabase();
    job.drawView = tSharedRef<tView>::New();
    if (job.drawView != nullptr) job.drawView->SetSurface(job.surface);
    job.language = LoadLanguage();
    // A job with an invalid slot draws nothing but is still answered below.
    const bool slotValid = job.viewSlot >= 0 && job.viewSlot < kViewSlots;
    if (slotValid) {
        // Held for the whole drawing and released before the result is sent, so a slow receiver
        // does not block the slot.
        const tMutexGuard guard(db.slotMutex[job.viewSlot]);
        tView* view = job.drawView.Get();
        if (db.viewReady[job.viewSlot] == 0 && job.layerKey != -1) {
            // Nothing is drawn into a view the preparing job has not seen
            // since the last reload: it is only cleared.
            tScreenPoint size;
            if (view != nullptr && view->GetSize(size) == 0) {
                view->SetColorFromScheme(kBlankColourRegister, kBlankSchemeEntry);
                // The far corner is inclusive: a view 480 by 272 is cleared from 0,0 to 479,271.
                view->DrawFrame(0, 0, size.x - 1, size.y - 1, 0, 0);
            }
        } else if (job.layerKey == -1) {
            // The preparing job: the slot's drawing state starts afresh.
            std::memset(db.drawingFlags[job.viewSlot], 0, sizeof db.drawingFlags[job.viewSlot]);
            // Set after the flags are cleared, under the same slot mutex, so the layers that
            // follow find a fresh state.
            db.viewReady[job.viewSlot] = 1;
        }
        // The preparing job gets here as well, having just set the flag; a job that only cleared
        // its view does not.
        if (db.viewReady[job.viewSlot] != 0) DrawMapJobLayer(job);
    }
    SendDrawingResult(job);
    job.drawView = nullptr;
}

void SetMapDrawDelay(int32_t ms)
{
    gDrawDelayMs.store(ms > 0 ? ms : 0);
}

void MapDrawLoop()
{
    tDatabase& db = TheDatabase();
    // Kept for the run: tasks never end.
    auto* wake = new tMailbox;
    {
        const tMutexGuard guard(db.mutex);
        // Published under the mutex QueueDrawJob reads it with, and before the first TakeDrawJob.
        db.drawMailbox = wake->Handle();
    }
    for (;;) {
        // Jobs queued before this task first got here (their wake-up had no
        // mailbox to go to) or since its last look are drawn before it waits.
        for (tSharedRef<tMapDrawJob> job = TakeDrawJob(); job != nullptr; job = TakeDrawJob()) {
            // A picture's first job (the preparing one) waits the drawing
            // delay first, its task blocked.
            if (const int32_t delay = gDrawDelayMs.load(); delay > 0 && job->layerKey == -1) TaskSleep(delay);
            RunDrawJob(*job);
        }
        // Starting from 0, the first two passes raise the counter to 2. The third sleeps, resets
        // it and leaves it at 1, so the fifth and seventh sleep too.
        if (gIdleCounter >= 2) {
            gIdleCounter = 0;
            TaskSleep(kIdleThrottleMs);
        }
        ++gIdleCounter;
        if (MailboxWait(*wake, -1) != eMailStatus::kOk) continue;
        // Takes out the remaining wake-ups, since one pass over the queue serves them together. No
        // job is lost: a job is linked before its mail is sent, so one whose mail is removed here
        // is found by the next pass.
        for (tSharedRef<tMail> mail; MailboxGet(*wake, mail) == eMailStatus::kOk;) {
        }
    }
}

void DatabaseDrawingTask(int32_t /*arg*/)
{
    MapDrawLoop();
}

// ----- the chart engine's workspace ---------------------------------------------

namespace {

// The four blocks are set and released together under the mutex, so testing the contexts alone
// tells whether the workspace exists.
struct tChartWorkspace {
    tMutex mutex;
    tSharedRef<uint8_t> contexts;
    tSharedRef<double> sines;
    tSharedRef<uint8_t> workA;
    tSharedRef<uint8_t> workB;
};

tChartWorkspace& Workspace()
{
    // Built on the first call, and C++ lets only one task build a function's static, so the mutex
    // exists before it is first locked.
    static tChartWorkspace workspace;
    return workspace;
}

}  // namespace

uint8_t* GetChartContext(int32_t number)
{
    if (number < 0 || number >= kChartContexts) return nullptr;
    tChartWorkspace& w = Workspace();
    const tMutexGuard guard(w.mutex);
    if (w.contexts == nullptr) {
        tSharedRef<uint8_t> contexts = tSharedRef<uint8_t>::NewArray(kChartContexts * kChartContextBytes);
        tSharedRef<double> sines = tSharedRef<double>::NewArray(kChartSineCount);
        tSharedRef<uint8_t> a = tSharedRef<uint8_t>::NewArray(kChartWorkBlockA);
        tSharedRef<uint8_t> b = tSharedRef<uint8_t>::NewArray(kChartWorkBlockB);
        // The blocks are held in locals until all four exist. If one is refused the others are
        // released on return, the workspace stays empty and a later call tries again.
        if (contexts == nullptr || sines == nullptr || a == nullptr || b == nullptr) return nullptr;
        std::memset(contexts.Get(), 0, kChartContexts * kChartContextBytes);
        std::fill(sines.Get(), sines.Get() + kChartSineCount, 0.0);
        w.contexts = contexts;
        w.sines = sines;
        w.workA = a;
        w.workB = b;
    }
    // Context 2 starts at byte 8192 of the 12288. The lock ends with the return, so the pointer is
    // good only until ReleaseChartWorkspace.
    return w.contexts.Get() + number * kChartContextBytes;
}

void ReleaseChartWorkspace()
{
    tChartWorkspace& w = Workspace();
    const tMutexGuard guard(w.mutex);
    // Pointers handed out earlier must not be used after this; the next GetChartContext makes new
    // zero-filled contexts.
    w.contexts = nullptr;
    w.sines = nullptr;
    w.workA = nullptr;
    w.workB = nullptr;
}

bool ChartWorkspaceAllocated()
{
    tChartWorkspace& w = Workspace();
    const tMutexGuard guard(w.mutex);
    return w.contexts != nullptr;
}

tChartWorkBlocks ChartWorkspaceBlocks()
{
    tChartWorkspace& w = Workspace();
    const tMutexGuard guard(w.mutex);
    // Allocates nothing, so GetChartContext must have succeeded first. The workspace keeps its
    // references, and the caller only borrows the pointers.
    return {w.sines.Get(), w.workA.Get(), w.workB.Get()};
}
