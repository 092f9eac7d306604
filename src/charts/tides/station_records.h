// Tide and current station records of the charts: the context of one query,
// the station source through which the chart's port readers hand over a
// station's header and source data record and the constituent table, the
// readers of the record encodings, and the decoders into the working records
// of the four prediction methods (harmonic, four-constituent, harmonic
// current, tidal-stream table).
//
// Station source. The tide tables never walk the chart file themselves: a
// StationSource finds a station object's port data header and copies its
// records. The chart file's port readers implement it for a card; the
// SpanStationSource below serves a standalone station blob (tests, fuzzing,
// benchmarks).
#pragma once

#include <cstdint>
#include <span>

#include "charts/engine/wk_result.h"
#include "charts/tides/tide_calendar.h"

namespace chart_tides {

inline constexpr int32_t kMaxConstituents = 150;
// The longest source data record: a two-component current of 150 pairs.
inline constexpr int32_t kRecordBufferSize = 4 + 48 + 16 * kMaxConstituents + 64;
inline constexpr int32_t kServiceTides = 13;
inline constexpr int32_t kServiceCurrents = 14;
inline constexpr int32_t kClassTideStation = 5;
inline constexpr int32_t kClassCurrentStation = 6;
inline constexpr double kDegreesToRadians = 0.01745329251994;
inline constexpr double kArcSecondsToRadians = 4.8481368111e-6;
inline constexpr double kStationFeet = 0.3048;

struct StationHeader {
    uint16_t fonte = 0;
    uint16_t sourceDataLen = 0;
    uint16_t tablecode = 0;
    uint32_t mainPort = 0;
};

[[nodiscard]] constexpr int32_t KindOf(uint16_t fonte) { return fonte & 0xF0; }
[[nodiscard]] constexpr int32_t LayoutOf(uint16_t fonte) { return fonte & 0x0C; }
[[nodiscard]] constexpr int32_t UnitOf(uint16_t fonte) { return fonte & 0x03; }
[[nodiscard]] constexpr bool IsHarmonicKind(uint16_t fonte) { return KindOf(fonte) == 0x00 || KindOf(fonte) == 0x40; }
[[nodiscard]] constexpr bool IsFourConstituentMain(uint16_t fonte)
{
    return KindOf(fonte) == 0x80 || KindOf(fonte) == 0x90;
}

// The port readers' operations the tide tables call.
class StationSource {
public:
    virtual ~StationSource() = default;
    // Service data id of a service kind (13 tides, 14 currents).
    virtual wkResult LookupServiceData(int32_t serviceKind, int32_t* serviceId) = 0;
    // Position of the object's port data header within the service data
    // (0 when it has none); the object must be of the given class.
    virtual wkResult FindPortDataHeader(int32_t objectClass, uint32_t object, int32_t serviceId,
                                        uint32_t* position) = 0;
    virtual wkResult ReadStationHeader(int32_t serviceId, uint32_t position, StationHeader* header) = 0;
    // Copies the station's source data record (continuation: the second
    // component's record of a two-component current) into `buffer`: a
    // 4-byte count of the bytes copied, then at most buffer.size() - 4 bytes.
    virtual wkResult ReadPortRecord(int32_t serviceId, uint32_t position, bool continuation,
                                    std::span<uint8_t> buffer) = 0;
    // `count` bytes from `offset` of constituent table entry `entry` (0 the
    // header) into `buffer` behind a 4-byte count.
    virtual wkResult ReadTableEntry(uint32_t entry, uint32_t offset, uint32_t count, std::span<uint8_t> buffer) = 0;
    // Whether the chart's service directory holds every section the
    // stations need (types 2 to 10): success, or kTideSectionMissing. A
    // source without a directory has nothing to miss.
    virtual wkResult CheckServiceDirectory() { return kWkSuccess; }
};

// A station blob in memory (written by tools/charts/chart_stations.py):
//   0  "CTSB"
//   4  u32 position and u32 length of the constituent table
//  12  u32 position and u32 length of the tide service data
//  20  u32 position and u32 length of the current service data
//  28  u32 position and u32 count of the tide object index
//  36  u32 position and u32 count of the current object index
// An object index entry: u32 object number, u32 port data header position
// within the service data. A port data header (20 bytes): u16 fonte, u16
// SourceDataLen, u16 tablecode, u16 continuation length, u32 MainPort, u32
// record position and u32 continuation position, within the service data.
// The constituent table: entry 0 is 12 bytes (u32 first year, u32 years N,
// u32 constituents C); entries 1..C follow, 4 + 8 N bytes each (float speed,
// then N pairs of floats V0+u and f).
// Every position and length is checked against the blob.
class SpanStationSource final : public StationSource {
public:
    explicit SpanStationSource(std::span<const uint8_t> blob) : blob_(blob) {}

    wkResult LookupServiceData(int32_t serviceKind, int32_t* serviceId) override;
    wkResult FindPortDataHeader(int32_t objectClass, uint32_t object, int32_t serviceId,
                                uint32_t* position) override;
    wkResult ReadStationHeader(int32_t serviceId, uint32_t position, StationHeader* header) override;
    wkResult ReadPortRecord(int32_t serviceId, uint32_t position, bool continuation,
                            std::span<uint8_t> buffer) override;
    wkResult ReadTableEntry(uint32_t entry, uint32_t offset, uint32_t count, std::span<uint8_t> buffer) override;

private:
    bool Slice(uint32_t position, uint32_t length, std::span<const uint8_t>* out) const;
    bool Service(int32_t serviceId, std::span<const uint8_t>* out) const;
    uint32_t U32(uint32_t at) const;
    std::span<const uint8_t> blob_;
};

// Writes the 4-byte count that leads a copied record or table entry.
void PutRecordCount(std::span<uint8_t> buffer, uint32_t n);

// Station data that break their own format (a count, length, kind or
// reference no chart writes, a value a station cannot be predicted
// without): the station is refused with `result`, and the damage is noted
// for the user as the chart readers note theirs (NoteChartDamage).
wkResult StationDamaged(wkResult result);

// The context of one tide or current query.
struct CwkTideContext {
    StationSource* source = nullptr;
    int32_t objectClass = 0;
    int32_t searchLevel = 3;
    int64_t userOffset = 0;  // seconds east of universal time
    // Constituent table of the chart.
    int32_t firstYear = 0;
    int32_t yearCount = 0;
    int32_t tableCount = 0;
    int32_t baseYear = 0;
    int32_t requestedYear = 0;
    int32_t count = 0;  // the station's constituents
    int32_t tableRowsChecked = 0;  // the table's first rows found whole over all its years
    double speed[kMaxConstituents] = {};
    double factor[2][kMaxConstituents] = {};    // f of the base year, the next
    double argument[2][kMaxConstituents] = {};  // V0+u, radians
    double phase[2][kMaxConstituents] = {};     // per component, radians
    double amplitude[kMaxConstituents] = {};
    uint8_t record[kRecordBufferSize] = {};
};

wkResult InitTideContext(CwkTideContext* context);
// Hands the context the station source of the open chart, once the
// source's service directory holds every section the stations need
// (otherwise kTideSectionMissing, and the context keeps no source).
wkResult OpenTideStations(CwkTideContext* context, StationSource* source);
wkResult SetTideTimeOffset(CwkTideContext* context, int32_t hhmmss);

// Reads values from a station record at byte positions; every read checks
// its whole extent against the record's length (the smaller of
// SourceDataLen and the bytes copied): beyond it an integer reads 0 and a
// float the no-value marker.
class RecordReader {
public:
    RecordReader(const uint8_t* bytes, uint32_t length) : bytes_(bytes), length_(length) {}
    static RecordReader FromBuffer(const uint8_t* buffer, uint32_t bufferSize, uint32_t sourceLength);
    [[nodiscard]] bool Has(uint32_t at, uint32_t size) const { return at <= length_ && size <= length_ - at; }
    [[nodiscard]] int32_t I8(uint32_t at) const;
    [[nodiscard]] uint32_t U8(uint32_t at) const;
    [[nodiscard]] uint32_t U16(uint32_t at) const;
    [[nodiscard]] int32_t Zone(uint32_t at) const;  // time-zone offset in seconds
    [[nodiscard]] uint32_t U32(uint32_t at) const;
    [[nodiscard]] double Float(uint32_t at) const;
    [[nodiscard]] uint32_t Length() const { return length_; }

private:
    const uint8_t* bytes_;
    uint32_t length_;
};

// The 4-byte float of the station records widened to a double: exponents
// 95..159 decode, 0 gives 0.0, anything else the no-value marker.
[[nodiscard]] double DecodeStationFloat(uint32_t bits);

// Minutes to seconds, keeping the no-value marker.
[[nodiscard]] double MinutesToSeconds(double minutes);

}  // namespace chart_tides

namespace chart_tides {

// States of a tide record.
enum : uint8_t { kTideHighWater = 0, kTideLowWater = 1, kTidePositive = 2, kTideNegative = 3, kTideNoValue = 6 };
// Types of a current record.
enum : uint8_t {
    kMaxFlood = 0,
    kMaxEbb = 1,
    kSlackBeforeFlood = 2,
    kSlackBeforeEbb = 3,
    kFlooding = 4,
    kEbbing = 5,
    kNoSense = 6,
    kMinimumSpeed = 7,
    kCurrentNoValue = 8
};

struct TideRecord {
    uint8_t state = kTideNoValue;
    int32_t time = 0;  // HHMMSS
    double height = 0.0;
};

struct CurrentRecord {
    uint8_t type = kCurrentNoValue;
    int32_t time = 0;  // HHMMSS
    double direction = -1.0;
    double speed = 0.0;
};

}  // namespace chart_tides
