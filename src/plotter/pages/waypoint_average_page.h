// The Average Waypoint page (1/2007): the boat's position at every
// navigation update, averaged, with the number of fixes and a trace of the
// fixes around the running average; "Save" hands the average to the Edit
// Waypoint page. Position pinning is off while the page is open.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/unit_settings.h"
#include "plotter/pages/waypoint_info_page.h"
#include "position/geodesy/coordinate_settings.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

// The running average of fixes in Mercator units. Eastings are taken
// relative to the first fix the short way round, so fixes on both sides of
// the date line average to a point beside them.
class tWaypointAverage {
public:
    void Add(const tMercatorPoint& fix);
    void AddAltitude(double feet);
    [[nodiscard]] int32_t Points() const { return mPoints; }
    [[nodiscard]] int32_t Altitudes() const { return mAltitudes; }
    // Each sum divided by the count, halves away from zero; the easting
    // back in the Mercator range. Only with Points() > 0.
    [[nodiscard]] tMercatorPoint Average() const;
    // kNoWaypointAltitude without altitudes.
    [[nodiscard]] int32_t AverageAltitude() const;

private:
    int32_t mPoints = 0;
    int32_t mAltitudes = 0;
    int32_t mFirstX = 0;
    double mSumY = 0.0;
    double mSumX = 0.0;  // relative to mFirstX
    double mSumAltitude = 0.0;
};

void OpenAverageWaypoint(tWindow& opener, const tPageOpenArgs& args);

class tAverageWaypointPage : public tWindow {
public:
    tAverageWaypointPage(const tSharedRef<tWindow>& opener, const tPageOpenArgs& args);
    ~tAverageWaypointPage() override;

    void Close() override;
    void OnControlClicked(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void Paint() override;
    void OnBroadcast(int32_t event) override;

    enum eControl : int16_t {
        kSave = 0,
        kTitle = 1,
        kPointCount = 2,
        kPointsLabel = 3,
        kLine3 = 4,
        kLine2 = 5,
        kLine1 = 6,
    };
    static constexpr int16_t kControlCount = 7;

    // One navigation update: the fix when valid, its altitude when valid.
    void TakeFix(bool valid, const tMercatorPoint& fix, bool altitudeValid, double altitude);

    tWaypointAverage average;
    tPositionFormatContext positionFormat;
    tUnitSettings units{};
    bool savedPositionPinning = false;
    bool pinningSaved = false;
    tPageOpenArgs openArgs;
    // The fixes of the trace (the plot shows them around the average).
    std::vector<tMercatorPoint> trace;

private:
    void ShowTexts();

    tPageControls<kControlCount> mControls;
};
