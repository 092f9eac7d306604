/*
 * Shows a tree of checkable nodes, or a flat list of items, with one highlighted row and its own
 * scroll bars. Rows are not stored: a row number is found by walking the nodes in display order
 * with NextNode, which skips the children of collapsed nodes. So a change to the nodes or their
 * expansion has to be followed by RecountVisible and then UpdateBars, before row numbers or bar
 * sizes are used again. The first, next and children references own the nodes, while parent,
 * previous and last are plain pointers that have to be cleared or redirected when a node leaves
 * the tree.
 */
#include "ui/controls/tree_view.h"

#include <algorithm>

#include "graphics/text_draw.h"
#include "graphics/text_measure.h"
#include "graphics/view.h"
#include "ui/controls/text_callout.h"

namespace {

constexpr int32_t kBar = 19;
constexpr int32_t kSchemeBox = 5;
constexpr int32_t kSchemeTextOutline = 6;
constexpr int32_t kSchemeConnector = 7;
constexpr int32_t kKeyScrollStep = 20;
// The step of a held key grows to at most this many rows, and starts growing after kSingleSteps
// presses.
constexpr int32_t kMaxAcceleration = 5;
constexpr int32_t kSingleSteps = 5;
constexpr int32_t kIndent = 30;
constexpr int32_t kIconCollapsed = 48;
constexpr int32_t kIconExpanded = 49;
constexpr int32_t kIconUnchecked = 51;
constexpr int32_t kIconChecked = 52;

// Number of nodes in the subtree of node (itself included).
int32_t SubtreeSize(const tTreeNode* node)
{
    // Collapsed children count too, since expansion is not looked at.
    int32_t n = 1;
    if (node->children)
        for (const tTreeNode* c = node->children->first.Get(); c != nullptr; c = c->next.Get()) n += SubtreeSize(c);
    return n;
}

// Climbs the parent links from node, so root counts as containing itself and a null node is
// contained in nothing.
bool Contains(const tTreeNode* root, const tTreeNode* node)
{
    for (; node != nullptr; node = node->parent)
        if (node == root) return true;
    return false;
}

}  // namespace

// Dropping next directly would nest one destructor call per sibling. Taking next out of each node
// before the node is dropped leaves it nothing to pass on. This empties the next of every later
// sibling, even one still held elsewhere, so a node taken out of a list alone needs its next reset
// first.
tTreeNode::~tTreeNode()
{
    // Siblings are released one by one rather than by a recursive chain.
    tSharedRef<tTreeNode> n = std::move(next);
    while (n) n = std::move(n->next);
}

// The bar placements here are only a start: UpdateBars sets a bar's bounds whenever it shows it.
tTreeView::tTreeView(tPlacement placement, const tSharedRef<tView>& view, uint8_t label, int32_t style)
    : tValueControl(placement, view),
      verticalBar(tPlacement{ClampCoordinate(placement.x + placement.width - 2 - kBar),
                             ClampCoordinate(placement.y + 2), kBar, ClampCoordinate(placement.height - 4)},
                  view, 1),
      horizontalBar(tPlacement{ClampCoordinate(placement.x + 2),
                               ClampCoordinate(placement.y + placement.height - 2 - kBar),
                               ClampCoordinate(placement.width - 4), kBar},
                    view, 0),
      labelFlag(label),
      frameStyle(style)
{
    SetFont(kControlDefaultFont);
    Clear();
}

tTreeView::~tTreeView()
{
    Clear();
}

// lastChecked is an owning reference, so it is dropped along with the tree; a node it kept alive
// would point to a parent that is gone. Ids start at 0 again, so ids handed out before no longer
// name the same nodes.
void tTreeView::Clear()
{
    lastChecked.Reset();
    topLevel.first.Reset();
    topLevel.last = nullptr;
    topLevel.count = 0;
    nextId = nodeCount = checkedCount = visibleRows = 0;
    currentRow = topRow = horizontalOffset = 0;
    contentWidth = 0;
    wrap = 0;
    downRepeat = upRepeat = 0;
    acceleration = 1;
    for (tScrollBar* bar : {&verticalBar, &horizontalBar}) {
        bar->SetRange(0, 0);
        bar->SetVisible(0, 0);
        bar->visible = 0;
    }
}

// A font of height 16 with descent 3 gives rows of 19 pixels. Widths already gathered in
// contentWidth are not measured again, so the font belongs before the first node.
void tTreeView::SetFont(int32_t newFont)
{
    treeFont = newFont;
    int32_t h = 0, descent = 0, size = 0, outline = 0;
    (void)FontGetMetrics(newFont, h, descent, size, outline);
    rowHeight = ClampCoordinate(h - descent + 6);
}

// Switching off hides the bar at once; switching on shows it only at the next UpdateBars, if the
// content needs it.
void tTreeView::SetVerticalScroll(uint8_t on)
{
    verticalScroll = on;
    if (on == 0) verticalBar.visible = 0;
}

void tTreeView::SetHorizontalScroll(uint8_t on)
{
    horizontalScroll = on;
    if (on == 0) horizontalBar.visible = 0;
}

// ---- node walks -------------------------------------------------------------------

tTreeNode* tTreeView::NextNode(const tTreeNode* node, bool all)
{
    if (node == nullptr) return nullptr;
    // With all set, the walk also enters collapsed nodes.
    if (node->HasChildren() && (node->expanded != 0 || all)) return node->children->first.Get();
    // With no children to enter, the next node is the sibling of the nearest node on the way up
    // that has one; null after the last node of the tree.
    for (; node != nullptr; node = node->parent)
        if (node->next) return node->next.Get();
    return nullptr;
}

// A top-level node has depth 1.
int32_t tTreeView::Depth(const tTreeNode* node)
{
    int32_t d = 0;
    for (; node != nullptr; node = node->parent) ++d;
    return d;
}

// Walks from the first node, so the cost grows with the row number; a row past the end gives null.
tTreeNode* tTreeView::NodeAtRow(int32_t row) const
{
    if (row < 0) return nullptr;
    tTreeNode* n = topLevel.first.Get();
    for (; n != nullptr && row > 0; --row) n = NextNode(n, false);
    return n;
}

// A node below a collapsed ancestor has no row and gives -1.
int32_t tTreeView::RowOf(const tTreeNode* node) const
{
    int32_t row = 0;
    for (const tTreeNode* n = topLevel.first.Get(); n != nullptr; n = NextNode(n, false), ++row)
        if (n == node) return row;
    return -1;
}

// Searches collapsed branches as well, so a hidden node can still be found by its id.
tTreeNode* tTreeView::NodeById(int32_t id) const
{
    for (tTreeNode* n = topLevel.first.Get(); n != nullptr; n = NextNode(n, true))
        if (n->id == id) return n;
    return nullptr;
}

// Also pulls currentRow back to the last row when rows have gone, or to 0 when none are left. The
// scroll position is left to UpdateBars.
void tTreeView::RecountVisible()
{
    int32_t rows = 0;
    for (const tTreeNode* n = topLevel.first.Get(); n != nullptr; n = NextNode(n, false)) ++rows;
    visibleRows = ClampCoordinate(rows);
    if (currentRow >= visibleRows) currentRow = ClampCoordinate(std::max(0, visibleRows - 1));
}

// ---- building -----------------------------------------------------------------------

void tTreeView::Link(tTreeNodeList& list, const tSharedRef<tTreeNode>& node, tTreeNode* before)
{
    if (before == nullptr) {
        // previous and last do not own anything; the new node is kept alive by the next of the old
        // last node, or by first.
        node->previous = list.last;
        if (list.last != nullptr) {
            list.last->next = node;
        } else {
            list.first = node;
        }
        list.last = node.Get();
    } else {
        node->previous = before->previous;
        // node->next has to take its reference first: overwriting the link before that would
        // release before and all the siblings after it. before->previous changes last because the
        // lines above still read it.
        if (before->previous != nullptr) {
            node->next = before->previous->next;  // the reference that holds before
            before->previous->next = node;
        } else {
            node->next = list.first;
            list.first = node;
        }
        before->previous = node.Get();
    }
    ++list.count;
}

void tTreeView::NoteChecked(tTreeNode& node)
{
    if (node.checked == 0) return;
    ++checkedCount;
    // In single selection, remembers the node as the one SetPressed has to uncheck when another is
    // chosen.
    if (selectionMode == 0) {
        lastChecked = tSharedRef<tTreeNode>(&node);
        selectionText = node.text;
    }
}

// Appends an item at the top level and marks the view as flat, so Draw leaves out connectors and
// indentation. Returns the new id, or -1 with no id used up when the node cannot be created.
int16_t tTreeView::AddItem(const tString& text, uint8_t checked)
{
    tSharedRef<tTreeNode> node = tSharedRef<tTreeNode>::New();
    if (!node) return -1;
    flat = 1;
    node->text = text;
    node->checked = checked;
    node->id = nextId;
    Link(topLevel, node, nullptr);
    NoteChecked(*node);
    tTextSize size;
    (void)MeasureText(treeFont, text, size);
    contentWidth = ClampCoordinate(std::max<int32_t>(contentWidth, size.width + 6));
    // A top-level item always has a row, so adding one to the count replaces the walk of
    // RecountVisible.
    ++visibleRows;
    ++nodeCount;
    const int16_t id = nextId++;
    UpdateBars();
    return id;
}

int16_t tTreeView::AddNode(const tString& text, int16_t parentId, uint8_t atTopLevel, uint8_t userFlag,
                           uint8_t checked, uint8_t expanded, uint8_t sorted)
{
    flat = 0;
    // The id is used up even when the call fails: if the first call names an unknown parent it
    // returns -1, and the next node gets id 1.
    const int16_t id = nextId++;
    tTreeNode* parent = atTopLevel != 0 ? nullptr : NodeById(parentId);
    if (atTopLevel == 0 && parent == nullptr) return -1;
    tSharedRef<tTreeNode> node = tSharedRef<tTreeNode>::New();
    if (!node) return -1;
    // A node gets its child list with its first child.
    if (parent != nullptr && !parent->children) {
        parent->children = tSharedRef<tTreeNodeList>::New();
        if (!parent->children) return -1;
    }
    tTreeNodeList& list = parent != nullptr ? *parent->children : topLevel;
    node->text = text;
    node->userFlag = userFlag;
    node->checked = checked;
    node->expanded = expanded;
    node->id = id;
    node->parent = parent;
    tTreeNode* before = nullptr;
    // Goes in front of the first sibling whose text is not less, so a node with an equal text
    // lands before the older one. The result is in order only if the siblings already are; without
    // sorted the node goes to the end.
    if (sorted != 0) {
        for (tTreeNode* s = list.first.Get(); s != nullptr; s = s->next.Get())
            if (!(s->text < text)) {
                before = s;
                break;
            }
    }
    Link(list, node, before);
    NoteChecked(*node);
    tTextSize size;
    (void)MeasureText(treeFont, text, size);
    contentWidth = ClampCoordinate(std::max<int32_t>(contentWidth, size.width + 6));
    ++nodeCount;
    // The row counts only when every ancestor is expanded.
    RecountVisible();
    UpdateBars();
    return id;
}

// Removes the node with its whole subtree; false when the id is unknown.
bool tTreeView::RemoveNode(int16_t id)
{
    tTreeNode* node = NodeById(id);
    if (node == nullptr) return false;
    tSharedRef<tTreeNode> hold(node);  // keeps the node alive while unlinking
    tTreeNodeList& list = node->parent != nullptr ? *node->parent->children : topLevel;
    if (node->next) {
        node->next->previous = node->previous;
    } else {
        list.last = node->previous;
    }
    if (node->previous != nullptr) {
        node->previous->next = node->next;
    } else {
        list.first = node->next;
    }
    // Left in place, next would make the node's destructor run on through the siblings that stay
    // in the list and empty their next links.
    node->next.Reset();
    node->previous = nullptr;
    --list.count;
    // lastChecked may lie anywhere below the removed node and would otherwise keep a detached node
    // alive. The test comes before the subtree is released.
    if (lastChecked && Contains(node, lastChecked.Get())) lastChecked.Reset();
    nodeCount = ClampCoordinate(nodeCount - SubtreeSize(node));
    node->parent = nullptr;
    RecountVisible();
    UpdateBars();
    return true;
}

// Opens the ancestors but not the node itself. The recount has to come before SetCurrentRow, which
// works from visibleRows, and RowOf finds the node only once its ancestors are open.
void tTreeView::ExpandTo(int16_t id, uint8_t centre)
{
    tTreeNode* node = NodeById(id);
    if (node == nullptr) return;
    for (tTreeNode* a = node->parent; a != nullptr; a = a->parent) a->expanded = 1;
    RecountVisible();
    SetCurrentRow(ClampCoordinate(RowOf(node)), centre);
}

void tTreeView::SetTopRow(int16_t row)
{
    topRow = row;
    UpdateBars();
}

// ---- geometry -------------------------------------------------------------------------

int16_t tTreeView::RowsThatFit() const
{
    // Whole rows only: 100 free pixels with rows of 19 give 5. The result depends on whether the
    // horizontal bar shows.
    const int32_t h = height - 4 - LabelLine() - (horizontalBar.visible != 0 ? kBar : 0);
    return ClampCoordinate(std::max(0, h) / RowHeight());
}

int32_t tTreeView::ViewWidth() const
{
    return width - 4 - (verticalBar.visible != 0 ? kBar : 0);
}

int16_t tTreeView::PreferredHeight() const
{
    // Height at which every visible row fits, with 4 pixels for the frame and the bar's 19 when
    // the content is wider than the box: 10 rows of 19 and narrow content need 194.
    return ClampCoordinate(RowHeight() * visibleRows + 4 + (contentWidth > width - 4 ? kBar : 0));
}

// Scrolls just enough to show row, or centres it on request, then makes it current. The row is
// stored as given, so callers pass one that exists.
void tTreeView::SetCurrentRow(int16_t row, uint8_t centre)
{
    const int32_t n = RowsThatFit();
    const int32_t v = visibleRows;
    if (n >= v) {
        topRow = 0;
    } else if (centre != 0) {
        // With 5 of 20 rows fitting, row 10 gives topRow 8 and so stands in the middle; row 1
        // gives 0, and row 19 gives 15, so that the view does not run past the end.
        if (row < n / 2) {
            topRow = 0;
        } else if (row > v - (n + 1) / 2) {
            topRow = ClampCoordinate(v - n);
        } else {
            topRow = ClampCoordinate(row - n / 2);
        }
    } else if (row < topRow) {
        // Going up leaves one more row visible above the current one: row 7 with topRow 8 scrolls
        // to 6.
        topRow = ClampCoordinate(row > 0 ? row - 1 : 0);
    } else if (row >= topRow + n - 1) {
        // Going down puts the row on the last full line: with 5 lines, row 5 gives topRow 1.
        topRow = ClampCoordinate(std::min(row - n + 1, v - n));
    }
    currentRow = row;
    UpdateBars();
}

void tTreeView::UpdateBars()
{
    const int32_t rh = RowHeight();
    // Each bar takes room from the other; two passes settle them.
    for (int pass = 0; pass < 2; ++pass) {
        // ViewWidth reads the vertical bar as the last pass left it, so the second pass sees a bar
        // that the first one has just shown.
        const int32_t viewWidth = ViewWidth();
        horizontalBar.visible = horizontalScroll != 0 && contentWidth > viewWidth ? 1 : 0;
        const int32_t viewHeight = height - 4 - LabelLine() - (horizontalBar.visible != 0 ? kBar : 0);
        // A leftover strip counts as one more row. With rows of 19 and a height of 100, the last
        // position of 20 rows is topRow 15, covering 285 to 385; the plain 380 pixels would end
        // before that, while 21 rows give 399.
        const int32_t range = rh * (visibleRows + (viewHeight % rh != 0 ? 1 : 0));
        verticalBar.visible = verticalScroll != 0 && viewHeight > 0 && viewHeight < range ? 1 : 0;
    }
    const int32_t viewWidth = ViewWidth();
    const int32_t viewHeight = height - 4 - LabelLine() - (horizontalBar.visible != 0 ? kBar : 0);
    if (horizontalBar.visible != 0) {
        horizontalBar.SetBounds(tScreenPoint{ClampCoordinate(left + 2), ClampCoordinate(bottom - 2 - kBar + 1)},
                                tScreenPoint{ClampCoordinate(left + 2 + viewWidth - 1), ClampCoordinate(bottom - 2)});
        horizontalBar.SetRange(0, contentWidth);
        horizontalBar.SetVisible(horizontalOffset, horizontalOffset + viewWidth);
    }
    if (verticalBar.visible != 0) {
        const int32_t boxTop = top + LabelLine();
        verticalBar.SetBounds(tScreenPoint{ClampCoordinate(right - 2 - kBar + 1), ClampCoordinate(boxTop + 2)},
                              tScreenPoint{ClampCoordinate(right - 2), ClampCoordinate(boxTop + 2 + viewHeight - 1)});
        verticalBar.SetMinThumb(ClampCoordinate(rh));
        verticalBar.SetRange(0, rh * (visibleRows + (viewHeight % rh != 0 ? 1 : 0)));
        verticalBar.SetVisible(topRow * rh, topRow * rh + viewHeight);
    } else if (topRow != 0) {
        // Without a bar the list goes back to its start, and the current row with it.
        // SetCurrentRow calls UpdateBars again, but a positive topRow has become 0 by then, so
        // this branch is not taken twice.
        SetCurrentRow(0, 0);
    }
}

// ---- queries ---------------------------------------------------------------------------

int16_t tTreeView::GetCurrentId() const
{
    const tTreeNode* n = NodeAtRow(currentRow);
    // 0 is returned when there is no current row, but it is also the id of the first node added.
    return n != nullptr ? ClampCoordinate(n->id) : int16_t{0};
}

bool tTreeView::IsCurrentChecked() const
{
    const tTreeNode* n = NodeAtRow(currentRow);
    return n != nullptr && n->checked != 0;
}

bool tTreeView::IsCurrentExpanded() const
{
    const tTreeNode* n = NodeAtRow(currentRow);
    return n != nullptr && n->expanded != 0;
}

void tTreeView::SetCurrentChecked(uint8_t on)
{
    if (tTreeNode* n = NodeAtRow(currentRow)) n->checked = on;
}

// False for an unknown id and for a top-level node, and parentId is then left unchanged.
bool tTreeView::GetParentId(int16_t id, int16_t& parentId) const
{
    const tTreeNode* n = NodeById(id);
    if (n == nullptr || n->parent == nullptr) return false;
    parentId = ClampCoordinate(n->parent->id);
    return true;
}

// Counts direct children only; with all at 0, just those whose userFlag is set.
int16_t tTreeView::GetChildCount(int16_t id, uint8_t all) const
{
    const tTreeNode* n = NodeById(id);
    if (n == nullptr || !n->children) return 0;
    int32_t count = 0;
    for (const tTreeNode* c = n->children->first.Get(); c != nullptr; c = c->next.Get())
        if (all != 0 || c->userFlag != 0) ++count;
    return ClampCoordinate(count);
}

uint8_t tTreeView::GetNodeFlag(int16_t id) const
{
    const tTreeNode* n = NodeById(id);
    return n != nullptr ? n->userFlag : uint8_t{0};
}

void tTreeView::AppendNodeText(int16_t id, const tString& text)
{
    if (tTreeNode* n = NodeById(id)) n->text.Append(text);
}

tString tTreeView::GetSelectionText() const
{
    // In single selection this is the text noted when a node was checked; otherwise it is the text
    // of the current row, checked or not.
    if (selectionMode == 0) return selectionText;
    const tTreeNode* n = NodeAtRow(currentRow);
    return n != nullptr ? n->text : tString();
}

// ---- keys ---------------------------------------------------------------------------------

bool tTreeView::Move(int32_t direction, uint8_t pressed)
{
    // Each direction counts its own presses, but they share the acceleration, which a release of
    // either key sets back to 1.
    uint16_t& repeat = direction > 0 ? downRepeat : upRepeat;
    if (pressed == 0) {
        repeat = 0;
        acceleration = 1;
        return false;
    }
    // Presses 1 to 5 move one row; the 6th moves 2 and the 9th reaches the limit of 5.
    if (repeat < kSingleSteps) {
        ++repeat;
    } else if (acceleration < kMaxAcceleration) {
        ++acceleration;
    }
    const int32_t last = visibleRows - 1;
    if (last < 0) return true;
    // True tells the caller that the key had no effect because the row is already at that end.
    if (direction > 0 ? currentRow >= last : currentRow <= 0) return true;
    // A long step stops at the first or last row instead of being refused.
    SetCurrentRow(ClampCoordinate(std::clamp(currentRow + direction * acceleration, 0, last)), 0);
    return false;
}

bool tTreeView::EditKeyDown(uint8_t pressed)
{
    return Move(1, pressed);
}

bool tTreeView::EditKeyUp(uint8_t pressed)
{
    return Move(-1, pressed);
}

bool tTreeView::EditKeyRight(uint8_t pressed)
{
    if (pressed == 0) return false;
    bool refused = true;
    tTreeNode* node = NodeAtRow(currentRow);
    if (node != nullptr && node->HasChildren()) {
        // Opening a node can bring up the vertical bar and through it the horizontal one, so the
        // bars are settled before the scrolling below looks at them.
        node->expanded = 1;
        RecountVisible();
        UpdateBars();
        refused = false;
    }
    if (horizontalBar.visible != 0) {
        const int32_t viewWidth = ViewWidth();
        const int32_t beyond = contentWidth - (horizontalOffset + viewWidth);
        // Content of 300 in a view of 181 scrolls in steps of 20 up to offset 100; the 19 pixels
        // then left are taken in one go, ending at 119.
        if (beyond > kKeyScrollStep) {
            horizontalOffset = ClampCoordinate(horizontalOffset + kKeyScrollStep);
        } else {
            if (beyond > 0) horizontalOffset = ClampCoordinate(contentWidth - viewWidth);
            refused = true;
        }
        UpdateBars();
    }
    return refused;
}

bool tTreeView::EditKeyLeft(uint8_t pressed)
{
    if (pressed == 0) return false;
    bool refused = false;
    tTreeNode* node = NodeAtRow(currentRow);
    // An open node is closed first. On a leaf or a closed node the parent is closed instead and
    // becomes the current row, since the node's own row disappears with it.
    if (node != nullptr && node->HasChildren() && node->expanded != 0) {
        node->expanded = 0;
        RecountVisible();
        UpdateBars();
    } else if (node != nullptr && node->parent != nullptr) {
        tTreeNode* parent = node->parent;
        parent->expanded = 0;
        RecountVisible();
        // The parent's row is looked up after the recount; it is still visible because only its
        // children were hidden.
        SetCurrentRow(ClampCoordinate(RowOf(parent)), 0);
    } else {
        refused = true;
    }
    if (horizontalBar.visible != 0) {
        if (horizontalOffset <= 0) {
            refused = true;
        } else {
            horizontalOffset =
                ClampCoordinate(horizontalOffset < kKeyScrollStep + 1 ? 0 : horizontalOffset - kKeyScrollStep);
        }
        UpdateBars();
    }
    return refused;
}

// Acts on the press and ignores the release. A node with children is opened or closed, and only a
// node without children changes its check mark.
void tTreeView::SetPressed(uint8_t pressed)
{
    if (pressed == 0) return;
    tTreeNode* node = NodeAtRow(currentRow);
    if (node == nullptr) return;
    if (node->HasChildren()) {
        node->expanded = node->expanded != 0 ? 0 : 1;
        RecountVisible();
        UpdateBars();
        return;
    }
    const bool multiple = selectionMode != 0;
    if (node->checked != 0) {
        node->checked = 0;
        if (multiple) --checkedCount;
        selectionText.Clear();
    } else if (!multiple || checkedCount < maxChecked) {
        // In multiple selection maxChecked limits how many can be checked: with a limit of 3 and 3
        // checked, another press leaves the node unchecked.
        node->checked = 1;
        if (multiple) ++checkedCount;
        selectionText = node->text;
        // The earlier choice is unchecked here, before lastChecked is overwritten below; the test
        // against node keeps the new mark from being cleared.
        if (!multiple && lastChecked && lastChecked.Get() != node) lastChecked->checked = 0;
    } else {
        selectionText.Clear();  // at the limit: stays unchecked
    }
    if (!multiple) lastChecked = tSharedRef<tTreeNode>(node);
}

void tTreeView::SetEditMode(uint8_t on)
{
    inEdit = on;
    savedRow = currentRow;
}

// Returns to the row that was current when edit mode was last set and centres it; nodes opened or
// checked meanwhile stay as they are.
void tTreeView::LeaveEditMode()
{
    inEdit = 0;
    SetCurrentRow(savedRow, 1);
}

// True on a row with children, where SetPressed opens or closes the node instead of changing a
// check mark.
bool tTreeView::HandlesEnter()
{
    const tTreeNode* n = NodeAtRow(currentRow);
    return n != nullptr && n->HasChildren();
}

void tTreeView::ShowHelp()
{
    if (helpText.IsEmpty() || !view) return;
    // The callout is placed against the current row, not the whole control. With top 10,
    // LabelLine() at 0, rows of 19, topRow 3 and currentRow 5, the row starts at 10 + 2 + 38 = 50.
    const int32_t rowTop = top + LabelLine() + 2 + (currentRow - topRow) * RowHeight();
    const int32_t r = right - 2 - (verticalBar.visible != 0 ? kBar : 0);
    // The rectangle is cut at the bars, so the callout lies against the part of the row that can
    // be seen.
    const int32_t b = std::min(rowTop + RowHeight() - 1, bottom - 2 - (horizontalBar.visible != 0 ? kBar : 0));
    (void)DrawTextCallout(*view, helpText, ClampedRect(left + 2, rowTop, r, b), kControlDefaultFont);
}

// ---- drawing --------------------------------------------------------------------------------

void tTreeView::Draw(uint8_t active)
{
    if (visible == 0 || !view) return;
    tView& v = *view;
    const tRect bounds = GetBounds();
    const int32_t boxTop = top + LabelLine();
    if (labelFlag != 0) {
        int32_t flags = 0;
        if (focused != 0) {
            // The label has its strong look only outside edit mode and the current row only inside
            // it, so the two are not emphasised together.
            const bool on = active != 0 && inEdit == 0 && titleHighlight != 0;
            v.DrawFrame(left, top, right, boxTop - 1, on ? 2 : 3, 0);
            flags = on ? kTextSchemeColour : kTextSchemeColour | kTextHighlighted;
        } else {
            v.SetColorFromScheme(kColorTextOutline, kSchemeTextOutline);
            flags = kTextOutline;
        }
        if (enabled == 0) flags |= kTextAlternate;
        v.SetFont(font);
        v.DrawText(left + 3, top + 3, label, flags | kTextAboveDescent, 0);
    }
    const bool sharp = active != 0 && focused != 0 && inEdit != 0;
    const int32_t currentStyle = sharp ? 2 : 3;
    const int32_t currentFlags = sharp ? kTextSchemeColour : kTextSchemeColour | kTextHighlighted;

    v.SetColorFromScheme(kColorBackground, kSchemeBox);
    v.DrawFrame(left, boxTop, right, bottom, frameStyle, 0);
    v.SetColorFromScheme(kColorBackground, kSchemeTextOutline);
    const int32_t areaLeft = left + 2;
    const int32_t areaRight = right - 2 - (verticalBar.visible != 0 ? kBar : 0);
    const int32_t areaBottom = bottom - 2 - (horizontalBar.visible != 0 ? kBar : 0);
    v.SetFont(treeFont);
    // No state is pushed around the rows, so these colours would stay in the view after drawing;
    // they are set to 15 to 18 once the rows are done.
    v.SetColorFromScheme(kColorShadowedText, 19);
    v.SetColorFromScheme(kColorShadow, 0);
    v.SetColorFromScheme(kColorSchemeTextAlternate, 20);
    v.SetColorFromScheme(kColorSchemeTextHighlightedAlternate, 21);

    const int32_t rh = RowHeight();
    const int32_t fit = RowsThatFit();
    int32_t rowTop = boxTop + 2;
    tTreeNode* node = NodeAtRow(topRow);
    // Draws one row more than fits, to fill the strip at the bottom; the clip rectangle cuts it at
    // areaBottom.
    for (int32_t row = topRow; node != nullptr && row <= topRow + fit && rowTop <= areaBottom;
         ++row, rowTop += rh, node = NextNode(node, false)) {
        v.SetClipRect(ClampedRect(areaLeft, rowTop, areaRight, std::min(rowTop + rh - 1, areaBottom)));
        if (row == currentRow) v.DrawFrame(areaLeft, rowTop, areaRight, rowTop + rh - 1, currentStyle, 0);
        // All positions in the row start from L, so the horizontal offset moves connectors, icons
        // and text together.
        const int32_t L = left + 2 - horizontalOffset;
        const int32_t d = Depth(node);
        const int32_t mid = rowTop + rh / 2;
        int32_t x = 0;
        if (flat == 0) {
            v.PushState();
            v.SetLinePattern(6, 4);
            v.SetColor(kColorGap, 15);
            v.SetColorFromScheme(kColorPen, kSchemeConnector);
            // The connector column moves 30 pixels per level: L + 14 at depth 1 and L + 44 at
            // depth 2.
            const int32_t column = kIndent * d + L - 16;
            v.DrawShape(column, mid, kIndent * d + L + 3, mid, 4, true, 0);
            // The very first node has nothing above it, so its line starts at the middle of the
            // row. A node without a next sibling ends its line there, and the others run through
            // the full height.
            const bool firstTop = node->parent == nullptr && node->previous == nullptr;
            if (firstTop) {
                if (node->next) v.DrawShape(column, mid, column, rowTop + rh - 1, 4, true, 0);
            } else if (node->next) {
                v.DrawShape(column, rowTop, column, rowTop + rh - 1, 4, true, 0);
            } else {
                v.DrawShape(column, rowTop, column, mid, 4, true, 0);
            }
            // An ancestor with a sibling further down needs its line carried through this row: a
            // parent at depth 2 draws it at L + 44.
            for (const tTreeNode* a = node->parent; a != nullptr; a = a->parent)
                if (a->next) {
                    const int32_t ac = kIndent * Depth(a) + L - 16;
                    v.DrawShape(ac, rowTop, ac, rowTop + rh - 1, 4, true, 0);
                }
            v.PopState();
            // Drawn after the connectors so that the icon covers the point where they meet.
            if (node->HasChildren()) v.DrawIcon(column, mid, node->expanded != 0 ? kIconExpanded : kIconCollapsed, true, false);
        }
        // Nodes with children have no check box, so their text starts 26 pixels further left than
        // that of a leaf at the same depth.
        if (node->HasChildren()) {
            x = kIndent * d + L + 6;
        } else {
            const int32_t i = flat != 0 ? 0 : kIndent;
            v.DrawIcon(i * d + L + 8, mid - 10, node->checked != 0 ? kIconChecked : kIconUnchecked, false, false);
            x = i * d + L + 32;
        }
        v.DrawText(x, rowTop + 4, node->text, kTextAboveDescent | (row == currentRow ? currentFlags : 0), 0);
    }
    v.SetColorFromScheme(kColorShadowedText, 15);
    v.SetColorFromScheme(kColorShadow, 16);
    v.SetColorFromScheme(kColorSchemeTextAlternate, 17);
    v.SetColorFromScheme(kColorSchemeTextHighlightedAlternate, 18);
    for (tScrollBar* bar : {&verticalBar, &horizontalBar}) {
        if (bar->visible == 0) continue;
        v.SetClipRect(bar->GetBounds());
        bar->Draw(active);
    }
    // The clip set for the rows and bars is not popped, so it is widened to the whole control
    // again.
    v.SetClipRect(bounds);
}
