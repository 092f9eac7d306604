/*
 * Moves the map windows' settings between memory and the user-data store, and renumbers the
 * waypoints of a route. The category flags and the change-both-maps flag are committed as they are
 * stored; StoreMapSettings and SaveMapView make no commit call of their own.
 */
#include "plotter/map_settings.h"

#include "userdata/settings_records.h"

namespace {

constexpr uint8_t kCategoryDefaults[kMapCategoryBytes] = {1, 1, 1, 0, 1, 0, 1, 1, 0};
constexpr uint8_t kZeros[kMapSettingsBytes] = {};

// The field order is the record's layout and must match the reader in LoadMapView.
void WriteMapView(tMemoryStream& out, const tMapView& v)
{
    out.WriteDouble(v.range).WriteU8(v.rangeFlag);
    for (const tMercatorPoint& p : v.positions) WriteMercatorPoint(out, p);
    out.WriteI32(v.mode).WriteU8(v.modeFlag).WriteI32(v.returnLayout).WriteI32(v.returnPage);
    out.WriteDouble(v.savedRange).WriteU8(v.savedFlag);
    for (const tMercatorPoint& p : v.savedPositions) WriteMercatorPoint(out, p);
    out.WriteU8(v.infoBox);
}

// Empty, or "(" ... ")" of at most five characters.
bool NumberedName(const tString& name)
{
    if (name.IsEmpty()) return true;
    const int32_t n = name.Length();
    // Five characters leave room for three digits, as in "(999)". What stands between the brackets
    // is not tested.
    if (n > 5) return false;
    const tWideChar first = *name.CharAt(0);
    const tWideChar last = *name.CharAt(n - 1);
    return first.page == 0 && first.code == '(' && last.page == 0 && last.code == ')';
}

}  // namespace

void LoadMapSettings(int32_t window, uint8_t bytes[kMapSettingsBytes])
{
    LoadRecordBytes(kMapSettingsGroup, window, bytes, kMapSettingsBytes, kZeros);
}

void StoreMapSettings(int32_t window, const uint8_t bytes[kMapSettingsBytes])
{
    StoreRecordBytes(kMapSettingsGroup, window, bytes, kMapSettingsBytes);
}

void LoadMapCategories(int32_t window, uint8_t flags[kMapCategoryBytes])
{
    LoadRecordBytes(kMapCategoriesGroup, window, flags, kMapCategoryBytes, kCategoryDefaults);
}

void StoreMapCategories(int32_t window, const uint8_t flags[kMapCategoryBytes])
{
    StoreRecordBytes(kMapCategoriesGroup, window, flags, kMapCategoryBytes);
    CommitSettingsRecord(kMapCategoriesGroup, window);
}

bool LoadPlotterItem28()
{
    return LoadBoolRecord(kChangeBothMapsGroup, false);
}

void StorePlotterItem28(bool on)
{
    StoreBoolRecord(kChangeBothMapsGroup, on);
    // The flag is shared by both windows, so there is no window number to pass and entry 0 is
    // committed.
    CommitSettingsRecord(kChangeBothMapsGroup, 0);
}

void LoadMapView(int32_t window, tMapView& view)
{
    view = tMapView{};
    LoadStreamedRecord(
        kMapViewGroup, window,
        [&](tMemoryStream& in) {
            in.ReadDouble(view.range).ReadU8(view.rangeFlag);
            for (tMercatorPoint& p : view.positions) ReadMercatorPoint(in, p);
            in.ReadI32(view.mode).ReadU8(view.modeFlag).ReadI32(view.returnLayout).ReadI32(view.returnPage);
            in.ReadDouble(view.savedRange).ReadU8(view.savedFlag);
            for (tMercatorPoint& p : view.savedPositions) ReadMercatorPoint(in, p);
            in.ReadU8(view.infoBox);
        },
        [&](tMemoryStream& out) {
            // The reader fills view directly, so it is reset again in case a broken read has
            // already changed some fields.
            view = tMapView{};
            WriteMapView(out, view);
        });
}

void SaveMapView(int32_t window, const tMapView& view)
{
    StoreStreamedRecord(kMapViewGroup, window, [&](tMemoryStream& out) { WriteMapView(out, view); });
}

void NumberRouteWaypoints(int16_t route)
{
    tDataStorageClient store;
    int16_t points = 0;
    (void)store.GetRoutePointCount(route, points);
    for (int16_t k = 0; k < points; ++k) {
        int16_t slot = -1;
        tWaypointRecord waypoint;
        // A point that is skipped still uses up its number, because k counts route positions: with
        // "HOME" in second place the names run "(1)", "HOME", "(3)".
        if (store.GetRoutePoint(route, k, slot) != kStoreOk || store.GetWaypoint(slot, waypoint) != kStoreOk) continue;
        if (waypoint.kind != 1 || !NumberedName(waypoint.name)) continue;
        tString name("(");
        name.AppendInt(k + 1);
        name.AppendChar(')');
        // Saves a write when the number is already right. A waypoint that occurs twice in the
        // route ends with the number of its later place.
        if (name == waypoint.name) continue;
        waypoint.name = name;
        (void)store.ReplaceWaypoint(slot, waypoint);
    }
}
