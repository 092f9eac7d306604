// The flasher page (0/1005 one flasher, 0/1006 the 50 kHz and 200 kHz
// flashers): the latest ping as a ring of colours around a dial, the depth
// range running clockwise from the top, with a bottom mark, depth ticks and
// labels and the current depth in the centre. A hidden test view shows the
// latest raw column as a scope and the spectrum of a test signal through the
// fixed-point FFT.
#pragma once

#include <cstdint>
#include <vector>

#include "dataitems/overlay_draw.h"
#include "dataitems/overlay_item.h"
#include "sonar/sonar_client.h"
#include "sonar/sonar_flasher.h"
#include "sonar/sonar_log_names.h"
#include "sonar/sonar_picture.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

// Group 87, entry 0: stored as u32 (unused, the bits of 60.0f) then i16 mode.
struct tFlasherSettings {
    uint32_t value = 0x42700000u;
    int32_t mode = 0;  // 0 the whole range on the ring; 1 half ring + bottom window
};
inline constexpr int32_t kFlasherSettingsGroup = 87;
void LoadFlasherSettings(tFlasherSettings& out);

class tSonarFlasherPage : public tWindow {
public:
    explicit tSonarFlasherPage(const tPageArgs& args);
    ~tSonarFlasherPage() override;

    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnEnterKey(uint8_t pressed) override;
    void OnZoomInKey(uint8_t pressed) override;
    void OnZoomOutKey(uint8_t pressed) override;
    void OnEvent50() override;
    void Update() override;
    void AfterOpen() override;
    void Fill() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;
    void OnDeactivate() override;

    // State the tests read.
    [[nodiscard]] bool TestView() const { return mTestView; }
    [[nodiscard]] const tFlasherRadii& Radii() const { return mRadii; }
    [[nodiscard]] int32_t FlasherKind() const { return mKind; }
    [[nodiscard]] const tString& Title() const { return title; }
    [[nodiscard]] const tOverlayLayout& Layout() const { return mLayout; }

private:
    void Refresh();
    void BuildTitle();
    void AdjustSensitivity(int32_t change);
    void SequenceKey(int32_t key);
    void PaintPane(int32_t left, int32_t top, int32_t w, int32_t h, int32_t channel, bool caption);
    void PaintRing(int32_t cx, int32_t cy, int32_t channel);
    void PaintTicks(int32_t cx, int32_t cy);
    void PaintTestView();
    void PaintBoxes(bool otherChannel);
    [[nodiscard]] tString DepthText(double value, int32_t decimals) const;

    int32_t mEvents[3] = {3, 1, 8};
    int32_t mKind = 1;
    float mTop = 0.0f, mBottom = 0.0f, mSpan = 1.0f;
    float mDepth = 0.0f;
    uint8_t mDepthValid = 0;
    float mLastDepth = 0.0f;
    double mUnitFactor = 1.0;
    int32_t mDepthUnit = 0;
    tFlasherSettings mSettings;
    tSonarItem5 mItem5;
    tSonarRange mRange;
    int32_t mPreset = 0;
    uint8_t mRunning = 1;
    uint8_t mSourceKind = 0;
    int32_t mFileId = -1;
    tSonarLogSettings mLog;
    tString mKeelText;
    tFlasherRadii mRadii;
    int32_t mLabelRadius[4] = {};
    tFlasherQuarter mQuarter[7];  // r0, r, r0 - 16, the four label radii
    std::vector<uint8_t> mRing;
    int32_t mCentreFont = 26;
    int16_t mIconWidth = 0;
    tSonarColourMap mMap;
    tOverlayLayout mLayout;
    tDataItemView mBoxes;
    bool mTestView = false;
    int32_t mSequence = 0;
    // Test view.
    int32_t mGain = 1;
    int32_t mFirstSample = 0;
    int32_t mScale = 1;
    int32_t mSpectrumSize = 4;
    tFlasherTestSignal mSignal;
    std::vector<int32_t> mRe, mIm;
};
