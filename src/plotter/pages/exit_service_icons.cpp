/*
 * Holds a few small pictures as constant pixel arrays and finds one by service category number.
 * ServiceIcon searches the table and builds a palette bitmap from the matching pixels on each
 * call, so nothing is cached.
 */
#include "plotter/pages/exit_service_icons.h"

#include "graphics/builtin_bitmaps.h"

namespace {

// Knife and fork.
constexpr auto kFood = BuiltinArt<13, 13>(
    "0000000000000"
    "0fffffffffff0"
    "0f0f0fff00ff0"
    "0f0f0fff000f0"
    "0f0f0fff000f0"
    "0f000fff000f0"
    "0ff0ffff000f0"
    "0ff0fffff00f0"
    "0ff0fffff00f0"
    "0ff0fffff00f0"
    "0ff0fffff00f0"
    "0fffffffffff0"
    "0000000000000");

// A bed with a pillow.
constexpr auto kLodging = BuiltinArt<13, 13>(
    "0000000000000"
    "0fffffffffff0"
    "0fffffffffff0"
    "0f0fffffffff0"
    "0f0fffffffff0"
    "0f000fffffff0"
    "0f00000000ff0"
    "0f000000000f0"
    "0f000000000f0"
    "0f0ffffff0f00"
    "0f0ffffff0ff0"
    "0fffffffffff0"
    "0000000000000");

// A fuel pump with its hose.
constexpr auto kFuel = BuiltinArt<13, 13>(
    "0000000000000"
    "0fffffffffff0"
    "0f00000fffff0"
    "0f0fff0ff0ff0"
    "0f0fff0fff0f0"
    "0f00000fff0f0"
    "0f00000fff0f0"
    "0f0000000f0f0"
    "0f00000ff00f0"
    "0f00000fffff0"
    "0000000000ff0"
    "0fffffffffff0"
    "0000000000000");

// A spanner.
constexpr auto kRepairs = BuiltinArt<13, 13>(
    "0000000000000"
    "0fffffffffff0"
    "0fffffff0f0f0"
    "0ffffff00f0f0"
    "0ffffff000ff0"
    "0fffff0000ff0"
    "0ffff000ffff0"
    "0fff000fffff0"
    "0ff000ffffff0"
    "0f000fffffff0"
    "0f00ffffffff0"
    "0fffffffffff0"
    "0000000000000");

// The pixels are borrowed from the constant arrays above, which last as long as the program, so
// there is nothing to free.
struct tServicePicture {
    uint32_t category;
    const uint8_t* pixels;
};

// No size is stored with an entry, so each array must be kServiceIconSize square. A new category
// needs its art and a line here; the lookup then finds it unaided.
constexpr tServicePicture kPictures[] = {
    {kServiceFood, kFood.data()},
    {kServiceLodging, kLodging.data()},
    {kServiceFuel, kFuel.data()},
    {kServiceRepairs, kRepairs.data()},
};

}  // namespace

bool ServiceIcon(uint32_t category, tPaletteBitmap& picture)
{
    for (const tServicePicture& p : kPictures) {
        if (p.category != category) continue;
        const tBuiltinImage image{kServiceIconSize, kServiceIconSize, p.pixels, -1, 0, false, 0};
        picture = BuiltinBitmap(image);
        return true;
    }
    // The picture is assigned only on a match, so callers must check the result before drawing it.
    return false;
}
