// Hand-made second-format layers for the feature walk's tests: a chart of
// one layer (file record, a layer section of one header, the feature
// records the test adds) and the data of point and outline records.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "charts/chart_bytes.h"
#include "charts/engine/chart_layers.h"

// A chart with one layer: file record (with its length), a layer section
// (one header), then the feature records the test adds, ended by Finish().
struct tLayerChart {
    tChartBytes c;
    size_t firstAt = 0;

    explicit tLayerChart(uint8_t classByte = 90, std::vector<std::pair<uint8_t, swkPresence>> presence = {})
    {
        c.FileRecord();
        tChartBytes h;
        h.U8(classByte);
        h.U16(0);
        h.U32(0);  // first record, patched
        h.U32(0);
        h.U32(0);
        h.U32(0);
        for (auto [key, p] : presence) h.U8(key), h.U32(p.a), h.U32(p.b);
        const size_t at = c.Record(18, h.bytes);
        c.Link(0xFFFFFFFFu);
        firstAt = c.Size();
        c.Patch32(at + 3 + 3, uint32_t(firstAt));
    }
    static constexpr int32_t kSection = 16;
    size_t Add(uint32_t type, const std::vector<uint8_t>& data, uint32_t extraBits = 0)
    {
        const size_t at = c.Record(type, data);
        c.bytes[at + 1] |= uint8_t(extraBits >> 8);
        return at;
    }
    void End() { c.U16(0x8000), c.U8(0); }
    std::vector<uint8_t> Finish()
    {
        c.Patch32(12, uint32_t(c.Size()));
        return c.bytes;
    }
};

// The data of a point record (type 40): sub-type, scale byte, empty blob,
// x, y.
inline std::vector<uint8_t> PointData(uint32_t subType, uint32_t x, uint32_t y, uint32_t scale = 0x0F)
{
    tChartBytes d;
    d.U8(subType), d.U8(scale), d.U8(0), d.U32(x), d.U32(y);
    return d.bytes;
}

// The coordinate data of one part: a start point, code bytes, the end code.
inline std::vector<uint8_t> Part(uint32_t x, uint32_t y, std::vector<uint8_t> codes)
{
    std::vector<uint8_t> out = {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)};
    out.insert(out.end(), codes.begin(), codes.end());
    out.push_back(0);
    return out;
}

// A line or area record (type 32) of the parts given, each {part header
// flags, coordinate data}, with its pixel box; the part data follows the
// layer's end record (AddOutlineParts, after End()).
struct tOutlineRecord {
    uint32_t subType = 3;
    uint32_t box[4] = {0, 0, 100, 100};
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> parts;
    size_t at = 0;
};

inline void AddOutlineRecord(tLayerChart& chart, tOutlineRecord& r)
{
    tChartBytes d;
    for (const uint32_t v : r.box) d.U16(v);
    d.U8(r.subType), d.U8(0x0F), d.U8(0);
    d.U8(uint32_t(r.parts.size()));
    for (size_t i = 0; i < r.parts.size(); ++i) d.U32(0);
    r.at = chart.c.Record(32, d.bytes, true, 1) + 3 + 8 + 4;
}

inline void AddOutlineParts(tLayerChart& chart, const tOutlineRecord& r)
{
    for (size_t i = 0; i < r.parts.size(); ++i) {
        chart.c.Patch32(r.at + 4 * i, uint32_t(chart.c.Size()) | r.parts[i].first);
        chart.c.bytes.insert(chart.c.bytes.end(), r.parts[i].second.begin(), r.parts[i].second.end());
    }
}
