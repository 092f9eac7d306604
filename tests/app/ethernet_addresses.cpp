// The Ethernet Card Test with the unit's own address and its test peer set
// on the command line: the peer on a TAP device answers only for the address
// given, sees the echo requests come from the unit's address, and the page
// shows "Passed", that address and the whole MAC text.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/oracle.h"
#include "support/png_io.h"
#include "support/program_run.h"
#include "support/task_harness.h"

namespace {

TEST(EthernetAddresses, TheTestPingsTheGivenPeerFromTheGivenAddress)
{
    if (::access("/dev/net/tun", R_OK | W_OK) != 0 || ::geteuid() != 0) {
        ORACLE_MISSING() << "root and /dev/net/tun needed for the TAP peer";
    }
    const std::string folder = MakeScratchFolder("eth-addr");
    ASSERT_FALSE(folder.empty());
    const std::string tap = "uaddr" + std::to_string(::getpid() % 100000);
    const pid_t peer = StartProgram(
        {"/usr/bin/python3", UNITSIM_SOURCE_DIR "/tests/app/data/echo_peer.py", "120", tap, "192.168.44.1"},
        folder + "/peer.txt");
    ASSERT_GT(peer, 0);
    // The unit captures on the TAP device once the peer has made it and set
    // its link up.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string flags = ReadWholeFile("/sys/class/net/" + tap + "/flags");
            return !flags.empty() && (std::strtoul(flags.c_str(), nullptr, 16) & 1u) != 0;
        },
        10000))
        << ReadWholeFile(folder + "/peer.txt");
    const std::string shot = folder + "/passed.png";
    // Through the factory test pages (the LCD, key, backlight and audio,
    // sonar and serial port tests; the sonar page's chart never stands
    // still) to the Ethernet Card Test, whose test UP starts. The peer's
    // answer comes from outside the unit: the page is given time for it.
    EXPECT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off", "--capture",
                          tap, "--own-address", "192.168.44.7", "--test-peer", "192.168.44.1", "TEST", "--keys",
                          "idle; press EXIT; idle; press EXIT; idle; press EXIT; press EXIT; idle; press EXIT; idle; "
                          "press UP; wait 3000; idle; shot " + shot}),
              0);
    ::kill(peer, SIGTERM);
    (void)WaitProgram(peer, 5000);
    const std::string peerLog = ReadWholeFile(folder + "/peer.txt");
    EXPECT_NE(peerLog.find("echo request from 192.168.44.7"), std::string::npos) << peerLog;

    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(ReadPng(shot, width, height, pixels)) << peerLog;
    // The fields from "Test Status" down to "My IP Address": "Passed", the
    // delay (blanked: it varies), the MAC text and the own address.
    constexpr int kLeft = 52, kTop = 148, kRight = 598, kBottom = 441;
    constexpr int kDelayTop = 232, kDelayBottom = 270, kDelayRight = 256;
    std::vector<uint8_t> fields;
    for (int y = kTop; y < kBottom; ++y) {
        for (int x = kLeft; x < kRight; ++x) {
            const bool delay = y >= kDelayTop && y < kDelayBottom && x < kDelayRight;
            fields.push_back(delay ? 0 : pixels[static_cast<size_t>(y * width + x)]);
        }
    }
    EXPECT_EQ(CompareGoldenPicture("app", "ethernet_given_addresses", kRight - kLeft, kBottom - kTop, fields.data()),
              "");
    RemoveScratchFolder(folder);
}

}  // namespace
