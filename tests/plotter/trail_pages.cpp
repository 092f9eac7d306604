// The trail pages: the pattern text both ways, the point-count text, the
// list order against coreutils' version sort, the options page's distance
// in kilometres and its hidden values kept, and the Edit Trail page's
// saving of a new trail and unticking "Active".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "dataitems/data_item_units.h"
#include "faces/event_settings.h"
#include "position/navigation/navigation_follower.h"
#include "events/trail_recorder.h"
#include "foundation/unit_settings.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/resource_facade.h"
#include "graphics/view.h"
#include "maps/database/map_options.h"
#include "plotter/pages/trail_edit_page.h"
#include "plotter/pages/trail_list_page.h"
#include "plotter/pages/trail_options_page.h"
#include "position/gps/gps_client.h"
#include "support/page_test_screen.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "support/page_driver.h"
#include "graphics/graphics_context.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/radio_button.h"
#include "userdata/data_storage_client.h"
#include "userdata/data_store.h"

namespace {

class TrailPages : public StoreScreenTest {
public:
    void SetUp() override
    {
        StoreScreenTest::SetUp();
        tTrailRecorder::The().ResetForTest();
    }
    void TearDown() override
    {
        tPageDriver::DropLeftRequests();
        ASSERT_TRUE(InTask([this] {
            list.Reset();
            tTrailRecorder::The().ResetForTest();
        }));
        StoreScreenTest::TearDown();
    }

    // The trail list page as the opener of the child pages.
    void MakeList()
    {
        tPageArgs args;
        args.pageId = kTrailListPageId;
        args.windowMutex = &mutex;
        args.view = view;
        list = tSharedRef<tTrailListPage>::New(args);
        ASSERT_TRUE(list);
    }

    static int16_t NewTrack(const char* name, int16_t points)
    {
        tDataStorageClient client;
        int16_t slot = -1;
        EXPECT_EQ(client.NewTrack(slot), kStoreOk);
        (void)client.SetTrackName(slot, tString(name));
        (void)client.SetTrackPointLimit(slot, 2000);
        tPointList list;
        if (points > 0) {
            EXPECT_TRUE(list.Allocate(points));
        }
        for (int16_t i = 0; i < points && list.Room() > 0; ++i) {
            list.points[list.count++] = tMercatorPoint{1000 * i, 2000 * i};
        }
        if (points > 0) (void)client.AppendTrackPoints(slot, list);
        EXPECT_EQ(client.SaveTrack(slot), kStoreOk);
        return slot;
    }

    tSharedRef<tTrailListPage> list;
};

std::string Narrow(const tString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.Length(); ++i) out.push_back(static_cast<char>(s.CharAt(i)->code));
    return out;
}

}  // namespace

TEST(TrailPattern, TextAndBitsAgreeBothWays)
{
    struct Case {
        uint16_t bits;
        const char* text;
    } cases[] = {
        {0x5555, "* * * * * * * * "},
        {0x0000, "                "},
        {0xFFFF, "****************"},
        {0x0001, "*               "},
        {0x8000, "               *"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(TrailPatternText(c.bits)), c.text) << c.bits;
        EXPECT_EQ(TrailPatternFromText(tString(c.text)), c.bits) << c.text;
    }
    // A short text sets only the positions it has; characters past 16 count
    // for nothing.
    EXPECT_EQ(TrailPatternFromText(tString("**")), 0x0003);
    EXPECT_EQ(TrailPatternFromText(tString("                ****")), 0x0000);
}

TEST(TrailPattern, PointCountTextIsSingularForOneOnly)
{
    EXPECT_EQ(Narrow(TrailPointsText(1, 0)), "1 Point");
    EXPECT_EQ(Narrow(TrailPointsText(0, 0)), "0 Points");
    EXPECT_EQ(Narrow(TrailPointsText(2, 0)), "2 Points");
}

TEST_F(TrailPages, ListOrderFollowsVersionSortAndMarksTheRecordedTrail)
{
    const std::vector<std::string> names = {"Trail 10", "Trail 2", "Harbour", "Trail 1", "Bay 3", "Bay 20"};
    std::vector<tTrailListEntry> entries;
    ASSERT_TRUE(InTask([&] {
        int16_t recorded = -1;
        for (const std::string& n : names) {
            const int16_t slot = NewTrack(n.c_str(), static_cast<int16_t>(n.size() % 3));
            if (n == "Trail 2") recorded = slot;
        }
        entries = ReadTrailList(static_cast<uint16_t>(recorded));
    }));
    // The oracle: sort -V.
    std::string command = "printf '%s\\n'";
    for (const std::string& n : names) command += " '" + n + "'";
    command += " | sort -V";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> expected;
    char line[128];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        expected.push_back(s);
    }
    ASSERT_EQ(::pclose(pipe), 0);
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(Narrow(entries[i].name), expected[i]);
        EXPECT_EQ(entries[i].recorded != 0, expected[i] == "Trail 2") << expected[i];
        EXPECT_EQ(entries[i].pointCount, static_cast<int16_t>(expected[i].size() % 3));
    }
}

TEST_F(TrailPages, OptionsShowKilometresAndKeepHiddenValuesOnClose)
{
    ASSERT_TRUE(InTask([&] {
        tUnitSettings units = LoadUnitSettings();
        units.units[kSettingDistance] = kDistanceMetric;
        (void)SaveUnitSettings(units);
        tTrailSettings settings;  // 0.1 statute mile by distance, 3 s by time
        settings.mode = 2;
        StoreSettingsItem43(settings);
        MakeList();
        auto page = tSharedRef<tTrailOptionsPage>::New(tSharedRef<tWindow>(list));
        page->SetUp();
        page->Fill();
        auto* distance = static_cast<tNumberField*>(page->ControlAt(tTrailOptionsPage::kUpdateDistance));
        EXPECT_EQ(Narrow(distance->GetText()), "00.16");
        EXPECT_EQ(distance->visible, 1);
        EXPECT_EQ(page->ControlAt(tTrailOptionsPage::kUpdateRate)->visible, 0);
        EXPECT_EQ(page->ControlAt(tTrailOptionsPage::kFlashTrails)->visible, 0);
        // "Auto": both entries hidden, their values stored as they were.
        for (int16_t i = tTrailOptionsPage::kAuto; i <= tTrailOptionsPage::kDistance; ++i) {
            static_cast<tRadioButton*>(page->ControlAt(i))->checked = i == tTrailOptionsPage::kAuto;
        }
        page->OnControlClicked(tTrailOptionsPage::kAuto);
        EXPECT_EQ(distance->visible, 0);
        EXPECT_EQ(page->ControlAt(tTrailOptionsPage::kUpdateRate)->visible, 0);
        page->Close();
        tTrailSettings stored;
        LoadSettingsItem43(stored);
        EXPECT_EQ(stored.mode, 0);
        EXPECT_EQ(stored.interval, 3);
        EXPECT_DOUBLE_EQ(stored.distance, kTenthMile);
        EXPECT_EQ(tTrailRecorder::The().Settings().mode, 0);
        // A changed distance is read back in the user's unit.
        auto again = tSharedRef<tTrailOptionsPage>::New(tSharedRef<tWindow>(list));
        again->SetUp();
        again->Fill();
        static_cast<tNumberField*>(again->ControlAt(tTrailOptionsPage::kUpdateDistance))->SetFloat(1.0f);
        again->Close();
        LoadSettingsItem43(stored);
        EXPECT_NEAR(stored.distance, 1.0 / 1.8519999999942989, 1e-9);
    }));
}

TEST_F(TrailPages, EditTrailSavesANewTrailAndUntickingActiveStopsRecordingIntoIt)
{
    ASSERT_TRUE(InTask([&] {
        MakeList();
        auto page = tSharedRef<tEditTrailPage>::New(tSharedRef<tWindow>(list), uint16_t{0xFFFF});
        page->SetUp();
        page->Fill();
        EXPECT_EQ(page->ControlAt(tEditTrailPage::kNavigate)->enabled, 0);
        EXPECT_EQ(static_cast<tCheckBox*>(page->ControlAt(tEditTrailPage::kActive))->checked, 1);
        auto* patternField = static_cast<tTextField*>(page->ControlAt(tEditTrailPage::kPattern));
        EXPECT_EQ(Narrow(patternField->text), "****************");
        EXPECT_EQ(Narrow(patternField->GetShownText()), "****************");
        static_cast<tTextField*>(page->ControlAt(tEditTrailPage::kPattern))->text = tString("* * * * * * * * ");
        page->Close();
        const uint16_t slot = page->Slot();
        ASSERT_NE(slot, 0xFFFF);
        tDataStorageClient client;
        uint16_t pattern = 0;
        uint8_t colour = 0;
        ASSERT_EQ(client.GetTrackDisplay(static_cast<int16_t>(slot), pattern, colour), kStoreOk);
        EXPECT_EQ(pattern, 0x5555);
        EXPECT_EQ(colour, 13);
        int16_t limit = 0;
        (void)client.GetTrackPointLimit(static_cast<int16_t>(slot), limit);
        EXPECT_EQ(limit, 2000);
        EXPECT_EQ(tTrailRecorder::The().GetActiveTrail(), slot);
        EXPECT_EQ(LoadActiveTrail(), slot);

        // Unticking "Active" on the recorded trail: it records no more.
        auto edit = tSharedRef<tEditTrailPage>::New(tSharedRef<tWindow>(list), slot);
        edit->SetUp();
        edit->Fill();
        EXPECT_EQ(static_cast<tCheckBox*>(edit->ControlAt(tEditTrailPage::kActive))->checked, 1);
        static_cast<tCheckBox*>(edit->ControlAt(tEditTrailPage::kActive))->checked = 0;
        edit->Close();
        EXPECT_NE(tTrailRecorder::The().GetActiveTrail(), slot);
    }));
}

TEST_F(TrailPages, HiddenZoomInCountStartsTheSimulatorReplayOfThisTrail)
{
    ASSERT_TRUE(InTask([&] {
        MakeList();
        const int16_t slot = NewTrack("Harbour", 5);
        tNavigationFollower::The().ResetForTest();
        tGpsClient gps;
        tGpsSimulatorSettings before;
        gps.LoadSimulatorSettings(before);
        auto page = tSharedRef<tEditTrailPage>::New(tSharedRef<tWindow>(list), static_cast<uint16_t>(slot));
        page->SetUp();
        page->Fill();
        // Releases and the presses before the last only count.
        for (int32_t i = 1; i < kTrailReplayPresses; ++i) {
            page->OnZoomInKey(1);
            page->OnZoomInKey(0);
        }
        EXPECT_EQ(tNavigationFollower::The().replayTrack, -1);
        tGpsSimulatorSettings simulator;
        gps.LoadSimulatorSettings(simulator);
        EXPECT_EQ(simulator.on, before.on);
        page->OnZoomInKey(1);
        EXPECT_EQ(tNavigationFollower::The().replayTrack, slot);
        gps.LoadSimulatorSettings(simulator);
        EXPECT_EQ(simulator.on, 1);
        EXPECT_EQ(simulator.selfDriven, 0);

        gps.SaveSimulatorSettings(before);
        tNavigationFollower::The().ResetForTest();
    }));
}

TEST_F(TrailPages, NewTrailIsRefusedWhenTheStoreHoldsTheMaximum)
{
    ASSERT_TRUE(InTask([&] {
        for (int32_t i = 0; i < tDataStorageClient::GetMaxTracks(); ++i) {
            tDataStorageClient client;
            int16_t slot = -1;
            ASSERT_EQ(client.NewTrack(slot), kStoreOk) << i;
            (void)client.SaveTrack(slot);
        }
        MakeList();
        auto page = tSharedRef<tEditTrailPage>::New(tSharedRef<tWindow>(list), uint16_t{0xFFFF});
        page->SetUp();
        page->Fill();
        EXPECT_EQ(page->closeRequested, 1);
        int16_t count = 0;
        (void)tDataStorageClient().GetTrackCount(count);
        EXPECT_EQ(count, tDataStorageClient::GetMaxTracks());
    }));
}

// The preview of a dashed (0x5555) light-red trail: drawn alone on a
// cleared screen (the line and its end marks set their own colours), the
// frame's rectangle compared by pixel with its golden picture.
TEST_F(TrailPages, DashedPreviewMatchesTheGoldenPixels)
{
    std::vector<uint8_t> picture;
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(InTask([&] {
        const int16_t slot = NewTrack("Harbour Run", 0);
        (void)tDataStorageClient().SetTrackDisplay(slot, 0x5555, 12);
        (void)tDataStorageClient().SaveTrack(slot);
        MakeList();
        auto page = tSharedRef<tEditTrailPage>::New(tSharedRef<tWindow>(list), static_cast<uint16_t>(slot));
        page->SetUp();
        page->Fill();
        tSharedRef<tCountedObject> object;
        ASSERT_EQ(CountedHandleGetObject(screen, object), 0);
        auto* context = static_cast<tGraphicsContext*>(object.Get());
        std::fill(context->Pixels(), context->Pixels() + 640 * 480, uint8_t{0});
        page->DrawPreview();
        const tControl* frame = page->ControlAt(tEditTrailPage::kPreviewFrame);
        ASSERT_NE(frame, nullptr);
        w = frame->right - frame->left + 1;
        h = frame->bottom - frame->top + 1;
        for (int32_t y = frame->top; y <= frame->bottom; ++y) {
            for (int32_t x = frame->left; x <= frame->right; ++x) picture.push_back(context->Pixels()[y * 640 + x]);
        }
        EXPECT_EQ(page->Pattern(), 0x5555);
        EXPECT_EQ(page->Colour(), 12);
        // Dashed: along the line every other pixel is set.
        const int32_t lineY = (frame->top + frame->bottom) / 2 + 4 - frame->top;
        int32_t set = 0;
        for (int32_t x = 12; x < w - 12; ++x) set += picture[static_cast<size_t>(lineY * w + x)] != 0;
        EXPECT_NEAR(set, (w - 24) / 2, 1);
    }));
    EXPECT_EQ(CompareGoldenPicture("plotter", "edit_trail_preview", w, h, picture.data()), "");
}

TEST_F(TrailPages, ListWarnsAtEachOpeningWhileTrailsAreOffOnTheMap)
{
    ASSERT_TRUE(InTask([&] {
        tMapCategories categories;
        LoadMapCategories(0, categories);
        MakeList();
        list->SetUp();
        list->Fill();
        EXPECT_FALSE(list->NoticeShown());
        categories.flag[kCategoryTrails] = 0;
        StoreMapCategories(0, categories);
        for (int opening = 0; opening < 2; ++opening) {
            MakeList();
            list->SetUp();
            list->Fill();
            EXPECT_TRUE(list->NoticeShown()) << opening;
        }
        categories.flag[kCategoryTrails] = 1;
        StoreMapCategories(0, categories);
    }));
}
