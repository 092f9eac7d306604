/*
 * Lets the user place a waypoint at a distance and bearing from a reference point and passes the
 * result to the edit page. Fill loads the settings and picks the starting reference, and
 * SetReference replaces it when the chooser answers. A new reference or a change in a number field
 * runs Recompute, which reads the fields, calls ProjectWaypointPosition and stores the point in
 * projected. A click on Project uses that stored point without computing again, so code that
 * alters an input has to end in Recompute.
 */
#include "plotter/pages/waypoint_project_page.h"

#include <cmath>

#include "dataitems/data_item_units.h"
#include "dataitems/pages/overlay_edit.h"
#include "events/event_generator.h"
#include "position/navigation/navigation_follower.h"
#include "plotter/pages/waypoint_edit_page.h"
#include "plotter/pages/waypoint_new_page.h"
#include "plotter/waypoint_creation.h"
#include "position/geodesy/magnetic_model.h"
#include "position/geodesy/position_text.h"
#include "search/pages/find_pages.h"
#include "ui/controls/entry_field.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageId kProjectPageId{kPageGroupMenu, 2021};
constexpr tPageSize kProjectPageSize{521, 361};
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr int32_t kPositionFont = 29;
constexpr int32_t kMaxBearing = 399;
constexpr int32_t kMaxDistance = 9999;

constexpr tLanguageText kTitleText = {{"Project Waypoint"}};
constexpr tLanguageText kProjectText = {{"Project"}};
constexpr tLanguageText kProjectHelp = {
    {"Projects a new waypoint from the reference waypoint using the distance and bearing."}};
constexpr tLanguageText kDistanceText = {{"Distance"}};
constexpr tLanguageText kDistanceHelp = {{"Sets the distance away from the reference waypoint."}};
constexpr tLanguageText kBearingText = {{"Bearing"}};
constexpr tLanguageText kBearingHelp = {{"Sets the bearing from the reference waypoint."}};
constexpr tLanguageText kReferenceText = {{"Choose Reference"}};
constexpr tLanguageText kReferenceHelp = {
    {"Brings up the waypoint selection window to select the reference waypoint."}};
constexpr tLanguageText kMagText = {{"mag"}};
constexpr tLanguageText kTrueText = {{"true"}};
// Starting captions of the position lines. Fill writes a position or placeholder text over them
// before it returns.
constexpr tLanguageText kOne = {{"1"}};
constexpr tLanguageText kTwo = {{"2"}};
constexpr tLanguageText kThree = {{"3"}};
constexpr tLanguageText kEmpty = {{""}};
constexpr tLanguageText kReferenceFrameText = {{"Reference Position"}};
constexpr tLanguageText kProjectedFrameText = {{"Projected Position"}};
constexpr tLanguageText kNoReference = {{"You have not chosen a waypoint to project from."}};
// Indexed directly by the kSettingDistance choice, so the order must match that setting's values:
// 0 is mi, 1 is nm and 2 is km.
constexpr tLanguageText kUnitNames[3] = {{{"mi"}}, {{"nm"}}, {{"km"}}};
constexpr tLanguageText kSetReferenceText = {{"Set Reference"}};
constexpr tLanguageText kSetReferenceHelp = {{"Selects the reference waypoint for waypoint projection."}};

using P = tProjectWaypointPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlPushButton, P::kProject, 0, 1, 0, 3, 0, 12, 0, 24, 40, 209, 33, &kProjectText, &kProjectHelp},
    {kControlNumberField, P::kDistance, 0, 2, 1, 3, 0, 12, 0, 24, 96, 145, 57, &kDistanceText, &kDistanceHelp},
    {kControlNumberField, P::kBearing, 1, 2, 2, 3, 0, 12, 0, 24, 168, 145, 57, &kBearingText, &kBearingHelp},
    {kControlPushButton, P::kChooseReference, 3, 1, 0, 3, 0, 12, 0, 272, 40, 233, 33, &kReferenceText, &kReferenceHelp},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTitleText, nullptr},
    {kControlStaticText, P::kBearingUnit, -1, -1, -1, -1, 0, 12, 0, 176, 200, 41, 25, &kMagText, nullptr},
    {kControlStaticText, P::kDistanceUnit, -1, -1, -1, -1, 0, 12, 0, 176, 128, 41, 25, &kMagText, nullptr},
    {kControlStaticText, P::kProjected3, -1, -1, -1, -1, 0, 12, 0, 288, 312, 193, 25, &kEmpty, nullptr},
    {kControlStaticText, P::kProjected2, -1, -1, -1, -1, 0, 12, 0, 288, 288, 193, 25, &kTwo, nullptr},
    {kControlStaticText, P::kProjected1, -1, -1, -1, -1, 0, 12, 0, 288, 264, 193, 25, &kOne, nullptr},
    {kControlGroupFrame, P::kProjectedFrame, -1, -1, -1, -1, 0, 12, 0, 272, 232, 233, 113, &kProjectedFrameText, nullptr},
    {kControlStaticText, P::kReference3, -1, -1, -1, -1, 0, 12, 0, 288, 176, 193, 25, &kThree, nullptr},
    {kControlStaticText, P::kReference2, -1, -1, -1, -1, 0, 12, 0, 288, 152, 193, 25, &kTwo, nullptr},
    {kControlStaticText, P::kReference1, -1, -1, -1, -1, 0, 12, 0, 288, 128, 193, 25, &kOne, nullptr},
    {kControlGroupFrame, P::kReferenceFrame, -1, -1, -1, -1, 0, 12, 0, 272, 96, 233, 113, &kReferenceFrameText, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

// The chooser's answer: the chosen item's position becomes the reference.
void ReferenceChosen(tWindow& opener, const tMercatorPoint& position, const tString& /*name*/)
{
    // The item's name is ignored because the page keeps only the point. SetReference also
    // refreshes both position blocks.
    AnswerChooser<tProjectWaypointPage>(opener, [&](tProjectWaypointPage& page) { page.SetReference(position); });
}

}  // namespace

// Works in latitude and longitude between two Mercator conversions, with the distance in nautical
// miles and the bearing in radians from true north.
tMercatorPoint ProjectWaypointPosition(const tMercatorPoint& reference, double distance, int32_t distanceUnit,
                                       int32_t bearingDegrees, bool magnetic, double variation)
{
    // The factor is the number of chosen units in one nautical mile, so 18.52 km become 10 nm.
    const double nm = distance / DistanceFactor(distanceUnit);
    // Entries of 360 to 399 degrees turn once more round: the bearing is
    // brought into one turn before the great circle is followed.
    constexpr double kTurn = 2.0 * 3.14159265358979323846;
    // An entry of 370 degrees with no variation comes out as 10 degrees.
    double bearing = std::fmod(bearingDegrees * kRadiansPerDegree + (magnetic ? variation : 0.0), kTurn);
    // fmod keeps the sign of its first argument, so a westerly variation can leave a negative
    // angle: 5 degrees with a variation of -10 gives -5, which one added turn makes 355.
    if (bearing < 0.0) bearing += kTurn;
    tLatLon position = MercatorToLatLon(reference);
    // ProjectLatLon changes position in place: it holds the reference before the call and the
    // projected point after it.
    ProjectLatLon(position, nm, bearing);
    return LatLonToMercator(position);
}

void OpenProjectWaypoint(tWindow& opener, const tPageOpenArgs& args)
{
    OpenWaypointPage<tProjectWaypointPage>(opener, args);
}

tProjectWaypointPage::tProjectWaypointPage(const tSharedRef<tWindow>& opener, const tPageOpenArgs& args)
    : tWindow(opener, kProjectPageId, tScreenPoint{0, 0}, kProjectPageSize, 1), openArgs(args)
{
}

tProjectWaypointPage::~tProjectWaypointPage() = default;

void tProjectWaypointPage::SetUp()
{
    // Build has to come first, because the frames whose font is shared below are looked up among
    // the controls it makes.
    mControls.Build(*this, kControlCount, kDefinition);
    // The two position frames side by side: their captions in one size,
    // the one the longer needed.
    ShareSmallestFont({ControlAt(kReferenceFrame), ControlAt(kProjectedFrame)});
}

// Formats and units are loaded first because SetReference and Recompute read them. The reference
// is chosen last, when the number fields already hold their zero values, and that step fills the
// position lines.
void tProjectWaypointPage::Fill()
{
    positionFormat = MakePositionFormatContext(LoadCoordinateSettings(), kMapFixInches, language);
    units = LoadUnitSettings();
    if (auto* bearing = ControlAs<tNumberField>(ControlAt(kBearing), kControlNumberField)) {
        bearing->SetNumberFormat(0, kMaxBearing, 0, false);
        bearing->SetInt(0);
    }
    if (auto* distance = ControlAs<tNumberField>(ControlAt(kDistance), kControlNumberField)) {
        distance->SetNumberFormat(0, kMaxDistance, 2, false);
        distance->SetFloat(0.0F);
    }
    // Heading choice 1 means magnetic. Recompute makes the same test, so the label and the
    // calculation must change together.
    const bool magnetic = UnitChoice(units, kSettingHeading) == 1;
    if (tControl* c = ControlAt(kBearingUnit)) c->SetLabel(LanguageText(magnetic ? &kMagText : &kTrueText, language));
    if (tControl* c = ControlAt(kDistanceUnit)) {
        c->SetLabel(LanguageText(&kUnitNames[UnitChoice(units, kSettingDistance)], language));
    }
    for (int16_t i : {kProjected1, kProjected2, kProjected3, kReference1, kReference2, kReference3}) {
        if (tControl* c = ControlAt(i)) c->SetFont(kPositionFont);
    }
    // The position is copied while the mutex is held and used after its release, so formatting and
    // label updates do not keep other users of the event generator waiting.
    bool found = false;
    tMercatorPoint position;
    {
        tMutexGuard generator(tEventGenerator::The().Mutex());
        // A shown cursor takes precedence over the boat. The cursor is already a Mercator point,
        // while the follower's position is latitude and longitude and needs converting.
        if (tEventGenerator::The().cursorShown) {
            position = tEventGenerator::The().cursor;
            found = true;
        } else {
            // The follower's fields are under the same (recursive) mutex.
            const tNavigationFollower& follower = tNavigationFollower::The();
            if (follower.current.valid != 0) {
                position = LatLonToMercator(follower.current.position);
                found = true;
            }
        }
    }
    if (found) {
        SetReference(position);
    } else {
        Recompute();
    }
}

// Takes the three indices one by one because the enum runs backwards: kReference1 is 13 and
// kReference3 is 11, so counting up from the first line would reach the frame at 14. A control
// that is not found is skipped.
void tProjectWaypointPage::WriteLines(int16_t first, int16_t second, int16_t third, const tString lines[3])
{
    const int16_t order[3] = {first, second, third};
    for (int32_t n = 0; n < 3; ++n) {
        if (tControl* c = ControlAt(order[n])) c->SetLabel(lines[n]);
    }
}

void tProjectWaypointPage::SetReference(const tMercatorPoint& position)
{
    reference = position;
    // Must be set before Recompute runs, which would otherwise write placeholders over the
    // reference lines filled in here.
    hasReference = true;
    tString lines[3];
    bool north = true;
    (void)FormatPosition(positionFormat, MercatorToLatLon(position), lines[0], lines[1], lines[2], north, ' ',
                         kFormatOfContext);
    WriteLines(kReference1, kReference2, kReference3, lines);
    Recompute();
}

void tProjectWaypointPage::Recompute()
{
    tString lines[3];
    // With no reference both blocks show placeholders and projected is left untouched, which is
    // why OnControlClicked tests hasReference before using it.
    if (!hasReference) {
        FormatPositionPlaceholder(positionFormat, lines[0], lines[1], lines[2]);
        WriteLines(kReference1, kReference2, kReference3, lines);
        WriteLines(kProjected1, kProjected2, kProjected3, lines);
        RequestRepaint();
        return;
    }
    // Both values stay 0 if their field cannot be found. The distance is read through its text as
    // a float, the bearing as whole degrees.
    double distance = 0.0;
    int32_t bearing = 0;
    if (auto* d = ControlAs<tNumberField>(ControlAt(kDistance), kControlNumberField)) distance = d->GetText().ToFloat();
    if (auto* b = ControlAs<tNumberField>(ControlAt(kBearing), kControlNumberField)) bearing = b->GetInt();
    const bool magnetic = UnitChoice(units, kSettingHeading) == 1;
    double variation = 0.0;
    // Variation depends on place and date, so the model gets the present time and the reference
    // position, where the bearing is taken. For true bearings the model is not used and the
    // variation stays 0.
    if (magnetic) {
        tMagneticModel model;
        model.SetTime(WaypointTimeNow());
        (void)model.SetPosition(MercatorToLatLon(reference));
        variation = model.Variation();
    }
    projected = ProjectWaypointPosition(reference, distance, UnitChoice(units, kSettingDistance), bearing, magnetic,
                                        variation);
    bool north = true;
    (void)FormatPosition(positionFormat, MercatorToLatLon(projected), lines[0], lines[1], lines[2], north, ' ',
                         kFormatOfContext);
    WriteLines(kProjected1, kProjected2, kProjected3, lines);
    RequestRepaint();
}

void tProjectWaypointPage::OnControlChanged(int16_t index)
{
    // Only these two fields feed the calculation.
    if (index == kDistance || index == kBearing) Recompute();
}

void tProjectWaypointPage::OnControlClicked(int16_t index)
{
    // This click only opens the chooser. The new reference arrives later through ReferenceChosen,
    // so nothing is recomputed here.
    if (index == kChooseReference) {
        // The chooser's own New Waypoint page may not project again.
        OpenFindChooser(*this, ReferenceChooserArgs(), 0);
        return;
    }
    if (index != kProject) return;
    // Without a reference there is no computed point to hand on, so the page shows a message and
    // stays open.
    if (!hasReference) {
        ShowWaypointError(*this, kNoReference);
        return;
    }
    // Closing first lets the edit page open over the opener in this page's place; this page serves
    // as the opener only when it has none. Members are still read after Close, so the object must
    // outlive that call.
    Close();
    OpenEditWaypointFrom(opener ? *opener : *this, PreparedWaypoint(projected, kNoWaypointAltitude), openArgs);
}

tPageOpenArgs tProjectWaypointPage::ReferenceChooserArgs()
{
    // ReferenceChosen is the callback that brings the chosen position back to SetReference.
    return PositionChooserArgs(*this, kSetReferenceText, kSetReferenceHelp, ReferenceChosen);
}
