#include "events/data_item_mail.h"

#include "dataitems/data_item_state.h"
#include "events/event_generator.h"
#include "kernel/service_registry.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_mails.h"
#include "position/navigation/navigation_server.h"

namespace {

// The event id the EventGenerator's data-item subscriptions carry.
constexpr uint16_t kDataItemSubscription = 0;

tDateTime gUtc;
tDateTime gLocal;

}  // namespace

void DataItemSeeMail(const tSharedRef<tMail>& mail, tMailboxHandle own)
{
    tMail* m = mail.Get();
    if (m == nullptr) return;
    if (auto* notice = dynamic_cast<tServiceNoticeMail*>(m)) {
        if (notice->id != kServiceAvailableId || notice->handle.slot < 0) return;
        // The time and Navigation mails come through the navigation
        // follower's subscriptions; the fix mails are the data items' own.
        if (notice->number == kServiceGps) tGpsClient().SubscribeFix(kDataItemSubscription, own);
        return;
    }
    if (auto* time = dynamic_cast<tGpsTimeMail*>(m)) {
        gUtc = time->utc;
        gLocal = time->local;
        FeedClock(time->utc, time->local);
    } else if (auto* fix = dynamic_cast<tGpsFixMail*>(m)) {
        FeedGpsFix(fix->fix);
    } else if (auto* navigation = dynamic_cast<tNavigationMail*>(m)) {
        FeedNavigation(navigation->record, gUtc, gLocal);
    }
}
