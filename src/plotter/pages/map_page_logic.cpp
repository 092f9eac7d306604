/*
 * Pure arithmetic for a map page: the caller keeps the state and passes it in. Ranges travel in
 * metres while the zoom table holds display units, so ZoomRangeMetres and RangeText convert at
 * either end. ComputeRange joins these parts: it finds the table entry, applies the zoom step,
 * corrects it for latitude and picture limits, and returns range, scale and text together.
 * SurfaceMargins, SurfaceSide and PanLimits lead up to the two cover tests.
 */
#include "plotter/pages/map_page_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/number_text.h"
#include "position/viewport/map_viewport.h"

// Display units, not metres. The entries must keep rising, since FindZoomIndex stops at the first
// one that is not below the range.
const double kZoomTable[kZoomEntries] = {0.02, 0.03, 0.04, 0.05, 0.06, 0.08, 0.1,  0.15, 0.2,  0.3,  0.4,
                                         0.6,  0.8,  1,    1.5,  2,    3,    4,    5,    6,    8,    10,
                                         15,   20,   30,   40,   60,   80,   100,  150,  200,  300,  400,
                                         600,  800,  1000, 1500, 2000, 3000, 4000, 8000};

const double kUnitsPerNm[6] = {1.15077944802,   1.0,           1.8519999999942989,
                               6076.1154855456, 6076.1154855456, 1851.9999999942988};

int32_t DistanceUnit(int32_t choice)
{
    return choice >= 0 && choice <= 2 ? choice : 0;
}

int32_t HighestZoomIndex(int32_t unit)
{
    return unit == 2 ? 40 : 39;
}

double ZoomRangeMetres(int32_t index, int32_t unit)
{
    // Entry 13 is 1, so unit 0 gives 1 / 1.15078 * 1852 = 1609.34 metres. The index is not checked
    // and must lie within the table.
    return kZoomTable[index] / kUnitsPerNm[DistanceUnit(unit)] * kMetresPerNm;
}

int32_t FindZoomIndex(double range, int32_t unit)
{
    const int32_t highest = HighestZoomIndex(unit);
    // Stops at the first entry not below the range, then compares it with the one before. With
    // unit 1, 2.4 nm stops at 3; 0.6 is not less than 0.4, so the entry for 2 is returned.
    int32_t i = 0;
    while (i <= highest && ZoomRangeMetres(i, unit) < range) ++i;
    if (i > highest) return highest;
    if (i > 0 && !(ZoomRangeMetres(i, unit) - range < range - ZoomRangeMetres(i - 1, unit))) return i - 1;
    return i;
}

void TrimTrailingZeros(tString& text)
{
    // Without a point the zeros count: 100 must not become 1.
    if (text.Find(tWideChar{0, '.'}) < 0) return;
    auto endsWith = [&](char c, int32_t back) {
        const int32_t n = text.Length();
        return n > back && text.CharAt(n - 1 - back)->code == static_cast<uint8_t>(c);
    };
    if (!endsWith('0', 0)) return;
    if (endsWith('.', 1)) {
        text.Erase(text.Length() - 2, text.Length() - 1);
        return;
    }
    // Copes with two decimals: 2.00 becomes 2.0 here and 2 on the next line, while 1.50 stops at
    // 1.5.
    text.Erase(text.Length() - 1, text.Length() - 1);
    if (endsWith('0', 0) && endsWith('.', 1)) text.Erase(text.Length() - 2, text.Length() - 1);
}

tString RangeText(double rangeMetres, int32_t unit)
{
    tString text = FormatNumberByMagnitude(rangeMetres * kUnitsPerNm[DistanceUnit(unit)] * kNmPerMetre, 4, 2);
    TrimTrailingZeros(text);
    return text;
}

tRangeResult ComputeRange(int32_t step, const tMercatorPoint& centre, double range, int32_t unit, int32_t mapWidth,
                          int32_t mapHeight, int32_t scaleWidthIn, int32_t scaleHeightIn)
{
    tRangeResult r;
    unit = DistanceUnit(unit);
    // Mercator lengths grow by 1 / cos(latitude), so a ground range is divided by it: at 60
    // degrees 1000 metres take 2000 Mercator metres.
    const double cosLat = std::cos(MercatorToLatLon(centre).latitude);
    if (centre.y > kLatitudeCap || centre.y < -kLatitudeCap) {
        r.tooFar = true;
        r.range = ZoomRangeMetres(0, unit);
        r.scaleWidth = scaleWidthIn;
        r.scaleHeight = scaleHeightIn;
    } else {
        const int32_t highest = HighestZoomIndex(unit);
        int32_t index = FindZoomIndex(range, unit);
        if (step == 1 && index > 0) --index;
        if (step == 2 && index < highest) ++index;
        double mercatorWidth = ZoomRangeMetres(index, unit) / cosLat;
        while (mercatorWidth >= kQuarterWorld && index > 0) mercatorWidth = ZoomRangeMetres(--index, unit) / cosLat;
        r.scaleWidth = static_cast<int32_t>(mercatorWidth);
        // Zooms out while the picture is too narrow: at the equator 0.02 nm gives 37, and 0.05 nm
        // is the first to pass, with 92.
        while (r.scaleWidth < kNarrowestScale && index < highest) {
            r.scaleWidth = static_cast<int32_t>(ZoomRangeMetres(++index, unit) / cosLat);
        }
        r.range = ZoomRangeMetres(index, unit);
        const int32_t w1 = mapWidth > 1 ? mapWidth - 1 : 1;
        // Keeps the metres per pixel equal in both directions: 320 x 240 pixels and a width of
        // 1000 give 239 * 1000 / 319 = 749, made even as 748.
        r.scaleHeight = static_cast<int32_t>(std::lround(static_cast<double>(mapHeight - 1) * r.scaleWidth / w1));
        r.scaleWidth &= ~1;
        r.scaleHeight &= ~1;
    }
    r.changed = r.range != range;
    r.text = RangeText(r.range, unit);
    return r;
}

int16_t CursorMove(int16_t& stepCounter)
{
    const int16_t move = static_cast<int16_t>(stepCounter / 4);
    if (stepCounter < kCursorStepLast) ++stepCounter;
    return move;
}

// Tests just the edge the arrow moves toward, so moving away from a nearby edge does not re-centre
// the map.
bool CursorNearEdge(int32_t arrow, int32_t x, int32_t y, int32_t mapWidth, int32_t mapHeight, int32_t titleBand)
{
    switch (arrow) {
    case kArrowUp: return y < titleBand + 50;
    case kArrowDown: return y > mapHeight - 51;
    case kArrowLeft: return x < 50;
    case kArrowRight: return x > mapWidth - 51;
    default: return false;
    }
}

void SurfaceMargins(int32_t mapWidth, int32_t& marginX, int32_t& marginY)
{
    const bool narrow = mapWidth < 320;
    marginX = narrow ? 20 : 40;
    marginY = narrow ? 15 : 31;
}

int32_t SurfaceSide(int32_t mapSide, int32_t margin)
{
    return (mapSide + margin) | 1;
}

tPanLimits PanLimits(int32_t surfaceWidth, int32_t surfaceHeight, int32_t mapWidth, int32_t mapHeight)
{
    tPanLimits l;
    l.mx = (surfaceWidth - mapWidth) / 2 * 3 / 4;
    l.my = (surfaceHeight - mapHeight) / 2 * 3 / 4;
    return l;
}

bool PictureCovers(int32_t dx, int32_t dy, int32_t mapWidth, int32_t mapHeight, int32_t surfaceWidth,
                   int32_t surfaceHeight, const tPanLimits& limits, bool bottomHalf)
{
    const int32_t bottom = bottomHalf ? limits.my / 2 : limits.my;
    // With a 320 wide map on a 361 wide surface, mx is 41 / 2 * 3 / 4 = 15, and dx may run from 15
    // to 25: at 26 the right side is 346, no longer below 361 - 15.
    return dx >= limits.mx && dy >= limits.my && mapWidth + dx < surfaceWidth - limits.mx &&
           mapHeight + dy < surfaceHeight - bottom;
}

int32_t UncoveredWeight(int32_t dx, int32_t dy, int32_t mapWidth, int32_t mapHeight, int32_t surfaceWidth,
                        int32_t surfaceHeight, const tPanLimits& limits)
{
    // Mirrors PictureCovers with bottomHalf set, so 0 on both axes means covered. The + 1 counts
    // the limit itself as outside.
    int32_t outX = 0;
    if (dx < limits.mx) outX = limits.mx - dx;
    else if (mapWidth + dx >= surfaceWidth - limits.mx) outX = mapWidth + dx - (surfaceWidth - limits.mx) + 1;
    int32_t outY = 0;
    if (dy < limits.my) outY = limits.my - dy;
    else if (mapHeight + dy >= surfaceHeight - limits.my / 2) outY = mapHeight + dy - (surfaceHeight - limits.my / 2) + 1;
    return std::abs(outX) * 480 + std::abs(outY) * 640;
}

int32_t AdaptRedrawInterval(int32_t interval, int32_t tookMs)
{
    if (tookMs > interval && interval < kRedrawIntervalMax) return interval + 100;
    if (tookMs < interval && interval >= kRedrawIntervalMin + 1) return interval - 100;
    return interval;
}

bool tDoubleExit::Press(uint32_t nowMs)
{
    // Unsigned subtraction stays right when the millisecond counter wraps. A late press counts as
    // a new first one.
    if (count == 0 || nowMs - firstMs > 1000) {
        count = 1;
        firstMs = nowMs;
        return false;
    }
    count = 0;
    return true;
}

bool tCalloutTimer::Shown(uint32_t nowMs)
{
    if (!started) {
        started = true;
        firstMs = nowMs;
    }
    return nowMs - firstMs < kShowMs;
}

int32_t SpeedGaugeTick(int32_t fullScale)
{
    const int32_t tick = fullScale / 100 * 100 / 10;
    return tick < 10 ? 10 : tick;
}

int32_t SpeedGaugeZoomIn(int32_t v)
{
    if (v <= 10) return v;
    if (v > 1000) return v - (v - v % 1000) / 10;
    const int32_t c = v - SpeedGaugeTick(v);
    const int32_t hundred = v / 100 * 100;
    // Going below a whole hundred lands on the highest step of the hundred below: 300 has tick 30
    // and c = 270, so the value climbs from 200 in steps of 20 to 280.
    if (v > 100 && c < hundred) {
        const int32_t h = c / 100 * 100;
        // Below 100 the whole hundred is 0 and a tenth of it would never
        // reach v's hundred: the step is at least 10.
        const int32_t step = h / 10 < 10 ? 10 : h / 10;
        int32_t value = h;
        while (value + step < hundred) value += step;
        return value;
    }
    return c;
}

int32_t SpeedGaugeZoomOut(int32_t v, bool extendedRange)
{
    if (v >= (extendedRange ? 1500 : 300)) return v;
    const int32_t c = v + SpeedGaugeTick(v);
    // The tick changes at whole hundreds, so crossing one stops there: 290 + 20 = 310 becomes 300.
    if (c / 100 > v / 100) return c / 100 * 100;
    return c;
}

int32_t WrapDegrees(int32_t degrees)
{
    degrees %= 360;
    return degrees < 0 ? degrees + 360 : degrees;
}

int32_t VesselIconHeading(int32_t heading)
{
    if ((heading > -5 && heading < 5) || (heading > 355 && heading < 365)) return 0;
    return heading;
}

tString RingLabel(int32_t k, double rangeMetres, int32_t unit)
{
    const double units = rangeMetres * kUnitsPerNm[DistanceUnit(unit)] * kNmPerMetre;
    return tString(k * units / 4.0, 1);
}

void CourseTimeStep(double speed, double length, int32_t& stepSeconds, double& stepDistance)
{
    stepSeconds = 28800;
    stepDistance = speed * 8.0;
    while (stepDistance > length && stepSeconds > 1) {
        stepSeconds /= 2;
        stepDistance /= 2.0;
        // Halving 28800 reaches 450 and then 225, which is replaced by 4 minutes, a fifteenth of
        // an hour, so that the next halves are round: 120, 60, 30.
        if ((stepSeconds & 1) != 0 && stepSeconds > 100) {
            stepSeconds = 240;
            stepDistance = speed * 0.06666667;
        }
    }
}

tString FormatDuration(int32_t seconds)
{
    tString out;
    const int32_t h = seconds / 3600;
    const int32_t m = seconds / 60 % 60;
    const int32_t s = seconds % 60;
    if (h > 0) {
        out.AppendInt(h);
        out.AppendChar(':');
        out.AppendIntPadded(m, 2, '0');
    } else {
        out.AppendInt(m);
    }
    out.AppendChar(':');
    out.AppendIntPadded(s, 2, '0');
    return out;
}

int32_t NorthArrowIndex(int32_t shown, int32_t northDegrees)
{
    const int32_t north = WrapDegrees(northDegrees);
    if (shown >= 0 && shown < 16) {
        // Tenths of a degree: the arrow of index i points at i x 22.5.
        int32_t off = std::abs(north * 10 - shown * 225) % 3600;
        // Goes the short way round: index 15 against north 0 is 3375 tenths apart, which becomes
        // 225.
        if (off > 1800) off = 3600 - off;
        if (off <= 120) return shown;
    }
    // Rounds to the nearest 22.5 degrees; 350 gives 1445 / 90 = 16, wrapped to 0.
    return (north * 4 + 45) / 90 % 16;
}

eAutoZoomPlace ClassifyAutoZoomPoint(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const int32_t ex = width / 16, ey = height / 16;
    if (x < ex || y < ey || x > width - 1 - ex || y > height - 1 - ey) return kAutoZoomNearEdge;
    const int32_t bx = width / 8, by = height / 8;
    const bool side = x < bx || x > width - 1 - bx;
    const bool topOrBottom = y < by || y > height - 1 - by;
    return side && topOrBottom ? kAutoZoomCorner : kAutoZoomInside;
}

void PerspectivePlacement(int32_t mapWidth, int32_t mapHeight, int32_t& first, int32_t& second)
{
    first = 5;
    second = 3;
    if (mapWidth < 2 || mapHeight < 2) return;
    tMapViewport perspective;
    perspective.perspective = 1;
    perspective.perspectiveWidth = static_cast<int16_t>(mapWidth);
    perspective.perspectiveHeight = static_cast<int16_t>(mapHeight);
    tScreenPoint p{static_cast<int16_t>(mapWidth / 2), static_cast<int16_t>(mapHeight * 5 >> 3)};
    if (!perspective.PerspectiveRow(p) || p.y >= mapHeight) return;
    // A low area shows no flat row at 5/8: the top row is the nearest.
    p.y = std::max<int16_t>(p.y, 0);
    constexpr int32_t kFractionBits = 10;
    // Fixed point with 10 fraction bits: row 120 of 240 gives 512, meaning 512 / 1024.
    first = (p.y << kFractionBits) / mapHeight;
    second = kFractionBits;
}
