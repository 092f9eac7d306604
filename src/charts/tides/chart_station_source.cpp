#include "charts/tides/chart_station_source.h"

#include <algorithm>

#include "charts/engine/card_records.h"

namespace chart_tides {

namespace {

// A position, length or count of the station tables that their sections do
// not hold: the tables are damaged, and the station is refused.
wkResult Damaged(wkResult result)
{
    NoteChartDamage();
    return result;
}

constexpr int32_t kStationSectionHead = 12;  // a section's own header
constexpr int32_t kStationServiceEntry = 12;
constexpr int32_t kStationIndexEntry = 12;
constexpr uint32_t kStationPortHeader = 20;

const wkServiceSection* StationSection(const wkPortContext* ports, int32_t type)
{
    const wkServiceSection& s = ports->sections[type];
    return s.start > 0 ? &s : nullptr;
}

uint16_t StationU16(uint32_t file, int64_t position)
{
    wkChartCursor c{file, static_cast<int32_t>(position)};
    return ChartReadWord(&c);
}

uint32_t StationU32(uint32_t file, int64_t position)
{
    wkChartCursor c{file, static_cast<int32_t>(position)};
    return ReadFileU32(&c);
}

// Entry n of a section when the section holds it whole, else -1.
int64_t StationEntry(const wkServiceSection* s, int32_t n, int32_t size)
{
    if (s == nullptr || s->entrySize < size || n < 0 || n >= s->count) return -1;
    const int64_t at = int64_t{s->start} + kStationSectionHead + int64_t{n} * s->entrySize;
    return at + size <= s->end ? at : -1;
}

}  // namespace

bool ChartStationSource::Service(int32_t serviceId, int32_t* start, uint32_t* length) const
{
    const wkServiceSection* s = StationSection(ports_, kSectionStationServices);
    const int64_t at = StationEntry(s, serviceId - 1, kStationServiceEntry);
    if (at < 0) return false;
    const int64_t from = int64_t{ports_->base} + StationU32(ports_->file, at + 4);
    const uint32_t n = StationU32(ports_->file, at + 8);
    if (from < int64_t{s->start} + kStationSectionHead || from + n > s->end) {
        NoteChartDamage();
        return false;
    }
    *start = static_cast<int32_t>(from);
    *length = n;
    return true;
}

void ChartStationSource::Copy(int32_t position, uint32_t count, uint8_t* out) const
{
    wkChartCursor c{ports_->file, position};
    for (uint32_t i = 0; i < count; ++i) out[i] = ChartReadByte(&c);
}

wkResult ChartStationSource::CheckServiceDirectory()
{
    if (ports_ == nullptr) return kTideNoContext;
    for (int32_t type = kSectionTokens; type <= kSectionObjects; ++type) {
        if (StationSection(ports_, type) == nullptr) return kTideSectionMissing;
    }
    return kWkSuccess;
}

wkResult ChartStationSource::LookupServiceData(int32_t serviceKind, int32_t* serviceId)
{
    if (ports_ == nullptr || serviceId == nullptr) return kTideNoContext;
    const wkServiceSection* s = StationSection(ports_, kSectionStationServices);
    if (s == nullptr) return kWkPortNoSection;
    for (int32_t n = 0; n < s->count; ++n) {
        const int64_t at = StationEntry(s, n, kStationServiceEntry);
        if (at < 0) return Damaged(kWkPortPastTable);
        if (StationU16(ports_->file, at) == serviceKind) {
            *serviceId = n + 1;
            return kWkSuccess;
        }
    }
    return kWkPortTokenNotFound;
}

wkResult ChartStationSource::FindPortDataHeader(int32_t objectClass, uint32_t object, int32_t serviceId,
                                                uint32_t* position)
{
    if (ports_ == nullptr || position == nullptr) return kTideNoContext;
    *position = 0;
    if (serviceId < 1) return kWkPortServiceNumber;
    const wkServiceSection* index = StationSection(ports_, kSectionStationIndex);
    const wkServiceSection* objects = StationSection(ports_, kSectionObjects);
    if (index == nullptr || objects == nullptr) return kWkPortNoSection;
    if (object < 1 || object > static_cast<uint32_t>(objects->count)) return kWkPortNumberRange;
    // The object must be of the class the query selects.
    if (ports_->quality != objectClass) {
        const wkResult r = SelectObjectClass(ports_, objectClass, 3, nullptr);
        if (WkIsError(r)) return r;
    }
    uint16_t code = 0;
    int32_t cls = 0;
    wkResult r = ReadPortCode(ports_, static_cast<int32_t>(object), &code);
    if (WkIsError(r)) return r;
    r = ObjectClassOfCode(code, &cls);
    if (WkIsError(r)) return r;
    if (cls != objectClass) return kWkPortQualityMismatch;
    for (int32_t n = 0; n < index->count; ++n) {
        const int64_t at = StationEntry(index, n, kStationIndexEntry);
        if (at < 0) return Damaged(kWkPortPastTable);
        if (StationU32(ports_->file, at) != object || StationU32(ports_->file, at + 4) != static_cast<uint32_t>(serviceId)) continue;
        *position = StationU32(ports_->file, at + 8);
        return *position == 0 ? kWkPortNoData : kWkSuccess;
    }
    return kWkPortNoData;
}

wkResult ChartStationSource::ReadStationHeader(int32_t serviceId, uint32_t position, StationHeader* header)
{
    int32_t start = 0;
    uint32_t length = 0;
    if (ports_ == nullptr || header == nullptr || !Service(serviceId, &start, &length)) return kWkPortNoSection;
    if (position > length || length - position < kStationPortHeader) return Damaged(kWkPortOffsetRange);
    const int64_t at = int64_t{start} + position;
    header->fonte = StationU16(ports_->file, at);
    header->sourceDataLen = StationU16(ports_->file, at + 2);
    header->tablecode = StationU16(ports_->file, at + 4);
    header->mainPort = StationU32(ports_->file, at + 8);
    return kWkSuccess;
}

wkResult ChartStationSource::ReadPortRecord(int32_t serviceId, uint32_t position, bool continuation,
                                            std::span<uint8_t> buffer)
{
    int32_t start = 0;
    uint32_t length = 0;
    if (ports_ == nullptr || buffer.size() < 4 || !Service(serviceId, &start, &length)) return kWkPortNoSection;
    PutRecordCount(buffer, 0);
    if (position > length || length - position < kStationPortHeader) return Damaged(kWkPortOffsetRange);
    const int64_t h = int64_t{start} + position;
    const uint32_t n = continuation ? StationU16(ports_->file, h + 6) : StationU16(ports_->file, h + 2);
    const uint32_t at = StationU32(ports_->file, continuation ? h + 16 : h + 12);
    if (at > length || n > length - at) return Damaged(kWkPortOffsetRange);
    const uint32_t copied = std::min<uint32_t>(n, static_cast<uint32_t>(buffer.size() - 4));
    Copy(start + static_cast<int32_t>(at), copied, buffer.data() + 4);
    PutRecordCount(buffer, copied);
    return kWkSuccess;
}

wkResult ChartStationSource::ReadTableEntry(uint32_t entry, uint32_t offset, uint32_t count,
                                            std::span<uint8_t> buffer)
{
    const wkServiceSection* s = ports_ != nullptr ? StationSection(ports_, kSectionConstituents) : nullptr;
    if (s == nullptr || buffer.size() < 4) return kTideSectionMissing;
    PutRecordCount(buffer, 0);
    const int64_t table = int64_t{s->start} + kStationSectionHead;
    const int64_t size = s->end - table;
    if (size < 12) return Damaged(kTideSectionMissing);
    const uint64_t years = StationU32(ports_->file, table + 4);
    if (years > static_cast<uint64_t>(size) / 8) return Damaged(kTideSectionMissing);
    const uint64_t entrySize = 4 + 8 * years;
    const uint64_t first = entry == 0 ? 0 : 12 + (uint64_t{entry} - 1) * entrySize;
    const uint64_t from = first + offset;
    if (count > buffer.size() - 4 || from > static_cast<uint64_t>(size) || count > static_cast<uint64_t>(size) - from)
        return Damaged(kWkPortOffsetRange);
    Copy(static_cast<int32_t>(table + static_cast<int64_t>(from)), count, buffer.data() + 4);
    PutRecordCount(buffer, count);
    return kWkSuccess;
}

}  // namespace chart_tides
