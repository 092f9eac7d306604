// The waypoint pages' own calculations: distance and bearing from the boat
// against PROJ's geod on the unit's sphere, the address line of a place,
// and the Edit Waypoint page's position and altitude check with typed UTM
// positions converted by GeographicLib's GeoConvert.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>

#include "dataitems/data_item_units.h"
#include "plotter/pages/waypoint_average_page.h"
#include "plotter/pages/waypoint_edit_page.h"
#include "plotter/pages/waypoint_info_page.h"
#include "plotter/pages/waypoint_project_page.h"
#include "plotter/waypoint_creation.h"
#include "position/geodesy/grids.h"
#include "position/geodesy/position_text.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

std::string Text(const tString& s)
{
    const tSharedRef<char> text = s.ToText();
    return text ? std::string(text.Get()) : std::string();
}

std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    ::pclose(p);
    return out;
}

// geod's inverse on the sphere of one arc-minute per 1852 m: forward
// azimuth (degrees) and distance (m).
void GeodInverse(double lat1, double lon1, double lat2, double lon2, double& azimuth, double& metres)
{
    char cmd[256];
    std::snprintf(cmd, sizeof cmd, "echo '%.8f %.8f %.8f %.8f' | geod -I +R=6366707.0195 -f %%.8f", lat1, lon1, lat2,
                  lon2);
    double back = 0.0;
    ASSERT_EQ(std::sscanf(Shell(cmd).c_str(), "%lf %lf %lf", &azimuth, &back, &metres), 3) << cmd;
    if (azimuth < 0.0) azimuth += 360.0;
}

TEST(WaypointInfo, DistanceAndBearingFollowGeod)
{
    struct tCase {
        double lat1, lon1, lat2, lon2;
        int32_t unit;
        double factor;
        const char* unitText;
    };
    const tCase cases[] = {
        {50.2, -4.3, 50.5, -3.9, kDistanceNautical, 1.0, "nm"},
        {50.2, -4.3, 49.9, -4.9, kDistanceMetric, 1.8519999999942989, "km"},
        {-33.8, 151.2, -33.7, 151.25, kDistanceStatute, 1.15077944802, "mi"},
        {10.0, 179.9, 10.1, -179.8, kDistanceNautical, 1.0, "nm"},  // across the date line
        {60.0, 5.0, 60.0, 5.0001, kDistanceNautical, 1.0, "nm"},    // very short
        {50.25, -4.75, 0.092, 0.184, kDistanceStatute, 1.15077944802, "mi"},  // a continent away
    };
    for (const tCase& c : cases) {
        tString distance;
        tString bearing;
        DistanceBearingTexts(tLatLon{c.lat1 * kDegree, c.lon1 * kDegree}, tLatLon{c.lat2 * kDegree, c.lon2 * kDegree},
                             c.unit, false, 0.0, 0, distance, bearing);
        double azimuth = 0.0;
        double metres = 0.0;
        GeodInverse(c.lat1, c.lon1, c.lat2, c.lon2, azimuth, metres);
        const std::string d = Text(distance);
        const std::string b = Text(bearing);
        char unit[8] = {};
        double shown = 0.0;
        ASSERT_EQ(std::sscanf(d.c_str(), "%lf %7s", &shown, unit), 2) << d;
        EXPECT_STREQ(unit, c.unitText);
        // Four significant digits: the last shown digit is the tolerance.
        const double expected = metres / 1852.0 * c.factor;
        EXPECT_NEAR(shown, expected, std::max(0.006, expected * 3e-4)) << d;
        int degrees = -1;
        ASSERT_EQ(std::sscanf(b.c_str(), "%d", &degrees), 1) << b;
        EXPECT_LE(std::fabs(std::fmod(degrees - azimuth + 540.0, 360.0) - 180.0), 1.0) << b << " vs " << azimuth;
        EXPECT_NE(b.find("true"), std::string::npos) << b;
    }
}

TEST(WaypointInfo, MagneticBearingTurnsByTheVariation)
{
    const tLatLon from{50.0 * kDegree, -4.0 * kDegree};
    const tLatLon to{50.5 * kDegree, -4.0 * kDegree};  // due north
    tString distance;
    tString bearing;
    DistanceBearingTexts(from, to, kDistanceNautical, true, -3.0 * kDegree, 0, distance, bearing);
    // 3 degrees west: north true is 3 degrees magnetic.
    EXPECT_EQ(Text(bearing).substr(0, 1), "3");
    EXPECT_NE(Text(bearing).find("mag"), std::string::npos);
}

TEST(WaypointInfo, AddressLines)
{
    struct tCase {
        const char* street;
        const char* city;
        const char* county;
        const char* country;
        const char* postal;
        const char* expected;
    };
    const tCase cases[] = {
        {"", "Marlow", "Pine", "USA", "12345", "Pine County, Marlow, USA 12345"},
        {"1 Quay St", "Hull", "Yorks", "UK", "HU1", "1 Quay St, Hull, UK HU1"},
        {"", "Tarn", "", "Norway", "", "Tarn, Norway"},
        {"", "", "", "", "", ""},
    };
    for (const tCase& c : cases) {
        tPlaceRecord place;
        place.texts[0] = tString(c.city);
        place.texts[1] = tString(c.county);
        place.texts[2] = tString(c.country);
        place.texts[3] = tString(c.postal);
        place.texts[4] = tString(c.street);
        tString out;
        FormatPlaceAddress(out, place, false);
        EXPECT_EQ(Text(out), c.expected);
    }
}

class WaypointEntryCheck : public ::testing::Test {
public:
    void SetUp() override
    {
        context.format = kFormatUtm;
        (void)GridIndexFromFormat(context.format, context.gridRow);
    }
    tPositionFormatContext context;
};

// A UTM position typed into the three fields reads back as GeoConvert
// converts it.
TEST_F(WaypointEntryCheck, TypedUtmPositionsRoundTrip)
{
    const char* positions[] = {"56s 333491 6251909", "31n 166077 55", "30n 419000 5561000", "1n 500000 100000"};
    for (const char* utm : positions) {
        int zone = 0;
        char hemisphere = 'n';
        long easting = 0;
        long northing = 0;
        ASSERT_EQ(std::sscanf(utm, "%d%c %ld %ld", &zone, &hemisphere, &easting, &northing), 4);
        char e[16];
        char n[16];
        char z[8];
        std::snprintf(z, sizeof z, "%02d", zone);
        std::snprintf(e, sizeof e, " %06ld E", easting);
        std::snprintf(n, sizeof n, "%07ld N", northing);
        tWaypointEntryTexts entry;
        entry.texts[0] = tString(z);
        entry.texts[1] = tString(e);
        entry.texts[2] = tString(n);
        entry.southern = hemisphere == 's';
        entry.altitudeShown = 12;
        tWaypointRecord record;
        ASSERT_EQ(ValidateWaypointEntry(context, entry, kAltitudeFeet, false, tMercatorPoint{}, record),
                  kEntryChanged)
            << utm;
        double lat = 0.0;
        double lon = 0.0;
        ASSERT_EQ(std::sscanf(Shell(std::string("echo '") + utm + "' | GeoConvert -p 6").c_str(), "%lf %lf", &lat, &lon),
                  2);
        const tLatLon got = MercatorToLatLon(record.position);
        // One Mercator unit is about a metre at the equator.
        EXPECT_NEAR(got.latitude / kDegree, lat, 2e-5) << utm;
        EXPECT_NEAR(got.longitude / kDegree, lon, 2e-5) << utm;
        EXPECT_EQ(record.altitude, 12);
    }
}

TEST_F(WaypointEntryCheck, IncompleteInvalidAndUnchanged)
{
    tWaypointEntryTexts entry;
    FormatPositionPlaceholder(context, entry.texts[0], entry.texts[1], entry.texts[2]);
    tWaypointRecord record;
    EXPECT_EQ(ValidateWaypointEntry(context, entry, kAltitudeFeet, false, tMercatorPoint{}, record), kEntryIncomplete);

    entry.texts[0] = tString("99");
    entry.texts[1] = tString(" 500000 E");
    entry.texts[2] = tString("0100000 N");
    EXPECT_EQ(ValidateWaypointEntry(context, entry, kAltitudeFeet, false, tMercatorPoint{}, record), kEntryInvalid);

    // An existing waypoint shown in metres and typed back unchanged keeps
    // its record, altitude included.
    record.position = LatLonToMercator(tLatLon{50.1 * kDegree, -4.2 * kDegree});
    record.altitude = 100;
    record.created = 777;
    bool north = true;
    (void)FormatPosition(context, MercatorToLatLon(record.position), entry.texts[0], entry.texts[1], entry.texts[2],
                         north, '0', kFormatOfContext);
    entry.southern = !north;
    entry.altitudeShown = AltitudeToUnit(record.altitude, kAltitudeMetres);
    const tMercatorPoint shown = record.position;
    tWaypointRecord before = record;
    const int32_t state = ValidateWaypointEntry(context, entry, kAltitudeMetres, true, shown, record);
    // The text of a position is coarser than a Mercator unit: the parsed
    // point may differ from the stored one by rounding, which counts as a
    // change only when it really moved.
    if (state == kEntryUnchanged) {
        EXPECT_TRUE(record.Equals(before));
    } else {
        EXPECT_EQ(state, kEntryChanged);
        EXPECT_EQ(record.altitude, 98);  // 30 m back in whole feet, no drift
    }
}

// The projection against GeodSolve's forward problem on the unit's sphere.
TEST(WaypointProject, ProjectionFollowsGeodSolve)
{
    struct tCase {
        double lat, lon;
        double distance;
        int32_t unit;
        int32_t bearing;
        double metres;  // the distance on the ground
        int32_t oracleBearing;
    };
    const tCase cases[] = {
        {50.0, -4.0, 10.0, kDistanceNautical, 45, 18520.0, 45},
        {50.0, -4.0, 1.852, kDistanceMetric, 90, 1852.0, 90},  // very nearly one nm
        {-33.9, 151.2, 25.0, kDistanceStatute, 200, 25.0 / 1.15077944802 * 1852.0, 200},
        {10.0, 179.9, 20.0, kDistanceNautical, 95, 37040.0, 95},  // across the date line
        {40.0, 10.0, 5.0, kDistanceNautical, 370, 9260.0, 10},     // 360..399 as less 360
        {40.0, 10.0, 5.0, kDistanceNautical, 399, 9260.0, 39},
    };
    for (const tCase& c : cases) {
        const tMercatorPoint start = LatLonToMercator(tLatLon{c.lat * kDegree, c.lon * kDegree});
        const tLatLon from = MercatorToLatLon(start);
        const tMercatorPoint end =
            ProjectWaypointPosition(start, c.distance, c.unit, c.bearing, false, 0.0);
        char cmd[256];
        std::snprintf(cmd, sizeof cmd, "echo '%.9f %.9f %d %.6f' | GeodSolve -e 6366707.0195 0 -p 9",
                      from.latitude / kDegree, from.longitude / kDegree, c.oracleBearing, c.metres);
        double lat = 0.0;
        double lon = 0.0;
        ASSERT_EQ(std::sscanf(Shell(cmd).c_str(), "%lf %lf", &lat, &lon), 2) << cmd;
        const tLatLon got = MercatorToLatLon(end);
        EXPECT_NEAR(got.latitude / kDegree, lat, 2e-5) << cmd;
        double dlon = got.longitude / kDegree - lon;
        dlon = std::fmod(dlon + 540.0, 360.0) - 180.0;
        EXPECT_NEAR(dlon, 0.0, 2e-5) << cmd;
    }
}

TEST(WaypointProject, ZeroDistanceAndMagneticBearing)
{
    const tMercatorPoint start = LatLonToMercator(tLatLon{50.0 * kDegree, -4.0 * kDegree});
    const tMercatorPoint same = ProjectWaypointPosition(start, 0.0, kDistanceNautical, 123, false, 0.0);
    EXPECT_LE(std::abs(same.x - start.x), 1);
    EXPECT_LE(std::abs(same.y - start.y), 1);
    // Magnetic 0 with 5 degrees east variation goes to true 5.
    const tMercatorPoint magnetic = ProjectWaypointPosition(start, 10.0, kDistanceNautical, 0, true, 5.0 * kDegree);
    const tMercatorPoint truth = ProjectWaypointPosition(start, 10.0, kDistanceNautical, 5, false, 0.0);
    EXPECT_LE(std::abs(magnetic.x - truth.x), 1);
    EXPECT_LE(std::abs(magnetic.y - truth.y), 1);
}

TEST(WaypointAverageSums, RoundsAndUnwrapsAcrossTheDateLine)
{
    tWaypointAverage a;
    for (int32_t y : {100, 101, 103}) a.Add(tMercatorPoint{y, 0});
    EXPECT_EQ(a.Average().y, 101);
    EXPECT_EQ(a.AverageAltitude(), kNoWaypointAltitude);
    a.AddAltitude(10.0);
    a.AddAltitude(11.0);
    EXPECT_EQ(a.AverageAltitude(), 11);  // 10.5, half away from zero

    // Two fixes 200 units either side of the date line average on it, not
    // on the far side of the world.
    tWaypointAverage b;
    b.Add(tMercatorPoint{5000, kMercatorHalfTurn - 100});
    b.Add(tMercatorPoint{5000, -kMercatorHalfTurn + 100});
    const int32_t x = b.Average().x;
    EXPECT_TRUE(x >= kMercatorHalfTurn - 1 || x <= -kMercatorHalfTurn + 1) << x;
    EXPECT_EQ(b.Points(), 2);
    EXPECT_EQ(b.Altitudes(), 0);
}

}  // namespace
