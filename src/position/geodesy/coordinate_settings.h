// The coordinate settings (record group 17) and the position-format context
// that formatting, parsing, the grids and the Loran code work from.
#pragma once

#include <cstdint>

#include "foundation/collation.h"

// Position format codes.
enum tPositionFormat : int32_t {
    kFormatDegrees = 0,
    kFormatDegreesMinutes = 1,
    kFormatDegreesMinutesSeconds = 2,
    kFormatUtm = 3,
    kFormatMgrs = 4,
    kFormatMgrsPlus10 = 5,
    kFormatMapFix = 6,
    kFormatLoranTd = 7,
    kFormatBritishGrid = 8,
    kFormatIrishGrid = 9,
    kFormatFirstGrid = 8,
    kFormatLastGrid = 16,
    kFormatMercatorMetres = 17,
    kFormatCount = 18,
    kFormatOfContext = 18,  // FormatPosition: use the context's own format
};

inline constexpr int32_t kCoordinateSettingsGroup = 17;

// The stored settings, record group 17 entry 0. Stream form (22 bytes,
// little-endian): i16 format, i16 second format, i16 datum, i32 reference y, i32
// reference x, i32 scale, u16 GRI, u8 secondary 1, u8 secondary 2; the first
// three are sign-extended when read.
struct tCoordinateSettings {
    int32_t format = kFormatDegreesMinutes;
    // The format of the second position window and entry fields.
    int32_t secondFormat = kFormatUtm;
    int32_t datum = 0;
    int32_t mapFixReferenceY = 0;
    int32_t mapFixReferenceX = 0;
    // Scale denominator of the paper chart (25000 for 1:25000); 0 = none.
    int32_t mapFixScale = 0;
    uint16_t loranGri = 9610;
    uint8_t loranSecondary1 = 'X';
    uint8_t loranSecondary2 = 'Y';

    friend bool operator==(const tCoordinateSettings&, const tCoordinateSettings&) = default;
};

// Map-fix units of the context.
enum tMapFixUnit : int32_t { kMapFixInches = 0, kMapFixCentimetres = 1 };

// What the formatting and parsing functions work from; each page builds one
// from the settings and its own state.
struct tPositionFormatContext {
    int32_t format = kFormatDegreesMinutes;
    int32_t gridRow = 0;  // GridIndexFromFormat of the format
    int32_t datum = 0;
    // A page without stored settings at hand marks the map fix unset with
    // y 0x40000000, x 39940651 and scale 0.
    int32_t mapFixReferenceY = 0x40000000;
    int32_t mapFixReferenceX = 39940651;
    int32_t mapFixScale = 0;
    int32_t mapFixUnit = kMapFixInches;
    int16_t loranGri = 9610;
    uint8_t loranSecondary1 = 'X';
    uint8_t loranSecondary2 = 'Y';
    int32_t language = 0;  // UI language 0..10; selects the direction letters
};

// The context of the settings for a page: format, grid row (from the format),
// datum, map fix and Loran chain, with the page's map-fix unit and language.
[[nodiscard]] tPositionFormatContext MakePositionFormatContext(const tCoordinateSettings& settings, int32_t mapFixUnit,
                                                               int32_t language);

// Reads record group 17 entry 0 over the defaults; a missing or short record
// is replaced by the defaults, which are stored at once.
[[nodiscard]] tCoordinateSettings LoadCoordinateSettings();
// Writes record group 17 entry 0; returns the store's status (0 = stored).
int32_t SaveCoordinateSettings(const tCoordinateSettings& settings);

// The direction letters of one UI language.
struct tDirectionLetters {
    tWideChar north, south, east, west, up, down, left, right;
};
inline constexpr int32_t kLanguageCount = 11;
extern const tDirectionLetters kDirectionLetters[kLanguageCount];
// The letters of a language; a language outside 0..10 gets the first row.
[[nodiscard]] const tDirectionLetters& DirectionLetters(int32_t language);
