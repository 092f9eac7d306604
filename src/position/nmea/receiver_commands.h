// The proprietary sentences the unit sends to its GPS receiver ($PSRF
// commands) and to the maker's own devices ($PJQXPWR), GPS week and seconds
// of week for them, and the names of NMEA 2000 device makers.
//
// Each builder replaces the output with the sentence, without "*hh" and
// CR LF (NmeaAppendChecksum adds them).
#pragma once

#include <cstdint>

#include "foundation/date_time.h"
#include "foundation/string.h"
#include "foundation/map_coordinates.h"

struct tGpsWeekTime {
    uint32_t secondsOfWeek = 0;
    uint16_t week = 0;
};

// Week and seconds of week of a UTC date and time from 1981 on, counted
// from Sunday 6 January 1980, with the receiver's 13 leap seconds added.
[[nodiscard]] tGpsWeekTime GpsWeekAndSeconds(const tDateTime& utc);

// "$PSRF104,lat,lon,altitude,96000,seconds,week,12,reset": position in
// degrees with 4 decimals, time in seconds since 1 January 2000.
void NmeaBuildSirfInitialize(const tLatLon& position, int32_t altitude, uint32_t time, int16_t resetMode,
                             tString& out);
// "$PSRF100,protocol,rate,data bits,stop bits,parity".
void NmeaBuildSirfSerialPort(int16_t protocol, int32_t bitRate, int16_t dataBits, int16_t stopBits, int16_t parity,
                             tString& out);
// "$PSRF108,n,b1,...,bn" (a negative n counts as 0).
void NmeaBuildSirfCorrections(int16_t count, const uint8_t* bytes, tString& out);
// "$PSRF109,a,b".
void NmeaBuildSirfQuery(int16_t a, int16_t b, tString& out);
// "$PJQXPWR,v1,...,v6".
void NmeaBuildPowerSentence(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5, int32_t v6, tString& out);

// The maker of an NMEA 2000 device by its registry code, or
// "Unknown Manufacturer".
[[nodiscard]] tString NmeaManufacturerName(uint16_t code);
