/*
 * Transforms complex integer data in place with a radix-2 FFT and offers a matching raised-cosine
 * window. Both take their factors from one sine table, built on first use, in which 4096 stands
 * for 1.0.
 */
#include "sonar/sonar_fft.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "foundation/math_util.h"

namespace {

// Quarter period further on gives the cosine; entries up to 196607 are read.
constexpr int32_t kQuarter = 65536;

const int32_t* Table()
{
    static std::vector<int32_t> table;
    static std::once_flag built;
    // call_once lets several threads ask for the table at once while it is filled a single time.
    std::call_once(built, [] {
        table.resize(kFixedFftTableSize);
        for (int32_t k = 0; k < kFixedFftTableSize; ++k) {
            const double angle = static_cast<double>(2 * k) * 2.0 * std::numbers::pi / 524288.0;
            table[k] = RoundDouble(4096.0 * std::sin(angle));
        }
    });
    return table.data();
}

// The product is formed in 64 bits; the shift removes the table's factor of 4096 and rounds
// negative results downward.
inline int32_t MulShift(int32_t a, int32_t b)
{
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 12);
}

// Keeps the low 32 bits, so sums that grow too large wrap around instead of saturating.
inline int32_t Wrap(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

}  // namespace

int32_t FixedFftSine(int32_t k)
{
    return Table()[k];
}

int32_t FixedFft(int32_t* re, int32_t* im, int32_t m)
{
    if (m < 0 || m > kFixedFftMaxOrder) return -1;
    const int32_t* table = Table();
    const int32_t n = 1 << m;

    for (int32_t i = 1, j = 0; i < n; ++i) {
        int32_t k = n;
        do {
            // Finds the highest clear bit of j, counting in bit-reversed order: for n = 8, j runs
            // 4, 2, 6, 1.
            k /= 2;
        } while (j + k > n - 1);
        j = (j & (k - 1)) + k;
        // Swaps a pair once, not back again.
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }

    // The angle step halves as h doubles. There is no scaling between stages, so results can grow
    // up to n times.
    for (int32_t h = 1, e = 17; h < n; h *= 2, --e) {
        for (int32_t i = 0; i < h; ++i) {
            const int32_t s = table[i << e];
            const int32_t c = table[(i << e) + kQuarter];
            for (int32_t l = i; l < n; l += 2 * h) {
                const int32_t q = l + h;
                const int32_t t1 = MulShift(re[q], c);
                const int32_t t2 = MulShift(im[q], -s);
                const int32_t t3 = MulShift(re[q], -s);
                const int32_t t4 = MulShift(im[q], c);
                re[q] = Wrap(static_cast<int64_t>(re[l]) + t2 - t1);
                im[q] = Wrap(static_cast<int64_t>(im[l]) - t3 - t4);
                re[l] = Wrap(static_cast<int64_t>(t1) + re[l] - t2);
                im[l] = Wrap(static_cast<int64_t>(t3) + t4 + im[l]);
            }
        }
    }
    return 0;
}

void FixedFftWindow(int32_t* v, int32_t count)
{
    if (count < 1) return;
    const int32_t* table = Table();
    const int32_t step = kFixedFftTableSize / count;
    // Rises from 0 at the edge towards 4096 in the middle; the second loop mirrors it.
    auto weight = [&](int32_t i) { return 2048 - (table[kQuarter + i * step] >> 1); };
    const int32_t half = count / 2;
    for (int32_t i = 0; i < half; ++i) v[i] = MulShift(v[i], weight(i));
    const int32_t even = count & ~1;
    for (int32_t i = half; i < even; ++i) v[i] = MulShift(v[i], weight(count - 1 - i));
}
