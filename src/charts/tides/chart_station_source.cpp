#include "charts/tides/chart_station_source.h"

#include <algorithm>

namespace chart_tides {

namespace {

constexpr int32_t kStationSectionHead = 12;  // a section's own header

// A port reader's verdict on positions, lengths or counts its tables do not
// hold: the tables are damaged, and the station is refused.
wkResult Checked(wkResult result)
{
    return result == kWkPortPastTable || result == kWkPortOffsetRange ? StationDamaged(result) : result;
}

// The service id of a station service as the token readers take it.
bool TokenCode(int32_t serviceId, uint16_t* code)
{
    if (serviceId < 1 || serviceId > 0xFFFF) return false;
    *code = static_cast<uint16_t>(serviceId);
    return true;
}

const wkServiceSection* StationSection(const wkPortContext* ports, int32_t type)
{
    const wkServiceSection& s = ports->sections[type];
    return s.start > 0 ? &s : nullptr;
}

uint32_t StationU32(uint32_t file, int64_t position)
{
    wkChartCursor c{file, static_cast<int32_t>(position)};
    return ReadFileU32(&c);
}

}  // namespace

void ChartStationSource::Copy(int32_t position, uint32_t count, uint8_t* out) const
{
    wkChartCursor c{ports_->file, position};
    for (uint32_t i = 0; i < count; ++i) out[i] = ChartReadByte(&c);
}

wkResult ChartStationSource::CheckServiceDirectory()
{
    if (ports_ == nullptr) return kTideNoContext;
    for (int32_t type = kSectionTokens; type <= kSectionObjects; ++type) {
        // Stations are asked for only when the chart has them: without the
        // sections that hold them, the directory is damaged.
        if (StationSection(ports_, type) == nullptr) return StationDamaged(kTideSectionMissing);
    }
    return kWkSuccess;
}

wkResult ChartStationSource::LookupServiceData(int32_t serviceKind, int32_t* serviceId)
{
    if (ports_ == nullptr || serviceId == nullptr) return kTideNoContext;
    if (serviceKind < 0 || serviceKind > 0xFFFF) return kWkPortTokenNotFound;
    uint16_t second = 0;
    const wkResult r = Checked(TokenToCode(ports_, static_cast<uint16_t>(serviceKind), &second));
    // A chart with stations gives their services (and a tidal-stream table
    // its reference port's service) a token pair.
    if (r == kWkPortTokenNotFound) return StationDamaged(r);
    if (r != kWkSuccess) return r;
    *serviceId = second;
    return kWkSuccess;
}

wkResult ChartStationSource::FindPortDataHeader(int32_t objectClass, uint32_t object, int32_t serviceId,
                                                uint32_t* position)
{
    if (ports_ == nullptr || position == nullptr) return kTideNoContext;
    *position = 0;
    if (serviceId < 1) return kWkPortServiceNumber;
    const wkServiceSection* objects = StationSection(ports_, kSectionObjects);
    if (objects == nullptr) return kWkPortNoSection;
    if (object < 1 || object > static_cast<uint32_t>(objects->count)) return kWkPortNumberRange;
    // The object must be of the class the query selects.
    if (ports_->quality != objectClass) {
        // Every object's code word is read on the way: one of no kind fails.
        const wkResult r = SelectObjectClass(ports_, objectClass, 3, nullptr);
        if (WkIsError(r)) return StationDamaged(r);
    }
    uint16_t code = 0;
    int32_t cls = 0;
    wkResult r = ReadPortCode(ports_, static_cast<int32_t>(object), &code);
    if (WkIsError(r)) return r;
    r = ObjectClassOfCode(code, &cls);
    if (WkIsError(r)) return StationDamaged(r);  // a code word of no kind
    if (cls != objectClass) return kWkPortQualityMismatch;
    // The station's entry: the data position of the service it lists (0:
    // the object lists the service without data, or not at all).
    r = Checked(FindPortService(ports_, static_cast<int32_t>(object), serviceId, position));
    if (r != kWkSuccess) return r;
    // A station lists its own service, without data when it has none: one
    // that does not list it at all lists services no station of the chart
    // has.
    return *position == 0 ? StationDamaged(kWkPortNoData) : kWkSuccess;
}

wkResult ChartStationSource::ReadStationHeader(int32_t serviceId, uint32_t position, StationHeader* header)
{
    uint16_t code = 0;
    if (ports_ == nullptr || header == nullptr || !TokenCode(serviceId, &code)) return kWkPortNoSection;
    if (position > static_cast<uint32_t>(INT32_MAX)) return StationDamaged(kWkPortOffsetRange);
    uint16_t fonte = 0, tablecode = 0, length = 0;
    uint32_t mainPort = 0;
    const wkResult r =
        Checked(ReadTokenEntry(ports_, code, static_cast<int32_t>(position), &fonte, &tablecode, &mainPort, &length));
    if (r != kWkSuccess) return r;
    // A continuation record is no station of its own.
    if (fonte == kStationContinuation) return StationDamaged(kWkPortOffsetRange);
    header->fonte = fonte;
    header->tablecode = tablecode;
    header->mainPort = mainPort;
    header->sourceDataLen = length;
    return kWkSuccess;
}

wkResult ChartStationSource::ReadPortRecord(int32_t serviceId, uint32_t position, bool continuation,
                                            std::span<uint8_t> buffer)
{
    uint16_t code = 0;
    if (ports_ == nullptr || buffer.size() < 4 || !TokenCode(serviceId, &code)) return kWkPortNoSection;
    PutRecordCount(buffer, 0);
    if (position > static_cast<uint32_t>(INT32_MAX - kStationEntrySize)) return StationDamaged(kWkPortOffsetRange);
    int32_t entry = static_cast<int32_t>(position);
    if (continuation) {
        // The entry after the station's own, marked as a continuation.
        entry += kStationEntrySize;
        uint16_t fonte = 0, a = 0, c = 0;
        uint32_t b = 0;
        const wkResult r = Checked(ReadTokenEntry(ports_, code, entry, &fonte, &a, &b, &c));
        if (r != kWkSuccess) return r;
        if (fonte != kStationContinuation) return StationDamaged(kWkPortOffsetRange);
    }
    int32_t readPosition = 0, copied = 0;
    const int32_t room = static_cast<int32_t>(std::min<size_t>(buffer.size() - 4, INT32_MAX));
    const wkResult r = Checked(ReadTokenText(ports_, code, entry, &readPosition,
                                             reinterpret_cast<char*>(buffer.data() + 4), &copied, room));
    if (r != kWkSuccess) return r;
    PutRecordCount(buffer, static_cast<uint32_t>(copied));
    return kWkSuccess;
}

wkResult ChartStationSource::ReadTableEntry(uint32_t entry, uint32_t offset, uint32_t count,
                                            std::span<uint8_t> buffer)
{
    const wkServiceSection* s = ports_ != nullptr ? StationSection(ports_, kSectionConstituents) : nullptr;
    if (buffer.size() < 4) return kTideSectionMissing;
    if (s == nullptr) return StationDamaged(kTideSectionMissing);  // harmonic stations without their table
    PutRecordCount(buffer, 0);
    const int64_t table = int64_t{s->start} + kStationSectionHead;
    const int64_t size = s->end - table;
    if (size < 12) return StationDamaged(kTideSectionMissing);
    const uint64_t years = StationU32(ports_->file, table + 4);
    if (years > static_cast<uint64_t>(size) / 8) return StationDamaged(kTideSectionMissing);
    const uint64_t entrySize = 4 + 8 * years;
    const uint64_t first = entry == 0 ? 0 : 12 + (uint64_t{entry} - 1) * entrySize;
    const uint64_t from = first + offset;
    if (count > buffer.size() - 4 || from > static_cast<uint64_t>(size) || count > static_cast<uint64_t>(size) - from)
        return StationDamaged(kWkPortOffsetRange);
    Copy(static_cast<int32_t>(table + static_cast<int64_t>(from)), count, buffer.data() + 4);
    PutRecordCount(buffer, count);
    return kWkSuccess;
}

}  // namespace chart_tides
