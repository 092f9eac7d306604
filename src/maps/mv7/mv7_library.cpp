/*
 * Loads an MV7 library's header, bitmaps, definitions, block arrays and table positions from its
 * file. OpenStream runs the steps in a fixed order, because later ones use the base offset, the
 * display definition and the bitmap table that earlier ones set. A library left with a definition
 * count of 0 counts as not loaded. Two globals reach across libraries: the bitmap registry, which
 * lets equal bitmaps share a column, and a cache of the last parsed definition. The remaining
 * methods look up definitions, bitmap columns, places and postal codes in what was loaded.
 */
#include "maps/mv7/mv7_library.h"

#include <algorithm>
#include <cstring>

#include "foundation/checksums.h"
#include "graphics/palette_bitmap.h"
#include "graphics/resource_facade.h"
#include "kernel/kernel_lock.h"
#include "maps/database/database.h"
#include "maps/mv7/mv7_fields.h"
#include "storage/file_stream.h"

namespace {

// Marks a bitmap number that has no column in the bitmap set.
constexpr int16_t kNoBitmap = 20000;
constexpr int32_t kMapBitmapRow = 7;
constexpr int32_t kMaxBitmapWidth = 213;
constexpr int32_t kMaxBitmapHeight = 160;
constexpr int32_t kMaxSearchIndexes = 1000;
constexpr int32_t kMaxIndexDefinitions = 1000;
constexpr int32_t kMaxOutlinePoints = 65536;
constexpr int32_t kMaxDisplayOffsets = 32768;
constexpr uint32_t kMaxDisplayOffset = 0x20000000;
constexpr int32_t kFillTestsLength = 10;
constexpr char kFillTests[] = "FILL_TESTS";
// A definition record never needs more than this many bytes to parse.
constexpr int32_t kDefinitionWindow = 2048;

// The library reader counts a read past the file as the stream closing.
bool Closed(const tFileStream& s)
{
    return s.IsClosed() || s.EndOfData();
}

int64_t Remaining(const tFileStream& s)
{
    return static_cast<int64_t>(s.FileLength()) - s.Position();
}

// True when count elements of at least minBytes each can still be in the file.
bool Fits(const tFileStream& s, int64_t count, int64_t minBytes)
{
    // The product is made in 64 bits, so a large count from the file cannot wrap round and pass.
    return count >= 0 && count * minBytes <= Remaining(s);
}

// Offsets come from the file: a position outside it goes to the file's end,
// where every read fails.
void SeekTo(tFileStream& s, int64_t position)
{
    s.Seek(position < 0 || position > s.FileLength() ? s.FileLength() : static_cast<int32_t>(position));
}

int32_t ReadPacked(tFileStream& s)
{
    // A failed read gives 0; callers that must tell this from a stored 0 test Closed afterwards.
    int32_t v = 0;
    s.ReadPackedU32(v);
    return v;
}

// One directory entry, reduced to what the library keeps: the name key and
// the offset and size for the chosen display definition.
struct tDirectorySlot {
    uint32_t key = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    // Set when the entry has a pair for the chosen display definition. Offset 0 is a valid place,
    // the first byte behind the directory, so it cannot serve as the mark.
    uint8_t hasOffset = 0;
    // Set for the name in kFillTests; LoadBitmaps does not look such a bitmap up among those
    // already registered.
    uint8_t fillTests = 0;
};

// How a name's bytes are changed before its key is made: plain leaves them, card clears the top
// bit of the last byte, builtIn first sets the top bit of the first byte as well. The bytes 41 C2
// (hex) become 41 42 for card and C1 42 for builtIn.
enum class tNameForm { plain, builtIn, card };

// Reads a feature-definition or bitmap directory. False when it is malformed
// or does not fit in the file (or the heap refused its table); count 0 is an
// empty directory.
bool ReadDirectory(tFileStream& s, int16_t display, tNameForm form, int32_t& count, tSharedRef<tDirectorySlot>& slots)
{
    // Set to n only at the very end, so every failure leaves the caller with 0 entries.
    count = 0;
    uint8_t skipped = 0;
    uint32_t raw = 0;
    s.ReadU8(skipped).ReadU32(raw);
    if (Closed(s)) return false;
    // The count is stored in 32 bits but only the low 16 are used, as signed: 0x00010003 means 3,
    // and 0x8000 is negative and so an empty directory.
    const int16_t n = static_cast<int16_t>(raw);
    if (n <= 0) return true;
    // Each entry holds at least a one-byte text and a u32 count.
    if (!Fits(s, n, 5)) return false;
    slots = tSharedRef<tDirectorySlot>::NewArray(n);
    tSharedRef<uint8_t> name = tSharedRef<uint8_t>::NewArray(kMV7TextLengthLimit);
    if (slots == nullptr || name == nullptr) return false;
    for (int32_t i = 0; i < n; ++i) {
        tDirectorySlot& slot = slots[i];
        int32_t length = 0;
        ReadCountedBytes(s, name.Get(), length);
        // Compared before the next step changes the first and last bytes.
        slot.fillTests = length == kFillTestsLength && std::memcmp(name.Get(), kFillTests, kFillTestsLength) == 0;
        if (length > 0 && form != tNameForm::plain) {
            if (form == tNameForm::builtIn) name[0] = static_cast<uint8_t>(name[0] | 0x80);
            name[length - 1] = static_cast<uint8_t>(name[length - 1] & 0x7F);
        }
        slot.key = MV7NameKey(name.Get(), length);
        uint32_t pairs = 0;
        s.ReadU32(pairs);
        const int16_t m = static_cast<int16_t>(pairs);
        // A negative pair count is taken as 0: the entry stays in the directory but gets no
        // offset.
        if (Closed(s) || !Fits(s, std::max<int16_t>(m, 0), 8)) return false;
        for (int32_t k = 0; k < m; ++k) {
            uint32_t offset = 0;
            uint32_t size = 0;
            s.ReadU32(offset).ReadU32(size);
            // All pairs are read because the next name starts behind the last one. With display 2
            // and only two pairs none matches, and hasOffset stays 0.
            if (k == display) {
                slot.offset = offset;
                slot.size = size;
                slot.hasOffset = 1;
            }
        }
    }
    if (Closed(s)) return false;
    // The stream now stands right behind the directory; the callers take this position as the
    // origin of the slot offsets.
    count = n;
    return true;
}

// Keys of the bitmaps registered in bitmap set 7 during one load of the
// library list; key j names column j.
struct tBitmapRegistry {
    // The next free column as well as the number of keys.
    int16_t count = 0;
    int32_t capacity = 0;
    // Columns reserved in the bitmap set so far; it may run ahead of count.
    int32_t setSize = 0;
    tSharedRef<uint32_t> keys;
};

// Shared by the libraries of one load, which is how a later library finds the columns of an
// earlier one.
tBitmapRegistry gBitmapRegistry;

// Makes room for at least the wanted number of keys. When memory is refused, the old keys and
// capacity stay in use.
bool GrowRegistry(int32_t wanted)
{
    tBitmapRegistry& r = gBitmapRegistry;
    if (wanted <= r.capacity) return true;
    tSharedRef<uint32_t> keys = tSharedRef<uint32_t>::NewArray(wanted);
    if (keys == nullptr) return false;
    // The first call has no old array to copy from.
    if (r.count > 0) std::memcpy(keys.Get(), r.keys.Get(), sizeof(uint32_t) * static_cast<size_t>(r.count));
    r.keys = keys;
    r.capacity = wanted;
    return true;
}

// Holds one parsed definition. Number and library are both compared, since the same number means
// another definition in another library.
struct tDefinitionCache {
    int16_t number = -1;
    int16_t library = -1;
    tSharedRef<tFeatureDefinition> definition;
};

// Touched only under the kernel lock.
tDefinitionCache gDefinitionCache;

}  // namespace

// The step from one search index item to the next. Version 3 gives 8 bytes, versions 4 to 7 give
// 6, version 8 and later 39.
int16_t MV7SearchRecordSize(uint16_t version)
{
    if (version < 4) return 8;
    return version < 8 ? 6 : 39;
}

// Needed before a library number is given to another library or a library's definitions are loaded
// anew, since the cache compares numbers alone. A definition a caller still holds lives on through
// its shared reference.
void MV7ClearDefinitionCache()
{
    const tKernelLockGuard lock;
    gDefinitionCache = tDefinitionCache{};
}

// Columns are handed out from 0 again afterwards, so bitmap tables made earlier no longer fit the
// set once new bitmaps are stored.
void MV7ResetBitmapRegistry()
{
    gBitmapRegistry = tBitmapRegistry{};
}

// Parses one definition in the layout of the given version. False means that the data ended early,
// the stream failed or no style record could be made; d may then be partly filled.
bool ReadFeatureDefinition(tBufferedStream& s, uint16_t version, tFeatureDefinition& d)
{
    uint16_t skipped = 0;
    s.ReadU16(d.kind);
    ReadCountedText(s, d.name);
    ReadCountedText(s, d.secondName);
    ReadFixed24_8(s, d.upperScale);
    ReadFixed24_8(s, d.lowerScale);
    s.ReadU16(d.topLayer).ReadU16(d.bottomLayer).ReadU16(skipped).ReadU8(d.passLimit).ReadU8(d.extra1);
    if (version >= 6) s.ReadU8(d.extra2);
    // Other kinds are accepted without a style record, so code that uses d.style must look at the
    // kind or test for null first.
    if (d.kind == 1 || d.kind == 2 || d.kind == 3 || d.kind == 6) {
        d.style = NewStyleRecord(d.kind);
        if (d.style == nullptr) return false;
        ReadFramedRecord(s, *d.style);
    }
    return !s.EndOfData() && !s.Failed();
}

void tMV7Library::Open(int32_t fileId, tString fileName, uint8_t reuse, uint32_t keepOffsets)
{
    tFileStream s;
    if (!s.Open(fileId, true)) {
        // An unreadable file still leaves its id and name, with no definitions.
        mFileId = fileId;
        mDefinitionCount = 0;
        mFileName = fileName;
        return;
    }
    OpenStream(s, std::move(fileName), reuse, keepOffsets);
}

// Loads the library from an open stream. A non-zero reuse keeps the definitions, bitmaps and block
// arrays already held if the header texts are unchanged; a non-zero keepOffsets leaves block grid
// offsets as stored; a deviceKind of 0 or more replaces the stream's own. The stream is closed on
// return.
void tMV7Library::OpenStream(tFileStream& s, tString fileName, uint8_t reuse, uint32_t keepOffsets, int32_t deviceKind)
{
    // Copied now because ReadCheckedHeaders overwrites these texts.
    const tString keptName = mName;
    const tString keptSecond = mSecondText;
    const tString keptThird = mThirdText;
    const int16_t keptCount = mDefinitionCount;
    mFileId = s.FileId();
    // Stays 0 until the definitions are there, so each early return leaves an empty library.
    mDefinitionCount = 0;
    mFileName = std::move(fileName);
    if (s.IsClosed()) return;

    mBuiltInStorage = (deviceKind >= 0 ? deviceKind : s.GetDeviceKind()) == 0;
    // A default only: from version 6 on ReadHeaderBlock replaces it with the stored rank, so it
    // must be set before the headers are read.
    mSortRank = mBuiltInStorage ? 100 : 1000;

    if (!ReadCheckedHeaders(s)) {
        s.Close();
        return;
    }
    // Stored offsets count from mBase and become file positions here; an extension offset of 0
    // means none and must stay 0.
    if (mHeader.version >= 6 && mExtensionOffset != 0) {
        mExtensionOffset += mBase;
        mNoticeListOffset += mBase;
    }
    if (mExtraSectionOffset != 0) mExtraSectionOffset += mBase;
    // A level of 199 or less switches the extension off. Libraries below version 6 also come here,
    // as their level was set to 0.
    if (mExtensionLevel < 200) {
        mExtensionOffset = 0;
        mExtensionLevel = 0;
    }
    mSearchRecordSize = MV7SearchRecordSize(mHeader.version);
    const tString bak1("BakRom1");
    const tString bak2("Pathkin-Bak-Rom2");
    // The name alone is not enough: a library of the same name on other storage does not count as
    // the built-in map.
    mBuiltInMap = mBuiltInStorage && (mName == bak1 || mName == bak2);

    if (reuse != 0) {
        if (mName == keptName && mSecondText == keptSecond && mThirdText == keptThird) {
            // The definition arrays were not touched, so putting the count back makes them visible
            // again.
            mDefinitionCount = keptCount;
        } else {
            reuse = 0;
            // Dropped here because the load may end before LoadBlockArrays and would otherwise
            // leave the other library's arrays in place.
            mBlockArrays = nullptr;
            mBlockArrayCount = 0;
        }
    }
    if (reuse == 0) {
        SeekTo(s, int64_t{mBase} + mSectionWords[0]);
        // The display definition comes first, as both directories choose their offsets by it. The
        // bitmaps come before the definitions, which keep a reference to this library's bitmap
        // table.
        if (PickDisplayDefinition(s)) {
            SeekTo(s, int64_t{mBase} + mSectionWords[4]);
            LoadBitmaps(s);
            SeekTo(s, int64_t{mBase} + mSectionWords[2]);
            LoadFeatureDefinitions(s);
        }
    }
    if (mDefinitionCount <= 0) {
        mDefinitionCount = 0;
        s.Close();
        return;
    }
    if (reuse == 0) {
        SeekTo(s, int64_t{mBase} + mSectionWords[6]);
        LoadBlockArrays(s, keepOffsets);
    }
    SeekTo(s, int64_t{mBase} + mSearchIndexOffset);
    // Runs with the definitions in place, because settling an index may take its name from one.
    if (!ReadSearchIndexList(s) || !SettleSearchIndexes(s)) {
        mDefinitionCount = 0;
        s.Close();
        return;
    }
    SeekTo(s, int64_t{mBase} + static_cast<uint32_t>(mStreetNameStart));
    // Read before LoadPlaceTable, which leaves its table empty when there are no street names.
    mStreetNameCount = static_cast<uint32_t>(ReadPacked(s));
    mStreetNameStart = static_cast<uint32_t>(s.Position());
    // Only names whose offsets lie in the file are counted.
    if (!Fits(s, mStreetNameCount, 4)) mStreetNameCount = static_cast<uint32_t>(std::max<int64_t>(Remaining(s) / 4, 0));
    LoadPlaceTable(s);
    SettleTables(s);
    s.Close();
}

bool ReadMV7FileHeader(tBufferedStream& s, tMV7FileHeader& h)
{
    // Fields that older versions do not store stay at their defaults.
    h = tMV7FileHeader{};
    s.ReadU16(h.signature).ReadU16(h.formatWord).ReadU16(h.version).ReadU16(h.unused6);
    s.ReadU32(h.bodySize).ReadU32(h.tailSize).ReadU32(h.unused16).ReadU32(h.headerBlockSize).ReadU16(h.headerSum);
    if (h.version >= 6) {
        s.ReadU16(h.headerBlockCrc);
        for (uint32_t& w : h.unused28) s.ReadU32(w);
    }
    return !s.EndOfData() && !s.Failed();
}

// Reads both headers and checks them. From version 4 on a 16-bit sum must match; from version 6
// on, with a fifth extension word below 1000, the header block must also match its CRC. Members
// are filled even when it returns false.
bool tMV7Library::ReadCheckedHeaders(tFileStream& s)
{
    uint32_t sum = 0;
    if (!ReadFixedHeader(s, sum) || !ReadHeaderBlock(s)) return false;
    if (mHeader.version >= 6 && mExtensionWordFive < 1000) {
        // Recheck the header block's bytes against its CRC.
        tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(mHeader.headerBlockSize));
        const int32_t p = tMV7FileHeader::SizeFor(mHeader.version);
        uint8_t tail[18];
        // The fields up to headerSum take 4 x 2 + 4 x 4 + 2 = 26 bytes. The 18 bytes from there
        // join the sum of the first 24; bytes 24 and 25 are the stored sum itself and stay out.
        s.Seek(26);
        const bool tailRead = s.ReadBytes(tail, 18);
        s.Seek(p);
        if (block == nullptr || !tailRead || !s.ReadBytes(block.Get(), static_cast<int32_t>(mHeader.headerBlockSize)) ||
            Crc16(block.Get(), static_cast<int32_t>(mHeader.headerBlockSize)) != mHeader.headerBlockCrc) {
            return false;
        }
        sum += static_cast<uint32_t>(ByteSum(tail, 18));
        // In this form the block array section starts one byte before the stored offset.
        // ReadHeaderBlock reads the word afresh, so the 1 comes off once per read.
        mSectionWords[6] -= 1;
    }
    // The file stores the complement of the sum: bytes that add up to 0x0712 need a stored 0xF8ED.
    // Below version 4 nothing is compared.
    return mHeader.version < 4 || static_cast<uint16_t>(~sum) == mHeader.headerSum;
}

bool MV7HeadersIntact(tFileStream& s)
{
    // A throwaway library takes the values, so no loaded one changes; only the stream's position
    // moves.
    tMV7Library probe;
    return probe.ReadCheckedHeaders(s);
}

// Reads the fixed header twice, as raw bytes for the sum and then as fields. It leaves the stream
// at the header block, where ReadHeaderBlock goes on.
bool tMV7Library::ReadFixedHeader(tFileStream& s, uint32_t& sum)
{
    uint8_t first[24];
    s.Seek(0);
    if (!s.ReadBytes(first, 24)) return false;
    sum = static_cast<uint32_t>(ByteSum(first, 24));
    s.Seek(0);
    tMV7FileHeader& h = mHeader;
    if (!ReadMV7FileHeader(s, h) || Closed(s)) return false;
    const int32_t p = tMV7FileHeader::SizeFor(h.version);
    mBodyEnd = h.bodySize + static_cast<uint32_t>(p);
    // The header block must lie in the file before any of it is taken.
    if (static_cast<int64_t>(h.headerBlockSize) > Remaining(s)) return false;
    // The end of both headers, from which the section and table offsets of the file count.
    mBase = static_cast<uint32_t>(p) + h.headerBlockSize;
    return true;
}

bool tMV7Library::ReadHeaderBlock(tFileStream& s)
{
    ReadCountedText(s, mName);
    ReadCountedText(s, mSecondText);
    ReadCountedText(s, mThirdText);
    ReadMV7Position(s, mSouthWest);
    ReadMV7Position(s, mNorthEast);
    // OpenStream uses word 0 for the display definitions, 2 for the feature definitions, 4 for the
    // bitmaps and 6 for the block arrays.
    for (uint32_t& w : mSectionWords) s.ReadU32(w);
    uint32_t skipped = 0;
    s.ReadU32(skipped).ReadU32(skipped);
    // The street-name table's offset is kept where its start goes until the
    // table is read.
    s.ReadU32(mStreetNameStart).ReadU32(mStreetNameCount);
    s.ReadU32(mSearchIndexOffset).ReadU32(mSearchIndexWord);
    s.ReadU32(mPlaceTableOffset).ReadU32(mPlaceTableWord);
    s.ReadU32(mAddressTableOffset).ReadU32(mAddressTableWord);
    s.ReadU32(mStreetTableOffset).ReadU32(mStreetTableWord);
    s.ReadU32(mTableBStart).ReadU32(mTableBSize).ReadU32(mTableCOffset).ReadU32(mTableCSize);
    // Older versions lack these words, and a library opened again may still hold those of its last
    // file.
    mExtensionOffset = mExtensionLevel = mNoticeListOffset = mExtensionWordFive = 0;
    mExtraSectionOffset = mExtraSectionWord = 0;
    if (mHeader.version >= 6) {
        s.ReadU32(mSortRank).ReadU32(mExtensionOffset).ReadU32(mExtensionLevel);
        s.ReadU32(mNoticeListOffset).ReadU32(mExtensionWordFive);
    }
    if (mHeader.version >= 7) s.ReadU32(mExtraSectionOffset).ReadU32(mExtraSectionWord);
    return !Closed(s) && !s.Failed();
}

// Chooses the display definition nearest to 640 x 480 among those of kind 1 and class 64, and
// leaves its index in mDisplayDefinition, or -1 when there is none.
bool tMV7Library::PickDisplayDefinition(tFileStream& s)
{
    mDisplayDefinition = -1;
    const int16_t n = static_cast<int16_t>(ReadPacked(s));
    // An entry takes 2 + 2 + 1 + 2 = 7 bytes.
    if (Closed(s) || n <= 0 || !Fits(s, n, 7)) return false;
    uint16_t best = 32768;
    for (int16_t i = 0; i < n; ++i) {
        tDisplayDefinition d;
        s.ReadU16(d.width).ReadU16(d.height).ReadU8(d.kind).ReadU16(d.displayClass);
        if (d.kind != 1 || d.displayClass != 64) continue;
        const auto dx = static_cast<uint16_t>(std::abs(d.width - 640));
        const auto dy = static_cast<uint16_t>(std::abs(d.height - 480));
        // Both differences must be below the larger one of the best so far. After 640 x 400 (0 and
        // 80, best 80), 600 x 480 (40 and 0) wins and best becomes 40; on a tie the earlier entry
        // stays.
        if (dx < best && dy < best) {
            mDisplayDefinition = i;
            best = std::max(dx, dy);
        }
    }
    if (Closed(s)) mDisplayDefinition = -1;
    return mDisplayDefinition >= 0;
}

// Gives each bitmap of this library a column in the shared bitmap set and keeps the columns in
// mBitmapTable. A bitmap whose key is already registered takes the existing column, and its pixels
// are not read again.
void tMV7Library::LoadBitmaps(tFileStream& s)
{
    mBitmapTable = nullptr;
    mBitmapCount = 0;
    if (mDisplayDefinition < 0) return;
    int32_t n = 0;
    tSharedRef<tDirectorySlot> slots;
    if (!ReadDirectory(s, mDisplayDefinition, tNameForm::plain, n, slots) || n == 0) return;
    const int64_t origin = s.Position();
    tBitmapRegistry& r = gBitmapRegistry;
    // The first library reserves a column for each bitmap, a later one only for a quarter of them:
    // 200 registered and 100 in the directory ask for 225. If more turn out to be new, the loop
    // reserves further columns.
    const int32_t slotsWanted = r.count > 0 ? r.count + n / 4 : n;
    if (slotsWanted > r.setSize) {
        BitmapSetReserve(kMapBitmapRow, slotsWanted, slotsWanted);
        r.setSize = slotsWanted;
    }
    tSharedRef<int16_t> table = tSharedRef<int16_t>::NewArray(n);
    // Room for the case that every bitmap is new, so the loop can write keys without checking.
    if (table == nullptr || !GrowRegistry(r.count + n)) return;
    for (int32_t i = 0; i < n; ++i) {
        // Holds for each entry that is skipped below.
        table[i] = kNoBitmap;
        const tDirectorySlot& slot = slots[i];
        if (!slot.fillTests) {
            const uint32_t* found = std::find(r.keys.Get(), r.keys.Get() + r.count, slot.key);
            if (found != r.keys.Get() + r.count) {
                table[i] = static_cast<int16_t>(found - r.keys.Get());
                continue;
            }
        }
        // Columns are 16-bit signed numbers, so no more are handed out once the count reaches
        // 32767.
        if (!slot.hasOffset || r.count >= INT16_MAX) continue;
        SeekTo(s, origin + slot.offset);
        uint8_t marker = 0xFF;
        int16_t width = 0;
        int16_t height = 0;
        int16_t attribute1 = 0;
        int16_t attribute2 = 0;
        uint8_t skipped = 0;
        s.ReadU8(marker).ReadI16(width).ReadI16(height).ReadI16(attribute1).ReadI16(attribute2).ReadU8(skipped);
        if (Closed(s) || marker != 0x80) continue;
        tPaletteBitmap bitmap;
        // Only sizes the bitmap set can hold are taken; anything else
        // (including zero or negative sizes) registers as an empty bitmap.
        if (width > 0 && height > 0 && width <= kMaxBitmapWidth && height <= kMaxBitmapHeight &&
            Fits(s, int64_t{width} * height, 1)) {
            // The width goes into the low half and the height into the high half: 32 x 16 is
            // 0x00100020.
            bitmap.SetSize(static_cast<uint32_t>(width) | (static_cast<uint32_t>(height) << 16));
            // A partly read bitmap is replaced by an empty one, which still takes its column.
            if (bitmap.pixels != nullptr && !s.ReadBytes(bitmap.pixels.Get(), width * height)) bitmap = tPaletteBitmap();
        }
        const int16_t column = r.count;
        r.keys[column] = slot.key;
        r.count = static_cast<int16_t>(column + 1);
        table[i] = column;
        // With 225 columns reserved, column 225 raises the reserve to 235.
        if (column >= r.setSize) {
            r.setSize = column + 10;
            BitmapSetReserve(kMapBitmapRow, r.setSize, r.setSize);
        }
        // The casts to 16 bits keep a negative first value from spreading its sign over the
        // second.
        const uint32_t hotSpot = static_cast<uint16_t>(attribute1) | (static_cast<uint32_t>(static_cast<uint16_t>(attribute2)) << 16);
        BitmapSetStore(kMapBitmapRow, column, bitmap, hotSpot);
    }
    // Set only now, so a load that stopped earlier leaves no table and a count of 0.
    mBitmapTable = table;
    mBitmapCount = n;
}

// The arrays run in parallel and are indexed by definition number, so they go together with the
// count. Bytes that another library shares live on through its own references.
void tMV7Library::DropDefinitions()
{
    mDefinitionBytes = nullptr;
    mDefinitionSizes = nullptr;
    mDefinitionVersions = nullptr;
    mDefinitionBitmapTables = nullptr;
    mDefinitionOwners = nullptr;
    mDefinitionKeys = nullptr;
    mDefinitionBitmapCounts = nullptr;
    mDefinitionCount = 0;
}

// Looks for a definition with the same name key in an earlier library and, if there is one, fills
// entry c with references to its bytes, version, owner and bitmap table. False leaves the entry
// untouched.
bool tMV7Library::ShareDefinition(int32_t c, uint32_t key)
{
    // Libraries before this one in the list; versions below 3 and from 3 on
    // never share with each other, and built-in libraries never share.
    const tGrowList<tSharedRef<tMV7Library>>& list = TheDatabase().libraries;
    // Only earlier libraries are searched; the number is held to the list's length in case this
    // library is not in it yet.
    const int32_t before = std::min<int32_t>(mLibraryNumber, list.count);
    const bool old = mHeader.version < 3;
    for (int32_t l = 0; l < before; ++l) {
        const tMV7Library* other = list[l].Get();
        if (other == nullptr || other == this || other->mBuiltInStorage || (other->mHeader.version < 3) != old) continue;
        for (int32_t j = 0; j < other->mDefinitionCount; ++j) {
            if (other->mDefinitionKeys[j] != key) continue;
            mDefinitionBytes[c] = other->mDefinitionBytes[j];
            mDefinitionSizes[c] = other->mDefinitionSizes[j];
            mDefinitionVersions[c] = other->mDefinitionVersions[j];
            mDefinitionOwners[c] = other->mDefinitionOwners[j];
            mDefinitionBitmapTables[c] = other->mBitmapTable;
            mDefinitionBitmapCounts[c] = other->mBitmapCount;
            // A borrowed entry gets key 0 so that a later library's search by name key finds the
            // owner's entry, to which the owner's bitmap table belongs.
            mDefinitionKeys[c] = 0;
            return true;
        }
    }
    return false;
}

// Loads the definitions all or none: a single one that is out of the file or does not parse drops
// the whole set, and OpenStream then gives the library up.
void tMV7Library::LoadFeatureDefinitions(tFileStream& s)
{
    mFlaggedLine = 0;
    DropDefinitions();
    if (Closed(s) || mDisplayDefinition < 0) return;
    int32_t n = 0;
    tSharedRef<tDirectorySlot> slots;
    const tNameForm form = mBuiltInStorage ? tNameForm::builtIn : tNameForm::card;
    if (!ReadDirectory(s, mDisplayDefinition, form, n, slots) || n == 0) return;
    const int64_t origin = s.Position();
    mDefinitionBytes = tSharedRef<tSharedRef<uint8_t>>::NewArray(n);
    mDefinitionSizes = tSharedRef<int32_t>::NewArray(n);
    mDefinitionVersions = tSharedRef<int16_t>::NewArray(n);
    mDefinitionBitmapTables = tSharedRef<tSharedRef<int16_t>>::NewArray(n);
    mDefinitionOwners = tSharedRef<int16_t>::NewArray(n);
    mDefinitionKeys = tSharedRef<uint32_t>::NewArray(n);
    mDefinitionBitmapCounts = tSharedRef<int32_t>::NewArray(n);
    if (mDefinitionBytes == nullptr || mDefinitionSizes == nullptr || mDefinitionVersions == nullptr ||
        mDefinitionBitmapCounts == nullptr ||
        mDefinitionBitmapTables == nullptr || mDefinitionOwners == nullptr || mDefinitionKeys == nullptr) {
        DropDefinitions();
        return;
    }
    for (int32_t c = 0; c < n; ++c) {
        const tDirectorySlot& slot = slots[c];
        const int64_t start = origin + slot.offset;
        if (!slot.hasOffset || start + slot.size > s.FileLength()) {
            DropDefinitions();
            return;
        }
        // A shared definition's own bytes are still read and checked below; sharing only decides
        // which ones are kept.
        const bool shared = !mBuiltInStorage && ShareDefinition(c, slot.key);
        // The definition's bytes are read once and checked as the map code
        // will parse them: within the bytes, at most one parse window.
        SeekTo(s, start);
        tSharedRef<uint8_t> bytes;
        tFeatureDefinition check;
        bool checked = false;
        if (slot.size == 0) {
            // Without a size there is nothing to copy, so the record is parsed straight from the
            // file and bytes stays null.
            checked = ReadFeatureDefinition(s, mHeader.version, check) && !Closed(s);
        } else {
            bytes = tSharedRef<uint8_t>::NewArray(static_cast<int32_t>(slot.size));
            if (bytes != nullptr && s.ReadBytes(bytes.Get(), static_cast<int32_t>(slot.size))) {
                tFileStream reader;
                // GetFeatureDefinition parses with the same limit, so what passes here is what it
                // will see later. Of a 5000-byte record only the first 2048 are parsed.
                reader.OpenMemory(bytes, std::min(static_cast<int32_t>(slot.size), kDefinitionWindow));
                checked = ReadFeatureDefinition(reader, mHeader.version, check);
            }
        }
        if (!checked) {
            DropDefinitions();
            return;
        }
        if (check.kind == 2) {
            const auto& line = static_cast<const tLineStyle&>(*check.style);
            for (int32_t e = 0; e < line.entryCount; ++e) {
                // One line entry with this bit is enough to mark the whole library.
                if ((line.entries[e].appearance.flags & 0x20u) != 0) mFlaggedLine = 1;
            }
            // A style that needs version 6 in an older library.
            if ((line.flags & 0x0800u) != 0 && mHeader.version < 6) {
                DropDefinitions();
                return;
            }
        }
        // A definition of kind 6 is not borrowed: the lines below write this library's own values
        // over those ShareDefinition filled in.
        if (shared && check.kind != 6) continue;
        mDefinitionBitmapTables[c] = mBitmapTable;
        mDefinitionBitmapCounts[c] = mBitmapCount;
        mDefinitionKeys[c] = slot.key;
        mDefinitionVersions[c] = static_cast<int16_t>(mHeader.version);
        mDefinitionOwners[c] = mLibraryNumber;
        mDefinitionSizes[c] = static_cast<int32_t>(slot.size);
        mDefinitionBytes[c] = bytes;
    }
    // Lookups test the number against this count, so it is set after the arrays are complete.
    mDefinitionCount = static_cast<int16_t>(n);
}

// Returns the parsed definition, from the cache if it was the last one asked for. Null means a
// number out of range, an entry without bytes or no memory.
tSharedRef<tFeatureDefinition> tMV7Library::GetFeatureDefinition(int16_t number) const
{
    if (number < 0 || number >= mDefinitionCount) return {};
    // The cache is shared by the drawing, query and search tasks; a
    // definition record is short, so it is parsed inside the lock.
    const tKernelLockGuard lock;
    if (gDefinitionCache.number == number && gDefinitionCache.library == mLibraryNumber &&
        gDefinitionCache.definition != nullptr) {
        return gDefinitionCache.definition;
    }
    const tSharedRef<uint8_t>& bytes = mDefinitionBytes[number];
    if (bytes == nullptr) return {};
    // Emptied before parsing, so a refused allocation leaves no entry behind instead of an old
    // one.
    gDefinitionCache = tDefinitionCache{};
    tFileStream reader;
    reader.OpenMemory(bytes, std::min(mDefinitionSizes[number], kDefinitionWindow));
    tSharedRef<tFeatureDefinition> definition = tSharedRef<tFeatureDefinition>::New();
    if (definition == nullptr) return {};
    // A borrowed definition is parsed by its owner's version, because the layout depends on it: a
    // version 5 library may share with one of version 7, which stores a byte more.
    ReadFeatureDefinition(reader, static_cast<uint16_t>(mDefinitionVersions[number]), *definition);
    gDefinitionCache.number = number;
    gDefinitionCache.library = mLibraryNumber;
    gDefinitionCache.definition = definition;
    return definition;
}

// Turns a bitmap number from a style into a column of the bitmap set. A number with the top bit
// set refers to this library's own table, 0x8005 being its bitmap 5; others refer to the table
// that goes with the definition.
int16_t tMV7Library::MapBitmapIndex(int16_t bitmap, int16_t definition) const
{
    // Tested first, since -1 has the top bit set too.
    if (bitmap == -1) return kNoBitmap;
    const auto number = static_cast<uint16_t>(bitmap);
    if ((number & 0x8000u) != 0) {
        const int32_t i = number & 0x7FFF;
        return mBitmapTable != nullptr && i < mBitmapCount ? mBitmapTable[i] : kNoBitmap;
    }
    if (definition < 0 || definition >= mDefinitionCount) return kNoBitmap;
    const tSharedRef<int16_t>& table = mDefinitionBitmapTables[definition];
    if (table == nullptr) return bitmap;
    // The table belongs to the library the definition came from.
    return bitmap < mDefinitionBitmapCounts[definition] ? table[bitmap] : kNoBitmap;
}

int16_t tMV7Library::GetDefinitionLibraryId(int16_t definition) const
{
    if (definition < 0 || definition >= mDefinitionCount) return -1;
    // For a borrowed definition this is the library it came from.
    return mDefinitionOwners[definition];
}

// Reads the block arrays with their outlines, scales and layers. They are built in a local list
// and handed to the library only when the last one is read, so a malformed array leaves the
// library with none.
void tMV7Library::LoadBlockArrays(tFileStream& s, uint32_t keepOffsets)
{
    mBackgroundMap = 0;
    mBlockArrayCount = 0;
    mBlockArrays = nullptr;
    if (mDisplayDefinition < 0) return;
    const int32_t n = ReadPacked(s);
    // Each pair takes at least two bytes.
    if (Closed(s) || n <= 0 || !Fits(s, n, 2)) return;
    tSharedRef<int32_t> offsets = tSharedRef<int32_t>::NewArray(n);
    if (offsets == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        offsets[i] = ReadPacked(s);
        // The second number of each pair is not used but has to be stepped over.
        ReadPacked(s);
    }
    const int64_t listEnd = s.Position();
    tSharedRef<tBlockArray> arrays = tSharedRef<tBlockArray>::NewArray(n);
    if (arrays == nullptr || Closed(s)) return;
    uint8_t background = 0;
    for (int32_t i = 0; i < n; ++i) {
        tBlockArray& a = arrays[i];
        // The offsets count from the end of the pair list.
        SeekTo(s, listEnd + static_cast<uint32_t>(offsets[i]));
        s.ReadU8(a.flags).ReadU8(a.source).ReadU8(a.overlay);
        ReadMV7Position(s, a.southWest);
        ReadMV7Position(s, a.northEast);
        s.ReadU16(a.drawWord);
        tString skippedName;
        // Read only to reach the fields behind it.
        ReadCountedText(s, skippedName);
        const int32_t c = ReadPacked(s);
        if (Closed(s) || c <= 0 || c >= kMaxDisplayOffsets || !Fits(s, c, 8)) return;
        uint32_t displayOffset = 0;
        for (int32_t k = 0; k < c; ++k) {
            uint32_t offset = 0;
            uint32_t skipped = 0;
            s.ReadU32(offset).ReadU32(skipped);
            // Stays 0 when the list has no entry for the chosen display definition.
            if (k == mDisplayDefinition) displayOffset = offset;
        }
        if (displayOffset > kMaxDisplayOffset) return;
        a.blockGrid = static_cast<uint32_t>(ReadPacked(s));
        ReadPacked(s);
        const int32_t k = ReadPacked(s);
        if (k > 0 && k < kMaxOutlinePoints && Fits(s, k, 8)) {
            a.outline = tSharedRef<tMercatorPoint>::NewArray(k);
            if (a.outline == nullptr) return;
            for (int32_t j = 0; j < k; ++j) ReadMV7Position(s, a.outline[j]);
            a.outlineCount = static_cast<uint32_t>(k);
        }
        const int64_t afterOutline = s.Position();
        // The stored offset counts from the end of the outline: 40 with the outline ending at 1000
        // gives file position 1040.
        if (keepOffsets == 0) a.blockGrid += static_cast<uint32_t>(afterOutline);
        SeekTo(s, afterOutline + displayOffset);
        ReadFixed24_8(s, a.upperScale);
        ReadFixed24_8(s, a.preferredScale);
        ReadFixed24_8(s, a.overZoomScale);
        ReadFixed24_8(s, a.lowerScale);
        const int32_t layers = ReadPacked(s);
        if (layers > 0 && Fits(s, layers, 3)) {
            a.layers = tSharedRef<tBlockArray::tLayer>::NewArray(layers);
            if (a.layers == nullptr) return;
            for (int32_t j = 0; j < layers; ++j) s.ReadU16(a.layers[j].layer).ReadU8(a.layers[j].passCount);
            a.layerCount = static_cast<uint32_t>(layers);
        }
        if (Closed(s)) return;
        // One array with this bit makes the library a background map.
        if ((a.flags & 0x08) != 0) background = 1;
    }
    mBlockArrays = arrays;
    mBlockArrayCount = static_cast<uint32_t>(n);
    mBackgroundMap = background;
}

bool tMV7Library::ReadSearchIndexList(tFileStream& s)
{
    mSearchIndexCount = 0;
    mSearchIndexes = nullptr;
    int32_t n = ReadPacked(s);
    // A count out of range is treated as an empty list, not as a failure.
    if (n > kMaxSearchIndexes || n < 0) n = 0;
    // An entry holds at least two one-byte texts and three packed values.
    if (Closed(s) || !Fits(s, n, 5)) return false;
    if (n > 0) {
        mSearchIndexes = tSharedRef<tSearchIndexEntry>::NewArray(n);
        if (mSearchIndexes == nullptr) return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        tSearchIndexEntry& e = mSearchIndexes[i];
        ReadCountedText(s, e.name);
        ReadCountedText(s, e.secondName);
        const int32_t k = ReadPacked(s);
        if (k > kMaxIndexDefinitions || k < 0 || !Fits(s, k, 2)) {
            // The -1 marks the entry as malformed. The list still reads as a success, but
            // SettleSearchIndexes fails on the mark and OpenStream then drops the library.
            e.itemCount = -1;
            mSearchIndexCount = static_cast<uint32_t>(i + 1);
            return true;
        }
        for (int32_t j = 0; j < k; ++j) {
            int16_t number = 0;
            s.ReadI16(number);
            // Only the first number is kept; the others are read to reach the data offset.
            if (j == 0) e.firstDefinition = number;
        }
        e.dataOffset = ReadPacked(s);
        ReadPacked(s);
        e.valid = 1;
    }
    mSearchIndexCount = static_cast<uint32_t>(n);
    if (Closed(s)) return false;
    // The data offsets of the entries count from here, the end of the list.
    mIndexDataBase = static_cast<uint32_t>(s.Position());
    return true;
}

// Completes the entries by reading the item count and the position of the first item from each
// index's data. False rejects the library.
bool tMV7Library::SettleSearchIndexes(tFileStream& s)
{
    const tString searchAll("Search All");
    for (uint32_t i = 0; i < mSearchIndexCount; ++i) {
        tSearchIndexEntry& e = mSearchIndexes[static_cast<int32_t>(i)];
        if (e.itemCount < 0) return false;
        // An index with this general name takes the names of its first definition instead.
        if (e.name == searchAll) {
            const tSharedRef<tFeatureDefinition> d = GetFeatureDefinition(e.firstDefinition);
            if (d == nullptr) return false;
            e.name = d->name;
            e.secondName = d->secondName;
        }
        SeekTo(s, int64_t{mIndexDataBase} + static_cast<uint32_t>(e.dataOffset));
        e.itemCount = ReadPacked(s);
        e.dataPosition = s.Position();
        e.reserved1 = 0;
        e.reserved2 = 0;
        if (Closed(s)) return false;
        // The search code steps through the items by the record size: every
        // item must start in the file with at least its number and value
        // (six bytes) before the file ends.
        if (e.itemCount < 0) return false;
        // Ten items of 39 bytes need 9 x 39 + 6 = 357 bytes behind the count.
        if (e.itemCount > 0 &&
            int64_t{e.itemCount - 1} * mSearchRecordSize + std::min<int16_t>(mSearchRecordSize, 6) > Remaining(s)) {
            return false;
        }
    }
    return true;
}

// Reads record n through the offset table; n must be below the table's count, as it is not checked
// here. The stream is moved, and after false the record may be partly filled.
bool tMV7Library::ReadPlaceRecord(tFileStream& s, int32_t n, tPlaceTableRecord& record) const
{
    SeekTo(s, int64_t{mPlaceTableStart} + 4 * int64_t{n});
    uint32_t offset = 0;
    s.ReadU32(offset);
    if (Closed(s)) return false;
    SeekTo(s, int64_t{mPlaceTableData} + offset);
    for (tString& text : record.texts) ReadCountedText(s, text);
    ReadColour(s, record.colour);
    return !Closed(s);
}

// Finds the first place whose first text is not empty and counts the places from there on. The
// search by halves needs all places with an empty text to stand in front.
void tMV7Library::LoadPlaceTable(tFileStream& s)
{
    mPlaceTableCount = 0;
    mPlaceTableFirst = 0;
    mPlaceTableStart = 0;
    mPlaceTableData = 0;
    if (mStreetNameCount == 0) return;
    SeekTo(s, int64_t{mBase} + mPlaceTableOffset);
    const int32_t n = ReadPacked(s);
    if (Closed(s) || n <= 0 || !Fits(s, n, 4)) return;
    // These two are set before the search and stay when it finds nothing: ReadAddressBlock works
    // out the size of the whole table from them.
    mPlaceTableStart = static_cast<uint32_t>(s.Position());
    mPlaceTableData = mPlaceTableStart + 4 * static_cast<uint32_t>(n);
    tPlaceTableRecord record;
    // If the last place has no text there is nothing to count; otherwise the search is sure to end
    // on a place with one.
    if (!ReadPlaceRecord(s, n - 1, record) || record.texts[0].IsEmpty()) return;
    int32_t lo = 0;
    int32_t hi = n - 1;
    // With 8 places, the first 3 empty, the range goes 0-7, 0-3, 2-3, 3-3: the count is 5 and the
    // first offset lies 12 bytes into the table.
    while (lo != hi) {
        const int32_t mid = (lo + hi) / 2;
        if (!ReadPlaceRecord(s, mid, record)) return;
        if (record.texts[0].IsEmpty()) lo = mid + 1;
        else hi = mid;
    }
    mPlaceTableCount = static_cast<uint32_t>(n - lo);
    mPlaceTableFirst = mPlaceTableStart + 4 * static_cast<uint32_t>(lo);
}

// Turns the stored offsets of the remaining tables into file positions and counts. A table that is
// absent gets a count of 0 or equal start and end.
void tMV7Library::SettleTables(tFileStream& s)
{
    mHighwayCount = 0;
    mHighwayOffsets = 0;
    mPostalCodeStart = mPostalCodeCount = mPostalCodeData = 0;
    if (mHeader.version < 3) {
        mTableBStart = mTableBEnd = mTableBSize = 0;
        mTableCOffset = mTableCSize = mTableCData = 0;
        return;
    }
    if (mTableBSize > 1) {
        SeekTo(s, int64_t{mBase} + mTableBStart);
        // A negative count is taken as 0, so the end cannot fall before the start.
        const int32_t n = std::max(ReadPacked(s), 0);
        mTableBStart = static_cast<uint32_t>(s.Position());
        // Each entry is a 4-byte offset: 50 entries from position 2000 end at 2200.
        mTableBEnd = mTableBStart + 4 * static_cast<uint32_t>(n);
    } else {
        mTableBStart = 0;
        mTableBEnd = 0;
    }
    if (mTableCSize > 1) {
        SeekTo(s, int64_t{mBase} + mTableCOffset);
        const int32_t n = std::max(ReadPacked(s), 0);
        mHighwayOffsets = static_cast<uint32_t>(s.Position());
        mTableCData = static_cast<uint32_t>(s.Position()) + 4 * static_cast<uint32_t>(n);
        // Only highways whose offsets lie in the file are counted.
        if (!Closed(s) && Fits(s, n, 4)) mHighwayCount = static_cast<uint32_t>(n);
    } else {
        // Without an offset list the data starts at the table's offset itself.
        mTableCData = mBase + mTableCOffset;
    }
    // This word is the offset of the postal code table; 0 means there is none.
    if (mAddressTableWord != 0) {
        SeekTo(s, int64_t{mBase} + mAddressTableWord);
        const int32_t n = ReadPacked(s);
        if (!Closed(s) && n > 0 && Fits(s, n, 4)) {
            mPostalCodeStart = static_cast<uint32_t>(s.Position());
            mPostalCodeCount = static_cast<uint32_t>(n);
            mPostalCodeData = mPostalCodeStart + 4 * static_cast<uint32_t>(n);
        }
    }
}

// Finds the place and the postal code of address block a. Whatever cannot be found or read comes
// back empty; there is no other sign of failure.
void tMV7Library::ReadAddressBlock(tFileStream& s, uint32_t a, tPlaceTableRecord& place, tString& postalCode) const
{
    place = tPlaceTableRecord{};
    postalCode = tString();
    if (mAddressTableOffset == 0) return;
    SeekTo(s, int64_t{mBase} + mAddressTableOffset);
    const int32_t n = ReadPacked(s);
    if (Closed(s) || n <= 0 || a >= static_cast<uint32_t>(n)) return;
    // An entry takes 6 bytes, so block 5 starts 30 bytes behind the count.
    SeekTo(s, int64_t{s.Position()} + 6 * int64_t{a});
    uint8_t b[3] = {};
    s.ReadU8(b[0]).ReadU8(b[1]).ReadU8(b[2]);
    if (Closed(s)) return;
    // Three bytes, lowest first: 12 01 00 (hex) is place 274.
    const uint32_t placeIndex = b[0] | (b[1] << 8) | (b[2] << 16);
    // Counts the whole table, with the places that have an empty first text, since the index does
    // so too; 0 when no place table was loaded.
    const uint32_t places = mPlaceTableData > mPlaceTableStart ? (mPlaceTableData - mPlaceTableStart) / 4 : 0;
    if (placeIndex < places && !ReadPlaceRecord(s, static_cast<int32_t>(placeIndex), place)) place = tPlaceTableRecord{};
    // Postal codes are indexed by the same block number, but their table may be shorter or absent.
    if (a >= mPostalCodeCount) return;
    SeekTo(s, int64_t{mPostalCodeStart} + 4 * int64_t{a});
    uint32_t offset = 0;
    s.ReadU32(offset);
    if (Closed(s)) return;
    SeekTo(s, int64_t{mPostalCodeData} + offset);
    ReadCountedText(s, postalCode);
    // A text cut off by the end of the file is dropped.
    if (Closed(s)) postalCode = tString();
}
