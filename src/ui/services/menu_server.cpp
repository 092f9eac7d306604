/*
 * Holds the node numbers of the open menus and a sorted list of page items, and turns each level
 * pushed or popped into one pop-up request. The stack changes under the same lock that covers the
 * request, so both stay in step whichever task calls. The pop-up request carries no node, so the
 * menu window learns what to show from TopNode; that is why a node is pushed before its pop-up is
 * asked for.
 */
#include "ui/services/menu_server.h"

#include "foundation/group_manager_requests.h"
#include "ui/framework/page_id.h"

namespace {

// The menu window's pop-up key.
constexpr tPopupId kMenuWindowPopup{kPageGroupMenu, 0};

}  // namespace

tMenuServer& tMenuServer::The()
{
    static tMenuServer server;
    return server;
}

void tMenuServer::OpenMenu(int32_t node)
{
    tMutexGuard guard(mMutex);
    if (mDepth >= kMaxMenuDepth) return;
    mStack[mDepth++] = node;
    tGroupManagerClient().OpenPopup(kMenuWindowPopup);
}

void tMenuServer::CloseMenu()
{
    tMutexGuard guard(mMutex);
    if (mDepth <= 0) return;
    --mDepth;
    tGroupManagerClient().ClosePopup(kMenuWindowPopup);
}

void tMenuServer::CloseAllMenus()
{
    tMutexGuard guard(mMutex);
    if (mDepth <= 0) return;
    tGroupManagerClient client;
    // All levels share one pop-up key, so three open levels need three closes.
    while (mDepth > 0) {
        client.ClosePopup(kMenuWindowPopup);
        --mDepth;
    }
}

void tMenuServer::AddPageMenuItem(int32_t group, int32_t number, int16_t order)
{
    tMutexGuard guard(mMutex);
    int16_t at = mItemCount;
    // The scan goes on after the place is found, because a duplicate may stand further along. With
    // orders 10, 20, 30, a new 20 gets place 1.
    for (int16_t i = 0; i < mItemCount; ++i) {
        if (mItems[i].group == group && mItems[i].number == number) return;
        if (at == mItemCount && mItems[i].order >= order) at = i;
    }
    if (mItemCount >= kMaxPageMenuItems) return;
    // Shifts from the end so that no item is overwritten before it is copied.
    for (int16_t i = mItemCount; i > at; --i) mItems[i] = mItems[i - 1];
    mItems[at] = tPageMenuItem{group, number, order};
    ++mItemCount;
}

// Order must match as well here, although AddPageMenuItem ignores it when it looks for duplicates.
void tMenuServer::RemovePageMenuItem(int32_t group, int32_t number, int16_t order)
{
    tMutexGuard guard(mMutex);
    for (int16_t i = 0; i < mItemCount; ++i) {
        const tPageMenuItem& item = mItems[i];
        if (item.group != group || item.number != number || item.order != order) continue;
        for (int16_t k = i; k + 1 < mItemCount; ++k) mItems[k] = mItems[k + 1];
        --mItemCount;
        return;
    }
}

void tMenuServer::ClearPageMenuItems()
{
    tMutexGuard guard(mMutex);
    mItemCount = 0;
}

int16_t tMenuServer::PageMenuItemCount()
{
    tMutexGuard guard(mMutex);
    return mItemCount;
}

// The item is copied out, but an index stays valid between calls only while the caller holds
// Mutex().
bool tMenuServer::PageMenuItemAt(int16_t i, tPageMenuItem& item)
{
    tMutexGuard guard(mMutex);
    if (i < 0 || i >= mItemCount) return false;
    item = mItems[i];
    return true;
}

void tMenuServer::SetMenuHint(uint8_t flag, const tString& text)
{
    tMutexGuard guard(mMutex);
    mHintFlag = flag;
    mHint = text;
}

void tMenuServer::GetMenuHint(uint8_t& flag, tString& text)
{
    tMutexGuard guard(mMutex);
    flag = mHintFlag;
    text = mHint;
}

int32_t tMenuServer::TopNode()
{
    tMutexGuard guard(mMutex);
    return mDepth > 0 ? mStack[mDepth - 1] : kNoMenuNode;
}

void tMenuServer::ReplaceTopNode(int32_t node)
{
    tMutexGuard guard(mMutex);
    if (mDepth > 0) mStack[mDepth - 1] = node;
}

int16_t tMenuServer::Depth()
{
    tMutexGuard guard(mMutex);
    return mDepth;
}

int16_t tMenuServer::SubmenuY()
{
    tMutexGuard guard(mMutex);
    return mSubmenuY;
}

void tMenuServer::SetSubmenuY(int16_t y)
{
    tMutexGuard guard(mMutex);
    mSubmenuY = y;
}

void tMenuServer::Reset()
{
    tMutexGuard guard(mMutex);
    mItemCount = 0;
    mDepth = 0;
    mSubmenuY = 0;
    mHintFlag = 1;
    mHint.Clear();
}
