/*
 * Relays sun and moon requests from a page to the SunMoon service and holds the answers for it. A
 * request passes through Ask, which sends it or, while another is in flight, only records it. The
 * mail that comes back goes through OnReply to the reply method of its kind, which keeps the
 * result or sends the request again. Results, arguments and tags are shared between tasks, so they
 * are changed here under the event generator's mutex.
 */
#include "events/sun_moon_relay.h"

#include <array>

#include "events/event_generator.h"
#include "kernel/sync.h"
#include "kernel/service_client.h"

tSunMoonRequests& tSunMoonRequests::The()
{
    static tSunMoonRequests relay;
    return relay;
}

namespace {

// A request of one kind under the core mutex.
template <class Result>
void Ask(Result& result, int16_t& tag, tSunMoonArgs& kept, const tSunMoonArgs& args, int16_t id,
         tMailboxHandle reply)
{
    result.valid = 0;
    kept = args;
    // While a request is out only the tag grows. Three quick asks send tag 1 and leave the tag at
    // 3; the reply with tag 1 then differs, so the third arguments go out with tag 3, and the
    // reply to that ends the exchange.
    if (tag != 0) {
        ++tag;
        return;
    }
    tag = 1;
    tSunMoonClient().Request(id, tag, kept, reply);
}

}  // namespace

void tSunMoonRequests::RequestA(const tMercatorPoint& position, const tDateTime& date, int32_t value)
{
    tMutexGuard guard(tEventGenerator::The().Mutex());
    Ask(resultA, tagA, argsA, tSunMoonArgs{position, date, value}, kSunMoonRequestA, mReply);
}

void tSunMoonRequests::RequestB(const tMercatorPoint& position, const tDateTime& date, int32_t value)
{
    tMutexGuard guard(tEventGenerator::The().Mutex());
    Ask(resultB, tagB, argsB, tSunMoonArgs{position, date, value}, kSunMoonRequestB, mReply);
}

void tSunMoonRequests::OnReplyA(const tSunMoonReply& reply)
{
    bool done = false;
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        if (reply.tag == tagA) {
            resultA.first = reply.first;
            resultA.second = reply.second;
            resultA.value = reply.value;
            resultA.valid = 1;
            tagA = 0;
            done = true;
        } else if (tagA != 0) {
            tSunMoonClient().Request(kSunMoonRequestA, tagA, argsA, mReply);
        }
    }
    // Sent after the guard's block has closed, so this method no longer holds the mutex when the
    // event goes out.
    if (done) tEventGenerator::The().BroadcastEvent(kEventSunMoonReady);
}

void tSunMoonRequests::OnReplyB(const tSunMoonReply& reply)
{
    bool done = false;
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        if (reply.tag == tagB) {
            resultB.first = reply.first;
            resultB.second = reply.second;
            resultB.number = reply.number;
            resultB.flag = reply.flag;
            resultB.value = reply.value;
            resultB.valid = 1;
            tagB = 0;
            done = true;
        } else if (tagB != 0) {
            tSunMoonClient().Request(kSunMoonRequestB, tagB, argsB, mReply);
        }
    }
    if (done) tEventGenerator::The().BroadcastEvent(kEventSunMoonReady);
}

void tSunMoonRequests::SetReplyHandle(tMailboxHandle handle)
{
    tMutexGuard guard(tEventGenerator::The().Mutex());
    mReply = handle;
}

namespace {

void OnReply(tSharedRef<tMail>& mail)
{
    const auto* reply = dynamic_cast<const tSunMoonReply*>(mail.Get());
    if (reply == nullptr) return;
    if (reply->id == kSunMoonReplyA) tSunMoonRequests::The().OnReplyA(*reply);
    if (reply->id == kSunMoonReplyB) tSunMoonRequests::The().OnReplyB(*reply);
}

// Both slots share one handler, which picks the kind by the mail's id.
constexpr std::array<tMailHandler, 2> kReplies{OnReply, OnReply};
constexpr std::array<tMailHandler, 1> kNoNotifications{};

}  // namespace

const tServerTables& SunMoonReplyTables()
{
    static const tServerTables tables{kServiceSunMoon, kReplies, kNoNotifications};
    return tables;
}
