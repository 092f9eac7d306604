#include "ui/controls/cdi_bar.h"

#include <cstdlib>

#include "graphics/view.h"

namespace {

constexpr int32_t kBarHalfWidth = 4;  // the deviation bar is 9 pixels wide
constexpr int32_t kTickHalfWidth = 1;

}  // namespace

void DrawCdiBar(tView& view, tScreenPoint point, tScreenPoint size, int32_t deviation, int32_t ticks, int32_t spare)
{
    (void)spare;
    const int32_t half = size.x / 2;
    const int32_t top = point.y;
    const int32_t bottom = point.y + size.y - 1;
    const int32_t middle = (top + bottom) / 2;
    const int32_t centre = point.x;
    if (half <= 0 || size.y <= 0) return;

    // The scale: a centre mark over the full height and three ticks of half
    // the height on each side.
    view.SetColorFromScheme(0, 7);
    view.SetColorFromScheme(5, 7);
    view.DrawFrame(centre - kTickHalfWidth, top, centre + kTickHalfWidth, bottom, 0, 0);
    if (ticks != 0) {
        const int32_t tickTop = middle - size.y / 4;
        const int32_t tickBottom = middle + size.y / 4;
        for (int32_t k = 1; k <= 3; ++k) {
            const int32_t dx = half * k / 3;
            for (int32_t side : {-1, 1}) {
                const int32_t tx = centre + side * dx - side * kTickHalfWidth;
                view.DrawFrame(tx - kTickHalfWidth, tickTop, tx + kTickHalfWidth, tickBottom, 0, 0);
            }
        }
    }

    // The bar, or the arrow of its side when it lies beyond the scale.
    view.SetColorFromScheme(0, 8);
    if (std::abs(deviation) <= half - kBarHalfWidth) {
        const int32_t bx = centre + deviation;
        view.DrawFrame(bx - kBarHalfWidth, top, bx + kBarHalfWidth, bottom, 8, 0);
        view.SetColorFromScheme(5, 8);
        view.DrawFrame(bx - kBarHalfWidth + 1, top + 1, bx + kBarHalfWidth - 1, bottom - 1, 0, 0);
    } else if (deviation > 0) {
        view.DrawIcon(centre + half - 12, middle - 8, kCdiArrowRightIcon, false, false);
    } else {
        view.DrawIcon(centre - half + 1, middle - 8, kCdiArrowLeftIcon, false, false);
    }
    view.SetColorFromScheme(5, 6);
}
