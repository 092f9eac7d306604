#include "plotter/plotter.h"

#include <utility>

void tLayerDrawerList::Register(int16_t layer, tMailboxHandle mailbox)
{
    int32_t at = 0;
    while (at < mList.count && mList[at].layer < layer) ++at;
    if (at < mList.count && mList[at].layer == layer) {
        mList[at].mailbox = mailbox;
        return;
    }
    if (!mList.Append(tLayerDrawer{})) return;
    for (int32_t i = mList.count - 1; i > at; --i) mList[i] = mList[i - 1];
    mList[at] = tLayerDrawer{layer, mailbox};
}

void tLayerDrawerList::Unregister(int16_t layer, tMailboxHandle mailbox)
{
    for (int32_t at = 0; at < mList.count; ++at) {
        if (mList[at].layer != layer) continue;
        if (MailboxHandleDiffers(mList[at].mailbox, mailbox)) return;
        for (int32_t i = at + 1; i < mList.count; ++i) mList[i - 1] = mList[i];
        --mList.count;
        return;
    }
}

void tPlotter::RegisterLayerDrawer(int16_t layer, tMailboxHandle mailbox)
{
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
    tLayerDrawerList copy;
    for (int32_t i = 0; i < mDrawers.Count(); ++i) copy.Register(mDrawers[i].layer, mDrawers[i].mailbox);
    return copy;
}

tPlotter& Plotter()
{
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
