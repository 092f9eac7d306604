// The transform between world points (Mercator metres) and the pixels of a
// map window: origin and extent of the shown area, screen size, rotation
// (course-up and heading-up maps) about a centre, the guard and visible
// boxes for quick rejection, copies of objects one world width away across
// the date line, and the perspective view in which the lower part of the map
// is seen as from above and behind the boat.
//
// Coordinates:
//   world     tMercatorPoint {y, x}
//   relative  world minus the origin, x wrapped (WrapMercatorX); y up
//   screen    tScreenPoint {x, y}, y down; WorldToScreen of the origin is
//             (0, screen height - 1)
// Per-point work is integer arithmetic and single-precision scales set up
// once by Setup; nothing allocates and nothing locks.
//
// Blocks of tMapView records are released by tSharedRef<tMapView>'s own
// deleter (RefDeleteObjects: the destructors, then MemFree); there is no
// separate map-view deleter.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "graphics/bitmap_slot.h"
#include "graphics/graphics_context.h"
#include "foundation/map_coordinates.h"

// Palette entries of the map screen that the perspective view fills with.
inline constexpr uint8_t kPerspectiveSkyColour = 9;      // above the map
inline constexpr uint8_t kPerspectiveOutsideColour = 20;  // beside or below it

struct tMapViewport {
    tMercatorPoint origin;     // bottom left of the unrotated map area
    tMercatorPoint farCorner;  // top right
    int32_t height = 0;        // far corner minus origin, world units
    int32_t width = 0;         // x difference wrapped
    int16_t screenWidth = 0;   // as passed: pixels plus one (641 x 481)
    int16_t screenHeight = 0;
    int16_t rotation = 0;      // degrees, counter-clockwise; 0 = north up
    float cosRotation = 1.0f;
    float sinRotation = 0.0f;
    tMercatorPoint rotationCentre;  // relative
    float xScale = 0.0f;            // pixels per world unit
    float yScale = 0.0f;
    int32_t unitsPerPixel = 0;
    float metresPerPixel = 0.0f;
    tMercatorBox visibleBox;  // relative, rotated to its bounding box
    tMercatorBox guardBox;    // half a view more on each side
    uint8_t perspective = 0;
    int16_t perspectiveWidth = 0;
    int16_t perspectiveHeight = 0;
    tSharedRef<uint8_t> perspectiveBuffer;  // stays empty

    // Fills every field. factor divides the metres per pixel (1.0 from the
    // map pages).
    void Setup(int32_t originY, int32_t originX, int32_t farY, int32_t farX, int16_t width, int16_t height,
               int16_t rotationDegrees, int32_t centreY, int32_t centreX, float factor, bool perspectiveOn,
               int16_t perspectiveScreenWidth, int16_t perspectiveScreenHeight);

    // Subtract / add the origin in place, x wrapped.
    void WorldToView(tMercatorPoint& p) const;
    void ViewToWorld(tMercatorPoint& p) const;
    // Subtracts the origin without wrapping.
    void SubtractOrigin(tMercatorPoint& p) const;

    // Turn a relative point about the rotation centre by +rotation /
    // -rotation (truncating toward zero); nothing at rotation 0.
    void Rotate(tMercatorPoint& p) const;
    void Unrotate(tMercatorPoint& p) const;
    // Rotates (or unrotates) the four corners and replaces the box by their
    // bounding box; nothing at rotation 0.
    void RotateBox(tMercatorBox& box, bool unrotate) const;

    // A relative, already rotated point to pixels. Values beyond the 16-bit
    // range stay at its ends rather than wrapping onto the screen.
    [[nodiscard]] tScreenPoint ViewToScreen(const tMercatorPoint& p) const;
    [[nodiscard]] tScreenPoint WorldToScreen(const tMercatorPoint& p) const;
    [[nodiscard]] tMercatorPoint ScreenToWorld(const tScreenPoint& s) const;
    // False when the point lies outside the guard box (bounds inclusive).
    bool WorldToScreenIfNear(const tMercatorPoint& p, tScreenPoint& out) const;
    // WorldToScreenIfNear, plus the offset, into the perspective view; and
    // the squared pixel distance to the reference point (held to INT32_MAX).
    bool WorldToScreenOffset(const tMercatorPoint& p, const tScreenPoint& offset, const tScreenPoint& reference,
                             int32_t& distanceSquared) const;

    // Whether the box of two world corners overlaps the visible box: made
    // relative with x wrapped; or made relative unwrapped, with its copy one
    // world width towards the view.
    [[nodiscard]] bool BoxVisible(const tMercatorPoint& low, const tMercatorPoint& high) const;
    [[nodiscard]] bool BoxVisibleWrapped(const tMercatorPoint& low, const tMercatorPoint& high) const;
    // Whether the box, or that copy, holds the rotation centre.
    [[nodiscard]] bool BoxContainsCentre(const tMercatorPoint& low, const tMercatorPoint& high) const;

    // World segment to screen, across the date line the short way.
    bool ClipSegment(const tMercatorPoint& a, const tMercatorPoint& b, tScreenPoint& sa, tScreenPoint& sb) const;
    // The segment (ends relative, unwrapped) and its copy one world width
    // away, each clipped; visible[i] tells whether out[i] holds a piece.
    void ClipSegmentWrapped(const tMercatorPoint& a, const tMercatorPoint& b, tScreenPoint out[2][2],
                            bool visible[2]) const;
    // Relative, rotated segment clipped to 0..height by 0..width, to pixels.
    bool ClipViewSegment(tMercatorPoint a, tMercatorPoint b, tScreenPoint& sa, tScreenPoint& sb) const;
    // Clip screen segments to 0..screen width - 1 by 0..screen height - 1, or
    // to that area grown by half a screen on each side.
    bool ClipScreenSegment(tScreenPoint& p, tScreenPoint& q) const;
    bool ClipScreenSegmentCentred(tScreenPoint& p, tScreenPoint& q) const;

    // Both corners relative and rotated: pixel width, pixel height and the
    // screen corner of the box.
    void BoxToScreen(const tMercatorBox& box, int32_t& pixelWidth, int32_t& pixelHeight, tScreenPoint& corner) const;

    // False when x or y lies outside -1999..1999; else the point goes
    // through ScreenToPerspective and is stored.
    bool ScreenPointValid(int32_t& x, int32_t& y) const;
    bool ScreenToPerspective(tScreenPoint& p) const;
    // Flat map screen -> perspective screen; an angle in whole degrees, when
    // given, becomes its direction in the perspective view. True (nothing
    // changes) with the perspective off; false (point unchanged) when the
    // point falls outside the drawable band.
    bool PointToScreenPerspective(tScreenPoint& p, int32_t* angle) const;
    // Perspective screen -> flat map screen. y = -1 gives (-1000, -1000) and
    // false.
    bool PerspectiveRow(tScreenPoint& p) const;
    // Redraws the flat map bitmap as the perspective view into destination
    // (the perspective screen's size; rows cut to what both hold). smooth
    // blends neighbouring pixels, colour fields of 3 and 5 bits apart.
    void RenderPerspective(bool smooth, const tBitmapSlot& map, tBitmapSlot& destination) const;

private:
    // RoundFloatToLong(H x 0.28): the depth of the perspective.
    [[nodiscard]] int32_t PerspectiveDepth() const;
    // The clip of a segment to 0..limitU by 0..limitV (u, v the point's
    // members as the caller maps them).
    static bool ClipToRectangle(int64_t& u0, int64_t& v0, int64_t& u1, int64_t& v1, int64_t limitU, int64_t limitV);
    // The shift of the copy of a box one world width towards the view.
    [[nodiscard]] int32_t CopyShift(int32_t relativeLowX) const;
};
