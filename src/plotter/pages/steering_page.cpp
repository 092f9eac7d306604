/*
 * Shows a course-up view of the road to the destination: a small map picture, lane lines, a
 * compass ring and overlay boxes. Update works out layout and settings; Refresh turns readings
 * into a tSteeringState and requests a picture. The picture arrives later through OnBroadcast,
 * which copies state to drawn, and Paint uses drawn so that road and map belong to the same
 * moment. The flags requestPending, redrawWanted and updateRequested keep one request under way
 * and remember updates that come meanwhile. The off-course distance scales both road and map, so
 * zooming changes that stored setting.
 */
#include "plotter/pages/steering_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dataitems/data_item_units.h"
#include "events/event_generator.h"
#include "faces/event_settings.h"
#include "events/map_view_registry.h"
#include "events/trail_recorder.h"
#include "foundation/group_manager_requests.h"
#include "foundation/math_util.h"
#include "graphics/bitmap_slot.h"
#include "graphics/resource_facade.h"
#include "graphics/resource_manager.h"
#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "host/product_model.h"
#include "maps/database/map_options.h"
#include "plotter/pages/active_trail_step.h"
#include "plotter/pages/map_page_texts.h"
#include "plotter/pages/nav_page_readings.h"
#include "plotter/pages/vessel_icon.h"
#include "position/geodesy/magnetic_model.h"
#include "ui/framework/ui_service_calls.h"
#include "userdata/data_storage_client.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kMetresPerNm = 1851.9999999942988;
constexpr int32_t kFont = 13;
constexpr int32_t kMapWindow = 2;
// In the user's distance unit and in ascending order, which SteeringZoomStep depends on when it
// searches from either end.
constexpr double kZoomSteps[24] = {0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.08, 0.1, 0.15, 0.2, 0.3, 0.4,
                                   0.5,  0.6,  0.8,  1.0,  1.5,  2.0,  3.0,  4.0,  5.0, 6.0, 8.0, 9.0};
// Same order as the icons in SteeringLayout: up, down, left, right, upper left, upper right, lower
// left, lower right.
constexpr int32_t kDirectionIcons[8] = {164, 157, 163, 162, 161, 160, 159, 158};
constexpr tLanguageText kTitle = {{"Steering"}};
constexpr tLanguageText kGoingTo = {{"Going To"}};
constexpr tLanguageText kTo = {{"To: "}};

// Brings an angle in radians into the range from 0 up to a full turn. fmod keeps the sign of its
// first argument, so -0.5 stays negative and needs a turn added, giving 5.783.
double Wrap(double a)
{
    a = std::fmod(a, kTwoPi);
    return a < 0.0 ? a + kTwoPi : a;
}

// In nautical miles, as Refresh multiplies it by kMetresPerNm. A stored distance of zero or less
// gives way to kFifthMile, because the lane scale divides by it.
double OffCourseDistance()
{
    tNavigationAlarmSettings alarms;
    LoadNavigationItem24(alarms);
    return alarms.offCourseDistance > 0.0 ? alarms.offCourseDistance : kFifthMile;
}

tString Cut(const tString& text, int32_t n)
{
    if (text.Length() <= n) return text;
    tString out;
    for (int32_t i = 0; i < n; ++i) out.AppendWideChar(*text.CharAt(i));
    return out;
}

// Whether the active trail exists and is shown.
uint8_t ActiveTrailVisible()
{
    const uint16_t trail = tTrailRecorder::The().GetActiveTrail();
    if (trail == kNoActiveTrail) return 0;
    bool visible = false;
    // A failed look-up counts as a hidden trail.
    if (tDataStorageClient().GetTrackVisibility(static_cast<int16_t>(trail), visible) != kStoreOk) return 0;
    return visible ? 1 : 0;
}

}  // namespace

// step counts 30-degree marks clockwise from north and may lie outside 0 to 11: -1 becomes 11 and
// reads "33". Steps 0, 3, 6 and 9 index the compass texts with 0 to 3; the others give tens of
// degrees, so step 4 is "12".
tString SteeringRingLabel(int32_t step, int32_t language)
{
    step = ((step % 12) + 12) % 12;
    if (step % 3 == 0) return LanguageText(&kCompassPointTexts[step / 3], language);
    tString text;
    text.AppendInt(step * 3);
    return text;
}

bool SteeringZoomStep(double d, bool in, double& out)
{
    if (in) {
        for (int32_t i = 23; i >= 0; --i) {
            if (kZoomSteps[i] < d - 0.005) {
                out = kZoomSteps[i];
                return true;
            }
        }
        return false;
    }
    for (double step : kZoomSteps) {
        if (step > d + 0.005) {
            out = step;
            return true;
        }
    }
    return false;
}

// Takes left and returns the box's top relative to the ring's centre. The ellipse equation tells
// how far down the ring reaches at the box's outer edge: with both radii 100 and across 60 that is
// 80, and the box must end above it. Where the ring leaves more room, half - 30 is the limit.
int32_t OffCourseBoxTop(const tSteeringLayout& layout, int32_t left, int32_t half)
{
    const int32_t lowest = half - 30;
    if (layout.rx <= 0 || layout.ry <= 0) return lowest;
    // The box corner farthest from the centre must stay inside the ring's
    // inner ellipse, with a pixel to spare.
    const double across = std::max(std::abs(left), std::abs(left + kOffCourseBoxWidth - 1)) + 1.0;
    // Here the ellipse has no height left at the box's edge, and beyond the radius the square root
    // would be of a negative number.
    if (across >= layout.rx) return lowest;
    const double down = layout.ry * std::sqrt(1.0 - (across / layout.rx) * (across / layout.rx));
    return std::min(lowest, static_cast<int32_t>(std::floor(down)) - kOffCourseBoxHeight - 1);
}

// Works out the geometry from the window size and the font height f. For 640 by 480 and f = 20, rx
// is 267 and ry is 164, which the cap cuts to 143. So r is 143, the centre (319, 241), mapSide and
// laneWidth 285 and laneLimit 190.
tSteeringLayout SteeringLayout(int32_t w, int32_t h, int32_t f)
{
    tSteeringLayout l;
    l.rx = (w - 6) / 2 - 50;
    l.ry = (h - 6) / 2 - f - 53;
    const int32_t cap = static_cast<int32_t>((0.6 * h - 1.8) / 2);
    if (l.ry > cap) l.ry = cap;
    l.r = std::min(l.rx, l.ry);
    l.rx = l.ry = l.r;
    l.centre = {static_cast<int16_t>((w - 1) / 2), static_cast<int16_t>((h - 3) / 2 + 3)};
    const int32_t t = (h - 3) / 2 + l.r + 62;
    // Halfway between t and the window's bottom: t = 443 in a height of 480 gives 461.
    l.baseline = (h - t) / 2 + t;
    // Odd, so the same number of pixels lies on both sides of the centre.
    l.mapSide = 2 * l.r - 1;
    l.laneWidth = 2 * l.rx - 1;
    l.laneLimit = 2 * l.laneWidth / 3;
    // The diagonal icons stand slightly farther out than the straight ones, as 0.707 would put
    // them on the same circle: for a distance of 186 they go 137 each way.
    const int32_t d = static_cast<int32_t>(0.74 * (l.rx + 43));
    const int32_t e = static_cast<int32_t>(0.74 * (l.ry + 43));
    const tScreenPoint icons[8] = {{0, static_cast<int16_t>(-(l.ry + 43))},
                                   {0, static_cast<int16_t>(l.ry + 43)},
                                   {static_cast<int16_t>(-(l.rx + 43)), 0},
                                   {static_cast<int16_t>(l.rx + 43), 0},
                                   {static_cast<int16_t>(-d), static_cast<int16_t>(-e)},
                                   {static_cast<int16_t>(d), static_cast<int16_t>(-e)},
                                   {static_cast<int16_t>(-d), static_cast<int16_t>(e)},
                                   {static_cast<int16_t>(d), static_cast<int16_t>(e)}};
    for (int32_t i = 0; i < 8; ++i) l.icons[i] = icons[i];
    return l;
}

// Turns readings into angles and pixel offsets on a scale where laneWidth pixels stand for four
// off-course distances. Without navigation it stops after the heading fields, and the rest of the
// state keeps its defaults.
tSteeringState ComputeSteeringState(const tNavPageReadings& r, const tUnitSettings& units, int32_t laneWidth,
                                    int32_t laneLimit, double offCourse)
{
    tSteeringState s;
    s.own = LatLonToMercator(r.position);
    double heading = r.course;
    // The magnetic choice changes the shown heading and the ring's rotation. Bearing and track
    // below are still taken against r.course, since they are angles relative to the direction of
    // travel.
    if (UnitChoice(units, kSettingHeading) == 1) {
        tMagneticModel model;
        model.SetTime(static_cast<int32_t>(ReadClocks().utc.ToSeconds()));
        (void)model.SetPosition(r.position);
        heading = Wrap(model.TrueToMagnetic(heading));
    }
    // The remainder turns 359.6 degrees, which rounds to 360, into 0.
    s.heading = RoundDouble(heading * kDegreesPerRadian) % 360;
    s.rotation = kTwoPi - heading;
    s.fixValid = r.fixValid;
    s.navigating = r.navigating;
    if (r.navigating == 0) return s;
    s.bearing = Wrap(r.bearing - r.course);
    s.track = Wrap(r.desiredTrack - r.course);
    const double oc = offCourse > 0.0 ? offCourse : kFifthMile;
    // A positive cross-track value moves the road to the left. With laneWidth 285, oc 0.2 and a
    // cross-track of 0.1, the offset is -(285 * 0.1 / 0.8) = -35.6 pixels.
    s.laneOffset = std::clamp(-(laneWidth * r.crossTrack / (4.0 * oc)), -double(laneLimit), double(laneLimit));
    // 999999 marks a destination more than four off-course distances away, for which PaintState
    // draws no icon. With laneWidth 285 and oc 0.2, a distance of 0.4 is 142.5 pixels ahead.
    s.ahead = r.distance > 4.0 * oc ? 999999.0 : laneWidth * r.distance / (4.0 * oc);
    s.distance = r.distance;
    s.name = Cut(r.legName, kSteeringNameLength);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", oc * DistanceFactor(UnitChoice(units, kSettingDistance)));
    // Cut after formatting, not rounded again: 0.2 reads "0.20" and 12.34 reads "12.3".
    s.offCourseText = Cut(tString(text), 4);
    return s;
}

tSteeringPage::tSteeringPage(const tPageArgs& args)
    : tWindow(args, args.position, args.size, 0)
{
    eventList = mEvents;
    eventCount = 6;
    // The matching RemoveUser is in OnDeactivate, not in the destructor.
    tMapViewRegistry::The().AddUser();
}

tSteeringPage::~tSteeringPage()
{
    // The global pointer would otherwise outlive the boxes it points to. The comparison leaves
    // another page's layout in place.
    if (ActiveOverlayLayout == &boxes) ActiveOverlayLayout = nullptr;
}

void tSteeringPage::Fill()
{
    Update();
}

void tSteeringPage::AfterOpen()
{
    tWindow::AfterOpen();
    tGroupManagerClient gm;
    gm.SetPopupOptions(tPopupId{pageId.group, pageId.number}, 9, 1, 200);
    gm.SetPopupOptions(tPopupId{pageId.group, pageId.number}, 10, 1, 200);
}

void tSteeringPage::OnDeactivate()
{
    // Drawing is cancelled first, while viewId and surface still identify the request; only then
    // is the handle dropped.
    if (surface.Object().Get() != nullptr) PlotterCancelDrawing(viewId, surface);
    tMapViewRegistry::The().RemoveUser();
    surface = tCountedHandle();
    if (ActiveOverlayLayout == &boxes) ActiveOverlayLayout = nullptr;
}

void tSteeringPage::OnEvent50()
{
    SetCurrentOverlayLayout(boxes, x, y, right, bottom);
    if (GetModelFlag5() != 0) MenuServerQueueMenuEvent(ownerMailbox, 4, 2069, 100);
    MenuServerQueueMenuEvent(ownerMailbox, 4, 2002, 200);
    MenuServerQueueMenuEvent(ownerMailbox, 4, 2021, 201);
    MenuServerQueueMenuEvent(ownerMailbox, 4, 2001, 202);
    MenuServerQueueMenuEvent(ownerMailbox, 4, 25, 205);
}

// The order matters: the layout needs the font height, and Refresh at the end needs the layout and
// units set here.
void tSteeringPage::Update()
{
    int32_t fh = 0;
    int32_t descent = 0;
    int32_t size = 0;
    int32_t outline = 0;
    (void)FontGetMetrics(kFont, fh, descent, size, outline);
    layout = SteeringLayout(width, height, fh);
    units = LoadUnitSettings();
    const tNavPageReadings r = ReadNavPageReadings();
    title = LanguageText(&kTitle, language);
    if (r.simulating != 0) title = title.Concat(tString(" - ")).Concat(LanguageText(&kSimulatingText, language));
    // The small map shows trails only.
    tMapCategories categories;
    // These changes go to the stored settings of map window 2, not to a private copy, so they hold
    // for other users of that window too.
    LoadMapCategories(kMapWindow, categories);
    for (int32_t i = 0; i < 4; ++i) categories.flag[i] = 0;
    categories.flag[4] = 1;
    categories.flag[5] = 0;
    StoreMapCategories(kMapWindow, categories);
    tMapDataOptions options;
    (void)LoadMapOptions(kMapWindow, options);
    options.mapDetail = 0;
    options.drawBoundaries = 0;
    StoreMapOptions(kMapWindow, options);
    LoadSettingsItem43(trailSettings);
    int32_t pageLayout = -1;
    int32_t layoutWindow = -1;
    GroupManagerCurrentPageLayout(pageLayout, layoutWindow);
    boxes = LoadOverlayLayout(OverlayItemStyle(pageLayout, layoutWindow, pageId.number, false));
    boxes.left = x;
    boxes.top = y;
    boxes.right = right;
    boxes.bottom = bottom;
    boxView.Refresh(view, language);
    redrawWanted = 1;
    // Marks the next picture as a first one, so that Refresh, unless a request is pending, shows
    // the new state without waiting for the map.
    requested = 0;
    Refresh();
}

// Takes new readings and requests a picture. While a request is pending it stops at once and
// leaves updateRequested set, so state and viewport keep describing the picture under way and
// OnBroadcast can call again once it is done.
void tSteeringPage::Refresh()
{
    updateRequested = 1;
    if (requestPending != 0) return;
    const tNavPageReadings r = ReadNavPageReadings();
    const double offCourse = OffCourseDistance();
    state = ComputeSteeringState(r, units, layout.laneWidth, layout.laneLimit, offCourse);
    state.trailVisible = ActiveTrailVisible();
    // Before the first request drawn follows state directly; afterwards it changes when a picture
    // is finished.
    if (requested == 0) drawn = state;
    // The picture spans four off-course distances, as the lanes do. Mercator stretches lengths by
    // 1 / cos(latitude): 0.2 miles gives 1481.6 metres at the equator and 2963 at 60 degrees. This
    // local hides the window's width member.
    const double width = std::trunc(4.0 * offCourse * kMetresPerNm / std::cos(r.position.latitude));
    // Written as a negated range test so that NaN and infinity fail it too; the cast to int32_t
    // below needs a value in range.
    tooFarNorth = (std::abs(state.own.y) > kSteeringMapLimitY || !(width >= 0.0 && width < 2147483647.0)) ? 1 : 0;
    if (redrawWanted == 0 || tooFarNorth != 0) return;
    if (surface.Object().Get() == nullptr && layout.mapSide > 1) {
        // On failure the handle is emptied and redrawWanted stays set, so a later Refresh tries
        // again.
        if (CreateSurface(PackSize(layout.mapSide, layout.mapSide), false, kSurfaceOwn, surface) != 0) {
            surface = tCountedHandle();
        }
    }
    if (surface.Object().Get() == nullptr) return;
    const int32_t mapWidth = static_cast<int32_t>(width);
    // The picture is square, so the height comes out equal to the width. The product is formed in
    // 64 bits because it can exceed 32.
    const int32_t mapHeight = static_cast<int32_t>(int64_t{layout.mapSide - 1} * mapWidth / (layout.mapSide - 1));
    viewport.Setup(state.own.y - mapHeight / 2, WrapMercatorX(state.own.x - mapWidth / 2), state.own.y + mapHeight / 2,
                   WrapMercatorX(state.own.x + mapWidth / 2), static_cast<int16_t>(layout.mapSide),
                   static_cast<int16_t>(layout.mapSide), static_cast<int16_t>(state.heading), state.own.y,
                   state.own.x, 1.0f, false, 0, 0);
    redrawWanted = 0;
    updateRequested = 0;
    const uint16_t context[2] = {0, 0};
    viewId = tMapViewRegistry::The().RegisterView(context, kMapWindow, surface, tCountedHandle(), viewport, 0,
                                                  requested == 0 ? 1 : 0, 0, 0, 0);
    requested = 1;
    requestPending = 1;
    ++pictureRequests;
}

void tSteeringPage::OnBroadcast(int32_t event)
{
    switch (event) {
    case 10:
    case 37:
    case 38:
        Refresh();
        RequestRepaint();
        break;
    case kEventMapPartlyDrawn:
        if (requestPending != 0) (void)tMapViewRegistry::The().UnregisterViews(viewId);
        break;
    case kEventMapDrawn:
        if (requestPending != 0 && tMapViewRegistry::The().Contains(viewId)) {
            // Refresh has not touched state or viewport since the request, so they describe the
            // finished picture. The trail's draw state is fetched along with them as the starting
            // point for DrawNewestTrailSegment.
            drawn = state;
            pictureViewport = viewport;
            {
                bool continues = false;
                bool valid = false;
                tTrailRecorder::The().GetDrawState(previousTrail, continues, valid);
                trailContinues = continues ? 1 : 0;
                trailValid = valid ? 1 : 0;
            }
            pictureReady = 1;
            // Both flags must change before Refresh runs, or it would return without requesting
            // the next picture.
            requestPending = 0;
            redrawWanted = 1;
            if (updateRequested != 0) Refresh();
            RequestRepaint();
        }
        break;
    case kEventMapIdle:
        redrawWanted = 1;
        if (updateRequested != 0 && requestPending == 0) Refresh();
        break;
    default: break;
    }
}

// Zooming rewrites the off-course alarm distance itself. The steps are in the user's unit and the
// setting in nautical miles: with a factor of 1.852, a stored 0.2 is 0.37, zooming in picks 0.3,
// and 0.162 is stored. With no step left, the setting stays as it is.
void tSteeringPage::StepZoom(bool in)
{
    const double factor = DistanceFactor(UnitChoice(units, kSettingDistance));
    tNavigationAlarmSettings alarms;
    LoadNavigationItem24(alarms);
    double next = 0.0;
    if (!SteeringZoomStep(alarms.offCourseDistance * factor, in, next)) {
        ++refusedZooms;
        (void)BeepInvalidKeyOnce();
        return;
    }
    alarms.offCourseDistance = next / factor;
    StoreNavigationItem24(alarms);
    redrawWanted = 1;
    requested = 0;
    Refresh();
    RequestRepaint();
}

void tSteeringPage::OnZoomInKey(uint8_t pressed)
{
    if (pressed != 0) StepZoom(true);
}

void tSteeringPage::OnZoomOutKey(uint8_t pressed)
{
    if (pressed != 0) StepZoom(false);
}

void tSteeringPage::Paint()
{
    if (paintSuppressed != 0 || !view) return;
    PaintState(drawn);
}

// Later layers cover earlier ones. The square map and the road come first, then the ring, whose
// outer fill hides the map's corners, then arrow, vessel, icons and labels, and the overlay boxes
// last.
void tSteeringPage::PaintState(const tSteeringState& s)
{
    tView& v = *view;
    const int32_t cx = x + layout.centre.x;
    const int32_t cy = y + layout.centre.y;
    const int32_t half = layout.mapSide / 2;
    DrawBorder(1, 0, -1);
    // The icons are those of the built-in set.
    v.SetBitmapSet(0);
    // Read before colour 5 is changed, because the area outside the ring is painted with it later.
    const uint8_t background = v.Context() != nullptr ? v.Context()->Color(5) : 0;
    v.SetColorFromScheme(5, 78);
    v.DrawFrame(cx - half, cy - half, cx + half, cy + half, 0, 0);

    // The map picture, with the trail grown since it was drawn.
    if (tooFarNorth == 0) DrawNewestTrailSegment();
    if (tooFarNorth == 0 && pictureReady != 0 && surface.Object().Get() != nullptr) {
        v.CopySurfaceRect(tScreenPoint{static_cast<int16_t>(layout.mapSide), static_cast<int16_t>(layout.mapSide)},
                          surface, tScreenPoint{0, 0},
                          tScreenPoint{static_cast<int16_t>(cx - half), static_cast<int16_t>(cy - half)}, true);
    }

    // The road.
    if (s.navigating != 0) {
        v.PushState();
        v.SetClipRect(tClipRect{static_cast<int16_t>(cx - half), static_cast<int16_t>(cy - half),
                                static_cast<int16_t>(cx + half), static_cast<int16_t>(cy + half)});
        // track is 0 straight up and grows clockwise while screen y grows downwards, hence the
        // minus sign. At 90 degrees (dx, dy) is (1, 0), and the right-hand side (px, py) is (0,
        // 1), pointing down.
        const double dx = std::sin(s.track);
        const double dy = -std::cos(s.track);
        const double px = std::cos(s.track);  // across the track, to the right
        const double py = std::sin(s.track);
        // Long enough to pass the map's edges in both directions; the clip rectangle trims the
        // lines.
        const double len = 2.0 * layout.mapSide;
        auto line = [&](double offset, int32_t style) {
            const double ox = cx + px * offset;
            const double oy = cy + py * offset;
            v.DrawShape(static_cast<int32_t>(std::lround(ox - dx * len)), static_cast<int32_t>(std::lround(oy - dy * len)),
                        static_cast<int32_t>(std::lround(ox + dx * len)), static_cast<int32_t>(std::lround(oy + dy * len)),
                        style, true, 0);
        };
        // The road disappears once its centre is more than half a lane width away, which is twice
        // the off-course distance. The destination icon below has its own test.
        if (s.suppress[0] == 0 && s.suppress[1] == 0 && std::abs(s.laneOffset) <= layout.laneWidth / 2.0) {
            v.SetLinePattern(0xFFFFFFFFu, 32);
            v.SetColorFromScheme(0, 0x4A);
            v.SetColor(17, 255);
            line(s.laneOffset, 2);
            // The lane edges shade the water beside the road, each to its own
            // side, both in the track's colour: drawn before the off-course
            // boxes, which change the pen.
            for (int32_t side : {-1, 1}) line(s.laneOffset + side * layout.laneWidth / 4.0, side < 0 ? 17 : 18);
            for (int32_t side : {-1, 1}) {
                // A quarter of laneWidth from the road's centre stands for one off-course
                // distance, the value printed in the box.
                const double offset = s.laneOffset + side * layout.laneWidth / 4.0;
                const int32_t bx = static_cast<int32_t>(std::lround(cx + px * offset)) - 22;
                const int32_t by = OffCourseBoxTop(layout, bx - cx, half) + cy;
                v.SetColorFromScheme(5, 75);
                v.SetColorFromScheme(0, 80);
                v.DrawFrame(bx, by, bx + kOffCourseBoxWidth - 1, by + kOffCourseBoxHeight - 1, 4, 0);
                v.SetFont(21);
                v.SetColorFromScheme(1, 79);
                v.DrawText(bx + 22, by + 9, s.offCourseText, kTextCentreX | kTextCentreY, 0);
            }
        }
        if (s.ahead < 999999.0) {
            const int32_t ix = static_cast<int32_t>(std::lround(cx + px * s.laneOffset + dx * s.ahead));
            const int32_t iy = static_cast<int32_t>(std::lround(cy + py * s.laneOffset + dy * s.ahead));
            v.DrawIcon(ix, iy, 156, true, false);
        }
        v.PopState();
    }

    // The compass ring.
    // Style 6 fills outside the ellipse: the band between the two ellipses
    // takes the ring colour, the window background comes back outside.
    v.PushState();
    // The two fills work outside their ellipses, so this square keeps them from running over the
    // rest of the window.
    const int32_t outer = layout.r + 40;
    v.SetClipRect(tClipRect{static_cast<int16_t>(cx - outer), static_cast<int16_t>(cy - outer),
                            static_cast<int16_t>(cx + outer + 1), static_cast<int16_t>(cy + outer + 1)});
    v.SetColorFromScheme(5, 73);
    v.SetColorFromScheme(0, 71);
    v.DrawEllipse(cx, cy, layout.rx, layout.ry, 6);
    v.SetColor(5, background);
    v.DrawEllipse(cx, cy, layout.rx + 40, layout.ry + 40, 6);
    v.PopState();
    // The arrow to the destination, on top of the ring band it sits in.
    if (s.navigating != 0) {
        const int32_t deg = RoundDouble(s.bearing * kDegreesPerRadian);
        // IntSin and IntCos are scaled by 65536, hence the shifts by 16. With r = 143 the tip is
        // 181 pixels out, inside the band from 143 to 183, and a bearing of 90 turns it from (0,
        // -181) to (181, 0).
        const int32_t sn = IntSin(deg);
        const int32_t cs = IntCos(deg);
        const int32_t rr = layout.r + 20;
        // The outline ends on its first point again, so the fill is closed.
        const int32_t pts[5][2] = {{0, -(rr + 18)}, {9, -(rr - 2)}, {0, -(rr + 4)}, {-9, -(rr - 2)}, {0, -(rr + 18)}};
        v.SetColorFromScheme(5, 76);
        v.SetColorFromScheme(0, 77);
        v.BeginPolygon();
        v.SetPolygonFill(false);
        for (const auto& p : pts) {
            v.PolygonVertex(cx + ((p[0] * cs - p[1] * sn) >> 16), cy + ((p[0] * sn + p[1] * cs) >> 16));
        }
        v.ClosePolygon();
        v.FillPolygon();
    }
    DrawVesselIcon(v, tScreenPoint{0, 0}, tScreenPoint{static_cast<int16_t>(cx), static_cast<int16_t>(cy)}, 0, false,
                   &viewport, 2, 0);
    if (s.fixValid == 0 && tEventGenerator::The().BlinkPhase() != 0) {
        v.SetFont(kFont);
        v.SetColorFromScheme(1, 65);
        v.SetColorFromScheme(2, 66);
        v.DrawText(cx, cy, tString("?"), 0x601, 0);
    }
    for (int32_t i = 0; i < 8; ++i) {
        v.DrawIcon(cx + layout.icons[i].x, cy + layout.icons[i].y, kDirectionIcons[i], true, false);
    }
    v.SetFont(kFont);
    v.SetColorFromScheme(1, 72);
    v.SetColorFromScheme(0, 72);
    const int32_t rotation = RoundDouble(s.rotation * kDegreesPerRadian);
    const int32_t rr = layout.r + 20;
    // Marks stand 10 degrees apart, with a label at every third and a dot at the others. At
    // heading 90 the rotation is 270, so k = 9, east, comes to 360 and stands at the top. The
    // angle can reach 710, so IntSin and IntCos must accept more than a full turn.
    for (int32_t k = 0; k < 36; ++k) {
        const int32_t a = rotation + 10 * k;
        const int32_t lx = cx + ((rr * IntSin(a)) >> 16);
        const int32_t ly = cy - ((rr * IntCos(a)) >> 16);
        if (k % 3 == 0) {
            v.DrawText(lx, ly, SteeringRingLabel(k / 3, language), kTextCentreX | kTextCentreY, 0);
        } else {
            v.DrawFrame(lx, ly, lx + 1, ly + 1, 0, 0);
        }
    }

    // The bottom line.
    if (s.navigating != 0) {
        v.SetFont(kFont);
        // The text colour of the other pages' plain texts: dark on the light
        // window background.
        v.SetColorFromScheme(1, 7);
        tString text = LanguageText(&kGoingTo, language).Concat(tString(" ")).Concat(s.name);
        tTextSize size;
        (void)MeasureText(kFont, text, size);
        // The limit is a fixed 640 pixels, not the window's width. A text that is too long gets
        // the shorter prefix, and if that does not help it starts at the left edge, so its
        // beginning stays readable.
        if (size.width > 640) {
            text = LanguageText(&kTo, language).Concat(s.name);
            (void)MeasureText(kFont, text, size);
        }
        if (size.width > 640) {
            v.DrawText(x + 1, y + layout.baseline, text, kTextBaseline, 0);
        } else {
            v.DrawText(x + width / 2, y + layout.baseline, text, kTextCentreX | kTextBaseline, 0);
        }
    }
    v.SetColorFromScheme(5, 6);
    if (boxes.items.Count() != 0) DrawOverlayLayout(boxes, 4, boxView);
}

// Draws into the surface itself, so the segments stay with the picture. It uses pictureViewport
// because viewport may already belong to a newer request.
void tSteeringPage::DrawNewestTrailSegment()
{
    if (pictureReady == 0 || trailValid == 0 || drawn.trailVisible == 0 || !trailSettings.on) return;
    // If no segment is drawn, previousTrail stays, and the next attempt starts from the same
    // point.
    if (!DrawActiveTrailStep(surface, pictureViewport, previousTrail, trailContinues != 0, drawn.own)) return;
    // The line grows by one segment per paint while there is a fix.
    previousTrail = drawn.own;
    trailContinues = drawn.fixValid;
}
