// The fixed-point FFT and window: the documented exact examples, and an
// independent numpy int64 model of the same arithmetic (bit for bit), the
// float FFT of numpy (within the error of 12-bit twiddles) and scipy's Hann
// window (within the table's rounding), all from tools/sonarfft.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sonar/sonar_fft.h"
#include "storage/support/fat_test_support.h"
#include "support/oracle.h"

namespace {

const std::string kModel = std::string(UNITSIM_SOURCE_DIR) + "/tools/sonarfft/fixed_fft_model.py";

TEST(FixedFft, DocumentedExamples)
{
    {  // m = 0: one sample, nothing moves.
        int32_t re[1] = {123}, im[1] = {-7};
        EXPECT_EQ(FixedFft(re, im, 0), 0);
        EXPECT_EQ(re[0], 123);
        EXPECT_EQ(im[0], -7);
    }
    {  // m = 19 is refused and leaves the arrays alone.
        std::vector<int32_t> re(1 << 19, 5), im(1 << 19, 6);
        EXPECT_EQ(FixedFft(re.data(), im.data(), 19), -1);
        EXPECT_EQ(re[12345], 5);
        EXPECT_EQ(im[(1 << 19) - 1], 6);
    }
    {  // A constant 4096 over 8 samples: everything in bin 0.
        int32_t re[8], im[8] = {};
        std::fill(std::begin(re), std::end(re), 4096);
        ASSERT_EQ(FixedFft(re, im, 3), 0);
        EXPECT_EQ(re[0], 32768);
        for (int k = 1; k < 8; ++k) EXPECT_EQ(re[k], 0) << k;
        for (int k = 0; k < 8; ++k) EXPECT_EQ(im[k], 0) << k;
    }
    {  // An impulse at index 1 of 4: e^(-i pi k / 2).
        int32_t re[4] = {0, 4096, 0, 0}, im[4] = {};
        ASSERT_EQ(FixedFft(re, im, 2), 0);
        const int32_t wantRe[4] = {4096, 0, -4096, 0}, wantIm[4] = {0, -4096, 0, 4096};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(re[k], wantRe[k]) << k;
            EXPECT_EQ(im[k], wantIm[k]) << k;
        }
    }
}

TEST(FixedFft, WindowDocumentedExamples)
{
    int32_t v[8];
    std::fill(std::begin(v), std::end(v), 4096);
    FixedFftWindow(v, 8);
    const int32_t want[8] = {0, 600, 2048, 3496, 3496, 2048, 600, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i], want[i]) << i;

    int32_t one[1] = {777};
    FixedFftWindow(one, 1);
    EXPECT_EQ(one[0], 777);

    int32_t odd[5] = {4096, 4096, 4096, 4096, 4096};
    FixedFftWindow(odd, 5);
    EXPECT_EQ(odd[4], 4096);  // an odd count leaves the last element
    EXPECT_EQ(odd[0], 0);
    EXPECT_EQ(odd[3], odd[1]);  // the second half takes w(count - 1 - i)
}

class FixedFftModel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!std::filesystem::exists("/usr/bin/python3")) return;
        // A folder of this process's own, so that no other run writes the
        // same file meanwhile.
        const tTempDir scratch;
        const std::string file = scratch.File("fixed_fft_model.bin");
        if (RunTool({"/usr/bin/python3", kModel, file}) != 0) return;
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    void SetUp() override
    {
        if (bytes.empty()) ORACLE_MISSING() << "python3-numpy and python3-scipy needed";
    }
    // The model's record header at `at`: its 4-byte tag and an i32; false
    // when the bytes end first or the tag differs.
    static bool Header(size_t at, const char* tag, int32_t& value)
    {
        if (at + 8 > bytes.size() || std::memcmp(bytes.data() + at, tag, 4) != 0) return false;
        std::memcpy(&value, bytes.data() + at + 4, 4);
        return true;
    }
    // The next n values of the model's output, or false (nothing taken) when
    // fewer bytes are left.
    template <class T>
    static bool Take(size_t& at, int32_t n, std::vector<T>& out)
    {
        if (n < 0 || at > bytes.size() || (bytes.size() - at) / sizeof(T) < static_cast<size_t>(n)) return false;
        out.resize(static_cast<size_t>(n));
        std::memcpy(out.data(), bytes.data() + at, sizeof(T) * out.size());
        at += sizeof(T) * out.size();
        return true;
    }
    static inline std::vector<char> bytes;
};

TEST_F(FixedFftModel, BitExactAndWithinTwiddleErrorOfFloatFft)
{
    size_t at = 0;
    int32_t orders = 0;
    int32_t m = 0;
    while (Header(at, "FFT ", m)) {
        ASSERT_TRUE(m >= 0 && m <= 20) << "order " << m << " at byte " << at;
        at += 8;
        const int32_t n = 1 << m;
        std::vector<int32_t> re, im, wantRe, wantIm;
        std::vector<double> floatRe, floatIm;
        ASSERT_TRUE(Take(at, n, re) && Take(at, n, im) && Take(at, n, wantRe) && Take(at, n, wantIm) &&
                    Take(at, n, floatRe) && Take(at, n, floatIm))
            << "the model's output ends inside order " << m;
        ASSERT_EQ(FixedFft(re.data(), im.data(), m), 0);
        EXPECT_EQ(re, wantRe) << "m = " << m;
        EXPECT_EQ(im, wantIm) << "m = " << m;
        // Per stage each output gains at most the twiddle rounding (2^-13 of
        // each of two components of a value that has grown by at most 2^stage)
        // and four floors of one unit.
        double bound = 0.0;
        for (int32_t s = 0; s < m; ++s) bound += (static_cast<double>(1 << s) * 32768.0 * 2.0 * 2.0 / 8192.0) + 4.0;
        double worst = 0.0;
        for (int32_t k = 0; k < n; ++k) {
            worst = std::max(worst, std::abs(std::complex<double>(re[k] - floatRe[k], im[k] - floatIm[k])));
        }
        EXPECT_LE(worst, bound) << "m = " << m;
        ++orders;
    }
    EXPECT_EQ(orders, 15);
}

TEST_F(FixedFftModel, WindowFollowsHannWithTheSecondHalfShiftedByOne)
{
    size_t at = 0;
    int32_t m = 0;
    while (Header(at, "FFT ", m)) {
        ASSERT_TRUE(m >= 0 && m <= 20) << "order " << m << " at byte " << at;
        at += 8 + static_cast<size_t>(1 << m) * (4 * 4 + 2 * 8);
    }
    int32_t windows = 0;
    int32_t n = 0;
    while (Header(at, "WIN ", n)) {
        at += 8;
        std::vector<double> hann;
        ASSERT_TRUE(Take(at, n, hann)) << "the model's output ends inside the window of " << n;
        std::vector<int32_t> v(static_cast<size_t>(n), 4096);
        FixedFftWindow(v.data(), n);
        for (int32_t i = 0; i < n; ++i) {
            double want = 4096.0;  // an odd count's last element
            if (i < n / 2) want = hann[static_cast<size_t>(i)];
            else if (i < (n & ~1)) want = hann[static_cast<size_t>(n - 1 - i)];
            // Table rounding (half a unit, halved) and the floor of the shift.
            EXPECT_NEAR(v[static_cast<size_t>(i)], want, 1.5) << "n = " << n << " i = " << i;
        }
        ++windows;
    }
    EXPECT_EQ(windows, 8);
}

}  // namespace
