/*
 * Converts between sonar columns and the byte records of a log file. Reading starts with the
 * header, whose record length and packed count then go into each record read; a writer has to use
 * the same pair for its header and its records. The flags word fixes which optional fields a
 * record has, and one size calculation from it is checked against the record length before those
 * fields are touched. Reads and writes must keep the same field order, since nothing else in the
 * bytes marks a field's place.
 */
#include "sonar/sonar_log.h"

#include <algorithm>
#include <cstring>

#include "foundation/streams.h"
#include "foundation/wavelet.h"

namespace {

// Little-endian reads and writes inside one record; the caller checks room.
uint16_t GetU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t GetU32(const uint8_t* p)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 128 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

float GetF32(const uint8_t* p)
{
    const uint32_t bits = GetU32(p);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutF32(uint8_t* p, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    PutU32(p, bits);
}

// Bytes of the fields before the sample block that a flags word announces,
// with n extra words; the sample block starts there.
int32_t FieldBytes(uint16_t w, int32_t extraWords)
{
    // With every optional field and no extra words this comes to 62 bytes, so a raw record of 100
    // leaves 38 for the block, 36 of them samples.
    int32_t n = kSonarLogFixedBytes;
    if (w & kSonarLogHasUpper) n += 4;
    for (int s = 0; s < 3; ++s) {
        if (w & (kSonarLogHasTemperature1 << s)) n += 4;
    }
    if (w & kSonarLogHasWaterSpeed) n += 4;
    if (w & kSonarLogHasPosition) n += 8;
    if (w & kSonarLogHasSurfaceRow) n += 4;
    if (w & kSonarLogHasBottomRow) n += 4;
    n += 4 * extraWords;
    if (w & kSonarLogHasTime) n += 4;
    if (w & kSonarLogHasGps) n += 12;
    return n;
}

int32_t TrailingWords(uint16_t w)
{
    // Time takes one 4-byte word and GPS three, the same amounts FieldBytes adds for them; the two
    // must change together.
    return ((w & kSonarLogHasTime) ? 1 : 0) + ((w & kSonarLogHasGps) ? 3 : 0);
}

// Smallest sample block: the raw count, or the packed scale.
int32_t MinBlockBytes(uint32_t packedCount)
{
    return packedCount == 0 ? 2 : 4;
}

// A coefficient byte of 0 has no meaning in a packed block: a writer only
// puts zeros after the last coefficient. A 0 met before the 1024 coefficients
// are filled ends the coefficients; the rest of the block becomes full zero
// runs so that the decoder takes the remaining coefficients as 0.
void EndAtZeroByte(uint8_t* block, int32_t bytes)
{
    int32_t filled = 0;
    // Starts after the 4-byte scale. A byte of 128 or more stands for b - 127 zeros, a smaller one
    // for a single coefficient: 5, 130, 0 counts 1, then 4, and the 0 turns itself and the rest
    // into 255. Zeros behind the 1024th coefficient are padding and stay. The block is changed in
    // place, so the reader passes a copy.
    for (int32_t i = 4; i < bytes && filled < kSonarLogPackedCount; ++i) {
        const uint8_t b = block[i];
        if (b == 0) {
            std::memset(block + i, 255, static_cast<size_t>(bytes - i));
            return;
        }
        filled += b >= 128 ? b - 127 : 1;
    }
}

bool Usable(const tSonarLogRecord& r)
{
    // The depth tests are negated comparisons so that a NaN, for which every such comparison is
    // false, is refused too.
    if (!(r.lower > r.upper) || !(r.upper >= 0.0f) || !(r.lower > 5.0f)) return false;
    if (r.hasPosition && (r.x < -kSonarLogMaxX || r.x > kSonarLogMaxX)) return false;
    return true;
}

}  // namespace

tSonarLogStatus ReadSonarLogHeader(const uint8_t* bytes, int32_t available, int64_t fileLength,
                                   tSonarLogHeader& header)
{
    header = {};
    if (bytes == nullptr || available < kSonarLogOldHeaderBytes || fileLength < kSonarLogOldHeaderBytes) {
        return tSonarLogStatus::TooShort;
    }
    const uint16_t first = GetU16(bytes);
    // The earlier layout has its record length in this place, so a length of 100 or less would be
    // taken as a version.
    if (first <= 100) {
        if (available < kSonarLogHeaderBytes || fileLength < kSonarLogHeaderBytes) return tSonarLogStatus::TooShort;
        if (first > 1) return tSonarLogStatus::FutureVersion;
        header.version = first;
        header.recordLength = GetU16(bytes + 4);
        header.packedCount = GetU32(bytes + 6);
        header.headerBytes = kSonarLogHeaderBytes;
    } else {
        header.version = 0;
        header.recordLength = first;
        header.packedCount = GetU32(bytes + 2);
        header.headerBytes = kSonarLogOldHeaderBytes;
    }
    if (header.packedCount != 0 && header.packedCount != static_cast<uint32_t>(kSonarLogPackedCount)) {
        return tSonarLogStatus::BadPackedCount;
    }
    if (header.packedCount != 0 && header.recordLength > kSonarLogPackedLimit) return tSonarLogStatus::BadPackedCount;
    // Sets the least length at 12 bytes raw or 14 packed, which also keeps the division below from
    // a zero divisor.
    if (header.recordLength < kSonarLogFixedBytes + MinBlockBytes(header.packedCount)) {
        return tSonarLogStatus::BadLength;
    }
    // A partial record at the end is not counted: 1059 bytes with a 10-byte header and length 100
    // give 10 records.
    header.recordCount = (fileLength - header.headerBytes) / header.recordLength;
    if (header.recordCount <= 0) {
        header.recordCount = 0;
        return tSonarLogStatus::NoRecords;
    }
    return tSonarLogStatus::Ok;
}

void WriteSonarLogHeader(uint16_t recordLength, uint8_t out[kSonarLogHeaderBytes])
{
    PutU16(out, 1);
    PutU16(out + 2, 0);
    PutU16(out + 4, recordLength);
    PutU32(out + 6, SonarLogPackedCount(recordLength));
}

tSonarRecordStatus ReadSonarLogRecord(const uint8_t* bytes, int32_t recordLength, uint32_t packedCount,
                                      tSonarLogRecord& r)
{
    // A reused record keeps old values in fields that are absent this time, such as temperature or
    // x and y; the flags beside them, cleared below, tell whether they hold.
    r.sampleCount = 0;
    r.rawCount = 0;
    if (bytes == nullptr || recordLength < kSonarLogFixedBytes + MinBlockBytes(packedCount) ||
        (packedCount != 0 && packedCount != static_cast<uint32_t>(kSonarLogPackedCount))) {
        return tSonarRecordStatus::BadArgument;
    }
    const uint16_t w = GetU16(bytes);
    r.flags = w;
    r.lower = GetF32(bytes + 2);
    r.bottom = GetF32(bytes + 6);
    r.bottomValid = (w & kSonarLogBottomInvalid) == 0;
    r.channel0 = (w & kSonarLogChannel0) != 0;
    r.upper = 0.0f;
    r.surfaceRowDepth = 0.0f;
    r.bottomRowDepth = r.bottom;
    for (bool& v : r.temperatureValid) v = false;
    r.waterSpeedValid = r.hasPosition = r.hasRows = r.hasTime = r.hasGps = r.altitudeKnown = false;

    // The low three bits count the 4-byte words behind the row depths. A count of 5 with time and
    // GPS leaves one extra word, which lies before the time and is skipped.
    const int32_t extra = (w & kSonarLogWordCountMask) - TrailingWords(w);
    if (extra < 0) return tSonarRecordStatus::Damaged;
    const int32_t fields = FieldBytes(w, extra);
    // This one test covers the field reads below: after it, the fields and the smallest block are
    // known to lie within recordLength.
    if (fields + MinBlockBytes(packedCount) > recordLength) return tSonarRecordStatus::FieldsTooLong;

    const uint8_t* p = bytes + kSonarLogFixedBytes;
    auto takeF32 = [&p] {
        const float v = GetF32(p);
        p += 4;
        return v;
    };
    if (w & kSonarLogHasUpper) r.upper = takeF32();
    for (int s = 0; s < 3; ++s) {
        if (w & (kSonarLogHasTemperature1 << s)) {
            r.temperatureValid[s] = true;
            r.temperature[s] = takeF32();
        }
    }
    if (w & kSonarLogHasWaterSpeed) {
        r.waterSpeedValid = true;
        r.waterSpeed = takeF32();
    }
    if (w & kSonarLogHasPosition) {
        r.hasPosition = true;
        r.y = static_cast<int32_t>(GetU32(p));
        r.x = static_cast<int32_t>(GetU32(p + 4));
        p += 8;
    }
    if (w & kSonarLogHasSurfaceRow) r.surfaceRowDepth = takeF32();
    if (w & kSonarLogHasBottomRow) r.bottomRowDepth = takeF32();
    r.hasRows = (w & (kSonarLogHasSurfaceRow | kSonarLogHasBottomRow)) != 0;
    p += 4 * extra;  // extra words carry nothing
    if (w & kSonarLogHasTime) {
        r.hasTime = true;
        r.milliseconds = GetU32(p);
        p += 4;
    }
    if (w & kSonarLogHasGps) {
        r.hasGps = true;
        r.speedOverGround = takeF32();
        r.courseOverGround = takeF32();
        r.altitude = takeF32();
        r.altitudeKnown = r.altitude != kSonarLogNoAltitude;
    }

    const int32_t room = recordLength - fields;
    if (packedCount == 0) {
        const uint16_t count = GetU16(p);
        if (count == 0) return tSonarRecordStatus::NoSamples;
        r.rawCount = count;
        const int32_t fit = std::min(room - 2, kSonarLogMaxSamples);
        const int32_t taken = std::min<int32_t>(count, fit);
        std::memcpy(r.samples, p + 2, static_cast<size_t>(taken));
        r.sampleCount = taken;
        if (count > fit) {
            // Only the top of the column was stored, so the window shrinks with it. With a count
            // of 176, room for 88 and a window of 0 to 40, lower becomes 40 - 40 / 176 x 88 = 20,
            // and the kept samples retain their depth scale.
            const float moved = r.lower - (r.lower - r.upper) / static_cast<float>(count) * static_cast<float>(count - fit);
            r.lower = std::max(moved, r.upper);
        }
    } else {
        uint8_t block[kSonarLogPackedLimit];
        std::memcpy(block, p, static_cast<size_t>(room));
        EndAtZeroByte(block, room);
        tMemoryStream stream;
        stream.SetBuffer(block, room);
        if (DecodeWaveletColumn(stream, room, kSonarLogPackedCount, r.samples) != tWaveletStatus::Ok) {
            return tSonarRecordStatus::BadPacked;
        }
        r.sampleCount = kSonarLogPackedCount;
    }
    // Checked last, on the lower depth as it stands after a cut: a window shortened to end at 20
    // passes, one shortened to end at 4 does not.
    return Usable(r) ? tSonarRecordStatus::Ok : tSonarRecordStatus::NotUsable;
}

bool WriteSonarLogRecord(const tSonarLogRecord& r, int32_t recordLength, uint32_t packedCount, uint8_t* out)
{
    if (out == nullptr || (packedCount != 0 && packedCount != static_cast<uint32_t>(kSonarLogPackedCount)) ||
        (packedCount != 0 && recordLength > kSonarLogPackedLimit) || r.sampleCount < 0 ||
        r.sampleCount > kSonarLogMaxSamples) {
        return false;
    }
    uint16_t w = 0;
    if (r.upper != 0.0f) w |= kSonarLogHasUpper;
    for (int s = 0; s < 3; ++s) {
        if (r.temperatureValid[s]) w |= static_cast<uint16_t>(kSonarLogHasTemperature1 << s);
    }
    if (r.waterSpeedValid) w |= kSonarLogHasWaterSpeed;
    if (r.hasPosition) w |= kSonarLogHasPosition;
    if (!r.bottomValid) w |= kSonarLogBottomInvalid;
    // Both row bits go together and need a valid bottom; without them the reader gives 0 and the
    // bottom depth.
    if (r.hasRows && r.bottomValid) w |= kSonarLogHasSurfaceRow | kSonarLogHasBottomRow;
    if (r.channel0) w |= kSonarLogChannel0;
    if (r.hasTime) w |= kSonarLogHasTime;
    if (r.hasGps) w |= kSonarLogHasGps;
    // Has to follow the time and GPS bits it counts; both set give 4, and the reader then finds no
    // extra words.
    w |= static_cast<uint16_t>(TrailingWords(w));

    const int32_t fields = FieldBytes(w, 0);
    if (fields + MinBlockBytes(packedCount) > recordLength) return false;
    // Provides the zero fill behind short raw samples. Up to here a false return leaves the buffer
    // as it was; a failed encoding further down does not.
    std::memset(out, 0, static_cast<size_t>(recordLength));

    PutU16(out, w);
    PutF32(out + 2, r.lower);
    PutF32(out + 6, r.bottom);
    uint8_t* p = out + kSonarLogFixedBytes;
    auto putF32 = [&p](float v) {
        PutF32(p, v);
        p += 4;
    };
    if (w & kSonarLogHasUpper) putF32(r.upper);
    for (int s = 0; s < 3; ++s) {
        if (r.temperatureValid[s]) putF32(r.temperature[s]);
    }
    if (r.waterSpeedValid) putF32(r.waterSpeed);
    if (r.hasPosition) {
        PutU32(p, static_cast<uint32_t>(r.y));
        PutU32(p + 4, static_cast<uint32_t>(r.x));
        p += 8;
    }
    if (w & kSonarLogHasSurfaceRow) putF32(r.surfaceRowDepth);
    if (w & kSonarLogHasBottomRow) putF32(r.bottomRowDepth);
    if (r.hasTime) {
        PutU32(p, r.milliseconds);
        p += 4;
    }
    if (r.hasGps) {
        putF32(r.speedOverGround);
        putF32(r.courseOverGround);
        putF32(r.altitudeKnown ? r.altitude : kSonarLogNoAltitude);
    }

    const int32_t room = recordLength - fields;
    if (packedCount == 0) {
        // The stored count may exceed the bytes that follow, which is how the reader learns that a
        // column was cut and by how much.
        const uint16_t count = r.rawCount > 0 ? r.rawCount : static_cast<uint16_t>(r.sampleCount);
        PutU16(p, count);
        const int32_t n = std::min({r.sampleCount, room - 2, static_cast<int32_t>(count)});
        if (n > 0) std::memcpy(p + 2, r.samples, static_cast<size_t>(n));
        return true;
    }
    int32_t values[kSonarLogPackedCount];
    // The packed form has a fixed width, so the original sample count is lost: a column of 500
    // reads back as 1024 samples.
    StretchSonarSamples(r.sampleCount, r.samples, kSonarLogPackedCount, values);
    tMemoryStream stream;
    stream.SetBuffer(p, room);
    return EncodeWaveletColumn(values, kSonarLogPackedCount, room, stream) == tWaveletStatus::Ok;
}

tSonarRecordStatus ReadSonarLogRecordAt(const uint8_t* file, int64_t fileLength, const tSonarLogHeader& header,
                                        int64_t index, tSonarLogRecord& record)
{
    if (file == nullptr || index < 0 || index >= header.recordCount || header.recordLength == 0) {
        return tSonarRecordStatus::BadArgument;
    }
    // Record 3 of length 100 behind a 10-byte header starts at 310. The end is tested against
    // fileLength again, because recordCount came from the length given when the header was read.
    const int64_t offset = header.headerBytes + index * header.recordLength;
    if (offset + header.recordLength > fileLength) return tSonarRecordStatus::BadArgument;
    return ReadSonarLogRecord(file + offset, header.recordLength, header.packedCount, record);
}
