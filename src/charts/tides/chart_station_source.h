// The station source over a chart file's service area: the port readers
// (chart_ports.h) find a station object's class, and three sections of the
// area hold what the tide tables read (docs/chart-format.md, section 6):
//   12  the constituent table, laid out as in the station blob
//   14  the station services: {u16 service kind, u16 0, u32 data position
//       from the area's base, u32 data length}, the data behind them
//   15  the station index: {u32 object number, u32 service id (the 1-based
//       entry of section 14), u32 port data header position within that
//       service's data}
// A service's data holds 20-byte port data headers and the records, as in
// the station blob. Every read goes through the chart readers and is
// checked against its section.
#pragma once

#include "charts/engine/chart_ports.h"
#include "charts/tides/station_records.h"

namespace chart_tides {

inline constexpr int32_t kSectionConstituents = 12;
inline constexpr int32_t kSectionStationServices = 14;
inline constexpr int32_t kSectionStationIndex = 15;

class ChartStationSource final : public StationSource {
public:
    // The port context must be open on the chart (OpenPortContext); it is
    // used for the object class checks.
    explicit ChartStationSource(wkPortContext* ports) : ports_(ports) {}

    wkResult LookupServiceData(int32_t serviceKind, int32_t* serviceId) override;
    wkResult FindPortDataHeader(int32_t objectClass, uint32_t object, int32_t serviceId,
                                uint32_t* position) override;
    wkResult ReadStationHeader(int32_t serviceId, uint32_t position, StationHeader* header) override;
    wkResult ReadPortRecord(int32_t serviceId, uint32_t position, bool continuation,
                            std::span<uint8_t> buffer) override;
    wkResult ReadTableEntry(uint32_t entry, uint32_t offset, uint32_t count, std::span<uint8_t> buffer) override;
    // Every section type from 2 to 10 was found when the port context
    // read the directory.
    wkResult CheckServiceDirectory() override;

private:
    // The chart position and length of a service's data; false when the id
    // names no entry or the data lies outside its section.
    bool Service(int32_t serviceId, int32_t* start, uint32_t* length) const;
    // Copies `count` bytes from a chart position into `out`.
    void Copy(int32_t position, uint32_t count, uint8_t* out) const;
    wkPortContext* ports_;
};

}  // namespace chart_tides
