// The tree view: rows shown flat or as a tree of nodes that expand and
// collapse, a check box in front of every leaf, a current row that UP and
// DOWN move with acceleration, and scroll bars that appear only when needed.
// Leaves are checked one at a time (single selection) or up to a limit
// (multiple selection). Nodes are named by ids handed out in order of
// creation.
#pragma once

#include <cstdint>

#include "ui/controls/control.h"
#include "ui/controls/scroll_bar.h"

struct tTreeNode;

// A list of sibling nodes; it owns them.
struct tTreeNodeList {
    int16_t count = 0;
    tSharedRef<tTreeNode> first;
    tTreeNode* last = nullptr;
};

struct tTreeNode {
    ~tTreeNode();
    tString text;
    uint8_t expanded = 0;
    uint8_t checked = 0;
    uint8_t userFlag = 0;
    int32_t id = 0;
    // The next sibling is owned; the previous sibling and the parent are
    // plain links back, so that no ownership cycle keeps nodes alive.
    tSharedRef<tTreeNode> next;
    tTreeNode* previous = nullptr;
    tSharedRef<tTreeNodeList> children;
    tTreeNode* parent = nullptr;

    [[nodiscard]] bool HasChildren() const { return children && children->count > 0; }
};

class tTreeView : public tValueControl {
public:
    tTreeView(tPlacement placement, const tSharedRef<tView>& view, uint8_t labelFlag, int32_t frameStyle);
    ~tTreeView() override;

    [[nodiscard]] int32_t ClassKind() const override { return kControlTreeView; }
    void Draw(uint8_t active) override;
    void SetPressed(uint8_t pressed) override;
    void ShowHelp() override;
    bool EditKeyDown(uint8_t pressed) override;
    bool EditKeyUp(uint8_t pressed) override;
    bool EditKeyLeft(uint8_t pressed) override;
    bool EditKeyRight(uint8_t pressed) override;
    void SetEditMode(uint8_t on) override;
    void LeaveEditMode() override;
    bool HandlesEnter() override;

    void Clear();
    // A top-level row of a flat list; its id, or -1 when the heap is
    // exhausted.
    int16_t AddItem(const tString& text, uint8_t checked);
    // A node under parentId (or at top level); kept in collation order among
    // its siblings when sorted is set. Its id, or -1 when the parent does not
    // exist (the id is used up all the same) or the heap is exhausted.
    int16_t AddNode(const tString& text, int16_t parentId, uint8_t atTopLevel, uint8_t userFlag, uint8_t checked,
                    uint8_t expanded, uint8_t sorted);
    // Removes the node with its subtree; false when there is no such node.
    bool RemoveNode(int16_t id);
    void ExpandTo(int16_t id, uint8_t centre);
    void SetTopRow(int16_t row);
    // The font of the rows and their height; the label keeps its own font
    // (tControl::SetFont through a tControl).
    void SetFont(int32_t font);
    void SetVerticalScroll(uint8_t on);
    void SetHorizontalScroll(uint8_t on);
    void SetSelectionMode(int32_t mode) { selectionMode = mode; }
    void SetMaxChecked(int16_t n) { maxChecked = n; }
    void SetCheckedCount(int16_t n) { checkedCount = n; }
    void SetCurrentRow(int16_t row, uint8_t centre);

    [[nodiscard]] int16_t GetCurrentId() const;
    [[nodiscard]] bool IsCurrentChecked() const;
    [[nodiscard]] bool IsCurrentExpanded() const;
    void SetCurrentChecked(uint8_t on);
    [[nodiscard]] bool GetParentId(int16_t id, int16_t& parentId) const;
    // With all set the number of children; otherwise the children whose
    // user flag is set.
    [[nodiscard]] int16_t GetChildCount(int16_t id, uint8_t all) const;
    [[nodiscard]] uint8_t GetNodeFlag(int16_t id) const;
    void AppendNodeText(int16_t id, const tString& text);
    [[nodiscard]] tString GetSelectionText() const;

    [[nodiscard]] int16_t RowsThatFit() const;
    [[nodiscard]] int16_t PreferredHeight() const;
    [[nodiscard]] tTreeNode* NodeAtRow(int32_t row) const;
    [[nodiscard]] int32_t RowOf(const tTreeNode* node) const;
    [[nodiscard]] tTreeNode* NodeById(int32_t id) const;
    // The next node in display order (all: also inside collapsed nodes).
    [[nodiscard]] static tTreeNode* NextNode(const tTreeNode* node, bool all);
    [[nodiscard]] static int32_t Depth(const tTreeNode* node);

    tScrollBar verticalBar;
    tScrollBar horizontalBar;
    uint16_t downRepeat = 0;
    uint16_t upRepeat = 0;
    int16_t acceleration = 1;
    tTreeNodeList topLevel;
    tSharedRef<tTreeNode> lastChecked;
    int16_t topRow = 0;
    int16_t savedRow = 0;
    int16_t currentRow = 0;
    int16_t horizontalOffset = 0;
    int16_t maxChecked = 0;
    int16_t checkedCount = 0;
    int16_t nextId = 0;
    int16_t nodeCount = 0;
    int16_t visibleRows = 0;
    uint8_t wrap = 0;
    int16_t contentWidth = 0;
    uint8_t labelFlag = 0;
    int32_t treeFont = 12;
    int16_t rowHeight = 0;
    int32_t frameStyle = 0;
    uint8_t verticalScroll = 1;
    uint8_t horizontalScroll = 1;
    uint8_t flat = 0;
    tString selectionText;
    int32_t selectionMode = 0;  // 0 single, 1 multiple

private:
    [[nodiscard]] int32_t RowHeight() const { return rowHeight > 0 ? rowHeight : 1; }
    [[nodiscard]] int32_t LabelLine() const { return labelFlag != 0 ? labelHeight + 6 : 0; }
    [[nodiscard]] int32_t ViewWidth() const;
    void RecountVisible();
    void UpdateBars();
    void NoteChecked(tTreeNode& node);
    static void Link(tTreeNodeList& list, const tSharedRef<tTreeNode>& node, tTreeNode* before);
    bool Move(int32_t direction, uint8_t pressed);
};
