// The page manager and its page factory: every page, pop-up and dialog that
// the GroupManager shows is made here from its page identifier, and every
// event a window gets is handed over here under the manager's lock.
//
// Locks, always taken in this order: the manager mutex (the manager's
// members and all event handling of windows), then the window mutex (one
// for every page the factory makes; each page keeps it as its own lock),
// then, inside a window, the event generator's mutex. PageFactory holds the
// first two for the whole construction; PageHandleEvent holds the manager
// mutex while the window's dispatcher takes the window mutex.
#pragma once

#include <cstdint>

#include "foundation/data_item_ref.h"
#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "graphics/graphics_context.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "userdata/feature_modes.h"
#include "ui/framework/page_id.h"

class tView;
class tWindow;

// Factory results.
enum ePageStatus : int32_t {
    kPageStatusOk = 0,
    kPageStatusUnknown = 4,  // unknown id, no memory, or a window that cannot be registered
    kPageStatusBindFailed = 5,
};

// A caller's hold on a made page. Empty: no window, manager slot -1,
// generation 0, serial 0. The window carries the same three values as its
// registration key.
struct tPageHandle {
    tCountedHandle window;
    tMailboxHandle managerMailbox;
    uint32_t serial = 0;
};

class tPageManager;

// What the factory hands every page constructor, in the order of the
// constructors' arguments: page id, position, size, owner mailbox, the
// window mutex, the shared view, the page manager, the language, and for
// the pages that take one the page subject.
struct tPageArgs {
    tPageId pageId;
    tScreenPoint position;
    tPageSize size;
    tMailboxHandle owner;
    tMutex* windowMutex = nullptr;
    tSharedRef<tView> view;
    tPageManager* pageManager = nullptr;
    int32_t language = 0;
    tDataItemRef subject;  // data id 103 (none) unless the caller names one
};

// Makes a page of one class; null when the heap is exhausted.
using tPageMaker = tSharedRef<tWindow> (*)(const tPageArgs& args);

class tPageManager {
public:
    explicit tPageManager(bool watchStartup);
    // Releases the view slots.
    ~tPageManager();
    tPageManager(const tPageManager&) = delete;
    tPageManager& operator=(const tPageManager&) = delete;

    // Makes the page pageId on the shared view over surface and hands the
    // caller a handle to it (see page_manager.cpp for the steps). owner null
    // or none: no owner. subject goes to the constructors that take one.
    // aOut, bOut and cOut receive the window's controls-built byte, spare
    // flag and full-screen byte. Returns 0, 4 or 5 (ePageStatus); the handle
    // stays as it was unless the status is 0. Tasks only.
    int32_t PageFactory(const tCountedHandle& surface, tPageId pageId, int16_t x, int16_t y, int16_t width,
                        int16_t height, int32_t language, const tMailboxHandle* owner, const tDataItemRef* subject,
                        tPageHandle& out, uint8_t& aOut, uint8_t& bOut, uint8_t& cOut);

    // Binds window to out with a fresh use count and gives both the
    // manager's mailbox handle and the next serial. 0; 4 when the window is
    // not registrable; 5 when the binding failed.
    int32_t RegisterPage(const tSharedRef<tWindow>& window, tPageHandle& out);

    // The view all pages share, attached to surface (made with the first page).
    tSharedRef<tView> GetSharedView(const tCountedHandle& surface);

    // Stores the manager's mailbox handle, under the manager mutex.
    void SetMailbox(tMailboxHandle handle);
    [[nodiscard]] tMailboxHandle Mailbox() const { return mMailbox; }

    [[nodiscard]] tMutex& ManagerMutex() { return mManagerMutex; }
    [[nodiscard]] tMutex& WindowMutex() { return mWindowMutex; }
    [[nodiscard]] uint32_t NextSerial() const { return mSerial; }
    [[nodiscard]] int16_t ViewCount() const { return mViewCount; }
    [[nodiscard]] bool WatchesStartup() const { return mWatchStartup; }

    // ---- start-up, feature modes and default layouts (default_layouts.cpp) ----
    // Copies record as the current feature modes (under the manager mutex),
    // then makes stored record (26, 0) durable.
    void ApplyFeatureModes(const tFeatureModeRecord& record);
    // Asks the service registry to tell the manager's mailbox when service
    // 23 registers and, when this manager watches start-up, services 6, 10
    // and 11.
    void WatchStartupServices();
    // The start gate (only when this manager watches start-up): service 6
    // marks the store ready, 10 the graphics (and registers the built-in
    // bitmaps), 11 the GroupManager; when all three are ready the default
    // layouts are built and the GroupManager's power-up sequence is asked
    // for, and the GroupManager mark is cleared again.
    void OnServiceRegistered(int32_t service, int32_t value1, int32_t value2);
    // Writes the default menus and page layouts into the store (full: every
    // stored layout is deleted first). Store statuses are not looked at: a
    // table the store refuses stays as the store has it.
    void BuildDefaultLayouts(bool full);
    [[nodiscard]] bool Ready(int32_t which) const { return which >= 0 && which < 3 && mReady[which]; }

    // The current feature modes (the last ones loaded or applied).
    tFeatureModeRecord featureModes;

private:
    tSharedRef<tView> mViews[2];
    int16_t mViewCount = 0;
    bool mWatchStartup;
    tMailboxHandle mMailbox;  // none until the page manager's service loop sets it
    bool mReady[3] = {};
    tMutex mManagerMutex{0, "PageManager"};
    tMutex mWindowMutex{0, "Window"};
    uint32_t mSerial = 0;
};

// The system's page manager (watch flag set). Never destroyed.
[[nodiscard]] tPageManager& ThePageManager();

// Hands the three event values to the handle's window: under the window's
// page manager's mutex, the window's dispatcher (which takes the window
// mutex). Nothing for an empty handle. Tasks only.
void PageHandleEvent(const tPageHandle& handle, int32_t event, int32_t word1, int32_t word2);

// The screen rectangle the handle's window covers (inclusive edges), read
// under its page manager's mutex; false for an empty handle, a window of no
// size or one whose painting is suppressed (it covers nothing then, so
// nothing is shaded for it).
bool PageHandleBounds(const tPageHandle& handle, tClipRect& bounds);

// The parts of the handle's window that its last paint noted as moving by
// themselves (tWindow::AddMovingPart), read under its page manager's mutex:
// up to max of them into parts; their number (0 for an empty handle or a
// window whose painting is suppressed or that is hidden).
int32_t PageHandleMovingParts(const tPageHandle& handle, tClipRect* parts, int32_t max);

// Calls the base class's broadcast hook of the handle's window with value,
// without any lock (that hook does nothing).
void PageHandleNotify(const tPageHandle& handle, int32_t value);

// The page manager's service loop (service 24): watches the start-up
// services and hands their registration notices to OnServiceRegistered;
// requests of service 24 have no handlers. Never returns.
void PageManagerServiceLoop(tPageManager& manager);

// Releases a counted reference to a view.
void ViewRelease(tSharedRef<tView>& view);
