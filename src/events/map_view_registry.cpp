/*
 * Keeps the list of map pictures the Plotter still has to draw and turns its reports into events
 * for the windows. RegisterView puts a job in mPending and queues the request; the reply table
 * leads each report through a small handler to the matching OnDrawing method, which looks the job
 * up by id. Debts and jobs draw their serials from one counter, so a wait can tell pictures due
 * before it began from later ones. mIdle decides whether reports are recorded and may be true
 * while jobs are pending. The lists change under the core mutex, while broadcasts and calls to the
 * Plotter and the trail recorder happen outside it.
 */
#include "events/map_view_registry.h"

#include <algorithm>
#include <array>

#include "events/event_generator.h"
#include "events/trail_recorder.h"
#include "kernel/service_registry.h"
#include "maps/database/map_options.h"
#include "plotter/plotter.h"

namespace {

// The cast is unchecked, so this may be used only for messages whose mail is a tViewDoneMail.
const tViewDoneMail& Report(const tSharedRef<tMail>& mail)
{
    return static_cast<const tViewDoneMail&>(*mail);
}

void OnDone(tSharedRef<tMail>& mail)
{
    const tViewDoneMail& m = Report(mail);
    tMapViewRegistry::The().OnDrawingDone(m.viewId, m.mapWindow, m.resultFlags, m.stepCount);
}

void OnProgress(tSharedRef<tMail>& mail)
{
    const tViewDoneMail& m = Report(mail);
    tMapViewRegistry::The().OnDrawingProgress(m.viewId, m.mapWindow, m.resultFlags, m.stepCount);
}

void OnCancelled(tSharedRef<tMail>& mail)
{
    tMapViewRegistry::The().OnDrawingCancelled(Report(mail).viewId);
}

// The position in the array is the message number: 6 is done, 7 progress and 8 cancelled. A
// handler moved to another slot would answer a different message.
constexpr std::array<tMailHandler, 9> kReplies{nullptr, nullptr, nullptr,    nullptr,    nullptr,
                                               nullptr, OnDone,  OnProgress, OnCancelled};
constexpr std::array<tMailHandler, 1> kNone{};
constexpr tServerTables kReplyTables{kServicePlotter, kReplies, kNone};

}  // namespace

tMapViewRegistry& tMapViewRegistry::The()
{
    static tMapViewRegistry registry;
    return registry;
}

void tMapViewRegistry::AddUser()
{
    tMutexGuard guard(CoreMutex());
    ++mUsers;
}

void tMapViewRegistry::RemoveUser()
{
    tMutexGuard guard(CoreMutex());
    // The test keeps the count from going below zero. The clean-up below runs whenever the count
    // is zero afterwards, also when it was zero before the call.
    if (mUsers > 0) --mUsers;
    if (mUsers > 0) return;
    // This has to look at the list before it is cleared. With nothing pending the flag is left
    // alone, because no report would be due to set it back to true.
    if (!mPending.empty()) mIdle = false;
    mPending.clear();
    CountPending();
    mPartial.clear();
    // No page is left to show a picture.
    for (std::atomic<uint64_t>& owed : mOwed) owed.store(0, std::memory_order_relaxed);
}

uint16_t tMapViewRegistry::RegisterView(const uint16_t context[2], uint16_t mapWindow, const tCountedHandle& target1,
                                        const tCountedHandle& target2, const tMapViewport& source, int32_t background,
                                        uint8_t partialUpdates, uint8_t perspective, int16_t visibleWidth,
                                        int16_t visibleHeight)
{
    tTrailRecorder::The().SetBatchMode();
    tViewRequest r;
    {
        tMutexGuard guard(CoreMutex());
        // The job pays the window's debt and that of the job it replaces:
        // both pictures are owed until it is finished.
        uint64_t serial = mRegistered.fetch_add(1, std::memory_order_relaxed) + 1;
        if (mapWindow < kMapWindows) {
            const uint64_t owed = mOwed[mapWindow].load(std::memory_order_relaxed);
            // The lower serial wins, so a wait that began earlier also covers this job. If the
            // window owes serial 4 and the job drew 7, the job gets 4, and a wait with mark 5
            // lasts until it is finished.
            if (owed != 0) serial = std::min(serial, owed);
        }
        for (auto it = mPending.begin(); it != mPending.end(); ++it) {
            if (it->view.SameObject(target1)) {
                serial = std::min(serial, it->serial);
                // Erasing invalidates the iterator, so the loop must end here. One match is
                // enough, since each registration removes the earlier job of its surface before it
                // adds its own.
                mPending.erase(it);
                break;
            }
        }
        std::erase_if(mPartial, [&](const tJob& j) { return j.view.SameObject(target1); });
        // The jobs of the pages that left were dropped with them, and their
        // late reports find no job. A job registered now belongs to a page
        // that is here: its reports are recorded, or the page would wait for
        // its picture for ever (a map page opened while the Plotter still
        // drew for the page before it).
        mIdle = true;
        r.viewId = mNextId++;
        // The job keeps its own copy of the viewport, which OnDrawingDone later hands to the trail
        // recorder.
        mPending.push_back(tJob{r.viewId, target1, target2, source, serial});
        CountPending();
        // The debt is the job's now (taken over before it is dropped, so that
        // a wait never sees it paid in between).
        if (mapWindow < kMapWindows) mOwed[mapWindow].store(0);
    }
    r.context[0] = context[0];
    r.context[1] = context[1];
    r.mapWindow = mapWindow;
    r.target1 = target1;
    r.target2 = target2;
    r.source = &source;
    r.rotation = source.rotation;
    // The source keeps its rotation centre relative to its origin; the
    // Plotter sets its viewport up from the centre's world point.
    r.rotationCentre = source.rotationCentre;
    source.ViewToWorld(r.rotationCentre);
    r.background = background;
    r.partialUpdates = partialUpdates;
    r.perspective = perspective;
    r.visibleWidth = visibleWidth;
    r.visibleHeight = visibleHeight;
    r.replyMailbox = tEventGenerator::The().OwnMailbox();
    // Queued only once the job is in mPending, so that even an immediate report finds it by its
    // id.
    tPlotterClient().QueueViewDrawing(r);
    return r.viewId;
}

void tMapViewRegistry::OwePicture(uint16_t mapWindow)
{
    if (mapWindow >= kMapWindows) return;
    tMutexGuard guard(CoreMutex());
    if (mOwed[mapWindow].load(std::memory_order_relaxed) != 0) return;
    mOwed[mapWindow].store(mRegistered.fetch_add(1, std::memory_order_relaxed) + 1);
}

void tMapViewRegistry::ForgivePicture(uint16_t mapWindow)
{
    if (mapWindow >= kMapWindows) return;
    tMutexGuard guard(CoreMutex());
    // Only the debt is dropped. A job already registered for the window keeps its serial and is
    // still waited for.
    mOwed[mapWindow].store(0);
}

bool tMapViewRegistry::Contains(uint16_t viewId)
{
    tMutexGuard guard(CoreMutex());
    return std::find(mFinished.begin(), mFinished.end(), viewId) != mFinished.end();
}

bool tMapViewRegistry::UnregisterViews(uint16_t viewId)
{
    tMutexGuard guard(CoreMutex());
    // A job can have left several copies here, one for each progress report, and all of them go.
    return std::erase_if(mPartial, [&](const tJob& j) { return j.id == viewId; }) > 0;
}

void tMapViewRegistry::CountPending()
{
    // With no job pending the maximum stays, which lies above the marks taken from the counter, so
    // DrawingPendingUpTo finds nothing to wait for.
    uint64_t oldest = UINT64_MAX;
    for (const tJob& job : mPending) oldest = std::min(oldest, job.serial);
    mOldestPending.store(oldest);
}

bool tMapViewRegistry::Idle()
{
    tMutexGuard guard(CoreMutex());
    // Asks the list and not mIdle, which RegisterView sets to true just as it adds a job.
    return mPending.empty();
}

uint8_t tMapViewRegistry::WindowFlag(int32_t mapWindow)
{
    tMutexGuard guard(CoreMutex());
    return mapWindow >= 0 && mapWindow < kMapWindows ? mWindowFlags[mapWindow] : 0;
}

int16_t tMapViewRegistry::WindowCount(int32_t mapWindow)
{
    tMutexGuard guard(CoreMutex());
    return mapWindow >= 0 && mapWindow < kMapWindows ? mWindowCounts[mapWindow] : 0;
}

int32_t tMapViewRegistry::FindPending(uint16_t viewId) const
{
    for (size_t i = 0; i < mPending.size(); ++i) {
        if (mPending[i].id == viewId) return static_cast<int32_t>(i);
    }
    return -1;
}

void tMapViewRegistry::StoreWindow(uint16_t mapWindow, uint8_t flag, uint16_t count)
{
    if (mapWindow >= kMapWindows) return;
    mWindowFlags[mapWindow] = flag;
    mWindowCounts[mapWindow] = static_cast<int16_t>(count);
}

void tMapViewRegistry::OnDrawingProgress(uint16_t viewId, uint16_t mapWindow, uint8_t flag, uint16_t count)
{
    bool partial = false;
    {
        tMutexGuard guard(CoreMutex());
        const int32_t i = FindPending(viewId);
        // A report for a job that was replaced or dropped changes nothing, not even the window's
        // flag and count.
        if (i < 0) return;
        StoreWindow(mapWindow, flag, count);
        if (mIdle) {
            // The job stays in mPending as well; only a done or cancelled report, a replacement or
            // the last page leaving takes it out.
            mPartial.push_back(mPending[static_cast<size_t>(i)]);
            partial = true;
        }
    }
    if (partial) tEventGenerator::The().BroadcastEvent(kEventMapPartlyDrawn);
}

void tMapViewRegistry::OnDrawingDone(uint16_t viewId, uint16_t mapWindow, uint8_t flag, uint16_t count)
{
    bool finished = false;
    bool none = false;
    tJob job;
    {
        tMutexGuard guard(CoreMutex());
        const int32_t i = FindPending(viewId);
        if (i >= 0) {
            StoreWindow(mapWindow, flag, count);
            // Copied before the erase, because the viewport and the view are needed after the
            // mutex is released.
            job = mPending[static_cast<size_t>(i)];
            mPending.erase(mPending.begin() + i);
            CountPending();
            if (mIdle) {
                mFinished.push_back(viewId);
                // The list is in order of finishing, so the front is the oldest: a sixth id pushes
                // out the first.
                if (static_cast<int32_t>(mFinished.size()) > kFinishedKept) mFinished.erase(mFinished.begin());
                finished = true;
            }
        }
        // Also reached when the id was unknown. After the last page has left, a late report finds
        // the list empty, turns recording on again and sends only the idle event.
        if (mPending.empty()) {
            mIdle = true;
            none = true;
        }
    }
    // The view is still empty when no job was found, so an unknown id never leads to a flush.
    if (none && job.view.Object().Get() != nullptr) {
        tMapCategories categories;
        LoadMapCategories(mapWindow, categories);
        if (categories.On(kCategoryTrails)) tTrailRecorder::The().FlushToView(&job.viewport, job.view);
    }
    // Comes after the flush, so the new trail points have been handed over before windows hear
    // that the picture is drawn.
    if (finished) tEventGenerator::The().BroadcastEvent(kEventMapDrawn);
    if (none) tEventGenerator::The().BroadcastEvent(kEventMapIdle);
}

void tMapViewRegistry::OnDrawingCancelled(uint16_t viewId)
{
    bool none = false;
    bool flush = false;
    {
        tMutexGuard guard(CoreMutex());
        const int32_t i = FindPending(viewId);
        if (i >= 0) mPending.erase(mPending.begin() + i);
        CountPending();
        if (mPending.empty()) {
            mIdle = true;
            none = true;
            // Only a report that itself removed the last job asks for the flush; one for an
            // unknown id just announces that the list is empty.
            flush = i >= 0;
        }
    }
    // There is no finished picture to draw on, so the recorder gets neither a viewport nor a view.
    if (flush) tTrailRecorder::The().FlushToView(nullptr, tCountedHandle());
    if (none) tEventGenerator::The().BroadcastEvent(kEventMapIdle);
}

void tMapViewRegistry::SetNextIdForTest(uint16_t id)
{
    tMutexGuard guard(CoreMutex());
    mNextId = id;
}

void tMapViewRegistry::Reset()
{
    tMutexGuard guard(CoreMutex());
    // mRegistered is not set back, so later serials stay above the marks taken before the reset.
    mUsers = 0;
    mIdle = true;
    mNextId = 0;
    mPending.clear();
    CountPending();
    mFinished.clear();
    mPartial.clear();
    for (int32_t i = 0; i < kMapWindows; ++i) {
        mWindowFlags[i] = 0;
        mWindowCounts[i] = 0;
        mOwed[i].store(0, std::memory_order_relaxed);
    }
}

void PlotterCancelDrawing(uint16_t viewId, const tCountedHandle& target1)
{
    tPlotterClient().CancelViewDrawing(viewId, target1);
}

const tServerTables& MapViewReplyTables()
{
    return kReplyTables;
}
