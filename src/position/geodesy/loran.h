// Loran-C time differences: a position shown as the two TDs a Loran receiver
// would measure there for the context's chain (GRI) and two secondaries, and
// two TDs turned back into a position.
#pragma once

#include <cstdint>

#include "position/geodesy/coordinate_settings.h"
#include "foundation/map_coordinates.h"

struct tLoranSecondary {
    char letter;
    double latitude;   // radians, WGS 84
    double longitude;  // radians, WGS 84
    // Microseconds the secondary waits after the master's signal reaches it.
    double codingDelay;
};

struct tLoranChain {
    int16_t gri;  // group repetition interval, the chain's number
    const char* name;
    double masterLatitude;
    double masterLongitude;
    int16_t secondaryCount;  // 2..5
    tLoranSecondary secondaries[5];
};

inline constexpr int32_t kLoranChainCount = 28;
extern const tLoranChain kLoranChains[kLoranChainCount];

// The master and the two chosen secondaries of the context's chain, shifted
// to the context's datum, with the secondaries' coding delays. False when
// no chain has the GRI or a letter (matched exactly) is not in the chain.
bool LoranChainStations(const tPositionFormatContext& context, tLatLon& master, tLatLon& secondary1,
                        tLatLon& secondary2, double& codingDelay1, double& codingDelay2);

// Ground-wave travel time in microseconds between two points on the ellipsoid
// of the context's datum: Sodano's second-order geodesic distance, the speed
// of light in air and the secondary phase correction for a sea path. The
// azimuth at `from` (0..2 pi) is written too.
double LoranTravelTime(const tPositionFormatContext& context, const tLatLon& from, const tLatLon& to, double& azimuth);

// The two TDs (microseconds) of a position already on the context's datum.
bool LoranTdFromPosition(const tPositionFormatContext& context, const tLatLon& position, double& td1, double& td2);

// The position (on the context's datum) whose TDs are td1 and td2, by
// LoranSolvePosition from a first guess between the baselines. The position
// is written whenever the chain is known, also when the solve fails.
bool LoranPositionFromTds(const tPositionFormatContext& context, tLatLon& position, double td1, double td2);

// Up to 25 linearised steps from the position in place until both
// corrections are within 2 m. False when they are not met within 24 steps,
// or when the two lines of position do not cross (the same secondary twice,
// or the stations in line with the position) so that no step can be taken.
bool LoranSolvePosition(const tPositionFormatContext& context, tLatLon& position, const tLatLon& master,
                        const tLatLon& secondary1, const tLatLon& secondary2, double totalDelay1, double totalDelay2,
                        double td1, double td2);
