// How the chart engine's bytes come off the cards: the table of the chosen
// chart set's files, the three reader channels (one per chart context),
// the in-memory chart block, the 200-byte chart-set entries, and the chart
// set open that fills them from a set file (docs/chart-format.md).
//
// A chart context serves one user at a time: the first read through a
// channel takes the channel's lock, CloseChartChannel gives it back.
#pragma once

#include <cstdint>
#include <vector>

#include "charts/engine/card_reader.h"
#include "charts/engine/map_context.h"
#include "foundation/shared_ref.h"

inline constexpr int32_t kChartChannelCount = 3;

struct tChartFileEntry {
    int32_t fileNumber = -1;  // catalogue file id
    int32_t baseOffset = 0;   // where the chart data begins in the file
    uint8_t formatFlag = 0;   // 1 second format, 0 first format
    // A chart file held in memory instead of on a card (the fuzz target's
    // and tests' files): its bytes and their count.
    tSharedRef<uint8_t> memory;
    int32_t memoryLength = 0;
};

// Replaces the chart file table (the chart set scan does); the chart-set
// entries and the in-memory block go with it.
void SetChartFileTable(const std::vector<tChartFileEntry>& entries);
[[nodiscard]] int32_t ChartFileCount();
[[nodiscard]] tChartFileEntry ChartFileAt(int32_t index);

// Closes the channel's stream: position 0, no file; releases the chart
// context's lock when the caller holds it. Every adapter entry point ends
// with it, so damage the engine noted in its work is reported here.
void CloseChartChannel(int32_t channel);
// When the engine noted damaged chart data, names the chart set in use to
// the user through the host, which names a file once per run and leaves
// the set out from then on (the maps load again without it).
void ReportNotedChartDamage();
// Takes the channel's lock now, ahead of its first read, so that a unit of
// work that begins with a chart choice holds the context from its start.
void HoldChartChannel(int32_t channel);

// The chart-set entry type byte of each format.
inline constexpr uint8_t kChartSetTypeFirst = 0;
inline constexpr uint8_t kChartSetTypeFirstAlt = 1;
inline constexpr uint8_t kChartSetTypeSecond = 2;

// True for a set file name of the second format: "nv2" in the lower-cased
// name at a position after the first character.
[[nodiscard]] bool IsSecondFormatName(const char* name);

// Opens chart set `index` of the table (its file number and format flag
// set): reads the set header, fills the entry's base offset, the 200-byte
// chart-set entry, the chart list entry and, for the second format, the
// in-memory chart block. False, logged, when the file is not of its
// format (signature, container mark), is shorter than it states, its set
// header is missing or its type disagrees with the format the name gave,
// or the chart data or memory window lie outside the file (a length that
// the second format's chart data repeats must agree).
bool OpenChartSetFile(int32_t index, swkChartFileRef* listEntry);

// Bytes in the in-memory chart block of chart set `index`.
[[nodiscard]] int32_t ChartMemoryBlockSize(int32_t index);

// Reads the file table channel-free (tests compare reads with it).
[[nodiscard]] int32_t ChartChannelPosition(int32_t channel);
[[nodiscard]] int32_t ChartChannelFile(int32_t channel);
// How many times a channel's stream was opened or moved (a seek), for the
// tests that show sequential reads cost no seek.
[[nodiscard]] int64_t ChartChannelSeeks(int32_t channel);
