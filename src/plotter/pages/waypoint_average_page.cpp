/*
 * Averages incoming position fixes and offers the result as a new waypoint. Each event 10 copies
 * the follower's current fix under a lock and hands it to TakeFix, which feeds the average and the
 * drawn trace, then renews the texts and requests a repaint. Paint plots the trace around the
 * average, so the picture shifts as the average moves. Fill switches position pinning off and
 * Close puts the former setting back. Save closes this page before it opens the edit page with the
 * averaged position and altitude.
 */
#include "plotter/pages/waypoint_average_page.h"

#include <cmath>

#include "events/event_generator.h"
#include "position/navigation/navigation_follower.h"
#include "graphics/view.h"
#include "plotter/pages/waypoint_edit_page.h"
#include "plotter/pages/waypoint_new_page.h"
#include "plotter/waypoint_creation.h"
#include "position/geodesy/position_text.h"
#include "position/gps/gps_client.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageId kAveragePageId{kPageGroupMenu, 2007};
constexpr tPageSize kAveragePageSize{505, 281};
constexpr int32_t kAverageEvents[1] = {10};
constexpr int32_t kPositionFont = 29;
// The plot: 300 pixels span 160.9344 m of ground; the part shown is 256 x
// 216 pixels with the average at (150, 153) of the window.
constexpr double kPlotGroundMetres = 160.9344;
constexpr int32_t kPlotPixels = 300;
constexpr int16_t kFrameLeft = 20;
constexpr int16_t kFrameTop = 43;
constexpr int16_t kFrameRight = 279;
constexpr int16_t kFrameBottom = 262;
constexpr int16_t kCentreX = 150;
constexpr int16_t kCentreY = 153;
constexpr int32_t kAverageMarker = 10000;
// Bounds the drawn trace alone; later fixes still count in the average.
constexpr size_t kTraceLimit = 2000;

constexpr tLanguageText kTitleText = {{"Average Waypoint"}};
constexpr tLanguageText kSaveText = {{"Save"}};
constexpr tLanguageText kSaveHelp = {{"Saves the averaged position as a new waypoint."}};
constexpr tLanguageText kZeroText = {{"0"}};
constexpr tLanguageText kPointsText = {{"Points Taken"}};
constexpr tLanguageText kEmpty = {{""}};
constexpr tLanguageText kNoPoints = {{"No points have been taken."}};

using P = tAverageWaypointPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlPushButton, P::kSave, -1, -1, -1, -1, 0, 12, 0, 296, 48, 137, 33, &kSaveText, &kSaveHelp},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTitleText, nullptr},
    {kControlStaticText, P::kPointCount, -1, -1, -1, -1, 0, 12, 0, 296, 248, 137, 25, &kZeroText, nullptr},
    {kControlStaticText, P::kPointsLabel, -1, -1, -1, -1, 0, 12, 0, 296, 224, 193, 25, &kPointsText, nullptr},
    {kControlStaticText, P::kLine3, -1, -1, -1, -1, 0, 12, 0, 296, 160, 193, 25, &kEmpty, nullptr},
    {kControlStaticText, P::kLine2, -1, -1, -1, -1, 0, 12, 0, 296, 136, 193, 25, &kEmpty, nullptr},
    {kControlStaticText, P::kLine1, -1, -1, -1, -1, 0, 12, 0, 296, 112, 193, 25, &kEmpty, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int32_t RoundAway(double value)
{
    return static_cast<int32_t>(std::lround(value));
}

}  // namespace

// Sums x as wrapped offsets from the first fix, because x jumps at the date line and plain values
// from both sides would average to a place far away. First fixes of 1000 and 1010 add 0 and 10;
// Average then returns 1000 + 5 = 1005. y does not wrap and is summed directly.
void tWaypointAverage::Add(const tMercatorPoint& fix)
{
    if (mPoints == 0) mFirstX = fix.x;
    mSumY += fix.y;
    mSumX += WrapMercatorX(static_cast<int32_t>(int64_t{fix.x} - mFirstX));
    ++mPoints;
}

// Altitudes have their own count, so their average does not depend on how many positions were
// added.
void tWaypointAverage::AddAltitude(double feet)
{
    mSumAltitude += feet;
    ++mAltitudes;
}

tMercatorPoint tWaypointAverage::Average() const
{
    // Avoids a division by zero. The default point is no real position, so the page checks
    // Points() before it uses the result.
    if (mPoints == 0) return tMercatorPoint{};
    // The first x is added back in 64 bits, and the sum is wrapped afterwards, since it may lie
    // beyond the date line.
    const int64_t x = int64_t{mFirstX} + RoundAway(mSumX / mPoints);
    return tMercatorPoint{RoundAway(mSumY / mPoints), WrapMercatorX(static_cast<int32_t>(x))};
}

// Without altitudes it returns the marker kNoWaypointAltitude, so that a missing altitude is not
// taken for 0 feet.
int32_t tWaypointAverage::AverageAltitude() const
{
    return mAltitudes == 0 ? kNoWaypointAltitude : RoundAway(mSumAltitude / mAltitudes);
}

void OpenAverageWaypoint(tWindow& opener, const tPageOpenArgs& args)
{
    OpenWaypointPage<tAverageWaypointPage>(opener, args);
}

tAverageWaypointPage::tAverageWaypointPage(const tSharedRef<tWindow>& opener, const tPageOpenArgs& args)
    : tWindow(opener, kAveragePageId, tScreenPoint{0, 0}, kAveragePageSize, 1), openArgs(args)
{
    eventList = kAverageEvents;
    eventCount = 1;
}

tAverageWaypointPage::~tAverageWaypointPage() = default;

void tAverageWaypointPage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

void tAverageWaypointPage::Fill()
{
    // Each Fill starts the averaging over, with an empty trace.
    average = tWaypointAverage{};
    trace.clear();
    tGpsClient gps;
    // The present setting must be read before it is switched off below, because Close restores it
    // from this member. pinningSaved records that there is something to restore.
    savedPositionPinning = gps.GetPositionPinning();
    pinningSaved = true;
    gps.SetPositionPinning(false);
    positionFormat = MakePositionFormatContext(LoadCoordinateSettings(), kMapFixInches, language);
    units = LoadUnitSettings();
    for (int16_t i : {kLine1, kLine2, kLine3}) {
        if (tControl* c = ControlAt(i)) c->SetFont(kPositionFont);
    }
    ShowTexts();
}

void tAverageWaypointPage::ShowTexts()
{
    tString lines[3];
    // With no fix taken yet, placeholders fill the position lines, not the default point that
    // Average would return.
    if (average.Points() == 0) {
        FormatPositionPlaceholder(positionFormat, lines[0], lines[1], lines[2]);
    } else {
        bool north = true;
        (void)FormatPosition(positionFormat, MercatorToLatLon(average.Average()), lines[0], lines[1], lines[2], north,
                             ' ', kFormatOfContext);
    }
    const int16_t order[3] = {kLine1, kLine2, kLine3};
    for (int32_t n = 0; n < 3; ++n) {
        if (tControl* c = ControlAt(order[n])) c->SetLabel(lines[n]);
    }
    if (tControl* c = ControlAt(kPointCount)) {
        tString count;
        count.AppendInt(average.Points());
        c->SetLabel(count);
    }
}

// The altitude is added before the position is checked, as each has its own validity flag. An
// invalid position leaves texts, trace and plot unchanged.
void tAverageWaypointPage::TakeFix(bool valid, const tMercatorPoint& fix, bool altitudeValid, double altitude)
{
    if (altitudeValid) average.AddAltitude(altitude);
    if (!valid) return;
    average.Add(fix);
    if (trace.size() < kTraceLimit) trace.push_back(fix);
    ShowTexts();
    RequestRepaint();
}

void tAverageWaypointPage::OnBroadcast(int32_t event)
{
    if (event != 10) return;
    bool valid = false;
    tMercatorPoint fix;
    double altitude = 0.0;
    {
        tNavigationFollower& follower = tNavigationFollower::The();
        // Held while the three values are copied, so that they belong to the same fix, and
        // released at the end of the block. The formatting and repaint request in TakeFix then run
        // without the lock.
        tMutexGuard guard(tEventGenerator::The().Mutex());
        valid = follower.current.valid != 0;
        fix = LatLonToMercator(follower.current.position);
        altitude = follower.current.altitude;
    }
    // The follower keeps the altitude with every fix.
    TakeFix(valid, fix, valid, altitude);
}

void tAverageWaypointPage::Paint()
{
    // The base class paints first, so the plot lies on top of the page.
    tWindow::Paint();
    if (!view) return;
    view->SetColorFromScheme(5, 5);
    view->DrawFrame(x + kFrameLeft, y + kFrameTop, x + kFrameRight, y + kFrameBottom, 8, 0);
    if (average.Points() > 0) {
        const tMercatorPoint centre = average.Average();
        const double latitude = MercatorToLatLon(centre).latitude;
        // Mercator units of ground per pixel at the average's latitude.
        const double side = std::round(kPlotGroundMetres / std::cos(latitude));
        // Pixels per Mercator unit. Mercator stretches ground lengths by 1 / cos(latitude): at 60
        // degrees the plot spans 322 units in place of 161, giving a scale of about 0.93.
        const double scale = kPlotPixels / side;
        // Two pixels inside the frame, so that trace lines leaving the plot do not draw over its
        // border.
        const tClipRect clip{static_cast<int16_t>(x + kFrameLeft + 2), static_cast<int16_t>(y + kFrameTop + 2),
                             static_cast<int16_t>(x + kFrameRight - 2), static_cast<int16_t>(y + kFrameBottom - 2)};
        view->SetClipRect(clip);
        view->SetColorFromScheme(0, 42);
        // Places a point by its offset from the average. The x offset is wrapped to keep a trace
        // across the date line in one piece; y is subtracted because north is up while screen y
        // grows downwards.
        auto place = [&](const tMercatorPoint& p, int32_t& px, int32_t& py) {
            px = x + kCentreX + static_cast<int32_t>(std::lround(WrapMercatorX(p.x - centre.x) * scale));
            py = y + kCentreY - static_cast<int32_t>(std::lround((p.y - centre.y) * scale));
        };
        // Starts at 1 because each line joins a fix to the one before it; a single fix draws no
        // line.
        for (size_t k = 1; k < trace.size(); ++k) {
            int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            place(trace[k - 1], x1, y1);
            place(trace[k], x2, y2);
            view->DrawShape(x1, y1, x2, y2, 1, true, 1);
        }
        // Opens the clip to the whole view again, so the marker and later drawing are not cut to
        // the plot.
        view->SetClipRect(tClipRect{0, 0, static_cast<int16_t>(viewWidth - 1), static_cast<int16_t>(viewHeight - 1)});
        view->DrawIcon(x + kCentreX, y + kCentreY, kAverageMarker, true, false);
    }
    view->SetColorFromScheme(5, 6);
}

void tAverageWaypointPage::Close()
{
    // Restores pinning once. Clearing the flag keeps a second Close from writing the old setting
    // again, and a Close before Fill has nothing to restore.
    if (pinningSaved) {
        tGpsClient().SetPositionPinning(savedPositionPinning);
        pinningSaved = false;
    }
    tWindow::Close();
}

void tAverageWaypointPage::OnControlClicked(int16_t index)
{
    if (index != kSave) return;
    // Without points there is no position to save, so a message is shown and the page stays open.
    if (average.Points() == 0) {
        ShowWaypointError(*this, kNoPoints);
        return;
    }
    // The close is posted before the Edit Waypoint page's open, on the same
    // mailbox, so it reaches this page although both carry the same id.
    Close();
    // Still reads average and openArgs after Close(), which works because the close is merely
    // posted and this object remains until it is handled. Pinning has been restored by then.
    OpenEditWaypointFrom(*this, PreparedWaypoint(average.Average(), average.AverageAltitude()), openArgs);
}
