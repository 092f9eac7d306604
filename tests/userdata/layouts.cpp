// Page layouts with their windows and the layout order; named attributes
// (map categories) with their keys.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/store_support.h"
#include "userdata/data_store.h"

namespace {

// A file whose writes can be refused.
struct tRefusingFile : tHostFile {
    // While refuse is set, the write is reported as failed and nothing reaches the host file; only
    // writes are overridden, so reading goes on as usual.
    bool WriteAt(int64_t offset, const void* buffer, int32_t n) override
    {
        return !refuse && tHostFile::WriteAt(offset, buffer, n);
    }
    bool refuse = false;
};

// Page number, x and data id all follow from page, so items for different pages can be told apart
// by their ref as well: Item(2) has x 2 and data id 3, with the same instance and source as the
// others.
tWindowItem Item(int32_t page)
{
    tWindowItem item;
    item.pageGroup = 0;
    item.pageNumber = page;
    item.x = static_cast<int16_t>(page);
    item.width = 100;
    item.ref.dataId = page + 1;
    item.ref.instance = 2;
    item.ref.source = {7, 9};
    return item;
}

class Layouts : public ::testing::Test {
protected:
    void SetUp() override { mStore = OpenStore(mPath); }
    // The old store is destroyed before the next one opens the same path; a plain assignment would
    // open the second while the first still held the file. Tests that expect their data back
    // commit or save it before calling this.
    void Restart()
    {
        mStore.reset();
        mStore = OpenStore(mPath);
    }
    // Lists the page numbers in index order, so a comparison checks both the contents and the
    // order of a window. If the count stays 0 the result is empty.
    std::vector<int32_t> Pages(int32_t layout, int32_t window)
    {
        std::vector<int32_t> pages;
        int16_t count = 0;
        mStore->GetWindowItemCount(layout, window, count);
        for (int16_t k = 0; k < count; ++k) {
            tWindowItem item;
            mStore->GetWindowItem(layout, window, k, item);
            pages.push_back(item.pageNumber);
        }
        return pages;
    }

    // The order of these members matters: mPath is built from mDir, and destruction runs
    // backwards, so the store is gone before the scratch directory is.
    tScratchDir mDir;
    std::string mPath = mDir.File("layouts.dat");
    std::unique_ptr<tDataStore> mStore;
};

TEST_F(Layouts, WindowsAndItems)
{
    // Naming a window is enough to bring it and its layout into being, which the two counts of 1
    // confirm.
    ASSERT_EQ(mStore->SetWindowName(3, 4, tString("Map"), 7), 0);
    int16_t count = 0;
    mStore->GetLayoutCount(count);
    EXPECT_EQ(count, 1);
    mStore->GetLayoutWindowCount(3, count);
    EXPECT_EQ(count, 1);
    // Layouts run from 0 to 14 and windows from 0 to 19, so 15 and 20 are the first values out of
    // range. Each has its own result, 3 for the layout and 4 for the window.
    EXPECT_EQ(mStore->SetWindowName(15, 0, tString("x"), 0), 3);
    EXPECT_EQ(mStore->SetWindowName(0, 20, tString("x"), 0), 4);

    int16_t index = -1;
    for (int32_t page = 0; page < kMaxWindowItems; ++page) ASSERT_EQ(mStore->AddWindowItem(3, 4, Item(page), index), 0);
    EXPECT_EQ(mStore->AddWindowItem(3, 4, Item(99), index), 5);
    EXPECT_EQ(index, 0);
    // Going from the back, each removal takes the last item and nothing moves, which leaves pages
    // 0, 1, 2. Removing index 0 then puts the last item into the gap, giving 2, 1 and not 1, 2:
    // removal does not keep the order.
    for (int16_t k = kMaxWindowItems - 1; k >= 3; --k) mStore->RemoveWindowItem(3, 4, k);
    mStore->RemoveWindowItem(3, 4, 0);
    EXPECT_EQ(Pages(3, 4), (std::vector<int32_t>{2, 1}));
    EXPECT_TRUE(mStore->CheckInvariants());  // removed items give their budget back

    tWindowItem missing;
    // Two items are left, so index 5 names none: the result is 2 and the item carries no data
    // reference.
    EXPECT_EQ(mStore->GetWindowItem(3, 4, 5, missing), 2);
    EXPECT_EQ(missing.ref.dataId, kNoDataItem);
    EXPECT_EQ(missing.x, 0);
    uint8_t f1 = 0;
    uint8_t f2 = 0;
    // Window 9 was never set up. Both flags were 0 before the call, so a sum of 2 shows that the
    // getter fills in defaults even when it finds nothing.
    EXPECT_EQ(mStore->GetWindowFlags(3, 9, f1, f2), 2);
    EXPECT_EQ(f1 + f2, 2);
    EXPECT_EQ(mStore->GetLayoutFlags(8, f1, f2), 2);
    EXPECT_EQ(f1 + f2, 2);

    // One flag is set to 0 so that the pair differs from the defaults, whose sum is 2; after the
    // restart the values can then only come from the file.
    ASSERT_EQ(mStore->SetWindowFlags(3, 4, 1, 0), 0);
    ASSERT_EQ(mStore->SaveWindow(3, 4), 0);
    ASSERT_EQ(mStore->SetLayoutName(3, tString("Main"), 12, true), 0);
    // A rename alone reaches the file at the next save.
    ASSERT_EQ(mStore->SetWindowName(3, 4, tString("Chart"), 8), 0);
    // The rename came after SaveWindow, so the name Chart and the word 8 read back below depend on
    // this commit.
    ASSERT_EQ(mStore->CommitAll(), 0);
    Restart();
    EXPECT_EQ(Pages(3, 4), (std::vector<int32_t>{2, 1}));
    tWindowItem item;
    ASSERT_EQ(mStore->GetWindowItem(3, 4, 0, item), 0);
    // Index 0 holds page 2 after the removals, so its ref must be the one Item(2) builds, with
    // data id 3.
    EXPECT_EQ(item.ref, Item(2).ref);
    tString name;
    uint16_t word = 0;
    mStore->GetWindowName(3, 4, name, word);
    EXPECT_EQ(Text(name), "Chart");
    EXPECT_EQ(word, 8);
    int16_t value = 0;
    mStore->GetLayoutName(3, name, value);
    EXPECT_EQ(Text(name), "Main");
    EXPECT_EQ(value, 12);
    mStore->GetWindowFlags(3, 4, f1, f2);
    EXPECT_EQ(f1, 1);
    EXPECT_EQ(f2, 0);
    EXPECT_TRUE(mStore->CheckInvariants());
}

// Fills the store to its limits, 15 times 20 or 300 windows, and checks that the current layout,
// the active windows and the selections all come back.
TEST_F(Layouts, TheOrderOfFifteenLayoutsOfTwentyWindowsSurvivesARestart)
{
    for (int32_t layout = 0; layout < kMaxPageLayouts; ++layout) {
        for (int32_t window = 0; window < kMaxLayoutWindows; ++window) {
            int16_t index = 0;
            ASSERT_EQ(mStore->AddWindowItem(layout, window, Item(window), index), 0);
            ASSERT_EQ(mStore->AddWindowItem(layout, window, Item(window + 1), index), 0);
            // Two items per window make both 0 and 1 valid selections; one past the items would be
            // dropped at the next start. Layout 3, window 4 gives 7 % 2 = 1.
            ASSERT_EQ(mStore->SetWindowSelection(layout, window, static_cast<int16_t>((layout + window) % 2)), 0);
        }
        // The active window differs for each layout, from 19 for layout 0 down to 5 for layout 14,
        // so values stored under the wrong layout would show.
        ASSERT_EQ(mStore->SetLayoutActiveWindow(layout, 19 - layout), 0);
    }
    ASSERT_EQ(mStore->SetCurrentLayout(14), 0);
    ASSERT_EQ(mStore->CommitAll(), 0);
    Restart();
    int32_t current = -1;
    ASSERT_EQ(mStore->GetCurrentLayout(current), 0);
    EXPECT_EQ(current, 14);
    for (int32_t layout = 0; layout < kMaxPageLayouts; ++layout) {
        int32_t active = -1;
        ASSERT_EQ(mStore->GetLayoutActiveWindow(layout, active), 0);
        EXPECT_EQ(active, 19 - layout);
        for (int32_t window = 0; window < kMaxLayoutWindows; ++window) {
            int16_t selected = -1;
            mStore->GetWindowSelection(layout, window, selected);
            EXPECT_EQ(selected, (layout + window) % 2) << layout << ":" << window;
        }
    }
}

// The setters accept references to things that do not exist, and the next start clears them.
// Selection 5 is one past the five items 0 to 4, layout 1 has only window 2 and not 6, and layout
// 9 was never made; each getter then answers 2.
TEST_F(Layouts, StartUpRepairsWhatTheObjectsLeftInconsistent)
{
    int16_t index = 0;
    for (int32_t page = 0; page < 5; ++page) ASSERT_EQ(mStore->AddWindowItem(1, 2, Item(page), index), 0);
    ASSERT_EQ(mStore->SetWindowSelection(1, 2, 5), 0);
    ASSERT_EQ(mStore->SetLayoutActiveWindow(1, 6), 0);
    ASSERT_EQ(mStore->SetCurrentLayout(9), 0);
    ASSERT_EQ(mStore->CommitAll(), 0);
    Restart();
    int16_t selected = 0;
    EXPECT_EQ(mStore->GetWindowSelection(1, 2, selected), 2);  // none
    int32_t active = 0;
    mStore->GetLayoutActiveWindow(1, active);
    EXPECT_EQ(mStore->GetLayoutActiveWindow(1, active), 2);
    EXPECT_EQ(mStore->GetCurrentLayout(active), 2);
}

TEST_F(Layouts, AnOrderObjectOutOfRangeIsRefusedWhole)
{
    ASSERT_EQ(mStore->SetLayoutActiveWindow(2, 3), 0);
    ASSERT_EQ(mStore->SetCurrentLayout(2), 0);
    mStore->SaveLayoutOrder();
    mStore.reset();
    // A later order object naming layout 15.
    std::vector<uint8_t> image = ReadFileBytes(mPath);
    const std::vector<uint8_t> bad = MakeObject(kObjectLayoutOrder, {1, 0, 15, 0, 15, 0, 0, 0, 0, 0});
    // This offset lies past the little the store has written, so the scan reaches the bad object
    // after the valid one. Were it taken even in part, the current layout would no longer be 2.
    const int32_t at = 100000;
    std::memcpy(image.data() + at, bad.data(), bad.size());
    WriteFileBytes(mPath, image);
    mStore = OpenStore(mPath);
    int32_t current = -1;
    ASSERT_EQ(mStore->GetCurrentLayout(current), 0);
    EXPECT_EQ(current, 2);
}

TEST(NameKey, InitialsAndChecksum)
{
    struct tCase {
        const char* text;
        // The upper half packs three letters of 5 bits with A as 0 and the first letter highest:
        // Lak is 11 * 1024 + 0 * 32 + 10 = 0x2C0A. The space in "Big Lake" is skipped, giving B,
        // i, L. The lower half is the checksum.
        uint32_t key;
    };
    // Initials Lak, BiL and Air as 5-bit letters over the CRC-16/ARC of the
    // characters (page byte, then code byte).
    const tCase cases[] = {
        {"Lakeside", 0x2C0A591Cu},
        {"Big Lake", 0x050B17A2u},
        {"Airports", 0x0111107Fu},
    };
    for (const tCase& c : cases) EXPECT_EQ(NameKey(tString(c.text)), c.key) << c.text;
}

TEST_F(Layouts, NamedAttributes)
{
    uint8_t shown = 0;
    uint8_t present = 0;
    uint8_t property = 0;
    uint8_t missing = 0;
    EXPECT_EQ(mStore->GetNamedAttributes(tString("Airports"), shown, present, property, missing), 2);
    EXPECT_EQ(missing, 1);
    ASSERT_EQ(mStore->SetNamedPresence(tString("Airports"), true, false), 0);
    ASSERT_EQ(mStore->GetNamedAttributes(tString("Airports"), shown, present, property, missing), 0);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(present, 1);
    // Result 3 means that the category is known but the sub-entry is not; 2 means that the
    // category itself is unknown, as with Lakes below.
    EXPECT_EQ(mStore->GetNamedSubAttributes(tString("Airports"), tString("Heliports"), shown, present, property,
                                            missing),
              3);
    EXPECT_EQ(mStore->GetNamedSubAttributes(tString("Lakes"), tString("Heliports"), shown, present, property, missing),
              2);
    ASSERT_EQ(mStore->SetNamedSubAttribute(tString("Airports"), tString("Heliports"), 0), 0);
    ASSERT_EQ(mStore->SetNamedAttribute(tString("Landmarks"), 1), 0);
    // This save puts Airports into the file as shown, so the 0 read after the restart can only
    // come from the second save.
    mStore->SaveNamedAttributes();
    // Hiding a category is a change that must reach the file.
    ASSERT_EQ(mStore->SetNamedAttribute(tString("Airports"), 0), 0);
    mStore->SaveNamedAttributes();
    Restart();

    int16_t count = 0;
    mStore->GetNamedEntryCount(count);
    // Airports and Landmarks count; the sub-entry does not, and the failed lookup of Lakes added
    // nothing.
    ASSERT_EQ(count, 2);
    tString name;
    ASSERT_EQ(mStore->GetNamedEntryAt(0, name, shown, present, property), 0);
    // The file keeps keys and not names, so a loaded entry has no name until someone asks for it
    // by name. The lookup that follows matches the key and gives the entry its name back.
    EXPECT_EQ(Text(name), "<Unknown name>");
    ASSERT_EQ(mStore->GetNamedAttributes(tString("Airports"), shown, present, property, missing), 0);
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(mStore->GetNamedEntryAt(0, name, shown, present, property), 0);
    EXPECT_EQ(Text(name), "Airports");  // keys order Air before Lan
    ASSERT_EQ(mStore->GetNamedSubAttributes(tString("Airports"), tString("Heliports"), shown, present, property,
                                            missing),
              0);
    EXPECT_EQ(shown, 0);
    mStore->DeleteNamedEntry(tString("Airports"));
    EXPECT_TRUE(mStore->CheckInvariants());
}

TEST_F(Layouts, ANamedAttributeChangeTheFileRefusedIsSavedLater)
{
    mStore.reset();
    // Declared before the store that works on it, so that it is destroyed after it.
    tRefusingFile file;
    ASSERT_TRUE(file.Open(mPath.c_str(), true));
    auto store = std::make_unique<tDataStore>();
    store->StartStoreOn(file);
    ASSERT_EQ(store->SetNamedAttribute(tString("Wrecks"), 0), 0);
    file.refuse = true;
    // The refused save must leave the change pending. If it were marked as saved here, the next
    // call would have nothing to write and Wrecks would be missing after the reopening.
    store->SaveNamedAttributes();
    file.refuse = false;
    store->SaveNamedAttributes();
    store.reset();
    mStore = OpenStore(mPath);
    uint8_t shown = 1;
    uint8_t present = 0;
    uint8_t property = 0;
    uint8_t missing = 1;
    ASSERT_EQ(mStore->GetNamedAttributes(tString("Wrecks"), shown, present, property, missing), 0);
    EXPECT_EQ(shown, 0);
}

TEST_F(Layouts, AStoredShownByteKeepsOnlyItsLowBit)
{
    mStore.reset();
    std::vector<uint8_t> image(kDataFileSize, 0xFF);
    // One entry (key of "Lakeside", shown 2) with no sub-entries.
    const std::vector<uint8_t> o = MakeObject(kObjectNamedAttributes, {1, 0, 0x1C, 0x59, 0x0A, 0x2C, 2, 0, 0});
    std::memcpy(image.data(), o.data(), o.size());
    WriteFileBytes(mPath, image);
    mStore = OpenStore(mPath);
    uint8_t shown = 9;
    uint8_t present = 0;
    uint8_t property = 0;
    uint8_t missing = 1;
    ASSERT_EQ(mStore->GetNamedAttributes(tString("Lakeside"), shown, present, property, missing), 0);
    // The stored 2 has its low bit clear, so it reads as 0 and not as a nonzero "shown".
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(present, 1);
}

}  // namespace
