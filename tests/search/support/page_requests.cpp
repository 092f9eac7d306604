/*
 * Drains the GroupManager mailbox into a vector of mails, which the other functions filter by id
 * without consuming, so one batch can serve several checks.
 */
#include "page_requests.h"

#include "foundation/counted_handle.h"
#include "foundation/group_manager_requests.h"
#include "support/page_driver.h"

void InstallPageRequests()
{
    (void)tPageDriver::GroupManager();
}

std::vector<tSharedRef<tMail>> TakePageRequests()
{
    std::vector<tSharedRef<tMail>> mails;
    tSharedRef<tMail> mail;
    while (MailboxGet(tPageDriver::GroupManager(), mail) == eMailStatus::kOk) mails.push_back(std::move(mail));
    return mails;
}

std::vector<tSharedRef<tWindow>> OpenedWindows(const std::vector<tSharedRef<tMail>>& requests)
{
    std::vector<tSharedRef<tWindow>> windows;
    for (const auto& mail : requests) {
        // The id must match before the cast below, as it alone tells the mail's type here.
        if (mail->id != kGmOpenPopupWindow) continue;
        const auto* open = static_cast<const tGmPopupWindowMail*>(mail.Get());
        tSharedRef<tCountedObject> object;
        // A handle that yields no object is skipped, so there can be fewer windows than open
        // requests.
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
