// Page layouts and their windows: up to 15 layouts of up to 20 windows, each
// placing up to 30 pages.
//
// Objects:
//   5 layout        i16 layout, string name, i16 value, u8 flag, u8 flag
//   6 window        i16 layout, i16 window, string name, i16 word, u8 flag,
//                   u8 flag, i16 item count, per item: u8 page group, i32
//                   page number, i16 x, i16 y, i16 width, i16 height, i32
//                   source id, i32 source address, i16 data id, i8 instance
//   8 layout order  i16 layout count, i16 current layout, per layout in list
//                   order: i16 layout, i16 window count, i16 active window
//                   (0 for none), per window: i16 window, i16 selected item
//                   (0 for none)
// Layout names, values and flags are written when set; windows when saved;
// the current layout, active windows and selections only with the layout
// order.
#include <algorithm>

#include "userdata/data_store.h"
#include "userdata/store_internal.h"

namespace {

// A negative number fails as well as one at or past kMaxPageLayouts. The setters run this test
// before they create anything, because the number becomes a direct index into mLayouts.
bool LayoutInRange(int32_t layout)
{
    return layout >= 0 && layout < kMaxPageLayouts;
}

bool WindowInRange(int32_t window)
{
    return window >= 0 && window < kMaxLayoutWindows;
}

// Items carry no tag or length, so the field order and widths must match ReadItem exactly. A field
// changed on one side alone would shift whatever is read after it.
void WriteItem(tBufferedStream& s, const tWindowItem& item)
{
    s.WriteU8(static_cast<uint8_t>(item.pageGroup)).WriteI32(item.pageNumber);
    s.WriteI16(item.x).WriteI16(item.y).WriteI16(item.width).WriteI16(item.height);
    s.WriteI32(item.ref.source.sourceId).WriteI32(item.ref.source.address);
    // The instance goes out as a signed byte: 200 is stored as -56, and ReadItem casts it back
    // through uint8_t to 200.
    s.WriteI16(static_cast<int16_t>(item.ref.dataId)).WriteI8(static_cast<int8_t>(item.ref.instance));
}

// Takes the fields back in WriteItem's order. It does not test the stream, so the caller has to
// check EndOfData and Failed before using the items, as LoadWindow does after its loop.
void ReadItem(tBufferedStream& s, tWindowItem& item)
{
    uint8_t group = 0;
    int32_t address = 0;
    int16_t dataId = 0;
    int8_t instance = 0;
    s.ReadU8(group).ReadI32(item.pageNumber);
    s.ReadI16(item.x).ReadI16(item.y).ReadI16(item.width).ReadI16(item.height);
    s.ReadI32(item.ref.source.sourceId).ReadI32(address).ReadI16(dataId).ReadI8(instance);
    item.pageGroup = group;
    // The address takes four bytes in the object, but the low 8 bits are what is kept, so values
    // from 0 to 255 come back unchanged.
    item.ref.source.address = static_cast<uint8_t>(address);
    item.ref.dataId = dataId;
    item.ref.instance = static_cast<uint8_t>(instance);
}

// The reference of "no item" that a failed item read reports.
tWindowItem EmptyItem()
{
    tWindowItem item;
    item.ref.source.sourceId = 0;
    item.ref.source.address = 0;
    item.ref.dataId = kNoDataItem;
    item.ref.instance = 0;
    return item;
}

}  // namespace

// An out-of-range number and an empty slot both give null, so callers need a single test. No lock
// is taken here; callers hold mMutex. The pointer must not be used after DeleteLayout has cleared
// the slot.
tPageLayoutRecord* tDataStore::Layout(int32_t layout)
{
    return LayoutInRange(layout) ? mLayouts[layout].Get() : nullptr;
}

// The layout is resolved first, then the window number is tested before it indexes l->windows, so
// any pair of numbers may be passed.
tLayoutWindow* tDataStore::Window(int32_t layout, int32_t window)
{
    tPageLayoutRecord* l = Layout(layout);
    return l != nullptr && WindowInRange(window) ? l->windows[window].Get() : nullptr;
}

// Callers must have checked the range and found the slot empty: the number indexes mLayouts
// directly, and a record already there would be replaced without its charge being refunded. The
// budget is charged before the allocation, so a failed allocation has to give the charge back.
bool tDataStore::CreateLayout(int32_t layout)
{
    if (!Charge(kChargeLayout, kBudgetLayouts)) return false;
    tSharedRef<tPageLayoutRecord> l = tSharedRef<tPageLayoutRecord>::New();
    if (!l) {
        Refund(kChargeLayout);
        return false;
    }
    mLayouts[layout] = l;
    const int16_t p = ListInsert(mLayoutList, mLayoutCount, static_cast<int16_t>(layout));
    // Inserting at p moves the entries behind it, so renumbering starts there and earlier layouts
    // keep their positions.
    RenumberLayouts(p);
    return true;
}

// The layout must already exist, since l is used without a null test, and the window slot must be
// empty. Charge, allocation and refund follow the same order as in CreateLayout.
bool tDataStore::CreateWindow(int32_t layout, int32_t window)
{
    tPageLayoutRecord* l = Layout(layout);
    if (!Charge(kChargeWindow, kBudgetLayouts)) return false;
    tSharedRef<tLayoutWindow> w = tSharedRef<tLayoutWindow>::New();
    if (!w) {
        Refund(kChargeWindow);
        return false;
    }
    l->windows[window] = w;
    const int16_t p = ListInsert(l->windowList, l->windowCount, static_cast<int16_t>(window));
    // position mirrors the index in windowList, and DeleteWindow relies on it to find the entry.
    // If windows 2 and 7 are listed and a new one lands at index 1, window 7 goes from position 1
    // to 2.
    for (int16_t k = p; k < l->windowCount; ++k) l->windows[l->windowList[k]]->position = k;
    return true;
}

// ----- layouts ---------------------------------------------------------------

int32_t tDataStore::GetCurrentLayout(int32_t& layout)
{
    tMutexGuard guard(mMutex);
    // With no current layout the caller gets 0, which is also a valid layout number, so the result
    // 2 is what tells the two cases apart.
    layout = mCurrentLayout == kNoLayout ? 0 : mCurrentLayout;
    return mCurrentLayout == kNoLayout ? 2 : 0;
}

// The number is stored without a range or existence test, so it can be set before the layout is
// there. CheckLayouts resets it to kNoLayout if no such layout turns up.
int32_t tDataStore::SetCurrentLayout(int32_t layout)
{
    tMutexGuard guard(mMutex);
    mCurrentLayout = layout;
    return 0;
}

int32_t tDataStore::GetLayoutCount(int16_t& count)
{
    tMutexGuard guard(mMutex);
    count = mLayoutCount;
    return 0;
}

// n is an index in the list, not a layout number. The lock covers a single call, so a layout
// created or deleted between two calls can shift the indexes of a caller that is walking the list.
int32_t tDataStore::GetLayoutAt(int16_t n, int32_t& layout)
{
    tMutexGuard guard(mMutex);
    if (n < 0 || n >= mLayoutCount) {
        layout = 0;
        return 2;
    }
    layout = mLayoutList[n];
    return 0;
}

// The reverse of GetLayoutAt. It reads the position kept in the record instead of searching, which
// is why inserts and removals must renumber.
int32_t tDataStore::GetLayoutPosition(int32_t layout, int16_t& position)
{
    tMutexGuard guard(mMutex);
    const tPageLayoutRecord* l = Layout(layout);
    position = l != nullptr ? l->position : 0;
    return l != nullptr ? 0 : 2;
}

// The caller holds mMutex and has made sure the layout exists. The new object is stored before the
// old one is erased, so a refused write returns 2 with the previous object and its address still
// in place.
int32_t tDataStore::WriteLayout(int32_t layout)
{
    tPageLayoutRecord& l = *Layout(layout);
    mObjects.BeginObject(kObjectPageLayout);
    tBufferedStream& s = mObjects.Stream();
    s.WriteI16(static_cast<int16_t>(layout)).WriteString(l.name).WriteI16(l.value).WriteU8(l.flag1).WriteU8(l.flag2);
    int32_t address = -1;
    if (mObjects.StoreWriteObject(address) != 0) return 2;
    const int32_t previous = l.address;
    l.address = address;
    // An address of -1 means the layout had no object in the file, so there is nothing to erase.
    if (previous != -1) {
        mObjects.EraseObject(previous);
        WakeCompaction();
    }
    return 0;
}

int32_t tDataStore::SetLayoutName(int32_t layout, const tString& name, int16_t value, bool write)
{
    tMutexGuard guard(mMutex);
    if (!LayoutInRange(layout)) return 3;
    if (Layout(layout) == nullptr && !CreateLayout(layout)) return 2;
    tPageLayoutRecord& l = *Layout(layout);
    // The charge is the change in length: going from length 4 to 10 charges 6, and a shorter name
    // gives a negative amount. DeleteLayout refunds the full current length, so the name must not
    // be changed without this step.
    if (!Charge(name.Length() - l.name.Length(), kBudgetLayouts)) return 2;
    l.name = name;
    l.value = value;
    return write ? WriteLayout(layout) : 0;
}

int32_t tDataStore::GetLayoutName(int32_t layout, tString& name, int16_t& value)
{
    tMutexGuard guard(mMutex);
    const tPageLayoutRecord* l = Layout(layout);
    name = l != nullptr ? l->name : tString();
    value = l != nullptr ? l->value : 0;
    return l != nullptr ? 0 : 2;
}

int32_t tDataStore::SetLayoutFlags(int32_t layout, uint8_t f1, uint8_t f2, bool write)
{
    tMutexGuard guard(mMutex);
    if (!LayoutInRange(layout)) return 3;
    if (Layout(layout) == nullptr && !CreateLayout(layout)) return 2;
    // Flags take no charge of their own, so the limit is tested against mBudget directly. Above it
    // the flags stay as they were.
    if (mBudget > kBudgetLayouts) return 2;
    tPageLayoutRecord& l = *Layout(layout);
    l.flag1 = f1;
    l.flag2 = f2;
    return write ? WriteLayout(layout) : 0;
}

int32_t tDataStore::GetLayoutFlags(int32_t layout, uint8_t& f1, uint8_t& f2)
{
    tMutexGuard guard(mMutex);
    const tPageLayoutRecord* l = Layout(layout);
    // Both flags read as 1 for an absent layout, so a caller that ignores the result sees them as
    // set.
    f1 = l != nullptr ? l->flag1 : 1;
    f2 = l != nullptr ? l->flag2 : 1;
    return l != nullptr ? 0 : 2;
}

int32_t tDataStore::GetLayoutActiveWindow(int32_t layout, int32_t& window)
{
    tMutexGuard guard(mMutex);
    const tPageLayoutRecord* l = Layout(layout);
    // An absent layout and one without an active window give the same answer. Since 0 is also a
    // valid window number, callers must look at the result.
    if (l == nullptr || l->activeWindow == kNoWindow) {
        window = 0;
        return 2;
    }
    window = l->activeWindow;
    return 0;
}

// The window is neither range-checked nor required to exist; CheckLayouts later drops a number
// that leads to no window. An out-of-range layout gives 1 here, where the name and flag setters
// give 3.
int32_t tDataStore::SetLayoutActiveWindow(int32_t layout, int32_t window)
{
    tMutexGuard guard(mMutex);
    if (!LayoutInRange(layout)) return 1;
    if (Layout(layout) == nullptr && !CreateLayout(layout)) return 2;
    Layout(layout)->activeWindow = window;
    return 0;
}

// An absent layout counts as one without windows, and the result is 0 either way.
int32_t tDataStore::GetLayoutWindowCount(int32_t layout, int16_t& count)
{
    tMutexGuard guard(mMutex);
    const tPageLayoutRecord* l = Layout(layout);
    count = l != nullptr ? l->windowCount : 0;
    return 0;
}

int32_t tDataStore::GetLayoutWindowAt(int32_t layout, int16_t k, int32_t& window)
{
    tMutexGuard guard(mMutex);
    const tPageLayoutRecord* l = Layout(layout);
    if (l == nullptr || k < 0 || k >= l->windowCount) {
        window = 0;
        return 2;
    }
    window = l->windowList[k];
    return 0;
}

// Windows go first, because DeleteWindow finds them through this layout and gives back their
// charges and objects. It locks mMutex again while this method holds it, so the mutex must let the
// same thread lock it twice.
void tDataStore::DeleteLayout(int32_t layout)
{
    tMutexGuard guard(mMutex);
    tPageLayoutRecord* l = Layout(layout);
    if (l == nullptr) return;
    while (l->windowCount > 0) DeleteWindow(layout, l->windowList[l->windowCount - 1]);
    // Matches what CreateLayout and SetLayoutName charged. The windows have refunded their own
    // part by now.
    Refund(kChargeLayout + l->name.Length());
    if (l->address != -1) {
        mObjects.EraseObject(l->address);
        WakeCompaction();
    }
    // The position is copied before the slot is cleared, because clearing it can release the
    // record that l points to.
    const int16_t p = l->position;
    ListRemoveAt(mLayoutList, mLayoutCount, p);
    mLayouts[layout] = nullptr;
    RenumberLayouts(p);
}

// Also erases the stored order object, which DeleteLayout leaves alone. Layouts are then taken
// from the end of the list, so no remaining entry has to move.
void tDataStore::DeleteAllLayouts()
{
    tMutexGuard guard(mMutex);
    if (mLayoutOrderAddress != -1) {
        mObjects.EraseObject(mLayoutOrderAddress);
        WakeCompaction();
    }
    mCurrentLayout = kNoLayout;
    mLayoutOrderAddress = -1;
    while (mLayoutCount > 0) DeleteLayout(mLayoutList[mLayoutCount - 1]);
}

// ----- windows ---------------------------------------------------------------

int32_t tDataStore::SetWindowName(int32_t layout, int32_t window, const tString& name, uint16_t word)
{
    tMutexGuard guard(mMutex);
    // Each cause has its own code: 3 for the layout number, 4 for the window number, 2 for a
    // refused creation or charge. The range tests come first because creation indexes the arrays
    // directly.
    if (!LayoutInRange(layout)) return 3;
    if (!WindowInRange(window)) return 4;
    if (Layout(layout) == nullptr && !CreateLayout(layout)) return 2;
    if (Window(layout, window) == nullptr && !CreateWindow(layout, window)) return 2;
    tLayoutWindow& w = *Window(layout, window);
    // As with layout names, the difference in length is charged, and DeleteWindow later refunds
    // the length the name has then.
    if (!Charge(name.Length() - w.name.Length(), kBudgetLayouts)) return 2;
    // A renamed window is saved again: only its own object holds the name.
    if (!w.name.Equals(name) || w.word != word) w.saved = 0;
    w.name = name;
    w.word = word;
    return 0;
}

int32_t tDataStore::GetWindowName(int32_t layout, int32_t window, tString& name, uint16_t& word)
{
    tMutexGuard guard(mMutex);
    const tLayoutWindow* w = Window(layout, window);
    name = w != nullptr ? w->name : tString();
    word = w != nullptr ? w->word : 0;
    return w != nullptr ? 0 : 2;
}

int32_t tDataStore::SetWindowFlags(int32_t layout, int32_t window, uint8_t f1, uint8_t f2)
{
    tMutexGuard guard(mMutex);
    if (!LayoutInRange(layout)) return 3;
    if (!WindowInRange(window)) return 4;
    if (Layout(layout) == nullptr && !CreateLayout(layout)) return 2;
    if (Window(layout, window) == nullptr && !CreateWindow(layout, window)) return 2;
    if (mBudget > kBudgetLayouts) return 2;
    tLayoutWindow& w = *Window(layout, window);
    // saved is cleared just for a real change, so setting the same flags again does not make
    // SaveWindow write another object.
    if (w.flag1 != f1 || w.flag2 != f2) {
        w.flag1 = f1;
        w.flag2 = f2;
        w.saved = 0;
    }
    return 0;
}

int32_t tDataStore::GetWindowFlags(int32_t layout, int32_t window, uint8_t& f1, uint8_t& f2)
{
    tMutexGuard guard(mMutex);
    const tLayoutWindow* w = Window(layout, window);
    f1 = w != nullptr ? w->flag1 : 1;
    f2 = w != nullptr ? w->flag2 : 1;
    return w != nullptr ? 0 : 2;
}

int32_t tDataStore::GetWindowPosition(int32_t layout, int32_t window, int16_t& position)
{
    tMutexGuard guard(mMutex);
    const tLayoutWindow* w = Window(layout, window);
    position = w != nullptr ? w->position : 0;
    return w != nullptr ? 0 : 2;
}

int32_t tDataStore::GetWindowSelection(int32_t layout, int32_t window, int16_t& item)
{
    tMutexGuard guard(mMutex);
    const tLayoutWindow* w = Window(layout, window);
    // A negative selection means none. It is reported as 0, which is also the index of the first
    // item, so the result 2 has to be checked.
    if (w == nullptr || w->selected < 0) {
        item = 0;
        return 2;
    }
    item = w->selected;
    return 0;
}

// saved is left alone: the selection is stored in the layout order object, so SaveWindow has
// nothing to write for it. The index is not compared with the item count here; CheckLayouts does
// that.
int32_t tDataStore::SetWindowSelection(int32_t layout, int32_t window, int16_t item)
{
    tMutexGuard guard(mMutex);
    if (!LayoutInRange(layout) || !WindowInRange(window)) return 1;
    if (Layout(layout) == nullptr && !CreateLayout(layout)) return 2;
    if (Window(layout, window) == nullptr && !CreateWindow(layout, window)) return 2;
    Window(layout, window)->selected = item;
    return 0;
}

int32_t tDataStore::GetWindowItemCount(int32_t layout, int32_t window, int16_t& count)
{
    tMutexGuard guard(mMutex);
    const tLayoutWindow* w = Window(layout, window);
    count = w != nullptr ? w->itemCount : 0;
    return 0;
}

int32_t tDataStore::GetWindowItem(int32_t layout, int32_t window, int16_t k, tWindowItem& item)
{
    tMutexGuard guard(mMutex);
    const tLayoutWindow* w = Window(layout, window);
    // Slots at or above itemCount can still hold old items, because RemoveWindowItem lowers the
    // count without clearing them. They must not be handed out.
    if (w == nullptr || k < 0 || k >= w->itemCount) {
        item = EmptyItem();
        return 2;
    }
    item = w->items[k];
    return 0;
}

int32_t tDataStore::AddWindowItem(int32_t layout, int32_t window, const tWindowItem& item, int16_t& index)
{
    tMutexGuard guard(mMutex);
    index = 0;
    if (!LayoutInRange(layout)) return 3;
    if (!WindowInRange(window)) return 4;
    if (Layout(layout) == nullptr && !CreateLayout(layout)) return 2;
    if (Window(layout, window) == nullptr && !CreateWindow(layout, window)) return 2;
    tLayoutWindow& w = *Window(layout, window);
    // The test for a full window comes before the charge, so an item turned away here costs
    // nothing.
    if (w.itemCount >= kMaxWindowItems) return 5;
    if (!Charge(kChargeItem, kBudgetLayouts)) return 2;
    index = w.itemCount;
    w.items[w.itemCount++] = item;
    w.saved = 0;
    return 0;
}

void tDataStore::RemoveWindowItem(int32_t layout, int32_t window, int16_t k)
{
    tMutexGuard guard(mMutex);
    tLayoutWindow* w = Window(layout, window);
    if (w == nullptr || k < 0 || k >= w->itemCount) return;
    // The last item fills the gap, which keeps the array dense but changes the order: with 4
    // items, removing index 1 moves item 3 there. Item indexes held by a caller may be stale after
    // a removal.
    w->items[k] = w->items[--w->itemCount];
    w->saved = 0;
    Refund(kChargeItem);
}

void tDataStore::DeleteWindow(int32_t layout, int32_t window)
{
    tMutexGuard guard(mMutex);
    tLayoutWindow* w = Window(layout, window);
    if (w == nullptr) return;
    tPageLayoutRecord& l = *Layout(layout);
    // Adds up what AddWindowItem, SetWindowName and CreateWindow charged. It must run while the
    // window still exists, since the count and the name length come from it.
    Refund(kChargeItem * w->itemCount + w->name.Length() + kChargeWindow);
    if (w->address != -1) {
        mObjects.EraseObject(w->address);
        WakeCompaction();
    }
    const int16_t p = w->position;
    ListRemoveAt(l.windowList, l.windowCount, p);
    l.windows[window] = nullptr;
    // The windows behind the removed one have moved up by one, so their positions are rewritten
    // from p. If the last entry was removed, the loop does nothing.
    for (int16_t k = p; k < l.windowCount; ++k) l.windows[l.windowList[k]]->position = k;
}

// The caller holds mMutex. The item count precedes the items so that LoadWindow knows how many to
// read. address and saved change after a successful store, so a refused write leaves an unsaved
// window due for the next SaveWindow and keeps its old object.
int32_t tDataStore::WriteWindow(int32_t layout, int32_t window, tLayoutWindow& w)
{
    mObjects.BeginObject(kObjectLayoutWindow);
    tBufferedStream& s = mObjects.Stream();
    s.WriteI16(static_cast<int16_t>(layout)).WriteI16(static_cast<int16_t>(window)).WriteString(w.name);
    // word is unsigned but stored as i16: 40000 is written as -25536, and LoadWindow casts it back
    // to 40000.
    s.WriteI16(static_cast<int16_t>(w.word)).WriteU8(w.flag1).WriteU8(w.flag2).WriteI16(w.itemCount);
    for (int16_t k = 0; k < w.itemCount; ++k) WriteItem(s, w.items[k]);
    int32_t address = -1;
    if (mObjects.StoreWriteObject(address) != 0) return 2;
    const int32_t previous = w.address;
    w.address = address;
    w.saved = 1;
    if (previous != -1) {
        mObjects.EraseObject(previous);
        WakeCompaction();
    }
    return 0;
}

int32_t tDataStore::SaveWindow(int32_t layout, int32_t window)
{
    tMutexGuard guard(mMutex);
    tLayoutWindow* w = Window(layout, window);
    if (w == nullptr) return 3;
    // An unchanged window counts as success without a write, so calling this repeatedly does not
    // add objects to the file.
    if (w->saved) return 0;
    return WriteWindow(layout, window, *w);
}

// There is no changed flag for the order, so each call stores a new object. If the store refuses
// it, the method returns without a report and the previous order object stays valid.
void tDataStore::SaveLayoutOrder()
{
    tMutexGuard guard(mMutex);
    mObjects.BeginObject(kObjectLayoutOrder);
    tBufferedStream& s = mObjects.Stream();
    s.WriteI16(mLayoutCount).WriteI16(static_cast<int16_t>(mCurrentLayout));
    for (int16_t p = 0; p < mLayoutCount; ++p) {
        const tPageLayoutRecord& l = *mLayouts[mLayoutList[p]];
        s.WriteI16(mLayoutList[p]).WriteI16(l.windowCount);
        s.WriteI16(static_cast<int16_t>(l.activeWindow == kNoWindow ? 0 : l.activeWindow));
        for (int16_t k = 0; k < l.windowCount; ++k) {
            const tLayoutWindow& w = *l.windows[l.windowList[k]];
            s.WriteI16(l.windowList[k]).WriteI16(w.selected < 0 ? 0 : w.selected);
        }
    }
    int32_t address = -1;
    if (mObjects.StoreWriteObject(address) != 0) return;
    const int32_t previous = mLayoutOrderAddress;
    mLayoutOrderAddress = address;
    if (previous != -1) {
        mObjects.EraseObject(previous);
        WakeCompaction();
    }
}

// ----- loading ---------------------------------------------------------------

void tDataStore::LoadLayout(int32_t offset)
{
    // The stream is read from where it stands, so the object at offset must already be open in it.
    tBufferedStream& s = mObjects.Stream();
    int16_t layout = 0;
    tString name;
    int16_t value = 0;
    uint8_t f1 = 0;
    uint8_t f2 = 0;
    s.ReadI16(layout).ReadString(name).ReadI16(value).ReadU8(f1).ReadU8(f2);
    if (s.EndOfData() || s.Failed() || !LayoutInRange(layout)) return;
    const tPageLayoutRecord* before = Layout(layout);
    const int32_t previous = before != nullptr ? before->address : -1;
    // Both setters are tried even if the first is refused. write is false because the data already
    // has an object in the file, at offset.
    const bool named = SetLayoutName(layout, name, value, false) == 0;
    const bool flagged = SetLayoutFlags(layout, f1, f2, false) == 0;
    // If either setter succeeded, the layout exists, so the look-up below cannot give null.
    if (!named && !flagged) return;
    Layout(layout)->address = offset;
    // A later object for the same layout replaces the earlier one. When both addresses are equal
    // the same object was read again and must not be erased.
    if (previous != -1 && previous != offset) {
        mObjects.EraseObject(previous);
        WakeCompaction();
    }
}

// Reads the whole object into locals before it touches the store, so a short or out-of-range
// object leaves an existing window as it was. The window is then rebuilt through the ordinary
// setters, which keeps the budget charges in step.
void tDataStore::LoadWindow(int32_t offset)
{
    tBufferedStream& s = mObjects.Stream();
    int16_t layout = 0;
    int16_t window = 0;
    tString name;
    int16_t word = 0;
    uint8_t f1 = 0;
    uint8_t f2 = 0;
    int16_t count = 0;
    s.ReadI16(layout).ReadI16(window).ReadString(name).ReadI16(word).ReadU8(f1).ReadU8(f2).ReadI16(count);
    // count must be tested before the loop, because it bounds the writes into the fixed items
    // array.
    if (s.EndOfData() || s.Failed() || count < 0 || count > kMaxWindowItems || !LayoutInRange(layout) ||
        !WindowInRange(window)) {
        return;
    }
    tWindowItem items[kMaxWindowItems];
    for (int16_t k = 0; k < count; ++k) ReadItem(s, items[k]);
    if (s.EndOfData() || s.Failed()) return;

    // The active window and the selection are not in this object and may have come from the layout
    // order. DeleteWindow drops the record that holds the selection, so both are put aside and
    // restored after the rebuild.
    const tPageLayoutRecord* l = Layout(layout);
    const int32_t active = l != nullptr ? l->activeWindow : kNoWindow;
    const tLayoutWindow* old = Window(layout, window);
    const int16_t selected = old != nullptr ? old->selected : -1;
    DeleteWindow(layout, window);  // erases the earlier copy
    if (SetWindowName(layout, window, name, static_cast<uint16_t>(word)) != 0) return;
    (void)SetWindowFlags(layout, window, f1, f2);
    for (int16_t k = 0; k < count; ++k) {
        int16_t index = 0;
        if (AddWindowItem(layout, window, items[k], index) != 0) break;
    }
    tLayoutWindow& w = *Window(layout, window);
    if (Layout(layout) != nullptr) Layout(layout)->activeWindow = active;
    w.selected = selected;
    // Set last, because the setters above clear saved. Otherwise the next SaveWindow would write
    // again what was just read.
    w.address = offset;
    w.saved = 1;
}

// Layouts and windows the object names but that are not there yet are created empty, for
// LoadLayout and LoadWindow to fill later. Those it does not name stay as they are.
void tDataStore::LoadLayoutOrder(int32_t offset)
{
    tBufferedStream& s = mObjects.Stream();
    struct tOrderWindow {
        int16_t window;
        int16_t selected;
    };
    struct tOrderLayout {
        int16_t layout;
        int16_t active;
        int16_t count;
        tOrderWindow windows[kMaxLayoutWindows];
    };
    int16_t count = 0;
    int16_t current = 0;
    s.ReadI16(count).ReadI16(current);
    if (s.EndOfData() || s.Failed() || count < 0 || count > kMaxPageLayouts) return;
    // The whole object is checked before anything is taken: an entry out of
    // range rejects it, and the previous order stays.
    tOrderLayout entries[kMaxPageLayouts];
    for (int16_t i = 0; i < count; ++i) {
        tOrderLayout& e = entries[i];
        s.ReadI16(e.layout).ReadI16(e.count).ReadI16(e.active);
        // e.count bounds the fixed windows array, so it is tested before the inner loop writes to
        // it.
        if (s.EndOfData() || !LayoutInRange(e.layout) || e.count < 0 || e.count > kMaxLayoutWindows) return;
        for (int16_t k = 0; k < e.count; ++k) {
            s.ReadI16(e.windows[k].window).ReadI16(e.windows[k].selected);
            if (s.EndOfData() || !WindowInRange(e.windows[k].window)) return;
        }
    }
    mCurrentLayout = current;
    for (int16_t i = 0; i < count; ++i) {
        const tOrderLayout& e = entries[i];
        if (Layout(e.layout) == nullptr && !CreateLayout(e.layout)) return;
        Layout(e.layout)->activeWindow = e.active;
        for (int16_t k = 0; k < e.count; ++k) {
            if (Window(e.layout, e.windows[k].window) == nullptr && !CreateWindow(e.layout, e.windows[k].window)) return;
            // The selection is taken without a look at the item count, since the window's items
            // may not be loaded yet. CheckLayouts settles it.
            Window(e.layout, e.windows[k].window)->selected = e.windows[k].selected;
        }
    }
    const int32_t previous = mLayoutOrderAddress;
    mLayoutOrderAddress = offset;
    if (previous != -1 && previous != offset) {
        mObjects.EraseObject(previous);
        WakeCompaction();
    }
}

// Meant to run once layouts, windows and the order are in place, because the setters and
// LoadLayoutOrder accept numbers that lead nowhere. Run before the windows are loaded, it would
// drop choices that are still to become valid.
void tDataStore::CheckLayouts()
{
    tMutexGuard guard(mMutex);
    if (mCurrentLayout != kNoLayout && Layout(mCurrentLayout) == nullptr) mCurrentLayout = kNoLayout;
    for (int16_t p = 0; p < mLayoutCount; ++p) {
        tPageLayoutRecord& l = *mLayouts[mLayoutList[p]];
        // The range test has to come first, since the number indexes l.windows.
        if (l.activeWindow != kNoWindow && (!WindowInRange(l.activeWindow) || !l.windows[l.activeWindow])) {
            l.activeWindow = kNoWindow;
        }
        for (int16_t k = 0; k < l.windowCount; ++k) {
            tLayoutWindow& w = *l.windows[l.windowList[k]];
            // With 3 items the last index is 2, so a selection of 3 becomes -1. A window without
            // items loses a selection of 0 as well.
            if (w.selected >= w.itemCount) w.selected = -1;
        }
    }
}
