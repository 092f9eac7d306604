/*
 * Composes pictures by sending one layer at a time to its drawer and waiting for the answer. Only
 * the head of mViews is being drawn: DispatchLayer mails a layer, OnLayerDrawn moves current on
 * and dispatches again, and at -1 the picture is delivered, removed and the next one started. A
 * repeated request or a cancellation only changes the entry's state, which the drawer's next
 * answer then acts on. The private helpers expect mMutex to be held by their caller. The queue of
 * layer jobs is separate: QueueLayerJob fills it and TakeLayerJob empties it from the front.
 */
#include "plotter/plotter.h"

#include <utility>

#include "graphics/resource_facade.h"
#include "graphics/view.h"

tLayerDrawerList& tLayerDrawerList::operator=(const tLayerDrawerList& other)
{
    // The list is emptied before copying, so without this test assigning a list to itself would
    // lose its entries.
    if (this == &other) return *this;
    mList = {};
    for (int32_t i = 0; i < other.mList.count; ++i) {
        // A failed append ends the copy, leaving the lowest layers, still in order.
        if (!mList.Append(other.mList[i])) break;
    }
    return *this;
}

// Finds the first entry whose layer is not below the new one. An equal number only gets the new
// mailbox, so the latest registration wins and numbers stay unique.
void tLayerDrawerList::Register(int16_t layer, tMailboxHandle mailbox)
{
    int32_t at = 0;
    while (at < mList.count && mList[at].layer < layer) ++at;
    if (at < mList.count && mList[at].layer == layer) {
        mList[at].mailbox = mailbox;
        return;
    }
    // The empty entry only makes room at the end; if that fails, nothing has been moved yet. With
    // layers 276, 1000 and 1200, registering 1100 gives at = 2: 1200 moves to index 3 and 1100 is
    // written at 2.
    if (!mList.Append(tLayerDrawer{})) return;
    for (int32_t i = mList.count - 1; i > at; --i) mList[i] = mList[i - 1];
    mList[at] = tLayerDrawer{layer, mailbox};
}

void tLayerDrawerList::Unregister(int16_t layer, tMailboxHandle mailbox)
{
    for (int32_t at = 0; at < mList.count; ++at) {
        if (mList[at].layer != layer) continue;
        // A drawer whose layer has since been registered to another mailbox must not remove its
        // successor's entry.
        if (MailboxHandleDiffers(mList[at].mailbox, mailbox)) return;
        for (int32_t i = at + 1; i < mList.count; ++i) mList[i - 1] = mList[i];
        --mList.count;
        return;
    }
}

namespace {

// Layer numbers at which a partial copy is made, and from which layers draw
// after the snapshot into work surface B.
constexpr int16_t kFirstPartialBoundary = 280;
constexpr int16_t kSecondPartialBoundary = 400;
constexpr int16_t kSnapshotBoundary = 2000;
// Palette indices of the copy's colour registers 0 and 5.
constexpr int32_t kCopyColour0 = 254;
constexpr int32_t kCopyColour5 = 253;

// Skips a null mail, which is what a failed New yields, and ignores the result of the send, so an
// undelivered mail is not repeated.
void Post(tMailboxHandle to, const tSharedRef<tMail>& mail)
{
    if (mail) (void)MailboxSend(to, mail, kMailCallTimeoutMs);
}

void PostViewDone(const tViewDrawing& view, int16_t id)
{
    Post(view.replyMailbox,
         tSharedRef<tViewDoneMail>::New(id, view.viewId, view.mapWindow, view.resultFlags, view.stepCount));
}

// True when the boundary lies above the finished layer and at or below the next. Going from 276 to
// 1000 crosses both 280 and 400; going from 1000 to 1100 crosses neither.
bool Crosses(int16_t finished, int16_t next, int16_t boundary)
{
    return finished < boundary && next >= boundary;
}

// Clears a work surface to the view's background scheme entry.
void ClearSurface(const tCountedHandle& surface, const tMapViewport& viewport, int32_t background)
{
    tView view;
    view.SetSurface(surface);
    view.SetColorFromScheme(5, background);
    // The far corner is inclusive, hence the -1: a width of 320 covers columns 0 to 319.
    view.DrawFrame(0, 0, viewport.screenWidth - 1, viewport.screenHeight - 1, 0, 0);
}

// Copies the whole screen area from corner to corner. Colour registers are set only for copies to
// a requester's target, not for the snapshot between the work surfaces.
void CopySurface(const tCountedHandle& to, const tCountedHandle& from, const tMapViewport& viewport, bool transparent,
                 bool setColours)
{
    tView view;
    view.SetSurface(to);
    if (setColours) {
        view.SetColor(0, kCopyColour0);
        view.SetColor(5, kCopyColour5);
    }
    view.CopySurfaceRect({viewport.screenWidth, viewport.screenHeight}, from, {0, 0}, {0, 0}, transparent);
}

}  // namespace

void tPlotter::RegisterLayerDrawer(int16_t layer, tMailboxHandle mailbox)
{
    // A picture in progress works from its own copy of the registry, so a change here takes effect
    // when a picture next starts or restarts.
    tMutexGuard guard(mMutex);
    mDrawers.Register(layer, mailbox);
}

void tPlotter::UnregisterLayerDrawer(int16_t layer, tMailboxHandle mailbox)
{
    tMutexGuard guard(mMutex);
    mDrawers.Unregister(layer, mailbox);
}

tLayerDrawerList tPlotter::Drawers()
{
    tMutexGuard guard(mMutex);
    // The returned copy is made before the guard releases the mutex.
    return mDrawers;
}

int32_t tPlotter::QueuedViews()
{
    tMutexGuard guard(mMutex);
    return mViews.count;
}

void tPlotter::SetMailbox(tMailboxHandle mailbox)
{
    tMutexGuard guard(mMutex);
    mMailbox = mailbox;
}

tMailboxHandle tPlotter::Mailbox()
{
    tMutexGuard guard(mMutex);
    return mMailbox;
}

// Both mailboxes are kept, and the dropped pictures get no answer mail.
void tPlotter::Reset(uint16_t jobCounter)
{
    tMutexGuard guard(mMutex);
    mDrawers.Clear();
    mViews = {};
    mJobs = {};
    mJobCounter = jobCounter;
    mHighlightedCount = 0;
    mHighlighted = {};
}

// Compares surface identity, not content. QueueViewDrawing updates an existing entry instead of
// adding another, so a target has at most one entry. Returns -1 when there is none.
int32_t tPlotter::FindView(const tCountedHandle& target1) const
{
    for (int32_t i = 0; i < mViews.count; ++i) {
        if (mViews[i]->target1.SameObject(target1)) return i;
    }
    return -1;
}

void tPlotter::QueueViewDrawing(const tViewRequest& r)
{
    // With nothing to draw on, the answer goes out at once with no flags and no steps, without
    // touching the queue.
    if (!r.target1.Object()) {
        Post(r.replyMailbox, tSharedRef<tViewDoneMail>::New(kPlotterViewDrawn, r.viewId, r.mapWindow, 0, 0));
        return;
    }
    tMutexGuard guard(mMutex);
    int16_t width = 0;
    int16_t height = 0;
    (void)GetSurfaceSize(r.target1, width, height);
    tMapViewport viewport;
    // The source is read only during this call. Its perspective buffer is not among Setup's
    // arguments and is therefore assigned separately.
    if (r.source != nullptr) {
        viewport.Setup(r.source->origin.y, r.source->origin.x, r.source->farCorner.y, r.source->farCorner.x, width,
                       height, r.rotation, r.rotationCentre.y, r.rotationCentre.x, 1.0f, r.perspective != 0,
                       r.visibleWidth, r.visibleHeight);
        viewport.perspectiveBuffer = r.source->perspectiveBuffer;
    }

    const int32_t found = FindView(r.target1);
    if (found >= 0) {
        tViewDrawing& view = *mViews[found];
        // The layer now at its drawer is told to stop, but the picture restarts only when that
        // drawer answers. The job number stays as it is so that OnLayerDrawn still recognises the
        // answer.
        if (view.state == tViewDrawing::kDrawing && view.current >= 0) {
            const tLayerDrawer& layer = view.pending[view.current];
            Post(layer.mailbox,
                 tSharedRef<tCancelLayerMail>::New(view.jobNumber, static_cast<uint16_t>(layer.layer)));
        }
        // A waiting picture simply takes the new values. One marked kCancel becomes kRestart too,
        // so a new request overrides an earlier cancellation.
        if (view.state != tViewDrawing::kQueued) view.state = tViewDrawing::kRestart;
        view.background = r.background;
        view.mapWindow = r.mapWindow;
        view.viewport = viewport;
        view.partialUpdates = r.partialUpdates;
        view.viewId = r.viewId;
        view.replyMailbox = r.replyMailbox;
        // Makes the next copy to the target opaque, so the previous picture does not show through.
        view.targetWritten = 0;
        view.resultFlags = 0;
        view.stepCount = 0;
        return;
    }
    tSharedRef<tViewDrawing> view = tSharedRef<tViewDrawing>::New();
    if (!view) return;
    view->context[0] = r.context[0];
    view->context[1] = r.context[1];
    view->target1 = r.target1;
    view->target2 = r.target2;
    view->background = r.background;
    view->mapWindow = r.mapWindow;
    view->viewport = viewport;
    view->viewId = r.viewId;
    view->partialUpdates = r.partialUpdates;
    view->replyMailbox = r.replyMailbox;
    if (!mViews.Append(view)) return;
    // Drawing starts here only if the queue was empty. Otherwise StartNextView reaches this
    // picture after those ahead of it are finished or cancelled.
    if (mViews.count == 1) StartNextView();
}

// Takes a fresh copy of the registry. If it is empty, current is -1 and DispatchLayer finishes the
// picture at once with just its background.
void tPlotter::RestartLayers(tViewDrawing& view)
{
    view.state = tViewDrawing::kDrawing;
    view.pending = mDrawers;
    view.current = view.pending.Count() > 0 ? 0 : -1;
}

void tPlotter::StartNextView()
{
    if (mViews.count == 0) return;
    tViewDrawing& view = *mViews[0];
    RestartLayers(view);
    // Work surfaces are created only when a picture reaches the head, so waiting ones hold none. A
    // restart reuses them.
    int16_t width = 0;
    int16_t height = 0;
    (void)GetSurfaceSize(view.target1, width, height);
    const uint32_t size = PackSize(width, height);
    // Both work surfaces are plain surfaces of their own: this display has
    // no second bank to draw in.
    (void)CreateSurface(size, false, kSurfaceOwn, view.surfaceA);
    if (view.target2.Object()) (void)CreateSurface(size, false, kSurfaceOwn, view.surfaceB);
    DispatchLayer(view, false, false);
}

void tPlotter::RemoveView(int32_t index)
{
    for (int32_t i = index + 1; i < mViews.count; ++i) mViews[i - 1] = mViews[i];
    --mViews.count;
    // Empties the vacated last slot, which would otherwise keep a second reference to the view
    // that moved down or was removed.
    mViews[mViews.count] = {};
}

// The order matters: clear, then snapshot, then copy to the targets, and only then finish or mail
// the next layer, because each step uses what the one before left on the surfaces.
void tPlotter::DispatchLayer(tViewDrawing& view, bool partial, bool snapshot)
{
    ++view.stepCount;
    // The start of a picture (also the only step of one without layers).
    const bool first = view.current == 0 || view.pending.Count() == 0;
    if (first) {
        ClearSurface(view.surfaceA, view.viewport, view.background);
        ClearSurface(view.surfaceB, view.viewport, view.background);
    }
    // Surface B takes over everything drawn so far. This has to precede the target copies, since a
    // finished picture sends B to target2.
    if (snapshot) CopySurface(view.surfaceB, view.surfaceA, view.viewport, false, false);
    const bool done = view.current < 0;
    if (done || partial) {
        // The first copy covers whatever the target held; later copies of the same picture may be
        // laid over it transparently.
        const bool transparent = view.partialUpdates != 0 && view.targetWritten != 0;
        CopySurface(view.target1, view.surfaceA, view.viewport, transparent, true);
        if (view.target2.Object()) {
            // Before completion target2 also gets surface A, because B does not yet hold the
            // layers drawn so far.
            CopySurface(view.target2, done ? view.surfaceB : view.surfaceA, view.viewport, transparent, true);
        }
        view.targetWritten = 1;
    }
    if (done) {
        // Keep the entry alive until its mail is out.
        tSharedRef<tViewDrawing> held = mViews[0];
        const int32_t index = FindView(view.target1);
        if (index >= 0) RemoveView(index);
        // Gives up this entry's work surfaces before StartNextView creates those of the next
        // picture.
        held->surfaceA = tCountedHandle();
        held->surfaceB = tCountedHandle();
        PostViewDone(*held, kPlotterViewDrawn);
        StartNextView();
        return;
    }
    if (partial) PostViewDone(view, kPlotterViewPartlyDrawn);
    // Each dispatched layer gets a new number, so a late answer to an earlier job is not taken for
    // this one. The counter wraps from 65535 to 0.
    view.jobNumber = mJobCounter++;
    const tLayerDrawer& drawer = view.pending[view.current];
    tSharedRef<tDrawLayerMail> mail = tSharedRef<tDrawLayerMail>::New();
    if (!mail) return;
    mail->jobNumber = view.jobNumber;
    mail->layer = static_cast<uint16_t>(drawer.layer);
    mail->context[0] = view.context[0];
    mail->context[1] = view.context[1];
    mail->mapWindow = view.mapWindow;
    mail->surfaceA = view.surfaceA;
    mail->surfaceB = view.surfaceB;
    mail->viewport = view.viewport;
    mail->replyMailbox = mMailbox;
    mail->partialUpdates = view.partialUpdates;
    // Only the mail for the first layer carries the background entry; later ones carry 0.
    mail->background = first ? view.background : 0;
    Post(drawer.mailbox, mail);
}

void tPlotter::OnLayerDrawn(uint16_t jobNumber, uint16_t layer, uint8_t resultFlags)
{
    tMutexGuard guard(mMutex);
    int32_t index = -1;
    for (int32_t i = 0; i < mViews.count; ++i) {
        const tViewDrawing& v = *mViews[i];
        // current is tested first because it indexes pending. The signed layer is cast as it was
        // for the mail, so a negative number still matches. An answer that fits no view is
        // ignored.
        if (v.current >= 0 && v.jobNumber == jobNumber && static_cast<uint16_t>(v.pending[v.current].layer) == layer) {
            index = i;
            break;
        }
    }
    if (index < 0) return;
    // Keeps the view alive while the calls below may remove it from the queue.
    tSharedRef<tViewDrawing> held = mViews[index];
    tViewDrawing& view = *held;
    view.resultFlags |= resultFlags;
    switch (view.state) {
    case tViewDrawing::kDrawing: {
        // Read before current moves on, as the boundary tests need both the finished and the next
        // layer.
        const int16_t finished = view.pending[view.current].layer;
        view.current = view.current + 1 < view.pending.Count() ? view.current + 1 : -1;
        const bool hasNext = view.current >= 0;
        const int16_t next = hasNext ? view.pending[view.current].layer : 0;
        // The last layer needs no partial copy because finishing copies anyway. A step from 276 to
        // 1000 crosses two boundaries but makes one copy.
        const bool partial = view.partialUpdates != 0 && hasNext &&
                             (Crosses(finished, next, kFirstPartialBoundary) ||
                              Crosses(finished, next, kSecondPartialBoundary));
        // Taken once, on leaving the layers below 2000: from 1500 to 2100, or after 1500 when
        // nothing follows. If the first layer is already 2000 or above, B keeps just the cleared
        // background.
        const bool snapshot = finished < kSnapshotBoundary && (!hasNext || next >= kSnapshotBoundary);
        DispatchLayer(view, partial, snapshot);
        break;
    }
    // The abandoned layer has been answered, so its drawer is done with the work surfaces and they
    // can be cleared again.
    case tViewDrawing::kRestart:
        RestartLayers(view);
        DispatchLayer(view, false, false);
        break;
    // The entry leaves the queue only now that the drawer has answered; the requester is told
    // before the next picture starts.
    case tViewDrawing::kCancel:
        RemoveView(index);
        Post(view.replyMailbox, tSharedRef<tViewDoneMail>::New(kPlotterViewCancelled, view.viewId, view.mapWindow, 0, 0));
        StartNextView();
        break;
    case tViewDrawing::kQueued:
        break;
    }
}

// Both the id and the target must match, so a late cancellation cannot stop a newer request that
// reused the target under another id.
void tPlotter::CancelViewDrawing(uint16_t viewId, const tCountedHandle& target1)
{
    tMutexGuard guard(mMutex);
    for (int32_t i = 0; i < mViews.count; ++i) {
        tViewDrawing& view = *mViews[i];
        if (!view.target1.SameObject(target1) || view.viewId != viewId) continue;
        if (view.state != tViewDrawing::kDrawing && view.state != tViewDrawing::kRestart) return;
        if (view.current >= 0) {
            const tLayerDrawer& layer = view.pending[view.current];
            Post(layer.mailbox, tSharedRef<tCancelLayerMail>::New(view.jobNumber, static_cast<uint16_t>(layer.layer)));
        }
        // Only marks the entry; OnLayerDrawn removes it when the outstanding layer is answered.
        view.state = tViewDrawing::kCancel;
        return;
    }
}

void tPlotter::SetHighlightedWaypoints(uint16_t count, const tSharedRef<uint16_t>& slots)
{
    // Count and array change under one lock, so GetHighlightedWaypoints returns a matching pair.
    tMutexGuard guard(mMutex);
    mHighlightedCount = count;
    mHighlighted = slots;
}

int32_t tPlotter::GetHighlightedWaypoints(uint16_t& count, tSharedRef<uint16_t>& slots)
{
    tMutexGuard guard(mMutex);
    count = mHighlightedCount;
    slots = mHighlighted;
    return 0;
}

void tPlotter::QueueLayerJob(const tDrawLayerMail& mail)
{
    tSharedRef<tLayerJob> job = tSharedRef<tLayerJob>::New();
    if (!job) return;
    job->context[0] = mail.context[0];
    job->context[1] = mail.context[1];
    job->surfaceA = mail.surfaceA;
    job->surfaceB = mail.surfaceB;
    job->mapWindow = mail.mapWindow;
    job->viewport = mail.viewport;
    job->jobNumber = mail.jobNumber;
    job->layer = mail.layer;
    job->replyMailbox = mail.replyMailbox;
    // The mailbox is copied under the mutex and used after its release, so a slow send does not
    // block the Plotter. The job is queued before the wake-up goes out, so the woken task finds
    // it.
    tMailboxHandle drawing;
    {
        tMutexGuard guard(mMutex);
        if (!mJobs.Append(job)) return;
        drawing = mDrawingMailbox;
    }
    // Only this task posts wake-ups, so a pending one is still unread and
    // the drawer will take this job with the others.
    if (drawing.slot >= 0 && MailboxPendingCount(drawing) == 0) {
        (void)MailboxSend(drawing, tSharedRef<tMail>::New(kServicePlotter, kPlotterDrawLayer), kMailCallTimeoutMs);
    }
}

void tPlotter::SetDrawingMailbox(tMailboxHandle mailbox)
{
    tMutexGuard guard(mMutex);
    mDrawingMailbox = mailbox;
}

void tPlotter::CancelLayerJob(uint16_t jobNumber, uint16_t layer)
{
    tMutexGuard guard(mMutex);
    for (int32_t i = 0; i < mJobs.count; ++i) {
        if (mJobs[i]->jobNumber == jobNumber && mJobs[i]->layer == layer) {
            // The job is marked, not removed: the picture's restart or removal waits for an answer
            // to this layer, and the job holds the reply mailbox. A job already taken is no longer
            // found here.
            mJobs[i]->cancelled = 1;
            return;
        }
    }
}

// Hands out jobs in the order they were queued and empties the vacated last slot, so the list
// keeps no extra reference to a job.
tSharedRef<tLayerJob> tPlotter::TakeLayerJob()
{
    tMutexGuard guard(mMutex);
    if (mJobs.count == 0) return {};
    tSharedRef<tLayerJob> job = mJobs[0];
    for (int32_t i = 1; i < mJobs.count; ++i) mJobs[i - 1] = mJobs[i];
    --mJobs.count;
    mJobs[mJobs.count] = {};
    return job;
}

tPlotter& Plotter()
{
    // Constructed on the first call; the language makes this initialisation happen once even if
    // several tasks arrive together.
    static tPlotter plotter;
    return plotter;
}

void RegisterMapLayer(int16_t layer, tMailboxHandle mailbox)
{
    Plotter().RegisterLayerDrawer(layer, mailbox);
}

void UnregisterMapLayer(int16_t layer, tMailboxHandle mailbox)
{
    Plotter().UnregisterLayerDrawer(layer, mailbox);
}
