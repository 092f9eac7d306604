// Page 1:48, "Fuel Management": tells the fuel model that fuel was added or
// a tank filled (with or without re-calibrating the flow sensor), resets the
// flow calibration and the trip or seasonal fuel totals, and shows the
// selected engine position's calibration constant and tank capacity. Every
// action asks first and works on the fuel model under the event generator's
// mutex; the page repaints from the model.
//
// Where the action's wording could be read two ways:
//  - "Add Fuel" uses command 7 when the layout is of type 1 and the
//    selected position is not the port position (0), else command 6;
//  - the calibration constant (K-Value, data id 72) is read from the engine
//    source's store at the instance the fuel model gives the position.
#pragma once

#include <cstdint>

#include "foundation/data_item.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

inline constexpr tPageId kFuelManagementPageId{1, 48};

// The product whose engine data comes with its own fuel gauge: its tank is
// filled at once and it has no flow calibration.
inline constexpr uint16_t kFuelGaugeProduct = 631;

class tFuelManagementPage : public tWindow {
public:
    explicit tFuelManagementPage(const tPageArgs& args);
    ~tFuelManagementPage() override;

    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnChildResult(int16_t result) override;
    void OnExitKey(uint8_t pressed) override;

    [[nodiscard]] int32_t PositionCount() const { return mCount; }
    [[nodiscard]] int32_t SelectedPosition() const;
    [[nodiscard]] float FuelAdded() const { return mFuelAdded; }

    static constexpr int16_t kControlCount = 15;
    enum eControl : int16_t {
        kLocation = 0, kFuelAddedField = 1, kAddFuel = 2, kFillTank = 3, kResetCalibration = 4, kResetTrip = 5,
        kResetSeasonal = 6, kTitle = 7, kAddedUnit = 8, kCapacityUnit = 9, kCapacityLabel = 10,
        kCapacityValue = 11, kFrame = 12, kConstantLabel = 13, kConstantValue = 14,
    };
    // The confirmation the page waits for.
    enum eAction : int32_t {
        kNoAction, kAddFuelAction, kRecalibrateAction, kResetCalibrationAction, kResetTripAction,
        kResetSeasonalAction,
    };

private:
    [[nodiscard]] tDataSourceId EngineSource(int32_t position) const;
    void Ask(eAction action, const tString& text);
    void Run(eAction action, int16_t result);
    [[nodiscard]] double Gallons() const { return mFuelAdded / mVolumeFactor; }

    tPageControls<kControlCount> mControls;
    int32_t mPositions[3] = {};
    int32_t mCount = 0;
    int32_t mSelected = 0;
    float mFuelAdded = 0.0f;
    int32_t mResetKind = 0;
    eAction mPending = kNoAction;
    int32_t mVolumeUnit = 1;
    double mVolumeFactor = 1.0;
};

[[nodiscard]] tSharedRef<tWindow> MakeFuelManagementPage(const tPageArgs& args);
