// The NMEA 2000 Alarms and Fuel Management pages driven by their keys, as
// the GroupManager hands them over, with devices on a virtual CAN bus: a
// probe on the bus plays a fluid-level sender (1781), a fuel-flow sensor
// (5868) and an engine interface (4088) with their claims, product
// information, fluid warnings, engine data and fuel totals; the unit's own
// stack and bus monitor are pumped as the event generator's step does. What
// the pages make the unit send is read back from the bus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "dataitems/data_item_state.h"
#include "foundation/group_manager_requests.h"
#include "foundation/unit_settings.h"
#include "graphics/builtin_bitmaps.h"
#include "graphics/graphics_context.h"
#include "graphics/resource_manager.h"
#include "graphics/view.h"
#include "host/can_port.h"
#include "n2k_bus_fixture.h"
#include "n2k_peer_devices.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "dataitems/n2k_device_list.h"
#include "nmea2000/n2k_fuel_model.h"
#include "nmea2000/n2k_stack.h"
#include "nmea2000/n2k_version.h"
#include "nmea2000/pages/bus_config_page.h"
#include "nmea2000/pages/device_config_page.h"
#include "nmea2000/pages/device_status_page.h"
#include "nmea2000/pages/fluid_calibration_page.h"
#include "nmea2000/pages/fuel_management_page.h"
#include "nmea2000/pages/n2k_alarms_page.h"
#include "nmea2000/pages/software_update_page.h"
#include "dataitems/pages/overlay_setup_page.h"
#include "dataitems/data_item_catalogue.h"
#include "position/gps/gps_client.h"
#include "position/gps/gps_state.h"
#include "ui/controls/scroll_list.h"
#include "support/page_driver.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "ui/services/backlight.h"
#include "ui/controls/check_box.h"
#include "ui/controls/entry_field.h"
#include "ui/controls/list_box.h"
#include "ui/framework/message_window.h"
#include "ui/framework/page_manager.h"
#include "ui/framework/page_table.h"
#include "sonar/sonar_client.h"
#include "sonar/sonar_display.h"
#include "sonar/sonar_message_handler.h"
#include "storage/drive_manager.h"
#include "storage/internal_flash_device.h"
#include "userdata/data_store.h"

using namespace n2ktest;

namespace {

constexpr uint8_t kSender = kPeerSender;
constexpr uint8_t kFlow = kPeerFlow;
constexpr uint8_t kEngine = kPeerEngine;

// The unit's own stack on a virtual bus of this process (opened once: the
// host port's channel stays open), and the probe that plays the devices.
tBus& Bus()
{
    static tBus* bus = [] {
        const std::string name = "virtual:pages" + std::to_string(getpid());
        EXPECT_TRUE(CanSetInterfaceName(name.c_str()));
        auto* b = new tBus(name);
        EXPECT_EQ(N2kStackInit(0), kN2kOk);
        return b;
    }();
    return *bus;
}

class N2kPages : public ::testing::Test, public tPageDriver {
protected:
    void SetUp() override
    {
        DropRequests();
        Bus();
        char pattern[] = "/tmp/unitsim-n2k-pages-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
        mStore = std::make_unique<tDataStore>();
        ASSERT_TRUE(mStore->StartStore((mDir + "/unit.dat").c_str()));
        mPrevious = DataStoreInstall(mStore.get());
        ASSERT_TRUE(InTask([] {
            static bool registered = false;
            if (!registered) RegisterBuiltinBitmaps();
            registered = true;
            ThePageManager().BuildDefaultLayouts(false);
            tMutexGuard lock(DataItemMutex());
            tN2kBusMonitor& monitor = tN2kBusMonitor::The();
            while (!monitor.FluidAlarms().empty()) monitor.RemoveFluidAlarm(monitor.FluidAlarms().front().source);
            monitor.Start(tN2kDeviceList{});
            tFuelModel::The().Reset();
            SetVesselConfiguration(0);
        }));
        mPixels = tSharedRef<uint8_t>::NewArray(640 * 480);
        mContext = tSharedRef<tGraphicsContext>::New(mPixels.Get(), 640, 480, &ResourceManager());
        ASSERT_EQ(mSurface.Bind(tSharedRef<tCountedObject>(mContext)), 0);
        mView = tSharedRef<tView>::New();
        mView->SetSurface(mSurface);
        UseStartDisplaySettings();
        Pump(60);  // the unit's claim
        (void)Bus().Take();
    }

    void TearDown() override
    {
        Release();
        ASSERT_TRUE(InTask([] {
            tMutexGuard lock(DataItemMutex());
            SetVesselConfiguration(0);
            tFuelModel::The().Reset();
        }));
        DropRequests();
        (void)DataStoreInstall(mPrevious);
        mStore.reset();
        std::filesystem::remove_all(mDir);
    }

    // The event generator's step: the host port's frames into the stack,
    // the received messages to the monitor, its step and the stack's tick.
    void Pump(int n)
    {
        ASSERT_TRUE(InTask([n] {
            for (int i = 0; i < n; ++i) {
                CanPoll();
                tMutexGuard lock(DataItemMutex());
                N2kDispatchReceived(&N2kReceiveHandler);
                tN2kBusMonitor::The().Step();
                N2kTick();
            }
        }));
    }

    void Join(const tPeer& p)
    {
        SendPeerClaim(Bus(), p);
        Pump(2);
        SendPeerProduct(Bus(), p);
        Pump(2);
    }
    void FluidWarning(uint8_t address, uint8_t states, uint8_t instance, uint8_t level)
    {
        SendFluidWarning(Bus(), address, states, instance, level);
        Pump(2);
    }
    void EngineDynamic(uint8_t address, uint8_t instance)
    {
        SendEngineDynamic(Bus(), address, instance);
        Pump(2);
    }
    void FuelUsed(uint8_t address, uint8_t instance, int16_t kValue)
    {
        SendFuelUsed(Bus(), address, instance, kValue);
        Pump(2);
    }
    void Layout(uint8_t type, uint16_t a, uint16_t b, uint16_t c)
    {
        SendTankLayout(Bus(), kEngine, type, a, b, c);
        Pump(2);
    }

    template <class T>
    T* Open(tPageId id)
    {
        return tPageDriver::Open<T>(id, mView);
    }
    void Broadcast(tWindow* window)
    {
        ASSERT_TRUE(InTask([window] { window->BroadcastLocked(12); }));
        TakeRequests();
    }
    tMessageWindow* LastMessage() const { return LastChild<tMessageWindow>(); }
    // Answers the last message with its button n (1 "Yes", 2 "No") by keys:
    // the focus starts on the default button, "No".
    void Answer(int n)
    {
        tMessageWindow* message = LastMessage();
        ASSERT_NE(message, nullptr);
        // Kept while it answers; a message the answer opens is the next.
        const tSharedRef<tWindow> held(message);
        children.clear();
        if (n == 1) Press(message, kWindowLeftPress);
        Press(message, kWindowEnterPress);
    }
    std::string MessageText()
    {
        tMessageWindow* m = LastMessage();
        if (m == nullptr) return {};
        const tSharedRef<char> t = m->text.ToText();
        std::string text = t ? std::string(t.Get()) : std::string();
        std::replace(text.begin(), text.end(), '\n', ' ');  // the message wraps its text
        return text;
    }
    // Moves the focus to control index by DOWN presses (at most 12).
    void FocusTo(tWindow* page, int16_t index)
    {
        for (int i = 0; i < 12 && page->focusIndex != index; ++i) Press(page, kWindowDownPress);
        ASSERT_EQ(page->focusIndex, index);
    }
    // Types a value into a number field: the edit ends as the keys end it.
    void SetNumber(tWindow* page, int16_t index, float value)
    {
        ASSERT_TRUE(InTask([page, index, value] {
            auto* field = static_cast<tNumberField*>(page->ControlAt(index));
            field->SetFloat(value);
            page->OnControlChanged(index);
        }));
    }
    std::vector<std::string> ListRows(tWindow* page, int16_t index)
    {
        std::vector<std::string> rows;
        auto* list = static_cast<tListBox*>(page->ControlAt(index));
        for (int32_t r = 0; r < list->list.GetCount(); ++r) {
            const tSharedRef<char> t = list->list.GetRowText(r).ToText();
            rows.push_back(t ? std::string(t.Get()) : std::string());
        }
        return rows;
    }
    void Paint(tWindow* window)
    {
        std::memset(mPixels.Get(), 0, 640 * 480);
        ASSERT_TRUE(InTask([this, window] {
            // The screen's colours and icons, as the GroupManager sets them.
            SetUpScreenColours(*mView);
            window->HandleEvent(kWindowRedrawFirst + 2, 0, 0);
        }));
    }
    std::string Golden(const std::string& name)
    {
        return CompareGoldenPicture("nmea2000", name, 640, 480, mPixels.Get());
    }
    bool MonitorReceiving()
    {
        bool receiving = false;
        EXPECT_TRUE(InTask([&receiving] {
            tMutexGuard lock(DataItemMutex());
            receiving = tN2kBusMonitor::The().Update().receiving;
        }));
        return receiving;
    }
    // The fast packets of pgn the unit sent since the last call.
    std::vector<std::vector<uint8_t>> Sent(uint32_t pgn)
    {
        Pump(20);
        return FastPackets(Bus().Take(), pgn);
    }

    std::string mDir;
    std::unique_ptr<tDataStore> mStore;
    tDataStore* mPrevious = nullptr;
    tSharedRef<uint8_t> mPixels;
    tSharedRef<tGraphicsContext> mContext;
    tCountedHandle mSurface;
    tSharedRef<tView> mView;
};

const auto& kPeers = kFuelPeers;

}  // namespace

TEST_F(N2kPages, AlarmsPageWithoutDevicesOffersNothing)
{
    auto* page = Open<tN2kAlarmsPage>(kN2kAlarmsPageId);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ListRows(page, tN2kAlarmsPage::kDeviceList), std::vector<std::string>{"No network devices..."});
    for (int16_t i = tN2kAlarmsPage::kFullEnabled; i <= tN2kAlarmsPage::kSetConfiguration; ++i) {
        EXPECT_EQ(page->ControlAt(i)->enabled, 0) << i;
    }
    Paint(page);
    EXPECT_EQ(Golden("alarms_no_devices"), "");
    // ENTER on the disabled button opens nothing and sends nothing.
    FocusTo(page, tN2kAlarmsPage::kDeviceList);
    ASSERT_TRUE(InTask([page] { page->focusIndex = tN2kAlarmsPage::kSetConfiguration; }));
    Press(page, kWindowEnterPress);
    EXPECT_EQ(LastMessage(), nullptr);
    EXPECT_TRUE(Sent(130836).empty());
}

TEST_F(N2kPages, AlarmsPageSendsTheSettingsByProductAfterYes)
{
    for (const tPeer& p : kPeers) Join(p);
    // Each device reports a warning: high 0/low 2 for the sender, high 2 for
    // the others.
    FluidWarning(kSender, 0x02, 0, 15);
    FluidWarning(kFlow, 0x20, 0, 90);
    FluidWarning(kEngine, 0x20, 0, 85);
    auto* page = Open<tN2kAlarmsPage>(kN2kAlarmsPageId);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->DeviceCount(), 3);
    EXPECT_EQ(ListRows(page, tN2kAlarmsPage::kDeviceList).size(), 3u);
    // The first device's record: empty alarm on at 15 %.
    auto checked = [page](int16_t i) { return static_cast<tCheckBox*>(page->ControlAt(i))->checked; };
    auto percent = [page](int16_t i) { return static_cast<tNumberField*>(page->ControlAt(i))->GetInt(); };
    EXPECT_EQ(checked(tN2kAlarmsPage::kFullEnabled), 0);
    EXPECT_EQ(checked(tN2kAlarmsPage::kEmptyEnabled), 1);
    EXPECT_EQ(percent(tN2kAlarmsPage::kEmptyPercent), 15);
    Paint(page);
    EXPECT_EQ(Golden("alarms_sender"), "");

    struct tCase {
        const char* what;
        int32_t row;
        uint32_t pgn;
        size_t flagsAt;  // byte of the two flags (full low nibble, empty high)
    };
    const tCase cases[] = {
        {"fluid sender", 0, 130836, 11},
        {"flow sensor", 1, 130837, 12},
        {"engine interface", 2, 130831, 13},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(InTask([page, c] {
            static_cast<tListBox*>(page->ControlAt(tN2kAlarmsPage::kDeviceList))->SetSelection(c.row);
            page->OnControlChanged(tN2kAlarmsPage::kDeviceList);
        }));
        EXPECT_EQ(page->Chosen(), c.row);
        // Full alarm on at 80 % by keys, empty alarm at 120 -> 100 %.
        FocusTo(page, tN2kAlarmsPage::kFullEnabled);
        if (checked(tN2kAlarmsPage::kFullEnabled) == 0) Press(page, kWindowEnterPress);
        SetNumber(page, tN2kAlarmsPage::kFullPercent, 80);
        SetNumber(page, tN2kAlarmsPage::kEmptyPercent, 120);
        EXPECT_EQ(percent(tN2kAlarmsPage::kEmptyPercent), 100);
        ASSERT_TRUE(InTask([page] { page->focusIndex = tN2kAlarmsPage::kSetConfiguration; }));
        Press(page, kWindowEnterPress);
        EXPECT_EQ(MessageText(), "Are you sure you wish to change this device's configuration?");
        // "No" sends nothing.
        Answer(2);
        EXPECT_TRUE(Sent(c.pgn).empty());
        Press(page, kWindowEnterPress);
        Answer(1);
        const auto sent = Sent(c.pgn);
        ASSERT_EQ(sent.size(), 1u);
        const std::vector<uint8_t>& d = sent[0];
        ASSERT_GT(d.size(), c.flagsAt + 2);
        EXPECT_EQ(d[0], 0x41);
        EXPECT_EQ(d[1], 0x87);
        EXPECT_EQ(d[2], 1);  // command
        EXPECT_EQ(d[3], kPeers[c.row].address);
        const uint8_t emptyOn = checked(tN2kAlarmsPage::kEmptyEnabled);
        EXPECT_EQ(d[c.flagsAt], 1 | emptyOn << 4);
        EXPECT_EQ(d[c.flagsAt + 1], 80);
        EXPECT_EQ(d[c.flagsAt + 2], 100);
        // Only the device asked for gets a message.
        for (uint32_t other : {130836u, 130837u, 130831u}) {
            if (other != c.pgn) {
                EXPECT_TRUE(Sent(other).empty()) << other;
            }
        }
    }
}

// A fluid sender whose product code was only implied from its level data is
// not sent settings; once its product information identifies it, it is.
TEST_F(N2kPages, AlarmsPageSendsSettingsOnlyToAnIdentifiedSender)
{
    SendPeerClaim(Bus(), kPeers[0]);
    Pump(2);
    // 127505: fuel (type 0) in tank 0 at 50 %, 100 l.
    Bus().Send(PeerId(127505, kSender, 6), {0x00, 0x50, 0x30, 0xE8, 0x03, 0x00, 0x00, 0xFF});
    Pump(2);
    FluidWarning(kSender, 0x20, 0, 90);
    tDeviceInfo device;
    ASSERT_TRUE(InTask([&device] {
        tMutexGuard lock(DataItemMutex());
        device = tN2kBusMonitor::The().DeviceList().At(0);
    }));
    ASSERT_EQ(device.productCode, 1781);
    ASSERT_EQ(device.flags[0], 0);
    auto* page = Open<tN2kAlarmsPage>(kN2kAlarmsPageId);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->DeviceCount(), 1);
    auto send = [&] {
        ASSERT_TRUE(InTask([page] { page->focusIndex = tN2kAlarmsPage::kSetConfiguration; }));
        Press(page, kWindowEnterPress);
        Answer(1);
    };
    send();
    EXPECT_TRUE(Sent(130836).empty());
    SendPeerProduct(Bus(), kPeers[0]);
    Pump(2);
    send();
    EXPECT_EQ(Sent(130836).size(), 1u);
}

TEST_F(N2kPages, AlarmsPageKeepsTypedValuesUntilTheRecordChanges)
{
    Join(kPeers[0]);
    FluidWarning(kSender, 0x20, 0, 90);
    auto* page = Open<tN2kAlarmsPage>(kN2kAlarmsPageId);
    ASSERT_NE(page, nullptr);
    auto percent = [page](int16_t i) { return static_cast<tNumberField*>(page->ControlAt(i))->GetInt(); };
    EXPECT_EQ(percent(tN2kAlarmsPage::kFullPercent), 90);
    SetNumber(page, tN2kAlarmsPage::kFullPercent, 70);
    // Events with the same record keep what the user typed.
    FluidWarning(kSender, 0x20, 0, 90);
    Broadcast(page);
    EXPECT_EQ(percent(tN2kAlarmsPage::kFullPercent), 70);
    // A changed record is shown at the next event.
    FluidWarning(kSender, 0x20, 0, 95);
    Broadcast(page);
    EXPECT_EQ(percent(tN2kAlarmsPage::kFullPercent), 95);
}

TEST_F(N2kPages, FuelPageWithoutEngineOffersNothing)
{
    auto* page = Open<tFuelManagementPage>(kFuelManagementPageId);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->PositionCount(), 0);
    EXPECT_EQ(ListRows(page, tFuelManagementPage::kLocation), std::vector<std::string>{"No devices..."});
    for (int16_t i = tFuelManagementPage::kFuelAddedField; i <= tFuelManagementPage::kResetSeasonal; ++i) {
        EXPECT_EQ(page->ControlAt(i)->enabled, 0) << i;
    }
    ASSERT_TRUE(InTask([page] { page->focusIndex = tFuelManagementPage::kAddFuel; }));
    Press(page, kWindowEnterPress);
    EXPECT_EQ(LastMessage(), nullptr);
    Paint(page);
    EXPECT_EQ(Golden("fuel_no_devices"), "");
}

TEST_F(N2kPages, FuelPageAddsLitresAsGallonsAndFillsWithCalibration)
{
    for (const tPeer& p : kPeers) Join(p);
    Layout(0, 1000, 0xFFFF, 0xFFFF);  // one engine, one tank of 100 L
    EngineDynamic(kEngine, 0);
    FuelUsed(kEngine, 0, 625);        // K-Value 2.5
    FuelUsed(kFlow, 0, 500);
    ASSERT_TRUE(InTask([] {
        tUnitSettings units = LoadUnitSettings();
        units.units[7] = 0;  // litres
        (void)SaveUnitSettings(units);
    }));
    auto* page = Open<tFuelManagementPage>(kFuelManagementPageId);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ListRows(page, tFuelManagementPage::kLocation), std::vector<std::string>{"Center"});
    EXPECT_EQ(page->SelectedPosition(), kFuelCentre);
    Paint(page);
    EXPECT_EQ(Golden("fuel_centre_litres"), "");
    auto label = [page](int16_t i) {
        const tSharedRef<char> t = page->ControlAt(i)->label.ToText();
        return t ? std::string(t.Get()) : std::string();
    };
    EXPECT_EQ(label(tFuelManagementPage::kAddedUnit), "L");
    EXPECT_EQ(label(tFuelManagementPage::kConstantValue), "2.50");
    EXPECT_EQ(label(tFuelManagementPage::kCapacityValue), "100.0");

    // "Add Fuel" with 0: refused after "Yes".
    ASSERT_TRUE(InTask([page] { page->focusIndex = tFuelManagementPage::kAddFuel; }));
    Press(page, kWindowEnterPress);
    EXPECT_EQ(MessageText(), "Are you sure you wish to Add Fuel?");
    Answer(1);
    EXPECT_EQ(MessageText(), "Fuel Added must be greater than 0.0.");
    children.clear();
    EXPECT_TRUE(Sent(130837).empty());

    // 10 L reach the model as 2.6417 gal: the flow sensor of the position
    // gets them in tenths of a litre (100) with command 6.
    SetNumber(page, tFuelManagementPage::kFuelAddedField, 10.0f);
    EXPECT_FLOAT_EQ(page->FuelAdded(), 10.0f);
    Press(page, kWindowEnterPress);
    Answer(1);
    auto sent = Sent(130837);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][2], 6);
    EXPECT_EQ(sent[0][3], kFlow);
    EXPECT_EQ(sent[0][9] | sent[0][10] << 8, 100);
    EXPECT_NEAR(10.0 / 3.785411784, 2.6417, 1e-4);

    // "Fill Tank": the re-calibration question; "Yes" fills with
    // calibration (command 11), "No" without (command 8).
    ASSERT_TRUE(InTask([page] { page->focusIndex = tFuelManagementPage::kFillTank; }));
    for (int answer : {1, 2}) {
        Press(page, kWindowEnterPress);
        EXPECT_EQ(MessageText(), "Do you wish to re-calibrate the device?");
        Answer(answer);
        sent = Sent(130837);
        ASSERT_EQ(sent.size(), 1u) << answer;
        EXPECT_EQ(sent[0][2], answer == 1 ? 11 : 8);
    }
    // With 0 fuel added, calibrating is refused.
    SetNumber(page, tFuelManagementPage::kFuelAddedField, 0.0f);
    Press(page, kWindowEnterPress);
    Answer(1);
    EXPECT_EQ(MessageText(), "Fuel Added must be greater than 0.0 to calibrate the device.");
    children.clear();
    EXPECT_TRUE(Sent(130837).empty());

    // EXIT closes the message pop-up and leaves the page.
    Press(page, kWindowExitPress);
    ASSERT_FALSE(closedPopups.empty());
    EXPECT_EQ(closedPopups.front().type, 1);
    EXPECT_EQ(closedPopups.front().id, 3);
}

TEST_F(N2kPages, FuelPageResetsTripAfterSeasonal)
{
    for (const tPeer& p : kPeers) Join(p);
    EngineDynamic(kEngine, 0);
    FuelUsed(kFlow, 0, 500);
    auto* page = Open<tFuelManagementPage>(kFuelManagementPageId);
    ASSERT_NE(page, nullptr);
    struct tStep {
        int16_t button;
        const char* question;
        uint8_t flowCommand;    // 130837
        uint8_t engineCommand;  // 130831
    };
    const tStep steps[] = {
        {tFuelManagementPage::kResetSeasonal, "Are you sure you wish to Reset Seasonal?", 15, 9},
        {tFuelManagementPage::kResetTrip, "Are you sure you wish to Reset Trip?", 14, 8},
    };
    for (const tStep& s : steps) {
        SCOPED_TRACE(s.question);
        ASSERT_TRUE(InTask([page, s] { page->focusIndex = s.button; }));
        Press(page, kWindowEnterPress);
        EXPECT_EQ(MessageText(), s.question);
        Answer(2);
        Pump(20);
        auto frames = Bus().Take();
        EXPECT_TRUE(FastPackets(frames, 130837).empty());
        Press(page, kWindowEnterPress);
        Answer(1);
        Pump(20);
        frames = Bus().Take();
        const auto flow = FastPackets(frames, 130837);
        const auto engine = FastPackets(frames, 130831);
        ASSERT_EQ(flow.size(), 1u);
        ASSERT_EQ(engine.size(), 1u);
        EXPECT_EQ(flow[0][2], s.flowCommand);
        EXPECT_EQ(engine[0][2], s.engineCommand);
    }
    // "Reset Calibration": command 16 on 130837.
    ASSERT_TRUE(InTask([page] { page->focusIndex = tFuelManagementPage::kResetCalibration; }));
    Press(page, kWindowEnterPress);
    EXPECT_EQ(MessageText(), "Are you sure you wish to Reset Calibration?");
    Answer(1);
    const auto sent = Sent(130837);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][2], 16);
}

TEST_F(N2kPages, FuelPageListsTheStarboardEngineAlone)
{
    Join(tPeer{kEngine, 1, 4088, "Engine Interface"});
    Layout(2, 1000, 0xFFFF, 0xFFFF);  // two engines, one tank
    EngineDynamic(kEngine, 1);
    auto* page = Open<tFuelManagementPage>(kFuelManagementPageId);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ListRows(page, tFuelManagementPage::kLocation), std::vector<std::string>{"StarBoard"});
    EXPECT_EQ(page->SelectedPosition(), kFuelStarboard);
    Paint(page);
    EXPECT_EQ(Golden("fuel_starboard"), "");
}

// "Add Fuel" tells the flow sensor of the position with command 6, or 7
// when the layout is one engine with two tanks (type 1) and the position is
// not the port one; the amount in gallons (the unit's volume unit here)
// goes out in tenths of a litre.
TEST_F(N2kPages, FuelPageAddFuelCommandByLayout)
{
    struct tCase {
        uint8_t type;
        uint8_t command;
    };
    const tCase cases[] = {{0, 6}, {1, 7}};
    for (const tPeer& p : kPeers) Join(p);
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(InTask([] {
            tMutexGuard lock(DataItemMutex());
            tFuelModel::The().Reset();
        }));
        Layout(c.type, 1000, 1000, 0xFFFF);
        EngineDynamic(kEngine, 0);
        FuelUsed(kFlow, 0, 500);
        auto* page = Open<tFuelManagementPage>(kFuelManagementPageId);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->SelectedPosition(), kFuelCentre);
        SetNumber(page, tFuelManagementPage::kFuelAddedField, 5.0f);
        ASSERT_TRUE(InTask([page] { page->focusIndex = tFuelManagementPage::kAddFuel; }));
        Press(page, kWindowEnterPress);
        Answer(1);
        const auto sent = Sent(130837);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0][2], c.command);
        EXPECT_EQ(sent[0][9] | sent[0][10] << 8, static_cast<int>(std::lround(5.0 * 37.85411784)));
    }
}

// An engine source with its own fuel gauge (product 631): "Fill Tank" fills
// at once without asking or calibrating, and there is no calibration to
// reset.
TEST_F(N2kPages, FuelPageFillsAGaugeEngineAtOnce)
{
    Join(tPeer{kEngine, 0, kFuelGaugeProduct, "Engine Gauge"});
    Join(kPeers[1]);
    EngineDynamic(kEngine, 0);
    FuelUsed(kFlow, 0, 500);
    auto* page = Open<tFuelManagementPage>(kFuelManagementPageId);
    ASSERT_NE(page, nullptr);
    Paint(page);
    EXPECT_EQ(page->ControlAt(tFuelManagementPage::kResetCalibration)->enabled, 0);
    EXPECT_EQ(page->ControlAt(tFuelManagementPage::kConstantValue)->enabled, 0);
    ASSERT_TRUE(InTask([page] { page->focusIndex = tFuelManagementPage::kFillTank; }));
    Press(page, kWindowEnterPress);
    EXPECT_EQ(LastMessage(), nullptr);
    const auto sent = Sent(130837);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][2], 8);
    EXPECT_EQ(sent[0][3], kFlow);
}

// ---- Device Calibration: the trim-tab sequence on a manual clock --------------------

namespace {
uint32_t gTrimNow = 0;
uint32_t TrimNow()
{
    return gTrimNow;
}
constexpr tPeer kTrimPeer{45, 0, 7159, "Trim Tab"};
}  // namespace

TEST_F(N2kPages, TrimCalibrationEndsDoneWhenTheDeviceReportsOrTimesOutAfterThirtySeconds)
{
    struct tCase {
        const char* what;
        bool deviceReports;
        uint32_t waitMs;
        const char* message;
    } cases[] = {
        {"device done", true, 1000, "Calibration Completed"},
        {"silent, 30000 ms", false, 30000, ""},
        {"silent, 30001 ms", false, 30001, "The calibration timed out.  The device may need to be recalibrated."},
    };
    for (const tCase& c : cases) {
        tFluidCalibrationPage::SetClock(&TrimNow);
        gTrimNow = 50000;
        Join(kTrimPeer);
        tDataItemRef device;
        ASSERT_TRUE(InTask([&] {
            tMutexGuard lock(DataItemMutex());
            tN2kDeviceList& list = tN2kBusMonitor::The().DeviceList();
            for (int32_t i = 0; i < list.Count(); ++i) {
                if (list.At(i).source.address == kTrimPeer.address) device.source = list.At(i).source;
            }
        }));
        ASSERT_EQ(device.source.address, kTrimPeer.address);
        auto* page = static_cast<tFluidCalibrationPage*>(OpenPage(tPageId{1, 49}, mView, &device));
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->Product(), 7159);
        (void)Bus().Take();
        // Start Calibration: "Please fully raise trim tabs." with OK.
        Press(page, kWindowEnterPress);
        EXPECT_EQ(MessageText(), "Please fully raise trim tabs.") << c.what;
        Answer(2);
        // The command goes out and the device is marked calibrating.
        Pump(10);
        EXPECT_EQ(page->TrimState(), 4) << c.what;
        Broadcast(page);
        EXPECT_EQ(MessageText(), "Please fully lower trim tabs.");
        if (c.deviceReports) {
            // Trim tab readings: the device is OK again.
            SendFastPacket(Bus(), PeerId(130576, kTrimPeer.address), 1, {50, 50, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
            Pump(4);
        }
        gTrimNow += c.waitMs;
        Broadcast(page);
        if (page->TrimState() == 8) Broadcast(page);
        if (c.message[0] == '\0') {
            EXPECT_EQ(page->TrimState(), 5) << c.what;
        } else {
            EXPECT_EQ(MessageText(), c.message) << c.what;
        }
        Release();
        tFluidCalibrationPage::SetClock(nullptr);
    }
}

TEST_F(N2kPages, TrimCalibrationSendsItsCommandToTheDevice)
{
    tFluidCalibrationPage::SetClock(&TrimNow);
    Join(kTrimPeer);
    tDataItemRef device;
    ASSERT_TRUE(InTask([&] {
        tMutexGuard lock(DataItemMutex());
        tN2kDeviceList& list = tN2kBusMonitor::The().DeviceList();
        for (int32_t i = 0; i < list.Count(); ++i) {
            if (list.At(i).source.address == kTrimPeer.address) device.source = list.At(i).source;
        }
    }));
    auto* page = static_cast<tFluidCalibrationPage*>(OpenPage(tPageId{1, 49}, mView, &device));
    ASSERT_NE(page, nullptr);
    Pump(10);
    (void)Bus().Take();
    Press(page, kWindowEnterPress);
    Answer(2);
    Pump(10);
    std::vector<std::vector<uint8_t>> frames;
    for (const tCanWireFrame& f : Bus().Take()) {
        if (PgnOf(f) == 65289) frames.push_back(std::vector<uint8_t>(f.data, f.data + f.length));
    }
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], (std::vector<uint8_t>{0x41, 0x87, 0, kTrimPeer.address, 0, 0xFF, 0xFF, 0xFF}));
    bool calibrating = false;
    ASSERT_TRUE(InTask([&] {
        tMutexGuard lock(DataItemMutex());
        calibrating = tN2kBusMonitor::The().DeviceList().FindOrDefault(device.source).listValue == kDeviceCalibrating;
    }));
    EXPECT_TRUE(calibrating);
    tFluidCalibrationPage::SetClock(nullptr);
}

// ---- NMEA 2000 Bus Configuration: layout and tank sizes ---------------------------------

TEST_F(N2kPages, BusConfigurationSendsTheLayoutOnlyWithEveryTankSized)
{
    Join({kEngine, 0, 4088, "Engine Interface"});
    auto* page = Open<tBusConfigPage>(tPageId{1, 47});
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->ControlAt(tBusConfigPage::kLayoutSelect), nullptr);
    EXPECT_EQ(page->ControlAt(tBusConfigPage::kLayoutSelect)->visible, 1) << "a fuel device is listed";
    // Two engines, two tanks: "Port" and "StarBoard".
    ASSERT_TRUE(InTask([page] {
        static_cast<tListBox*>(page->ControlAt(tBusConfigPage::kLayoutSelect))->SetSelection(3);
        page->OnControlChanged(tBusConfigPage::kLayoutSelect);
    }));
    EXPECT_EQ(ListRows(page, tBusConfigPage::kTankSelect), (std::vector<std::string>{"Port", "StarBoard"}));
    SetNumber(page, tBusConfigPage::kTankSize, 10.0f);
    (void)Bus().Take();
    ASSERT_TRUE(InTask([page] { page->OnControlClicked(tBusConfigPage::kSetConfiguration); }));
    TakeRequests();
    EXPECT_EQ(MessageText(), "Tank Size must be greater than zero.");
    EXPECT_TRUE(Sent(130835).empty());
    Answer(1);
    // The answer reloads layout and sizes from the fuel model: chosen again,
    // with the starboard tank sized too, the page asks, and after "Yes" sends
    // them as tenths of a litre.
    EXPECT_EQ(page->Layout(), 0);
    ASSERT_TRUE(InTask([page] {
        static_cast<tListBox*>(page->ControlAt(tBusConfigPage::kLayoutSelect))->SetSelection(3);
        page->OnControlChanged(tBusConfigPage::kLayoutSelect);
    }));
    SetNumber(page, tBusConfigPage::kTankSize, 10.0f);
    ASSERT_TRUE(InTask([page] {
        static_cast<tListBox*>(page->ControlAt(tBusConfigPage::kTankSelect))->SetSelection(1);
        page->OnControlChanged(tBusConfigPage::kTankSelect);
    }));
    SetNumber(page, tBusConfigPage::kTankSize, 10.0f);
    ASSERT_TRUE(InTask([page] { page->OnControlClicked(tBusConfigPage::kSetConfiguration); }));
    TakeRequests();
    EXPECT_EQ(MessageText(), "Are you sure you wish to change the bus configuration?");
    Answer(1);
    const auto sent = Sent(130835);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][2], 255);
    EXPECT_EQ(sent[0][3] | sent[0][4] << 8, 379);
    EXPECT_EQ(sent[0][5] | sent[0][6] << 8, 379);
    EXPECT_EQ(sent[0][7] | sent[0][8] << 8, 0xFFFF);
    EXPECT_EQ(sent[0][9], 3);
}

// ---- Device Configuration: instance and location ----------------------------------------

TEST_F(N2kPages, DeviceConfigurationSendsAChangedInstanceOnlyAndUnknownAs255)
{
    Join({kEngine, 0, 4088, "Engine Interface"});
    tDataItemRef device;
    ASSERT_TRUE(InTask([&] {
        tMutexGuard lock(DataItemMutex());
        tN2kDeviceList& list = tN2kBusMonitor::The().DeviceList();
        for (int32_t i = 0; i < list.Count(); ++i) {
            if (list.At(i).source.address == kEngine) device.source = list.At(i).source;
        }
    }));
    auto* page = static_cast<tDeviceConfigPage*>(OpenPage(tPageId{1, 43}, mView, &device));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Device().productCode, 4088);
    ASSERT_EQ(page->Device().deviceInstance, 0);
    // One tank: "Center", then "Unknown".
    EXPECT_EQ(ListRows(page, tDeviceConfigPage::kLocation), (std::vector<std::string>{"Center", "Unknown"}));
    struct tCase {
        const char* what;
        int16_t control;
        int32_t value;
        int expectedInstance;  // -1: nothing sent
    } cases[] = {
        {"location Unknown", tDeviceConfigPage::kLocation, 1, 255},
        {"location Center, the instance it has", tDeviceConfigPage::kLocation, 0, -1},
        {"instance 0, the one it has", tDeviceConfigPage::kInstance, 0, -1},
        {"instance 7", tDeviceConfigPage::kInstance, 7, 7},
    };
    for (const tCase& c : cases) {
        (void)Sent(130831);
        ASSERT_TRUE(InTask([page, c] {
            if (c.control == tDeviceConfigPage::kLocation) {
                static_cast<tListBox*>(page->ControlAt(c.control))->SetSelection(c.value);
            } else {
                static_cast<tNumberField*>(page->ControlAt(c.control))->SetInt(c.value);
            }
            page->OnControlChanged(c.control);
        }));
        TakeRequests();
        EXPECT_EQ(MessageText(), "Are you sure you wish to change this device's configuration?") << c.what;
        Answer(1);
        const auto sent = Sent(130831);
        if (c.expectedInstance < 0) {
            EXPECT_TRUE(sent.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0][2], 0) << c.what;
        EXPECT_EQ(sent[0][3], kEngine);
        EXPECT_EQ(sent[0][4], c.expectedInstance) << c.what;
    }
}

// ---- Device Configuration: the data list and the opener's refresh -----------------------

// Bus Setup opens the Device Configuration of its chosen device as its child;
// the data list's rows name the device's values, and choosing one opens the
// data-item detail page for it. UP on the list's first row while it scrolls
// ends the scrolling and moves the focus on. A new name reaches the Bus Setup
// list at once.
TEST_F(N2kPages, DeviceConfigurationDataRowsOpenTheirDetailAndANewNameRefreshesBusSetup)
{
    Join(kPeers[0]);
    // 127505: fresh water (type 1) in tank 0, 50 %, 100 l.
    Bus().Send(PeerId(127505, kSender, 6), {0x10, 0x50, 0x30, 0xE8, 0x03, 0x00, 0x00, 0xFF});
    Pump(4);
    auto* bus = Open<tBusConfigPage>(tPageId{1, 47});
    ASSERT_NE(bus, nullptr);
    auto busRows = [bus] {
        std::vector<std::string> rows;
        EXPECT_TRUE(InTask([&] {
            auto* list = static_cast<tScrollList*>(bus->ControlAt(tBusConfigPage::kDevices));
            for (int32_t r = 0; r < list->GetCount(); ++r) {
                const tSharedRef<char> t = list->GetRowText(r).ToText();
                rows.push_back(t ? std::string(t.Get()) : std::string());
            }
        }));
        return rows;
    };
    ASSERT_EQ(busRows().size(), 1u);
    EXPECT_NE(busRows()[0].find("Water Level"), std::string::npos) << busRows()[0];
    ASSERT_TRUE(InTask([bus] {
        static_cast<tScrollList*>(bus->ControlAt(tBusConfigPage::kDevices))->SetSelection(0, 0);
        bus->OnEditChoice(tBusConfigPage::kDevices);
    }));
    TakeRequests();
    auto* config = LastChild<tDeviceConfigPage>();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->Device().source.address, kSender);
    // The rows and the references behind them: level and capacity of water.
    ASSERT_EQ(config->DataRows().size(), 2u);
    EXPECT_EQ(config->DataRows()[0], (tDataItemRef{config->Device().source, 57, 0}));
    EXPECT_EQ(config->DataRows()[1], (tDataItemRef{config->Device().source, 58, 0}));
    // ENTER on the list scrolls it, DOWN moves a row, ENTER opens the
    // detail page of that row's item.
    FocusTo(config, tDeviceConfigPage::kData);
    Press(config, kWindowEnterPress);
    ASSERT_NE(config->editMode, 0);
    Press(config, kWindowDownPress);
    Press(config, kWindowEnterPress);
    EXPECT_NE(LastChild<tOverlaySetupPage>(), nullptr);
    // UP twice: the first row, then out of the list to the control above.
    Press(config, kWindowUpPress);
    EXPECT_EQ(config->focusIndex, tDeviceConfigPage::kData);
    Press(config, kWindowUpPress);
    EXPECT_EQ(config->editMode, 0);
    EXPECT_NE(config->focusIndex, tDeviceConfigPage::kData);
    // A new name: Bus Setup lists it without waiting for an event.
    ASSERT_TRUE(InTask([config] {
        static_cast<tNameField*>(config->ControlAt(tDeviceConfigPage::kName))->SetText(tString("Bow Tank"));
        config->OnControlChanged(tDeviceConfigPage::kName);
    }));
    ASSERT_EQ(busRows().size(), 1u);
    EXPECT_NE(busRows()[0].find("Bow Tank"), std::string::npos) << busRows()[0];
}

// A GPS module's data list starts with its position: the GPS fix while it is
// the GPS source, "---" otherwise.
TEST_F(N2kPages, DeviceConfigurationOfAGpsModuleShowsItsPositionFirst)
{
    const tPeer gps{50, 0, 8591, "GPS Module", "1.7.3"};
    Join(gps);
    tDataItemRef device;
    ASSERT_TRUE(InTask([&] {
        tMutexGuard lock(DataItemMutex());
        device.source = tN2kBusMonitor::The().DeviceList().At(0).source;
    }));
    struct tCase {
        const char* what;
        bool source;
        const char* shown;
    };
    const tCase cases[] = {
        {"another source", false, "Position: ---"},
        {"the GPS source", true, "Position: N  55"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(InTask([&] {
            tGpsClient gps;
            gps.SetSourceDevice(c.source ? device.source : tDataSourceId{});
            tMutexGuard guard(gps.State().lock);
            gps.State().fix.valid = 1;
            gps.State().fix.position = tLatLon{55.69 * M_PI / 180.0, 12.57 * M_PI / 180.0};
        }));
        auto* page = static_cast<tDeviceConfigPage*>(OpenPage(kDeviceConfigPageId, mView, &device));
        ASSERT_NE(page, nullptr);
        ASSERT_FALSE(page->DataRows().empty());
        EXPECT_EQ(page->DataRows()[0], (tDataItemRef{device.source, kItemLatitude, 0}));
        std::string first;
        ASSERT_TRUE(InTask([&] {
            const tSharedRef<char> t =
                static_cast<tScrollList*>(page->ControlAt(tDeviceConfigPage::kData))->GetRowText(0).ToText();
            first = t ? std::string(t.Get()) : std::string();
        }));
        EXPECT_EQ(first.substr(0, std::string(c.shown).size()), c.shown) << first;
        Release();
    }
    ASSERT_TRUE(InTask([] {
        tGpsClient gps;
        gps.SetSourceDevice(tDataSourceId{});
        tMutexGuard guard(gps.State().lock);
        gps.State().fix = tGpsFixRecord{};
    }));
}

// ---- Bus configuration in the chosen volume unit ----------------------------------------

// A 10-gallon tank reported by the bus (379 tenths of a litre) is shown in
// the unit the user chose and goes back out as 379; a size typed in litres
// is sent in tenths of a litre.
TEST_F(N2kPages, BusConfigurationShowsTheTankInTheChosenUnit)
{
    struct tCase {
        const char* what;
        uint8_t volumeUnit;  // 0 litres, 1 gallons
        float shown;
        float typed;  // 0: nothing typed
        int sentTenths;
    } cases[] = {
        {"litres", 0, 37.9f, 0.0f, 379},
        {"gallons", 1, 10.0f, 0.0f, 379},
        {"100 L typed", 0, 37.9f, 100.0f, 1000},
    };
    Join({kEngine, 0, 4088, "Engine Interface"});
    for (const tCase& c : cases) {
        Layout(0, 379, 0xFFFF, 0xFFFF);  // one engine, one tank of 37.9 L
        ASSERT_TRUE(InTask([c] {
            tUnitSettings units = LoadUnitSettings();
            units.units[7] = c.volumeUnit;
            (void)SaveUnitSettings(units);
        }));
        auto* page = Open<tBusConfigPage>(tPageId{1, 47});
        ASSERT_NE(page, nullptr);
        auto* size = static_cast<tNumberField*>(page->ControlAt(tBusConfigPage::kTankSize));
        ASSERT_NE(size, nullptr);
        // The field holds one decimal.
        EXPECT_FLOAT_EQ(size->GetFloat(), c.shown) << c.what;
        if (c.typed > 0.0f) SetNumber(page, tBusConfigPage::kTankSize, c.typed);
        (void)Sent(130835);
        ASSERT_TRUE(InTask([page] { page->OnControlClicked(tBusConfigPage::kSetConfiguration); }));
        TakeRequests();
        EXPECT_EQ(MessageText(), "Are you sure you wish to change the bus configuration?") << c.what;
        Answer(1);
        const auto sent = Sent(130835);
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0][3] | sent[0][4] << 8, c.sentTenths) << c.what;
        EXPECT_EQ(sent[0][5] | sent[0][6] << 8, 0xFFFF) << c.what;
        Release();
    }
}

// ---- Device Configuration of a GPS module: WAAS and the active module -------------------

// "Disable WAAS" is offered from software 1.7.3 on (compared as numbers,
// not as text); "Set Active" is shown for a GPS module and can be chosen
// only when a second module is on the bus.
TEST_F(N2kPages, GpsModuleOffersWaasFromItsVersionAndSetActiveWithASecondModule)
{
    struct tCase {
        const char* software;
        bool secondModule;
        bool waasShown;
        bool activeEnabled;
    } cases[] = {
        {"1.7.2", false, false, false},
        {"1.7.3", false, true, false},
        {"1.10.0", false, true, false},
        {"1.7.3", true, true, true},
        {"", true, false, true},
    };
    for (const tCase& c : cases) {
        ASSERT_TRUE(InTask([] {
            tMutexGuard lock(DataItemMutex());
            tN2kBusMonitor::The().Start(tN2kDeviceList{});
        }));
        const tPeer gps{50, 0, 8591, "GPS Module", c.software[0] != '\0' ? c.software : nullptr};
        Join(gps);
        if (c.secondModule) Join({51, 1, 8591, "GPS Module", "1.7.2"});
        tDataItemRef device;
        ASSERT_TRUE(InTask([&] {
            tMutexGuard lock(DataItemMutex());
            tN2kDeviceList& list = tN2kBusMonitor::The().DeviceList();
            for (int32_t i = 0; i < list.Count(); ++i) {
                if (list.At(i).source.address == gps.address) device.source = list.At(i).source;
            }
        }));
        ASSERT_EQ(device.source.address, gps.address) << c.software;
        auto* page = static_cast<tDeviceConfigPage*>(OpenPage(tPageId{1, 43}, mView, &device));
        ASSERT_NE(page, nullptr);
        // The page asks the module for its product information again.
        SendPeerProduct(Bus(), gps);
        Pump(4);
        Paint(page);
        const tControl* waas = page->ControlAt(tDeviceConfigPage::kDisableWaas);
        const tControl* active = page->ControlAt(tDeviceConfigPage::kSetActive);
        ASSERT_NE(waas, nullptr);
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(waas->visible != 0, c.waasShown) << c.software << (c.secondModule ? " two" : " one");
        EXPECT_EQ(active->visible, 1) << c.software;
        EXPECT_EQ(active->enabled != 0, c.activeEnabled) << c.software << (c.secondModule ? " two" : " one");
        Release();
    }
}

// ---- Device Calibration of a fluid-level sender -----------------------------------------

// Calibrate sends the point as the device takes it: the fluid type from
// the sender's newest reading, the level chosen from the list of the
// number of points, the 0-based points row (layout worked out by hand from
// the message's field table).
TEST_F(N2kPages, FluidCalibrationSendsTheChosenPointOfTheTank)
{
    struct tCase {
        const char* what;
        uint8_t fluidByte;  // 127505 byte 0: type << 4 | instance; 0: no reading
        int32_t pointsRow;  // "2", "3", "5"
        int32_t levelRow;
        std::vector<uint8_t> sent;  // bytes 2.. of 130836
    } cases[] = {
        {"fuel, 2 points, Full", 0x03, 0, 1, {1, kSender, 3, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 127, 127}},
        {"fresh water, 3 points, Half", 0x13, 1, 1, {1, kSender, 3, 0x21, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0xFF, 127, 127}},
        {"black water, 5 points, 1 Qtr", 0x53, 2, 1,
         {1, kSender, 3, 0x15, 0xFF, 0xFF, 0xFF, 0xFF, 0x2F, 0xFF, 127, 127}},
        {"type 9 counts as unknown, 5 points, Empty", 0x93, 2, 0,
         {1, kSender, 3, 0x06, 0xFF, 0xFF, 0xFF, 0xFF, 0x2F, 0xFF, 127, 127}},
    };
    for (const tCase& c : cases) {
        ASSERT_TRUE(InTask([] {
            tMutexGuard lock(DataItemMutex());
            tN2kBusMonitor::The().Start(tN2kDeviceList{});
        }));
        const tPeer sender{kSender, 3, 1781, "Fluid Level"};
        Join(sender);
        // 127505: instance and type, level 72 %, capacity 100 L.
        Bus().Send(PeerId(127505, kSender), {c.fluidByte, 0x50, 0x46, 0xE8, 0x03, 0, 0, 0xFF});
        Pump(4);
        tDataItemRef device;
        ASSERT_TRUE(InTask([&] {
            tMutexGuard lock(DataItemMutex());
            tN2kDeviceList& list = tN2kBusMonitor::The().DeviceList();
            for (int32_t i = 0; i < list.Count(); ++i) {
                if (list.At(i).source.address == kSender) device.source = list.At(i).source;
            }
        }));
        ASSERT_EQ(device.source.address, kSender);
        auto* page = static_cast<tFluidCalibrationPage*>(OpenPage(tPageId{1, 49}, mView, &device));
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->Product(), 1781);
        ASSERT_TRUE(InTask([page, c] {
            static_cast<tListBox*>(page->ControlAt(tFluidCalibrationPage::kPoints))->SetSelection(c.pointsRow);
            page->OnControlChanged(tFluidCalibrationPage::kPoints);
            static_cast<tListBox*>(page->ControlAt(tFluidCalibrationPage::kLevels))->SetSelection(c.levelRow);
        }));
        (void)Sent(130836);
        ASSERT_TRUE(InTask([page] { page->OnControlClicked(tFluidCalibrationPage::kAction); }));
        TakeRequests();
        const auto sent = Sent(130836);
        ASSERT_EQ(sent.size(), 1u) << c.what;
        ASSERT_EQ(sent[0].size(), 14u) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(sent[0].begin() + 2, sent[0].end()), c.sent) << c.what;
        EXPECT_NE(MessageText().find("Calibration Completed"), std::string::npos) << c.what;
        Release();
    }
}

// ---- Software Update page: what it shows of the serial service link ---------------------

namespace {

tUpdateLinkView gLink;
bool ReadFakeLink(tUpdateLinkView& view)
{
    view = gLink;
    return true;
}

}  // namespace

// Each case is a run of link states the page is painted through (and the
// user-data progress events between them); the lines and the bar of the
// last paint.
TEST_F(N2kPages, SoftwareUpdateReceivingViewFollowsTheServiceLink)
{
    tUpdateLinkView waiting;
    tUpdateLinkView plain = waiting;
    plain.session = true;
    plain.receivePosition = 500;
    plain.expected = 1002;
    tUpdateLinkView blocks = waiting;
    blocks.session = true;
    blocks.blockMode = true;
    blocks.nextBlock = 3;
    blocks.blockCount = 10;
    blocks.receivePosition = 3 * 1028 + 100;
    blocks.expected = 10 * 1028;
    blocks.ringFill = 100;
    blocks.ringBytes = 8224;
    tUpdateLinkView packet = waiting;
    packet.packet = true;
    packet.receivePosition = 20;
    packet.expected = 80;
    tUpdateLinkView good = waiting;
    good.downloadGood = true;
    tUpdateLinkView crc = waiting;
    tUpdateLinkView wrong = waiting;
    wrong.badHeader = true;
    wrong.receivedGuard = 0x5539;
    wrong.downloadGuard = 0x5538;
    tUpdateLinkView loaded = waiting;
    loaded.loadPercent = 60;
    tUpdateLinkView saved = waiting;
    saved.savePercent = 40;
    struct tStep {
        tUpdateLinkView link;
        int32_t event;  // 0: a paint only
    };
    struct tCase {
        const char* what;
        std::vector<tStep> steps;
        const char* line1;
        const char* line2;
        int32_t progress;
    } cases[] = {
        {"nothing yet", {{waiting, 0}}, "Waiting for serial data", "", 0},
        {"a plain image arriving", {{plain, 0}}, "500/1002", "Receiving Update Data.", 49},
        {"blocks arriving", {{blocks, 0}}, "3184/10280", "Receiving Packets\n3 / 10\n\nBuffer status:\n100 / 8224", 30},
        {"user data arriving", {{packet, 0}}, "20/80", "Receiving User Data.", 25},
        {"image received", {{plain, 0}, {good, 0}}, "Success!", "", 100},
        {"image damaged", {{plain, 0}, {crc, 0}}, "CRC Failed", "", 49},
        {"another product's header", {{plain, 0}, {wrong, 0}}, "Wrong product (85,57 != 85,56)", "", 49},
        // The page the header brought up sees no data at all.
        {"another product's header on a fresh page", {{wrong, 0}}, "Wrong product (85,57 != 85,56)", "", 0},
        {"user data written", {{packet, 0}, {loaded, 30}}, "Writing data to memory", "", 60},
        {"user data read for the PC", {{packet, 0}, {saved, 32}}, "Loading data from memory", "", 40},
        {"ended before any paint saw it", {{crc, 0}}, "Waiting for serial data", "", 0},
    };
    SetSoftwareUpdateLinkReader(&ReadFakeLink);
    for (const tCase& c : cases) {
        auto* page = static_cast<tSoftwareUpdatePage*>(OpenPage(kSoftwareUpdatePageId, mView));
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->Mode(), tSoftwareUpdatePage::eMode::kReceive);
        for (const tStep& s : c.steps) {
            gLink = s.link;
            if (s.event != 0) {
                ASSERT_TRUE(InTask([page, s] { page->OnBroadcast(s.event); }));
            }
            Paint(page);
        }
        auto text = [page](int32_t line) {
            const tSharedRef<char> t = page->ReceiveLine(line).ToText();
            return std::string(t ? t.Get() : "");
        };
        EXPECT_EQ(text(0), c.line1) << c.what;
        EXPECT_EQ(text(1), c.line2) << c.what;
        EXPECT_EQ(page->Progress(), c.progress) << c.what;
        Release();
    }
    SetSoftwareUpdateLinkReader(nullptr);
}

// All through a reception of the unit's own image over the bus the page
// paints its progress again and again, with the screen's paced refresh, and
// a paint never waits for the core mutex that the bus monitor's step holds.
TEST_F(N2kPages, SoftwareUpdateReceivingOverTheBusRepaintsWithoutTheCoreMutex)
{
    tUnit other(Bus(), 0x52);
    for (int i = 0; i < 60; ++i) {
        Steps(1, other);
        Pump(1);
    }
    ASSERT_EQ(other.Stack().SendReprogramRequest(kUnitImageId, 1, 2, 3, 0x1234, 4000, 1), 0);
    for (int i = 0; i < 10; ++i) {
        Steps(1, other);
        Pump(1);
    }
    ASSERT_TRUE(MonitorReceiving());
    auto* page = static_cast<tSoftwareUpdatePage*>(OpenPage(kSoftwareUpdatePageId, mView));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(InTask([this] { SetUpScreenColours(*mView); }));
    DropRequests();
    ClearRequests();

    // Another task holds the core mutex (as the monitor's step does) while
    // the page paints.
    std::atomic<bool> holding{false};
    std::atomic<bool> painted{false};
    tEventFlags letGo(1);
    StartTask("holder", 40, [&] {
        tMutexGuard lock(DataItemMutex());
        holding = true;
        EventFlagsWait(letGo);
    });
    ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
    StartTask("painter", 40, [&] {
        page->HandleEvent(kWindowRedrawFirst + 2, 0, 0);
        painted = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return painted.load(); }, 3000)) << "the paint waited for the core mutex";
    ASSERT_TRUE(InTask([&] { EventFlagsSet(letGo, 1); }));
    ASSERT_TRUE(WaitUntil([&] { return painted.load(); }, 10000));
    TakeRequests();
    EXPECT_EQ(repaints, std::vector<int32_t>{0}) << "one paced repaint per paint";
    EXPECT_EQ(page->ReceiveLine(0), tString("Receiving over NMEA 2000"));
    EXPECT_EQ(page->Progress(), 0);
    Release();
    // The whole window, whose sum is not the announced one, ends the
    // reception for the tests that follow.
    const std::vector<uint8_t> image(4000, 0);
    for (uint16_t block = 0; block < 32; ++block) {
        ASSERT_EQ(other.Stack().SendReprogramData(kUnitImageId, block, image.data(), 4000), 0);
        for (int i = 0; i < 6; ++i) {
            Steps(1, other);
            Pump(1);
        }
    }
    EXPECT_FALSE(MonitorReceiving());
}

// The receiving page makes room for the new program as it opens: the
// sonar message handler's two history displays go, and the first internal
// flash drive takes the unlock code (a later one stays locked).
TEST_F(N2kPages, SoftwareUpdateReceivingLetsTheSonarDisplaysGoAndUnlocksTheFirstInternalFlash)
{
    constexpr int kSlots = 4;
    tSharedRef<tStorageDevice> saved[kSlots];
    auto first = tSharedRef<tInternalFlashDevice>::New(0, 1);
    auto second = tSharedRef<tInternalFlashDevice>::New(1, 3);
    int32_t displaysBefore = 0;
    int32_t displaysHeld = 0;
    ASSERT_TRUE(InTask([&] {
        tDriveManager& drives = TheDriveManager();
        for (int i = 0; i < kSlots; ++i) saved[i] = drives.Device(i);
        // Drive 0 is no flash; drives 1 and 3 are.
        (void)drives.SetDevice(0, nullptr);
        (void)drives.SetDevice(1, tSharedRef<tStorageDevice>(first));
        (void)drives.SetDevice(2, nullptr);
        (void)drives.SetDevice(3, tSharedRef<tStorageDevice>(second));
        displaysBefore = SonarDisplayCount();
        tSonarMessageHandler::The().AttachDisplays();
        displaysHeld = SonarDisplayCount();
    }));
    EXPECT_EQ(displaysHeld, displaysBefore + 2);
    ASSERT_TRUE(first->IsWriteProtected());

    auto* page = static_cast<tSoftwareUpdatePage*>(OpenPage(kSoftwareUpdatePageId, mView));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Mode(), tSoftwareUpdatePage::eMode::kReceive);
    int32_t displaysAfter = 0;
    ASSERT_TRUE(InTask([&] { displaysAfter = SonarDisplayCount(); }));
    EXPECT_EQ(displaysAfter, displaysBefore);
    EXPECT_FALSE(first->IsWriteProtected());
    EXPECT_TRUE(second->IsWriteProtected());
    Release();

    ASSERT_TRUE(InTask([&] {
        for (int i = 0; i < kSlots; ++i) (void)TheDriveManager().SetDevice(i, saved[i]);
    }));
}

namespace {

std::vector<bool> gDemoApplied;

}  // namespace

// While another unit sends the unit its own image, the receiving page
// holds the sonar's depth range where it is (auto off) and leaves demo
// mode; a page that comes up for the serial link touches neither.
TEST_F(N2kPages, SoftwareUpdateReceivingOverTheBusHoldsTheSonarRangeAndLeavesDemoMode)
{
    struct tCase {
        const char* what;
        bool busImage;
        uint8_t autoAfter;
        std::vector<bool> demoApplied;
    } cases[] = {
        {"serial link", false, 1, {}},
        {"own image over the bus", true, 0, {false}},
    };
    tUnit other(Bus(), 0x51);
    for (const tCase& c : cases) {
        ASSERT_TRUE(InTask([] {
            tSonarClient sonar;
            const int32_t preset = sonar.LoadSonarState();
            tSonarRange range;
            sonar.LoadSonarRange(&preset, range);
            range.autoRange = 1;
            ASSERT_TRUE(sonar.StoreSonarRange(&preset, range));
            tN2kBusMonitor::tHooks hooks;
            hooks.demoMode = [] { return true; };
            hooks.applyDemoMode = [](bool on) { gDemoApplied.push_back(on); };
            tMutexGuard lock(DataItemMutex());
            tN2kBusMonitor::The().SetHooks(hooks);
        }));
        gDemoApplied.clear();
        for (int i = 0; i < 30; ++i) {
            Steps(1, other);
            Pump(1);
        }
        if (c.busImage) {
            ASSERT_EQ(other.Stack().SendReprogramRequest(kUnitImageId, 1, 2, 3, 0x1234, 4000, 1), 0);
            for (int i = 0; i < 10; ++i) {
                Steps(1, other);
                Pump(1);
            }
            ASSERT_TRUE(MonitorReceiving()) << c.what;
        }
        auto* page = static_cast<tSoftwareUpdatePage*>(OpenPage(kSoftwareUpdatePageId, mView));
        ASSERT_NE(page, nullptr);
        uint8_t autoRange = 9;
        ASSERT_TRUE(InTask([&autoRange] {
            tSonarClient sonar;
            const int32_t preset = sonar.LoadSonarState();
            tSonarRange range;
            sonar.LoadSonarRange(&preset, range);
            autoRange = range.autoRange;
        }));
        EXPECT_EQ(autoRange, c.autoAfter) << c.what;
        EXPECT_EQ(gDemoApplied, c.demoApplied) << c.what;
        Release();
        ASSERT_TRUE(InTask([] {
            tMutexGuard lock(DataItemMutex());
            tN2kBusMonitor::The().SetHooks(tN2kBusMonitor::tHooks{});
            tN2kBusMonitor::The().Start(tN2kDeviceList{});
        }));
    }
}

// ---- Device status pop-up 1:45 ----------------------------------------------------------

// The pop-up counts its paints: every eleventh adds a dot to its message
// and reads the device's state again; it closes there once the device is
// no longer configuring, or no longer listed, and not a paint before.
TEST_F(N2kPages, ConfiguringPopupClosesOnTheEleventhPaintAfterTheDeviceIsDone)
{
    struct tCase {
        const char* what;
        int32_t stateAfter;  // -1: the device is dropped from the list
        bool closes;
    } cases[] = {
        {"done (state 0)", 0, true},
        {"dropped from the list", -1, true},
        {"still configuring", kDeviceConfiguring, false},
    };
    for (const tCase& c : cases) {
        ASSERT_TRUE(InTask([] {
            tMutexGuard lock(DataItemMutex());
            tN2kBusMonitor::The().Start(tN2kDeviceList{});
        }));
        Join({kEngine, 0, 4088, "Engine Interface"});
        tDataItemRef device;
        ASSERT_TRUE(InTask([&] {
            tMutexGuard lock(DataItemMutex());
            tN2kDeviceList& list = tN2kBusMonitor::The().DeviceList();
            for (int32_t i = 0; i < list.Count(); ++i) {
                if (list.At(i).source.address == kEngine) {
                    device.source = list.At(i).source;
                    list.SetState(i, kDeviceConfiguring);
                }
            }
        }));
        ASSERT_EQ(device.source.address, kEngine);
        device.dataId = 103;
        auto* page = static_cast<tBusStatusPage*>(OpenPage(tPageId{1, 45}, mView, &device));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->DeviceState(), kDeviceConfiguring) << c.what;
        EXPECT_EQ(page->ControlAt(tBusStatusPage::kButton)->visible, 0) << c.what;
        ASSERT_TRUE(InTask([c, &device] {
            tMutexGuard lock(DataItemMutex());
            tN2kDeviceList& list = tN2kBusMonitor::The().DeviceList();
            for (int32_t i = 0; i < list.Count(); ++i) {
                if (list.At(i).source.address != device.source.address) continue;
                if (c.stateAfter < 0) {
                    list.Remove(i);
                } else {
                    list.SetState(i, c.stateAfter);
                }
                break;
            }
        }));
        for (int32_t paint = 1; paint < tBusStatusPage::kPaintsPerDot; ++paint) Paint(page);
        EXPECT_EQ(page->Dots(), 0) << c.what;
        EXPECT_EQ(page->closeRequested, 0) << c.what;
        Paint(page);
        EXPECT_EQ(page->Dots(), 1) << c.what;
        EXPECT_EQ(page->closeRequested != 0, c.closes) << c.what;
        if (!c.closes) {
            for (int32_t paint = 0; paint < tBusStatusPage::kPaintsPerDot; ++paint) Paint(page);
            EXPECT_EQ(page->Dots(), 2) << c.what;
            EXPECT_EQ(page->closeRequested, 0) << c.what;
        }
        Release();
    }
}
