/*
 * Finds the chart object, light, port or station under the cursor and builds the detail lists
 * shown of it. ChartFeatureAtCursor takes the engine lock, gets a chart from the installed source
 * or from CursorChartForJob with its reader channel held, runs the searches in turn and closes the
 * channel. The searches share one output feature and one squared distance, so a later search
 * replaces an earlier hit when it finds something within the distance still left.
 * BuildPointObjectList and BuildPortServiceList later turn such a feature into titled entries,
 * taking the reader channel from the high half of its chart handle.
 */
#include "charts/adapter/chart_object_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <string>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_host.h"
#include "charts/adapter/chart_port_marks.h"
#include "charts/adapter/chart_sets.h"
#include "charts/adapter/chart_stations.h"
#include "charts/adapter/chart_view.h"
#include "charts/engine/catalogue.h"
#include "charts/engine/chart_details.h"
#include "charts/engine/chart_geometry.h"
#include "charts/engine/chart_ports.h"
#include "charts/engine/geodesy.h"
#include "charts/engine/wk_engine.h"
#include "kernel/sync.h"
#include "position/viewport/map_viewport.h"

namespace {

constexpr int32_t kCursorFlags = 15;
constexpr int32_t kValueColumn = 11;  // " [functn]: " is the head of an attribute line
constexpr int32_t kPortNameBytes = 32;
constexpr int32_t kServiceNodes = 100;
constexpr int32_t kServiceItems = 512;
// First-format objects are read in chunks of this many values.
constexpr int32_t kViewChunkValues = 128;

// While this is null, ChartFeatureAtCursor uses CursorChartForJob instead.
tCursorChartSource gSource = nullptr;

bool StartsWith(const char* line, const char* head) { return std::strncmp(line, head, std::strlen(head)) == 0; }

// The code of an attribute line (" [code]: value"), lower-cased.
std::string LineCode(const char* line)
{
    // A line without the " [" head or without a closing bracket gives an empty code, which matches
    // none of the codes NameCursorObjects looks for.
    if (line[0] != ' ' || line[1] != '[') return {};
    const char* end = std::strchr(line + 2, ']');
    if (end == nullptr) return {};
    std::string code(line + 2, size_t(end - line - 2));
    // tolower is undefined for negative values other than EOF, so a byte above 127 has to pass
    // through unsigned char first.
    for (char& c : code) c = char(std::tolower(static_cast<unsigned char>(c)));
    return code;
}

// The value is found by column, not by parsing, which holds only for six-letter codes: a blank,
// "[", six letters and "]: " make 11 characters. A shorter line gives its terminating zero, an
// empty string and not null.
const char* LineValue(const char* line)
{
    const size_t n = std::strlen(line);
    return n >= size_t(kValueColumn) ? line + kValueColumn : line + n;
}

tString TitleCase(const char* text)
{
    tString s(text);
    s.ToTitleCase();
    return s;
}

// A line that begins with a blank (page 0, code 32) is a value line.
bool IsValueLine(const tString& line)
{
    const tWideChar* c = line.CharAt(0);
    return c != nullptr && c->page == 0 && c->code == ' ';
}

// A value line of the information page: the detail line without its
// indent, so that each value keeps the bracketed name the detail texts give
// it ("[COLOUR]: Red", "[SECTR1]:  250.00", "[zlvl12]: R:5,S:1,..."); the
// value after the name is in title case, the name as the catalogue has it.
tString NamedValueLine(const tString& line)
{
    tString text = line.Length() > 1 ? line.Mid(1, line.Length() - 1) : tString();
    const int32_t head = text.FindSubstring(tString("]: "), 0);
    const tWideChar* first = text.CharAt(0);
    const bool named = first != nullptr && first->page == 0 && first->code == '[' && head > 0;
    if (!named) {
        text.ToTitleCase();
        return text;
    }
    // For "[COLOUR]: red" the head is found at 7, so the value starts at 10, past the bracket,
    // colon and blank. When nothing follows the head, the text is returned as it is.
    const int32_t start = head + 3;
    if (start >= text.Length()) return text;
    tString value = text.Mid(start, text.Length() - 1);
    value.ToTitleCase();
    return text.Mid(0, start - 1).Concat(value);
}

// Gives a null reference for no elements, so callers test the reference before they call Get.
tSharedRef<tString> StringArray(int32_t n) { return n > 0 ? tSharedRef<tString>::NewArray(n) : tSharedRef<tString>(); }

}  // namespace

// Works in two stages: the depth range and the two date lines are first consumed in a fixed order,
// and if that uses up the list the object is complete in its name. Otherwise the whole list is
// kept for BuildPointObjectList. With no lines, kind and name stay as the caller left them.
void NameCursorObjects(const char (*lines)[kObjectNameBytes], int32_t count, tChartFeatureData& feature)
{
    count = std::clamp(count, 0, kCursorLineCount);
    feature.lineCount = 0;
    feature.lines = tSharedRef<tString>();
    if (count == 0) return;
    std::string name = lines[0];
    int32_t next = 1;
    bool drval1 = false;
    // Consumes lines[next] only if it starts with the given head, so these lines are recognised
    // only in the order of the calls below. A line that does not match stays unread and leads to
    // the branch that keeps all lines.
    auto take = [&](const char* head, const char* separator) {
        if (next >= count || !StartsWith(lines[next], head)) return false;
        name += separator;
        name += LineValue(lines[next]);
        ++next;
        return true;
    };
    drval1 = take(" [DRVAL1]: ", "\n");
    // The separator depends on whether a lower depth was taken: "Depth area", " [DRVAL1]: 5", "
    // [DRVAL2]: 10" becomes "Depth area", a line break and "5 - 10". With DRVAL2 alone the 10 gets
    // a line of its own.
    take(" [DRVAL2]: ", drval1 ? " - " : "\n");
    take(" [VALDCO]: ", "\n");
    take(" [VERDAT]: ", "\n");
    // lineCount stays 0 and lines stays null for this kind, and BuildPointObjectList refuses it.
    if (next >= count) {
        feature.kind = kChartFeatureNamedObject;
        feature.name = tString(name.c_str());
        return;
    }
    // The outer loop puts the functn value before the abrchr value whatever their order in the
    // list. The inner loop ends at the first line without a leading blank, so only the first
    // object's attributes can reach the name.
    for (const char* code : {"functn", "abrchr"}) {
        for (int32_t i = 1; i < count && lines[i][0] == ' '; ++i) {
            if (LineCode(lines[i]) != code) continue;
            // At least 12 characters means at least one character of value; a bare head would
            // otherwise add an empty line to the name.
            if (std::strlen(lines[i]) >= size_t(kValueColumn + 1)) {
                name += "\n";
                name += LineValue(lines[i]);
            }
            break;
        }
    }
    name += "...";
    feature.kind = kChartFeatureObject;
    feature.name = tString(name.c_str());
    feature.lineCount = count;
    feature.lines = StringArray(count);
    for (int32_t i = 0; i < count && feature.lines; ++i) feature.lines.Get()[i] = tString(lines[i]);
}

bool ChartObjectsAtPoint(wkViewContext* view, uint8_t detailUnit, const swkTextContext* texts,
                         const tMercatorPoint& cursor, tChartFeatureData& out)
{
    if (view == nullptr) return false;
    static swkCursorResult result;  // the engine lock and channel 1's lock serialise its users
    // The static result still holds the previous query, so it is cleared before the unit, texts
    // and switch are filled in.
    result = swkCursorResult{};
    result.details.displayUnit = detailUnit;
    result.details.texts = texts;
    // Objects are named by acronym and definition only when the engine's
    // control hook says so.
    result.details.acronymSwitch = uint8_t(IsControlPair(view, kControlObjectAcronyms, 1));
    const wkResult r = ListObjectsAtCursor(view, &result, ProgramToEngineMercator(cursor), kCursorFlags);
    if (WkIsError(r) || result.lines.state != 2 || result.lines.count < 1) return false;
    // The feature is reset only once the list is known to hold a line, so a miss leaves the
    // caller's data untouched.
    out = tChartFeatureData{};
    NameCursorObjects(result.lines.names, result.lines.count, out);
    out.chartHandle = view->map.header.chartFile;
    out.cursor = cursor;
    return true;
}

void SetCursorChartSource(tCursorChartSource source) { gSource = source; }

bool CursorChartForJob(tMapDrawJob& job, tCursorChart& out)
{
    const tChartHost& host = ChartHost();
    tChartJob described;
    if (host.describeJob == nullptr || !host.describeJob(job, described) || described.viewport == nullptr)
        return false;
    tChartContext* context = ChartContextAt(1);
    if (context == nullptr) return false;
    const bool first = context->formatFlag == 0;
    HoldChartChannel(1);
    const tMapViewport& viewport = *described.viewport;
    const double extent = ChartViewExtent(MercatorToLatLon(viewport.origin).latitude,
                                          MercatorToLatLon(viewport.farCorner).latitude, viewport.screenHeight - 1);
    // The query's chart, view and rotation are the window's drawing's.
    wkPixel pivot{};
    // A window no chart serves shows no marks to point at.
    if (!ChooseWindowChart(*context, viewport, extent, pivot)) {
        CloseChartChannel(1);
        return false;
    }
    out.file = ChartContextFile(*context);
    out.view = first ? nullptr : &context->view;
    out.mapV1 = first ? &context->view.mapV1 : nullptr;
    // Any depth unit other than 0 (feet) and 1 (fathoms) falls to metres.
    out.detailUnit = described.depthUnit == 1 ? kUnitFathoms : (described.depthUnit == 0 ? kUnitFeet : kUnitMetres);
    // The chart's texts in the UI language, read again when the chart or
    // the language changes.
    static swkTextContext texts;
    // Starting at -2 makes the first comparison fail even for a file of -1, so the texts are
    // opened on first use.
    static int32_t textsFile = -2;
    static int32_t textsLanguage = -1;
    const int32_t file = out.file;
    if (!first && (file != textsFile || described.language != textsLanguage)) {
        // The file and language are remembered before the open is tried, so a failed open is not
        // repeated at each cursor query. It leaves languageCount at 0, and the query runs without
        // texts until the chart or the language changes.
        textsFile = file;
        textsLanguage = described.language;
        SetChartTextLanguageOfSlot(described.language);
        if (WkIsError(OpenChartTexts(file, &texts))) texts.languageCount = 0;
    }
    out.texts = !first && texts.languageCount > 0 ? &texts : nullptr;
    out.channel = 1;
    out.viewport = described.viewport;
    out.ports = described.categories != nullptr && described.categories[kChartPorts] != 0;
    out.stations = described.categories != nullptr && described.categories[kChartTidesShown] != 0;
    // Light labels are searched only for a first-format chart; the lights of a second-format one
    // can come only from the engine's cursor list.
    out.lights = first && described.categories != nullptr && described.categories[kChartNavAids] != 0;
    out.window = described.window;
    return true;
}

bool ChartFeatureAtCursor(tMapDrawJob& job, const tMercatorPoint& cursor, int32_t radius, tChartFeatureData& out)
{
    tCursorChart chart;
    // Taken before the source runs and held to the return, because the source and the searches
    // work with static buffers and the shared chart context.
    const tMutexGuard engine(EngineStateMutex());
    if (!(gSource != nullptr ? gSource : &CursorChartForJob)(job, chart)) return false;
    bool found = ChartObjectsAtPoint(chart.view, chart.detailUnit, chart.texts, cursor, out);
    // Each search below narrows this limit: a radius of 10 starts it at 100, and a light 6 pixels
    // away leaves 36 for the ports. ChartObjectsAtPoint does not touch it, so a port anywhere
    // within the radius replaces an object from the engine's list.
    int32_t best2 = radius * radius;
    const int32_t file = chart.file >= 0 ? chart.file : (chart.view != nullptr ? chart.view->map.header.chartFile : -1);
    bool light = false;
    if (chart.lights && chart.viewport != nullptr)
        light = NearestChartLight(chart.window, *chart.viewport, cursor, best2, out);
    found = light || found;
    // A first-format chart's named objects where no light or mark label is
    // within reach: a label near the cursor names what stands there.
    if (!light && chart.mapV1 != nullptr) found = NearestChartObjectV1(*chart.mapV1, cursor, best2, out) || found;
    // The search stands before "|| found" because the operator would skip it if an earlier search
    // had already succeeded. Without a known file there are no ports to look up.
    if ((chart.ports || chart.stations) && chart.viewport != nullptr && file >= 0)
        found = NearestChartPort(file, *chart.viewport, cursor, best2, out, chart.ports, chart.stations) || found;
    CloseChartChannel(chart.channel);
    return found;
}

bool NearestChartLight(int32_t window, const tMapViewport& viewport, const tMercatorPoint& cursor, int32_t& best2,
                       tChartFeatureData& out)
{
    const tScreenPoint at = viewport.WorldToScreen(cursor);
    bool found = false;
    for (const tChartLightLabel& l : ChartLightLabels(window)) {
        const int32_t dx = l.x - at.x, dy = l.y - at.y;
        const int32_t d2 = dx * dx + dy * dy;
        // Only a greater distance is skipped, so a label exactly at the limit counts and a later
        // label at the same distance wins.
        if (d2 > best2) continue;
        out = tChartFeatureData{};
        out.kind = kChartFeatureLight;
        out.name = l.text;
        out.icon = l.icon;
        out.x = l.x;
        out.y = l.y;
        out.cursor = cursor;
        best2 = d2;
        found = true;
    }
    return found;
}

// Reads the chart's object directory chunk by chunk and compares positions in the view's own
// units, so the cursor is converted once and the objects not at all.
bool NearestChartObjectV1(const CwkMapContextV1& map, const tMercatorPoint& cursor, int32_t& best2,
                          tChartFeatureData& out)
{
    swkChartView view;
    if (GetChartViewV1(&map, &view) != kWkSuccess) return false;
    // The cursor in the view's units, as the objects' positions come: chart
    // units to the data's pixels, less the view's origin, at its zoom.
    PwkAbsPix abs;
    if (WkIsError(MercatorToAbsV1(&map, ProgramToEngineMercator(cursor), &abs))) return false;
    // Clamped because shifting a 32-bit value by a negative count or by 32 and more is undefined.
    const int32_t s = std::clamp(map.header.zoomInLevels, 0, 31);
    // A zoom of 0 or more halves the offset that many times, a negative one doubles it. With
    // native 1000 and origin 200, zoom 2 gives 800 >> 2 = 200 and zoom -1 gives 1600. The
    // subtraction is done in 64 bits so that distant values cannot overflow.
    const auto inView = [&](int32_t native, int32_t origin) {
        const int64_t d = int64_t(native) - origin;
        if (view.zoom >= 0) return d >> std::min(view.zoom, 62);
        return d * (int64_t(1) << std::min(-view.zoom, 30));
    };
    const int64_t cx = inView(abs.x >> s, view.originX), cy = inView(abs.y >> s, view.originY);
    // The object kinds of the directory: buoys and beacons, lights and
    // harbour facilities.
    static constexpr int32_t kObjectKinds[] = {2, 3};
    static int32_t values[1 + kViewChunkValues];
    bool found = false;
    for (const int32_t kind : kObjectKinds) {
        wkChartCursor reader;
        if (FindObjectBlockV1(&reader, &map, kind) != kWkSuccess) continue;
        swkCellState cell;
        wkResult r = kWkObjectsFullV1;
        // The first read passes start 1 and later ones 0 to go on from there, for as long as the
        // reader reports a full buffer. An error ends this kind only; the next kind is still
        // searched.
        for (int32_t start = 1; r == kWkObjectsFullV1; start = 0) {
            r = ReadCellObjectsV1(&view, &reader, &cell, start, values, kViewChunkValues);
            if (WkIsError(r)) break;
            const int32_t count = std::clamp(values[0], 0, kViewChunkValues);
            for (int32_t at = 1; at <= count;) {
                // The text, four bytes a value, its last byte with bit 7 set.
                char text[kObjectNameBytes];
                int32_t n = 0;
                bool ended = false;
                int32_t v = at;
                // The bytes are taken from the low end of each value. "Buoy 7" at index 1 fills
                // values 1 and 2, so v ends at 3, where x stands, with y at 4 and the next record
                // at 8. A name too long for the buffer is cut, but the scan goes on to its end
                // mark so that v stays right.
                for (; !ended && v <= count; ++v)
                    for (int32_t k = 0; k < 4 && !ended; ++k) {
                        const auto b = uint8_t(uint32_t(values[v]) >> (8 * k));
                        ended = (b & 0x80) != 0;
                        if (n + 1 < kObjectNameBytes) text[n++] = char(b & 0x7F);
                    }
                // A text without an end mark, or one without its five trailing values inside the
                // chunk, ends the chunk before anything past count is read.
                if (!ended || v + 5 > count + 1) break;
                text[n] = 0;
                const int64_t dx = int64_t(values[v]) - cx, dy = int64_t(values[v + 1]) - cy;
                at = v + 5;
                const int64_t d2 = dx * dx + dy * dy;
                if (d2 > best2) continue;
                char named[2][kObjectNameBytes];
                std::snprintf(named[0], kObjectNameBytes, "%s", text);
                // The head has the 11 characters LineValue expects. As this line is none of those
                // NameCursorObjects folds into the name, the result is kind 6 with both lines
                // kept, which BuildPointObjectList accepts.
                std::snprintf(named[1], kObjectNameBytes, " [OBJNAM]: %.100s", text);
                out = tChartFeatureData{};
                NameCursorObjects(named, 2, out);
                out.chartHandle = map.header.chartFile;
                out.cursor = cursor;
                // The narrowing cannot lose anything, since d2 was just found to be no greater
                // than best2.
                best2 = int32_t(d2);
                found = true;
            }
        }
    }
    return found;
}

bool NearestChartPort(int32_t file, const tMapViewport& viewport, const tMercatorPoint& cursor, int32_t& best2,
                      tChartFeatureData& out, bool withPorts, bool stations)
{
    const tScreenPoint at = viewport.WorldToScreen(cursor);
    bool found = false;
    (void)ForEachChartPortInWindow(file, viewport, withPorts, stations, nullptr, [&](const tChartPortPlace& p) {
        // Distance is measured to where DrawChartPorts draws the icon, not to the port itself:
        // with a shift of 12, a port at (100, 80) is hit around (112, 68). The two places must
        // change together.
        const int32_t shift = p.kind == kChartPortKind ? kChartPortIconShift : 0;  // a port's icon is beside it
        const tScreenPoint s{int16_t(p.pixel.x + shift), int16_t(p.pixel.y - shift)};
        const int32_t dx = s.x - at.x, dy = s.y - at.y;
        const int32_t d2 = dx * dx + dy * dy;
        // Returning true goes on to the next place, since a nearer one may follow. The distance
        // test comes first so that station tables are consulted only for places within reach.
        if (d2 > best2) return true;
        // A station counts only when its tables answer for now.
        int32_t kinds[3] = {};
        float values[3] = {};
        if (p.kind != kChartPortKind &&
            !ChartStationNow(uint32_t(file), uint32_t(p.port), p.kind == kChartTideStationKind, kinds, values))
            return true;
        wkPortContext context;
        // Zero-filled, so the name is empty when the port context cannot be opened; the place is
        // still reported.
        char name[kPortNameBytes] = {};
        if (!WkIsError(OpenChartPortContext(&context, uint32_t(file)))) ReadPortName(&context, p.port, name, kPortNameBytes);
        out = tChartFeatureData{};
        std::copy(kinds, kinds + 3, out.stateKind);
        std::copy(values, values + 3, out.stateValue);
        out.kind = p.kind == kChartPortKind ? kChartFeaturePort
                                            : (p.kind == kChartTideStationKind ? kChartFeatureTideStation
                                                                               : kChartFeatureCurrentStation);
        out.position = p.position;
        out.name = TitleCase(name);
        out.x = s.x;
        out.y = s.y;
        out.chartHandle = file;
        out.portNumber = p.port;
        out.cursor = cursor;
        best2 = d2;
        found = true;
        return true;
    });
    return found;
}

bool BuildPointObjectList(const tChartFeatureData& object, tChartDetailRecord& out)
{
    out.title = tString("Point Objects");
    const tChartFeatureData* feature = &object;
    if (feature->kind != kChartFeatureObject || feature->lineCount < 1 || !feature->lines) return false;
    const tString* lines = feature->lines.Get();
    // Bounded by the array's real size as well, so a lineCount larger than the array cannot lead
    // past its end.
    const int32_t n = std::min(feature->lineCount, feature->lines.Count());
    // The entries: each line that begins with no blank, and the blank-led
    // lines after it as its values.
    int32_t entries = 0;
    for (int32_t i = 0; i < n; ++i)
        if (!IsValueLine(lines[i])) ++entries;
    out.entries = tSharedRef<tChartDetailEntry>::NewArray(entries);
    if (!out.entries) return false;
    int32_t e = -1;
    std::vector<tString> values;
    // Stores the values gathered so far in the current entry. It runs before each new entry and
    // once after the loop, as the last entry has no successor to trigger it. Before the first
    // entry it does nothing.
    auto finish = [&] {
        if (e < 0) return;
        tChartDetailEntry& entry = out.entries.Get()[e];
        entry.lineCount = int16_t(values.size());
        entry.lines = StringArray(int32_t(values.size()));
        for (size_t k = 0; k < values.size() && entry.lines; ++k) entry.lines.Get()[k] = values[k];
        values.clear();
    };
    for (int32_t i = 0; i < n; ++i) {
        const tString& line = lines[i];
        if (IsValueLine(line) && e >= 0) {
            values.push_back(NamedValueLine(line));
            continue;
        }
        finish();
        ++e;
        out.entries.Get()[e].title = line;
        out.entries.Get()[e].title.ToTitleCase();
    }
    finish();
    out.numbers[0] = e + 1;
    CloseChartChannel(int32_t(uint32_t(feature->chartHandle) >> 16));
    return true;
}

// Fills the title, the position in numbers[0] (y) and numbers[1] (x), the service count in
// numbers[2], and one entry per service with its items as lines. A port without services still
// gives true; only a wrong kind or a context that does not open gives false.
bool BuildPortServiceList(const tChartFeatureData& port, tChartDetailRecord& out)
{
    const tChartFeatureData* feature = &port;
    if (feature->kind != kChartFeaturePort) return false;
    // The handle is made unsigned before the shift so that a set top bit is not spread into the
    // channel: 0x00010003 gives channel 1.
    const int32_t channel = int32_t(uint32_t(feature->chartHandle) >> 16);
    const tMutexGuard engine(EngineStateMutex());
    wkPortContext context;
    if (WkIsError(OpenChartPortContext(&context, uint32_t(feature->chartHandle)))) {
        CloseChartChannel(channel);
        return false;
    }
    SelectPortTable(&context, 1);
    char text[kPortNameBytes];
    ReadPortName(&context, feature->portNumber, text, kPortNameBytes);
    out.title = TitleCase(text);
    wkMetrePoint position;
    if (!WkIsError(ReadPortPosition(&context, feature->portNumber, &position))) {
        const tMercatorPoint p = EngineToProgramMercator(position);
        out.numbers[0] = p.y;
        out.numbers[1] = p.x;
    }
    // These buffers are shared by all calls and protected by the engine lock above. The tree
    // points into nodes, so nodes must stay intact until the last sub-list has been copied.
    static swkCategoryNode nodes[kServiceNodes];
    static swkServicePair services[kServiceItems];
    static swkServicePair items[kServiceItems];
    swkServiceTree tree{nodes, kServiceNodes, 0};
    int32_t count = 0;
    // count stays 0 if the listing fails and is put back to 0 if the copy fails, so a partly
    // filled services array is not read.
    if (!WkIsError(ListPortServices(&context, feature->portNumber, &tree)) &&
        WkIsError(CopyServiceList(&tree, services, &count, kServiceItems)))
        count = 0;
    out.numbers[2] = count;
    if (count > 0) out.entries = tSharedRef<tChartDetailEntry>::NewArray(count);
    for (int32_t s = 0; s < count && out.entries; ++s) {
        tChartDetailEntry& entry = out.entries.Get()[s];
        ReadServiceName(&context, services[s].listing, services[s].value, text, kPortNameBytes);
        entry.title = TitleCase(text);
        int32_t n = 0;
        // items is reused for each service, so its names are turned into strings before the next
        // round overwrites it.
        if (WkIsError(CopyServiceSubList(&tree, services[s].listing, services[s].value, items, &n, kServiceItems)))
            n = 0;
        entry.lineCount = int16_t(n);
        entry.lines = StringArray(n);
        for (int32_t k = 0; k < n && entry.lines; ++k) {
            ReadServiceName(&context, items[k].listing, items[k].value, text, kPortNameBytes);
            entry.lines.Get()[k] = TitleCase(text);
        }
    }
    CloseChartChannel(channel);
    return true;
}
