/*
 * Keeps the devices heard on the bus in a vector and finds them by source id, with a one-entry
 * memo and a per-address index cache in front of a linear search. The setters that take a source
 * go through Find, while those that take an index check its bounds and ignore a bad one. Update
 * appends, Remove erases and repairs the cached indexes, and ExpireSilent must be called
 * repeatedly to move silent devices towards removal. Hooks supply the clock and receive pings,
 * removals, saves and change notices. WriteDeviceList and ReadDeviceList turn the list into a
 * stream and back, and must agree on field order.
 */
#include "nmea2000/n2k_device_list.h"

#include "foundation/streams.h"
#include "platform/host_clock.h"

namespace {

// Both fields must match: id -1 with a real address is still looked up.
bool IsNone(const tDataSourceId& s)
{
    return s.sourceId == -1 && s.address == 255;
}

// Entries with id 0 and address 0 are neither expired by ExpireSilent nor written to or read from
// the stream.
bool IsUnit(const tDataSourceId& s)
{
    return s.sourceId == 0 && s.address == 0;
}

}  // namespace

// One shared default entry lets the lookups return a reference even on a miss.
const tDeviceInfo& tN2kDeviceList::Empty()
{
    static const tDeviceInfo empty;
    return empty;
}

tN2kDeviceList::tN2kDeviceList() = default;

// Entries go through Update, so each copy gets a fresh lastHeard, while mCopying holds back the
// change notices. The hooks must be copied first because Update reads the clock through them. Memo
// and address cache are not taken over.
tN2kDeviceList::tN2kDeviceList(const tN2kDeviceList& other) : mReady(other.mReady), mHooks(other.mHooks)
{
    mCopying = 1;
    for (const tDeviceInfo& e : other.mEntries) Update(e);
    mCopying = 0;
}

uint32_t tN2kDeviceList::Now() const
{
    return mHooks.now != nullptr ? mHooks.now() : static_cast<uint32_t>(HostMonotonicMs());
}

void tN2kDeviceList::Changed() const
{
    if (mHooks.changed != nullptr && mCopying == 0) mHooks.changed();
}

// Blocks of 32 addresses grow on demand, with 255 meaning no index. Address 70 is slot 6 of block
// 2, and an empty block grows to 6 + 3 + 2 = 11 slots. A later call may resize the block, so don't
// keep the reference across calls.
uint8_t& tN2kDeviceList::CacheSlot(uint8_t address)
{
    std::vector<uint8_t>& block = mAddressCache[address / 32];
    const size_t at = address & 31u;
    if (block.size() <= at) block.resize(at + at / 2 + 2, 255);
    return block[at];
}

// The index is only usable with kFindFast or kFindSearched; otherwise it is 255 (no source, or
// list not ready) or Count() (missing), so callers test the result first.
int32_t tN2kDeviceList::Find(const tDataSourceId& source, int32_t* index)
{
    int32_t dummy = 0;
    int32_t& i = index != nullptr ? *index : dummy;
    i = 255;
    if (IsNone(source) || mReady == 0) return kFindNone;
    // The memo is trusted without comparing the entry's id, so whatever shifts entries must reset
    // it, as Remove and Clear do.
    if (source.sourceId == mMemoId && source.address == mMemoAddress && mMemoIndex < Count()) {
        i = mMemoIndex;
        return kFindFast;
    }
    if (!mEntries.empty() && source.address != 255) {
        const uint8_t cached = CacheSlot(source.address);
        // A slot may be stale, so it counts only if the entry there still carries the wanted id.
        if (cached < Count() && mEntries[cached].source.sourceId == source.sourceId) {
            mEntries[cached].source.address = source.address;
            mMemoIndex = cached;
            mMemoId = source.sourceId;
            mMemoAddress = source.address;
            i = cached;
            return kFindFast;
        }
    }
    // A search hit fills the memo but not the address cache; CacheAddress does that.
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

const tDeviceInfo& tN2kDeviceList::FindOrDefault(const tDataSourceId& source)
{
    int32_t i = 0;
    const int32_t r = Find(source, &i);
    return r == kFindFast || r == kFindSearched ? mEntries[i] : Empty();
}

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

const tDeviceInfo& tN2kDeviceList::NthWithProduct(uint16_t code, int32_t n) const
{
    for (const tDeviceInfo& e : mEntries) {
        // The countdown runs only on a product match, so n = 1 skips the first match and returns
        // the second.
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

void tN2kDeviceList::SetProduct(const tDeviceInfo& from)
{
    int32_t i = 0;
    const int32_t r = Find(from.source, &i);
    if (r != kFindFast && r != kFindSearched) return;
    tDeviceInfo& e = mEntries[i];
    e.productCode = from.productCode;
    e.flags[0] = from.flags[0];
    // A set flags[1] protects the present name from being overwritten by product data.
    if (e.flags[1] == 0) e.name = from.name;
}

void tN2kDeviceList::SetStateById(const tDataSourceId& source, int32_t state)
{
    int32_t i = 0;
    const int32_t r = Find(source, &i);
    if (r == kFindFast || r == kFindSearched) mEntries[i].listValue = state;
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

// The index is a hint: if entry i has another id, the list is searched for the right one, and
// without a match the slot stays as it was.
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

// Appends without checking for an entry with the same id; the passed lastHeard is replaced by the
// current time.
void tN2kDeviceList::Update(const tDeviceInfo& entry)
{
    mEntries.push_back(entry);
    mEntries.back().lastHeard = Now();
    Changed();
}

void tN2kDeviceList::Remove(int32_t i)
{
    if (i < 0 || i >= Count()) return;
    // The hook needs the entry while it still exists, so it runs before the erase; save runs after
    // it and sees the shortened list.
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
            // After removing entry 2, a slot holding 5 becomes 4. The 255 marker must not be
            // decremented, or it would look like an index.
            if (slot != 255 && slot > i) --slot;
        }
    }
    if (mHooks.save != nullptr) mHooks.save(*this);
    Changed();
}

// A silent device is first pinged and given a new silence period, then marked not responding, then
// removed on the next call if still silent. With hold set, no new ping cycle starts and the period
// is merely renewed, but devices already pinged move on.
void tN2kDeviceList::ExpireSilent(bool hold)
{
    const uint32_t now = Now();
    for (int32_t i = 0; i < Count();) {
        tDeviceInfo& e = mEntries[i];
        // Unsigned subtraction survives a clock wrap: from 0xFFFFFF00 to 0x100 gives 512 ms.
        if (IsUnit(e.source) || now - e.lastHeard <= kDeviceSilenceMs) {
            ++i;
            continue;
        }
        if (e.listValue == kDeviceNotResponding) {
            // The next entry slides into index i, so i is not advanced, and e must not be used
            // afterwards.
            Remove(i);
            continue;
        }
        if (e.listValue == kDevicePinging) {
            // lastHeard stays old here, so the next call removes the device unless it has been
            // touched meanwhile.
            e.listValue = kDeviceNotResponding;
        } else {
            e.lastHeard = now;
            if (!hold) {
                e.listValue = kDevicePinging;
                if (mHooks.ping != nullptr) mHooks.ping(e.source.address);
            }
        }
        ++i;
    }
}

// Calls no hooks, so neither removal nor change is reported. The memo is reset to the "none"
// source, which Find rejects before it looks at the memo.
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
    // The count is written ahead of the entries, so this loop must skip exactly what the writing
    // loop skips.
    int32_t count = 0;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const tDataSourceId& s = list.At(i).source;
        if (!IsNone(s) && !IsUnit(s)) ++count;
    }
    stream.WriteI32(count);
    for (int32_t i = 0; i < list.Count(); ++i) {
        const tDeviceInfo& e = list.At(i);
        if (IsNone(e.source) || IsUnit(e.source)) continue;
        stream.WriteI32(e.source.sourceId).WriteI32(e.source.address);
        // The values are the data-item store's; the list keeps none of its
        // own across a restart.
        stream.WriteI16(0);
        stream.WriteBool(e.flags[1] != 0);
        if (e.flags[1] != 0) stream.WriteString(e.name);
    }
}

// On false, entries read before the failure remain in the list. Each accepted entry goes through
// Update, so it starts with a fresh lastHeard and triggers the change hook.
bool ReadDeviceList(tBufferedStream& stream, tN2kDeviceList& list)
{
    int32_t count = 0;
    stream.ReadI32(count);
    if (!stream.LastReadOk() || count < 0) return false;
    for (int32_t n = 0; n < count; ++n) {
        tDeviceInfo e;
        int32_t id = 0;
        int32_t address = 0;
        int16_t values = 0;
        stream.ReadI32(id).ReadI32(address).ReadI16(values);
        // The address is checked before it is narrowed to 8 bits, where 256 would turn into 0.
        if (!stream.LastReadOk() || values < 0 || address < 0 || address > 255) return false;
        // Value records are read and dropped to reach the name flag behind them; the double is
        // present only when valid is true.
        for (int16_t v = 0; v < values; ++v) {
            int16_t dataId = 0;
            int8_t instance = 0;
            bool valid = false;
            double value = 0;
            stream.ReadI16(dataId).ReadI8(instance).ReadBool(valid);
            if (valid) stream.ReadDouble(value);
            if (!stream.LastReadOk()) return false;
        }
        bool named = false;
        stream.ReadBool(named);
        if (!stream.LastReadOk()) return false;
        if (named) {
            stream.ReadString(e.name);
            if (!stream.LastReadOk() || stream.Failed()) return false;
        }
        e.flags[1] = named ? 1 : 0;
        e.source = tDataSourceId{id, static_cast<uint8_t>(address)};
        if (!IsNone(e.source) && !IsUnit(e.source)) list.Update(e);
    }
    return true;
}
