/*
 * Packs the caller's arguments into one mail for the SunMoon server; without a mail nothing is
 * posted.
 */
#include "tides/sun_moon_client.h"

void tSunMoonClient::Request(int16_t id, int32_t tag, const tSunMoonArgs& args, tMailboxHandle reply)
{
    tSharedRef<tSunMoonRequest> mail = tSharedRef<tSunMoonRequest>::New(id, tag, args, reply);
    if (!mail) return;
    (void)MailboxSend(ServiceFirstHandle(kServiceSunMoon), mail, kMailCallTimeoutMs);
}
