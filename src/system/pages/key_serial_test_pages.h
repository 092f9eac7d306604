// Two pages of the factory test chain.
//
// "Key Test" (1:14): one button per key, drawn pressed while its key is
// held; several held keys light together. EXIT lights too and ends the page
// on its release.
// "Serial Port Test" (1:17): the serial server's loop-back test of ports 0
// and 1 ("Passed" or "Failed"; port 2 is never tested and shows "Passed").
// When every tested port passes, the palette mode is toggled once, so the
// screen changes visibly. UP, DOWN and MENU run the test again; ZOOM OUT
// toggles the palette on every release.
//
// Both are child windows of the chain's start page and hand back to the
// chain (RunFactoryTestSequence) when left with EXIT.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

// The key test's buttons by control index (1..12).
enum eKeyTestButton : int16_t {
    kKeyButtonUp = 1,
    kKeyButtonLeft = 2,
    kKeyButtonRight = 3,
    kKeyButtonDown = 4,
    kKeyButtonZoomOut = 5,
    kKeyButtonZoomIn = 6,
    kKeyButtonPages = 7,
    kKeyButtonWaypoint = 8,
    kKeyButtonMenu = 9,
    kKeyButtonExit = 10,
    kKeyButtonEnter = 11,
    kKeyButtonPower = 12,
};

class tKeyTestPage : public tWindow {
public:
    explicit tKeyTestPage(const tSharedRef<tWindow>& opener);

    void SetUp() override;
    void Fill() override;
    void OnUpKey(uint8_t pressed) override { Light(kKeyButtonUp, pressed); }
    void OnDownKey(uint8_t pressed) override { Light(kKeyButtonDown, pressed); }
    void OnLeftKey(uint8_t pressed) override { Light(kKeyButtonLeft, pressed); }
    void OnRightKey(uint8_t pressed) override { Light(kKeyButtonRight, pressed); }
    void OnEnterKey(uint8_t pressed) override { Light(kKeyButtonEnter, pressed); }
    void OnPagesKey(uint8_t pressed) override { Light(kKeyButtonPages, pressed); }
    void OnMenuKey(uint8_t pressed) override { Light(kKeyButtonMenu, pressed); }
    void OnZoomInKey(uint8_t pressed) override { Light(kKeyButtonZoomIn, pressed); }
    void OnZoomOutKey(uint8_t pressed) override { Light(kKeyButtonZoomOut, pressed); }
    void OnWaypointKey(uint8_t pressed) override { Light(kKeyButtonWaypoint, pressed); }
    void OnPowerKey(uint8_t pressed) override { Light(kKeyButtonPower, pressed); }
    void OnExitKey(uint8_t pressed) override;
    void OnManOverboard(uint8_t /*pressed*/) override {}
    void OnControlClicked(int16_t /*index*/) override {}
    void OnControlChanged(int16_t /*index*/) override {}

    // Whether the button of a key is drawn pressed.
    [[nodiscard]] bool Lit(int16_t button) const;

private:
    void Light(int16_t button, uint8_t pressed);

    tPageControls<13> mControls;
};

// The serial test's fields by control index, and the port each tests.
enum eSerialTestField : int16_t {
    kSerialFieldPort0 = 0,
    kSerialFieldPort2 = 1,
    kSerialFieldPort1 = 2,
};

class tSerialPortTestPage : public tWindow {
public:
    explicit tSerialPortTestPage(const tSharedRef<tWindow>& opener);

    void SetUp() override;
    void Fill() override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnMenuKey(uint8_t pressed) override;
    void OnZoomOutKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t /*pressed*/) override {}
    void OnRightKey(uint8_t /*pressed*/) override {}
    void OnEnterKey(uint8_t /*pressed*/) override {}
    void OnManOverboard(uint8_t /*pressed*/) override {}
    void OnControlClicked(int16_t /*index*/) override {}
    void OnControlChanged(int16_t /*index*/) override {}

    // Runs the loop-back test of every selectable field's port.
    void RunTest();
    [[nodiscard]] tString FieldText(int16_t index);

    bool allPassed = false;
    bool paletteToggled = false;

private:
    void SetField(int16_t index, const tString& text);

    tPageControls<4> mControls;
};
