/*
 * Draws the boat's position as two or three labelled boxes. Update loads the settings, settles the
 * format and builds the title, labels and formatting context, then calls FormatValues. Each event
 * 10 reformats the values with that context and asks for a repaint, without reloading the
 * settings. Paint draws the kept strings, and runs Update itself when that has not happened yet,
 * which format still being -1 shows.
 */
#include "plotter/pages/position_page.h"

#include <algorithm>

#include "events/event_generator.h"
#include "graphics/view.h"
#include "plotter/pages/nav_page_readings.h"
#include "position/geodesy/grids.h"
#include "position/geodesy/position_text.h"
#include "ui/controls/entry_field.h"
#include "ui/framework/language_text.h"

namespace {

constexpr int32_t kLabelFont = 4;
constexpr int32_t kValueFont = 21;
constexpr int32_t kLabelFlags = 0x800;
constexpr int32_t kFrameStyle = 8;

constexpr tLanguageText kTitle = {{"Position"}};
// The format names of the page title, by position format.
constexpr tLanguageText kFormatNames[kFormatCount] = {
    {{"Degrees"}},          {{"Degrees/Minutes"}}, {{"Deg/Min/Sec"}},    {{"UTM"}},
    {{"MGRS (Std)"}},       {{"MGRS (Std+10)"}},   {{"Map Fix"}},        {{"Loran TD"}},
    {{"British Grid"}},     {{"Irish Grid"}},      {{"Finnish Grid"}},   {{"German Grid"}},
    {{"New Zealand Grid"}}, {{"Swedish Grid"}},    {{"Swiss Grid"}},     {{"Taiwan Grid"}},
    {{"Greek Grid"}},       {{"Mercator Meter"}},
};

}  // namespace

tPositionPage::tPositionPage(const tPageArgs& args)
    : tWindow(args, args.position, args.size, 0)
{
    context.format = -1;
    context.gridRow = -1;
    // The window keeps a pointer to this member array, so the list lives as long as the page.
    eventList = mEvents;
    eventCount = 1;
    takesFocus = 0;  // a value box: no keys of its own
}

tPositionPage::~tPositionPage() = default;

void tPositionPage::Update()
{
    const tCoordinateSettings settings = LoadCoordinateSettings();
    units = LoadUnitSettings();
    // The stored record's second format field is the secondary format.
    format = pageId.number == 3001 ? settings.secondFormat : settings.format;
    // The format indexes kFormatNames below, so a stored value outside the table is replaced
    // before use.
    if (format < 0 || format >= kFormatCount) format = kFormatDegreesMinutes;
    title = LanguageText(&kTitle, language)
                .Concat(tString(" - "))
                .Concat(LanguageText(&kFormatNames[format], language));
    context = MakePositionFormatContext(settings, kMapFixInches, language);
    // Page 3001 shows the secondary format, so the format chosen above overrides what the context
    // took from the settings.
    context.format = format;
    int32_t grid = 0;
    // Formats that are not a grid use row 0 in place of the constructor's -1.
    context.gridRow = GridIndexFromFormat(format, grid) ? grid : 0;
    // The third label is also the layout switch: Paint draws three boxes when it is not empty,
    // else two.
    for (int32_t i = 0; i < 3; ++i) labels[i] = LanguageText(PositionPartLabel(format, i), language);
    FormatValues();
}

void tPositionPage::FormatValues()
{
    // An event may arrive before the first Update, when there is no format or context to use.
    if (format < 0) return;
    const tLatLon position = ReadNavPageReadings().position;
    bool north = false;
    (void)FormatPosition(context, position, values[0], values[1], values[2], north, ' ', format);
}

void tPositionPage::OnBroadcast(int32_t event)
{
    if (event != 10) return;
    FormatValues();
    RequestRepaint();
}

void tPositionPage::Paint()
{
    if (paintSuppressed != 0 || !view) return;
    if (format < 0) Update();
    tView& v = *view;
    DrawBorder(1, 0, -1);
    const int32_t w = width;
    // Three parts put the first box at the left and stack the other two at the right; two parts
    // stack full-width boxes.
    const bool threePart = !labels[2].IsEmpty();
    // The second row of boxes sits 50 rows below the first; a pane too short
    // for that (a split layout's lower pane) moves it up so that the box
    // keeps a row free above the window's 4-row border.
    const int32_t r = y + std::clamp(height - 72, 28, 50);
    v.SetFont(kLabelFont);
    v.SetColorFromScheme(5, 5);
    if (threePart) {
        v.DrawText(x + 8, y + 26, labels[0], kLabelFlags, 0);
        v.DrawText(x + 104, y + 26, labels[1], kLabelFlags, 0);
        v.DrawText(x + 104, r + 26, labels[2], kLabelFlags, 0);
        v.DrawFrame(x + 3, y + 40, x + 92, y + 66, kFrameStyle, 0);
        v.DrawFrame(x + 99, y + 40, x + w - 4, y + 66, kFrameStyle, 0);
        v.DrawFrame(x + 99, r + 40, x + w - 4, r + 66, kFrameStyle, 0);
    } else {
        v.DrawText(x + 8, y + 26, labels[0], kLabelFlags, 0);
        v.DrawText(x + 8, r + 26, labels[1], kLabelFlags, 0);
        v.DrawFrame(x + 3, y + 40, x + w - 4, y + 66, kFrameStyle, 0);
        v.DrawFrame(x + 3, r + 40, x + w - 4, r + 66, kFrameStyle, 0);
    }
    // Validity is read anew at each paint, while the values date from the last FormatValues.
    const bool valid = ReadNavPageReadings().fixValid != 0;
    if (valid || tEventGenerator::The().BlinkPhase() != 0) {
        v.SetFont(kValueFont);
        v.SetColorFromScheme(5, 6);
        if (threePart) {
            v.DrawText(x + 8, y + 46, values[0], 0, 0);
            v.DrawText(x + 104, y + 46, values[1], 0, 0);
            v.DrawText(x + 104, r + 46, values[2], 0, 0);
        } else {
            v.DrawText(x + 8, y + 46, values[0], 0, 0);
            v.DrawText(x + 8, r + 46, values[1], 0, 0);
        }
    }
    // Set outside the condition, so the view is left with the same colour whether or not the
    // values were drawn.
    v.SetColorFromScheme(5, 6);
}
