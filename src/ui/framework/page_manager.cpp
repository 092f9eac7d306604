/*
 * Builds windows from page identifiers, registers them and passes later calls through a handle to
 * the window behind it. PageFactory looks up the class row, lets its maker construct the window on
 * one shared view and has RegisterPage bind the caller's handle. The PageHandle functions turn the
 * handle back into a counted object, which keeps the window alive during the call. All of them but
 * PageHandleNotify then take the mutex of the window's own page manager.
 */
#include "ui/framework/page_manager.h"

#include <algorithm>

#include <new>

#include "graphics/view.h"
#include "ui/framework/page_table.h"
#include "ui/framework/window.h"

tPageManager::tPageManager(bool watchStartup) : mWatchStartup(watchStartup) {}

tPageManager::~tPageManager()
{
    ViewRelease(mViews[0]);
    ViewRelease(mViews[1]);
}

tPageManager& ThePageManager()
{
    // Built on first use and never destroyed: tasks may still hold pages
    // when the process ends.
    alignas(tPageManager) static unsigned char storage[sizeof(tPageManager)];
    // Placement new into static storage leaves no destructor to run at exit, and the static
    // pointer is initialised only once even when two tasks arrive together.
    static tPageManager* manager = ::new (storage) tPageManager(true);
    return *manager;
}

void tPageManager::SetMailbox(tMailboxHandle handle)
{
    tMutexGuard guard(mManagerMutex);
    // RegisterPage copies this value, so windows registered earlier keep the mailbox that was set
    // at that time.
    mMailbox = handle;
}

tSharedRef<tView> tPageManager::GetSharedView(const tCountedHandle& surface)
{
    // Only slot 0 is filled here. A failed allocation leaves the count at 0, so the next call
    // tries again.
    if (mViewCount <= 0) {
        tSharedRef<tView> view = tSharedRef<tView>::New();
        if (!view) return {};
        view->SetSurface(surface);
        mViews[0] = view;
        ++mViewCount;
        return view;
    }
    tSharedRef<tView> view = mViews[0];
    tCountedHandle attached;
    view->GetSurface(attached);
    // The view is shared, so attaching another surface moves every page drawn through it; the same
    // surface object is not attached again.
    if (attached.DifferentObject(surface)) view->SetSurface(surface);
    return view;
}

int32_t tPageManager::RegisterPage(const tSharedRef<tWindow>& window, tPageHandle& out)
{
    if (!window || window->registrable == 0) return kPageStatusUnknown;
    if (out.window.Bind(tSharedRef<tCountedObject>(window)) != 0) return kPageStatusBindFailed;
    out.managerMailbox = mMailbox;
    // The serial is taken only after the bind succeeded, so a refused window uses no number: when
    // 7 is handed out, mSerial becomes 8. Handle and window get equal values, by which a close
    // request can name this one window.
    out.serial = mSerial++;
    window->registrationKey = tWindowRef{mMailbox.slot, mMailbox.generation, static_cast<int32_t>(out.serial)};
    return kPageStatusOk;
}

int32_t tPageManager::PageFactory(const tCountedHandle& surface, tPageId pageId, int16_t x, int16_t y,
                                  int16_t width, int16_t height, int32_t language, const tMailboxHandle* owner,
                                  const tDataItemRef* subject, tPageHandle& out, uint8_t& aOut, uint8_t& bOut,
                                  uint8_t& cOut)
{
    // Manager mutex first, then the window mutex: every path that holds both
    // takes them in this order (PageHandleEvent holds the first while the
    // dispatcher takes the second).
    MutexLock(mManagerMutex);
    MutexLock(mWindowMutex);

    tSharedRef<tView> view = GetSharedView(surface);
    tSharedRef<tWindow> window;
    int32_t status = kPageStatusUnknown;
    const tPageClassRow* row = FindPageClass(pageId);
    // A negative slot counts as no owner: the page gets kMailboxNone and its owned byte is not set
    // here.
    const bool hasOwner = owner != nullptr && owner->slot >= 0;
    if (row != nullptr) {
        tPageArgs args;
        args.pageId = pageId;
        args.position = tScreenPoint{x, y};
        args.size = tPageSize{width, height};
        args.owner = hasOwner ? *owner : kMailboxNone;
        args.windowMutex = &mWindowMutex;
        args.view = view;
        args.pageManager = this;
        args.language = language;
        if (row->takesSubject && subject != nullptr) args.subject = *subject;
        window = row->make(args);
    }
    if (window) {
        // Written as soon as a window exists, even if registration fails below; without a window
        // the three outputs keep their old values.
        aOut = window->controlsBuilt != 0 || window->takesFocus != 0 ? 1 : 0;
        bOut = window->spareFlag;
        cOut = window->fullScreen;
        if (hasOwner) window->owned = 1;
        status = RegisterPage(window, out);
        // A window that is not handed out never subscribed to anything, so
        // its release must not try to leave the event generator's list.
        if (status != kPageStatusOk) window->eventCount = 0;
    }

    // Unlocked in reverse order and before the references are dropped, so a window that dies here
    // is destroyed with neither mutex held.
    MutexUnlock(mWindowMutex);
    MutexUnlock(mManagerMutex);
    // The factory's own references go here; a window that was not registered
    // goes with them.
    window = nullptr;
    view = nullptr;
    return status;
}

void PageHandleEvent(const tPageHandle& handle, int32_t event, int32_t word1, int32_t word2)
{
    tSharedRef<tCountedObject> object;
    (void)CountedHandleGetObject(handle.window, object);
    if (!object) return;
    auto* window = static_cast<tWindow*>(object.Get());
    tPageManager& manager = window->pageManager != nullptr ? *window->pageManager : ThePageManager();
    {
        // The guard's block ends before the reference is dropped; if that was the last one, the
        // window is destroyed outside this lock.
        tMutexGuard guard(manager.ManagerMutex());
        window->HandleEvent(event, word1, word2);
    }
    object = nullptr;
}

bool PageHandleBounds(const tPageHandle& handle, tClipRect& bounds)
{
    tSharedRef<tCountedObject> object;
    (void)CountedHandleGetObject(handle.window, object);
    if (!object) return false;
    const auto* window = static_cast<const tWindow*>(object.Get());
    tPageManager& manager = window->pageManager != nullptr ? *window->pageManager : ThePageManager();
    bool painted = false;
    {
        tMutexGuard guard(manager.ManagerMutex());
        // Filled in even when painting is suppressed, so callers must go by the return value.
        bounds = tClipRect{window->x, window->y, window->right, window->bottom};
        painted = window->paintSuppressed == 0;
    }
    object = nullptr;
    // The edges are inclusive, so a window of width 0 at x 10 has right 9 and fails this test.
    return painted && bounds.right >= bounds.left && bounds.bottom >= bounds.top;
}

int32_t PageHandleMovingParts(const tPageHandle& handle, tClipRect* parts, int32_t max)
{
    tSharedRef<tCountedObject> object;
    (void)CountedHandleGetObject(handle.window, object);
    if (!object) return 0;
    const auto* window = static_cast<const tWindow*>(object.Get());
    tPageManager& manager = window->pageManager != nullptr ? *window->pageManager : ThePageManager();
    int32_t count = 0;
    {
        tMutexGuard guard(manager.ManagerMutex());
        if (window->paintSuppressed == 0 && window->hidden == 0) {
            // With max 4 and 6 noted parts, 4 are copied and 4 is returned.
            count = std::min<int32_t>(max, window->movingPartCount);
            std::copy(window->movingParts, window->movingParts + count, parts);
        }
    }
    object = nullptr;
    return count;
}

void PageHandleNotify(const tPageHandle& handle, int32_t value)
{
    tSharedRef<tCountedObject> object;
    (void)CountedHandleGetObject(handle.window, object);
    if (!object) return;
    // The qualified name bypasses virtual dispatch, so a page's own OnBroadcast is not run from
    // here.
    static_cast<tWindow*>(object.Get())->tWindow::OnBroadcast(value);
}

void ViewRelease(tSharedRef<tView>& view)
{
    view = nullptr;
}
