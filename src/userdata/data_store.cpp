// The store model's frame, waypoints, icons, routes and record groups, the
// start-up load and the hooks of compaction.
#include "userdata/data_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/number_text.h"
#include "foundation/ui_texts.h"
#include "kernel/debug_log.h"
#include "userdata/store_internal.h"

namespace {

// The words new route and trail names start with (the other language slots
// come from the translation catalogue).
constexpr tLanguageText kRouteWord = {{"Route"}};
constexpr tLanguageText kTrailWord = {{"Trail"}};

// Copies file whole into a new file beside path: path with ".damaged", or
// ".damaged2", ".damaged3", ... when that name is taken, so that an earlier
// copy is never overwritten. The copy's path, or empty when none was made.
std::string KeepFileCopy(tHostFile& file, const std::string& path)
{
    const int64_t size = file.Size();
    // A size that can't be told, or an empty path, ends here with the empty string, which
    // StartStore's keeper reports as "no copy kept". A size of 0 is accepted and gives an empty
    // copy.
    if (size < 0 || path.empty()) return {};
    tHostFile copy;
    std::string name;
    // CreateNew is relied on to fail with EEXIST for a taken name, and only that failure moves on
    // to the next number. Any other error, such as a directory without write access, would repeat
    // for each name, so it ends the search at once. With ".damaged" and ".damaged2" taken, the
    // third turn creates ".damaged3".
    for (int32_t n = 1; n <= 999 && !copy.IsOpen(); ++n) {
        name = path + ".damaged" + (n > 1 ? std::to_string(n) : std::string());
        if (!copy.CreateNew(name.c_str()) && errno != EEXIST) break;
    }
    if (!copy.IsOpen()) {
        LogMessage("DS: Cannot make a copy of the data file beside %s", path.c_str());
        return {};
    }
    std::vector<uint8_t> piece(64 * 1024);
    bool ok = true;
    for (int64_t at = 0; ok && at < size; at += static_cast<int64_t>(piece.size())) {
        // The last piece is cut to what is left. A file of 150000 bytes goes over as 65536, 65536
        // and 18928 bytes.
        const auto n = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(piece.size()), size - at));
        ok = file.ReadAt(at, piece.data(), n) && copy.WriteAt(at, piece.data(), n);
    }
    // The copy counts as made only once it has been synced, because the returned name tells the
    // caller that the old contents are kept.
    ok = ok && copy.Sync();
    copy.Close();
    if (!ok) {
        LogMessage("DS: Cannot write the copy %s of the data file", name.c_str());
        // A half-written copy is removed, so that it can't be taken for a whole one and its name
        // is free for the next try.
        std::remove(name.c_str());
        return {};
    }
    return name;
}

}  // namespace

// ----- index lists ---------------------------------------------------------

int16_t ListInsert(int16_t* list, int16_t& count, int16_t value)
{
    // Finds the first larger value and opens a gap there, so an ascending list stays ascending and
    // an equal value goes behind its twin. Inserting 7 into {2, 5, 9} stops at p = 2, moves one
    // element and gives {2, 5, 7, 9} with count 4. The array must have room for one more element,
    // as no capacity is checked here. The returned position is where the caller has to start
    // renumbering.
    int16_t p = 0;
    while (p < count && list[p] <= value) ++p;
    std::memmove(list + p + 1, list + p, sizeof(int16_t) * static_cast<size_t>(count - p));
    list[p] = value;
    ++count;
    return p;
}

// Takes a position, not a value: removing p = 1 from {2, 5, 7, 9} moves two elements down and
// leaves {2, 7, 9}. A position outside the list changes nothing.
void ListRemoveAt(int16_t* list, int16_t& count, int16_t p)
{
    if (p < 0 || p >= count) return;
    std::memmove(list + p, list + p + 1, sizeof(int16_t) * static_cast<size_t>(count - p - 1));
    --count;
}

// ----- frame ---------------------------------------------------------------

tDataStore::tDataStore() = default;

tDataStore::~tDataStore() = default;

// Called after a stored object has been erased, since the bytes it leaves behind are what
// compaction can win back, and once at the end of each load.
void tDataStore::WakeCompaction()
{
    EventFlagsSet(CompactionWakeFlags(), 1);
}

// Books amount against the one total that user data and settings share; the caller picks the
// ceiling. Reaching the ceiling exactly is allowed. On false nothing has been booked, so the
// caller must leave the model as it was. The amount may be negative, as when a name gets shorter.
bool tDataStore::Charge(int32_t amount, int32_t ceiling)
{
    if (mBudget + amount > ceiling) return false;
    mBudget += amount;
    return true;
}

// Each entry mirrors its own place in the sorted list, and DeleteWaypoint trusts that mirror to
// find what to take out. This must therefore follow each insertion or removal, starting at the
// changed position; entries before it have not moved. The routes, tracks, groups and layouts below
// keep the same rule.
void tDataStore::RenumberWaypoints(int32_t from)
{
    for (int32_t p = from; p < mWaypointCount; ++p) mWaypoints[mWaypointList[p]]->position = static_cast<int16_t>(p);
}

void tDataStore::RenumberRoutes(int32_t from)
{
    for (int32_t p = from; p < mRouteCount; ++p) mRoutes[mRouteList[p]]->position = static_cast<int16_t>(p);
}

void tDataStore::RenumberTracks(int32_t from)
{
    for (int32_t p = from; p < mTrackCount; ++p) mTracks[mTrackList[p]]->position = static_cast<int16_t>(p);
}

void tDataStore::RenumberGroups(int32_t from)
{
    for (int32_t p = from; p < mGroupCount; ++p) mGroups[mGroupList[p]]->position = static_cast<int16_t>(p);
}

void tDataStore::RenumberLayouts(int32_t from)
{
    for (int32_t p = from; p < mLayoutCount; ++p) mLayouts[mLayoutList[p]]->position = static_cast<int16_t>(p);
}

// A slot out of range and an empty slot both give null, so callers need one test for either. The
// pointer is borrowed from the table and is good only while the slot keeps its entry. No lock is
// taken here: the caller must hold mMutex.
tWaypointEntry* tDataStore::Waypoint(int16_t slot)
{
    return slot >= 0 && slot < kMaxWaypoints ? mWaypoints[slot].Get() : nullptr;
}

tRouteEntry* tDataStore::Route(int16_t slot)
{
    return slot >= 0 && slot < kMaxRoutes ? mRoutes[slot].Get() : nullptr;
}

// Takes the full 32-bit number, so a group number too large for the table is refused before it
// could be narrowed to a valid one.
tRecordGroup* tDataStore::Group(int32_t group)
{
    return group >= 0 && group < kMaxRecordGroups ? mGroups[group].Get() : nullptr;
}

// ----- start-up ------------------------------------------------------------

bool tDataStore::StartStore(const char* path)
{
    // The lock is held over the whole start-up. Scan calls back into LoadObject, which locks
    // mMutex again, so the mutex has to allow nested locking by one thread; many methods below
    // call each other in the same way.
    tMutexGuard guard(mMutex);
    mKeptCopy.clear();
    // A null path becomes an empty string, for which KeepFileCopy makes no copy.
    const std::string from = path != nullptr ? path : "";
    // The keeper answers true only when a copy really exists, and leaves its path in mKeptCopy.
    const bool opened = mObjects.Open(path, [this, &from](tHostFile& file, const tDataFileDamage&) {
        mKeptCopy = KeepFileCopy(file, from);
        return !mKeptCopy.empty();
    });
    // Load runs even when the file could not be opened, so that the model is finished and usable
    // in memory; the result still tells the caller that nothing can be stored.
    Load(opened);
    return opened && mObjects.IsWritable();
}

bool tDataStore::StartStoreOn(tHostFile& file, const tDamagedFileKeeper& keep, const std::string& profile)
{
    tMutexGuard guard(mMutex);
    // The caller brings its own keeper here, so the path of a copy it makes is not recorded in
    // mKeptCopy.
    mKeptCopy.clear();
    const bool opened = mObjects.OpenWith(&file, keep, profile);
    Load(opened);
    return opened && mObjects.IsWritable();
}

void tDataStore::Load(bool opened)
{
    if (opened) {
        // A purge asked for by WriteRecord is carried out before the scan; done afterwards,
        // entries in memory would hold the addresses of purged objects. The mask is cleared at
        // once so that a purge runs once per request.
        if (mPurgeMask != 0) {
            LogMessage("DS: Purging stored data (mask %u)", static_cast<unsigned>(mPurgeMask));
            mObjects.PurgeTypes(mPurgeMask);
            mPurgeMask = 0;
        }
        mObjects.Scan(*this);
    }
    // Track headers and track points arrive as separate objects, so tracks can be completed only
    // after the scan has delivered them. The same step runs on an unopened store, where the scan
    // was left out.
    FinishTrackLoad();
    CheckLayouts();
    WakeCompaction();
}

// Called back by the scan for a stored object, with the shared stream standing at that object's
// contents. Each loader reads its fields from there and keeps offset as the entity's address,
// which is how the model later knows which stored copy is its own.
void tDataStore::LoadObject(int32_t offset, int32_t type)
{
    tMutexGuard guard(mMutex);
    switch (type) {
    case kObjectWaypoint:
        LoadWaypoint(offset);
        break;
    case kObjectIcon:
        LoadIcon(offset);
        break;
    case kObjectRoute:
        LoadRoute(offset);
        break;
    case kObjectTrackHeader:
        LoadTrackHeader(offset);
        break;
    case kObjectTrackPoints:
        LoadTrackChunk(offset);
        break;
    case kObjectPageLayout:
        LoadLayout(offset);
        break;
    case kObjectLayoutWindow:
        LoadWindow(offset);
        break;
    case kObjectRecordEntry:
        LoadRecordEntry(offset);
        break;
    case kObjectLayoutOrder:
        LoadLayoutOrder(offset);
        break;
    case kObjectNamedAttributes:
        LoadNamedAttributes(offset);
        break;
    default:
        break;  // types 9 and 11 hold nothing
    }
}

// Of two copies of an entity the later one in ring order is the newer: it
// wins, and the earlier one is erased at once, whatever the type, so that it
// can never outlive the newer copy.
void tDataStore::LoadWaypoint(int32_t offset)
{
    int16_t slot = 0;
    tWaypointRecord record;
    if (!ReadWaypointObject(mObjects.Stream(), slot, record)) return;
    if (slot < 0 || slot >= kMaxWaypoints) return;
    // Address -1 stands for "no stored copy". With slot 4 stored at offsets 1000 and then 5000,
    // the first call sets the address to 1000; the second finds 1000 here, sets 5000 and erases
    // the object at 1000.
    tWaypointEntry* before = Waypoint(slot);
    const int32_t previous = before != nullptr ? before->address : -1;
    // Passing false keeps SetWaypoint from writing: the record has just come from the file, and a
    // write would add another copy. When the waypoint is refused, the object stays in the file and
    // the earlier entry, if there is one, keeps its address.
    if (SetWaypoint(slot, record, false) != 0) return;
    Waypoint(slot)->address = offset;
    if (previous != -1 && previous != offset) {
        mObjects.EraseObject(previous);
        WakeCompaction();
    }
}

void tDataStore::LoadIcon(int32_t offset)
{
    tIconRecord record;
    if (!ReadIconObject(mObjects.Stream(), record)) return;
    // An icon carries no slot number, so equal contents mark it as a copy of the same icon. The
    // loop runs downwards because DeleteIcon fills the gap with the last icon: at n, the one moved
    // in has already been compared. DeleteIcon erases the stored copy as well.
    for (int16_t n = static_cast<int16_t>(mIconCount - 1); n >= 0; --n) {
        if (mIcons[n]->record.Equals(record)) DeleteIcon(n);
    }
    int16_t n = 0;
    if (AddIcon(record, n, false) == 0) mIcons[n]->address = offset;
}

void tDataStore::LoadRoute(int32_t offset)
{
    int16_t slot = 0;
    tRouteRecord record;
    if (!ReadRouteObject(mObjects.Stream(), slot, record)) return;
    if (slot < 0 || slot >= kMaxRoutes) return;
    tRouteEntry* route = Route(slot);
    const bool created = route == nullptr;
    if (created) {
        if (!CreateRoute(slot)) return;
        route = Route(slot);
    }
    // CreateRoute has booked the fixed part, so only the difference in name length is added here.
    // When that is refused, a route made for this object goes again, while one that was there
    // before keeps its values and its older copy.
    if (!Charge(record.name.Length() - route->record.name.Length(), kBudgetUserData)) {
        if (created) DeleteRoute(slot);
        return;
    }
    const int32_t previous = route->address;
    route->record.name = record.name;
    route->record.direction = record.direction;
    route->record.count = record.count;
    std::memcpy(route->record.points, record.points, sizeof record.points);
    // The flags word is not taken back.
    route->address = offset;
    // Memory now equals the stored copy, so SaveRoute has nothing to write until a setter clears
    // the mark.
    route->saved = 1;
    if (previous != -1 && previous != offset) {
        mObjects.EraseObject(previous);
        WakeCompaction();
    }
}

void tDataStore::LoadRecordEntry(int32_t offset)
{
    int32_t group = 0;
    int16_t entry = 0;
    int16_t length = 0;
    tSharedRef<uint8_t> bytes;
    if (!ReadRecordEntryObject(mObjects.Stream(), group, entry, bytes, length)) return;
    if (group < 0 || group >= kMaxRecordGroups || entry < 0 || entry >= kMaxRecordEntries) return;
    tRecordGroup* g = Group(group);
    // The entry may not exist yet, in a missing group or beyond the group's present count;
    // WriteRecord then creates it.
    const int32_t previous = g != nullptr && entry < g->entryCount ? g->entries[entry].address : -1;
    if (WriteRecord(group, entry, bytes.Get(), length) != 0) return;
    // The group is looked up afresh because WriteRecord may only now have created it. WriteRecord
    // also marks the entry unsaved, which must be undone here, or the next commit would write the
    // same bytes again.
    tRecordEntry& e = Group(group)->entries[entry];
    e.address = offset;
    e.saved = 1;
    if (previous != -1 && previous != offset) {
        mObjects.EraseObject(previous);
        WakeCompaction();
    }
}

// Tells whether a stored object is the live copy. It reads the identity at the start of the object
// and asks whether that entity records this very offset. A replaced copy has the right identity
// but the wrong address and gives false. The fields read here must stay in step with what the
// object writers put first.
bool tDataStore::IsObjectOwned(int32_t offset, int32_t type)
{
    tMutexGuard guard(mMutex);
    tBufferedStream& s = mObjects.Stream();
    // The numbers start at -1, which Waypoint, Route and Group turn into null.
    int16_t a = -1;
    int16_t b = -1;
    switch (type) {
    case kObjectWaypoint: {
        s.ReadI16(a);
        const tWaypointEntry* w = Waypoint(a);
        return w != nullptr && w->address == offset;
    }
    case kObjectIcon:
        // An icon has no number to look it up by, so the addresses are searched one after the
        // other.
        for (int16_t n = 0; n < mIconCount; ++n) {
            if (mIcons[n]->address == offset) return true;
        }
        return false;
    case kObjectRoute: {
        s.ReadI16(a);
        const tRouteEntry* r = Route(a);
        return r != nullptr && r->address == offset;
    }
    case kObjectTrackHeader: {
        s.ReadI16(a);
        const tTrack* t = Track(a);
        return t != nullptr && t->headerAddress == offset;
    }
    case kObjectTrackPoints: {
        int32_t key = 0;
        s.ReadI16(a).ReadI32(key);
        const tTrack* t = Track(a);
        if (t == nullptr) return false;
        for (int16_t i = 0; i < t->chunkCount; ++i) {
            // Both tests are needed: the key tells which chunk of the track is meant, the address
            // whether this is its current copy.
            if (t->chunks[i]->key == key && t->chunks[i]->address == offset) return true;
        }
        return false;
    }
    case kObjectPageLayout: {
        s.ReadI16(a);
        const tPageLayoutRecord* l = Layout(a);
        return l != nullptr && l->address == offset;
    }
    case kObjectLayoutWindow: {
        s.ReadI16(a).ReadI16(b);
        const tLayoutWindow* w = Window(a, b);
        return w != nullptr && w->address == offset;
    }
    case kObjectRecordEntry: {
        s.ReadI16(a).ReadI16(b);
        const tRecordGroup* g = Group(a);
        // entries is indexed directly, so the number from the file has to be tested against the
        // group's count first.
        return g != nullptr && b >= 0 && b < g->entryCount && g->entries[b].address == offset;
    }
    case kObjectLayoutOrder:
        // There is a single layout order and a single set of named attributes, so the address
        // alone decides and nothing is read from the object.
        return mLayoutOrderAddress == offset;
    case kObjectNamedAttributes:
        return mNamedAddress == offset;
    default:
        return true;  // types 9 and 11: nobody's, kept as they are
    }
}

// The counterpart of IsObjectOwned: once an object has been copied, the entity that owned
// oldOffset is pointed at newOffset. False means that no entity recorded the old copy, so nothing
// in memory refers to the new one. Any new object type needs a case in both methods and in
// LoadObject.
bool tDataStore::RelocateObject(int32_t newOffset, int32_t type, int32_t oldOffset)
{
    tMutexGuard guard(mMutex);
    tBufferedStream& s = mObjects.Stream();
    int16_t a = -1;
    int16_t b = -1;
    // An entity is re-pointed only when it records exactly the old copy.
    auto move = [&](int32_t& address) {
        if (address != oldOffset) return false;
        address = newOffset;
        return true;
    };
    switch (type) {
    case kObjectWaypoint: {
        s.ReadI16(a);
        tWaypointEntry* w = Waypoint(a);
        return w != nullptr && move(w->address);
    }
    case kObjectIcon:
        for (int16_t n = 0; n < mIconCount; ++n) {
            // At most one icon is moved: the search ends with the first that recorded the old
            // offset.
            if (move(mIcons[n]->address)) return true;
        }
        return false;
    case kObjectRoute: {
        s.ReadI16(a);
        tRouteEntry* r = Route(a);
        return r != nullptr && move(r->address);
    }
    case kObjectTrackHeader: {
        s.ReadI16(a);
        tTrack* t = Track(a);
        return t != nullptr && move(t->headerAddress);
    }
    case kObjectTrackPoints: {
        int32_t key = 0;
        s.ReadI16(a).ReadI32(key);
        tTrack* t = Track(a);
        if (t == nullptr) return false;
        for (int16_t i = 0; i < t->chunkCount; ++i) {
            if (t->chunks[i]->key == key && move(t->chunks[i]->address)) return true;
        }
        return false;
    }
    case kObjectPageLayout: {
        s.ReadI16(a);
        tPageLayoutRecord* l = Layout(a);
        return l != nullptr && move(l->address);
    }
    case kObjectLayoutWindow: {
        s.ReadI16(a).ReadI16(b);
        tLayoutWindow* w = Window(a, b);
        return w != nullptr && move(w->address);
    }
    case kObjectRecordEntry: {
        s.ReadI16(a).ReadI16(b);
        tRecordGroup* g = Group(a);
        return g != nullptr && b >= 0 && b < g->entryCount && move(g->entries[b].address);
    }
    case kObjectLayoutOrder:
        return move(mLayoutOrderAddress);
    case kObjectNamedAttributes:
        return move(mNamedAddress);
    default:
        // Types without an entity have no address to change, so the move counts as done.
        return true;
    }
}

// ----- waypoints -------------------------------------------------------------

int32_t tDataStore::GetWaypointCount(int16_t& count)
{
    tMutexGuard guard(mMutex);
    count = mWaypointCount;
    return 0;
}

int32_t tDataStore::GetWaypointIndexAt(int16_t n, int16_t& slot)
{
    tMutexGuard guard(mMutex);
    // List positions run without gaps while slots may have them: with slots 0, 3 and 7 in use, n =
    // 1 gives slot 3. On failure slot is 0, which is also a valid slot, so the caller has to go by
    // the status.
    if (n < 0 || n >= mWaypointCount) {
        slot = 0;
        return 2;
    }
    slot = mWaypointList[n];
    return 0;
}

int32_t tDataStore::GetWaypointListPosition(int16_t slot, int16_t& position)
{
    tMutexGuard guard(mMutex);
    const tWaypointEntry* w = Waypoint(slot);
    position = w != nullptr ? w->position : 0;
    return w != nullptr ? 0 : 2;
}

int32_t tDataStore::GetWaypoint(int16_t slot, tWaypointRecord& record)
{
    tMutexGuard guard(mMutex);
    const tWaypointEntry* w = Waypoint(slot);
    if (w == nullptr) {
        // The fields are cleared so that a caller who ignores the status sees an empty waypoint
        // and not the one of an earlier call.
        record.position = {};
        record.altitude = 0;
        record.name = tString();
        record.created = 0;
        record.symbol = 0;
        record.kind = 0;
        return 2;
    }
    record = w->record;
    return 0;
}

int32_t tDataStore::SetWaypoint(int16_t slot, const tWaypointRecord& record, bool write)
{
    tMutexGuard guard(mMutex);
    // Status 3 means a slot out of range; 2 means no budget, no memory or a failed write. With
    // write false, as during the load, the waypoint changes in memory only.
    if (slot < 0 || slot >= kMaxWaypoints) return 3;
    tWaypointEntry* w = Waypoint(slot);
    const bool isNew = w == nullptr;
    if (isNew) {
        // A new waypoint costs the fixed charge plus its name length, an existing one just the
        // difference: going from 8 characters to 5 books -3. Charging comes first, so a refusal
        // leaves the list and the index alone.
        if (!Charge(kChargeWaypoint + record.name.Length(), kBudgetUserData)) return 2;
        tSharedRef<tWaypointEntry> entry = tSharedRef<tWaypointEntry>::New();
        if (!entry) {
            Refund(kChargeWaypoint + record.name.Length());
            return 2;
        }
        mWaypoints[slot] = entry;
        const int16_t p = ListInsert(mWaypointList, mWaypointCount, slot);
        RenumberWaypoints(p);
        w = entry.Get();
    } else if (!Charge(record.name.Length() - w->record.name.Length(), kBudgetUserData)) {
        return 2;
    }
    const int32_t previous = w->address;
    // The index key is computed from the old name and position, so the old pair must go before the
    // record is overwritten; afterwards it could no longer be found.
    if (!isNew) UnindexWaypoint(slot, w->record);
    w->record = record;
    IndexWaypoint(slot, record);
    if (!write) return 0;
    // The new copy is written before the old one is erased, so a failed write leaves the old
    // stored copy in place. LoadWaypoint settles the case in which both are still in the file at
    // the next start.
    int32_t address = -1;
    if (WriteWaypointObject(mObjects, slot, record, address) != 0) {
        // A new waypoint goes again; a stored one keeps its new values in
        // memory and its old stored copy.
        if (isNew) DeleteWaypoint(slot);
        return 2;
    }
    w->address = address;
    if (previous != -1) {
        mObjects.EraseObject(previous);
        WakeCompaction();
    }
    return 0;
}

int32_t tDataStore::AddWaypoint(const tWaypointRecord& record, int16_t& slot)
{
    tMutexGuard guard(mMutex);
    int16_t s = 0;
    while (s < kMaxWaypoints && mWaypoints[s]) ++s;
    if (s == kMaxWaypoints) {
        slot = 0;
        return 3;
    }
    // The lowest free slot is used, so gaps left by deletions are filled first. A failure of
    // SetWaypoint is reported as 2, whatever its cause, and a full table has been reported as 3
    // above.
    const int32_t status = SetWaypoint(s, record, true);
    slot = status == 0 ? s : 0;
    return status == 0 ? 0 : 2;
}

void tDataStore::DeleteWaypoint(int16_t slot)
{
    tMutexGuard guard(mMutex);
    tWaypointEntry* w = Waypoint(slot);
    if (w == nullptr) return;
    Refund(kChargeWaypoint + w->record.name.Length());
    if (w->address != -1) {
        mObjects.EraseObject(w->address);
        WakeCompaction();
    }
    // The position is kept apart because the entry is gone by the time the rest of the list is
    // renumbered.
    const int16_t p = w->position;
    ListRemoveAt(mWaypointList, mWaypointCount, p);
    // Needs the record, so it has to come before the slot is cleared, which may free the entry.
    UnindexWaypoint(slot, w->record);
    mWaypoints[slot] = nullptr;
    RenumberWaypoints(p);
}

void tDataStore::DeleteAllWaypoints()
{
    // Each deletion shifts the list, so the loop takes the head again and again instead of
    // counting positions.
    tMutexGuard guard(mMutex);
    while (mWaypointCount > 0) DeleteWaypoint(mWaypointList[0]);
}

namespace {

// A hash of a waypoint's name and position: equal waypoints have equal keys.
uint64_t WaypointKey(const tWaypointRecord& record)
{
    // Each byte is xored in and the result multiplied, wrapping modulo 2^64. Altitude, symbol,
    // kind and creation time are left out, so waypoints that differ only in those share a key.
    // Different names or positions can collide too, so a matching key is just a candidate that
    // FindWaypoint has to compare in full.
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint32_t v) {
        for (int32_t i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    mix(static_cast<uint32_t>(record.position.y));
    mix(static_cast<uint32_t>(record.position.x));
    const tWideChar* c = record.name.Chars();
    // Page and code form one value before mixing: page 0x01 with code 0x42 gives 0x0142.
    for (int32_t i = 0; i < record.name.Length(); ++i) mix(static_cast<uint32_t>(c[i].page) << 8 | c[i].code);
    return h;
}

}  // namespace

void tDataStore::IndexWaypoint(int16_t slot, const tWaypointRecord& record)
{
    // Several slots may have the same key, so a pair is added for each waypoint and none is
    // replaced. CheckInvariants counts on exactly one pair per waypoint.
    mWaypointIndex.emplace(WaypointKey(record), slot);
}

void tDataStore::UnindexWaypoint(int16_t slot, const tWaypointRecord& record)
{
    // The record must hold the name and position under which the slot was indexed. Among the pairs
    // with that key, only the one naming this slot is removed, so equal waypoints in other slots
    // can still be found.
    auto [first, last] = mWaypointIndex.equal_range(WaypointKey(record));
    for (auto it = first; it != last; ++it) {
        if (it->second == slot) {
            mWaypointIndex.erase(it);
            return;
        }
    }
}

bool tDataStore::FindWaypoint(const tWaypointRecord& record, bool anyCreated, int16_t& slot)
{
    tMutexGuard guard(mMutex);
    tWaypointRecord wanted = record;
    const tWaypointEntry* found = nullptr;
    auto [first, last] = mWaypointIndex.equal_range(WaypointKey(record));
    for (auto it = first; it != last; ++it) {
        const tWaypointEntry* w = Waypoint(it->second);
        // Pairs with one key come in no useful order, so the match with the lowest list position
        // is kept. With equal waypoints in slots 9 and 4, the answer is slot 4 whichever comes
        // first. When nothing matches, slot is left untouched.
        if (w == nullptr || (found != nullptr && found->position < w->position)) continue;
        // Taking over the candidate's own creation time makes that field equal, so the full
        // comparison that follows ignores it.
        if (anyCreated) wanted.created = w->record.created;
        if (!w->record.Equals(wanted)) continue;
        found = w;
        slot = it->second;
    }
    return found != nullptr;
}

int32_t tDataStore::NextWaypointName(tString& name)
{
    tMutexGuard guard(mMutex);
    const int32_t n = mWaypointCount;
    // Marks the numbers from 1 to n that names already use. The n waypoints can use up at most n
    // numbers, so a free one exists at n + 1 at the latest. With "001", "002" and "Home", 1 and 2
    // are marked and the next name is "003".
    bool used[kMaxWaypoints + 2] = {};
    for (int32_t p = 0; p < n; ++p) {
        const tString& text = mWaypoints[mWaypointList[p]]->record.name;
        if (text.Length() != 3) continue;
        const int32_t v = text.ToInt();
        if (v >= 1 && v <= n) used[v] = true;
    }
    int32_t k = 1;
    while (k <= n && used[k]) ++k;
    // The number is padded to three digits, and to four from 1000 on.
    name = FormatIntPadded(k, k >= 1000 ? 4 : 3, '0');
    return 0;
}

// ----- icons ---------------------------------------------------------------

int32_t tDataStore::GetIconCount(int16_t& count)
{
    tMutexGuard guard(mMutex);
    count = mIconCount;
    return 0;
}

int32_t tDataStore::GetIcon(int16_t n, tIconRecord& record)
{
    tMutexGuard guard(mMutex);
    if (n < 0 || n >= mIconCount) {
        record = tIconRecord{};
        return 2;
    }
    record = mIcons[n]->record;
    return 0;
}

int32_t tDataStore::AddIcon(const tIconRecord& record, int16_t& n, bool write)
{
    tMutexGuard guard(mMutex);
    n = 0;
    if (mIconCount >= kMaxIcons) return 3;
    if (!Charge(kChargeIcon, kBudgetUserData)) return 2;
    tSharedRef<tIconEntry> entry = tSharedRef<tIconEntry>::New();
    if (!entry) {
        Refund(kChargeIcon);
        return 2;
    }
    entry->record = record;
    // The icon is written before it enters the table, so after a failure only the charge has to be
    // given back; the entry itself is dropped on return.
    if (write && WriteIconObject(mObjects, record, entry->address) != 0) {
        Refund(kChargeIcon);
        return 2;
    }
    n = mIconCount;
    mIcons[mIconCount++] = entry;
    return 0;
}

void tDataStore::DeleteIcon(int16_t n)
{
    tMutexGuard guard(mMutex);
    if (n < 0 || n >= mIconCount) return;
    Refund(kChargeIcon);
    if (mIcons[n]->address != -1) {
        mObjects.EraseObject(mIcons[n]->address);
        WakeCompaction();
    }
    // The last icon fills the gap: deleting number 1 of A, B, C, D leaves A, D, C. Icon numbers
    // are therefore good only until the next deletion, and the order is not kept. For the last
    // icon the move is onto itself, and then its place is cleared.
    --mIconCount;
    mIcons[n] = mIcons[mIconCount];
    mIcons[mIconCount] = nullptr;
}

void tDataStore::DeleteAllIcons()
{
    // Deleting from the end means that no icon has to be moved.
    tMutexGuard guard(mMutex);
    while (mIconCount > 0) DeleteIcon(static_cast<int16_t>(mIconCount - 1));
}

// ----- routes --------------------------------------------------------------

int32_t tDataStore::GetRouteCount(int16_t& count)
{
    tMutexGuard guard(mMutex);
    count = mRouteCount;
    return 0;
}

int32_t tDataStore::GetRouteIndexAt(int16_t n, int16_t& slot)
{
    tMutexGuard guard(mMutex);
    if (n < 0 || n >= mRouteCount) {
        slot = 0;
        return 2;
    }
    slot = mRouteList[n];
    return 0;
}

int32_t tDataStore::GetRouteListPosition(int16_t slot, int16_t& position)
{
    tMutexGuard guard(mMutex);
    const tRouteEntry* r = Route(slot);
    position = r != nullptr ? r->position : 0;
    return r != nullptr ? 0 : 2;
}

// The caller must hold the lock and pass a free slot within range, as neither is tested here. The
// route gets its place in the table and the list but nothing is written; it reaches the file with
// SaveRoute.
bool tDataStore::CreateRoute(int16_t slot)
{
    if (!Charge(kChargeRoute, kBudgetUserData)) return false;
    tSharedRef<tRouteEntry> entry = tSharedRef<tRouteEntry>::New();
    if (!entry) {
        Refund(kChargeRoute);
        return false;
    }
    mRoutes[slot] = entry;
    const int16_t p = ListInsert(mRouteList, mRouteCount, slot);
    RenumberRoutes(p);
    return true;
}

int32_t tDataStore::NewRoute(int16_t& slot)
{
    tMutexGuard guard(mMutex);
    int16_t s = 0;
    while (s < kMaxRoutes && mRoutes[s]) ++s;
    // The result is set to 0 first, so both failures leave a defined value: 3 when every slot is
    // taken, 2 when the budget or memory is short.
    slot = 0;
    if (s == kMaxRoutes) return 3;
    if (!CreateRoute(s)) return 2;
    slot = s;
    return 0;
}

int32_t tDataStore::SetRouteName(int16_t slot, const tString& name)
{
    tMutexGuard guard(mMutex);
    tRouteEntry* r = Route(slot);
    if (r == nullptr) return 3;
    // An unchanged name returns before the saved mark is cleared, which spares a needless write.
    // The setters change memory only; SaveRoute stores the result.
    if (r->record.name.Equals(name)) return 0;
    if (!Charge(name.Length() - r->record.name.Length(), kBudgetUserData)) return 2;
    r->record.name = name;
    r->saved = 0;
    return 0;
}

int32_t tDataStore::GetRouteName(int16_t slot, tString& name)
{
    tMutexGuard guard(mMutex);
    const tRouteEntry* r = Route(slot);
    if (r == nullptr) {
        name = tString();
        return 2;
    }
    name = r->record.name;
    return 0;
}

int32_t tDataStore::GetRouteFlag(int16_t slot, int32_t& value)
{
    tMutexGuard guard(mMutex);
    const tRouteEntry* r = Route(slot);
    value = r != nullptr ? r->record.flags & 1 : 0;
    return r != nullptr ? 0 : 2;
}

int32_t tDataStore::SetRouteFlag(int16_t slot, int32_t value)
{
    tMutexGuard guard(mMutex);
    tRouteEntry* r = Route(slot);
    if (r == nullptr) return 2;
    // Bit 0 carries the value and the other bits are kept: flags 6 with any value other than 0
    // become 7.
    const int32_t flags = (r->record.flags & ~1) | (value != 0 ? 1 : 0);
    if (flags != r->record.flags) {
        r->record.flags = flags;
        r->saved = 0;
    }
    return 0;
}

int32_t tDataStore::SetRouteDirection(int16_t slot, uint8_t direction)
{
    tMutexGuard guard(mMutex);
    tRouteEntry* r = Route(slot);
    if (r == nullptr) return 2;
    if (r->record.direction == direction) return 0;
    tRouteRecord& rec = r->record;
    // The points are kept in travel order, so a change of direction turns them round: {4, 7, 9, 2}
    // becomes {2, 9, 7, 4}, and with an odd count the middle one stays. The early return above
    // matters, as setting the same direction twice must not reverse the route again.
    for (int32_t k = 0, j = rec.count - 1; k < j; ++k, --j) std::swap(rec.points[k], rec.points[j]);
    rec.direction = direction;
    r->saved = 0;
    return 0;
}

int32_t tDataStore::GetRouteDirection(int16_t slot, uint8_t& direction)
{
    tMutexGuard guard(mMutex);
    const tRouteEntry* r = Route(slot);
    direction = r != nullptr ? r->record.direction : 0;
    return r != nullptr ? 0 : 2;
}

int32_t tDataStore::GetRoutePointCount(int16_t slot, int16_t& count)
{
    tMutexGuard guard(mMutex);
    const tRouteEntry* r = Route(slot);
    count = r != nullptr ? r->record.count : 0;
    return r != nullptr ? 0 : 2;
}

int32_t tDataStore::GetRoutePoint(int16_t slot, int16_t k, int16_t& waypoint)
{
    tMutexGuard guard(mMutex);
    const tRouteEntry* r = Route(slot);
    if (r == nullptr || k < 0 || k >= r->record.count) {
        waypoint = -1;
        return 2;
    }
    waypoint = r->record.points[k];
    return 0;
}

int32_t tDataStore::InsertRoutePoint(int16_t slot, int16_t k, int16_t waypoint)
{
    tMutexGuard guard(mMutex);
    tRouteEntry* r = Route(slot);
    if (r == nullptr) return 2;
    tRouteRecord& rec = r->record;
    // k may equal the count, which appends. Inserting 5 at k = 1 into {4, 7, 9} gives {4, 5, 7,
    // 9}.
    if (k < 0 || k > rec.count) return 3;
    // Tested before the move, because the shift writes one element past the present end.
    if (rec.count >= kRoutePointLimit) return 4;
    std::memmove(rec.points + k + 1, rec.points + k, sizeof(int16_t) * static_cast<size_t>(rec.count - k));
    rec.points[k] = waypoint;
    ++rec.count;
    r->saved = 0;
    return 0;
}

void tDataStore::RemoveRoutePoint(int16_t slot, int16_t k)
{
    tMutexGuard guard(mMutex);
    tRouteEntry* r = Route(slot);
    if (r == nullptr || k < 0 || k >= r->record.count) return;
    tRouteRecord& rec = r->record;
    std::memmove(rec.points + k, rec.points + k + 1, sizeof(int16_t) * static_cast<size_t>(rec.count - k - 1));
    --rec.count;
    r->saved = 0;
}

int32_t tDataStore::SaveRoute(int16_t slot)
{
    tMutexGuard guard(mMutex);
    tRouteEntry* r = Route(slot);
    if (r == nullptr) return 3;
    if (r->saved) return 0;
    // As with waypoints, the new copy is written first and the old one erased only after that has
    // worked.
    const int32_t previous = r->address;
    int32_t address = -1;
    if (WriteRouteObject(mObjects, slot, r->record, address) == 0) {
        r->address = address;
        r->saved = 1;
        if (previous != -1) {
            mObjects.EraseObject(previous);
            WakeCompaction();
        }
        return 0;
    }
    // A route that was never stored has no state to return to, so it is deleted. After status 2
    // the caller must not assume that the slot is still in use.
    if (previous == -1) {
        DeleteRoute(slot);
        return 2;
    }
    // Back to the stored state.
    int32_t type = 0;
    int32_t length = 0;
    // The type is checked as well, so that another kind of object is not read as a route.
    if (mObjects.ReadObjectLocked(previous, type, length) == 0 && type == kObjectRoute) {
        int16_t storedSlot = 0;
        tRouteRecord stored;
        if (ReadRouteObject(mObjects.Stream(), storedSlot, stored)) {
            // Booked directly and not through Charge, since going back to the stored name must not
            // be refused. With 6 characters stored and 10 in memory, the total falls by 4.
            mBudget += stored.name.Length() - r->record.name.Length();
            r->record.name = stored.name;
            r->record.direction = stored.direction;
            r->record.count = stored.count;
            std::memcpy(r->record.points, stored.points, sizeof stored.points);
            r->saved = 1;
        }
    }
    // Ends the read begun by ReadObjectLocked, whether or not the stored route could be taken
    // back.
    mObjects.EndRead();
    return 2;
}

void tDataStore::DeleteRoute(int16_t slot)
{
    tMutexGuard guard(mMutex);
    tRouteEntry* r = Route(slot);
    if (r == nullptr) return;
    // Gives back the fixed charge and the name length, the two amounts booked by CreateRoute and
    // by whoever set the name.
    Refund(kChargeRoute + r->record.name.Length());
    if (r->address != -1) {
        mObjects.EraseObject(r->address);
        WakeCompaction();
    }
    const int16_t p = r->position;
    ListRemoveAt(mRouteList, mRouteCount, p);
    mRoutes[slot] = nullptr;
    RenumberRoutes(p);
}

void tDataStore::DeleteAllRoutes()
{
    tMutexGuard guard(mMutex);
    while (mRouteCount > 0) DeleteRoute(mRouteList[0]);
}

// Finds the lowest number not yet used after word and a space. With "Route 1", "Route 3" and
// "Home", the numbers 1 and 3 are marked and the result is "Route 2". As with waypoint names, n
// names leave a free number at n + 1 at the latest. The caller holds the lock.
int32_t tDataStore::NextNumberedName(const tString& word, bool tracks, tString& name)
{
    const int32_t n = tracks ? mTrackCount : mRouteCount;
    bool used[kMaxRoutes + 2] = {};
    const tWideChar space{0, ' '};
    for (int32_t p = 0; p < n; ++p) {
        const tString& text = tracks ? mTracks[mTrackList[p]]->name : mRoutes[mRouteList[p]]->record.name;
        const int32_t w = word.Length();
        // The name must have at least one character after the space. Testing the length first also
        // makes sure that CharAt has a character to return. For "Route 12" and a word of 5
        // characters, the number begins at index 6.
        if (text.Length() <= w + 1 || text.CommonPrefixLength(word) < w || !(*text.CharAt(w) == space)) continue;
        const int32_t v = text.Mid(w + 1, text.Length() - 1).ToInt();
        if (v >= 1 && v <= n) used[v] = true;
    }
    int32_t k = 1;
    while (k <= n && used[k]) ++k;
    name = word;
    name.AppendChar(' ');
    name.AppendInt(k);
    return 0;
}

int32_t tDataStore::NextRouteName(int32_t language, tString& name)
{
    tMutexGuard guard(mMutex);
    return NextNumberedName(tString(SlotText(kRouteWord, language)), false, name);
}

int32_t tDataStore::NextTrailName(int32_t language, tString& name)
{
    tMutexGuard guard(mMutex);
    return NextNumberedName(tString(SlotText(kTrailWord, language)), true, name);
}

// ----- record groups -------------------------------------------------------

int32_t tDataStore::ReadRecord(int32_t group, int16_t entry, tMemoryStream& data)
{
    // Capacity 0 first: the next size gives a fresh block, read position 0.
    (void)data.SetSize(0);
    tMutexGuard guard(mMutex);
    const tRecordGroup* g = Group(group);
    if (g == nullptr) return 2;
    // An entry of length 0 counts as missing, so the caller can't tell an emptied entry from one
    // that was never written. On each failure the stream has already been emptied.
    if (entry < 0 || entry >= g->entryCount || g->entries[entry].length == 0) return 3;
    const tRecordEntry& e = g->entries[entry];
    if (!data.SetSize(e.length)) return 3;
    std::memcpy(data.Data(), e.bytes.Get(), static_cast<size_t>(e.length));
    return 0;
}

// Makes the group with its first entry places but books no charge; WriteRecord does that once
// everything has worked. Null means that nothing was changed.
tRecordGroup* tDataStore::CreateGroup(int32_t group, int16_t entries)
{
    tSharedRef<tRecordGroup> g = tSharedRef<tRecordGroup>::New();
    if (!g) return nullptr;
    g->entryCount = entries;
    mGroups[group] = g;
    const int16_t p = ListInsert(mGroupList, mGroupCount, static_cast<int16_t>(group));
    RenumberGroups(p);
    return g.Get();
}

int32_t tDataStore::WriteRecord(int32_t group, int16_t entry, const uint8_t* bytes, int32_t length)
{
    tMutexGuard guard(mMutex);
    if (group < 0 || group >= kMaxRecordGroups) return 3;
    if (entry < 0 || entry >= kMaxRecordEntries) return 4;
    // Length 0 is valid, even without a pointer, and empties the entry.
    if (length < 0 || length > tMemoryStream::kGrownSize || (length > 0 && bytes == nullptr)) return 2;
    tRecordGroup* g = Group(group);
    // Entry places charged: the group's own and one per entry for a new
    // group, one per new entry for a group that grows.
    int32_t places = 0;
    if (g == nullptr) {
        // Writing entry 3 of a new group takes 5 places: one for the group and four for entries 0
        // to 3. A group of 2 entries that gets entry 4 takes 3 more. DeleteRecordGroup gives back
        // kChargeGroup plus the entry places, so the books balance only while kChargeGroup equals
        // kChargeEntryPlace.
        places = entry + 2;
    } else if (entry >= g->entryCount) {
        places = entry - g->entryCount + 1;
    }
    const int32_t oldLength = g != nullptr && entry < g->entryCount ? g->entries[entry].length : 0;
    const int32_t charge = places * kChargeEntryPlace + length - oldLength;
    // Only tested here and booked further down, so a failed allocation in between needs no refund.
    // Settings have their own ceiling, kBudgetSettings.
    if (mBudget + charge > kBudgetSettings) return 2;
    if (places == 0) {
        const tRecordEntry& e = g->entries[entry];
        // Identical bytes leave the entry and its saved mark alone, so repeated writes of the same
        // setting cause no new stored copy.
        if (e.length == length &&
            (length == 0 || std::memcmp(e.bytes.Get(), bytes, static_cast<size_t>(length)) == 0)) {
            return 0;
        }
    }
    // The copy is made before anything in the group changes, so running out of memory leaves the
    // old bytes in force.
    tSharedRef<uint8_t> copy;
    if (length > 0) {
        copy = tSharedRef<uint8_t>::NewArray(length);
        if (!copy) return 2;
        std::memcpy(copy.Get(), bytes, static_cast<size_t>(length));
    }
    if (g == nullptr) {
        g = CreateGroup(group, static_cast<int16_t>(entry + 1));
        if (g == nullptr) return 2;
    } else if (entry >= g->entryCount) {
        g->entryCount = static_cast<int16_t>(entry + 1);
    }
    mBudget += charge;
    tRecordEntry& e = g->entries[entry];
    e.bytes = copy;
    e.length = static_cast<int16_t>(length);
    e.saved = 0;
    // A single non-zero byte in this group asks for a purge. Nothing is erased now: the mask waits
    // for the next Load, which acts on it before scanning.
    if (group == kPurgeGroup && length == 1 && bytes[0] != 0) mPurgeMask = kPurgeAll;
    return 0;
}

int32_t tDataStore::CommitRecord(int32_t group, int16_t entry)
{
    tMutexGuard guard(mMutex);
    tRecordGroup* g = Group(group);
    if (g == nullptr) return 1;
    if (entry < 0 || entry >= g->entryCount) return 2;
    tRecordEntry& e = g->entries[entry];
    if (e.saved) return 0;
    // An entry emptied after it was stored is stored empty, so that the old
    // bytes do not come back at the next start.
    if (e.length == 0 && e.address == -1) return 2;
    // WriteRecord accepts lengths up to kGrownSize, but the file takes no more than
    // kMaxStoredRecord. A longer entry stays in memory, unsaved.
    if (e.length > kMaxStoredRecord) return 3;
    const int32_t previous = e.address;
    int32_t address = -1;
    if (WriteRecordEntryObject(mObjects, group, entry, e.bytes.Get(), e.length, address) != 0) return 3;
    e.address = address;
    e.saved = 1;
    if (previous != -1) {
        mObjects.EraseObject(previous);
        WakeCompaction();
    }
    return 0;
}

void tDataStore::DeleteRecordGroup(int32_t group)
{
    tMutexGuard guard(mMutex);
    tRecordGroup* g = Group(group);
    if (g == nullptr) return;
    // Gives back what WriteRecord booked: the places here, then the length of each entry in the
    // loop.
    Refund(kChargeGroup + kChargeEntryPlace * g->entryCount);
    for (int16_t i = 0; i < g->entryCount; ++i) {
        tRecordEntry& e = g->entries[i];
        Refund(e.length);
        if (e.address != -1) {
            mObjects.EraseObject(e.address);
            WakeCompaction();
        }
    }
    const int16_t p = g->position;
    ListRemoveAt(mGroupList, mGroupCount, p);
    mGroups[group] = nullptr;
    RenumberGroups(p);
}

void tDataStore::DeleteAllRecordGroups()
{
    tMutexGuard guard(mMutex);
    // Runs from the end because a deletion shifts only the positions behind it. The groups
    // kPurgeGroup and kKeptGroup are passed over and survive.
    for (int32_t p = mGroupCount - 1; p >= 0; --p) {
        const int16_t group = mGroupList[p];
        if (group != kPurgeGroup && group != kKeptGroup) DeleteRecordGroup(group);
    }
}

int32_t tDataStore::GetRecordGroupCount(int16_t& count)
{
    tMutexGuard guard(mMutex);
    count = mGroupCount;
    return 0;
}

int32_t tDataStore::GetRecordGroupAt(int16_t n, int32_t& group)
{
    tMutexGuard guard(mMutex);
    if (n < 0 || n >= mGroupCount) {
        group = 0;
        return 2;
    }
    group = mGroupList[n];
    return 0;
}

int32_t tDataStore::GetRecordGroupPosition(int32_t group, int16_t& position)
{
    tMutexGuard guard(mMutex);
    const tRecordGroup* g = Group(group);
    position = g != nullptr ? g->position : 0;
    return g != nullptr ? 0 : 2;
}

int32_t tDataStore::GetRecordGroupEntryCount(int32_t group, int16_t& count)
{
    tMutexGuard guard(mMutex);
    const tRecordGroup* g = Group(group);
    count = g != nullptr ? g->entryCount : 0;
    // A missing group is no error here: it has 0 entries and the status is still 0.
    return 0;
}

// ----- store state ---------------------------------------------------------

int32_t tDataStore::IsStoreLow(bool& low)
{
    tMutexGuard guard(mMutex);
    // Either shortage is enough: the booked total above its threshold, or the file running out of
    // room.
    low = mBudget > kBudgetStoreLow || mObjects.IsLowOnSpace();
    return 0;
}

int32_t tDataStore::GetFillFraction(float& fraction)
{
    tMutexGuard guard(mMutex);
    fraction = mObjects.FillFraction();
    return 0;
}

uint8_t tDataStore::CompactStep()
{
    tMutexGuard guard(mMutex);
    // The model passes itself in as the hook, so that IsObjectOwned and RelocateObject can be
    // called back. The lock is held for the whole step, so no entity changes between the question
    // and the move.
    return mObjects.CompactStep(*this);
}

// Takes no lock of its own; CompactStep locks for each pass, so other threads can get in between
// passes. A step that returns anything but 0 ends the loop.
void tDataStore::CompactNow()
{
    // Each pass moves the tail on by one block, so two turns of the ring
    // pass every dead byte; the bound only guards against a miscount.
    for (int32_t pass = 0; pass < 2 * kDataBlockCount; ++pass) {
        if (CompactStep() != 0) break;
    }
}

int32_t tDataStore::CommitAll()
{
    // Waypoints and icons are absent because SetWaypoint and AddIcon write them when they are
    // changed. The single results are dropped, so one failure does not keep the rest from being
    // saved, and the status is 0 in any case.
    tMutexGuard guard(mMutex);
    for (int16_t p = 0; p < mLayoutCount; ++p) {
        const int32_t layout = mLayoutList[p];
        tPageLayoutRecord* l = Layout(layout);
        for (int16_t k = 0; k < l->windowCount; ++k) (void)SaveWindow(layout, l->windowList[k]);
    }
    for (int16_t p = 0; p < mGroupCount; ++p) {
        const int32_t group = mGroupList[p];
        for (int16_t e = 0; e < mGroups[group]->entryCount; ++e) (void)CommitRecord(group, e);
    }
    for (int16_t p = 0; p < mRouteCount; ++p) (void)SaveRoute(mRouteList[p]);
    for (int16_t p = 0; p < mTrackCount; ++p) (void)SaveTrack(mTrackList[p]);
    SaveNamedAttributes();
    SaveLayoutOrder();
    (void)mObjects.Sync();
    return 0;
}

int32_t tDataStore::SaveAtShutdown()
{
    tMutexGuard guard(mMutex);
    const int32_t status = CommitAll();
    // The census comes after the commits, as they still add and erase objects. A failure is logged
    // and does not change the status.
    if (!mObjects.WriteCensus()) LogMessage("DS: No census of the data file written");
    return status;
}

void tDataStore::EraseAll()
{
    tMutexGuard guard(mMutex);
    // Forget every stored copy first: the file is erased as a whole below.
    DeleteAllWaypoints();
    DeleteAllIcons();
    DeleteAllRoutes();
    DeleteAllTracks();
    DeleteAllLayouts();
    ClearNamedAttributes();
    // The named attributes are left without a stored copy and with nothing waiting to be saved.
    // The loop that follows removes every record group, including the two that
    // DeleteAllRecordGroups spares.
    mNamedAddress = -1;
    mNamedSaved = 1;
    while (mGroupCount > 0) DeleteRecordGroup(mGroupList[mGroupCount - 1]);
    mObjects.EraseAll();
}

// ----- checks --------------------------------------------------------------

int32_t tDataStore::RecountBudget()
{
    tMutexGuard guard(mMutex);
    // Works the total out afresh from the model, for comparison with mBudget. Each term must match
    // what the setters book, so a changed charge has to be changed here too. A group of 4 entries
    // holding 10 and 6 bytes counts as kChargeGroup + 4 * kChargeEntryPlace + 16.
    int32_t sum = 0;
    for (int16_t p = 0; p < mWaypointCount; ++p) sum += kChargeWaypoint + mWaypoints[mWaypointList[p]]->record.name.Length();
    sum += kChargeIcon * mIconCount;
    for (int16_t p = 0; p < mRouteCount; ++p) sum += kChargeRoute + mRoutes[mRouteList[p]]->record.name.Length();
    for (int16_t p = 0; p < mTrackCount; ++p) {
        const tTrack& t = *mTracks[mTrackList[p]];
        sum += kChargeTrack + t.name.Length() + kChargeChunk * t.chunkCount;
    }
    for (int16_t p = 0; p < mLayoutCount; ++p) {
        const tPageLayoutRecord& l = *mLayouts[mLayoutList[p]];
        sum += kChargeLayout + l.name.Length();
        for (int16_t k = 0; k < l.windowCount; ++k) {
            const tLayoutWindow& w = *l.windows[l.windowList[k]];
            sum += kChargeWindow + w.name.Length() + kChargeItem * w.itemCount;
        }
    }
    for (const tNamedEntry& e : mNamed) sum += kChargeNamedEntry + kChargeNamedSubEntry * static_cast<int32_t>(e.subs.size());
    for (int16_t p = 0; p < mGroupCount; ++p) {
        const tRecordGroup& g = *mGroups[mGroupList[p]];
        sum += kChargeGroup + kChargeEntryPlace * g.entryCount;
        for (int16_t e = 0; e < g.entryCount; ++e) sum += g.entries[e].length;
    }
    return sum;
}

bool tDataStore::CheckInvariants()
{
    tMutexGuard guard(mMutex);
    // A list is in order when its values rise strictly and each entry's position points back at
    // its place. {1, 4, 4} fails at p = 2.
    auto listOk = [](const int16_t* list, int16_t count, auto&& entryPosition) {
        for (int16_t p = 0; p < count; ++p) {
            if (p > 0 && list[p - 1] >= list[p]) return false;
            if (entryPosition(list[p]) != p) return false;
        }
        return true;
    };
    auto used = [](const auto* table, int32_t n) {
        int32_t c = 0;
        for (int32_t i = 0; i < n; ++i) c += table[i] ? 1 : 0;
        return c;
    };
    // The number of filled slots must equal the stored count; together with strictly rising lists
    // this shows that every entry is listed exactly once.
    bool ok = used(mWaypoints, kMaxWaypoints) == mWaypointCount &&
              mWaypointIndex.size() == static_cast<size_t>(mWaypointCount) && used(mRoutes, kMaxRoutes) == mRouteCount &&
              used(mTracks, kMaxTracks) == mTrackCount && used(mGroups, kMaxRecordGroups) == mGroupCount &&
              used(mLayouts, kMaxPageLayouts) == mLayoutCount && used(mIcons, kMaxIcons) == mIconCount;
    // An empty slot yields -2, which equals no position, so a list that names one fails without a
    // null pointer being followed.
    ok = ok && listOk(mWaypointList, mWaypointCount, [&](int16_t s) { return mWaypoints[s] ? mWaypoints[s]->position : -2; });
    ok = ok && listOk(mRouteList, mRouteCount, [&](int16_t s) { return mRoutes[s] ? mRoutes[s]->position : -2; });
    ok = ok && listOk(mTrackList, mTrackCount, [&](int16_t s) { return mTracks[s] ? mTracks[s]->position : -2; });
    ok = ok && listOk(mGroupList, mGroupCount, [&](int16_t s) { return mGroups[s] ? mGroups[s]->position : -2; });
    ok = ok && listOk(mLayoutList, mLayoutCount, [&](int16_t s) { return mLayouts[s] ? mLayouts[s]->position : -2; });
    for (int16_t p = 0; ok && p < mLayoutCount; ++p) {
        const tPageLayoutRecord& l = *mLayouts[mLayoutList[p]];
        ok = used(l.windows, kMaxLayoutWindows) == l.windowCount &&
             listOk(l.windowList, l.windowCount, [&](int16_t w) { return l.windows[w] ? l.windows[w]->position : -2; });
    }
    for (int16_t p = 0; ok && p < mTrackCount; ++p) {
        const tTrack& t = *mTracks[mTrackList[p]];
        int32_t total = 0;
        for (int16_t i = 0; i < t.chunkCount; ++i) {
            total += t.chunks[i]->points.count;
            // Only the last chunk of a track may be partly filled.
            if (i + 1 < t.chunkCount && t.chunks[i]->points.count != kTrackChunkPoints) ok = false;
        }
        // The points left after the skipped ones must fit the limit: with skip 20 and limit 100, a
        // total of 120 passes and 121 fails. A limit of 0 or less switches this test off.
        if (t.chunkCount > kMaxTrackChunks || t.skip < 0 || (t.limit > 0 && total - t.skip > t.limit)) ok = false;
    }
    // Keys must rise strictly, which also rules out duplicates. Starting at 1 lets an empty or
    // single-entry list pass.
    for (size_t i = 1; ok && i < mNamed.size(); ++i) ok = mNamed[i - 1].key < mNamed[i].key;
    // The recount comes last and only when the rest holds, because it follows the lists into the
    // tables without testing for empty slots.
    return ok && RecountBudget() == mBudget;
}
