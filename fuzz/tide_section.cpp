// Fuzz target: a map library's tide section on arbitrary bytes, as the
// DataSearch tide and current day workers read it: the section is walked by
// its counts, a station's records are found by number and index, the year's
// node factors loaded, and a day predicted. A damaged section must give
// false or an empty day, never a crash, an out-of-range read or a hang.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "search/tide_station_query.h"
#include "storage/file_stream.h"
#include "tides/harmonics.h"

namespace {

bool Open(const uint8_t* data, size_t size, tFileStream& s)
{
    tSharedRef<uint8_t> bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(size) + 1);
    if (bytes == nullptr) return false;
    if (size > 0) std::memcpy(bytes.Get(), data, size);
    s.OpenMemory(bytes, static_cast<int32_t>(size));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Two leading bytes choose the station and the year; the rest is the file.
    if (size < 2 || size > (1 << 17)) return 0;
    const int32_t station = data[0] & 0x0F;
    const int32_t year = 1999 + data[1] % 70;
    tDateTime day;
    day.year = static_cast<int16_t>(year);
    day.month = 6;
    {
        tFileStream s;
        if (!Open(data + 2, size - 2, s)) return 0;
        tHarmonicPredictor context;
        tTideStationInfo info;
        tTideHarmonics harmonics;
        (void)ReadTideStation(s, 0, station, year, context, info, harmonics);
        tTideReply reply;
        context.FillTideReply(reply, info, harmonics, tString(), day, 0, 332, 1);
    }
    {
        tFileStream s;
        if (!Open(data + 2, size - 2, s)) return 0;
        tHarmonicPredictor context;
        tCurrentStationInfo info;
        tCurrentHarmonics harmonics;
        (void)ReadCurrentStation(s, 0, station, year, context, info, harmonics);
        tCurrentReply reply;
        context.FillCurrentReply(reply, info, harmonics, tString(), day, 0, 332, 1);
    }
    return 0;
}
