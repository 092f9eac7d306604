// Three small set-up pages that each show one stored record and write it
// back when they close, whichever way they close:
// - "GPS Alarms" (menu page 1/2000): the arrival, off-course and anchor
//   alarms (record group 24) in the user's distance unit;
// - "Units of Measure" (menu page 1/2015): the unit choices (record group 4;
//   the choices it does not show are written back unchanged);
// - "Configure NMEA": the NMEA 0183 sentences the unit sends (the output
//   mask of record group 19), a child page of the communication ports page.
#pragma once

#include <cstdint>

#include "faces/event_settings.h"
#include "foundation/unit_settings.h"
#include "position/serial/serial_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tGpsAlarmsPage : public tWindow {
public:
    enum : int16_t {
        kArrivalOn = 0,
        kOffCourseOn = 1,
        kAnchorOn = 2,
        kArrivalDistance = 3,
        kOffCourseDistance = 4,
        kAnchorDistance = 5,
        kTitle = 6,
        kArrivalFrame = 7,
        kArrivalUnit = 8,
        kOffCourseFrame = 9,
        kOffCourseUnit = 10,
        kAnchorFrame = 11,
        kAnchorUnit = 12,
        kControlCount = 13,
    };

    explicit tGpsAlarmsPage(const tPageArgs& args);

    void SetUp() override;
    void Fill() override;
    void OnControlChanged(int16_t index) override;
    void Close() override;

    // The largest distance the fields show, in the user's unit.
    static constexpr double kMaxShown = 9.0;
    // The smallest distance stored, in the user's unit.
    static constexpr double kMinShown = 0.01;

private:
    tPageControls<kControlCount> mControls;
    tUnitSettings mUnits{};
    bool mAnchorTouched = false;
};

class tGpsUnitsPage : public tWindow {
public:
    enum : int16_t {
        kTrue = 0,
        kMagnetic = 1,
        kStatute = 2,
        kNautical = 3,
        kMetric = 4,
        kFahrenheit = 5,
        kCelsius = 6,
        kFeet = 7,
        kFathoms = 8,
        kMeters = 9,
        kTitle = 10,
        kTemperatureFrame = 11,
        kDepthFrame = 12,
        kHeadingFrame = 13,
        kSpeedFrame = 14,
        kVolumeFrame = 15,
        kGallons = 16,
        kLiters = 17,
        kControlCount = 18,
    };

    explicit tGpsUnitsPage(const tPageArgs& args);

    void SetUp() override;
    void Fill() override;
    void Close() override;

    // The choices as the buttons hold them, over the loaded record.
    [[nodiscard]] tUnitSettings ReadBack() const;

private:
    tPageControls<kControlCount> mControls;
    tUnitSettings mUnits{};
};

class tNmeaOutputPage : public tWindow {
public:
    enum : int16_t {
        kGll = 0,
        kRmcRmb = 1,
        kApb = 2,
        kGga = 3,
        kGsaGsv = 4,
        kDbt = 5,
        kDpt = 6,
        kMtw = 7,
        kVlw = 8,
        kVhw = 9,
        kTitle = 10,
        kSonarFrame = 11,
        kGpsFrame = 12,
        kControlCount = 13,
    };
    // The mask bits of each check box (kGll .. kVhw).
    static constexpr int32_t kBits[10] = {0x1, 0x6, 0x8, 0x10, 0x60, 0x800, 0x400, 0x200, 0x80, 0x100};

    explicit tNmeaOutputPage(const tSharedRef<tWindow>& opener);

    void SetUp() override;
    void Fill() override;
    void Close() override;

    // The mask the check boxes make now.
    [[nodiscard]] int32_t ReadBackMask() const;

private:
    tPageControls<kControlCount> mControls;
    tBeaconSettings mSettings;
};

// Opens "Configure NMEA" over the opener (the communication ports page).
void OpenNmeaOutputPage(const tSharedRef<tWindow>& opener);
