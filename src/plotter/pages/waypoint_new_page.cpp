/*
 * Asks where a new waypoint's position should come from and passes control to the page that
 * finishes the job. Fill disables the choices that are unavailable and marks the last used source;
 * a click on Create reads the marked button back, closes this page and opens the follow-on page
 * for that source. The opener's arguments travel through unchanged, so the follow-on page gets
 * them as this page did. The cursor and the boat's position are read under the event generator's
 * mutex.
 */
#include "plotter/pages/waypoint_new_page.h"

#include <cmath>

#include "dataitems/pages/overlay_edit.h"
#include "events/event_generator.h"
#include "position/navigation/navigation_follower.h"
#include "plotter/pages/waypoint_average_page.h"
#include "plotter/pages/waypoint_edit_page.h"
#include "plotter/pages/waypoint_project_page.h"
#include "plotter/waypoint_creation.h"
#include "ui/controls/radio_button.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageId kNewPageId{kPageGroupMenu, 2003};
constexpr tPageSize kNewPageSize{433, 249};
// Sources are numbered from 0 to 4, and source s belongs to the control at kFirstChoice + s, so
// the radio button records have to stay in source order.
constexpr int32_t kSourceCount = 5;

constexpr tLanguageText kTitleText = {{"New Waypoint"}};
constexpr tLanguageText kCreateText = {{"Create"}};
constexpr tLanguageText kCreateHelp = {{"Create the new waypoint."}};
constexpr tLanguageText kCurrentText = {{"Current Position"}};
constexpr tLanguageText kCurrentHelp = {{"Create a new waypoint at the current position."}};
constexpr tLanguageText kCursorText = {{"Cursor Position"}};
constexpr tLanguageText kCursorHelp = {{"Create a new waypoint at the map cursor position."}};
constexpr tLanguageText kEnteredText = {{"Entered Position"}};
constexpr tLanguageText kEnteredHelp = {{"Enter a position for the new waypoint."}};
constexpr tLanguageText kAverageText = {{"Average Position"}};
constexpr tLanguageText kAverageHelp = {
    {"Average the current position over a period of time to create a new waypoint."}};
constexpr tLanguageText kProjectedText = {{"Projected Position"}};
constexpr tLanguageText kProjectedHelp = {
    {"Create a new waypoint at some distance and bearing from another waypoint."}};
constexpr tLanguageText kFrameText = {{"Create Waypoint From"}};
constexpr tLanguageText kNoPosition = {{"The current position has not yet been acquired."}};
constexpr tLanguageText kAlreadyProjecting = {{"You are already projecting a waypoint."}};

using P = tNewWaypointPage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlPushButton, P::kCreate, 0, 2, 1, 0, 0, 12, 0, 304, 40, 105, 33, &kCreateText, &kCreateHelp},
    {kControlRadioButton, 1, 1, 2, 1, 0, 0, 12, 0, 40, 64, 225, 25, &kCurrentText, &kCurrentHelp},
    {kControlRadioButton, 2, 1, 3, 2, 0, 0, 12, 0, 40, 96, 233, 25, &kCursorText, &kCursorHelp},
    {kControlRadioButton, 3, 2, 4, 3, 0, 0, 12, 0, 40, 128, 217, 25, &kEnteredText, &kEnteredHelp},
    {kControlRadioButton, 4, 3, 5, 4, 0, 0, 12, 0, 40, 160, 233, 25, &kAverageText, &kAverageHelp},
    {kControlRadioButton, 5, 4, 5, 5, 0, 0, 12, 0, 40, 192, 217, 25, &kProjectedText, &kProjectedHelp},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTitleText, nullptr},
    {kControlGroupFrame, P::kFrame, -1, -1, -1, -1, 0, 12, 0, 16, 32, 273, 201, &kFrameText, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

}  // namespace

// Hands out a reference to a function static, so the choice outlives the page, and assigning
// through the result changes what the next opening starts with.
int32_t& LastWaypointSource()
{
    static int32_t source = kSourceCurrent;
    return source;
}

// Fields other than position, altitude and creation time keep the record's defaults. A caller
// without an altitude passes kNoWaypointAltitude.
tWaypointRecord PreparedWaypoint(const tMercatorPoint& position, int32_t altitude)
{
    tWaypointRecord record;
    record.position = position;
    record.altitude = altitude;
    record.created = WaypointTimeNow();
    return record;
}

void OpenNewWaypoint(tWindow& opener, const tPageOpenArgs& args, bool projectingAllowed)
{
    OpenWaypointPage<tNewWaypointPage>(opener, args, projectingAllowed);
}

tNewWaypointPage::tNewWaypointPage(const tSharedRef<tWindow>& opener, const tPageOpenArgs& args, bool projecting)
    : tWindow(opener, kNewPageId, tScreenPoint{0, 0}, kNewPageSize, 1), openArgs(args), projectingAllowed(projecting)
{
}

tNewWaypointPage::~tNewWaypointPage() = default;

void tNewWaypointPage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

// Checks one button and clears the others in the same pass; a source outside 0 to 4 would clear
// all of them. Repainting is left to the caller.
void tNewWaypointPage::Mark(int32_t source)
{
    for (int32_t s = 0; s < kSourceCount; ++s) {
        if (auto* choice = ControlAs<tRadioButton>(ControlAt(kFirstChoice + s), kControlRadioButton)) {
            choice->checked = s == source ? 1 : 0;
        }
    }
}

// Falls back to the current position when no button is checked, so Create gets a usable source.
int32_t tNewWaypointPage::MarkedSource()
{
    for (int32_t s = 0; s < kSourceCount; ++s) {
        const auto* choice = ControlAs<tRadioButton>(ControlAt(kFirstChoice + s), kControlRadioButton);
        if (choice != nullptr && choice->checked != 0) return s;
    }
    return kSourceCurrent;
}

void tNewWaypointPage::Fill()
{
    // A reference, not a copy: the fallbacks below also overwrite the remembered source. If it was
    // kSourceProjected and projecting is not allowed, it becomes kSourceCurrent and stays so for
    // later openings too. Both fallbacks must come before Mark, or a disabled button would be
    // marked.
    int32_t& last = LastWaypointSource();
    if (!projectingAllowed) {
        if (tControl* c = ControlAt(kFirstChoice + int32_t{kSourceProjected})) c->enabled = 0;
        if (last == kSourceProjected) last = kSourceCurrent;
    }
    bool cursor = false;
    {
        // Held just long enough to copy the flag; the controls are changed after the lock is
        // released.
        tMutexGuard guard(tEventGenerator::The().Mutex());
        cursor = tEventGenerator::The().cursorShown;
    }
    if (!cursor) {
        if (tControl* c = ControlAt(kFirstChoice + int32_t{kSourceCursor})) c->enabled = 0;
        if (last == kSourceCursor) last = kSourceCurrent;
    }
    Mark(last);
}

void tNewWaypointPage::OnControlClicked(int16_t index)
{
    if (index >= kFirstChoice && index < kFirstChoice + kSourceCount) {
        Mark(index - kFirstChoice);
        RequestRepaint();
        return;
    }
    if (index == kCreate) Create(MarkedSource());
}

// Continues after Close, so the object must outlive its closing: openArgs, projectingAllowed and
// the page itself as opener are still used below.
void tNewWaypointPage::Create(int32_t source)
{
    Close();
    // A menu page that opened this one goes with it.
    if (opener && opener->pageId.group == kPageGroupMenu) opener->Close();
    // Stored before the source is tried, so the choice is remembered even if it ends in an error
    // message.
    LastWaypointSource() = source;
    switch (source) {
    case kSourceCurrent: {
        bool fix = false;
        tMercatorPoint position;
        int32_t altitude = 0;
        {
            tNavigationFollower& follower = tNavigationFollower::The();
            // One lock covers validity, position and altitude, so the three belong to the same
            // fix.
            tMutexGuard guard(tEventGenerator::The().Mutex());
            fix = follower.current.valid != 0;
            position = LatLonToMercator(follower.current.position);
            // Drops the fraction towards zero: 12.9 becomes 12 and -3.7 becomes -3.
            altitude = static_cast<int32_t>(std::trunc(follower.current.altitude));
        }
        if (!fix) {
            ShowWaypointError(*this, kNoPosition);
            return;
        }
        OpenEditWaypointFrom(*this, PreparedWaypoint(position, altitude), openArgs);
        return;
    }
    case kSourceCursor: {
        tMercatorPoint cursor;
        {
            tMutexGuard guard(tEventGenerator::The().Mutex());
            cursor = tEventGenerator::The().cursor;
        }
        // The cursor gives a position but no altitude.
        OpenEditWaypointFrom(*this, PreparedWaypoint(cursor, kNoWaypointAltitude), openArgs);
        return;
    }
    case kSourceEntered:
        OpenEditWaypoint(*this, 0xFFFF, openArgs);
        return;
    case kSourceAverage:
        OpenAverageWaypoint(*this, openArgs);
        return;
    case kSourceProjected:
        // Fill already disables this choice; the test here also covers a call that arrives with it
        // regardless.
        if (!projectingAllowed) {
            ShowWaypointError(*this, kAlreadyProjecting);
            return;
        }
        OpenProjectWaypoint(*this, openArgs);
        return;
    default:
        return;
    }
}
