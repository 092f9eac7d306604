/*
 * Sends a request and fetches its reply from the client's own mailbox.
 */
#include "kernel/service_client.h"

#include "kernel/service_registry.h"

// mReplyBox is declared before mReplyHandle, so it exists when its handle is read.
tServiceClient::tServiceClient(int32_t service)
    : mService(service), mServer(ServiceFirstHandle(service)), mReplyHandle(mReplyBox.Handle())
{
}

eMailStatus tServiceClient::Call(tSharedRef<tMail> request, int16_t replyId, tSharedRef<tMail>& reply,
                                 int32_t timeoutMs)
{
    if (!request) return eMailStatus::kBadHandle;
    request->replyHandle = mReplyHandle;
    eMailStatus status = MailboxSend(mServer, request, timeoutMs);
    if (status == eMailStatus::kOk) status = MailboxGet(mReplyBox, reply);
    if (status == eMailStatus::kOk && (reply->service != mService || reply->id != replyId)) {
        status = eMailStatus::kMismatch;
        reply = nullptr;
    }
    if (status != eMailStatus::kOk) {
        mReplyBox.Reset();
        // Reset gives the mailbox a new handle; without this re-read the next request would name
        // the old one.
        mReplyHandle = mReplyBox.Handle();
    }
    request = nullptr;
    return status;
}
