// The card readers the chart engine reads every chart byte through. The
// program's chart adapter supplies them (adapter/chart_card_access.cpp);
// the engine never opens a file itself.
#pragma once

#include <cstdint>

// A position in a chart file: the handle's low 16 bits index the adapter's
// table of chart files, its high 16 bits name the reader channel (the chart
// context that owns the cursor). The offset counts from the start of the
// file's chart data.
struct wkChartCursor {
    uint32_t handle = 0;
    int32_t offset = 0;
};

// A chart cursor with a read mode: mode 1 reads the in-memory chart block
// at the offset, any other mode reads the card.
struct wkRecordCursor {
    uint32_t handle = 0;
    int32_t offset = 0;
    int32_t mode = 0;
};

inline constexpr int32_t kReadFromMemoryBlock = 1;

// Little-endian reads that advance the cursor by the bytes read. A handle
// whose file index lies outside the adapter's table gives 0 and leaves the
// cursor where it was; bytes beyond the file or the block read as 0.
uint8_t ChartRecordReadByte(wkRecordCursor* cursor);
uint16_t ChartRecordReadWord(wkRecordCursor* cursor);
uint32_t ChartRecordReadLong(wkRecordCursor* cursor);
// The bytes at a card cursor that can be read at once from the block its
// reader holds: a pointer to them and their count, or null and 0 when none
// can (the cursor does not read on where its channel's last read ended, or
// it reads the memory block). ChartRecordSkipAhead moves the cursor on by n
// of those bytes, as reading them would; other values of n are ignored.
const uint8_t* ChartRecordBytesAhead(const wkRecordCursor* cursor, int32_t* count);
void ChartRecordSkipAhead(wkRecordCursor* cursor, int32_t n);
uint8_t ChartReadByte(wkChartCursor* cursor);
uint16_t ChartReadWord(wkChartCursor* cursor);
// Counts the replacements of the chart file table: what was kept of a
// chart by its handle holds while the count stands.
[[nodiscard]] uint32_t ChartFileTableGeneration();

// Copies the 200-byte chart-set entry of chart set `index`.
inline constexpr int32_t kChartSetEntryBytes = 200;
void CopyChartSetEntry(int32_t index, uint8_t* destination);
