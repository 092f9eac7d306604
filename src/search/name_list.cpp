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

// One search index walked in one direction (the records before, or from, a
// text) is a node of a counted list; its payload is the name at the cursor
// (empty until read) and the words below.
enum : uint8_t { kLibrary, kKindWord, kBase, kPosition, kCount, kSteps };
using tCursorList = tResultList<tStreetNameRange>;
using tCursor = tCursorList::tRef;

// The two cursor lists of one walk and the library files they read.
struct tNameWalk {
    tStreams files;
    tCursorList backward;
    tCursorList forward;
};

int32_t& Word(const tCursor& c, uint8_t w) { return c->payload.words[w]; }

tString NameAt(tNameWalk& walk, const tCursor& c, int32_t i)
{
    const int32_t l = Word(c, kLibrary);
    return ReadIndexRecordName(i, *walk.files[static_cast<int16_t>(l)], 0, static_cast<uint32_t>(Word(c, kBase)),
                               *TheDatabase().libraries[l]);
}

tIndexLocation LocationAt(const tCursor& c, int32_t i)
{
    return {static_cast<int16_t>(Word(c, kLibrary)), 0, static_cast<uint32_t>(Word(c, kBase)), i};
}

bool HasRecord(const tCursor& c, int32_t d)
{
    return d > 0 ? Word(c, kPosition) + Word(c, kSteps) < Word(c, kCount) : Word(c, kPosition) - Word(c, kSteps) >= 0;
}

struct tIndexContext {
    tNameWalk* walk;
    const tCursor* cursor;
};

void IndexNameAt(void* context, int32_t index, tString& out)
{
    auto* c = static_cast<tIndexContext*>(context);
    out = NameAt(*c->walk, *c->cursor, index);
}

bool Cancelled() { return DataSearchAbortState().nameSearch.set.load(std::memory_order_relaxed) != 0; }

// Places a backward and a forward cursor on every search index of the query's
// category, each at the front of its list; false only when the cancel test
// (when asked for) stopped it. The caller holds the library list's read
// access for as long as it uses the cursors (they read the libraries by
// their place in the list).
bool OpenNameCursors(bool checkCancel, const tNameListQuery& query, const tString& text, tNameWalk& walk)
{
    const tDatabase& db = TheDatabase();
    for (int32_t l = 0; l < db.libraries.count; ++l) {
        const tMV7Library& lib = *db.libraries[l];
        // Before version 8 an index record holds no name of its own: its
        // name is read from the place record it points to.
        if (lib.mSearchRecordSize <= 0) continue;
        const tFeatureEnableTable* table = l < db.enableTables.count ? &db.enableTables[l] : nullptr;
        for (uint32_t i = 0; i < lib.mSearchIndexCount && table != nullptr; ++i) {
            const tSearchIndexEntry& entry = lib.mSearchIndexes[static_cast<int32_t>(i)];
            if (!SearchIndexEntryListed(entry, table, query.groupName, query.categoryName, query.categoryFlag != 0)) {
                continue;
            }
            std::shared_ptr<tFileStream>& file = walk.files[static_cast<int16_t>(l)];
            if (!file) {
                file = std::make_shared<tFileStream>();
                if (!OpenLibraryStream(lib, *file)) {
                    file.reset();
                    break;
                }
            }
            tCursor forward = tCursor::New();
            tCursor back = tCursor::New();
            if (!forward || !back) return true;
            Word(forward, kLibrary) = l;
            Word(forward, kBase) = static_cast<int32_t>(entry.dataPosition);
            Word(forward, kCount) = entry.itemCount;
            tIndexContext context{&walk, &forward};
            const tSortedListBracket bracket =
                FindInSortedList(text, Word(forward, kCount), false, &context, &IndexNameAt);
            // A name equal to the text belongs to the forward walk.
            int32_t lo = bracket.lowerIndex;
            if (bracket.lowerIndex == bracket.upperIndex) --lo;
            back->payload = forward->payload;
            Word(back, kPosition) = lo;
            Word(forward, kPosition) = bracket.upperIndex;
            walk.backward.PushFront(back);
            walk.forward.PushFront(forward);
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
int32_t RunEnd(tNameWalk& walk, const tCursor& c, int32_t v, int32_t d, const tString& best)
{
    const int32_t count = Word(c, kCount);
    const int32_t last = d > 0 ? count - 1 : 0;
    int32_t equal = v;
    int32_t differs = -1;
    for (int64_t step = 2;; step *= 2) {
        const auto probe = static_cast<int32_t>(std::clamp<int64_t>(v + step * d, 0, count - 1));
        if (!NameAt(walk, c, probe).Equals(best)) {
            differs = probe;
            break;
        }
        equal = probe;
        if (probe == last) break;
    }
    if (differs < 0) return equal;
    while ((differs - equal) * d > 1) {
        const int32_t mid = equal + (differs - equal) / 2;
        if (NameAt(walk, c, mid).Equals(best)) equal = mid;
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
bool NextMergedName(int32_t d, tNameWalk& walk, tCursorList& cursors, std::vector<tNameListEntry>& page)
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
    for (tCursor c = cursors.Next(nullptr); c; c = cursors.Next(c)) {
        int32_t& steps = Word(c, kSteps);
        steps = 0;
        int32_t run = 0;
        while (HasRecord(c, d)) {
            const int32_t at = Word(c, kPosition) + steps * d;
            tString name;
            if (steps == 0 && !c->payload.name.IsEmpty()) {
                name = c->payload.name;
            } else {
                name = NameAt(walk, c, at);
                if (steps == 0) c->payload.name = name;
            }
            const int order = haveBest ? name.Compare(best) * d : -1;
            if (order < 0) {
                // A new best: only this cursor moves for it so far.
                for (tCursor other = cursors.Next(nullptr); other; other = cursors.Next(other)) {
                    Word(other, kSteps) = 0;
                }
                if (haveBest) ++run;
                steps = 1;
                haveBest = true;
                best = name;
                occurrences = 1;
                samePlace = true;
                bestLocation = LocationAt(c, at);
                bestFeature = tCountedHandle();
                bestBuilt = false;
                continue;
            }
            if (order > 0) break;
            ++occurrences;
            ++steps;
            ++run;
            if (samePlace) {
                if (!bestBuilt) {
                    bestFeature = FeatureFromLocation(bestLocation);
                    bestHasPlace = PlacePosition(bestFeature, bestAt);
                    bestBuilt = true;
                }
                tMercatorPoint other;
                const bool hasPlace = PlacePosition(FeatureFromLocation(LocationAt(c, at)), other);
                if (!bestHasPlace || !hasPlace || std::abs(int64_t{other.y} - bestAt.y) > kPlaceDuplicateMetres ||
                    std::abs(int64_t{other.x} - bestAt.x) > kPlaceDuplicateMetres) {
                    samePlace = false;
                }
            }
            if (run >= kRunBeforeSkip && at >= 2 && at <= Word(c, kCount) - 3) {
                const int32_t extra = (RunEnd(walk, c, at, d, best) - at) * d;
                steps += extra;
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
    for (tCursor c = cursors.Next(nullptr); c; c = cursors.Next(c)) {
        if (Word(c, kSteps) <= 0) continue;
        c->payload.name = tString();
        Word(c, kPosition) += d * Word(c, kSteps);
        Word(c, kSteps) = 0;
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
    tNameWalk walk;
    if (!OpenNameCursors(true, query, query.text, walk)) return Post(reply, answer);
    int32_t d = std::max<int32_t>(query.pageSize, 0);
    const int32_t before = std::max<int32_t>(query.rowsBefore, 0);
    std::vector<tNameListEntry> b;
    std::vector<tNameListEntry> f;
    int32_t n = d;
    // One name more than asked before the text: it may be the better match.
    for (int32_t k = 0; k <= before; ++k) {
        if (!NextMergedName(-1, walk, walk.backward, b)) break;
        --n;
        if (Cancelled()) return Post(reply, answer);
    }
    if (static_cast<int32_t>(b.size()) == before + 1) ++n;
    while (n > 0) {
        --n;
        if (!NextMergedName(+1, walk, walk.forward, f)) {
            // The end of the list: the page fills with names before the text.
            while (n > 0 && NextMergedName(-1, walk, walk.backward, b)) {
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
        tNameWalk walk;
        (void)OpenNameCursors(false, query, ahead ? old.back().name : old.front().name, walk);
        tCursorList& cursors = ahead ? walk.forward : walk.backward;
        std::vector<tNameListEntry> again;
        // Forward, the first name is the page's last one again.
        if (!ahead || NextMergedName(+1, walk, cursors, again)) {
            const int32_t want = ahead ? steps : -static_cast<int32_t>(steps);
            for (int32_t k = 0; k < want && NextMergedName(ahead ? +1 : -1, walk, cursors, fresh); ++k) {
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
