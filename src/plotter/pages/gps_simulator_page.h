// "GPS Simulator" (menu page 1:2014): switches the GPS simulator on and off
// and sets its starting position, track, speed and altitude; "Steer With
// Arrows" closes the menus and puts up the steering pop-up (page group 3,
// id 0), in which the arrow keys change the simulated course and speed in
// steps that grow while a key is held. Both keep their values in the
// simulator settings (record group 23) through the GPS client.
#pragma once

#include <cstdint>

#include "foundation/unit_settings.h"
#include "position/geodesy/coordinate_settings.h"
#include "position/gps/gps_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"
#include "ui/services/page_open_args.h"

// One arrow-key step of the steering pop-up. Speeds are the displayed whole
// numbers (0..999), courses whole degrees (0..359); count is the number of
// presses of the key pair so far (0..10).
[[nodiscard]] int32_t SteerSpeedUp(int32_t shown, int32_t count);
[[nodiscard]] int32_t SteerSpeedDown(int32_t shown, int32_t count);
[[nodiscard]] int32_t SteerCourse(int32_t degrees, int32_t count, bool right);

class tGpsSimulatorPage : public tWindow {
public:
    explicit tGpsSimulatorPage(const tPageArgs& args);

    void Close() override;
    void OnChildResult(int16_t result) override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void Fill() override;

    // What "Select Starting Waypoint" hands to the waypoint chooser: the
    // action "Set As Start", whose chosen position goes to TakeStartPosition.
    [[nodiscard]] tPageOpenArgs StartChooserArgs();
    // Shows position in the position fields and takes it as the starting
    // position (a changed one).
    void TakeStartPosition(const tLatLon& position);

    tGpsSimulatorSettings settings;
    tUnitSettings units{};
    tCoordinateSettings coordinates;
    tPositionFormatContext context;
    uint8_t steeringRequested = 0;
    uint8_t trackChanged = 0;
    uint8_t startChanged = 0;
    // The message of the last refused close (empty: none).
    tString refusal;

private:
    void ShowStartPosition(const tLatLon& position);

    tPageControls<15> mControls;
};

class tSimulatorSteeringPage : public tWindow {
public:
    explicit tSimulatorSteeringPage(const tPageArgs& args);

    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void Update() override;
    void SetUp() override;
    void Fill() override;
    void Paint() override;

    tUnitSettings units{};
    int32_t speedCount = 0;
    int32_t courseCount = 0;

private:
    void StepSpeed(bool up);
    void StepCourse(bool right);
    tSharedRef<tControl> mControls[2];
};
