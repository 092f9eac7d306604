// Chart sets on a FAT card image, read the way the unit reads them: the
// storage catalogue lists the demo card's two sets as chart files, the
// chart set open and the engine's record walker, map directory and texts
// read them, and what they read is what tools/charts/chartdump.py (written
// from docs/chart-format.md alone) reads. Then the reader channels and the
// record walker against hand-made charts, good and malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/engine/card_records.h"
#include "charts/engine/catalogue.h"
#include "charts/engine/chart_draw.h"
#include "charts/engine/chart_texts.h"
#include "charts/engine/map_context.h"
#include "charts/chart_bytes.h"
#include "platform/host_thread.h"
#include "plotter/support/raster_card.h"
#include "storage/card_image.h"
#include "storage/drive_devices.h"
#include "storage/drive_manager.h"
#include "storage/storage_paths.h"
#include "support/oracle.h"
#include "support/task_harness.h"

namespace {

const std::string kDemo = UNITSIM_SOURCE_DIR "/tools/charts/demo/";

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Narrowed(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out += char(s.CharAt(i)->code);
    return out;
}

std::string Upper(std::string s)
{
    for (char& c : s) c = char(std::toupper(uint8_t(c)));
    return s;
}

// Catalogue entries by upper-cased name.
std::map<std::string, tCatalogFile> Catalogue()
{
    std::map<std::string, tCatalogFile> out;
    int16_t count = 0;
    TheDriveManager().GetCatalogFileCount(count);
    for (int16_t n = 0; n < count; ++n) {
        tCatalogFile file;
        if (TheDriveManager().GetCatalogFile(n, file) == 0) out[Upper(Narrowed(file.name))] = file;
    }
    return out;
}

std::string Hex(const uint8_t* p, size_t n)
{
    std::string s;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", p[i]);
        s += two;
    }
    return s;
}

std::string Trimmed(const uint8_t* p, size_t n)
{
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

tChartFileEntry CardEntry(int32_t fileId, uint8_t format)
{
    tChartFileEntry e;
    e.fileNumber = fileId;
    e.formatFlag = format;
    return e;
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The dumper's lines for a file.
std::vector<std::string> DumperLines(const std::string& path)
{
    std::vector<std::string> lines;
    FILE* pipe = ::popen(("python3 " UNITSIM_SOURCE_DIR "/tools/charts/chartdump.py '" + path + "'").c_str(), "r");
    if (pipe == nullptr) return lines;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        lines.push_back(s);
    }
    ::pclose(pipe);
    return lines;
}

std::string SetLine(int format, const uint8_t* e)
{
    char line[256];
    std::snprintf(line, sizeof line, "set format=%d type=%u title=%s base=%u length=%u window=%u..%u", format,
                  unsigned(e[0]), Trimmed(e + 32, 20).c_str(), Le32(e + 4), Le32(e + 8), Le32(e + 12), Le32(e + 16));
    return line;
}

// What the engine reads of a second-format set, in the dumper's lines.
std::vector<std::string> EngineLinesSecond(const swkChartFileRef& ref)
{
    std::vector<std::string> lines;
    uint8_t entry[kChartSetEntryBytes];
    CopyChartSetEntry(ref.file, entry);
    lines.push_back(SetLine(2, entry));
    static swkMapList list;
    ClearMapList(&list);
    int32_t count = 0;
    EXPECT_EQ(ReadMapDirectory(&ref, &list, &count), kWkSuccess);
    char line[512];
    for (int32_t i = 0; i < count; ++i) {
        const swkMapHeader& h = list.entries[i];
        std::snprintf(line, sizeof line, "map %d kind=%u minx=%d miny=%d maxx=%d maxy=%d width=%d height=%d layers=%d",
                      i, unsigned(h.reserved1), h.lowerLeft.x, h.lowerLeft.y, h.upperRight.x, h.upperRight.y,
                      h.width >> 12, h.height >> 12, h.sections[3]);
        lines.push_back(line);
    }
    static swkTextContext texts;
    texts = swkTextContext{};
    int32_t languages = 0;
    EXPECT_EQ(ReadLanguageTable(ref.file, &texts, &languages), kWkSuccess);
    for (int32_t l = 0; l < languages; ++l) {
        const swkLanguageEntry& e = texts.languages[l];
        std::snprintf(line, sizeof line, "language %d code=%c%c kind=%u position=%u", l, e.code1, e.code2,
                      unsigned(e.characterKind), e.position);
        lines.push_back(line);
        texts.currentLanguage = uint16_t(l);
        EXPECT_EQ(IndexTextBlocks(&texts), kWkSuccess);
        for (uint32_t id = kBuiltInTextCount; id < 400; ++id) {
            uint8_t buffer[300];
            uint16_t length = sizeof buffer;
            if (GetIndexedText(&texts, id, buffer, &length) != kWkSuccess) continue;
            lines.push_back("text " + std::to_string(l) + " " + std::to_string(id) + " " + Hex(buffer, length));
        }
    }
    return lines;
}

// The first format's set line and chart headers, read through a chart
// cursor of channel 0.
std::vector<std::string> EngineLinesFirst(int32_t file)
{
    std::vector<std::string> lines;
    uint8_t entry[kChartSetEntryBytes];
    CopyChartSetEntry(file, entry);
    lines.push_back(SetLine(1, entry));
    wkChartCursor c{uint32_t(file), 0};
    const uint16_t v = ChartReadWord(&c);
    c.offset = v + 3;
    EXPECT_EQ(ChartReadByte(&c), 237);
    char line[256];
    for (int32_t n = 0;; ++n) {
        c.offset = v + 4 + 4 * n;
        const uint32_t p = ChartReadWord(&c) | uint32_t(ChartReadByte(&c)) << 16;
        if (ChartReadByte(&c) == 255) break;
        c.offset = int32_t(p + 6);
        int32_t corner[4];
        for (int32_t& k : corner) k = int32_t((ChartReadWord(&c) | uint32_t(ChartReadWord(&c)) << 16) - 0x2000000u);
        c.offset = int32_t(p + 24);
        const uint16_t band = ChartReadWord(&c);
        const uint32_t directory = ChartReadWord(&c) | uint32_t(ChartReadByte(&c)) << 16;
        std::snprintf(line, sizeof line, "chart %d minx=%d miny=%d maxx=%d maxy=%d band=%u directory=%u", n, corner[0],
                      corner[1], corner[2], corner[3], unsigned(band), directory);
        lines.push_back(line);
    }
    return lines;
}

class DemoCard : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/chart_card_XXXXXX";
        folder = ::mkdtemp(name) ? name : "";
        ASSERT_FALSE(folder.empty());
        for (const char* file : {"DEMOSET.NV2", "DEMOSET.NAV"}) {
            char program[4096];
            ProgramFolder(program, sizeof program);
            ASSERT_EQ(FileBytes(std::string(program) + "DemoCard/" + file), FileBytes(kDemo + file))
                << "the build ships " << file << " beside the test program";
        }
    }
    void TearDown() override
    {
        SetChartFileTable({});
        UnmountRasterCard();
        SetDriveMapSource(0);
        std::filesystem::remove_all(folder);
    }
    // A new card image, mounted as the unit mounts drive 0 with the map
    // source given.
    void MountNewCard(int32_t mapSource)
    {
        const std::string card = folder + "/DriveImage.bin";
        std::remove(card.c_str());
        ASSERT_TRUE(CreateCardImage(card.c_str(), kCardImageMinimumSectors));
        SetCardImagePath(card.c_str());
        SetCardImageSectors(kCardImageMinimumSectors);
        SetCardRawDevice("");
        SetDriveMapSource(mapSource);
        EmptyRasterDrives();
        tSharedRef<tStorageDevice> drive = CreateStorageDevice(0, 0);
        ASSERT_TRUE(drive);
        SetDriveDevice(0, drive);
        TheDriveManager().CheckMediaChange();
        ASSERT_EQ(drive->mounted, 1);
    }
    std::string folder;
};

// The map source the unit starts with (the card-maps folder, the root) and
// the vector charts: both list the card's root, where the sets lie.
TEST_F(DemoCard, CatalogueListsBothSetsAsChartFiles)
{
    for (const int32_t source : {3, 4}) {
        SCOPED_TRACE(source);
        MountNewCard(source);
        const auto files = Catalogue();
        for (const char* name : {"DEMOSET.NV2", "DEMOSET.NAV"}) {
            ASSERT_EQ(files.count(name), 1u) << name;
            EXPECT_EQ(files.at(name).kind, 12) << name;
            EXPECT_EQ(files.at(name).drive, 0) << name;
            EXPECT_EQ(files.at(name).length, int32_t(FileBytes(kDemo + name).size())) << name;
        }
        EXPECT_EQ(files.count("DEMO.MV7"), 1u);
        UnmountRasterCard();
    }
}

TEST_F(DemoCard, EngineReadsTheSetsAsTheIndependentDumperDoes)
{
    if (std::system("python3 -c 'import struct' >/dev/null 2>&1") != 0) ORACLE_MISSING() << "python3 needed";
    MountNewCard(4);
    const auto files = Catalogue();
    ASSERT_EQ(files.count("DEMOSET.NV2"), 1u);
    ASSERT_EQ(files.count("DEMOSET.NAV"), 1u);
    SetChartFileTable({CardEntry(files.at("DEMOSET.NV2").fileId, 1), CardEntry(files.at("DEMOSET.NAV").fileId, 0)});
    swkChartFileRef second, first;
    ASSERT_TRUE(OpenChartSetFile(0, &second));
    ASSERT_TRUE(OpenChartSetFile(1, &first));
    EXPECT_GT(ChartMemoryBlockSize(0), 0);
    EXPECT_EQ(second.windowEnd - second.windowStart, uint32_t(ChartMemoryBlockSize(0)));

    const std::vector<std::string> engine2 = EngineLinesSecond(second);
    CloseChartChannel(0);
    EXPECT_EQ(engine2, DumperLines(kDemo + "DEMOSET.NV2"));

    std::vector<std::string> dump1;
    for (const std::string& l : DumperLines(kDemo + "DEMOSET.NAV"))
        if (l.rfind("set ", 0) == 0 || l.rfind("chart ", 0) == 0) dump1.push_back(l);
    EXPECT_EQ(EngineLinesFirst(1), dump1);
    CloseChartChannel(0);

    // Two languages, the second stored two bytes a character; an id that
    // the second language lacks comes from the first.
    static swkTextContext texts;
    texts = swkTextContext{};
    int32_t languages = 0;
    ASSERT_EQ(ReadLanguageTable(0, &texts, &languages), kWkSuccess);
    ASSERT_EQ(languages, 2);
    texts.currentLanguage = 1;
    ASSERT_EQ(IndexTextBlocks(&texts), kWkSuccess);
    uint8_t buffer[64];
    uint16_t length = sizeof buffer;
    ASSERT_EQ(GetChartText(12, &texts, buffer, &length), kWkSuccess);
    EXPECT_EQ(Hex(buffer, length), Hex(Wide("Pieu rouge").data(), 20));
    length = sizeof buffer;
    ASSERT_EQ(GetChartText(40, &texts, buffer, &length), kWkSuccess);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "Foul ground");
    // Opened for a wanted language (the UI language's code bytes): the
    // chart's language with those bytes, else its first; texts come as one
    // byte a character, and one the language lacks from the first.
    const struct {
        const char* code;
        const char* red;
    } wanted[] = {{"fr", "Pieu rouge"}, {"en", "Red Pile"}, {"de", "Red Pile"}};
    for (const auto& w : wanted) {
        SCOPED_TRACE(w.code);
        SetChartTextLanguage(uint8_t(w.code[0]), uint8_t(w.code[1]));
        ASSERT_EQ(OpenChartTexts(0, &texts), kWkSuccess);
        char text[64];
        ASSERT_EQ(GetChartTextNarrow(12, &texts, text, sizeof text), kWkSuccess);
        EXPECT_STREQ(text, w.red);
        ASSERT_EQ(GetChartTextNarrow(40, &texts, text, sizeof text), kWkSuccess);
        EXPECT_STREQ(text, "Foul ground");
        // A short buffer keeps a terminator.
        ASSERT_EQ(GetChartTextNarrow(12, &texts, text, 5), kWkSuccess);
        EXPECT_EQ(std::strlen(text), 4u);
    }
    SetChartTextLanguage('e', 'n');
    CloseChartChannel(0);
}

// The first-format set's view data as the engine fetches them for a view
// over each whole chart, in the dumper's lines: the text objects (kind 2),
// the light and mark descriptions (kind 3), fetched a small list at a time,
// and the coastline and depth contours (kinds 1, 17 to 19) by records,
// points and the sums of the points' positions.
std::vector<std::string> EngineViewDataFirst(int32_t file, int32_t chart, int32_t directory)
{
    std::vector<std::string> lines;
    CwkMapContextV1 map;
    map.header.chartFile = file;
    map.header.dataDirectory = directory;
    map.level = 0;
    map.header.zoomInLevels = 0;
    map.header.size = 65535;
    map.viewWidth = map.viewHeight = 65535;
    char line[512];
    for (const int32_t kind : {kViewTextKind, kViewLabelKind}) {
        wkChartCursor cursor;
        int32_t end = 0;
        std::vector<int32_t> list(1 + 24);
        wkResult r = kWkViewDataFull;
        for (int32_t first = 1, calls = 0; r == kWkViewDataFull && calls < 1000; first = 0, ++calls) {
            r = FetchViewData(&map, &cursor, &end, first, kind, list.data(), 24);
            EXPECT_TRUE(r == kWkSuccess || r == kWkViewDataFull) << std::hex << r;
            const auto* bytes = reinterpret_cast<const uint8_t*>(list.data() + 1);
            for (int32_t at = 0; at < 4 * list[0];) {
                std::string hex;
                int32_t n = 0;
                for (bool ended = false; !ended; ++n) {
                    char h[3];
                    std::snprintf(h, sizeof h, "%02x", bytes[at + n]);
                    hex += h;
                    ended = (bytes[at + n] & 0x80) != 0;
                }
                const int32_t* v = list.data() + 1 + at / 4 + (n + 3) / 4;
                std::snprintf(line, sizeof line, "viewobject %d %d %d %d %d %d %s", chart, kind, v[0], v[1], v[2],
                              v[3], hex.c_str());
                lines.push_back(line);
                at += 4 * ((n + 3) / 4 + 4);
            }
        }
    }
    for (const int32_t kind : {1, 17, 18, 19}) {
        wkChartCursor cursor;
        swkCodedRecordCursor record;
        std::vector<int32_t> list(1 + 128);
        int32_t records = 0, points = 0;
        int64_t x = 0, y = 0, sumX = 0, sumY = 0;  // the pen, and the sums of the points it visits
        wkResult r = kWkViewDataFull;
        for (int32_t first = 1; r == kWkViewDataFull; first = 0) {
            r = FetchViewLines(&map, &cursor, &record, first, kind, list.data(), 128);
            for (int32_t i = 1; i + 1 <= list[0];) {
                const bool move = list[i] == 0 && list[i + 1] == 0;
                records += move ? 1 : 0;
                ++points;
                x = move ? list[i + 3] : x + list[i];
                y = move ? list[i + 4] : y + list[i + 1];
                sumX += x, sumY += y;
                i += move ? 5 : 2;
            }
        }
        EXPECT_EQ(r, kWkSuccess);
        if (kind == 1)
            std::snprintf(line, sizeof line, "lines %d %d %d %lld %lld", chart, records, points, (long long)sumX,
                          (long long)sumY);
        else
            std::snprintf(line, sizeof line, "contours %d %d %d %d %lld %lld", chart, kind, records, points,
                          (long long)sumX, (long long)sumY);
        lines.push_back(line);
    }
    return lines;
}

TEST_F(DemoCard, ViewDataOfTheFirstFormatSetAsTheIndependentDumperReadsThem)
{
    if (std::system("python3 -c 'import struct' >/dev/null 2>&1") != 0) ORACLE_MISSING() << "python3 needed";
    MountNewCard(4);
    const auto files = Catalogue();
    ASSERT_EQ(files.count("DEMOSET.NAV"), 1u);
    SetChartFileTable({CardEntry(files.at("DEMOSET.NAV").fileId, 0)});
    swkChartFileRef ref;
    ASSERT_TRUE(OpenChartSetFile(0, &ref));
    std::vector<std::string> dumped, fetched;
    for (const std::string& l : DumperLines(kDemo + "DEMOSET.NAV")) {
        int32_t chart = 0, directory = 0;
        if (std::sscanf(l.c_str(), "chart %d minx=%*d miny=%*d maxx=%*d maxy=%*d band=%*d directory=%d", &chart,
                        &directory) == 2) {
            const std::vector<std::string> engine = EngineViewDataFirst(0, chart, directory);
            fetched.insert(fetched.end(), engine.begin(), engine.end());
        }
        if (l.rfind("viewobject ", 0) == 0 || l.rfind("contours ", 0) == 0 || l.rfind("lines ", 0) == 0)
            dumped.push_back(l);
    }
    // The dumper lists a chart's kinds in directory order; compare as sets
    // of lines in the order each kind gives them.
    auto sorted = [](std::vector<std::string> v) {
        std::stable_sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
            return a.substr(0, a.find(' ', a.find(' ', a.find(' ') + 1) + 1)) <
                   b.substr(0, b.find(' ', b.find(' ', b.find(' ') + 1) + 1));
        });
        return v;
    };
    ASSERT_GT(dumped.size(), 20u);
    EXPECT_EQ(sorted(fetched), sorted(dumped));
    CloseChartChannel(0);
}

// A set header whose type byte disagrees with the name's format skips the
// set: each demo file opened as the other format.
TEST_F(DemoCard, SetHeaderDisagreeingWithTheNameIsSkipped)
{
    MountNewCard(4);
    const auto files = Catalogue();
    SetChartFileTable({CardEntry(files.at("DEMOSET.NV2").fileId, 0), CardEntry(files.at("DEMOSET.NAV").fileId, 1)});
    swkChartFileRef ref;
    EXPECT_FALSE(OpenChartSetFile(0, &ref));
    EXPECT_FALSE(OpenChartSetFile(1, &ref));
}

TEST(ChartSetNames, FormatFollowsTheName)
{
    const struct {
        const char* name;
        bool second;
    } cases[] = {
        {"DEMOSET.NV2", true}, {"demoset.nv2", true}, {"nv2chart.nav", false}, {"Anv2.001", true},
        {"chart.nav", false},  {"chart.001", false},  {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSecondFormatName(c.name), c.second) << c.name;
}

// ---- hand-made charts on a card ----

struct tMadeChart {
    const char* name;
    std::vector<uint8_t> bytes;
};

// A good chart: two maps, the directory and headers in the memory window,
// English one byte a character and French two, a data record.
tChartBytes GoodChart(size_t* windowStart = nullptr, size_t* windowEnd = nullptr)
{
    tChartBytes c;
    c.FileRecord();
    tChartBytes dir;
    dir.U32(0);
    dir.U32(0);
    const size_t dirAt = c.Record(4, dir.bytes);
    tMapHeaderFields general;
    tMapHeaderFields harbour;
    harbour.kind = 2;
    harbour.minX = -158080, harbour.minY = 6552974, harbour.maxX = -144721, harbour.maxY = 6570559;
    harbour.width = 6680, harbour.height = 8792;
    const size_t h0 = c.Record(17, general.Data());
    const size_t h1 = c.Record(17, harbour.Data());
    c.Patch32(dirAt + 3, uint32_t(h0));
    c.Patch32(dirAt + 7, uint32_t(h1));
    if (windowStart) *windowStart = dirAt;
    if (windowEnd) *windowEnd = c.Size();
    tChartBytes lang;
    lang.U8('e'), lang.U8('n'), lang.U8(0), lang.U32(0);
    lang.U8('f'), lang.U8('r'), lang.U8(1), lang.U32(0);
    const size_t langAt = c.Record(5, lang.bytes);
    c.Link(0xFFFFFFFFu);
    c.Patch32(langAt + 3 + 3, uint32_t(c.Size()));
    c.Record(48, TextBlockData({{9, Narrow("Nine")}, {10, Narrow("Ten")}, {12, Narrow("Twelve")}}, 9, 12));
    c.Record(48, TextBlockData({{20, Narrow("Twenty")}, {21, Narrow("Twenty-one")}}, 20, 21));
    c.Link(0xFFFFFFFFu);
    c.Patch32(langAt + 3 + 7 + 3, uint32_t(c.Size()));
    std::vector<uint8_t> odd = Wide("Dix");
    odd.push_back('!');  // seven stored bytes
    c.Record(48, TextBlockData({{9, Wide("Neuf")}, {10, odd}}, 9, 10));
    c.Link(0xFFFFFFFFu);
    return c;
}

std::vector<tMadeChart> MadeCharts()
{
    std::vector<tMadeChart> out;
    out.push_back({"GOOD.NV2", GoodChart().bytes});
    {
        size_t start = 0, end = 0;
        const tChartBytes good = GoodChart(&start, &end);
        out.push_back({"GOODSET.NV2", SecondFormatSet(good.bytes, uint32_t(start), uint32_t(end))});
        out.push_back({"WRONG.NV2", SecondFormatSet(good.bytes, uint32_t(start), uint32_t(end), 0)});
    }
    {
        tChartBytes c;  // a link to itself
        c.FileRecord();
        c.Link(16);
        out.push_back({"SELF.NV2", c.bytes});
    }
    {
        tChartBytes c;  // an unmarked directory passed over, then a link back
        c.FileRecord();
        c.Record(4, {0, 0, 0, 0}, false);
        c.Link(0);
        out.push_back({"BACK.NV2", c.bytes});
    }
    {
        tChartBytes c;  // a link past the end of the file
        c.FileRecord();
        c.Link(5000);
        out.push_back({"PAST.NV2", c.bytes});
    }
    {
        tChartBytes c;  // the chain ends before any directory
        c.FileRecord();
        c.Link(0xFFFFFFFFu);
        out.push_back({"NODIR.NV2", c.bytes});
    }
    {
        tChartBytes c;  // a record whose length runs past the file
        c.FileRecord();
        c.Record(7, {1, 2, 3}, false);
        c.bytes[16 + 2] = 200;
        out.push_back({"LONG.NV2", c.bytes});
    }
    {
        tChartBytes c;
        c.FileRecord(0x12345678u);
        out.push_back({"MAGIC.NV2", c.bytes});
    }
    {
        tChartBytes c;  // a directory of 10 bytes names two headers
        c.FileRecord();
        const size_t dirAt = c.Record(4, std::vector<uint8_t>(10, 0));
        const size_t h0 = c.Record(17, tMapHeaderFields{}.Data());
        const size_t h1 = c.Record(17, tMapHeaderFields{}.Data());
        c.Patch32(dirAt + 3, uint32_t(h0));
        c.Patch32(dirAt + 7, uint32_t(h1));
        out.push_back({"TEN.NV2", c.bytes});
    }
    // One map header each whose fields are refused.
    auto oneMap = [&](const char* name, tMapHeaderFields f, uint32_t type = 17) {
        tChartBytes c;
        c.FileRecord();
        const size_t dirAt = c.Record(4, {0, 0, 0, 0});
        c.Patch32(dirAt + 3, uint32_t(c.Record(type, f.Data())));
        out.push_back({name, c.bytes});
    };
    tMapHeaderFields f;
    oneMap("NOTHDR.NV2", f, 18);
    f = {};
    f.width = 0;
    oneMap("WIDTH0.NV2", f);
    f = {};
    f.height = 1 << 19;
    oneMap("TALL.NV2", f);
    f = {};
    f.width = -5;
    oneMap("NEGW.NV2", f);
    f = {};
    f.maxX = 20038301;
    oneMap("EAST.NV2", f);
    f = {};
    f.minY = -15433200;
    oneMap("SOUTH.NV2", f);
    // Far wider than high, its northings swapped: no square pixels.
    f = {};
    f.width = 500000;
    f.height = 1;
    std::swap(f.minY, f.maxY);
    oneMap("THIN.NV2", f);
    {
        tChartBytes c;  // twelve languages
        c.FileRecord();
        tChartBytes lang;
        for (int i = 0; i < 12; ++i) lang.U8('a' + i), lang.U8('x'), lang.U8(0), lang.U32(uint32_t(100 + i));
        c.Record(5, lang.bytes);
        out.push_back({"LANG12.NV2", c.bytes});
    }
    // One language whose texts are the blocks given: damaged in one way each.
    const auto texts = [&](const char* name, const std::vector<std::vector<uint8_t>>& blocks) {
        tChartBytes c;
        c.FileRecord();
        tChartBytes lang;
        lang.U8('e'), lang.U8('n'), lang.U8(0), lang.U32(0);
        const size_t langAt = c.Record(5, lang.bytes);
        c.Link(0xFFFFFFFFu);
        c.Patch32(langAt + 3 + 3, uint32_t(c.Size()));
        for (const std::vector<uint8_t>& b : blocks) c.Record(48, b);
        c.Link(0xFFFFFFFFu);
        out.push_back({name, c.bytes});
    };
    texts("TXTORDER.NV2", {TextBlockData({{9, Narrow("Nine")}, {12, Narrow("Twelve")}, {10, Narrow("Ten")}}, 9, 12)});
    texts("TXTRANGE.NV2", {TextBlockData({{9, Narrow("Nine")}, {14, Narrow("Fourteen")}}, 9, 12)});
    {
        std::vector<uint8_t> past = TextBlockData({{9, Narrow("Nine")}, {10, Narrow("Ten")}}, 9, 12);
        past[4 + 2] = 40;  // "Nine" said to run on past the block
        texts("TXTPAST.NV2", {past});
    }
    texts("TXTBLOCKS.NV2", {TextBlockData({{20, Narrow("Twenty")}}, 20, 21),
                            TextBlockData({{9, Narrow("Nine")}, {10, Narrow("Ten")}}, 9, 10)});
    return out;
}

class MadeChartCard : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char name[] = "/tmp/chart_made_XXXXXX";
        sFolder = new std::string(::mkdtemp(name) ? name : "");
        tCardFiles files;
        for (const tMadeChart& c : MadeCharts()) files.push_back({c.name, c.bytes});
        std::string error;
        if (!MountRasterCard(*sFolder, files, error)) *sFolder = "error: " + error;
    }
    static void TearDownTestSuite()
    {
        SetChartFileTable({});
        UnmountRasterCard();
        if (sFolder->rfind("/tmp/", 0) == 0) std::filesystem::remove_all(*sFolder);
        delete sFolder;
        sFolder = nullptr;
    }
    void SetUp() override
    {
        if (!HaveTool()) ORACLE_MISSING() << "mtools needed to put the charts on the card";
        ASSERT_EQ(sFolder->rfind("error", 0), std::string::npos) << *sFolder;
        // One table entry per chart, in MadeCharts order: index = file.
        const auto files = Catalogue();
        std::vector<tChartFileEntry> table;
        for (const tMadeChart& c : MadeCharts()) {
            ASSERT_EQ(files.count(c.name), 1u) << c.name;
            table.push_back(CardEntry(files.at(c.name).fileId, 1));
            index[c.name] = int32_t(table.size() - 1);
        }
        SetChartFileTable(table);
    }
    void TearDown() override
    {
        for (int32_t ch = 0; ch < kChartChannelCount; ++ch) CloseChartChannel(ch);
    }
    static bool HaveTool() { return std::system("command -v mcopy >/dev/null 2>&1") == 0; }

    static std::string* sFolder;
    std::map<std::string, int32_t> index;
};
std::string* MadeChartCard::sFolder = nullptr;

TEST_F(MadeChartCard, RecordChainsEndOrAreRefused)
{
    const struct {
        const char* chart;
        int32_t wanted;
        int32_t result;
    } cases[] = {
        {"GOOD.NV2", 4, 4},
        {"GOOD.NV2", 5, 5},
        {"NODIR.NV2", 4, 0},
        {"SELF.NV2", 4, kRecordChainBroken},
        {"BACK.NV2", 4, kRecordChainBroken},  // the unmarked directory is passed over
        {"PAST.NV2", 4, kRecordChainBroken},
        {"LONG.NV2", 4, kRecordChainBroken},  // zeros past the end read as a link back
    };
    for (const auto& c : cases) {
        CwkRecordContext r;
        OpenRecordContext(&r, index[c.chart], 0);
        EXPECT_EQ(FindRecord(&r, c.wanted), c.result) << c.chart << " type " << c.wanted;
    }
}

TEST_F(MadeChartCard, MapDirectoryOutcomes)
{
    const struct {
        const char* chart;
        wkResult result;
        int32_t maps;
    } cases[] = {
        {"GOOD.NV2", kWkSuccess, 2},      {"TEN.NV2", kWkSuccess, 2},
        {"NODIR.NV2", kWkMapNoDirectory, 0}, {"SELF.NV2", kWkChartCorrupt, 0},
        {"BACK.NV2", kWkChartCorrupt, 0}, {"MAGIC.NV2", kWkChartBadSignature, 0},
        {"NOTHDR.NV2", kWkMapNotAHeader, 0}, {"WIDTH0.NV2", kWkMapBadSize, 0},
        {"TALL.NV2", kWkMapBadSize, 0},   {"NEGW.NV2", kWkMapBadSize, 0},
        {"EAST.NV2", kWkMapLongitudeRange, 0}, {"SOUTH.NV2", kWkMapLatitudeRange, 0},
        {"THIN.NV2", kWkMapBadSize, 0},
    };
    static swkMapList list;
    for (const auto& c : cases) {
        ClearMapList(&list);
        swkChartFileRef ref{index[c.chart], 0, 0};
        int32_t count = -1;
        EXPECT_EQ(ReadMapDirectory(&ref, &list, &count), c.result) << c.chart;
        EXPECT_EQ(list.count, c.maps) << c.chart;
    }
    // The good chart's general map: level count and spans derived.
    ClearMapList(&list);
    swkChartFileRef ref{index["GOOD.NV2"], 0, 0};
    int32_t count = 0;
    ASSERT_EQ(ReadMapDirectory(&ref, &list, &count), kWkSuccess);
    EXPECT_EQ(list.entries[0].width, 3896 << 12);
    EXPECT_EQ(list.entries[0].levelCount, 14);  // floor(log2(3509 * 4096 / 512))
    EXPECT_GT(list.entries[0].coarsestSpan, 0);
    EXPECT_DOUBLE_EQ(list.entries[0].baseSpan, list.entries[0].coarsestSpan / 16384);
    EXPECT_EQ(list.entries[1].mapIndex, 1);
}

// The headers read from the in-memory block are those read from the card.
TEST_F(MadeChartCard, HeadersFromTheMemoryWindowEqualThoseFromTheCard)
{
    const int32_t set = index["GOODSET.NV2"];
    std::vector<tChartFileEntry> table;
    for (int32_t i = 0; i < ChartFileCount(); ++i) table.push_back(ChartFileAt(i));
    swkChartFileRef memory;
    ASSERT_TRUE(OpenChartSetFile(set, &memory));
    EXPECT_EQ(ChartFileAt(set).baseOffset, 224);
    EXPECT_LT(memory.windowStart, memory.windowEnd);
    EXPECT_FALSE(OpenChartSetFile(index["WRONG.NV2"], &memory)) << "set header type 0 in an nv2 file";
    ASSERT_TRUE(OpenChartSetFile(set, &memory));
    static swkMapList fromCard, fromMemory;
    ClearMapList(&fromCard);
    ClearMapList(&fromMemory);
    int32_t count = 0;
    const swkChartFileRef card{set, 0, 0};
    ASSERT_EQ(ReadMapDirectory(&card, &fromCard, &count), kWkSuccess);
    ASSERT_EQ(ReadMapDirectory(&memory, &fromMemory, &count), kWkSuccess);
    ASSERT_EQ(fromCard.count, 2);
    ASSERT_EQ(fromMemory.count, 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(std::memcmp(&fromCard.entries[i], &fromMemory.entries[i], sizeof(swkMapHeader)), 0);
    // The memory reads took no bytes from the card: only the directory and
    // the signature came through the channel.
    CloseChartChannel(0);
    CwkRecordContext r;
    OpenRecordContext(&r, set, 0);
    SetRecordSource(&r, kReadFromMemoryBlock);
    EXPECT_EQ(ReadRecordHeader(&r), kRecordMapDirectory);
    EXPECT_EQ(ChartChannelFile(0), -1);
}

TEST_F(MadeChartCard, MapListRoomIsTestedBeforeWriting)
{
    // The list with a header right behind it, which a write past the
    // list's last entry would reach.
    static struct {
        swkMapList list;
        swkMapHeader behind;
    } guarded;
    swkMapList& list = guarded.list;
    ClearMapList(&list);
    guarded.behind.mapIndex = 777;
    list.count = kMapListCapacity - 1;
    swkChartFileRef ref{index["GOOD.NV2"], 0, 0};
    int32_t count = 0;
    EXPECT_EQ(ReadMapDirectory(&ref, &list, &count), kWkMapListFull);
    EXPECT_EQ(count, kMapListCapacity);
    EXPECT_EQ(list.entries[kMapListCapacity - 1].reserved1, 1) << "the general map took the last entry";
    // A full list takes no header at all.
    EXPECT_EQ(ReadMapDirectory(&ref, &list, &count), kWkMapListFull);
    EXPECT_EQ(count, kMapListCapacity);
    EXPECT_EQ(guarded.behind.mapIndex, 777);
    // A chart whose maps just fill the list is read whole.
    list.count = kMapListCapacity - 2;
    EXPECT_EQ(ReadMapDirectory(&ref, &list, &count), kWkSuccess);
    EXPECT_EQ(count, kMapListCapacity);
}

TEST_F(MadeChartCard, LanguageTablesKeepTenEntries)
{
    static swkTextContext texts;
    texts = swkTextContext{};
    int32_t count = 0;
    EXPECT_EQ(ReadLanguageTable(index["LANG12.NV2"], &texts, &count), kWkSuccess);
    EXPECT_EQ(count, kLanguageCapacity);
    EXPECT_EQ(texts.languages[9].code1, 'a' + 9);
    EXPECT_EQ(ReadLanguageTable(index["NODIR.NV2"], &texts, &count), kWkChartNoLanguages);
    EXPECT_EQ(ReadLanguageTable(index["SELF.NV2"], &texts, &count), kWkChartCorrupt);
    EXPECT_EQ(ReadLanguageTable(index["MAGIC.NV2"], &texts, &count), kWkChartBadSignature);
}

// Text blocks that break their own order or length: the texts the damage
// reaches are not taken, and the damage is noted for the user; the texts
// before it still are.
TEST_F(MadeChartCard, DamagedTextBlocksAreRefusedAndNoted)
{
    static swkTextContext texts;
    const struct {
        const char* chart;
        uint32_t id;
        wkResult result;
        bool damaged;
    } cases[] = {
        {"GOOD.NV2", 12, kWkSuccess, false},
        {"TXTORDER.NV2", 12, kWkSuccess, false},  // met before the entry out of order
        {"TXTORDER.NV2", 10, kWkTextNotFound, true},
        {"TXTRANGE.NV2", 11, kWkTextNotFound, true},  // passing an id outside the block's range
        {"TXTPAST.NV2", 9, kWkTextNotFound, true},
        // The index stops at the block out of order (and notes it); the
        // block before it is kept.
        {"TXTBLOCKS.NV2", 20, kWkSuccess, true},
        {"TXTBLOCKS.NV2", 9, kWkTextNotFound, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chart) + " " + std::to_string(c.id));
        texts = swkTextContext{};
        int32_t count = 0;
        ASSERT_EQ(ReadLanguageTable(index[c.chart], &texts, &count), kWkSuccess);
        texts.currentLanguage = 0;
        (void)TakeChartDamage();
        ASSERT_EQ(IndexTextBlocks(&texts), kWkSuccess);
        uint8_t buffer[64];
        uint16_t length = sizeof buffer;
        EXPECT_EQ(GetChartText(c.id, &texts, buffer, &length), c.result);
        EXPECT_EQ(TakeChartDamage(), c.damaged);
    }
    CloseChartChannel(0);
}

TEST_F(MadeChartCard, TextsByIdWithFallBackToTheFirstLanguage)
{
    static swkTextContext texts;
    texts = swkTextContext{};
    int32_t count = 0;
    ASSERT_EQ(ReadLanguageTable(index["GOOD.NV2"], &texts, &count), kWkSuccess);
    ASSERT_EQ(count, 2);
    const struct {
        uint16_t language;
        uint32_t id;
        uint16_t room;
        wkResult result;
        std::vector<uint8_t> text;
    } cases[] = {
        {0, 9, 50, kWkSuccess, Narrow("Nine")},
        {0, 12, 50, kWkSuccess, Narrow("Twelve")},
        {0, 12, 3, kWkSuccess, Narrow("Twe")},
        {0, 11, 50, kWkTextNotFound, {}},  // inside a block's range, not in it
        {0, 21, 50, kWkSuccess, Narrow("Twenty-one")},
        {0, 30, 50, kWkTextNotFound, {}},
        {1, 9, 50, kWkSuccess, Wide("Neuf")},
        {1, 9, 5, kWkSuccess, Wide("Ne")},  // whole characters only
        {1, 10, 50, kWkSuccess, Wide("Dix")},  // seven bytes stored: six kept and reported
        {1, 12, 50, kWkSuccess, Narrow("Twelve")},  // from the first language
        {1, 21, 50, kWkSuccess, Narrow("Twenty-one")},
        {1, 30, 50, kWkTextNotFound, {}},
    };
    for (const auto& c : cases) {
        texts.currentLanguage = c.language;
        ASSERT_EQ(IndexTextBlocks(&texts), kWkSuccess);
        uint8_t buffer[64];
        std::memset(buffer, 0xEE, sizeof buffer);
        uint16_t length = c.room;
        EXPECT_EQ(GetChartText(c.id, &texts, buffer, &length), c.result) << c.language << "/" << c.id;
        if (c.result == kWkSuccess) {
            EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + length), c.text) << c.language << "/" << c.id;
            EXPECT_EQ(buffer[length], 0xEE) << "nothing written after the text";
        }
    }
    texts.currentLanguage = 2;
    EXPECT_EQ(IndexTextBlocks(&texts), kWkChartNoSuchLanguage);
}

TEST(ChartTexts, EngineTextsTerminateOnlyWithRoom)
{
    static swkTextContext texts;
    const struct {
        uint32_t id;
        uint16_t room;
        const char* text;
        bool terminated;
    } cases[] = {
        {1, 5, "Data ", false},   {1, 18, "Data not available", false}, {1, 19, "Data not available", true},
        {2, 40, "Unknown", true}, {8, 2, "ca", false},                  {0, 0, "", false},
    };
    for (const auto& c : cases) {
        uint8_t buffer[64];
        std::memset(buffer, 0xEE, sizeof buffer);
        uint16_t length = c.room;
        EXPECT_EQ(GetChartText(c.id, &texts, buffer, &length), kWkTextBuiltIn);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), c.text);
        EXPECT_EQ(buffer[length], c.terminated ? 0 : 0xEE) << c.id << " room " << c.room;
    }
    // Every id below 9 is the engine text table's entry of that number.
    for (uint32_t id = 0; id < uint32_t(kBuiltInTextCount); ++id) {
        uint8_t buffer[64] = {};
        uint16_t length = sizeof buffer - 1;
        EXPECT_EQ(GetChartText(id, &texts, buffer, &length), kWkTextBuiltIn);
        EXPECT_STREQ(reinterpret_cast<char*>(buffer), EngineText(int32_t(id))) << id;
    }
}

TEST(ChartTexts, FindTextBlockBinarySearch)
{
    const uint16_t first[] = {1, 20};
    const uint16_t last[] = {10, 30};
    const struct {
        uint32_t id;
        int32_t block;
    } cases[] = {{15, -1}, {20, 1}, {10, 0}, {1, 0}, {30, 1}, {31, -1}, {0, -1}};
    for (const auto& c : cases) EXPECT_EQ(FindTextBlock(0, 1, c.id, first, last), c.block) << c.id;
    EXPECT_EQ(FindTextBlock(0, -1, 5, first, last), -1);
}

// A text block whose stored length reaches far past the file: the search
// ends at the first entry that is no stored text (ids below 9, zeros past
// the file's end) instead of stepping four bytes at a time to the length.
TEST(ChartTexts, BlockSearchStopsAtAnEntryThatIsNoText)
{
    tChartBytes b;
    b.FileRecord();
    tChartBytes table;
    table.U8('e');
    table.U8('n');
    table.U8(0);
    table.U32(0);
    const size_t languages = b.Record(kRecordLanguageTable, table.bytes);
    tChartBytes block;
    block.U16(9);
    block.U16(30);
    block.U16(20);
    block.U16(3);
    for (char c : std::string("abc")) block.U8(uint8_t(c));
    const uint32_t textsAt = uint32_t(b.Size());
    b.Patch32(languages + 3 + 3, textsAt);
    // The block's length field says 2^31 - 256 bytes; the file ends after
    // its first entry.
    b.U16(kRecordTextBlock | 2u << 6 | 0x8000u);
    b.U32(0x7FFFFF00u);
    b.bytes.insert(b.bytes.end(), block.bytes.begin(), block.bytes.end());
    tSharedRef<uint8_t> memory = tSharedRef<uint8_t>::NewArray(int32_t(b.Size()));
    std::memcpy(memory.Get(), b.bytes.data(), b.Size());
    tChartFileEntry entry;
    entry.formatFlag = 1;
    entry.memory = memory;
    entry.memoryLength = int32_t(b.Size());
    SetChartFileTable({entry});
    static swkTextContext texts;
    texts = swkTextContext{};
    int32_t count = 0;
    ASSERT_EQ(ReadLanguageTable(0, &texts, &count), kWkSuccess);
    ASSERT_EQ(IndexTextBlocks(&texts), kWkSuccess);
    ASSERT_EQ(texts.blockCount, 1);
    uint8_t buffer[16];
    uint16_t length = sizeof buffer;
    ASSERT_EQ(GetChartText(20, &texts, buffer, &length), kWkSuccess);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "abc");
    length = sizeof buffer;
    EXPECT_EQ(GetChartText(25, &texts, buffer, &length), kWkTextNotFound);
    CloseChartChannel(0);
    SetChartFileTable({});
}

// The reader channels over the demo set on the card: little-endian values
// of the file's bytes, sequential reads without a seek, contexts apart.
TEST_F(DemoCard, ReaderChannels)
{
    MountNewCard(4);
    const auto files = Catalogue();
    const std::vector<uint8_t> nv2 = FileBytes(kDemo + "DEMOSET.NV2");
    const std::vector<uint8_t> nav = FileBytes(kDemo + "DEMOSET.NAV");
    SetChartFileTable({CardEntry(files.at("DEMOSET.NV2").fileId, 1), CardEntry(files.at("DEMOSET.NAV").fileId, 0)});
    auto le = [](const std::vector<uint8_t>& b, size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint32_t(at + size_t(i) < b.size() ? b[at + size_t(i)] : 0) << (8 * i);
        return v;
    };
    // Widths at positions of the file, and beyond its end (zeros, cursor moves).
    const struct {
        int32_t at;
        int width;
    } reads[] = {{0, 1}, {4, 4}, {224, 2}, {228, 4}, {1001, 2}, {int32_t(nv2.size()) - 1, 2}, {int32_t(nv2.size()) + 10, 4}};
    for (const auto& r : reads) {
        wkRecordCursor c{0, r.at, 0};
        const uint32_t v = r.width == 1 ? ChartRecordReadByte(&c) : r.width == 2 ? ChartRecordReadWord(&c)
                                                                                  : ChartRecordReadLong(&c);
        EXPECT_EQ(v, le(nv2, size_t(r.at), r.width)) << r.at;
        EXPECT_EQ(c.offset, r.at + r.width);
    }
    CloseChartChannel(0);

    // Sequential reads on one channel seek once; another file reopens.
    wkRecordCursor c{0, 100, 0};
    const int64_t seeks = ChartChannelSeeks(0);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(ChartRecordReadByte(&c), nv2[size_t(100 + i)]);
    EXPECT_EQ(ChartChannelSeeks(0) - seeks, 1);
    wkChartCursor other{1, 4};
    EXPECT_EQ(ChartReadWord(&other), 0x9753);
    EXPECT_EQ(ChartChannelFile(0), 1);
    EXPECT_EQ(ChartChannelSeeks(0) - seeks, 2);

    // Contexts 0 and 2 on the same file keep their own positions.
    wkRecordCursor a{0, 300, 0};
    wkRecordCursor b{2u << 16, 700, 0};
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(ChartRecordReadByte(&a), nv2[size_t(300 + i)]);
        EXPECT_EQ(ChartRecordReadByte(&b), nv2[size_t(700 + i)]);
    }
    EXPECT_EQ(ChartChannelPosition(2), 720);

    // A file index outside the table: 0, cursor unchanged, no channel used.
    wkRecordCursor out{5, 12, 0};
    EXPECT_EQ(ChartRecordReadLong(&out), 0u);
    EXPECT_EQ(out.offset, 12);
    wkChartCursor outChart{(1u << 16) | 9u, 3};
    EXPECT_EQ(ChartReadByte(&outChart), 0);
    EXPECT_EQ(outChart.offset, 3);
    for (int32_t ch = 0; ch < kChartChannelCount; ++ch) CloseChartChannel(ch);
    EXPECT_EQ(ChartChannelFile(0), -1);
    EXPECT_EQ(ChartChannelPosition(0), 0);
    (void)nav;
}

// The in-memory block: reads inside it are the window's bytes, reads past
// it give zeros and still move the cursor, and no channel is touched.
TEST_F(DemoCard, MemoryBlockReads)
{
    MountNewCard(4);
    const auto files = Catalogue();
    const std::vector<uint8_t> nv2 = FileBytes(kDemo + "DEMOSET.NV2");
    SetChartFileTable({CardEntry(files.at("DEMOSET.NV2").fileId, 1)});
    swkChartFileRef ref;
    ASSERT_TRUE(OpenChartSetFile(0, &ref));
    const uint32_t base = Le32(nv2.data() + Le32(nv2.data()) + 2 + 4);
    const int32_t size = ChartMemoryBlockSize(0);
    ASSERT_GT(size, 8);
    const int64_t seeks = ChartChannelSeeks(0);
    const struct {
        int32_t at;
        int width;
        bool inside;
    } reads[] = {{0, 4, true}, {size - 2, 2, true}, {size - 2, 4, false}, {size, 1, false}, {size + 100, 4, false}};
    for (const auto& r : reads) {
        wkRecordCursor c{0, r.at, kReadFromMemoryBlock};
        const uint32_t v = r.width == 1 ? ChartRecordReadByte(&c) : r.width == 2 ? ChartRecordReadWord(&c)
                                                                                  : ChartRecordReadLong(&c);
        uint32_t want = 0;
        for (int i = 0; i < r.width; ++i)
            if (r.at + i < size) want |= uint32_t(nv2[base + ref.windowStart + uint32_t(r.at + i)]) << (8 * i);
        EXPECT_EQ(v, want) << r.at;
        EXPECT_EQ(c.offset, r.at + r.width);
    }
    EXPECT_EQ(ChartChannelSeeks(0), seeks);
    EXPECT_EQ(ChartChannelFile(0), -1);
}

// A reader channel's hold belongs to the task that took it. A task that
// ended while it held a channel leaves the hold behind; a task started
// after it (whose thread may take over the ended thread's stack and
// thread-local storage) is another task and waits for the channel instead
// of reading through it as if the hold were its own. Each case runs in a
// child process: the hold left behind is never given back.
TEST(ReaderChannelOwners, ATaskStartedAfterAnEndedHolderIsNotTakenForIt)
{
    static const struct {
        const char* what;
        void (*hold)();   // what the first task does, then ends
        void (*again)();  // what the second task does
    } kCases[] = {
        {"hold, then hold", [] { HoldChartChannel(0); }, [] { HoldChartChannel(0); }},
        {"chart read, then chart read",
         [] {
             wkChartCursor c{0, 0};
             (void)ChartReadByte(&c);
         },
         [] {
             wkChartCursor c{0, 1};
             (void)ChartReadByte(&c);
         }},
        // The record reader's short path: the second task's cursor stands
        // where the first task's read ended.
        {"record read, then the next record byte",
         [] {
             wkRecordCursor c{0, 0, 0};
             (void)ChartRecordReadByte(&c);
         },
         [] {
             wkRecordCursor c{0, 1, 0};
             (void)ChartRecordReadByte(&c);
         }},
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& k : kCases) {
        auto run = [&k] {
            tSharedRef<uint8_t> memory = tSharedRef<uint8_t>::NewArray(64);
            for (int32_t i = 0; i < 64; ++i) memory.Get()[i] = uint8_t(i);
            tChartFileEntry entry;
            entry.formatFlag = 1;
            entry.memory = memory;
            entry.memoryLength = 64;
            SetChartFileTable({entry});
            tTestTask* first = SpawnTask("First", 50, k.hold);
            if (first == nullptr || !WaitForExit({first})) return 2;
            // Until the first task's thread has gone, so that the second
            // one may be given its place.
            HostSleepMs(50);
            std::atomic<bool> passed{false};
            tTestTask* second = SpawnTask("Second", 50, [&passed, &k] {
                k.again();
                passed = true;
            });
            if (second == nullptr) return 2;
            return WaitUntil([&] { return passed.load(); }, 500) ? 1 : 0;
        };
        EXPECT_EXIT(std::_Exit(run()), ::testing::ExitedWithCode(0), "") << k.what;
    }
}

}  // namespace
