/*
 * Walks a section made of five consecutive parts, each a packed count followed by that many
 * fixed-size records, and turns single records into prediction inputs. LoadBytes keeps its own
 * copy of the bytes and notes where each part's records begin, so a load must succeed before the
 * lookups are used. A lookup cuts out one record, passes it through a memory stream to a record
 * reader, then converts the result; station lookups do this twice, following a reference to the
 * constants.
 */
#include "tide_fixture.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "maps/mv7/mv7_records.h"
#include "storage/file_stream.h"

namespace {

// A packed count at pos: 1 or 2 bytes as the map library writes them.
bool PackedCount(const std::vector<uint8_t>& b, size_t& pos, int32_t& count)
{
    if (pos >= b.size()) return false;
    // The low bit marks the one-byte form, with the count in the upper seven bits: 0x0B gives 5.
    if (b[pos] & 1) {
        count = b[pos] >> 1;
        pos += 1;
        return true;
    }
    // Low bits 10 mark two bytes, low byte first: 0x92 0x01 is 402, and shifting out the two tag
    // bits gives 100. Low bits 00 are refused.
    if ((b[pos] & 2) == 0 || pos + 1 >= b.size()) return false;
    count = (b[pos] | (b[pos + 1] << 8)) >> 2;
    pos += 2;
    return true;
}

template <class R, class F>
bool ReadWith(const std::vector<uint8_t>& bytes, R& record, F read)
{
    // Eight zero bytes follow the record, and the stream's length includes them.
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(bytes.size()) + 8);
    if (block == nullptr) return false;
    std::memset(block.Get(), 0, bytes.size() + 8);
    std::memcpy(block.Get(), bytes.data(), bytes.size());
    tFileStream s;
    s.OpenMemory(block, static_cast<int32_t>(bytes.size()) + 8);
    read(s, record);
    return true;
}

}  // namespace

bool tTideSectionFixture::Load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LoadBytes(bytes.data(), bytes.size());
}

bool tTideSectionFixture::LoadBytes(const uint8_t* data, size_t size)
{
    mBytes.assign(data, data + size);
    size_t pos = 0;
    for (int32_t part = 0; part < 5; ++part) {
        if (!PackedCount(mBytes, pos, mCount[part])) return false;
        mStart[part] = static_cast<int32_t>(pos);
        // The step may pass the end of the data; only the next count notices, so a cut-off last
        // part still loads and Record pads it with zeros.
        pos += static_cast<size_t>(mCount[part]) * static_cast<size_t>(kRecordSize[part]);
    }
    return true;
}

// The index must be below the part's count, as only the end of the data is checked here.
std::vector<uint8_t> tTideSectionFixture::Record(int32_t part, int32_t index) const
{
    std::vector<uint8_t> record(static_cast<size_t>(kRecordSize[part]), 0);
    const size_t at = static_cast<size_t>(mStart[part]) + static_cast<size_t>(index) * static_cast<size_t>(kRecordSize[part]);
    for (size_t i = 0; i < record.size() && at + i < mBytes.size(); ++i) record[i] = mBytes[at + i];
    return record;
}

bool tTideSectionFixture::Predictor(int32_t year, tHarmonicPredictor& context) const
{
    context.speeds.InitTide();
    if (mCount[kYears] == 0) return false;
    const std::vector<uint8_t> first = Record(kYears, 0);
    // Year records are taken as consecutive, so the first one's year gives the index: first 2020,
    // asked 2023, record 3.
    const int32_t k = year - (first[0] | (first[1] << 8));
    if (k < 0 || k >= mCount[kYears]) return false;
    tReferenceTideStation record;
    ReadWith(Record(kYears, k), record, [](tBufferedStream& s, tReferenceTideStation& r) { ReadReferenceTideStation(s, r); });
    return context.nodes.SetFromRecord(record);
}

bool tTideSectionFixture::TideStation(int32_t station, tTideStationInfo& info, tTideHarmonics& harmonics) const
{
    tSubordinateTideStation s;
    ReadWith(Record(kTideStations, station), s, [](tBufferedStream& st, tSubordinateTideStation& r) { ReadSubordinateTideStation(st, r); });
    tTideStationInfo::SetFromRecord(info, s);
    tReferenceCurrentStation c;
    // The constants record is chosen by the station just read, so the station must come first.
    ReadWith(Record(kTideConstants, s.reference), c, [](tBufferedStream& st, tReferenceCurrentStation& r) { ReadReferenceCurrentStation(st, r); });
    return tTideHarmonics::SetFromRecord(harmonics, c);
}

bool tTideSectionFixture::CurrentStation(int32_t station, tCurrentStationInfo& info, tCurrentHarmonics& harmonics) const
{
    tSubordinateCurrentStation s;
    ReadWith(Record(kCurrentStations, station), s, [](tBufferedStream& st, tSubordinateCurrentStation& r) { ReadSubordinateCurrentStation(st, r); });
    tCurrentStationInfo::SetFromRecord(info, s);
    tReferenceCurrentDirections c;
    ReadWith(Record(kCurrentConstants, s.words[2]), c, [](tBufferedStream& st, tReferenceCurrentDirections& r) { ReadReferenceCurrentDirections(st, r); });
    return tCurrentHarmonics::SetFromRecord(harmonics, c);
}
