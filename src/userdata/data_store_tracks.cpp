// The track side of the store model: up to 100 tracks, each a header and its
// points in chunks of 200. A growing track rewrites only its last chunk; a
// full chunk is written at once and never again. The point limit makes a
// track a ring of its newest points: whole chunks are dropped from the front
// and a partial one is skipped.
//
// Header object (type 3): i16 slot, string name, i16 point limit, u8 flags
// (bit 0 visible, bit 1 colour and display follow), u16 colour, u8 display.
// Chunk object (type 4): i16 slot, i32 key, i16 count m, then m points, each
// a pair of i16 (a, b): a = -32768 means b is the join flag and the point
// follows as i32 y, i32 x; otherwise (a, b) is the (x, y) difference from the
// previous point and the point is joined.
#include <algorithm>

#include "userdata/data_store.h"
#include "userdata/store_internal.h"

namespace {

constexpr int16_t kAbsolutePoint = -32768;
// Pair differences stop at 32767 either way, so a difference of -32768 is never written as a pair
// and cannot be mistaken for the marker above.
constexpr int32_t kMaxDelta = 32767;

void ReadHeader(tBufferedStream& s, int16_t& slot, tString& name, int16_t& limit, uint8_t& visible, uint16_t& colour,
                uint8_t& display)
{
    uint8_t flags = 0;
    s.ReadI16(slot).ReadString(name).ReadI16(limit).ReadU8(flags);
    visible = flags & 1;
    // The defaults stand when bit 1 is clear, because such a header ends at its flags and has no
    // colour or display to read.
    colour = TrackDefaultAttribute();
    display = TrackDefaultDisplayIndex();
    if (flags & 2) s.ReadU16(colour).ReadU8(display);
}

// Reads a chunk's payload; false when it is malformed or holds more than a
// chunk's points.
bool ReadChunk(tBufferedStream& s, int16_t& slot, int32_t& key, tPointList& points)
{
    int16_t m = 0;
    s.ReadI16(slot).ReadI32(key).ReadI16(m);
    // The count comes from the stored object, so it is checked before it bounds the loop that
    // fills a buffer of kTrackChunkPoints points.
    if (s.EndOfData() || s.Failed() || m < 0 || m > kTrackChunkPoints) return false;
    if (!points.Allocate(kTrackChunkPoints)) return false;
    tMercatorPoint previous;
    for (int16_t i = 0; i < m; ++i) {
        int16_t a = 0;
        int16_t b = 0;
        s.ReadI16(a).ReadI16(b);
        tMercatorPoint p;
        bool joined = true;
        if (a == kAbsolutePoint) {
            joined = b != 0;
            s.ReadI32(p.y).ReadI32(p.x);
        } else {
            // The sums are taken in 64 bits so they cannot overflow before the cast; x is then
            // wrapped to undo the wrapped difference WriteChunk stored.
            p.x = WrapMercatorX(static_cast<int32_t>(int64_t{previous.x} + a));
            p.y = static_cast<int32_t>(int64_t{previous.y} + b);
        }
        points.points[i] = p;
        points.SetFlag(i, joined);
        previous = p;
    }
    // Reads that ran short inside the loop are caught here. The count is set only after this
    // check, so a caller must not use the list when the answer is false.
    if (s.EndOfData() || s.Failed()) return false;
    points.count = m;
    return true;
}

}  // namespace

// Answers null for a slot that is out of range or empty. It takes no lock, and the pointer is
// borrowed from the slot, so it must not be used once the track may have been deleted.
tTrack* tDataStore::Track(int16_t slot)
{
    return slot >= 0 && slot < kMaxTracks ? mTracks[slot].Get() : nullptr;
}

// The caller must pass a free slot within range: nothing here checks it, and a slot in use would
// be entered in the list twice. The budget is charged first and refunded if the allocation fails.
bool tDataStore::CreateTrack(int16_t slot)
{
    if (!Charge(kChargeTrack, kBudgetUserData)) return false;
    tSharedRef<tTrack> track = tSharedRef<tTrack>::New();
    if (!track) {
        Refund(kChargeTrack);
        return false;
    }
    mTracks[slot] = track;
    // Entries from the insertion point on have moved, so their stored positions are renumbered
    // from there; GetTrackListPosition and DeleteTrack rely on them.
    const int16_t p = ListInsert(mTrackList, mTrackCount, slot);
    RenumberTracks(p);
    return true;
}

int32_t tDataStore::GetTrackCount(int16_t& count)
{
    tMutexGuard guard(mMutex);
    count = mTrackCount;
    return 0;
}

int32_t tDataStore::GetTrackIndexAt(int16_t n, int16_t& slot)
{
    tMutexGuard guard(mMutex);
    if (n < 0 || n >= mTrackCount) {
        // Slot 0 is also a valid slot, so only the result tells a failure from the first track.
        slot = 0;
        return 2;
    }
    slot = mTrackList[n];
    return 0;
}

int32_t tDataStore::GetTrackListPosition(int16_t slot, int16_t& position)
{
    tMutexGuard guard(mMutex);
    const tTrack* t = Track(slot);
    position = t != nullptr ? t->position : 0;
    return t != nullptr ? 0 : 2;
}

// Takes the lowest free slot. The answer is 3 when all slots are in use and 2 when the budget or
// memory runs out. The new track exists only in memory until something of it is written.
int32_t tDataStore::NewTrack(int16_t& slot)
{
    tMutexGuard guard(mMutex);
    int16_t s = 0;
    while (s < kMaxTracks && mTracks[s]) ++s;
    slot = 0;
    if (s == kMaxTracks) return 3;
    if (!CreateTrack(s)) return 2;
    slot = s;
    return 0;
}

int32_t tDataStore::SetTrackName(int16_t slot, const tString& name)
{
    tMutexGuard guard(mMutex);
    tTrack* t = Track(slot);
    if (t == nullptr) return 3;
    if (t->name.Equals(name)) return 0;
    // Only the change in length is charged: going from 5 to 12 characters costs 7, and a shorter
    // name passes a negative amount. A refusal leaves the old name in place.
    if (!Charge(name.Length() - t->name.Length(), kBudgetUserData)) return 2;
    t->name = name;
    t->headerSaved = 0;
    return 0;
}

int32_t tDataStore::GetTrackName(int16_t slot, tString& name)
{
    tMutexGuard guard(mMutex);
    const tTrack* t = Track(slot);
    name = t != nullptr ? t->name : tString();
    return t != nullptr ? 0 : 2;
}

int32_t tDataStore::SetTrackVisibility(int16_t slot, uint8_t visible)
{
    tMutexGuard guard(mMutex);
    tTrack* t = Track(slot);
    if (t == nullptr) return 2;
    const uint8_t v = visible != 0 ? 1 : 0;
    if (t->visible != v) {
        t->visible = v;
        t->headerSaved = 0;
    }
    return 0;
}

int32_t tDataStore::GetTrackVisibility(int16_t slot, uint8_t& visible)
{
    tMutexGuard guard(mMutex);
    const tTrack* t = Track(slot);
    visible = t != nullptr ? t->visible : 0;
    return t != nullptr ? 0 : 2;
}

int32_t tDataStore::SetTrackDisplay(int16_t slot, uint16_t colour, uint8_t display)
{
    tMutexGuard guard(mMutex);
    tTrack* t = Track(slot);
    // A missing track is answered with 1 here, but with 2 by SetTrackVisibility and 3 by
    // SetTrackName.
    if (t == nullptr) return 1;
    if (t->colour != colour || t->display != display) {
        t->colour = colour;
        t->display = display;
        t->headerSaved = 0;
    }
    return 0;
}

int32_t tDataStore::GetTrackDisplay(int16_t slot, uint16_t& colour, uint8_t& display)
{
    tMutexGuard guard(mMutex);
    const tTrack* t = Track(slot);
    colour = t != nullptr ? t->colour : TrackDefaultAttribute();
    display = t != nullptr ? t->display : TrackDefaultDisplayIndex();
    return t != nullptr ? 0 : 1;
}

int32_t tDataStore::SetTrackPointLimit(int16_t slot, int16_t limit)
{
    tMutexGuard guard(mMutex);
    if (limit > kMaxTrackPoints) return 3;
    tTrack* t = Track(slot);
    if (t == nullptr) return 2;
    if (t->limit != limit) {
        t->limit = limit;
        t->headerSaved = 0;
    }
    // The cut takes effect at once and, with no deferred list, erases dropped chunk objects right
    // away, although the new limit itself reaches the store only when the header is saved. Raising
    // the limit later does not bring skipped points back.
    TrimTrack(*t, 0);
    return 0;
}

int32_t tDataStore::GetTrackPointLimit(int16_t slot, int16_t& limit)
{
    tMutexGuard guard(mMutex);
    const tTrack* t = Track(slot);
    limit = t != nullptr ? t->limit : 0;
    return t != nullptr ? 0 : 2;
}

int32_t tDataStore::GetTrackPointCount(int16_t slot, int16_t& count)
{
    tMutexGuard guard(mMutex);
    const tTrack* t = Track(slot);
    if (t == nullptr) {
        count = 0;
        return 2;
    }
    int32_t total = 0;
    for (int16_t i = 0; i < t->chunkCount; ++i) total += t->chunks[i]->points.count;
    // Skipped points still sit in the first chunk but no longer belong to the track, so they are
    // taken off the sum.
    count = static_cast<int16_t>(total - t->skip);
    return 0;
}

// Removes the oldest chunk from memory and either notes its object in the deferred list or erases
// it now. The skip count is left alone, so the caller must set it to suit the new first chunk.
void tDataStore::DropFirstChunk(tTrack& t, tDeferredErase* deferred)
{
    if (t.chunkCount == 0) return;
    const int32_t address = t.chunks[0]->address;
    if (address != -1 && deferred != nullptr && deferred->count <= kMaxTrackChunks) {
        deferred->addresses[deferred->count++] = address;
    } else if (address != -1) {
        mObjects.EraseObject(address);
        WakeCompaction();
    }
    for (int16_t i = 1; i < t.chunkCount; ++i) t.chunks[i - 1] = t.chunks[i];
    t.chunks[--t.chunkCount] = nullptr;
    Refund(kChargeChunk);
}

void tDataStore::EraseDeferred(const tDeferredErase& deferred)
{
    for (int32_t i = 0; i < deferred.count; ++i) mObjects.EraseObject(deferred.addresses[i]);
    if (deferred.count > 0) WakeCompaction();
}

// Makes room for extra points so that the track then holds at most its limit; a limit of zero or
// less means no trimming. The front only moves forward: skip either stays, grows, or restarts in a
// later chunk.
void tDataStore::TrimTrack(tTrack& t, int32_t extra, tDeferredErase* deferred)
{
    int32_t total = 0;
    for (int16_t i = 0; i < t.chunkCount; ++i) total += t.chunks[i]->points.count;
    if (t.limit <= 0 || t.chunkCount == 0 || total - t.skip + extra <= t.limit) return;
    // The excess is counted from the start of the first chunk, so it includes points already
    // skipped. With chunks of 200, 200 and 150, limit 500, skip 50 and 30 extra, it is 80: no
    // chunk goes and skip becomes 80. An excess of 250 would drop the first chunk and leave skip
    // at 50.
    int32_t excess = extra + total - t.limit;
    while (t.chunkCount > 0 && t.chunks[0]->points.count <= excess) {
        excess -= t.chunks[0]->points.count;
        DropFirstChunk(t, deferred);
    }
    t.skip = static_cast<int16_t>(t.chunkCount > 0 ? excess : 0);
}

int32_t tDataStore::WriteChunk(int16_t slot, tTrackChunk& chunk)
{
    mObjects.BeginObject(kObjectTrackPoints);
    tBufferedStream& s = mObjects.Stream();
    const tPointList& list = chunk.points;
    s.WriteI16(slot).WriteI32(chunk.key).WriteI16(list.count);
    tMercatorPoint previous;
    for (int16_t i = 0; i < list.count; ++i) {
        const tMercatorPoint p = list.points[i];
        const bool joined = list.IsFlagSet(i);
        // The difference of two 32-bit values can need 33 bits, so it is clamped before the cast
        // and only then wrapped.
        const int64_t dx = WrapMercatorX(static_cast<int32_t>(std::clamp<int64_t>(
            int64_t{p.x} - previous.x, INT32_MIN, INT32_MAX)));
        const int64_t dy = int64_t{p.y} - previous.y;
        // The first point is absolute so that a chunk can be read without its predecessor, and a
        // break needs the long form because a pair implies a joined point. A pair takes 4 bytes
        // and the long form 12, so a full chunk is between 816 and 2408 bytes.
        if (i == 0 || !joined || dx < -kMaxDelta || dx > kMaxDelta || dy < -kMaxDelta || dy > kMaxDelta) {
            s.WriteI16(kAbsolutePoint).WriteI16(joined ? 1 : 0).WriteI32(p.y).WriteI32(p.x);
        } else {
            s.WriteI16(static_cast<int16_t>(dx)).WriteI16(static_cast<int16_t>(dy));
        }
        previous = p;
    }
    int32_t address = -1;
    if (mObjects.StoreWriteObject(address) != 0) return 2;
    // The old object is erased only after the new one is stored. A stop in between leaves two
    // objects with the same key, which LoadTrackChunk reduces to one; a failed write leaves the
    // old address in use.
    const int32_t old = chunk.address;
    chunk.address = address;
    chunk.saved = 1;
    if (old != -1) {
        mObjects.EraseObject(old);
        WakeCompaction();
    }
    return 0;
}

int32_t tDataStore::AppendTrackPoints(int16_t slot, tPointList points)
{
    tMutexGuard guard(mMutex);
    tTrack* t = Track(slot);
    if (t == nullptr) return 3;
    int32_t n = std::min<int32_t>(points.count, points.Room());
    int32_t from = 0;
    // With a limit of 300 and 500 points given, from becomes 200 and n 300, so only the newest are
    // taken. A limit of zero or less takes none, and the call still succeeds.
    const int32_t limit = std::max<int32_t>(t->limit, 0);
    if (n > limit) {
        from = n - limit;
        n = limit;
    }
    // The oldest points make room for the new ones, but their objects are
    // erased only once the new points are stored: a stop in between leaves
    // the track as it was or a continuation of it, never shorter.
    tDeferredErase dropped;
    TrimTrack(*t, n, &dropped);
    const int32_t status = AppendPoints(slot, *t, points, from, n, dropped);
    EraseDeferred(dropped);
    return status;
}

// Fills the last chunk, then adds new ones. With 150 points in the last chunk and 300 to add, 50
// complete it and it is written, 200 form a chunk that is written at once, and the last 50 wait
// unsaved in a new chunk for SaveTrack or the next append.
int32_t tDataStore::AppendPoints(int16_t slot, tTrack& track, const tPointList& points, int32_t from, int32_t n,
                                 tDeferredErase& dropped)
{
    tTrack* t = &track;
    if (t->chunkCount > 0 && n > 0) {
        tTrackChunk& last = *t->chunks[t->chunkCount - 1];
        const int32_t fit = std::min(kTrackChunkPoints - last.points.count, n);
        if (fit > 0) {
            last.points.CopyRange(last.points.count, points, static_cast<int16_t>(from), static_cast<int16_t>(fit));
            last.points.count = static_cast<int16_t>(last.points.count + fit);
            last.saved = 0;
            from += fit;
            n -= fit;
        }
        // This also retries a full chunk whose earlier write failed. If it fails again the points
        // stay in memory, marked unsaved.
        if (last.points.count == kTrackChunkPoints && !last.saved && WriteChunk(slot, last) != 0) return 2;
    }
    while (n > 0) {
        // The chunk array holds 51 chunks; a limit taken from an old file can
        // ask for more, and then the oldest points go first.
        if (t->chunkCount >= kMaxTrackChunks) {
            DropFirstChunk(*t, &dropped);
            // The skipped points were in the chunk just dropped, so the new first chunk starts
            // with none skipped.
            t->skip = 0;
        }
        if (!Charge(kChargeChunk, kBudgetUserData)) return 2;
        tSharedRef<tTrackChunk> chunk = tSharedRef<tTrackChunk>::New();
        if (!chunk || !chunk->points.Allocate(kTrackChunkPoints)) {
            Refund(kChargeChunk);
            return 2;
        }
        // The key stays used up even if the write below fails and the chunk is taken out again.
        // The next chunk then leaves a gap in the keys, which FinishTrackLoad turns into a break
        // in the line.
        chunk->key = t->nextKey++;
        const int32_t take = std::min(n, kTrackChunkPoints);
        chunk->points.CopyRange(0, points, static_cast<int16_t>(from), static_cast<int16_t>(take));
        chunk->points.count = static_cast<int16_t>(take);
        t->chunks[t->chunkCount++] = chunk;
        from += take;
        n -= take;
        if (take < kTrackChunkPoints) break;
        if (WriteChunk(slot, *chunk) != 0) {
            t->chunks[--t->chunkCount] = nullptr;
            Refund(kChargeChunk);
            return 2;
        }
    }
    return 0;
}

int32_t tDataStore::GetTrackPoints(int16_t slot, int16_t first, int16_t count, tPointList& points)
{
    tMutexGuard guard(mMutex);
    points.count = 0;
    points.Allocate(0);
    const tTrack* t = Track(slot);
    if (t == nullptr || first < 0 || count < 0) return 2;
    int32_t total = 0;
    for (int16_t i = 0; i < t->chunkCount; ++i) total += t->chunks[i]->points.count;
    if (total < first + t->skip + count) return 2;
    // Without this return, an empty request at the very end of the track would send the search
    // below past the last chunk.
    if (count == 0) return 0;
    if (!points.Allocate(count)) return 2;
    points.count = count;
    // The position counts from the start of the first chunk, skipped points included. With full
    // chunks, skip 50, first 300 and count 100, it is 350: chunk 1 at point 150, giving 50 points,
    // then 50 from the start of chunk 2. The check on the total keeps both loops inside the array.
    int32_t p = first + t->skip;
    int16_t c = 0;
    while (p >= t->chunks[c]->points.count) p -= t->chunks[c++]->points.count;
    int32_t done = 0;
    while (done < count) {
        const tPointList& src = t->chunks[c]->points;
        const int32_t n = std::min<int32_t>(src.count - p, count - done);
        points.CopyRange(static_cast<int16_t>(done), src, static_cast<int16_t>(p), static_cast<int16_t>(n));
        done += n;
        p = 0;
        ++c;
    }
    return 0;
}

int32_t tDataStore::WriteTrackHeader(int16_t slot, tTrack& t, int32_t& address)
{
    mObjects.BeginObject(kObjectTrackHeader);
    tBufferedStream& s = mObjects.Stream();
    s.WriteI16(slot).WriteString(t.name).WriteI16(t.limit);
    // Bit 1 is always set because colour and display are always written; ReadHeader would ignore
    // them otherwise.
    s.WriteU8(static_cast<uint8_t>((t.visible ? 1 : 0) | 2)).WriteU16(t.colour).WriteU8(t.display);
    return mObjects.StoreWriteObject(address);
}

// Writes the header if it changed, then each unsaved chunk. A failure returns the track in memory
// to what the store holds, so changes since the last save can be lost.
int32_t tDataStore::SaveTrack(int16_t slot)
{
    tMutexGuard guard(mMutex);
    tTrack* t = Track(slot);
    if (t == nullptr) return 3;
    if (!t->headerSaved) {
        int32_t address = -1;
        if (WriteTrackHeader(slot, *t, address) != 0) {
            // A track whose header was never stored has no earlier state to return to, so it is
            // removed altogether, and the pointer is dead from then on.
            if (t->headerAddress == -1) {
                DeleteTrack(slot);
            } else {
                (void)ReloadTrack(slot);
            }
            return 2;
        }
        const int32_t old = t->headerAddress;
        t->headerAddress = address;
        t->headerSaved = 1;
        if (old != -1) {
            mObjects.EraseObject(old);
            WakeCompaction();
        }
    }
    int32_t status = 0;
    for (int16_t i = 0; i < t->chunkCount; ++i) {
        if (t->chunks[i]->saved) continue;
        if (WriteChunk(slot, *t->chunks[i]) != 0) {
            status = 2;
            (void)ReloadTrack(slot);
        }
    }
    return status;
}

// Restores the header and every chunk from their objects. If the header cannot be read, the chunks
// are left untouched.
bool tDataStore::ReloadTrack(int16_t slot)
{
    tTrack* t = Track(slot);
    if (t == nullptr) return false;
    int32_t type = 0;
    int32_t length = 0;
    bool ok = mObjects.ReadObjectLocked(t->headerAddress, type, length) == 0 && type == kObjectTrackHeader;
    if (ok) {
        int16_t storedSlot = 0;
        tString name;
        ReadHeader(mObjects.Stream(), storedSlot, name, t->limit, t->visible, t->colour, t->display);
        t->limit = std::min<int16_t>(t->limit, kMaxTrackPoints);
        // The budget is adjusted directly rather than through Charge, so a limit cannot refuse the
        // restore.
        mBudget += name.Length() - t->name.Length();
        t->name = name;
        t->headerSaved = 1;
    }
    mObjects.EndRead();
    if (!ok) return false;
    // Chunks are packed in place: kept never passes i, so no unread entry is overwritten. If the
    // middle one of three was never stored, its charge is refunded and the third moves to index 1.
    // Such a chunk does not make the result false; one whose object cannot be read does.
    int16_t kept = 0;
    for (int16_t i = 0; i < t->chunkCount; ++i) {
        tSharedRef<tTrackChunk> chunk = t->chunks[i];
        t->chunks[i] = nullptr;
        bool keep = false;
        if (chunk->address != -1) {
            keep = mObjects.ReadObjectLocked(chunk->address, type, length) == 0 && type == kObjectTrackPoints;
            int16_t storedSlot = 0;
            int32_t key = 0;
            tPointList points;
            keep = keep && ReadChunk(mObjects.Stream(), storedSlot, key, points);
            mObjects.EndRead();
            if (keep) {
                chunk->points = points;
                chunk->key = key;
                chunk->saved = 1;
            } else {
                ok = false;
            }
        }
        if (keep) {
            t->chunks[kept++] = chunk;
        } else {
            Refund(kChargeChunk);
        }
    }
    t->chunkCount = kept;
    TrimTrack(*t, 0);
    return ok;
}

// Locks mMutex although SaveTrack and DeleteAllTracks already hold it, so the mutex must allow
// nested locking by the same task.
void tDataStore::DeleteTrack(int16_t slot)
{
    tMutexGuard guard(mMutex);
    tTrack* t = Track(slot);
    if (t == nullptr) return;
    // The refund mirrors the charges made for the track, its name and each chunk, and must be
    // worked out before the track is released.
    Refund(kChargeChunk * t->chunkCount + t->name.Length() + kChargeTrack);
    if (t->headerAddress != -1) mObjects.EraseObject(t->headerAddress);
    for (int16_t i = 0; i < t->chunkCount; ++i) mObjects.EraseObject(t->chunks[i]->address);
    WakeCompaction();
    // The position is copied first because clearing the slot can destroy the track.
    const int16_t p = t->position;
    ListRemoveAt(mTrackList, mTrackCount, p);
    mTracks[slot] = nullptr;
    RenumberTracks(p);
}

// Deleting from the end of the list means no remaining entry has to move or be renumbered.
void tDataStore::DeleteAllTracks()
{
    tMutexGuard guard(mMutex);
    while (mTrackCount > 0) DeleteTrack(mTrackList[mTrackCount - 1]);
}

// ----- loading -------------------------------------------------------------

void tDataStore::LoadTrackHeader(int32_t offset)
{
    tBufferedStream& s = mObjects.Stream();
    int16_t slot = 0;
    tString name;
    int16_t limit = 0;
    uint8_t visible = 1;
    uint16_t colour = 0;
    uint8_t display = 0;
    ReadHeader(s, slot, name, limit, visible, colour, display);
    if (s.EndOfData() || s.Failed() || slot < 0 || slot >= kMaxTracks) return;
    tTrack* t = Track(slot);
    // The track may already exist because one of its chunks or another header was loaded first.
    // Only a track made here is removed again when its name cannot be charged.
    const bool created = t == nullptr;
    if (created) {
        if (!CreateTrack(slot)) return;
        t = Track(slot);
    }
    if (!Charge(name.Length() - t->name.Length(), kBudgetUserData)) {
        if (created) DeleteTrack(slot);
        return;
    }
    const int32_t previous = t->headerAddress;
    t->name = name;
    t->colour = colour;
    t->display = display;
    t->limit = std::min<int16_t>(limit, kMaxTrackPoints);
    t->visible = visible;
    t->headerAddress = offset;
    t->headerSaved = 1;
    // A second header for the slot is the remains of an interrupted save: the one loaded later
    // wins and the other is erased. The offset comparison keeps the current object from erasing
    // itself.
    if (previous != -1 && previous != offset) {
        mObjects.EraseObject(previous);
        WakeCompaction();
    }
}

void tDataStore::LoadTrackChunk(int32_t offset)
{
    int16_t slot = 0;
    int32_t key = 0;
    tPointList points;
    if (!ReadChunk(mObjects.Stream(), slot, key, points)) return;
    if (slot < 0 || slot >= kMaxTracks) return;
    tTrack* t = Track(slot);
    if (t == nullptr) {
        if (!CreateTrack(slot)) return;
        t = Track(slot);
    }
    // Chunks can arrive in any order and before their header. An equal key means two copies of one
    // chunk, so the later one replaces the earlier instead of adding its points twice.
    for (int16_t i = 0; i < t->chunkCount; ++i) {
        tTrackChunk& c = *t->chunks[i];
        if (c.key != key) continue;
        const int32_t previous = c.address;
        c.points = points;
        c.address = offset;
        c.saved = 1;
        if (previous != -1 && previous != offset) {
            mObjects.EraseObject(previous);
            WakeCompaction();
        }
        return;
    }
    if (t->chunkCount >= kMaxTrackChunks) {
        mObjects.EraseObject(offset);
        WakeCompaction();
        return;
    }
    if (!Charge(kChargeChunk, kBudgetUserData)) return;
    tSharedRef<tTrackChunk> chunk = tSharedRef<tTrackChunk>::New();
    if (!chunk) {
        Refund(kChargeChunk);
        return;
    }
    chunk->points = points;
    chunk->key = key;
    chunk->address = offset;
    chunk->saved = 1;
    t->chunks[t->chunkCount++] = chunk;
}

// Must run after all headers and chunks are loaded, since it orders the chunks and rebuilds what
// is not stored: the next key and the skip count.
void tDataStore::FinishTrackLoad()
{
    tMutexGuard guard(mMutex);
    for (int16_t p = 0; p < mTrackCount; ++p) {
        tTrack& t = *mTracks[mTrackList[p]];
        if (t.chunkCount == 0) continue;
        std::stable_sort(t.chunks, t.chunks + t.chunkCount, [](const tSharedRef<tTrackChunk>& a, const tSharedRef<tTrackChunk>& b) {
            // Keys compare as unsigned, so a negative key sorts after every positive one.
            return static_cast<uint32_t>(a->key) < static_cast<uint32_t>(b->key);
        });
        // A gap in the keys means lost points: the line is broken there.
        for (int16_t i = 1; i < t.chunkCount; ++i) {
            // With keys 3, 4 and 6, the first point of chunk 6 loses its join flag. The chunk
            // stays marked as saved, so the stored object is unchanged and the gap is found again
            // at the next load.
            if (t.chunks[i]->key != t.chunks[i - 1]->key + 1) t.chunks[i]->points.SetFlag(0, false);
        }
        // Without a header the limit is unknown, so it is set to what the chunks can hold: three
        // chunks give 600, up to kMaxTrackPoints.
        if (t.headerAddress == -1) {
            t.limit = static_cast<int16_t>(std::min(t.chunkCount * kTrackChunkPoints, kMaxTrackPoints));
        }
        t.nextKey = t.chunks[t.chunkCount - 1]->key + 1;
        TrimTrack(t, 0);
    }
}
