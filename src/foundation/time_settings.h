// The settings records that the display of dates and times depends on: the
// date and time formats (record group 18, entry 0) and the time settings
// with the daylight-saving rule (record group 88, entry 0).
#pragma once

#include <cstdint>

#include "foundation/date_time.h"

inline constexpr int32_t kDateTimeFormatGroup = 18;
inline constexpr int32_t kTimeSettingsGroup = 88;

// Date format 0 month first, 1 day first, 2 year first (tDateTime::FormatDate
// styles); time format 0 the 24-hour clock, 1 the 12-hour clock.
// Stored as two 16-bit values.
struct tDateTimeFormat {
    int32_t dateFormat = 1;
    int32_t timeFormat = 0;
};

// Reads the formats. A missing record (or one that ends early) gives the
// defaults for what is missing, date format 0 on models of product family 4,
// else 1, and time format 0, and is written back as it then stands.
tDateTimeFormat LoadDateTimeFormat();

// Writes the formats; returns the store's status.
int32_t SaveDateTimeFormat(const tDateTimeFormat& format);

// Daylight-saving region: 0..25 a row of the region table, kDstRegionNone no
// daylight saving, kDstRegionCustom the custom rule.
inline constexpr int32_t kDstRegionNone = 26;
inline constexpr int32_t kDstRegionCustom = 27;

// Stored as the i32 region, then the rule's 26-byte stream form.
struct tTimeSettings {
    int32_t dstRegion = kDstRegionNone;
    tDstRule customRule = kDefaultDstRule;
};

// Reads the time settings into settings and returns true. When the record is
// missing, ends early or names a region outside 0..27, settings gets the
// defaults (no daylight saving, the first region's rule as the custom rule),
// false is returned and nothing is written.
bool LoadTimeSettings(tTimeSettings& settings);

// Writes the time settings; returns the store's status. The GPS state's
// local-time offset is not recomputed here: whoever keeps local time reloads
// the settings after saving.
int32_t SaveTimeSettings(const tTimeSettings& settings);
