// Small host helpers kept with the debug log: an indexed-colour BMP writer
// and the host version query.
#pragma once

#include <cstdint>

// Writes a Windows BMP (file and info headers, bottom-up rows padded to four
// bytes) from one byte per pixel of indexed colour, packed into
// bitsPerPixel-bit pixels, most significant first. palette holds
// paletteEntries entries of four bytes, of which the first three are
// written, followed by 0. A depth above 8 writes the headers and palette
// only. Returns 1 on success; 0 when the file cannot be created, and for a
// 24-bit request, which creates no file. The file is created (or truncated)
// with mode 0644 and never through a symbolic link.
int32_t WriteBmpFile(const char* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                     int32_t paletteEntries, const uint8_t* palette);

struct tHostVersion {
    int16_t major = 0;
    int16_t minor = 0;
    int16_t build = 0;
};

// The host system's family: 2 and 1 name the two Windows families the unit's
// emulator knew; every other host reports platform 0 and leaves version as
// it is. Returns 1 (the query cannot fail here).
int32_t GetHostVersion(int32_t* platform, tHostVersion* version);
