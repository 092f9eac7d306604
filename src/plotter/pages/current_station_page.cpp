/*
 * Asks for one day's current prediction at a station and shows it as texts and a bar graph. Fill
 * sets the date selectors and sends the first request; each selector change sends another through
 * Request, which empties the page until the answer is announced. OnBroadcast copies the answer
 * under the event generator's mutex, and TakeResult turns it into texts and the graph scale. Paint
 * draws only from the stored day and scale, so TakeResult must have run before there are bars to
 * draw.
 */
#include "plotter/pages/current_station_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dataitems/data_item_units.h"
#include "events/event_generator.h"
#include "events/search_front_end.h"
#include "foundation/bearing_text.h"
#include "graphics/text_draw.h"
#include "maps/query/map_features.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "plotter/pages/date_selectors.h"
#include "plotter/pages/nav_page_readings.h"
#include "search/tide_station_query.h"
#include "ui/controls/list_box.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageId kPageId{kPageGroupMenu, 2060};
constexpr tPageSize kPageSize{464, 480};
constexpr int16_t kSamples = 332;
constexpr int32_t kBoxLeft = 99;
constexpr int32_t kBoxRight = 432;
constexpr int32_t kBoxTop = 35;
constexpr int32_t kBoxBottom = 110;

enum eStationControl : int16_t { kDay = 0, kMonth = 1, kYear = 2, kAxis = 26, kEbbText = 27, kSwlText = 28, kFldText = 29 };
// Slack times fill the left column from top to bottom and then the right one: controls 10 and 9
// stand at x 34, 8 and 7 at x 247.
constexpr int16_t kSlackSlots[4] = {10, 9, 8, 7};
// One line per row of the maximum table, in the order time, speed, direction, kind. The numbers do
// not run in sequence (the second row is 18, 19, 6, 20), so texts must be placed through this
// table and not by arithmetic.
constexpr int16_t kRowControls[4][4] = {{24, 23, 22, 21}, {18, 19, 6, 20}, {15, 16, 5, 17}, {12, 13, 4, 14}};

constexpr tLanguageText kTitle{{"Port Name"}};
constexpr tLanguageText kMonthLabel{{"Month:"}};
constexpr tLanguageText kDayLabel{{"Day:"}};
constexpr tLanguageText kYearLabel{{"Year:"}};
constexpr tLanguageText kFld{{"  Fld"}};
constexpr tLanguageText kSwl{{"  SWL"}};
constexpr tLanguageText kEbb{{"  Ebb"}};
constexpr tLanguageText kAxisLabel{{"MN   3   6   9   NN   3   6   9   MN"}};
constexpr tLanguageText kSlackFrame{{"Slack Before"}};
constexpr tLanguageText kMaxFrame{{"Daily Max Floods & Ebbs:"}};
constexpr tLanguageText kEmpty{{""}};
constexpr tDateSelectors kSelectors{kMonth, kDay, kYear};

#define TEXT(i, x, y, w) {kControlStaticText, i, -1, -1, -1, -1, 0, 12, 0, x, y, w, 19, &kEmpty, nullptr}
// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kRecords[] = {
    {kControlListBox, 1, 1, 1, 1, 0, 0, 11, 0, 40, 416, 177, 49, &kMonthLabel, nullptr},
    {kControlListBox, 0, 0, 0, 1, 2, 0, 11, 0, 232, 416, 81, 49, &kDayLabel, nullptr},
    {kControlListBox, 2, 2, 2, 0, 2, 0, 11, 0, 328, 416, 97, 49, &kYearLabel, nullptr},
    {kControlStaticText, 29, -1, -1, -1, -1, 0, 11, 0, 16, 32, 70, 19, &kFld, nullptr},
    {kControlStaticText, 28, -1, -1, -1, -1, 0, 11, 0, 16, 68, 70, 19, &kSwl, nullptr},
    {kControlStaticText, 27, -1, -1, -1, -1, 0, 11, 0, 16, 104, 70, 19, &kEbb, nullptr},
    {kControlStaticText, 26, -1, -1, -1, -1, 0, 12, 0, 88, 126, 363, 19, &kAxisLabel, nullptr},
    {kControlGroupFrame, 11, -1, -1, -1, -1, 0, 11, 0, 8, 152, 449, 81, &kSlackFrame, nullptr},
    TEXT(10, 34, 180, 182), TEXT(9, 34, 207, 182), TEXT(8, 247, 180, 182), TEXT(7, 247, 207, 182),
    {kControlGroupFrame, 25, -1, -1, -1, -1, 0, 11, 0, 8, 248, 449, 157, &kMaxFrame, nullptr},
    TEXT(24, 51, 282, 94), TEXT(23, 157, 282, 78), TEXT(22, 259, 282, 57), TEXT(21, 331, 282, 43),
    TEXT(18, 51, 312, 94), TEXT(19, 157, 312, 78), TEXT(6, 259, 312, 57),  TEXT(20, 331, 312, 43),
    TEXT(15, 51, 344, 94), TEXT(16, 157, 344, 78), TEXT(5, 259, 344, 57),  TEXT(17, 331, 344, 43),
    TEXT(12, 51, 376, 94), TEXT(13, 157, 376, 78), TEXT(4, 259, 376, 57),  TEXT(14, 331, 376, 43),
    {kControlTitleRecord, 3, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, &kTitle, nullptr},
};
#undef TEXT

tString Format1(double v, const tString& unit)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ", v);
    return tString(text).Concat(unit);
}

}  // namespace

double CurrentSpeedFactor(int32_t unit)
{
    return unit == 0 ? 1.1508 : unit == 2 ? 1.852 : 1.0;
}

// These are the speed factors times 256, cut to whole numbers: 1.1508 gives 294 and 1.852 gives
// 474. A speed in knots times this factor is thus in 1/256 of the chosen unit, the same measure as
// the page's scale.
int32_t CurrentGraphFactor(int32_t unit)
{
    return unit == 0 ? 294 : unit == 2 ? 474 : 256;
}

// The result is the day's largest speed in 1/256 knot, without its sign: 2.5 kn gives 640. Peaks
// within the day come from the maximum events (kinds 4 and 5); the first and last samples are
// added because the current may be stronger at the edges of the day than at any peak inside it.
int32_t CurrentScale(const tCurrentDay& day)
{
    auto fixed = [](double v) { return static_cast<int32_t>(std::fabs(v) * 256.0); };
    int32_t m = 0;
    if (day.sampleCount > 0) {
        m = std::max(fixed(day.samples[0].speed), fixed(day.samples[day.sampleCount - 1].speed));
    }
    for (int32_t i = 0; i < std::min(day.eventCount, kCurrentDayEvents); ++i) {
        if (day.events[i].kind == 4 || day.events[i].kind == 5) m = std::max(m, fixed(day.events[i].speed));
    }
    return m;
}

int32_t CurrentBarY(float speed, int32_t unit, int32_t zero, int32_t amplitude, int32_t scale, int32_t top,
                    int32_t bottom)
{
    // Positive speeds rise above the zero line. For 2 kn in knots with scale 640, amplitude 38 and
    // zero at top + 38, v is -512, the quotient is 7782 and then 30, so the bar ends at top + 8.
    const int64_t v = static_cast<int64_t>(-static_cast<double>(speed) * CurrentGraphFactor(unit));
    // A flat day (every speed below 1/256 kn) has scale 0: the line stays at zero.
    const int64_t y = scale == 0 ? zero : zero - ((v * amplitude * -256) / scale) / 256;
    // The scale comes from the events and the two end samples only, so a sample between them can
    // exceed it; the clamp keeps such a bar inside the box.
    return static_cast<int32_t>(std::clamp<int64_t>(y, top, bottom));
}

tCountedHandle StationForMenu(int32_t kind)
{
    // The station the map cursor stands on: the last cursor search of the
    // active map window (its slot is the window's number) found a feature
    // of the kind. Else the nearest station of the kind to the cursor, or
    // to the boat when the cursor is off.
    tMercatorPoint centre;
    {
        tEventGenerator& eg = tEventGenerator::The();
        // The cursor state and the last search result are read together under one lock. The block
        // ends before the nearest-station search, so the mutex is not held by this function during
        // that search.
        tMutexGuard lock(eg.Mutex());
        if (eg.cursorShown) {
            const int32_t slot = eg.activeMapWindow == 1 ? 1 : 0;
            const tMapPointSlot& found = tSearchFrontEnd::The().mapPoints[slot];
            const tCountedObject* object = found.feature.Object().Get();
            const bool ofKind = kind == kFeatureTideStation
                                    ? dynamic_cast<const tTideStationFeature*>(object) != nullptr
                                    : dynamic_cast<const tCurrentStationFeature*>(object) != nullptr;
            // The recorded kind and the object's real class must both match. Otherwise the search
            // falls back to the cursor position, for instance when the cursor stands on a feature
            // of another kind.
            if (found.result != 0 && found.featureKind == kind && ofKind) return found.feature;
            centre = eg.cursor;
        } else {
            centre = LatLonToMercator(ReadNavPageReadings().position);
        }
    }
    tCountedHandle station;
    (void)FindNearestStation(kind, centre, kNearestStationLimitNm, station);
    return station;
}

tCountedHandle CurrentStationForMenu()
{
    return StationForMenu(kFeatureCurrentStation);
}

tCurrentStationPage::tCurrentStationPage(const tPageArgs& args)
    : tWindow(kPageId, args, kPageSize),
      station(CurrentStationForMenu())
{
    eventList = mEvents;
    eventCount = 1;
}

tCurrentStationPage::tCurrentStationPage(const tSharedRef<tWindow>& opener, const tCountedHandle& station)
    : tWindow(opener, kPageId, {0, 0}, kPageSize, 0), station(station)
{
    eventList = mEvents;
    eventCount = 1;
}

void tCurrentStationPage::SetUp()
{
    // The records are not listed in index order, but the indices 0 to 29 each occur once, which
    // matches the 30 controls built here.
    mControls.Build(*this, 30, MakePageDefinition(kRecords));
}

void tCurrentStationPage::Update()
{
    units = LoadUnitSettings();
}

void tCurrentStationPage::SetText(int16_t index, const tString& text)
{
    if (tControl* c = ControlAt(index)) c->SetLabel(text);
}

void tCurrentStationPage::ClearTexts()
{
    for (auto& row : rows) {
        for (auto& t : row) t = tString();
    }
    for (auto& t : slack) t = tString();
    // This blanks every static text, the graph's axis labels included, which is why TakeResult
    // sets those labels again for each answer.
    for (int16_t i = 0; i < controlCount; ++i) {
        if (tControl* c = ControlAt(i); c != nullptr && c->ClassKind() == kControlStaticText) c->SetLabel(tString());
    }
}

void tCurrentStationPage::Fill()
{
    units = LoadUnitSettings();
    format = LoadDateTimeFormat();
    // The unit's clock in universal time, kept without a fix as well (the
    // fix's own time is unset until the first fix).
    chosen = ReadClocks().utc;
    FillDateSelectors(*this, kSelectors, chosen);
    focusIndex = kMonth;
    Request();
}

void tCurrentStationPage::OnControlChanged(int16_t index)
{
    if (index != kDay && index != kMonth && index != kYear) return;
    // Only day, month and year are replaced, so chosen keeps the time of day that Fill took from
    // the clock, and the request carries it too.
    ReadDateSelectors(*this, kSelectors, chosen);
    Request();
}

void tCurrentStationPage::Request()
{
    const int32_t date = static_cast<int32_t>(chosen.ToSeconds());
    // The old day is cleared before the request goes out, so old bars are not drawn under a new
    // date. Without a station nothing is sent and the page shows "No Data" at once.
    if (BeginDayRequest(day, station)) tSearchFrontEnd::The().RequestCurrentDay(station, date, kSamples);
    // The magnetic model is prepared along with the request because TakeResult needs it to convert
    // directions when the answer arrives.
    magnetic.SetTime(date);
    {
        tMutexGuard lock(tEventGenerator::The().Mutex());
        (void)magnetic.SetPosition(MercatorToLatLon(tEventGenerator::The().cursor));
    }
    ClearTexts();
}

void tCurrentStationPage::OnBroadcast(int32_t event)
{
    if (event != kEventCurrentDayReady) return;
    tCurrentDay result;
    bool have = false;
    {
        tEventGenerator& eg = tEventGenerator::The();
        tMutexGuard lock(eg.Mutex());
        // The reply is copied while the mutex is held and used after its release. An absent reply,
        // or one of another type, leaves have false and the page unchanged.
        if (auto* reply = dynamic_cast<tCurrentReply*>(tSearchFrontEnd::The().currentDay.reply.Get())) {
            result = reply->day;
            have = true;
        }
    }
    if (!have) return;
    TakeResult(result);
    RequestRepaint();
}

void tCurrentStationPage::TakeResult(const tCurrentDay& result)
{
    day = result;
    title = day.name;
    const int32_t unit = UnitChoice(units, kSettingDistance);
    const double factor = CurrentSpeedFactor(unit);
    const tString unitName = UnitName(kUnitsSpeed, unit, language);
    const int32_t m = CurrentScale(day);
    // CurrentScale works in knots, so the page's scale is converted once here. A peak of 2.5 kn
    // gives m = 640; in km/h the scale becomes 1185 and the axis text reads 4.6.
    scale = static_cast<int32_t>(m * factor);
    const tString axis = tString(" ").Concat(Format1(m / 256.0 * factor, unitName));
    SetText(kFldText, axis);
    SetText(kEbbText, axis);
    SetText(kSwlText, LanguageText(&kSwl, language));
    SetText(kAxis, LanguageText(&kAxisLabel, language));
    axisText = axis;
    const bool magneticReference = UnitChoice(units, kSettingHeading) == 1;
    int32_t row = 0;
    int32_t slot = 0;
    for (int32_t i = 0; i < std::min(day.eventCount, kCurrentDayEvents); ++i) {
        const tCurrentEvent& e = day.events[i];
        if (e.kind == 0) continue;
        tDateTime t;
        t.FromSeconds(static_cast<uint32_t>(e.time));
        const tString time = t.FormatTime(format.timeFormat == 1 ? 1 : 0, 0, false);
        if (e.kind == 4 || e.kind == 5) {
            // Further maximum events are skipped without ending the loop, since slack times later
            // in the list may still have a free slot. The slack branch does the same.
            if (row >= 4) continue;
            double direction = e.direction;
            // The model takes and returns radians while the event and the text use degrees, hence
            // the two factors.
            if (magneticReference) {
                direction = magnetic.TrueToMagnetic(direction * 0.017453292519943295) * 57.29577951308232;
            }
            // Subtracting the variation can take a direction below north: -4.5 becomes 355.5 and
            // is shown as 355.
            if (direction < 0.0) direction += 360.0;
            tString dir(static_cast<int32_t>(direction));
            dir.AppendWideChar(kDegreeSign);
            rows[row][0] = time;
            // The sign is dropped because the fourth text of the row already tells flood from ebb.
            rows[row][1] = Format1(std::fabs(e.speed * factor), unitName);
            rows[row][2] = dir;
            rows[row][3] = tString(e.kind == 4 ? "Fld" : "Ebb");
            for (int32_t k = 0; k < 4; ++k) SetText(kRowControls[row][k], rows[row][k]);
            ++row;
        } else if (e.kind == 3 || e.kind == 6 || e.kind == 7) {
            if (slot >= 4) continue;
            // Kind 3 shows the bare time; kinds 6 and 7 add which flow the time belongs to.
            slack[slot] = e.kind == 3 ? time : time.Concat(tString(e.kind == 6 ? " Fld" : " Ebb"));
            SetText(kSlackSlots[slot], slack[slot]);
            ++slot;
        }
    }
}

void tCurrentStationPage::Paint()
{
    tWindow::Paint();
    if (!view) return;
    tView& v = *view;
    const int32_t left = x + kBoxLeft;
    const int32_t right = x + kBoxRight;
    const int32_t top = y + kBoxTop;
    const int32_t bottom = y + kBoxBottom;
    v.SetClipRect(tClipRect{x, y, static_cast<int16_t>(right), this->bottom});
    v.SetColorFromScheme(0, 7);
    v.SetColorFromScheme(5, 5);
    v.DrawFrame(left, top, right, bottom, 4, 0);
    // BeginDayRequest leaves -1 while an answer is awaited and 0 without a station; an answer with
    // no samples also reads "No Data".
    if (day.sampleCount <= 0) {
        v.SetFont(12);
        v.SetColorFromScheme(1, 7);
        v.DrawText((left + right) / 2, (top + bottom) / 2, tString(day.sampleCount == 0 ? "No Data" : "Working"),
                   kTextCentreX | kTextCentreY, 0);
        return;
    }
    const double half = (kBoxBottom - kBoxTop) / 2.0;
    // The box is 75 pixels high, so half is 37.5 and both the zero offset and the amplitude come
    // to 38. A full upward bar ends exactly at top; a full downward one would pass bottom by a
    // pixel and is clamped.
    const int32_t zero = top + static_cast<int32_t>(std::ceil(half + 0.5));
    const int32_t amplitude = static_cast<int32_t>(std::floor(half + 0.5));
    const int32_t unit = UnitChoice(units, kSettingDistance);
    for (int32_t k = 0; k < std::min(day.sampleCount, kDaySamples); ++k) {
        // A sample without a time leaves its column empty, while later samples keep their places
        // because the column follows k.
        if (day.samples[k].time == 0) continue;
        const int32_t bx = left + k;
        if (bx > right) break;
        const int32_t by = CurrentBarY(day.samples[k].speed, unit, zero, amplitude, scale, top, bottom);
        v.SetColorFromScheme(0, by < zero ? 97 : by > zero ? 98 : 7);
        v.DrawVLine(bx, std::min(by, zero), std::max(by, zero));
    }
    const tDateTime now = ReadNavPageReadings().utc;
    v.SetColorFromScheme(0, 7);
    // The multiplication comes before the division to keep whole-number precision: 18:00 is 1080
    // minutes, and 1080 * 333 / 1440 puts the marker 249 pixels from the left edge.
    const int32_t mx = left + (now.hour * 60 + now.minute) * (kBoxRight - kBoxLeft) / 1440;
    v.DrawVLine(mx, top, bottom);
    // The patterned zero line and box sides are drawn after the bars, so that the bars do not
    // cover them.
    v.SetLinePattern(0xF0F0F0F0u, 32);
    v.DrawShape(left, zero, right, zero, 2, true, 0);
    v.DrawVLine(left, top, bottom);
    v.DrawVLine(right, top, bottom);
}
