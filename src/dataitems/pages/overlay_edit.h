// What the overlay editing pages hand each other: the overlay data page
// (overlay_data_page.h) opens the data information page and the data viewer
// with a bundle of its edit operations, a copy of the edited layout and a
// copy of one box; those pages call back through the bundle for every
// change, so that each change reaches the layout on the display at once.
#pragma once

#include <cstdint>

#include "dataitems/overlay_item.h"
#include "foundation/shared_ref.h"
#include "ui/framework/window.h"

// One edit operation: runs on the page (the overlay data page, or the data
// information page for its own change entry) under that page's window
// mutex. The page reference is the caller's; the entry does not keep it.
using tOverlayEditEntry = void (*)(const tSharedRef<tWindow>& page, const tOverlayItem& box);

struct tOverlayEditCallbacks {
    tSharedRef<tWindow> opener;  // the overlay data page
    tOverlayEditEntry add = nullptr;
    tOverlayEditEntry remove = nullptr;
    tOverlayEditEntry startMove = nullptr;
    tOverlayEditEntry unused = nullptr;
    tOverlayEditEntry replace = nullptr;
    // A copy with a buffer of its own: the opener's boxes move and grow as
    // the entries run, so a shared buffer would be rewritten under the copy.
    tOverlayLayout layout;
    tOverlayItem box;  // the selected box, or a default box for the add row

    // Runs one entry when it is set and there is an opener.
    void Call(tOverlayEditEntry entry, const tOverlayItem& item) const
    {
        if (entry != nullptr && opener) entry(opener, item);
    }
};

// A layout with a buffer of its own holding copies of the boxes (their
// controls shared), the flags, bounds and draw count.
[[nodiscard]] tOverlayLayout CopyOverlayLayout(const tOverlayLayout& layout);

// Where a box lies on the screen, whatever its anchors: left, top, right
// and bottom edges (right = left + width, bottom = top + height).
struct tOverlayBoxEdges {
    int32_t left, top, right, bottom;
};
[[nodiscard]] tOverlayBoxEdges OverlayBoxEdges(const tOverlayItem& box);

// The (1 based) page layout, its current window, the item number that
// window shows and that item's page number, as the user-data store holds
// them, and the overlay layout number they give.
struct tOverlayWindowPlace {
    int32_t pageLayout = 0;
    int32_t window = 0;
    int16_t item = 0;
    int32_t page[2] = {0, 0};
    int16_t position[2] = {0, 0};
    int16_t size[2] = {0, 0};
    tDataItemRef ref;
    int32_t layoutNumber = 0;
};
// pageNumber >= 0 takes that page number in place of the stored item's.
[[nodiscard]] tOverlayWindowPlace ReadOverlayWindowPlace(int32_t pageNumber = -1);

// The overlay item limit of a layout number: none for 8, 16 for 19, else 10.
[[nodiscard]] int32_t OverlayItemLimit(int32_t layoutNumber);

// The name of a value: its own text when it has one, else the item label of
// ref's data id and instance; with frequency the two depth items get their
// frequency (": 200kHz", ": 50kHz") on dual-frequency models.
[[nodiscard]] tString OverlayValueName(const tDataItemValue& value, const tDataItemRef& ref, int32_t language,
                                       bool frequency);

// The size names "Off", "Small", "Medium", "Large", "Enormous" (size index
// 0..4; another index reads as "Off").
[[nodiscard]] tString OverlaySizeName(int32_t size, int32_t language);

// The control as its class T when its kind is kind; null otherwise.
template <class T>
[[nodiscard]] T* ControlAs(tControl* c, int32_t kind)
{
    return c != nullptr && c->ClassKind() == kind ? static_cast<T*>(c) : nullptr;
}
