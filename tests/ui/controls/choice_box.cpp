// The choice box: LEFT and RIGHT wrap through the items, undo restores the
// index, an empty box refuses keys and draws safely, long items are fitted
// to a smaller font and disabled items are drawn greyed.
#include <gtest/gtest.h>

#include "support/list_surface.h"
#include "ui/controls/choice_box.h"

using listtest::tSurface;

TEST(ChoiceBox, LeftAndRightWrapThroughTheItems)
{
    tSurface s;
    tChoiceBox box(tPlacement{10, 10, 200, 30}, s.view, 0);
    for (const char* t : {"Metres", "Feet", "Fathoms"}) ASSERT_TRUE(box.AddItem(tString(t), 1));
    box.SetEditMode(1);
    struct tKey {
        bool right;
        uint8_t pressed;
        int16_t index;
    };
    const tKey script[] = {{false, 1, 2}, {false, 0, 2}, {true, 1, 0}, {true, 1, 1}, {true, 0, 1},
                           {true, 1, 2},  {true, 1, 0},  {false, 1, 2}, {false, 1, 1}};
    for (const tKey& k : script) {
        const bool refused = k.right ? box.EditKeyRight(k.pressed) : box.EditKeyLeft(k.pressed);
        EXPECT_FALSE(refused);
        EXPECT_EQ(box.index, k.index);
    }
    EXPECT_TRUE(box.EditKeyDown(1));  // UP and DOWN are not the choice box's keys
    EXPECT_FALSE(box.EditKeyDown(0));
    box.LeaveEditMode();
    EXPECT_EQ(box.index, 0);  // the index when the edit began
    box.SetEditMode(1);
    (void)box.EditKeyRight(1);
    box.SetEditMode(0);  // ENTER or EXIT keeps the new index
    EXPECT_EQ(box.index, 1);
    box.SetIndex(9);
    EXPECT_EQ(box.index, 2);
    box.SetIndex(-1);
    EXPECT_EQ(box.index, 0);
}

TEST(ChoiceBox, WithoutItemsKeysAreRefusedAndAnEmptyBoxIsDrawn)
{
    tSurface s(300, 100);
    tChoiceBox box(tPlacement{10, 10, 200, 30}, s.view, 0);
    box.SetEditMode(1);
    EXPECT_TRUE(box.EditKeyLeft(1));
    EXPECT_TRUE(box.EditKeyRight(1));
    EXPECT_EQ(box.index, 0);
    s.Clip(box.GetBounds());
    box.Draw(1);
    EXPECT_GT(s.CountNot(10, 10, 209, 39, 200), 0);
    box.AddItem(tString("On"), 1);
    box.Clear();
    EXPECT_EQ(box.itemCount, 0);
    EXPECT_TRUE(box.EditKeyRight(1));
}

TEST(ChoiceBox, LongItemsTakeASmallerFontAndDisabledItemsAreGreyed)
{
    tSurface s(420, 200);
    tChoiceBox box(tPlacement{10, 10, 150, 50}, s.view, 1);
    box.SetLabel(tString("Language"));
    box.AddItem(tString("English"), 1);
    box.AddItem(tString("A very long language name indeed"), 1);
    box.AddItem(tString("English"), 0);
    EXPECT_EQ(box.itemFont, 12);
    box.SetIndex(1);
    EXPECT_LT(box.itemFont, 12);
    box.SetIndex(0);
    EXPECT_EQ(box.itemFont, 12);

    // The same text enabled and disabled draws differently.
    tChoiceBox other(tPlacement{200, 10, 150, 50}, s.view, 1);
    other.SetLabel(tString("Language"));
    other.AddItem(tString("English"), 0);
    s.Clip(box.GetBounds());
    box.Draw(1);
    s.Clip(other.GetBounds());
    other.Draw(1);
    int32_t differ = 0;
    for (int32_t y = 10; y < 60; ++y)
        for (int32_t x = 0; x < 150; ++x) differ += s.At(10 + x, y) != s.At(200 + x, y) ? 1 : 0;
    EXPECT_GT(differ, 0);
    EXPECT_EQ(s.CountNot(0, 61, 419, 199, 200), 0);

    tChoiceBox editing(tPlacement{10, 100, 200, 50}, s.view, 1);
    editing.SetLabel(tString("Range"));
    editing.AddItem(tString("Auto"), 1);
    editing.AddItem(tString("10 m"), 1);
    editing.focused = 1;
    editing.SetEditMode(1);
    (void)editing.EditKeyRight(1);
    s.Clip(editing.GetBounds());
    editing.Draw(1);
    EXPECT_EQ(s.CountNot(211, 100, 419, 199, 200), 0);
    EXPECT_TRUE(s.WritePng("choice_box.png"));
}
