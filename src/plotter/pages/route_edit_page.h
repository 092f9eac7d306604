// "Edit Route": one stored route, its name, its waypoints with a choice of
// data per row (leg or total distance and bearing, travel and arrival times,
// positions), and Navigate, Preview, Reverse and Delete. The per-row values
// are computed in the WindowCalculation task, one row per pass, so a long
// route never holds up the keys.
//
// Record group 45 entry 0 keeps the "Display Data" choice (one i32,
// default 1).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/counted_handle.h"
#include "foundation/string.h"
#include "maps/database/database_client.h"
#include "position/geodesy/coordinate_settings.h"
#include "position/geodesy/magnetic_model.h"
#include "foundation/map_coordinates.h"
#include "userdata/user_records.h"
#include "ui/framework/page_controls.h"
#include "ui/framework/window.h"

class tTableList;

inline constexpr tPageId kEditRoutePageId{1, 2006};
inline constexpr int32_t kRouteDisplayGroup = 45;

enum eRouteDisplay : int32_t {
    kRouteShowNone = 0,
    kRouteShowTotal = 1,
    kRouteShowLeg = 2,
    kRouteShowTimes = 3,
    kRouteShowPosition = 4,
};

[[nodiscard]] int32_t LoadRouteDisplayData();
void StoreRouteDisplayData(int32_t choice);

// One leg on the sphere of one sea mile per arc-minute.
struct tRouteLeg {
    double nm = 0.0;
    double bearing = 0.0;  // initial, radians 0..2 pi
};
[[nodiscard]] tRouteLeg RouteLegBetween(const tMercatorPoint& from, const tMercatorPoint& to);
// Decimals of a leg value in the user's unit: 0 above 100, 1 above 10, else 2.
[[nodiscard]] int32_t RouteLegDecimals(double value);
// "hh:mm:ss" below 360000 s, else "99:99:99".
[[nodiscard]] tString RouteTravelTimeText(int64_t seconds);
// Seconds from the active leg's point to row's point at speed (knots) plus
// the time to the active point; 360000 without speed.
[[nodiscard]] int64_t RouteTravelSeconds(double rowNm, double activeNm, double knots, int64_t toActive);

class tEditRoutePage : public tWindow {
public:
    enum : int16_t {
        kName = 0,
        kDisplayData = 1,
        kNavigate = 2,
        kPreview = 3,
        kReverse = 4,
        kDelete = 5,
        kList = 6,
        kTitle = 7,
        kControlCount = 8,
    };

    struct tRow {
        uint16_t point = 0xFFFF;
        uint16_t waypointSlot = 0xFFFF;
        tWaypointRecord waypoint;
        // A waypoint made from a map item whose feature the maps still hold:
        // the feature and its place record are shown instead.
        bool mapItem = false;
        tCountedHandle feature;
        tPlaceRecord place;
        double cumulative = 0.0;  // nm from the first point
        tString distance;
        tString bearing;
        tString position;
        bool done = false;
    };

    // route 0xFFFF makes a new route.
    tEditRoutePage(const tSharedRef<tWindow>& opener, uint16_t route);
    ~tEditRoutePage() override;

    void Close() override;
    void OnChildResult(int16_t result) override;
    void OnUpKey(uint8_t pressed) override;
    void OnDownKey(uint8_t pressed) override;
    void Update() override;
    void OnControlChanged(int16_t index) override;
    void OnControlClicked(int16_t index) override;
    void OnEditChoice(int16_t index) override;
    void SetUp() override;
    void Fill() override;
    void OnDeactivate() override;
    void OnBroadcast(int32_t event) override;

    // One row of the background calculation (WindowCalculation task); false
    // when no rows remain.
    bool ComputeNextRouteRow();

    [[nodiscard]] uint16_t Route() const { return mRoute; }
    [[nodiscard]] const std::vector<tRow>& Rows() const { return mRows; }
    [[nodiscard]] int32_t DisplayData() const { return mDisplay; }
    [[nodiscard]] tTableList* List() const;
    // Cell texts of the time columns (choice 3).
    [[nodiscard]] tString TravelTimeCell(int32_t row) const;
    [[nodiscard]] tString ArrivalTimeCell(int32_t row) const;
    // Test access to the navigation snapshot.
    void SetNavigationSnapshot(int16_t followedRoute, int16_t activeLeg, double knots, int64_t toActiveSeconds,
                               int64_t nowSeconds);

private:
    void RebuildList(bool selectActiveLeg);
    void ReadNavigation();
    void DeleteRoute();
    void Preview();

    tPageControls<kControlCount> mControls;
    int32_t mEvents[2] = {};
    uint16_t mRoute;
    uint8_t mReversed = 0;
    std::vector<tRow> mRows;
    int16_t mPointCount = 0;
    int32_t mRowsToCompute = 0;
    int32_t mNextRow = 0;
    double mRunningTotal = 0.0;
    uint32_t mGeneration = 0;  // each list rebuild aborts the running calculation
    int32_t mDisplay = kRouteShowTotal;
    int32_t mDistanceUnit = 0;
    int32_t mHeadingUnit = 0;
    // Converts leg bearings when the heading unit is magnetic; used under
    // the window lock.
    tMagneticModel mMagnetic;
    int32_t mTimeFormat = 0;
    tPositionFormatContext mFormat;
    bool mOpenForActiveRoute = false;
    uint16_t mActiveLeg = 0;
    int16_t mFollowed = -1;
    double mSpeed = 0.0;
    int64_t mToActive = 0;
    int64_t mNow = 0;
};
