/*
 * Offers radio buttons for how the map is turned and stores a choice as soon as its button is
 * checked. SetUp builds the controls from a constant table, and Fill reads the settings of the
 * active map window into them. OnControlChanged writes the new orientation back for one window or
 * both, then asks the group manager to apply it.
 */
#include "plotter/pages/map_orientation_page.h"

#include "events/event_generator.h"
#include "foundation/group_manager_requests.h"
#include "kernel/sync.h"
#include "maps/database/map_options.h"
#include "plotter/pages/route_pages_shared.h"
#include "ui/controls/check_box.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageSize kOrientationSize{305, 153};
constexpr tLanguageText kOrientationTitle = {{"Map Orientation"}};
constexpr tLanguageText kNorthUpText = {{"North Up"}};
constexpr tLanguageText kTrackUpText = {{"Track Up"}};
constexpr tLanguageText kCourseUpText = {{"Course Up"}};
constexpr tLanguageText kNorthUpHelp = {{"Rotate the map so that north is always toward the top."}};
constexpr tLanguageText kTrackUpHelp = {
    {"Rotate the map so that it always matches your current direction of travel."}};
constexpr tLanguageText kCourseUpHelp = {{"Rotate the map so that it matches your current course line."}};

using O = tMapOrientationPage;
// clang-format off
constexpr tControlRecord kOrientationRecords[] = {
    {kControlRadioButton, O::kNorthUp, 0, 1, 0, 0, 0, 12, 0, 24, 40, 177, 25, &kNorthUpText, &kNorthUpHelp},
    {kControlRadioButton, O::kTrackUp, 0, 2, 1, 1, 0, 12, 0, 24, 72, 257, 25, &kTrackUpText, &kTrackUpHelp},
    {kControlRadioButton, O::kCourseUp, 1, 2, 2, 2, 0, 12, 0, 24, 104, 177, 25, &kCourseUpText, &kCourseUpHelp},
    {kControlTitleRecord, O::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kOrientationTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kOrientationDefinition = MakePageDefinition(kOrientationRecords);

// The compass overlay belongs to track up only.
void SetOrientation(tMapSettings& settings, int32_t orientation)
{
    settings.orientation = orientation;
    if (orientation != O::kTrackUp) settings.compassOverlay = false;
}

}  // namespace

tMapOrientationPage::tMapOrientationPage(const tPageArgs& args)
    : tWindow(args, args.position, kOrientationSize, 1)
{
}

void tMapOrientationPage::SetUp()
{
    mControls.Build(*this, kControlCount, kOrientationDefinition);
}

void tMapOrientationPage::Fill()
{
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        window = tEventGenerator::The().activeMapWindow != 0 ? 1 : 0;
    }
    LoadMapSettings(window, settings);
    // Control indexes double as the stored orientation values, so the enum must stay in step with
    // the records: a stored 1 checks Track Up.
    for (int16_t i = kNorthUp; i <= kCourseUp; ++i) {
        if (tCheckBox* button = CheckBoxAt(ControlAt(i))) button->checked = settings.orientation == i ? 1 : 0;
    }
    // A stored value outside 0 to 2 leaves every button unchecked and the focus where it was.
    if (settings.orientation >= kNorthUp && settings.orientation <= kCourseUp)
        focusIndex = static_cast<int16_t>(settings.orientation);
}

void tMapOrientationPage::OnUpKey(uint8_t pressed)
{
    tWindow::OnUpKey(pressed);
    // The base class handles the key first; a call with zero chooses nothing.
    if (pressed != 0) PressEnter(*this);
}

void tMapOrientationPage::OnDownKey(uint8_t pressed)
{
    tWindow::OnDownKey(pressed);
    if (pressed != 0) PressEnter(*this);
}

void tMapOrientationPage::OnControlChanged(int16_t index)
{
    const tCheckBox* button = CheckBoxAt(ControlAt(index));
    // Only a button that is now checked stores anything, so one being cleared and the title
    // control are passed over.
    if (button == nullptr || button->checked == 0 || index < kNorthUp || index > kCourseUp) return;
    uint8_t both = 0;
    LoadPlotterItem28(both);
    if (both != 0) {
        // Each window's own record is read and rewritten, so their other settings may go on
        // differing.
        for (int32_t w = 0; w < 2; ++w) {
            tMapSettings s;
            LoadMapSettings(w, s);
            SetOrientation(s, index);
            StoreMapSettings(w, s);
        }
        // The loop worked on local copies, so the page's own copy is read again.
        LoadMapSettings(window, settings);
    } else {
        SetOrientation(settings, index);
        StoreMapSettings(window, settings);
    }
    tGroupManagerClient().ApplyDisplaySettings();
}
