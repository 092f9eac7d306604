/*
 * Finds the ports and the tide and current stations inside a map window and draws their marks.
 * ForEachChartPortInWindow turns the window into a box in engine metres, queries the chart file in
 * batches and hands each wanted place to a visitor. CollectChartPortMarks uses it to gather the
 * marks, dropping stations without a current state, and DrawChartPorts then draws that list as
 * icons or station boxes. The cursor search uses the same walk, so what is drawn and what can be
 * pointed at come from one query.
 */
#include "charts/adapter/chart_port_marks.h"

#include <algorithm>
#include <climits>

#include "charts/adapter/chart_sets.h"
#include "charts/adapter/chart_stations.h"
#include "charts/adapter/chart_view.h"
#include "charts/engine/card_records.h"
#include "charts/engine/chart_ports.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/view.h"
#include "position/viewport/map_viewport.h"

namespace {

constexpr int32_t kPortsPerQuery = 512;
constexpr int32_t kPortIcon = 0;
constexpr int32_t kTideSymbol = 25;
constexpr int32_t kCurrentSymbol = 26;

// The box in engine metres that holds the whole window, rotated or not.
wkPortBox WindowBox(const tMapViewport& v)
{
    const int16_t w = int16_t(std::max(0, v.screenWidth - 1));
    const int16_t h = int16_t(std::max(0, v.screenHeight - 1));
    const tScreenPoint corners[4] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    // Starts inside out, so the first corner sets all four sides. Corners with x of 10, 40, -5 and
    // 25 give x0 = -5 and x1 = 40; two opposite corners alone would miss part of a rotated window.
    wkPortBox box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const tScreenPoint& s : corners) {
        const wkMetrePoint m = ProgramToEngineMercator(v.ScreenToWorld(s));
        box.x0 = std::min(box.x0, m.x);
        box.y0 = std::min(box.y0, m.y);
        box.x1 = std::max(box.x1, m.x);
        box.y1 = std::max(box.y1, m.y);
    }
    return box;
}

}  // namespace

// Returns false only when the query cannot be opened. A cancelled walk, a visitor that returns
// false and a read error in the middle all return true, so the result does not tell whether every
// place was visited.
bool ForEachChartPortInWindow(int32_t file, const tMapViewport& viewport, bool ports, bool stations,
                              const uint8_t* cancelled, const std::function<bool(const tChartPortPlace&)>& visit)
{
    wkPortContext query;
    if (!OpenChartPortQuery(&query, uint32_t(file), 7)) return false;
    const wkPortBox box = WindowBox(viewport);
    auto stop = [&] { return cancelled != nullptr && *cancelled != 0; };
    // One static batch serves all calls, so calls must not overlap and a visitor must not start
    // another walk: that would overwrite the numbers still to be visited.
    static int32_t found[kPortsPerQuery];
    wkResult r = kWkPortMoreObjects;
    // restart is 1 for the first batch and 0 afterwards, which continues the search while it
    // reports more objects. The cancel flag is read again before each batch and each place.
    for (int32_t restart = 1; r == kWkPortMoreObjects && !stop(); restart = 0) {
        int32_t count = 0;
        r = FindChartPortsInArea(&query, &box, restart, found, &count, kPortsPerQuery);
        if (WkIsError(r)) break;
        for (int32_t i = 0; i < std::clamp(count, 0, kPortsPerQuery) && !stop(); ++i) {
            int32_t kind = 0;
            wkMetrePoint position;
            // A port the area search found whose code word names no kind, or
            // whose record its tables do not hold, is damaged.
            if (WkIsError(GetPortQuality(&query, found[i], &kind))) {
                NoteChartDamage();
                continue;
            }
            const bool station = kind == kChartTideStationKind || kind == kChartCurrentStationKind;
            // Unwanted kinds are dropped before the position is read, so a missing position counts
            // as damage only for places that were asked for.
            if (!((kind == kChartPortKind && ports) || (station && stations))) continue;
            if (WkIsError(ReadPortPosition(&query, found[i], &position))) {
                NoteChartDamage();
                continue;
            }
            tChartPortPlace place;
            place.kind = kind;
            place.port = found[i];
            place.position = EngineToProgramMercator(position);
            place.pixel = viewport.WorldToScreen(place.position);
            if (!visit(place)) return true;
        }
    }
    return true;
}

// A context has a map for each format, and formatFlag tells which one is in use; the other's
// header does not describe the chosen chart.
int32_t ChartContextFile(const tChartContext& context)
{
    return context.formatFlag == 0 ? context.view.mapV1.header.chartFile : context.view.map.header.chartFile;
}

std::vector<tChartPortPlace> CollectChartPortMarks(const tChartJob& job, const tChartContext& context)
{
    std::vector<tChartPortPlace> marks;
    const bool ports = job.categories != nullptr && job.categories[kChartPorts] != 0;
    const bool stations = job.categories != nullptr && job.categories[kChartTidesShown] != 0;
    if ((!ports && !stations) || job.viewport == nullptr) return marks;
    const int32_t file = ChartContextFile(context);
    (void)ForEachChartPortInWindow(file, *job.viewport, ports, stations, job.cancelled, [&](const tChartPortPlace& p) {
        // A station is marked only when its tables answer for now.
        tChartPortPlace mark = p;
        mark.state.tide = p.kind == kChartTideStationKind;
        // Ports pass without a lookup. For a station the call also fills the kinds and values that
        // the station box later shows.
        if (p.kind == kChartPortKind ||
            ChartStationNow(uint32_t(file), uint32_t(p.port), mark.state.tide, mark.state.kinds, mark.state.values))
            marks.push_back(mark);
        return true;
    });
    return marks;
}

void DrawChartPorts(const tChartJob& job, const tChartContext& context)
{
    if (job.view == nullptr) return;
    if (context.formatFlag == 0 && job.overZoomed != nullptr && *job.overZoomed != 0) return;
    // The list is complete before any drawing starts, so the host's box functions do not run in
    // the middle of the walk and its static batch.
    const std::vector<tChartPortPlace> marks = CollectChartPortMarks(job, context);
    if (marks.empty()) return;
    tView& view = *job.view;
    const tChartHost& host = ChartHost();
    // Boxes need the category switched on, a map job and both host functions. A station whose box
    // does not fit falls through to its plain symbol.
    const bool boxes = job.categories != nullptr && job.categories[kChartTideBoxes] != 0 && job.mapJob != nullptr &&
                       host.stationBoxFits != nullptr && host.drawStationBox != nullptr;
    for (const tChartPortPlace& m : marks) {
        if (m.kind != kChartPortKind && boxes && host.stationBoxFits(*job.mapJob, m.pixel, m.state.tide)) {
            host.drawStationBox(*job.mapJob, m.pixel, m.state);
            continue;
        }
        // The boxes leave the view's bitmap set as they please.
        view.SetBitmapSet(kMapSymbolSet);
        if (m.kind == kChartPortKind)
            view.DrawIcon(m.pixel.x + kChartPortIconShift, m.pixel.y - kChartPortIconShift, kPortIcon, true, true);
        else
            view.DrawIcon(m.pixel.x, m.pixel.y, m.state.tide ? kTideSymbol : kCurrentSymbol, true, false);
    }
}
