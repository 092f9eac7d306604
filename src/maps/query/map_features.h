// Map feature objects: what the map queries and searches hand out (the
// answer of a query at a point, each search result, each feature the pages
// ask the map to highlight). Each is a reference-counted object shared with
// the pages through tCountedHandle; its kind says which class it is.
//
//   | kind | class                  | built for                              |
//   | 0    | tMapFeature            | the empty answer a query starts with   |
//   | 1    | tPointFeature          | point hits and name-search results     |
//   | 2    | tStreetFeature         | line hits                              |
//   | 3    | tAreaFeature           | area hits                              |
//   | 4, 5 | tScreenSymbolFeature   | symbols the pages place on the screen  |
//   | 8    | tPlaceFeature          | records with exit data                 |
//   | 10   | tTideStationFeature    | tide-station hits (also chart stations)|
//   | 11   | tCurrentStationFeature | current-station hits                   |
//
// Other names of these operations, and where they live here:
//   | name                                  | here                            |
//   | FeatureDelete, the polymorphic deleters | tSharedRef<tMapFeature>'s deleter |
//   | tHandlerBase::~tHandlerBase           | tMapFeature's virtual destructor |
//   | the record copies (label part, line   | the classes' copy assignment    |
//   | appearance, fill layer)               |                                 |
//   | Release (last counted handle)         | tMapFeature::Release (nothing)  |
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/string.h"
#include "maps/mv7/mv7_records.h"

enum eMapFeatureKind : int32_t {
    kFeatureNone = 0,
    kFeaturePoint = 1,
    kFeatureStreet = 2,
    kFeatureArea = 3,
    kFeatureScreenSymbol = 4,
    kFeatureScreenSymbol2 = 5,
    kFeaturePlace = 8,
    kFeatureTideStation = 10,
    kFeatureCurrentStation = 11,
    kFeatureNotFound = 14,  // the kind a point query answers when it found nothing
};

// No per-point value.
inline constexpr float kNoPointValue = -10000.0f;

class tMapFeature : public tCountedObject {
public:
    explicit tMapFeature(int32_t kind = kFeatureNone) : kind(kind) {}
    // Nothing to do when the last page lets go: the memory goes with the
    // last reference.
    void Release() override {}

    int32_t kind;
    tString name;
    int32_t word = 0;      // the point query's extra word
    tString category;      // first definition name
    tString subcategory;   // second definition name
};

// Kinds 1 and 8.
class tPointFeature : public tMapFeature {
public:
    tPointFeature() : tMapFeature(kFeaturePoint) { label.symbol = -1; }

    int32_t bitmapSet = 7;
    int32_t symbol = 20000;
    tPointAppearance label;  // the style entry's label part
    int32_t unit = 0;
    int32_t y = 0;
    int32_t x = 0;
    float pointValue = kNoPointValue;
    uint8_t angleFlag = 0;
    int16_t angle = 0;
    tString placeTexts[4];
    tString street;
    int32_t secondTextFlag = 0;
    tString secondText;  // second name; a place's telephone text
    tString description;
    tString extraText;

protected:
    explicit tPointFeature(int32_t kind) : tMapFeature(kind) { label.symbol = -1; }
};

class tPlaceFeature final : public tPointFeature {
public:
    explicit tPlaceFeature(int32_t kind = kFeaturePlace) : tPointFeature(kind) {}

    int32_t libraryIndex = -1;
    int32_t recordField = 0;
    int32_t recordPosition = 0;
};

class tStreetFeature final : public tMapFeature {
public:
    tStreetFeature() : tMapFeature(kFeatureStreet) { appearance.byte5 = 255; }

    int32_t unit = 0;
    float lineValue = 0.0f;
    tLineAppearance appearance;
};

class tAreaFeature final : public tMapFeature {
public:
    tAreaFeature() : tMapFeature(kFeatureArea) {}

    int32_t unit = 0;
    tFillColour fill;  // colour bytes 255 and pattern -1 when built
};

// Kinds 4 and 5, made by the pages: a symbol of a bitmap set at a screen
// point (highlighted as such; no map position).
class tScreenSymbolFeature final : public tMapFeature {
public:
    explicit tScreenSymbolFeature(int32_t kind = kFeatureScreenSymbol) : tMapFeature(kind) {}

    int32_t bitmapSet = 0;
    int32_t symbol = -1;
    int16_t x = 0;
    int16_t y = 0;
};

struct tTideValue {
    int32_t state = 0;
    float height = 0.0f;
};

class tTideStationFeature final : public tMapFeature {
public:
    tTideStationFeature() : tMapFeature(kFeatureTideStation) {}

    int16_t x = 0;  // screen point at the time of the query
    int16_t y = 0;
    tMercatorPoint position;  // the station on the map
    tTideValue now;
    tTideValue high;
    tTideValue low;
    int32_t libraryIndex = -1;
    int32_t stationNumber = 0;
    uint8_t flag = 1;
};

struct tCurrentValue {
    int32_t state = 0;
    float speed = 0.0f;
    float direction = 0.0f;
};

class tCurrentStationFeature final : public tMapFeature {
public:
    explicit tCurrentStationFeature(uint8_t flag) : tMapFeature(kFeatureCurrentStation), flag(flag) {}

    int16_t x = 0;
    int16_t y = 0;
    tMercatorPoint position;  // the station on the map
    tCurrentValue value;
    int32_t libraryIndex = -1;
    int32_t stationNumber = 0;
    uint8_t flag;
};

// Binds a new feature object into a handle (the handle shares it with the
// pages); false when no memory was left.
bool BindMapFeature(tCountedHandle& handle, tSharedRef<tMapFeature> feature);

// The map feature a handle holds, or null when it holds none (or another
// kind of object).
[[nodiscard]] const tMapFeature* HeldMapFeature(const tCountedHandle& handle);
