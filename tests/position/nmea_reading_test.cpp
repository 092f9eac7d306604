/*
 * Checks the reading side of NMEA: whether a line is accepted and as what kind, how fields are cut
 * out and converted, and how the sentences kept for one moment become a fix. Lines come from
 * fixture captures or are written in place and given a checksum. A classified sentence goes into
 * the slot of its kind, and NmeaParseKeptSentences turns the slots into a work area. That work
 * area also holds the last good position, so some tests carry it from call to call while others
 * begin with a new one. Several tests also check that refused input leaves the caller's values
 * alone.
 */
#include "position/nmea/nmea_reading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "position/nmea/nmea_output.h"
#include "position/support/fixture_table.h"
#include "position/support/nmea_text.h"

namespace {

// Radians per degree. Expected angles are written in degrees as they stand in the sentences, while
// parsed ones are in radians.
constexpr double kRad = 0.017453292519943295;

// A sentence as the serial framer delivers it: the line and CR LF.
tString Received(const std::string& line)
{
    // Goes through a C string, which ends at the first NUL; lines with such bytes are made by
    // RawWithChecksum instead.
    return tString((line + "\r\n").c_str());
}

// A sentence body with its checksum and CR LF.
tString Checked(const char* body)
{
    // Uses the checksum writer of the output side, so most tests here rely on writer and reader
    // agreeing. The captured lines, made by another program, check the reader independently.
    tString s(body);
    NmeaAppendChecksum(s);
    return s;
}

std::string Narrow(const tString& s)
{
    return NmeaTestText(s);
}

// Keeps the lines that start with '$' and drops the rest of the fixture file. A file that cannot
// be opened gives an empty list and no error, so callers assert the number of lines.
std::vector<std::string> FixtureLines(const char* name)
{
    std::ifstream in(std::string(UNITSIM_SOURCE_DIR "/tests/position/fixtures/") + name);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // A capture with CR LF leaves the CR on the line after getline. Received adds its own line
        // end, which would otherwise double it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '$') lines.push_back(line);
    }
    return lines;
}

// Lets expected positions be written in degrees, north and east positive.
tLatLon Degrees(double lat, double lon)
{
    return tLatLon{lat * kRad, lon * kRad};
}

// ---------------------------------------------------------------------------
// checksum and classification

TEST(NmeaReadingChecksum, CaptureLinesPassAndDamagedOnesFail)
{
    // gpsbabel wrote these and pynmea2 checked them.
    const std::vector<std::string> lines = FixtureLines("nmea_track.nmea");
    // Guards against an empty or shortened fixture, with which the loop below would pass without
    // testing much.
    ASSERT_GT(lines.size(), 900u);
    for (const std::string& line : lines) {
        ASSERT_TRUE(NmeaCheckChecksum(Received(line))) << line;
        // Receivers write the checksum digits in either case.
        std::string lower = line;
        // Touches only the last two characters, the checksum digits. Lower case anywhere else
        // would change the sum itself.
        for (size_t i = lower.size() - 2; i < lower.size(); ++i) {
            lower[i] = static_cast<char>(std::tolower(lower[i]));
        }
        EXPECT_TRUE(NmeaCheckChecksum(Received(lower))) << lower;
    }
    struct tCase {
        const char* text;
        bool good;
    };
    const std::string gga = lines[1];  // a GGA line
    // All but the last row vary one short sentence whose sum is 7C: in "GPGLL," the paired letters
    // cancel out and leave 'P' ^ ',' = 0x50 ^ 0x2C. Each bad row breaks a single rule, so a
    // failure points straight at it.
    const tCase cases[] = {
        {"$GPGLL,*7C\r\n", true},
        {"$GPGLL,*7c\r\n", true},            // lower-case digits
        {"$GPGLL,*7g\r\n", false},           // not a digit
        {"$GPGLL,*7D\r\n", false},           // wrong sum
        {"$GPGLL,\r\n", false},              // no checksum
        {"$GPGLL,*7C", false},               // no line end
        {"$GPGLL,*7C\n\r", false},           // line end reversed
        {"GPGLL,*7C\r\n", false},            // no '$'
        {"$GPGLL,*7C\r\nrest", true},        // characters after the line end are not read
        {"", false},
    };
    for (const tCase& c : cases) EXPECT_EQ(NmeaCheckChecksum(tString(c.text)), c.good) << c.text;
}

// The bytes as they came off the line, one page-0 character each, with the
// checksum made over all of them (so that a NUL passes the XOR).
tString RawWithChecksum(const std::string& body)
{
    uint8_t sum = 0;
    // Starts at 1 because the '$' is not part of the sum.
    for (size_t i = 1; i < body.size(); ++i) sum ^= static_cast<uint8_t>(body[i]);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    const std::string bytes = body + tail;
    tString s;
    // The characters are appended one at a time, since building from a C string would stop at a
    // NUL and lose the byte under test.
    s.SetCapacity(static_cast<int32_t>(bytes.size()));
    for (char c : bytes) s.AppendChar(c);
    return s;
}

TEST(NmeaReadingChecksum, AByteOutsidePrintableAsciiRefusesTheSentence)
{
    // A well-formed sentence with a readable position; the rows below put one byte into it.
    const std::string rmc = "$GPRMC,123519,A,5000.0500,N,01131.000,E,022.4,084.4,230394,003.1,W";
    const std::string good = rmc;
    struct tCase {
        const char* what;
        size_t at;  // where the byte goes in
        char byte;
    };
    // One past the start of the field, so the byte lands between the digits of the degrees.
    const size_t degrees = rmc.find("5000.0500") + 1;
    const tCase cases[] = {
        {"NUL inside the latitude", degrees, '\0'},
        {"NUL after the address", 6, '\0'},
        {"DEL", degrees, '\x7f'},
        {"line feed", degrees, '\n'},
        {"tab", degrees, '\t'},
        {"byte with the top bit", degrees, '\xb0'},
        {"0xFF", 3, '\xff'},
    };
    // Shows that the sentence is accepted without the extra byte, so the refusals below are due to
    // that byte alone.
    ASSERT_EQ(NmeaClassifySentence(RawWithChecksum(good)), kNmeaRmc);
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string body = good;
        body.insert(c.at, 1, c.byte);
        // The sum is made after the byte went in and therefore matches. What refuses the sentence
        // is the test of its characters, not the checksum.
        const tString sentence = RawWithChecksum(body);
        EXPECT_FALSE(NmeaCheckChecksum(sentence));
        EXPECT_EQ(NmeaClassifySentence(sentence), kNmeaUnknown);
    }
    // The receiver's own sentences skip the checksum test, not this one.
    EXPECT_EQ(NmeaClassifySentence(RawWithChecksum("$PRWIIPRO,,RBIN")), kNmeaRockwell);
    // The length is given because the literal contains a NUL, at which a string built without it
    // would end.
    EXPECT_EQ(NmeaClassifySentence(RawWithChecksum(std::string("$PRWIIPRO,\0,RBIN", 17))), kNmeaUnknown);
}

TEST(NmeaReadingClassify, KindsByName)
{
    struct tCase {
        tString sentence;
        int32_t kind;
    };
    // For GSV the message number picks the kind, so each of up to four messages gets a slot of its
    // own: "4,3" is the third. A number of 0, above 4 or above the group's total is refused, as
    // "2,3" is. Apart from the Rockwell sentences, a matching checksum is needed to be recognised
    // at all.
    const tCase cases[] = {
        {Checked("$GPRMC,1"), kNmeaRmc},
        {Checked("$GPGGA,1"), kNmeaGga},
        {Checked("$GPGSA,A,3"), kNmeaGsa},
        {Checked("$GPGSV,3,1,11"), kNmeaGsv1},
        {Checked("$GPGSV,3,2,11"), kNmeaGsv2},
        {Checked("$GPGSV,4,3,14"), kNmeaGsv3},
        {Checked("$GPGSV,4,4,14"), kNmeaGsv4},
        {Checked("$GPGSV,2,3,08"), kNmeaUnknown},  // message beyond the group
        {Checked("$GPGSV,5,5,20"), kNmeaUnknown},  // fifth message
        {Checked("$GPGSV,3,0,11"), kNmeaUnknown},
        {Checked("$PJQXE,1.0"), kNmeaStatus},
        {Checked("$GPWPL,1"), kNmeaWpl},
        {Checked("$PJQXT,1"), kNmeaMakerText},
        {tString("$PRWIIPRO,,RBIN*00\r\n"), kNmeaRockwell},  // wrong checksum, still recognised
        {tString("$PRWII"), kNmeaRockwell},
        {Checked("$PSRF101,1"), kNmeaSirf},
        {Checked("$CDDSC,12"), kNmeaDsc},
        {Checked("$CDDSE,1"), kNmeaDse},
        {Checked("$CDDSI,1"), kNmeaDsi},
        {Checked("$CDDSR,1"), kNmeaDsr},
        {Checked("$GPVTG,1"), kNmeaUnknown},
        {Checked("$G1RMC,1"), kNmeaUnknown},  // talker not letters
        {tString("$GPRMC,1*00\r\n"), kNmeaUnknown},
        {tString("$GPRM"), kNmeaUnknown},
    };
    for (const tCase& c : cases) EXPECT_EQ(NmeaClassifySentence(c.sentence), c.kind) << Narrow(c.sentence);
}

// ---------------------------------------------------------------------------
// fields

TEST(NmeaReadingFields, FieldsAreConsumedFromTheFront)
{
    tString s("$GPXXX,a,,bc*12\r\n");
    // The field lies between the first comma and the next delimiter, and everything before that
    // delimiter is cut off. The address goes with the first call, and the rest then begins with
    // the comma that opens the next field.
    EXPECT_EQ(Narrow(NmeaNextField(s)), "a");
    EXPECT_EQ(Narrow(s), ",,bc*12\r\n");
    EXPECT_EQ(Narrow(NmeaNextField(s)), "");
    EXPECT_EQ(Narrow(NmeaNextField(s)), "bc");
    EXPECT_EQ(Narrow(s), "*12\r\n");
    // With no comma left the result is empty and the sentence unchanged. An empty field looks the
    // same in the result but shortens the sentence, which is how callers can tell the two apart.
    EXPECT_EQ(Narrow(NmeaNextField(s)), "");  // no comma left
    EXPECT_EQ(Narrow(s), "*12\r\n");

    tString last("$GPXXX,");
    EXPECT_EQ(Narrow(NmeaNextField(last)), "");
    EXPECT_EQ(Narrow(last), "$GPXXX,");
    // A field counts only when something ends it, so a sentence broken off in the middle of a
    // number does not give the part of it that arrived.
    tString open("$GPXXX,abc");  // no delimiter after the field
    EXPECT_EQ(Narrow(NmeaNextField(open)), "");
    EXPECT_EQ(Narrow(open), "$GPXXX,abc");
    tString cr("$GPXXX,abc\r\n");
    EXPECT_EQ(Narrow(NmeaNextField(cr)), "abc");
}

// The fields tNmeaFields gives, built for `wanted` fields and asked for
// `reads`, each with the position after it.
std::vector<std::string> SplitFields(const tString& sentence, int32_t wanted, int32_t reads,
                                     std::vector<int32_t>& positions)
{
    // The second argument says how many fields the caller expects to read. The tests pass
    // different numbers for it and want the same result from each.
    tNmeaFields fields(sentence, wanted);
    std::vector<std::string> out;
    positions.clear();
    for (int32_t i = 0; i < reads; ++i) {
        // A value that no position can have, so it shows whether Next wrote to the bounds.
        int32_t first = -7;
        int32_t end = -7;
        if (fields.Next(first, end)) {
            // Next gives the position after the field, while Mid takes that of the last character,
            // hence the minus one. A one-character field at 7 has the end 8 and is read as Mid(7,
            // 7).
            out.push_back(Narrow(sentence.Mid(first, end - 1)));
        } else {
            // Bounds are left alone when there is no field.
            EXPECT_EQ(first, -7);
            EXPECT_EQ(end, -7);
            out.emplace_back("<none>");
        }
        // Noted after failed reads too, because the position must then stay where it was.
        positions.push_back(fields.Position());
    }
    return out;
}

TEST(NmeaReadingFields, SplitFieldsAsWritten)
{
    struct tCase {
        const char* sentence;
        std::vector<std::string> fields;  // then <none> to the end
    };
    // The last field ends at the last '*', or at a CR when the sentence has no '*'. In
    // "a*b,c*d*00" the first star belongs to its field, which ends at the comma, while the last
    // field is expected as "c", up to its first star.
    const tCase cases[] = {
        {"$GPXXX,a,,bc*12\r\n", {"a", "", "bc"}},
        {"$GPXXX,,,*00\r\n", {"", "", ""}},                    // empty fields only
        {"$GPXXX,a,b\r\n", {"a", "b"}},                        // no checksum: the last field ends at the CR
        {"$GPXXX,a,b", {"a"}},                                  // no delimiter after the last field
        {"$GPXXX,a,", {"a"}},                                   // a comma last
        {"$GPXXX,", {}},
        {"$GPXXX*00\r\n", {}},                                 // no fields
        {"", {}},
        {"$GPXXX,a*b,c*d*00\r\n", {"a*b", "c"}},               // only the last field ends at a '*'
        {"$GPXXX,a,b\rc*00\r\n", {"a", "b\rc"}},               // and a CR only without a '*'
        {"$GPXXX,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,"
         "31,32,33,34,35*00\r\n",
         {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12",
          "13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23", "24",
          "25", "26", "27", "28", "29", "30", "31", "32", "33", "34", "35"}},  // past the table
    };
    for (const tCase& c : cases) {
        const tString sentence(c.sentence);
        // Three reads more than there are fields, so asking again past the end has to keep giving
        // nothing.
        const int32_t reads = static_cast<int32_t>(c.fields.size()) + 3;  // and counts past the end
        std::vector<std::string> expected = c.fields;
        expected.resize(static_cast<size_t>(reads), "<none>");
        std::vector<int32_t> positions;
        // The number wanted is below, at and above the real count, exactly the size of the table,
        // and beyond it. None of these may change the fields.
        for (int32_t wanted : {0, 1, 2, 3, tNmeaFields::kTableFields, 100}) {
            EXPECT_EQ(SplitFields(sentence, wanted, reads, positions), expected) << c.sentence << " wanted " << wanted;
        }
    }
}

TEST(NmeaReadingFields, SplitFieldsAgreeWithNextField)
{
    // Field by field against the consuming reader, which scans the rest of
    // the sentence afresh for each field: the same fields, and the position
    // where it cut the sentence.
    std::vector<std::string> sentences = {
        "$GPRMC,120000,A,4917.160,N,12310.640,W,5.5,90.0,050324,,*3E\r\n",
        "$GPGSV,3,1,12,01,40,083,46,02,17,308,,03,07,344,39,04,51,213,41*7C\r\n",
        "$GPGSA,A,3,16,18,,,,,,,,,,,2.5,1.4,2.1",
        "$GPGGA,,,,,,,,,,,,,,\r\n",
        "$PRWIILOG,ZCH,V,,",
        ",,,",
        "$GPXXX,*",
        "$GPXXX,a*",
        "$GPXXX,ab\r",
    };
    // Every number of fields around the four-character steps of the split
    // and the table's end.
    for (int count = 0; count <= 40; ++count) {
        std::string s = "$GP";
        // Lengths run from 0 to 5 characters in turn, so the commas fall at every place within a
        // step of four. The letter changes from field to field, which makes a shifted result
        // visible.
        for (int i = 0; i < count; ++i) s += "," + std::string(static_cast<size_t>(i % 6), static_cast<char>('a' + i % 26));
        // Four endings for each count: none, a checksum, a bare line end and a last comma. They
        // differ in whether the last field is closed and by what.
        sentences.push_back(s);
        sentences.push_back(s + "*00\r\n");
        sentences.push_back(s + "\r\n");
        sentences.push_back(s + ",");
    }
    for (const std::string& text : sentences) {
        const tString sentence(text.c_str());
        // A copy that the consuming reader eats up, while the original stays whole for the
        // splitter.
        tString rest = sentence;
        std::vector<std::string> expected;
        std::vector<int32_t> expectedPositions;
        // More reads than the longest sentence has fields, so the behaviour past the end is
        // compared as well.
        for (int32_t i = 0; i < 45; ++i) {
            const int32_t before = rest.Length();
            const tString field = NmeaNextField(rest);
            // An unchanged length means that no field was found; an empty field would have cut at
            // least its comma.
            const bool found = rest.Length() != before;
            expected.push_back(found ? Narrow(field) : "<none>");
            // The number of characters cut so far, which is the position in the whole sentence
            // that the splitter has to report.
            expectedPositions.push_back(sentence.Length() - rest.Length());
        }
        for (int32_t wanted : {0, 1, 2, 5, tNmeaFields::kTableFields}) {
            std::vector<int32_t> positions;
            EXPECT_EQ(SplitFields(sentence, wanted, 45, positions), expected) << text << " wanted " << wanted;
            // NmeaNextField cuts everything before the delimiter.
            EXPECT_EQ(positions, expectedPositions) << text << " wanted " << wanted;
        }
    }
}

TEST(NmeaReadingFields, TimeAndDateOutOfRangeAreAbsent)
{
    struct tTime {
        const char* field;
        bool set;
        int h, m, s;
    };
    // Fractions are rounded to the nearest second, so 235959.6 gives second 60 rather than the
    // next day. Second 60 is let through, but 61, minute 60 and hour 24 are refused.
    const tTime times[] = {
        {"123456", true, 12, 34, 56},  {"123456.789", true, 12, 34, 57}, {"000000.000", true, 0, 0, 0},
        {"235959.6", true, 23, 59, 60}, {"235960", true, 23, 59, 60},   // leap second
        {"12345", false, 0, 0, 0},     {"", false, 0, 0, 0},            {"243000", false, 0, 0, 0},
        {"126000", false, 0, 0, 0},    {"120061", false, 0, 0, 0},      {"99ab00", false, 0, 0, 0},
    };
    for (const tTime& c : times) {
        tDateTime dt;
        // A value that stands in none of the good rows, used to see that a refused field leaves
        // the time alone.
        dt.hour = 7;
        tString s(("$X," + std::string(c.field) + ",next*00\r\n").c_str());
        EXPECT_EQ(NmeaParseTime(s, dt), c.set) << c.field;
        if (c.set) {
            EXPECT_EQ(dt.hour, c.h) << c.field;
            EXPECT_EQ(dt.minute, c.m) << c.field;
            EXPECT_EQ(dt.second, c.s) << c.field;
        } else {
            EXPECT_EQ(dt.hour, 7) << c.field;
        }
        // The field is consumed whether it was good or not; otherwise the next parser would read
        // the wrong one.
        EXPECT_EQ(Narrow(NmeaNextField(s)), "next") << c.field;
    }
    struct tDate {
        const char* field;
        bool set;
        int d, mo, y;
    };
    // Years 80 to 99 become 1980 to 1999, and 00 to 79 become 2000 to 2079. The day is checked
    // against the month of that year: 29 February passes in 2004 but not in 2005. The field must
    // be exactly six digits long.
    const tDate dates[] = {
        // Two-digit years pivot at 80.
        {"010105", true, 1, 1, 2005},  {"311299", true, 31, 12, 1999}, {"290204", true, 29, 2, 2004},
        {"010180", true, 1, 1, 1980},  {"311279", true, 31, 12, 2079}, {"010100", true, 1, 1, 2000},
        {"290200", true, 29, 2, 2000}, {"290296", true, 29, 2, 1996},
        {"290205", false, 0, 0, 0},    {"000105", false, 0, 0, 0},     {"011305", false, 0, 0, 0},
        {"010005", false, 0, 0, 0},    {"310405", false, 0, 0, 0},     {"01010", false, 0, 0, 0},
        {"0101050", false, 0, 0, 0},   {"", false, 0, 0, 0},
    };
    for (const tDate& c : dates) {
        tDateTime dt;
        // Preset for the same reason as the hour above: a refused date must not change it.
        dt.year = 2011;
        tString s(("$X," + std::string(c.field) + "*00\r\n").c_str());
        EXPECT_EQ(NmeaParseDate(s, dt), c.set) << c.field;
        if (c.set) {
            EXPECT_EQ(dt.day, c.d) << c.field;
            EXPECT_EQ(dt.month, c.mo) << c.field;
            EXPECT_EQ(dt.year, c.y) << c.field;
        } else {
            EXPECT_EQ(dt.year, 2011) << c.field;
        }
    }
}

TEST(NmeaReadingFields, PositionsGoodAndBad)
{
    struct tCase {
        const char* fields;
        // The expected result of the call itself. This parser returns true for a bad position, the
        // opposite of the time and date parsers.
        bool bad;
        double lat, lon;  // degrees
    };
    // The last two whole digits before the point are minutes: 4917.160 is 49 degrees and 17.160
    // minutes, 49.286 degrees. The limits apply to the whole angle, so 18000.0000 passes and
    // 18000.0001 does not. Zero for both angles is taken as no position, yet a thousandth of a
    // minute away from it is accepted.
    const tCase cases[] = {
        {"4917.160,N,12310.640,W", false, 49 + 17.160 / 60, -(123 + 10.640 / 60)},
        {"3330.000,S,15115.500,E", false, -33.5, 151.2583333333333},
        {"0000.000,N,00000.000,E", true, 0, 0},    // both exactly zero
        {"0000.000,N,00000.001,E", false, 0, 0.001 / 60},
        {"9000.0000,N,00100.000,E", true, 0, 0},   // degrees above 89
        {"8959.9999,N,18000.000,E", false, 89 + 59.9999 / 60, 180},
        {"1000.000,N,18100.000,E", true, 0, 0},    // longitude above 180
        // Beyond 180 degrees of longitude or 90 of latitude by the minutes.
        {"1000.000,N,18030.0000,W", true, 0, 0},
        {"1000.000,N,18030.0000,E", true, 0, 0},
        {"1000.000,N,18000.0001,W", true, 0, 0},
        {"1000.000,N,18059.9999,E", true, 0, 0},
        {"9030.0000,N,00100.000,E", true, 0, 0},
        {"9030.0000,S,18030.0000,W", true, 0, 0},
        {"9959.9999,S,00100.000,W", true, 0, 0},
        {"1000.000,N,18000.0000,W", false, 10, -180},
        {"1060.500,N,01000.000,E", true, 0, 0},    // minutes above 60
        {"100,N,01000.000,E", true, 0, 0},         // fewer than 4 characters
        {"1000.000,n,01000.000,E", true, 0, 0},    // hemisphere letters are upper case
        {"1000.000,N,01000.000,EW", true, 0, 0},
        {",,,", true, 0, 0},
        // Only degree digits, two minute digits below 60 and the minutes'
        // fraction after one point make an angle.
        {"5959.9999,S,17959.9999,W", false, -(59 + 59.9999 / 60), -(179 + 59.9999 / 60)},
        {"5000.0000,N,00000.0000,W", false, 50, 0},
        {"0000.0000,N,12300.0000,E", false, 0, 123},
        {"4917,N,12310,W", false, 49 + 17.0 / 60, -(123 + 10.0 / 60)},  // whole minutes
        {"50-5.0000,N,00121.720,W", true, 0, 0},     // negative minutes
        {"5052.0000,N,001-21.720,W", true, 0, 0},
        {"8960.0000,N,00100.000,E", true, 0, 0},     // 60 minutes
        {"5052.0000,N,00160.000,W", true, 0, 0},
        {"5052.5e1,N,00121.720,W", true, 0, 0},      // an exponent
        {"5052.0000,N,00121.7E1,W", true, 0, 0},
        {"+5052.000,N,00121.720,W", true, 0, 0},     // a sign
        {"5052.000,N,-00121.720,W", true, 0, 0},
        {"5052.00.0,N,00121.720,W", true, 0, 0},     // two points
        {"5052.000,N,00121..720,W", true, 0, 0},
        {"50A2.000,N,00121.720,W", true, 0, 0},      // letters
        {"5052.000,N,00121.72O,W", true, 0, 0},
        {" 952.000,N,00121.720,W", true, 0, 0},      // a blank
        {"52.000,N,00121.720,W", true, 0, 0},        // degrees left out
        {"5052.000,N,21.720,W", true, 0, 0},
        {"505.000,N,00121.720,W", true, 0, 0},       // one minute digit
    };
    for (const tCase& c : cases) {
        // Start values that no row expects; the latitude must still be 1.0 after a refusal.
        tLatLon p{1.0, 2.0};
        tString s(("$X," + std::string(c.fields) + ",after*00\r\n").c_str());
        EXPECT_EQ(NmeaParseLatLon(s, p), c.bad) << c.fields;
        EXPECT_EQ(Narrow(NmeaNextField(s)), "after") << c.fields;  // four fields consumed either way
        if (c.bad) {
            EXPECT_EQ(p.latitude, 1.0) << c.fields;
        } else {
            // 1e-12 radians is a few micrometres on the ground, so only floating-point error is
            // let through.
            EXPECT_NEAR(p.latitude, c.lat * kRad, 1e-12) << c.fields;
            EXPECT_NEAR(p.longitude, c.lon * kRad, 1e-12) << c.fields;
        }
    }
    double v = 5.0;
    tString s("$X,,12.5,-3*00\r\n");
    // The first field is blank and must leave v as it was. The calls share the sentence, each
    // taking the next field from it.
    NmeaParseNumber(s, v);
    EXPECT_EQ(v, 5.0);
    NmeaParseNumber(s, v);
    EXPECT_EQ(v, 12.5);
    // Reads a number like the calls before but stores it in radians.
    NmeaParseDegrees(s, v);
    EXPECT_NEAR(v, -3 * kRad, 1e-15);
}

// ---------------------------------------------------------------------------
// waypoints and distress calls

TEST(NmeaReadingWaypoints, WplBecomesAWaypoint)
{
    const std::vector<std::string> samples = FixtureLines("nmea_samples.nmea");
    // The tests pick samples by index: 0 and 1 are waypoints, 2 and 4 distress calls, 3 the
    // expansion of call 2, and 5 to 7 are kept for the satellite test. The fixed count warns when
    // the file changes.
    ASSERT_EQ(samples.size(), 8u);
    tDateTime created;
    created.year = 2024;
    created.month = 3;
    created.day = 5;
    created.hour = 10;
    tWaypointRecord w;
    ASSERT_EQ(NmeaClassifySentence(Received(samples[0])), kNmeaWpl);
    // 0 means that the record was filled and 1 that the sentence was refused.
    EXPECT_EQ(NmeaParseWaypoint(w, Received(samples[0]), created), 0);
    EXPECT_EQ(Narrow(w.name), "HARBOUR1");
    // The record holds Mercator coordinates, not angles. The same conversion of the same degrees
    // allows an exact comparison.
    EXPECT_EQ(w.position, LatLonToMercator(Degrees(49 + 17.16 / 60, -(123 + 10.64 / 60))));
    EXPECT_EQ(w.created, created.ToSeconds());
    EXPECT_EQ(w.symbol, 10000);
    EXPECT_EQ(w.kind, 0);
    EXPECT_EQ(w.altitude, 0);
    EXPECT_EQ(NmeaParseWaypoint(w, Received(samples[1]), created), 0);
    EXPECT_EQ(Narrow(w.name), "REEF");

    // Both refused sentences carry a name behind the bad position, so a parser that stored the
    // name first would show here.
    tWaypointRecord untouched;
    untouched.name = tString("KEEP");
    EXPECT_EQ(NmeaParseWaypoint(untouched, Checked("$GPWPL,9100.000,N,00100.000,E,BAD"), created), 1);
    EXPECT_EQ(NmeaParseWaypoint(untouched, Checked("$GPWPL,50-5.0000,N,00121.720,W,BAD"), created), 1);
    EXPECT_EQ(Narrow(untouched.name), "KEEP");
}

TEST(NmeaReadingDistress, CallAndExpansion)
{
    const std::vector<std::string> samples = FixtureLines("nmea_samples.nmea");
    tDateTime now;
    now.year = 2024;
    now.month = 3;
    now.day = 5;
    // Later than the time within the call, 14:23, so the test can tell which of the two was used.
    now.hour = 18;
    now.minute = 2;
    now.second = 9;

    tWaypointRecord call;
    ASSERT_EQ(NmeaClassifySentence(Received(samples[2])), kNmeaDsc);
    // The result tells the caller whether to wait for a DSE sentence that belongs to this call.
    EXPECT_EQ(NmeaParseDistressCall(call, Received(samples[2]), now), kDistressExpansionFollows);
    EXPECT_EQ(Narrow(call.name), "3380400790");
    EXPECT_EQ(call.symbol, 110);
    // Quadrant 2: latitude 23 degrees 30 minutes south, longitude 12 degrees 34 minutes east.
    EXPECT_EQ(call.position, LatLonToMercator(Degrees(-23.5, 12 + 34.0 / 60)));
    // The call carries hours and minutes only, so the expected moment takes its date from now and
    // sets the seconds to 0.
    tDateTime at = now;
    at.hour = 14;
    at.minute = 23;
    at.second = 0;
    EXPECT_EQ(call.created, at.ToSeconds());
    EXPECT_EQ(Narrow(call.comment), "Disabled and adrift");

    ASSERT_EQ(NmeaClassifySentence(Received(samples[3])), kNmeaDse);
    // Works on the record filled by the call, adding lines to its comment and decimals of a minute
    // to its position, so it has to run after NmeaParseDistressCall.
    EXPECT_EQ(NmeaParseDistressExpansion(call, Received(samples[3])), kExpansionComplete);
    EXPECT_EQ(Narrow(call.comment), "Disabled and adrift\nVessel Speed:  0500 Knots\nVessel Course(true):  1234 Degs"
                                    "\nNumber of People on vessel:  0004");
    const tLatLon expanded = MercatorToLatLon(call.position);
    // The extra minutes move away from zero in both directions: 23.5 degrees south becomes 23.5 +
    // 0.4589 / 60 south. The tolerance, a little over a metre, is wider than for plain angles
    // because the position has been to Mercator coordinates and back.
    EXPECT_NEAR(expanded.latitude, -(23.5 + 0.4589 / 60) * kRad, 2e-7);
    EXPECT_NEAR(expanded.longitude, (12 + 34.0 / 60 + 0.4494 / 60) * kRad, 2e-7);

    // A call of another category, an unknown time and no expansion.
    tWaypointRecord other;
    EXPECT_EQ(NmeaParseDistressCall(other, Received(samples[4]), now), kDistressDone);
    EXPECT_EQ(other.symbol, 112);
    EXPECT_EQ(other.created, 0);  // 8888: no time
    EXPECT_EQ(Narrow(other.comment), "");
    // 5.2 degrees is 5 degrees and 12 minutes, since the call gives whole minutes.
    EXPECT_EQ(other.position, LatLonToMercator(Degrees(5.2, -(1 + 23.0 / 60))));

    tWaypointRecord ignored;
    // This one leaves blank the field that holds 123 in the calls below.
    EXPECT_EQ(NmeaParseDistressCall(ignored, Checked("$CDDSC,12,,12,06,00,2233001234,1423,,06,S,E"), now),
              kDistressIgnored);
    // The ten digits are the quadrant, four for the latitude and five for the longitude.
    // 2953001234 is therefore quadrant 2, 95 degrees 30 and 12 degrees 34.
    EXPECT_EQ(NmeaParseDistressCall(ignored, Checked("$CDDSC,12,123,12,06,00,2953001234,1423,,06,S,E"), now),
              kDistressIgnored);  // latitude 95
    EXPECT_EQ(NmeaParseDistressCall(ignored, Checked("$CDDSC,12,123,12,06,00,1233018030,1423,,06,S,E"), now),
              kDistressIgnored);  // longitude 180 30
    // Minutes of 60 and signs or letters in the digits are no position.
    for (const char* position : {"2236001234", "2233001260", "22-3001234", "223300-234", "22330012e1", "A233001234"}) {
        // The rest of the call stays good, so the position alone causes the refusal. In 2236001234
        // the latitude part is 2360, which has 60 minutes.
        const std::string call = std::string("$CDDSC,12,123,12,06,00,") + position + ",1423,,06,S,E";
        EXPECT_EQ(NmeaParseDistressCall(ignored, Checked(call.c_str()), now), kDistressIgnored) << position;
    }
}

TEST(NmeaReadingDistress, ExpansionMatchingAndPairLimit)
{
    tWaypointRecord pending;
    // An expansion is matched to the waiting call by this name, which has to equal the number in
    // the sentence.
    pending.name = tString("211000001");
    // The number differs in its last digit, so the record must stay as it is.
    EXPECT_EQ(NmeaParseDistressExpansion(pending, Checked("$CDDSE,1,1,A,211000002,06,0004")), kExpansionOther);
    EXPECT_EQ(Narrow(pending.comment), "");
    // The first of two sentences: it matches, but the caller has to keep waiting for the second.
    EXPECT_EQ(NmeaParseDistressExpansion(pending, Checked("$CDDSE,2,1,A,211000001,06,0004")), kExpansionMore);

    // The sentence before has already added a line, and expansions append to what is there.
    pending.comment.Clear();
    std::string twelve = "$CDDSE,1,1,A,211000001";
    // Twelve pairs of the same code with the values 1 to 12, so each line in the comment tells
    // which pair it came from. The tenth must be there and the eleventh not.
    for (int i = 1; i <= 12; ++i) twelve += ",06," + std::to_string(i);
    EXPECT_EQ(NmeaParseDistressExpansion(pending, Checked(twelve.c_str())), kExpansionComplete);
    const std::string comment = Narrow(pending.comment);
    EXPECT_NE(comment.find("vessel:  10"), std::string::npos);
    EXPECT_EQ(comment.find("vessel:  11"), std::string::npos);
}

TEST(NmeaReadingDistress, NatureTexts)
{
    // The position in the list is the code. Codes 7, 11 and 13 share the general text, which also
    // answers for numbers outside the table, such as -1 and 99.
    const char* const expected[] = {"Fire, explosion",
                                    "Flooding",
                                    "Collision",
                                    "Grounding",
                                    "Listing, in danger of capsizing",
                                    "Sinking",
                                    "Disabled and adrift",
                                    "Undesignated distress",
                                    "Abandoning Ship",
                                    "Piracy/Armed robbery attack",
                                    "Man Over Board",
                                    "Undesignated distress",
                                    "EPIRB emission",
                                    "Undesignated distress"};
    for (int32_t code = 0; code < 14; ++code) EXPECT_EQ(Narrow(NmeaDistressText(code)), expected[code]) << code;
    EXPECT_EQ(Narrow(NmeaDistressText(-1)), "Undesignated distress");
    EXPECT_EQ(Narrow(NmeaDistressText(99)), "Undesignated distress");
}

// ---------------------------------------------------------------------------
// kept sentences

// Puts one received sentence into its slot.
void Keep(tNmeaKeptSentences& kept, const tString& sentence)
{
    const int32_t kind = NmeaClassifySentence(sentence);
    // Unknown sentences and kinds without a slot are dropped. A newer sentence replaces the one of
    // its kind, so a slot holds the latest.
    if (kind >= 0 && kind < kNmeaSentenceSlots) kept.sentences[kind] = sentence;
}

TEST(NmeaReadingKept, TrackCaptureAgreesWithPynmea2)
{
    const std::vector<std::string> lines = FixtureLines("nmea_track.nmea");
    const std::vector<std::vector<double>> expected = ReadFixtureTable("nmea_track_expected.csv");
    ASSERT_EQ(expected.size(), 250u);
    // Each point: its RMC and the sentences after it, kept together.
    std::vector<tNmeaKeptSentences> points;
    for (const std::string& line : lines) {
        const tString sentence = Received(line);
        // An RMC opens a new point, and what follows up to the next RMC belongs to it. The number
        // of RMC lines must therefore equal the number of rows in the table.
        if (NmeaClassifySentence(sentence) == kNmeaRmc) points.emplace_back();
        // A sentence before the first RMC would have no point to go into, and back() on an empty
        // vector is not allowed.
        ASSERT_FALSE(points.empty());
        Keep(points.back(), sentence);
    }
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // One row per point in file order: three flags, latitude and longitude in degrees, speed,
        // heading in degrees, the time, then day, month and year, the altitude, and HDOP, PDOP and
        // VDOP.
        const std::vector<double>& e = expected[i];
        // New for each point, so a value that a sentence failed to supply cannot be covered by the
        // one before.
        tNmeaWorkArea work;
        NmeaParseKeptSentences(points[i], work);
        SCOPED_TRACE(i);
        EXPECT_EQ(work.fix.valid, e[0]);
        EXPECT_EQ(work.fix.courseTrust, e[1]);
        EXPECT_EQ(work.fix.differential, e[2]);
        EXPECT_NEAR(work.fix.position.latitude, e[3] * kRad, 1e-11);
        EXPECT_NEAR(work.fix.position.longitude, e[4] * kRad, 1e-11);
        EXPECT_NEAR(work.fix.speed, e[5], 1e-9);
        EXPECT_NEAR(work.fix.heading, e[6] * kRad, 1e-9);
        EXPECT_EQ(work.dateTime.hour, e[7]);
        EXPECT_EQ(work.dateTime.minute, e[8]);
        EXPECT_EQ(work.dateTime.second, e[9]);
        EXPECT_EQ(work.dateTime.day, e[10]);
        EXPECT_EQ(work.dateTime.month, e[11]);
        EXPECT_EQ(work.dateTime.year, e[12]);
        EXPECT_NEAR(work.fix.altitude, e[13], 1e-5);
        EXPECT_NEAR(work.dops[kHdop], e[14], 1e-6);
        EXPECT_NEAR(work.dops[kPdop], e[15], 1e-6);
        EXPECT_NEAR(work.dops[kVdop], e[16], 1e-6);
    }
}

TEST(NmeaReadingKept, SatellitesFromGsvGsaAndStatus)
{
    const std::vector<std::string> samples = FixtureLines("nmea_samples.nmea");
    tNmeaKeptSentences kept;
    // The three GSV messages of one group; they go to different slots and count only together.
    for (size_t i = 5; i < 8; ++i) Keep(kept, Received(samples[i]));
    Keep(kept, Checked("$GPRMC,120000,A,4917.160,N,12310.640,W,5.5,90.0,050324,,"));
    // Quality 2 marks a differential fix, and the last two fields are the age of the corrections
    // and the station, read as 7 and 123.
    Keep(kept, Checked("$GPGGA,120000,4917.160,N,12310.640,W,2,08,1.5,10.0,M,2.0,M,7,0123"));
    Keep(kept, Checked("$GPGSA,A,3,16,18,,,,,,,,,,,2.5,1.4,2.1"));
    // Carries the position error, a satellite with its azimuth and signal, and the receiver's
    // text. The satellite, number 31, is added behind those from GSV.
    Keep(kept, Checked("$PJQXE,12.5,31,45,180,40,Build: 1.2"));
    tNmeaWorkArea work;
    NmeaParseKeptSentences(kept, work);

    EXPECT_EQ(work.satelliteCount, 12);  // 11 in view and the status sentence's one
    EXPECT_EQ(work.satellites[0].satelliteNumber, 3);
    EXPECT_NEAR(work.satellites[0].azimuth, 111 * kRad, 1e-12);
    EXPECT_NEAR(work.satellites[0].elevation, 3 * kRad, 1e-12);
    EXPECT_EQ(work.channels[5].satelliteNumber, 16);
    EXPECT_EQ(work.channels[5].signal, 39);
    // GSV gives the satellite its channel, and GSA's list, which names 16 and 18, marks it as
    // used. The next channel is on neither list entry and stays at 0.
    EXPECT_EQ(work.channels[5].used, 1);
    EXPECT_EQ(work.channels[5].differential, 1);
    EXPECT_EQ(work.channels[6].used, 1);  // satellite 18
    EXPECT_EQ(work.channels[7].used, 0);
    EXPECT_EQ(work.satellites[11].satelliteNumber, 31);
    EXPECT_NEAR(work.satellites[11].azimuth, 180 * kRad, 1e-12);
    EXPECT_EQ(work.channels[11].signal, 40);
    EXPECT_EQ(work.channels[11].used, 1);  // differential fix
    EXPECT_DOUBLE_EQ(work.epeMetres, 12.5);
    EXPECT_EQ(Narrow(work.receiverText), "Build: 1.2");
    EXPECT_EQ(work.fix.differential, 1);
    EXPECT_EQ(work.fix.courseTrust, 1);
    EXPECT_EQ(work.dgpsAge, 7);
    EXPECT_EQ(work.dgpsStation, 123);
    // 10.0 m above mean sea level; the 2.0 m geoid separation leaves it so.
    EXPECT_NEAR(work.fix.altitude, 10.0 * 3.2808398950131235, 1e-9);
    EXPECT_FLOAT_EQ(work.dops[kHdop], 1.4f);

    // A group with its second message missing gives no satellites; then
    // GSA's list fills the channels in order.
    kept.sentences[kNmeaGsv2].Clear();
    kept.sentences[kNmeaStatus] = Checked("$PJQXE,3.0,0,,,,Other");
    NmeaParseKeptSentences(kept, work);
    // The count is of satellites in view and stays 0, although GSA's two numbers fill the first
    // two channels.
    EXPECT_EQ(work.satelliteCount, 0);
    EXPECT_EQ(work.channels[0].satelliteNumber, 16);
    EXPECT_EQ(work.channels[1].satelliteNumber, 18);
    EXPECT_EQ(work.channels[1].used, 1);
    EXPECT_EQ(work.satellites[1].satelliteNumber, 18);
    // The status text is now Other where it was Build: 1.2 before, and the old text must not
    // remain.
    EXPECT_EQ(Narrow(work.receiverText), "Unknown");
}

TEST(NmeaReadingKept, OutOfRangeNumbersAreHeldToTheirFields)
{
    tNmeaKeptSentences kept;
    Keep(kept, Checked("$GPGSV,1,1,01,07,10,20,99999"));
    // Satellite number and signal are 16-bit fields. Without a limit 70000 would wrap round to
    // 4464, which looks like a real number; it has to stop at 32767, and -99999 at -32768.
    Keep(kept, Checked("$PJQXE,1.0,70000,5,6,-99999,Build: x"));
    tNmeaWorkArea work;
    NmeaParseKeptSentences(kept, work);
    EXPECT_EQ(work.channels[0].satelliteNumber, 7);
    EXPECT_EQ(work.channels[0].signal, 32767);
    // The satellite from the status sentence comes after the one from GSV, so it lands in channel
    // 1.
    EXPECT_EQ(work.channels[1].satelliteNumber, 32767);
    EXPECT_EQ(work.channels[1].signal, -32768);
}

TEST(NmeaReadingKept, PositionChoiceAndLastGoodPosition)
{
    // Shared by all the steps of this test, because the last good position is handed on in it from
    // call to call.
    tNmeaWorkArea work;
    tNmeaKeptSentences kept;
    Keep(kept, Checked("$GPRMC,120000,A,4917.160,N,12310.640,W,5.5,90.0,050324,,"));
    NmeaParseKeptSentences(kept, work);
    const tLatLon good = work.fix.position;
    EXPECT_NEAR(good.latitude, (49 + 17.16 / 60) * kRad, 1e-12);
    EXPECT_EQ(work.fix.valid, 1);

    // RMC bad, GGA good: GGA's position.
    Keep(kept, Checked("$GPRMC,120001,A,,,,,5.5,90.0,050324,,"));
    Keep(kept, Checked("$GPGGA,120001,3330.000,S,15115.500,E,1,08,1.5,10.0,M,,M,,"));
    NmeaParseKeptSentences(kept, work);
    EXPECT_NEAR(work.fix.position.latitude, -33.5 * kRad, 1e-12);
    EXPECT_EQ(work.fix.differential, 0);

    // Both bad: not valid, the last good position (GGA's, now).
    Keep(kept, Checked("$GPGGA,120002,,,,,1,08,1.5,10.0,M,,M,,"));
    NmeaParseKeptSentences(kept, work);
    EXPECT_EQ(work.fix.valid, 0);
    EXPECT_NEAR(work.fix.position.latitude, -33.5 * kRad, 1e-12);

    // A malformed position in the RMC alone: no fix, the last good position.
    for (const char* rmc : {"$GPRMC,120003,A,50-5.0000,N,001-21.720,W,0.0,0.0,050324,,",
                            "$GPRMC,120003,A,8960.0000,N,00121.720,W,0.0,0.0,050324,,",
                            "$GPRMC,120003,A,5052.5e1,N,00121.720,W,0.0,0.0,050324,,"}) {
        // New slots, so that no GGA from before can stand in, while work still carries the last
        // good position.
        tNmeaKeptSentences alone;
        Keep(alone, Checked(rmc));
        NmeaParseKeptSentences(alone, work);
        EXPECT_EQ(work.fix.valid, 0) << rmc;
        EXPECT_NEAR(work.fix.position.latitude, -33.5 * kRad, 1e-12) << rmc;
    }

    // GSA fix type 1 clears validity.
    tNmeaKeptSentences noFix;
    Keep(noFix, Checked("$GPRMC,120000,A,4917.160,N,12310.640,W,5.5,90.0,050324,,"));
    // The RMC beside it has status A and a good position, so the lost validity can come only from
    // the fix type.
    Keep(noFix, Checked("$GPGSA,A,1,,,,,,,,,,,,,,,"));
    NmeaParseKeptSentences(noFix, work);
    EXPECT_EQ(work.fix.valid, 0);
    EXPECT_EQ(work.fix.courseTrust, 0);
}

// A position the receiver sends in a step, as it arrives: kept in its slot
// and its epoch noted; an RMC makes the fix. The malformed positions (a
// longitude of 180 degrees and 30 minutes, a latitude of 90 and 30, a letter
// among the digits) give what a void RMC gives: no fix, the last good
// position. A GGA stands in for a malformed RMC only in the RMC's own
// second: one of an earlier second, or the one that comes after the RMC,
// is a place the boat has left.
TEST(NmeaReadingKept, AStepWithoutAPositionOfItsOwnIsNoFix)
{
    // Sets up a last good position of 50 degrees 15 minutes north and 4 degrees 45 minutes west,
    // which is the 50.25 and -(4 + 45.0 / 60) the refused steps must fall back to.
    const char* const kGood[] = {"$GPRMC,120000,A,5015.000,N,00445.000,W,4.0,200.0,150624,,",
                                 "$GPGGA,120000,5015.000,N,00445.000,W,1,08,0.9,3.0,M,0.0,M,,"};
    // Steps report a place 0.001 minutes away from the good one, so the expected latitude tells
    // the two apart: 50.25 is the old position and 50.25 - 0.001 / 60 the step's own. The void RMC
    // gives no valid fix, yet its readable position is the one shown.
    const struct {
        const char* what;
        std::vector<const char*> step;  // in order of arrival, after the good step
        bool valid;
        double lat, lon;  // degrees
    } cases[] = {
        {"longitude 180 30 W in RMC and GGA",
         {"$GPGGA,120001,5014.999,N,18030.0000,W,1,08,0.9,3.0,M,0.0,M,,",
          "$GPRMC,120001,A,5014.999,N,18030.0000,W,4.0,200.0,150624,,"},
         false, 50.25, -(4 + 45.0 / 60)},
        {"longitude 180 30 E in the RMC alone",
         {"$GPRMC,120001,A,5014.999,N,18030.0000,E,4.0,200.0,150624,,"}, false, 50.25, -(4 + 45.0 / 60)},
        {"latitude 90 30 in RMC and GGA",
         {"$GPGGA,120001,9030.0000,N,00445.001,W,1,08,0.9,3.0,M,0.0,M,,",
          "$GPRMC,120001,A,9030.0000,N,00445.001,W,4.0,200.0,150624,,"},
         false, 50.25, -(4 + 45.0 / 60)},
        {"a malformed RMC in a second without a GGA",
         {"$GPRMC,120001,A,50A4.999,N,00445.001,W,4.0,200.0,150624,,"}, false, 50.25, -(4 + 45.0 / 60)},
        {"a malformed RMC before the GGA of its second",
         {"$GPRMC,120001,A,50A4.999,N,00445.001,W,4.0,200.0,150624,,",
          "$GPGGA,120001,5014.999,N,00445.001,W,1,08,0.9,3.0,M,0.0,M,,"},
         false, 50.25, -(4 + 45.0 / 60)},
        {"a void RMC",
         {"$GPRMC,120001,V,5014.999,N,00445.001,W,4.0,200.0,150624,,"}, false, 50.25 - 0.001 / 60,
         -(4 + 45.001 / 60)},
        {"a malformed RMC after the GGA of its second",
         {"$GPGGA,120001,5014.999,N,00445.001,W,1,08,0.9,3.0,M,0.0,M,,",
          "$GPRMC,120001,A,50A4.999,N,00445.001,W,4.0,200.0,150624,,"},
         true, 50.25 - 0.001 / 60, -(4 + 45.001 / 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tNmeaKeptSentences kept;
        tNmeaWorkArea work;
        // The fix is made when the RMC comes; what follows it in its second
        // waits for the next one.
        const auto arrive = [&](const char* body) {
            // The body is classified after it gets its checksum, as a sentence without one would
            // come out as unknown.
            const tString sentence = Checked(body);
            const int32_t kind = NmeaClassifySentence(sentence);
            // In a lambda this leaves only the lambda; the test goes on with the next sentence
            // after recording the failure.
            ASSERT_TRUE(kind == kNmeaRmc || kind == kNmeaGga) << body;
            // Comes before the parse, so that the RMC is in its slot when the fix is made. Unlike
            // Keep above, it goes through the reader's own function, which notes the epoch that
            // ties a GGA to its RMC.
            NmeaKeepSentence(kept, kind, sentence, 0);
            if (kind == kNmeaRmc) NmeaParseKeptSentences(kept, work);
        };
        for (const char* body : kGood) arrive(body);
        // Without a good start the fallback checked below would mean nothing.
        ASSERT_EQ(work.fix.valid, 1);
        for (const char* body : c.step) arrive(body);
        EXPECT_EQ(work.fix.valid, c.valid);
        // The tolerance is far below the step of 0.001 minutes, about 3e-7 radians, so the old and
        // the new position cannot be confused.
        EXPECT_NEAR(work.fix.position.latitude, c.lat * kRad, 1e-12);
        EXPECT_NEAR(work.fix.position.longitude, c.lon * kRad, 1e-12);
        EXPECT_EQ(work.dateTime.second, 1);  // the step's own time is read all the same
    }
}

}  // namespace
