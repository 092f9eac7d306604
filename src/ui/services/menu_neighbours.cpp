/*
 * Reads and writes the setting, map, sonar and navigation records behind the menu commands, and
 * starts or ends navigation and trail searches. Loads go through LoadBytes or LoadStreamed, which
 * put defaults in place of a missing or short record and write them back, so even a getter can
 * write to the store. Storing a record and committing it are separate steps, and only some setters
 * here do both. What is not stored, such as the navigating flag, the request counters and the
 * trail result, lives in the single tMenuWorld behind MenuWorld(). Navigation uses both: the flag
 * says whether a navigation runs, the stored record says which one.
 */
#include "ui/services/menu_neighbours.h"

#include <algorithm>
#include <cstring>

#include "events/event_generator.h"
#include "events/navigation_follower.h"
#include "events/event_generator_client.h"
#include "foundation/streams.h"
#include "graphics/view.h"
#include "host/product_model.h"
#include "kernel/debug_log.h"
#include "position/lat_lon.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/stand_in_page.h"
#include "userdata/data_storage_client.h"

namespace menus {

namespace {

// Where pages built directly by a menu command stand in until their
// subsystem arrives.
constexpr tPageId kStandInInfoPage{kPageGroupMenu, 9000};

constexpr uint8_t kCategoryDefaults[kMapCategoryBytes] = {1, 1, 1, 0, 1, 0, 1, 1, 0};
constexpr uint8_t kSensitivityDefaults[kSensitivityBytes] = {1, 0, 0, 0, 0};
constexpr uint8_t kRangeDefaults[kRangeBytes] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
// Shared all-zero fallback for records of several lengths. LoadBytes copies n bytes from it, so no
// record that uses it may be longer than kMapSettingsBytes.
constexpr uint8_t kZeros[kMapSettingsBytes] = {};

// Reads a stored record through a stream; a missing or short one is written
// back from what write produces with the defaults.
template <class Read, class Write>
void LoadStreamed(int32_t group, int32_t entry, Read read, Write write)
{
    tDataStorageClient store;
    tMemoryStream in;
    if (store.ReadRecord(group, entry, in) == kStoreOk) {
        read(in);
        // A record that fails here may already have filled part of the caller's object, which is
        // why the write callbacks reset the object before they write it out.
        if (!in.Failed() && !in.EndOfData()) return;
    }
    tMemoryStream out;
    write(out);
    (void)store.WriteRecord(group, entry, out);
}

}  // namespace

tMenuWorld& MenuWorld()
{
    // Built on the first call; every later call returns the same object, so a change made through
    // the reference is seen by all functions here.
    static tMenuWorld world;
    return world;
}

int32_t ModelFeature2()
{
    // A value of zero or more in the shared world overrides the product model's; a negative one
    // lets the model decide.
    return MenuWorld().modelFeature2 >= 0 ? MenuWorld().modelFeature2 : GetModelFeature2();
}

int32_t ModelFeature4()
{
    return MenuWorld().modelFeature4 >= 0 ? MenuWorld().modelFeature4 : GetModelFeature4();
}

// ---- records ---------------------------------------------------------------------

void LoadBytes(int32_t group, int32_t entry, uint8_t* bytes, int32_t n, const uint8_t* fallback)
{
    tDataStorageClient store;
    tMemoryStream in;
    // A failed read and a record with fewer than n bytes end the same way: the whole buffer is
    // overwritten with the fallback, so no mix of stored and default bytes is returned. The
    // fallback must hold at least n bytes.
    if (store.ReadRecord(group, entry, in) == kStoreOk && in.ReadBytes(bytes, n)) return;
    std::memcpy(bytes, fallback, static_cast<size_t>(n));
    StoreBytes(group, entry, bytes, n);
}

void StoreBytes(int32_t group, int32_t entry, const uint8_t* bytes, int32_t n)
{
    tMemoryStream out;
    for (int32_t i = 0; i < n; ++i) out.WriteU8(bytes[i]);
    (void)tDataStorageClient().WriteRecord(group, entry, out);
}

// The setting is one byte in entry 0 of its group, and any nonzero byte counts as true. If the
// record is missing, the fallback is stored as well as returned, so a later call with another
// fallback still gets the first one.
bool LoadBoolSetting(int32_t group, bool fallback)
{
    const uint8_t initial = fallback ? 1 : 0;
    uint8_t value = initial;
    LoadBytes(group, 0, &value, 1, &initial);
    return value != 0;
}

void StoreBoolSetting(int32_t group, bool value)
{
    const uint8_t byte = value ? 1 : 0;
    StoreBytes(group, 0, &byte, 1);
}

void CommitSetting(int32_t group, int32_t entry)
{
    (void)tDataStorageClient().CommitRecord(group, entry);
}

// ---- GPS -------------------------------------------------------------------------------

namespace {

// Sets the field order of the stored record; GetWaasParams must read the same fields in the same
// order and widths. The mode is narrowed to 16 bits, so a value outside that range would not
// survive a store and load.
void WriteWaasParams(tMemoryStream& out, const tWaasParams& params)
{
    out.WriteI16(static_cast<int16_t>(params.mode)).WriteU16(params.second).WriteI32(params.third);
    out.WriteI32(params.fourth).WriteI32(params.fifth).WriteI32(params.sixth);
}

}  // namespace

bool GetWaas()
{
    return LoadBoolSetting(kUseWaasGroup, true);
}

void SetWaas(bool on)
{
    StoreBoolSetting(kUseWaasGroup, on);
}

void GetWaasParams(tWaasParams& params)
{
    params = tWaasParams{};
    LoadStreamed(
        kWaasParamsGroup, 0,
        [&](tMemoryStream& in) {
            // The record holds the mode as 16 bits, so it is read into a local of that width and
            // then assigned to the field.
            int16_t mode = 0;
            in.ReadI16(mode).ReadU16(params.second).ReadI32(params.third).ReadI32(params.fourth);
            in.ReadI32(params.fifth).ReadI32(params.sixth);
            params.mode = mode;
        },
        [&](tMemoryStream& out) {
            params = tWaasParams{};
            WriteWaasParams(out, params);
        });
}

void SetWaasParams(const tWaasParams& params)
{
    tMemoryStream out;
    WriteWaasParams(out, params);
    (void)tDataStorageClient().WriteRecord(kWaasParamsGroup, 0, out);
}

void ColdStartReceiver()
{
    ++MenuWorld().coldStarts;
    LogMessage("GPS: cold start requested");
}

// ---- sonar -----------------------------------------------------------------------------

int32_t CurrentSonarChannel()
{
    uint8_t bytes[4] = {};
    LoadBytes(kSonarStateGroup, 0, bytes, 4, kZeros);
    int32_t channel = 0;
    std::memcpy(&channel, bytes, sizeof channel);
    // The four bytes are taken as an integer in the machine's own byte order. A stored value
    // outside 0..3 gives channel 0, so callers can use the result as an entry number or index; the
    // record itself is not corrected.
    return channel >= 0 && channel < 4 ? channel : 0;
}

void LoadSonarRecord(int32_t group, int32_t channel, uint8_t* bytes, int32_t n)
{
    // Groups without defaults of their own start as zeros. Since n bytes are copied from the
    // chosen table, n may be at most kSensitivityBytes, kRangeBytes or kMapSettingsBytes,
    // depending on the group.
    const uint8_t* fallback = kZeros;
    if (group == kSonarSensitivityGroup || group == kSonarSensitivity2Group) fallback = kSensitivityDefaults;
    if (group == kSonarRangeGroup) fallback = kRangeDefaults;
    LoadBytes(group, channel, bytes, n, fallback);
}

// ---- map records -----------------------------------------------------------------------

void LoadMapSettings(int32_t window, uint8_t bytes[kMapSettingsBytes])
{
    LoadBytes(kMapSettingsGroup, window, bytes, kMapSettingsBytes, kZeros);
}

void StoreMapSettings(int32_t window, const uint8_t bytes[kMapSettingsBytes])
{
    // Unlike StoreMapCategories, this does not commit; a caller that needs the commit has to call
    // CommitSetting with the same group and window.
    StoreBytes(kMapSettingsGroup, window, bytes, kMapSettingsBytes);
}

void LoadMapCategories(int32_t window, uint8_t flags[kMapCategoryBytes])
{
    LoadBytes(kMapCategoriesGroup, window, flags, kMapCategoryBytes, kCategoryDefaults);
}

void StoreMapCategories(int32_t window, const uint8_t flags[kMapCategoryBytes])
{
    StoreBytes(kMapCategoriesGroup, window, flags, kMapCategoryBytes);
    CommitSetting(kMapCategoriesGroup, window);
}

bool LoadChangeBothMaps()
{
    return LoadBoolSetting(kChangeBothMapsGroup, false);
}

void StoreChangeBothMaps(bool on)
{
    StoreBoolSetting(kChangeBothMapsGroup, on);
    CommitSetting(kChangeBothMapsGroup, 0);
}

namespace {

void WritePoint(tMemoryStream& out, const tMercatorPoint& p)
{
    // y goes before x in the record, and ReadPoint relies on that order.
    out.WriteI32(p.y).WriteI32(p.x);
}

void ReadPoint(tMemoryStream& in, tMercatorPoint& p)
{
    in.ReadI32(p.y).ReadI32(p.x);
}

// The record has no field tags, so its layout is just this sequence of writes. A field added,
// removed or moved here needs the same change in LoadMapView, or every value after it is misread.
void WriteMapView(tMemoryStream& out, const tMapView& v)
{
    out.WriteDouble(v.range).WriteU8(v.rangeFlag);
    for (const tMercatorPoint& p : v.positions) WritePoint(out, p);
    out.WriteI32(v.mode).WriteU8(v.modeFlag).WriteI32(v.returnLayout).WriteI32(v.returnPage);
    out.WriteDouble(v.savedRange).WriteU8(v.savedFlag);
    for (const tMercatorPoint& p : v.savedPositions) WritePoint(out, p);
    out.WriteU8(v.infoBox);
}

}  // namespace

void LoadMapView(int32_t window, tMapView& view)
{
    view = tMapView{};
    LoadStreamed(
        kMapViewGroup, window,
        [&](tMemoryStream& in) {
            in.ReadDouble(view.range).ReadU8(view.rangeFlag);
            for (tMercatorPoint& p : view.positions) ReadPoint(in, p);
            in.ReadI32(view.mode).ReadU8(view.modeFlag).ReadI32(view.returnLayout).ReadI32(view.returnPage);
            in.ReadDouble(view.savedRange).ReadU8(view.savedFlag);
            for (tMercatorPoint& p : view.savedPositions) ReadPoint(in, p);
            in.ReadU8(view.infoBox);
        },
        [&](tMemoryStream& out) {
            // Drops whatever a short record had already filled in, so that the caller and the
            // store both get the same complete defaults.
            view = tMapView{};
            WriteMapView(out, view);
        });
}

void SaveMapView(int32_t window, const tMapView& view)
{
    tMemoryStream out;
    WriteMapView(out, view);
    (void)tDataStorageClient().WriteRecord(kMapViewGroup, window, out);
}

// ---- navigation ------------------------------------------------------------------------

namespace {

// Field order must match the reads in LoadNavigationState.
void WriteNavigationState(tMemoryStream& out, const tNavigationState& s)
{
    out.WriteU8(s.anchor).WriteU8(s.goToWaypoint).WriteU8(s.route).WriteI16(s.routeIndex).WriteI16(s.legIndex);
    out.WriteI32(s.goToType).WriteI16(s.goToWaypointIndex).WriteDouble(s.latitude).WriteDouble(s.longitude);
    out.WriteString(s.name);
}

// Ends the navigation when stop holds for the stored state.
template <class Stop>
void EndNavigationWhen(Stop stop)
{
    // With no navigation running, the record is not even loaded, so state left in the store cannot
    // trigger a cancel and no default record is written.
    if (!MenuWorld().navigating) return;
    tNavigationState state;
    LoadNavigationState(state);
    if (stop(state)) CancelNavigation();
}

}  // namespace

void LoadNavigationState(tNavigationState& state)
{
    state = tNavigationState{};
    LoadStreamed(
        kNavigationStateGroup, 0,
        [&](tMemoryStream& in) {
            in.ReadU8(state.anchor).ReadU8(state.goToWaypoint).ReadU8(state.route);
            in.ReadI16(state.routeIndex).ReadI16(state.legIndex).ReadI32(state.goToType);
            in.ReadI16(state.goToWaypointIndex).ReadDouble(state.latitude).ReadDouble(state.longitude);
            in.ReadString(state.name);
        },
        [&](tMemoryStream& out) {
            state = tNavigationState{};
            WriteNavigationState(out, state);
        });
}

void StoreNavigationState(const tNavigationState& state)
{
    tMemoryStream out;
    WriteNavigationState(out, state);
    (void)tDataStorageClient().WriteRecord(kNavigationStateGroup, 0, out);
}

void CancelNavigation()
{
    MenuWorld().navigating = false;
    // Overwrites the stored state with a default one, so a later load does not find the ended
    // navigation.
    StoreNavigationState(tNavigationState{});
}

void GoToCursor()
{
    tNavigationState state;
    // The cursor is kept in Mercator coordinates, while both the stored state and the follower
    // take latitude and longitude.
    const tLatLon target = MercatorToLatLon(MenuWorld().cursor);
    state.goToType = 2;
    state.latitude = target.latitude;
    state.longitude = target.longitude;
    StoreNavigationState(state);
    tNavigationFollower::The().GoToPosition(target, tString());
    MenuWorld().navigating = true;
    ++MenuWorld().goToCursorCount;
}

void NavigationAllRoutesDeleted()
{
    EndNavigationWhen([](const tNavigationState& s) { return s.route != 0; });
}

void NavigationAllWaypointsDeleted()
{
    // Route points refer to waypoint slots, so deleting all waypoints ends a route as well as a
    // go-to.
    EndNavigationWhen([](const tNavigationState& s) { return s.route != 0 || s.goToWaypoint != 0; });
}

void NavigationRouteDeleted(int16_t route)
{
    // The index is compared only while the route flag is set, because routeIndex says nothing
    // about other kinds of navigation. Deleting route 3 while route 5 is being followed changes
    // nothing.
    EndNavigationWhen([route](const tNavigationState& s) { return s.route != 0 && s.routeIndex == route; });
}

void NavigationWaypointDeleted(int16_t waypoint)
{
    // Only a go-to aimed at this very waypoint ends; a route that passes through it goes on.
    EndNavigationWhen(
        [waypoint](const tNavigationState& s) { return s.goToWaypoint != 0 && s.goToWaypointIndex == waypoint; });
}

void StartRouteNavigation(int16_t route)
{
    tNavigationState state;
    state.route = 1;
    state.routeIndex = route;
    // The state is stored and the flag set before the event generator is told to start, so both
    // already describe this route by then.
    StoreNavigationState(state);
    MenuWorld().navigating = true;
    tEventGeneratorClient().EventGeneratorStartNavigation(static_cast<uint16_t>(route), 0, 1, 1, 0);
}

namespace {

// Empty, or "(" ... ")" of at most five characters.
bool NumberedName(const tString& name)
{
    // The empty case must come first, since the character reads below need at least one character.
    // Only the brackets are checked, not what is between them: "(12)" and "(ab)" both pass, while
    // a lone "(" fails because it is also the last character.
    if (name.IsEmpty()) return true;
    const int32_t n = name.Length();
    if (n > 5) return false;
    const tWideChar first = *name.CharAt(0);
    const tWideChar last = *name.CharAt(n - 1);
    return first.page == 0 && first.code == '(' && last.page == 0 && last.code == ')';
}

}  // namespace

void NumberRouteWaypoints(int16_t route)
{
    tDataStorageClient store;
    // Stays 0 if the count is not delivered, and the loop then does nothing.
    int16_t points = 0;
    (void)store.GetRoutePointCount(route, points);
    for (int16_t k = 0; k < points; ++k) {
        int16_t slot = -1;
        tWaypointRecord waypoint;
        if (store.GetRoutePoint(route, k, slot) != kStoreOk || store.GetWaypoint(slot, waypoint) != kStoreOk) continue;
        // Leaves names the user chose alone: only an empty or bracketed name is replaced.
        if (waypoint.kind != 1 || !NumberedName(waypoint.name)) continue;
        tString name("(");
        // Numbers start at 1, so the point at k = 0 becomes "(1)". A waypoint used twice in the
        // route is renamed at each pass and ends with the number of its last place.
        name.AppendInt(k + 1);
        name.AppendChar(')');
        // Saves a store write when the number is already right.
        if (name == waypoint.name) continue;
        waypoint.name = name;
        (void)store.ReplaceWaypoint(slot, waypoint);
    }
}

uint16_t LoadActiveTrail()
{
    // With no stored record the slot comes out as 0xFFFF, which stands for no active trail; both
    // bytes are equal, so byte order does not matter.
    const uint8_t none[2] = {0xFF, 0xFF};
    uint8_t bytes[2] = {};
    LoadBytes(kActiveTrailGroup, 0, bytes, 2, none);
    uint16_t slot = 0;
    std::memcpy(&slot, bytes, sizeof slot);
    return slot;
}

void StoreActiveTrail(uint16_t slot)
{
    uint8_t bytes[2];
    std::memcpy(bytes, &slot, sizeof slot);
    StoreBytes(kActiveTrailGroup, 0, bytes, 2);
}

void StartTrailSearch(uint16_t slot)
{
    tMenuWorld& world = MenuWorld();
    ++world.trailSearches;
    world.lastTrailSearched = slot;
    // Until the trail simplification answers, the result is the trail's own
    // points, evenly thinned to at most kTrailRoutePoints with both ends
    // kept, and the result event is posted at once.
    tDataStorageClient store;
    int16_t count = 0;
    (void)store.GetTrackPointCount(static_cast<int16_t>(slot), count);
    tPointList all;
    if (count > 0) (void)store.GetTrackPoints(static_cast<int16_t>(slot), 0, count, all);
    // Takes the smaller of the announced count and the points actually delivered, and 0 if there
    // is no point array, so the copy below stays inside the array.
    const int32_t available = all.points ? std::min<int32_t>(all.count, count) : 0;
    const int32_t n = std::min<int32_t>(available, kTrailRoutePoints);
    for (int32_t k = 0; k < n; ++k) {
        // Spreads n picks over the points so that k = 0 gives the first and k = n - 1 the last.
        // With 11 points and n = 5 the indices are 0, 2, 5, 7 and 10; when all points fit, each k
        // maps to itself. A single point is handled apart, as n - 1 would divide by zero.
        const int32_t from = n == 1 ? 0 : static_cast<int32_t>(static_cast<int64_t>(k) * (available - 1) / (n - 1));
        world.trailRoute[k] = all.points[from];
    }
    // Count and ready flag are set before the event is posted, so whoever handles it finds the
    // result complete. An empty trail also gets here, with a count of 0.
    world.trailRouteCount = n;
    world.trailRouteReady = true;
    PostEvent(kTrailRouteReadyEvent);
}

void ResetWaterDistance()
{
    ++MenuWorld().waterDistanceResets;
}

void ReloadEventSettings()
{
    ++MenuWorld().settingsReloads;
}

void PostEvent(int32_t event)
{
    tEventGeneratorClient().EventGeneratorPostEvent(event);
}

void DatabaseReload()
{
    ++MenuWorld().databaseReloads;
}

bool FindFeature(const tMercatorPoint& /*position*/, const tString& /*name*/)
{
    return false;
}

void GetVersionInfo(tString& product, int16_t version[3])
{
    // Gives an empty product name and -1 for all three numbers, so callers must be able to show an
    // unknown version.
    product.Clear();
    for (int32_t i = 0; i < 3; ++i) version[i] = -1;
}

void OpenStandInPage(tWindow& window, const char* pageName)
{
    tPageArgs args;
    args.pageId = kStandInInfoPage;
    // The new page takes its mailbox, mutex, view, page manager and language from the window that
    // opens it, so it works in the same context as its parent.
    args.owner = window.ownerMailbox;
    args.windowMutex = window.mutex;
    args.view = window.view;
    args.pageManager = window.pageManager;
    args.language = window.language;
    tSharedRef<tStandInPage> page = tSharedRef<tStandInPage>::New(args, pageName);
    // If the page could not be created, nothing opens and the caller is not told.
    if (page) (void)tWindow::OpenChildWindow(tSharedRef<tWindow>(page));
}

}  // namespace menus
