/*
 * Keeps the table of bus devices and turns its entries into the labels shown to the user.
 * Producers append entries with Update and reach them by source through Find, which the setters by
 * source share; the setters by index need a position that no later Remove has shifted.
 * ExpireSilent takes a silent device from ping to removal and reports to the owner through the
 * hooks. The stream functions store and restore the table, and the label functions at the end
 * combine an entry with the vessel layout, the number of like devices and the GPS source.
 */
#include "dataitems/n2k_device_list.h"

#include <atomic>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "foundation/group_manager_requests.h"
#include "foundation/streams.h"
#include "platform/host_clock.h"
#include "position/gps/gps_state.h"

namespace {

// The source {0, 0} is kept apart from bus devices: ExpireSilent does not remove it for silence,
// and the stream form leaves it out.
bool IsUnit(const tDataSourceId& s)
{
    return s.sourceId == 0 && s.address == 0;
}

}  // namespace

const tDeviceInfo& tN2kDeviceList::Empty()
{
    // Lives as long as the program, so the look-ups can return a reference even when nothing
    // matches.
    static const tDeviceInfo empty;
    return empty;
}

tN2kDeviceList::tN2kDeviceList() = default;

// Takes over readiness, hooks and entries; the memo and the address cache start empty. Update
// would report a change per entry, which mCopying holds back, and it stamps the copies with the
// present time instead of the original's.
tN2kDeviceList::tN2kDeviceList(const tN2kDeviceList& other) : mReady(other.mReady), mHooks(other.mHooks)
{
    mCopying = 1;
    for (const tDeviceInfo& e : other.mEntries) Update(e);
    mCopying = 0;
}

uint32_t tN2kDeviceList::Now() const
{
    // Milliseconds cut to 32 bits wrap around, so ages must be formed by unsigned subtraction, as
    // ExpireSilent does.
    return mHooks.now != nullptr ? mHooks.now() : static_cast<uint32_t>(HostMonotonicMs());
}

void tN2kDeviceList::Changed() const
{
    if (mHooks.changed != nullptr && mCopying == 0) mHooks.changed();
}

// The 256 addresses are split into eight blocks of 32 that grow when first used, with 255 for "not
// cached". Address 40 is place 8 of block 1, and an empty block grows to 8 + 4 + 2 = 14 places.
// The reference holds until the same block grows again or is cleared.
uint8_t& tN2kDeviceList::CacheSlot(uint8_t address)
{
    std::vector<uint8_t>& block = mAddressCache[address / 32];
    const size_t at = address & 31u;
    if (block.size() <= at) block.resize(at + at / 2 + 2, 255);
    return block[at];
}

int32_t tN2kDeviceList::Find(const tDataSourceId& source, int32_t* index)
{
    int32_t dummy = 0;
    int32_t& i = index != nullptr ? *index : dummy;
    // The index is meaningful to callers for the results fast and searched; otherwise it is 255
    // (no source, or list not ready) or Count() (not listed).
    i = 255;
    if (N2kIsNoSource(source) || mReady == 0) return kFindNone;
    // The memo needs both id and address to match, so a device that has changed its address goes
    // on to the cache or the search.
    if (source.sourceId == mMemoId && source.address == mMemoAddress && mMemoIndex < Count()) {
        i = mMemoIndex;
        return kFindFast;
    }
    if (!mEntries.empty() && source.address != 255) {
        const uint8_t cached = CacheSlot(source.address);
        // A slot is just a hint: the id of the entry it points to must match as well, so an
        // outdated slot costs a search but does not return the wrong device.
        if (cached < Count() && mEntries[cached].source.sourceId == source.sourceId) {
            mEntries[cached].source.address = source.address;
            mMemoIndex = cached;
            mMemoId = source.sourceId;
            mMemoAddress = source.address;
            i = cached;
            return kFindFast;
        }
    }
    // The search compares the id alone, since the address may change while the NAME stays. It sets
    // the memo but leaves the address cache to CacheAddress.
    for (int32_t n = 0; n < Count(); ++n) {
        if (mEntries[n].source.sourceId == source.sourceId) {
            mMemoIndex = n;
            mMemoId = source.sourceId;
            mMemoAddress = source.address;
            i = n;
            return kFindSearched;
        }
    }
    i = Count();
    return kFindMissing;
}

// The reference points into the entry vector, so it must not be kept across Update, Remove or
// Clear.
const tDeviceInfo& tN2kDeviceList::FindOrDefault(const tDataSourceId& source)
{
    int32_t i = 0;
    const int32_t r = Find(source, &i);
    return r == kFindFast || r == kFindSearched ? mEntries[i] : Empty();
}

// Returns the kFind result code of the look-up, not a position.
int32_t tN2kDeviceList::FindIndex(const tDataSourceId& source)
{
    return Find(source, nullptr);
}

const tDeviceInfo& tN2kDeviceList::At(int32_t i) const
{
    return i >= 0 && i < Count() ? mEntries[i] : Empty();
}

int32_t tN2kDeviceList::CountProduct(uint16_t code) const
{
    int32_t n = 0;
    for (const tDeviceInfo& e : mEntries) n += e.productCode == code ? 1 : 0;
    return n;
}

bool tN2kDeviceList::HasProductAt(uint16_t code, uint8_t address) const
{
    for (const tDeviceInfo& e : mEntries) {
        if (e.productCode == code && e.source.address == address) return true;
    }
    return false;
}

// Counts n from zero over the matching entries: with n = 1 the first match lowers n to 0 and the
// second is returned. A negative n gives the empty entry.
const tDeviceInfo& tN2kDeviceList::NthWithProduct(uint16_t code, int32_t n) const
{
    for (const tDeviceInfo& e : mEntries) {
        if (e.productCode == code && n-- == 0) return e;
    }
    return Empty();
}

void tN2kDeviceList::SetName(const tDataSourceId& source, const tString& text)
{
    int32_t i = 0;
    const int32_t r = Find(source, &i);
    if (r == kFindFast || r == kFindSearched) mEntries[i].name = text;
}

void tN2kDeviceList::SetNamed(const tDataSourceId& source, uint8_t flag)
{
    int32_t i = 0;
    const int32_t r = Find(source, &i);
    if (r == kFindFast || r == kFindSearched) mEntries[i].flags[1] = flag;
}

// A name given by the user (flags[1]) survives; the product code and product flag are replaced
// regardless.
void tN2kDeviceList::SetProduct(const tDeviceInfo& from)
{
    int32_t i = 0;
    const int32_t r = Find(from.source, &i);
    if (r != kFindFast && r != kFindSearched) return;
    tDeviceInfo& e = mEntries[i];
    e.productCode = from.productCode;
    e.flags[0] = from.flags[0];
    if (e.flags[1] == 0) e.name = from.name;
}

void tN2kDeviceList::SetStateById(const tDataSourceId& source, int32_t state)
{
    int32_t i = 0;
    const int32_t r = Find(source, &i);
    if (r == kFindFast || r == kFindSearched) mEntries[i].listValue = state;
    if (state == kDeviceConfiguring) OpenDeviceStatus(source);
}

void tN2kDeviceList::OpenDeviceStatus(const tDataSourceId& source)
{
    tPopupOptions options;
    options.first = source.sourceId;
    options.second = source.address;
    // The pop-up is opened for the device as a whole, so no data item is passed.
    options.third = kNoDataItem;
    options.fourth = 0;
    if (mHooks.openStatus != nullptr) {
        mHooks.openStatus(options);
    } else {
        tGroupManagerClient().OpenPopupWithOptions(kDeviceStatusPopup, options);
    }
}

void tN2kDeviceList::TouchById(const tDataSourceId& source)
{
    int32_t i = 0;
    const int32_t r = Find(source, &i);
    if (r == kFindFast || r == kFindSearched) mEntries[i].lastHeard = Now();
}

void tN2kDeviceList::Touch(int32_t i)
{
    if (i >= 0 && i < Count()) mEntries[i].lastHeard = Now();
}

void tN2kDeviceList::SetProductCode(int32_t i, uint16_t code)
{
    if (i >= 0 && i < Count()) mEntries[i].productCode = code;
}

void tN2kDeviceList::SetInstance(int32_t i, uint8_t instance)
{
    if (i >= 0 && i < Count()) mEntries[i].deviceInstance = instance;
}

void tN2kDeviceList::SetState(int32_t i, int32_t state)
{
    if (i >= 0 && i < Count()) mEntries[i].listValue = state;
}

// Records where an address is found. The index passed may be outdated: when the entry there has
// another id, the list is searched for the right one, and without a match the slot stays as it
// was.
void tN2kDeviceList::CacheAddress(const tDataSourceId& source, int32_t i)
{
    if (source.address == 255 || i < 0 || i >= Count()) return;
    uint8_t& slot = CacheSlot(source.address);
    if (mEntries[i].source.sourceId == source.sourceId) {
        slot = static_cast<uint8_t>(i);
        return;
    }
    for (int32_t n = 0; n < Count(); ++n) {
        if (mEntries[n].source.sourceId == source.sourceId) slot = static_cast<uint8_t>(n);
    }
}

void tN2kDeviceList::SetValueText(const tDataSourceId& source, const tDataItemValue& value)
{
    tDataItemStore* store = StoreOf(source);
    if (store != nullptr) store->SetText(value.dataId, value.instance, value.text);
}

// The pointer goes stale when the list grows or loses an entry, because the stores lie inside the
// vector's elements.
tDataItemStore* tN2kDeviceList::StoreOf(const tDataSourceId& source)
{
    int32_t i = 0;
    const int32_t r = Find(source, &i);
    return r == kFindFast || r == kFindSearched ? &mEntries[i].values : nullptr;
}

// Appends without looking for an entry of the same source, so callers must check with Find first
// to avoid duplicates. The time in the entry passed is replaced by the present one.
void tN2kDeviceList::Update(const tDeviceInfo& entry)
{
    mEntries.push_back(entry);
    mEntries.back().lastHeard = Now();
    Changed();
}

void tN2kDeviceList::Remove(int32_t i)
{
    if (i < 0 || i >= Count()) return;
    // The hook runs before the erase, while the entry still exists; saving and the change report
    // follow once the list and its indexes agree again.
    if (mHooks.removed != nullptr) mHooks.removed(mEntries[i]);
    const uint8_t address = mEntries[i].source.address;
    if (address != 255) CacheSlot(address) = 255;
    mMemoIndex = 255;
    mMemoId = -1;
    mMemoAddress = 255;
    mEntries.erase(mEntries.begin() + i);
    // Cached indexes behind the removed entry now point one too far.
    for (std::vector<uint8_t>& block : mAddressCache) {
        for (uint8_t& slot : block) {
            // After removing entry 2, slots holding 3 and 4 become 2 and 3; the empty mark 255
            // must not be lowered.
            if (slot != 255 && slot > i) --slot;
        }
    }
    if (mHooks.save != nullptr) mHooks.save(*this);
    Changed();
}

// Called every 3 s for a device last heard at 0 s: at 6 s it is pinged and its time renewed, at 12
// s it is marked as not responding, and at 15 s it is removed, unless it is heard in between.
void tN2kDeviceList::ExpireSilent(bool hold)
{
    const uint32_t now = Now();
    for (int32_t i = 0; i < Count();) {
        tDeviceInfo& e = mEntries[i];
        // Values not refreshed for 10 s go first (event 2 per value).
        e.values.ExpireOld();
        if (IsUnit(e.source) || now - e.lastHeard <= kDeviceSilenceMs) {
            ++i;
            continue;
        }
        if (e.listValue == kDeviceNotResponding) {
            // The next entry has moved into place i, so i is not advanced here.
            Remove(i);
            continue;
        }
        if (e.listValue == kDevicePinging) {
            e.listValue = kDeviceNotResponding;
        } else {
            // Renewing the time gives the device a full silence period to answer the ping. With
            // hold set, the state stays and no ping is sent.
            e.lastHeard = now;
            if (!hold) {
                e.listValue = kDevicePinging;
                if (mHooks.ping != nullptr) mHooks.ping(e.source.address);
            }
        }
        ++i;
    }
}

// Hooks and readiness are kept, and neither the removal hook nor the change report runs.
void tN2kDeviceList::Clear()
{
    mCopying = 0;
    mMemoId = -1;
    mMemoAddress = 255;
    mMemoIndex = 255;
    for (std::vector<uint8_t>& block : mAddressCache) block.clear();
    mEntries.clear();
}

// --- Stream form -------------------------------------------------------------

void WriteDeviceList(tBufferedStream& stream, const tN2kDeviceList& list)
{
    // The count precedes the entries in the stream, so it is found in a first pass whose filter
    // must match that of the writing loop.
    int32_t count = 0;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const tDataSourceId& s = list.At(i).source;
        if (!N2kIsNoSource(s) && !IsUnit(s)) ++count;
    }
    stream.WriteI32(count);
    for (int32_t i = 0; i < list.Count(); ++i) {
        const tDeviceInfo& e = list.At(i);
        if (N2kIsNoSource(e.source) || IsUnit(e.source)) continue;
        stream.WriteI32(e.source.sourceId).WriteI32(e.source.address);
        WriteDataItemStore(stream, e.values);
        stream.WriteBool(e.flags[1] != 0);
        if (e.flags[1] != 0) stream.WriteString(e.name);
    }
}

// Appends to what the list already holds, and entries read before a failure stay in it.
bool ReadDeviceList(tBufferedStream& stream, tN2kDeviceList& list)
{
    int32_t count = 0;
    stream.ReadI32(count);
    if (!stream.LastReadOk() || count < 0) return false;
    for (int32_t n = 0; n < count; ++n) {
        tDeviceInfo e;
        int32_t id = 0;
        int32_t address = 0;
        stream.ReadI32(id).ReadI32(address);
        // The range is checked before the address is narrowed to 8 bits, where 256 would turn into
        // 0.
        if (!stream.LastReadOk() || address < 0 || address > 255) return false;
        if (!ReadDataItemStore(stream, e.values)) return false;
        bool named = false;
        stream.ReadBool(named);
        if (!stream.LastReadOk()) return false;
        if (named) {
            stream.ReadString(e.name);
            if (!stream.LastReadOk() || stream.Failed()) return false;
        }
        e.flags[1] = named ? 1 : 0;
        e.source = tDataSourceId{id, static_cast<uint8_t>(address)};
        if (!N2kIsNoSource(e.source) && !IsUnit(e.source)) list.Update(e);
    }
    return true;
}

// --- Vessel layout, label suffixes and device labels ------------------------

namespace {

// A single independent number, so relaxed atomic access is enough for reading it from other
// threads.
std::atomic<int32_t> gVesselConfiguration{0};

constexpr tLanguageText kPositionWords[3] = {
    {{"PORT"}},
    {{"CNTR"}},
    {{"STBD"}},
};
constexpr const char* kPositionLetters[3] = {" (P)", " (C)", " (S)"};
constexpr tLanguageText kFluidWords[kFluidTypes] = {
    {{"Fuel"}}, {{"Water"}}, {{"Gray Water"}}, {{"Live Well"}}, {{"Oil"}}, {{"Black Water"}}, {{"Unknown"}},
};
constexpr tLanguageText kUnconfiguredWord = {{"Unconfigured"}};
constexpr tLanguageText kActiveWord = {{"Active"}};
constexpr int32_t kFirstFluidItem = 55;
constexpr int32_t kLastFluidItem = 68;
constexpr uint16_t kFluidSenderProduct = 1781;
constexpr uint16_t kEngineInterfaceProduct = 4088;
constexpr uint16_t kFuelFlowProduct = 5868;
constexpr int32_t kItemFuelLevel = 55;
constexpr int32_t kItemFuelCapacity = 56;
constexpr int32_t kItemOilLevel = 63;
constexpr int32_t kItemOilCapacity = 64;

bool HasGeneratedLabel(uint16_t product)
{
    switch (product) {
    case 2:
    case kTemperatureSensorProduct:
    case 1781:
    case 4088:
    case 5868:
    case kOwnSensorProduct: return true;
    default: return false;
    }
}

}  // namespace

void SetVesselConfiguration(int32_t setting)
{
    gVesselConfiguration.store(setting, std::memory_order_relaxed);
}

int32_t VesselConfiguration()
{
    return gVesselConfiguration.load(std::memory_order_relaxed);
}

int32_t VesselEngineCount(int32_t setting)
{
    constexpr int32_t kEngines[6] = {1, 1, 2, 2, 3, 3};
    return setting >= 0 && setting <= 5 ? kEngines[setting] : 0;
}

int32_t VesselTankCount(int32_t setting)
{
    constexpr int32_t kTanks[6] = {1, 2, 1, 2, 1, 3};
    return setting >= 0 && setting <= 5 ? kTanks[setting] : 0;
}

// With layout setting 3 (two engines), engine instance 1 gets position 2, so the suffix is " :
// STBD" or " (S)". With three positions, instances above 2 also count as starboard; with two they
// get no suffix.
tString DataItemInstanceSuffix(int32_t dataId, uint8_t instance, int32_t language, bool shortForm)
{
    int32_t positions = 0;
    const int32_t kind = DataItemValueKind(dataId);
    if (dataId == kItemBusTemperature) {
        positions = BusDeviceList().CountProduct(kTemperatureSensorProduct);
    } else if (kind == kValueEngine) {
        positions = VesselEngineCount(VesselConfiguration());
    } else if (kind == kValueTank) {
        positions = VesselTankCount(VesselConfiguration());
    }
    tString suffix;
    if (positions < 2) return suffix;
    if (dataId == kItemBusTemperature) {
        if (instance != 0) {
            suffix.AppendChar(' ');
            suffix.AppendInt(instance);
        }
        return suffix;
    }
    int32_t position = -1;
    if (positions == 2) {
        position = instance == 0 ? 0 : (instance == 1 ? 2 : -1);
    } else {
        position = instance == 0 ? 0 : (instance == 1 ? 1 : 2);
    }
    if (position < 0) return suffix;
    if (shortForm) return tString(kPositionLetters[position]);
    suffix = tString(" : ");
    suffix.Append(LanguageText(&kPositionWords[position], language));
    return suffix;
}

int32_t FuelPositionForInstance(int32_t instance, int32_t count)
{
    switch (count) {
    case 1: return instance == 0 ? kFuelCentre : kFuelNone;
    case 2: return instance == 0 ? kFuelPort : (instance == 1 ? kFuelStarboard : kFuelNone);
    case 3: return instance >= 0 && instance <= 2 ? instance : kFuelNone;
    default: return kFuelNone;
    }
}

int32_t FluidTypeOfItem(int32_t dataId)
{
    // Level and capacity share a type: 63 and 64 both give 4, the second by integer division of 9
    // by 2.
    return dataId >= kFirstFluidItem && dataId <= kLastFluidItem ? (dataId - kFirstFluidItem) / 2 : kFluidTypes - 1;
}

tString FluidTypeWord(int32_t type, int32_t language)
{
    return LanguageText(&kFluidWords[type >= 0 && type < kFluidTypes ? type : kFluidTypes - 1], language);
}

const tDataItemValue& NewestDeviceValue(const tDeviceInfo& entry)
{
    // Values are appended, so the last is the newest; an empty store asks for index -1 and relies
    // on At to return the shared empty value.
    return entry.values.At(entry.values.count - 1);
}

namespace {

// Whether the GPS server takes its fixes from that device.
bool IsGpsSource(const tDataSourceId& source)
{
    tGpsState& gps = tGpsState::The();
    // Taken while the caller holds DataItemMutex, so code holding this lock must not wait for that
    // mutex.
    tMutexGuard guard(gps.lock);
    return gps.sourceDevice.sourceId == source.sourceId;
}

}  // namespace

// An oil sender named "Fluid Level" with instance 1 in a two-engine layout becomes "Oil Level
// STBD": the fluid word is replaced first, then the position is appended.
tString DeviceLabel(const tDeviceInfo& entry, bool plain, int32_t language)
{
    tString label = entry.name;
    const uint16_t product = entry.productCode;
    if (plain || entry.flags[1] != 0 || !HasGeneratedLabel(product)) return label;
    const tN2kDeviceList& devices = BusDeviceList();
    // Engine interfaces, flow sensors and oil senders count by the layout's
    // engines, fuel senders by its tanks; the others by the listed devices.
    const int32_t newest = NewestDeviceValue(entry).dataId;
    const int32_t layout = VesselConfiguration();
    int32_t count = 0;
    bool byLayout = true;
    if (product == kEngineInterfaceProduct || product == kFuelFlowProduct ||
        (product == kFluidSenderProduct && (newest == kItemOilLevel || newest == kItemOilCapacity))) {
        count = VesselEngineCount(layout);
    } else if (product == kFluidSenderProduct && (newest == kItemFuelLevel || newest == kItemFuelCapacity)) {
        count = VesselTankCount(layout);
    } else {
        count = devices.CountProduct(product);
        byLayout = false;
    }
    if (product == kFluidSenderProduct) {
        (void)label.Replace(tString("Fluid"), FluidTypeWord(FluidTypeOfItem(newest), language));
    }
    if (count > 1) {
        if (entry.deviceInstance > kMaxDeviceInstance) {
            label.Append(tString(" ("));
            label.Append(LanguageText(&kUnconfiguredWord, language));
            label.AppendChar(')');
        } else if (byLayout) {
            const int32_t position = FuelPositionForInstance(entry.deviceInstance, count);
            label.AppendChar(' ');
            // kFuelNone is 4 and lies outside the three position words, so it has to be tested
            // before indexing.
            label.Append(position == kFuelNone ? LanguageText(&kUnconfiguredWord, language)
                                               : LanguageText(&kPositionWords[position], language));
        } else {
            label.AppendChar(' ');
            label.AppendInt(entry.deviceInstance);
        }
    }
    if (product == kOwnSensorProduct && devices.CountProduct(product) > 1 && IsGpsSource(entry.source)) {
        label.Append(tString(" ("));
        label.Append(LanguageText(&kActiveWord, language));
        label.AppendChar(')');
    }
    return label;
}
