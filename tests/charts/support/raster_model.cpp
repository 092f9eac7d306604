/*
 * Keeps a test picture in two forms: packed 32-bit words behind a wkBitmap, and one byte per
 * pixel. A PixelModel copies its start state from a RasterPicture, so both begin equal; after that
 * each is drawn on separately. Span draws through Put, which clips and combines, and
 * FirstDifference reports where the two byte arrays part.
 */
#include "charts/support/raster_model.h"

#include <cstdlib>
#include <random>

// Each row takes whole words of eight pixels, so a width of 9 needs two words per row. The words
// must exist before InitBitmap is given their address.
RasterPicture::RasterPicture(int32_t w, int32_t h) : width(w), height(h), words(static_cast<size_t>((w + 7) / 8) * h)
{
    InitBitmap(&bm, w, h, words.data());
}

std::vector<uint8_t> RasterPicture::Pixels() const
{
    std::vector<uint8_t> out(static_cast<size_t>(width) * height);
    for (int32_t r = 0; r < height; ++r)
        for (int32_t x = 0; x < width; ++x) out[static_cast<size_t>(r) * width + x] = At(x, r);
    return out;
}

void RasterPicture::FillNoise(uint32_t seed)
{
    std::mt19937 rng(seed);
    // A given seed yields the same picture on every run. Padding beyond the width is filled with
    // noise too.
    for (auto& w : words) w = rng();
}

PixelModel::PixelModel(const RasterPicture& from) : width(from.width), height(from.height), px(from.Pixels()) {}

uint8_t ModelCombine(uint8_t pixel, uint8_t colour, int op)
{
    // With pixel 5 and colour 3, op 8 gives 1, op 16 gives 7 and op 24 gives 6.
    switch (op) {
    case 0: return colour;
    case 8: return pixel & colour;
    case 16: return pixel | colour;
    case 24: return pixel ^ colour;
    default: return pixel;
    }
}

void PixelModel::Put(int32_t x, int32_t row, uint8_t colour, int op)
{
    // Clipping per pixel lets Span run over the edges.
    if (x < 0 || x >= width || row < 0 || row >= height) return;
    At(x, row) = ModelCombine(At(x, row), colour, op);
}

void PixelModel::Span(int32_t x, int32_t row, int32_t length, uint8_t colour, int op)
{
    // A negative length runs left and includes x: x 10 with length -3 becomes x 8 with length 3,
    // pixels 8 to 10.
    if (length < 0) {
        x += length + 1;
        length = -length;
    }
    for (int32_t i = 0; i < length; ++i) Put(x + i, row, colour, op);
}

std::vector<std::pair<int32_t, int32_t>> PixelModel::Line(int32_t a, int32_t b, int32_t c, int32_t d)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    const int32_t dx = std::abs(c - a), dy = std::abs(d - b);
    const int32_t sx = c > a ? 1 : -1, sy = d > b ? 1 : -1;
    int32_t x = a, y = b;
    if (dx >= dy) {
        // On a tie (e is 0) the minor axis steps. (0, 0) to (4, 2) gives (0, 0), (1, 1), (2, 1),
        // (3, 2); equal ends give an empty list.
        int32_t e = 2 * dy - dx;
        while (x != c) {
            out.emplace_back(x, y);
            x += sx;
            if (e < 0) e += 2 * dy;
            else e += 2 * (dy - dx), y += sy;
        }
    } else {
        int32_t e = 2 * dx - dy;
        while (y != d) {
            out.emplace_back(x, y);
            y += sy;
            if (e < 0) e += 2 * dx;
            else e += 2 * (dx - dy), x += sx;
        }
    }
    return out;
}

std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int32_t width)
{
    if (got.size() != want.size()) return "sizes differ";
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "pixel (" + std::to_string(i % width) + ", row " + std::to_string(i / width) + ") is " +
                   std::to_string(got[i]) + ", model " + std::to_string(want[i]);
    return {};
}
