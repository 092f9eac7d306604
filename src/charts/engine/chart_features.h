// The walk over one layer's features of a second-format map: NextFeature
// hands back, one call at a time, the next feature that the view can show,
// with optional filters on the view box and the range band. Collections
// (several features in one record) are handed out member by member.
//
// Feature records (docs/chart-format.md): start records carry the mark bit;
// the record type says the layout; a marked type 0 ends the layer; type 19
// opens a group whose box lets the walk jump past its contents.
#pragma once

#include <cstdint>

#include "charts/engine/chart_layers.h"
#include "charts/engine/map_context.h"
#include "charts/engine/wk_result.h"

inline constexpr wkResult kWkNoMoreFeatures = 0x10008111u;  // the layer has no more features
inline constexpr wkResult kWkLayerNotOpened = 0x00008119u;  // the layer was not opened

// NextFeature options.
inline constexpr int32_t kFeatureClip = 1;   // the view filters
inline constexpr int32_t kFeatureScale = 2;  // the range-band filter

// Feature record types.
inline constexpr int32_t kFeatureEnd = 0;
inline constexpr int32_t kFeatureGroup = 19;

struct FCwkFeatureContext {
    uint8_t minScale = 0, maxScale = 0;
    uint8_t subType = 0;  // the feature's object class
    int32_t pointY = 0, pointX = 0;  // engine metres, y first
    int32_t pixelX = 0, pixelY = 0;  // view pixels, set by the point filters
    double value = 0;                // sounding depth (types 44, 45)
    int32_t startFlag = 0;           // bit 14 of the start record's header word
    uint16_t recordType = 0;
    int32_t afterBlob = 0;           // where a part list follows
    uint16_t remaining = 0;          // type 54: bytes after the blob
    int32_t first = 1;               // 1 the next call seeks a new start record
    int32_t clip = 0;
    uint16_t blobLength = 0;
    int32_t blobPosition = 0;
    int32_t attributeCursor = 0, lastAttribute = -1;
    uint32_t presenceA = 0, presenceB = 0;
    uint8_t unitCode = 0;
    int32_t boxOriginX = 0, boxOriginY = 0;
    int32_t box[4] = {};             // x0, y0, x1, y1
    int32_t nativeBox[4] = {};       // the last pixel box as stored (native pixels)
    int32_t firstMemberPosition = 0; // where a point collection's first member starts
    int32_t recordEnd = 0;           // data end of the start record being read
    int32_t lengthWidth = 1;         // of the start record's length field
};

wkResult NextFeature(CwkMapContext* map, swkLayerContext* layer, FCwkFeatureContext* feature, int32_t options);

// The depth a sounding's u16 code holds.
[[nodiscard]] double DecodeDepthCode(uint16_t code);
// The filters: 0 reject, 1 partly in view, 2 accept.
int32_t AcceptScaleBand(const CwkMapContext* map, const FCwkFeatureContext* feature);
int32_t ProjectPoint(const CwkMapContext* map, FCwkFeatureContext* feature);
int32_t ClipAndProjectPoint(const CwkMapContext* map, FCwkFeatureContext* feature);
int32_t ClassifyPixelBox(const CwkMapContext* map, const FCwkFeatureContext* feature);
int32_t ClassifyMercatorBox(const CwkMapContext* map, const FCwkFeatureContext* feature);
int32_t WrapAwareOutcode(int32_t x, int32_t y, int32_t left, int32_t bottom, int32_t right, int32_t top);
// A native-pixel value in view pixels at the map's relative zoom.
[[nodiscard]] int32_t NativeToView(const CwkMapContext* map, int32_t v, int32_t origin);
