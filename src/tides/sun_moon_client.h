// The client of the SunMoon server (service 21) and its mails.
//
// Requests 2 (kind A) and 3 (kind B) {i32 tag, i32 y, i32 x, date-time, i32
// value, reply mailbox}; replies 0 {i16 tag, date-time, date-time, i16} and
// 1 {the same, then a double and a u8}.
#pragma once

#include <cstdint>

#include "foundation/date_time.h"
#include "kernel/mail.h"
#include "kernel/service_registry.h"
#include "foundation/map_coordinates.h"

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
