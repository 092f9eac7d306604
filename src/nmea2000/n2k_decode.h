// Decoding of the GNSS messages of the selected GPS source device into the
// GPS service's NMEA work area.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "position/gps/gps_records.h"

// A received NMEA 2000 message as the bus side holds it: message number,
// data length in words and the data words.
struct tN2kMessageData {
    int32_t pgn = 0;
    int32_t length = 0;
    tSharedRef<uint16_t> words;
};

// Decodes a message of the given kind into the work area. No GNSS message
// kind is decoded yet: the work area is left as it is and false returned.
bool N2kDecodeForDevice(int32_t kind, const tN2kMessageData& message, tNmeaWorkArea& work);
