/*
 * Builds one refresh mail holding the level and posts it without retry.
 */
#include "events/refresh_request.h"

void RequestGroupManagerRefresh(int32_t level)
{
    tSharedRef<tMail> mail(tSharedRef<tRefreshRequestMail>::New(level));
    if (!mail) return;
    (void)MailboxSend(ServiceFirstHandle(kServiceGroupManager), mail, kMailCallTimeoutMs);
}
