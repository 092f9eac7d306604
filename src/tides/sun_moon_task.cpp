#include "tides/sun_moon_task.h"

#include "foundation/map_coordinates.h"
#include "foundation/math_util.h"
#include "kernel/service_registry.h"
#include "tides/sun_moon.h"

namespace {

constexpr double kHoursPerRadian = 3.819718634205488;  // 12 / pi

}  // namespace

tDateTime HoursToLocalTime(double hours, int32_t zoneOffset, const tDateTime& date)
{
    const int64_t s = date.ToSeconds();
    int64_t dayStart = s - s % 86400;
    if (s % 86400 < 0) dayStart -= 86400;
    tDateTime t;
    t.FromSeconds(dayStart + zoneOffset + RoundDouble(hours * 3600.0) + 30);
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
    reply.value = 0;
    reply.first = tDateTime();
    reply.second = tDateTime();
    if (moon.rise == -1.0) {
        reply.value |= kNoRise;
    } else {
        reply.first = HoursToLocalTime(moon.rise * kHoursPerRadian, args.value, args.date);
    }
    if (moon.set == -1.0) {
        reply.value |= kNoSet;
    } else {
        reply.second = HoursToLocalTime(moon.set * kHoursPerRadian, args.value, args.date);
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
