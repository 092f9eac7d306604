// The NMEA 0183 sentences the unit sends: position and navigation sentences
// with the talker GP (APB, GLL, RMB, RMC, GGA, GSA, GSV), water sentences
// with the talker SD (VLW, VHW, MTW, DPT, DBT), their field formatters and
// the checksum every outgoing sentence gets.
//
// Builders and formatters replace the contents of the output string. The
// builders return the sentence without "*hh" and CR LF; the sending path
// adds them with NmeaAppendChecksum. Numbers are written without padding
// unless a formatter says otherwise; "round" is half away from zero.
#pragma once

#include <cstdint>

#include "foundation/date_time.h"
#include "foundation/string.h"
#include "position/gps/gps_records.h"
#include "position/navigation/navigation_record.h"

// ddmm.mmmm,N,dddmm.mmmm,E (1/10000 arc minute, degrees zero-padded).
void NmeaFormatLatLon(double latitude, double longitude, tString& out);
// |round(nm x 100)| (at most 9.99) as q.rr, then ",R" when negative, else ",L".
void NmeaFormatCrossTrack(double nm, tString& out);
// round(nm x 100), at most 99999, as q.rr.
void NmeaFormatDistance(double nm, tString& out);
// Tenths of a degree, one turn folded into 0.0..360.0, as q.r.
void NmeaFormatBearing(double radians, tString& out);
// round(knots x 10), at most 9999, as q.r.
void NmeaFormatSpeed(double knots, tString& out);
// round(knots x 10) within -9999..9999, "-" when negative, as q.r.
void NmeaFormatSignedTenths(double knots, tString& out);
// round(dop x 100), at most 9999, as q.rr.
void NmeaFormatDop(float dop, tString& out);
// ddmmyy, year modulo 100.
void NmeaFormatDate(const tDateTime& dateTime, tString& out);
// hhmmss.
void NmeaFormatTime(const tDateTime& dateTime, tString& out);
// round(degrees) of an angle in radians.
void NmeaFormatDegreesInteger(double radians, tString& out);
// round(feet x 0.3048), at most 99999.
void NmeaFormatFeetAsMetres(double feet, tString& out);

// Appends "*", the two upper-case hexadecimal digits of the XOR of every
// character after the first, and CR LF.
void NmeaAppendChecksum(tString& sentence);

// Output mask bits of the sentences.
enum tNmeaOutputBit : int32_t {
    kNmeaOutGll = 0,
    kNmeaOutRmb = 1,
    kNmeaOutRmc = 2,
    kNmeaOutApb = 3,
    kNmeaOutGga = 4,
    kNmeaOutGsa = 5,
    kNmeaOutGsv = 6,
    kNmeaOutVlw = 7,
    kNmeaOutVhw = 8,
    kNmeaOutMtw = 9,
    kNmeaOutDpt = 10,
    kNmeaOutDbt = 11,
};

// utc: the clock's time now. GLL, RMC and GGA carry a valid fix's own time
// (the record's fixUtcSeconds) and the clock's only when it has none; RMC
// leaves the date empty while the last fix's receiver gave no date of its
// own (fixUndated), also once that fix is no longer valid.
// Index -1 names the destination by its name (APB) or leaves it empty (RMB).
void NmeaBuildApb(const tNavigationRecord& nav, const tString& destinationName, bool arrivalCircle,
                  bool perpendicularPassed, int16_t destinationIndex, tString& out);
void NmeaBuildGll(const tNavigationRecord& nav, const tDateTime& utc, tString& out);
void NmeaBuildRmb(const tNavigationRecord& nav, bool arrivalCircle, bool perpendicularPassed, int16_t originIndex,
                  int16_t destinationIndex, double destinationLatitude, double destinationLongitude, tString& out);
// Variation in radians, east positive.
void NmeaBuildRmc(const tNavigationRecord& nav, const tDateTime& utc, double magneticVariation, tString& out);
void NmeaBuildGga(const tNavigationRecord& nav, const tDateTime& utc, const tGpsChannelStatus channels[kGpsChannelCount],
                  const float dops[kGpsDopCount], int32_t dgpsAge, int32_t dgpsStation, tString& out);
void NmeaBuildGsa(const tNavigationRecord& nav, const tGpsChannelStatus channels[kGpsChannelCount],
                  const float dops[kGpsDopCount], tString& out);
// Up to three sentences of four satellites (the table holds 12); with no
// satellites one sentence "$GPGSV,1,1,0". Unused outputs are left empty.
void NmeaBuildGsv(int16_t satelliteCount, const tGpsChannelStatus channels[kGpsChannelCount],
                  const tGpsSatelliteInfo satellites[kGpsChannelCount], tString out[4]);
void NmeaBuildVlw(double distanceNm, tString& out);
void NmeaBuildVhw(bool valid, double speedKnots, tString& out);
void NmeaBuildMtw(bool valid, double temperatureCelsius, tString& out);
void NmeaBuildDpt(bool valid, double depthFeet, double offsetFeet, tString& out);
void NmeaBuildDbt(bool valid, double depthFeet, tString& out);
