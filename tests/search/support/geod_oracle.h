// geod (proj-bin) as the oracle of the search tests: inverse geodesics on
// the unit's sphere of 6366707.0195 m, one sea mile per arc minute.
#pragma once

#include <array>
#include <vector>

struct tGeodLine {
    double azimuthDeg = 0;  // at the first point, -180..180
    double nm = 0;
};

// One line per {lat1, lon1, lat2, lon2} (degrees); empty when geod could
// not be run.
std::vector<tGeodLine> GeodInverse(const std::vector<std::array<double, 4>>& pairs);
