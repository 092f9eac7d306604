// Drives pages in tests as the GroupManager hands them over. A mailbox
// registered as the GroupManager service (once per process) collects what
// the pages ask of it; the driver sends window events in kernel tasks and
// files those requests after each one: tones, pop-ups opened and closed,
// display settings applied, pages shown, and child windows, which it keeps
// and opens as the GroupManager would.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/group_manager_requests.h"
#include "foundation/shared_ref.h"
#include "graphics/view.h"
#include "kernel/mail.h"
#include "kernel/sync.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tPageDriver {
public:
    // The stand-in GroupManager's mailbox.
    static tMailbox& GroupManager();
    // Throws away whatever the pages asked for so far, unfiled.
    static void DropRequests();
    // Drops what pages asked of the group manager, when its box exists: a
    // fixture's TearDown calls it, since pop-ups hold the fixture's window
    // mutex and must go before the fixture does.
    static void DropLeftRequests();
    // The display settings as the unit applies them at start (shade tables
    // built), whatever earlier tests of the process applied: page colours
    // depend on them.
    static void UseStartDisplaySettings();

    // Makes page id from the page table over view, opens it and keeps it as
    // the driven page (the one kept before is let go), its texts in language
    // (a slot 0..10), at position in size. Null when the table has no such
    // page or its maker made none.
    tWindow* OpenPage(tPageId id, const tSharedRef<tView>& view, const tDataItemRef* subject = nullptr,
                      int32_t language = 0, tScreenPoint position = {0, 0}, tPageSize size = {640, 480});
    template <class T>
    T* Open(tPageId id, const tSharedRef<tView>& view)
    {
        return dynamic_cast<T*>(OpenPage(id, view));
    }

    // One window event, handled in a task; then the requests are filed.
    void Send(tWindow* window, int32_t event);
    // A key press (its event) and its release (the next event).
    void Press(tWindow* window, int32_t pressEvent);
    // Files the requests posted since the last call.
    void TakeRequests();
    // Forgets the filed requests (the child windows stay).
    void ClearRequests();
    // Lets the driven page and the child windows go (in a task).
    void Release();

    // The newest child window of kind T, or null.
    template <class T>
    T* LastChild() const
    {
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (auto* p = dynamic_cast<T*>(it->Get())) return p;
        }
        return nullptr;
    }

    int32_t tones = 0;
    int32_t applies = 0;
    int32_t shows = 0;
    std::vector<tPopupId> openedPopups;
    std::vector<tPopupId> closedPopups;
    // The level of each repaint a window asked for.
    std::vector<int32_t> repaints;
    tMutex windowMutex;
    tSharedRef<tWindow> drivenPage;
    std::vector<tSharedRef<tWindow>> children;
};
