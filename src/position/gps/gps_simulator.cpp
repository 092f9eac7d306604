/*
 * Keeps a simulated position moving and turns it into fix records. Apply copies saved settings in,
 * Feed overwrites the motion state with outside positions, and Step dead-reckons and builds a
 * record. Feed and Step share feedDeadline: Step leaves a fed position alone until that time has
 * come. Step must run once a second, as it measures no elapsed time.
 */
#include "position/gps/gps_simulator.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kHalfPi = std::numbers::pi / 2;

// Whether the tick time has reached the deadline (across the 2^32 wrap).
bool Reached(uint32_t nowMs, uint32_t deadlineMs)
{
    // The signed difference holds while the times lie within 2^31 ms: now 16 against a deadline of
    // 4294967280 gives 32, so reached.
    return static_cast<int32_t>(nowMs - deadlineMs) >= 0;
}

}  // namespace

void tGpsSimulatorGroup::Apply(const tGpsSimulatorSettings& settings)
{
    // A position saved while the simulator runs does not move it.
    if (on == 0 && settings.on != 0) position = settings.position;
    selfDriven = settings.selfDriven;
    heading = settings.course;
    speed = settings.speed;
    altitude = settings.altitude;
    on = settings.on;
    courseTrust = 1;
    fixValid = 1;
}

// Altitude is not written, so the caller's value stays.
void tGpsSimulatorGroup::SettingsForFeed(const tSimulatorFeed& feed, tGpsSimulatorSettings& settings)
{
    settings.position = feed.position;
    settings.course = feed.course;
    settings.speed = feed.speed;
    settings.on = 1;
    settings.selfDriven = 0;
}

bool tGpsSimulatorGroup::Feed(const tSimulatorFeed& feed, uint32_t nowMs, const tHeadingSmoother& smooth)
{
    bool taken = false;
    if (on != 0 && selfDriven == 0 && std::fabs(feed.position.latitude) <= std::numbers::pi &&
        std::fabs(feed.position.longitude) <= std::numbers::pi && std::fabs(feed.speed) < 5000.0f &&
        std::fabs(feed.altitude) < 60000.0f) {
        position = feed.position;
        // An invalid feed sticks until Step sets fixValid back to 1, so a valid feed later in the
        // same second does not hide it.
        fixValid = (fixValid != 0 && feed.valid != 0) ? 1 : 0;
        heading = smooth ? smooth(feed.speed, feed.course, LatLonToMercator(position), feed.courseTrust)
                         : static_cast<double>(feed.course);
        courseTrust = feed.courseTrust;
        altitude = feed.altitude;
        speed = feed.speed;
        taken = true;
    }
    feedDeadline = nowMs + kSimulatorFeedHoldMs;
    return taken;
}

bool tGpsSimulatorGroup::Step(uint32_t nowMs, uint8_t fresh, tGpsFixRecord& out)
{
    if (on == 0) return false;
    if (selfDriven != 0 || Reached(nowMs, feedDeadline)) {
        fixValid = 1;
        const double step = speed * kRadiansPerKnotSecond;
        const double latitude = position.latitude + std::cos(heading) * step;
        if (latitude >= kHalfPi) {
            // At a pole the longitude stays as it was, which avoids dividing by a cosine of zero.
            position.latitude = kHalfPi;
        } else if (latitude <= -kHalfPi) {
            position.latitude = -kHalfPi;
        } else {
            position.latitude = latitude;
            // Meridians converge: at latitude 60 degrees the cosine is 0.5, so an eastward step
            // spans twice the longitude angle.
            position.longitude += std::sin(heading) * step / std::cos(latitude);
        }
        NormaliseLatLon(position);
    }
    out = tGpsFixRecord{};
    out.fresh = fresh;
    out.valid = fixValid;
    out.courseTrust = courseTrust;
    out.differential = 0;
    out.simulated = 1;
    out.spare = 1;
    out.position = position;
    out.altitude = altitude;
    out.speed = speed;
    out.heading = heading;
    out.climbRate = 0.0;
    out.epe = 0.0;
    out.fixQuality = 0;
    fixValid = 1;
    return true;
}
