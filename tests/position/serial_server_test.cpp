// The serial server's settings records, port roles, holds, bridge, tick and
// loop-back test, on recorded ports and on pseudo-terminal peers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faces/event_generator_messages.h"
#include "foundation/streams.h"
#include "position/serial/serial_client.h"
#include "support/serial_test_rig.h"
#include "support/task_harness.h"
#include "userdata/data_storage_client.h"

namespace {

using tBytes = std::vector<uint8_t>;

// Returns record 0 of the group, or no bytes if it can't be read, so a missing record and an empty
// one look alike to the caller.
tBytes StoredRecord(int32_t group)
{
    tBytes bytes;
    EXPECT_TRUE(InTask([&] {
        tDataStorageClient store;
        tMemoryStream s;
        // The stream's capacity serves as the record's length, which the size checks below rely
        // on.
        if (store.ReadRecord(group, 0, s) == kStoreOk) bytes.assign(s.Data(), s.Data() + s.Capacity());
    }));
    return bytes;
}

// Replaces the whole group by one record. An empty list only deletes, which is how a test sets up
// a missing record; the delete's result is ignored, as there may be nothing to delete.
void StoreRecord(int32_t group, const tBytes& bytes)
{
    EXPECT_TRUE(InTask([&] {
        tDataStorageClient store;
        (void)store.DeleteRecordGroup(group);
        if (bytes.empty()) return;
        tMemoryStream s;
        for (uint8_t b : bytes) s.WriteU8(b);
        EXPECT_EQ(store.WriteRecord(group, 0, s), kStoreOk);
    }));
}

// ---- records --------------------------------------------------------------------------------

TEST(SerialRecords, MissingRecordsReadAsTheDefaultsWhichAreStored)
{
    StoreRecord(kSerialPortSettingsGroup, {});
    StoreRecord(kBeaconSettingsGroup, {});
    tSerialTestRig rig;
    tSerialPortSettings ports;
    tBeaconSettings beacon;
    // Values that differ from the defaults, so the checks show that loading overwrites the
    // caller's fields.
    ports.port1BaudIndex = 7;
    beacon.dgpsFrequencyKhz = 1.0f;
    InTask([&] {
        tSerialClient client(rig.server());
        client.LoadPortSettings(ports);
        client.LoadBeaconSettings(beacon);
    });
    EXPECT_EQ(ports.port1BaudIndex, 2);
    EXPECT_EQ(ports.port2BaudIndex, 3);
    EXPECT_FALSE(ports.port1NmeaOutput || ports.port1GpsInput || ports.port1NmeaInput || ports.port1MagnavoxDgps ||
                 ports.port1StarlinkDgps || ports.port2NmeaOutput || ports.port2GpsInput);
    // All bits set, hence the four 0xFF bytes at the start of the stored beacon record.
    EXPECT_EQ(beacon.nmeaOutputMask, -1);
    EXPECT_FALSE(beacon.dgpsAutomatic);
    EXPECT_EQ(beacon.dgpsBitRateIndex, 3);
    EXPECT_EQ(beacon.dgpsFrequencyKhz, 299.0f);

    // Each rate index takes two bytes, low byte first, and each flag takes one: 2 + 3 + 2 + 10 =
    // 17. Port 1's index is at byte 0 and port 2's at byte 5.
    EXPECT_EQ(StoredRecord(kSerialPortSettingsGroup), (tBytes{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // 299.0f is 0x43958000.
    EXPECT_EQ(StoredRecord(kBeaconSettingsGroup), (tBytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 3, 0, 0x00, 0x80, 0x95, 0x43}));
}

TEST(SerialRecords, StoredRecordsReadFieldByFieldInTheirOrder)
{
    struct tCase {
        const char* what;
        tBytes stored;
        tSerialPortSettings expected;
        bool writtenBack;
    };
    // Starts from the defaults, so a case names only the fields that differ from them.
    auto with = [](auto change) {
        tSerialPortSettings s;
        change(s);
        return s;
    };
    // In the second case the indexes 11 and 0xFFFF fall back to 2 and 3. In the third the five
    // bytes end just before port 2's index, so that and everything after it keep their defaults.
    const tCase cases[] = {
        {"every flag in its place",
         {5, 0, 1, 0, 1, 6, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1},
         with([](tSerialPortSettings& s) {
             s.port1BaudIndex = 5;
             s.port1NmeaOutput = true;
             s.port1StarlinkDgps = true;
             s.port2BaudIndex = 6;
             s.port2NmeaOutput = true;
             s.port2MagnavoxDgps = true;
             s.port1NmeaInput = true;
             s.port2GpsInput = true;
             s.port1GpsInput = true;
             s.spare9 = s.spare20 = s.spare10 = s.spare11 = true;
         }),
         false},
        {"stored rate indexes out of range read as the defaults",
         {11, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         tSerialPortSettings{},
         false},
        {"a short record keeps what it held and is written back",
         {7, 0, 1, 0, 0},
         with([](tSerialPortSettings& s) {
             s.port1BaudIndex = 7;
             s.port1NmeaOutput = true;
         }),
         true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        StoreRecord(kSerialPortSettingsGroup, c.stored);
        tSerialTestRig rig;
        tSerialPortSettings got;
        InTask([&] { tSerialClient(rig.server()).LoadPortSettings(got); });
        tMemoryStream a, b;
        // Both sides go through the same writer, so the comparison covers every field it writes,
        // the spares included.
        WritePortSettings(a, got);
        WritePortSettings(b, c.expected);
        EXPECT_EQ(tBytes(a.Data(), a.Data() + a.WritePosition()), tBytes(b.Data(), b.Data() + b.WritePosition()));
        // A short record that is written back grows from 5 bytes to the full 17.
        EXPECT_EQ(StoredRecord(kSerialPortSettingsGroup).size(), c.writtenBack ? 17u : c.stored.size());
    }

    // The beacon record's bit-rate index likewise.
    StoreRecord(kBeaconSettingsGroup, {0, 0, 0, 0, 1, 4, 0, 0x00, 0x80, 0x95, 0x43});
    tSerialTestRig rig;
    tBeaconSettings beacon;
    InTask([&] { tSerialClient(rig.server()).LoadBeaconSettings(beacon); });
    EXPECT_EQ(beacon.nmeaOutputMask, 0);
    EXPECT_TRUE(beacon.dgpsAutomatic);
    // Index 4 is out of range and becomes 3, while the fields around it are taken as stored.
    EXPECT_EQ(beacon.dgpsBitRateIndex, 3);
}

// ---- ports ----------------------------------------------------------------------------------

std::string Calls(const std::vector<tPortCall>& calls)
{
    std::string s;
    for (const tPortCall& c : calls) {
        if (!s.empty()) s += ' ';
        s += c.what;
        s += std::to_string(c.port);
        if (c.what != 'c') s += "@" + std::to_string(c.baud);
    }
    return s;
}

class SerialPortsTest : public ::testing::Test {
protected:
    void Apply(const tSerialPortSettings& settings)
    {
        InTask([&] { rig.server().ApplyPortSettings(settings); });
    }
    // New for each test, but runMode and wired are static members of the rig and belong to no
    // single instance.
    tSerialTestRig rig;
};

TEST_F(SerialPortsTest, SettingsOpenAndCloseThePortsTheirRolesNeed)
{
    InTask([&] { rig.server().Start(kMailboxNone, 0); });
    // TakeCalls also empties the record, so each check sees only the calls since the one before.
    EXPECT_EQ(Calls(rig.TakeCalls()), "o0@4800");

    tSerialPortSettings settings;
    settings.port1NmeaOutput = true;
    // Index 3 is 9600 and index 4 is 19200; port 2's default index is also 3, so both ports open
    // at 9600.
    settings.port1BaudIndex = 3;
    settings.port2NmeaOutput = true;
    settings.port2BaudIndex = 99;  // out of range: port 2's default rate
    Apply(settings);
    EXPECT_EQ(Calls(rig.TakeCalls()), "o1@9600 o2@9600");
    // The same settings again (start-up applies them several times): the
    // open ports are left alone.
    Apply(settings);
    EXPECT_EQ(Calls(rig.TakeCalls()), "");
    // A new rate is set in place.
    settings.port1BaudIndex = 4;
    Apply(settings);
    EXPECT_EQ(Calls(rig.TakeCalls()), "b1@19200");
    settings.port1BaudIndex = 3;
    Apply(settings);
    EXPECT_EQ(Calls(rig.TakeCalls()), "b1@9600");

    // A GPS on port 1 closes the receiver port; in test mode 1 it stays.
    // Port 1 keeps its role (sentences in and out) and stays open.
    settings.port1GpsInput = true;
    // Static, so it is put back to 0 before the next Apply, which then closes the receiver port.
    tSerialTestRig::runMode = 1;
    Apply(settings);
    EXPECT_EQ(Calls(rig.TakeCalls()), "");
    tSerialTestRig::runMode = 0;
    Apply(settings);
    EXPECT_EQ(Calls(rig.TakeCalls()), "c0");
    // Turned off again: the receiver port reopens at 4800.
    settings.port1GpsInput = false;
    settings.port2NmeaOutput = false;
    settings.port1NmeaOutput = false;
    settings.port1MagnavoxDgps = true;
    Apply(settings);
    const auto calls = rig.TakeCalls();
    // Port 1 keeps its rate but changes its role, and the role's callback is given when the port
    // is opened; so it is closed and reopened rather than adjusted in place. Port 2 has no role
    // left and is closed.
    EXPECT_EQ(Calls(calls), "o0@4800 c1 o1@9600 c2");
    // The third call is the reopening of port 1.
    EXPECT_EQ(calls[2].callback, &tSerialServer::BeaconCallback);
}

TEST_F(SerialPortsTest, TheOutputHoldKeepsPort1AsItIs)
{
    tSerialPortSettings settings;
    settings.port1NmeaOutput = true;
    settings.port1MagnavoxDgps = true;
    settings.port2NmeaOutput = true;
    Apply(settings);
    // Drops what the set-up itself caused, so the checks below see only what happens under the
    // hold.
    rig.TakeCalls();
    rig.TakeWritten(1);
    InTask([&] {
        tSerialClient client(rig.server());
        client.SetOutputHold(true);
        client.SendText(tString("$GPGLL,1"));
    });
    Apply(settings);
    EXPECT_EQ(Calls(rig.TakeCalls()), "");
    InTask([&] { rig.server().OnTick(1000); });
    EXPECT_TRUE(rig.TakeWritten(1).empty());
    // The hold concerns port 1 alone: port 2 still gets the sentence, with its checksum added.
    EXPECT_EQ(rig.TakeText(2), WithChecksum("$GPGLL,1"));

    InTask([&] {
        tSerialClient client(rig.server());
        client.SetOutputHold(false);
        client.SendText(tString("$GPGLL,2"));
    });
    // Only the second sentence appears, so text sent during the hold is dropped for port 1 and not
    // kept for later.
    EXPECT_EQ(rig.TakeText(1), WithChecksum("$GPGLL,2"));
    EXPECT_EQ(rig.TakeText(2), WithChecksum("$GPGLL,2"));
}

TEST_F(SerialPortsTest, TheBridgeCarriesRawBytesAndHoldsTheReceiverRate)
{
    InTask([&] { rig.server().Start(kMailboxNone, 0); });
    tSerialPortSettings settings;
    settings.port1NmeaInput = true;
    settings.port1BaudIndex = 4;
    Apply(settings);
    rig.TakeCalls();
    InTask([&] {
        tSerialClient client(rig.server());
        client.SetNmeaOutput(true, 1);
        // Has no effect while the bridge is on, as the empty call list shows. The next Apply
        // reopens the receiver port at port 1's rate, index 4 or 19200, so that both sides of the
        // bridge run alike.
        client.SetReceiverBaud(9600);
        client.SendText(tString("$GPGLL,1"));
    });
    EXPECT_TRUE(rig.TakeCalls().empty());
    Apply(settings);
    EXPECT_EQ(Calls(rig.TakeCalls()), "o0@19200");

    // The checksums are wrong on purpose: the characters of "GPRMC,x" combine by exclusive or to
    // 1F, not 00. Coming out unchanged, the bytes were neither checked nor rebuilt on the way.
    rig.Receive(0, "$GPRMC,x*00\r\n");
    rig.Receive(1, "$PSRF100,1*00\r\n");
    // An exact match, so the "$GPGLL,1" sent while the bridge was on did not go out on port 1
    // either.
    EXPECT_EQ(rig.TakeText(1), "$GPRMC,x*00\r\n");
    EXPECT_EQ(rig.TakeText(0), "$PSRF100,1*00\r\n");

    InTask([&] {
        tSerialClient client(rig.server());
        client.SetNmeaOutput(false, 1);
        // Under the send hold a rate change is dropped and not made up for on release: of the two
        // requests below, only 38400 shows up in the calls.
        client.SetSendHold(true);
        client.SetReceiverBaud(9600);
        client.SetSendHold(false);
        client.SetReceiverBaud(38400);
    });
    EXPECT_EQ(Calls(rig.TakeCalls()), "b0@38400");
}

TEST_F(SerialPortsTest, TheTickQueriesTheReceiverEveryFifthSecond)
{
    InTask([&] { rig.server().Start(kMailboxNone, 0); });
    for (int second = 1; second <= 10; ++second) {
        SCOPED_TRACE(second);
        InTask([&] { rig.server().OnTick(1000); });
        // Exactly one query at seconds 5 and 10, and nothing at all in between.
        EXPECT_EQ(rig.TakeText(0), second % 5 == 0 ? WithChecksum("$PSRF109,1,-1") : "");
    }
    EXPECT_EQ(rig.server().lastQueryKind, 1);

    // A beacon report with a beacon receiver on port 1: the DGPS query.
    tSerialPortSettings settings;
    settings.port1StarlinkDgps = true;
    Apply(settings);
    // The report has to come after Apply, which gives port 1 its beacon role.
    rig.Receive(1, tBytes{0xC5, 0xC0, 0xC0, 0xC0});
    // This is the eleventh tick, off the five-second beat, so the query is owed to the beacon
    // report.
    InTask([&] { rig.server().OnTick(1000); });
    EXPECT_EQ(rig.TakeText(0), WithChecksum("$PSRF109,2,-1"));
    EXPECT_EQ(rig.server().lastQueryKind, 0);
}

TEST_F(SerialPortsTest, TheTimerRunsWhileAPortIsOpenAndRestartsWithEachChange)
{
    rig.ConnectEventGenerator();
    // Reads the mails since the last call, passing over other kinds. Each entry ends in a blank,
    // which is why the expected strings do too.
    auto timerMails = [&] {
        std::string s;
        for (auto& mail : rig.EventMails()) {
            auto* m = dynamic_cast<tEgPeriodicTimerMail*>(mail.Get());
            if (m == nullptr) continue;
            s += m->id == kEgStartPeriodicTimer ? "start" : "stop";
            s += std::to_string(m->periodMs) + " ";
        }
        return s;
    };
    // Start is not called in this test, so the receiver port is closed as well and default
    // settings leave no port open.
    Apply(tSerialPortSettings{});
    EXPECT_EQ(timerMails(), "");
    tSerialPortSettings settings;
    settings.port2NmeaOutput = true;
    Apply(settings);
    EXPECT_EQ(timerMails(), "start1000 ");
    Apply(settings);
    // The settings are the same and the ports stay as they are, yet the timer is stopped and
    // started again.
    EXPECT_EQ(timerMails(), "stop1000 start1000 ");
    // The EventGenerator registering again: stopped with the old client,
    // started with the new one.
    rig.ConnectEventGenerator();
    EXPECT_EQ(timerMails(), "start1000 ");
}

TEST_F(SerialPortsTest, TheLoopbackTestPassesOnlyOnWiredPortsAndRestoresThem)
{
    InTask([&] { rig.server().Start(kMailboxNone, 0); });
    tSerialPortSettings settings;
    settings.port1NmeaOutput = true;
    Apply(settings);
    rig.TakeCalls();
    for (bool wired : {true, false}) {
        SCOPED_TRACE(wired);
        // Decides whether the recorded ports hear each other. Both passes must make the same
        // calls, as a failed test has to restore the ports just as a passed one does.
        tSerialTestRig::wired = wired;
        int16_t result = -1;
        InTask([&] { result = tSerialClient(rig.server()).LoopbackTest(2); });
        EXPECT_EQ(result, wired ? 0 : 1);
        // Both ports are closed first, port 2 even though it was not open. Afterwards only port 1
        // comes back, at its default 4800, because port 2 has no role in these settings.
        EXPECT_EQ(Calls(rig.TakeCalls()), "c1 c2 o1@250000 o2@250000 c1 c2 o1@4800");
        // The test pattern goes out on port 2, 1024 bytes in each pass whether or not it is heard.
        const tBytes sent = rig.TakeWritten(2);
        ASSERT_EQ(sent.size(), 1024u);
        EXPECT_EQ(sent[0], 172);
        EXPECT_EQ(sent[1], 254);
        EXPECT_EQ(sent[255], 0);
        // The buffer is given up at the end of each run, after a failure too.
        EXPECT_FALSE(rig.server().loopbackBuffer);
    }
    // The receiver port is put back as it was.
    int16_t result = -1;
    // Port 0 is tested by itself, so ports 1 and 2 are left alone. It fails because wired is still
    // false from the loop's last pass.
    InTask([&] { result = tSerialClient(rig.server()).LoopbackTest(0); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Calls(rig.TakeCalls()), "c0 o0@250000 c0 o0@4800");
}

}  // namespace
