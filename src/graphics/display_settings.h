// The screen settings and the user's own colour scheme: two records of the
// user-data store, loaded with fall-back to defaults and saved by storing
// the record and applying it to the palette and the display at once.
//
// Record (1, 0), 14 bytes: i16 5 (a constant), i16 brightness, i16
// transparency, i16 display mode, u32 the bits of the float
// (contrast - 5) x 0.2, i16 reserve value.
// Record (2, 0): i16 count, then count bytes (palette indices by scheme role).
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"

class tBufferedStream;

inline constexpr int32_t kDisplaySettingsGroup = 1;
inline constexpr int32_t kCustomSchemeGroup = 2;

struct tDisplaySettings {
    int16_t contrast = 5;        // display contrast step; 5 is the middle
    int16_t brightness = 16;     // backlight level
    int16_t transparency = 10;   // weight of overlay shading
    int32_t displayMode = 0;     // colour scheme 0..3 (3 = the user's own)
    int16_t reserve = 30;        // kept and stored; not applied
};

// The user's colour scheme: count bytes in a plain heap block (count 0 and
// no block when empty). count never exceeds the block.
struct tCustomSchemeRecord {
    int16_t count = 0;
    tSharedRef<uint8_t> bytes;
};

// Stream forms (above), each returning the stream.
tBufferedStream& WriteDisplaySettings(tBufferedStream& stream, const tDisplaySettings& settings);
// Reads over what settings holds: a field the stream does not have keeps its
// value. A stored contrast that is not a finite number keeps the value too.
tBufferedStream& ReadDisplaySettings(tBufferedStream& stream, tDisplaySettings& settings);
tBufferedStream& WriteCustomScheme(tBufferedStream& stream, const tCustomSchemeRecord& record);
// Reads the count and the bytes into a new block replacing the record's. A
// count below 1 leaves the record empty. When the block cannot be had the
// record stays empty and the stream is marked failed; bytes the stream does
// not hold read as 0.
tBufferedStream& ReadCustomScheme(tBufferedStream& stream, tCustomSchemeRecord& record);

// Fills out with the defaults and reads record (1, 0) over them. A missing
// or short record is written back as it then stands.
void DisplaySettingsLoad(tDisplaySettings& out);
// Stores record (1, 0) and applies the settings to the resource manager,
// whatever the store answered. Returns the store's status.
int32_t DisplaySettingsSave(const tDisplaySettings& settings);

// Empties the record and reads record (2, 0) into it. A missing or short
// record is written back as it then stands; a record whose bytes could not
// be held in memory is left empty and not written back, so the stored
// scheme is kept.
void CustomSchemeLoad(tCustomSchemeRecord& record);
// Stores record (2, 0) and makes its first 100 bytes the colour scheme of
// display mode 3, whatever the store answered. Returns the store's status.
int32_t CustomSchemeSave(const tCustomSchemeRecord& record);
// The first u16 of the screen record (2, 0): 0 when it is missing or short,
// which means no user display mode exists. Reads only; writes nothing.
[[nodiscard]] uint16_t ScreenImageLoad();
// Releases the record's block (count 0).
void CustomSchemeRelease(tCustomSchemeRecord& record);
