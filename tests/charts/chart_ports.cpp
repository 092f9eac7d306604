// The chart's service area read by the engine: ports, services, category
// trees, text tables and tokens compared with tools/charts/chartdump.py
// (written from docs/chart-format.md alone); area searches against a
// brute-force search over the dumper's port positions; the edge cases of
// the port queries, the object index and the category trees as tables; a
// malformed area ends every query with an error; and the first format's
// chart headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_stations.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/chart_headers.h"
#include "charts/engine/chart_ports.h"
#include "charts/support/tool_oracle.h"
#include "support/oracle.h"

namespace {

// The trailing slash matters, because set names are appended to this directly.
const std::string kDemo = UNITSIM_SOURCE_DIR "/tools/charts/demo/";

std::vector<uint8_t> FileBytes(const std::string& path)
{
    // Binary mode keeps bytes that look like line ends unchanged. A file that cannot be opened
    // gives an empty vector, not an error, which is why Open checks for one.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The dumper's lines for a file, with its options.
std::vector<std::string> Dumper(const std::string& options, const std::string& path)
{
    // The path stands in single quotes so that blanks in it survive the shell. The options are not
    // quoted, so they may be empty or hold several words.
    std::vector<std::string> lines =
        RunTool("python3 " UNITSIM_SOURCE_DIR "/tools/charts/chartdump.py " + options + " '" + path + "'", {});
    // Line ends are stripped because the engine's lines are built without them and the two are
    // compared as whole strings.
    for (std::string& l : lines)
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    return lines;
}

std::vector<std::string> DumperPortLines(const std::string& path) { return Dumper("--ports", path); }

// Only the shell's exit status counts; the output is thrown away. A zero status means that python3
// starts and can import struct.
bool HavePython() { return std::system("python3 -c 'import struct' >/dev/null 2>&1") == 0; }

// A set file held in memory as chart file 0, opened as the unit opens it,
// with a port context on it.
class PortArea : public ::testing::Test {
protected:
    // The chart data version, the channel and the file table live outside the fixture and would
    // outlast the test. Setting version 0 restores the state in which none is selected, so the
    // next test again has its service area found from the file itself.
    void TearDown() override
    {
        (void)SetChartDataVersion(0, 0);
        CloseChartChannel(0);
        SetChartFileTable({});
    }
    // Loads bytes (patched by the caller or not) as chart file 0.
    void Load(const std::vector<uint8_t>& bytes, bool second)
    {
        // The channel is closed before its table entry is replaced, so it does not stay open on an
        // entry that has gone.
        CloseChartChannel(0);
        // The array is one byte longer than the file, so it has room even for an empty one.
        // memoryLength below carries the file's real length, so the extra byte is not part of the
        // file.
        tSharedRef<uint8_t> memory = tSharedRef<uint8_t>::NewArray(int32_t(bytes.size()) + 1);
        std::memcpy(memory.Get(), bytes.data(), bytes.size());
        tChartFileEntry entry;
        entry.formatFlag = second ? 1 : 0;
        entry.memory = memory;
        entry.memoryLength = int32_t(bytes.size());
        SetChartFileTable({entry});
        // A file that fails the set open is still read as chart data.
        swkChartFileRef ref;
        (void)OpenChartSetFile(0, &ref);
    }
    void Open(const std::string& name)
    {
        bytes = FileBytes(kDemo + name);
        ASSERT_FALSE(bytes.empty()) << name;
        // The format is judged from the name alone. A set whose name lacks ".NV2" is listed in the
        // table as first format.
        second = name.find(".NV2") != std::string::npos;
        Load(bytes, second);
        ASSERT_EQ(OpenPortContext(&context, 0), kWkSuccess) << name;
    }
    // Reopens after a patch of the bytes.
    wkResult Reopen()
    {
        // Load copies the vector, so a patch of bytes reaches the engine only through another
        // Load. Reopen also builds the context anew; a test that wants to keep the section table
        // of the unpatched file calls Load alone.
        Load(bytes, second);
        return OpenPortContext(&context, 0);
    }
    // Chart positions equal file positions in the first format.
    void Patch16(int32_t at, uint16_t v)
    {
        // Low byte first: 0x1234 is stored as 0x34, 0x12. The position indexes the file directly,
        // so this suits first-format sets only.
        bytes[size_t(at)] = uint8_t(v);
        bytes[size_t(at) + 1] = uint8_t(v >> 8);
    }
    void Patch32(int32_t at, uint32_t v)
    {
        Patch16(at, uint16_t(v));
        Patch16(at + 2, uint16_t(v >> 16));
    }
    uint32_t Le32(int32_t at) const
    {
        // The first three bytes are promoted to int and cannot overflow when shifted by at most
        // 16. The top byte is made unsigned before its shift by 24, since a value from 128 up
        // would otherwise reach the sign bit.
        return uint32_t(bytes[size_t(at)]) | bytes[size_t(at) + 1] << 8 | bytes[size_t(at) + 2] << 16 |
               uint32_t(bytes[size_t(at) + 3]) << 24;
    }
    // Chart position of a port's data (code word first), from the engine's
    // own section table.
    int32_t PortData(int32_t port) const
    {
        // Object records begin 12 bytes into the section and ports count from 1. With 20-byte
        // records, port 3 has its record at start + 12 + 40. The record's first 32-bit value is
        // the offset of the port's data from the section's start, not from the file's. It is read
        // from bytes, so it follows any patch made there.
        const wkServiceSection& s = context.sections[kSectionObjects];
        return s.start + int32_t(Le32(s.start + 12 + s.entrySize * (port - 1)));
    }
    // The test's own copy of the file, which the patches change. The engine reads a separate copy
    // made by Load.
    std::vector<uint8_t> bytes;
    // Set by Open from the file name and used again by Reopen, so a patched set is listed under
    // the same format.
    bool second = false;
    wkPortContext context;
};

// Writes the children of a node as text: a service as "s" and its number, a category as its number
// with its own children in brackets. A tree of two categories may read "1[s1 s2] 2[4[s3 s4]]". A
// node without children gives an empty string.
std::string TreeText(const swkServiceTree& tree, int32_t node)
{
    std::vector<std::pair<int32_t, int32_t>> children;  // (listing, value)
    for (int32_t c = tree.nodes[node].firstChild; c >= 0; c = tree.nodes[c].nextSibling)
        children.push_back({tree.nodes[c].listing, tree.nodes[c].value});
    // Sorting makes the text independent of the order in which the engine links the siblings.
    // Pairs compare by the listing flag first, so categories stand before services, and each group
    // runs by number.
    std::sort(children.begin(), children.end());
    std::string out;
    for (const auto& [listing, value] : children) {
        if (!out.empty()) out += ' ';
        if (listing) {
            out += "s" + std::to_string(value);
        } else {
            // The sorted pairs hold no node index, so the category is looked up again by value
            // among this node's children. The recursion needs that index.
            const int32_t n = FindCategoryNode(&tree, tree.nodes[node].firstChild, 0, value);
            out += std::to_string(value) + "[" + TreeText(tree, n) + "]";
        }
    }
    return out;
}

// What the engine reads of a service area, in the dumper's lines; token
// lines for the (first, second, offset) triples the dumper names.
std::vector<std::string> EngineLines(wkPortContext& context, const std::vector<std::string>& dumper)
{
    // The result is compared with the dumper's output by line index, so the blocks below must keep
    // the dumper's order: area, sections, ports with their services and trees, categories,
    // listings, kind texts, tokens, indexed texts.
    std::vector<std::string> lines;
    char line[1024];
    int32_t sections = 0;
    // A start of 0 marks a section the set does not have. The comparison yields 0 or 1, so the sum
    // counts the sections present.
    for (const wkServiceSection& s : context.sections) sections += s.start > 0;
    std::snprintf(line, sizeof line, "area mode=%d base=%d sections=%d", context.serviceMode, context.base, sections);
    lines.push_back(line);
    for (int32_t t = 1; t < kServiceSectionSlots; ++t) {
        const wkServiceSection& s = context.sections[t];
        if (s.start == 0) continue;
        std::snprintf(line, sizeof line, "section type=%d size=%d count=%d", t, s.entrySize, s.count);
        lines.push_back(line);
    }
    // Quality 7 with level 3 lets every kind of port through, with or without a main port. A
    // narrower filter would make the reads below end in a quality mismatch for some ports.
    EXPECT_EQ(StartPortQuery(&context, 7, 3, nullptr), kWkSuccess);
    // The service ids of the tide and current station services.
    std::set<int32_t> stationIds;
    // The service ids behind tokens 13 and 14 come from the set's own token table, so they are
    // looked up here and not fixed. A set without one of the tokens just adds no id.
    for (const uint16_t kind : {uint16_t(13), uint16_t(14)}) {
        uint16_t id = 0;
        if (TokenToCode(&context, kind, &id) == kWkSuccess) stationIds.insert(id);
    }
    // One static array serves all ports in turn. That works because TreeText turns a port's tree
    // into a string before the next port overwrites the nodes.
    static swkCategoryNode nodes[256];
    for (int32_t port = 1; port <= context.sections[kSectionObjects].count; ++port) {
        uint16_t code = 0;
        int32_t kind = 0;
        char name[256];
        wkMetrePoint cell, at;
        int32_t main = 0;
        EXPECT_EQ(ReadPortCode(&context, port, &code), kWkSuccess);
        EXPECT_EQ(GetPortQuality(&context, port, &kind), kWkSuccess);
        EXPECT_EQ(ReadPortName(&context, port, name, sizeof name), kWkSuccess);
        EXPECT_EQ(ReadPortCoordinates(&context, port, &cell), kWkSuccess);
        EXPECT_EQ(ReadPortPosition(&context, port, &at), kWkSuccess);
        // kWkPortNoServices is the normal answer for a port that has no main port. The line then
        // shows main=0, which cannot be mistaken for a port, since ports count from 1.
        const wkResult m = FindMainPortNumber(&context, port, &main);
        EXPECT_TRUE(m == kWkSuccess || m == kWkPortNoServices) << std::hex << m;
        std::snprintf(line, sizeof line, "port %d kind=%d code=%u name=%s x=%d y=%d cell=%d,%d main=%d", port, kind,
                      unsigned(code), name, at.x, at.y, cell.x, cell.y, m == kWkSuccess ? main : 0);
        lines.push_back(line);
        swkServiceSummary summary;
        const wkResult s = ReadPortServices(&context, port, &summary);
        // If the summary cannot be read, the loop does not run and the port gets no service lines;
        // its tree line still follows. Items lie 6 bytes apart and begin with the service number,
        // so the third is read at summary.position + 12.
        for (int32_t i = 0; s == kWkSuccess && i < summary.count; ++i) {
            // The summary's items, each looked up again by number.
            wkChartCursor item{context.file, summary.position + 6 * i};
            const int32_t number = ChartReadWord(&item);
            uint32_t position = 0;
            const wkResult f = FindPortService(&context, port, number, &position);
            // For these services the value returned is an entry number, not the position of a
            // text, so it must not go to ReadServiceData.
            if (stationIds.count(number) != 0) {
                // A station's service: its entry in the station data table.
                EXPECT_EQ(f, kWkSuccess);
                std::snprintf(line, sizeof line, "service %d %d station=%u", port, number, unsigned(position));
                lines.push_back(line);
                continue;
            }
            // A service that is listed but has no data keeps the "-".
            char data[256] = "-";
            if (f == kWkSuccess) {
                EXPECT_EQ(ReadServiceData(&context, position, data, sizeof data), kWkSuccess);
            }
            std::snprintf(line, sizeof line, "service %d %d data=%s", port, number, data);
            lines.push_back(line);
        }
        swkServiceTree tree{nodes, 256, 0};
        // A port with nothing to show in a tree still gets its line, with nothing after the
        // number. Leaving it out would shift all later lines against the dumper's.
        const wkResult t = ListPortServices(&context, port, &tree);
        EXPECT_TRUE(t == kWkSuccess || t == kWkPortNoTreeServices) << std::hex << t;
        lines.push_back("tree " + std::to_string(port) + " " + (t == kWkSuccess ? TreeText(tree, 0) : ""));
    }
    // Table 0 holds the categories and table 1 the listings; entries of both count from 1. The two
    // format strings below take the same arguments in the same order, so one call can serve both.
    for (int32_t table : {0, 1}) {
        const int32_t count = context.sections[table == 1 ? kSectionListings : kSectionCategories].count;
        for (int32_t e = 1; e <= count; ++e) {
            uint16_t token = 0, parent = 0;
            EXPECT_EQ(ReadCategoryToken(&context, table, e, &token), kWkSuccess);
            EXPECT_EQ(ReadCategoryParent(&context, table, e, &parent), kWkSuccess);
            std::snprintf(line, sizeof line, table == 1 ? "listing %d token=%u category=%u" : "category %d token=%u parent=%u",
                          e, unsigned(token), unsigned(parent));
            lines.push_back(line);
        }
    }
    // ReadServiceName reads from the table chosen last, so SelectPortTable must come first. Kinds
    // without a table are skipped, and so are the numbers from 1 to 63 that have no name.
    for (int32_t kind = 1; kind <= 6; ++kind) {
        if (SelectPortTable(&context, kind) != kWkSuccess) continue;
        for (int32_t level : {0, 1})
            for (int32_t n = 1; n < 64; ++n) {
                char text[256];
                if (ReadServiceName(&context, level, n, text, sizeof text) != kWkSuccess) continue;
                std::snprintf(line, sizeof line, "kindtext %d %d %d %s", kind, level, n, text);
                lines.push_back(line);
            }
    }
    for (const std::string& d : dumper) {
        unsigned first = 0, second = 0;
        int offset = 0;
        // Only lines that begin with "token" and three numbers give 3 conversions; the rest are
        // passed over. The second number is not used further: the code comes from the engine's own
        // TokenToCode and goes into the line, so a difference shows in the comparison.
        if (std::sscanf(d.c_str(), "token %u %u %d", &first, &second, &offset) != 3) continue;
        uint16_t code = 0, value = 0, a = 0, c = 0;
        uint32_t b = 0;
        EXPECT_EQ(TokenToCode(&context, uint16_t(first), &code), kWkSuccess);
        EXPECT_EQ(ReadTokenEntry(&context, code, offset, &value, &a, &b, &c), kWkSuccess);
        // The text in pieces of 5 characters.
        std::string text;
        // Five characters per piece make longer texts go through the continuation call. Both calls
        // pass on the reading place in position, and a piece of length 0 ends the text. The pieces
        // are joined by their count, not by a terminator.
        char piece[5];
        int32_t position = 0, got = 0;
        EXPECT_EQ(ReadTokenText(&context, code, offset, &position, piece, &got, 5), kWkSuccess);
        while (got > 0) {
            text.append(piece, size_t(got));
            EXPECT_EQ(ReadTokenTextPart(&context, code, offset, &position, piece, &got, 5), kWkSuccess);
        }
        // The entry's own length field must agree with the number of characters that came out of
        // the pieces.
        EXPECT_EQ(int32_t(text.size()), c);
        std::string shown = text;
        if (first == 13 || first == 14) {
            // A station's record: bytes, shown by their count and their
            // sum weighted by position (1-based), modulo 2^32.
            uint32_t sum = 0;
            // The bytes 1, 2, 3 give 1 + 4 + 9 = 14, shown as "3 bytes sum 14". The weights make
            // the sum depend on order, which a plain sum would not. The cast to uint8_t is needed
            // because char may be signed: 0xFF has to count as 255.
            for (size_t i = 0; i < text.size(); ++i) sum += uint32_t(i + 1) * uint8_t(text[i]);
            shown = std::to_string(text.size()) + " bytes sum " + std::to_string(sum);
        }
        const std::string head = "token " + std::to_string(first) + " " + std::to_string(code) + " " +
                                 std::to_string(offset) + " value=" + std::to_string(value) + " a=" +
                                 std::to_string(a) + " b=" + std::to_string(b) + " text=";
        lines.push_back(head + shown);
    }
    // Ids from 0 to count inclusive are tried, and those that do not read are left out. The string
    // is built from got characters, since a text is returned by its length.
    for (int32_t id = 0; id <= context.sections[kSectionTexts].count; ++id) {
        char text[300];
        int32_t got = 0;
        if (ReadIndexedText(&context, id, text, &got, sizeof text) != kWkSuccess) continue;
        lines.push_back("text " + std::to_string(id) + " " + std::string(text, size_t(got)));
    }
    return lines;
}

TEST_F(PortArea, EngineReadsWhatTheDumperReads)
{
    if (!HavePython()) ORACLE_MISSING() << "python3 needed";
    for (const char* name : {"DEMOSET.NV2", "DEMOSET.NAV", "PORTS180.NV2", "HARBOUR.NV2"}) {
        SCOPED_TRACE(name);
        Open(name);
        const std::vector<std::string> dumper = DumperPortLines(kDemo + name);
        // A floor on the number of lines, so that a dumper that fails and prints almost nothing is
        // reported here.
        ASSERT_GT(dumper.size(), 20u);
        // Line by line, so that a difference names its line.
        const std::vector<std::string> engine = EngineLines(context, dumper);
        // The loop below stops at the shorter list so as not to index past it. Lines that only one
        // side has are reported by this size check.
        EXPECT_EQ(engine.size(), dumper.size());
        for (size_t i = 0; i < std::min(engine.size(), dumper.size()); ++i) EXPECT_EQ(engine[i], dumper[i]) << i;
    }
}

// The dumper's ports: number -> (kind, x, y, main).
struct tDumpedPort {
    // main is 0 for a port without a main port.
    int32_t kind, x, y, main;
};
std::map<int32_t, tDumpedPort> DumpedPorts(const std::string& name)
{
    // The dumper runs once for each set, although the area searches ask for the same set several
    // times. An empty result is kept as well. The reference below stays valid because a std::map
    // does not move its elements when others are added.
    static std::map<std::string, std::map<int32_t, tDumpedPort>> cache;
    if (cache.count(name)) return cache[name];
    std::map<int32_t, tDumpedPort>& ports = cache[name];
    for (const std::string& l : DumperPortLines(kDemo + name)) {
        int n = 0, kind = 0, x = 0, y = 0, main = 0;
        if (l.rfind("port ", 0) != 0 || std::sscanf(l.c_str(), "port %d kind=%d", &n, &kind) != 2) continue;
        // A port's name may contain blanks, so one scan over the whole line would stop inside it.
        // The coordinates and the main port are therefore found by their labels and scanned from
        // there.
        const size_t at = l.find(" x=");
        if (std::sscanf(l.c_str() + at, " x=%d y=%d", &x, &y) != 2) continue;
        std::sscanf(l.c_str() + l.find(" main="), " main=%d", &main);
        ports[n] = {kind, x, y, main};
    }
    return ports;
}

// Every area search, in pieces of the capacity, against a brute-force
// search over the dumper's positions: kinds, levels, boxes across 180
// degrees and boxes that hold nothing.
TEST_F(PortArea, AreaSearchFindsWhatABruteForceSearchFinds)
{
    if (!HavePython()) ORACLE_MISSING() << "python3 needed";
    struct tCase {
        const char* set;
        wkPortBox box;
        // The capacities a case runs with unless it names its own. Capacity 1 needs a call for
        // each port, while 512 is enough for the 32 by 16 ports of the dense harbour in one piece.
        std::vector<int32_t> capacities = {1, 2, 7, 512};
    };
    const tCase cases[] = {
        {"HARBOUR.NV2", {-155900, 6544000, -154500, 6545000}},
        {"HARBOUR.NV2", {-170000, 6500000, -100000, 6600000}, {64, 512}},
        {"HARBOUR.NV2", {-155800, 6544200, -155700, 6544300}},
        {"HARBOUR.NV2", {-100000, 6500000, -90000, 6600000}},
        {"DEMOSET.NV2", {-160000, 6540000, -140000, 6570000}},
        {"DEMOSET.NAV", {-150000, 6550000, -144000, 6570000}},
        // Across 180 degrees (x1 below x0): both sides.
        {"PORTS180.NV2", {19960000, -1900000, -19970000, -1800000}},
        {"PORTS180.NV2", {19000000, -1900000, -19000000, -1800000}},
        {"PORTS180.NV2", {20000000, -1900000, -20030000, -1800000}},
    };
    for (const tCase& c : cases) {
        Open(c.set);
        const auto ports = DumpedPorts(c.set);
        ASSERT_FALSE(ports.empty());
        for (int32_t quality = 1; quality <= 7; ++quality)
            for (int32_t level = 1; level <= 3; ++level)
                for (int32_t capacity : c.capacities) {
                    SCOPED_TRACE(std::string(c.set) + " box x0 " + std::to_string(c.box.x0) + " quality " +
                                 std::to_string(quality) + " level " + std::to_string(level) + " capacity " +
                                 std::to_string(capacity));
                    std::set<int32_t> expected;
                    // A box whose right edge is below its left one runs across 180 degrees. With
                    // x0 = 19960000 and x1 = -19970000, a port at x = -19980000 is inside by the
                    // second test, while one at x = 0 fails both. That is why the two tests are
                    // joined by "or" here and by "and" otherwise.
                    const bool crosses = c.box.x1 < c.box.x0;
                    for (const auto& [n, p] : ports) {
                        const bool inX = crosses ? (p.x >= c.box.x0 || p.x <= c.box.x1)
                                                 : (p.x >= c.box.x0 && p.x <= c.box.x1);
                        const bool inY = p.y >= c.box.y0 && p.y <= c.box.y1;
                        const bool kindOk = quality == 7 || p.kind == quality;
                        // Level 3 takes every port. Otherwise the two comparisons must agree:
                        // level 1 wants ports whose main is 0, level 2 those whose main is not.
                        const bool levelOk = level == 3 || (level == 1) == (p.main == 0);
                        if (inX && inY && kindOk && levelOk) expected.insert(n);
                    }
                    // The filter is kept in the context and applies to the searches that follow,
                    // so it is set anew for each combination.
                    ASSERT_EQ(StartPortQuery(&context, quality, level, nullptr), kWkSuccess);
                    std::vector<int32_t> found;
                    std::vector<int32_t> piece(static_cast<size_t>(capacity));
                    int32_t count = 0;
                    // The call with a box and 1 starts a search. The later ones, with no box and
                    // 0, go on from the place kept in the context, so no other search may come
                    // between them. With three ports and capacity 2, the first call gives two and
                    // kWkPortMoreObjects, the second gives one and kWkSuccess.
                    wkResult r = FindPortsInArea(&context, &c.box, 1, piece.data(), &count, capacity);
                    // The guard ends a search that keeps reporting more. Its 1000 rounds leave
                    // room for the 512 harbour ports at capacity 1. A search stopped by it still
                    // holds kWkPortMoreObjects, which both checks below reject.
                    for (int32_t guard = 0; guard < 1000; ++guard) {
                        found.insert(found.end(), piece.begin(), piece.begin() + count);
                        if (r != kWkPortMoreObjects) break;
                        EXPECT_EQ(count, capacity);
                        r = FindPortsInArea(&context, nullptr, 0, piece.data(), &count, capacity);
                    }
                    // A piece after a full one may hold none: the list
                    // filled up exactly at the last port.
                    if (found.size() > size_t(capacity) || found.empty()) {
                        EXPECT_TRUE(r == kWkSuccess || r == kWkPortNoObjects) << std::hex << r;
                    } else {
                        EXPECT_TRUE(r == kWkSuccess || (r == kWkPortNoObjects && found.size() == size_t(capacity)))
                            << std::hex << r;
                    }
                    // The order of the ports is left open, so sets are compared. A set would hide
                    // a port found twice, hence the comparison of sizes.
                    const std::set<int32_t> got(found.begin(), found.end());
                    EXPECT_EQ(got.size(), found.size()) << "a port listed twice";
                    EXPECT_EQ(got, expected);
                }
    }
}

// The port records' edges, on the demo set (ports: 1 harbour with seven
// services in three categories, 2 kind 2, 3 kind 4, 4 kind 3, 5 and 6 tide
// stations, 6 with main port 5, 7 and 8 current stations, 9 to 11 tide
// stations, 12 a current station with main port 7, 13 a current station).
TEST_F(PortArea, PortRecordEdges)
{
    Open("DEMOSET.NAV");
    const int32_t count = context.sections[kSectionObjects].count;
    ASSERT_EQ(count, 13);
    struct {
        // The filter quality and port number of a case, then the results expected from
        // ReadPortCode, GetPortQuality and ReadPortName in that order. Numbers 0 and 14 lie just
        // outside the 13 ports of the set.
        int32_t quality, port;
        wkResult code, kind, name;
    } const reads[] = {
        {7, 0, kWkPortNumberRange, kWkPortNumberRange, kWkPortNumberRange},
        {7, 14, kWkPortNumberRange, kWkPortNumberRange, kWkPortNumberRange},
        {7, 1, kWkSuccess, kWkSuccess, kWkSuccess},
        {7, 13, kWkSuccess, kWkSuccess, kWkSuccess},
        // A harbour read under the tide-station filter: data, and the warning.
        {5, 1, kWkSuccess, kWkPortQualityMismatch, kWkPortQualityMismatch},
        // Filters 1, 2 and 4 are checked on the code's kind bits already.
        {1, 2, kWkPortQualityMismatch, kWkPortQualityMismatch, kWkPortQualityMismatch},
        {4, 3, kWkSuccess, kWkSuccess, kWkSuccess},
        {5, 5, kWkSuccess, kWkSuccess, kWkSuccess},
        {6, 5, kWkSuccess, kWkPortQualityMismatch, kWkPortQualityMismatch},
    };
    for (const auto& c : reads) {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + " port " + std::to_string(c.port));
        // The filter belongs to the context, so the same port can read cleanly in one case and end
        // in a mismatch in another: port 5 matches under quality 5 but not under 6.
        ASSERT_EQ(StartPortQuery(&context, c.quality, 3, nullptr), kWkSuccess);
        uint16_t code = 0;
        int32_t kind = 0;
        char name[64] = "x";
        EXPECT_EQ(ReadPortCode(&context, c.port, &code), c.code);
        EXPECT_EQ(GetPortQuality(&context, c.port, &kind), c.kind);
        EXPECT_EQ(ReadPortName(&context, c.port, name, sizeof name), c.name);
        if (c.name == kWkPortQualityMismatch) {
            EXPECT_STRNE(name, "") << "the data still come";
        }
    }
    EXPECT_EQ(StartPortQuery(&context, 0, 3, nullptr), kWkPortBadCode);
    EXPECT_EQ(StartPortQuery(&context, 8, 3, nullptr), kWkPortBadCode);
    EXPECT_EQ(StartPortQuery(&context, 7, 0, nullptr), kWkPortModeRange);
    EXPECT_EQ(StartPortQuery(&context, 7, 4, nullptr), kWkPortModeRange);
    EXPECT_EQ(StartPortQuery(nullptr, 7, 3, nullptr), kWkPortNullContext);

    // Codes by their kind bits (5-11).
    struct {
        // Only bits 5 to 11 decide the quality. 1 << 5 | 31 is 63 and still has kind 1, so quality
        // 2; 25 << 5 | 0xF000 has its four top bits set and still has kind 25, so quality 6.
        uint16_t code;
        int32_t quality;
        wkResult result;
    } const codes[] = {
        {0 << 5, 1, kWkSuccess}, {1 << 5 | 31, 2, kWkSuccess}, {2 << 5, 4, kWkSuccess}, {9 << 5, 3, kWkSuccess},
        {17 << 5, 5, kWkSuccess}, {25 << 5 | 0xF000, 6, kWkSuccess}, {3 << 5, 0, kWkPortBadCode},
        {127 << 5, 0, kWkPortBadCode},
    };
    for (const auto& c : codes) {
        // The start value of -1 shows that a code of no known kind sets the quality to 0 and does
        // not leave it untouched.
        int32_t q = -1;
        EXPECT_EQ(QualityFromCode(c.code, &q), c.result) << c.code;
        EXPECT_EQ(q, c.quality) << c.code;
    }
}

TEST_F(PortArea, NamesAreCutToTheBuffer)
{
    Open("HARBOUR.NV2");
    // Port 23 has a 40-character name.
    char full[64];
    ASSERT_EQ(ReadPortName(&context, 23, full, sizeof full), kWkSuccess);
    ASSERT_EQ(std::strlen(full), 40u);
    struct {
        // The size includes the terminator. Size 41 is the first that holds all 40 characters, 40
        // loses the last one, and 1 leaves an empty string.
        int32_t size;
        size_t length;
    } const cases[] = {{31, 30}, {41, 40}, {40, 39}, {1, 0}, {2, 1}};
    for (const auto& c : cases) {
        char buffer[64];
        // The fill makes an overrun visible: the byte at index size must still be 'x'. The largest
        // size is 41, so that index stays inside the 64 bytes.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(ReadPortName(&context, 23, buffer, c.size), kWkSuccess) << c.size;
        EXPECT_EQ(std::strlen(buffer), c.length) << c.size;
        EXPECT_EQ(std::string(buffer), std::string(full, c.length));
        EXPECT_EQ(buffer[c.size], 'x') << "nothing written past the buffer";
    }
    // Size 0 has no room even for the terminator and is refused.
    EXPECT_EQ(ReadPortName(&context, 23, full, 0), kWkPortCapacity);
}

TEST_F(PortArea, ServicesAndTheirLists)
{
    Open("DEMOSET.NV2");
    // Port 1 lists services 1-6 and 8; 2, 4, 5, 8 without data.
    struct {
        int32_t port, service;
        wkResult result;
        // Whether a position other than 0 is expected. Success alone does not promise one: service
        // 7, which port 1 does not list, ends in success with position 0, while service 2, listed
        // without data, ends in kWkPortNoData.
        bool data;
    } const finds[] = {
        {1, 1, kWkSuccess, true},        {1, 2, kWkPortNoData, false}, {1, 7, kWkSuccess, false},
        {1, 8, kWkPortNoData, false},    {1, 0, kWkPortServiceNumber, false},
        {0, 1, kWkPortNumberRange, false}, {5, 1, kWkSuccess, false},
    };
    for (const auto& c : finds) {
        // Starting from 77 shows that the position is set to 0 where no data is found, in the
        // failing cases too.
        uint32_t position = 77;
        EXPECT_EQ(FindPortService(&context, c.port, c.service, &position), c.result) << c.port << " " << c.service;
        EXPECT_EQ(position != 0, c.data) << c.port << " " << c.service;
    }
    uint32_t position = 0;
    ASSERT_EQ(FindPortService(&context, 1, 3, &position), kWkSuccess);
    char text[64];
    ASSERT_EQ(ReadServiceData(&context, position, text, sizeof text), kWkSuccess);
    EXPECT_STREQ(text, "Fuel berth at the north pontoon, 0800-1800");

    swkCategoryNode nodes[32];
    swkServiceTree tree{nodes, 32, 0};
    ASSERT_EQ(ListPortServices(&context, 1, &tree), kWkSuccess);
    swkServicePair pairs[8];
    int32_t n = 0;
    // Three categories at the top.
    ASSERT_EQ(CopyServiceList(&tree, pairs, &n, 8), kWkSuccess);
    EXPECT_EQ(n, 3);
    // A list that is too short is still filled as far as it goes: two of the three categories come
    // back along with the error. Capacity 0 is refused with a different code.
    EXPECT_EQ(CopyServiceList(&tree, pairs, &n, 2), kWkPortListFull);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(CopyServiceList(&tree, pairs, &n, 0), kWkPortCapacity);
    // Supplies (2) holds the Fuel category (4) and fresh water (5).
    ASSERT_EQ(CopyServiceSubList(&tree, 0, 2, pairs, &n, 8), kWkSuccess);
    ASSERT_EQ(n, 2);
    // Collected in a set because the order of the pairs is not part of the check. The first number
    // tells a category (0) from a service (1), the second is its number.
    std::set<std::pair<int32_t, int32_t>> supplies;
    for (int32_t i = 0; i < n; ++i) supplies.insert({pairs[i].listing, pairs[i].value});
    EXPECT_EQ(supplies, (std::set<std::pair<int32_t, int32_t>>{{0, 4}, {1, 5}}));
    // Only a category can be opened, so asking for the list below a service is refused as an
    // option. An unknown category, 9 here, gives an empty list.
    EXPECT_EQ(CopyServiceSubList(&tree, 1, 2, pairs, &n, 8), kWkPortOption);
    EXPECT_EQ(CopyServiceSubList(&tree, 0, 9, pairs, &n, 8), kWkPortListEmpty);
    EXPECT_EQ(CopyServiceSubList(&tree, 0, 2, pairs, &n, 1), kWkPortListFull);

    // A port without services (the quay's one service, its tide station
    // data, taken away), a tree of one node, and one short of room.
    {
        const std::vector<uint8_t> kept = bytes;
        swkServiceSummary quay;
        ASSERT_EQ(ReadPortServices(&context, 5, &quay), kWkSuccess);
        ASSERT_EQ(quay.count, 1);
        // quay.position is the first service item, and the count word lies 2 bytes before it. This
        // set is second format, where chart positions are not file positions, so the file's
        // baseOffset is added. Patch16 does not do this and cannot be used here.
        const size_t count = size_t(ChartFileAt(0).baseOffset + quay.position - 2);
        // Makes sure that the word about to be patched really is the count of 1. Clearing its low
        // byte is then enough to make it 0. at() is used so that a wrong position throws and does
        // not write outside the vector.
        ASSERT_EQ(bytes.at(count) | bytes.at(count + 1) << 8, 1);
        bytes.at(count) = 0;
        ASSERT_EQ(Reopen(), kWkSuccess);
        EXPECT_EQ(ListPortServices(&context, 5, &tree), kWkPortNoTreeServices);
        // The good bytes are put back and reopened because the checks below need the set whole,
        // and the new context has no text table selected yet.
        bytes = kept;
        ASSERT_EQ(Reopen(), kWkSuccess);
    }
    // One node is room for the root only, so the listing reports a full tree. The root is left
    // without children, which is why CopyServiceList finds an empty list in it further down.
    swkServiceTree small{nodes, 1, 0};
    EXPECT_EQ(ListPortServices(&context, 1, &small), kWkPortListFull);
    swkServiceTree none{nodes, 0, 0};
    EXPECT_EQ(ListPortServices(&context, 1, &none), kWkPortTreeCapacity);
    EXPECT_EQ(CopyServiceList(&small, pairs, &n, 8), kWkPortListEmpty);

    // Service names by kind: kind 1 names categories and services; kind 3
    // has no table; kind 7 is none.
    EXPECT_EQ(ReadServiceName(&context, 0, 1, text, sizeof text), kWkPortNoSection) << "no table selected yet";
    EXPECT_EQ(SelectPortTable(&context, 3), kWkPortNoKindTable);
    EXPECT_EQ(SelectPortTable(&context, 7), kWkPortKindRange);
    ASSERT_EQ(SelectPortTable(&context, 1), kWkSuccess);
    // Level 0 names categories and level 1 services. Their numbers are independent: 4 is "Fuel" in
    // one and "Petrol" in the other.
    EXPECT_EQ(ReadServiceName(&context, 0, 4, text, sizeof text), kWkSuccess);
    EXPECT_STREQ(text, "Fuel");
    EXPECT_EQ(ReadServiceName(&context, 1, 4, text, sizeof text), kWkSuccess);
    EXPECT_STREQ(text, "Petrol");
    EXPECT_EQ(ReadServiceName(&context, 2, 4, text, sizeof text), kWkPortOption);
    EXPECT_EQ(ReadServiceName(&context, 1, 40, text, sizeof text), kWkPortNoEntry);
}

TEST_F(PortArea, TokensAndIndexedTexts)
{
    Open("DEMOSET.NV2");
    uint16_t second = 0;
    EXPECT_EQ(TokenToCode(&context, 0x2001, &second), kWkSuccess);
    // The code found here, 17, is the one the entry and text reads below use.
    EXPECT_EQ(second, 17);
    EXPECT_EQ(TokenToCode(&context, 0x2003, &second), kWkPortTokenNotFound);
    int32_t table = 0;
    EXPECT_EQ(FindTokenData(&context, 99, &table), kWkPortNotFound);
    uint16_t v = 0, a = 0, c = 0;
    uint32_t b = 0;
    // Entries of 8 bytes, two of them: offsets 12 and 20.
    struct {
        int32_t offset;
        wkResult result;
    } const offsets[] = {{11, kWkPortOffsetRange}, {12, kWkSuccess}, {20, kWkSuccess}, {28, kWkPortOffsetRange},
                         {-4, kWkPortOffsetRange}};
    // Valid offsets are 12 + 8 * n for the two entries. 28 = 12 + 2 * 8 is the first past them,
    // and 11 falls before the first.
    for (const auto& o : offsets) EXPECT_EQ(ReadTokenEntry(&context, 17, o.offset, &v, &a, &b, &c), o.result) << o.offset;
    char text[64];
    int32_t got = 0, position = 0;
    EXPECT_EQ(ReadTokenText(&context, 17, 12, &position, text, &got, 0), kWkPortCapacity);
    EXPECT_EQ(ReadTokenText(&context, 17, 40, &position, text, &got, 8), kWkPortOffsetRange);

    const int32_t count = context.sections[kSectionTexts].count;
    struct {
        // The capacity counts characters only: 5 gives the full five of "Visit", with no place
        // kept for a terminator. A start past the end of the text is no error and gives an empty
        // text.
        int32_t index, start, capacity;
        wkResult result;
        const char* text;
    } const texts[] = {
        {4, 0, 64, kWkSuccess, "Fuel"},
        {5, 0, 5, kWkSuccess, "Visit"},
        {5, 8, 64, kWkSuccess, "berths"},
        {5, 40, 64, kWkSuccess, ""},
        {-1, 0, 64, kWkPortTextIndex, ""},
        {count + 1, 0, 64, kWkPortTextIndex, ""},
        {0, 0, 64, kWkPortNotFound, ""},
        {4, 0, 0, kWkPortCapacity, ""},
        {4, -1, 64, kWkPortCapacity, ""},
    };
    for (const auto& t : texts) {
        // The -1 keeps a length from the previous case from passing as this one's. A length that
        // stays negative is taken as 0 below.
        got = -1;
        EXPECT_EQ(ReadIndexedTextFrom(&context, t.index, text, &got, t.start, t.capacity), t.result) << t.index;
        EXPECT_EQ(std::string(text, size_t(std::max(got, 0))), t.text) << t.index;
    }
}

// Object numbers, the object index and its search levels.
TEST_F(PortArea, ObjectIndex)
{
    Open("DEMOSET.NAV");
    // With 40-byte records: offset 12 is object 1, 92 object 3.
    wkPortContext wide = context;
    // The sizes are changed in a copy, so the fixture's context keeps its real section table for
    // the rest of the test. Offset 92 gives (92 - 12) / 40 + 1 = 3, and 12 + 40 * 5 = 212 is the
    // first offset past the five records.
    wide.sections[kSectionObjects].entrySize = 40;
    wide.sections[kSectionObjects].count = 5;
    const int32_t length = wide.sections[kSectionObjects].end - wide.sections[kSectionObjects].start;
    struct {
        uint32_t offset;
        wkResult result;
        int32_t number;
    } const offsets[] = {{12, kWkSuccess, 1}, {92, kWkSuccess, 3}, {11, kWkPortOffsetRange, 0},
                         {uint32_t(length), kWkPortOffsetRange, 0}, {12 + 40 * 5, kWkPortOffsetRange, 0}};
    for (const auto& o : offsets) {
        int32_t number = 0;
        EXPECT_EQ(ObjectNumberFromOffset(&wide, o.offset, &number, nullptr), o.result) << o.offset;
        if (o.result == kWkSuccess) {
            EXPECT_EQ(number, o.number);
        }
    }
    uint32_t offset = 0;
    EXPECT_EQ(ObjectOffsetFromNumber(&wide, 3, &offset), kWkSuccess);
    EXPECT_EQ(offset, 92u);

    // Levels: 1 objects without a main port, 2 those with one (port 6).
    struct {
        // The objects are counted from 0 in the index, while ports count from 1: object 5 is port
        // 6 and object 11 is port 12, the two that have a main port.
        int32_t cls, level;
        std::vector<int32_t> objects;  // in index order
    } const levels[] = {
        {7, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {7, 1, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12}},
        {7, 2, {5, 11}},
        {5, 3, {4, 5, 8, 9, 10}},
        {5, 1, {4, 8, 9, 10}},
        {6, 2, {11}},
        {6, 1, {6, 7, 12}},
    };
    for (const auto& l : levels) {
        SCOPED_TRACE("class " + std::to_string(l.cls) + " level " + std::to_string(l.level));
        swkObjectSearch state;
        ASSERT_EQ(SelectObjectClass(&context, l.cls, l.level, &state), kWkSuccess);
        if (l.objects.empty()) {
            EXPECT_EQ(state.first, -1);
            EXPECT_EQ(state.last, -1);
            continue;
        }
        EXPECT_EQ(state.first, l.objects.front());
        EXPECT_EQ(state.last, l.objects.back());
        // Forward through all, then the wrap to the first.
        std::vector<int32_t> walked{state.first};
        // The walk takes one step more than there are objects, so its last entry must be the first
        // object again. For objects 5 and 11 it gives 5, 11, 5.
        for (int32_t i = state.first; walked.size() <= l.objects.size();) {
            ASSERT_EQ(NextMatchingObject(&context, i, &state), kWkSuccess);
            i = state.next;
            walked.push_back(i);
        }
        std::vector<int32_t> expected = l.objects;
        expected.push_back(l.objects.front());
        EXPECT_EQ(walked, expected);
        ASSERT_EQ(PreviousMatchingObject(&context, l.objects.front(), &state), kWkSuccess);
        EXPECT_EQ(state.previous, l.objects.back()) << "backwards wraps to the last";
    }
    int32_t main = 0;
    // The class selected here also acts as the filter for FindMainPortNumber, as the next checks
    // show: port 6 is refused under class 6 and answered under class 7. The search state may be
    // null when only the selection is wanted.
    ASSERT_EQ(SelectObjectClass(&context, 6, 3, nullptr), kWkSuccess);
    EXPECT_EQ(FindMainPortNumber(&context, 6, &main), kWkPortQualityMismatch) << "a tide station under filter 6";
    ASSERT_EQ(SelectObjectClass(&context, 7, 3, nullptr), kWkSuccess);
    EXPECT_EQ(FindMainPortNumber(&context, 6, &main), kWkSuccess);
    EXPECT_EQ(main, 5);
    EXPECT_EQ(FindMainPortNumber(&context, 5, &main), kWkPortNoServices);
    EXPECT_EQ(FindMainPortNumber(&context, 14, &main), kWkPortNumberRange);
    EXPECT_EQ(HasServiceList(&context), kWkSuccess);
    int32_t position = 0;
    EXPECT_EQ(FindServiceSection(kSectionPositions, &position, 0), kWkSuccess);
    EXPECT_EQ(position, context.sections[kSectionPositions].start);
    EXPECT_EQ(FindServiceSection(20, &position, 0), kWkPortNoSection);
    // A section that is not found also resets the position, which still held the start of the
    // previous one.
    EXPECT_EQ(position, 0);
}

// The position index of the dense harbour: 32 columns of 16 ports, 40 m
// apart; a column's x range is a run of 16 entries.
TEST_F(PortArea, PositionRangesAndContinuation)
{
    Open("HARBOUR.NV2");
    const auto ports = DumpedPorts("HARBOUR.NV2");
    if (ports.empty()) ORACLE_MISSING() << "python3 needed";
    // Port 1 stands in column 0 and row 0, and ports are numbered along the rows. Column 3, row 2
    // is therefore port 2 * 32 + 3 + 1 = 68, at x0 + 120 and y0 + 80.
    const int32_t x0 = ports.at(1).x, y0 = ports.at(1).y;
    ASSERT_EQ(StartPortQuery(&context, 7, 3, nullptr), kWkSuccess);
    // Column 3, rows 2 to 4: ports 68, 100 and 132.
    const wkPortBox box{x0 + 119, y0 + 79, x0 + 121, y0 + 161};
    swkPositionRange range;
    ASSERT_EQ(FindPositionRange(&context, &box, &range), kWkSuccess);
    // The range is narrowed by x alone: the 16 entries of column 3 are 3 * 16 + 1 = 49 to 64,
    // whatever rows the box covers. The y limits take effect when the objects are collected.
    EXPECT_EQ(range.first, 49);
    EXPECT_EQ(range.last, 64);
    int32_t numbers[2];
    int32_t count = 0;
    // The range is passed by address and moves on as objects are taken from it, so the same call
    // repeated yields the remaining port. A new search needs a range found anew.
    EXPECT_EQ(CollectObjectsInRange(&context, &box, &range, numbers, &count, 2), kWkPortMoreObjects);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::set<int32_t>(numbers, numbers + 2), (std::set<int32_t>{68, 100}));
    EXPECT_EQ(CollectObjectsInRange(&context, &box, &range, numbers, &count, 2), kWkSuccess);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(numbers[0], 132);
    // Between two columns: no entry.
    const wkPortBox gap{x0 + 101, y0, x0 + 119, y0 + 1000};
    // Columns 2 and 3 lie at 80 and 120, so nothing falls between 101 and 119. The range is set to
    // 0, 0, and collecting from it finds no object.
    EXPECT_EQ(FindPositionRange(&context, &gap, &range), kWkPortNoRange);
    EXPECT_EQ(range.first, 0);
    EXPECT_EQ(range.last, 0);
    EXPECT_EQ(CollectObjectsInRange(&context, &gap, &range, numbers, &count, 2), kWkPortNoObjects);
    EXPECT_EQ(FindPortsInArea(&context, &box, 1, numbers, &count, 0), kWkPortCapacity);
}

// Category chains: listings of one category share its node; a chain that
// does not fit leaves the tree as it was.
TEST_F(PortArea, CategoryChains)
{
    Open("DEMOSET.NAV");
    swkCategoryNode nodes[8];
    // The count starts at 1 because AddCategoryChain hangs chains under a root that is already
    // there. The root, node 0, is prepared by hand on the next line.
    swkServiceTree tree{nodes, 8, 1};
    nodes[0] = {};
    struct {
        int32_t entry;
        // The first number is the listing entry, added is the return value (1 if the chain went
        // in, 0 if not), and count is the number of nodes afterwards, root included.
        int32_t added;
        int32_t count;
    } const steps[] = {
        {1, 1, 3},  // visitor berths under Berthing: leaf + category
        {2, 1, 4},  // pontoon, Berthing shared: one node
        {3, 1, 7},  // diesel under Fuel under Supplies: three
        {4, 1, 8},  // petrol, Fuel shared
        {5, 0, 8},  // fresh water: the array is full
    };
    for (const auto& s : steps) {
        EXPECT_EQ(AddCategoryChain(&context, &tree, s.entry), s.added) << s.entry;
        EXPECT_EQ(tree.count, s.count) << s.entry;
    }
    EXPECT_EQ(TreeText(tree, 0), "1[s1 s2] 2[4[s3 s4]]");
    // Capacity reached inside a chain: 0, count unchanged.
    swkServiceTree tight{nodes, 5, 1};
    // The array is shared with the tree above, so the root is cleared to drop its links to the old
    // chains.
    nodes[0] = {};
    EXPECT_EQ(AddCategoryChain(&context, &tight, 1), 1);
    // The root and the first chain take 3 of the 5 nodes, and this chain needs three more. It is
    // refused as a whole: the count stays 3, and the text below shows that no part of it was
    // linked in.
    EXPECT_EQ(AddCategoryChain(&context, &tight, 3), 0);
    EXPECT_EQ(tight.count, 3);
    EXPECT_EQ(TreeText(tight, 0), "1[s1]");
}

// A malformed service area: every count, offset and list is checked
// before it is read; nothing runs past a table or walks without end.
TEST_F(PortArea, MalformedAreasEndWithAnError)
{
    Open("DEMOSET.NAV");
    const std::vector<uint8_t> good = bytes;
    // The positions are taken from the good file, before any patch. The set is first format, so
    // they can be used directly as file positions.
    const int32_t data1 = PortData(1);
    const wkServiceSection objects = context.sections[kSectionObjects];
    const wkServiceSection categories = context.sections[kSectionCategories];
    const wkServiceSection names = context.sections[kSectionNames];
    swkCategoryNode nodes[64];
    struct tCase {
        const char* what;
        // Patch and query are separate because the changed bytes have to be loaded between them.
        std::function<void()> patch;
        std::function<wkResult()> query;
        wkResult expected;
    };
    char text[300];
    uint32_t position = 0;
    // The patches rely on fixed places: the service count 6 bytes into a port's data; in an object
    // record the index entry offset at 8 and the cell number at 12; a category's parent at 4 of
    // its 6 bytes. 12 + 20 * 5 leads to the record of port 6, and 12 + 6 * 3 + 4 to the parent of
    // category 4, which then names itself. That listing must still come to an end, and with
    // success.
    const tCase cases[] = {
        {"a service count past the table", [&] { Patch16(data1 + 6, 0xFFFF); },
         [&] { swkServiceTree t{nodes, 64, 0}; return ListPortServices(&context, 1, &t); }, kWkPortPastTable},
        {"the same, looked up", [&] { Patch16(data1 + 6, 0xFFFF); },
         [&] { return FindPortService(&context, 1, 3, &position); }, kWkPortPastTable},
        {"a data offset past section 10", [&] { Patch32(objects.start + 12, 0x7FFFFFF0); },
         [&] { uint16_t code; return ReadPortCode(&context, 1, &code); }, kWkPortPastTable},
        {"a data offset inside the records", [&] { Patch32(objects.start + 12, 12); },
         [&] { uint16_t code; return ReadPortCode(&context, 1, &code); }, kWkPortPastTable},
        {"a name length past its section", [&] { bytes[size_t(names.end) - 1 - std::strlen("Ryde Sands stream")] = 200; },
         [&] { return ReadPortName(&context, 13, text, sizeof text); }, kWkPortPastTable},
        {"a cell number past the cells", [&] { Patch32(objects.start + 12 + 12, 99); },
         [&] { wkMetrePoint p; return ReadPortPosition(&context, 1, &p); }, kWkPortOffsetRange},
        {"an index entry offset past section 9", [&] { Patch32(objects.start + 12 + 20 * 5 + 8, 0x10000); },
         [&] { int32_t m; return FindMainPortNumber(&context, 6, &m); }, kWkPortOffsetRange},
        {"a main port offset into the data", [&] {
             const int32_t index = context.sections[kSectionObjectIndex].start;
             // Index entries are 12 bytes long and hold the main port's offset at 4; this is the
             // sixth. The new offset lies within the section but past its records, so a check
             // against the section's length alone would let it through.
             Patch32(index + 12 + 12 * 5 + 4, uint32_t(objects.end - objects.start - 4));
         },
         [&] { int32_t m; return FindMainPortNumber(&context, 6, &m); }, kWkPortOffsetRange},
        {"a category that is its own parent", [&] { Patch16(categories.start + 12 + 6 * 3 + 4, 4); },
         [&] { swkServiceTree t{nodes, 64, 0}; return ListPortServices(&context, 1, &t); }, kWkSuccess},
        {"a code of no kind", [&] { Patch16(data1, 3 << 5); },
         [&] { return ReadPortName(&context, 1, text, sizeof text); }, kWkPortBadCode},
        {"a signature gone", [&] { Patch16(4, 0x1234); },
         [&] { uint16_t code; return ReadPortCode(&context, 1, &code); }, kWkPortBadSignature},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        bytes = good;
        // The context is opened on the good bytes, and the patched ones are then put under it with
        // Load alone. The section table stays valid, so the damage is met by the query and not by
        // the opening.
        ASSERT_EQ(Reopen(), kWkSuccess);
        c.patch();
        Load(bytes, false);
        EXPECT_EQ(c.query(), c.expected);
    }
    // Directories: too few sections, a section past the area, a header
    // position below 58.
    struct {
        const char* what;
        // Here the damage is in what the opening itself reads, so the patched bytes go through
        // Reopen. The 32-bit value at 54 gives the position of the directory, whose section count
        // is the word at 10.
        std::function<void()> patch;
        wkResult open;
    } const opens[] = {
        {"eight sections", [&] { Patch16(int32_t(Le32(54)) + 10, 8); }, kWkPortFewSections},
        {"a directory longer than the area", [&] { Patch16(int32_t(Le32(54)) + 10, 0x7000); }, kWkPortPastTable},
        {"a port data position below 58", [&] { Patch32(54, 57); }, kWkPortBadHeader},
        {"no chart", [&] { Patch16(6, 0); }, kWkPortBadSignature},
    };
    for (const auto& o : opens) {
        SCOPED_TRACE(o.what);
        bytes = good;
        o.patch();
        EXPECT_EQ(Reopen(), o.open);
    }
    // A section whose length runs past the area is not taken.
    bytes = good;
    // A section begins with its own length. The area still opens without this one, and the port
    // read then finds its tables missing.
    Patch32(objects.start, 0x7FFFFFF0);
    ASSERT_EQ(Reopen(), kWkSuccess);
    uint16_t code = 0;
    EXPECT_EQ(ReadPortCode(&context, 1, &code), kWkPortNoTables);
}

// ----- first-format chart headers ------------------------------------------------

// A first-format chart file of n headers (all at one position), the
// header table ended by an empty slot.
std::vector<uint8_t> FirstFormatFile(int32_t headers, uint8_t marker = kHeaderMarker)
{
    // The file begins with 62 bytes, the marker being the last of them. Then come one 4-byte slot
    // for each header, the empty slot, and a single header that all slots share.
    std::vector<uint8_t> b(62, 0);
    auto put16 = [&](size_t at, uint32_t v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    put16(0, 58);
    put16(4, 0x9753);
    put16(6, 0x8642);
    b[61] = marker;
    // The header follows the slots, including the closing one: with 3 headers it stands at 62 + 4
    // * 4 = 78.
    const uint32_t header = 62 + 4 * uint32_t(headers + 1);
    for (int32_t c = 0; c < headers; ++c) {
        b.push_back(uint8_t(header));
        b.push_back(uint8_t(header >> 8));
        b.push_back(uint8_t(header >> 16));
        b.push_back(0);
    }
    // The empty slot differs from a used one in its last byte: 255, where the used slots have 0.
    b.insert(b.end(), {0, 0, 0, 255});
    std::vector<uint8_t> h(6 + 16 + 2 + 2 + 3, 0);
    const int32_t corners[4] = {-183684, 6509176, -105758, 6579365};
    for (int k = 0; k < 4; ++k) {
        // The header's corners are stored with 0x2000000 added, which makes negative ones
        // positive: -183684 becomes 33370748. The same corners in the chart information further
        // down are stored as plain signed values.
        const uint32_t v = uint32_t(corners[k]) + 0x2000000u;
        for (int i = 0; i < 4; ++i) h[size_t(6 + 4 * k + i)] = uint8_t(v >> (8 * i));
    }
    h[24] = 12;
    h[26] = 0x34;
    h[27] = 0x12;
    h[28] = 0x01;
    // The chart information: corners, 2048 native pixels square, objects,
    // six levels out and twelve in.
    const int32_t info[9] = {corners[0], corners[1], corners[2], corners[3], 2048, 2048, 0x4321, 6, -12};
    for (int32_t v : info) {
        for (int i = 0; i < 4; ++i) h.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    b.insert(b.end(), h.begin(), h.end());
    return b;
}

// The chart data version selects how a chart's service area is found: by
// the file itself while none is selected, by the first format's header for
// version 1, at the version's base for version 2; a file of the other
// format is refused. The adapter's open selects the version of the set's
// format and leaves none selected behind it.
TEST_F(PortArea, TheChartDataVersionDecidesHowTheServiceAreaIsFound)
{
    Open("DEMOSET.NV2");
    // The base that the engine finds by itself with no version selected. The cases with version 2
    // hand it back and must arrive at the same area.
    const int32_t base = context.base;
    ASSERT_GT(base, 0);
    const std::vector<uint8_t> second = bytes;
    const std::vector<uint8_t> first = FileBytes(kDemo + "DEMOSET.NAV");
    Load(first, false);
    // The first-format set opened with no version selected is the yardstick for the last case,
    // which must give the same result and base under version 1.
    const wkResult firstByFile = OpenPortContext(&context, 0);
    const int32_t firstBase = context.base;
    const struct {
        const char* name;
        int32_t version, base;
        bool secondFile;
        wkResult result;
        int32_t mode;
    } cases[] = {
        {"none: judged from a second-format file", 0, 0, true, kWkSuccess, 2},
        {"2 at the data record's base", 2, base, true, kWkSuccess, 2},
        {"2 without a base", 2, 0, true, kWkPortNoTables, 2},
        {"2 at a base past the file", 2, 0x7FFF0000, true, kWkPortBadHeader, 2},
        {"1 on a second-format file", 1, 0, true, kWkPortBadSignature, 0},
        {"2 on a first-format file", 2, base, false, kWkPortBadSignature, 0},
        {"1 on a first-format file, as judged from it", 1, 0, false, firstByFile, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.secondFile ? second : first, c.secondFile);
        ASSERT_EQ(SetChartDataVersion(c.version, c.base), kWkSuccess);
        EXPECT_EQ(OpenPortContext(&context, 0), c.result);
        EXPECT_EQ(context.serviceMode, c.mode);
        // The base is compared only after a successful opening. The mode is checked for the
        // refused ones too: 0 when the file is of the other format, 2 when only the base is
        // missing or wrong.
        if (c.result == kWkSuccess) {
            EXPECT_EQ(context.base, c.secondFile ? base : firstBase);
        }
    }
    // Version 1 keeps no base; other versions are refused and change nothing.
    ASSERT_EQ(SetChartDataVersion(1, 1234), kWkSuccess);
    EXPECT_EQ(GetChartDataBase(), 0);
    // The version selected before, 1, must still be in force after both refusals.
    EXPECT_EQ(SetChartDataVersion(3, 0), kWkDataVersion);
    EXPECT_EQ(SetChartDataVersion(-1, 0), kWkDataVersion);
    EXPECT_EQ(GetChartDataVersion(), 1);

    // Through the adapter: the set's format decides the version.
    (void)SetChartDataVersion(0, 0);
    Load(second, true);
    ASSERT_EQ(OpenChartPortContext(&context, 0), kWkSuccess);
    EXPECT_EQ(context.serviceMode, 2);
    EXPECT_EQ(context.base, base);
    EXPECT_EQ(GetChartDataVersion(), 0);
    // The same second-format bytes, now listed with a format flag of 0. The adapter goes by the
    // listing, so the file's signature does not match, and the version must be back at 0 after
    // this failure as well.
    Load(second, false);  // listed as a first-format set
    EXPECT_EQ(OpenChartPortContext(&context, 0), kWkPortBadSignature);
    EXPECT_EQ(GetChartDataVersion(), 0);
}

TEST_F(PortArea, ChartHeadersOfFirstFormatSets)
{
    struct {
        int32_t headers;
        uint8_t marker;
        // The list holds 400 headers. One more gives kWkHeaderListFull, but the first 400 stay
        // listed and counted. A wrong marker lists nothing.
        wkResult result;
        int32_t listed;
    } const cases[] = {
        {0, kHeaderMarker, kWkSuccess, 0},
        {1, kHeaderMarker, kWkSuccess, 1},
        {399, kHeaderMarker, kWkSuccess, 399},
        {400, kHeaderMarker, kWkSuccess, 400},
        {401, kHeaderMarker, kWkHeaderListFull, 400},
        {450, kHeaderMarker, kWkHeaderListFull, 400},
        {3, 236, kWkHeaderMarker, 0},
    };
    // The same list is used for all cases, so each call must also replace the count left by the
    // one before; the last case checks this with 0 after 400.
    static swkMapListV1 list;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.headers) + " headers, marker " + std::to_string(c.marker));
        bytes = FirstFormatFile(c.headers, c.marker);
        CloseChartChannel(0);
        // The table is filled here and not through Load, which would open the set file beforehand.
        // OpenChartSets has to start from a closed channel.
        tSharedRef<uint8_t> memory = tSharedRef<uint8_t>::NewArray(int32_t(bytes.size()));
        std::memcpy(memory.Get(), bytes.data(), bytes.size());
        tChartFileEntry entry;
        entry.memory = memory;
        entry.memoryLength = int32_t(bytes.size());
        SetChartFileTable({entry});
        int32_t count = -1;
        const int32_t sets[] = {0};
        EXPECT_EQ(OpenChartSets(&list, sets, 1, &count), c.result);
        EXPECT_EQ(count, c.listed);
        EXPECT_EQ(list.count, c.listed);
        if (c.listed > 0) {
            // The header as read, and the map header the list holds.
            swkChartHeaderV1 raw;
            // The last listed header is the one read, so the slot table is followed to its end.
            // The slots share one header, so the values do not depend on the index.
            ASSERT_EQ(ReadChartHeaderV1(0, c.listed - 1, &raw), kWkSuccess);
            EXPECT_EQ(raw.minX, -183684);
            EXPECT_EQ(raw.maxY, 6579365);
            EXPECT_EQ(raw.band, 12);
            EXPECT_EQ(raw.bandCopy, 12);
            EXPECT_EQ(raw.directory, 0x011234u);
            EXPECT_EQ(raw.maxShift, 6);
            EXPECT_EQ(raw.minShift, -12);
            const swkMapHeaderV1& h = list.entries[c.listed - 1];
            EXPECT_EQ(h.mapIndex, c.listed - 1);
            EXPECT_EQ(h.lowerLeft.x, -183684);
            EXPECT_EQ(h.upperRight.y, 6579365);
            // 2048 native pixels with twelve levels in give 2048 * 4096 = 8388608. Divided by 512
            // that is 16384, or 2 to the power of 14, which is the level count below. The stored
            // -12 appears as 12 levels in.
            EXPECT_EQ(h.size, 2048 << 12);
            EXPECT_EQ(h.objectDirectory, 0x4321);
            EXPECT_EQ(h.zoomOutLevels, 6);
            EXPECT_EQ(h.zoomInLevels, 12);
            EXPECT_EQ(h.levelCount, 14);  // log2(2048 * 4096 / 512)
        }
    }
    int32_t count = 0;
    const int32_t sets[] = {0};
    EXPECT_EQ(OpenChartSets(nullptr, sets, 1, &count), kWkHeaderNull);
    EXPECT_EQ(OpenChartSets(&list, sets, 0, &count), kWkHeaderCount);
    // A file that is no first-format chart.
    bytes = FirstFormatFile(2);
    // Clears the low byte of the signature word at 4, so the file is no longer taken for a chart.
    // The count is set to 0 in that case.
    bytes[4] = 0;
    Load(bytes, false);
    EXPECT_EQ(OpenChartSets(&list, sets, 1, &count), kWkHeaderNotAChart);
    EXPECT_EQ(count, 0);
}

// The demo set's headers against the dumper's chart lines.
TEST_F(PortArea, DemoChartHeadersAsTheDumperReadsThem)
{
    if (!HavePython()) ORACLE_MISSING() << "python3 needed";
    Open("DEMOSET.NAV");
    static swkMapListV1 list;
    int32_t count = 0;
    const int32_t sets[] = {0};
    ASSERT_EQ(OpenChartSets(&list, sets, 1, &count), kWkSuccess);
    std::vector<std::string> engine, dumper;
    char line[256];
    for (int32_t i = 0; i < list.count; ++i) {
        swkChartHeaderV1 h;
        ASSERT_EQ(ReadChartHeaderV1(0, i, &h), kWkSuccess);
        std::snprintf(line, sizeof line, "chart %d minx=%d miny=%d maxx=%d maxy=%d band=%u directory=%u", h.index,
                      h.minX, h.minY, h.maxX, h.maxY, unsigned(h.band), h.directory);
        engine.push_back(line);
    }
    // Without options the dumper also prints other lines, so only its chart lines are kept.
    // Comparing the whole vectors covers both their number and their order, and the fixed count of
    // 2 rules out agreement on two empty lists.
    for (const std::string& l : Dumper("", kDemo + "DEMOSET.NAV"))
        if (l.rfind("chart ", 0) == 0) dumper.push_back(l);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(engine, dumper);
}

}  // namespace
