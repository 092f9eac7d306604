// Pages 1:44, 1:45 and 1:46: one pop-up class for the state of the NMEA 2000
// network. 1:44 says the bus has not been configured and offers the bus
// configuration; 1:45 shows that a device is being configured and closes
// itself when that is over (the device list opens it when a device is set
// configuring); 1:46 says a device has not been configured and offers its
// set-up. The page id chooses the mode; the device comes with the open
// request as {source, 103, 0}.
#pragma once

#include <cstdint>

#include "foundation/data_item_ref.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tBusStatusPage : public tWindow {
public:
    explicit tBusStatusPage(const tPageArgs& args);
    ~tBusStatusPage() override;

    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnControlClicked(int16_t index) override;
    void OnBroadcast(int32_t event) override;

    [[nodiscard]] int32_t DeviceState() const { return mState; }
    [[nodiscard]] int32_t Dots() const { return mDots; }

    static constexpr int16_t kControlCount = 7;
    enum eControl : int16_t {
        kButton = 0, kTitle = 1, kDeviceName = 2, kStatusFrame = 3, kDeviceMessage = 4, kBusFrame = 5,
        kBusMessage = 6,
    };
    // Paints between two dots of the progress trail (page 1:45).
    static constexpr int32_t kPaintsPerDot = 11;

private:
    [[nodiscard]] int32_t ReadState() const;
    void ShowMessage(int16_t index, const tString& text);

    tDataItemRef mDevice;
    int32_t mState = 7;
    int32_t mPaints = 0;
    int32_t mDots = 0;
    tString mMessage;
    tPageControls<kControlCount> mControls;
    int32_t mEvents[2];
};

[[nodiscard]] tSharedRef<tWindow> MakeBusStatusPage(const tPageArgs& args);
