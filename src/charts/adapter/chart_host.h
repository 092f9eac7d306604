// What the chart adapter asks of the map database it serves: the map
// options of a map window, the chart workspace the maps keep, and the
// fields of a drawing job. The maps install these at start-up; the adapter
// knows the maps only through them.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "graphics/graphics_context.h"

class tMapDrawJob;
struct tMapViewport;
class tView;

// The map options of one map window that the charts use.
struct tChartWindowOptions {
    int32_t mapSource = 0;  // 4: the vector charts
    int32_t mapDetail = 2;  // "Earth Map Detail"
    uint8_t drawBoundaries = 1;
    uint8_t fillWaterWhite = 0;
    uint8_t presentationMode = 0;
    uint16_t safetyContour = 0;
    tString chartName;  // the chosen chart set's catalogue name; empty for none
};

// Chart categories of a map window (flags 0..7).
enum : int32_t {
    kChartCoastline = 0,
    kChartText = 1,
    kChartDepthContours = 2,
    kChartNavAids = 3,
    kChartPorts = 4,
    kChartTidesShown = 5,
    kChartTideBoxes = 6,
    kChartSoundings = 7,
    kChartCategoryCount = 8,
};

// The chart maker's category group in the map category settings and the
// categories under it, as Map Categories Drawn lists and switches them.
inline constexpr const char* kChartCategory = "Vector Charts";
inline constexpr const char* kChartSubcategories[] = {"Coastline", "Text", "Depth Contours", "Nav Aids",
                                                      "Ports", "Tides & Currents", "Spot Soundings"};

// One drawing job as the adapter sees it.
struct tChartJob {
    int32_t window = 0;   // map window (view slot)
    int32_t context = 2;  // chart context index
    const tMapViewport* viewport = nullptr;
    tCountedHandle surface;  // the window's screen surface
    tView* view = nullptr;   // the job's view (icons, symbols)
    const uint8_t* cancelled = nullptr;
    uint8_t* overZoomed = nullptr;
    uint8_t* categories = nullptr;  // kChartCategoryCount flags
    int32_t depthUnit = 2;          // 0 feet, 1 fathoms, else metres
    int32_t language = 0;           // the UI language slot (0 English .. 10 Finnish)
    bool intermediateUpdate = false;
    bool fill = false;
    tMapDrawJob* mapJob = nullptr;  // the maps' own job (their station boxes draw on it)
};

// The state of a chart station now, as its station box shows it: a tide
// station's kinds and heights of now, high and low water; a current
// station's kind in kinds[0], its speed and direction in values[0], [1].
struct tChartStationState {
    bool tide = true;
    int32_t kinds[3] = {};
    float values[3] = {};
};

struct tChartHost {
    bool (*windowOptions)(int32_t window, tChartWindowOptions& out) = nullptr;
    // The maps' chart workspace: made on first use, given back, asked after.
    bool (*makeWorkspace)() = nullptr;
    void (*releaseWorkspace)() = nullptr;
    bool (*workspaceHeld)() = nullptr;
    // The sine table (15,709 doubles) and the two work areas.
    void (*workspaceBlocks)(double*& sines, uint8_t*& areaA, uint8_t*& areaB) = nullptr;
    // Fills the adapter's view of a job; false when the job has no window.
    bool (*describeJob)(tMapDrawJob& job, tChartJob& out) = nullptr;
    // The maps' tide and current station boxes: whether the box of a
    // station at a window pixel fits the window, and drawing it there.
    bool (*stationBoxFits)(const tMapDrawJob& job, tScreenPoint at, bool tide) = nullptr;
    void (*drawStationBox)(tMapDrawJob& job, tScreenPoint at, const tChartStationState& state) = nullptr;
    // A chart set file found damaged (its catalogue name): the maps name it
    // to the user, once per run.
    void (*damagedChartSet)(const tString& name) = nullptr;
    // The chart set in use found damaged (its catalogue file id and name):
    // the maps name it and leave it out from then on, loading again; the
    // scan asks which sets they leave out.
    void (*damagedChartSetInUse)(int32_t fileId, const tString& name) = nullptr;
    bool (*chartSetLeftOut)(int32_t fileId, const tString& name) = nullptr;
};

// The chart texts' language for a UI language slot: the two code bytes
// its entry in a chart's language table carries ("en", "fr", "de", ...),
// set in the engine for the texts read next.
void SetChartTextLanguageOfSlot(int32_t language);

void InstallChartHost(const tChartHost& host);
[[nodiscard]] const tChartHost& ChartHost();

// The map options of a window through the host (defaults without one).
[[nodiscard]] tChartWindowOptions ChartWindowOptions(int32_t window);
