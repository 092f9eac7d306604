/*
 * Fills the fields from the navigation follower's last position and local time, then checks what
 * was entered and passes it to the GPS client. Fill must run before Close, because it loads the
 * position and time formats that the entries are later parsed with. Close parses the position
 * first, then the time, then adds the date from the three lists; the first failure shows an error
 * window and leaves the page open. That window's answer comes back through OnChildResult, which
 * either drops the entries or lets the user correct them.
 */
#include "plotter/pages/initialize_gps_page.h"

#include <cmath>
#include <cstdio>

#include "events/event_generator.h"
#include "foundation/unit_settings.h"
#include "kernel/sync.h"
#include "plotter/pages/position_fields.h"
#include "plotter/pages/route_pages_shared.h"
#include "position/geodesy/position_text.h"
#include "position/gps/gps_client.h"
#include "position/navigation/navigation_follower.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/framework/language_text.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageSize kInitPageSize{449, 329};
constexpr tLanguageText kInitTitle = {{"Initialize GPS"}};
constexpr tLanguageText kInitZoneText = {{"Zone"}};
constexpr tLanguageText kInitEastingText = {{"Easting"}};
constexpr tLanguageText kInitNorthingText = {{"Northing"}};
constexpr tLanguageText kInitHemisphereText = {{"Hemisphere"}};
constexpr tLanguageText kInitLocalTimeText = {{"Local Time"}};
constexpr tLanguageText kInitMonthText = {{"Month"}};
constexpr tLanguageText kInitDayText = {{"Day"}};
constexpr tLanguageText kInitYearText = {{"Year"}};
constexpr tLanguageText kBadPosition = {{"Invalid position entered."}};
constexpr tLanguageText kBadTime = {{"You entered an invalid time."}};

// The error window's buttons: 1 "Change", 2 "Cancel".
constexpr int16_t kCancelResult = 2;

using I = tInitializeGpsPage;
// clang-format off
constexpr tControlRecord kInitRecords[] = {
    {kControlPositionField, I::kZone, 0, 1, 0, 4, 0, 12, 0, 24, 32, 193, 57, &kInitZoneText, nullptr},
    {kControlPositionField, I::kEasting, 0, 2, 1, 5, 1, 12, 0, 24, 104, 193, 57, &kInitEastingText, nullptr},
    {kControlPositionField, I::kNorthing, 1, 3, 2, 6, 2, 12, 0, 24, 176, 193, 57, &kInitNorthingText, nullptr},
    {kControlListBox, I::kHemisphere, 2, 3, 3, 7, 0, 12, 0, 24, 248, 193, 57, &kInitHemisphereText, nullptr},
    {kControlTimeField, I::kLocalTime, 4, 5, 0, 4, 0, 12, 0, 256, 32, 169, 57, &kInitLocalTimeText, nullptr},
    {kControlListBox, I::kMonth, 4, 6, 1, 5, 0, 12, 0, 256, 104, 169, 57, &kInitMonthText, nullptr},
    {kControlListBox, I::kDay, 5, 7, 2, 6, 0, 12, 0, 256, 176, 65, 57, &kInitDayText, nullptr},
    {kControlListBox, I::kYear, 6, 7, 3, 7, 0, 12, 0, 256, 248, 97, 57, &kInitYearText, nullptr},
    {kControlTitleRecord, I::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kInitTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kInitDefinition = MakePageDefinition(kInitRecords);

// Fill and Close both go through this table, so the position is read back from the same controls
// it was shown in.
constexpr tPositionFields kInitPositionFields{{I::kZone, I::kEasting, I::kNorthing}, I::kHemisphere};

tListBox* ListAt(const tWindow& page, int16_t index)
{
    return ListBoxAt(page.ControlAt(index));
}

tString NumberText(int32_t value)
{
    // Twelve characters hold the longest 32-bit value, "-2147483648", and its terminating zero.
    char text[12];
    (void)std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    return tString(text);
}


}  // namespace

tInitializeGpsPage::tInitializeGpsPage(const tPageArgs& args)
    : tWindow(args, args.position, kInitPageSize, 1)
{
}

void tInitializeGpsPage::SetUp()
{
    mControls.Build(*this, kControlCount, kInitDefinition);
}

int64_t LocalMeanTimeOffset(double longitudeRadians)
{
    // The first factor is 1 / (2 * pi), so radians become turns and then seconds of a day. A
    // longitude of 90 degrees east (1.5708) is 0.25 turn and gives 21600; west longitudes give
    // negative values.
    return static_cast<int64_t>(std::round(longitudeRadians * 0.15915494309189535 * 86400.0));
}

int64_t tInitializeGpsPage::ReceiverSeconds(int64_t localSeconds, double longitudeRadians)
{
    // Noon entered at 90 degrees east becomes 06:00 for the receiver; at a west longitude the
    // negative offset makes the result later than the local time.
    return localSeconds - LocalMeanTimeOffset(longitudeRadians);
}

void tInitializeGpsPage::Fill()
{
    tLatLon position;
    tDateTime local;
    {
        // Both values are copied under one lock, which is released before the settings are loaded.
        tMutexGuard lock(tEventGenerator::The().Mutex());
        const tNavigationFollower& follower = tNavigationFollower::The();
        position = follower.lastPosition;
        local = follower.local;
    }
    const tCoordinateSettings coordinates = LoadCoordinateSettings();
    const tUnitSettings units = LoadUnitSettings();
    dateTimeFormat = LoadDateTimeFormat();
    positionFormat = MakePositionFormatContext(coordinates, units.units[4], language);

    ShowPositionFields(*this, kInitPositionFields, positionFormat, position);
    if (tListBox* month = ListAt(*this, kMonth)) {
        month->Clear();
        for (int32_t m = 1; m <= 12; ++m) month->AddItem(tString(MonthName(language, m)));
        // Rows count from 0 and months from 1, so March (3) selects row 2; a month out of range
        // falls back to January.
        month->SetSelection(local.month >= 1 && local.month <= 12 ? local.month - 1 : 0);
    }
    if (tListBox* day = ListAt(*this, kDay)) {
        day->Clear();
        for (int32_t d = 1; d <= 31; ++d) day->AddItem(NumberText(d));
        day->SetSelection(local.day >= 1 && local.day <= 31 ? local.day - 1 : 0);
    }
    if (tListBox* year = ListAt(*this, kYear)) {
        year->Clear();
        for (int32_t y = kFirstYear; y <= kLastYear; ++y) year->AddItem(NumberText(y));
        // The year 2010 selects row 10. A year outside 2000 to 2064 has no row and shows as 2000.
        year->SetSelection(local.year >= kFirstYear && local.year <= kLastYear ? local.year - kFirstYear : 0);
    }
    if (auto* time = FieldAt<tTimeField>(ControlAt(kLocalTime))) {
        time->SelectFormat(dateTimeFormat.timeFormat);
        time->SetText(local.FormatTime(dateTimeFormat.timeFormat, '0', true));
    }
}

void tInitializeGpsPage::OnControlChanged(int16_t /*index*/)
{
    // Close looks only at this flag and not at the values, so an entry typed and then put back
    // still counts as a change.
    changed = true;
}

void tInitializeGpsPage::OnControlClicked(int16_t /*index*/)
{
    changed = true;
}

void tInitializeGpsPage::OnChildResult(int16_t result)
{
    // Calls the base Close, since this class's own would check the bad entries again. Any other
    // result leaves the page open with the entries in place.
    if (result == kCancelResult) tWindow::Close();
}

void tInitializeGpsPage::Close()
{
    // A close already requested must not send the entries a second time.
    if (closeRequested != 0) return;
    if (!changed) {
        tWindow::Close();
        return;
    }
    tString parts[3];
    uint8_t north = 1;
    ReadPositionFields(*this, kInitPositionFields, positionFormat, parts, north);
    tLatLon position;
    if (ParsePosition(positionFormat, position, parts[0], parts[1], parts[2], north) != 0) {
        ShowEntryError(*this, LanguageText(&kBadPosition, language));
        return;
    }
    tDateTime local;
    const auto* time = FieldAt<tTimeField>(ControlAt(kLocalTime));
    // A missing time field is reported like a bad time, so nothing below runs without a parsed
    // time.
    if (time == nullptr || !local.ParseTime(time->GetText(), dateTimeFormat.timeFormat == 1)) {
        ShowEntryError(*this, LanguageText(&kBadTime, language));
        return;
    }
    const tListBox* year = ListAt(*this, kYear);
    const tListBox* month = ListAt(*this, kMonth);
    const tListBox* day = ListAt(*this, kDay);
    // Turns list rows back into calendar values, the reverse of Fill: row 10 is 2010. A missing
    // list counts as row 0.
    local.year = static_cast<int16_t>((year != nullptr ? year->GetSelection() : 0) + kFirstYear);
    local.month = static_cast<int16_t>((month != nullptr ? month->GetSelection() : 0) + 1);
    local.day = static_cast<int16_t>((day != nullptr ? day->GetSelection() : 0) + 1);
    // A day past the month's end runs on into the next month.
    const int64_t localSeconds = local.ToSeconds();
    tDateTime receiverTime;
    // The receiver gets the time moved by the entered longitude, while the clock below gets the
    // time as entered.
    receiverTime.FromSeconds(ReceiverSeconds(localSeconds, position.longitude));
    tDateTime entered;
    // Going through seconds also normalises the date, so 31 April is set as 1 May.
    entered.FromSeconds(localSeconds);
    tGpsClient gps;
    gps.InitializeReceiver(position, 0.0, 1, receiverTime);
    gps.SetDateTime(entered);
    tWindow::Close();
}
