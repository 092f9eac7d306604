/*
 * Edits the stored GPS simulator settings in two ways: through a full page, and through a small
 * pop-up that steps speed and course with the arrow keys. The page's Fill turns the record into
 * fields in the user's units, and its Close checks the position, converts back and saves, opening
 * the pop-up last if steering was asked for. The pop-up keeps no copy of the settings: each step
 * loads, changes and saves the record, and Paint loads it again. Speeds are held in knots and
 * courses in true radians, so the conversions sit at the edges.
 */
#include "plotter/pages/gps_simulator_page.h"

#include <algorithm>
#include <cmath>

#include "dataitems/data_item_units.h"
#include "foundation/group_manager_requests.h"
#include "foundation/math_util.h"
#include "graphics/view.h"
#include "plotter/pages/nav_page_readings.h"
#include "plotter/pages/position_fields.h"
#include "plotter/pages/waypoint_info_page.h"
#include "position/geodesy/grids.h"
#include "position/geodesy/magnetic_model.h"
#include "position/geodesy/position_text.h"
#include "position/gps/gps_client.h"
#include "position/navigation/navigation_server.h"
#include "search/pages/find_pages.h"
#include "sonar/sonar_client.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/framework/language_text.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"
#include "ui/framework/ui_service_calls.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr tPopupId kSteeringPopup{kPageGroupSteering, 0};

// kZone to kHemisphere must stay consecutive: Close reaches the three position fields by adding 0
// to 2 to kZone, and OnControlChanged tests the four as a range.
enum eSimulatorControl : int16_t {
    kOn = 0,
    kSteer = 1,
    kTrack = 2,
    kSpeed = 3,
    kAltitude = 4,
    kStartWaypoint = 5,
    kZone = 6,
    kEasting = 7,
    kNorthing = 8,
    kHemisphere = 9,
    kTrackUnit = 11,
    kSpeedUnit = 13,
    kAltitudeUnit = 14,
};

constexpr tLanguageText kTitle{{"GPS Simulator"}};
constexpr tLanguageText kOnLabel{{"GPS Simulator On"}};
constexpr tLanguageText kSteerLabel{{"Steer With Arrows"}};
constexpr tLanguageText kTrackLabel{{"Track"}};
constexpr tLanguageText kSpeedLabel{{"Speed"}};
constexpr tLanguageText kAltitudeLabel{{"Altitude"}};
constexpr tLanguageText kWaypointLabel{{"Select Starting Waypoint"}};
constexpr tLanguageText kZoneLabel{{"Zone"}};
constexpr tLanguageText kEastingLabel{{"Easting"}};
constexpr tLanguageText kNorthingLabel{{"Northing"}};
constexpr tLanguageText kHemisphereLabel{{"Hemisphere"}};
constexpr tLanguageText kMagLabel{{"mag"}};
constexpr tLanguageText kTrueLabel{{"true"}};
constexpr tLanguageText kStartLabel{{"Starting Position"}};
constexpr tLanguageText kMphLabel{{"mph"}};
constexpr tLanguageText kFtLabel{{"ft"}};
constexpr tLanguageText kOnHelp{{"Simulates a GPS position."}};
constexpr tLanguageText kSteerHelp{{"Steer the simulated GPS position with the arrow keys."}};
constexpr tLanguageText kTrackHelp{{"Sets the simulated GPS track."}};
constexpr tLanguageText kSpeedHelp{{"Sets the simulated GPS speed."}};
constexpr tLanguageText kAltitudeHelp{{"Sets the simulated GPS altitude."}};
constexpr tLanguageText kWaypointHelp{{"Sets the simulated GPS position to a waypoint."}};
constexpr tLanguageText kPositionHelp{{"Sets the simulated GPS position."}};
constexpr tLanguageText kErrorTitle{{"Error"}};
constexpr tLanguageText kIncomplete{{"The position has not been entered completely."}};
constexpr tLanguageText kInvalid{{"Invalid position entered."}};
constexpr tLanguageText kChange{{"Change"}};
constexpr tLanguageText kCancel{{"Cancel"}};
constexpr tLanguageText kEmpty{{""}};
constexpr tLanguageText kSetStartLabel{{"Set As Start"}};
constexpr tLanguageText kSetStartHelp{{"Sets the selected waypoint as the simulator starting point."}};

// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kRecords[] = {
    {kControlCheckBox, 0, 0, 1, 0, 5, 0, 12, 0, 24, 32, 281, 25, &kOnLabel, &kOnHelp},
    {kControlPushButton, 1, 0, 2, 1, 5, 0, 12, 0, 24, 72, 217, 33, &kSteerLabel, &kSteerHelp},
    {kControlNumberField, 2, 1, 3, 2, 6, 0, 12, 0, 24, 160, 161, 57, &kTrackLabel, &kTrackHelp},
    {kControlNumberField, 3, 2, 4, 3, 7, 0, 12, 0, 24, 232, 161, 57, &kSpeedLabel, &kSpeedHelp},
    {kControlNumberField, 4, 3, 4, 4, 8, 0, 12, 0, 24, 304, 161, 57, &kAltitudeLabel, &kAltitudeHelp},
    {kControlPushButton, 5, 5, 6, 1, 5, 0, 12, 0, 264, 72, 257, 33, &kWaypointLabel, &kWaypointHelp},
    {kControlPositionField, 6, 5, 7, 2, 6, 0, 12, 0, 288, 160, 209, 57, &kZoneLabel, &kPositionHelp},
    {kControlPositionField, 7, 6, 8, 3, 7, 1, 12, 0, 288, 232, 209, 57, &kEastingLabel, &kPositionHelp},
    {kControlPositionField, 8, 7, 9, 4, 8, 2, 12, 0, 288, 304, 209, 57, &kNorthingLabel, &kPositionHelp},
    {kControlListBox, 9, 8, 9, 4, 9, 0, 12, 0, 288, 376, 209, 57, &kHemisphereLabel, &kPositionHelp},
    {kControlStaticText, 11, -1, -1, -1, -1, 0, 12, 0, 200, 192, 41, 25, &kMagLabel, nullptr},
    {kControlGroupFrame, 12, -1, -1, -1, -1, 0, 12, 0, 264, 128, 265, 329, &kStartLabel, nullptr},
    {kControlStaticText, 13, -1, -1, -1, -1, 0, 12, 0, 200, 264, 41, 25, &kMphLabel, nullptr},
    {kControlStaticText, 14, -1, -1, -1, -1, 0, 12, 0, 200, 336, 41, 25, &kFtLabel, nullptr},
    {kControlTitleRecord, 10, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, &kTitle, nullptr},
};

// Track is control 0 and speed is control 1 here, unlike in eSimulatorControl, so Paint must not
// use kTrack and kSpeed.
constexpr tControlRecord kSteeringRecords[] = {
    {kControlNumberField, 0, -1, -1, -1, -1, 0, 12, 0, 3, 2, 65, 53, &kTrackLabel, nullptr},
    {kControlNumberField, 1, -1, -1, -1, -1, 0, 12, 0, 107, 2, 65, 53, &kSpeedLabel, nullptr},
    {kControlTitleRecord, 2, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, &kEmpty, nullptr},
};

double DistanceFactorOf(const tUnitSettings& units)
{
    return DistanceFactor(UnitChoice(units, kSettingDistance));
}

// Altitude is stored in feet. With metres chosen, 1000 ft times 0.3048 is 304.8, which the page
// rounds to 305.
double AltitudeFactorOf(const tUnitSettings& units)
{
    return UnitChoice(units, kSettingAltitude) == kAltitudeMetres ? 0.3048 : 1.0;
}

bool Magnetic(const tUnitSettings& units)
{
    return UnitChoice(units, kSettingHeading) == 1;
}

// A magnetic model for the unit's UTC clock at position.
tMagneticModel ModelAt(const tLatLon& position)
{
    // The difference between true and magnetic north depends on both date and place, so the model
    // gets both before it converts a course.
    tMagneticModel model;
    model.SetTime(static_cast<int32_t>(ReadClocks().utc.ToSeconds()));
    (void)model.SetPosition(position);
    return model;
}

// Converts to the user's unit, rounds and caps at 999. With a factor of 1.852, 10 knots become
// 18.52 and show as 19.
int32_t ShownSpeed(double knots, const tUnitSettings& units)
{
    return std::min(RoundDouble(knots * DistanceFactorOf(units)), 999);
}

// Brings any angle into 0 to 359. The remainder is taken after rounding, so 359.6 becomes 360 and
// then 0. C++ keeps the sign of a remainder, so -90 needs the added 360 to give 270.
int32_t WholeDegrees(double radians)
{
    int32_t d = RoundDouble(radians * kDegreesPerRadian) % 360;
    if (d < 0) d += 360;
    return d;
}

// The count is the number of steps already made during this key press: the first five steps are 1,
// the next five 10, and later ones 50.
int32_t SpeedStep(int32_t count)
{
    return count < 5 ? 1 : count < 10 ? 10 : 50;
}

// Grows more gently than SpeedStep, by 1, then 2, then 5 degrees, at the same counts.
int32_t CourseStep(int32_t count)
{
    return count < 5 ? 1 : count < 10 ? 2 : 5;
}

// The waypoint chooser's answer: the chosen item's position becomes the
// starting position.
void StartChosen(tWindow& opener, const tMercatorPoint& position, const tString& /*name*/)
{
    // The lambda holds position by reference, so it is valid only while this call runs and must
    // not be kept for later.
    AnswerChooser<tGpsSimulatorPage>(opener,
                                     [&](tGpsSimulatorPage& page) { page.TakeStartPosition(MercatorToLatLon(position)); });
}

}  // namespace

// Moves to the next multiple of the step, so a larger step first lands on a round number: with
// step 10, 47 goes to 50 and then 60. With step 50, 980 would reach 1000 and is held at 999.
int32_t SteerSpeedUp(int32_t shown, int32_t count)
{
    const int32_t step = SpeedStep(count);
    return std::min(shown + (step - shown % step), 999);
}

// Drops to the multiple below, or by a whole step when already on one: with step 10, 47 goes to 40
// and then 30. From 0 the result would be negative and is clamped to 0.
int32_t SteerSpeedDown(int32_t shown, int32_t count)
{
    const int32_t step = SpeedStep(count);
    const int32_t rest = shown % step;
    return std::clamp(shown - (rest != 0 ? rest : step), 0, 999);
}

// Adds or subtracts the step without aligning to multiples, then wraps once: 359 plus 2 gives 1,
// and 1 minus 2 gives 359. One correction is enough because the step is at most 5 and callers pass
// about one turn.
int32_t SteerCourse(int32_t degrees, int32_t count, bool right)
{
    const int32_t step = CourseStep(count);
    int32_t d = right ? degrees + step : degrees - step;
    if (d >= 360) d -= 360;
    if (d < 0) d += 360;
    return d;
}

// ---- "GPS Simulator" ------------------------------------------------------------------------

tGpsSimulatorPage::tGpsSimulatorPage(const tPageArgs& args)
    : tWindow(args, args.position, tPageSize{537, 464}, 0)
{
}

void tGpsSimulatorPage::SetUp()
{
    mControls.Build(*this, 15, MakePageDefinition(kRecords));
}

void tGpsSimulatorPage::Fill()
{
    tGpsClient().LoadSimulatorSettings(settings);
    units = LoadUnitSettings();
    coordinates = LoadCoordinateSettings();
    {
        const tNavPageReadings r = ReadNavPageReadings();
        // While the stored simulator is off and a real fix is present, the page offers the actual
        // course as the start, in place of the last simulated one.
        if (r.fixValid != 0 && r.simulating == 0 && settings.on == 0) settings.course = r.course;
        settings.position = r.position;
    }
    double course = settings.course;
    // Only the local copy becomes magnetic; settings.course stays true. The position must already
    // be set, since the model uses it.
    if (Magnetic(units)) course = ModelAt(settings.position).TrueToMagnetic(course);
    int32_t track = RoundDouble(course * kDegreesPerRadian);
    // Rounding can give 360, and a negative course is possible; both end in 0 to 359. For example,
    // 360 becomes 0 and -90 becomes 270.
    track = ((track % 360) + 360) % 360;
    const int32_t speed = ShownSpeed(settings.speed, units);
    const int32_t altitude = std::min(RoundDouble(settings.altitude * AltitudeFactorOf(units)), 99999);
    struct tNumber {
        int16_t index;
        int32_t maximum;
        int32_t value;
    };
    for (const tNumber& n : {tNumber{kTrack, 399, track}, tNumber{kSpeed, 999, speed},
                             tNumber{kAltitude, 99999, altitude}}) {
        if (auto* f = dynamic_cast<tNumberField*>(ControlAt(n.index))) {
            f->SetNumberFormat(0, n.maximum, 0, false);
            f->SetInt(n.value);
        }
    }
    if (auto* c = dynamic_cast<tCheckBox*>(ControlAt(kOn))) c->checked = settings.on != 0 ? 1 : 0;

    // ShowStartPosition formats with this context and Close parses the fields with it, so it has
    // to be ready before the position is shown. A format without a grid uses row 0.
    context = MakePositionFormatContext(coordinates, kMapFixInches, language);
    int32_t grid = 0;
    context.gridRow = GridIndexFromFormat(context.format, grid) ? grid : 0;
    ShowStartPosition(settings.position);
    const int32_t distance = UnitChoice(units, kSettingDistance);
    if (tControl* c = ControlAt(kTrackUnit)) c->SetLabel(LanguageText(Magnetic(units) ? &kMagLabel : &kTrueLabel, language));
    if (tControl* c = ControlAt(kSpeedUnit)) c->SetLabel(UnitName(kUnitsSpeed, distance, language));
    if (tControl* c = ControlAt(kAltitudeUnit)) {
        c->SetLabel(tString(UnitChoice(units, kSettingAltitude) == kAltitudeMetres ? "m" : "ft"));
    }
}

void tGpsSimulatorPage::ShowStartPosition(const tLatLon& position)
{
    ShowPositionFields(*this, {{kZone, kEasting, kNorthing}, kHemisphere}, context, position);
}

void tGpsSimulatorPage::OnControlChanged(int16_t index)
{
    // Lets Close leave an untouched course alone, so it is not replaced by the whole degrees
    // shown.
    if (index == kTrack) trackChanged = 1;
    if (index >= kZone && index <= kHemisphere) startChanged = 1;
}

void tGpsSimulatorPage::OnControlClicked(int16_t index)
{
    if (index == kSteer) {
        // Must be set before Close, which then turns the simulator on whatever the check box says
        // and opens the pop-up at its end.
        steeringRequested = 1;
        Close();
        MenuServerCloseAllMenus(ownerMailbox);
        return;
    }
    if (index == kStartWaypoint) OpenFindChooser(*this, StartChooserArgs(), 1);
}

tPageOpenArgs tGpsSimulatorPage::StartChooserArgs()
{
    return PositionChooserArgs(*this, kSetStartLabel, kSetStartHelp, StartChosen);
}

// Called with the waypoint chooser's answer. It marks the start as changed itself, as typing in a
// field would. The fields matter most here, because Close parses the position from them and
// overwrites settings.position.
void tGpsSimulatorPage::TakeStartPosition(const tLatLon& position)
{
    settings.position = position;
    ShowStartPosition(position);
    startChanged = 1;
    RequestRepaint();
}

void tGpsSimulatorPage::OnChildResult(int16_t result)
{
    // Goes straight to the base Close, so result 2 leaves the page without checking or saving the
    // entries. Any other result keeps the page open.
    if (result == 2) tWindow::Close();
}

void tGpsSimulatorPage::Close()
{
    if (closeRequested != 0) return;
    const auto* onBox = dynamic_cast<tCheckBox*>(ControlAt(kOn));
    const uint8_t on = ((onBox != nullptr && onBox->checked != 0) || steeringRequested != 0) ? 1 : 0;

    // The starting position from the three fields.
    tString lines[3];
    for (int16_t i = 0; i < 3; ++i) {
        if (auto* f = dynamic_cast<tEntryField*>(ControlAt(kZone + i))) lines[i] = f->GetText();
    }
    // Shows the error and leaves the page open, since the base Close has not run yet. The steering
    // request is dropped so that a later ordinary close does not switch the simulator on or open
    // the pop-up.
    auto refuse = [&](const tLanguageText* text) {
        refusal = LanguageText(text, language);
        steeringRequested = 0;
        (void)tMessageWindow::Show(tSharedRef<tWindow>(this), LanguageText(&kErrorTitle, language), refusal,
                                   kIconError, 0, 0, 1, LanguageText(&kChange, language),
                                   LanguageText(&kCancel, language), tString(), tString(), 0);
    };
    // A dash marks a place not yet filled in. Mercator metres are exempt because a coordinate
    // there can be negative, with a real minus sign.
    if (context.format != kFormatMercatorMetres) {
        for (const tString& line : lines) {
            for (int32_t k = 0; k < line.Length(); ++k) {
                if (line.CharAt(k)->page == 0 && line.CharAt(k)->code == '-') {
                    refuse(&kIncomplete);
                    return;
                }
            }
        }
    }
    uint8_t hemisphere = 1;
    if (auto* list = dynamic_cast<tListBox*>(ControlAt(kHemisphere))) hemisphere = list->GetSelection() == 1 ? 0 : 1;
    tLatLon start;
    if (ParsePosition(context, start, lines[0], lines[1], lines[2], hemisphere) != 0) {
        refuse(&kInvalid);
        return;
    }
    refusal = tString();

    tGpsClient gps;
    tGpsSimulatorSettings stored;
    // Read again to learn whether the simulator was running before this close; settings.on is
    // about to take the new value.
    gps.LoadSimulatorSettings(stored);
    settings.position = start;
    if (stored.on == 0) settings.selfDriven = 0;
    // When a running simulator gets a new start, the record is first saved as off and then, at the
    // end, as on, so the new position comes with a fresh switch-on.
    if (startChanged != 0 && stored.on != 0 && on != 0) {
        settings.selfDriven = 1;
        tGpsSimulatorSettings off = settings;
        off.on = 0;
        gps.SaveSimulatorSettings(off);
    }
    if (trackChanged != 0) {
        settings.selfDriven = 1;
        tNavigationClient().SetLegHold(0);
        double course = 0.0;
        if (auto* f = dynamic_cast<tNumberField*>(ControlAt(kTrack))) course = f->GetInt() * kRadiansPerDegree;
        // Undoes the conversion made in Fill, but with the newly entered start, since that is
        // where the simulation will be.
        if (Magnetic(units)) course = ModelAt(start).MagneticToTrue(course);
        settings.course = course;
    } else if (stored.on == 0) {
        // Reached when the track was not touched and the simulator was off: the leg hold is set
        // unless navigation is already under way. A typed track releases it instead.
        if (ReadNavPageReadings().navigating == 0) tNavigationClient().SetLegHold(1);
    }
    if (auto* f = dynamic_cast<tNumberField*>(ControlAt(kSpeed))) {
        // Read back whether or not it was touched, so the stored speed takes the precision shown:
        // 18 with a factor of 1.852 is stored as about 9.72 knots.
        settings.speed = f->GetInt() / DistanceFactorOf(units);
    }
    if (auto* f = dynamic_cast<tNumberField*>(ControlAt(kAltitude))) {
        settings.altitude = f->GetInt() / AltitudeFactorOf(units);
    }
    settings.on = on;
    // Turning the simulator off also removes what depends on it: the steering pop-up, and the
    // sonar source's flag for driving the simulator. The sonar record is written only if that
    // source was on and driving.
    if (on == 0) {
        tGroupManagerClient().ClosePopup(kSteeringPopup);
        tSonarClient sonar;
        tSonarSourceRecord source;
        sonar.LoadSonarSource(source);
        if (source.sourceOn != 0 && source.driveGpsSimulator != 0) {
            source.driveGpsSimulator = 0;
            sonar.StoreSonarSource(source);
        }
    }
    gps.SaveSimulatorSettings(settings);
    tWindow::Close();
    // Opened after the save, because the pop-up works from the stored record.
    if (steeringRequested != 0) tGroupManagerClient().OpenPopup(kSteeringPopup);
}

// ---- steering pop-up ------------------------------------------------------------------------

tSimulatorSteeringPage::tSimulatorSteeringPage(const tPageArgs& args)
    : tWindow(args, tScreenPoint{static_cast<int16_t>(640 - 195), 0}, tPageSize{195, 58}, 0)
{
}

void tSimulatorSteeringPage::SetUp()
{
    controls = mControls;
    neighbours = nullptr;
    // Counts the two number fields; the table's third record is the title.
    controlCount = 2;
    BuildControls(MakePageDefinition(kSteeringRecords));
}

void tSimulatorSteeringPage::Fill()
{
    // Neither field takes the focus, as the arrow keys step the values instead of moving between
    // controls.
    focusIndex = -1;
    units = LoadUnitSettings();
}

void tSimulatorSteeringPage::Update()
{
    units = LoadUnitSettings();
}

// Steps the number the user sees and converts it back, so round values are round in the chosen
// unit. With a factor of 1.852, 10 knots show as 19, and one step up stores 20 / 1.852, about
// 10.8. The count goes up after use and stops at 10, where the largest step is already reached.
void tSimulatorSteeringPage::StepSpeed(bool up)
{
    tGpsClient gps;
    tGpsSimulatorSettings s;
    gps.LoadSimulatorSettings(s);
    const int32_t shown = ShownSpeed(s.speed, units);
    const int32_t next = up ? SteerSpeedUp(shown, speedCount) : SteerSpeedDown(shown, speedCount);
    s.speed = next / DistanceFactorOf(units);
    s.selfDriven = 1;
    gps.SaveSimulatorSettings(s);
    RequestRepaint();
    if (speedCount < 10) ++speedCount;
}

void tSimulatorSteeringPage::StepCourse(bool right)
{
    // A course steered by hand replaces the one from navigation, so the leg hold is released
    // first, as Close does for a typed track.
    tNavigationClient().SetLegHold(0);
    tGpsClient gps;
    tGpsSimulatorSettings s;
    gps.LoadSimulatorSettings(s);
    // Steps in true degrees even when the pop-up shows magnetic ones. A course of 89.6 rounds to
    // 90, and one step right stores 91.
    const int32_t degrees = SteerCourse(RoundDouble(s.course * kDegreesPerRadian), courseCount, right);
    s.course = degrees * kRadiansPerDegree;
    s.selfDriven = 1;
    gps.SaveSimulatorSettings(s);
    RequestRepaint();
    if (courseCount < 10) ++courseCount;
}

void tSimulatorSteeringPage::OnUpKey(uint8_t pressed)
{
    if (pressed != 0) {
        StepSpeed(true);
    } else {
        // Releasing the key ends the run, so the next press starts again with steps of 1.
        // OnDownKey shares this count.
        speedCount = 0;
    }
}

void tSimulatorSteeringPage::OnDownKey(uint8_t pressed)
{
    if (pressed != 0) {
        StepSpeed(false);
    } else {
        speedCount = 0;
    }
}

void tSimulatorSteeringPage::OnRightKey(uint8_t pressed)
{
    if (pressed != 0) {
        StepCourse(true);
    } else {
        courseCount = 0;
    }
}

void tSimulatorSteeringPage::OnLeftKey(uint8_t pressed)
{
    if (pressed != 0) {
        StepCourse(false);
    } else {
        courseCount = 0;
    }
}

void tSimulatorSteeringPage::Paint()
{
    if (paintSuppressed != 0 || !view) return;
    tGpsSimulatorSettings s;
    tGpsClient().LoadSimulatorSettings(s);
    double course = s.course;
    if (Magnetic(units)) {
        // Converts at the position being reported now, so the magnetic course follows the
        // simulated movement.
        course = ModelAt(ReadNavPageReadings().position).TrueToMagnetic(course);
    }
    // The fields get their values before the base Paint, which draws them; the arrow icons come
    // afterwards, placed relative to the window's own x and y.
    if (auto* f = dynamic_cast<tNumberField*>(ControlAt(1))) f->SetInt(ShownSpeed(s.speed, units));
    if (auto* f = dynamic_cast<tNumberField*>(ControlAt(0))) f->SetInt(WholeDegrees(course));
    tWindow::Paint();
    tView& v = *view;
    v.DrawIcon(x + 73, y + 34, 23, false, false);
    v.DrawIcon(x + 85, y + 34, 22, false, false);
    v.DrawIcon(x + 177, y + 31, 20, false, false);
    v.DrawIcon(x + 177, y + 42, 21, false, false);
}
