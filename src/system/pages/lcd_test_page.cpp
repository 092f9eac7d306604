/*
 * Paints display test patterns and lets keys change the pattern, the drive setting and the palette
 * mode. Fill prepares the stripe bitmap and the slider, and AfterFill arms a redraw timer that
 * OnBroadcast arms again after each step, advancing the animation counter. Paint picks the
 * pattern, builds the stripe tile where one is needed and draws the slider on top. LEFT and RIGHT
 * go through a stepper shared by all instances, so its step and direction carry over from one page
 * object to the next. EXIT disarms the timer before the page closes.
 */
#include "system/pages/lcd_test_page.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "faces/event_core.h"
#include "foundation/group_manager_requests.h"
#include "graphics/display_settings.h"
#include "graphics/resource_facade.h"
#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "host/lcd.h"
#include "host/product_model.h"
#include "sonar/sonar.h"
#include "system/factory_test.h"
#include "ui/controls/tick_slider.h"
#include "ui/framework/page_definition.h"

namespace {

constexpr tPageId kLcdPageId{kPageGroupMenu, 15};
constexpr tPageSize kLcdScreenSize{640, 480};
constexpr int8_t kContrastFont = 12;
constexpr int16_t kContrastControl = 0;
// The slider shows the drive setting times this factor, so a setting of 4 stands at 80.
constexpr int32_t kDriveScale = 20;
constexpr int32_t kRedrawMs = 100;
constexpr int32_t kZoomOutKey = 9;
constexpr int32_t kZoomInKey = 10;
constexpr int32_t kStripeSet = 0;

const int32_t kLcdEvents[1] = {kEventRedrawTimer};

constexpr tLanguageText kContrastText = {{"Contrast"}};

// kind, index, up, down, left, right, initial, font, label share, x, y, width, height, label, help
constexpr tControlRecord kLcdRecords[] = {
    {kControlTickSlider, 0, 0, 0, 0, 0, 0, kContrastFont, 0, 10, 135, 100, 75, &kContrastText, nullptr},
};

// The colours of the nine bars of pattern 1, left to right.
constexpr uint8_t kBarColours[9] = {12, 9, 2, 10, 14, 13, 8, 7, 0};
constexpr int32_t kIcons[6] = {10000, 10006, 10007, 10017, 10018, 10009};

tString LcdDecimalText(int32_t value)
{
    // Twelve bytes hold the longest case exactly: "-2147483648" has 11 characters, plus the
    // terminating zero.
    char text[12];
    std::snprintf(text, sizeof text, "%d", value);
    return tString(text);
}

}  // namespace

uint8_t LcdStripePixel(int32_t row, int32_t column, uint32_t shift)
{
    // The remainder keeps the rotation within 0 to 31. Row 0 with shift 0 leaves bits 0 to 7 set,
    // so columns 0 to 7 are 0; row 1 rotates once, giving columns 0 to 6 and 31. The column has to
    // be 0 to 31, since a 32-bit value cannot be shifted further.
    const uint32_t mask = std::rotr(0xFFu, static_cast<int>((static_cast<uint32_t>(row) + shift) % 32u));
    return ((mask >> column) & 1u) != 0 ? 0 : 15;
}

int32_t LcdColourBarLeft(int32_t bar)
{
    // Multiplying before dividing spreads the rounding over the bars: bar 1 starts at 17 + 71 = 88
    // and bar 8 at 17 + 568 = 585. With the 35 pixels Paint adds, the last bar ends at 620, inside
    // the 640 wide screen.
    return 17 + 640 * bar / 9;
}

int16_t tLcdDriveStepper::Press(bool left, int16_t drive)
{
    const int16_t opposite = left ? -1 : 1;
    // A change of direction restarts at 3; otherwise the step grows by 3 until it is at least 10.
    // After a Release, repeated LEFT presses from 50 use steps 3, 6, 9, 12 and 12, giving 47, 41,
    // 32, 20 and 8. The very first press uses the initial step of 10 unchanged.
    if (direction == opposite) step = 3;
    else if (step < 10) step = static_cast<int16_t>(step + 3);
    direction = static_cast<int16_t>(-opposite);
    const int32_t next = left ? drive - step : drive + step;
    // A step that would reach 300 either way is refused, not clamped: from 295 a step of 6 gives
    // 301, so 295 stays. The step and direction have already been updated by then.
    if (next <= -kLcdDriveLimit || next >= kLcdDriveLimit) return drive;
    return static_cast<int16_t>(next);
}

tLcdDriveStepper tLcdTestPage::stepper;
bool tLcdTestPage::downPressed = false;
bool tLcdTestPage::menuPressed = false;

tLcdTestPage::tLcdTestPage(const tSharedRef<tWindow>& opener, int32_t initialPattern, bool sequence)
    : tWindow(opener, kLcdPageId, {0, 0}, kLcdScreenSize, 0), pattern(initialPattern), inSequence(sequence)
{
    eventList = kLcdEvents;
    eventCount = 1;
    ApplyPaletteMode();
}

tLcdTestPage::tLcdTestPage(const tPageArgs& args)
    : tWindow(args, {0, 0}, kLcdScreenSize, 0)
{
    // The pattern and inSequence keep their defaults here, so this page starts with pattern 2 and
    // EXIT closes it without continuing the factory chain.
    eventList = kLcdEvents;
    eventCount = 1;
    ApplyPaletteMode();
}

void tLcdTestPage::ApplyPaletteMode()
{
    LcdPaletteCommit();
    LcdSetPaletteMode(paletteMode ? 1 : 0);
}

void tLcdTestPage::SetUp()
{
    mControls.Build(*this, 1, MakePageDefinition(kLcdRecords));
}

void tLcdTestPage::Fill()
{
    tGroupManagerClient client;
    for (int32_t key : {kZoomOutKey, kZoomInKey}) client.SetPopupOptions(tPopupId{pageId.group, pageId.number}, key, 1, 200);
    // One word carries both dimensions, 32 in the low and 32 in the high 16 bits (0x00200020).
    // Without this storage MakeStripeTile returns early and sets no fill pattern.
    stripeBitmap.SetSize(static_cast<uint32_t>(kLcdStripeSize) | (static_cast<uint32_t>(kLcdStripeSize) << 16));
    focusIndex = kContrastControl;
    LcdSetContrast(kLcdContrastStep);
    if (auto* slider = dynamic_cast<tTickSlider*>(ControlAt(kContrastControl))) {
        slider->SetRange(-kLcdDriveLimit, kLcdDriveLimit);
        slider->SetStep(1);
        slider->SetValue(static_cast<int16_t>(kDriveScale * LcdGetDriveSetting()));
    }
    // The slider is the only control, so all four neighbours are itself and the focus cannot leave
    // it.
    SetNeighbours(kContrastControl, 0, 0, 0, 0);
}

void tLcdTestPage::AfterFill()
{
    tWindow::AfterFill();
    redrawId = CoreArmRedrawTimer(kRedrawMs);
}

void tLcdTestPage::OnBroadcast(int32_t event)
{
    if (event != kEventRedrawTimer) return;
    // The counter runs for every pattern, though only the moving one uses it. It wraps from 65535
    // to 0 without a jump in the stripes, because 65536 is a multiple of the 32 rotation steps.
    ++animation;
    // The id is replaced on every arming, so OnExitKey disarms the timer that is still pending.
    redrawId = CoreArmRedrawTimer(kRedrawMs);
}

void tLcdTestPage::MakeStripeTile(uint32_t shift)
{
    if (stripeBitmap.Empty()) return;
    uint8_t* pixels = stripeBitmap.pixels.Get();
    for (int32_t c = 0; c < kLcdStripeSize; ++c) pixels[c] = LcdStripePixel(0, c, shift);
    // Each further row is the one above it moved one pixel to the left (the
    // stripes' mask turns by one bit per row), its first pixel wrapped round.
    for (int32_t r = 1; r < kLcdStripeSize; ++r) {
        const uint8_t* above = pixels + (r - 1) * kLcdStripeSize;
        uint8_t* row = pixels + r * kLcdStripeSize;
        // Source and target are different rows, so the 31 bytes never overlap.
        std::memcpy(row, above + 1, kLcdStripeSize - 1);
        row[kLcdStripeSize - 1] = above[0];
    }
    (void)BitmapSetReserve(kStripeSet, kLcdStripePattern + 1, 0);
    (void)BitmapSetStore(kStripeSet, kLcdStripePattern, stripeBitmap, 0);
    // The tile is stored before its number is selected as the fill pattern. The set is reserved
    // for one entry more than the tile's number.
    view->SetBitmapSet(kStripeSet);
    view->SetFillPattern(kLcdStripePattern);
}

void tLcdTestPage::PaintMarks()
{
    tView& v = *view;
    const tString testing("Testing 1..2..3..");
    v.SetFont(10);
    tTextSize size;
    (void)MeasureText(10, testing, size);
    const int32_t w = size.width;
    const int32_t h = size.height;
    // The frames take corner coordinates, not sizes. With the text at offset 10 and the far corner
    // 20 beyond its measured size, a margin of 10 pixels remains on each side; the boxes below
    // repeat this with their own top added.
    v.DrawFrame(0, 0, w + 20, h + 20, 2, 0);
    v.DrawText(10, 10, testing, kTextSchemeColour, 0);
    v.DrawFrame(0, 60, w + 20, h + 80, 2, 0);
    v.DrawText(10, 70, testing, kTextSchemeColour | kTextAlternate, 0);
    v.DrawFrame(0, 160, w + 20, h + 180, 3, 0);
    v.DrawText(10, 170, testing, kTextSchemeColour | kTextHighlighted, 0);
    v.DrawFrame(0, 220, w + 20, h + 240, 3, 0);
    v.DrawText(10, 230, testing, 0, 0);
    for (int32_t i = 0; i < 6; ++i) v.DrawIcon(580, 5 + 40 * i, kIcons[i], false, false);
    v.SetColor(kColorPen, 12);
    v.DrawFrame(x, y, right, bottom, 14, 0);
    v.DrawVLine((x + right) / 2, y, bottom);
    v.DrawHLine(x, (y + bottom) / 2, right);
    v.SetColor(kColorPen, 9);
    v.DrawFrame(x + 1, y + 1, right - 1, bottom - 1, 14, 0);
    v.SetColor(kColorPen, 10);
    v.DrawFrame(x + 2, y + 2, right - 2, bottom - 2, 14, 0);
    // Neighbouring columns alternate between colours 0 and 15, which gives vertical lines one
    // pixel wide across the whole screen.
    for (int32_t column = 0; column < 640; ++column) {
        v.SetColor(kColorPen, (column & 1) == 0 ? 0 : 15);
        v.DrawVLine(column, 244, 284);
    }
    v.SetFont(13);
    v.DrawFrame(320, 0, 639, 115, 2, 0);
    tString pot("Contrast Pot ");
    pot.Append(LcdDecimalText(LcdGetDriveSetting()));
    v.DrawText(360, 10, pot, kTextSchemeColour, 0);
    tString duty("PWM Duty ");
    duty.Append(tString("50"));
    duty.Append(tString("%"));
    v.DrawText(360, 60, duty, kTextSchemeColour, 0);
}

void tLcdTestPage::Paint()
{
    // This returns before the sonar call too, so a suppressed paint sends no test ping settings.
    if (paintSuppressed != 0 || !view) return;
    int32_t first = 0, second = 0, third = 0;
    GetHardwareReadings(&first, &second, &third);
    tSonarTestPing off;
    // Every paint hands the sonar a test ping with enable at 0; its gain is taken from the third
    // hardware reading.
    off.enable = 0;
    off.channel0 = 0;
    off.bLen = 0;
    off.period = 0;
    off.gain = static_cast<int16_t>(third);
    off.rcvInt = 0;
    off.cCor = 0;
    off.noiseWindowLength = 20;
    off.sensitivity = 100;
    tSonar::The().SetTestPing(off);

    tView& v = *view;
    v.SetClipRect(tClipRect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(right),
                            static_cast<int16_t>(bottom)});
    switch (pattern) {
    case 1:
        v.SetColorFromScheme(kColorPen, 2);
        v.SetColor(kColorBackground, 15);
        v.DrawFrame(x, y, right, bottom, 21, 0);
        for (int32_t i = 0; i < 9; ++i) {
            const int32_t left = LcdColourBarLeft(i);
            v.SetColor(kColorBackground, kBarColours[i]);
            v.DrawFrame(left, 12, left + 35, 468, 21, 0);
        }
        break;
    case 2:
        MakeStripeTile(0);
        v.DrawFrame(x, y, right, bottom, 13, 0);
        PaintMarks();
        break;
    case 3:
        v.SetColorFromScheme(kColorBackground, 2);
        v.DrawFrame(x, y, right, bottom, 0, 0);
        break;
    // Pattern 4 lands here, as would any number outside 1 to 3. Passing the counter as the shift
    // is what moves the stripes; pattern 2 passes 0 and stands still.
    default:
        MakeStripeTile(animation);
        v.DrawFrame(x, y, right, bottom, 13, 0);
        break;
    }
    // The patterns leave their own colours in the view, so the background is set again before the
    // slider is drawn over them.
    v.SetColorFromScheme(kColorBackground, 6);
    DrawControls();
}

void tLcdTestPage::OnUpKey(uint8_t pressed)
{
    if (pressed != 0) return;
    // Stepping back wraps round: 4 goes to 3, and 1 goes to 4.
    pattern = pattern <= 1 ? kLcdPatternCount : pattern - 1;
    RequestScreenUpdate();
}

void tLcdTestPage::OnDownKey(uint8_t pressed)
{
    if (pressed != 0) {
        downPressed = true;
        return;
    }
    // A release counts only if an LCD test page saw the press. The release of a key that was
    // pressed on another page therefore does not change the pattern.
    if (!downPressed) return;
    downPressed = false;
    pattern = pattern >= kLcdPatternCount ? 1 : pattern + 1;
    RequestScreenUpdate();
}

void tLcdTestPage::OnMenuKey(uint8_t pressed)
{
    if (pressed != 0) {
        menuPressed = true;
        return;
    }
    if (!menuPressed) return;
    menuPressed = false;
    pattern = 1;
    RequestScreenUpdate();
}

void tLcdTestPage::AdjustDrive(bool left)
{
    const int16_t drive = LcdGetDriveSetting();
    const int16_t next = stepper.Press(left, drive);
    // Press always moves by at least 3, so an equal value means the limit refused the step and
    // nothing needs writing.
    if (next != drive) LcdSetDriveSetting(next);
    tDisplaySettings settings;
    // The stored settings are loaded first, so saving them back changes the contrast and nothing
    // else.
    DisplaySettingsLoad(settings);
    settings.contrast = kLcdContrastStep;
    (void)DisplaySettingsSave(settings);
    if (auto* slider = dynamic_cast<tTickSlider*>(ControlAt(kContrastControl))) {
        // The setting is read back from the display, so the slider shows what is in force.
        slider->SetValue(static_cast<int16_t>(kDriveScale * LcdGetDriveSetting()));
    }
    RequestScreenUpdate();
}

void tLcdTestPage::OnLeftKey(uint8_t pressed)
{
    if (pressed != 0) AdjustDrive(true);
    else stepper.Release();
}

void tLcdTestPage::OnRightKey(uint8_t pressed)
{
    if (pressed != 0) AdjustDrive(false);
    else stepper.Release();
}

void tLcdTestPage::OnEnterKey(uint8_t pressed)
{
    if (pressed != 0) return;
    paletteMode = !paletteMode;
    ApplyPaletteMode();
}

void tLcdTestPage::OnExitKey(uint8_t pressed)
{
    if (pressed != 0) return;
    // Only a page of the factory chain starts the next step, and it does so before its own timer
    // is disarmed and it closes.
    if (inSequence) RunFactoryTestSequence(opener);
    CoreDisarmRedrawTimer(redrawId);
    Close();
}
