/*
 * Gives callers one interface to the data store: waypoints, icons, routes, tracks, page layouts,
 * settings records and named attributes. Apart from PostBlock, which sends a mail to the service,
 * the methods that need the store call it directly, in the caller's own thread. Many getters
 * replace their output with a neutral value when the store reports a failure, while others leave
 * it as the store left it, so the status decides whether an output counts. Many deletions return 0
 * whatever happened. The record methods also check or narrow their numbers before the store sees
 * them.
 */
#include "userdata/data_storage_client.h"

#include <cstring>

#include "foundation/streams.h"
#include "foundation/string.h"
#include "kernel/service_registry.h"

namespace {

tDataStore& Store()
{
    return TheDataStore();
}

// The store's status; a failed read leaves out as empty, not half-filled.
template <typename T, typename U>
int32_t ClearOnFailure(int32_t status, T& out, const U& empty)
{
    // The store call is itself an argument, so it has finished before this runs, and out is a
    // reference, so it shows what that call wrote. The separate type of empty lets a plain 0 clear
    // a narrower integer.
    if (status != 0) out = empty;
    return status;
}

// Clears field by field, strings included, so that a record reused for several lookups does not go
// on showing the previous waypoint after a failure.
void EmptyWaypoint(tWaypointRecord& r)
{
    r.position = {};
    r.altitude = 0;
    r.name = tString();
    r.comment = tString();
    r.created = 0;
    r.symbol = 0;
    r.kind = 0;
}

}  // namespace

// Names the service to the base class. Of the methods below only PostBlock asks for a server
// handle; the rest work without one.
tDataStorageClient::tDataStorageClient() : tServiceClient(kServiceDataStorage) {}

// ----- waypoints -------------------------------------------------------------

int32_t tDataStorageClient::GetWaypointCount(int16_t& count)
{
    return ClearOnFailure(Store().GetWaypointCount(count), count, 0);
}

// n is a place in the list and slot is the number GetWaypoint, ReplaceWaypoint and DeleteWaypoint
// take. The two must not be mixed; GetWaypointListPosition goes the other way, from slot to place.
int32_t tDataStorageClient::GetWaypointIndexAt(int16_t n, int16_t& slot)
{
    return ClearOnFailure(Store().GetWaypointIndexAt(n, slot), slot, 0);
}

int32_t tDataStorageClient::GetWaypointListPosition(int16_t slot, int16_t& position)
{
    return ClearOnFailure(Store().GetWaypointListPosition(slot, position), position, 0);
}

// The store may have filled part of the record before failing, so the whole of it is emptied by
// EmptyWaypoint rather than left mixed.
int32_t tDataStorageClient::GetWaypoint(int16_t slot, tWaypointRecord& record)
{
    const int32_t s = Store().GetWaypoint(slot, record);
    if (s != 0) EmptyWaypoint(record);
    return s;
}

// slot is written on both paths, with 0 after a failure, so test the status and not slot to learn
// whether the waypoint was added.
int32_t tDataStorageClient::AddWaypoint(const tWaypointRecord& record, int16_t& slot)
{
    return ClearOnFailure(Store().AddWaypoint(record, slot), slot, 0);
}

int32_t tDataStorageClient::ReplaceWaypoint(int16_t slot, const tWaypointRecord& record)
{
    return Store().SetWaypoint(slot, record, true);
}

// Returns 0 whatever slot is given. A caller that must know whether there was a waypoint to delete
// has to look it up beforehand.
int32_t tDataStorageClient::DeleteWaypoint(int16_t slot)
{
    Store().DeleteWaypoint(slot);
    return 0;
}

int32_t tDataStorageClient::DeleteAllWaypoints()
{
    Store().DeleteAllWaypoints();
    return 0;
}

// name is not cleared on failure, unlike the output of GetRouteName, so use it only when the
// status is 0.
int32_t tDataStorageClient::NextWaypointName(tString& name)
{
    return Store().NextWaypointName(name);
}

// Fails with status 1 for every key, without asking the store. The slot of 0 is a filler and not a
// match.
int32_t tDataStorageClient::GetWaypointByKey(int32_t /*key*/, tWaypointRecord& record, int16_t& slot)
{
    EmptyWaypoint(record);
    slot = 0;
    return 1;
}

// ----- icons -----------------------------------------------------------------

int32_t tDataStorageClient::GetIconCount(int16_t& count)
{
    return ClearOnFailure(Store().GetIconCount(count), count, 0);
}

// A failed read assigns a default-constructed record, which also drops whatever the caller's
// record held before.
int32_t tDataStorageClient::GetIcon(int16_t n, tIconRecord& record)
{
    return ClearOnFailure(Store().GetIcon(n, record), record, tIconRecord{});
}

// n keeps whatever the store left in it when the add fails, whereas AddWaypoint sets its slot to
// 0; read n only after a status of 0.
int32_t tDataStorageClient::AddIcon(const tIconRecord& record, int16_t& n)
{
    return Store().AddIcon(record, n, true);
}

int32_t tDataStorageClient::DeleteIcon(int16_t n)
{
    Store().DeleteIcon(n);
    return 0;
}

int32_t tDataStorageClient::DeleteAllIcons()
{
    Store().DeleteAllIcons();
    return 0;
}

// ----- routes ----------------------------------------------------------------

int32_t tDataStorageClient::GetRouteCount(int16_t& count)
{
    return ClearOnFailure(Store().GetRouteCount(count), count, 0);
}

int32_t tDataStorageClient::GetRouteIndexAt(int16_t n, int16_t& slot)
{
    return ClearOnFailure(Store().GetRouteIndexAt(n, slot), slot, 0);
}

int32_t tDataStorageClient::GetRouteListPosition(int16_t slot, int16_t& position)
{
    return ClearOnFailure(Store().GetRouteListPosition(slot, position), position, 0);
}

int32_t tDataStorageClient::NewRoute(int16_t& slot)
{
    return ClearOnFailure(Store().NewRoute(slot), slot, 0);
}

// With no output to clear, the store's status goes back unchanged; SetRouteFlag, SetRouteDirection
// and InsertRoutePoint work the same way.
int32_t tDataStorageClient::SetRouteName(int16_t slot, const tString& name)
{
    return Store().SetRouteName(slot, name);
}

int32_t tDataStorageClient::GetRouteName(int16_t slot, tString& name)
{
    return ClearOnFailure(Store().GetRouteName(slot, name), name, tString());
}

int32_t tDataStorageClient::GetRouteFlag(int16_t slot, int32_t& value)
{
    return ClearOnFailure(Store().GetRouteFlag(slot, value), value, 0);
}

int32_t tDataStorageClient::SetRouteFlag(int16_t slot, int32_t value)
{
    return Store().SetRouteFlag(slot, value);
}

int32_t tDataStorageClient::SetRouteDirection(int16_t slot, uint8_t direction)
{
    return Store().SetRouteDirection(slot, direction);
}

int32_t tDataStorageClient::GetRouteDirection(int16_t slot, uint8_t& direction)
{
    return ClearOnFailure(Store().GetRouteDirection(slot, direction), direction, 0);
}

// The count becomes 0 on failure, so a loop over the points does nothing even where the caller
// drops the status.
int32_t tDataStorageClient::GetRoutePointCount(int16_t slot, int16_t& count)
{
    return ClearOnFailure(Store().GetRoutePointCount(slot, count), count, 0);
}

// A failed read leaves -1 here, not the 0 that the slot getters leave, so a caller testing
// waypoint for 0 would miss the failure.
int32_t tDataStorageClient::GetRoutePoint(int16_t slot, int16_t k, int16_t& waypoint)
{
    return ClearOnFailure(Store().GetRoutePoint(slot, k, waypoint), waypoint, -1);
}

int32_t tDataStorageClient::InsertRoutePoint(int16_t slot, int16_t k, int16_t waypoint)
{
    return Store().InsertRoutePoint(slot, k, waypoint);
}

// The status is always 0, so it does not tell whether point k existed. InsertRoutePoint, by
// contrast, returns what the store reports.
int32_t tDataStorageClient::RemoveRoutePoint(int16_t slot, int16_t k)
{
    Store().RemoveRoutePoint(slot, k);
    return 0;
}

int32_t tDataStorageClient::SaveRoute(int16_t slot)
{
    return Store().SaveRoute(slot);
}

int32_t tDataStorageClient::DeleteRoute(int16_t slot)
{
    Store().DeleteRoute(slot);
    return 0;
}

int32_t tDataStorageClient::DeleteAllRoutes()
{
    Store().DeleteAllRoutes();
    return 0;
}

// The language goes to the store unchecked, and name is not cleared on failure.
int32_t tDataStorageClient::NextRouteName(int32_t language, tString& name)
{
    return Store().NextRouteName(language, name);
}

// Answers false with success without going to the store, so an absent slot gets the same answer as
// an existing one.
int32_t tDataStorageClient::GetFlagStub(int16_t /*slot*/, bool& flag)
{
    flag = false;
    return 0;
}

// ----- tracks ----------------------------------------------------------------

int32_t tDataStorageClient::GetTrackCount(int16_t& count)
{
    return ClearOnFailure(Store().GetTrackCount(count), count, 0);
}

int32_t tDataStorageClient::GetTrackIndexAt(int16_t n, int16_t& slot)
{
    return ClearOnFailure(Store().GetTrackIndexAt(n, slot), slot, 0);
}

int32_t tDataStorageClient::GetTrackListPosition(int16_t slot, int16_t& position)
{
    return ClearOnFailure(Store().GetTrackListPosition(slot, position), position, 0);
}

int32_t tDataStorageClient::NewTrack(int16_t& slot)
{
    return ClearOnFailure(Store().NewTrack(slot), slot, 0);
}

int32_t tDataStorageClient::SetTrackName(int16_t slot, const tString& name)
{
    return Store().SetTrackName(slot, name);
}

int32_t tDataStorageClient::GetTrackName(int16_t slot, tString& name)
{
    return ClearOnFailure(Store().GetTrackName(slot, name), name, tString());
}

// Writes 1 or 0, the two byte values that GetTrackVisibility turns back into true and false.
int32_t tDataStorageClient::SetTrackVisibility(int16_t slot, bool visible)
{
    return Store().SetTrackVisibility(slot, visible ? 1 : 0);
}

int32_t tDataStorageClient::GetTrackVisibility(int16_t slot, bool& visible)
{
    uint8_t v = 0;
    const int32_t s = Store().GetTrackVisibility(slot, v);
    // Any nonzero byte counts as visible, so a stored 2 reads as true. A failure reads as false,
    // which looks the same as a hidden track unless the status is tested.
    visible = s == 0 && v != 0;
    return s;
}

int32_t tDataStorageClient::SetTrackDisplay(int16_t slot, uint16_t colour, uint8_t display)
{
    return Store().SetTrackDisplay(slot, colour, display);
}

int32_t tDataStorageClient::GetTrackDisplay(int16_t slot, uint16_t& colour, uint8_t& display)
{
    const int32_t s = Store().GetTrackDisplay(slot, colour, display);
    // The fallback is the default colour and display index instead of zeros, so a caller that
    // ignores the status still gets the values of an ordinary track. Both are set together, so
    // neither can stay from a partial read.
    if (s != 0) {
        colour = TrackDefaultAttribute();
        display = TrackDefaultDisplayIndex();
    }
    return s;
}

int32_t tDataStorageClient::SetTrackPointLimit(int16_t slot, int16_t limit)
{
    return Store().SetTrackPointLimit(slot, limit);
}

int32_t tDataStorageClient::GetTrackPointLimit(int16_t slot, int16_t& limit)
{
    return ClearOnFailure(Store().GetTrackPointLimit(slot, limit), limit, 0);
}

// points is taken by value and moved on to the store. A caller that has finished with its list can
// pass it with std::move and avoid a copy; otherwise its own list stays intact.
int32_t tDataStorageClient::AppendTrackPoints(int16_t slot, tPointList points)
{
    return Store().AppendTrackPoints(slot, std::move(points));
}

int32_t tDataStorageClient::GetTrackPointCount(int16_t slot, int16_t& count)
{
    return ClearOnFailure(Store().GetTrackPointCount(slot, count), count, 0);
}

// points is not emptied on failure, so a list reused between calls may still hold earlier points;
// check the status before reading it.
int32_t tDataStorageClient::GetTrackPoints(int16_t slot, int16_t first, int16_t count, tPointList& points)
{
    return Store().GetTrackPoints(slot, first, count, points);
}

// Returns the store's own status, so a failed save can be noticed here, unlike a failed
// DeleteTrack.
int32_t tDataStorageClient::SaveTrack(int16_t slot)
{
    return Store().SaveTrack(slot);
}

int32_t tDataStorageClient::DeleteTrack(int16_t slot)
{
    Store().DeleteTrack(slot);
    return 0;
}

int32_t tDataStorageClient::DeleteAllTracks()
{
    Store().DeleteAllTracks();
    return 0;
}

int32_t tDataStorageClient::NextTrailName(int32_t language, tString& name)
{
    return Store().NextTrailName(language, name);
}

// ----- page layouts and windows ----------------------------------------------

int32_t tDataStorageClient::GetCurrentPageLayout(int32_t& layout)
{
    return ClearOnFailure(Store().GetCurrentLayout(layout), layout, 0);
}

int32_t tDataStorageClient::SetCurrentPageLayout(int32_t layout)
{
    return Store().SetCurrentLayout(layout);
}

int32_t tDataStorageClient::GetPageLayoutCount(int16_t& count)
{
    return ClearOnFailure(Store().GetLayoutCount(count), count, 0);
}

// n is a 16-bit place in the list, while the layout it yields is the 32-bit number the other
// layout methods take. GetPageLayoutPosition turns a layout back into its place.
int32_t tDataStorageClient::GetPageLayoutAt(int16_t n, int32_t& layout)
{
    return ClearOnFailure(Store().GetLayoutAt(n, layout), layout, 0);
}

int32_t tDataStorageClient::GetPageLayoutPosition(int32_t layout, int16_t& position)
{
    return ClearOnFailure(Store().GetLayoutPosition(layout, position), position, 0);
}

int32_t tDataStorageClient::SetPageLayoutName(int32_t layout, const tString& name, int16_t value)
{
    return Store().SetLayoutName(layout, name, value, true);
}

int32_t tDataStorageClient::GetPageLayoutName(int32_t layout, tString& name, int16_t& value)
{
    const int32_t s = Store().GetLayoutName(layout, name, value);
    // ClearOnFailure handles one output, so the pair is cleared by hand; a name without its value
    // would be a half-read result.
    if (s != 0) {
        name = tString();
        value = 0;
    }
    return s;
}

int32_t tDataStorageClient::SetPageLayoutFlags(int32_t layout, uint8_t f1, uint8_t f2)
{
    return Store().SetLayoutFlags(layout, f1, f2, true);
}

int32_t tDataStorageClient::GetPageLayoutFlags(int32_t layout, uint8_t& f1, uint8_t& f2)
{
    return ClearOnFailure(Store().GetLayoutFlags(layout, f1, f2), f2, 0);
}

// Returns 0 even for a layout the store does not have.
int32_t tDataStorageClient::DeletePageLayout(int32_t layout)
{
    Store().DeleteLayout(layout);
    return 0;
}

int32_t tDataStorageClient::DeleteAllPageLayouts()
{
    Store().DeleteAllLayouts();
    return 0;
}

// A status of 0 does not promise a usable window: GroupManagerCurrentPageLayout also rejects a
// negative one. On failure window is 0, which passes that sign test, so both checks are needed.
int32_t tDataStorageClient::GetLayoutActiveWindow(int32_t layout, int32_t& window)
{
    return ClearOnFailure(Store().GetLayoutActiveWindow(layout, window), window, 0);
}

int32_t tDataStorageClient::SetLayoutActiveWindow(int32_t layout, int32_t window)
{
    return Store().SetLayoutActiveWindow(layout, window);
}

// 0 on failure keeps a loop over GetPageLayoutWindowAt from running at all.
int32_t tDataStorageClient::GetLayoutWindowCount(int32_t layout, int16_t& count)
{
    return ClearOnFailure(Store().GetLayoutWindowCount(layout, count), count, 0);
}

int32_t tDataStorageClient::GetPageLayoutWindowAt(int32_t layout, int16_t k, int32_t& window)
{
    return ClearOnFailure(Store().GetLayoutWindowAt(layout, k, window), window, 0);
}

int32_t tDataStorageClient::GetWindowPosition(int32_t layout, int32_t window, int16_t& position)
{
    return ClearOnFailure(Store().GetWindowPosition(layout, window, position), position, 0);
}

int32_t tDataStorageClient::SetWindowName(int32_t layout, int32_t window, const tString& name, uint16_t word)
{
    return Store().SetWindowName(layout, window, name, word);
}

// Clears name and word together on failure, as GetPageLayoutName does with its pair.
int32_t tDataStorageClient::GetPageLayoutWindowName(int32_t layout, int32_t window, tString& name, uint16_t& word)
{
    const int32_t s = Store().GetWindowName(layout, window, name, word);
    if (s != 0) {
        name = tString();
        word = 0;
    }
    return s;
}

int32_t tDataStorageClient::SetWindowFlags(int32_t layout, int32_t window, uint8_t f1, uint8_t f2)
{
    return Store().SetWindowFlags(layout, window, f1, f2);
}

int32_t tDataStorageClient::GetWindowFlags(int32_t layout, int32_t window, uint8_t& f1, uint8_t& f2)
{
    return ClearOnFailure(Store().GetWindowFlags(layout, window, f1, f2), f2, 0);
}

int32_t tDataStorageClient::DeleteLayoutWindow(int32_t layout, int32_t window)
{
    Store().DeleteWindow(layout, window);
    return 0;
}

int32_t tDataStorageClient::GetWindowSelectedItem(int32_t layout, int32_t window, int16_t& item)
{
    return ClearOnFailure(Store().GetWindowSelection(layout, window, item), item, 0);
}

int32_t tDataStorageClient::SetWindowSelectedItem(int32_t layout, int32_t window, int16_t item)
{
    return Store().SetWindowSelection(layout, window, item);
}

int32_t tDataStorageClient::GetWindowItemCount(int32_t layout, int32_t window, int16_t& count)
{
    return ClearOnFailure(Store().GetWindowItemCount(layout, window, count), count, 0);
}

int32_t tDataStorageClient::GetWindowItem(int32_t layout, int32_t window, int16_t k, int32_t page[2],
                                          int16_t position[2], int16_t size[2], tDataItemRef& ref)
{
    // The store fills a local item, which is then spread over the caller's arrays: page holds
    // group then number, position x then y, size width then height. AddWindowItem packs them in
    // the same order, so the two must change together.
    tWindowItem item;
    const int32_t s = Store().GetWindowItem(layout, window, k, item);
    // Only the page numbers are zeroed. Position, size and ref are copied below in either case and
    // mean something only when the status is 0.
    if (s != 0) {
        item.pageGroup = 0;
        item.pageNumber = 0;
    }
    page[0] = item.pageGroup;
    page[1] = item.pageNumber;
    position[0] = item.x;
    position[1] = item.y;
    size[0] = item.width;
    size[1] = item.height;
    ref = item.ref;
    return s;
}

int32_t tDataStorageClient::AddWindowItem(int32_t layout, int32_t window, const int32_t page[2],
                                          const int16_t position[2], const int16_t size[2], const tDataItemRef& ref,
                                          int16_t& index)
{
    tWindowItem item;
    item.pageGroup = page[0];
    item.pageNumber = page[1];
    item.x = position[0];
    item.y = position[1];
    item.width = size[0];
    item.height = size[1];
    item.ref = ref;
    return Store().AddWindowItem(layout, window, item, index);
}

// Returns 0 whether or not item k existed; compare GetWindowItemCount before and after if that
// matters.
int32_t tDataStorageClient::RemoveWindowItem(int32_t layout, int32_t window, int16_t k)
{
    Store().RemoveWindowItem(layout, window, k);
    return 0;
}

int32_t tDataStorageClient::SaveWindow(int32_t layout, int32_t window)
{
    return Store().SaveWindow(layout, window);
}

// ----- settings records and store state --------------------------------------

int32_t tDataStorageClient::ReadRecord(int32_t group, int32_t entry, tMemoryStream& stream)
{
    // Narrowing comes later, so a number outside 16 bits must be caught here: 65536 would turn
    // into 0 and read entry 0. The substitute -1 is an entry WriteRecord refuses to write.
    if (entry < INT16_MIN || entry > INT16_MAX) entry = -1;
    const int32_t s = Store().ReadRecord(group, static_cast<int16_t>(entry), stream);
    // A failed read leaves an empty stream, so a reader finds no leftover bytes to take for
    // settings. The result of SetSize is dropped because the read's status is the one to report.
    if (s != 0) (void)stream.SetSize(0);
    return s;
}

// The checks run before the store is touched, group first, then entry, then the stream, so a call
// with several faults reports the first of them and changes nothing.
int32_t tDataStorageClient::WriteRecord(int32_t group, int32_t entry, const tMemoryStream& stream)
{
    if (group < 0 || group >= kMaxRecordGroups) return kStoreBadGroup;
    if (entry < 0 || entry >= kMaxRecordEntries) return kStoreBadEntry;
    // An overflowed stream has lost part of its contents; storing it would replace a complete
    // record with a truncated one.
    if (stream.Overflowed()) return kStoreIncomplete;
    // A stream without a buffer is written with length 0, so the store is never given a null
    // pointer together with a positive length.
    const int32_t length = stream.Data() != nullptr ? stream.WritePosition() : 0;
    return Store().WriteRecord(group, static_cast<int16_t>(entry), stream.Data(), length);
}

int32_t tDataStorageClient::CommitRecord(int32_t group, int32_t entry)
{
    // Same guard as in ReadRecord: 70000 would otherwise narrow to 4464 and commit a different
    // entry.
    if (entry < INT16_MIN || entry > INT16_MAX) entry = -1;
    return Store().CommitRecord(group, static_cast<int16_t>(entry));
}

int32_t tDataStorageClient::DeleteRecordGroup(int32_t group)
{
    tDataStore& store = Store();
    // Held over both the lookup and the deletion, so that no other holder of this mutex can add or
    // remove the group between them. The guard lets go on either return.
    tMutexGuard guard(store.Mutex());
    int16_t position = 0;
    // position is needed only to make the call; the status shows whether the group exists. This is
    // the deletion here that reports a missing target.
    if (store.GetRecordGroupPosition(group, position) != 0) return kStoreMissingGroup;
    store.DeleteRecordGroup(group);
    return kStoreOk;
}

int32_t tDataStorageClient::DeleteAllRecordGroups()
{
    Store().DeleteAllRecordGroups();
    return kStoreOk;
}

int32_t tDataStorageClient::GetRecordGroupCount(int16_t& count)
{
    return ClearOnFailure(Store().GetRecordGroupCount(count), count, 0);
}

int32_t tDataStorageClient::GetRecordGroupAt(int16_t n, int32_t& group)
{
    return ClearOnFailure(Store().GetRecordGroupAt(n, group), group, 0);
}

int32_t tDataStorageClient::GetRecordGroupPosition(int32_t group, int16_t& position)
{
    return ClearOnFailure(Store().GetRecordGroupPosition(group, position), position, 0);
}

// Gives 0 on failure, the same as for a group without entries, so the status is needed to tell a
// missing group from an empty one.
int32_t tDataStorageClient::GetRecordGroupEntryCount(int32_t group, int16_t& count)
{
    return ClearOnFailure(Store().GetRecordGroupEntryCount(group, count), count, 0);
}

int32_t tDataStorageClient::CommitAll()
{
    return Store().CommitAll();
}

// A failed query reads as not low, so a caller that acts only on low sees no warning unless it
// also tests the status.
int32_t tDataStorageClient::IsStoreLow(bool& low)
{
    return ClearOnFailure(Store().IsStoreLow(low), low, false);
}

int32_t tDataStorageClient::GetFillFraction(float& fraction)
{
    return ClearOnFailure(Store().GetFillFraction(fraction), fraction, 0.0f);
}

// A shortcut that drops the status: 0.0 can mean an empty store or a failed query. Use
// GetFillFraction where that difference matters.
float tDataStorageClient::GetStoreUsage()
{
    float fraction = 0.0f;
    (void)GetFillFraction(fraction);
    return fraction;
}

// Returns 0 once the store's call comes back, so the status says nothing about how much was
// gained.
int32_t tDataStorageClient::CompactNow()
{
    Store().CompactNow();
    return 0;
}

// ----- named attributes --------------------------------------------------------

int32_t tDataStorageClient::GetNamedEntryCount(int16_t& count)
{
    return ClearOnFailure(Store().GetNamedEntryCount(count), count, 0);
}

// None of the outputs is cleared on failure, and the same holds for the other named getters below
// except GetNamedEntryCount. Read them only after a status of 0.
int32_t tDataStorageClient::GetNamedEntryAt(int16_t n, tString& name, uint8_t& shown, uint8_t& present,
                                            uint8_t& property)
{
    return Store().GetNamedEntryAt(n, name, shown, present, property);
}

int32_t tDataStorageClient::GetNamedAttributes(const tString& name, uint8_t& shown, uint8_t& present,
                                               uint8_t& property, uint8_t& missing)
{
    return Store().GetNamedAttributes(name, shown, present, property, missing);
}

int32_t tDataStorageClient::SetNamedAttribute(const tString& name, uint8_t shown)
{
    return Store().SetNamedAttribute(name, shown);
}

// Takes flags as bool, so just two values each can reach the store, while SetNamedSubPresence
// passes its bytes on as given.
int32_t tDataStorageClient::SetNamedPresence(const tString& name, bool present, bool property)
{
    return Store().SetNamedPresence(name, present, property);
}

int32_t tDataStorageClient::DeleteNamedEntry(const tString& name)
{
    Store().DeleteNamedEntry(name);
    return 0;
}

// Unlike GetNamedEntryCount this does not set count to 0 on failure, so test the status before
// using it as a loop limit.
int32_t tDataStorageClient::GetNamedSubCount(const tString& name, int16_t& count)
{
    return Store().GetNamedSubCount(name, count);
}

int32_t tDataStorageClient::GetNamedSubEntryAt(const tString& name, int16_t k, tString& subName, uint8_t& shown,
                                               uint8_t& present, uint8_t& property)
{
    return Store().GetNamedSubEntryAt(name, k, subName, shown, present, property);
}

int32_t tDataStorageClient::GetNamedSubAttributes(const tString& name, const tString& subName, uint8_t& shown,
                                                  uint8_t& present, uint8_t& property, uint8_t& missing)
{
    return Store().GetNamedSubAttributes(name, subName, shown, present, property, missing);
}

int32_t tDataStorageClient::SetNamedSubAttribute(const tString& name, const tString& subName, uint8_t shown)
{
    return Store().SetNamedSubAttribute(name, subName, shown);
}

int32_t tDataStorageClient::SetNamedSubPresence(const tString& name, const tString& subName, uint8_t present,
                                                uint8_t property)
{
    return Store().SetNamedSubPresence(name, subName, present, property);
}

// Returns 0 even when name or subName is unknown to the store.
int32_t tDataStorageClient::DeleteNamedSubEntry(const tString& name, const tString& subName)
{
    Store().DeleteNamedSubEntry(name, subName);
    return 0;
}

int32_t tDataStorageClient::ClearNamedAttributes()
{
    Store().ClearNamedAttributes();
    return 0;
}

int32_t tDataStorageClient::ClearNamedPresence()
{
    Store().ClearNamedPresence();
    return 0;
}

// The 0 says that the call was made, not that the attributes were stored; SaveRoute, SaveTrack and
// SaveWindow do return the store's status.
int32_t tDataStorageClient::SaveNamedAttributes()
{
    Store().SaveNamedAttributes();
    return 0;
}

// ----- the one request -----------------------------------------------------------

int32_t tDataStorageClient::PostBlock(const uint8_t block[kDataStorageBlockSize])
{
    tSharedRef<tDataStorageBlockMail> mail = tSharedRef<tDataStorageBlockMail>::New();
    // New gives null when memory runs out; nothing has been sent at that point.
    if (!mail) return 1;
    // block is really a pointer, as array parameters are in C++, so the compiler does not check
    // its length; the caller must supply at least kDataStorageBlockSize bytes. They are copied
    // into the mail, so the caller may reuse its buffer on return.
    std::memcpy(mail->block, block, kDataStorageBlockSize);
    // The mailbox takes a reference to the base mail type, so ownership moves into one, and mail
    // is not to be used after this line.
    const tSharedRef<tMail> sent(std::move(mail));
    return static_cast<int32_t>(MailboxSend(GetServerHandle(), sent, kMailCallTimeoutMs));
}
