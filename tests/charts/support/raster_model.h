// A slow per-pixel model of the chart picture for the raster tests: one byte
// per pixel, memory row 0 at the top, and the drawing rules applied pixel by
// pixel, against which the word-wise primitives are checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "charts/raster/wk_raster.h"

struct RasterPicture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> words;
    wkBitmap bm;

    RasterPicture(int32_t w, int32_t h);
    uint8_t At(int32_t x, int32_t row) const { return GetPixelRaw(&bm, x, row); }
    // Pixels of the picture, one byte each, row 0 first.
    std::vector<uint8_t> Pixels() const;
    void FillNoise(uint32_t seed);
};

struct PixelModel {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> px;

    explicit PixelModel(const RasterPicture& from);
    uint8_t& At(int32_t x, int32_t row) { return px[static_cast<size_t>(row) * width + x]; }
    void Put(int32_t x, int32_t row, uint8_t colour, int op);
    void Span(int32_t x, int32_t row, int32_t length, uint8_t colour, int op);
    // Bresenham from (a, b) towards (c, d), the end excluded.
    static std::vector<std::pair<int32_t, int32_t>> Line(int32_t a, int32_t b, int32_t c, int32_t d);
};

uint8_t ModelCombine(uint8_t pixel, uint8_t colour, int op);

// First differing pixel as text, empty when equal.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int32_t width);
