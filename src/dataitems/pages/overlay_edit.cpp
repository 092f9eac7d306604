/*
 * Holds the helpers shared by the overlay editing pages: copying a layout, finding a box's edges,
 * looking up the current window's layout number and naming values and sizes. They keep no state
 * between calls.
 */
#include "dataitems/pages/overlay_edit.h"

#include <algorithm>
#include <iterator>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_text.h"
#include "host/product_model.h"
#include "ui/framework/language_text.h"
#include "userdata/data_storage_client.h"

namespace {

// The position in this table is the size index kept in a box, so reordering the names would
// relabel existing sizes.
constexpr tLanguageText kSizeNames[kOverlaySizeCount] = {
    {{"Off"}}, {{"Small"}}, {{"Medium"}}, {{"Large"}}, {{"Enormous"}},
};
constexpr tLanguageText k200kHz = {{": 200kHz"}};
constexpr tLanguageText k50kHz = {{": 50kHz"}};

}  // namespace

// Pushes the boxes one by one to fill a separate buffer. Fields are copied by name, so a field
// added to tOverlayLayout must be added here too.
tOverlayLayout CopyOverlayLayout(const tOverlayLayout& layout)
{
    tOverlayLayout copy;
    for (int32_t i = 0; i < layout.items.Count(); ++i) (void)copy.items.Push(layout.items.At(i));
    std::copy(std::begin(layout.waterBoxAdded), std::end(layout.waterBoxAdded), std::begin(copy.waterBoxAdded));
    copy.left = layout.left;
    copy.top = layout.top;
    copy.right = layout.right;
    copy.bottom = layout.bottom;
    copy.drawCount = layout.drawCount;
    return copy;
}

tOverlayBoxEdges OverlayBoxEdges(const tOverlayItem& box)
{
    // An anchored box keeps its far edge in x or y: x 600 with width 100 gives left 500 and right
    // 600.
    const int32_t left = box.rightAnchored != 0 ? box.x - box.width : box.x;
    const int32_t top = box.bottomAnchored != 0 ? box.y - box.height : box.y;
    return {left, top, left + box.width, top + box.height};
}

// Each read supplies the keys for the next, from page layout to window to item to page, so the
// order matters. The layout number comes last because it needs all of these results.
tOverlayWindowPlace ReadOverlayWindowPlace(int32_t pageNumber)
{
    tOverlayWindowPlace place;
    tDataStorageClient store;
    (void)store.GetCurrentPageLayout(place.pageLayout);
    (void)store.GetLayoutActiveWindow(place.pageLayout, place.window);
    (void)store.GetWindowSelectedItem(place.pageLayout, place.window, place.item);
    (void)store.GetWindowItem(place.pageLayout, place.window, place.item, place.page, place.position, place.size,
                              place.ref);
    // No store keeps the page manager's variant byte; it reads as clear.
    place.layoutNumber = OverlayItemStyle(place.pageLayout, place.window, pageNumber >= 0 ? pageNumber : place.page[1],
                                          false);
    return place;
}

int32_t OverlayItemLimit(int32_t layoutNumber)
{
    switch (layoutNumber) {
    case 8: return 0;
    case 19: return 16;
    default: return 10;
    }
}

tString OverlayValueName(const tDataItemValue& value, const tDataItemRef& ref, int32_t language, bool frequency)
{
    // A nonzero flag selects the value's own text.
    tString name = value.flag != 0 ? value.text : DataItemLabelText(ref.dataId, ref.instance, language);
    if (frequency && GetModelFeature2() > 1) {
        // The suffix also follows a user's own text. Callers that put the name into an editable
        // field pass false, so that the suffix is not stored as part of the caption.
        if (ref.dataId == kItemDepth) name.Append(LanguageText(&k200kHz, language));
        if (ref.dataId == kItemDepth2) name.Append(LanguageText(&k50kHz, language));
    }
    return name;
}

tString OverlaySizeName(int32_t size, int32_t language)
{
    return LanguageText(&kSizeNames[size >= 0 && size < kOverlaySizeCount ? size : 0], language);
}
