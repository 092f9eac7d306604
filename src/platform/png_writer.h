// PNG pictures: encoding of 8-bit palette images (screenshots, the screen
// copy) and decoding of the built-in artwork into 32-bit pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Encodes a width x height image of palette indexes (rows stride bytes apart)
// with the 256-entry palette rgb (R, G, B per entry) as an 8-bit palette PNG.
// Returns false (out empty) on bad sizes or an encoder failure.
bool PngEncodeIndexed(int width, int height, const std::uint8_t* pixels, std::size_t stride,
                      const std::uint8_t rgb[768], std::vector<std::uint8_t>& out);

// Decodes a PNG held in memory into rows of 0xAARRGGBB words (alpha 255 for
// opaque images). Returns false on malformed data or a picture larger than
// 8192 x 8192.
bool PngDecodeArgb(const std::uint8_t* data, std::size_t size, int& width, int& height,
                   std::vector<std::uint32_t>& argb);

// Writes bytes to path, replacing an existing file whole (a reader sees the
// old file or the new one, never a part): the bytes go to a new file beside it
// that is renamed over it, so a symbolic link at path is replaced, never
// written through. Returns false when the file cannot be written completely.
bool PngWriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Reads a PNG file and decodes it as PngDecodeArgb does.
bool PngReadFileArgb(const std::string& path, int& width, int& height,
                     std::vector<std::uint32_t>& argb);
