// Point features of the MV7 maps (symbols, labels, deferred list, road
// shields, highlights). Least form used by the walk until the point side
// arrives: nothing is drawn.
#pragma once

#include <cstdint>

#include "foundation/streams.h"

class tMapDrawJob;
class tMV7Library;
struct tFeatureDefinition;

inline constexpr uint8_t kEveryPass = 255;

void DrawPointFeature(tMapDrawJob& job, const tMV7Library& library, const tFeatureDefinition& definition,
                      int16_t definitionNumber, tBufferedStream& stream, int64_t recordEnd);
void ClearDeferredSymbols();
void DrawRoadShields(tMapDrawJob& job);
void ReleaseRoadShields(tMapDrawJob& job);
void SelectVisibleHighlights(tMapDrawJob& job);
void DrawHighlightLayer(tMapDrawJob& job);
