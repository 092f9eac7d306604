// The feature-mode record (record group 26, entry 0 of the user-data store):
// switches that hide the GPS and mapping pages, among others.
//
// Stored form, 8 bytes: bool first mode flag, bool hide GPS, i32 value, bool
// third flag, bool fourth flag (a bool is one byte).
#pragma once

#include <cstdint>

inline constexpr int32_t kFeatureModeGroup = 26;

struct tFeatureModeRecord {
    bool firstModeFlag = false;
    bool hideGps = false;  // the GPS and mapping pages are left out
    bool thirdFlag = false;
    bool fourthFlag = false;
    int32_t value = 0;
};

// All zero, then record (26, 0) read over it; a missing or short record is
// written back as it then stands.
void LoadFeatureModes(tFeatureModeRecord& out);
