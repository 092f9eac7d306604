#include "tides/sun_moon_task.h"

#include <cmath>

#include "foundation/map_coordinates.h"
#include "foundation/math_util.h"
#include "kernel/service_registry.h"
#include "tides/sun_moon.h"

namespace {

constexpr double kHoursPerRadian = 3.819718634205488;  // 12 / pi
constexpr int64_t kDaySeconds = 86400;

// Seconds since 2000 of 00:00 of date's day.
int64_t DayStart(const tDateTime& date)
{
    const int64_t s = date.ToSeconds();
    int64_t dayStart = s - s % kDaySeconds;
    if (s % kDaySeconds < 0) dayStart -= kDaySeconds;
    return dayStart;
}

// A rise or set one moon search found on the local day.
struct tMoonEvent {
    bool found = false;
    double hours = 0.0;      // universal time from 00:00 of the date
    double offMiddle = 0.0;  // hours from the middle of the search's span
};

// Takes a search's rise or set (a time angle from 00:00 universal time of
// date's day, -1 for none; the search's span starts spanStart hours from
// then) when it falls on the local day of date and lies nearer the middle
// of its span than the event kept so far.
void KeepMoonEvent(double angle, double spanStart, int32_t zoneOffset, const tDateTime& date, tMoonEvent& kept)
{
    if (angle == -1.0) return;
    const double hours = angle * kHoursPerRadian;
    const int64_t local = DayStart(date) + zoneOffset + RoundDouble(hours * 3600.0);
    if (local < DayStart(date) || local >= DayStart(date) + kDaySeconds) return;
    const double offMiddle = std::fabs(hours - spanStart - 12.0);
    if (kept.found && kept.offMiddle <= offMiddle) return;
    kept = tMoonEvent{true, hours, offMiddle};
}

}  // namespace

tDateTime HoursToLocalTime(double hours, int32_t zoneOffset, const tDateTime& date)
{
    tDateTime t;
    t.FromSeconds(DayStart(date) + zoneOffset + RoundDouble(hours * 3600.0) + 30);
    t.second = 0;
    return t;
}

void ComputeSunTimes(const tSunMoonArgs& args, tSunMoonReply& reply)
{
    const tLatLon place = MercatorToLatLon(args.position);
    const tSunRiseSet sun = SunRiseSet(args.date.year, args.date.month, args.date.day, place.latitude,
                                       place.longitude, kSunRiseAltitude, true);
    reply.value = sun.flags;
    reply.first = tDateTime();
    reply.second = tDateTime();
    if ((sun.flags & kNoRise) == 0) reply.first = HoursToLocalTime(sun.rise, args.value, args.date);
    if ((sun.flags & kNoSet) == 0) reply.second = HoursToLocalTime(sun.set, args.value, args.date);
}

void ComputeMoonTimes(const tSunMoonArgs& args, tSunMoonReply& reply)
{
    const tLatLon place = MercatorToLatLon(args.position);
    const tMoonDay moon = MoonRiseSetPhase(args.value, args.date.year, args.date.month, args.date.day,
                                           place.latitude, place.longitude);
    // A search covers the 24 hours from midnight of the zone offset's whole
    // hours. It starts at the span's noon and steps a little beyond each
    // pass's answer: for an event in the span's first minutes the step
    // crosses the span's start and wraps to its end, where the moon is a
    // day on, and the search does not settle, so the event is lost (in any
    // zone and season). The local day is therefore searched over three
    // spans 12 hours apart, starting 12 hours before, at and 12 hours after
    // that midnight, which lies less than an hour from the local one: every
    // moment of the local day is within 6 hours of the middle of one of
    // them, where its search finds the event. A day's rise or set is the one
    // on the local day that lies nearest the middle of its search's span;
    // none, and the day has none.
    const int32_t whole = args.value - args.value % 3600;
    tMoonEvent rise;
    tMoonEvent set;
    for (const int32_t shift : {-12 * 3600, 0, 12 * 3600}) {
        const tMoonDay day = shift == 0 ? moon
                                        : MoonRiseSetPhase(whole + shift, args.date.year, args.date.month,
                                                           args.date.day, place.latitude, place.longitude);
        const double spanStart = -(whole + shift) / 3600.0;
        KeepMoonEvent(day.rise, spanStart, args.value, args.date, rise);
        KeepMoonEvent(day.set, spanStart, args.value, args.date, set);
    }
    reply.value = 0;
    reply.first = tDateTime();
    reply.second = tDateTime();
    if (rise.found) {
        reply.first = HoursToLocalTime(rise.hours, args.value, args.date);
    } else {
        reply.value |= kNoRise;
    }
    if (set.found) {
        reply.second = HoursToLocalTime(set.hours, args.value, args.date);
    } else {
        reply.value |= kNoSet;
    }
    reply.number = moon.illumination;
    reply.flag = (moon.nextPhase == kFirstQuarter || moon.nextPhase == kFullMoon) ? 1 : 0;
}

void SunMoonDispatch(tSharedRef<tMail>& mail)
{
    if (mail == nullptr || mail->service != kServiceSunMoon) return;
    if (mail->id != kSunMoonRequestA && mail->id != kSunMoonRequestB) return;
    const auto* request = dynamic_cast<const tSunMoonRequest*>(mail.Get());
    if (request == nullptr) return;
    const bool sun = mail->id == kSunMoonRequestA;
    tSharedRef<tSunMoonReply> reply = tSharedRef<tSunMoonReply>::New(sun ? kSunMoonReplyA : kSunMoonReplyB);
    if (!reply) return;
    reply->tag = static_cast<int16_t>(request->tag);
    if (sun) {
        ComputeSunTimes(request->args, *reply);
    } else {
        ComputeMoonTimes(request->args, *reply);
    }
    (void)MailboxSend(request->reply, reply, kMailCallTimeoutMs);
}

void SunMoonTask(tInitServerSetup* setup)
{
    // Kept for the run: the registry names the mailbox by its handle only.
    static tMailbox* mailbox = new tMailbox;
    InitServerAttach(setup, *mailbox, kServiceSunMoon, SunMoonDispatch);
}
