#include "maps/drawing/map_points.h"

#include "maps/database/database.h"
#include "maps/query/map_features.h"

// First bodies: the deferred list and the shield list work; drawing comes next.

void DrawPointFeature(tMapDrawJob&, const tMV7Library&, const tFeatureDefinition&, int16_t, tBufferedStream&, int64_t) {}

const tPointStyleEntry* SelectPointStyle(const tMapDrawJob&, const tPointStyle&, bool) { return nullptr; }

int32_t SetLabelStyle(tMapDrawJob& job, const tMV7Library& library, const tPointStyleEntry& entry, int16_t number)
{
    return SetLabelStyle(job, &library, entry.appearance, number);
}

int32_t SetLabelStyle(tMapDrawJob&, const tMV7Library*, const tPointAppearance&, int16_t) { return kNoSymbol; }

void DrawFeatureLabel(tMapDrawJob&, tString, const tPointAppearance&, tScreenPoint, bool, int32_t) {}

int32_t FoldLabelAngle(int32_t degrees)
{
    while (degrees > 90) degrees -= 180;
    while (degrees < -90) degrees += 180;
    return degrees;
}

void ClearDeferredSymbols() { TheDatabase().deferredSymbols = tGrowList<tDeferredMapSymbol>(); }

bool AppendDeferredSymbol(const tDeferredMapSymbol& entry) { return TheDatabase().deferredSymbols.Append(entry); }

tDeferredMapSymbol* DeferredSymbolAt(int32_t index)
{
    tGrowList<tDeferredMapSymbol>& list = TheDatabase().deferredSymbols;
    if (index < 0) return nullptr;
    if (index >= list.capacity && !GrowDeferredSymbols(index + index / 2 + 2)) return nullptr;
    if (index >= list.count) list.count = index + 1;
    return &list[index];
}

bool GrowDeferredSymbols(int32_t capacity)
{
    tGrowList<tDeferredMapSymbol>& list = TheDatabase().deferredSymbols;
    if (capacity <= list.capacity) return true;
    tSharedRef<tDeferredMapSymbol> bigger = tSharedRef<tDeferredMapSymbol>::NewArray(capacity);
    if (!bigger) return false;
    for (int32_t i = 0; i < list.count; ++i) bigger[i] = list[i];
    list.elements = bigger;
    list.capacity = capacity;
    return true;
}

void CopyDeferredSymbols(tGrowList<tDeferredMapSymbol>& out) { out = TheDatabase().deferredSymbols; }

void DrawDeferredSymbols(tView&, const tGrowList<tDeferredMapSymbol>&) {}

bool AddRoadShield(tMapDrawJob& job, tSharedRef<tString> texts, int32_t textCount, int32_t symbol, int32_t library,
                   tScreenPoint point, uint16_t definition, int16_t textAngle)
{
    tGrowList<tRoadShield>& list = job.points.shields;
    if (list.count >= kMaxRoadShields) return false;
    tRoadShield shield;
    shield.texts = std::move(texts);
    shield.textCount = textCount;
    shield.symbol = symbol;
    shield.library = library;
    shield.x = static_cast<int16_t>(point.x);
    shield.y = static_cast<int16_t>(point.y);
    shield.definition = definition;
    shield.textAngle = textAngle;
    return AppendTextListRecord(list, std::move(shield));
}

void DrawRoadShields(tMapDrawJob&) {}

void ReleaseRoadShields(tMapDrawJob& job) { job.points.shields = tGrowList<tRoadShield>(); }

void DrawTideGauge(tMapDrawJob&, tScreenPoint, const tTideValue&, const tTideValue&, const tTideValue&, bool) {}
void DrawCurrentArrow(tMapDrawJob&, tScreenPoint, const tCurrentValue&, bool) {}
bool TideGaugeVisible(const tMapDrawJob&, tScreenPoint) { return false; }
bool CurrentArrowVisible(const tMapDrawJob&, tScreenPoint) { return false; }

void SelectVisibleHighlights(tMapDrawJob&) {}
void DrawHighlightLayer(tMapDrawJob&) {}
void DrawHighlights(tMapDrawJob&) {}
void DrawHighlight(tMapDrawJob&, tScreenPoint, const tMapFeature&, bool) {}
bool IsHighlighted(const tMapDrawJob&, const tMercatorPoint&, const tString&) { return false; }
