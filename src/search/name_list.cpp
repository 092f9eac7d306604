#include "search/name_list.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "foundation/number_text.h"
#include "maps/database/database.h"
#include "maps/mv7/mv7_index_records.h"
#include "maps/mv7/mv7_library.h"
#include "maps/query/map_features.h"
#include "maps/database/database_client.h"
#include "maps/drawing/map_draw_walk.h"
#include "search/data_search_task.h"
#include "search/place_search.h"
#include "maps/database/library_list_lock.h"
#include "storage/file_stream.h"

namespace {

using tStreams = std::map<int16_t, std::shared_ptr<tFileStream>>;

// One search index walked in one direction: the records before (backward)
// or from (forward) a text.
struct tNameCursor {
    std::shared_ptr<tFileStream> file;
    const tMV7Library* library = nullptr;
    tString name;  // the name at position, once read
    bool cached = false;
    int16_t library_ = 0;
    uint32_t base = 0;      // the index's first record in the library file
    int32_t position = 0;   // -1 .. count
    int32_t count = 0;
    int32_t steps = 0;      // records this cursor moves at the end of a merge step

    [[nodiscard]] tString At(int32_t i) const { return ReadIndexRecordName(i, *file, 0, base, *library); }
    [[nodiscard]] tIndexLocation Location(int32_t i) const { return {library_, 0, base, i}; }
    [[nodiscard]] bool Has(int32_t d) const { return d > 0 ? position + steps < count : position - steps >= 0; }
};

// Newer cursors go to the front, as in a linked list.
using tCursors = std::vector<tNameCursor>;

struct tIndexContext {
    const tNameCursor* cursor;
};

void IndexNameAt(void* context, int32_t index, tString& out)
{
    out = static_cast<tIndexContext*>(context)->cursor->At(index);
}

bool Cancelled() { return DataSearchAbortState().nameSearch.set.load(std::memory_order_relaxed) != 0; }

// Places a backward and a forward cursor on every search index of the query's
// category; false only when the cancel test (when asked for) stopped it.
// The caller holds the library list's read access for as long as it uses
// the cursors (they read the libraries by their place in the list).
bool OpenNameCursors(bool checkCancel, const tNameListQuery& query, const tString& text, tCursors& backward,
                     tCursors& forward)
{
    tStreams streams;
    const tDatabase& db = TheDatabase();
    for (int32_t l = 0; l < db.libraries.count; ++l) {
        const tMV7Library& lib = *db.libraries[l];
        // Names are stored with the index records from version 8 on.
        if (lib.Header().version < 8 || lib.mSearchRecordSize <= 0) continue;
        const tFeatureEnableTable* table = l < db.enableTables.count ? &db.enableTables[l] : nullptr;
        for (uint32_t i = 0; i < lib.mSearchIndexCount && table != nullptr; ++i) {
            const tSearchIndexEntry& entry = lib.mSearchIndexes[static_cast<int32_t>(i)];
            if (!SearchIndexEntryListed(entry, table, query.groupName, query.categoryName, query.categoryFlag != 0)) {
                continue;
            }
            std::shared_ptr<tFileStream>& file = streams[static_cast<int16_t>(l)];
            if (!file) {
                file = std::make_shared<tFileStream>();
                if (!OpenLibraryStream(lib, *file)) {
                    file.reset();
                    break;
                }
            }
            tNameCursor cursor;
            cursor.file = file;
            cursor.library = &lib;
            cursor.library_ = static_cast<int16_t>(l);
            cursor.base = static_cast<uint32_t>(entry.dataPosition);
            cursor.count = entry.itemCount;
            tIndexContext context{&cursor};
            const tSortedListBracket bracket = FindInSortedList(text, cursor.count, false, &context, &IndexNameAt);
            // A name equal to the text belongs to the forward walk.
            int32_t lo = bracket.lowerIndex;
            if (bracket.lowerIndex == bracket.upperIndex) --lo;
            tNameCursor back = cursor;
            back.position = lo;
            cursor.position = bracket.upperIndex;
            backward.insert(backward.begin(), back);
            forward.insert(forward.begin(), cursor);
            if (checkCancel && Cancelled()) return false;
        }
    }
    return true;
}

// The map position of a feature's place (false when there is none).
bool PlacePosition(const tCountedHandle& feature, tMercatorPoint& at)
{
    tPlaceRecord record;
    if (GetPlaceRecord(feature, record) != 0) return false;
    at = record.position;
    return true;
}

// The last record of a run of names equal to best that holds record v and
// goes on in direction d: probes v + 2d, v + 4d, v + 8d ... (kept inside the
// index) until one differs, then halves the gap between the last equal and
// the first differing record.
int32_t RunEnd(const tNameCursor& c, int32_t v, int32_t d, const tString& best)
{
    const int32_t last = d > 0 ? c.count - 1 : 0;
    int32_t equal = v;
    int32_t differs = -1;
    for (int64_t step = 2;; step *= 2) {
        const auto probe = static_cast<int32_t>(std::clamp<int64_t>(v + step * d, 0, c.count - 1));
        if (!c.At(probe).Equals(best)) {
            differs = probe;
            break;
        }
        equal = probe;
        if (probe == last) break;
    }
    if (differs < 0) return equal;
    while ((differs - equal) * d > 1) {
        const int32_t mid = equal + (differs - equal) / 2;
        if (c.At(mid).Equals(best)) equal = mid;
        else differs = mid;
    }
    return equal;
}

// After this many equal names in a row a cursor skips the rest of the run.
constexpr int32_t kRunBeforeSkip = 3;

// Appends the next distinct name in direction d (+1 forward, -1 backward)
// to page; false when every cursor is exhausted. Every occurrence of the
// name counts; it is one place while every compared occurrence lies within
// 2 map metres of the first on both axes.
bool NextMergedName(int32_t d, tCursors& cursors, std::vector<tNameListEntry>& page)
{
    bool haveBest = false;
    tString best;
    int32_t occurrences = 0;
    bool samePlace = true;
    tIndexLocation bestLocation;
    tCountedHandle bestFeature;
    bool bestBuilt = false;
    tMercatorPoint bestAt;
    bool bestHasPlace = false;
    for (tNameCursor& c : cursors) {
        c.steps = 0;
        int32_t run = 0;
        while (c.Has(d)) {
            const int32_t at = c.position + c.steps * d;
            tString name;
            if (c.steps == 0 && c.cached) {
                name = c.name;
            } else {
                name = c.At(at);
                if (c.steps == 0) {
                    c.name = name;
                    c.cached = true;
                }
            }
            const int order = haveBest ? name.Compare(best) * d : -1;
            if (order < 0) {
                // A new best: only this cursor moves for it so far.
                for (tNameCursor& other : cursors) other.steps = 0;
                if (haveBest) ++run;
                c.steps = 1;
                haveBest = true;
                best = name;
                occurrences = 1;
                samePlace = true;
                bestLocation = c.Location(at);
                bestFeature = tCountedHandle();
                bestBuilt = false;
                continue;
            }
            if (order > 0) break;
            ++occurrences;
            ++c.steps;
            ++run;
            if (samePlace) {
                if (!bestBuilt) {
                    bestFeature = FeatureFromLocation(bestLocation);
                    bestHasPlace = PlacePosition(bestFeature, bestAt);
                    bestBuilt = true;
                }
                tMercatorPoint other;
                const bool hasPlace = PlacePosition(FeatureFromLocation(c.Location(at)), other);
                if (!bestHasPlace || !hasPlace || std::abs(int64_t{other.y} - bestAt.y) > kPlaceDuplicateMetres ||
                    std::abs(int64_t{other.x} - bestAt.x) > kPlaceDuplicateMetres) {
                    samePlace = false;
                }
            }
            if (run >= kRunBeforeSkip && at >= 2 && at <= c.count - 3) {
                const int32_t extra = (RunEnd(c, at, d, best) - at) * d;
                c.steps += extra;
                occurrences += extra;
            }
        }
    }
    if (!haveBest) return false;
    if (!bestBuilt) bestFeature = FeatureFromLocation(bestLocation);
    tNameListEntry entry;
    entry.name = best;
    entry.library = bestLocation.library;
    entry.kindWord = bestLocation.kindWord;
    entry.baseOffset = bestLocation.sectionOffset;
    entry.position = bestLocation.record;
    entry.feature = bestFeature;
    const tMapFeature* feature = HeldMapFeature(bestFeature);
    entry.indexKind = static_cast<int32_t>(bestLocation.kindWord & 0x3Fu);
    entry.featureKind = feature != nullptr ? kNearbyPointFeatureKind : 0;
    entry.category = 0;
    entry.occurrences = occurrences;
    entry.samePlace = samePlace ? 1 : 0;
    page.push_back(entry);
    for (tNameCursor& c : cursors) {
        if (c.steps <= 0) continue;
        c.cached = false;
        c.position += d * c.steps;
        c.steps = 0;
    }
    return true;
}

// The number of leading characters two names share (page and code equal).
int32_t SharedLead(const tString& a, const tString& b)
{
    const int32_t n = std::min(a.Length(), b.Length());
    int32_t k = 0;
    while (k < n && a.CharAt(k)->page == b.CharAt(k)->page && a.CharAt(k)->code == b.CharAt(k)->code) ++k;
    return k;
}

void Post(tMailboxHandle reply, tSharedRef<tNameListReply>& answer)
{
    (void)MailboxSend(reply, tSharedRef<tMail>(std::move(answer)), kMailCallTimeoutMs);
}

}  // namespace

void GetNameListPage(const tNameListRequest& request, tMailboxHandle reply)
{
    tCancelStamp& stamp = DataSearchAbortState().nameSearch;
    if (static_cast<int32_t>(request.serial - stamp.sequence.load(std::memory_order_relaxed)) > 0) {
        stamp.set.store(0, std::memory_order_relaxed);
    }
    tSharedRef<tNameListReply> answer = tSharedRef<tNameListReply>::New();
    if (!answer) return;
    answer->status = kNameListAborted;
    const tNameListQuery& query = request.query;
    // The cursors read the libraries by their place in the list: a reload
    // waits until the page is made.
    const tLibraryListReadGuard read;
    tCursors backward;
    tCursors forward;
    if (!OpenNameCursors(true, query, query.text, backward, forward)) return Post(reply, answer);
    int32_t d = std::max<int32_t>(query.pageSize, 0);
    const int32_t before = std::max<int32_t>(query.rowsBefore, 0);
    std::vector<tNameListEntry> b;
    std::vector<tNameListEntry> f;
    int32_t n = d;
    // One name more than asked before the text: it may be the better match.
    for (int32_t k = 0; k <= before; ++k) {
        if (!NextMergedName(-1, backward, b)) break;
        --n;
        if (Cancelled()) return Post(reply, answer);
    }
    if (static_cast<int32_t>(b.size()) == before + 1) ++n;
    while (n > 0) {
        --n;
        if (!NextMergedName(+1, forward, f)) {
            // The end of the list: the page fills with names before the text.
            while (n > 0 && NextMergedName(-1, backward, b)) {
                --n;
                if (Cancelled()) return Post(reply, answer);
            }
            break;
        }
        if (Cancelled()) return Post(reply, answer);
    }
    const int32_t lf = f.empty() ? 0 : SharedLead(query.text, f.front().name);
    const int32_t lb = b.empty() ? 0 : SharedLead(query.text, b.front().name);
    int32_t row = 0;
    if (lb < lf) {
        if (static_cast<int32_t>(b.size() + f.size()) > d && !b.empty()) b.pop_back();
        row = static_cast<int32_t>(b.size());
    } else {
        row = static_cast<int32_t>(b.size()) - 1;
    }
    d = std::min<int32_t>(d, static_cast<int32_t>(b.size() + f.size()));
    row = std::max(row, 0);
    tCountedArray<tNameListEntry> page;
    if (!page.Allocate(static_cast<int16_t>(d))) return;
    int32_t i = 0;
    for (auto it = b.rbegin(); it != b.rend() && i < d; ++it) page[i++] = *it;
    for (auto it = f.begin(); it != f.end() && i < d; ++it) page[i++] = *it;
    answer->status = 0;
    answer->entries = page;
    answer->count = static_cast<int16_t>(d);
    // An empty page selects row 0.
    answer->selectedRow = static_cast<int16_t>(std::max(0, std::min(row, d - 1)));
    Post(reply, answer);
}

int32_t ScrollNameList(const tNameListQuery& query, const tCountedArray<tNameListEntry>& page, int16_t steps,
                       tCountedArray<tNameListEntry>& newPage, int16_t& stepsTaken)
{
    stepsTaken = 0;
    const int32_t size = page.elements ? page.count : 0;
    std::vector<tNameListEntry> old;
    for (int32_t i = 0; i < size; ++i) old.push_back(page[i]);
    std::vector<tNameListEntry> fresh;
    if (size > 0 && steps != 0) {
        // As for a page: a reload waits until the scroll is done.
        const tLibraryListReadGuard read;
        const bool ahead = steps > 0;
        tCursors backward;
        tCursors forward;
        (void)OpenNameCursors(false, query, ahead ? old.back().name : old.front().name, backward, forward);
        tCursors& cursors = ahead ? forward : backward;
        std::vector<tNameListEntry> again;
        // Forward, the first name is the page's last one again.
        if (!ahead || NextMergedName(+1, cursors, again)) {
            const int32_t want = ahead ? steps : -static_cast<int32_t>(steps);
            for (int32_t k = 0; k < want && NextMergedName(ahead ? +1 : -1, cursors, fresh); ++k) {
            }
        }
        // A move longer than the page shows the page at the new place: the
        // last names walked forward, the first ones walked backward.
        const auto taken = static_cast<int32_t>(fresh.size());
        stepsTaken = static_cast<int16_t>(ahead ? taken : -taken);
        if (ahead) {
            old.insert(old.end(), fresh.begin(), fresh.end());
            old.erase(old.begin(), old.end() - size);
        } else {
            old.insert(old.begin(), fresh.rbegin(), fresh.rend());
            old.resize(static_cast<size_t>(size));
        }
    }
    tCountedArray<tNameListEntry> out;
    if (!out.Allocate(static_cast<int16_t>(size))) return 0;
    for (int32_t i = 0; i < size; ++i) out[i] = old[static_cast<size_t>(i)];
    newPage = out;
    return 0;
}
