/*
 * Edits one route: its name, its list of points with a choice of data columns, and the commands to
 * navigate, preview, reverse and delete it. RebuildList reads the points from the store, fills the
 * table and hands a job to the calculation task, which fills mRows row by row through
 * ComputeNextRouteRow. The table's cell callbacks read those rows through gOpenEditor when it
 * paints. mGeneration changes whenever the list is replaced, so a row calculated for the old list
 * is dropped. Navigation events refresh the speed, active leg and time to go behind the travel and
 * arrival times.
 */
#include "plotter/pages/route_edit_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataitems/data_item_units.h"
#include "events/event_generator.h"
#include "position/navigation/navigation_follower.h"
#include "foundation/bearing_text.h"
#include "foundation/date_time.h"
#include "foundation/group_manager_requests.h"
#include "foundation/number_text.h"
#include "foundation/time_settings.h"
#include "foundation/unit_settings.h"
#include "graphics/view.h"
#include "userdata/map_settings.h"
#include "plotter/pages/route_list_page.h"
#include "plotter/pages/route_pages_shared.h"
#include "plotter/pages/route_waypoints_page.h"
#include "position/geodesy/position_text.h"
#include "plotter/waypoint_creation.h"
#include "position/navigation/nav_geometry.h"
#include "search/data_search_client.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/controls/table_list.h"
#include "ui/framework/page_definition.h"
#include "ui/framework/window_calculation_task.h"
#include "userdata/data_storage_client.h"
#include "userdata/settings_records.h"

namespace {

constexpr tPageSize kPageSize{640, 480};
// Stands for having no route in the store: before Fill has reserved a slot, after a refused
// creation, and after deletion. Update, the buttons and Close all test for it.
constexpr uint16_t kNewRoute = 0xFFFF;
// Point counts are int16, so no point row can match this key.
constexpr uint16_t kNoRow = 0xFFFF;
constexpr int32_t kNavigationEvent = 10;
constexpr int32_t kHeadingMagnetic = 1;  // heading unit choice: magnetic reference
constexpr int32_t kTimeEvent = 12;
constexpr int32_t kActiveLegSymbol = 151;
constexpr int32_t kNoSymbol = 20000;
constexpr int32_t kDataFont = 29;
// Exactly 100 hours, the first time that two hour digits cannot show; RouteTravelTimeText prints
// it as 99:99:99.
constexpr int64_t kNoSpeedSeconds = 360000;
constexpr int64_t kDaySeconds = 86400;
constexpr double kMaxPreviewRange = 2000.0;

constexpr tLanguageText kTitle = {{"Edit Route"}};
constexpr tLanguageText kNameLabel = {{"Name"}};
constexpr tLanguageText kNameHelp = {{"Enter a name for the route."}};
constexpr tLanguageText kDisplayLabel = {{"Display Data"}};
constexpr tLanguageText kDisplayHelp = {{"Selects what data should be shown for each waypoint."}};
constexpr tLanguageText kNavigateLabel = {{"Navigate"}};
constexpr tLanguageText kNavigateHelp = {{"Start navigating the route along the closest leg."}};
constexpr tLanguageText kPreviewLabel = {{"Preview"}};
constexpr tLanguageText kPreviewHelp = {{"View this route on the map."}};
constexpr tLanguageText kReverseLabel = {{"Reverse"}};
constexpr tLanguageText kReverseHelp = {{"Reverse the direction of travel of the route."}};
constexpr tLanguageText kDeleteLabel = {{"Delete"}};
constexpr tLanguageText kDeleteHelp = {{"Delete this route."}};
constexpr tLanguageText kListLabel = {{"Waypoints"}};
constexpr tLanguageText kListHelp = {{"Choose or add a route leg by pressing the ENT key."}};
constexpr tLanguageText kDeleteQuestion = {{"Delete this route?"}};
constexpr tLanguageText kAddRow = {{"(Press ENT to add...)"}};
constexpr tLanguageText kEndRow = {{"(End of route)"}};
constexpr tLanguageText kNameHeader = {{"Name"}};
constexpr tLanguageText kDistanceHeader = {{"Distance"}};
constexpr tLanguageText kBearingHeader = {{"Bearing"}};
constexpr tLanguageText kTravelHeader = {{"Travel Time (ETE)"}};
constexpr tLanguageText kArrivalHeader = {{"Arrival Time (ETA)"}};
constexpr tLanguageText kPositionHeader = {{"Position"}};
// The list box index is used directly as the stored display choice, so the order here must follow
// the kRouteShow values.
constexpr tLanguageText kChoices[5] = {
    {{"None"}}, {{"Total Distance/Bearing"}}, {{"Leg Distance/Bearing"}}, {{"Travel Time (ETE)"}}, {{"Position"}},
};

using P = tEditRoutePage;

// clang-format off
constexpr tControlRecord kRecords[] = {
    {kControlNameField, P::kName, P::kName, P::kNavigate, P::kName, P::kDisplayData, 0, 12, 0, 24, 32, 281, 57, &kNameLabel, &kNameHelp},
    {kControlListBox, P::kDisplayData, P::kDisplayData, P::kReverse, P::kName, P::kDisplayData, 0, 12, 0, 328, 32, 281, 57, &kDisplayLabel, &kDisplayHelp},
    {kControlPushButton, P::kNavigate, P::kName, P::kList, P::kNavigate, P::kPreview, 0, 12, 0, 24, 112, 129, 33, &kNavigateLabel, &kNavigateHelp},
    {kControlPushButton, P::kPreview, P::kName, P::kList, P::kNavigate, P::kReverse, 0, 12, 0, 176, 112, 129, 33, &kPreviewLabel, &kPreviewHelp},
    {kControlPushButton, P::kReverse, P::kDisplayData, P::kList, P::kPreview, P::kDelete, 0, 12, 0, 328, 112, 129, 33, &kReverseLabel, &kReverseHelp},
    {kControlPushButton, P::kDelete, P::kDisplayData, P::kList, P::kReverse, P::kDelete, 0, 12, 0, 480, 112, 129, 33, &kDeleteLabel, &kDeleteHelp},
    {kControlTableList, P::kList, P::kNavigate, P::kList, P::kList, P::kList, 0, 12, 0, 24, 168, 592, 288, &kListLabel, &kListHelp},
    {kControlTitleRecord, P::kTitle, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, &kTitle, nullptr},
};
// clang-format on
constexpr tPageDefinition kDefinition = MakePageDefinition(kRecords);

// The one open editor, for the cell callbacks of its table (they run while
// the table paints, under the window mutex).
tEditRoutePage* gOpenEditor = nullptr;

bool TravelCell(int32_t /*userData*/, int32_t row, tString& text, uint8_t& enabled)
{
    // Travel and arrival cells are worked out at each paint from the latest navigation snapshot,
    // unlike the texts that ComputedCell fetches.
    enabled = 1;
    text = gOpenEditor != nullptr ? gOpenEditor->TravelTimeCell(row) : tString();
    return false;
}

bool ArrivalCell(int32_t /*userData*/, int32_t row, tString& text, uint8_t& enabled)
{
    enabled = 1;
    text = gOpenEditor != nullptr ? gOpenEditor->ArrivalTimeCell(row) : tString();
    return false;
}

bool ComputedCell(int32_t column, int32_t row, tString& text, uint8_t& enabled)
{
    enabled = 1;
    text = tString();
    if (gOpenEditor == nullptr) return false;
    const auto& rows = gOpenEditor->Rows();
    // The column here numbers the computed texts (0 distance, 1 bearing, 2 position), not the
    // table's columns. A row the background job has not reached yet shows its empty default text.
    if (row < 0 || row >= static_cast<int32_t>(rows.size())) return false;
    const tEditRoutePage::tRow& r = rows[static_cast<size_t>(row)];
    text = column == 0 ? r.distance : (column == 1 ? r.bearing : r.position);
    return false;
}

bool DistanceCell(int32_t, int32_t row, tString& text, uint8_t& enabled)
{
    return ComputedCell(0, row, text, enabled);
}
bool BearingCell(int32_t, int32_t row, tString& text, uint8_t& enabled)
{
    return ComputedCell(1, row, text, enabled);
}
bool PositionCell(int32_t, int32_t row, tString& text, uint8_t& enabled)
{
    return ComputedCell(2, row, text, enabled);
}

// The calculation handed to the WindowCalculation task: one row per pass.
class tRouteRowJob final : public tCalculation {
public:
    // The shared reference keeps the page alive while the job is waiting or running, so it has to
    // be dropped through ReleaseRouteJob when the page is done.
    explicit tRouteRowJob(const tSharedRef<tWindow>& page) : mPage(page) {}
    void Calculate() override
    {
        auto* page = static_cast<tEditRoutePage*>(mPage.Get());
        if (page == nullptr) return;
        // One row per call, the page lock taken and left for each; a wake
        // set while a round runs is not kept, so the rows left are done in
        // this round. A list rebuild meanwhile ends the loop.
        while (page->ComputeNextRouteRow()) {
        }
    }
    [[nodiscard]] const tWindow* Page() const { return mPage.Get(); }

private:
    tSharedRef<tWindow> mPage;
};

// Clears the page calculation when it is this page's.
void ReleaseRouteJob(const tWindow* page)
{
    tWindowCalculation& calculation = tWindowCalculation::The();
    // Declared before the guard, so it is destroyed after the lock is released. Dropping the last
    // reference may destroy the job and with it the page, which must not happen under the
    // calculation lock.
    tSharedRef<tCalculation> dropped;
    tMutexGuard guard(calculation.lock);
    auto* job = static_cast<tRouteRowJob*>(calculation.pageCalculation.Get());
    // Another page may have installed its own calculation since; that one is left in place.
    if (job != nullptr && job->Page() == page) {
        dropped = calculation.pageCalculation;
        calculation.pageCalculation = tSharedRef<tCalculation>();
    }
}

tString OneLine(const tString& name)
{
    // Each break becomes one space, so a carriage return followed by a line feed leaves two.
    tString out(name);
    out.ReplaceChar(tWideChar{0, '\r'}, tWideChar{0, ' '});
    out.ReplaceChar(tWideChar{0, '\n'}, tWideChar{0, ' '});
    return out;
}

}  // namespace

int32_t LoadRouteDisplayData()
{
    // On a little-endian machine these bytes read as 1, the total distance and bearing choice.
    const uint8_t fallback[4] = {1, 0, 0, 0};
    uint8_t bytes[4] = {};
    LoadRecordBytes(kRouteDisplayGroup, 0, bytes, 4, fallback);
    int32_t choice = 0;
    std::memcpy(&choice, bytes, sizeof choice);
    // The result is used as a list box index and in switches, so a stored value out of range falls
    // back to the total.
    return choice >= kRouteShowNone && choice <= kRouteShowPosition ? choice : kRouteShowTotal;
}

void StoreRouteDisplayData(int32_t choice)
{
    uint8_t bytes[4] = {};
    std::memcpy(bytes, &choice, sizeof choice);
    StoreRecordBytes(kRouteDisplayGroup, 0, bytes, 4);
}

tRouteLeg RouteLegBetween(const tMercatorPoint& from, const tMercatorPoint& to)
{
    const tLatLon a = MercatorToLatLon(from);
    const tLatLon b = MercatorToLatLon(to);
    // A throwaway solution with the first point as the boat's position and the second as the
    // target, so the bearing points along the direction of travel.
    tNavSolution leg;
    leg.position = a;
    leg.SetTarget(b);
    leg.PrepareTrig();
    leg.ComputeDistance();
    leg.ComputeBearing();
    return tRouteLeg{leg.distance, leg.bearing};
}

int32_t RouteLegDecimals(double value)
{
    // The limits are exclusive: 100.0 still gets one decimal and 10.0 still gets two.
    if (value > 100.0) return 0;
    if (value > 10.0) return 1;
    return 2;
}

tString RouteTravelTimeText(int64_t seconds)
{
    // The upper limit also keeps the hours within two digits and the casts below within range. For
    // example, 3725 seconds give "01:02:05".
    if (seconds < 0 || seconds >= kNoSpeedSeconds) return tString("99:99:99");
    tString text = FormatIntPadded(static_cast<int32_t>(seconds / 3600), 2, '0');
    text.AppendChar(':');
    text.Append(FormatIntPadded(static_cast<int32_t>(seconds / 60 % 60), 2, '0'));
    text.AppendChar(':');
    text.Append(FormatIntPadded(static_cast<int32_t>(seconds % 60), 2, '0'));
    return text;
}

int64_t RouteTravelSeconds(double rowNm, double activeNm, double knots, int64_t toActive)
{
    // Written as a negated comparison so that a NaN speed is caught along with zero and negative
    // ones.
    if (!(knots > 0.0)) return kNoSpeedSeconds;
    // The distance beyond the active point at the present speed, plus the time to that point. For
    // rows at 12 and 4 nm, 16 knots and 600 seconds to go, this is 8 / 16 * 3600 + 600 = 2400
    // seconds.
    return static_cast<int64_t>(std::llround((rowNm - activeNm) / knots * 3600.0)) + toActive;
}

tEditRoutePage::tEditRoutePage(const tSharedRef<tWindow>& openerPage, uint16_t route)
    : tWindow(openerPage, kEditRoutePageId, tScreenPoint{0, 0}, kPageSize, 0), mRoute(route)
{
    mEvents[0] = kNavigationEvent;
    mEvents[1] = kTimeEvent;
    eventList = mEvents;
    eventCount = 2;
}

tEditRoutePage::~tEditRoutePage()
{
    // Another editor may have taken the pointer over by now, so it is cleared only when it still
    // names this page.
    if (gOpenEditor == this) gOpenEditor = nullptr;
}

tTableList* tEditRoutePage::List() const
{
    return TableListAt(ControlAt(kList));
}

void tEditRoutePage::SetUp()
{
    mControls.Build(*this, kControlCount, kDefinition);
}

void tEditRoutePage::Fill()
{
    // Set before the list is built, because the cell callbacks return empty texts without it.
    gOpenEditor = this;
    const tUnitSettings units = LoadUnitSettings();
    mDistanceUnit = UnitChoice(units, kSettingDistance);
    mHeadingUnit = UnitChoice(units, kSettingHeading);
    {
        tMutexGuard guard(tEventGenerator::The().Mutex());
        // The magnetic conversion gets its time once per opening; its position is set for each leg
        // in ComputeNextRouteRow.
        mMagnetic.SetTime(static_cast<int32_t>(tNavigationFollower::The().utc.ToSeconds()));
    }
    tDataStorageClient store;
    tString name;
    if (mRoute == kNewRoute) {
        int16_t slot = -1;
        const int32_t status = store.NewRoute(slot);
        if (status != kStoreOk) {
            // When the status itself has no message to show, the out-of-space message is shown in
            // its place, so a failed creation is not silent.
            if (!ShowStoreRefusal(tSharedRef<tWindow>(this), status, eStoreObject::kRoute)) {
                ShowStoreRefusal(tSharedRef<tWindow>(this), kRefusedOutOfSpace, eStoreObject::kRoute);
            }
            // mRoute stays kNewRoute, so the buttons only beep and Close has nothing to save.
            return;
        }
        mRoute = static_cast<uint16_t>(slot);
        (void)store.NextRouteName(language, name);
        (void)store.SetRouteName(slot, name);
    } else {
        (void)store.GetRouteName(static_cast<int16_t>(mRoute), name);
        // This sets mFollowed, which the next line compares, so it has to run first.
        ReadNavigation();
        if (mFollowed >= 0 && static_cast<uint16_t>(mFollowed) == mRoute) mOpenForActiveRoute = true;
    }
    if (auto* field = FieldAt<tNameField>(ControlAt(kName))) {
        field->language = language;
        field->SetLength(0, 20);
        field->SetText(name);
    }
    if (tListBox* box = ListBoxAt(ControlAt(kDisplayData))) {
        box->Clear();
        for (const tLanguageText& choice : kChoices) box->AddItem(LanguageText(&choice, language));
    }
    if (tTableList* list = List()) list->choiceOnEnter = 1;
    // Needs the route slot settled above, since it reads the name and points back from the store.
    Update();
    if (mOpenForActiveRoute) {
        focusIndex = kList;
        PressEnter(*this);
    }
}

void tEditRoutePage::Update()
{
    if (mRoute == kNewRoute) return;
    tString name;
    // A route that is no longer in the store closes its editor.
    if (tDataStorageClient().GetRouteName(static_cast<int16_t>(mRoute), name) != kStoreOk) {
        Close();
        return;
    }
    mDisplay = LoadRouteDisplayData();
    if (tListBox* box = ListBoxAt(ControlAt(kDisplayData))) box->SetSelection(mDisplay);
    mTimeFormat = LoadDateTimeFormat().timeFormat;
    mFormat = MakePositionFormatContext(LoadCoordinateSettings(), kMapFixInches, language);
    // Called directly to refresh the navigation snapshot first, because RebuildList marks the
    // active leg from mFollowed and mActiveLeg.
    OnBroadcast(kNavigationEvent);
    // The flag works once: later updates keep the user's row instead of jumping to the active leg.
    RebuildList(mOpenForActiveRoute);
    mOpenForActiveRoute = false;
}

void tEditRoutePage::ReadNavigation()
{
    mFollowed = FollowedRoute();
    mActiveLeg = 0;
    // The stored leg is read only while a route is followed; otherwise the active leg is 0, and
    // users of it also check mFollowed.
    if (mFollowed >= 0) {
        tNavigationState state;
        LoadNavigationState(state);
        mActiveLeg = static_cast<uint16_t>(state.leg);
    }
    mNow = RouteClockNow();
    // The time to the active point is the follower's own leg time to go.
    tNavigationFollower& follower = tNavigationFollower::The();
    // The speed and time to go are read under one guard, so they belong to the same state of the
    // follower.
    tMutexGuard guard(tEventGenerator::The().Mutex());
    mSpeed = follower.current.speed;
    const tDateTime& ete = follower.legEte;
    // The leg time comes as clock fields: 1:02:05 becomes 3725 seconds. It is 0 when no route is
    // followed or the navigation data is not valid.
    mToActive = mFollowed >= 0 && follower.navValid != 0 ? int64_t{ete.hour} * 3600 + ete.minute * 60 + ete.second : 0;
}

void tEditRoutePage::SetNavigationSnapshot(int16_t followedRoute, int16_t activeLeg, double knots,
                                           int64_t toActiveSeconds, int64_t nowSeconds)
{
    // These are the same five values that ReadNavigation sets, so the next navigation event
    // overwrites them.
    mFollowed = followedRoute;
    mActiveLeg = static_cast<uint16_t>(activeLeg);
    mSpeed = knots;
    mToActive = toActiveSeconds;
    mNow = nowSeconds;
}

void tEditRoutePage::OnBroadcast(int32_t event)
{
    if (event == kNavigationEvent) {
        ReadNavigation();
        // The other displays do not depend on speed or time, so they are spared a repaint at each
        // navigation event.
        if (mDisplay == kRouteShowTimes) RequestRepaint();
    } else if (event == kTimeEvent) {
        const int64_t now = RouteClockNow();
        // Small steps are ignored: with mNow at 1000, a clock of 1002 changes nothing and 1003 is
        // taken. A clock that went back is picked up by ReadNavigation, which sets mNow without
        // this test.
        if (now > mNow + 2) mNow = now;
    }
}

void tEditRoutePage::RebuildList(bool selectActiveLeg)
{
    tTableList* list = List();
    if (list == nullptr) return;
    // Tells a background pass still working on the old rows that its result no longer fits.
    ++mGeneration;
    tDataStorageClient store;
    (void)store.GetRouteDirection(static_cast<int16_t>(mRoute), mReversed);
    // Zeroed first, so that a failed read leaves an empty route and not the previous count.
    mPointCount = 0;
    (void)store.GetRoutePointCount(static_cast<int16_t>(mRoute), mPointCount);

    const int32_t top = list->firstVisible;
    const int32_t selectedRow = list->selected;
    // The selection is remembered by point number, and has to be taken while mRows still describes
    // the old list.
    const uint16_t selectedPoint =
        selectedRow >= 0 && selectedRow < static_cast<int32_t>(mRows.size()) ? mRows[static_cast<size_t>(selectedRow)].point
                                                                              : kNoRow;
    list->Clear();
    list->enabled = 0;

    (void)list->AddColumn(1, 4, 34, 12, nullptr, nullptr, 0);
    // The marker column comes last, after the symbol, the name and zero to two data columns, so
    // its index depends on the display choice.
    int32_t markerColumn = 2;
    switch (mDisplay) {
    case kRouteShowTotal:
    case kRouteShowLeg:
        (void)list->AddColumn(0, 35, 333, 12, nullptr, nullptr, 0);
        (void)list->AddColumn(0, 334, 433, kDataFont, nullptr, nullptr, 0);
        (void)list->AddColumn(0, 434, 533, kDataFont, nullptr, nullptr, 0);
        list->SetColumnHeader(2, LanguageText(&kDistanceHeader, language));
        list->SetColumnHeader(3, LanguageText(&kBearingHeader, language));
        markerColumn = 4;
        break;
    case kRouteShowTimes:
        (void)list->AddColumn(0, 35, 219, 12, nullptr, nullptr, 0);
        (void)list->AddColumn(0, 220, 376, 12, nullptr, nullptr, 0);
        (void)list->AddColumn(0, 377, 533, 12, nullptr, nullptr, 0);
        list->SetColumnHeader(2, LanguageText(&kTravelHeader, language));
        list->SetColumnHeader(3, LanguageText(&kArrivalHeader, language));
        markerColumn = 4;
        break;
    case kRouteShowPosition:
        (void)list->AddColumn(0, 35, 219, 12, nullptr, nullptr, 0);
        (void)list->AddColumn(0, 220, 533, kDataFont, nullptr, nullptr, 0);
        list->SetColumnHeader(2, LanguageText(&kPositionHeader, language));
        markerColumn = 3;
        break;
    default: (void)list->AddColumn(0, 35, 533, 12, nullptr, nullptr, 0); break;
    }
    (void)list->AddColumn(1, 534, 564, kDataFont, nullptr, nullptr, 0);
    list->SetColumnHeader(1, LanguageText(&kNameHeader, language));

    // A negative count would become a huge size after the cast, so it is treated as 0.
    mRows.assign(static_cast<size_t>(std::max<int16_t>(mPointCount, 0)), tRow{});
    const bool followed = mFollowed >= 0 && static_cast<uint16_t>(mFollowed) == mRoute;
    for (int16_t k = 0; k < mPointCount; ++k) {
        tRow& row = mRows[static_cast<size_t>(k)];
        row.point = static_cast<uint16_t>(k);
        int16_t slot = -1;
        (void)store.GetRoutePoint(static_cast<int16_t>(mRoute), k, slot);
        row.waypointSlot = static_cast<uint16_t>(slot);
        (void)store.GetWaypoint(slot, row.waypoint);
        // The name and symbol come from the map's place record only if both the feature lookup and
        // the record read succeed; otherwise the waypoint's own stored name and symbol are used.
        if (row.waypoint.kind == kWaypointKindMapItem &&
            tDataSearchClient().FindFeatureCached(row.waypoint.position, row.waypoint.name, row.feature) == 0 &&
            DatabaseGetPlaceRecord(row.feature, row.place) == 0) {
            row.mapItem = true;
            list->AddIconCell(0, row.place.bitmapSet, row.place.symbol);
            list->AddTextCell(1, OneLine(row.place.name), 1);
        } else {
            // The feature lookup may have succeeded before the record read failed, so the handle
            // is cleared to keep it in step with mapItem being false.
            row.feature = tCountedHandle();
            list->AddIconCell(0, 0, row.waypoint.symbol);
            list->AddTextCell(1, OneLine(row.waypoint.name), 1);
        }
        switch (mDisplay) {
        case kRouteShowTotal:
        case kRouteShowLeg:
            // Callbacks let the values the job works out later appear at a repaint, without
            // rebuilding the list.
            list->AddTextCellCallback(2, DistanceCell, k, 1);
            list->AddTextCellCallback(3, BearingCell, k, 1);
            break;
        case kRouteShowTimes:
            list->AddTextCellCallback(2, TravelCell, k, 1);
            list->AddTextCellCallback(3, ArrivalCell, k, 1);
            break;
        case kRouteShowPosition: list->AddTextCellCallback(2, PositionCell, k, 1); break;
        default: break;
        }
        list->AddIconCell(markerColumn, 0, followed && k == static_cast<int16_t>(mActiveLeg) ? kActiveLegSymbol : kNoSymbol);
    }
    // Two closing rows follow the points, so mRows is two longer than mPointCount; code that needs
    // a real point must compare with mPointCount, not with the size of mRows.
    for (const tLanguageText* closing : {&kAddRow, &kEndRow}) {
        mRows.push_back(tRow{});
        list->AddIconCell(0, 0, kNoSymbol);
        list->AddTextCell(1, LanguageText(closing, language), 1);
        for (int32_t c = 2; c < markerColumn; ++c) list->AddTextCell(c, tString(), 1);
        list->AddIconCell(markerColumn, 0, kNoSymbol);
    }
    list->enabled = 1;

    const int32_t count = static_cast<int32_t>(mRows.size());
    // The row to select is searched by point number: the active leg when asked for, else the point
    // that was selected before.
    const uint16_t key = selectActiveLeg ? mActiveLeg : selectedPoint;
    // Used when the point is not found. If row 7 was selected and 5 points remain, row 5 is
    // chosen, the one for adding a point.
    int32_t row = std::min<int32_t>(selectedRow, mPointCount);
    for (int32_t i = 0; i < mPointCount; ++i) {
        if (mRows[static_cast<size_t>(i)].point == key) row = i;
    }
    PlaceListRows(*list, std::min<int32_t>(top, mPointCount), row, count);

    // The background calculation restarts from row 0.
    mRunningTotal = 0.0;
    mNextRow = 0;
    mRowsToCompute = mPointCount;
    if (mPointCount > 0) {
        auto job = tSharedRef<tRouteRowJob>::New(tSharedRef<tWindow>(this));
        // The job starts after the rows and counters are ready, since it works from them on
        // another task.
        if (job) tWindowCalculation::The().SetPageCalculation(tSharedRef<tCalculation>(job));
    } else {
        // An empty route has nothing to calculate, and a job left from the previous list would go
        // on holding a reference to the page.
        ReleaseRouteJob(this);
    }
    RequestRepaint();
}

// Handles one row in three steps: it copies the inputs under the page lock, does the geometry
// without it, and stores the result under the lock again if the list is still the same. True means
// call again, false means there is nothing left.
bool tEditRoutePage::ComputeNextRouteRow()
{
    tMercatorPoint from;
    tMercatorPoint to;
    int32_t row = 0;
    uint32_t generation = 0;
    int32_t display = 0;
    {
        tMutexGuard guard(*mutex);
        if (mNextRow >= mRowsToCompute) {
            // This takes the calculation lock while the page mutex is held, so code that holds the
            // calculation lock must not wait for the page mutex, or the two tasks could block each
            // other.
            ReleaseRouteJob(this);
            return false;
        }
        row = mNextRow;
        generation = mGeneration;
        display = mDisplay;
        to = mRows[static_cast<size_t>(row)].waypoint.position;
        // The first point has no leg before it; its distance stays zero.
        from = row > 0 ? mRows[static_cast<size_t>(row - 1)].waypoint.position : to;
    }
    // The geometry runs outside the page lock.
    const tRouteLeg leg = row > 0 ? RouteLegBetween(from, to) : tRouteLeg{};
    tString positionText;
    if (display == kRouteShowPosition) {
        tString lines[3];
        bool north = false;
        (void)FormatPosition(mFormat, MercatorToLatLon(to), lines[0], lines[1], lines[2], north, ' ',
                             kFormatOfContext);
        for (int32_t i = 0; i < 3; ++i) {
            // Formats with two parts leave the third empty, and skipping it avoids trailing spaces
            // in the cell.
            if (lines[i].IsEmpty()) continue;
            if (!positionText.IsEmpty()) positionText.Append(tString("  "));
            positionText.Append(lines[i]);
        }
    }

    tMutexGuard guard(*mutex);
    // The list was replaced during the geometry. The result is dropped without advancing mNextRow,
    // and true lets the loop go on with the new list.
    if (generation != mGeneration || row >= static_cast<int32_t>(mRows.size())) return true;
    tRow& r = mRows[static_cast<size_t>(row)];
    // Builds on the row before, so the rows have to be calculated in order. This sum stays in
    // nautical miles for the time cells, while mRunningTotal is in the user's unit.
    r.cumulative = row > 0 ? mRows[static_cast<size_t>(row - 1)].cumulative + leg.nm : 0.0;
    if (display == kRouteShowTotal || display == kRouteShowLeg) {
        if (row == 0) {
            r.distance = tString("--.--");
            r.bearing = tString("---");
            r.bearing.AppendWideChar(kDegreeSign);
        } else {
            const double value = leg.nm * DistanceFactor(mDistanceUnit);
            const int32_t decimals = RouteLegDecimals(value);
            // Summed for the leg display too, though only the total display shows it.
            mRunningTotal += value;
            r.distance = FormatNumberByMagnitude(display == kRouteShowLeg ? value : mRunningTotal, 5, decimals);
            double bearing = leg.bearing;
            if (mHeadingUnit == kHeadingMagnetic) {
                (void)mMagnetic.SetPosition(MercatorToLatLon(from));
                bearing = mMagnetic.TrueToMagnetic(bearing);
            }
            (void)BearingText(r.bearing, bearing, 2, tString());
        }
    } else if (display == kRouteShowPosition) {
        r.position = positionText;
    }
    r.done = true;
    // Advanced only after the row is stored, so a dropped pass does not skip a row.
    ++mNextRow;
    if (mNextRow < mRowsToCompute) return true;
    ReleaseRouteJob(this);
    // One repaint after the last row, rather than one for each.
    RequestRepaint();
    return false;
}

tString tEditRoutePage::TravelTimeCell(int32_t row) const
{
    // The two closing rows are past mPointCount and get an empty cell.
    if (row < 0 || row >= mPointCount) return tString();
    const bool followed = mFollowed >= 0 && static_cast<uint16_t>(mFollowed) == mRoute;
    // Points before the active one are already behind the boat, so they have no time to go.
    if (!followed || row < mActiveLeg) return tString("--:--:--");
    // The active point uses the follower's own figure and so does not need the speed here.
    if (row == mActiveLeg) return RouteTravelTimeText(mToActive);
    // Here row is greater than mActiveLeg and below mPointCount, so the active leg is a valid
    // index even if the stored leg is out of date.
    const double activeNm = mRows[mActiveLeg].cumulative;
    return RouteTravelTimeText(
        RouteTravelSeconds(mRows[static_cast<size_t>(row)].cumulative, activeNm, mSpeed, mToActive));
}

tString tEditRoutePage::ArrivalTimeCell(int32_t row) const
{
    if (row < 0 || row >= mPointCount) return tString();
    const bool followed = mFollowed >= 0 && static_cast<uint16_t>(mFollowed) == mRoute;
    if (!followed || row < mActiveLeg) return tString("--:--:--");
    int64_t seconds = mToActive;
    if (row > mActiveLeg) {
        // Without speed the arrival shows dashes, where the travel time column shows 99:99:99 for
        // the same row.
        if (!(mSpeed > 0.0)) return tString("--:--:--");
        seconds = RouteTravelSeconds(mRows[static_cast<size_t>(row)].cumulative, mRows[mActiveLeg].cumulative,
                                     mSpeed, mToActive);
    }
    // The cell holds a time of day without a date, so an arrival a day or more ahead would be
    // misleading.
    if (seconds >= kDaySeconds) return tString("--:--:--");
    tDateTime at;
    // With mNow at 10:00:00 and 5400 seconds to go, the cell shows 11:30:00 in the user's time
    // format.
    at.FromSeconds(mNow + seconds);
    return at.FormatTime(mTimeFormat, 0, true);
}

void tEditRoutePage::OnControlChanged(int16_t index)
{
    if (index != kDisplayData) return;
    const tListBox* box = ListBoxAt(ControlAt(kDisplayData));
    if (box == nullptr) return;
    const int32_t choice = box->GetSelection();
    // An unchanged choice is ignored, so a change report that follows the selection set by Update
    // neither writes the setting nor rebuilds the list.
    if (choice == mDisplay || choice < kRouteShowNone || choice > kRouteShowPosition) return;
    mDisplay = choice;
    StoreRouteDisplayData(choice);
    // Passing false keeps the user's selected point across the change of columns.
    RebuildList(false);
}

void tEditRoutePage::OnEditChoice(int16_t index)
{
    const tTableList* list = List();
    if (index != kList || list == nullptr || mRoute == kNewRoute) return;
    const int32_t row = list->selected;
    if (row < 0 || row >= static_cast<int32_t>(mRows.size())) return;
    const tRow& r = mRows[static_cast<size_t>(row)];
    // The closing rows are valid here too: they pass the default point and slot of an empty tRow,
    // with no map feature.
    OpenRouteWaypoints(tSharedRef<tWindow>(this), mRoute, r.point, r.waypointSlot, r.mapItem, r.feature);
}

void tEditRoutePage::OnControlClicked(int16_t index)
{
    // After a refused creation there is no slot for any of the buttons to act on.
    if (mRoute == kNewRoute) {
        (void)BeepInvalidKeyOnce();
        return;
    }
    switch (index) {
    case kNavigate:
        if (mPointCount <= 0) {
            (void)BeepInvalidKeyOnce();
            return;
        }
        tNavigationFollower::The().StartNavigation(mRoute, 0, 1, 1, 0);
        CloseChain(0);
        tGroupManagerClient().ApplyDisplaySettings();
        break;
    case kPreview: Preview(); break;
    case kReverse:
        // Any nonzero direction counts as reversed. The new value is stored before the follow-up
        // notice below, so whoever reads the route then finds the new direction.
        mReversed = mReversed != 0 ? 0 : 1;
        (void)tDataStorageClient().SetRouteDirection(static_cast<int16_t>(mRoute), mReversed);
        NotifyRouteReversed(static_cast<int16_t>(mRoute));
        tGroupManagerClient().ApplyDisplaySettings();
        break;
    // Only asks; the answer comes back through OnChildResult, where result 1 deletes.
    case kDelete: AskPageQuestion(tSharedRef<tWindow>(this), kDeleteQuestion); break;
    default: break;
    }
}

void tEditRoutePage::Preview()
{
    tMapView viewRecord;
    LoadMapView(0, viewRecord);
    // The view is saved while the record still has its present mode, before the fields below are
    // changed for the preview.
    SaveViewForMode(viewRecord);
    viewRecord.mode = 5;
    viewRecord.routeIndex = mRoute;
    viewRecord.routePointCount = 0;
    if (mPointCount > 0) {
        viewRecord.cursorShown = true;
        viewRecord.cursorPosition = mRows[0].waypoint.position;
    }
    // This is the first point of the route, or for an empty route the cursor position that was
    // loaded with the view.
    viewRecord.centre = viewRecord.cursorPosition;
    // Only lowers the range; a closer zoom is kept.
    viewRecord.range = std::min(viewRecord.range, kMaxPreviewRange);
    ShowMapInMode(viewRecord);
}

void tEditRoutePage::OnChildResult(int16_t result)
{
    if (result == 1) DeleteRoute();
}

void tEditRoutePage::DeleteRoute()
{
    const uint16_t route = mRoute;
    // The base class's Close is called on purpose: this page's own would write the name and save
    // the route that is about to be deleted.
    tWindow::Close();
    DeleteRouteWithItsPoints(static_cast<int16_t>(route));
    // Marks the page as having no route, so a later Close or Update does not touch the freed slot.
    mRoute = kNewRoute;
    tGroupManagerClient().ApplyDisplaySettings();
}

void tEditRoutePage::OnUpKey(uint8_t pressed)
{
    // The list gets the key first; the window's normal handling follows only when the list does
    // not use it.
    if (!ListPageUpKey(*this, kList, pressed)) tWindow::OnUpKey(pressed);
}

void tEditRoutePage::OnDownKey(uint8_t pressed)
{
    if (!ListPageDownKey(*this, kList, pressed)) tWindow::OnDownKey(pressed);
}

void tEditRoutePage::OnDeactivate()
{
    // The new generation discards a row in progress, and the zero count makes the job's next call
    // return false.
    ++mGeneration;
    mRowsToCompute = 0;
    // Dropped here because the job's reference would otherwise keep the closed page alive.
    ReleaseRouteJob(this);
    if (gOpenEditor == this) gOpenEditor = nullptr;
    tWindow::OnDeactivate();
}

void tEditRoutePage::Close()
{
    // Read before the base class's Close, so that a repeated call does not save the route a second
    // time.
    const bool first = closeRequested == 0;
    tWindow::Close();
    if (!first || mRoute == kNewRoute) return;
    tDataStorageClient store;
    tString name;
    if (const auto* field = FieldAt<tNameField>(ControlAt(kName))) name = field->GetText();
    int32_t status = store.SetRouteName(static_cast<int16_t>(mRoute), name);
    // A name refused for another reason does not stop the route from being saved; running out of
    // space does, and it is the one failure reported to the user.
    if (status != kRefusedOutOfSpace) status = store.SaveRoute(static_cast<int16_t>(mRoute));
    // Shown over the opener, because this page is already closing.
    if (status == kRefusedOutOfSpace) ShowStoreRefusal(opener, status, eStoreObject::kRoute);
    (void)store.CommitRecord(kRouteDisplayGroup, 0);
    tGroupManagerClient().ApplyDisplaySettings();
    // The page id check is what makes the cast valid. The list page then lands on the route that
    // was just edited.
    if (opener && opener->pageId == kRouteListPageId) static_cast<tRouteListPage*>(opener.Get())->SelectRoute(mRoute);
}
