// The two settings records of the serial ports: the port roles and rates
// (record group 20) and the DGPS beacon receiver and NMEA 0183 output mask
// (record group 19), with their rate tables and stream forms.
#pragma once

#include <cstdint>

#include "foundation/streams.h"

inline constexpr int32_t kBeaconSettingsGroup = 19;
inline constexpr int32_t kSerialPortSettingsGroup = 20;

// Rate index -> bit/s for the port rates.
inline constexpr int32_t kSerialBaudRateCount = 11;
inline constexpr int32_t kSerialBaudRates[kSerialBaudRateCount] = {1200,  2400,   4800,   9600,   19200, 38400,
                                                                   57600, 115200, 230400, 460800, 921600};
// The rates the communication-ports page offers (the first eight).
inline constexpr int32_t kSerialBaudTextCount = 8;
inline constexpr const char* kSerialBaudRateTexts[kSerialBaudTextCount] = {"1200",  "2400",  "4800",  "9600",
                                                                           "19200", "38400", "57600", "115200"};
// DGPS bit-rate index -> bit/s.
inline constexpr int32_t kDgpsBitRateCount = 4;
inline constexpr int32_t kDgpsBitRates[kDgpsBitRateCount] = {25, 50, 100, 200};

inline constexpr int32_t kDefaultPort1BaudIndex = 2;  // 4800
inline constexpr int32_t kDefaultPort2BaudIndex = 3;  // 9600
inline constexpr int32_t kDefaultDgpsBitRateIndex = 3;  // 200

// Roles and rates of user ports 1 and 2 (record group 20, entry 0).
struct tSerialPortSettings {
    int32_t port1BaudIndex = kDefaultPort1BaudIndex;
    bool port1NmeaOutput = false;    // port 1 gets the NMEA 0183 output sentences
    bool port1GpsInput = false;      // a GPS on port 1 is the position source: the receiver port closes
    bool port1NmeaInput = false;     // NMEA 0183 sentences are accepted on port 1
    bool port1MagnavoxDgps = false;  // a beacon receiver with the binary commands is on port 1
    bool port1StarlinkDgps = false;  // a beacon receiver with "$PSLIB" commands is on port 1
    bool spare9 = false;
    bool spare10 = false;
    bool spare11 = false;
    int32_t port2BaudIndex = kDefaultPort2BaudIndex;
    bool port2NmeaOutput = false;
    bool port2GpsInput = false;      // closes the receiver port like port1GpsInput
    bool port2MagnavoxDgps = false;
    bool port2StarlinkDgps = false;
    bool spare20 = false;
};

// The DGPS beacon receiver and the NMEA 0183 output mask (record group 19,
// entry 0).
struct tBeaconSettings {
    int32_t nmeaOutputMask = -1;  // which output sentences are built (bit 0 GLL .. bit 11 DBT)
    bool dgpsAutomatic = false;   // the beacon receiver chooses its station itself
    int32_t dgpsBitRateIndex = kDefaultDgpsBitRateIndex;
    float dgpsFrequencyKhz = 299.0f;
};

// The bit/s of a port rate index; an index outside the table gives the
// default's rate of that port (4800 for port 1, 9600 for port 2).
[[nodiscard]] int32_t SerialBaudRate(int32_t index, int32_t fallbackIndex);
// The bit/s of a DGPS bit-rate index (200 outside the table).
[[nodiscard]] int32_t DgpsBitRate(int32_t index);

// Stream forms (17 and 11 bytes, little-endian). Reading decodes over what
// the record already holds; a field the stream no longer holds keeps it and
// leaves the stream at its end of data. A stored rate index outside its
// table reads as the default index.
void WritePortSettings(tBufferedStream& out, const tSerialPortSettings& settings);
void ReadPortSettings(tBufferedStream& in, tSerialPortSettings& settings);
void WriteBeaconSettings(tBufferedStream& out, const tBeaconSettings& settings);
void ReadBeaconSettings(tBufferedStream& in, tBeaconSettings& settings);
