#include "dataitems/data_item_store.h"

#include "events/event_generator_client.h"
#include "platform/host_clock.h"

namespace {

tDataItemHooks gHooks;

uint32_t HostTick()
{
    return static_cast<uint32_t>(HostMonotonicMs());
}

void PostToEventGenerator(int32_t event)
{
    tEventGeneratorClient client;
    client.EventGeneratorPostEvent(event);
}

int32_t CacheOf(uint8_t instance)
{
    return instance <= 2 ? instance : 0;
}

void DropCache(tGrowList<uint8_t>& cache)
{
    cache.elements.Reset();
    cache.count = 0;
    cache.capacity = 0;
}

// Records index as the hint for (dataId, instance). The cache grows to
// b + b/2 + 2 bytes when b lies beyond it; a failed allocation leaves the
// hint out (the search still finds the entry).
void RecordIndex(tDataItemStore& store, int32_t dataId, uint8_t instance, int32_t index)
{
    tGrowList<uint8_t>& cache = store.indexCache[CacheOf(instance)];
    const int32_t b = dataId & 0xFF;
    if (b >= cache.count) {
        if (b >= cache.capacity) {
            const int32_t grown = b + b / 2 + 2;
            tSharedRef<uint8_t> bigger = tSharedRef<uint8_t>::NewArray(grown);
            if (!bigger) return;
            for (int32_t i = 0; i < cache.count; ++i) bigger[i] = cache.elements[i];
            for (int32_t i = cache.count; i < grown; ++i) bigger[i] = 0xFF;
            cache.elements = std::move(bigger);
            cache.capacity = grown;
        }
        cache.count = b + 1;
    }
    cache.elements[b] = static_cast<uint8_t>(index);
}

void CopyValueFields(tDataItemValue& to, const tDataItemValue& from, uint32_t now)
{
    to.value = from.value;
    to.valid = from.valid;
    to.instance = from.instance;
    to.updateTime = now;
}

}  // namespace

void SetDataItemHooks(const tDataItemHooks& hooks)
{
    gHooks = hooks;
}

uint32_t DataItemTickCount()
{
    return gHooks.now != nullptr ? gHooks.now() : HostTick();
}

const tDataItemValue& EmptyDataItemValue()
{
    static const tDataItemValue empty;
    return empty;
}

const tDeviceInfo& EmptyDeviceInfo()
{
    static const tDeviceInfo empty;
    return empty;
}

// --- tDataItemStore ----------------------------------------------------------

tDataItemStore::tDataItemStore(const tDataItemStore& other)
{
    *this = other;
}

tDataItemStore& tDataItemStore::operator=(const tDataItemStore& other)
{
    if (this == &other) return *this;
    Clear();
    flag = other.flag;
    if (other.count > 0) {
        tSharedRef<tDataItemValue> copy = tSharedRef<tDataItemValue>::NewArray(other.count);
        if (!copy) return *this;
        for (int32_t i = 0; i < other.count; ++i) copy[i] = other.values[i];
        values = std::move(copy);
        count = other.count;
        capacity = other.count;
    }
    // The caches are hints; the copy starts without them.
    return *this;
}

const tDataItemValue& tDataItemStore::At(int32_t index) const
{
    return index >= 0 && index < count ? values[index] : EmptyDataItemValue();
}

bool tDataItemStore::FindIndex(int32_t dataId, uint8_t instance, int32_t& index) const
{
    const tGrowList<uint8_t>& cache = indexCache[CacheOf(instance)];
    const int32_t b = dataId & 0xFF;
    if (b < cache.count) {
        const int32_t i = cache.elements[b];
        if (i < count && values[i].dataId == dataId && values[i].instance == instance) {
            index = i;
            return true;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        if (values[i].dataId == dataId && values[i].instance == instance) {
            index = i;
            return true;
        }
    }
    return false;
}

const tDataItemValue& tDataItemStore::Find(int32_t dataId, uint8_t instance) const
{
    int32_t i = 0;
    return FindIndex(dataId, instance, i) ? values[i] : EmptyDataItemValue();
}

void tDataItemStore::Update(const tDataItemValue& value)
{
    int32_t i = 0;
    if (!FindIndex(value.dataId, value.instance, i)) return;
    RecordIndex(*this, value.dataId, value.instance, i);
    CopyValueFields(values[i], value, DataItemTickCount());
}

void tDataItemStore::SetAt(const tDataItemValue& value, int32_t index)
{
    if (index < 0 || index >= count) return;
    RecordIndex(*this, value.dataId, value.instance, index);
    CopyValueFields(values[index], value, DataItemTickCount());
}

void tDataItemStore::SetText(int32_t dataId, uint8_t instance, const tString& text)
{
    int32_t i = 0;
    if (!FindIndex(dataId, instance, i)) return;
    RecordIndex(*this, dataId, instance, i);
    values[i].text = text;
    values[i].flag = 1;
}

bool tDataItemStore::Append(const tDataItemValue& value)
{
    if (value.dataId == kNoDataItem) return true;
    if (count >= capacity) {
        const int32_t grown = GrowCapacity(count);
        tSharedRef<tDataItemValue> bigger = tSharedRef<tDataItemValue>::NewArray(grown);
        if (!bigger) return false;
        for (int32_t i = 0; i < count; ++i) bigger[i] = std::move(values[i]);
        values = std::move(bigger);
        capacity = grown;
    }
    values[count] = value;
    values[count].updateTime = DataItemTickCount();
    ++count;
    return true;
}

void tDataItemStore::Remove(int32_t dataId, uint8_t instance)
{
    int32_t i = 0;
    if (!FindIndex(dataId, instance, i)) return;
    RemoveAt(i);
    DropCache(indexCache[CacheOf(instance)]);
}

void tDataItemStore::RemoveAt(int32_t index)
{
    if (index < 0 || index >= count) return;
    for (int32_t i = index; i + 1 < count; ++i) values[i] = std::move(values[i + 1]);
    values[count - 1] = tDataItemValue();
    --count;
}

int32_t tDataItemStore::ExpireOld()
{
    const uint32_t now = DataItemTickCount();
    int32_t dropped = 0;
    for (int32_t i = 0; i < count;) {
        const tDataItemValue& v = values[i];
        if (v.dataId != kNoDataItem && now - v.updateTime > kDataItemExpiryMs) {
            DropCache(indexCache[CacheOf(v.instance)]);
            RemoveAt(i);
            ++dropped;
            if (gHooks.postEvent != nullptr) {
                gHooks.postEvent(2);
            } else {
                PostToEventGenerator(2);
            }
            continue;  // the next entry moved into place i
        }
        ++i;
    }
    return dropped;
}

void tDataItemStore::Clear()
{
    for (tGrowList<uint8_t>& cache : indexCache) DropCache(cache);
    flag = 0;
    values.Reset();
    count = 0;
    capacity = 0;
}
