// A gallery page in headless mode: one window holding one control of each
// kind, painted to a 640 x 480 surface (written to
// <build>/test-output/ui/controls/gallery.png for review), and key scripts
// replayed through the window's key dispatch: scroll-list acceleration,
// spelling names in a name field, spin-box angle wrap, the tick slider's
// layout and keys, single and multiple selection in tree views. Also checks
// that the name fields' font has a glyph for every character of every
// language's character sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/collation.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/font.h"
#include "graphics/view.h"
#include "ui/controls/bar_control.h"
#include "ui/controls/character_sets.h"
#include "ui/controls/check_box.h"
#include "ui/controls/choice_box.h"
#include "ui/controls/dial_gauge.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/level_slider.h"
#include "ui/controls/list_box.h"
#include "ui/controls/push_button.h"
#include "ui/controls/radio_button.h"
#include "ui/controls/scroll_bar.h"
#include "ui/controls/scroll_list.h"
#include "ui/controls/spin_box.h"
#include "ui/controls/table_list.h"
#include "ui/controls/text_view.h"
#include "ui/controls/tick_slider.h"
#include "ui/controls/tree_view.h"
#include "ui/framework/support/frame_harness.h"

using namespace frametest;

namespace {

// Control slots of the gallery page.
enum eSlot : int16_t {
    kScrollBarSlot,
    kPushButtonSlot,
    kCheckBoxSlot,
    kRadioSlot,
    kScrollListSlot,
    kListBoxSlot,
    kTableSlot,
    kGaugeSlot,
    kBarSlot,
    kTickSlot,
    kSpinSlot,
    kChoiceSlot,
    kLevelSlot,
    kTextViewSlot,
    kNameSlot,
    kTreeSlot,
    kSlotCount
};

tPlacement Place(int x, int y, int w, int h)
{
    return tPlacement{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h)};
}

// The page: every control filled as a page would fill it. The tree view's
// page checks the current leaf when ENTER is pressed in edit mode (choice
// on ENTER), as pages that pick entries from a tree do.
class tGalleryPage : public tWindow {
public:
    tGalleryPage(tPageManager& manager, const tSharedRef<tView>& view)
        : tWindow({1, 500}, tScreenPoint{0, 0}, tPageSize{640, 480}, 0, kMailboxNone, &manager.WindowMutex(), view,
                  &manager, 0)
    {
        title = tString("Controls");
        // Every control reaches the next one with RIGHT and the previous one with LEFT.
        for (int16_t i = 0; i < kSlotCount; ++i) {
            mNeighbours[i][0] = kNoNeighbour;
            mNeighbours[i][1] = kNoNeighbour;
            mNeighbours[i][2] = static_cast<int16_t>(i > 0 ? i - 1 : kNoNeighbour);
            mNeighbours[i][3] = static_cast<int16_t>(i + 1 < kSlotCount ? i + 1 : kNoNeighbour);
        }
    }

    void SetUp() override
    {
        auto bar = tSharedRef<tScrollBar>::New(Place(20, 40, 180, 19), view, 0);
        bar->SetRange(0, 99);
        bar->SetVisible(30, 49);
        mControls[kScrollBarSlot] = tSharedRef<tControl>(bar);

        auto push = tSharedRef<tPushButton>::New(Place(215, 34, 110, 30), view);
        push->SetLabel(tString("Start"));
        mControls[kPushButtonSlot] = tSharedRef<tControl>(push);

        auto check = tSharedRef<tCheckBox>::New(Place(340, 36, 130, 26), view);
        check->SetLabel(tString("Alarm on"));
        mControls[kCheckBoxSlot] = tSharedRef<tControl>(check);

        auto radio = tSharedRef<tRadioButton>::New(Place(485, 36, 140, 26), view);
        radio->SetLabel(tString("Metres"));
        mControls[kRadioSlot] = tSharedRef<tControl>(radio);

        auto list = tSharedRef<tScrollList>::New(Place(20, 72, 180, 160), view, 0, 8);
        for (int i = 0; i < 100; ++i) (void)list->AddItem(tString("Row ").Concat(tString(i)), 1, 0);
        mControls[kScrollListSlot] = tSharedRef<tControl>(list);

        auto drop = tSharedRef<tListBox>::New(Place(215, 72, 190, 44), view);
        for (const char* item : {"North up", "Course up", "Head up"}) drop->AddItem(tString(item));
        drop->SetSelection(1);
        mControls[kListBoxSlot] = tSharedRef<tControl>(drop);

        auto table = tSharedRef<tTableList>::New(Place(420, 72, 205, 160), view, 1);
        (void)table->AddColumn(0, 0, 90, 12, nullptr, nullptr, 0);
        (void)table->AddColumn(0, 90, 200, 12, nullptr, nullptr, 0);
        table->SetColumnHeader(0, tString("Name"));
        table->SetColumnHeader(1, tString("Depth"));
        for (int i = 0; i < 12; ++i) {
            table->AddTextCell(0, tString("Mark ").Concat(tString(i)), 1);
            table->AddTextCell(1, tString(10 + i * 3), 1);
        }
        mControls[kTableSlot] = tSharedRef<tControl>(table);

        auto gauge = tSharedRef<tGaugeControl>::New(Place(215, 125, 100, 100), view);
        tGaugeStyle style;
        style.type = 7;
        style.startAngle = 225;
        style.endAngle = 135;
        style.minimum = 0;
        style.maximum = 100;
        style.minorStep = 5;
        style.majorStep = 25;
        style.roundFace = 1;
        style.name = tString("Speed");
        style.unit = tString("kn");
        style.colourPreset = 1;
        gauge->RenderFace(style);
        gauge->GaugeSetValue(62.0f, 0);
        mControls[kGaugeSlot] = tSharedRef<tControl>(gauge);

        auto level = tSharedRef<tBarControl>::New(Place(325, 150, 80, 40), view);
        level->SetValue(70);
        mControls[kBarSlot] = tSharedRef<tControl>(level);

        auto tick = tSharedRef<tTickSlider>::New(Place(20, 245, 100, 50), view, 0);
        tick->SetRange(0, 10);
        tick->SetStep(1);
        tick->SetValue(4);
        mControls[kTickSlot] = tSharedRef<tControl>(tick);

        auto spin = tSharedRef<tSpinBox>::New(Place(135, 250, 90, 32), view, 0);
        spin->SetRange(300, 60, true);
        spin->SetAngleMode(true);
        spin->SetStep(5);
        spin->SetValue(350);
        spin->numberField->SetNumberFormat(0, 359, 0, false);
        spin->numberField->SetInt(spin->GetValue());
        mControls[kSpinSlot] = tSharedRef<tControl>(spin);

        auto choice = tSharedRef<tChoiceBox>::New(Place(240, 245, 165, 40), view, 0);
        for (const char* item : {"Off", "Low", "Medium", "High"}) (void)choice->AddItem(tString(item), 1);
        choice->SetIndex(2);
        mControls[kChoiceSlot] = tSharedRef<tControl>(choice);

        auto slider = tSharedRef<tSlider>::New(Place(565, 245, 60, 120), view);
        slider->SetRange(0, 100);
        slider->SetValue(40);
        mControls[kLevelSlot] = tSharedRef<tControl>(slider);

        auto text = tSharedRef<tTextView>::New(Place(420, 245, 135, 120), view, 0);
        text->AddText(tString("Depth alarms sound when the bottom comes closer than the set depth."), 1, 0);
        mControls[kTextViewSlot] = tSharedRef<tControl>(text);

        auto name = tSharedRef<tNameField>::New(Place(20, 310, 205, 34), view, 0);
        name->language = 8;  // Czech: the r with a caron is a page-1 letter
        name->SetText(tString("P|1|\370|0|\355stav"));
        mControls[kNameSlot] = tSharedRef<tControl>(name);

        auto tree = tSharedRef<tTreeView>::New(Place(240, 300, 165, 170), view, 0, 8);
        const int16_t engine = tree->AddNode(tString("Engine"), 0, 1, 0, 0, 1, 0);
        for (const char* leaf : {"Speed", "Fuel", "Oil"}) (void)tree->AddNode(tString(leaf), engine, 0, 0, 0, 0, 0);
        (void)tree->AddNode(tString("Depth"), 0, 1, 0, 1, 0, 0);
        tree->choiceOnEnter = 1;
        mControls[kTreeSlot] = tSharedRef<tControl>(tree);

        controls = mControls;
        controlCount = kSlotCount;
        neighbours = mNeighbours;
        focusIndex = kScrollListSlot;
    }

    // Gauges are drawn by their page, after the window and its controls.
    void Paint() override
    {
        tWindow::Paint();
        tGaugeControl& gauge = At<tGaugeControl>(kGaugeSlot);
        if (gauge.visible == 0) return;
        view->SetClipRect(tClipRect{0, 0, 639, 479});
        gauge.DrawAt(tScreenPoint{gauge.left, gauge.top});
    }

    void OnEditChoice(int16_t index) override
    {
        choices.push_back(index);
        if (index == kTreeSlot) Tree().SetPressed(1);
    }
    void OnControlChanged(int16_t index) override { changed.push_back(index); }

    template <typename T>
    T& At(int16_t slot)
    {
        return *static_cast<T*>(ControlAt(slot));
    }
    tScrollList& List() { return At<tScrollList>(kScrollListSlot); }
    tNameField& Name() { return At<tNameField>(kNameSlot); }
    tSpinBox& Spin() { return At<tSpinBox>(kSpinSlot); }
    tTickSlider& Tick() { return At<tTickSlider>(kTickSlot); }
    tTreeView& Tree() { return At<tTreeView>(kTreeSlot); }

    std::vector<int16_t> choices;
    std::vector<int16_t> changed;

private:
    tSharedRef<tControl> mControls[kSlotCount];
    int16_t mNeighbours[kSlotCount][4] = {};
};

// Key scripts. Capitals press and release a key (U D L R, E = ENTER,
// X = EXIT); small u d l r press an arrow without releasing it (auto-repeat);
// '/' releases the arrow held last.
void Play(tWindow& page, const std::string& script)
{
    int32_t held = -1;
    for (char k : script) {
        int32_t event = -1;
        bool release = true;
        switch (k) {
        case 'U': event = kWindowUpPress; break;
        case 'D': event = kWindowDownPress; break;
        case 'L': event = kWindowLeftPress; break;
        case 'R': event = kWindowRightPress; break;
        case 'E': event = kWindowEnterPress; break;
        case 'X': event = kWindowExitPress; break;
        case 'u': event = kWindowUpPress, release = false; break;
        case 'd': event = kWindowDownPress, release = false; break;
        case 'l': event = kWindowLeftPress, release = false; break;
        case 'r': event = kWindowRightPress, release = false; break;
        case '/':
            if (held >= 0) page.HandleEvent(held + 1, 0, 0);
            held = -1;
            continue;
        default: ADD_FAILURE() << "unknown key " << k; continue;
        }
        page.HandleEvent(event, 0, 0);
        if (release) {
            page.HandleEvent(event + 1, 0, 0);
        } else {
            held = event;
        }
    }
}

// The key script that spells text in a field of the given language from a
// run of blanks: each character turned UP or DOWN (the shorter way round its
// set) and RIGHT to the next position.
std::string Spelling(int32_t language, const tString& text)
{
    const tString& set = CharacterSet(language, kSetAlphabet);
    std::string script;
    for (int32_t i = 0; i < text.Length(); ++i) {
        const int32_t n = CharacterSetIndex(language, kSetAlphabet, ToLowerChar(*text.CharAt(i)));
        EXPECT_GE(n, 0) << "character " << i;
        if (n < 0) return script;
        const int32_t down = set.Length() - n;
        script += n <= down ? std::string(static_cast<size_t>(n), 'U') : std::string(static_cast<size_t>(down), 'D');
        script += 'R';
    }
    return script;
}

class Gallery : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InstallGroupManager();
        RegisterBuiltinBitmaps();
    }
    void SetUp() override { (void)TakeRequests(); }

    // Runs body on the opened, painted gallery page in a task.
    static void WithGallery(const std::function<void(tGalleryPage&, tScreen&)>& body)
    {
        ASSERT_TRUE(InTask([&] {
            tPageManager manager(false);
            tScreen screen(0);
            auto view = tSharedRef<tView>::New();
            view->SetSurface(screen.Handle());
            StandardColours(*view);
            view->SetBitmapSet(0);
            auto page = tSharedRef<tGalleryPage>::New(manager, view);
            page->HandleEvent(kWindowOpen, 0, 0);
            page->HandleEvent(kWindowRedrawFirst + 1, 0, 0);
            (void)TakeRequests();
            body(*page, screen);
        }));
    }

    // Gives the focus to a control and takes the window out of edit mode.
    static void FocusOn(tGalleryPage& page, int16_t slot)
    {
        if (page.editMode != 0) Play(page, "X");
        page.focusIndex = slot;
    }
};

}  // namespace

TEST_F(Gallery, PaintsOneControlOfEachKindInsideItsRectangle)
{
    WithGallery([](tGalleryPage& page, tScreen& screen) {
        const std::filesystem::path dir = std::filesystem::path(UNITSIM_BINARY_DIR) / "test-output" / "ui" / "controls";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(WritePng((dir / "gallery.png").string(), 640, 480, screen.Pixels()));

        // Every control draws inside its own rectangle: with all of them
        // hidden, each rectangle shows something else.
        const std::vector<uint8_t> drawn(screen.Pixels(), screen.Pixels() + 640 * 480);
        for (int16_t slot = 0; slot < kSlotCount; ++slot) page.ControlAt(slot)->visible = 0;
        screen.Fill(0);
        page.HandleEvent(kWindowRedrawFirst + 1, 0, 0);
        for (int16_t slot = 0; slot < kSlotCount; ++slot) {
            const tControl& c = *page.ControlAt(slot);
            int32_t differing = 0;
            for (int32_t y = c.top; y <= c.bottom; ++y)
                for (int32_t x = c.left; x <= c.right; ++x) differing += screen.At(x, y) != drawn[y * 640 + x] ? 1 : 0;
            EXPECT_GT(differing, 0) << "slot " << slot;
        }
    });
}

TEST_F(Gallery, ScrollListAccelerationThroughTheWindow)
{
    struct tCase {
        const char* script;
        int32_t selected;
    };
    // Held DOWN steps 1, 1, 1, 1, 1, 2, 3, 4, 5, 5, 5; a release starts over
    // at 1; UP from the top row is refused and moves nothing.
    const tCase cases[] = {
        {"Eddddddddddd", 29},
        {"Edddddd/d", 8},
        {"EDDDDDDDDDD", 10},
        {"EDDDuuuu", 0},
        {"Euuu", 0},
    };
    for (const tCase& c : cases) {
        WithGallery([&](tGalleryPage& page, tScreen&) {
            FocusOn(page, kScrollListSlot);
            Play(page, c.script);
            EXPECT_EQ(page.editMode, 1) << c.script;
            EXPECT_EQ(page.List().selected, c.selected) << c.script;
        });
    }
}

TEST_F(Gallery, SpellingNamesInANameField)
{
    struct tCase {
        int32_t language;
        const char* narrow;  // page markers as in the program's texts
        const char* shown;   // after re-capitalisation
    };
    const tCase cases[] = {
        {0, "ann lee", "Ann Lee"},
        {0, "o'neil", "O'neil"},
        {2, "m\374ller", "M\374ller"},
        // Czech: the s with a caron is a page-1 letter that the name field
        // reaches like any other.
        {8, "tom\341|1|\271", "Tom\341|1|\271"},
    };
    for (const tCase& c : cases) {
        WithGallery([&](tGalleryPage& page, tScreen& screen) {
            tNameField& name = page.Name();
            name.language = c.language;
            name.SetText(tString(""));
            FocusOn(page, kNameSlot);
            Play(page, "E" + Spelling(c.language, tString(c.narrow)));
            EXPECT_EQ(page.editMode, 1) << c.shown;
            Play(page, "E");  // ENTER keeps the spelled name and reports the change
            EXPECT_EQ(page.editMode, 0) << c.shown;
            EXPECT_EQ(name.GetText(), tString(c.shown)) << c.shown;
            ASSERT_FALSE(page.changed.empty());
            EXPECT_EQ(page.changed.back(), kNameSlot) << c.shown;
            // Every letter of the name has a glyph in the field's font.
            const tFont& font = *FontInSlot(name.fieldFont);
            const tString text = name.GetText();
            for (int32_t i = 0; i < text.Length(); ++i) EXPECT_TRUE(HasGlyph(font, *text.CharAt(i))) << c.shown << " " << i;
            (void)screen;
        });
    }
}

TEST_F(Gallery, SpinBoxAngleWrapThroughTheWindow)
{
    struct tCase {
        int32_t start;
        const char* script;
        int32_t value;  // before leaving edit mode
        int32_t kept;   // after ENTER or EXIT: both keep the edited value
    };
    // Range 300 to 60 degrees through north, step 5, wrapping at the ends.
    const tCase cases[] = {
        {350, "EUUU", 5, 5},      {358, "EU", 3, 3},        {2, "ED", 357, 357},      {50, "EUUU", 300, 300},
        {300, "ED", 60, 60},      {355, "EUUDD", 355, 355}, {20, "EDDDDDX", 355, 355},
    };
    for (const tCase& c : cases) {
        WithGallery([&](tGalleryPage& page, tScreen&) {
            page.Spin().SetValue(c.start);
            FocusOn(page, kSpinSlot);
            const std::string script = c.script;
            const bool exits = script.back() == 'X';
            Play(page, exits ? script.substr(0, script.size() - 1) : script);
            EXPECT_EQ(page.Spin().GetValue(), c.value) << c.start << " " << c.script;
            Play(page, exits ? "X" : "E");
            EXPECT_EQ(page.editMode, 0);
            EXPECT_EQ(page.Spin().GetValue(), c.kept) << c.start << " " << c.script;
        });
    }
}

TEST_F(Gallery, TickSliderLayoutAndKeysThroughTheWindow)
{
    WithGallery([](tGalleryPage& page, tScreen&) {
        // 100 pixels for 10 steps: 8 pixels a step, ticks from 7 to 87.
        tTickSlider& t = page.Tick();
        EXPECT_EQ(t.pixelsPerStep, 8);
        EXPECT_EQ(t.tickSpacing, 8);
        EXPECT_EQ(t.firstTickX - t.left, 7);
        EXPECT_EQ(t.lastTickX - t.left, 87);
        struct tCase {
            const char* script;
            int16_t value;
            int16_t thumbOffset;  // thumb x from the control's left edge
        };
        // LEFT and RIGHT step by one, DOWN jumps to the maximum and UP to the
        // minimum; keys past the ends are refused and move nothing.
        const tCase cases[] = {
            {"", 4, 7 + 4 * 8 - 5 + 2},        {"R", 5, 7 + 5 * 8 - 5 + 2}, {"RRRRRRR", 10, 7 + 80 - 5 + 2},
            {"LLLLLL", 0, 7 - 5 + 2},          {"D", 10, 7 + 80 - 5 + 2},   {"DDL", 9, 7 + 9 * 8 - 5 + 2},
            {"U", 0, 7 - 5 + 2},               {"UUR", 1, 7 + 8 - 5 + 2},
        };
        for (const tCase& c : cases) {
            FocusOn(page, kTickSlot);
            t.SetValue(4);
            Play(page, std::string("E") + c.script);
            EXPECT_EQ(t.GetValue(), c.value) << c.script;
            EXPECT_EQ(t.thumbX - t.left, c.thumbOffset) << c.script;
        }
    });
}

TEST_F(Gallery, TreeSingleAndMultipleSelectionThroughTheWindow)
{
    // Rows: Engine (expanded), Speed, Fuel, Oil, Depth (checked at start);
    // the current row starts on Speed. In edit mode ENTER checks or
    // unchecks the current leaf.
    struct tCase {
        int32_t mode;     // 0 single, 1 multiple
        int16_t maximum;  // most checked leaves in multiple selection
        const char* script;
        std::vector<int> checkedRows;
        const char* selection;
    };
    const tCase cases[] = {
        {0, 0, "EE", {1}, "Speed"},
        {0, 0, "EEDE", {2}, "Fuel"},
        {0, 0, "EDDDE", {}, ""},
        {1, 2, "EEDE", {1, 4}, "Fuel"},
        {1, 3, "EEDEDE", {1, 2, 4}, "Oil"},
        {1, 3, "EEDEDDE", {1, 2}, "Depth"},
    };
    for (const tCase& c : cases) {
        WithGallery([&](tGalleryPage& page, tScreen&) {
            tTreeView& tree = page.Tree();
            tree.SetSelectionMode(c.mode);
            if (c.mode != 0) {
                tree.SetMaxChecked(c.maximum);
                tree.SetCheckedCount(1);
            }
            tree.SetCurrentRow(1, 0);
            FocusOn(page, kTreeSlot);
            Play(page, c.script);
            std::vector<int> checked;
            for (int row = 0; row < 5; ++row) {
                const tTreeNode* node = tree.NodeAtRow(row);
                ASSERT_NE(node, nullptr);
                if (node->checked != 0) checked.push_back(row);
            }
            EXPECT_EQ(checked, c.checkedRows) << c.script;
            EXPECT_EQ(tree.GetSelectionText(), tString(c.selection)) << c.script;
        });
    }
}

// Every character of every language's sets has a glyph in the name fields'
// font, in the form the field shows it (re-capitalised letters included).
TEST(CharacterSetGlyphs, EverySetCharacterHasAGlyphInTheNameFieldFont)
{
    const tFont* font = FontInSlot(12);
    ASSERT_NE(font, nullptr);
    for (int32_t language = 0; language < kCharacterSetLanguages; ++language) {
        for (int32_t set = 0; set < kCharacterSetsPerLanguage; ++set) {
            const tString& members = CharacterSet(language, set);
            for (int32_t i = 0; i < members.Length(); ++i) {
                const tWideChar c = *members.CharAt(i);
                for (tWideChar shown : {c, ToUpperChar(c)}) {
                    EXPECT_TRUE(HasGlyph(*font, shown)) << "language " << language << " set " << set << " page "
                                                        << int{shown.page} << " code " << int{shown.code};
                }
            }
        }
    }
}
