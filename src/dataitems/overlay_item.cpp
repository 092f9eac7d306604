/*
 * Holds the overlay boxes of a page layout: the growable array that stores them, the gauge style a
 * box starts with, and the stream form in which a layout is kept as a record. Loading reads the
 * record for a layout number, or builds default boxes when the store does not return one, then may
 * drop the items with ids 0 to 30. A new box takes its gauge style from a template chosen by the
 * unit of its data item. The write and read functions mirror each other field by field, so a
 * change to one needs the same change in the other. The current layout and two display switches
 * are globals, and loading resets the switches.
 */
#include "dataitems/overlay_item.h"

#include <algorithm>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_store.h"
#include "dataitems/overlay_sources.h"
#include "foundation/streams.h"
#include "ui/controls/control.h"
#include "userdata/data_storage_client.h"

// Loading any layout sets this back to 0, so a move in progress does not carry over to the newly
// loaded layout.
uint8_t OverlayMoveActive = 0;
uint8_t OverlayShowInvalid = 1;
// Not owned: it holds the address of the layout last given to SetCurrentOverlayLayout, so that
// layout must stay alive and in place while the pointer is in use.
tOverlayLayout* ActiveOverlayLayout = nullptr;

// The four edges live only in memory. They are not part of the stored record, so a freshly loaded
// layout needs this call before its area is known.
void SetCurrentOverlayLayout(tOverlayLayout& layout, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
    ActiveOverlayLayout = &layout;
    layout.left = left;
    layout.top = top;
    layout.right = right;
    layout.bottom = bottom;
}


// ---- gauge styles --------------------------------------------------------------

// name, unit, angles at minimum and maximum, minimum, maximum, minor and major
// step, flag, bar kind, scale kind, extra word, colour bytes, zone records,
// final words.
const tGaugeStyleTemplate GaugeStyleTemplates[kGaugeTemplateCount] = {
    {"", "", 230, 130, 0, 100, 2, 10, 0, 0, 0, 0, {1, 1, 1, 1, 1, 1}, {{}, {}}, {4, 1, 1}},
    {"", "mph", 230, 130, 0, 60, 2, 10, 0, 0, 0, 0, {1, 1, 1, 1, 1, 1}, {{}, {}}, {4, 1, 1}},
    {"", "", 0, 360, 0, 12000, 200, 1000, 0, 0, 0, 0, {1, 1, 1, 1, 1, 1}, {{}, {}}, {4, 1, 1}},
    {"", "", 0, 360, 0, 360, 5, 45, 0, 0, 4, 0, {1, 1, 1, 1, 1, 1}, {{}, {0, 0, 0, 0, 0, 100}}, {4, 1, 1}},
    {"Voltage", "", 280, 80, 10, 20, 1, 2, 0, 0, 0, 0, {1, 1, 1, 1, 1, 1},
     {{11, 10, 0, 18, 19, 0}, {12, 11, 0, 19, 20, 0}}, {4, 1, 1}},
    {"Depth", "", 230, 130, 0, 100, 5, 10, 0, 0, 0, 0, {1, 1, 1},
     {{5, 0, 0, 90, 95, 0}, {10, 5, 0, 95, 100, 0}}, {4, 1, 1}},
    {"RPM", "", 230, 130, 0, 6000, 200, 1000, 0, 0, 0, 0, {1, 1, 1, 1, 1, 1},
     {{4000, 5000, 0, 0, 0, 0}, {5000, 6000, 0, 0, 0, 0}}, {4, 1, 1}},
    {"Fuel", "", 280, 80, 0, 40, 5, 10, 1, 0, 0, 0, {1, 1, 1, 1, 1, 1},
     {{20, 30, 0, 0, 0, 0}, {30, 40, 0, 0, 0, 0}}, {4, 1, 1}},
    {"Pressure", "psi", 280, 80, 0, 20, 2, 4, 0, 0, 0, 0, {1, 1, 1, 1, 1, 1}, {{}, {}}, {4, 1, 1}},
    {"Temp", "", 230, 130, 0, 100, 5, 25, 0, 0, 0, 0, {1, 1, 1, 1, 1, 1}, {{}, {}}, {4, 1, 1}},
    {"", "gal/hr", 230, 130, 0, 100, 2, 10, 0, 0, 0, 0, {1, 1, 1, 1, 1, 1}, {{}, {}}, {4, 1, 1}},
    {"", "", 0, 0, 0, 100, 1, 10, 0, 2, 0, 0, {}, {{}, {}}, {1, 1, 1}},
    {"", "", 230, 130, 0, 100, 2, 10, 0, 1, 0, 0, {1, 1, 1, 1, 1, 1}, {{}, {}}, {4, 1, 1}},
};

// Picks a template index by the unit of the item, not by its id, so items sharing a unit share a
// look; voltage and current both get 4. The bar test comes first, so a bar gets a template even
// for units that have no dial, such as dates. Units not listed fall to 0, the plain 0 to 100 dial.
int32_t GaugeStyleForItem(int32_t kind, int32_t id)
{
    const uint32_t unit = DataItemUnitKind(id);
    if (kind == kOverlayBar) return unit == kUnitTrim ? 11 : 12;
    switch (unit) {
    case kUnitSpeed: return 1;
    case kUnitClockTime: return 2;
    case kUnitDirection: return 3;
    case kUnitVoltage:
    case kUnitCurrent: return 4;
    case kUnitDepth: return 5;
    case kUnitEngineSpeed: return 6;
    case kUnitPressure: return 8;
    case kUnitTemperature: return 9;
    case kUnitFlowRate: return 10;
    case kUnitTrim: return 11;
    case kUnitDistance:
    case kUnitShortDistance:
    case kUnitDate:
    case kUnitSpecial:
    case kUnitNoItem: return kNoGaugeTemplate;
    default: return 0;
    }
}

// The template's words on the dial control's style: the first colour byte
// draws the round face; the scale kind (or, when that is 0, the flag) picks
// the letter labels (4: N E S W on the compass, 1: E and F on the fuel
// gauge); the bar kind is the needle or bar look; the extra word the digital
// window; the first two final words the colour preset and the text side. Each
// zone record holds two (start, end, spare) triples, the lower and the upper
// band; record 1 gives the caution colour, record 2 the warning colour.
tGaugeStyle GaugeStyleFromTemplate(int32_t n)
{
    tGaugeStyle style;
    // An index outside the table, which may include a "no template" value, gives back the
    // default-constructed style instead of reading past the array.
    if (n < 0 || n >= kGaugeTemplateCount) return style;
    const tGaugeStyleTemplate& t = GaugeStyleTemplates[n];
    style.type = n;
    style.name = tString(t.name);
    style.unit = tString(t.unit);
    style.startAngle = t.minAngle;
    style.endAngle = t.maxAngle;
    style.minimum = t.minimum;
    style.maximum = t.maximum;
    style.minorStep = t.minorStep;
    style.majorStep = t.majorStep;
    style.roundFace = t.colours[0];
    style.scaleShown = 1;
    style.letterLabels = t.scaleKind != 0 ? t.scaleKind : t.flag;
    style.needleKind = t.barKind;
    style.digitalWindow = t.extra;
    style.colourPreset = t.final[0];
    style.textSide = t.final[1];
    for (int32_t record = 0; record < 2; ++record) {
        for (int32_t band = 0; band < 2; ++band) {
            const int32_t a = t.zones[record][band * 3];
            const int32_t b = t.zones[record][band * 3 + 1];
            // The indices swap places: the table is ordered by record and then band, the style by
            // band and then record. Slot 0 of each band is not written here. For the voltage
            // template, record 0 {11, 10, 0, 18, 19, 0} fills zones[0][1] with 10 to 11 and
            // zones[1][1] with 18 to 19.
            tGaugeZone& zone = style.zones[band][record + 1];
            // Lower bands are listed with the larger number first in some templates, such as 5, 0
            // for depth, so the pair is put in ascending order here.
            zone.start = std::min(a, b);
            zone.end = std::max(a, b);
            // An empty pair, 0 and 0, has start equal to end and is switched off. The spare third
            // number plays no part in this.
            zone.enabled = zone.start < zone.end ? 1 : 0;
        }
    }
    return style;
}

// ---- boxes ---------------------------------------------------------------------

tOverlayItem::tOverlayItem(const tDataItemRef& item, int32_t sizeIndex, int32_t kind, bool hideInvalid, bool label,
                           bool framed, uint8_t originFlag)
    : ref(item), size(sizeIndex), displayKind(item.dataId == kItemTrimTabs ? kOverlayBar : kind), origin(originFlag),
      hideWhenInvalid(hideInvalid ? 1 : 0), showLabel(label ? 1 : 0), frame(framed ? 1 : 0)
{
    // The dial template is used whatever kind the box shows, so a digital box already carries a
    // fitting style. Items without a dial template keep the default style.
    const int32_t n = GaugeStyleForItem(kOverlayDial, item.dataId);
    if (n != kNoGaugeTemplate) gaugeStyle = GaugeStyleFromTemplate(n);
}

// Replaces the storage with an array of n slots. If the allocation fails the old array and its
// count are untouched; if n is below the count, the boxes past n are dropped. Pointers obtained
// earlier from AtGrow do not refer to the new array.
bool tOverlayItemArray::Reserve(int32_t n)
{
    tSharedRef<tOverlayItem> bigger = tSharedRef<tOverlayItem>::NewArray(n);
    if (!bigger) return false;
    const int32_t keep = std::min(mCount, n);
    for (int32_t i = 0; i < keep; ++i) bigger[i] = mItems[i];
    mItems = std::move(bigger);
    mCapacity = n;
    mCount = keep;
    return true;
}

bool tOverlayItemArray::Push(const tOverlayItem& item)
{
    // Grows by about half, so repeated pushes copy the boxes less and less often: the capacity
    // goes 0, 1, 2, 4, 7, 11. The extra 1 makes growth work from an empty array.
    if (mCount >= mCapacity && !Reserve(mCount + mCount / 2 + 1)) return false;
    mItems[mCount] = item;
    ++mCount;
    return true;
}

// Returns the slot at i, extending the array when i lies past the end. The result is null for a
// negative index or when memory runs out, so callers must check it.
tOverlayItem* tOverlayItemArray::AtGrow(int32_t i)
{
    if (i < 0) return nullptr;
    if (i >= mCount) {
        if (i >= mCapacity && !Reserve(i + i / 2 + 2)) return nullptr;
        // Every slot up to i now counts as a box, including those skipped over. With 2 boxes,
        // asking for index 5 makes the count 6.
        mCount = i + 1;
    }
    return &mItems[i];
}

void tOverlayItemArray::RemoveAt(int32_t i)
{
    if (i < 0 || i >= mCount) return;
    for (int32_t k = i; k + 1 < mCount; ++k) mItems[k] = mItems[k + 1];
    // The last box has been copied one place down, so its old slot is reset. Otherwise a later
    // AtGrow could bring the stale copy back into the count.
    mItems[mCount - 1] = tOverlayItem();
    --mCount;
}

// Gives up the storage as well as the boxes, so the next Push allocates again.
void tOverlayItemArray::Clear()
{
    mItems.Reset();
    mCount = 0;
    mCapacity = 0;
}

// ---- stream forms ----------------------------------------------------------------

void WriteOverlayItem(tBufferedStream& stream, const tOverlayItem& item)
{
    // The order and width of these fields are the record format. The origin flag is not among
    // them, so a box read back has the default origin.
    WriteDataItemRef(stream, item.ref);
    stream.WriteI16(static_cast<int16_t>(item.size)).WriteI16(static_cast<int16_t>(item.displayKind));
    stream.WriteBool(item.hideWhenInvalid != 0).WriteBool(item.showLabel != 0);
    stream.WriteI16(item.x).WriteI16(item.y).WriteBool(item.moved != 0);
    stream.WriteI16(item.width).WriteI16(item.height).WriteBool(item.frame != 0);
    item.gaugeStyle.Write(stream);
}

void ReadOverlayItem(tBufferedStream& stream, tOverlayItem& item)
{
    (void)ReadDataItemRef(stream, item.ref);
    // A negative id from a damaged record names no item.
    if (item.ref.dataId < 0) item.ref.dataId = kNoDataItem;

    int16_t size = 0;
    int16_t kind = 0;
    stream.ReadI16(size).ReadI16(kind);
    // Both index tables (fonts and gauge diameters by size, controls by
    // kind): out of range reads as 0.
    item.size = size >= 0 && size < kOverlaySizeCount ? size : 0;
    item.displayKind = kind >= kOverlayDigital && kind <= kOverlayBar ? int32_t{kind} : int32_t{kOverlayDigital};

    bool hide = false, label = false, moved = false, frame = false;
    stream.ReadBool(hide).ReadBool(label);
    // Position and size go straight into the box without a range check, unlike the size index and
    // display kind above.
    stream.ReadI16(item.x).ReadI16(item.y).ReadBool(moved);
    stream.ReadI16(item.width).ReadI16(item.height).ReadBool(frame);
    item.hideWhenInvalid = hide ? 1 : 0;
    item.showLabel = label ? 1 : 0;
    item.moved = moved ? 1 : 0;
    item.frame = frame ? 1 : 0;
    (void)item.gaugeStyle.Read(stream);
}

void WriteOverlayLayout(tBufferedStream& stream, const tOverlayLayout& layout)
{
    const int32_t count = layout.items.Count();
    stream.WriteI16(static_cast<int16_t>(count));
    for (int32_t i = 0; i < count; ++i) WriteOverlayItem(stream, layout.items.At(i));
    for (uint8_t flag : layout.waterBoxAdded) stream.WriteBool(flag != 0);
}

void ReadOverlayLayout(tBufferedStream& stream, tOverlayLayout& layout)
{
    // Emptied before anything is read, so an early return below leaves no boxes or flags from the
    // layout's previous contents.
    layout.items.Clear();
    std::fill(std::begin(layout.waterBoxAdded), std::end(layout.waterBoxAdded), uint8_t{0});
    int16_t count = 0;
    stream.ReadI16(count);
    // A count outside 1 to kOverlayMaxStoredItems gives a layout without boxes and with all its
    // flags at 0.
    if (count < 1 || count > kOverlayMaxStoredItems) return;
    for (int32_t i = 0; i < count; ++i) {
        // A new box on each pass keeps fields the record does not hold, such as the origin flag,
        // at their defaults.
        tOverlayItem item;
        ReadOverlayItem(stream, item);
        // A record cut short keeps the boxes read whole.
        if (stream.EndOfData()) return;
        if (!layout.items.Push(item)) return;
    }
    for (uint8_t& flag : layout.waterBoxAdded) {
        bool set = false;
        stream.ReadBool(set);
        flag = set ? 1 : 0;
    }
}

// ---- layout numbers, defaults, records -----------------------------------------

int32_t OverlayItemStyle(int32_t pageLayout, int32_t window, int32_t pageId, bool variant)
{
    // Turns a page layout, window and page id into one number; combinations not listed give 0,
    // which layout 3, window 0 also yields. The variant flag matters only for layout 2, window 5:
    // page 1002 gives 18 with it and 16 without, other pages 17 and 15. Numbers can be shared, as
    // layout 2, window 6 on page 1005 is 16 too.
    switch (pageLayout) {
    case 1: return window == 1 ? 19 : 0;
    case 2:
        switch (window) {
        case 0: return 9;
        case 1: return 10;
        case 2: return 11;
        case 3: return 12;
        case 5:
            if (pageId == 1002) return variant ? 18 : 16;
            return variant ? 17 : 15;
        case 6:
            if (pageId == 1005) return 16;
            return pageId == 3002 ? 13 : 0;
        case 7: return pageId == 500 ? 20 : 21;
        default: return 0;
        }
    case 3:
        switch (window) {
        case 0:
        case 1:
        case 2: return window;
        case 3: return pageId == 3002 ? 3 : 4;
        case 4: return pageId == 3002 ? 5 : 13;
        case 8: return pageId == 500 ? 22 : 23;
        default: return 0;
        }
    case 4: return pageId == 3005 ? 7 : 14;
    default: return 0;
    }
}

namespace {

tDataItemRef InternalItem(int32_t id)
{
    tDataItemRef ref;
    ref.source = tDataSourceId{0, 0};
    ref.dataId = id;
    return ref;
}

struct tDefaultBox {
    int32_t id;
    int32_t size;
    bool label;
};

void AddDefaults(tOverlayLayout& layout, std::initializer_list<tDefaultBox> boxes)
{
    // These boxes are digital, unframed and stay shown when their value is invalid; the last
    // argument sets their origin flag to 1.
    for (const tDefaultBox& b : boxes) {
        (void)layout.items.Push(tOverlayItem(InternalItem(b.id), b.size, kOverlayDigital, false, b.label, false, 1));
    }
}

bool WantsWaterBox(int32_t number)
{
    return number == 9 || number == 10 || number == 11 || number == 14 || number == 15;
}

}  // namespace

void FillDefaultOverlayLayout(int32_t number, const tDataItemRef& water, tOverlayLayout& layout)
{
    // Only the flags are cleared here. Boxes are appended to what the layout already holds, so it
    // should come in empty, as it does from LoadOverlayLayout.
    std::fill(std::begin(layout.waterBoxAdded), std::end(layout.waterBoxAdded), uint8_t{0});
    switch (number) {
    case 6: AddDefaults(layout, {{6, 1, true}, {13, 1, true}, {7, 1, true}, {11, 1, true}}); break;
    case 9:
    case 10: AddDefaults(layout, {{34, 3, false}}); break;
    case 11: AddDefaults(layout, {{35, 3, false}, {34, 3, false}}); break;
    case 14: AddDefaults(layout, {{34, 2, false}}); break;
    default: break;
    }
    // WantsWaterBox is tested first, so the flag array is indexed only with 9, 10, 11, 14 or 15.
    // Number 15 has no fixed defaults above and can get just the water box.
    if (!WantsWaterBox(number) || layout.waterBoxAdded[number] != 0) return;
    // The reference counts as absent only when item, instance and source are all at their empty
    // values.
    const bool none = water.dataId == kNoDataItem && water.instance == 0 && water.source == tDataSourceId{};
    if (none) return;
    (void)layout.items.Push(tOverlayItem(water, 1, kOverlayDigital, true, false, false, 1));
    layout.waterBoxAdded[number] = 1;
}

void RemoveGpsOverlayItems(tOverlayLayout& layout)
{
    // Runs from the back because RemoveAt shifts later boxes down; going forward would skip the
    // box after each removed one. Of the defaults, all four boxes of layout 6 (ids 6, 13, 7, 11)
    // go, while 34 and 35 stay.
    for (int32_t i = layout.items.Count() - 1; i >= 0; --i) {
        const int32_t id = layout.items.At(i).ref.dataId;
        if (id >= 0 && id <= 30) layout.items.RemoveAt(i);
    }
}

// Stores under the same group and number that LoadOverlayLayout reads, and passes the store's
// result code on to the caller.
int32_t SaveOverlayLayout(int32_t number, const tOverlayLayout& layout)
{
    tMemoryStream stream;
    WriteOverlayLayout(stream, layout);
    return tDataStorageClient().WriteRecord(kOverlayLayoutGroup, number, stream);
}

tOverlayLayout LoadOverlayLayout(int32_t number)
{
    tOverlayLayout layout;
    tMemoryStream stream;
    // Defaults are used only when the store does not return the record. A record that was read but
    // holds no boxes stays empty, so a layout saved without boxes does not get its defaults back.
    if (tDataStorageClient().ReadRecord(kOverlayLayoutGroup, number, stream) == kStoreOk) {
        ReadOverlayLayout(stream, layout);
    } else {
        FillDefaultOverlayLayout(number, OverlayWaterTemperatureRef(), layout);
    }
    // Applies to stored and default boxes alike, but changes only the copy in memory. Saving that
    // copy afterwards would write the record without the removed boxes.
    if (OverlayGpsItemsHidden()) RemoveGpsOverlayItems(layout);
    OverlayShowInvalid = 1;
    OverlayMoveActive = 0;
    return layout;
}
