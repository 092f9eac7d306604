// The demo-mode record (group 85): one byte, 0 when absent (written back).
// Storing it also tells the EventGenerator to apply it.
#pragma once

#include <cstdint>

inline constexpr int32_t kDemoModeGroup = 85;

void StoreDemoMode(bool on);
[[nodiscard]] bool LoadDemoMode();
