/*
 * Checks the GPS week calculation, the builders of receiver command sentences and the manufacturer
 * names against exact expected values. Week and seconds are compared both with a fixed table and
 * with a second calculation from the host's calendar. The builders write into a tString, which
 * Narrow turns into a std::string for the comparison. The tests share helpers but no state.
 */
#include "position/nmea/receiver_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "position/nmea/nmea_output.h"
#include "position/nmea/nmea_reading.h"

namespace {

std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out.push_back(static_cast<char>(s.CharAt(i)->code));
    return out;
}

// Fields are narrowed without a range check, so a test can pass month 13 through unchanged.
tDateTime Utc(int year, int month, int day, int hour, int minute, int second)
{
    tDateTime t;
    t.year = static_cast<int16_t>(year);
    t.month = static_cast<int16_t>(month);
    t.day = static_cast<int16_t>(day);
    t.hour = static_cast<int16_t>(hour);
    t.minute = static_cast<int16_t>(minute);
    t.second = static_cast<int16_t>(second);
    return t;
}

// Week and seconds from the host's calendar: seconds since 6 January 1980
// (timegm) plus the 13 leap seconds.
tGpsWeekTime FromHostCalendar(const tDateTime& t)
{
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // Dates must not lie before the 1980 start, or the negative result would wrap in the unsigned
    // casts below. 6 January 1981 is 366 days on: 52 weeks and 2 days, so 2 * 86400 + 13 = 172813.
    const int64_t since = static_cast<int64_t>(timegm(&tm)) - 315964800 + 13;
    return tGpsWeekTime{static_cast<uint32_t>(since % 604800), static_cast<uint16_t>(since / 604800)};
}

TEST(ReceiverCommands, GpsWeekAndSeconds)
{
    struct tCase {
        tDateTime utc;
        uint16_t week;
        uint32_t seconds;
    };
    const tCase cases[] = {
        {Utc(1981, 1, 6, 0, 0, 0), 52, 172813},       // a Tuesday
        {Utc(2000, 1, 1, 0, 0, 0), 1042, 518413},     // a Saturday
        {Utc(2000, 1, 1, 23, 59, 50), 1043, 3},       // Saturday night runs into the next week
        {Utc(2004, 3, 1, 12, 0, 0), 1260, 129613},    // a Monday after a leap day
    };
    for (const tCase& c : cases) {
        const tGpsWeekTime got = GpsWeekAndSeconds(c.utc);
        EXPECT_EQ(got.week, c.week) << c.utc.year;
        EXPECT_EQ(got.secondsOfWeek, c.seconds) << c.utc.year;
    }
    // Every day of 1981..2030 at a few times agrees with the host calendar.
    for (int year = 1981; year <= 2030; ++year) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= DaysInMonth(month, year); ++day) {
                // The time varies with the day but gets no later than 23:41:59, so the 13 seconds
                // never cross midnight here; the table's 23:59:50 row covers that.
                const tDateTime t = Utc(year, month, day, day % 24, (day * 7) % 60, (day * 13) % 60);
                const tGpsWeekTime want = FromHostCalendar(t);
                const tGpsWeekTime got = GpsWeekAndSeconds(t);
                ASSERT_EQ(got.week, want.week) << year << "-" << month << "-" << day;
                ASSERT_EQ(got.secondsOfWeek, want.secondsOfWeek) << year << "-" << month << "-" << day;
            }
        }
    }
    // A damaged month reads the nearest row instead of outside the table.
    EXPECT_EQ(GpsWeekAndSeconds(Utc(2000, 13, 1, 0, 0, 0)).week, GpsWeekAndSeconds(Utc(2000, 12, 1, 0, 0, 0)).week);
}

TEST(ReceiverCommands, Sentences)
{
    tString out;
    // The position goes in as radians and comes out as degrees: 0.8 becomes 45.8366. 518413 and
    // 1042 match the table's row for midnight on 1 January 2000.
    NmeaBuildSirfInitialize(tLatLon{0.8, -2.1}, 12, 0, 4, out);
    EXPECT_EQ(Narrow(out), "$PSRF104,45.8366,-120.3211,12,96000,518413,1042,12,4");
    const uint8_t bytes[] = {102, 0, 255};
    NmeaBuildSirfCorrections(3, bytes, out);
    EXPECT_EQ(Narrow(out), "$PSRF108,3,102,0,255");
    // A negative count gives a count of 0 and no bytes. The same string is reused throughout, so
    // each builder must replace the old text.
    NmeaBuildSirfCorrections(-1, bytes, out);
    EXPECT_EQ(Narrow(out), "$PSRF108,0");
    NmeaBuildSirfQuery(1, -1, out);
    EXPECT_EQ(Narrow(out), "$PSRF109,1,-1");
    NmeaAppendChecksum(out);
    EXPECT_TRUE(NmeaCheckChecksum(out));
    EXPECT_EQ(NmeaClassifySentence(out), kNmeaSirf);
    NmeaBuildSirfSerialPort(0, 4800, 8, 1, 0, out);
    EXPECT_EQ(Narrow(out), "$PSRF100,0,4800,8,1,0");
    // 40000 does not fit a signed 16-bit field, while -2 must keep its sign.
    NmeaBuildPowerSentence(1, -2, 3, 40000, 0, 6, out);
    EXPECT_EQ(Narrow(out), "$PJQXPWR,1,-2,3,40000,0,6");
}

TEST(ReceiverCommands, ManufacturerNames)
{
    struct tCase {
        uint16_t code;
        const char* name;
    };
    const tCase cases[] = {
        {140, "Vendrask Electronics"}, {135, "Airmar"},          {1862, "Sanshin / Yamaha"},
        {172, "Yanmar Diesel"},        {165, "C*Pac Systems"},   {999, "Unknown Manufacturer"},
        {0, "Unknown Manufacturer"},   {65535, "Unknown Manufacturer"},
    };
    // Codes without a name, including both ends of the 16-bit range, give the fallback text.
    for (const tCase& c : cases) EXPECT_EQ(Narrow(NmeaManufacturerName(c.code)), c.name) << c.code;
}

}  // namespace
