// The screen as a JPEG file: the frame last handed to the LCD is encoded
// with the LCD palette's colours; libjpeg's decoder reads the file back and
// the picture is compared with the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "graphics/graphics_context.h"
#include "graphics/graphics_service.h"
#include "graphics/lcd_port.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"

namespace {

// Encodes the frame presented last as a JPEG, decodes it with libjpeg and measures how far the
// picture is from the frame's palette colours. The fixture draws a test card and copies the
// palette; a test presents a surface, calls ScreenToJpeg and passes the bytes through Decode to
// Psnr. The presented frame is state shared by the whole program, so the fixture clears it before
// and after each test. In tDecoded, ok becomes true only after a complete decode, and rgb holds
// three bytes per pixel, row by row.
struct tDecoded {
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<uint8_t> rgb;
};

// The manager must stay the first member: libjpeg hands back a pointer to it, and DecodeErrorExit
// casts that pointer to the whole struct to reach resume.
struct tDecodeError {
    jpeg_error_mgr manager;
    std::jmp_buf resume;
};

// libjpeg's own error_exit ends the process, and a replacement must not return to the library, so
// this one jumps back into DecodeInto.
[[noreturn]] void DecodeErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<tDecodeError*>(info->err)->resume, 1);
}

// Writes into a buffer owned by the caller and keeps no object with a destructor, because the jump
// out of an error would skip it. That is why the vector lives in Decode.
bool DecodeInto(const uint8_t* data, size_t size, int& width, int& height, int& components, uint8_t* out,
                size_t capacity)
{
    jpeg_decompress_struct info;
    tDecodeError error;
    // This call fills in the default handlers, so the own error_exit has to be set after it.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = DecodeErrorExit;
    // The return point must be set before the first libjpeg call that can fail; an error after
    // that arrives here with a non-zero value.
    if (setjmp(error.resume) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Reading the header chooses a default colour space, so RGB is requested after it and before
    // decompression starts.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    components = info.output_components;
    // The size comes from the file, so it is compared with the buffer before the first row is
    // written.
    if (static_cast<size_t>(width) * height * 3 > capacity || components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next
    // row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out + static_cast<size_t>(info.output_scanline) * width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

tDecoded Decode(const uint8_t* data, size_t size)
{
    tDecoded d;
    // 640 * 480 * 3 = 921600 bytes, which is also the limit: a larger picture makes the decode
    // fail.
    d.rgb.assign(640 * 480 * 3, 0);
    d.ok = DecodeInto(data, size, d.width, d.height, d.components, d.rgb.data(), d.rgb.size());
    return d;
}

// A test card: colour bars of palette 0..15, a grey ramp band through the
// shade entries, and a few shapes with edges.
void DrawCard(tGraphicsContext& c)
{
    for (int i = 0; i < 16; ++i) c.FillRect(i * 40, 0, i * 40 + 39, 159, i, 0);
    // Five columns share one entry: x = 0 to 4 use 40 and x = 635 to 639 use 167, so the band
    // covers the shade entries 40 to 167.
    for (int x = 0; x < 640; ++x) c.FillRect(x, 160, x, 319, 40 + (x * 128) / 640, 0);
    c.FillRect(0, 320, 639, 479, 15, 0);
    c.SetColor(kColorBackground, 12);
    c.SetColor(kColorPen, 0);
    c.DrawCircle(160, 400, 60, 3);
    c.DrawFrame(300, 340, 600, 460, 4, 0);
}

// Gives the signal-to-noise ratio in decibels, higher being closer. An error of 8 in every
// component gives a mean square of 64 and 10 * log10(65025 / 64) = 30.1. Both pictures must be 640
// by 480.
double Psnr(const tDecoded& d, const uint8_t* pixels, const uint8_t rgb[768])
{
    double sum = 0;
    for (int i = 0; i < 640 * 480; ++i) {
        for (int k = 0; k < 3; ++k) {
            const double e = static_cast<double>(d.rgb[3 * i + k]) - rgb[3 * pixels[i] + k];
            sum += e * e;
        }
    }
    const double mse = sum / (640.0 * 480.0 * 3.0);
    // Identical pictures have no error to divide by, so they get a fixed high value.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

class ScreenJpeg : public ::testing::Test {
protected:
    void SetUp() override
    {
        ForgetPresentedFrame();
        rm.ApplyDisplaySettings(5, 16, 64, 0);   // the shaded entries 40..167 get colours
        ASSERT_EQ(rm.CreateSurface(PackSize(640, 480), false, kSurfaceOwn, surface), 0);
        DrawCard(*SurfaceContext(surface));
        // The palette is read after the display settings have written it; a later change would
        // make this copy stale.
        for (int i = 0; i < 256; ++i) {
            const uint32_t e = LcdStandInPaletteEntry(i);
            rgb[3 * i] = static_cast<uint8_t>(e >> 16);
            rgb[3 * i + 1] = static_cast<uint8_t>(e >> 8);
            rgb[3 * i + 2] = static_cast<uint8_t>(e);
        }
    }
    void TearDown() override { ForgetPresentedFrame(); }

    tResourceManager rm;
    // Declared after the manager, so the handle is released before the manager is destroyed.
    tCountedHandle surface;
    uint8_t rgb[768] = {};
};

TEST_F(ScreenJpeg, NothingPresentedGivesNoFile)
{
    // A filled reference and a length of 99 go in, so the checks show that a failed call clears
    // both and does not just leave them.
    auto stale = tSharedRef<uint8_t>::NewArray(4);
    tSharedRef<uint8_t> out = stale;
    int32_t length = 99;
    EXPECT_EQ(ScreenToJpeg(85, out, length), 1);
    EXPECT_FALSE(out);
    EXPECT_EQ(length, 0);
}

TEST_F(ScreenJpeg, DecodesToThePresentedFrame)
{
    tView view;
    view.SetSurface(surface);
    ASSERT_EQ(view.Present(), kPresentOk);
    tSharedRef<uint8_t> out;
    int32_t length = 0;
    ASSERT_EQ(ScreenToJpeg(85, out, length), 0);
    ASSERT_TRUE(out);
    ASSERT_GT(length, 0);
    // A plain heap block with one holder: the caller's.
    EXPECT_TRUE(MemInRegion(out.Get()));
    EXPECT_EQ(RefCountWord(out.Get()), -2);
    // A JPEG file begins with the marker FF D8 and ends with FF D9, so this also shows that length
    // covers the whole file.
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xD8);
    EXPECT_EQ(out[length - 2], 0xFF);
    EXPECT_EQ(out[length - 1], 0xD9);

    const tDecoded d = Decode(out.Get(), static_cast<size_t>(length));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.height, 480);
    EXPECT_GT(Psnr(d, SurfaceContext(surface)->Pixels(), rgb), 30.0);
    // Away from edges each bar keeps its colour closely.
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        // The middle of bar i: row 80 of 160 and column 20 of 40, far from the edges where JPEG
        // blurs colours.
        const int p = 3 * (80 * 640 + i * 40 + 20);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(d.rgb[p + k], rgb[3 * i + k], 12);
    }
}

TEST_F(ScreenJpeg, TheNewestFrameAndTheQualityDecide)
{
    // A second surface presented later is the screen.
    tCountedHandle other;
    ASSERT_EQ(rm.CreateSurface(PackSize(640, 480), false, kSurfaceOwn, other), 0);
    SurfaceContext(other)->FillRect(0, 0, 639, 479, 12, 0);
    tGraphicsContext& card = *SurfaceContext(surface);
    ASSERT_EQ(PresentFrame(card), kPresentOk);
    ASSERT_EQ(PresentFrame(*SurfaceContext(other)), kPresentOk);
    // A refused frame does not replace it.
    tCountedHandle small;
    ASSERT_EQ(rm.CreateSurface(PackSize(320, 240), false, kSurfaceOwn, small), 0);
    EXPECT_EQ(PresentFrame(*SurfaceContext(small)), kPresentRefused);

    tSharedRef<uint8_t> out;
    int32_t length = 0;
    ASSERT_EQ(ScreenToJpeg(85, out, length), 0);
    const tDecoded red = Decode(out.Get(), static_cast<size_t>(length));
    ASSERT_TRUE(red.ok);
    // A picture of one flat colour loses little in encoding, so the bound is higher than for the
    // card.
    EXPECT_GT(Psnr(red, SurfaceContext(other)->Pixels(), rgb), 35.0);

    ASSERT_EQ(PresentFrame(card), kPresentOk);
    struct tCase {
        int32_t quality;
        double minPsnr;
    };
    // Higher quality: a larger file and a closer picture; a quality beyond
    // 100 is taken as 100.
    int32_t previousLength = 0;
    double previousPsnr = 0;
    // The qualities must rise, since each round is compared with the one before. The comparisons
    // allow equality.
    for (const tCase k : {tCase{5, 15.0}, tCase{50, 25.0}, tCase{95, 30.0}, tCase{500, 30.0}}) {
        SCOPED_TRACE(k.quality);
        ASSERT_EQ(ScreenToJpeg(k.quality, out, length), 0);
        EXPECT_GE(length, previousLength);
        previousLength = length;
        const tDecoded d = Decode(out.Get(), static_cast<size_t>(length));
        ASSERT_TRUE(d.ok);
        const double psnr = Psnr(d, card.Pixels(), rgb);
        EXPECT_GT(psnr, k.minPsnr);
        EXPECT_GE(psnr, previousPsnr);
        previousPsnr = psnr;
    }
}

}  // namespace
