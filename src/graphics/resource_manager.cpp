/*
 * Keeps the palette, the colour schemes, the shaded copies of palette entries, the video-memory
 * budget and the sets of stored bitmaps. Palette writes pass through PaletteSetEntry, which opens
 * the entry in the colour map and keeps its shaded copy current. ApplyDisplaySettings switches the
 * scheme, translates schemed images again and rebuilds the shades; before its first run palette
 * writes refresh no copies. Rows must be grown by BitmapSetReserve before anything is stored in
 * them. Operations that hold the lock call others that take it again, so the mutex must allow
 * nesting by its holder.
 */
#include "graphics/resource_manager.h"

#include <algorithm>
#include <cstring>

#include "graphics/graphics_context.h"
#include "graphics/lcd_port.h"
#include "kernel/debug_log.h"

namespace {

// Palette entries 0..63 written at construction.
constexpr uint8_t kInitialPalette[64][3] = {
    {0, 0, 0},       {0, 0, 128},     {0, 128, 0},     {0, 128, 128},   {128, 0, 0},     {128, 0, 128},
    {128, 128, 0},   {192, 192, 192}, {128, 128, 128}, {0, 0, 255},     {0, 255, 0},     {0, 255, 255},
    {255, 0, 0},     {255, 0, 255},   {255, 255, 0},   {255, 255, 255}, {140, 200, 255}, {188, 238, 183},
    {255, 200, 200}, {255, 128, 0},   {255, 230, 150}, {255, 255, 192}, {224, 255, 176}, {255, 255, 96},
    {208, 208, 64},  {128, 255, 96},  {0, 0, 64},      {0, 64, 0},      {128, 115, 70},  {64, 64, 0},
    {64, 0, 0},      {255, 255, 255}, {255, 255, 255}, {240, 255, 255}, {224, 255, 255}, {208, 255, 255},
    {192, 255, 255}, {192, 255, 240}, {192, 255, 224}, {192, 255, 208}, {192, 255, 192}, {144, 192, 208},
    {96, 128, 224},  {48, 64, 240},   {0, 0, 255},     {64, 0, 192},    {128, 0, 128},   {192, 0, 64},
    {255, 0, 0},     {255, 64, 0},    {255, 128, 0},   {255, 192, 0},   {255, 255, 0},   {192, 255, 0},
    {128, 255, 0},   {64, 255, 0},    {0, 255, 0},     {0, 224, 0},     {0, 192, 0},     {0, 160, 0},
    {0, 128, 0},     {0, 96, 0},      {0, 64, 0},      {0, 0, 0},
};

// Indexed by role, giving a palette index. Role 6 doubles as the colour that shading blends
// toward, and role 0 stands in for source bytes above 99 in TranslateSchemed.
constexpr std::array<uint8_t, kSchemeEntryCount> kScheme0 = {
    255, 15, 0, 7, 8, 15, 7, 0, 15, 15, 1, 14, 0, 15, 8,  8, 15, 8, 7, 7,  8, 7, 0,  15, 7,
    8,   12, 15, 15, 0, 7, 9, 10, 12, 1, 1, 0, 7, 15, 7, 0, 5,  13, 12, 4, 2, 2, 19, 16, 16,
    9,   9, 20, 19, 8, 9, 6, 16, 13, 17, 4, 4, 14, 0, 16, 0, 15, 15, 0, 0, 12, 1, 15, 0, 12,
    3,   12, 12, 15, 0, 15, 6, 14, 9, 1, 0, 7, 0, 0, 0, 10, 2, 14, 6, 12, 4, 0, 1, 4, 4,
};

constexpr std::array<uint8_t, kSchemeEntryCount> kScheme2 = {
    255, 15, 0, 7, 8, 0, 0, 15, 0, 15, 9, 14, 0, 15, 8, 8, 255, 7, 7, 8, 8, 7, 0, 15, 7,
    8,   12, 15, 0, 0, 7, 9, 10, 12, 9, 9, 12, 0, 0, 7, 0, 5, 13, 12, 4, 2, 2, 19, 26, 16,
    1,   9, 20, 19, 8, 9, 6, 16, 13, 17, 4, 4, 14, 0, 16, 0, 15, 15, 0, 0, 12, 9, 15, 15, 12,
    11,  12, 12, 0, 15, 0, 12, 10, 10, 12, 15, 7, 15, 0, 15, 10, 2, 14, 6, 12, 4, 15, 1, 4, 4,
};

constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}

// The sum wraps at 65536 and ignores byte order, so {1, 2} and {2, 1} both give 3. It can rule out
// equality but not prove it, which is why ShareEqualItems goes on to compare the bytes.
uint16_t ByteSum(const uint8_t* p, uint32_t n)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += p[i];
    return static_cast<uint16_t>(sum);
}

// Holds the manager's lock for a scope.
}  // namespace

// Unlocks on each return path. Guards nest: TogglePaletteMode holds one while SetPaletteMode takes
// another, so MutexLock has to let the thread that holds the mutex in again.
struct tResourceManager::tLockGuard {
    explicit tLockGuard(tResourceManager& m) : manager(m) { manager.Lock(); }
    ~tLockGuard() { manager.Unlock(); }
    tLockGuard(const tLockGuard&) = delete;
    tLockGuard& operator=(const tLockGuard&) = delete;
    tResourceManager& manager;
};

tResourceManager::tResourceManager()
{
    // Entries 64..252 map to 0 until PaletteSetEntry gives them a colour; 0..63 and 253..255 map
    // to themselves. An image stored while entry 100 is unset therefore gets 0 where it held 100.
    for (int i = 0; i < 256; ++i) mColourMap[static_cast<size_t>(i)] = (i >= 64 && i <= 252) ? 0 : static_cast<uint8_t>(i);
    for (int i = 0; i < 256; ++i) mShadeTable[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    AssignShadeEntries();
    for (int n = 0; n < 64; ++n) PaletteSetEntry(n, kInitialPalette[n][0], kInitialPalette[n][1], kInitialPalette[n][2]);
    mColourMapBank = 0;
    mColourMapInUse = mColourMap.data();
    mFourBytes = tSharedRef<uint8_t>::NewArray(4);
    mSchemes[0] = kScheme0;
    mSchemes[1] = kScheme0;
    // Scheme 1 differs from scheme 0 in four roles. Role 6 moves from palette entry 7 to 15, so
    // its shades blend toward entry 15.
    mSchemes[1][1] = 7;
    mSchemes[1][6] = 15;
    mSchemes[1][16] = 255;
    mSchemes[1][37] = 15;
    mSchemes[2] = kScheme2;
    mSchemes[3] = kScheme0;
    mScheme = 0;
    mPaletteFlag = 0;
    mVideoMemoryInUse = 0;
}

tResourceManager::~tResourceManager() = default;

void tResourceManager::Lock()
{
    MutexLock(mLock);
}

void tResourceManager::Unlock()
{
    MutexUnlock(mLock);
}

// ---- palette -----------------------------------------------------------------

void tResourceManager::PaletteSetEntry(int32_t n, uint8_t r, uint8_t g, uint8_t b)
{
    n &= 0xFF;
    // Images translated from now on keep index n; those translated while the entry was closed keep
    // their 0.
    mColourMap[static_cast<size_t>(n)] = static_cast<uint8_t>(n);
    LcdPort().fillPaletteRamp(Rgb(r, g, b), Rgb(r, g, b), n, n);
    // A colour with a shaded copy of its own keeps the copy in step, so that
    // a pop-up's shading over colours set after the shades were built (the
    // sonar's, a chart's) shows them, not what the entry held before.
    if (!mShadesBuilt) return;
    // The copies are blends toward this colour, so refreshing a single one would leave the others
    // on the old base.
    if (n == mSchemes[static_cast<size_t>(mScheme)][6]) {
        RebuildShades();  // the shading's base colour itself
        return;
    }
    // ShadeEntry calls back into this method to write the copy. Copies lie in 40..167 and are not
    // sources themselves, so the nested call finds -1 here and ends.
    const int32_t target = mShadeTargetOf[static_cast<size_t>(n)];
    if (target >= 0) {
        uint8_t base[3];
        ShadeBase(base);
        ShadeEntry(n, target, base);
    }
}

int32_t tResourceManager::PaletteGetEntry(int32_t n, uint8_t& r, uint8_t& g, uint8_t& b)
{
    tLockGuard guard(*this);
    LcdPort().getPaletteEntry(n & 0xFF, &r, &g, &b);
    return 0;
}

void tResourceManager::SetPaletteMode(uint8_t flag)
{
    tLockGuard guard(*this);
    mPaletteFlag = flag;
    LcdPort().setPaletteMode(flag);
    LcdPort().paletteCommit();
}

void tResourceManager::TogglePaletteMode()
{
    tLockGuard guard(*this);
    // A non-zero flag counts as on, so 5 toggles to 0 and the next call gives 1. The lock spans
    // the read of the flag and its change, so two threads toggling at once both take effect.
    SetPaletteMode(mPaletteFlag == 0 ? 1 : 0);
}

void tResourceManager::CommitPalette()
{
    tLockGuard guard(*this);
    LcdPort().paletteCommit();
}

int32_t tResourceManager::SetColourMapBank(int32_t bank)
{
    if (bank != 0) return 1;
    mColourMapBank = 0;
    mColourMapInUse = mColourMap.data();
    return 0;
}

int32_t tResourceManager::GetColourMapBank(int32_t& bank) const
{
    if (mColourMapBank >= 0 && bank <= 0) {
        bank = mColourMapBank;
        return 0;
    }
    return 2;
}

// Integer steps truncate: (10, 20, 31) averages to 20, then 20 x 256 / 255 gives 20. Full white
// gives 255 x 256 / 255 = 256, so the result does not fit a byte at that end.
int32_t tResourceManager::ColorAverageGray(int32_t r, int32_t g, int32_t b)
{
    return ((r + g + b) / 3 * 256) / 255;
}

// ---- schemes, shading, dynamic colours -------------------------------------------

int32_t tResourceManager::GetSchemeColour(int32_t entry, uint8_t& index)
{
    tLockGuard guard(*this);
    if (entry < 0 || entry >= kSchemeEntryCount) {
        index = 0;
        return 1;
    }
    index = mSchemes[static_cast<size_t>(mScheme)][static_cast<size_t>(entry)];
    return 0;
}

// Changes the table bytes alone: a count below 100 leaves the later roles as they were, and
// surplus bytes are ignored. Schemed images are translated again when ApplyDisplaySettings changes
// to another scheme, not here.
void tResourceManager::SetUserScheme(const uint8_t* bytes, int32_t count)
{
    if (bytes == nullptr || count <= 0) return;
    tLockGuard guard(*this);
    std::memcpy(mSchemes[3].data(), bytes, static_cast<size_t>(std::min(count, kSchemeEntryCount)));
}

// Palette entry target := weight x source + (128 - weight) x base, / 128.
void tResourceManager::ShadeEntry(int32_t source, int32_t target, const uint8_t base[3])
{
    uint8_t rgb[3];
    LcdPort().getPaletteEntry(source, &rgb[0], &rgb[1], &rgb[2]);
    uint8_t out[3];
    for (int k = 0; k < 3; ++k) {
        // With weight 64, source (255, 0, 0) and base (192, 192, 192) the copy is (223, 96, 96).
        // Weight 128 keeps the source colour and 0 gives the base; within 0..128 the result stays
        // in a byte.
        out[k] = static_cast<uint8_t>((mShadeWeight * rgb[k] + (128 - mShadeWeight) * base[k]) / 128);
    }
    PaletteSetEntry(target, out[0], out[1], out[2]);
    mShadeTable[static_cast<size_t>(source)] = static_cast<uint8_t>(target);
    // A copy shades to itself, so shading the same area twice leaves it as it was after the first
    // time.
    mShadeTable[static_cast<size_t>(target)] = static_cast<uint8_t>(target);
}

bool tResourceManager::Reserved(int32_t n) const
{
    return n >= mReservedFirst && n < mReservedEnd;
}

void tResourceManager::ShadeBase(uint8_t base[3])
{
    const uint8_t baseIndex = mSchemes[static_cast<size_t>(mScheme)][6];
    LcdPort().getPaletteEntry(baseIndex, &base[0], &base[1], &base[2]);
}

// The entry that is not reserved and is a shaded copy (shadeCopies) or a
// fixed colour (0..30, 168..255), whose colour lies nearest rgb; -1 when
// there is none.
int32_t tResourceManager::NearestEntry(bool shadeCopies, const uint8_t rgb[3]) const
{
    int32_t best = -1;
    int32_t bestDistance = 0;
    for (int32_t n = 0; n < 256; ++n) {
        if (Reserved(n)) continue;
        // A shaded copy is recognised by having a source. The fixed colours are found by leaving
        // out 31..167, where the dynamic and the shade entries lie.
        if (shadeCopies ? mShadeSourceOf[static_cast<size_t>(n)] < 0
                        : n >= kFirstDynamicColour && n < kFirstShadeEntry + kShadeEntryCount) {
            continue;
        }
        uint8_t c[3];
        LcdPort().getPaletteEntry(n, &c[0], &c[1], &c[2]);
        int32_t d = 0;
        // Squared distance over the three channels, at most 3 x 255 x 255 = 195075; no root is
        // needed since only the order counts.
        for (int k = 0; k < 3; ++k) d += (c[k] - rgb[k]) * (c[k] - rgb[k]);
        if (best < 0 || d < bestDistance) {
            best = n;
            bestDistance = d;
        }
    }
    return best;
}

// The shaded copy of source: its own entry when it has one, otherwise the
// shaded copy nearest in colour (the source itself when there is none).
void tResourceManager::ShadeSource(int32_t source, const uint8_t base[3])
{
    const int32_t target = mShadeTargetOf[static_cast<size_t>(source)];
    if (target >= 0) {
        ShadeEntry(source, target, base);
        return;
    }
    uint8_t rgb[3];
    LcdPort().getPaletteEntry(source, &rgb[0], &rgb[1], &rgb[2]);
    uint8_t wanted[3];
    for (int k = 0; k < 3; ++k) {
        wanted[k] = static_cast<uint8_t>((mShadeWeight * rgb[k] + (128 - mShadeWeight) * base[k]) / 128);
    }
    const int32_t nearest = NearestEntry(true, wanted);
    // No palette entry is written here, so the choice does not follow a later change of the source
    // colour by itself; RebuildShades or a new call renews it.
    mShadeTable[static_cast<size_t>(source)] = static_cast<uint8_t>(nearest >= 0 ? nearest : source);
}

// Sources 0..39 and 168..255 take the shade entries 40..167 in turn. Entries
// reserved by another owner are neither written nor shaded copies: the
// sources after them move up to the next free entries, and a source left
// without an entry (or itself reserved) shades to the nearest copy. Without
// a reservation source k < 40 goes to 40 + k and source k >= 168 to k - 128.
void tResourceManager::AssignShadeEntries()
{
    mShadeTargetOf.fill(-1);
    mShadeSourceOf.fill(-1);
    int32_t target = kFirstShadeEntry;
    for (int32_t k = 0; k < kShadeEntryCount; ++k) {
        // k runs 0..127: 39 gives source 39, 40 gives 168 and 127 gives 255.
        const int32_t source = k < kFirstShadeEntry ? k : k + kShadeEntryCount;
        // A reserved source uses up no target, so the next source takes the place it would have
        // had.
        if (Reserved(source)) continue;
        while (target < kFirstShadeEntry + kShadeEntryCount && Reserved(target)) ++target;
        // The remaining sources keep -1. With 40..49 reserved, source 0 goes to 50, source 245 to
        // 167, and 246..255 get no entry.
        if (target == kFirstShadeEntry + kShadeEntryCount) break;
        mShadeTargetOf[static_cast<size_t>(source)] = static_cast<int16_t>(target);
        mShadeSourceOf[static_cast<size_t>(target)] = static_cast<int16_t>(source);
        ++target;
    }
}

void tResourceManager::RebuildShades()
{
    AssignShadeEntries();
    mShadesBuilt = true;
    uint8_t base[3];
    ShadeBase(base);
    for (int32_t n = 0; n < 256; ++n) {
        // Entries that are not copies go back to identity, which clears mappings left from an
        // earlier assignment; ShadeEntry and ShadeSource then overwrite those that do shade.
        if (mShadeSourceOf[static_cast<size_t>(n)] < 0) mShadeTable[static_cast<size_t>(n)] = static_cast<uint8_t>(n);
    }
    for (int32_t k = 0; k < kShadeEntryCount; ++k) {
        const int32_t source = k < kFirstShadeEntry ? k : k + kShadeEntryCount;
        if (mShadeTargetOf[static_cast<size_t>(source)] >= 0) ShadeEntry(source, mShadeTargetOf[static_cast<size_t>(source)], base);
    }
    // Sources without an own copy, reserved entries among them, last: their
    // nearest copy is chosen among the finished ones.
    for (int32_t n = 0; n < 256; ++n) {
        if (mShadeSourceOf[static_cast<size_t>(n)] >= 0 || mShadeTargetOf[static_cast<size_t>(n)] >= 0) continue;
        // Shade entries that are neither reserved nor in use keep identity. With sources 0..9
        // reserved, for example, 118 copies fill 40..157 and 158..167 stay idle.
        if (n >= kFirstShadeEntry && n < kFirstShadeEntry + kShadeEntryCount && !Reserved(n)) continue;
        ShadeSource(n, base);
    }
}

void tResourceManager::ReservePaletteEntries(int32_t first, int32_t end)
{
    tLockGuard guard(*this);
    first = std::clamp<int32_t>(first, 0, 256);
    // end is held at or above first, so a reversed range such as (20, 10) counts as empty, and so
    // does (300, 400), which clamps to 256, 256. Empty ranges are then stored as 0, 0 so that they
    // compare equal.
    end = std::clamp<int32_t>(end, first, 256);
    if (first == end) first = end = 0;
    if (first == mReservedFirst && end == mReservedEnd) return;
    mReservedFirst = first;
    mReservedEnd = end;
    for (int32_t i = 0; i < kDynamicColourCount; ++i) {
        // The remembered colour is forgotten, so DynamicColour will not hand out an index that now
        // belongs to another owner.
        if (Reserved(kFirstDynamicColour + i)) mDynamicUsed[static_cast<size_t>(i)] = false;
    }
    // Before display settings were first applied there are no shaded copies
    // to move, only their places.
    if (mShadesBuilt) {
        RebuildShades();
    } else {
        AssignShadeEntries();
    }
}

uint8_t tResourceManager::DynamicColour(uint8_t r, uint8_t g, uint8_t b)
{
    tLockGuard guard(*this);
    for (int32_t i = 0; i < kDynamicColourCount; ++i) {
        const auto& d = mDynamic[static_cast<size_t>(i)];
        if (mDynamicUsed[static_cast<size_t>(i)] && d[0] == r && d[1] == g && d[2] == b) {
            return static_cast<uint8_t>(kFirstDynamicColour + i);
        }
    }
    const int32_t last = kFirstDynamicColour + kDynamicColourCount - 1;
    int32_t e = -1;
    // Entries are handed out in a ring. Once it has gone round, an old entry is overwritten, so an
    // index returned earlier then shows the new colour. The count of tries ends the search when
    // the whole ring is reserved.
    for (int32_t tries = 0; tries < kDynamicColourCount && e < 0; ++tries) {
        const int32_t candidate = mNextDynamic;
        mNextDynamic = candidate == last ? kFirstDynamicColour : candidate + 1;
        if (!Reserved(candidate)) e = candidate;
    }
    if (e < 0) {
        // Every dynamic entry belongs to another owner: the nearest fixed
        // colour stands in.
        const uint8_t wanted[3] = {r, g, b};
        const int32_t nearest = NearestEntry(false, wanted);
        return static_cast<uint8_t>(nearest < 0 ? 0 : nearest);
    }
    PaletteSetEntry(e, r, g, b);
    uint8_t base[3];
    ShadeBase(base);
    // PaletteSetEntry refreshes a copy only after the shades were built and only for an entry with
    // a copy of its own; this call covers the other cases, so the new colour has a shade at once.
    ShadeSource(e, base);
    const size_t slot = static_cast<size_t>(e - kFirstDynamicColour);
    mDynamic[slot] = {r, g, b};
    mDynamicUsed[slot] = true;
    return static_cast<uint8_t>(e);
}

void tResourceManager::ApplyDisplaySettings(int16_t contrast, int16_t brightness, int16_t shadeWeight, int32_t scheme)
{
    tLockGuard guard(*this);
    if (scheme >= 0 && scheme < kSchemeCount && scheme != mScheme) {
        mScheme = scheme;
        // Translate every schemed item again; items that shared one source
        // block share the new image too.
        for (int32_t ri = 0; ri < kBitmapSetCount; ++ri) {
            tBitmapSetRow& row = mSets[static_cast<size_t>(ri)];
            for (int32_t i = 0; i < row.itemCount; ++i) {
                tBitmapSetItem& item = row.items[i];
                if (item.source.Empty()) continue;
                // The loops run in the order FindTranslated searches, so an item found there has
                // already been handled for the new scheme. Without this, items that shared one
                // image would each get a block of their own.
                const tBitmapSetItem* done = FindTranslated(item, ri, i);
                if (done != nullptr) {
                    item.image = done->image;
                } else {
                    (void)TranslateSchemed(item);
                }
            }
        }
    }
    mShadeWeight = std::clamp<int32_t>(shadeWeight, 0, 128);
    RebuildShades();
    // -1 leaves the contrast as it is; brightness has no such value.
    if (contrast != -1) LcdPort().setContrast(contrast);
    LcdPort().setBrightness(brightness);
    // The first call has nothing to compare with and does not touch the palette mode. Calls with
    // 50, 50 and 60 set it to 1 at the third alone.
    const bool changed = mBrightnessApplied && brightness != mBrightnessCopy;
    mBrightnessCopy = brightness;
    mBrightnessApplied = true;
    if (changed) SetPaletteMode(1);
}

int32_t tResourceManager::GetDisplayDescription(tDisplayDescription& out)
{
    tLockGuard guard(*this);
    out = mDescription;
    return 0;
}

// ---- surfaces ------------------------------------------------------------------------

bool tResourceManager::EnsureSharedBuffers()
{
    // Made at first need and kept. If one allocation fails, the other block stays and a later call
    // tries again for the missing one.
    if (!mSharedBuffer) mSharedBuffer = tSharedRef<uint8_t>::NewArray(kSharedBufferBytes);
    if (!mSharedMask) mSharedMask = tSharedRef<uint32_t>::NewArray(kSharedMaskWords);
    return mSharedBuffer && mSharedMask;
}

// Counterpart of the charge in CreateContext: pass back the amount stored in the context's cost,
// once per surface, or the budget drifts.
void tResourceManager::ReturnSurfaceCost(int32_t cost)
{
    tLockGuard guard(*this);
    mVideoMemoryInUse -= cost;
}

int32_t tResourceManager::CreateSurface(uint32_t size, bool withMask, int32_t kind, tCountedHandle& out)
{
    tLockGuard guard(*this);
    // out loses its old handle even when the request is refused below.
    out = tCountedHandle();
    tSharedRef<tGraphicsContext> context;
    if (CreateContext(size, withMask, kind, context) != 0) return 1;
    tCountedHandle handle;
    if (handle.Bind(tSharedRef<tCountedObject>(context)) != 0) return 1;
    out = handle;
    return 0;
}

int32_t tResourceManager::GetSurfaceSize(const tCountedHandle& surface, uint32_t& size)
{
    const tGraphicsContext* c = SurfaceContext(surface);
    if (c == nullptr) {
        size = PackSize(-1, -1);
        return 1;
    }
    size = PackSize(c->Width(), c->Height());
    return 0;
}

// Builds the context of a new surface; the caller holds the lock.
int32_t tResourceManager::CreateContext(uint32_t size, bool withMask, int32_t kind, tSharedRef<tGraphicsContext>& out)
{
    out = nullptr;
    const int32_t width = PackedWidth(size);
    const int32_t height = PackedHeight(size);
    if (width <= 0 || height <= 0) return 1;
    if (kind != kSurfaceOwn && kind != kSurfaceOwnAlternate && kind != kSurfaceShared && kind != kSurfaceLcd) {
        return 1;   // kind 1 asks the LCD for memory it does not have
    }
    // One mask bit per pixel, with rows rounded up to whole words: 640 pixels take 20 words, 641
    // take 21.
    const int32_t words = (width + 31) / 32;
    // One byte per pixel. The packed halves are 16-bit, so the product fits int32_t.
    int32_t cost = width * height;
    if (kind == kSurfaceShared) {
        cost = kSharedBufferBytes;
    } else if (withMask) {
        // For 640 x 480 this adds 671 x 480 / 32 = 10065 to 307200, 317265 in all.
        cost += ((width + 31) * height) / 32;
    }
    if (kind == kSurfaceLcd) cost = 0;   // the LCD's own frame buffer costs no video memory
    if (static_cast<int64_t>(cost) + mVideoMemoryInUse > kVideoMemoryBudget) {
        LogMessage("Heap Size too small: %i // %i ", cost + mVideoMemoryInUse, kVideoMemoryBudget);
        return 1;
    }
    const bool sharedOk = EnsureSharedBuffers();

    tSharedRef<tGraphicsContext> context = tSharedRef<tGraphicsContext>::New(this);
    if (!context) return 1;
    tGraphicsContext& c = *context;
    bool ok = false;
    switch (kind) {
    case kSurfaceOwn:
    case kSurfaceOwnAlternate:
        ok = c.surface.SetSize(PackSize(width, height));
        if (ok && withMask) {
            c.maskFlag = true;
            c.mask = tSharedRef<uint32_t>::NewArray(height * words);
            ok = static_cast<bool>(c.mask);
        }
        break;
    case kSurfaceShared:
        // One temporary full-screen user at a time; a surface larger than the
        // shared blocks is refused.
        if (sharedOk && width * height <= kSharedBufferBytes && height * words <= kSharedMaskWords) {
            c.surface.pixels = mSharedBuffer;
            c.surface.width = static_cast<int16_t>(width);
            c.surface.height = static_cast<int16_t>(height);
            c.surface.stride = width;
            c.mask = mSharedMask;
            c.maskFlag = true;
            c.sharedBufferBytes = kSharedBufferBytes;
            ok = true;
        }
        break;
    case kSurfaceLcd: {
        uint8_t* frame = LcdPort().getFrameBuffer();
        if (frame != nullptr && static_cast<int64_t>(width) * height <= kLcdPixelAreaBytes) {
            c.surface.Attach(frame, width, height);
            if (withMask) {
                c.maskFlag = true;
                c.mask = tSharedRef<uint32_t>::NewArray(height * words);
                ok = static_cast<bool>(c.mask);
            } else {
                ok = true;
            }
        }
        break;
    }
    default: break;
    }
    if (!ok) return 1;   // the context goes with its reference; it was charged nothing
    c.maskWordsPerRow = words;
    c.pixelAddress = c.surface.Data();
    c.state.clip = {0, 0, static_cast<int16_t>(width - 1), static_cast<int16_t>(height - 1)};
    c.cost = cost;
    // Charged after the last step that can fail, so no refusal has to give anything back.
    mVideoMemoryInUse += cost;
    out = std::move(context);
    return 0;
}

// ---- bitmap sets ---------------------------------------------------------------------

tBitmapSetRow* tResourceManager::Row(int32_t row)
{
    if (row < 0 || row >= kBitmapSetCount) return nullptr;
    return &mSets[static_cast<size_t>(row)];
}

// The pointer goes to a row inside mSets, which stays in place while BitmapSetReserve and
// ClearBitmapSet change its arrays. Holders pass it to ResolveIcon or FillPatternImage, which read
// those arrays under the lock.
const tBitmapSetRow* tResourceManager::BitmapSet(int32_t row) const
{
    if (row < 0 || row >= kBitmapSetCount) return nullptr;
    return &mSets[static_cast<size_t>(row)];
}

int32_t tResourceManager::BitmapSetReserve(int32_t row, int32_t slots, int32_t indexCount)
{
    tLockGuard guard(*this);
    tBitmapSetRow* r = Row(row);
    if (r == nullptr) return 1;
    slots = std::min(slots, static_cast<int32_t>(INT16_MAX));
    indexCount = std::min(indexCount, static_cast<int32_t>(INT16_MAX));
    // Rows only grow here: after (10, 5), a request for (4, 8) keeps 10 slots and extends the
    // index to 8, with entries 5..7 set to kNoIcon.
    if (slots > r->itemCount) {
        tSharedRef<tBitmapSetItem> items = tSharedRef<tBitmapSetItem>::NewArray(slots);
        if (!items) return 4;
        for (int32_t i = 0; i < r->itemCount; ++i) items[i] = r->items[i];
        r->items = std::move(items);
        r->itemCount = static_cast<int16_t>(slots);
    }
    if (indexCount > r->indexCount) {
        tSharedRef<int32_t> table = tSharedRef<int32_t>::NewArray(indexCount);
        if (!table) return 4;
        for (int32_t i = 0; i < indexCount; ++i) table[i] = i < r->indexCount ? r->indexTable[i] : kNoIcon;
        r->indexTable = std::move(table);
        r->indexCount = static_cast<int16_t>(indexCount);
    }
    return 0;
}

int32_t tResourceManager::BitmapSetIndex(int32_t row, int32_t column, int32_t iconId)
{
    tLockGuard guard(*this);
    tBitmapSetRow* r = Row(row);
    if (r == nullptr) return 3;
    if (column < 0 || column >= r->itemCount) return 2;
    // Id 10003 becomes n = 3. The column was checked against the slots first, so the table
    // receives slot numbers that exist.
    const int32_t n = iconId - kIconIdBase;
    if (n < 0 || n >= r->indexCount) return 1;
    r->indexTable[n] = column;
    return 0;
}

// Builds the item's image from its source: scheme entry v of the current
// scheme (entry 0 for v above 99), then the colour map.
bool tResourceManager::TranslateSchemed(tBitmapSetItem& item)
{
    // Built in a fresh block because the present image may be shared with other items, which must
    // not change under them.
    tBitmapSlot image;
    if (!image.SetSize(PackSize(item.source.width, item.source.height))) {
        // The source stays, so a later scheme change can try again; until then ResolveIcon finds
        // no image.
        item.image = tBitmapSlot{};
        return false;
    }
    const uint8_t* scheme = mSchemes[static_cast<size_t>(mScheme)].data();
    const uint8_t* src = item.source.Data();
    uint8_t* dst = image.Data();
    const uint32_t n = item.source.ByteCount();
    for (uint32_t i = 0; i < n; ++i) {
        // In scheme 0 byte 3 becomes 7, and byte 150 takes role 0, giving 255, before the colour
        // map is applied.
        const uint8_t entry = src[i] > 99 ? scheme[0] : scheme[src[i]];
        dst[i] = mColourMapInUse[entry];
    }
    item.image = image;
    return true;
}

// An item before (row, index) whose source is the same block as item's and
// whose image is therefore already translated.
const tBitmapSetItem* tResourceManager::FindTranslated(const tBitmapSetItem& item, int32_t row, int32_t index) const
{
    for (int32_t ri = 0; ri <= row; ++ri) {
        const tBitmapSetRow& r = mSets[static_cast<size_t>(ri)];
        const int32_t limit = ri == row ? index : r.itemCount;
        for (int32_t k = 0; k < limit; ++k) {
            const tBitmapSetItem& other = r.items[k];
            if (other.source.Data() == item.source.Data() && other.source.width == item.source.width &&
                other.source.height == item.source.height) {
                return &other;
            }
        }
    }
    return nullptr;
}

// Every other item of equal content (checksum, size and bytes of the
// source, or of the image for items without source) shares the stored
// item's blocks. Each item keeps its own hot spot.
void tResourceManager::ShareEqualItems(const tBitmapSetItem& stored, const tBitmapSetItem* storedSlot)
{
    const bool schemed = !stored.source.Empty();
    const uint8_t* bytes = schemed ? stored.source.Data() : stored.image.Data();
    const int32_t w = schemed ? stored.source.width : stored.image.width;
    const int32_t h = schemed ? stored.source.height : stored.image.height;
    if (bytes == nullptr) return;
    for (tBitmapSetRow& row : mSets) {
        for (int32_t i = 0; i < row.itemCount; ++i) {
            tBitmapSetItem& other = row.items[i];
            if (&other == storedSlot || other.checksum != stored.checksum) continue;
            // A schemed item and a plain one stay apart even with equal bytes: their checksums
            // cover different data, source against image, and one follows the scheme while the
            // other does not.
            if (schemed != !other.source.Empty()) continue;
            const uint8_t* otherBytes = schemed ? other.source.Data() : other.image.Data();
            const int32_t ow = schemed ? other.source.width : other.image.width;
            const int32_t oh = schemed ? other.source.height : other.image.height;
            if (otherBytes == nullptr || ow != w || oh != h) continue;
            if (otherBytes != bytes && std::memcmp(otherBytes, bytes, static_cast<size_t>(w) * h) != 0) continue;
            other.image = stored.image;
            other.source = stored.source;
            other.keyColour = stored.keyColour;
            other.checksum = stored.checksum;
        }
    }
}

int32_t tResourceManager::BitmapSetStore(int32_t row, int32_t column, const tPaletteBitmap& bitmap, uint32_t hotSpot)
{
    tLockGuard guard(*this);
    tBitmapSetRow* r = Row(row);
    if (r == nullptr) return 2;
    if (column < 0 || column >= r->itemCount) return 1;
    // Nothing is stored and the slot keeps what it held, though the result is 0.
    if (bitmap.Empty()) return 0;
    tBitmapSetItem item;
    if (!item.image.SetSize(PackSize(bitmap.width, bitmap.height))) return 1;
    const uint32_t n = bitmap.ByteCount();
    // Translated once, with the colour map as it is now. No source is kept, so palette entries an
    // image uses have to be set before it is stored, and a scheme change leaves it alone.
    for (uint32_t i = 0; i < n; ++i) item.image.Data()[i] = mColourMapInUse[bitmap.Data()[i]];
    item.keyColour = kPixelBody;
    // Signed halves: 0x00030005 gives x 5 and y 3, and a low half of 0xFFFF gives x -1.
    item.hotSpotX = static_cast<int16_t>(hotSpot & 0xFFFFu);
    item.hotSpotY = static_cast<int16_t>(hotSpot >> 16);
    item.checksum = ByteSum(item.image.Data(), n);
    tBitmapSetItem& slot = r->items[column];
    // The whole item is replaced, so a source from an earlier schemed store in this slot goes too.
    slot = item;
    ShareEqualItems(slot, &slot);
    return 0;
}

int32_t tResourceManager::BitmapSetStoreSchemed(int32_t row, int32_t column, const tPaletteBitmap& source,
                                                uint32_t hotSpot)
{
    tLockGuard guard(*this);
    tBitmapSetRow* r = Row(row);
    if (r == nullptr) return 2;
    if (column < 0 || column >= r->itemCount) return 1;
    if (source.Empty()) return 0;
    tBitmapSetItem item;
    item.keyColour = kPixelBody;
    // Shares the caller's pixel block rather than copying it, so the pixels must not change
    // afterwards; checksum and image are derived from them.
    item.source = source;
    item.hotSpotX = static_cast<int16_t>(hotSpot & 0xFFFFu);
    item.hotSpotY = static_cast<int16_t>(hotSpot >> 16);
    // Taken over the source, not the image, so it stays valid when the scheme changes.
    item.checksum = ByteSum(source.Data(), source.ByteCount());
    // The image is made before the sharing, so that the items that come to
    // share this one get its image rather than none.
    if (!TranslateSchemed(item)) return 1;
    tBitmapSetItem& slot = r->items[column];
    slot = item;
    ShareEqualItems(slot, &slot);
    return 0;
}

int32_t tResourceManager::GetBitmapSlotSize(int32_t row, int32_t column, uint32_t& size)
{
    tLockGuard guard(*this);
    size = 0;
    const tBitmapSetRow* r = Row(row);
    if (r == nullptr) return 2;
    if (column < 0 || column >= r->itemCount) return 1;
    const tBitmapSetItem& item = r->items[column];
    if (item.image.Empty()) return 1;
    size = PackSize(item.image.width, item.image.height);
    return 0;
}

int32_t tResourceManager::GetBitmapSource(int32_t row, int32_t column, tPaletteBitmap& out)
{
    tLockGuard guard(*this);
    const tBitmapSetRow* r = Row(row);
    if (r == nullptr) return 2;
    if (column < 0 || column >= r->itemCount) return 1;
    const tBitmapSetItem& item = r->items[column];
    if (item.source.Empty()) return 1;
    out = item.source;
    return 0;
}

void tResourceManager::ClearBitmapSet(int32_t row)
{
    tBitmapSetRow* r = Row(row);
    if (r == nullptr) return;
    tLockGuard guard(*this);
    // Zero counts make the column checks elsewhere refuse the row until BitmapSetReserve grows it
    // again.
    r->itemCount = 0;
    r->indexCount = 0;
    r->items = nullptr;
    r->indexTable = nullptr;
}

// icon is one of two kinds of number: below 10000 it is a slot, from 10000 on it goes through the
// row's index table. With indexTable[3] = 7, both 7 and 10003 give slot 7. out is written on
// success alone, so a false result leaves it as it was.
bool tResourceManager::ResolveIcon(const tBitmapSetRow* set, int32_t icon, tResolvedIcon& out)
{
    if (set == nullptr || icon == kNoIcon || icon < 0) return false;
    tLockGuard guard(*this);
    int32_t item = icon;
    if (icon >= kIconIdBase) {
        const int32_t k = icon - kIconIdBase;
        if (k >= set->indexCount) return false;
        item = set->indexTable[k];
        if (item == kNoIcon) return false;
    }
    if (item < 0 || item >= set->itemCount) return false;
    const tBitmapSetItem& entry = set->items[item];
    if (entry.image.Empty()) return false;
    out.image = entry.image;
    out.hotSpotX = entry.hotSpotX;
    out.hotSpotY = entry.hotSpotY;
    out.keyColour = entry.keyColour;
    return true;
}

bool tResourceManager::FillPatternImage(const tBitmapSetRow* set, int32_t n, tBitmapSlot& out)
{
    if (set == nullptr || n < 0) return false;
    tLockGuard guard(*this);
    const int32_t count = set->itemCount;
    if (n > count) n = 0;
    if (n >= count) return false;
    // True means that the slot exists; unlike ResolveIcon, this passes on an empty image.
    out = set->items[n].image;
    return true;
}

void DeletePlainBlock(void* block)
{
    MemFree(block);
}

// Built at the first call and shared by its callers. The constructor writes palette entries
// through LcdPort(), so the port must be usable by then.
tResourceManager& ResourceManager()
{
    static tResourceManager manager;
    return manager;
}
