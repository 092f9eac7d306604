/*
 * Shows the trip totals and the present speed, and lets the user switch the trip on, set its speed
 * threshold and reset the totals. Fill loads the units and settings and sets up the fields; Paint
 * then reads the live values each time, converts them and puts them into the fields. Broadcast
 * events lead to Paint through a repaint request. Changes to the check box or threshold are stored
 * at once from the settings member, and the first Close commits the record.
 */
#include "plotter/pages/trip_calculator_page.h"

#include <algorithm>
#include <cstdio>

#include "dataitems/data_item_units.h"
#include "foundation/date_time.h"
#include "foundation/math_util.h"
#include "plotter/pages/nav_page_readings.h"
#include "plotter/pages/up_timer_page.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

// These are the index values that kRecords writes as plain numbers, so the two must be changed
// together. Index 7 belongs to the title record and has no name here.
enum eTripControl : int16_t {
    kActive = 0,
    kThreshold = 1,
    kResetTrip = 2,
    kResetAverageButton = 3,
    kResetMaximumButton = 4,
    kResetTimeButton = 5,
    kResetDistanceButton = 6,
    kThresholdUnit = 8,
    kMaximumUnit = 9,
    kAverageUnit = 10,
    kCurrentUnit = 11,
    kDistanceUnit = 12,
    kCurrent = 13,
    kDistance = 14,
    kTime = 15,
    kMaximum = 16,
    kAverage = 17,
};

constexpr tLanguageText kTitle{{"Trip Calculator"}};
constexpr tLanguageText kActiveLabel{{"Trip Active"}};
constexpr tLanguageText kThresholdLabel{{"Speed Threshold"}};
constexpr tLanguageText kResetTripLabel{{"Reset Trip"}};
constexpr tLanguageText kResetTripHelp{{"Reset all trip information."}};
constexpr tLanguageText kResetAverageLabel{{"Reset Average Speed"}};
constexpr tLanguageText kResetMaximumLabel{{"Reset Maximum Speed"}};
constexpr tLanguageText kResetTimeLabel{{"Reset Trip Time"}};
constexpr tLanguageText kResetDistanceLabel{{"Reset Trip Distance"}};
constexpr tLanguageText kCurrentLabel{{"Current Speed"}};
constexpr tLanguageText kAverageLabel{{"Average Speed"}};
constexpr tLanguageText kMaximumLabel{{"Maximum Speed"}};
constexpr tLanguageText kTimeLabel{{"Trip Time"}};
constexpr tLanguageText kDistanceLabel{{"Trip Distance"}};
constexpr tLanguageText kEmpty{{""}};

// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kRecords[] = {
    {kControlCheckBox, 0, 0, 1, 0, 0, 0, 12, 0, 24, 40, 265, 25, &kActiveLabel, nullptr},
    {kControlNumberField, 1, 0, 2, 1, 1, 0, 12, 0, 24, 88, 201, 57, &kThresholdLabel, nullptr},
    {kControlStaticText, 8, -1, -1, -1, -1, 0, 12, 0, 232, 120, 57, 25, &kEmpty, nullptr},
    {kControlPushButton, 2, 1, 3, 2, 2, 0, 12, 0, 16, 168, 265, 33, &kResetTripLabel, &kResetTripHelp},
    {kControlPushButton, 3, 2, 4, 3, 3, 0, 12, 0, 16, 224, 265, 33, &kResetAverageLabel, nullptr},
    {kControlPushButton, 4, 3, 5, 4, 4, 0, 12, 0, 16, 280, 265, 33, &kResetMaximumLabel, nullptr},
    {kControlPushButton, 5, 4, 6, 5, 5, 0, 12, 0, 16, 336, 265, 33, &kResetTimeLabel, nullptr},
    {kControlPushButton, 6, 5, 6, 6, 6, 0, 12, 0, 16, 392, 265, 33, &kResetDistanceLabel, nullptr},
    {kControlNumberField, 13, -1, -1, -1, -1, 0, 12, 0, 304, 48, 185, 57, &kCurrentLabel, nullptr},
    {kControlNumberField, 17, -1, -1, -1, -1, 0, 12, 0, 304, 128, 185, 57, &kAverageLabel, nullptr},
    {kControlNumberField, 16, -1, -1, -1, -1, 0, 12, 0, 304, 208, 185, 57, &kMaximumLabel, nullptr},
    {kControlTimeField, 15, -1, -1, -1, -1, 0, 12, 0, 304, 288, 185, 57, &kTimeLabel, nullptr},
    {kControlNumberField, 14, -1, -1, -1, -1, 0, 12, 0, 304, 368, 185, 57, &kDistanceLabel, nullptr},
    {kControlStaticText, 11, -1, -1, -1, -1, 0, 12, 0, 496, 80, 57, 25, &kEmpty, nullptr},
    {kControlStaticText, 10, -1, -1, -1, -1, 0, 12, 0, 496, 160, 57, 25, &kEmpty, nullptr},
    {kControlStaticText, 9, -1, -1, -1, -1, 0, 12, 0, 496, 240, 57, 25, &kEmpty, nullptr},
    {kControlStaticText, 12, -1, -1, -1, -1, 0, 12, 0, 496, 400, 57, 25, &kEmpty, nullptr},
    {kControlTitleRecord, 7, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, &kTitle, nullptr},
};

// The distance setting governs speeds as well: one knot is one nautical mile per hour, so the
// factor for distances also converts speeds. With 1.852, 10 knots become 18.52.
double Factor(const tUnitSettings& units)
{
    return DistanceFactor(UnitChoice(units, kSettingDistance));
}

// Text longer than 39 characters would be cut by snprintf, not written past the buffer.
tString Number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.2f", value);
    return tString(text);
}

}  // namespace

// Returns 0 for an index that is no reset button, which OnControlClicked takes as a click to
// ignore.
uint32_t TripResetMask(int16_t button)
{
    switch (button) {
    case kResetTrip: return kResetAll;
    case kResetAverageButton: return kResetAverage;
    case kResetMaximumButton: return kResetMaximum;
    case kResetTimeButton: return kResetTime;
    case kResetDistanceButton: return kResetDistance;
    default: return 0;
    }
}

// Rounds to the whole number the entry holds: 5 knots at a factor of 1.852 are 9.26 and show as 9.
int32_t ThresholdShown(double knots, const tUnitSettings& units)
{
    return RoundDouble(knots * Factor(units));
}

// Not an exact inverse of ThresholdShown: 9 at a factor of 1.852 gives about 4.86 knots, not 5.
// The page calls it just for a changed entry, so merely opening the page keeps the stored
// threshold exact. The factor must not be zero.
double ThresholdKnots(int32_t shown, const tUnitSettings& units)
{
    return shown / Factor(units);
}

tTripCalculatorPage::tTripCalculatorPage(const tPageArgs& args)
    : tWindow(args, args.position, tPageSize{561, 449}, 0)
{
    // Points into this object, so the list lives as long as the page. The count below must match
    // the length of mEvents.
    eventList = mEvents;
    eventCount = 3;
}

void tTripCalculatorPage::SetUp()
{
    // The 18 records use the indexes 0 to 17 without a gap, so here the record count and the slot
    // count agree. It must also match the size given to mControls.
    mControls.Build(*this, 18, MakePageDefinition(kRecords));
}

void tTripCalculatorPage::Fill()
{
    // The units come first because the threshold and the unit names below depend on them. Paint
    // and OnControlChanged go on using this copy, so a number is read back in the unit it was
    // shown in.
    units = LoadUnitSettings();
    LoadSettingsItem41(settings);
    if (auto* c = dynamic_cast<tCheckBox*>(ControlAt(kActive))) c->checked = settings.on ? 1 : 0;
    if (auto* f = dynamic_cast<tNumberField*>(ControlAt(kThreshold))) {
        f->SetNumberFormat(0, 999, 0, false);
        f->SetInt(ThresholdShown(settings.minimumSpeed, units));
    }
    const int32_t distance = UnitChoice(units, kSettingDistance);
    // The speed name is looked up with the distance choice, to agree with the conversion in
    // Factor.
    const tString speedUnit = UnitName(kUnitsSpeed, distance, language);
    for (int16_t i : {kThresholdUnit, kCurrentUnit, kAverageUnit, kMaximumUnit}) {
        if (tControl* c = ControlAt(i)) c->SetLabel(speedUnit);
    }
    if (tControl* c = ControlAt(kDistanceUnit)) c->SetLabel(UnitName(kUnitsDistance, distance, language));
    // Sets formats without values; the numbers arrive with the next Paint.
    for (int16_t i : {kCurrent, kAverage, kMaximum, kDistance}) {
        if (auto* f = dynamic_cast<tNumberField*>(ControlAt(i))) f->SetNumberFormat(0, 999999999, 2, false);
    }
    if (auto* f = dynamic_cast<tTimeField*>(ControlAt(kTime))) f->SelectFormat(2);
}

void tTripCalculatorPage::OnBroadcast(int32_t event)
{
    if (event == 1 || event == 10 || event == 12) RequestRepaint();
}

void tTripCalculatorPage::Paint()
{
    const double factor = Factor(units);
    const tTripData trip = ReadTripData();
    const tNavPageReadings r = ReadNavPageReadings();
    const uint8_t valid = r.fixValid;
    const double speed = r.speed;
    // A negative count is raised to 0 before the cast. Otherwise -1 would become 4294967295, which
    // TimerText would show as 6:28:15.
    shown[3] = TimerText(static_cast<uint32_t>(trip.movingSeconds < 0 ? 0 : trip.movingSeconds));
    // Without a valid fix the present speed is left blank, while the averages and totals are still
    // shown.
    shown[0] = valid != 0 ? Number(speed * factor) : tString();
    shown[1] = Number(trip.averageSpeed * factor);
    shown[2] = Number(trip.maximumSpeed * factor);
    // The cap is applied after the conversion, so it limits the number shown in the user's unit
    // and not the stored distance.
    shown[4] = Number(std::min(trip.tripDistance * factor, kTripDistanceCap));
    // The order must follow the indexes of shown: current, average, maximum, time, distance.
    const int16_t fields[5] = {kCurrent, kAverage, kMaximum, kTime, kDistance};
    for (int32_t k = 0; k < 5; ++k) {
        // The cast is to tEntryField because the list mixes number fields with a time field.
        if (auto* f = dynamic_cast<tEntryField*>(ControlAt(fields[k]))) f->SetText(shown[k]);
    }
    // Runs last so that the base class paints the fields with the texts just set.
    tWindow::Paint();
}

void tTripCalculatorPage::OnControlChanged(int16_t index)
{
    if (index == kThreshold) {
        auto* f = dynamic_cast<tNumberField*>(ControlAt(kThreshold));
        // While the field is still in edit its number may be incomplete, so nothing is stored yet.
        if (f == nullptr || f->inEdit != 0) return;
        settings.minimumSpeed = ThresholdKnots(f->GetInt(), units);
        StoreSettingsItem41(settings);
    } else if (index == kActive) {
        if (auto* c = dynamic_cast<tCheckBox*>(ControlAt(kActive))) settings.on = c->checked != 0;
        StoreSettingsItem41(settings);
    }
}

void tTripCalculatorPage::OnControlClicked(int16_t index)
{
    // Clicks on other controls, such as the check box, give a mask of 0 and end here without a
    // repaint.
    const uint32_t mask = TripResetMask(index);
    if (mask == 0) return;
    ResetTripData(mask);
    RequestRepaint();
}

void tTripCalculatorPage::Close()
{
    // Tested before the base class call, so that a repeated Close does not commit again. The
    // settings were already stored as they changed, which leaves just the commit.
    const bool first = closeRequested == 0;
    tWindow::Close();
    if (first) (void)tDataStorageClient().CommitRecord(kTripComputerGroup, 0);
}
