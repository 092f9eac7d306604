// Trail simplification: a recorded track reduced to a short polyline of at
// most 29 points that follows its shape, for making a route from a trail.
//
// The polyline is built anchor by anchor: from each anchor the segment runs
// to the farthest point whose in-between points all stay within the
// tolerance of the chord (a point that strays further splits the segment,
// unless it lies within 50 m on the ground of the anchor). The first pass
// takes half the largest deviation as its tolerance; while the result has
// fewer than 20 points, passes with a smaller tolerance refine it, down to
// 20 m on the ground. A pass that would need 30 points is given up and the
// previous result stands.
#pragma once

#include <cstdint>

#include "foundation/shared_ref.h"
#include "kernel/mail.h"
#include "foundation/map_coordinates.h"

inline constexpr int16_t kTrailPointsReplyId = 21;
// Room of a pass's polyline; a result holds at most one point fewer.
inline constexpr int32_t kTrailCandidateRoom = 30;

// Reply 21 (service 5): the requester's tag, the point count and the points
// (none when the count is 0).
class tTrailPointsReply final : public tMail {
public:
    tTrailPointsReply(uint16_t tag, int16_t count, tSharedRef<tMercatorPoint> points);
    uint16_t tag;
    int16_t count;
    tSharedRef<tMercatorPoint> points;
};

// Simplifies count points into out (room for kTrailCandidateRoom points):
// the number of points written, 0 for no points.
int16_t SimplifyPoints(const tMercatorPoint* points, int32_t count, tMercatorPoint* out);

// Request 20: reads the track in slot from the store, simplifies it and
// posts reply 21 with the tag to reply. Nothing in the store changes.
void SimplifyTrail(uint16_t tag, uint16_t slot, tMailboxHandle reply);
