/*
 * Builds NMEA 0183 sentences as text from the navigation record, GPS channel tables and water
 * speed, temperature and depth values. The numeric formatters scale a value to an integer in the
 * unit of the last printed digit, limit it where needed and then print its digits. Formatters
 * clear their output, so builders let them write into a scratch string and append that to the
 * sentence. A builder stops after the last data field; NmeaAppendChecksum then has to be called
 * last, and once. No state is kept between calls.
 */
#include "position/nmea/nmea_output.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
// One degree is 60 x 10000 = 600000 of these units, which is the divisor NmeaFormatLatLon uses.
constexpr double kTenthArcMinutesPerRadian = 34377467.70784939;  // 1/10000 arc minute
constexpr double kBearingTenthsPerRadian = 572.9577951308232;
constexpr double kMetresPerFoot = 0.3048;
constexpr double kFathomsPerFoot = 0.16666666666666666;
constexpr double kKilometresPerHourPerKnot = 1.8519999999942989;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kQuarterPi = 0.7853981633974483;
// Up to 2^53 a double holds every integer exactly.
constexpr int64_t kIntegerLimit = int64_t{1} << 53;

// Half away from zero; NaN reads as 0 and the result stays within +-2^53.
int64_t Round(double x)
{
    // Casting NaN or an out-of-range double to an integer is undefined in C++, hence this test and
    // the clamp ahead of the cast. Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (std::isnan(x)) return 0;
    const double r = x < 0.0 ? x - 0.5 : x + 0.5;
    return static_cast<int64_t>(std::clamp(std::trunc(r), -static_cast<double>(kIntegerLimit),
                                           static_cast<double>(kIntegerLimit)));
}

// Toward zero, with the same limits.
int64_t Truncate(double x)
{
    if (std::isnan(x)) return 0;
    return static_cast<int64_t>(
        std::clamp(std::trunc(x), -static_cast<double>(kIntegerLimit), static_cast<double>(kIntegerLimit)));
}

void AppendInt64(tString& out, int64_t v)
{
    // The negation needs v above the lowest int64_t; values from Round and Truncate are well
    // inside that.
    if (v < 0) {
        out.AppendChar('-');
        v = -v;
    }
    // Digits are found lowest first and written out backwards. An int64_t has at most 19 of them,
    // and the do-while gives 0 its one digit.
    char digits[24];
    int32_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n > 0) out.AppendChar(digits[--n]);
}

void AppendPadded(tString& out, int64_t v, int32_t width)
{
    out.AppendIntPadded(static_cast<int32_t>(v), width, '0');
}

// v / 10^decimals, ".", the last `decimals` digits; "-" first when negative.
void AppendScaled(tString& out, int64_t v, int32_t decimals)
{
    // The sign is written apart because the whole part can be 0: -5 with one decimal has to read
    // -0.5, and -5 / 10 alone would lose the minus.
    if (v < 0) {
        out.AppendChar('-');
        v = -v;
    }
    // Only one or two decimals are supported; any count other than 1 divides by 100.
    const int64_t scale = decimals == 1 ? 10 : 100;
    AppendInt64(out, v / scale);
    out.AppendChar('.');
    AppendPadded(out, v % scale, decimals);
}

// T(v): whole part "." first decimal, both truncated; "-" then T(|v|) when
// negative.
void AppendTenths(tString& out, double v)
{
    if (v < 0.0) {
        out.AppendChar('-');
        v = -v;
    }
    // Nothing is rounded up: 12.37 gives 12.3, and -0.04 gives -0.0 because the sign is taken
    // before the digits are cut.
    AppendInt64(out, Truncate(v));
    out.AppendChar('.');
    AppendInt64(out, Truncate(v * 10.0) % 10);
}

void AppendText(tString& out, const char* text)
{
    for (; *text != '\0'; ++text) out.AppendChar(*text);
}

void AppendField(tString& out, void (*format)(double, tString&), double value)
{
    tString field;
    format(value, field);
    out.Append(field);
}

void AppendStatus(tString& out, bool on)
{
    out.AppendChar(on ? 'A' : 'V');
}

void AppendTime(tString& out, const tDateTime& dateTime)
{
    tString field;
    NmeaFormatTime(dateTime, field);
    out.Append(field);
}

void AppendLatLon(tString& out, double latitude, double longitude)
{
    tString field;
    NmeaFormatLatLon(latitude, longitude, field);
    out.Append(field);
}

void AppendDop(tString& out, float dop)
{
    tString field;
    NmeaFormatDop(dop, field);
    out.Append(field);
}

// The decimal waypoint number of an index (index + 1); nothing for -1.
void AppendIndex(tString& out, int16_t index)
{
    if (index != -1) AppendInt64(out, int64_t{index} + 1);
}

}  // namespace

void NmeaFormatLatLon(double latitude, double longitude, tString& out)
{
    out.Clear();
    // Rounding comes before the split into degrees and minutes, so a carry reaches the degrees: 10
    // degrees 59.99996 minutes is 6599999.6 units, rounds to 6600000 and prints as 1100.0000, not
    // as 1060.0000.
    const int64_t lat = Round(latitude * kTenthArcMinutesPerRadian);
    const int64_t lon = Round(longitude * kTenthArcMinutesPerRadian);
    const int64_t latAbs = lat < 0 ? -lat : lat;
    const int64_t lonAbs = lon < 0 ? -lon : lon;
    // 48.5 degrees is 29100000 units: 48 whole degrees, a remainder of 300000 that makes 30
    // minutes, and 0000 after the point, so 4830.0000.
    AppendPadded(out, latAbs / 600000, 2);
    AppendPadded(out, latAbs % 600000 / 10000, 2);
    out.AppendChar('.');
    AppendPadded(out, latAbs % 10000, 4);
    // The letter follows the rounded value, so a tiny negative angle that rounds to 0 reads N, and
    // likewise E below.
    AppendText(out, lat < 0 ? ",S," : ",N,");
    AppendPadded(out, lonAbs / 600000, 3);
    AppendPadded(out, lonAbs % 600000 / 10000, 2);
    out.AppendChar('.');
    AppendPadded(out, lonAbs % 10000, 4);
    AppendText(out, lon < 0 ? ",W" : ",E");
}

namespace {

// The cross-track error as sent, in hundredths of a sea mile: negative when
// the boat is left of the track (steer right).
int64_t CrossTrackHundredths(double nm)
{
    // Limited to 9.99 nm either way. NmeaBuildApb takes its turn from this same rounded value, so
    // a turn it makes agrees with the letter printed in the sentence.
    return std::clamp<int64_t>(Round(nm * 100.0), -999, 999);
}

}  // namespace

void NmeaFormatCrossTrack(double nm, tString& out)
{
    out.Clear();
    const int64_t v = CrossTrackHundredths(nm);
    // The number is a magnitude and the letter carries the side: -0.254 nm becomes -25 and prints
    // 0.25,R. An error that rounds to 0 prints L.
    AppendScaled(out, v < 0 ? -v : v, 2);
    AppendText(out, v < 0 ? ",R" : ",L");
}

void NmeaFormatDistance(double nm, tString& out)
{
    out.Clear();
    // Only the upper end is limited, to 999.99; a negative distance would print with its minus.
    AppendScaled(out, std::min<int64_t>(Round(nm * 100.0), 99999), 2);
}

void NmeaFormatBearing(double radians, tString& out)
{
    out.Clear();
    int64_t v = Round(radians * kBearingTenthsPerRadian);
    // One turn is added or removed at most, so the input has to lie within a turn of the range.
    // For example, -0.1 rad rounds to -57 tenths and prints 354.3. Exactly 3600 is kept, so a full
    // circle prints 360.0 while 0 prints 0.0.
    if (v < 0) v += 3600;
    if (v > 3600) v -= 3600;
    AppendScaled(out, v, 1);
}

void NmeaFormatSpeed(double knots, tString& out)
{
    out.Clear();
    AppendScaled(out, std::min<int64_t>(Round(knots * 10.0), 9999), 1);
}

void NmeaFormatSignedTenths(double knots, tString& out)
{
    out.Clear();
    // Velocity made good is negative while the destination gets farther away, so unlike the speed
    // above it is limited at both ends, to 999.9.
    AppendScaled(out, std::clamp<int64_t>(Round(knots * 10.0), -9999, 9999), 1);
}

void NmeaFormatDop(float dop, tString& out)
{
    out.Clear();
    AppendScaled(out, std::min<int64_t>(Round(static_cast<double>(dop) * 100.0), 9999), 2);
}

void NmeaFormatDate(const tDateTime& dateTime, tString& out)
{
    out.Clear();
    AppendPadded(out, dateTime.day, 2);
    AppendPadded(out, dateTime.month, 2);
    AppendPadded(out, dateTime.year % 100, 2);
}

void NmeaFormatTime(const tDateTime& dateTime, tString& out)
{
    out.Clear();
    AppendPadded(out, dateTime.hour, 2);
    AppendPadded(out, dateTime.minute, 2);
    AppendPadded(out, dateTime.second, 2);
}

void NmeaFormatDegreesInteger(double radians, tString& out)
{
    out.Clear();
    AppendInt64(out, Round(radians * kDegreesPerRadian));
}

void NmeaFormatFeetAsMetres(double feet, tString& out)
{
    out.Clear();
    // 100 feet is 30.48 metres and prints 30. Only the upper end is limited, so heights below zero
    // keep their sign.
    AppendInt64(out, std::min<int64_t>(Round(feet * kMetresPerFoot), 99999));
}

void NmeaAppendChecksum(tString& sentence)
{
    uint8_t sum = 0;
    // The exclusive or starts after the dollar sign and has to finish before the asterisk is
    // appended, since neither belongs to the sum. A second call would count the first checksum and
    // line end as data.
    for (int32_t i = 1; i < sentence.Length(); ++i) sum ^= sentence.CharAt(i)->code;
    static constexpr char kHex[] = "0123456789ABCDEF";
    sentence.AppendChar('*');
    // High half first, in capitals: a sum of 0x4F is written as 4F.
    sentence.AppendChar(kHex[sum >> 4]);
    sentence.AppendChar(kHex[sum & 15]);
    sentence.AppendChar('\r');
    sentence.AppendChar('\n');
}

void NmeaBuildApb(const tNavigationRecord& nav, const tString& destinationName, bool arrivalCircle,
                  bool perpendicularPassed, int16_t destinationIndex, tString& out)
{
    out.Clear();
    // With no active leg the sentence still goes out, with its fields empty.
    if (!nav.navigationActive) {
        AppendText(out, "$GPAPB,,,,,,,,,,,,,,");
        return;
    }
    AppendText(out, "$GPAPB,");
    // A simulated fix turns both status letters to V; a real fix that is not valid turns only this
    // first one.
    AppendStatus(out, nav.valid && !nav.simulated);
    out.AppendChar(',');
    out.AppendChar(nav.simulated ? 'V' : 'A');
    out.AppendChar(',');
    AppendField(out, NmeaFormatCrossTrack, nav.crossTrack);
    AppendText(out, ",N,");
    AppendStatus(out, arrivalCircle);
    out.AppendChar(',');
    AppendStatus(out, perpendicularPassed);
    out.AppendChar(',');
    AppendField(out, NmeaFormatBearing, nav.trackBearing);
    AppendText(out, ",T,");
    // An index of -1 means the destination has no number, so its name is sent instead.
    if (destinationIndex == -1) {
        out.Append(destinationName);
    } else {
        AppendIndex(out, destinationIndex);
    }
    out.AppendChar(',');
    AppendField(out, NmeaFormatBearing, nav.bearing);
    AppendText(out, ",T,");
    // The heading to steer turns 45 degrees toward the track, the way the
    // cross-track letter says (R: left of the track, turn right), and is the
    // track itself when the error sent reads 0.00.
    double steer = nav.bearing;
    // A boat farther off the track than from the destination keeps the direct bearing. Otherwise,
    // with a track of 350 degrees and the boat to its left, the sum is 395 degrees, which
    // NmeaFormatBearing brings back to 35.0.
    if (std::fabs(nav.crossTrack) <= nav.distance) {
        const int64_t off = CrossTrackHundredths(nav.crossTrack);
        steer = off == 0 ? nav.trackBearing : (off < 0 ? nav.trackBearing + kQuarterPi : nav.trackBearing - kQuarterPi);
    }
    AppendField(out, NmeaFormatBearing, steer);
    AppendText(out, ",T,");
    // Simulation is tested first, so a simulated fix reads S even when it is marked valid.
    if (nav.simulated) {
        out.AppendChar('S');
    } else if (!nav.valid) {
        out.AppendChar('V');
    } else {
        out.AppendChar(nav.differential ? 'D' : 'A');
    }
}

namespace {

// The time a sentence carries: a valid fix's own time, so that a listener
// gets each position with the moment it was taken; else the clock's. A fix
// whose receiver gave no date the clock can count has its own time of day
// but no date: the clock's date would be one made up for it. The clock
// keeps the receiver's time of day after the fix is lost but still has no
// date of the receiver's, so the sentences then carry none either.
struct tSentenceTime {
    tDateTime at;
    bool dated = true;
};

tSentenceTime FixTime(const tNavigationRecord& nav, const tDateTime& utc)
{
    // The valid flag has to be tested as well as the time:
    // tNavigationServerState::ClearStatusFlags clears the flag but leaves the fix time in the
    // record.
    if (!nav.valid || nav.fixUtcSeconds < 0) return {utc, nav.fixUndated == 0};
    tSentenceTime t;
    t.at.FromSeconds(nav.fixUtcSeconds);
    t.dated = nav.fixUndated == 0;
    return t;
}

}  // namespace

void NmeaBuildGll(const tNavigationRecord& nav, const tDateTime& utc, tString& out)
{
    out.Clear();
    AppendText(out, "$GPGLL,");
    AppendLatLon(out, nav.position.latitude, nav.position.longitude);
    out.AppendChar(',');
    AppendTime(out, FixTime(nav, utc).at);
    out.AppendChar(',');
    // The position is written even without a valid fix, so this letter is what tells a listener
    // not to rely on it.
    AppendStatus(out, nav.valid);
}

void NmeaBuildRmb(const tNavigationRecord& nav, bool arrivalCircle, bool perpendicularPassed, int16_t originIndex,
                  int16_t destinationIndex, double destinationLatitude, double destinationLongitude, tString& out)
{
    out.Clear();
    if (!nav.navigationActive) {
        AppendText(out, "$GPRMB,,,,,,,,,,,,,");
        return;
    }
    AppendText(out, "$GPRMB,");
    AppendStatus(out, nav.valid);
    out.AppendChar(',');
    AppendField(out, NmeaFormatCrossTrack, nav.crossTrack);
    out.AppendChar(',');
    // An index of -1 leaves the field empty here; no name takes its place as it does in
    // NmeaBuildApb.
    AppendIndex(out, originIndex);
    out.AppendChar(',');
    AppendIndex(out, destinationIndex);
    out.AppendChar(',');
    // The destination comes from the caller, in radians, and not from nav.target.
    AppendLatLon(out, destinationLatitude, destinationLongitude);
    out.AppendChar(',');
    AppendField(out, NmeaFormatDistance, nav.distance);
    out.AppendChar(',');
    AppendField(out, NmeaFormatBearing, nav.bearing);
    out.AppendChar(',');
    AppendField(out, NmeaFormatSignedTenths, nav.vmg);
    out.AppendChar(',');
    AppendStatus(out, arrivalCircle || perpendicularPassed);
}

void NmeaBuildRmc(const tNavigationRecord& nav, const tDateTime& utc, double magneticVariation, tString& out)
{
    out.Clear();
    // Resolved once, so that the time and date fields describe the same moment.
    const tSentenceTime at = FixTime(nav, utc);
    AppendText(out, "$GPRMC,");
    AppendTime(out, at.at);
    out.AppendChar(',');
    AppendStatus(out, nav.valid);
    out.AppendChar(',');
    AppendLatLon(out, nav.position.latitude, nav.position.longitude);
    out.AppendChar(',');
    AppendField(out, NmeaFormatSpeed, nav.speed);
    out.AppendChar(',');
    AppendField(out, NmeaFormatBearing, nav.heading);
    out.AppendChar(',');
    // Without a date the field stays empty, but the commas around it remain, so the fields after
    // it keep their places.
    if (at.dated) {
        tString date;
        NmeaFormatDate(at.at, date);
        out.Append(date);
    }
    out.AppendChar(',');
    // The variation goes out as a magnitude and a letter: positive is east, and 0 reads E.
    AppendField(out, NmeaFormatBearing, std::fabs(magneticVariation));
    out.AppendChar(',');
    out.AppendChar(magneticVariation >= 0.0 ? 'E' : 'W');
}

void NmeaBuildGga(const tNavigationRecord& nav, const tDateTime& utc, const tGpsChannelStatus channels[kGpsChannelCount],
                  const float dops[kGpsDopCount], int32_t dgpsAge, int32_t dgpsStation, tString& out)
{
    out.Clear();
    AppendText(out, "$GPGGA,");
    AppendTime(out, FixTime(nav, utc).at);
    out.AppendChar(',');
    AppendLatLon(out, nav.position.latitude, nav.position.longitude);
    out.AppendChar(',');
    // The differential flag counts only with a valid fix; without one the quality is 0 whatever
    // the flag says.
    out.AppendChar(!nav.valid ? '0' : (nav.differential ? '2' : '1'));
    out.AppendChar(',');
    int32_t used = 0;
    for (int32_t i = 0; i < kGpsChannelCount; ++i) used += channels[i].used ? 1 : 0;
    AppendInt64(out, used);
    out.AppendChar(',');
    AppendDop(out, dops[kHdop]);
    out.AppendChar(',');
    AppendField(out, NmeaFormatFeetAsMetres, nav.altitude);
    // The two empty fields after the altitude unit are the geoid separation and its unit, which
    // are not supplied here.
    AppendText(out, ",M,,,");
    if (nav.differential) AppendInt64(out, dgpsAge);
    out.AppendChar(',');
    if (nav.differential) AppendInt64(out, dgpsStation);
}

void NmeaBuildGsa(const tNavigationRecord& nav, const tGpsChannelStatus channels[kGpsChannelCount],
                  const float dops[kGpsDopCount], tString& out)
{
    out.Clear();
    AppendText(out, "$GPGSA,A,");
    // In this sentence 1 means no fix, 2 a 2D fix and 3 a 3D fix; courseTrust decides between the
    // last two.
    out.AppendChar(!nav.valid ? '1' : (nav.courseTrust ? '3' : '2'));
    for (int32_t i = 0; i < kGpsChannelCount; ++i) {
        // The comma is written for unused channels too, so the DOP values after the loop keep
        // their field positions.
        out.AppendChar(',');
        if (channels[i].used) AppendInt64(out, channels[i].satelliteNumber);
    }
    out.AppendChar(',');
    AppendDop(out, dops[kPdop]);
    out.AppendChar(',');
    AppendDop(out, dops[kHdop]);
    out.AppendChar(',');
    AppendDop(out, dops[kVdop]);
}

void NmeaBuildGsv(int16_t satelliteCount, const tGpsChannelStatus channels[kGpsChannelCount],
                  const tGpsSatelliteInfo satellites[kGpsChannelCount], tString out[4])
{
    // All four strings are cleared, so the ones a short list does not fill come back empty and not
    // with an earlier call's text.
    for (int32_t i = 0; i < 4; ++i) out[i].Clear();
    // The table holds 12 satellites: a larger count is not read beyond it.
    const int32_t count = std::clamp<int32_t>(satelliteCount, 0, kGpsChannelCount);
    if (count == 0) {
        AppendText(out[0], "$GPGSV,1,1,0");
        return;
    }
    // Rounded up to whole sentences of four: 9 satellites give (9 + 3) / 4 = 3, and the third
    // sentence then carries only the ninth.
    const int32_t total = (count + 3) / 4;
    for (int32_t group = 0; group < total; ++group) {
        tString& sentence = out[group];
        AppendText(sentence, "$GPGSV,");
        AppendInt64(sentence, total);
        sentence.AppendChar(',');
        AppendInt64(sentence, group + 1);
        sentence.AppendChar(',');
        AppendInt64(sentence, count);
        for (int32_t i = group * 4; i < std::min(count, group * 4 + 4); ++i) {
            const tGpsSatelliteInfo& satellite = satellites[i];
            sentence.AppendChar(',');
            AppendInt64(sentence, satellite.satelliteNumber);
            sentence.AppendChar(',');
            // An elevation of zero or below leaves the field empty.
            if (satellite.elevation > 0.0) AppendInt64(sentence, Round(satellite.elevation * kDegreesPerRadian));
            sentence.AppendChar(',');
            // Negative azimuths are moved up by one turn: -90 degrees is sent as 270.
            const double azimuth = satellite.azimuth < 0.0 ? satellite.azimuth + kTwoPi : satellite.azimuth;
            AppendInt64(sentence, Round(azimuth * kDegreesPerRadian));
            sentence.AppendChar(',');
            for (int32_t c = 0; c < kGpsChannelCount; ++c) {
                // The two tables are matched by satellite number, not by position. The signal
                // field stays empty when no channel has the satellite or when its first matching
                // channel holds no valid measurement.
                if (channels[c].satelliteNumber != satellite.satelliteNumber) continue;
                if (channels[c].measurementValid) AppendInt64(sentence, channels[c].signal);
                break;
            }
        }
    }
}

void NmeaBuildVlw(double distanceNm, tString& out)
{
    out.Clear();
    AppendText(out, "$SDVLW,");
    // The one distance fills both the total field and the trip field.
    AppendTenths(out, distanceNm);
    AppendText(out, ",N,");
    AppendTenths(out, distanceNm);
    AppendText(out, ",N");
}

void NmeaBuildVhw(bool valid, double speedKnots, tString& out)
{
    out.Clear();
    // The true and magnetic heading fields are left empty; this sentence carries speed only.
    AppendText(out, "$SDVHW,,T,,M,");
    if (!valid) {
        AppendText(out, ",N,,K");
        return;
    }
    AppendTenths(out, speedKnots);
    AppendText(out, ",N,");
    AppendTenths(out, speedKnots * kKilometresPerHourPerKnot);
    AppendText(out, ",K");
}

void NmeaBuildMtw(bool valid, double temperatureCelsius, tString& out)
{
    out.Clear();
    AppendText(out, "$SDMTW,");
    // An invalid reading leaves the value empty but keeps the unit letter.
    if (valid) AppendTenths(out, temperatureCelsius);
    AppendText(out, ",C");
}

void NmeaBuildDpt(bool valid, double depthFeet, double offsetFeet, tString& out)
{
    out.Clear();
    AppendText(out, "$SDDPT,");
    if (!valid) {
        out.AppendChar(',');
        return;
    }
    // Converted to metres and then cut to tenths: 10 feet is 3.048 and prints 3.0. A negative
    // offset keeps its minus, so -1.5 feet prints -0.4.
    AppendTenths(out, depthFeet * kMetresPerFoot);
    out.AppendChar(',');
    AppendTenths(out, offsetFeet * kMetresPerFoot);
}

void NmeaBuildDbt(bool valid, double depthFeet, tString& out)
{
    out.Clear();
    AppendText(out, "$SDDBT,");
    if (!valid) {
        AppendText(out, ",,,,,");
        return;
    }
    // The same depth in three units, each converted from feet on its own and cut to tenths: 20
    // feet prints 20.0, then 6.0 metres (6.096) and 3.3 fathoms.
    AppendTenths(out, depthFeet);
    AppendText(out, ",f,");
    AppendTenths(out, depthFeet * kMetresPerFoot);
    AppendText(out, ",M,");
    AppendTenths(out, depthFeet * kFathomsPerFoot);
    AppendText(out, ",F");
}
