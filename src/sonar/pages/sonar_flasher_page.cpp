/*
 * Draws the latest sonar column as a circular dial, with depth ticks around it, a needle at the
 * current depth and the depth in the centre. Fill derives the radii, quarter-circle tables and
 * ring map from the window size; Refresh loads the settings, range and units and works out the
 * depth scale. Paint combines both with the newest depth and samples, so it needs both to have
 * run. Ranges and incoming depths are in feet, while mTop, mBottom, mSpan and mDepth are in the
 * display unit. A hidden key sequence swaps the dial for a test view with a scope trace and a
 * spectrum.
 */
#include "sonar/pages/sonar_flasher_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "faces/event_core.h"
#include "sonar/sonar_message_handler.h"
#include "foundation/group_manager_requests.h"
#include "foundation/math_util.h"
#include "foundation/number_text.h"
#include "foundation/unit_settings.h"
#include "graphics/graphics_context.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "host/product_model.h"
#include "sonar/pages/hidden_key_sequences.h"
#include "sonar/pages/sonar_page_common.h"
#include "sonar/sonar.h"
#include "sonar/sonar_chart_records.h"
#include "sonar/sonar_fft.h"
#include "storage/drive_manager.h"
#include "ui/framework/ui_service_calls.h"
#include "userdata/data_storage_client.h"
#include "userdata/settings_records.h"

namespace {

// Multipliers from feet to the display unit, indexed by mDepthUnit: 30 ft stays 30, becomes 5
// fathoms or 9.144 m.
constexpr double kUnitFactor[3] = {1.0, 0.166666667, 0.3048};

// Tick step pairs {major, minor}, shared with the chart's depth scale.
constexpr double kSteps[16][2] = {{0.1, 0.02}, {0.2, 0.05}, {0.5, 0.1}, {1, 0.2},     {2, 0.5},     {5, 1},
                                  {10, 2},     {20, 5},     {50, 10},  {100, 20},    {200, 50},    {500, 100},
                                  {1000, 200}, {2000, 500}, {5000, 1000}, {10000, 2000}};

// The colour scheme's text entry: labels, ticks and the centre depth.
constexpr int32_t kTextEntry = 7;
constexpr int32_t kStatusIconWidthFallback = 16;

tString Text(const char* s)
{
    return tString(s);
}

}  // namespace

void LoadFlasherSettings(tFlasherSettings& out)
{
    out = tFlasherSettings{};
    bool written = false;
    LoadStreamedRecord(
        kFlasherSettingsGroup, 0,
        [&out](tMemoryStream& s) {
            // Each field is read into a local first and copied only on success, so a short record
            // keeps the defaults for whatever could not be read.
            uint32_t v = out.value;
            if (!ReadChecked(s, v)) return;
            out.value = v;
            int16_t mode = 0;
            if (ReadChecked(s, mode)) out.mode = mode;
        },
        [&out, &written](tMemoryStream& s) {
            // The writer must keep the reader's order and widths: 32 bits of value, then 16 bits
            // of mode.
            s.WriteU32(out.value).WriteI16(static_cast<int16_t>(out.mode));
            written = true;
        });
    // Only a run of the writer callback leads to a commit; a plain load stores nothing.
    if (written) CommitSettingsRecord(kFlasherSettingsGroup, 0);
}

tSonarFlasherPage::tSonarFlasherPage(const tPageArgs& args)
    : tWindow(args, args.position, args.size, 0)
{
    eventList = mEvents;
    eventCount = 3;
    mKind = 1;
}

// ---- refresh and title --------------------------------------------------------

void tSonarFlasherPage::Fill()
{
    // Everything here depends on the window size or on font measurements, so a size change needs
    // another Fill before the next paint.
    mRadii = FlasherRadii(width, height);
    const char* zeros[4] = {"0", "00", "000", "0000"};
    tTextSize zero;
    (void)MeasureText(19, Text("0"), zero);
    for (int32_t n = 0; n < 4; ++n) {
        tTextSize size;
        (void)MeasureText(19, Text(zeros[n]), size);
        // A longer label needs its centre further inside the tick circle. With a zero 8 wide and
        // 10 high, "00" measures 16, so the extent is 16 + 12 = 28 and the label radius is the
        // tick radius less 14.
        const int32_t extent = std::max(size.width + zero.width * 3 / 2, zero.height);
        mLabelRadius[n] = mRadii.tick - extent / 2;
    }
    // The paint code relies on this order in mQuarter: 0 inner, 1 outer, 2 tick, then 3 to 6 for
    // labels of one to four characters.
    const int32_t radii[7] = {mRadii.inner, mRadii.outer, mRadii.tick, mLabelRadius[0], mLabelRadius[1],
                              mLabelRadius[2], mLabelRadius[3]};
    for (int32_t i = 0; i < 7; ++i) BuildFlasherQuarter(radii[i], mQuarter[i]);
    // The square covers one quadrant and starts out transparent, so cells that BuildFlasherRing
    // does not write stay unpainted.
    mRing.assign(static_cast<size_t>(mRadii.outer) * mRadii.outer, kFlasherTransparent);
    BuildFlasherRing(mRadii.outer, mRadii.inner, mRing.data());
    mCentreFont = 0;
    // Takes the highest-numbered font whose "00.0" fits within one and a half inner radii less 4
    // pixels: 86 pixels for an inner radius of 60. Font 0 remains if none fits.
    for (int32_t font = 26; font >= 0; --font) {
        tTextSize size;
        if (MeasureText(font, Text("00.0"), size) == 0 && size.width > 0 && size.width <= 3 * mRadii.inner / 2 - 4) {
            mCentreFont = font;
            break;
        }
    }
    mIconWidth = kStatusIconWidthFallback;
    // This is where the page leaves the test view; the keys can only enter it.
    mTestView = false;
    mSequence = 0;
}

void tSonarFlasherPage::Update()
{
    Refresh();
}

// The preset has to be loaded first because the item and range loads take it, and the title is
// built last because it uses the running state, keel text, log settings and source gathered here.
void tSonarFlasherPage::Refresh()
{
    tSonarClient sonar;
    mPreset = sonar.LoadSonarState();
    mKind = 1;
    tSonar::The().SetDualAlternate(pageId.number == 1006 ? 1 : 0);
    const tUnitSettings units = LoadUnitSettings();
    // The clamp keeps a stored unit outside 0 to 2 from indexing past kUnitFactor.
    mDepthUnit = std::clamp(units.units[2], 0, 2);
    mUnitFactor = kUnitFactor[mDepthUnit];
    sonar.LoadSonarItem5(&mPreset, mItem5);
    sonar.LoadSonarRange(&mPreset, mRange);
    mRunning = mRange.sonarOn;
    LoadFlasherSettings(mSettings);
    LoadSonarLogSettings(mLog);
    // The depth scale: the picture shows 211/240 of the range below the keel.
    const float keel = tSonarMessageHandler::The().GetKeelOffset();
    const double f = mUnitFactor;
    // The keel offset is added in feet, before the conversion. It shifts both ends alike, so it
    // moves the labels but leaves mSpan unchanged.
    mTop = static_cast<float>((mRange.upper + keel) * f);
    mBottom = static_cast<float>((SonarRangeToVisible(mRange.upper, mRange.lower) + keel) * f);
    mSpan = mBottom - mTop;
    mKeelText = SonarKeelText(keel * f);
    int32_t pageLayout = 0, window = 0;
    GroupManagerCurrentPageLayout(pageLayout, window);
    mLayout = LoadOverlayLayout(OverlayItemStyle(pageLayout, window, pageId.number, false));
    mBoxes.Refresh(view, language);
    tSonarSourceRecord source;
    sonar.LoadSonarSource(source);
    mSourceKind = source.sourceOn;
    mFileId = source.fileId;
    BuildTitle();
}

// A stopped sonar gets a fixed title without keel or source text.
void tSonarFlasherPage::BuildTitle()
{
    if (mRunning == 0) {
        title = Text("Flasher - Stopped");
        return;
    }
    tString t = Text("Flasher");
    t.Append(mKeelText);
    AppendSonarSourceTitle(t, mLog, mSourceKind, mFileId);
    title = t;
}

void tSonarFlasherPage::AfterOpen()
{
    tGroupManagerClient client;
    const tPopupId popup{pageId.group, pageId.number};
    client.SetPopupOptions(popup, 2, 1, 200);
    client.SetPopupOptions(popup, 3, 1, 200);
    client.SetPopupOptions(popup, 0, 1, 20);
    client.SetPopupOptions(popup, 1, 1, 20);
    client.SetPopupOptions(popup, 9, 1, 200);
    client.SetPopupOptions(popup, 10, 1, 200);
}

// Event 8 reloads all settings. Event 1 only rebuilds the title, in the nonzero blink phase while
// running and logging, and works from the mLog already loaded.
void tSonarFlasherPage::OnBroadcast(int32_t event)
{
    if (event == 8) {
        Refresh();
    } else if (event == 1) {
        if (CoreBlinkPhase() != 0 && mRunning != 0 && mLog.loggingOn != 0) BuildTitle();
    }
}

tSonarFlasherPage::~tSonarFlasherPage()
{
    // Withdraws what OnEvent50 may have published. The destructor body runs before the members are
    // destroyed, so mLayout is still valid here; OnDeactivate may already have made the same call.
    WithdrawSonarOverlayLayout(mLayout);
}

void tSonarFlasherPage::OnDeactivate()
{
    WithdrawSonarOverlayLayout(mLayout);
}

void tSonarFlasherPage::OnEvent50()
{
    // The page's boxes become the layout the data-overlay page edits; then
    // the page menu: the sonar set-up pages.
    PublishSonarOverlayLayout(mLayout, *this);
    struct {
        int32_t page;
        int16_t position;
    } const entries[] = {{1007, 200}, {1008, 201}, {1009, 202}, {1010, 203}, {1011, 204}, {1012, 205},
                         {1013, 206}, {1014, 207}, {11, 209},   {1004, 212}, {1015, 216}, {1020, 215}};
    // The position travels with each entry, and the array is not in position order: page 1015 is
    // queued with 216 before page 1020 with 215.
    for (const auto& e : entries) MenuServerQueueMenuEvent(ownerMailbox, 4, e.page, e.position);
    // Position 213 lies in the gap the table leaves after 212.
    if (GetModelFeature4() != 0) MenuServerQueueMenuEvent(ownerMailbox, 4, 25, 213);
}

// ---- keys ------------------------------------------------------------------------

void tSonarFlasherPage::AdjustSensitivity(int32_t change)
{
    // The change goes to the current mKind, and a nonzero clamped flag is answered with the
    // invalid-key beep. The repaint is requested either way.
    uint8_t clamped = 0;
    tSonar::The().AdjustSensitivity(mKind, 0, change, clamped);
    if (clamped != 0) BeepInvalidKey();
    RequestRepaint();
}

// The arrow keys act on the press, whereas the zoom keys and the hidden sequence act on the
// release.
void tSonarFlasherPage::OnUpKey(uint8_t pressed)
{
    if (pressed == 0) return;
    if (mTestView) ++mGain;
    else AdjustSensitivity(1);
    RequestRepaint();
}

void tSonarFlasherPage::OnDownKey(uint8_t pressed)
{
    if (pressed == 0) return;
    // The gain multiplies the scope's deflection, so a floor of 1 keeps the trace from going flat
    // or upside down.
    if (mTestView) mGain = std::max(1, mGain - 1);
    else AdjustSensitivity(-1);
    RequestRepaint();
}

void tSonarFlasherPage::OnLeftKey(uint8_t pressed)
{
    if (pressed == 0) return;
    // Starting 50 samples later slides the scope trace to the left; the right key goes back,
    // stopping at sample 0.
    if (mTestView) mFirstSample += 50;
    else AdjustSensitivity(-1);
    RequestRepaint();
}

void tSonarFlasherPage::OnRightKey(uint8_t pressed)
{
    if (pressed == 0) return;
    if (mTestView) mFirstSample = std::max(0, mFirstSample - 50);
    else AdjustSensitivity(1);
    RequestRepaint();
}

// mSequence carries the progress between key releases. Key 0 stands for zoom in, 1 for zoom out
// and any other value for enter.
void tSonarFlasherPage::SequenceKey(int32_t key)
{
    const eHiddenKey k = key == 0 ? eHiddenKey::kZoomIn : key == 1 ? eHiddenKey::kZoomOut : eHiddenKey::kEnter;
    if (FollowHiddenSequence(kSonarHiddenSequences[0], mSequence, k)) {
        mTestView = true;
        RequestRepaint();
    }
}

void tSonarFlasherPage::OnEnterKey(uint8_t pressed)
{
    // Feeds the sequence on release only, so one keystroke counts once; the base class still gets
    // both the press and the release.
    if (pressed == 0) SequenceKey(2);
    tWindow::OnEnterKey(pressed);
}

void tSonarFlasherPage::OnZoomInKey(uint8_t pressed)
{
    if (pressed != 0) return;
    if (mTestView) {
        // In the test view the zoom keys change the time scale and no longer feed the sequence.
        // Scales -1, 0 and 1 all draw one pixel per sample.
        ++mScale;
        RequestRepaint();
        return;
    }
    SequenceKey(0);
}

void tSonarFlasherPage::OnZoomOutKey(uint8_t pressed)
{
    if (pressed != 0) return;
    if (mTestView) {
        --mScale;
        RequestRepaint();
        return;
    }
    SequenceKey(1);
}

// ---- paint -----------------------------------------------------------------------

tString tSonarFlasherPage::DepthText(double value, int32_t decimals) const
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return tString(text);
}

// Fetches the depth once, before any pane is drawn, so that both panes of page 1006 show the same
// value.
void tSonarFlasherPage::Paint()
{
    if (paintSuppressed != 0) return;
    float depth = 0.0f;
    uint8_t valid = 0;
    tSonarMessageHandler::The().LatestDepth(depth, valid);
    mDepthValid = valid;
    mDepth = static_cast<float>(depth * mUnitFactor);
    // Kept only while the depth is valid, so PaintPane still has a number to flash after the depth
    // is lost.
    if (valid != 0) mLastDepth = mDepth;
    if (mTestView) {
        title = tString();
        DrawBorder(1, 0, -1);
        // The test view's scope and spectrum follow the pings.
        AddMovingPart(tClipRect{x, y, right, bottom});
        PaintTestView();
        return;
    }
    DrawBorder(1, 0, -1);
    // Below the title the ring, the depth and the boxes follow the pings.
    AddMovingPart(tClipRect{x, static_cast<int16_t>(y + 23), right, bottom});
    tView& v = *view;
    const uint8_t blink = CoreBlinkPhase();
    int32_t icon = -1;
    // Logging takes precedence over the source icon. Each has two pictures that alternate with the
    // blink phase, and -1 means no icon.
    if (mLog.loggingOn != 0) icon = blink != 0 ? 392 : 393;
    else if (mSourceKind != 0) icon = blink != 0 ? 398 : 399;
    if (icon >= 0) {
        v.SetBitmapSet(0);
        v.DrawIcon(x + width - mIconWidth / 2 - 7, y + 13, icon, true, false);
    }
    const bool caption = GetModelFeature2() > 1;
    if (pageId.number == 1006) {
        // With a width of 320 the left pane covers x+3 to x+158, the divider stands at x+159 and
        // the right pane covers x+160 to x+316.
        const int32_t leftWidth = width / 2 - 4;
        PaintPane(x + 3, y + 25, leftWidth, height - 28, 0, caption);
        const int32_t rightX = x + 3 + leftWidth + 1;
        PaintPane(rightX, y + 25, x + width - 3 - rightX, height - 28, 1, caption);
        v.SetColorFromScheme(0, 3);
        v.DrawVLine(rightX - 1, y + 25, y + height - 4);
    } else {
        // A single pane shows channel 0, captioned 50 kHz, when the preset's primary is 50 kHz,
        // and otherwise channel 1, captioned 200 kHz.
        PaintPane(x + 3, y + 25, width - 6, height - 28, mItem5.primary50kHz != 0 ? 0 : 1, caption);
    }
}

// Paints from back to front: frame, ring, needle, ticks, boxes, then the depth text, so later
// parts stay readable over earlier ones.
void tSonarFlasherPage::PaintPane(int32_t left, int32_t top, int32_t w, int32_t h, int32_t channel, bool caption)
{
    tView& v = *view;
    v.SetColorFromScheme(5, 28);
    v.DrawFrame(left, top, left + w - 1, top + h - 1, 8, 0);
    v.SetColorFromScheme(0, 3);
    v.DrawHLine(left, top - 1, left + w - 1);
    v.SetColorFromScheme(5, 6);
    // Both panes of 0/1006 share the page's dial (its centre and radius come
    // from the page's size), the 200 kHz ring drawn over the 50 kHz one.
    const int32_t cx = x + width - mRadii.outer - 20;
    // Moves the dial below the middle to make room for the title: a height of 240 gives y + 129 +
    // 2 = y + 131.
    const int32_t cy = y + (height + 19) / 2 + 2;
    PaintRing(cx, cy, channel);
    if (mDepthValid != 0) {
        int32_t b = FlasherDepthIndex(mDepth, mTop, mSpan);
        // In mode 1 the visible range fills only half the ring, so index 100 becomes 50. The sign
        // test matters: integer division turns -1 into 0, which would draw a needle at the top for
        // an index that means none.
        if (b >= 0 && mSettings.mode == 1) b /= 2;
        if (b >= 0) {
            const tFlasherPoint p0 = FlasherCirclePoint(mQuarter[0], b);
            const tFlasherPoint p1 = FlasherCirclePoint(mQuarter[1], b);
            v.SetColorFromScheme(5, 7);
            v.SetColorFromScheme(0, 7);
            v.SetPenWidth(2);
            v.DrawShape(cx + p0.x, cy + p0.y, cx + p1.x, cy + p1.y, 0, true, 0);
            // Back to a thin pen before the end circles and the ticks that follow.
            v.SetPenWidth(1);
            v.DrawCircle(cx + p0.x, cy + p0.y, 5, 3);
            v.DrawCircle(cx + p1.x, cy + p1.y, 5, 3);
        }
    }
    PaintTicks(cx, cy);
    // Saving the view state keeps whatever the boxes set from affecting the depth text below.
    view->PushState();
    PaintBoxes(pageId.number == 1006 && channel == 1);
    view->PopState();
    // A valid depth is shown steadily; otherwise the last valid one appears only in the nonzero
    // blink phase and so flashes.
    if (mDepthValid != 0 || CoreBlinkPhase() != 0) {
        const double d = mDepthValid != 0 ? mDepth : mLastDepth;
        tString text = d < 1000 ? FormatNumberByMagnitude(d, 3, 1)
                                : d < 10000 ? FormatNumberByMagnitude(d, 4, 0) : FormatNumberByMagnitude(d, 5, 0);
        v.SetFont(mCentreFont);
        v.SetColorFromScheme(kColorText, kTextEntry);
        v.DrawText(cx, cy, text, 0x601, 0);
        if (caption && mSourceKind == 0) {
            tTextSize size;
            (void)MeasureText(mCentreFont, text, size);
            tString freq = Text(channel == 0 ? "50" : "200");
            freq.Append(Text("kHz"));
            v.SetFont(10);
            v.SetColorFromScheme(kColorText, kTextEntry);
            v.DrawText(cx, cy + size.height / 2, freq, 0x401, 0);
        }
    }
}

// The first branch sets the rectangle in mLayout that the second one copies, so on page 1006 the
// channel 0 pane must be painted first, as Paint does.
void tSonarFlasherPage::PaintBoxes(bool otherChannel)
{
    constexpr int32_t kDepthItem = 34, kOtherDepthItem = 35;
    if (!otherChannel) {
        mLayout.left = static_cast<int16_t>(x + 2);
        mLayout.top = static_cast<int16_t>(y + 23);
        mLayout.right = right;
        mLayout.bottom = bottom;
        DrawOverlayLayout(mLayout, pageId.number == 1006 ? 1 : 4, mBoxes);
        return;
    }
    // The 200 kHz pane of 0/1006: its own layout holding the page's depth
    // box as the other channel's depth; the page's layout stays as it is.
    tOverlayLayout other;
    other.left = mLayout.left;
    other.top = mLayout.top;
    other.right = mLayout.right;
    other.bottom = mLayout.bottom;
    for (int32_t i = 0; i < mLayout.items.Count(); ++i) {
        if (mLayout.items.At(i).ref.dataId != kDepthItem) continue;
        tOverlayItem box = mLayout.items.At(i);
        box.ref.dataId = kOtherDepthItem;
        (void)other.items.Push(box);
    }
    if (other.items.Count() > 0) DrawOverlayLayout(other, 1, mBoxes);
}

// Resamples the column to ring length, maps it to colours and draws it through mRing. The centre
// circle comes first, so it is there even when an early return leaves the ring out.
void tSonarFlasherPage::PaintRing(int32_t cx, int32_t cy, int32_t channel)
{
    tView& v = *view;
    v.SetColorFromScheme(5, 6);
    v.DrawEllipse(cx, cy, mRadii.inner - 17, mRadii.inner - 17, 3);
    tSonarNotifyData column;
    if (!tSonarMessageHandler::The().LatestColumn(channel, column)) return;
    if (mRunning == 0 || column.samples.Get() == nullptr || column.sampleCount < kFlasherColumnSamples) return;
    // After a range change the latest column may still belong to the old range, and drawing it
    // would put echoes at wrong depths. Rounding ignores small differences: 100.2 matches 100.
    if (RoundFloatToLong(column.upper) != RoundFloatToLong(mRange.upper) ||
        RoundFloatToLong(column.lower) != RoundFloatToLong(mRange.lower)) {
        return;
    }
    // Works on a copy because the surface fade changes the samples in place.
    uint8_t samples[kFlasherColumnSamples];
    std::copy(column.samples.Get(), column.samples.Get() + kFlasherColumnSamples, samples);
    if (mKind == 2) FlasherFadeSurface(samples, mRange.upper, mRange.lower);
    // Zeroed so that entries 481 to 490, which mode 1 does not write, form a blank gap between its
    // two halves.
    uint8_t ring[kFlasherRingSamples] = {};
    if (mSettings.mode == 1) {
        // Half the ring for the visible range, then a magnified window from
        // 1 below to 6 above the current depth.
        for (int32_t i = 0; i < 481; ++i) {
            // The factor 2 squeezes the visible range into half the entries: entry 100 takes
            // sample 351 and entry 480 sample 1687. The minimum keeps the index inside the column.
            ring[i] = samples[std::min<int64_t>(static_cast<int64_t>(i) * 2 * 809818 / 460800, kFlasherColumnSamples - 1)];
        }
        const double perSample = (mRange.lower - mRange.upper) / static_cast<double>(kFlasherColumnSamples);
        // Converts back to feet because the range limits are in feet; without a valid depth the
        // window is placed around 0.
        const double depthFeet = mDepthValid != 0 ? mDepth / mUnitFactor : 0.0;
        // These are fractional sample positions. With 0.05 ft per sample, an upper limit of 0 and
        // a depth of 30 ft, the window runs from 24 ft at sample 480 to 31 ft at sample 620.
        const double from = (depthFeet - 6.0 - mRange.upper) / perSample, to = (depthFeet + 1.0 - mRange.upper) / perSample;
        for (int32_t i = 0; i < 461; ++i) {
            const int64_t k = static_cast<int64_t>(from + (to - from) * i / 460.0);
            // Parts of the window above or below the column read as 0.
            ring[491 + i] = k >= 0 && k < kFlasherColumnSamples ? samples[k] : 0;
        }
    } else {
        FlasherRingSamples(samples, ring);
    }
    tSonarClient sonar;
    tSonarItem12 item12;
    sonar.LoadSonarItem12(&mPreset, item12);
    tSonarHuestripe hue;
    if (channel == 0) sonar.LoadSonarItem95(&mPreset, hue);
    else sonar.LoadSonarItem94(&mPreset, hue);
    const int32_t level = hue.level[std::clamp(mKind, 0, 2)];
    int16_t sensitivities[6] = {};
    tSonarMessageHandler::The().Sensitivities(sensitivities);
    // Channel 0 uses entries 3 to 5 and channel 1 entries 0 to 2; the clamp on mKind keeps the
    // index within its three.
    const int32_t percent = sensitivities[(channel == 0 ? 3 : 0) + std::clamp(mKind, 0, 2)];
    const int32_t threshold = tSonar::The().SensitivityToThreshold(channel, percent);
    tSonarPaletteBand custom;
    tSonarRegionsPalette regions;
    if (item12.value[0] == kSonarUserPalette) LoadSonarCustomPalette(custom);
    if (item12.value[0] == kSonarUserRegionsPalette) LoadSonarRegionsPalette(regions);
    // A higher level gives a smaller factor: level 10 gives 256 - 51 = 205, and level 50 would
    // give 0, which is raised to 1.
    mMap.Build(item12.value[0], threshold, std::max(1, 256 - level * 256 / 50), custom, regions, true);
    uint8_t colours[kFlasherRingSamples];
    tSonarColumnArgs a;
    a.samples = ring;
    a.count = kFlasherRingSamples;
    // Count and height are equal, so each ring sample yields exactly one colour.
    a.height = kFlasherRingSamples;
    a.threshold = threshold;
    // Converts a column row to a ring row, so 1000 becomes 569. The product needs 64 bits: from
    // row 4661 it no longer fits in 32.
    a.surfaceRow = static_cast<int32_t>(static_cast<int64_t>(column.surfaceRow) * 460800 / 809818);
    a.bottomRow = static_cast<int32_t>(static_cast<int64_t>(column.bottomRow) * 460800 / 809818);
    // A bottom row of 0 is replaced by the ring length, which puts the bottom after the last
    // sample.
    if (a.bottomRow == 0) a.bottomRow = kFlasherRingSamples;
    a.strongThreshold = 255;
    a.lineMode = true;
    a.firstPixel = true;
    (void)SonarDrawColumn(mMap, a, {colours, 1, kFlasherRingSamples, 0});
    // mRing stays the same between pings; only the colour table it is drawn with changes.
    v.DrawMirrored(cx, cy, mRing.data(), mRadii.outer, mRadii.outer, colours, kFlasherRingSpan);
}

void tSonarFlasherPage::PaintTicks(int32_t cx, int32_t cy)
{
    // Written as a negation so that a NaN span is rejected too, along with zero, which would break
    // the division further down.
    if (!(mSpan > 0.0f)) return;
    tView& v = *view;
    double major = kSteps[15][0], minor = kSteps[15][1];
    for (const auto& s : kSteps) {
        // The first step of at least a twelfth of the span limits the number of labels: a span of
        // 100 needs 8.33 and gets major 10, minor 2. The largest pair is the fallback.
        if (s[0] >= mSpan / 12.0) {
            major = s[0];
            minor = s[1];
            break;
        }
    }
    v.SetColorFromScheme(kColorPen, kTextEntry);
    v.SetColorFromScheme(kColorText, kTextEntry);
    // The top depth under a major tick at 12 o'clock.
    const tFlasherPoint top0 = FlasherCirclePoint(mQuarter[0], 0);
    const tFlasherPoint top1 = FlasherCirclePoint(mQuarter[2], 0);
    v.DrawShape(cx + top0.x, cy + top0.y, cx + top1.x, cy + top1.y, 1, true, 0);
    const double t = mTop;
    // A decimal is shown only where it matters: 2.5 has a fraction above a tenth of its value and
    // keeps it, while 12.4 is shown as 12.
    const bool topDecimal = std::fabs(t - std::trunc(t)) > std::fabs(t) / 10.0;
    tString topLabel = DepthText(t, topDecimal ? 1 : 0);
    v.SetFont(19);
    // The text length picks the label circle, so "2.5" uses mQuarter[5]; anything over four
    // characters shares the last one.
    const tFlasherPoint lt = FlasherCirclePoint(mQuarter[3 + std::clamp(topLabel.Length() - 1, 0, 3)], 0);
    v.DrawText(cx + lt.x, cy + lt.y, topLabel, 0x601, 0);
    const double bottom = mBottom;
    bool large = false;
    // Starts at the first minor multiple beyond the top, which already has its own tick: from 3
    // with minor 2 it starts at 4. The small tolerance keeps a last tick at the bottom despite
    // rounding errors from the repeated additions.
    for (double value = (std::floor(t / minor) + 1) * minor; value <= bottom + 1e-6; value += minor) {
        // The span covers 184 circle steps, so 25 in a span of 100 from 0 lands on index 46.
        const int32_t index = RoundDouble((value - t) / mSpan * 184.0);
        if (index < 0 || index >= kFlasherCircleIndexes) continue;
        const double q = value / major;
        // Compares within a tolerance because the accumulated value is rarely an exact multiple of
        // the major step.
        const bool isMajor = std::fabs(q - std::round(q)) < 1e-6;
        const tFlasherPoint p0 = FlasherCirclePoint(mQuarter[0], index);
        const tFlasherPoint p1 = FlasherCirclePoint(mQuarter[2], index);
        v.DrawShape(cx + p0.x, cy + p0.y, cx + p1.x, cy + p1.y, isMajor ? 1 : 0, true, 0);
        if (!isMajor) continue;
        tString label = DepthText(value, major < 1.0 ? 1 : 0);
        // A major tick within one minor step of the bottom switches its label to font 22.
        if (value > bottom - minor) large = true;
        v.SetFont(large ? 22 : 19);
        const tFlasherPoint lp = FlasherCirclePoint(mQuarter[3 + std::clamp(label.Length() - 1, 0, 3)], index);
        v.DrawText(cx + lp.x, cy + lp.y, label, 0x601, 0);
    }
}

void tSonarFlasherPage::PaintTestView()
{
    tView& v = *view;
    const int32_t traces = 1;
    // With one trace the height is split in two: the scope above, the spectrum below.
    const int32_t band = height / (traces + 1);
    // Oscilloscope of channel 1's latest column.
    tSonarNotifyData column;
    if (tSonarMessageHandler::The().LatestColumn(1, column) && column.samples.Get() != nullptr) {
        v.SetColor(0, 12);
        int32_t px = -1, py = 0;
        for (int32_t i = mFirstSample; i < column.sampleCount; ++i) {
            // A positive scale stretches and a negative one compresses: sample 10 after the start
            // lands at pixel 30 for scale 3 and at pixel 2 for -4. Zero takes the first branch, so
            // it is never a divisor.
            const int32_t dx = mScale >= 0 ? std::max(1, mScale) * (i - mFirstSample) : (i - mFirstSample) / -mScale;
            if (dx >= width) break;
            const int32_t sx = x + dx;
            // Sample 127 lies on the band's middle line and larger samples rise: 255 at gain 1 in
            // a band of 128 is 64 pixels higher.
            const int32_t sy = y + band / 2 + (127 - column.samples.Get()[i]) * mGain * band / 256;
            // px is -1 until the first sample has been placed, so no line is drawn to it.
            if (px >= 0) v.DrawShape(px, py, sx, sy, 0, true, 0);
            px = sx;
            py = sy;
        }
    }
    // Spectrum of the test signal.
    int32_t m = 0;
    while ((2 << m) <= mSpectrumSize) ++m;
    const int32_t n = 1 << m;
    // Set after n has been taken from it, so a different size lasts for one paint. 16384 gives m =
    // 14 and n = 16384.
    mSpectrumSize = 16384;
    mSignal.Advance();
    // Both arrays are refilled on every paint because the transform overwrites them; the imaginary
    // part starts at zero for a real signal.
    mRe.assign(static_cast<size_t>(n), 0);
    mIm.assign(static_cast<size_t>(n), 0);
    mSignal.Build(mRe.data(), n);
    FixedFftWindow(mRe.data(), n);
    (void)FixedFft(mRe.data(), mIm.data(), m);
    const int32_t bandTop = y + band;
    v.SetColor(0, 8);
    // The spectrum is drawn at one pixel per dB, so the lines are 5 dB apart and 0 dB lies at
    // bandTop + 35.
    for (int32_t r = 0; r <= 60; r += 5) v.DrawHLine(x, bandTop + r, x + width - 1);
    v.SetFont(31);
    v.SetColor(1, 8);
    for (int32_t f = 0; f <= 200000; f += 50000) {
        const int32_t fx = x + static_cast<int32_t>(static_cast<int64_t>(width - 1) * f / 250000);
        v.DrawVLine(fx, bandTop, bandTop + 5);
        tString label;
        label.AppendInt(f);
        v.DrawText(fx + 3, bandTop, label, 0, 0);
    }
    v.SetColor(0, 12);
    int32_t px = x, py = bandTop;
    // A real signal's spectrum is mirrored about n / 2, so the lower half is enough.
    for (int32_t k = 0; k <= n / 2 - 2; ++k) {
        const double magnitude = std::hypot(static_cast<double>(mRe[static_cast<size_t>(k)]), static_cast<double>(mIm[static_cast<size_t>(k)]));
        // A magnitude of zero has no logarithm and is plotted at -20 dB.
        const double db = magnitude > 0.0 ? 10.0 * std::log10(magnitude / n) : -20.0;
        const int32_t sx = x + static_cast<int32_t>(static_cast<int64_t>(k) * (width - 1) / std::max(1, n / 2));
        const int32_t sy = bandTop + 35 - RoundDouble(db);
        v.DrawShape(px, py, sx, sy, 0, true, 0);
        px = sx;
        py = sy;
    }
    v.SetColor(1, 12);
    tString texts[3];
    texts[0].AppendInt(mSignal.divisor);
    texts[1].AppendInt(n);
    texts[2].AppendInt(mFirstSample);
    texts[2].Append(Text("-"));
    texts[2].AppendInt(mFirstSample + n);
    texts[2].Append(Text(" / 1920"));
    for (int32_t i = 0; i < 3; ++i) v.DrawText(x + 2, bandTop + 70 + 10 * i, texts[i], 0, 0);
}
