/*
 * Draws the MV7 maps of a view slot layer by layer, and walks the same records for queries. The
 * prepare layer must come first: it loads the slot's options, picks block arrays for the scale,
 * reads the grid cells in view into a tree of nodes and fills the background. Later layers walk
 * that tree, and each node remembers where it stopped, so layers have to arrive in rising order.
 * The lists and flags live per slot in the database, the pass and query state in job.walk. When
 * charts were drawn instead, the slot's list is left empty and the map layers find nothing.
 */
#include "maps/drawing/map_draw_walk.h"

#include <algorithm>
#include <vector>

#include "charts/chart_engine.h"
#include "host/product_model.h"
#include "maps/database/database.h"
#include "maps/database/map_drawing_task.h"
#include "maps/database/map_sets.h"
#include "maps/drawing/map_lines_areas.h"
#include "maps/drawing/map_points.h"
#include "maps/mv7/mv7_fields.h"
#include "maps/database/map_options.h"
#include "storage/file_stream.h"

namespace {

// Colour-scheme entries of the background fill and the map borders.
constexpr int32_t kFillRegister = 5;
constexpr int32_t kBackgroundSchemeEntry = 48;
constexpr int32_t kBorderSchemeEntry = 69;
constexpr int32_t kDefaultBlockUnit = 3;
// Definition kind whose record is a further block grid, not a feature to draw.
constexpr uint16_t kSubBlockKind = 4;

tLibraryStreamOpener gOpener = nullptr;

bool SlotValid(int32_t slot)
{
    return slot >= 0 && slot < kViewSlots;
}

// References hold indexes rather than pointers, so both are checked against the library list as it
// stands. Callers skip a reference that gives null.
const tBlockArray* ArrayOf(const tDatabase& db, const tBlockArrayRef& ref)
{
    if (ref.libraryIndex < 0 || ref.libraryIndex >= db.libraries.count) return nullptr;
    const tMV7Library* lib = db.libraries[ref.libraryIndex].Get();
    if (lib == nullptr || ref.blockArrayIndex < 0 || static_cast<uint32_t>(ref.blockArrayIndex) >= lib->mBlockArrayCount) {
        return nullptr;
    }
    return &lib->mBlockArrays[ref.blockArrayIndex];
}

// Height of the array's box, subtracted in 64 bits and clamped, because two far-apart 32-bit
// coordinates can differ by more than 32 bits hold. SelectBlockArrays drops arrays whose span is
// zero or negative.
int32_t ArraySpan(const tBlockArray& a)
{
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a.northEast.y} - a.southWest.y, INT32_MIN, INT32_MAX));
}

// A draw word of 0 stands for the default unit of 3.
int32_t ArrayUnit(const tBlockArray& a)
{
    return a.drawWord != 0 ? a.drawWord : kDefaultBlockUnit;
}

// ----- block grids ---------------------------------------------------------------

struct tGridReader {
    tMapDrawJob& job;
    const tMV7Library& library;
    tFileStream& s;
    // False reads the grid itself without the grids nested in its blocks.
    bool recurse;
    std::vector<int32_t> visited;  // grid offsets read in this block array

    // Reads the grid at the stream's position; the nodes replace out.
    void Read(int32_t depth, tSharedRef<tBlockNode>& out, int16_t& outCount);
    void ReadSubBlocks(int32_t depth, tBlockNode& node);
};

// Turns one grid into nodes: it reads the head, goes through the offset and size pairs row by row
// and keeps the cells in view. A repeated, malformed, truncated or invisible grid leaves out null
// and outCount 0.
void tGridReader::Read(int32_t depth, tSharedRef<tBlockNode>& out, int16_t& outCount)
{
    out = nullptr;
    outCount = 0;
    const int32_t at = s.Position();
    // A grid already read is not read again, so grids that refer back to each other cannot recurse
    // without end; the first node to reach a grid keeps it.
    if (std::find(visited.begin(), visited.end(), at) != visited.end()) return;
    visited.push_back(at);

    tBlockGridHead head;
    ReadBlockGridHead(s, head);
    auto& [origin, cell, columns, rows, cells] = head;  // cell x: width, y: height
    if (s.EndOfData() || cell.x <= 0 || cell.y <= 0 || columns <= 0 || rows <= 0 || cells <= 0) return;
    // The list may be shorter than columns times rows, but pairs beyond that product have no cell
    // to belong to.
    cells = std::min(cells, int32_t{columns} * rows);

    const tMapViewport& view = job.view;
    // The most cells the view can touch in each direction, the extra 2 allowing for cut cells at
    // both edges. A view 1000 wide over cells 300 wide gives 3 + 2 = 5.
    int64_t across = view.width / cell.x + 2;
    int64_t down = view.height / cell.y + 2;
    if (view.rotation != 0) {
        // A turned view covers more ground than its width and height say, so the longer side of
        // its visible box sets the least count for both directions.
        const int64_t extent = std::max<int64_t>(int64_t{view.visibleBox.y1} - view.visibleBox.y0,
                                                 int64_t{view.visibleBox.x1} - view.visibleBox.x0);
        const int64_t least = extent / cell.x + 2;
        across = std::max(across, least);
        down = std::max(down, least);
    }
    const int32_t limit = static_cast<int32_t>(std::min<int64_t>({across * down, cells, kMaxBlockCandidates}));

    struct tCandidate {
        tMercatorBox box;
        int32_t offset;
        int32_t size;
    };
    std::vector<tCandidate> candidates;
    candidates.reserve(static_cast<size_t>(limit));
    int32_t read = 0;
    for (int32_t r = 0; r < rows && read < cells; ++r) {
        // Cell edges are worked out in 64 bits, since origin plus row times height can leave the
        // 32-bit range before it is clamped.
        const int64_t y0 = int64_t{origin.y} + int64_t{r} * cell.y;
        const int64_t y1 = y0 + cell.y;
        const int64_t x1 = int64_t{origin.x} + int64_t{columns} * cell.x;
        // The row is tested as a whole first; cells of a row out of view are then read past
        // without a test of their own.
        const bool band = y0 <= INT32_MAX && y1 >= INT32_MIN &&
                          view.BoxVisibleWrapped({static_cast<int32_t>(std::max<int64_t>(y0, INT32_MIN)), origin.x},
                                                 {static_cast<int32_t>(std::min<int64_t>(y1, INT32_MAX)),
                                                  static_cast<int32_t>(std::min<int64_t>(x1, INT32_MAX))});
        for (int32_t c = 0; c < columns && read < cells; ++c, ++read) {
            int32_t offset = 0;
            int32_t size = 0;
            // Packed values vary in length, so the pair is read even for a cell that is then
            // skipped; otherwise the next pair would start at the wrong byte.
            s.ReadPackedU32(offset).ReadPackedU32(size);
            if (!band || static_cast<int32_t>(candidates.size()) >= limit) continue;
            const int64_t cx0 = int64_t{origin.x} + int64_t{c} * cell.x;
            const tMercatorBox box{static_cast<int32_t>(std::clamp<int64_t>(y0, INT32_MIN, INT32_MAX)),
                                   static_cast<int32_t>(std::clamp<int64_t>(cx0, INT32_MIN, INT32_MAX)),
                                   static_cast<int32_t>(std::clamp<int64_t>(y1, INT32_MIN, INT32_MAX)),
                                   static_cast<int32_t>(std::clamp<int64_t>(cx0 + cell.x, INT32_MIN, INT32_MAX))};
            if (!view.BoxVisible({box.y0, box.x0}, {box.y1, box.x1})) continue;
            // An empty cell keeps its box but gets offset -1, which becomes a node without an
            // index.
            candidates.push_back({box, size > 0 ? offset : -1, size});
        }
        if (s.EndOfData()) break;
    }
    // A list cut short is dropped whole, because the start of the data behind it would be unknown.
    if (candidates.empty() || s.EndOfData()) return;
    // Cell offsets count from the end of the pair list, a position known only once the last pair
    // has been read.
    const int32_t dataStart = s.Position();
    tSharedRef<tBlockNode> nodes = tSharedRef<tBlockNode>::NewArray(static_cast<int32_t>(candidates.size()));
    if (nodes == nullptr) return;
    for (size_t i = 0; i < candidates.size(); ++i) {
        tBlockNode& node = nodes[static_cast<int32_t>(i)];
        node.box = candidates[i].box;
        // The node stays in the array with -1, and ReadSubBlocks and WalkBlockNode both pass over
        // its index.
        if (candidates[i].offset < 0 || candidates[i].offset > s.FileLength()) {
            node.indexStart = -1;
            node.indexEnd = -1;
            continue;
        }
        node.indexStart = dataStart + candidates[i].offset;
        // Record offsets count from this end. With data from 1000, a cell of offset 50 and size 20
        // has its index at 1050 to 1070, and a record offset of 8 means position 1078.
        node.indexEnd = static_cast<int32_t>(std::min<int64_t>(int64_t{node.indexStart} + candidates[i].size, INT32_MAX));
    }
    out = nodes;
    outCount = static_cast<int16_t>(candidates.size());
    // Nested grids are read last, since each one moves the stream away from this grid's list.
    if (!recurse) return;
    for (int32_t i = 0; i < outCount; ++i) ReadSubBlocks(depth, nodes[i]);
}

// Looks through a block's index for entries that name a sub-block definition and has Read load the
// grid one level deeper. The depth test bounds the mutual recursion, and the stream is left
// wherever the last read ended.
void tGridReader::ReadSubBlocks(int32_t depth, tBlockNode& node)
{
    if (node.indexStart < 0 || depth + 1 >= kMaxBlockDepth) return;
    s.Seek(node.indexStart);
    int32_t count = 1;
    s.ReadPackedU32(count);
    // Before version 2 every entry of the list is looked at; later versions
    // keep a sub-block grid only in the first entry.
    if (library.mHeader.version >= 2) count = 1;
    for (int32_t e = 0; e < count && !s.EndOfData() && s.Position() < node.indexEnd; ++e) {
        int32_t definition = 0;
        int32_t offset = 0;
        int32_t size = 0;
        s.ReadPackedU32(definition).ReadPackedU32(offset).ReadPackedU32(size);
        // Reading the nested grid moves the stream, so the place of the next entry is kept and
        // sought again below.
        const int32_t next = s.Position();
        const tSharedRef<tFeatureDefinition> d = library.GetFeatureDefinition(static_cast<int16_t>(definition));
        if (d == nullptr || d->kind != kSubBlockKind || definition > INT16_MAX) continue;
        s.Seek(static_cast<int32_t>(std::min<int64_t>(int64_t{node.indexEnd} + offset, INT32_MAX)));
        tSharedRef<tBlockNode> children;
        int16_t childCount = 0;
        Read(depth + 1, children, childCount);
        // The first grid with visible cells supplies the children; those of later entries are
        // discarded.
        if (childCount > 0 && node.childCount == 0) {
            node.children = children;
            node.childCount = childCount;
        }
        s.Seek(next);
    }
}

// Rewinds a node and its children to the state before the first layer: no stop point, no layer
// reached, and the start at the index's leading count, which the walk must then skip.
void ResetNode(tBlockNode& node)
{
    node.resumePosition = -1;
    node.resumeLayer = 0;
    node.currentStartLayer = -1;
    node.skipLeadingValue = 1;
    node.startPosition = node.indexStart;
    for (int32_t i = 0; i < node.childCount; ++i) ResetNode(node.children[i]);
}

// Shared edges count as inside. The comparison is plain, without wrapping round the world.
bool BoxInside(const tMercatorBox& inner, const tBlockArray& outer)
{
    return inner.y0 >= outer.southWest.y && inner.y1 <= outer.northEast.y && inner.x0 >= outer.southWest.x &&
           inner.x1 <= outer.northEast.x;
}

// True only in query mode and only if the query supplied an abort callback, so drawing is not cut
// short here.
bool QueryAborted(tMapDrawJob& job)
{
    return job.walk.queryMode != 0 && job.walk.query.aborted != nullptr && job.walk.query.aborted(job);
}

}  // namespace

// ----- streams ----------------------------------------------------------------------

void SetLibraryStreamOpener(tLibraryStreamOpener opener)
{
    gOpener = opener;
}

// An installed opener replaces the normal opening entirely; setting it to null brings back opening
// by the library's file id.
bool OpenLibraryStream(const tMV7Library& library, tFileStream& s)
{
    if (gOpener != nullptr) return gOpener(library, s);
    return s.Open(library.mFileId, true);
}

tSharedRef<tBlockArrayRef> SlotBlockArrayRefs(int32_t slot)
{
    return SlotValid(slot) ? TheDatabase().blockArrayRefs[slot] : nullptr;
}

// ----- level of detail ----------------------------------------------------------------

int32_t SlotMapDetail(int32_t slot)
{
    // A slot out of range counts as detail 2, the setting that DetailRange leaves unscaled.
    return SlotValid(slot) ? TheDatabase().slotOptions[slot].mapDetail : 2;
}

// Shifts the scale used for choosing data instead of the data's own ranges. At 100 metres per
// pixel, detail 1 compares as 200 and so picks what is meant for a wider view, detail 3 compares
// as 50, and other settings stay at 100. Point styles are not halved.
float DetailRange(float range, int32_t viewSlot, bool forPointStyle)
{
    const int32_t detail = SlotMapDetail(viewSlot);
    if (detail == 1) return range * 2.0f;
    if (detail == 3 && !forPointStyle) return range / 2.0f;
    return range;
}

// ----- the dispatch ---------------------------------------------------------------------

namespace {

// The chart layers go to the chart engine only in a window with charts as
// its source; all but 901 only when its charts were drawn.
void DrawChartLayer(tMapDrawJob& job)
{
    const tDatabase& db = TheDatabase();
    const int32_t slot = job.viewSlot;
    if (db.slotOptions[slot].datasetChoice != kMapSourceCharts) return;
    const bool drawn = db.drawingFlags[slot][kSlotChartsDrawn] != 0;
    // In chart mode layer 278 has a handler of its own, while 398, 900 and 902 draw nothing.
    const bool mode = ChartModeFlag(job);
    switch (job.layerKey) {
    case 278:
        if (!drawn) return;
        if (mode) {
            ChartDrawLayer278Mode(job);
        } else {
            ChartDrawLayer278(job);
        }
        return;
    case 398:
        if (drawn && !mode) ChartDrawLayer398(job);
        return;
    case 900:
        if (drawn && !mode) ChartDrawLayer900(job);
        return;
    case 902:
        if (drawn && !mode) ChartDrawLayer902(job);
        return;
    default:
        // This is layer 901, the one key left of the five that DrawMapJobLayer sends here; it goes
        // out whether or not charts were drawn.
        ChartDrawLayer901(job);
        return;
    }
}

}  // namespace

// Routes a job by its layer key. Keys without a case of their own are map layers, for which
// DrawLayer looks up the number of passes.
void DrawMapJobLayer(tMapDrawJob& job)
{
    if (!SlotValid(job.viewSlot)) return;
    switch (job.layerKey) {
    case kLayerPrepare:
        ClearDeferredSymbols();
        PrepareMapDraw(job);
        return;
    case kLayerBorders:
    case kLayerBordersUpper:
        DrawMapBorders(job);
        return;
    case kLayerHighlights:
        DrawHighlightLayer(job);
        return;
    case 278:
    case 398:
    case 900:
    case 901:
    case 902:
        DrawChartLayer(job);
        return;
    default:
        SelectVisibleHighlights(job);
        DrawLayer(job);
        return;
    }
}

// ----- a redraw's start ------------------------------------------------------------------

void PrepareMapDraw(tMapDrawJob& job)
{
    tDatabase& db = TheDatabase();
    const int32_t slot = job.viewSlot;
    // The flags describe one redraw. SelectBlockArrays reads the charts flag and otherwise only
    // raises flags, so old ones have to go first.
    for (uint8_t& flag : db.drawingFlags[slot]) flag = 0;
    ClearPlacedLabels(slot);
    ReserveVesselMark(job);
    tMapOptions options;
    (void)LoadMapOptions(slot, options);
    // Stored before anything is selected, because DetailRange and the later layers read the
    // options from the slot, not from the settings.
    db.slotOptions[slot] = options;
    // A window with charts as its source draws them first; when it did, none
    // of the MV7 maps is drawn in it this time.
    if (options.datasetChoice == kMapSourceCharts && options.mapDetail != 0) {
        const bool drawn = ChartDrawForJob(job);
        db.drawingFlags[slot][kSlotChartsDrawn] = drawn ? 1 : 0;
        if (drawn) {
            // With the list gone, later map layers of this redraw find nothing to walk, and the
            // last redraw's blocks cannot show through.
            db.blockArrayRefs[slot] = nullptr;
            db.blockArrayRefCount[slot] = 0;
            return;
        }
    }
    // The order matters: blocks are read for the arrays just chosen, and covered references are
    // removed before the background is filled for those that remain.
    SelectBlockArrays(job);
    SelectBlocks(job);
    FillMapBackground(job);
}

// Chooses in two passes. The first finds the best base array under the view's centre and takes its
// source; the second lists the arrays in view that suit the scale, which are overlays plus base
// arrays of that source. The slot's list is cleared at the start, so finding none leaves it empty.
void SelectBlockArrays(tMapDrawJob& job)
{
    tDatabase& db = TheDatabase();
    const int32_t slot = job.viewSlot;
    const tMapViewport& view = job.view;
    const int32_t detail = db.slotOptions[slot].mapDetail;
    const bool chartsDrawn = db.drawingFlags[slot][kSlotChartsDrawn] != 0;
    const float r = view.metresPerPixel;
    const float x = DetailRange(r, slot, false);
    db.blockArrayRefs[slot] = nullptr;
    db.blockArrayRefCount[slot] = 0;

    // First pass: the best source.
    const tBlockArray* best = nullptr;
    bool fitted = false;
    for (int32_t l = 0; l < db.libraries.count; ++l) {
        const tMV7Library* lib = db.libraries[l].Get();
        if (lib == nullptr) continue;
        // With map detail 0 a library needs an extension offset to supply the best source.
        if (detail == 0 && lib->mExtensionOffset == 0) continue;
        if (!view.BoxVisibleWrapped(lib->mSouthWest, lib->mNorthEast)) continue;
        for (uint32_t a = 0; a < lib->mBlockArrayCount; ++a) {
            const tBlockArray& array = lib->mBlockArrays[static_cast<int32_t>(a)];
            if (ArraySpan(array) <= 0) continue;
            if ((array.flags & 0x11) == 0 || array.overlay != 0 || (array.source != 1 && chartsDrawn)) continue;
            if (!view.BoxContainsCentre(array.southWest, array.northEast)) continue;
            // The narrow range in which an array suits the scale. Among fitting arrays the
            // smallest preferred scale wins: at x = 80, ranges 50 to 100 and 50 to 200 both fit
            // and the first is taken.
            const bool fits = array.overZoomScale < x && x <= array.preferredScale;
            if (fits) {
                // The first array that fits replaces any stopgap held so far, whatever its
                // preferred scale.
                if (!fitted || array.preferredScale < best->preferredScale) best = &array;
                fitted = true;
                continue;
            }
            // Stopgaps from the wider range are considered only until some array fits.
            if (fitted || !(array.lowerScale < x && x <= array.upperScale)) continue;
            // Among stopgaps the preferred scale nearer to x on the same side wins: at x = 80, 120
            // replaces 200 and 60 replaces 40. One on the other side of x does not displace the
            // one held, so there the first found stays.
            if (best == nullptr) {
                best = &array;
            } else if ((x <= array.preferredScale && array.preferredScale < best->preferredScale) ||
                       (x > array.preferredScale && array.preferredScale > best->preferredScale)) {
                best = &array;
            }
        }
    }
    const bool haveBest = best != nullptr;
    const uint8_t bestSource = haveBest ? best->source : 0;
    // Compared with the true scale r, not the detail-adjusted x, so the detail setting affects
    // this flag only through the choice of the best array.
    if (haveBest && r < best->overZoomScale) db.drawingFlags[slot][kSlotOverZoom] = 1;

    // Second pass: the references.
    tBlockArrayRef found[kMaxBlockArrayRefs];
    int32_t count = 0;
    // When the fixed room runs out, libraries early in the list have had precedence;
    // OrderLibraries puts the higher sort ranks there.
    for (int32_t l = 0; l < db.libraries.count && count < kMaxBlockArrayRefs; ++l) {
        const tMV7Library* lib = db.libraries[l].Get();
        if (lib == nullptr || !view.BoxVisibleWrapped(lib->mSouthWest, lib->mNorthEast)) continue;
        for (uint32_t a = 0; a < lib->mBlockArrayCount && count < kMaxBlockArrayRefs; ++a) {
            const tBlockArray& array = lib->mBlockArrays[static_cast<int32_t>(a)];
            if (ArraySpan(array) <= 0) continue;
            // With map detail 0 this test comes on top of the 0x11 test below: bit 0x10 alone
            // passes both, while bit 0x01 needs bit 0x02 beside it.
            if (detail == 0 && (array.flags & 0x12) == 0) continue;
            if ((array.flags & 0x11) == 0 || (array.source != 1 && chartsDrawn)) continue;
            if (!view.BoxVisibleWrapped(array.southWest, array.northEast)) continue;
            // Overlays join whatever the best source is; without a best array they are the only
            // ones listed.
            if (array.overlay == 0 && (!haveBest || array.source != bestSource)) continue;
            if (!(array.lowerScale < x && x <= array.upperScale)) continue;
            found[count].libraryIndex = static_cast<int16_t>(l);
            found[count].blockArrayIndex = static_cast<int32_t>(a);
            ++count;
            if (lib->mExtensionOffset != 0) db.drawingFlags[slot][kSlotExtensionPresent] = 1;
        }
    }
    if (count == 0) return;
    tSharedRef<tBlockArrayRef> list = tSharedRef<tBlockArrayRef>::NewArray(count);
    if (list == nullptr) return;
    for (int32_t i = 0; i < count; ++i) list[i] = found[i];
    // List and count are stored together, since every walk trusts the count as the bound of the
    // list.
    db.blockArrayRefs[slot] = list;
    db.blockArrayRefCount[slot] = static_cast<int16_t>(count);
}

void ReadBlockGrid(tMapDrawJob& job, const tMV7Library& library, tBlockArrayRef& ref, tFileStream& s, bool recurse)
{
    // The set of visited grids starts empty for each block array. The stream must already stand at
    // the grid's head.
    tGridReader reader{job, library, s, recurse, {}};
    reader.Read(0, ref.blocks, ref.blockCount);
}

// Fills in the nodes of the chosen references by reading each array's grid, nested grids included,
// from its library's file. A library that does not open is passed over and the rest are still
// read.
void SelectBlocks(tMapDrawJob& job)
{
    tDatabase& db = TheDatabase();
    const int32_t slot = job.viewSlot;
    tBlockArrayRef* refs = db.blockArrayRefs[slot].Get();
    for (int32_t i = 0; refs != nullptr && i < db.blockArrayRefCount[slot]; ++i) {
        tBlockArrayRef& ref = refs[i];
        const tBlockArray* array = ArrayOf(db, ref);
        if (array == nullptr) continue;
        const tMV7Library& lib = *db.libraries[ref.libraryIndex];
        tFileStream s;
        if (!OpenLibraryStream(lib, s)) continue;
        // The file offset is unsigned; limiting it keeps a large one from turning into a negative
        // position.
        s.Seek(static_cast<int32_t>(std::min<uint32_t>(array->blockGrid, INT32_MAX)));
        ReadBlockGrid(job, lib, ref, s, true);
    }
    // The options of slot 0 decide here, whichever slot is being drawn.
    tMapOptions first;
    (void)LoadMapOptions(0, first);
    if (!GetModelSkinFlag() || first.datasetChoice == kMapSourceCardMaps || first.datasetChoice == kMapSourceCharts) {
        RemoveCoveredBlocks(job);
    }
    // Comes after reading because the grid reader sets only where an index starts and ends; the
    // walk's own start and resume fields are set here.
    ResetBlockWalk(job);
}

// Drops blocks that lie wholly inside the box of an array earlier in the list and from another
// library, so that the same ground is not drawn from both. The first reference has nothing before
// it and is left as it is. Kept blocks stay in order, and a reference left without blocks is
// removed.
void RemoveCoveredBlocks(tMapDrawJob& job)
{
    tDatabase& db = TheDatabase();
    const int32_t slot = job.viewSlot;
    int32_t count = db.blockArrayRefCount[slot];
    tBlockArrayRef* refs = db.blockArrayRefs[slot].Get();
    if (refs == nullptr || count < 2) return;
    // Running backwards means that a removal shifts only references already dealt with, and the
    // earlier ones compared against keep their places.
    for (int32_t i = count - 1; i >= 1; --i) {
        tBlockArrayRef& ref = refs[i];
        const tBlockArray* array = ArrayOf(db, ref);
        if (array == nullptr) continue;
        const tMV7Library& lib = *db.libraries[ref.libraryIndex];
        // Overlay blocks are thinned out only in libraries marked as the built-in map.
        if (array->overlay != 0 && lib.mBuiltInMap == 0) continue;
        int32_t kept = 0;
        for (int32_t b = 0; b < ref.blockCount; ++b) {
            const tBlockNode& node = ref.blocks[b];
            bool covered = false;
            for (int32_t j = 0; j < i && !covered; ++j) {
                if (refs[j].libraryIndex == ref.libraryIndex) continue;
                const tBlockArray* other = ArrayOf(db, refs[j]);
                if (other == nullptr) continue;
                // A base array covers any block, while an overlay covers only blocks of other
                // overlays and only if its source is 2.
                const bool eligible = other->overlay == 0 || (array->overlay != 0 && other->source == 2);
                covered = eligible && BoxInside(node.box, *other);
            }
            if (!covered) {
                if (kept != b) ref.blocks[kept] = ref.blocks[b];
                ++kept;
            }
        }
        // The vacated tail is reset so that leftover copies do not hold on to their children.
        for (int32_t b = kept; b < ref.blockCount; ++b) ref.blocks[b] = tBlockNode{};
        ref.blockCount = static_cast<int16_t>(kept);
        if (kept == 0) {
            // Closes the gap: with five references, removing number 3 moves number 4 into its
            // place and clears the last.
            for (int32_t k = i; k + 1 < count; ++k) refs[k] = refs[k + 1];
            refs[count - 1] = tBlockArrayRef{};
            --count;
        }
    }
    db.blockArrayRefCount[slot] = static_cast<int16_t>(count);
    if (count == 0) db.blockArrayRefs[slot] = nullptr;
}

// Paints the ground of each listed base array in the background colour, clipped to the view's
// guard box. Overlays get no fill, so what lies beneath them stays visible.
void FillMapBackground(tMapDrawJob& job)
{
    tDatabase& db = TheDatabase();
    tView* view = job.drawView.Get();
    if (view == nullptr) return;
    const int32_t slot = job.viewSlot;
    const tMapViewport& vp = job.view;
    view->SetColorFromScheme(kFillRegister, kBackgroundSchemeEntry);
    view->BeginPolygon();
    tBlockArrayRef* refs = db.blockArrayRefs[slot].Get();
    for (int32_t i = 0; refs != nullptr && i < db.blockArrayRefCount[slot]; ++i) {
        const tBlockArray* array = ArrayOf(db, refs[i]);
        if (array == nullptr || array->overlay != 0) continue;
        tBlockTransform& t = job.walk.transform;
        // Set anew for each array because span and unit differ between them. The corners below are
        // relative to the view's origin, as RelativePointToScreen takes them.
        SetBlockTransform(t, vp, ArraySpan(*array), ArrayUnit(*array));
        const int64_t y0 = int64_t{array->southWest.y} - vp.origin.y;
        const int64_t y1 = int64_t{array->northEast.y} - vp.origin.y;
        const int64_t x0 = int64_t{array->southWest.x} - vp.origin.x;
        const int64_t x1 = int64_t{array->northEast.x} - vp.origin.x;
        // An array near the edge of the world may also show one full turn away, so a second copy
        // is tried: to the left if the array's middle lies right of the view's middle, otherwise
        // to the right.
        const int64_t towards = (x0 + x1) / 2 > vp.width / 2 ? -int64_t{kMercatorTurn} : int64_t{kMercatorTurn};
        for (const int64_t shift : {int64_t{0}, towards}) {
            const int64_t by0 = std::max<int64_t>(y0, vp.guardBox.y0);
            const int64_t by1 = std::min<int64_t>(y1, vp.guardBox.y1);
            const int64_t bx0 = std::max<int64_t>(x0 + shift, vp.guardBox.x0);
            const int64_t bx1 = std::min<int64_t>(x1 + shift, vp.guardBox.x1);
            // A copy that misses the guard box has crossed or equal limits and adds no outline.
            if (by0 >= by1 || bx0 >= bx1) continue;
            const tFixedScreenPoint corners[4] = {
                RelativePointToScreen(t, by0, bx0), RelativePointToScreen(t, by0, bx1),
                RelativePointToScreen(t, by1, bx1), RelativePointToScreen(t, by1, bx0)};
            BeginClippedPolygon(job, FixedToPixel(t, corners[0].x), FixedToPixel(t, corners[0].y), true);
            // The index runs 1, 2, 3, 0, returning to the first corner to close the outline.
            for (int32_t c = 1; c <= 4; ++c) {
                const tFixedScreenPoint& p = corners[c % 4];
                AddClippedVertex(job, FixedToPixel(t, p.x), FixedToPixel(t, p.y));
            }
            EndClippedPolygon(job);
        }
        // Both copies go into one fill; a fresh polygon is then begun for the next array.
        view->FillPolygon();
        view->BeginPolygon();
    }
}

// Rewinds the nodes of the slot so that a new series of layers starts at the lowest one; without
// it, layers already passed would draw nothing.
void ResetBlockWalk(tMapDrawJob& job)
{
    tDatabase& db = TheDatabase();
    if (!SlotValid(job.viewSlot)) return;
    tBlockArrayRef* refs = db.blockArrayRefs[job.viewSlot].Get();
    for (int32_t i = 0; refs != nullptr && i < db.blockArrayRefCount[job.viewSlot]; ++i) {
        for (int32_t b = 0; b < refs[i].blockCount; ++b) ResetNode(refs[i].blocks[b]);
    }
}

// ----- layers ------------------------------------------------------------------------------

void DrawLayer(tMapDrawJob& job)
{
    tDatabase& db = TheDatabase();
    const int32_t slot = job.viewSlot;
    LoadColourMap(job, db.slotOptions[slot].fillWaterWhite != 0);
    // Stays -1 for a layer missing from the table, which then draws nothing. If a layer is listed
    // twice, the later row counts.
    int32_t passes = -1;
    for (int32_t i = 0; i < db.layers.count; ++i) {
        if (db.layers[i].layer == static_cast<uint16_t>(job.layerKey)) passes = db.layers[i].passes;
    }
    // A negative key is refused as well, because the cast above could match it to a high layer
    // number: -1 becomes 65535.
    if (passes < 0 || job.layerKey < 0) return;
    ReleaseRoadShields(job);
    job.walk.fillPending = 0;
    job.walk.areasFilled = 0;
    job.walk.bordersOnly = 0;
    for (int32_t pass = 0; pass < passes; ++pass) {
        job.walk.pass = static_cast<int16_t>(pass);
        DrawLayerBlockArrays(job);
    }
    // The fills are flushed first and the passes run again for the borders, so that borders lie on
    // top of the fills. The second round can reread the entries because a node keeps its start
    // position until a higher layer comes.
    if (job.walk.areasFilled != 0) {
        FlushAreaFill(job);
        job.walk.bordersOnly = 1;
        for (int32_t pass = 0; pass < passes; ++pass) {
            job.walk.pass = static_cast<int16_t>(pass);
            DrawLayerBlockArrays(job);
        }
        job.walk.bordersOnly = 0;
    }
    // Put back so that a later walk outside this loop is not tied to the last pass.
    job.walk.pass = kEveryPass;
    DrawRoadShields(job);
}

void DrawLayerBlockArrays(tMapDrawJob& job)
{
    tDatabase& db = TheDatabase();
    const int32_t slot = job.viewSlot;
    if (!SlotValid(slot)) return;
    // The list is held for the walk: a handler never replaces it, but the
    // reference keeps it alive whatever happens.
    const tSharedRef<tBlockArrayRef> list = db.blockArrayRefs[slot];
    const int32_t count = db.blockArrayRefCount[slot];
    if (list == nullptr || count <= 0) return;
    if (job.drawView != nullptr) job.drawView->SetBitmapSet(kLibrarySymbolSet);
    for (int32_t i = 0; i < count; ++i) {
        if (QueryAborted(job)) return;
        tBlockArrayRef& ref = list[i];
        const tBlockArray* array = ArrayOf(db, ref);
        if (array == nullptr) continue;
        // A query takes any array that has layers; drawing looks for its layer in the array's
        // table first, which saves opening files that have nothing for it.
        bool take = job.walk.queryMode != 0 && array->layerCount > 0;
        for (uint32_t k = 0; !take && k < array->layerCount; ++k) {
            const tBlockArray::tLayer& row = array->layers[static_cast<int32_t>(k)];
            // The rows are in rising layer order, so a higher layer means that the wanted one is
            // missing.
            if (row.layer > static_cast<uint16_t>(job.layerKey)) break;
            // A row with two passes is taken in passes 0 and 1 and left out from pass 2 on.
            take = row.layer == static_cast<uint16_t>(job.layerKey) &&
                   (row.passCount > job.walk.pass || job.walk.pass == kEveryPass);
        }
        if (!take) continue;
        tMV7Library& lib = *db.libraries[ref.libraryIndex];
        tFileStream s;
        if (!OpenLibraryStream(lib, s)) continue;
        SetBlockTransform(job.walk.transform, job.view, ArraySpan(*array), ArrayUnit(*array));
        for (int32_t b = 0; b < ref.blockCount; ++b) {
            WalkBlockNode(job, ref.blocks[b], s, lib, ref.libraryIndex);
            // A block's areas are filled before the next block's: an area
            // that lies in several blocks is listed in each, and one
            // even-odd mask would cancel its copies out.
            FlushAreaFill(job);
            if (QueryAborted(job)) return;
        }
    }
}

// Visits the nested blocks first and then this block's own index. Drawing handles the entries of
// the job's layer and notes where the next layer begins; a query runs through the whole index and
// leaves those notes untouched.
void WalkBlockNode(tMapDrawJob& job, tBlockNode& node, tFileStream& s, tMV7Library& library, int16_t libraryIndex)
{
    for (int32_t i = 0; i < node.childCount; ++i) WalkBlockNode(job, node.children[i], s, library, libraryIndex);
    // Holds for empty cells and for blocks refused as damaged; their children have been walked by
    // now.
    if (node.indexStart < 0) return;
    const bool query = job.walk.queryMode != 0;
    const int32_t key = job.layerKey;
    if (!query) {
        // The job has reached the layer noted at the last stop, or has left the current one, so
        // the walk moves on to the noted entry. If that entry's layer is still higher than the
        // job's, the test further down returns without reading.
        if (node.resumePosition != -1 &&
            (key >= node.resumeLayer || (node.currentStartLayer != -1 && key > node.currentStartLayer))) {
            node.currentStartLayer = static_cast<int16_t>(node.resumeLayer);
            node.startPosition = node.resumePosition;
            node.skipLeadingValue = 0;
            node.resumePosition = -1;
        }
    }
    // While the start of a higher layer is known, further passes of the same layer end there
    // instead of reading to the end of the index.
    const int32_t end = !query && node.resumePosition != -1 ? node.resumePosition : node.indexEnd;
    const int32_t start = query ? node.indexStart : node.startPosition;
    // The count stands only at the head of the index; a resumed walk starts directly on an entry.
    const bool skip = query ? true : node.skipLeadingValue != 0;
    if (start >= end) return;
    if (!query) {
        // Once positioned, the node serves just that layer: lower ones have been passed, and for a
        // higher one no further entries were found.
        if (key < node.currentStartLayer) return;
        if (node.currentStartLayer != -1 && key > node.currentStartLayer) return;
    }
    s.Seek(start);
    if (skip) {
        int32_t ignored = 0;
        s.ReadPackedU32(ignored);
    }
    const float x = DetailRange(job.view.metresPerPixel, job.viewSlot, false);
    tDatabase& db = TheDatabase();
    // Without an enable table every feature number reads as 0, so nothing of that library is
    // shown.
    const tFeatureEnableTable* enables =
        libraryIndex >= 0 && libraryIndex < db.enableTables.count ? &db.enableTables[libraryIndex] : nullptr;
    while (s.Position() < end && !s.EndOfData()) {
        const int32_t entryPosition = s.Position();
        int32_t number = 0;
        int32_t offset = 0;
        int32_t size = 0;
        s.ReadPackedU32(number).ReadPackedU32(offset).ReadPackedU32(size);
        const int32_t next = s.Position();
        // Stops the loop if reading did not advance the stream, which would otherwise repeat the
        // same entry without end.
        if (next <= entryPosition) break;
        if (number < 0 || number > INT16_MAX) continue;
        const tSharedRef<tFeatureDefinition> definition = library.GetFeatureDefinition(static_cast<int16_t>(number));
        if (definition == nullptr || definition->kind == kSubBlockKind) continue;
        if (query) {
            // Lets the query's callback see each feature's own layer. The job's key is not put
            // back here, so it cannot be relied on after a query.
            job.layerKey = static_cast<int16_t>(definition->topLayer);
        } else if (definition->topLayer > key) {
            // Entries are in rising order of top layer, so the rest is left for later. With top
            // layers 10, 10 and 20, key 10 handles two entries and notes the third, and key 20
            // starts there.
            node.resumePosition = entryPosition;
            node.resumeLayer = definition->topLayer;
            return;
        }
        const uint8_t enable = enables != nullptr ? enables->At(number) : 0;
        // Drawing needs the shown flag. A query by name also accepts a feature that is merely
        // present, provided its subcategory was named or the feature is not marked as
        // search-tested.
        const bool enabled = (enable & kFeatureShown) != 0 ||
                             (query && (job.walk.nameSearch != 0 || job.walk.nameCompare != 0) &&
                              (enable & kFeaturePresent) != 0 &&
                              (job.walk.subcategoryNamed != 0 || (enable & kFeatureSearchTested) == 0));
        if (!enabled) continue;
        if (!query && (definition->topLayer != key || definition->bottomLayer > key ||
                       job.walk.pass >= definition->passLimit)) {
            continue;
        }
        // The lower bound is exclusive and the upper inclusive, so of two definitions covering 50
        // to 100 and 100 to 200, only the first applies at exactly 100.
        if (!(definition->lowerScale < x && x <= definition->upperScale)) continue;
        // Added in 64 bits, then checked against the file's length before it is narrowed for the
        // seek.
        const int64_t recordStart = int64_t{node.indexEnd} + offset;
        if (recordStart > s.FileLength() || size < 0) continue;
        tFeatureVisit visit;
        visit.library = &library;
        visit.libraryIndex = libraryIndex;
        visit.definition = definition.Get();
        visit.definitionNumber = static_cast<int16_t>(number);
        visit.stream = &s;
        // The end is cut at the file's length, so a record reaching past it is bounded by what can
        // be read.
        visit.recordEnd = static_cast<int32_t>(std::min<int64_t>(recordStart + size, s.FileLength()));
        s.Seek(static_cast<int32_t>(recordStart));
        if (query) {
            if (job.walk.query.feature != nullptr && definition->kind >= 1 && definition->kind <= 3) {
                job.walk.query.feature(job, visit);
            }
        } else if (definition->kind == 1) {
            // The borders round repeats areas alone; points and lines were drawn in the first
            // round and would otherwise be drawn twice.
            if (job.walk.bordersOnly == 0) {
                DrawPointFeature(job, library, *definition, visit.definitionNumber, s, visit.recordEnd);
            }
        } else if (definition->kind == 2) {
            if (job.walk.bordersOnly == 0) DrawLineFeature(job, visit);
        } else if (definition->kind == 3) {
            DrawAreaFeature(job, visit);
        }
        // A record's features end with it: features read past its end, or
        // past the file's, were damaged. The rest of the block is refused
        // and the file named.
        if (s.EndOfData() || s.Position() > visit.recordEnd) {
            // Later layers and resets leave the index at -1, so the block stays refused until its
            // nodes are read again.
            node.indexStart = -1;
            ReportUnreadableLibrary(library);
            return;
        }
        if (QueryAborted(job)) return;
        // The feature handlers read from the same stream, so the walk has to return to the index
        // for the next entry.
        s.Seek(next);
    }
}

// Draws the outlines of map libraries that are not in the built-in storage. It goes through the
// whole library list, not the slot's chosen arrays, so a map unsuited to the present scale still
// shows its border.
void DrawMapBorders(tMapDrawJob& job)
{
    tDatabase& db = TheDatabase();
    const int32_t slot = job.viewSlot;
    const tMapOptions& options = db.slotOptions[slot];
    tView* view = job.drawView.Get();
    if (view == nullptr || options.mapDetail == 0 || options.drawBoundaries == 0 ||
        db.drawingFlags[slot][kSlotChartsDrawn] != 0) {
        return;
    }
    const tMapViewport& vp = job.view;
    view->SetColorFromScheme(0, kBorderSchemeEntry);
    for (int32_t l = 0; l < db.libraries.count; ++l) {
        const tMV7Library* lib = db.libraries[l].Get();
        if (lib == nullptr || lib->mBuiltInStorage != 0) continue;
        if (!vp.BoxVisibleWrapped(lib->mSouthWest, lib->mNorthEast)) continue;
        for (uint32_t a = 0; a < lib->mBlockArrayCount; ++a) {
            const tBlockArray& array = lib->mBlockArrays[static_cast<int32_t>(a)];
            // An outline needs two points to make a segment; arrays of source 2 get no border.
            if (array.outlineCount < 2 || array.source == 2 || array.outline == nullptr) continue;
            bool lifted = false;
            for (uint32_t p = 0; p + 1 < array.outlineCount; ++p) {
                tMercatorPoint from = array.outline[static_cast<int32_t>(p)];
                tMercatorPoint to = array.outline[static_cast<int32_t>(p + 1)];
                // A repeated point lifts the pen, and the segment after it is left out. For A, B,
                // B, C, D the lines A to B and C to D are drawn, but not B to C, so one list can
                // hold several separate outlines.
                if (from.x == to.x && from.y == to.y) {
                    lifted = true;
                    continue;
                }
                if (lifted) {
                    lifted = false;
                    continue;
                }
                // Wrapping round the world can put a segment on screen in two places, so there is
                // room for two pieces, each with its own visible flag.
                tScreenPoint pieces[2][2];
                bool visible[2] = {false, false};
                vp.ClipSegmentWrapped(from, to, pieces, visible);
                for (int32_t k = 0; k < 2; ++k) {
                    if (visible[k]) view->DrawShape(pieces[k][0].x, pieces[k][0].y, pieces[k][1].x, pieces[k][1].y, 0, true, 0);
                }
            }
        }
    }
}
