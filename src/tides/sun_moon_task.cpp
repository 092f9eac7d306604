#include "tides/sun_moon_task.h"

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

// A moon search's rise or set (a time angle from 00:00 universal time of
// searched's day, -1 for none) in local time, when it falls on the local
// day of date.
bool MoonEventOn(double angle, const tDateTime& searched, int32_t zoneOffset, const tDateTime& date, tDateTime& out)
{
    if (angle == -1.0) return false;
    const double hours = angle * kHoursPerRadian;
    const int64_t local = DayStart(searched) + zoneOffset + RoundDouble(hours * 3600.0);
    if (local < DayStart(date) || local >= DayStart(date) + kDaySeconds) return false;
    out = HoursToLocalTime(hours, zoneOffset, searched);
    return true;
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
    // The searches cover the 24 hours from midnight of the zone's whole
    // hours. In a zone with a part hour the local day is off that span by
    // the part: the span's first minutes belong to the day before (a zone
    // behind universal time) or its last ones to the day after, and the rest
    // of the local day lies in the next or the previous date's span. A
    // day's rise or set is the one of either span that falls on the day;
    // neither, and the day has none.
    const int32_t part = args.value % 3600;
    tDateTime neighbour = args.date;
    tMoonDay other;
    if (part != 0) {
        neighbour.FromSeconds(args.date.ToSeconds() + (part < 0 ? kDaySeconds : -kDaySeconds));
        other = MoonRiseSetPhase(args.value, neighbour.year, neighbour.month, neighbour.day, place.latitude,
                                 place.longitude);
    }
    reply.value = 0;
    reply.first = tDateTime();
    reply.second = tDateTime();
    if (!MoonEventOn(moon.rise, args.date, args.value, args.date, reply.first) &&
        !MoonEventOn(other.rise, neighbour, args.value, args.date, reply.first)) {
        reply.value |= kNoRise;
    }
    if (!MoonEventOn(moon.set, args.date, args.value, args.date, reply.second) &&
        !MoonEventOn(other.set, neighbour, args.value, args.date, reply.second)) {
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
