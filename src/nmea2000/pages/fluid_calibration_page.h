// Page 1:49, "Device Calibration": a fluid-level sender (product 1781) is
// taught its tank levels point by point; a trim-tab sensor (7159) its end
// positions in a timed sequence that waits up to 30 s for the device to
// report it is done (state 0) or failed (state 5).
#pragma once

#include <cstdint>

#include "foundation/data_item_ref.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

class tFluidCalibrationPage : public tWindow {
public:
    explicit tFluidCalibrationPage(const tPageArgs& args);
    ~tFluidCalibrationPage() override;

    void SetUp() override;
    void Fill() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnChildResult(int16_t result) override;
    void OnBroadcast(int32_t event) override;

    // One step of the trim sequence (states 0 to 8).
    void StepTrimCalibration();

    [[nodiscard]] int32_t TrimState() const { return mTrimState; }
    [[nodiscard]] uint16_t Product() const { return mProduct; }

    // The clock the sequence reads (tests put a manual one).
    static void SetClock(uint32_t (*now)());

    static constexpr int16_t kControlCount = 7;
    enum eControl : int16_t {
        kAction = 0, kTitle = 1, kFrame = 2, kInstructions = 3, kGroup = 4, kPoints = 5, kLevels = 6,
    };
    static constexpr uint32_t kTrimTimeoutMs = 30000;
    static constexpr uint32_t kTrimSettleMs = 1000;

private:
    void CalibrateFluid();
    void FillLevels(int32_t points);
    void Hold(bool on);
    void Show(const tString& title, const tString& text, bool ok, bool held);
    void CloseHeld();

    tDataItemRef mDevice;
    uint16_t mProduct = 0;
    uint8_t mInstance = 255;
    int32_t mTrimState = 0;
    uint32_t mStamp = 0;
    bool mHeldOpen = false;
    tSharedRef<tWindow> mHeld;
    tPageControls<kControlCount> mControls;
    int32_t mEvents[2];
};

[[nodiscard]] tSharedRef<tWindow> MakeFluidCalibrationPage(const tPageArgs& args);
