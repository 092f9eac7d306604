// The tide and current at a map library's station now (the GPS clock):
// what the map draws as a tide gauge or current arrow and what a query at a
// station answers.
//
// The prediction reads the station tables of the library's extra section;
// that reader stands higher than the map database, so it is installed at
// start-up (SetStationNowHooks). Until it is, every station answers "cannot
// predict" (false) and the map shows no gauge or arrow for it.
#pragma once

#include <cstdint>

class tMV7Library;
struct tTideValue;
struct tCurrentValue;

// Height now, today's high and low (metres) and the tide state; false when
// the station cannot be predicted.
bool PredictTideNow(const tMV7Library& library, uint32_t station, tTideValue& now, tTideValue& high, tTideValue& low);
// Current now (speed in knots, direction in degrees); false when the station
// cannot be predicted.
bool PredictCurrentNow(const tMV7Library& library, uint32_t station, tCurrentValue& now);

using tTideNowPredictor = bool (*)(const tMV7Library& library, uint32_t station, tTideValue& now, tTideValue& high,
                                   tTideValue& low);
using tCurrentNowPredictor = bool (*)(const tMV7Library& library, uint32_t station, tCurrentValue& now);
void SetStationNowHooks(tTideNowPredictor tide, tCurrentNowPredictor current);
