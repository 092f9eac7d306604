/*
 * Builds the comma-separated text commands for the receiver and looks up maker names by code. Each
 * builder empties the caller's string, writes a fixed prefix that ends in a comma, appends the
 * first value bare and the later ones mostly through AppendValue, which puts its own comma in
 * front. The initialize command also passes its time through GpsWeekAndSeconds to get a week and a
 * second of week. Nothing is kept between calls; the tables are constant.
 */
#include "position/nmea/receiver_commands.h"

#include <algorithm>

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr int32_t kSecondsPerWeek = 604800;
// The receiver's count of leap seconds between GPS time and UTC.
constexpr int32_t kLeapSeconds = 13;

// Counts for a common year; GpsWeekAndSeconds adds the leap day itself for dates after February.
constexpr int32_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

struct tManufacturer {
    const char* name;
    uint16_t code;
};

// Searched in this order; the first row with the code names the maker.
// Codes without a name of ours in the registry list get a neutral one.
constexpr tManufacturer kManufacturers[] = {
    {"Airmar", 135},
    {"Manufacturer 148", 148},
    {"Bombardier", 163},
    {"C*Pac Systems", 165},
    {"Furuno USA", 1855},
    {"Japan Radio Co.", 1853},
    {"Kvaser", 1859},
    {"Litton", 1858},
    {"Vendrask Electronics", 140},
    {"Maretron", 137},
    {"Manufacturer 144", 144},
    {"MMP", 1860},
    {"Nautibus Electronics", 147},
    {"Manufacturer 1852", 1852},
    {"NorthStar Technologies", 1854},
    {"OffShore Systems UK", 161},
    {"Raymarine", 1851},
    {"Sanshin / Yamaha", 1862},
    {"Simrad", 1857},
    {"Teleflex", 1850},
    {"Manufacturer 1863", 1863},
    {"Trimble", 1856},
    {"Vector Cantech", 1861},
    {"Westerbeke Corp.", 154},
    {"Xantrex Technology", 168},
    {"Yamaha Marine", 1862},
    {"Yanmar Diesel", 172},
};

void AppendText(tString& out, const char* text)
{
    for (; *text != '\0'; ++text) out.AppendChar(*text);
}

void AppendValue(tString& out, int32_t value)
{
    out.AppendChar(',');
    out.AppendInt(value);
}

}  // namespace

tGpsWeekTime GpsWeekAndSeconds(const tDateTime& utc)
{
    const int32_t n = utc.year - 1980;
    // A month off the calendar reads the nearest month's row.
    const int32_t month = std::clamp<int32_t>(utc.month, 1, 12);
    // (n - 1) / 4 counts the leap days of the whole years after 1980; 1980's own leap day is why 5
    // is taken off and not 6. 1 January 2000 gives 7300 + 4 + 0 + 1 - 5 = 7300, which is week 1042
    // and weekday 6, a Saturday.
    int32_t days = n * 365 + (n - 1) / 4 + kDaysBeforeMonth[month - 1] + utc.day - 5;
    if (utc.year % 4 == 0 && month > 2) days += 1;
    const auto dayCount = static_cast<uint16_t>(days);
    tGpsWeekTime result;
    result.week = static_cast<uint16_t>(dayCount / 7);
    const int32_t weekday = dayCount % 7;
    int64_t seconds = int64_t{utc.hour} * 3600 + int64_t{utc.minute} * 60 + int64_t{weekday} * 86400 + utc.second +
                      kLeapSeconds;
    // The leap seconds can carry the time past the end of the week: Saturday 23:59:50 is 604790,
    // plus 13 is 604803, so the result is second 3 of the next week.
    if (seconds >= kSecondsPerWeek) {
        result.week = static_cast<uint16_t>(result.week + 1);
        seconds -= kSecondsPerWeek;
    }
    result.secondsOfWeek = static_cast<uint32_t>(seconds);
    return result;
}

void NmeaBuildSirfInitialize(const tLatLon& position, int32_t altitude, uint32_t time, int16_t resetMode,
                             tString& out)
{
    tDateTime utc;
    utc.FromSeconds(time);
    const tGpsWeekTime weekTime = GpsWeekAndSeconds(utc);
    out.Clear();
    AppendText(out, "$PSRF104,");
    // The position is held in radians, the sentence wants degrees.
    out.Append(tString(static_cast<float>(position.latitude * kDegreesPerRadian), 4));
    out.AppendChar(',');
    out.Append(tString(static_cast<float>(position.longitude * kDegreesPerRadian), 4));
    AppendValue(out, altitude);
    AppendValue(out, 96000);
    AppendValue(out, static_cast<int32_t>(weekTime.secondsOfWeek));
    AppendValue(out, weekTime.week);
    AppendValue(out, 12);
    AppendValue(out, resetMode);
}

void NmeaBuildSirfSerialPort(int16_t protocol, int32_t bitRate, int16_t dataBits, int16_t stopBits, int16_t parity,
                             tString& out)
{
    out.Clear();
    AppendText(out, "$PSRF100,");
    out.AppendInt(protocol);
    AppendValue(out, bitRate);
    AppendValue(out, dataBits);
    AppendValue(out, stopBits);
    AppendValue(out, parity);
}

void NmeaBuildSirfCorrections(int16_t count, const uint8_t* bytes, tString& out)
{
    // With a count of 0 or less the sentence is "$PSRF108,0" and bytes is not read; otherwise
    // bytes must hold count values.
    const int32_t n = std::max<int32_t>(count, 0);
    out.Clear();
    AppendText(out, "$PSRF108,");
    out.AppendInt(n);
    for (int32_t i = 0; i < n; ++i) AppendValue(out, bytes[i]);
}

void NmeaBuildSirfQuery(int16_t a, int16_t b, tString& out)
{
    out.Clear();
    AppendText(out, "$PSRF109,");
    out.AppendInt(a);
    AppendValue(out, b);
}

void NmeaBuildPowerSentence(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5, int32_t v6, tString& out)
{
    out.Clear();
    AppendText(out, "$PJQXPWR,");
    out.AppendInt(v1);
    for (int32_t v : {v2, v3, v4, v5, v6}) AppendValue(out, v);
}

tString NmeaManufacturerName(uint16_t code)
{
    // Row order matters where a code stands twice: 1862 has two rows, and the earlier one gives
    // the name.
    for (const tManufacturer& row : kManufacturers) {
        if (row.code == code) return tString(row.name);
    }
    return tString("Unknown Manufacturer");
}
