/*
 * Tests the CAN channel layer against a peer endpoint on the same bus. A frame from the peer
 * enters the layer's receive ring during CanPoll and leaves it through CanRead, while CanWrite
 * sends towards the peer. The fixtures keep the order the layer needs: initialise, name the
 * interface, open, set output and acceptance, and last the bit timing, which puts the channel on
 * the bus. The layer's state is global, so virtual buses get a fresh name each time and channels
 * are closed afterwards. The frame log's ring and file are tested too, and some traffic is
 * repeated over a Linux vcan interface.
 */
#include "host/can_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket_can.h"

// Declared by hand because POSIX leaves this declaration to the program. It passes the environment
// on to the child, PATH included.
extern char** environ;

namespace {

// Runs a program with a fixed argument list (no shell), its output discarded.
// True when it exits with status 0.
bool RunQuietly(std::vector<std::string> args)
{
    // Holds pointers into the strings of args, which is taken by value and not changed after this,
    // so they stay valid until the call. The list must end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are redirected in the child alone, so this program's own output is
    // unaffected.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Looks the program up in PATH and returns the error number directly instead of setting errno.
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    int status = 0;
    // A signal may interrupt the wait before the child has ended, so the wait is repeated in that
    // case.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Both parts are needed, because a child killed by a signal has no exit status to read.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Builds a frame as the peer sees it. The length counts up as bytes are stored, so it must start
// at 0 and the list must fit the data array.
tCanWireFrame WireFrame(uint32_t id, bool extended, std::initializer_list<uint8_t> bytes)
{
    tCanWireFrame f;
    f.id = id;
    f.extended = extended;
    for (uint8_t b : bytes) f.data[f.length++] = b;
    return f;
}

// Builds a frame for the layer's own calls, where the kind is given by flags instead of a bool.
// Passing odd flags is how the refusal tests make bad frames.
tCanFrame LayerFrame(uint32_t id, uint8_t flags, std::initializer_list<uint8_t> bytes)
{
    tCanFrame f;
    f.identifier = id;
    f.flags = flags;
    for (uint8_t b : bytes) f.data[f.length++] = b;
    return f;
}

// Receives from the peer endpoint, giving a SocketCAN peer a moment for the
// frame to cross the interface.
bool PeerReceive(tCanEndpoint& peer, tCanWireFrame* frame)
{
    // Up to 200 tries a millisecond apart, about 0.2 seconds. A frame already waiting is returned
    // on the first try without a delay.
    for (int i = 0; i < 200; ++i) {
        if (peer.Receive(frame)) return true;
        usleep(1000);
    }
    return false;
}

// Polls until n frames reached the receive ring (a SocketCAN interface hands
// them over asynchronously) and reads them.
std::vector<tCanFrame> PollAndRead(size_t n, int maxWaitMs = 200)
{
    // The result can hold fewer than n frames when time runs out, or more when extra ones arrived,
    // since the inner loop empties the ring. Callers therefore check the size.
    std::vector<tCanFrame> frames;
    for (int i = 0; i < maxWaitMs && frames.size() < n; ++i) {
        CanPoll();
        tCanFrame f;
        while (CanRead(0, &f) == kCanOk) frames.push_back(f);
        if (frames.size() < n) usleep(1000);
    }
    return frames;
}

int gBusNumber = 0;
// The process number keeps parallel runs apart and the counter keeps tests within a run apart, as
// in virtual:test123_1, so no test sees frames meant for another.
std::string UniqueVirtualBus()
{
    return "virtual:test" + std::to_string(getpid()) + "_" + std::to_string(++gBusNumber);
}

// Every channel operation refuses to work before the layer is started. The
// checks run in a freshly started copy of this program, where no test has
// called CanInit yet.
bool EveryOperationGivesNotInitialised()
{
    // Handle 0 and a valid extended frame are used so that a refusal cannot be blamed on the
    // arguments.
    uint8_t handle = 0;
    tCanFrame frame = LayerFrame(1, kCanFrameExtended, {1});
    return CanOpen(1, kCanModeExtended, &handle) == kCanNotInitialised &&
           CanSetBusOutput(0, kCanOutputNormal) == kCanNotInitialised &&
           CanSetAcceptance(0, 0, kCanExtendedMask) == kCanNotInitialised &&
           CanSetBitTiming(0, kCanRate250k, 0, 0, 0, 0, 0) == kCanNotInitialised &&
           CanWrite(0, &frame) == kCanNotInitialised && CanRead(0, &frame) == kCanNotInitialised &&
           CanClose(0) == kCanNotInitialised;
}

TEST(CanLayerBeforeInit, EveryOperationGivesNotInitialised)
{
    // The threadsafe style starts the program anew for the child, which is what guarantees that no
    // earlier test has called CanInit. The verdict comes back as the exit status, and _Exit ends
    // the child without running destructors or exit handlers.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(EveryOperationGivesNotInitialised() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// A started layer with its channel opened the way the NMEA 2000 stack opens
// it, on a fresh in-process bus with a peer endpoint.
class CanChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CanInit();
        const std::string bus = UniqueVirtualBus();
        ASSERT_TRUE(CanSetInterfaceName(bus.c_str()));
        ASSERT_EQ(CanEndpointOpen(bus.c_str(), &mPeer), 0);
        ASSERT_EQ(CanOpen(1, kCanModeExtended, &mHandle), kCanOk);
        ASSERT_EQ(mHandle, 0);
    }

    // Code and mask 0 let any extended identifier through. The bit timing comes last because a
    // successful call takes the channel onto the bus.
    void BusOn()
    {
        ASSERT_EQ(CanSetBusOutput(mHandle, kCanOutputNormal), kCanOk);
        ASSERT_EQ(CanSetAcceptance(mHandle, 0, kCanExtendedMask), kCanOk);
        ASSERT_EQ(CanSetAcceptance(mHandle, 0, kCanExtendedCode), kCanOk);
        ASSERT_EQ(CanSetBitTiming(mHandle, kCanRate250k, 0, 0, 0, 0, 0), kCanOk);
    }

    void TearDown() override
    {
        // A test may have closed the channel already. The call then just returns an error code,
        // which is ignored here. The log flag is cleared as well, so a test that stops early does
        // not leave logging on.
        CanClose(0);
        SetN2kFrameLogFlag(false);
    }

    std::unique_ptr<tCanEndpoint> mPeer;
    // Starts at a value that is no channel, so finding 0 in SetUp proves that CanOpen wrote the
    // handle.
    uint8_t mHandle = 0xFF;
};

TEST_F(CanChannelTest, StateChecksGiveTheirCodes)
{
    tCanFrame frame = LayerFrame(0x18EEFF00, kCanFrameExtended, {1, 2});
    uint8_t other = 0;
    EXPECT_EQ(CanOpen(1, kCanModeExtended, &other), kCanAlreadyOpen);
    // Before the bit timing the channel is not bus-on.
    EXPECT_EQ(CanWrite(mHandle, &frame), kCanBadHandle);
    EXPECT_EQ(CanRead(mHandle, &frame), kCanBadHandle);
    // Acceptance kinds of the other mode, and unknown output modes.
    EXPECT_EQ(CanSetAcceptance(mHandle, 0, kCanStandardCode), kCanBadParameter);
    EXPECT_EQ(CanSetAcceptance(mHandle, 0, kCanStandardMask), kCanBadParameter);
    EXPECT_EQ(CanSetBusOutput(mHandle, 2), kCanBadParameter);
    // Handles other than 0.
    EXPECT_EQ(CanSetBusOutput(1, kCanOutputNormal), kCanBadHandle);
    EXPECT_EQ(CanSetAcceptance(1, 0, kCanExtendedMask), kCanBadHandle);
    EXPECT_EQ(CanSetBitTiming(1, kCanRate250k, 0, 0, 0, 0, 0), kCanBadHandle);
    EXPECT_EQ(CanClose(1), kCanBadHandle);

    // Silent output (the state after opening) refuses writes once bus-on.
    ASSERT_EQ(CanSetBitTiming(mHandle, kCanRate250k, 0, 0, 0, 0, 0), kCanOk);
    EXPECT_EQ(CanWrite(mHandle, &frame), kCanBadHandle);
    ASSERT_EQ(CanSetBusOutput(mHandle, kCanOutputNormal), kCanOk);
    EXPECT_EQ(CanWrite(mHandle, &frame), kCanOk);
    ASSERT_EQ(CanSetBusOutput(mHandle, kCanOutputSilent), kCanOk);
    EXPECT_EQ(CanWrite(mHandle, &frame), kCanBadHandle);

    EXPECT_EQ(CanClose(mHandle), kCanOk);
    EXPECT_EQ(CanClose(mHandle), kCanBadHandle);
    EXPECT_EQ(CanRead(mHandle, &frame), kCanBadHandle);
    // Closing must clear the open, bus-on and extended flags together.
    EXPECT_EQ(CanChannelFlags() & (kCanChannelOpen | kCanChannelBusOn | kCanChannelExtended), 0);
}

TEST_F(CanChannelTest, OpenRefusesOtherModesAndNullHandle)
{
    // The fixture's channel is closed first, since an open one would answer kCanAlreadyOpen and
    // hide the refusals looked for here.
    ASSERT_EQ(CanClose(mHandle), kCanOk);
    uint8_t handle = 0;
    EXPECT_EQ(CanOpen(1, 8, &handle), kCanBadParameter);
    EXPECT_EQ(CanOpen(1, kCanModeExtended, nullptr), kCanBadParameter);
    EXPECT_EQ(CanChannelFlags() & kCanChannelOpen, 0);
}

TEST_F(CanChannelTest, WriteRefusesBadFramesAndSendsGoodOnes)
{
    BusOn();
    struct {
        const char* what;
        tCanFrame frame;
    } refused[] = {
        {"standard identifier on an extended channel", LayerFrame(0x123, kCanFrameStandard, {1})},
        {"no kind flag", LayerFrame(0x123, 0, {1})},
        {"reserved flag 1", LayerFrame(0x123, kCanFrameExtended | kCanFrameReserved1, {1})},
        {"reserved flag 32", LayerFrame(0x123, kCanFrameExtended | kCanFrameReserved32, {1})},
    };
    // The identifier 0x123 and single byte are fine in each row, so the flags alone cause the
    // refusal.
    for (auto& c : refused) EXPECT_EQ(CanWrite(mHandle, &c.frame), kCanBadParameter) << c.what;
    EXPECT_EQ(CanWrite(mHandle, nullptr), kCanBadParameter);
    tCanWireFrame got;
    EXPECT_FALSE(mPeer->Receive(&got)) << "a refused frame reached the bus";

    // A zero-length frame is a valid frame and goes out like any other.
    tCanFrame empty = LayerFrame(0x0CF00400, kCanFrameExtended, {});
    ASSERT_EQ(CanWrite(mHandle, &empty), kCanOk);
    ASSERT_TRUE(mPeer->Receive(&got));
    EXPECT_EQ(got.id, 0x0CF00400u);
    EXPECT_TRUE(got.extended);
    EXPECT_EQ(got.length, 0);

    // An identifier wider than 29 bits is not silently cut.
    tCanFrame wide = LayerFrame(0x20000000, kCanFrameExtended, {1});
    // The value 0x20000000 is one above 0x1FFFFFFF, the largest 29-bit identifier. Cut to 29 bits
    // it would go out as identifier 0, so the peer is checked as well.
    EXPECT_NE(CanWrite(mHandle, &wide), kCanOk);
    EXPECT_FALSE(mPeer->Receive(&got));
}

TEST_F(CanChannelTest, ReceiveRingHoldsAtMost255AndDropsTheRest)
{
    BusOn();
    tCanFrame frame;
    CanPoll();
    EXPECT_EQ(CanRead(mHandle, &frame), kCanNoMessage);
    EXPECT_EQ(CanRead(mHandle, nullptr), kCanBadParameter);

    // Of 300 frames the first 255 are kept, identifiers 0x100 to 0x1FE, and the 45 that follow are
    // dropped. A full ring thus loses the newest frames and keeps the oldest in order.
    for (uint32_t i = 0; i < 300; ++i) {
        ASSERT_EQ(mPeer->Send(WireFrame(0x100 + i, true, {static_cast<uint8_t>(i)})), 0);
    }
    CanPoll();
    for (uint32_t i = 0; i < 255; ++i) {
        ASSERT_EQ(CanRead(mHandle, &frame), kCanOk) << i;
        ASSERT_EQ(frame.identifier, 0x100 + i);
        ASSERT_EQ(frame.data[0], static_cast<uint8_t>(i));
    }
    EXPECT_EQ(CanRead(mHandle, &frame), kCanNoMessage) << "frames that found the ring full were not dropped";

    // The driver queue was drained by that poll: nothing more comes.
    CanPoll();
    EXPECT_EQ(CanRead(mHandle, &frame), kCanNoMessage);

    // The ring keeps working after wrapping around.
    ASSERT_EQ(mPeer->Send(WireFrame(0x7777, true, {9, 8, 7})), 0);
    CanPoll();
    ASSERT_EQ(CanRead(mHandle, &frame), kCanOk);
    EXPECT_EQ(frame.identifier, 0x7777u);
    EXPECT_EQ(frame.length, 3);
    EXPECT_EQ(frame.data[2], 7);
}

TEST_F(CanChannelTest, FrameLogRingKeepsTheLast100FramesReadAndSent)
{
    BusOn();
    // The ring is shared by the whole program and may have moved in earlier tests, so positions
    // are compared relative to this one.
    const int start = N2kFrameRingWritePosition();
    SetN2kFrameLogFlag(true);
    for (uint32_t i = 0; i < 130; ++i) ASSERT_EQ(mPeer->Send(WireFrame(1000 + i, true, {1})), 0);
    // Received frames are logged during the poll, as this test never calls CanRead. The flag
    // therefore has to be on at this point, and the frame 5000 polled after it is cleared leaves
    // no entry.
    CanPoll();
    tCanFrame sent = LayerFrame(0x1ABCDE, kCanFrameExtended, {5, 6});
    ASSERT_EQ(CanWrite(mHandle, &sent), kCanOk);
    SetN2kFrameLogFlag(false);
    ASSERT_EQ(mPeer->Send(WireFrame(5000, true, {1})), 0);
    CanPoll();

    // 131 copies: the position moved by 131 modulo 100; the newest entry is
    // the sent frame, the 99 before it the last received ones.
    const int end = N2kFrameRingWritePosition();
    EXPECT_EQ(end, (start + 131) % kN2kFrameRingLength);
    // The write position is one past the newest entry. Adding the length before subtracting keeps
    // the index from going negative: a position of 0 gives 99.
    const int newest = (end + kN2kFrameRingLength - 1) % kN2kFrameRingLength;
    EXPECT_EQ(N2kFrameRingEntry(newest)->identifier, 0x1ABCDEu);
    // Walks back from the newest entry. For k = 1 the identifier is 1129 and for k = 99 it is
    // 1031, so the first 31 received frames, 1000 to 1030, have been overwritten.
    for (int k = 1; k < kN2kFrameRingLength; ++k) {
        const int index = (newest + kN2kFrameRingLength - k) % kN2kFrameRingLength;
        ASSERT_EQ(N2kFrameRingEntry(index)->identifier, 1000u + 130 - k) << k;
    }
    EXPECT_EQ(N2kFrameRingEntry(-1), nullptr);
    EXPECT_EQ(N2kFrameRingEntry(kN2kFrameRingLength), nullptr);
}

TEST_F(CanChannelTest, ReopeningDropsFramesOfTheEarlierOpening)
{
    BusOn();
    ASSERT_EQ(mPeer->Send(WireFrame(0x42, true, {1})), 0);
    // Moves the frame into the receive ring before the close. No poll follows the reopening, so
    // the read at the end looks at what the ring itself still holds.
    CanPoll();
    ASSERT_EQ(CanClose(mHandle), kCanOk);
    ASSERT_EQ(CanOpen(1, kCanModeExtended, &mHandle), kCanOk);
    BusOn();
    tCanFrame frame;
    EXPECT_EQ(CanRead(mHandle, &frame), kCanNoMessage);
}

TEST(CanBitTiming, AcceptsOnly250kAndEncodableExplicitTimings)
{
    CanInit();
    ASSERT_TRUE(CanSetInterfaceName(UniqueVirtualBus().c_str()));
    // Negative rates are predefined choices, of which kCanRate250k alone is accepted, and positive
    // ones are bits per second with explicit segments. The noted prescalers agree with 8000000 /
    // (rate * 8), where 8 is 1 + 4 + 2 + 1: 250000 gives 4, 62500 gives 16, 50000 gives 20, and
    // 1200000 gives less than 1, cut to 0.
    struct {
        int32_t rate, s1, s2, s3, jump, samples;
        int16_t result;
    } cases[] = {
        {kCanRate250k, 0, 0, 0, 0, 0, kCanOk},
        {-1, 0, 0, 0, 0, 0, kCanBadParameter},
        {-2, 0, 0, 0, 0, 0, kCanBadParameter},
        {-4, 0, 0, 0, 0, 0, kCanBadParameter},
        {-7, 0, 0, 0, 0, 0, kCanBadParameter},
        {-8, 0, 0, 0, 0, 0, kCanBadParameter},
        {0, 4, 2, 1, 1, 1, kCanBadParameter},
        {250000, 4, 2, 1, 1, 1, kCanOk},    // prescaler 4
        {250000, 4, 2, 1, 4, 3, kCanOk},
        {250000, 4, 2, 1, 1, 2, kCanBadParameter},
        {250000, 4, 2, 1, 5, 1, kCanBadParameter},
        {250000, 4, 2, 1, 0, 1, kCanBadParameter},
        {250000, 0, 2, 1, 1, 1, kCanBadParameter},
        {250000, 4, 9, 1, 1, 1, kCanBadParameter},
        {250000, 4, 2, 9, 1, 1, kCanBadParameter},
        {62500, 4, 2, 1, 1, 1, kCanOk},     // prescaler 16
        {50000, 4, 2, 1, 1, 1, kCanBadParameter},   // prescaler 20 does not fit 4 bits
        {1200000, 4, 2, 1, 1, 1, kCanBadParameter}, // prescaler 0
    };
    // The channel is opened and closed for each row, so the bus-on flag checked below can come
    // from that row's timing alone. A refused timing must leave the channel off the bus.
    for (auto& c : cases) {
        uint8_t handle = 0;
        ASSERT_EQ(CanOpen(1, kCanModeExtended, &handle), kCanOk);
        EXPECT_EQ(CanSetBitTiming(handle, c.rate, c.s1, c.s2, c.s3, c.jump, c.samples), c.result)
            << "rate " << c.rate << " segments " << c.s1 << "/" << c.s2 << "/" << c.s3 << " jump " << c.jump
            << " samples " << c.samples;
        EXPECT_EQ((CanChannelFlags() & kCanChannelBusOn) != 0, c.result == kCanOk);
        ASSERT_EQ(CanClose(handle), kCanOk);
    }
}

TEST(CanWithoutHardware, ChannelOpensButStaysSilent)
{
    CanInit();
    // Either no CAN support in the host kernel or no such interface.
    ASSERT_TRUE(CanSetInterfaceName("nosuchcan9"));
    uint8_t handle = 0xFF;
    ASSERT_EQ(CanOpen(1, kCanModeExtended, &handle), kCanOk);
    EXPECT_EQ(CanChannelFlags() & kCanChannelHardware, 0);
    // Without an interface silent output reports the lack of hardware, while normal output,
    // acceptance and bit timing still succeed. The missing device otherwise shows in the refused
    // write further down, and reads just find no message.
    EXPECT_EQ(CanSetBusOutput(handle, kCanOutputSilent), kCanNoHardware);
    EXPECT_EQ(CanSetBusOutput(handle, kCanOutputNormal), kCanOk);
    EXPECT_EQ(CanSetAcceptance(handle, 0, kCanExtendedMask), kCanOk);
    EXPECT_EQ(CanSetBitTiming(handle, kCanRate250k, 0, 0, 0, 0, 0), kCanOk);
    tCanFrame frame = LayerFrame(0x18EEFF00, kCanFrameExtended, {1});
    EXPECT_EQ(CanWrite(handle, &frame), kCanBadHandle);
    CanPoll();
    EXPECT_EQ(CanRead(handle, &frame), kCanNoMessage);
    EXPECT_EQ(CanClose(handle), kCanOk);
}

TEST(CanInitCalls, LaterCallsOnlyClearTheSpareFlag)
{
    CanInit();
    // Set between the two calls, so the 0 read afterwards must come from the second CanInit.
    CanSetSpareFlag(7);
    CanInit();
    EXPECT_EQ(CanSpareFlag(), 0);
    EXPECT_TRUE(IsCanEnabled());
}

// --- Frame log file ----------------------------------------------------------

bool gStored = false;
// These three variables play the settings storage. Whether a value was ever stored is kept apart
// from the value itself, so a test can tell a missing setting from one stored as off.
bool gStoredValue = false;
int gSaves = 0;
bool LoadStored(bool* on)
{
    *on = gStoredValue;
    return gStored;
}
void SaveStored(bool on)
{
    gStored = true;
    gStoredValue = on;
    ++gSaves;
}

class CanFrameLogFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/canlogXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
        mPath = mDir + "/DebugNMEA2k.txt";
        SetN2kFrameLogPath(mPath.c_str());
        gStored = false;
        gStoredValue = false;
        gSaves = 0;
        SetN2kFrameLogSettingStore(&LoadStored, &SaveStored);
    }
    void TearDown() override
    {
        // Switching off comes first because it closes the file and still saves through the store.
        // The directory is removed last, since rmdir needs it to be empty.
        SetN2kFrameLogSetting(false);
        SetN2kFrameLogSettingStore(nullptr, nullptr);
        unlink(mPath.c_str());
        rmdir(mDir.c_str());
    }
    std::string mDir, mPath;
};

TEST_F(CanFrameLogFileTest, SwitchOpensAndClosesTheFileAndStoresTheChoice)
{
    EXPECT_FALSE(LoadN2kFrameLogSetting()) << "a missing setting reads as off";
    EXPECT_EQ(N2kFrameLogFile(), -1);
    EXPECT_NE(access(mPath.c_str(), F_OK), 0);

    SetN2kFrameLogSetting(true);
    const int fd = N2kFrameLogFile();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(gStored && gStoredValue);
    EXPECT_EQ(access(mPath.c_str(), F_OK), 0) << "the file is created when missing";
    ASSERT_EQ(write(fd, "a\n", 2), 2);

    // Switching on again keeps the open file.
    SetN2kFrameLogSetting(true);
    // The same descriptor shows that the file was not closed and opened again.
    EXPECT_EQ(N2kFrameLogFile(), fd);

    SetN2kFrameLogSetting(false);
    EXPECT_EQ(N2kFrameLogFile(), -1);
    EXPECT_FALSE(gStoredValue);
    // Three saves, for on, on again and off: a repeated choice is stored too, even though the file
    // stays as it is.
    EXPECT_EQ(gSaves, 3);

    // The stored switch reopens the file for appending at start-up.
    gStoredValue = true;
    EXPECT_TRUE(LoadN2kFrameLogSetting());
    ASSERT_GE(N2kFrameLogFile(), 0);
    ASSERT_EQ(write(N2kFrameLogFile(), "b\n", 2), 2);
    SetN2kFrameLogSetting(false);
    FILE* f = std::fopen(mPath.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char text[16] = {};
    // Four bytes are expected, the "a" line from the first opening and the "b" line from the
    // second, so reopening neither empties the file nor writes from its start. Reading one byte
    // less than the buffer keeps the text terminated.
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(text, "a\nb\n");
}

TEST_F(CanFrameLogFileTest, SymlinkInPlaceOfTheFileIsNotFollowed)
{
    const std::string target = mDir + "/target";
    // The link points to a file that does not exist. Opening through it would create that file, so
    // its absence afterwards proves that the link was not followed.
    ASSERT_EQ(symlink(target.c_str(), mPath.c_str()), 0);
    SetN2kFrameLogSetting(true);
    EXPECT_EQ(N2kFrameLogFile(), -1);
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    unlink(mPath.c_str());
}

// --- The same traffic over a real SocketCAN vcan interface --------------------

class CanBusTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        std::string name;
        if (std::string(GetParam()) == "vcan") {
            // At most 6 + 5 = 11 characters, within the 15 that Linux allows for an interface
            // name.
            name = "usvcan" + std::to_string(getpid() % 100000);
            if (!RunQuietly({"ip", "link", "add", "dev", name, "type", "vcan"})) {
                GTEST_SKIP() << "no vcan interface here: `ip link add dev " << name
                             << " type vcan` failed (it needs CAP_NET_ADMIN and the vcan kernel module)";
            }
            // Recorded only after the interface was created, so TearDown does not delete one that
            // was never made, yet still removes it if bringing it up fails.
            mVcan = name;
            ASSERT_TRUE(RunQuietly({"ip", "link", "set", "dev", name, "up"}));
        } else {
            name = UniqueVirtualBus();
        }
        CanInit();
        ASSERT_TRUE(CanSetInterfaceName(name.c_str()));
        ASSERT_EQ(CanEndpointOpen(name.c_str(), &mPeer), 0);
        ASSERT_EQ(CanOpen(1, kCanModeExtended, &mHandle), kCanOk);
        // Opening also succeeds without an interface, so this flag is what shows that the channel
        // is really connected.
        ASSERT_NE(CanChannelFlags() & kCanChannelHardware, 0);
        ASSERT_EQ(CanSetBusOutput(mHandle, kCanOutputNormal), kCanOk);
        ASSERT_EQ(CanSetAcceptance(mHandle, 0, kCanExtendedMask), kCanOk);
        ASSERT_EQ(CanSetAcceptance(mHandle, 0, kCanExtendedCode), kCanOk);
        ASSERT_EQ(CanSetBitTiming(mHandle, kCanRate250k, 0, 0, 0, 0, 0), kCanOk);
    }
    void TearDown() override
    {
        // The layer and the peer let go of the interface before it is deleted.
        CanClose(0);
        mPeer.reset();
        if (!mVcan.empty()) RunQuietly({"ip", "link", "delete", "dev", mVcan});
    }
    std::unique_ptr<tCanEndpoint> mPeer;
    std::string mVcan;
    uint8_t mHandle = 0xFF;
};

TEST_P(CanBusTest, ExtendedFramesTravelBothWays)
{
    const uint32_t ids[] = {0x09F80102, 0x1DEFFF00, 0x00000001};
    uint8_t n = 0;
    // The first data byte numbers the frames 0, 1, 2, which lets the checks below confirm their
    // order as well as their content.
    for (uint32_t id : ids) ASSERT_EQ(mPeer->Send(WireFrame(id, true, {n++, 0xAA, 0x55})), 0);
    auto frames = PollAndRead(3);
    ASSERT_EQ(frames.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].identifier, ids[i]);
        EXPECT_EQ(frames[i].length, 3);
        EXPECT_EQ(frames[i].data[0], i);
        EXPECT_EQ(frames[i].data[2], 0x55);
    }

    // Eight data bytes, the most a classic CAN frame can carry.
    tCanFrame out = LayerFrame(0x18EAFF00, kCanFrameExtended, {0x00, 0xEE, 0x00, 1, 2, 3, 4, 5});
    ASSERT_EQ(CanWrite(mHandle, &out), kCanOk);
    tCanWireFrame got;
    ASSERT_TRUE(PeerReceive(*mPeer, &got));
    EXPECT_EQ(got.id, 0x18EAFF00u);
    EXPECT_TRUE(got.extended);
    ASSERT_EQ(got.length, 8);
    EXPECT_EQ(std::memcmp(got.data, out.data, 8), 0);
}

TEST_P(CanBusTest, AcceptanceCodeAndMaskSelectFrames)
{
    // Accept PGN 0x1F801 from any source: identifier bits 8 to 25.
    ASSERT_EQ(CanSetAcceptance(mHandle, 0x03FFFF00, kCanExtendedMask), kCanOk);
    // A frame passes when its identifier agrees with the code in the bits set in the mask.
    // 0x09F80117 and 0x15F801AA both leave 0x01F80100 under the mask and pass, while 0x09F80217
    // leaves 0x01F80200 and 0x99 leaves 0.
    ASSERT_EQ(CanSetAcceptance(mHandle, 0x01F80100, kCanExtendedCode), kCanOk);
    ASSERT_EQ(mPeer->Send(WireFrame(0x09F80117, true, {1})), 0);   // accepted
    ASSERT_EQ(mPeer->Send(WireFrame(0x09F80217, true, {2})), 0);   // other PGN
    ASSERT_EQ(mPeer->Send(WireFrame(0x100, false, {3})), 0);       // 11-bit frame
    ASSERT_EQ(mPeer->Send(WireFrame(0x15F801AA, true, {4})), 0);   // other priority, accepted
    ASSERT_EQ(mPeer->Send(WireFrame(0x99, true, {5})), 0);         // marker, not accepted
    auto frames = PollAndRead(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].identifier, 0x09F80117u);
    EXPECT_EQ(frames[1].identifier, 0x15F801AAu);
    // Waits about 20 ms more, so a frame that should have been filtered out but arrives late is
    // still noticed.
    EXPECT_TRUE(PollAndRead(1, 20).empty());
}

// Runs each CanBusTest once per bus and uses the bus kind as the suffix of the test name, so
// results show which one failed or was skipped.
INSTANTIATE_TEST_SUITE_P(Buses, CanBusTest, ::testing::Values("virtual", "vcan"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
