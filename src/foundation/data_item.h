// The records every user of live values shares: where a value comes from
// (tDataSourceId), one live value (tDataItemValue) and the values of one
// source (tDataItemStore). The catalogue of data items and the store's
// operations belong to the data-item subsystem (src/dataitems).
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

// The values of one source: entries keyed by (data id, instance), at most one
// per key, never one of data id 103. The array grows to n + n/2 + 1 when
// full; the three byte caches map the low byte of a data id to an entry
// index, one per instance 0, 1 and 2 (higher instances use cache 0). A cache
// byte is a hint only: it is trusted after the entry it names is checked.
// Copying a store copies its entries (the copy shares no array with the
// original). Destroying it releases the caches, then the value array.
//
// The operations are the data-item subsystem's (dataitems/data_item_store.cpp);
// none of them locks: callers hold DataItemMutex.
struct tDataItemStore {
    int32_t count = 0;
    int32_t capacity = 0;
    tSharedRef<tDataItemValue> values;
    uint8_t flag = 0;
    tGrowList<uint8_t> indexCache[3];

    tDataItemStore() = default;
    tDataItemStore(const tDataItemStore& other);
    tDataItemStore& operator=(const tDataItemStore& other);
    tDataItemStore(tDataItemStore&&) noexcept = default;
    tDataItemStore& operator=(tDataItemStore&&) noexcept = default;

    // Entry index, or the shared empty value (data id 103) outside 0..count-1.
    [[nodiscard]] const tDataItemValue& At(int32_t index) const;
    // The index of the (dataId, instance) entry: the cache first, then a
    // search from the start (which does not update the cache).
    bool FindIndex(int32_t dataId, uint8_t instance, int32_t& index) const;
    [[nodiscard]] const tDataItemValue& Find(int32_t dataId, uint8_t instance) const;
    // Copies value, valid flag and instance into the existing entry of the
    // value's key and stamps it; nothing when there is none.
    void Update(const tDataItemValue& value);
    // The same into entry index (below count), whose data id and text stay.
    void SetAt(const tDataItemValue& value, int32_t index);
    // The text of an existing entry (text-set flag on, no new stamp).
    void SetText(int32_t dataId, uint8_t instance, const tString& text);
    // Adds a stamped copy at the end (nothing for data id 103). No duplicate
    // check: callers append after a failed FindIndex. False when memory runs
    // out (the store is then unchanged).
    bool Append(const tDataItemValue& value);
    void Remove(int32_t dataId, uint8_t instance);
    void RemoveAt(int32_t index);
    // Drops every entry not stamped for more than 10000 ms (unsigned tick
    // difference), each drop emptying its instance's cache and posting
    // event 2. Returns the number dropped.
    int32_t ExpireOld();
    void Clear();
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
