/*
 * Turns a map scale into a chart range, lets the engine choose a chart for that range, and
 * converts the chosen view's range back into metres per pixel. ChartScaleAtPoint drives this: it
 * gets the range from ChartScaleQueryRange, then tries ScaleInDirection per direction until one
 * yields a scale. Each try makes the choice in context 0's own view, so the tries run under the
 * engine mutex with that context's channel held.
 */
#include "charts/adapter/chart_scale.h"

#include <cmath>

#include "charts/adapter/chart_card_access.h"
#include "charts/adapter/chart_object_info.h"
#include "charts/adapter/chart_sets.h"
#include "charts/chart_engine.h"
#include "charts/engine/chart_choice.h"
#include "charts/engine/geodesy.h"
#include "charts/engine/wk_engine.h"
#include "kernel/sync.h"

namespace {

// The choice overwrites this context's view, so what it showed before is not kept.
constexpr int32_t kScaleContext = 0;
constexpr double kMinutesPerRadianByThree = 1145.9155902616462;
constexpr double kRangeToHalfSpan = 0.00043633231299858234;  // pi / 7200
constexpr double kDegrees = 3.14159265358979323846 / 180.0;
constexpr double kLeastRange = 0.125;

// Degrees; a point that cannot be converted reads as latitude 0.
double LatitudeOf(const wkMetrePoint& p)
{
    wkDegreePoint d;
    return MercatorToDegrees(&p, &d) == kWkSuccess ? d.latitude : 0.0;
}

// The chosen chart's range and the centre of its view, by the context's
// format; false when no chart serves the points.
bool ChooseScaleChart(tChartContext& c, const wkMetrePoint& at, double wanted, int32_t type, double& viewRange,
                      wkMetrePoint& mid)
{
    int32_t changed = 0;
    if (c.formatFlag == 0) {
        const wkResult r = ChooseChartsForViewV1(&c.view, &at, 1, wanted, type, 1, &changed);
        // A choice of no chart has a result code of its own, tested beside the errors.
        if (WkIsError(r) || r == kWkMapChoiceNoneV1) return false;
        if (GetViewRangeV1(&c.view, &viewRange) != kWkSuccess) return false;
        const CwkMapContextV1& m = c.view.mapV1;
        wkMetrePoint lowerLeft, upperRight;
        // This format's corners are not in metres and must be converted through the chosen chart
        // first.
        if (AbsToMercatorV1(&m, m.innerLowerLeft, &lowerLeft) != kWkSuccess ||
            AbsToMercatorV1(&m, m.innerUpperRight, &upperRight) != kWkSuccess)
            return false;
        mid = {(lowerLeft.x + upperRight.x) / 2, (lowerLeft.y + upperRight.y) / 2};
        return true;
    }
    const wkResult r = ChooseChartsForView(&c.view, &at, 1, wanted, type, 1, &changed);
    if (WkIsError(r) || r == kWkMapChoiceNone) return false;
    if (GetViewRange(&c.view, &viewRange) != kWkSuccess) return false;
    const CwkMapContext& m = c.view.map;
    mid = {(m.innerLowerLeftMetres.x + m.innerUpperRightMetres.x) / 2,
           (m.innerLowerLeftMetres.y + m.innerUpperRightMetres.y) / 2};
    return true;
}

// The scale (metres per pixel) at the position of the chart that context 0
// chooses in one direction; false when none.
bool ScaleInDirection(tChartContext& c, const wkMetrePoint& at, double range, int32_t direction, double& out)
{
    const int32_t type = direction == kChartScaleThis ? 2 : (direction == kChartScaleFiner ? 0 : 1);
    double wanted = direction == kChartScaleThis ? range : (direction == kChartScaleFiner ? range / 2 : range * 2);
    // Range 0.2 asked finer would be 0.1 and is raised to 0.125.
    if (wanted < kLeastRange) wanted = kLeastRange;
    double viewRange = 0.0;
    wkMetrePoint mid;
    if (!ChooseScaleChart(c, at, wanted, type, viewRange, mid)) return false;
    const double latitude = LatitudeOf(at);
    const double half = viewRange * kRangeToHalfSpan / kDegrees;  // degrees
    wkMetrePoint north, south;
    // Longitude 0 serves because only the northings are used.
    const wkDegreePoint n{latitude + half, 0.0}, s{latitude - half, 0.0};
    if (DegreesToMercator(&n, &north) != kWkSuccess || DegreesToMercator(&s, &south) != kWkSuccess) return false;
    // 768 pixel rows have 767 steps between the first and the last.
    const double atCentre = (double(north.y) - double(south.y)) / 767.0;
    const double centreCos = std::cos(LatitudeOf(mid) * kDegrees);
    if (centreCos <= 0.0) return false;
    // Mercator stretches by 1/cos(latitude), so this moves the scale from the position's stretch
    // to that of the view's centre; with both at one latitude the factor is 1.
    out = atCentre * std::cos(latitude * kDegrees) / centreCos;
    return true;
}

}  // namespace

double ChartScaleQueryRange(const tMercatorPoint& position, double scale)
{
    const wkMetrePoint at = ProgramToEngineMercator(position);
    // Whole metres: scale 2.5 gives 960 each way.
    const int32_t d = static_cast<int32_t>(std::lround(384.0 * scale));
    const wkMetrePoint north{at.x, at.y + d}, south{at.x, at.y - d};
    return (LatitudeOf(north) - LatitudeOf(south)) * kDegrees * kMinutesPerRadianByThree;
}

void ChartScaleAtPoint(const tMercatorPoint& position, double scale, double limit, int32_t direction,
                       uint8_t& found, double& chartScale)
{
    found = 0;
    chartScale = 0.0;
    // Without a chart set the engine is not touched.
    if (ScannedChartSetFile() < 0 || ChartFileCount() < 1) return;
    const tMutexGuard engine(EngineStateMutex());
    tChartContext* c = ChartContextAt(kScaleContext);
    if (c == nullptr || (c->formatFlag == 0 ? c->view.chartsV1.count : c->view.charts.count) == 0) return;
    HoldChartChannel(kScaleContext);
    const wkMetrePoint at = ProgramToEngineMercator(position);
    const double range = ChartScaleQueryRange(position, scale);
    // A direction outside the three skips the loop and leaves found 0.
    for (int32_t d = direction; d >= kChartScaleThis && d <= kChartScaleCoarser;) {
        double s = 0.0;
        // The limit binds the finer try alone: with limit 10, a finer chart at 8 is passed over,
        // yet the fallback may still return 8.
        if (ScaleInDirection(*c, at, range, d, s) && !(d == kChartScaleFiner && s < limit)) {
            found = 1;
            chartScale = s;
            break;
        }
        // -1 ends the loop after coarser, so control still reaches the channel close below.
        d = d == kChartScaleFiner ? kChartScaleThis : (d == kChartScaleThis ? kChartScaleCoarser : -1);
    }
    CloseChartChannel(kScaleContext);
}

void ChartQueryValue(const tMercatorPoint& position, double scale, double limit, int32_t direction, uint8_t& found,
                     double& value)
{
    ChartScaleAtPoint(position, scale, limit, direction, found, value);
}
