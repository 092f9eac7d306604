/*
 * Rounding, table trigonometry and averaging built on a few private helpers. The rounding
 * functions all end in one range-checked conversion, and the Cached functions share one lookup
 * that works under the kernel lock. Integer sine and cosine reduce the angle and mirror it into a
 * quarter-turn table; the arc tangent folds its angle into an eighth of a turn. The moving average
 * keeps a running sum beside its ring, so a new sample costs the same however long the ring is.
 */
#include "foundation/math_util.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "kernel/kernel_lock.h"

namespace {

// The lower bound lies one below INT32_MIN because the fraction is dropped: -2147483648.9 still
// truncates to -2147483648. NaN fails both comparisons and so takes the early return.
int32_t TruncateToInt32(double v)
{
    // Conversion of NaN or of a value outside the range is undefined in C++;
    // give the "integer indefinite" value instead, as the hardware does.
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(v);
}

// Zero marks a slot that holds nothing. gMemo starts zeroed, so without the tag an untouched slot
// would match a lookup of 0.0.
enum : uint8_t {
    kTagNone = 0,
    kTagCos = 1,
    kTagSin = 2,
    kTagAcos = 3,
    kTagAsin = 4,
    kTagTan = 5,
    kTagAtan = 6,
    kTagExp = 8,
    kTagSqrt = 9,
};

struct tMemoSlot {
    uint8_t tag;
    double argument;
    double result;
};

constexpr uint32_t kMemoSlots = 4096;
tMemoSlot gMemo[kMemoSlots];

// Each argument has a single slot whatever the function, and a miss overwrites it. The sine and
// cosine of one angle therefore evict each other, and the tag keeps one from being returned for
// the other. NaN never equals itself, so it is evaluated on every call.
double MemoLookup(uint8_t tag, double x, double (*function)(double))
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Slot from the low word of the bit pattern; values whose low word is 0
    // (small integers, halves) all share slot 2.
    uint32_t slot = (static_cast<uint32_t>(bits) + 2u) % kMemoSlots;
    // Held until return, evaluation included, so no other task meets a slot with a new tag and an
    // old result.
    tKernelLockGuard lock;
    tMemoSlot& entry = gMemo[slot];
    if (entry.tag == tag && entry.argument == x) {
        return entry.result;
    }
    double result = function(x);
    entry.tag = tag;
    entry.argument = x;
    entry.result = result;
    return result;
}

double PlainSin(double x) { return std::sin(x); }
double PlainCos(double x) { return std::cos(x); }
double PlainTan(double x) { return std::tan(x); }
double PlainAsin(double x) { return std::asin(x); }
double PlainAcos(double x) { return std::acos(x); }
double PlainAtan(double x) { return std::atan(x); }
double PlainExp(double x) { return std::exp(x); }
double PlainSqrt(double x) { return std::sqrt(x); }

// Reduces any angle into 0..359 the way the table lookup expects.
int32_t ReduceDegrees(int64_t a)
{
    if (a >= 360) {
        return static_cast<int32_t>(a % 360);
    }
    if (a < 0) {
        // Shifting by one before the remainder makes whole turns land on 0, not 360: -360 gives
        // 359 - 359 = 0, and -1 gives 359 - 0 = 359.
        return static_cast<int32_t>(359 - ((-1 - a) % 360));
    }
    return static_cast<int32_t>(a);
}

// Expects 0..359; other angles would index outside the table. 120 reads -kCosTable[60] = -32768
// and 300 reads kCosTable[60] = 32768.
int32_t CosOfReduced(int32_t a)
{
    if (a <= 90) {
        return kCosTable[a];
    }
    if (a <= 180) {
        return -kCosTable[180 - a];
    }
    if (a <= 270) {
        return -kCosTable[a - 180];
    }
    return kCosTable[360 - a];
}

}  // namespace

const int32_t kCosTable[91] = {
    65536, 65526, 65496, 65446, 65376, 65287, 65177, 65048,
    64898, 64729, 64540, 64332, 64104, 63856, 63589, 63303,
    62997, 62672, 62328, 61966, 61584, 61183, 60764, 60326,
    59870, 59396, 58903, 58393, 57865, 57319, 56756, 56175,
    55578, 54963, 54332, 53684, 53020, 52339, 51643, 50931,
    50203, 49461, 48703, 47930, 47143, 46341, 45525, 44695,
    43852, 42995, 42126, 41243, 40348, 39441, 38521, 37590,
    36647, 35693, 34729, 33754, 32768, 31772, 30767, 29753,
    28729, 27697, 26656, 25607, 24550, 23486, 22415, 21336,
    20252, 19161, 18064, 16962, 15855, 14742, 13626, 12505,
    11380, 10252, 9121, 7987, 6850, 5712, 4572, 3430,
    2287, 1144, 0,
};

const int32_t kAtanTable[513] = {
    0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 13,
    14, 15, 16, 17, 18, 19, 20, 21, 21, 22, 23, 24, 25, 26, 27, 28,
    29, 30, 30, 31, 32, 33, 34, 35, 36, 37, 38, 38, 39, 40, 41, 42,
    43, 44, 45, 46, 46, 47, 48, 49, 50, 51, 52, 53, 53, 54, 55, 56,
    57, 58, 59, 60, 61, 61, 62, 63, 64, 65, 66, 67, 68, 68, 69, 70,
    71, 72, 73, 74, 75, 75, 76, 77, 78, 79, 80, 81, 81, 82, 83, 84,
    85, 86, 87, 88, 88, 89, 90, 91, 92, 93, 94, 94, 95, 96, 97, 98,
    99, 100, 100, 101, 102, 103, 104, 105, 106, 106, 107, 108, 109, 110, 111, 111,
    112, 113, 114, 115, 116, 116, 117, 118, 119, 120, 121, 122, 122, 123, 124, 125,
    126, 126, 127, 128, 129, 130, 131, 131, 132, 133, 134, 135, 136, 136, 137, 138,
    139, 140, 140, 141, 142, 143, 144, 145, 145, 146, 147, 148, 149, 149, 150, 151,
    152, 153, 153, 154, 155, 156, 157, 157, 158, 159, 160, 161, 161, 162, 163, 164,
    164, 165, 166, 167, 168, 168, 169, 170, 171, 171, 172, 173, 174, 175, 175, 176,
    177, 178, 178, 179, 180, 181, 181, 182, 183, 184, 185, 185, 186, 187, 188, 188,
    189, 190, 191, 191, 192, 193, 194, 194, 195, 196, 196, 197, 198, 199, 199, 200,
    201, 202, 202, 203, 204, 205, 205, 206, 207, 207, 208, 209, 210, 210, 211, 212,
    213, 213, 214, 215, 215, 216, 217, 218, 218, 219, 220, 220, 221, 222, 222, 223,
    224, 225, 225, 226, 227, 227, 228, 229, 229, 230, 231, 231, 232, 233, 233, 234,
    235, 236, 236, 237, 238, 238, 239, 240, 240, 241, 242, 242, 243, 244, 244, 245,
    246, 246, 247, 248, 248, 249, 250, 250, 251, 252, 252, 253, 253, 254, 255, 255,
    256, 257, 257, 258, 259, 259, 260, 261, 261, 262, 262, 263, 264, 264, 265, 266,
    266, 267, 267, 268, 269, 269, 270, 271, 271, 272, 272, 273, 274, 274, 275, 275,
    276, 277, 277, 278, 278, 279, 280, 280, 281, 281, 282, 283, 283, 284, 284, 285,
    286, 286, 287, 287, 288, 289, 289, 290, 290, 291, 292, 292, 293, 293, 294, 294,
    295, 296, 296, 297, 297, 298, 298, 299, 300, 300, 301, 301, 302, 302, 303, 303,
    304, 305, 305, 306, 306, 307, 307, 308, 308, 309, 309, 310, 311, 311, 312, 312,
    313, 313, 314, 314, 315, 315, 316, 317, 317, 318, 318, 319, 319, 320, 320, 321,
    321, 322, 322, 323, 323, 324, 324, 325, 325, 326, 326, 327, 327, 328, 328, 329,
    329, 330, 330, 331, 332, 332, 333, 333, 334, 334, 335, 335, 336, 336, 336, 337,
    337, 338, 338, 339, 339, 340, 340, 341, 341, 342, 342, 343, 343, 344, 344, 345,
    345, 346, 346, 347, 347, 348, 348, 349, 349, 349, 350, 350, 351, 351, 352, 352,
    353, 353, 354, 354, 355, 355, 355, 356, 356, 357, 357, 358, 358, 359, 359, 360,
    360,
};

// Widened before the half is added: in float, 8388609 + 0.5 would already round to 8388610.
int32_t RoundFloat(float x)
{
    return RoundDouble(static_cast<double>(x));
}

int32_t RoundFloatToLong(float x)
{
    return RoundDouble(static_cast<double>(x));
}

int32_t RoundDouble(double x)
{
    return TruncateToInt32(x < 0.0 ? x - 0.5 : x + 0.5);
}

int32_t RoundDoubleToLong(double x)
{
    return RoundDouble(x);
}

double CachedSin(double x) { return MemoLookup(kTagSin, x, PlainSin); }
double CachedCos(double x) { return MemoLookup(kTagCos, x, PlainCos); }
double CachedTan(double x) { return MemoLookup(kTagTan, x, PlainTan); }
double CachedAsin(double x) { return MemoLookup(kTagAsin, x, PlainAsin); }
double CachedAcos(double x) { return MemoLookup(kTagAcos, x, PlainAcos); }
double CachedAtan(double x) { return MemoLookup(kTagAtan, x, PlainAtan); }
double CachedExp(double x) { return MemoLookup(kTagExp, x, PlainExp); }
double CachedSqrt(double x) { return MemoLookup(kTagSqrt, x, PlainSqrt); }

int32_t IntCos(int32_t degrees)
{
    return CosOfReduced(ReduceDegrees(degrees));
}

// Uses sin(a) = cos(a - 90): 30 becomes -60, reduces to 300 and reads kCosTable[60] = 32768, which
// is 0.5.
int32_t IntSin(int32_t degrees)
{
    // 64-bit so that the shift by a quarter turn cannot overflow.
    return CosOfReduced(ReduceDegrees(static_cast<int64_t>(degrees) - 90));
}

// Finds the angle from the magnitudes, then restores the quadrant from the signs. For y = 1, x = 2
// the index is 512 / 2 = 256 and the result 213; with x = -2 it is 1440 - 213 = 1227.
int32_t IntAtan2(int32_t y, int32_t x)
{
    if (x == 0) {
        return y == 0 ? 0 : (y < 0 ? -720 : 720);
    }
    // Magnitudes in 64 bits: |INT32_MIN| does not fit 32, and the ratio
    // below multiplies by 512.
    int64_t ay = y < 0 ? -static_cast<int64_t>(y) : y;
    int64_t ax = x < 0 ? -static_cast<int64_t>(x) : x;
    // Shifting both sides alike nearly keeps their ratio. ax may drop to 0 here, but ay stays at
    // least 4096 and is then the divisor.
    if (ay > 0x200000) {
        ay >>= 9;
        ax >>= 9;
    }
    int32_t d;
    // Dividing the smaller side by the larger keeps the index within 0..512. When ay is not the
    // smaller, the angle is measured from the y axis and taken from 720.
    if (ay < ax) {
        d = kAtanTable[ay * 512 / ax];
    } else {
        d = 720 - kAtanTable[ax * 512 / ay];
    }
    if (x > 0) {
        return y < 0 ? -d : d;
    }
    return y >= 0 ? 1440 - d : d - 1440;
}

int32_t IntAtan2Deg(int32_t y, int32_t x)
{
    return IntAtan2(y, x) >> 3;
}

int32_t IntSqrt(uint32_t value)
{
    return RoundDouble(std::sqrt(static_cast<double>(value)));
}

int32_t IntHypot(int32_t a, int32_t b)
{
    if (a < -32768 || a > 32767 || b < -32768 || b > 32767) {
        return 0x7FFFFFFF;
    }
    // Each square is at most 2^30 and fits a signed int, but two of them can reach 2^31, hence the
    // unsigned sum.
    uint32_t sum = static_cast<uint32_t>(a * a) + static_cast<uint32_t>(b * b);
    return IntSqrt(sum);
}

// ---------------------------------------------------------------------------
// tMovingAverage

tMovingAverage::tMovingAverage() : tMovingAverage(10, 100.0f) {}

// A count below 1 becomes 1, so Average never divides by 0. The slots need no starting value,
// because mIndex = -1 makes the first Add write them all.
tMovingAverage::tMovingAverage(int32_t samples, float scale)
    : mScale(scale), mIndex(-1), mCount(samples < 1 ? 1 : samples), mSum(0)
{
    mRing = tSharedRef<int32_t>::NewArray(mCount);
}

// The copy gets a ring of its own, so samples added to one object do not show in the other. If
// that allocation fails, the copied sum still gives the average until the next Add.
tMovingAverage::tMovingAverage(const tMovingAverage& other)
    : mScale(other.mScale), mIndex(other.mIndex), mCount(other.mCount), mSum(other.mSum)
{
    mRing = tSharedRef<int32_t>::NewArray(mCount);
    if (mRing.Get() != nullptr && other.mRing.Get() != nullptr) {
        std::memcpy(mRing.Get(), other.mRing.Get(), sizeof(int32_t) * static_cast<size_t>(mCount));
    }
}

// A mismatch leaves this object unchanged without any sign to the caller. The scale must match
// because AddScaled stores samples already multiplied by it.
void tMovingAverage::CopyFrom(const tMovingAverage& other)
{
    if (other.mCount != mCount || other.mScale != mScale) {
        return;
    }
    if (mRing.Get() != nullptr && other.mRing.Get() != nullptr) {
        std::memcpy(mRing.Get(), other.mRing.Get(), sizeof(int32_t) * static_cast<size_t>(mCount));
    }
    mIndex = other.mIndex;
    mSum = other.mSum;
}

void tMovingAverage::Add(int32_t sample)
{
    int32_t* ring = mRing.Get();
    if (ring == nullptr) {
        // No ring (allocation failed): keep a single-sample average.
        mSum = static_cast<int64_t>(sample) * mCount;
        mIndex = 0;
        return;
    }
    if (mIndex < 0) {
        for (int32_t i = 0; i < mCount; ++i) {
            ring[i] = sample;
        }
        mSum = static_cast<int64_t>(sample) * mCount;
        mIndex = 0;
        return;
    }
    // Swaps the oldest sample for the new one in the sum, so it must run before the slot is
    // overwritten. With 4 slots filled by 10 the sum is 40; adding 18 makes it 48 and the average
    // 12.
    mSum += static_cast<int64_t>(sample) - ring[mIndex];
    ring[mIndex] = sample;
    if (++mIndex >= mCount) {
        mIndex = 0;
    }
}

void tMovingAverage::Restart(int32_t sample)
{
    mIndex = -1;
    Add(sample);
}

int32_t tMovingAverage::ScaleSample(float sample) const
{
    double scaled = static_cast<double>(sample) * static_cast<double>(mScale);
    // Truncation toward zero, kept inside the 32-bit range.
    if (std::isnan(scaled)) {
        return 0;
    }
    if (scaled >= 2147483647.0) {
        return std::numeric_limits<int32_t>::max();
    }
    if (scaled <= -2147483648.0) {
        return std::numeric_limits<int32_t>::min();
    }
    // Narrowing to float first lets a product just under a whole number round up to it: 0.29f
    // times 100 is 28.9999992 in double, which would truncate to 28, but 29 in float.
    return static_cast<int32_t>(static_cast<float>(scaled));
}

void tMovingAverage::AddScaled(float sample)
{
    Add(ScaleSample(sample));
}

void tMovingAverage::RestartScaled(float sample)
{
    Restart(ScaleSample(sample));
}

int32_t tMovingAverage::Average() const
{
    return static_cast<int32_t>(mSum / mCount);
}

// The average is cut to a whole number before the division, so the result moves in steps of
// 1/scale, 0.01 at the default scale of 100.
float tMovingAverage::AverageScaled() const
{
    return static_cast<float>(Average()) / mScale;
}
