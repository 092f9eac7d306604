// Test access to the tide sections written by tools/tides/make_tide_fixtures.py:
// walks the section by its counts and record sizes and fills the prediction
// records through the map library's record readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tides/harmonics.h"

inline const std::string kTideFixtures = UNITSIM_SOURCE_DIR "/tests/tides/fixtures/";

class tTideSectionFixture {
public:
    // Reads the whole file; false when it cannot be read or walked.
    bool Load(const std::string& path);
    bool LoadBytes(const uint8_t* data, size_t size);

    int32_t Count(int32_t part) const { return mCount[part]; }
    // Fills the context for a year (speed table, then the year's record);
    // false when the year has no record.
    bool Predictor(int32_t year, tHarmonicPredictor& context) const;
    bool TideStation(int32_t station, tTideStationInfo& info, tTideHarmonics& harmonics) const;
    bool CurrentStation(int32_t station, tCurrentStationInfo& info, tCurrentHarmonics& harmonics) const;

    enum : int32_t { kTideStations, kTideConstants, kCurrentStations, kCurrentConstants, kYears };
    static constexpr int32_t kRecordSize[5] = {15, 1001, 19, 609, 1029};

private:
    // A stream over one record (zeros past the end of the file).
    std::vector<uint8_t> Record(int32_t part, int32_t index) const;

    std::vector<uint8_t> mBytes;
    int32_t mStart[5] = {};
    int32_t mCount[5] = {};
};
