/*
 * Answers questions about highway exits from the loaded map libraries: the details of one exit,
 * the exits of a highway or around a given exit, the next exit on the way, and which exit a
 * feature stands for. An exit is reached from its highway's record through a table of references
 * to a point record. A highway can be spread over several libraries, so the list functions first
 * gather each library's share and then merge the shares by an order value. The functions that look
 * up the library list hold its read guard while they work; ReadHighwayExit() takes none and relies
 * on its caller for that.
 */
#include "search/exit_searches.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "foundation/group_manager_requests.h"
#include "maps/database/database.h"
#include "maps/database/map_drawing_task.h"
#include "maps/database/library_list_lock.h"
#include "maps/drawing/map_draw_walk.h"
#include "maps/database/map_strings.h"
#include "maps/mv7/mv7_library.h"
#include "maps/mv7/mv7_records.h"
#include "maps/query/map_features.h"
#include "maps/query/map_query.h"
#include "position/navigation/nav_geometry.h"
#include "search/map_indexes.h"
#include "storage/file_stream.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kExitFeatureKind = 7;
constexpr int32_t kDirectionSpan = 5;
constexpr uint32_t kOwnRecordMark = 0x8000u;

// A position outside the file goes to its end, where the next read finds no data. The test is made
// on the 64-bit value, before it is narrowed for Seek().
void SeekTo(tFileStream& s, int64_t at)
{
    s.Seek(at < 0 || at > s.FileLength() ? s.FileLength() : static_cast<int32_t>(at));
}

struct tExitRecord {
    tPointStyle record;
    tSharedRef<tFeatureDefinition> definition;
    uint16_t field = 0;
    int32_t position = 0;  // absolute file offset of the record
    tMercatorPoint point;
    int32_t unit = 1;
};

// Reads the exit's 8-byte reference and its point record.
bool ReadExitRecord(const tMV7Library& library, int16_t libraryIndex, tFileStream& s, int32_t highway, int32_t exit,
                    tExitRecord& out)
{
    tHighwayRecord h;
    if (!ReadHighwayRecord(library, s, highway, h) || exit < 0 || exit >= h.exitCount) return false;
    // A reference is 8 bytes: a 4-byte offset, a 2-byte field and a 2-byte definition number. Exit
    // 3 therefore starts 24 bytes after the first.
    SeekTo(s, int64_t{h.references} + 8 * int64_t{exit});
    int32_t offset = 0;
    uint16_t definition = 0;
    s.ReadI32(offset).ReadU16(out.field).ReadU16(definition);
    // GetFeatureDefinition() is given a signed 16-bit number, so 0x8000 and above would turn
    // negative in the cast.
    if (definition > INT16_MAX) return false;
    out.definition = library.GetFeatureDefinition(static_cast<int16_t>(definition));
    const auto* style = out.definition == nullptr ? nullptr : dynamic_cast<const tPointStyle*>(out.definition->style.Get());
    if (style == nullptr) return false;
    out.position = static_cast<int32_t>(std::clamp<int64_t>(int64_t{library.RecordBase()} + offset, 0, INT32_MAX));
    SeekTo(s, out.position);
    // The record is read over a copy of the definition's style, so the shared definition stays
    // unchanged. The copy has to come first or it would overwrite what was read.
    out.record = *style;
    out.record.libraryPosition = libraryIndex;
    ReadFramedRecord(s, out.record);
    const tGeometry& g = out.record.geometry;
    out.unit = g.headerValue != 0 ? g.headerValue : 1;
    if (g.points != nullptr && g.count > 0) out.point = g.points[0];
    return true;
}

tString Decimal(uint32_t v)
{
    tString t;
    t.AppendInt(static_cast<int32_t>(v));
    return t;
}

// A list of string-table texts joined by single spaces.
tString JoinTexts(int16_t library, const tU32List& numbers)
{
    tString out;
    for (int32_t i = 0; i < numbers.count; ++i) {
        if (i > 0) out.Append(tString(" "));
        out.Append(ReadMapString(library, static_cast<int32_t>(numbers.items[i])));
    }
    return out;
}

tExitListRow RowOf(const tExitEntry& e)
{
    tExitListRow row;
    row.words[0] = e.reference.library;
    row.words[1] = e.reference.highway;
    row.words[2] = e.reference.exit;
    row.texts[0] = e.name;
    row.texts[1] = e.second;
    row.texts[2] = e.mile;
    return row;
}

// One library's share of a highway: its index, open file and exit count.
struct tHighwayShare {
    int16_t index = 0;
    tSharedRef<tMV7Library> library;
    std::unique_ptr<tFileStream> s;
    int32_t highway = 0;
    int32_t exits = 0;

    bool Read(int32_t exit, tExitEntry& out) const { return ReadHighwayExit(*library, index, *s, highway, exit, out); }
};

// Finds the highway by its name key, as its number can differ from library to library. Libraries
// that do not qualify, do not open or lack the key are left out, so an empty result means that no
// usable library has it. The caller must hold the list guard while it uses the shares, because
// index is a place in that list.
std::vector<tHighwayShare> ShareHighway(const tNameEntry& key)
{
    std::vector<tHighwayShare> shares;
    const tGrowList<tSharedRef<tMV7Library>>& list = TheDatabase().libraries;
    for (int32_t i = 0; i < list.count; ++i) {
        const tSharedRef<tMV7Library> library = list[i];
        if (library == nullptr || !HighwayIndexEligible(*library) || library->HighwayCount() == 0) continue;
        tHighwayShare share;
        share.s = std::make_unique<tFileStream>();
        if (!OpenLibraryStream(*library, *share.s)) continue;
        if (!LocateHighway(*library, *share.s, key, share.highway)) continue;
        tHighwayRecord h;
        ReadHighwayRecord(*library, *share.s, share.highway, h);
        share.index = static_cast<int16_t>(i);
        share.library = library;
        share.exits = h.exitCount;
        shares.push_back(std::move(share));
    }
    return shares;
}

// Merges per-library runs of exits (each in ascending order value, or
// descending when backward) into rows: each step takes the least (greatest)
// order value; every library whose current exit has that value moves on.
std::vector<tExitEntry> Merge(std::vector<std::vector<tExitEntry>> runs, bool backward, int32_t limit)
{
    std::vector<tExitEntry> out;
    // at[r] is the next unread entry of run r. Forward runs 10, 20, 20 and 20, 30 give 10, 20, 20,
    // 30: the first 20 moves both runs on, the second comes from the first run alone.
    std::vector<size_t> at(runs.size(), 0);
    while (static_cast<int32_t>(out.size()) < limit) {
        const tExitEntry* best = nullptr;
        for (size_t r = 0; r < runs.size(); ++r) {
            if (at[r] >= runs[r].size()) continue;
            const tExitEntry& e = runs[r][at[r]];
            // The strict comparison lets the earlier run win a tie, so an exit held by several
            // libraries is taken from the one that comes first in the list.
            if (best == nullptr || (backward ? e.order > best->order : e.order < best->order)) best = &e;
        }
        if (best == nullptr) break;
        const tExitEntry chosen = *best;
        for (size_t r = 0; r < runs.size(); ++r) {
            if (at[r] < runs[r].size() && runs[r][at[r]].order == chosen.order) ++at[r];
        }
        out.push_back(chosen);
    }
    return out;
}

bool FillRows(const std::vector<tExitEntry>& entries, tCountedArray<tExitListRow>& rows)
{
    if (!rows.Allocate(static_cast<int16_t>(std::min<size_t>(entries.size(), INT16_MAX)))) return false;
    for (int32_t i = 0; i < rows.count; ++i) rows[i] = RowOf(entries[static_cast<size_t>(i)]);
    return true;
}

// Brings an angle difference into -pi to pi, so that its size tells how far two directions are
// apart: 340 degrees becomes -20.
double WrapAngle(double a)
{
    while (a > kPi) a -= 2 * kPi;
    while (a < -kPi) a += 2 * kPi;
    return a;
}

// With dx as the first argument the angle is 0 along positive y and grows towards positive x. A dx
// of -1 with dy 0 gives -pi/2 and is lifted to 3pi/2.
double Bearing(double dx, double dy)
{
    double a = std::atan2(dx, dy);
    if (a < 0) a += 2 * kPi;
    return a;
}

}  // namespace

bool ReadHighwayExit(const tMV7Library& library, int16_t libraryIndex, tFileStream& s, int32_t highway, int32_t exit,
                     tExitEntry& out)
{
    out = tExitEntry{};
    // The reference is filled before the read, so a failed read still leaves an entry that names
    // its exit, with the other fields at their defaults.
    out.reference = {libraryIndex, highway, exit};
    tExitRecord r;
    if (!ReadExitRecord(library, libraryIndex, s, highway, exit, r)) return false;
    out.name = r.record.exitText1;
    out.second = r.record.exitText2;
    out.mile = Decimal(r.record.exitValue1);
    out.order = r.record.exitValue2;
    return true;
}

void GetExitDetails(const tExitDetailsRequest& request, tMailboxHandle reply)
{
    // Once this object exists an answer is sent even when the exit cannot be read; its result then
    // keeps its defaults, so the requester does not wait in vain.
    auto answer = tSharedRef<tExitDetailsReply>::New(request.requestNumber);
    if (answer == nullptr) return;
    {
        // The inner block ends the guard before the reply is sent, so a slow receiver does not
        // keep the library list locked.
        const tLibraryListReadGuard read;
        const tGrowList<tSharedRef<tMV7Library>>& list = TheDatabase().libraries;
        const int32_t l = request.exit.library;
        const tSharedRef<tMV7Library> library = l >= 0 && l < list.count ? list[l] : tSharedRef<tMV7Library>();
        tFileStream s;
        tExitRecord r;
        if (library != nullptr && library->Header().version >= 3 && OpenLibraryStream(*library, s) &&
            ReadExitRecord(*library, static_cast<int16_t>(l), s, request.exit.highway, request.exit.exit, r)) {
            const tPointStyle& p = r.record;
            tSharedRef<tPlaceFeature> feature = tSharedRef<tPlaceFeature>::New();
            tSearchResult& result = answer->result;
            const int32_t y = static_cast<int32_t>(int64_t{r.point.y});
            const int32_t x = static_cast<int32_t>(int64_t{r.point.x});
            if (feature != nullptr) {
                feature->libraryIndex = l;
                feature->recordField = r.field;
                feature->recordPosition = r.position;
                FormatExitLabel(p, feature->name);
                feature->category = r.definition->name;
                feature->subcategory = r.definition->secondName;
                feature->y = y;
                feature->x = x;
                feature->unit = r.unit;
                if ((p.flags & 0x0020u) != 0) {
                    tPlaceTableRecord place;
                    library->ReadAddressBlock(s, p.addressReference, place, feature->street);
                    for (int32_t i = 0; i < 4; ++i) feature->placeTexts[i] = place.texts[i];
                }
                (void)BindMapFeature(result.feature, tSharedRef<tMapFeature>(std::move(feature)));
            }
            result.texts[0] = p.exitText1;
            result.texts[1] = p.exitText2;
            result.texts[2] = Decimal(p.exitValue1);
            result.positionY = y;
            result.positionX = x;
            result.featureKind = kExitFeatureKind;
            result.groupCount = p.rangeCount;
            if (p.rangeCount > 0) result.groups = tSharedRef<tServiceGroup>::NewArray(p.rangeCount);
            // Count and array must agree: if the array could not be made, the count drops to 0 and
            // the loop is skipped. The items below follow the same rule.
            if (result.groups == nullptr) result.groupCount = 0;
            for (int32_t i = 0; i < result.groupCount; ++i) {
                const tNumberRange& g = p.ranges[i];
                tServiceGroup& out = result.groups[i];
                out.names = JoinTexts(static_cast<int16_t>(l), g.first);
                out.value = static_cast<uint8_t>(g.side);
                out.description = ReadMapString(static_cast<int16_t>(l), static_cast<int32_t>(g.value));
                // The record reader marks numbers read from a feature's own
                // record with 0x8000; the category is the number without it.
                out.category = g.last & ~kOwnRecordMark;
                out.itemCount = static_cast<uint32_t>(std::max(g.second.count, 0));
                if (out.itemCount > 0) out.items = tSharedRef<tString>::NewArray(g.second.count);
                if (out.items == nullptr) out.itemCount = 0;
                for (uint32_t k = 0; k < out.itemCount; ++k) {
                    out.items[static_cast<int32_t>(k)] =
                        ReadMapString(static_cast<int16_t>(l), static_cast<int32_t>(g.second.items[static_cast<int32_t>(k)]));
                }
            }
        }
        s.Close();
    }
    (void)MailboxSend(reply, tSharedRef<tMail>(std::move(answer)), kMailCallTimeoutMs);
}

// A highway that no library has is no error: the result is 0 with no rows.
int32_t GetHighwayExits(const tNameEntry& highway, tCountedArray<tExitListRow>& rows)
{
    rows.Clear();
    const tLibraryListReadGuard read;
    const std::vector<tHighwayShare> shares = ShareHighway(highway);
    std::vector<std::vector<tExitEntry>> runs;
    for (const tHighwayShare& share : shares) {
        std::vector<tExitEntry> run(static_cast<size_t>(share.exits));
        for (int32_t e = 0; e < share.exits; ++e) (void)share.Read(e, run[static_cast<size_t>(e)]);
        runs.push_back(std::move(run));
    }
    (void)FillRows(Merge(std::move(runs), false, INT16_MAX), rows);
    return 0;
}

int32_t GetExitsAround(const tExitReference& exit, int32_t before, int32_t after, tCountedArray<tExitListRow>& rows,
                       int32_t& referenceRow, int32_t& total)
{
    rows.Clear();
    referenceRow = 0;
    total = 0;
    const tLibraryListReadGuard read;
    const tGrowList<tSharedRef<tMV7Library>>& list = TheDatabase().libraries;
    if (exit.library < 0 || exit.library >= list.count || list[exit.library] == nullptr) return 1;
    const tSharedRef<tMV7Library> own = list[exit.library];
    if (!HighwayIndexEligible(*own) || exit.highway < 0 || static_cast<uint32_t>(exit.highway) >= own->HighwayCount()) {
        return 1;
    }
    tFileStream s;
    if (!OpenLibraryStream(*own, s)) return 1;
    tExitEntry reference;
    const bool read_ = ReadHighwayExit(*own, static_cast<int16_t>(exit.library), s, exit.highway, exit.exit, reference);
    tNameEntry key;
    ReadHighwayEntry(*own, s, exit.highway, key);
    s.Close();
    if (!read_) return 1;
    const uint32_t t = reference.order;
    std::vector<std::vector<tExitEntry>> backRuns;
    std::vector<std::vector<tExitEntry>> forwardRuns;
    for (const tHighwayShare& share : ShareHighway(key)) {
        total += share.exits;
        // c: the first exit of order t or more; e: the last of order t or less.
        int32_t lo = 0;
        // The halving needs exits in ascending order value. With orders 10, 20, 20, 30 and t 20 it
        // ends at c = 1, and the walk below ends at e = 2; index 0 is then the first exit before
        // and index 3 the first after.
        int32_t hi = share.exits;
        tExitEntry probe;
        while (lo < hi) {
            const int32_t mid = (lo + hi) / 2;
            (void)share.Read(mid, probe);
            if (probe.order < t) lo = mid + 1;
            else hi = mid;
        }
        const int32_t c = lo;
        int32_t e = c - 1;
        while (e + 1 < share.exits && share.Read(e + 1, probe) && probe.order <= t) ++e;
        std::vector<tExitEntry> back;
        // Walks away from the reference, which gives the descending run a backward merge needs. Up
        // to before entries are taken from each library, since one library alone may have to
        // supply the rows.
        for (int32_t i = c - 1; i >= 0 && i >= c - before; --i) {
            back.emplace_back();
            (void)share.Read(i, back.back());
        }
        std::vector<tExitEntry> forward;
        for (int32_t i = e + 1; i < share.exits && i <= e + after; ++i) {
            forward.emplace_back();
            (void)share.Read(i, forward.back());
        }
        backRuns.push_back(std::move(back));
        forwardRuns.push_back(std::move(forward));
    }
    std::vector<tExitEntry> backRows = Merge(std::move(backRuns), true, before);
    // The merge starts next to the reference so that its limit cuts the far exits; reversing then
    // restores ascending order.
    std::reverse(backRows.begin(), backRows.end());
    const std::vector<tExitEntry> forwardRows = Merge(std::move(forwardRuns), false, after);
    std::vector<tExitEntry> all = backRows;
    // Exits of order t were left out of both sides, so the reference appears once, even when other
    // libraries hold it too.
    all.push_back(reference);
    all.insert(all.end(), forwardRows.begin(), forwardRows.end());
    referenceRow = static_cast<int32_t>(backRows.size());
    (void)FillRows(all, rows);
    return 0;
}

int32_t FindNextExit(const tNameEntry& highway, const tMercatorPoint& position, double course, bool useCourse,
                     tExitReference& exit, tString texts[3], int32_t& direction)
{
    // 1 means that no library has the highway, 2 that one has it but no exit was usable, 0 that an
    // exit was found.
    int32_t result = 1;
    // Kept across the libraries: a later one replaces the answer only with a closer exit.
    // Distances stay squared, which is enough for comparing.
    double best = 3.4028235e38;
    direction = 0;
    const tLibraryListReadGuard read;
    for (const tHighwayShare& share : ShareHighway(highway)) {
        if (result == 1) result = 2;
        std::vector<tMercatorPoint> points(static_cast<size_t>(share.exits));
        int32_t nearest = -1;
        for (int32_t e = 0; e < share.exits; ++e) {
            tExitRecord r;
            if (!ReadExitRecord(*share.library, share.index, *share.s, share.highway, e, r)) continue;
            points[static_cast<size_t>(e)] = r.point;
            const double dy = double(r.point.y) - position.y;
            const double dx = double(r.point.x) - position.x;
            const double d = dy * dy + dx * dx;
            if (d < best) {
                best = d;
                nearest = e;
            }
        }
        if (nearest < 0) continue;
        int32_t chosen = nearest;
        int32_t way = 0;
        // Up to five exits on either side of the nearest, cut at the ends: with 20 exits and
        // nearest 2 the window is 0 to 7.
        const int32_t from = std::max(nearest - kDirectionSpan, 0);
        const int32_t to = std::min(nearest + kDirectionSpan, share.exits - 1);
        if (useCourse && to > from) {
            double sx = 0;
            double sy = 0;
            for (int32_t i = from + 1; i <= to; ++i) {
                sx += double(points[static_cast<size_t>(i)].x) - points[static_cast<size_t>(i - 1)].x;
                sy += double(points[static_cast<size_t>(i)].y) - points[static_cast<size_t>(i - 1)].y;
            }
            const double steps = to - from;
            // Mean direction of the road as exit numbers rise; the steps add up to last point
            // minus first, so bends in between cancel out.
            const double heading = (sx == 0 && sy == 0) ? 0.0 : Bearing(sx / steps, sy / steps);
            const tMercatorPoint& n = points[static_cast<size_t>(nearest)];
            const double toExit = Bearing(double(n.x) - position.x, double(n.y) - position.y);
            // u compares the road with the course, w the road with the line to the nearest exit.
            // Below a quarter turn, u means travel towards rising numbers and w means that the
            // exit lies on that side.
            const double u = WrapAngle(heading - course);
            const double w = WrapAngle(heading - toExit);
            if (std::fabs(u) < kPi / 2) {
                // The nearest exit is already behind, so the next one is taken. Road and course at
                // 90 degrees with the exit at 270 give u 0 and w -180, which picks nearest + 1; at
                // the last exit it stays there.
                if (std::fabs(w) >= kPi / 2) chosen = std::min(nearest + 1, share.exits - 1);
            } else {
                way = 1;
                // Travel runs towards falling numbers here, so an exit on the rising side is
                // behind and the one before it is next.
                if (std::fabs(w) < kPi / 2) chosen = std::max(nearest - 1, 0);
            }
        }
        tExitEntry e;
        (void)share.Read(chosen, e);
        exit = e.reference;
        texts[0] = e.name;
        texts[1] = e.second;
        texts[2] = e.mile;
        direction = way;
        result = 0;
    }
    return result;
}

int32_t FindNearbyHighwayName(const tMercatorPoint& position, tNameEntry& out)
{
    out = tNameEntry();
    const tLibraryListReadGuard read;
    tMapDrawJob job;
    job.language = LoadLanguage();
    int16_t l = -1;
    int32_t count = 0;
    tSharedRef<int32_t> numbers;
    if (!FindRoadNamesNear(job, position, kNearbyRoadRadius, l, count, numbers) || numbers == nullptr) return 1;
    const tGrowList<tSharedRef<tMV7Library>>& list = TheDatabase().libraries;
    const tSharedRef<tMV7Library> library = l >= 0 && l < list.count ? list[l] : tSharedRef<tMV7Library>();
    tFileStream s;
    if (library == nullptr || !HighwayIndexEligible(*library) || !OpenLibraryStream(*library, s)) return 1;
    const auto highways = static_cast<int32_t>(library->HighwayCount());
    // The outer loop runs over the names, so the order of the names found decides, not the order
    // of the highways.
    for (int32_t k = 0; k < count; ++k) {
        for (int32_t h = 0; h < highways; ++h) {
            tHighwayRecord record;
            if (!ReadHighwayRecord(*library, s, h, record) || record.nameNumber != numbers[k]) continue;
            // Name numbers count from 1 and entries from 0, so name 1 is entry 0.
            ReadNameEntry(*library, s, record.nameNumber - 1, out);
            return 0;
        }
    }
    return 1;
}

// Works back from a feature to its exit by comparing record positions, which GetExitDetails()
// stores in the feature. On failure both outputs are left blank.
bool LocateExit(const tCountedHandle& feature, tExitReference& location, tNameEntry& highway)
{
    location = {};
    highway = tNameEntry();
    const auto* exit = dynamic_cast<const tPlaceFeature*>(HeldMapFeature(feature));
    if (exit == nullptr || exit->kind != kFeaturePlace) return false;
    const tLibraryListReadGuard read;
    const tGrowList<tSharedRef<tMV7Library>>& list = TheDatabase().libraries;
    const int32_t l = exit->libraryIndex;
    const tSharedRef<tMV7Library> library = l >= 0 && l < list.count ? list[l] : tSharedRef<tMV7Library>();
    tFileStream s;
    if (library == nullptr || library->Header().version < 3 || !OpenLibraryStream(*library, s)) return false;
    for (int32_t h = 0; h < static_cast<int32_t>(library->HighwayCount()); ++h) {
        tHighwayRecord record;
        if (!ReadHighwayRecord(*library, s, h, record)) continue;
        for (int32_t e = 0; e < record.exitCount; ++e) {
            SeekTo(s, int64_t{record.references} + 8 * int64_t{e});
            int32_t offset = 0;
            s.ReadI32(offset);
            if (s.Failed()) break;
            if (int64_t{library->RecordBase()} + offset != exit->recordPosition) continue;
            location = {static_cast<int16_t>(l), h, e};
            ReadHighwayEntry(*library, s, h, highway);
            return true;
        }
    }
    return false;
}

// An answer is sent whether or not the exit was found; blank location and street mean it was not.
// LocateExit() has released the list guard by then.
void LocateExitFeature(const tStreetLocationRequest& request, tMailboxHandle reply)
{
    auto answer = tSharedRef<tStreetLocationReply>::New(request.requestNumber);
    if (answer == nullptr) return;
    (void)LocateExit(request.feature, answer->location, answer->street);
    (void)MailboxSend(reply, tSharedRef<tMail>(std::move(answer)), kMailCallTimeoutMs);
}
