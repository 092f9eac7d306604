/*
 * Converts positions on the context's datum to and from national grid, UTM and MGRS coordinates.
 * Each national grid is one table row with its origin, scale, offsets, bounds and projection pair;
 * the forward path projects, scales and adds the offsets, while the inverse checks the bounds
 * first and then undoes those steps. UTM runs the transverse Mercator projection about a central
 * meridian derived from the zone. The MGRS column and row letters work on the result of
 * UtmForward, so that call comes first.
 */
#include "position/geodesy/grids.h"

#include <cmath>

#include "foundation/math_util.h"
#include "position/geodesy/angles.h"

namespace {

constexpr double kUtmScale = 0.9996;
// The reciprocal of kUtmScale, so that UtmInverse can multiply; the two have to change together.
constexpr double kUtmInverseScale = 1.0004001600640255;

// Finnish similarity transform.
constexpr double kFinnishRotation = 4.4173e-6;
constexpr double kFinnishScale = 1.0000021251;
constexpr double kFinnishInverseScale = 0.9999978749045161;
constexpr double kFinnishShiftE = 132.49;
constexpr double kFinnishShiftN = 132.858;

bool InsideBounds(const tGridDefinition& g, double easting, double northing)
{
    return g.minimumEasting <= easting && easting <= g.maximumEasting && g.minimumNorthing <= northing &&
           northing <= g.maximumNorthing;
}

int32_t RoundClamped(double v)
{
    if (!(v >= -2147483648.0)) v = -2147483648.0;  // NaN too
    if (v > 2147483647.0) v = 2147483647.0;
    return RoundDouble(v);
}

double UtmCentralMeridian(int32_t zone)
{
    // Zone 1 gives -177, zone 31 gives 3 and zone 60 gives 177 degrees; the wraps below matter
    // just for numbers outside 1..60.
    double degrees = zone * 6.0 - 183.0;
    if (degrees > 180.0) degrees -= 360.0;
    if (degrees < -180.0) degrees += 360.0;
    return DegreesToRadians(degrees);
}

}  // namespace

// The row order is fixed: GridIndexFromFormat uses format minus kFormatFirstGrid as the index, and
// the Finnish grid must stay at kGridFinnish. Both minimum bounds come before both maximum bounds
// in a row.
const tGridDefinition kGridDefinitions[kGridCount] = {
    {"British Grid", DegreesToRadians(49.0), DegreesToRadians(-2.0), 400000, -100000, 0.9996012717, 0, 0, 700000,
     1200000, 132, TransverseMercatorForward, TransverseMercatorInverse},
    {"Irish Grid", DegreesToRadians(53.5), DegreesToRadians(-8.0), 200000, 250000, 1.000035, 0, 0, 500000, 500000, 81,
     TransverseMercatorForward, TransverseMercatorInverse},
    {"Finnish Grid", 0.0, DegreesToRadians(27.0), 3500000, 0, 1.0, 2000000, 5000000, 5000000, 9000000, 0,
     TransverseMercatorForward, TransverseMercatorInverse},
    {"German Grid", 0.0, 0.0, 500000, 0, 1.0, 0, 4000000, 9999999, 8000000, 142, ZonedTmForward, ZonedTmInverse},
    {"New Zealand Grid", DegreesToRadians(-41.0), DegreesToRadians(173.0), 2510000, 6023150, 1.0, 1000000, 4000000,
     3999999, 7999999, 68, NzmgForward, NzmgInverse},
    {"Swedish Grid", 0.0, DegreesToRadians(15.80827778), 1500000, 0, 1.0, 0, 5000000, 3000000, 9000000, 158,
     TransverseMercatorForward, TransverseMercatorInverse},
    {"Swiss Grid", DegreesToRadians(46.95240556), DegreesToRadians(7.439583333), 600000, 200000, 1.0, 0, 0, 999999,
     999999, 44, SwissObliqueForward, SwissObliqueInverse},
    {"Taiwan Grid", 0.0, DegreesToRadians(121.0), 250000, 0, 0.9999, 0, 0, 500000, 9000000, 76,
     TransverseMercatorForward, TransverseMercatorInverse},
    {"Greek Grid", 0.0, DegreesToRadians(24.0), 500000, 0, 0.9996, 0, 3000000, 1000000, 5000000, 2,
     TransverseMercatorForward, TransverseMercatorInverse},
};

bool GridIndexFromFormat(int32_t format, int32_t& row)
{
    if (format >= kFormatFirstGrid && format <= kFormatLastGrid) {
        row = format - kFormatFirstGrid;
        return true;
    }
    // FormatGrid and ParseGrid ignore the result, so row has to hold a valid index here too.
    row = 0;
    return false;
}

bool GridForward(const tPositionFormatContext& context, int32_t row, const tLatLon& position, int32_t& easting,
                 int32_t& northing)
{
    const tGridDefinition& g = kGridDefinitions[row];
    const tProjectedPoint p = g.forward(context, tLatLon{g.originLatitude, g.centralMeridian}, position);
    double e = p.x * g.scale + g.falseEasting;
    double n = p.y * g.scale + g.falseNorthing;
    if (row == kGridFinnish) {
        e = n * kFinnishRotation + e * kFinnishScale + kFinnishShiftE;
        n = n * kFinnishScale - e * kFinnishRotation + kFinnishShiftN;
    }
    easting = RoundClamped(e);
    northing = RoundClamped(n);
    // The bounds are tested on the unrounded values: a British easting of 700000.3 is refused
    // although it rounds to the bound 700000.
    return InsideBounds(g, e, n);
}

bool GridInverse(const tPositionFormatContext& context, int32_t row, tLatLon& position, int32_t easting,
                 int32_t northing)
{
    const tGridDefinition& g = kGridDefinitions[row];
    if (!InsideBounds(g, easting, northing)) return false;
    double e = easting;
    double n = northing;
    if (row == kGridFinnish) {
        // The shift comes off before the rotation is undone, and this northing is kept apart
        // because both following lines need it.
        const double n1 = n - kFinnishShiftN;
        e = (e - kFinnishShiftE) * kFinnishInverseScale - n1 * kFinnishRotation;
        n = n1 * kFinnishInverseScale + e * kFinnishRotation;
    }
    const double x = (e - g.falseEasting) / g.scale;
    const double y = (n - g.falseNorthing) / g.scale;
    position = g.inverse(context, tLatLon{g.originLatitude, g.centralMeridian}, x, y);
    return true;
}

bool UtmForward(const tPositionFormatContext& context, const tLatLon& position, tUtmPosition& utm)
{
    const double latitude = position.latitude;
    // NaN, and longitudes no normalised position has, are refused too.
    if (!(latitude <= kUtmNorthLimit && latitude >= kUtmSouthLimit)) return false;
    if (!(std::fabs(position.longitude) <= kPi)) return false;
    const double longitudeDegrees = RadiansToDegrees(position.longitude);
    const double latitudeDegrees = RadiansToDegrees(latitude);
    int32_t zone;
    // Here the odd zones 31 to 37 are widened and 32, 34 and 36 drop out: 78 N 10 E gets zone 33,
    // where the six-degree rule would give 32.
    if (latitudeDegrees > 72.0 && latitudeDegrees < 84.0 && longitudeDegrees > 0.0 && longitudeDegrees < 42.0) {
        zone = longitudeDegrees < 9.0 ? 31 : longitudeDegrees < 21.0 ? 33 : longitudeDegrees < 33.0 ? 35 : 37;
    } else if (latitudeDegrees > 56.0 && latitudeDegrees < 64.0 && longitudeDegrees > 0.0 && longitudeDegrees < 12.0) {
        zone = longitudeDegrees < 3.0 ? 31 : 32;
    } else {
        // The longitude check above keeps the sum positive, so the cast rounds down: 7 E gives 187
        // / 6 + 1 = 32.17, zone 32.
        zone = static_cast<int32_t>((longitudeDegrees + 180.0) / 6.0 + 1.0);
        // +180 degrees is the same meridian as -180: zone 1, not 61.
        if (zone > 60) zone = 1;
    }
    const tProjectedPoint p = TransverseMercatorForward(context, tLatLon{0.0, UtmCentralMeridian(zone)}, position);
    utm.zone = static_cast<int16_t>(zone);
    utm.easting = RoundDouble(p.x * kUtmScale) + 500000;
    utm.northing = RoundDouble(p.y * kUtmScale);
    utm.hemisphere = 1;
    // The sign of the rounded northing decides the hemisphere, so a northing that rounds to 0
    // counts as north; -1000 becomes 9999000 south.
    if (utm.northing < 0) {
        utm.northing += 10000000;
        utm.hemisphere = 0;
    }
    return true;
}

void UtmInverse(const tPositionFormatContext& context, tLatLon& position, int32_t easting, int32_t northing,
                int32_t zone, uint8_t hemisphere)
{
    // A southern northing first loses the 10000000 that UtmForward added; a hemisphere value other
    // than 1 is taken as south.
    const double y = (hemisphere == 1 ? northing : northing - 1e7) * kUtmInverseScale;
    const double x = (easting - 500000.0) * kUtmInverseScale;
    position = TransverseMercatorInverse(context, tLatLon{0.0, UtmCentralMeridian(zone)}, x, y);
}

char MgrsBandLetter(double latitude)
{
    const double degrees = RadiansToDegrees(latitude);
    // Bands are eight degrees high and start with C at 80 S: 50 N gives 2 + 16 = 18, the letter U.
    // The cap at 21 lets X run on past 80 N.
    int32_t index = 2 - static_cast<int32_t>(-(degrees + 80.0) * 0.125);
    if (index > 21) index = 21;
    if (index < 0) index = 0;
    return kMgrsLetters[index];
}

char MgrsColumnLetter(const tUtmPosition& utm)
{
    // Eight letters per zone, repeating after three zones: zone 32 with easting 691000 gives 8 + 5
    // = 13, the letter P.
    int32_t index = ((utm.zone - 1) % 3) * 8 + (utm.easting - 100000) / 100000;
    if (index < 0) index = 0;
    if (index >= kMgrsLetterCount) index = kMgrsLetterCount - 1;
    return kMgrsLetters[index];
}

char MgrsRowLetter(const tUtmPosition& utm, int32_t format)
{
    // Rows repeat after 20 letters, or 2000 km, and even zones start five letters on: northing
    // 5400000 gives 14 (Q) in zone 31 and 59 % 20 = 19 (V) in zone 32.
    const int32_t index =
        (utm.northing / 100000 + (utm.zone % 2 == 0 ? 5 : 0) + (format == kFormatMgrsPlus10 ? 10 : 0)) % 20;
    return kMgrsLetters[index];
}

namespace {

char SquareLetter(int32_t index)
{
    return index >= 0 && index < kSquareLetterCount ? kSquareLetters[index] : '\0';
}

}  // namespace

bool BritishGridLetters(int32_t easting, int32_t northing, char letters[2])
{
    // The + 7 puts the grid origin on S. Easting 530000 and northing 180000 give 8 (T) and then 1
    // * 5 + 0 = 5 (Q).
    letters[0] = SquareLetter((northing / 500000) * 5 + easting / 500000 + 7);
    letters[1] = SquareLetter(((northing / 100000) % 5) * 5 + (easting / 100000) % 5);
    return letters[0] != '\0' && letters[1] != '\0';
}

char IrishGridLetter(int32_t easting, int32_t northing)
{
    // The grid's upper bounds (500000) lie on the edge of a square that has
    // no letter.
    if (easting < 0 || easting >= 500000 || northing < 0 || northing >= 500000) return '\0';
    return SquareLetter((northing / 100000) * 5 + easting / 100000);
}
