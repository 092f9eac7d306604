#include "plotter/pages/tide_station_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dataitems/data_item_units.h"
#include "events/event_generator.h"
#include "events/search_front_end.h"
#include "events/sun_moon_relay.h"
#include "foundation/group_manager_requests.h"
#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "maps/query/map_features.h"
#include "plotter/pages/current_station_page.h"
#include "plotter/pages/date_selectors.h"
#include "plotter/pages/nav_page_readings.h"
#include "plotter/pages/sun_moon_page.h"
#include "tides/sun_moon.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageId kPageId{kPageGroupMenu, 2059};
constexpr tPageSize kPageSize{464, 480};
constexpr int16_t kSamples = 332;
constexpr int32_t kGraphLeft = 29;
constexpr int32_t kGraphRight = 362;
constexpr int32_t kGraphTop = 45;
constexpr int32_t kGraphBottom = 120;
constexpr int32_t kGraphHeight = kGraphBottom - kGraphTop;  // 75

enum eTideControl : int16_t {
    kDay = 0,
    kMonth = 1,
    kYear = 2,
    kMoonRise = 16,
    kMoonRiseCaption = 17,
    kMoonSet = 18,
    kMoonSetCaption = 19,
    kScaleLow = 21,
    kScaleHigh = 22,
    kAxis = 23,
};
constexpr tDateSelectors kSelectors{kMonth, kDay, kYear};
// Row r (1 at the top) of the events: caption, time and height controls.
constexpr int16_t CaptionOf(int32_t row) { return static_cast<int16_t>(16 - row); }
constexpr int16_t TimeOf(int32_t row) { return static_cast<int16_t>(12 - row); }
constexpr int16_t HeightOf(int32_t row) { return static_cast<int16_t>(8 - row); }

constexpr tLanguageText kTitle{{"Port Name, State"}};
constexpr tLanguageText kDayLabel{{"Day:"}};
constexpr tLanguageText kMonthLabel{{"Month:"}};
constexpr tLanguageText kYearLabel{{"Year:"}};
constexpr tLanguageText kHeightSample{{"00.0 ft"}};
constexpr tLanguageText kTimeSample{{"12:00 AM"}};
constexpr tLanguageText kHighCaption{{"High:"}};
constexpr tLanguageText kMoonRiseSample{{"00:00pm"}};
constexpr tLanguageText kMoonRiseLabel{{"Moonrise:"}};
constexpr tLanguageText kMoonSetSample{{"00:00am"}};
constexpr tLanguageText kMoonSetLabel{{"Moonset:"}};
constexpr tLanguageText kMoonFrame{{"Moon Calculations:"}};
constexpr tLanguageText kLowSample{{"5"}};
constexpr tLanguageText kHighSample{{"10"}};
constexpr tLanguageText kAxisLabel{{"MN   3   6   9   NN   3   6   9   MN"}};
constexpr tLanguageText kDayFrame{{"Daily Highs & Lows:"}};
constexpr tLanguageText kRises{{"Rises:"}};
constexpr tLanguageText kSets{{"Sets:"}};
// The event captions by kind (1..6); the rising and falling ones are the
// water's, apart from the sun's "Rise:".
constexpr tLanguageText kCaptions[7] = {{{""}},    {{"High:"}},          {{"Low:"}},          {{"Up:"}},
                                        {{"Down:"}}, {{"Rise:"}, "tide"}, {{"Fall:"}, "tide"}};

#define TEXT(i, init, x, y, w, label) {kControlStaticText, i, -1, -1, -1, -1, init, 12, 0, x, y, w, 19, &label, nullptr}
// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kRecords[] = {
    {kControlListBox, kDay, 0, 0, 1, 2, 0, 12, 0, 232, 408, 81, 57, &kDayLabel, nullptr},
    {kControlListBox, kMonth, 1, 1, 1, 0, 0, 12, 0, 40, 408, 177, 57, &kMonthLabel, nullptr},
    {kControlListBox, kYear, 2, 2, 0, 2, 0, 12, 0, 328, 408, 97, 57, &kYearLabel, nullptr},
    TEXT(4, 2, 288, 296, 79, kHeightSample), TEXT(5, 2, 288, 264, 79, kHeightSample),
    TEXT(6, 2, 288, 232, 79, kHeightSample), TEXT(7, 2, 288, 200, 79, kHeightSample),
    TEXT(8, 2, 136, 297, 110, kTimeSample),  TEXT(9, 2, 136, 264, 110, kTimeSample),
    TEXT(10, 2, 136, 232, 110, kTimeSample), TEXT(11, 2, 136, 200, 110, kTimeSample),
    TEXT(12, 0, 72, 297, 54, kHighCaption),  TEXT(13, 0, 72, 264, 54, kHighCaption),
    TEXT(14, 0, 72, 232, 54, kHighCaption),  TEXT(15, 0, 72, 200, 54, kHighCaption),
    TEXT(kMoonRise, 0, 329, 372, 107, kMoonRiseSample),
    TEXT(kMoonRiseCaption, 0, 232, 372, 95, kMoonRiseLabel),
    TEXT(kMoonSet, 0, 116, 372, 107, kMoonSetSample),
    TEXT(kMoonSetCaption, 0, 24, 372, 86, kMoonSetLabel),
    {kControlGroupFrame, 20, -1, -1, -1, -1, 0, 12, 0, 7, 343, 449, 57, &kMoonFrame, nullptr},
    TEXT(kScaleLow, 2, 384, 110, 65, kLowSample),
    TEXT(kScaleHigh, 2, 384, 38, 65, kHighSample),
    TEXT(kAxis, 0, 19, 138, 367, kAxisLabel),
    {kControlGroupFrame, 24, -1, -1, -1, -1, 0, 12, 0, 8, 168, 449, 160, &kDayFrame, nullptr},
    {kControlTitleRecord, 3, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, &kTitle, nullptr},
};
#undef TEXT

tString WithUnit(double v, const tString& unit)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ", v);
    return tString(text).Concat(unit);
}

int32_t Cut256(double metres, double factor)
{
    return static_cast<int32_t>(metres * 256.0 * factor);
}

}  // namespace

double TideTextFactor(int32_t depthUnit)
{
    return depthUnit == kDepthFeet ? 3.2808 : depthUnit == kDepthFathoms ? 0.5468 : 1.0;
}

int32_t TideGraphFactor(int32_t depthUnit)
{
    return depthUnit == kDepthFeet ? 839 : depthUnit == kDepthFathoms ? 139 : 256;
}

tTideGraphRange TideGraphRange(const tTideDay& day, int32_t depthUnit)
{
    bool any = false;
    int32_t highest = 0;
    int32_t lowest = 0;
    auto take = [&](float height) {
        const int32_t v = Cut256(height, 1.0);
        highest = any ? std::max(highest, v) : v;
        lowest = any ? std::min(lowest, v) : v;
        any = true;
    };
    for (int32_t i = 0; i < std::min(day.eventCount, kTideDayEvents); ++i) {
        if (day.events[i].kind != 0) take(day.events[i].height);
    }
    if (day.sampleCount > 0) {
        take(day.samples[0].height);
        take(day.samples[std::min(day.sampleCount, kDaySamples) - 1].height);
    }
    const int32_t factor = TideGraphFactor(depthUnit);
    tTideGraphRange r;
    r.low = static_cast<int32_t>(int64_t{lowest} * factor / 256);
    r.high = static_cast<int32_t>(int64_t{highest} * factor / 256);
    if (r.high == r.low) r.high = r.low + 1;
    return r;
}

int32_t TideBarHeight(float height, int32_t depthUnit, const tTideGraphRange& range)
{
    const int64_t v = Cut256(height, TideGraphFactor(depthUnit)) / 256;
    const int64_t bar = (v - range.low) * kGraphHeight * 256 / range.Span() / 256;
    return static_cast<int32_t>(std::clamp<int64_t>(bar, 0, kGraphHeight));
}

int32_t TideBarColour(const tTideDay& day, int32_t sample)
{
    const int32_t count = std::min(day.eventCount, kTideDayEvents);
    const int32_t time = day.samples[sample].time;
    int32_t colour = 97;
    bool started = false;
    for (int32_t i = 0; i < count; ++i) {
        const tTideEvent& e = day.events[i];
        if (e.kind != kTideHigh && e.kind != kTideLow) continue;
        if (!started) {
            colour = e.kind == kTideHigh ? 97 : 98;
            started = true;
        }
        if (time < e.time) break;
        colour = e.kind == kTideHigh ? 98 : 97;
    }
    return colour;
}

tCountedHandle TideStationForMenu()
{
    return StationForMenu(kFeatureTideStation);
}

tTideStationPage::tTideStationPage(const tSharedRef<tWindow>& opener, const tCountedHandle& station)
    : tWindow(opener, kPageId, {0, 0}, kPageSize, 0), station(station)
{
    eventList = mEvents;
    eventCount = 2;
}

tTideStationPage::tTideStationPage(const tPageArgs& args, const tCountedHandle& station)
    : tWindow(kPageId, args, kPageSize),
      station(station)
{
    eventList = mEvents;
    eventCount = 2;
}

void tTideStationPage::SetUp()
{
    mControls.Build(*this, 25, MakePageDefinition(kRecords));
}

void tTideStationPage::SetText(int16_t index, const tString& text)
{
    if (tControl* c = ControlAt(index)) c->SetLabel(text);
}

void tTideStationPage::Fill()
{
    format = LoadDateTimeFormat();
    chosen = ReadClocks().local;
    chosen.hour = chosen.minute = chosen.second = 0;
    FillDateSelectors(*this, kSelectors, chosen);
    focusIndex = kMonth;
}

void tTideStationPage::Update()
{
    units = LoadUnitSettings();
    Request();
}

void tTideStationPage::OnControlChanged(int16_t index)
{
    if (index != kDay && index != kMonth && index != kYear) return;
    tDateTime next = chosen;
    ReadDateSelectors(*this, kSelectors, next);
    if (next.day == chosen.day && next.month == chosen.month && next.year == chosen.year) return;
    chosen = next;
    Request();
    RequestRepaint();
}

void tTideStationPage::Request()
{
    if (BeginDayRequest(day, station)) {
        tSearchFrontEnd::The().RequestTideDay(station, static_cast<int32_t>(chosen.ToSeconds()), kSamples);
    }
    // The moon at the station (the cursor's position when the station has
    // none, as a chart station may not).
    tMercatorPoint where;
    if (const auto* f = dynamic_cast<const tTideStationFeature*>(station.Object().Get())) {
        where = f->position;
    } else {
        tMutexGuard lock(tEventGenerator::The().Mutex());
        where = tEventGenerator::The().cursor;
    }
    // Under the clock's own offset, as the day's tides are given, so that
    // the page's times read on one clock.
    tDateTime noon = chosen;
    noon.hour = 12;
    tSunMoonRequests::The().RequestB(where, noon, ReadClocks().ZoneOffset());
}

void tTideStationPage::OnBroadcast(int32_t event)
{
    if (event == kEventSunMoonReady) {
        TakeMoon();
        RequestRepaint();
        return;
    }
    if (event != kEventTideDayReady) return;
    tTideDay result;
    bool have = false;
    {
        tMutexGuard lock(tEventGenerator::The().Mutex());
        if (auto* reply = dynamic_cast<tTideReply*>(tSearchFrontEnd::The().tideDay.reply.Get())) {
            result = reply->day;
            have = true;
        }
    }
    if (!have) return;
    TakeDay(result);
    RequestRepaint();
}

void tTideStationPage::TakeMoon()
{
    tSunMoonResultB moon;
    {
        tMutexGuard lock(tEventGenerator::The().Mutex());
        moon = tSunMoonRequests::The().resultB;
    }
    if (moon.valid == 0) return;
    SetText(kMoonSet, SunMoonTimeText(moon.second, (moon.value & kNoSet) != 0, format.timeFormat));
    SetText(kMoonRise, SunMoonTimeText(moon.first, (moon.value & kNoRise) != 0, format.timeFormat));
    SetText(kMoonRiseCaption, LanguageText(&kRises, language));
    SetText(kMoonSetCaption, LanguageText(&kSets, language));
}

void tTideStationPage::TakeDay(const tTideDay& result)
{
    day = result;
    int32_t font = 12;
    tString fitted;
    tTextSize size{};
    (void)FitTextToBox(12, day.name, (right - x) - 7, 23, font, fitted, size);
    title = fitted;
    SetTitleFont(font);

    const int32_t unit = UnitChoice(units, kSettingDepth);
    const double factor = TideTextFactor(unit);
    const tString unitName = UnitName(kUnitsDepth, unit, language);
    double first = 0.0;
    double last = 0.0;
    if (day.sampleCount > 0) {
        first = day.samples[0].height * factor;
        last = day.samples[std::min(day.sampleCount, kDaySamples) - 1].height * factor;
    }
    double highest = -2147483648.0;
    double lowest = 2147483647.0;
    int32_t row = 0;
    for (int32_t i = 0; i < std::min(day.eventCount, kTideDayEvents) && row < 4; ++i) {
        const tTideEvent& e = day.events[i];
        if (e.kind == 0) continue;
        const double h = e.height * factor;
        if (h > highest) highest = std::max({h, first, last});
        if (h < lowest) lowest = std::min({h, first, last});
        tString* texts = rows[row];
        if (e.kind >= 1 && e.kind <= 6) {
            tDateTime t;
            t.FromSeconds(e.time);
            texts[0] = LanguageText(&kCaptions[e.kind], language);
            texts[1] = t.FormatTime(format.timeFormat == 1 ? 1 : 0, 0, false);
            texts[2] = WithUnit(h, unitName);
        } else {
            texts[0] = texts[1] = texts[2] = tString(" ");
        }
        ++row;
        SetText(CaptionOf(row), texts[0]);
        SetText(TimeOf(row), texts[1]);
        SetText(HeightOf(row), texts[2]);
    }
    if (row == 0) highest = lowest = 0.0;
    // A day with fewer than four highs and lows leaves the rows below blank
    // (not the layout's sample texts).
    while (row < 4) {
        tString* texts = rows[row];
        texts[0] = texts[1] = texts[2] = tString(" ");
        ++row;
        SetText(CaptionOf(row), texts[0]);
        SetText(TimeOf(row), texts[1]);
        SetText(HeightOf(row), texts[2]);
    }
    scaleHigh = WithUnit(highest, unitName);
    scaleLow = WithUnit(lowest, unitName);
    SetText(kScaleHigh, scaleHigh);
    SetText(kScaleLow, scaleLow);
    SetText(kAxis, LanguageText(&kAxisLabel, language));
}

void tTideStationPage::Paint()
{
    tWindow::Paint();
    if (!view) return;
    tView& v = *view;
    const int32_t left = x + kGraphLeft;
    const int32_t rightEdge = x + kGraphRight;
    const int32_t top = y + kGraphTop;
    const int32_t bottom = y + kGraphBottom;
    v.PushState();
    v.SetClipRect(tClipRect{x, y, right, this->bottom});
    v.SetColorFromScheme(0, 1);
    v.SetColorFromScheme(5, 1);
    v.DrawFrame(left, top, rightEdge, bottom, 21, 0);
    v.SetColorFromScheme(5, 6);
    v.SetColorFromScheme(17, 6);
    auto dottedTopSolidBottom = [&]() {
        v.SetLinePattern(0xCCCCCCCCu, 32);
        v.SetColorFromScheme(0, 4);
        v.SetColor(17, 255);
        v.DrawShape(left, top, rightEdge, top, 4, true, 0);
        v.SetColorFromScheme(0, 7);
        v.DrawShape(left, bottom, rightEdge, bottom, 0, true, 0);
    };
    const int32_t unit = UnitChoice(units, kSettingDepth);
    if (day.sampleCount < 1) {
        dottedTopSolidBottom();
        v.SetColorFromScheme(1, 4);
        v.SetFont(12);
        v.DrawText((left + rightEdge) / 2, (top + bottom) / 2,
                   tString(day.sampleCount == -1 ? "Working" : "No Data"), kTextCentreX | kTextCentreY, 0);
        v.SetColorFromScheme(1, 7);
    } else {
        const tTideGraphRange range = TideGraphRange(day, unit);
        const int32_t zero =
            std::min(bottom, top + static_cast<int32_t>(int64_t{range.high} * (19200 / range.Span()) / 256));
        for (int32_t k = 0; k < std::min(day.sampleCount, kDaySamples); ++k) {
            const int32_t bx = left + k;
            if (bx > rightEdge) break;
            const int32_t h = TideBarHeight(day.samples[k].height, unit, range);
            if (h == 0) continue;
            v.SetColorFromScheme(0, TideBarColour(day, k));
            v.DrawShape(bx, bottom, bx, bottom - h, 1, true, 0);
        }
        dottedTopSolidBottom();
        const tDateTime now = ReadClocks().local;
        const int32_t mx = (now.minute + 60 * now.hour) * (kGraphRight - kGraphLeft) / 1440 + left;
        v.SetLinePattern(0xCCCCCCCCu, 32);
        v.DrawShape(mx, top, mx, bottom, 4, true, 0);
        v.SetColorFromScheme(0, 3);
        v.SetColor(17, 255);
        v.DrawShape(left, zero, rightEdge, zero, 4, true, 0);
    }
    v.SetColorFromScheme(0, 7);
    v.DrawVLine(left, top, bottom);
    v.DrawVLine(rightEdge, top, bottom);
    v.PopState();
}

tSharedRef<tWindow> MakeTideStationPage(const tPageArgs& args)
{
    const tCountedHandle station = TideStationForMenu();
    if (station.Object().Get() == nullptr) {
        // No tide station near: the refused-key tone, and no page.
        tGroupManagerClient().PlayTone();
        return nullptr;
    }
    return tSharedRef<tWindow>(tSharedRef<tTideStationPage>::New(args, station));
}
