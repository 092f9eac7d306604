// Trail simplification (see trail_simplify.h).
#include "userdata/trail_simplify.h"

#include <cstdlib>

#include "foundation/math_util.h"
#include "kernel/service_registry.h"
#include "foundation/map_coordinates.h"
#include "userdata/data_store.h"

// Reduces a recorded track to a polyline through some of its own points and posts the result as a
// mail. SimplifyTrail reads the track from the store, gives SimplifyPoints a fresh array of
// kTrailCandidateRoom points to fill, and sends that array on in a tTrailPointsReply.
// SimplifyPoints builds each pass in a local candidate array, measuring points against a chord
// with Deviation, and copies the pass to the output once it has fitted.
tTrailPointsReply::tTrailPointsReply(uint16_t tag, int16_t count, tSharedRef<tMercatorPoint> points)
    : tMail(kServiceDataSearch, kTrailPointsReplyId), tag(tag), count(count), points(std::move(points))
{
}

namespace {

// How far p strays from the chord a -> e: the north-south offset from the
// chord, or the east-west one when the chord is steep.
int64_t Deviation(const tMercatorPoint& a, const tMercatorPoint& e, const tMercatorPoint& p)
{
    // A chord with no east-west extent gets the slope 1e10 instead of a division by zero, which
    // sends it to the steep case below.
    const double m = e.x == a.x ? 1e10 : double(int64_t{e.y} - a.y) / double(int64_t{e.x} - a.x);
    const int64_t dy = int64_t{e.y} - p.y;
    const int64_t dx = WrapMercatorX(static_cast<int32_t>(int64_t{e.x} - p.x));
    if (std::abs(m) > 1.0) return std::llabs(static_cast<int64_t>(double(dy) * (1.0 / m)) - dx);
    // From a (x 0, y 0) to e (100, 50) the slope is 0.5; for p (50, 40) dx is 50 and dy is 10, so
    // the result is 25 - 10 = 15.
    return std::llabs(static_cast<int64_t>(double(dx) * m) - dy);
}

}  // namespace

int16_t SimplifyPoints(const tMercatorPoint* p, int32_t n, tMercatorPoint* out)
{
    if (p == nullptr || n <= 0) return 0;
    // Mercator lengths grow by 1/cos(latitude), so at 60 degrees the 50 and 20 become 100 and 40.
    const double cosine = CachedCos(MercatorToLatLon(p[0]).latitude);
    const int64_t nearby = static_cast<int64_t>(50.0 / cosine);
    const int64_t minimum = static_cast<int64_t>(20.0 / cosine);
    int64_t tolerance = -1;

    out[0] = p[0];
    out[1] = p[n - 1];
    int16_t best = 2;
    tMercatorPoint candidate[kTrailCandidateRoom];
    for (;;) {
        int32_t held = 1;
        candidate[0] = p[0];
        int32_t anchor = 0;
        int64_t kept = 0;
        bool abandoned = false;
        while (anchor < n - 1 && !abandoned) {
            int32_t end = n - 1;
            for (;;) {
                int64_t largest = -1;
                int32_t farthest = anchor;
                for (int32_t k = end - 1; k >= anchor; --k) {
                    const int64_t d = Deviation(p[anchor], p[end], p[k]);
                    // On equal deviations the point nearer the anchor wins; on a straight stretch
                    // that is the anchor itself, which ends the splitting.
                    if (d >= largest) {
                        largest = d;
                        farthest = k;
                    }
                }
                if (tolerance < 0) tolerance = (largest >> 1) > minimum ? largest >> 1 : minimum;
                const bool far = std::llabs(int64_t{p[farthest].y} - p[anchor].y) >= nearby ||
                                 std::llabs(int64_t{p[farthest].x} - p[anchor].x) >= nearby;
                if (largest > tolerance && farthest != anchor && far) {
                    end = farthest;
                    continue;
                }
                if (largest < tolerance && largest > kept) kept = largest;
                if (held == kTrailCandidateRoom) {
                    abandoned = true;
                    break;
                }
                candidate[held] = {p[end].y, WrapMercatorX(p[end].x)};
                ++held;
                anchor = end;
                break;
            }
        }
        if (abandoned || held == kTrailCandidateRoom) return best;
        for (int32_t i = 0; i < held; ++i) out[i] = candidate[i];
        best = static_cast<int16_t>(held);
        if (kept <= minimum || best >= 20) return best;
        // The new tolerance is below the largest deviation kept, so the passes come to an end.
        // With a minimum of 20, kept 100 gives 50, but kept 70 gives 20.
        tolerance = kept / 2 >= 2 * minimum ? kept / 2 : minimum;
    }
}

void SimplifyTrail(uint16_t tag, uint16_t slot, tMailboxHandle reply)
{
    tDataStore& store = TheDataStore();
    int16_t count = 0;
    tPointList track;
    // A track that cannot be read counts as empty, so the requester still gets a reply, with count
    // 0.
    if (store.GetTrackPointCount(static_cast<int16_t>(slot), count) != 0 ||
        store.GetTrackPoints(static_cast<int16_t>(slot), 0, count, track) != 0)
        count = 0;
    tSharedRef<tMercatorPoint> points;
    int16_t simplified = 0;
    if (count > 0) {
        points = tSharedRef<tMercatorPoint>::NewArray(kTrailCandidateRoom);
        if (points != nullptr) simplified = SimplifyPoints(track.points.Get(), count, points.Get());
        if (simplified == 0) points = {};
    }
    (void)MailboxSend(reply, tSharedRef<tTrailPointsReply>::New(tag, simplified, points), kMailCallTimeoutMs);
}
