// The serial server's byte level on recorded ports: NMEA 0183 framing on
// the receiver port and user port 1, the receiver port's switch between
// sentences and binary frames, binary frames both ways, the beacon
// receiver's status and correction bytes, its commands, the data packet and
// the version reply.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/debug_log.h"
#include "position/serial/serial_client.h"
#include "support/oracle.h"
#include "support/serial_test_rig.h"
#include "support/task_harness.h"

namespace {

using tBytes = std::vector<uint8_t>;

// A binary frame as the receiver sends it: little-endian words, header
// checksum making words 0..4 sum to 0, data checksum after the data.
tBytes Frame(uint16_t id, const std::vector<uint16_t>& data, uint16_t flags = 0)
{
    std::vector<uint16_t> words = {0x81FF, id, static_cast<uint16_t>(data.size()), flags};
    words.push_back(static_cast<uint16_t>(-(words[0] + words[1] + words[2] + words[3])));
    uint16_t sum = 0;
    for (uint16_t w : data) {
        words.push_back(w);
        sum = static_cast<uint16_t>(sum + w);
    }
    if (!data.empty()) words.push_back(static_cast<uint16_t>(-sum));
    tBytes bytes;
    for (uint16_t w : words) {
        bytes.push_back(static_cast<uint8_t>(w));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    return bytes;
}

tBytes Cat(tBytes a, const tBytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct tGotMessage {
    int16_t id;
    std::vector<uint16_t> words;
};

std::vector<tGotMessage> BinaryMessages(tSerialTestRig& rig)
{
    std::vector<tGotMessage> out;
    for (auto& mail : rig.GpsMails()) {
        if (auto* m = dynamic_cast<tGpsBinaryMessageMail*>(mail.Get())) {
            tGotMessage got{m->message.messageId, {}};
            for (int32_t i = 0; i < m->message.wordCount; ++i) got.words.push_back(m->message.Word(i));
            out.push_back(got);
        }
    }
    return out;
}

// "hh hhhh": CRC-8/MAXIM of header and CRC-16/ARC of data from python3-crcmod
// (empty when it is not installed).
std::string CrcmodOracle(const tBytes& header, const tBytes& data)
{
    auto hex = [](const tBytes& b) {
        std::string s;
        char two[3];
        for (uint8_t x : b) {
            std::snprintf(two, sizeof two, "%02x", x);
            s += two;
        }
        return s;
    };
    const std::string command = "/usr/bin/python3 -c \"import crcmod.predefined as p; "
                                "print('%02x %04x' % (p.mkCrcFun('crc-8-maxim')(bytes.fromhex('" +
                                hex(header) + "')), p.mkCrcFun('crc-16')(bytes.fromhex('" + hex(data) +
                                "'))))\" 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string out = read ? line : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

int CountLogLines(const char* text)
{
    int n = 0;
    for (int i = 0; i < kLogRingLines; ++i) {
        char line[kLogLineBytes];
        LogRingCopyLine(i, line);
        if (std::string(line).find(text) != std::string::npos) ++n;
    }
    return n;
}

// The receiver port and user port 1 opened as the server opens them.
void OpenReceiverAndPort1(tSerialTestRig& rig)
{
    InTask([&] {
        rig.server().Start(kMailboxNone, 0);
        tSerialPortSettings settings;
        settings.port1NmeaInput = true;
        rig.server().ApplyPortSettings(settings);
    });
}

class SerialFramingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.ConnectGps();
        LogRingClear();
    }

    void OpenPorts() { OpenReceiverAndPort1(rig); }

    // A good frame switches the receiver port to binary (and starts the
    // holdoff); its message is taken.
    void SwitchToBinary()
    {
        rig.Receive(0, Frame(1221, {}));
        ASSERT_EQ(rig.server().receiverSpeaksNmea, 0);
        ASSERT_EQ(BinaryMessages(rig).size(), 1u);
    }

    tSerialTestRig rig;
};

const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";

TEST_F(SerialFramingTest, SentencesArriveWholeAndInOrderOnBothFramers)
{
    OpenPorts();
    for (int port : {0, 1}) {
        SCOPED_TRACE(port);
        rig.Receive(port, kGga.substr(0, 10));
        rig.Receive(port, kGga.substr(10, 30));
        EXPECT_TRUE(rig.TakeSentences().empty());
        rig.Receive(port, kGga.substr(40) + "\r\n");
        auto got = rig.TakeSentences();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text, kGga + "\r\n");
        EXPECT_EQ(got[0].framer, port);

        rig.Receive(port, "noise$GPRMC,1*00\r\n$GPGSA,2*00\r\n$GPGSV,3");
        got = rig.TakeSentences();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].text, "$GPRMC,1*00\r\n");
        EXPECT_EQ(got[1].text, "$GPGSA,2*00\r\n");
        rig.Receive(port, "*00\r\n");
        got = rig.TakeSentences();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text, "$GPGSV,3*00\r\n");
    }
}

// The framing rules, byte by byte: a sentence runs from '$' to CR, a '$'
// starts a new one (a sentence cut off by another is dropped), one longer
// than kNmeaSentenceMax with its CR LF is dropped whole.
std::string FramingStream()
{
    std::string s;
    s += "noise before$GPGGA,1*00\r\n";
    s += "$GPRMC,glued without its end$GPGSA,2*00\r\n";
    s += "$" + std::string(kNmeaSentenceMax - 3, 'a') + "\r\n";  // the longest taken
    s += "$" + std::string(kNmeaSentenceMax - 2, 'b') + "\r\n";  // one too long
    s += "$GPGSV,3*00\r\r\n";
    s += std::string("$GPRMC,\0,A*00\r\n", 15);
    s += "\xff\x81\x01\x02$GPZDA,4*00\r\n";  // a binary start that is no frame
    s += "$" + std::string(300, 'c');        // a long run without CR
    s += "$GPTXT,5*00\r\n$GPTXT,6";
    return s;
}

TEST_F(SerialFramingTest, TheSameBytesGiveTheSameSentencesHoweverTheyAreSplit)
{
    OpenPorts();
    const std::string stream = FramingStream();
    auto feed = [&](int port, const std::vector<size_t>& cuts) {
        std::vector<std::string> got;
        size_t from = 0;
        for (size_t i = 0; i <= cuts.size(); ++i) {
            const size_t to = i < cuts.size() ? cuts[i] : stream.size();
            if (to > from) rig.Receive(port, stream.substr(from, to - from));
            for (const auto& posted : rig.TakeSentences()) got.push_back(posted.text);
            from = to;
        }
        // The unended sentence at the end waits for its CR.
        rig.Receive(port, "*00\r\n");
        for (const auto& posted : rig.TakeSentences()) got.push_back(posted.text);
        return got;
    };
    const std::vector<std::string> expected = {
        "$GPGGA,1*00\r\n",
        "$GPGSA,2*00\r\n",
        "$" + std::string(kNmeaSentenceMax - 3, 'a') + "\r\n",
        "$GPGSV,3*00\r\n",
        std::string("$GPRMC,\0,A*00\r\n", 15),
        "$GPZDA,4*00\r\n",
        "$GPTXT,5*00\r\n",
        "$GPTXT,6*00\r\n",
    };
    for (int port : {0, 1}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(feed(port, {}), expected) << "whole";
        std::vector<size_t> every;
        for (size_t i = 1; i < stream.size(); ++i) every.push_back(i);
        EXPECT_EQ(feed(port, every), expected) << "byte by byte";
        for (size_t cut = 1; cut < stream.size(); ++cut) {
            ASSERT_EQ(feed(port, {cut}), expected) << "cut at " << cut;
        }
        std::srand(51);
        for (int run = 0; run < 200; ++run) {
            std::vector<size_t> cuts;
            for (size_t at = static_cast<size_t>(1 + std::rand() % 40); at < stream.size();
                 at += static_cast<size_t>(1 + std::rand() % 40)) {
                cuts.push_back(at);
            }
            ASSERT_EQ(feed(port, cuts), expected) << "random run " << run;
        }
        EXPECT_EQ(rig.server().receiverSpeaksNmea, 1);
    }
}

// A GPS service that falls behind gets no more sentences; what is lost is
// counted and said at most once a second.
TEST_F(SerialFramingTest, SentencesBeyondTheBacklogAreCountedAndLoggedOnceASecond)
{
    OpenPorts();
    std::string burst;
    for (int i = 0; i < kSentenceBacklogLimit + 50; ++i) burst += "$GPTXT,1*00\r\n";
    rig.Receive(0, burst);
    EXPECT_EQ(CountLogLines("Overrun NMEA input serial buffer!"), 1);
    EXPECT_EQ(CountLogLines("Sentences lost: 1"), 1);
    tSerialTestRig::tickNow += 999;
    rig.Receive(0, "$GPTXT,2*00\r\n");
    EXPECT_EQ(CountLogLines("Overrun NMEA input serial buffer!"), 1);
    tSerialTestRig::tickNow += 1;
    rig.Receive(0, "$GPTXT,3*00\r\n");
    EXPECT_EQ(CountLogLines("Overrun NMEA input serial buffer!"), 2);
    EXPECT_EQ(CountLogLines("Sentences lost: 51"), 1);
    EXPECT_EQ(rig.TakeSentences().size(), static_cast<size_t>(kSentenceBacklogLimit));
    // With the backlog taken, sentences flow again.
    rig.Receive(0, "$GPTXT,4*00\r\n");
    EXPECT_EQ(rig.TakeSentences().size(), 1u);
}

// Only a whole good binary frame on the receiver port switches it to
// binary: a 0xFF 0x81 in the text, or anything on user port 1, leaves the
// sentences flowing.
TEST_F(SerialFramingTest, OnlyAGoodFrameOfTheReceiverSwitchesItToBinary)
{
    tBytes badData = Frame(1005, {7, 8});
    badData[12] ^= 1;
    tBytes badHeader = Frame(1003, {7});
    badHeader[6] ^= 1;
    struct tCase {
        const char* what;
        int port;
        tBytes bytes;
        bool binary;
    };
    const tCase cases[] = {
        {"a good frame", 0, Frame(1000, {1, 2, 3}), true},
        {"a good frame without data", 0, Frame(1221, {}), true},
        {"0xFF 0x81 in the text", 0, tBytes{0x10, 0xFF, 0x81, 0x20, '\r', '\n'}, false},
        {"0xFF 0x81 at the end", 0, tBytes{0xFF, 0x81}, false},
        {"a header with a bad checksum", 0, badHeader, false},
        {"a frame with bad data", 0, badData, false},
        {"a good frame on user port 1", 1, Frame(1000, {1, 2, 3}), false},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        tSerialTestRig fresh;
        fresh.ConnectGps();
        OpenReceiverAndPort1(fresh);
        fresh.Receive(c.port, c.bytes);
        EXPECT_EQ(fresh.server().receiverSpeaksNmea, c.binary ? 0 : 1);
        (void)fresh.GpsMails();
        // Without the serial timer (no user port in use) sentences go on
        // unless a good frame came.
        fresh.Receive(0, "$GPRMC,1*00\r\n");
        EXPECT_EQ(fresh.TakeSentences().size(), c.binary ? 0u : 1u);
    }
}

TEST_F(SerialFramingTest, ADollarSwitchesBackOnlyAfterTheHoldoff)
{
    OpenPorts();
    SwitchToBinary();
    rig.Receive(0, Frame(1000, {1, 2, 3}));
    ASSERT_EQ(BinaryMessages(rig).size(), 1u);

    // Within 3 s of the last good frame the '$' is dropped like any other
    // stray byte; the holdoff runs on the clock, not on the serial timer.
    tSerialTestRig::tickNow += 2999;
    rig.Receive(0, "$GPRMC,1*00\r\n");
    EXPECT_EQ(rig.server().receiverSpeaksNmea, 0);
    EXPECT_TRUE(rig.TakeSentences().empty());

    tSerialTestRig::tickNow += 1;
    rig.Receive(0, "$GPRMC,2*00\r\n$GPGGA,3*00\r\n");
    EXPECT_EQ(rig.server().receiverSpeaksNmea, 1);
    const auto got = rig.TakeSentences();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "$GPRMC,2*00\r\n");
    EXPECT_EQ(got[1].text, "$GPGGA,3*00\r\n");
}

TEST_F(SerialFramingTest, BinaryHeadersAreCheckedAndBadOnesCostTwoBytes)
{
    OpenPorts();
    SwitchToBinary();
    struct tCase {
        const char* what;
        tBytes bytes;
        std::vector<int16_t> ids;
    };
    // A header whose count word is 0x8005 sums right but claims 32773 words.
    tBytes huge = Frame(1002, {});
    huge[4] = 0x05;
    huge[5] = 0x80;
    const uint16_t fix = static_cast<uint16_t>(-(0x81FF + 1002 + 0x8005));
    huge[8] = static_cast<uint8_t>(fix);
    huge[9] = static_cast<uint8_t>(fix >> 8);
    tBytes badHeader = Frame(1003, {7});
    badHeader[6] ^= 1;
    tBytes badData = Frame(1005, {7, 8});
    badData[12] ^= 1;
    std::vector<uint16_t> most(249, 0x1234);
    const tBytes tooManyFrame = Frame(1000, std::vector<uint16_t>(250, 1));
    const tBytes tooMany(tooManyFrame.begin(), tooManyFrame.begin() + 10);
    const tCase cases[] = {
        {"no data: ten bytes", Frame(1221, {}), {1221}},
        {"249 data words", Frame(1000, most), {1000}},
        {"250 data words are refused at the header", Cat(tooMany, Frame(1, {})), {1}},
        {"count word 0x8005", Cat(huge, Frame(2, {})), {2}},
        {"bad header, then a frame two bytes on", Cat(tBytes{0xFF, 0x81}, Frame(3, {9})), {3}},
        {"bad header checksum", Cat(badHeader, Frame(4, {})), {4}},
        {"bad data checksum", Cat(badData, Frame(5, {1})), {5}},
        {"garbage before", Cat(tBytes{1, 2, 3, 0xFF}, Frame(6, {})), {6}},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        rig.Receive(0, c.bytes);
        const auto got = BinaryMessages(rig);
        ASSERT_EQ(got.size(), c.ids.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].id, c.ids[i]);
        EXPECT_EQ(rig.server().frameState, 0);
    }
}

TEST_F(SerialFramingTest, AFrameSplitAnywhereArrivesOnceWithItsWords)
{
    OpenPorts();
    SwitchToBinary();
    const tBytes frame = Frame(1000, {0x0102, 0xFFFF, 0, 0x8000});
    for (size_t cut = 1; cut < frame.size(); ++cut) {
        SCOPED_TRACE(cut);
        rig.Receive(0, tBytes(frame.begin(), frame.begin() + static_cast<long>(cut)));
        rig.Receive(0, tBytes(frame.begin() + static_cast<long>(cut), frame.end()));
        const auto got = BinaryMessages(rig);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].id, 1000);
        EXPECT_EQ(got[0].words, (std::vector<uint16_t>{0x0102, 0xFFFF, 0, 0x8000}));
    }
}

TEST_F(SerialFramingTest, SentFramesCarryBothChecksums)
{
    OpenPorts();
    tBinaryGpsMessage message;
    message.messageId = 1200;
    message.wordCount = 3;
    message.flags = 0x6000;
    message.words = tSharedRef<uint16_t>::NewArray(3);
    for (int i = 0; i < 3; ++i) *message.words.At(i) = static_cast<uint16_t>(0xA000 + i);
    InTask([&] { tSerialClient(rig.server()).SendBinaryMessage(message); });
    EXPECT_EQ(rig.TakeWritten(0), Frame(1200, {0xA000, 0xA001, 0xA002}, 0x6000));

    message.wordCount = 0;
    InTask([&] { tSerialClient(rig.server()).SendBinaryMessage(message); });
    const tBytes empty = rig.TakeWritten(0);
    EXPECT_EQ(empty.size(), 12u);
    EXPECT_EQ(tBytes(empty.begin(), empty.begin() + 10), Frame(1200, {}, 0x6000));
    EXPECT_EQ(empty[10], 0);
    EXPECT_EQ(empty[11], 0);
}

// ---- beacon receiver ------------------------------------------------------------------------

class BeaconTest : public SerialFramingTest {
protected:
    void OpenBeacon(bool binaryCommands)
    {
        InTask([&] {
            rig.server().Start(kMailboxNone, 0);
            tSerialPortSettings settings;
            settings.port1MagnavoxDgps = binaryCommands;
            settings.port1StarlinkDgps = !binaryCommands;
            rig.server().ApplyPortSettings(settings);
        });
        rig.TakeCalls();
    }

    std::vector<tGpsBeaconStatusMail*> Reports(std::vector<tSharedRef<tMail>>& mails)
    {
        std::vector<tGpsBeaconStatusMail*> out;
        for (auto& mail : mails) {
            if (auto* m = dynamic_cast<tGpsBeaconStatusMail*>(mail.Get())) out.push_back(m);
        }
        return out;
    }
};

TEST_F(BeaconTest, StatusMessagesAreDecodedAndReported)
{
    OpenBeacon(true);
    // Settings in force: 299.0 kHz at index 3.
    rig.Receive(1, tBytes{0xC1, 0xEE, 0xEE, 0xD7, 0xC0, 0xC0, 0xC0});
    auto mails = rig.GpsMails();
    auto reports = Reports(mails);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FLOAT_EQ(reports[0]->frequencyKhz, 299.0f);
    EXPECT_EQ(reports[0]->rateIndex, 3);
    EXPECT_EQ(rig.server().beaconCommandPending, 0);
    EXPECT_EQ(rig.server().beaconStatusFresh, 1);

    // A tuned receiver gets only the status requests.
    InTask([&] { rig.server().OnTick(1000); });
    EXPECT_EQ(rig.TakeWritten(1), (tBytes{0xC1, 0xC5}));

    // Another frequency: the tune command goes out again.
    rig.Receive(1, tBytes{0xC1, 0xEE, 0xEF, 0xD7, 0xC0, 0xC0, 0xC0});
    EXPECT_EQ(rig.server().beaconCommandPending, 1);
    InTask([&] { rig.server().OnTick(1000); });
    EXPECT_EQ(rig.TakeWritten(1), (tBytes{0xC1, 0xC5, 0xD7, 0xCE, 0xEE, 0xEE}));

    // Short message: the low 6-bit groups of the first two bytes, and the
    // low 6 bits of the third.
    rig.Receive(1, tBytes{0xC5, 0xC3, 0xC5, 0xEA});
    mails = rig.GpsMails();
    reports = Reports(mails);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1]->a, 3 * 64 + 5);
    EXPECT_EQ(reports[1]->b, 0x2A);
}

TEST_F(BeaconTest, CorrectionBytesAbandonAStatusAndReachTheReceiverPaced)
{
    OpenBeacon(true);
    rig.TakeWritten(0);
    // Status cut off by correction data: no report.
    tBytes bytes = {0xC1, 0xEE, 0xEE};
    for (int i = 0; i < 20; ++i) bytes.push_back(static_cast<uint8_t>(i + 1));
    rig.Receive(1, bytes);
    auto mails = rig.GpsMails();
    EXPECT_TRUE(Reports(mails).empty());

    std::string first = "$PSRF108,15";
    for (int i = 1; i <= 15; ++i) first += "," + std::to_string(i);
    EXPECT_EQ(rig.TakeText(0), WithChecksum(first));

    // Not before 100 ms: neither new bytes nor the tick send the rest.
    tSerialTestRig::tickNow += 99;
    InTask([&] { rig.server().OnTick(1000); });
    EXPECT_EQ(rig.TakeText(0), "");
    tSerialTestRig::tickNow += 1;
    InTask([&] { rig.server().OnTick(1000); });
    EXPECT_EQ(rig.TakeText(0), WithChecksum("$PSRF108,5,16,17,18,19,20"));
}

TEST_F(BeaconTest, ABinaryReceiverGetsCorrectionsAsMessage1351)
{
    OpenBeacon(true);
    SwitchToBinary();
    rig.TakeWritten(0);
    tBytes bytes;
    for (int i = 0; i < 7; ++i) bytes.push_back(static_cast<uint8_t>(0x10 + i));
    rig.Receive(1, bytes);
    // Six bytes (rounded down to even) after a zero word; one waits.
    EXPECT_EQ(rig.TakeWritten(0), Frame(1351, {0, 0x1110, 0x1312, 0x1514}));
    EXPECT_EQ(rig.server().correctionCount, 1);
}

TEST_F(BeaconTest, TextCommandsTuneAndQueryTheReceiver)
{
    OpenBeacon(false);
    InTask([&] { rig.server().OnTick(1000); });
    EXPECT_EQ(rig.TakeText(1),
              WithChecksum("$PSLIB,299.0,200") + WithChecksum("$PSLIB,,,J") + WithChecksum("$PSLIB,,,K"));
    InTask([&] { rig.server().OnTick(1000); });
    EXPECT_EQ(rig.TakeText(1), WithChecksum("$PSLIB,,,J") + WithChecksum("$PSLIB,,,K"));

    tBeaconSettings beacon;
    beacon.dgpsFrequencyKhz = 304.5f;
    beacon.dgpsBitRateIndex = 1;
    InTask([&] { rig.server().SetBeaconSettings(beacon); });
    InTask([&] { rig.server().OnTick(1000); });
    EXPECT_EQ(rig.TakeText(1),
              WithChecksum("$PSLIB,304.5,50") + WithChecksum("$PSLIB,,,J") + WithChecksum("$PSLIB,,,K"));

    beacon.dgpsAutomatic = true;
    InTask([&] { rig.server().SetBeaconSettings(beacon); });
    InTask([&] { rig.server().OnTick(1000); });
    EXPECT_EQ(rig.TakeText(1), WithChecksum("$PSLIB,0,0") + WithChecksum("$PSLIB,,,J") + WithChecksum("$PSLIB,,,K"));
}

// ---- packet and version reply ---------------------------------------------------------------

TEST_F(SerialFramingTest, APacketCarriesItsCountAndBothCrcs)
{
    OpenPorts();
    const uint8_t data[3] = {'1', '2', '3'};
    InTask([&] { tSerialClient(rig.server()).SendPacket(data, 3, 0); });
    const tBytes wire = rig.TakeWritten(1);
    ASSERT_EQ(wire.size(), 14u);
    EXPECT_EQ(tBytes(wire.begin(), wire.begin() + 8), (tBytes{0xAA, 0x55, 0x07, 0, 0, 3, 0, 0}));
    EXPECT_EQ(tBytes(wire.begin() + 9, wire.begin() + 12), tBytes(data, data + 3));
    // crcmod's CRC-8/MAXIM of the header and CRC-16/ARC of the data.
    const std::string crcs = CrcmodOracle(tBytes(wire.begin(), wire.begin() + 8), tBytes(data, data + 3));
    if (crcs.empty()) ORACLE_MISSING() << "python3-crcmod is not installed";
    char got[16];
    std::snprintf(got, sizeof got, "%02x %02x%02x", wire[8], wire[12], wire[13]);
    EXPECT_EQ(crcs, got);

    InTask([&] { tSerialClient(rig.server()).SendPacket(data, 0, 0); });
    EXPECT_TRUE(rig.TakeWritten(1).empty());
}

TEST_F(SerialFramingTest, TheVersionReplyIsSentOnlyWhenItFits)
{
    OpenPorts();
    EXPECT_TRUE(rig.server().SendVersionReply(tString("abc")));
    const std::string reply = rig.TakeText(1);
    EXPECT_EQ(reply.rfind("$Version v560-Build: PC-Linux,", 0), 0u) << reply;
    EXPECT_EQ(reply.substr(reply.size() - 6), ",abc\r\n");

    EXPECT_FALSE(rig.server().SendVersionReply(tString(std::string(100, 'v').c_str())));
    EXPECT_TRUE(rig.TakeWritten(1).empty());
}

}  // namespace
