/*
 * Edits the origin and scale used for map fix coordinates. Fill loads the settings and builds a
 * format context that ShowOrigin and Close both use, so it must run before either. An origin can
 * be typed into the fields or come from the waypoint chooser, which answers through OriginChosen;
 * both ways end in the same fields, and Close reads it from there. Close converts the origin to
 * Mercator, writes it with the scale into a freshly loaded settings record and applies the display
 * settings.
 */
#include "plotter/pages/map_fix_page.h"

#include "foundation/group_manager_requests.h"
#include "plotter/pages/position_fields.h"
#include "plotter/pages/route_pages_shared.h"
#include "plotter/pages/waypoint_info_page.h"
#include "position/geodesy/grids.h"
#include "position/geodesy/position_text.h"
#include "search/pages/find_pages.h"
#include "ui/controls/entry_field.h"
#include "ui/framework/language_text.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageId kMapFixPageId{1, 2096};
constexpr tPageSize kMapFixSize{585, 377};
constexpr tLanguageText kMapFixTitle = {{"Configure Map Fix"}};
constexpr tLanguageText kMapScaleText = {{"Map Scale"}};
constexpr tLanguageText kMapScaleHelp = {{"Sets the scale of the map being used with map fix."}};
constexpr tLanguageText kOriginWaypointText = {{"Select Origin Waypoint"}};
constexpr tLanguageText kOriginWaypointHelp = {
    {"Sets the waypoint to measure from when reading map fix coordinates."}};
constexpr tLanguageText kMapFixZoneText = {{"Zone"}};
constexpr tLanguageText kMapFixEastingText = {{"Easting"}};
constexpr tLanguageText kMapFixNorthingText = {{"Northing"}};
constexpr tLanguageText kMapFixHemisphereText = {{"Hemisphere"}};
constexpr tLanguageText kOriginHelp = {{"Sets the point to measure from when reading map fix coordinates."}};
constexpr tLanguageText kScalePrefixText = {{"1:"}};
constexpr tLanguageText kOriginFrameText = {{"Origin"}};
constexpr tLanguageText kSetAsOrigin = {{"Set As Origin"}};
constexpr tLanguageText kSetAsOriginHelp = {{"Sets the selected waypoint as the map fix origin."}};
constexpr tLanguageText kOriginIncomplete = {{"The position has not been entered completely."}};
constexpr tLanguageText kOriginInvalid = {{"Invalid position entered."}};

using F = tMapFixPage;
// clang-format off
constexpr tControlRecord kMapFixRecords[] = {
    {kControlNumberField, F::kScale, 0, 1, 0, 2, 0, 12, 0, 48, 64, 241, 57, &kMapScaleText, &kMapScaleHelp},
    {kControlPushButton, F::kOriginWaypoint, 0, 1, 1, 3, 0, 12, 0, 24, 152, 265, 33, &kOriginWaypointText, &kOriginWaypointHelp},
    {kControlPositionField, F::kZone, 2, 3, 0, 2, 0, 12, 0, 328, 64, 217, 57, &kMapFixZoneText, &kOriginHelp},
    {kControlPositionField, F::kEasting, 2, 4, 1, 3, 1, 12, 0, 328, 136, 217, 57, &kMapFixEastingText, &kOriginHelp},
    {kControlPositionField, F::kNorthing, 3, 5, 1, 4, 2, 12, 0, 328, 208, 217, 57, &kMapFixNorthingText, &kOriginHelp},
    {kControlListBox, F::kHemisphere, 4, 5, 1, 5, 0, 12, 0, 328, 280, 217, 57, &kMapFixHemisphereText, &kOriginHelp},
    {kControlTitleRecord, F::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kMapFixTitle, nullptr},
    {kControlStaticText, F::kScalePrefix, -1, -1, -1, -1, 0, 12, 0, 24, 96, 18, 33, &kScalePrefixText, nullptr},
    {kControlGroupFrame, F::kOriginFrame, -1, -1, -1, -1, 0, 12, 0, 312, 32, 257, 329, &kOriginFrameText, nullptr},
};
// clang-format on
constexpr tPageDefinition kMapFixDefinition = MakePageDefinition(kMapFixRecords);
// ShowOrigin and Close share this table, so the origin is read back from the controls it was
// written to.
constexpr tPositionFields kOriginFields{{F::kZone, F::kEasting, F::kNorthing}, F::kHemisphere};

// The error window's "Cancel".
constexpr int16_t kMapFixCancelResult = 2;
constexpr int32_t kRightAligned = 2;

// The waypoint chooser's answer: the chosen item's position fills the
// origin fields.
void OriginChosen(tWindow& opener, const tMercatorPoint& position, const tString& /*name*/)
{
    // The answer only changes the fields and asks for a repaint. It is parsed and stored like a
    // typed origin when the page closes, and cancelling after an error drops it.
    AnswerChooser<tMapFixPage>(opener, [&](tMapFixPage& page) {
        page.ShowOrigin(MercatorToLatLon(position));
        page.RequestRepaint();
    });
}

}  // namespace

tMapFixPage::tMapFixPage(const tSharedRef<tWindow>& opener)
    : tWindow(opener, kMapFixPageId, tScreenPoint{0, 0}, kMapFixSize, 1)
{
}

void tMapFixPage::SetUp()
{
    mControls.Build(*this, kControlCount, kMapFixDefinition);
}

void tMapFixPage::Fill()
{
    settings = LoadCoordinateSettings();
    // The origin cannot be typed as a map-fix distance from itself: it is
    // typed in degrees and minutes then. Nothing is stored here, so leaving
    // the page any way keeps the stored format.
    tCoordinateSettings typed = settings;
    if (typed.format == kFormatMapFix) typed.format = kFormatDegreesMinutes;
    context = MakePositionFormatContext(typed, kMapFixInches, language);
    int32_t grid = 0;
    // A format that is not a grid uses row 0, whatever the call left in the variable.
    context.gridRow = GridIndexFromFormat(context.format, grid) ? grid : 0;
    if (auto* scale = FieldAt<tNumberField>(ControlAt(kScale))) {
        // The limits, 0 to 999999, are set before the stored scale is put in.
        scale->SetNumberFormat(0, 999999, 0, false);
        scale->SetInt(settings.mapFixScale);
    }
    if (auto* prefix = dynamic_cast<tStaticText*>(ControlAt(kScalePrefix))) prefix->alignment = kRightAligned;
    // The point takes y first and then x, matching the two reference fields that Close writes.
    ShowOrigin(MercatorToLatLon(tMercatorPoint{settings.mapFixReferenceY, settings.mapFixReferenceX}));
}

void tMapFixPage::ShowOrigin(const tLatLon& position)
{
    // The text follows the context built in Fill, not the stored format, and Close parses with
    // that same context.
    ShowPositionFields(*this, kOriginFields, context, position);
}

void tMapFixPage::OnControlClicked(int16_t index)
{
    // Only the waypoint button has a click action; clicks on the other controls are ignored.
    if (index != kOriginWaypoint) return;
    OpenFindChooser(*this, PositionChooserArgs(*this, kSetAsOrigin, kSetAsOriginHelp, OriginChosen), 1);
}

void tMapFixPage::OnChildResult(int16_t result)
{
    // Goes to the base Close and so past the parsing below, which would refuse the same entry
    // again. Any other result returns the user to the fields.
    if (result == kMapFixCancelResult) tWindow::Close();
}

void tMapFixPage::Close()
{
    if (closeRequested != 0) return;
    tString lines[3];
    uint8_t north = 1;
    ReadPositionFields(*this, kOriginFields, context, lines, north);
    // A half-typed position gets its own message, so this test comes before the parsing, which
    // would only call it invalid. Mercator metres skip the test and go straight to parsing.
    if (context.format != kFormatMercatorMetres && PositionIncomplete(lines)) {
        ShowEntryError(*this, LanguageText(&kOriginIncomplete, language));
        return;
    }
    tLatLon origin;
    // Zero means the position was parsed; any other value keeps the page open and stores nothing.
    if (ParsePosition(context, origin, lines[0], lines[1], lines[2], north) != 0) {
        ShowEntryError(*this, LanguageText(&kOriginInvalid, language));
        return;
    }
    const tMercatorPoint point = LatLonToMercator(origin);
    // Starting from the stored record keeps its own format: the degrees and minutes chosen in Fill
    // exist only in the context and never reach the save.
    settings = LoadCoordinateSettings();
    settings.mapFixReferenceY = point.y;
    settings.mapFixReferenceX = point.x;
    // Without a scale field the stored scale is kept.
    if (const auto* scale = FieldAt<tNumberField>(ControlAt(kScale))) settings.mapFixScale = scale->GetInt();
    (void)SaveCoordinateSettings(settings);
    // Follows the save, so the request goes out after the new origin and scale have been handed to
    // storage.
    tGroupManagerClient().ApplyDisplaySettings();
    tWindow::Close();
}

void OpenMapFixPage(const tSharedRef<tWindow>& opener)
{
    auto page = tSharedRef<tMapFixPage>::New(opener);
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}
