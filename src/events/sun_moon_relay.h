// The sun and moon request relay: the sun and moon page asks the SunMoon
// server (service 21) for two kinds of results for a position and date and
// may ask again before an answer has come. Per kind the relay keeps at most
// one request in flight and only the newest arguments: a tag of 0 means none
// in flight, 1 one in flight, above 1 newer arguments waiting. The answer to
// the current tag is kept for the page and announced with event 22; an
// answer to an older tag sends the request again with the newest arguments
// and the current tag.
//
// Other names the sun and moon page uses: AskSunTimes is RequestA,
// AskMoonTimes is RequestB.
//
// SunMoon mails: requests 2 (kind A) and 3 (kind B) {i32 tag, i32 y, i32 x,
// date-time, i32 value, reply mailbox}; replies 0 {i16 tag, date-time,
// date-time, i16} and 1 {the same, then a double and a u8}.
#pragma once

#include <cstdint>

#include "foundation/date_time.h"
#include "kernel/mail.h"
#include "kernel/server_dispatch.h"
#include "kernel/service_registry.h"
#include "position/geodesy/map_coordinates.h"

inline constexpr int32_t kEventSunMoonReady = 22;

enum : int16_t {
    kSunMoonReplyA = 0,
    kSunMoonReplyB = 1,
    kSunMoonRequestA = 2,
    kSunMoonRequestB = 3,
};

// The arguments of one request.
struct tSunMoonArgs {
    tMercatorPoint position;
    tDateTime date;
    int32_t value = 0;
};

// Requests 2 and 3 of service 21.
class tSunMoonRequest final : public tMail {
public:
    tSunMoonRequest(int16_t id, int32_t tag, const tSunMoonArgs& args, tMailboxHandle reply)
        : tMail(kServiceSunMoon, id), tag(tag), args(args), reply(reply)
    {
    }
    int32_t tag;
    tSunMoonArgs args;
    tMailboxHandle reply;
};

// Replies 0 and 1 of service 21 (the last three fields for reply 1 only).
class tSunMoonReply final : public tMail {
public:
    explicit tSunMoonReply(int16_t id) : tMail(kServiceSunMoon, id) {}
    int16_t tag = 0;
    tDateTime first;
    tDateTime second;
    int16_t value = 0;
    double number = 0.0;
    uint8_t flag = 0;
};

// The client of the SunMoon server.
class tSunMoonClient {
public:
    // Posts request 2 (kind A) or 3 (kind B); a failed post is not reported.
    void Request(int16_t id, int32_t tag, const tSunMoonArgs& args, tMailboxHandle reply);
};

struct tSunMoonResultA {
    uint8_t valid = 0;
    tDateTime first;
    tDateTime second;
    int16_t value = 0;
};

struct tSunMoonResultB {
    uint8_t valid = 0;
    tDateTime first;
    tDateTime second;
    double number = 0.0;
    uint8_t flag = 0;
    int16_t value = 0;
};

class tSunMoonRequests {
public:
    static tSunMoonRequests& The();

    // The sun and moon page, in its own task.
    void RequestA(const tMercatorPoint& position, const tDateTime& date, int32_t value);
    void RequestB(const tMercatorPoint& position, const tDateTime& date, int32_t value);
    // The EventGenerator task.
    void OnReplyA(const tSunMoonReply& reply);
    void OnReplyB(const tSunMoonReply& reply);
    void SetReplyHandle(tMailboxHandle handle);

    // Read by the page under the core mutex after event 22.
    tSunMoonResultA resultA;
    tSunMoonResultB resultB;
    int16_t tagA = 0;
    int16_t tagB = 0;
    tSunMoonArgs argsA;
    tSunMoonArgs argsB;

private:
    tMailboxHandle mReply;
};

// The EventGenerator's dispatch of service 21 mail (the SunMoon replies).
[[nodiscard]] const tServerTables& SunMoonReplyTables();
