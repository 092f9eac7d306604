#include "maps/drawing/map_points.h"

void DrawPointFeature(tMapDrawJob&, const tMV7Library&, const tFeatureDefinition&, int16_t, tBufferedStream&, int64_t) {}
void ClearDeferredSymbols() {}
void DrawRoadShields(tMapDrawJob&) {}
void ReleaseRoadShields(tMapDrawJob&) {}
void SelectVisibleHighlights(tMapDrawJob&) {}
void DrawHighlightLayer(tMapDrawJob&) {}
