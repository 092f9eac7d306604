#include "nmea2000/n2k_decode.h"

bool N2kDecodeForDevice(int32_t /*kind*/, const tN2kMessageData& /*message*/, tNmeaWorkArea& /*work*/)
{
    return false;
}
