// The Ethernet Card Test with the unit's own address and its test peer set
// on the command line: the peer on a TAP device answers only for the address
// given, sees the echo requests come from the unit's address, and the page
// shows "Passed", that address and the whole MAC text.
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

TEST(EthernetAddresses, TheTestPingsTheGivenPeerFromTheGivenAddress)
{
    if (::access("/dev/net/tun", R_OK | W_OK) != 0 || ::geteuid() != 0) {
        ORACLE_MISSING() << "root and /dev/net/tun needed for the TAP peer";
    }
    const std::string folder = MakeScratchFolder("eth-addr");
    ASSERT_FALSE(folder.empty());
    const std::string tap = "uaddr" + std::to_string(::getpid() % 100000);
    const pid_t peer = StartProgram(
        {"/usr/bin/python3", UNITSIM_SOURCE_DIR "/tests/app/data/echo_peer.py", "20", tap, "192.168.44.1"},
        folder + "/peer.txt");
    ASSERT_GT(peer, 0);
    HostSleepMs(1000);
    const std::string shot = folder + "/passed.png";
    EXPECT_EQ(RunProgram({kProgram, "--headless", "--data-dir", folder, "--http", "off", "--ftp", "off", "--capture",
                          tap, "--own-address", "192.168.44.7", "--test-peer", "192.168.44.1", "TEST", "--keys",
                          "wait 3000; press EXIT; wait 800; press EXIT; wait 800; press EXIT; wait 1500; press EXIT; "
                          "wait 2500; press EXIT; wait 1000; press UP; wait 3000; shot " + shot}),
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
