// The sonar chart page (0/1000-1002 full chart, 0/1003 zoom split, 0/1004
// frequency split): the scrolling echo picture that the Sonar service keeps
// in its displays, with depth scale, zoom and zone alarm bars, amplitude
// scope, depth cursor and its readouts, waypoint marks, the data boxes and
// the debug overlay of the bottom detection.
//
// Depths are kept in feet and shown in the depth unit. The picture of the
// visible range is 2^z x R rows high at zoom level z (R = height - 58); the
// zoom state (group 14) keeps one window top per level. The zone alarm bar
// follows the event generator's sonar alarm record (group 9): storing it
// moves the bar at the next paint; while the display options' adjustment
// switch (group 15, switch 10) is set the chart shows level 0 and the bar.
#pragma once

#include <cstdint>

#include "dataitems/overlay_draw.h"
#include "dataitems/overlay_item.h"
#include "foundation/counted_handle.h"
#include "position/geodesy/coordinate_settings.h"
#include "sonar/sonar_chart_records.h"
#include "sonar/sonar_client.h"
#include "sonar/sonar_display.h"
#include "sonar/sonar_log_recorder.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/window.h"

// The parameters of one pane.
struct tSonarPane {
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t level = 0;
    int32_t display = 0;      // 0 or 1
    uint8_t channel0 = 1;     // 1 "50", 0 "200"
    bool scope = false;
    bool zoomBar = false;
    bool zoneBar = false;
    bool frequencyCaption = false;
    bool zoomCaption = false;
    bool primary = true;
    bool split = false;
};

// Tick steps of the depth scale: the first pair whose major step is at
// least q = window span / (R x 0.018181818); the last beyond 10000.
struct tSonarScaleSteps {
    double major = 0.0, minor = 0.0;
};
[[nodiscard]] tSonarScaleSteps SonarScaleSteps(double windowSpan, int32_t chartRows);
// An end label of the depth scale: an integer within 0.09 of one, else one
// decimal (the bottom label only below 100).
[[nodiscard]] tString SonarScaleLabel(double depth, bool bottom);
// Which of the bars and the scope a pane of width w keeps.
struct tSonarPaneParts {
    bool zoneBar, zoomBar, scope;
};
[[nodiscard]] tSonarPaneParts SonarPaneParts(int32_t w, bool zoneBar, bool zoomBar, bool scope);

class tSonarChartPage : public tWindow {
public:
    explicit tSonarChartPage(const tPageArgs& args);
    ~tSonarChartPage() override;

    void OnChildResult(int16_t result) override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void OnLeftKey(uint8_t pressed) override;
    void OnRightKey(uint8_t pressed) override;
    void OnExitKey(uint8_t pressed) override;
    void OnZoomInKey(uint8_t pressed) override;
    void OnZoomOutKey(uint8_t pressed) override;
    void OnWaypointKey(uint8_t pressed) override;
    void OnEvent50() override;
    void Update() override;
    void AfterOpen() override;
    void Fill() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;
    void OnDeactivate() override;

    // State the tests read.
    [[nodiscard]] const tSonarChartZoomState& ZoomState() const { return mZoom; }
    [[nodiscard]] uint8_t DisplaysAttached() const { return mAttached; }
    [[nodiscard]] int32_t EffectiveLevel() const;
    [[nodiscard]] int32_t ChartRows() const { return mChartRows; }
    [[nodiscard]] int32_t KeyStep() const { return mKeyStep; }
    [[nodiscard]] const tString& Title() const { return title; }
    [[nodiscard]] int32_t ExitCount() const { return mExitCount; }
    [[nodiscard]] bool QuestionOpen() const { return mQuestionOpen; }
    [[nodiscard]] float TopDepth() const { return mTop; }
    [[nodiscard]] float Span() const { return mSpan; }
    [[nodiscard]] tOverlayLayout& LayoutForTest() { return mLayout; }
    // Scrolls the zoom window by n rows (negative up).
    void ScrollWindow(int32_t n);
    void FollowBottom();

private:
    void Refresh();
    void ReloadLayout();
    void AttachDisplays();
    void ComputeDepthScale();
    void BuildTitle(bool shorten);
    void StoreZoom();
    void RedrawViews();
    void MovementRelease();
    void RowKey(uint8_t pressed, int32_t direction);
    void CursorColumnKey(uint8_t pressed, int32_t direction);
    void PaintPane(const tSonarPane& pane);
    int32_t BarStrip(int32_t a);
    int32_t PaintZoneBar(const tSonarPane& pane, int32_t a);
    int32_t PaintZoomBar(const tSonarPane& pane, int32_t a);
    void PaintScope(const tSonarPane& pane, int32_t a, int32_t b, int32_t c);
    void PaintScale(const tSonarPane& pane, int32_t s, int32_t endFont, int32_t tickFont);
    void PaintCaptions(const tSonarPane& pane, int32_t s);
    void PaintVerticalCursor(int32_t display, int32_t cx, int32_t top, int32_t bottomRow, bool info);
    void PaintHorizontalCursor(int32_t xl, int32_t wl, int32_t level);
    // The data boxes over the pane, their area ending at column right.
    void PaintBoxes(const tSonarPane& pane, int32_t right);
    void PaintDebug();
    [[nodiscard]] int32_t PaneLevel(int32_t stored) const;
    [[nodiscard]] double WindowTopDepth(int32_t level) const;

    int32_t mEvents[6] = {1, 2, 16, 1, 8, 9};
    int32_t mMaxLevel = 2;
    uint8_t mAttached = 0;
    int32_t mKeyStep = 4;
    int32_t mChartRows = 0;
    float mTop = 0.0f, mBottom = 0.0f, mSpan = 1.0f;
    float mDepth = 0.0f;
    uint8_t mDepthValid = 0;
    float mZoneUpper = 0.0f, mZoneLower = 0.0f;
    uint8_t mZoneOn = 0;
    uint16_t mWindowIndex = 0;
    int32_t mDepthUnit = 0;
    double mUnitFactor = 1.0;
    tSonarChartZoomState mZoom;
    tSonarChartOptions mOptions;
    tSonarItem5 mItem5;
    tSonarRange mRange;
    int32_t mPreset = 0;
    tOverlayLayout mLayout;
    tDataItemView mBoxes;
    tSonarLogSettings mLog;
    tCountedHandle mDisplay[2];
    int16_t mIconWidth = 16;
    uint8_t mRunning = 1;
    uint8_t mSourceKind = 0;
    int32_t mFileId = -1;
    uint8_t mForward = 1;
    int32_t mPaneWidth = 0;
    tCoordinateSettings mCoordinates;
    tMercatorPoint mCursorPosition;
    bool mCursorCached = false;
    tString mCursorText;
    tString mKeelText;
    int32_t mExitCount = 0;
    bool mQuestionOpen = false;
    bool mExitBeeped = false;
};
