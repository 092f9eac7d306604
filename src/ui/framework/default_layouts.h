// The default page layouts: the menus (layout 0) and the page groups that
// the PAGES key offers (layouts 1 to 4), written into the user-data store
// by the page manager (tPageManager::BuildDefaultLayouts), and the two
// single-page layouts 6 and 7.
#pragma once

#include <cstdint>

#include "ui/framework/language_text.h"

inline constexpr int32_t kMenuLayout = 0;
inline constexpr int32_t kMenuPageGroup = 4;
inline constexpr int32_t kNoDataId = 103;

struct tMenuRow {
    int32_t window;
    const int16_t* items;  // page numbers of group 4
    int32_t count;
};

struct tLayoutItemDef {
    int16_t page;  // display page number (group 0)
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    int16_t dataId;  // kNoDataId: none
};

struct tLayoutWindowDef {
    int32_t window;
    const tLanguageText* name;
    int16_t order;
    const tLayoutItemDef* items;
    int32_t count;
};

struct tLayoutDef {
    int32_t layout;
    const tLanguageText* name;
    int16_t order;
    const tLayoutWindowDef* windows;
    int32_t count;
};

struct tDefaultLayoutTables {
    const tMenuRow* menus;
    int32_t menuCount;
    const tLayoutDef* layouts;
    int32_t layoutCount;
};

// The tables with GPS features shown or hidden.
[[nodiscard]] const tDefaultLayoutTables& DefaultLayoutTables(bool hideGps);

// Single-page layouts rewritten at every build, and the layouts chosen at
// start-up.
inline constexpr int32_t kFactoryTestLayout = 6;
inline constexpr int32_t kSoftwareUpdateLayout = 7;
inline constexpr int32_t kSonarLayout = 2;
inline constexpr int32_t kMapLayout = 3;
