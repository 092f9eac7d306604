// Window shapes for the bezel window: the X11 stand-in for a window region.
#pragma once

#include <cstddef>

struct SDL_Window;

// One opaque rectangle of a window shape, in window client coordinates.
struct tHostShapeRect {
    int x, y, width, height;
};

// Limits the visible and clickable part of window to the union of rects.
// Returns false when the window system offers no shapes (the window then stays
// rectangular) or a rectangle lies beyond 16-bit coordinates.
bool HostSetWindowShape(SDL_Window* window, const tHostShapeRect* rects, std::size_t count);

// Makes window rectangular again. Returns false when shapes are not offered.
bool HostClearWindowShape(SDL_Window* window);
