// Menu item names drawn inside their item: a name too long for the menu's
// width is drawn whole in a smaller font instead of being cut at its edge.
#include <gtest/gtest.h>

#include <memory>

#include "support/menu_support.h"
#include "ui/services/menu_item_window.h"
#include "ui/services/menu_items.h"

using namespace menutest;

namespace {

class MenuItemText : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetMenuNeighbours();
        bench = std::make_unique<tMenuBench>();
    }
    void TearDown() override
    {
        held = tPageHandle{};
        bench.reset();
    }

    std::unique_ptr<tMenuBench> bench;
    tPageHandle held;
};

TEST_F(MenuItemText, NamesStayInsideTheItem)
{
    // Page items (with "..."), a long one among them, and a short one.
    const int32_t ids[] = {1012, 2, 4};
    constexpr uint8_t kPaper = 0xEE;
    ASSERT_TRUE(InTask([&] {
        for (int32_t id : ids) {
            if (!tMenuItemWindow::IsAvailable(id)) continue;
            held = bench->MakeItem(id);
            auto* item = static_cast<tMenuItemWindow*>(held.window.Object().Get());
            ASSERT_NE(item, nullptr) << id;
            bench->FillScreen(kPaper);
            item->Paint();
            const uint8_t* px = bench->Pixels();
            int32_t edgeInk = 0;
            int32_t ink = 0;
            for (int32_t yy = item->y; yy <= item->bottom; ++yy) {
                for (int32_t xx = item->x; xx <= item->right; ++xx) {
                    const bool inked = px[yy * 640 + xx] != kPaper;
                    ink += inked ? 1 : 0;
                    // The item's last pixel columns: a cut name runs into them.
                    if (xx >= item->right - 1) edgeInk += inked ? 1 : 0;
                }
            }
            EXPECT_GT(ink, 0) << Text(item->name);
            EXPECT_EQ(edgeInk, 0) << Text(item->name);
        }
    }));
}

// A page item's name ends in three dots, also where its translation ends
// in an abbreviation's dot.
TEST_F(MenuItemText, PageItemsEndInThreeDots)
{
    constexpr int32_t kFindAddress = 2042;
    const struct {
        int32_t language;
        const char* name;
    } cases[] = {{0, "Find Address..."}, {1, "Chercher adr..."}, {3, "Buscar dir..."}, {2, "Adresse suchen..."}};
    ASSERT_TRUE(InTask([&] {
        for (const auto& c : cases) {
            held = bench->MakeItem(kFindAddress, c.language);
            auto* item = static_cast<tMenuItemWindow*>(held.window.Object().Get());
            ASSERT_NE(item, nullptr) << c.language;
            EXPECT_EQ(Text(item->name), c.name);
            held = tPageHandle{};
        }
    }));
}

}  // namespace
