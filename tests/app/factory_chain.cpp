// The factory test chain in the running program: the word TEST on the
// command line opens the LCD test, and each EXIT release hands on to the next
// page: keys (two of them held), backlight/audio, sonar, serial ports (no
// plugs: both fail), the Ethernet Card Test (this model has no CAN port; a
// test key without a network shows that the peer cannot be found), the card
// slots, and the LCD test again. Each stable screen is compared with its
// reviewed picture.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/host_thread.h"
#include "support/oracle.h"
#include "support/png_io.h"
#include "support/program_run.h"

namespace {

TEST(FactoryChain, TestWordRunsTheWholeChainAndStartsAgain)
{
    const std::string folder = MakeScratchFolder("chain");
    ASSERT_FALSE(folder.empty());
    // The Sonar Test page's trace follows the simulated echoes: its shot
    // waits for the title bar. The serial test listens on each port as its
    // page opens; the unit counts that as work, so idle waits for it.
    const std::string keys = "idle; shot " + folder + "/lcd.png; press EXIT; idle; hold UP; hold ENTER; idle; shot " +
                             folder + "/keys.png; release UP; release ENTER; press EXIT; idle; shot " + folder +
                             "/backlight.png; press EXIT; idle 0 0 640 22; shot " + folder +
                             "/sonar.png; press EXIT; idle; shot " + folder +
                             "/serial.png; press EXIT; idle; shot " + folder + "/ethernet.png; press UP; idle; shot " +
                             folder + "/no_peer.png; press EXIT; idle; shot " + folder +
                             "/hd.png; press EXIT; idle; shot " + folder + "/mmc.png; press EXIT; idle; shot " +
                             folder + "/lcd_again.png";
    ASSERT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off", "TEST",
                          "--keys", keys}),
              0);
    for (const char* name : {"lcd", "keys", "backlight", "serial", "ethernet", "no_peer"}) {
        int32_t width = 0, height = 0;
        std::vector<uint8_t> pixels;
        ASSERT_TRUE(ReadPng(folder + "/" + name + ".png", width, height, pixels)) << name;
        EXPECT_EQ(CompareGoldenPicture("app", std::string("factory_") + name, width, height, pixels.data()), "")
            << name;
    }
    // After the card slots the chain starts again with the LCD test.
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPng(folder + "/lcd_again.png", width, height, pixels));
    EXPECT_EQ(CompareGoldenPicture("app", "factory_lcd", width, height, pixels.data()), "");
    RemoveScratchFolder(folder);
}

// With the peer on a TAP device behind --capture the test passes: the
// status field shows "Passed" (compared with its reviewed picture; the delay
// beside it varies).
TEST(FactoryChain, EthernetTestPassesAgainstAPeerOnATapDevice)
{
    if (::access("/dev/net/tun", R_OK | W_OK) != 0 || ::geteuid() != 0) {
        ORACLE_MISSING() << "root and /dev/net/tun needed for the TAP peer";
    }
    const std::string folder = MakeScratchFolder("chain-tap");
    ASSERT_FALSE(folder.empty());
    const std::string tap = "uctap" + std::to_string(::getpid() % 100000);
    const pid_t peer = StartProgram({"/usr/bin/python3", UNITSIM_SOURCE_DIR "/tests/app/data/echo_peer.py", "20", tap},
                                    folder + "/peer.txt");
    ASSERT_GT(peer, 0);
    HostSleepMs(1000);
    const std::string shot = folder + "/passed.png";
    EXPECT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off", "--capture",
                          tap, "TEST", "--keys",
                          "idle; press EXIT; idle; press EXIT; idle; press EXIT; idle 0 0 640 22; press EXIT; "
                          "idle; press EXIT; idle; press UP; idle; shot " + shot}),
              0);
    ::kill(peer, SIGTERM);
    (void)WaitProgram(peer, 5000);
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPng(shot, width, height, pixels)) << ReadWholeFile(folder + "/peer.txt");
    // The "Test Status" field.
    constexpr int kLeft = 52, kTop = 148, kRight = 598, kBottom = 186;
    std::vector<uint8_t> status;
    for (int y = kTop; y < kBottom; ++y) {
        status.insert(status.end(), pixels.begin() + y * width + kLeft, pixels.begin() + y * width + kRight);
    }
    EXPECT_EQ(CompareGoldenPicture("app", "factory_ethernet_passed", kRight - kLeft, kBottom - kTop, status.data()), "");
    RemoveScratchFolder(folder);
}

}  // namespace
