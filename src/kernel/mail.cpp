/*
 * Passes mails between tasks by reference: a send resolves a handle through the slot registry and
 * one forward step, appends the mail to that mailbox's queue and readies its waiter. One static
 * registry, guarded by the kernel lock, holds the slots, the generation counter and the list of
 * running time-outs. A receiver calls MailboxWait and then MailboxGet, since the wait leaves an
 * ordinary mail queued. An expired wait is also ended through the queue, by a mail that
 * MailboxWait takes out and turns into a status.
 */
#include "kernel/mail.h"

#include <cstring>

#include "kernel/debug_log.h"
#include "kernel/kernel_internal.h"
#include "kernel/kernel_lock.h"

// The registry's and the mailboxes' private parts, for the functions here.
struct tMailboxAccess {
    static tMailboxHandle& Handle(tMailbox& m) { return m.mHandle; }
    static tTask*& WaitingTask(tMailbox& m) { return m.mWaitingTask; }
    static tMailQueue& Queue(tMailbox& m) { return m.mQueue; }
    static int16_t& Timeout(tMailbox& m) { return m.mTimeout; }
    static tMailboxHandle& Forward(tMailbox& m) { return m.mForward; }
};

namespace {

using A = tMailboxAccess;

// A null mailbox marks the slot as free.
struct tRegistryEntry {
    tMailbox* mailbox = nullptr;
    int16_t generation = 0;
};

struct tMailboxRegistry {
    int16_t nextFree = 0;  // -1: full
    tRegistryEntry entries[kMailboxSlots] = {};
    // Counts the used entries of timeoutSlots. MailboxWait cancels a mailbox's old time-out before
    // adding a new one, so a slot is listed at most once and the array cannot overflow.
    int16_t timeoutCount = 0;
    int16_t timeoutSlots[kMailboxSlots] = {};  // in the order the waits began
    // One counter for all slots: when it is 7, the next registration gets generation 7 and leaves
    // 8, whichever slot it takes.
    int16_t nextGeneration = 0;
    int16_t registered = 0;
    int16_t registeredPeak = 0;
    int16_t sendDepth = 0;
};

constinit tMailboxRegistry gRegistry;

void ReleaseQueueReference(tMail* mail)
{
    KernelLock();
    RefRelease(mail, &tRefDeleterFor<tMail>::Delete);
}

tMailbox* Resolve(tMailboxHandle handle)
{
    // The caller holds the kernel lock. kMailboxNone, with slot -1, fails this range test; a
    // handle whose slot has been reused fails the generation test below.
    if (handle.slot < 0 || handle.slot >= kMailboxSlots) return nullptr;
    const tRegistryEntry& entry = gRegistry.entries[handle.slot];
    if (entry.mailbox == nullptr || entry.generation != handle.generation) return nullptr;
    return entry.mailbox;
}

// The mailbox a send to handle reaches: the addressed one's forward.
tMailbox* ResolveForSend(tMailboxHandle handle)
{
    tMailbox* addressed = Resolve(handle);
    // The second Resolve checks the forward's own generation, so when the forward's target is gone
    // the send fails instead of falling back to the addressed mailbox.
    return addressed != nullptr ? Resolve(A::Forward(*addressed)) : nullptr;
}

void CancelTimeout(tMailbox& mailbox)
{
    if (A::Timeout(mailbox) == -1) return;
    A::Timeout(mailbox) = -1;
    const int16_t slot = A::Handle(mailbox).slot;
    for (int16_t i = 0; i < gRegistry.timeoutCount; ++i) {
        if (gRegistry.timeoutSlots[i] != slot) continue;
        // Closes the gap and keeps the order of the other waits: removing index 1 of 4 moves the
        // last 2 entries down.
        std::memmove(&gRegistry.timeoutSlots[i], &gRegistry.timeoutSlots[i + 1],
                     sizeof(int16_t) * static_cast<size_t>(gRegistry.timeoutCount - i - 1));
        --gRegistry.timeoutCount;
        break;
    }
}

eMailStatus Register(tMailbox& mailbox)
{
    // Counted before the test for a full registry, because Unregister takes one off for a refused
    // mailbox too.
    if (++gRegistry.registered > gRegistry.registeredPeak) gRegistry.registeredPeak = gRegistry.registered;
    if (gRegistry.nextFree == -1) {
        LogMessage("Mailbox registry full!");
        A::Handle(mailbox) = kMailboxNone;
        A::Forward(mailbox) = kMailboxNone;
        return eMailStatus::kRegistryFull;
    }
    const int16_t slot = gRegistry.nextFree;
    const tMailboxHandle handle{slot, gRegistry.nextGeneration};
    gRegistry.entries[slot] = {&mailbox, handle.generation};
    A::Handle(mailbox) = handle;
    // A new mailbox forwards to itself, so ResolveForSend needs no special case for one that was
    // not redirected.
    A::Forward(mailbox) = handle;

    gRegistry.nextFree = -1;
    // The search starts behind the slot just taken and wraps around: after slot 99 it tries 0
    // first. When all the others are taken, nextFree stays -1.
    for (int16_t i = static_cast<int16_t>((slot + 1) % kMailboxSlots); i != slot;
         i = static_cast<int16_t>((i + 1) % kMailboxSlots)) {
        if (gRegistry.entries[i].mailbox == nullptr) {
            gRegistry.nextFree = i;
            break;
        }
    }
    // Wraps around: 32767 is followed by -32768, and -1 by 0.
    gRegistry.nextGeneration = static_cast<int16_t>(static_cast<uint16_t>(gRegistry.nextGeneration) + 1);
    return eMailStatus::kOk;
}

void Unregister(tMailbox& mailbox)
{
    --gRegistry.registered;
    const tMailboxHandle handle = A::Handle(mailbox);
    // A mailbox whose registration was refused holds no slot, so only the count changes for it.
    if (Resolve(handle) != &mailbox) return;
    CancelTimeout(mailbox);
    gRegistry.entries[handle.slot].mailbox = nullptr;
    // Unless the registry was full, nextFree already names a free slot and can stay.
    if (gRegistry.nextFree == -1) gRegistry.nextFree = handle.slot;
}

// Queues mail in the mailbox target reaches and wakes its waiting task.
eMailStatus Deliver(tMailboxHandle target, tMail* mail)
{
    tMailbox* mailbox = ResolveForSend(target);
    if (mailbox == nullptr) return eMailStatus::kBadHandle;
    tMailQueue& queue = A::Queue(*mailbox);
    if (tMailQueue::IsQueued(mail)) {
        // Its links belong to the queue it sits in; queueing it twice would
        // lose mails of both queues.
        LogMessage("Mail %i:%i already queued", static_cast<int>(mail->service), mail->id);
        return eMailStatus::kQueueFull;
    }
    if (queue.Count() >= kMailboxQueueLimit) {
        LogMessage("Mailbox full - %i", A::Handle(*mailbox).slot);
        return eMailStatus::kQueueFull;
    }
    // The awaited mail is here, so the countdown must stop; otherwise a later scan would add a
    // time-out mail behind it.
    CancelTimeout(*mailbox);
    // Keeps the slot the sender named, not the forward's, so a task that serves several servers
    // from one shared mailbox can tell whose mail it is.
    mail->addressedSlot = target.slot;
    queue.Append(mail);
    if (tTask* waiter = A::WaitingTask(*mailbox); waiter != nullptr) {
        // Cleared before the wake-up, so a second mail that arrives before the task runs does not
        // ready it again.
        A::WaitingTask(*mailbox) = nullptr;
        TaskReadyFromWaiting(waiter);
    }
    return eMailStatus::kOk;
}

}  // namespace

// ---- stream forms ------------------------------------------------------------

void MailboxHandleWrite(tBufferedStream& out, tMailboxHandle handle)
{
    out.WriteI16(handle.slot).WriteI16(handle.generation);
}

void MailboxHandleRead(tBufferedStream& in, tMailboxHandle& handle)
{
    in.ReadI16(handle.slot).ReadI16(handle.generation);
}

void tTimeoutMail::Write(tBufferedStream& out) const
{
    // The default result, 10002, fits in 16 bits; a value outside -32768..32767 would not survive
    // the round trip.
    out.WriteI16(static_cast<int16_t>(result));
}

tSharedRef<tMail> tTimeoutMail::Read(tBufferedStream& in) const
{
    int16_t value = 0;
    in.ReadI16(value);
    if (in.Failed() || !in.LastReadOk()) return {};
    tSharedRef<tTimeoutMail> mail = tSharedRef<tTimeoutMail>::New();
    if (mail) mail->result = value;
    return tSharedRef<tMail>(std::move(mail));
}

// ---- tMailQueue --------------------------------------------------------------

void tMailQueue::Append(tMail* mail)
{
    // The queue's reference is taken here. PopFirst and DetachAll do not drop it but hand it on to
    // their caller.
    RefAddRef(mail);
    mail->mQueueNext = nullptr;
    mail->mQueued = true;
    if (mLast != nullptr) {
        mLast->mQueueNext = mail;
    } else {
        mFirst = mail;
    }
    mLast = mail;
    ++mCount;
}

tMail* tMailQueue::PopFirst()
{
    tMail* mail = mFirst;
    if (mail == nullptr) return nullptr;
    mFirst = mail->mQueueNext;
    if (mFirst == nullptr) mLast = nullptr;
    mail->mQueueNext = nullptr;
    mail->mQueued = false;
    --mCount;
    return mail;
}

tMail* tMailQueue::DetachAll()
{
    tMail* chain = mFirst;
    // Clears only the queued marks; the links stay, because ReleaseChain walks them.
    for (tMail* mail = chain; mail != nullptr; mail = mail->mQueueNext) mail->mQueued = false;
    mFirst = mLast = nullptr;
    mCount = 0;
    return chain;
}

void tMailQueue::ReleaseChain(tMail* chain)
{
    while (chain != nullptr) {
        // The link is read first, since releasing the reference may delete the mail.
        tMail* next = chain->mQueueNext;
        chain->mQueueNext = nullptr;
        ReleaseQueueReference(chain);
        chain = next;
    }
}

// ---- tMailbox ----------------------------------------------------------------

tMailbox::tMailbox()
{
    tKernelLockGuard lock;
    (void)Register(*this);
}

tMailbox::~tMailbox()
{
    KernelLock();
    Unregister(*this);
    tMail* chain = mQueue.DetachAll();
    KernelUnlock();
    tMailQueue::ReleaseChain(chain);
}

// A successful registration also points the forward back at the mailbox itself, so a redirection
// made earlier has to be set again after a Reset.
void tMailbox::Reset()
{
    KernelLock();
    Unregister(*this);
    CancelTimeout(*this);
    tMail* chain = mQueue.DetachAll();
    (void)Register(*this);
    KernelUnlock();
    tMailQueue::ReleaseChain(chain);
}

tMailboxHandle tMailbox::Handle() const
{
    tKernelLockGuard lock;
    return mHandle;
}

int16_t tMailbox::Count() const
{
    tKernelLockGuard lock;
    return mQueue.Count();
}

// ---- operations ----------------------------------------------------------------

void MailboxSetForward(tMailbox& mailbox, tMailboxHandle handle)
{
    tKernelLockGuard lock;
    if (A::Handle(mailbox).slot < 0 || Resolve(handle) == nullptr) return;
    A::Forward(mailbox) = handle;
}

eMailStatus MailboxSend(tMailboxHandle target, const tSharedRef<tMail>& mailRef, int32_t timeoutMs)
{
    tMail* mail = mailRef.Get();
    if (mail == nullptr) return eMailStatus::kBadHandle;
    KernelLock();
    const bool synchronous = mail->id >= kMailSyncIdBase;
    tMailbox* replyBox = nullptr;
    // Checked before Deliver, so that a server does not receive a request whose sender cannot wait
    // for the answer.
    if (synchronous) {
        replyBox = Resolve(mail->replyHandle);
        if (replyBox != nullptr && KernelRunningCaller() == nullptr) {
            LogMessage("Synchronous mail outside a task refused");
            replyBox = nullptr;
        }
        if (replyBox == nullptr) {
            KernelUnlock();
            return eMailStatus::kNoReplyMailbox;
        }
    }
    ++gRegistry.sendDepth;
    const eMailStatus status = Deliver(target, mail);
    // Only the outermost send switches tasks or waits; a nested one returns its delivery status.
    if (--gRegistry.sendDepth != 0) {
        KernelUnlock();
        return status;
    }
    Reschedule();  // leaves the lock
    if (status != eMailStatus::kOk || !synchronous) return status;
    // A server that outranks the sender may have answered during Reschedule already; the reply is
    // then queued and this wait returns at once.
    return MailboxWait(*replyBox, timeoutMs);
}

eMailStatus MailboxWait(tMailbox& mailbox, int32_t timeoutMs)
{
    KernelLock();
    tMailQueue& queue = A::Queue(mailbox);
    if (queue.Count() > 0) {
        KernelUnlock();
        return eMailStatus::kOk;
    }
    CancelTimeout(mailbox);
    if (timeoutMs != -1) {
        // Division truncates: 250 ms gives 2 ticks, 12000 ms gives 120 and 99 ms gives 0. The
        // first tick may come at any moment, so 2 ticks last between 100 and 200 ms.
        const int16_t ticks = static_cast<int16_t>(timeoutMs / 100);
        // A wait below one tick has no time-out; a mailbox without a slot
        // cannot be found by the scan.
        if (ticks > 0 && A::Handle(mailbox).slot >= 0) {
            A::Timeout(mailbox) = ticks;
            gRegistry.timeoutSlots[gRegistry.timeoutCount++] = A::Handle(mailbox).slot;
        }
    }
    A::WaitingTask(mailbox) = TaskSelf();
    // Nothing has blocked when this fails, so the waiter and the countdown are withdrawn; a later
    // send would otherwise ready a task that is not waiting.
    if (!TaskBlockLocked(eWaitReason::kMailbox)) {
        A::WaitingTask(mailbox) = nullptr;
        CancelTimeout(mailbox);
        KernelUnlock();
        return eMailStatus::kTimeout;
    }
    tMail* first = queue.First();
    // The cast below relies on service 0 with id 0 being used by time-out mails alone.
    if (first == nullptr || first->service != 0 || first->id != 0) {
        KernelUnlock();
        return eMailStatus::kOk;
    }
    tMail* timeout = queue.PopFirst();
    const auto result = static_cast<eMailStatus>(static_cast<tTimeoutMail*>(timeout)->result);
    KernelUnlock();
    ReleaseQueueReference(timeout);
    return result;
}

eMailStatus MailboxGet(tMailbox& mailbox, tSharedRef<tMail>& out)
{
    KernelLock();
    tMail* first = A::Queue(mailbox).PopFirst();
    KernelUnlock();
    tSharedRef<tMail> taken(first);
    // The queue's reference is dropped only after taken has been made from the mail, so the count
    // cannot reach zero in between.
    if (first != nullptr) ReleaseQueueReference(first);
    out = std::move(taken);
    return first != nullptr ? eMailStatus::kOk : eMailStatus::kEmpty;
}

int16_t MailboxPendingCount(tMailboxHandle handle)
{
    tKernelLockGuard lock;
    // Looks at the queue a send would join: for a forwarded mailbox that is its target's, with the
    // mails of everyone who shares it.
    tMailbox* mailbox = ResolveForSend(handle);
    return mailbox != nullptr ? A::Queue(*mailbox).Count() : 0;
}

void MailboxTimeoutScan()
{
    KernelLock();
    int16_t slots[kMailboxSlots];
    const int16_t count = gRegistry.timeoutCount;
    // The loop runs over a copy because CancelTimeout shifts the list: when entry 0 expired, entry
    // 1 would move into its place and miss this tick.
    std::memcpy(slots, gRegistry.timeoutSlots, sizeof(int16_t) * static_cast<size_t>(count));
    for (int16_t i = 0; i < count; ++i) {
        tMailbox* mailbox = gRegistry.entries[slots[i]].mailbox;
        if (mailbox == nullptr || A::Timeout(*mailbox) == -1) continue;
        // A count of 2 becomes 1 in this scan and expires in the next.
        if (--A::Timeout(*mailbox) != 0) continue;
        CancelTimeout(*mailbox);
        LogMessage("Timeout waiting for mail %i", slots[i]);
        if (A::Queue(*mailbox).Count() < kMailboxQueueLimit) {
            tSharedRef<tTimeoutMail> timeout = tSharedRef<tTimeoutMail>::New();
            // Appended directly and not through Deliver, so the mail lands in the waiting mailbox
            // itself even when that one forwards elsewhere.
            if (timeout) A::Queue(*mailbox).Append(timeout.Get());
        }
        if (tTask* waiter = A::WaitingTask(*mailbox); waiter != nullptr) {
            A::WaitingTask(*mailbox) = nullptr;
            const char* name = TaskNameById(waiter->id);
            LogMessage("Timeout waiting for mail (%s)", name != nullptr ? name : "?");
            TaskReadyFromWaiting(waiter);
        }
    }
    // Woken tasks run at the interrupt's end (or at once, when a host thread
    // called this outside an interrupt and no task runs).
    tTask* start = KernelDecideFromOutside(false);
    KernelUnlock();
    // Opened after the lock is left, so the started task does not run straight into a lock this
    // thread still holds.
    if (start != nullptr) start->gate.Open();
}

int16_t MailboxRegisteredCount()
{
    tKernelLockGuard lock;
    return gRegistry.registered;
}

int16_t MailboxRegisteredPeak()
{
    tKernelLockGuard lock;
    return gRegistry.registeredPeak;
}
