/*
 * Builds and keeps the ordered list of modes and their pages, together with the widths and heights
 * derived from their names. LoadModesFromStore clears the list, then feeds it layout by layout
 * through the client, whose calls land directly on the one tModeServer. A mode has to be added
 * before its pages, because AddPage looks the mode up and drops the page when there is none. Every
 * add or rename that goes through ends in UpdatePanelWidth, so a reader finds a panel width that
 * matches the list.
 */
#include "ui/services/mode_server.h"

#include <algorithm>

#include "graphics/text_measure.h"
#include "ui/framework/default_layouts.h"
#include "userdata/data_storage_client.h"

namespace {

// The text font of every UI language.
constexpr int32_t kLanguageTextFont = 12;

// Padding is added before the clamp, so a text 50 pixels wide with padding 22 gives 72. The clamp
// to 0..32767 keeps the narrowing cast from changing the value.
int16_t MeasuredWidth(int32_t font, const tString& text, int32_t padding)
{
    tTextSize size;
    (void)MeasureText(font, text, size);
    return static_cast<int16_t>(std::clamp(size.width + padding, 0, 32767));
}

// Inserts node into the list first..last in front of the first node whose
// sort value is not below node's, or at the end.
template <class tNode>
void InsertSorted(tSharedRef<tNode>& first, tSharedRef<tNode>& last, const tSharedRef<tNode>& node)
{
    // The strict comparison stops at the first equal value, so with 10, 20 in the list a new 20
    // lands between them, ahead of the older one.
    tSharedRef<tNode> at = first;
    while (at && at->sortValue < node->sortValue) at = at->next;
    if (!at) {
        // Past the end, which includes the empty list: with no last node the new one becomes first
        // as well as last.
        node->previous = last;
        if (last) {
            last->next = node;
        } else {
            first = node;
        }
        last = node;
        return;
    }
    node->next = at;
    node->previous = at->previous;
    if (at->previous) {
        at->previous->next = node;
    } else {
        first = node;
    }
    at->previous = node;
}

// Gives node its name, measured width and sort value.
template <class tNode>
void Describe(tNode& node, int16_t tNode::*width, const tString& name, int16_t measured, int16_t sortValue)
{
    // Leaves the links alone: a renamed node keeps its place even when its sort value changes.
    node.name = name;
    node.*width = measured;
    node.sortValue = sortValue;
}

// Unlinks every node from the tail; the list ends empty.
template <class tNode>
void ReleaseList(tSharedRef<tNode>& first, tSharedRef<tNode>& last)
{
    // Neighbours hold shared references to each other, so dropping first and last alone would
    // leave the nodes keeping each other alive. Each step takes the previous link out before
    // clearing next, then lets the node go; one still held elsewhere is left with no neighbours.
    tSharedRef<tNode> node = last;
    first = nullptr;
    last = nullptr;
    while (node) {
        tSharedRef<tNode> previous = std::move(node->previous);
        node->next = nullptr;
        node = std::move(previous);
    }
}

}  // namespace

tSharedRef<PageNode> ModeNode::FindPage(int32_t number) const
{
    for (tSharedRef<PageNode> p = firstPage; p; p = p->next) {
        if (p->page == number) return p;
    }
    return {};
}

tModeServer& tModeServer::The()
{
    // Never destroyed: nodes are heap blocks that must not be released
    // after the heap has gone at exit.
    static tModeServer* server = new tModeServer;
    return *server;
}

void tModeServer::ClearModes()
{
    ReleaseList(mFirst, mLast);
    mCount = 0;
    mWidestPageRow = 0;
    mTotalTabWidth = 0;
    mPanelWidth = 0;
}

tSharedRef<ModeNode> tModeServer::FindMode(int32_t layout) const
{
    for (tSharedRef<ModeNode> m = mFirst; m; m = m->next) {
        if (m->layout == layout) return m;
    }
    return {};
}

void tModeServer::UpdatePanelWidth()
{
    // Tabs totalling 350 over a widest row of 200 give 350; tabs totalling 700 are cut to 640.
    mPanelWidth = static_cast<int16_t>(std::min<int32_t>(std::max(mWidestPageRow, mTotalTabWidth), kPanelWidthLimit));
}

void tModeServer::AddMode(int32_t layout, const tString& name, int16_t sortValue)
{
    const int16_t tabWidth = MeasuredWidth(kLanguageTextFont, name, kModeTabPadding);
    if (tSharedRef<ModeNode> mode = FindMode(layout)) {
        // The old width comes out of the total as the new one goes in: a total of 300 with a tab
        // going from 80 to 95 becomes 315.
        mTotalTabWidth = static_cast<int16_t>(mTotalTabWidth + tabWidth - mode->tabWidth);
        Describe(*mode, &ModeNode::tabWidth, name, tabWidth, sortValue);
    } else {
        tSharedRef<ModeNode> added = tSharedRef<ModeNode>::New();
        if (!added) return;
        added->layout = layout;
        Describe(*added, &ModeNode::tabWidth, name, tabWidth, sortValue);
        InsertSorted(mFirst, mLast, added);
        ++mCount;
        mTotalTabWidth = static_cast<int16_t>(mTotalTabWidth + tabWidth);
    }
    UpdatePanelWidth();
}

void tModeServer::AddPage(int32_t layout, int32_t page, const tString& name, int16_t sortValue)
{
    const int16_t rowWidth = MeasuredWidth(kPageNameFont, name, kPageRowPadding);
    tSharedRef<ModeNode> mode = FindMode(layout);
    if (!mode) return;
    if (tSharedRef<PageNode> existing = mode->FindPage(page)) {
        Describe(*existing, &PageNode::rowWidth, name, rowWidth, sortValue);
    } else {
        tSharedRef<PageNode> added = tSharedRef<PageNode>::New();
        if (!added) return;
        added->page = page;
        Describe(*added, &PageNode::rowWidth, name, rowWidth, sortValue);
        InsertSorted(mode->firstPage, mode->lastPage, added);
        ++mode->pageCount;
    }
    // One row per listed page: a page named again keeps its one row.
    mode->pageListHeight = static_cast<int16_t>(mode->pageCount * kPageRowHeight);
    // Worked out from all rows instead of only raised, since a renamed page may have become
    // narrower.
    int16_t widest = 0;
    for (tSharedRef<PageNode> p = mode->firstPage; p; p = p->next) widest = std::max(widest, p->rowWidth);
    mode->widestPageRow = widest;
    int16_t widestOfAll = 0;
    for (tSharedRef<ModeNode> m = mFirst; m; m = m->next) {
        // A mode with one page is left out, as the chooser draws no page panel for it.
        if (m->pageCount > 1) widestOfAll = std::max(widestOfAll, m->widestPageRow);
    }
    mWidestPageRow = widestOfAll;
    UpdatePanelWidth();
}

void tModeServerClient::ClearModes()
{
    tModeServer::The().ClearModes();
}

void tModeServerClient::AddMode(int32_t layout, const tString& name, int16_t sortValue)
{
    tModeServer::The().AddMode(layout, name, sortValue);
}

void tModeServerClient::AddPage(int32_t layout, int32_t page, const tString& name, int16_t sortValue)
{
    tModeServer::The().AddPage(layout, page, name, sortValue);
}

void LoadModesFromStore(tDataStorageClient& store)
{
    tModeServerClient modes;
    modes.ClearModes();
    int16_t layoutCount = 0;
    (void)store.GetPageLayoutCount(layoutCount);
    for (int16_t i = 0; i < layoutCount; ++i) {
        int32_t layout = 0;
        // Layout 0 holds the menus (its stored value counts the menu rows),
        // never display pages.
        if (store.GetPageLayoutAt(i, layout) != 0 || layout == kMenuLayout) continue;
        tString name;
        int16_t value = 0;
        (void)store.GetPageLayoutName(layout, name, value);
        if (value == -1) continue;
        modes.AddMode(layout, name, value);
        int16_t windowCount = 0;
        (void)store.GetLayoutWindowCount(layout, windowCount);
        for (int16_t k = 0; k < windowCount; ++k) {
            int32_t window = 0;
            if (store.GetPageLayoutWindowAt(layout, k, window) != 0) continue;
            tString windowName;
            uint16_t word = 0;
            (void)store.GetPageLayoutWindowName(layout, window, windowName, word);
            // The value arrives unsigned; the cast turns 65535 into -1 so that it can be compared
            // with the same mark as a layout's.
            const auto windowValue = static_cast<int16_t>(word);
            if (windowValue != -1) modes.AddPage(layout, window, windowName, windowValue);
        }
    }
}
