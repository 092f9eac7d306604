// Pages built from their constant definitions: every control kind of the
// record table, the title record, skipped kinds, rebuilding, the language
// slot with its English fallback, and the Language page opened in edit mode
// (written to <build>/test-output/ui/language_page.png for review).
#include <gtest/gtest.h>

#include "foundation/ui_texts.h"
#include "graphics/view.h"
#include "support/frame_harness.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/radio_button.h"
#include "ui/controls/scroll_list.h"
#include "ui/framework/page_definition.h"

using namespace frametest;

namespace {

class Pages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InstallGroupManager(); }
    void SetUp() override { (void)TakeRequests(); }
};

constexpr tLanguageText kNoText = {{"", "", "", "", "", "", "", "", "", "", ""}};
// Only the first six of the eleven slots are given here, so slots 6 to 10 depend on the fallback
// that the first test checks.
constexpr tLanguageText kLanguageTitle = {{"Language", "Langue", "Sprache", "Idioma", "Lingua", "Sprog"}};
constexpr tLanguageText kHelp = {{"Pick one", "Choisir"}};

// The Language page's definition: its list and its title.
constexpr tControlRecord kLanguagePage[] = {
    {kControlScrollList, 0, 0, 0, 0, 0, 1, 12, 0, 16, 32, 241, 257, &kNoText, nullptr},
    {kControlTitleRecord, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &kLanguageTitle, nullptr},
};

// A page built from any definition; controlCount is the record count.
class tDefinedPage : public tWindow {
public:
    tDefinedPage(tPageManager& manager, const tSharedRef<tView>& view, tPageId id, tPageDefinition definition,
                 tPageSize size, int32_t language)
        : tWindow(id, {0, 0}, size, 1, kMailboxNone, &manager.WindowMutex(), view, &manager, language),
          mDefinition(definition)
    {
        // 99 marks a neighbour row as unwritten. The definitions below use only 0, 1 and -1 as
        // neighbours, so a 99 found after SetUp shows that BuildControls left the row alone.
        for (auto& row : mNeighbours)
            for (auto& n : row) n = 99;
    }
    ~tDefinedPage() override
    {
        for (auto& c : mControls) c = nullptr;
    }
    void SetUp() override
    {
        // BuildControls reaches the storage through these base class members, so they must be set
        // before it runs. The arrays have 24 rows, which limits a definition to 24 records in
        // slots 0 to 23.
        controls = mControls;
        neighbours = mNeighbours;
        controlCount = mDefinition.count;
        BuildControls(mDefinition);
    }
    void Fill() override
    {
        // The cast below relies on page 12 being built from kLanguagePage, which has a scroll list
        // in slot 0. The other tests use page 500, where slot 0 may hold another kind or nothing.
        if (pageId.number != 12) return;
        auto* list = static_cast<tScrollList*>(ControlAt(0));
        for (const char* name : {"English", "Francais", "Deutsch", "Espanol", "Italiano", "Dansk", "Svenska",
                                 "Cestina", "Nederlands", "Suomi"}) {
            list->AddItem(tString(name), 1, 0);
        }
    }

    tPageDefinition mDefinition;
    tSharedRef<tControl> mControls[24];
    int16_t mNeighbours[24][4];
};

// The default size fits the Language page: its list starts at (16, 32) and measures 241 x 257, so
// 273 x 305 leaves 16 pixels free at the right and at the bottom.
tSharedRef<tDefinedPage> MakePage(tPageManager& manager, const tSharedRef<tView>& view, tPageId id,
                                  tPageDefinition definition, int32_t language, tPageSize size = {273, 305})
{
    return tSharedRef<tDefinedPage>::New(manager, view, id, definition, size, language);
}

}  // namespace

TEST_F(Pages, TheLanguagePageOpensInEditModeWithItsTitleInEveryLanguageSlot)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        tScreen screen(0);
        tSharedRef<tView> view = tSharedRef<tView>::New();
        view->SetSurface(screen.Handle());
        StandardColours(*view);
        // Slots with their own text use it; the others show the catalogue's
        // translation of the English text (English where it has none).
        const char* expected[11] = {"Language", "Langue", "Sprache", "Idioma", "Lingua", "Sprog"};
        for (int32_t slot = 6; slot < 11; ++slot) {
            const char* translated = CatalogueText("Language", nullptr, slot);
            expected[slot] = translated != nullptr ? translated : "Language";
        }
        // Guards the loop above: if slot 7 also fell back to English, the title checks could pass
        // without any translation from the catalogue.
        EXPECT_STRNE(expected[7], "Language");
        for (int32_t slot = 0; slot < 11; ++slot) {
            auto page = MakePage(manager, view, {1, 12}, MakePageDefinition(kLanguagePage), slot);
            tPageHandle handle = Register(manager, tSharedRef<tWindow>(page));
            PageHandleEvent(handle, kWindowOpen, 0, 0);
            EXPECT_TRUE(page->title.Equals(tString(expected[slot]))) << slot;
            EXPECT_EQ(page->verticalTitle, 0);
            EXPECT_EQ(page->controlsBuilt, 1);
            ASSERT_NE(page->ControlAt(0), nullptr);
            tControl& list = *page->ControlAt(0);
            EXPECT_EQ(list.ClassKind(), kControlScrollList);
            // Centred 273 x 305 window on 640 x 480; the list at (16, 32) inside it.
            EXPECT_EQ(page->x, (640 - 273) / 2);
            // The halving is an integer division: 367 / 2 gives 183, so the list's left edge is
            // expected at 183 + 16 = 199.
            EXPECT_EQ(list.left, page->x + 16);
            EXPECT_EQ(list.top, page->y + 32);
            EXPECT_EQ(list.width, 241);
            EXPECT_EQ(list.height, 257);
            EXPECT_EQ(list.font, 12);
            EXPECT_TRUE(list.label.IsEmpty());
            EXPECT_EQ(static_cast<tScrollList&>(list).titleShown, 0);  // initial value 1: no title
            EXPECT_EQ(page->mNeighbours[0][0], 0);
            EXPECT_EQ(page->mNeighbours[1][0], 99);  // the title record writes no row
            // Only selectable control, editable: the window opens in edit mode.
            EXPECT_EQ(page->editMode, 1);
            EXPECT_EQ(list.AsValue()->inEdit, 1);
            if (slot == 2) {
                PageHandleEvent(handle, 42, 0, 0);
                (void)WritePng(OutputPath("language_page.png"), 640, 480, screen.Pixels());
            }
            handle = tPageHandle{};
        }
    }));
}

TEST_F(Pages, EveryKindMakesItsClassAndSkippedKindsLeaveTheirSlots)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        tScreen screen(0);
        tSharedRef<tView> view = tSharedRef<tView>::New();
        view->SetSurface(screen.Handle());
        static tControlRecord records[25];
        int n = 0;
        for (int8_t kind = 0; kind <= 22; ++kind) {
            if (kind == kControlTitleRecord) continue;
            // The kind doubles as the slot number, so ControlAt(kind) finds the control again. The
            // other values come back in the checks: -1 in the neighbour row, 2 as alignment or
            // focus group, 11 as font and 30 as label width.
            records[n++] = tControlRecord{kind, kind, -1, -1, -1, -1, 2, 11, 30, 10, 10, 200, 40, &kNoText, &kHelp};
        }
        // This record names slot 23 with neighbours of 1, so a 99 still standing there proves the
        // skip. The loop leaves 22 records, and this one and the title record bring n to 24, the
        // size of the page's arrays.
        records[n++] = tControlRecord{30, 23, 1, 1, 1, 1, 0, 11, 0, 0, 0, 10, 10, &kNoText, nullptr};
        records[n++] = tControlRecord{kControlTitleRecord, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, &kLanguageTitle,
                                      nullptr};
        auto page = MakePage(manager, view, {1, 500}, tPageDefinition{records, static_cast<int16_t>(n)}, 1,
                             {600, 400});
        page->SetUp();
        for (int32_t kind = 0; kind <= 22; ++kind) {
            const tControl* c = page->ControlAt(kind);
            // The slots are empty for different reasons: the gauge has a record but gets no
            // control, while no record names the slot of the title kind. In both cases the
            // neighbour row keeps its 99.
            if (kind == kControlTitleRecord || kind == kControlGauge) {
                EXPECT_EQ(c, nullptr) << kind;
                EXPECT_EQ(page->mNeighbours[kind][0], 99) << kind;
                continue;
            }
            ASSERT_NE(c, nullptr) << kind;
            EXPECT_EQ(c->ClassKind(), kind);
            EXPECT_EQ(c->font, 11) << kind;
            EXPECT_EQ(page->mNeighbours[kind][3], -1) << kind;
            // Label width and help text are reached through AsValue and AsSelectable, so they are
            // checked only on controls that report being editable or selectable.
            if (c->IsEditable()) {
                EXPECT_EQ(const_cast<tControl*>(c)->AsValue()->labelWidthPercent, 30) << kind;
                EXPECT_EQ(const_cast<tControl*>(c)->AsValue()->labelWidthSet, 1) << kind;
            }
            if (c->IsSelectable()) {
                EXPECT_TRUE(const_cast<tControl*>(c)->AsSelectable()->helpText.Equals(tString("Choisir"))) << kind;
            }
        }
        EXPECT_EQ(page->ControlAt(23), nullptr);  // kind 30 skipped
        EXPECT_EQ(page->mNeighbours[23][0], 99);
        EXPECT_EQ(static_cast<tStaticText*>(page->ControlAt(kControlStaticText))->alignment, 2);
        EXPECT_EQ(static_cast<tRadioButton*>(page->ControlAt(kControlRadioButton))->focusGroup, 2);
        EXPECT_TRUE(page->title.Equals(tString("Langue")));
        EXPECT_EQ(page->verticalTitle, 1);

        // Rebuilding releases every replaced control.
        tSharedRef<tControl> old = page->mControls[kControlPushButton];
        // The reference in old keeps the first push button alive during the rebuild, so the new
        // one cannot reuse its address and comparing the pointers is meaningful.
        page->SetUp();
        EXPECT_NE(page->mControls[kControlPushButton].Get(), old.Get());
        EXPECT_EQ(RefCountWord(old.Get()), -2);  // only this test's reference is left
    }));
}

TEST_F(Pages, ATitleOnlyDefinitionBuildsNoControl)
{
    ASSERT_TRUE(InTask([] {
        tPageManager manager(false);
        auto view = tSharedRef<tView>::New();
        static const tControlRecord titleOnly[] = {
            {kControlTitleRecord, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &kLanguageTitle, nullptr}};
        // Language 4 selects "Lingua", counting from 0. The view needs no surface because nothing
        // is painted. The title record makes the count 1, so slot 0 exists but stays empty.
        auto page = MakePage(manager, view, {1, 500}, MakePageDefinition(titleOnly), 4);
        page->SetUp();
        EXPECT_EQ(page->ControlAt(0), nullptr);
        EXPECT_TRUE(page->title.Equals(tString("Lingua")));
    }));
}
