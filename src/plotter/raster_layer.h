// The raster image layer (layer 276 of the Plotter's own drawer): draws the
// raster map files of the table (raster_files.h) under the vector map.
//
// For each file whose box the view sees, the tile pyramid is walked
// coarse-first: a tile with children that is coarser than the view in both
// directions (more map units per pixel) gives way to those of its children
// the view sees; otherwise the tile itself is scaled into the surface. A
// tile exactly as fine as the view is drawn itself. Pixels go straight into
// the surface rows as (palette base + tile pixel) mod 256, each screen
// pixel taking the tile pixel reached by 16.16 fixed-point steps from the
// tile's south-west corner (nearest lower pixel). The map is not rotated.
//
// Tile pixels are read from the card on demand and kept decoded in a small
// cache (kRasterTileCacheSize tiles, least recently used goes first); only
// the PlotterDrawing task draws, so the cache needs no lock. A tile whose
// data cannot be read, or decodes to more or fewer than width x height
// pixels, is not drawn and is logged once per draw.
#pragma once

#include <cstdint>

struct tMapViewport;
struct tRasterTable;
class tGraphicsContext;
class tView;

inline constexpr int32_t kRasterTileCacheSize = 16;

// Draws from the table the caller took (a counted reference held over the
// call); null or an empty table draws nothing. Takes no lock.
void DrawRasterLayer(tView& view, const tMapViewport& viewport, const tRasterTable* table);
// The same onto a surface's context (the view's, or one of the caller's).
void DrawRasterSurface(tGraphicsContext& surface, const tMapViewport& viewport, const tRasterTable* table);

// Empties the decoded-tile cache (tests; a rescan does not need it, entries
// are keyed by file id and data offset and checked against the tile).
void ClearRasterTileCache();
