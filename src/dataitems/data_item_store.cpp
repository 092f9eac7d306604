/*
 * Keeps lists of data item readings keyed by id and instance, and answers every request for a
 * value from them or from the live state. A reference is first turned into a category and a
 * device; a device with the default source has no readings of its own, so its value is computed,
 * and otherwise the device's store is searched. Stores keep small index hints to speed up the
 * search and drop readings that are no longer refreshed. The global functions take the data item
 * mutex, which is recursive, but the store methods take none, so their callers must hold it. The
 * rest moves stores, references and device lists to and from streams and records.
 */
#include "dataitems/data_item_store.h"

#include <cmath>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_state.h"
#include "faces/event_generator_client.h"
#include "foundation/streams.h"
#include "host/product_model.h"
#include "dataitems/n2k_device_list.h"
#include "platform/host_clock.h"
#include "userdata/data_storage_client.h"

namespace {

// A null member means that the host clock or the real event generator is used.
tDataItemHooks gHooks;
// Members may be null: the bus list then reads as an empty one, the water distance as 0.0 and fuel
// items as invalid.
tDataItemFeeds gFeeds;

uint32_t HostTick()
{
    // The cut to 32 bits makes the count wrap after about 49.7 days, so ticks may be compared only
    // by unsigned subtraction, as ExpireOld does.
    return static_cast<uint32_t>(HostMonotonicMs());
}

void PostToEventGenerator(int32_t event)
{
    tEventGeneratorClient client;
    client.EventGeneratorPostEvent(event);
}

// Instances 0, 1 and 2 have a cache each, and higher ones share cache 0 (instance 5 gives 0). A
// hint can therefore belong to another instance and has to be checked before use.
int32_t CacheOf(uint8_t instance)
{
    return instance <= 2 ? instance : 0;
}

// The count must go to zero with the elements, since FindIndex reads a hint whenever the slot is
// below the count.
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
    // Only the low byte picks the slot, so ids 44 and 300 share slot 44 and the later one
    // overwrites the hint.
    const int32_t b = dataId & 0xFF;
    if (b >= cache.count) {
        if (b >= cache.capacity) {
            // For id 38 this gives 38 + 19 + 2 = 59 bytes, leaving room for somewhat higher ids
            // before the next growth.
            const int32_t grown = b + b / 2 + 2;
            tSharedRef<uint8_t> bigger = tSharedRef<uint8_t>::NewArray(grown);
            if (!bigger) return;
            for (int32_t i = 0; i < cache.count; ++i) bigger[i] = cache.elements[i];
            // Slots without a hint hold 0xFF. Raising the count below exposes them, and FindIndex
            // rejects them unless entry 255 really matches.
            for (int32_t i = cache.count; i < grown; ++i) bigger[i] = 0xFF;
            cache.elements = std::move(bigger);
            cache.capacity = grown;
        }
        cache.count = b + 1;
    }
    // An index above 255 loses its high bits here. The lookup then finds a different entry under
    // the hint and falls back to the full search.
    cache.elements[b] = static_cast<uint8_t>(index);
}

// Leaves the id, the text and the text flag of the target alone, so a new reading does not erase a
// name set by SetText.
void CopyValueFields(tDataItemValue& to, const tDataItemValue& from, uint32_t now)
{
    to.value = from.value;
    to.valid = from.valid;
    to.instance = from.instance;
    to.updateTime = now;
}

}  // namespace

// Replaces all hooks at once; a member left null goes back to the host's own function.
void SetDataItemHooks(const tDataItemHooks& hooks)
{
    gHooks = hooks;
}

uint32_t DataItemTickCount()
{
    return gHooks.now != nullptr ? gHooks.now() : HostTick();
}

// One shared object stands for every miss, so lookups can return a reference without a null case.
// DataItemGetValue recognises it by its id, kNoDataItem.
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
    // Without this test, Clear would wipe the source before it is copied.
    if (this == &other) return *this;
    Clear();
    flag = other.flag;
    if (other.count > 0) {
        tSharedRef<tDataItemValue> copy = tSharedRef<tDataItemValue>::NewArray(other.count);
        // On a failed allocation the target is left empty, with only the flag taken over.
        if (!copy) return *this;
        // Entries are copied one by one so that the two stores do not share an array and later
        // changes stay separate.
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

// Tries the hint first and then searches from the front. On a miss, index is left as it was.
bool tDataItemStore::FindIndex(int32_t dataId, uint8_t instance, int32_t& index) const
{
    const tGrowList<uint8_t>& cache = indexCache[CacheOf(instance)];
    const int32_t b = dataId & 0xFF;
    if (b < cache.count) {
        const int32_t i = cache.elements[b];
        // Removals shift entries and slots are shared, so a hint counts only if it is in range and
        // both id and instance match.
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

// The reference points into the store, so it holds only until an entry is added or removed; keep
// the mutex while using it.
const tDataItemValue& tDataItemStore::Find(int32_t dataId, uint8_t instance) const
{
    int32_t i = 0;
    return FindIndex(dataId, instance, i) ? values[i] : EmptyDataItemValue();
}

// Refreshes an existing entry and restarts its expiry time. A value whose key is not in the store
// is dropped, not added.
void tDataItemStore::Update(const tDataItemValue& value)
{
    int32_t i = 0;
    if (!FindIndex(value.dataId, value.instance, i)) return;
    RecordIndex(*this, value.dataId, value.instance, i);
    CopyValueFields(values[i], value, DataItemTickCount());
}

// The id of the entry is not rewritten while the hint is filed under the id of value, so the
// caller must pass the index that FindIndex gave for that same key.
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
    // Marks the text as set even when it is empty, so that it is still written to the stream. The
    // update time stays as it was, so naming an item does not delay its expiry.
    values[i].flag = 1;
}

// Does not look for duplicates: callers must check with FindIndex first, or the store holds two
// entries for one key.
bool tDataItemStore::Append(const tDataItemValue& value)
{
    // A value without an id counts as handled, so true does not prove that an entry was added.
    if (value.dataId == kNoDataItem) return true;
    if (count >= capacity) {
        const int32_t grown = GrowCapacity(count);
        tSharedRef<tDataItemValue> bigger = tSharedRef<tDataItemValue>::NewArray(grown);
        // Nothing has been changed yet, so the store keeps its entries when memory runs out.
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
    // Only this instance's cache is dropped. Hints in the others may now be off by one, which the
    // check in FindIndex catches.
    DropCache(indexCache[CacheOf(instance)]);
}

void tDataItemStore::RemoveAt(int32_t index)
{
    if (index < 0 || index >= count) return;
    // Closes the gap and keeps the order: with four entries and index 1, entry 2 moves to 1 and
    // entry 3 to 2.
    for (int32_t i = index; i + 1 < count; ++i) values[i] = std::move(values[i + 1]);
    // Empties the freed slot so that it does not hold on to its text; the capacity stays for later
    // use.
    values[count - 1] = tDataItemValue();
    --count;
}

int32_t tDataItemStore::ExpireOld()
{
    const uint32_t now = DataItemTickCount();
    int32_t dropped = 0;
    for (int32_t i = 0; i < count;) {
        const tDataItemValue& v = values[i];
        // Unsigned subtraction gives the right age across a wrap of the tick count: now 5 and
        // updated at 4294967291 makes 10 ms. An age equal to the limit is kept.
        if (v.dataId != kNoDataItem && now - v.updateTime > kDataItemExpiryMs) {
            // Must come before RemoveAt, because v refers to slot i, which then holds the next
            // entry.
            DropCache(indexCache[CacheOf(v.instance)]);
            RemoveAt(i);
            ++dropped;
            // One event goes out per dropped entry, so two expired readings post it twice.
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

// --- Stream forms ------------------------------------------------------------

void WriteDataItemStore(tBufferedStream& stream, const tDataItemStore& store)
{
    // The stream holds the keys and texts only. Readings, validity and times are left out, as they
    // would be stale when read back.
    stream.WriteI16(static_cast<int16_t>(store.count));
    for (int32_t i = 0; i < store.count; ++i) {
        const tDataItemValue& v = store.values[i];
        stream.WriteI16(static_cast<int16_t>(v.dataId)).WriteI8(static_cast<int8_t>(v.instance));
        const bool hasText = v.flag != 0 || !v.text.IsEmpty();
        stream.WriteBool(hasText);
        if (hasText) stream.WriteString(v.text);
    }
}

// Adds to what the store already holds and does not clear it. On failure the entries read so far
// stay in place.
bool ReadDataItemStore(tBufferedStream& stream, tDataItemStore& store)
{
    int16_t count = 0;
    stream.ReadI16(count);
    if (!stream.LastReadOk() || count < 0) return false;
    for (int16_t n = 0; n < count; ++n) {
        int16_t dataId = 0;
        int8_t instance = 0;
        bool hasText = false;
        stream.ReadI16(dataId).ReadI8(instance).ReadBool(hasText);
        if (!stream.LastReadOk()) return false;
        // Restored entries start invalid, so an item is listed but shows no reading until an
        // update arrives.
        tDataItemValue v(dataId, static_cast<uint8_t>(instance), false, 0.0);
        if (hasText) {
            stream.ReadString(v.text);
            if (!stream.LastReadOk() || stream.Failed()) return false;
            v.flag = 1;
        }
        // An id outside the catalogue names nothing; a repeated key would
        // break the one-entry-per-key rule. Both are skipped.
        int32_t existing = 0;
        // This test follows the reading of the text, so skipping an entry leaves the stream at the
        // start of the next one.
        if (!IsDataItemId(v.dataId) || store.FindIndex(v.dataId, v.instance, existing)) continue;
        if (!store.Append(v)) return false;
    }
    return true;
}

void WriteDataItemRef(tBufferedStream& stream, const tDataItemRef& ref)
{
    stream.WriteI32(ref.source.sourceId)
        .WriteI32(ref.source.address)
        .WriteI16(static_cast<int16_t>(ref.dataId))
        .WriteI8(static_cast<int8_t>(ref.instance));
}

// The reference is written only after every field has been read and checked, so a failure leaves
// it unchanged.
bool ReadDataItemRef(tBufferedStream& stream, tDataItemRef& ref)
{
    int32_t id = 0;
    int32_t address = 0;
    int16_t dataId = 0;
    int8_t instance = 0;
    stream.ReadI32(id).ReadI32(address).ReadI16(dataId);
    if (!stream.LastReadOk()) return false;
    stream.ReadI8(instance);
    // Checked before the cast to eight bits, where 256 would otherwise turn into address 0.
    if (!stream.LastReadOk() || address < 0 || address > 255) return false;
    ref.source = tDataSourceId{id, static_cast<uint8_t>(address)};
    // A negative id (from a damaged record) names no item.
    ref.dataId = dataId < 0 ? kNoDataItem : dataId;
    // Instances above 127 are stored as negative numbers and come back here: 200 is written as -56
    // and read as 200.
    ref.instance = static_cast<uint8_t>(instance);
    return true;
}

// --- Sources -----------------------------------------------------------------

namespace {

// This source marks a device without a store of its own, whose values come from
// ComputeDataItemValue.
bool IsDefaultSource(const tDataSourceId& s)
{
    return s.sourceId == -1 && s.address == 255;
}

bool OwnReadingsFromBus()
{
    return GetModelFeature4() != 0;
}

}  // namespace

void SetDataItemFeeds(const tDataItemFeeds& feeds)
{
    gFeeds = feeds;
}

const tDataItemFeeds& DataItemFeeds()
{
    return gFeeds;
}

tN2kDeviceList& BusDeviceList()
{
    // Lives for the whole run, so callers get a valid list even before a feed is set.
    static tN2kDeviceList unfed;
    return gFeeds.busDevices != nullptr ? gFeeds.busDevices() : unfed;
}

// The source matters only for the two categories with device lists; each of the others has a
// single device or none. Callers hold the mutex while they use the returned reference.
const tDeviceInfo& DataItemSourceStore(int32_t category, const tDataSourceId& source)
{
    tDataItemCore& core = DataItemCore();
    switch (category) {
    case kCategoryGps:
        return OwnReadingsFromBus() ? BusDeviceList().FindOrDefault(source)
                                    : core.internalDevices.FindOrDefault(source);
    case kCategoryBus: return BusDeviceList().FindOrDefault(source);
    case kCategorySonar: return core.sonar;
    case kCategoryTemperature: return core.temperatures;
    case kCategorySensors: return core.sensors;
    default: return EmptyDeviceInfo();
    }
}

const tDeviceInfo& DataSourceAt(int32_t category, int32_t n)
{
    tDataItemCore& core = DataItemCore();
    switch (category) {
    case kCategoryGps:
        return OwnReadingsFromBus() ? BusDeviceList().NthWithProduct(kOwnSensorProduct, n)
                                    : core.internalDevices.At(n);
    case kCategoryBus: return BusDeviceList().At(n);
    case kCategorySonar: return core.sonar;
    case kCategoryTemperature: return core.temperatures;
    case kCategorySensors: return core.sensors;
    default: return EmptyDeviceInfo();
    }
}

int32_t DataSourceCount(int32_t category)
{
    // Rejects categories outside the known range; those without a device list count as one source.
    if (category > kCategoryFuel || category < 0) return 0;
    tMutexGuard lock(DataItemMutex());
    if (category == kCategoryGps) return DataItemCore().internalDevices.Count();
    if (category == kCategoryBus) return BusDeviceList().Count();
    return 1;
}

void DataSourceItemRange(int32_t category, int32_t n, int32_t& first, int32_t& end)
{
    tMutexGuard lock(DataItemMutex());
    first = 0;
    const tDeviceInfo& device = DataSourceAt(category, n);
    if (IsDefaultSource(device.source)) {
        // For computed sources the range is made of data ids, otherwise of positions in the store.
        // DataSourceItemValue reads item in the same two ways, so the two functions must stay in
        // step.
        DataItemFixedRange(category, first, end);
    } else {
        end = device.values.count;
    }
}

tDataItemValue DataSourceItemValue(int32_t category, int32_t n, int32_t item, uint8_t instance)
{
    tMutexGuard lock(DataItemMutex());
    const tDeviceInfo& device = DataSourceAt(category, n);
    if (IsDefaultSource(device.source)) return ComputeDataItemValue(item, instance);
    return device.values.At(item);
}

tDataItemValue DataItemGetValue(const tDataItemRef& ref)
{
    tDataItemValue value;
    {
        // The value is copied inside this block, so it stays usable after the mutex is released.
        tMutexGuard lock(DataItemMutex());
        const int32_t category = DataItemCategory(ref);
        const tDeviceInfo& device = DataItemSourceStore(category, ref.source);
        if (IsDefaultSource(device.source)) {
            value = ComputeDataItemValue(ref.dataId, ref.instance);
        } else {
            value = device.values.Find(ref.dataId, ref.instance);
        }
    }
    // A miss becomes an invalid value that still carries the id asked for, so callers can look up
    // its name and format.
    if (value.dataId == kNoDataItem) value = tDataItemValue(ref.dataId, 0, false, 0.0);
    return value;
}

tDataItemPosition DataSourcePosition(const tDataItemRef& ref)
{
    tMutexGuard lock(DataItemMutex());
    tN2kDeviceList& list = OwnReadingsFromBus() ? BusDeviceList() : DataItemCore().internalDevices;
    const tDataItemStore& store = list.FindOrDefault(ref.source).values;
    const tDataItemValue& latitude = store.Find(kItemLatitude, ref.instance);
    const tDataItemValue& longitude = store.Find(kItemLongitude, ref.instance);
    // Validity is taken from the latitude alone; FeedGpsFix writes both coordinates with the same
    // flag.
    return tDataItemPosition{latitude.value, longitude.value, latitude.valid != 0};
}

tDataItemValue ComputeDataItemValue(int32_t dataId, uint8_t instance)
{
    tMutexGuard lock(DataItemMutex());
    const tDataItemState& s = DataItemCore().state;
    const bool fix = s.fix != 0;
    const bool nav = s.navigating != 0;
    const bool clock = s.clock != 0;
    const bool trip = s.trip != 0;
    auto seconds = [](const tDateTime& t) { return static_cast<double>(t.ToSeconds()); };
    double v = 0.0;
    bool valid = false;
    uint8_t resultInstance = 0;
    switch (dataId) {
    case 7: v = s.bearing, valid = fix && nav; break;
    case 9: v = s.closingSpeed, valid = fix && nav; break;
    // The one navigation value that is valid without a fix.
    case 10: v = s.course, valid = nav; break;
    case 11: v = s.crossTrack, valid = fix && nav; break;
    case 13:
    case 14: v = s.distance, valid = fix && nav; break;
    case 15: v = seconds(s.arrival), valid = clock && fix && nav; break;
    case 16: v = static_cast<double>(s.travelSeconds), valid = fix && nav; break;
    case 17: v = seconds(s.utcArrival), valid = clock && fix && nav; break;
    case 18: v = seconds(s.totalArrival), valid = clock && fix && nav; break;
    case 19: v = static_cast<double>(s.totalTravelSeconds), valid = fix && nav; break;
    case 20: v = seconds(s.totalUtcArrival), valid = clock && fix && nav; break;
    case 21: v = s.totalDistance, valid = fix && nav; break;
    case 22: v = s.odometer, valid = true; break;
    case 23: v = s.tripAverageSpeed, valid = trip; break;
    case 24: v = s.tripDistance, valid = trip; break;
    case 25: v = s.tripMaximumSpeed, valid = trip; break;
    case 26: v = s.tripSeconds, valid = trip; break;
    // The factor is 1/3600, which turns seconds into hours: 5400 seconds give 1.5.
    case 28: v = s.operatingSeconds * 0.00027777778, valid = true; break;
    case 29: v = seconds(s.localTime), valid = clock; break;
    case 30: v = seconds(s.utcTime), valid = clock; break;
    case kItemWaterDistance:
        // The one water distance log, fed by the sonar and the bus.
        v = gFeeds.waterDistance != nullptr ? gFeeds.waterDistance() : 0.0;
        valid = true;
        break;
    default:
        if (dataId >= kItemFirstFuel && dataId <= kItemLastFuel) {
            // The feed writes the value into v and returns whether it is valid; with no feed set
            // the item stays invalid.
            valid = gFeeds.fuelItem != nullptr && gFeeds.fuelItem(dataId, instance, v);
            if (dataId <= 92) resultInstance = instance;
        }
        break;
    }
    return tDataItemValue(dataId, resultInstance, valid, v);
}

// Only categories backed by a device list can take a text; for the others the call does nothing.
void SetDataItemValueText(int32_t category, const tDataSourceId& source, const tDataItemValue& value)
{
    tMutexGuard lock(DataItemMutex());
    if (category == kCategoryBus || (category == kCategoryGps && OwnReadingsFromBus())) {
        BusDeviceList().SetValueText(source, value);
    } else if (category == kCategoryGps) {
        DataItemCore().internalDevices.SetValueText(source, value);
    }
}

// --- Record group 107 --------------------------------------------------------

int32_t DeviceListEntry(int32_t category)
{
    switch (category) {
    case kCategoryGps: return OwnReadingsFromBus() ? 0 : 1;
    case kCategorySonar: return 2;
    case kCategoryTemperature: return 3;
    default: return 0;
    }
}

// Entry 0 is where the bus monitor keeps the bus list (with the names the
// user gave its devices): whatever category names it, it gets the bus list,
// so that saving never wipes those names. The other entries get an empty list.
void SaveDeviceList(tMailboxHandle /*reply*/, int32_t category)
{
    tN2kDeviceList list;
    const int32_t entry = DeviceListEntry(category);
    if (entry == 0) {
        // The list is copied under the lock and written after it is released, so storage access
        // does not hold up the feeds.
        tMutexGuard lock(DataItemMutex());
        list = BusDeviceList();
    }
    tMemoryStream stream;
    WriteDeviceList(stream, list);
    tDataStorageClient store;
    (void)store.WriteRecord(kDeviceListGroup, entry, stream);
}

tN2kDeviceList LoadDeviceList(tMailboxHandle /*reply*/, int32_t category)
{
    tN2kDeviceList loaded;
    tMemoryStream stream;
    tDataStorageClient store;
    if (store.ReadRecord(kDeviceListGroup, DeviceListEntry(category), stream) == 0) {
        loaded.SetReady(true);
        // A damaged record keeps the devices read before the damage.
        (void)ReadDeviceList(stream, loaded);
    }
    // The list also counts as ready when no record could be read, so a first start goes on with an
    // empty one.
    loaded.SetReady(true);
    return tN2kDeviceList(loaded);
}
