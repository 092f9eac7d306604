// The tide and current at a map library's station now (the GPS clock):
// what the map draws as a tide gauge or current arrow and what a query at a
// station answers.
//
// The station tables of a library's extra section are not read into the
// harmonic predictor yet, so every station answers "cannot predict" (false)
// and the map shows no gauge or arrow for it.
#pragma once

#include <cstdint>

class tMV7Library;
struct tTideValue;
struct tCurrentValue;

// Height now, today's high and low (feet) and the tide state; false when the
// station cannot be predicted.
bool PredictTideNow(const tMV7Library& library, uint32_t station, tTideValue& now, tTideValue& high, tTideValue& low);
// Current now (speed in knots, direction in degrees); false when the station
// cannot be predicted.
bool PredictCurrentNow(const tMV7Library& library, uint32_t station, tCurrentValue& now);
