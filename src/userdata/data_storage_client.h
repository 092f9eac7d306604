// The client of the user-data store: the one interface through which the
// program reads and changes waypoints, map icons, routes, tracks, page
// layouts, named attributes and every settings record (addressed by record
// group 0..199 and entry 0..39).
//
// A caller makes a client (usually on its stack), calls operations and drops
// it. The client is a service client of service 6, but its operations do not
// mail the DataStorage task: each calls the store directly, in the caller's
// task, under the store mutex, and returns the store's status (0 success).
// When the status is not 0 the client fills its out-parameters with defaults
// (zeros, empty texts, -1 for route points), so callers that ignore the
// status still read well-defined values. Before the DataStorage task has
// loaded the data file the store is empty but usable.
//
// Settings records travel in a tMemoryStream: the bytes written to it (up to
// its write position) are the record. A stream that overflowed while it was
// written holds an incomplete record and is refused (kStoreIncomplete).
// WriteRecord keeps the record in memory; CommitRecord (or CommitAll at power
// off) writes it to the data file.
#pragma once

#include <cstdint>

#include "foundation/data_item_ref.h"
#include "kernel/service_client.h"
#include "kernel/service_registry.h"
#include "userdata/data_store.h"
#include "userdata/user_records.h"

class tMemoryStream;
class tString;

// Record statuses.
inline constexpr int32_t kStoreOk = 0;
inline constexpr int32_t kStoreMissingGroup = 2;    // ReadRecord: group out of range or absent
inline constexpr int32_t kStoreMissingEntry = 3;    // ReadRecord: entry out of range, beyond the group or empty
inline constexpr int32_t kStoreBadGroup = 3;        // WriteRecord: group out of range
inline constexpr int32_t kStoreBadEntry = 4;        // WriteRecord: entry out of range
inline constexpr int32_t kStoreNoBudget = 2;        // WriteRecord: the settings budget is used up
inline constexpr int32_t kStoreIncomplete = 5;      // WriteRecord: the stream overflowed; nothing stored
inline constexpr int32_t kCommitMissingGroup = 1;   // CommitRecord: group out of range or absent
inline constexpr int32_t kCommitMissingEntry = 2;   // CommitRecord: entry out of range, beyond the group or empty
inline constexpr int32_t kCommitFailed = 3;         // CommitRecord: the data file refused the record

// Request 146 of service 6: a 514-byte block that the task ignores.
inline constexpr int16_t kDataStorageBlockId = 146;
inline constexpr int32_t kDataStorageBlockSize = 514;

class tDataStorageBlockMail final : public tMail {
public:
    tDataStorageBlockMail() : tMail(kServiceDataStorage, kDataStorageBlockId) {}
    uint8_t block[kDataStorageBlockSize] = {};
};

class tDataStorageClient : public tServiceClient {
public:
    tDataStorageClient();

    // ----- limits --------------------------------------------------------
    [[nodiscard]] static int32_t GetMaxWaypoints() { return kMaxWaypoints; }
    [[nodiscard]] static int32_t GetMaxIcons() { return kMaxIcons; }
    [[nodiscard]] static int32_t GetMaxRoutes() { return kMaxRoutes; }
    [[nodiscard]] static int32_t GetMaxRoutePoints() { return kRoutePointLimit; }
    [[nodiscard]] static int32_t GetMaxTracks() { return kMaxTracks; }
    [[nodiscard]] static int32_t GetMaxTrackPoints() { return kMaxTrackPoints; }
    [[nodiscard]] static int32_t GetMaxPageLayouts() { return kMaxPageLayouts; }
    [[nodiscard]] static int32_t GetMaxWindows() { return kMaxLayoutWindows; }
    [[nodiscard]] static int32_t GetMaxWindowItems() { return kMaxWindowItems; }
    [[nodiscard]] static int32_t GetMaxRecordGroups() { return kMaxRecordGroups; }
    [[nodiscard]] static int32_t GetMaxRecordEntries() { return kMaxRecordEntries; }

    // ----- waypoints -----------------------------------------------------
    int32_t GetWaypointCount(int16_t& count);
    int32_t GetWaypointIndexAt(int16_t n, int16_t& slot);
    int32_t GetWaypointListPosition(int16_t slot, int16_t& position);
    int32_t GetWaypoint(int16_t slot, tWaypointRecord& record);
    int32_t AddWaypoint(const tWaypointRecord& record, int16_t& slot);
    int32_t ReplaceWaypoint(int16_t slot, const tWaypointRecord& record);
    int32_t DeleteWaypoint(int16_t slot);
    int32_t DeleteAllWaypoints();
    int32_t NextWaypointName(tString& name);
    // Always 1, with the empty waypoint and 0.
    int32_t GetWaypointByKey(int32_t key, tWaypointRecord& record, int16_t& slot);

    // ----- map icons -----------------------------------------------------
    int32_t GetIconCount(int16_t& count);
    int32_t GetIcon(int16_t n, tIconRecord& record);
    int32_t AddIcon(const tIconRecord& record, int16_t& n);
    int32_t DeleteIcon(int16_t n);
    int32_t DeleteAllIcons();

    // ----- routes --------------------------------------------------------
    int32_t GetRouteCount(int16_t& count);
    int32_t GetRouteIndexAt(int16_t n, int16_t& slot);
    int32_t GetRouteListPosition(int16_t slot, int16_t& position);
    int32_t NewRoute(int16_t& slot);
    int32_t SetRouteName(int16_t slot, const tString& name);
    int32_t GetRouteName(int16_t slot, tString& name);
    int32_t GetRouteFlag(int16_t slot, int32_t& value);
    int32_t SetRouteFlag(int16_t slot, int32_t value);
    int32_t SetRouteDirection(int16_t slot, uint8_t direction);
    int32_t GetRouteDirection(int16_t slot, uint8_t& direction);
    int32_t GetRoutePointCount(int16_t slot, int16_t& count);
    int32_t GetRoutePoint(int16_t slot, int16_t k, int16_t& waypoint);
    int32_t InsertRoutePoint(int16_t slot, int16_t k, int16_t waypoint);
    int32_t RemoveRoutePoint(int16_t slot, int16_t k);
    int32_t SaveRoute(int16_t slot);
    int32_t DeleteRoute(int16_t slot);
    int32_t DeleteAllRoutes();
    int32_t NextRouteName(int32_t language, tString& name);
    // Always false.
    int32_t GetFlagStub(int16_t slot, bool& flag);

    // ----- tracks --------------------------------------------------------
    int32_t GetTrackCount(int16_t& count);
    int32_t GetTrackIndexAt(int16_t n, int16_t& slot);
    int32_t GetTrackListPosition(int16_t slot, int16_t& position);
    int32_t NewTrack(int16_t& slot);
    int32_t SetTrackName(int16_t slot, const tString& name);
    int32_t GetTrackName(int16_t slot, tString& name);
    int32_t SetTrackVisibility(int16_t slot, bool visible);
    int32_t GetTrackVisibility(int16_t slot, bool& visible);
    int32_t SetTrackDisplay(int16_t slot, uint16_t colour, uint8_t display);
    int32_t GetTrackDisplay(int16_t slot, uint16_t& colour, uint8_t& display);
    int32_t SetTrackPointLimit(int16_t slot, int16_t limit);
    int32_t GetTrackPointLimit(int16_t slot, int16_t& limit);
    int32_t AppendTrackPoints(int16_t slot, tPointList points);
    int32_t GetTrackPointCount(int16_t slot, int16_t& count);
    int32_t GetTrackPoints(int16_t slot, int16_t first, int16_t count, tPointList& points);
    int32_t SaveTrack(int16_t slot);
    int32_t DeleteTrack(int16_t slot);
    int32_t DeleteAllTracks();
    int32_t NextTrailName(int32_t language, tString& name);

    // ----- page layouts and windows --------------------------------------
    int32_t GetCurrentPageLayout(int32_t& layout);
    int32_t SetCurrentPageLayout(int32_t layout);
    int32_t GetPageLayoutCount(int16_t& count);
    int32_t GetPageLayoutAt(int16_t n, int32_t& layout);
    int32_t GetPageLayoutPosition(int32_t layout, int16_t& position);
    int32_t SetPageLayoutName(int32_t layout, const tString& name, int16_t value);
    int32_t GetPageLayoutName(int32_t layout, tString& name, int16_t& value);
    int32_t SetPageLayoutFlags(int32_t layout, uint8_t f1, uint8_t f2);
    int32_t GetPageLayoutFlags(int32_t layout, uint8_t& f1, uint8_t& f2);
    int32_t DeletePageLayout(int32_t layout);
    int32_t DeleteAllPageLayouts();
    int32_t GetLayoutActiveWindow(int32_t layout, int32_t& window);
    int32_t SetLayoutActiveWindow(int32_t layout, int32_t window);
    int32_t GetLayoutWindowCount(int32_t layout, int16_t& count);
    int32_t GetPageLayoutWindowAt(int32_t layout, int16_t k, int32_t& window);
    int32_t GetWindowPosition(int32_t layout, int32_t window, int16_t& position);
    int32_t SetWindowName(int32_t layout, int32_t window, const tString& name, uint16_t word);
    int32_t GetPageLayoutWindowName(int32_t layout, int32_t window, tString& name, uint16_t& word);
    int32_t SetWindowFlags(int32_t layout, int32_t window, uint8_t f1, uint8_t f2);
    int32_t GetWindowFlags(int32_t layout, int32_t window, uint8_t& f1, uint8_t& f2);
    int32_t DeleteLayoutWindow(int32_t layout, int32_t window);
    int32_t GetWindowSelectedItem(int32_t layout, int32_t window, int16_t& item);
    int32_t SetWindowSelectedItem(int32_t layout, int32_t window, int16_t item);
    int32_t GetWindowItemCount(int32_t layout, int32_t window, int16_t& count);
    // page: group and number; position and size: x, y and width, height.
    int32_t GetWindowItem(int32_t layout, int32_t window, int16_t k, int32_t page[2], int16_t position[2],
                          int16_t size[2], tDataItemRef& ref);
    int32_t AddWindowItem(int32_t layout, int32_t window, const int32_t page[2], const int16_t position[2],
                          const int16_t size[2], const tDataItemRef& ref, int16_t& index);
    int32_t RemoveWindowItem(int32_t layout, int32_t window, int16_t k);
    int32_t SaveWindow(int32_t layout, int32_t window);

    // ----- settings records and store state ------------------------------

    // Copies the stored record into the stream, which then holds exactly the
    // record (capacity = its length, read position 0). On a non-zero status
    // the stream is left empty: kStoreMissingGroup or kStoreMissingEntry.
    int32_t ReadRecord(int32_t group, int32_t entry, tMemoryStream& stream);
    // Stores the bytes written to the stream (0 up to its write position) as
    // the record; content equal to the stored record changes nothing.
    // kStoreBadGroup, kStoreBadEntry, kStoreNoBudget, or kStoreIncomplete
    // when the stream overflowed while it was written.
    int32_t WriteRecord(int32_t group, int32_t entry, const tMemoryStream& stream);
    // Writes the record to the data file when it is not there yet.
    // kCommitMissingGroup, kCommitMissingEntry, kCommitFailed.
    int32_t CommitRecord(int32_t group, int32_t entry);
    // Deletes a record group with all its entries; 0, or kStoreMissingGroup
    // when there was none.
    int32_t DeleteRecordGroup(int32_t group);
    // Deletes every record group except 85 and 86.
    int32_t DeleteAllRecordGroups();
    int32_t GetRecordGroupCount(int16_t& count);
    int32_t GetRecordGroupAt(int16_t n, int32_t& group);
    int32_t GetRecordGroupPosition(int32_t group, int16_t& position);
    int32_t GetRecordGroupEntryCount(int32_t group, int16_t& count);
    // Writes everything unsaved to the data file.
    int32_t CommitAll();
    int32_t IsStoreLow(bool& low);
    int32_t GetFillFraction(float& fraction);
    // The fraction of the store in use (GetFillFraction), 0 when unknown.
    [[nodiscard]] float GetStoreUsage();
    // Runs compaction in the caller's task until nothing is left to do.
    int32_t CompactNow();

    // ----- named attributes ----------------------------------------------
    int32_t GetNamedEntryCount(int16_t& count);
    int32_t GetNamedEntryAt(int16_t n, tString& name, uint8_t& shown, uint8_t& present, uint8_t& property);
    int32_t GetNamedAttributes(const tString& name, uint8_t& shown, uint8_t& present, uint8_t& property,
                               uint8_t& missing);
    int32_t SetNamedAttribute(const tString& name, uint8_t shown);
    int32_t SetNamedPresence(const tString& name, bool present, bool property);
    int32_t DeleteNamedEntry(const tString& name);
    int32_t GetNamedSubCount(const tString& name, int16_t& count);
    int32_t GetNamedSubEntryAt(const tString& name, int16_t k, tString& subName, uint8_t& shown, uint8_t& present,
                               uint8_t& property);
    int32_t GetNamedSubAttributes(const tString& name, const tString& subName, uint8_t& shown, uint8_t& present,
                                  uint8_t& property, uint8_t& missing);
    int32_t SetNamedSubAttribute(const tString& name, const tString& subName, uint8_t shown);
    int32_t SetNamedSubPresence(const tString& name, const tString& subName, uint8_t present, uint8_t property);
    int32_t DeleteNamedSubEntry(const tString& name, const tString& subName);
    int32_t ClearNamedAttributes();
    int32_t ClearNamedPresence();
    int32_t SaveNamedAttributes();

    // ----- the one request -----------------------------------------------
    // Posts request 146 with a copy of the 514 bytes to the DataStorage task
    // without waiting; the task ignores it.
    int32_t PostBlock(const uint8_t block[kDataStorageBlockSize]);
};

// The same client under the name several subsystems keep one by.
class tDataStorageAccessor : public tDataStorageClient {};
