// The sonar set-up pages driven by their keys, as the GroupManager hands
// them over. The GroupManager is a mailbox that collects the pages'
// requests (tones, pop-ups, child windows, closes); the records are those of
// the process's data store and are removed after each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dataitems/data_item_catalogue.h"
#include "dataitems/data_item_state.h"
#include "sonar/sonar_message_handler.h"
#include "foundation/unit_settings.h"
#include "foundation/group_manager_requests.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/text_draw.h"
#include "graphics/view.h"
#include "position/gps/gps_client.h"
#include "sonar/pages/sonar_setup_features_page.h"
#include "sonar/pages/sonar_setup_level_pages.h"
#include "sonar/pages/sonar_setup_logging_page.h"
#include "sonar/pages/sonar_setup_option_pages.h"
#include "sonar/pages/sonar_setup_range_pages.h"
#include "sonar/sonar.h"
#include "sonar/sonar_chart_records.h"
#include "sonar/sonar_client.h"
#include "sonar/sonar_mails.h"
#include "sonar/sonar_log_names.h"
#include "sonar/sonar_log_time.h"
#include "storage/drive_manager.h"
#include "storage/support/drive_test_support.h"
#include "storage/fat.h"
#include "support/page_driver.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "ui/services/backlight.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/level_slider.h"
#include "ui/controls/list_box.h"
#include "ui/controls/radio_button.h"
#include "ui/controls/scroll_list.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/page_table.h"
#include "userdata/data_storage_client.h"

namespace {

std::string Str(const tString& s)
{
    return SonarLogText(s);
}

// A message's text with its wrapped lines joined again.
std::string Unwrapped(const tString& s)
{
    std::string t = Str(s);
    for (char& c : t) {
        if (c == '\n') c = ' ';
    }
    return t;
}

// The records the pages write.
constexpr int32_t kTouchedGroups[] = {kSonarItem5Group, kSonarSensitivityGroup, kSonarRangeGroup, kSonarSourceGroup,
                                      kSonarAlarmGroup, kSonarCalibrationGroup, kSonarLogSettingsGroup,
                                      kSonarItem12Group, kChartOptionsGroup, kSonarFrequencyGroup,
                                      kSonarSensitivity2Group, kSonarAutoFrequencyGroup, kSonarItem77Group,
                                      kSonarHuestripe1Group, kSonarHuestripe0Group, kSonarStateGroup, kSonarNamesGroup, 4};

// Opens pages from the page table over a scratch screen and files what they
// ask of the GroupManager.
class tPageRig : public tPageDriver {
public:
    // Builds the screen in dependency order: the pixel buffer first, because the context is given
    // its address, then the context, the surface bound to it and the view that draws on the
    // surface. Requests and records are dropped beforehand, so what an earlier test left in the
    // mailbox or the store cannot reach this one.
    void Start()
    {
        DropRequests();
        ForgetRecords();
        ASSERT_TRUE(InTask([] {
            static bool registered = false;
            if (!registered) RegisterBuiltinBitmaps();
            registered = true;
        }));
        // One byte per pixel. The context draws through this address, so the vector must not
        // change its size from here on; Draw clears it in place.
        mPixels.assign(640 * 480, 0);
        mContext = tSharedRef<tGraphicsContext>::New(mPixels.data(), 640, 480, &ResourceManager());
        ASSERT_EQ(mSurface.Bind(tSharedRef<tCountedObject>(mContext)), 0);
        mView = tSharedRef<tView>::New();
        mView->SetSurface(mSurface);
        UseStartDisplaySettings();
    }

    // Release comes first, before the depth item and the records the pages work on are taken away.
    // Feeding the depth as invalid undoes the 25 ft that one test sets, which would otherwise
    // still be there for the next test.
    void Stop()
    {
        Release();
        ASSERT_TRUE(InTask([] { FeedSonarItem(kItemDepth, false, 0.0); }));
        DropRequests();
        ForgetRecords();
    }

    static void ForgetRecords()
    {
        ASSERT_TRUE(InTask([] {
            tDataStorageClient store;
            // Deleting a group is enough to bring its defaults back, as a load fills in a missing
            // record. The result is dropped because a test need not have written all of these
            // groups.
            for (int32_t g : kTouchedGroups) (void)store.DeleteRecordGroup(g);
        }));
    }

    template <class T>
    T* Open(int32_t number)
    {
        return tPageDriver::Open<T>(tPageId{1, number}, mView);
    }

    // Runs a step in the task and then collects the requests it caused, so that Message, Closed,
    // tones and openedPopups are up to date when it returns. If the step does not complete, the
    // ASSERT leaves Do before anything is collected.
    void Do(const std::function<void()>& f) { ASSERT_TRUE(InTask(f)); TakeRequests(); }

    // Clears the screen, sets the screen's colours and icons as the
    // GroupManager does before windows paint, runs draw on the view and
    // hands back the picture.
    std::vector<uint8_t> Draw(const std::function<void(tView&)>& draw)
    {
        std::fill(mPixels.begin(), mPixels.end(), 0);
        // EXPECT and not ASSERT: gtest's fatal checks return without a value, which a function
        // returning a picture does not allow.
        EXPECT_TRUE(InTask([this, &draw] {
            SetUpScreenColours(*mView);
            draw(*mView);
        }));
        return mPixels;
    }
    // The window painted as the GroupManager paints it.
    std::vector<uint8_t> Paint(tWindow* window)
    {
        return Draw([window](tView&) { window->HandleEvent(kWindowRedrawFirst + 2, 0, 0); });
    }

    // Gives the last message window among the collected children, or null if there is none. Tests
    // clear children before they open a page again, or an old message would be found here.
    [[nodiscard]] tMessageWindow* Message() const { return LastChild<tMessageWindow>(); }

    [[nodiscard]] bool Closed(int32_t group, int32_t number) const
    {
        // Looks through the closes collected so far, not just the last one. If a page is opened
        // twice and both closes are checked, ClearRequests has to come in between, or the first
        // close answers for the second opening.
        for (const tPopupId& p : closedPopups) {
            if (p.type == group && p.id == number) return true;
        }
        return false;
    }

private:
    // Declared first and so destroyed last: the context holds the address of these pixels, and its
    // member reference must be gone before them.
    std::vector<uint8_t> mPixels;
    tSharedRef<tGraphicsContext> mContext;
    tCountedHandle mSurface;
    tSharedRef<tView> mView;
};

class SonarSetupPages : public ::testing::Test, public tPageRig {
protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }

    tSonarRange Range()
    {
        tSonarRange r;
        Do([&] {
            const int32_t preset = tSonarClient().LoadSonarState();
            tSonarClient().LoadSonarRange(&preset, r);
        });
        return r;
    }
    void StoreRange(const tSonarRange& r)
    {
        Do([&] {
            // StoreSonarRange refuses unusable limits. The ASSERT turns such a refusal into a
            // failure of the test, which would otherwise run on with the defaults.
            const int32_t preset = tSonarClient().LoadSonarState();
            ASSERT_TRUE(tSonarClient().StoreSonarRange(&preset, r));
        });
    }
};

TEST_F(SonarSetupPages, ChartSpeedAndPingSpeedSliders)
{
    tSonarRange r;
    r.chartSpeed = 3;
    r.pingSpeed = 0.1f;
    StoreRange(r);
    auto* chart = Open<tSonarLevelPage>(1006);
    ASSERT_NE(chart, nullptr);
    // The slider works on the raw speed, and the label alone is a percentage: 3 / 8 = 37.5, cut to
    // 37.
    EXPECT_EQ(chart->SliderValue(), 3);
    EXPECT_EQ(Str(chart->LabelText()), "37%");
    Press(chart, kWindowUpPress);
    EXPECT_EQ(chart->SliderValue(), 4);
    EXPECT_EQ(Range().chartSpeed, 4);
    // Four of these presses reach 8; the last two have to be absorbed at the top without pushing
    // the stored speed past it.
    for (int i = 0; i < 6; ++i) Press(chart, kWindowUpPress);
    EXPECT_EQ(Str(chart->LabelText()), "100%");
    EXPECT_EQ(Range().chartSpeed, 8);
    Press(chart, kWindowExitPress);  // leaves, as ENTER
    EXPECT_TRUE(Closed(1, 1006));

    auto* ping = Open<tSonarLevelPage>(1018);
    ASSERT_NE(ping, nullptr);
    EXPECT_EQ(ping->SliderValue(), 55);
    Press(ping, kWindowDownPress);
    // One key moves this slider by 25. The step is taken from the present value, 55 - 25 = 30, not
    // from the nearest stop, and (30 - 50) / 50 = -0.4 is stored.
    EXPECT_EQ(ping->SliderValue(), 30);
    EXPECT_FLOAT_EQ(Range().pingSpeed, -0.4f);
    EXPECT_GE(applies, 1);
}

TEST_F(SonarSetupPages, HuestripeShowsPercentAndStoresTheChannelsRecord)
{
    auto* page = Open<tSonarLevelPage>(1004);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Str(page->title), "Huestripe");
    EXPECT_EQ(Str(page->LabelText()), "70%");
    EXPECT_EQ(page->Channel(), 1);  // group 5 names channel 1 by default
    Press(page, kWindowUpPress);
    tSonarHuestripe h;
    Do([&] {
        const int32_t preset = 0;
        tSonarClient().LoadSonarItem94(&preset, h);
    });
    EXPECT_EQ(h.level[0], 36);
    EXPECT_EQ(Str(page->LabelText()), "72%");
}

// The level pop-ups are narrower than their names. Each name is read back
// from the painted pop-up: drawn on its own, unclipped, where the window
// draws its title, every pixel of it must show in the pop-up too.
TEST_F(SonarSetupPages, LevelPopUpTitlesShowWhole)
{
    const struct {
        int32_t number;
        const char* title;
    } pages[] = {{1003, "Sensitivity"}, {1004, "Huestripe"}, {1006, "Chart Speed"}, {1018, "Ping Speed"}};
    for (const auto& p : pages) {
        auto* page = Open<tSonarLevelPage>(p.number);
        ASSERT_NE(page, nullptr) << p.title;
        EXPECT_EQ(Str(page->title), p.title);
        // Both pictures have the same size and colours, so they can be compared pixel by pixel.
        // The first holds the whole pop-up, the second just the title.
        const std::vector<uint8_t> shown = Paint(page);
        const std::vector<uint8_t> alone = Draw([page](tView& v) {
            v.SetClipRect(tClipRect{0, 0, 639, 479});
            v.SetFont(page->titleFont);
            // These offsets repeat where the window itself puts its title: near the bottom left
            // and turned by 90 degrees when verticalTitle is set, otherwise on a line near the
            // top. If the frame moves its title, they must move too, or pixels count as lost that
            // are merely elsewhere.
            if (page->verticalTitle != 0) {
                v.DrawText(page->x + 12, page->bottom - 7, page->title, kTextSchemeColour | 0xA, 90);
            } else {
                v.DrawText(page->x + 6, page->y + 13, page->title, kTextSchemeColour | kTextCentreY, 0);
            }
        });
        int32_t ink = 0;
        int32_t lost = 0;
        for (size_t i = 0; i < alone.size(); ++i) {
            // Draw clears the screen to 0, so a pixel of 0 counts as background and says nothing
            // about the title.
            if (alone[i] == 0) continue;
            ++ink;
            lost += shown[i] != alone[i] ? 1 : 0;
        }
        // Without ink the count of lost pixels would be 0 as well, and a title that was not drawn
        // at all would pass.
        EXPECT_GT(ink, 0) << p.title;
        EXPECT_EQ(lost, 0) << p.title << ": " << lost << " of " << ink << " title pixels do not show";
    }
}

// The Sensitivity page shows the level the sonar last reported for the
// chosen channel (200 kHz here) and display kind, and sends every slider move
// to the sonar as a difference; when the sonar clamps the level, the refused
// tone sounds once and the page keeps the slider's value as sent.
TEST_F(SonarSetupPages, SensitivitySendsSliderMovesAndTonesWhenClamped)
{
    // The sonar's level and the one the page is told about, for channel 1
    // and display kind 0.
    const auto levels = [this](int32_t report) {
        // A negative report tells the page the sonar's true level; any other value is reported in
        // its place. The result is the true level in both cases, so levels(99) can return 100
        // while the page believes 99.
        int32_t level = 0;
        Do([&] {
            level = tSonar::The().Sensitivities().sensitivity[1][0];
            tSonarNotifyData n;
            for (int16_t& v : n.sensitivity) v = static_cast<int16_t>(report < 0 ? level : report);
            tSonarDataHandler::The().OnSonarMessage53(n);
        });
        return level;
    };
    // The tests share one sonar object, so it is put back to a known state. Refresh comes after
    // both records are stored, because the sonar is to take the manual setting from them.
    Do([] {
        tSonar::The().ResetForTest();
        const int32_t preset = 0;
        tSonarProcessing manual;  // no automatic floor under the level
        manual.autoSensitivity = 0;
        tSonarClient().StoreSonarItem71(&preset, manual);
        tSonarClient().StoreSonarItem6(&preset, manual);
        tSonar::The().Refresh();
    });
    const int32_t start = levels(-1);
    // The two presses that follow need room above the start level; from 99 the second would
    // already be clamped.
    ASSERT_LT(start, 99);
    auto* page = Open<tSonarLevelPage>(1003);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Channel(), 1);
    EXPECT_EQ(page->SliderValue(), start);
    Press(page, kWindowUpPress);
    Press(page, kWindowUpPress);
    EXPECT_EQ(levels(-1), start + 2);
    EXPECT_EQ(tones, 0);

    // The sonar at 100 while the page was told 99: one step up is clamped.
    Do([] {
        uint8_t clamped = 0;
        tSonar::The().AdjustSensitivity(0, 0, 100, clamped);
    });
    ASSERT_EQ(levels(99), 100);
    EXPECT_EQ(page->SliderValue(), 99);
    Press(page, kWindowUpPress);
    // The page goes from 99 to 100 and sends a difference of 1. The sonar is at 100 already and
    // cannot follow, so the level is clamped and the tone sounds. The slider keeps 100, which
    // agrees with the sonar again.
    EXPECT_EQ(tones, 1);
    EXPECT_EQ(page->SliderValue(), 100);
    EXPECT_EQ(Str(page->LabelText()), "100%");
    EXPECT_EQ(levels(-1), 100);
    // Down from there is one step below the sonar's level again.
    Press(page, kWindowDownPress);
    EXPECT_EQ(levels(-1), 99);
    EXPECT_EQ(tones, 1);

    // Sonar and data handler outlive the test, so the last report and the changed level are
    // cleared for the tests that follow.
    Do([] {
        tSonarDataHandler::The().OnSonarMessage53(tSonarNotifyData{});
        tSonar::The().ResetForTest();
        tSonar::The().Refresh();
    });
}

TEST_F(SonarSetupPages, FrequencyQuestionAnsweredWithZeroStoresNothing)
{
    // With this layout and active window the page asks which frequency is meant. In the Huestripe
    // test above it takes channel 1 without a question.
    Do([] {
        tDataStorageClient store;
        ASSERT_EQ(store.SetCurrentPageLayout(2), kStoreOk);
        ASSERT_EQ(store.SetLayoutActiveWindow(2, 2), kStoreOk);
    });
    auto* page = Open<tSonarLevelPage>(1004);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->Asking());
    tMessageWindow* question = Message();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(Str(question->text), "Adjust huestripe for which frequency?");
    EXPECT_EQ(Str(question->buttonLabels[0]), "50 kHz");
    // Result 0 picks no frequency: the page closes and the record keeps its 35. Button results
    // count from 1, so the 1 further down is the first label, 50 kHz, and leads to channel 0.
    Do([&] { page->DeliverChildResult(0); });
    EXPECT_TRUE(Closed(1, 1004));
    tSonarHuestripe h;
    Do([&] {
        const int32_t preset = 0;
        tSonarClient().LoadSonarItem95(&preset, h);
    });
    EXPECT_EQ(h.level[0], 35);

    auto* again = Open<tSonarLevelPage>(1004);
    Do([&] { again->DeliverChildResult(1); });
    EXPECT_FALSE(again->Asking());
    EXPECT_EQ(again->Channel(), 0);
    Press(again, kWindowDownPress);
    Do([&] {
        const int32_t preset = 0;
        tSonarClient().LoadSonarItem95(&preset, h);
    });
    EXPECT_EQ(h.level[0], 34);
    Do([] {
        tDataStorageClient store;
        (void)store.SetCurrentPageLayout(0);
    });
}

TEST_F(SonarSetupPages, KeelOffsetInTheDepthUnit)
{
    Do([] {
        tSonarCalibration c;
        c.keelOffset = -1.5f;
        StoreSonarCalibration(c);
    });
    auto* keel = Open<tSonarCalibrationPage>(1008);
    ASSERT_NE(keel, nullptr);
    auto* field = keel->Control<tNumberField>(tSonarCalibrationPage::kField);
    ASSERT_NE(field, nullptr);
    EXPECT_FLOAT_EQ(field->GetFloat(), -1.5f);
    // The field's bound follows the unit: 9 ft, and in metres 9 x 0.3048 = 2.74, cut to 2.
    EXPECT_EQ(field->maximum, 9);

    Do([] {
        tUnitSettings u = LoadUnitSettings();
        u.units[2] = 2;  // metres
        (void)SaveUnitSettings(u);
    });
    auto* metres = Open<tSonarCalibrationPage>(1008);
    field = metres->Control<tNumberField>(tSonarCalibrationPage::kField);
    EXPECT_EQ(field->maximum, 2);
    // -1.5 ft is -0.457 m. The tolerance of 0.05 accepts both that value and -0.5, the same depth
    // rounded to tenths.
    EXPECT_NEAR(field->GetFloat(), -0.5f, 0.05f);
    Do([&] {
        // The test sets the field directly, so it also has to send the notice that a key would
        // have caused; OnControlChanged is where the page reads the field and stores the record.
        // Other tests here use the same pair of steps.
        field->SetFloat(1.2f);
        metres->OnControlChanged(tSonarCalibrationPage::kField);
    });
    tSonarCalibration c;
    Do([&] { LoadSonarCalibration(c); });
    // The record stays in feet whatever unit is shown: 1.2 m is 3.937 ft.
    EXPECT_NEAR(c.keelOffset, 1.2 / 0.3048, 1e-3);
}

TEST_F(SonarSetupPages, SpeedCalibrationIsStored)
{
    auto* page = Open<tSonarCalibrationPage>(1009);
    ASSERT_NE(page, nullptr);
    auto* field = page->Control<tNumberField>(tSonarCalibrationPage::kField);
    Do([&] {
        field->SetInt(-10);
        page->OnControlChanged(tSonarCalibrationPage::kField);
    });
    tSonarCalibration c;
    Do([&] { LoadSonarCalibration(c); });
    EXPECT_EQ(c.speedPercent, -10);
}

TEST_F(SonarSetupPages, ChartDataShownWritesTheDisplayOptions)
{
    auto* page = Open<tChartDataShownPage>(1002);
    ASSERT_NE(page, nullptr);
    auto* speed = page->Control<tCheckBox>(tChartDataShownPage::kWaterSpeed);
    auto* t2 = page->Control<tCheckBox>(tChartDataShownPage::kTemperature2);
    ASSERT_NE(speed, nullptr);
    Do([&] {
        // Both boxes are ticked before the one notice is sent. If the page carried Temperature 2
        // over to a reserved switch, the zeros at the end would fail.
        speed->checked = 1;
        t2->checked = 1;
        page->OnControlChanged(tChartDataShownPage::kWaterSpeed);
    });
    tSonarChartOptions o;
    Do([&] { LoadChartDisplayOptions(0, o); });
    EXPECT_EQ(o.switches[kChartWaterSpeed], 1);
    // Temperature 2 and 3 are not linked to the reserved switches.
    EXPECT_EQ(o.switches[kChartReservedA], 0);
    EXPECT_EQ(o.switches[kChartReservedB], 0);
}

TEST_F(SonarSetupPages, TransducerHighPowerAnsweredNo)
{
    // Two records take part: the first says that the user chooses, the second holds the choice.
    // Mode 1 in the second selects 50 kHz alone, and flag is the state of the high power box.
    Do([] {
        tSonarFrequency f;
        f.mode = 3;  // the user chooses
        tSonarClient().StoreSonarItem70(f);
        tSonarFrequency user;
        user.mode = 1;
        user.flag = 1;
        tSonarClient().StoreSonarItem72(user);
    });
    auto* page = Open<tTransducerTypePage>(1016);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Control<tRadioButton>(tTransducerTypePage::k50Only)->checked, 1);
    auto* high = page->Control<tCheckBox>(tTransducerTypePage::kHighPower);
    EXPECT_EQ(high->checked, 1);
    // Unchecking clears the flag without a question.
    Do([&] {
        high->checked = 0;
        page->OnControlChanged(tTransducerTypePage::kHighPower);
    });
    EXPECT_EQ(page->Stored().flag, 0);
    EXPECT_EQ(Message(), nullptr);
    // Ticking the box raises a warning, and result 2 is its No. The page must then untick the box
    // itself and leave the flag at 0, with the frequency choice, mode 1, unchanged.
    Do([&] {
        high->checked = 1;
        page->OnControlChanged(tTransducerTypePage::kHighPower);
    });
    ASSERT_NE(Message(), nullptr);
    EXPECT_EQ(Str(Message()->title), "Warning");
    Do([&] { page->DeliverChildResult(2); });
    EXPECT_EQ(high->checked, 0);
    tSonarFrequency stored;
    Do([&] { tSonarClient().LoadSonarItem72(stored); });
    EXPECT_EQ(stored.flag, 0);
    EXPECT_EQ(stored.mode, 1);
}

TEST_F(SonarSetupPages, DetectedTransducerIsOnlyAnnounced)
{
    Do([] {
        tSonarFrequency f;
        f.mode = 2;
        tSonarClient().StoreSonarItem70(f);
    });
    // The returned pointer is not used: with mode 2 the page asks to be closed while it opens and
    // leaves just the message behind.
    Open<tTransducerTypePage>(1016);
    ASSERT_NE(Message(), nullptr);
    EXPECT_EQ(Unwrapped(Message()->text), "The transducer currently connected is 50 kHz and 200 kHz");
    EXPECT_TRUE(Closed(1, 1016));
}

TEST_F(SonarSetupPages, SimulatorWithNoChartsAndTheGpsSimulatorOn)
{
    tGpsSimulatorSettings before;
    // The GPS simulator settings are saved here and put back in the last line, because later tests
    // share them.
    Do([&] {
        tGpsClient().LoadSimulatorSettings(before);
        tGpsSimulatorSettings on = before;
        on.on = 1;
        tGpsClient().SaveSimulatorSettings(on);
    });
    auto* page = Open<tSonarSimulatorPage>(1017);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ChartCount(), 0);
    EXPECT_EQ(page->ControlAt(tSonarSimulatorPage::kOn)->enabled, 0);
    EXPECT_EQ(page->ControlAt(tSonarSimulatorPage::kChart)->enabled, 0);
    EXPECT_EQ(page->Control<tCheckBox>(tSonarSimulatorPage::kSimulatePosition)->checked, 0);
    tSonarSourceRecord source;
    // No key is pressed before this: opening the page while the GPS simulator is on must already
    // leave the record with driveGpsSimulator at 0, in step with the unticked box.
    Do([&] { tSonarClient().LoadSonarSource(source); });
    EXPECT_EQ(source.driveGpsSimulator, 0);
    Do([&] { tGpsClient().SaveSimulatorSettings(before); });
}

TEST_F(SonarSetupPages, DepthRangeLadderChoosesFromTheSurface)
{
    auto* page = Open<tDepthRangePage>(1005);
    ASSERT_NE(page, nullptr);
    // A reference into the page, not a copy. Its selected row stays where the page opened, so the
    // list's row after UP is compared with ladder.selected - 1.
    const tSonarLadder& ladder = page->Ladder();
    EXPECT_EQ(ladder.value[ladder.selected], 100);
    auto* list = page->Control<tScrollList>(tDepthRangePage::kList);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->selected, ladder.selected);
    Press(page, kWindowUpPress);  // 60
    EXPECT_EQ(list->selected, ladder.selected - 1);
    // Choosing a range stores a window from the surface, so upper is 0. The stored lower limit is
    // not the shown one (100 is kept as 113.74), hence the way back through SonarRangeToVisible.
    const tSonarRange r = Range();
    EXPECT_EQ(r.upper, 0.0f);
    EXPECT_NEAR(SonarRangeToVisible(r.upper, r.lower), 60.0f, 1e-3);
    Press(page, kWindowExitPress);
    EXPECT_TRUE(Closed(1, 1005));
}

// Automatic range on and the sounder at 25 ft: only the ranges that keep the
// bottom between 40% and 95% of the window (30, 40, 60) and the current one
// can be chosen; the others are greyed, and moving onto one changes nothing.
TEST_F(SonarSetupPages, DepthRangeGreysRangesThatLoseTheBottom)
{
    // The depth must be fed before the page opens and builds its ladder. 25 / 0.95 = 26.3 and 25 /
    // 0.4 = 62.5 enclose 30, 40 and 60.
    Do([] { FeedSonarItem(kItemDepth, true, 25.0); });
    auto* page = Open<tDepthRangePage>(1005);
    ASSERT_NE(page, nullptr);
    auto* list = page->Control<tScrollList>(tDepthRangePage::kList);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> choosable;
    for (int32_t row = 0; row < list->GetCount(); ++row) {
        if (page->Ladder().enabled[row]) choosable.push_back(Str(list->GetRowText(row)));
    }
    EXPECT_EQ(choosable, (std::vector<std::string>{"30", "40", "60", "100"}));
    EXPECT_EQ(CompareGoldenPicture("sonar", "setup_depth_range_greyed", 640, 480, Paint(page).data()), "");
    // The highlight does move onto the greyed 150, though nothing is stored. That is why two
    // presses follow: back to 100, then on to 60.
    Press(page, kWindowDownPress);  // 150
    EXPECT_EQ(Range(), tSonarRange{});
    Press(page, kWindowUpPress);
    Press(page, kWindowUpPress);  // 60
    EXPECT_NEAR(SonarRangeToVisible(Range().upper, Range().lower), 60.0f, 1e-3);
}

TEST_F(SonarSetupPages, ChartLimitsRefusedAndStored)
{
    auto* page = Open<tSonarChartLimitsPage>(1007);
    ASSERT_NE(page, nullptr);
    auto* upper = page->Control<tNumberField>(tSonarChartLimitsPage::kUpper);
    auto* lower = page->Control<tNumberField>(tSonarChartLimitsPage::kLower);
    EXPECT_EQ(upper->GetInt(), 0);
    EXPECT_EQ(lower->GetInt(), 100);
    // The fields are set without a notice for either. Close is what checks the pair, since one
    // limit alone cannot be judged.
    Do([&] {
        upper->SetInt(10);
        lower->SetInt(12);
        page->Close();
    });
    ASSERT_NE(Message(), nullptr);
    EXPECT_EQ(Unwrapped(Message()->text), "The lower limit must be at least 5 ft below the upper limit.");
    EXPECT_FALSE(Closed(1, 1007));
    tMessageWindow* error = Message();
    // Page and message are painted in one Draw, the message last so that it lies on top. Two calls
    // would not do, as Draw clears the screen first.
    const std::vector<uint8_t> shown = Draw([page, error](tView&) {
        page->HandleEvent(kWindowRedrawFirst + 2, 0, 0);
        error->HandleEvent(kWindowRedrawFirst + 2, 0, 0);
    });
    EXPECT_EQ(CompareGoldenPicture("sonar", "setup_chart_limits_error", 640, 480, shown.data()), "");
    Do([&] { page->DeliverChildResult(2); });  // Cancel
    EXPECT_TRUE(Closed(1, 1007));
    EXPECT_EQ(Range(), tSonarRange{});

    // The first opening has left a message and a close of 1007 behind, and both would answer the
    // checks below.
    ClearRequests();
    children.clear();

    Do([] {
        tSonarItem5 d;  // fish symbols on by default
        const int32_t preset = 0;
        tSonarClient().StoreSonarItem5(&preset, d);
    });
    auto* again = Open<tSonarChartLimitsPage>(1007);
    upper = again->Control<tNumberField>(tSonarChartLimitsPage::kUpper);
    lower = again->Control<tNumberField>(tSonarChartLimitsPage::kLower);
    Do([&] {
        upper->SetInt(20);
        lower->SetInt(80);
        again->Close();
    });
    EXPECT_EQ(Message(), nullptr);
    EXPECT_TRUE(Closed(1, 1007));
    const tSonarRange r = Range();
    EXPECT_FLOAT_EQ(r.upper, 20.0f);
    EXPECT_NEAR(SonarRangeToVisible(r.upper, r.lower), 80.0f, 1e-3);
    // A window that starts at 20 ft switches automatic range off, and fish symbols and depths go
    // with it, the same link the Features page keeps.
    EXPECT_EQ(r.autoRange, 0);  // not from the surface
    tSonarItem5 d;
    Do([&] {
        const int32_t preset = 0;
        tSonarClient().LoadSonarItem5(&preset, d);
    });
    EXPECT_EQ(d.fishSymbols, 0);
    EXPECT_EQ(d.fishDepths, 0);
}

TEST_F(SonarSetupPages, AlarmDepthsAreCappedAndStoredOnClose)
{
    auto* page = Open<tSonarAlarmsPage>(1010);
    ASSERT_NE(page, nullptr);
    auto* deep = page->Control<tNumberField>(tSonarAlarmsPage::kDeepDepth);
    auto* on = page->Control<tCheckBox>(tSonarAlarmsPage::kDeepOn);
    Do([&] {
        deep->SetInt(9500);
        page->OnControlChanged(tSonarAlarmsPage::kDeepDepth);
    });
    EXPECT_EQ(deep->GetInt(), 9000);
    // No notice is sent for the box: Close has to collect the state of the controls by itself.
    Do([&] {
        on->checked = 1;
        page->Close();
    });
    tSonarAlarmSettings alarms;
    Do([&] { LoadSonarItem9(alarms); });
    EXPECT_EQ(alarms.deepOn, 1);
    EXPECT_FLOAT_EQ(alarms.deep, 9000.0f);

    Do([] {
        tUnitSettings u = LoadUnitSettings();
        u.units[2] = 2;
        (void)SaveUnitSettings(u);
    });
    auto* metres = Open<tSonarAlarmsPage>(1010);
    deep = metres->Control<tNumberField>(tSonarAlarmsPage::kDeepDepth);
    // The record holds 9000 ft; 9000 x 0.3048 = 2743.2 is shown as 2743, which is also the highest
    // value the field takes in metres.
    EXPECT_EQ(deep->GetInt(), 2743);
    EXPECT_EQ(deep->maximum, 2743);
}

TEST_F(SonarSetupPages, HiddenSequenceOpensSonarDebug)
{
    auto* page = Open<tSonarAlarmsPage>(1010);
    // The sequence is ZOOM IN, ZOOM OUT, WAYPOINT. WAYPOINT straight after ZOOM IN breaks it, so
    // all three are needed again.
    Press(page, kWindowZoomInPress);
    Press(page, kWindowWaypointPress);  // out of sequence: starts again
    EXPECT_TRUE(openedPopups.empty());
    Press(page, kWindowZoomInPress);
    Press(page, kWindowZoomOutPress);
    Press(page, kWindowWaypointPress);
    ASSERT_EQ(openedPopups.size(), 1u);
    EXPECT_EQ(openedPopups[0].type, 1);
    EXPECT_EQ(openedPopups[0].id, 1014);
    EXPECT_TRUE(Closed(1, 1010));
    // Two presses of the broken attempt and three of the full one: a tone sounds for each, whether
    // or not it carries the sequence on.
    EXPECT_EQ(tones, 5);
}

TEST_F(SonarSetupPages, AdjustZoneMovesTheZoneAndClearsTheSwitchOnLeaving)
{
    Do([] {
        tSonarAlarmSettings a;
        a.zoneUpper = 150.0f;  // below the shown window (0..100 ft)
        a.zoneLower = 200.0f;
        StoreSonarItem9(a);
    });
    auto* alarms = Open<tSonarAlarmsPage>(1010);
    // The button sets a switch in the display options and asks for page 1012. The switch marks
    // that the zone is being adjusted, so leaving that page must clear it again, as the end of the
    // test checks.
    Do([&] { alarms->OnControlClicked(tSonarAlarmsPage::kAdjustZone); });
    ASSERT_FALSE(openedPopups.empty());
    EXPECT_EQ(openedPopups.back().id, 1012);
    tSonarChartOptions o;
    Do([&] { LoadChartDisplayOptions(0, o); });
    EXPECT_EQ(o.switches[kChartZoneAdjusting], 1);

    auto* zone = Open<tZoneAlarmPage>(1012);
    ASSERT_NE(zone, nullptr);
    // 150 and 200 ft lie below the 100 ft window, which is spread over 422 steps. The zone is put
    // at the bottom with its least width of 10 steps, and 412 x 100 / 422 = 97.63 ft goes into the
    // record before a key is pressed.
    EXPECT_EQ(zone->Zone().upper, 412);
    EXPECT_EQ(zone->Zone().lower, 422);
    tSonarAlarmSettings stored;
    Do([&] { LoadSonarItem9(stored); });
    EXPECT_NEAR(stored.zoneUpper, 412 * 100.0 / 422, 1e-3);  // pulled in and stored at once

    // Lower limit: UP is refused at 10 steps below the upper limit.
    Press(zone, kWindowRightPress);
    EXPECT_EQ(zone->Control<tRadioButton>(tZoneAlarmPage::kLowerLimit)->checked, 1);
    const int32_t before = tones;
    Press(zone, kWindowUpPress);
    EXPECT_EQ(tones, before + 1);
    // Upper limit: UP held moves 1, 2, 3 steps.
    Press(zone, kWindowLeftPress);
    // Send is used instead of Press because the release has to come after the third press.
    // Repeated presses without a release are a held key, and the step grows: 412 - 1 - 2 - 3 =
    // 406.
    Send(zone, kWindowUpPress);
    Send(zone, kWindowUpPress);
    Send(zone, kWindowUpPress);
    Send(zone, kWindowUpRelease);
    EXPECT_EQ(zone->Zone().upper, 406);
    Do([&] { zone->Close(); });
    Do([&] { LoadChartDisplayOptions(0, o); });
    EXPECT_EQ(o.switches[kChartZoneAdjusting], 0);
    EXPECT_TRUE(Closed(0, 1001));
    Do([&] { LoadSonarItem9(stored); });
    EXPECT_NEAR(stored.zoneUpper, 406 * 100.0 / 422, 1e-3);
}

TEST_F(SonarSetupPages, FeaturesFinmarkAndAutomaticRange)
{
    // What the fish depths depend on is switched off first, so that one tick has to bring all of
    // it back.
    tSonarRange manual;
    manual.autoRange = 0;
    StoreRange(manual);
    Do([] {
        tSonarItem5 d;
        d.automaticChart = 0;  // manual mode
        d.fishSymbols = 0;
        d.fishDepths = 0;
        const int32_t preset = 0;
        tSonarClient().StoreSonarItem5(&preset, d);
    });
    auto* page = Open<tSonarFeaturesPage>(1001);
    ASSERT_NE(page, nullptr);
    auto* depths = page->Control<tCheckBox>(tSonarFeaturesPage::kFishDepths);
    EXPECT_EQ(page->Control<tCheckBox>(tSonarFeaturesPage::kManualMode)->checked, 1);
    Do([&] {
        depths->checked = 1;
        page->OnControlChanged(tSonarFeaturesPage::kFishDepths);
    });
    tSonarItem5 d;
    Do([&] {
        const int32_t preset = 0;
        tSonarClient().LoadSonarItem5(&preset, d);
    });
    // Fish depths need fish symbols, the automatic chart and automatic range. The page switches on
    // the whole chain and unticks its manual mode box to match.
    EXPECT_EQ(d.fishDepths, 1);
    EXPECT_EQ(d.fishSymbols, 1);
    EXPECT_EQ(d.automaticChart, 1);
    EXPECT_EQ(Range().autoRange, 1);
    EXPECT_EQ(page->Control<tCheckBox>(tSonarFeaturesPage::kManualMode)->checked, 0);

    // Automatic range off takes the fish symbols and depths with it.
    Do([&] {
        page->Control<tCheckBox>(tSonarFeaturesPage::kAutoRange)->checked = 0;
        page->OnControlChanged(tSonarFeaturesPage::kAutoRange);
    });
    Do([&] {
        const int32_t preset = 0;
        tSonarClient().LoadSonarItem5(&preset, d);
    });
    // The dependency works the other way too: without automatic range there are no symbols and no
    // depths, and the page's own box follows the record.
    EXPECT_EQ(d.fishSymbols, 0);
    EXPECT_EQ(d.fishDepths, 0);
    EXPECT_EQ(Range().autoRange, 0);
    EXPECT_EQ(depths->checked, 0);
}

TEST_F(SonarSetupPages, FeaturesChartModesAndPresets)
{
    auto* page = Open<tSonarFeaturesPage>(1001);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Modes().count, 7);
    auto* modes = page->Control<tListBox>(tSonarFeaturesPage::kChartMode);
    EXPECT_EQ(Str(modes->GetSelectedText()), "White Background");  // palette 3
    Do([&] {
        // Row and palette are counted differently: row 6 carries palette 7, and it is the palette
        // that must reach the record.
        modes->SetSelection(6);
        page->OnControlChanged(tSonarFeaturesPage::kChartMode);
    });
    tSonarItem12 item12;
    Do([&] {
        const int32_t preset = 0;
        tSonarClient().LoadSonarItem12(&preset, item12);
    });
    EXPECT_EQ(item12.value[0], 7);  // Bottom Color Tracking

    // Preset 2 renamed, then chosen and reset.
    Do([&] {
        page->Control<tListBox>(tSonarFeaturesPage::kPresets)->SetSelection(2);
        page->OnControlChanged(tSonarFeaturesPage::kPresets);
    });
    EXPECT_EQ(page->Preset(), 2);
    Do([&] {
        page->Control<tTextField>(tSonarFeaturesPage::kPresetName)->SetText(tString("Reef"));
        page->OnEditChoice(tSonarFeaturesPage::kPresetName);
    });
    tSonarPresetNames names;
    Do([&] { tSonarClient().LoadSonarItem109(names); });
    EXPECT_EQ(Str(names.name[2]), "Reef");
    EXPECT_EQ(Str(page->Control<tListBox>(tSonarFeaturesPage::kPresets)->GetSelectedText()), "Reef");
    Do([&] { page->OnControlClicked(tSonarFeaturesPage::kResetPreset); });
    Do([&] { tSonarClient().LoadSonarItem109(names); });
    EXPECT_EQ(Str(names.name[2]), SonarDefaultPresetName(2));
    // The delete comes last: a store after it would put a names record back.
    Do([] {
        tSonarClient().StoreSonarState(0);
        tSonarClient().StoreSonarItem109(tSonarPresetNames{});
        (void)tDataStorageClient().DeleteRecordGroup(kSonarNamesGroup);
    });
}

TEST_F(SonarSetupPages, FeaturesFrequencyOnlyWithTheDualSonar)
{
    auto* page = Open<tSonarFeaturesPage>(1001);
    ASSERT_NE(page, nullptr);
    tSonarItem5 before;
    Do([&] {
        const int32_t preset = 0;
        tSonarClient().LoadSonarItem5(&preset, before);
    });
    auto* fifty = page->Control<tRadioButton>(tSonarFeaturesPage::k50kHz);
    auto* twoHundred = page->Control<tRadioButton>(tSonarFeaturesPage::k200kHz);
    // One frequency shows as chosen, whatever the sonar: the primary one, or
    // 200 kHz on a sonar of one frequency, where neither can be chosen.
    EXPECT_EQ(fifty->checked + twoHundred->checked, 1);
    // The capability is known at run time alone, so the test has to hold for both kinds of sonar
    // instead of assuming one.
    if (page->Capability() == 2) {
        EXPECT_EQ(fifty->checked, before.primary50kHz != 0 ? 1 : 0);
    } else {
        EXPECT_EQ(twoHundred->checked, 1);
        EXPECT_EQ(fifty->enabled + twoHundred->enabled, 0);
    }
    Do([&] {
        // The box is set to the opposite of the stored choice, so a change can be told from a
        // rewrite of the old value. On a sonar of one frequency the notice comes from a disabled
        // control, and the record must still stay the same.
        fifty->checked = before.primary50kHz != 0 ? 0 : 1;
        page->OnControlChanged(tSonarFeaturesPage::k50kHz);
    });
    tSonarItem5 after;
    Do([&] {
        const int32_t preset = 0;
        tSonarClient().LoadSonarItem5(&preset, after);
    });
    if (page->Capability() == 2) {
        EXPECT_NE(after.primary50kHz, before.primary50kHz);
    } else {
        EXPECT_EQ(after, before);
    }
}

// Every page as it first shows, with the records at their defaults (feet).
// The stable ones are kept as goldens; all are written for review.
TEST_F(SonarSetupPages, PagesAsTheyFirstShow)
{
    const struct {
        int32_t number;
        const char* name;
    } pages[] = {
        {1001, "sonar_features"}, {1002, "chart_data_shown"}, {1003, "sensitivity"}, {1004, "huestripe"},
        {1005, "depth_range"},    {1006, "chart_speed"},      {1007, "chart_limits"}, {1008, "keel_offset"},
        {1009, "calibrate_speed"}, {1010, "sonar_alarms"},    {1012, "adjust_zone"},  {1013, "chart_logging"},
        {1016, "transducer_type"}, {1017, "sonar_simulator"}, {1018, "ping_speed"},
    };
    // In another mode the transducer page could announce what it found and close at once, as in
    // the test of the detected transducer, instead of showing its choices.
    Do([] {
        tSonarFrequency f;
        f.mode = 3;  // the user chooses the transducer
        tSonarClient().StoreSonarItem70(f);
    });
    for (const auto& page : pages) {
        // Windows and requests of the page before are dropped, so a message it raised is not
        // carried over to this one.
        ClearRequests();
        children.clear();
        tWindow* window = Open<tWindow>(page.number);
        ASSERT_NE(window, nullptr) << page.name;
        const std::vector<uint8_t>& pixels = Paint(window);
        EXPECT_EQ(CompareGoldenPicture("sonar", std::string("setup_") + page.name, 640, 480, pixels.data()), "")
            << page.name;
    }
}

TEST_F(SonarSetupPages, LoggingWithoutCards)
{
    auto* page = Open<tSonarLoggingPage>(1013);
    ASSERT_NE(page, nullptr);
    // With no card the list still shows one line of text, but it is not a card row: the count is
    // 0, and the list and the start button are both disabled.
    EXPECT_EQ(page->CardRows(), 0);
    EXPECT_EQ(Str(page->TimeText()), "0:00:00");
    EXPECT_EQ(page->ControlAt(tSonarLoggingPage::kStartStop)->enabled, 0);
    auto* list = page->Control<tListBox>(tSonarLoggingPage::kCard);
    EXPECT_EQ(Str(list->GetSelectedText()), "(No MMC cards ready)");
    EXPECT_EQ(list->enabled, 0);
}

// The logging and simulator pages over a FAT card (made with mkfs.fat and
// filled with mtools) that the drive manager mounts and catalogues.
class SonarSetupCardPages : public DriveTest, public tPageRig {
protected:
    // The drives must be set up before the rig opens pages on them. DriveTest may skip the test;
    // its SetUp then returns normally, so the skip has to be checked here or Start would run all
    // the same.
    void SetUp() override
    {
        DriveTest::SetUp();
        if (IsSkipped()) return;
        Start();
    }
    void TearDown() override
    {
        // The reverse order of SetUp, and Stop runs just if Start was reached. The log settings
        // are stored at their defaults once the rig is down.
        if (!IsSkipped()) {
            Stop();
            Do([] { StoreSonarLogSettings(tSonarLogSettings{}); });
        }
        DriveTest::TearDown();
    }
    // A card with the files given in drive slot 0, mounted and catalogued.
    tSharedRef<tSwappableCard> InsertCard(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
    {
        // Putting the card in is not enough: CheckMediaChange makes the drive manager notice and
        // mount it, and it has to run in the task. The card is handed back so that a test can read
        // its contents later.
        tSharedRef<tSwappableCard> card = Insert(0, Volume(files));
        Do([] { TheDriveManager().CheckMediaChange(); });
        return card;
    }
    static std::vector<uint8_t> Fixture(const char* name)
    {
        return ReadFileBytes(std::string(UNITSIM_SOURCE_DIR "/tests/sonar/fixtures/") + name);
    }
};

// Settings stored for drive A while the only card is in slot B: the time
// is estimated at drive B's write-rate limit, the one logging there uses.
TEST_F(SonarSetupCardPages, LoggingTimeUsesTheSelectedCardsRateLimit)
{
    // Slot 1 is drive B, and slot 0, which the settings name, stays empty. The page has to move to
    // the one card it lists and must not keep the rate limit of drive A.
    Insert(1, Volume({}));
    Do([] { TheDriveManager().CheckMediaChange(); });
    Do([] {
        tSonarLogSettings settings;
        SetSonarLogDrive(settings, 0);
        StoreSonarLogSettings(settings);
    });
    auto* page = Open<tSonarLoggingPage>(1013);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->CardRows(), 1);
    tDriveInfo info;
    ASSERT_EQ(TheDriveManager().GetDriveInfo(1, info), kDriveOk);
    tSonarLogSettings onB;
    // SetSonarLogDrive sets the rate limit along with the drive. The ASSERT after it makes sure
    // that the expected time rests on drive B's limit.
    SetSonarLogDrive(onB, 1);
    ASSERT_EQ(onB.rateLimit, kSonarLogRateDriveB);
    const tSonarLogPingInfo ping = tSonar::The().LogPingInfo();
    const int64_t rate = SonarLogRate(onB.recordLength, ping.chartSpeed, ping.periodMs, ping.alternating,
                                      static_cast<int32_t>(kSonarLogRateDriveB));
    EXPECT_EQ(Str(page->TimeText()),
              Str(FormatSonarLogDuration(SonarLogSecondsLeft(info.totalBytes - info.usedBytes, rate))));
}

TEST_F(SonarSetupCardPages, SimulatorListsTheCardsLogs)
{
    InsertCard({{"Lake.slg", Fixture("scene_500.slg")},
                {"Reef.blg", Fixture("scene_1000.blg")},
                {"notes.txt", std::vector<uint8_t>(8, 3)}});
    auto* page = Open<tSonarSimulatorPage>(1017);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ChartCount(), 2);
    EXPECT_EQ(page->ControlAt(tSonarSimulatorPage::kOn)->enabled, 1);
    auto* list = page->Control<tListBox>(tSonarSimulatorPage::kChart);
    std::vector<std::string> names;
    for (int32_t i = 0; i < list->list.GetCount(); ++i) names.push_back(Str(list->list.GetRowText(i)));
    EXPECT_EQ(names, (std::vector<std::string>{"Lake.slg", "Reef.blg"}));
    // Choosing the second chart with the simulator on stores the source.
    Do([&] {
        // One notice for the On box stores both choices, so the chart has to be selected before it
        // is sent.
        list->SetSelection(1);
        page->Control<tCheckBox>(tSonarSimulatorPage::kOn)->checked = 1;
        page->OnControlChanged(tSonarSimulatorPage::kOn);
    });
    tSonarSourceRecord source;
    Do([&] { tSonarClient().LoadSonarSource(source); });
    EXPECT_EQ(source.sourceOn, 1);
    // The source record names the chart by its file id, not by name or row, so the catalogue is
    // asked which file that is.
    tCatalogFile file;
    Do([&] { ASSERT_EQ(TheDriveManager().FindCatalogFile(source.fileId, file), kDriveOk); });
    EXPECT_EQ(Str(file.name), "Reef.blg");
    Do([] { tSonarClient().StoreSonarSource(tSonarSourceRecord{}); });
}

TEST_F(SonarSetupCardPages, LoggingQualityOverwriteStartAndStop)
{
    tSharedRef<tSwappableCard> card = InsertCard({});
    auto* page = Open<tSonarLoggingPage>(1013);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->CardRows(), 1);
    auto* list = page->Control<tListBox>(tSonarLoggingPage::kCard);
    EXPECT_NE(Str(list->GetSelectedText()).find(" free)"), std::string::npos);
    EXPECT_EQ(page->Quality(), 10);
    EXPECT_NE(Str(page->TimeText()), "0:00:00");
    // Quality down one step and the page left without starting: kept.
    Do([&] { page->focusIndex = tSonarLoggingPage::kQuality; });
    // LEFT goes to the control with the focus, so the focus was put on the quality slider first.
    Press(page, kWindowLeftPress);
    EXPECT_EQ(page->Quality(), 9);
    Do([&] { page->Close(); });
    tSonarLogSettings stored;
    Do([&] { LoadSonarLogSettings(stored); });
    // Quality 9 is a record length of 1000. The settings hold the length, not the quality, and the
    // log read back at the end must show the same 1000.
    EXPECT_EQ(stored.recordLength, 1000);
    EXPECT_EQ(stored.loggingOn, 0);
    EXPECT_EQ(Str(GetSonarLogName(stored)).rfind("Chart ", 0), 0u);  // the default name
    const std::string name = "Harbour";

    // The same name exists on the card: the page asks, "No" keeps logging off.
    Do([&] {
        const std::string path = "A:\\Sonar\\" + name + ".slg";
        // An empty file is enough to make the name taken. It has to be closed again before logging
        // overwrites it.
        const int h = pc_open(path.c_str(), kFatOpenWrite | kFatOpenCreate | kFatOpenTruncate, 0);
        ASSERT_GE(h, 0);
        pc_close(h);
    });
    ClearRequests();
    children.clear();
    page = Open<tSonarLoggingPage>(1013);
    EXPECT_EQ(page->Quality(), 9);
    Do([&] {
        page->Control<tTextField>(tSonarLoggingPage::kFileName)->SetText(tString(name.c_str()));
        page->OnControlClicked(tSonarLoggingPage::kStartStop);
    });
    ASSERT_NE(Message(), nullptr);
    EXPECT_EQ(Unwrapped(Message()->text), "File exists. Do you wish to overwrite?");
    // Result 2 is No and 1 is Yes. After No the page stays open with logging off, so the start
    // button can be used a second time.
    Do([&] { page->DeliverChildResult(2); });
    Do([&] { LoadSonarLogSettings(stored); });
    EXPECT_EQ(stored.loggingOn, 0);
    EXPECT_FALSE(Closed(1, 1013));
    // "Yes": logging starts and the page closes.
    Do([&] {
        page->OnControlClicked(tSonarLoggingPage::kStartStop);
        page->DeliverChildResult(1);
    });
    Do([&] { LoadSonarLogSettings(stored); });
    EXPECT_EQ(stored.loggingOn, 1);
    EXPECT_EQ(Str(stored.fileName), "A:\\Sonar\\" + name + ".slg");
    EXPECT_TRUE(Closed(1, 1013));

    // The recorder writes what the sonar gives it.
    std::vector<uint8_t> samples(400);
    for (size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<uint8_t>(k % 200);
    Do([&] {
        for (int32_t c = 0; c < 5; ++c) {
            tSonarColumn column;
            // The column carries the address of the samples, so the vector must live until
            // RecordColumn returns.
            column.samples = samples.data();
            column.sampleCount = static_cast<int16_t>(samples.size());
            column.upper = 0.0f;
            column.lower = 100.0f;
            column.bottomRow = 200;
            column.surfaceRow = 40;
            column.channel0 = 0;
            tSonarDataHandler::The().Recorder().RecordColumn(column);
        }
    });

    // While logging only Stop Logging and Browse Files can be used.
    ClearRequests();
    children.clear();
    page = Open<tSonarLoggingPage>(1013);
    EXPECT_EQ(Str(page->ControlAt(tSonarLoggingPage::kStartStop)->label), "Stop Logging");
    EXPECT_EQ(page->ControlAt(tSonarLoggingPage::kFileName)->enabled, 0);
    EXPECT_EQ(page->ControlAt(tSonarLoggingPage::kCard)->enabled, 0);
    EXPECT_EQ(page->ControlAt(tSonarLoggingPage::kQuality)->enabled, 0);
    EXPECT_EQ(page->ControlAt(tSonarLoggingPage::kBrowse)->enabled, 1);
    // The page and the chart title show the same time.
    const int32_t left = tSonarDataHandler::The().Recorder().GetTimeRemaining(tSonar::The().LogPingInfo());
    EXPECT_EQ(Str(page->TimeText()), Str(FormatSonarLogDuration(left)));
    Do([&] { page->OnControlClicked(tSonarLoggingPage::kBrowse); });
    ASSERT_FALSE(openedPopups.empty());
    EXPECT_EQ(openedPopups.back().id, 9);
    // The button that started logging now stops it: what a click on kStartStop does depends on
    // whether logging is on.
    Do([&] { page->OnControlClicked(tSonarLoggingPage::kStartStop); });
    Do([&] { LoadSonarLogSettings(stored); });
    EXPECT_EQ(stored.loggingOn, 0);

    // Read back off the card with mtools and the generator's reader.
    Do([] { (void)pc_release_drive(0); });
    // The drive is released before this read, because the host tools look at the card's own bytes
    // and not at what the file system may still hold in memory.
    const std::vector<uint8_t> log = ReadBack(*card, "Sonar/" + name + ".slg");
    ASSERT_FALSE(log.empty());
    const std::string file = dir.File("back.slg");
    WriteFileBytes(file, log);
    std::string out;
    ASSERT_EQ(RunTool({"/usr/bin/python3", UNITSIM_SOURCE_DIR "/tools/sonarlog/make_sonar_log.py", "--dump", file},
                      &out),
              0)
        << out;
    // Five records of the length of quality 9, each read back whole.
    EXPECT_NE(out.find("'L': 1000"), std::string::npos) << out;
    EXPECT_NE(out.find("'count': 5"), std::string::npos) << out;
    size_t records = 0;
    // Counts how often the reader printed a record as ok; the five columns recorded above must
    // give five. The search goes on at p + 1, past the start of the last match.
    for (size_t p = out.find(" ok {'flags'"); p != std::string::npos; p = out.find(" ok {'flags'", p + 1)) ++records;
    EXPECT_EQ(records, 5u) << out;
}

}  // namespace
