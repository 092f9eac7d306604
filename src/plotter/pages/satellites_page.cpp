/*
 * Draws a sky plot and a row of signal bars from one snapshot of receiver readings, and counts key
 * strokes that lead to pop-up pages. Paint takes the snapshot after the plot's background, then
 * either stops at a simulation or GPS-off notice or goes on to the fix boxes, the satellites and a
 * status text. SkyPlotPoint and DrawSignalBar place one satellite at a time. Paint tests the
 * useIndoors flag that Update has cached, and a broadcast just asks for a repaint, so a changed
 * flag shows after the next Update.
 */
#include "plotter/pages/satellites_page.h"

#include <algorithm>
#include <cmath>

#include "foundation/group_manager_requests.h"
#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "host/product_model.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_state.h"
#include "position/serial/serial_client.h"
#include "plotter/pages/map_page_texts.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_id.h"
#include "faces/tests_client.h"
#include "ui/framework/ui_service_calls.h"

namespace {

constexpr tLanguageText kTitle = {{"Satellites"}};
constexpr tLanguageText kNotResponding = {{"GPS Module\nNot Responding"}};
constexpr tLanguageText kSimulating = {{"Simulating"}};
constexpr tLanguageText kGpsOff = {{"GPS Off"}};
constexpr tLanguageText kWaitingForSerial = {{"Waiting for NMEA\nGPS serial data"}};
constexpr int32_t kFont = 13;
constexpr int32_t kCentreX = 150;
constexpr int32_t kCentreY = 165;
constexpr int32_t kHorizon = 119;
// Pixels per radian of zenith distance: 119 pixels at the horizon.
constexpr double kPixelsPerRadian = 75.75775291174219;
constexpr double kHalfPi = 1.5707963267948966;
constexpr int32_t kStatusY = 373;
constexpr uint32_t kSilentAfterMs = 10000;

struct tFixBox {
    const char* text;
    int32_t top;
};
constexpr tFixBox kFixBoxes[3] = {{"2D", 46}, {"3D", 85}, {"WAAS", 124}};

}  // namespace

tScreenPoint SkyPlotPoint(double azimuth, double elevation)
{
    const double r = (kHalfPi - elevation) * kPixelsPerRadian;
    const int32_t px = kCentreX + static_cast<int32_t>(std::lround(std::sin(azimuth) * r));
    const int32_t py = kCentreY - static_cast<int32_t>(std::lround(std::cos(azimuth) * r));
    // A negative elevation makes r larger than 119. The limits, the centre plus and minus 134,
    // hold such a point to within 15 pixels of the horizon circle on either axis.
    return tScreenPoint{static_cast<int16_t>(std::clamp(px, 16, 284)), static_cast<int16_t>(std::clamp(py, 31, 299))};
}

// Page number 2071 takes the whole 640 by 480 area whatever the arguments say; another number
// keeps the position and size it was given.
tSatellitesPage::tSatellitesPage(const tPageArgs& args)
    : tWindow(args, args.pageId.number == 2071 ? tScreenPoint{0, 0} : args.position,
              args.pageId.number == 2071 ? tPageSize{640, 480} : args.size, 0)
{
    title = LanguageText(&kTitle, language);
    eventList = mEvents;
    eventCount = 3;
}

tSatellitesPage::~tSatellitesPage() = default;

void tSatellitesPage::OpenMenuPage(int32_t number)
{
    lastOpened = number;
    tGroupManagerClient().OpenPopup(tPopupId{kPageGroupMenu, number});
}

// Counts presses, where the DOWN and RIGHT handlers count releases. The count is not set back
// here, so the third press and those after it ask for the pop-up.
void tSatellitesPage::OnUpKey(uint8_t pressed)
{
    tWindow::OnUpKey(pressed);
    if (pressed == 0) return;
    // Stopping at 0xFFFF keeps the 16-bit count from wrapping to 0, which would put it below the
    // threshold again.
    if (upPresses < 0xFFFF) ++upPresses;
    if (upPresses >= 3) OpenMenuPage(2032);
}

// Shares downRightReleases with OnRightKey, and the key that brings the count to three decides the
// page: DOWN, DOWN, RIGHT opens 2014, while RIGHT, RIGHT, DOWN opens 2031.
void tSatellitesPage::OnDownKey(uint8_t pressed)
{
    tWindow::OnDownKey(pressed);
    if (pressed != 0) return;
    if (downRightReleases < 0xFFFF) ++downRightReleases;
    if (downRightReleases >= 3) OpenMenuPage(2031);
}

void tSatellitesPage::OnRightKey(uint8_t pressed)
{
    tWindow::OnRightKey(pressed);
    if (pressed != 0) return;
    if (downRightReleases < 0xFFFF) ++downRightReleases;
    if (downRightReleases >= 3) OpenMenuPage(2014);
}

void tSatellitesPage::OnExitKey(uint8_t pressed)
{
    if (pressed == 0) Close();
}

// Four entries are queued in either case: 2008 comes third without feature 4, and 25 comes last
// with it.
void tSatellitesPage::OnEvent50()
{
    const bool feature4 = GetModelFeature4() != 0;
    MenuServerQueueMenuEvent(ownerMailbox, 4, 2006, 400);
    MenuServerQueueMenuEvent(ownerMailbox, 4, 2063, 405);
    if (!feature4) MenuServerQueueMenuEvent(ownerMailbox, 4, 2008, 401);
    MenuServerQueueMenuEvent(ownerMailbox, 4, 2049, 407);
    if (feature4) MenuServerQueueMenuEvent(ownerMailbox, 4, 25, 408);
}

void tSatellitesPage::Update()
{
    useIndoors = tGpsClient().GetUseIndoors();
    units = LoadUnitSettings();
}

void tSatellitesPage::Fill()
{
    title = LanguageText(&kTitle, language);
    Update();
}

void tSatellitesPage::OnBroadcast(int32_t /*event*/)
{
    RequestRepaint();
}

// Draws the bar in slot i, at 32 pixels a slot: slot 2 has its frame from x + 77 to x + 97. A
// satellite without a channel entry counts as unused with signal 0, so its frame and label still
// appear.
void tSatellitesPage::DrawSignalBar(const tNavPageReadings& r, int32_t prn, int32_t i)
{
    tView& v = *view;
    const tGpsChannelStatus* channel = ChannelOf(r, prn);
    const int32_t used = channel != nullptr ? channel->used : 0;
    const int32_t flag = channel != nullptr ? channel->differential : 0;
    const int32_t signal = channel != nullptr ? channel->signal : 0;
    const int32_t bx = x + 32 * i;
    v.SetFont(kFont);
    v.SetColorFromScheme(5, 5);
    v.DrawFrame(bx + 13, y + 329, bx + 33, y + 449, 21, 0);
    if (IsWaasSatellite(prn)) {
        v.DrawIcon(bx + 23, y + 460, kWaasIcon, true, false);
    } else {
        v.DrawText(bx + 23, y + 452, tString(prn), 0x801, 0);
    }
    // A negative height means no fill. Otherwise the bar stands on y + 448, one pixel inside the
    // frame, and grows upwards: a height of 100 starts at y + 348.
    const int32_t h = SignalBarHeight(signal);
    if (h >= 0) {
        v.SetColorFromScheme(5, used != 0 ? 83 : 84);
        v.DrawFrame(bx + 14, y + 448 - h, bx + 32, y + 448, 0, 0);
    }
    if (flag != 0) v.DrawIcon(bx + 23, y + 319, kWaasIcon, true, false);
}

void tSatellitesPage::Paint()
{
    if (paintSuppressed != 0 || !view) return;
    tView& v = *view;
    DrawBorder(1, 0, -1);
    // The icons are those of the built-in set.
    v.SetBitmapSet(0);
    v.SetColorFromScheme(0, 7);
    v.SetColorFromScheme(5, 5);
    v.SetFont(kFont);
    // Sky plot.
    v.DrawEllipse(x + kCentreX, y + kCentreY, kHorizon, kHorizon, 4);
    v.DrawText(x + 150, y + 42, LanguageText(&kCompassPointTexts[kCompassNorth], language), 0x101, 0);
    v.DrawText(x + 150, y + 288, LanguageText(&kCompassPointTexts[kCompassSouth], language), 0x801, 0);
    v.DrawText(x + 273, y + 165, LanguageText(&kCompassPointTexts[kCompassEast], language), 0x200, 0);
    v.DrawText(x + 27, y + 165, LanguageText(&kCompassPointTexts[kCompassWest], language), 0x240, 0);
    v.SetColorFromScheme(0, 86);
    // The spokes end one pixel inside the horizon: 118 along the axes and 83 each way on the
    // diagonals, since 118 * 0.7071 is 83.4.
    v.DrawShape(x + 150, y + 47, x + 150, y + 283, 0, true, 0);
    v.DrawShape(x + 32, y + 165, x + 268, y + 165, 0, true, 0);
    v.DrawShape(x + 67, y + 82, x + 233, y + 248, 0, true, 0);
    v.DrawShape(x + 67, y + 248, x + 233, y + 82, 0, true, 0);
    // This circle marks 45 degrees of elevation: 0.7854 * 75.76 is 59.5 pixels.
    v.DrawEllipse(x + kCentreX, y + kCentreY, 59, 59, 0);

    const tNavPageReadings r = ReadNavPageReadings();
    // Reset before the early returns, so a simulated or switched-off receiver leaves the count at
    // 0.
    barsDrawn = 0;
    v.SetFont(kFont);
    if (r.simulating != 0) {
        v.SetColorFromScheme(5, 5);
        v.DrawText(x + width / 2, y + kStatusY, LanguageText(&kSimulating, language), kTextCentreX | kTextCentreY, 0);
        v.SetColorFromScheme(5, 6);
        return;
    }
    if (useIndoors != 0) {
        v.SetColorFromScheme(5, 5);
        v.DrawText(x + width / 2, y + kStatusY, LanguageText(&kGpsOff, language), kTextCentreX | kTextCentreY, 0);
        v.SetColorFromScheme(5, 6);
        return;
    }
    // Fix boxes.
    const bool lit[3] = {r.fixValid != 0 && r.threeD == 0, r.fixValid != 0 && r.threeD != 0,
                         r.fixValid != 0 && r.differential != 0};
    // 2D and 3D exclude each other, WAAS can light beside either, and without a valid fix none of
    // them is lit.
    for (int32_t k = 0; k < 3; ++k) {
        v.SetColorFromScheme(5, lit[k] ? 82 : 81);
        v.SetColorFromScheme(1, lit[k] ? 88 : 87);
        v.DrawFrame(x + 300, y + kFixBoxes[k].top, x + 375, y + kFixBoxes[k].top + 28, 4, 0);
        v.DrawText(x + 338, y + kFixBoxes[k].top + 14, tString(kFixBoxes[k].text), 0x201, 0);
    }
    // Satellites.
    v.SetColorFromScheme(0, 85);
    v.SetColorFromScheme(1, 7);
    const int32_t count = std::clamp<int32_t>(r.satelliteCount, 0, kGpsChannelCount);
    int32_t listed = 0;
    for (int32_t i = 0; i < kGpsChannelCount; ++i) listed += r.satellites[i].satelliteNumber != 0 ? 1 : 0;
    // The satellite table needs both a reported count and a numbered slot. Otherwise the bars come
    // from the channels, and the sky plot gets no marks.
    if (count > 0 && listed > 0) {
        for (int32_t i = 0; i < kGpsChannelCount; ++i) {
            const tGpsSatelliteInfo& s = r.satellites[i];
            if (s.satelliteNumber == 0) continue;
            // barsDrawn, not i, picks the slot, so empty table entries leave no gaps between the
            // bars.
            DrawSignalBar(r, s.satelliteNumber, barsDrawn++);
            // A satellite at or below the horizon keeps its bar but gets no mark in the plot.
            if (s.elevation <= 0.0) continue;
            const tScreenPoint p = SkyPlotPoint(s.azimuth, s.elevation);
            if (IsWaasSatellite(s.satelliteNumber)) {
                v.DrawIcon(x + p.x, y + p.y, kWaasIcon, true, false);
            } else {
                const tGpsChannelStatus* channel = ChannelOf(r, s.satelliteNumber);
                v.SetFont(kFont);
                v.SetColorFromScheme(1, channel != nullptr && channel->used != 0 ? 83 : 84);
                v.DrawText(x + p.x, y + p.y, tString(static_cast<int32_t>(s.satelliteNumber)), 0x403, 0);
            }
        }
    } else {
        for (int32_t i = 0; i < kGpsChannelCount; ++i) {
            const int32_t prn = r.channels[i].satelliteNumber;
            if (prn == 0) continue;
            bool shown = false;
            // Channels may repeat a number; one is skipped if an earlier channel has it, so 5, 7,
            // 5 gives two bars.
            for (int32_t j = 0; j < i; ++j) shown = shown || r.channels[j].satelliteNumber == prn;
            if (!shown) DrawSignalBar(r, prn, barsDrawn++);
        }
    }
    // Status text.
    v.SetFont(kFont);
    v.SetColorFromScheme(5, 5);
    v.SetColorFromScheme(1, 7);
    if (tTestsClient().TestsGetGpsBurnIn()) {
        const char* text = r.moduleResponding != 0 ? "GPSBurnintest:\nResponding" : "GPSBurnintest:\nNot Responding";
        v.DrawText(x + width / 2, y + kStatusY, tString(text), kTextCentreX | kTextCentreY, 0);
    } else if (barsDrawn == 0) {
        // With no bar drawn, a GPS input on either serial port takes precedence. Otherwise the
        // module must be silent and Now() past kSilentAfterMs; until then the status stays blank.
        tSerialPortSettings ports;
        tSerialClient().LoadPortSettings(ports);
        if (ports.port1GpsInput || ports.port2GpsInput) {
            v.DrawText(x + width / 2, y + kStatusY, LanguageText(&kWaitingForSerial, language),
                       kTextCentreX | kTextCentreY, 0);
        } else if (r.moduleResponding == 0 && tGpsState::The().Now() > kSilentAfterMs) {
            v.DrawText(x + width / 2, y + kStatusY, LanguageText(&kNotResponding, language),
                       kTextCentreX | kTextCentreY, 0);
        }
    }
    if (r.differential != 0) {
        // The text is wrapped for font 10, the font set below to draw it; the two must match or
        // the lines would not fit the 92 pixels.
        tString wrapped;
        tTextSize size;
        (void)WrapText(10, tString(r.correctionSource == 1 ? "WAAS Corrections" : "DGPS Corrections"), 92, wrapped,
                       size);
        v.DrawIcon(x + 308, y + 260, kWaasIcon, true, false);
        v.SetFont(10);
        v.SetColorFromScheme(1, 7);
        v.DrawText(x + 323, y + 260, wrapped, 0x2, 0);
    }
    v.SetColorFromScheme(5, 6);
}
