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
#pragma once

#include <cstdint>

#include "kernel/server_dispatch.h"
#include "tides/sun_moon_client.h"

inline constexpr int32_t kEventSunMoonReady = 22;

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
