// Settings records the event generator keeps: the trail being recorded and
// the WAAS alarm switches. A store hands the value to the sub-object that
// uses it (the trail recorder, the GPS alarms) once those are built.
#pragma once

#include <cstdint>

inline constexpr int32_t kActiveTrailGroup = 33;
inline constexpr int32_t kRequireWaasGroup = 65;
inline constexpr int32_t kShowWaasAlarmGroup = 83;
inline constexpr uint16_t kNoActiveTrail = 0xFFFF;

// The track slot being recorded (group 33, u16; kNoActiveTrail: none, also
// when absent).
[[nodiscard]] uint16_t LoadActiveTrail();
void StoreActiveTrail(uint16_t slot);

// Require WAAS (group 65, default off).
[[nodiscard]] bool LoadSettingsItem65();
void StoreSettingsItem65(bool on);
// Show WAAS Alarm (group 83, default off).
[[nodiscard]] bool LoadSettingsItem83();
void StoreSettingsItem83(bool on);
