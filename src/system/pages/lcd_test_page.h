// "Contrast" (1:15): the LCD test page. The first page of the factory test
// chain and, opened by the page factory, the display contrast page (run
// mode 2 opens it at power-up). It fills the screen with one of four test
// patterns, shows the display's drive value ("Contrast Pot") and lets the
// tester step it with LEFT and RIGHT; ENTER switches the palette mode; UP,
// DOWN and MENU change the pattern. Pattern 4 moves with the 100 ms redraw
// timer.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "graphics/palette_bitmap.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

inline constexpr int32_t kLcdPatternCount = 4;
inline constexpr int32_t kLcdStripeSize = 32;
// The fill pattern the stripe tile is stored as (bitmap set 0).
inline constexpr int32_t kLcdStripePattern = 406;
inline constexpr int16_t kLcdDriveLimit = 300;
inline constexpr int16_t kLcdContrastStep = 5;

// Pixel (row, column) of the stripe tile shifted by shift rows: 0 inside the
// band of eight pixels (the 32-bit 0xFF rotated right by the row's shift),
// 15 elsewhere.
[[nodiscard]] uint8_t LcdStripePixel(int32_t row, int32_t column, uint32_t shift);
// Left edge of colour bar i (0..8) of pattern 1.
[[nodiscard]] int32_t LcdColourBarLeft(int32_t bar);

// The drive adjustment shared by every LCD test page: the step (10 before
// the first key release) and the direction of the last adjustment.
struct tLcdDriveStepper {
    int16_t step = 10;
    int16_t direction = 0;  // +1 after LEFT, -1 after RIGHT
    // The drive value after one press (left: LEFT, else RIGHT) from drive;
    // the value itself when the step would reach the limit.
    [[nodiscard]] int16_t Press(bool left, int16_t drive);
    void Release() { step = 0; }
};

class tLcdTestPage : public tWindow {
public:
    // The factory chain's page: a child window of the start page.
    explicit tLcdTestPage(const tSharedRef<tWindow>& opener, int32_t initialPattern = 2, bool inSequence = true);
    // The page factory's "Contrast" page (full screen).
    explicit tLcdTestPage(const tPageArgs& args);

    void SetUp() override;
    void Fill() override;
    void AfterFill() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnMenuKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnPagesKey(uint8_t /*pressed*/) override {}
    void OnZoomInKey(uint8_t /*pressed*/) override {}
    void OnZoomOutKey(uint8_t /*pressed*/) override {}
    void OnManOverboard(uint8_t /*pressed*/) override {}
    void OnControlClicked(int16_t /*index*/) override {}
    void OnControlChanged(int16_t /*index*/) override {}

    int32_t pattern = 2;
    bool inSequence = false;
    uint16_t animation = 0;
    uint16_t redrawId = 0;  // the redraw timer's id of the last animation step asked for
    bool paletteMode = true;
    tPaletteBitmap stripeBitmap;

    // Shared by all instances.
    static tLcdDriveStepper stepper;
    static bool downPressed;
    static bool menuPressed;

private:
    void ApplyPaletteMode();
    void AdjustDrive(bool left);
    void MakeStripeTile(uint32_t shift);
    void PaintMarks();

    tPageControls<5> mControls;
};
