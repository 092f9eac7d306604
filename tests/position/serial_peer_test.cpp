// The serial server on the host's serial ports with real peers: socat
// pseudo-terminal pairs, a script that plays the receiver and the beacon
// receiver, and two ports wired together for the loop-back test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "host/serial_port.h"
#include "kernel/service_registry.h"
#include "platform/host_thread.h"
#include "position/gps/gps_client.h"
#include "position/serial/serial_client.h"
#include "position/serial/serial_server.h"
#include "support/gps_player.h"
#include "support/oracle.h"
#include "support/serial_test_rig.h"
#include "support/task_harness.h"

namespace {

// Taken from the source directory, so the tests can be run from another working directory.
const std::string kPeerScript = std::string(UNITSIM_SOURCE_DIR) + "/tests/position/fixtures/serial_peer.py";

class SerialPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Leaving here keeps mDir empty and both pointers null; TearDown still runs and has to
        // cope with that.
        if (!PathExists("/usr/bin/socat")) ORACLE_MISSING() << "socat is not installed";
        // mkdtemp writes the final name over the X's, so this has to be a writable array. mDir is
        // set only once the directory exists.
        char pattern[] = "/tmp/unitsim-serial-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
        // Device paths are set through free functions and so are not part of the fixture's own
        // state. Clearing them keeps a path from an earlier test, whose directory has been
        // removed, from being opened here.
        for (int i = 0; i < kSerialPortCount; ++i) SerialPortSetDevice(i, "");
        tSerialServerHooks hooks = DefaultSerialServerHooks();
        // Real peers run in real time, so the server's waits must really pass.
        hooks.sleep = [](int32_t ms) { HostSleepMs(ms); };
        hooks.runMode = [] { return int32_t{0}; };
        mServer = std::make_unique<tSerialServer>(hooks);
        InTask([&] {
            // The mailbox plays the GPS service. It is registered before the server is told of the
            // service, so there is something to find when the server reacts.
            mGps = std::make_unique<tMailbox>();
            (void)RegisterService(kServiceGps, kServicePriority, mGps->Handle());
            mServer->OnServiceRegistered(kServiceGps);
        });
    }

    void TearDown() override
    {
        // The order matters: ports first, then the server, then the mailbox the server was told
        // of. Left to the destructors, the mailbox would go before the server, since members are
        // destroyed in reverse order of declaration.
        SerialPortsCloseAll();
        InTask([&] {
            mServer.reset();
            mGps.reset();
        });
        if (!mDir.empty()) {
            // These are the only names the tests give to Path(). rmdir removes only an empty
            // directory, so a test that uses another name must add it here.
            for (const char* name : {"/a", "/b", "/c", "/d"}) unlink((mDir + name).c_str());
            rmdir(mDir.c_str());
        }
    }

    std::string Path(const char* name) { return mDir + "/" + name; }

    // Mails posted to the GPS service until count have come (or 5 s).
    std::vector<tSharedRef<tMail>> GpsMails(size_t count)
    {
        // Collects across polls, because the mails may arrive a few at a time. The last drain can
        // bring more than count and a timeout leaves fewer, so callers check the size themselves.
        std::vector<tSharedRef<tMail>> all;
        WaitUntil(
            [&] {
                for (auto& m : Drain(*mGps)) all.push_back(std::move(m));
                return all.size() >= count;
            },
            5000);
        return all;
    }

    int RunPeer(const std::string& device, const char* kind)
    {
        // Blocks until the script has ended, so what it sends is written before the caller starts
        // to wait for mails.
        return WaitProgram(SpawnProgram({"/usr/bin/python3", kPeerScript, device, kind}));
    }

    std::string mDir;
    std::unique_ptr<tSerialServer> mServer;
    std::unique_ptr<tMailbox> mGps;
};

// The peers are stopped at each test's end: one that takes SIGTERM and sleeps
// on (as socat has been seen to) is killed after the grace period rather
// than waited for without end.
TEST(PeerStop, AProgramThatSleepsOnAfterSigtermIsKilledAndReaped)
{
    char pattern[] = "/tmp/unitsim-stop-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The script creates this file once its signal handling is set up. Without the wait for it,
    // SIGTERM could reach the shell before the trap and the second case would end like the first.
    const std::string ready = std::string(pattern) + "/ready";
    struct tCase {
        std::string script;
        bool endsBySigterm;
    };
    // exec puts sleep in the shell's place, so the pid signalled is that of sleep itself. A signal
    // ignored by trap '' stays ignored across exec, which makes the second sleep outlast SIGTERM.
    const tCase cases[] = {
        {"touch " + ready + "; exec sleep 600", true},
        {"trap '' TERM; touch " + ready + "; exec sleep 600", false},
    };
    for (const tCase& c : cases) {
        // A file left by the previous case would end the wait below at once.
        unlink(ready.c_str());
        const pid_t pid = SpawnProgram({"/bin/sh", "-c", c.script});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitUntil([&] { return PathExists(ready); })) << c.script;
        EXPECT_EQ(StopProgram(pid, 300), c.endsBySigterm) << c.script;
        int status = 0;
        // With WNOHANG, 0 would mean still running and the pid would mean ended but not yet
        // collected; -1 means there is no such child any more.
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1) << c.script << ": not reaped";
    }
    unlink(ready.c_str());
    rmdir(pattern);
}

TEST_F(SerialPeerTest, SentencesAndBinaryFramesFromTheReceiverReachTheGpsService)
{
    tPtyPair pair;
    ASSERT_TRUE(pair.Start(Path("a"), Path("b")));
    // Must precede Start, which opens the receiver port.
    ASSERT_TRUE(SerialPortSetDevice(0, Path("a").c_str()));
    InTask([&] { mServer->Start(kMailboxNone, 0); });

    ASSERT_EQ(RunPeer(Path("b"), "nmea"), 0);
    auto mails = GpsMails(3);
    ASSERT_EQ(mails.size(), 3u);
    const char* kinds[] = {"$GPRMC,", "$GPGGA,", "$GPGSA,"};
    for (size_t i = 0; i < 3; ++i) {
        auto* m = dynamic_cast<tGpsSentenceMail*>(mails[i].Get());
        ASSERT_NE(m, nullptr);
        const std::string text = ToStd(m->sentence);
        EXPECT_EQ(text.rfind(kinds[i], 0), 0u) << text;
        // Cuts the five characters of "*hh" and CR LF, then builds the ending anew; equal text
        // means the checksum came through intact.
        EXPECT_EQ(text, WithChecksum(text.substr(0, text.size() - 5)));
        EXPECT_EQ(m->framer, 0);
    }

    ASSERT_EQ(RunPeer(Path("b"), "frames"), 0);
    mails = GpsMails(4);
    // Looked at after the wait for the mails, when the server has had the frames; they alone
    // switch it away from sentences.
    EXPECT_EQ(mServer->receiverSpeaksNmea, 0);
    const int16_t ids[] = {1000, 1002, 1005, 1221};
    const int16_t counts[] = {49, 45, 19, 0};
    ASSERT_EQ(mails.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        auto* m = dynamic_cast<tGpsBinaryMessageMail*>(mails[i].Get());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->message.messageId, ids[i]);
        ASSERT_EQ(m->message.wordCount, counts[i]);
        for (int32_t w = 0; w < counts[i]; ++w) {
            // The script fills word w with the id plus 7 * w: the last word of message 1002 is
            // 1002 + 7 * 44 = 1310. Message 1221 has no words and skips this loop.
            EXPECT_EQ(m->message.Word(w), static_cast<uint16_t>(ids[i] + 7 * w));
        }
    }
}

TEST_F(SerialPeerTest, ABeaconReceiverOnPort1IsReportedAndItsCorrectionsReachTheReceiver)
{
    tPtyPair receiver, beacon;
    ASSERT_TRUE(receiver.Start(Path("a"), Path("b")));
    ASSERT_TRUE(beacon.Start(Path("c"), Path("d")));
    ASSERT_TRUE(SerialPortSetDevice(0, Path("a").c_str()));
    ASSERT_TRUE(SerialPortSetDevice(1, Path("c").c_str()));
    int receiverEnd = -1;
    InTask([&] {
        mServer->Start(kMailboxNone, 0);
        tSerialPortSettings settings;
        settings.port1MagnavoxDgps = true;
        mServer->ApplyPortSettings(settings);
    });
    // O_NONBLOCK lets the read loop below end when nothing is waiting, instead of hanging the
    // test.
    receiverEnd = open(Path("b").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(receiverEnd, 0);

    ASSERT_EQ(RunPeer(Path("d"), "beacon"), 0);
    auto mails = GpsMails(1);
    ASSERT_EQ(mails.size(), 1u);
    auto* report = dynamic_cast<tGpsBeaconStatusMail*>(mails[0].Get());
    ASSERT_NE(report, nullptr);
    EXPECT_FLOAT_EQ(report->frequencyKhz, 299.0f);
    EXPECT_EQ(report->rateIndex, 3);

    // The first 15 correction bytes at once; the tick sends the other five.
    std::string got;
    // Adds to what came before, so a sentence that arrives in pieces is still found. The tests
    // search rather than compare, as other output may surround it.
    auto readReceiver = [&] {
        char chunk[256];
        ssize_t n;
        while ((n = read(receiverEnd, chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<size_t>(n));
    };
    // The field after the sentence name is the number of bytes that follow, here 15.
    std::string first = "$PSRF108,15";
    for (int i = 1; i <= 15; ++i) first += "," + std::to_string(i);
    EXPECT_TRUE(WaitUntil([&] {
        readReceiver();
        return got.find(WithChecksum(first)) != std::string::npos;
    }));
    HostSleepMs(110);
    InTask([&] { mServer->OnTick(1000); });
    EXPECT_TRUE(WaitUntil([&] {
        readReceiver();
        return got.find(WithChecksum("$PSRF108,5,16,17,18,19,20")) != std::string::npos;
    })) << got;
    close(receiverEnd);
}

TEST_F(SerialPeerTest, TheLoopbackTestPassesOnWiredPortsAndFailsOnOpenOnes)
{
    {
        // Confined to this block, so the pair is gone before the unwired half begins.
        tPtyPair wire;
        ASSERT_TRUE(wire.Start(Path("a"), Path("b")));
        ASSERT_TRUE(SerialPortSetDevice(1, Path("a").c_str()));
        ASSERT_TRUE(SerialPortSetDevice(2, Path("b").c_str()));
        // Neither a pass (0) nor a failure (1), so a call that never ran can't be taken for a
        // result.
        int16_t result = -1;
        InTask([&] { result = tSerialClient(*mServer).LoopbackTest(2); });
        EXPECT_EQ(result, 0);
    }
    // Nothing at the other ends.
    int peers[2], terminals[2];
    char names[2][128];
    // Both ends stay open until the test is over: closing the controlling end would hang up the
    // line, while here bytes can be sent and simply nothing comes back.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(openpty(&peers[i], &terminals[i], names[i], nullptr, nullptr), 0);
    ASSERT_TRUE(SerialPortSetDevice(1, names[0]));
    ASSERT_TRUE(SerialPortSetDevice(2, names[1]));
    int16_t result = -1;
    InTask([&] { result = tSerialClient(*mServer).LoopbackTest(2); });
    EXPECT_EQ(result, 1);
    for (int i = 0; i < 2; ++i) {
        close(peers[i]);
        close(terminals[i]);
    }
}

}  // namespace
