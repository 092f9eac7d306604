/*
 * Scales raster tiles into the one-byte pixels of a graphics surface, picking for each part of the
 * map the tile level that suits the view. DrawRasterSurface selects the files in view,
 * tRasterDrawer walks each tile tree, and its Blit places, clips and copies one tile. Decoded
 * pixels come from TilePixels, whose static cache outlives the draw and has no lock, so two tasks
 * must not draw at once.
 */
#include "plotter/raster_layer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/graphics_context.h"
#include "graphics/view.h"
#include "kernel/debug_log.h"
#include "plotter/raster_files.h"
#include "position/viewport/map_viewport.h"
#include "storage/file_stream.h"

namespace {

// The fields up to height form the key under which pixels are found. A fileId of -1 marks an entry
// whose pixels must not be used.
struct tCachedTile {
    uint32_t serial = 0;
    int32_t fileId = -1;
    int32_t dataOffset = -1;
    int32_t dataLength = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t lastUse = 0;
    std::vector<uint8_t> pixels;
};

struct tTileCache {
    tCachedTile entries[kRasterTileCacheSize];
    uint32_t clock = 0;
};

tTileCache& TileCache()
{
    static tTileCache cache;
    return cache;
}

// The decoded pixels of a tile, or null when they cannot be had.
const std::vector<uint8_t>* TilePixels(const tRasterFile& file, const tRasterTile& tile)
{
    tTileCache& cache = TileCache();
    ++cache.clock;
    // Unused entries have lastUse 0 while the clock is at least 1 here, so they are filled before
    // a decoded tile is thrown out.
    tCachedTile* victim = &cache.entries[0];
    for (tCachedTile& e : cache.entries) {
        if (e.serial == file.serial && e.fileId == file.fileId && e.dataOffset == tile.dataOffset && e.dataLength == tile.dataLength &&
            e.width == tile.width && e.height == tile.height) {
            e.lastUse = cache.clock;
            // The pointer lasts until a later miss reuses the entry, so a caller must be done with
            // it before asking for another tile.
            return &e.pixels;
        }
        if (e.lastUse < victim->lastUse) victim = &e;
    }
    tFileStream stream;
    const int32_t fileId = file.fileId;
    if (!stream.Open(fileId, true) || tile.dataOffset > stream.FileLength() - tile.dataLength) return nullptr;
    std::vector<uint8_t> data(static_cast<size_t>(tile.dataLength));
    stream.Seek(tile.dataOffset);
    const bool read = stream.ReadBytes(data.data(), tile.dataLength) && !stream.EndOfData();
    stream.Close();
    // Decoding writes straight into the victim's pixels and can fail halfway. Dropping the key
    // first keeps the old tile's key from matching the new, partial pixels; the key is filled in
    // again after success.
    victim->fileId = -1;
    if (!read || !DecodeRasterPixels(data.data(), tile.dataLength, tile.width, tile.height, victim->pixels)) {
        return nullptr;
    }
    victim->serial = file.serial;
    victim->fileId = fileId;
    victim->dataOffset = tile.dataOffset;
    victim->dataLength = tile.dataLength;
    victim->width = tile.width;
    victim->height = tile.height;
    victim->lastUse = cache.clock;
    return &victim->pixels;
}

class tRasterDrawer {
public:
    tRasterDrawer(tGraphicsContext& surface, const tMapViewport& viewport) : mSurface(surface), mViewport(viewport) {}

    void DrawFile(const tRasterFile& file)
    {
        mFile = &file;
        DrawTile(file.tiles[0]);
    }

private:
    [[nodiscard]] bool Visible(const tRasterTile& t) const
    {
        return mViewport.BoxVisible({t.south, t.west}, {t.north, t.east});
    }

    // Coarser than the view across and down: more map units per tile pixel
    // than per screen pixel (compared without rounding).
    [[nodiscard]] bool CoarserThanView(const tRasterTile& t) const
    {
        // A tile of 800 units over 100 pixels has 8 units per pixel. At a scale of 0.25 screen
        // pixels per unit that gives 2.0, coarser than the view; at 0.125 it gives exactly 1.0,
        // and the tile is drawn itself.
        const double across = (double(t.east) - t.west) / t.width;
        const double down = (double(t.north) - t.south) / t.height;
        return across * mViewport.xScale > 1.0 && down * mViewport.yScale > 1.0;
    }

    void DrawTile(const tRasterTile& t)
    {
        if (t.childCount > 0 && CoarserThanView(t)) {
            for (int32_t k = 0; k < t.childCount; ++k) {
                const tRasterTile& child = mFile->tiles[static_cast<size_t>(t.firstChild + k)];
                if (Visible(child)) DrawTile(child);
            }
            return;
        }
        Blit(t);
    }

    void Blit(const tRasterTile& t)
    {
        tMercatorPoint sw{t.south, t.west};
        tMercatorPoint ne{t.north, t.east};
        mViewport.WorldToView(sw);
        mViewport.WorldToView(ne);
        if (ne.x < sw.x) ne.x += kMercatorTurn;  // the tile crosses the date line seen from the view
        const double left = double(sw.x) * mViewport.xScale;
        const double right = double(ne.x) * mViewport.xScale;
        // Map y grows northwards and surface rows downwards: with height 1000, scale 0.5 and a
        // south edge at 200, bottom is 400.
        const double bottom = (double(mViewport.height) - sw.y) * mViewport.yScale;
        const double top = (double(mViewport.height) - ne.y) * mViewport.yScale;
        for (double v : {left, right, bottom, top}) {
            // Written as a negated range so that NaN is turned away too. The limit also keeps
            // lround's results within an int32.
            if (!(v >= -32767.0 && v <= 32767.0)) return;
        }
        const int32_t x0 = static_cast<int32_t>(std::lround(left));
        const int32_t x1 = static_cast<int32_t>(std::lround(right));
        const int32_t yTop = static_cast<int32_t>(std::lround(top));
        const int32_t yBottom = static_cast<int32_t>(std::lround(bottom));  // one past the tile's lowest row
        // This also keeps the step divisions below from dividing by zero.
        if (x1 <= x0 || yBottom <= yTop) return;
        const int32_t firstX = std::max(x0, 0);
        const int32_t lastX = std::min(x1, mSurface.Width()) - 1;
        const int32_t firstY = std::max(yTop, 0);
        const int32_t lastY = std::min(yBottom, mSurface.Height()) - 1;
        if (firstX > lastX || firstY > lastY) return;
        const std::vector<uint8_t>* pixels = TilePixels(*mFile, t);
        if (pixels == nullptr) {
            if (!mLogged) LogMessage("raster file %d: tile pixel data unreadable", static_cast<int>(mFile->fileId));
            mLogged = true;
            return;
        }
        // A tile 100 pixels wide on 300 columns steps by 6553600 / 300 = 21845, and the last
        // column, 299, reads pixel 6531655 >> 16 = 99.
        const int64_t stepX = (int64_t{t.width} << 16) / (x1 - x0);
        const int64_t stepY = (int64_t{t.height} << 16) / (yBottom - yTop);
        const uint8_t base = mFile->paletteBase;
        const uint8_t* image = pixels->data();
        uint8_t* rows = mSurface.Pixels();
        const int32_t stride = mSurface.Width();
        for (int32_t y = lastY; y >= firstY; --y) {
            const int64_t v = std::min<int64_t>(((yBottom - 1 - y) * stepY) >> 16, t.height - 1);
            const uint8_t* src = image + v * t.width;
            uint8_t* dst = rows + static_cast<int64_t>(y) * stride;
            int64_t u = (firstX - x0) * stepX;
            for (int32_t x = firstX; x <= lastX; ++x, u += stepX) {
                dst[x] = static_cast<uint8_t>(base + src[std::min<int64_t>(u >> 16, t.width - 1)]);
            }
        }
    }

    tGraphicsContext& mSurface;
    const tMapViewport& mViewport;
    const tRasterFile* mFile = nullptr;
    bool mLogged = false;
};

}  // namespace

void DrawRasterLayer(tView& view, const tMapViewport& viewport, const tRasterTable* table)
{
    if (view.Context() != nullptr) DrawRasterSurface(*view.Context(), viewport, table);
}

void DrawRasterSurface(tGraphicsContext& surface, const tMapViewport& viewport, const tRasterTable* table)
{
    if (table == nullptr || surface.Pixels() == nullptr) return;
    if (viewport.xScale <= 0.0f || viewport.yScale <= 0.0f) return;
    tRasterDrawer drawer(surface, viewport);
    // Files are drawn in table order, so where two overlap the later one covers the earlier.
    for (const tRasterFile& file : table->files) {
        if (file.tiles.empty()) continue;
        const tRasterTile& root = file.tiles[0];
        if (viewport.BoxVisible({root.south, root.west}, {root.north, root.east})) drawer.DrawFile(file);
    }
}

void ClearRasterTileCache()
{
    for (tCachedTile& e : TileCache().entries) {
        // This puts lastUse back to 0 while the clock runs on, so emptied entries are the first to
        // be refilled.
        e = tCachedTile{};
    }
}
