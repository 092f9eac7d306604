// The station source over a chart file's service area, read through the
// port readers (chart_ports.h; docs/chart-format.md, section 6):
//   - a service kind (13 tides, 14 currents) names its service id through
//     its token pair (TokenToCode);
//   - a station object lists that service id among its services, with the
//     offset of its entry in the service's token data table as the data
//     position: its PortDataHeaderPos (FindPortService);
//   - the entry {u16 fonte, u32 reference} refers to {u16 tablecode, u32
//     MainPort, u16 SourceDataLen, the source data record}
//     (ReadTokenEntry, ReadTokenText); a two-component current's
//     continuation record is the entry after its own, of fonte 0xFFFF;
//   - section 12 holds the constituent table, laid out as in the station
//     blob.
// Every read is checked by the port readers against their tables; a
// position or length the tables do not hold is noted as chart damage.
#pragma once

#include "charts/engine/chart_ports.h"
#include "charts/tides/station_records.h"

namespace chart_tides {

inline constexpr int32_t kSectionConstituents = 12;
// The entries of a station service's token data table.
inline constexpr int32_t kStationEntrySize = 6;
inline constexpr uint16_t kStationContinuation = 0xFFFF;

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
    // Copies `count` bytes from a chart position into `out`.
    void Copy(int32_t position, uint32_t count, uint8_t* out) const;
    wkPortContext* ports_;
};

}  // namespace chart_tides
