// The chart log reader and writer against the fixtures written by
// tools/sonarlog/make_sonar_log.py: every record's fields, status and samples
// (packed ones bit-exact with the generator's own decoder) as its JSON truth
// says, and the header and record edge cases as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sonar/sonar_log.h"

namespace {

// Decodes whole log files and holds the result against a line-by-line truth, then encodes records
// read back from raw logs and compares the bytes. Small buffers built in memory then drive the
// header and record functions through their limits. The header has to be read first in the file
// tests, because its record length, packed count and header size tell the record reader where a
// record lies and how its samples are stored. The record tests start from one shared valid column,
// encode it, sometimes damage the bytes, and decode again.
const std::string kFixtures = std::string(UNITSIM_SOURCE_DIR) + "/tests/sonar/fixtures/";

// A file that can't be opened gives an empty vector, the same as an empty file. The callers assert
// on emptiness where the content is required; the samples file may be empty when no record
// decodes.
std::vector<uint8_t> Load(const std::string& name)
{
    std::ifstream in(kFixtures + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keeps only the lines that start an object, so brackets or blank lines around them don't shift
// the indexes. The first kept line describes the header and line i + 1 describes record i.
std::vector<std::string> Lines(const std::string& name)
{
    std::ifstream in(kFixtures + name);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 2 && line[0] == '{') out.push_back(line);
    }
    return out;
}

// The value text after "key": in one truth line.
std::string Raw(const std::string& line, const std::string& key)
{
    // The quotes, colon and space are part of the search, so the key x can't match inside a longer
    // key. The truth must therefore keep exactly one space after the colon.
    const std::string k = "\"" + key + "\": ";
    const size_t p = line.find(k);
    if (p == std::string::npos) return "";
    size_t e = p + k.size();
    // An array comes back without its brackets: [1.5, null, 2] gives "1.5, null, 2". It ends at
    // the first closing bracket, so arrays can't be nested.
    if (line[e] == '[') return line.substr(e + 1, line.find(']', e) - e - 1);
    // A string ends at the next quote; escaped quotes are not handled.
    if (line[e] == '"') return line.substr(e + 1, line.find('"', e + 1) - e - 1);
    const size_t end = line.find_first_of(",}", e);
    return line.substr(e, end - e);
}

// Both null and an absent key read as 0, so optional fields are checked with Null before their
// number is used.
double Num(const std::string& line, const std::string& key)
{
    return std::strtod(Raw(line, key).c_str(), nullptr);
}

bool Null(const std::string& line, const std::string& key)
{
    return Raw(line, key) == "null";
}

// These words must equal the status strings in the truth files. Comparing text rather than enum
// values also makes a failed assertion readable.
const char* StatusText(tSonarRecordStatus s)
{
    switch (s) {
        case tSonarRecordStatus::Ok: return "ok";
        case tSonarRecordStatus::Damaged: return "damaged";
        case tSonarRecordStatus::FieldsTooLong: return "fields too long";
        case tSonarRecordStatus::NoSamples: return "no samples";
        case tSonarRecordStatus::BadPacked: return "bad packed";
        case tSonarRecordStatus::NotUsable: return "not usable";
        case tSonarRecordStatus::BadArgument: return "bad argument";
    }
    return "?";
}

const char* StatusText(tSonarLogStatus s)
{
    switch (s) {
        case tSonarLogStatus::Ok: return "ok";
        case tSonarLogStatus::TooShort: return "too short";
        case tSonarLogStatus::FutureVersion: return "future version";
        case tSonarLogStatus::BadLength: return "bad length";
        case tSonarLogStatus::BadPackedCount: return "bad packed count";
        case tSonarLogStatus::NoRecords: return "no records";
    }
    return "?";
}

class SonarLogFixture : public testing::TestWithParam<const char*> {};

TEST_P(SonarLogFixture, EveryRecordAsTheTruthSays)
{
    const std::string name = GetParam();
    const std::vector<uint8_t> file = Load(name);
    // The truth and samples names are appended to the full log name, as in scene_raw.slg.json, so
    // logs that differ only in extension keep separate truths.
    const std::vector<std::string> truth = Lines(name + ".json");
    const std::vector<uint8_t> samples = Load(name + ".samples");
    ASSERT_FALSE(file.empty());
    ASSERT_FALSE(truth.empty());

    tSonarLogHeader header;
    // The reader takes the bytes at hand and the length of the file separately. They are equal
    // here because the whole file is loaded.
    const tSonarLogStatus status =
        ReadSonarLogHeader(file.data(), static_cast<int32_t>(file.size()), static_cast<int64_t>(file.size()), header);
    ASSERT_STREQ(StatusText(status), Raw(truth[0], "status").c_str());
    // A refused header leaves no records to compare, so matching its status is the whole test for
    // such a file.
    if (status != tSonarLogStatus::Ok) return;
    EXPECT_EQ(header.recordLength, Num(truth[0], "L"));
    EXPECT_EQ(header.packedCount, Num(truth[0], "K"));
    EXPECT_EQ(header.headerBytes, Num(truth[0], "header_bytes"));
    // One truth line is the header's, hence the + 1. This has to stop the test on failure, because
    // the loop below indexes truth by record number.
    ASSERT_EQ(header.recordCount + 1, static_cast<int64_t>(truth.size()));

    // The same record is reused for every read, so a presence flag left over from the previous
    // record shows up as a mismatch.
    auto record = std::make_unique<tSonarLogRecord>();
    // The samples file holds the samples of the Ok records back to back. The offset moves only
    // after such a record has been compared.
    size_t sampleOffset = 0;
    for (int64_t i = 0; i < header.recordCount; ++i) {
        SCOPED_TRACE(name + " record " + std::to_string(i));
        const std::string& t = truth[static_cast<size_t>(i) + 1];
        const tSonarRecordStatus rs =
            ReadSonarLogRecordAt(file.data(), static_cast<int64_t>(file.size()), header, i, *record);
        ASSERT_STREQ(StatusText(rs), Raw(t, "status").c_str());
        // For a Damaged record only the status is compared. The other failures still have their
        // fields checked and drop out just before the samples.
        if (rs == tSonarRecordStatus::Damaged) continue;
        EXPECT_EQ(record->flags, Num(t, "flags"));
        // The truth is parsed as double while the record holds float, so the expected value is
        // narrowed before comparing.
        EXPECT_FLOAT_EQ(record->lower, static_cast<float>(Num(t, "lower")));
        EXPECT_FLOAT_EQ(record->bottom, static_cast<float>(Num(t, "bottom")));
        EXPECT_EQ(record->bottomValid, Raw(t, "bottom_valid") == "true");
        EXPECT_EQ(record->channel0, Raw(t, "channel0") == "true");
        EXPECT_FLOAT_EQ(record->upper, static_cast<float>(Num(t, "upper")));
        EXPECT_FLOAT_EQ(record->surfaceRowDepth, static_cast<float>(Num(t, "surface_row_depth")));
        EXPECT_FLOAT_EQ(record->bottomRowDepth, static_cast<float>(Num(t, "bottom_row_depth")));
        const std::string temps = Raw(t, "temperature");
        // Walks the three sensor values in order. For "12.5, null, 13", strtod stops at the first
        // comma, the separators are skipped, null advances four characters, and strtod then reads
        // 13.
        const char* p = temps.c_str();
        for (int s = 0; s < 3; ++s) {
            while (*p == ' ' || *p == ',') ++p;
            const bool none = std::strncmp(p, "null", 4) == 0;
            EXPECT_EQ(record->temperatureValid[s], !none) << "sensor " << s;
            char* end = nullptr;
            const double v = none ? 0.0 : std::strtod(p, &end);
            if (!none) {
                EXPECT_FLOAT_EQ(record->temperature[s], static_cast<float>(v));
            }
            p = none ? p + 4 : end;
        }
        // A null in the truth means the field is absent from the record. Its value is compared
        // only when the record reports it present.
        EXPECT_EQ(record->waterSpeedValid, !Null(t, "water_speed"));
        if (record->waterSpeedValid) {
            EXPECT_FLOAT_EQ(record->waterSpeed, static_cast<float>(Num(t, "water_speed")));
        }
        EXPECT_EQ(record->hasPosition, !Null(t, "x"));
        if (record->hasPosition) {
            EXPECT_EQ(record->x, Num(t, "x"));
            EXPECT_EQ(record->y, Num(t, "y"));
        }
        EXPECT_EQ(record->hasTime, !Null(t, "ms"));
        if (record->hasTime) {
            EXPECT_EQ(record->milliseconds, Num(t, "ms"));
        }
        EXPECT_EQ(record->hasGps, !Null(t, "sog"));
        if (record->hasGps) {
            EXPECT_FLOAT_EQ(record->speedOverGround, static_cast<float>(Num(t, "sog")));
            EXPECT_FLOAT_EQ(record->courseOverGround, static_cast<float>(Num(t, "cog")));
            EXPECT_EQ(record->altitudeKnown, Raw(t, "altitude_known") == "true");
            EXPECT_FLOAT_EQ(record->altitude, static_cast<float>(Num(t, "altitude")));
        }
        if (header.packedCount == 0) {
            EXPECT_EQ(record->rawCount, Num(t, "raw_count"));
        }
        // The count must match before going on, since it sets how many bytes are compared and how
        // far the offset moves.
        ASSERT_EQ(record->sampleCount, Num(t, "sample_count"));
        if (rs != tSonarRecordStatus::Ok) continue;
        // Keeps the memcmp inside the loaded samples if the file is shorter than the records call
        // for.
        ASSERT_LE(sampleOffset + static_cast<size_t>(record->sampleCount), samples.size());
        EXPECT_EQ(0, std::memcmp(record->samples, samples.data() + sampleOffset,
                                 static_cast<size_t>(record->sampleCount)));
        sampleOffset += static_cast<size_t>(record->sampleCount);
    }
    // Every expected sample must have been used up; leftovers mean the truth holds samples that no
    // record accounted for.
    EXPECT_EQ(sampleOffset, samples.size());
}

INSTANTIATE_TEST_SUITE_P(Logs, SonarLogFixture,
                         testing::Values("scene_raw.slg", "scene_500.slg", "scene_100.slg", "scene_1000.blg",
                                         "bad_version.slg", "bad_length0.slg", "bad_count.slg", "bad_short.slg",
                                         "bad_partial.slg", "bad_records.slg", "bad_raw_count.slg"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Googletest allows no dots in parameterised test names, so
                             // scene_raw.slg becomes scene_raw_slg.
                             std::string n = info.param;
                             for (char& c : n) {
                                 if (c == '.') c = '_';
                             }
                             return n;
                         });

// The writer gives the generator's bytes record for record: the same fields
// and the same packed coefficients.
TEST(SonarLogWriter, RewritesTheGeneratedRecordsByteForByte)
{
    for (const char* name : {"scene_raw.slg", "scene_500.slg", "scene_100.slg"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = Load(name);
        tSonarLogHeader header;
        ASSERT_EQ(ReadSonarLogHeader(file.data(), static_cast<int32_t>(file.size()),
                                     static_cast<int64_t>(file.size()), header),
                  tSonarLogStatus::Ok);
        uint8_t head[kSonarLogHeaderBytes];
        // The writer gets only the record length and derives the packed count from it, so this
        // comparison covers that choice too.
        WriteSonarLogHeader(header.recordLength, head);
        EXPECT_EQ(0, std::memcmp(head, file.data(), sizeof head));
        if (header.packedCount != 0) continue;  // packed samples are not the column as taken
        auto record = std::make_unique<tSonarLogRecord>();
        // Exactly one record long, so the comparison below includes the bytes after the last field
        // and not just the fields.
        std::vector<uint8_t> out(header.recordLength);
        for (int64_t i = 0; i < header.recordCount; ++i) {
            ASSERT_EQ(ReadSonarLogRecordAt(file.data(), static_cast<int64_t>(file.size()), header, i, *record),
                      tSonarRecordStatus::Ok);
            // The reader moved the lower depth up for the samples that did not
            // fit; the writer takes the column as it was.
            std::memcpy(&record->lower, file.data() + header.headerBytes + i * header.recordLength + 2, 4);
            ASSERT_TRUE(WriteSonarLogRecord(*record, header.recordLength, header.packedCount, out.data()));
            ASSERT_EQ(0, std::memcmp(out.data(), file.data() + header.headerBytes + i * header.recordLength,
                                     out.size()))
                << "record " << i;
        }
    }
}

// The file length is separate from the bytes, so a case can stand for a large file with only its
// header in memory. The last two members are checked only when the expected status is Ok.
struct tHeaderCase {
    const char* what;
    std::vector<uint8_t> bytes;
    int64_t fileLength;
    tSonarLogStatus status;
    int32_t headerBytes;
    int64_t records;
};

TEST(SonarLogHeader, TableOfHeaders)
{
    // Words are low byte first: 0xB2, 0x07 is 1970 and 0, 4 is 1024. A first word of 1 means the
    // 10-byte header; in the 6-byte one the first word is itself the length. Partial records don't
    // count: 1250 bytes hold two records of 500, and 499 hold none. The shortest packed record is
    // 14 bytes, 10 fixed and 4 of scale, so 13 is refused.
    const tHeaderCase cases[] = {
        {"raw 1970", {1, 0, 0, 0, 0xB2, 0x07, 0, 0, 0, 0}, 10 + 2 * 1970, tSonarLogStatus::Ok, 10, 2},
        {"packed 500", {1, 0, 0, 0, 0xF4, 0x01, 0, 4, 0, 0}, 10 + 1250, tSonarLogStatus::Ok, 10, 2},
        {"earlier header 500", {0xF4, 0x01, 0, 4, 0, 0}, 6 + 500, tSonarLogStatus::Ok, 6, 1},
        {"first word 0x8000 is a length, not a version", {0x00, 0x80, 0, 0, 0, 0}, 6 + 0x8000, tSonarLogStatus::Ok,
         6, 1},
        {"future version", {2, 0, 0, 0, 0xF4, 0x01, 0, 4, 0, 0}, 1000, tSonarLogStatus::FutureVersion, 10, 0},
        {"length 0", {1, 0, 0, 0, 0, 0, 0, 4, 0, 0}, 1000, tSonarLogStatus::BadLength, 10, 0},
        {"length below the fixed fields", {1, 0, 0, 0, 11, 0, 0, 0, 0, 0}, 1000, tSonarLogStatus::BadLength, 10, 0},
        {"packed length without room for the scale", {1, 0, 0, 0, 13, 0, 0, 4, 0, 0}, 1000,
         tSonarLogStatus::BadLength, 10, 0},
        {"packed length with just the scale", {1, 0, 0, 0, 14, 0, 0, 4, 0, 0}, 10 + 28, tSonarLogStatus::Ok, 10, 2},
        {"packed count 5", {1, 0, 0, 0, 0xF4, 0x01, 5, 0, 0, 0}, 1000, tSonarLogStatus::BadPackedCount, 10, 0},
        {"packed count above 1920", {1, 0, 0, 0, 0xB2, 0x07, 0, 4, 0, 0}, 5000, tSonarLogStatus::BadPackedCount, 10,
         0},
        {"header only", {1, 0, 0, 0, 0xF4, 0x01, 0, 4, 0, 0}, 10 + 499, tSonarLogStatus::NoRecords, 10, 0},
        {"five bytes", {1, 0, 0, 0, 0xF4}, 5, tSonarLogStatus::TooShort, 10, 0},
        {"version header cut short", {1, 0, 0, 0, 0xF4, 0x01}, 6, tSonarLogStatus::TooShort, 10, 0},
    };
    for (const tHeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        tSonarLogHeader h;
        EXPECT_EQ(ReadSonarLogHeader(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), c.fileLength, h), c.status);
        if (c.status == tSonarLogStatus::Ok) {
            EXPECT_EQ(h.headerBytes, c.headerBytes);
            EXPECT_EQ(h.recordCount, c.records);
        }
    }
}

TEST(SonarLogHeader, PackedUpTo1920RawAbove)
{
    for (int32_t L : kSonarLogLengths) {
        uint8_t h[kSonarLogHeaderBytes];
        WriteSonarLogHeader(static_cast<uint16_t>(L), h);
        // The packed count sits in bytes 6 and 7, low byte first, so 1024 is stored as 0 and 4.
        // Among these lengths only 1970 is expected to be raw.
        EXPECT_EQ(h[6] | (h[7] << 8), L == 1970 ? 0 : 1024) << L;
    }
}

// A column with its optional fields, for the record cases below.
std::unique_ptr<tSonarLogRecord> Column(int32_t count)
{
    auto r = std::make_unique<tSonarLogRecord>();
    r->lower = 100.0f;
    r->bottom = 40.0f;
    r->bottomValid = true;
    // Time and GPS add 4 and 12 bytes after the 10 fixed ones, so the sample block starts at byte
    // 26. The tests below rely on that offset when they inspect or damage it.
    r->hasTime = true;
    r->milliseconds = 1234;
    r->hasGps = true;
    r->speedOverGround = 2.5f;
    r->courseOverGround = 1.0f;
    r->sampleCount = count;
    // The ramp wraps at 256, so sample 37 is 259 - 256 = 3. Neighbours differ and no value repeats
    // within 256 samples, which exposes shifted data.
    for (int32_t i = 0; i < count; ++i) r->samples[i] = static_cast<uint8_t>(i * 7);
    return r;
}

TEST(SonarLogRecord, RoundTripsTheOptionalFieldsAndDefaults)
{
    auto in = Column(300);
    std::vector<uint8_t> bytes(500);
    ASSERT_TRUE(WriteSonarLogRecord(*in, 500, 0, bytes.data()));
    const uint16_t w = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    // The low three bits count the extra 4-byte words: one for time and three for GPS.
    EXPECT_EQ(w & 7, 4);                        // time and GPS words
    EXPECT_EQ(w & kSonarLogHasUpper, 0);        // upper 0.0 is not written
    EXPECT_EQ(w & kSonarLogHasBottomRow, 0);
    auto out = std::make_unique<tSonarLogRecord>();
    ASSERT_EQ(ReadSonarLogRecord(bytes.data(), 500, 0, *out), tSonarRecordStatus::Ok);
    EXPECT_EQ(out->upper, 0.0f);
    EXPECT_EQ(out->surfaceRowDepth, 0.0f);
    EXPECT_EQ(out->bottomRowDepth, 40.0f);      // the bottom depth when absent
    EXPECT_FALSE(out->altitudeKnown);           // written as -10000
    EXPECT_EQ(out->milliseconds, 1234u);
    EXPECT_EQ(out->sampleCount, 300);
    EXPECT_EQ(0, std::memcmp(out->samples, in->samples, 300));

    // An unknown altitude is stored as a special value, so a real 0.0 has to survive as known.
    in->altitudeKnown = true;
    in->altitude = 0.0f;
    ASSERT_TRUE(WriteSonarLogRecord(*in, 500, 0, bytes.data()));
    ASSERT_EQ(ReadSonarLogRecord(bytes.data(), 500, 0, *out), tSonarRecordStatus::Ok);
    EXPECT_TRUE(out->altitudeKnown);            // 0.0 is a known altitude
}

TEST(SonarLogRecord, RawColumnLongerThanTheRecordKeepsItsCount)
{
    auto in = Column(1000);
    std::vector<uint8_t> bytes(300);
    ASSERT_TRUE(WriteSonarLogRecord(*in, 300, 0, bytes.data()));
    auto out = std::make_unique<tSonarLogRecord>();
    ASSERT_EQ(ReadSonarLogRecord(bytes.data(), 300, 0, *out), tSonarRecordStatus::Ok);
    // 272 samples fit. The record still states 1000, which lets the reader work out the depth
    // covered by one sample.
    const int32_t fit = 300 - 26 - 2;           // fixed 10 + time 4 + GPS 12, then the count
    EXPECT_EQ(out->rawCount, 1000);
    EXPECT_EQ(out->sampleCount, fit);
    // With upper at 0, a sample spans 100 / 1000 = 0.1. The 728 that didn't fit take 72.8 off,
    // leaving a lower depth of 27.2.
    EXPECT_FLOAT_EQ(out->lower, 100.0f - 100.0f / 1000.0f * static_cast<float>(1000 - fit));
}

TEST(SonarLogRecord, PackedZeroColumnIsScaleOneAndRuns)
{
    auto in = Column(0);
    std::vector<uint8_t> bytes(100);
    ASSERT_TRUE(WriteSonarLogRecord(*in, 100, kSonarLogPackedCount, bytes.data()));
    // The packed block begins with a 4-byte scale, low byte first, and the coefficient bytes
    // follow it.
    const uint8_t* block = bytes.data() + 26;
    EXPECT_EQ(block[0] | (block[1] << 8) | (block[2] << 16) | (block[3] << 24), 1);
    int32_t coefficients = 0;
    // The record has 100 - 26 = 74 bytes for the block, so at most 70 coefficient bytes follow the
    // scale.
    for (int32_t i = 4; i < 74 && coefficients < 1024; ++i) {
        // Byte 64 is a single zero coefficient, since values are stored offset by 64. Bytes from
        // 128 up are runs of byte - 127 zeros: 128 is one zero, 255 is 128 of them.
        ASSERT_TRUE(block[i] == 64 || block[i] >= 128) << i;
        coefficients += block[i] >= 128 ? block[i] - 127 : 1;
    }
    // The runs must add up to exactly 1024, with the last one not going beyond it.
    EXPECT_EQ(coefficients, 1024);
    auto out = std::make_unique<tSonarLogRecord>();
    ASSERT_EQ(ReadSonarLogRecord(bytes.data(), 100, kSonarLogPackedCount, *out), tSonarRecordStatus::Ok);
    // A packed record decodes to 1024 samples even though the column written had none.
    EXPECT_EQ(out->sampleCount, 1024);
    for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(out->samples[i], 0) << i;
}

// Damaged records: each gives its status and reads nothing past the record
// (the records are exactly their length on the heap, so ASan sees any
// overrun).
TEST(SonarLogRecord, TableOfDamagedRecords)
{
    struct tCase {
        const char* what;
        uint32_t packed;
        int32_t length;
        void (*damage)(uint8_t*);
        tSonarRecordStatus status;
    };
    // Offsets follow the record layout: the flag word at 0, the lower depth at 2, and the raw
    // count or packed scale at 26. The first case claims three extra words where time and GPS need
    // four.
    const tCase cases[] = {
        {"fewer words than time and GPS", 0, 200, [](uint8_t* b) { b[0] = static_cast<uint8_t>((b[0] & ~7) | 3); },
         tSonarRecordStatus::Damaged},
        {"extra words beyond the record", 0, 40, [](uint8_t* b) { b[0] |= 7; b[1] |= 0x0F; b[0] |= 0xF8; },
         tSonarRecordStatus::FieldsTooLong},
        {"raw count 0", 0, 200, [](uint8_t* b) { b[26] = 0; b[27] = 0; }, tSonarRecordStatus::NoSamples},
        {"packed scale 0", kSonarLogPackedCount, 200, [](uint8_t* b) { std::memset(b + 26, 0, 4); },
         tSonarRecordStatus::BadPacked},
        {"lower not above upper", 0, 200, [](uint8_t* b) { std::memset(b + 2, 0, 4); },
         tSonarRecordStatus::NotUsable},
        {"lower of 5 ft", 0, 200,
         [](uint8_t* b) {
             // The depth lies at an unaligned offset, so it is copied bytewise. 5 is above the
             // upper depth of 0 and still refused, which sets this case apart from the one before.
             const float f = 5.0f;
             std::memcpy(b + 2, &f, 4);
         },
         tSonarRecordStatus::NotUsable},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto in = Column(100);
        std::vector<uint8_t> bytes(static_cast<size_t>(c.length));
        // The record is valid until the damage is applied, so the status can be put down to that
        // one change.
        ASSERT_TRUE(WriteSonarLogRecord(*in, c.length, c.packed, bytes.data()));
        c.damage(bytes.data());
        auto out = std::make_unique<tSonarLogRecord>();
        EXPECT_EQ(ReadSonarLogRecord(bytes.data(), c.length, c.packed, *out), c.status);
    }
}

// A coefficient byte of 0 before the 1024 coefficients are filled ends them:
// the rest decode as zero coefficients, not as -64 x scale.
TEST(SonarLogRecord, PackedZeroByteEndsTheCoefficients)
{
    auto in = Column(1024);
    std::vector<uint8_t> bytes(200), cut(200);
    ASSERT_TRUE(WriteSonarLogRecord(*in, 200, kSonarLogPackedCount, bytes.data()));
    cut = bytes;
    // Only this byte is cleared; the coefficient bytes after it stay. A decoder that carried on
    // past the zero would pick them up and give different samples.
    std::memset(cut.data() + 40, 0, 1);
    std::vector<uint8_t> runs = bytes;
    // The reference spells the zeros out: 160 bytes of 255 are runs of 128, far more than the 1024
    // coefficients need, so everything from byte 40 on is zero. Equal samples then show that the
    // cleared byte ended the data.
    std::memset(runs.data() + 40, 255, 160);
    auto a = std::make_unique<tSonarLogRecord>();
    auto b = std::make_unique<tSonarLogRecord>();
    ASSERT_EQ(ReadSonarLogRecord(cut.data(), 200, kSonarLogPackedCount, *a), tSonarRecordStatus::Ok);
    ASSERT_EQ(ReadSonarLogRecord(runs.data(), 200, kSonarLogPackedCount, *b), tSonarRecordStatus::Ok);
    EXPECT_EQ(0, std::memcmp(a->samples, b->samples, 1024));
}

}  // namespace
