// The whole unit with fuel devices on a virtual CAN bus: a fluid-level
// sender, a fuel-flow sensor and an engine interface (played by a probe
// that keeps talking, so the unit keeps them listed) claim, report their
// products, their fluid alarm states and engine data. The key script opens the main
// menu, Alarms, "NMEA 2000 Alarms", switches the full alarm on and answers
// "Yes": the sender gets its 130836. Then Fuel Management opens as its menu
// item opens it. Screenshots of both pages go to the build tree's
// test-output/nmea2000 for review.
//
// Starts the firmware in its own process (OWN_PROCESS); run alone with
// --gtest_filter=N2kSystem.*.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "app/support/end_after_tests.h"
#include "foundation/group_manager_requests.h"
#include "host/can_port.h"
#include "host/emulator_control.h"
#include "app/support/servers_off.h"
#include "host/key_script.h"
#include "host/lcd.h"
#include "host/program_paths.h"
#include "n2k_bus_fixture.h"
#include "n2k_peer_devices.h"
#include "nmea2000/n2k_stack.h"
#include "support/png_io.h"
#include "support/task_harness.h"
#include "support/test_time.h"

using namespace n2ktest;

namespace {

// Every device says what it has to say (the unit drops silent ones).
void Talk(tBus& bus)
{
    for (const tPeer& p : kFuelPeers) {
        SendPeerClaim(bus, p);
        SendPeerProduct(bus, p);
    }
    // Alarms enabled, none raised (state 1).
    SendFluidWarning(bus, kPeerSender, 0x01, 0, 15);
    SendFluidWarning(bus, kPeerFlow, 0x10, 0, 90);
    SendTankLayout(bus, kPeerEngine, 0, 1000, 0xFFFF, 0xFFFF);
    SendEngineDynamic(bus, kPeerEngine, 0);
    SendFuelUsed(bus, kPeerEngine, 0, 625);
    SendFuelUsed(bus, kPeerFlow, 0, 500);
}

// Runs the script while the devices keep talking; after the script the talk
// goes on until until(frames) holds. The frames the probe saw meanwhile.
std::vector<tCanWireFrame> RunScript(tBus& bus, const std::string& script,
                                     const std::function<bool(const std::vector<tCanWireFrame>&)>& until = {})
{
    std::vector<tScriptStep> steps;
    std::string error;
    EXPECT_TRUE(ParseKeyScript(script, steps, error)) << error;
    tKeyScriptRunner runner;
    runner.Start(steps, false);
    std::atomic<bool> ended{false};
    std::thread joiner([&] {
        runner.Join();
        ended = true;
    });
    std::vector<tCanWireFrame> frames;
    std::chrono::steady_clock::time_point deadline{};
    for (int t = 0;; t += 250) {
        if (t % 1000 == 0) Talk(bus);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        for (const tCanWireFrame& f : bus.Take()) frames.push_back(f);
        if (!ended) continue;
        if (!until || until(frames)) break;
        const auto clock = std::chrono::steady_clock::now();
        if (deadline == std::chrono::steady_clock::time_point{}) {
            deadline = clock + std::chrono::milliseconds(ScaledDeadlineMs(30000));
        } else if (clock > deadline) {
            break;
        }
    }
    joiner.join();
    EXPECT_TRUE(runner.Succeeded());
    for (const tCanWireFrame& f : bus.Take()) frames.push_back(f);
    return frames;
}

// Puts a shot taken in the test's own folder beside the other pictures of the
// build tree's test-output/nmea2000 for review, whole: copies of the test may
// run at once, and a shot is checked from the test's own folder.
void KeepForReview(const std::string& shot)
{
    const std::string kept = PictureOutputPath("nmea2000", std::filesystem::path(shot).filename().string());
    const std::string part = kept + "." + std::to_string(getpid());
    std::error_code error;
    if (std::filesystem::copy_file(shot, part, std::filesystem::copy_options::overwrite_existing, error)) {
        std::filesystem::rename(part, kept, error);
    }
}

}  // namespace

TEST(N2kSystem, AlarmsAndFuelPagesWithDevicesOnTheBus)
{
    if (!RunsAsTheOnlyTest()) GTEST_SKIP() << "starts the firmware: runs alone (--gtest_filter=N2kSystem.*)";
    char pattern[] = "/tmp/unitsim-n2k-system-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    std::string error;
    // A model with NMEA 2000 (a name without a model row: the defaults), whose
    // menus offer the NMEA 2000 pages.
    ASSERT_TRUE(HostSetProgramPath("N2kUnit", folder.c_str(), error)) << error;
    const std::string name = "virtual:system" + std::to_string(getpid());
    ASSERT_TRUE(CanSetInterfaceName(name.c_str()));
    tBus bus(name);
    LcdInstallGraphicsPort();
    LcdCreate();
    ServersOff();
    EmulatorBeginRun();
    EndProcessAfterTests();
    ASSERT_TRUE(StartOperatingSystem());
    ASSERT_TRUE(WaitUntil([] { return N2kGetOwnAddress(0) < 252; }, 20000));
    const std::string shots = folder + "/";
    // The start screens give way to the map; MENU twice is the main menu;
    // Alarms is its fourth item, NMEA 2000 Alarms the third of that.
    const std::string alarms = shots + "system_alarms.png";
    const std::string script =
        "idle; press EXIT; press EXIT; press MENU; press MENU; idle; "
        "press DOWN; press DOWN; press DOWN; press RIGHT; idle; press DOWN; press DOWN; "
        "press ENTER; idle; shot " + alarms + "; "
        "press DOWN; press ENTER; press DOWN; press DOWN; press ENTER; "
        "idle; press LEFT; press ENTER; idle; press EXIT; idle";
    // The talk goes on until the sender's command has gone by.
    const std::vector<tCanWireFrame> frames = RunScript(
        bus, script, [](const std::vector<tCanWireFrame>& seen) { return !FastPackets(seen, 130836).empty(); });
    KeepForReview(alarms);
    const auto sent = FastPackets(frames, 130836);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][3], kPeerSender);
    EXPECT_EQ(sent[0][11], 1 | 1 << 4);  // full switched on, empty as the sender reported it
    EXPECT_EQ(sent[0][13], 15);
    EXPECT_TRUE(FastPackets(frames, 130837).empty());

    // Fuel Management, as its menu item opens it.
    ASSERT_TRUE(InTask([] { tGroupManagerClient().OpenPopup(tPopupId{1, 48}); }));
    const std::string fuel = shots + "system_fuel.png";
    (void)RunScript(bus, "idle; shot " + fuel);
    KeepForReview(fuel);
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    EXPECT_TRUE(ReadPng(alarms, width, height, pixels));
    EXPECT_TRUE(ReadPng(fuel, width, height, pixels));
}
