// Mails and mailboxes: how tasks and servers talk.
//
// A mail is a reference-counted heap object (tSharedRef<tMail>). The sender
// makes it, a mailbox queue holds a reference while it is queued, and the
// receiver takes it out with MailboxGet and releases it after handling it.
//
// Every mailbox is registered in a kernel-wide registry of 100 slots and named
// by a handle {slot, generation}; the generation changes with every
// registration, so a handle to a mailbox that has gone away (or was Reset) is
// refused with kBadHandle even after its slot has been reused.
//
// A mail with an id of 10000 or more is a synchronous request: its
// replyHandle names the sender's reply mailbox, and MailboxSend waits there
// for the answer. The server answers by sending its reply mail to that handle
// with an id below 10000 (a send of a higher id would itself wait). Time-outs run in whole 100 ms kernel ticks, counted by the
// tick's kernel timer service, which drops a tTimeoutMail into the waiting
// mailbox when one expires.
//
// Every operation runs under the kernel lock. Sends of ids below 10000 may
// come from emulated interrupts and host threads; waits, synchronous sends
// and Reset are for tasks only.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/streams.h"

struct tTask;

inline constexpr int16_t kMailboxSlots = 100;
inline constexpr int16_t kMailboxQueueLimit = 500;
inline constexpr int16_t kMailSyncIdBase = 10000;
// The time-out every synchronous sender of the system passes.
inline constexpr int32_t kMailCallTimeoutMs = 12000;

enum class eMailStatus : int32_t {
    kOk = 0,
    kRegistryFull = 1,        // registration refused: all 100 slots taken
    kBadHandle = 10000,       // no registered mailbox of that generation (or its forward)
    kQueueFull = 10001,       // the target already holds 500 mails
    kTimeout = 10002,         // the wait timed out
    kEmpty = 10100,           // MailboxGet found the mailbox empty
    kNoReplyMailbox = 10201,  // a synchronous request names no valid reply mailbox
    kMismatch = 10300,        // the reply is not the one the request expects
};

// A mailbox's name: registry slot 0..99 (-1: none) and the generation of the
// registration it came from.
struct tMailboxHandle {
    int16_t slot = -1;
    int16_t generation = 0;
};

inline constexpr tMailboxHandle kMailboxNone{};

[[nodiscard]] constexpr bool MailboxHandleEquals(tMailboxHandle a, tMailboxHandle b)
{
    return a.slot == b.slot && a.generation == b.generation;
}

[[nodiscard]] constexpr bool MailboxHandleDiffers(tMailboxHandle a, tMailboxHandle b)
{
    return !MailboxHandleEquals(a, b);
}

// Stream form of a handle: slot, then generation, each a 16-bit integer.
void MailboxHandleWrite(tBufferedStream& out, tMailboxHandle handle);
void MailboxHandleRead(tBufferedStream& in, tMailboxHandle& handle);

// The base of every message. Subclasses add their payload. Hold mails through
// tSharedRef<tMail> (or of the subclass); make them with tSharedRef<T>::New.
class tMail {
public:
    tMail(int32_t service, int16_t id) : service(service), id(id) {}
    virtual ~tMail() = default;
    tMail(const tMail&) = delete;
    tMail& operator=(const tMail&) = delete;

    int32_t service;             // the service the message belongs to; 0 only for time-out mails
    int16_t id;                  // 10000 and above: synchronous request
    int16_t addressedSlot = -1;  // set by MailboxSend: the slot the mail was sent to, before forwarding
    // Synchronous requests: the mailbox that waits for the answer (written
    // by tServiceClient::Call). The first field of every request's payload.
    tMailboxHandle replyHandle;

private:
    friend class tMailQueue;
    tMail* mQueueNext = nullptr;
    bool mQueued = false;
};

// A mail class that can travel as bytes adds its stream form.
class tStreamMail : public tMail {
public:
    using tMail::tMail;
    // Writes the payload.
    virtual void Write(tBufferedStream& out) const = 0;
    // Reads a payload of this class into a new mail; null when the stream
    // failed (or memory ran out).
    [[nodiscard]] virtual tSharedRef<tMail> Read(tBufferedStream& in) const = 0;
};

// Dropped into a mailbox whose wait timed out: service 0, id 0. Stream form:
// the result as one 16-bit integer (sign-extended when read).
class tTimeoutMail final : public tStreamMail {
public:
    tTimeoutMail() : tStreamMail(0, 0) {}
    void Write(tBufferedStream& out) const override;
    [[nodiscard]] tSharedRef<tMail> Read(tBufferedStream& in) const override;

    int32_t result = static_cast<int32_t>(eMailStatus::kTimeout);
};

// The queue of a mailbox: append at the end, take from the front. Holds one
// reference to each queued mail. A mail sits in one queue at a time.
class tMailQueue {
public:
    constexpr tMailQueue() = default;
    tMailQueue(const tMailQueue&) = delete;
    tMailQueue& operator=(const tMailQueue&) = delete;

    [[nodiscard]] int16_t Count() const { return mCount; }
    [[nodiscard]] tMail* First() const { return mFirst; }
    void Append(tMail* mail);
    // Takes the first mail out; the caller now owns the queue's reference.
    [[nodiscard]] tMail* PopFirst();
    // Takes every mail out, as a chain for ReleaseChain.
    [[nodiscard]] tMail* DetachAll();
    // Releases the queue's references to a detached chain. Call it without the
    // kernel lock, so that deleters run outside it.
    static void ReleaseChain(tMail* chain);
    [[nodiscard]] static bool IsQueued(const tMail* mail) { return mail->mQueued; }

private:
    int16_t mCount = 0;
    tMail* mFirst = nullptr;
    tMail* mLast = nullptr;
};

// A task's mail queue, registered from construction to destruction. A mailbox
// has at most one waiting task: the task that owns it.
class tMailbox {
public:
    // Registers the mailbox. When the registry is full it logs "Mailbox
    // registry full!" and keeps the handle none: every send to it fails.
    tMailbox();
    // Unregisters the mailbox and releases the queued mails. Nobody may wait
    // on it.
    ~tMailbox();
    tMailbox(const tMailbox&) = delete;
    tMailbox& operator=(const tMailbox&) = delete;

    // Unregisters, cancels the time-out, releases the queued mails and
    // registers again: the mailbox gets a new handle, and mail sent to the old
    // one is refused. Tasks only.
    void Reset();

    [[nodiscard]] tMailboxHandle Handle() const;
    [[nodiscard]] int16_t Count() const;

private:
    friend struct tMailboxAccess;

    tMailboxHandle mHandle;
    tTask* mWaitingTask = nullptr;
    tMailQueue mQueue;
    int16_t mTimeout = -1;  // kernel ticks left; -1: no time-out running
    tMailboxHandle mForward;
};

// Redirects everything sent to the mailbox to the mailbox named by handle
// (one step: the target's own forward is not followed). Nothing changes when
// the mailbox has no slot or handle names no registered mailbox.
void MailboxSetForward(tMailbox& mailbox, tMailboxHandle handle);

// Posts mail to the mailbox named by target (after its forward); the queue
// takes its own reference and the caller keeps its one. Wakes a task that
// waits there; when it outranks the sender (and no interrupt is in progress)
// it runs before this returns.
// For a synchronous request (id >= 10000) the reply mailbox must be valid
// (else kNoReplyMailbox, nothing queued), and after queueing the sender waits
// on its reply mailbox as MailboxWait does with timeoutMs; the result is
// then the wait's. timeoutMs is used by synchronous requests only (-1: none).
// Results: kOk, kBadHandle, kQueueFull ("Mailbox full - %i" is logged; also
// for a mail that still sits in a queue), kNoReplyMailbox (also for a
// synchronous send from outside a task), kTimeout.
[[nodiscard]] eMailStatus MailboxSend(tMailboxHandle target, const tSharedRef<tMail>& mail, int32_t timeoutMs);

// Waits until the mailbox holds a mail (at once when it does) and leaves it
// queued for MailboxGet. timeoutMs -1 waits forever; otherwise it is counted
// in whole 100 ms kernel ticks (truncated: below 100 ms the wait has no
// time-out). Returns kOk, or kTimeout when the time-out mail came first
// (taken out). Tasks only.
[[nodiscard]] eMailStatus MailboxWait(tMailbox& mailbox, int32_t timeoutMs);

// Takes the first queued mail into out (releasing what out held); kEmpty and
// a null out when there was none.
[[nodiscard]] eMailStatus MailboxGet(tMailbox& mailbox, tSharedRef<tMail>& out);

// The number of mails queued in the mailbox handle resolves to (0 when it
// does not).
[[nodiscard]] int16_t MailboxPendingCount(tMailboxHandle handle);

// Counts down every running time-out once; an expired one drops a time-out
// mail into its mailbox (while it holds fewer than 500) and wakes its waiting
// task. Called every 100 ms inside the tick's interrupt.
void MailboxTimeoutScan();

// Registered mailboxes now and at most so far (diagnostic pages).
[[nodiscard]] int16_t MailboxRegisteredCount();
[[nodiscard]] int16_t MailboxRegisteredPeak();
