/*
 * Draws latitude and longitude lines with labels over a map view, working in radians on the user's
 * datum. DrawGridLayer supplies the stored settings and DrawGrid does the work: it picks a spacing
 * for each axis from the table of the position format, rounds the visible box outwards to whole
 * steps, then walks the parallels and after them the meridians. tGridDrawer takes each grid
 * position to WGS 84, then to the map and the screen. Label text comes from FormatPosition and is
 * cut by TrimGridLabel, which relies on fixed character places, so the two must change together.
 */
#include "plotter/grid_layer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "graphics/view.h"
#include "position/geodesy/coordinate_settings.h"
#include "position/geodesy/datums.h"
#include "position/geodesy/position_text.h"
#include "position/viewport/map_viewport.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double D = kPi / 180.0;    // one degree
constexpr double M = D / 60.0;       // one minute
constexpr double S = D / 3600.0;     // one second

// Each table runs from largest to smallest and ends with -1. GridSpacing depends on both: it stops
// at the first entry that fits and takes a negative value as the end.
constexpr double kDegreeTable[] = {60 * D,   30 * D,    15 * D,   10 * D,    5 * D,     2 * D,    1 * D,
                                   0.5 * D,  0.2 * D,   0.1 * D,  0.05 * D,  0.02 * D,  0.01 * D, 0.005 * D,
                                   0.002 * D, 0.001 * D, -1};
constexpr double kMinuteTable[] = {60 * D, 30 * D, 15 * D, 10 * D, 5 * D,   2 * D,   1 * D,   30 * M, 15 * M,
                                   10 * M, 5 * M,  2 * M,  1 * M,  0.5 * M, 0.2 * M, 0.1 * M, -1};
constexpr double kSecondTable[] = {60 * D, 30 * D, 15 * D, 10 * D, 5 * D,  2 * D,  1 * D,  30 * M, 15 * M,
                                   10 * M, 5 * M,  2 * M,  1 * M,  30 * S, 15 * S, 10 * S, 5 * S,  -1};
// UTM zones are 6 degrees wide, so 12, 6 and 3 stand here in place of 15, 10, 5 and 2, which lets
// lines fall on zone edges.
constexpr double kUtmTable[] = {60 * D, 30 * D, 12 * D, 6 * D, 3 * D,  1 * D,  30 * M, 15 * M,
                                10 * M, 5 * M,  2 * M,  1 * M, 30 * S, 15 * S, 10 * S, 5 * S, -1};

// Text flags and field places of the labels.
constexpr int32_t kLabelFlags = 0x609;
constexpr int32_t kGridFont = 10;

bool IsChar(const tString& s, int32_t i, char c)
{
    const tWideChar* w = s.CharAt(i);
    return i < s.Length() && w->page == 0 && w->code == static_cast<uint8_t>(c);
}

// Corrects by one turn at most, so the input must lie within three half turns of zero: 190 degrees
// becomes -170.
double WrapAngle(double a)
{
    if (a > kPi) a -= 2 * kPi;
    if (a < -kPi) a += 2 * kPi;
    return a;
}

class tGridDrawer {
public:
    tGridDrawer(tView& view, const tMapViewport& viewport, int32_t datum) : mView(view), mViewport(viewport), mDatum(datum)
    {
    }

    // A grid position (user's datum) to a map point.
    [[nodiscard]] tMercatorPoint ToMap(double lat, double lon) const
    {
        // DrawGrid counts longitudes on past 180 degrees, so they are wrapped here, before the
        // datum shift.
        tLatLon p{lat, WrapAngle(lon)};
        DatumToWgs84(mDatum, p);
        return LatLonToMercator(p);
    }

    // Projecting the two ends is enough because parallels and meridians are straight in Mercator.
    void Line(double lat0, double lon0, double lat1, double lon1)
    {
        tScreenPoint a, b;
        if (mViewport.ClipSegment(ToMap(lat0, lon0), ToMap(lat1, lon1), a, b)) {
            mView.DrawShape(a.x, a.y, b.x, b.y, 0, true, 0);
        }
    }

    void Label(double lat, double lon, const tString& text, int32_t angle)
    {
        tScreenPoint s;
        if (mViewport.WorldToScreenIfNear(ToMap(lat, lon), s)) mView.DrawText(s.x, s.y, text, kLabelFlags, angle);
    }

private:
    tView& mView;
    const tMapViewport& mViewport;
    int32_t mDatum;
};

}  // namespace

const double* GridSpacingTable(int32_t format)
{
    switch (format) {
    case kFormatDegrees: return kDegreeTable;
    case kFormatDegreesMinutes: return kMinuteTable;
    case kFormatUtm: return kUtmTable;
    default: return kSecondTable;
    }
}

double GridSpacing(int32_t format, double target)
{
    const double* t = GridSpacingTable(format);
    int32_t i = 0;
    for (; t[i] >= 0; ++i) {
        if (t[i] <= target) return t[i];
    }
    // Here i stands on the -1, so the entry before it is the smallest. A zero or negative target
    // ends here too.
    return t[i - 1];
}

int32_t GridLabelFormat(int32_t format)
{
    return format >= kFormatDegrees && format <= kFormatDegreesMinutesSeconds ? format : kFormatDegreesMinutesSeconds;
}

// Works by character index, with both ends of Erase included. The hemisphere letter is at 0 and
// the degrees at 2 to 4. Format 0 has its decimals at 6 to 10; format 1 has minutes at 6 and 7 and
// decimals at 9 to 11; format 2 has minutes at 6 and 7, seconds at 9 and 10 and a tenth at 12. The
// fraction must be cut first, since removing the letter moves every index.
void TrimGridLabel(tString& s, int32_t labelFormat)
{
    auto zero = [&s](int32_t i) { return IsChar(s, i, '0'); };
    if (labelFormat == kFormatDegrees && zero(10)) {
        if (!zero(9)) {
            s.Erase(10, 10);
        } else if (!zero(8)) {
            s.Erase(9, 10);
        } else if (zero(7)) {
            if (zero(6)) {
                s.Erase(5, 10);
            } else {
                s.Erase(7, 10);
            }
        } else {
            s.Erase(8, 10);
        }
    } else if (labelFormat == kFormatDegreesMinutes && zero(11)) {
        if (!zero(10)) {
            s.Erase(11, 11);
        } else if (!zero(9)) {
            s.Erase(10, 11);
        } else if (zero(6) && zero(7)) {
            s.Erase(6, 12);
        } else {
            s.Erase(8, 11);
        }
    } else if (labelFormat == kFormatDegreesMinutesSeconds && zero(12)) {
        if (zero(9) && zero(10)) {
            if (zero(6) && zero(7)) {
                s.Erase(6, 13);
            } else {
                s.Erase(9, 13);
            }
        } else {
            s.Erase(11, 12);
        }
    }
    // Degrees are padded with blanks to three places, so one, two or no blanks go with the letter:
    // "W 122" becomes "122" and "N  47" becomes "47".
    if (IsChar(s, 2, ' ') && IsChar(s, 3, ' ')) {
        s.Erase(0, 3);
    } else if (IsChar(s, 2, ' ')) {
        s.Erase(0, 2);
    } else {
        s.Erase(0, 1);
    }
}

int32_t GridTextAngle(int32_t rotation)
{
    // Takes off as many half turns as bring the angle into -89 to 90: 91 gives -89, 270 gives 90
    // and 271 gives -89. Angles of 90 or less, negative ones included, pass unchanged.
    if (rotation > 90) rotation -= 180 * (1 + (rotation - 91) / 180);
    return rotation;
}

void DrawGridLayer(tView& view, const tMapViewport& viewport, int32_t language)
{
    // Tested here as well as in DrawGrid so that a view too wide for a grid does not load the
    // settings.
    if (viewport.width > kGridMaxMapWidth) return;
    DrawGrid(view, viewport, LoadCoordinateSettings(), language);
}

void DrawGrid(tView& view, const tMapViewport& viewport, const tCoordinateSettings& settings, int32_t language)
{
    if (viewport.width > kGridMaxMapWidth || viewport.width <= 0 || viewport.height <= 0) return;
    // The pattern, colours and font set here stay on view after the return.
    view.SetLinePattern(0xFFFFFFFFu, 32);
    view.SetColorFromScheme(0, 45);
    view.SetColor(17, 255);
    view.SetColorFromScheme(1, 65);
    view.SetColorFromScheme(2, 66);
    view.SetFont(kGridFont);

    const int32_t format = settings.format;
    const int32_t labelFormat = GridLabelFormat(format);
    // Labels show datum positions as they are: format them on WGS 84.
    tCoordinateSettings labelSettings = settings;
    labelSettings.datum = kDatumWgs84;
    tPositionFormatContext context = MakePositionFormatContext(labelSettings, kMapFixInches, language);
    // labelSettings still carries the user's format, which may be UTM, so the context is given the
    // label format separately.
    context.format = labelFormat;

    const tLatLon origin = MercatorToLatLon(viewport.origin);
    const tLatLon far = MercatorToLatLon(viewport.farCorner);
    const double spanLat = far.latitude - origin.latitude;
    const double spanLon = WrapAngle(far.longitude - origin.longitude);
    // screenWidth and screenHeight hold the pixel counts plus one.
    const double latSpacing = GridSpacing(format, 640.0 / viewport.screenHeight * spanLat * 2.0 / 3.0);
    // The target is two thirds of the angle that 640 pixels cover. With screenWidth 321 and a span
    // of 3 degrees it is about 3.99 degrees, for which kMinuteTable gives 2.
    const double lonSpacing = GridSpacing(format, 640.0 / viewport.screenWidth * spanLon * 2.0 / 3.0);

    // The visible box (relative, rotated to its bounding box) in the user's datum.
    tMercatorPoint low{viewport.visibleBox.y0, viewport.visibleBox.x0};
    tMercatorPoint high{viewport.visibleBox.y1, viewport.visibleBox.x1};
    viewport.ViewToWorld(low);
    viewport.ViewToWorld(high);
    // Only y is put in order. Ordering x would swap the west and east edges of a box that crosses
    // the date line.
    tLatLon sw = MercatorToLatLon({std::min(low.y, high.y), low.x});
    tLatLon ne = MercatorToLatLon({std::max(low.y, high.y), high.x});
    // The reverse of the shift in ToMap, so that the rounding below lands on whole steps of the
    // user's datum.
    DatumFromWgs84(settings.datum, sw);
    DatumFromWgs84(settings.datum, ne);

    const double startLat = std::max(std::floor(sw.latitude / latSpacing) * latSpacing, -kPi / 2);
    const double endLat = std::min(std::ceil((ne.latitude - startLat) / latSpacing) * latSpacing + startLat, kPi / 2);
    const double startLon = WrapAngle(std::floor(sw.longitude / lonSpacing) * lonSpacing);
    // WrapAngle makes 170 to -170 a range of 20 degrees. A range above half a turn comes out
    // negative, as 200 does with -160, and gets its full turn back on the next line.
    double lonRange = std::ceil(WrapAngle(ne.longitude - startLon) / lonSpacing) * lonSpacing;
    if (lonRange < 0) lonRange += 2 * kPi;  // the box crosses the date line
    // Left unwrapped, so it may pass 180 degrees; the loops need it to be no less than startLon.
    const double endLon = startLon + lonRange;
    const double latRange = endLat - startLat;

    const int32_t angle = GridTextAngle(viewport.rotation);
    tGridDrawer draw(view, viewport, settings.datum);
    tString line1, line2, line3;
    bool north = false;
    // A tolerance of a thousandth of a step keeps the last line that the
    // sums of steps land on.
    const double latEps = latSpacing * 1e-3;
    const double lonEps = lonSpacing * 1e-3;
    // Each line is computed from its index, so rounding errors do not add up. The limit on i
    // bounds the loop however small the step is.
    for (int32_t i = 0;; ++i) {
        const double lat = startLat + i * latSpacing;
        if (lat > endLat + latEps || i > 1000) break;
        draw.Line(lat, startLon, lat, endLon);
        (void)FormatPosition(context, {lat, WrapAngle(startLon + lonSpacing / 2)}, line1, line2, line3, north, ' ',
                             labelFormat);
        TrimGridLabel(line1, labelFormat);
        // Labels sit midway between meridians: a range of 2 degrees at a step of 0.5 puts them
        // 0.25, 0.75, 1.25 and 1.75 from startLon. The text depends on the latitude alone, so one
        // formatting serves the whole line.
        for (int32_t k = 0; (k + 0.5) * lonSpacing < lonRange && k < 1000; ++k) {
            draw.Label(lat, startLon + (k + 0.5) * lonSpacing, line1, angle);
        }
    }
    for (int32_t i = 0;; ++i) {
        const double lon = startLon + i * lonSpacing;
        // Unlike the parallel at endLat, the meridian at endLon is left out; for a full turn it
        // would be the first one again.
        if (lon >= endLon - lonEps || i > 1000) break;
        draw.Line(startLat, lon, endLat, lon);
        (void)FormatPosition(context, {startLat + latSpacing / 2, WrapAngle(lon)}, line1, line2, line3, north, ' ',
                             labelFormat);
        TrimGridLabel(line2, labelFormat);
        for (int32_t k = 0; (k + 0.5) * latSpacing < latRange && k < 1000; ++k) {
            draw.Label(startLat + (k + 0.5) * latSpacing, lon, line2, angle);
        }
    }
}
