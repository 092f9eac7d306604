/*
 * Checks the code that writes NMEA sentences, first against fixed texts and then by letting
 * independent readers (pynmea2, gpsdecode, gpsbabel) read the sentences back. Fix cases in
 * degrees, knots and feet become navigation records in radians; a builder makes the sentence body,
 * Sent closes it with the checksum, and the oracle tests pass the result to a tool through a
 * temporary file. The checker for pynmea2 gets a second file with one line of expected fields per
 * sentence, so both texts must grow in the same order. Each oracle test first looks for its tool,
 * since the result depends on what the machine has installed.
 */
#include "position/nmea/nmea_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "position/navigation/nav_geometry.h"
#include "position/nmea/nmea_reading.h"
#include "position/support/nmea_text.h"
#include "support/oracle.h"

namespace {

// Radians per degree: 180 * kRad is pi. The case tables hold degrees, while the records and
// formatters take radians.
constexpr double kRad = 0.017453292519943295;

// Turns the unit's string type into std::string, which the comparisons, the failure messages and
// the temporary files work with.
std::string Narrow(const tString& s)
{
    return NmeaTestText(s);
}

// Takes its argument by value, so the checksum goes onto a copy and the caller's string stays a
// bare body. The result ends in CR LF, so sentences can be joined into a stream without a
// separator.
std::string Sent(tString s)
{
    NmeaAppendChecksum(s);
    return Narrow(s);
}


// One output case: a fix in degrees, knots and feet, and its UTC time.
struct tFixCase {
    // North and east are positive. The heading is in degrees from true north, and Record turns it
    // and the position into radians; speed and altitude are passed on as they stand.
    double lat, lon, speed, headingDeg, altitudeFeet;
    // Flags of 0 or 1. They decide the expected GSA fix type (1 when not valid, 2 without
    // courseTrust, 3 with it) and the GGA quality (0, 1, or 2 when differential).
    uint8_t valid, courseTrust, differential;
    tDateTime utc;
    // The same moment as utc, without fraction or zone, because gpsdecode adds ".000Z" and GPX
    // adds "Z". Change it together with utc.
    const char* isoTime;
};

// Does not carry the time over: the record's own fix time keeps its default, and the tests hand
// utc to the builders as the clock instead.
tNavigationRecord Record(const tFixCase& c)
{
    tNavigationRecord nav;
    nav.position = tLatLon{c.lat * kRad, c.lon * kRad};
    nav.speed = c.speed;
    nav.heading = c.headingDeg * kRad;
    nav.altitude = c.altitudeFeet;
    nav.valid = c.valid;
    nav.courseTrust = c.courseTrust;
    nav.differential = c.differential;
    return nav;
}

// The rows reach for rounding and range limits: 0.04 knots is below half a tenth, 359.96 degrees
// rounds up to 360.0, and the last row lies close to the pole and the 180 degree meridian. The
// third row is not valid, so the gpsdecode and gpsbabel tests pass over it.
const tFixCase kFixes[] = {
    {45.836624, -120.321137, 12.34, 45.6, 328.1, 1, 1, 0, NmeaTestUtc(2024, 3, 5, 12, 34, 56), "2024-03-05T12:34:56"},
    {-33.5, 151.2583333, 0.04, 359.96, -16.4, 1, 0, 1, NmeaTestUtc(2025, 1, 1, 0, 0, 0), "2025-01-01T00:00:00"},
    {0.5, -0.25, 3.0, 90.0, 0.0, 0, 0, 0, NmeaTestUtc(2099, 12, 31, 23, 59, 59), "2099-12-31T23:59:59"},
    {-89.99, 179.99, 250.54, 180.0, 30000.0, 1, 1, 1, NmeaTestUtc(2026, 7, 15, 6, 5, 4), "2026-07-15T06:05:04"},
};

// The satellite state that the GGA, GSA and GSV builders read. The same index in channels and
// satellites means the same satellite.
struct tSky {
    tGpsChannelStatus channels[kGpsChannelCount];
    tGpsSatelliteInfo satellites[kGpsChannelCount];
    // GSA is expected to show 2.50, 1.20 and 2.10, taken from the second, third and fourth
    // entries. The values all differ, so a builder that picks the wrong entry gives a different
    // text.
    float dops[kGpsDopCount] = {2.0f, 2.5f, 1.2f, 2.1f, 1.0f};
};

// Fills the whole table by formula, so the expected texts can be worked out from the index alone.
tSky MakeSky()
{
    tSky sky;
    for (int32_t i = 0; i < kGpsChannelCount; ++i) {
        // Gives the numbers 2, 5, 8, 11 and so on, which differ from the index and so reveal a
        // builder that writes the index instead.
        const auto n = static_cast<int16_t>(i * 3 + 2);
        // The first flag, set on even channels, goes with a signal being shown in GSV: channel 0
        // shows 30, channel 1 a blank. The second, set on channels 0, 3, 6 and 9, marks satellites
        // used in the fix: numbers 2, 11, 20 and 29 in GSA, and the count of 4 in GGA.
        sky.channels[i] = tGpsChannelStatus{static_cast<uint8_t>(i % 2 == 0), static_cast<uint8_t>(i % 3 == 0), 0, n,
                                            static_cast<int16_t>(30 + i)};
        // Starts below zero on purpose. Azimuth -100 degrees has to be sent as 260, and the
        // elevations -10 and -2 of the first two satellites as blanks; the third has azimuth -20,
        // sent as 340, and elevation 6.
        sky.satellites[i] = tGpsSatelliteInfo{n, (i * 40.0 - 100.0) * kRad, (i * 8.0 - 10.0) * kRad};
    }
    return sky;
}

// Writes one expected field for the checker, such as "altitude=100~0.5 ", with a blank at the end
// so that calls can be chained.
std::string Tol(const char* name, double value, double tolerance)
{
    std::ostringstream s;
    // The default of 6 digits would turn -120.321137 into -120.321, far outside the 1e-6 tolerance
    // the positions are checked with.
    s.precision(12);
    s << name << "=" << value << "~" << tolerance << " ";
    return s.str();
}

// Asks the shell to find the command and discards its output; only the exit status counts. The
// text goes into the command line as it is, so callers pass plain names or paths.
bool HaveTool(const char* command)
{
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

// A number after "key": in gpsdecode's JSON, NaN when absent.
double JsonNumber(const std::string& json, const std::string& key)
{
    // Searches from the end, so when gpsdecode reports a key more than once the last report
    // counts.
    const size_t at = json.rfind("\"" + key + "\":");
    if (at == std::string::npos) return std::nan("");
    // Skips the key with its two quotes and the colon: for lat that is 3 + 3 characters. strtod
    // then stops at the comma or brace after the number.
    return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

// Like JsonNumber, but for a quoted value, and it returns an empty string when the key is absent.
// Escapes within the value are not resolved.
std::string JsonText(const std::string& json, const std::string& key)
{
    const size_t at = json.rfind("\"" + key + "\":\"");
    if (at == std::string::npos) return "";
    // The opening quote of the value makes it one character more than for a number: two quotes, a
    // colon and a quote, so 4 + 4 for time.
    const size_t start = at + key.size() + 4;
    return json.substr(start, json.find('"', start) - start);
}

// The process id keeps test processes that run side by side apart. Within one process the same
// stem gives the same path, so callers remove the file once it has been read.
std::string TempPath(const char* stem)
{
    return std::string(UNITSIM_BINARY_DIR "/") + stem + "_" + std::to_string(getpid());
}

// Runs the pynmea2 checker over the sentences against the expected fields
// (one line of name=value~tolerance per sentence); its "status=N" line.
std::string CheckWithPynmea2(const std::string& name, const std::string& sentences, const std::string& expected)
{
    const std::string sentencePath = TempPath((name + "_sentences").c_str());
    const std::string expectedPath = TempPath((name + "_expected").c_str());
    // Binary mode keeps CR LF as written. The unnamed stream closes at the end of the statement,
    // so the file is complete before the checker starts.
    std::ofstream(sentencePath, std::ios::binary) << sentences;
    std::ofstream(expectedPath) << expected;
    // Error output is merged in and the exit status printed last, so a report equal to
    // "status=0\n" means that the checker succeeded and had nothing to say. Any complaint stands
    // before the status and shows up in the failed comparison.
    const std::string report = RunTestCommand("/usr/bin/python3 " UNITSIM_SOURCE_DIR
                                              "/tests/position/fixtures/check_nmea_output.py " +
                                              sentencePath + " " + expectedPath + " 2>&1; echo status=$?");
    std::remove(sentencePath.c_str());
    std::remove(expectedPath.c_str());
    return report;
}

// ---------------------------------------------------------------------------
// formatters

TEST(NmeaOutputFormat, FieldFormatters)
{
    // The formatters that share this signature go through one table; those for DOP, position, date
    // and time take other arguments and are called one by one below.
    struct tCase {
        void (*format)(double, tString&);
        double value;
        const char* text;
    };
    // A negative cross track lies left of the track and gets the letter R, the way to steer. Too
    // large values are held at the widest number of the field, 12.5 becoming 9.99. A bearing of
    // 6.2830 radians is 359.99 degrees and is written as 360.0, not wrapped to 0.0, while -0.01
    // radians is -0.57 degrees and gets a turn added: 359.4.
    const tCase cases[] = {
        {NmeaFormatCrossTrack, -0.256, "0.26,R"},
        {NmeaFormatCrossTrack, 12.5, "9.99,L"},
        {NmeaFormatCrossTrack, 0.0, "0.00,L"},
        {NmeaFormatCrossTrack, -0.004, "0.00,L"},  // rounds to 0: left
        {NmeaFormatDistance, 1.0051, "1.01"},
        {NmeaFormatDistance, 5000.0, "999.99"},
        {NmeaFormatBearing, 6.2830, "360.0"},
        {NmeaFormatBearing, -0.01, "359.4"},
        {NmeaFormatBearing, 0.0, "0.0"},
        {NmeaFormatBearing, 3.5 * kRad, "3.5"},
        {NmeaFormatSpeed, 12.34, "12.3"},
        {NmeaFormatSpeed, 2000.0, "999.9"},
        {NmeaFormatSignedTenths, -3.25, "-3.3"},
        {NmeaFormatSignedTenths, -5000.0, "-999.9"},
        {NmeaFormatSignedTenths, 0.04, "0.0"},
        {NmeaFormatDegreesInteger, 45.5 * kRad, "46"},
        {NmeaFormatDegreesInteger, -45.5 * kRad, "-46"},
        {NmeaFormatFeetAsMetres, 328.1, "100"},
        {NmeaFormatFeetAsMetres, 1e9, "99999"},
        {NmeaFormatFeetAsMetres, std::nan(""), "0"},
    };
    for (const tCase& c : cases) {
        // Starts with text in the string, so a formatter that appends instead of replacing fails.
        tString out("old");
        c.format(c.value, out);
        EXPECT_EQ(Narrow(out), c.text) << c.value;
    }
    tString out;
    NmeaFormatDop(1.234f, out);
    EXPECT_EQ(Narrow(out), "1.23");
    NmeaFormatDop(120.0f, out);
    EXPECT_EQ(Narrow(out), "99.99");
    // 0.8 radians is 45.836624 degrees; the fraction times 60 gives 50.1974 minutes, written
    // straight after the degrees. Longitude degrees take three digits where latitude takes two.
    NmeaFormatLatLon(0.8, -2.1, out);
    EXPECT_EQ(Narrow(out), "4550.1974,N,12019.2682,W");
    // A quarter turn has to come out as 90 degrees and no minutes, not as 89 degrees and 60.0000
    // minutes. A longitude of zero counts as east.
    NmeaFormatLatLon(1.5707963267948966, 0.0, out);
    EXPECT_EQ(Narrow(out), "9000.0000,N,00000.0000,E");
    // 0.01 degrees is 0.6 minutes. The degrees are then 0, so the S can come only from the sign of
    // the whole angle.
    NmeaFormatLatLon(-0.01 * kRad, 3.14159, out);
    EXPECT_EQ(Narrow(out), "0000.6000,S,17959.9909,E");
    NmeaFormatDate(NmeaTestUtc(2005, 1, 9, 0, 0, 0), out);
    EXPECT_EQ(Narrow(out), "090105");
    NmeaFormatTime(NmeaTestUtc(2005, 1, 9, 7, 8, 9), out);
    EXPECT_EQ(Narrow(out), "070809");
}

TEST(NmeaOutputFormat, ChecksumAppended)
{
    tString s("$GPGLL,");
    NmeaAppendChecksum(s);
    // The checksum is the XOR of the characters between '$' and '*'. In "GPGLL," the two G and the
    // two L cancel out, which leaves P with the comma: 0x50 ^ 0x2C = 0x7C.
    EXPECT_EQ(Narrow(s), "$GPGLL,*7C\r\n");
    EXPECT_TRUE(NmeaCheckChecksum(s));
}

// ---------------------------------------------------------------------------
// builders: fixed texts

TEST(NmeaOutputBuild, WaterSentences)
{
    tString out;
    // The depth goes in as feet: 10 feet are 3.048 metres and 1.667 fathoms. The expected 1.6
    // shows that fathoms are not rounded up to 1.7.
    NmeaBuildDbt(true, 10.0, out);
    EXPECT_EQ(Narrow(out), "$SDDBT,10.0,f,3.0,M,1.6,F");
    // Without a depth the unit letters are dropped along with the numbers. MTW below keeps its C
    // even when it has no temperature.
    NmeaBuildDbt(false, 10.0, out);
    EXPECT_EQ(Narrow(out), "$SDDBT,,,,,,");
    NmeaBuildMtw(true, -1.5, out);
    EXPECT_EQ(Narrow(out), "$SDMTW,-1.5,C");
    NmeaBuildMtw(false, -1.5, out);
    EXPECT_EQ(Narrow(out), "$SDMTW,,C");
    // One distance fills both fields of the sentence, the total and the trip.
    NmeaBuildVlw(123.45, out);
    EXPECT_EQ(Narrow(out), "$SDVLW,123.4,N,123.4,N");
    // 5 knots are 9.26 km/h, sent as 9.2. The two heading fields stay blank, but their letters are
    // written.
    NmeaBuildVhw(true, 5.0, out);
    EXPECT_EQ(Narrow(out), "$SDVHW,,T,,M,5.0,N,9.2,K");
    NmeaBuildVhw(false, 5.0, out);
    EXPECT_EQ(Narrow(out), "$SDVHW,,T,,M,,N,,K");
    NmeaBuildDpt(true, 10.0, 1.0, out);
    EXPECT_EQ(Narrow(out), "$SDDPT,3.0,0.3");
    NmeaBuildDpt(false, 10.0, 1.0, out);
    EXPECT_EQ(Narrow(out), "$SDDPT,,");
    // The offset is in feet like the depth and keeps its sign: -2 feet are -0.6 metres.
    NmeaBuildDpt(true, 10.0, -2.0, out);
    EXPECT_EQ(Narrow(out), "$SDDPT,3.0,-0.6");
}

TEST(NmeaOutputBuild, PositionSentences)
{
    tSky sky = MakeSky();
    tNavigationRecord nav = Record(kFixes[0]);
    // Takes away the trust that the first case has, so GSA below has to give fix type 2 instead of
    // 3.
    nav.courseTrust = 0;
    tString out;
    // The last two numbers are the age of the corrections and the station. They must not be sent
    // while the fix is not differential, so the sentence ends in blanks; the altitude of 328.1
    // feet appears as 100 metres.
    NmeaBuildGga(nav, kFixes[0].utc, sky.channels, sky.dops, 7, 123, out);
    EXPECT_EQ(Narrow(out), "$GPGGA,123456,4550.1974,N,12019.2682,W,1,4,1.20,100,M,,,,");
    nav.differential = 1;
    NmeaBuildGga(nav, kFixes[0].utc, sky.channels, sky.dops, 7, 123, out);
    EXPECT_EQ(Narrow(out), "$GPGGA,123456,4550.1974,N,12019.2682,W,2,4,1.20,100,M,,,7,123");
    NmeaBuildGsa(nav, sky.channels, sky.dops, out);
    // A channel not used in the fix leaves an empty field, so each used satellite keeps the place
    // of its channel in the list.
    EXPECT_EQ(Narrow(out), "$GPGSA,A,2,2,,,11,,,20,,,29,,,2.50,1.20,2.10");
    nav.valid = 0;
    NmeaBuildGll(nav, kFixes[0].utc, out);
    // A fix that is not valid still sends its position; the final V tells the reader not to use
    // it.
    EXPECT_EQ(Narrow(out), "$GPGLL,4550.1974,N,12019.2682,W,123456,V");

    // With no navigation active both sentences are still sent, with blank fields; even the
    // waypoint name given here stays out.
    tNavigationRecord idle;
    NmeaBuildApb(idle, tString("X"), false, false, -1, out);
    EXPECT_EQ(Narrow(out), "$GPAPB,,,,,,,,,,,,,,");
    NmeaBuildRmb(idle, false, false, 0, 1, 0.0, 0.0, out);
    EXPECT_EQ(Narrow(out), "$GPRMB,,,,,,,,,,,,,");
}

// GLL, RMC and GGA carry the moment a valid fix was taken, not the clock's
// second when the output goes out; a record without a time of its own or
// without a valid fix carries the clock's. A fix whose receiver gave no
// date of its own carries its time of day and no date, and so does the
// clock's time once that fix is lost: the output makes no date up.
TEST(NmeaOutputBuild, EachFixCarriesItsOwnTime)
{
    const tSky sky = MakeSky();
    // One second before midnight, with the clock just after it, so the time and the date both tell
    // which of the two moments was written.
    const tDateTime taken = NmeaTestUtc(2024, 3, 5, 23, 59, 59);
    const tDateTime clock = NmeaTestUtc(2024, 3, 6, 0, 0, 0);
    const struct {
        const char* what;
        uint8_t valid;
        // Goes into fixUtcSeconds, where -1 stands for a record without a time.
        int32_t own;
        uint8_t undated;
        const char* time;
        const char* date;
    } cases[] = {
        {"a valid fix", 1, static_cast<int32_t>(taken.ToSeconds()), 0, "235959", "050324"},
        {"a fix that is not valid", 0, static_cast<int32_t>(taken.ToSeconds()), 0, "000000", "060324"},
        {"a record without a time", 1, -1, 0, "000000", "060324"},
        {"a valid fix without a date of its own", 1, static_cast<int32_t>(taken.ToSeconds()), 1, "235959", ""},
        {"a fix without a date that is not valid", 0, static_cast<int32_t>(taken.ToSeconds()), 1, "000000", ""},
        {"a record without a time, after a fix without a date", 1, -1, 1, "000000", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tNavigationRecord nav = Record(kFixes[0]);
        nav.valid = c.valid;
        nav.fixUtcSeconds = c.own;
        nav.fixUndated = c.undated;
        tString out;
        NmeaBuildRmc(nav, clock, 0.0, out);
        // "$GPRMC," is 7 characters long and the time hhmmss follows it; GGA has the same layout.
        EXPECT_EQ(Narrow(out).substr(7, 6), c.time);
        // The date is RMC's tenth field.
        std::vector<std::string> fields;
        std::stringstream split(Narrow(out));
        // The address counts as field 0, so the date is at index 9. An empty date still gives an
        // entry because more fields follow it.
        for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
        ASSERT_GE(fields.size(), 10u) << Narrow(out);
        EXPECT_EQ(fields[9], c.date) << Narrow(out);
        NmeaBuildGga(nav, clock, sky.channels, sky.dops, 0, 0, out);
        EXPECT_EQ(Narrow(out).substr(7, 6), c.time);
        NmeaBuildGll(nav, clock, out);
        // In GLL the time comes after the position, so it is looked for between its commas instead
        // of at a fixed place.
        EXPECT_NE(Narrow(out).find(std::string(",") + c.time + ","), std::string::npos) << Narrow(out);
    }
}

TEST(NmeaOutputBuild, SatellitesInView)
{
    tSky sky = MakeSky();
    tString out[4];
    // Four satellites fit in one sentence, so five need two: the first carries 2, 5, 8 and 11, the
    // second only 14.
    NmeaBuildGsv(5, sky.channels, sky.satellites, out);
    EXPECT_EQ(Narrow(out[0]), "$GPGSV,2,1,5,2,,260,30,5,,300,,8,6,340,32,11,14,20,");
    EXPECT_EQ(Narrow(out[1]), "$GPGSV,2,2,5,14,22,60,34");
    EXPECT_TRUE(out[2].IsEmpty());
    NmeaBuildGsv(0, sky.channels, sky.satellites, out);
    EXPECT_EQ(Narrow(out[0]), "$GPGSV,1,1,0");
    // This slot held the second message of the call before, so the builder has to empty the slots
    // it does not need; otherwise an old message would go out with the new ones.
    EXPECT_TRUE(out[1].IsEmpty());
    // A count beyond the 12-row table reads only the table.
    NmeaBuildGsv(20, sky.channels, sky.satellites, out);
    // rfind with position 0 can match only at the start, which makes it a test for the prefix.
    EXPECT_EQ(Narrow(out[2]).rfind("$GPGSV,3,3,12,", 0), 0u);
    EXPECT_TRUE(out[3].IsEmpty());
}

// ---------------------------------------------------------------------------
// oracles (gpsd moves dates before its own release forward by GPS week
// rollovers, so the fixes it reads are dated from 2024 on)

TEST(NmeaOutputOracle, Pynmea2ReadsEverySentence)
{
    if (!HaveTool("/usr/bin/python3") || std::system("/usr/bin/python3 -c 'import pynmea2' 2>/dev/null") != 0) {
        ORACLE_MISSING() << "python3-nmea2 is not installed";
    }
    std::string sentences;
    std::string expected;
    const tSky sky = MakeSky();
    for (const tFixCase& c : kFixes) {
        const tNavigationRecord nav = Record(c);
        char date[32];
        char time[32];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", c.utc.year, c.utc.month, c.utc.day);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", c.utc.hour, c.utc.minute, c.utc.second);
        // pynmea2 reads two-digit years 69..99 as 1969..1999.
        const std::string datestamp = c.utc.year < 2069 ? std::string("datestamp=") + date + " " : "";
        // Four decimals of a minute leave a rounding error of up to 0.00005 / 60 = 8.3e-7 degrees,
        // which the 1e-6 just covers.
        const std::string position = Tol("latitude", c.lat, 1e-6) + Tol("longitude", c.lon, 1e-6);
        tString out;
        // A negative variation means west, so the reader has to give 12.24 with the direction W.
        NmeaBuildRmc(nav, c.utc, -12.24 * kRad, out);
        sentences += Sent(out);
        expected += position + Tol("spd_over_grnd", c.speed, 0.05) +
                    Tol("true_course", c.headingDeg, 0.05) + datestamp + "timestamp=" + time + " status=" + (c.valid ? "A" : "V") + " " +
                    Tol("mag_variation", 12.24, 0.05) + "mag_var_dir=W\n";
        NmeaBuildGga(nav, c.utc, sky.channels, sky.dops, 9, 1001, out);
        sentences += Sent(out);
        // Differential counts only on a valid fix: the quality is 0 without one. The age 9 and
        // station 1001 are expected only when the differential flag is set.
        expected += position + "gps_qual=" + std::to_string(c.valid ? (c.differential ? 2 : 1) : 0) +
                    " num_sats=4 horizontal_dil=1.20 " + Tol("altitude", c.altitudeFeet * 0.3048, 0.5) +
                    "age_gps_data=" + (c.differential ? "9" : "") +
                    " ref_station_id=" + (c.differential ? "1001" : "") + "\n";
        NmeaBuildGll(nav, c.utc, out);
        sentences += Sent(out);
        expected += position + "timestamp=" + time + " status=" + (c.valid ? "A" : "V") + "\n";
        NmeaBuildGsa(nav, sky.channels, sky.dops, out);
        sentences += Sent(out);
        expected += std::string("mode=A mode_fix_type=") + (c.valid ? (c.courseTrust ? "3" : "2") : "1") +
                    " sv_id01=2 sv_id02= sv_id04=11 pdop=2.50 hdop=1.20 vdop=2.10\n";
    }
    // Navigation sentences: 0.256 nm left of the track, 3.3 nm to go.
    tNavigationRecord nav = Record(kFixes[0]);
    nav.navigationActive = 1;
    // Left of the track, so the letter must be R and the heading to steer 95 + 45 = 140 degrees,
    // counted from the track's bearing and not from the bearing of 100 to the target.
    nav.crossTrack = -0.256;
    nav.distance = 3.3;
    nav.bearing = 100.0 * kRad;
    nav.trackBearing = 95.0 * kRad;
    nav.vmg = -4.44;
    tString out;
    NmeaBuildApb(nav, tString("HOME"), true, false, -1, out);
    sentences += Sent(out);
    expected += "status_gen=A status_cycle_lock=A cross_track_err_mag=0.26 dir_steer=R arr_circle_entered=A "
                "perp_passed=V " +
                Tol("bearing_to_dest", 95.0, 0.05) + "dest_waypoint_id=HOME " + Tol("bearing_pres_dest", 100.0, 0.05) +
                Tol("heading_to_dest", 140.0, 0.05) + "\n";
    // The waypoint indices 2 and 3 are sent as 3 and 4. The target position is in radians, and
    // only its hemispheres, S and E, are checked.
    NmeaBuildRmb(nav, false, true, 2, 3, -0.5, 2.5, out);
    sentences += Sent(out);
    expected += "status=A cross_track_error=0.26 cte_correction_dir=R origin_waypoint_id=3 dest_waypoint_id=4 "
                "dest_lat_dir=S dest_lon_dir=E " +
                Tol("dest_range", 3.3, 0.005) + Tol("dest_true_bearing", 100.0, 0.05) + "dest_velocity=-4.4 " +
                "arrival_alarm=A\n";
    tString gsv[4];
    // Five satellites fill two of the four slots, so only those two are passed on.
    NmeaBuildGsv(5, sky.channels, sky.satellites, gsv);
    sentences += Sent(gsv[0]) + Sent(gsv[1]);
    expected += "num_messages=2 msg_num=1 num_sv_in_view=5 sv_prn_num_1=2 elevation_deg_1= azimuth_1=260 snr_1=30 "
                "sv_prn_num_3=8 elevation_deg_3=6 azimuth_3=340 snr_3=32\n";
    expected += "num_messages=2 msg_num=2 num_sv_in_view=5 sv_prn_num_1=14 elevation_deg_1=22 azimuth_1=60 snr_1=34\n";
    // The 0.1 tolerance leaves room for one decimal whether it is rounded or cut. 33 feet are 5.5
    // fathoms.
    NmeaBuildDbt(true, 33.0, out);
    sentences += Sent(out);
    expected += Tol("depth_feet", 33.0, 0.1) + Tol("depth_meters", 33.0 * 0.3048, 0.1) +
                Tol("depth_fathoms", 5.5, 0.1) + "\n";
    NmeaBuildDpt(true, 33.0, 1.5, out);
    sentences += Sent(out);
    expected += Tol("depth", 33.0 * 0.3048, 0.1) + Tol("offset", 1.5 * 0.3048, 0.1) + "\n";
    NmeaBuildMtw(true, 18.25, out);
    sentences += Sent(out);
    expected += Tol("temperature", 18.25, 0.1) + "units=C\n";
    NmeaBuildVhw(true, 6.5, out);
    sentences += Sent(out);
    expected += Tol("water_speed_knots", 6.5, 0.1) + Tol("water_speed_km", 6.5 * 1.852, 0.1) + "\n";
    NmeaBuildVlw(1234.56, out);
    sentences += Sent(out);
    expected += Tol("trip_distance", 1234.56, 0.1) + Tol("trip_distance_reset", 1234.56, 0.1) + "\n";

    EXPECT_EQ(CheckWithPynmea2("nmea_output", sentences, expected), "status=0\n");
}

// APB on a leg for boats left of, on and right of it: the letter names the
// way back to the track and the heading to steer turns 45 degrees toward it
// (the track itself when the error sent reads 0.00). The positions and the
// track bearing abeam each come from python3-geographiclib on the unit's
// sphere (one sea mile per arc minute): from the target back along the leg
// to the point abeam, then square off the track; pynmea2 reads the sentences.
TEST(NmeaOutputOracle, ApbSteersTowardTheTrack)
{
    if (!HaveTool("/usr/bin/python3") ||
        std::system("/usr/bin/python3 -c 'import pynmea2, geographiclib' 2>/dev/null") != 0) {
        ORACLE_MISSING() << "python3-nmea2 and python3-geographiclib are needed";
    }
    // The leg is about 14 sea miles long, so the point 4 miles back from the target, where the
    // script sets the boat abeam, lies well within it.
    const double start[2] = {42.30, -70.95};
    const double target[2] = {42.45, -70.70};
    const struct {
        const char* what;
        double off;  // sea miles, negative left of the track
        const char* letter;
        int32_t turn;  // degrees from the track
    } cases[] = {
        {"far left", -0.3, "R", 45},   {"just left", -0.02, "R", 45}, {"left, sent as 0.00", -0.004, "L", 0},
        {"on the track", 0.0, "L", 0}, {"right, sent as 0.00", 0.004, "L", 0}, {"just right", 0.02, "L", -45},
        {"far right", 0.3, "L", -45},
    };
    std::ostringstream script;
    // 17 digits carry a double through text unchanged, so the script works on the very numbers
    // used here.
    script.precision(17);
    // The radius is 10800 / pi sea miles, which makes one arc minute one mile, and a flattening of
    // 0 makes the body a sphere. azi2 is the direction of travel at the point reached, leading
    // away from the target, so 180 degrees are added to face along the track.
    script << "from geographiclib.geodesic import Geodesic\n"
              "g = Geodesic(3437.746770784939 * 1852.0, 0.0)\n"
              "t = ("
           << target[0] << "," << target[1] << ")\n"
           << "back = g.Inverse(t[0], t[1], " << start[0] << "," << start[1] << ")['azi1']\n"
           << "a = g.Direct(t[0], t[1], back, 4.0 * 1852.0)\n"
              "track = (a['azi2'] + 180.0) % 360.0\n"
              "for off in [";
    for (const auto& c : cases) script << c.off << ",";
    // A positive offset is laid off 90 degrees right of the track and a negative one to the left.
    // One line of latitude, longitude and track is printed per case, in the order of the table.
    script << "]:\n"
              "    p = g.Direct(a['lat2'], a['lon2'], track + (90.0 if off > 0 else -90.0), abs(off) * 1852.0)\n"
              "    print(repr(p['lat2']), repr(p['lon2']), repr(track))\n";
    const std::string scriptPath = TempPath("apb_oracle.py");
    std::ofstream(scriptPath) << script.str();
    std::istringstream answers(RunTestCommand("/usr/bin/python3 " + scriptPath));
    std::remove(scriptPath.c_str());

    std::string sentences;
    std::string expected;
    for (const auto& c : cases) {
        double lat = 0.0, lon = 0.0, track = 0.0;
        ASSERT_TRUE(answers >> lat >> lon >> track) << "geographiclib did not answer";
        tNavSolution solution;
        // The leg and the position have to be in place before Update, which works out the
        // distance, bearings and cross track copied into the record below.
        solution.SetLeg(tLatLon{start[0] * kRad, start[1] * kRad}, tLatLon{target[0] * kRad, target[1] * kRad});
        solution.position = tLatLon{lat * kRad, lon * kRad};
        solution.Update();
        tNavigationRecord nav = Record(kFixes[0]);
        nav.navigationActive = 1;
        nav.distance = solution.distance;
        nav.bearing = solution.bearing;
        nav.trackBearing = solution.trackBearing;
        nav.crossTrack = solution.crossTrack;
        tString out;
        NmeaBuildApb(nav, tString("DEST"), false, false, -1, out);
        sentences += Sent(out);
        // The size sent is within 0.005 of the true offset because it has two decimals. The track
        // runs at about 51 degrees, so turning 45 degrees either way stays between 0 and 360 and
        // needs no wrapping.
        expected += std::string("dir_steer=") + c.letter + " " +
                    Tol("cross_track_err_mag", std::fabs(c.off), 0.005) + Tol("bearing_to_dest", track, 0.05) +
                    Tol("heading_to_dest", track + c.turn, 0.05) + "\n";
    }
    EXPECT_EQ(CheckWithPynmea2("apb", sentences, expected), "status=0\n");
}

TEST(NmeaOutputOracle, GpsdecodeReadsFixes)
{
    if (!HaveTool("gpsdecode")) ORACLE_MISSING() << "gpsd-clients is not installed";
    const tSky sky = MakeSky();
    for (const tFixCase& c : kFixes) {
        if (!c.valid) continue;
        SCOPED_TRACE(c.isoTime);
        const tNavigationRecord nav = Record(c);
        std::string stream;
        tString out;
        NmeaBuildRmc(nav, c.utc, 3.0 * kRad, out);
        stream += Sent(out);
        NmeaBuildGga(nav, c.utc, sky.channels, sky.dops, 9, 1001, out);
        stream += Sent(out);
        NmeaBuildGsa(nav, sky.channels, sky.dops, out);
        stream += Sent(out);
        NmeaBuildGll(nav, c.utc, out);
        stream += Sent(out);
        // A sentence without a time makes gpsdecode report the cycle.
        NmeaBuildDbt(true, 10.0, out);
        stream += Sent(out);
        const std::string path = TempPath("nmea_output_gpsd");
        std::ofstream(path, std::ios::binary) << stream;
        const std::string json = RunTestCommand("gpsdecode -j < " + path);
        std::remove(path.c_str());
        EXPECT_NEAR(JsonNumber(json, "lat"), c.lat, 1e-6);
        EXPECT_NEAR(JsonNumber(json, "lon"), c.lon, 1e-6);
        // One knot is 0.514444 m/s; the division brings the value back to knots, the unit of the
        // case.
        EXPECT_NEAR(JsonNumber(json, "speed") / 0.514444, c.speed, 0.05);  // m/s
        // Compares the angles around the circle. A track read as 0 against 359.96 gives 0 + 360 -
        // 359.96 + 180 = 180.04, and after taking 180 off again the difference is 0.04 instead of
        // nearly 360.
        EXPECT_NEAR(std::fmod(JsonNumber(json, "track") + 360.0 - c.headingDeg + 180.0, 360.0) - 180.0, 0.0, 0.1);
        // gpsd takes a fix with an altitude as three-dimensional whatever GSA says.
        const double mode = JsonNumber(json, "mode");
        EXPECT_TRUE(c.courseTrust ? mode == 3 : (mode == 2 || mode == 3)) << mode;
        EXPECT_EQ(JsonText(json, "time"), std::string(c.isoTime) + ".000Z");
        // gpsd leaves the status out for a plain fix.
        const double status = JsonNumber(json, "status");
        EXPECT_TRUE(c.differential ? status == 2 : (std::isnan(status) || status == 1)) << status;
        // The tool reads the metres field of DBT, which holds 3.0 for 10 feet and not 3.048.
        EXPECT_NEAR(JsonNumber(json, "depth"), 3.0, 1e-9);
    }
}

// A number in the attribute name="..." of the first element <tag ...> after
// position `from`; NaN when absent.
double XmlAttribute(const std::string& xml, size_t from, const std::string& name)
{
    // The blank in front keeps a short name from matching the end of a longer one. With the equals
    // sign and the quote it makes the 3 characters added below.
    const size_t at = xml.find(" " + name + "=\"", from);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(xml.c_str() + at + name.size() + 3, nullptr);
}

// The text of the first <tag>...</tag> after position `from`.
std::string XmlText(const std::string& xml, size_t from, const std::string& tag)
{
    // Matches a tag without attributes only. The value starts behind the name and its two
    // brackets, 4 + 2 characters for time, and runs to the next '<'.
    const size_t at = xml.find("<" + tag + ">", from);
    if (at == std::string::npos) return "";
    const size_t start = at + tag.size() + 2;
    return xml.substr(start, xml.find('<', start) - start);
}

TEST(NmeaOutputOracle, GpsbabelReadsRmcAndGgaBackToGpx)
{
    if (!HaveTool("gpsbabel")) ORACLE_MISSING() << "gpsbabel is not installed";
    const tSky sky = MakeSky();
    for (const tFixCase& c : kFixes) {
        if (!c.valid) continue;
        SCOPED_TRACE(c.isoTime);
        const tNavigationRecord nav = Record(c);
        std::string stream;
        tString out;
        // GGA first, as a receiver sends them: gpsbabel starts a track point
        // with GGA and completes it with the RMC of the same second.
        NmeaBuildGga(nav, c.utc, sky.channels, sky.dops, 9, 1001, out);
        stream += Sent(out);
        NmeaBuildRmc(nav, c.utc, -2.0 * kRad, out);
        stream += Sent(out);
        const std::string nmeaPath = TempPath("nmea_output_babel.nmea");
        const std::string gpxPath = TempPath("nmea_output_babel.gpx");
        std::ofstream(nmeaPath, std::ios::binary) << stream;
        const std::string log =
            RunTestCommand("gpsbabel -i nmea -f " + nmeaPath + " -o gpx -F " + gpxPath + " 2>&1");
        std::ifstream gpxFile(gpxPath);
        // Reads the whole file into memory before it is removed.
        const std::string gpx((std::istreambuf_iterator<char>(gpxFile)), std::istreambuf_iterator<char>());
        std::remove(nmeaPath.c_str());
        std::remove(gpxPath.c_str());
        EXPECT_EQ(log, "");  // no sentence refused (checksum, fields)
        // RMC and GGA of one second make one track point.
        const size_t point = gpx.find("<trkpt");
        ASSERT_NE(point, std::string::npos) << gpx;
        // A second point would mean that gpsbabel had not joined the two sentences by their time.
        EXPECT_EQ(gpx.find("<trkpt", point + 1), std::string::npos) << gpx;
        EXPECT_NEAR(XmlAttribute(gpx, point, "lat"), c.lat, 1e-6);
        EXPECT_NEAR(XmlAttribute(gpx, point, "lon"), c.lon, 1e-6);
        EXPECT_EQ(XmlText(gpx, point, "time"), std::string(c.isoTime) + "Z");
        // GGA carries whole metres.
        EXPECT_NEAR(std::strtod(XmlText(gpx, point, "ele").c_str(), nullptr), c.altitudeFeet * 0.3048, 0.5);
    }
}

}  // namespace
