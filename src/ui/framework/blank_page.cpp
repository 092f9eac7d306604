/*
 * Paints a window that has no controls as two nested frames clipped to the window, or nothing
 * without a view.
 */
#include "ui/framework/blank_page.h"

#include "graphics/view.h"

tBlankPage::tBlankPage(const tPageArgs& args)
    : tWindow(args, args.position, args.size, 0)
{
}

void tBlankPage::Paint()
{
    if (!view) return;
    view->SetClipRect(tClipRect{x, y, right, bottom});
    view->DrawFrame(x, y, right, bottom, 4, 0);
    view->SetFillPattern(1);
    view->DrawFrame(x + 2, y + 2, right - 2, bottom - 2, 13, 0);
}
