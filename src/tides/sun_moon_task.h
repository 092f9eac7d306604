// The SunMoon server (service 21), an init-only server: request 2 answers
// the day's sunrise and sunset (reply 0), request 3 the moonrise, moonset,
// illuminated fraction and waxing flag (reply 1), all in local time. Mail of
// another service or another id is ignored.
#pragma once

#include <cstdint>

#include "foundation/date_time.h"
#include "kernel/init_server.h"
#include "tides/sun_moon_client.h"

// Set-up function (from the task table).
void SunMoonTask(tInitServerSetup* setup);

// The server's mail handler.
void SunMoonDispatch(tSharedRef<tMail>& mail);

// The answers of requests 2 and 3 without the post: the reply's fields
// (first = rise, second = set, value = flags; for the moon number = the
// illuminated fraction and flag = waxing).
void ComputeSunTimes(const tSunMoonArgs& args, tSunMoonReply& reply);
void ComputeMoonTimes(const tSunMoonArgs& args, tSunMoonReply& reply);

// The local time of `hours` of universal time from 00:00 of date's day,
// rounded to the minute (seconds 0); a time before 2000 gives 00:00:00 on
// 1 January 2000.
[[nodiscard]] tDateTime HoursToLocalTime(double hours, int32_t zoneOffset, const tDateTime& date);
