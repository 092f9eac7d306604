/*
 * Writes and reads 8-bit palette PNGs and compares drawn pictures with golden files by palette
 * index, not by colour. CompareGoldenPictureOutside patches a copy of the drawing and hands it to
 * CompareGoldenPicture, which builds the paths and ends in CompareGoldenImage. That one rewrites
 * the golden or reads it, checks its size and counts the pixels that differ.
 */
#include "png_io.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "graphics/lcd_port.h"
#include "platform/png_writer.h"

bool WritePng(const std::string& path, int32_t width, int32_t height, const uint8_t* pixels)
{
    uint8_t rgb[768];
    for (int i = 0; i < 256; ++i) {
        const uint32_t e = LcdStandInPaletteEntry(i);
        // An entry is packed as 0xRRGGBB: 0x123456 gives the bytes 0x12, 0x34 and 0x56.
        rgb[i * 3] = static_cast<uint8_t>(e >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(e >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(e);
    }
    std::vector<uint8_t> png;
    return PngEncodeIndexed(width, height, pixels, static_cast<size_t>(width), rgb, png) && PngWriteFile(path, png);
}

bool ReadPng(const std::string& path, int32_t& width, int32_t& height, std::vector<uint8_t>& pixels)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so a damaged file met by the calls
    // below also ends in this branch, which releases the structs and the file.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    const bool indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8;
    if (!indexed) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    width = static_cast<int32_t>(png_get_image_width(png, info));
    height = static_cast<int32_t>(png_get_image_height(png, info));
    // The outputs stay untouched when the file cannot be opened or is not 8-bit indexed. An error
    // while reading the rows comes after they were set.
    pixels.assign(static_cast<size_t>(width) * height, 0);
    for (int32_t y = 0; y < height; ++y) png_read_row(png, pixels.data() + static_cast<size_t>(y) * width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

std::string PictureOutputPath(const std::string& folder, const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(UNITSIM_BINARY_DIR) / "test-output" / folder;
    // The folder must exist before WritePng opens a file in it; an existing one is left as it is.
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

std::string CompareGoldenImage(const std::string& goldenPath, const std::string& actualPath, int32_t width,
                               int32_t height, const uint8_t* pixels)
{
    const char* update = std::getenv("UNITSIM_UPDATE_GOLDEN");
    // Just the value 1 updates the golden; 0 or an empty value still compares.
    if (update != nullptr && std::strcmp(update, "1") == 0) {
        return WritePng(goldenPath, width, height, pixels) ? std::string() : "cannot write " + goldenPath;
    }
    int32_t gw = 0;
    int32_t gh = 0;
    std::vector<uint8_t> expected;
    if (!ReadPng(goldenPath, gw, gh, expected)) {
        (void)WritePng(actualPath, width, height, pixels);
        return "no golden image " + goldenPath + "; drawn: " + actualPath;
    }
    if (gw != width || gh != height) {
        (void)WritePng(actualPath, width, height, pixels);
        return "golden is " + std::to_string(gw) + "x" + std::to_string(gh) + ", drawn " + std::to_string(width) + "x" +
               std::to_string(height) + "; see " + actualPath;
    }
    int32_t differ = 0;
    int32_t first = -1;
    for (int32_t i = 0; i < width * height; ++i) {
        // The count goes up on a mismatch alone, so first keeps the index of the earliest one. In
        // a picture 640 wide, index 1285 is reported as (5, 2).
        if (expected[static_cast<size_t>(i)] != pixels[i] && differ++ == 0) first = i;
    }
    if (differ == 0) return {};
    (void)WritePng(actualPath, width, height, pixels);
    return std::to_string(differ) + " pixels differ from " + goldenPath + ", first at (" + std::to_string(first % width) +
           ", " + std::to_string(first / width) + "); see " + actualPath;
}

namespace {

std::string GoldenPath(const std::string& folder, const std::string& name)
{
    return std::string(UNITSIM_SOURCE_DIR) + "/tests/" + folder + "/golden/" + name + ".png";
}

}  // namespace

std::string CompareGoldenPicture(const std::string& folder, const std::string& name, int32_t width, int32_t height,
                                 const uint8_t* pixels)
{
    return CompareGoldenImage(GoldenPath(folder, name), PictureOutputPath(folder, name + ".actual.png"), width, height, pixels);
}

std::string CompareGoldenPictureOutside(const std::string& folder, const std::string& name, int32_t left, int32_t top,
                                        int32_t width, int32_t height, const uint8_t* pixels,
                                        const tPictureRect& skip)
{
    std::vector<uint8_t> drawn(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
    int32_t gw = 0;
    int32_t gh = 0;
    std::vector<uint8_t> expected;
    // When the golden is missing or has another size nothing is patched, and the comparison below
    // reports it.
    if (ReadPng(GoldenPath(folder, name), gw, gh, expected) && gw == width && gh == height) {
        // skip is in screen coordinates; subtracting top and left moves it into the cut, and the
        // clamps keep it inside. With left 300 and width 20, columns 313 to 330 become 13 to 19.
        // When goldens are updated, an existing one keeps its old pixels there.
        for (int32_t y = std::max(skip.top - top, 0); y < std::min(skip.bottom - top, height); ++y) {
            for (int32_t x = std::max(skip.left - left, 0); x < std::min(skip.right - left, width); ++x) {
                const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
                drawn[at] = expected[at];
            }
        }
    }
    return CompareGoldenPicture(folder, name, width, height, drawn.data());
}
