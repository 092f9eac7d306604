/*
 * Writes palette pictures as BMP files and answers a host version query with a fixed result.
 * WriteBmpFile builds the headers, palette and packed rows in one memory buffer and hands it to
 * WriteAll in one go. It returns 1 when every byte was written and 0 otherwise.
 */
#include "kernel/host_helpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

// Low byte first, as BMP requires, whatever the byte order of the processor.
void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int32_t WriteBmpFile(const char* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                     int32_t paletteEntries, const uint8_t* palette)
{
    if (bitsPerPixel == 24) return 0;
    // Checked before the open, because O_TRUNC would already have emptied an existing file.
    if (width < 0 || height < 0 || bitsPerPixel <= 0 || paletteEntries < 0) return 0;
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return 0;

    // Rows are padded to a multiple of 4 bytes: 5 pixels of 4 bits give (20 + 31) / 32 * 4 = 4
    // bytes.
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * static_cast<uint32_t>(bitsPerPixel) + 31) / 32 * 4;
    const uint32_t imageSize = static_cast<uint32_t>(height) * rowBytes;
    // The pixels follow 54 header bytes and 4 bytes per palette entry, so 256 entries put them at
    // 1078.
    const uint32_t offset = 54 + 4 * static_cast<uint32_t>(paletteEntries);

    std::vector<uint8_t> out;
    out.reserve(offset + (bitsPerPixel <= 8 ? imageSize : 0));
    out.push_back('B');
    out.push_back('M');
    PutU32(out, offset + imageSize);
    PutU16(out, 0);
    PutU16(out, 0);
    PutU32(out, offset);
    PutU32(out, 40);
    PutU32(out, static_cast<uint32_t>(width));
    PutU32(out, static_cast<uint32_t>(height));
    PutU16(out, 1);
    PutU16(out, static_cast<uint32_t>(bitsPerPixel));
    PutU32(out, 0);
    PutU32(out, imageSize);
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, static_cast<uint32_t>(paletteEntries));
    PutU32(out, static_cast<uint32_t>(paletteEntries));
    for (int32_t i = 0; i < paletteEntries; ++i) {
        out.insert(out.end(), palette + 4 * i, palette + 4 * i + 3);
        out.push_back(0);
    }

    if (bitsPerPixel <= 8) {
        const uint32_t mask = (1u << bitsPerPixel) - 1;
        // A positive height in the header means that the bottom row is stored first.
        for (int32_t y = height - 1; y >= 0; --y) {
            const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
            const size_t start = out.size();
            uint32_t acc = 0;
            int bits = 0;
            for (int32_t x = 0; x < width; ++x) {
                // The source holds one pixel per byte; the first pixel lands in the highest bits.
                // At 4 bits, pixels 1, 2, 3 become 0x12 and then, through the flush after the
                // loop, 0x30.
                acc = (acc << bitsPerPixel) | (row[x] & mask);
                bits += bitsPerPixel;
                if (bits >= 8) {
                    bits -= 8;
                    out.push_back(static_cast<uint8_t>(acc >> bits));
                    acc &= (1u << bits) - 1;
                }
            }
            if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
            out.resize(start + rowBytes, 0);
        }
    }

    const bool written = WriteAll(fd, out);
    close(fd);
    return written ? 1 : 0;
}

int32_t GetHostVersion(int32_t* platform, tHostVersion* /*version*/)
{
    *platform = 0;
    return 1;
}
