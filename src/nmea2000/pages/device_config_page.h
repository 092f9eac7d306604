// Page 1:43, "Device Configuration": one device of the NMEA 2000 bus. The
// user names it, sets its instance or engine/tank location, the fluid type
// and tank size of a fluid level sensor, restores a sensor's defaults, opens
// its calibration, picks the active GPS module and switches WAAS off on it.
// Each change but the name is confirmed first, marks the device as
// configuring (which brings up the device status pop-up) and goes to the
// device as its product's configuration message.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/data_item_ref.h"
#include "foundation/device_info.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tN2kStack;

// The configuration messages of the products, on a stack (the page sends on
// the unit's). Each returns the sender's result; 1 when the product has no
// such message.
int16_t N2kConfigSendInstance(tN2kStack& stack, uint16_t product, uint8_t address, uint8_t instance);
int16_t N2kConfigSendRestore(tN2kStack& stack, uint16_t product, uint8_t address, uint8_t instance);
int16_t N2kConfigSendFluidType(tN2kStack& stack, uint8_t address, uint8_t instance, uint8_t type);
// A tank size in the display unit (factor: display units per US gallon) as
// the tenths of a litre a fluid level sensor takes, the fraction dropped.
[[nodiscard]] uint32_t N2kConfigTankTenths(double size, double factor);
int16_t N2kConfigSendTankSize(tN2kStack& stack, uint8_t address, uint8_t instance, uint32_t tenths);
// "Disable WAAS" is offered from software version 1.7.3 on ("a.b.c").
[[nodiscard]] bool N2kWaasSettable(const tString& softwareVersion);

inline constexpr tPageId kDeviceConfigPageId{1, 43};

class tDeviceConfigPage : public tWindow {
public:
    // What a device list page that opens the page wants done to itself after
    // the device's name changed and when the page closes (refresh its list).
    using tAfterRename = void (*)(tWindow& opener);

    explicit tDeviceConfigPage(const tPageArgs& args);
    // Opened by a device list page for one of its devices.
    tDeviceConfigPage(const tSharedRef<tWindow>& opener, const tDataSourceId& source, tAfterRename afterRename);
    ~tDeviceConfigPage() override;

    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnChildResult(int16_t result) override;
    void OnBroadcast(int32_t event) override;
    void OnEditChoice(int16_t index) override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void Close() override;

    void Refresh();

    [[nodiscard]] const tDeviceInfo& Device() const { return mDevice; }
    [[nodiscard]] bool Advanced() const { return mAdvanced; }
    // The data-item references behind the "Device Data" rows (data id 103
    // for a row without one).
    [[nodiscard]] const std::vector<tDataItemRef>& DataRows() const { return mRowRefs; }

    static constexpr int16_t kControlCount = 27;
    enum eControl : int16_t {
        kName = 0, kLocation = 1, kFluidType = 2, kTankSize = 3, kDisableWaas = 4, kSetActive = 5,
        kAdvancedButton = 6, kCalibrate = 7, kInstance = 8, kRestore = 9, kData = 10, kTitle = 11, kUnit = 12,
        kInfoFrame = 13, kMaker = 14, kSoftwareLabel = 15, kValuesFirst = 21,
    };

private:
    enum class eAction : int32_t { kNone, kInstance, kLocation, kFluidType, kTankSize, kRestore };
    void Ask(eAction action);
    void Run(eAction action);
    void SetInstance(int32_t value);
    void SetActive(bool checked);
    void SetValueText(int16_t row, const tString& text);
    [[nodiscard]] int32_t PositionCount() const;
    // UP or DOWN on the "Device Data" list while it scrolls: at its first or
    // last row the key ends the scrolling and moves the focus on.
    bool LeaveDataList(bool up, uint8_t pressed);
    void RefreshOpener();

    tDataSourceId mSource;
    tAfterRename mAfterRename = nullptr;
    tDeviceInfo mDevice;
    std::vector<tDataItemRef> mRowRefs;
    bool mAdvanced = false;
    bool mWaasShown = false;
    bool mPositions = false;
    bool mLeavingData = false;
    double mFactor = 1.0;
    int32_t mVolumeUnit = 1;
    eAction mPending = eAction::kNone;
    tPageControls<kControlCount> mControls;
    int32_t mEvents[2];
};

[[nodiscard]] tSharedRef<tWindow> MakeDeviceConfigPage(const tPageArgs& args);
