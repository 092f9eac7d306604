#include "maps/query/map_query.h"
#include "storage/file_stream.h"

#include "maps/database/database.h"

// First bodies: nothing is found yet.

void QueryMapAtPoint(tMapDrawJob&, int32_t, int32_t, tScreenPoint, int32_t, int32_t, tMapPointAnswer& answer)
{
    answer = tMapPointAnswer();
}
bool HitTestHighlights(tMapDrawJob&, tMapPointAnswer&) { return false; }
void QueryLineFeature(tMapDrawJob&, const tMV7Library&, const tFeatureDefinition&, int16_t, tFileStream&, int64_t) {}
void QueryAreaFeature(tMapDrawJob&, const tMV7Library&, const tFeatureDefinition&, int16_t, tFileStream&, int64_t) {}
int32_t ScreenSegmentHitDistance(tScreenPoint, tScreenPoint, tScreenPoint, int32_t, int32_t& side)
{
    side = 0;
    return INT32_MAX;
}
void FormatExitLabel(const tPointStyle&, tString& out) { out = tString(); }
void ReadPlaceAddress(const tMV7Library&, tFileStream&, uint32_t, tString&, tString[4]) {}
void FormatStreetName(const tMapDrawJob&, const tMV7Library&, tFileStream&, int32_t, tString& out) { out = tString(); }
void StepAddressRange(const tShape&, tAddressRanges&, bool& changed) { changed = false; }
void InterpolateHouseNumber(tString& out, const tGeometry&, int32_t, int32_t, const tMercatorPoint&) { out = tString(); }
void LoadJobUnitSettings(tMapDrawJob&) {}
void SearchByName(tMapDrawJob&, const tLatLon&, const tMercatorPoint&, const tString&, const tString&, const tString&,
                  bool, bool, tSearchCallback, void*, double)
{
}
bool FindFeatureAtPoint(tMapDrawJob&, const tMercatorPoint&, const tString&, tCountedHandle& feature)
{
    feature = tCountedHandle();
    return false;
}
bool FindNearestLine(tMapDrawJob&, const tMercatorPoint&, int32_t, int16_t&, int32_t&, tSharedRef<int32_t>&) { return false; }
void SearchLibraries(tMapDrawJob&) {}
void SearchBlockGrid(tMapDrawJob&, const tMV7Library&, tFileStream&, uint8_t, int32_t) {}
void NearestLineInLibraries(tMapDrawJob&) {}
void NearestLineInGrid(tMapDrawJob&, const tMV7Library&, tFileStream&, int32_t) {}
void NearestSegmentOfLine(tMapDrawJob&, const tMV7Library&, const tFeatureDefinition&, tFileStream&, int64_t) {}
void QueryPointFeature(tMapDrawJob&, const tMV7Library&, const tFeatureDefinition&, int16_t, tFileStream&, int64_t) {}
