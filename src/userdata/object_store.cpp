#include "userdata/object_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap.h"
#include "kernel/debug_log.h"
#include "platform/profile_ini.h"

namespace {

constexpr int32_t kReserve[kObjectTypes] = {
    0x30000,  // 0 waypoint
    0x34000,  // 1 icon
    0x34000,  // 2 route
    0x48000,  // 3 track header
    0x48000,  // 4 track points
    0x30000,  // 5 page layout
    0x30000,  // 6 layout window
    0x28000,  // 7 record entry
    0x30000,  // 8 layout order
    0x28000,  // 9
    0x28000,  // 10 named attributes
    0x34000,  // 11
};

// The file size less the compaction threshold less the largest reserve.
constexpr float kFillSpan = 1529611.0f;

// A write that does not read back equal is retried further on this often.
constexpr int32_t kWriteAttempts = 8;

// Distance from a forward to b around the ring.
int32_t RingDistance(int32_t a, int32_t b)
{
    const int32_t d = b - a;
    return d < 0 ? d + kDataFileSize : d;
}

bool PurgeSelects(uint16_t mask, int32_t type, const uint8_t* payload, int32_t length)
{
    switch (type) {
    case kObjectRecordEntry: {
        if ((mask & 1) == 0) return false;
        if (length < 2) return true;
        const int32_t group = static_cast<int16_t>(payload[0] | payload[1] << 8);
        return group != 85 && group != 86;
    }
    case kObjectPageLayout:
    case kObjectLayoutWindow:
    case kObjectLayoutOrder:
        return (mask & 2) != 0;
    case kObjectWaypoint:
        return (mask & 4) != 0;
    case kObjectIcon:
        return (mask & 8) != 0;
    case kObjectRoute:
        return (mask & 16) != 0;
    case kObjectTrackHeader:
        return (mask & 32) != 0;
    case kObjectNamedAttributes:
        return (mask & 64) != 0;
    default:
        return false;  // track points and the inert types are never purged
    }
}

// Validates the object whose bytes are at p (avail bytes readable at file
// offset offset); its total length, or 0 when it is not valid.
int32_t CheckObject(const uint8_t* p, int32_t avail, int32_t offset, bool log)
{
    if (avail < 4 || p[0] != kObjectSignal) {
        if (log) LogMessage("DS: Invalid Signal");
        return 0;
    }
    if (p[1] >= kObjectTypes) {
        if (log) LogMessage("DS: Invalid Object");
        return 0;
    }
    const int32_t n = p[2] | p[3] << 8;
    if (n > kObjectMaxPayload || offset + n + kObjectOverhead > kDataFileSize) {
        if (log) LogMessage("DS: Invalid object size");
        return 0;
    }
    if (avail < n + kObjectOverhead) return 0;
    const uint16_t stored = static_cast<uint16_t>(p[4 + n] | p[5 + n] << 8);
    if (stored != ObjectChecksum(p, n)) {
        if (log) LogMessage("DS: Invalid object checksum");
        return 0;
    }
    return n + kObjectOverhead;
}

// One valid object found in the file image.
struct tFoundObject {
    int32_t offset;
    int32_t type;
    int32_t total;
};

// The longest stretch of bytes of one kind in the ring; a stretch that
// reaches the end of the file goes on into the one at offset 0.
struct tDeadStretch {
    int32_t start = 0;
    int32_t length = 0;
    int32_t runStart = -1;
    int32_t leading = -1;  // end of the stretch at offset 0

    void Take(int32_t at)
    {
        if (runStart < 0) runStart = at;
    }
    void End(int32_t at)
    {
        if (runStart < 0) return;
        if (runStart == 0) leading = at;
        if (at - runStart > length) {
            length = at - runStart;
            start = runStart;
        }
        runStart = -1;
    }
    void Finish()
    {
        if (runStart == 0) {
            start = 0;
            length = kDataFileSize;
        } else if (runStart > 0) {
            const int32_t wrapped = kDataFileSize - runStart + std::max(leading, 0);
            if (wrapped > length) {
                length = wrapped;
                start = runStart;
            }
        }
        runStart = -1;
    }
};

struct tFreeRegion {
    int32_t start;
    int32_t length;
    int32_t writePointer;
    int32_t tail;
    int32_t free;
};

// The free region a stretch gives: new data goes at its start, and the tail
// is the start of the block holding its end (the oldest data).
tFreeRegion PlaceFreeRegion(const tDeadStretch& stretch)
{
    if (stretch.length >= kDataFileSize) return {0, kDataFileSize, 0, 0, kDataFileSize};
    int32_t end = stretch.start + stretch.length;
    if (end >= kDataFileSize) end -= kDataFileSize;
    const int32_t tail = end / kDataBlockSize * kDataBlockSize;
    const int32_t free = RingDistance(stretch.start, tail);
    // When the stretch lies within the tail block the file is full.
    return {stretch.start, stretch.length, stretch.start, tail, free <= stretch.length ? free : 0};
}

bool InRing(int32_t start, int32_t length, int32_t at)
{
    return RingDistance(start, at) < length;
}

// The first offset from at up to end whose byte is not value (end when there
// is none); eight bytes at a time, since long runs of erased and zero bytes
// are the rule.
int32_t SkipRun(const uint8_t* bytes, int32_t at, int32_t end, uint8_t value)
{
    const uint64_t word = 0x0101010101010101ull * value;
    for (uint64_t w = 0; at + 8 <= end; at += 8) {
        std::memcpy(&w, bytes + at, 8);
        if (w != word) break;
    }
    while (at < end && bytes[at] == value) ++at;
    return at;
}

// Calls f(from, to) for the pieces of the ring stretch start..start + length
// in file order from start: one, or two when it runs over the end of the
// file.
template <typename tF>
void ForEachPiece(int32_t start, int32_t length, tF f)
{
    const int32_t first = std::min(length, kDataFileSize - start);
    if (first > 0) f(start, start + first);
    if (length > first) f(0, length - first);
}

bool IsDamage(uint8_t b)
{
    return b != 0x00 && b != 0xFF;
}

// Whether a half-written object starts at at and reaches into the free
// region: its header, and the rest up to its checksum still erased (a stop
// while the newest object was written). Its length, or 0.
int32_t HalfWrittenObject(const uint8_t* bytes, int32_t at, const tFreeRegion& region)
{
    if (at + 4 > kDataFileSize || bytes[at] != kObjectSignal) return 0;
    const int32_t n = bytes[at + 2] | bytes[at + 3] << 8;
    const int32_t total = n + kObjectOverhead;
    if (bytes[at + 1] < kObjectTypes && n <= kObjectMaxPayload && at + total <= kDataFileSize &&
        InRing(region.start, region.length, at + total - 1)) {
        return bytes[at + total - 2] == 0xFF && bytes[at + total - 1] == 0xFF ? total : 0;
    }
    // Only part of the header reached the file.
    return at + 4 > region.start && bytes[at + 3] == 0xFF ? 4 : 0;
}

// The signal an object's erase writes first when the object runs across a
// page boundary: the 0x5A with two of its bits cleared, which no zeroed
// range and no single flipped bit makes of it.
constexpr uint8_t kErasingSignal = 0x0A;

// Whether an object whose erase stopped part-way starts at at (see
// tObjectStore::EraseBytes): the erasing signal, a header whose object runs
// across a page boundary, and the rest of the header's page zero. Its
// length, or 0. Whatever else of it is left is dead.
int32_t ErasingObject(const uint8_t* bytes, int32_t at)
{
    if (at + 4 > kDataFileSize || bytes[at] != kErasingSignal || bytes[at + 1] >= kObjectTypes) return 0;
    const int32_t n = bytes[at + 2] | bytes[at + 3] << 8;
    const int32_t end = at + n + kObjectOverhead;
    const int32_t boundary = (at / kWholeWriteSize + 1) * kWholeWriteSize;
    if (n > kObjectMaxPayload || end > kDataFileSize || end <= boundary) return 0;
    const uint8_t* from = bytes + std::min(at + 4, boundary);
    return std::all_of(from, bytes + boundary, [](uint8_t b) { return b == 0x00; }) ? end - at : 0;
}

// What the bytes from at are, as every scan of the image sees them.
enum class eRun : uint8_t {
    object,   // a valid object
    erasing,  // an object whose erase stopped part-way: dead
    zeros,    // erased objects, fillers, or a zeroed range of damage
    erased,   // 0xFF bytes
    damage,   // one byte of anything else
};

struct tRun {
    eRun kind;
    int32_t length;
};

// The run that starts at at, a run of zero or erased bytes ending at end at
// the latest (objects never reach past the end of the file).
tRun RunAt(const uint8_t* bytes, int32_t at, int32_t end)
{
    const uint8_t b = bytes[at];
    if (b == kObjectSignal) {
        if (const int32_t total = CheckObject(bytes + at, kDataFileSize - at, at, false); total > 0) {
            return {eRun::object, total};
        }
    } else if (b == kErasingSignal) {
        if (const int32_t total = ErasingObject(bytes, at); total > 0) return {eRun::erasing, total};
    } else if (b == 0x00 || b == 0xFF) {
        return {b == 0x00 ? eRun::zeros : eRun::erased, SkipRun(bytes, at + 1, end, b) - at};
    }
    return {eRun::damage, 1};
}

// The length of the damaged object whose header at at can still be read
// (signal, type and a length that stays within the file), or 0.
int32_t DamagedObjectLength(const uint8_t* bytes, int32_t at)
{
    if (at + 4 > kDataFileSize || bytes[at] != kObjectSignal || bytes[at + 1] >= kObjectTypes) return 0;
    const int32_t n = bytes[at + 2] | bytes[at + 3] << 8;
    return n <= kObjectMaxPayload && at + n + kObjectOverhead <= kDataFileSize ? n + kObjectOverhead : 0;
}

// Erased bytes from this many on are free space even among damaged bytes.
constexpr int32_t kLongErasedRun = 16;

// A stretch of the image between valid objects (or objects being erased)
// that holds damaged bytes.
struct tDamagedStretch {
    int32_t from;
    int32_t to;
};

// The bytes of the damaged stretch that could not be read. Damaged bytes
// count, and so do short runs of erased bytes among them; so does the whole
// of a damaged object whose header can still be read (up to the free region
// or the half-written newest object, skip..skipEnd, which is no damage).
// Zero bytes count where a zeroed range of damage left them: the zero run
// that carries on from a damaged object whose checksum is zero (the range
// started inside that object), and the zero run right before a damaged byte
// that starts no object (the range ended inside the object that byte
// belongs to). Zero runs elsewhere are erased objects.
int64_t CountUnreadable(const uint8_t* bytes, const tDamagedStretch& stretch, int32_t regionStart, int32_t skip,
                        int32_t skipEnd)
{
    int64_t count = 0;
    int32_t zeros = 0;      // the zero run just passed
    bool zeroEnd = false;   // the zero run carries on from a damaged object's zero end
    for (int32_t at = stretch.from; at < stretch.to;) {
        if (at == skip) {
            at = std::min(skipEnd, stretch.to);
            zeros = 0;
            zeroEnd = false;
            continue;
        }
        const uint8_t b = bytes[at];
        if (b == 0x00) {
            const int32_t to = SkipRun(bytes, at + 1, stretch.to, b);
            if (zeroEnd) {
                count += to - at;
            } else {
                zeros = to - at;
            }
            at = to;
            continue;
        }
        if (b == 0xFF) {
            // A long run of erased bytes is free space; a short one among
            // damaged bytes is what is left of the data (a payload's 0xFF).
            const int32_t to = SkipRun(bytes, at + 1, stretch.to, b);
            if (to - at < kLongErasedRun) {
                count += to - at + zeros;
            }
            zeros = 0;
            zeroEnd = false;
            at = to;
            continue;
        }
        // A header whose object would overlap the valid object after it is
        // a pattern in what is left of a payload.
        if (const int32_t total = DamagedObjectLength(bytes, at); total > 0 && at + total <= stretch.to) {
            int32_t to = at + total;
            if (skip > at && skip < to) to = skip;
            if (regionStart > at && regionStart < to) to = regionStart;
            count += to - at;
            zeroEnd = to == at + total && bytes[to - 1] == 0x00 && bytes[to - 2] == 0x00;
            zeros = 0;
            at = to;
            continue;
        }
        count += 1 + zeros;
        zeros = 0;
        zeroEnd = false;
        ++at;
    }
    return count;
}

// The first pass over a file image: its valid objects, its free region and
// its damage.
struct tImageScan {
    std::vector<tFoundObject> objects;  // file order
    int32_t live = 0;
    tFreeRegion region{};
    int64_t unreadable = 0;
};

void ScanImage(const uint8_t* bytes, tImageScan& scan)
{
    // Bytes that are not part of a valid object are dead: zero bytes are
    // erased objects and fillers, anything else is damage (a flipped bit, a
    // half-written object, foreign bytes). The free region is the longest
    // stretch of erased and damaged bytes between pieces of data: zero
    // bytes end such a stretch, so the free region of an undamaged file is
    // its longest run of erased bytes, and the ring order of its data is
    // kept. Only when that leaves too little room for compaction to work (a
    // file damaged all over) do zero bytes join the stretch as well. An
    // object whose erase stopped part-way is dead like zero bytes.
    tDeadStretch erasedOrDamaged;  // ended by data and by zero bytes
    tDeadStretch dead;             // ended by data only
    std::vector<tDamagedStretch> damaged;
    tDamagedStretch between{0, 0};
    bool damage = false;
    for (int32_t at = 0; at < kDataFileSize;) {
        const tRun run = RunAt(bytes, at, kDataFileSize);
        switch (run.kind) {
        case eRun::object:
            erasedOrDamaged.End(at);
            dead.End(at);
            scan.objects.push_back({at, bytes[at + 1], run.length});
            scan.live += run.length;
            break;
        case eRun::erasing:
        case eRun::zeros:
            erasedOrDamaged.End(at);
            dead.Take(at);
            break;
        case eRun::erased:
            erasedOrDamaged.Take(at);
            dead.Take(at);
            break;
        case eRun::damage:
            erasedOrDamaged.Take(at);
            dead.Take(at);
            damage = true;
            break;
        }
        if (run.kind == eRun::object || run.kind == eRun::erasing) {
            if (damage) damaged.push_back({between.from, at});
            between.from = at + run.length;
            damage = false;
        }
        at += run.length;
    }
    if (damage) damaged.push_back({between.from, kDataFileSize});
    erasedOrDamaged.Finish();
    dead.Finish();

    scan.region = PlaceFreeRegion(erasedOrDamaged);
    if (scan.region.free < kCompactionMargin + kObjectBufferSize && dead.length > erasedOrDamaged.length) {
        scan.region = PlaceFreeRegion(dead);
    }
    // The newest object may have been cut off by a stop while it was
    // written: it starts after the last valid object before the free region
    // (erased objects may lie between) and runs into the region, where zero
    // bytes of its own may have ended the region's stretch. It is no damage:
    // the entity's previous copy is still whole.
    int32_t from = 0;
    for (const tFoundObject& o : scan.objects) {
        if (o.offset + o.total <= scan.region.start) from = o.offset + o.total;
    }
    int32_t half = -1;
    int32_t halfEnd = -1;
    for (int32_t at = from; at <= scan.region.start && at < kDataFileSize;) {
        if (const int32_t length = HalfWrittenObject(bytes, at, scan.region); length > 0) {
            half = at;
            halfEnd = at + length;
            break;
        }
        at += RunAt(bytes, at, kDataFileSize).length;
    }
    for (const tDamagedStretch& d : damaged) {
        scan.unreadable += CountUnreadable(bytes, d, scan.region.start, half, halfEnd);
    }
}

// The census: what the file held when the store was last closed in order
// (tObjectStore::WriteCensus). A whole object zeroed by damage leaves what
// its erase leaves, so only the census can tell that it is missing. It is a
// record entry of a group that no record group has, which the store model's
// loader passes by and compaction drops; after the entry's group, number and
// length its payload holds the number of the file's other valid objects and
// their bytes.
constexpr int32_t kCensusGroup = 0x7FFF;
constexpr int32_t kCensusLength = 8;
constexpr int32_t kCensusPayload = 6 + kCensusLength;
constexpr int32_t kCensusTotal = kCensusPayload + kObjectOverhead;

struct tCensus {
    int32_t count = 0;
    int32_t bytes = 0;
};

int32_t ReadLe(const uint8_t* p, int32_t width)
{
    uint32_t v = 0;
    for (int32_t i = width - 1; i >= 0; --i) v = v << 8 | p[i];
    return static_cast<int32_t>(v);
}

bool IsCensus(const uint8_t* bytes, const tFoundObject& o)
{
    const uint8_t* payload = bytes + o.offset + 4;
    return o.type == kObjectRecordEntry && o.total == kCensusTotal && ReadLe(payload, 2) == kCensusGroup &&
           ReadLe(payload + 2, 2) == 0 && ReadLe(payload + 4, 2) == kCensusLength;
}

// The valid objects of a scanned image other than censuses.
tCensus TakeCensus(const uint8_t* bytes, const tImageScan& scan)
{
    tCensus census;
    for (const tFoundObject& o : scan.objects) {
        if (IsCensus(bytes, o)) continue;
        ++census.count;
        census.bytes += o.total;
    }
    return census;
}

// The census kept in the profile file (tObjectStore::WriteCensus): the
// census object's offset, then its numbers, as "offset count bytes".
constexpr const char* kKeptSection = "DATA FILE";
constexpr const char* kKeptKey = "CENSUS";

struct tKeptCensus {
    int32_t offset = -1;  // -1: none kept
    tCensus census;
};

// The profile file beside the data file at path: its name with ".ini".
std::string ProfileBeside(const char* path)
{
    std::string name = path != nullptr ? path : "";
    if (name.empty()) return name;
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    return name + ".ini";
}

tKeptCensus ReadKeptCensus(const std::string& profile)
{
    tKeptCensus kept;
    if (profile.empty()) return kept;
    char text[64] = {};
    ProfileGetString(profile, kKeptSection, kKeptKey, "", text, sizeof text);
    long long offset = -1;
    long long count = 0;
    long long bytes = 0;
    char rest = 0;
    if (std::sscanf(text, "%lld %lld %lld %c", &offset, &count, &bytes, &rest) != 3) return kept;
    if (offset < 0 || offset > kDataFileSize - kCensusTotal || count <= 0 || count > kDataFileSize || bytes <= 0 ||
        bytes > kDataFileSize) {
        return kept;
    }
    kept.offset = static_cast<int32_t>(offset);
    kept.census = {static_cast<int32_t>(count), static_cast<int32_t>(bytes)};
    return kept;
}

// Keeps kept in the profile file, or forgets what it keeps (offset -1);
// false when the file could not be written.
bool WriteKeptCensus(const std::string& profile, const tKeptCensus& kept)
{
    const std::string text = kept.offset < 0 ? std::string()
                                             : std::to_string(kept.offset) + " " + std::to_string(kept.census.count) +
                                                   " " + std::to_string(kept.census.bytes);
    return ProfileWriteString(profile, kKeptSection, kKeptKey, text.c_str());
}

// The census the file is checked against, count 0 when there is none. The
// file's own counts when it is right before the free region: it was the last
// object written, so the file is still the one it describes, less what
// damage took. A file changed after it (by a program that writes no census)
// leaves it elsewhere. Without a census in the file the one kept in the
// profile counts when the file is the one it describes less a range that
// took the census along: the census's first byte zeroed, and no valid
// object after it in ring order from the tail (none written after it).
tCensus ClosedCensus(const uint8_t* bytes, const tImageScan& scan, const tKeptCensus& kept)
{
    bool any = false;
    for (const tFoundObject& o : scan.objects) {
        if (!IsCensus(bytes, o)) continue;
        any = true;
        if (o.offset + o.total != scan.region.writePointer) continue;
        const uint8_t* counts = bytes + o.offset + 10;
        return {ReadLe(counts, 4), ReadLe(counts + 4, 4)};
    }
    if (any || kept.offset < 0 || bytes[kept.offset] != 0x00) return {};
    const int32_t place = RingDistance(scan.region.tail, kept.offset);
    const bool writtenAfter = std::any_of(scan.objects.begin(), scan.objects.end(), [&](const tFoundObject& o) {
        return RingDistance(scan.region.tail, o.offset) > place;
    });
    return writtenAfter ? tCensus{} : kept.census;
}

// The bytes of the objects that the census of the last orderly close counts
// and the scan did not find, 0 when nothing is missing.
int32_t MissingBytes(const uint8_t* bytes, const tImageScan& scan, const tKeptCensus& kept)
{
    const tCensus closed = ClosedCensus(bytes, scan, kept);
    const tCensus found = TakeCensus(bytes, scan);
    return found.count < closed.count && found.bytes < closed.bytes ? closed.bytes - found.bytes : 0;
}

}  // namespace

int32_t ObjectReserve(int32_t type)
{
    return type >= 0 && type < kObjectTypes ? kReserve[type] : kReserve[kObjectTrackPoints];
}

uint16_t ObjectChecksum(const uint8_t* bytes, int32_t n)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < n + 4; ++i) sum += bytes[i];
    return static_cast<uint16_t>(0xFFFF - (sum & 0xFFFF));
}

bool tObjectStream::Underflow()
{
    SetEndOfData();
    return false;
}

bool tObjectStream::Overflow()
{
    return false;
}

void tObjectStream::SetWindow(uint8_t* block, int32_t from, int32_t end)
{
    SetBuffer(block, end);
    SetPositions(from, end);
}

tObjectStore::tObjectStore()
{
    NewStream();
}

tObjectStore::~tObjectStore()
{
    mStream->~tObjectStream();
}

tObjectStream& tObjectStore::NewStream()
{
    if (mStream != nullptr) mStream->~tObjectStream();
    mStream = ::new (static_cast<void*>(mStreamStorage)) tObjectStream();
    return *mStream;
}

// ----- the file ----------------------------------------------------------

bool tObjectStore::Open(const char* path, const tDamagedFileKeeper& keep)
{
    tMutexGuard guard(mMutex);
    mFile = nullptr;
    mDamage = {};
    if (!mOwnFile.Open(path, true)) {
        const int error = errno;
        LogMessage("DS: Cannot open the data file %s: %s", path != nullptr ? path : "",
                   error != 0 ? std::strerror(error) : "not a regular file");
        return false;
    }
    return OpenWith(&mOwnFile, keep, ProfileBeside(path));
}

bool tObjectStore::OpenWith(tHostFile* file, const tDamagedFileKeeper& keep, const std::string& profile)
{
    tMutexGuard guard(mMutex);
    mFile = nullptr;
    mTail = mWritePointer = mReclaimable = mFree = 0;
    mReadOnly = false;
    mDamage = {};
    mCensus = -1;
    mCensusKept = false;
    mProfile = profile;
    const tKeptCensus kept = ReadKeptCensus(mProfile);
    std::vector<int32_t> censuses;
    const int64_t size = file->Size();
    if (size < 0) return false;
    mDamage.size = size;
    mFileSize = size;
    if (size > 0) {
        // What cannot be read is counted before anything of the file
        // changes, and a damaged file is kept as it is first.
        mFile = file;
        const tSharedRef<uint8_t> image = ReadImage();
        mFile = nullptr;
        if (!image) return false;
        tImageScan scan;
        ScanImage(image.Get(), scan);
        // Objects lost whole are missing from the census. Where it tells,
        // its count is the bytes of the objects lost; what the scan counts
        // of a zeroed range also takes in the zero bytes it holds, erased
        // objects and free space among them.
        const int32_t missing = MissingBytes(image.Get(), scan, kept);
        mDamage.unreadable = missing > 0 ? missing : scan.unreadable;
        for (const tFoundObject& o : scan.objects) {
            if (IsCensus(image.Get(), o)) censuses.push_back(o.offset);
        }
        if (size < kDataFileSize) {
            const uint8_t* bytes = image.Get();
            mDamage.cutShort = std::any_of(bytes, bytes + size, [](uint8_t b) { return b != 0xFF; });
        }
        for (int64_t at = kDataFileSize; at < size; at += kDataBlockSize) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(kDataBlockSize, size - at));
            if (!file->ReadAt(at, mBlock, n)) return false;
            mDamage.unreadable += std::count_if(mBlock, mBlock + n, IsDamage);
        }
        if (mDamage.Any() && keep && !keep(*file, mDamage)) {
            LogMessage("DS: The damaged data file is left as it is");
            mFile = file;
            mReadOnly = true;
            return true;
        }
    }
    // The census kept in the profile has been checked: it is forgotten
    // before the file changes, so that a stop before the next orderly close
    // leaves none that the file no longer matches.
    if (kept.offset >= 0 && !WriteKeptCensus(mProfile, {})) {
        LogMessage("DS: Cannot forget the census kept in %s", mProfile.c_str());
    }
    if (size != kDataFileSize) {
        // A file cut short (by a stop while it was made) is completed with
        // erased bytes; whatever lies past 2 MB is not part of the ring.
        bool ok = true;
        if (size > kDataFileSize) {
            ok = file->Truncate(kDataFileSize);
        } else {
            mFile = file;
            ok = Fill(static_cast<int32_t>(size), kDataFileSize - static_cast<int32_t>(size), 0xFF);
            mFile = nullptr;
        }
        if (!ok || !file->Sync() || file->Size() != kDataFileSize) {
            LogMessage("DS: Cannot repair the data file");
            return false;
        }
        if (size != 0) LogMessage("DS: Data file size %lld repaired", static_cast<long long>(size));
    }
    mFile = file;
    mFileSize = kDataFileSize;
    mFree = kDataFileSize;
    // The census has been checked: it goes at once, so that a stop before
    // the next orderly close leaves none that the file no longer matches.
    bool erased = true;
    for (const int32_t at : censuses) erased = EraseCensus(at) && erased;
    if (!censuses.empty() && erased && mSyncWrites) (void)mFile->Sync();
    return true;
}

void tObjectStore::Close()
{
    tMutexGuard guard(mMutex);
    if (mFile == &mOwnFile) mOwnFile.Close();
    mFile = nullptr;
}

bool tObjectStore::IsOpen() const
{
    return mFile != nullptr;
}

tSharedRef<uint8_t> tObjectStore::ReadImage()
{
    tSharedRef<uint8_t> image = tSharedRef<uint8_t>::NewArray(kDataFileSize);
    if (!image) return {};
    const auto have = static_cast<int32_t>(std::min<int64_t>(mFileSize, kDataFileSize));
    if (have > 0 && !mFile->ReadAt(0, image.Get(), have)) return {};
    std::memset(image.Get() + have, 0xFF, static_cast<size_t>(kDataFileSize - have));
    return image;
}

void tObjectStore::PurgeTypes(uint16_t mask)
{
    tMutexGuard guard(mMutex);
    if (!IsWritable() || mask == 0) return;
    tSharedRef<uint8_t> image = ReadImage();
    if (!image) return;
    const uint8_t* bytes = image.Get();
    int32_t at = 0;
    while (at < kDataFileSize) {
        const int32_t total = bytes[at] == kObjectSignal ? CheckObject(bytes + at, kDataFileSize - at, at, false) : 0;
        if (total == 0) {
            ++at;
            continue;
        }
        const int32_t length = total - kObjectOverhead;
        if (PurgeSelects(mask, bytes[at + 1], bytes + at + 4, length)) {
            if (EraseBytes(at, bytes + at, total)) mReclaimable += total;
        }
        at += total;
    }
    if (mSyncWrites) mFile->Sync();
}

void tObjectStore::Scan(tObjectOwner& owner)
{
    tMutexGuard guard(mMutex);
    if (mFile == nullptr) return;
    tSharedRef<uint8_t> image = ReadImage();
    if (!image) {
        LogMessage("DS: Cannot read the data file");
        mFree = 0;
        mReadOnly = true;
        return;
    }
    const uint8_t* bytes = image.Get();

    // Pass 1: the valid objects, the free region and the damage.
    tImageScan scan;
    ScanImage(bytes, scan);
    std::vector<tFoundObject>& objects = scan.objects;
    const int32_t live = scan.live;
    const tFreeRegion& region = scan.region;
    mWritePointer = region.writePointer;
    mTail = region.tail;
    mFree = region.free;
    mReclaimable = kDataFileSize - mFree - live;
    if (mReadOnly) {
        mFree = 0;
    } else {
        // Whatever is not erased inside the free region is erased now, so
        // that new objects go onto erased bytes and the next scan finds the
        // region again; damage elsewhere is zeroed like an erased object, so
        // the next start finds nothing unreadable.
        // A file that refuses these writes refuses the user's too: it is
        // kept read-only, so the start says changes will not be saved.
        const int32_t repaired = EraseDamage(bytes, region.start, region.length);
        if (repaired < 0 || !ZeroDamage(bytes, region.start, region.length)) {
            LogMessage(repaired < 0 ? "DS: Cannot erase the free region" : "DS: Cannot zero the damaged bytes");
            mFree = 0;
            mReclaimable = kDataFileSize - live;
            mReadOnly = true;
        } else if (repaired > 0) {
            LogMessage("DS: Erased %i dead bytes in the free region", repaired);
        }
    }
    LogMessage("DS: NewDataAdd: %X", static_cast<unsigned>(mWritePointer));
    LogMessage("DS: StartDataAdd: %X", static_cast<unsigned>(mTail));
    LogMessage("DS: Remaining: %i", mFree);

    // Pass 2: hand the objects over oldest first, in ring order from the
    // tail, so that a newer copy of an entity always comes after an older
    // one, however often the ring has wrapped.
    std::stable_sort(objects.begin(), objects.end(), [this](const tFoundObject& a, const tFoundObject& b) {
        return RingDistance(mTail, a.offset) < RingDistance(mTail, b.offset);
    });
    for (const tFoundObject& o : objects) {
        std::memcpy(mBuffer, bytes + o.offset, static_cast<size_t>(o.total));
        ReadPayload(o.total - kObjectOverhead);
        owner.LoadObject(o.offset, o.type);
    }
}

bool tObjectStore::ZeroDamage(const uint8_t* image, int32_t start, int32_t length)
{
    // Each stretch between objects is zeroed from its first damaged byte to
    // its last, in one write. The walk outside the free region starts where
    // the region ends (or at offset 0), where the scan's walk passed too, so
    // it meets the same objects.
    bool ok = true;
    bool zeroed = false;
    int32_t first = -1;
    int32_t last = -1;
    auto flush = [&] {
        if (first < 0) return;
        ok = Fill(first, last - first + 1, 0x00) && ok;
        zeroed = true;
        first = -1;
    };
    ForEachPiece((start + length) % kDataFileSize, kDataFileSize - length, [&](int32_t from, int32_t to) {
        for (int32_t at = from; at < to;) {
            const tRun run = RunAt(image, at, to);
            if (run.kind == eRun::object) {
                flush();
            } else if (run.kind == eRun::damage || run.kind == eRun::erasing) {
                // An object whose erase stopped part-way is erased now.
                if (first < 0) first = at;
                last = at + run.length - 1;
            }
            at += run.length;
        }
        flush();
    });
    if (zeroed && ok && mSyncWrites) ok = mFile->Sync();
    return ok;
}

int32_t tObjectStore::EraseDamage(const uint8_t* image, int32_t start, int32_t length)
{
    int32_t erased = 0;
    bool ok = true;
    ForEachPiece(start, length, [&](int32_t from, int32_t to) {
        for (int32_t at = SkipRun(image, from, to, 0xFF); at < to; at = SkipRun(image, at, to, 0xFF)) {
            const void* erasedByte = std::memchr(image + at, 0xFF, static_cast<size_t>(to - at));
            const int32_t end = erasedByte != nullptr ? static_cast<int32_t>(static_cast<const uint8_t*>(erasedByte) - image) : to;
            ok = ok && Fill(at, end - at, 0xFF);
            erased += end - at;
            at = end;
        }
    });
    if (erased > 0 && ok && mSyncWrites) ok = mFile->Sync();
    return ok ? erased : -1;
}

// ----- writing -------------------------------------------------------------

void tObjectStore::BeginObject(int32_t type)
{
    MutexLock(mMutex);
    mType = type;
    tObjectStream& s = NewStream();
    s.SetBuffer(mBuffer, kObjectBufferSize);
    s.WriteU8(static_cast<uint8_t>(kObjectSignal));
    s.WriteU8(static_cast<uint8_t>(type));
    s.WriteU16(0);
}

int32_t tObjectStore::StoreWriteObject(int32_t& offset)
{
    const int32_t length = mStream->WritePosition() - 4;
    const bool whole =
        !mStream->Overflowed() && mStream->Data() == mBuffer && length >= 0 && length <= kObjectMaxPayload;
    NewStream();
    if (!whole) {
        LogMessage("DS: Object too large writing type %i", mType);
        MutexUnlock(mMutex);
        return 1;
    }
    mBuffer[2] = static_cast<uint8_t>(length);
    mBuffer[3] = static_cast<uint8_t>(length >> 8);
    const uint16_t sum = ObjectChecksum(mBuffer, length);
    mBuffer[4 + length] = static_cast<uint8_t>(sum);
    mBuffer[5 + length] = static_cast<uint8_t>(sum >> 8);
    const int32_t status = Append(length + kObjectOverhead, ObjectReserve(mType), offset, true);
    if (status == 2) LogMessage("DS: Out of storage writing type %i", mType);
    MutexUnlock(mMutex);
    return status == 0 ? 0 : 1;
}

int32_t tObjectStore::Append(int32_t total, int32_t reserve, int32_t& offset, bool logFailures)
{
    if (!IsWritable()) return 1;
    DropCensus();
    for (int32_t attempt = 0; attempt < kWriteAttempts; ++attempt) {
        // An object never runs across the end of the file: the rest of the
        // file becomes filler and the object goes to offset 0. The filler
        // is written only when the object then fits, since it may not reach
        // into live data at the tail.
        const int32_t fill = mWritePointer + total >= kDataFileSize ? kDataFileSize - mWritePointer : 0;
        if (mFree - fill < total + reserve) return 2;
        if (fill > 0) {
            if (!Fill(mWritePointer, fill, 0x00)) return 1;
            mFree -= fill;
            mReclaimable += fill;
            mWritePointer = 0;
        }
        const int32_t at = mWritePointer;
        const bool written = mFile->WriteAt(at, mBuffer, total);
        const bool equal = written && mFile->ReadAt(at, mCheck, total) && std::memcmp(mCheck, mBuffer, total) == 0;
        mFree -= total;
        mWritePointer = at + total;
        if (equal && (!mSyncWrites || mFile->Sync())) {
            offset = at;
            return 0;
        }
        // The copy is not trusted: zero it and count it dead, and try again
        // further on.
        if (logFailures) LogMessage("DS: Write failed - retrying");
        (void)EraseBytes(at, mBuffer, total);
        mReclaimable += total;
    }
    return 1;
}

bool tObjectStore::Fill(int32_t offset, int32_t count, uint8_t value)
{
    if (!IsWritable()) return false;
    uint8_t piece[kWholeWriteSize];
    std::memset(piece, value, sizeof piece);
    if (value == 0x00) {
        // Zeroing: each write stays within one page, which a stop cannot
        // tear (a write across pages can end at a page boundary), and the
        // pieces go from the last to the first.
        for (int32_t end = offset + count; end > offset;) {
            const int32_t from = std::max(offset, (end - 1) / kWholeWriteSize * kWholeWriteSize);
            if (!mFile->WriteAt(from, piece, end - from)) return false;
            end = from;
        }
        return true;
    }
    while (count > 0) {
        const int32_t n = std::min<int32_t>(count, sizeof piece);
        if (!mFile->WriteAt(offset, piece, n)) return false;
        offset += n;
        count -= n;
    }
    return true;
}

bool tObjectStore::EraseBytes(int32_t offset, const uint8_t* header, int32_t total)
{
    if (!IsWritable()) return false;
    const int32_t end = offset + total;
    const int32_t boundary = (offset / kWholeWriteSize + 1) * kWholeWriteSize;
    // Within one page: one write, which a stop cannot tear.
    if (end <= boundary) return Fill(offset, total, 0x00);
    // Across pages an erase takes several writes, and a stop may come
    // between them. The first, within the header's page, marks the object
    // as being erased: its signal becomes the erasing signal, the rest of
    // the header stays, and the rest of that page is zeroed. The other
    // pages follow from the last back, the header's bytes last of all, so
    // that whatever a stop leaves is a header with the erasing signal, the
    // rest of its page zero: the scan takes it as dead. A zeroed range of
    // damage never leaves that (it leaves the 0x5A signal or no header at
    // all), so the scan can tell it apart from an erase.
    const int32_t first = boundary - offset;
    const int32_t headerEnd = offset + 4;
    uint8_t* piece = mCheck;
    std::memset(piece, 0x00, static_cast<size_t>(first));
    piece[0] = kErasingSignal;
    for (int32_t i = 1; i < 4 && i < first; ++i) piece[i] = header[i];
    if (!mFile->WriteAt(offset, piece, first)) return false;
    const int32_t rest = std::max(boundary, headerEnd);
    if (end > rest && !Fill(rest, end - rest, 0x00)) return false;
    if (headerEnd > boundary && !Fill(boundary, headerEnd - boundary, 0x00)) return false;
    return Fill(offset, std::min(4, first), 0x00);
}

// ----- reading -------------------------------------------------------------

void tObjectStore::ReadPayload(int32_t length)
{
    // Reads stop at the end of the payload: the checksum lies beyond.
    NewStream().SetWindow(mBuffer, 4, 4 + length);
}

int32_t tObjectStore::ReadObject(int32_t offset, int32_t& type, int32_t& length)
{
    type = 0;
    length = 0;
    if (offset < 0 || offset >= kDataFileSize || mFile == nullptr) return 1;
    if (offset + 4 > kDataFileSize || !mFile->ReadAt(offset, mBuffer, 4)) return 1;
    if (mBuffer[0] != kObjectSignal) {
        LogMessage("DS: Invalid Signal");
        return 1;
    }
    if (mBuffer[1] >= kObjectTypes) {
        LogMessage("DS: Invalid Object");
        return 1;
    }
    const int32_t n = mBuffer[2] | mBuffer[3] << 8;
    if (n > kObjectMaxPayload || offset + n + kObjectOverhead > kDataFileSize) {
        LogMessage("DS: Invalid object size");
        return 1;
    }
    if (!mFile->ReadAt(offset + 4, mBuffer + 4, n + 2)) return 1;
    if (CheckObject(mBuffer, n + kObjectOverhead, offset, true) == 0) return 1;
    type = mBuffer[1];
    length = n;
    ReadPayload(n);
    return 0;
}

int32_t tObjectStore::ReadObjectLocked(int32_t offset, int32_t& type, int32_t& length)
{
    MutexLock(mMutex);
    return ReadObject(offset, type, length);
}

void tObjectStore::EndRead()
{
    MutexUnlock(mMutex);
}

// ----- erasing -------------------------------------------------------------

void tObjectStore::EraseObject(int32_t offset)
{
    if (offset == -1) return;
    if (offset == mCensus) {
        ForgetKeptCensus();
        mCensus = -1;
    } else {
        DropCensus();
    }
    int32_t type = 0;
    int32_t length = 0;
    if (ReadObject(offset, type, length) != 0) return;
    if (EraseBytes(offset, mBuffer, length + kObjectOverhead)) mReclaimable += length + kObjectOverhead;
}

void tObjectStore::EraseAll()
{
    tMutexGuard guard(mMutex);
    if (!IsWritable()) return;
    ForgetKeptCensus();
    for (int32_t b = 0; b < kDataBlockCount; ++b) (void)Fill(b * kDataBlockSize, kDataBlockSize, 0xFF);
    if (mSyncWrites) mFile->Sync();
    mCensus = -1;
    mTail = mWritePointer = mReclaimable = 0;
    mFree = kDataFileSize;
}

bool tObjectStore::WriteCensus()
{
    tMutexGuard guard(mMutex);
    if (!IsWritable()) return false;
    // A census still there is current: every change drops it first.
    if (mCensus >= 0) return true;
    const tSharedRef<uint8_t> image = ReadImage();
    if (!image) return false;
    tImageScan scan;
    ScanImage(image.Get(), scan);
    const tCensus census = TakeCensus(image.Get(), scan);
    BeginObject(kObjectRecordEntry);
    mStream->WriteI16(static_cast<int16_t>(kCensusGroup)).WriteI16(0).WriteI16(kCensusLength);
    mStream->WriteI32(census.count).WriteI32(census.bytes);
    int32_t offset = -1;
    if (StoreWriteObject(offset) != 0) return false;
    mCensus = offset;
    // The data file's census is forced to the device first: a stop before
    // the profile keeps it leaves the file's own.
    mCensusKept = !mProfile.empty() && WriteKeptCensus(mProfile, {offset, census});
    if (!mProfile.empty() && !mCensusKept) LogMessage("DS: Cannot keep the census in %s", mProfile.c_str());
    return true;
}

bool tObjectStore::EraseCensus(int32_t offset)
{
    constexpr uint8_t kHeader[4] = {kObjectSignal, kObjectRecordEntry, kCensusPayload, 0};
    if (!EraseBytes(offset, kHeader, kCensusTotal)) return false;
    mReclaimable += kCensusTotal;
    return true;
}

void tObjectStore::ForgetKeptCensus()
{
    if (!mCensusKept) return;
    mCensusKept = false;
    if (!WriteKeptCensus(mProfile, {})) LogMessage("DS: Cannot forget the census kept in %s", mProfile.c_str());
}

void tObjectStore::DropCensus()
{
    if (mCensus < 0) return;
    ForgetKeptCensus();
    const int32_t at = mCensus;
    mCensus = -1;
    (void)EraseCensus(at);
}

// ----- space ---------------------------------------------------------------

bool tObjectStore::IsLowOnSpace()
{
    tMutexGuard guard(mMutex);
    return mFree + mReclaimable < kLowSpaceLimit;
}

float tObjectStore::FillFraction()
{
    tMutexGuard guard(mMutex);
    const float f = static_cast<float>(kDataFileSize - mFree) / kFillSpan;
    return f > 1.0f ? 1.0f : f;
}

bool tObjectStore::Sync()
{
    tMutexGuard guard(mMutex);
    return mFile != nullptr && mFile->Sync();
}

// ----- compaction ----------------------------------------------------------

int32_t tObjectStore::MoveObject(int32_t oldOffset, int32_t& newOffset, int32_t& type, int32_t& length)
{
    if (ReadObject(oldOffset, type, length) != 0) return 1;
    // The copy keeps the type's stream state for the owner: the payload
    // stays in the buffer, and the stream is set back to it afterwards.
    const int32_t status = Append(length + kObjectOverhead, kCompactionMargin, newOffset, false);
    ReadPayload(length);
    return status == 0 ? 0 : 2;
}

uint8_t tObjectStore::CompactStep(tObjectOwner& owner)
{
    tMutexGuard guard(mMutex);
    if (!IsWritable() || mReclaimable < kCompactionThreshold) return 1;
    if (mFree < kCompactionMargin + kObjectBufferSize) return 1;
    DropCensus();

    uint8_t* block = mBlock;
    if (!mFile->ReadAt(mTail, block, kDataBlockSize)) return 1;

    // The write pointer may lie in the tail block only when all the data
    // does; it moves on to the next block, and the bytes it skips are dead.
    if (mWritePointer >= mTail && mWritePointer < mTail + kDataBlockSize) {
        const int32_t skipped = mTail + kDataBlockSize - mWritePointer;
        mWritePointer = mTail + kDataBlockSize;
        if (mWritePointer >= kDataFileSize) mWritePointer = 0;
        mFree -= skipped;
        mReclaimable += skipped;
    }

    int32_t at = 0;
    while (at < kDataBlockSize) {
        if (block[at] != kObjectSignal) {
            ++at;
            continue;
        }
        const int32_t offset = mTail + at;
        int32_t type = 0;
        int32_t length = 0;
        if (ReadObject(offset, type, length) != 0) {
            ++at;
            continue;
        }
        const int32_t total = length + kObjectOverhead;
        // Only the copy an entity records is live: an older copy left by a
        // stop between writing and erasing is dropped, never moved, so it
        // can never come back as the newest copy.
        if (!owner.IsObjectOwned(offset, type)) {
            EraseObject(offset);
        } else {
            int32_t newOffset = -1;
            const int32_t moved = MoveObject(offset, newOffset, type, length);
            if (moved == 2) return 1;
            if (moved == 0) {
                if (!owner.RelocateObject(newOffset, type, offset)) EraseObject(newOffset);
                EraseObject(offset);
            }
        }
        at += total;
    }

    // The copies must be on the device before the block with the originals
    // is erased.
    if (mSyncWrites && !mFile->Sync()) return 1;
    if (mReclaimable > kDataBlockSize) {
        if (!Fill(mTail, kDataBlockSize, 0xFF)) return 1;
        mReclaimable -= kDataBlockSize;
        mFree += kDataBlockSize;
        mTail += kDataBlockSize;
        if (mTail >= kDataFileSize) mTail = 0;
    }
    return 0;
}
