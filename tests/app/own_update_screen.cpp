// The running unit takes its own program from a second unit on the same
// virtual CAN bus: the second unit asks with a sound 4000-byte image, sends
// its one window of blocks, and the unit answers status 6, then 8, and shows
// the flash-programming screen, compared here with the picture kept in
// tests/app/data. The screen stays while the pages redraw, until a new
// request gives the screen back to them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/startup.h"
#include "host/can_port.h"
#include "host/emulator_control.h"
#include "support/servers_off.h"
#include "host/key_script.h"
#include "host/lcd.h"
#include "host/program_paths.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_can_link.h"
#include "nmea2000/n2k_stack.h"
#include "nmea2000/n2k_version.h"
#include "support/end_after_tests.h"
#include "support/monitor_read.h"
#include "support/png_io.h"
#include "support/program_run.h"
#include "support/task_harness.h"
#include "support/unit_here.h"

namespace {

std::vector<uint32_t> gStatuses;

void SecondUnitHandler(uint32_t pgn, uint8_t, uint8_t, uint16_t length, const uint8_t* data)
{
    if (pgn != 130820 || length < 7 || data[2] != 0) return;
    gStatuses.push_back(data[3] | data[4] << 8 | data[5] << 16 | static_cast<uint32_t>(data[6]) << 24);
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool ProgrammingRequested()
{
    return MonitorRead([](tN2kBusMonitor& m) { return m.Update().programmingRequested; });
}

}  // namespace

TEST(OwnUpdateScreen, SecondUnitSendsASoundImageAndTheProgrammingScreenShows)
{
    const std::string folder = MakeScratchFolder("update");
    ASSERT_FALSE(folder.empty());
    std::string error;
    ASSERT_TRUE(HostSetProgramPath("unitsim", folder.c_str(), error)) << error;
    const std::string bus = "virtual:update" + std::to_string(getpid());
    ASSERT_TRUE(CanSetInterfaceName(bus.c_str()));
    ASSERT_TRUE(StartUnitHere());

    // The second unit, serial 77, on the same bus.
    tN2kEndpointLink link(bus);
    tN2kStack second(link);
    ASSERT_EQ(second.StackInit(77), kN2kOk);
    auto run = [&](int ms) {
        for (int i = 0; i < ms / 10; ++i) {
            second.DispatchReceived(&SecondUnitHandler);
            second.Tick();
            usleep(10000);
        }
    };
    // Both claim (the unit keeps 5, serial 0; the second moves on).
    ASSERT_TRUE(WaitUntil([&] {
        run(50);
        return N2kGetOwnAddress(0) < 252 && second.GetOwnAddress(0) < 252;
    }, 20000));
    EXPECT_EQ(N2kGetOwnAddress(0), 5);
    EXPECT_NE(second.GetOwnAddress(0), 5);
    // The unit's start-up screens come first: the transfer begins once the
    // screen repeats itself, so that the programming screen is the last thing
    // drawn. Without a fix the status bar blinks once a second under the
    // start-up notice, so each picture is compared with the one 2 s before.
    std::vector<std::vector<uint8_t>> shots;
    int same = 0;
    ASSERT_TRUE(WaitUntil([&] {
        run(500);
        std::vector<uint8_t> now;
        uint8_t rgb[768];
        LcdSync(0);
        if (!LcdReadPicture(now, rgb)) return false;
        same = shots.size() >= 4 && now == shots[shots.size() - 4] ? same + 1 : 0;
        shots.push_back(std::move(now));
        return same >= 3;
    }, 60000));

    const std::vector<uint8_t> image = ReadFile(UNITSIM_SOURCE_DIR "/tests/nmea2000/data/image_4000.bin");
    ASSERT_EQ(image.size(), 4000u);
    const uint16_t checksum = static_cast<uint16_t>(image[4] | image[5] << 8);
    // The request; the unit's first answer is status 6.
    auto request = [&] {
        gStatuses.clear();
        ASSERT_EQ(second.SendReprogramRequest(kUnitImageId, image[0], image[1], image[2], checksum, 4000, 1), kN2kOk);
        ASSERT_TRUE(WaitUntil([&] {
            run(20);
            return !gStatuses.empty();
        }, 10000));
        EXPECT_EQ(gStatuses, std::vector<uint32_t>{6});
    };
    request();
    if (HasFatalFailure()) return;
    for (uint16_t block = 0; block < 32; ++block) {
        ASSERT_EQ(second.SendReprogramData(kUnitImageId, block, image.data(), 4000), kN2kOk);
    }
    ASSERT_TRUE(WaitUntil([&] {
        run(20);
        return gStatuses.size() >= 2;
    }, 20000));
    EXPECT_EQ(gStatuses, (std::vector<uint32_t>{6, 8}));
    ASSERT_TRUE(WaitUntil(&ProgrammingRequested, 5000));

    // The programming screen is drawn straight into the LCD before the
    // request is recorded, and the pages' frames are held back from then on:
    // the screen shows the kept picture now and still after the pages have
    // had time to redraw.
    const std::string expectedPath = UNITSIM_SOURCE_DIR "/tests/app/data/flash_programming.png";
    int32_t expectedWidth = 0, expectedHeight = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(ReadPng(expectedPath, expectedWidth, expectedHeight, expected)) << "kept picture " << expectedPath;
    const std::string shot = folder + "/flash_programming.png";
    auto screen = [&] {
        int32_t width = 0, height = 0;
        std::vector<uint8_t> pixels;
        if (!WriteScreenshot(shot, error) || !ReadPng(shot, width, height, pixels) || width != expectedWidth ||
            height != expectedHeight) {
            return std::vector<uint8_t>();
        }
        return pixels;
    };
    EXPECT_TRUE(screen() == expected) << "the screen is in " << shot << " " << error;
    run(1500);
    EXPECT_TRUE(screen() == expected) << "after the redraws the screen is in " << shot << " " << error;

    // A new request supersedes the programming: the unit gives the screen
    // back to its pages before it answers.
    request();
    if (HasFatalFailure()) return;
    const std::vector<uint8_t> after = screen();
    EXPECT_FALSE(after.empty()) << error;
    EXPECT_TRUE(after != expected) << "the screen is in " << shot;

    PostShutdownRequest();
    EXPECT_TRUE(EmulatorWaitForExit(10000));
    if (!HasFailure()) RemoveScratchFolder(folder);
}
