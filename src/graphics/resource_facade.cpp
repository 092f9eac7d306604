/*
 * Gives free functions onto the one resource manager, plus stream forms for palette bitmaps and
 * display descriptions. A call fetches the manager through ResourceManager() and hands back its
 * status; sizes come from the manager packed into one 32-bit value and are split here into width
 * and height. Presenting and attaching instead work on the context behind a surface handle and
 * refuse a handle that has none. The stream readers take the fields in the order the writers put
 * them, so both sides must change together.
 */
#include "graphics/resource_facade.h"

#include "foundation/streams.h"
#include "graphics/graphics_context.h"
#include "graphics/graphics_service.h"

namespace {

// Holds the system manager's lock for a scope.
class tManagerLock {
public:
    // The reference is bound before the body locks, so the destructor unlocks the same manager on
    // whichever return path leaves the scope. Copying is off because a second owner would unlock
    // twice.
    tManagerLock() : mManager(ResourceManager()) { mManager.Lock(); }
    ~tManagerLock() { mManager.Unlock(); }
    tManagerLock(const tManagerLock&) = delete;
    tManagerLock& operator=(const tManagerLock&) = delete;

private:
    tResourceManager& mManager;
};

}  // namespace

int32_t PresentSurface(const tCountedHandle& surface)
{
    // Taken before the handle is looked up, so the lookup and the handing over of the frame happen
    // under one hold; the refusal below releases it too.
    tManagerLock lock;
    tGraphicsContext* context = SurfaceContext(surface);
    if (context == nullptr) return kPresentRefused;
    return PresentFrame(*context);
}

int32_t DrawIntoLcd(const tCountedHandle& surface)
{
    tGraphicsContext* context = SurfaceContext(surface);
    if (context == nullptr) return kPresentRefused;
    return AttachLcdFrame(*context);
}

int32_t CreateSurface(uint32_t size, bool withMask, int32_t kind, tCountedHandle& out)
{
    return ResourceManager().CreateSurface(size, withMask, kind, out);
}

int32_t GetSurfaceSize(const tCountedHandle& surface, int16_t& width, int16_t& height)
{
    uint32_t size = 0;
    const int32_t status = ResourceManager().GetSurfaceSize(surface, size);
    // The manager reports a missing surface as -1 x -1; zeroing the packed size turns that into 0
    // x 0 for callers.
    if (status != 0) size = 0;
    width = PackedWidth(size);
    height = PackedHeight(size);
    return status;
}

// Can also return 4, when an array cannot be allocated; slots that had already grown by then stay
// grown.
int32_t BitmapSetReserve(int32_t row, int32_t slots, int32_t indexCount)
{
    return ResourceManager().BitmapSetReserve(row, slots, indexCount);
}

int32_t BitmapSetIndex(int32_t row, int32_t column, int32_t iconId)
{
    return ResourceManager().BitmapSetIndex(row, column, iconId);
}

int32_t BitmapSetStore(int32_t row, int32_t column, const tPaletteBitmap& bitmap, uint32_t hotSpot)
{
    return ResourceManager().BitmapSetStore(row, column, bitmap, hotSpot);
}

int32_t BitmapSetStoreSchemed(int32_t row, int32_t column, const tPaletteBitmap& bitmap, uint32_t hotSpot)
{
    return ResourceManager().BitmapSetStoreSchemed(row, column, bitmap, hotSpot);
}

int32_t GetBitmapSource(int32_t row, int32_t column, tPaletteBitmap& out)
{
    return ResourceManager().GetBitmapSource(row, column, out);
}

int32_t GetBitmapSlotSize(int32_t row, int32_t column, int16_t& width, int16_t& height)
{
    uint32_t size = 0;
    const int32_t status = ResourceManager().GetBitmapSlotSize(row, column, size);
    if (status != 0) size = 0;
    width = PackedWidth(size);
    height = PackedHeight(size);
    return status;
}

// The row has no slots afterwards, so BitmapSetReserve must run before the next store or index
// call can succeed.
void ClearBitmapSet(int32_t row)
{
    ResourceManager().ClearBitmapSet(row);
}

// Once shades are built, one call may write further entries: the shaded copy of index or, for the
// shading's base colour, all the copies.
void PaletteSetEntry(uint8_t index, uint8_t r, uint8_t g, uint8_t b)
{
    ResourceManager().PaletteSetEntry(index, r, g, b);
}

void PaletteReserveEntries(int32_t first, int32_t end)
{
    ResourceManager().ReservePaletteEntries(first, end);
}

int32_t PaletteGetEntry(uint8_t index, uint8_t& r, uint8_t& g, uint8_t& b)
{
    return ResourceManager().PaletteGetEntry(index, r, g, b);
}

void SetPaletteMode(uint8_t flag)
{
    ResourceManager().SetPaletteMode(flag);
}

int32_t GetPaletteMode(uint8_t& flag)
{
    flag = ResourceManager().GetPaletteMode();
    return 0;
}

void TogglePaletteMode()
{
    ResourceManager().TogglePaletteMode();
}

int32_t GetDisplayFlag(uint8_t& flag)
{
    flag = ResourceManager().GetDisplayFlag();
    return 0;
}

int32_t SetColourMapBank(int32_t bank)
{
    return ResourceManager().SetColourMapBank(bank);
}

// bank is read before it is written: pass 0 or less to get the selected bank; passing 5 gives 2
// and leaves 5 in place.
int32_t GetColourMapBank(int32_t& bank)
{
    return ResourceManager().GetColourMapBank(bank);
}

void CommitPalette()
{
    ResourceManager().CommitPalette();
}

int32_t GetSchemeColour(int32_t role, uint8_t& index)
{
    const int32_t status = ResourceManager().GetSchemeColour(role, index);
    if (status != 0) index = 0;
    return status;
}

int32_t GetDisplayDescription(tDisplayDescription& out)
{
    const int32_t status = ResourceManager().GetDisplayDescription(out);
    if (status != 0) {
        out = tDisplayDescription{};
        out.values[0] = out.values[1] = out.values[2] = out.values[3] = 0;
        out.values[4] = out.values[5] = 1;
        out.scale = 1.0;
    }
    return status;
}

void PaletteNoOp() {}

tBufferedStream& WritePaletteBitmap(tBufferedStream& stream, const tPaletteBitmap& bitmap)
{
    const bool present = bitmap.Data() != nullptr;
    // A bitmap without pixels is written as 0 x 0, which ReadPaletteBitmap accepts as an empty
    // bitmap.
    const int16_t w = present ? static_cast<int16_t>(bitmap.width) : 0;
    const int16_t h = present ? static_cast<int16_t>(bitmap.height) : 0;
    stream.WriteI16(w).WriteI16(h);
    // Two positive i16 values multiply to at most 1073676289, so n fits int32_t; a 3 x 2 bitmap
    // writes 6 pixel bytes.
    const int32_t n = (w > 0 && h > 0) ? static_cast<int32_t>(w) * h : 0;
    const uint8_t* pixels = bitmap.Data();
    for (int32_t i = 0; i < n; ++i) stream.WriteU8(pixels[i]);
    return stream;
}

tBufferedStream& ReadPaletteBitmap(tBufferedStream& stream, tPaletteBitmap& bitmap)
{
    int16_t w = 0;
    int16_t h = 0;
    stream.ReadI16(w).ReadI16(h);
    if (w < 0 || h < 0) {
        bitmap.SetSize(0);
        stream.MarkFailed();
        return stream;
    }
    bitmap.SetSize(PackSize(w, h));
    // An empty image is valid, so the stream is not marked failed and no pixel bytes are expected.
    if (w == 0 || h == 0) return stream;
    if (bitmap.Empty()) {   // the heap could not supply the block
        stream.MarkFailed();
        return stream;
    }
    if (!stream.ReadBytes(bitmap.pixels.Get(), static_cast<int32_t>(w) * h)) {
        // The data ended inside the pixels: no half-read image is kept.
        bitmap.SetSize(0);
        stream.MarkFailed();
    }
    return stream;
}

tBufferedStream& WriteDisplayDescription(tBufferedStream& stream, const tDisplayDescription& d)
{
    stream.WriteI16(d.values[0]).WriteI16(d.values[1]).WriteI16(d.values[2]).WriteI16(d.values[3]);
    stream.WriteI16(d.values[4]).WriteI16(d.values[5]);
    return stream.WriteDouble(d.scale);
}

tBufferedStream& ReadDisplayDescription(tBufferedStream& stream, tDisplayDescription& d)
{
    stream.ReadI16(d.values[0]).ReadI16(d.values[1]).ReadI16(d.values[2]).ReadI16(d.values[3]);
    stream.ReadI16(d.values[4]).ReadI16(d.values[5]);
    return stream.ReadDouble(d.scale);
}
