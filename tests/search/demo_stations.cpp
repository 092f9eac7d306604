// The demo card's station library (tools/tides/make_demo_stations.py): its
// extra section holds the tide section of its stations, and each station
// predicts a tide or current at a moment.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "maps/mv7/mv7_library.h"
#include "search/tide_station_query.h"
#include "storage/file_stream.h"

namespace {

std::vector<uint8_t> StationBytes()
{
    std::ifstream in(UNITSIM_SOURCE_DIR "/tools/tides/demo/STATIONS.MV7", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void OpenOver(tFileStream& s, const std::vector<uint8_t>& bytes)
{
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(bytes.size()));
    std::memcpy(block.Get(), bytes.data(), bytes.size());
    s.OpenMemory(block, static_cast<int32_t>(bytes.size()));
}

TEST(DemoStations, EveryStationPredictsFromTheLibrarysExtraSection)
{
    const std::vector<uint8_t> bytes = StationBytes();
    ASSERT_FALSE(bytes.empty());
    tMV7Library lib;
    {
        tFileStream s;
        OpenOver(s, bytes);
        lib.OpenStream(s, tString("STATIONS.MV7"), 0, 0, -1);
    }
    ASSERT_NE(lib.mExtraSectionOffset, 0u);
    tDateTime day;
    day.year = 2026;
    day.month = 6;
    day.day = 21;
    const int64_t noon = day.ToSeconds() + 12 * 3600;
    for (int32_t station : {0, 1}) {
        SCOPED_TRACE(station);
        tFileStream s;
        OpenOver(s, bytes);
        tHarmonicPredictor context;
        tTideStationInfo info;
        tTideHarmonics harmonics;
        ASSERT_TRUE(ReadTideStation(s, static_cast<int32_t>(lib.mExtraSectionOffset), station, 2026, context, info,
                                    harmonics));
        tTideEvent now, high, low;
        ASSERT_TRUE(context.TideStationStateAt(info, harmonics, noon, now, high, low));
        EXPECT_GT(high.height, low.height);
        EXPECT_GE(now.height, low.height - 0.01f);
        EXPECT_LE(now.height, high.height + 0.01f);
        // Boston's range is about 3 m.
        EXPECT_GT(high.height - low.height, 1.5f);
    }
    tFileStream s;
    OpenOver(s, bytes);
    tHarmonicPredictor context;
    tCurrentStationInfo info;
    tCurrentHarmonics harmonics;
    ASSERT_TRUE(ReadCurrentStation(s, static_cast<int32_t>(lib.mExtraSectionOffset), 0, 2026, context, info,
                                   harmonics));
    tCurrentEvent value;
    ASSERT_TRUE(context.GetCurrentForFeature(info, harmonics, noon, value));
    EXPECT_LT(std::abs(value.speed), 5.0f);
}

}  // namespace
