/*
 * Sets or removes the bounding shape of an SDL window through the X Shape extension. Both public
 * functions first go through X11Window, which yields the native handles only on an X11 display
 * with that extension. They use SDL's own display connection and flush it, so the change does not
 * wait in Xlib's buffer.
 */
#include "platform/sdl_window_shape.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <climits>
#include <vector>

namespace {

bool X11Window(SDL_Window* window, Display*& display, ::Window& xwindow)
{
    if (!window)
        return false;
    SDL_SysWMinfo info;
    // SDL reads this version to know the layout of info, so it must be filled in before the call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    display = info.info.x11.display;
    xwindow = info.info.x11.window;
    int eventBase = 0, errorBase = 0;
    return display && XShapeQueryExtension(display, &eventBase, &errorBase);
}

bool Fits16(int v)
{
    return v >= SHRT_MIN && v <= SHRT_MAX;
}

} // namespace

bool HostSetWindowShape(SDL_Window* window, const tHostShapeRect* rects, std::size_t count)
{
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!X11Window(window, display, xwindow))
        return false;
    std::vector<XRectangle> xrects;
    xrects.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const tHostShapeRect& r = rects[i];
        // XRectangle holds 16-bit fields, so values are checked before the casts: a width of 65535
        // passes, 65536 would become 0. One bad rectangle refuses the whole list before the window
        // is touched.
        if (!Fits16(r.x) || !Fits16(r.y) || r.width <= 0 || r.height <= 0 || r.width > USHRT_MAX ||
            r.height > USHRT_MAX)
            return false;
        xrects.push_back(XRectangle{static_cast<short>(r.x), static_cast<short>(r.y),
                                    static_cast<unsigned short>(r.width),
                                    static_cast<unsigned short>(r.height)});
    }
    // The rectangles come row by row, left to right, one pixel high: YX-banded.
    XShapeCombineRectangles(display, xwindow, ShapeBounding, 0, 0, xrects.data(),
                            static_cast<int>(xrects.size()), ShapeSet, YXBanded);
    XFlush(display);
    return true;
}

bool HostClearWindowShape(SDL_Window* window)
{
    Display* display = nullptr;
    ::Window xwindow = 0;
    if (!X11Window(window, display, xwindow))
        return false;
    // A mask of None with ShapeSet drops the shape altogether, which brings back the default
    // rectangle.
    XShapeCombineMask(display, xwindow, ShapeBounding, 0, 0, None, ShapeSet);
    XFlush(display);
    return true;
}
