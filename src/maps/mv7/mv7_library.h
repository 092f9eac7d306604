// tMV7Library: the reader of one MV7 map library file.
//
// File layout (all integers little-endian, unaligned):
//   fixed header  P bytes (26 below version 6, 44 from version 6)
//   body          E bytes: the header block (H bytes), then the sections
//   tail          F bytes: street-name texts and the records that search
//                 index items point to, addressed from the body end P + E
// BASE = P + H is the origin of the header block's section offsets.
//
// Fixed header: u16 signature 0xAA55, u16 format word 5, u16 version, u16,
// u32 E, u32 F, u32, u32 H, u16 header sum, then from version 6 the u16
// header-block CRC and four u32.
//
// Checks: from version 4 the header sum is the low 16 bits of the complement
// of the byte sum of header bytes 0..23 (plus 26..43 from version 6 when
// extension word five is below 1000). In the latter files the header block
// also carries a CRC-16/ARC, and their stored block-array list offset is one
// greater than the real one.
//
// Map files are untrusted: every count read from the file is checked against
// the bytes the file still holds before a table of that size is made, and a
// table the heap refuses leaves the library unusable (definition count 0).
//
// Other names of these operations, and where they live here:
//   | name                                | here                                   |
//   | tMemoryReader (definition parse)    | tFileStream::OpenMemory over the bytes |
//   | MV7LibraryDelete, MV7LibraryRefRelease | releasing a tSharedRef<tMV7Library> |
//   | PointerArrayAt and the element-i functions | tSharedRef<T>::At / operator[]  |
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "maps/mv7/mv7_records.h"
#include "foundation/map_coordinates.h"

class tFileStream;
class tBufferedStream;

inline constexpr uint16_t kMV7Signature = 0xAA55;
inline constexpr uint16_t kMV7FormatWord = 5;

struct tMV7FileHeader {
    uint16_t signature = 0;
    uint16_t formatWord = 0;
    uint16_t version = 0;
    uint16_t unused6 = 0;
    uint32_t bodySize = 0;
    uint32_t tailSize = 0;
    uint32_t unused16 = 0;
    uint32_t headerBlockSize = 0;
    uint16_t headerSum = 0;
    uint16_t headerBlockCrc = 0;
    uint32_t unused28[4] = {};

    // Bytes of the fixed header for a version: 26 below 6, else 44.
    [[nodiscard]] static int32_t SizeFor(uint16_t version) { return version < 6 ? 26 : 44; }
};

// Reads the fixed header at the stream's position; false when the file
// ended first.
bool ReadMV7FileHeader(tBufferedStream& s, tMV7FileHeader& header);

// True when the stream holds an MV7 fixed header and header block whose
// header sum and header-block CRC hold (nothing else of the library is
// read, nothing is registered).
bool MV7HeadersIntact(tFileStream& s);

struct tDisplayDefinition {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t kind = 0;
    uint16_t displayClass = 0;
};

// One entry of the block-array list.
struct tBlockArray {
    struct tLayer {
        uint16_t layer = 0;
        uint8_t passCount = 0;
    };

    uint8_t flags = 0;
    uint8_t source = 0;
    uint8_t overlay = 0;
    tMercatorPoint southWest;
    tMercatorPoint northEast;
    uint16_t drawWord = 0;
    uint32_t blockGrid = 0;
    uint32_t outlineCount = 0;
    tSharedRef<tMercatorPoint> outline;
    float upperScale = 0.0f;
    float preferredScale = 0.0f;
    float overZoomScale = 0.0f;
    float lowerScale = 0.0f;
    uint32_t layerCount = 0;
    tSharedRef<tLayer> layers;
};

struct tSearchIndexEntry {
    tString name;
    tString secondName;
    int16_t firstDefinition = 0;
    int32_t reserved1 = 0;
    int32_t itemCount = 0;  // -1: the entry is invalid
    int32_t valid = 0;
    int32_t reserved2 = 0;
    int32_t dataPosition = 0;
    int32_t dataOffset = 0;  // relative to the index data base, until the entry is settled
};

// A feature definition: its fixed fields and, for kinds 1, 2, 3 and 6, the
// framed style record that follows them.
struct tFeatureDefinition {
    uint16_t kind = 0;  // 1 point, 2 line, 3 area, 4 sub-block container, 6 sixth kind
    tString name;
    tString secondName;
    float upperScale = 0.0f;
    float lowerScale = 0.0f;
    uint16_t topLayer = 0;
    uint16_t bottomLayer = 0;
    uint8_t passLimit = 0;
    uint8_t extra1 = 0;
    uint8_t extra2 = 0;  // from version 6
    tSharedRef<tMV7Record> style;
};

// Reads a definition record; false when it ran past the data, was malformed
// or its style could not be made.
bool ReadFeatureDefinition(tBufferedStream& s, uint16_t version, tFeatureDefinition& definition);

struct tPlaceTableRecord {
    tString texts[4];
    uint32_t colour = 0;
};

class tMV7Library {
public:
    tMV7Library() = default;
    tMV7Library(const tMV7Library&) = delete;
    tMV7Library& operator=(const tMV7Library&) = delete;
    virtual ~tMV7Library() = default;

    // Opens the catalogued file. Usable afterwards when DefinitionCount() > 0.
    // reuse: keep the definitions and block arrays of the previous open when
    // the identification texts are unchanged (the companion ".hdr" file was
    // opened first); keepOffsets: leave block-grid offsets as stored.
    virtual void Open(int32_t fileId, tString fileName, uint8_t reuse, uint32_t keepOffsets);
    // The same on a stream already open on the file's bytes (the file
    // stream's memory mode serves tests and fuzzing). deviceKind stands in
    // for the kind of the device holding the file; -1 takes the stream's own
    // (a memory stream has none).
    void OpenStream(tFileStream& s, tString fileName, uint8_t reuse, uint32_t keepOffsets, int32_t deviceKind = -1);

    // Chooses the display definition nearest 640 x 480 among kind 1, class
    // 64; true when one was chosen. The stream stands at the list.
    virtual bool PickDisplayDefinition(tFileStream& s);
    // Loads the raw bytes of the feature definitions for the chosen display.
    virtual void LoadFeatureDefinitions(tFileStream& s);
    // Registers the library's bitmaps in bitmap set 7.
    virtual void LoadBitmaps(tFileStream& s);
    virtual void LoadBlockArrays(tFileStream& s, uint32_t keepOffsets);

    // The parsed definition of a number (null for a number outside
    // 0..count-1 or a definition without bytes). The last definition handed
    // out is cached for all libraries.
    [[nodiscard]] tSharedRef<tFeatureDefinition> GetFeatureDefinition(int16_t number) const;
    // Bitmap-set-7 column for a style's bitmap number (20000 = none).
    [[nodiscard]] int16_t MapBitmapIndex(int16_t bitmap, int16_t definition) const;
    // Library number of the library whose file a definition came from.
    [[nodiscard]] int16_t GetDefinitionLibraryId(int16_t definition) const;

    // Place table: record n of the table (offset-table element n, then the
    // record it leads to), and the search for the non-empty part.
    bool ReadPlaceRecord(tFileStream& s, int32_t n, tPlaceTableRecord& record) const;
    void LoadPlaceTable(tFileStream& s);

    // ----- the search sections ------------------------------------------------
    // Name index: name count N at the street-name table (slot 0 is no entry,
    // entry e has slot e + 1), records at the body end (the record base).
    // City index: the place table without its leading unnamed records.
    // Highway index: table C, a packed count then one u32 per highway,
    // relative to the exit record base just after them.
    // Postal codes: the address table's second header word is the offset
    // (from BASE) of a table like table B, one text per address block.
    [[nodiscard]] uint32_t RecordBase() const { return mBodyEnd; }
    [[nodiscard]] uint32_t NameIndexEntries() const { return mStreetNameCount > 1 ? mStreetNameCount - 1 : 0; }
    [[nodiscard]] uint32_t CityCount() const { return mPlaceTableCount; }
    [[nodiscard]] uint32_t CityOffsetTable() const { return mPlaceTableFirst; }
    [[nodiscard]] uint32_t CityRecordBase() const { return mPlaceTableData; }
    [[nodiscard]] uint32_t HighwayCount() const { return mHighwayCount; }
    [[nodiscard]] uint32_t HighwayOffsetTable() const { return mHighwayOffsets; }
    [[nodiscard]] uint32_t ExitRecordBase() const { return mTableCData; }
    // True when the header declares a highway index (a table C word above 1).
    [[nodiscard]] bool DeclaresHighways() const { return mTableCSize > 1; }
    // The place and postal code of address block a (both empty when the
    // block or its parts are not in the file).
    void ReadAddressBlock(tFileStream& s, uint32_t a, tPlaceTableRecord& place, tString& postalCode) const;

    // ----- read by the map code ---------------------------------------------
    [[nodiscard]] const tMV7FileHeader& Header() const { return mHeader; }
    [[nodiscard]] int16_t DefinitionCount() const { return mDefinitionCount; }
    [[nodiscard]] bool Usable() const { return mDefinitionCount > 0; }

    tMV7FileHeader mHeader;
    uint32_t mBodyEnd = 0;
    tString mName;
    tString mSecondText;
    tString mThirdText;
    tMercatorPoint mSouthWest;
    tMercatorPoint mNorthEast;
    // Display-definition list, u32, feature-definition directory, u32,
    // bitmap directory, u32, block-array list, u32.
    uint32_t mSectionWords[8] = {};
    uint32_t mStreetNameStart = 0;
    uint32_t mStreetNameCount = 0;
    uint32_t mSearchIndexOffset = 0;
    uint32_t mSearchIndexWord = 0;
    uint32_t mPlaceTableOffset = 0;
    uint32_t mPlaceTableWord = 0;
    uint32_t mAddressTableOffset = 0;
    uint32_t mAddressTableWord = 0;
    uint32_t mStreetTableOffset = 0;
    uint32_t mStreetTableWord = 0;
    uint32_t mTableBStart = 0;
    uint32_t mTableBSize = 0;
    uint32_t mTableCOffset = 0;
    uint32_t mTableCSize = 0;
    uint32_t mSortRank = 0;
    uint32_t mExtensionOffset = 0;
    uint32_t mExtensionLevel = 0;
    uint32_t mNoticeListOffset = 0;
    uint32_t mExtensionWordFive = 0;
    uint32_t mExtraSectionOffset = 0;
    uint32_t mExtraSectionWord = 0;
    uint32_t mBase = 0;
    int16_t mDisplayDefinition = -1;
    int16_t mDefinitionCount = 0;
    tSharedRef<int16_t> mBitmapTable;
    int32_t mBitmapCount = 0;
    // Per definition: raw bytes (a counted block), their length, the version
    // and bitmap table of the library they came from, owner library number
    // (kept as a number: the owner may be dropped before the sharer), name
    // key (0 when taken from an earlier library).
    tSharedRef<tSharedRef<uint8_t>> mDefinitionBytes;
    tSharedRef<int32_t> mDefinitionSizes;
    tSharedRef<int16_t> mDefinitionVersions;
    tSharedRef<tSharedRef<int16_t>> mDefinitionBitmapTables;
    tSharedRef<int32_t> mDefinitionBitmapCounts;  // length of each bitmap table
    tSharedRef<int16_t> mDefinitionOwners;
    tSharedRef<uint32_t> mDefinitionKeys;
    uint32_t mBlockArrayCount = 0;
    tSharedRef<tBlockArray> mBlockArrays;
    uint32_t mSearchIndexCount = 0;
    tSharedRef<tSearchIndexEntry> mSearchIndexes;
    uint32_t mIndexDataBase = 0;
    uint32_t mPlaceTableCount = 0;
    uint32_t mPlaceTableFirst = 0;
    uint32_t mPlaceTableData = 0;
    uint32_t mPlaceTableStart = 0;  // position of the place table's offset table
    uint32_t mTableCData = 0;
    uint32_t mTableBEnd = 0;
    uint32_t mHighwayCount = 0;
    uint32_t mHighwayOffsets = 0;     // position of the highway offsets
    uint32_t mPostalCodeStart = 0;    // position of the postal-code offsets
    uint32_t mPostalCodeCount = 0;
    uint32_t mPostalCodeData = 0;
    int32_t mFileId = -1;
    tString mFileName;
    int16_t mLibraryNumber = 0;
    uint8_t mFlaggedLine = 0;
    uint8_t mBackgroundMap = 0;
    int16_t mSearchRecordSize = 0;
    uint8_t mBuiltInMap = 0;
    uint8_t mBuiltInStorage = 0;

    // Reads the fixed header and the header block and checks the header sum
    // and the header-block CRC (with the block-array list offset adjusted
    // where the CRC rule holds); false when either fails or the header
    // block runs past the end of the stream.
    bool ReadCheckedHeaders(tFileStream& s);

private:
    bool ReadFixedHeader(tFileStream& s, uint32_t& sum);
    bool ReadHeaderBlock(tFileStream& s);
    bool ReadSearchIndexList(tFileStream& s);
    bool SettleSearchIndexes(tFileStream& s);
    void SettleTables(tFileStream& s);
    void DropDefinitions();
    // Takes definition c from an earlier library of the list with the same
    // name key; true when one was found.
    bool ShareDefinition(int32_t c, uint32_t key);
};

// Empties the definition cache (every reload of the library list).
void MV7ClearDefinitionCache();
// Starts a new load of the library list: no bitmap keys are registered.
void MV7ResetBitmapRegistry();

// Search record size for a library version: 8 below 4, 6 up to 7, then 39.
[[nodiscard]] int16_t MV7SearchRecordSize(uint16_t version);
