// Second-format chart data built byte by byte for the tests, the fuzz
// target's seeds and the benchmark: records {u16 header word, length, data}
// as docs/chart-format.md lays them out. Header-only, free of the test
// framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct tChartBytes {
    std::vector<uint8_t> bytes;

    size_t Size() const { return bytes.size(); }
    void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void U16(uint32_t v)
    {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v)
    {
        U16(v);
        U16(v >> 16);
    }
    void Patch32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    }

    // A record; width 0 picks the narrowest length field. Returns the
    // position of its header.
    size_t Record(uint32_t type, const std::vector<uint8_t>& data, bool mark = true, int width = 0)
    {
        const size_t at = Size();
        if (width == 0) width = data.size() < 256 ? 1 : (data.size() < 65536 ? 2 : 4);
        const uint32_t bits = width == 1 ? 0 : (width == 2 ? 1 : 2);
        U16(type | bits << 6 | (mark ? 0x8000u : 0));
        if (width == 1)
            U8(uint32_t(data.size()));
        else if (width == 2)
            U16(uint32_t(data.size()));
        else
            U32(uint32_t(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return at;
    }
    // The file record with the signature at offset 4 (positions 0..15).
    void FileRecord(uint32_t signature = 0x081273ABu)
    {
        std::vector<uint8_t> d;
        tChartBytes b;
        b.U32(signature);
        b.U32(2);
        b.U32(0);
        Record(1, b.bytes, false, 2);
    }
    // A link record to a position (0xFFFFFFFF ends the chain). Returns the
    // position of its u32, to patch a forward link in later.
    size_t Link(uint32_t to)
    {
        tChartBytes b;
        b.U32(to);
        return Record(0, b.bytes, false) + 3;
    }
    // The file record, the header of one layer of the class byte and the
    // link that ends the chain; the layer's features follow (at 16).
    void OneLayerChart(uint8_t classByte)
    {
        FileRecord();
        tChartBytes h;
        h.U8(classByte), h.U16(0), h.U32(0), h.U32(0), h.U32(0), h.U32(0);
        const size_t layerAt = Record(18, h.bytes);
        Link(0xFFFFFFFFu);
        Patch32(layerAt + 6, uint32_t(Size()));
    }
};

// Little-endian data of fixed fields for a map header record.
struct tMapHeaderFields {
    int32_t minX = -183684, minY = 6509176, maxX = -105758, maxY = 6579365;
    int32_t width = 3896, height = 3509;  // native pixels
    uint16_t kind = 1;
    int32_t layers = 0;

    std::vector<uint8_t> Data() const
    {
        tChartBytes b;
        b.U16(kind);
        b.U16(0);
        b.U32(uint32_t(minX));
        b.U32(uint32_t(minY));
        b.U32(uint32_t(maxX));
        b.U32(uint32_t(maxY));
        b.U16(0);
        b.U16(0);
        b.U32(uint32_t(width));
        b.U32(uint32_t(height));
        b.U16(0);
        b.U16(0);
        for (int i = 0; i < 3; ++i) b.U32(0);
        b.U32(uint32_t(layers));
        return b.bytes;
    }
};

// A text block {first id, last id, entries {id, byte length, bytes}}.
struct tTextEntry {
    uint16_t id;
    std::vector<uint8_t> stored;
};
inline std::vector<uint8_t> TextBlockData(const std::vector<tTextEntry>& entries, uint16_t first, uint16_t last)
{
    tChartBytes b;
    b.U16(first);
    b.U16(last);
    for (const tTextEntry& e : entries) {
        b.U16(e.id);
        b.U16(uint32_t(e.stored.size()));
        b.bytes.insert(b.bytes.end(), e.stored.begin(), e.stored.end());
    }
    return b.bytes;
}
inline std::vector<uint8_t> Narrow(const std::string& s) { return {s.begin(), s.end()}; }
inline std::vector<uint8_t> Wide(const std::string& s)
{
    std::vector<uint8_t> out;
    for (char c : s) {
        out.push_back(uint8_t(c));
        out.push_back(0);
    }
    return out;
}

// A second-format set file around chart data: the set header at 16, the
// chart data at 224, the memory window as given.
inline std::vector<uint8_t> SecondFormatSet(const std::vector<uint8_t>& chart, uint32_t windowStart, uint32_t windowEnd,
                                            uint8_t type = 2, const std::string& title = "Made Set")
{
    tChartBytes f;
    f.U32(16);
    f.U32(0x5354434Eu);
    f.U32(uint32_t(224 + chart.size()));
    f.U32(0);
    f.U16(202);
    f.U8(type);
    f.U8(1);
    f.U16(1);
    f.U32(224);
    f.U32(uint32_t(chart.size()));
    f.U32(windowStart);
    f.U32(windowEnd);
    for (int i = 0; i < 3; ++i) f.U32(0);
    std::string t = title;
    t.resize(20, ' ');
    f.bytes.insert(f.bytes.end(), t.begin(), t.end());
    f.bytes.resize(224, 0);
    f.bytes.insert(f.bytes.end(), chart.begin(), chart.end());
    return f.bytes;
}
