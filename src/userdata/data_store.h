// The store model: everything the unit keeps for the user, in memory, with
// the data file behind it. Waypoints, map icons, routes, tracks, page
// layouts, named attributes (map categories) and the settings records live in
// tables guarded by one recursive store mutex; every operation takes it for
// its whole run, in the caller's task, and returns a status (0 success).
//
// A change reaches the data file as a new object through the object store;
// the entity's previous object is erased only after the new one is safely
// on the device, and the Compaction task is woken to reclaim the space.
// Waypoints, icons and page layout names and flags are written at once;
// routes, tracks, windows, the layout order, named attributes and records
// are written when saved or committed (CommitAll saves everything at power
// off).
//
// Budget: one counter of the bytes charged for what the store holds; each
// kind of data refuses a change (status 2, nothing changed) that would take
// the counter past its ceiling, so that settings can still be written when
// the user's data has used its share.
//
// Lock order: the store mutex before the object store mutex.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/data_item_ref.h"
#include "foundation/shared_ref.h"
#include "foundation/streams.h"
#include "foundation/string.h"
#include "kernel/sync.h"
#include "userdata/object_store.h"
#include "userdata/user_records.h"

// Limits.
inline constexpr int32_t kMaxWaypoints = 1000;
inline constexpr int32_t kMaxIcons = 1000;
inline constexpr int32_t kMaxRoutes = 100;
inline constexpr int32_t kMaxTracks = 100;
inline constexpr int32_t kMaxTrackPoints = 10000;
inline constexpr int32_t kTrackChunkPoints = 200;
inline constexpr int32_t kMaxTrackChunks = 51;
inline constexpr int32_t kMaxPageLayouts = 15;
inline constexpr int32_t kMaxLayoutWindows = 20;
inline constexpr int32_t kMaxWindowItems = 30;
inline constexpr int32_t kMaxRecordGroups = 200;
inline constexpr int32_t kMaxRecordEntries = 40;
// A record entry that is to reach the data file holds at most this much: its
// object payload has 6 bytes of head.
inline constexpr int32_t kMaxStoredRecord = kObjectMaxPayload - 6;
inline constexpr int32_t kNoLayout = 1000;
inline constexpr int32_t kNoWindow = 1000;

// Budget ceilings and charges.
inline constexpr int32_t kBudgetStoreLow = 0x80000;
inline constexpr int32_t kBudgetUserData = 0x8D000;
inline constexpr int32_t kBudgetLayouts = 0x8F000;
inline constexpr int32_t kBudgetSettings = 0x90000;
inline constexpr int32_t kChargeWaypoint = 68;
inline constexpr int32_t kChargeIcon = 24;
inline constexpr int32_t kChargeRoute = 252;
inline constexpr int32_t kChargeGroup = 28;
inline constexpr int32_t kChargeEntryPlace = 28;
inline constexpr int32_t kChargeTrack = 260;
inline constexpr int32_t kChargeChunk = 1651;
inline constexpr int32_t kChargeLayout = 72;
inline constexpr int32_t kChargeWindow = 172;
inline constexpr int32_t kChargeItem = 40;
inline constexpr int32_t kChargeNamedEntry = 70;
inline constexpr int32_t kChargeNamedSubEntry = 58;

// Record groups that survive DeleteAllRecordGroups and purges; a non-zero
// one-byte record in group 85 makes the next start-up load purge user data.
inline constexpr int32_t kPurgeGroup = 85;
inline constexpr int32_t kKeptGroup = 86;
inline constexpr uint16_t kPurgeAll = 127;

// The key of a map-category name: three initials as 5-bit letters above the
// CRC-16/ARC of the name's characters.
[[nodiscard]] uint32_t NameKey(const tString& text);

// ----- entities ----------------------------------------------------------------

struct tWaypointEntry {
    int16_t position = 0;
    tWaypointRecord record;
    int32_t address = -1;
};

struct tIconEntry {
    tIconRecord record;
    int32_t address = -1;
};

struct tRouteEntry {
    int16_t position = 0;
    tRouteRecord record;
    uint8_t saved = 0;
    int32_t address = -1;
};

struct tRecordEntry {
    int16_t length = 0;
    tSharedRef<uint8_t> bytes;
    int32_t address = -1;
    uint8_t saved = 0;
};

struct tRecordGroup {
    int16_t position = 0;
    int16_t entryCount = 0;
    tRecordEntry entries[kMaxRecordEntries];
};

struct tTrackChunk {
    tPointList points;  // room for 200
    uint8_t saved = 0;
    int32_t key = 0;
    int32_t address = -1;
};

struct tTrack {
    int16_t position = 0;
    tString name;
    uint16_t colour = TrackDefaultAttribute();
    uint8_t display = TrackDefaultDisplayIndex();
    int16_t limit = 0;
    uint8_t visible = 1;
    int32_t nextKey = 0;
    uint8_t headerSaved = 0;
    int16_t skip = 0;
    int16_t chunkCount = 0;
    tSharedRef<tTrackChunk> chunks[kMaxTrackChunks];
    int32_t headerAddress = -1;
};

struct tWindowItem {
    int32_t pageGroup = 0;
    int32_t pageNumber = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
    tDataItemRef ref;
};

struct tLayoutWindow {
    int16_t position = -1;
    int16_t selected = -1;
    int16_t itemCount = 0;
    tWindowItem items[kMaxWindowItems];
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
    tString name;
    uint16_t word = 0xFFFF;
    int32_t address = -1;
    uint8_t saved = 0;
};

struct tPageLayoutRecord {
    int16_t position = -1;
    int32_t activeWindow = kNoWindow;
    int16_t windowCount = 0;
    tSharedRef<tLayoutWindow> windows[kMaxLayoutWindows];
    int16_t windowList[kMaxLayoutWindows] = {};
    tString name;
    int16_t value = -1;
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
    int32_t address = -1;
};

struct tNamedSubEntry {
    tString name;
    uint8_t nameKnown = 0;
    uint32_t key = 0;
    uint8_t shown = 1;
    uint8_t present = 1;
    uint8_t property = 0;
};

struct tNamedEntry : tNamedSubEntry {
    std::vector<tNamedSubEntry> subs;  // ascending key
};

// ----- the store ---------------------------------------------------------------

class tDataStore final : public tObjectOwner {
public:
    tDataStore();
    ~tDataStore() override;
    tDataStore(const tDataStore&) = delete;
    tDataStore& operator=(const tDataStore&) = delete;

    [[nodiscard]] tMutex& Mutex() { return mMutex; }
    [[nodiscard]] tObjectStore& Objects() { return mObjects; }
    [[nodiscard]] int32_t Budget() const { return mBudget; }
    [[nodiscard]] uint16_t PurgeMask() const { return mPurgeMask; }

    // ----- start-up ----------------------------------------------------------

    // Under the store mutex: applies a pending purge, opens (or creates) the
    // data file at path and loads every object, repairs what the loaded
    // objects left inconsistent, and wakes compaction. A file that cannot be
    // opened leaves the store in memory only (every write then fails): the
    // answer is then false. A data file with bytes the store cannot read is
    // first copied whole beside itself (KeptCopy()); when no copy can be
    // made it is loaded but left as it is, and the answer is false too.
    bool StartStore(const char* path);
    // The same on a file the caller has opened (and keeps), for tests that
    // watch or damage the file's operations; keep is asked to keep a damaged
    // file (none: it is not kept); profile keeps the census of an orderly
    // close outside the file (none: the file's own only).
    bool StartStoreOn(tHostFile& file, const tDamagedFileKeeper& keep = {}, const std::string& profile = {});
    // The path of the copy StartStore kept of a damaged data file; empty
    // when it kept none.
    [[nodiscard]] const std::string& KeptCopy() const { return mKeptCopy; }

    // tObjectOwner.
    void LoadObject(int32_t offset, int32_t type) override;
    bool IsObjectOwned(int32_t offset, int32_t type) override;
    bool RelocateObject(int32_t newOffset, int32_t type, int32_t oldOffset) override;

    // ----- waypoints ---------------------------------------------------------

    int32_t GetWaypointCount(int16_t& count);
    int32_t GetWaypointIndexAt(int16_t n, int16_t& slot);
    int32_t GetWaypointListPosition(int16_t slot, int16_t& position);
    int32_t GetWaypoint(int16_t slot, tWaypointRecord& record);
    int32_t SetWaypoint(int16_t slot, const tWaypointRecord& record, bool write);
    int32_t AddWaypoint(const tWaypointRecord& record, int16_t& slot);
    void DeleteWaypoint(int16_t slot);
    void DeleteAllWaypoints();
    // The stored waypoint equal to record in all its fields (anyCreated: in
    // all but its creation time) that comes first in the index list; found
    // through the index of the stored waypoints by name and position, so a
    // look-up costs the same however many waypoints are stored.
    bool FindWaypoint(const tWaypointRecord& record, bool anyCreated, int16_t& slot);
    int32_t NextWaypointName(tString& name);

    // ----- icons -------------------------------------------------------------

    int32_t GetIconCount(int16_t& count);
    int32_t GetIcon(int16_t n, tIconRecord& record);
    int32_t AddIcon(const tIconRecord& record, int16_t& n, bool write);
    void DeleteIcon(int16_t n);
    void DeleteAllIcons();

    // ----- routes ------------------------------------------------------------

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
    void RemoveRoutePoint(int16_t slot, int16_t k);
    int32_t SaveRoute(int16_t slot);
    void DeleteRoute(int16_t slot);
    void DeleteAllRoutes();
    int32_t NextRouteName(int32_t language, tString& name);

    // ----- tracks ------------------------------------------------------------

    int32_t GetTrackCount(int16_t& count);
    int32_t GetTrackIndexAt(int16_t n, int16_t& slot);
    int32_t GetTrackListPosition(int16_t slot, int16_t& position);
    int32_t NewTrack(int16_t& slot);
    int32_t SetTrackName(int16_t slot, const tString& name);
    int32_t GetTrackName(int16_t slot, tString& name);
    int32_t SetTrackVisibility(int16_t slot, uint8_t visible);
    int32_t GetTrackVisibility(int16_t slot, uint8_t& visible);
    int32_t SetTrackDisplay(int16_t slot, uint16_t colour, uint8_t display);
    int32_t GetTrackDisplay(int16_t slot, uint16_t& colour, uint8_t& display);
    int32_t SetTrackPointLimit(int16_t slot, int16_t limit);
    int32_t GetTrackPointLimit(int16_t slot, int16_t& limit);
    int32_t GetTrackPointCount(int16_t slot, int16_t& count);
    int32_t GetTrackPoints(int16_t slot, int16_t first, int16_t count, tPointList& points);
    int32_t AppendTrackPoints(int16_t slot, tPointList points);
    int32_t SaveTrack(int16_t slot);
    void DeleteTrack(int16_t slot);
    void DeleteAllTracks();
    int32_t NextTrailName(int32_t language, tString& name);

    // ----- record groups -----------------------------------------------------

    int32_t ReadRecord(int32_t group, int16_t entry, tMemoryStream& data);
    int32_t WriteRecord(int32_t group, int16_t entry, const uint8_t* bytes, int32_t length);
    int32_t CommitRecord(int32_t group, int16_t entry);
    void DeleteRecordGroup(int32_t group);
    void DeleteAllRecordGroups();
    int32_t GetRecordGroupCount(int16_t& count);
    int32_t GetRecordGroupAt(int16_t n, int32_t& group);
    int32_t GetRecordGroupPosition(int32_t group, int16_t& position);
    int32_t GetRecordGroupEntryCount(int32_t group, int16_t& count);

    // ----- store state -------------------------------------------------------

    int32_t IsStoreLow(bool& low);
    int32_t GetFillFraction(float& fraction);
    // Compaction passes, each under the store mutex, until nothing is left.
    void CompactNow();
    // One compaction pass under the store mutex: 0 when a pass was made.
    uint8_t CompactStep();
    // Saves everything unsaved and forces it to the device.
    int32_t CommitAll();
    // The orderly close: CommitAll, then the data file's census (kept in
    // the profile file too), by which the next start tells objects that
    // damage took whole.
    int32_t SaveAtShutdown();
    // Empties the whole store and erases the data file.
    void EraseAll();

    // ----- page layouts and windows ------------------------------------------

    int32_t GetCurrentLayout(int32_t& layout);
    int32_t SetCurrentLayout(int32_t layout);
    int32_t GetLayoutCount(int16_t& count);
    int32_t GetLayoutAt(int16_t n, int32_t& layout);
    int32_t GetLayoutPosition(int32_t layout, int16_t& position);
    int32_t SetLayoutName(int32_t layout, const tString& name, int16_t value, bool write);
    int32_t GetLayoutName(int32_t layout, tString& name, int16_t& value);
    int32_t SetLayoutFlags(int32_t layout, uint8_t f1, uint8_t f2, bool write);
    int32_t GetLayoutFlags(int32_t layout, uint8_t& f1, uint8_t& f2);
    int32_t GetLayoutActiveWindow(int32_t layout, int32_t& window);
    int32_t SetLayoutActiveWindow(int32_t layout, int32_t window);
    int32_t GetLayoutWindowCount(int32_t layout, int16_t& count);
    int32_t GetLayoutWindowAt(int32_t layout, int16_t k, int32_t& window);
    void DeleteLayout(int32_t layout);
    void DeleteAllLayouts();
    int32_t SetWindowName(int32_t layout, int32_t window, const tString& name, uint16_t word);
    int32_t GetWindowName(int32_t layout, int32_t window, tString& name, uint16_t& word);
    int32_t SetWindowFlags(int32_t layout, int32_t window, uint8_t f1, uint8_t f2);
    int32_t GetWindowFlags(int32_t layout, int32_t window, uint8_t& f1, uint8_t& f2);
    int32_t GetWindowPosition(int32_t layout, int32_t window, int16_t& position);
    int32_t GetWindowSelection(int32_t layout, int32_t window, int16_t& item);
    int32_t SetWindowSelection(int32_t layout, int32_t window, int16_t item);
    int32_t GetWindowItemCount(int32_t layout, int32_t window, int16_t& count);
    int32_t GetWindowItem(int32_t layout, int32_t window, int16_t k, tWindowItem& item);
    int32_t AddWindowItem(int32_t layout, int32_t window, const tWindowItem& item, int16_t& index);
    void RemoveWindowItem(int32_t layout, int32_t window, int16_t k);
    void DeleteWindow(int32_t layout, int32_t window);
    int32_t SaveWindow(int32_t layout, int32_t window);
    void SaveLayoutOrder();

    // ----- named attributes --------------------------------------------------

    int32_t GetNamedEntryCount(int16_t& count);
    int32_t GetNamedEntryAt(int16_t n, tString& name, uint8_t& shown, uint8_t& present, uint8_t& property);
    int32_t GetNamedAttributes(const tString& name, uint8_t& shown, uint8_t& present, uint8_t& property,
                               uint8_t& missing);
    int32_t SetNamedAttribute(const tString& name, uint8_t shown);
    int32_t SetNamedPresence(const tString& name, bool present, bool property);
    void DeleteNamedEntry(const tString& name);
    int32_t GetNamedSubCount(const tString& name, int16_t& count);
    int32_t GetNamedSubEntryAt(const tString& name, int16_t k, tString& subName, uint8_t& shown,
                               uint8_t& present, uint8_t& property);
    int32_t GetNamedSubAttributes(const tString& name, const tString& subName, uint8_t& shown, uint8_t& present,
                                  uint8_t& property, uint8_t& missing);
    int32_t SetNamedSubAttribute(const tString& name, const tString& subName, uint8_t shown);
    int32_t SetNamedSubPresence(const tString& name, const tString& subName, uint8_t present, uint8_t property);
    void DeleteNamedSubEntry(const tString& name, const tString& subName);
    void ClearNamedAttributes();
    void ClearNamedPresence();
    void SaveNamedAttributes();

    // ----- checks --------------------------------------------------------------

    // The budget recomputed from what the store holds (for consistency
    // checks: it always equals Budget()).
    [[nodiscard]] int32_t RecountBudget();
    // Whether the index lists, positions and counters agree with the tables.
    [[nodiscard]] bool CheckInvariants();

private:
    // Purges, scans and repairs after the file was opened (or not).
    void Load(bool opened);
    // Wakes the Compaction task.
    void WakeCompaction();
    bool Charge(int32_t amount, int32_t ceiling);
    void Refund(int32_t amount) { mBudget -= amount; }

    tWaypointEntry* Waypoint(int16_t slot);
    tRouteEntry* Route(int16_t slot);
    tTrack* Track(int16_t slot);
    tRecordGroup* Group(int32_t group);
    tPageLayoutRecord* Layout(int32_t layout);
    tLayoutWindow* Window(int32_t layout, int32_t window);

    // Index lists: renew the stored positions from position from on.
    void RenumberWaypoints(int32_t from);
    void RenumberRoutes(int32_t from);
    void RenumberTracks(int32_t from);
    void RenumberGroups(int32_t from);
    void RenumberLayouts(int32_t from);

    // Routes.
    bool CreateRoute(int16_t slot);
    // Tracks.
    bool CreateTrack(int16_t slot);
    // Objects of chunks dropped by a trim whose erasing waits until the points
    // that replace them are stored.
    struct tDeferredErase {
        int32_t count = 0;
        int32_t addresses[kMaxTrackChunks + 1] = {};
    };
    void TrimTrack(tTrack& track, int32_t extra, tDeferredErase* deferred = nullptr);
    void DropFirstChunk(tTrack& track, tDeferredErase* deferred = nullptr);
    void EraseDeferred(const tDeferredErase& deferred);
    int32_t AppendPoints(int16_t slot, tTrack& track, const tPointList& points, int32_t from, int32_t n,
                         tDeferredErase& dropped);
    bool ReloadTrack(int16_t slot);
    int32_t WriteChunk(int16_t slot, tTrackChunk& chunk);
    int32_t WriteTrackHeader(int16_t slot, tTrack& track, int32_t& address);
    void FinishTrackLoad();
    void LoadTrackHeader(int32_t offset);
    void LoadTrackChunk(int32_t offset);
    // Record groups.
    tRecordGroup* CreateGroup(int32_t group, int16_t entries);
    // Layouts.
    bool CreateLayout(int32_t layout);
    bool CreateWindow(int32_t layout, int32_t window);
    int32_t WriteLayout(int32_t layout);
    int32_t WriteWindow(int32_t layout, int32_t window, tLayoutWindow& w);
    void CheckLayouts();
    void LoadLayout(int32_t offset);
    void LoadWindow(int32_t offset);
    void LoadLayoutOrder(int32_t offset);
    // Named attributes.
    tNamedEntry* FindNamed(const tString& name);
    tNamedSubEntry* FindNamedSub(tNamedEntry& entry, const tString& subName);
    tNamedEntry* CreateNamedEntry(const tString& name, uint32_t key, bool known);
    tNamedSubEntry* CreateNamedSub(tNamedEntry& entry, const tString& subName, uint32_t key, bool known);
    void LoadNamedAttributes(int32_t offset);
    // Loading.
    void LoadWaypoint(int32_t offset);
    void LoadIcon(int32_t offset);
    void LoadRoute(int32_t offset);
    void LoadRecordEntry(int32_t offset);
    // Default names for routes and trails.
    int32_t NextNumberedName(const tString& word, bool tracks, tString& name);

    tMutex mMutex;
    tObjectStore mObjects;
    std::string mKeptCopy;

    int32_t mLayoutOrderAddress = -1;

    int16_t mWaypointCount = 0;
    int16_t mWaypointList[kMaxWaypoints] = {};
    tSharedRef<tWaypointEntry> mWaypoints[kMaxWaypoints];
    // Slots of the stored waypoints by WaypointKey (name and position).
    std::unordered_multimap<uint64_t, int16_t> mWaypointIndex;
    void IndexWaypoint(int16_t slot, const tWaypointRecord& record);
    void UnindexWaypoint(int16_t slot, const tWaypointRecord& record);

    int16_t mIconCount = 0;
    tSharedRef<tIconEntry> mIcons[kMaxIcons];

    int16_t mRouteCount = 0;
    int16_t mRouteList[kMaxRoutes] = {};
    tSharedRef<tRouteEntry> mRoutes[kMaxRoutes];

    int16_t mTrackCount = 0;
    int16_t mTrackList[kMaxTracks] = {};
    tSharedRef<tTrack> mTracks[kMaxTracks];

    std::vector<tNamedEntry> mNamed;  // ascending key
    uint8_t mNamedSaved = 1;
    int32_t mNamedAddress = -1;

    int32_t mCurrentLayout = kNoLayout;
    int16_t mLayoutCount = 0;
    int16_t mLayoutList[kMaxPageLayouts] = {};
    tSharedRef<tPageLayoutRecord> mLayouts[kMaxPageLayouts];

    int16_t mGroupCount = 0;
    int16_t mGroupList[kMaxRecordGroups] = {};
    tSharedRef<tRecordGroup> mGroups[kMaxRecordGroups];

    int32_t mBudget = 0;
    uint16_t mPurgeMask = 0;
};

// The program's store and the compaction wake flags (bit 0 wakes the
// Compaction task).
[[nodiscard]] tDataStore& TheDataStore();
[[nodiscard]] tEventFlags& CompactionWakeFlags();

// Makes store the one the client, the DataStorage task and the Compaction
// task use (null: the program's own); returns the one used before. For tests
// that restart a store on a file of their own.
tDataStore* DataStoreInstall(tDataStore* store);

// The data file's name: set at start-up (the program's name with ".dat" in
// its data folder); until then the running executable's path with ".dat".
void SetDataFileName(const char* path);
[[nodiscard]] const char* DataFileName();

// Starts store on the data file at path; when the file cannot be opened or
// written, says so on stderr and in the debug log and raises a notice that
// changes will not be saved, shown once the unit has powered up. False then.
// When part of the file could not be read, the same three say what, and
// where the copy of the file as it was is kept.
bool StartDataStorage(tDataStore& store, const char* path);

// Task entries: the DataStorage task (service 6) and the Compaction task.
void DataStorageTask(int32_t arg);
void CompactionTask(int32_t arg);
// One turn of the Compaction task: waits for the wake flags, then compacts
// the store in use.
void CompactWhenWoken();

// For the host's shutdown path when it runs outside the tasks: waits (up to
// timeoutMs of real time) until no task holds the store, then saves
// everything unsaved and forces it to the device, with the census of an
// orderly close (SaveAtShutdown). False when the store stayed busy.
bool DataStoreCommitFromHost(int32_t timeoutMs);
