// Glyph image copies, many pixels of a row at a time.
#include "graphics/glyph_blit.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// N pixels as one value of the compiler's vector extension: the operators
// below work on every byte at once (SSE2 or NEON registers where the
// machine has them).
template <int N>
struct tLanes {
    typedef uint8_t type __attribute__((vector_size(N)));
};

// Every lane v.
template <int N>
typename tLanes<N>::type Splat(uint8_t v)
{
    typename tLanes<N>::type r;
    std::memset(&r, v, N);
    return r;
}

// A pass's substitution, every lane alike; kBody and kOutline tell whether
// the pass draws body and outline pixels, kPlaceholders that the image holds
// no palette pixels (every pixel is 253, 254 or 255).
template <int N, bool kPlaceholders, bool kBody, bool kOutline>
struct tSubstitution {
    using tV = typename tLanes<N>::type;
    tV bodyColour;
    tV outlineColour;

    explicit tSubstitution(const tGlyphPass& pass)
        : bodyColour(Splat<N>(static_cast<uint8_t>(pass.body))),
          outlineColour(Splat<N>(static_cast<uint8_t>(pass.outline)))
    {
    }

    // One group of N pixels: image pixels p over picture pixels q.
    tV operator()(tV p, tV q) const
    {
        tV r = q;  // 253, 254 and 255 keep the picture...
        if constexpr (!kPlaceholders) {
            const tV keep = reinterpret_cast<tV>(p >= kPixelOutline);
            r = (p & ~keep) | (q & keep);
        }
        if constexpr (kBody) {  // ...unless the pass draws them
            const tV body = reinterpret_cast<tV>(p == kPixelBody);
            r = (r & ~body) | (bodyColour & body);
        }
        if constexpr (kOutline) {
            const tV outline = reinterpret_cast<tV>(p == kPixelOutline);
            r = (r & ~outline) | (outlineColour & outline);
        }
        return r;
    }
};

template <int N>
inline typename tLanes<N>::type Load(const uint8_t* p)
{
    typename tLanes<N>::type v;
    std::memcpy(&v, p, N);
    return v;
}

// A row of n >= N pixels in groups of N. Where N does not divide n, the
// last group ends at the row's end and overlaps the one before it: it is
// worked out from the picture before any group of the row is stored (so that
// no load waits for a store it half overlaps) and stored last, giving the
// overlapped pixels the same values again (each pixel's result depends only
// on its image pixel and the picture's pixel before the copy). No byte
// outside the row is read or written.
template <int N, class tSubstitute>
inline void BlitGroups(uint8_t* d, const uint8_t* s, int32_t n, const tSubstitute& substitute)
{
    using tV = typename tLanes<N>::type;
    const int32_t whole = n - n % N;
    auto groups = [&] {
        for (int32_t i = 0; i < whole; i += N) {
            const tV r = substitute(Load<N>(s + i), Load<N>(d + i));
            std::memcpy(d + i, &r, N);
        }
    };
    if (whole == n) {
        groups();
        return;
    }
    const tV last = substitute(Load<N>(s + n - N), Load<N>(d + n - N));
    groups();
    std::memcpy(d + n - N, &last, N);
}

// The part of an image that one copy writes: its rows top..bottom and
// columns first..last, to the surface rows from `row` on (the one of image
// row top) with column 0 of the image at x.
struct tBlitJob {
    uint8_t* row;
    intptr_t surfaceStride;
    const tGlyphImage& image;
    int32_t first;
    int32_t last;
    int32_t top;
    int32_t bottom;
    int32_t x;
    const tGlyphPass& pass;
};

// The job's rows in groups of N pixels (at least N columns).
template <int N, bool kPlaceholders, bool kBody, bool kOutline>
void BlitRows(const tBlitJob& job)
{
    const tSubstitution<N, kPlaceholders, kBody, kOutline> substitute(job.pass);
    const uint8_t* s = job.image.pixels + static_cast<intptr_t>(job.top) * job.image.stride + job.first;
    uint8_t* d = job.row + (job.x + job.first);
    const int32_t n = job.last - job.first + 1;
    for (int32_t row = job.top; row <= job.bottom; ++row, s += job.image.stride, d += job.surfaceStride) {
        BlitGroups<N>(d, s, n, substitute);
    }
}

// BlitRows for the job's width (groups of 16, 8 or 4), image and pass.
template <bool kPlaceholders, bool kBody, bool kOutline>
void BlitRowsOfKinds(const tBlitJob& job)
{
    const int32_t width = job.last - job.first + 1;
    if (width >= 16) {
        BlitRows<16, kPlaceholders, kBody, kOutline>(job);
    } else if (width >= 8) {
        BlitRows<8, kPlaceholders, kBody, kOutline>(job);
    } else {
        BlitRows<4, kPlaceholders, kBody, kOutline>(job);
    }
}

template <bool kPlaceholders>
void BlitRowsOfPass(const tBlitJob& job)
{
    const bool body = job.pass.body >= 0;
    const bool outline = job.pass.outline >= 0;
    if (body && outline) {
        BlitRowsOfKinds<kPlaceholders, true, true>(job);
    } else if (body) {
        BlitRowsOfKinds<kPlaceholders, true, false>(job);
    } else if (outline) {
        BlitRowsOfKinds<kPlaceholders, false, true>(job);
    } else {
        BlitRowsOfKinds<kPlaceholders, false, false>(job);
    }
}

// The bounds of the pixels of one kind, grown pixel by pixel.
struct tGlyphKindBounds {
    int32_t left = INT32_MAX;
    int32_t right = -1;
    int32_t top = INT32_MAX;
    int32_t bottom = -1;

    void Add(int32_t first, int32_t last, int32_t y)
    {
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    tGlyphKindBounds With(const tGlyphKindBounds& b) const
    {
        return {std::min(left, b.left), std::max(right, b.right), std::min(top, b.top), std::max(bottom, b.bottom)};
    }
    tGlyphInk Ink() const
    {
        if (right < 0) return {0, 0, 0, 0};
        return {static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right - left + 1),
                static_cast<int16_t>(bottom - top + 1)};
    }
};

// The bounds of the palette, body and outline pixels of the image.
struct tImageBounds {
    tGlyphKindBounds palette;
    tGlyphKindBounds body;
    tGlyphKindBounds outline;
};

tImageBounds FindImageBounds(const tGlyphImage& image)
{
    tImageBounds b;
    const uint8_t* row = image.pixels;
    for (int32_t y = 0; y < image.height; ++y, row += image.stride) {
        // The first and last column of each kind in the row.
        int32_t first[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
        int32_t last[3] = {-1, -1, -1};
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t p = row[x];
            const int kind = p < kPixelOutline ? 0 : p == kPixelBody ? 1 : p == kPixelOutline ? 2 : -1;
            if (kind < 0) continue;
            first[kind] = std::min(first[kind], x);
            last[kind] = x;
        }
        tGlyphKindBounds* kinds[3] = {&b.palette, &b.body, &b.outline};
        for (int k = 0; k < 3; ++k) {
            if (last[k] >= 0) kinds[k]->Add(first[k], last[k], y);
        }
    }
    return b;
}

}  // namespace

tGlyphScan ScanGlyphImage(const tGlyphImage& image)
{
    const tImageBounds b = FindImageBounds(image);
    return {b.palette.right < 0, b.palette.With(b.body).Ink(), b.palette.With(b.outline).Ink()};
}

bool HoldsPlaceholdersOnly(const tGlyphImage& image)
{
    return FindImageBounds(image).palette.right < 0;
}

tGlyphInk FindGlyphInk(const tGlyphImage& image, const tGlyphPass& pass)
{
    const tImageBounds b = FindImageBounds(image);
    tGlyphKindBounds changed = b.palette;
    if (pass.body >= 0) changed = changed.With(b.body);
    if (pass.outline >= 0) changed = changed.With(b.outline);
    return changed.Ink();
}

void BlitGlyphImage(const tGraphicsContext& c, const tPixelArea& a, const tGlyphImage& image, int32_t x, int32_t y,
                    const tGlyphPass& pass)
{
    // The image columns and rows inside the area.
    const int32_t first = std::max(a.left - x, 0);
    const int32_t last = std::min(a.right - x, image.width - 1);
    const int32_t top = std::max(a.top - y, 0);
    const int32_t bottom = std::min(a.bottom - y, image.height - 1);
    if (first > last || top > bottom) return;
    const intptr_t surfaceStride = c.surface.stride;
    const tBlitJob job{c.Pixels() + static_cast<intptr_t>(y + top) * surfaceStride, surfaceStride, image, first, last,
                       top, bottom, x, pass};
    if (last - first + 1 < 4) {
        const uint8_t* s = image.pixels + static_cast<intptr_t>(top) * image.stride;
        uint8_t* d = job.row;
        for (int32_t row = top; row <= bottom; ++row, s += image.stride, d += surfaceStride) {
            for (int32_t i = first; i <= last; ++i) PutGlyphPixel(d + (x + i), s[i], pass);
        }
    } else if (image.placeholdersOnly) {
        BlitRowsOfPass<true>(job);
    } else {
        BlitRowsOfPass<false>(job);
    }
}
