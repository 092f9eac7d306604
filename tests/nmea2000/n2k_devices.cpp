// The device list and the bus monitor: devices learnt from claims and
// product information, look-ups by source, the presence timeline, the stream
// form of the list, and the GPS source chosen by PDOP.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "sonar/sonar_message_handler.h"
#include "foundation/streams.h"
#include "n2k_bus_fixture.h"
#include "nmea2000/n2k_bus_monitor.h"
#include "dataitems/n2k_device_list.h"
#include "nmea2000/n2k_product_table.h"
#include "host/can_port.h"

using namespace n2ktest;

namespace {

// Fake clock in milliseconds, shared by the tests of the process. Nothing resets it between tests,
// so a test that depends on the time must set it first, as PresenceTimeline does.
uint32_t gNow = 100000;
uint32_t Now()
{
    return gNow;
}
// Addresses the list asked to ping, in call order. ReadyList does not empty it, so a test that
// counts pings has to clear it itself.
std::vector<uint8_t> gPinged;

// The hooks reach only globals and capture nothing, so the list can be returned by value without a
// hook pointing back into this function.
tN2kDeviceList ReadyList()
{
    tN2kDeviceList list;
    tN2kDeviceList::tHooks hooks;
    hooks.now = &Now;
    hooks.ping = [](uint8_t address) { gPinged.push_back(address); };
    list.SetHooks(hooks);
    // Without this call every look-up answers kFindNone, whatever the list holds; LookUps checks
    // that with a second list.
    list.SetReady(true);
    return list;
}

// Builds an entry with just an identity and, if given, a product code. A product of 0 stands for
// no known product.
tDeviceInfo Device(int32_t id, uint8_t address, uint16_t product = 0)
{
    tDeviceInfo d;
    d.source = tDataSourceId{id, address};
    d.productCode = product;
    return d;
}

}  // namespace

// Entries are matched by source id. A result code tells how the entry was found, and the index is
// written in the failing cases too.
TEST(N2kDeviceList, LookUps)
{
    tN2kDeviceList list = ReadyList();
    list.Update(Device(1000, 30));
    list.Update(Device(2000, 40, 8591));
    int32_t index = 0;
    // Nothing is found for the empty source, and nothing before ready.
    EXPECT_EQ(list.Find(tDataSourceId{-1, 255}, &index), kFindNone);
    // The index is overwritten with 255 here, although it went in as 0, so callers must look at
    // the result code before using it as a position.
    EXPECT_EQ(index, 255);
    tN2kDeviceList notReady;
    notReady.Update(Device(1000, 30));
    EXPECT_EQ(notReady.Find(tDataSourceId{1000, 30}, &index), kFindNone);

    // The first look-up has to search. It leaves a memo behind, so the same question two lines
    // further on is answered as kFindFast.
    EXPECT_EQ(list.Find(tDataSourceId{2000, 40}, &index), kFindSearched);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(list.Find(tDataSourceId{2000, 40}, &index), kFindFast);  // memo
    // Address 40 is in the list but belongs to id 2000, so a matching address alone is not a hit.
    // The index then comes back as 2, the number of entries, one past the last.
    EXPECT_EQ(list.Find(tDataSourceId{3000, 40}, &index), kFindMissing);
    EXPECT_EQ(index, 2);
    // A miss gives a default record with id -1 rather than a null, so callers test the id.
    EXPECT_EQ(list.FindOrDefault(tDataSourceId{3000, 1}).source.sourceId, -1);
    EXPECT_EQ(list.CountProduct(8591), 1);
    EXPECT_TRUE(list.HasProductAt(8591, 40));
    // The ordinal counts from 0 among the devices with that product. Number 1 is already past the
    // single match and gives the default record.
    EXPECT_EQ(list.NthWithProduct(8591, 0).source.sourceId, 2000);
    EXPECT_EQ(list.NthWithProduct(8591, 1).source.sourceId, -1);
}

// The id stays with a device when it claims a new address, so a look-up with the new address must
// still reach the old entry. Storing that address is a separate step, done by CacheAddress.
TEST(N2kDeviceList, DeviceThatMovesIsFoundById)
{
    tN2kDeviceList list = ReadyList();
    list.Update(Device(1000, 30));
    list.Update(Device(2000, 40));
    int32_t index = 0;
    // Id 1000 is listed at address 30 but asked for at 31. The search goes by the id and still
    // finds entry 0.
    EXPECT_EQ(list.Find(tDataSourceId{1000, 31}, &index), kFindSearched);
    EXPECT_EQ(list.At(0).source.address, 30);  // not changed by a search
    // Writes address 31 into entry 0, after which a look-up with the new address no longer needs
    // the search.
    list.CacheAddress(tDataSourceId{1000, 31}, 0);
    EXPECT_EQ(list.Find(tDataSourceId{2000, 40}, &index), kFindSearched);  // moves the memo away
    // The last look-up was for device 2000, so this fast answer cannot come from the memo of the
    // previous result. It rests on the address stored by CacheAddress.
    EXPECT_EQ(list.Find(tDataSourceId{1000, 31}, &index), kFindFast);
    EXPECT_EQ(list.At(0).source.address, 31);
}

// Drives one silent device through its states with the fake clock: unknown after 3 s, pinged after
// 6 s, still waiting after 9 s, not responding after 12 s and removed after 15 s.
TEST(N2kDeviceList, PresenceTimeline)
{
    tN2kDeviceList list = ReadyList();
    gPinged.clear();
    gNow = 100000;
    list.Update(Device(1000, 30));
    list.Update(Device(0, 0));  // the unit itself: never expires
    // What one check must leave behind. The ping count is a running total, so the repeated 1 means
    // that no second ping is sent while the first is unanswered.
    struct tStep {
        uint32_t at;
        int32_t state;   // -1: removed
        size_t pings;
    };
    // Silent from 100 s on; checks every 3 s.
    const tStep steps[] = {
        {103000, kDeviceUnknown, 0},
        {106000, kDevicePinging, 1},
        {109000, kDevicePinging, 1},
        {112000, kDeviceNotResponding, 1},
        {115000, -1, 1},
    };
    // The steps build on each other: each check continues from the state the previous one left, so
    // rows cannot be reordered or run alone.
    for (const tStep& s : steps) {
        SCOPED_TRACE(s.at);
        gNow = s.at;
        list.ExpireSilent(false);
        int32_t index = 0;
        const int32_t found = list.Find(tDataSourceId{1000, 30}, &index);
        if (s.state < 0) {
            EXPECT_EQ(found, kFindMissing);
        } else {
            // Either kind of hit will do, fast or searched, because this test is not about the
            // memo. The comparison relies on the found results being ordered at or below
            // kFindSearched. It is an ASSERT because the next line uses the index.
            ASSERT_LE(found, kFindSearched);
            EXPECT_EQ(list.At(index).listValue, s.state);
        }
        EXPECT_EQ(gPinged.size(), s.pings);
    }
    // What is left is the entry with id 0 and address 0, which had been silent for the same 15 s.
    EXPECT_EQ(list.Count(), 1);
    // With the hold on, a silent device is only renewed.
    list.Update(Device(5, 9));
    gNow += 5000;
    list.ExpireSilent(true);
    // The unit's own entry keeps position 0, so the device added after the timeline is at position
    // 1.
    EXPECT_EQ(list.At(1).listValue, kDeviceUnknown);
    // The hold moves lastHeard up to the present instead of advancing the state, so the silence is
    // counted afresh from here.
    EXPECT_EQ(list.At(1).lastHeard, gNow);
}

// Two of the five entries are placeholders that the writer leaves out. The leading count must be
// 3, the entries written, and not the 5 updates; otherwise a reader would run past the end.
TEST(N2kDeviceList, StreamFormCountsWhatItWrites)
{
    tN2kDeviceList list = ReadyList();
    list.Update(Device(1000, 30));
    list.Update(Device(-1, 255));  // skipped
    list.Update(Device(2000, 40));
    list.Update(Device(0, 0));     // skipped
    list.Update(Device(3000, 50));
    list.SetName(tDataSourceId{2000, 40}, tString("Port tank"));
    list.SetNamed(tDataSourceId{2000, 40}, 1);
    tMemoryStream stream;
    WriteDeviceList(stream, list);
    // A reader of its own for the leading count, so that the full read below starts again at the
    // first byte.
    tMemoryStream in;
    in.SetBuffer(stream.Data(), stream.WritePosition());
    int32_t count = 0;
    in.ReadI32(count);
    EXPECT_EQ(count, 3);

    tMemoryStream again;
    again.SetBuffer(stream.Data(), stream.WritePosition());
    // Moving the clock before reading shows where lastHeard comes from: the reader stamps the
    // entries with the time of loading, not with the time at which they were written.
    gNow = 555000;
    tN2kDeviceList back = ReadyList();
    ASSERT_TRUE(ReadDeviceList(again, back));
    ASSERT_EQ(back.Count(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(back.At(i).lastHeard, gNow);
    // No name was ever set for this device, and it comes back with the placeholder text instead of
    // an empty string.
    EXPECT_EQ(back.At(0).name, tString("Unknown Device"));
    EXPECT_EQ(back.At(1).name, tString("Port tank"));
    // flags[1] is the mark set by SetNamed, and it survives the round trip together with the name.
    EXPECT_EQ(back.At(1).flags[1], 1);
}

// Counts come from stored data, so the reader has to check them before it loops or allocates. A
// refused stream must leave the target list empty, not partly filled.
TEST(N2kDeviceList, StreamReaderRefusesBadCounts)
{
    struct tCase {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Numbers are little-endian. The first case is a 32-bit count of -1. The second announces 16
    // entries with four bytes behind it. The third announces one entry and gets as far as a 16-bit
    // count of -1.
    const tCase cases[] = {
        {"negative entry count", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"count beyond the data", {0x10, 0, 0, 0, 1, 0, 0, 0}},
        {"negative value count", {1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0xFF}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases are const, so the stream is given a private copy that lives until the end of
        // the pass.
        std::vector<uint8_t> bytes = c.bytes;
        tMemoryStream stream;
        stream.SetBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        tN2kDeviceList back = ReadyList();
        EXPECT_FALSE(ReadDeviceList(stream, back));
        EXPECT_EQ(back.Count(), 0);
    }
}

// --- Bus monitor ---------------------------------------------------------

namespace {

// The dispatch handler has no context argument, so it finds the monitor through this global. The
// constructor of tMonitored sets it, which means that one tMonitored at a time can receive
// messages through Pump.
tN2kBusMonitor* gMonitor = nullptr;
void MonitorHandler(uint32_t pgn, uint8_t source, uint8_t own, uint16_t length, const uint8_t* data)
{
    gMonitor->OnMessage(pgn, source, own, length, data);
}

// Stands in for the unit's setting of the GPS source. The monitor reads and writes it through the
// hooks, and the constructor of tMonitored puts it back to the default.
tDataSourceId gGpsSource;
tDataSourceId GpsSource()
{
    return gGpsSource;
}

// A monitored unit and a second unit on one simulated bus. The order of the members matters: the
// units need the bus and the monitor needs the unit's stack, and destruction runs the other way
// round.
struct tMonitored {
    tBus bus;
    tUnit unit{bus, 21};
    tUnit other{bus, 22};
    tN2kBusMonitor monitor{unit.Stack()};
    tMonitored()
    {
        gMonitor = &monitor;
        gGpsSource = tDataSourceId{};
        tN2kBusMonitor::tHooks hooks;
        // GPS selection is switched on for this fixture. A test that calls SetHooks again replaces
        // the whole set, and this hook goes with it.
        hooks.autoGpsSelection = [] { return true; };
        hooks.gpsSource = &GpsSource;
        hooks.setGpsSource = [](const tDataSourceId& s) { gGpsSource = s; };
        monitor.SetHooks(hooks);
        // The stacks start first; the monitor when its task is up.
        Steps(60, unit, other);
        // The monitor starts with an empty list, so the devices a test finds later were learnt
        // from messages.
        monitor.Start(tN2kDeviceList{});
    }
    // Runs n periodic steps. One step stands for 5 ms, as 600 of them make the 3 s of the GPS
    // module count. Waits are often one step longer than the period, such as 201 for one second,
    // so that the countdown is sure to run out.
    void Pump(int n)
    {
        for (int i = 0; i < n; ++i) {
            // Received messages go to the monitor before its step, so the step already works with
            // what arrived in the previous round.
            unit.Stack().DispatchReceived(&MonitorHandler);
            monitor.Step();
            // The second unit has no application behind it, hence no handler. It must still be
            // dispatched, or its stack would not answer the monitor's poll for product
            // information.
            other.Stack().DispatchReceived(nullptr);
            unit.Stack().Tick();
            other.Stack().Tick();
        }
    }
};

}  // namespace

TEST(N2kBusMonitor, LearnsTheOtherUnitFromItsClaimAndProductInformation)
{
    tMonitored m;
    m.Pump(200);
    tN2kDeviceList& list = m.monitor.DeviceList();
    ASSERT_EQ(list.Count(), 1);
    const tDeviceInfo& d = list.At(0);
    // The source id is the low 32 bits of the 64-bit NAME. It is a signed number, so both sides
    // are cast to unsigned before they are compared.
    EXPECT_EQ(static_cast<uint32_t>(d.source.sourceId), static_cast<uint32_t>(m.other.Stack().Name()));
    EXPECT_EQ(d.source.address, m.other.Address());
    EXPECT_EQ(d.listValue, kDeviceOk);
    EXPECT_EQ(d.deviceInstance, 9);
    // The product information answered the monitor's poll; the unit's own
    // product code is not in the product table, so none is kept.
    EXPECT_EQ(d.productCode, 0);
    EXPECT_EQ(d.flags[0], 0);
    EXPECT_EQ(d.name, tString("unitsim"));
    // A device stays on the poll list until its product information has come; an empty list shows
    // that the question was asked and settled.
    EXPECT_TRUE(m.monitor.PollList().empty());
}

// A NAME is known only from an address claim. Address 77 has not claimed, so its product
// information has no entry to go to and must not create one.
TEST(N2kBusMonitor, ProductInformationFromAnUnknownSourceChangesNoEntry)
{
    tMonitored m;
    m.Pump(60);
    std::vector<uint8_t> info(134, 0);
    info[2] = 0x4F;
    info[3] = 0x21;
    // Handed straight to the monitor, past the bus, which lets a test use a sender that no
    // simulated unit stands for.
    m.monitor.OnMessage(126996, 77, m.unit.Address(), static_cast<uint16_t>(info.size()), info.data());
    int32_t index = 0;
    EXPECT_EQ(m.monitor.DeviceList().Find(tDataSourceId{12345, 77}, &index), kFindMissing);
    // A short product information reads only what it holds.
    m.monitor.OnMessage(126996, m.other.Address(), m.unit.Address(), 6, info.data());
}

// With two GPS modules present the source with the smaller PDOP wins. The best value so far is
// kept between messages, so the outcome depends on their order.
TEST(N2kBusMonitor, GpsSourceByPdop)
{
    tMonitored m;
    m.Pump(1);
    const uint8_t own = m.unit.Address();
    // Two GPS modules, claimed at 40 and 41.
    for (uint8_t a : {uint8_t{40}, uint8_t{41}}) {
        // Each module gets its own NAME, 0x1028 and 0x1029, and so its own source id. With one
        // NAME for both, the second claim would look like the first device moving.
        std::vector<uint8_t> name = NameBytes(0x1000 + a);
        m.monitor.OnMessage(60928, a, own, 8, name.data());
        std::vector<uint8_t> info(134, 0);
        info[0] = 0x41;
        info[1] = 0x87;
        info[2] = 0xF4;  // image 500: the GPS module, product 8591
        info[3] = 0x01;
        m.monitor.OnMessage(130817, a, own, 134, info.data());
    }
    m.Pump(601);  // the module count is taken every 3 s
    ASSERT_EQ(m.monitor.GpsModuleCount(), 2);
    // Sends a GNSS position message in which only the PDOP is filled in, little-endian in bytes 36
    // and 37. For 300, or 0x012C, these are 0x2C and 0x01. The 0xFF elsewhere means not available.
    auto gnss = [&](uint8_t source, int16_t pdop) {
        std::vector<uint8_t> d(43, 0xFF);
        d[36] = static_cast<uint8_t>(pdop);
        d[37] = static_cast<uint8_t>(pdop >> 8);
        m.monitor.OnMessage(129029, source, own, static_cast<uint16_t>(d.size()), d.data());
    };
    struct tStep {
        uint8_t source;
        int16_t pdop;
        uint8_t chosen;
    };
    const tStep steps[] = {
        {40, 250, 40},  // first heard: becomes the source, its PDOP the best
        {41, 300, 40},  // worse: no change
        {41, 0, 40},    // zero: not a PDOP
        {41, 120, 41},  // better: switch
        {40, 200, 41},
    };
    // The last step brings 200 from address 40: better than that module's earlier 250, but worse
    // than the 120 that now counts, so the source stays at 41.
    for (const tStep& s : steps) {
        gnss(s.source, s.pdop);
        EXPECT_EQ(gGpsSource.address, s.chosen);
    }
}

// --- The unit's own update over the bus -------------------------------------

namespace {

// The update images written by tools/n2k/make_image.py (header checksum by
// Python's sum over the program).
std::vector<uint8_t> LoadImage(uint32_t n)
{
    std::string path = UNITSIM_SOURCE_DIR;
    path.append("/tests/nmea2000/data/image_");
    path.append(std::to_string(n));
    path.append(".bin");
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this a variable definition; without
    // them the line could be read as a function declaration.
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_EQ(image.size(), n) << path;
    // If the file is missing or short, the image is filled up with zeros, so the callers can index
    // it and the test fails instead of reading outside the vector.
    image.resize(n);
    return image;
}

// Takes the checksum from bytes 4 and 5 of the image header, low byte first; it does not compute
// one. Bytes 0x34 0x12 give 0x1234.
uint16_t Checksum(const std::vector<uint8_t>& image)
{
    return static_cast<uint16_t>(image[4] | image[5] << 8);
}

// The statuses (kind 0) the unit sent, in order.
std::vector<uint32_t> Statuses(const std::vector<tCanWireFrame>& frames, std::vector<uint32_t>* requests = nullptr)
{
    std::vector<uint32_t> out;
    for (const tCanWireFrame& f : frames) {
        // The filter goes by PGN, not by sender, so a test must drain the bus first if older
        // frames with this PGN could still be queued.
        if (PgnOf(f) != 130820) continue;
        // Bytes 3 to 6 hold the value, little-endian. The top byte is widened to unsigned before
        // the shift, since shifting an int by 24 could reach the sign bit.
        const uint32_t value = f.data[3] | f.data[4] << 8 | f.data[5] << 16 | static_cast<uint32_t>(f.data[6]) << 24;
        if (f.data[2] == 0) out.push_back(value);
        else if (requests != nullptr) requests->push_back(value);
    }
    return out;
}

}  // namespace

// An image travels in windows of 32 blocks of 128 bytes, 4096 bytes each. An image of 4000 bytes
// ends within the first window, while one of exactly 4096 bytes needs a second that holds nothing
// but padding.
TEST(N2kOwnUpdate, ImagesWindowByWindow)
{
    struct tCase {
        const char* what;
        uint32_t length;
        int checksumDelta;
        uint32_t windows;
        std::vector<uint32_t> statuses;
    };
    // The expected statuses are one 6 for each window, then 8 when the image is accepted or 1 when
    // the checksum does not match.
    const tCase cases[] = {
        {"4096 bytes: a second window of padding", 4096, 0, 2, {6, 6, 8}},
        {"4000 bytes: one window", 4000, 0, 1, {6, 8}},
        {"4000 bytes, wrong checksum", 4000, 1, 1, {6, 1}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tMonitored m;
        m.Pump(5);
        const std::vector<uint8_t> image = LoadImage(c.length);
        // Image id 56 is the one this unit takes; RequestsRefused shows 57 being turned down. The
        // checksum case alters the announced value and not the image, so the blocks themselves
        // arrive intact.
        ASSERT_EQ(m.other.Stack().SendReprogramRequest(56, image[0], image[1], image[2],
                                                       static_cast<uint16_t>(Checksum(image) + c.checksumDelta),
                                                       c.length, 1),
                  0);
        m.Pump(5);
        ASSERT_TRUE(m.monitor.Update().receiving);
        EXPECT_TRUE(m.monitor.Busy());
        // The probe's queue is drained after every window.
        std::vector<uint32_t> statuses = Statuses(m.bus.Take());
        for (uint32_t w = 0; w < c.windows; ++w) {
            // Block numbers run on over the windows. In window 1, block 0 is number 32, whose
            // offset of 4096 is the end of the larger image.
            for (uint16_t b = 0; b < 32; ++b) {
                ASSERT_EQ(m.other.Stack().SendReprogramData(56, static_cast<uint16_t>(w * 32 + b), image.data(), c.length), 0);
            }
            // A duplicate block leaves the window count as it is.
            if (w == 0) m.other.Stack().SendReprogramData(56, 3, image.data(), c.length);
            m.Pump(40);
            // Taken in pieces and joined, so the order of the statuses over the whole transfer is
            // kept for the comparison.
            const std::vector<uint32_t> more = Statuses(m.bus.Take());
            statuses.insert(statuses.end(), more.begin(), more.end());
        }
        EXPECT_EQ(m.monitor.Update().windows, c.windows);
        EXPECT_FALSE(m.monitor.Update().receiving);
        EXPECT_FALSE(m.monitor.Busy());
        EXPECT_EQ(statuses, c.statuses);
        const bool sound = c.checksumDelta == 0;
        EXPECT_EQ(m.monitor.Update().programmingRequested, sound);
        EXPECT_EQ(m.monitor.Update().checksumFailed, !sound);
        if (sound) {
            // The first 256 bytes are the header and are not programmed: 4000 bytes leave 3744,
            // and 4096 leave 3840.
            EXPECT_EQ(m.monitor.Update().programmingBytes, c.length - 256);
            // Compared over the length of the image alone, as the receive buffer may be longer.
            EXPECT_TRUE(std::equal(image.begin(), image.end(), m.monitor.Update().image.begin()));
        }
    }
}

// A request that is turned down leaves no trace: no transfer is started, the monitor is not busy
// and no status goes back to the sender.
TEST(N2kOwnUpdate, RequestsRefused)
{
    struct tCase {
        const char* what;
        uint16_t id;
        uint32_t length;
    };
    // The lengths sit at the edges. 256 is all header with nothing to program. For the last one,
    // rounding up to whole windows overflows 32 bits: 0xFFFFF001 + 0xFFF gives 0.
    const tCase cases[] = {
        {"another image id", 57, 4000},
        {"length of 256 (header only)", 56, 256},
        {"length below the header", 56, 10},
        {"length above the maximum", 56, tN2kBusMonitor::kUpdateMaxLength + 1},
        {"length that would wrap the buffer size", 56, 0xFFFFF001u},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tMonitored m;
        m.Pump(5);
        // The sender's stack does not judge the values and reports success, so the refusal seen
        // below is the receiver's.
        ASSERT_EQ(m.other.Stack().SendReprogramRequest(c.id, 0, 0, 0, 0, c.length, 1), 0);
        m.Pump(5);
        EXPECT_FALSE(m.monitor.Update().receiving);
        EXPECT_FALSE(m.monitor.Busy());
        EXPECT_TRUE(Statuses(m.bus.Take()).empty());
    }
}

// Follows one transfer through interference, missing blocks and silence. Each stage starts from
// the state the previous one left, so the order of the sections matters.
TEST(N2kOwnUpdate, BoundToTheRequesterAndEndedWhenStalled)
{
    tMonitored m;
    m.Pump(5);
    const std::vector<uint8_t> image = LoadImage(4000);
    m.other.Stack().SendReprogramRequest(56, 0, 0, 0, Checksum(image), 4000, 1);
    m.Pump(5);
    ASSERT_TRUE(m.monitor.Update().receiving);
    // A third node's blocks (and a second request) are ignored.
    std::vector<uint8_t> block(134, 0xFF);
    // Bytes 0 and 1 are the maker's header, 2 and 3 the image id 56, and 4 and 5 the block number
    // 0. The block is therefore valid in itself, and the sender is what rules it out.
    block[0] = 0x41;
    block[1] = 0x87;
    block[2] = 56;
    block[3] = 0;
    block[4] = 0;
    block[5] = 0;
    // The identifier carries priority 4 and PGN 130818, with 60 as the source address, which
    // belongs to neither unit.
    SendFastPacket(m.bus, 0x11FF0200 | 60, 2, block);
    m.Pump(2);
    // A marker still at 0 shows that the foreign block was not stored in the first slot.
    EXPECT_EQ(m.monitor.Update().slots[0].marker, 0);
    // 30 blocks of 32 from the requester, then silence.
    for (uint16_t b = 0; b < 30; ++b) m.other.Stack().SendReprogramData(56, b, image.data(), 4000);
    m.Pump(40);
    // Throws away the frames so far, so that the next collection holds just what follows the gap.
    m.bus.Take();
    // Missing blocks are asked for again: 30 and 31, every seventh check.
    m.Pump(21 * 8);
    std::vector<uint32_t> requests;
    Statuses(m.bus.Take(), &requests);
    EXPECT_EQ(requests, (std::vector<uint32_t>{30, 31}));
    // Without progress the transfer ends after about 30 s, with status 1.
    m.Pump(21 * tN2kBusMonitor::kUpdateStallChecks);
    EXPECT_FALSE(m.monitor.Update().receiving);
    EXPECT_FALSE(m.monitor.Busy());
    const std::vector<uint32_t> statuses = Statuses(m.bus.Take());
    ASSERT_FALSE(statuses.empty());
    // Other frames may come before it, such as further requests, so only the last status is
    // compared.
    EXPECT_EQ(statuses.back(), 1u);
    EXPECT_FALSE(m.monitor.Update().programmingRequested);
}

// --- Fluid warnings and the engine-and-tank layout -----------------------

namespace {

std::vector<int32_t> gAlarms;  // raised rows; cleared rows negative

}  // namespace

// Each level state raises its alarm at 2 and clears it at 3. The high level uses row 35 and the
// low level row 36.
TEST(N2kBusMonitor, FluidWarningsRaiseAndClearAlarms)
{
    tMonitored m;
    tN2kBusMonitor::tHooks hooks;
    hooks.raiseAlarm = [](int32_t row) { gAlarms.push_back(row); };
    hooks.clearAlarm = [](int32_t row) { gAlarms.push_back(-row); };
    m.monitor.SetHooks(hooks);
    m.Pump(1);
    const uint8_t own = m.unit.Address();
    std::vector<uint8_t> name = NameBytes(0x5555);
    m.monitor.OnMessage(60928, 50, own, 8, name.data());
    struct tStep {
        const char* what;
        uint8_t states;  // high << 4 | low
        std::vector<int32_t> alarms;
    };
    // The rows work on one record in sequence. In the last, 0x23, high becomes 2 and low becomes
    // 3: row 35 is raised before row 36 is cleared, so the high level is handled first.
    const tStep steps[] = {
        {"high level", 0x20, {35}},
        {"high level gone", 0x30, {-35}},
        {"low level", 0x02, {36}},
        {"low gone, high again", 0x23, {35, -36}},
    };
    for (const tStep& s : steps) {
        SCOPED_TRACE(s.what);
        gAlarms.clear();
        // Byte 5 packs both states, byte 6 is the instance and byte 7 the level. The record must
        // show the same values after the alarms have been worked out.
        std::vector<uint8_t> d = {0x41, 0x87, 0, 0, 0, s.states, 1, 40};
        m.monitor.OnMessage(130838, 50, own, static_cast<uint16_t>(d.size()), d.data());
        EXPECT_EQ(gAlarms, s.alarms);
        const tN2kBusMonitor::tFluidAlarm a = m.monitor.GetFluidAlarm(tDataSourceId{0x5555, 50});
        EXPECT_EQ(a.highState, s.states >> 4);
        EXPECT_EQ(a.lowState, s.states & 0xF);
        EXPECT_EQ(a.instance, 1);
        EXPECT_EQ(a.level, 40);
    }
    gAlarms.clear();
    std::vector<uint8_t> clear = {0x41, 0x87, 0, 0, 0, 0, 0xFF, 0xFF};
    m.monitor.OnMessage(65292, 50, own, 8, clear.data());
    // The clear message takes back both rows without regard to their state; row 36 had already
    // been cleared by the last step.
    EXPECT_EQ(gAlarms, (std::vector<int32_t>{-35, -36}));
    EXPECT_EQ(m.monitor.GetFluidAlarm(tDataSourceId{0x5555, 50}).highState, 3);
    // A sender the address map does not know is not listed.
    std::vector<uint8_t> d = {0x41, 0x87, 0, 0, 0, 0x20, 1, 40};
    // Address 51 has not claimed, so the monitor has no NAME to file the warning under.
    m.monitor.OnMessage(130838, 51, own, 8, d.data());
    EXPECT_EQ(m.monitor.GetFluidAlarm(tDataSourceId{-1, 255}).source.sourceId, -1);
    m.monitor.RemoveFluidAlarm(tDataSourceId{0x5555, 50});
    // After the removal the look-up gives the default record, recognised by id -1.
    EXPECT_EQ(m.monitor.GetFluidAlarm(tDataSourceId{0x5555, 50}).source.sourceId, -1);
}

// The type byte decides which of the port, centre and starboard tanks the capacities A and B
// belong to. The layout is taken from address 50 although that address never claimed in this test.
TEST(N2kBusMonitor, EngineAndTankLayout)
{
    struct tCase {
        const char* what;
        uint8_t type;
        double port, centre, starboard;  // -1: not set
    };
    // A = 1000 (0.1 l), B = 2000, C = 0xFFFF (not available).
    const double a = 1000 * 0.0001 * 264.172052;
    const double b = 2000 * 0.0001 * 264.172052;
    // With types 0 and 2 both values go to the centre tank, and B, written after A, is the one
    // that stays. C is not available and must not set a tank in any row.
    const tCase cases[] = {
        {"type 1: A port, B starboard", 1, a, -1, b},
        {"type 0: A and B centre, B last", 0, -1, b, -1},
        {"type 2: A centre, B centre", 2, -1, b, -1},
        {"type 3: A port, B starboard", 3, a, -1, b},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tMonitored m;
        m.Pump(1);
        // A is in bytes 3 and 4 (0x03E8), B in 5 and 6 (0x07D0), C in 7 and 8, and the type comes
        // last.
        std::vector<uint8_t> d = {0x41, 0x87, 0, 0xE8, 0x03, 0xD0, 0x07, 0xFF, 0xFF, c.type};
        m.monitor.OnMessage(130835, 50, m.unit.Address(), static_cast<uint16_t>(d.size()), d.data());
        const tN2kBusMonitor::tTankLayout& t = m.monitor.TankLayout();
        EXPECT_TRUE(t.valid);
        EXPECT_EQ(t.type, c.type);
        const double want[3] = {c.port, c.centre, c.starboard};
        for (int i = 0; i < 3; ++i) {
            // A wanted value of -1 is not a capacity but means that the tank's valid mark must be
            // off; the capacity itself is then left unchecked.
            EXPECT_EQ(t.capacityValid[i], want[i] >= 0) << i;
            if (want[i] >= 0) {
                EXPECT_DOUBLE_EQ(t.capacity[i], want[i]) << i;
            }
        }
    }
}

// The host CAN channel and the frame log are the process's own: a test that
// opens them gives them back as the process starts (no frame left in the
// receive ring, channel closed, log switched off, no log file), however it
// ends, so that the stack of a later test can open the channel and has no
// frames of this one waiting.
struct tHostPortGivenBack {
    tHostPortGivenBack() = default;
    // Not copyable, since a second object would close the same handle again.
    tHostPortGivenBack(const tHostPortGivenBack&) = delete;
    tHostPortGivenBack& operator=(const tHostPortGivenBack&) = delete;
    ~tHostPortGivenBack()
    {
        if (open) {
            tCanFrame frame;
            // The ring has to be emptied while the handle is still open. The loop also ends when a
            // read fails, so a frame that cannot be read does not hold up the destructor.
            while (CanReceivePending() && CanRead(handle, &frame) == kCanOk) {
            }
            (void)CanClose(handle);
        }
        SetN2kFrameLogSetting(false);
        SetN2kFrameLogFlag(false);
        SetN2kFrameLogPath(nullptr);
    }
    uint8_t handle = 0;
    // Set only after CanOpen has succeeded. Until then the destructor leaves the channel alone and
    // resets just the log.
    bool open = false;
};

// Checks the text of the log lines from raw frames: PGN, source, hex bytes, characters and a last
// column, separated by tabs.
TEST(N2kBusMonitor, FrameLogLinesFromTheHostRing)
{
    char path[] = "/tmp/n2k_log_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp is used for its unique name; the log opens the file itself by path, so this
    // descriptor is not needed.
    close(fd);
    tHostPortGivenBack port;
    SetN2kFrameLogPath(path);
    SetN2kFrameLogSetting(true);
    const std::string busName = NewBusName();
    CanSetInterfaceName(busName.c_str());
    CanInit();
    // A reference to the guard's member, so the handle that CanOpen fills in is the one the
    // destructor closes.
    uint8_t& handle = port.handle;
    ASSERT_EQ(CanOpen(1, kCanModeExtended, &handle), kCanOk);
    port.open = true;
    ASSERT_EQ(CanSetBitTiming(handle, kCanRate250k, 0, 0, 0, 0, 0), kCanOk);
    // Same name as the host interface above, so the frames sent on this bus reach the host
    // channel.
    tBus bus(busName);
    tUnit unit(bus, 31);
    tN2kBusMonitor monitor(unit.Stack());
    monitor.Start(tN2kDeviceList{});
    bus.Send(0x09F80128, {0x41, 0x42, 0x30, 0x20, 0xFF, 0x00, 0x01, 0x7A});  // 129025 from 40
    // PGNs of this form carry the destination in their low byte. 0x18EA0528 is therefore PGN
    // 0xEA00, or 59904, to address 5, and the log shows it without the 5.
    bus.Send(0x18EA0528, {0x00, 0xEE, 0x00});                             // 59904 to 5 from 40
    CanPoll();
    for (int i = 0; i < 62; ++i) monitor.Step();
    // The log is closed before the file is read, so that the lines are in the file by then.
    CloseN2kFrameLog();
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Removed ahead of the checks on the lines, so a failure there leaves no file behind.
    unlink(path);
    ASSERT_EQ(lines.size(), 2u);
    // The last column is cut off and not compared. In the character column a dot replaces bytes
    // without a visible character, the space included: 20 FF 00 01 gives four dots.
    EXPECT_EQ(lines[0].substr(0, lines[0].rfind('\t')), "129025\t40\t41  42  30  20  FF  00  01  7A\tAB0....z");
    EXPECT_EQ(lines[1].substr(0, 10), "59904\t40\t0");
    // getline takes away the line feed, so a carriage return at the end shows that lines end in CR
    // LF.
    EXPECT_EQ(lines[0].back(), '\r');
}

// --- What the monitor sends: depth and speed, layout requests, blocks -------

namespace {

// The values the unit would measure. The hook from SetSendHooks reads them anew at each call, so a
// test can set them before or after installing the hooks.
tN2kOwnSonarValues gOwn;
std::vector<std::string> gTextAlarms;
int gEvents = 0;

std::vector<tCanWireFrame> OfPgn(const std::vector<tCanWireFrame>& frames, uint32_t pgn)
{
    std::vector<tCanWireFrame> out;
    for (const tCanWireFrame& f : frames) {
        if (PgnOf(f) == pgn) out.push_back(f);
    }
    return out;
}

// Only the top byte needs the cast, as the lower three cannot reach the sign bit of an int. Four
// bytes of 0xFF give 0xFFFFFFFF.
uint32_t Le32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Product information of the other unit with the given product code.
void TellProduct(tMonitored& m, uint16_t code, uint32_t pgn = 126996)
{
    // The rest stays zero, which ends the texts copied in below without a terminator. The text
    // fields are 32 bytes wide, hence the starts at 4, 36 and 68.
    std::vector<uint8_t> info(134, 0);
    if (pgn == 130817) {
        info[0] = 0x41;
        info[1] = 0x87;
    }
    info[2] = static_cast<uint8_t>(code);
    info[3] = static_cast<uint8_t>(code >> 8);
    std::memcpy(info.data() + 4, "Sender", 6);
    std::memcpy(info.data() + 36, "2.7.1", 5);
    std::memcpy(info.data() + 68, "B", 1);
    // Goes past the bus and in under the other unit's address, so that unit must have claimed
    // before; the tests pump first for this reason.
    m.monitor.OnMessage(pgn, m.other.Address(), m.unit.Address(), static_cast<uint16_t>(info.size()), info.data());
}

// Replaces the hooks from the constructor of tMonitored, GPS selection included, and empties the
// recorders. It does not touch gOwn.
void SetSendHooks(tMonitored& m)
{
    gTextAlarms.clear();
    gEvents = 0;
    tN2kBusMonitor::tHooks hooks;
    hooks.ownSonarValues = [] { return gOwn; };
    hooks.raiseAlarmText = [](int32_t row, const char* text) {
        gTextAlarms.push_back(std::to_string(row) + " " + text);
    };
    hooks.postEvent = [](int32_t) { ++gEvents; };
    m.monitor.SetHooks(hooks);
}

}  // namespace

TEST(N2kBusMonitor, OwnDepthAndWaterSpeedEverySecond)
{
    struct tCase {
        const char* what;
        tN2kOwnSonarValues own;
        bool speedSource;  // a speed sensor (product 3919) is on the bus
        uint32_t depth;
        uint16_t offset;
        int speedFrames;
        uint16_t speed;
    };
    // Results are cut off, not rounded. 10 ft is 304.8 cm and goes out as 304; 1.5 ft is 457.2 mm,
    // sent as 457; -2 ft is -609.6 mm, sent as -609; 5 knots is 257.2 cm/s, sent as 257. A depth
    // of 2e9 ft does not fit 32 bits and is sent as not available, while its offset stays valid.
    const tCase cases[] = {
        {"valid depth and speed", {true, 10.0, 1.5, true, 5.0}, false, 304, 457, 1, 257},
        {"negative offset", {true, 3.3, -2.0, false, 0.0}, false, 100, static_cast<uint16_t>(-609), 0, 0},
        {"nothing valid: depth not available, no speed", {}, false, 0xFFFFFFFFu, 0x7FFF, 0, 0},
        {"depth beyond the field", {true, 2e9, 0.0, false, 0.0}, false, 0xFFFFFFFFu, 0, 0, 0},
        {"the bus has a speed sensor: no speed", {true, 1.0, 0.0, true, 5.0}, true, 30, 0, 0, 0},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tMonitored m;
        gOwn = c.own;
        SetSendHooks(m);
        m.Pump(30);
        // Needs the pumping before it: the other unit has to be in the list for its product code
        // to be kept.
        if (c.speedSource) TellProduct(m, kN2kWaterSpeedProduct);
        m.bus.Take();
        // Long enough for the one-second countdown to run out once and too short for twice, so
        // exactly one depth message is expected.
        m.Pump(201);
        const std::vector<tCanWireFrame> frames = m.bus.Take();
        const std::vector<tCanWireFrame> depth = OfPgn(frames, 128267);
        ASSERT_EQ(depth.size(), 1u);
        // The priority is in the top three bits of the 29-bit identifier: 3 for the depth, 2 for
        // the speed.
        EXPECT_EQ(depth[0].id >> 26, 3u);
        EXPECT_EQ(SourceOf(depth[0]), m.unit.Address());
        EXPECT_EQ(Le32(depth[0].data + 1), c.depth);
        EXPECT_EQ(static_cast<uint16_t>(depth[0].data[5] | depth[0].data[6] << 8), c.offset);
        const std::vector<tCanWireFrame> speed = OfPgn(frames, 128259);
        ASSERT_EQ(static_cast<int>(speed.size()), c.speedFrames);
        if (c.speedFrames == 1) {
            EXPECT_EQ(speed[0].id >> 26, 2u);
            EXPECT_EQ(static_cast<uint16_t>(speed[0].data[1] | speed[0].data[2] << 8), c.speed);
            // Bytes 3 and 4 are the speed over ground, which this message leaves as not available.
            EXPECT_EQ(static_cast<uint16_t>(speed[0].data[3] | speed[0].data[4] << 8), 0xFFFF);
        }
    }
    // gOwn outlives the test, so it is set back for the tests that follow.
    gOwn = {};
}

// The periodic step runs the monitor only when StepsToNextWork says a
// countdown falls due; the steps passed over are caught up by Step(elapsed).
// The own depth still goes out once a second, the stack has no work between,
// and the monitor runs a fraction of the steps.
TEST(N2kBusMonitor, StepsPassedOverAreCaughtUp)
{
    tMonitored m;
    gOwn = {true, 10.0, 1.5, false, 0.0};
    SetSendHooks(m);
    m.Pump(30);
    m.bus.Take();
    int runs = 0;
    int steps = 0;
    while (steps < 1000) {
        const uint32_t next = m.monitor.StepsToNextWork();
        // A 0 would leave the step count where it is and the loop would never end.
        ASSERT_GE(next, 1u);
        // These are the steps before the due one. Both stacks tick, but the unit's messages are
        // not dispatched and the monitor does not run; HasWork must stay false or something would
        // have been kept waiting.
        for (uint32_t i = 1; i < next; ++i) {
            // Nothing waits for the unit's stack in the steps passed over.
            EXPECT_FALSE(m.unit.Stack().HasWork()) << "step " << steps + int(i);
            m.other.Stack().DispatchReceived(nullptr);
            m.unit.Stack().Tick();
            m.other.Stack().Tick();
        }
        m.unit.Stack().DispatchReceived(&MonitorHandler);
        // The due step covers itself and the skipped ones, so the argument is next, not 1.
        m.monitor.Step(next);
        m.other.Stack().DispatchReceived(nullptr);
        m.unit.Stack().Tick();
        m.other.Stack().Tick();
        steps += static_cast<int>(next);
        ++runs;
    }
    const std::vector<tCanWireFrame> depth = OfPgn(m.bus.Take(), 128267);
    // 1000 steps are 5 s. The countdown is already part way when counting starts, so either four
    // or five messages fall into that time.
    EXPECT_GE(depth.size(), 4u);
    EXPECT_LE(depth.size(), 5u);
    // Fewer than 100 runs for 1000 steps means at least ten steps on average for each run.
    EXPECT_LT(runs, 100);
    gOwn = {};
}

// Without a hook of its own the monitor sends what the sonar-message handler
// keeps: the raw depth with the keel offset beside it, and the water speed
// with the user's calibration.
TEST(N2kBusMonitor, OwnDepthAndWaterSpeedFromTheSonarHandler)
{
    struct tCase {
        const char* what;
        bool depthValid;
        float depthFeet;
        bool speedValid;
        float speedKnots;
        uint32_t depth;
        uint16_t offset;
        int speedFrames;
        uint16_t speed;
    };
    // 10 ft = 304.8 cm; 1.5 ft = 457.2 mm; 5 kn + 10 % = 5.5 kn = 282.9 cm/s.
    const tCase cases[] = {
        {"nothing heard from the sonar", false, 0.0f, false, 0.0f, 0xFFFFFFFFu, 0x7FFF, 0, 0},
        {"depth and speed", true, 10.0f, true, 5.0f, 304, 457, 1, 282},
        {"depth lost, speed kept", false, 10.0f, true, 5.0f, 0xFFFFFFFFu, 0x7FFF, 1, 282},
    };
    // One handler serves the whole process, so every case starts with a reset and the test ends
    // with one.
    tSonarMessageHandler& sonar = tSonarMessageHandler::The();
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        sonar.ResetForTest();
        sonar.SetCalibration(tSonarCalibration{1.5f, 10});
        // The first case sends no notification at all. The third sends one with a depth but marked
        // invalid, which is how a lost depth looks to the handler.
        if (c.depthValid || c.depthFeet != 0.0f) {
            tSonarNotifyData depth;
            depth.value[0] = c.depthFeet;
            depth.valid[0] = c.depthValid ? 1 : 0;
            sonar.OnNotification(tSonarNotifyMail(kSonarNotifyDepth, depth));
        }
        if (c.speedValid) {
            tSonarNotifyData speed;
            speed.value[0] = c.speedKnots;
            speed.valid[0] = 1;
            sonar.OnNotification(tSonarNotifyMail(kSonarNotifyWaterSpeed, speed));
        }
        // The values are checked before they reach the bus, which separates a fault in the handler
        // from one in the sending.
        const tN2kOwnSonarValues own = N2kUnitSonarValues();
        EXPECT_EQ(own.depthValid, c.depthValid);
        EXPECT_EQ(own.speedValid, c.speedValid);

        tMonitored m;
        tN2kBusMonitor::tHooks hooks;  // the default: N2kUnitSonarValues
        m.monitor.SetHooks(hooks);
        m.Pump(30);
        m.bus.Take();
        m.Pump(201);
        const std::vector<tCanWireFrame> frames = m.bus.Take();
        const std::vector<tCanWireFrame> depth = OfPgn(frames, 128267);
        ASSERT_EQ(depth.size(), 1u);
        EXPECT_EQ(Le32(depth[0].data + 1), c.depth);
        EXPECT_EQ(static_cast<uint16_t>(depth[0].data[5] | depth[0].data[6] << 8), c.offset);
        const std::vector<tCanWireFrame> speed = OfPgn(frames, 128259);
        ASSERT_EQ(static_cast<int>(speed.size()), c.speedFrames);
        if (c.speedFrames == 1) {
            EXPECT_EQ(static_cast<uint16_t>(speed[0].data[1] | speed[0].data[2] << 8), c.speed);
        }
    }
    sonar.ResetForTest();
}

TEST(N2kBusMonitor, AsksFuelDevicesForTheirLayoutUntilOneIsValid)
{
    tMonitored m;
    SetSendHooks(m);
    m.Pump(30);
    // Counts requests, sent to all addresses, for PGN 0x01FF12, which is 130834, the layout
    // message. Frames queued before the call are dropped, so each count covers its own steps.
    auto requests = [&](int steps) {
        m.bus.Take();
        m.Pump(steps);
        int n = 0;
        for (const tCanWireFrame& f : OfPgn(m.bus.Take(), 0xEAFF)) {
            n += f.data[0] == 0x12 && f.data[1] == 0xFF && f.data[2] == 0x01 ? 1 : 0;
        }
        return n;
    };
    // No fuel device: the countdown runs out without a request.
    EXPECT_EQ(requests(401), 0);
    TellProduct(m, 1781);
    EXPECT_TRUE(m.monitor.FuelDevicePresent());
    // The request repeats every 400 steps, about 2 s, so 401 steps hold one of them.
    EXPECT_EQ(requests(401), 1);
    EXPECT_EQ(requests(401), 1);
    // A valid layout ends the requests.
    std::vector<uint8_t> layout = {0x41, 0x87, 0, 0x10, 0x27, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    m.monitor.OnMessage(130834, m.other.Address(), m.unit.Address(), static_cast<uint16_t>(layout.size()),
                        layout.data());
    EXPECT_TRUE(m.monitor.TankLayout().valid);
    EXPECT_EQ(requests(401), 0);
}

TEST(N2kBusMonitor, GpsModuleConfigurationOfTheSelectedDevice)
{
    tMonitored m;
    SetSendHooks(m);
    m.Pump(200);
    const int32_t other = static_cast<int32_t>(static_cast<uint32_t>(m.other.Stack().Name()));
    EXPECT_EQ(m.monitor.GpsModuleConfig(), 2u);
    struct tCase {
        const char* what;
        int32_t selected;
        uint8_t byte4;
        uint32_t config;
        int events;
    };
    // The setting is in bits 4 and 5: 0xD5 is 1101 0101 and gives 1, 0xF0 gives 3. 0x7F has 3
    // there too but counts as not available and changes nothing. The value carries over between
    // rows, so the third still expects 1.
    const tCase cases[] = {
        {"another device selected", other + 1, 0xD5, 2, 0},
        {"selected: bits 4-5", other, 0xD5, 1, 1},
        {"not available", other, 0x7F, 1, 0},
        {"selected again", other, 0xF0, 3, 1},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        m.monitor.SetSelectedDevice(c.selected);
        gEvents = 0;
        const uint8_t d[8] = {0x41, 0x87, 1, 2, c.byte4, 0xFF, 0xFF, 0xFF};
        m.monitor.OnMessage(65293, m.other.Address(), m.unit.Address(), 8, d);
        EXPECT_EQ(m.monitor.GpsModuleConfig(), c.config);
        // The event is posted just for messages that are taken, so it stays at 0 for another
        // device or an unavailable value.
        EXPECT_EQ(gEvents, c.events);
    }
    // The stack's sender, through the bus, lands the same way.
    ASSERT_EQ(m.other.Stack().SendGpsModuleConfig(1, 2, 3, 2), 0);
    m.Pump(2);
    EXPECT_EQ(m.monitor.GpsModuleConfig(), 2u);
    // The selected device's versions come from its product information.
    TellProduct(m, 1857);
    EXPECT_EQ(m.monitor.SelectedSoftwareVersion(), tString("2.7.1"));
    EXPECT_EQ(m.monitor.SelectedModelVersion(), tString("B"));
    TellProduct(m, 1857, 130817);  // already in the version list: ignored
    EXPECT_EQ(m.monitor.SelectedSoftwareVersion(), tString("2.7.1"));
}

namespace {

// One call of the reply hook. The page is an opaque pointer that the monitor hands back as it was
// given.
struct tHookCall {
    void* page;
    uint32_t pgn;
    uint8_t source;
    uint16_t length;
};
std::vector<tHookCall> gHookCalls;

}  // namespace

TEST(N2kBusMonitor, ReprogramRepliesGoToTheUpdatePageOrGiveTheNoticeOnce)
{
    tMonitored m;
    SetSendHooks(m);
    m.Pump(5);
    const uint8_t source = m.other.Address();
    const uint8_t own = m.unit.Address();
    const uint8_t reply[7] = {0x41, 0x87, 0, 5, 0, 0, 0};
    const uint8_t foreign[7] = {0x42, 0x87, 0, 5, 0, 0, 0};  // manufacturer 1858
    // Another maker's header is not a reply.
    m.monitor.OnMessage(130820, source, own, 7, foreign);
    EXPECT_TRUE(gTextAlarms.empty());
    // With an update page sending, the page's hook takes it.
    gHookCalls.clear();
    // Only its address is used, to show that the hook gets back the pointer it was registered
    // with.
    int page = 0;
    m.monitor.SetReplyHook(
        [](void* p, uint32_t pgn, uint8_t s, uint16_t length, const uint8_t*) {
            gHookCalls.push_back(tHookCall{p, pgn, s, length});
        },
        &page);
    m.monitor.OnMessage(130820, source, own, 7, reply);
    ASSERT_EQ(gHookCalls.size(), 1u);
    EXPECT_EQ(gHookCalls[0].page, &page);
    EXPECT_EQ(gHookCalls[0].pgn, 130820u);
    EXPECT_EQ(gHookCalls[0].source, source);
    EXPECT_TRUE(gTextAlarms.empty());
    // Without one: the notice, once per run, through the bus as well.
    m.monitor.SetReplyHook(nullptr, nullptr);
    // Two replies follow, one direct and one over the bus, yet a single notice is expected: the
    // monitor remembers that it has given it.
    m.monitor.OnMessage(130820, source, own, 7, reply);
    m.other.Stack().SendReprogramStatus(0, 5);
    m.Pump(3);
    EXPECT_EQ(gTextAlarms, (std::vector<std::string>{"32 A product on the NMEA 2000 bus needs to be updated."}));
    EXPECT_TRUE(m.monitor.UpdateNoticeGiven());
}

// While the unit is receiving its own image, a status from another device must neither raise the
// notice nor use it up; UpdateNoticeGiven stays false, so it can still come later.
TEST(N2kBusMonitor, UpdateNoticeNotGivenWhileTheUnitTakesItsOwnImage)
{
    tMonitored m;
    SetSendHooks(m);
    m.Pump(5);
    const std::vector<uint8_t> image = LoadImage(4000);
    m.other.Stack().SendReprogramRequest(56, 0, 0, 0, Checksum(image), 4000, 1);
    m.Pump(5);
    ASSERT_TRUE(m.monitor.Update().receiving);
    const uint8_t reply[7] = {0x41, 0x87, 0, 5, 0, 0, 0};
    m.monitor.OnMessage(130820, 99, m.unit.Address(), 7, reply);
    EXPECT_TRUE(gTextAlarms.empty());
    EXPECT_FALSE(m.monitor.UpdateNoticeGiven());
}

TEST(N2kBusMonitor, BlockQueueSendsHalfPerPassAndKeepsRefusedBlocks)
{
    tMonitored m;
    SetSendHooks(m);
    m.Pump(30);
    m.bus.Take();
    const std::vector<uint8_t> image = LoadImage(4000);
    // A reference into the monitor, so filling it in queues the blocks and the sizes read below
    // are the live ones.
    tN2kBusMonitor::tSending& s = m.monitor.Sending();
    s.imageId = 77;
    s.image = image;
    s.blocks = {0, 1, 2, 3, 31};
    // Not active: nothing goes.
    m.Pump(21);
    EXPECT_EQ(s.blocks.size(), 5u);
    s.active = true;
    std::vector<size_t> left;
    std::vector<uint16_t> sent;
    // A pass sends half of the queue, rounded up: 3 of 5, then 1 of 2, then the last one. Rounding
    // down would leave a single block waiting for ever.
    for (int pass = 0; pass < 4; ++pass) {
        m.Pump(21);
        left.push_back(s.blocks.size());
        for (const std::vector<uint8_t>& p : FastPackets(m.bus.Take(), 130818)) {
            ASSERT_EQ(p.size(), 134u);
            EXPECT_EQ(p[2] | p[3] << 8, 77);
            const uint16_t block = static_cast<uint16_t>(p[4] | p[5] << 8);
            sent.push_back(block);
            // Block 31 starts at 3968 in an image of 4000 bytes, so it carries 32 bytes of the
            // image and 96 of 0xFF.
            std::vector<uint8_t> expected(128, 0xFF);
            for (size_t i = 0; i < 128 && block * 128u + i < image.size(); ++i) expected[i] = image[block * 128u + i];
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), p.begin() + 6)) << block;
        }
    }
    // 5 -> 2 (three sent) -> 1 -> 0.
    EXPECT_EQ(left, (std::vector<size_t>{2, 1, 0, 0}));
    EXPECT_EQ(sent, (std::vector<uint16_t>{0, 1, 2, 3, 31}));

    // A stack without an address refuses: the block stays at the head.
    tBus bus;
    tN2kEndpointLink link(bus.Name());
    tN2kStack silent(link);
    tN2kBusMonitor idle(silent);
    idle.Start(tN2kDeviceList{});
    idle.Sending() = tN2kBusMonitor::tSending{true, 77, image, {4, 5}};
    // Long enough for two passes, so a block dropped after a refused attempt would show as a
    // shorter queue.
    for (int i = 0; i < 42; ++i) idle.Step();
    EXPECT_EQ(idle.Sending().blocks, (std::vector<uint16_t>{4, 5}));
}

namespace {

std::vector<bool> gDemoApplied;

}  // namespace

// A demo mode saved by a page must be applied once when the transfer ends, whether it ends well or
// by stalling. Both saved values are tried, so that a saved off is not mistaken for nothing saved.
TEST(N2kOwnUpdate, DemoModeSavedByThePageIsAppliedAgainAtTheEnd)
{
    struct tCase {
        const char* what;
        bool save;
        bool demo;
        bool stall;  // ended by the stall time-out instead of the last window
        std::vector<bool> applied;
    };
    const tCase cases[] = {
        {"no page saved one: nothing applied", false, false, false, {}},
        {"saved on, image complete", true, true, false, {true}},
        {"saved off, image complete", true, false, false, {false}},
        {"saved on, transfer stalled", true, true, true, {true}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tMonitored m;
        gDemoApplied.clear();
        tN2kBusMonitor::tHooks hooks;
        hooks.applyDemoMode = [](bool on) { gDemoApplied.push_back(on); };
        m.monitor.SetHooks(hooks);
        if (c.save) m.monitor.SaveDemoMode(c.demo);
        m.Pump(5);
        const std::vector<uint8_t> image = LoadImage(4000);
        m.other.Stack().SendReprogramRequest(56, 0, 0, 0, Checksum(image), 4000, 1);
        m.Pump(5);
        ASSERT_TRUE(m.monitor.Update().receiving);
        // With 31 blocks the last one of the window stays missing. The window is never complete,
        // and the stall time-out is what ends the transfer.
        const uint16_t blocks = c.stall ? 31 : 32;
        for (uint16_t b = 0; b < blocks; ++b) m.other.Stack().SendReprogramData(56, b, image.data(), 4000);
        m.Pump(c.stall ? 21 * (tN2kBusMonitor::kUpdateStallChecks + 2) : 40);
        EXPECT_FALSE(m.monitor.Update().receiving);
        EXPECT_EQ(gDemoApplied, c.applied);
    }
}

// --- Proprietary PGNs, the product table, fluid-alarm records, source ids --

namespace {

// Writes a 16-bit value low byte first and returns the vector, so the case tables can build a
// message in one expression: 604 at offset 2 becomes 0x5C 0x02.
std::vector<uint8_t> Le16(std::vector<uint8_t> d, size_t at, uint16_t v)
{
    d[at] = static_cast<uint8_t>(v);
    d[at + 1] = static_cast<uint8_t>(v >> 8);
    return d;
}

// The entry of the device at address 50 with that id.
const tDeviceInfo& At50(tMonitored& m, int32_t id)
{
    // A device that is not in the list gives the default record and not an error, so a check that
    // expects 0 here also passes for a missing device.
    return m.monitor.DeviceList().FindOrDefault(tDataSourceId{id, 50});
}

}  // namespace

// The maker's proprietary PGNs are acted on only in messages whose
// manufacturer code (1857) and industry group (4) say they are the maker's;
// the reserved bits between them do not matter.
TEST(N2kBusMonitor, ProprietaryPgnsOfOtherMakersAreDropped)
{
    struct tCase {
        const char* what;
        uint32_t pgn;
        std::vector<uint8_t> data;  // bytes 0-1 are replaced by the header
        std::function<bool(tMonitored&)> actedOn;
    };
    // Each case pairs a message with the one change that shows it was acted on. In the layout row
    // the 16-bit value at offset 8 serves to put type 1 into byte 9.
    const tCase cases[] = {
        {"65285 temperature", 65285, Le16({0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}, 3, 29315),
         [](tMonitored& m) { return At50(m, 0x5555).values.Find(83, 0).valid != 0; }},
        {"65292 clear fluid alarms", 65292, std::vector<uint8_t>(8, 0xFF),
         [](tMonitored& m) { return m.monitor.GetFluidAlarm(tDataSourceId{0x5555, 50}).highState == 3; }},
        {"130817 product information", 130817, Le16(std::vector<uint8_t>(134, 0), 2, 604),
         [](tMonitored& m) { return At50(m, 0x5555).productCode == 1781; }},
        {"130830 engine parameters", 130830, Le16(std::vector<uint8_t>(11, 0), 7, 15540),
         [](tMonitored& m) { return At50(m, 0x5555).values.Find(81, 0).valid != 0; }},
        {"130832 fuel used", 130832, std::vector<uint8_t>(22, 0),
         [](tMonitored& m) { return At50(m, 0x5555).values.Find(69, 0).valid != 0; }},
        {"130834 engine-and-tank layout", 130834, Le16(std::vector<uint8_t>(10, 0xFF), 8, 0x01FF),
         [](tMonitored& m) { return m.monitor.TankLayout().valid; }},
    };
    struct tHeader {
        const char* what;
        uint8_t b0, b1;
        bool own;
    };
    // The header is a little-endian word: 0x8741 has 1857 in its low 11 bits and 4 in its top
    // three. 0x9F41 differs only in the two bits between. 0x8341 keeps group 4 but gives 833.
    const tHeader headers[] = {
        {"the maker's header", 0x41, 0x87, true},
        {"the maker's, reserved bits set", 0x41, 0x9F, true},
        {"manufacturer 1858", 0x42, 0x87, false},
        {"industry group 0", 0x41, 0x07, false},
        {"industry group 4 of manufacturer 833", 0x41, 0x83, false},
    };
    for (const tCase& c : cases) {
        for (const tHeader& h : headers) {
            SCOPED_TRACE(std::string(c.what) + ", " + h.what);
            // A new fixture for each pair, because a change made under a valid header would hide a
            // wrongly accepted foreign one.
            tMonitored m;
            m.Pump(1);
            const uint8_t own = m.unit.Address();
            std::vector<uint8_t> name = NameBytes(0x5555);
            m.monitor.OnMessage(60928, 50, own, 8, name.data());
            // A pending high-level alarm for 65292 to clear.
            std::vector<uint8_t> warning = {0x41, 0x87, 0, 0, 0, 0x20, 1, 40};
            m.monitor.OnMessage(130838, 50, own, 8, warning.data());
            // The alarm must be pending first; the 3 expected for the clear message proves nothing
            // unless the state was something else before.
            ASSERT_EQ(m.monitor.GetFluidAlarm(tDataSourceId{0x5555, 50}).highState, 2);
            std::vector<uint8_t> d = c.data;
            d[0] = h.b0;
            d[1] = h.b1;
            m.monitor.OnMessage(c.pgn, 50, own, static_cast<uint16_t>(d.size()), d.data());
            EXPECT_EQ(c.actedOn(m), h.own);
            if (!h.own) {
                // Nothing else of the unit changed either.
                EXPECT_EQ(At50(m, 0x5555).productCode, 0);
                EXPECT_EQ(At50(m, 0x5555).values.count, 0);
            }
        }
    }
}

// Product codes are kept only when the product table lists them: by code in
// 126996, by image id in the maker's 130817; a listed product without a
// model text is shown by its table name.
TEST(N2kBusMonitor, ProductCodesThroughTheProductTable)
{
    struct tCase {
        const char* what;
        uint32_t pgn;
        uint16_t number;
        const char* model;
        uint16_t code;
        bool identified;
        const char* name;
    };
    // Code 631 is the exception: it is kept without being identified. Code 1857 is dropped to 0.
    // The model text is used for the name in either case.
    const tCase cases[] = {
        {"126996 listed code", 126996, 1781, "Tank 2", 1781, true, "Tank 2"},
        {"126996 code of another maker's product", 126996, 1857, "Plotter", 0, false, "Plotter"},
        {"126996 code not available", 126996, 0xFFFF, "Thing", 0, false, "Thing"},
        {"126996 fuel-class code the table does not list", 126996, 631, "Gauge", 631, false, "Gauge"},
        {"126996 listed code, no model text", 126996, 3919, "", 3919, true, "Speed Sensor"},
        {"130817 image id", 130817, 604, "Sender", 1781, true, "Sender"},
        {"130817 second image id of a product", 130817, 23554, "Sender", 1781, true, "Sender"},
        {"130817 a product code is no image id", 130817, 8591, "GPS", 0, false, "GPS"},
        {"130817 GPS module image", 130817, 500, "", 8591, true, "Trevalon"},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tMonitored m;
        m.Pump(1);
        const uint8_t own = m.unit.Address();
        std::vector<uint8_t> name = NameBytes(0x4444);
        m.monitor.OnMessage(60928, 50, own, 8, name.data());
        std::vector<uint8_t> info(134, 0);
        info[0] = 0x41;
        info[1] = 0x87;
        info = Le16(info, 2, c.number);
        // Copies the text without its terminator, as the zeros around it end it. An empty model
        // copies nothing.
        std::memcpy(info.data() + 4, c.model, std::strlen(c.model));
        m.monitor.OnMessage(c.pgn, 50, own, static_cast<uint16_t>(info.size()), info.data());
        const tDeviceInfo& d = At50(m, 0x4444);
        EXPECT_EQ(d.productCode, c.code);
        // flags[0] says that the table lists the product, which is not the same as having a
        // product code.
        EXPECT_EQ(d.flags[0], c.identified ? 1 : 0);
        EXPECT_EQ(d.name, tString(c.name));
    }
    // The table's look-ups themselves: first row of a code, rows by image.
    ASSERT_NE(N2kProductByCode(4088), nullptr);
    EXPECT_EQ(N2kProductByCode(4088)->imageId, 605);
    ASSERT_NE(N2kProductByImage(24322), nullptr);
    EXPECT_EQ(N2kProductByImage(24322)->productCode, 7159);
    // 7159 is a product code and not an image id. The two kinds of number have separate look-ups
    // and must not be mixed.
    EXPECT_EQ(N2kProductByImage(7159), nullptr);
    EXPECT_EQ(N2kProductByCode(0), nullptr);
}

// The monitor of the firmware removes a device's fluid-alarm record with the
// device, and keeps none for a device the full list does not hold: NAMEs
// claiming one after another leave no records behind.
TEST(N2kBusMonitor, FluidAlarmRecordsLeaveWithTheirDevices)
{
    // This is the process-wide monitor, not one of the fixture's, so records left by others are
    // removed before the counting starts.
    tN2kBusMonitor& monitor = tN2kBusMonitor::The();
    while (!monitor.FluidAlarms().empty()) monitor.RemoveFluidAlarm(monitor.FluidAlarms().front().source);
    monitor.Start(tN2kDeviceList{});
    tN2kDeviceList& list = monitor.DeviceList();
    const uint8_t own = 253;
    const std::vector<uint8_t> warning = {0x41, 0x87, 0, 0, 0, 0x20, 1, 40};
    for (uint32_t n = 0; n < 300; ++n) {
        const std::vector<uint8_t> name = NameBytes(0x100000 + n);
        monitor.OnMessage(60928, 60, own, 8, name.data());
        monitor.OnMessage(130838, 60, own, 8, warning.data());
        ASSERT_EQ(monitor.FluidAlarms().size(), 1u) << n;
        // The newest device is the last entry. Removing it must take its alarm record along, or
        // the next round would find two.
        list.Remove(list.Count() - 1);
    }
    EXPECT_TRUE(monitor.FluidAlarms().empty());
    // Devices that warn, claim another address and warn again keep one
    // record each (under the address of their latest warning), and leave
    // with it whichever address the list entry still holds.
    for (uint32_t n = 0; n < 300; ++n) {
        const std::vector<uint8_t> name = NameBytes(0x180000 + n);
        const std::vector<uint8_t> moved = {0x41, 0x87, 0, 0, 0, 0x02, 3, 12};
        // Addresses 10 to 109 and then 110 to 209. They come round again after 100 devices, so
        // records kept by address instead of by NAME would get mixed up.
        const auto first = static_cast<uint8_t>(10 + n % 100);
        const auto second = static_cast<uint8_t>(first + 100);
        monitor.OnMessage(60928, first, own, 8, name.data());
        monitor.OnMessage(130838, first, own, 8, warning.data());
        monitor.OnMessage(60928, second, own, 8, name.data());
        monitor.OnMessage(130838, second, own, 8, moved.data());
        ASSERT_EQ(monitor.FluidAlarms().size(), 1u) << n;
        // Asked for with the old address but found by the id, and the record carries the newer
        // address and values.
        const tN2kBusMonitor::tFluidAlarm a = monitor.GetFluidAlarm(tDataSourceId{static_cast<int32_t>(0x180000 + n), first});
        EXPECT_EQ(a.source.address, second);
        EXPECT_EQ(a.lowState, 2);
        EXPECT_EQ(a.instance, 3);
        EXPECT_EQ(a.level, 12);
        list.Remove(list.Count() - 1);
        ASSERT_TRUE(monitor.FluidAlarms().empty()) << n;
    }
    // A full list: the 253rd device's warnings keep no record.
    for (uint32_t n = 0; n < 253; ++n) {
        const std::vector<uint8_t> name = NameBytes(0x200000 + n);
        monitor.OnMessage(60928, static_cast<uint8_t>(n % 250), own, 8, name.data());
    }
    ASSERT_EQ(list.Count(), 252);
    // Address 2 now belongs to the 253rd device, which found no room in the list, so there is no
    // entry its record could leave with.
    monitor.OnMessage(130838, 252 % 250, own, 8, warning.data());
    EXPECT_TRUE(monitor.FluidAlarms().empty());
    // The shared monitor is left without devices for the tests that follow.
    list.Clear();
}

// A NAME whose low 32 bits are all ones has source id -1 like the "none"
// marker, but its address tells it apart: it is decoded like any other.
TEST(N2kBusMonitor, NameWithAllOnesLowWordIsAnySender)
{
    tMonitored m;
    SetSendHooks(m);
    m.Pump(1);
    const uint8_t own = m.unit.Address();
    // The low word is all ones, which reads as -1 in a signed source id; the 0x80 goes into the
    // top byte and leaves the id unchanged.
    std::vector<uint8_t> name = NameBytes(0x00000000FFFFFFFFull | uint64_t{0x80} << 56);
    m.monitor.OnMessage(60928, 50, own, 8, name.data());
    // Both id and address are compared, since the none marker differs from this source in the
    // address alone.
    EXPECT_EQ(At50(m, -1).source, (tDataSourceId{-1, 50}));
    struct tCase {
        const char* what;
        uint32_t pgn;
        std::vector<uint8_t> data;
        std::function<bool(tMonitored&)> taken;
    };
    // Three kinds of message that store their content in different places: a value, a product code
    // and an alarm record. A shortcut that treats id -1 as no sender would fail in whichever of
    // them it stood.
    const tCase cases[] = {
        {"depth", 128267, {1, 0xE8, 0x03, 0, 0, 0, 0, 0xFF},
         [](tMonitored& t) { return At50(t, -1).values.Find(34, 0).valid != 0; }},
        {"product information", 126996, Le16(std::vector<uint8_t>(134, 0), 2, 1781),
         [](tMonitored& t) { return At50(t, -1).productCode == 1781; }},
        {"fluid warning", 130838, {0x41, 0x87, 0, 0, 0, 0x20, 1, 40},
         [](tMonitored& t) { return t.monitor.GetFluidAlarm(tDataSourceId{-1, 50}).highState == 2; }},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        m.monitor.OnMessage(c.pgn, 50, own, static_cast<uint16_t>(c.data.size()), c.data.data());
        EXPECT_TRUE(c.taken(m));
    }
    // No device is selected yet: its versions are not the selected ones.
    EXPECT_EQ(m.monitor.SelectedSoftwareVersion().Length(), 0);
}
