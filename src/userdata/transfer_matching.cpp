// Matching helpers of the transfers, the progress and result mails, and the
// station-search cancel marks.
#include <atomic>

#include "kernel/service_registry.h"
#include "userdata/data_store.h"
#include "userdata/transfer.h"

tTransferProgressMail::tTransferProgressMail(int16_t id, uint16_t percent)
    : tMail(kServiceDataSearch, id), percent(percent)
{
}

tTransferResultMail::tTransferResultMail(int16_t id, int32_t result) : tMail(kServiceDataSearch, id), result(result) {}

// ----- matching -------------------------------------------------------------------

bool FindEqualWaypoint(const tWaypointRecord& record, int16_t& slot)
{
    // The store does the comparing; slot takes whatever index its search hands back.
    return TheDataStore().FindWaypoint(record, false, slot);
}

bool FindEqualIcon(const tIconRecord& record)
{
    tDataStore& store = TheDataStore();
    int16_t count = 0;
    (void)store.GetIconCount(count);
    tIconRecord stored;
    for (int16_t n = 0; n < count; ++n) {
        // An icon that cannot be read is skipped, so one bad entry does not end the search.
        if (store.GetIcon(n, stored) == 0 && stored.Equals(record)) return true;
    }
    return false;
}

// On a match slot names the existing waypoint, otherwise the one just added. Any nonzero answer of
// the store becomes 3, so the caller cannot tell the store's reasons apart.
int32_t FindOrAddWaypoint(const tWaypointRecord& record, int16_t& slot)
{
    if (FindEqualWaypoint(record, slot)) return kTransferDone;
    return TheDataStore().AddWaypoint(record, slot) == 0 ? kTransferDone : kTransferRefused;
}

namespace {

// Both routes must hold count points; the caller has compared that already. A point that cannot be
// read makes the routes differ, so a doubtful route is kept rather than dropped as a duplicate.
bool SameRoutePoints(tDataStore& store, int16_t a, int16_t b, int16_t count)
{
    tWaypointRecord wa, wb;
    for (int16_t k = 0; k < count; ++k) {
        int16_t pa = -1, pb = -1;
        if (store.GetRoutePoint(a, k, pa) != 0 || store.GetRoutePoint(b, k, pb) != 0) return false;
        // The same slot is the same waypoint, so no record is loaded. Different slots can still
        // hold equal waypoints and are compared by value below.
        if (pa == pb) continue;
        if (store.GetWaypoint(pa, wa) != 0 || store.GetWaypoint(pb, wb) != 0 || !wa.Equals(wb)) return false;
    }
    return true;
}

bool SameTrackPoints(tDataStore& store, int16_t a, int16_t b, int16_t count)
{
    for (int16_t h = 0; h < count; h = static_cast<int16_t>(h + kArchivePointChunk)) {
        // The last block takes the rest: 450 points are compared as 200, 200 and 50, so only two
        // short lists are held at a time.
        const int16_t n = static_cast<int16_t>(count - h < kArchivePointChunk ? count - h : kArchivePointChunk);
        tPointList pa, pb;
        if (store.GetTrackPoints(a, h, n, pa) != 0 || store.GetTrackPoints(b, h, n, pb) != 0) return false;
        // This also compares join bits, so tracks through the same positions with different
        // segment breaks are not duplicates.
        if (!pa.Equals(pb)) return false;
    }
    return true;
}

}  // namespace

bool IsDuplicateRoute(int16_t slot)
{
    tDataStore& store = TheDataStore();
    // Held until return, so the name, the counts and the points are compared under one lock.
    tMutexGuard guard(store.Mutex());
    tString name;
    int16_t count = 0;
    uint8_t direction = 0;
    if (store.GetRouteName(slot, name) != 0 || store.GetRoutePointCount(slot, count) != 0 ||
        store.GetRouteDirection(slot, direction) != 0)
        return false;
    int16_t routes = 0;
    (void)store.GetRouteCount(routes);
    tString otherName;
    for (int16_t j = 0; j < routes; ++j) {
        int16_t other = -1;
        // j is a place in the index list and other the slot found there. The route itself is in
        // that list too and would match itself without the second test.
        if (store.GetRouteIndexAt(j, other) != 0 || other == slot) continue;
        int16_t otherCount = 0;
        uint8_t otherDirection = 0;
        if (store.GetRouteName(other, otherName) != 0 || !otherName.Equals(name)) continue;
        if (store.GetRoutePointCount(other, otherCount) != 0 || otherCount != count) continue;
        if (store.GetRouteDirection(other, otherDirection) != 0 || otherDirection != direction) continue;
        // The costly point comparison runs last, and relies on the equal counts established above.
        if (SameRoutePoints(store, slot, other, count)) return true;
    }
    return false;
}

bool IsDuplicateTrack(int16_t slot)
{
    tDataStore& store = TheDataStore();
    tMutexGuard guard(store.Mutex());
    tString name;
    uint8_t visible = 0;
    int16_t count = 0, limit = 0;
    // A track whose own data cannot be read counts as no duplicate.
    if (store.GetTrackName(slot, name) != 0 || store.GetTrackVisibility(slot, visible) != 0 ||
        store.GetTrackPointCount(slot, count) != 0 || store.GetTrackPointLimit(slot, limit) != 0)
        return false;
    int16_t tracks = 0;
    (void)store.GetTrackCount(tracks);
    tString otherName;
    for (int16_t j = 0; j < tracks; ++j) {
        int16_t other = -1;
        if (store.GetTrackIndexAt(j, other) != 0 || other == slot) continue;
        uint8_t otherVisible = 0;
        int16_t otherCount = 0, otherLimit = 0;
        if (store.GetTrackName(other, otherName) != 0 || !otherName.Equals(name)) continue;
        if (store.GetTrackVisibility(other, otherVisible) != 0 || otherVisible != visible) continue;
        if (store.GetTrackPointCount(other, otherCount) != 0 || otherCount != count) continue;
        if (store.GetTrackPointLimit(other, otherLimit) != 0 || otherLimit != limit) continue;
        if (SameTrackPoints(store, slot, other, count)) return true;
    }
    return false;
}

// ----- progress ---------------------------------------------------------------------

int16_t TransferStageCount(uint16_t mask)
{
    int16_t n = 0;
    // Bits above the four sections are ignored: mask 0x0015 gives 2, for bits 1 and 4.
    for (uint16_t bit = 1; bit <= kTransferTracks; bit = static_cast<uint16_t>(bit << 1))
        if ((mask & bit) != 0) ++n;
    return n;
}

int16_t TransferStageOf(uint16_t mask, uint16_t section)
{
    // section must be a single bit; subtracting 1 leaves all lower bits set. For icons (4) in mask
    // 0x000D, 0x000D & 3 is 1, so the stage is 1.
    return TransferStageCount(static_cast<uint16_t>(mask & (section - 1u)));
}

namespace {

void PostProgress(int16_t id, int16_t total, int16_t stage, int16_t percent, tMailboxHandle reply)
{
    // A mask without sections gives a total of 0, which would divide by zero below.
    if (total <= 0) return;
    // The division rounds down: stage 2 of 4 at 50 percent gives 250 / 4 = 62. Only the last stage
    // at 100 percent reaches 100.
    const int32_t value = (int32_t(stage) * 100 + percent) / total;
    (void)MailboxSend(reply, tSharedRef<tTransferProgressMail>::New(id, static_cast<uint16_t>(value)),
                      kMailCallTimeoutMs);
}

}  // namespace

void PostSaveProgress(int16_t total, int16_t stage, int16_t percent, tMailboxHandle reply)
{
    PostProgress(kTransferSaveProgressId, total, stage, percent, reply);
}

void PostLoadProgress(int16_t total, int16_t stage, int16_t percent, tMailboxHandle reply)
{
    PostProgress(kTransferLoadProgressId, total, stage, percent, reply);
}

// The answer of the send is discarded, so a result that could not be delivered is not reported to
// the caller.
void PostTransferResult(int16_t id, int32_t result, tMailboxHandle reply)
{
    (void)MailboxSend(reply, tSharedRef<tTransferResultMail>::New(id, result), kMailCallTimeoutMs);
}

// ----- cancel marks -------------------------------------------------------------------

namespace {
// Relaxed order is enough for both marks, because each is a lone value and no other data is
// published through it.
std::atomic<uint16_t> gTideMark{0};
std::atomic<uint16_t> gCurrentMark{0};
}  // namespace

void SetTideRequestCancelMark(uint16_t mark)
{
    gTideMark.store(mark, std::memory_order_relaxed);
}

void SetCurrentRequestCancelMark(uint16_t mark)
{
    gCurrentMark.store(mark, std::memory_order_relaxed);
}

uint16_t TideRequestCancelMark()
{
    return gTideMark.load(std::memory_order_relaxed);
}

uint16_t CurrentRequestCancelMark()
{
    return gCurrentMark.load(std::memory_order_relaxed);
}
