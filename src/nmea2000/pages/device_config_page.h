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

class tDeviceConfigPage : public tWindow {
public:
    explicit tDeviceConfigPage(const tPageArgs& args);
    ~tDeviceConfigPage() override;

    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnChildResult(int16_t result) override;
    void OnBroadcast(int32_t event) override;

    void Refresh();

    [[nodiscard]] const tDeviceInfo& Device() const { return mDevice; }
    [[nodiscard]] bool Advanced() const { return mAdvanced; }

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

    tDataSourceId mSource;
    tDeviceInfo mDevice;
    bool mAdvanced = false;
    bool mWaasShown = false;
    bool mPositions = false;
    double mFactor = 1.0;
    int32_t mVolumeUnit = 1;
    eAction mPending = eAction::kNone;
    tPageControls<kControlCount> mControls;
    int32_t mEvents[2];
};

[[nodiscard]] tSharedRef<tWindow> MakeDeviceConfigPage(const tPageArgs& args);
