// Page 1:50, "NMEA 2000 Alarms": the full and empty alarms that the fluid
// devices on the bus raise themselves. The page lists the devices the bus
// monitor holds fluid-alarm records for, shows the chosen device's record
// and, after the user confirms, hands the settings to the bus monitor, which
// sends them to the device by its product (fluid sender, flow sensor,
// engine interface).
//
// The record a device reports (its fluid warning) carries a high-level
// state, a low-level state and a level. The page shows them as the alarm
// settings it edits:
//   "Full Alarm"  Enabled  <- high-level state not 0
//   "Empty Alarm" Enabled  <- low-level state not 0
//   Percent of the alarm whose state is not 0 <- level
// A percent whose alarm state is 0 keeps what the field shows. The whole
// record (source, instance, both states, level) is compared with the page's
// copy: only a changed record overwrites what the user typed.
#pragma once

#include <cstdint>
#include <vector>

#include "nmea2000/n2k_bus_monitor.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

inline constexpr tPageId kN2kAlarmsPageId{1, 50};

class tN2kAlarmsPage : public tWindow {
public:
    explicit tN2kAlarmsPage(const tPageArgs& args);
    ~tN2kAlarmsPage() override;

    void SetUp() override;
    void Fill() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnChildResult(int16_t result) override;
    void OnBroadcast(int32_t event) override;

    // Reads the chosen device's record and shows it when it changed.
    void Refresh();

    [[nodiscard]] int32_t Chosen() const { return mChosen; }
    [[nodiscard]] int32_t DeviceCount() const { return static_cast<int32_t>(mSources.size()); }

    static constexpr int16_t kControlCount = 11;
    enum eControl : int16_t {
        kDeviceList = 0, kFullEnabled = 1, kFullPercent = 2, kEmptyEnabled = 3, kEmptyPercent = 4,
        kSetConfiguration = 5, kTitle = 6, kFullFrame = 7, kEmptyFrame = 8, kFullUnit = 9, kEmptyUnit = 10,
    };
    // The broadcast events the page refreshes on: the device list changed
    // and the once-a-second GPS event.
    static constexpr int32_t kEventCount = 2;

private:
    // Hands the shown settings of the chosen device to the bus monitor.
    void SendSettings();
    [[nodiscard]] tDataSourceId ChosenSource() const;

    tPageControls<kControlCount> mControls;
    int32_t mEvents[kEventCount];
    int32_t mChosen = 0;
    // The sources listed, in list order.
    std::vector<tDataSourceId> mSources;
    // The record as last shown ({-1, 255, 0, 0, 0, 0} at first).
    tN2kBusMonitor::tFluidAlarm mShown;
    bool mSendPending = false;
};

[[nodiscard]] tSharedRef<tWindow> MakeN2kAlarmsPage(const tPageArgs& args);
