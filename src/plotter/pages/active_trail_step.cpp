/*
 * Looks up the active trail's line pattern and colour, then draws straight onto the given surface
 * through a temporary view, either as a segment clipped to the viewport or as a dot.
 */
#include "plotter/pages/active_trail_step.h"

#include "events/trail_recorder.h"
#include "graphics/view.h"
#include "userdata/data_storage_client.h"

bool DrawActiveTrailStep(const tCountedHandle& surface, const tMapViewport& viewport, const tMercatorPoint& from,
                         bool line, const tMercatorPoint& to)
{
    const uint16_t trail = tTrailRecorder::The().GetActiveTrail();
    if (trail == kNoActiveTrail || surface.Object().Get() == nullptr) return false;
    uint16_t pattern = 0xFFFF;
    uint8_t colour = 0;
    if (tDataStorageClient().GetTrackDisplay(static_cast<int16_t>(trail), pattern, colour) != kStoreOk) return false;
    tView v;
    v.SetSurface(surface);
    if (line) {
        tScreenPoint a;
        tScreenPoint b;
        // A step outside the viewport counts as handled, so the result is true although nothing is
        // drawn. False is kept for a missing trail or surface, or for attributes that cannot be
        // read.
        if (!viewport.ClipSegment(from, to, a, b)) return true;
        v.SetColor(0, colour);
        v.SetColor(17, 255);
        // A pattern word of 0xFFFF means a solid line.
        if (pattern != 0xFFFF) v.SetLinePattern(pattern, 16);
        v.DrawShape(a.x, a.y, b.x, b.y, pattern != 0xFFFF ? 6 : 2, true, 0);
    } else {
        tScreenPoint p;
        if (!viewport.WorldToScreenIfNear(from, p)) return true;
        v.SetColor(5, colour);
        v.DrawCircle(p.x, p.y, 3, 3);
    }
    return true;
}
