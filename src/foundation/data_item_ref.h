// The name of one live value: where it comes from, which data item and which
// instance of it. Data id 103 (kNoDataItem) names nothing; source {0, 0} is
// the unit itself and {-1, 255} any source.
#pragma once

#include <cstdint>

#include "foundation/data_item.h"

struct tDataItemRef {
    tDataSourceId source;
    int32_t dataId = kNoDataItem;
    uint8_t instance = 0;

    friend bool operator==(const tDataItemRef&, const tDataItemRef&) = default;
};
