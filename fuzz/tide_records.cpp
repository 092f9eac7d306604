// Fuzz target: the tide and current station records of a map library's tide
// section on arbitrary bytes. The input is cut into a tide-station (15),
// tide-constant (1001), yearly-factor (1029), current-station (19) and
// current-constant (609) record, each read by the map library's record
// reader and handed to the fill operations; then a tide day, a current day
// and the state at a moment are predicted. A damaged record must give false
// or an empty day, never a crash or an endless search.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "maps/mv7/mv7_records.h"
#include "storage/file_stream.h"
#include "tides/harmonics.h"

namespace {

// A stream over the next `size` bytes of the input (zeros past its end).
class tRecordCutter {
public:
    tRecordCutter(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool Open(tFileStream& s, int32_t size)
    {
        mBlock = tSharedRef<uint8_t>::NewArray(size + 8);
        if (mBlock == nullptr) return false;
        std::memset(mBlock.Get(), 0, static_cast<size_t>(size) + 8);
        const size_t n = mPos < mSize ? std::min(mSize - mPos, static_cast<size_t>(size)) : 0;
        if (n > 0) std::memcpy(mBlock.Get(), mData + mPos, n);
        mPos += static_cast<size_t>(size);
        s.OpenMemory(mBlock, size + 8);
        return true;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
    tSharedRef<uint8_t> mBlock;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192) return 0;
    tRecordCutter cut(data, size);
    tSubordinateTideStation tideStation;
    tReferenceCurrentStation tideConstants;
    tReferenceTideStation year;
    tSubordinateCurrentStation currentStation;
    tReferenceCurrentDirections currentConstants;
    {
        tFileStream s;
        if (!cut.Open(s, 15)) return 0;
        ReadSubordinateTideStation(s, tideStation);
    }
    {
        tFileStream s;
        if (!cut.Open(s, 1001)) return 0;
        ReadReferenceCurrentStation(s, tideConstants);
    }
    {
        tFileStream s;
        if (!cut.Open(s, 1029)) return 0;
        ReadReferenceTideStation(s, year);
    }
    {
        tFileStream s;
        if (!cut.Open(s, 19)) return 0;
        ReadSubordinateCurrentStation(s, currentStation);
    }
    {
        tFileStream s;
        if (!cut.Open(s, 609)) return 0;
        ReadReferenceCurrentDirections(s, currentConstants);
    }

    tHarmonicPredictor context;
    context.speeds.InitTide();
    context.nodes.SetFromRecord(year);
    tTideStationInfo tideInfo;
    tTideStationInfo::SetFromRecord(tideInfo, tideStation);
    tTideHarmonics tide;
    tTideHarmonics::SetFromRecord(tide, tideConstants);
    tCurrentStationInfo currentInfo;
    tCurrentStationInfo::SetFromRecord(currentInfo, currentStation);
    tCurrentHarmonics current;
    tCurrentHarmonics::SetFromRecord(current, currentConstants);

    tDateTime day;
    day.year = static_cast<int16_t>(context.Ready() ? context.nodes.year : 2024);
    day.month = static_cast<int16_t>(1 + tideStation.reference % 12);
    day.day = static_cast<int16_t>(1 + currentStation.words[2] % 28);
    const int32_t z = (tideStation.kind & 1) ? 3600 : 0;
    tTideReply tideReply;
    context.FillTideReply(tideReply, tideInfo, tide, tString("FUZZ"), day, z, 332, 1);
    tCurrentReply currentReply;
    context.FillCurrentReply(currentReply, currentInfo, current, tString("FUZZ"), day, z, 332, 2);
    const int64_t noon = DayStartSeconds(day) + 43200;
    tTideEvent state, high, low;
    (void)context.TideStationStateAt(tideInfo, tide, noon, state, high, low);
    tCurrentEvent now;
    (void)context.GetCurrentForFeature(currentInfo, current, noon, now);
    return 0;
}
