/*
 * Packs a column of fixed-point sonar samples into a record of fixed byte size and unpacks it
 * again. The encoder transforms each block, ranks the coefficients of the whole column in one
 * list, merges the smallest into zero runs until a size estimate fits, and writes the scale, value
 * bytes and run bytes in position order. The decoder refills those positions, inverts the
 * transform and reduces the values to bytes. Both sides go through TransformWith, so a change to
 * its taps, shifts or step order also changes what stored records decode to.
 */
#include "foundation/wavelet.h"

#include <algorithm>
#include <cstring>

#include "foundation/heap.h"
#include "foundation/streams.h"

namespace {

// Filter taps in 1/256: smooth h and detail g.
constexpr int64_t kH0 = 124, kH1 = 214, kH2 = 57, kH3 = -32;
// The detail taps are the smooth ones reversed with every second sign flipped: h3, -h2, h1, -h0.
// They sum to 1 and the smooth taps to 363, so a flat stretch of 256 gives detail 1 and smooth
// 363.
constexpr int64_t kG0 = -32, kG1 = -57, kG2 = 214, kG3 = -124;

// Largest sample value in 24.8 fixed point the encoder accepts (just under
// 256); it bounds the coefficients as kWaveletMaxScale states.
constexpr int32_t kMaxSampleValue = 65535;

// A run byte of 255 stands for this many zeros.
constexpr int32_t kFullRun = 128;

// Heap block freed when the holder goes out of scope.
class tScratch {
public:
    explicit tScratch(uint32_t bytes) : mBlock(MemAlloc(bytes)) {}
    ~tScratch() { MemFree(mBlock); }
    tScratch(const tScratch&) = delete;
    tScratch& operator=(const tScratch&) = delete;
    template <class T>
    T* As() const
    {
        return static_cast<T*>(mBlock);
    }
    explicit operator bool() const { return mBlock != nullptr; }

private:
    void* mBlock;
};

// Sums run in 64 bits: a damaged record may carry coefficients whose filter
// sums pass 32 bits before the shift. The shifted result of any record with a
// scale up to kWaveletMaxScale fits 32 bits again.
void StepInto(const int32_t* x, int32_t n, bool forward, int32_t* out)
{
    const int32_t half = n / 2;
    if (forward) {
        for (int32_t k = 0; k < half; ++k) {
            // Only the last pairs reach past the end and wrap.
            const bool wraps = 2 * k + 3 >= n;
            const int64_t a = x[2 * k];
            const int64_t b = x[2 * k + 1];
            const int64_t c = x[wraps ? (2 * k + 2) % n : 2 * k + 2];
            const int64_t d = x[wraps ? (2 * k + 3) % n : 2 * k + 3];
            out[k] = static_cast<int32_t>((kH0 * a + kH1 * b + kH2 * c + kH3 * d) >> 8);
            out[half + k] = static_cast<int32_t>((kG0 * a + kG1 * b + kG2 * c + kG3 * d) >> 8);
        }
    } else {
        for (int32_t k = 0; k < half; ++k) {
            // In the forward pass the pair before this one also read these two values, through its
            // third and fourth taps, so its outputs are needed here; for k = 0 that is the last
            // pair, which wrapped. The squares of the taps sum to 65445, near 256 x 256, so two
            // shifts by 8 restore the input closely but not exactly.
            const int32_t prev = (k == 0) ? half - 1 : k - 1;
            const int64_t s = x[k];
            const int64_t d = x[half + k];
            const int64_t sp = x[prev];
            const int64_t dp = x[half + prev];
            out[2 * k] = static_cast<int32_t>((kH0 * s + kG0 * d + kH2 * sp + kG2 * dp) >> 8);
            out[2 * k + 1] = static_cast<int32_t>((kH1 * s + kG1 * d + kH3 * sp + kG3 * dp) >> 8);
        }
    }
}

void StepWith(int32_t* values, int32_t n, bool forward, int32_t* scratch)
{
    StepInto(values, n, forward, scratch);
    // Only whole pairs are copied back: for an odd n StepInto leaves the last scratch entry unset,
    // and the last value stays as it was.
    std::memcpy(values, scratch, sizeof(int32_t) * static_cast<size_t>(2 * (n / 2)));
}

// Step lengths of a full transform: n, n/2, ... down to the first below 8.
int32_t StepLengths(int32_t n, int32_t* lengths)
{
    int32_t count = 0;
    if (n <= 3) return 0;
    for (int32_t len = n;; len /= 2) {
        lengths[count++] = len;
        if (len < 8) break;
    }
    return count;
}

void TransformWith(int32_t* values, int32_t n, bool forward, int32_t* scratch)
{
    int32_t lengths[32];
    const int32_t levels = StepLengths(n, lengths);
    if (forward) {
        for (int32_t i = 0; i < levels; ++i) StepWith(values, lengths[i], true, scratch);
    } else {
        // The inverse starts at the shortest length, because each longer step needs as its smooth
        // half the result of the shorter one.
        for (int32_t i = levels - 1; i >= 0; --i) StepWith(values, lengths[i], false, scratch);
    }
}

bool ValidCount(int32_t count)
{
    // The limit of 32 x 1024 = 32768 values makes 32767 the highest position and the longest run,
    // which is just what the int16_t fields of the work list can hold.
    return count > 0 && count % kWaveletBlock == 0 && count <= 32 * kWaveletBlock;
}

// Union-find over positions: a kept position owns itself, a dropped one
// points towards the kept position whose run covers it.
int32_t FindKept(int32_t* owner, int32_t p)
{
    int32_t root = p;
    while (owner[root] != root) root = owner[root];
    while (owner[p] != root) {
        const int32_t next = owner[p];
        owner[p] = root;
        p = next;
    }
    return root;
}

int64_t Magnitude(int32_t v)
{
    return v < 0 ? -static_cast<int64_t>(v) : v;
}

}  // namespace

bool CompareMagnitudeDescending(const tWaveletCoefficient& a, const tWaveletCoefficient& b)
{
    if (a.magnitude != b.magnitude) return a.magnitude > b.magnitude;
    // std::sort may reorder equal elements, so without this tie-break the choice of dropped
    // coefficients, and with it the record, could depend on the library.
    return a.position < b.position;
}

void StretchSonarSamples(int32_t sourceLength, const uint8_t* source, int32_t targetLength, int32_t* values)
{
    if (targetLength <= 0) return;
    if (sourceLength <= 0 || source == nullptr) {
        std::fill(values, values + targetLength, 0);
        return;
    }
    const int64_t a = sourceLength;
    const int64_t m = targetLength;
    int64_t acc = 0;
    // Each source byte adds m and each output takes a, all in whole numbers. From 2 bytes to 5
    // values, acc runs 5, 3, 1 for the first byte (two copies) and 6, 4, 2, 0 for the second
    // (three copies).
    if (a < m) {
        int32_t out = 0;
        for (int32_t i = 0; i < sourceLength; ++i) {
            acc += m;
            do {
                if (out < targetLength) values[out++] = source[i] * 256;
                acc -= a;
            } while (acc >= a);
        }
    } else {
        // From 5 bytes to 2 values, the first output takes source[0], acc runs 5, 3, 1 while in
        // moves to 2, and the second takes source[2]. Equal lengths also come here and copy one to
        // one.
        int32_t in = 0;
        for (int32_t out = 0; out < targetLength; ++out) {
            values[out] = source[in] * 256;
            acc += a;
            do {
                ++in;
                acc -= m;
            } while (acc >= m);
        }
    }
}

bool WaveletStep(int32_t* values, int32_t n, bool forward)
{
    if (n < 4) return true;
    if (n <= kWaveletBlock) {
        int32_t scratch[kWaveletBlock];
        StepWith(values, n, forward, scratch);
        return true;
    }
    tScratch scratch(sizeof(int32_t) * static_cast<uint32_t>(n));
    if (!scratch) return false;
    StepWith(values, n, forward, scratch.As<int32_t>());
    return true;
}

bool WaveletTransform(int32_t* values, int32_t n, bool forward)
{
    if (n <= 3) return true;
    if (n <= kWaveletBlock) {
        int32_t scratch[kWaveletBlock];
        TransformWith(values, n, forward, scratch);
        return true;
    }
    tScratch scratch(sizeof(int32_t) * static_cast<uint32_t>(n));
    if (!scratch) return false;
    TransformWith(values, n, forward, scratch.As<int32_t>());
    return true;
}

tWaveletStatus EncodeWaveletColumn(int32_t* values, int32_t count, int32_t budget, tBufferedStream& stream)
{
    if (!ValidCount(count) || budget < 4 || values == nullptr) return tWaveletStatus::BadArgument;
    for (int32_t i = 0; i < count; ++i) {
        if (values[i] < -kMaxSampleValue || values[i] > kMaxSampleValue) return tWaveletStatus::BadArgument;
    }

    const uint32_t n = static_cast<uint32_t>(count);
    tScratch listBlock(n * sizeof(tWaveletCoefficient));
    tScratch rankBlock(n * sizeof(int32_t));
    tScratch ownerBlock(n * sizeof(int32_t));
    tScratch runBlock(n * sizeof(int32_t));
    if (!listBlock || !rankBlock || !ownerBlock || !runBlock) return tWaveletStatus::NoMemory;
    tWaveletCoefficient* list = listBlock.As<tWaveletCoefficient>();
    int32_t* rank = rankBlock.As<int32_t>();
    int32_t* owner = ownerBlock.As<int32_t>();
    int32_t* run = runBlock.As<int32_t>();

    budget -= 4;  // the scale

    int32_t scratch[kWaveletBlock];
    for (int32_t b = 0; b < count; b += kWaveletBlock) TransformWith(values + b, kWaveletBlock, true, scratch);

    for (int32_t p = 0; p < count; ++p) {
        list[p] = {static_cast<int32_t>(Magnitude(values[p])), 0, static_cast<int16_t>(p)};
    }
    std::sort(list, list + count, CompareMagnitudeDescending);
    for (int32_t r = 0; r < count; ++r) {
        const int32_t p = list[r].position;
        rank[p] = r;
        owner[p] = p;
        run[p] = 0;
    }

    // Drop the smallest coefficients until the size estimate fits. A dropped
    // coefficient joins the run of the nearest kept one before it. The
    // estimate is the historical one (it is not exact for runs that cross a
    // multiple of 128); the writer below still never passes the budget.
    int32_t estimate = count;
    for (int32_t r = count - 1; r >= 0 && budget < estimate; --r) {
        const int32_t e = list[r].position;
        // Position 0 is always kept: no earlier position could take it into its run, and e - 1
        // would index before the array.
        if (e == 0) continue;
        const int32_t f = FindKept(owner, e - 1);
        const int32_t h = run[f];
        const int32_t l = run[e];
        // The change in bytes when e and its run l join the run h. With h = 0, l = 0 it is 0, as a
        // run byte replaces the value byte; with h = 1, l = 0 it is -1, as the present run byte
        // just grows; with h = 3, l = 2 it is 0 - 1 - 1 = -2, as a value byte and a run byte
        // disappear.
        estimate += ((h % kFullRun) + l + 1) / kFullRun - (l + kFullRun - 1) / kFullRun - (h > 0 ? 1 : 0);
        run[f] = h + l + 1;
        owner[e] = f;
    }
    for (int32_t p = 0; p < count; ++p) list[rank[p]].run = static_cast<int16_t>(run[p]);

    // The largest magnitude sets the scale: 6300 gives 100, and a coefficient of 250 is then
    // stored as 2, byte 66.
    int32_t scale = list[0].magnitude / 63;
    if (scale == 0) scale = 1;
    stream.WriteI32(scale);

    int32_t p = 0;
    while (budget > 0) {
        if (p >= count) {
            while (budget > 0) {
                stream.WriteU8(0);
                --budget;
            }
            break;
        }
        // Because the scale is rounded down, a quotient can pass 63: a largest magnitude of 125
        // gives scale 1, and 125 is clamped to 63. The byte thus stays in 1..127, apart from run
        // bytes and the padding zero.
        const int32_t q = std::clamp(values[p] / scale, -63, 63);
        stream.WriteU8(static_cast<uint8_t>(64 + q));
        --budget;
        const int32_t r = run[p];
        if (budget >= 1) {
            int32_t full = r / kFullRun;
            while (full > 0 && budget >= 2) {
                stream.WriteU8(255);
                --budget;
                --full;
            }
            if (r % kFullRun != 0) {
                stream.WriteU8(static_cast<uint8_t>(127 + r % kFullRun));
                --budget;
            }
        }
        p += r + 1;
    }
    return StreamOverflowed(stream) ? tWaveletStatus::StreamFull : tWaveletStatus::Ok;
}

tWaveletStatus DecodeWaveletColumn(tBufferedStream& stream, int32_t recordBytes, int32_t count, uint8_t* samples)
{
    if (!ValidCount(count) || samples == nullptr) return tWaveletStatus::BadArgument;
    std::memset(samples, 0, static_cast<size_t>(count));
    if (recordBytes < 4) return tWaveletStatus::BadArgument;

    int32_t scale = 0;
    if (!ReadChecked(stream, scale)) return tWaveletStatus::Truncated;
    int32_t left = recordBytes - 4;

    tScratch valueBlock(static_cast<uint32_t>(count) * sizeof(int32_t));
    if (!valueBlock) return tWaveletStatus::NoMemory;
    int32_t* values = valueBlock.As<int32_t>();

    // A bad scale does not stop the reading: the record is still consumed to its end, which leaves
    // the stream at whatever follows it, and the zero factor keeps the products from overflowing.
    const bool scaleOk = scale >= 1 && scale <= kWaveletMaxScale;
    int32_t i = 0;
    while (i < count && left > 0) {
        uint8_t b = 0;
        if (!ReadChecked(stream, b)) return tWaveletStatus::Truncated;
        --left;
        if (b >= 128) {
            const int32_t zeros = std::min<int32_t>(b - 127, count - i);
            std::fill(values + i, values + i + zeros, 0);
            i += zeros;
        } else {
            values[i++] = (b - 64) * (scaleOk ? scale : 0);
        }
    }
    std::fill(values + i, values + count, 0);
    while (left > 0) {
        uint8_t b = 0;
        if (!ReadChecked(stream, b)) return tWaveletStatus::Truncated;
        --left;
    }
    if (!scaleOk) return tWaveletStatus::BadScale;

    int32_t scratch[kWaveletBlock];
    for (int32_t b = 0; b < count; b += kWaveletBlock) TransformWith(values + b, kWaveletBlock, false, scratch);

    for (int32_t k = 0; k < count; ++k) {
        const int32_t v = values[k];
        // Dropped and rounded coefficients can push a value outside the sample range, so both ends
        // are clamped: 2047 gives 0, 2048 gives 8, and 65536 gives 255.
        samples[k] = v <= 2047 ? 0 : (v < 65536 ? static_cast<uint8_t>(v >> 8) : 255);
    }
    return tWaveletStatus::Ok;
}
