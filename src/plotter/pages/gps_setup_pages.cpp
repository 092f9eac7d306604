/*
 * Builds three set-up pages from constexpr control tables and moves values between their controls
 * and stored records. For each page, SetUp creates the controls, Fill loads the record and sets
 * them, and Close reads them back, stores the record and commits its group. Close works on state
 * that Fill loaded, such as the unit choices used to convert distances, so Fill must run first.
 * The base Close runs before the read-back, so the controls must keep their state through it.
 */
#include "plotter/pages/gps_setup_pages.h"

#include <algorithm>

#include "dataitems/data_item_units.h"
#include "faces/event_generator_client.h"
#include "foundation/group_manager_requests.h"
#include "host/product_model.h"
#include "plotter/pages/route_pages_shared.h"
#include "position/serial/serial_client.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/radio_button.h"
#include "ui/framework/page_definition.h"
#include "userdata/data_storage_client.h"

namespace {

// Serves radio buttons as well as check boxes. Where CheckBoxAt gives null the answer is false, so
// a missing control reads as unchecked.
bool Checked(const tWindow& page, int16_t index)
{
    const tCheckBox* box = CheckBoxAt(page.ControlAt(index));
    return box != nullptr && box->checked != 0;
}

void SetChecked(const tWindow& page, int16_t index, bool on)
{
    if (tCheckBox* box = CheckBoxAt(page.ControlAt(index))) box->checked = on ? 1 : 0;
}

// ---- GPS Alarms ------------------------------------------------------------

constexpr tPageSize kAlarmsSize{337, 359};
constexpr tLanguageText kAlarmsTitle = {{"GPS Alarms"}};
constexpr tLanguageText kEnabled = {{"Enabled"}};
constexpr tLanguageText kDistance = {{"Distance"}};
constexpr tLanguageText kArrivalAlarm = {{"Arrival Alarm"}};
constexpr tLanguageText kOffCourseAlarm = {{"Off Course Alarm"}};
constexpr tLanguageText kAnchorAlarm = {{"Anchor Alarm"}};
// Only the initial text of the three unit labels; tGpsAlarmsPage::Fill replaces it with the name
// of the user's distance unit.
constexpr tLanguageText kFeet = {{"ft"}};
constexpr tLanguageText kArrivalHelp = {{"The Arrival Alarm sounds an alarm when you approach closer than the "
                                         "Arrival Alarm Distance to your destination."}};
constexpr tLanguageText kOffCourseHelp = {{"The Off Course Alarm sounds an alarm when you deviate from your course "
                                           "by more than Off Course Alarm Distance."}};
constexpr tLanguageText kAnchorHelp = {{"The Anchor Alarm sounds an alarm when you move farther than the Anchor "
                                        "Alarm Distance from your initial position."}};

using A = tGpsAlarmsPage;
// clang-format off
constexpr tControlRecord kAlarmRecords[] = {
    {kControlCheckBox, A::kArrivalOn, 0, 1, 0, 3, 0, 12, 0, 32, 80, 113, 25, &kEnabled, &kArrivalHelp},
    {kControlCheckBox, A::kOffCourseOn, 0, 2, 1, 4, 0, 12, 0, 32, 187, 113, 25, &kEnabled, &kOffCourseHelp},
    {kControlCheckBox, A::kAnchorOn, 1, 2, 2, 5, 0, 12, 0, 32, 304, 113, 25, &kEnabled, &kAnchorHelp},
    {kControlNumberField, A::kArrivalDistance, 3, 4, 0, 3, 0, 12, 0, 152, 56, 113, 57, &kDistance, &kArrivalHelp},
    {kControlNumberField, A::kOffCourseDistance, 3, 5, 1, 4, 0, 12, 0, 152, 168, 113, 57, &kDistance, &kOffCourseHelp},
    {kControlNumberField, A::kAnchorDistance, 4, 5, 2, 5, 0, 12, 0, 152, 280, 113, 57, &kDistance, &kAnchorHelp},
    {kControlGroupFrame, A::kArrivalFrame, -1, -1, -1, -1, 0, 12, 0, 8, 32, 321, 97, &kArrivalAlarm, nullptr},
    {kControlStaticText, A::kArrivalUnit, -1, -1, -1, -1, 0, 12, 0, 272, 88, 49, 17, &kFeet, nullptr},
    {kControlGroupFrame, A::kOffCourseFrame, -1, -1, -1, -1, 0, 12, 0, 8, 144, 321, 97, &kOffCourseAlarm, nullptr},
    {kControlStaticText, A::kOffCourseUnit, -1, -1, -1, -1, 0, 12, 0, 272, 203, 49, 17, &kFeet, nullptr},
    {kControlGroupFrame, A::kAnchorFrame, -1, -1, -1, -1, 0, 12, 0, 8, 256, 321, 97, &kAnchorAlarm, nullptr},
    {kControlStaticText, A::kAnchorUnit, -1, -1, -1, -1, 0, 12, 0, 272, 312, 49, 17, &kFeet, nullptr},
    {kControlTitleRecord, A::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kAlarmsTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kAlarmsDefinition = MakePageDefinition(kAlarmRecords);

// ---- Units of Measure ------------------------------------------------------

constexpr tPageSize kUnitsSize{425, 417};
constexpr tLanguageText kUnitsTitle = {{"Units of Measure"}};
constexpr tLanguageText kTrueText = {{"True"}};
constexpr tLanguageText kMagneticText = {{"Magnetic"}};
constexpr tLanguageText kStatuteText = {{"Statute"}};
constexpr tLanguageText kNauticalText = {{"Nautical"}};
constexpr tLanguageText kMetricText = {{"Metric"}};
constexpr tLanguageText kFahrenheitText = {{"Fahrenheit"}};
constexpr tLanguageText kCelsiusText = {{"Celsius"}};
constexpr tLanguageText kFeetText = {{"Feet"}};
constexpr tLanguageText kFathomsText = {{"Fathoms"}};
constexpr tLanguageText kMetersText = {{"Meters"}};
constexpr tLanguageText kTemperatureText = {{"Temperature"}};
constexpr tLanguageText kDepthText = {{"Depth"}};
constexpr tLanguageText kHeadingText = {{"Heading"}};
constexpr tLanguageText kSpeedText = {{"Speed and Distance"}};
constexpr tLanguageText kVolumeText = {{"Volume"}};
constexpr tLanguageText kGallonsText = {{"Gallons"}};
constexpr tLanguageText kLitersText = {{"Liters"}};
constexpr tLanguageText kTrueHelp = {{"Sets all headings to be from true north."}};
constexpr tLanguageText kMagneticHelp = {{"Sets all headings to be from magnetic north."}};
constexpr tLanguageText kSpeedHelp = {{"Sets the speed and distance units."}};
constexpr tLanguageText kTemperatureHelp = {{"Sets the temperature scale."}};
constexpr tLanguageText kDepthHelp = {{"Sets the depth units."}};

// Option groups: heading 3, distance 0, temperature 4, depth 1, volume 2.
using U = tGpsUnitsPage;
// clang-format off
constexpr tControlRecord kUnitRecords[] = {
    {kControlRadioButton, U::kTrue, 0, 1, 0, 5, 3, 12, 0, 32, 72, 169, 25, &kTrueText, &kTrueHelp},
    {kControlRadioButton, U::kMagnetic, 0, 2, 1, 6, 3, 12, 0, 32, 104, 177, 25, &kMagneticText, &kMagneticHelp},
    {kControlRadioButton, U::kStatute, 1, 3, 2, 7, 0, 12, 0, 32, 188, 153, 25, &kStatuteText, &kSpeedHelp},
    {kControlRadioButton, U::kNautical, 2, 4, 3, 8, 0, 12, 0, 32, 220, 145, 25, &kNauticalText, &kSpeedHelp},
    {kControlRadioButton, U::kMetric, 3, 16, 4, 9, 0, 12, 0, 32, 252, 161, 25, &kMetricText, &kSpeedHelp},
    {kControlRadioButton, U::kFahrenheit, 5, 6, 0, 5, 4, 12, 0, 264, 72, 145, 25, &kFahrenheitText, &kTemperatureHelp},
    {kControlRadioButton, U::kCelsius, 5, 7, 1, 6, 4, 12, 0, 264, 104, 145, 25, &kCelsiusText, &kTemperatureHelp},
    {kControlRadioButton, U::kFeet, 6, 8, 2, 7, 1, 12, 0, 264, 188, 137, 25, &kFeetText, &kDepthHelp},
    {kControlRadioButton, U::kFathoms, 7, 9, 3, 8, 1, 12, 0, 264, 220, 129, 25, &kFathomsText, &kDepthHelp},
    {kControlRadioButton, U::kMeters, 8, 9, 4, 9, 1, 12, 0, 264, 252, 145, 25, &kMetersText, &kDepthHelp},
    {kControlGroupFrame, U::kTemperatureFrame, -1, -1, -1, -1, 0, 12, 0, 240, 40, 177, 105, &kTemperatureText, nullptr},
    {kControlGroupFrame, U::kDepthFrame, -1, -1, -1, -1, 0, 12, 0, 240, 156, 177, 137, &kDepthText, nullptr},
    {kControlGroupFrame, U::kHeadingFrame, -1, -1, -1, -1, 0, 12, 0, 8, 40, 217, 105, &kHeadingText, nullptr},
    {kControlGroupFrame, U::kSpeedFrame, -1, -1, -1, -1, 0, 12, 0, 8, 156, 217, 137, &kSpeedText, nullptr},
    {kControlGroupFrame, U::kVolumeFrame, -1, -1, -1, -1, 0, 12, 0, 8, 304, 209, 105, &kVolumeText, nullptr},
    {kControlRadioButton, U::kGallons, 4, 17, 16, 16, 2, 12, 0, 32, 336, 161, 25, &kGallonsText, nullptr},
    {kControlRadioButton, U::kLiters, 16, 17, 17, 17, 2, 12, 0, 32, 368, 161, 25, &kLitersText, nullptr},
    {kControlTitleRecord, U::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kUnitsTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kUnitsDefinition = MakePageDefinition(kUnitRecords);

// One option group of the page: the buttons in the order of the stored
// values 0, 1, 2.
struct tUnitGroup {
    int32_t setting;
    // A group of two is padded with 0, which is also the index of the True button, so loops must
    // stop at count and not at the array's end.
    int16_t buttons[3];
    int16_t count;
};
// Position in the list is the stored value, not the order on screen: Liters is 0 and Gallons is 1,
// although Gallons is drawn above Liters. Reordering a list would change the meaning of records
// already saved.
constexpr tUnitGroup kUnitGroups[] = {
    {kSettingDistance, {U::kStatute, U::kNautical, U::kMetric}, 3},
    {kSettingTemperature, {U::kFahrenheit, U::kCelsius, 0}, 2},
    {kSettingDepth, {U::kFeet, U::kFathoms, U::kMeters}, 3},
    {kSettingHeading, {U::kTrue, U::kMagnetic, 0}, 2},
    {kSettingVolume, {U::kLiters, U::kGallons, 0}, 2},
};

// ---- Configure NMEA --------------------------------------------------------

constexpr tPageId kNmeaOutputPageId{1, 2092};
constexpr tPageSize kNmeaSize{425, 361};
constexpr tLanguageText kNmeaTitle = {{"Configure NMEA"}};
// At file scope kGll, kApb and the like are label texts, but inside tNmeaOutputPage's methods the
// same names are the control indices of its enum. The table therefore writes N::kGll for the index
// and &kGll for the label.
constexpr tLanguageText kGll = {{"GLL"}};
constexpr tLanguageText kRmc = {{"RMC and RMB"}};
constexpr tLanguageText kApb = {{"APB"}};
constexpr tLanguageText kGga = {{"GGA"}};
constexpr tLanguageText kGsa = {{"GSA and GSV"}};
constexpr tLanguageText kDbt = {{"DBT"}};
constexpr tLanguageText kDpt = {{"DPT"}};
constexpr tLanguageText kMtw = {{"MTW"}};
constexpr tLanguageText kVlw = {{"VLW"}};
constexpr tLanguageText kVhw = {{"VHW"}};
constexpr tLanguageText kSonar = {{"Sonar"}};
constexpr tLanguageText kGps = {{"GPS"}};
constexpr tLanguageText kGllHelp = {
    {"Transmits latitude and longitude of present position, time of position fix, and status."}};
constexpr tLanguageText kRmcHelp = {{"Transmits navigation information messages."}};
constexpr tLanguageText kApbHelp = {{"Transmits autopilot information."}};
constexpr tLanguageText kGgaHelp = {{"Transmits time, position, and fix related data."}};
constexpr tLanguageText kGsaHelp = {{"Transmits fix mode, DOP values, and satellites in view information."}};
constexpr tLanguageText kDbtHelp = {{"Transmits the depth below the transducer."}};
constexpr tLanguageText kDptHelp = {{"Transmits the depth."}};
constexpr tLanguageText kMtwHelp = {{"Transmits the water temperature."}};
constexpr tLanguageText kVlwHelp = {
    {"Transmits the distance traveled through water as measured by the paddle wheel."}};
constexpr tLanguageText kVhwHelp = {{"Transmits the water speed as measured by the paddle wheel."}};

using N = tNmeaOutputPage;
// clang-format off
constexpr tControlRecord kNmeaRecords[] = {
    {kControlCheckBox, N::kGll, 0, 1, 0, 3, 0, 12, 0, 32, 56, 65, 25, &kGll, &kGllHelp},
    {kControlCheckBox, N::kRmcRmb, 0, 2, 1, 4, 0, 12, 0, 32, 96, 161, 25, &kRmc, &kRmcHelp},
    {kControlCheckBox, N::kApb, 1, 5, 2, 4, 0, 12, 0, 32, 136, 65, 25, &kApb, &kApbHelp},
    {kControlCheckBox, N::kGga, 3, 4, 0, 3, 0, 12, 0, 232, 56, 168, 25, &kGga, &kGgaHelp},
    {kControlCheckBox, N::kGsaGsv, 3, 8, 1, 4, 0, 12, 0, 232, 96, 169, 25, &kGsa, &kGsaHelp},
    {kControlCheckBox, N::kDbt, 2, 6, 5, 8, 0, 12, 0, 32, 224, 57, 25, &kDbt, &kDbtHelp},
    {kControlCheckBox, N::kDpt, 5, 7, 6, 9, 0, 12, 0, 32, 264, 57, 25, &kDpt, &kDptHelp},
    {kControlCheckBox, N::kMtw, 6, 7, 7, 9, 0, 12, 0, 32, 304, 73, 25, &kMtw, &kMtwHelp},
    {kControlCheckBox, N::kVlw, 4, 9, 5, 8, 0, 12, 0, 232, 224, 73, 25, &kVlw, &kVlwHelp},
    {kControlCheckBox, N::kVhw, 8, 9, 6, 9, 0, 12, 0, 232, 264, 73, 25, &kVhw, &kVhwHelp},
    {kControlGroupFrame, N::kSonarFrame, -1, -1, -1, -1, 0, 12, 0, 16, 192, 393, 153, &kSonar, nullptr},
    {kControlGroupFrame, N::kGpsFrame, -1, -1, -1, -1, 0, 12, 0, 16, 32, 393, 145, &kGps, nullptr},
    {kControlTitleRecord, N::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kNmeaTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kNmeaDefinition = MakePageDefinition(kNmeaRecords);

}  // namespace

// ---- GPS Alarms ------------------------------------------------------------

tGpsAlarmsPage::tGpsAlarmsPage(const tPageArgs& args)
    : tWindow(args, args.position, kAlarmsSize, 1)
{
}

// The record table holds one entry for each index of the page's enum, and kControlCount sizes the
// control storage, so a new control needs a change to the enum, the count and the table together.
void tGpsAlarmsPage::SetUp()
{
    mControls.Build(*this, kControlCount, kAlarmsDefinition);
}

void tGpsAlarmsPage::Fill()
{
    // Kept in the page so that Close divides by the same factor that Fill multiplied by.
    mUnits = LoadUnitSettings();
    tNavigationAlarmSettings alarms;
    LoadNavigationItem24(alarms);
    SetChecked(*this, kArrivalOn, alarms.arrivalOn);
    SetChecked(*this, kOffCourseOn, alarms.offCourseOn);
    SetChecked(*this, kAnchorOn, alarms.anchorOn);
    const int32_t unit = UnitChoice(mUnits, kSettingDistance);
    const double factor = DistanceFactor(unit);
    // In the order of the indices kArrivalDistance, kOffCourseDistance and kAnchorDistance (3, 4,
    // 5), because the loop finds each field by adding i to the first. Close relies on the same
    // order.
    const double stored[3] = {alarms.arrivalDistance, alarms.offCourseDistance, alarms.anchorDistance};
    for (int16_t i = 0; i < 3; ++i) {
        if (auto* field = FieldAt<tNumberField>(ControlAt(static_cast<int16_t>(kArrivalDistance + i)))) {
            field->SetNumberFormat(0, 9, 2, false);
            // The stored distance times the factor is the distance in the user's unit, cut to
            // kMaxShown. With a factor of 2, a stored 3 shows as 6, and a stored 6 would be 12 but
            // shows as 9.
            field->SetFloat(static_cast<float>(std::min(stored[i] * factor, kMaxShown)));
        }
    }
    const tString name = UnitName(kUnitsDistance, unit, language);
    for (int16_t index : {kArrivalUnit, kOffCourseUnit, kAnchorUnit}) {
        if (tControl* text = ControlAt(index)) text->SetLabel(name);
    }
}

void tGpsAlarmsPage::OnControlChanged(int16_t index)
{
    // Remembers that the user worked the anchor box, so that Close can tell a newly set anchor
    // alarm from one that was already on when the page opened.
    if (index == kAnchorOn) mAnchorTouched = true;
}

void tGpsAlarmsPage::Close()
{
    // Read before the base Close so that the call which starts the closing still sees 0. A
    // repeated call finds the flag set and stores nothing.
    const bool first = closeRequested == 0;
    tWindow::Close();
    if (!first) return;
    tNavigationAlarmSettings alarms;
    // Starts from a fresh copy of the record, so whatever this page has no control for goes back
    // as it was stored.
    LoadNavigationItem24(alarms);
    alarms.arrivalOn = Checked(*this, kArrivalOn);
    // The page has no box of its own for passedOn; it follows the arrival box.
    alarms.passedOn = alarms.arrivalOn;
    alarms.anchorOn = Checked(*this, kAnchorOn);
    alarms.offCourseOn = Checked(*this, kOffCourseOn);
    const double factor = DistanceFactor(UnitChoice(mUnits, kSettingDistance));
    double* stored[3] = {&alarms.arrivalDistance, &alarms.offCourseDistance, &alarms.anchorDistance};
    for (int16_t i = 0; i < 3; ++i) {
        const auto* field = FieldAt<tNumberField>(ControlAt(static_cast<int16_t>(kArrivalDistance + i)));
        // Without a field or a usable factor the loaded distance stays, which also keeps the
        // division below from dividing by zero.
        if (field == nullptr || factor <= 0.0) continue;
        // The lower limit applies in the user's unit, before the conversion. With a factor of 2,
        // an entry of 0 becomes 0.01 and is stored as 0.005, so a distance of zero is not written.
        const double shown = std::max(static_cast<double>(field->GetFloat()), kMinShown);
        *stored[i] = shown / factor;
    }
    // Sets the anchor at the present position only if the box was worked and ends up checked.
    // Closing the page with an untouched alarm therefore leaves the existing anchor alone, while
    // switching it off and on again sets a new one.
    if (mAnchorTouched && alarms.anchorOn) tEventGeneratorClient().EventGeneratorNavAnchorHere();
    StoreNavigationItem24(alarms);
    (void)tDataStorageClient().CommitRecord(kNavigationAlarmGroup, 0);
}

// ---- Units of Measure ------------------------------------------------------

tGpsUnitsPage::tGpsUnitsPage(const tPageArgs& args)
    : tWindow(args, args.position, kUnitsSize, 1)
{
}

void tGpsUnitsPage::SetUp()
{
    mControls.Build(*this, kControlCount, kUnitsDefinition);
}

void tGpsUnitsPage::Fill()
{
    mUnits = LoadUnitSettings();
    for (const tUnitGroup& group : kUnitGroups) {
        const int32_t value = mUnits.units[group.setting];
        // Checks the button whose place in the group equals the stored value. A depth value of 1
        // checks Fathoms and clears Feet and Meters; a value outside the list leaves the whole
        // group clear.
        for (int16_t i = 0; i < group.count; ++i) SetChecked(*this, group.buttons[i], value == i);
    }
}

tUnitSettings tGpsUnitsPage::ReadBack() const
{
    // Begins with the loaded choices, so settings without a group here, and groups with no button
    // checked, keep their values.
    tUnitSettings out = mUnits;
    for (const tUnitGroup& group : kUnitGroups) {
        for (int16_t i = 0; i < group.count; ++i) {
            // The loop does not stop at the first hit, so if two buttons of a group were checked
            // the later one would win.
            if (Checked(*this, group.buttons[i])) out.units[group.setting] = i;
        }
    }
    // Two choices follow the distance unit: 1 with metric, else 0; with no
    // distance button checked they stay as they were.
    if (Checked(*this, kStatute) || Checked(*this, kNautical) || Checked(*this, kMetric)) {
        // Evaluated after the group loop, so it follows the distance button checked now and not
        // the unit that was loaded.
        const int32_t follows = out.units[kSettingDistance] == kDistanceMetric ? 1 : 0;
        out.units[3] = follows;
        out.units[4] = follows;
    }
    return out;
}

void tGpsUnitsPage::Close()
{
    // The same first-call test as in tGpsAlarmsPage::Close, again taken before the base call.
    const bool first = closeRequested == 0;
    tWindow::Close();
    if (!first) return;
    (void)SaveUnitSettings(ReadBack());
    (void)tDataStorageClient().CommitRecord(kUnitSettingsGroup, 0);
    // Comes after the save and the commit, so the new choices are already in the record when the
    // display settings are applied.
    tGroupManagerClient().ApplyDisplaySettings();
}

// ---- Configure NMEA --------------------------------------------------------

tNmeaOutputPage::tNmeaOutputPage(const tSharedRef<tWindow>& opener)
    : tWindow(opener, kNmeaOutputPageId, tScreenPoint{0, 0}, kNmeaSize, 1)
{
}

void tNmeaOutputPage::SetUp()
{
    mControls.Build(*this, kControlCount, kNmeaDefinition);
}

void tNmeaOutputPage::Fill()
{
    tSerialClient().LoadBeaconSettings(mSettings);
    // Any bit of an entry is enough to check its box. RMC and RMB share 0x6, so a stored mask of
    // 0x2 shows the box checked, and ReadBackMask then returns both bits, 0x6.
    for (int16_t i = kGll; i <= kVhw; ++i) SetChecked(*this, i, (mSettings.nmeaOutputMask & kBits[i]) != 0);
    // With model option 0 the two paddle wheel sentences are hidden. Their boxes still carry the
    // state set above, which is why ReadBackMask has to skip them by itself.
    if (GetModelOption() == 0) {
        for (int16_t i : {kVlw, kVhw}) {
            if (tControl* c = ControlAt(i)) c->visible = 0;
        }
    }
}

// Builds the mask from zero, so bits outside kBits do not survive. GLL and DBT checked give 0x1 |
// 0x800 = 0x801. With all ten boxes checked the result is 0xFFF, or 0xE7F when VLW (0x80) and VHW
// (0x100) are left out.
int32_t tNmeaOutputPage::ReadBackMask() const
{
    const bool paddleWheel = GetModelOption() != 0;
    int32_t mask = 0;
    for (int16_t i = kGll; i <= kVhw; ++i) {
        if ((i == kVlw || i == kVhw) && !paddleWheel) continue;
        if (Checked(*this, i)) mask |= kBits[i];
    }
    return mask;
}

void tNmeaOutputPage::Close()
{
    const bool first = closeRequested == 0;
    tWindow::Close();
    if (!first) return;
    // Only the mask is replaced; the other beacon settings are written back as Fill loaded them.
    mSettings.nmeaOutputMask = ReadBackMask();
    tSerialClient().SaveBeaconSettings(mSettings);
    (void)tDataStorageClient().CommitRecord(kBeaconSettingsGroup, 0);
}

void OpenNmeaOutputPage(const tSharedRef<tWindow>& opener)
{
    // The page is created with the opener as its parent window. If it cannot be created, nothing
    // opens and the caller is not told.
    auto page = tSharedRef<tNmeaOutputPage>::New(opener);
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}
