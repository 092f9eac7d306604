// The resource facade: how pages and controls reach the system's one
// resource manager. Each operation forwards to ResourceManager() and passes
// its status through (0 success); where said, out-values are cleared (0, an
// empty text) when the manager reports a failure.
//
// The text queries of the facade (FontGetMetrics, MeasureText,
// MeasureTextRange, WrapText, WrapTextToFit, FitTextToBox, FitFontToBox) are
// declared in text_measure.h, included here.
//
// Locks: PresentSurface, TogglePaletteMode, CommitPalette, PaletteGetEntry
// and GetSchemeColour hold the manager's lock for their whole work; the
// palette writes, the flag and bank queries, DrawIntoLcd and ClearBitmapSet
// take none.
#pragma once

#include <cstdint>

#include "foundation/counted_handle.h"
#include "graphics/palette_bitmap.h"
#include "graphics/resource_manager.h"
#include "graphics/text_measure.h"

class tBufferedStream;

// ---- frames and surfaces ---------------------------------------------------
// Under the manager's lock, hands the surface's frame to the display (see
// PresentFrame). 0, or 1 when the handle holds no surface or the surface is
// not a 640 x 480 frame.
int32_t PresentSurface(const tCountedHandle& surface);
// Points the surface's pixels straight at the display's frame buffer (see
// AttachLcdFrame). 0, or 1 when that cannot be done.
int32_t DrawIntoLcd(const tCountedHandle& surface);
// A surface of the packed size from the video-memory budget. 0 when out
// holds the new surface, else 1.
int32_t CreateSurface(uint32_t size, bool withMask, int32_t kind, tCountedHandle& out);
// Width and height of the surface; 0, or 1 with both cleared.
int32_t GetSurfaceSize(const tCountedHandle& surface, int16_t& width, int16_t& height);

// ---- bitmap sets -------------------------------------------------------------
// Grows row 0..99 to at least slots image slots and indexCount icon-id
// entries. 0; 1 bad row.
int32_t BitmapSetReserve(int32_t row, int32_t slots, int32_t indexCount);
// Icon id 10000 + n of the row names column. 3 bad row, 2 bad column, 1 id
// outside the row's index entries, else 0.
int32_t BitmapSetIndex(int32_t row, int32_t column, int32_t iconId);
// Stores a copy of bitmap translated through the colour map, with the hot
// spot (x low, y high 16 bits). An empty bitmap is ignored. 2 bad row, 1
// bad column.
int32_t BitmapSetStore(int32_t row, int32_t column, const tPaletteBitmap& bitmap, uint32_t hotSpot);
// Stores a bitmap of colour-scheme entries that follows the colour scheme.
// 2 bad row, 1 bad column.
int32_t BitmapSetStoreSchemed(int32_t row, int32_t column, const tPaletteBitmap& bitmap, uint32_t hotSpot);
// A copy (shared pixels) of a schemed item's source. 2 bad row, 1 bad
// column or no source.
int32_t GetBitmapSource(int32_t row, int32_t column, tPaletteBitmap& out);
// Size of the item's image; 2 bad row, 1 bad column or empty item, both
// cleared on failure.
int32_t GetBitmapSlotSize(int32_t row, int32_t column, int16_t& width, int16_t& height);
// Empties the row (0..99; others are ignored). Used only while the row's
// owner rebuilds it.
void ClearBitmapSet(int32_t row);

// ---- palette and colours -------------------------------------------------------
// Sets palette entry index and writes it through to the display palette.
void PaletteSetEntry(uint8_t index, uint8_t r, uint8_t g, uint8_t b);
// Entries first..end-1 belong to the caller from now on (in place of any
// range reserved before; first == end gives them back): the manager's
// dynamic colours and shaded copies keep out of them.
void PaletteReserveEntries(int32_t first, int32_t end);
// Reads an entry of the display palette under the manager's lock; 0.
int32_t PaletteGetEntry(uint8_t index, uint8_t& r, uint8_t& g, uint8_t& b);
void SetPaletteMode(uint8_t flag);
int32_t GetPaletteMode(uint8_t& flag);
void TogglePaletteMode();
int32_t GetDisplayFlag(uint8_t& flag);
// Only bank 0 exists: 0 selects it, any other bank gives 1.
int32_t SetColourMapBank(int32_t bank);
// The selected bank when bank is not above 0 (result 0); otherwise 2.
int32_t GetColourMapBank(int32_t& bank);
void CommitPalette();
// Palette index of role 0..99 of the current colour scheme; a role outside
// 0..99 gives status 1 and index 0.
int32_t GetSchemeColour(int32_t role, uint8_t& index);
// The display description {1, 64, 640, 480, 10, 16, 1.0}; on a failure
// {0, 0, 0, 0, 1, 1, 1.0}.
int32_t GetDisplayDescription(tDisplayDescription& out);
void PaletteNoOp();

// ---- stream forms ----------------------------------------------------------------
// Width and height as a screen point (two i16), then width x height bytes.
tBufferedStream& WritePaletteBitmap(tBufferedStream& stream, const tPaletteBitmap& bitmap);
// Reads the size, makes a block of that size and reads the pixels into it.
// A negative size, or one the heap cannot supply, leaves the bitmap empty
// and marks the stream failed without reading the pixel bytes; so does data
// that ends inside the pixels.
tBufferedStream& ReadPaletteBitmap(tBufferedStream& stream, tPaletteBitmap& bitmap);
// The six i16 values in order (width and height as a screen point), then the
// double.
tBufferedStream& WriteDisplayDescription(tBufferedStream& stream, const tDisplayDescription& description);
tBufferedStream& ReadDisplayDescription(tBufferedStream& stream, tDisplayDescription& description);
