// The record walker over a second-format chart file: a chart file is a
// sequence of records {u16 header word, length in 1, 2 or 4 bytes, data}
// (docs/chart-format.md). Every engine reader of the second format walks
// the file through a CwkRecordContext.
//
// Other names of these operations in the engine's own sources:
//   ReadRecordHeader = ReadRecordTag      FindRecord = FindRecordByTag
//   IsSubRecord = IsUnmarkedRecord        IsInRecord = RecordHasMore
//   SetRecordSource = SetRecordMode       AdvanceRecord = SkipRecordBytes
//   OpenRecordContext (context, file, position) = MakeRecordCursor
//   CheckChartMagic = CheckChartSignature2
//   ChartRecordReadByte/Word/Long = ReadCardU8/U16/U32
//   ChartReadByte/Word = ReadFileU8/U16
#pragma once

#include <cstdint>

#include "charts/engine/card_reader.h"
#include "charts/engine/wk_result.h"

struct CwkRecordContext {
    wkRecordCursor cursor;    // file, position, source (read mode)
    uint16_t tag = 0;         // header word of the last record read
    int32_t length = 0;       // its data length
    uint8_t lengthWidth = 0;  // 1, 2 or 4
    int32_t dataStart = 0;
    int32_t dataEnd = 0;
};

// Record types the engine reads.
inline constexpr int32_t kRecordLink = 0;
inline constexpr int32_t kRecordMapDirectory = 4;
inline constexpr int32_t kRecordLanguageTable = 5;
inline constexpr int32_t kRecordDataRecord = 6;
inline constexpr int32_t kRecordChartInfo = 16;
inline constexpr int32_t kRecordMapHeader = 17;
inline constexpr int32_t kRecordLayer = 18;
inline constexpr int32_t kRecordBox = 19;
inline constexpr int32_t kRecordTextBlock = 48;

inline constexpr uint16_t kRecordMark = 0x8000;
inline constexpr uint32_t kRecordChainEnd = 0xFFFFFFFFu;
inline constexpr uint32_t kChartMagic = 0x081273ABu;

// What FindRecord answers for a chain that points back, at itself or past
// the data it can address: the file is corrupt.
inline constexpr int32_t kRecordChainBroken = -1;

CwkRecordContext* OpenRecordContext(CwkRecordContext* context, int32_t file, int32_t position);
CwkRecordContext* SetRecordPosition(CwkRecordContext* context, int32_t position);
CwkRecordContext* SetRecordSource(CwkRecordContext* context, int32_t source);
CwkRecordContext* AdvanceRecord(CwkRecordContext* context, int32_t n);
// Reads a u16 n and moves n bytes on.
CwkRecordContext* SkipCountedBlock(CwkRecordContext* context);
// Reads the header at the position and leaves the position at the data;
// returns the record type (bits 0-5).
int32_t ReadRecordHeader(CwkRecordContext* context);
// Position = data end, then ReadRecordHeader.
int32_t NextRecord(CwkRecordContext* context);
CwkRecordContext* SkipRecord(CwkRecordContext* context);
[[nodiscard]] bool IsRecordEnd(const CwkRecordContext* context);
[[nodiscard]] bool IsInRecord(const CwkRecordContext* context);
[[nodiscard]] bool IsSubRecord(const CwkRecordContext* context);
// Follows the record chain from the position to the marked record of the
// type: returns the type with the position at its data, 0 when a link of
// 0xFFFFFFFF ended the chain, kRecordChainBroken when a link or a record
// does not move strictly forward.
int32_t FindRecord(CwkRecordContext* context, int32_t wanted);
// The signature u32 0x081273AB at offset 4 of the chart file.
wkResult CheckChartMagic(int32_t file);

// Chart data that breaks a count, length, range or position of its format:
// a reader that refuses such data notes it; the adapter takes the note
// after its work and names the chart set to the user.
void NoteChartDamage();
// True when damage was noted since the last call (the note is cleared).
[[nodiscard]] bool TakeChartDamage();

// Values at the position, advancing it (the card readers).
uint8_t RecordU8(CwkRecordContext* context);
uint16_t RecordU16(CwkRecordContext* context);
uint32_t RecordU32(CwkRecordContext* context);
