/*
 * Turns rate indices into bit rates and carries the two settings records to and from a byte
 * stream. The stream holds bare values without tags, so each reader must take its fields in the
 * same order and widths as its writer; for the port record that order differs from the struct's.
 * Readers decode over the values already held and check each rate index as it arrives.
 */
#include "position/serial/serial_settings.h"

#include <cstring>

namespace {

// A stored rate index is widened from 16 bits and kept only when it names a
// row of its table.
int32_t CheckedIndex(int16_t stored, int32_t rows, int32_t fallback)
{
    return stored >= 0 && stored < rows ? stored : fallback;
}

void ReadIndex(tBufferedStream& in, int32_t& index, int32_t rows, int32_t fallback)
{
    // Seeding with the current index lets a read that delivers nothing keep it. The check still
    // applies: with 11 rows, 10 stays and 11 becomes the fallback.
    int16_t stored = static_cast<int16_t>(index);
    in.ReadI16(stored);
    index = CheckedIndex(stored, rows, fallback);
}

}  // namespace

int32_t SerialBaudRate(int32_t index, int32_t fallbackIndex)
{
    // fallbackIndex is used as it comes, so it must itself name a row of the table.
    return kSerialBaudRates[index >= 0 && index < kSerialBaudRateCount ? index : fallbackIndex];
}

int32_t DgpsBitRate(int32_t index)
{
    return kDgpsBitRates[index >= 0 && index < kDgpsBitRateCount ? index : kDefaultDgpsBitRateIndex];
}

void WritePortSettings(tBufferedStream& out, const tSerialPortSettings& s)
{
    out.WriteI16(static_cast<int16_t>(s.port1BaudIndex))
        .WriteBool(s.port1NmeaOutput)
        .WriteBool(s.port1MagnavoxDgps)
        .WriteBool(s.port1StarlinkDgps);
    out.WriteI16(static_cast<int16_t>(s.port2BaudIndex))
        .WriteBool(s.port2NmeaOutput)
        .WriteBool(s.port2MagnavoxDgps)
        .WriteBool(s.port2StarlinkDgps);
    out.WriteBool(s.port1NmeaInput).WriteBool(s.port2GpsInput).WriteBool(s.port1GpsInput);
    out.WriteBool(s.spare9).WriteBool(s.spare20).WriteBool(s.spare10).WriteBool(s.spare11);
}

void ReadPortSettings(tBufferedStream& in, tSerialPortSettings& s)
{
    ReadIndex(in, s.port1BaudIndex, kSerialBaudRateCount, kDefaultPort1BaudIndex);
    in.ReadBool(s.port1NmeaOutput).ReadBool(s.port1MagnavoxDgps).ReadBool(s.port1StarlinkDgps);
    ReadIndex(in, s.port2BaudIndex, kSerialBaudRateCount, kDefaultPort2BaudIndex);
    in.ReadBool(s.port2NmeaOutput).ReadBool(s.port2MagnavoxDgps).ReadBool(s.port2StarlinkDgps);
    in.ReadBool(s.port1NmeaInput).ReadBool(s.port2GpsInput).ReadBool(s.port1GpsInput);
    in.ReadBool(s.spare9).ReadBool(s.spare20).ReadBool(s.spare10).ReadBool(s.spare11);
}

void WriteBeaconSettings(tBufferedStream& out, const tBeaconSettings& s)
{
    uint32_t bits;
    // The float travels as its raw 32 bits, so the frequency comes back exactly, with no rounding.
    std::memcpy(&bits, &s.dgpsFrequencyKhz, sizeof bits);
    out.WriteI32(s.nmeaOutputMask).WriteBool(s.dgpsAutomatic).WriteI16(static_cast<int16_t>(s.dgpsBitRateIndex));
    out.WriteU32(bits);
}

void ReadBeaconSettings(tBufferedStream& in, tBeaconSettings& s)
{
    in.ReadI32(s.nmeaOutputMask).ReadBool(s.dgpsAutomatic);
    ReadIndex(in, s.dgpsBitRateIndex, kDgpsBitRateCount, kDefaultDgpsBitRateIndex);
    uint32_t bits;
    // The held frequency goes in first, so a stream that ends early writes the same value back.
    std::memcpy(&bits, &s.dgpsFrequencyKhz, sizeof bits);
    in.ReadU32(bits);
    std::memcpy(&s.dgpsFrequencyKhz, &bits, sizeof bits);
}
