/*
 * Plays the GroupManager's part for pages under test. Window events run inside kernel tasks
 * through InTask, and the requests they post gather in one mailbox shared by the whole process.
 * TakeRequests then empties that mailbox into the driver's counters and lists, which add up until
 * ClearRequests. Since the mailbox outlives each driver, requests left in it would be filed by the
 * next one unless they are dropped first.
 */
#include "support/page_driver.h"

#include <gtest/gtest.h>

#include <atomic>

#include "graphics/display_settings.h"
#include "graphics/resource_manager.h"
#include "kernel/service_registry.h"
#include "support/task_harness.h"
#include "ui/framework/page_table.h"

namespace {
// Lets DropLeftRequests learn whether the mailbox was ever asked for without calling
// GroupManager(), which would create and register it.
std::atomic<bool> gGroupManagerListening{false};
}  // namespace

tMailbox& tPageDriver::GroupManager()
{
    // The static's initializer runs once per process, on the first call. The mailbox is made and
    // registered in a task and is never deleted, so the registered handle stays usable for later
    // tests.
    static tMailbox* box = [] {
        gGroupManagerListening = true;
        tMailbox* b = nullptr;
        EXPECT_TRUE(InTask([&b] {
            b = new tMailbox;
            (void)RegisterService(kServiceGroupManager, kServicePriority, b->Handle());
        }));
        return b;
    }();
    return *box;
}

void tPageDriver::DropRequests()
{
    (void)Drain(GroupManager());
}

void tPageDriver::DropLeftRequests()
{
    if (gGroupManagerListening) DropRequests();
}

void tPageDriver::UseStartDisplaySettings()
{
    const tDisplaySettings unit;
    ResourceManager().ApplyDisplaySettings(unit.contrast, unit.brightness, unit.transparency, unit.displayMode);
}

tWindow* tPageDriver::OpenPage(tPageId id, const tSharedRef<tView>& view, const tDataItemRef* subject,
                              int32_t language, tScreenPoint position, tPageSize size)
{
    const tPageClassRow* row = FindPageClass(id);
    EXPECT_NE(row, nullptr) << "page " << id.group << ":" << id.number;
    if (row == nullptr) return nullptr;
    // The maker runs in a task, and the page gets its open event there too, before its first
    // requests are filed. A subject is passed on only if the table row takes one; a maker that
    // returns nothing leaves drivenPage null, and so the result.
    EXPECT_TRUE(InTask([&] {
        tPageArgs args;
        args.pageId = id;
        args.position = position;
        args.size = size;
        args.windowMutex = &windowMutex;
        args.view = view;
        args.language = language;
        if (subject != nullptr && row->takesSubject) args.subject = *subject;
        drivenPage = row->make(args);
        if (drivenPage) drivenPage->HandleEvent(kWindowOpen, 0, 0);
    }));
    TakeRequests();
    return drivenPage.Get();
}

void tPageDriver::Send(tWindow* window, int32_t event)
{
    // ASSERT_TRUE returns from Send on failure, so nothing is filed for an event whose task
    // failed.
    ASSERT_TRUE(InTask([window, event] { window->HandleEvent(event, 0, 0); }));
    TakeRequests();
}

void tPageDriver::Press(tWindow* window, int32_t pressEvent)
{
    Send(window, pressEvent);
    // A key's release event is numbered one above its press, so pressEvent must be the press.
    Send(window, pressEvent + 1);
}

void tPageDriver::TakeRequests()
{
    for (tSharedRef<tMail>& mail : Drain(GroupManager())) {
        switch (mail->id) {
        case kGmPlayTone: ++tones; break;
        case kGmApplyDisplaySettings: ++applies; break;
        case kGmShowPage: ++shows; break;
        case kGmOpenPopup: openedPopups.push_back(static_cast<const tGmOpenPopupMail*>(mail.Get())->popup); break;
        case kGmClosePopup: closedPopups.push_back(static_cast<const tGmClosePopupMail*>(mail.Get())->popup); break;
        case kGmRepaint: repaints.push_back(static_cast<const tGmRepaintMail*>(mail.Get())->value); break;
        case kGmOpenPopupWindow: {
            const auto* m = static_cast<const tGmPopupWindowMail*>(mail.Get());
            tSharedRef<tWindow> child(static_cast<tWindow*>(m->window.window.Object().Get()));
            // The reference kept here holds the child window alive after its mail is gone, until
            // Release.
            children.push_back(child);
            EXPECT_TRUE(InTask([child] { child->HandleEvent(kWindowOpen, 0, 0); }));
            break;
        }
        default: break;
        }
    }
}

void tPageDriver::ClearRequests()
{
    tones = applies = shows = 0;
    openedPopups.clear();
    closedPopups.clear();
    repaints.clear();
}

void tPageDriver::Release()
{
    // Dropping the references may destroy the windows, so it happens in a task, children before
    // the page.
    EXPECT_TRUE(InTask([this] {
        children.clear();
        drivenPage.Reset();
    }));
}
