// Fast-packet and ISO transport transfers both ways between two units on
// one bus, the stack's answers to ISO requests, and transfers cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "n2k_bus_fixture.h"

using namespace n2ktest;

namespace {

// Drives fast-packet and ISO transport transfers through the stack, including broken and refused
// ones, along with its ISO request answers and its own message senders. Outgoing messages are
// taken from a fixed pool, filled and queued, and leave the unit as steps run; incoming frames are
// put together and handed to HandlerA or HandlerB by DispatchReceived. Tests either let two
// claimed units talk to each other or play the peer at address 40 by hand. Many also compare
// FreeCount with the pool size, because a transfer that ends in any way must give its message
// back.
constexpr uint32_t kPgnList = 126464;

// Neighbouring bytes differ and no value repeats within 256 bytes, so a lost or swapped packet
// shows. Values wrap at 256: byte 36 is 255 and byte 37 is 262 - 256 = 6.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// Two claimed units: a at 5, b at 6.
struct tPair {
    // The bus is declared before the units because members are built in order and both units
    // attach to it.
    tBus bus;
    tUnit a{bus, 1};
    tUnit b{bus, 2};
    tPair()
    {
        Steps(100, a, b);
        // EXPECT and not ASSERT, since a fatal gtest assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(a.Address(), 5);
        EXPECT_EQ(b.Address(), 6);
        // The claims heard so far are not what the tests look at.
        a.Stack().DispatchReceived(&HandlerA);
        b.Stack().DispatchReceived(&HandlerB);
        // The received lists are shared by the whole program, not owned by the pair, so earlier
        // messages have to be cleared out.
        ReceivedA().clear();
        ReceivedB().clear();
        bus.Take();
    }
};

// Takes a message from the pool, fills it and hands it to the stack; -1 means the pool was empty.
// For an addressed PGN the caller also puts the destination into the low byte of pgnWord, as in
// kPgnList | 6. The stack writes status while later steps run, so the variable must outlive the
// transfer. The data must fit the message buffer; the longest used here is 500 bytes.
int16_t QueueMulti(tN2kStack& s, uint32_t pgnWord, const std::vector<uint8_t>& data, uint8_t destination,
                   uint16_t* status)
{
    tN2kMessage* m = nullptr;
    if (s.AllocMessage(0, kN2kMultiPacket, &m) != kN2kOk) return -1;
    m->priority = 6;
    m->pgn = pgnWord;
    m->length = static_cast<uint16_t>(data.size());
    std::memcpy(m->data, data.data(), data.size());
    return s.QueueMultiPacket(0, &m, destination, status);
}

// The counter belongs to the caller and supplies the three-bit sequence number. Queueing moves it
// on, so messages sharing one counter get successive numbers.
int16_t QueueFast(tN2kStack& s, uint32_t pgnWord, const std::vector<uint8_t>& data, uint8_t* counter)
{
    tN2kMessage* m = nullptr;
    if (s.AllocMessage(0, kN2kFastPacket, &m) != kN2kOk) return -1;
    m->priority = 3;
    m->pgn = pgnWord;
    m->length = static_cast<uint16_t>(data.size());
    std::memcpy(m->data, data.data(), data.size());
    return s.QueueFastPacket(0, &m, counter);
}

}  // namespace

TEST(N2kTransport, FastPacketBothWays)
{
    tPair p;
    uint8_t counterA = 0;
    uint8_t counterB = 5;
    const std::vector<uint8_t> big = Pattern(223);
    const std::vector<uint8_t> small = Pattern(9);
    ASSERT_EQ(QueueFast(p.a.Stack(), 130834, big, &counterA), kN2kOk);
    ASSERT_EQ(QueueFast(p.b.Stack(), 130838, small, &counterB), kN2kOk);
    Steps(2, p.a, p.b);
    p.a.Stack().DispatchReceived(&HandlerA);
    p.b.Stack().DispatchReceived(&HandlerB);
    ASSERT_EQ(ReceivedB().size(), 1u);
    EXPECT_EQ(ReceivedB()[0].pgn, 130834u);
    EXPECT_EQ(ReceivedB()[0].source, 5);
    EXPECT_EQ(ReceivedB()[0].data, big);
    ASSERT_EQ(ReceivedA().size(), 1u);
    EXPECT_EQ(ReceivedA()[0].data, small);

    // 223 bytes leave as 32 frames, frame 0 saying 223, the last padded.
    const std::vector<tCanWireFrame> frames = p.bus.Take();
    std::vector<tCanWireFrame> mine;
    for (const tCanWireFrame& f : frames) {
        // Both units' frames are in the one list, so they are told apart by PGN.
        if (PgnOf(f) == 130834) mine.push_back(f);
    }
    ASSERT_EQ(mine.size(), 32u);
    EXPECT_EQ(mine[0].data[1], 223);
    EXPECT_EQ(mine[31].data[0] & 0x1F, 31);
    // 6 + 31 x 7 = 223: the last frame is full; a 9-byte message pads.
    std::vector<tCanWireFrame> theirs;
    for (const tCanWireFrame& f : frames) {
        if (PgnOf(f) == 130838) theirs.push_back(f);
    }
    ASSERT_EQ(theirs.size(), 2u);
    // The first byte holds the sequence in its top three bits and the frame number in the lower
    // five.
    EXPECT_EQ(theirs[0].data[0] >> 5, 5);
    // Frame 0 carries six of the nine bytes and frame 1 the other three in data[1] to data[3], so
    // padding runs from data[4] to data[7].
    EXPECT_EQ(theirs[1].data[4], 0xFF);
    EXPECT_EQ(theirs[1].data[7], 0xFF);
    EXPECT_EQ(counterB, 6);
}

TEST(N2kTransport, ConsecutiveFastPacketsCarryConsecutiveSequences)
{
    tPair p;
    uint8_t counter = 7;
    ASSERT_EQ(QueueFast(p.a.Stack(), 130834, Pattern(20), &counter), kN2kOk);
    ASSERT_EQ(QueueFast(p.a.Stack(), 130834, Pattern(20), &counter), kN2kOk);
    Steps(3, p.a);
    std::vector<int> sequences;
    for (const tCanWireFrame& f : p.bus.Take()) {
        // Only frame 0 of each message counts. Twenty bytes take three frames (6 + 7 + 7), so
        // without this test each sequence would appear three times.
        if ((f.data[0] & 0x1F) == 0) sequences.push_back(f.data[0] >> 5);
    }
    // The sequence has three bits, so 0 follows 7.
    EXPECT_EQ(sequences, (std::vector<int>{7, 0}));
}

TEST(N2kTransport, FastPacketReassemblyEdges)
{
    struct tCase {
        const char* what;
        std::vector<std::vector<uint8_t>> frames;
        std::vector<uint8_t> expected;  // empty: nothing arrives
    };
    // Reading the first bytes: 0x20 is sequence 1 frame 0, 0x21 its frame 1, 0x41 sequence 2 frame
    // 1 and 0xA1 sequence 5 frame 1. Sequences 1 (001) and 5 (101) differ only in bit 7. A frame
    // shorter than expected ends the message: 20 bytes announced, 6 + 2 received, 8 delivered.
    const tCase cases[] = {
        {"complete in order", {{0x20, 9, 1, 2, 3, 4, 5, 6}, {0x21, 7, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"counter 2 after 0: dropped", {{0x20, 9, 1, 2, 3, 4, 5, 6}, {0x22, 7, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF}}, {}},
        {"dropped, then a new start completes",
         {{0x20, 9, 1, 2, 3, 4, 5, 6}, {0x22, 7, 8, 9, 0, 0, 0, 0}, {0x40, 8, 9, 9, 9, 9, 9, 9},
          {0x41, 1, 2, 0, 0, 0, 0, 0}},
         {9, 9, 9, 9, 9, 9, 1, 2}},
        {"frame of another sequence ignored",
         {{0x20, 9, 1, 2, 3, 4, 5, 6}, {0x41, 0, 0, 0, 0, 0, 0, 0}, {0x21, 7, 8, 9, 0, 0, 0, 0}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"sequences 1 and 5 are the same (bit 7 not compared)",
         {{0x20, 9, 1, 2, 3, 4, 5, 6}, {0xA1, 7, 8, 9, 0, 0, 0, 0}}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"last frame carrying only what is left", {{0x20, 9, 1, 2, 3, 4, 5, 6}, {0x21, 7, 8, 9}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"short frame 1: the message ends with what was sent", {{0x20, 20, 1, 2, 3, 4, 5, 6}, {0x21, 7, 8}},
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"short frame 0: later frames find nothing open",
         {{0x20, 20, 1, 2, 3}, {0x21, 4, 5, 6, 7, 8, 9, 10}}, {1, 2, 3}},
        {"frame 0 without a length byte", {{0x20}, {0x21, 4, 5, 6, 7, 8, 9, 10}}, {}},
        {"empty frame", {{}}, {}},
        {"frame 0 announcing 224 bytes: dropped", {{0x20, 224, 1, 2, 3, 4, 5, 6}, {0x21, 7, 8, 9, 0, 0, 0, 0}}, {}},
        {"no frame 0: ignored", {{0x21, 7, 8, 9, 0, 0, 0, 0}}, {}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tBus bus;
        tUnit unit(bus, 9);
        Steps(60, unit);
        // The list is shared between cases, so the previous case's message must go first.
        ReceivedA().clear();
        // The same frames go out under 127506 first. Only a 130834 message is expected afterwards,
        // so these must neither be delivered nor disturb the reassembly that follows.
        for (const auto& f : c.frames) bus.Send(0x19F21200 | 40, f);  // 127506? no: 130834 below
        for (const auto& f : c.frames) bus.Send(0x19FF1200 | 40, f);  // 130834
        unit.Stack().DispatchReceived(&HandlerA);
        if (c.expected.empty()) {
            EXPECT_TRUE(ReceivedA().empty());
        } else {
            EXPECT_EQ(ReceivedA().size(), 1u);
            // The size is tested again because EXPECT does not stop the test, and reading element
            // 0 of an empty list would crash it before the remaining cases ran.
            if (ReceivedA().size() == 1) {
                EXPECT_EQ(ReceivedA()[0].pgn, 130834u);
                EXPECT_EQ(ReceivedA()[0].data, c.expected);
            }
        }
    }
}

TEST(N2kTransport, FastPacketGapExpiresTheReassembly)
{
    tBus bus;
    tUnit unit(bus, 9);
    Steps(60, unit);
    const int freeBefore = unit.Stack().FreeCount(kN2kFastPacket);
    // Twenty bytes are announced and six delivered, so the reassembly stays open and holds one
    // pool message.
    bus.Send(0x19FF1200 | 40, {0x20, 20, 1, 2, 3, 4, 5, 6});
    Steps(1, unit);
    EXPECT_EQ(unit.Stack().FreeCount(kN2kFastPacket), freeBefore - 1);
    // No further frame comes. The silence must end the reassembly and return its message, or lost
    // frames would slowly drain the pool.
    Steps(80, unit);
    EXPECT_EQ(unit.Stack().FreeCount(kN2kFastPacket), freeBefore);
}

TEST(N2kTransport, RtsCts500BytesBothWays)
{
    tPair p;
    const std::vector<uint8_t> toB = Pattern(500);
    std::vector<uint8_t> toA = Pattern(500);
    // The two directions carry different data, so a unit that received its own message back would
    // be noticed.
    std::reverse(toA.begin(), toA.end());
    uint16_t statusA = 1;
    uint16_t statusB = 1;
    ASSERT_EQ(QueueMulti(p.a.Stack(), kPgnList | 6, toB, 6, &statusA), kN2kOk);
    ASSERT_EQ(QueueMulti(p.b.Stack(), kPgnList | 5, toA, 5, &statusB), kN2kOk);
    EXPECT_EQ(statusA, kN2kTransferRunning);
    // Both transfers run at once, each unit sending and receiving. A status of 0 ends the wait; a
    // failed transfer uses up the 400 steps and is caught by the checks below.
    for (int i = 0; i < 400 && (statusA != 0 || statusB != 0); ++i) Steps(1, p.a, p.b);
    EXPECT_EQ(statusA, kN2kTransferDone);
    EXPECT_EQ(statusB, kN2kTransferDone);
    p.a.Stack().DispatchReceived(&HandlerA);
    p.b.Stack().DispatchReceived(&HandlerB);
    ASSERT_EQ(ReceivedB().size(), 1u);
    // The PGN arrives without the destination byte that was put in when queueing.
    EXPECT_EQ(ReceivedB()[0].pgn, kPgnList);
    EXPECT_EQ(ReceivedB()[0].data, toB);
    ASSERT_EQ(ReceivedA().size(), 1u);
    EXPECT_EQ(ReceivedA()[0].data, toA);
    EXPECT_EQ(p.a.Stack().FreeCount(kN2kMultiPacket), tN2kStack::kMultiPool);
    EXPECT_EQ(p.b.Stack().FreeCount(kN2kMultiPacket), tN2kStack::kMultiPool);
}

TEST(N2kTransport, BamToAll)
{
    tPair p;
    const std::vector<uint8_t> data = Pattern(100);
    uint16_t status = 1;
    ASSERT_EQ(QueueMulti(p.a.Stack(), 130817, data, 255, &status), kN2kOk);
    // One packet every 60 ms: 15 packets after the announcement.
    for (int i = 0; i < 200 && status != 0; ++i) Steps(1, p.a, p.b);
    EXPECT_EQ(status, kN2kTransferDone);
    p.b.Stack().DispatchReceived(&HandlerB);
    ASSERT_EQ(ReceivedB().size(), 1u);
    EXPECT_EQ(ReceivedB()[0].pgn, 130817u);
    EXPECT_EQ(ReceivedB()[0].data, data);
}

TEST(N2kTransport, CtsHoldThenTimeout)
{
    tBus bus;
    tUnit unit(bus, 11);
    Steps(60, unit);
    bus.Take();
    uint16_t status = 1;
    ASSERT_EQ(QueueMulti(unit.Stack(), kPgnList | 40, Pattern(50), 40, &status), kN2kOk);
    Steps(1, unit);
    std::vector<tCanWireFrame> frames = bus.Take();
    // Nothing but the RTS may leave before the peer answers. Its packet count is 8 because 50
    // bytes are seven packets of 7 and one more byte.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data[0], 16);  // RTS
    EXPECT_EQ(frames[0].data[3], 8);   // packets
    EXPECT_EQ(frames[0].data[5], 40);  // destination in byte 5
    // CTS with 0 packets: hold.
    bus.Send(0x1CEC0500 | 40, {17, 0, 0xFF, 0xFF, 0xFF, 0x00, 0xEE, 0x01});
    // The hold keeps the transfer alive for a limited time only: it is still running after 50
    // steps and has failed by 60.
    Steps(50, unit);
    EXPECT_EQ(status, kN2kTransferRunning);
    Steps(10, unit);
    EXPECT_EQ(status, kN2kTransferFailed);
    EXPECT_EQ(unit.Stack().FreeCount(kN2kMultiPacket), tN2kStack::kMultiPool);
}

TEST(N2kTransport, CtsValidation)
{
    struct tCase {
        const char* what;
        uint8_t window;
        uint8_t next;
        std::vector<int> packets;  // data packet numbers sent in reply
    };
    // Twenty bytes make three packets (7 + 7 + 6). A window of 9 is therefore cut to 3, and packet
    // 4 does not exist. Asking for packet 2 before packet 1 has been sent would skip data, so that
    // is ignored too.
    const tCase cases[] = {
        {"window 2 from packet 1", 2, 1, {1, 2}},
        {"window clamped to the 3 packets left", 9, 1, {1, 2, 3}},
        {"packet 0: ignored", 2, 0, {}},
        {"past the end: ignored", 1, 4, {}},
        {"later than the next: ignored", 1, 2, {}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tBus bus;
        tUnit unit(bus, 12);
        Steps(60, unit);
        uint16_t status = 1;
        ASSERT_EQ(QueueMulti(unit.Stack(), kPgnList | 40, Pattern(20), 40, &status), kN2kOk);
        Steps(1, unit);
        bus.Take();
        // A conformant CTS: PGN without the destination byte.
        bus.Send(0x1CEC0500 | 40, {17, c.window, c.next, 0xFF, 0xFF, 0x00, 0xEE, 0x01});
        Steps(12, unit);
        std::vector<int> sent;
        for (const tCanWireFrame& f : bus.Take()) {
            // 0xEB28 is the transport data PGN with destination 40 (0x28); the first byte of each
            // such frame is its packet number.
            if (PgnOf(f) == 0xEB28) sent.push_back(f.data[0]);
        }
        EXPECT_EQ(sent, c.packets);
    }
}

TEST(N2kTransport, RtsRefusedWithAbort)
{
    struct tCase {
        const char* what;
        std::vector<uint8_t> rts;
    };
    // Only one thing is wrong in each case. The first asks for 127507 with a fitting size. The
    // second has a PGN the unit does accept but 0x0258 = 600 bytes, for which 86 packets is the
    // right count.
    const tCase cases[] = {
        {"PGN outside the table", {16, 20, 0, 3, 0xFF, 0x13, 0xF2, 0x01}},
        {"600 bytes", {16, 0x58, 0x02, 86, 0xFF, 0x00, 0xEE, 0x01}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tBus bus;
        tUnit unit(bus, 13);
        Steps(60, unit);
        bus.Take();
        bus.Send(0x1CEC0500 | 40, c.rts);
        Steps(1, unit);
        const std::vector<tCanWireFrame> frames = bus.Take();
        ASSERT_EQ(frames.size(), 1u);
        // The mask drops the priority, leaving transport control (0xEC) to 40 (0x28) from 5. The
        // PGN bytes of the RTS must come back unchanged, so the peer can tell which transfer was
        // refused.
        EXPECT_EQ(frames[0].id & 0xFFFFFF, 0xEC2805u);
        EXPECT_EQ(frames[0].data[0], 0xFF);
        EXPECT_EQ(frames[0].data[5], c.rts[5]);
        EXPECT_EQ(frames[0].data[6], c.rts[6]);
        EXPECT_EQ(frames[0].data[7], c.rts[7]);
    }
}

TEST(N2kTransport, IncomingTransfersCutShort)
{
    struct tCase {
        const char* what;
        std::vector<std::vector<uint8_t>> data;  // data packets after the RTS
        int ticks;
        bool abort;
    };
    const tCase cases[] = {
        {"out of order: abort", {{2, 1, 2, 3, 4, 5, 6, 7}}, 1, true},
        {"sender falls silent: abort after the CTS time", {{1, 1, 2, 3, 4, 5, 6, 7}}, 140, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tBus bus;
        tUnit unit(bus, 14);
        Steps(60, unit);
        bus.Send(0x1CEC0500 | 40, {16, 20, 0, 3, 0xFF, 0x05, 0xEE, 0x01});
        Steps(1, unit);
        // Removes the unit's reply to the RTS, leaving only what it sends after the data packets.
        bus.Take();
        for (const auto& d : c.data) bus.Send(0x1CEB0500 | 40, d);
        Steps(c.ticks, unit);
        bool aborted = false;
        for (const tCanWireFrame& f : bus.Take()) aborted = aborted || (PgnOf(f) == 0xEC28 && f.data[0] == 0xFF);
        EXPECT_EQ(aborted, c.abort);
        unit.Stack().DispatchReceived(&HandlerA);
        EXPECT_TRUE(ReceivedA().empty());
        // An aborted reception must deliver nothing and must also return the message reserved for
        // it.
        EXPECT_EQ(unit.Stack().FreeCount(kN2kMultiPacket), tN2kStack::kMultiPool);
    }
}

TEST(N2kTransport, AbortFromThePeerEndsTheSend)
{
    tBus bus;
    tUnit unit(bus, 15);
    Steps(60, unit);
    uint16_t status = 1;
    ASSERT_EQ(QueueMulti(unit.Stack(), kPgnList | 40, Pattern(20), 40, &status), kN2kOk);
    Steps(1, unit);
    // 0xFF in the first byte is the abort. Its PGN has a zero low byte although the transfer was
    // queued with 40 there, and it must still match.
    bus.Send(0x1CEC0500 | 40, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xEE, 0x01});
    Steps(1, unit);
    EXPECT_EQ(status, kN2kTransferFailed);
}

TEST(N2kTransport, MultiPacketToAReservedAddressIsRefused)
{
    tBus bus;
    tUnit unit(bus, 16);
    Steps(60, unit);
    uint16_t status = 1;
    EXPECT_EQ(QueueMulti(unit.Stack(), kPgnList | 253, Pattern(20), 253, &status), kN2kBadArgument);
    // The message had already been taken from the pool when the address was refused, so the stack
    // has to put it back.
    EXPECT_EQ(unit.Stack().FreeCount(kN2kMultiPacket), tN2kStack::kMultiPool);
}

TEST(N2kIsoRequest, Answers)
{
    struct tCase {
        const char* what;
        uint8_t destination;
        uint32_t pgn;
        // Compared with PgnOf, so an addressed answer includes its destination: 0x1EE28 is the PGN
        // list to 40, and 0xE8FF is the NAK, which goes to all even though one device asked.
        uint32_t answerPgn;  // 0: no answer
    };
    const tCase cases[] = {
        {"product information, global", 255, 126996, 0x1F014},
        {"product information, to the unit", 5, 126996, 0x1F014},
        {"unsupported PGN to the unit: NAK", 5, 127250, 0xE8FF},
        {"unsupported PGN, global: nothing", 255, 127250, 0},
        {"PGN lists to the unit", 5, 126464, 0x1EE28},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tBus bus;
        tUnit unit(bus, 17);
        Steps(60, unit);
        bus.Take();
        bus.Send(0x18EA0000u | c.destination << 8 | 40,
                 {static_cast<uint8_t>(c.pgn), static_cast<uint8_t>(c.pgn >> 8), static_cast<uint8_t>(c.pgn >> 16)});
        unit.Stack().DispatchReceived(&HandlerA);
        Steps(40, unit);
        const std::vector<tCanWireFrame> frames = bus.Take();
        if (c.answerPgn == 0) {
            // A global request for an unsupported PGN must cause no traffic at all; otherwise all
            // devices on the bus would refuse it at once.
            EXPECT_TRUE(frames.empty());
            continue;
        }
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(PgnOf(frames[0]), c.answerPgn);
        if (c.answerPgn == 0xE8FF) {
            EXPECT_EQ(frames[0].data[0], 1);
            // Bytes 5 to 7 of the NAK repeat the refused PGN, low byte first.
            EXPECT_EQ(frames[0].data[5] | frames[0].data[6] << 8 | frames[0].data[7] << 16, 127250);
        }
        if (c.answerPgn == 0x1F014) {
            const auto info = FastPackets(frames, 0x1F014);
            ASSERT_EQ(info.size(), 1u);
            ASSERT_EQ(info[0].size(), 134u);
            EXPECT_EQ(info[0][0] | info[0][1] << 8, 1200);
            EXPECT_EQ(info[0][2] | info[0][3] << 8, 1857);
            EXPECT_STREQ(reinterpret_cast<const char*>(&info[0][36]), "1.2.0");
            EXPECT_STREQ(reinterpret_cast<const char*>(&info[0][68]), "1.0.0");
            // The serial text is the number given to the unit above. The three texts sit in
            // 32-byte fields and need a zero byte after them for this comparison to stop.
            EXPECT_STREQ(reinterpret_cast<const char*>(&info[0][100]), "17");
            EXPECT_EQ(info[0][132], 255);
            EXPECT_EQ(info[0][133], 1);
        }
    }
}

TEST(N2kSenders, ProprietaryLayouts)
{
    tPair p;
    tN2kStack& s = p.a.Stack();
    EXPECT_EQ(s.SendClearFluidWarning(0x1234, 1, 2, 3, 4), 0);
    EXPECT_EQ(s.SendGpsModuleConfig(9, 8, 7, 2), 0);
    EXPECT_EQ(s.SendReprogramStatus(1, 0x01020304), 0);
    EXPECT_EQ(s.SendWaterDepth(1234, -5), 0);
    EXPECT_EQ(s.SendSetEngineAndTank(2, 100, 200, 300, 0x13), 0);
    Steps(2, p.a);
    std::map<uint32_t, std::vector<uint8_t>> seen;
    const std::vector<tCanWireFrame> frames = p.bus.Take();
    // The map keeps the last frame of each PGN. That suits single frames, but 130835 takes two, so
    // it is put together by FastPackets below.
    for (const tCanWireFrame& f : frames) seen[PgnOf(f)] = std::vector<uint8_t>(f.data, f.data + f.length);
    // 0x41 0x87 is 0x8741, maker 1857 with industry group 4 in the top three bits. The four small
    // arguments are packed two to a byte, the first in the low half: 1 and 2 give 0x21, 3 and 4
    // give 0x43.
    EXPECT_EQ(seen[65292], (std::vector<uint8_t>{0x41, 0x87, 0x34, 0x12, 0x21, 0x43, 0xFF, 0xFF}));
    // 0xE7 is 7 | 2 << 4 with the two top bits set.
    EXPECT_EQ(seen[65293], (std::vector<uint8_t>{0x41, 0x87, 9, 8, 0xE7, 0xFF, 0xFF, 0xFF}));
    // This message is sent with seven bytes and no padding, which is why the frame's own length is
    // used above.
    EXPECT_EQ(seen[130820], (std::vector<uint8_t>{0x41, 0x87, 1, 4, 3, 2, 1}));
    EXPECT_EQ(seen[128267], (std::vector<uint8_t>{0xFF, 0xD2, 0x04, 0, 0, 0xFB, 0xFF, 0xFF}));
    const auto fast = FastPackets(frames, 130835);
    ASSERT_EQ(fast.size(), 1u);
    // 300 is 0x012C, low byte first. Of the last argument, 0x13, only the low bits are sent,
    // giving 0x03.
    EXPECT_EQ(fast[0], (std::vector<uint8_t>{0x41, 0x87, 2, 100, 0, 200, 0, 0x2C, 0x01, 0x03}));
}

TEST(N2kSenders, WithoutAddressTheSendersGiveMinus8)
{
    tBus bus;
    tUnit unit(bus, 18);
    // Claim still pending.
    EXPECT_EQ(unit.Stack().SendIsoRequest(60928, 255, 6), kN2kCannotSend);
    EXPECT_EQ(unit.Stack().SendReprogramStatus(0, 1), kN2kCannotSend);
    EXPECT_EQ(unit.Stack().SendSetEngineAndTank(1, 2, 3, 4, 5), kN2kCannotSend);
    // A refused send must not keep a message, so both pools are still full.
    EXPECT_EQ(unit.Stack().FreeCount(kN2kSingleFrame), tN2kStack::kSinglePool);
    EXPECT_EQ(unit.Stack().FreeCount(kN2kFastPacket), tN2kStack::kFastPool);
}

TEST(N2kSenders, ReprogramDataBlocks)
{
    tPair p;
    const std::vector<uint8_t> image = Pattern(300);
    ASSERT_EQ(p.a.Stack().SendReprogramData(56, 2, image.data(), 300), 0);
    // Block 9 would start at byte 9 x 128 = 1152, far beyond the 300 bytes, yet it is accepted and
    // sent as filler.
    ASSERT_EQ(p.a.Stack().SendReprogramData(56, 9, image.data(), 300), 0);
    Steps(3, p.a);
    const auto blocks = FastPackets(p.bus.Take(), 130818);
    ASSERT_EQ(blocks.size(), 2u);
    // Six header bytes and 128 data bytes, whatever is left of the image.
    ASSERT_EQ(blocks[0].size(), 134u);
    EXPECT_EQ(blocks[0][4], 2);
    // Block 2 holds bytes 256-299, then 0xFF.
    EXPECT_TRUE(std::equal(image.begin() + 256, image.end(), blocks[0].begin() + 6));
    // 300 - 256 = 44 image bytes follow the header, so this is the first filler byte.
    EXPECT_EQ(blocks[0][6 + 44], 0xFF);
    // A block wholly past the end is all 0xFF.
    EXPECT_TRUE(std::all_of(blocks[1].begin() + 6, blocks[1].end(), [](uint8_t b) { return b == 0xFF; }));
}
