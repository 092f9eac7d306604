// The EventGenerator's messages (service 25): one mail class per id.
//
// Requests go to the EventGenerator's mailbox; ids 0 and 1 go the other way,
// from the timer table to a timer's subscriber. Every mail is made by its
// sender, posted with a time-out of kMailCallTimeoutMs and released by the
// receiver after its handler returns. No id is synchronous and nothing
// answers them.
#pragma once

#include <cstdint>

#include "kernel/mail.h"
#include "kernel/service_registry.h"

enum eEventGeneratorMessageId : int16_t {
    kEgTimerExpired = 0,       // {i16 timer id}, to a one-shot timer's subscriber
    kEgPeriodicTick = 1,       // {i32 period ms}, to a periodic timer's subscriber
    kEgPeriodicStep = 2,       // {}, from the 5 ms tick to the EventGenerator
    kEgStartPeriodicTimer = 5, // {i32 period ms, subscriber}
    kEgStopPeriodicTimer = 6,  // {i32 period ms as started, subscriber}
    kEgStartTimer = 7,         // {i32 delay ms, i16 timer id, subscriber}
    kEgStopTimer = 8,          // {i16 timer id, subscriber}
    kEgStartNavigation = 20,   // {u16 route, u16 leg, u8, u8, u8}
    kEgBroadcastEvent = 46,    // {i32 event number}
    kEgApplyDemoMode = 48,     // {u8 flag}
};

// Slots of the EventGenerator's request table (ids 0..57).
inline constexpr int16_t kEgRequestSlots = 58;

class tEgTimerExpiredMail final : public tMail {
public:
    explicit tEgTimerExpiredMail(int16_t timerId) : tMail(kServiceEventGenerator, kEgTimerExpired), timerId(timerId) {}
    int16_t timerId;
};

class tEgPeriodicTickMail final : public tMail {
public:
    explicit tEgPeriodicTickMail(int32_t periodMs) : tMail(kServiceEventGenerator, kEgPeriodicTick), periodMs(periodMs)
    {
    }
    int32_t periodMs;  // the period the timer runs with (5 or more)
};

class tEgPeriodicStepMail final : public tMail {
public:
    tEgPeriodicStepMail() : tMail(kServiceEventGenerator, kEgPeriodicStep) {}
};

// Ids 5 and 6.
class tEgPeriodicTimerMail final : public tMail {
public:
    tEgPeriodicTimerMail(int16_t id, int32_t periodMs, tMailboxHandle subscriber)
        : tMail(kServiceEventGenerator, id), periodMs(periodMs), subscriber(subscriber)
    {
    }
    int32_t periodMs;
    tMailboxHandle subscriber;
};

class tEgStartTimerMail final : public tMail {
public:
    tEgStartTimerMail(int32_t delayMs, int16_t timerId, tMailboxHandle subscriber)
        : tMail(kServiceEventGenerator, kEgStartTimer), delayMs(delayMs), timerId(timerId), subscriber(subscriber)
    {
    }
    int32_t delayMs;
    int16_t timerId;
    tMailboxHandle subscriber;
};

class tEgStopTimerMail final : public tMail {
public:
    tEgStopTimerMail(int16_t timerId, tMailboxHandle subscriber)
        : tMail(kServiceEventGenerator, kEgStopTimer), timerId(timerId), subscriber(subscriber)
    {
    }
    int16_t timerId;
    tMailboxHandle subscriber;
};

class tEgStartNavigationMail final : public tMail {
public:
    tEgStartNavigationMail(uint16_t route, uint16_t leg, uint8_t chooseNearest, uint8_t firstLegFromPosition,
                           uint8_t suppressPassed)
        : tMail(kServiceEventGenerator, kEgStartNavigation),
          route(route),
          leg(leg),
          chooseNearest(chooseNearest),
          firstLegFromPosition(firstLegFromPosition),
          suppressPassed(suppressPassed)
    {
    }
    uint16_t route;
    uint16_t leg;
    uint8_t chooseNearest;
    uint8_t firstLegFromPosition;
    uint8_t suppressPassed;
};

class tEgBroadcastEventMail final : public tMail {
public:
    explicit tEgBroadcastEventMail(int32_t event) : tMail(kServiceEventGenerator, kEgBroadcastEvent), event(event) {}
    int32_t event;
};

class tEgDemoModeMail final : public tMail {
public:
    explicit tEgDemoModeMail(uint8_t flag) : tMail(kServiceEventGenerator, kEgApplyDemoMode), flag(flag) {}
    uint8_t flag;
};
