// Page 1:35, "Gauge Setup": the look of one overlay box shown as an analog
// gauge or slider. Four sections, one shown at a time ("Themes", "Min & Max
// Values", "Thresholds", "Text"); a preview of the box with its live value;
// every change handed at once to the opener's change entry.
//
// The style fields the page edits, by the names the page's controls give
// them, and the tGaugeStyle field each one is:
//   caption text        name            units text        unit
//   minimum angle       startAngle      maximum angle     endAngle
//   minimum value       minimum         maximum value     maximum
//   minor tick          minorStep       major tick        majorStep
//   show bezel          roundFace       direction         reverse
//   needle/bar style    needleKind      transparency      darkFace
//   colour scheme       colourPreset    text placement    textSide
//   template number     type
//   band 0 (lower caution)  zones[0][1]   band 1 (lower danger)  zones[0][2]
//   band 3 (upper caution)  zones[1][1]   band 4 (upper danger)  zones[1][2]
#pragma once

#include <cstdint>

#include "dataitems/overlay_draw.h"
#include "dataitems/pages/overlay_edit.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

inline constexpr tPageId kGaugeSetupPageId{1, 35};

class tGaugeSetupPage : public tWindow {
public:
    tGaugeSetupPage(const tSharedRef<tWindow>& opener, const tOverlayItem& box, tOverlayEditEntry change);
    ~tGaugeSetupPage() override;

    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnChildResult(int16_t result) override;

    // Section 0 Themes, 1 Min & Max, 2 Thresholds, 3 Text.
    void ShowSection(int32_t section);
    void RefreshControls();

    [[nodiscard]] const tOverlayItem& Box() const { return mBox; }
    [[nodiscard]] int32_t Section() const { return mSection; }

    static constexpr int16_t kControlCount = 46;
    enum eControl : int16_t {
        kThemesPage = 0, kMinMaxPage = 1, kThresholdsPage = 2, kTextPage = 3, kRestoreDefaults = 4,
        kMinValue = 5, kMinAngle = 6, kMinorTick = 7, kMaxValue = 8, kMaxAngle = 9, kMajorTick = 10,
        kLowerCaution = 11, kLowerCautionFrom = 12, kLowerCautionTo = 13,
        kLowerDanger = 14, kLowerDangerFrom = 15, kLowerDangerTo = 16,
        kUpperCaution = 17, kUpperCautionFrom = 18, kUpperCautionTo = 19,
        kUpperDanger = 20, kUpperDangerFrom = 21, kUpperDangerTo = 22,
        kColorScheme = 23, kShowBezel = 24, kNeedleStyle = 25, kMakeTransparent = 26, kSliderStyle = 27,
        kNeedleDirection = 28, kFillDirection = 29, kTransparency = 30, kCaption = 31, kUnitsText = 32,
        kTextPlacement = 33, kTitle = 34, kPreviewFrame = 35, kFrame = 36, kThemesFrame = 37, kMinMaxFrame = 38,
        kLowerFrame = 39, kUpperFrame = 40, kTo1 = 41, kTo2 = 42, kTo3 = 43, kTo4 = 44, kTextFrame = 45,
    };

private:
    // The box onto the preview, and its control made for the preview.
    void PlaceInPreview();
    void MakePreviewControl();
    // Hands the box, at its place on the display page, to the opener.
    void HandBack();
    [[nodiscard]] bool IsFullCircle() const;

    tPageControls<kControlCount> mControls;
    int16_t mPreview[4] = {};  // left, top, right, bottom
    int32_t mDirection = 0;    // needle direction as last applied
    int16_t mPortHeight = 0;
    tOverlayEditEntry mChange = nullptr;
    tDataItemView mDraw;
    tOverlayItem mBox;
    int16_t mSavedX = 0;
    int16_t mSavedY = 0;
    int32_t mSection = 0;
};
