// Chart files held in memory as the adapter's file table entries, and a
// second-format map context over one of them set up by hand: the view's
// fields the feature walk reads, without a map choice.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "charts/adapter/chart_card_access.h"
#include "charts/engine/map_context.h"

// Makes `files` the chart file table, each as chart data from its first
// byte (set files are opened with OpenChartSetFile after this).
inline void UseMemoryCharts(const std::vector<std::vector<uint8_t>>& files, uint8_t format = 1)
{
    std::vector<tChartFileEntry> table;
    for (const std::vector<uint8_t>& bytes : files) {
        tChartFileEntry entry;
        entry.formatFlag = format;
        entry.memory = tSharedRef<uint8_t>::NewArray(int32_t(bytes.size()) + 1);
        if (!bytes.empty()) std::memcpy(entry.memory.Get(), bytes.data(), bytes.size());
        entry.memoryLength = int32_t(bytes.size());
        table.push_back(entry);
    }
    SetChartFileTable(table);
}

// A view of a map whose lower-left corner lies at engine metres (0, 0), one
// native pixel a metre: the fields the walk reads, set directly.
struct tHandView {
    int32_t file = 0;
    int32_t layers = 0;       // layer section position
    int32_t h = 0;            // relative zoom
    int32_t originX = 0, originY = 0;  // native pixels
    int32_t widthPx = 1024, heightPx = 768;
    int32_t rangeCode = 3;
    wkMetrePoint innerLow{0, 0}, innerHigh{0, 0};

    CwkMapContext Make() const
    {
        CwkMapContext m;
        InitEmptyMapContext(&m, widthPx, heightPx);
        m.header.chartFile = file;
        m.header.sections[3] = layers;
        m.header.zoomInLevels = 12;
        m.level = 12 + h;
        m.relativeZoom = h;
        m.origin = {originX << 12, originY << 12};
        m.nativeOriginX = originX;
        m.nativeOriginY = originY;
        m.nativeViewWidth = h >= 0 ? widthPx << h : widthPx >> -h;
        m.nativeViewHeight = h >= 0 ? heightPx << h : heightPx >> -h;
        m.viewPixelWidth = widthPx;
        m.viewPixelHeight = heightPx;
        m.rangeCode = rangeCode;
        m.innerLowerLeftMetres = innerLow;
        m.innerUpperRightMetres = innerHigh;
        m.metresPerUnitX = m.metresPerUnitY = 1.0 / 4096;
        return m;
    }
};
