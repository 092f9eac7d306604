// The NMEA 2000 device pages and the Software Update page on the running
// unit, with devices on a virtual CAN bus: a probe plays a temperature
// sensor, two fluid-level senders, a speed sensor, an engine interface, a
// fuel-flow sensor, a trim-tab sensor and two GPS modules (software 1.7.2 and
// 1.7.3), which claim, report their products and send their data; the two
// fluid-level senders also take an update of their image id as a receiving
// device does (status 6, the window's blocks, status 8).
//
// The keys open the NMEA 2000 menu (stored as the main menu's last item),
// Bus Setup, a device's Device Configuration, change its fluid type (the
// device is marked configuring and the device status pop-up comes up) and
// open its calibration. Then the Software Update page sends an image to the
// two senders, and a second unit on the bus sends the unit its own image,
// which brings the page up in its receiving mode. Frames go to the build
// tree's test-output/app for review.
//
// Starts the firmware in its own process (OWN_PROCESS).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "dataitems/data_item_state.h"
#include "dataitems/n2k_device_list.h"
#include "foundation/group_manager_requests.h"
#include "host/can_port.h"
#include "host/emulator_control.h"
#include "support/servers_off.h"
#include "host/key_script.h"
#include "host/lcd.h"
#include "host/program_paths.h"
#include "host/serial_port.h"
#include "nmea2000/n2k_bus_fixture.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_can_link.h"
#include "nmea2000/n2k_peer_devices.h"
#include "nmea2000/n2k_stack.h"
#include "nmea2000/n2k_version.h"
#include "dataitems/pages/overlay_setup_page.h"
#include "nmea2000/pages/device_config_page.h"
#include "nmea2000/pages/software_update_page.h"
#include "support/end_after_tests.h"
#include "support/gps_player.h"
#include "support/monitor_read.h"
#include "support/png_io.h"
#include "support/program_run.h"
#include "support/task_harness.h"
#include "support/test_time.h"
#include "support/unit_here.h"
#include "ui/framework/default_layouts.h"
#include "ui/services/group_manager.h"
#include "userdata/data_storage_client.h"

using namespace n2ktest;

namespace {

constexpr uint8_t kTemperature = 60;
constexpr uint8_t kFluidA = 61;
constexpr uint8_t kFluidB = 62;
constexpr uint8_t kSpeed = 63;
constexpr uint8_t kEngine = 64;
constexpr uint8_t kFlow = 65;
constexpr uint8_t kTrim = 66;
constexpr uint8_t kGpsOld = 67;
constexpr uint8_t kGpsNew = 68;
constexpr uint16_t kFluidImage = 604;

const tPeer kDevices[] = {
    {kTemperature, 0, 484, "Temperature"},
    {kFluidA, 0, 1781, "Fluid Level"},
    {kFluidB, 1, 1781, "Fluid Level"},
    {kSpeed, 0, 3919, "Speed"},
    {kEngine, 0, 4088, "Engine Interface"},
    {kFlow, 0, 5868, "Fuel Flow"},
    {kTrim, 0, 7159, "Trim Tab"},
    {kGpsOld, 0, 8591, "GPS Module", "1.7.2"},
    {kGpsNew, 1, 8591, "GPS Module", "1.7.3"},
};

// 127505 (one frame): fuel in tank instance, level about half, capacity
// 200 L.
void SendFluidLevel(tBus& bus, uint8_t address, uint8_t instance)
{
    bus.Send(PeerId(127505, address), {instance, 0x50, 0x30, 0xD0, 0x07, 0, 0, 0xFF});
}

void Talk(tBus& bus)
{
    for (const tPeer& p : kDevices) {
        SendPeerClaim(bus, p);
        SendPeerProduct(bus, p);
    }
    SendFluidLevel(bus, kFluidA, 0);
    SendFluidLevel(bus, kFluidB, 1);
    // 129026 COG and SOG (nothing available) from the newer GPS module: the
    // first GNSS sender becomes the GPS source.
    bus.Send(PeerId(129026, kGpsNew, 2), {0, 0xFC, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF});
}

// The two fluid-level senders as update receivers of image 604: status 6 on
// the request, status 8 once the image's blocks have all gone by (held back
// while holdDone is set). A message's frames can come in two looks at the
// bus, so the unit's update frames are kept.
struct tReceivers {
    std::vector<tCanWireFrame> updateFrames;
    size_t requestsSeen = 0;
    bool requested = false;
    uint32_t length = 0;
    std::set<uint16_t> blocks;
    bool holdDone = false;
    bool done = false;

    bool AllBlocks() const { return requested && length > 0 && blocks.size() >= length / 128 + 1; }
    void Status(tBus& bus, uint8_t value)
    {
        for (uint8_t a : {kFluidA, kFluidB}) bus.Send(PeerId(130820, a), {0x41, 0x87, 0, value, 0, 0, 0});
    }
    void See(tBus& bus, const std::vector<tCanWireFrame>& frames)
    {
        for (const tCanWireFrame& f : frames) {
            if (PgnOf(f) == 130819 || PgnOf(f) == 130818) updateFrames.push_back(f);
        }
        const std::vector<std::vector<uint8_t>> requests = FastPackets(updateFrames, 130819);
        for (; requestsSeen < requests.size(); ++requestsSeen) {
            const std::vector<uint8_t>& r = requests[requestsSeen];
            if (r.size() < 14 || (r[2] | r[3] << 8) != kFluidImage) continue;
            requested = true;
            length = r[9] | r[10] << 8 | static_cast<uint32_t>(r[11]) << 16;
            Status(bus, 6);
        }
        for (const std::vector<uint8_t>& b : FastPackets(updateFrames, 130818)) {
            if (b.size() < 134 || (b[2] | b[3] << 8) != kFluidImage) continue;
            blocks.insert(static_cast<uint16_t>(b[4] | b[5] << 8));
        }
        if (!done && !holdDone && AllBlocks()) {
            done = true;
            Status(bus, 8);
        }
    }
};

// Runs script while the devices talk (once a second) and the receivers, when
// given, answer; after the script the talk goes on until until() holds. The
// frames the probe saw meanwhile.
std::vector<tCanWireFrame> RunScript(tBus& bus, const std::string& script, tReceivers* receivers,
                                     const std::function<bool()>& until = {})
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
    for (int t = 0;; t += 100) {
        if (t % 1000 == 0) Talk(bus);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<tCanWireFrame> now = bus.Take();
        if (receivers != nullptr) receivers->See(bus, now);
        frames.insert(frames.end(), now.begin(), now.end());
        if (!ended) continue;
        if (!until || until()) break;
        const auto clock = std::chrono::steady_clock::now();
        if (deadline == std::chrono::steady_clock::time_point{}) {
            deadline = clock + std::chrono::milliseconds(ScaledDeadlineMs(60000));
        } else if (clock > deadline) {
            ADD_FAILURE() << "the state the talk waits for after the script did not come";
            break;
        }
    }
    joiner.join();
    EXPECT_TRUE(runner.Succeeded());
    return frames;
}

// Whether the pop-up of key is on the screen's stack.
bool PopupShown(tPageId key)
{
    bool shown = true;
    EXPECT_TRUE(InTask([&] { shown = tGroupManager::The().FindPopup(key) >= 0; }));
    return shown;
}

// Whether the device status pop-up is up.
bool DeviceStatusShown()
{
    return PopupShown(tPageId{kDeviceStatusPopup.type, kDeviceStatusPopup.id});
}

// A sound image of id for n bytes: program bytes i * 7, header checksum.
std::vector<uint8_t> MakeImage(uint16_t id, size_t n)
{
    std::vector<uint8_t> image(n, 0);
    uint32_t sum = 0;
    for (size_t i = 256; i < n; ++i) {
        image[i] = static_cast<uint8_t>(i * 7);
        sum += image[i];
    }
    image[4] = static_cast<uint8_t>(sum);
    image[5] = static_cast<uint8_t>(sum >> 8);
    image[12] = static_cast<uint8_t>(id);
    image[13] = static_cast<uint8_t>(id >> 8);
    return image;
}

bool ShotReadable(const std::string& path)
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    return ReadPng(path, width, height, pixels) && width == 640 && height == 480;
}

// Puts a shot taken in the test's own folder beside the other pictures of the
// build tree's test-output/app for review, whole: copies of the test may run
// at once, and a shot is checked from the test's own folder.
void KeepForReview(const std::string& shot)
{
    const std::string kept = PictureOutputPath("app", std::filesystem::path(shot).filename().string());
    const std::string part = kept + "." + std::to_string(getpid());
    std::error_code error;
    if (std::filesystem::copy_file(shot, part, std::filesystem::copy_options::overwrite_existing, error)) {
        std::filesystem::rename(part, kept, error);
    }
}

}  // namespace

TEST(N2kDevicePages, BusSetupDeviceStatusCalibrationAndSoftwareUpdate)
{
    const std::string folder = MakeScratchFolder("n2kdevices");
    ASSERT_FALSE(folder.empty());
    std::string error;
    ASSERT_TRUE(HostSetProgramPath("N2kUnit", folder.c_str(), error)) << error;
    const std::string name = "virtual:devices" + std::to_string(getpid());
    ASSERT_TRUE(CanSetInterfaceName(name.c_str()));
    tBus bus(name);
    ASSERT_TRUE(StartUnitHere());
    ASSERT_TRUE(WaitUntil([] { return N2kGetOwnAddress(0) < 252; }, 20000));
    // The NMEA 2000 menu as the main menu's last item.
    ASSERT_TRUE(WaitUntil([] {
        bool added = false;
        (void)InTask([&] {
            tDataStorageClient store;
            const int32_t page[2] = {kMenuPageGroup, 25};
            const int16_t position[2] = {0, 0};
            const int16_t size[2] = {0, 0};
            int16_t index = 0;
            added = store.AddWindowItem(kMenuLayout, 1, page, position, size, tDataItemRef{}, index) == 0 &&
                    store.SaveWindow(kMenuLayout, 1) == 0;
        });
        return added;
    }, 20000));
    const std::string shots = folder + "/";

    // Main menu, NMEA 2000, Bus Setup; the list's second device (the first
    // fluid-level sender) opens its Device Configuration; Advanced Options,
    // Restore Defaults, confirmed, marks it configuring: the device status
    // pop-up comes up and closes once the sender reports again. Then its
    // calibration.
    const std::string busSetup = shots + "n2k_bus_setup.png";
    const std::string config = shots + "n2k_device_config.png";
    const std::string detail = shots + "n2k_device_data_detail.png";
    const std::string status = shots + "n2k_device_status.png";
    const std::string calibration = shots + "n2k_device_calibration.png";
    // On the way, the "Device Data" list: ENTER scrolls it, DOWN takes its
    // second row (the capacity), ENTER opens that item's detail page.
    std::vector<tCanWireFrame> configFrames = RunScript(
        bus,
        "idle; press EXIT; press EXIT; press MENU; press MENU; idle; press UP; press RIGHT; idle; press ENTER; idle; "
        "shot " + busSetup + "; "
        "press ENTER; press DOWN; press ENTER; idle; shot " + config + "; "
        "press DOWN; press DOWN; press ENTER; press DOWN; press ENTER; idle; shot " + detail,
        nullptr);
    EXPECT_TRUE(PopupShown(kOverlaySetupPageId));
    EXPECT_TRUE(PopupShown(kDeviceConfigPageId));
    // EXIT closes the detail page; DOWN on the list's last row ends the
    // scrolling and goes on to Advanced Options.
    const std::vector<tCanWireFrame> statusFrames = RunScript(
        bus,
        "press EXIT; idle; press DOWN; press ENTER; idle; press RIGHT; press RIGHT; press ENTER; idle; "
        "press LEFT; press ENTER; idle; shot " + status,
        nullptr, [] { return !DeviceStatusShown(); });
    EXPECT_FALSE(PopupShown(kOverlaySetupPageId));
    configFrames.insert(configFrames.end(), statusFrames.begin(), statusFrames.end());
    const std::vector<tCanWireFrame> calibrationFrames =
        RunScript(bus,
                  "idle; press LEFT; press ENTER; idle; shot " + calibration + "; press EXIT; press EXIT; press EXIT; "
                  "idle",
                  nullptr);
    configFrames.insert(configFrames.end(), calibrationFrames.begin(), calibrationFrames.end());
    for (const std::string& shot : {busSetup, config, detail, status, calibration}) {
        KeepForReview(shot);
        EXPECT_TRUE(ShotReadable(shot)) << shot;
    }
    // The labels the device pages show: the senders report fuel, so "Fuel"
    // stands for "Fluid" (the layout has one tank: no position); the two GPS
    // modules carry their instances and the GPS source " (Active)". The GPS
    // source is chosen once the unit has heard both modules' positions, which
    // on a busy machine may come after the pages above: the devices go on
    // talking until it is.
    const auto readLabels = [] {
        return MonitorRead([](tN2kBusMonitor& m) {
            std::vector<std::string> out;
            for (uint8_t a : {kFluidA, kFluidB, kGpsOld, kGpsNew}) {
                const tSharedRef<char> t = DeviceLabel(m.DeviceList().FindOrDefault(m.AddressSource(a))).ToText();
                out.push_back(t ? std::string(t.Get()) : std::string());
            }
            return out;
        });
    };
    const std::vector<std::string> wantLabels{"Fuel Level", "Fuel Level", "GPS Module 0", "GPS Module 1 (Active)"};
    (void)RunScript(bus, "", nullptr, [&] { return readLabels() == wantLabels; });
    EXPECT_EQ(readLabels(), wantLabels);
    // Restore Defaults went to the first sender as its 130836 (command 2).
    const auto commands = FastPackets(configFrames, 130836);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0][2], 2);
    EXPECT_EQ(commands[0][3], kFluidA);

    // The Software Update page sends a 4000-byte image of the fluid-level
    // senders to both; they take it and report it programmed. Their last
    // status waits until the page has been taken while it sends.
    tReceivers receivers;
    receivers.holdDone = true;
    const std::vector<uint8_t> image = MakeImage(kFluidImage, 4000);
    ASSERT_TRUE(InTask([&] { (void)OpenSoftwareUpdateBytes(tSharedRef<tWindow>(), image, {}, eUpdateSendMode::kBus); }));
    const std::string ask = shots + "n2k_update_ask.png";
    const std::string sending = shots + "n2k_update_sending.png";
    std::vector<tCanWireFrame> frames =
        RunScript(bus, "idle; shot " + ask + "; press ENTER", &receivers, [&] { return receivers.AllBlocks(); });
    const std::vector<tCanWireFrame> whileSending = RunScript(bus, "idle; shot " + sending, &receivers);
    frames.insert(frames.end(), whileSending.begin(), whileSending.end());
    KeepForReview(ask);
    KeepForReview(sending);
    // Then they report it programmed, and the page closes.
    receivers.holdDone = false;
    const std::vector<tCanWireFrame> afterwards = RunScript(bus, "", &receivers, [&] {
        return receivers.done && !MonitorRead([](tN2kBusMonitor& m) { return m.UpdatePageOpen(); });
    });
    frames.insert(frames.end(), afterwards.begin(), afterwards.end());
    EXPECT_TRUE(receivers.requested);
    EXPECT_TRUE(receivers.done);
    EXPECT_EQ(receivers.length, 4000u);
    EXPECT_TRUE(ShotReadable(ask));
    EXPECT_FALSE(FastPackets(frames, 130818).empty());

    // A second unit sends the unit its own image: the Software Update page
    // comes up receiving.
    tN2kEndpointLink link(name);
    tN2kStack second(link);
    ASSERT_EQ(second.StackInit(77), kN2kOk);
    // Its stack runs as the unit's does, polled and ticked every 10 ms, so
    // that its address claim listens the whole claim time: both want the
    // same address, and the unit, slow on a busy machine, may defend it
    // late; a claim ticked faster was taken before the unit's answer came
    // and lost again in the middle of the blocks.
    auto serviceSecond = [&second] {
        second.DispatchReceived([](uint32_t, uint8_t, uint8_t, uint16_t, const uint8_t*) {});
        second.Tick();
        usleep(10000);
    };
    ASSERT_TRUE(WaitUntil([&] {
        serviceSecond();
        return second.GetOwnAddress(0) < 252;
    }, 20000));
    const std::vector<uint8_t> own = MakeImage(kUnitImageId, 8192);
    ASSERT_EQ(second.SendReprogramRequest(kUnitImageId, own[0], own[1], own[2],
                                          static_cast<uint16_t>(own[4] | own[5] << 8), 8192, 1),
              kN2kOk);
    for (int i = 0; i < 20; ++i) serviceSecond();
    // A block the stack refuses (while it claims an address again, or has
    // no record free until earlier blocks are on the bus) is offered again,
    // as the unit's own sender does.
    for (uint16_t block = 0; block < 32; ++block) {
        ASSERT_TRUE(WaitUntil([&] {
            if (second.SendReprogramData(kUnitImageId, block, own.data(), 8192) == kN2kOk) return true;
            serviceSecond();
            return false;
        }, 20000)) << "block " << block;
        second.Tick();
    }
    const std::string receiving = shots + "n2k_update_receiving.png";
    EXPECT_TRUE(WaitUntil([] { return MonitorRead([](tN2kBusMonitor& m) { return m.Update().receiving; }); }, 20000));
    RunScript(bus, "idle; shot " + receiving, nullptr);
    KeepForReview(receiving);
    EXPECT_TRUE(ShotReadable(receiving));
    EXPECT_TRUE(MonitorRead([](tN2kBusMonitor& m) { return m.Update().receiving; }));
}

// The Software Update page reprograms the GPS receiver on Communications
// Port 1: the receiver is tools/gpsdl/receiver_peer.py on a socat
// pseudo-terminal pair, which checks the downloader at 38400 baud, the image
// chunks and their sums at 115200 (reading the rate the unit set on its end)
// and refuses the first chunk once.
TEST(N2kReceiverDownloadProgram, TheReceiverOnPortOneTakesTheDownloaderAndTheImage)
{
    const std::string folder = MakeScratchFolder("gpsdl");
    ASSERT_FALSE(folder.empty());
    const std::string unitEnd = folder + "/port1";
    const std::string peerEnd = folder + "/receiver";
    tPtyPair pair;
    ASSERT_TRUE(pair.Start(unitEnd, peerEnd)) << "socat";
    std::string error;
    ASSERT_TRUE(HostSetProgramPath("N2kUnit", folder.c_str(), error)) << error;
    ASSERT_TRUE(SerialPortSetDevice(1, unitEnd.c_str()));
    ASSERT_TRUE(CanSetInterfaceName(("virtual:gpsdl" + std::to_string(getpid())).c_str()));
    ASSERT_TRUE(StartUnitHere());
    const std::string report = folder + "/report.json";
    const std::string ready = folder + "/receiver.ready";
    const pid_t peer = SpawnProgram({"python3", UNITSIM_SOURCE_DIR "/tools/gpsdl/receiver_peer.py", peerEnd,
                                     "--unit-end", unitEnd, "--report", report, "--ready", ready, "--timeout", "60"});
    ASSERT_GT(peer, 0);
    // The receiver reads the unit's rate as each part begins: the download
    // starts only once it listens, however long a busy machine takes to
    // start it.
    ASSERT_TRUE(WaitUntil([&] { return access(ready.c_str(), F_OK) == 0; }, ScaledDeadlineMs(60000)));
    std::vector<uint8_t> loader(3000);
    for (size_t i = 0; i < loader.size(); ++i) loader[i] = static_cast<uint8_t>(i * 31);
    std::vector<uint8_t> image(70000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + i / 300);
    EXPECT_TRUE(RunKeyScript("idle; press EXIT; press EXIT; idle"));
    ASSERT_TRUE(InTask([&] {
        (void)OpenSoftwareUpdateBytes(tSharedRef<tWindow>(), image, loader, eUpdateSendMode::kReceiver);
    }));
    EXPECT_EQ(WaitProgram(peer, 90000), 0) << "the receiver's report is in " << report;
    // The screen once the download has ended and its page has closed.
    EXPECT_TRUE(WaitUntil([] { return !PopupShown(kSoftwareUpdatePageId); }, 20000));
    const std::string shot = folder + "/n2k_receiver_download.png";
    EXPECT_TRUE(RunKeyScript("idle; shot " + shot));
    KeepForReview(shot);
    std::ifstream in(report);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"rates\": [38400, 115200]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"chunks\": [65536, 65536, 4464]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"loader\": 3000"), std::string::npos) << text;
    EXPECT_TRUE(ShotReadable(shot));
}
