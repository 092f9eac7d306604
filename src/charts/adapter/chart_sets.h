// Which chart set the unit shows and the engine's start-up for it: the scan
// of the cards for the chosen set (or the first usable one), the three chart
// contexts made from it, the chart palette, the chart fonts and the engine's
// line pattern, and the release of the engine's working storage when the
// map windows do not show charts.
//
// Other names of these operations (one body each):
//   | name here           | name the maps use        |
//   | InitChartSupport    | ChartSetUpForMaps        |
#pragma once

#include <cstdint>
#include <optional>

#include "charts/adapter/chart_card_access.h"

#include "charts/engine/chart_choice.h"
#include "charts/engine/wk_types.h"

inline constexpr int32_t kChartContextCount = 3;

// A set file of at most this many bytes is never a chart set.
inline constexpr int32_t kSmallestChartSetBytes = 512;

// The display palette entries that hold the chart palette's 16 colours.
inline constexpr int32_t kChartPaletteFirst = 172;
inline constexpr int32_t kChartPaletteColours = 16;
inline constexpr int32_t kChartPaletteSets = 4;
inline constexpr int32_t kChartPaletteFirstFormat = 3;

// One chart context: the engine's view context and what the adapter keeps
// beside it.
struct tChartContext {
    wkViewContext view;
    int32_t formatFlag = 0;   // 1: the chosen set is of the second format
    int32_t detailUnits = 0;  // units of object detail texts
    int32_t originX = 0;      // engine-bitmap position of the window's area
    int32_t originY = 0;
    wkRotation rotation;
};

// Chart context n (0..2), made with the engine's working storage on first
// use; null for another n or when the workspace cannot be had.
[[nodiscard]] tChartContext* ChartContextAt(int32_t n);

// Called by the maps' reload: with vector charts as window 0's map source,
// scans the cards, installs the chart fonts and loads the chart palette;
// with another source gives the engine's working storage back. True when a
// chart set is held.
bool InitChartSupport();
// Chooses and opens the chart set and makes the three chart contexts from
// it: the chosen set when it is on a card (a damaged one is named to the
// user through the host, and no other set stands in for it), else the first
// set that reads whole (the damaged ones before it are named). A set the
// host leaves out (found damaged in use) is never entered. True when a set
// was entered.
bool ScanChartSets();
// Opens the set file as chart set 0 and makes the three contexts from it
// (none: every context without charts). True when the set opened: its file
// passed the set open and every engine step of the set-up succeeded with at
// least one chart; otherwise every context is left without charts.
bool EnterChartSet(const std::optional<tChartFileEntry>& entry);
// Loads the palette set for the current chart format and display settings;
// writes the display palette only when the set differs from the last one.
void LoadChartPalette();
// The palette set loaded last, -1 before the first.
[[nodiscard]] int32_t LoadedChartPaletteSet();
// The colour c (0..15) of palette set s as 0xRRGGBB.
[[nodiscard]] uint32_t ChartPaletteColour(int32_t set, int32_t c);
// Puts the nine chart fonts into engine font slots 0..8 and defines the
// engine's line pattern 0 on the engine bitmap.
void InstallChartFonts();
// Drops the contexts and gives the engine's working storage back.
void ReleaseChartContexts();

// The chart set the last scan entered: its catalogue file id (-1 none),
// and how many palette writes the adapter has made (tests look at both).
[[nodiscard]] int32_t ScannedChartSetFile();
[[nodiscard]] int32_t ChartPaletteWrites();

// The 4-bit engine bitmap the adapter draws through (1024 x 768 pixels).
inline constexpr int32_t kEngineBitmapWidth = 1024;
inline constexpr int32_t kEngineBitmapHeight = 768;
[[nodiscard]] wkBitmap* AdapterEngineBitmap();
