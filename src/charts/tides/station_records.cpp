/*
 * Reads tide and current station data into safe-to-use values. SpanStationSource resolves a
 * service, then an object's header position, then the header and record; its copies go into a
 * buffer led by a 4-byte count. RecordReader takes that count back and bounds its reads by it, so
 * a short copy shows up as zeros or no-value markers rather than stray bytes. The context
 * functions prepare the state a query works on: initialise first, then set the source and the time
 * offset.
 */
#include "charts/tides/station_records.h"

#include <algorithm>
#include <cstring>

#include "charts/engine/card_records.h"

namespace chart_tides {

namespace {

constexpr uint32_t kBlobHeader = 44;
constexpr uint32_t kPortHeaderSize = 20;

uint32_t Le32(const uint8_t* p)
{
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint32_t Le16(const uint8_t* p)
{
    return p[0] | (uint32_t{p[1]} << 8);
}

}  // namespace

// Stores the count low byte first, as RecordReader::FromBuffer reads it back. The buffer must hold
// at least four bytes; the callers here check that before calling.
void PutRecordCount(std::span<uint8_t> buffer, uint32_t n)
{
    buffer[0] = static_cast<uint8_t>(n);
    buffer[1] = static_cast<uint8_t>(n >> 8);
    buffer[2] = static_cast<uint8_t>(n >> 16);
    buffer[3] = static_cast<uint8_t>(n >> 24);
}

wkResult StationDamaged(wkResult result)
{
    NoteChartDamage();
    return result;
}

// Takes the bits apart as sign, 8-bit exponent and 23-bit fraction. For 0xC0200000 the exponent is
// 128 and the fraction 0.25, so the mantissa 1.25 is scaled by 2 and negated: -2.5.
double DecodeStationFloat(uint32_t bits)
{
    const uint32_t exponent = (bits >> 23) & 0xFF;
    // Exponent 0 covers zero and the subnormal numbers; both become 0.0, whatever the sign bit.
    if (exponent == 0) return 0.0;
    // The accepted range keeps the power of two within 32 either way, so the loop below stays
    // short and the scale finite.
    if (exponent < 95 || exponent > 159) return NoValue();
    const double mantissa = 1.0 + static_cast<double>(bits & 0x7FFFFF) / 8388608.0;
    double scale = 1.0;
    const int32_t e = static_cast<int32_t>(exponent) - 127;
    for (int32_t i = 0; i < (e < 0 ? -e : e); ++i) scale *= 2.0;
    const double v = e < 0 ? mantissa / scale : mantissa * scale;
    return (bits & 0x80000000u) != 0 ? -v : v;
}

double MinutesToSeconds(double minutes)
{
    return IsNoValue(minutes) ? minutes : minutes * 60.0;
}

RecordReader RecordReader::FromBuffer(const uint8_t* buffer, uint32_t bufferSize, uint32_t sourceLength)
{
    // The port readers put the count of bytes copied in front of the record.
    const uint32_t copied = bufferSize >= 4 ? Le32(buffer) : 0;
    const uint32_t room = bufferSize >= 4 ? bufferSize - 4 : 0;
    // The smallest of the three wins: a count of 300 with room for 2512 and a header length of 280
    // gives a reader of 280 bytes.
    const uint32_t length = std::min({copied, room, sourceLength});
    return RecordReader(buffer + 4, length);
}

int32_t RecordReader::I8(uint32_t at) const
{
    return Has(at, 1) ? static_cast<int8_t>(bytes_[at]) : 0;
}

uint32_t RecordReader::U8(uint32_t at) const
{
    return Has(at, 1) ? bytes_[at] : 0;
}

uint32_t RecordReader::U16(uint32_t at) const
{
    return Has(at, 2) ? Le16(bytes_ + at) : 0;
}

int32_t RecordReader::Zone(uint32_t at) const
{
    // Minutes east of universal time; a western zone is stored as the
    // 16-bit two's complement of its negative count.
    return static_cast<int16_t>(U16(at)) * 60;
}

uint32_t RecordReader::U32(uint32_t at) const
{
    return Has(at, 4) ? U16(at) | (U16(at + 2) << 16) : 0;
}

double RecordReader::Float(uint32_t at) const
{
    return Has(at, 4) ? DecodeStationFloat(U32(at)) : NoValue();
}

// Resets the whole context, including the station source and the user's time offset, so those must
// be set after this call.
wkResult InitTideContext(CwkTideContext* context)
{
    if (context == nullptr) return kTideNoContext;
    *context = CwkTideContext{};
    return kWkSuccess;
}

wkResult OpenTideStations(CwkTideContext* context, StationSource* source)
{
    if (context == nullptr) return kTideNoContext;
    // The old source is dropped before the new one is checked, so a failed check leaves the
    // context without a source. A null source passes as success and simply detaches the old one.
    context->source = nullptr;
    const wkResult r = source != nullptr ? source->CheckServiceDirectory() : kWkSuccess;
    if (r != kWkSuccess) return r;
    context->source = source;
    context->objectClass = 1;
    return kWkSuccess;
}

wkResult SetTideTimeOffset(CwkTideContext* context, int32_t hhmmss)
{
    if (context == nullptr) return kTideNoContext;
    context->userOffset = HhmmssToSeconds(hhmmss);
    return kWkSuccess;
}

// ----- station blob ----------------------------------------------------------

uint32_t SpanStationSource::U32(uint32_t at) const
{
    // Reads 0 outside the blob. Comparing the remaining size, instead of adding 4 to the position,
    // keeps a huge position from wrapping round.
    return at <= blob_.size() && blob_.size() - at >= 4 ? Le32(blob_.data() + at) : 0;
}

bool SpanStationSource::Slice(uint32_t position, uint32_t length, std::span<const uint8_t>* out) const
{
    // The position is tested first, which keeps the subtraction in the second test from going
    // below zero.
    if (position > blob_.size() || length > blob_.size() - position) return false;
    *out = blob_.subspan(position, length);
    return true;
}

bool SpanStationSource::Service(int32_t serviceId, std::span<const uint8_t>* out) const
{
    // The blob's size and its leading mark are tested before a header field is read, so the other
    // readers rely on this call for a malformed blob.
    if (blob_.size() < kBlobHeader || std::memcmp(blob_.data(), "CTSB", 4) != 0) return false;
    if (serviceId == kServiceTides) return Slice(U32(12), U32(16), out);
    if (serviceId == kServiceCurrents) return Slice(U32(20), U32(24), out);
    return false;
}

wkResult SpanStationSource::LookupServiceData(int32_t serviceKind, int32_t* serviceId)
{
    if (serviceId == nullptr) return kTideNoContext;
    std::span<const uint8_t> data;
    if (!Service(serviceKind, &data)) return 0x10010020;
    *serviceId = serviceKind;
    return kWkSuccess;
}

wkResult SpanStationSource::FindPortDataHeader(int32_t objectClass, uint32_t object, int32_t serviceId,
                                               uint32_t* position)
{
    if (position == nullptr) return kTideNoContext;
    *position = 0;
    std::span<const uint8_t> data;
    if (serviceId < 1) return 0x00010012;
    if (!Service(serviceId, &data)) return 0x00010008;
    const uint32_t indexAt = serviceId == kServiceTides ? 28 : 36;
    // Tides go with the tide station class; the currents service accepts a class other than that
    // one. The mismatch is reported only once the object is found, so an unknown object gives its
    // own result.
    const bool rightClass = (serviceId == kServiceTides) == (objectClass == kClassTideStation);
    std::span<const uint8_t> index;
    const uint32_t n = U32(indexAt + 4);
    // The bound on n keeps n * 8 within the blob's size before the slice is taken.
    if (n > blob_.size() / 8 || !Slice(U32(indexAt), n * 8, &index)) return 0x00010008;
    for (uint32_t i = 0; i < n; ++i) {
        if (Le32(index.data() + i * 8) != object) continue;
        if (!rightClass) return 0x10010012;
        *position = Le32(index.data() + i * 8 + 4);
        // Position 0 means the object has no data, so a usable port data header cannot sit at the
        // very start of the service data.
        return *position == 0 ? 0x10010014 : kWkSuccess;
    }
    return 0x00010002;
}

wkResult SpanStationSource::ReadStationHeader(int32_t serviceId, uint32_t position, StationHeader* header)
{
    std::span<const uint8_t> data, h;
    if (header == nullptr || !Service(serviceId, &data)) return 0x00010008;
    if (position > data.size() || data.size() - position < kPortHeaderSize) return 0x00010009;
    h = data.subspan(position, kPortHeaderSize);
    header->fonte = static_cast<uint16_t>(Le16(h.data()));
    header->sourceDataLen = static_cast<uint16_t>(Le16(h.data() + 2));
    header->tablecode = static_cast<uint16_t>(Le16(h.data() + 4));
    header->mainPort = Le32(h.data() + 8);
    return kWkSuccess;
}

wkResult SpanStationSource::ReadPortRecord(int32_t serviceId, uint32_t position, bool continuation,
                                           std::span<uint8_t> buffer)
{
    std::span<const uint8_t> data, record;
    if (buffer.size() < 4 || !Service(serviceId, &data)) return 0x00010008;
    // The count is cleared before the later checks, so a failure from here on leaves an empty
    // record instead of the previous station's bytes.
    PutRecordCount(buffer, 0);
    if (position > data.size() || data.size() - position < kPortHeaderSize) return 0x00010009;
    const uint8_t* h = data.data() + position;
    const uint32_t length = continuation ? Le16(h + 6) : Le16(h + 2);
    const uint32_t at = continuation ? Le32(h + 16) : Le32(h + 12);
    if (at > data.size() || length > data.size() - at) return 0x00010009;
    record = data.subspan(at, length);
    // A record longer than the buffer is cut and still succeeds; the count tells the reader how
    // much arrived.
    const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(buffer.size() - 4));
    std::memcpy(buffer.data() + 4, record.data(), n);
    PutRecordCount(buffer, n);
    return kWkSuccess;
}

wkResult SpanStationSource::ReadTableEntry(uint32_t entry, uint32_t offset, uint32_t count, std::span<uint8_t> buffer)
{
    std::span<const uint8_t> table;
    if (buffer.size() < 4 || blob_.size() < kBlobHeader || std::memcmp(blob_.data(), "CTSB", 4) != 0 ||
        !Slice(U32(4), U32(8), &table) || table.size() < 12) {
        return kTideSectionMissing;
    }
    PutRecordCount(buffer, 0);
    const uint64_t years = Le32(table.data() + 4);
    const uint64_t entrySize = 4 + 8 * years;
    // Entry 0 is the 12-byte table header, and the others follow at a fixed size. With 20 years an
    // entry takes 164 bytes, so entry 3 starts at 12 + 2 * 164 = 340.
    const uint64_t start = entry == 0 ? 0 : 12 + (uint64_t{entry} - 1) * entrySize;
    const uint64_t from = start + offset;
    // The request is met in full or refused, unlike a port record, which may be cut to fit.
    if (count > buffer.size() - 4 || from > table.size() || count > table.size() - from) return 0x00010009;
    std::memcpy(buffer.data() + 4, table.data() + from, count);
    PutRecordCount(buffer, count);
    return kWkSuccess;
}

}  // namespace chart_tides
