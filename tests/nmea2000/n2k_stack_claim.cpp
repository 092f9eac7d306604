// Address claim, NAME, acceptance and group functions of the stack, seen
// from the bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "n2k_bus_fixture.h"

using namespace n2ktest;

namespace {

// Checks how the stack gains, defends and loses its bus address, which frames it lets through, and
// how it answers a group-function request for its claim. Apart from the plain layout test, the
// tests put one or two units on a virtual bus, run steps until the claim has settled, and then
// send frames as a raw probe. Answers are read back from the bus with Take, and delivered messages
// through HandlerA. Frames left from the first claim would be mistaken for an answer, so tests
// that look for one drain the bus first.
constexpr uint32_t kClaimId = 0x18EEFF00;

// Keeps bus order, so front() is the first claim after the last Take. PgnOf leaves the destination
// byte in addressed PGNs, so a claim (0xEE00) sent to all reads 0xEEFF.
std::vector<uint8_t> ClaimSources(const std::vector<tCanWireFrame>& frames)
{
    std::vector<uint8_t> out;
    for (const tCanWireFrame& f : frames) {
        if (PgnOf(f) == 0xEEFF) out.push_back(SourceOf(f));
    }
    return out;
}

}  // namespace

TEST(N2kClaim, UnitNameLayout)
{
    // Serial 0x123456: unique number 0x123456 & 0x1FFFFF, maker 1857.
    const uint64_t name = N2kUnitName(0x123456);
    EXPECT_EQ(name & 0x1FFFFF, 0x123456u & 0x1FFFFF);
    EXPECT_EQ((name >> 21) & 0x7FF, 1857u);
    EXPECT_EQ((name >> 32) & 7, 1u);       // instance lower
    EXPECT_EQ((name >> 35) & 0x1F, 1u);    // instance upper
    EXPECT_EQ((name >> 40) & 0xFF, 205u);  // function
    // The class starts at bit 49, not 48: bit 48 is reserved in the NAME and is not checked here.
    EXPECT_EQ((name >> 49) & 0x7F, 60u);   // class
    EXPECT_EQ((name >> 56) & 0xF, 1u);     // system instance
    EXPECT_EQ((name >> 60) & 7, 4u);       // industry group
    EXPECT_EQ(name >> 63, 1u);             // arbitrary address capable
}

TEST(N2kClaim, TwoUnitsOnOneBusClaimDifferentAddresses)
{
    tBus bus;
    tUnit a(bus, 1);
    tUnit b(bus, 2);
    EXPECT_EQ(a.Address(), 255);  // claim pending
    Steps(100, a, b);
    // Both prefer 5; the lower NAME (serial 1) keeps it.
    EXPECT_EQ(a.Address(), 5);
    EXPECT_EQ(b.Address(), 6);
    const std::vector<uint8_t> claims = ClaimSources(bus.Take());
    // The final address alone would not show that the second unit announced its move, so its claim
    // for 6 must also have been on the bus.
    EXPECT_NE(std::find(claims.begin(), claims.end(), 6), claims.end());
}

TEST(N2kClaim, StartUpSerialZeroAndASecondUnit)
{
    // The unit starts with serial 0; a second unit on the bus takes another
    // serial and so another NAME, and both end with addresses of their own.
    tBus bus;
    tUnit unit(bus, 0);
    tUnit second(bus, 77);
    Steps(100, unit, second);
    EXPECT_EQ(unit.Stack().Name() & 0x1FFFFF, 0u);
    EXPECT_NE(unit.Stack().Name(), second.Stack().Name());
    EXPECT_NE(unit.Address(), second.Address());
    EXPECT_LT(unit.Address(), 252);
    EXPECT_LT(second.Address(), 252);
}

TEST(N2kClaim, ContentionByName)
{
    struct tCase {
        const char* what;
        // Serial 10 leaves room on both sides: +1 and -1 give unique numbers 11 and 9, with no
        // carry or borrow into the maker bits.
        int64_t nameDelta;  // contender NAME relative to the unit's
        uint8_t address;    // the unit's address afterwards
    };
    const tCase cases[] = {
        {"contender higher: unit keeps 5 and defends", +1, 5},
        {"contender lower: unit moves on", -1, 6},
        {"equal NAMEs: unit moves on", 0, 6},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tBus bus;
        tUnit unit(bus, 10);
        Steps(60, unit);
        ASSERT_EQ(unit.Address(), 5);
        // Drops the unit's first claim for 5. Otherwise claims.front() below would show that one
        // and not the reaction to the contender.
        bus.Take();
        // A delta of -1 becomes 2^64 - 1 when added to the unsigned NAME, and the sum wraps to the
        // NAME minus one.
        bus.Send(kClaimId | 5, NameBytes(unit.Stack().Name() + c.nameDelta));
        Steps(60, unit);
        EXPECT_EQ(unit.Address(), c.address);
        const std::vector<uint8_t> claims = ClaimSources(bus.Take());
        ASSERT_FALSE(claims.empty());
        EXPECT_EQ(claims.front(), c.address);
    }
}

TEST(N2kClaim, WalkThroughEveryAddressToCannotClaim)
{
    tBus bus;
    tUnit unit(bus, 3);
    std::vector<uint8_t> tried;
    // The step limit only stops a unit that never gives up. The expected end is 253 claims: 252
    // addresses (0 to 251) and one from 254.
    for (int i = 0; i < 20000 && tried.size() < 253; ++i) {
        Steps(1, unit);
        for (const tCanWireFrame& f : bus.Take()) {
            if (PgnOf(f) != 0xEEFF) continue;
            // NAME 0 is the lowest possible, so the unit loses each address it tries. 254 is the
            // cannot-claim source and no address to contest, so it gets no reply.
            tried.push_back(SourceOf(f));
            // Every address is held by a device with a lower NAME.
            if (SourceOf(f) != 254) bus.Send(kClaimId | SourceOf(f), NameBytes(0));
        }
        if (!tried.empty() && tried.back() == 254) break;
    }
    ASSERT_EQ(tried.size(), 253u);
    std::vector<uint8_t> expected;
    // The search runs upwards from the preferred address 5 to 251, then wraps to 0 and ends at 4,
    // which is 247 + 5 addresses.
    for (int a = 5; a < 252; ++a) expected.push_back(static_cast<uint8_t>(a));
    for (int a = 0; a < 5; ++a) expected.push_back(static_cast<uint8_t>(a));
    expected.push_back(254);
    EXPECT_EQ(tried, expected);
    EXPECT_EQ(unit.Address(), 254);

    // An ISO request for the claim brings the cannot-claim message again.
    bus.Send(0x18EAFF00 | 30, {0x00, 0xEE, 0x00});
    Steps(3, unit);
    EXPECT_EQ(ClaimSources(bus.Take()), std::vector<uint8_t>{254});
}

TEST(N2kClaim, IsoRequestForClaimAnsweredInTheSamePoll)
{
    tBus bus;
    tUnit unit(bus, 4);
    Steps(60, unit);
    bus.Take();
    // An ISO request (0xEA00) from 30 to all. The payload is the wanted PGN, low byte first: 00 EE
    // 00 is 60928.
    bus.Send(0x18EAFF00 | 30, {0x00, 0xEE, 0x00});
    // One Poll without any Steps: the answer has to leave within this call.
    unit.Stack().Poll(0);
    EXPECT_EQ(ClaimSources(bus.Take()), std::vector<uint8_t>{5});
}

TEST(N2kClaim, CommandedAddress)
{
    struct tCase {
        const char* what;
        bool ownName;
        uint8_t newAddress;
        uint8_t expected;
    };
    const tCase cases[] = {
        {"own NAME, address 20", true, 20, 20},
        {"own NAME, address 252", true, 252, 5},
        {"another NAME", false, 20, 5},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tBus bus;
        tUnit unit(bus, 5);
        Steps(60, unit);
        // The commanded address message is the 8 NAME bytes followed by the new address. Adding 1
        // to the NAME makes it one that this unit must not obey.
        std::vector<uint8_t> body = NameBytes(unit.Stack().Name() + (c.ownName ? 0 : 1));
        body.push_back(c.newAddress);
        // BAM of 9 bytes announcing 65240, then its two packets.
        bus.Send(0x1CECFF00 | 40, {32, 9, 0, 2, 0xFF, 0xD8, 0xFE, 0x00});
        // Each data packet carries its number and seven bytes, so the ninth byte, the new address,
        // travels in packet 2 and the rest of that packet is padding.
        bus.Send(0x1CEBFF00 | 40, {1, body[0], body[1], body[2], body[3], body[4], body[5], body[6]});
        bus.Send(0x1CEBFF00 | 40, {2, body[7], body[8], 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        Steps(60, unit);
        // 252 lies above the last claimable address, 251, so even a command with the right NAME
        // leaves the unit at 5.
        EXPECT_EQ(unit.Address(), c.expected);
    }
}

TEST(N2kAcceptance, FramesToOthersOrUnknownPgnsNeverArrive)
{
    tBus bus;
    tUnit unit(bus, 6);
    Steps(60, unit);
    ASSERT_EQ(unit.Address(), 5);
    bus.Send(0x19F21300 | 40, {1, 2, 3, 4, 5, 6, 7, 8});  // 127507: not in the table
    bus.Send(0x18E80900 | 40, {1, 2, 3, 4, 5, 6, 7, 8});  // ISO ack... to 9
    // 0xEF is below 0xF0, so the byte after it is a destination, here 9, and not part of the PGN.
    bus.Send(0x19EF0900 | 40, {0x41, 0x87, 1, 2, 3, 4, 5, 6});  // PDU1 to 9
    // The PGN bits of this id are 0x1F112, which is 127250.
    bus.Send(0x09F11200 | 40, {1, 2, 3, 4, 5, 6, 7, 8});  // 127506? not in table
    bus.Send(0x0DF50B00 | 40, {0xFF, 1, 2, 3, 4, 5, 6, 0xFF});  // 128267: taken
    unit.Stack().DispatchReceived(&HandlerA);
    ASSERT_EQ(ReceivedA().size(), 1u);
    EXPECT_EQ(ReceivedA()[0].pgn, 128267u);
    EXPECT_EQ(ReceivedA()[0].source, 40);
}

TEST(N2kAcceptance, AddressedFramesRefusedWhileClaimPending)
{
    tBus bus;
    tUnit unit(bus, 7);
    ASSERT_EQ(unit.Address(), 255);
    // An ISO request for 126996 to address 5 arrives before the claim ends.
    bus.Send(0x18EA0500 | 40, {0x14, 0xF0, 0x01});
    // The request is offered to the stack while the unit has no address. It must be dropped for
    // good: an answer after the claim for 5 has settled would mean it had been kept.
    unit.Stack().Poll(0);
    unit.Stack().DispatchReceived(&HandlerA);
    Steps(60, unit);
    for (const tCanWireFrame& f : bus.Take()) EXPECT_NE(PgnOf(f), 0x1F014u);
}

// --- Request group function for the address claim ----------------------------

namespace {

// Builds a request for 60928: function 0, the PGN, a four-byte interval, a two-byte offset, the
// pair count, then field numbers with their values. The count is passed separately so that a case
// can announce more pairs than it sends. Without the interval flag the interval is 16 instead of
// 0xFFFFFFFF.
std::vector<uint8_t> GroupRequest(std::vector<uint8_t> pairs, uint8_t count, bool interval = true)
{
    std::vector<uint8_t> d = {0x00, 0x00, 0xEE, 0x00};
    if (interval) d.insert(d.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    else d.insert(d.end(), {0x10, 0x00, 0x00, 0x00, 0xFF, 0xFF});
    d.push_back(count);
    d.insert(d.end(), pairs.begin(), pairs.end());
    return d;
}

}  // namespace

TEST(N2kGroupFunction, RequestForTheClaim)
{
    struct tCase {
        const char* what;
        std::vector<uint8_t> request;
        bool global;
        bool claim;                   // the unit re-sends its claim
        std::vector<uint8_t> ack;     // acknowledgement bytes, empty: none
    };
    // In the acknowledgements byte 4 holds the error for the request as a whole, then come the
    // pair count and one code per pair, two to a byte with the first in the low half. Codes 1 and
    // 0 give 0x01; a single code 3 is filled up to 0xF3. In the last case field 1 needs three
    // value bytes and only one is left.
    const tCase cases[] = {
        {"maker 1857 and industry 4 match: claim, no ack",
         GroupRequest({2, 0x41, 0x07, 9, 4}, 2), false, true, {}},
        {"unique number given: code 1, no claim",
         GroupRequest({1, 0, 0, 0, 2, 0x41, 0x07}, 2), false, false, {0x02, 0x00, 0xEE, 0x00, 0x00, 2, 0x01}},
        {"another function: code 3, padded",
         GroupRequest({5, 1}, 1), false, false, {0x02, 0x00, 0xEE, 0x00, 0x00, 1, 0xF3}},
        {"interval not 0xFFFFFFFF: error 0x30",
         GroupRequest({9, 4}, 1, false), false, false, {0x02, 0x00, 0xEE, 0x00, 0x30, 1, 0xF0}},
        {"global request that does not match: no ack",
         GroupRequest({5, 1}, 1), true, false, {}},
        {"pair count beyond the message: no ack, no claim",
         GroupRequest({2, 0x41, 0x07}, 40), false, false, {}},
        {"value cut off by the end: no ack, no claim",
         GroupRequest({9, 4, 1, 0}, 2), false, false, {}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tBus bus;
        tUnit unit(bus, 8);
        Steps(60, unit);
        ASSERT_EQ(unit.Address(), 5);
        bus.Take();
        const uint32_t id = 0x0DED0000u | (c.global ? 0xFF00u : 0x0500u) | 40;
        SendFastPacket(bus, id, 1, c.request);
        Steps(3, unit);
        const std::vector<tCanWireFrame> frames = bus.Take();
        EXPECT_EQ(ClaimSources(frames).size(), c.claim ? 1u : 0u);
        // The acknowledgement goes to the requester alone, so its address 40 stands in the low
        // byte of the PGN word.
        const auto acks = FastPackets(frames, 0x1ED00 | 40);
        if (c.ack.empty()) {
            EXPECT_TRUE(acks.empty());
        } else {
            ASSERT_EQ(acks.size(), 1u);
            EXPECT_EQ(acks[0], c.ack);
        }
    }
}
