// Service clients: how code reaches a server task. A client finds the
// server's mailbox in the service registry when it is constructed, owns a
// reply mailbox, and sends synchronous requests that wait for the matching
// reply. Each service derives its client class, with its request functions,
// from tServiceClient; most callers construct one on the stack for one call.
//
// A client belongs to one task at a time (its reply mailbox has one waiting
// task) and every live client holds one of the 100 mailbox registry slots.
// Calls are made by tasks, never inside emulated interrupts.
#pragma once

#include <cstdint>

#include "kernel/mail.h"

class tServiceClient {
public:
    // Registers the reply mailbox and takes the server handle: the first
    // registry entry of the service, or none when it has not registered yet
    // (the client then stays unusable and must be constructed again).
    explicit tServiceClient(int32_t service);
    virtual ~tServiceClient() = default;
    tServiceClient(const tServiceClient&) = delete;
    tServiceClient& operator=(const tServiceClient&) = delete;

    // Sends request (an id of 10000 or more), names this client's reply
    // mailbox in it, and waits up to timeoutMs (the system passes 12000) for
    // the reply. The reply matches when its service number is the client's
    // and its id is replyId: then kOk with the reply in reply. Otherwise:
    //   kBadHandle       the server handle is none or stale (no wait)
    //   kQueueFull       the server's mailbox holds 500 mails
    //   kTimeout         nothing arrived within the time-out
    //   kEmpty           the wait ended with the reply mailbox empty
    //   kNoReplyMailbox  the reply mailbox is not registered (registry full)
    //   kMismatch        the reply was another one; it is dropped
    // Every failure resets the reply mailbox (a new reply handle), so a reply
    // still on its way to the old one is refused and never mixed with the
    // next request. The client's reference to request is released.
    [[nodiscard]] eMailStatus Call(tSharedRef<tMail> request, int16_t replyId, tSharedRef<tMail>& reply,
                                   int32_t timeoutMs);

    [[nodiscard]] tMailboxHandle GetServerHandle() const { return mServer; }
    [[nodiscard]] tMailboxHandle GetReplyHandle() const { return mReplyHandle; }
    [[nodiscard]] int32_t Service() const { return mService; }

private:
    int32_t mService;
    tMailboxHandle mServer;
    tMailbox mReplyBox;
    tMailboxHandle mReplyHandle;
};
