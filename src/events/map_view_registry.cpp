#include "events/map_view_registry.h"

#include <array>

#include "events/event_generator.h"
#include "kernel/service_registry.h"
#include "plotter/plotter.h"

namespace {

void RemoveId(uint16_t* list, int32_t& count, uint16_t id)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (list[i] != id) list[kept++] = list[i];
    }
    count = kept;
}

void OnDrawn(tSharedRef<tMail>& mail)
{
    const auto& m = static_cast<const tViewDoneMail&>(*mail);
    tMapViewRegistry::The().OnViewDrawn(m.viewId, m.mapWindow, m.resultFlags, m.stepCount);
}

void OnPartlyDrawn(tSharedRef<tMail>& mail)
{
    tMapViewRegistry::The().OnViewPartlyDrawn(static_cast<const tViewDoneMail&>(*mail).viewId);
}

void OnCancelled(tSharedRef<tMail>& mail)
{
    tMapViewRegistry::The().OnViewCancelled(static_cast<const tViewDoneMail&>(*mail).viewId);
}

constexpr std::array<tMailHandler, 9> kReplies{nullptr, nullptr, nullptr,       nullptr,    nullptr,
                                               nullptr, OnDrawn, OnPartlyDrawn, OnCancelled};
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
    tMutexGuard guard(mMutex);
    ++mUsers;
}

void tMapViewRegistry::RemoveUser()
{
    tMutexGuard guard(mMutex);
    if (mUsers > 0) --mUsers;
}

uint16_t tMapViewRegistry::RegisterView(const uint16_t context[2], uint16_t mapWindow, const tCountedHandle& target1,
                                        const tCountedHandle& target2, const tMapViewport& source, int32_t background,
                                        uint8_t partialUpdates, uint8_t perspective, int16_t visibleWidth,
                                        int16_t visibleHeight)
{
    tViewRequest r;
    {
        tMutexGuard guard(mMutex);
        r.viewId = mNextId++;
        int32_t kept = 0;
        for (int32_t i = 0; i < mDrawingCount; ++i) {
            if (!mDrawing[i].target.SameObject(target1)) mDrawing[kept++] = mDrawing[i];
        }
        for (int32_t i = kept; i < mDrawingCount; ++i) mDrawing[i] = tDrawing{};
        mDrawingCount = kept;
        if (mDrawingCount < kMaxViews) mDrawing[mDrawingCount++] = tDrawing{r.viewId, target1};
        mIdle = false;
    }
    r.context[0] = context[0];
    r.context[1] = context[1];
    r.mapWindow = mapWindow;
    r.target1 = target1;
    r.target2 = target2;
    r.source = &source;
    r.rotation = source.rotation;
    r.rotationCentre = source.rotationCentre;
    r.background = background;
    r.partialUpdates = partialUpdates;
    r.perspective = perspective;
    r.visibleWidth = visibleWidth;
    r.visibleHeight = visibleHeight;
    r.replyMailbox = tEventGenerator::The().OwnMailbox();
    tPlotterClient().QueueViewDrawing(r);
    return r.viewId;
}

bool tMapViewRegistry::Contains(uint16_t viewId)
{
    tMutexGuard guard(mMutex);
    for (int32_t i = 0; i < mDrawnCount; ++i) {
        if (mDrawn[i] == viewId) return true;
    }
    return false;
}

bool tMapViewRegistry::UnregisterViews(uint16_t viewId)
{
    tMutexGuard guard(mMutex);
    const int32_t before = mPartlyCount;
    RemoveId(mPartly, mPartlyCount, viewId);
    return mPartlyCount != before;
}

bool tMapViewRegistry::Idle()
{
    tMutexGuard guard(mMutex);
    return mIdle;
}

bool tMapViewRegistry::Finished(uint16_t viewId)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < mDrawingCount; ++i) {
        if (mDrawing[i].id != viewId) mDrawing[kept++] = mDrawing[i];
    }
    for (int32_t i = kept; i < mDrawingCount; ++i) mDrawing[i] = tDrawing{};
    mDrawingCount = kept;
    if (mDrawingCount > 0) return false;
    mIdle = true;
    return true;
}

void tMapViewRegistry::OnViewDrawn(uint16_t viewId, uint16_t mapWindow, uint8_t resultFlags, uint16_t stepCount)
{
    bool idle = false;
    {
        tMutexGuard guard(mMutex);
        if (mapWindow < kMapWindows) {
            mResultFlags[mapWindow] = resultFlags;
            mStepCount[mapWindow] = stepCount;
        }
        RemoveId(mDrawn, mDrawnCount, viewId);
        if (mDrawnCount == kDrawnKept) {
            for (int32_t i = 1; i < kDrawnKept; ++i) mDrawn[i - 1] = mDrawn[i];
            --mDrawnCount;
        }
        mDrawn[mDrawnCount++] = viewId;
        idle = Finished(viewId);
    }
    tEventGenerator::The().BroadcastEvent(kEventMapDrawn);
    if (idle) tEventGenerator::The().BroadcastEvent(kEventMapIdle);
}

void tMapViewRegistry::OnViewPartlyDrawn(uint16_t viewId)
{
    {
        tMutexGuard guard(mMutex);
        if (mPartlyCount < kMaxViews) mPartly[mPartlyCount++] = viewId;
    }
    tEventGenerator::The().BroadcastEvent(kEventMapPartlyDrawn);
}

void tMapViewRegistry::OnViewCancelled(uint16_t viewId)
{
    bool idle = false;
    {
        tMutexGuard guard(mMutex);
        idle = Finished(viewId);
    }
    if (idle) tEventGenerator::The().BroadcastEvent(kEventMapIdle);
}

void tMapViewRegistry::Reset()
{
    tMutexGuard guard(mMutex);
    mUsers = 0;
    mNextId = 0;
    for (tDrawing& d : mDrawing) d = tDrawing{};
    mDrawingCount = 0;
    mDrawnCount = 0;
    mPartlyCount = 0;
    mIdle = true;
}

void PlotterCancelDrawing(uint16_t viewId, const tCountedHandle& target1)
{
    tPlotterClient().CancelViewDrawing(viewId, target1);
}

const tServerTables& MapViewReplyTables()
{
    return kReplyTables;
}
