#include "page_requests.h"

#include "foundation/counted_handle.h"
#include "foundation/group_manager_requests.h"
#include "kernel/service_registry.h"
#include "support/task_harness.h"

namespace {

tMailbox* gGroupManager = nullptr;

}  // namespace

void InstallPageRequests()
{
    if (gGroupManager != nullptr) return;
    gGroupManager = new tMailbox;  // kept for the whole run, as the registry keeps it
    (void)InTask([] { (void)RegisterService(kServiceGroupManager, kServicePriority, gGroupManager->Handle()); });
}

std::vector<tSharedRef<tMail>> TakePageRequests()
{
    std::vector<tSharedRef<tMail>> mails;
    if (gGroupManager == nullptr) return mails;
    tSharedRef<tMail> mail;
    while (MailboxGet(*gGroupManager, mail) == eMailStatus::kOk) mails.push_back(std::move(mail));
    return mails;
}

std::vector<tSharedRef<tWindow>> OpenedWindows(const std::vector<tSharedRef<tMail>>& requests)
{
    std::vector<tSharedRef<tWindow>> windows;
    for (const auto& mail : requests) {
        if (mail->id != kGmOpenPopupWindow) continue;
        const auto* open = static_cast<const tGmPopupWindowMail*>(mail.Get());
        tSharedRef<tCountedObject> object;
        if (CountedHandleGetObject(open->window.window, object) != 0) continue;
        windows.push_back(tSharedRef<tWindow>(static_cast<tWindow*>(object.Get())));
    }
    return windows;
}

int32_t CountRequests(const std::vector<tSharedRef<tMail>>& requests, int16_t id)
{
    int32_t n = 0;
    for (const auto& mail : requests) n += mail->id == id ? 1 : 0;
    return n;
}
