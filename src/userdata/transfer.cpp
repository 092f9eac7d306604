// User-data archive files, the packed buffer of the serial link, and the
// transfer requests that save, load, export and import them.
//
// Writing walks the store section by section into a sink (the archive's
// stream form or the packed form). Reading parses the whole input from a
// source into memory first, checking every count against the store's limits
// and the input's end, and stores only what parsed in full; the stored walk
// then matches every record against the store so that nothing is added
// twice.
#include <atomic>
#include <cstring>
#include <vector>

#include "foundation/heap.h"
#include "foundation/group_manager_requests.h"
#include "kernel/debug_log.h"
#include "storage/file_stream.h"
#include "storage/flash_client.h"
#include "storage/map_file_kinds.h"
#include "ui/services/alarm_state.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"
#include "userdata/gpx_import.h"
#include "userdata/transfer.h"

namespace {

// The longest packed text, in characters (the stream form's limit).
constexpr int32_t kPackedTextLimit = 1024;
// The record group of the burn-in test flag.
constexpr int32_t kBurnInGroup = 97;
// The page layout and window the unit starts with after an import.
constexpr int32_t kImportLayout = 3;

// The function UserDataExport hands the packed buffer to. While it is null an export ends with
// kTransferNoFile. It is atomic so that one thread can set it while another exports.
std::atomic<tTransferPacketSender> gPacketSender{nullptr};

// Compares in 32 bits and narrows afterwards, so the larger argument may lie beyond the 16-bit
// range.
int16_t Min16(int32_t a, int32_t b)
{
    return static_cast<int16_t>(a < b ? a : b);
}

// ===== where a walk writes ============================================================

class tTransferSink {
public:
    // WalkStore writes through these calls alone, so both forms hold the same items in the same
    // order. An item added to the walk must be read at the same place in ParseUserData. The calls
    // return nothing: a failed write shows in the stream's state or in the packed writer's full
    // flag, to be looked at after the walk.
    virtual ~tTransferSink() = default;
    virtual void Count(int16_t n) = 0;
    virtual void Text(const tString& s) = 0;
    virtual void Flag(bool v) = 0;
    virtual void Waypoint(const tWaypointRecord& r) = 0;
    virtual void Icon(const tIconRecord& r) = 0;
    virtual void Points(const tPointList& list) = 0;
};

// The archive's stream form.
class tArchiveSink final : public tTransferSink {
public:
    explicit tArchiveSink(tBufferedStream& s) : mStream(s) {}
    void Count(int16_t n) override { mStream.WriteI16(n); }
    void Text(const tString& s) override { mStream.WriteString(s); }
    void Flag(bool v) override { mStream.WriteBool(v); }
    void Waypoint(const tWaypointRecord& r) override { WriteWaypoint(mStream, r); }
    void Icon(const tIconRecord& r) override { WriteIcon(mStream, r); }
    void Points(const tPointList& list) override { WritePointList(mStream, list); }

private:
    // Borrowed: the stream must outlive the sink.
    tBufferedStream& mStream;
};

// Bounded little-endian bytes: a write that does not fit sets the full flag
// and writes nothing more.
class tPackedWriter {
public:
    tPackedWriter(uint8_t* bytes, int32_t room) : mBytes(bytes), mRoom(room) {}

    template <class T>
    void Put(T v)
    {
        // Once the flag is set, a smaller value that would still fit is refused too. Otherwise the
        // bytes would have a gap, and a reader would take one field for another.
        if (mFull || mRoom - mUsed < static_cast<int32_t>(sizeof v)) {
            mFull = true;
            return;
        }
        // Fields follow one another without padding, so the target may be unaligned for its type;
        // memcpy handles that where a direct store might not.
        std::memcpy(mBytes + mUsed, &v, sizeof v);
        mUsed += static_cast<int32_t>(sizeof v);
    }
    void Text(const tString& s)
    {
        const int32_t n = s.Length();
        // The length goes ahead in 32 bits, followed by one byte per character and no terminator:
        // "Home" takes 4 + 4 = 8 bytes. If the characters do not fit, the length is already
        // written, but the full flag marks the whole output as incomplete.
        Put(n);
        if (mFull || mRoom - mUsed < n) {
            mFull = true;
            return;
        }
        for (int32_t i = 0; i < n; ++i) mBytes[mUsed + i] = s.CharAt(i)->code;
        mUsed += n;
    }
    // True is written as 0xFF, while tPackedReader::Flag accepts any non-zero byte as true.
    void Flag(bool v) { Put(static_cast<uint8_t>(v ? 0xFF : 0x00)); }

    [[nodiscard]] bool Full() const { return mFull; }
    [[nodiscard]] int32_t Used() const { return mUsed; }

private:
    uint8_t* mBytes;
    int32_t mRoom;
    int32_t mUsed = 0;
    bool mFull = false;
};

// The order and widths used here are the packed format of a waypoint, for the whole export as well
// as for PackWaypoint. UnpackWaypointFrom must be changed together with it.
void PackWaypointTo(tPackedWriter& w, const tWaypointRecord& r)
{
    w.Put(r.position.y);
    w.Put(r.position.x);
    w.Put(r.altitude);
    w.Text(r.name);
    w.Text(r.comment);
    w.Put(r.created);
    w.Put(r.symbol);
    w.Put(static_cast<int16_t>(r.kind));
}

// The packed form of the serial link.
class tPackedSink final : public tTransferSink {
public:
    tPackedSink(uint8_t* bytes, int32_t room) : mWriter(bytes, room) {}
    void Count(int16_t n) override { mWriter.Put(n); }
    void Text(const tString& s) override { mWriter.Text(s); }
    void Flag(bool v) override { mWriter.Flag(v); }
    void Waypoint(const tWaypointRecord& r) override { PackWaypointTo(mWriter, r); }
    void Icon(const tIconRecord& r) override
    {
        mWriter.Put(r.position.y);
        mWriter.Put(r.position.x);
        mWriter.Put(r.symbol);
    }
    void Points(const tPointList& list) override
    {
        const tPointList held = list;
        // A count larger than the list's room has no storage behind it, so such a list is written
        // as empty rather than read past its end.
        const int16_t n = held.Room() >= held.count ? held.count : 0;
        mWriter.Put(n);
        // Stops at the first point that does not fit, as the writer would drop all the later ones
        // anyway.
        for (int16_t i = 0; i < n && !mWriter.Full(); ++i) {
            mWriter.Put(held.points[i].y);
            mWriter.Put(held.points[i].x);
            mWriter.Flag(held.IsFlagSet(i));
        }
    }
    // Lets PackUserData ask after the walk whether everything fitted and how many bytes were used.
    [[nodiscard]] const tPackedWriter& Writer() const { return mWriter; }

private:
    tPackedWriter mWriter;
};

// ===== the writing walk ==================================================================

// Writes the store's sections selected by mask into the sink, posting save
// progress over `total` stages.
void WalkStore(uint16_t mask, tTransferSink& sink, tMailboxHandle reply)
{
    tDataStore& store = TheDataStore();
    const int16_t total = TransferStageCount(mask);
    // The version goes first because ParseUserData checks it before it reads anything else. The 0
    // after it fills a reserved field that the parser reads and ignores.
    sink.Count(kArchiveVersion);
    sink.Count(0);

    // Waypoints.
    int16_t count = 0;
    // A section left out by the mask keeps count 0 and is still written, as an empty one. The
    // parser therefore finds the same four sections in the same order whatever the mask was.
    if ((mask & kTransferWaypoints) != 0) (void)store.GetWaypointCount(count);
    sink.Count(count);
    tWaypointRecord waypoint;
    const int16_t waypointStage = TransferStageOf(mask, kTransferWaypoints);
    for (int16_t i = 0; i < count; ++i) {
        int16_t slot = 0;
        (void)store.GetWaypointIndexAt(i, slot);
        (void)store.GetWaypoint(slot, waypoint);
        // The parser reads this slot number to stay in step but does not use it: on loading,
        // FindOrAddWaypoint determines the slot in the receiving store.
        sink.Count(slot);
        sink.Waypoint(waypoint);
        // The index counts from 0, so four waypoints report 0, 25, 50 and 75 percent. With no
        // waypoints the loop does not run and nothing is divided by 0.
        PostSaveProgress(total, waypointStage, static_cast<int16_t>(i * 100 / count), reply);
    }

    // Routes.
    count = 0;
    if ((mask & kTransferRoutes) != 0) (void)store.GetRouteCount(count);
    sink.Count(count);
    const int16_t routeStage = TransferStageOf(mask, kTransferRoutes);
    tString name;
    for (int16_t j = 0; j < count; ++j) {
        int16_t slot = 0, points = 0;
        uint8_t direction = 0;
        (void)store.GetRouteIndexAt(j, slot);
        (void)store.GetRouteName(slot, name);
        (void)store.GetRoutePointCount(slot, points);
        (void)store.GetRouteDirection(slot, direction);
        sink.Text(name);
        sink.Count(points);
        sink.Flag(direction != 0);
        for (int16_t k = 0; k < points; ++k) {
            int16_t point = -1;
            (void)store.GetRoutePoint(slot, k, point);
            (void)store.GetWaypoint(point, waypoint);
            // The route refers to its points by waypoint slot, which means nothing in another
            // store, so the full record is written for each point. This also lets a route be
            // loaded without the waypoint section.
            sink.Waypoint(waypoint);
            // Each route has an equal share of the stage. At the sixth of ten points in the second
            // of two routes this is (100 + 50) / 2 = 75. A route without points posts nothing.
            PostSaveProgress(total, routeStage, static_cast<int16_t>((j * 100 + k * 100 / points) / count), reply);
        }
    }

    // Icons.
    count = 0;
    if ((mask & kTransferIcons) != 0) (void)store.GetIconCount(count);
    sink.Count(count);
    const int16_t iconStage = TransferStageOf(mask, kTransferIcons);
    tIconRecord icon;
    for (int16_t j = 0; j < count; ++j) {
        (void)store.GetIcon(j, icon);
        sink.Icon(icon);
        PostSaveProgress(total, iconStage, static_cast<int16_t>(j * 100 / count), reply);
    }

    // Tracks.
    count = 0;
    if ((mask & kTransferTracks) != 0) (void)store.GetTrackCount(count);
    sink.Count(count);
    const int16_t trackStage = TransferStageOf(mask, kTransferTracks);
    for (int16_t j = 0; j < count; ++j) {
        int16_t slot = 0, points = 0, limit = 0;
        uint8_t visible = 0;
        (void)store.GetTrackIndexAt(j, slot);
        (void)store.GetTrackName(slot, name);
        (void)store.GetTrackVisibility(slot, visible);
        (void)store.GetTrackPointCount(slot, points);
        (void)store.GetTrackPointLimit(slot, limit);
        sink.Text(name);
        sink.Flag(visible != 0);
        sink.Count(points);
        sink.Count(limit);
        // Points go out in lists of at most kArchivePointChunk, the last one holding the
        // remainder, so one list at a time is fetched. The number of lists is not written; the
        // parser adds up their counts until it reaches the track's point count. The 32-bit h can
        // step past points without wrapping.
        for (int32_t h = 0; h < points; h += kArchivePointChunk) {
            tPointList list;
            (void)store.GetTrackPoints(slot, static_cast<int16_t>(h), Min16(kArchivePointChunk, points - h), list);
            sink.Points(list);
            PostSaveProgress(total, trackStage, static_cast<int16_t>((h * 100 / points + j * 100) / count), reply);
        }
    }
}

// ===== where a parse reads ================================================================

// Each read answers false when the input ended or holds a malformed value.
class tTransferSource {
public:
    // Mirrors tTransferSink call for call. ParseUserData gives up at the first false, so where the
    // source stands after a failed read does not matter.
    virtual ~tTransferSource() = default;
    virtual bool Count(int16_t& n) = 0;
    virtual bool Text(tString& s) = 0;
    virtual bool Flag(uint8_t& v) = 0;
    virtual bool Waypoint(tWaypointRecord& r) = 0;
    virtual bool Icon(tIconRecord& r) = 0;
    // A list of 1 to `most` points.
    virtual bool Points(tPointList& list, int32_t most) = 0;
};

// Each read first resets its output, so a failed one leaves nothing behind from an earlier record,
// and then judges success by the state of the stream. The stream is borrowed and must outlive the
// source.
class tArchiveSource final : public tTransferSource {
public:
    explicit tArchiveSource(tBufferedStream& s) : mStream(s) {}
    bool Count(int16_t& n) override
    {
        n = 0;
        mStream.ReadI16(n);
        return Good();
    }
    bool Text(tString& s) override
    {
        s.Clear();
        mStream.ReadString(s);
        return Good();
    }
    bool Flag(uint8_t& v) override
    {
        bool b = false;
        mStream.ReadBool(b);
        v = b ? 1 : 0;
        return Good();
    }
    bool Waypoint(tWaypointRecord& r) override
    {
        r = tWaypointRecord();
        ReadWaypoint(mStream, r);
        return Good();
    }
    bool Icon(tIconRecord& r) override
    {
        r = tIconRecord();
        ReadIcon(mStream, r);
        return Good();
    }
    bool Points(tPointList& list, int32_t most) override
    {
        list = tPointList();
        ReadPointList(mStream, list);
        // An empty list is refused because the loop in ParseUserData would make no headway with
        // it; one longer than `most` would carry the track past its announced point count.
        return Good() && list.count > 0 && list.count <= most;
    }

private:
    [[nodiscard]] bool Good() const { return !mStream.Failed() && !mStream.EndOfData(); }
    tBufferedStream& mStream;
};

// Bounded little-endian reads of a byte block.
class tPackedReader {
public:
    tPackedReader(const uint8_t* bytes, int32_t length) : mBytes(bytes), mLength(length) {}

    template <class T>
    bool Take(T& v)
    {
        // When the value does not fit, neither v nor the position changes.
        if (mLength - mUsed < static_cast<int32_t>(sizeof v)) return false;
        std::memcpy(&v, mBytes + mUsed, sizeof v);
        mUsed += static_cast<int32_t>(sizeof v);
        return true;
    }
    bool Text(tString& s)
    {
        int32_t n = 0;
        // The length comes from the input, so its sign, the limit and the bytes left are checked
        // before it is used as a size. A length of 10 with 6 bytes left is refused.
        if (!Take(n) || n < 0 || n > kPackedTextLimit || mLength - mUsed < n) return false;
        s = n > 0 ? tString(reinterpret_cast<const char*>(mBytes + mUsed), n) : tString();
        mUsed += n;
        return true;
    }
    bool Flag(uint8_t& v)
    {
        uint8_t b = 0;
        if (!Take(b)) return false;
        v = b != 0 ? 1 : 0;
        return true;
    }
    [[nodiscard]] int32_t Used() const { return mUsed; }

private:
    const uint8_t* mBytes;
    int32_t mLength;
    int32_t mUsed = 0;
};

// Reads what PackWaypointTo writes, for tPackedSource and UnpackWaypoint alike. When the input
// ends early, the fields read up to then stay filled in, so the record is usable only after true.
bool UnpackWaypointFrom(tPackedReader& r, tWaypointRecord& w)
{
    // Read through a 16-bit variable because that is the width the kind is written in.
    int16_t kind = 0;
    w = tWaypointRecord();
    if (!r.Take(w.position.y) || !r.Take(w.position.x) || !r.Take(w.altitude) || !r.Text(w.name) ||
        !r.Text(w.comment) || !r.Take(w.created) || !r.Take(w.symbol) || !r.Take(kind))
        return false;
    w.kind = kind;
    return true;
}

// Reads the form tPackedSink writes. The reader inside keeps a bare pointer, so the byte block
// must stay alive as long as the source does.
class tPackedSource final : public tTransferSource {
public:
    tPackedSource(const uint8_t* bytes, int32_t length) : mReader(bytes, length) {}
    bool Count(int16_t& n) override { return mReader.Take(n); }
    bool Text(tString& s) override { return mReader.Text(s); }
    bool Flag(uint8_t& v) override { return mReader.Flag(v); }
    bool Waypoint(tWaypointRecord& r) override { return UnpackWaypointFrom(mReader, r); }
    bool Icon(tIconRecord& r) override
    {
        r = tIconRecord();
        return mReader.Take(r.position.y) && mReader.Take(r.position.x) && mReader.Take(r.symbol);
    }
    bool Points(tPointList& list, int32_t most) override
    {
        int16_t n = 0;
        // The count is checked before the list is sized, so the input cannot ask for more room
        // than the track has points outstanding.
        if (!mReader.Take(n) || n <= 0 || n > most) return false;
        list = tPointList();
        list.SetCount(n);
        // The count is looked at again to see whether the list took on the requested size. Without
        // this the loop below could write to points the list does not have.
        if (list.count != n) return false;
        for (int16_t i = 0; i < n; ++i) {
            uint8_t join = 0;
            if (!mReader.Take(list.points[i].y) || !mReader.Take(list.points[i].x) || !mReader.Flag(join))
                return false;
            list.SetFlag(i, join != 0);
        }
        return true;
    }

private:
    tPackedReader mReader;
};

// ===== parsed content ======================================================================

struct tParsedRoute {
    tString name;
    uint8_t direction = 0;
    // Whole records rather than slots; StoreRoute turns each into a waypoint slot of this store.
    std::vector<tWaypointRecord> points;
};

// The limit is the track's own point limit and is separate from the number of points read. The
// points stay in the lists they arrived in, and StoreTrack appends them list by list in that
// order.
struct tParsedTrack {
    tString name;
    uint8_t visible = 1;
    int16_t limit = 0;
    std::vector<tPointList> chunks;
};

// Filled with all four sections whatever the mask, since the input can be read only in sequence.
// StoreUserData picks the selected ones afterwards.
struct tParsedUserData {
    std::vector<tWaypointRecord> waypoints;
    std::vector<tParsedRoute> routes;
    std::vector<tIconRecord> icons;
    std::vector<tParsedTrack> tracks;
};

// A section count within 0..limit.
bool ReadCount(tTransferSource& source, int32_t limit, int16_t& n)
{
    // The count is signed, so a negative one has to be refused here: callers convert it to size_t
    // for a resize, where -1 would become an enormous size. The upper limit bounds the allocation
    // in the same way.
    return source.Count(n) && n >= 0 && n <= limit;
}

// Reads the whole input: 0, or 2 when it is not version 2, ends early or
// holds a count out of range.
int32_t ParseUserData(tTransferSource& source, tParsedUserData& out)
{
    int16_t version = 0, reserved = 0, count = 0;
    // The version must match exactly; a lower one is refused as well as a higher one.
    if (!source.Count(version) || version != kArchiveVersion) return kTransferMalformed;
    if (!source.Count(reserved)) return kTransferMalformed;

    if (!ReadCount(source, kMaxWaypoints, count)) return kTransferMalformed;
    out.waypoints.resize(static_cast<size_t>(count));
    for (tWaypointRecord& w : out.waypoints) {
        int16_t slot = 0;
        if (!source.Count(slot) || !source.Waypoint(w)) return kTransferMalformed;
    }

    if (!ReadCount(source, kMaxRoutes, count)) return kTransferMalformed;
    out.routes.resize(static_cast<size_t>(count));
    for (tParsedRoute& r : out.routes) {
        int16_t points = 0;
        // The point count stands between the name and the direction, the order in which WalkStore
        // writes them. A route with 0 points is accepted.
        if (!source.Text(r.name) || !ReadCount(source, kRoutePointLimit, points) || !source.Flag(r.direction))
            return kTransferMalformed;
        r.points.resize(static_cast<size_t>(points));
        for (tWaypointRecord& w : r.points)
            if (!source.Waypoint(w)) return kTransferMalformed;
    }

    if (!ReadCount(source, kMaxIcons, count)) return kTransferMalformed;
    out.icons.resize(static_cast<size_t>(count));
    for (tIconRecord& icon : out.icons)
        if (!source.Icon(icon)) return kTransferMalformed;

    if (!ReadCount(source, kMaxTracks, count)) return kTransferMalformed;
    out.tracks.resize(static_cast<size_t>(count));
    for (tParsedTrack& t : out.tracks) {
        int16_t points = 0;
        if (!source.Text(t.name) || !source.Flag(t.visible) || !ReadCount(source, kMaxTrackPoints, points) ||
            !ReadCount(source, kMaxTrackPoints, t.limit))
            return kTransferMalformed;
        // Each list has at least 1 point and at most those outstanding, so the loop ends with read
        // equal to points. In a track of 250 points, a first list of 100 leaves 150, and a second
        // list of 151 is refused. The lists need not have the size the writer uses.
        for (int32_t read = 0; read < points;) {
            tPointList list;
            if (!source.Points(list, points - read)) return kTransferMalformed;
            read += list.count;
            t.chunks.push_back(list);
        }
    }
    return kTransferDone;
}

// ===== storing ====================================================================================

int32_t StoreRoute(const tParsedRoute& route, int16_t total, int16_t stage, int32_t j, int32_t count,
                   tMailboxHandle reply)
{
    tDataStore& store = TheDataStore();
    int16_t slot = -1;
    // Nothing has been created at this point, so there is nothing to undo. Later refusals are
    // carried in result down to the deletion at the end.
    if (store.NewRoute(slot) != 0) return kTransferRefused;
    int32_t result = kTransferDone;
    if (store.SetRouteName(slot, route.name) != 0 || store.SetRouteDirection(slot, route.direction) != 0)
        result = kTransferRefused;
    for (size_t k = 0; k < route.points.size() && result == kTransferDone; ++k) {
        int16_t waypoint = -1;
        // Uses a waypoint the store already has or adds this one, so a route brings along the
        // waypoints it needs even when the mask leaves out the waypoint section.
        result = FindOrAddWaypoint(route.points[k], waypoint);
        if (result == kTransferDone && store.InsertRoutePoint(slot, static_cast<int16_t>(k), waypoint) != 0)
            result = kTransferRefused;
        const int32_t points = static_cast<int32_t>(route.points.size());
        if (result == kTransferDone)
            PostLoadProgress(total, stage, static_cast<int16_t>((static_cast<int32_t>(k) * 100 / points + j * 100) / count),
                             reply);
    }
    // The comparison needs the finished route, so it comes after the last point and before saving.
    // A duplicate is removed and counts as success, which lets the same archive be loaded again
    // without doubling its routes.
    if (result == kTransferDone && IsDuplicateRoute(slot)) {
        store.DeleteRoute(slot);
        return kTransferDone;
    }
    if (result == kTransferDone && store.SaveRoute(slot) == 0) return kTransferDone;
    // A route the store could not take whole is not kept half made.
    store.DeleteRoute(slot);
    return kTransferRefused;
}

// Takes the same path as StoreRoute: create, fill, drop a duplicate, save. A track that is refused
// on the way is deleted again, so no partly filled slot is left. The display attribute and index
// are not part of the transferred data and are set to the defaults.
int32_t StoreTrack(const tParsedTrack& track, int16_t total, int16_t stage, int32_t j, int32_t count,
                   tMailboxHandle reply)
{
    tDataStore& store = TheDataStore();
    int16_t slot = -1;
    if (store.NewTrack(slot) != 0) return kTransferRefused;
    int32_t result = kTransferDone;
    if (store.SetTrackName(slot, track.name) != 0 || store.SetTrackVisibility(slot, track.visible) != 0 ||
        store.SetTrackPointLimit(slot, track.limit) != 0 ||
        store.SetTrackDisplay(slot, TrackDefaultAttribute(), TrackDefaultDisplayIndex()) != 0)
        result = kTransferRefused;
    int32_t points = 0;
    // Progress is measured against the points actually read, not the track's limit. For a track
    // without points the sum is 0, but then the loop that divides by it does not run.
    for (const tPointList& list : track.chunks) points += list.count;
    int32_t read = 0;
    for (size_t c = 0; c < track.chunks.size() && result == kTransferDone; ++c) {
        if (store.AppendTrackPoints(slot, track.chunks[c]) != 0) {
            result = kTransferRefused;
            break;
        }
        read += track.chunks[c].count;
        // Posted after the append, with read already raised: 150 of 300 points in the first of two
        // tracks give (50 + 0) / 2 = 25, and the last list of the last track gives 100.
        PostLoadProgress(total, stage, static_cast<int16_t>((read * 100 / points + j * 100) / count), reply);
    }
    // All points must be in place before the track can be compared with the others. As with
    // routes, a duplicate is dropped and reported as done.
    if (result == kTransferDone && IsDuplicateTrack(slot)) {
        store.DeleteTrack(slot);
        return kTransferDone;
    }
    if (result == kTransferDone && store.SaveTrack(slot) == 0) return kTransferDone;
    store.DeleteTrack(slot);
    return kTransferRefused;
}

// Stores the selected sections of what was parsed: 0, or 3 at the first
// record the store refuses (what was stored before it stays).
int32_t StoreUserData(const tParsedUserData& data, uint16_t mask, tMailboxHandle reply)
{
    tDataStore& store = TheDataStore();
    const int16_t total = TransferStageCount(mask);

    // The mask takes effect here and not in the parser. A malformed section therefore rejects the
    // input even if it was not selected.
    if ((mask & kTransferWaypoints) != 0) {
        const int16_t stage = TransferStageOf(mask, kTransferWaypoints);
        const int32_t count = static_cast<int32_t>(data.waypoints.size());
        for (int32_t i = 0; i < count; ++i) {
            int16_t slot = -1;
            // The slot found or added is not needed here; a waypoint the store already has counts
            // as stored.
            if (FindOrAddWaypoint(data.waypoints[static_cast<size_t>(i)], slot) != kTransferDone)
                return kTransferRefused;
            PostLoadProgress(total, stage, static_cast<int16_t>(i * 100 / count), reply);
        }
    }

    if ((mask & kTransferRoutes) != 0) {
        const int16_t stage = TransferStageOf(mask, kTransferRoutes);
        const int32_t count = static_cast<int32_t>(data.routes.size());
        for (int32_t j = 0; j < count; ++j) {
            // The index and count are passed down so that StoreRoute can place its own progress
            // within the share of this route.
            if (StoreRoute(data.routes[static_cast<size_t>(j)], total, stage, j, count, reply) != kTransferDone)
                return kTransferRefused;
        }
    }

    if ((mask & kTransferIcons) != 0) {
        const int16_t stage = TransferStageOf(mask, kTransferIcons);
        const int32_t count = static_cast<int32_t>(data.icons.size());
        for (int32_t j = 0; j < count; ++j) {
            const tIconRecord& icon = data.icons[static_cast<size_t>(j)];
            int16_t n = 0;
            // The search comes first, so an icon the store already has is never offered to AddIcon
            // and cannot be refused there.
            if (!FindEqualIcon(icon) && store.AddIcon(icon, n, true) != 0) return kTransferRefused;
            PostLoadProgress(total, stage, static_cast<int16_t>(j * 100 / count), reply);
        }
    }

    if ((mask & kTransferTracks) != 0) {
        const int16_t stage = TransferStageOf(mask, kTransferTracks);
        const int32_t count = static_cast<int32_t>(data.tracks.size());
        for (int32_t j = 0; j < count; ++j) {
            if (StoreTrack(data.tracks[static_cast<size_t>(j)], total, stage, j, count, reply) != kTransferDone)
                return kTransferRefused;
        }
    }
    return kTransferDone;
}

// Keeps parsing and storing apart: a malformed input returns before the store is changed. Mask
// bits outside kTransferAll are cleared before the stages are worked out from it.
int32_t ReadAndStore(tTransferSource& source, uint16_t mask, tMailboxHandle reply)
{
    tParsedUserData data;
    const int32_t parsed = ParseUserData(source, data);
    if (parsed != kTransferDone) return parsed;
    return StoreUserData(data, static_cast<uint16_t>(mask & kTransferAll), reply);
}

// The last part of a path ("\" separates folders).
tString BaseName(const tString& path)
{
    // "Trips\Alps.dat" gives "Alps.dat"; a path without a backslash comes back unchanged.
    const int32_t slash = path.FindLast('\\');
    return slash < 0 ? path : path.Mid(slash + 1, path.Length() - 1);
}

// The catalogued file of the drive whose name equals name without regard to
// case (FAT names are blind to case, and a name that fits 8.3 is listed in
// its own capitalisation); -1 when there is none.
int32_t FindFileNoCase(int16_t drive, const tString& name)
{
    tString wanted = name;
    wanted.ToUpper();
    tDriveManagerClient client;
    int16_t count = 0;
    (void)client.GetCatalogFileCount(count);
    for (int16_t n = 0; n < count; ++n) {
        tCatalogFile file;
        // An entry that cannot be read is passed over like one on another drive, so the search
        // goes on to the rest of the catalogue.
        if (client.GetCatalogFile(n, file) != kDriveOk || file.drive != drive) continue;
        file.name.ToUpper();
        if (file.name.Equals(wanted)) return file.fileId;
    }
    return -1;
}

// Writes the archive to a temporary file beside the named one and puts it in
// the named one's place only once it is complete, so that a failing save
// leaves the previous archive as it was.
int32_t SaveArchiveFile(uint16_t mask, int16_t drive, const tString& name, uint32_t time, tMailboxHandle reply)
{
    tString temporary = name;
    temporary.Append(tString(".tmp"));
    tDriveManagerClient client;
    // A temporary file left by a save that was cut short goes first.
    const int32_t leftover = FindFileNoCase(drive, temporary);
    // A leftover that cannot be erased ends the save here, before the previous archive has been
    // touched.
    if (leftover >= 0 && client.EraseFile(leftover) != kDriveOk) return kTransferNoFile;
    tFileWriter writer;
    if (!writer.Open(drive, temporary, static_cast<int32_t>(time), 0, kFileKindUserArchive, false)) return kTransferNoFile;
    (void)WriteUserDataArchive(mask, writer, reply);
    // WriteUserDataArchive reports kTransferDone even when the stream failed, so success is judged
    // by the writer itself. Its state and file id are fetched before Close, as both are needed
    // afterwards.
    const bool written = writer.State() == 0 && !writer.Overflowed();
    const int32_t fileId = writer.FileId();
    writer.Close();
    if (!written) {
        (void)client.EraseFile(fileId);
        return kTransferNoFile;
    }
    // The previous archive is looked up and erased only now that the new one is complete, and
    // before the rename so that its name is free. If it cannot be erased, the new file is removed
    // and the old one stays.
    const int32_t oldId = FindFileNoCase(drive, name);
    if (oldId >= 0 && client.EraseFile(oldId) != kDriveOk) {
        (void)client.EraseFile(fileId);
        return kTransferNoFile;
    }
    // The rename gets the bare file name, without the folder part that name may carry.
    const int32_t renamed = client.RenameCatalogFile(fileId, BaseName(name));
    if (renamed != kDriveOk) {
        // The complete archive stays under its temporary name.
        LogMessage("Transfer: archive kept as temporary file, rename failed (%i)", static_cast<int>(renamed));
        return kTransferNoFile;
    }
    return kTransferDone;
}

// Returns the unit to its normal running state after a serial import.
void ResetAfterImport()
{
    SetTestMode(0);
    AlarmsSetEnabled(true);
    tDataStorageClient storage;
    tMemoryStream off;
    // The burn-in flag is cleared by a record of a single 0 byte, which is written and then
    // committed.
    off.WriteU8(0);
    (void)storage.WriteRecord(kBurnInGroup, 0, off);
    (void)storage.CommitRecord(kBurnInGroup, 0);
    (void)storage.SetCurrentPageLayout(kImportLayout);
    (void)storage.SetLayoutActiveWindow(kImportLayout, 0);
    // Comes last, after the page layout and window the unit is to start with have been set.
    tGroupManagerClient().RunStartupSequence();
}

}  // namespace

// ===== archive engine =================================================================================

int32_t WriteUserDataArchive(uint16_t mask, tBufferedStream& stream, tMailboxHandle reply)
{
    // The result is kTransferDone in every case. A caller has to check the stream for a failed
    // write, as SaveArchiveFile does.
    tArchiveSink sink(stream);
    WalkStore(static_cast<uint16_t>(mask & kTransferAll), sink, reply);
    return kTransferDone;
}

int32_t ReadUserDataArchive(uint16_t mask, tBufferedStream& stream, tMailboxHandle reply)
{
    tArchiveSource source(stream);
    return ReadAndStore(source, mask, reply);
}

int32_t PackUserData(tTransferBuffer& buffer, tMailboxHandle reply)
{
    // Cleared at the start and set again only after the full check, so both failure returns leave
    // length 0. After an overflow the buffer does hold the block, but with no valid length.
    buffer.length = 0;
    tSharedRef<uint8_t> block = tSharedRef<uint8_t>::NewArray(kPackedBufferBytes);
    if (block == nullptr) return kTransferNoFile;
    tPackedSink sink(block.Get(), kPackedBufferBytes);
    // Runs to the end even when the block is full; the writer then ignores the remaining items,
    // and the overflow is noticed once, afterwards.
    WalkStore(kTransferAll, sink, reply);
    buffer.bytes = block;
    if (sink.Writer().Full()) {
        LogMessage("Transfer: user data does not fit in the %i-byte export buffer", static_cast<int>(kPackedBufferBytes));
        return kTransferNoFile;
    }
    buffer.length = sink.Writer().Used();
    return kTransferDone;
}

int32_t UnpackUserData(const tTransferBuffer& buffer, uint16_t mask, tMailboxHandle reply)
{
    const uint8_t* bytes = buffer.bytes.Get();
    if (bytes == nullptr || buffer.length < 0) return kTransferMalformed;
    const int32_t elements = MemElementCount(bytes);
    // The stated length must not exceed the block's own element count: 600 bytes claimed for a
    // block of 512 are refused. A negative element count is not compared. A length of 0 passes
    // here and fails when the version is read.
    if (elements >= 0 && buffer.length > elements) return kTransferMalformed;
    tPackedSource source(bytes, buffer.length);
    return ReadAndStore(source, mask, reply);
}

int16_t PackWaypoint(uint8_t* destination, int32_t room, const tWaypointRecord& record)
{
    tPackedWriter writer(destination, room);
    PackWaypointTo(writer, record);
    // 0 means the record did not fit; the destination may then already hold its leading fields.
    return writer.Full() ? 0 : static_cast<int16_t>(writer.Used());
}

int16_t UnpackWaypoint(const uint8_t* source, int32_t available, tWaypointRecord& record)
{
    tPackedReader reader(source, available);
    // The number of bytes consumed lets a caller step to whatever follows the record. A record is
    // never empty, as its two text lengths alone take 8 bytes, so 0 is free to mean failure.
    return UnpackWaypointFrom(reader, record) ? static_cast<int16_t>(reader.Used()) : 0;
}

// ===== entry points ====================================================================================

void UserDataSave(uint16_t mask, uint16_t drive, const tString& name, uint32_t time, tMailboxHandle reply)
{
    // Success and failure both end in a result message, so the requester gets an answer either
    // way.
    const int32_t result = SaveArchiveFile(mask, static_cast<int16_t>(drive), name, time, reply);
    PostTransferResult(kTransferSaveResultId, result, reply);
}

void UserDataSaveDefault(uint16_t mask, uint16_t drive, uint32_t time, tMailboxHandle reply)
{
    UserDataSave(mask, drive, tString(kDefaultArchiveName), time, reply);
}

void UserDataLoad(uint16_t mask, uint16_t drive, const tString& name, tMailboxHandle reply)
{
    int32_t result;
    // The name alone decides the format. GpxImport is not given the mask, so the selection of
    // sections has no effect on a file of this kind.
    if (MapFileKindOfName(name) == kFileKindWaypointExchange) {
        result = GpxImport(static_cast<int16_t>(drive), name, reply);
    } else {
        tFileStream stream;
        const int32_t fileId = FindFileNoCase(static_cast<int16_t>(drive), name);
        // The id is tested first, so Open is not called with the -1 that stands for no match.
        if (fileId < 0 || !stream.Open(fileId, true)) {
            result = kTransferNoFile;
        } else {
            result = ReadUserDataArchive(mask, stream, reply);
            stream.Close();
        }
    }
    PostTransferResult(kTransferLoadResultId, result, reply);
}

void UserDataLoadDefault(uint16_t mask, uint16_t drive, tMailboxHandle reply)
{
    UserDataLoad(mask, drive, tString(kDefaultArchiveName), reply);
}

void UserDataExport(tTransferBuffer& buffer, uint16_t /*mask*/, tMailboxHandle reply)
{
    // The mask parameter is ignored: PackUserData packs all sections.
    int32_t result = PackUserData(buffer, reply);
    if (result == kTransferDone) {
        // Loaded once into a local, so the null test and the call use the same function even if
        // another thread replaces the sender in between.
        const tTransferPacketSender sender = gPacketSender.load(std::memory_order_acquire);
        if (sender == nullptr || !sender(buffer)) result = kTransferNoFile;
    }
    PostTransferResult(kTransferSaveResultId, result, reply);
    // Gives up this reference to the block after success and failure alike. A sender that needs
    // the bytes after it has returned must keep a reference of its own.
    buffer = tTransferBuffer();
}

void UserDataImport(tTransferBuffer& buffer, uint16_t mask, tMailboxHandle reply)
{
    const int32_t result = UnpackUserData(buffer, mask, reply);
    // The reset is run before the result is posted. A failed import skips it, although records
    // stored before a refusal remain.
    if (result == kTransferDone) ResetAfterImport();
    PostTransferResult(kTransferLoadResultId, result, reply);
    buffer = tTransferBuffer();
}

void SetTransferPacketSender(tTransferPacketSender sender)
{
    // The release pairs with the acquire load in UserDataExport, so an export that sees the new
    // sender also sees what this thread wrote before setting it. Passing null makes later exports
    // end with kTransferNoFile.
    gPacketSender.store(sender, std::memory_order_release);
}
