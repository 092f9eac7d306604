// The records every user of live values shares: where a value comes from
// (tDataSourceId), one live value (tDataItemValue) and the values of one
// source (tDataItemStore). The catalogue of data items and the store's
// look-up and update operations belong to the data-item subsystem.
#pragma once

#include <cstdint>

#include "foundation/containers.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"

// Data id of "no data item".
inline constexpr int32_t kNoDataItem = 103;

// A source of live values: the unit itself, a serial input or a device on the
// NMEA 2000 bus.
struct tDataSourceId {
    int32_t sourceId = -1;    // -1 = none
    uint8_t address = 255;    // NMEA 2000 source address, 255 = none

    friend bool operator==(const tDataSourceId&, const tDataSourceId&) = default;
};

// One live value.
struct tDataItemValue {
    double value = 0.0;
    uint8_t valid = 0;
    tString text;             // for values shown as text
    uint8_t flag = 0;
    uint32_t updateTime = 0;  // host millisecond tick when the value was stored
    uint8_t instance = 0;     // 0 for the first of several like values of a source
    int32_t dataId = kNoDataItem;  // index into the data-item catalogue
    uint32_t extra = 0;       // kept for the data-item store; no meaning here

    // {0.0, not valid, empty text, flag 0, instance 0, no data item}.
    tDataItemValue() = default;
    // A value of a data item with an empty text.
    tDataItemValue(int32_t id, uint8_t inst, bool isValid, double v)
        : value(v), valid(isValid ? 1 : 0), instance(inst), dataId(id)
    {
    }
};

// The values of one source. The array grows by the list rule; the three
// caches map a data id to an entry index, one per instance 0, 1 and 2
// (higher instances use cache 0). Destroying the store releases the caches'
// byte arrays, then the value array (whose deleter destroys every value).
struct tDataItemStore {
    int32_t count = 0;
    int32_t capacity = 0;
    tSharedRef<tDataItemValue> values;
    uint8_t flag = 0;
    tGrowList<uint8_t> indexCache[3];
};

// Release a reference to an array of values (or to one value); the last
// holder destroys every value and frees the block. The reference becomes null.
inline void DataItemValueArrayRefRelease(tSharedRef<tDataItemValue>& values)
{
    values.Reset();
}
inline void DataItemValuesRefRelease(tSharedRef<tDataItemValue>& value)
{
    value.Reset();
}
