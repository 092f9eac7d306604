// One step of the active trail drawn into a finished map picture between
// pictures, so that the line being recorded grows while the boat moves.
#pragma once

#include "foundation/counted_handle.h"
#include "foundation/map_coordinates.h"
#include "position/viewport/map_viewport.h"

// Draws into `surface` (the picture of `viewport`) with the active trail's
// display attributes: the segment from `from` to `to` when `line` is set, else
// a dot of radius 3 at `from`. False when there is no active trail or its
// attributes cannot be read; nothing is drawn then.
bool DrawActiveTrailStep(const tCountedHandle& surface, const tMapViewport& viewport, const tMercatorPoint& from,
                         bool line, const tMercatorPoint& to);
