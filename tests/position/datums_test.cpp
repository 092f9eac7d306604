// Datum shifts against PROJ's standard Molodensky (fixtures/molodensky.txt,
// made by fixtures/make_geodesy_fixtures.py) and the tables' fixed rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>

#include "position/geodesy/datums.h"
#include "position/support/geodesy_fixtures.h"

namespace {

constexpr double kDegree = 3.141592653589793 / 180.0;

TEST(GeodesyDatums, TablesHoldTheRowsOthersIndex)
{
    EXPECT_STREQ(kDatums[0].name, "WGS 84 - Default");
    EXPECT_EQ(kDatums[0].ellipsoid, 20);
    EXPECT_STREQ(kDatums[191].name, "Zanderij - Suriname");
    EXPECT_EQ(kDatums[191].dZ, -358);
    // Names are kept as the unit shows them, slips included.
    EXPECT_STREQ(kDatums[84].name, "Johnston Island 1961 - JohnstonIsland");
    EXPECT_EQ(kDatums[88].dY, 1777);
    EXPECT_EQ(kDatums[132].ellipsoid, 0);
    for (const tDatum& d : kDatums) {
        EXPECT_GE(d.ellipsoid, 0);
        EXPECT_LT(d.ellipsoid, kEllipsoidCount);
        EXPECT_GT(std::strlen(d.name), 3u);
    }
    EXPECT_EQ(kEllipsoids[20].semiMajorAxis, 6378137.0);
    EXPECT_EQ(kEllipsoids[20].inverseFlattening, 298.257223563);
    EXPECT_EQ(kEllipsoids[25].inverseFlattening, 298.257);
}

TEST(GeodesyDatums, ShiftMatchesProjMolodensky)
{
    int32_t rows = 0;
    for (const std::string& line : GeodesyFixtureRows("molodensky.txt")) {
        std::istringstream fields(line);
        int32_t datum = 0, toWgs84 = 0;
        double lat = 0, lon = 0, lat2 = 0, lon2 = 0;
        fields >> datum >> toWgs84 >> lat >> lon >> lat2 >> lon2;
        tLatLon p{lat * kDegree, lon * kDegree};
        if (toWgs84) {
            DatumToWgs84(datum, p);
        } else {
            DatumFromWgs84(datum, p);
        }
        EXPECT_NEAR(p.latitude, lat2 * kDegree, 1e-9) << line;
        EXPECT_NEAR(p.longitude, lon2 * kDegree, 1e-9) << line;
        ++rows;
    }
    EXPECT_GT(rows, 300);
}

TEST(GeodesyDatums, EdgeCases)
{
    // Datum 0, and an index a damaged record could hold, leave even an
    // unnormalised position exactly as it is.
    for (int32_t datum : {0, -1, 192, 1000}) {
        tLatLon p{2.0, 7.0};
        DatumFromWgs84(datum, p);
        EXPECT_EQ(p.latitude, 2.0);
        EXPECT_EQ(p.longitude, 7.0);
        DatumToWgs84(datum, p);
        EXPECT_EQ(p.latitude, 2.0);
        EXPECT_EQ(p.longitude, 7.0);
    }

    // A round trip through datum 1 lands close to, not on, the start.
    const tLatLon start{40.0 * kDegree, -100.0 * kDegree};
    tLatLon p = start;
    DatumFromWgs84(1, p);
    EXPECT_GT(std::fabs(p.latitude - start.latitude) + std::fabs(p.longitude - start.longitude), 1e-6);
    DatumToWgs84(1, p);
    EXPECT_NEAR(p.latitude, start.latitude, 1e-8);
    EXPECT_NEAR(p.longitude, start.longitude, 1e-8);
    EXPECT_FALSE(p.Equals(start));

    // On a pole only the latitude moves.
    tLatLon pole{3.141592653589793 / 2.0, 0.5};
    MolodenskyShift(6378206.4, 294.9786982, -8, 160, 176, pole, true);
    EXPECT_EQ(pole.longitude, 0.5);

    // WGS 72 carries no shifts: only the ellipsoid difference moves it, and
    // the longitude not at all.
    tLatLon wgs72{45.0 * kDegree, 10.0 * kDegree};
    DatumFromWgs84(189, wgs72);
    EXPECT_NE(wgs72.latitude, 45.0 * kDegree);
    EXPECT_NEAR(wgs72.latitude, 45.0 * kDegree, 1e-6);
    EXPECT_EQ(wgs72.longitude, 10.0 * kDegree);
}

}  // namespace
