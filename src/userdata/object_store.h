// The data file object store: the user's data and the unit's settings live in
// one 2 MB file beside the program, kept like erasable flash memory as a ring
// of self-checking objects in 16 KB blocks.
//
// Object layout (little-endian):
//   0      u8   signal 0x5A
//   1      u8   type 0..11
//   2      u16  payload length n, 0..4090
//   4      n    payload
//   4 + n  u16  checksum: 0xFFFF - (sum of the n + 4 bytes before it mod 65536)
// Erased bytes read 0xFF (free); erased objects and fillers are 0x00 (dead).
// An object across a page boundary is erased in several writes, the first of
// which replaces its signal by an erasing signal: a stop part-way leaves
// that header, which the scan takes as dead, never what a zeroed range of
// damage leaves.
//
// Every change of a stored entity appends a new object at the write pointer
// and only then erases the entity's previous object. An append returns only
// once the new object has been read back equal and forced to the storage
// device, so a stop at any moment leaves at least one whole copy of every
// stored entity. The region behind the write pointer up to the tail (the
// start of the block with the oldest data) is free; compaction copies the
// live objects of the tail block to the write pointer and erases the block.
//
// At start-up the file is scanned: every byte that is not part of a valid
// object is dead (zero bytes of erased objects, and damage: flipped bits,
// half-written objects, foreign bytes). The longest stretch of erased and
// damaged bytes is the free region (zero bytes end a stretch, so the data's
// ring order is kept); when that leaves too little room for compaction, the
// longest stretch of dead bytes of any kind is taken instead. What is not
// erased in the free region is erased then, and the damage elsewhere is
// zeroed, so damage costs only the objects it hit. The objects are handed to
// the owner oldest first, in ring order from the tail, so that of two copies
// of an entity the newer one arrives last.
//
// Damage is the user's data lost: when the file is opened, what cannot be
// read of it is counted (a half-written newest object, left by a stop during
// its write, is no damage: the entity's previous copy is still there; a
// zeroed range counts with the objects it took, as far as a piece of an
// object at either of its ends shows it to be damage, or the census written
// at the last orderly close shows objects missing; where the census tells,
// the count is the bytes of the objects lost), and before anything of a
// damaged file is changed the opener's keeper is asked to keep the file as
// it is. When it cannot, the file is left untouched and every write is
// refused.
//
// The census is kept twice: as the data file's newest object, and in the
// profile file beside it (the data file's name with ".ini"), where a zeroed
// range that takes the newest objects with the census after them does not
// reach it. Each is forgotten before the data file next changes.
//
// Payloads are written and read through the store's stream (Stream()): after
// BeginObject the caller writes the payload into it; after a successful
// ReadObject it reads exactly the payload and no further. The stream never
// grows: a payload over 4090 bytes overflows it and the object is refused.
//
// Locking: the object store mutex is held from BeginObject to the end of
// StoreWriteObject, from ReadObjectLocked to EndRead, and through the scan,
// purge and each compaction step. Callers hold the store model's mutex first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/streams.h"
#include "kernel/sync.h"
#include "platform/host_file.h"

inline constexpr int32_t kDataFileSize = 0x200000;  // 2,097,152
inline constexpr int32_t kDataBlockSize = 16384;
inline constexpr int32_t kDataBlockCount = kDataFileSize / kDataBlockSize;
inline constexpr int32_t kObjectSignal = 0x5A;
inline constexpr int32_t kObjectTypes = 12;
inline constexpr int32_t kObjectMaxPayload = 4090;
inline constexpr int32_t kObjectBufferSize = 4096;
inline constexpr int32_t kObjectOverhead = 6;  // header and checksum
// A write within one such aligned piece of the file reaches it whole or not
// at all when the unit stops (the smallest page a host writes).
inline constexpr int32_t kWholeWriteSize = 4096;

// Compaction works while at least this much is reclaimable (13 % of the file).
inline constexpr int32_t kCompactionThreshold = 272629;
// Free space compaction always leaves, so that the free region stays longer
// than any stretch of erased bytes inside the data and the start-up scan
// finds it again.
inline constexpr int32_t kCompactionMargin = 2 * kDataBlockSize;
// Free plus reclaimable below this makes the store report low space.
inline constexpr int32_t kLowSpaceLimit = 0x54000;

// Object types.
enum eObjectType : int32_t {
    kObjectWaypoint = 0,
    kObjectIcon = 1,
    kObjectRoute = 2,
    kObjectTrackHeader = 3,
    kObjectTrackPoints = 4,
    kObjectPageLayout = 5,
    kObjectLayoutWindow = 6,
    kObjectRecordEntry = 7,
    kObjectLayoutOrder = 8,
    kObjectInert9 = 9,
    kObjectNamedAttributes = 10,
    kObjectInert11 = 11,
};

// Bytes that must stay free beyond an object of each type.
[[nodiscard]] int32_t ObjectReserve(int32_t type);

// The checksum field of an object whose first n + 4 bytes are given.
[[nodiscard]] uint16_t ObjectChecksum(const uint8_t* bytes, int32_t n);

// What the store could not read of the data file as it found it.
struct tDataFileDamage {
    int64_t size = 0;        // the file's size when it was opened
    // Bytes neither erased, zero nor part of a valid object (past 2 MB too);
    // where the census of the last orderly close shows objects missing, the
    // bytes of the objects lost.
    int64_t unreadable = 0;
    bool cutShort = false;   // shorter than 2 MB, with more in it than erased bytes
    [[nodiscard]] bool Any() const { return unreadable > 0 || cutShort; }
};

// Keeps a damaged data file as it is (file, open, before the store changes
// anything of it); false when it could not.
using tDamagedFileKeeper = std::function<bool(tHostFile& file, const tDataFileDamage& damage)>;

// The store model's side of the object store: it takes objects in at
// start-up and tells compaction which objects are live. Each call finds the
// object's payload ready in the object store's stream.
class tObjectOwner {
public:
    virtual ~tObjectOwner() = default;
    // An object found by the start-up scan (oldest first).
    virtual void LoadObject(int32_t offset, int32_t type) = 0;
    // Whether an entity records this object (at this offset) as its stored
    // copy.
    virtual bool IsObjectOwned(int32_t offset, int32_t type) = 0;
    // The owner of the object at oldOffset now records newOffset; false when
    // no entity records oldOffset.
    virtual bool RelocateObject(int32_t newOffset, int32_t type, int32_t oldOffset) = 0;
};

// The stream over the object buffer: it neither refills nor grows.
class tObjectStream final : public tBufferedStream {
public:
    tObjectStream() : tBufferedStream(false) {}
    bool Underflow() override;
    bool Overflow() override;
    // Reads bytes from..end of block, writes nothing more.
    void SetWindow(uint8_t* block, int32_t from, int32_t end);
};

class tObjectStore {
public:
    tObjectStore();
    ~tObjectStore();
    tObjectStore(const tObjectStore&) = delete;
    tObjectStore& operator=(const tObjectStore&) = delete;

    // The stream of the object being written or just read. Each BeginObject
    // and ReadObject starts it afresh (its overflow and end-of-data states
    // included).
    [[nodiscard]] tBufferedStream& Stream() { return *mStream; }

    // ----- the file ------------------------------------------------------

    // Opens the data file, creating it when missing, and counts what of it
    // cannot be read (Damage()). A damaged file is handed to keep first (no
    // keeper: none is kept); when keep answers false the file stays as it
    // is: it is read, never written. Otherwise a file shorter than 2 MB (a
    // stop while it was being made, or a foreign file) is extended with
    // erased bytes, a longer one is cut to 2 MB, and the result is forced to
    // the device. False when the file cannot be opened or repaired: the
    // store then refuses every write. Nothing is scanned yet.
    // The census is kept in the profile file beside path as well.
    bool Open(const char* path, const tDamagedFileKeeper& keep = {});
    // Uses file (owned by the caller, already open) instead of opening a
    // path; for tests that inject faults. profile: the file that keeps the
    // census outside the data file (none: the data file's own only).
    bool OpenWith(tHostFile* file, const tDamagedFileKeeper& keep = {}, const std::string& profile = {});
    void Close();
    [[nodiscard]] bool IsOpen() const;
    // Open and not left as found for want of a kept copy.
    [[nodiscard]] bool IsWritable() const { return mFile != nullptr && !mReadOnly; }
    // What the last Open found unreadable.
    [[nodiscard]] const tDataFileDamage& Damage() const { return mDamage; }

    // Erases every valid object whose type the mask selects (see the table
    // in object_store.cpp); record entries of groups 85 and 86 stay.
    void PurgeTypes(uint16_t mask);

    // Finds the free region and the tail, erases the damage in the free
    // region and zeroes it elsewhere, counts the space, and hands every
    // valid object to owner, oldest first.
    void Scan(tObjectOwner& owner);

    // ----- writing an object ---------------------------------------------

    // Takes the object store mutex and starts an object of type: the payload
    // is written through this stream next.
    void BeginObject(int32_t type);

    // Completes the object and appends it (see object_store.cpp); releases
    // the mutex in every case. 0 with the object's offset, or 1 when it was
    // refused (no room within the type's reserve, a payload over 4090
    // bytes, or a file that cannot be written).
    int32_t StoreWriteObject(int32_t& offset);

    // ----- reading an object ---------------------------------------------

    // Loads and checks the object at offset; 0 with the stream at its
    // payload, or 1 (type and length 0) when there is no valid object.
    // Takes no lock.
    int32_t ReadObject(int32_t offset, int32_t& type, int32_t& length);
    // As ReadObject, taking the mutex, which stays held until EndRead.
    int32_t ReadObjectLocked(int32_t offset, int32_t& type, int32_t& length);
    void EndRead();

    // ----- erasing -------------------------------------------------------

    // Zeroes the valid object at offset and counts it reclaimable; -1 and
    // an offset without a valid object change nothing. Takes no lock: the
    // caller holds the store model's mutex.
    void EraseObject(int32_t offset);

    // Erases the whole file and starts the ring afresh (everything free).
    void EraseAll();

    // ----- the census ----------------------------------------------------

    // For an orderly close: appends the census of the file, the number of
    // its valid objects and their bytes, and keeps it in the profile file
    // too. The next Open counts the bytes the census has and the file lacks
    // as unreadable (objects lost whole leave nothing else to see) and
    // forgets both at once; every write and erase before then forgets them
    // first. True when a census is in the file.
    bool WriteCensus();

    // ----- space ---------------------------------------------------------

    [[nodiscard]] bool IsLowOnSpace();
    // (2 MB - free) / 1,529,611, at most 1.0.
    [[nodiscard]] float FillFraction();

    // ----- compaction ----------------------------------------------------

    // One compaction pass over the tail block: 0 when a pass was made, 1
    // when there is nothing to do or no room to move into.
    uint8_t CompactStep(tObjectOwner& owner);
    // Copies the object at oldOffset to the write pointer: 0 moved, 1 no
    // valid object there, 2 not enough free space.
    int32_t MoveObject(int32_t oldOffset, int32_t& newOffset, int32_t& type, int32_t& length);

    // Forces everything written so far to the device; false on a host error.
    bool Sync();

    // Whether appends and compaction force their data to the device (on by
    // default; benchmarks measure the price).
    void SetSyncWrites(bool on) { mSyncWrites = on; }

    // ----- state ---------------------------------------------------------

    [[nodiscard]] int32_t Tail() const { return mTail; }
    [[nodiscard]] int32_t WritePointer() const { return mWritePointer; }
    [[nodiscard]] int32_t Free() const { return mFree; }
    [[nodiscard]] int32_t Reclaimable() const { return mReclaimable; }
    [[nodiscard]] int32_t LiveBytes() const { return kDataFileSize - mFree - mReclaimable; }
    [[nodiscard]] tMutex& Mutex() { return mMutex; }

private:
    // A fresh stream.
    tObjectStream& NewStream();
    // Points a fresh stream at the payload of the object in the buffer.
    void ReadPayload(int32_t length);
    // The file's 2 MB as they stand (a short file's missing end read as
    // erased bytes); null when it cannot be read.
    tSharedRef<uint8_t> ReadImage();
    // Erases the bytes of the ring stretch start..start + length that image
    // (the file as scanned) shows not erased; their number, or -1 on a host
    // error.
    int32_t EraseDamage(const uint8_t* image, int32_t start, int32_t length);
    // Zeroes the damaged bytes of image (the file as scanned) outside the
    // ring stretch start..start + length; false on a host error.
    bool ZeroDamage(const uint8_t* image, int32_t start, int32_t length);
    // Writes count bytes of value at offset in pieces; false on a host error.
    bool Fill(int32_t offset, int32_t count, uint8_t value);
    // Zeroes the total bytes of the object at offset whose header is
    // header[0..3], so that a stop part-way leaves what the scan knows as an
    // erase (see object_store.cpp); false on a host error.
    bool EraseBytes(int32_t offset, const uint8_t* header, int32_t total);
    // Erases the census at offset and counts it reclaimable; false on a host
    // error.
    bool EraseCensus(int32_t offset);
    // Forgets the census this store wrote, if it is still there (the one
    // in the profile first): the file is about to change.
    void DropCensus();
    // Forgets the census kept in the profile file by WriteCensus.
    void ForgetKeptCensus();
    // Writes the L bytes of the object buffer at the write pointer (with a
    // filler first when it would reach the end of the file), reads them back
    // and compares; retries further on. reserve: free space that must remain.
    int32_t Append(int32_t length, int32_t reserve, int32_t& offset, bool logFailures);

    tMutex mMutex;
    tObjectStream* mStream = nullptr;
    alignas(tObjectStream) unsigned char mStreamStorage[sizeof(tObjectStream)];
    tHostFile mOwnFile;
    tHostFile* mFile = nullptr;
    uint8_t mBuffer[kObjectBufferSize] = {};
    uint8_t mCheck[kObjectBufferSize] = {};
    uint8_t mBlock[kDataBlockSize] = {};
    int32_t mTail = 0;
    int32_t mWritePointer = 0;
    int32_t mReclaimable = 0;
    int32_t mFree = 0;
    int32_t mType = 0;
    int64_t mFileSize = 0;  // as opened
    tDataFileDamage mDamage;
    int32_t mCensus = -1;  // offset of the census written by WriteCensus, or -1
    std::string mProfile;  // the file that keeps the census too, or empty
    bool mCensusKept = false;  // WriteCensus kept the census in mProfile
    bool mReadOnly = false;
    bool mSyncWrites = true;
};
