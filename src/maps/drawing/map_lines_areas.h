// Line and area features of the MV7 maps: the style entry for the range, the
// pen a line appearance makes (width, colour, pattern, shape), geometry
// decoded from the block data straight into screen coordinates with runs of
// sub-pixel steps merged, road shield positions along lines, area fills
// batched by colour and pattern and clipped to the screen with the winding
// rule, and area borders.
//
// Names used elsewhere for the view calls here:
//   | name           | here                     |
//   | SetBitScale    | tView::SetLinePattern    |
//   | SetDrawFlags   | tView::SetPenWidth       |
#pragma once

#include <cstdint>
#include <functional>

#include "graphics/graphics_context.h"
#include "maps/mv7/mv7_library.h"
#include "maps/mv7/mv7_records.h"

class tMapDrawJob;
class tBufferedStream;
struct tFeatureVisit;

// Line shape codes of tView::DrawShape chosen by SetLineStyle.
struct tLinePen {
    int32_t shape = 0;
    int32_t width = 0;
};

// The pen of a line appearance at the job's scale; false when the line is
// not drawn (no width).
bool SetLineStyle(tMapDrawJob& job, const tLineAppearance& appearance, tLinePen& pen);
// The width alone (before the 400 cap is applied this is the rule's w; the
// result is capped); 0: not drawn.
[[nodiscard]] int32_t LineWidthPixels(const tLineAppearance& appearance, float metresPerPixel);

// A palette colour through the job's colour map (22 and above unmapped).
[[nodiscard]] int32_t MapColour(const tMapDrawJob& job, int32_t colour);
// Loads the alternative colour map (entry 16 becomes 15) or the identity.
void LoadColourMap(tMapDrawJob& job, bool variant);

// Handlers of the block walk (definition kinds 2 and 3).
void DrawLineFeature(tMapDrawJob& job, const tFeatureVisit& visit);

// A feature geometry decoded to whole screen pixels as the drawing decodes
// it (the walk's block transform, runs of sub-pixel steps merged into one
// segment): the queries measure what is drawn. end is the index of the
// run's last point; penMove marks a move over a pen-up mark (lines only,
// lineRule) that is not drawn.
struct tScreenSegment {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t end = 0;
    bool penMove = false;
};
void DecodeScreenSegments(const tMapDrawJob& job, const tGeometry& g, bool lineRule,
                          const std::function<void(const tScreenSegment&)>& segment);

// The related point definitions of a line style (its word list) whose
// fields follow each line record's own fields: every reader of line records
// reads them (or steps over them) after the record.
inline constexpr int32_t kMaxRelatedDefinitions = 30;
struct tRelatedPointDefinitions {
    int32_t count = 0;
    tSharedRef<tFeatureDefinition> held[kMaxRelatedDefinitions];
    const tPointStyle* styles[kMaxRelatedDefinitions] = {};
    uint16_t numbers[kMaxRelatedDefinitions] = {};
};
[[nodiscard]] tRelatedPointDefinitions RelatedPointDefinitions(const tMV7Library& library, const tLineStyle& style);
// Reads the related definitions' fields of one line record (into out, one
// record per definition, when out is not null).
void ReadRelatedPointFields(const tRelatedPointDefinitions& related, tBufferedStream& s, tPointStyle* out);

// Line geometry comes in two forms. A style that declares the geometry field
// (0x0020) gives each record a framed point list at that field's place
// (packed 16-bit pair deltas, shapes). A style without it gives each record a
// compact point list after its declared fields: a packed count, the first
// point as an absolute MV7 position, then one compact delta per later point
// (ReadSegmentDelta, stored as (dx, dy) like the pairs; geometry.compact
// set). ReadLineRecord reads one record over a copy of its style in either
// form, then the related point definitions' fields (into relatedOut, when
// not null); every reader of line records goes through it.
tBufferedStream& ReadCompactPointList(tBufferedStream& s, tGeometry& g);
void ReadLineRecord(tBufferedStream& s, tLineStyle& record, const tRelatedPointDefinitions& related,
                    tPointStyle* relatedOut);

// Road shields along lines. The spacing is half the screen width. A drawn
// segment (pixels) adds |dx| + |dy| to the job's drawn length; each time the
// length passes the spacing the segment gets shields (at its middle, or at
// 1/(k+1) .. k/(k+1) for k of them), each within 100 pixels of the screen;
// at most room positions go to out, with the segment's angle (angles folded
// into -90..90, near-level ones 0, near-upright ones +-90; a turned segment
// shorter than 5 pixels gives its length back and takes none; segments of
// compact geometry, framed false, keep their shields). Returns the number of
// positions written.
int32_t PlaceShieldsOnSegment(tMapDrawJob& job, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              tScreenPoint* out, int16_t* angles, int32_t room, bool framed = true);
[[nodiscard]] int32_t ShieldSegmentAngle(int32_t dx, int32_t dy);
[[nodiscard]] int32_t ShieldSpacing(const tMapDrawJob& job);
void DrawAreaFeature(tMapDrawJob& job, const tFeatureVisit& visit);
// Fills the pending area polygon mask, when one is pending.
void FlushAreaFill(tMapDrawJob& job);

// Style entry choice for lines and fill layers: index or -1.
[[nodiscard]] int32_t SelectLineStyleEntry(const tMapDrawJob& job, const tLineStyle& style);
[[nodiscard]] int32_t SelectFillLayer(const tMapDrawJob& job, const tAreaStyle& style);

// A compact delta: 0x88 then two packed i16 (dy, dx); any other byte holds
// dy (high nibble) and dx (low nibble) as signed 4-bit values.
tBufferedStream& ReadSegmentDelta(tBufferedStream& s, int32_t& dy, int32_t& dx);

// ----- clipped polygons (whole screen pixels) -----------------------------------

[[nodiscard]] int32_t ScreenZone(int32_t x, int32_t y, int32_t width, int32_t height);
[[nodiscard]] int32_t ScreenEdgeOf(int32_t x, int32_t y, int32_t width, int32_t height);
void BeginClippedPolygon(tMapDrawJob& job, int32_t x, int32_t y, bool solid);
void AddClippedVertex(tMapDrawJob& job, int32_t x, int32_t y);
void EndClippedPolygon(tMapDrawJob& job);

// A colour for a 14-bit value on one of three four-stop ramps (map page
// shading).
[[nodiscard]] int32_t ShadeColour(int32_t value, int32_t base, int32_t step, int32_t scheme, int32_t limit);
