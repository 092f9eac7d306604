/*
 * Moves a chart window's zoom state and display options between memory and the user-data store.
 * Both loads go through one template that sets defaults, runs the record's reader over them and,
 * if the entry was absent or too short, writes the merged result back with the matching writer.
 * The reader and writer of a record must therefore keep the same field order and widths.
 */
#include "sonar/sonar_chart_records.h"

#include "faces/event_core.h"
#include "userdata/data_storage_client.h"

namespace {

// Bit of each switch in the stored bit set: 1..8 in order, then 10 before 9.
constexpr int32_t kSwitchBit[kChartSwitchCount] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 8};

// Reads (group, window) over out; writes it back (and commits when asked)
// when the entry is missing or ran out.
template <class R, class Read, class Write>
void LoadChartRecord(int32_t group, int32_t window, R& out, Read read, Write write, bool commit)
{
    out = R{};
    tDataStorageClient store;
    tMemoryStream in;
    if (store.ReadRecord(group, window, in) == kStoreOk) {
        read(in, out);
        if (!in.EndOfData() && !in.Failed()) return;
    }
    // The record written back keeps the fields that could be read and fills the rest with
    // defaults: a 2-byte options entry keeps its digit size and gains the default switch bits.
    tMemoryStream back;
    write(back, out);
    (void)store.WriteRecord(group, window, back);
    if (commit) (void)store.CommitRecord(group, window);
}

}  // namespace

void ReadChartZoomState(tBufferedStream& s, tSonarChartZoomState& r)
{
    int16_t level = r.zoomLevel;
    if (!ReadChecked(s, level)) return;
    r.zoomLevel = level;
    uint8_t mode = r.cursorMode;
    if (!ReadChecked(s, mode)) return;
    r.cursorMode = mode != 0 ? 1 : 0;
    int16_t row = r.cursorRow;
    if (!ReadChecked(s, row)) return;
    r.cursorRow = row;
    int32_t column = r.cursorColumn;
    if (!ReadChecked(s, column)) return;
    r.cursorColumn = column;
    for (int16_t& top : r.windowTop) {
        // A local takes the value, so a stream ending inside the array leaves this level and the
        // later ones at their earlier tops.
        int16_t v = top;
        if (!ReadChecked(s, v)) return;
        top = v;
    }
}

void WriteChartZoomState(tBufferedStream& s, const tSonarChartZoomState& r)
{
    s.WriteI16(r.zoomLevel).WriteU8(r.cursorMode != 0 ? 1 : 0).WriteI16(r.cursorRow).WriteI32(r.cursorColumn);
    for (int16_t top : r.windowTop) s.WriteI16(top);
}

uint16_t ChartOptionBits(const tSonarChartOptions& r)
{
    // The defaults, with indices 2, 5, 7 and 8 on, give bits 2, 5, 7 and 9: 4 + 32 + 128 + 512 =
    // 676, or 0x02A4.
    uint16_t bits = 0;
    for (int32_t i = 0; i < kChartSwitchCount; ++i) {
        if (r.switches[i] != 0) bits = static_cast<uint16_t>(bits | (1u << kSwitchBit[i]));
    }
    return bits;
}

void SetChartOptionBits(tSonarChartOptions& r, uint16_t bits)
{
    // Bits 10 to 15 have no switch and are dropped, so writing the options again stores them as 0.
    for (int32_t i = 0; i < kChartSwitchCount; ++i) r.switches[i] = (bits >> kSwitchBit[i]) & 1u;
}

void ReadChartOptions(tBufferedStream& s, tSonarChartOptions& r)
{
    int16_t size = static_cast<int16_t>(r.digitSize);
    if (!ReadChecked(s, size)) return;
    r.digitSize = size;  // sign-extended
    uint16_t bits = 0;
    if (!ReadChecked(s, bits)) return;
    SetChartOptionBits(r, bits);
}

void WriteChartOptions(tBufferedStream& s, const tSonarChartOptions& r)
{
    s.WriteI16(static_cast<int16_t>(r.digitSize)).WriteU16(ChartOptionBits(r));
}

void StoreChartZoomState(int32_t window, const tSonarChartZoomState& r)
{
    tMemoryStream out;
    WriteChartZoomState(out, r);
    (void)tDataStorageClient().WriteRecord(kChartZoomStateGroup, window, out);
}

void LoadChartZoomState(int32_t window, tSonarChartZoomState& out)
{
    LoadChartRecord(kChartZoomStateGroup, window, out, ReadChartZoomState, WriteChartZoomState, false);
}

void StoreChartDisplayOptions(int32_t window, const tSonarChartOptions& r)
{
    tMemoryStream out;
    WriteChartOptions(out, r);
    tDataStorageClient store;
    (void)store.WriteRecord(kChartOptionsGroup, window, out);
    (void)store.CommitRecord(kChartOptionsGroup, window);
    // Sent after the write and commit, so a page that reloads on the event finds the new record.
    CoreBroadcastEvent(kChartOptionsEvent);
}

void LoadChartDisplayOptions(int32_t window, tSonarChartOptions& out)
{
    LoadChartRecord(kChartOptionsGroup, window, out, ReadChartOptions, WriteChartOptions, true);
}
