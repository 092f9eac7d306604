// Named attributes: for every map category and (category, sub-category) pair
// ever seen, the user's shown setting and two flags the map scan sets. The
// table keeps names only as keys; a name becomes known again when someone
// looks it up.
//
// Object 10: i16 entry count, per entry in key order: u32 key, u8 shown
// (1 or 0), i16 sub-entry count, per sub-entry: u32 key, u8 shown.
#include <algorithm>

#include "userdata/data_store.h"

namespace {

// Works on the ASCII ranges alone, so digits and accented letters do not count and the locale has
// no influence.
bool IsAsciiLetter(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

uint8_t Lower(uint8_t c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c;
}

// Stands in for the name of an entry loaded from the file, until a look-up by name supplies the
// text.
const char* const kUnknownName = "<Unknown name>";

// The lists are kept in ascending key order, so both look-up and insertion
// find their place by binary search.
template <class E>
typename std::vector<E>::iterator LowerBoundByKey(std::vector<E>& list, uint32_t key)
{
    // Gives the first entry whose key is not below the one sought. With keys 10, 20 and 30, both
    // 15 and 20 lead to the entry 20, so FindByKey still has to compare.
    return std::lower_bound(list.begin(), list.end(), key, [](const E& e, uint32_t k) { return e.key < k; });
}

// The first entry with `key`, or null.
template <class E>
E* FindByKey(std::vector<E>& list, uint32_t key)
{
    const auto at = LowerBoundByKey(list, key);
    return at != list.end() && at->key == key ? &*at : nullptr;
}

// The entry for `name`; a name found only by its key becomes known.
template <class E>
E* FindByName(std::vector<E>& list, const tString& name)
{
    // The key alone decides the match; the stored text is not compared. Because a look-up can
    // write the name into the entry, the plain getters need the lock too.
    E* e = FindByKey(list, NameKey(name));
    if (e != nullptr && !e->nameKnown) {
        e->name = name;
        e->nameKnown = 1;
    }
    return e;
}

// Inserting at the lower bound keeps the ascending order that the binary search depends on. The
// insertion can move elements, so pointers taken earlier from the same list must not be used
// afterwards.
template <class E>
typename std::vector<E>::iterator InsertByKey(std::vector<E>& list, E entry)
{
    const auto at = LowerBoundByKey(list, entry.key);
    return list.insert(at, std::move(entry));
}

}  // namespace

// Builds a key with up to three letters of the name in the upper half and the text's CRC in the
// lower. Sorting by key therefore groups names by these letters first. The keys are stored in the
// file, so a change to this calculation would stop saved entries from matching their names.
uint32_t NameKey(const tString& text)
{
    char initials[3];
    int32_t found = 0;
    bool open = false;
    for (int32_t i = 0; i < text.Length() && found < 3; ++i) {
        const uint8_t c = text.CharAt(i)->code;
        const bool word = IsAsciiLetter(c) || c == '/' || c == '\'';
        if (word && !open) initials[found++] = static_cast<char>(c);
        open = word;
    }
    if (found < 3) {
        // Second pass, for names with fewer than three words: word starts are taken again, and
        // letters inside words fill the places left. "Hotel" starts with counter 0 and gives H, o,
        // t. "Rest Area" starts with 1 and gives R, e, A, because counter reaches 3 after the e
        // and just a new word can add a letter.
        int32_t counter = found - 1;
        found = 0;
        open = false;
        for (int32_t i = 0; i < text.Length() && found < 3; ++i) {
            const uint8_t c = text.CharAt(i)->code;
            const bool letter = IsAsciiLetter(c);
            if (letter && (!open || counter < 3)) {
                initials[found++] = static_cast<char>(c);
                ++counter;
            }
            open = letter;
        }
    }
    uint32_t code = 0;
    for (int32_t i = 0; i < found; ++i) {
        const uint8_t c = static_cast<uint8_t>(initials[i]);
        // Letters count from 0 in base 32, without regard to case. "hot" is 7, 14, 19, so 7 * 1024
        // + 14 * 32 + 19 = 7635. A slash or apostrophe taken as an initial adds nothing.
        if (IsAsciiLetter(c)) code = code * 32 + static_cast<uint32_t>(Lower(c) - 'a');
    }
    // Three letters give at most 25 * 1024 + 25 * 32 + 25 = 26425, so the shifted code fits in 32
    // bits. A name without ASCII letters has code 0 and is told apart by its CRC alone.
    return code * 65536u + text.Crc16();
}

tNamedEntry* tDataStore::FindNamed(const tString& name)
{
    return FindByName(mNamed, name);
}

tNamedSubEntry* tDataStore::FindNamedSub(tNamedEntry& entry, const tString& subName)
{
    return FindByName(entry.subs, subName);
}

// Callers look the key up first, since no test for a duplicate is made here. known is false when
// loading, where just the key is available. The returned pointer holds until mNamed is next
// inserted into or erased from; null means the budget refused the entry.
tNamedEntry* tDataStore::CreateNamedEntry(const tString& name, uint32_t key, bool known)
{
    if (!Charge(kChargeNamedEntry, kBudgetSettings)) return nullptr;
    tNamedEntry e;
    if (known) e.name = name;
    e.nameKnown = known ? 1 : 0;
    e.key = key;
    mNamedSaved = 0;
    return &*InsertByKey(mNamed, std::move(e));
}

// Inserts into entry.subs and not into mNamed, so the caller's pointer to the parent entry stays
// valid.
tNamedSubEntry* tDataStore::CreateNamedSub(tNamedEntry& entry, const tString& subName, uint32_t key, bool known)
{
    if (!Charge(kChargeNamedSubEntry, kBudgetSettings)) return nullptr;
    tNamedSubEntry e;
    if (known) e.name = subName;
    e.nameKnown = known ? 1 : 0;
    e.key = key;
    mNamedSaved = 0;
    return &*InsertByKey(entry.subs, std::move(e));
}

int32_t tDataStore::GetNamedEntryCount(int16_t& count)
{
    tMutexGuard guard(mMutex);
    count = static_cast<int16_t>(mNamed.size());
    return 0;
}

int32_t tDataStore::GetNamedEntryAt(int16_t n, tString& name, uint8_t& shown, uint8_t& present, uint8_t& property)
{
    tMutexGuard guard(mMutex);
    // n counts in key order, so a newly created entry can shift the numbers of those behind it.
    if (n < 0 || n >= static_cast<int32_t>(mNamed.size())) {
        name = tString();
        shown = present = property = 0;
        return 2;
    }
    const tNamedEntry& e = mNamed[static_cast<size_t>(n)];
    name = e.nameKnown ? e.name : tString(kUnknownName);
    shown = e.shown;
    present = e.present;
    property = e.property;
    return 0;
}

int32_t tDataStore::GetNamedAttributes(const tString& name, uint8_t& shown, uint8_t& present, uint8_t& property,
                                       uint8_t& missing)
{
    tMutexGuard guard(mMutex);
    const tNamedEntry* e = FindNamed(name);
    // missing separates a name without an entry from one whose three values happen to be 0.
    if (e == nullptr) {
        shown = present = property = 0;
        missing = 1;
        return 2;
    }
    shown = e->shown;
    present = e->present;
    property = e->property;
    missing = 0;
    return 0;
}

int32_t tDataStore::SetNamedAttribute(const tString& name, uint8_t shown)
{
    tMutexGuard guard(mMutex);
    tNamedEntry* e = FindNamed(name);
    if (e == nullptr) e = CreateNamedEntry(name, NameKey(name), true);
    if (e == nullptr) return 2;
    // Only the shown setting is stored: a change must reach the file.
    if (e->shown != shown) mNamedSaved = 0;
    e->shown = shown;
    return 0;
}

// The flags are only raised here, never lowered, so several reports for one name add up until
// ClearNamedPresence. They are not stored, so an existing entry is not marked unsaved.
int32_t tDataStore::SetNamedPresence(const tString& name, bool present, bool property)
{
    tMutexGuard guard(mMutex);
    tNamedEntry* e = FindNamed(name);
    if (e == nullptr) e = CreateNamedEntry(name, NameKey(name), true);
    if (e == nullptr) return 2;
    if (present) e->present = 1;
    if (property) e->property = 1;
    return 0;
}

void tDataStore::DeleteNamedEntry(const tString& name)
{
    tMutexGuard guard(mMutex);
    const tNamedEntry* e = FindNamed(name);
    if (e == nullptr) return;
    // The refund counts the sub-entries, which disappear with their entry, so it must come before
    // the erase. The pointer's distance from data() gives the index to remove.
    Refund(kChargeNamedEntry + kChargeNamedSubEntry * static_cast<int32_t>(e->subs.size()));
    mNamed.erase(mNamed.begin() + (e - mNamed.data()));
    mNamedSaved = 0;
}

int32_t tDataStore::GetNamedSubCount(const tString& name, int16_t& count)
{
    tMutexGuard guard(mMutex);
    const tNamedEntry* e = FindNamed(name);
    count = e != nullptr ? static_cast<int16_t>(e->subs.size()) : 0;
    return 0;
}

int32_t tDataStore::GetNamedSubEntryAt(const tString& name, int16_t k, tString& subName, uint8_t& shown,
                                       uint8_t& present, uint8_t& property)
{
    tMutexGuard guard(mMutex);
    // Outputs are cleared first, so they are defined on both failures: 2 for an unknown name, 3
    // for an index out of range.
    subName = tString();
    shown = present = property = 0;
    const tNamedEntry* e = FindNamed(name);
    if (e == nullptr) return 2;
    if (k < 0 || k >= static_cast<int32_t>(e->subs.size())) return 3;
    const tNamedSubEntry& s = e->subs[static_cast<size_t>(k)];
    subName = s.nameKnown ? s.name : tString(kUnknownName);
    shown = s.shown;
    present = s.present;
    property = s.property;
    return 0;
}

int32_t tDataStore::GetNamedSubAttributes(const tString& name, const tString& subName, uint8_t& shown,
                                          uint8_t& present, uint8_t& property, uint8_t& missing)
{
    tMutexGuard guard(mMutex);
    shown = present = property = 0;
    missing = 1;
    tNamedEntry* e = FindNamed(name);
    if (e == nullptr) return 2;
    const tNamedSubEntry* s = FindNamedSub(*e, subName);
    if (s == nullptr) return 3;
    shown = s->shown;
    present = s->present;
    property = s->property;
    missing = 0;
    return 0;
}

// Creates the entry and the sub-entry as needed. The parent is created with its default shown
// value, and a refused sub-entry leaves a new parent in the table.
int32_t tDataStore::SetNamedSubAttribute(const tString& name, const tString& subName, uint8_t shown)
{
    tMutexGuard guard(mMutex);
    tNamedEntry* e = FindNamed(name);
    if (e == nullptr) e = CreateNamedEntry(name, NameKey(name), true);
    if (e == nullptr) return 2;
    tNamedSubEntry* s = FindNamedSub(*e, subName);
    if (s == nullptr) s = CreateNamedSub(*e, subName, NameKey(subName), true);
    if (s == nullptr) return 2;
    if (s->shown != shown) mNamedSaved = 0;
    s->shown = shown;
    return 0;
}

int32_t tDataStore::SetNamedSubPresence(const tString& name, const tString& subName, uint8_t present,
                                        uint8_t property)
{
    tMutexGuard guard(mMutex);
    tNamedEntry* e = FindNamed(name);
    if (e == nullptr) e = CreateNamedEntry(name, NameKey(name), true);
    if (e == nullptr) return 2;
    tNamedSubEntry* s = FindNamedSub(*e, subName);
    if (s == nullptr) s = CreateNamedSub(*e, subName, NameKey(subName), true);
    if (s == nullptr) return 2;
    // Once a sub-entry is present with its property flag set, a later call cannot lower that flag:
    // from 1 and 1, a call with present 1 and property 0 leaves property at 1. If it was not
    // present, the new value is taken as given.
    const uint8_t newProperty = s->present && s->property ? 1 : property;
    s->present = present;
    s->property = newProperty;
    // The parent collects the flags of its sub-entries. They are raised but not lowered, because
    // another sub-entry may have set them.
    if (s->present) e->present = 1;
    if (s->property) e->property = 1;
    return 0;
}

void tDataStore::DeleteNamedSubEntry(const tString& name, const tString& subName)
{
    tMutexGuard guard(mMutex);
    tNamedEntry* e = FindNamed(name);
    if (e == nullptr) return;
    const tNamedSubEntry* s = FindNamedSub(*e, subName);
    if (s == nullptr) return;
    Refund(kChargeNamedSubEntry);
    e->subs.erase(e->subs.begin() + (s - e->subs.data()));
    mNamedSaved = 0;
}

// Refunds entry by entry before the table is emptied, since the amount depends on each entry's
// number of sub-entries. The stored object stays until a later save or load replaces it.
void tDataStore::ClearNamedAttributes()
{
    tMutexGuard guard(mMutex);
    for (const tNamedEntry& e : mNamed) {
        Refund(kChargeNamedEntry + kChargeNamedSubEntry * static_cast<int32_t>(e.subs.size()));
    }
    mNamed.clear();
    mNamedSaved = 0;
}

void tDataStore::ClearNamedPresence()
{
    tMutexGuard guard(mMutex);
    for (tNamedEntry& e : mNamed) {
        e.present = e.property = 0;
        for (tNamedSubEntry& s : e.subs) s.present = s.property = 0;
    }
    mNamedSaved = 0;
}

// Writes in table order, which is key order. The old object is erased after the new one is stored,
// so a refused write leaves the earlier table in the file.
void tDataStore::SaveNamedAttributes()
{
    tMutexGuard guard(mMutex);
    if (mNamedSaved) return;
    mObjects.BeginObject(kObjectNamedAttributes);
    tBufferedStream& s = mObjects.Stream();
    s.WriteI16(static_cast<int16_t>(mNamed.size()));
    for (const tNamedEntry& e : mNamed) {
        s.WriteU32(e.key).WriteU8(e.shown ? 1 : 0).WriteI16(static_cast<int16_t>(e.subs.size()));
        for (const tNamedSubEntry& sub : e.subs) s.WriteU32(sub.key).WriteU8(sub.shown ? 1 : 0);
    }
    int32_t address = -1;
    // A table the file refused stays unsaved and is written at the next save.
    if (mObjects.StoreWriteObject(address) != 0) return;
    const int32_t previous = mNamedAddress;
    mNamedAddress = address;
    mNamedSaved = 1;
    if (previous != -1) {
        mObjects.EraseObject(previous);
        WakeCompaction();
    }
}

void tDataStore::LoadNamedAttributes(int32_t offset)
{
    tBufferedStream& s = mObjects.Stream();
    struct tStored {
        uint32_t key;
        uint8_t shown;
        int16_t parent;  // -1 for an entry
    };
    // The object is first read into a flat list, with each entry directly followed by its
    // sub-entries. A short object or a negative count returns before ClearNamedAttributes, so the
    // current table survives.
    std::vector<tStored> stored;
    int16_t count = 0;
    s.ReadI16(count);
    if (s.EndOfData() || count < 0) return;
    for (int16_t i = 0; i < count; ++i) {
        tStored e{0, 0, -1};
        int16_t subs = 0;
        s.ReadU32(e.key).ReadU8(e.shown).ReadI16(subs);
        if (s.EndOfData() || subs < 0) return;
        stored.push_back(e);
        for (int16_t k = 0; k < subs; ++k) {
            tStored sub{0, 0, i};
            s.ReadU32(sub.key).ReadU8(sub.shown);
            if (s.EndOfData()) return;
            stored.push_back(sub);
        }
    }
    ClearNamedAttributes();
    tNamedEntry* entry = nullptr;
    for (const tStored& e : stored) {
        if (e.parent < 0) {
            // A key met twice (a foreign file) is one entry.
            entry = FindByKey(mNamed, e.key);
            // Just the key is in the file, so the entry starts without a name and FindByName fills
            // it in at the first look-up.
            if (entry == nullptr) entry = CreateNamedEntry(tString(), e.key, false);
            if (entry == nullptr) break;
            entry->shown = e.shown & 1;
            // Loaded entries count as present, with no property flag, until the presence is
            // cleared or reported anew.
            entry->present = 1;
            entry->property = 0;
        } else {
            // entry is set here, because a sub-entry follows its parent in the list and a refused
            // parent ends the loop. Adding to its subs does not move the entry itself.
            tNamedSubEntry* sub = FindByKey(entry->subs, e.key);
            if (sub == nullptr) sub = CreateNamedSub(*entry, tString(), e.key, false);
            if (sub == nullptr) break;
            sub->shown = e.shown & 1;
            sub->present = 1;
            sub->property = 0;
        }
    }
    // Clearing and creating entries marked the table unsaved, so this has to come after the loop.
    mNamedSaved = 1;
    const int32_t previous = mNamedAddress;
    mNamedAddress = offset;
    // An earlier table object is replaced by this one, but the same object read twice must not be
    // erased.
    if (previous != -1 && previous != offset) {
        mObjects.EraseObject(previous);
        WakeCompaction();
    }
}
