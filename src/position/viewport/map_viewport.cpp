/*
 * Converts between world points and map window pixels, clips segments to the window, and redraws a
 * flat map in perspective. Setup must run first: the other methods are const and read the origin,
 * scales, rotation and boxes it stores. A world point has the origin subtracted, is turned about
 * the rotation centre, and is then scaled with y flipped; ScreenToWorld undoes these steps in
 * reverse. Objects near the date line are also tried one world width away. The perspective methods
 * start from flat screen pixels and share one integer projection, so a change to one has to be
 * matched in the others.
 */
#include "position/viewport/map_viewport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/math_util.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
// Flat rows this far above the bottom of the screen are the perspective's
// horizon line; the drawable band of the flat map runs from here upwards.
constexpr int32_t kPerspectiveBase = 190;
constexpr int32_t kScreenPointLimit = 1999;

int16_t ToScreen(int32_t v)
{
    return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

int32_t Narrow(int64_t v)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Moves the end (u, v) at or beyond the line u = limit onto it, v by
// proportion from the other end (ou, ov), truncating toward zero.
void MoveOntoU(int64_t& u, int64_t& v, int64_t ou, int64_t ov, int64_t limit)
{
    // Both factors can need more than 32 bits, so the product is taken in 128. The ends must
    // differ in u, or the division fails. Example: moving (-10, 20) onto u = 0 from (30, 60) gives
    // 40 * 30 / 40 = 30, so v = 60 - 30 = 30.
    const __int128 num = static_cast<__int128>(ov - v) * (ou - limit);
    v = ov - static_cast<int64_t>(num / (ou - u));
    u = limit;
}

}  // namespace

void tMapViewport::Setup(int32_t originY, int32_t originX, int32_t farY, int32_t farX, int16_t pixelsWide,
                         int16_t pixelsHigh, int16_t rotationDegrees, int32_t centreY, int32_t centreX, float factor,
                         bool perspectiveOn, int16_t perspectiveScreenWidth, int16_t perspectiveScreenHeight)
{
    origin = {originY, originX};
    farCorner = {farY, farX};
    // Two 32-bit corners can lie further apart than 32 bits hold, so the difference is taken in 64
    // bits, where it cannot overflow.
    height = static_cast<int32_t>(int64_t{farY} - originY);
    width = WrapMercatorX(static_cast<int32_t>(int64_t{farX} - originX));
    screenWidth = pixelsWide;
    screenHeight = pixelsHigh;
    rotation = rotationDegrees;
    perspective = perspectiveOn ? 1 : 0;
    perspectiveWidth = perspectiveScreenWidth;
    perspectiveHeight = perspectiveScreenHeight;

    // The passed size is one more than the pixel steps: 641 pixels over a width of 64000 give a
    // scale of 0.01, which puts x = 64000 on pixel 640.
    xScale = static_cast<float>(screenWidth - 1) / static_cast<float>(width);
    yScale = static_cast<float>(screenHeight - 1) / static_cast<float>(height);
    // A one-pixel screen has no pixel steps; keep the division defined.
    unitsPerPixel = width / std::max(screenWidth - 1, 1);

    const double angle = rotation * kRadiansPerDegree;
    cosRotation = static_cast<float>(std::cos(angle));
    sinRotation = static_cast<float>(std::sin(angle));
    rotationCentre = {centreY, centreX};
    // The centre becomes relative here, which needs the origin set above. RotateBox further down
    // turns about it, so this has to come first.
    WorldToView(rotationCentre);

    tMercatorPoint centre{static_cast<int32_t>(int64_t{originY} + (height / 2)),
                          static_cast<int32_t>(int64_t{originX} + (width / 2))};
    WrapMercatorX(centre);
    const double latitude = MercatorToLatLon(centre).latitude;
    // Mercator stretches distances by 1 / cos(latitude), so the cosine at the middle of the map
    // brings them back to true metres. A width of 64100 over 641 pixels at 60 degrees with factor
    // 1 gives 50 metres per pixel.
    metresPerPixel = static_cast<float>(std::cos(latitude) * width / screenWidth / factor);

    visibleBox = {0, 0, height, width};
    // Half the extent is added on each side, so a height of 1000 gives -500..1500 before the box
    // is widened to its rotated bounds.
    guardBox = {-(height >> 1), -(width >> 1), Narrow(int64_t{height} + (height >> 1)),
                Narrow(int64_t{width} + (width >> 1))};
    RotateBox(visibleBox, false);
    RotateBox(guardBox, false);
    perspectiveBuffer = nullptr;
}

void tMapViewport::WorldToView(tMercatorPoint& p) const
{
    p.y = static_cast<int32_t>(int64_t{p.y} - origin.y);
    p.x = WrapMercatorX(static_cast<int32_t>(int64_t{p.x} - origin.x));
}

void tMapViewport::ViewToWorld(tMercatorPoint& p) const
{
    p.y = static_cast<int32_t>(int64_t{p.y} + origin.y);
    p.x = WrapMercatorX(static_cast<int32_t>(int64_t{p.x} + origin.x));
}

// Wrapping each corner on its own could put a box's high x to the left of its low x. Callers that
// need the corners kept in order use this and test a shifted copy themselves.
void tMapViewport::SubtractOrigin(tMercatorPoint& p) const
{
    p.y = static_cast<int32_t>(int64_t{p.y} - origin.y);
    p.x = static_cast<int32_t>(int64_t{p.x} - origin.x);
}

// Both offsets are taken before p changes, since each result needs both. At 90 degrees a point 100
// to the right of the centre ends up 100 above it, so positive angles turn counter-clockwise.
// Single precision holds whole units only up to about 16.7 million, so farther offsets turn less
// exactly.
void tMapViewport::Rotate(tMercatorPoint& p) const
{
    if (rotation == 0) return;
    const float dy = static_cast<float>(int64_t{p.y} - rotationCentre.y);
    const float dx = static_cast<float>(int64_t{p.x} - rotationCentre.x);
    p.y = Narrow(static_cast<int64_t>(dy * cosRotation + dx * sinRotation) + rotationCentre.y);
    p.x = Narrow(static_cast<int64_t>(dx * cosRotation - dy * sinRotation) + rotationCentre.x);
}

// Applies the transposed matrix, which is the inverse turn. Truncation in both directions means a
// point sent through Rotate and back may not return exactly.
void tMapViewport::Unrotate(tMercatorPoint& p) const
{
    if (rotation == 0) return;
    const float dy = static_cast<float>(int64_t{p.y} - rotationCentre.y);
    const float dx = static_cast<float>(int64_t{p.x} - rotationCentre.x);
    p.y = Narrow(static_cast<int64_t>(dy * cosRotation - dx * sinRotation) + rotationCentre.y);
    p.x = Narrow(static_cast<int64_t>(dy * sinRotation + dx * cosRotation) + rotationCentre.x);
}

void tMapViewport::RotateBox(tMercatorBox& box, bool unrotate) const
{
    if (rotation == 0) return;
    // All four corners are needed: after a turn, the extremes can lie on the two corners that the
    // box does not store.
    tMercatorPoint corners[4] = {{box.y0, box.x0}, {box.y0, box.x1}, {box.y1, box.x0}, {box.y1, box.x1}};
    for (tMercatorPoint& c : corners) {
        if (unrotate) {
            Unrotate(c);
        } else {
            Rotate(c);
        }
    }
    box = {corners[0].y, corners[0].x, corners[0].y, corners[0].x};
    for (const tMercatorPoint& c : corners) {
        box.y0 = std::min(box.y0, c.y);
        box.x0 = std::min(box.x0, c.x);
        box.y1 = std::max(box.y1, c.y);
        box.x1 = std::max(box.x1, c.x);
    }
}

tScreenPoint tMapViewport::ViewToScreen(const tMercatorPoint& p) const
{
    tScreenPoint s;
    s.x = ToScreen(RoundFloat(static_cast<float>(p.x) * xScale));
    s.y = ToScreen(RoundFloat(static_cast<float>(int64_t{height} - p.y) * yScale));
    return s;
}

// The order is fixed: the rotation centre is relative, so the origin has to go before the turn,
// and the scales apply to the turned axes.
tScreenPoint tMapViewport::WorldToScreen(const tMercatorPoint& p) const
{
    tMercatorPoint v = p;
    WorldToView(v);
    Rotate(v);
    return ViewToScreen(v);
}

tMercatorPoint tMapViewport::ScreenToWorld(const tScreenPoint& s) const
{
    tMercatorPoint p;
    p.x = RoundFloat(static_cast<float>(s.x) / xScale);
    p.y = static_cast<int32_t>(int64_t{height} - RoundFloat(static_cast<float>(s.y) / yScale));
    Unrotate(p);
    ViewToWorld(p);
    return p;
}

bool tMapViewport::WorldToScreenIfNear(const tMercatorPoint& p, tScreenPoint& out) const
{
    tMercatorPoint v = p;
    WorldToView(v);
    if (v.y < guardBox.y0 || v.y > guardBox.y1 || v.x < guardBox.x0 || v.x > guardBox.x1) return false;
    Rotate(v);
    out = ViewToScreen(v);
    return true;
}

bool tMapViewport::WorldToScreenOffset(const tMercatorPoint& p, const tScreenPoint& offset,
                                       const tScreenPoint& reference, int32_t& distanceSquared) const
{
    tScreenPoint s;
    if (!WorldToScreenIfNear(p, s)) return false;
    // The offset is added in flat map pixels, before the perspective, so it is stretched or shrunk
    // with the map around it. The reference point has to be in final screen pixels.
    s.x = ToScreen(s.x + offset.x);
    s.y = ToScreen(s.y + offset.y);
    if (!PointToScreenPerspective(s, nullptr)) return false;
    const int64_t dx = s.x - reference.x;
    const int64_t dy = s.y - reference.y;
    // Two 16-bit coordinates can differ by 65535, whose square is too large for int32_t, hence the
    // 64-bit sum and the clamp. On a false return distanceSquared is left untouched.
    distanceSquared = Narrow(dx * dx + dy * dy);
    return true;
}

bool tMapViewport::BoxVisible(const tMercatorPoint& low, const tMercatorPoint& high) const
{
    tMercatorPoint a = low, b = high;
    WorldToView(a);
    WorldToView(b);
    return a.y <= visibleBox.y1 && b.y >= visibleBox.y0 && a.x <= visibleBox.x1 && b.x >= visibleBox.x0;
}

int32_t tMapViewport::CopyShift(int32_t relativeLowX) const
{
    // A box starting at or left of the view's left edge (low x 0 or less) gets its copy on the
    // right; one starting at 1 or more gets it on the left.
    return relativeLowX < 1 ? kMercatorTurn : -kMercatorTurn;
}

bool tMapViewport::BoxVisibleWrapped(const tMercatorPoint& low, const tMercatorPoint& high) const
{
    tMercatorPoint a = low, b = high;
    SubtractOrigin(a);
    SubtractOrigin(b);
    const auto overlaps = [this](int64_t y0, int64_t x0, int64_t y1, int64_t x1) {
        return y0 <= visibleBox.y1 && y1 >= visibleBox.y0 && x0 <= visibleBox.x1 && x1 >= visibleBox.x0;
    };
    if (overlaps(a.y, a.x, b.y, b.x)) return true;
    // The 64-bit shift keeps the sums below from overflowing when a corner is already far from the
    // origin.
    const int64_t shift = CopyShift(a.x);
    return overlaps(a.y, a.x + shift, b.y, b.x + shift);
}

bool tMapViewport::BoxContainsCentre(const tMercatorPoint& low, const tMercatorPoint& high) const
{
    tMercatorPoint a = low, b = high;
    SubtractOrigin(a);
    SubtractOrigin(b);
    // A turn about the centre leaves the centre where it is, so the box can be tested without
    // rotating it.
    const tMercatorPoint& c = rotationCentre;
    const auto contains = [&c](int64_t y0, int64_t x0, int64_t y1, int64_t x1) {
        return c.y >= y0 && c.y <= y1 && c.x >= x0 && c.x <= x1;
    };
    if (contains(a.y, a.x, b.y, b.x)) return true;
    const int64_t shift = CopyShift(a.x);
    return contains(a.y, a.x + shift, b.y, b.x + shift);
}

// Cuts against the two u sides, then the two v sides, and returns false when nothing is left
// inside. A segment that only touches or runs along an edge counts as outside. The ends may
// already have been moved when it returns false, so callers pass working copies.
bool tMapViewport::ClipToRectangle(int64_t& u0, int64_t& v0, int64_t& u1, int64_t& v1, int64_t limitU,
                                   int64_t limitV)
{
    if ((u0 <= 0 && u1 <= 0) || (u0 >= limitU && u1 >= limitU) || (v0 <= 0 && v1 <= 0) ||
        (v0 >= limitV && v1 >= limitV)) {
        return false;
    }
    const auto vOut = [&] { return (v0 <= 0 && v1 <= 0) || (v0 >= limitV && v1 >= limitV); };
    const auto uOut = [&] { return (u0 <= 0 && u1 <= 0) || (u0 >= limitU && u1 >= limitU); };
    // The test above ruled out both ends being at or below 0, so the other end is above 0 and the
    // division in MoveOntoU is defined.
    if (u0 < 0) MoveOntoU(u0, v0, u1, v1, 0);
    if (u1 < 0) MoveOntoU(u1, v1, u0, v0, 0);
    // A cut can reveal that the segment only passes a corner. From (-10, 5) to (5, -10) the first
    // end moves to (0, -5), leaving both v values below 0.
    if (vOut()) return false;
    if (u0 > limitU) MoveOntoU(u0, v0, u1, v1, limitU);
    if (u1 > limitU) MoveOntoU(u1, v1, u0, v0, limitU);
    if (vOut()) return false;
    // The same helper cuts the v sides with the roles of u and v exchanged.
    if (v0 < 0) MoveOntoU(v0, u0, v1, u1, 0);
    if (v1 < 0) MoveOntoU(v1, u1, v0, u0, 0);
    if (uOut()) return false;
    if (v0 > limitV) MoveOntoU(v0, u0, v1, u1, limitV);
    if (v1 > limitV) MoveOntoU(v1, u1, v0, u0, limitV);
    return !uOut();
}

bool tMapViewport::ClipViewSegment(tMercatorPoint a, tMercatorPoint b, tScreenPoint& sa, tScreenPoint& sb) const
{
    int64_t ay = a.y, ax = a.x, by = b.y, bx = b.x;
    // y goes in as u and x as v, so the limits are height, then width. The clipped ends lie within
    // those limits and fit 32 bits again.
    if (!ClipToRectangle(ay, ax, by, bx, height, width)) return false;
    sa = ViewToScreen({static_cast<int32_t>(ay), static_cast<int32_t>(ax)});
    sb = ViewToScreen({static_cast<int32_t>(by), static_cast<int32_t>(bx)});
    return true;
}

bool tMapViewport::ClipSegment(const tMercatorPoint& a, const tMercatorPoint& b, tScreenPoint& sa,
                               tScreenPoint& sb) const
{
    tMercatorPoint p = a, q = b;
    WorldToView(p);
    WorldToView(q);
    if (std::llabs(int64_t{p.x} - q.x) > kMercatorHalfTurn) {
        // The end farther from the middle of the view goes one world width
        // towards the other, so the piece crosses the date line.
        const int64_t middle = width / 2;
        tMercatorPoint& far = std::llabs(p.x - middle) > std::llabs(q.x - middle) ? p : q;
        const tMercatorPoint& other = &far == &p ? q : p;
        far.x = static_cast<int32_t>(far.x > other.x ? int64_t{far.x} - kMercatorTurn : int64_t{far.x} + kMercatorTurn);
    }
    // Rotation comes after the date line shift, because a world width runs along the unrotated x
    // axis.
    Rotate(p);
    Rotate(q);
    return ClipViewSegment(p, q, sa, sb);
}

void tMapViewport::ClipSegmentWrapped(const tMercatorPoint& a, const tMercatorPoint& b, tScreenPoint out[2][2],
                                      bool visible[2]) const
{
    tMercatorPoint p = a, q = b;
    SubtractOrigin(p);
    SubtractOrigin(q);
    // The turned ends are copies; p and q stay unrotated because the choice of shift and the shift
    // itself work on world x.
    tMercatorPoint rp = p, rq = q;
    Rotate(rp);
    Rotate(rq);
    visible[0] = ClipViewSegment(rp, rq, out[0][0], out[0][1]);
    int64_t shift;
    // An end left of the view sends the copy right. With both ends within 0..width no copy is
    // tried. Otherwise the copy goes left: in a view 1000 wide, ends at 900 and 1200 are shifted
    // by minus one turn.
    if (p.x < 0 || q.x < 0) {
        shift = kMercatorTurn;
    } else if (p.x <= width && q.x <= width) {
        visible[1] = false;
        return;
    } else {
        shift = -kMercatorTurn;
    }
    p.x = Narrow(p.x + shift);
    q.x = Narrow(q.x + shift);
    Rotate(p);
    Rotate(q);
    visible[1] = ClipViewSegment(p, q, out[1][0], out[1][1]);
}

bool tMapViewport::ClipScreenSegment(tScreenPoint& p, tScreenPoint& q) const
{
    // Clipping works on copies, so p and q keep their values when nothing is visible.
    int64_t px = p.x, py = p.y, qx = q.x, qy = q.y;
    if (!ClipToRectangle(px, py, qx, qy, screenWidth - 1, screenHeight - 1)) return false;
    p = {static_cast<int16_t>(px), static_cast<int16_t>(py)};
    q = {static_cast<int16_t>(qx), static_cast<int16_t>(qy)};
    return true;
}

bool tMapViewport::ClipScreenSegmentCentred(tScreenPoint& p, tScreenPoint& q) const
{
    // ClipToRectangle only knows areas starting at 0, so the points are moved by half a screen and
    // moved back afterwards. A width of 641 gives sx = 320 and a limit of 1280, which is -320..960
    // in screen x.
    const int64_t sx = screenWidth / 2, sy = screenHeight / 2;
    int64_t px = p.x + sx, py = p.y + sy, qx = q.x + sx, qy = q.y + sy;
    if (!ClipToRectangle(px, py, qx, qy, screenWidth + 2 * sx - 1, screenHeight + 2 * sy - 1)) return false;
    p = {static_cast<int16_t>(px - sx), static_cast<int16_t>(py - sy)};
    q = {static_cast<int16_t>(qx - sx), static_cast<int16_t>(qy - sy)};
    return true;
}

void tMapViewport::BoxToScreen(const tMercatorBox& box, int32_t& pixelWidth, int32_t& pixelHeight,
                               tScreenPoint& corner) const
{
    tMercatorPoint low{box.y0, box.x0}, high{box.y1, box.x1};
    WorldToView(low);
    WorldToView(high);
    Rotate(low);
    Rotate(high);
    pixelWidth = RoundFloat(static_cast<float>(int64_t{high.x} - low.x) * xScale);
    // Low minus high gives a negative height for an unrotated box, because screen y runs down: low
    // 100 and high 300 at scale 0.1 give -20. Corner is the low corner, so adding both sizes to it
    // leads to the high one, apart from rounding.
    pixelHeight = RoundFloat(static_cast<float>(int64_t{low.y} - high.y) * yScale);
    corner.x = ToScreen(RoundFloat(static_cast<float>(low.x) * xScale));
    corner.y = ToScreen(RoundFloat(static_cast<float>(int64_t{height} - low.y) * yScale));
}

bool tMapViewport::ScreenPointValid(int32_t& x, int32_t& y) const
{
    // The range test comes before the narrowing, so the 16-bit casts keep the exact value. A
    // rejected x and y are left as they were.
    if (x < -kScreenPointLimit || x > kScreenPointLimit || y < -kScreenPointLimit || y > kScreenPointLimit) {
        return false;
    }
    tScreenPoint p{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    const bool ok = ScreenToPerspective(p);
    x = p.x;
    y = p.y;
    return ok;
}

bool tMapViewport::ScreenToPerspective(tScreenPoint& p) const
{
    return PointToScreenPerspective(p, nullptr);
}

int32_t tMapViewport::PerspectiveDepth() const
{
    // A height of 480 gives 134.
    return RoundFloatToLong(static_cast<float>(perspectiveHeight) * 0.28f);
}

bool tMapViewport::PointToScreenPerspective(tScreenPoint& p, int32_t* angle) const
{
    if (perspective == 0) return true;
    const int32_t H = perspectiveHeight;
    const int32_t halfW = perspectiveWidth / 2;
    const int32_t E = PerspectiveDepth();
    // d counts flat rows above the base line, which lands on the bottom perspective row. As d
    // grows, r approaches H, so distant rows crowd together. With a 640 x 480 screen, (420, 190)
    // has d = 100, E = 134 and r = 48000 / 234 = 205; x offset 100 becomes 100 * 275 / 134 = 205,
    // giving (525, 274).
    const int32_t d = H - p.y - kPerspectiveBase;
    if (d <= -20 || d >= 250 || d + E <= 0) return false;
    const int32_t r = (d * H) / (d + E);
    // A perspective screen too small for its band has no rows to map to.
    if (H - r <= 0 || E == 0) return false;
    const int32_t xp = ((p.x - halfW) * (H - r)) / E;
    if (angle != nullptr) {
        *angle = IntAtan2Deg(static_cast<int32_t>((int64_t{d + E} * IntSin(*angle)) / H),
                             static_cast<int32_t>((int64_t{IntCos(*angle)} * E) / (H - r)));
    }
    // Points up to 100 pixels beyond the screen still pass. p is written only after this last
    // test, so a rejected point keeps its place.
    if (r <= -101 || r > H + 100 || xp < -100 - halfW || xp > halfW + 100) return false;
    p.y = ToScreen(H - r - 1);
    p.x = ToScreen(halfW + xp);
    return true;
}

// Inverts the projection of PointToScreenPerspective with the same H, E and base line. Integer
// division loses a little: on a 640 x 480 screen (525, 274) comes back as (419, 191), though it
// was made from (420, 190).
bool tMapViewport::PerspectiveRow(tScreenPoint& p) const
{
    if (perspective == 0) return true;
    const int32_t H = perspectiveHeight;
    const int32_t halfW = perspectiveWidth / 2;
    const int32_t E = PerspectiveDepth();
    const int32_t r = H - p.y - 1;
    // Here the divisor H - r would be 0.
    if (r == H) {
        p = {-1000, -1000};
        return false;
    }
    p.y = ToScreen(H - (r * E) / (H - r) - kPerspectiveBase);
    p.x = ToScreen(((p.x - halfW) * E) / (H - r) + halfW);
    return true;
}

void tMapViewport::RenderPerspective(bool smooth, const tBitmapSlot& map, tBitmapSlot& destination) const
{
    const int32_t H = perspectiveHeight;
    const int32_t W = perspectiveWidth;
    const int32_t E = PerspectiveDepth();
    if (destination.Empty() || map.Empty() || H <= 0 || W <= 0) return;
    const int32_t columns = std::min<int32_t>(W, destination.width);
    const int32_t halfW = W / 2;
    const int64_t centre = int64_t{map.width / 2} << 10;
    // r counts from the bottom, so the picture is drawn upwards, towards ever more distant map
    // rows.
    for (int32_t r = 0; r < H; ++r) {
        const int32_t row = H - 1 - r;  // destination row from the top
        if (row >= destination.height) continue;
        uint8_t* out = destination.Row(row);
        // Source pixels per destination pixel, in 1/1024. With H = 480 and E = 134 the bottom row
        // has 285, an enlargement, and r = 346 has 1024, one to one; rows above that shrink the
        // map.
        const int64_t step = (int64_t{E} * 1024) / (H - r);
        const int64_t below = (step * r) >> 10;
        const int64_t sourceRow = H - below - kPerspectiveBase;
        // Source rows only move up as r grows, so after the first one above the map all the rest
        // are sky and the loop can end.
        if (sourceRow < 0) {
            // Above the map: the sky, up to the top, and nothing more.
            for (int32_t y = row; y >= 0; --y) std::memset(destination.Row(y), kPerspectiveSkyColour, columns);
            return;
        }
        if (sourceRow >= map.height) {
            std::memset(out, kPerspectiveOutsideColour, columns);
            continue;
        }
        // Source rows between this destination row and the next one up are
        // box-averaged: a power of two of them (2 at least, the row above
        // included; 16 at most).
        const int64_t apart = ((step * (r + 1)) >> 10) - below;
        int32_t rows = 2;
        while (rows < 16 && rows * 2 <= apart) rows *= 2;
        // Column weights add up to 4 in each source row, so the total weight is rows * 4 and the
        // shift is log2(rows) + 2: 8 rows shift by 5, a division by 32.
        const int32_t rowShift = std::countr_zero(static_cast<uint32_t>(rows)) + 2;
        const uint8_t* source = map.Row(static_cast<int32_t>(sourceRow));
        for (int32_t c = 0; c < columns; ++c) {
            const int64_t u = centre + (c - halfW) * step;  // 1/1024 source columns
            if (!smooth) {
                // Adding 512 rounds to the nearest column. The shift rounds down for negative
                // values too, so positions left of the map stay negative and get the outside
                // colour.
                const int64_t col = (u + 512) >> 10;
                out[c] = col < 0 || col >= map.width ? kPerspectiveOutsideColour : source[col];
                continue;
            }
            const int64_t col = u >> 10;
            if (col < 0 || col >= map.width) {
                out[c] = kPerspectiveOutsideColour;
                continue;
            }
            // The last column has no right neighbour and blends with itself.
            const int64_t next = std::min<int64_t>(col + 1, map.width - 1);
            const int32_t w = static_cast<int32_t>((u >> 8) & 3);  // quarters toward the next column
            int32_t high = 0, low = 0;
            for (int32_t k = 0; k < rows; ++k) {
                // Rows that would lie above the map repeat row 0.
                const uint8_t* line = map.Row(static_cast<int32_t>(std::max<int64_t>(sourceRow - k, 0)));
                const uint8_t a = line[col], b = line[next];
                // The upper 3 and lower 5 bits are summed apart so that a carry from the low field
                // cannot alter the high one. Their averages stay within 7 and 31 and fit back into
                // one byte.
                high += (a >> 5) * (4 - w) + (b >> 5) * w;
                low += (a & 31) * (4 - w) + (b & 31) * w;
            }
            out[c] = static_cast<uint8_t>(((high >> rowShift) << 5) | (low >> rowShift));
        }
    }
}
