/*
 * Shows the scrolling sonar chart in one or two panes and handles zooming, scrolling, the cursor
 * and waypoint marking on it. Refresh loads the settings, attaches the page to its sonar displays
 * and computes the depth scale; keys then change the zoom state, move or reattach the displays,
 * store the state and ask for a repaint. Paint reads the current depth, lets the windows follow
 * the bottom under auto range and then draws the panes. The shared state is mZoom, whose windowTop
 * holds one scroll position per zoom level, counted in rows of that level, where each level
 * doubles the rows of the one before. With auto range on, FollowBottom owns these positions and
 * manual scrolling is refused.
 */
#include "sonar/pages/sonar_chart_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "faces/event_core.h"
#include "faces/event_generator_client.h"
#include "sonar/sonar_message_handler.h"
#include "foundation/date_time.h"
#include "foundation/group_manager_requests.h"
#include "foundation/math_util.h"
#include "foundation/number_text.h"
#include "foundation/unit_settings.h"
#include "graphics/resource_facade.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "host/product_model.h"
#include "position/geodesy/position_text.h"
#include "position/gps/gps_client.h"
#include "sonar/pages/hidden_key_sequences.h"
#include "sonar/pages/sonar_page_common.h"
#include "sonar/sonar.h"
#include "storage/drive_manager.h"
#include "ui/framework/message_window.h"
#include "ui/framework/ui_service_calls.h"
#include "userdata/data_storage_client.h"

namespace {

// Factors from feet to feet, fathoms and metres, indexed by the depth unit setting.
constexpr double kUnitFactor[3] = {1.0, 0.166666667, 0.3048};

// Tick steps {major, minor} of the depth scale.
constexpr double kScaleSteps[16][2] = {{0.1, 0.02}, {0.2, 0.05}, {0.5, 0.1},   {1, 0.2},      {2, 0.5},
                                       {5, 1},      {10, 2},     {20, 5},      {50, 10},      {100, 20},
                                       {200, 50},   {500, 100},  {1000, 200},  {2000, 500},   {5000, 1000},
                                       {10000, 2000}};

// One list for every chart page; its first entry becomes 3 (new sonar
// columns) once any chart page has displays.
int32_t gChartEvents[6] = {1, 2, 16, 1, 8, 9};

constexpr tLanguageText kQuestionTitle = {{"Question"}};
constexpr tLanguageText kAutoRangeQuestion = {
    {"Auto range must be off to manually adjust zoomed views. Disable auto range?"}};
constexpr tLanguageText kYes = {{"Yes"}};
constexpr tLanguageText kNo = {{"No"}};
constexpr tLanguageText kErrorTitle = {{"Error"}};
constexpr tLanguageText kStoreFull = {
    {"Out of data storage space. Delete waypoints, routes, icons, or trails to free storage."}};
constexpr tLanguageText kNoSlots = {
    {"No more waypoints are allowed. You must delete an existing waypoint before another can be added."}};
constexpr tLanguageText kStopped = {{"Sonar Chart - Stopped"}};
constexpr tLanguageText kChartTitle = {{"Sonar Chart"}};

constexpr int32_t kQuestionIcon = 72;
constexpr int32_t kWaypointEvent = 37;
constexpr int32_t kStatusIcon = 392;

tString Text(const char* s)
{
    return tString(s);
}

int32_t TextWidth(int32_t font, const tString& text)
{
    tTextSize size;
    (void)MeasureText(font, text, size);
    return size.width;
}

tString Fixed(double value, int32_t decimals)
{
    char text[48];
    // snprintf cuts a very long number to 47 characters instead of running over the buffer.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return Text(text);
}

}  // namespace

tSonarScaleSteps SonarScaleSteps(double windowSpan, int32_t chartRows)
{
    // The factor is 1/55, so q is the depth that 55 rows cover, and the first major step not below
    // it keeps major ticks at least about 55 rows apart. A span of 50 on 330 rows gives q of about
    // 8.3 and the steps 10 and 2. A q above the whole table takes the last entry.
    const double q = windowSpan / (chartRows * 0.018181818);
    for (const auto& s : kScaleSteps) {
        if (s[0] >= q) return {s[0], s[1]};
    }
    return {kScaleSteps[15][0], kScaleSteps[15][1]};
}

tString SonarScaleLabel(double depth, bool bottom)
{
    // Depths within 0.09 of a whole number lose their decimal: 12.08 reads 12, but 12.3 stays
    // 12.3. The bottom label also drops it from 100 on, so 123.4 reads 123.
    if (std::fabs(depth - std::round(depth)) <= 0.09) return Fixed(std::round(depth), 0);
    if (bottom && depth >= 100.0) return Fixed(std::round(depth), 0);
    return Fixed(depth, 1);
}

// Narrow panes give up parts in a fixed order. At 300 the zone bar goes if the zoom bar is shown,
// but stays if it is alone; below 233 both bars go, and below 213 the scope as well. The result is
// a copy, so the user's switches stay as set and the parts return in a wider pane.
tSonarPaneParts SonarPaneParts(int32_t w, bool zoneBar, bool zoomBar, bool scope)
{
    tSonarPaneParts p{zoneBar, zoomBar, scope};
    if (w < 310 && p.zoomBar) p.zoneBar = false;
    if (w < 233) p.zoomBar = p.zoneBar = false;
    if (w < 213) p.scope = false;
    return p;
}

tSonarChartPage::tSonarChartPage(const tPageArgs& args)
    : tWindow(args, args.position, args.size, 0)
{
    eventList = gChartEvents;
    eventCount = 6;
    // The data boxes stand on the moving picture (the depth box at the top,
    // over the surface clutter): their texts are outlined so that they read
    // over the echoes.
    mBoxes.outline = 1;
}

tSonarChartPage::~tSonarChartPage()
{
    WithdrawSonarOverlayLayout(mLayout);
    mDisplay[0] = tCountedHandle();
    mDisplay[1] = tCountedHandle();
}

// ---- refresh ---------------------------------------------------------------------

void tSonarChartPage::Fill()
{
    mChartRows = height - 58;
    // Key steps are counted in quarter rows, so 4 is the starting speed of one row per key event.
    mKeyStep = 4;
    int16_t w = 0, h = 0;
    // Falls back to 16 when the icon's size cannot be read, as the title's room and the icon's
    // place depend on it.
    mIconWidth = GetBitmapSlotSize(0, kStatusIcon, w, h) == 0 && w > 0 ? w : 16;
}

void tSonarChartPage::Update()
{
    Refresh();
}

int32_t tSonarChartPage::EffectiveLevel() const
{
    // While the zone is adjusted the full range is shown, without touching the stored zoom level.
    // Page 1003 still gets at least level 1, because its left pane is the zoomed one. The final
    // clamp keeps the result a valid index into windowTop.
    int32_t z = mOptions.switches[kChartZoneAdjusting] != 0 ? 0 : mZoom.zoomLevel;
    if (pageId.number == 1003) z = std::max(z, 1);
    return std::clamp(z, 0, 2);
}

void tSonarChartPage::ReloadLayout()
{
    int32_t pageLayout = 0, window = 0;
    GroupManagerCurrentPageLayout(pageLayout, window);
    mLayout = LoadOverlayLayout(OverlayItemStyle(pageLayout, window, pageId.number, false));
}

void tSonarChartPage::OnDeactivate()
{
    WithdrawSonarOverlayLayout(mLayout);
}

// The order matters: the preset selects which records are loaded, range, zoom and options must be
// there before the displays are attached, and the title comes after the depth scale because it
// appends the keel text built there.
void tSonarChartPage::Refresh()
{
    tSonarClient sonar;
    mPreset = sonar.LoadSonarState();
    // Switched on for the two-channel page and off again when another chart page refreshes.
    tSonar::The().SetDualAlternate(pageId.number == 1004 ? 1 : 0);
    const tUnitSettings units = LoadUnitSettings();
    // The clamp protects the index into kUnitFactor.
    mDepthUnit = std::clamp(units.units[2], 0, 2);
    mUnitFactor = kUnitFactor[mDepthUnit];
    ReloadLayout();
    mBoxes.Refresh(view, language);
    sonar.LoadSonarItem5(&mPreset, mItem5);
    sonar.LoadSonarRange(&mPreset, mRange);
    mRunning = mRange.sonarOn;
    LoadChartZoomState(mWindowIndex, mZoom);
    LoadChartDisplayOptions(mWindowIndex, mOptions);
    LoadSonarLogSettings(mLog);
    AttachDisplays();
    ComputeDepthScale();
    mMaxLevel = 2;
    mForward = tSonar::The().GetPlaybackDirection();
    tSonarSourceRecord source;
    sonar.LoadSonarSource(source);
    mSourceKind = source.sourceOn;
    mFileId = source.fileId;
    BuildTitle(true);
    mCoordinates = LoadCoordinateSettings();
    mCursorCached = false;
}

void tSonarChartPage::ComputeDepthScale()
{
    const float keel = GetKeelOffset();
    const double f = mUnitFactor;
    // The keel offset is added before the unit conversion: upper 0 with keel 2 in metres gives a
    // top of 0.61.
    mTop = static_cast<float>((mRange.upper + keel) * f);
    mBottom = static_cast<float>((SonarRangeToVisible(mRange.upper, mRange.lower) + keel) * f);
    mSpan = mBottom - mTop;
    // Also true for NaN. FollowBottom divides by the span, so it must stay positive.
    if (!(mSpan > 0.0f)) mSpan = 1.0f;
    mKeelText = SonarKeelText(keel * f);
}

// Gives back the old displays before asking for new ones. Must run again after a change of zoom
// level or range, as a display is attached for one level; scrolling within a level needs only
// RedrawViews.
void tSonarChartPage::AttachDisplays()
{
    mDisplay[0] = tCountedHandle();
    mDisplay[1] = tCountedHandle();
    const int32_t z = EffectiveLevel();
    const int32_t top = mZoom.windowTop[z];
    const uint8_t primary = mItem5.primary50kHz != 0 ? 1 : 0;
    bool two = false;
    if (pageId.number == 1004 || pageId.number == 1003) {
        mPaneWidth = width / 2 - 3;
        const int32_t h = height - 23;
        two = true;
        // Display 0 gets channel argument 1 and display 1 gets 0. Paint relies on this pairing
        // when it puts display 1 in the left pane.
        if (pageId.number == 1004) {
            (void)SonarAttachDisplay(mPaneWidth, h, z, top - 14, 0, 1, ownerMailbox, mDisplay[0]);
            (void)SonarAttachDisplay(mPaneWidth, h, z, top - 14, 0, 0, ownerMailbox, mDisplay[1]);
        } else {
            (void)SonarAttachDisplay(mPaneWidth, h, std::max(z, 1), top - 14, 0, primary, ownerMailbox, mDisplay[0]);
            (void)SonarAttachDisplay(mPaneWidth, h, 0, -14, 0, primary, ownerMailbox, mDisplay[1]);
        }
    } else {
        mPaneWidth = width - 3;
        (void)SonarAttachDisplay(mPaneWidth, height - 23, z, top - 14, 0, primary, ownerMailbox, mDisplay[0]);
    }
    // All or nothing: if one of two displays is missing, both are dropped and the page counts as
    // unattached. Event 16 then tries again.
    const bool empty0 = mDisplay[0].Object().Get() == nullptr;
    const bool empty1 = two && mDisplay[1].Object().Get() == nullptr;
    if (empty0 || empty1) {
        mDisplay[0] = tCountedHandle();
        mDisplay[1] = tCountedHandle();
        mAttached = 0;
        return;
    }
    mAttached = 1;
    // Replaces the first entry for good, in the list that the chart pages share. Event 1 still
    // arrives because it also stands as the fourth entry.
    gChartEvents[0] = 3;
}

void tSonarChartPage::BuildTitle(bool shorten)
{
    tString t;
    if (mRunning == 0) {
        t = LanguageText(&kStopped, language);
    } else {
        t = LanguageText(&kChartTitle, language);
        t.Append(mKeelText);
        AppendSonarSourceTitle(t, mLog, mSourceKind, mFileId);
    }
    if (shorten) {
        // Leaves room for the status icon that Paint draws at the right end of the title bar.
        const int32_t room = width - mIconWidth - 14;
        if (TextWidth(10, t) > room) {
            // The room for the dots is reserved while characters are cut from the end, so the
            // title still fits after they are appended. The length check ends the loop when not
            // even the dots fit.
            const int32_t dots = TextWidth(10, Text("... "));
            while (t.Length() > 0 && TextWidth(10, t) + dots > room) t.Erase(t.Length() - 1, t.Length() - 1);
            t.Append(Text("..."));
        }
    }
    title = t;
}

void tSonarChartPage::AfterOpen()
{
    tGroupManagerClient client;
    const tPopupId popup{pageId.group, pageId.number};
    for (int32_t key : {2, 3, 0, 1}) client.SetPopupOptions(popup, key, 1, 20);
    for (int32_t key : {9, 10}) client.SetPopupOptions(popup, key, 1, 200);
    client.SetPopupParameter(popup, 1);
}

void tSonarChartPage::OnBroadcast(int32_t event)
{
    switch (event) {
    case 1:
        // Rebuilds in one of the two blink phases, and without cutting the title to the width.
        if (CoreBlinkPhase() != 0 && mRunning != 0 && mLog.loggingOn != 0) BuildTitle(false);
        break;
    case 2:
        ReloadLayout();
        break;
    case 8: {
        tSonarClient sonar;
        sonar.LoadSonarRange(&mPreset, mRange);
        mRunning = mRange.sonarOn;
        ComputeDepthScale();
        AttachDisplays();
        break;
    }
    case 9:
        LoadChartZoomState(mWindowIndex, mZoom);
        LoadChartDisplayOptions(mWindowIndex, mOptions);
        break;
    case 16:
        // Only a retry: displays that are already attached are left alone.
        if (mAttached == 0) AttachDisplays();
        break;
    default:
        break;
    }
}

void tSonarChartPage::OnEvent50()
{
    PublishSonarOverlayLayout(mLayout, *this);
    struct {
        // Each entry carries its own position number, so leaving out 1012 or 25 on some models
        // does not renumber the others.
        int32_t page;
        int16_t position;
    } const entries[] = {{1007, 200}, {1008, 201}, {1009, 202}, {1010, 203}, {1011, 204}};
    for (const auto& e : entries) MenuServerQueueMenuEvent(ownerMailbox, 4, e.page, e.position);
    if (SelectModel() == 0) MenuServerQueueMenuEvent(ownerMailbox, 4, 1012, 205);
    MenuServerQueueMenuEvent(ownerMailbox, 4, 1013, 206);
    MenuServerQueueMenuEvent(ownerMailbox, 4, 1014, 207);
    MenuServerQueueMenuEvent(ownerMailbox, 4, 1006, 208);
    MenuServerQueueMenuEvent(ownerMailbox, 4, 11, 209);
    MenuServerQueueMenuEvent(ownerMailbox, 4, 1004, 211);
    if (GetModelFeature4() != 0) MenuServerQueueMenuEvent(ownerMailbox, 4, 25, 212);
    MenuServerQueueMenuEvent(ownerMailbox, 4, 1015, 214);
    MenuServerQueueMenuEvent(ownerMailbox, 4, 1020, 213);
}

// ---- keys ------------------------------------------------------------------------

void tSonarChartPage::StoreZoom()
{
    StoreChartZoomState(mWindowIndex, mZoom);
}

void tSonarChartPage::MovementRelease()
{
    // Puts the key speed back to one row and lets the next refused key sound its tone again.
    mKeyStep = 4;
    refusedToneGiven = 0;
}

void tSonarChartPage::RedrawViews()
{
    const int32_t z = EffectiveLevel();
    SonarDrawView(mDisplay[0], mZoom.windowTop[z] - 14);
    // On page 1003 display 1 shows the full range and has nothing to scroll, so it is left out.
    if (pageId.number == 1004) SonarDrawView(mDisplay[1], mZoom.windowTop[z] - 14);
}

// Moves the window of the current level by n rows, negative for up, and drags the windows of the
// other levels along so that they stay nested: a finer window lies inside a coarser one, and a
// change of zoom keeps the same part of the water in view.
void tSonarChartPage::ScrollWindow(int32_t n)
{
    const int32_t R = mChartRows;
    int32_t z = mOptions.switches[kChartZoneAdjusting] != 0 ? 0 : mZoom.zoomLevel;
    if (pageId.number == 1003) z = std::max(z, 1);
    z = std::clamp(z, 0, 2);
    // FollowBottom would undo a manual move. At level 0 there is nothing to scroll, so a tone is
    // enough; otherwise the user may switch auto range off. mQuestionOpen keeps a repeating key
    // from stacking further questions.
    if (mRange.autoRange != 0) {
        mKeyStep = 4;
        if (mOptions.switches[kChartZoneAdjusting] != 0 || z == 0) {
            (void)BeepInvalidKeyOnce();
        } else if (!mQuestionOpen) {
            mQuestionOpen = true;
            (void)tMessageWindow::Show(tSharedRef<tWindow>(this), LanguageText(&kQuestionTitle, language),
                                       LanguageText(&kAutoRangeQuestion, language), kQuestionIcon, 0, 1, 2,
                                       LanguageText(&kYes, language), LanguageText(&kNo, language), tString(),
                                       tString(), 0);
        }
        return;
    }
    int16_t* W = mZoom.windowTop;
    // Level z has R << z rows, of which R are visible: with R = 300 the top row at level 2 can go
    // down to 900.
    const int32_t limit = (R << z) - R;
    if (n < 0) {
        if (W[z] == 0) {
            (void)BeepInvalidKeyOnce();
            return;
        }
        W[z] = static_cast<int16_t>(std::max(0, W[z] + n));
        // A coarser window may not start below this one: a top of 400 at level 2 is row 200 at
        // level 1, so a level 1 top beyond 200 is pulled up to it.
        for (int32_t k = 0; k < z; ++k) W[k] = static_cast<int16_t>(std::min<int32_t>(W[k], W[z] >> (z - k)));
        // A finer window may not end below this one: with R = 300, a level 1 top of 100 ends at
        // row 400, which is 800 at level 2, so the level 2 top is at most 500.
        for (int32_t k = z + 1; k <= mMaxLevel; ++k) {
            W[k] = static_cast<int16_t>(std::min<int32_t>(W[k], ((W[z] + R) << (k - z)) - R));
        }
    } else if (n > 0) {
        if (W[z] >= limit) {
            (void)BeepInvalidKeyOnce();
            return;
        }
        W[z] = static_cast<int16_t>(std::min(limit, W[z] + n));
        // Moving down, a coarser window must reach at least as far as this one: with R = 300, a
        // level 2 top of 700 ends at 1000, which is 500 at level 1, so the level 1 top is at least
        // 200.
        for (int32_t k = 0; k < z; ++k) {
            W[k] = static_cast<int16_t>(std::max<int32_t>(W[k], ((W[z] + R) >> (z - k)) - R));
        }
        // A finer window may not start above this one: a level 1 top of 250 pushes the level 2 top
        // to at least 500.
        for (int32_t k = z + 1; k <= mMaxLevel; ++k) W[k] = static_cast<int16_t>(std::max<int32_t>(W[k], W[z] << (k - z)));
    }
    RedrawViews();
}

void tSonarChartPage::OnChildResult(int16_t result)
{
    // Cleared for each answer, so that after a No the next key can ask again.
    mQuestionOpen = false;
    if (result != 1) return;
    tSonarClient sonar;
    tDataStorageClient store;
    tSonarItem5 item5;
    sonar.LoadSonarItem5(&mPreset, item5);
    // Leaving auto range also switches off the fish symbols and their depths, and both records are
    // committed before the new settings are applied.
    if (item5.fishSymbols != 0) {
        item5.fishSymbols = 0;
        item5.fishDepths = 0;
        sonar.StoreSonarItem5(&mPreset, item5);
        (void)store.CommitRecord(kSonarItem5Group, mPreset);
    }
    tSonarRange range;
    sonar.LoadSonarRange(&mPreset, range);
    range.autoRange = 0;
    (void)sonar.StoreSonarRange(&mPreset, range);
    (void)store.CommitRecord(kSonarRangeGroup, mPreset);
    // The page's own copy changes too, so the next key scrolls without waiting for a refresh.
    mRange.autoRange = 0;
    tGroupManagerClient().ApplyDisplaySettings();
}

void tSonarChartPage::RowKey(uint8_t pressed, int32_t direction)
{
    // UP and DOWN break a run of EXIT releases.
    mExitCount = 0;
    if (mAttached == 0) {
        if (pressed != 0) (void)BeepInvalidKeyOnce();
        else refusedToneGiven = 0;
        return;
    }
    if (pressed == 0) {
        MovementRelease();
        // An UP release stores and repaints; a DOWN release does not.
        if (direction < 0) {
            StoreZoom();
            RequestRepaint();
        }
        return;
    }
    // The speed grows by a quarter row with each key event: the first four move one row, the fifth
    // two, and the limit of 80 gives 20 rows.
    const int32_t step = mKeyStep / 4;
    if (mZoom.cursorMode != 0) {
        // The cursor row moves first; what it cannot move scrolls the window.
        const int32_t last = mChartRows - 1;
        const int32_t row = mZoom.cursorRow + direction * step;
        mZoom.cursorRow = static_cast<int16_t>(std::clamp(row, 0, std::max(0, last)));
        // With the cursor on row 2 and a step of 5 up, the cursor stops at row 0 and the remaining
        // -3 scrolls the window.
        const int32_t rest = row - mZoom.cursorRow;
        if (rest != 0) ScrollWindow(rest);
    } else if (EffectiveLevel() < 1) {
        (void)BeepInvalidKeyOnce();
    } else {
        ScrollWindow(direction * step);
    }
    mKeyStep = std::min(80, mKeyStep + 1);
    StoreZoom();
    RequestRepaint();
}

void tSonarChartPage::OnUpKey(uint8_t pressed)
{
    RowKey(pressed, -1);
}

void tSonarChartPage::OnDownKey(uint8_t pressed)
{
    RowKey(pressed, 1);
}

void tSonarChartPage::CursorColumnKey(uint8_t pressed, int32_t direction)
{
    if (pressed == 0) {
        MovementRelease();
        return;
    }
    // The first press only shows the cursor at column 0 and moves nothing; the row keeps its last
    // value.
    if (mZoom.cursorMode == 0) {
        mZoom.cursorMode = 1;
        mZoom.cursorColumn = 0;
    } else {
        // Columns grow to the left, as OnLeftKey passes 1, and end at the pane width. Running into
        // either end sounds the tone.
        const int32_t column = mZoom.cursorColumn + direction * (mKeyStep / 4);
        mZoom.cursorColumn = std::clamp(column, 0, std::max(0, mPaneWidth));
        if (mZoom.cursorColumn != column) (void)BeepInvalidKeyOnce();
        mKeyStep = std::min(80, mKeyStep + 1);
    }
    StoreZoom();
    RequestRepaint();
}

void tSonarChartPage::OnLeftKey(uint8_t pressed)
{
    CursorColumnKey(pressed, 1);
}

void tSonarChartPage::OnRightKey(uint8_t pressed)
{
    CursorColumnKey(pressed, -1);
}

void tSonarChartPage::OnExitKey(uint8_t pressed)
{
    if (pressed != 0) {
        refusedToneGiven = 0;
        return;
    }
    if (mZoom.cursorMode != 0) {
        // Leaving cursor mode uses up this release and starts the EXIT count again.
        mZoom.cursorMode = 0;
        mExitCount = 0;
        StoreZoom();
        RequestRepaint();
        return;
    }
    ++mExitCount;
    // Compares for equality, so releases beyond the count do not show the page again. The
    // refused-key tone sounds in either case.
    if (SelectModel() == 0 && mExitCount == kChartHiddenPage.exitReleases) {
        tGroupManagerClient().ShowPage(kChartHiddenPage.pageLayout, kChartHiddenPage.page);
    }
    (void)BeepInvalidKeyOnce();
}

void tSonarChartPage::OnZoomInKey(uint8_t pressed)
{
    if (pressed == 0) {
        refusedToneGiven = 0;
        return;
    }
    if (EffectiveLevel() >= mMaxLevel) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    // Page 1003 shows a stored level 0 as level 1. Without this lift the first press would only
    // reach 1 and change nothing on the screen.
    if (pageId.number == 1003 && mZoom.zoomLevel == 0) mZoom.zoomLevel = 1;
    mZoom.zoomLevel = static_cast<int16_t>(mZoom.zoomLevel + 1);
    AttachDisplays();
    StoreZoom();
    RequestRepaint();
}

void tSonarChartPage::OnZoomOutKey(uint8_t pressed)
{
    if (pressed == 0) {
        refusedToneGiven = 0;
        return;
    }
    // Level 1 is the floor on page 1003: from 2 the key goes to 1, and at 1 it is refused. Other
    // pages go down to 0.
    const int32_t level = pageId.number == 1003 ? std::max<int32_t>(mZoom.zoomLevel, 1) : mZoom.zoomLevel;
    const int32_t least = pageId.number == 1003 ? 2 : 1;
    if (mOptions.switches[kChartZoneAdjusting] != 0 || level < least) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    mZoom.zoomLevel = static_cast<int16_t>(level - 1);
    AttachDisplays();
    StoreZoom();
    RequestRepaint();
}

void tSonarChartPage::OnWaypointKey(uint8_t pressed)
{
    // The default handling (which acts on the release) unless a release in
    // cursor mode finds a position under the cursor.
    if (pressed != 0 || mZoom.cursorMode == 0) {
        tWindow::OnWaypointKey(pressed);
        return;
    }
    tSonarColumnInfo info;
    // The cursor column is looked up in display 0, also on the pages with two panes. A negative
    // result or a column without a position leaves the key to the default handling.
    const int32_t column = SonarGetColumnInfo(mDisplay[0], mZoom.cursorColumn, info);
    if (column < 0 || info.positionValid == 0) {
        tWindow::OnWaypointKey(pressed);
        return;
    }
    // Stays 0 when the GPS client has no date and time to give; the waypoint is made all the same.
    int32_t created = 0;
    tDateTime now;
    if (tGpsClient().GetDateTime(now) == 0) created = static_cast<int32_t>(now.ToSeconds());
    int32_t status = 0;
    int16_t slot = 0;
    SonarMarkWaypoint(mDisplay[0], column, language, 0, created, status, slot);
    // Status 2 reports full storage and status 3 that no waypoint is left; other failures show no
    // message.
    if (status == 0) {
        CoreBroadcastEvent(kWaypointEvent);
        RequestRepaint();
    } else if (status == 2 || status == 3) {
        (void)tMessageWindow::Show(tSharedRef<tWindow>(this), LanguageText(&kErrorTitle, language),
                                   LanguageText(status == 2 ? &kStoreFull : &kNoSlots, language), 71, 0, 1, 0,
                                   tString(), tString(), tString(), tString(), 0);
    }
}

// ---- paint -----------------------------------------------------------------------

double tSonarChartPage::WindowTopDepth(int32_t level) const
{
    const int32_t R = std::max(1, mChartRows);
    // Converts the row position to a depth in the display unit: with mTop 0, span 60 and R = 300,
    // row 150 at level 1 is 150 * 60 / 600 = 15. R is kept at 1 or more for the division.
    return mTop + static_cast<double>(mZoom.windowTop[std::clamp(level, 0, 2)]) * mSpan / (static_cast<double>(R) * (1 << level));
}

void tSonarChartPage::FollowBottom()
{
    if (mRange.autoRange == 0 || mDepthValid == 0 || mAttached == 0) return;
    const int32_t R = mChartRows;
    const double f = (mDepth - mTop) / mSpan;
    // All levels are moved, not just the visible one, so that a change of zoom lands on the bottom
    // at once.
    for (int32_t k = mMaxLevel; k >= 0; --k) {
        const int32_t a = R / 5;
        const int32_t rows = R << k;
        // Aims to put the bottom a fifth of the window above its lower edge. With R = 300, level 1
        // and f = 0.6 the bottom is on row 360, so the target is 60 + 360 - 300 = 120 and the
        // bottom shows at row 240 of 300.
        const int32_t target = std::clamp(a + RoundDouble(rows * f) - R, 0, rows - R);
        int16_t& W = mZoom.windowTop[k];
        // A dead band of 10 rows keeps the picture still while the depth wavers. Beyond it the
        // window moves just to its edge: from 100 with target 120 to 110.
        if (target < W - 10) W = static_cast<int16_t>(target + 10);
        else if (target > W + 10) W = static_cast<int16_t>(target - 10);
    }
    RedrawViews();
    StoreZoom();
}

void tSonarChartPage::Paint()
{
    if (paintSuppressed != 0) return;
    if (fullRedraw != 0) {
        tMutexGuard guard(CoreMutex());
        SetCoreSonarChartWindow(mWindowIndex);
    } else {
        // A partial repaint breaks a run of EXIT releases.
        mExitCount = 0;
    }
    // The unit's own sounder (the internal source), not "any source".
    const tDataItemValue depth = DataItemGetValue(tDataItemRef{{0, 0}, kItemDepth, 0});
    mDepth = static_cast<float>(depth.value * mUnitFactor);
    mDepthValid = depth.valid;
    tSonarAlarmSettings alarms;
    LoadSonarItem9(alarms);
    mZoneOn = alarms.zoneOn;
    // The zone limits are converted like the depth, so that they share the scale of mTop and
    // mBottom.
    mZoneUpper = static_cast<float>(alarms.zoneUpper * mUnitFactor);
    mZoneLower = static_cast<float>(alarms.zoneLower * mUnitFactor);
    DrawBorder(1, 0, -1);
    tView& v = *view;
    const uint8_t blink = CoreBlinkPhase();
    int32_t icon = -1;
    // Logging takes precedence over a source. The blink phase alternates between two icons, and
    // with neither active the icon stays -1 and is not drawn.
    if (mLog.loggingOn != 0) icon = blink != 0 ? 392 : 393;
    else if (mSourceKind != 0) icon = mForward != 0 ? (blink != 0 ? 398 : 399) : (blink != 0 ? 404 : 405);
    if (icon >= 0) {
        v.SetBitmapSet(0);
        v.DrawIcon(x + width - mIconWidth / 2 - 7, y + 13, icon, true, false);
    }
    const int32_t z = EffectiveLevel();
    // The zone bar is forced on while the zone is being adjusted, even if the user has it switched
    // off.
    const bool zone = mOptions.switches[kChartZoneAdjusting] != 0 || mOptions.switches[kChartZoneBar] != 0;
    const bool zoomBar = mOptions.switches[kChartZoomBar] != 0;
    const bool scope = mOptions.switches[kChartAmplitudeScope] != 0;
    // Must come after the depth has been read and before the panes are painted, so that they use
    // the moved windows.
    FollowBottom();
    const bool frequency = GetModelFeature2() > 1;
    const uint8_t primary = mItem5.primary50kHz != 0 ? 1 : 0;
    if (pageId.number == 1003 || pageId.number == 1004) {
        const int32_t leftWidth = width / 2 - 4;
        // Leaves one free column between the panes for the dividing line. With a width of 320 the
        // left pane is 156 wide, the line stands at x + 159 and the right pane starts at x + 160
        // with 157 columns.
        const int32_t rightX = x + 3 + leftWidth + 1;
        tSonarPane left{x + 3, y + 25, leftWidth, height - 28};
        tSonarPane rightPane{rightX, y + 25, x + width - 3 - rightX, height - 28};
        if (pageId.number == 1003) {
            // The full-range pane carries the scope and the bars; the zoomed pane beside it only
            // gets the zoom caption.
            rightPane.level = 0;
            rightPane.display = 1;
            rightPane.channel0 = primary;
            rightPane.scope = scope;
            rightPane.zoomBar = zoomBar;
            rightPane.zoneBar = zone;
            rightPane.frequencyCaption = frequency;
            rightPane.primary = false;
            PaintPane(rightPane);
            left.level = std::max(z, 1);
            left.display = 0;
            left.channel0 = primary;
            left.zoomCaption = true;
            PaintPane(left);
        } else {
            left.level = mZoom.zoomLevel;
            left.display = 1;
            left.channel0 = 0;
            left.scope = scope;
            left.zoomBar = zoomBar;
            left.zoneBar = zone;
            left.frequencyCaption = frequency;
            left.primary = false;
            left.split = true;
            PaintPane(left);
            rightPane.level = z;
            rightPane.display = 0;
            rightPane.channel0 = 1;
            rightPane.scope = scope;
            rightPane.frequencyCaption = frequency;
            rightPane.zoomCaption = true;
            rightPane.split = true;
            PaintPane(rightPane);
        }
        v.SetColorFromScheme(0, 3);
        v.DrawVLine(rightX - 1, y + 25, y + height - 4);
    } else {
        tSonarPane pane{x + 3, y + 25, width - 6, height - 28};
        pane.level = z;
        pane.channel0 = primary;
        pane.scope = scope;
        pane.zoomBar = zoomBar;
        pane.zoneBar = zone;
        pane.frequencyCaption = frequency;
        pane.zoomCaption = true;
        PaintPane(pane);
    }
    tSonarTestFlags test;
    // Loaded with each paint, so the debug output follows the test flag without a refresh.
    tSonarClient().LoadSonarItem16(test);
    if (test.flag[4] != 0) PaintDebug();
}
