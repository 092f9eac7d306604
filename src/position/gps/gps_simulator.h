// The GPS simulator: a dead-reckoned position that replaces the receiver,
// either self-driven from its course and speed or fed with positions by a
// playback, stepping on its own when no feed came for 5 seconds.
//
// tGpsSimulatorGroup is the simulator member group of the GPS state; its owner
// calls it under the state's mutex and passes the tick time in. The GPS
// client's FeedSimulatorFix runs, in the caller's task:
//   1. while the state's start countdown is above 0: nothing;
//   2. simulator off: LoadSimulatorSettings, SettingsForFeed, then the client's
//      SaveSimulatorSettings (store and Apply), which switches it on fed;
//   3. locked: Feed(feed, now, the state's heading smoothing).
// The once-a-second step runs Step; a built record then gets its rate of
// turn and is published with an EPE of 0.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/map_coordinates.h"
#include "position/gps/gps_records.h"
#include "position/gps/gps_settings.h"

// Radians of latitude one knot covers in one second on the sphere of
// radius 6356752.3142 m.
inline constexpr double kRadiansPerKnotSecond = 8.092881695164865e-8;
// A feed holds off the self-step for this long.
inline constexpr uint32_t kSimulatorFeedHoldMs = 5000;

// A fed position.
struct tSimulatorFeed {
    tLatLon position;      // radians
    uint8_t valid = 0;
    float course = 0.0f;   // radians
    float speed = 0.0f;    // knots
    float altitude = 0.0f; // feet
    uint8_t courseTrust = 0;
};

// The heading smoothing of the fix processing: (speed, course, position,
// course-trust) -> the heading to publish.
using tHeadingSmoother = std::function<double(double speed, double course, const tMercatorPoint& point,
                                              uint8_t courseTrust)>;

struct tGpsSimulatorGroup {
    tLatLon position;
    double altitude = 0.0;     // feet
    uint8_t courseTrust = 0;
    double heading = 0.0;      // radians
    double speed = 0.0;        // knots
    uint8_t on = 0;
    uint8_t selfDriven = 0;
    uint32_t feedDeadline = 0; // tick ms
    uint8_t fixValid = 0;

    // The settings just saved: a simulator switched on takes their position
    // (one already running keeps its own); self-driven, course, speed,
    // altitude and on are taken; course-trust and fix-valid set.
    void Apply(const tGpsSimulatorSettings& settings);

    // Settings that switch the simulator on in fed mode at the fed
    // position, course and speed.
    static void SettingsForFeed(const tSimulatorFeed& feed, tGpsSimulatorSettings& settings);

    // Takes a feed while the simulator runs fed and the feed lies within
    // bounds (|lat|, |lon| <= pi, |speed| < 5000 kn, |altitude| < 60000 ft);
    // the self-step is held off for 5 s in every case. True when taken.
    bool Feed(const tSimulatorFeed& feed, uint32_t nowMs, const tHeadingSmoother& smooth);

    // One second: moves the position when self-driven or when the feed hold
    // has passed, and builds the simulated fix record (rate of turn left to
    // the caller) with the given fresh flag. False (nothing built) while off.
    bool Step(uint32_t nowMs, uint8_t fresh, tGpsFixRecord& out);
};
