// The resource manager: the one owner of what the drawing code shares. It
// holds the 256-entry palette (written through to the LCD), the colour map
// that turns stored bitmap pixels into palette indices, four colour schemes,
// the shade table and the shaded copies of the palette, nine dynamic palette
// entries for computed fill colours, the display surfaces and the
// video-memory budget they are carved from, and 100 bitmap sets of icons and
// patterns.
//
// Palette layout: 0..30 fixed colours (0..15 the sixteen standard colours),
// 31..39 dynamic colours, 40..167 shaded copies of 0..39 and 168..255, and
// 168..255 further fixed colours. One range of entries can be reserved by
// another owner (the raster charts, whose file colours start at 22): the
// manager then never writes those entries, the dynamic colours skip them and
// the shaded copies move past them (see RebuildShades), so both the owner's
// colours and the shades of the remaining colours survive every change of
// the display settings.
//
// Locking: operations that say "under the lock" take the manager's lock,
// which is recursive. Drawing code reads the shade table, the colour map
// and the scheme rows without it.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/counted_handle.h"
#include "foundation/shared_ref.h"
#include "kernel/sync.h"
#include "graphics/bitmap_slot.h"
#include "graphics/palette_bitmap.h"

class tGraphicsContext;

inline constexpr int32_t kBitmapSetCount = 100;
inline constexpr int32_t kIconIdBase = 10000;    // icon ids 10000 + k go through the index table
inline constexpr int32_t kNoIcon = 20000;        // "no icon", and an unmapped index entry
inline constexpr int32_t kSchemeEntryCount = 100;
inline constexpr int32_t kSchemeCount = 4;       // 0..2 built in, 3 the user's
inline constexpr int32_t kVideoMemoryBudget = 6160384;
inline constexpr int32_t kSharedBufferBytes = 393216;
inline constexpr int32_t kSharedMaskWords = 12882;
inline constexpr int32_t kFirstDynamicColour = 31;
inline constexpr int32_t kDynamicColourCount = 9;
inline constexpr int32_t kFirstShadeEntry = 40;
inline constexpr int32_t kShadeEntryCount = 128;

// Surface kinds (CreateSurface).
enum : int32_t {
    kSurfaceOwn = 0,          // its own block
    kSurfaceLcdBank = 1,      // asked of the LCD, which has none: always fails
    kSurfaceOwnAlternate = 2, // as 0
    kSurfaceShared = 3,       // the shared full-screen buffer and mask
    kSurfaceLcd = 4,          // the LCD's frame buffer itself
};

// One item of a bitmap set. Copies share the pixel blocks.
struct tBitmapSetItem {
    tBitmapSlot image;          // palette indices; empty = empty item
    tPaletteBitmap source;      // scheme-entry pixels of a schemed item, else empty
    int16_t hotSpotX = 0;
    int16_t hotSpotY = 0;
    uint8_t keyColour = 254;
    uint8_t unused = 0;
    uint16_t checksum = 0;
};

// One of the 100 bitmap sets.
struct tBitmapSetRow {
    int16_t itemCount = 0;
    tSharedRef<tBitmapSetItem> items;
    int16_t indexCount = 0;
    tSharedRef<int32_t> indexTable;   // item numbers; kNoIcon = none
};

// The display description read by the sonar: {1, 64, 640, 480, 10, 16, 1.0}.
struct tDisplayDescription {
    int16_t values[6] = {1, 64, 640, 480, 10, 16};
    double scale = 1.0;
};

// An icon resolved for drawing.
struct tResolvedIcon {
    tBitmapSlot image;
    int16_t hotSpotX = 0;
    int16_t hotSpotY = 0;
    uint8_t keyColour = 254;
};

class tResourceManager {
public:
    // Fills the colour map, writes palette entries 0..63 to the LCD, selects
    // colour-map bank 0 and scheme 0.
    tResourceManager();
    ~tResourceManager();
    tResourceManager(const tResourceManager&) = delete;
    tResourceManager& operator=(const tResourceManager&) = delete;

    // ---- palette ---------------------------------------------------------
    // Map entry n := n; LCD palette entry n := (r, g, b). No lock.
    void PaletteSetEntry(int32_t n, uint8_t r, uint8_t g, uint8_t b);
    // From the LCD palette, under the lock; returns 0.
    int32_t PaletteGetEntry(int32_t n, uint8_t& r, uint8_t& g, uint8_t& b);
    // Stores the flag, passes it to the LCD and commits, under the lock.
    void SetPaletteMode(uint8_t flag);
    // The same with the inverted flag (0 becomes 1, anything else 0).
    void TogglePaletteMode();
    [[nodiscard]] uint8_t GetPaletteMode() const { return mPaletteFlag; }
    void CommitPalette();
    // The second palette byte (never written, so 0).
    [[nodiscard]] uint8_t GetDisplayFlag() const { return mSecondFlag; }
    // Only bank 0 exists: 0 selects it; any other bank gives 1.
    int32_t SetColourMapBank(int32_t bank);
    // The selected bank when one is selected and bank is not above 0, result
    // 0; otherwise 2.
    int32_t GetColourMapBank(int32_t& bank) const;
    [[nodiscard]] const uint8_t* ColourMap() const { return mColourMapInUse; }
    // ((r + g + b) / 3 x 256) / 255.
    [[nodiscard]] static int32_t ColorAverageGray(int32_t r, int32_t g, int32_t b);

    // ---- colour schemes, shading, dynamic colours -------------------------
    // Palette index of entry 0..99 of the current scheme (0 for another
    // entry), under the lock; status 0, or 1 for an entry outside 0..99.
    int32_t GetSchemeColour(int32_t entry, uint8_t& index);
    [[nodiscard]] int32_t ColourScheme() const { return mScheme; }
    // The first min(count, 100) bytes become scheme row 3.
    void SetUserScheme(const uint8_t* bytes, int32_t count);
    [[nodiscard]] const uint8_t* SchemeRow(int32_t scheme) const { return mSchemes[static_cast<size_t>(scheme & 3)].data(); }
    // Palette index -> index of its shaded copy (read without the lock).
    [[nodiscard]] const uint8_t* ShadeTable() const { return mShadeTable.data(); }
    [[nodiscard]] int32_t ShadeWeight() const { return mShadeWeight; }
    // The dynamic entry (31..39) holding exactly (r, g, b): an entry already
    // holding it, else the next in turn, which is set to it and gets its
    // shaded copy. Under the lock.
    // Reserved entries are skipped; when all nine are reserved the nearest
    // fixed colour (0..30, 168..255) is the answer and nothing is written.
    uint8_t DynamicColour(uint8_t r, uint8_t g, uint8_t b);
    // Under the lock: entries first..end-1 (cut to 0..256) belong to another
    // owner from now on, in place of any range reserved before (first ==
    // end reserves nothing); the shade table and the shaded copies are
    // rebuilt around them. A reserved entry is shaded to the shaded copy
    // nearest its darkened colour.
    void ReservePaletteEntries(int32_t first, int32_t end);
    [[nodiscard]] bool Reserved(int32_t n) const;
    // Under the lock: a scheme 0..3 other than the current one becomes
    // current and the schemed bitmaps are translated again; the shade weight
    // (cut to 0..128) rebuilds the shade table and the shaded copies; the
    // contrast (unless -1) and the brightness go to the LCD; a brightness
    // that differs from one applied before sets palette mode 1.
    void ApplyDisplaySettings(int16_t contrast, int16_t brightness, int16_t shadeWeight, int32_t scheme);
    // Returns 0.
    int32_t GetDisplayDescription(tDisplayDescription& out);

    // ---- surfaces ----------------------------------------------------------
    // Makes a surface of the packed size from the video-memory budget; kinds
    // above. Under the lock, out is emptied first. Result 0 when out holds
    // the new context (a fresh handle), 1 when nothing was made: no size, an
    // exhausted budget (logged as "Heap Size too small: %i // %i "), no
    // memory, kind 1, an unknown kind, a kind-3 surface larger than the
    // shared buffer or mask, or a kind-4 surface without an LCD frame buffer
    // or larger than it.
    int32_t CreateSurface(uint32_t size, bool withMask, int32_t kind, tCountedHandle& out);
    // Width and height of the surface (packed), result 0; (-1, -1) and 1
    // when the handle holds no context.
    int32_t GetSurfaceSize(const tCountedHandle& surface, uint32_t& size);
    // Bytes of the budget in use.
    [[nodiscard]] int32_t VideoMemoryInUse() const { return mVideoMemoryInUse; }
    // Called by a context's destructor: gives its cost back, under the lock.
    void ReturnSurfaceCost(int32_t cost);

    // ---- bitmap sets -------------------------------------------------------
    // Grows row 0..99 to at least slots items and indexCount index entries
    // (new entries kNoIcon). 0, or 1 for a bad row, 4 when the heap is out.
    int32_t BitmapSetReserve(int32_t row, int32_t slots, int32_t indexCount);
    // Maps icon id 10000 + n of the row to column: 3 bad row, 2 column
    // outside the row's items, 1 id outside the index table, else 0.
    int32_t BitmapSetIndex(int32_t row, int32_t column, int32_t iconId);
    // Stores a bitmap of palette indices, translated through the colour map
    // once; hotSpot packs x (low) and y (high 16 bits). 0; 1 bad column; 2
    // bad row; an empty bitmap returns 0 and changes nothing. Other items of
    // equal content then share the new pixel block, each keeping its own hot
    // spot.
    int32_t BitmapSetStore(int32_t row, int32_t column, const tPaletteBitmap& bitmap, uint32_t hotSpot);
    // Stores a bitmap whose pixels are scheme entries: the item keeps it as
    // its source and its image follows the colour scheme. Results as above.
    int32_t BitmapSetStoreSchemed(int32_t row, int32_t column, const tPaletteBitmap& source, uint32_t hotSpot);
    // The item's image size: 0; 1 (0, 0) bad column or empty item; 2 (0, 0)
    // bad row.
    int32_t GetBitmapSlotSize(int32_t row, int32_t column, uint32_t& size);
    // Copy of the item's source: 0; 1 no source or bad column; 2 bad row.
    int32_t GetBitmapSource(int32_t row, int32_t column, tPaletteBitmap& out);
    // Item count and index count := 0, items and index table released. A row
    // outside 0..99 is ignored.
    void ClearBitmapSet(int32_t row);
    // Row 0..99, or null.
    [[nodiscard]] const tBitmapSetRow* BitmapSet(int32_t row) const;
    // Under the lock: the item that icon (item index, 10000 + index-table
    // entry, or 20000) names in set, with a reference to its image. False
    // when it names nothing or the item is empty.
    bool ResolveIcon(const tBitmapSetRow* set, int32_t icon, tResolvedIcon& out);
    // Under the lock: the image of item n of set for a fill pattern, with
    // the rule of tGraphicsContext::SetFillPattern. False = leave the
    // pattern as it is.
    bool FillPatternImage(const tBitmapSetRow* set, int32_t n, tBitmapSlot& out);

    // ---- the lock ------------------------------------------------------------
    // Recursive. Reference counts change inside it (under the kernel lock),
    // never the other way round.
    void Lock();
    void Unlock();

private:
    struct tLockGuard;

    tBitmapSetRow* Row(int32_t row);
    void AssignShadeEntries();
    void RebuildShades();
    void ShadeEntry(int32_t source, int32_t target, const uint8_t base[3]);
    void ShadeSource(int32_t source, const uint8_t base[3]);
    void ShadeBase(uint8_t base[3]);
    int32_t NearestEntry(bool shadeCopies, const uint8_t rgb[3]) const;
    void ShareEqualItems(const tBitmapSetItem& stored, const tBitmapSetItem* storedSlot);
    bool TranslateSchemed(tBitmapSetItem& item);
    const tBitmapSetItem* FindTranslated(const tBitmapSetItem& item, int32_t row, int32_t index) const;
    bool EnsureSharedBuffers();
    int32_t CreateContext(uint32_t size, bool withMask, int32_t kind, tSharedRef<tGraphicsContext>& out);

    std::array<uint8_t, 256> mColourMap{};
    const uint8_t* mColourMapInUse = nullptr;
    int32_t mBrightnessCopy = 0;
    bool mBrightnessApplied = false;
    std::array<tBitmapSetRow, kBitmapSetCount> mSets;
    uint8_t mPaletteFlag = 0;
    uint8_t mSecondFlag = 0;
    int32_t mVideoMemoryInUse = 0;
    int32_t mScheme = 0;
    tSharedRef<uint8_t> mFourBytes;
    int32_t mColourMapBank = 0;

    std::array<uint8_t, 256> mShadeTable{};
    int32_t mShadeWeight = 0;
    std::array<std::array<uint8_t, 3>, kDynamicColourCount> mDynamic{};
    std::array<bool, kDynamicColourCount> mDynamicUsed{};
    int32_t mNextDynamic = kFirstDynamicColour;
    int32_t mReservedFirst = 0;
    int32_t mReservedEnd = 0;
    bool mShadesBuilt = false;
    std::array<int16_t, 256> mShadeTargetOf{};  // own shaded copy of an entry, -1 none
    std::array<int16_t, 256> mShadeSourceOf{};  // source of a shaded copy, -1 not a copy
    std::array<std::array<uint8_t, kSchemeEntryCount>, kSchemeCount> mSchemes{};
    tSharedRef<uint8_t> mSharedBuffer;
    tSharedRef<uint32_t> mSharedMask;
    tDisplayDescription mDescription;
    tMutex mLock;
};

// Deleter for plain heap blocks (pixel blocks, byte arrays) handed to
// RefRelease: frees the block.
void DeletePlainBlock(void* block);

// The system's one resource manager, made on first use.
[[nodiscard]] tResourceManager& ResourceManager();
