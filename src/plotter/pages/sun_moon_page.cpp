#include "plotter/pages/sun_moon_page.h"

#include <cmath>
#include <cstdio>

#include "events/event_generator.h"
#include "faces/event_core.h"
#include "events/sun_moon_relay.h"
#include "graphics/view.h"
#include "plotter/pages/date_selectors.h"
#include "plotter/pages/nav_page_readings.h"
#include "plotter/pages/waypoint_info_page.h"
#include "position/geodesy/grids.h"
#include "position/geodesy/position_text.h"
#include "position/gps/gps_client.h"
#include "search/pages/find_pages.h"
#include "tides/sun_moon.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageId kPageId{kPageGroupMenu, 2029};

enum eSunMoonControl : int16_t {
    kMonth = 0,
    kDay = 1,
    kYear = 2,
    kChoose = 3,
    kSunSpecial = 5,
    kPhaseText = 6,
    kSource = 7,
    kMoonSet = 13,
    kMoonRise = 14,
    kSunSet = 15,
    kSunRise = 16,
    kLine3 = 20,
    kLine2 = 21,
    kLine1 = 22,
};
constexpr tDateSelectors kSelectors{kMonth, kDay, kYear};

constexpr tLanguageText kTitle{{"Sun/Moon Calculations"}};
constexpr tLanguageText kMonthLabel{{"Month"}};
constexpr tLanguageText kDayLabel{{"Day"}};
constexpr tLanguageText kYearLabel{{"Year"}};
constexpr tLanguageText kChooseLabel{{"Choose Position"}};
constexpr tLanguageText kDateHelp{{"Enter the date to use for the sun and moon calculation."}};
constexpr tLanguageText kChooseHelp{{"Choose the position to use for the sun and moon calculation."}};
constexpr tLanguageText kCurrentPositionText{{"Current Position"}};
constexpr tLanguageText kCursorPositionText{{"Cursor Position"}};
constexpr tLanguageText kCalculatedFor{{"Calculated For"}};
constexpr tLanguageText kRise{{"Rise:"}};
constexpr tLanguageText kSet{{"Set:"}};
constexpr tLanguageText kMoonSetSample{{"8:41 AM"}};
constexpr tLanguageText kMoonRiseSample{{"7:06 PM"}};
constexpr tLanguageText kSunSetSample{{"8:42 AM"}};
constexpr tLanguageText kSunRiseSample{{"6:06 AM"}};
constexpr tLanguageText kDateFrame{{"Date"}};
constexpr tLanguageText kSunFrame{{"Sun"}};
constexpr tLanguageText kMoonFrame{{"Moon"}};
constexpr tLanguageText kSetPosition{{"Set Position"}};
constexpr tLanguageText kWaxing{{"Waxing"}};
constexpr tLanguageText kWaning{{"Waning"}};
constexpr tLanguageText kSunBelow{{"Sun is below\nhorizon all day."}};
constexpr tLanguageText kSunAbove{{"Sun is above\nhorizon all day."}};
constexpr tLanguageText kSetPositionHelp{{"Sets the selected waypoint's position as the sun/moon calculation position."}};
constexpr tLanguageText kEmpty{{""}};

#define TEXT(i, x, y, w, h, label) {kControlStaticText, i, -1, -1, -1, -1, 0, 12, 0, x, y, w, h, &label, nullptr}
// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kRecords[] = {
    {kControlListBox, kMonth, 0, 0, 0, 1, 0, 12, 0, 32, 72, 169, 57, &kMonthLabel, &kDateHelp},
    {kControlListBox, kDay, 1, 1, 0, 2, 0, 12, 0, 216, 72, 65, 57, &kDayLabel, &kDateHelp},
    {kControlListBox, kYear, 2, 2, 1, 3, 0, 12, 0, 296, 72, 97, 57, &kYearLabel, &kDateHelp},
    {kControlPushButton, kChoose, 3, 3, 2, 3, 0, 12, 0, 440, 80, 169, 41, &kChooseLabel, &kChooseHelp},
    TEXT(kSunSpecial, 32, 288, 161, 49, kEmpty),
    TEXT(kPhaseText, 240, 288, 161, 25, kEmpty),
    TEXT(kSource, 432, 328, 193, 25, kCurrentPositionText),
    TEXT(8, 432, 304, 193, 25, kCalculatedFor),
    TEXT(9, 32, 208, 57, 25, kRise),
    TEXT(10, 32, 248, 65, 25, kSet),
    TEXT(11, 240, 248, 65, 25, kSet),
    TEXT(12, 240, 208, 57, 25, kRise),
    TEXT(kMoonSet, 320, 248, 89, 25, kMoonSetSample),
    TEXT(kMoonRise, 320, 208, 89, 25, kMoonRiseSample),
    TEXT(kSunSet, 112, 248, 89, 25, kSunSetSample),
    TEXT(kSunRise, 112, 208, 89, 25, kSunRiseSample),
    {kControlGroupFrame, 17, -1, -1, -1, -1, 0, 12, 0, 16, 40, 403, 113, &kDateFrame, nullptr},
    {kControlGroupFrame, 18, -1, -1, -1, -1, 0, 12, 0, 16, 168, 196, 297, &kSunFrame, nullptr},
    {kControlGroupFrame, 19, -1, -1, -1, -1, 0, 12, 0, 224, 168, 196, 297, &kMoonFrame, nullptr},
    TEXT(kLine3, 432, 232, 185, 25, kEmpty),
    TEXT(kLine2, 432, 208, 185, 25, kEmpty),
    TEXT(kLine1, 432, 184, 185, 25, kEmpty),
    {kControlTitleRecord, 4, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, &kTitle, nullptr},
};
#undef TEXT

void WaypointChosen(tWindow& opener, const tMercatorPoint& point, const tString& name)
{
    AnswerChooser<tSunMoonPage>(opener, [&](tSunMoonPage& page) { page.TakeWaypoint(point, name); });
}

// A filled disc of radius r centred at (x, y), row by row.
void FillDisc(tView& v, int32_t x, int32_t y, int32_t r)
{
    for (int32_t dy = -r; dy <= r; ++dy) {
        const int32_t w = static_cast<int32_t>(std::sqrt(static_cast<double>(r * r - dy * dy)) + 0.5);
        v.DrawHLine(x - w, y + dy, x + w);
    }
}

constexpr int32_t kPictureRadius = 24;
constexpr int32_t kShadowOffset = 3;
constexpr int32_t kShadowColour = 8;
constexpr int32_t kSunColour = 14;
constexpr int32_t kLitColour = 15;
constexpr int32_t kDarkColour = 0;

void DrawSun(tView& v, int32_t x, int32_t y)
{
    const int32_t r = kPictureRadius - 8;
    for (int32_t pass = 0; pass < 2; ++pass) {
        const int32_t o = pass == 0 ? kShadowOffset : 0;
        v.SetColor(0, pass == 0 ? kShadowColour : kSunColour);
        FillDisc(v, x + o, y + o, r);
        for (int32_t k = 0; k < 8; ++k) {
            const double a = k * 3.141592653589793 / 4.0;
            const int32_t x1 = x + o + static_cast<int32_t>(std::lround(std::cos(a) * (r + 3)));
            const int32_t y1 = y + o + static_cast<int32_t>(std::lround(std::sin(a) * (r + 3)));
            const int32_t x2 = x + o + static_cast<int32_t>(std::lround(std::cos(a) * (r + 8)));
            const int32_t y2 = y + o + static_cast<int32_t>(std::lround(std::sin(a) * (r + 8)));
            v.DrawShape(x1, y1, x2, y2, 0, true, 2);
        }
    }
}

// Step 0 new .. 4 full .. 7: the lit part grows on the right while waxing
// (1..3) and shrinks to the left while waning (5..7).
void DrawMoon(tView& v, int32_t x, int32_t y, int32_t step)
{
    const int32_t r = kPictureRadius - 4;
    v.SetColor(0, kShadowColour);
    FillDisc(v, x + kShadowOffset, y + kShadowOffset, r);
    v.SetColor(0, kDarkColour);
    FillDisc(v, x, y, r);
    const double theta = (step <= 4 ? step : 8 - step) * 3.141592653589793 / 4.0;
    v.SetColor(0, kLitColour);
    for (int32_t dy = -r; dy <= r; ++dy) {
        const double w = std::sqrt(static_cast<double>(r * r - dy * dy));
        const int32_t edge = static_cast<int32_t>(std::lround(w * std::cos(theta)));
        const int32_t limb = static_cast<int32_t>(std::lround(w));
        if (edge >= limb) continue;
        if (step <= 4) {
            v.DrawHLine(x + edge, y + dy, x + limb);
        } else {
            v.DrawHLine(x - limb, y + dy, x - edge);
        }
    }
    v.SetColor(0, kShadowColour);
    v.DrawCircle(x, y, r, 0);
}

}  // namespace

int32_t MoonPictureFor(double x, bool waxing)
{
    int32_t step = 0;
    if (x < 0.125) {
        step = 0;
    } else if (x >= 0.875) {
        step = 4;
    } else {
        const int32_t k = static_cast<int32_t>(4.0 * (x - 0.125));
        step = waxing ? 1 + k : 7 - k;
    }
    return kNewMoonPicture + step;
}

tString SunMoonTimeText(const tDateTime& time, bool missing, int32_t timeFormat)
{
    if (missing) return tString("--:--");
    return time.FormatTime(timeFormat == 1 ? 1 : 0, 0, false);
}

tString SunSpecialDayText(int32_t flags, int32_t language)
{
    if (flags == 35) return LanguageText(&kSunBelow, language);
    if (flags == 19) return LanguageText(&kSunAbove, language);
    return tString();
}

tString MoonPhaseText(double illuminated, bool waxing, int32_t language)
{
    char percent[16];
    std::snprintf(percent, sizeof percent, "%d%% ", static_cast<int>(std::lround(illuminated * 100.0)));
    return tString(percent).Concat(LanguageText(waxing ? &kWaxing : &kWaning, language));
}

void DrawSkyPicture(tView& view, int32_t x, int32_t y, int32_t picture)
{
    if (picture == kSunPicture) {
        DrawSun(view, x, y);
    } else if (picture >= kNewMoonPicture && picture < kNewMoonPicture + 8) {
        DrawMoon(view, x, y, picture - kNewMoonPicture);
    }
}

tSunMoonPage::tSunMoonPage(const tPageArgs& args)
    : tWindow(kPageId, args, args.size)
{
    eventList = mEvents;
    eventCount = 3;
}

void tSunMoonPage::SetUp()
{
    mControls.Build(*this, 23, MakePageDefinition(kRecords));
}

void tSunMoonPage::SetText(int16_t index, const tString& text)
{
    if (tControl* c = ControlAt(index)) c->SetLabel(text);
}

void tSunMoonPage::Fill()
{
    const tClockReadings clocks = ReadClocks();
    date = clocks.local;
    date.hour = 12;
    date.minute = 0;
    date.second = 0;
    FillDateSelectors(*this, kSelectors, date);
    bool cursorShown = false;
    tMercatorPoint cursor;
    {
        tEventGenerator& eg = tEventGenerator::The();
        tMutexGuard lock(eg.Mutex());
        cursorShown = eg.cursorShown;
        cursor = eg.cursor;
    }
    if (cursorShown) {
        mode = kCursorPosition;
        position = cursor;
        SetText(kSource, LanguageText(&kCursorPositionText, language));
    } else {
        mode = kCurrentPosition;
        position = LatLonToMercator(ReadNavPageReadings().position);
        SetText(kSource, LanguageText(&kCurrentPositionText, language));
    }
    focusIndex = kMonth;
}

void tSunMoonPage::Update()
{
    moonPicture = kNoMoonPicture;
    for (int16_t i : {kSunSpecial, kPhaseText, kMoonSet, kMoonRise, kSunSet, kSunRise}) SetText(i, tString());
    format = LoadDateTimeFormat();
    coordinates = MakePositionFormatContext(LoadCoordinateSettings(), kMapFixInches, language);
    int32_t grid = 0;
    coordinates.gridRow = GridIndexFromFormat(coordinates.format, grid) ? grid : 0;
    Ask();
    ShowPosition();
}

// The times are local ones of the date asked: under the offset in force on
// that date, daylight saving or not.
void tSunMoonPage::Ask()
{
    zoneOffset = tGpsClient().LocalOffsetOn(date);
    tSunMoonRequests::The().RequestA(position, date, zoneOffset);
    tSunMoonRequests::The().RequestB(position, date, zoneOffset);
}

void tSunMoonPage::ShowPosition()
{
    bool north = false;
    (void)FormatPosition(coordinates, MercatorToLatLon(position), lines[0], lines[1], lines[2], north, ' ',
                         kFormatOfContext);
    const int16_t targets[3] = {kLine1, kLine2, kLine3};
    for (int32_t i = 0; i < 3; ++i) {
        if (tControl* c = ControlAt(targets[i])) {
            c->SetFont(29);
            c->SetLabel(lines[i]);
        }
    }
}

void tSunMoonPage::OnControlChanged(int16_t index)
{
    if (index != kMonth && index != kDay && index != kYear) return;
    ReadDateSelectors(*this, kSelectors, date);
    Ask();
}

void tSunMoonPage::OnControlClicked(int16_t index)
{
    if (index != kChoose) return;
    OpenFindChooser(*this, PositionChooserArgs(*this, kSetPosition, kSetPositionHelp, WaypointChosen), 0);
}

void tSunMoonPage::TakeWaypoint(const tMercatorPoint& point, const tString& name)
{
    mode = kChosenWaypoint;
    position = point;
    SetText(kSource, name);
    ShowPosition();
    Ask();
    RequestRepaint();
}

void tSunMoonPage::OnBroadcast(int32_t event)
{
    if (event == 10) {
        if (mode != kCurrentPosition) return;
        position = LatLonToMercator(ReadNavPageReadings().position);
        Ask();
        ShowPosition();
        RequestRepaint();
        return;
    }
    if (event == kEventGpsSecond) {
        // The zone becomes known with the first fix (or the user's time
        // settings change it): the times follow.
        if (tGpsClient().LocalOffsetOn(date) == zoneOffset) return;
        Ask();
        return;
    }
    if (event == kEventSunMoonReady) {
        TakeResults();
        RequestRepaint();
    }
}

void tSunMoonPage::TakeResults()
{
    tSunMoonResultA sun;
    tSunMoonResultB moon;
    {
        tMutexGuard lock(tEventGenerator::The().Mutex());
        sun = tSunMoonRequests::The().resultA;
        moon = tSunMoonRequests::The().resultB;
    }
    if (moon.valid != 0) {
        SetText(kMoonRise, SunMoonTimeText(moon.first, (moon.value & kNoRise) != 0, format.timeFormat));
        SetText(kMoonSet, SunMoonTimeText(moon.second, (moon.value & kNoSet) != 0, format.timeFormat));
        moonPicture = MoonPictureFor(moon.number, moon.flag != 0);
        SetText(kPhaseText, MoonPhaseText(moon.number, moon.flag != 0, language));
    }
    if (sun.valid != 0) {
        SetText(kSunRise, SunMoonTimeText(sun.first, (sun.value & kNoRise) != 0, format.timeFormat));
        SetText(kSunSet, SunMoonTimeText(sun.second, (sun.value & kNoSet) != 0, format.timeFormat));
        SetText(kSunSpecial, SunSpecialDayText(sun.value, language));
    }
}

void tSunMoonPage::Paint()
{
    tWindow::Paint();
    if (!view) return;
    tView& v = *view;
    v.PushState();
    v.SetClipRect(tClipRect{x, y, right, bottom});
    DrawSkyPicture(v, x + 113, y + 391, kSunPicture);
    DrawSkyPicture(v, x + 321, y + 394, moonPicture);
    v.PopState();
}
