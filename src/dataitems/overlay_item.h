// Overlay boxes: the small data boxes that display pages lay over their
// picture (a number with unit and label, a position in two lines, a steer
// arrow, a dial or bar gauge, a pair of trim-tab bars), the layouts that
// group the boxes of one screen arrangement, their stream form and their
// record (group 84, entry = layout number), the layout number of a screen
// arrangement, the built-in default layouts and the built-in gauge styles.
//
// Drawing and automatic placement are in overlay_draw.h.
#pragma once

#include <cstdint>

#include "foundation/data_item_ref.h"
#include "dataitems/data_item_text.h"
#include "foundation/shared_ref.h"
#include "foundation/string.h"
#include "ui/controls/dial_gauge.h"

class tBufferedStream;
class tControl;

inline constexpr int32_t kOverlayLayoutGroup = 84;  // record group of the layouts
inline constexpr int32_t kOverlayLayoutCount = 24;  // layout numbers 0..23
inline constexpr int32_t kOverlayMaxStoredItems = 99;
inline constexpr int32_t kOverlaySizeCount = 5;     // size indexes 0 ("Off") .. 4 ("Enormous")

// What a box shows.
enum eOverlayDisplayKind : int32_t {
    kOverlayDigital = 0,
    kOverlayDial = 1,
    kOverlayBar = 2,
};

// One box.
struct tOverlayItem {
    tDataItemRef ref;                    // {{-1, 255}, 103, 0}
    int32_t size = 0;                    // 0..4; 0 hides the box
    int32_t displayKind = kOverlayDigital;
    tOverlayItemText texts;
    // x is the left edge, or the right edge when right-anchored; y the top
    // edge, or the bottom edge when bottom-anchored. Dial and bar boxes are
    // placed and moved by their centre.
    int16_t x = 0;
    int16_t y = 0;
    int16_t width = 0;
    int16_t height = 0;
    int32_t valueFont = 0;               // 0: the font comes from the size
    uint8_t origin = 0;                  // 1 in built-in default boxes; not stored
    uint8_t hideWhenInvalid = 0;
    uint8_t showLabel = 0;
    uint8_t frame = 0;
    uint8_t moved = 0;                   // placed by the user
    uint8_t rightAnchored = 0;
    uint8_t bottomAnchored = 0;
    uint8_t centred = 0;
    uint8_t moving = 0;                  // the user is moving it now
    tGaugeStyle gaugeStyle;
    tSharedRef<tControl> control;        // dial or bar control; none for text boxes

    // The default box (no item, size 0, text kind, no control).
    tOverlayItem() = default;
    // A box for a data item. A Trim Tabs box always shows as a bar. Its gauge
    // style comes from the template GaugeStyleForItem(1, data id), when that
    // names one. Position and size 0, not moved.
    tOverlayItem(const tDataItemRef& item, int32_t sizeIndex, int32_t kind, bool hideInvalid, bool label,
                 bool framed, uint8_t originFlag);

    [[nodiscard]] bool IsGauge() const { return displayKind == kOverlayDial || displayKind == kOverlayBar; }
};

// A growable array of boxes. Copies share the buffer (count and capacity are
// copied); growing moves the boxes into a new buffer.
class tOverlayItemArray {
public:
    [[nodiscard]] int32_t Count() const { return mCount; }
    [[nodiscard]] int32_t Capacity() const { return mCapacity; }
    // Box i; i must lie below the count.
    [[nodiscard]] tOverlayItem& At(int32_t i) const { return mItems[i]; }

    // A new buffer of n default boxes holding copies of the existing ones.
    // False (nothing changed) when memory ran out.
    bool Reserve(int32_t n);
    // Appends a copy, growing to count + count / 2 + 1 when full.
    bool Push(const tOverlayItem& item);
    // Box i, growing the array to i + 1 boxes when needed (i >= 0).
    tOverlayItem* AtGrow(int32_t i);
    // Later boxes move down one place.
    void RemoveAt(int32_t i);
    void Clear();

private:
    int32_t mCount = 0;
    int32_t mCapacity = 0;
    tSharedRef<tOverlayItem> mItems;
};

// The boxes of one screen arrangement.
struct tOverlayLayout {
    tOverlayItemArray items;
    // Flag n: the automatic water-temperature box was added to layout n.
    uint8_t waterBoxAdded[kOverlayLayoutCount] = {};
    // The area boxes are placed and moved in (set by the owning page).
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 639;
    int16_t bottom = 479;
    int32_t drawCount = 0;  // draws since the layout was loaded
};

// Whether a box is being moved by the user now (set by the overlay data page).
extern uint8_t OverlayMoveActive;
// The layout of the display page on screen: each display page that shows
// overlays points it at its own layout (and sets the layout's move bounds to
// its window) and clears it when it goes; null while none does. The overlay
// data page edits it.
extern tOverlayLayout* ActiveOverlayLayout;
// Makes `layout` the active one, with the window rectangle as the bounds its
// boxes are placed and moved in (a page calls it when its menu opens).
void SetCurrentOverlayLayout(tOverlayLayout& layout, int16_t left, int16_t top, int16_t right, int16_t bottom);
// Whether the current draw shows invalid values; recomputed by each layout
// draw, set to 1 whenever a layout is loaded.
extern uint8_t OverlayShowInvalid;

// ---- gauge styles --------------------------------------------------------------

inline constexpr int32_t kGaugeTemplateCount = 13;
inline constexpr int32_t kNoGaugeTemplate = 14;

// One built-in gauge style, as stored in the template table.
struct tGaugeStyleTemplate {
    const char* name;
    const char* unit;
    int32_t minAngle, maxAngle;
    int32_t minimum, maximum;
    int32_t minorStep, majorStep;
    int32_t flag, barKind, scaleKind;
    int32_t extra;
    uint8_t colours[12];
    int32_t zones[2][6];
    int32_t final[3];
};

// The 13 templates, numbered 0 to 12.
extern const tGaugeStyleTemplate GaugeStyleTemplates[kGaugeTemplateCount];

// The template number for a box of display kind `kind` showing data id `id`;
// kNoGaugeTemplate (14) for items that are never shown as a gauge.
[[nodiscard]] int32_t GaugeStyleForItem(int32_t kind, int32_t id);
// The gauge style built from template n (0..12); the default style otherwise.
[[nodiscard]] tGaugeStyle GaugeStyleFromTemplate(int32_t n);

// ---- stream forms ----------------------------------------------------------------

// A box: reference (i32 source id, i32 address, i16 data id, i8 instance),
// i16 size, i16 kind, bool hide-when-invalid, bool show label, i16 x, i16 y,
// bool moved, i16 width, i16 height, bool frame, the gauge style. Texts,
// anchors, centring, origin, moving, value-font override and control are not
// stored.
void WriteOverlayItem(tBufferedStream& stream, const tOverlayItem& item);
// Reads into item, which should be a default box. A size outside 0..4 or a
// kind outside 0..2 reads as 0; a negative data id reads as no item.
void ReadOverlayItem(tBufferedStream& stream, tOverlayItem& item);
// A layout: i16 count, the boxes, then the 24 flags (one bool each).
void WriteOverlayLayout(tBufferedStream& stream, const tOverlayLayout& layout);
// A count outside 1..99 gives an empty layout with every flag clear, and
// nothing further is read. A stream that runs out keeps the boxes read whole.
void ReadOverlayLayout(tBufferedStream& stream, tOverlayLayout& layout);

// ---- layout numbers, defaults, records -----------------------------------------

// The layout number (0..23) of a window of a page layout showing `pageId`;
// variant is the page manager's variant byte.
[[nodiscard]] int32_t OverlayItemStyle(int32_t pageLayout, int32_t window, int32_t pageId, bool variant);

// Fills the built-in boxes of a layout number into an empty layout and adds
// the water-temperature box where the layout wants one and `water` names an
// item.
void FillDefaultOverlayLayout(int32_t number, const tDataItemRef& water, tOverlayLayout& layout);
// Removes the boxes of data ids 0..30 (GPS, navigation, trip and time items),
// keeping the order of the others.
void RemoveGpsOverlayItems(tOverlayLayout& layout);

// Stores the layout as record (84, number). The store's status is returned
// for the caller's log; pages do not act on it.
int32_t SaveOverlayLayout(int32_t number, const tOverlayLayout& layout);
// Reads record (84, number), or builds the defaults when there is none; drops
// GPS items when the page settings ask; sets OverlayShowInvalid and clears
// OverlayMoveActive. The defaults are not written back.
tOverlayLayout LoadOverlayLayout(int32_t number);
