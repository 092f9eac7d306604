// Page 1:47, "NMEA 2000 Bus Configuration": every device the unit knows on
// the bus, each opening its Device Configuration page; with engine, fuel or
// tank devices present also the boat's engine and tank layout and the tank
// sizes, sent to the bus (PGN 130835) after the user confirms.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/data_item.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tBusConfigPage : public tWindow {
public:
    explicit tBusConfigPage(const tPageArgs& args);
    ~tBusConfigPage() override;

    void SetUp() override;
    void Fill() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnEditChoice(int16_t index) override;
    void OnChildResult(int16_t result) override;
    void OnBroadcast(int32_t event) override;

    // The layout section (when fuel devices are listed) and the device list.
    void RefreshLayout();
    void RefreshDevices();

    [[nodiscard]] int32_t Layout() const { return mLayout; }
    [[nodiscard]] double TankSize(int32_t slot) const { return mSizes[slot]; }
    [[nodiscard]] const std::vector<tDataSourceId>& Sources() const { return mSources; }

    static constexpr int16_t kControlCount = 9;
    enum eControl : int16_t {
        kDevices = 0, kLoadUserData = 1, kSaveUserData = 2, kLayoutSelect = 3, kSetConfiguration = 4,
        kTankSelect = 5, kTankSize = 6, kTitle = 7, kUnit = 8,
    };
    static constexpr int32_t kUnconfiguredLayout = 6;

private:
    enum class ePending : int32_t { kNone, kWarning, kSend };
    // The tank slots (0 port, 1 centre, 2 starboard) the chosen layout uses.
    [[nodiscard]] std::vector<int32_t> LayoutSlots() const;
    [[nodiscard]] int32_t ChosenSlot() const;
    void LoadFromFuelModel();
    void ShowTankSize();
    void Send();

    std::vector<tDataSourceId> mSources;
    int32_t mLayout = kUnconfiguredLayout;
    int32_t mTankRow = 0;
    double mSizes[3] = {};
    int32_t mVolumeUnit = 1;
    double mFactor = 1.0;
    ePending mPending = ePending::kNone;
    tPageControls<kControlCount> mControls;
    int32_t mEvents[2];
};

// The tenths of a litre the bus configuration sends for a tank size in US
// gallons (0xFFFF for none).
[[nodiscard]] uint16_t BusTankTenths(double gallons);

[[nodiscard]] tSharedRef<tWindow> MakeBusConfigPage(const tPageArgs& args);
