// The three position fields and the hemisphere list of the pages where a
// position is typed in the user's format (Initialize GPS, Configure Map
// Fix): shown from a position, read back as texts for ParsePosition.
#pragma once

#include <cstdint>

#include "foundation/map_coordinates.h"
#include "position/geodesy/coordinate_settings.h"
#include "ui/framework/window.h"

struct tPositionFields {
    int16_t lines[3];
    int16_t hemisphere;
};

// Writes position in the context's format into the fields; the hemisphere
// list holds "Northern" and "Southern" for UTM and is hidden otherwise.
void ShowPositionFields(tWindow& page, const tPositionFields& fields, const tPositionFormatContext& context,
                        const tLatLon& position);

// The fields' texts, and north = 1 unless the context is UTM with "Southern"
// chosen.
void ReadPositionFields(const tWindow& page, const tPositionFields& fields, const tPositionFormatContext& context,
                        tString lines[3], uint8_t& north);

// True when a text still holds a '-' (a digit not entered yet).
[[nodiscard]] bool PositionIncomplete(const tString lines[3]);
