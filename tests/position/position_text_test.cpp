// Position texts: a table of positions through every format (pad '0') and
// back, the texts of UTM and MGRS against GeoConvert (fixtures/utm.txt), the
// grids against PROJ's values (fixtures/grids.txt), hand-worked map-fix and
// Loran rows, placeholders, letters and the coordinate settings record.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "foundation/collation.h"
#include "foundation/streams.h"
#include "position/geodesy/coordinate_settings.h"
#include "position/geodesy/datums.h"
#include "position/geodesy/grids.h"
#include "position/geodesy/position_text.h"
#include "position/support/geodesy_fixtures.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegree = kPi / 180.0;

// A narrow (page 0) rendering of a line; other pages show as '?'.
std::string Text(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) {
        const tWideChar c = *s.CharAt(i);
        out += c.page == 0 ? static_cast<char>(c.code) : '?';
    }
    return out;
}

tPositionFormatContext Context(int32_t format, int32_t datum = 0)
{
    tPositionFormatContext context;
    context.format = format;
    (void)GridIndexFromFormat(format, context.gridRow);
    context.datum = datum;
    return context;
}

struct tLines {
    tString l1, l2, l3;
    bool north = false;
    int32_t result = -1;
};

tLines Format(const tPositionFormatContext& context, const tLatLon& p, char pad = '0')
{
    tLines lines;
    lines.result = FormatPosition(context, p, lines.l1, lines.l2, lines.l3, lines.north, pad, kFormatOfContext);
    return lines;
}

double LongitudeGap(double a, double b)
{
    double d = std::fabs(a - b);
    if (d > kPi) d = 2.0 * kPi - d;
    return d;
}

// Positions of both hemispheres, the date line, the poles, zone and band
// edges, southern Norway and Svalbard (degrees).
struct tPlace {
    double lat, lon;
};
constexpr tPlace kPlaces[] = {
    {51.4778, -0.0015},   {-33.8568, 151.2153}, {40.6892, -74.0445}, {-0.0001, 0.0001},  {0.0, 180.0},
    {-45.0, -180.0},      {12.0, 179.9999},     {-16.5, -179.9999},  {89.5, 45.0},       {-79.99, -60.0},
    {83.99, 10.0},        {60.0, 5.0},          {56.5, 3.5},         {78.2, 15.6},       {79.0, 32.9},
    {71.99, -8.0},        {72.0, 25.0},         {-8.0001, 36.0},     {8.0, -6.0001},     {47.3769, 8.5417},
    {-41.2865, 174.7762}, {64.1466, -21.9426},  {25.033, 121.5654},  {37.9838, 23.7275}, {60.1699, 24.9384},
};

// Worst error (radians of arc) of the text of each format with pad '0'.
double Resolution(int32_t format)
{
    switch (format) {
    case kFormatDegrees:
        return 0.5e-5 * kDegree;
    case kFormatDegreesMinutes:
        return 0.0005 / 60.0 * kDegree;
    case kFormatDegreesMinutesSeconds:
        return 0.05 / 3600.0 * kDegree;
    default:
        return 1.0 / 6.35e6;  // a metre
    }
}

// True when the format can show the place: UTM and MGRS between 80 S and
// 84 N; the grids where they lie inside the bounds and, for the Transverse
// Mercator grids, within 4.5 degrees of the meridian (further out the
// series itself drifts by metres).
bool Shows(int32_t format, const tPlace& place, const tLines& lines)
{
    if (format >= kFormatUtm && format <= kFormatMgrsPlus10) return place.lat >= -80.0 && place.lat <= 84.0;
    if (format >= kFormatFirstGrid && format <= kFormatLastGrid) {
        const tGridDefinition& g = kGridDefinitions[format - kFormatFirstGrid];
        if (g.forward == TransverseMercatorForward &&
            std::fabs(place.lon * kDegree - g.centralMeridian) > 4.5 * kDegree) {
            return false;
        }
        return lines.result == 0;
    }
    return format != kFormatMapFix && format != kFormatLoranTd;
}

TEST(PositionText, EveryFormatReadsBackWhatItWrites)
{
    int32_t checked = 0;
    for (int32_t format = 0; format < kFormatCount; ++format) {
        if (format == kFormatMapFix || format == kFormatLoranTd) continue;  // own tests below
        for (int32_t datumChoice = 0; datumChoice < 2; ++datumChoice) {
            int32_t datum = datumChoice == 0 ? 0 : 57;
            if (format >= kFormatFirstGrid && format <= kFormatLastGrid) {
                datum = kGridDefinitions[format - kFormatFirstGrid].datum;
                if (datumChoice == 1) continue;
            }
            const tPositionFormatContext context = Context(format, datum);
            for (const tPlace& place : kPlaces) {
                const tLatLon p{place.lat * kDegree, place.lon * kDegree};
                const tLines lines = Format(context, p);
                const std::string where = std::to_string(format) + " datum " + std::to_string(datum) + " at " +
                                          std::to_string(place.lat) + " " + std::to_string(place.lon) + ": " +
                                          Text(lines.l1) + " / " + Text(lines.l2) + " / " + Text(lines.l3);
                if (!Shows(format, place, lines)) {
                    if (format < kFormatFirstGrid) {
                        EXPECT_EQ(lines.result, 1) << where;
                    }
                    continue;
                }
                ASSERT_EQ(lines.result, 0) << where;
                // Every digit place holds a digit (pad '0'): no blank inside
                // a number.
                if (format <= kFormatDegreesMinutesSeconds) {
                    EXPECT_EQ(Text(lines.l1).find(' ', 3), std::string::npos) << where;
                    EXPECT_EQ(Text(lines.l2).find(' ', 2), std::string::npos) << where;
                }
                tLatLon back;
                const int32_t parsed = ParsePosition(context, back, lines.l1, lines.l2, lines.l3, lines.north ? 1 : 0);
                if (format <= kFormatDegreesMinutesSeconds && std::fabs(place.lat) >= 89.5) {
                    // The degree field holds 0..89; a text that rounds to
                    // 90 degrees is refused.
                    continue;
                }
                ASSERT_EQ(parsed, 0) << where;
                const double tolerance = Resolution(format) * 1.05 + (datum != 0 ? 2e-8 : 1e-12);
                EXPECT_NEAR(back.latitude, p.latitude, tolerance) << where;
                EXPECT_LE(LongitudeGap(back.longitude, p.longitude) * std::cos(p.latitude), tolerance) << where;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 300);
}

TEST(PositionText, DegreeTexts)
{
    const tLatLon p{-(33.0 + 51.0 / 60.0 + 24.48 / 3600.0) * kDegree, (151.0 + 12.0 / 60.0 + 55.08 / 3600.0) * kDegree};
    struct tCase {
        int32_t format;
        char pad;
        const char* l1;
        const char* l2;
    };
    const tCase cases[] = {
        {0, '0', "S  33.85680\xB0", "E 151.21530\xB0"},
        {1, '0',
         "S  33\xB0"
         "51.408'",
         "E 151\xB0"
         "12.918'"},
        {2, '0',
         "S  33\xB0"
         "51'24.5\"",
         "E 151\xB0"
         "12'55.1\""},
    };
    for (const tCase& c : cases) {
        const tLines lines = Format(Context(c.format), p, c.pad);
        EXPECT_EQ(lines.result, 0);
        EXPECT_EQ(Text(lines.l1), c.l1);
        EXPECT_EQ(Text(lines.l2), c.l2);
        EXPECT_TRUE(lines.l3.IsEmpty());
    }
    // Blank padding of a small degree field; zero-padded fractions.
    const tLines small = Format(Context(1), tLatLon{5.5 * kDegree, 7.25 * kDegree}, ' ');
    EXPECT_EQ(Text(small.l1),
              "N   5\xB0"
              "30.000'");
    EXPECT_EQ(Text(small.l2),
              "E   7\xB0"
              "15.000'");

    // A longitude that rounds to 0 shows the west letter.
    for (double lon : {-0.000001, 0.000004}) {
        const tLines zero = Format(Context(0), tLatLon{0.0, lon * kDegree});
        EXPECT_EQ(Text(zero.l2), "W 000.00000\xB0") << lon;
        EXPECT_EQ(Text(zero.l1), "N  00.00000\xB0") << lon;
    }

    // Other languages put their own letters in: French west is O, the
    // Russian letters lie on font page 1.
    tPositionFormatContext french = Context(1);
    french.language = 1;
    EXPECT_EQ(Text(Format(french, tLatLon{0.1, -0.1}).l2).substr(0, 1), "O");
    tPositionFormatContext russian = Context(1);
    russian.language = 7;
    const tLines cyrillic = Format(russian, tLatLon{0.1, -0.1});
    EXPECT_EQ(*cyrillic.l1.CharAt(0), (tWideChar{1, 0x53}));
    EXPECT_EQ(*cyrillic.l2.CharAt(0), (tWideChar{1, 0x49}));
    tLatLon back;
    EXPECT_EQ(ParsePosition(russian, back, cyrillic.l1, cyrillic.l2, cyrillic.l3, 0), 0);
    EXPECT_NEAR(back.longitude, -0.1, 1e-6);
}

TEST(PositionText, DegreeParsingLimits)
{
    const tPositionFormatContext context = Context(1);
    struct tCase {
        const char* l1;
        const char* l2;
        bool ok;
    };
    const tCase cases[] = {
        {"N  89\xB0"
         "59.999'",
         "E 180\xB0"
         "00.000'",
         true},
        {"N  90\xB0"
         "00.000'",
         "E 010\xB0"
         "00.000'",
         false},
        {"N  10\xB0"
         "00.000'",
         "E 180\xB0"
         "00.001'",
         false},
        {"N  10\xB0"
         "60.000'",
         "E 010\xB0"
         "00.000'",
         false},
        {"N  10\xB0"
         "00.000'",
         "W 181\xB0"
         "00.000'",
         false},
    };
    for (const tCase& c : cases) {
        tLatLon p;
        EXPECT_EQ(ParsePosition(context, p, tString(c.l1), tString(c.l2), tString(), 0), c.ok ? 0 : 1) << c.l1 << c.l2;
    }
    tLatLon p;
    ASSERT_EQ(ParsePosition(context, p,
                            tString("S  10\xB0"
                                    "30.000'"),
                            tString("W 180\xB0"
                                    "00.000'"),
                            tString(), 0),
              0);
    EXPECT_DOUBLE_EQ(p.latitude, -10.5 * kDegree);
    EXPECT_DOUBLE_EQ(p.longitude, -kPi);
}

TEST(PositionText, UtmAndMgrsTextsMatchGeoConvert)
{
    for (const tUtmOracleRow& r : UtmOracleRows()) {
        const std::string& line = r.line;
        const std::string& mgrs = r.mgrs;
        const tLatLon p{r.lat * kDegree, r.lon * kDegree};

        const tLines utm = Format(Context(kFormatUtm), p);
        ASSERT_EQ(utm.result, 0) << line;
        char expected[32];
        std::snprintf(expected, sizeof expected, "%02d", r.zone);
        EXPECT_EQ(Text(utm.l1), expected) << line;
        EXPECT_EQ(utm.north, r.lat >= 0.0) << line;
        const int32_t easting = std::stoi(Text(utm.l2).substr(1, 6));
        const int32_t northing = std::stoi(Text(utm.l3).substr(0, 7));
        EXPECT_LE(std::fabs(easting - r.easting), 0.501) << line;
        EXPECT_LE(std::fabs(northing - r.northing), 0.501) << line;
        EXPECT_EQ(Text(utm.l2).substr(7), " E") << line;
        EXPECT_EQ(Text(utm.l3).substr(7), " N") << line;

        // GeoConvert truncates to the metre where the unit rounds.
        const tLines std = Format(Context(kFormatMgrs), p);
        ASSERT_EQ(std.result, 0) << line;
        EXPECT_EQ(Text(std.l1), mgrs.substr(0, 5)) << line;
        const int32_t mgrsEasting = std::stoi(mgrs.substr(5, 5));
        const int32_t mgrsNorthing = std::stoi(mgrs.substr(10, 5));
        EXPECT_LE((std::stoi(Text(std.l2)) - mgrsEasting + 100000) % 100000, 1) << line;
        EXPECT_LE((std::stoi(Text(std.l3)) - mgrsNorthing + 100000) % 100000, 1) << line;
        const tLines plus10 = Format(Context(kFormatMgrsPlus10), p);
        EXPECT_EQ(Text(plus10.l1).substr(0, 4), mgrs.substr(0, 4)) << line;
        EXPECT_NE(Text(plus10.l1)[4], mgrs[4]) << line;
    }
}

TEST(PositionText, UtmAndMgrsEdges)
{
    // +180 degrees shows zone 1 and reads back.
    const tLines dateLine = Format(Context(kFormatUtm), tLatLon{10.0 * kDegree, kPi});
    ASSERT_EQ(dateLine.result, 0);
    EXPECT_EQ(Text(dateLine.l1), "01");
    tLatLon back;
    EXPECT_EQ(ParsePosition(Context(kFormatUtm), back, dateLine.l1, dateLine.l2, dateLine.l3, 1), 0);
    EXPECT_LT(LongitudeGap(back.longitude, kPi), 1e-6);

    // Outside 80 S..84 N: the placeholder.
    for (int32_t format : {3, 4, 5}) {
        const tLines polar = Format(Context(format), tLatLon{84.01 * kDegree, 0.0});
        EXPECT_EQ(polar.result, 1);
        EXPECT_EQ(Text(polar.l1), format == 3 ? "--" : "-----");
    }

    // Zone 31 text with numbers that lie in the zone 32 area of southern
    // Norway: the numbers of 60 N 5 E on zone 31's meridian.
    tUtmPosition inZone31;
    {
        tLatLon p{60.0 * kDegree, 5.0 * kDegree};
        const tProjectedPoint xy = TransverseMercatorForward(Context(3), tLatLon{0.0, 3.0 * kDegree}, p);
        inZone31.easting = static_cast<int32_t>(std::lround(xy.x * 0.9996)) + 500000;
        inZone31.northing = static_cast<int32_t>(std::lround(xy.y * 0.9996));
    }
    tString l1("31");
    tString l2(" ");
    l2.AppendIntPadded(inZone31.easting, 6, '0');
    l2.Append(tString(" E"));
    tString l3;
    l3.AppendIntPadded(inZone31.northing, 7, '0');
    l3.Append(tString(" N"));
    EXPECT_EQ(ParsePosition(Context(kFormatUtm), back, l1, l2, l3, 1), 1);
    l1 = tString("61");
    EXPECT_EQ(ParsePosition(Context(kFormatUtm), back, l1, l2, l3, 1), 1);

    // MGRS band X runs to 84 N.
    const tLines x = Format(Context(kFormatMgrs), tLatLon{83.999 * kDegree, 20.0 * kDegree});
    ASSERT_EQ(x.result, 0);
    EXPECT_EQ(Text(x.l1)[2], 'X');
    EXPECT_EQ(ParsePosition(Context(kFormatMgrs), back, x.l1, x.l2, x.l3, 1), 0);
    EXPECT_NEAR(back.latitude, 83.999 * kDegree, 2e-7);
    // Band N (0..8 N) with the row letter of 1000 km north: no try places it.
    EXPECT_EQ(ParsePosition(Context(kFormatMgrs), back, tString("31NDL"), tString("00000"), tString("00000"), 1), 1);
    // Letters outside the alphabet, or a column of another zone's set.
    EXPECT_EQ(ParsePosition(Context(kFormatMgrs), back, tString("31NIA"), tString("00000"), tString("00000"), 1), 1);
    EXPECT_EQ(ParsePosition(Context(kFormatMgrs), back, tString("31NJA"), tString("00000"), tString("00000"), 1), 1);
    EXPECT_EQ(ParsePosition(Context(kFormatMgrs), back, tString("31NDA"), tString("00000"), tString("00000"), 1), 0);
}

TEST(PositionText, GridTextsMatchProj)
{
    for (const tGridOracleRow& r : GridOracleRows()) {
        const std::string& line = r.line;
        const int32_t row = r.row;
        const int32_t datum = r.datum;
        const double e = r.easting;
        const double n = r.northing;
        // The fixture's position is on the grid's datum; the texts take WGS
        // 84 (the shift there and back moves it by millimetres).
        tLatLon p{r.lat * kDegree, r.lon * kDegree};
        DatumToWgs84(datum, p);
        const tLines lines = Format(Context(kFormatFirstGrid + row, datum), p);
        ASSERT_EQ(lines.result, 0) << line;
        if (row == 0 || row == 1) {
            const int32_t easting = std::stoi(Text(lines.l2).substr(0, 5));
            const int32_t northing = std::stoi(Text(lines.l3).substr(0, 5));
            EXPECT_LE(std::fabs(easting - std::fmod(e, 100000.0)), 0.6) << line;
            EXPECT_LE(std::fabs(northing - std::fmod(n, 100000.0)), 0.6) << line;
            EXPECT_EQ(Text(lines.l2).substr(5), " E");
        } else {
            EXPECT_LE(std::fabs(std::stoi(Text(lines.l1).substr(0, 7)) - e), 0.6) << line;
            EXPECT_LE(std::fabs(std::stoi(Text(lines.l2).substr(0, 7)) - n), 0.6) << line;
            EXPECT_EQ(Text(lines.l1).substr(7), " E");
            EXPECT_EQ(Text(lines.l2).substr(7), " N");
        }
    }
    // London on the British grid: square TQ.
    const tLines london = Format(Context(kFormatBritishGrid, 132), tLatLon{51.5 * kDegree, -0.12 * kDegree});
    EXPECT_EQ(Text(london.l1), "TQ");
    // Dublin on the Irish grid: square O.
    const tLines dublin = Format(Context(kFormatIrishGrid, 81), tLatLon{53.35 * kDegree, -6.26 * kDegree});
    EXPECT_EQ(Text(dublin.l1), "O");
    // The Irish grid's upper bound has no square letter: placeholder, not a
    // letter from beyond the table.
    tLatLon corner;
    ASSERT_TRUE(GridInverse(Context(kFormatIrishGrid, 81), 1, corner, 500000, 500000));
    DatumToWgs84(81, corner);
    const tLines edge = Format(Context(kFormatIrishGrid, 81), corner);
    EXPECT_EQ(edge.result, 1);
    EXPECT_EQ(Text(edge.l1), "-");
    // Far from the grid: placeholder.
    const tLines away = Format(Context(12, 68), tLatLon{10.0 * kDegree, 0.0});
    EXPECT_EQ(away.result, 1);
    EXPECT_EQ(Text(away.l1), "------- E");
    EXPECT_EQ(Text(away.l2), "------- N");
}

TEST(PositionText, MapFix)
{
    tPositionFormatContext context = Context(kFormatMapFix);
    context.mapFixReferenceY = 0;
    context.mapFixReferenceX = 0;
    context.mapFixScale = 25000;
    context.mapFixUnit = kMapFixCentimetres;
    // At the equator c = 1: 1000 m north and 500 m west of the reference
    // are 4 cm up and 2 cm left on a 1:25000 chart.
    const tLatLon p = MercatorToLatLon(tMercatorPoint{1000, -500});
    const tLines fix = Format(context, p);
    ASSERT_EQ(fix.result, 0);
    EXPECT_EQ(Text(fix.l1), "U: 004.00 cm");
    EXPECT_EQ(Text(fix.l2), "L: 002.00 cm");
    tLatLon back;
    ASSERT_EQ(ParsePosition(context, back, fix.l1, fix.l2, fix.l3, 0), 0);
    EXPECT_EQ(LatLonToMercator(back), (tMercatorPoint{1000, -500}));

    // Inches, blank padding, south-east.
    context.mapFixUnit = kMapFixInches;
    const tLines inches = Format(context, MercatorToLatLon(tMercatorPoint{-635, 2540}), ' ');
    EXPECT_EQ(Text(inches.l1), "D:   1.00\"");
    EXPECT_EQ(Text(inches.l2), "R:   4.00\"");

    // 1000 cm is too far: placeholder with the unit.
    context.mapFixUnit = kMapFixCentimetres;
    const tLines far = Format(context, MercatorToLatLon(tMercatorPoint{250000, 0}));
    EXPECT_EQ(far.result, 1);
    EXPECT_EQ(Text(far.l1), "U: ---.-- cm");
    EXPECT_EQ(Text(far.l2), "R: ---.-- cm");

    // No map fix: placeholder, and parsing refuses.
    context.mapFixScale = 0;
    const tLines none = Format(context, p);
    EXPECT_EQ(none.result, 1);
    EXPECT_EQ(Text(none.l1), "U: ---.-- cm");
    EXPECT_EQ(ParsePosition(context, back, fix.l1, fix.l2, fix.l3, 0), 1);
    double east = 1.0, north = 1.0;
    EXPECT_FALSE(MapFixOffsets(context, 0, 0, east, north));
    EXPECT_EQ(east, 0.0);
    tMercatorPoint point{5, 5};
    EXPECT_FALSE(MapFixToMercator(context, point, 1.0, 1.0));
    EXPECT_EQ(point, (tMercatorPoint{0, 0}));

    // A reference on the pole: the conversion stays in range.
    context.mapFixScale = 25000;
    context.mapFixReferenceY = kMercatorPoleY;
    EXPECT_TRUE(MapFixToMercator(context, point, 0.5, 0.5));
}

TEST(PositionText, LoranTd)
{
    for (const tLoranOracleRow& r : LoranOracleRows()) {
        const std::string& line = r.line;
        tPositionFormatContext context = Context(kFormatLoranTd, r.datum);
        context.loranGri = static_cast<int16_t>(r.gri);
        context.loranSecondary1 = static_cast<uint8_t>(r.secondaries[0]);
        context.loranSecondary2 = static_cast<uint8_t>(r.secondaries[1]);
        const tLatLon p{r.lat * kDegree, r.lon * kDegree};
        const tLines lines = Format(context, p);
        ASSERT_EQ(lines.result, 0) << line;
        EXPECT_EQ(Text(lines.l1), std::to_string(r.gri) + r.secondaries) << line;
        EXPECT_EQ(lines.l2.Length(), 8);
        EXPECT_NEAR(std::stod(Text(lines.l2)), r.td1, 0.025) << line;
        EXPECT_NEAR(std::stod(Text(lines.l3)), r.td2, 0.025) << line;
        tLatLon back;
        ASSERT_EQ(ParsePosition(context, back, lines.l1, lines.l2, lines.l3, 0), 0) << line;
        EXPECT_NEAR(back.latitude, p.latitude, 10.0 / 6.4e6) << line;
        EXPECT_LE(LongitudeGap(back.longitude, p.longitude) * std::cos(p.latitude), 10.0 / 6.4e6) << line;
    }
    // A hand-checked row: 41 N 70.5 W on 9960 W/X gives the TDs of the
    // oracle table to the hundredth.
    tPositionFormatContext context = Context(kFormatLoranTd);
    context.loranGri = 9960;
    context.loranSecondary1 = 'W';
    context.loranSecondary2 = 'X';
    const tLines row = Format(context, tLatLon{41.0 * kDegree, -70.5 * kDegree});
    EXPECT_EQ(Text(row.l1), "9960WX");
    EXPECT_EQ(Text(row.l2), "14194.30");
    EXPECT_EQ(Text(row.l3), "25279.35");
    // An unknown chain: placeholder with the chain's own line.
    context.loranGri = 1234;
    const tLines none = Format(context, tLatLon{0.7, -1.2});
    EXPECT_EQ(none.result, 1);
    EXPECT_EQ(Text(none.l1), "1234WX");
    EXPECT_EQ(Text(none.l2), "-----.--");
    tLatLon back;
    EXPECT_EQ(ParsePosition(context, back, row.l1, row.l2, row.l3, 0), 1);
}

TEST(PositionText, MercatorMetresSkipTheDatumBothWays)
{
    const tLatLon p{51.4778 * kDegree, -0.0015 * kDegree};
    const tMercatorPoint m = LatLonToMercator(p);
    for (int32_t datum : {0, 132, 57}) {
        const tLines lines = Format(Context(kFormatMercatorMetres, datum), p);
        ASSERT_EQ(lines.result, 0);
        EXPECT_EQ(Text(lines.l1), std::string(9 - std::to_string(m.y).size(), ' ') + std::to_string(m.y));
        EXPECT_EQ(Text(lines.l2), std::string(9 - std::to_string(m.x).size(), ' ') + std::to_string(m.x));
        tLatLon back;
        ASSERT_EQ(ParsePosition(Context(kFormatMercatorMetres, datum), back, lines.l1, lines.l2, lines.l3, 0), 0);
        EXPECT_EQ(LatLonToMercator(back), m) << datum;
    }
    // The pole value keeps all ten digits.
    const tLines pole = Format(Context(kFormatMercatorMetres), tLatLon{kPi / 2.0, 0.0});
    EXPECT_EQ(Text(pole.l1), "1073741823");
    const tLines south = Format(Context(kFormatMercatorMetres), tLatLon{-kPi / 2.0, 0.0});
    EXPECT_EQ(Text(south.l1), "-1073741823");
    // x is held to one turn when read.
    tLatLon back;
    ASSERT_EQ(ParsePosition(Context(kFormatMercatorMetres), back, tString("0"), tString("99999999"), tString(), 0), 0);
    EXPECT_NEAR(back.longitude, 19970326 * kMercatorInverseRadius, 1e-12);
}

TEST(PositionText, PlaceholdersAndTwoLines)
{
    struct tCase {
        int32_t format;
        const char* l1;
        const char* l2;
        const char* l3;
    };
    const tCase cases[] = {
        {0, "N  --.-----\xB0", "W ---.-----\xB0", ""},
        {1, "N  --\xB0--.---'", "W ---\xB0--.---'", ""},
        {2, "N  --\xB0--'--.-\"", "W ---\xB0--'--.-\"", ""},
        {3, "--", " ------ E", "------- N"},
        {4, "-----", "-----", "-----"},
        {5, "-----", "-----", "-----"},
        {6, "U: ---.--\"", "R: ---.--\"", ""},
        {7, "9610XY", "-----.--", "-----.--"},
        {8, "--", "----- E", "----- N"},
        {9, "-", "----- E", "----- N"},
        {13, "------- E", "------- N", ""},
        {17, "---------", "---------", ""},
    };
    for (const tCase& c : cases) {
        tString l1, l2, l3;
        FormatPositionPlaceholder(Context(c.format), l1, l2, l3);
        EXPECT_EQ(Text(l1), c.l1) << c.format;
        EXPECT_EQ(Text(l2), c.l2) << c.format;
        EXPECT_EQ(Text(l3), c.l3) << c.format;
    }
    // The Swedish letters.
    tPositionFormatContext swedish = Context(3);
    swedish.language = 6;
    tString l1, l2, l3;
    FormatPositionPlaceholder(swedish, l1, l2, l3);
    EXPECT_EQ(Text(l2), " ------ O");

    // A format code beyond 18: nothing written.
    tLines lines;
    l1 = tString("x");
    EXPECT_EQ(FormatPosition(Context(1), tLatLon{}, l1, l2, l3, lines.north, '0', 19), 1);
    EXPECT_TRUE(l1.IsEmpty());
    EXPECT_EQ(FormatPosition(Context(1), tLatLon{}, l1, l2, l3, lines.north, '0', -1), 1);
    // A position without a value, or beyond -180..180 degrees: placeholder.
    for (int32_t format = 0; format < kFormatCount; ++format) {
        for (const tLatLon bad : {tLatLon{std::nan(""), 0.1}, tLatLon{0.1, 1e12}, tLatLon{-2.0, 0.0}}) {
            tPositionFormatContext context = Context(format);
            context.mapFixScale = 25000;
            context.mapFixReferenceY = 0;
            context.mapFixReferenceX = 0;
            EXPECT_EQ(FormatPosition(context, bad, l1, l2, l3, lines.north, '0', format), 1) << format;
            tString p1, p2, p3;
            FormatPositionPlaceholder(context, p1, p2, p3);
            EXPECT_TRUE(l1 == p1 && l2 == p2 && l3 == p3) << format;
        }
    }
    // Format 18 means the context's format.
    EXPECT_EQ(FormatPosition(Context(17), tLatLon{}, l1, l2, l3, lines.north, '0', 18), 0);
    EXPECT_EQ(Text(l1), "        0");

    // Two lines.
    const tLatLon p{40.6892 * kDegree, -74.0445 * kDegree};
    tString a, b;
    EXPECT_EQ(FormatPositionTwoLines(Context(kFormatUtm), p, a, b), 0);
    EXPECT_EQ(Text(a).substr(0, 3), "18 ");
    EXPECT_EQ(Text(a).size(), 2u + 1u + 9u);
    EXPECT_EQ(Text(b).substr(0, 3), "   ");
    EXPECT_EQ(Text(b).size(), 3u + 9u);
    EXPECT_EQ(FormatPositionTwoLines(Context(kFormatMgrs), p, a, b), 0);
    EXPECT_EQ(Text(a).substr(0, 6), "18TWL ");
    EXPECT_EQ(Text(b).substr(0, 6), "      ");
    EXPECT_EQ(FormatPositionTwoLines(Context(kFormatDegreesMinutes), p, a, b), 0);
    EXPECT_EQ(Text(a),
              "N  40\xB0"
              "41.352'");
    EXPECT_EQ(Text(b),
              "W  74\xB0"
              "02.670'");
    EXPECT_EQ(FormatPositionTwoLines(Context(kFormatMapFix), p, a, b), 1);
    EXPECT_EQ(Text(a), "U: ---.--\"");
}

class CoordinateSettingsRecord : public ::testing::Test {
protected:
    void SetUp() override { mPrevious = DataStoreInstall(&mStore); }
    void TearDown() override { (void)DataStoreInstall(mPrevious); }

    tDataStore mStore;
    tDataStore* mPrevious = nullptr;
};

TEST_F(CoordinateSettingsRecord, AbsentRecordGivesAndStoresTheDefaults)
{
    const tCoordinateSettings settings = LoadCoordinateSettings();
    EXPECT_EQ(settings, (tCoordinateSettings{1, 3, 0, 0, 0, 0, 9610, 'X', 'Y'}));
    tMemoryStream stored;
    ASSERT_EQ(tDataStorageClient().ReadRecord(kCoordinateSettingsGroup, 0, stored), kStoreOk);
    uint8_t bytes[23] = {};
    EXPECT_TRUE(stored.ReadBytes(bytes, 22));
    const uint8_t expected[22] = {1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8A, 0x25, 'X', 'Y'};
    EXPECT_EQ(std::memcmp(bytes, expected, 22), 0);
}

TEST_F(CoordinateSettingsRecord, SavedSettingsReadBack)
{
    const tCoordinateSettings settings{14, 6, 44, -123456, 7654321, 25000, 9960, 'W', 'Z'};
    EXPECT_EQ(SaveCoordinateSettings(settings), kStoreOk);
    EXPECT_EQ(LoadCoordinateSettings(), settings);

    // The first three fields are 16-bit and read back sign-extended.
    tMemoryStream record;
    record.WriteI16(-1).WriteI16(-2).WriteI16(-3).WriteI32(1).WriteI32(2).WriteI32(3).WriteU16(7001);
    record.WriteU8('X').WriteU8('Y');
    ASSERT_EQ(tDataStorageClient().WriteRecord(kCoordinateSettingsGroup, 0, record), kStoreOk);
    const tCoordinateSettings odd = LoadCoordinateSettings();
    EXPECT_EQ(odd.format, -1);
    EXPECT_EQ(odd.datum, -3);
    // A damaged format or datum shows nothing wrong: no format, no shift.
    const tPositionFormatContext context = MakePositionFormatContext(odd, kMapFixInches, 99);
    EXPECT_EQ(context.gridRow, 0);
    tLines lines = Format(context, tLatLon{0.5, 0.5});
    EXPECT_EQ(lines.result, 1);
    tLatLon p{0.5, 0.5};
    DatumFromWgs84(odd.datum, p);
    EXPECT_EQ(p.latitude, 0.5);

    // A short record is replaced by the defaults.
    tMemoryStream shortRecord;
    shortRecord.WriteI16(3).WriteI16(3);
    ASSERT_EQ(tDataStorageClient().WriteRecord(kCoordinateSettingsGroup, 0, shortRecord), kStoreOk);
    EXPECT_EQ(LoadCoordinateSettings(), tCoordinateSettings{});
}

TEST(PositionText, ContextFromSettings)
{
    const tCoordinateSettings settings{12, 0, 68, 10, 20, 50000, 7499, 'X', 'Y'};
    const tPositionFormatContext context = MakePositionFormatContext(settings, kMapFixCentimetres, 3);
    EXPECT_EQ(context.format, 12);
    EXPECT_EQ(context.gridRow, 4);
    EXPECT_EQ(context.datum, 68);
    EXPECT_EQ(context.mapFixReferenceY, 10);
    EXPECT_EQ(context.mapFixReferenceX, 20);
    EXPECT_EQ(context.mapFixScale, 50000);
    EXPECT_EQ(context.mapFixUnit, kMapFixCentimetres);
    EXPECT_EQ(context.loranGri, 7499);
    EXPECT_EQ(context.language, 3);
}

}  // namespace

namespace {

// The direction letters of the Cyrillic slot read as the Russian initials of
// north, south, east, west, up, down, left and right (the unit's own
// character mapping is the oracle).
TEST(DirectionLetters, CyrillicSlotHoldsTheRussianInitials)
{
    const tDirectionLetters& l = DirectionLetters(7);
    const tWideChar got[] = {l.north, l.south, l.east, l.west, l.up, l.down, l.left, l.right};
    const uint32_t want[] = {0x0421, 0x042E, 0x0412, 0x0417, 0x0412, 0x041D, 0x041B, 0x041F};  // С Ю В З В Н Л П
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(CodePointOfUnitChar(got[i]), want[i]) << i;
}

}  // namespace
