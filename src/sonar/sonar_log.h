// Sonar chart log files (".slg", the demo chart ".blg"): a header and records
// of one fixed length L, little-endian and unaligned. Each record holds one
// sonar column with its depth window and the depth, temperatures, water speed
// and GPS values current when it was taken.
//
// Header: {u16 version 1, u16 0, u16 L, u32 K} (10 bytes), or the earlier
// {u16 L, u32 K} (6 bytes); a first word of 100 or less is a version. K is
// 1024 (packed wavelet blocks, L up to 1920) or 0 (raw samples).
//
// Record: u16 flags W, f32 lower, f32 bottom, then the optional fields in the
// order of the flag bits below, then the sample block to the end of the
// record. Raw: u16 sample count C, min(C, room - 2) bytes, zero fill. Packed:
// one wavelet record of the rest of the record (foundation/wavelet.h).
//
// Log files come from cards: the reader bounds every length and count,
// reads nothing outside the record it was given and reports damaged or
// unusable records so that callers skip them.
#pragma once

#include <cstdint>

// Flags word bits.
inline constexpr uint16_t kSonarLogWordCountMask = 0x0007;
inline constexpr uint16_t kSonarLogHasUpper = 0x0008;
inline constexpr uint16_t kSonarLogHasTemperature1 = 0x0010;  // sensors 2, 3: << 1, << 2
inline constexpr uint16_t kSonarLogHasWaterSpeed = 0x0080;
inline constexpr uint16_t kSonarLogHasPosition = 0x0100;
inline constexpr uint16_t kSonarLogBottomInvalid = 0x0200;
inline constexpr uint16_t kSonarLogHasSurfaceRow = 0x0400;
inline constexpr uint16_t kSonarLogHasBottomRow = 0x0800;
inline constexpr uint16_t kSonarLogChannel0 = 0x1000;
inline constexpr uint16_t kSonarLogHasTime = 0x2000;
inline constexpr uint16_t kSonarLogHasGps = 0x4000;

inline constexpr int32_t kSonarLogHeaderBytes = 10;
inline constexpr int32_t kSonarLogOldHeaderBytes = 6;
inline constexpr int32_t kSonarLogPackedCount = 1024;
// Record lengths up to this one are written packed.
inline constexpr int32_t kSonarLogPackedLimit = 1920;
// W, lower and bottom.
inline constexpr int32_t kSonarLogFixedBytes = 10;
// Samples a record can hand on; raw records of longer lengths keep the first
// ones and move the lower depth up in proportion, as for a short record.
inline constexpr int32_t kSonarLogMaxSamples = 2048;
// Altitude value meaning "not known".
inline constexpr float kSonarLogNoAltitude = -10000.0f;
// Largest |x| of a usable position (half the world in Mercator units).
inline constexpr int32_t kSonarLogMaxX = 19970325;

// The chart-quality record lengths a recorder writes.
inline constexpr int32_t kSonarLogLengths[] = {100, 125, 150, 175, 200, 250, 300, 400, 500, 1000, 1970};

enum class tSonarLogStatus : int32_t {
    Ok = 0,
    TooShort = 1,        // fewer bytes than a header
    FutureVersion = 2,   // version above 1
    BadLength = 3,       // L of 0, or too short for the fixed fields and a sample block
    BadPackedCount = 4,  // K neither 0 nor 1024, or 1024 with L above 1920
    NoRecords = 5,       // no whole record after the header
};

enum class tSonarRecordStatus : int32_t {
    Ok = 0,
    Damaged = 1,         // W announces fewer trailing words than it carries
    FieldsTooLong = 2,   // the fields W announces leave no room for the sample block
    NoSamples = 3,       // raw block with a sample count of 0
    BadPacked = 4,       // packed block the wavelet decoder refused
    NotUsable = 5,       // depths or position outside what a column can be
    BadArgument = 6,     // caller's record length or buffer
};

struct tSonarLogHeader {
    uint16_t version = 1;      // 0 for the earlier header
    uint16_t recordLength = 0;
    uint32_t packedCount = 0;  // 0 raw, 1024 packed
    int32_t headerBytes = kSonarLogHeaderBytes;
    int64_t recordCount = 0;
};

// One column with its record fields, as read or to be written.
struct tSonarLogRecord {
    uint16_t flags = 0;  // as read; the writer computes its own
    float lower = 0.0f;
    float bottom = 0.0f;
    bool bottomValid = false;
    float upper = 0.0f;
    bool temperatureValid[3] = {false, false, false};
    float temperature[3] = {0.0f, 0.0f, 0.0f};
    bool waterSpeedValid = false;
    float waterSpeed = 0.0f;
    bool hasPosition = false;
    int32_t y = 0;
    int32_t x = 0;
    bool hasRows = false;          // write the surface- and bottom-row depths (only with a valid bottom)
    float surfaceRowDepth = 0.0f;  // 0.0 when absent
    float bottomRowDepth = 0.0f;   // the bottom depth when absent
    bool hasTime = false;
    uint32_t milliseconds = 0;
    bool hasGps = false;
    float speedOverGround = 0.0f;
    float courseOverGround = 0.0f;  // radians
    float altitude = kSonarLogNoAltitude;
    bool altitudeKnown = false;
    bool channel0 = false;
    uint16_t rawCount = 0;   // raw: the column's count as taken (C); packed: 0
    int32_t sampleCount = 0; // samples held below
    uint8_t samples[kSonarLogMaxSamples] = {};
};

// Packed count for a record length: 1024 up to 1920 bytes, else 0.
[[nodiscard]] constexpr uint32_t SonarLogPackedCount(int32_t recordLength)
{
    return recordLength <= kSonarLogPackedLimit ? kSonarLogPackedCount : 0;
}

// Reads the header from the first bytes of a file of fileLength bytes
// (available bytes at `bytes`, at least the header) and counts the whole
// records after it.
[[nodiscard]] tSonarLogStatus ReadSonarLogHeader(const uint8_t* bytes, int32_t available, int64_t fileLength,
                                                 tSonarLogHeader& header);

// Writes the 10-byte header for record length L.
void WriteSonarLogHeader(uint16_t recordLength, uint8_t out[kSonarLogHeaderBytes]);

// Reads one record of exactly recordLength bytes. On any status but Ok the
// record is to be skipped (its fields are then partly filled only).
[[nodiscard]] tSonarRecordStatus ReadSonarLogRecord(const uint8_t* bytes, int32_t recordLength,
                                                    uint32_t packedCount, tSonarLogRecord& record);

// Writes one record of exactly recordLength bytes from the record's fields
// and its samples (raw: up to room - 2 of them with the full count in C;
// packed: stretched to 1024 values and encoded). The flags are computed from
// the fields. False when the length cannot hold the fields and a block.
[[nodiscard]] bool WriteSonarLogRecord(const tSonarLogRecord& record, int32_t recordLength, uint32_t packedCount,
                                       uint8_t* out);

// Reads the i-th record of a whole log held in memory (header already read).
[[nodiscard]] tSonarRecordStatus ReadSonarLogRecordAt(const uint8_t* file, int64_t fileLength,
                                                      const tSonarLogHeader& header, int64_t index,
                                                      tSonarLogRecord& record);
