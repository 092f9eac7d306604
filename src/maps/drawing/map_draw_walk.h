// The map drawing walk: which block arrays and blocks of the loaded MV7
// libraries cover a map window, the background under them, and the walk of
// those blocks layer by layer and pass by pass that hands each feature
// record to its kind's handler (points: map_points.h; lines and areas:
// map_lines_areas.h). The same walk, in query mode, serves the feature
// queries and searches: the handlers then measure instead of drawing.
//
// A view slot (0..4, one per map window) keeps from one redraw start (layer
// key -1) to the next the block-array references chosen for its view and,
// per reference, the tree of block nodes to walk. Each node remembers where
// its feature index stopped for the layer drawn last, so that layers drawn
// in ascending key order never read the same index entries twice.
//
// Runs in the DatabaseDrawing task with the slot's mutex held, or, in query
// mode, in the searching task with the library list read-locked and the
// slot's mutex held.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "maps/drawing/map_transform.h"
#include "maps/mv7/mv7_library.h"

class tMapDrawJob;
class tFileStream;

inline constexpr int32_t kMaxBlockArrayRefs = 50;
inline constexpr int32_t kMaxBlockCandidates = 500;
// Sub-block grids nest at most this deep; deeper ones are not read.
inline constexpr int32_t kMaxBlockDepth = 8;

// Layer keys with an action of their own.
inline constexpr int16_t kLayerPrepare = -1;
inline constexpr int16_t kLayerBorders = 279;
inline constexpr int16_t kLayerBordersUpper = 399;
inline constexpr int16_t kLayerHighlights = 1400;

// One block of a block array's grid (or a sub-block of a block).
struct tBlockNode {
    int16_t childCount = 0;
    tSharedRef<tBlockNode> children;
    int32_t indexStart = -1;  // -1: the block is empty
    int32_t indexEnd = 0;
    // The block's box in world units while blocks are chosen.
    tMercatorBox box;
    // Walk state (set by ResetBlockWalk).
    int32_t resumePosition = -1;
    uint16_t resumeLayer = 0;
    int16_t currentStartLayer = -1;
    uint8_t skipLeadingValue = 1;
    int32_t startPosition = -1;
};

// A block array of one library chosen for a view slot.
struct tBlockArrayRef {
    int16_t blockCount = 0;
    tSharedRef<tBlockNode> blocks;
    int16_t libraryIndex = 0;
    int32_t blockArrayIndex = 0;
};

// The drawing flags of a slot (tDatabase::drawingFlags).
enum : int32_t { kSlotOverZoom = 0, kSlotExtensionPresent = 1, kSlotChartsDrawn = 2 };

// A feature record handed to a kind's handler: the stream stands at the
// record's start, the record ends at recordEnd.
struct tFeatureVisit {
    tMV7Library* library = nullptr;
    int16_t libraryIndex = 0;
    const tFeatureDefinition* definition = nullptr;
    int16_t definitionNumber = 0;
    tFileStream* stream = nullptr;
    int32_t recordEnd = 0;
};

// The query side of the walk: set by the query code before it runs
// DrawLayerBlockArrays with queryMode on.
struct tMapQueryHooks {
    // Called for every enabled feature record of kinds 1, 2 and 3 in range.
    void (*feature)(tMapDrawJob& job, const tFeatureVisit& visit) = nullptr;
    // Polled between entries and block arrays; true ends the walk.
    bool (*aborted)(tMapDrawJob& job) = nullptr;
    // Free for the query code (its own state).
    void* context = nullptr;
};

// Per-job state of the walk and of the line and area drawing.
struct tMapWalkState {
    int16_t pass = 0;  // 255 (kEveryPass): every pass
    uint8_t bordersOnly = 0;
    uint8_t queryMode = 0;
    // Query filters of the enable test.
    uint8_t nameSearch = 0;
    uint8_t nameCompare = 0;
    uint8_t subcategoryNamed = 0;
    tMapQueryHooks query;

    tBlockTransform transform;

    // Pending area fill (batched by library, colour and pattern).
    uint8_t fillPending = 0;
    int16_t fillLibrary = -1;
    int32_t fillColour = -1;
    int32_t fillPattern = -1;

    // Road shield placement along lines: the drawn length in pixels.
    int32_t shieldLength = 0;

    // Clip state of the ring being added (map_lines_areas.h).
    struct tClip {
        int32_t lastX = 0;
        int32_t lastY = 0;
        int32_t previousZone = 8;
        int32_t zone = 8;
        int32_t winding = 0;
        int32_t exitEdge = 4;
        int32_t exitX = 0;
        int32_t exitY = 0;
        int32_t entryEdge = 4;
        int32_t firstEntryEdge = 4;
        int32_t firstEntryX = 0;
        int32_t firstEntryY = 0;
        int32_t firstEntryWinding = 0;
        uint8_t firstEmitted = 0;
        uint8_t exited = 0;
        int32_t lastVertexX = INT32_MIN;
        int32_t lastVertexY = INT32_MIN;
        uint8_t solid = 1;
    } clip;
};

// ----- the slot's block-array list ------------------------------------------

// The slot's references of the current redraw (tDatabase::blockArrayRefs,
// count in tDatabase::blockArrayRefCount; a reload of the maps drops them).
[[nodiscard]] tSharedRef<tBlockArrayRef> SlotBlockArrayRefs(int32_t slot);

// ----- the layer-key dispatch (the DatabaseDrawing task) -------------------

// Draws one job's layer key with the slot's mutex held.
void DrawMapJobLayer(tMapDrawJob& job);

// ----- the walk ----------------------------------------------------------------

// The level-of-detail range: metres per pixel adjusted by the slot's map
// detail (1 doubles, 3 halves unless forPointStyle).
[[nodiscard]] float DetailRange(float range, int32_t viewSlot, bool forPointStyle);
// The map detail of a slot as the last redraw start read it.
[[nodiscard]] int32_t SlotMapDetail(int32_t slot);

void PrepareMapDraw(tMapDrawJob& job);
void SelectBlockArrays(tMapDrawJob& job);
void SelectBlocks(tMapDrawJob& job);
// Reads a block grid at the stream's position into ref's blocks (depth 0)
// or into parent's children. recurse reads sub-block grids too.
void ReadBlockGrid(tMapDrawJob& job, const tMV7Library& library, tBlockArrayRef& ref, tFileStream& s, bool recurse);
void RemoveCoveredBlocks(tMapDrawJob& job);
void FillMapBackground(tMapDrawJob& job);
void ResetBlockWalk(tMapDrawJob& job);
void DrawLayer(tMapDrawJob& job);
void DrawLayerBlockArrays(tMapDrawJob& job);
void WalkBlockNode(tMapDrawJob& job, tBlockNode& node, tFileStream& s, tMV7Library& library, int16_t libraryIndex);
void DrawMapBorders(tMapDrawJob& job);

// Opens a stream on a library's file (tests and fuzzing may hand in their
// own opener, e.g. a memory image).
using tLibraryStreamOpener = bool (*)(const tMV7Library& library, tFileStream& s);
void SetLibraryStreamOpener(tLibraryStreamOpener opener);
bool OpenLibraryStream(const tMV7Library& library, tFileStream& s);
