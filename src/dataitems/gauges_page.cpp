/*
 * Paints one data item as a titled, framed box, with special forms for course deviation, depth,
 * steering, battery and clock values. The constructor and Update load the units and let
 * SelectSource redirect the item to a better source; an expiry broadcast repeats only the source
 * choice. Paint then reads the value, has it turned into texts, and hands over to PaintCdi or
 * PaintDepth or draws the box itself. The members contentWidth and margin carry the remaining
 * horizontal room between those steps. Shared state is copied out under short locks before the
 * drawing that uses it.
 */
#include "dataitems/gauges_page.h"

#include <cmath>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "dataitems/data_item_text.h"
#include "dataitems/overlay_draw.h"
#include "dataitems/overlay_sources.h"
#include "dataitems/data_item_state.h"
#include "faces/event_core.h"
#include "position/navigation/navigation_follower.h"
#include "foundation/math_util.h"
#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "host/product_model.h"
#include "ui/controls/cdi_bar.h"
#include "position/gps/gps_client.h"
#include "faces/tests_client.h"
#include "ui/framework/language_text.h"

namespace {

constexpr int32_t kItemTotalArrival = 18;
constexpr int32_t kItemBusWaterSpeed = 85;
constexpr int32_t kEventValuesExpired = 2;
constexpr int32_t kBaseline = kTextBaseline;                    // 256
constexpr int32_t kBaselineRight = kTextBaseline | kTextRightEdge;  // 320
constexpr int32_t kFrameStyle = 8;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Blink (event 1) redraws the page; event 2 chooses the source again.
const int32_t kGaugesEvents[] = {kEventBlink, kEventValuesExpired};

constexpr tLanguageText kLeftText{{"L"}};
constexpr tLanguageText kRightText{{"R"}};
constexpr tLanguageText kShallowText{{"Shallow"}};
constexpr tLanguageText kDeepText{{"Deep"}};
constexpr tLanguageText kNoValueText{{"---"}};

// Two pairs stand for no particular source: -1 with 255, and 0 with 0. Both fields must match, so
// source 0 at address 5 still counts as specific.
bool IsSpecificSource(const tDataSourceId& s)
{
    return !(s.sourceId == -1 && s.address == 255) && !(s.sourceId == 0 && s.address == 0);
}

bool IsClockItem(int32_t id)
{
    return id == kItemArrivalTime || id == kItemTotalArrival || id == kItemTotalUtcArrival || id == kItemLocalTime ||
           id == kItemUtcTime;
}

// The font number from which fitting begins, not necessarily the one drawn. Time layout takes the
// default, 20.
int32_t StartingFont(int32_t layout)
{
    switch (layout) {
    case kTextLayoutNumber: return 22;
    case kTextLayoutText: return 13;
    default: return 20;
    }
}

tString CharString(tWideChar c)
{
    tString s;
    s.AppendWideChar(c);
    return s;
}

void Text(tView& v, int32_t font, int32_t x, int32_t y, const tString& text, int32_t flags)
{
    v.SetFont(font);
    v.DrawText(x, y, text, flags, 0);
}

// A flagged depth gives an empty text in blink phase 0 and its number in the other phase, so it
// flashes. Conversion comes before rounding: 20 feet in metres is 6.096 and shows as 6.
tString WholeDepthText(const tDepthValue& depth, uint8_t blink, double factor)
{
    if (blink == 0 && depth.flag != 0) return tString();
    tString s;
    s.AppendInt(RoundDouble(depth.feet * factor));
    return s;
}

int32_t TextWidth(int32_t font, const tString& text)
{
    tTextSize size;
    (void)MeasureText(font, text, size);
    return size.width;
}

// Returns a reference to one of its arguments, so the result must not outlive them. On equal
// widths the first one wins.
const tString& Wider(int32_t font, const tString& a, const tString& b)
{
    return TextWidth(font, a) >= TextWidth(font, b) ? a : b;
}

}  // namespace

// Returns the font and passes its size back through size, which callers need to centre the text
// vertically. The font begins as start and size as 0, so both are defined even if the calls below
// write nothing.
int32_t FitGaugeFont(const tString& text, int32_t start, int32_t height, int32_t width, int32_t& size)
{
    int32_t font = start;
    (void)FitFontToBox(text, start, height, width, font);
    int32_t fontHeight = 0;
    int32_t descent = 0;
    int32_t outline = 0;
    size = 0;
    (void)FontGetMetrics(font, fontHeight, descent, size, outline);
    return font;
}

tGaugesPage::tGaugesPage(const tPageArgs& args)
    : tWindow(args, args.position, args.size, 0),
      item(args.subject)
{
    eventList = kGaugesEvents;
    eventCount = static_cast<int16_t>(sizeof(kGaugesEvents) / sizeof(kGaugesEvents[0]));
    takesFocus = 0;  // a value box: no keys of its own
    const int32_t n = pageId.number;
    uint8_t showsData = n == kGaugesPageCdi || n == kGaugesPagePlain2 ? 1 : 0;
    // On this page the flag is 0 only for the date item while localClockFlag is 0; any other item
    // gives 1.
    if (n == kGaugesPagePlain) {
        uint8_t localClock = 0;
        {
            tMutexGuard lock(DataItemMutex());
            localClock = DataItemCore().state.localClockFlag;
        }
        showsData = item.dataId == kItemDate && localClock == 0 ? 0 : 1;
    }
    spareFlag = showsData;
    units = LoadDataItemUnits();
    SelectSource();
}

// Rewrites item itself, so later reads, titles and drawing follow the new source. The feed
// callback and CoreWaterTemperatureRef run while DataItemMutex is held.
void tGaugesPage::SelectSource()
{
    tMutexGuard lock(DataItemMutex());
    if (item.dataId == kItemWaterSpeed || item.dataId == kItemWaterDistance) {
        const tDataItemFeeds& feeds = DataItemFeeds();
        const tDataSourceId source = feeds.waterSpeedSource != nullptr ? feeds.waterSpeedSource() : tDataSourceId{};
        if (IsSpecificSource(source)) {
            // Water speed also changes its id and restarts at instance 0. Water distance keeps its
            // id and takes just the source, so it is looked up again on the next call.
            if (item.dataId == kItemWaterSpeed) {
                item.dataId = kItemBusWaterSpeed;
                item.instance = 0;
            }
            item.source = source;
        }
    } else if (item.dataId == kItemWaterTemp) {
        const tDataItemRef water = CoreWaterTemperatureRef();
        // The whole reference is replaced, instance and source included. Without a core reference
        // the item stays as it was.
        if (water.dataId != kNoDataItem) item = water;
    }
}

void tGaugesPage::Update()
{
    units = LoadDataItemUnits();
    SelectSource();
}

void tGaugesPage::OnBroadcast(int32_t event)
{
    if (event == kEventValuesExpired) SelectSource();
}

// Works from the outside in: texts and title, border, frame, then the extras of particular items,
// and the value last. Those extras reduce contentWidth or move margin, and the local a ends as the
// width left for the value, so they must run before the value's font is fitted.
void tGaugesPage::Paint()
{
    if (paintSuppressed != 0 || !view) return;
    tView& v = *view;
    const int32_t page = pageId.number;
    if (FollowsThePings(item.dataId)) AddMovingPart(tClipRect{x, y, right, bottom});

    // 1-3: the value, its texts and the title.
    if (DataItemCategory(item) == kCategoryGps) {
        // The GPS source is fetched at each paint and must be stored in item before
        // DataItemGetValue reads it.
        gpsSource = tGpsClient().GetSourceDevice();
        item.source = gpsSource;
    }
    // Read once, so that all parts of this paint share the same blink phase.
    const uint8_t blink = OverlayBlinkPhase();
    tDataItemValue value = DataItemGetValue(item);
    tOverlayItemText texts;
    int32_t startFont = 22;
    if (value.dataId != kNoDataItem) {
        bool smallUnit = false;
        // Passing the blink phase as keepStale makes an invalid value flash: formatted in one
        // phase, cleared in the other. Keeping the unit meanwhile stops the frame from changing
        // width between phases, since an empty unit widens it further down.
        DataItemValueText(texts, units, language, value, true, kPresentationKeepUnit, blink != 0, smallUnit);
        startFont = StartingFont(texts.layout);
        title = value.flag != 0 && !value.text.IsEmpty() ? value.text
                                                           : DataItemLabelText(item.dataId, item.instance, language);
        if (GetModelFeature2() > 1 && item.dataId == kItemDepth) title.Append(tString(": 200kHz"));
        if (GetModelFeature2() > 1 && item.dataId == kItemDepth2) title.Append(tString(": 50kHz"));
    }
    tString& valueText = texts.value.text;
    tString& unitText = texts.unit.text;
    if (page == kGaugesPageCdi) title = DataItemLabelText(kItemCdi, 0, language);
    if (item.dataId == kItemVoltage) {
        uint8_t external = 0;
        {
            tMutexGuard lock(DataItemMutex());
            external = DataItemCore().state.powerSource;
        }
        if (external != 0) {
            title.Append(tString(": EXT"));
        } else {
            title.Append(tString(": BAT"));
            // With the unit empty, the frame below takes the full width instead of reserving the
            // unit column.
            unitText.Clear();
        }
    }

    // 4: border, frame colours, clip.
    v.SetColorFromScheme(5, 6);
    DrawBorder(1, 0, -1);
    v.SetColorFromScheme(5, 5);
    // Both members are altered further down, so each paint must set them afresh or the room would
    // shrink from one paint to the next. A box 120 wide starts with 110 and 10, leaving 100 for
    // the value.
    contentWidth = static_cast<int16_t>(width - 10);
    margin = 10;
    v.SetClipRect(tClipRect{x, y, right, bottom});

    const int32_t w = width;
    const int32_t h = height;
    if (page == kGaugesPageDepth) {
        PaintDepth(valueText, unitText, blink);
        return;
    }

    int32_t a = contentWidth - margin;
    bool drawValue = true;
    if (page == kGaugesPageCdi) {
        v.DrawFrame(x + 4, y + 25, x + w - 4, y + h - 4, kFrameStyle, 0);
        bool navigating = false;
        {
            tMutexGuard lock(DataItemMutex());
            navigating = DataItemCore().state.navigating != 0;
        }
        if (navigating) {
            PaintCdi(blink);
            // PaintCdi may draw nothing in one blink phase; the value text stays off then too.
            drawValue = false;
        } else {
            // valueText refers into texts, so the dashes pass through the common value drawing at
            // the end.
            valueText = LanguageText(&kNoValueText, language);
            a = contentWidth - margin;
        }
    } else {
        // 7: pages 2000 and 2003.
        if (!unitText.IsEmpty()) {
            // Makes room for the unit column: a box 120 wide gets contentWidth 83, and a becomes
            // 73.
            contentWidth = static_cast<int16_t>(w - 37);
            v.DrawFrame(x + 4, y + 25, x + w - 31, y + h - 4, kFrameStyle, 0);
            // The unit column beside the value frame is 26 pixels wide: a
            // longer unit takes a smaller font rather than running off the box.
            const tFittedLine unit = FitLine(4, unitText, 26);
            Text(v, unit.font, x + w - 29, y + h - 12, unit.text, kBaseline);
        } else {
            v.DrawFrame(x + 4, y + 25, x + w - 4, y + h - 4, kFrameStyle, 0);
        }
        a = contentWidth - margin;
        switch (item.dataId) {
        case kItemOffCourse:
            if (!valueText.IsEmpty()) {
                // The side letter takes 25/128 of the room, about a fifth. With contentWidth 83
                // and margin 10, k is 73 * 25 / 128 = 14, and the value keeps 73 - 18 = 55 pixels.
                const int32_t k = ((contentWidth - margin) * 25) / 128;
                int32_t size = 0;
                // The font is fitted to "R" whichever side is shown, so the letter keeps its size
                // when the course error changes sign. Zero counts as right.
                const int32_t font = FitGaugeFont(tString("R"), 13, h - 37, k, size);
                const tString side = LanguageText(value.value < 0.0 ? &kLeftText : &kRightText, language);
                Text(v, font, x + contentWidth, y + (size + h + 21) / 2, side, kBaselineRight);
                a -= k + 4;
                contentWidth = static_cast<int16_t>(contentWidth - (k + 4));
            }
            break;
        case kItemSteerArrow: {
            int32_t angle = 0;
            bool navigating = false;
            bool fix = false;
            {
                tMutexGuard lock(DataItemMutex());
                const tDataItemState& s = DataItemCore().state;
                // Bearing and track are in radians. With 1.5708 and 0.7854 the arrow stands at 45
                // degrees; the difference is not wrapped here and can be negative.
                angle = RoundDouble((s.bearing - s.track) * kDegreesPerRadian);
                navigating = s.navigating != 0;
                fix = s.fix != 0;
            }
            // Without a fix the arrow appears in blink phase 1 only.
            if (navigating && (fix || blink == 1)) {
                const int32_t s = h - 33;
                // While an invalid value is blanked the arrow is blanked with it, but its room
                // stays reserved.
                if (!valueText.IsEmpty()) {
                    const tScreenPoint centre{static_cast<int16_t>(x + margin + s / 2),
                                              static_cast<int16_t>(y + 25 + (h - 29) / 2)};
                    DrawSteerArrow(v, angle, centre, s);
                }
                // a must be computed before margin moves, or the arrow's width would be subtracted
                // twice. With h 73, contentWidth 110 and margin 10, s is 40, a is 52 and margin
                // becomes 54.
                a = contentWidth - margin - s - 8;
                margin = static_cast<int16_t>(margin + s + 4);
            } else {
                a = contentWidth - margin;
            }
            break;
        }
        case kItemVoltage: {
            int32_t battery = 0;
            bool external = false;
            (void)tTestsClient().TestsGetSupplyVoltage(battery, external);
            // The icon depends on the supply reading made here, whereas the title suffix depends
            // on powerSource. On battery the icon takes the place of the number.
            if (!external) {
                DrawBatteryIcon(v, battery, tScreenPoint{static_cast<int16_t>(x + margin), static_cast<int16_t>(y + 27)},
                                tScreenPoint{static_cast<int16_t>(x + contentWidth), static_cast<int16_t>(y + h - 6)});
                drawValue = false;
            }
            break;
        }
        default:
            // Splits a trailing AM or PM off the time and stacks its letters at the right, leaving
            // more width for the digits. The page test keeps a character from another page with
            // the same code from passing as "M".
            if (IsClockItem(item.dataId) && valueText.Length() >= 3 && valueText.CharAt(valueText.Length() - 1)->code == 'M' &&
                valueText.CharAt(valueText.Length() - 1)->page == 0) {
                // The letter must be copied before the erase. In "10:45 PM" it is the "P" at index
                // 6, and Erase receives 5 and 7, the positions of the space and the "M".
                const tString letter = CharString(*valueText.CharAt(valueText.Length() - 2));
                valueText.Erase(valueText.Length() - 3, valueText.Length() - 1);
                const int32_t j = ((contentWidth - margin) * 12) / 128;
                int32_t size = 0;
                const int32_t font = FitGaugeFont(tString("M"), 13, (h - 33) / 2, j, size);
                const int32_t lx = x + contentWidth - j + 4;
                Text(v, font, lx, y + (size + h + 46) / 3, letter, kBaseline);
                Text(v, font, lx, y + (2 * (size + h) + 17) / 3, tString("M"), kBaseline);
                a = contentWidth - j + 4 - margin - 4;
            }
            break;
        }
    }

    // 8: the value.
    if (drawValue && !valueText.IsEmpty()) {
        // The dashes start from font 20 whatever layout the value had.
        if (valueText.Equals(LanguageText(&kNoValueText, language))) startFont = 20;
        int32_t size = 0;
        const int32_t font = FitGaugeFont(valueText, startFont, h - 37, a, size);
        // The frame runs from y + 25 to y + h - 4, so its middle is (h + 21) / 2 and the baseline
        // lies half the font size lower. With h 100 and size 30 that is y + 75.
        Text(v, font, x + margin, y + (size + h + 21) / 2, valueText, kBaseline);
    }
    // 9.
    v.SetColorFromScheme(5, 6);
    v.SetColorFromScheme(0, 7);
}

// Copies the cross-track error and the scale under two separate locks, one released before the
// other is taken, and draws with neither held.
void tGaugesPage::PaintCdi(uint8_t blink)
{
    tView& v = *view;
    double crossTrack = 0.0;
    bool fix = false;
    double scale = 0.0;
    {
        tMutexGuard lock(DataItemMutex());
        crossTrack = -DataItemCore().state.crossTrack;
        fix = DataItemCore().state.fix != 0;
    }
    {
        tMutexGuard lock(CoreMutex());
        scale = tNavigationFollower::The().cdiScale;
    }
    // Without a fix the bar shows in blink phase 1 only. The scale test also protects the division
    // below.
    if (!(fix || blink == 1) || scale <= 0.0) return;
    const int32_t bar = width - 24;
    // An error equal to the scale moves the needle by half the bar. For a width of 124 the bar is
    // 100; a stored error of -1.0 is negated to 1.0, and with scale 2.0 the deviation is 25.
    const int32_t deviation = RoundDouble(bar / scale * crossTrack * 0.5);
    DrawCdiBar(v, tScreenPoint{static_cast<int16_t>(x + bar / 2 + 14), static_cast<int16_t>(y + 28)},
               tScreenPoint{static_cast<int16_t>(bar), static_cast<int16_t>(height - 33)}, deviation, 1, 0);
}

// Stacks the current depth above two small boxes for the shallow and deep values, with a 21-pixel
// unit column at the right. The caller passes the finished main texts; the two limits are read and
// converted here.
void tGaugesPage::PaintDepth(const tString& value, const tString& unit, uint8_t blink)
{
    tView& v = *view;
    const int32_t w = width;
    const int32_t h = height;
    const int32_t c = w - 21;
    contentWidth = static_cast<int16_t>(c);
    {
        tDepthValues& depths = DepthValues();
        const double factor = DepthFactor(UnitChoice(units.units, kSettingDepth));
        // One lock covers both depths, so the two texts come from the same moment.
        tMutexGuard lock(depths.mutex);
        shallowText = WholeDepthText(depths.shallow, blink, factor);
        deepText = WholeDepthText(depths.deep, blink, factor);
    }
    // The 73 pixels outside the main box are 25 for the title, two 18-pixel boxes and three gaps
    // of 4. Up to h 119 the main box takes the rest; beyond that it stays at 46 and the surplus is
    // divided by three to spread the boxes. For h 180, s is 61 / 3 = 20.
    const int32_t b = h <= 119 ? h - 73 : 46;
    const int32_t s = (h - b - 73) / 3;

    // The main box.
    v.DrawFrame(x + 4, y + 25, x + c, y + 25 + b, kFrameStyle, 0);
    int32_t size = 0;
    int32_t font = FitGaugeFont(value, 22, b - 4, c - 16, size);
    if (!value.IsEmpty()) Text(v, font, x + margin, y + (size + b + 50) / 2, value, kBaseline);

    // The shallow and deep boxes.
    font = FitGaugeFont(Wider(22, shallowText, deepText), 22, 13, 38, size);
    const int32_t shallowTop = y + b + s + 29;
    const int32_t deepTop = y + b + 2 * s + 51;
    const int32_t shallowBaseline = shallowTop + (size + 18) / 2;
    const int32_t deepBaseline = deepTop + (size + 18) / 2;
    v.DrawFrame(x + w - 67, shallowTop, x + c, shallowTop + 18, kFrameStyle, 0);
    Text(v, font, x + w - 63, shallowBaseline, shallowText, kBaseline);
    v.DrawFrame(x + w - 67, deepTop, x + c, deepTop + 18, kFrameStyle, 0);
    Text(v, font, x + w - 63, deepBaseline, deepText, kBaseline);

    // Captions.
    const tString shallowCaption = LanguageText(&kShallowText, language);
    const tString deepCaption = LanguageText(&kDeepText, language);
    int32_t captionSize = 0;
    // Captions share a font in the same way, but sit on the numbers' baselines, so captionSize
    // goes unused.
    const int32_t captionFont = FitGaugeFont(Wider(13, shallowCaption, deepCaption), 13, 13, w - 75, captionSize);
    uint8_t shallowFlag = 0;
    uint8_t deepFlag = 0;
    {
        tMutexGuard lock(DepthValues().mutex);
        shallowFlag = DepthValues().shallow.flag;
        deepFlag = DepthValues().deep.flag;
    }
    // Uses the same blink test as WholeDepthText, so a flagged caption disappears together with
    // its number.
    if (!(blink == 0 && shallowFlag != 0)) Text(v, captionFont, x + w - 71, shallowBaseline, shallowCaption, kBaselineRight);
    if (!(blink == 0 && deepFlag != 0)) Text(v, captionFont, x + w - 71, deepBaseline, deepCaption, kBaselineRight);

    // Units.
    Text(v, 4, x + c + 2, y + b + 17, unit, kBaseline);
    // The units are drawn in both blink phases, even when the number beside them is hidden.
    Text(v, 4, x + c + 2, shallowBaseline, unit, kBaseline);
    Text(v, 4, x + c + 2, deepBaseline, unit, kBaseline);
}

// Draws a battery filled to its charge, lying when the area is at least as wide as it is high and
// standing otherwise. corner1 must be the top left and corner2 the bottom right, since the sizes
// are plain differences. The knob takes the first tenth of the length.
void DrawBatteryIcon(tView& view, int32_t value, tScreenPoint corner1, tScreenPoint corner2)
{
    const int32_t x1 = corner1.x;
    const int32_t y1 = corner1.y;
    const int32_t x2 = corner2.x;
    const int32_t y2 = corner2.y;
    const int32_t dx = x2 - x1;
    const int32_t dy = y2 - y1;
    const bool lying = dx >= dy;
    // Maps 210 to 0 percent and 290 to 100, so 250 gives 50. Lower or higher readings leave that
    // range and are handled below.
    const int32_t p = (value - 210) * 100 / 80;
    view.SetColorFromScheme(0, 7);
    // The limits belong to the lower step: 234 gives 30 and colour 12, 235 gives 31 and colour 14,
    // and from 259, which gives 61, it is colour 10.
    view.SetColor(5, p <= 30 ? 12 : (p <= 60 ? 14 : 10));
    const int32_t knobStyle = p > 100 ? 21 : 14;
    int32_t bodyLength = 0;
    if (lying) {
        view.DrawFrame(x1, y1 + dy / 4, x1 + dx / 10, y2 - dy / 4, knobStyle, 0);
        view.DrawFrame(x1 + dx / 10, y1, x2, y2, 14, 0);
        bodyLength = x2 - (x1 + dx / 10);
    } else {
        view.DrawFrame(x1 + dx / 4, y1, x2 - dx / 4, y1 + dy / 10, knobStyle, 0);
        view.DrawFrame(x1, y1 + dy / 10, x2, y2, 14, 0);
        bodyLength = y2 - (y1 + dy / 10);
    }
    // Two pixels are kept back for the body's outline, and readings above 100 percent fill it
    // completely. A body 92 long at 50 percent gets 45. A result below 1, as from a negative
    // percentage, draws no fill.
    const int32_t t = p <= 100 ? p * (bodyLength - 2) / 100 : bodyLength - 2;
    if (t >= 1) {
        if (lying) {
            // The fill grows from the end away from the knob: from the right when lying, from the
            // bottom when standing.
            view.DrawFrame(x2 - t, y1 + 1, x2 - 1, y2 - 1, 0, 0);
        } else {
            view.DrawFrame(x1 + 1, y2 - t, x2 - 1, y2 - 1, 0, 0);
        }
    }
    view.SetFont(20);
    if (lying) {
        view.DrawText(x1 + dx / 10 + 3, (y1 + y2) / 2, tString("+"), kTextCentreCapitals, 0);
        view.DrawText(x2 - 3, (y1 + y2) / 2, tString("-"), kTextCentreCapitals | kTextRightEdge, 0);
    } else {
        view.DrawText((x1 + x2) / 2, y1 + dy / 10 + 3, tString("+"), kTextCentreX, 0);
        view.DrawText((x1 + x2) / 2, y2 - 3, tString("-"), kTextCentreX | kTextBottomEdge, 0);
    }
    // Colour 5 held the charge colour; reloading it from the scheme keeps that colour out of later
    // drawing.
    view.SetColorFromScheme(5, 6);
}
