// The emulator's built-in artwork (bezel pictures, key button pictures, logos
// and the window icon) as PNG files, by resource number.
#pragma once

#include <cstddef>

struct tBezelArt {
    int number;
    const unsigned char* png;
    std::size_t size;
};

extern const tBezelArt kBezelArt[];
extern const int kBezelArtCount;
