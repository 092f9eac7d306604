// Sending a software update over the bus (tN2kUpdateSender on a manual
// clock, its devices played by a probe on a virtual bus), the image check
// before an image is offered, the receiver download over Communications
// Port 1 on a recording line, the device pages' configuration messages and
// the device status pop-up of a configuring device.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "dataitems/n2k_device_list.h"
#include "foundation/ui_texts.h"
#include "n2k_bus_fixture.h"
#include "n2k_peer_devices.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "nmea2000/n2k_stack.h"
#include "nmea2000/n2k_update_sender.h"
#include "nmea2000/pages/bus_config_page.h"
#include "nmea2000/pages/device_config_page.h"
#include "nmea2000/receiver_download.h"
#include "nmea2000/software_update_row.h"
#include "graphics/view.h"
#include "ui/controls/bar_control.h"

using namespace n2ktest;

namespace {

// The tests move this clock by hand, so time stands still between two calls unless a test adds to
// gNow. It is shared by the whole program: building a tUpdateBus sets it back to 1000, and the
// receiver tests that depend on time set their own start value.
uint32_t gNow = 1000;
uint32_t ManualNow()
{
    return gNow;
}

// DispatchReceived is given a plain function, which has no object to work on, so the monitor is
// reached through this pointer. It names the monitor of the tUpdateBus built last. A test that
// holds two of them must finish pumping the first before it builds the second.
tN2kBusMonitor* gUpdateMonitor = nullptr;
void UpdateMonitorHandler(uint32_t pgn, uint8_t source, uint8_t own, uint16_t length, const uint8_t* data)
{
    gUpdateMonitor->OnMessage(pgn, source, own, length, data);
}

// A file that can't be opened gives an empty vector and no error here. The length check in the
// image test is what reports a missing image_4000.bin.
std::vector<uint8_t> ReadData(const std::string& name)
{
    std::ifstream in(std::string(UNITSIM_SOURCE_DIR "/tests/nmea2000/data/") + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An image of the tools' image file (its checksum is Python's sum of the
// program) with the image id set to id.
std::vector<uint8_t> ToolImage(uint16_t id)
{
    std::vector<uint8_t> image = ReadData("image_4000.bin");
    // The id lies in bytes 12 and 13, low byte first: 604 is 0x025C, stored as 5C 02. The size
    // check keeps an image that failed to load from being written past its end. The checksum
    // covers the program and not the header, so the new id leaves it valid.
    if (image.size() >= 14) {
        image[12] = static_cast<uint8_t>(id);
        image[13] = static_cast<uint8_t>(id >> 8);
    }
    return image;
}

// The unit's stack and bus monitor, and devices played by the probe.
struct tUpdateBus {
    // The order of these members matters: the unit is built on the bus and the monitor on the
    // unit's stack, and C++ constructs them in the order of declaration. A derived fixture can
    // then build its sender on a finished monitor.
    tBus bus;
    tUnit unit{bus, 31};
    tN2kBusMonitor monitor{unit.Stack()};
    tUpdateBus()
    {
        // The pointer has to be set before the first Pump, because the handler uses it without a
        // check. The monitor starts with an empty device list, so the devices it knows in a test
        // come from Add.
        gUpdateMonitor = &monitor;
        gNow = 1000;
        Steps(60, unit);
        monitor.Start(tN2kDeviceList{});
    }
    // One round hands received messages to the monitor, steps it, then lets the stack do its timed
    // work and its polling. Blocks queued by the sender leave through these rounds, so a test that
    // doesn't pump can count what has been queued so far.
    void Pump(int n)
    {
        for (int i = 0; i < n; ++i) {
            unit.Stack().DispatchReceived(&UpdateMonitorHandler);
            monitor.Step();
            unit.Stack().Tick();
            unit.Stack().Poll(0);
        }
    }
    // The claim is pumped through before the product information is sent, so the monitor meets the
    // address first and the product code and model afterwards. Both have to be in before a device
    // can be matched to an image's product.
    void Add(const tPeer& p)
    {
        SendPeerClaim(bus, p);
        Pump(5);
        SendPeerProduct(bus, p);
        Pump(20);
    }
    // A reply from a device: status (kind 0) or block request (kind 1).
    static std::vector<uint8_t> Reply(uint8_t kind, uint32_t value)
    {
        return {0x41, 0x87, kind, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    }
};

constexpr tPeer kSenderA{70, 0, 1781, "Fluid Level"};
constexpr tPeer kSenderB{71, 1, 1781, "Fluid Level"};

struct tSending : tUpdateBus {
    tN2kUpdateSender sender{monitor, &ManualNow};
    // The peers are added before the sender begins, so they are known when the targets are chosen.
    // ASSERT_EQ needs a function returning void and leaves just this function when it fails; the
    // calling test goes on with a sender that has not begun.
    void Begin(uint16_t id, std::initializer_list<tPeer> peers)
    {
        for (const tPeer& p : peers) Add(p);
        std::vector<uint8_t> image = ToolImage(id);
        tUpdateImageInfo info;
        ASSERT_EQ(CheckUpdateImage(image.data(), static_cast<uint32_t>(image.size()), info), eUpdateImageCheck::kOk);
        sender.Begin(image, info);
        sender.SendRequest();
    }
    // The reply goes straight into the sender and not over the bus, so its effect can be checked
    // at once without pumping. The default window code 0 asks for 32 blocks.
    void Status(uint8_t from, uint8_t code, uint8_t window = 0)
    {
        std::vector<uint8_t> r = Reply(0, code | static_cast<uint32_t>(window) << 8);
        sender.OnReply(from, 7, r.data());
    }
    // Taking the notices also removes them, so a second call returns what has come up since the
    // first. Tests that check several stages rely on this.
    std::vector<tN2kUpdateSender::eNotice> Notices()
    {
        std::vector<tN2kUpdateSender::eNotice> out;
        for (const auto& n : sender.TakeNotices()) out.push_back(n.kind);
        return out;
    }
    size_t Queued() { return monitor.Sending().blocks.size(); }
};

}  // namespace

// ---- the image check ------------------------------------------------------------------

TEST(N2kUpdateImage, OnlyAWholeImageOfAKnownProductWithItsChecksumIsOffered)
{
    const std::vector<uint8_t> tool = ToolImage(604);
    ASSERT_EQ(tool.size(), 4000u) << "tests/nmea2000/data/image_4000.bin (tools/n2k/make_image.py)";
    // The header takes 256 bytes and the program starts at byte 256. This copy therefore has a
    // complete header and no program at all, while the next one has the smallest program that is
    // accepted.
    std::vector<uint8_t> headerOnly(tool.begin(), tool.begin() + 256);
    std::vector<uint8_t> oneByte(tool.begin(), tool.begin() + 257);
    // The checksum is held in bytes 4 and 5, low byte first. The sum of a single program byte is
    // that byte itself, so it is copied to the low half and the high half becomes 0.
    oneByte[4] = oneByte[256];
    oneByte[5] = 0;
    std::vector<uint8_t> damaged = tool;
    // Flipping one bit changes the byte by 16 up or down, so the sum is certain to differ from the
    // stored one.
    damaged[3000] ^= 0x10;
    std::vector<uint8_t> ownImage = tool;
    // Changing the header alone leaves the checksum right, so the refusal can come from nothing
    // but the id.
    ownImage[12] = 56;
    ownImage[13] = 0;
    struct tCase {
        const char* what;
        const std::vector<uint8_t>* image;
        eUpdateImageCheck expected;
    } cases[] = {
        {"the tools' image of the fluid level sensor", &tool, eUpdateImageCheck::kOk},
        {"a header without a program", &headerOnly, eUpdateImageCheck::kTooShort},
        {"one program byte", &oneByte, eUpdateImageCheck::kOk},
        {"a program byte changed", &damaged, eUpdateImageCheck::kChecksum},
        {"the unit's own image id", &ownImage, eUpdateImageCheck::kUnknownImage},
    };
    for (const tCase& c : cases) {
        tUpdateImageInfo info;
        EXPECT_EQ(CheckUpdateImage(c.image->data(), static_cast<uint32_t>(c.image->size()), info), c.expected)
            << c.what;
    }
    // An accepted image also fills in the info: the id read from the header, and the product code
    // that belongs to it, here 1781 for 604. The sender finds its targets by that product code.
    tUpdateImageInfo info;
    ASSERT_EQ(CheckUpdateImage(tool.data(), 4000, info), eUpdateImageCheck::kOk);
    EXPECT_EQ(info.imageId, 604);
    EXPECT_EQ(info.productCode, 1781);
    EXPECT_EQ(info.header[0], 1);
    EXPECT_EQ(info.header[2], 3);
}

// ---- the sending side -------------------------------------------------------------------

TEST(N2kUpdateSender, TargetsAreTheIdentifiedDevicesOfTheImagesProduct)
{
    tSending s;
    // The third device has product 484, which is not the product of image 604, so it must not
    // appear among the targets even though the monitor knows it.
    s.Begin(604, {kSenderA, kSenderB, {73, 0, 484, "Temperature"}});
    ASSERT_EQ(s.sender.Targets().size(), 2u);
    EXPECT_EQ(s.sender.Targets()[0]->sourceAddress, kSenderA.address);
    EXPECT_EQ(s.sender.Targets()[1]->sourceAddress, kSenderB.address);
    // The request went out once with the first-request flag.
    s.Pump(20);
    const auto requests = FastPackets(s.bus.Take(), 130819);
    ASSERT_EQ(requests.size(), 1u);
    // Within the request, bytes 2 and 3 hold the image id, bytes 9 and 10 the image length and
    // byte 13 the first-request flag. The two-byte values have their low byte first, so 4000
    // (0x0FA0) travels as A0 0F.
    EXPECT_EQ(requests[0][2] | requests[0][3] << 8, 604);
    EXPECT_EQ(requests[0][9] | requests[0][10] << 8, 4000);
    EXPECT_EQ(requests[0][13], 1);
}

TEST(N2kUpdateSender, AWindowGoesOutWhenEveryLiveTargetAcknowledged)
{
    tSending s;
    s.Begin(604, {kSenderA, kSenderB});
    // Code 6 acknowledges and asks for the next window. B has sent no reply yet, but the clock has
    // not moved since the start, so B still counts as present and the window waits for it.
    s.Status(kSenderA.address, 6);
    EXPECT_EQ(s.Queued(), 0u) << "B, ready and heard within 25 s, holds the window back";
    s.Status(kSenderB.address, 6);
    // B's acknowledgement completes the set and queues blocks 0 to 31 once for both targets, not
    // once per target. The 4000-byte image needs 31.25 blocks of 128 bytes, so this one window
    // covers it.
    ASSERT_EQ(s.Queued(), 32u);
    EXPECT_EQ(s.monitor.Sending().blocks.front(), 0);
    EXPECT_EQ(s.monitor.Sending().blocks.back(), 31);
    // Both are then waiting; both report programmed: success, closes at once.
    s.Status(kSenderA.address, 8);
    EXPECT_TRUE(s.Notices().empty());
    s.Status(kSenderB.address, 8);
    EXPECT_EQ(s.Notices(), std::vector<tN2kUpdateSender::eNotice>{tN2kUpdateSender::eNotice::kSuccess});
    // CloseNow is true after a success with no target lost. The time-out case in the next test
    // expects false.
    EXPECT_TRUE(s.sender.CloseNow());
    EXPECT_FALSE(s.monitor.Sending().active);
}

TEST(N2kUpdateSender, SilenceRules)
{
    struct tCase {
        const char* what;
        uint32_t silentFor;
        size_t queued;
    } cases[] = {
        // A ready target heard within 25000 ms holds the window back.
        {"ready, 25000 ms", 25000, 0},
        {"ready, 25001 ms", 25001, 32},
    };
    for (const tCase& c : cases) {
        tSending s;
        s.Begin(604, {kSenderA, kSenderB});
        // Both devices count as heard at 1000, when the update began. A replies at 26000 or 26001,
        // which makes B silent for exactly 25000 ms or one more. The limit itself still holds the
        // window back; the first millisecond past it lets the window go.
        gNow += c.silentFor;
        s.Status(kSenderA.address, 6);
        EXPECT_EQ(s.Queued(), c.queued) << c.what;
    }
    // A waiting target (state 1) silent for more than 5000 ms is shown not
    // responding and holds nothing back.
    tSending s;
    s.Begin(604, {kSenderA, kSenderB});
    // The first window goes out at 1000 and leaves both targets waiting. At 6000 B has been silent
    // for exactly 5000 ms and still blocks A's next window. At 6001 it is past the limit, so A's
    // repeated acknowledgement releases the second window. Nothing is pumped, so the queue grows
    // from 32 to 64.
    s.Status(kSenderA.address, 6);
    s.Status(kSenderB.address, 6);
    ASSERT_EQ(s.Queued(), 32u);
    gNow += 5000;
    s.Status(kSenderA.address, 6);
    EXPECT_EQ(s.Queued(), 32u) << "B waited only 5000 ms";
    gNow += 1;
    s.Status(kSenderA.address, 6);
    EXPECT_EQ(s.Queued(), 64u);
    EXPECT_EQ(s.sender.Targets()[1]->status, tString("Not Responding"));
    // The update then ends after 25000 ms without B: time-out message.
    s.Status(kSenderA.address, 8);
    EXPECT_TRUE(s.Notices().empty());
    // The clock is now at 31001 and B was last heard at 1000. No reply arrives to trigger the
    // check, so CheckCompletion has to be called for the time-out to be noticed. The update ends
    // with a message to show, and so CloseNow stays false.
    gNow += 25000;
    s.sender.CheckCompletion();
    EXPECT_EQ(s.Notices(), std::vector<tN2kUpdateSender::eNotice>{tN2kUpdateSender::eNotice::kTimedOut});
    EXPECT_FALSE(s.sender.CloseNow());
}

TEST(N2kUpdateSender, AnUpToDateTargetHoldsTheOthersUnlessTheImageIsADisplays)
{
    // Id 604 stands for an ordinary device image and 601 for a display's. The peers get the
    // product code that goes with the id, since they would not become targets otherwise.
    for (uint16_t id : {604, 601}) {
        tSending s;
        const uint16_t product = id == 601 ? 7507 : 1781;
        const tPeer a{80, 0, product, "A"};
        const tPeer b{81, 1, product, "B"};
        s.Begin(id, {a, b});
        // B reports that its code is up to date, which raises a notice straight away. It then
        // neither acknowledges nor drops out, so with 604 A's acknowledgement queues nothing,
        // while with 601 A gets its 32 blocks.
        s.Status(b.address, 5);
        EXPECT_EQ(s.Notices(), std::vector<tN2kUpdateSender::eNotice>{tN2kUpdateSender::eNotice::kUpToDate});
        s.Status(a.address, 6);
        EXPECT_EQ(s.Queued(), id == 601 ? 32u : 0u) << id;
        // A complete target ends a display update as soon as the walk
        // reaches it; otherwise the update waits for A.
        s.Status(a.address, 8);
        // The success notice is the same for both images once A reports complete: a target that
        // was already up to date does not turn the result into a failure. The closing is checked
        // for 604 alone.
        if (id == 601) {
            EXPECT_EQ(s.Notices(), std::vector<tN2kUpdateSender::eNotice>{tN2kUpdateSender::eNotice::kSuccess});
        } else {
            EXPECT_EQ(s.Notices(), std::vector<tN2kUpdateSender::eNotice>{tN2kUpdateSender::eNotice::kSuccess});
            EXPECT_TRUE(s.sender.CloseNow());
        }
    }
}

TEST(N2kUpdateSender, WindowSizesAndBlockRequests)
{
    // The window halves with each code: 32 blocks shifted right by the code, from 32 at code 0
    // down to 1 at code 5. Codes 6 and 255 have no size, so nothing is queued and the row remains
    // in the ready state.
    struct tCase {
        uint8_t code;
        size_t queued;
    } cases[] = {{0, 32}, {1, 16}, {2, 8}, {3, 4}, {4, 2}, {5, 1}, {6, 0}, {255, 0}};
    for (const tCase& c : cases) {
        tSending s;
        s.Begin(604, {kSenderA});
        s.Status(kSenderA.address, 6, c.code);
        EXPECT_EQ(s.Queued(), c.queued) << "window code " << int{c.code};
        // A window the unit has no size for is no acknowledgement either.
        EXPECT_EQ(s.sender.Targets()[0]->state, c.queued > 0 ? tSoftwareUpdateRow::kWaiting : tSoftwareUpdateRow::kReady);
    }
    // A block request inside the image and 32 blocks is sent at once; one
    // past it is not.
    tSending s;
    s.Begin(604, {kSenderA});
    // The update request is pumped out and thrown away here, so what is taken from the bus later
    // comes from the block requests.
    s.Pump(30);
    (void)s.bus.Take();
    // The division gives 31, so the requested blocks are 5, 62 and 63. Blocks up to 62 are sent,
    // although 62 would start at byte 7936, well past the 4000 bytes of the image; 63 is refused.
    for (uint32_t block : {5u, 4000u / 128 + 31, 4000u / 128 + 32}) {
        const std::vector<uint8_t> r = tUpdateBus::Reply(1, block);
        s.sender.OnReply(kSenderA.address, 7, r.data());
    }
    s.Pump(30);
    const auto blocks = FastPackets(s.bus.Take(), 130818);
    ASSERT_EQ(blocks.size(), 2u);
    // Bytes 4 and 5 of a block message hold the block number, low byte first, and the image data
    // starts at byte 6. The offset into the image is the number times 128, so block 5 begins at
    // 640.
    EXPECT_EQ(blocks[0][4] | blocks[0][5] << 8, 5);
    EXPECT_EQ(blocks[1][4] | blocks[1][5] << 8, 62);
    // Block 5 holds image bytes 640..767.
    const std::vector<uint8_t> image = ToolImage(604);
    EXPECT_TRUE(std::equal(blocks[0].begin() + 6, blocks[0].end(), image.begin() + 640));
}

TEST(N2kUpdateSender, WithoutTargetsAReplyFromAnUnknownSourceSwitchesToOneBar)
{
    tSending s;
    s.Begin(604, {});
    // An empty target list is a valid start: the request still goes out, and the first reply
    // decides how progress is shown.
    EXPECT_TRUE(s.sender.Targets().empty());
    // A source the monitor never heard claim.
    s.Status(99, 6);
    // Address 99 can't be tied to a known device, so no row is made for it and one common bar is
    // used. With no target to wait for, its acknowledgement releases a full window at once, and
    // its completion alone ends the update with success.
    EXPECT_TRUE(s.sender.NoTargetMode());
    EXPECT_EQ(s.Queued(), 32u);
    s.Status(99, 8);
    EXPECT_EQ(s.Notices(), std::vector<tN2kUpdateSender::eNotice>{tN2kUpdateSender::eNotice::kSuccess});
    // A known device answering makes itself a target.
    tSending t;
    t.Begin(604, {});
    // This device claims after the update has begun and has a product that is not the image's. Its
    // reply makes it a target all the same, because a device that answers the request is taken as
    // one being updated.
    t.Add({75, 0, 484, "Temperature"});
    t.Status(75, 6);
    ASSERT_EQ(t.sender.Targets().size(), 1u);
    EXPECT_EQ(t.sender.Targets()[0]->sourceAddress, 75);
}

TEST(N2kUpdateSender, RepliesThatAreNotSevenBytesWithTheHeaderAreIgnored)
{
    tSending s;
    s.Begin(604, {kSenderA});
    std::vector<uint8_t> r = tUpdateBus::Reply(0, 6);
    // The buffer holds a complete, valid acknowledgement and only the stated length is wrong. The
    // second try has the right length and a wrong first byte. Had either been accepted, the single
    // target would have released 32 blocks and left the ready state.
    s.sender.OnReply(kSenderA.address, 6, r.data());
    r[0] = 0x42;
    s.sender.OnReply(kSenderA.address, 7, r.data());
    EXPECT_EQ(s.sender.Targets()[0]->state, tSoftwareUpdateRow::kReady);
    EXPECT_EQ(s.Queued(), 0u);
}

// ---- the rows ---------------------------------------------------------------------------

TEST(SoftwareUpdateRow, AFreshRowHoldsNothingAndItsBarStopsAtAHundred)
{
    const tSoftwareUpdateRow fresh;
    EXPECT_EQ(fresh.sourceAddress, 0);
    EXPECT_EQ(fresh.progress, 0);
    EXPECT_EQ(fresh.nextBlock, 0);
    EXPECT_EQ(fresh.deviceId, 0);
    EXPECT_EQ(fresh.lastHeard, 0u);
    EXPECT_EQ(fresh.state, tSoftwareUpdateRow::kReady);
    EXPECT_FALSE(fresh.bar);
    EXPECT_EQ(fresh.label.Length(), 0);
    EXPECT_EQ(fresh.status.Length(), 0);
    // The bar shows progress x 12800 / length, at most 100 (worked out by hand).
    struct tCase {
        int32_t progress;
        uint32_t length;
        int32_t percent;
    } cases[] = {
        {0, 4000, 0},
        {16, 4000, 51},                  // 204800 / 4000 = 51.2
        {31, 4000, 99},                  // 396800 / 4000 = 99.2
        {4000 / 128 + 1, 4000, 100},     // success on a 4000-byte image: 102.4 shown as 100
        {65535 + 1, 65535u * 128, 100},  // success on the largest image
        {7, 0, 0},                       // no image
        {-3, 4000, 0},
    };
    for (const tCase& c : cases) {
        // The percentage is cut to a whole number, not rounded. An empty image must give 0 instead
        // of a division by zero, and a negative progress is shown as 0. The largest case
        // multiplies to 65536 x 12800 = 838860800, which still fits a signed 32-bit number.
        tSoftwareUpdateRow row;
        row.progress = c.progress;
        EXPECT_EQ(row.Percent(c.length), c.percent) << c.progress << " of " << c.length;
    }
}

TEST(N2kUpdateSender, EveryRowHasItsDevicesNameABarOnItsLineAndAStatusText)
{
    std::vector<size_t> asked;
    // A local struct can't use the variables of the function around it, so the list is reached
    // through a pointer. The pointer has to be set before Begin, because the sender calls the
    // lambda for a bar as it creates rows. The lambda holds this, so the struct must not be moved
    // or copied.
    struct tBarSending : tUpdateBus {
        std::vector<size_t>* asked = nullptr;
        tN2kUpdateSender sender{monitor, &ManualNow, [this](size_t line) {
                                    asked->push_back(line);
                                    return tSharedRef<tControl>(
                                        tSharedRef<tBarControl>::New(tPlacement{0, 0, 318, 27}, tSharedRef<tView>()));
                                }};
    } s;
    s.asked = &asked;
    const tPeer late{72, 2, 1781, "Port Tank"};
    s.Add(kSenderA);
    s.Add(kSenderB);
    std::vector<uint8_t> image = ToolImage(604);
    tUpdateImageInfo info;
    ASSERT_EQ(CheckUpdateImage(image.data(), static_cast<uint32_t>(image.size()), info), eUpdateImageCheck::kOk);
    s.sender.Begin(image, info);
    s.sender.SendRequest();
    // A device that claims after the start joins with the first reply it
    // sends, and gets the next line's bar too.
    s.Add(late);
    const auto status = [&](uint8_t from, uint8_t code) {
        const std::vector<uint8_t> r = tUpdateBus::Reply(0, code);
        s.sender.OnReply(from, 7, r.data());
    };
    const auto block = [&](uint8_t from, uint32_t b) {
        const std::vector<uint8_t> r = tUpdateBus::Reply(1, b);
        s.sender.OnReply(from, 7, r.data());
    };
    // The late device becomes the third row through this reply; its claim alone did not add it.
    // Code 7 is a program request and puts the row in the waiting state, which the second step of
    // the table relies on.
    status(late.address, 7);
    // This refers to the sender's own list and is no copy, so the checks below see each change.
    // The rows must not be used after End, which empties it.
    const auto& rows = s.sender.Targets();
    ASSERT_EQ(rows.size(), 3u);
    // One bar was asked for per row, in line order, and the two earlier rows did not get a second
    // one when the late device joined.
    EXPECT_EQ(asked, (std::vector<size_t>{0, 1, 2}));
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(rows[i]->bar) << i;
    EXPECT_EQ(rows[0]->label, tString(kSenderA.model));
    EXPECT_EQ(rows[2]->label, tString(late.model));
    EXPECT_EQ(rows[2]->sourceAddress, late.address);
    EXPECT_NE(rows[2]->deviceId, rows[0]->deviceId);

    // Each row's status text follows its device's replies; a finished or
    // failed row keeps its text through later block requests, program
    // requests and readiness reports.
    struct tStep {
        // The steps build on one another and must stay in this order. A's acknowledgement leaves
        // it at acknowledged and not at waiting, because B is still ready and holds the window
        // back. The later steps for rows 2 and 1 send replies that would change a running row and
        // must not change a finished or failed one.
        size_t row;
        uint8_t kind;
        uint32_t value;
        const char* status;
        int32_t state;
    } steps[] = {
        {0, 0, 0, "Ready", tSoftwareUpdateRow::kReady},  // nothing yet from A
        {2, 0, 0, "Waiting", tSoftwareUpdateRow::kWaiting},  // from the program request above
        {2, 1, 3, "Receiving", tSoftwareUpdateRow::kWaiting},
        {0, 0, 6, "Receiving", tSoftwareUpdateRow::kAcknowledged},
        {2, 0, 8, "Complete", tSoftwareUpdateRow::kDone},
        {2, 1, 4, "Complete", tSoftwareUpdateRow::kDone},
        {2, 0, 7, "Complete", tSoftwareUpdateRow::kDone},
        {1, 0, 1, "Checksum Error", tSoftwareUpdateRow::kChecksumError},
        {1, 0, 6, "Checksum Error", tSoftwareUpdateRow::kChecksumError},
        {1, 0, 7, "Checksum Error", tSoftwareUpdateRow::kChecksumError},
        {1, 1, 9, "Checksum Error", tSoftwareUpdateRow::kChecksumError},
    };
    for (const tStep& st : steps) {
        // A step with kind 0 and value 0 sends nothing and just looks at the row. A status with
        // code 0 can't be tested through this table for that reason.
        if (st.value != 0 || st.kind != 0) {
            if (st.kind == 0) status(rows[st.row]->sourceAddress, static_cast<uint8_t>(st.value));
            else block(rows[st.row]->sourceAddress, st.value);
        }
        EXPECT_EQ(rows[st.row]->status, tString(st.status)) << st.row << " " << int{st.kind} << " " << st.value;
        EXPECT_EQ(rows[st.row]->state, st.state) << st.row << " " << int{st.kind} << " " << st.value;
    }
    // Completion sets the progress to one more than the number of full blocks, 32 for this image.
    // That works out at 102.4 and is shown as 100.
    EXPECT_EQ(rows[2]->Percent(static_cast<uint32_t>(image.size())), 100);
    // The update's end lets the rows and their bars go.
    s.sender.End();
    EXPECT_TRUE(s.sender.Targets().empty());
}

// ---- the receiver download --------------------------------------------------------------

namespace {

struct tLine {
    struct tWrite {
        int32_t baud;
        std::vector<uint8_t> bytes;
    };
    std::vector<tWrite> writes;
    int32_t baud = 0;
    int starts = 0;
    int closes = 0;
    int slept = 0;
    std::vector<bool> holds;
    tReceiverDownload* download = nullptr;
};
// The line functions capture nothing and find their record here. A test must assign a fresh tLine
// before it creates the download, or it would count the writes and holds of the one before.
tLine gLine;

tReceiverDownload::tIo LineIo()
{
    tReceiverDownload::tIo io;
    io.start = [](int port, int32_t baud, tSerialReceiveCallback, void*) {
        EXPECT_EQ(port, 1);
        ++gLine.starts;
        gLine.baud = baud;
        return true;
    };
    io.write = [](int, const void* bytes, int32_t n) {
        const auto* b = static_cast<const uint8_t*>(bytes);
        gLine.writes.push_back({gLine.baud, std::vector<uint8_t>(b, b + n)});
        return true;
    };
    io.setBaud = [](int, int32_t baud) { gLine.baud = baud; };
    io.close = [](int) { ++gLine.closes; };
    // Sleeping adds to a total and does not move gNow, so the test runs without delay and
    // time-outs depend on the test's own changes to the clock.
    io.sleep = [](int32_t ms) { gLine.slept += ms; };
    io.now = &ManualNow;
    io.serverHold = [](bool on) { gLine.holds.push_back(on); };
    return io;
}

// Plays the receiver's one-byte answer by calling the receive callback directly. The download
// travels as the context pointer, so gLine.download must be set first. The buffer has the full
// serial buffer size although just one byte is valid. The tests call Step afterwards to see the
// effect.
void Answer(uint8_t byte)
{
    auto buffer = tSharedRef<unsigned char>::NewArray(kSerialBufferSize);
    buffer.Get()[0] = byte;
    tReceiverDownload::Receive(buffer, 1, gLine.download);
}

// The chunks written after the length: "$$$$?", bytes, u16 sum.
struct tChunk {
    std::vector<uint8_t> data;
    uint16_t sum;
};
std::vector<tChunk> Chunks()
{
    std::vector<tChunk> out;
    // The first two writes are the loader and the length. The length message also starts with
    // "$$$$?" and would pass for a chunk, so the search begins after it. Five marker bytes and two
    // for the sum make 7, the size of an empty chunk; the one-byte polls are shorter and drop out.
    for (size_t i = 2; i < gLine.writes.size(); ++i) {
        const std::vector<uint8_t>& w = gLine.writes[i].bytes;
        if (w.size() < 7 || std::string(w.begin(), w.begin() + 5) != "$$$$?") continue;
        out.push_back({std::vector<uint8_t>(w.begin() + 5, w.end() - 2),
                       static_cast<uint16_t>(w[w.size() - 2] | w[w.size() - 1] << 8)});
    }
    return out;
}

}  // namespace

// The rows keep their status in English; the page shows it in the user's
// language from the text catalogue, as it does the reception's texts.
TEST(N2kUpdateSender, RowStatusesShowInTheUsersLanguage)
{
    struct tCase {
        const char* status;
        int32_t language;
        const char* shown;  // narrow text with font-page markers
    };
    // The accented letters are octal escapes, which end after three digits. A hexadecimal escape
    // would take the f that follows the \374 in the German text as another digit. A text missing
    // from the catalogue comes back unchanged, and so does any row text in language 0.
    const tCase cases[] = {
        {"Ready", 2, "Bereit"},
        {"Waiting", 2, "Warten"},
        {"Receiving", 9, "Ontvangen"},
        {"Complete", 2, "Fertig"},
        {"Checksum Error", 2, "Pr\374fsummenfehler"},
        {"Code up to date", 1, "Code \340 jour"},
        {"Not Responding", 1, "Ne r\351pond pas"},
        {"Ready", 7, "|1|Dptpc"},
        {"Waiting", 0, "Waiting"},
        {"no status of a row", 2, "no status of a row"},
    };
    for (const tCase& c : cases) {
        EXPECT_EQ(SoftwareUpdateStatusText(tString(c.status), c.language), tString(c.shown))
            << c.status << " in " << c.language;
    }
    // Language 0 is skipped because it shows the English text itself and needs no entry.
    for (int32_t language = 1; language < kLanguageTextSlots; ++language) {
        EXPECT_NE(CatalogueText("Receiving User Data.", nullptr, language), nullptr) << language;
    }
}

TEST(ReceiverDownload, SendsTheLoaderThenTheImageInChunksAcknowledgedByY)
{
    // The lengths lie around the chunk limit of 65536 bytes. One byte more needs a second chunk,
    // an exact fit is not followed by an empty one, and an empty image still sends one chunk
    // without data.
    struct tCase {
        size_t length;
        std::vector<size_t> chunks;
    } cases[] = {{65537, {65536, 1}}, {65536, {65536}}, {0, {0}}};
    const std::vector<uint8_t> loader = {9, 8, 7, 6, 5};
    for (const tCase& c : cases) {
        gLine = tLine{};
        gNow = 5000;
        tReceiverDownload d(LineIo());
        gLine.download = &d;
        std::vector<uint8_t> image(c.length);
        // A plain i * 13 would repeat after 256 bytes, and a chunk taken from an offset wrong by a
        // multiple of 256 could pass unnoticed. Adding i / 256 shifts the values by one from one
        // page to the next.
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + i / 256);
        ASSERT_EQ(d.Start(loader, image), tReceiverDownload::eRefusal::kNone);
        // Start itself sends three things: the loader, the length and the first chunk. The loop
        // below therefore begins with an answer and not with a send.
        ASSERT_GE(gLine.writes.size(), 3u);
        // 'S', 0, big-endian loader length, the loader, four zeros at 38400.
        EXPECT_EQ(gLine.writes[0].baud, 38400);
        EXPECT_EQ(gLine.writes[0].bytes, (std::vector<uint8_t>{'S', 0, 0, 0, 0, 5, 9, 8, 7, 6, 5, 0, 0, 0, 0}));
        // "$$$$?" and the little-endian image length at 115200, after 1000 ms.
        EXPECT_EQ(gLine.writes[1].baud, 115200);
        // The length takes four bytes, low byte first: 65537 is sent as 01 00 01 00. The test
        // lengths are all below 2^24, so the highest byte is fixed at 0.
        EXPECT_EQ(gLine.writes[1].bytes, (std::vector<uint8_t>{'$', '$', '$', '$', '?', static_cast<uint8_t>(c.length),
                                                               static_cast<uint8_t>(c.length >> 8),
                                                               static_cast<uint8_t>(c.length >> 16), 0}));
        EXPECT_EQ(gLine.slept, 1000);
        EXPECT_EQ(gLine.holds, std::vector<bool>{true});
        for (size_t k = 0; k < c.chunks.size(); ++k) {
            gNow += 3;
            // Without an answer the download keeps running and sends no further chunk. After a 'Y'
            // the next Step either sends the following chunk or, after the last one, reports that
            // it is done.
            EXPECT_EQ(d.Step(), tReceiverDownload::eStep::kRunning);
            Answer('Y');
            const auto step = d.Step();
            EXPECT_EQ(step, k + 1 == c.chunks.size() ? tReceiverDownload::eStep::kDone : tReceiverDownload::eStep::kRunning);
        }
        const std::vector<tChunk> chunks = Chunks();
        ASSERT_EQ(chunks.size(), c.chunks.size()) << c.length;
        size_t at = 0;
        for (size_t k = 0; k < chunks.size(); ++k) {
            EXPECT_EQ(chunks[k].data.size(), c.chunks[k]);
            EXPECT_TRUE(std::equal(chunks[k].data.begin(), chunks[k].data.end(), image.begin() + static_cast<long>(at)));
            const uint32_t sum = std::accumulate(chunks[k].data.begin(), chunks[k].data.end(), 0u);
            // The sum is kept to 16 bits. The bytes of a full 65536-byte chunk of this pattern add
            // up to 8355840, which leaves 32768.
            EXPECT_EQ(chunks[k].sum, static_cast<uint16_t>(sum));
            at += chunks[k].data.size();
        }
        // Done: the line goes back to the SerialServer and the holds clear.
        EXPECT_FALSE(d.Running());
        EXPECT_EQ(gLine.holds, (std::vector<bool>{true, false}));
        EXPECT_EQ(gLine.closes, 2);
    }
}

TEST(ReceiverDownload, AnyOtherAnswerResendsAndTwentySecondsOfSilenceEndIt)
{
    gLine = tLine{};
    gNow = 100;
    tReceiverDownload d(LineIo());
    gLine.download = &d;
    // 300 bytes fit in one chunk, so a second chunk on the line can only be the same one sent
    // again.
    const std::vector<uint8_t> image(300, 0x5A);
    ASSERT_EQ(d.Start({1}, image), tReceiverDownload::eRefusal::kNone);
    Answer('N');
    EXPECT_EQ(d.Step(), tReceiverDownload::eStep::kRunning);
    std::vector<tChunk> chunks = Chunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].data, chunks[1].data);
    // Polls of one zero byte while waiting, one per clock step.
    const size_t before = gLine.writes.size();
    // The clock goes from 100 to 101 and two steps follow at the same time. The first writes a
    // poll and the second must not, which keeps a fast caller from flooding the line.
    gNow += 1;
    EXPECT_EQ(d.Step(), tReceiverDownload::eStep::kRunning);
    EXPECT_EQ(d.Step(), tReceiverDownload::eStep::kRunning);
    ASSERT_EQ(gLine.writes.size(), before + 1);
    EXPECT_EQ(gLine.writes.back().bytes, std::vector<uint8_t>{0});
    // The silence counts from 100, where the chunk was last sent. At 20100 exactly 20000 ms have
    // passed and the download still runs; at 20101 it times out and releases the hold.
    gNow += 20000 - 1;
    EXPECT_EQ(d.Step(), tReceiverDownload::eStep::kRunning);
    gNow += 1;
    EXPECT_EQ(d.Step(), tReceiverDownload::eStep::kTimedOut);
    EXPECT_EQ(gLine.holds, (std::vector<bool>{true, false}));
}

TEST(ReceiverDownload, ARefusedPairLeavesLineHoldsAndReceiverUntouched)
{
    struct tCase {
        std::vector<uint8_t> loader;
        size_t image;
        tReceiverDownload::eRefusal refusal;
    } cases[] = {
        {{}, 10, tReceiverDownload::eRefusal::kNoLoader},
        {std::vector<uint8_t>(tReceiverDownload::kMaxLoaderBytes + 1), 10, tReceiverDownload::eRefusal::kLoaderTooLarge},
        {{1}, tReceiverDownload::kMaxImageBytes + 1, tReceiverDownload::eRefusal::kImageTooLarge},
    };
    for (const tCase& c : cases) {
        gLine = tLine{};
        tReceiverDownload d(LineIo());
        EXPECT_EQ(d.Start(c.loader, std::vector<uint8_t>(c.image)), c.refusal);
        EXPECT_TRUE(gLine.writes.empty());
        EXPECT_TRUE(gLine.holds.empty());
        EXPECT_EQ(gLine.starts + gLine.closes, 0);
    }
    // Closing the page mid-transfer gives the line back as well.
    gLine = tLine{};
    {
        // The inner block ends the download's life before the holds are checked. No Step runs and
        // no answer comes, so the destructor alone has to release the hold.
        tReceiverDownload d(LineIo());
        ASSERT_EQ(d.Start({1}, std::vector<uint8_t>(10)), tReceiverDownload::eRefusal::kNone);
    }
    EXPECT_EQ(gLine.holds, (std::vector<bool>{true, false}));
}

// ---- configuration messages -----------------------------------------------------------

TEST(N2kDeviceConfiguration, TankSizesInTenthsOfALitre)
{
    struct tCase {
        // The factor is the number of user units in a gallon: 1 for gallons, 3.785411784 for
        // litres. Dividing by it gives gallons, which are then turned into tenths of a litre.
        double size;
        double factor;
        uint32_t tenths;
    } cases[] = {
        {50.0, 1.0, 1892},          // 50 gal: 1892.7, fraction dropped
        {50.0, 3.785411784, 500},   // 50 L
        {0.0, 1.0, 0},
    };
    for (const tCase& c : cases) EXPECT_EQ(N2kConfigTankTenths(c.size, c.factor), c.tenths) << c.size;
    // The bus configuration rounds: a 10-gallon tank is 378.54 tenths.
    EXPECT_EQ(BusTankTenths(10.0), 379);
    // An empty tank size is sent as 0xFFFF here, while N2kConfigTankTenths returns 0 for it. The
    // two functions can't be swapped for one another.
    EXPECT_EQ(BusTankTenths(0.0), 0xFFFF);
}

TEST(N2kDeviceConfiguration, DisableWaasFromSoftware173)
{
    // The parts of the version are compared as numbers, so 1.10.1 is newer than 1.7.3 although it
    // sorts before it as text. A missing third part doesn't stop 2.0 from passing, but 1.7 falls
    // short of 1.7.3, and an empty version is refused.
    struct tCase {
        const char* version;
        bool settable;
    } cases[] = {{"1.7.2", false}, {"1.7.3", true}, {"1.8.0", true}, {"2.0", true}, {"1.10.1", true}, {"", false},
                 {"1.7", false}};
    for (const tCase& c : cases) EXPECT_EQ(N2kWaasSettable(tString(c.version)), c.settable) << c.version;
}

TEST(N2kDeviceConfiguration, EachProductsInstanceAndRestoreMessages)
{
    // The bytes start after the two header bytes. In most rows the first is 0 for setting the
    // instance and 2 for a restore, followed by the arguments 40 and 9 in that order. Product 8591
    // has no such leading byte.
    struct tCase {
        uint16_t product;
        bool restore;
        uint32_t pgn;
        std::vector<uint8_t> bytes;  // from byte 2
    } cases[] = {
        {484, false, 65287, {0, 40, 9, 0xFF}},
        {484, true, 65287, {2, 40, 9, 0xFF}},
        {1781, false, 130836, {0, 40, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 127, 127}},
        {3919, false, 65290, {0, 40, 9, 0xFF, 0x7F, 0xFF}},
        {4088, true, 130831, {2, 40, 9, 127, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {5868, false, 130837, {0, 40, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {7159, false, 65289, {0, 40, 9, 0xFF}},
        {8591, false, 65293, {40, 9}},
    };
    for (const tCase& c : cases) {
        tUpdateBus b;
        (void)b.bus.Take();
        const int16_t rc = c.restore ? N2kConfigSendRestore(b.unit.Stack(), c.product, 40, 9)
                                     : N2kConfigSendInstance(b.unit.Stack(), c.product, 40, 9);
        ASSERT_EQ(rc, kN2kOk) << c.product;
        b.Pump(20);
        std::vector<std::vector<uint8_t>> sent;
        for (const tCanWireFrame& f : b.bus.Take()) {
            if (PgnOf(f) == c.pgn) sent.push_back(std::vector<uint8_t>(f.data, f.data + f.length));
        }
        std::vector<uint8_t> data;
        // These three messages are longer than one CAN frame and arrive in pieces. Take has
        // already emptied the bus, so the frames must be put together from the copies in sent.
        if (c.pgn == 130836 || c.pgn == 130837 || c.pgn == 130831) {
            // Fast packets: reassemble from what was taken above.
            std::vector<tCanWireFrame> frames;
            for (const auto& s : sent) {
                tCanWireFrame f;
                // FastPackets picks frames by their PGN, which lies above the source address byte
                // in the CAN id. Shifting by 8 rebuilds enough of the id for that, with source and
                // priority left at 0.
                f.id = c.pgn << 8;
                f.length = static_cast<uint8_t>(s.size());
                std::copy(s.begin(), s.end(), f.data);
                frames.push_back(f);
            }
            const auto packets = FastPackets(frames, c.pgn);
            ASSERT_EQ(packets.size(), 1u) << c.product;
            data = packets[0];
        } else {
            ASSERT_EQ(sent.size(), 1u) << c.product;
            data = sent[0];
        }
        // Longer data is accepted, as the table lists the bytes that matter and a frame may carry
        // more after them.
        ASSERT_GE(data.size(), 2 + c.bytes.size()) << c.product;
        EXPECT_EQ(data[0], 0x41);
        EXPECT_EQ(data[1], 0x87);
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), data.begin() + 2))
            << c.product << (c.restore ? " restore" : " instance");
    }
}

// ---- the device status pop-up -------------------------------------------------------

namespace {
std::vector<tPopupOptions> gOpened;
}

TEST(N2kDeviceList, AConfiguringDeviceOpensTheStatusPopupEvenWhenNotListed)
{
    tN2kDeviceList list;
    tN2kDeviceList::tHooks hooks;
    hooks.openStatus = [](const tPopupOptions& o) { gOpened.push_back(o); };
    list.SetHooks(hooks);
    list.SetReady(true);
    tDeviceInfo d;
    d.source = tDataSourceId{0x1234, 40};
    list.Update(d);
    // The list is global and the device's first entry might have added to it, so it is cleared
    // here and what is counted below comes from the state changes.
    gOpened.clear();
    list.SetStateById(tDataSourceId{0x1234, 40}, kDeviceCalibrating);
    EXPECT_TRUE(gOpened.empty());
    list.SetStateById(tDataSourceId{0x1234, 40}, kDeviceConfiguring);
    // This id was never given to Update. The pop-up must open for it all the same, so opening
    // can't depend on finding the device in the list.
    list.SetStateById(tDataSourceId{0x999, 41}, kDeviceConfiguring);
    ASSERT_EQ(gOpened.size(), 2u);
    EXPECT_EQ(list.At(0).listValue, kDeviceConfiguring);
    // The first two options carry the two parts of the device's id, which lets the pop-up name a
    // device that has no row in the list.
    EXPECT_EQ(gOpened[0].first, 0x1234);
    EXPECT_EQ(gOpened[0].second, 40);
    EXPECT_EQ(gOpened[0].third, 103);
    EXPECT_EQ(gOpened[0].fourth, 0);
    EXPECT_EQ(gOpened[1].first, 0x999);
}
