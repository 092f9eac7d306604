// Dropping references to the tide and current prediction objects that the
// map code builds from a library's tide section. Each object is a plain
// record; the reference's own deleter runs its destructor and frees it.
#pragma once

#include "foundation/shared_ref.h"
#include "tides/harmonics.h"

inline void TideHarmonicsRefRelease(tSharedRef<tTideHarmonics>& ref) { ref = nullptr; }
inline void CurrentHarmonicsRefRelease(tSharedRef<tCurrentHarmonics>& ref) { ref = nullptr; }
inline void TideStationInfoRefRelease(tSharedRef<tTideStationInfo>& ref) { ref = nullptr; }
inline void CurrentStationInfoRefRelease(tSharedRef<tCurrentStationInfo>& ref) { ref = nullptr; }
