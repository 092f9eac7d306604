// The sonar chart log recorder on a FAT card image: the files it writes are
// copied off the image with mtools and read by the fixture generator's own
// reader (tools/sonarlog/make_sonar_log.py --dump), which must give back the
// columns and values fed. Then opening, refusing, switching, roll-over and
// the time estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/debug_log.h"
#include "sonar/sonar_log_recorder.h"
#include "sonar/support/sonar_card.h"
#include "storage/drive_manager.h"
#include "storage/map_file_kinds.h"
#include "storage/support/device_test_support.h"
#include "storage/fat.h"
#include "support/oracle.h"

namespace {

const std::string kTool = std::string(UNITSIM_SOURCE_DIR) + "/tools/sonarlog/make_sonar_log.py";

// The clock the recorder reads, in milliseconds. SetClock takes a plain function here, so the time
// has to be a global; SetUp puts it back to 5000 and tests move it by hand.
uint32_t gNow = 0;
uint32_t Now()
{
    return gNow;
}

// The owner's store: keeps every stored record and applies it back.
struct tStore {
    tSonarLogRecorder* recorder = nullptr;
    std::vector<tSonarLogSettings> stored;
    static void Hook(void* self, const tSonarLogSettings& s)
    {
        // Configure is called from inside the recorder's own store call. Applying the settings
        // that were just stored must therefore not store them again, or the tests that expect
        // exactly one stored record would fail.
        auto* store = static_cast<tStore*>(self);
        store->stored.push_back(s);
        store->recorder->Configure(s);
    }
};

// One record as the generator's dump prints it: key -> value text.
using tDumped = std::map<std::string, std::string>;

// Records and statuses run in parallel: statuses[i] belongs to records[i], as both are filled from
// the same line.
struct tDump {
    std::string header;
    std::vector<tDumped> records;
    std::vector<std::string> statuses;
};

// Turns the tool's text into maps. A record line reads as index, status, a Python dict in braces,
// then pairs of a word and a value. If the tool fails the dump comes back empty, and the caller's
// check of the record count reports it.
tDump RunDump(const std::string& file)
{
    tDump dump;
    std::string out;
    if (RunTool({"/usr/bin/python3", kTool, "--dump", file}, &out) != 0) return dump;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("header", 0) == 0) {
            dump.header = line;
            continue;
        }
        // The dict runs from the first opening to the last closing brace. Lines without both are
        // passed over and add no record.
        const size_t open = line.find('{');
        const size_t close = line.rfind('}');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream head(line.substr(0, open));
        int index = 0;
        std::string status;
        head >> index >> status;
        dump.statuses.push_back(status);
        tDumped r;
        const std::string body = line.substr(open + 1, close - open - 1);
        size_t p = 0;
        // Each pass starts at the quote that opens a key and ends just behind its value, so the
        // next search finds the next key.
        while ((p = body.find('\'', p)) != std::string::npos) {
            const size_t keyEnd = body.find('\'', p + 1);
            const std::string key = body.substr(p + 1, keyEnd - p - 1);
            size_t v = keyEnd + 3;  // "': "
            size_t end = v;
            // A list has commas of its own and is taken up to its closing bracket. Any other value
            // ends where a comma, a space and a quote start the next key, or at the end of the
            // dict.
            if (body[v] == '[') {
                end = body.find(']', v) + 1;
            } else {
                while (end < body.size() && body.compare(end, 3, ", '") != 0) ++end;
            }
            r[key] = body.substr(v, end - v);
            p = end;
        }
        std::istringstream tail(line.substr(close + 1));
        std::string word;
        // The pairs behind the dict go into the same map, so tests look up both sorts of value in
        // the same way. A word without a value is dropped.
        while (tail >> word) {
            std::string value;
            if (tail >> value) r[word] = value;
        }
        dump.records.push_back(r);
    }
    return dump;
}

// A missing key gives -1.0e30, which matches none of the expected values and so fails the
// comparison instead of throwing. The text "None" does throw in std::stod, so values that may be
// absent are compared as text.
double Num(const tDumped& r, const std::string& key)
{
    auto it = r.find(key);
    return it == r.end() ? -1.0e30 : std::stod(it->second);
}

// The ramp is taken modulo 200 and stays at 199 or below, so the sample of 210 + i in the middle
// is the one maximum. For i = 1, sample 0 is 13 and sample 28 is (196 + 13) % 200 = 9. The peak
// fits a byte up to i = 45.
std::vector<uint8_t> Column(int32_t i, int32_t count)
{
    std::vector<uint8_t> c(static_cast<size_t>(count));
    for (int32_t s = 0; s < count; ++s) c[static_cast<size_t>(s)] = static_cast<uint8_t>((s * 7 + i * 13) % 200);
    c[static_cast<size_t>(count / 2)] = static_cast<uint8_t>(210 + i);  // the column's maximum
    return c;
}

// The column only points at the samples, so the vector must outlive its use and must not be
// resized meanwhile. The bottom row is half the count, the same place where Column puts its peak.
tSonarColumn Of(const std::vector<uint8_t>& samples, float upper, float lower, bool channel0)
{
    tSonarColumn c;
    c.samples = samples.data();
    c.sampleCount = static_cast<int16_t>(samples.size());
    c.upper = upper;
    c.lower = lower;
    c.bottomRow = static_cast<int16_t>(samples.size() / 2);
    c.surfaceRow = 40;
    c.channel0 = channel0 ? 1 : 0;
    return c;
}

class SonarRecorderTest : public SonarCardTest {
protected:
    void SetUp() override
    {
        SonarCardTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // lines below would run with no card prepared.
        if (IsSkipped()) return;
        ASSERT_EQ(pc_mkdir("A:\\Sonar"), 1);
        gNow = 5000;
        recorder.SetClock(Now);
        // The hook follows this pointer on every store, so it is set before the hook is
        // registered.
        store.recorder = &recorder;
        recorder.SetStoreHook(&tStore::Hook, &store);
    }
    void TearDown() override
    {
        // The log is closed before the base class tears down its part. Tests that have already
        // stopped the recorder come through here as well, so a second Stop has to be harmless.
        recorder.Stop();
        SonarCardTest::TearDown();
    }
    tSonarLogSettings On(const char* path, int16_t length = 1970)
    {
        tSonarLogSettings s;
        s.loggingOn = 1;
        s.fileName = tString(path);
        s.recordLength = length;
        return s;
    }
    // Copies a log off the card image into an ordinary file for the Python tool. The target name
    // is fixed, so each call overwrites the file of the call before.
    std::string Extract(const std::string& path)
    {
        const std::vector<uint8_t> bytes = CardFile(path);
        const std::string file = dir.File("extracted.slg");
        WriteFileBytes(file, bytes);
        return file;
    }

    tSonarLogRecorder recorder;
    tStore store;
};

TEST_F(SonarRecorderTest, RecordedFilesReadBackAsTheColumnsFed)
{
    if (!std::filesystem::exists("/usr/bin/python3")) ORACLE_MISSING() << "python3-numpy, python3-pyproj, python3-pywt needed";
    struct tCase {
        int16_t length;
        int32_t samples;  // fits a raw record whole
    };
    // The first case keeps 1800 raw samples in a record of 1970 bytes. In the second, 1920 samples
    // cannot fit 500 bytes, so they come back as 1024 samples whose values are only near those
    // fed.
    for (const tCase& c : {tCase{1970, 1800}, tCase{500, 1920}}) {
        // The second case starts at the same time as the first, so the times read back count from
        // 0 in both files.
        gNow = 5000;
        recorder.Configure(On("A:\\Sonar\\Test.slg", c.length));
        ASSERT_TRUE(recorder.IsOpen());
        std::vector<std::vector<uint8_t>> fed;
        for (int32_t i = 0; i < 6; ++i) {
            gNow = 5000 + 100 * static_cast<uint32_t>(i);
            // The setters fill pending values for the next column, and each one is left out or
            // marked invalid at a chosen index: depth at 3, temperatures at odd indexes, water
            // speed at 4, navigation at 2. What was set for the column before must not show up
            // again there.
            recorder.SetDepth(20.0f + i, i != 3);
            if (i % 2 == 0) recorder.SetTemperatures(14.0f + i, true, 12.0f, true, 0.0f, false);
            if (i != 4) recorder.SetWaterSpeed(5.5f);
            // The first two arguments are y and then x, as the check of "y" below shows. Altitude
            // is marked as known for the first record only.
            if (i != 2) recorder.SetNavigation(6020312 + i, -13579822 - i, 3.0f, 0.75f, i == 0, 12.5f);
            fed.push_back(Column(i, c.samples));
            recorder.RecordColumn(Of(fed.back(), i % 2 == 0 ? 0.0f : 2.0f, 150.0f, i % 3 == 0));
        }
        // Stop comes before the copy so that the file is complete when it is read.
        recorder.Stop();
        const std::string file = Extract("A:\\Sonar\\Test.slg");
        const tDump dump = RunDump(file);
        // This has to be an ASSERT: the loop below indexes records and statuses from 0 to 5
        // without checking.
        ASSERT_EQ(dump.records.size(), 6u) << c.length << dump.header;
        EXPECT_NE(dump.header.find("'L': " + std::to_string(c.length)), std::string::npos) << dump.header;
        for (int32_t i = 0; i < 6; ++i) {
            const tDumped& r = dump.records[static_cast<size_t>(i)];
            SCOPED_TRACE("length " + std::to_string(c.length) + " record " + std::to_string(i));
            EXPECT_EQ(dump.statuses[static_cast<size_t>(i)], "ok");
            EXPECT_DOUBLE_EQ(Num(r, "lower"), 150.0);
            EXPECT_DOUBLE_EQ(Num(r, "upper"), i % 2 == 0 ? 0.0 : 2.0);
            EXPECT_DOUBLE_EQ(Num(r, "bottom"), 20.0 + i);
            EXPECT_EQ(r.at("bottom_valid"), i != 3 ? "True" : "False");
            EXPECT_EQ(r.at("channel0"), i % 3 == 0 ? "True" : "False");
            EXPECT_DOUBLE_EQ(Num(r, "ms"), 100.0 * i);
            EXPECT_EQ(r.at("y"), i != 2 ? std::to_string(6020312 + i) : "None");
            EXPECT_EQ(r.at("water_speed"), i != 4 ? "5.5" : "None");
            EXPECT_EQ(r.at("temperature"), i % 2 == 0 ? "[" + std::to_string(14 + i) + ".0, 12.0, None]"
                                                      : "[None, None, None]");
            EXPECT_EQ(r.at("altitude_known"), i == 0 ? "True" : "False");
            // Record 3 has no valid depth, so its bottom row depth is not compared.
            if (i != 3) {
                // Depth per sample times the bottom row, plus the upper depth. With 1800 samples
                // an even record gives 150 / 1800 x 900 = 75, an odd one 2 + 148 / 1800 x 900 =
                // 76.
                const double scale = (150.0 - (i % 2 == 0 ? 0.0 : 2.0)) / c.samples;
                EXPECT_NEAR(Num(r, "bottom_row_depth"), (i % 2 == 0 ? 0.0 : 2.0) + scale * (c.samples / 2), 1e-3);
            }
            if (c.length == 1970) {
                // Raw samples: every one as fed.
                EXPECT_EQ(Num(r, "samples"), c.samples);
                EXPECT_EQ(Num(r, "max"), 210 + i);
                EXPECT_EQ(Num(r, "raw_count"), c.samples);
            } else {
                // Short records do not keep the samples exactly, so the peak is checked with a
                // margin of 40 and the bytes are not compared.
                EXPECT_EQ(Num(r, "samples"), 1024);
                EXPECT_NEAR(Num(r, "max"), 210 + i, 40);
            }
        }
        // Byte for byte: the raw samples as fed.
        if (c.length == 1970) {
            // The same file is now read with the program's own reader, so the writer is held
            // against two readers.
            const std::vector<uint8_t> bytes = ReadFileBytes(file);
            tSonarLogHeader header;
            ASSERT_EQ(ReadSonarLogHeader(bytes.data(), static_cast<int32_t>(bytes.size()),
                                         static_cast<int64_t>(bytes.size()), header),
                      tSonarLogStatus::Ok);
            auto record = std::make_unique<tSonarLogRecord>();
            for (int32_t i = 0; i < 6; ++i) {
                ASSERT_EQ(ReadSonarLogRecordAt(bytes.data(), static_cast<int64_t>(bytes.size()), header, i, *record),
                          tSonarRecordStatus::Ok);
                ASSERT_EQ(record->sampleCount, c.samples);
                EXPECT_EQ(std::memcmp(record->samples, fed[static_cast<size_t>(i)].data(), fed[0].size()), 0) << i;
            }
        }
    }
}

TEST_F(SonarRecorderTest, EveryColumnIsOneRecordOfTheLength)
{
    recorder.Configure(On("A:\\Sonar\\Len.slg"));
    const std::vector<uint8_t> whole = Column(0, 1920);
    const std::vector<uint8_t> few = Column(1, 12);
    // Set once before the first column and not again, so only the first record may carry a
    // position.
    recorder.SetNavigation(1, 2, 3.0f, 0.5f, false, 0.0f);
    recorder.RecordColumn(Of(whole, 0.0f, 60.0f, true));
    // No fix between two columns: the second has no position.
    recorder.RecordColumn(Of(few, 0.0f, 60.0f, true));
    // A lower depth of 0 writes nothing but drops the pending values.
    recorder.SetTemperatures(10.0f, true, 0.0f, false, 0.0f, false);
    recorder.RecordColumn(Of(few, 0.0f, 0.0f, true));
    recorder.RecordColumn(Of(few, 0.0f, 60.0f, true));
    // Four columns were fed but the one with lower depth 0 is not written: 10 + 3 x 1970 = 5920
    // bytes. Columns of 1920 and of 12 samples take the same room.
    EXPECT_EQ(recorder.BytesWritten(), 10u + 3u * 1970u);
    recorder.Stop();
    const std::vector<uint8_t> bytes = CardFile("A:\\Sonar\\Len.slg");
    ASSERT_EQ(bytes.size(), 10u + 3u * 1970u);
    tSonarLogHeader header;
    ASSERT_EQ(ReadSonarLogHeader(bytes.data(), 10, static_cast<int64_t>(bytes.size()), header), tSonarLogStatus::Ok);
    auto r = std::make_unique<tSonarLogRecord>();
    const bool position[] = {true, false, false};
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(ReadSonarLogRecordAt(bytes.data(), static_cast<int64_t>(bytes.size()), header, i, *r),
                  tSonarRecordStatus::Ok);
        EXPECT_EQ(r->hasPosition, position[i]) << i;
        // The temperature was set before the column that was not written. If it were kept for the
        // next one, record 2 would show it.
        EXPECT_FALSE(r->temperatureValid[0]) << i;
    }
}

TEST_F(SonarRecorderTest, OpeningCreatesOrEmptiesAndRefusesOtherPaths)
{
    // The old file is far longer than the header. Ending up at 10 bytes shows that opening empties
    // it and does not just overwrite its start.
    PutCardFile("A:\\Sonar\\Old.slg", std::vector<uint8_t>(5000, 7));
    PutCardFile("A:\\Keep.img", std::vector<uint8_t>(100, 9));
    struct tCase {
        const char* path;
        bool opens;
    };
    const tCase cases[] = {
        {"A:\\Sonar\\New.slg", true},
        {"A:\\Sonar\\Old.slg", true},
        {"A:\\Keep.img", false},
        {"A:\\Sonar\\..\\Keep.img", false},
        {"A:\\Sonar\\Missing\\x.slg", false},
    };
    for (const tCase& c : cases) {
        // The Stop that ends an opened case stores an off state too, so the list is emptied before
        // each case.
        store.stored.clear();
        recorder.Configure(On(c.path));
        EXPECT_EQ(recorder.IsOpen(), c.opens) << c.path;
        if (!c.opens) {
            // Refused or failed: logging off, and stored as off.
            ASSERT_EQ(store.stored.size(), 1u) << c.path;
            EXPECT_EQ(store.stored[0].loggingOn, 0) << c.path;
            EXPECT_EQ(recorder.GetSettings().loggingOn, 0) << c.path;
        }
        recorder.Stop();
    }
    EXPECT_EQ(CardFile("A:\\Sonar\\Old.slg").size(), 10u);  // the header alone
    EXPECT_EQ(CardFile("A:\\Sonar\\New.slg").size(), 10u);
    // Two of the refused paths lead to this file, one directly and one through "..". Its content
    // must be untouched.
    EXPECT_EQ(CardFile("A:\\Keep.img"), std::vector<uint8_t>(100, 9));
}

// A refused log and the roll-over to the next file are one line each in
// the debug log, with no empty line after them.
TEST_F(SonarRecorderTest, RefusalAndRollOverAreOneLogLineEach)
{
    const std::string log = dir.File("debug.txt");
    LogSetFilePath(log.c_str());
    recorder.Configure(On("A:\\Keep.img"));
    // Configured straight after a refusal, which shows that a refused path does not keep the
    // recorder from opening the next one.
    recorder.Configure(On("A:\\Sonar\\Log[7].slg"));
    const std::vector<uint8_t> col = Column(3, 300);
    recorder.RecordColumn(Of(col, 0.0f, 30.0f, false));
    // With 1000 bytes left a record of 1970 cannot fit, so the next column starts a new file
    // without gigabytes having to be written.
    recorder.SetBytesWrittenForTest(tSonarLogRecorder::kMaxFileBytes - 1000);
    recorder.RecordColumn(Of(col, 0.0f, 30.0f, false));
    recorder.Stop();
    LogSetFilePath(nullptr);
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Sonar log refused: A:\\Keep.img"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Opening new log file: A:\\Sonar\\Log[0].slg"), lines.end());
    // Counts empty lines over the whole log, so a message that brought its own line break would be
    // noticed.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ""), 0);
}

// New settings while logging: the open log is closed with what it holds,
// the new one opened, and nothing stores "off" in between.
TEST_F(SonarRecorderTest, SwitchingLogsWhileLoggingStoresNoOffState)
{
    recorder.Configure(On("A:\\Sonar\\One.slg"));
    const std::vector<uint8_t> col = Column(0, 100);
    recorder.RecordColumn(Of(col, 0.0f, 30.0f, false));
    // Drops whatever was stored so far, so that the check below speaks of the switch alone.
    store.stored.clear();
    recorder.Configure(On("A:\\Sonar\\Two.slg"));
    EXPECT_TRUE(store.stored.empty());
    EXPECT_TRUE(recorder.IsOpen());
    EXPECT_EQ(recorder.GetSettings().loggingOn, 1);
    recorder.RecordColumn(Of(col, 0.0f, 30.0f, false));
    recorder.RecordColumn(Of(col, 0.0f, 30.0f, false));
    recorder.Stop();
    // The one store comes from the Stop above. It carries the name of the second log, as the
    // settings had already moved on to it.
    ASSERT_EQ(store.stored.size(), 1u);
    EXPECT_EQ(store.stored[0].loggingOn, 0);
    EXPECT_EQ(SonarLogText(store.stored[0].fileName), "A:\\Sonar\\Two.slg");
    // Each file holds just the columns fed while it was open: 10 + 1970 = 1980 bytes for one, 10 +
    // 2 x 1970 = 3950 for the other.
    EXPECT_EQ(CardFile("A:\\Sonar\\One.slg").size(), 10u + 1970u);
    EXPECT_EQ(CardFile("A:\\Sonar\\Two.slg").size(), 10u + 2u * 1970u);
}

// The record that reaches 2^31-1 bytes starts the next numbered file, after
// its header; logging stays on and is stored with the new name.
TEST_F(SonarRecorderTest, RollOverContinuesWithTheCrossingRecord)
{
    recorder.Configure(On("A:\\Sonar\\Log[7].slg"));
    const std::vector<uint8_t> col = Column(3, 300);
    recorder.RecordColumn(Of(col, 0.0f, 30.0f, false));
    // This moves only the recorder's count. The file on the card keeps its 1980 bytes, as the size
    // check below confirms.
    recorder.SetBytesWrittenForTest(tSonarLogRecorder::kMaxFileBytes - 1000);
    store.stored.clear();
    // Set before the crossing column and looked for in the new file, so the roll-over must not
    // lose pending values.
    recorder.SetDepth(9.5f, true);
    recorder.RecordColumn(Of(col, 0.0f, 30.0f, false));
    ASSERT_EQ(store.stored.size(), 1u);
    EXPECT_EQ(store.stored[0].loggingOn, 1);
    EXPECT_EQ(SonarLogText(store.stored[0].fileName), "A:\\Sonar\\Log[0].slg");
    EXPECT_TRUE(recorder.IsOpen());
    // The count starts anew with the new file: 10 bytes of header and the crossing record of 1970.
    // Had the stored name made the hook's Configure empty the file again, the record would be
    // gone.
    EXPECT_EQ(recorder.BytesWritten(), 10u + 1970u);
    recorder.Stop();
    EXPECT_EQ(FatFile("A:\\Sonar\\Log[7].slg").size(), 10u + 1970u);
    const std::vector<uint8_t> next = FatFile("A:\\Sonar\\Log[0].slg");
    ASSERT_EQ(next.size(), 10u + 1970u);
    tSonarLogHeader header;
    ASSERT_EQ(ReadSonarLogHeader(next.data(), 10, static_cast<int64_t>(next.size()), header), tSonarLogStatus::Ok);
    auto r = std::make_unique<tSonarLogRecord>();
    ASSERT_EQ(ReadSonarLogRecordAt(next.data(), static_cast<int64_t>(next.size()), header, 0, *r),
              tSonarRecordStatus::Ok);
    EXPECT_FLOAT_EQ(r->bottom, 9.5f);

    // A full card at the roll-over: logging ends, stored as off.
    recorder.Configure(On("A:\\Sonar\\Full.slg"));
    // The log is opened while the card has room and only then is the card made full, so it is the
    // next file that fails and not this one.
    recorder.SetBytesWrittenForTest(tSonarLogRecorder::kMaxFileBytes - 10);
    device->freeBytes = 0;
    store.stored.clear();
    recorder.RecordColumn(Of(col, 0.0f, 30.0f, false));
    EXPECT_FALSE(recorder.IsOpen());
    ASSERT_EQ(store.stored.size(), 1u);
    EXPECT_EQ(store.stored[0].loggingOn, 0);
}

// A write the card refuses: the log closes, logging goes off and is stored
// as off, and later columns write nothing.
TEST_F(SonarRecorderTest, AFailedWriteStopsLogging)
{
    recorder.Configure(On("A:\\Sonar\\Fail.slg"));
    // Set after Configure, so that opening the log and writing its header are not what fails.
    device->failWritesAfter = 0;
    const std::vector<uint8_t> col = Column(1, 1920);
    store.stored.clear();
    int32_t columns = 0;
    // The failure need not show at the first column, so columns are fed until the log closes. The
    // limit of 2000 keeps the loop from running for ever if it never does.
    while (recorder.IsOpen() && columns < 2000) {
        recorder.RecordColumn(Of(col, 0.0f, 30.0f, false));
        ++columns;
    }
    EXPECT_FALSE(recorder.IsOpen());
    EXPECT_LT(columns, 2000);
    ASSERT_EQ(store.stored.size(), 1u);
    EXPECT_EQ(store.stored[0].loggingOn, 0);
    EXPECT_EQ(recorder.GetSettings().loggingOn, 0);
    // The count after the failure is the reference: a column fed to a closed log must not move it.
    const uint32_t written = recorder.BytesWritten();
    recorder.RecordColumn(Of(col, 0.0f, 30.0f, false));
    EXPECT_EQ(recorder.BytesWritten(), written);
    device->failWritesAfter = -1;
}

TEST_F(SonarRecorderTest, TimeRemainingAsTheLoggingPageShowsIt)
{
    // With no log open there is no rate to work with, and the answer is the largest signed 32-bit
    // number.
    EXPECT_EQ(recorder.GetTimeRemaining(tSonarLogPingInfo{}), 2147483647);
    recorder.Configure(On("A:\\Sonar\\Time.slg"));
    tDriveInfo info;
    ASSERT_EQ(TheDriveManager().GetDriveInfo(0, info), kDriveOk);
    // The card's free bytes less what the log has written at
    // 1970 x 1000 / ((9 - chart speed) x period x channels) bytes per
    // second, at most 15000 on drive A.
    const int64_t free = static_cast<int64_t>(info.totalBytes - info.usedBytes - recorder.BytesWritten());
    struct tCase {
        tSonarLogPingInfo ping;
        int64_t rate;
    };
    // The rates are cut to whole bytes: 1970000 / (9 x 100) = 2188.9 gives 2188, and 1970000 / (4
    // x 110) = 4477.3 gives 4477. With two channels, 1970000 / (70 x 2) = 14071.4 gives 14071,
    // just below the cap.
    const tCase cases[] = {
        {{100, false, 8}, 15000},  // 19700 capped
        {{100, false, 0}, 2188},
        {{70, true, 8}, 14071},
        {{110, false, 5}, 4477},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(recorder.GetTimeRemaining(c.ping), free / c.rate) << c.ping.periodMs << " " << c.ping.chartSpeed;
    }
}

TEST_F(SonarRecorderTest, TimeRemainingCountsDownAsTheLogGrows)
{
    recorder.Configure(On("A:\\Sonar\\Down.slg"));
    const tSonarLogPingInfo ping{100, false, 8};  // 15000 bytes per second on drive A
    const int32_t start = recorder.GetTimeRemaining(ping);
    // Leaves room for the 60 seconds taken off below, so the result cannot run into zero.
    ASSERT_GT(start, 120);
    // A minute of logging at the capped rate takes a minute off, whether or
    // not the drive has recounted its free bytes since the log opened.
    recorder.SetBytesWrittenForTest(recorder.BytesWritten() + 60 * 15000);
    // 60 x 15000 is a whole multiple of the rate, so cutting to whole seconds does not matter and
    // the difference is exactly 60.
    EXPECT_EQ(recorder.GetTimeRemaining(ping), start - 60);
}

}  // namespace

namespace {

// On a card as the unit mounts it: a new log joins the card's file list
// with the log kind and its final length; logging again to the same name
// empties it although the list held it open.
TEST(SonarRecorderCatalogue, NewLogsAreListedWithTheirLength)
{
    if (!ToolAvailable("mkfs.fat")) ORACLE_MISSING() << "dosfstools needed";
    tTempDir dir;
    tSharedRef<tMemoryVolumeDevice> card =
        MountMemoryVolume(MakeFatImage(dir, 32768, {"-F", "16"}), kDeviceMemoryCard, 0);
    ASSERT_EQ(card->mounted, 1);
    ASSERT_EQ(pc_mkdir("A:\\Sonar"), 1);
    tSonarLogRecorder recorder;
    tSonarLogSettings s;
    s.loggingOn = 1;
    s.fileName = tString("A:\\Sonar\\Cat.slg");
    const std::vector<uint8_t> col = Column(2, 1920);
    // The second round is shorter than the first. Its length of 1980 bytes after 5920 can only
    // come out if the file was emptied on opening.
    const int32_t rounds[] = {3, 1};
    for (int32_t columns : rounds) {
        // The same settings are given again after Stop and must open the log once more, although
        // neither name nor switch has changed.
        recorder.Configure(s);
        ASSERT_TRUE(recorder.IsOpen());
        for (int32_t i = 0; i < columns; ++i) recorder.RecordColumn(Of(col, 0.0f, 30.0f, false));
        recorder.Stop();
        int16_t item = -1;
        // Looked up through the mounted card's own list rather than in the image, so an entry that
        // was not brought up to date would show here.
        ASSERT_TRUE(card->FindFile(tString("A:\\Sonar\\Cat.slg"), item));
        EXPECT_EQ(card->GetFileKind(item), kFileKindSonarLog);
        EXPECT_EQ(card->GetFileLength(item), 10 + columns * 1970) << columns;
    }
    EmptyDrive(0);
}

}  // namespace
