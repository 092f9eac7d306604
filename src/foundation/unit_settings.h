// The user's unit choices (record group 4, entry 0): eight values whose
// meaning the units set-up page and the users of each value give them.
#pragma once

#include <cstdint>

inline constexpr int32_t kUnitSettingsGroup = 4;
inline constexpr int32_t kUnitSettingCount = 8;

// Stored as eight 16-bit values.
struct tUnitSettings {
    int32_t units[kUnitSettingCount];
};

// The built-in choices: 0, 0, 0, 0, 0, 1, 2, 1.
tUnitSettings DefaultUnitSettings();

// Reads the choices. A missing record (or one that ends early) gives the
// defaults for what is missing and is written back as it then stands.
tUnitSettings LoadUnitSettings();

// Writes the choices; returns the store's status.
int32_t SaveUnitSettings(const tUnitSettings& settings);
