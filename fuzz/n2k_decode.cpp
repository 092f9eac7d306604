// Fuzz target: every data PGN decoder on arbitrary payloads. The first
// byte picks the row (0..15), the rest is the message (0 to 223 bytes):
// device rows decode into a one-device list, GNSS rows into a GPS work area.
#include <cstddef>
#include <cstdint>

#include "nmea2000/n2k_decode.h"
#include "dataitems/n2k_device_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int32_t row = data[0] % kN2kDataPgnRows;
    const int32_t length = static_cast<int32_t>(size - 1 > 223 ? 223 : size - 1);
    const uint8_t* payload = data + 1;
    static tN2kDeviceList list;
    if (list.Count() == 0) {
        list.SetReady(true);
        tDeviceInfo d;
        d.source = tDataSourceId{7, 9};
        list.Update(d);
    }
    tN2kDecodeHooks hooks;
    hooks.waterSpeed = [](double, bool) {};
    hooks.temperature = [](int32_t, float, bool) {};
    if (N2kDataPgnKind(N2kDataPgnOfRow(row)) == 0) {
        tNmeaWorkArea work;
        (void)N2kDecodeGnss(row, payload, length, work);
    } else {
        N2kDecodeDeviceData(list, 0, row, payload, length, hooks);
    }
    return 0;
}
