// A live value as three texts, label, value and unit, in the user's language
// and units: labels with their engine, tank and sensor suffixes, the
// conversion into the chosen unit, decimals by magnitude, the placeholders
// of values that are not available, and the two-line position text.
//
// DataItemValueText and DataItemPositionText take DataItemMutex themselves.
#pragma once

#include <cstdint>

#include "foundation/data_item_ref.h"
#include "dataitems/data_item_units.h"
#include "foundation/data_item.h"
#include "foundation/string.h"
#include "position/geodesy/coordinate_settings.h"

// Layout kinds of a formatted value.
enum eOverlayTextLayout : int32_t { kTextLayoutNumber = 0, kTextLayoutText = 2, kTextLayoutTime = 3 };

// Presentations handed to DataItemValueText.
inline constexpr int32_t kPresentationOverlay = 1;
inline constexpr int32_t kPresentationKeepUnit = 3;

// One text of a box with its measured size and font.
struct tOverlayTextPart {
    tString text;
    int16_t width = 0;
    int16_t height = 0;
    int32_t font = 0;
};

// The texts of one shown value.
struct tOverlayItemText {
    tOverlayTextPart value;
    tOverlayTextPart unit;
    tOverlayTextPart label;
    int32_t layout = kTextLayoutNumber;
    uint8_t shown = 0;
    uint8_t scroll = 0;   // the value text may scroll sideways
    uint8_t invalid = 0;
};

// The item's name (short name) in a language followed by the long (short)
// instance suffix; "---" for ids outside 0..101.
[[nodiscard]] tString DataItemLabelText(int32_t dataId, uint8_t instance, int32_t language);
[[nodiscard]] tString DataItemShortLabelText(int32_t dataId, uint8_t instance, int32_t language);
// The description, no suffix.
[[nodiscard]] tString DataItemDescriptionText(int32_t dataId, int32_t language);

// Fills out from value (which receives the converted number). presentation:
// kPresentationOverlay for overlay boxes, kPresentationKeepUnit to keep an
// empty value's unit. keepStale: an invalid value still shows its formatted
// text (else the value text is cleared and shown is 0). smallUnit is set
// when a short distance was shown in feet or metres. Returns out.
tOverlayItemText& DataItemValueText(tOverlayItemText& out, const tDataItemUnits& units, int32_t language,
                                    tDataItemValue& value, bool shortLabel, int32_t presentation, bool keepStale,
                                    bool& smallUnit);

// The position of ref (its ids 3 and 4) as two lines in format (18: the
// context's own); a third part of the format goes under the second part of
// line 1. An invalid position without showInvalid clears both lines and the
// shown flag. Returns out.
tOverlayItemText& DataItemPositionText(const tDataItemRef& ref, tOverlayItemText& out,
                                       const tPositionFormatContext& context, tString& line1, tString& line2,
                                       bool showInvalid, int32_t format);

// The page manager's display mode as the value texts read it: 1 hides the
// true/mag unit, 2 gives three-digit bearings and no short-distance units.
void SetDataItemDisplayMode(int32_t mode);
[[nodiscard]] int32_t DataItemDisplayMode();
