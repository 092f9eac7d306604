// The GPS service's subscriber lists and mails, its once-a-second step, and
// receiver control on recorded serial ports: the rate search, the one-time
// configuration of a binary receiver and the receiver commands.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "position/gps/gps_client.h"
#include "support/gps_test_rig.h"
#include "support/task_harness.h"

namespace {

// Keeps the order of sending, so that one comparison checks both which messages went out and their
// sequence.
std::vector<int16_t> FrameIds(const std::vector<tSentFrame>& frames)
{
    std::vector<int16_t> ids;
    for (const tSentFrame& f : frames) ids.push_back(f.id);
    return ids;
}

// Moves on by one character after each match, so overlapping matches count too: "aa" occurs twice
// in "aaa".
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A message 1002 of 45 words in which just channel 0 is filled in. The value 0x5 sets bits 0 and
// 2, which the configuration test reads back as measurementValid and used, along with satellite
// number 17.
tBinaryGpsMessage ChannelSummary()
{
    tBinaryGpsMessage m = MakeBinaryMessage(1002, 45);
    *m.words.At(9) = 0x5;  // channel 0: measurement valid, used
    *m.words.At(10) = 17;
    *m.words.At(11) = 44;
    return m;
}

// ---- subscriber lists -----------------------------------------------------------------------

TEST(GpsSubscriptions, TwiceSubscribedGetsTwoMailsAndA21stNone)
{
    tGpsTestRig rig;
    // A list holds 20 subscribers, so number 21 is turned away and the earlier ones stay.
    for (uint16_t id = 1; id <= 21; ++id) rig.Subscribe(eGpsList::kFix, id);
    // The same mailbox and event id twice is not merged into one entry; each entry gets its own
    // mail.
    rig.Subscribe(eGpsList::kSatellites, 7);
    rig.Subscribe(eGpsList::kSatellites, 7);
    rig.Locked([](tGpsState& s) {
        tGpsFixRecord fix;
        fix.position = tLatLon{0.5, 0.5};
        fix.valid = 1;
        s.PublishFix(fix, 0.0, true);
        s.PostSatelliteMails();
    });
    std::vector<int16_t> fixIds;
    std::vector<int16_t> satelliteIds;
    // Both kinds of mail arrive in one mailbox and are told apart by their type.
    for (const tSharedRef<tMail>& mail : rig.TakeMails()) {
        if (const auto* f = dynamic_cast<const tGpsFixMail*>(mail.Get())) fixIds.push_back(f->eventId);
        if (const auto* s = dynamic_cast<const tGpsSatelliteMail*>(mail.Get())) satelliteIds.push_back(s->eventId);
    }
    std::vector<int16_t> expected;
    // The order matters as well: mails go out in the order of subscription.
    for (int16_t id = 1; id <= 20; ++id) expected.push_back(id);
    EXPECT_EQ(fixIds, expected);
    EXPECT_EQ(satelliteIds, (std::vector<int16_t>{7, 7}));

    // Removes one of the two equal entries, not both, so the next posting still sends one mail.
    InTask([&] { rig.state().Unsubscribe(eGpsList::kSatellites, 7, rig.mailbox().Handle()); });
    rig.Locked([](tGpsState& s) { s.PostSatelliteMails(); });
    EXPECT_EQ(rig.TakeMails().size(), 1u);
}

TEST(GpsSubscriptions, TimeMailEverySecondAndNoFixWhileSilentAndNeverInitialised)
{
    // Built without an argument the rig has an NMEA receiver; with true it has a binary one.
    tGpsTestRig rig;
    rig.Subscribe(eGpsList::kTime, 3);
    rig.Subscribe(eGpsList::kFix, 4);
    for (int i = 0; i < 3; ++i) rig.Second();
    int times = 0, fixes = 0;
    for (const tSharedRef<tMail>& mail : rig.TakeMails()) {
        if (const auto* t = dynamic_cast<const tGpsTimeMail*>(mail.Get())) {
            ++times;
            EXPECT_EQ(t->eventId, 3);
        }
        if (dynamic_cast<const tGpsFixMail*>(mail.Get()) != nullptr) ++fixes;
    }
    EXPECT_EQ(times, 3);
    // Silence alone publishes no fix. That needs a receiver marked as initialised, as a later test
    // in this file shows.
    EXPECT_EQ(fixes, 0);
}

TEST(GpsSubscriptions, DgpsStateFollowsTheBeaconDeadline)
{
    tGpsTestRig rig;
    rig.Subscribe(eGpsList::kStatus, 9);
    // Starts at a value that differs from the expected states, so a lambda that did not run would
    // be noticed.
    int32_t before = -1;
    rig.Locked([&](tGpsState& s) {
        before = s.DgpsState();
        // Setting the beacon status posts the status mail by itself; no one-second step is run
        // here.
        s.SetBeaconStatus(1, 2, 3, 301.5f);
    });
    EXPECT_EQ(before, 1);
    std::vector<tSharedRef<tMail>> mails = rig.TakeMails();
    ASSERT_EQ(mails.size(), 1u);
    const auto* status = dynamic_cast<const tGpsStatusMail*>(mails[0].Get());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->dgpsState, 3);
    EXPECT_EQ(status->beaconStatusSeen, 1);
    EXPECT_EQ(status->beaconValueA, 1);
    EXPECT_FLOAT_EQ(status->beaconFrequencyKhz, 301.5f);
    // The clock is moved without running a step, so the state has to be worked out from the
    // deadline when it is asked for. After 2000 ms it falls from 3 back to 1.
    tGpsTestRig::Now() += 2000;
    rig.Locked([&](tGpsState& s) { before = s.DgpsState(); });
    EXPECT_EQ(before, 1);
}

// ---- the search for the receiver --------------------------------------------------------------

TEST(GpsReceiverSearch, WithNoReceiverTheRateTogglesAndTheSwitchGoesOutEverySecond)
{
    tGpsTestRig rig;
    std::vector<int32_t> rates;
    for (int i = 0; i < 4; ++i) {
        rig.Second();
        // Taking the calls empties the record, so each turn sees the calls of its own second.
        for (const tPortCall& call : rig.serial().TakeCalls()) {
            // Entries marked 'b' are rate changes. Port 0 is the receiver's port, and changes on
            // others are passed over.
            if (call.what == 'b' && call.port == 0) rates.push_back(call.baud);
        }
    }
    // The first change goes to 9600, and from then on the two rates take turns.
    EXPECT_EQ(rates, (std::vector<int32_t>{9600, 4800, 9600, 4800}));
    const std::string text = rig.TakeText();
    // One request in each of the four seconds, so it goes out at both rates and can reach a
    // receiver set to either.
    EXPECT_EQ(Count(text, "$PRWIIPRO,,RBIN*"), 4u) << text;
}

TEST(GpsReceiverSearch, ASilentReceiverKeepsItsRateForOneSecondThenTheSearchResumes)
{
    tGpsTestRig rig(true);
    // One position message is enough for the receiver to count as responding, and it starts the
    // deadline that the steps below run out.
    rig.Locked([](tGpsState& s) { s.OnPositionMessage(PositionMessage(tBinaryFix{})); });
    EXPECT_TRUE(rig.state().IsModuleResponding());
    (void)rig.serial().TakeCalls();
    // The argument is the time to move on in milliseconds. The receiver still counts as responding
    // after 5999 ms and no longer does at 6000.
    rig.Second(5999);
    EXPECT_TRUE(rig.state().IsModuleResponding());
    rig.Second(1);
    EXPECT_FALSE(rig.state().IsModuleResponding());
    int changes = 0;
    for (const tPortCall& call : rig.serial().TakeCalls()) changes += call.what == 'b' ? 1 : 0;
    // The step that notices the silence leaves the rate alone. The change comes with the next
    // second, which gives the receiver one more second at the rate it last worked at.
    EXPECT_EQ(changes, 0);
    rig.Second();
    changes = 0;
    for (const tPortCall& call : rig.serial().TakeCalls()) changes += call.what == 'b' ? 1 : 0;
    EXPECT_EQ(changes, 1);
}

TEST(GpsReceiverSearch, DeadlinesHoldAcrossTheWrapOfTheTickCount)
{
    tGpsTestRig rig(true);
    // Set before the message, so that the deadline is worked out from this value. The count wraps
    // 2501 ms later and the deadline of 6000 ms lands at 3499. A plain "now is less than the
    // deadline" would call the receiver silent at once.
    tGpsTestRig::Now() = 0xFFFFFFFFu - 2500u;
    rig.Locked([](tGpsState& s) { s.OnPositionMessage(PositionMessage(tBinaryFix{})); });
    // The wrap falls in the third of these seconds; the receiver has to stay responding on both
    // sides of it. The sixth second reaches the deadline.
    for (int i = 0; i < 5; ++i) {
        rig.Second();
        EXPECT_TRUE(rig.state().IsModuleResponding()) << "second " << i;
    }
    rig.Second();
    EXPECT_FALSE(rig.state().IsModuleResponding());
}

// ---- binary receiver configuration ------------------------------------------------------------

TEST(GpsReceiverControl, ABinaryReceiverIsConfiguredOnceBeforeItsFirstMessageIsDispatched)
{
    tGpsTestRig rig(true);
    rig.Subscribe(eGpsList::kSatellites, 1);
    // The first message on a binary rig has two effects to check: four configuration frames go
    // out, and the message itself still produces its satellite mail.
    InTask([&] { rig.state().OnReceiverMessage(ChannelSummary()); });
    const std::vector<tSentFrame> frames = rig.TakeFrames();
    ASSERT_EQ(FrameIds(frames), (std::vector<int16_t>{1221, 1217, 1005, 1214}));
    EXPECT_EQ(frames[0].words.size(), 9u);
    EXPECT_EQ(frames[0].words[1], 4);  // pinning off
    EXPECT_EQ(frames[1].words, (std::vector<uint16_t>{0, 0, 0, 10000, 0, 15000, 0}));
    EXPECT_EQ(frames[2].flags, 0x6000);
    EXPECT_EQ(frames[2].words, (std::vector<uint16_t>{0, 1, 0}));
    // Message 1214 carries the DGPS mode in word 1. It is 1 here because no beacon port is set, as
    // in the first case of the next test.
    EXPECT_EQ(frames[3].words, (std::vector<uint16_t>{0, 1, 60}));
    const std::vector<tSharedRef<tMail>> mails = rig.TakeMails();
    ASSERT_EQ(mails.size(), 1u);
    const auto* satellites = dynamic_cast<const tGpsSatelliteMail*>(mails[0].Get());
    ASSERT_NE(satellites, nullptr);
    EXPECT_EQ(satellites->channels[0].satelliteNumber, 17);
    EXPECT_EQ(satellites->channels[0].used, 1);
    EXPECT_EQ(satellites->channels[0].measurementValid, 1);

    // The same message again must not repeat the configuration. The frames sent earlier were
    // already taken, so whatever is found here would be new.
    InTask([&] { rig.state().OnReceiverMessage(ChannelSummary()); });
    EXPECT_TRUE(rig.TakeFrames().empty());
}

TEST(GpsReceiverControl, DgpsModeFollowsTheBeaconReceiverPorts)
{
    struct tCase {
        const char* name;
        // A pointer to member lets each row name the one setting it turns on; null leaves the
        // settings at their defaults.
        bool tSerialPortSettings::*flag;
        uint16_t mode;
    };
    const tCase cases[] = {
        {"none", nullptr, 1},
        {"port1 binary beacon", &tSerialPortSettings::port1MagnavoxDgps, 2},
        {"port1 text beacon", &tSerialPortSettings::port1StarlinkDgps, 2},
        {"port2 binary beacon", &tSerialPortSettings::port2MagnavoxDgps, 2},
        {"port2 text beacon", &tSerialPortSettings::port2StarlinkDgps, 2},
    };
    for (const tCase& c : cases) {
        // A new rig for each case, so frames and state from one case can't count in the next.
        tGpsTestRig rig(true);
        tSerialPortSettings settings;
        if (c.flag != nullptr) settings.*c.flag = true;
        InTask([&] { tGpsClient(rig.state()).ApplyPortSettings(settings); });
        const std::vector<tSentFrame> frames = rig.TakeFrames();
        // New port settings send just the mode message, not the four-message configuration.
        ASSERT_EQ(frames.size(), 1u) << c.name;
        EXPECT_EQ(frames[0].id, 1214) << c.name;
        EXPECT_EQ(frames[0].words[1], c.mode) << c.name;
    }
    tGpsTestRig nmea;
    InTask([&] { tGpsClient(nmea.state()).ApplyPortSettings(tSerialPortSettings{}); });
    // An NMEA receiver gets nothing at all for the same call.
    EXPECT_TRUE(nmea.serial().TakeWritten(0).empty());
}

TEST(GpsReceiverControl, InitialisingSendsOnlyWithoutAValidFixButAlwaysMarksTheReceiver)
{
    tDateTime when;
    when.year = 2024;
    when.month = 3;
    when.day = 9;
    when.hour = 8;
    when.minute = 7;
    when.second = 6;
    // Latitude and longitude in radians.
    const tLatLon where{0.7, -1.3};

    tGpsTestRig binary(true);
    InTask([&] { tGpsClient(binary.state()).InitializeReceiver(where, 100.0, 1, when); });
    const std::vector<tSentFrame> frames = binary.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id, 1200);
    // Stops the test unless there are 21 words; the checks below read up to word 16.
    ASSERT_EQ(frames[0].words.size(), 21u);
    EXPECT_EQ(frames[0].words[1], 28);
    // Words 5 to 10 hold day, month, year, hour, minute and second, in that order.
    EXPECT_EQ((std::vector<uint16_t>(frames[0].words.begin() + 5, frames[0].words.begin() + 11)),
              (std::vector<uint16_t>{9, 3, 2024, 8, 7, 6}));
    // Joins two 16-bit words, the low one first. The work is done unsigned and converted at the
    // end, so that the negative longitude comes out right.
    const auto i32 = [&](int i) {
        return static_cast<int32_t>(frames[0].words[i] | (static_cast<uint32_t>(frames[0].words[i + 1]) << 16));
    };
    // Angles are sent in units of 1e-8 radian: 0.7 becomes 70000000 and -1.3 becomes -130000000.
    EXPECT_EQ(i32(11), 70000000);
    EXPECT_EQ(i32(13), -130000000);
    // A height of 100 is sent as 100 * 30.48 = 3048, which is feet turned into centimetres.
    EXPECT_EQ(i32(15), 3048);
    EXPECT_EQ(binary.state().receiverInitialised, 1);
    // The given position is stored in the fix at once, but the fix stays not valid until the
    // receiver reports one.
    EXPECT_EQ(binary.state().fix.valid, 0);
    EXPECT_DOUBLE_EQ(binary.state().fix.position.latitude, 0.7);

    tGpsTestRig nmea;
    InTask([&] { tGpsClient(nmea.state()).InitializeReceiver(where, 100.4, 0, when); });
    const std::string text = nmea.TakeText();
    EXPECT_EQ(text.rfind("$PSRF104,", 0), 0u) << text;
    // The height goes out as a whole number: 100.4 is sent as 100.
    EXPECT_NE(text.find(",100,96000,"), std::string::npos) << text;

    tGpsTestRig valid(true);
    // Gives this rig a valid fix. What that wrote to the port is thrown away on the next line, so
    // that the check below sees the output of InitializeReceiver alone.
    valid.Locked([](tGpsState& s) { s.OnPositionMessage(PositionMessage(tBinaryFix{})); });
    (void)valid.serial().TakeWritten(0);
    InTask([&] { tGpsClient(valid.state()).InitializeReceiver(where, 100.0, 1, when); });
    EXPECT_TRUE(valid.serial().TakeWritten(0).empty());
    // The mark is set even though nothing was sent, and the valid fix is left as it was.
    EXPECT_EQ(valid.state().receiverInitialised, 1);
    EXPECT_EQ(valid.state().fix.valid, 1);
}

TEST(GpsReceiverControl, ColdStartInBothProtocols)
{
    tGpsTestRig binary(true);
    InTask([&] { tGpsClient(binary.state()).ColdStartReceiver(); });
    const std::vector<tSentFrame> frames = binary.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id, 1216);
    EXPECT_EQ(frames[0].words, (std::vector<uint16_t>{0, 0, 0}));

    tGpsTestRig nmea;
    InTask([&] { tGpsClient(nmea.state()).ColdStartReceiver(); });
    const std::string text = nmea.TakeText();
    // A cold start uses the same sentence as initialising; the fields just before the checksum
    // tell the two apart.
    EXPECT_EQ(text.rfind("$PSRF104,", 0), 0u) << text;
    EXPECT_NE(text.find(",12,4*"), std::string::npos) << text;
}

TEST(GpsReceiverControl, PositionPinningSendsItsMessageToABinaryReceiverOnly)
{
    tGpsTestRig binary(true);
    InTask([&] { binary.state().ApplyPositionPinning(true); });
    const std::vector<tSentFrame> frames = binary.TakeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].id, 1221);
    // Zero turns pinning on; the configuration test shows 4 for off.
    EXPECT_EQ(frames[0].words[1], 0);
    EXPECT_EQ(binary.state().positionPinning, 1);

    tGpsTestRig nmea;
    InTask([&] { nmea.state().ApplyPositionPinning(true); });
    // The call is accepted for an NMEA receiver but writes nothing to the port.
    EXPECT_TRUE(nmea.serial().TakeWritten(0).empty());
}

}  // namespace

namespace {

// A receiver that goes silent: the first second past the deadline clears
// the satellites (with a mail) and, once the receiver was initialised,
// publishes the last fix as not valid and not fresh, every second.
TEST(GpsReceiverSearch, ASilentInitialisedReceiverPublishesANotValidFixEverySecond)
{
    tGpsTestRig rig(true);
    rig.Subscribe(eGpsList::kFix, 1);
    rig.Subscribe(eGpsList::kSatellites, 2);
    rig.Locked([](tGpsState& s) {
        s.OnPositionMessage(PositionMessage(tBinaryFix{}));
        // Set by hand to a non-zero count, so that the 0 in the mail below shows that the silence
        // cleared it.
        s.satelliteCount = 8;
    });
    (void)rig.TakeMails();
    // A single step of 6000 ms reaches the deadline.
    rig.Second(6000);
    std::vector<tSharedRef<tMail>> mails = rig.TakeMails();
    ASSERT_EQ(mails.size(), 1u);  // not initialised: only the satellite table
    const auto* sky = dynamic_cast<const tGpsSatelliteMail*>(mails[0].Get());
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->satelliteCount, 0);

    // Initialising marks the receiver even though it is silent. From then on the one-second step
    // has a reason to publish the last fix.
    InTask([&] { tGpsClient(rig.state()).InitializeReceiver(tLatLon{0.5, -1.2}, 0.0, 0, tDateTime{}); });
    for (int i = 0; i < 2; ++i) {
        // Two seconds are run to show that the fix is repeated and not sent once when the receiver
        // goes silent.
        rig.Second();
        const std::vector<tGpsFixRecord> fixes = rig.TakeFixes();
        ASSERT_EQ(fixes.size(), 1u) << i;
        EXPECT_EQ(fixes[0].valid, 0);
        EXPECT_EQ(fixes[0].fresh, 0);
        EXPECT_EQ(fixes[0].fixQuality, 0);
    }
}

// Only the selected source device's NMEA 2000 messages reach the fix step.
TEST(GpsReceiverSearch, Nmea2000MessagesCountOnlyFromTheSelectedSource)
{
    tGpsTestRig rig;
    // The first value, 7, is the source that messages are matched against.
    InTask([&] { tGpsClient(rig.state()).SetSourceDevice(tDataSourceId{7, 3}); });
    // Source 8 is not the selected one, so the message must leave the receiver as not responding.
    // The second call differs just in its source.
    rig.Locked([](tGpsState& s) { s.OnN2kMessage(tN2kMessageData{}, 1, 8); });
    EXPECT_FALSE(rig.state().IsModuleResponding());
    rig.Locked([](tGpsState& s) { s.OnN2kMessage(tN2kMessageData{}, 1, 7); });
    EXPECT_TRUE(rig.state().IsModuleResponding());
}

}  // namespace

namespace {

// The tick's 5 ms passes advance the GPS clock inside the interrupt; each
// carried second posts request 17 to the server's own mailbox, and handling
// it sends one time mail per subscriber.
TEST(GpsSubscriptions, TickPassesPostTheSecondsRequestAndTimeMailsFollow)
{
    tGpsTestRig rig;
    rig.Subscribe(eGpsList::kTime, 4);
    // Stands in for the server's own mailbox, so that the test can look at the requests before
    // handing them back.
    std::unique_ptr<tMailbox> own;
    InTask([&] {
        own = std::make_unique<tMailbox>();
        rig.state().SetOwnMailbox(own->Handle());
    });
    const int32_t start = rig.state().time.ClockSeconds();
    // 1000 passes of 5 ms make 5000 ms, yet four seconds are carried. Pass 200 fills the first
    // 1000 ms and pass 201 carries it; the others follow at passes 401, 601 and 801, and the fifth
    // would need pass 1001.
    for (int pass = 0; pass < 1000; ++pass) RunInInterrupt([&] { rig.state().PostElapsed(5); });
    std::vector<tSharedRef<tMail>> requests;
    InTask([&] { requests = Drain(*own); });
    ASSERT_EQ(requests.size(), 4u);  // a full 1000 ms remainder is carried at the next pass
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto* second = dynamic_cast<const tGpsSecondMail*>(requests[i].Get());
        ASSERT_NE(second, nullptr);
        // The requests carry consecutive clock values, from start + 1 to start + 4.
        EXPECT_EQ(second->seconds, start + static_cast<int32_t>(i) + 1);
        // The interrupt just posts the request. The mails to subscribers go out here, when the
        // request is handled in a task.
        InTask([&] { rig.state().HandleMail(*requests[i]); });
    }
    int times = 0;
    for (const tSharedRef<tMail>& mail : rig.TakeMails()) times += dynamic_cast<const tGpsTimeMail*>(mail.Get()) ? 1 : 0;
    EXPECT_EQ(times, 4);
    InTask([&] { own.reset(); });
}

}  // namespace
